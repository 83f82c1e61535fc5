// The way to the server against the fake client: the configuration item of
// the block ([Connection] WireCrypt, WireCompression, AuthClient) byte for
// byte and its absence, the refusal of values that could change other
// client settings, StatementTimeout's session statement, the failover walk
// of Connect (which failures move on and which stop), GetAttachedPath and
// GetReplicaMode's info call and answers.
#include <cstdint>
#include <string>
#include <vector>

#include "fake_fixture.h"
#include "last_error.h"

namespace {

using vorel_test::Last;
using vorel_test::LastError;

const char kPath[] = "/data/base.fdb";
const char kSecond[] = "replica/3050:/data/base.fdb";
const char kThird[] = "third/3050:/data/base.fdb";
const char kUser[] = "SYSDBA";
const char kPassword[] = "masterkey";

std::string Item(int tag, const std::string& text) {
    return static_cast<char>(tag) + std::string(1, static_cast<char>(text.size())) + text;
}

// Today's block: version, 90 page buffers, forced writes off, then user and
// password, then the default data type bind.
const std::string kToday = std::string("\x01\x05\x01\x5a\x18\x01\x00", 7) + Item(isc_dpb_user_name, kUser) +
                           Item(isc_dpb_password, kPassword) +
                           Item(93, "time zone to legacy;decfloat to legacy;int128 to legacy");
// isc_dpb_config: the client's configuration for one attachment.
constexpr int kConfigItem = 87;
constexpr unsigned char kReplicaModeItem = 146;


class NetworkTest : public fake::ClientTest {
protected:
    // libvorel.ini naming the fake with these [Connection] lines.
    static void UseConnection(const std::string& lines) {
        UseConfiguration("[ConfigPath]\nPathName=" + vorel_test::DefaultClientPath() + "\n[Connection]\n" + lines);
        fake::Reset();
    }
    static std::vector<std::string> AttachedPaths() {
        std::vector<std::string> paths;
        for (const fake::Call& call : fake::CallsNamed("isc_attach_database")) paths.push_back(call.Text("path"));
        return paths;
    }
    static std::string AttachedPath(CDataBase& db) {
        char attached[256] = {};
        db.GetAttachedPath(attached, sizeof attached);
        return attached;
    }
};

// --- The configuration item ---------------------------------------------------

TEST_F(NetworkTest, WireSettingsBecomeOneConfigurationItemAfterTheOthersOnlyWhenSet) {
    const std::string longest(180, 'a');
    struct Case {
        std::string connection;
        std::string tail;  // what follows today's block
    } cases[] = {
        // None set, or set empty: exactly today's block.
        {"", ""},
        {"WireCrypt=\nWireCompression=\nAuthClient=\nStatementTimeout=\n", ""},
        // StatementTimeout is no item: it is given to the session.
        {"StatementTimeout=1000\n", ""},
        {"WireCrypt=Required\n", Item(kConfigItem, "WireCrypt = Required\n")},
        {"WireCrypt=enabled\n", Item(kConfigItem, "WireCrypt = Enabled\n")},
        {"WireCrypt = DISABLED \n", Item(kConfigItem, "WireCrypt = Disabled\n")},
        {"WireCompression=true\n", Item(kConfigItem, "WireCompression = true\n")},
        {"WireCompression=False\n", Item(kConfigItem, "WireCompression = false\n")},
        {"AuthClient=Srp256, Srp\n", Item(kConfigItem, "AuthClient = Srp256, Srp\n")},
        {"AuthClient=Srp;Legacy_Auth\n", Item(kConfigItem, "AuthClient = Srp;Legacy_Auth\n")},
        // One item, its lines in one order whatever the order of the file.
        {"AuthClient=Srp\nWireCompression=true\nWireCrypt=Required\n",
         Item(kConfigItem, "WireCrypt = Required\nWireCompression = true\nAuthClient = Srp\n")},
        // The longest of each still fits the item's one length byte.
        {"WireCrypt=Disabled\nWireCompression=false\nAuthClient=" + longest + "\n",
         Item(kConfigItem, "WireCrypt = Disabled\nWireCompression = false\nAuthClient = " + longest + "\n")},
        // After every other item, the session's time zone too.
        {"WireCrypt=Required\nSessionTimeZone=UTC\nRole=R\n",
         Item(isc_dpb_sql_role_name, "R") + Item(91, "UTC") + Item(kConfigItem, "WireCrypt = Required\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connection);
        UseConnection(c.connection);
        // A server that keeps a statement timeout.
        fake::SetOdsVersion(13);
        CDataBase db(kPath);
        ASSERT_TRUE(db.Connect(kUser, kPassword)) << Last().text;
        ASSERT_TRUE(db.Create(kUser, kPassword)) << Last().text;
        for (const char* function : {"isc_attach_database", "isc_create_database"}) {
            const std::vector<fake::Call> calls = fake::CallsNamed(function);
            ASSERT_EQ(calls.size(), 1u) << function;
            EXPECT_EQ(calls[0].Text("dpb"), kToday + c.tail) << function;
        }
        // The settings never pass through the client's expansion.
        for (const fake::Call& expand : fake::CallsNamed("isc_expand_dpb")) EXPECT_FALSE(expand.Has("item3"));
        EXPECT_EQ(fake::Live().expandedBlocks, 0);
    }
}

// A value that could add a line of its own to the client's configuration,
// or is not one the client knows, leaves the table not ready: no client
// call, and GetVorelLastError names the setting.
TEST_F(NetworkTest, WireValuesThatCouldChangeOtherClientSettingsLeaveTheTableNotReady) {
    struct Case {
        std::string connection;
        const char* setting;
    } cases[] = {
        {"WireCrypt=Sometimes\n", "WireCrypt"},
        // Characters that could end a line for some reader of the client's
        // configuration (a carriage return ends one for Windows' reader of
        // this file itself, before the library sees the value).
        {"WireCrypt=Required\fAuthClient = Legacy_Auth\n", "WireCrypt"},
        {"WireCompression=yes\n", "WireCompression"},
        {"WireCompression=1\n", "WireCompression"},
        {"AuthClient=Srp\vWireCrypt = Disabled\n", "AuthClient"},
        {"AuthClient=Srp\fWireCrypt = Disabled\n", "AuthClient"},
        {"AuthClient=Srp = Legacy_Auth\n", "AuthClient"},
        {"AuthClient=Srp#\n", "AuthClient"},
        {"AuthClient=Srp'\n", "AuthClient"},
        {"AuthClient=$(root)\n", "AuthClient"},
        {"AuthClient=, ,\n", "AuthClient"},
        {"AuthClient=" + std::string(181, 'a') + "\n", "AuthClient"},
        {"StatementTimeout=0\n", "StatementTimeout"},
        {"StatementTimeout=-5\n", "StatementTimeout"},
        {"StatementTimeout=1s\n", "StatementTimeout"},
        {"StatementTimeout=86400001\n", "StatementTimeout"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connection);
        UseConnection(c.connection);
        CDataBase db(kPath);
        EXPECT_FALSE(db.Connect(kUser, kPassword));
        const LastError why = Last();
        EXPECT_EQ(why.code, -1);
        EXPECT_NE(why.text.find(std::string("[Connection] ") + c.setting), std::string::npos) << why.text;
        EXPECT_TRUE(fake::CallNames().empty());
    }
}

// --- StatementTimeout -------------------------------------------------------------

TEST_F(NetworkTest, StatementTimeoutIsGivenToAFirebird4SessionOnceAfterTheAttach) {
    UseConnection("StatementTimeout=1500\n");
    fake::SetOdsVersion(13);
    CDataBase db(kPath);
    ASSERT_TRUE(db.Connect(kUser, kPassword)) << Last().text;
    std::vector<std::string> names;
    for (const std::string& name : fake::CallNames())
        if (name != "isc_expand_dpb" && name != "isc_vax_integer" && name != "isc_free") names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"isc_attach_database", "isc_database_info", "isc_dsql_execute_immediate"}));
    const fake::Call info = fake::CallsNamed("isc_database_info")[0];
    EXPECT_EQ(info.Text("items"), std::string({static_cast<char>(isc_info_ods_version), isc_info_end}));
    const fake::Call set = fake::CallsNamed("isc_dsql_execute_immediate")[0];
    EXPECT_EQ(set.Text("sql"), "SET STATEMENT TIMEOUT 1500 MILLISECOND");
    EXPECT_EQ(set.Value("tra"), 0);
    EXPECT_EQ(set.Value("db"), info.Value("db"));
    EXPECT_EQ(fake::Live().databases, 1);
}

