// The library against a server that goes away, comes back, refuses the
// connection or is not there at all. Each test runs its own private server
// (see private_server.h), and every step that could block is bounded by a
// watchdog.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "private_library.h"
#include "private_server.h"
#include "server_setup.h"
#include "vorel.h"
#include "watchdog.h"

namespace vorel_test {
namespace {

// More rows than the client fetches ahead in one go, so that a walk through
// them needs the server again and again.
constexpr long kRows = 20000;

constexpr const char kWalk[] = "SELECT N, TXT, NOTE FROM ITEMS ORDER BY N";
constexpr const char kInsert[] = "INSERT INTO ITEMS (N, TXT, NOTE) VALUES (-1, 'late', 'late')";

class ServerFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        Watchdog guard("starting the private server", 60);
        StartPrivateServer(server);
    }

    // Creates the database with kRows rows in table ITEMS and stays attached.
    std::unique_ptr<CDataBase> CreateFilled(const std::string& name) {
        Watchdog guard("creating and filling the database", 120);
        return CreateItems(*server, name, kRows);
    }

    std::unique_ptr<PrivateServer> server;
};

// How the server goes away.
struct Stopping {
    const char* name;
    int signal;
};

void PrintTo(const Stopping& stopping, std::ostream* out) { *out << stopping.name; }

class StoppedServerTest : public ServerFaultTest, public ::testing::WithParamInterface<Stopping> {};

TEST_P(StoppedServerTest, EveryCallFailsAndDestructionCompletes) {
    std::unique_ptr<CDataBase> db = CreateFilled("stopped.fdb");
    ASSERT_FALSE(HasFailure());
    // Host objects, destroyed by hand below while the server is gone.
    CTable* reader = new CTable(*db);
    CTable* writer = new CTable(*db);
    ASSERT_TRUE(reader->ExecQuery(kWalk));
    ASSERT_FALSE(reader->IsEof());
    long first = 0;
    EXPECT_EQ(reader->GetLongValueAt(first, 0), 1);
    char note[32] = {};
    EXPECT_STREQ(reader->GetBlobValueAt(note, sizeof note, 2), "note 1");
    ASSERT_TRUE(writer->ExecImmediateQuery(kInsert));

    {
        Watchdog guard("stopping the private server", 60);
        ASSERT_TRUE(server->Stop(GetParam().signal));
    }

    Watchdog guard("calls after the server went away", 60);
    // Rows the client fetched ahead still come; the walk then fails short of
    // the end, and keeps failing.
    long walked = 1;
    while (walked < kRows && reader->MoveNext()) ++walked;
    EXPECT_LT(walked, kRows);
    EXPECT_TRUE(reader->IsEof()) << "a host walking until IsEof would never end";
    EXPECT_FALSE(reader->MoveNext());
    EXPECT_FALSE(reader->MoveFirst());
    EXPECT_FALSE(reader->MoveOnN(3));
    EXPECT_EQ(reader->GetRecordCount(), 0);
    note[0] = 'x';
    EXPECT_STREQ(reader->GetBlobValueAt(note, sizeof note, 2), "");
    EXPECT_EQ(reader->GetBlobSize(2), 0u);
    EXPECT_FALSE(reader->ExecQuery(kWalk));
    EXPECT_FALSE(reader->Open("ITEMS"));
    EXPECT_FALSE(writer->ExecImmediateQuery(kInsert));
    EXPECT_FALSE(writer->Commit());
    EXPECT_FALSE(reader->Commit());
    // The client counts a rollback on a lost connection as done: the work is
    // gone with the server. The transaction is then over.
    EXPECT_TRUE(writer->RollBack());
    EXPECT_FALSE(writer->Commit());
    EXPECT_TRUE(reader->RollBack());

    // A table made on the dead attachment gets nowhere either.
    CTable* late = new CTable(*db);
    EXPECT_FALSE(late->ExecImmediateQuery(kInsert));
    EXPECT_FALSE(late->ExecQuery(kWalk));
    EXPECT_TRUE(late->IsEof());

    EXPECT_FALSE(db->Drop());
    // Detaching a lost attachment releases what the client kept for it.
    EXPECT_TRUE(db->Disconnect());
    EXPECT_FALSE(db->Drop());

    delete late;
    delete writer;
    delete reader;
    db.reset();
}

INSTANTIATE_TEST_SUITE_P(Server, StoppedServerTest,
                         ::testing::Values(Stopping{"Stopped", SIGTERM}, Stopping{"Killed", SIGKILL}),
                         [](const ::testing::TestParamInfo<Stopping>& info) { return info.param.name; });

