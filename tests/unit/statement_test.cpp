// CTable construction, transactions, immediate execution and the release of
// the statement, against the fake client.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "fake_control.h"
#include "fake_fixture.h"
#include "vorel.h"

namespace {

// The option of every isc_dsql_free_statement call, in order.
std::vector<std::int64_t> FreeOptions() {
    // Calls made before the last fake::ClearCalls() are gone from the log, so a test clears it
    // right before the step it measures. Comparing the whole vector checks order and number at
    // once: {DSQL_close, DSQL_drop} does not match a repeated drop.
    std::vector<std::int64_t> options;
    for (const fake::Call& call : fake::CallsNamed("isc_dsql_free_statement")) options.push_back(call.Value("option"));
    return options;
}

// Opens a query on table, then releases its statement by running an
// immediate statement, with the given isc_dsql_free_statement calls failing
// (1 the close, 2 the drop, 3 the one after).
::testing::AssertionResult QueryThenRelease(CTable& table, std::initializer_list<int> failingFrees = {},
                                            ISC_STATUS code = isc_network_error) {
    if (!table.ExecQuery("SELECT ID, NAME FROM T")) return ::testing::AssertionFailure() << "the query failed";
    // The failures are scripted after the query has run, so their numbers count the free calls of
    // the release: 1 and 2 fall into the immediate statement below, 3 into what the test does next
    // with the table. Clearing the log here likewise leaves the test with the calls from the
    // release on.
    fake::ClearCalls();
    for (int nth : failingFrees) fake::Fail("isc_dsql_free_statement", code, nth);
    if (!table.ExecImmediateQuery("UPDATE T SET ID = 1"))
        return ::testing::AssertionFailure() << "the immediate statement failed";
    return ::testing::AssertionSuccess();
}

// The fake numbers its handles in order, and the tests rely on it: 1001 is the attachment of db,
// 2001 the first transaction, 3001 the first statement, and the next of a kind gets the next
// number, as 1002 or 3002.
class StatementTest : public fake::AttachedTest {};

TEST_F(StatementTest, ConstructionStartsATransactionOnTheAttachment) {
    CTable table(db);
    const std::vector<fake::Call> starts = fake::CallsNamed("isc_start_transaction");
    ASSERT_EQ(starts.size(), 1u);
    // The handle goes in as 0, since the client fills it in; a parameter block of length 0 asks
    // for the default kind of transaction.
    EXPECT_EQ(starts[0].Value("tra"), 0);
    EXPECT_EQ(starts[0].Value("count"), 1);
    EXPECT_EQ(starts[0].Value("db"), 1001);
    EXPECT_EQ(starts[0].Value("tpbLength"), 0);
    EXPECT_EQ(fake::CallNames(), std::vector<std::string>{"isc_start_transaction"});
    EXPECT_EQ(fake::Live().transactions, 1);
}

TEST_F(StatementTest, TableOnADetachedDatabaseStartsItsTransactionAtFirstStatement) {
    CDataBase detached("other.fdb");
    CTable table(detached);
    // Nothing here reaches the client: without an attachment no transaction can start, so the two
    // ends have nothing to end and the two executions stop before their first call. The empty log
    // below proves it.
    EXPECT_FALSE(table.Commit());
    EXPECT_FALSE(table.RollBack());
    EXPECT_FALSE(table.ExecImmediateQuery("INSERT INTO T VALUES (1)"));
    EXPECT_FALSE(table.ExecQuery("SELECT ID FROM T"));
    EXPECT_EQ(table.GetNumberOfFields(), 0) << "the preparation stopped after its empty descriptor";
    EXPECT_FALSE(table.MoveFirst());
    EXPECT_TRUE(fake::CallNames().empty());

    ASSERT_TRUE(detached.Connect("user", "password"));
    // Drops the attach from the log, so that the pair below shows the order within one
    // ExecImmediateQuery: the transaction first, then the statement that runs in it.
    fake::ClearCalls();
    EXPECT_TRUE(table.ExecImmediateQuery("INSERT INTO T VALUES (1)"));
    EXPECT_EQ(fake::CallNames(), (std::vector<std::string>{"isc_start_transaction", "isc_dsql_execute_immediate"}));
    const fake::Call run = fake::CallsNamed("isc_dsql_execute_immediate")[0];
    EXPECT_EQ(run.Value("db"), 1002);
    // traAfter is the handle the client wrote back; the statement must carry that very handle. A
    // length of 0 tells the client that the SQL text ends at its null character.
    EXPECT_EQ(run.Value("tra"), fake::CallsNamed("isc_start_transaction")[0].Value("traAfter"));
    EXPECT_EQ(run.Value("length"), 0);
    EXPECT_EQ(run.Text("sql"), "INSERT INTO T VALUES (1)");
    EXPECT_EQ(run.Value("dialect"), 3);
    EXPECT_FALSE(run.Has("sqln")) << "no descriptor";
    EXPECT_TRUE(table.Commit());
}

TEST_F(StatementTest, ImmediateStatementsShareTheTransactionAndCommitNothing) {
    CTable table(db);
    EXPECT_TRUE(table.ExecImmediateQuery("INSERT INTO T VALUES (1)"));
    EXPECT_TRUE(table.ExecImmediateQuery("INSERT INTO T VALUES (2)"));
    const std::vector<fake::Call> runs = fake::CallsNamed("isc_dsql_execute_immediate");
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].Value("tra"), 2001);
    EXPECT_EQ(runs[1].Value("tra"), 2001);
    EXPECT_EQ(fake::CountOf("isc_start_transaction"), 1);
    EXPECT_EQ(fake::CountOf("isc_commit_transaction"), 0);
    EXPECT_EQ(fake::Live().transactions, 1);
}

