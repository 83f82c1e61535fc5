// CDataBase against the fake client: the calls each operation makes, with
// their arguments, the connection parameter block byte for byte, and what
// becomes of the attachment handle on every path.
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "fake_fixture.h"

namespace {

// These are arrays and not pointers so that sizeof minus one gives the length of the text: 14 for
// this path.
const char kPath[] = "/data/base.fdb";
const char kUser[] = "SYSDBA";
const char kPassword[] = "masterkey";
// The statement names a database other than kPath, so a test can tell which of the two was used.
const char kCreateSql[] = "CREATE DATABASE '/data/new.fdb' USER 'SYSDBA' PASSWORD 'masterkey'";

// The text is built byte by byte because the blocks contain zeros. A string made from a C literal
// would end at the first one, and kSettings itself ends in a zero byte.
std::string Bytes(std::initializer_list<int> bytes) {
    std::string text;
    for (int byte : bytes) text += static_cast<char>(byte);
    return text;
}

// One (tag, length, text) item of a parameter block.
std::string Item(int tag, const std::string& text) {
    // The length takes one byte, so text may be at most 255 bytes long; 256 would be written as 0.
    // For example, tag 93 with "abc" gives the five bytes 93, 3, 'a', 'b', 'c'.
    return static_cast<char>(tag) + std::string(1, static_cast<char>(text.size())) + text;
}

// Version, 90 page buffers, forced writes off.
const std::string kSettings = Bytes({1, 5, 1, 90, 24, 1, 0});

// The user comes before the password, the order in which the library names the two to
// isc_expand_dpb. Blocks are compared as whole strings, so the order matters.
std::string Identity(const std::string& user = kUser, const std::string& password = kPassword) {
    return Item(isc_dpb_user_name, user) + Item(isc_dpb_password, password);
}

// The data type bind item sent after user and password unless configured
// otherwise (tag 93, isc_dpb_set_bind).
const char kDefaultBind[] = "time zone to legacy;decfloat to legacy;int128 to legacy";
const std::string kBind = Item(93, kDefaultBind);
// isc_dpb_session_time_zone, Firebird 4's item ([Connection] SessionTimeZone).
constexpr int kSessionTimeZoneItem = 91;

using Names = std::vector<std::string>;

// Nothing is attached beforehand: a test builds its own CDataBase and attaches it, which keeps the
// record of calls free of other attachments.
class DatabaseTest : public fake::ClientTest {
protected:
    // Names the default client with these further settings, then attaches
    // and creates with them: both give ready. True when the client was
    // called; a table that is not ready calls nothing.
    bool ConnectAndCreateWith(const std::string& settings, bool ready) {
        // The configuration has to be in place before the object is used, and Reset comes after it
        // so that calls made while the client changed are not counted.
        UseConfiguration("[ConfigPath]\nPathName=" + vorel_test::DefaultClientPath() + "\n" + settings);
        fake::Reset();
        CDataBase db(kPath);
        EXPECT_EQ(db.Connect(kUser, kPassword), ready);
        EXPECT_EQ(db.Create(kUser, kPassword), ready);
        if (!ready) {
            EXPECT_TRUE(fake::CallNames().empty());
        }
        // The caller uses the result to skip its checks on the block when no call was made that
        // could carry one.
        return ready;
    }
    // The one recorded call of function (a failure when there is not exactly one).
    static fake::Call Only(const std::string& function) {
        const std::vector<fake::Call> calls = fake::CallsNamed(function);
        EXPECT_EQ(calls.size(), 1u) << function;
        // A failed EXPECT does not leave the function, so an empty record must not be indexed. The
        // empty Call lets the caller's own checks fail in the ordinary way.
        return calls.empty() ? fake::Call() : calls[0];
    }
    // The handle the last attach, create or creating statement handed out.
    static std::int64_t LastHandle() {
        // Later calls overwrite earlier ones, so the newest handle remains. It is read from the
        // record of calls, so it must be fetched before ClearCalls or DetachedBy empties that
        // record; without such a call the result is 0.
        std::int64_t handle = 0;
        for (const fake::Call& call : fake::Calls())
            if (call.function == "isc_attach_database" || call.function == "isc_create_database" ||
                call.function == "isc_dsql_execute_immediate")
                handle = call.Value("dbAfter");
        return handle;
    }
    // Disconnect, reporting the handle it detached (0: it made no call).
    static std::int64_t DetachedBy(CDataBase& db) {
        // This really disconnects the object and clears the record first. Tests therefore use it
        // as a last step to find out which handle the object was holding.
        fake::ClearCalls();
        EXPECT_TRUE(db.Disconnect());
        const std::vector<fake::Call> detaches = fake::CallsNamed("isc_detach_database");
        return detaches.empty() ? 0 : detaches[0].Value("db");
    }
    // The path names a library that does not exist, so loading the client fails and the library is
    // not ready.
    static void MakeNotReady() { UseClient(vorel_test::PrivateDirectory() + "/no-such-client.so"); }
    static void MakeReady() { UseClient(vorel_test::DefaultClientPath()); }
};

// --- The connection parameter block ------------------------------------------

// ClientInterface=isc (and any case of it) is the isc_* calls, each as
// without the setting: the attach, a table's transaction and statement,
// the detach.
TEST_F(DatabaseTest, ClientInterfaceIscMakesTheCallsOfNoSetting) {
    auto session = [] {
        fake::ClearCalls();
        CDataBase db(kPath);
        EXPECT_TRUE(db.Connect(kUser, kPassword));
        {
            CTable table(db);
            EXPECT_TRUE(table.ExecImmediateQuery("DELETE FROM T"));
            EXPECT_TRUE(table.Commit());
        }
        EXPECT_TRUE(db.Disconnect());
        return fake::CallNames();
    };
    const Names plain = session();
    for (const char* value : {"isc", "ISC"}) {
        SCOPED_TRACE(value);
        UseConfiguration("[ConfigPath]\nPathName=" + vorel_test::DefaultClientPath() +
                         "\n[Connection]\nClientInterface=" + value + "\n");
        EXPECT_EQ(session(), plain);
    }
    EXPECT_NE(std::find(plain.begin(), plain.end(), "isc_start_transaction"), plain.end());
}

TEST_F(DatabaseTest, ConnectExpandsTheBlockAndAttachesWithIt) {
    CDataBase db(kPath);
    ASSERT_TRUE(db.Connect(kUser, kPassword));

    // The client's block is freed after the attach, not before, because the attach reads from it.
    EXPECT_EQ(fake::CallNames(), (Names{"isc_expand_dpb", "isc_attach_database", "isc_free"}));
    const fake::Call expand = Only("isc_expand_dpb");
    // Seven bytes: one for the version, then two items of three bytes each, with tag, length and
    // value.
    EXPECT_EQ(expand.Value("dpbLength"), 7);
    EXPECT_EQ(expand.Text("dpb"), kSettings);
    EXPECT_EQ(expand.Value("item1"), isc_dpb_user_name);
    EXPECT_EQ(expand.Text("text1"), kUser);
    EXPECT_EQ(expand.Value("item2"), isc_dpb_password);
    EXPECT_EQ(expand.Text("text2"), kPassword);
    EXPECT_FALSE(expand.Has("item3"));  // the list ends after two pairs

    const fake::Call attach = Only("isc_attach_database");
    // The length leaves out the terminating zero: sizeof gives 15 for the 14 characters of the
    // path.
    EXPECT_EQ(attach.Value("pathLength"), static_cast<std::int64_t>(sizeof kPath - 1));
    EXPECT_EQ(attach.Text("path"), kPath);
    // The client expects a handle of zero for a new attachment.
    EXPECT_EQ(attach.Value("db"), 0);
    EXPECT_EQ(attach.Text("dpb"), kSettings + Identity() + kBind);
    // The sum is 83 bytes: 7 for the settings, 8 for the user, 11 for the password and 57 for the
    // bind item. The client was shown just the first 7 and the two names, so the bind item was
    // added after it had expanded the block.
    EXPECT_EQ(attach.Value("dpbLength"), static_cast<std::int64_t>((kSettings + Identity() + kBind).size()));

    // The client's longer block goes back to the client.
    EXPECT_EQ(Only("isc_free").Value("known"), 1);
    // Zero here means that each block the client allocated was given back to it.
    EXPECT_EQ(fake::Live().expandedBlocks, 0);
    EXPECT_EQ(fake::Live().databases, 1);
}

// A key is sent when it has exactly seven characters. Six or eight make the table not ready, and
// an empty or missing setting sends no item.
TEST_F(DatabaseTest, EncryptKeySettingShapesTheBlock) {
    struct Case {
        const char* configuration;  // after the client path
        bool ready;
        std::string block;
    } cases[] = {
        {"", true, kSettings},
        {"[Connection]\n", true, kSettings},
        {"[Connection]\nEncryptKey=\n", true, kSettings},
        {"[Connection]\nEncryptKey=K1y2Z3w\n", true, kSettings + Item(isc_dpb_encrypt_key, "K1y2Z3w")},
        {"[Connection]\nEncryptKey=K1y2Z3\n", false, ""},
        {"[Connection]\nEncryptKey=K1y2Z3w4\n", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configuration);
        if (!ConnectAndCreateWith(c.configuration, c.ready)) continue;
        // This checks the table of cases itself: the plain settings take 7 bytes, and the key item
        // adds a tag, a length and seven characters, which makes 16.
        ASSERT_EQ(c.block.size(), c.block == kSettings ? 7u : 16u);
        const std::vector<fake::Call> expands = fake::CallsNamed("isc_expand_dpb");
        // There are two expansions, one for Connect and one for Create.
        ASSERT_EQ(expands.size(), 2u);
        for (const fake::Call& expand : expands) {
            EXPECT_EQ(expand.Value("dpbLength"), static_cast<std::int64_t>(c.block.size()));
            EXPECT_EQ(expand.Text("dpb"), c.block);
        }
        // Attach and create get the same block.
        EXPECT_EQ(Only("isc_attach_database").Text("dpb"), c.block + Identity() + kBind);
        EXPECT_EQ(Only("isc_create_database").Text("dpb"), c.block + Identity() + kBind);
    }
}

TEST_F(DatabaseTest, DataTypeBindSettingShapesTheItemAfterTheIdentity) {
    const std::string longest(255, 'b');
    struct Case {
        std::string configuration;  // after the client path
        bool ready;
        std::string tail;  // what follows user and password
    } cases[] = {
        {"", true, kBind},
        {"[Connection]\nEncryptKey=\n", true, kBind},
        // Empty: no item at all, the block of a Firebird 3 client.
        {"[Connection]\nDataTypeBind=\n", true, ""},
        {"[Connection]\nDataTypeBind=decfloat to legacy\n", true, Item(93, "decfloat to legacy")},
        {"[Connection]\nDataTypeBind = int128 to varchar ; time zone to legacy \n", true,
         Item(93, "int128 to varchar ; time zone to legacy")},
        {"[Connection]\nDataTypeBind=" + longest + "\n", true, Item(93, longest)},
        // Blank parts are no parts, as for Create(sql, true): a Firebird 4
        // server refuses some of them ("Unexpected end of command").
        {"[Connection]\nDataTypeBind=decfloat to legacy; ; ;\n", true, Item(93, "decfloat to legacy")},
        {"[Connection]\nDataTypeBind=;int128 to legacy;;  ; decfloat to legacy ;\n", true,
         Item(93, "int128 to legacy; decfloat to legacy ")},
        {"[Connection]\nDataTypeBind= ; ;\t;\n", true, ""},
        // One byte more than one item carries: refused, not cut.
        {"[Connection]\nDataTypeBind=" + longest + "b\n", false, ""},
        {"[Connection]\nDataTypeBind=" + longest + longest + "\n", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configuration.substr(0, 60));
        if (!ConnectAndCreateWith(c.configuration, c.ready)) continue;
        // The client expands today's block; the bind follows its items.
        for (const fake::Call& expand : fake::CallsNamed("isc_expand_dpb")) EXPECT_EQ(expand.Text("dpb"), kSettings);
        const std::string block = kSettings + Identity() + c.tail;
        for (const char* function : {"isc_attach_database", "isc_create_database"}) {
            EXPECT_EQ(Only(function).Text("dpb"), block) << function;
            EXPECT_EQ(Only(function).Value("dpbLength"), static_cast<std::int64_t>(block.size())) << function;
        }
        // Every longer block the client made goes back to it.
        EXPECT_EQ(fake::CountOf("isc_free"), 2);
        EXPECT_EQ(fake::Live().expandedBlocks, 0);
    }
}

TEST_F(DatabaseTest, ForcedWritesSettingShapesTheBlock) {
    // This is kSettings without its last three bytes, the forced writes item. What is left is the
    // version and the page buffers.
    const std::string withoutItem = Bytes({1, 5, 1, 90});
    struct Case {
        const char* configuration;  // after the client path
        bool ready;
        std::string block;
    } cases[] = {
        {"[Connection]\nForcedWrites=\n", true, kSettings},
        {"[Connection]\nForcedWrites=off\n", true, kSettings},
        {"[connection]\nforcedwrites=OFF\n", true, kSettings},
        {"[Connection]\nForcedWrites=keep\n", true, withoutItem},
        {"[Connection]\nForcedWrites=Keep\nEncryptKey=K1y2Z3w\n", true,
         withoutItem + Item(isc_dpb_encrypt_key, "K1y2Z3w")},
        {"[Connection]\nForcedWrites=on\n", false, ""},
        {"[Connection]\nForcedWrites=keeping\n", false, ""},
        {"[Connection]\nForcedWrites=0\n", false, ""},
    };
    // The value is compared as a whole word and without regard to case: "OFF" and "Keep" are
    // accepted, while "keeping" is refused although it starts with a valid word. A refused value
    // leaves the table not ready.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configuration);
        if (!ConnectAndCreateWith(c.configuration, c.ready)) continue;
        EXPECT_EQ(Only("isc_attach_database").Text("dpb"), c.block + Identity() + kBind);
        EXPECT_EQ(Only("isc_create_database").Text("dpb"), c.block + Identity() + kBind);
    }
}