TEST_F(ServerFaultTest, AfterARestartOldObjectsFailAndFreshOnesWork) {
    std::unique_ptr<CDataBase> old = CreateFilled("restarted.fdb");
    ASSERT_FALSE(HasFailure());
    auto reader = std::make_unique<CTable>(*old);
    ASSERT_TRUE(reader->ExecQuery(kWalk));
    auto writer = std::make_unique<CTable>(*old);
    ASSERT_TRUE(writer->ExecImmediateQuery(kInsert));  // never committed

    {
        Watchdog guard("restarting the private server", 90);
        ASSERT_TRUE(server->Stop());
        ASSERT_TRUE(server->Start()) << server->error();
    }

    Watchdog guard("calls after the restart", 60);
    // The old attachment died with the server it was made on.
    long walked = 1;
    while (walked < kRows && reader->MoveNext()) ++walked;
    EXPECT_LT(walked, kRows);
    EXPECT_FALSE(reader->ExecQuery(kWalk));
    EXPECT_FALSE(writer->Commit());

    auto fresh = std::make_unique<CDataBase>(server->DatabasePath("restarted.fdb").c_str());
    ASSERT_TRUE(fresh->Connect(server->User().c_str(), server->Password().c_str()));
    {
        CTable table(*fresh);
        // The uncommitted row of the old attachment is gone with it.
        ASSERT_TRUE(table.ExecQuery("SELECT CAST(COUNT(*) AS INTEGER), MIN(N) FROM ITEMS"));
        long count = 0;
        long smallest = 0;
        EXPECT_EQ(table.GetLongValueAt(count, 0), kRows);
        EXPECT_EQ(table.GetLongValueAt(smallest, 1), 1);
        EXPECT_TRUE(table.ExecImmediateQuery(kInsert));
        EXPECT_TRUE(table.Commit());
        ASSERT_TRUE(table.ExecQuery("SELECT TXT FROM ITEMS WHERE N = -1"));
        char text[16] = {};
        EXPECT_STREQ(table.GetStringValueAt(text, sizeof text, 0), "late");
        EXPECT_TRUE(table.Commit());
    }

    // The old objects are destroyed after the restart: nothing breaks.
    writer.reset();
    reader.reset();
    old.reset();
    EXPECT_TRUE(fresh->Drop());
}

TEST_F(ServerFaultTest, ConnectAfterARestartReleasesTheDeadAttachmentAndAttachesAgain) {
    std::unique_ptr<CDataBase> db = CreateFilled("reconnected.fdb");
    ASSERT_FALSE(HasFailure());
    auto writer = std::make_unique<CTable>(*db);
    ASSERT_TRUE(writer->ExecImmediateQuery(kInsert));  // never committed
    {
        Watchdog guard("restarting the private server", 90);
        ASSERT_TRUE(server->Stop());
        ASSERT_TRUE(server->Start()) << server->error();
    }
    Watchdog guard("connecting again after the restart", 60);
    const char* user = server->User().c_str();
    const char* password = server->Password().c_str();
    // The table still holds its (dead) work: Connect leaves it alone.
    EXPECT_FALSE(db->Connect(user, password));
    EXPECT_EQ(GetVorelLastError(nullptr, 0), -1);
    // Once that work is over, the dead attachment goes and a new one comes.
    EXPECT_TRUE(writer->RollBack());
    ASSERT_TRUE(db->Connect(user, password));
    ASSERT_TRUE(writer->ExecQuery("SELECT CAST(COUNT(*) AS INTEGER) FROM ITEMS"));
    long count = 0;
    EXPECT_EQ(writer->GetLongValueAt(count, 0), kRows) << "the uncommitted row went with the first attachment";
    EXPECT_TRUE(writer->Commit());
    writer.reset();
    EXPECT_TRUE(db->Drop());
}

// A server that has stopped answering (its process stopped where it is)
// holds an attach for the client's default of 180 s; [Connection]
// ConnectTimeout bounds that wait.
TEST_F(ServerFaultTest, ConnectTimeoutEndsAnAttachToAServerThatDoesNotAnswer) {
    const std::string path = server->DatabasePath("paused.fdb");
    {
        Watchdog guard("creating the database", 60);
        CDataBase creator(path.c_str());
        const std::string create = "CREATE DATABASE '" + path + "' USER '" + server->User() + "' PASSWORD '" +
                                   server->Password() + "'";
        ASSERT_TRUE(creator.Create(create.c_str(), false)) << "cannot create " << path;
    }
    WriteConfiguration("[ConfigPath]\nPathName=" + DefaultClientPath() + "\n[Connection]\nConnectTimeout=3\n");
    KillVorelInstance();
    CDataBase db(path.c_str());
    {
        // An answering server attaches as ever with the item.
        Watchdog guard("attaching with a timeout", 60);
        ASSERT_TRUE(db.Connect(server->User().c_str(), server->Password().c_str()));
        ASSERT_TRUE(db.Disconnect());
    }

    ASSERT_TRUE(server->Pause());
    {
        Watchdog guard("attaching to the stopped server", 60);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(db.Connect(server->User().c_str(), server->Password().c_str()));
        const auto waited = std::chrono::steady_clock::now() - start;
        char text[1024] = {};
        EXPECT_GT(GetVorelLastError(text, sizeof text), 0) << text;
        EXPECT_NE(text[0], '\0');
        // Far inside the client's own 180 s: the attach gave up on its own.
        EXPECT_LT(waited, std::chrono::seconds(30));
    }
    ASSERT_TRUE(server->Resume());

    {
        Watchdog guard("attaching after the server resumed", 60);
        ASSERT_TRUE(db.Connect(server->User().c_str(), server->Password().c_str()));
        EXPECT_TRUE(db.Drop());
    }
    WriteClientPath(DefaultClientPath());
    KillVorelInstance();
}

