// A host listening for events that exits, forks, ends the library or
// destroys its database while a wait blocks: it ends cleanly. Run on the
// target the integration fixture names (the embedded engine, or a server).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "fixture.h"
#include "host_run.h"

namespace vorel_test {
namespace {

class EventsExitTest : public DatabaseTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(EventsExitTest, HostEndsCleanly) {
    // A host under another client's own loader is not set up here.
    if (std::getenv("VOREL_TEST_LOADER") != nullptr) GTEST_SKIP() << "the host runs with the build's loader only";
    for (int run = 0; run < 2; ++run) {
        const HostEnd end = RunHostProgram(VOREL_EVENTS_HOST, path, GetParam(), target.user, target.password);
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
