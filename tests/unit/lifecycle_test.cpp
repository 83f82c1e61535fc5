// Lifecycles across objects, against the fake client: KillVorelInstance with
// cursors open, and a database destroyed before its tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fake_control.h"
#include "fake_fixture.h"
#include "vorel.h"

namespace {

// Under this text the fake gives its default result; the tests below rely on three rows, the first
// with ID 1.
constexpr const char* kQuery = "SELECT ID, NAME FROM T";

// The option of every isc_dsql_free_statement, in order.
std::vector<std::int64_t> FreeOptions() {
    // The options come from the call log, so they cover the calls since the last ClearCalls.
    std::vector<std::int64_t> options;
    for (const fake::Call& call : fake::CallsNamed("isc_dsql_free_statement")) options.push_back(call.Value("option"));
    return options;
}

class LifecycleTest : public fake::AttachedTest {};

TEST_F(LifecycleTest, KillVorelInstanceClosesEveryOpenCursorAndNothingElse) {
    CTable first(db);
    CTable second(db);
    // This table gets a transaction but no cursor, so it must add no call to the kill.
    CTable idle(db);
    ASSERT_TRUE(first.ExecQuery(kQuery));
    ASSERT_TRUE(second.ExecQuery(kQuery));
    ASSERT_TRUE(second.MoveNext());
    ASSERT_TRUE(idle.ExecImmediateQuery("INSERT INTO T VALUES (1)"));
    // The log is emptied so that the lists below hold the calls of KillVorelInstance alone.
    fake::ClearCalls();

    KillVorelInstance();
    EXPECT_EQ(fake::CallNames(), (std::vector<std::string>{"isc_dsql_free_statement", "isc_dsql_free_statement"}));
    // DSQL_close ends the cursor and keeps the statement, whereas DSQL_drop would release it. That
    // is why two statements stay live and the rewind further down can do without a new
    // preparation.
    EXPECT_EQ(FreeOptions(), (std::vector<std::int64_t>{DSQL_close, DSQL_close}));
    EXPECT_EQ(fake::Live().transactions, 3) << "no commit and no rollback";
    EXPECT_EQ(fake::Live().statements, 2) << "the statements stay prepared";

    // The tables go on: their results are over, their transactions open.
    fake::ClearCalls();
    // The end of the result is the table's own knowledge after the kill; asking the client to
    // fetch from the closed cursor would be an error there.
    EXPECT_TRUE(first.IsEof());
    EXPECT_FALSE(first.MoveNext());
    EXPECT_TRUE(fake::CallNames().empty());
    // A rewind runs the statement, still prepared, again under its name.
    fake::ClearCalls();
    // The list has no isc_dsql_free_statement: the table knows that its cursor is closed already
    // and does not close it a second time before running again.
    EXPECT_TRUE(second.MoveFirst());
    EXPECT_EQ(fake::CallNames(),
              (std::vector<std::string>{"isc_dsql_execute", "isc_dsql_set_cursor_name", "isc_dsql_fetch"}));
    long id = 0;
    EXPECT_EQ(second.GetLongValueAt(id, 0), 1);
    EXPECT_EQ(second.GetRecordCount(), 3);
    // None of the calls since the kill may leave an error behind, although the cursors were closed
    // under the tables.
    EXPECT_EQ(GetVorelLastError(nullptr, 0), 0);
    ASSERT_TRUE(second.ExecQuery(kQuery));
    EXPECT_EQ(second.GetLongValueAt(id, 0), 1);
    EXPECT_TRUE(idle.Commit());
    EXPECT_TRUE(first.Commit());
}

TEST_F(LifecycleTest, ClosingTheCursorsLetsOtherThreadsBuildAndDestroyTables) {
    // The builder gets its own attachment, so that the registry is what it shares with the table
    // being closed, and not a connection.
    CDataBase other("other.fdb");
    ASSERT_TRUE(other.Connect("user", "password"));
    CTable open(db);
    ASSERT_TRUE(open.ExecQuery(kQuery));
    // The close waits, as on a server that does not answer.
    fake::Hold("isc_dsql_free_statement");
    std::thread killer([] { KillVorelInstance(); });
    // The builder may start only once the killer is inside the close; earlier, it could finish
    // before there is anything to wait for.
    fake::WaitUntilHeld();
    std::promise<bool> built;
    std::future<bool> done = built.get_future();
    // A new table that executes immediately and commits frees no statement, so the held function
    // cannot stop this thread by itself.
    std::thread builder([&] {
        CTable table(other);
        built.set_value(table.ExecImmediateQuery("INSERT INTO T VALUES (1)") && table.Commit());
    });
    // Only a registry lock held across the close keeps the builder waiting;
    // the bound turns that wait into a failure instead of a hang.
    const bool finished = done.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // This is an EXPECT because an early return would skip the release and the joins below, and
    // destroying a joinable std::thread ends the process.
    EXPECT_TRUE(finished) << "building a table waited for the close of another table's cursor";
    // The hold is lifted whatever the outcome, since the killer, and a builder waiting on it,
    // could not be joined otherwise.
    fake::Release();
    killer.join();
    builder.join();
    if (finished) {
        EXPECT_TRUE(done.get());
    }
    EXPECT_TRUE(open.IsEof()) << "the cursor was closed";
    // Counted before MoveFirst, so the one close is the killer's.
    EXPECT_EQ(fake::CountOf("isc_dsql_free_statement"), 1);
    EXPECT_TRUE(open.MoveFirst());
}

// A table destroyed on another thread while KillVorelInstance closes its
// cursor is destroyed only once the close has ended (a table freed under the
// close would be written to after it is gone: the sanitizer build shows it).
TEST_F(LifecycleTest, ATableDestroyedDuringItsCloseWaitsForTheClose) {
    auto table = std::make_unique<CTable>(db);
    ASSERT_TRUE(table->ExecQuery(kQuery));
    fake::ClearCalls();
    fake::Hold("isc_dsql_free_statement");
    std::thread killer([] { KillVorelInstance(); });
    fake::WaitUntilHeld();
    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        table.reset();
        destroyed = true;
    });
    // However long it is given, the destruction does not end while the
    // close waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(destroyed) << "the table was destroyed while its cursor was being closed";
    fake::Release();
    killer.join();
    destroyer.join();
    // The close, then the table's own end: its transaction committed, its
    // statement dropped.
    const std::vector<std::int64_t> options = FreeOptions();
    ASSERT_FALSE(options.empty());
    EXPECT_EQ(options.front(), DSQL_close);
    EXPECT_EQ(options.back(), DSQL_drop);
    EXPECT_EQ(std::count(options.begin(), options.end(), DSQL_close), 1);
    EXPECT_EQ(fake::Live().statements, 0);
    EXPECT_EQ(fake::Live().transactions, 0);
}

