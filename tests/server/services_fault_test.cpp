// The service manager on a server that goes away midway: the backup or
// restore ends at once with the client's reason, leaves no service behind,
// and the library goes on working once the server is back. Each test runs
// its own private server (see private_server.h), bounded by a watchdog.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "last_error.h"
#include "private_server.h"
#include "server_setup.h"
#include "vorel.h"
#include "watchdog.h"

namespace vorel_test {
namespace {

// The server is killed at the service's first line of output.
struct Killer {
    PrivateServer* server;
    int lines = 0;
};
void KillAtFirstLine(void* context, const char*) {
    Killer& killer = *static_cast<Killer*>(context);
    if (killer.lines++ == 0) killer.server->Stop(SIGKILL);
}

class ServicesFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        Watchdog guard("starting the private server", 60);
        StartPrivateServer(server);
        if (IsSkipped() || HasFatalFailure()) return;
        auto db = CreateItems(*server, "items.fdb", 2000);
        db->Disconnect();
    }
    std::unique_ptr<PrivateServer> server;
};

TEST_F(ServicesFaultTest, AServerKilledMidwayEndsTheBackupAndTheRestore) {
    Watchdog guard("a backup and a restore on a server killed midway", 120);
    CDataBase db(server->DatabasePath("items.fdb").c_str());
    const std::string backup = server->DatabaseFile("items.fbk");
    Killer killer{server.get()};
    EXPECT_FALSE(db.Backup(server->User().c_str(), server->Password().c_str(), backup.c_str(), false,
                           KillAtFirstLine, &killer));
    EXPECT_GT(Last().code, 0) << Last().text;
    EXPECT_EQ(killer.lines, 1) << "no line comes after the server is gone";

    // Back again: a backup to keep, then a restore killed midway.
    ASSERT_TRUE(server->Start()) << server->error();
    std::remove(backup.c_str());
    ASSERT_TRUE(db.Backup(server->User().c_str(), server->Password().c_str(), backup.c_str())) << Last().text;
    CDataBase copy(server->DatabasePath("copy.fdb").c_str());
    Killer again{server.get()};
    EXPECT_FALSE(copy.Restore(server->User().c_str(), server->Password().c_str(), backup.c_str(), true, false,
                              KillAtFirstLine, &again));
    EXPECT_GT(Last().code, 0) << Last().text;
    EXPECT_EQ(again.lines, 1);

    ASSERT_TRUE(server->Start()) << server->error();
    EXPECT_TRUE(db.Sweep(server->User().c_str(), server->Password().c_str())) << Last().text;
}

}  // namespace
}  // namespace vorel_test