// A refusal: the server answers, and says no.
struct Refusal {
    const char* name;
    const char* file;  // in the server's database directory, or in the locked one
    bool locked;
    bool wrongUser;
    bool wrongPassword;
    bool exists;  // the file is an existing database
};

TEST_F(ServerFaultTest, RefusedConnectionsAndCreationsFail) {
    {
        std::unique_ptr<CDataBase> db = CreateFilled("existing.fdb");
        ASSERT_FALSE(HasFailure());
        ASSERT_TRUE(db->Disconnect());
    }
    const Refusal refusals[] = {
        {"wrong password, existing database", "existing.fdb", false, false, true, true},
        {"wrong password, new database", "new.fdb", false, false, true, false},
        {"unknown user, existing database", "existing.fdb", false, true, false, true},
        {"unknown user, new database", "new.fdb", false, true, false, false},
        {"unknown database", "missing.fdb", false, false, false, false},
        {"directory the server cannot write", "new.fdb", true, false, false, false},
    };
    // After a few failed logins from one address the server answers the
    // next ones only after some seconds (8 for Firebird 3): the bound allows
    // for that.
    Watchdog guard("refused connections", 120);
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        const std::string path =
            refusal.locked ? server->UnwritablePath(refusal.file) : server->DatabasePath(refusal.file);
        const std::string user = refusal.wrongUser ? "NOBODY_HERE" : server->User();
        const std::string password = refusal.wrongPassword ? server->Password() + "-wrong" : server->Password();

        CDataBase db(path.c_str());
        EXPECT_FALSE(db.Connect(user.c_str(), password.c_str()));
        {
            CTable table(db);
            EXPECT_FALSE(table.ExecQuery("SELECT 1 FROM RDB$DATABASE"));
            EXPECT_FALSE(table.ExecImmediateQuery("CREATE TABLE T (N INTEGER)"));
        }
        EXPECT_FALSE(db.Drop());
        // Creating it is refused too, whichever way: with a missing database
        // only the locked directory refuses, the plain one would create it.
        if (!refusal.exists && (refusal.locked || refusal.wrongUser || refusal.wrongPassword)) {
            EXPECT_FALSE(db.Create(user.c_str(), password.c_str()));
            const std::string create = "CREATE DATABASE '" + path + "' USER '" + user + "' PASSWORD '" + password + "'";
            EXPECT_FALSE(db.Create(create.c_str(), true));
            EXPECT_NE(access(server->DatabaseFile(refusal.file).c_str(), F_OK), 0);
        }
    }

    // The server is still fine with the right credentials.
    CDataBase db(server->DatabasePath("existing.fdb").c_str());
    EXPECT_TRUE(db.Connect(server->User().c_str(), server->Password().c_str()));
    EXPECT_TRUE(db.Drop());
}

// No server at all: a port where nothing listens.
TEST(NoServerTest, ConnectAndCreateFailAtOnce) {
    const int port = UnusedLoopbackPort();
    ASSERT_NE(port, 0);
    const std::string path = "localhost/" + std::to_string(port) + ":/tmp/vorel-no-server.fdb";
    Watchdog guard("calls with no server listening", 30);
    CDataBase db(path.c_str());
    EXPECT_FALSE(db.Connect("SYSDBA", "not-used"));
    EXPECT_FALSE(db.Create("SYSDBA", "not-used"));
    EXPECT_FALSE(db.Create(("CREATE DATABASE '" + path + "' USER 'SYSDBA' PASSWORD 'not-used'").c_str(), true));
    EXPECT_FALSE(db.Drop());
    CTable table(db);
    EXPECT_FALSE(table.ExecQuery("SELECT 1 FROM RDB$DATABASE"));
    EXPECT_FALSE(table.ExecImmediateQuery("CREATE TABLE T (N INTEGER)"));
    EXPECT_FALSE(table.Commit());
}

}  // namespace
}  // namespace vorel_test
