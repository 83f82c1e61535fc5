// A fixture's first steps on a private server: skip where none can run, else
// start one; a database of rows to walk.
#ifndef VOREL_TEST_SERVER_SETUP_H
#define VOREL_TEST_SERVER_SETUP_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "private_server.h"
#include "vorel.h"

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

// Creates the database name on server with rows rows in table ITEMS (N from
// 1, TXT 'row N', NOTE a text blob 'note N') and stays attached. A step that
// fails is a (non-fatal) failure of the calling test.
inline std::unique_ptr<CDataBase> CreateItems(const PrivateServer& server, const std::string& name, long rows) {
    auto db = std::make_unique<CDataBase>(server.DatabasePath(name).c_str());
    const std::string create = "CREATE DATABASE '" + server.DatabasePath(name) + "' USER '" + server.User() +
                               "' PASSWORD '" + server.Password() + "' DEFAULT CHARACTER SET NONE";
    // The statement carries the password: it is never printed.
    EXPECT_TRUE(db->Create(create.c_str(), true)) << "cannot create " << server.DatabasePath(name);
    CTable setup(*db);
    EXPECT_TRUE(setup.ExecImmediateQuery("CREATE TABLE ITEMS (N INTEGER, TXT VARCHAR(40), NOTE BLOB SUB_TYPE TEXT)"));
    EXPECT_TRUE(setup.Commit());
    const std::string fill = "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= " + std::to_string(rows) +
                             ") DO BEGIN INSERT INTO ITEMS VALUES (:I, 'row ' || :I, 'note ' || :I); I = I + 1; "
                             "END END";
    EXPECT_TRUE(setup.ExecImmediateQuery(fill.c_str()));
    EXPECT_TRUE(setup.Commit());
    return db;
}

}  // namespace vorel_test

#endif  // VOREL_TEST_SERVER_SETUP_H