// [Connection] CharacterSet, Role and ConnectTimeout: each an item of its own
// after the data type bind item, in that order, only when set.
TEST_F(DatabaseTest, ConnectionSettingsAreAppendedAfterTodaysItemsOnlyWhenSet) {
    const std::string longest(255, 'r');
    const std::string characterSet = Item(isc_dpb_lc_ctype, "UTF8");
    const std::string role = Item(isc_dpb_sql_role_name, "READER");
    // The timeout as the client reads numbers: four bytes, least significant first.
    const std::string timeout3 = Bytes({isc_dpb_connect_timeout, 4, 3, 0, 0, 0});
    struct Case {
        std::string connection;  // the [Connection] lines
        std::string tail;        // what follows user and password
    } cases[] = {
        // None set: exactly today's block.
        {"", kBind},
        {"CharacterSet=\nRole=\nConnectTimeout=\n", kBind},
        {"CharacterSet=UTF8\n", kBind + characterSet},
        {"CharacterSet = WIN1252 \n", kBind + Item(isc_dpb_lc_ctype, "WIN1252")},
        {"Role=READER\n", kBind + role},
        {"Role=" + longest + "\n", kBind + Item(isc_dpb_sql_role_name, longest)},
        {"ConnectTimeout=3\n", kBind + timeout3},
        {"ConnectTimeout=0003\n", kBind + timeout3},
        {"ConnectTimeout=300\n", kBind + Bytes({isc_dpb_connect_timeout, 4, 0x2c, 1, 0, 0})},
        {"ConnectTimeout=86400\n", kBind + Bytes({isc_dpb_connect_timeout, 4, 0x80, 0x51, 1, 0})},
        // The same order whatever the order of the lines.
        {"ConnectTimeout=3\nRole=READER\nCharacterSet=UTF8\n", kBind + characterSet + role + timeout3},
        // Without the bind item they follow user and password at once.
        {"DataTypeBind=\nRole=READER\nConnectTimeout=3\n", role + timeout3},
        // The session's time zone, last of all.
        {"SessionTimeZone=\n", kBind},
        {"SessionTimeZone=Europe/Berlin\n", kBind + Item(kSessionTimeZoneItem, "Europe/Berlin")},
        {"SessionTimeZone=+02:00\nConnectTimeout=3\nRole=READER\n",
         kBind + role + timeout3 + Item(kSessionTimeZoneItem, "+02:00")},
        {"SessionTimeZone=" + std::string(255, 'z') + "\n", kBind + Item(kSessionTimeZoneItem, std::string(255, 'z'))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connection);
        UseConfiguration("[ConfigPath]\nPathName=" + vorel_test::DefaultClientPath() + "\n[Connection]\n" +
                         c.connection);
        fake::Reset();
        CDataBase db(kPath);
        ASSERT_TRUE(db.Connect(kUser, kPassword));
        ASSERT_TRUE(db.Create(kUser, kPassword));
        // The client expands today's block; the settings never pass through it.
        for (const fake::Call& expand : fake::CallsNamed("isc_expand_dpb")) {
            EXPECT_EQ(expand.Text("dpb"), kSettings);
            EXPECT_FALSE(expand.Has("item3"));
        }
        const std::string block = kSettings + Identity() + c.tail;
        for (const char* function : {"isc_attach_database", "isc_create_database"}) {
            EXPECT_EQ(Only(function).Text("dpb"), block) << function;
            EXPECT_EQ(Only(function).Value("dpbLength"), static_cast<std::int64_t>(block.size())) << function;
        }
        EXPECT_EQ(fake::Live().expandedBlocks, 0);
    }
}

