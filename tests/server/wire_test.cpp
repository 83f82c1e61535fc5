// [Connection] WireCrypt, WireCompression and AuthClient over a real wire:
// two private servers (one with WireCrypt = Disabled, one as installed),
// reached through a relay that keeps every byte it forwards, so the test
// sees what a listener on the network would see.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "last_error.h"
#include "private_library.h"
#include "private_server.h"
#include "recording_relay.h"
#include "server_setup.h"
#include "vorel.h"
#include "watchdog.h"

namespace vorel_test {
namespace {

// A value of exactly 40 bytes that nothing else on the wire contains.
constexpr char kMarker[] = "vorel-wire-marker:0123456789abcdefghijkl";
static_assert(sizeof kMarker - 1 == 40, "the marker is 40 bytes");
// The client's refusal: "Incompatible wire encryption levels requested on
// client and server" (isc_wirecrypt_incompatible).
constexpr long kWireCryptIncompatible = 335545064;

// The two servers, started once for the suite: the same database on each.
struct Servers {
    std::unique_ptr<PrivateServer> clear;      // WireCrypt = Disabled
    std::unique_ptr<PrivateServer> installed;  // the installed configuration (Required)
    std::string skipped;                       // why no test can run, or ""
    std::string failed;                        // why the servers could not be made ready
};

Servers& TheServers() {
    static Servers servers;
    return servers;
}

// Makes the database of MARKED rows and TEXTS of 20,000 rows of repetitive
// text on server.
bool MakeDatabase(PrivateServer& server, std::string& why) {
    auto db = std::make_unique<CDataBase>(server.DatabasePath("wire.fdb").c_str());
    const std::string create = "CREATE DATABASE '" + server.DatabasePath("wire.fdb") + "' USER '" + server.User() +
                               "' PASSWORD '" + server.Password() + "' DEFAULT CHARACTER SET NONE";
    if (!db->Create(create.c_str(), true)) {
        why = "cannot create the database: " + Last().text;
        return false;
    }
    CTable setup(*db);
    const bool made =
        setup.ExecImmediateQuery("CREATE TABLE MARKED (N INTEGER, V VARCHAR(40))") &&
        setup.ExecImmediateQuery("CREATE TABLE TEXTS (N INTEGER, T VARCHAR(200))") && setup.Commit() &&
        setup.ExecImmediateQuery(
            "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 20000) DO BEGIN "
            "INSERT INTO TEXTS VALUES (:I, 'the same words again and again, the same words again and again, the "
            "same words again and again, row ' || :I); I = I + 1; END END") &&
        setup.Commit();
    if (!made) why = "cannot fill the database: " + Last().text;
    return made;
}

class WireTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Servers& servers = TheServers();
        servers.skipped = PrivateServer::Unavailable();
        if (!servers.skipped.empty()) return;
        Watchdog guard("starting the private servers", 120);
        servers.clear = std::make_unique<PrivateServer>();
        servers.installed = std::make_unique<PrivateServer>();
        if (!servers.clear->Configure("WireCrypt = Disabled")) servers.failed = "cannot configure the server";
        for (PrivateServer* server : {servers.clear.get(), servers.installed.get()}) {
            if (!servers.failed.empty()) break;
            if (!server->Start()) servers.failed = server->error();
            else MakeDatabase(*server, servers.failed);
        }
    }
    static void TearDownTestSuite() {
        Servers& servers = TheServers();
        servers.clear.reset();
        servers.installed.reset();
    }
    void SetUp() override {
        const Servers& servers = TheServers();
        if (!servers.skipped.empty()) GTEST_SKIP() << servers.skipped;
        ASSERT_EQ(servers.failed, "");
    }
    void TearDown() override {
        WriteClientPath(DefaultClientPath());
        KillVorelInstance();
    }

    // libvorel.ini with these [Connection] lines, read afresh.
    static void UseConnection(const std::string& lines) {
        WriteConfiguration("[ConfigPath]\nPathName=" + DefaultClientPath() + "\n[Connection]\n" + lines + "\n");
        KillVorelInstance();
    }
};

// One attach through the relay: the client's setting and the server's.
struct WireCase {
    const char* name;
    const char* setting;  // the [Connection] WireCrypt line
    bool clearServer;     // the server with WireCrypt = Disabled, else the installed one
    bool attaches;
    bool markerInClear;  // the marker crosses the wire readable
};

void PrintTo(const WireCase& wire, std::ostream* out) { *out << wire.name; }

class WireCryptTest : public WireTest, public ::testing::WithParamInterface<WireCase> {};