// A statement the server refuses costs the caller nothing already done in the transaction: it is
// neither committed nor rolled back, and the next statement continues in it.
TEST_F(StatementTest, RejectedImmediateStatementEndsNothing) {
    CTable table(db);
    fake::Fail("isc_dsql_execute_immediate", isc_dsql_error);
    EXPECT_FALSE(table.ExecImmediateQuery("INSERT INTO MISSING VALUES (1)"));
    EXPECT_EQ(fake::CountOf("isc_commit_transaction"), 0);
    EXPECT_EQ(fake::CountOf("isc_rollback_transaction"), 0);
    EXPECT_EQ(fake::Live().transactions, 1);
    EXPECT_TRUE(table.ExecImmediateQuery("INSERT INTO T VALUES (1)"));
    EXPECT_EQ(fake::CallsNamed("isc_dsql_execute_immediate")[1].Value("tra"), 2001);
}

TEST_F(StatementTest, ImmediateStatementFailsWhenNoTransactionStarts) {
    // Two failures are needed: the first meets the constructor, the second the new attempt in
    // ExecImmediateQuery. The next ExecImmediateQuery tries a third time and gets its transaction,
    // so a failed start is not remembered.
    fake::Fail("isc_start_transaction", isc_bad_db_handle, 1);
    fake::Fail("isc_start_transaction", isc_bad_db_handle, 2);
    CTable table(db);
    EXPECT_FALSE(table.ExecImmediateQuery("INSERT INTO T VALUES (1)"));
    EXPECT_EQ(fake::CountOf("isc_start_transaction"), 2);
    EXPECT_EQ(fake::CountOf("isc_dsql_execute_immediate"), 0);
    EXPECT_TRUE(table.ExecImmediateQuery("INSERT INTO T VALUES (1)"));
    EXPECT_EQ(fake::CountOf("isc_start_transaction"), 3);
}

