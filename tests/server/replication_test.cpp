// A replicated pair of Firebird 4 servers of the test's own: a primary that
// publishes every committed transaction to a synchronous read-only replica
// on the second server. The host commits rows one transaction at a time,
// the primary's server is killed, and the same CDataBase object Connects
// again through its failover path: the replica holds every committed row,
// says it is a read-only replica, and once promoted (gfix -replica none)
// says it is none and takes new rows.
//
// Needs Firebird 4's server and its gfix (the firebird4 stage names them in
// VOREL_TEST_FIREBIRD_SERVER and _LOADER); skips itself without them.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "last_error.h"
#include "private_library.h"
#include "private_server.h"
#include "vorel.h"
#include "watchdog.h"

namespace fs = std::filesystem;

namespace vorel_test {
namespace {

constexpr long kRows = 1000;

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Firebird 4's gfix beside its server, run as the server is run (under the
// packages' loader); "" when there is none.
struct Gfix {
    std::string program;
    std::string loader;
    std::string libraryPath;
};

Gfix FindGfix() {
    Gfix gfix;
    const std::string server = Environment("VOREL_TEST_FIREBIRD_SERVER");
    if (server.empty()) return gfix;
    const std::string program = fs::path(server).parent_path() / "gfix";
    if (access(program.c_str(), X_OK) != 0) return gfix;
    gfix.program = program;
    gfix.loader = Environment("VOREL_TEST_FIREBIRD_LOADER");
    gfix.libraryPath = Environment("VOREL_TEST_FIREBIRD_LIBRARY_PATH");
    return gfix;
}

// Runs gfix -replica mode on database through server, as its SYSDBA (the
// password goes in the environment, never on a command line); true when it
// exits 0. Its output goes to server's root, gfix.log.
bool SetReplicaMode(const Gfix& gfix, const PrivateServer& server, const std::string& database, const char* mode) {
    const std::string firebird = "FIREBIRD=" + server.Root();
    const std::string lock = "FIREBIRD_LOCK=" + server.Root() + "/gfix-lock";
    const std::string user = "ISC_USER=" + server.User();
    const std::string password = "ISC_PASSWORD=" + server.Password();
    const std::string log = server.Root() + "/gfix.log";
    mkdir((server.Root() + "/gfix-lock").c_str(), 0700);
    const char* const environment[] = {firebird.c_str(), lock.c_str(), user.c_str(), password.c_str(),
                                       "PATH=/usr/bin:/bin", nullptr};
    std::vector<const char*> arguments;
    if (!gfix.loader.empty()) {
        arguments = {gfix.loader.c_str(), "--library-path", gfix.libraryPath.c_str()};
    }
    arguments.insert(arguments.end(), {gfix.program.c_str(), "-replica", mode, database.c_str(), nullptr});
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        FILE* out = std::freopen(log.c_str(), "a", stdout);
        if (out != nullptr) dup2(fileno(stdout), 2);
        execve(arguments[0], const_cast<char* const*>(arguments.data()), const_cast<char* const*>(environment));
        _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The first column of the first row of sql on db, as text ("" with none).
std::string Scalar(CDataBase& db, const char* sql) {
    CTable table(db);
    char value[64] = {};
    if (table.ExecQuery(sql) && !table.IsEof()) table.GetStringValueAt(value, sizeof value, 0);
    table.Commit();
    return value;
}

class ReplicationTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string why = PrivateServer::Unavailable();
        if (!why.empty()) GTEST_SKIP() << why;
        gfix = FindGfix();
        if (gfix.program.empty())
            GTEST_SKIP() << "replication needs Firebird 4's servers and gfix (the firebird4 stage names them)";
        Watchdog guard("starting the two servers", 120);
        primary = std::make_unique<PrivateServer>();
        replica = std::make_unique<PrivateServer>();
        ASSERT_TRUE(primary->Start()) << primary->error();
        ASSERT_TRUE(replica->Start()) << replica->error();
    }
    void TearDown() override {
        WriteClientPath(DefaultClientPath());
        KillVorelInstance();
        primary.reset();
        replica.reset();
    }

