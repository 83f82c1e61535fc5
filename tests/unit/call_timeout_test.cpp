// [Connection] CallTimeout against the fake client: which values the setting
// takes, the cancel calls made for a call that does not return, and that no
// call reaches the dead attachment after an abort.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "fake_control.h"
#include "fake_fixture.h"
#include "last_error.h"
#include "private_library.h"
#include "vorel.h"

namespace {

using vorel_test::Last;

std::string WithCallTimeout(const std::string& value, const std::string& client = vorel_test::DefaultClientPath()) {
    return "[ConfigPath]\nPathName=" + client + "\n[Connection]\nCallTimeout=" + value + "\n";
}

// The cancel options the client was sent, in order.
std::vector<std::int64_t> CancelOptions() {
    std::vector<std::int64_t> options;
    for (const fake::Call& call : fake::CallsNamed("fb_cancel_operation")) options.push_back(call.Value("option"));
    return options;
}

#if !defined(_WIN32)
// Threads of this process, from /proc/self/task.
int ThreadCount() {
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks))
            if (entry->d_name[0] != '.') ++count;
        closedir(tasks);
    }
    return count;
}
#endif

class CallTimeoutTest : public fake::ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        UseConfiguration(WithCallTimeout("1"));
        fake::SetBlob(fake::BlobId(7), {"first piece", "second piece"});
        fake::Result result;
        result.columns = {{SQL_LONG, 0, 4, 0, "ID"}, {SQL_BLOB + 1, 0, 8, 1, "NOTE"}};
        result.rows = {{fake::Value::Long(1), fake::Value::Blob(fake::BlobId(7))},
                       {fake::Value::Long(2), fake::Value::Null()}};
        fake::SetResult(result);
        ASSERT_TRUE(db.Connect("user", "password"));
        attachment = fake::CallsNamed("isc_attach_database").at(0).Value("dbAfter");
        table = std::make_unique<CTable>(db);
        fake::ClearCalls();
    }
    void TearDown() override {
        table.reset();
        db.Disconnect();
        ClientTest::TearDown();
    }

    // The table is on the first row of a query, with the calls cleared.
    void OnFirstRow() {
        ASSERT_TRUE(table->ExecQuery("SELECT ID, NOTE FROM T"));
        ASSERT_FALSE(table->IsEof());
        fake::ClearCalls();
    }

    // Every operation of db and table fails, or finds nothing to do, without
    // a client call.
    void ExpectDetachedWithoutCalls() {
        fake::ClearCalls();
        char text[32] = "x";
        EXPECT_FALSE(table->MoveNext());
        EXPECT_FALSE(table->MoveFirst());
        EXPECT_FALSE(table->ExecQuery("SELECT ID, NOTE FROM T"));
        EXPECT_FALSE(table->ExecImmediateQuery("DELETE FROM T"));
        // The table's work went with the attachment: its end says so.
        EXPECT_FALSE(table->Commit());
        EXPECT_NE(Last().text.find("ended with its attachment, which the call's deadline"), std::string::npos)
            << Last().text;
        EXPECT_FALSE(table->RollBack());
        EXPECT_NE(Last().text.find("the work not committed before is lost"), std::string::npos) << Last().text;
        EXPECT_STREQ(table->GetBlobValueAt(text, sizeof text, 1), "");
        EXPECT_EQ(table->GetBlobSize(1), 0u);
        EXPECT_EQ(table->GetRecordCount(), 0);
        EXPECT_FALSE(db.Drop());
        // The object is detached: there is nothing left to detach.
        EXPECT_TRUE(db.Disconnect());
        EXPECT_TRUE(fake::CallNames().empty());
    }

    CDataBase db{"watched.fdb"};
    std::unique_ptr<CTable> table;
    std::int64_t attachment = 0;
};

