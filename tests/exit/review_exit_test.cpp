// A host that calls KillVorelInstance and then goes on with new objects: the
// client is loaded again and registers its exit-time teardown anew, after
// the library's exit handler of the first load. The cursor the host leaves
// open on a server attachment is still closed before that teardown.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host_run.h"
#include "private_server.h"
#include "vorel.h"
#include "watchdog.h"

namespace vorel_test {
namespace {

class ReloadedClientExitTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string why = PrivateServer::Unavailable();
        if (!why.empty()) GTEST_SKIP() << why;
        server = std::make_unique<PrivateServer>();
        Watchdog guard("starting the private server and creating the database", 90);
        ASSERT_TRUE(server->Start()) << server->error();
        path = server->DatabasePath("reload.fdb");
        CDataBase creator(path.c_str());
        ASSERT_TRUE(creator.Create(server->User().c_str(), server->Password().c_str()));
    }

    std::unique_ptr<PrivateServer> server;
    std::string path;
};

TEST_F(ReloadedClientExitTest, OpenCursorAfterKillAndNewAttachExitsCleanly) {
    for (int run = 0; run < 3; ++run) {
        const HostEnd end = RunHost(path, "kill-attach", server->User(), server->Password());
        EXPECT_TRUE(end.Clean()) << "run " << run << ": " << end;
    }
}

}  // namespace
}  // namespace vorel_test