    Gfix gfix;
    std::unique_ptr<PrivateServer> primary;
    std::unique_ptr<PrivateServer> replica;
};

TEST_F(ReplicationTest, ReplicaMadePrimaryHoldsEveryRowCommittedBeforeThePrimaryWasKilled) {
    Watchdog guard("the replicated pair", 240);
    const std::string primaryPath = primary->DatabasePath("primary.fdb");
    const std::string replicaPath = replica->DatabasePath("replica.fdb");
    const char* user = primary->User().c_str();
    const char* password = primary->Password().c_str();

    // The primary's database, publishing every table.
    {
        CDataBase db(primaryPath.c_str());
        const std::string create = "CREATE DATABASE '" + primaryPath + "' USER '" + primary->User() +
                                   "' PASSWORD '" + primary->Password() + "'";
        ASSERT_TRUE(db.Create(create.c_str(), true)) << Last().text;
        CTable setup(db);
        ASSERT_TRUE(setup.ExecImmediateQuery("CREATE TABLE ROWS_COMMITTED (N INTEGER NOT NULL PRIMARY KEY)"))
            << Last().text;
        ASSERT_TRUE(setup.Commit());
        ASSERT_TRUE(setup.ExecImmediateQuery("ALTER DATABASE ENABLE PUBLICATION")) << Last().text;
        ASSERT_TRUE(setup.ExecImmediateQuery("ALTER DATABASE INCLUDE ALL TO PUBLICATION")) << Last().text;
        ASSERT_TRUE(setup.Commit()) << Last().text;
    }
    // The replica: a copy of the file made while the primary's server is
    // down, made a read-only replica on the second server.
    ASSERT_TRUE(primary->Stop());
    std::error_code failure;
    fs::copy_file(primary->DatabaseFile("primary.fdb"), replica->DatabaseFile("replica.fdb"), failure);
    ASSERT_FALSE(failure) << failure.message();
    // The replica's server writes it as its own user.
    const passwd* account = getpwnam("firebird");
    ASSERT_NE(account, nullptr);
    ASSERT_EQ(chown(replica->DatabaseFile("replica.fdb").c_str(), account->pw_uid, account->pw_gid), 0);
    ASSERT_TRUE(SetReplicaMode(gfix, *replica, replicaPath, "read_only")) << "see " << replica->Root() << "/gfix.log";
    // Every transaction committed on the primary is on the replica before
    // the commit returns.
    ASSERT_TRUE(primary->WriteRootFile(
        "replication.conf", "database = " + primary->DatabaseFile("primary.fdb") + "\n{\n\tsync_replica = " +
                                primary->User() + ":" + primary->Password() + "@" + replicaPath + "\n}\n"));
    chmod((primary->Root() + "/replication.conf").c_str(), 0600);
    ASSERT_TRUE(primary->Start()) << primary->error();

    CDataBase db(primaryPath.c_str());
    ASSERT_TRUE(db.AddFailover(replicaPath.c_str()));
    ASSERT_TRUE(db.Connect(user, password)) << Last().text;
    EXPECT_EQ(db.GetReplicaMode(), 0) << Last().text;
    {
        CTable table(db);
        for (long n = 1; n <= kRows; ++n) {
            ASSERT_TRUE(table.SetLongParamAt(n, 0));
            ASSERT_TRUE(table.ExecQuery("INSERT INTO ROWS_COMMITTED VALUES (?)")) << n << ": " << Last().text;
            ASSERT_TRUE(table.Commit()) << n << ": " << Last().text;
        }
        table.ClearParams();
        // The primary is gone: the table's next statement fails with the
        // client's reason.
        ASSERT_TRUE(primary->Stop(SIGKILL));
        EXPECT_FALSE(table.ExecQuery("SELECT COUNT(*) FROM ROWS_COMMITTED"));
        EXPECT_GT(Last().code, 0) << Last().text;
        table.RollBack();
    }

    // The same object, through its failover path: a read-only replica
    // holding every committed row.
    ASSERT_TRUE(db.Connect(user, password)) << Last().text;
    char attached[512] = {};
    db.GetAttachedPath(attached, sizeof attached);
    EXPECT_EQ(attached, replicaPath);
    EXPECT_EQ(db.GetReplicaMode(), 1) << Last().text;
    EXPECT_EQ(Scalar(db, "SELECT CAST(COUNT(*) AS VARCHAR(12)) FROM ROWS_COMMITTED"), std::to_string(kRows));
    EXPECT_EQ(Scalar(db, "SELECT CAST(MAX(N) AS VARCHAR(12)) FROM ROWS_COMMITTED"), std::to_string(kRows));
    {
        // A read-only replica takes no writes but the primary's.
        CTable table(db);
        EXPECT_FALSE(table.ExecImmediateQuery("INSERT INTO ROWS_COMMITTED VALUES (1001)"));
        EXPECT_GT(Last().code, 0) << Last().text;
        table.RollBack();
    }
    ASSERT_TRUE(db.Disconnect());

    // Promoted, it is the primary: no replica, and it takes new rows.
    ASSERT_TRUE(SetReplicaMode(gfix, *replica, replicaPath, "none")) << "see " << replica->Root() << "/gfix.log";
    ASSERT_TRUE(db.Connect(user, password)) << Last().text;
    db.GetAttachedPath(attached, sizeof attached);
    EXPECT_EQ(attached, replicaPath);
    EXPECT_EQ(db.GetReplicaMode(), 0) << Last().text;
    {
        CTable table(db);
        EXPECT_TRUE(table.ExecImmediateQuery("INSERT INTO ROWS_COMMITTED VALUES (1001)")) << Last().text;
        EXPECT_TRUE(table.Commit()) << Last().text;
    }
    EXPECT_EQ(Scalar(db, "SELECT CAST(COUNT(*) AS VARCHAR(12)) FROM ROWS_COMMITTED"), std::to_string(kRows + 1));
    EXPECT_TRUE(db.Disconnect());
}

}  // namespace
}  // namespace vorel_test