TEST_F(CallTimeoutTest, SettingTakesOneToThreeThousandSixHundredSeconds) {
    struct Case {
        const char* value;
        bool ready;
    };
    const Case cases[] = {{"1", true},
                          {"3600", true},
                          {"", true},
                          {"0", false},
                          {"3601", false},
                          {"-1", false},
                          {"+5", false},
                          {"5s", false},
                          {"1.5", false},
                          {"ten", false},
                          {"99999999999999999999", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        UseConfiguration(WithCallTimeout(c.value));
        CDataBase other("other.fdb");
        fake::ClearCalls();
        EXPECT_EQ(other.Connect("user", "password"), c.ready);
        if (c.ready) {
            EXPECT_TRUE(other.Disconnect());
            continue;
        }
        EXPECT_TRUE(fake::CallNames().empty());
        EXPECT_NE(Last().text.find("[Connection] CallTimeout"), std::string::npos) << Last().text;
        EXPECT_NE(Last().text.find("from 1 to 3600"), std::string::npos) << Last().text;
    }
}

TEST_F(CallTimeoutTest, SettingNeedsTheClientsCancel) {
    const std::string without = fake::ClientPathWithout("fb_cancel_operation");
    UseConfiguration(WithCallTimeout("5", without));
    CDataBase other("other.fdb");
    EXPECT_FALSE(other.Connect("user", "password"));
    EXPECT_NE(Last().text.find("fb_cancel_operation"), std::string::npos) << Last().text;
    // Without the setting the same client is ready as ever.
    UseConfiguration("[ConfigPath]\nPathName=" + without + "\n");
    EXPECT_TRUE(other.Connect("user", "password"));
    EXPECT_TRUE(other.Disconnect());
}

TEST_F(CallTimeoutTest, CallsThatReturnInTimeAreAsWithoutTheSetting) {
    OnFirstRow();
    EXPECT_TRUE(table->MoveNext());
    EXPECT_FALSE(table->MoveNext());
    EXPECT_TRUE(table->Commit());
    EXPECT_TRUE(CancelOptions().empty());
    EXPECT_EQ(fake::CallNames(),
              (std::vector<std::string>{"isc_dsql_fetch", "isc_dsql_fetch", "isc_commit_transaction"}));
}

#if !defined(_WIN32)
TEST_F(CallTimeoutTest, WithoutTheSettingNoThreadIsStarted) {
    table.reset();
    ASSERT_TRUE(db.Disconnect());
    UseConfiguration("[ConfigPath]\nPathName=" + vorel_test::DefaultClientPath() + "\n");
    const int before = ThreadCount();
    ASSERT_TRUE(db.Connect("user", "password"));
    table = std::make_unique<CTable>(db);
    ASSERT_TRUE(table->ExecQuery("SELECT ID, NOTE FROM T"));
    while (table->MoveNext()) {
    }
    EXPECT_TRUE(table->Commit());
    EXPECT_EQ(ThreadCount(), before);
    // With it, the first watched call starts the one watcher, and the client
    // unloaded stops it.
    table.reset();
    ASSERT_TRUE(db.Disconnect());
    UseConfiguration(WithCallTimeout("60"));
    CDataBase other("other.fdb");
    ASSERT_TRUE(other.Connect("user", "password"));
    CTable watched(other);
    EXPECT_TRUE(watched.ExecQuery("SELECT ID, NOTE FROM T"));
    EXPECT_EQ(ThreadCount(), before + 1);
    EXPECT_TRUE(watched.ExecQuery("SELECT ID, NOTE FROM T"));
    EXPECT_EQ(ThreadCount(), before + 1);
    EXPECT_TRUE(watched.Commit());
    KillVorelInstance();
    EXPECT_EQ(ThreadCount(), before);
}
#endif

// What a call that does not return is ended by, and what comes after.
struct Blocked {
    const char* name;
    const char* function;  // the client call that blocks
    bool onFirstRow;       // the table is on a row of the query before
    std::function<bool(CTable&, CDataBase&)> operation;
    bool commit;  // the reason says that the outcome is unknown
};

void PrintTo(const Blocked& blocked, std::ostream* out) { *out << blocked.name; }

class BlockedCallTest : public CallTimeoutTest, public ::testing::WithParamInterface<Blocked> {};

TEST_P(BlockedCallTest, AbortedAfterTheCancelAndDetached) {
    const Blocked& blocked = GetParam();
    if (blocked.onFirstRow) OnFirstRow();
    fake::Hang(blocked.function);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(blocked.operation(*table, db));
    const auto took = std::chrono::steady_clock::now() - start;
    // The deadline, then one second more before the abort; never before,
    // and not a second later (the watcher looks four times a second).
    EXPECT_GE(took, std::chrono::seconds(2));
    EXPECT_LT(took, std::chrono::seconds(3));
    EXPECT_EQ(CancelOptions(), (std::vector<std::int64_t>{fb_cancel_raise, fb_cancel_abort}));
    for (const fake::Call& cancel : fake::CallsNamed("fb_cancel_operation")) EXPECT_EQ(cancel.Value("db"), attachment);
    // After the abort, only the release of the dead attachment: not the close
    // of an open blob, nor the release of the statement a failed preparation
    // would do.
    const std::vector<fake::Call> calls = fake::Calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2].function, blocked.function);
    EXPECT_EQ(calls.back().function, "isc_detach_database");
    EXPECT_EQ(calls.back().Value("db"), attachment);
    const vorel_test::LastError error = Last();
    EXPECT_EQ(error.code, -1);
    EXPECT_NE(error.text.find("did not answer within 1 s"), std::string::npos) << error.text;
    EXPECT_NE(error.text.find("attachment was closed"), std::string::npos) << error.text;
    EXPECT_EQ(error.text.find("outcome is unknown") != std::string::npos, blocked.commit) << error.text;

    ExpectDetachedWithoutCalls();
    // Destroying the table calls nothing either.
    table.reset();
    EXPECT_TRUE(fake::CallNames().empty());

    // Connected again, a table starts afresh on the new attachment.
    ASSERT_TRUE(db.Connect("user", "password"));
    table = std::make_unique<CTable>(db);
    EXPECT_TRUE(table->ExecQuery("SELECT ID, NOTE FROM T"));
    char note[32] = {};
    EXPECT_STREQ(table->GetBlobValueAt(note, sizeof note, 1), "first piecesecond piece");
    EXPECT_TRUE(table->Commit());
    EXPECT_TRUE(CancelOptions().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Calls, BlockedCallTest,
    ::testing::Values(
        Blocked{"Fetch", "isc_dsql_fetch", true, [](CTable& t, CDataBase&) { return t.MoveNext(); }, false},
        Blocked{"Prepare", "isc_dsql_prepare", false,
                [](CTable& t, CDataBase&) { return t.ExecQuery("SELECT ID, NOTE FROM T"); }, false},
        Blocked{"Execute", "isc_dsql_execute", false,
                [](CTable& t, CDataBase&) { return t.ExecQuery("SELECT ID, NOTE FROM T"); }, false},
        Blocked{"Commit", "isc_commit_transaction", true, [](CTable& t, CDataBase&) { return t.Commit(); }, true},
        Blocked{"Rollback", "isc_rollback_transaction", true, [](CTable& t, CDataBase&) { return t.RollBack(); },
                false},
        Blocked{"ExecuteImmediate", "isc_dsql_execute_immediate", false,
                [](CTable& t, CDataBase&) { return t.ExecImmediateQuery("DELETE FROM T"); }, false},
        Blocked{"BlobSegment", "isc_get_segment", true,
                [](CTable& t, CDataBase&) {
                    char note[32] = "x";
                    return t.GetBlobValueAt(note, sizeof note, 1)[0] != '\0';
                },
                false},
        Blocked{"Drop", "isc_drop_database", false, [](CTable&, CDataBase& d) { return d.Drop(); }, false},
        // Blobs in pieces: the blob read, written or sought in is forgotten
        // with the attachment, neither closed nor cancelled after the abort.
        Blocked{"BlobPieceRead", "isc_get_segment", true,
                [](CTable& t, CDataBase&) {
                    char piece[32];
                    return t.OpenBlobAt(1) && t.ReadBlob(piece, sizeof piece) >= 0;
                },
                false},
        Blocked{"BlobPieceSeek", "isc_seek_blob", true,
                [](CTable& t, CDataBase&) { return t.OpenBlobAt(1) && t.SeekBlob(0); }, false},
        Blocked{"BlobPieceWrite", "isc_put_segment", false,
                [](CTable& t, CDataBase&) { return t.BeginBlobParamAt(0) && t.WriteBlobParam("piece", 5); },
                false}),
    [](const ::testing::TestParamInfo<Blocked>& info) { return info.param.name; });

