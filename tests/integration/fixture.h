// Fixture for tests against a real Firebird: a fresh database per test,
// embedded by default, on a server when VOREL_TEST_TARGET=server.
//
// Settings (environment):
//   VOREL_TEST_TARGET    embedded (default) or server
//   VOREL_TEST_HOST      server host, default localhost (may carry /port)
//   VOREL_TEST_USER      default SYSDBA
//   VOREL_TEST_PASSWORD  server password; else read from VOREL_TEST_PASSWORD_FILE
//                        (default /etc/firebird/3.0/SYSDBA.password)
//   VOREL_TEST_DB_DIR    directory for the databases (must be writable by the
//                        server's user), default /tmp/vorel-test-databases
#ifndef VOREL_TEST_FIXTURE_H
#define VOREL_TEST_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "vorel.h"

namespace vorel_test {

struct Target {
    bool server = false;
    std::string host;      // "localhost" or "host/port", empty when embedded
    std::string user;
    std::string password;
    std::string directory;  // where databases go

    // The connection string of a database file in the directory.
    std::string PathOf(const std::string& file) const;
};

// The target chosen by the environment, read once.
const Target& CurrentTarget();

class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A fresh CDataBase on the test's database, attached.
    std::unique_ptr<CDataBase> Attach();
    // Runs statements in their own committed transaction on a new attachment.
    void Run(const std::string& sql);
    void Run(std::initializer_list<std::string> statements);
    // Runs a query on a new attachment and returns the first column of its
    // first row as text ("" when there is none).
    std::string Scalar(const std::string& sql);

    const Target& target = CurrentTarget();
    std::string file;  // the database file on disk
    std::string path;  // what CDataBase is given (host prefix on a server)
    // The CREATE DATABASE statement that made it (dialect 3).
    std::string CreateStatement() const;
    // Set before SetUp to make a dialect 1 database with Create(user, password).
    bool dialect1 = false;
};

}  // namespace vorel_test

#endif  // VOREL_TEST_FIXTURE_H