TEST_F(DatabaseTest, AttachMadeAgainWithoutTheForcedWritesItemKeepsTheConnectionSettings) {
    UseConfiguration("[ConfigPath]\nPathName=" + vorel_test::DefaultClientPath() +
                     "\n[Connection]\nCharacterSet=UTF8\nRole=READER\nConnectTimeout=3\n");
    fake::Reset();
    // Only the first attach is refused, so the second one, made within the same Connect, succeeds.
    fake::Fail("isc_attach_database", isc_adm_task_denied);
    CDataBase db(kPath);
    ASSERT_TRUE(db.Connect(kUser, kPassword));
    const std::string settings = Item(isc_dpb_lc_ctype, "UTF8") + Item(isc_dpb_sql_role_name, "READER") +
                                 Bytes({isc_dpb_connect_timeout, 4, 3, 0, 0, 0});
    const std::vector<fake::Call> attaches = fake::CallsNamed("isc_attach_database");
    ASSERT_EQ(attaches.size(), 2u);
    EXPECT_EQ(attaches[0].Text("dpb"), kSettings + Identity() + kBind + settings);
    // The second block is shorter by the three bytes of the forced writes item and is otherwise
    // the same. Losing the role or the character set here would attach with other settings than
    // those configured.
    EXPECT_EQ(attaches[1].Text("dpb"), Bytes({1, 5, 1, 90}) + Identity() + kBind + settings);
    // Two attaches were made, and no expanded block is left over from either of them.
    EXPECT_EQ(fake::Live().expandedBlocks, 0);
}

// A setting the library cannot send leaves the table not ready: no client
// call, and GetVorelLastError names the setting.
TEST_F(DatabaseTest, ConnectionSettingsThatCannotBeSentLeaveTheTableNotReady) {
    // One byte more than an item can carry, the smallest length that has to be refused.
    const std::string tooLong(256, 'x');
    const std::string farTooLong(5000, 'x');  // longer than any buffer the reader is given
    // The timeouts that must be refused include signs, units, fractions and blanks inside the
    // number, zero, and 86401, one above the largest value accepted. The last case has the value 3
    // but is refused for its 300 leading zeros.
    struct Case {
        std::string connection;
        const char* setting;
    } cases[] = {
        {"CharacterSet=" + tooLong + "\n", "CharacterSet"},
        {"CharacterSet=" + farTooLong + "\n", "CharacterSet"},
        {"Role=" + tooLong + "\n", "Role"},
        {"Role=" + farTooLong + "\n", "Role"},
        {"ConnectTimeout=abc\n", "ConnectTimeout"},
        {"ConnectTimeout=3s\n", "ConnectTimeout"},
        {"ConnectTimeout=-3\n", "ConnectTimeout"},
        {"ConnectTimeout=+3\n", "ConnectTimeout"},
        {"ConnectTimeout=3.5\n", "ConnectTimeout"},
        {"ConnectTimeout=3 0\n", "ConnectTimeout"},
        {"ConnectTimeout=0\n", "ConnectTimeout"},
        {"ConnectTimeout=86401\n", "ConnectTimeout"},
        {"ConnectTimeout=4294967299\n", "ConnectTimeout"},  // 3 once cut to 32 bits
        {"ConnectTimeout=99999999999999999999999\n", "ConnectTimeout"},
        {"ConnectTimeout=" + std::string(300, '0') + "3\n", "ConnectTimeout"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connection.substr(0, 60));
        UseConfiguration("[ConfigPath]\nPathName=" + vorel_test::DefaultClientPath() + "\n[Connection]\n" +
                         c.connection);
        fake::Reset();
        CDataBase db(kPath);
        EXPECT_FALSE(db.Connect(kUser, kPassword));
        // The error is read right after Connect, before Create can set one of its own.
        char text[1024] = {};
        // The code is -1 and not one of the client's, because no client call was made that could
        // have given one. The text has to name the section and the setting, for example
        // "[Connection] Role".
        EXPECT_EQ(GetVorelLastError(text, sizeof text), -1);
        EXPECT_NE(std::string(text).find(std::string("[Connection] ") + c.setting), std::string::npos) << text;
        EXPECT_FALSE(db.Create(kUser, kPassword));
        EXPECT_TRUE(fake::CallNames().empty());
        // Connect and Create both failed, and neither left a database open.
        EXPECT_EQ(fake::Live().databases, 0);
    }
}

