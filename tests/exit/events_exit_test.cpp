// A host listening for events that exits, forks, ends the library or
// destroys its database while a wait blocks: it ends cleanly. Run on the
// target the integration fixture names (the embedded engine, or a server).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fixture.h"
#include "host_run.h"

namespace vorel_test {
namespace {

class EventsExitTest : public DatabaseTest, public ::testing::WithParamInterface<const char*> {};

// Runs the events host on the test's database, as RunHost runs the exit host.
HostEnd RunEventsHost(const std::string& database, const char* ending, const Target& target) {
    std::vector<std::string> settings;
    // A host that ends with live objects leaks them on purpose.
    std::string sanitizer = "ASAN_OPTIONS=:detect_leaks=0";
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "VOREL_TEST_USER=", 16) == 0 || std::strncmp(*entry, "VOREL_TEST_PASSWORD=", 20) == 0)
            continue;
        if (std::strncmp(*entry, "ASAN_OPTIONS=", 13) == 0) {
            sanitizer = std::string(*entry) + ":detect_leaks=0";
            continue;
        }
        settings.emplace_back(*entry);
    }
    settings.push_back(sanitizer);
    settings.push_back("VOREL_TEST_USER=" + target.user);
    settings.push_back("VOREL_TEST_PASSWORD=" + target.password);
    std::vector<char*> environment;
    for (std::string& setting : settings) environment.push_back(setting.data());
    environment.push_back(nullptr);
    std::string program = VOREL_EVENTS_HOST;
    std::string path = database;
    std::string how = ending;
    char* const arguments[] = {program.data(), path.data(), how.data(), nullptr};
    const pid_t child = fork();
    if (child < 0) return HostEnd();
    if (child == 0) {
        execve(program.c_str(), arguments, environment.data());
        _exit(127);
    }
    return AwaitChild(child);
}

TEST_P(EventsExitTest, HostEndsCleanly) {
    // A host under another client's own loader is not set up here.
    if (std::getenv("VOREL_TEST_LOADER") != nullptr) GTEST_SKIP() << "the host runs with the build's loader only";
    for (int run = 0; run < 2; ++run) {
        const HostEnd end = RunEventsHost(path, GetParam(), target);
        EXPECT_TRUE(end.Clean()) << "run " << run << ": " << end;
    }
}

INSTANTIATE_TEST_SUITE_P(Endings, EventsExitTest,
                         ::testing::Values("exit-waiting", "return-handler", "statics", "kill", "destroy-waiting",
                                           "fork"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

}  // namespace
}  // namespace vorel_test
