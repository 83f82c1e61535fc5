// A host of a server database that ends however it likes (with a cursor
// open, after KillVorelInstance, after destroying its objects, with static
// objects): it exits cleanly. The Firebird 3 client crashes in its own
// exit-time shutdown while a cursor is open on a server attachment; the
// library closes open cursors before that.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host_run.h"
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

INSTANTIATE_TEST_SUITE_P(Endings, ServerExitTest,
                         ::testing::Values("return", "exit", "statics", "commit", "destroy", "kill", "reopen",
                                           "between", "orphan"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace vorel_test
