// A host of a server database that ends however it likes (with a cursor
// open, after KillVorelInstance, after destroying its objects, with static
// objects, while another thread is blocked on a stopped server): it exits
// cleanly. The Firebird 3 client crashes in its own
// exit-time shutdown while a cursor is open on a server attachment; the
// library closes open cursors before that.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "host_run.h"
#include "private_library.h"
#include "private_server.h"
#include "server_setup.h"
#include "vorel.h"
#include "watchdog.h"

namespace vorel_test {
namespace {

class ServerExitTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        Watchdog guard("starting the private server and creating the database", 90);
        StartPrivateServer(server);
        if (IsSkipped() || HasFatalFailure()) return;
        path = server->DatabasePath("exit.fdb");
        CDataBase creator(path.c_str());
        ASSERT_TRUE(creator.Create(server->User().c_str(), server->Password().c_str()));
    }

    std::unique_ptr<PrivateServer> server;
    std::string path;
};

TEST_P(ServerExitTest, HostExitsCleanly) {
    for (int run = 0; run < 3; ++run) {
        const HostEnd end = RunHost(path, GetParam(), server->User(), server->Password());
        EXPECT_TRUE(end.Clean()) << "run " << run << ": " << end;
    }
}

// KillVorelInstance while a cursor is open on a server attachment, then the
// table's further calls and the objects' destruction: the host carries on
// and exits cleanly.
TEST_F(ServerExitTest, KillThenFurtherCallsDoNotCrash) {
    for (int run = 0; run < 3; ++run) {
        const HostEnd end = RunHost(path, "kill-use", server->User(), server->Password());
        EXPECT_TRUE(end.Clean()) << "run " << run << ": " << end;
    }
}

// Runs the exit host's exit-blocked ending on database: the server is
// stopped once the host's walk runs, and resumed once the host has ended.
HostEnd ExitWhileBlocked(PrivateServer& server, const std::string& database) {
    int toHost[2];
    int fromHost[2];
    if (pipe(toHost) != 0) return HostEnd();
    if (pipe(fromHost) != 0) return HostEnd();
    const std::string user = "VOREL_TEST_USER=" + server.User();
    const std::string password = "VOREL_TEST_PASSWORD=" + server.Password();
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return HostEnd();
    if (child == 0) {
        dup2(toHost[0], 0);
        dup2(fromHost[1], 1);
        putenv(const_cast<char*>(user.c_str()));
        putenv(const_cast<char*>(password.c_str()));
        execl(VOREL_EXIT_HOST, VOREL_EXIT_HOST, database.c_str(), "exit-blocked", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(toHost[0]);
    close(fromHost[1]);
    char signal = 0;
    const bool ready = read(fromHost[0], &signal, 1) == 1;
    EXPECT_TRUE(ready) << "the host did not open its cursor";
    if (ready) {
        EXPECT_TRUE(server.Pause());
        EXPECT_EQ(write(toHost[1], "g", 1), 1);
    }
    close(toHost[1]);
    close(fromHost[0]);
    const HostEnd end = AwaitChild(child);
    EXPECT_TRUE(server.Resume());
    return end;
}

// A host with [Connection] CallTimeout=2 exits while another of its threads
// is blocked in a fetch on a stopped server: the deadline ends the blocked
// fetch and the exit's close of that cursor (two calls on one attachment, on
// two threads), and the host's exit ends cleanly.
TEST_F(ServerExitTest, ExitWhileAFetchIsBlockedOnAStoppedServerEndsCleanly) {
    WriteConfiguration("[ConfigPath]\nPathName=" + DefaultClientPath() + "\n[Connection]\nCallTimeout=2\n");
    for (int run = 0; run < 3; ++run) {
        const HostEnd end = ExitWhileBlocked(*server, path);
        EXPECT_TRUE(end.Clean()) << "run " << run << ": " << end;
    }
    WriteClientPath(DefaultClientPath());
}

INSTANTIATE_TEST_SUITE_P(Endings, ServerExitTest,
                         ::testing::Values("return", "exit", "statics", "commit", "destroy", "kill", "reopen",
                                           "between", "orphan", "immediate", "immediate_kill"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace vorel_test
