// A fixture's first step on a private server: skip where none can run, else start one.
#ifndef VOREL_TEST_SERVER_SETUP_H
#define VOREL_TEST_SERVER_SETUP_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "private_server.h"

namespace vorel_test {

// Skips the test where no private server can run here, else makes server and
// starts it (a fatal failure where it does not come up). The caller's SetUp
// goes on only while !IsSkipped() && !HasFatalFailure(); the caller bounds
// the start with its own watchdog.
inline void StartPrivateServer(std::unique_ptr<PrivateServer>& server) {
    const std::string why = PrivateServer::Unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    server = std::make_unique<PrivateServer>();
    ASSERT_TRUE(server->Start()) << server->error();
}

}  // namespace vorel_test

#endif  // VOREL_TEST_SERVER_SETUP_H