TEST_F(NetworkTest, StatementTimeoutAServerCannotKeepFailsTheAttachAndLeavesNothingAttached) {
    struct Case {
        const char* name;
        int ods;
        bool withoutDatabaseInfo;
        ISC_STATUS statementFails;  // 0: the statement runs
        long code;                  // what GetVorelLastError gives
    } cases[] = {
        {"a Firebird 3 server", 12, false, 0, -1},
        {"a client that cannot ask", 13, true, 0, -1},
        {"a statement the server refuses", 13, false, isc_dsql_error, isc_dsql_error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.withoutDatabaseInfo)
            UseConfiguration("[ConfigPath]\nPathName=" + fake::ClientPathWithout("isc_database_info") +
                             "\n[Connection]\nStatementTimeout=1000\n");
        else
            UseConnection("StatementTimeout=1000\n");
        fake::Reset();
        fake::SetOdsVersion(c.ods);
        if (c.statementFails != 0) fake::Fail("isc_dsql_execute_immediate", c.statementFails);
        CDataBase db(kPath);
        EXPECT_FALSE(db.Connect(kUser, kPassword));
        const LastError why = Last();
        EXPECT_EQ(why.code, c.code) << why.text;
        if (c.code == -1) {
            EXPECT_NE(why.text.find("StatementTimeout"), std::string::npos) << why.text;
        }
        EXPECT_EQ(fake::CountOf("isc_detach_database"), 1);
        EXPECT_EQ(fake::Live().databases, 0);
        EXPECT_EQ(AttachedPath(db), "");
        if (c.statementFails == 0) {
            EXPECT_EQ(fake::CountOf("isc_dsql_execute_immediate"), 0);
        }
    }
}

