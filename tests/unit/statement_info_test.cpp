// What the client tells of a prepared statement, against the fake client:
// the rows it changed (GetRowsAffected), asked only when the host asks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_control.h"
#include "fake_fixture.h"
#include "vorel.h"

namespace {

using Names = std::vector<std::string>;

class RowsAffectedTest : public fake::AttachedTest {
protected:
    // Scripts the rows a statement of this text reads and changes.
    static void Records(const char* sql, ISC_LONG inserted, ISC_LONG updated, ISC_LONG deleted, ISC_LONG selected) {
        fake::Result result;
        result.records.inserted = inserted;
        result.records.updated = updated;
        result.records.deleted = deleted;
        result.records.selected = selected;
        fake::SetResultFor(sql, result);
    }
};

constexpr const char* kUpdate = "UPDATE T SET NAME = 'x' WHERE ID > 1";
constexpr const char* kInsert = "INSERT INTO T VALUES (?, 'x')";

TEST_F(RowsAffectedTest, AskedOfTheStatementThatRanWhenTheHostAsks) {
    Records(kUpdate, 0, 2, 0, 2);
    CTable table(db);
    EXPECT_EQ(table.GetRowsAffected(), -1) << "nothing ran yet";
    ASSERT_TRUE(table.ExecQuery(kUpdate));
    EXPECT_EQ(fake::CountOf("isc_dsql_sql_info"), 0) << "a statement without columns asks nothing";
    fake::ClearCalls();
    EXPECT_EQ(table.GetRowsAffected(), 2);
    EXPECT_EQ(fake::CallNames(),
              (Names{"isc_dsql_sql_info", "isc_vax_integer", "isc_vax_integer", "isc_vax_integer", "isc_vax_integer",
                     "isc_vax_integer", "isc_vax_integer", "isc_vax_integer", "isc_vax_integer"}));
    const fake::Call info = fake::CallsNamed("isc_dsql_sql_info")[0];
    EXPECT_EQ(info.Text("items"), std::string(1, isc_info_sql_records));
    EXPECT_EQ(info.Value("stmt"), 3001);
    // Again, and once the transaction has ended.
    ASSERT_TRUE(table.ReExecQuery());
    ASSERT_TRUE(table.Commit());
    EXPECT_EQ(table.GetRowsAffected(), 2);

    // Inserted, updated and deleted rows count; rows read do not.
    Records("DELETE FROM T", 0, 0, 3, 3);
    ASSERT_TRUE(table.ExecQuery("DELETE FROM T"));
    EXPECT_EQ(table.GetRowsAffected(), 3);
    Records("MERGE INTO T", 1, 1, 1, 9);
    ASSERT_TRUE(table.ExecQuery("MERGE INTO T"));
    EXPECT_EQ(table.GetRowsAffected(), 3);
    ASSERT_TRUE(table.ExecQuery("SELECT ID, NAME FROM T"));
    EXPECT_EQ(table.GetRowsAffected(), 0);
}

// Each count is the client's unsigned 32-bit number: past 2^31 it stays
// positive. An answer whose count runs past the answer's end tells nothing.
TEST_F(RowsAffectedTest, CountsAreUnsignedAndNeverReadPastTheAnswer) {
    Records(kUpdate, 0, -1, 0, 0);
    Records("DELETE FROM T", 1, static_cast<ISC_LONG>(0x80000000u), 1, 5);
    CTable table(db);
    ASSERT_TRUE(table.ExecQuery(kUpdate));
    EXPECT_EQ(table.GetRowsAffected(), 4294967295LL);
    ASSERT_TRUE(table.ExecQuery("DELETE FROM T"));
    EXPECT_EQ(table.GetRowsAffected(), 2147483650LL);
    // Eight counts of 1, then one whose 4 bytes would run 2 bytes past the
    // 64 the library asks for (the answer's end byte is the 64th).
    std::string answer{isc_info_sql_records, 60, 0};
    for (int i = 0; i < 8; ++i) answer += std::string{isc_info_req_insert_count, 4, 0, 1, 0, 0, 0};
    answer += std::string{isc_info_req_insert_count, 4, 0, 1};
    ASSERT_EQ(answer.size(), 63u);
    fake::SetRecordsAnswer(answer);
    EXPECT_EQ(table.GetRowsAffected(), -1);
    // The same counts, the last one whole, are read.
    fake::SetRecordsAnswer(answer.substr(0, 59));
    EXPECT_EQ(table.GetRowsAffected(), 8);
}

TEST_F(RowsAffectedTest, AnImmediateExecutionTellsThemOnlyWithValues) {
    Records(kInsert, 1, 0, 0, 0);
    Records("INSERT INTO T VALUES (5, 'x')", 1, 0, 0, 0);
    CTable table(db);
    // Without values: the one call it always made, and nothing to ask.
    fake::ClearCalls();
    ASSERT_TRUE(table.ExecImmediateQuery("INSERT INTO T VALUES (5, 'x')"));
    EXPECT_EQ(fake::CallNames(), Names{"isc_dsql_execute_immediate"});
    EXPECT_EQ(table.GetRowsAffected(), -1);
    EXPECT_EQ(fake::CallNames(), Names{"isc_dsql_execute_immediate"});

    // With values: the statement that ran is asked.
    ASSERT_TRUE(table.SetLongParamAt(5, 0));
    ASSERT_TRUE(table.ExecImmediateQuery(kInsert));
    EXPECT_EQ(table.GetNumberOfFields(), -1);
    EXPECT_EQ(table.GetRowsAffected(), 1);
    const std::vector<fake::Call> infos = fake::CallsNamed("isc_dsql_sql_info");
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].Value("stmt"), 3001);
    // The next statement releases it.
    ASSERT_TRUE(table.ExecQuery("SELECT ID, NAME FROM T"));
    EXPECT_EQ(fake::Live().statements, 1);
    table.ClearParams();
    ASSERT_TRUE(table.ExecImmediateQuery("INSERT INTO T VALUES (5, 'x')"));
    EXPECT_EQ(table.GetRowsAffected(), -1);
    EXPECT_EQ(fake::Live().statements, 0);
}

