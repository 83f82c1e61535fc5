// A host that ends with objects of the library alive, or destroyed, on the
// embedded engine: however it ends, it exits cleanly.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "host_run.h"
#include "private_library.h"
#include "vorel.h"

namespace vorel_test {
namespace {

class EmbeddedExitTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vorel-exit-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        path = directory + "/exit.fdb";
        CDataBase creator(path.c_str());
        ASSERT_TRUE(creator.Create(("CREATE DATABASE '" + path + "' DEFAULT CHARACTER SET NONE").c_str(), false));
    }
    void TearDown() override {
        if (directory.empty()) return;
        CDataBase dropper(path.c_str());
        if (dropper.Connect("SYSDBA", "unused")) dropper.Drop();
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }

    std::string directory;
    std::string path;
};

TEST_P(EmbeddedExitTest, HostExitsCleanly) {
    for (int run = 0; run < 3; ++run) {
        const HostEnd end = RunHost(path, GetParam(), "SYSDBA", "unused");
        EXPECT_TRUE(end.Clean()) << "run " << run << ": " << end;
    }
}

// return, exit and kill leave the cursor open; statics are destroyed by the
// exit handlers, the database after the client has shut down; late and
// unattached call the library from exit handlers.
INSTANTIATE_TEST_SUITE_P(Endings, EmbeddedExitTest,
                         ::testing::Values("return", "exit", "statics", "commit", "destroy", "kill", "reopen",
                                           "between", "orphan", "late", "unattached", "fork", "fork_use"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// A plugin host unloads the library after a failure was recorded, edits the
// configuration and loads it again: the library is unloaded with its last
// user, and the new instance reads the new configuration.
TEST(LibraryUnload, AfterARecordedFailureTheLibraryUnloadsAndReadsItsConfigurationAnew) {
    char pattern[] = "/tmp/vorel-reload-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string directory = pattern;
    std::error_code failure;
    std::filesystem::copy_file(VOREL_LIBRARY_FILE, directory + "/libvorel.so", failure);
    ASSERT_FALSE(failure) << failure.message();
    const std::string configuration = directory + "/libvorel.ini";
    for (int run = 0; run < 3; ++run) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            setenv("LD_LIBRARY_PATH", directory.c_str(), 1);
            execl(VOREL_RELOAD_HOST, VOREL_RELOAD_HOST, VOREL_RELOAD_PLUGIN, configuration.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        const HostEnd end = AwaitChild(child);
        EXPECT_TRUE(end.Clean()) << "run " << run << ": " << end;
    }
    std::filesystem::remove_all(directory, failure);
}

// With [Connection] CallTimeout the host's calls start the call watcher,
// which the exit stops before the client's teardown: every ending is clean.
TEST_F(EmbeddedExitTest, HostWithACallDeadlineExitsCleanly) {
    WriteConfiguration("[ConfigPath]\nPathName=" + DefaultClientPath() + "\n[Connection]\nCallTimeout=30\n");
    for (const char* ending : {"return", "exit", "statics", "destroy", "kill", "reopen"}) {
        const HostEnd end = RunHost(path, ending, "SYSDBA", "unused");
        EXPECT_TRUE(end.Clean()) << ending << ": " << end;
    }
    WriteClientPath(DefaultClientPath());
}

}  // namespace
}  // namespace vorel_test
