// A DatabaseTest that writes [Connection] lines into libvorel.ini, and writes them away again at its end.
#ifndef VOREL_TEST_CONFIGURED_FIXTURE_H
#define VOREL_TEST_CONFIGURED_FIXTURE_H

#include <string>

#include "fixture.h"
#include "private_library.h"

namespace vorel_test {

class ConfiguredTest : public DatabaseTest {
protected:
    void TearDown() override {
        UseConfiguration("");
        DatabaseTest::TearDown();
    }

    // Rewrites libvorel.ini with the client path and these [Connection]
    // lines, and drops the client table so the next call reads it.
    static void UseConfiguration(const std::string& connection) {
        WriteConfiguration("[ConfigPath]\nPathName=" + DefaultClientPath() + "\n" +
                           (connection.empty() ? "" : "[Connection]\n" + connection + "\n"));
        KillVorelInstance();
    }
};

}  // namespace vorel_test

#endif  // VOREL_TEST_CONFIGURED_FIXTURE_H