TEST_P(WireCryptTest, MarkerCrossesInClearOnlyWhereNeitherSideEncrypts) {
    const WireCase& wire = GetParam();
    PrivateServer& server = wire.clearServer ? *TheServers().clear : *TheServers().installed;
    RecordingRelay relay(server.Port());
    ASSERT_TRUE(relay.Start());
    UseConnection(wire.setting);
    Watchdog guard("an attach through the relay", 60);
    CDataBase db(relay.PathOf(server.DatabaseFile("wire.fdb")).c_str());
    const bool attached = db.Connect(server.User().c_str(), server.Password().c_str());
    ASSERT_EQ(attached, wire.attaches) << Last().text;
    if (!attached) {
        // The client's own reason: it refuses, or the server does.
        const LastError why = Last();
        EXPECT_EQ(why.code, kWireCryptIncompatible) << why.text;
        EXPECT_EQ(relay.Recorded().find(kMarker), std::string::npos);
        return;
    }
    {
        CTable table(db);
        ASSERT_TRUE(table.SetStringParamAt(kMarker, 0)) << Last().text;
        ASSERT_TRUE(table.ExecQuery("INSERT INTO MARKED VALUES (1, ?)")) << Last().text;
        table.ClearParams();
        ASSERT_TRUE(table.ExecQuery("SELECT V FROM MARKED WHERE N = 1")) << Last().text;
        char value[64] = {};
        table.GetStringValueAt(value, sizeof value, 0);
        EXPECT_STREQ(value, kMarker);
        // Left as it was for the next case.
        EXPECT_TRUE(table.RollBack()) << Last().text;
    }
    EXPECT_TRUE(db.Disconnect());
    const std::string recorded = relay.Recorded();
    EXPECT_GT(recorded.size(), 1000u);
    EXPECT_EQ(recorded.find(kMarker) != std::string::npos, wire.markerInClear);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, WireCryptTest,
    ::testing::Values(WireCase{"DisabledOnTheClearServer", "WireCrypt=Disabled", true, true, true},
                      WireCase{"EnabledOnTheClearServer", "WireCrypt=Enabled", true, true, true},
                      WireCase{"RequiredOnTheClearServerIsRefused", "WireCrypt=Required", true, false, false},
                      WireCase{"EnabledOnTheInstalledServer", "WireCrypt=Enabled", false, true, false},
                      WireCase{"RequiredOnTheInstalledServer", "WireCrypt=required", false, true, false},
                      WireCase{"DisabledOnTheInstalledServerIsRefused", "WireCrypt=Disabled", false, false, false}),
    [](const ::testing::TestParamInfo<WireCase>& info) { return std::string(info.param.name); });

// Reads every row of TEXTS through a relay, and gives the bytes the server
// sent and the rows and characters read.
struct Read {
    long long bytes = 0;
    long rows = 0;
    long long characters = 0;
};

Read ReadTexts(PrivateServer& server) {
    RecordingRelay relay(server.Port());
    Read read;
    if (!relay.Start()) return read;
    CDataBase db(relay.PathOf(server.DatabaseFile("wire.fdb")).c_str());
    if (!db.Connect(server.User().c_str(), server.Password().c_str())) {
        ADD_FAILURE() << Last().text;
        return read;
    }
    relay.Clear();
    {
        CTable table(db);
        EXPECT_TRUE(table.ExecQuery("SELECT N, T FROM TEXTS ORDER BY N")) << Last().text;
        char text[256];
        for (; !table.IsEof(); table.MoveNext()) {
            table.GetStringValueAt(text, sizeof text, 1);
            read.characters += static_cast<long long>(std::string(text).size());
            ++read.rows;
        }
        table.Commit();
    }
    read.bytes = relay.BytesToClient();
    db.Disconnect();
    return read;
}

TEST_F(WireTest, CompressionHalvesTheBytesOfRepetitiveRows) {
    Watchdog guard("reading the rows twice", 120);
    PrivateServer& server = *TheServers().clear;
    // Encryption off on both sides, so that only compression tells them apart.
    UseConnection("WireCrypt=Disabled\nWireCompression=false");
    const Read plain = ReadTexts(server);
    UseConnection("WireCrypt=Disabled\nWireCompression=true");
    const Read compressed = ReadTexts(server);
    EXPECT_EQ(plain.rows, 20000);
    EXPECT_EQ(compressed.rows, plain.rows);
    EXPECT_EQ(compressed.characters, plain.characters);
    EXPECT_GT(plain.bytes, plain.characters);
    EXPECT_LE(compressed.bytes * 2, plain.bytes) << "compressed " << compressed.bytes << ", plain " << plain.bytes;
}

TEST_F(WireTest, CompressionIsWhatTheServerSeesOnTheAttachment) {
    Watchdog guard("asking the server", 60);
    PrivateServer& server = *TheServers().installed;
    const auto compressed = [&server] {
        CDataBase db(server.DatabasePath("wire.fdb").c_str());
        if (!db.Connect(server.User().c_str(), server.Password().c_str())) return Last().text;
        CTable table(db);
        char value[16] = {};
        if (table.ExecQuery("SELECT RDB$GET_CONTEXT('SYSTEM', 'WIRE_COMPRESSED') FROM RDB$DATABASE"))
            table.GetStringValueAt(value, sizeof value, 0);
        table.Commit();
        return std::string(value);
    };
    UseConnection("WireCompression=true");
    EXPECT_EQ(compressed(), "TRUE");
    UseConnection("WireCompression=false");
    EXPECT_EQ(compressed(), "FALSE");
}

TEST_F(WireTest, AuthClientLimitsThePluginsTheClientTries) {
    Watchdog guard("attaching with each plugin list", 60);
    PrivateServer& server = *TheServers().installed;
    const auto attaches = [&server] {
        CDataBase db(server.DatabasePath("wire.fdb").c_str());
        return db.Connect(server.User().c_str(), server.Password().c_str());
    };
    UseConnection("AuthClient=Srp256, Srp");
    EXPECT_TRUE(attaches()) << Last().text;
    // The server authenticates with Srp alone: a client that may only use
    // the legacy plugin is refused, with the client's reason.
    UseConnection("AuthClient=Legacy_Auth");
    EXPECT_FALSE(attaches());
    EXPECT_GT(Last().code, 0) << Last().text;
}

}  // namespace
}  // namespace vorel_test