TEST_F(CallTimeoutTest, StatementCancelledInTimeKeepsTheAttachment) {
    OnFirstRow();
    fake::Hang("isc_dsql_fetch", true);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(table->MoveNext());
    // Ended at the deadline, not a second after it.
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::seconds(1));
    EXPECT_LT(took, std::chrono::seconds(2));
    // The raise, then the clearing of anything of it left on the attachment.
    EXPECT_EQ(CancelOptions(), (std::vector<std::int64_t>{fb_cancel_raise, fb_cancel_disable, fb_cancel_enable}));
    const vorel_test::LastError error = Last();
    EXPECT_NE(error.text.find("did not answer within 1 s"), std::string::npos) << error.text;
    EXPECT_NE(error.text.find("statement was cancelled"), std::string::npos) << error.text;
    // The attachment and the transaction go on.
    fake::ClearCalls();
    EXPECT_TRUE(table->ExecQuery("SELECT ID, NOTE FROM T"));
    EXPECT_TRUE(table->Commit());
    EXPECT_EQ(fake::CountOf("isc_dsql_prepare"), 1);
    EXPECT_EQ(fake::CallsNamed("isc_dsql_allocate_statement").at(0).Value("db"), attachment);
}

// A transaction started with options (SET TRANSACTION on a zero handle) is a
// watched call like any other: ended in time, the options are refused, and
// the attachment goes on.
TEST_F(CallTimeoutTest, TransactionStartedWithOptionsIsWatched) {
    ASSERT_TRUE(table->Commit());
    fake::Hang("isc_dsql_execute_immediate", true);
    EXPECT_FALSE(table->SetTransactionOptions("READ COMMITTED NO WAIT"));
    EXPECT_EQ(CancelOptions(), (std::vector<std::int64_t>{fb_cancel_raise, fb_cancel_disable, fb_cancel_enable}));
    EXPECT_NE(Last().text.find("did not answer within 1 s"), std::string::npos) << Last().text;
    EXPECT_EQ(fake::Live().transactions, 0);
    fake::ClearCalls();
    EXPECT_TRUE(table->ExecImmediateQuery("DELETE FROM T"));
    EXPECT_EQ(fake::CallNames(), (std::vector<std::string>{"isc_start_transaction", "isc_dsql_execute_immediate"}));
}