TEST_F(StatementTest, NullStatementFailsAfterReleasingThePreviousQuery) {
    CTable table(db);
    ASSERT_TRUE(table.ExecQuery("SELECT ID, NAME FROM T"));
    fake::ClearCalls();
    // The null text is refused after the old query is released, not before: the close and the drop
    // are on record, yet nothing is executed. GetNumberOfFields then gives -1, where a preparation
    // that stopped at its empty descriptor gives 0.
    EXPECT_FALSE(table.ExecImmediateQuery(nullptr));
    EXPECT_EQ(FreeOptions(), (std::vector<std::int64_t>{DSQL_close, DSQL_drop}));
    EXPECT_EQ(fake::CountOf("isc_dsql_execute_immediate"), 0);
    EXPECT_EQ(table.GetNumberOfFields(), -1);
    EXPECT_TRUE(table.IsEof());
    EXPECT_EQ(fake::Live().statements, 0);
}

TEST_F(StatementTest, FailedEndOfTransactionKeepsTheHandleForARetry) {
    for (const char* function : {"isc_commit_transaction", "isc_rollback_transaction"}) {
        SCOPED_TRACE(function);
        const bool commit = std::string(function) == "isc_commit_transaction";
        CTable table(db);
        fake::ClearCalls();
        fake::Fail(function, isc_network_error);
        // The first end fails and the handle stays, so the second sends the same one and succeeds.
        // That clears the handle, and the third returns false without a call: three attempts, but
        // two on record.
        EXPECT_FALSE(commit ? table.Commit() : table.RollBack());
        EXPECT_TRUE(commit ? table.Commit() : table.RollBack());
        EXPECT_FALSE(commit ? table.Commit() : table.RollBack()) << "no transaction is left to end";
        const std::vector<fake::Call> ends = fake::CallsNamed(function);
        ASSERT_EQ(ends.size(), 2u);
        EXPECT_EQ(ends[0].Value("tra"), ends[1].Value("tra"));
        EXPECT_NE(ends[1].Value("tra"), 0);
        EXPECT_EQ(fake::Live().transactions, 0);
    }
}

TEST_F(StatementTest, EndingTheTransactionKeepsTheQuery) {
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "Commit" : "RollBack");
        CTable table(db);
        ASSERT_TRUE(table.ExecQuery("SELECT ID, NAME FROM T"));
        fake::ClearCalls();
        EXPECT_TRUE(commit ? table.Commit() : table.RollBack());
        // One call, the end of the transaction itself: the statement is not freed. The row already
        // fetched lies in the table's own buffers, so its values and the number of columns can
        // still be read.
        EXPECT_EQ(fake::CallNames().size(), 1u);
        EXPECT_FALSE(table.IsEof());
        EXPECT_EQ(table.GetNumberOfFields(), 2);
        long id = 0;
        EXPECT_EQ(table.GetLongValueAt(id, 0), 1);
        EXPECT_EQ(fake::Live().statements, 1);
        EXPECT_FALSE(table.MoveNext()) << "the client closed the cursor with the transaction";
        EXPECT_EQ(fake::CountOf("isc_dsql_fetch"), 1) << "the object still counts its cursor as open";
    }
}

TEST_F(StatementTest, QueryAfterTheTransactionEndedReplacesTheStatement) {
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "Commit" : "RollBack");
        CTable table(db);
        ASSERT_TRUE(table.ExecQuery("SELECT ID, NAME FROM T"));
        ASSERT_TRUE(commit ? table.Commit() : table.RollBack());
        fake::ClearCalls();
        ASSERT_TRUE(table.ExecQuery("SELECT ID, NAME FROM T"));
        const std::vector<fake::Call> frees = fake::CallsNamed("isc_dsql_free_statement");
        // The table still counts the cursor as open, so it sends a close that the client refuses,
        // and it must go on to the drop all the same. A table that stopped at the refusal would
        // keep the old statement and could not allocate the new one.
        ASSERT_EQ(frees.size(), 2u);
        EXPECT_EQ(frees[0].Value("option"), DSQL_close);
        EXPECT_NE(frees[0].result, 0) << "the client refuses to close the closed cursor";
        EXPECT_EQ(frees[1].Value("option"), DSQL_drop);
        EXPECT_EQ(frees[1].Value("stmtAfter"), 0);
        EXPECT_EQ(fake::Live().statements, 1);
        EXPECT_FALSE(table.IsEof());
        EXPECT_TRUE(table.MoveNext());
    }
}