TEST_F(NetworkTest, StatementTimeoutIsGivenToTheSessionACreateStatementKeeps) {
    UseConnection("StatementTimeout=2000\nDataTypeBind=\n");
    fake::SetOdsVersion(13);
    CDataBase db(kPath);
    ASSERT_TRUE(db.Create("CREATE DATABASE '/data/new.fdb'", true)) << Last().text;
    std::vector<std::string> statements;
    for (const fake::Call& call : fake::CallsNamed("isc_dsql_execute_immediate")) statements.push_back(call.Text("sql"));
    EXPECT_EQ(statements,
              (std::vector<std::string>{"CREATE DATABASE '/data/new.fdb'", "SET STATEMENT TIMEOUT 2000 MILLISECOND"}));
    // On Firebird 3 the session is not kept.
    UseConnection("StatementTimeout=2000\n");
    CDataBase old(kPath);
    EXPECT_FALSE(old.Create("CREATE DATABASE '/data/new.fdb'", true));
    EXPECT_EQ(Last().code, -1);
    EXPECT_EQ(fake::Live().databases, 0);
}

// --- The failover walk --------------------------------------------------------

TEST_F(NetworkTest, ConnectWithoutFailoverPathsAttachesOnceAsToday) {
    UseConnection("");
    fake::Fail("isc_attach_database", isc_network_error);
    CDataBase db(kPath);
    EXPECT_FALSE(db.Connect(kUser, kPassword));
    EXPECT_EQ(Last().code, isc_network_error);
    EXPECT_EQ(AttachedPaths(), std::vector<std::string>{kPath});
}