// Once no call has come for a second the watcher sleeps; the next call wakes
// it, and its deadline holds as the first one's did.
TEST_F(CallTimeoutTest, TheDeadlineHoldsAfterTheWatcherSlept) {
    OnFirstRow();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    fake::Hang("isc_dsql_fetch");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(table->MoveNext());
    // Well before the fake gives up on its own (30 s).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(CancelOptions(), (std::vector<std::int64_t>{fb_cancel_raise, fb_cancel_abort}));
    EXPECT_NE(Last().text.find("did not answer within 1 s"), std::string::npos) << Last().text;
}

// The server answered the call after the cancel was sent but before it took
// the cancel in: the call has done its work, and the cancel, still pending
// on the attachment, is cleared before the next call can meet it.
TEST_F(CallTimeoutTest, ACancelThatCameTooLateEndsNoLaterCall) {
    OnFirstRow();
    fake::AnswerAfterRaise("isc_dsql_fetch");
    EXPECT_TRUE(table->MoveNext());
    long id = 0;
    EXPECT_EQ(table->GetLongValueAt(id, 0), 2);
    const std::vector<fake::Call> after = fake::Calls();
    // The next calls of the attachment go on as if no cancel had been sent.
    EXPECT_FALSE(table->MoveNext());
    EXPECT_TRUE(table->IsEof());
    EXPECT_TRUE(table->ExecQuery("SELECT ID, NOTE FROM T"));
    EXPECT_TRUE(table->Commit());
    EXPECT_EQ(fake::CountOf("isc_dsql_fetch"), 3) << "the fetch of the first row is never refused";
    for (const fake::Call& call : fake::Calls()) EXPECT_NE(call.result, isc_cancelled) << call.function;
    // Cleared by the client's own means: cancels disabled and enabled again,
    // on the attachment, once the fetch had returned.
    EXPECT_EQ(CancelOptions(), (std::vector<std::int64_t>{fb_cancel_raise, fb_cancel_disable, fb_cancel_enable}));
    ASSERT_GE(after.size(), 4u);
    EXPECT_EQ(after[after.size() - 3].function, "isc_dsql_fetch");
    EXPECT_EQ(after[after.size() - 2].Value("option"), fb_cancel_disable);
    EXPECT_EQ(after[after.size() - 1].Value("option"), fb_cancel_enable);
    for (const fake::Call& cancel : fake::CallsNamed("fb_cancel_operation")) EXPECT_EQ(cancel.Value("db"), attachment);
}

TEST_F(CallTimeoutTest, CommitEndedByTheCancelHasAnUnknownOutcome) {
    OnFirstRow();
    fake::Hang("isc_commit_transaction", true);
    EXPECT_FALSE(table->Commit());
    EXPECT_NE(Last().text.find("statement was cancelled; the commit's outcome is unknown"), std::string::npos)
        << Last().text;
}

TEST_F(CallTimeoutTest, DisconnectThatDoesNotReturnLeavesTheObjectDetached) {
    table.reset();
    fake::Hang("isc_detach_database");
    EXPECT_FALSE(db.Disconnect());
    EXPECT_EQ(CancelOptions(), (std::vector<std::int64_t>{fb_cancel_raise, fb_cancel_abort}));
    EXPECT_EQ(fake::CountOf("isc_detach_database"), 2);  // the blocked one, then the release
    fake::ClearCalls();
    EXPECT_FALSE(db.Drop());
    EXPECT_TRUE(db.Disconnect());
    EXPECT_TRUE(fake::CallNames().empty());
}