TEST_F(StatementTest, DropStatementClosesTheCursorBeforeDropping) {
    CTable table(db);
    ASSERT_TRUE(QueryThenRelease(table));
    EXPECT_EQ(fake::CallNames(), (std::vector<std::string>{"isc_dsql_free_statement", "isc_dsql_free_statement",
                                                           "isc_dsql_execute_immediate"}));
    EXPECT_EQ(FreeOptions(), (std::vector<std::int64_t>{DSQL_close, DSQL_drop}));
    for (const fake::Call& call : fake::CallsNamed("isc_dsql_free_statement")) EXPECT_EQ(call.Value("stmt"), 3001);
    EXPECT_EQ(fake::Live().statements, 0);
}

TEST_F(StatementTest, StatementWithoutOpenCursorIsOnlyDropped) {
    CTable table(db);
    fake::Fail("isc_dsql_set_cursor_name", isc_dsql_error);  // the first move opens no cursor
    // The query fails after its statement was allocated and before a cursor counts as open. The
    // release must therefore skip the close and send the drop alone.
    ASSERT_FALSE(table.ExecQuery("SELECT ID, NAME FROM T"));
    ASSERT_TRUE(table.IsEof());
    fake::ClearCalls();
    ASSERT_TRUE(table.ExecImmediateQuery("UPDATE T SET ID = 1"));
    EXPECT_EQ(FreeOptions(), std::vector<std::int64_t>{DSQL_drop});
}

TEST_F(StatementTest, FailedCloseGoesOnToTheDrop) {
    // Ending the transaction closes the cursor on the client's side; the
    // close is then refused, and the drop still frees the statement.
    CTable table(db);
    ASSERT_TRUE(QueryThenRelease(table, {1}, isc_dsql_cursor_close_err));
    EXPECT_EQ(FreeOptions(), (std::vector<std::int64_t>{DSQL_close, DSQL_drop}));
    EXPECT_EQ(fake::Live().statements, 0);

    fake::ClearCalls();
    ASSERT_TRUE(table.ExecQuery("SELECT ID, NAME FROM T"));
    EXPECT_TRUE(FreeOptions().empty()) << "the dropped statement's cursor counts as closed";
    EXPECT_EQ(fake::CallsNamed("isc_dsql_allocate_statement")[0].Value("stmtAfter"), 3002);
    EXPECT_FALSE(table.IsEof());
}

TEST_F(StatementTest, FailedCloseAndDropKeepEverything) {
    CTable table(db);
    // With neither call getting through, the table keeps both the handle and its note that the
    // cursor is open. Forgetting either would leak the statement or leave out the close on the
    // next try.
    ASSERT_TRUE(QueryThenRelease(table, {1, 2}));
    EXPECT_EQ(fake::Live().statements, 1);

    // The next release closes and drops the same statement again.
    fake::ClearCalls();
    ASSERT_TRUE(table.ExecImmediateQuery("UPDATE T SET ID = 2"));
    EXPECT_EQ(FreeOptions(), (std::vector<std::int64_t>{DSQL_close, DSQL_drop}));
    for (const fake::Call& call : fake::CallsNamed("isc_dsql_free_statement")) EXPECT_EQ(call.Value("stmt"), 3001);
    EXPECT_EQ(fake::Live().statements, 0);
}

TEST_F(StatementTest, FailedDropKeepsTheHandle) {
    CTable table(db);
    ASSERT_TRUE(QueryThenRelease(table, {2}));
    EXPECT_EQ(FreeOptions(), (std::vector<std::int64_t>{DSQL_close, DSQL_drop}));
    EXPECT_EQ(fake::Live().statements, 1);

    // The closed cursor is not closed again; the kept handle is dropped
    // before a new statement is allocated.
    fake::ClearCalls();
    ASSERT_TRUE(table.ExecQuery("SELECT ID, NAME FROM T"));
    EXPECT_EQ(FreeOptions(), std::vector<std::int64_t>{DSQL_drop});
    EXPECT_EQ(fake::CallsNamed("isc_dsql_free_statement")[0].Value("stmt"), 3001);
    EXPECT_EQ(fake::CallsNamed("isc_dsql_allocate_statement")[0].Value("stmtAfter"), 3002);
}

