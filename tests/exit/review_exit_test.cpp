// A host that calls KillVorelInstance and then goes on with new objects: the
// client is loaded again and registers its exit-time teardown anew, after
// the library's exit handler of the first load. The cursor the host leaves
// open on a server attachment is still closed before that teardown.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "host_run.h"
#include "private_library.h"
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

// Runs the plugin host on database as a child, killed after 60 s; how it
// ended. watched: the host checks that the library's call watcher ran and
// that the unload ended it.
HostEnd RunPluginHost(const std::string& database, const std::string& user, const std::string& password,
                      bool watched = false) {
    const pid_t child = fork();
    if (child < 0) return HostEnd();
    if (child == 0) {
        setenv("VOREL_TEST_USER", user.c_str(), 1);
        setenv("VOREL_TEST_PASSWORD", password.c_str(), 1);
        // The plugin leaves its objects alive on purpose.
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        const std::string options = std::string(sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0";
        setenv("ASAN_OPTIONS", options.c_str(), 1);
        execl(VOREL_REVIEW_PLUGIN_HOST, VOREL_REVIEW_PLUGIN_HOST, VOREL_REVIEW_PLUGIN, database.c_str(),
              watched ? "watched" : static_cast<char*>(nullptr), static_cast<char*>(nullptr));
        _exit(127);
    }
    return AwaitChild(child);
}

// A plugin host unloads a plugin linked against the library while the
// plugin's cursor is open on a server attachment: the client's teardown runs
// inside that unload, and the cursor is closed before it.
TEST_F(ReloadedClientExitTest, UnloadingTheLibraryWithACursorOpenDoesNotCrash) {
    for (int run = 0; run < 3; ++run) {
        const HostEnd end = RunPluginHost(path, server->User(), server->Password());
        EXPECT_TRUE(end.Clean()) << "run " << run << ": " << end;
    }
}

// The same with [Connection] CallTimeout: the plugin's calls started the
// watcher thread, which the unload stops before the library goes (a thread
// left running in unmapped code would crash the host once it wakes).
TEST_F(ReloadedClientExitTest, UnloadingTheLibraryWhileItsCallWatcherRunsDoesNotCrash) {
    WriteConfiguration("[ConfigPath]\nPathName=" + DefaultClientPath() + "\n[Connection]\nCallTimeout=30\n");
    for (int run = 0; run < 3; ++run) {
        const HostEnd end = RunPluginHost(path, server->User(), server->Password(), true);
        EXPECT_TRUE(end.Clean()) << "run " << run << ": " << end;
    }
    WriteClientPath(DefaultClientPath());
}

}  // namespace
}  // namespace vorel_test