// A server refuses the forced writes item to a user who does not own the
// database and on a read-only database; the attach is made once more
// without it. Any other refusal, or a refusal of the block without the item,
// stands.
TEST_F(DatabaseTest, AttachRefusedForTheForcedWritesItemIsMadeOnceMoreWithoutIt) {
    const std::string withoutItem = Bytes({1, 5, 1, 90});
    // The blocks are the ones expected in turn, without user, password and bind item. The last
    // case was sent without the forced writes item from the start, so there is nothing to leave
    // out and a single attach is made.
    struct Case {
        ISC_STATUS refusal;
        bool keep;  // ForcedWrites=keep
        std::vector<std::string> blocks;
        bool attached;
    } cases[] = {
        {isc_adm_task_denied, false, {kSettings, withoutItem}, true},
        {isc_read_only_database, false, {kSettings, withoutItem}, true},
        {isc_io_error, false, {kSettings}, false},
        {isc_login, false, {kSettings}, false},
        {isc_adm_task_denied, true, {withoutItem}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.refusal) + (c.keep ? " keep" : ""));
        UseConfiguration("[ConfigPath]\nPathName=" + vorel_test::DefaultClientPath() + "\n" +
                         (c.keep ? "[Connection]\nForcedWrites=keep\n" : ""));
        fake::Reset();
        // One refusal is scripted, so a second attach, where there is one, succeeds.
        fake::Fail("isc_attach_database", c.refusal);
        CDataBase db(kPath);
        EXPECT_EQ(db.Connect(kUser, kPassword), c.attached);
        const std::vector<fake::Call> attaches = fake::CallsNamed("isc_attach_database");
        ASSERT_EQ(attaches.size(), c.blocks.size());
        for (std::size_t i = 0; i < attaches.size(); ++i) {
            EXPECT_EQ(attaches[i].Text("dpb"), c.blocks[i] + Identity() + kBind) << "attach " << i;
            // The repeated attach must start from a zero handle as well, whatever the refused one
            // did.
            EXPECT_EQ(attaches[i].Value("db"), 0) << "attach " << i;
        }
        EXPECT_EQ(fake::Live().databases, c.attached ? 1 : 0);
        EXPECT_EQ(fake::Live().expandedBlocks, 0);
        // Disconnect gives true also after a failed Connect, since having nothing to detach is not
        // an error.
        EXPECT_EQ(db.Disconnect(), true);
        EXPECT_EQ(fake::Live().databases, 0);
    }

    // Refused again without the item: false, after two attaches.
    UseClient(vorel_test::DefaultClientPath());
    fake::Reset();
    // The last case above ran with ForcedWrites=keep. With the client named afresh the item is
    // sent again, and without that there would be no second attach to refuse.
    fake::Fail("isc_attach_database", isc_adm_task_denied);
    // The second refusal is scripted for the second call. It comes for a block without the item,
    // so Connect gives up instead of trying a third time.
    fake::Fail("isc_attach_database", isc_read_only_database, 2);
    CDataBase db(kPath);
    EXPECT_FALSE(db.Connect(kUser, kPassword));
    EXPECT_EQ(fake::CountOf("isc_attach_database"), 2);
    EXPECT_EQ(fake::Live().expandedBlocks, 0);
}

TEST_F(DatabaseTest, BlockNotReplacedByTheClientIsPassedAsBuiltAndNotFreed) {
    // Without user and password the client appends nothing and keeps the block.
    CDataBase db(kPath);
    ASSERT_TRUE(db.Connect(nullptr, nullptr));
    // The fake records whether it put a new block in place of the library's. Here it did not, so
    // the block still belongs to the library.
    EXPECT_EQ(Only("isc_expand_dpb").Value("replaced"), 0);
    EXPECT_EQ(Only("isc_attach_database").Text("dpb"), kSettings + kBind);
    // 7 bytes of settings and 57 of the bind item make 64.
    EXPECT_EQ(Only("isc_attach_database").Value("dpbLength"), static_cast<std::int64_t>(7 + kBind.size()));
    // isc_free may be given only memory that the client allocated, so a block of the library's own
    // must not be passed to it.
    EXPECT_EQ(fake::CountOf("isc_free"), 0);
}

// An empty string is not the same as a null pointer: it is sent as an item of length 0, two bytes
// each for user and password, while null sends no item at all.
TEST_F(DatabaseTest, EmptyUserAndPasswordAreStillSent) {
    CDataBase db(kPath);
    ASSERT_TRUE(db.Connect("", ""));
    EXPECT_EQ(Only("isc_attach_database").Text("dpb"), kSettings + Identity("", "") + kBind);
}

TEST_F(DatabaseTest, ExpandedBlockIsLeftAloneWhenTheClientCannotFreeIt) {
    // Unlike isc_interprete, isc_free may be missing from the client: the library is still ready,
    // and both calls below succeed.
    UseClient(fake::ClientPathWithout("isc_free"));
    CDataBase db(kPath);
    ASSERT_TRUE(db.Connect(kUser, kPassword));
    ASSERT_TRUE(db.Create(kUser, kPassword));
    EXPECT_EQ(fake::CountOf("isc_free"), 0);
    // Still the client's: freeing them here would corrupt the heap at Reset.
    EXPECT_EQ(fake::Live().expandedBlocks, 2);
}

TEST_F(DatabaseTest, CredentialsOfAnyLengthUpTo255BytesAreSentWhole) {
    const std::string longest(255, 'u');
    CDataBase db(kPath);
    // The limit applies to a single item and not to the block: with both names at 255 bytes the
    // block has 7 + 257 + 257 + 57 = 578 bytes.
    ASSERT_TRUE(db.Connect(longest.c_str(), longest.c_str()));
    EXPECT_EQ(Only("isc_attach_database").Text("dpb"), kSettings + Identity(longest, longest) + kBind);
    // Create takes the same long user name, so the two operations have the same limit.
    ASSERT_TRUE(db.Create(longest.c_str(), kPassword));
    EXPECT_EQ(fake::CallsNamed("isc_create_database")[0].Text("dpb"), kSettings + Identity(longest, kPassword) + kBind);
}

TEST_F(DatabaseTest, CredentialsTheBlockCannotCarryAreRefusedBeforeAnyClientCall) {
    // A password longer than one item's length byte would be read on as
    // items of its own: here a role and a second user name.
    const std::string smuggling =
        "abcd" + Item(isc_dpb_sql_role_name, "RDB$ADMIN") + Item(isc_dpb_user_name, "SYSDBA") + std::string(240, 'x');
    // The text has 4 + 11 + 8 + 240 = 263 bytes. The check makes sure it really is over the limit,
    // since a shorter one would be sent as an ordinary password and the case would prove nothing.
    ASSERT_GT(smuggling.size(), 255u);
    const struct Case {
        const char* name;
        std::string user;
        std::string password;
    } cases[] = {
        {"user of 256", std::string(256, 'u'), kPassword},
        {"password of 256", kUser, std::string(256, 'p')},
        {"user of 40000", std::string(40000, 'u'), kPassword},
        {"password of 40000", kUser, std::string(40000, 'p')},
        {"password carrying items", kUser, smuggling},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Reset();
        CDataBase db(kPath);
        EXPECT_FALSE(db.Connect(c.user.c_str(), c.password.c_str()));
        EXPECT_FALSE(db.Create(c.user.c_str(), c.password.c_str()));
        // The refusal comes before isc_expand_dpb as well, so the client does not see the text at
        // all.
        EXPECT_TRUE(fake::CallNames().empty());
        EXPECT_EQ(fake::Live().databases, 0);
    }
}

