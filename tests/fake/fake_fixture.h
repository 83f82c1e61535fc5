// GoogleTest fixtures for tests against the fake client: each test starts and
// ends with the complete fake named in libvorel.ini, no client table built,
// and the fake back at its healthy default.
#ifndef FAKE_FIXTURE_H
#define FAKE_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "fake_control.h"
#include "private_library.h"
#include "vorel.h"

namespace fake {

class ClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseClient(vorel_test::DefaultClientPath());
        Reset();
    }
    void TearDown() override {
        UseClient(vorel_test::DefaultClientPath());
        Reset();
    }

    // Names this client in libvorel.ini and drops the client table, so the
    // next operation loads it.
    static void UseClient(const std::string& path) {
        vorel_test::WriteClientPath(path);
        KillVorelInstance();
    }
    // Replaces libvorel.ini and drops the client table.
    static void UseConfiguration(const std::string& text) {
        vorel_test::WriteConfiguration(text);
        KillVorelInstance();
    }
};

// A ClientTest whose database db is attached from the start, with the calls
// of the attaching cleared so that a test sees only its own; db is detached
// at the end.
class AttachedTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        ASSERT_TRUE(db.Connect("user", "password"));
        ClearCalls();
    }
    void TearDown() override {
        db.Disconnect();
        ClientTest::TearDown();
    }

    CDataBase db{"test.fdb"};
};

}  // namespace fake

#endif  // FAKE_FIXTURE_H
