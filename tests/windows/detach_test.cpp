// Teardown of vorel.dll and the client at DLL_PROCESS_DETACH, seen from the
// fake client's log: a host DLL's static CDataBase is destroyed after the
// client's own teardown at process exit, and must not call it then; a
// FreeLibrary of the library by a host that goes on running makes no client
// call and unloads nothing from the library's DllMain (under the loader
// lock), and the library loads and attaches again afterwards.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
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
        fs::copy_file(VOREL_TEST_CURSOR_PLUGIN_FILE, directory + "/cursor_plugin.dll");
        std::ofstream(directory + "/vorel.ini") << "[ConfigPath]\nPathName=" VOREL_TEST_CLIENT_FILE "\n";
        log = directory + "/log.txt";
    }
    void TearDown() override {
        std::error_code error;
        fs::remove_all(directory, error);
    }

    // Runs the host in this mode on the plugin; returns its exit status, or
    // kTimedOut when it had not ended after 60 s (it is then killed): a
    // deadlock in a DllMain shows so.
    static constexpr DWORD kTimedOut = 0xdead;
    DWORD RunHost(const std::string& mode, const char* plugin = "detach_plugin.dll") {
        SetEnvironmentVariableA("FAKE_CLIENT_LOG", log.c_str());
        std::string commandLine = "vorel_detach_host " + mode + " \"" + directory + "\\" + plugin + "\"";
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION child{};
        DWORD status = 99;
        if (CreateProcessA(VOREL_TEST_HOST_FILE, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                           &startup, &child)) {
            if (WaitForSingleObject(child.hProcess, 60000) == WAIT_OBJECT_0) {
                GetExitCodeProcess(child.hProcess, &status);
            } else {
                TerminateProcess(child.hProcess, kTimedOut);
                WaitForSingleObject(child.hProcess, INFINITE);
                status = kTimedOut;
            }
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
    // What the log holds strictly between the lines from and to.
    std::vector<std::string> LogBetween(const std::string& from, const std::string& to) const {
        std::vector<std::string> lines = LogFrom(from);
        if (lines.empty()) return {"(no line " + from + ")"};
        auto end = std::find(lines.begin(), lines.end(), to);
        if (end == lines.end()) return {"(no line " + to + ")"};
        return std::vector<std::string>(lines.begin() + 1, end);
    }
    size_t Count(const std::string& line) const {
        const std::vector<std::string> lines = Log();
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
    }

    std::string directory;
    std::string log;
};

TEST_F(DetachTest, AtProcessExitNoCallFollowsTheClientsTeardown) {
    // The client, loaded last, is detached first; the plugin's static
    // database, destroyed after it, calls nothing, and neither does the
    // library's detach, with the other plugin's cursor still open.
    for (const char* plugin : {"detach_plugin.dll", "cursor_plugin.dll"}) {
        SCOPED_TRACE(plugin);
        fs::remove(log);
        ASSERT_EQ(RunHost("exit", plugin), 0u);
        EXPECT_EQ(LogFrom("host attached"),
                  (std::vector<std::string>{"host attached", "host exits", "client teardown"}));
    }
}

TEST_F(DetachTest, FreeLibraryOfAHostDllWithStaticsLeavesTheClientLoaded) {
    ASSERT_EQ(RunHost("unload"), 0u);
    // The plugin's database, destroyed in the plugin's own detach while the
    // client is there, first ends the work of the table left alive on it
    // (its cursor closed, its statement dropped, its transaction committed),
    // then detaches. The library's detach then calls and unloads nothing:
    // the client stays loaded until the process ends.
    EXPECT_EQ(LogFrom("host attached"),
              (std::vector<std::string>{"host attached", "host unloads the plugin", "isc_dsql_free_statement",
                                        "isc_dsql_free_statement", "isc_commit_transaction",
                                        "isc_detach_database", "host unloaded the plugin", "host exits",
                                        "client teardown"}));
}

TEST_F(DetachTest, FreeLibraryWithACursorOpenCallsNothingFromDllMainAndLoadsAgain) {
    // The host's exit status says the library was unloaded and that the
    // second load attached and queried.
    ASSERT_EQ(RunHost("reload", "cursor_plugin.dll"), 0u);
    // The plugin has no static objects: whatever runs inside its FreeLibrary
    // runs in vorel.dll's DllMain, under the loader lock, where calling the
    // client or unloading it can deadlock. The cursor stays open, the client
    // loaded.
    EXPECT_EQ(LogBetween("host unloads the plugin", "host unloaded the plugin"), std::vector<std::string>{});
    EXPECT_EQ(Count("host attached again"), 1u);
    // The client is torn down once, by the loader at process exit.
    EXPECT_EQ(LogFrom("host exits"), (std::vector<std::string>{"host exits", "client teardown"}));
}

TEST_F(DetachTest, KillVorelInstanceBeforeFreeLibraryClosesTheCursorAndUnloadsTheClient) {
    ASSERT_EQ(RunHost("kill-reload", "cursor_plugin.dll"), 0u);
    // The cursor is closed and the client unloaded by KillVorelInstance,
    // outside the loader lock; the FreeLibrary after it has nothing to do.
    EXPECT_EQ(LogBetween("host attached", "host killed the instance"),
              (std::vector<std::string>{"isc_dsql_free_statement", "client teardown"}));
    EXPECT_EQ(LogBetween("host unloads the plugin", "host unloaded the plugin"), std::vector<std::string>{});
    EXPECT_EQ(Count("host attached again"), 1u);
    EXPECT_EQ(Count("client teardown"), 2u);
}

}  // namespace