TEST_F(DatabaseTest, ExpandedBlockIsWipedBeforeItIsReleased) {
    CDataBase db(kPath);
    ASSERT_TRUE(db.Connect(kUser, kPassword));
    ASSERT_TRUE(db.Create(kUser, kPassword));
    const std::vector<fake::Call> frees = fake::CallsNamed("isc_free");
    ASSERT_EQ(frees.size(), 2u);
    // The fake notes at the moment of isc_free whether the block still has content. The wiping
    // must come after the attach has read the block and before the release, because the library
    // may not touch the memory afterwards.
    for (const fake::Call& release : frees) {
        EXPECT_EQ(release.Value("known"), 1);
        EXPECT_EQ(release.Value("wiped"), 1) << "the password stays in freed memory";
    }
}

// --- Call order and arguments -------------------------------------------------

TEST_F(DatabaseTest, CreateWithUserCreatesThenDetaches) {
    CDataBase db(kPath);
    ASSERT_TRUE(db.Create(kUser, kPassword));

    // Create leaves the object detached: the new database is detached within the same call, and
    // the block is freed last.
    EXPECT_EQ(fake::CallNames(), (Names{"isc_expand_dpb", "isc_create_database", "isc_detach_database", "isc_free"}));
    const fake::Call create = Only("isc_create_database");
    EXPECT_EQ(create.Value("pathLength"), static_cast<std::int64_t>(sizeof kPath - 1));
    EXPECT_EQ(create.Text("path"), kPath);
    // The handle goes in as zero, and the client fills it in for the new database.
    EXPECT_EQ(create.Value("db"), 0);
    EXPECT_EQ(create.Text("dpb"), kSettings + Identity() + kBind);
    EXPECT_EQ(create.Value("type"), 0);
    // The handle detached is the one the creation handed out.
    EXPECT_EQ(Only("isc_detach_database").Value("db"), create.Value("dbAfter"));

    // Detached: nothing left to detach.
    EXPECT_EQ(DetachedBy(db), 0);
    EXPECT_EQ(fake::Live().databases, 0);
}

TEST_F(DatabaseTest, CreatedDatabaseCanBeAttached) {
    CDataBase db(kPath);
    ASSERT_TRUE(db.Create(kUser, kPassword));
    // Create left the object detached but usable, so the same object can attach to the database it
    // has just made.
    ASSERT_TRUE(db.Connect(kUser, nullptr, nullptr));
    EXPECT_EQ(fake::CallsNamed("isc_attach_database")[0].Text("path"), kPath);
    EXPECT_EQ(fake::Live().databases, 1);
}

TEST_F(DatabaseTest, CreateWithStatementRunsItAndDetaches) {
    CDataBase db(kPath);
    ASSERT_TRUE(db.Create(kCreateSql, false));

    EXPECT_EQ(fake::CallNames(), (Names{"isc_dsql_execute_immediate", "isc_detach_database"}));
    const fake::Call run = Only("isc_dsql_execute_immediate");
    // The database and transaction handles are both zero because a CREATE DATABASE statement runs
    // before there is a database to belong to. The client stores the new attachment in the first
    // of them.
    EXPECT_EQ(run.Value("db"), 0);
    EXPECT_EQ(run.Value("tra"), 0);
    // A length of 0 tells the client to read the statement up to its terminating zero.
    EXPECT_EQ(run.Value("length"), 0);
    EXPECT_EQ(run.Text("sql"), kCreateSql);
    EXPECT_EQ(run.Value("dialect"), 3);
    EXPECT_FALSE(run.Has("sqln"));  // no descriptor
    // The second argument of Create was false, so the attachment the statement made is detached
    // again at once.
    EXPECT_EQ(Only("isc_detach_database").Value("db"), run.Value("dbAfter"));
    EXPECT_EQ(DetachedBy(db), 0);
}

TEST_F(DatabaseTest, CreateWithStatementKeptAttachedUntilDestroyed) {
    std::int64_t handle = 0;
    {
        CDataBase db(kPath);
        ASSERT_TRUE(db.Create(kCreateSql, true));
        // The server's on-disk structure asked: a Firebird 3 one is given
        // nothing more (CreateByStatementSessionTest).
        EXPECT_EQ(fake::CallNames(),
                  (Names{"isc_dsql_execute_immediate", "isc_database_info", "isc_vax_integer", "isc_vax_integer"}));
        handle = LastHandle();
        ASSERT_NE(handle, 0);
        EXPECT_EQ(fake::Live().databases, 1);
    }
    EXPECT_EQ(Only("isc_detach_database").Value("db"), handle);
    EXPECT_EQ(fake::Live().databases, 0);
}

