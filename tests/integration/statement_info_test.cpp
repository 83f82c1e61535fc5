// The rows a statement changed (GetRowsAffected) against a real Firebird,
// for each way of running it.
#include <string>

#include "fixture.h"

namespace vorel_test {
namespace {

class RowsAffectedTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        if (HasFatalFailure()) return;
        Run("CREATE TABLE T (ID INTEGER NOT NULL, NAME VARCHAR(20))");
        Run({"INSERT INTO T VALUES (1, 'one')", "INSERT INTO T VALUES (2, 'two')",
             "INSERT INTO T VALUES (3, 'three')"});
    }
};

TEST_F(RowsAffectedTest, UpdateDeleteAndInsertByEachWayOfRunning) {
    auto db = Attach();
    CTable table(*db);
    EXPECT_EQ(table.GetRowsAffected(), -1);

    // ExecQuery, and ReExecQuery with values.
    ASSERT_TRUE(table.ExecQuery("UPDATE T SET NAME = 'x' WHERE ID >= 2"));
    EXPECT_EQ(table.GetRowsAffected(), 2);
    ASSERT_TRUE(table.SetLongParamAt(3, 0));
    ASSERT_TRUE(table.ExecQuery("UPDATE T SET NAME = 'y' WHERE ID >= ?"));
    EXPECT_EQ(table.GetRowsAffected(), 1);
    ASSERT_TRUE(table.SetLongParamAt(1, 0));
    ASSERT_TRUE(table.ReExecQuery());
    EXPECT_EQ(table.GetRowsAffected(), 3);
    ASSERT_TRUE(table.SetLongParamAt(9, 0));
    ASSERT_TRUE(table.ReExecQuery());
    EXPECT_EQ(table.GetRowsAffected(), 0);

    // INSERT: one row, and a row per row selected.
    ASSERT_TRUE(table.SetLongParamAt(4, 0));
    ASSERT_TRUE(table.ExecQuery("INSERT INTO T VALUES (?, 'four')"));
    EXPECT_EQ(table.GetRowsAffected(), 1);
    table.ClearParams();
    ASSERT_TRUE(table.ExecQuery("INSERT INTO T SELECT ID + 10, NAME FROM T"));
    EXPECT_EQ(table.GetRowsAffected(), 4);

    // ExecImmediateQuery with values tells them; without values it is not known.
    ASSERT_TRUE(table.SetLongParamAt(10, 0));
    ASSERT_TRUE(table.ExecImmediateQuery("DELETE FROM T WHERE ID > ?"));
    EXPECT_EQ(table.GetRowsAffected(), 4);
    table.ClearParams();
    ASSERT_TRUE(table.ExecImmediateQuery("DELETE FROM T WHERE ID = 4"));
    EXPECT_EQ(table.GetRowsAffected(), -1);

    // A query changes nothing; the count of the last statement outlives the
    // end of its transaction.
    ASSERT_TRUE(table.ExecQuery("SELECT ID FROM T"));
    EXPECT_EQ(table.GetRowsAffected(), 0);
    ASSERT_TRUE(table.ExecQuery("DELETE FROM T WHERE ID <= 2"));
    ASSERT_TRUE(table.Commit());
    EXPECT_EQ(table.GetRowsAffected(), 2);
    EXPECT_EQ(Scalar("SELECT CAST(COUNT(*) AS VARCHAR(5)) FROM T"), "1");
}

}  // namespace
}  // namespace vorel_test
