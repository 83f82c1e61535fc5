// [Connection] CallTimeout against a private server that stops answering:
// its process stopped where it is (SIGSTOP), or its packets dropped by an
// nftables rule. The test process runs in a network namespace of its own
// (with its own loopback), so that the rule it adds reaches nothing else,
// and the rule is removed by the test itself.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "last_error.h"
#include "private_library.h"
#include "private_server.h"
#include "server_setup.h"
#include "vorel.h"
#include "watchdog.h"

namespace vorel_test {
namespace {

constexpr int kCallTimeout = 3;
// More rows than the client fetches ahead, so that a walk needs the server
// again and again.
constexpr long kRows = 20000;
constexpr const char kWalk[] = "SELECT N, TXT, NOTE FROM ITEMS ORDER BY N";

using Clock = std::chrono::steady_clock;

// The bound every ended call keeps: the setting, then two seconds.
constexpr auto kBound = std::chrono::seconds(kCallTimeout + 2);

// Runs a shell command; true when it exits 0.
bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// This process moves into a network namespace of its own, with its loopback
// up; the private servers it starts afterwards live there too.
std::string OwnNetwork() {
    if (unshare(CLONE_NEWNET) != 0) return "cannot make a network namespace of its own (unshare)";
    if (!Shell("ip link set lo up")) return "cannot bring up the namespace's loopback (ip)";
    if (!Shell("nft --version >/dev/null 2>&1")) return "nft is not installed (scripts/setup --server)";
    return "";
}

// How the server stops answering, and how it answers again.
struct Fault {
    const char* name;
    bool cut;  // packets dropped; else the server's process stopped
};

void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

class CallTimeoutServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string why = PrivateServer::Unavailable();
        if (!why.empty()) GTEST_SKIP() << why;
        const std::string network = OwnNetwork();
        if (!network.empty()) GTEST_SKIP() << network;
        Watchdog guard("starting the private server", 60);
        StartPrivateServer(server);
        if (HasFatalFailure()) return;
        Fill(*server, "items.fdb");
        WriteConfiguration("[ConfigPath]\nPathName=" + DefaultClientPath() +
                           "\n[Connection]\nCallTimeout=" + std::to_string(kCallTimeout) + "\n");
        KillVorelInstance();
    }
    void TearDown() override {
        if (cut) Join();
        if (server != nullptr && server->Running()) server->Resume();
        WriteClientPath(DefaultClientPath());
        KillVorelInstance();
    }

    // Creates the database with kRows rows in table ITEMS on server.
    static void Fill(PrivateServer& on, const std::string& name) {
        Watchdog guard("creating and filling the database", 120);
        CreateItems(on, name, kRows);
    }

    std::unique_ptr<CDataBase> Attach(PrivateServer& on) {
        auto db = std::make_unique<CDataBase>(on.DatabasePath("items.fdb").c_str());
        EXPECT_TRUE(db->Connect(on.User().c_str(), on.Password().c_str()));
        return db;
    }

    // The server stops answering, and answers again.
    void Break(const Fault& fault) {
        if (!fault.cut) {
            ASSERT_TRUE(server->Pause());
            return;
        }
        const std::string port = std::to_string(server->Port());
        ASSERT_TRUE(
            Shell("nft add table inet vorel_cut && nft add chain inet vorel_cut out "
                  "'{ type filter hook output priority 0; }' && nft add rule inet vorel_cut out tcp dport " +
                  port + " drop && nft add rule inet vorel_cut out tcp sport " + port + " drop"));
        cut = true;
    }
    void Join() {
        if (cut) {
            EXPECT_TRUE(Shell("nft delete table inet vorel_cut"));
            cut = false;
            return;
        }
        ASSERT_TRUE(server->Resume());
    }

    // The last failure is the ended call's, with the reason.
    static void ExpectEnded(const char* what) {
        const LastError error = Last();
        EXPECT_NE(error.text.find("did not answer within " + std::to_string(kCallTimeout) + " s"), std::string::npos)
            << what << ": " << error.text;
    }