// Create(sql, true) on a server of Firebird 4 or later gives its session the
// binds and the time zone a Connect's block gives: one statement each, on
// the new attachment, outside any transaction, after the server's on-disk
// structure is asked.
TEST_F(DatabaseTest, CreateByStatementGivesTheSessionWhatConnectsBlockGives) {
    struct Case {
        std::string connection;  // the [Connection] lines
        int ods;
        Names statements;  // what runs after the CREATE DATABASE statement
    } cases[] = {
        // A Firebird 3 server has no such statements: nothing more runs.
        {"", 12, {}},
        {"SessionTimeZone=Europe/Berlin\n", 12, {}},
        {"", 13, {"SET BIND OF time zone to legacy", "SET BIND OF decfloat to legacy", "SET BIND OF int128 to legacy"}},
        {"DataTypeBind=\n", 13, {}},
        {"DataTypeBind= int128 to varchar(50) ;; decfloat to double precision;\n",
         14,
         {"SET BIND OF int128 to varchar(50) ", "SET BIND OF  decfloat to double precision"}},
        {"DataTypeBind=\nSessionTimeZone=+02:00\n", 13, {"SET TIME ZONE '+02:00'"}},
        // A quote is doubled inside the zone's literal.
        {"DataTypeBind=int128 to legacy\nSessionTimeZone=Bad'Zone\n",
         13,
         {"SET BIND OF int128 to legacy", "SET TIME ZONE 'Bad''Zone'"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connection + " ods " + std::to_string(c.ods));
        UseConfiguration("[ConfigPath]\nPathName=" + vorel_test::DefaultClientPath() + "\n[Connection]\n" +
                         c.connection);
        fake::Reset();
        fake::SetOdsVersion(c.ods);
        CDataBase db(kPath);
        ASSERT_TRUE(db.Create(kCreateSql, true));
        const std::vector<fake::Call> runs = fake::CallsNamed("isc_dsql_execute_immediate");
        ASSERT_EQ(runs.size(), c.statements.size() + 1);
        EXPECT_EQ(runs[0].Text("sql"), kCreateSql);
        const std::int64_t handle = runs[0].Value("dbAfter");
        const fake::Call asked = Only("isc_database_info");
        EXPECT_EQ(asked.Value("db"), handle);
        EXPECT_EQ(asked.Text("items"), Bytes({isc_info_ods_version, isc_info_end}));
        for (std::size_t i = 0; i < c.statements.size(); ++i) {
            EXPECT_EQ(runs[i + 1].Text("sql"), c.statements[i]);
            EXPECT_EQ(runs[i + 1].Value("db"), handle);
            EXPECT_EQ(runs[i + 1].Value("tra"), 0);
        }
        EXPECT_EQ(fake::Live().databases, 1);
    }
}

TEST_F(DatabaseTest, CreateByStatementThatCannotGiveTheSessionItsSettingsDetachesAndFails) {
    // A bind that holds more than data types is not written into a
    // statement; a statement the server refuses fails the create.
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused);
        UseConfiguration("[ConfigPath]\nPathName=" + vorel_test::DefaultClientPath() + "\n[Connection]\n" +
                         (refused ? "" : "DataTypeBind=int128 to legacy' --\n"));
        fake::Reset();
        fake::SetOdsVersion(13);
        if (refused) fake::Fail("isc_dsql_execute_immediate", isc_dsql_error, 3);
        CDataBase db(kPath);
        EXPECT_FALSE(db.Create(kCreateSql, true));
        char why[512] = {};
        const long code = GetVorelLastError(why, sizeof why);
        if (refused) {
            EXPECT_EQ(code, isc_dsql_error);
            EXPECT_EQ(fake::CountOf("isc_dsql_execute_immediate"), 3);
        } else {
            EXPECT_EQ(code, -1);
            EXPECT_NE(std::string(why).find("DataTypeBind"), std::string::npos) << why;
            EXPECT_EQ(fake::CountOf("isc_dsql_execute_immediate"), 1);
        }
        EXPECT_EQ(fake::CountOf("isc_detach_database"), 1);
        EXPECT_EQ(fake::Live().databases, 0);
        // Nothing is left to detach.
        EXPECT_TRUE(db.Disconnect());
        EXPECT_EQ(fake::CountOf("isc_detach_database"), 1);
    }
}

TEST_F(DatabaseTest, CreateByStatementWithAClientWithoutDatabaseInfoMakesTodaysCallsAlone) {
    UseClient(fake::ClientPathWithout("isc_database_info"));
    fake::SetOdsVersion(13);
    CDataBase db(kPath);
    ASSERT_TRUE(db.Create(kCreateSql, true));
    EXPECT_EQ(fake::CallNames(), (Names{"isc_dsql_execute_immediate"}));
}

// The object interface is asked only of a client that exports all three of
// its entry points, once when it is loaded; a client with no usable master
// (or a Firebird 3 client, which lacks the last two) keeps the legacy binds.
// A library built without Firebird 4's headers asks nothing of any client.
TEST_F(DatabaseTest, ObjectInterfaceIsAskedOnlyOfAFirebird4ClientOnceItIsLoaded) {
    struct Case {
        std::string client;
        int masterCalls;
    } cases[] = {
        {fake::ClientPath(), 0},
        {fake::ClientPathWithout("fb_get_master_interface"), 0},
        {fake::ObjectInterfaceClientPath(), VOREL_TEST_OBJECT_INTERFACE ? 1 : 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.client);
        UseClient(c.client);
        fake::Reset();
        CDataBase db(kPath);
        ASSERT_TRUE(db.Connect(kUser, kPassword));
        ASSERT_TRUE(db.Disconnect());
        ASSERT_TRUE(db.Connect(kUser, kPassword));
        EXPECT_EQ(fake::CountOf("fb_get_master_interface"), c.masterCalls);
        EXPECT_EQ(fake::CountOf("fb_get_statement_interface"), 0);
        EXPECT_EQ(fake::CountOf("fb_get_transaction_interface"), 0);
        for (const fake::Call& attach : fake::CallsNamed("isc_attach_database"))
            EXPECT_EQ(attach.Text("dpb"), kSettings + Identity() + kBind);
    }
}

// The creating statement gets the handle the object holds and not a zero, unlike Create with user
// and password, which starts from zero.
TEST_F(DatabaseTest, CreateWithStatementPassesTheCurrentHandle) {
    CDataBase db(kPath);
    ASSERT_TRUE(db.Connect(kUser, kPassword));
    // The handle is read before Create runs, because LastHandle would then report the one from the
    // statement.
    const std::int64_t attached = LastHandle();
    ASSERT_TRUE(db.Create(kCreateSql, true));
    EXPECT_EQ(Only("isc_dsql_execute_immediate").Value("db"), attached);
}

TEST_F(DatabaseTest, DisconnectDetachesTheAttachment) {
    CDataBase db(kPath);
    ASSERT_TRUE(db.Connect(kUser, kPassword));
    const std::int64_t handle = LastHandle();
    // The attach is removed from the record, so the detach must be the one call Disconnect makes.
    fake::ClearCalls();
    ASSERT_TRUE(db.Disconnect());
    EXPECT_EQ(fake::CallNames(), (Names{"isc_detach_database"}));
    EXPECT_EQ(Only("isc_detach_database").Value("db"), handle);
    EXPECT_EQ(fake::Live().databases, 0);
    // The handle is cleared: destruction makes no call.
    EXPECT_EQ(DetachedBy(db), 0);
}

TEST_F(DatabaseTest, DropDropsTheAttachedDatabase) {
    CDataBase db(kPath);
    ASSERT_TRUE(db.Connect(kUser, kPassword));
    const std::int64_t handle = LastHandle();
    fake::ClearCalls();
    ASSERT_TRUE(db.Drop());
    // Drop makes no detach of its own: dropping the database ends the attachment too.
    EXPECT_EQ(fake::CallNames(), (Names{"isc_drop_database"}));
    EXPECT_EQ(Only("isc_drop_database").Value("db"), handle);
    // The client cleared the handle, and the object holds what it left.
    EXPECT_EQ(DetachedBy(db), 0);
    EXPECT_EQ(fake::Live().databases, 0);
}

TEST_F(DatabaseTest, DestructionDetachesAnAttachedObject) {
    std::int64_t handle = 0;
    {
        CDataBase db(kPath);
        ASSERT_TRUE(db.Connect(kUser, kPassword));
        handle = LastHandle();
        // With the record cleared as the block ends, whatever is found afterwards comes from the
        // destructor.
        fake::ClearCalls();
    }
    EXPECT_EQ(fake::CallNames(), (Names{"isc_detach_database"}));
    EXPECT_EQ(Only("isc_detach_database").Value("db"), handle);
}

TEST_F(DatabaseTest, HeapObjectsUseTheClassAllocation) {
    std::unique_ptr<CDataBase> db(new CDataBase(kPath));
    ASSERT_NE(db, nullptr);
    EXPECT_TRUE(db->Connect(kUser, kPassword));
    // The object is still attached when reset destroys it, so an object on the heap has to detach
    // in its destructor like one on the stack.
    db.reset();
    EXPECT_EQ(fake::Live().databases, 0);
}

// --- Detached objects, readiness ---------------------------------------------