// Two KillVorelInstance at once: each open cursor is closed exactly once.
TEST_F(LifecycleTest, TwoKillsAtOnceCloseEachCursorOnce) {
    CTable first(db);
    CTable second(db);
    ASSERT_TRUE(first.ExecQuery(kQuery));
    ASSERT_TRUE(second.ExecQuery(kQuery));
    fake::ClearCalls();
    fake::Hold("isc_dsql_free_statement");
    std::thread one([] { KillVorelInstance(); });
    fake::WaitUntilHeld();
    std::thread other([] { KillVorelInstance(); });
    // The second one is on its way while the first one's close waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    fake::Release();
    one.join();
    other.join();
    EXPECT_EQ(FreeOptions(), (std::vector<std::int64_t>{DSQL_close, DSQL_close}));
    for (const fake::Call& close : fake::CallsNamed("isc_dsql_free_statement")) EXPECT_EQ(close.result, 0);
    EXPECT_TRUE(first.IsEof());
    EXPECT_TRUE(second.IsEof());
    EXPECT_TRUE(first.MoveFirst());
    EXPECT_TRUE(second.Commit());
}

TEST_F(LifecycleTest, KillVorelInstanceWithoutAClientTableBuildsNone) {
    CTable table(db);
    ASSERT_TRUE(table.ExecQuery(kQuery));
    // The cursor is closed here, with the client still loaded; the second call below meets a table
    // that is alive but has nothing open.
    KillVorelInstance();
    fake::ClearCalls();
    KillVorelInstance();  // no table now: nothing is loaded to close anything
    EXPECT_TRUE(fake::CallNames().empty());
}

TEST_F(LifecycleTest, RefusedCloseLeavesTheCursorOpen) {
    CTable table(db);
    ASSERT_TRUE(table.ExecQuery(kQuery));
    fake::Fail("isc_dsql_free_statement");
    KillVorelInstance();
    // A refused close must not change the table's state: were the result marked as over, the rows
    // still open on the server could no longer be read.
    EXPECT_FALSE(table.IsEof());
    EXPECT_TRUE(table.MoveNext()) << "the cursor is still open";
}