    // After the server answers again the database object connects anew,
    // and a table on it works.
    void ExpectConnectWorks(CDataBase& db) {
        Watchdog guard("connecting again", 60);
        ASSERT_TRUE(db.Connect(server->User().c_str(), server->Password().c_str())) << Last().text;
        CTable table(db);
        ASSERT_TRUE(table.ExecQuery("SELECT CAST(COUNT(*) AS INTEGER) FROM ITEMS")) << Last().text;
        long count = 0;
        EXPECT_GE(table.GetLongValueAt(count, 0), kRows);
        EXPECT_TRUE(table.Commit());
    }

    std::unique_ptr<PrivateServer> server;
    bool cut = false;
};

class ServerFaultTimeoutTest : public CallTimeoutServerTest, public ::testing::WithParamInterface<Fault> {};

TEST_P(ServerFaultTimeoutTest, EachBlockedCallEndsInTimeAndConnectWorksAfterwards) {
    std::unique_ptr<CDataBase> db = Attach(*server);
    ASSERT_FALSE(HasFailure());
    auto table = std::make_unique<CTable>(*db);

    // In the middle of a walk.
    {
        ASSERT_TRUE(table->ExecQuery(kWalk));
        Break(GetParam());
        Watchdog guard("a walk on a server that does not answer", 60);
        const Clock::time_point start = Clock::now();
        long walked = 1;
        while (walked < kRows && table->MoveNext()) ++walked;
        const auto took = Clock::now() - start;
        EXPECT_LT(walked, kRows);
        EXPECT_LT(took, kBound);
        ExpectEnded("walk");
        EXPECT_NE(Last().text.find("attachment was closed"), std::string::npos) << Last().text;
        std::printf("walk: ended after %.2f s (%ld rows)\n", std::chrono::duration<double>(took).count(), walked);
        // The database object is detached: everything fails at once.
        EXPECT_FALSE(table->MoveNext());
        EXPECT_FALSE(table->ExecQuery(kWalk));
        EXPECT_FALSE(table->Commit());
        EXPECT_FALSE(db->Drop());
        EXPECT_LT(Clock::now() - start, kBound);
        Join();
        ExpectConnectWorks(*db);
    }

    // A commit, a prepare and a blob read, each on a fresh attachment.
    struct Step {
        const char* what;
        bool (*prepare)(CTable&);  // before the server stops answering
        bool (*blocked)(CTable&);  // fails with the reason
    };
    const Step steps[] = {
        {"commit", [](CTable& t) { return t.ExecImmediateQuery("UPDATE ITEMS SET TXT = 'changed' WHERE N = 1"); },
         [](CTable& t) { return t.Commit(); }},
        {"prepare", [](CTable& t) { return t.Commit(); }, [](CTable& t) { return t.ExecQuery(kWalk); }},
        {"blob read", [](CTable& t) { return t.ExecQuery(kWalk); },
         [](CTable& t) {
             char note[32] = "x";
             return t.GetBlobValueAt(note, sizeof note, 2)[0] != '\0';
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        table = std::make_unique<CTable>(*db);
        ASSERT_TRUE(step.prepare(*table)) << Last().text;
        Break(GetParam());
        Watchdog guard("a call on a server that does not answer", 60);
        const Clock::time_point start = Clock::now();
        EXPECT_FALSE(step.blocked(*table));
        const auto took = Clock::now() - start;
        EXPECT_LT(took, kBound);
        ExpectEnded(step.what);
        if (std::string(step.what) == "commit") {
            EXPECT_NE(Last().text.find("outcome is unknown"), std::string::npos) << Last().text;
        }
        std::printf("%s: ended after %.2f s\n", step.what, std::chrono::duration<double>(took).count());
        table.reset();
        Join();
        ExpectConnectWorks(*db);
    }
    EXPECT_TRUE(db->Disconnect());
}

INSTANTIATE_TEST_SUITE_P(Server, ServerFaultTimeoutTest,
                         ::testing::Values(Fault{"Stopped", false}, Fault{"CutOff", true}),
                         [](const ::testing::TestParamInfo<Fault>& info) { return info.param.name; });

// A statement that runs long on a server that answers: the cancel ends it,
// the server honours it, and the attachment and transaction go on.
TEST_F(CallTimeoutServerTest, LongStatementIsCancelledAndTheAttachmentKept) {
    std::unique_ptr<CDataBase> db = Attach(*server);
    ASSERT_FALSE(HasFailure());
    CTable table(*db);
    Watchdog guard("a long statement", 120);
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(table.ExecQuery("SELECT COUNT(*) FROM ITEMS A CROSS JOIN ITEMS B CROSS JOIN ITEMS C"));
    const auto took = Clock::now() - start;
    EXPECT_LT(took, kBound);
    ExpectEnded("long statement");
    const LastError cancelled = Last();
    std::printf("long statement: ended after %.2f s: %s\n", std::chrono::duration<double>(took).count(),
                cancelled.text.c_str());
    EXPECT_NE(cancelled.text.find("statement was cancelled"), std::string::npos) << cancelled.text;
    // Kept: the same table and attachment go on.
    ASSERT_TRUE(table.ExecQuery("SELECT CAST(COUNT(*) AS INTEGER) FROM ITEMS")) << Last().text;
    long count = 0;
    EXPECT_EQ(table.GetLongValueAt(count, 0), kRows);
    EXPECT_TRUE(table.ExecImmediateQuery("UPDATE ITEMS SET TXT = 'kept' WHERE N = 2"));
    EXPECT_TRUE(table.Commit());
    // Cancels are still honoured after the first: the next long statement is
    // cancelled in its turn, the attachment kept again.
    EXPECT_FALSE(table.ExecQuery("SELECT COUNT(*) FROM ITEMS A CROSS JOIN ITEMS B CROSS JOIN ITEMS C"));
    EXPECT_NE(Last().text.find("statement was cancelled"), std::string::npos) << Last().text;
    EXPECT_TRUE(table.ExecQuery("SELECT CAST(COUNT(*) AS INTEGER) FROM ITEMS")) << Last().text;
    EXPECT_TRUE(table.Commit());
    EXPECT_TRUE(db->Disconnect());
}

// Two servers: while a call on the stopped one blocks, another thread's
// calls on the other go on, and all of them end before the blocked one.
TEST_F(CallTimeoutServerTest, StoppedAttachmentDoesNotDelayAnotherOne) {
    std::unique_ptr<PrivateServer> other;
    {
        Watchdog guard("starting the second private server", 60);
        StartPrivateServer(other);
        if (HasFatalFailure()) return;
        Fill(*other, "items.fdb");
    }
    std::unique_ptr<CDataBase> stopped = Attach(*server);
    std::unique_ptr<CDataBase> answering = Attach(*other);
    ASSERT_FALSE(HasFailure());
    CTable blocked(*stopped);
    ASSERT_TRUE(blocked.ExecQuery(kWalk));
    ASSERT_TRUE(server->Pause());
    Watchdog guard("calls while another attachment is stopped", 60);

    std::atomic<bool> blockedReturned{false};
    std::string blockedError;
    std::thread walker([&] {
        long walked = 1;
        while (walked < kRows && blocked.MoveNext()) ++walked;
        blockedError = Last().text;
        blockedReturned = true;
    });
    // Wait until the walk is past the rows fetched ahead.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    bool endedFirst = true;
    for (int round = 0; round < 3; ++round) {
        CTable table(*answering);
        ASSERT_TRUE(table.ExecQuery(kWalk)) << Last().text;
        long walked = 1;
        while (table.MoveNext()) ++walked;
        EXPECT_EQ(walked, kRows);
        EXPECT_TRUE(table.Commit());
        endedFirst = endedFirst && !blockedReturned;
    }
    walker.join();
    EXPECT_NE(blockedError.find("attachment was closed"), std::string::npos) << blockedError;
    EXPECT_TRUE(endedFirst) << "the other attachment's walks waited for the stopped one";
    EXPECT_TRUE(answering->Disconnect());
    ASSERT_TRUE(server->Resume());
}

}  // namespace
}  // namespace vorel_test