TEST_F(DatabaseTest, DetachedObjectDisconnectsButCannotDrop) {
    CDataBase db(kPath);
    // With nothing attached Disconnect has nothing to do and gives true, while Drop has no
    // database to drop and gives false. Neither calls the client.
    EXPECT_TRUE(db.Disconnect());
    EXPECT_FALSE(db.Drop());
    EXPECT_TRUE(fake::CallNames().empty());
}

TEST_F(DatabaseTest, WithoutReadyClientEverythingFailsUntouched) {
    MakeNotReady();
    CDataBase db(kPath);
    // Without a ready client Disconnect fails even on a detached object, where it gives true with
    // a ready one. Readiness is therefore checked before the handle.
    EXPECT_FALSE(db.Disconnect());
    EXPECT_FALSE(db.Drop());
    EXPECT_FALSE(db.Connect(kUser, kPassword));
    EXPECT_FALSE(db.Create(kUser, kPassword));
    EXPECT_FALSE(db.Create(kCreateSql, true));
    EXPECT_TRUE(fake::CallNames().empty());
}

TEST_F(DatabaseTest, ConnectWithoutReadyClientKeepsTheAttachment) {
    CDataBase db(kPath);
    ASSERT_TRUE(db.Connect(kUser, kPassword));
    const std::int64_t first = LastHandle();
    MakeNotReady();
    EXPECT_FALSE(db.Connect(kUser, kPassword));
    MakeReady();
    // Still attached to the first: Disconnect detaches it.
    EXPECT_EQ(DetachedBy(db), first);
    EXPECT_EQ(fake::Live().databases, 0);
}

TEST_F(DatabaseTest, ConnectTwiceDetachesTheFirstAttachmentFirst) {
    CDataBase db(kPath);
    ASSERT_TRUE(db.Connect(kUser, kPassword));
    const std::int64_t first = LastHandle();
    std::int64_t second = 0;
    {
        // A table whose work has ended, with a statement held on the first.
        CTable table(db);
        ASSERT_TRUE(table.ExecQuery("SELECT ID, NAME FROM T"));
        ASSERT_TRUE(table.Commit());
        fake::ClearCalls();
        ASSERT_TRUE(db.Connect(kUser, kPassword));
        EXPECT_EQ(fake::CallNames(), (std::vector<std::string>{"isc_detach_database", "isc_expand_dpb",
                                                               "isc_attach_database", "isc_free"}));
        EXPECT_EQ(Only("isc_detach_database").Value("db"), first);
        EXPECT_EQ(Only("isc_attach_database").Value("db"), 0);
        EXPECT_EQ(fake::Live().databases, 1);
        second = LastHandle();
        // The table forgot what died with the first attachment, and works on
        // the second.
        fake::ClearCalls();
        ASSERT_TRUE(table.ExecQuery("SELECT ID, NAME FROM T"));
        EXPECT_EQ(fake::CountOf("isc_dsql_free_statement"), 0);
        EXPECT_EQ(fake::CallsNamed("isc_start_transaction")[0].Value("db"), second);
        long id = 0;
        EXPECT_EQ(table.GetLongValueAt(id, 0), 1);
    }
    EXPECT_EQ(DetachedBy(db), second);
    EXPECT_EQ(fake::Live().databases, 0);
}

TEST_F(DatabaseTest, ConnectOnAnAttachmentWithOpenWorkFailsAndKeepsIt) {
    CDataBase db(kPath);
    ASSERT_TRUE(db.Connect(kUser, kPassword));
    const std::int64_t first = LastHandle();
    {
        CTable table(db);  // its transaction is open
        ASSERT_TRUE(table.ExecImmediateQuery("UPDATE T SET ID = 1"));
        fake::ClearCalls();
        // Nothing is asked of the client: its refusal to detach would shut
        // the attachment down.
        CTable idle(db);
        ASSERT_TRUE(idle.Commit());
        fake::ClearCalls();
        EXPECT_FALSE(db.Connect(kUser, kPassword));
        char why[256];
        EXPECT_EQ(GetVorelLastError(why, sizeof why), -1);
        EXPECT_STREQ(why,
                     "1 table of the database still holds open work (a transaction not committed or rolled back): "
                     "the database stays attached as it was");
        EXPECT_FALSE(db.Create(kUser, kPassword));
        EXPECT_EQ(GetVorelLastError(nullptr, 0), -1);
        EXPECT_EQ(fake::CallNames(), std::vector<std::string>{});
        // A refusal the library does not foresee is the client's to tell.
        ASSERT_TRUE(table.Commit());
        fake::Fail("isc_detach_database", isc_random);
        EXPECT_FALSE(db.Connect(kUser, kPassword));
        EXPECT_EQ(GetVorelLastError(nullptr, 0), isc_random);
        // Nothing lost: the table's work goes on on the first attachment.
        EXPECT_TRUE(table.ExecImmediateQuery("UPDATE T SET ID = 2"));
        EXPECT_TRUE(table.Commit());
        EXPECT_EQ(fake::CallsNamed("isc_dsql_execute_immediate")[0].Value("db"), first);
    }
    EXPECT_EQ(DetachedBy(db), first);
}

TEST_F(DatabaseTest, ConnectOnADeadAttachmentReleasesItAndAttachesAgain) {
    for (const ISC_STATUS lost : {isc_network_error, isc_net_write_err, isc_att_shutdown}) {
        SCOPED_TRACE(lost);
        fake::Reset();
        CDataBase db(kPath);
        ASSERT_TRUE(db.Connect(kUser, kPassword));
        // Its work ended (a rollback on a lost connection counts as done).
        CTable table(db);
        ASSERT_TRUE(table.RollBack());
        fake::Fail("isc_detach_database", lost);
        ASSERT_TRUE(db.Connect(kUser, kPassword));
        EXPECT_EQ(GetVorelLastError(nullptr, 0), 0);
        const std::int64_t second = LastHandle();
        // The table starts afresh on the new attachment, calling nothing on
        // the dead one's handles.
        fake::ClearCalls();
        ASSERT_TRUE(table.ExecImmediateQuery("UPDATE T SET ID = 1"));
        EXPECT_EQ(fake::CallsNamed("isc_start_transaction")[0].Value("db"), second);
        EXPECT_TRUE(table.Commit());
    }
}

TEST_F(DatabaseTest, CreateWithUserDetachesTheAttachmentHeldBefore) {
    for (const bool creationFails : {false, true}) {
        SCOPED_TRACE(creationFails ? "creation fails" : "creation succeeds");
        fake::Reset();
        CDataBase db(kPath);
        ASSERT_TRUE(db.Connect(kUser, kPassword));
        const std::int64_t first = LastHandle();
        if (creationFails) fake::Fail("isc_create_database", isc_io_error);
        EXPECT_EQ(db.Create(kUser, kPassword), !creationFails);
        EXPECT_EQ(Only("isc_create_database").Value("db"), 0);
        // The attachment held before, then the created database by the
        // creation itself.
        const std::vector<fake::Call> detaches = fake::CallsNamed("isc_detach_database");
        ASSERT_EQ(detaches.size(), creationFails ? 1u : 2u);
        EXPECT_EQ(detaches[0].Value("db"), first);
        EXPECT_EQ(DetachedBy(db), 0);
        EXPECT_EQ(fake::Live().databases, 0);
    }
}