// What a table on a database destroyed before it does afterwards.
void ExpectEveryCallFailsUntouched(CTable& table) {
    fake::ClearCalls();
    // The buffer starts with text in it, so the empty string expected below must have been written
    // by the failing getter.
    char text[16] = "x";
    EXPECT_FALSE(table.ExecImmediateQuery("INSERT INTO T VALUES (2)"));
    EXPECT_FALSE(table.ExecQuery(kQuery));
    EXPECT_FALSE(table.Open("T"));
    EXPECT_FALSE(table.MoveFirst());
    EXPECT_FALSE(table.MoveNext());
    EXPECT_FALSE(table.MoveOnN(2));
    EXPECT_TRUE(table.IsEof());
    EXPECT_EQ(table.GetRecordCount(), 0);
    // Without a result the field count is -1, while the record count and the blob size are 0.
    EXPECT_EQ(table.GetNumberOfFields(), -1);
    EXPECT_EQ(table.GetBlobSize(0), 0u);
    EXPECT_STREQ(table.GetStringValueAt(text, sizeof text, 0), "");
    EXPECT_FALSE(table.Commit());
    EXPECT_FALSE(table.RollBack());
    // The refusals come from the library itself; a call reaching the client here would use handles
    // that ended with the database.
    EXPECT_TRUE(fake::CallNames().empty());
}

TEST_F(LifecycleTest, DatabaseDestroyedFirstEndsTheWorkOfItsTablesThenDetaches) {
    // The objects are held by pointers so that the database can be destroyed before its tables,
    // against the usual order of scopes.
    auto own = std::make_unique<CDataBase>("own.fdb");
    ASSERT_TRUE(own->Connect("user", "password"));
    auto reading = std::make_unique<CTable>(*own);
    auto writing = std::make_unique<CTable>(*own);
    CTable elsewhere(db);
    ASSERT_TRUE(reading->ExecQuery(kQuery));
    ASSERT_TRUE(writing->ExecImmediateQuery("INSERT INTO T VALUES (1)"));
    ASSERT_TRUE(elsewhere.ExecQuery(kQuery));
    fake::ClearCalls();

    own.reset();
    // Each table as its own destruction would end it, then the detach; the
    // table on the other database is untouched.
    EXPECT_EQ(fake::CallNames(),
              (std::vector<std::string>{"isc_commit_transaction", "isc_dsql_free_statement", "isc_dsql_free_statement",
                                        "isc_commit_transaction", "isc_detach_database"}));
    // Both frees belong to the reading table, which has an open cursor on a prepared statement.
    // The writing table executed immediately and has only its transaction to commit.
    EXPECT_EQ(FreeOptions(), (std::vector<std::int64_t>{DSQL_close, DSQL_drop}));
    EXPECT_EQ(fake::Live().databases, 1) << "only the fixture's attachment is left";
    // The one left is the transaction of the table on the fixture's database.
    EXPECT_EQ(fake::Live().transactions, 1);

    ExpectEveryCallFailsUntouched(*reading);
    ExpectEveryCallFailsUntouched(*writing);
    // The log was last cleared inside the helper, so it also covers these two destructions.
    reading.reset();
    writing.reset();
    EXPECT_TRUE(fake::CallNames().empty()) << "their destruction calls nothing";
    EXPECT_TRUE(elsewhere.MoveNext());
}

TEST_F(LifecycleTest, RefusedCommitOfTheEndIsRolledBackSoThatTheAttachmentCanEnd) {
    for (const bool databaseFirst : {false, true}) {
        SCOPED_TRACE(databaseFirst ? "database destroyed first" : "table destroyed first");
        auto own = std::make_unique<CDataBase>("own.fdb");
        ASSERT_TRUE(own->Connect("user", "password"));
        auto table = std::make_unique<CTable>(*own);
        ASSERT_TRUE(table->ExecImmediateQuery("INSERT INTO T VALUES (1)"));
        fake::ClearCalls();
        // An open transaction makes the client refuse the detach, so a refused commit has to be
        // followed by a rollback, or the attachment would stay behind.
        fake::Fail("isc_commit_transaction", isc_random);
        if (databaseFirst) {
            own.reset();
            table.reset();
        } else {
            table.reset();
            own.reset();
        }
        // Both orders give the same three calls: whichever object goes first ends the transaction,
        // and the table adds nothing once its database is gone.
        EXPECT_EQ(fake::CallNames(), (std::vector<std::string>{"isc_commit_transaction", "isc_rollback_transaction",
                                                               "isc_detach_database"}));
        EXPECT_EQ(fake::Live().databases, 1) << "only the fixture's attachment is left";
        EXPECT_EQ(fake::Live().transactions, 0);
    }
}

TEST_F(LifecycleTest, DisconnectAndDropWithLiveTablesKeepTheirResults) {
    CDataBase own("own.fdb");
    ASSERT_TRUE(own.Connect("user", "password"));
    CTable table(own);
    ASSERT_TRUE(table.ExecQuery(kQuery));
    fake::ClearCalls();
    EXPECT_FALSE(own.Disconnect()) << "the table's transaction is open";
    // The library does not refuse by itself: the detach reaches the client, which turns it down,
    // and the attachment stays usable for the Drop below.
    EXPECT_EQ(fake::CallNames(), std::vector<std::string>{"isc_detach_database"});
    EXPECT_TRUE(own.Drop());
    EXPECT_EQ(fake::Live().databases, 1);
}

}  // namespace
