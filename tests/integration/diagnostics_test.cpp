// GetVorelLastError against a real Firebird: the server's own code and text.
#include <string>

#include "fixture.h"
#include "last_error.h"

namespace vorel_test {
namespace {

// Checks what the library reports after a failure: Firebird's own error code and full message
// text, read through Last() straight after the failing call. One test covers bad SQL and the reset
// after a success, the other a refused attach.
class DiagnosticsTest : public DatabaseTest {};

TEST_F(DiagnosticsTest, BadSqlGivesTheServersCodeAndEveryLineOfItsText) {
    auto db = Attach();
    CTable table(*db);
    EXPECT_FALSE(table.ExecImmediateQuery("CREATE TABLE"));
    const LastError last = Last();
    EXPECT_EQ(last.code, 335544569L);  // isc_dsql_error
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(last.text.rfind("Dynamic SQL Error\n", 0), 0u) << last.text;
    // The leading newline requires this to begin a later line of the text.
    EXPECT_NE(last.text.find("\nSQL error code = -104"), std::string::npos) << last.text;

    EXPECT_FALSE(table.ExecQuery("SELECT NOTHING FROM RDB$DATABASE"));
    const LastError query = Last();
    EXPECT_EQ(query.code, 335544569L);
    EXPECT_NE(query.text.find("NOTHING"), std::string::npos) << query.text;

    // A successful call must clear the code left by the failure before it.
    EXPECT_TRUE(table.ExecQuery("SELECT 1 FROM RDB$DATABASE"));
    EXPECT_EQ(Last().code, 0);
}

TEST_F(DiagnosticsTest, RefusedAttachNamesTheDatabaseAndNeverThePassword) {
    const std::string missing = target.PathOf("no-such-database.fdb");
    CDataBase db(missing.c_str());
    // A server refuses the altered password; the embedded engine checks none, so there the missing
    // file causes the failure and the exact code can be tested below.
    const std::string password = target.server ? "Wrong-" + target.password : "Secret-Pa55word";
    EXPECT_FALSE(db.Connect(target.user.c_str(), password.c_str()));
    const LastError last = Last();
    EXPECT_GT(last.code, 0);
    EXPECT_FALSE(last.text.empty());
    EXPECT_EQ(last.text.find(password), std::string::npos) << "the password appears in the error";
    if (!target.server) {
        EXPECT_EQ(last.code, 335544344L);  // isc_io_error
        EXPECT_NE(last.text.find("no-such-database.fdb"), std::string::npos) << last.text;
    }
}

}  // namespace
}  // namespace vorel_test