TEST_F(StatementTest, KeptHandleMakesTheNextPreparationFail) {
    CTable table(db);
    // Traced by number: 1 closes the cursor, 2 is the failed drop of the release, and 3 is the
    // drop with which ExecQuery begins. As 3 fails too, the query gives up before allocating,
    // because a new handle would overwrite the one still held and lose it.
    ASSERT_TRUE(QueryThenRelease(table, {2, 3}));
    EXPECT_FALSE(table.ExecQuery("SELECT ID, NAME FROM T"));
    EXPECT_EQ(fake::CountOf("isc_dsql_allocate_statement"), 0);
    EXPECT_EQ(fake::CountOf("isc_dsql_prepare"), 0);
}

TEST_F(StatementTest, CleanAllDropsTheStatementThenCommits) {
    {
        CTable table(db);
        ASSERT_TRUE(table.ExecQuery("SELECT ID, NAME FROM T"));
        // Last in the scope, so that the log holds the calls of the destructor and no others. The
        // order matters: the statement goes first, then the transaction it ran in is committed
        // rather than rolled back.
        fake::ClearCalls();
    }
    EXPECT_EQ(fake::CallNames(), (std::vector<std::string>{"isc_dsql_free_statement", "isc_dsql_free_statement",
                                                           "isc_commit_transaction"}));
    EXPECT_EQ(FreeOptions(), (std::vector<std::int64_t>{DSQL_close, DSQL_drop}));
    EXPECT_EQ(fake::Live().statements, 0);
    EXPECT_EQ(fake::Live().transactions, 0);

    {
        CTable table(db);
        ASSERT_TRUE(table.Commit());
        fake::ClearCalls();
    }
    EXPECT_TRUE(fake::CallNames().empty()) << "nothing is left to release";
}

TEST_F(StatementTest, TablesAreAllocatedOnTheLibraryHeap) {
    CTable* table = new CTable(db);
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(table->ExecImmediateQuery("INSERT INTO T VALUES (1)"));
    fake::ClearCalls();
    delete table;
    EXPECT_EQ(fake::CallNames(), std::vector<std::string>{"isc_commit_transaction"});
}

TEST_F(StatementTest, NotReadyClientMakesNoCallAndKeepsTheTransaction) {
    CTable table(db);
    ASSERT_TRUE(table.ExecQuery("SELECT ID, NAME FROM T"));
    // None of the calls below needs isc_commit_retaining, yet without it the client as a whole
    // counts as not ready and they are refused before they reach it. The table must hold on to its
    // handles meanwhile.
    UseClient(fake::ClientPathWithout("isc_commit_retaining"));
    fake::ClearCalls();

    EXPECT_FALSE(table.Commit());
    EXPECT_FALSE(table.RollBack());
    EXPECT_FALSE(table.ExecImmediateQuery("INSERT INTO T VALUES (1)"));
    EXPECT_FALSE(table.ExecQuery("SELECT ID, NAME FROM T"));
    EXPECT_FALSE(table.MoveFirst());
    EXPECT_FALSE(table.MoveNext());
    EXPECT_EQ(table.GetRecordCount(), 0);
    {
        CTable other(db);
        EXPECT_FALSE(other.Commit());
    }
    EXPECT_TRUE(fake::CallNames().empty());

    UseClient(vorel_test::DefaultClientPath());
    EXPECT_TRUE(table.ExecImmediateQuery("INSERT INTO T VALUES (1)")) << "the statement was kept and is dropped now";
    // Still 2001, the transaction from before the switch: the refused Commit and RollBack above
    // did not clear the handle.
    EXPECT_EQ(fake::CallsNamed("isc_dsql_execute_immediate")[0].Value("tra"), 2001);
    EXPECT_TRUE(table.Commit());
    EXPECT_EQ(fake::Live().statements, 0);
    EXPECT_EQ(fake::Live().transactions, 0);
}

}  // namespace