// The first path fails with the code; the second is tried only when the
// code means its server cannot be reached.
TEST_F(NetworkTest, FailoverPathIsTriedOnlyWhenTheOneBeforeCannotBeReached) {
    struct Case {
        ISC_STATUS code;
        bool movesOn;
    } cases[] = {
        {isc_network_error, true},  {isc_net_connect_err, true},   {isc_net_connect_listen_err, true},
        {isc_net_lookup_err, true}, {isc_net_read_err, true},      {isc_net_write_err, true},
        {isc_connect_reject, true}, {isc_lost_db_connection, true}, {isc_conn_lost, true},
        {isc_unavailable, true},    {isc_shutdown, true},          {isc_att_shutdown, true},
        {isc_net_server_shutdown, true},
        // A server that answered: credentials, a missing file, encryption
        // levels that do not match, a database that is not one.
        {isc_login, false},         {isc_io_error, false},         {isc_wirecrypt_incompatible, false},
        {isc_bad_db_format, false}, {isc_random, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        UseConnection("");
        fake::Fail("isc_attach_database", c.code);
        CDataBase db(kPath);
        ASSERT_TRUE(db.AddFailover(kSecond));
        EXPECT_EQ(db.Connect(kUser, kPassword), c.movesOn);
        if (c.movesOn) {
            EXPECT_EQ(AttachedPaths(), (std::vector<std::string>{kPath, kSecond}));
            EXPECT_EQ(AttachedPath(db), kSecond);
            EXPECT_EQ(Last().code, 0);
            EXPECT_EQ(fake::Live().databases, 1);
        } else {
            EXPECT_EQ(AttachedPaths(), std::vector<std::string>{kPath});
            EXPECT_EQ(Last().code, c.code);
            EXPECT_EQ(fake::Live().databases, 0);
        }
        // Each attempt's block is the same, and every copy released.
        for (const fake::Call& attach : fake::CallsNamed("isc_attach_database"))
            EXPECT_EQ(attach.Text("dpb"), kToday);
        EXPECT_EQ(fake::Live().expandedBlocks, 0);
    }
}

TEST_F(NetworkTest, EveryConnectWalksTheListFromTheStartInTheOrderAdded) {
    UseConnection("");
    CDataBase db(kPath);
    ASSERT_TRUE(db.AddFailover(kSecond));
    ASSERT_TRUE(db.AddFailover(kThird));
    // Neither of the first two answers: the third attaches.
    fake::Fail("isc_attach_database", isc_network_error, 1);
    fake::Fail("isc_attach_database", isc_net_read_err, 2);
    ASSERT_TRUE(db.Connect(kUser, kPassword)) << Last().text;
    EXPECT_EQ(AttachedPaths(), (std::vector<std::string>{kPath, kSecond, kThird}));
    EXPECT_EQ(AttachedPath(db), kThird);
    // The next Connect detaches and starts again from the object's own path.
    fake::ClearCalls();
    ASSERT_TRUE(db.Connect(kUser, kPassword)) << Last().text;
    EXPECT_EQ(fake::CountOf("isc_detach_database"), 1);
    EXPECT_EQ(AttachedPaths(), std::vector<std::string>{kPath});
    EXPECT_EQ(AttachedPath(db), kPath);
    // None answers: the last path's reason.
    fake::ClearCalls();
    fake::Fail("isc_attach_database", isc_network_error, 1);
    fake::Fail("isc_attach_database", isc_network_error, 2);
    fake::Fail("isc_attach_database", isc_net_connect_err, 3);
    EXPECT_FALSE(db.Connect(kUser, kPassword));
    EXPECT_EQ(AttachedPaths(), (std::vector<std::string>{kPath, kSecond, kThird}));
    EXPECT_EQ(Last().code, isc_net_connect_err);
    EXPECT_EQ(AttachedPath(db), "");
    EXPECT_EQ(fake::Live().databases, 0);
}

TEST_F(NetworkTest, ForcedWritesRefusalIsRetriedOnTheSamePathBeforeAnyOther) {
    UseConnection("");
    fake::Fail("isc_attach_database", isc_adm_task_denied);
    CDataBase db(kPath);
    ASSERT_TRUE(db.AddFailover(kSecond));
    ASSERT_TRUE(db.Connect(kUser, kPassword)) << Last().text;
    EXPECT_EQ(AttachedPaths(), (std::vector<std::string>{kPath, kPath}));
    EXPECT_EQ(AttachedPath(db), kPath);
}

TEST_F(NetworkTest, AddFailoverMakesNoClientCallAndRefusesWhatIsNoPath) {
    // Not even a client that cannot be loaded stops it.
    UseClient(vorel_test::PrivateDirectory() + "/no-such-client.so");
    CDataBase db(kPath);
    EXPECT_TRUE(db.AddFailover(kSecond));
    EXPECT_EQ(Last().code, 0);
    for (const char* path : {static_cast<const char*>(nullptr), ""}) {
        EXPECT_FALSE(db.AddFailover(path));
        EXPECT_EQ(Last().code, -1);
    }
    EXPECT_FALSE(db.AddFailover(std::string(32768, 'p').c_str()));
    EXPECT_EQ(Last().code, -1);
    EXPECT_TRUE(db.AddFailover(std::string(32767, 'p').c_str()));
    EXPECT_TRUE(fake::CallNames().empty());
}

TEST_F(NetworkTest, AttachedPathIsCutToTheRoomAndEmptyWhenNotAttached) {
    UseConnection("");
    CDataBase db(kPath);
    char room[8] = "xxxxxxx";
    db.GetAttachedPath(room, sizeof room);
    EXPECT_STREQ(room, "");
    EXPECT_EQ(Last().code, -1);
    ASSERT_TRUE(db.Connect(kUser, kPassword));
    db.GetAttachedPath(room, sizeof room);
    EXPECT_STREQ(room, "/data/b");
    char one[1] = {'x'};
    db.GetAttachedPath(one, 1);
    EXPECT_EQ(one[0], '\0');
    db.GetAttachedPath(nullptr, 10);
    char untouched[2] = {'x', 'y'};
    db.GetAttachedPath(untouched, 0);
    EXPECT_EQ(untouched[0], 'x');
    // Asked of the object alone: the attach was the last client call.
    EXPECT_EQ(fake::CallNames().back(), "isc_free");
}

// --- GetReplicaMode -----------------------------------------------------------------

TEST_F(NetworkTest, ReplicaModeAsksTheServerWithOneInfoCall) {
    struct Case {
        int answer;  // SetReplicaMode
        int mode;
        long code;
    } cases[] = {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {3, -1, -1}, {-1, -1, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        UseConnection("");
        CDataBase db(kPath);
        ASSERT_TRUE(db.Connect(kUser, kPassword));
        const std::int64_t handle = fake::CallsNamed("isc_attach_database")[0].Value("dbAfter");
        fake::ClearCalls();
        fake::SetReplicaMode(c.answer);
        EXPECT_EQ(db.GetReplicaMode(), c.mode);
        const LastError why = Last();
        EXPECT_EQ(why.code, c.code) << why.text;
        if (c.code == -1) {
            EXPECT_NE(why.text.find("replica"), std::string::npos) << why.text;
        }
        const std::vector<fake::Call> infos = fake::CallsNamed("isc_database_info");
        ASSERT_EQ(infos.size(), 1u);
        EXPECT_EQ(infos[0].Text("items"), std::string({static_cast<char>(kReplicaModeItem), isc_info_end}));
        EXPECT_EQ(infos[0].Value("db"), handle);
    }
}

TEST_F(NetworkTest, ReplicaModeFailsWithoutAnAttachmentACallOrAClientThatCanAsk) {
    UseConnection("");
    CDataBase detached(kPath);
    EXPECT_EQ(detached.GetReplicaMode(), -1);
    EXPECT_EQ(Last().code, -1);
    EXPECT_EQ(fake::CountOf("isc_database_info"), 0);

    CDataBase db(kPath);
    ASSERT_TRUE(db.Connect(kUser, kPassword));
    fake::Fail("isc_database_info", isc_network_error);
    EXPECT_EQ(db.GetReplicaMode(), -1);
    EXPECT_EQ(Last().code, isc_network_error);

    UseConfiguration("[ConfigPath]\nPathName=" + fake::ClientPathWithout("isc_database_info") + "\n");
    fake::Reset();
    CDataBase without(kPath);
    ASSERT_TRUE(without.Connect(kUser, kPassword));
    EXPECT_EQ(without.GetReplicaMode(), -1);
    const LastError why = Last();
    EXPECT_EQ(why.code, -1);
    EXPECT_NE(why.text.find("isc_database_info"), std::string::npos) << why.text;
}

}  // namespace