TEST_F(DatabaseTest, MissingPathOrStatementFailsWithoutTheClient) {
    // A null path is accepted by the constructor, and the failure comes when an operation needs
    // the path.
    CDataBase noPath(nullptr);
    EXPECT_FALSE(noPath.Connect(kUser, kPassword));
    EXPECT_FALSE(noPath.Create(kUser, kPassword));
    CDataBase db(kPath);
    // The bool as second argument selects the form of Create that takes a statement. Without a
    // statement both forms of it fail.
    EXPECT_FALSE(db.Create(nullptr, true));
    EXPECT_FALSE(db.Create(nullptr, false));
    EXPECT_TRUE(fake::CallNames().empty());
}

TEST_F(DatabaseTest, PathTooLongForTheClientIsNotCut) {
    // The client takes the length of the path as a 16-bit signed number, at most 32767, so 40000
    // can't be passed. Cutting the path would name a different file, so the call is refused.
    const std::string longPath(40000, 'p');
    CDataBase db(longPath.c_str());
    EXPECT_FALSE(db.Connect(kUser, kPassword));
    EXPECT_FALSE(db.Create(kUser, kPassword));
    EXPECT_EQ(fake::CountOf("isc_attach_database"), 0);
    EXPECT_EQ(fake::CountOf("isc_create_database"), 0);
}

TEST_F(DatabaseTest, StatementCreationIgnoresThePath) {
    // The database to create is named in the statement itself, so the object's own path is not
    // needed and may be null.
    CDataBase noPath(nullptr);
    EXPECT_TRUE(noPath.Create(kCreateSql, false));
}

TEST_F(DatabaseTest, SetCheminChangesNothing) {
    CDataBase db(kPath);
    // Both setters can be called but have no effect on the attach: the path given to the
    // constructor is the one that is used.
    db.SetChemin("/other/one.fdb");
    db.SetCheminPrive("/other/two.fdb");
    ASSERT_TRUE(db.Connect(kUser, kPassword));
    EXPECT_EQ(Only("isc_attach_database").Text("path"), kPath);
}

// --- Client failures ------------------------------------------------------------

enum class Operation { Connect, CreateWithUser, CreateWithStatement, CreateKeptAttached, Disconnect, Drop };

// One row for each client call that can fail within an operation. Create with user appears twice,
// for example, because either the creation or the detach after it can fail, and these leave the
// handle in different states.
struct FailureCase {
    const char* name;
    Operation operation;
    const char* failing;  // the client call that fails
    bool attachedAfter;   // a later Disconnect still detaches
};

// GoogleTest finds this function by the argument's type and prints the name in its messages in
// place of the raw bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

// Adding the parameter interface keeps the helpers of DatabaseTest available to the parameterized
// test.
class DatabaseFailureTest : public DatabaseTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DatabaseFailureTest, FailedCallGivesFalseAndKeepsTheHandleAsTheClientLeftIt) {
    const FailureCase& c = GetParam();
    CDataBase db(kPath);
    // Disconnect and Drop work on an attachment made beforehand.
    if (c.operation == Operation::Disconnect || c.operation == Operation::Drop) {
        ASSERT_TRUE(db.Connect(kUser, kPassword));
    }
    // The failure is scripted after the attach that prepares Disconnect and Drop, and it applies
    // to one call, so the later Disconnect in DetachedBy works again.
    fake::Fail(c.failing, isc_network_error);

    // The result starts as true, so an operation the switch did not handle would fail the check
    // below instead of passing unnoticed.
    bool result = true;
    switch (c.operation) {
        case Operation::Connect:
            result = db.Connect(kUser, kPassword);
            break;
        case Operation::CreateWithUser:
            result = db.Create(kUser, kPassword);
            break;
        case Operation::CreateWithStatement:
            result = db.Create(kCreateSql, false);
            break;
        case Operation::CreateKeptAttached:
            result = db.Create(kCreateSql, true);
            break;
        case Operation::Disconnect:
            result = db.Disconnect();
            break;
        case Operation::Drop:
            result = db.Drop();
            break;
    }
    EXPECT_FALSE(result);
    // The failing call was made once: these failures are not answered with another attempt.
    EXPECT_EQ(fake::CountOf(c.failing), 1);

    // The handle has to be read first, because DetachedBy clears the record it is read from.
    const std::int64_t handle = LastHandle();
    const std::int64_t detached = DetachedBy(db);
    // A failed detach or drop leaves the handle in the object, so the attachment can still be
    // closed. A failed attach or creation gave no handle, and then a later Disconnect makes no
    // call.
    if (c.attachedAfter) {
        EXPECT_NE(detached, 0);
        EXPECT_EQ(detached, handle);
    } else {
        EXPECT_EQ(detached, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Calls, DatabaseFailureTest,
    ::testing::Values(FailureCase{"Attach", Operation::Connect, "isc_attach_database", false},
                      FailureCase{"Create", Operation::CreateWithUser, "isc_create_database", false},
                      FailureCase{"DetachAfterCreate", Operation::CreateWithUser, "isc_detach_database", true},
                      FailureCase{"Statement", Operation::CreateWithStatement, "isc_dsql_execute_immediate", false},
                      FailureCase{"DetachAfterStatement", Operation::CreateWithStatement, "isc_detach_database", true},
                      FailureCase{"KeptStatement", Operation::CreateKeptAttached, "isc_dsql_execute_immediate", false},
                      FailureCase{"Detach", Operation::Disconnect, "isc_detach_database", true},
                      FailureCase{"Drop", Operation::Drop, "isc_drop_database", true}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(DatabaseTest, FailedDetachCanBeRetried) {
    CDataBase db(kPath);
    ASSERT_TRUE(db.Connect(kUser, kPassword));
    const std::int64_t handle = LastHandle();
    // One failure is scripted, so the second Disconnect reaches a client that works.
    fake::Fail("isc_detach_database", isc_network_error);
    EXPECT_FALSE(db.Disconnect());
    EXPECT_TRUE(db.Disconnect());
    const std::vector<fake::Call> detaches = fake::CallsNamed("isc_detach_database");
    ASSERT_EQ(detaches.size(), 2u);
    EXPECT_EQ(detaches[0].Value("db"), handle);
    // The same handle is used both times, which shows that a failed detach does not clear it.
    // Clearing it would leave the attachment open with no way to close it.
    EXPECT_EQ(detaches[1].Value("db"), handle);
    EXPECT_EQ(fake::Live().databases, 0);
}

TEST_F(DatabaseTest, DropKeepsWhatTheClientLeftInTheHandle) {
    // A client that fails the drop but clears the handle all the same.
    CDataBase db(kPath);
    ASSERT_TRUE(db.Connect(kUser, kPassword));
    fake::Answer answer;
    answer.status = {1, isc_network_error};
    answer.result = isc_network_error;
    // With perform set the fake carries out the drop and clears the handle although it reports an
    // error. By default a failure leaves the handle as it was, as in the Drop case above.
    answer.perform = true;
    fake::Script("isc_drop_database", answer);
    EXPECT_FALSE(db.Drop());
    // The object took over the cleared handle despite the error, so Disconnect makes no call.
    // Keeping the old value would mean detaching a handle the client no longer knows.
    EXPECT_EQ(DetachedBy(db), 0);
}

}  // namespace
