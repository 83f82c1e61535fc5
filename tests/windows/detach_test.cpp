// Teardown of vorel.dll and the client at DLL_PROCESS_DETACH, seen from the
// fake client's log: a host DLL's static CDataBase is destroyed after the
// client's own teardown at process exit, and must not call it then; a
// FreeLibrary of the library by a host that goes on running unloads the
// client with it.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_platform.h"

namespace fs = std::filesystem;

namespace {

class DetachTest : public ::testing::Test {
protected:
    void SetUp() override {
        directory = vorel_test::MakeTemporaryDirectory("vorel-detach-");
        ASSERT_FALSE(directory.empty());
        // The plugin finds vorel.dll beside it, and vorel.ini beside that.
        fs::copy_file(VOREL_TEST_LIBRARY_FILE, directory + "/vorel.dll");
        fs::copy_file(VOREL_TEST_PLUGIN_FILE, directory + "/detach_plugin.dll");
        std::ofstream(directory + "/vorel.ini") << "[ConfigPath]\nPathName=" VOREL_TEST_CLIENT_FILE "\n";
        log = directory + "/log.txt";
    }
    void TearDown() override {
        std::error_code error;
        fs::remove_all(directory, error);
    }

    // Runs the host in this mode; returns its exit status.
    DWORD RunHost(const std::string& mode) {
        SetEnvironmentVariableA("FAKE_CLIENT_LOG", log.c_str());
        std::string commandLine = "vorel_detach_host " + mode + " \"" + directory + "\\detach_plugin.dll\"";
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION child{};
        DWORD status = 99;
        if (CreateProcessA(VOREL_TEST_HOST_FILE, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                           &startup, &child)) {
            WaitForSingleObject(child.hProcess, INFINITE);
            GetExitCodeProcess(child.hProcess, &status);
            CloseHandle(child.hThread);
            CloseHandle(child.hProcess);
        }
        SetEnvironmentVariableA("FAKE_CLIENT_LOG", nullptr);
        return status;
    }

    std::vector<std::string> Log() const {
        std::vector<std::string> lines;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // What the log holds from the line that equals from, on.
    std::vector<std::string> LogFrom(const std::string& from) const {
        std::vector<std::string> lines = Log();
        auto at = std::find(lines.begin(), lines.end(), from);
        return std::vector<std::string>(at, lines.end());
    }

    std::string directory;
    std::string log;
};

TEST_F(DetachTest, AtProcessExitNoCallFollowsTheClientsTeardown) {
    ASSERT_EQ(RunHost("exit"), 0u);
    // The client, loaded last, is detached first; the plugin's database,
    // destroyed after it, calls nothing.
    EXPECT_EQ(LogFrom("host attached"), (std::vector<std::string>{"host attached", "host exits", "client teardown"}));
}

TEST_F(DetachTest, FreeLibraryUnloadsTheClientWithTheLibrary) {
    ASSERT_EQ(RunHost("unload"), 0u);
    // The plugin's database, destroyed while the client is there, first ends
    // the work of the table left alive on it (its cursor closed, its
    // statement dropped, its transaction committed), then detaches; the
    // library's detach then unloads the client.
    EXPECT_EQ(LogFrom("host attached"),
              (std::vector<std::string>{"host attached", "isc_dsql_free_statement", "isc_dsql_free_statement",
                                        "isc_commit_transaction", "isc_detach_database", "client teardown",
                                        "host unloaded the plugin", "host exits"}));
}

}  // namespace