TEST_F(RowsAffectedTest, NotKnownAfterAFailureOrFromAClientThatCannotTell) {
    Records(kUpdate, 0, 2, 0, 2);
    {
        CTable table(db);
        ASSERT_TRUE(table.ExecQuery(kUpdate));
        fake::Fail("isc_dsql_execute", isc_deadlock);
        EXPECT_FALSE(table.ReExecQuery());
        fake::ClearCalls();
        EXPECT_EQ(table.GetRowsAffected(), -1) << "the execution failed";
        EXPECT_EQ(fake::CallNames(), Names{});

        ASSERT_TRUE(table.ReExecQuery());
        fake::Fail("isc_dsql_sql_info", isc_bad_stmt_handle);
        EXPECT_EQ(table.GetRowsAffected(), -1);
        EXPECT_EQ(GetVorelLastError(nullptr, 0), isc_bad_stmt_handle);
        EXPECT_EQ(table.GetRowsAffected(), 2);
        EXPECT_EQ(GetVorelLastError(nullptr, 0), 0);
        // An answer without the counts.
        fake::Script("isc_dsql_sql_info", fake::Answer{{1, 0}, 0});
        EXPECT_EQ(table.GetRowsAffected(), -1);
    }
    db.Disconnect();
    UseClient(fake::ClientPathWithout("isc_dsql_sql_info"));
    ASSERT_TRUE(db.Connect("user", "password"));
    CTable table(db);
    ASSERT_TRUE(table.ExecQuery(kUpdate));
    EXPECT_EQ(table.GetRowsAffected(), -1);
    char why[256];
    EXPECT_EQ(GetVorelLastError(why, sizeof why), -1);
    EXPECT_STREQ(why, "the Firebird client lacks isc_dsql_sql_info: it cannot tell the rows changed");
}

}  // namespace
