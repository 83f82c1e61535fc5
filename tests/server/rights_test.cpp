// Attaching without the rights to change the database: a user who does not
// own it, and a database set read-only; and [Connection] ForcedWrites. Each
// test runs its own private server (see private_server.h).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "private_library.h"
#include "private_server.h"
#include "server_setup.h"
#include "vorel.h"
#include "watchdog.h"

extern char** environ;

namespace vorel_test {
namespace {

constexpr const char* kPlainUser = "VOREL_PLAIN";
constexpr const char* kPlainPassword = "plain1";

class RightsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Watchdog guard("starting the private server and creating the database", 90);
        StartPrivateServer(server);
        if (IsSkipped() || HasFatalFailure()) return;
        path = server->DatabasePath("rights.fdb");
        // Made by SYSDBA, who owns it; forced writes are on, the server's default.
        CDataBase db(path.c_str());
        const std::string create = "CREATE DATABASE '" + path + "' USER '" + server->User() + "' PASSWORD '" +
                                   server->Password() + "' DEFAULT CHARACTER SET NONE";
        ASSERT_TRUE(db.Create(create.c_str(), true));
        CTable setup(db);
        for (const std::string& sql :
             {std::string("CREATE TABLE ITEMS (N INTEGER)"), std::string("COMMIT"),
              std::string("INSERT INTO ITEMS VALUES (1)"), std::string("INSERT INTO ITEMS VALUES (2)"),
              std::string("GRANT SELECT ON ITEMS TO PUBLIC"),
              "CREATE USER " + std::string(kPlainUser) + " PASSWORD '" + kPlainPassword + "'"}) {
            if (sql == "COMMIT") {
                ASSERT_TRUE(setup.Commit());
                continue;
            }
            ASSERT_TRUE(setup.ExecImmediateQuery(sql.c_str())) << sql;
        }
        ASSERT_TRUE(setup.Commit());
    }
    void TearDown() override { UseForcedWrites(""); }

    // Writes [Connection] ForcedWrites (nothing for ""), and makes the
    // library read its configuration again.
    static void UseForcedWrites(const std::string& value) {
        WriteConfiguration("[ConfigPath]\nPathName=" + DefaultClientPath() + "\n" +
                           (value.empty() ? "" : "[Connection]\nForcedWrites=" + value + "\n"));
        KillVorelInstance();
    }

    // The rows of ITEMS as user sees them, "" when the attach or the query
    // fails: "1,2".
    std::string Rows(const std::string& user, const std::string& password) {
        CDataBase db(path.c_str());
        if (!db.Connect(user.c_str(), password.c_str())) return "no attach";
        CTable table(db);
        if (!table.ExecQuery("SELECT N FROM ITEMS ORDER BY N")) return "no query";
        std::string rows;
        for (bool row = !table.IsEof(); row; row = table.MoveNext()) {
            long n = 0;
            table.GetLongValueAt(n, 0);
            rows += (rows.empty() ? "" : ",") + std::to_string(n);
        }
        table.Commit();
        return rows;
    }

    // The database's forced writes as MON$DATABASE gives them, read by an
    // attachment that leaves them alone; -1 when it cannot be read.
    int ForcedWrites() {
        UseForcedWrites("keep");
        int value = -1;
        {
            CDataBase db(path.c_str());
            if (db.Connect(server->User().c_str(), server->Password().c_str())) {
                CTable table(db);
                long read = -1;
                if (table.ExecQuery("SELECT CAST(MON$FORCED_WRITES AS INTEGER) FROM MON$DATABASE") &&
                    !table.IsEof())
                    value = static_cast<int>(table.GetLongValueAt(read, 0));
                table.Commit();
            }
        }
        UseForcedWrites("");
        return value;
    }

    // Runs gfix on the database with SYSDBA's rights; its exit status.
    int Gfix(const std::vector<std::string>& options) {
        std::vector<std::string> arguments = {"gfix"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back(path);
        std::vector<std::string> settings = {"ISC_USER=" + server->User(), "ISC_PASSWORD=" + server->Password()};
        for (char** entry = environ; *entry != nullptr; ++entry) settings.emplace_back(*entry);
        std::vector<char*> argv, envp;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        for (std::string& setting : settings) envp.push_back(setting.data());
        envp.push_back(nullptr);
        const pid_t child = fork();
        if (child < 0) return -1;
        if (child == 0) {
            execvpe("gfix", argv.data(), envp.data());
            _exit(127);
        }
        int status = 0;
        while (waitpid(child, &status, 0) < 0) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::unique_ptr<PrivateServer> server;
    std::string path;
};

TEST_F(RightsTest, UserWhoDoesNotOwnTheDatabaseAttachesAndReads) {
    Watchdog guard("attaching as an ordinary user", 60);
    ASSERT_EQ(ForcedWrites(), 1);
    EXPECT_EQ(Rows(kPlainUser, kPlainPassword), "1,2");
    EXPECT_EQ(Rows(kPlainUser, "wrong"), "no attach") << "a refused login stays refused";
    EXPECT_EQ(ForcedWrites(), 1) << "only the owner's attach sets forced writes";
}

TEST_F(RightsTest, ReadOnlyDatabaseAttachesAndReads) {
    Watchdog guard("attaching to a read-only database", 60);
    ASSERT_EQ(Gfix({"-mode", "read_only"}), 0);
    EXPECT_EQ(Rows(server->User(), server->Password()), "1,2");
    EXPECT_EQ(Rows(kPlainUser, kPlainPassword), "1,2");

    CDataBase db(path.c_str());
    ASSERT_TRUE(db.Connect(server->User().c_str(), server->Password().c_str()));
    CTable table(db);
    EXPECT_FALSE(table.ExecImmediateQuery("INSERT INTO ITEMS VALUES (3)")) << "the database takes no change";
    EXPECT_TRUE(table.RollBack());
}

// Without the setting (or with off), the owner's attach switches the
// database's forced writes off, for good; with keep they stay as they are.
TEST_F(RightsTest, KeepLeavesForcedWritesAsTheyWere) {
    Watchdog guard("attaching with each ForcedWrites setting", 60);
    ASSERT_EQ(ForcedWrites(), 1);
    UseForcedWrites("keep");
    EXPECT_EQ(Rows(server->User(), server->Password()), "1,2");
    EXPECT_EQ(ForcedWrites(), 1);

    UseForcedWrites("off");
    EXPECT_EQ(Rows(server->User(), server->Password()), "1,2");
    EXPECT_EQ(ForcedWrites(), 0);

    ASSERT_EQ(Gfix({"-write", "sync"}), 0);
    ASSERT_EQ(ForcedWrites(), 1);
    UseForcedWrites("");
    EXPECT_EQ(Rows(server->User(), server->Password()), "1,2");
    EXPECT_EQ(ForcedWrites(), 0);
}

}  // namespace
}  // namespace vorel_test
