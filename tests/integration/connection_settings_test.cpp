// [Connection] CharacterSet, Role and ConnectTimeout against a real Firebird:
// the character set the text comes back in, the role the attachment runs
// under, and a character set the server does not know.
#include <memory>
#include <string>

#include "configured_fixture.h"

namespace vorel_test {
namespace {

class ConnectionSettingsTest : public ConfiguredTest {
protected:
    // The bytes of the first column of the first row, in hexadecimal.
    std::string HexOf(const std::string& sql) {
        auto db = Attach();
        char why[512] = {};
        GetVorelLastError(why, sizeof why);
        CTable table(*db);
        char value[64] = {};
        EXPECT_TRUE(table.ExecQuery(sql.c_str())) << sql << ": " << why;
        if (!table.IsEof()) table.GetStringValueAt(value, sizeof value, 0);
        table.Commit();
        static const char digits[] = "0123456789ABCDEF";
        std::string hex;
        for (const char* at = value; *at != '\0'; ++at) {
            const unsigned char byte = static_cast<unsigned char>(*at);
            if (!hex.empty()) hex += ' ';
            hex += digits[byte >> 4];
            hex += digits[byte & 15];
        }
        return hex;
    }
};

TEST_F(ConnectionSettingsTest, CharacterSetDecidesTheBytesOfTheSameText) {
    // "é" as UTF8 bytes, written through an introducer so that the
    // connection's own character set does not matter.
    Run("CREATE TABLE T (S VARCHAR(10) CHARACTER SET UTF8)");
    Run("INSERT INTO T VALUES (_UTF8 '\xC3\xA9')");
    const std::string query = "SELECT S FROM T";
    // No character set: the column's own.
    EXPECT_EQ(HexOf(query), "C3 A9");
    UseConfiguration("CharacterSet=UTF8");
    EXPECT_EQ(HexOf(query), "C3 A9");
    UseConfiguration("CharacterSet=WIN1252");
    EXPECT_EQ(HexOf(query), "E9");
    UseConfiguration("CharacterSet=win1252");
    EXPECT_EQ(HexOf(query), "E9");
}

// Text sent to markers is read in the connection's character set, by a
// batch's rows (the client's batch too) as by ReExecQuery: the same bytes
// sent under WIN1252 are stored as the same text either way.
TEST_F(ConnectionSettingsTest, TextSentToMarkersIsTheConnectionsTextInABatchAsInReExecQuery) {
    Run("CREATE TABLE T (ID INTEGER, S VARCHAR(10) CHARACTER SET UTF8)");
    UseConfiguration("CharacterSet=WIN1252");
    {
        auto db = Attach();
        CTable table(*db);
        ASSERT_TRUE(table.PrepareBatch("INSERT INTO T VALUES (?, ?)"));
        for (long id = 1; id <= 2; ++id) {
            ASSERT_TRUE(table.SetLongParamAt(id, 0));
            ASSERT_TRUE(table.SetStringParamAt("\xC3\xA9", 1));
            ASSERT_TRUE(table.AddBatch());
        }
        ASSERT_EQ(table.ExecBatch(), 2);
        ASSERT_TRUE(table.ExecQuery("INSERT INTO T VALUES (?, ?)"));
        ASSERT_TRUE(table.SetLongParamAt(3, 0));
        ASSERT_TRUE(table.SetStringParamAt("\xC3\xA9", 1));
        ASSERT_TRUE(table.ReExecQuery());
        ASSERT_TRUE(table.Commit());
    }
    UseConfiguration("CharacterSet=UTF8");
    for (int id = 1; id <= 3; ++id) {
        SCOPED_TRACE(id);
        EXPECT_EQ(HexOf("SELECT S FROM T WHERE ID = " + std::to_string(id)), "C3 83 C2 A9") << "WIN1252's \"\xC3\xA9\"";
    }
}

TEST_F(ConnectionSettingsTest, UnknownCharacterSetIsRefusedByTheServerWithItsReason) {
    UseConfiguration("CharacterSet=NO_SUCH_SET");
    CDataBase db(path.c_str());
    EXPECT_FALSE(db.Connect(target.user.c_str(), target.password.c_str()));
    char text[2048] = {};
    const long code = GetVorelLastError(text, sizeof text);
    EXPECT_GT(code, 0) << text;
    EXPECT_NE(std::string(text).find("NO_SUCH_SET"), std::string::npos) << text;
    EXPECT_FALSE(db.Create(target.user.c_str(), target.password.c_str()));
    EXPECT_GT(GetVorelLastError(nullptr, 0), 0);
}

TEST_F(ConnectionSettingsTest, RoleIsTheAttachmentsRole) {
    Run({"CREATE ROLE VOREL_READER", "GRANT VOREL_READER TO " + target.user});
    EXPECT_EQ(Scalar("SELECT CURRENT_ROLE FROM RDB$DATABASE"), "NONE");
    UseConfiguration("Role=VOREL_READER");
    EXPECT_EQ(Scalar("SELECT CURRENT_ROLE FROM RDB$DATABASE"), "VOREL_READER");
}

TEST_F(ConnectionSettingsTest, ConnectTimeoutLeavesAnAnsweringAttachAlone) {
    UseConfiguration("ConnectTimeout=3\nCharacterSet=UTF8\nRole=VOREL_NOBODY");
    auto db = Attach();
    CTable table(*db);
    ASSERT_TRUE(table.ExecImmediateQuery("CREATE TABLE T (N INTEGER)"));
    EXPECT_TRUE(table.Commit());
    // A role the user was not granted gives none.
    EXPECT_EQ(Scalar("SELECT CURRENT_ROLE FROM RDB$DATABASE"), "NONE");
}

}  // namespace
}  // namespace vorel_test
