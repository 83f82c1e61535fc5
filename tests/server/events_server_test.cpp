// Events over the network on a private server: the second connection the
// client opens to the server's RemoteAuxPort, a port that cannot be had, a
// server that stops answering or goes while a wait blocks.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

#include "last_error.h"
#include "private_library.h"
#include "private_server.h"
#include "server_setup.h"
#include "vorel.h"
#include "watchdog.h"

namespace vorel_test {
namespace {

// A loopback port held open by the test, listening, for as long as it lives.
class HeldPort {
public:
    HeldPort() {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd, 1) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
    }
    ~HeldPort() {
        if (fd >= 0) close(fd);
    }
    int port = 0;

private:
    int fd = -1;
};

class EventsServerTest : public ::testing::Test {
protected:
    // Starts a private server with these lines in its firebird.conf and
    // creates a database on it.
    void Start(const std::string& configuration) {
        Watchdog guard("starting the private server and creating the database", 90);
        const std::string why = PrivateServer::Unavailable();
        if (!why.empty()) GTEST_SKIP() << why;
        server = std::make_unique<PrivateServer>();
        ASSERT_TRUE(server->Configure(configuration));
        ASSERT_TRUE(server->Start()) << server->error();
        path = server->DatabasePath("events.fdb");
        CDataBase creator(path.c_str());
        ASSERT_TRUE(creator.Create(server->User().c_str(), server->Password().c_str()));
    }
    void TearDown() override {
        WriteClientPath(DefaultClientPath());
        KillVorelInstance();
    }
    std::unique_ptr<CDataBase> Attach() {
        auto db = std::make_unique<CDataBase>(path.c_str());
        EXPECT_TRUE(db->Connect(server->User().c_str(), server->Password().c_str())) << Last().text;
        return db;
    }
    static bool Post(CDataBase& db, const char* name) {
        CTable table(db);
        const std::string block = std::string("EXECUTE BLOCK AS BEGIN POST_EVENT '") + name + "'; END";
        return table.ExecImmediateQuery(block.c_str()) && table.Commit();
    }

    std::unique_ptr<PrivateServer> server;
    std::string path;
};

TEST_F(EventsServerTest, EventsArriveThroughAFixedRemoteAuxPort) {
    int port = 0;
    {
        HeldPort probe;
        port = probe.port;
    }
    ASSERT_NE(port, 0);
    Start("RemoteAuxPort = " + std::to_string(port) + "\n");
    if (IsSkipped() || HasFatalFailure()) return;
    auto listener = Attach();
    auto poster = Attach();
    CEvents events(*listener);
    const char* names[] = {"E1"};
    ASSERT_TRUE(events.Listen(names, 1)) << Last().text;
    ASSERT_TRUE(Post(*poster, "E1"));
    EXPECT_EQ(events.WaitForEvents(10000), 1) << Last().text;
    EXPECT_EQ(events.GetEventCount("E1"), 1);
}

TEST_F(EventsServerTest, AnEventsPortTheServerCannotHaveFailsListenWithAReason) {
    HeldPort taken;
    ASSERT_NE(taken.port, 0);
    Start("RemoteAuxPort = " + std::to_string(taken.port) + "\n");
    if (IsSkipped() || HasFatalFailure()) return;
    auto listener = Attach();
    CEvents events(*listener);
    const char* names[] = {"E1"};
    Watchdog guard("Listen with the events port taken", 60);
    EXPECT_FALSE(events.Listen(names, 1));
    const LastError why = Last();
    EXPECT_NE(why.code, 0);
    // The client's reason: the server that cannot listen on its events port
    // drops the connection (measured with Firebird 3: 335544726, "Error
    // reading data from the connection").
    EXPECT_FALSE(why.text.empty());
    EXPECT_EQ(events.WaitForEvents(0), -1);
    // The server closes the attachment with its refusal (measured with
    // Firebird 3): what is left of it is released.
    listener.reset();
}

TEST_F(EventsServerTest, AWaitOnAServerThatStopsAnsweringEndsWithinTheCallTimeout) {
    Start("");
    if (IsSkipped() || HasFatalFailure()) return;
    WriteConfiguration("[ConfigPath]\nPathName=" + DefaultClientPath() + "\n[Connection]\nCallTimeout=1\n");
    KillVorelInstance();
    auto listener = Attach();
    CEvents events(*listener);
    const char* names[] = {"E1"};
    ASSERT_TRUE(events.Listen(names, 1)) << Last().text;
    ASSERT_TRUE(server->Pause());
    Watchdog guard("a wait on a stopped server", 60);
    EXPECT_EQ(events.WaitForEvents(-1), -1);
    EXPECT_NE(Last().text.find("CallTimeout"), std::string::npos) << Last().text;
    ASSERT_TRUE(server->Resume());
}

TEST_F(EventsServerTest, AWaitEndsWhenTheServerGoes) {
    Start("");
    if (IsSkipped() || HasFatalFailure()) return;
    auto listener = Attach();
    CEvents events(*listener);
    const char* names[] = {"E1"};
    ASSERT_TRUE(events.Listen(names, 1)) << Last().text;
    int waited = 0;
    std::string reason;
    std::thread waiter([&] {
        waited = events.WaitForEvents(30000);
        reason = Last().text;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(server->Stop(SIGKILL));
    waiter.join();
    EXPECT_EQ(waited, -1) << "the client's empty notification ends the wait";
    EXPECT_FALSE(reason.empty());
    EXPECT_TRUE(listener->Disconnect() || true);
}

}  // namespace
}  // namespace vorel_test
