// CTable cursor names, moves, rewinding and counting, against the fake client.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fake_control.h"
#include "fake_fixture.h"
#include "vorel.h"

namespace {

// The names given to isc_dsql_set_cursor_name, in order.
std::vector<std::string> CursorNames() {
    // Reads the fake's call log, so the list covers only what was recorded since the last
    // fake::ClearCalls or fake::Reset. A test that needs an earlier name must copy it out before
    // clearing.
    std::vector<std::string> names;
    for (const fake::Call& call : fake::CallsNamed("isc_dsql_set_cursor_name")) names.push_back(call.Text("name"));
    return names;
}

// The number in a cursor name "Cnnnnn"; -1 for anything else.
int NumberOf(const std::string& name) {
    // The length is checked first, so a name that has grown a digit is rejected too: "C00042"
    // gives 42, "C100000" gives -1.
    if (name.size() != 6 || name[0] != 'C') return -1;
    for (std::size_t i = 1; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9') return -1;
    // Only five digits can reach this point, so the value is at most 99999 and cannot overflow.
    // atoi reads base 10, so leading zeros do no harm.
    return std::atoi(name.c_str() + 1);
}

// Gives the value GetLongValueAt returns, not the one it leaves in its out argument. Column 0 is
// ID in the queries here, and the fake's default rows have the IDs 1, 2 and 3, so the result tells
// which row is current.
long IdAt(CTable& table) {
    long id = -1;
    return table.GetLongValueAt(id, 0);
}

// The fixture supplies db already attached, so a test can build a CTable on it at once.
class CursorTest : public fake::AttachedTest {};

// Names the first cursor of a fresh process and exits with 0 when it is C00000.
void NameTheFirstCursorOfTheProcess() {
    // Runs in the child process of the death test and reports through its exit code: 2 when the
    // connection fails, 3 when the query fails, 1 when the name or the number of names is wrong.
    fake::Reset();
    CDataBase db("test.fdb");
    if (!db.Connect("user", "password")) std::exit(2);
    {
        // std::exit does not destroy local objects, so this block is what ends the table's life
        // before the names are judged.
        CTable table(db);
        if (!table.ExecQuery("SELECT ID, NAME FROM T")) std::exit(3);
    }
    const std::vector<std::string> names = CursorNames();
    // EXPECT_EXIT matches its pattern against the child's stderr, so the name must be printed
    // there and not on stdout.
    std::fprintf(stderr, "first cursor name: %s\n", names.empty() ? "(none)" : names[0].c_str());
    std::exit(names.size() == 1 && names[0] == "C00000" ? 0 : 1);
}

// The name counter belongs to the process, and other tests move it on. The "threadsafe" style
// starts the test program again for the child, while a plain fork would inherit the counter as it
// stands here.
TEST_F(CursorTest, FirstCursorOfAProcessIsC00000) {
    // A fresh process of this program, whatever ran before in this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(NameTheFirstCursorOfTheProcess(), ::testing::ExitedWithCode(0), "first cursor name: C00000");
}

TEST_F(CursorTest, EachNewCursorTakesTheNextNameInAnyObject) {
    CTable first(db);
    CTable second(db);
    ASSERT_TRUE(first.ExecQuery("SELECT ID, NAME FROM T"));
    ASSERT_TRUE(second.ExecQuery("SELECT ID, NAME FROM T"));
    // A second query on the same object takes a new name instead of reusing the old one, so first
    // now holds the third name and second still holds the second.
    ASSERT_TRUE(first.ExecQuery("SELECT ID, NAME FROM T"));
    ASSERT_TRUE(first.MoveFirst());
    ASSERT_TRUE(second.MoveFirst());
    const std::vector<std::string> names = CursorNames();
    // Three queries and two rewinds each name a cursor once, which makes five calls.
    ASSERT_EQ(names.size(), 5u);
    const int base = NumberOf(names[0]);
    ASSERT_GE(base, 0) << names[0];
    // The base depends on the tests run before, so the comparison must allow for the wrap: after
    // C99999 comes (99999 + 1) % 100000 = 0.
    EXPECT_EQ(NumberOf(names[1]), (base + 1) % 100000);
    EXPECT_EQ(NumberOf(names[2]), (base + 2) % 100000);
    EXPECT_EQ(names[3], names[2]) << "a rewind keeps the name";
    EXPECT_EQ(names[4], names[1]);
}

TEST_F(CursorTest, MoveFirstOnAnOpenCursorClosesReExecutesAndKeepsTheName) {
    CTable table(db);
    ASSERT_TRUE(table.ExecQuery("SELECT ID, NAME FROM T"));
    // Leaves row 1, so that the rewind has a visible effect when IdAt gives 1 again at the end.
    ASSERT_TRUE(table.MoveNext());
    ASSERT_EQ(IdAt(table), 2);
    const std::string name = CursorNames()[0];
    fake::ClearCalls();
    EXPECT_TRUE(table.MoveFirst());
    // The order matters: the old cursor is closed before the statement runs again, and the new one
    // is named before its first fetch. No isc_dsql_prepare appears, because DSQL_close closes the
    // cursor and leaves the statement prepared.
    EXPECT_EQ(fake::CallNames(), (std::vector<std::string>{"isc_dsql_free_statement", "isc_dsql_execute",
                                                           "isc_dsql_set_cursor_name", "isc_dsql_fetch"}));
    EXPECT_EQ(fake::CallsNamed("isc_dsql_free_statement")[0].Value("option"), DSQL_close);
    const fake::Call rename = fake::CallsNamed("isc_dsql_set_cursor_name")[0];
    EXPECT_EQ(rename.Text("name"), name);
    EXPECT_EQ(rename.Value("stmt"), 3001);
    EXPECT_EQ(rename.Value("type"), 0);
    const fake::Call fetch = fake::CallsNamed("isc_dsql_fetch")[0];
    EXPECT_EQ(fetch.Value("dialect"), 3);
    EXPECT_EQ(fetch.Value("sqln"), 2);
    EXPECT_EQ(IdAt(table), 1);
    EXPECT_FALSE(table.IsEof());
}

TEST_F(CursorTest, WalkEndsWithEofAndStillFetchesAfterTheEnd) {
    CTable table(db);
    ASSERT_TRUE(table.ExecQuery("SELECT ID, NAME FROM T"));
    // ExecQuery has already fetched the first row, so row 1 is current before any move.
    EXPECT_EQ(IdAt(table), 1);
    EXPECT_TRUE(table.MoveNext());
    EXPECT_EQ(IdAt(table), 2);
    EXPECT_TRUE(table.MoveNext());
    EXPECT_EQ(IdAt(table), 3);
    // Standing on the last row is not yet eof. Only a fetch that brings no row sets it.
    EXPECT_FALSE(table.IsEof());
    fake::ClearCalls();
    EXPECT_FALSE(table.MoveNext());
    EXPECT_TRUE(table.IsEof());
    EXPECT_FALSE(table.MoveNext());
    EXPECT_TRUE(table.IsEof());
    // Both moves past the end asked the client. The table does not answer from its own eof flag.
    EXPECT_EQ(fake::CountOf("isc_dsql_fetch"), 2);

    // The client's answer alone decides: a row after the end clears eof.
    fake::Return("isc_dsql_fetch", 0);
    EXPECT_TRUE(table.MoveNext());
    EXPECT_FALSE(table.IsEof());
}

TEST_F(CursorTest, FailedFetchIsNoRowAndEndsTheWalk) {
    CTable table(db);
    ASSERT_TRUE(table.ExecQuery("SELECT ID, NAME FROM T"));
    // The server goes away mid-walk: a host loop on IsEof ends.
    for (int nth = 1; nth <= 5; ++nth) fake::Fail("isc_dsql_fetch", isc_network_error, nth);
    int visited = 0;
    // Row 1 is visited, the next fetch fails and sets eof, and the loop ends with visited at 1.
    // The limit of 5 keeps the test finite should eof ever stay false.
    while (!table.IsEof() && visited < 5) {
        ++visited;
        table.MoveNext();
    }
    EXPECT_EQ(visited, 1);
    EXPECT_TRUE(table.IsEof());
    EXPECT_FALSE(table.MoveNext());
    EXPECT_TRUE(table.IsEof());

    // The client's answer alone decides: the next row that comes clears eof.
    fake::Reset();
    // Only two of the five scripted failures have been used up, and the query below needs a first
    // fetch that succeeds. The second half therefore starts on a reset fake with its own
    // connection.
    CDataBase other("test.fdb");
    ASSERT_TRUE(other.Connect("user", "password"));
    CTable fresh(other);
    ASSERT_TRUE(fresh.ExecQuery("SELECT ID, NAME FROM T"));
    fake::Fail("isc_dsql_fetch", isc_network_error);
    EXPECT_FALSE(fresh.MoveNext());
    EXPECT_TRUE(fresh.IsEof());
    EXPECT_TRUE(fresh.MoveNext());
    EXPECT_FALSE(fresh.IsEof());
    // The failed fetch used up no row of the result, so the one after it brings row 2, not row 3.
    EXPECT_EQ(IdAt(fresh), 2);
}

// Without a query each move fails, the count is 0 and eof is set, all decided in the library
// without a client call.
TEST_F(CursorTest, MovesNeedAQuery) {
    CTable table(db);
    fake::ClearCalls();
    EXPECT_FALSE(table.MoveFirst());
    EXPECT_FALSE(table.MoveNext());
    EXPECT_FALSE(table.MoveOnN(2));
    EXPECT_EQ(table.GetRecordCount(), 0);
    EXPECT_TRUE(table.IsEof());
    EXPECT_TRUE(fake::CallNames().empty());
}

TEST_F(CursorTest, FailedStepsOfMoveFirst) {
    struct Case {
        const char* function;
        std::vector<std::string> calls;  // what the failed MoveFirst called
        // Names the next MoveFirst gives: the old one again (1), or a new one,
        // which the client refuses since the statement keeps its first name,
        // and another once the statement is prepared again (2).
        std::size_t namesNext;
    };
    // Each case breaks a different step, so the expected call list ends with the step that failed:
    // nothing may run after it. A failing isc_dsql_execute has its own test below.
    const Case cases[] = {
        {"isc_dsql_free_statement", {"isc_dsql_free_statement"}, 1},
        {"isc_dsql_set_cursor_name", {"isc_dsql_free_statement", "isc_dsql_execute", "isc_dsql_set_cursor_name"}, 2},
        {"isc_dsql_fetch",
         {"isc_dsql_free_statement", "isc_dsql_execute", "isc_dsql_set_cursor_name", "isc_dsql_fetch"},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        CTable table(db);
        ASSERT_TRUE(table.ExecQuery("SELECT ID, NAME FROM T"));
        ASSERT_TRUE(table.MoveNext());
        // The log still holds names from the previous case, so the name this table got is the last
        // one, not the first.
        const std::string name = CursorNames().back();
        fake::ClearCalls();
        // The failure hits one call only, which is why the second MoveFirst can succeed without
        // the fake being reset.
        fake::Fail(c.function, isc_network_error);
        EXPECT_FALSE(table.MoveFirst());
        EXPECT_EQ(fake::CallNames(), c.calls);
        EXPECT_TRUE(table.IsEof()) << "a failed move leaves no current row";
        fake::ClearCalls();
        EXPECT_TRUE(table.MoveFirst());
        EXPECT_FALSE(table.IsEof());
        EXPECT_EQ(IdAt(table), 1);
        ASSERT_EQ(CursorNames().size(), c.namesNext);
        // Checks both directions at once: with one name given it must equal the old one, with two
        // the last must differ from it.
        EXPECT_EQ(CursorNames().back() != name, c.namesNext == 2);
    }
}

TEST_F(CursorTest, FailedReExecutionFailsTheRewindWithTheClientsError) {
    CTable table(db);
    ASSERT_TRUE(table.ExecQuery("SELECT ID, NAME FROM T"));
    const std::string name = CursorNames()[0];
    fake::ClearCalls();
    fake::Fail("isc_dsql_execute", isc_network_error);
    EXPECT_FALSE(table.MoveFirst());
    EXPECT_EQ(fake::CallNames(), (std::vector<std::string>{"isc_dsql_free_statement", "isc_dsql_execute"}))
        << "nothing is fetched from a cursor that did not open";
    EXPECT_TRUE(table.IsEof());
    EXPECT_EQ(GetVorelLastError(nullptr, 0), isc_network_error);

    // The cursor is closed and the statement still prepared: the next rewind
    // runs it again under its name.
    fake::ClearCalls();
    EXPECT_TRUE(table.MoveFirst());
    // There is no isc_dsql_free_statement this time, since the failed rewind had already closed
    // the cursor.
    EXPECT_EQ(fake::CallNames(),
              (std::vector<std::string>{"isc_dsql_execute", "isc_dsql_set_cursor_name", "isc_dsql_fetch"}));
    EXPECT_EQ(CursorNames(), std::vector<std::string>{name});
    EXPECT_EQ(IdAt(table), 1);
    // The success clears the error that the failed rewind left behind.
    EXPECT_EQ(GetVorelLastError(nullptr, 0), 0);
}

TEST_F(CursorTest, MoveFirstAfterTheStatementWasDroppedStillTakesAName) {
    CTable table(db);
    ASSERT_TRUE(table.ExecQuery("SELECT ID, NAME FROM T"));
    // Running an immediate statement drops the one the query prepared, so later rewinds work on
    // statement handle 0.
    ASSERT_TRUE(table.ExecImmediateQuery("UPDATE T SET ID = 1"));
    const int before = NumberOf(CursorNames()[0]);
    fake::ClearCalls();
    EXPECT_FALSE(table.MoveFirst());
    EXPECT_FALSE(table.MoveFirst());
    const std::vector<fake::Call> renames = fake::CallsNamed("isc_dsql_set_cursor_name");
    ASSERT_EQ(renames.size(), 2u);
    EXPECT_EQ(renames[0].Value("stmt"), 0);
    // Every attempt uses up a number even though it fails: if the query had C00041, the two
    // rewinds take C00042 and C00043.
    EXPECT_EQ(NumberOf(renames[0].Text("name")), (before + 1) % 100000);
    EXPECT_EQ(NumberOf(renames[1].Text("name")), (before + 2) % 100000);
    EXPECT_EQ(fake::CountOf("isc_dsql_fetch"), 0);
}

TEST_F(CursorTest, CursorNumbersStartOverAfterC99999) {
    CTable table(db);
    ASSERT_TRUE(table.ExecQuery("SELECT ID, NAME FROM T"));
    ASSERT_TRUE(table.ExecImmediateQuery("UPDATE T SET ID = 1"));
    // Each MoveFirst on the dropped statement takes one name and fails.
    std::vector<std::string> names;
    // One full round always reaches C99999. If the query took C00007, the loop starts at C00008
    // and needs 99992 turns; the longest way, from C00000, needs 100000.
    for (int i = 0; i <= 100000 && (names.empty() || names.back() != "C99999"); ++i) {
        // Clearing on each turn makes at(0) the name of this turn and keeps the log from growing
        // over the whole round.
        fake::ClearCalls();
        table.MoveFirst();
        names.push_back(CursorNames().at(0));
        ASSERT_GE(NumberOf(names.back()), 0) << names.back();
    }
    ASSERT_EQ(names.back(), "C99999");
    for (const char* expected : {"C00000", "C00001"}) {
        fake::ClearCalls();
        table.MoveFirst();
        EXPECT_EQ(CursorNames().at(0), expected);
    }
    ASSERT_TRUE(table.ExecQuery("SELECT ID, NAME FROM T"));
    EXPECT_EQ(CursorNames().back(), "C00002");
    EXPECT_EQ(table.GetRecordCount(), 3);
}

// Takes cursor names without opening a cursor until the next name a new
// cursor takes is the one it took first: the counter has gone round.
void TurnTheCounterRoundTo(CDataBase& db, int number) {
    CTable spinner(db);
    ASSERT_TRUE(spinner.ExecQuery("SELECT ID, NAME FROM T"));
    ASSERT_TRUE(spinner.ExecImmediateQuery("UPDATE T SET ID = 1"));
    for (int i = 0; i < 100000; ++i) {
        fake::ClearCalls();
        spinner.MoveFirst();  // fails on the dropped statement, having taken a name
        // Adding 99999 is a step back by one that cannot go negative: 42 gives 41, and 0 gives
        // 99999. Stopping there leaves number as the next name to be taken.
        if (NumberOf(CursorNames().at(0)) == (number + 99999) % 100000) break;
    }
    // Empties the log so that the names and calls the caller checks are those of its own later
    // queries.
    fake::ClearCalls();
}

// The refusal the client gives for a name another statement holds.
fake::Answer NameRefused() {
    fake::Answer answer;
    // Laid out as the client's status vector: isc_arg_gds introduces an error code and
    // isc_arg_number a numeric argument, here the SQLCODE -502 that belongs to isc_sqlerr.
    answer.status = {isc_arg_gds, isc_dsql_error, isc_arg_gds, isc_sqlerr, isc_arg_number, -502, isc_arg_gds,
                     isc_dsql_decl_err, isc_arg_gds, isc_dsql_cursor_redefined};
    answer.result = isc_dsql_error;
    return answer;
}

TEST_F(CursorTest, NameHeldByALiveCursorIsPassedOverForTheNextNumber) {
    CTable master(db);
    ASSERT_TRUE(master.ExecQuery("SELECT ID, NAME FROM T"));
    const int held = NumberOf(CursorNames().back());
    TurnTheCounterRoundTo(db, held);

    CTable detail(db);
    // No answer is scripted here. The fake itself refuses the name, because master's cursor still
    // holds it. With held at 7, detail tries C00007 and then gets C00008.
    ASSERT_TRUE(detail.ExecQuery("SELECT ID, NAME FROM T"));
    EXPECT_FALSE(detail.IsEof()) << "a one-row query must not read as empty";
    EXPECT_EQ(IdAt(detail), 1);
    // "C", five digits and the terminator take 7 bytes, so 8 are enough for numbers up to 99999.
    char held6[8];
    char next6[8];
    std::snprintf(held6, sizeof held6, "C%05d", held);
    std::snprintf(next6, sizeof next6, "C%05d", (held + 1) % 100000);
    EXPECT_EQ(CursorNames(), (std::vector<std::string>{held6, next6}));
    // The statement is prepared and run again for its new name.
    EXPECT_EQ(fake::CountOf("isc_dsql_prepare"), 2);
    EXPECT_EQ(fake::CountOf("isc_dsql_execute"), 2);
    EXPECT_EQ(detail.GetRecordCount(), 3);
    EXPECT_TRUE(master.MoveNext()) << "the master's cursor is untouched";
    EXPECT_EQ(IdAt(master), 2);
}

TEST_F(CursorTest, QueryFailsOnlyWhenEveryNameIsRefused) {
    CTable table(db);
    // A query tries at most 100 names. With 99 refusals the last try succeeds; the second half
    // refuses all 100, and the query fails without a fetch.
    for (int nth = 1; nth <= 99; ++nth) fake::Script("isc_dsql_set_cursor_name", NameRefused(), nth);
    ASSERT_TRUE(table.ExecQuery("SELECT ID, NAME FROM T"));
    EXPECT_EQ(fake::CountOf("isc_dsql_set_cursor_name"), 100);
    EXPECT_EQ(IdAt(table), 1);

    fake::ClearCalls();
    for (int nth = 1; nth <= 100; ++nth) fake::Script("isc_dsql_set_cursor_name", NameRefused(), nth);
    EXPECT_FALSE(table.ExecQuery("SELECT ID, NAME FROM T"));
    EXPECT_TRUE(table.IsEof());
    EXPECT_EQ(fake::CountOf("isc_dsql_set_cursor_name"), 100);
    EXPECT_EQ(fake::CountOf("isc_dsql_fetch"), 0);
    // The next query starts afresh.
    EXPECT_TRUE(table.ExecQuery("SELECT ID, NAME FROM T"));
    EXPECT_EQ(IdAt(table), 1);
    // The refused attempts leave no statement behind: only the one of the last successful query is
    // alive.
    EXPECT_EQ(fake::Live().statements, 1);
}

TEST_F(CursorTest, RefusedNameNeverRunsAStatementWithoutCursorTwice) {
    fake::Result returning = fake::DefaultResult();
    returning.rows.resize(1);
    // Marks a statement that opens no cursor and hands over its single row with the execution.
    returning.cursor = false;
    fake::SetResultFor("INSERT INTO T VALUES (4, 'four') RETURNING ID, NAME", returning);
    for (const char* sql : {"UPDATE T SET ID = 1", "INSERT INTO T VALUES (4, 'four') RETURNING ID, NAME"}) {
        SCOPED_TRACE(sql);
        CTable table(db);
        fake::ClearCalls();
        // For a SELECT this refusal leads to a second prepare and execution. Here that would apply
        // the UPDATE or INSERT twice, so the query must accept the refusal and go on.
        fake::Script("isc_dsql_set_cursor_name", NameRefused());
        EXPECT_TRUE(table.ExecQuery(sql)) << "it ran";
        // The INSERT gave its row at execution, and stands on it.
        EXPECT_EQ(table.IsEof(), sql[0] == 'U');
        // The two counts are added because the test does not care which of the calls runs the
        // statement, only that one of them does so once.
        EXPECT_EQ(fake::CountOf("isc_dsql_execute") + fake::CountOf("isc_dsql_execute2"), 1);
        EXPECT_EQ(fake::CountOf("isc_dsql_prepare"), 1);
    }
}

TEST_F(CursorTest, FirstFetchThatFailsFailsTheQuery) {
    fake::Result returning = fake::DefaultResult();
    returning.rows.resize(1);
    returning.cursor = false;
    fake::SetResultFor("EXECUTE PROCEDURE P", returning);
    fake::SetResultFor("INSERT INTO T VALUES (4, 'four') RETURNING ID, NAME", returning);
    fake::Result empty = fake::DefaultResult();
    empty.rows.clear();
    fake::SetResultFor("SELECT ID, NAME FROM EMPTY", empty);
    struct Case {
        const char* sql;
        ISC_STATUS fetchError;  // 0: the fetch answers as the statement gives
        bool result;            // of ExecQuery
        bool eof;
    };
    // An empty result and a failed first fetch both end at eof, so only the result of ExecQuery
    // tells them apart: true for the empty table, false for the error. A statement without result
    // columns stays true even when the fetch fails, as its work is done.
    const Case cases[] = {
        {"SELECT ID, NAME FROM T", 0, true, false},
        {"SELECT ID, NAME FROM EMPTY", 0, true, true},
        {"SELECT ID, NAME FROM T", isc_arith_except, false, true},
        {"SELECT ID, NAME FROM T", isc_network_error, false, true},
        {"UPDATE T SET ID = 1", 0, true, true},
        {"UPDATE T SET ID = 1", isc_network_error, true, true},  // no result columns: it ran
        // Their row comes with the execution.
        {"INSERT INTO T VALUES (4, 'four') RETURNING ID, NAME", 0, true, false},
        {"EXECUTE PROCEDURE P", 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sql) + " / " + std::to_string(c.fetchError));
        CTable table(db);
        fake::ClearCalls();
        if (c.fetchError != 0) fake::Fail("isc_dsql_fetch", c.fetchError);
        EXPECT_EQ(table.ExecQuery(c.sql), c.result);
        EXPECT_EQ(table.IsEof(), c.eof);
        // One fetch is attempted for every kind of statement, including those that have no row to
        // give.
        EXPECT_EQ(fake::CountOf("isc_dsql_fetch"), 1);
    }
}

TEST_F(CursorTest, RecordCountWalksTheResultAndRewinds) {
    CTable table(db);
    ASSERT_TRUE(table.ExecQuery("SELECT ID, NAME FROM T"));
    // Counting starts from row 2 to show that the result does not depend on the current position.
    ASSERT_TRUE(table.MoveNext());
    fake::ClearCalls();
    EXPECT_EQ(table.GetRecordCount(), 3);
    EXPECT_EQ(fake::CountOf("isc_dsql_execute"), 2) << "one rewind to count, one to end on the first row";
    // The counting pass fetches rows 1, 2, 3 and the end, which is four, and the final rewind
    // fetches row 1 again.
    EXPECT_EQ(fake::CountOf("isc_dsql_fetch"), 5);
    EXPECT_FALSE(table.IsEof());
    EXPECT_EQ(IdAt(table), 1);
}

TEST_F(CursorTest, RecordCountOfAnEmptyResultIsZero) {
    fake::Result empty = fake::DefaultResult();
    empty.rows.clear();
    fake::SetResult(empty);
    CTable table(db);
    ASSERT_TRUE(table.ExecQuery("SELECT ID, NAME FROM T"));
    EXPECT_TRUE(table.IsEof());
    EXPECT_EQ(table.GetRecordCount(), 0);
    EXPECT_TRUE(table.IsEof());
    EXPECT_FALSE(table.MoveOnN(1));
}

TEST_F(CursorTest, MoveOnNPositionsOnTheNthRow) {
    struct Case {
        long n;
        bool positioned;
        int fetches;
        long id;  // current row when positioned
    };
    // The rewind fetches row 1 and each further step one row, so n = 2 costs two fetches. With
    // three rows, 4 and 9 both stop at the fourth fetch, which finds the end. Zero and negative
    // numbers count as 1.
    const Case cases[] = {{1, true, 1, 1},  {2, true, 2, 2}, {3, true, 3, 3}, {4, false, 4, 0},
                          {9, false, 4, 0}, {0, true, 1, 1}, {-5, true, 1, 1}};
    CTable table(db);
    ASSERT_TRUE(table.ExecQuery("SELECT ID, NAME FROM T"));
    // All cases share one table, so each starts where the one before stopped, including past the
    // end. The rewind must make that irrelevant.
    for (const Case& c : cases) {
        SCOPED_TRACE("MoveOnN(" + std::to_string(c.n) + ")");
        fake::ClearCalls();
        EXPECT_EQ(table.MoveOnN(c.n), c.positioned);
        EXPECT_EQ(table.IsEof(), !c.positioned);
        EXPECT_EQ(fake::CountOf("isc_dsql_fetch"), c.fetches);
        EXPECT_EQ(fake::CountOf("isc_dsql_execute"), 1) << "a rewind first";
        if (c.positioned) {
            EXPECT_EQ(IdAt(table), c.id);
        }
    }
}

TEST_F(CursorTest, NotReadyClientMakesNoCall) {
    CTable table(db);
    ASSERT_TRUE(table.ExecQuery("SELECT ID, NAME FROM T"));
    UseClient(fake::ClientPathWithout("isc_interprete"));
    // Cleared after the client is changed, because closing the open cursor makes calls of its own
    // that must not count against the moves below.
    fake::ClearCalls();
    EXPECT_FALSE(table.MoveFirst());
    EXPECT_FALSE(table.MoveNext());
    EXPECT_FALSE(table.MoveOnN(2));
    EXPECT_EQ(table.GetRecordCount(), 0);
    EXPECT_TRUE(table.IsEof()) << "a move that cannot ask the client gives no row";
    EXPECT_TRUE(fake::CallNames().empty());
    // KillVorelInstance, which changed the client, closed the open cursor.
    EXPECT_TRUE(table.IsEof());
    UseClient(vorel_test::DefaultClientPath());
    // A ready client does not bring the old cursor back: moves keep failing until a new query
    // opens another.
    EXPECT_FALSE(table.MoveNext());
    ASSERT_TRUE(table.ExecQuery("SELECT ID, NAME FROM T"));
    EXPECT_EQ(IdAt(table), 1);
}

}  // namespace
