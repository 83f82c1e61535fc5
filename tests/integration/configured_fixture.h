// A DatabaseTest that writes [Connection] lines (and other sections) into libvorel.ini, and writes them away again at its end.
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

    // Rewrites libvorel.ini with the client path, these [Connection] lines
    // and the sections given after them, and drops the client table so the
    // next call reads it.
    static void UseConfiguration(const std::string& connection, const std::string& sections = "") {
        WriteConfiguration("[ConfigPath]\nPathName=" + DefaultClientPath() + "\n" +
                           (connection.empty() ? "" : "[Connection]\n" + connection + "\n") + sections);
        KillVorelInstance();
    }
};

}  // namespace vorel_test

#endif  // VOREL_TEST_CONFIGURED_FIXTURE_H