TEST_F(CallTimeoutTest, AnotherAttachmentGoesOnWhileOneIsBlocked) {
    OnFirstRow();
    CDataBase other("other.fdb");
    ASSERT_TRUE(other.Connect("user", "password"));
    CTable second(other);
    ASSERT_TRUE(second.ExecQuery("SELECT ID, NOTE FROM T"));
    fake::Hang("isc_dsql_fetch");
    EXPECT_FALSE(table->MoveNext());
    // The other attachment's table and handles are untouched.
    EXPECT_TRUE(second.MoveNext());
    EXPECT_TRUE(second.Commit());
    EXPECT_TRUE(other.Disconnect());
}

// Two calls on one attachment that the abort ends: the attachment is
// released once, by the first of them to return; the other releases
// nothing (the object's handle, zero or of an attachment made since, is not
// the one the abort ended). The second call is held in the client until the
// first has been aborted, so that both are in the client at the abort.
TEST_F(CallTimeoutTest, CallsTheAbortEndedReleaseTheAttachmentOnce) {
    OnFirstRow();
    CTable second(db);
    fake::Hang("isc_dsql_fetch");
    fake::Hold("isc_dsql_prepare");
    bool fetched = true;
    bool queried = true;
    std::thread fetching([&] { fetched = table->MoveNext(); });
    std::thread querying([&] { queried = second.ExecQuery("SELECT ID, NOTE FROM T"); });
    fake::WaitUntilHeld();
    // Both calls are aborted (the held one when the watcher gets to it):
    // then the held call is let go.
    while (CancelOptions().size() < 4) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    fake::Release();
    fetching.join();
    querying.join();
    EXPECT_FALSE(fetched);
    EXPECT_FALSE(queried);
    const std::vector<fake::Call> detaches = fake::CallsNamed("isc_detach_database");
    ASSERT_EQ(detaches.size(), 1u);
    EXPECT_EQ(detaches[0].Value("db"), attachment);
    ExpectDetachedWithoutCalls();
}

TEST_F(CallTimeoutTest, UnloadingTheClientStopsTheWatcherAndANewOneStarts) {
    OnFirstRow();
    EXPECT_TRUE(table->MoveNext());
    table.reset();
    ASSERT_TRUE(db.Disconnect());
    KillVorelInstance();
    ASSERT_TRUE(db.Connect("user", "password"));
    table = std::make_unique<CTable>(db);
    OnFirstRow();
    fake::Hang("isc_dsql_fetch");
    EXPECT_FALSE(table->MoveNext());
    EXPECT_EQ(CancelOptions(), (std::vector<std::int64_t>{fb_cancel_raise, fb_cancel_abort}));
}

// KillVorelInstance closes the open cursors before it unloads the client: a
// close that does not return is ended too, and the unload goes on.
TEST_F(CallTimeoutTest, UnloadingTheClientEndsACursorCloseThatDoesNotReturn) {
    OnFirstRow();
    fake::Hang("isc_dsql_free_statement");
    KillVorelInstance();
    EXPECT_EQ(CancelOptions(), (std::vector<std::int64_t>{fb_cancel_raise, fb_cancel_abort}));
    fake::ClearCalls();
    EXPECT_FALSE(table->MoveNext());
    table.reset();
    EXPECT_TRUE(fake::CallNames().empty());
}

#if !defined(_WIN32)
// A child forked while the watcher runs shares the parent's attachment: it
// makes no client call on it, so it has nothing to watch and cancels nothing
// of the parent's; the parent's calls go on as before.
TEST_F(CallTimeoutTest, ForkedChildNeitherCallsNorCancels) {
    OnFirstRow();
    EXPECT_TRUE(table->MoveNext());  // the parent's watcher runs
    fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        fake::Hang("isc_dsql_fetch");
        fake::ClearCalls();
        const bool moved = table->MoveFirst();
        char why[512];
        const long code = GetVorelLastError(why, sizeof why);
        const bool refused = !moved && code == -1 && std::strstr(why, "fork") != nullptr;
        _exit(refused && fake::Calls().empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The parent's attachment is untouched.
    EXPECT_TRUE(CancelOptions().empty());
    EXPECT_TRUE(table->MoveFirst());
}
#endif

}  // namespace
