// CTable query preparation, column buffers and execution against a real
// Firebird.
#include <string>
#include <vector>

#include "fixture.h"

namespace vorel_test {
namespace {

// The getters store the value in their argument and also return it. These helpers use the returned
// value, so a check fits in one expression.
long LongAt(CTable& table, int index) {
    long value = -1;
    return table.GetLongValueAt(value, index);
}

// The result is copied into a string before the local buffer goes away.
std::string TextAt(CTable& table, int index) {
    char value[128];
    return table.GetStringValueAt(value, sizeof value, index);
}

// Every row of the current result, as "ID:NAME" texts, from the first row.
std::vector<std::string> Rows(CTable& table) {
    std::vector<std::string> rows;
    // MoveFirst rewinds, so this works wherever the table stands and may be called again on the
    // same result. It gives an empty list for an empty result and leaves the table past its last
    // row.
    for (bool row = table.MoveFirst(); row; row = table.MoveNext())
        rows.push_back(std::to_string(LongAt(table, 0)) + ":" + TextAt(table, 1));
    return rows;
}

// Tests start with three committed rows in T, with the ids 1 to 3. They read them through their
// own CTable and use Scalar where committed work must be seen from outside.
class QueryTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        if (HasFatalFailure()) return;
        // The table is created in a Run of its own because Firebird lets statements use a new
        // table only after its creation is committed.
        Run("CREATE TABLE T (ID INTEGER NOT NULL, NAME VARCHAR(20))");
        Run({"INSERT INTO T VALUES (1, 'one')", "INSERT INTO T VALUES (2, 'two')",
             "INSERT INTO T VALUES (3, 'three')"});
    }
};

// An empty result is a success: ExecQuery returns true and IsEof tells the difference. The second
// IsEof checks that counting the rows did not move the position.
TEST_F(QueryTest, QueryWithoutRowsSucceedsAtTheEnd) {
    auto db = Attach();
    CTable table(*db);
    ASSERT_TRUE(table.ExecQuery("SELECT ID, NAME FROM T WHERE ID > 10"));
    EXPECT_TRUE(table.IsEof());
    EXPECT_EQ(table.GetNumberOfFields(), 2);
    EXPECT_EQ(table.GetRecordCount(), 0);
    EXPECT_TRUE(table.IsEof());
}

// ExecQuery fetches the first row itself, so values are read before a call to MoveNext. Calling it
// first would skip row 3.
TEST_F(QueryTest, QueryIsPositionedOnItsFirstRow) {
    auto db = Attach();
    CTable table(*db);
    ASSERT_TRUE(table.ExecQuery("SELECT ID, NAME FROM T ORDER BY ID DESC"));
    ASSERT_FALSE(table.IsEof());
    EXPECT_EQ(LongAt(table, 0), 3);
    EXPECT_EQ(TextAt(table, 1), "three");
}

// Two tables hold open results on one attachment at the same time. Neither statement has an ORDER
// BY, so the comparison relies on both scans giving the same order.
TEST_F(QueryTest, OpenReadsWhatSelectStarReads) {
    auto db = Attach();
    CTable opened(*db);
    CTable selected(*db);
    ASSERT_TRUE(opened.Open("T"));
    ASSERT_TRUE(selected.ExecQuery("SELECT * FROM T"));
    EXPECT_EQ(opened.GetNumberOfFields(), 2);
    EXPECT_EQ(Rows(opened), Rows(selected));
    EXPECT_EQ(Rows(opened).size(), 3u);
}

TEST_F(QueryTest, OpenOfAMissingTableFails) {
    auto db = Attach();
    CTable table(*db);
    EXPECT_FALSE(table.Open("MISSING"));
    EXPECT_FALSE(table.Open(nullptr));
    // The refusals before this must leave the table usable.
    EXPECT_TRUE(table.Open("T"));
}

TEST_F(QueryTest, OpenTakesOnlyATableName) {
    Run("CREATE TABLE PUBLIC_T (ID INTEGER)");
    Run("CREATE TABLE SECRET (PW VARCHAR(20))");
    Run("INSERT INTO SECRET VALUES ('hunter2')");
    Run("CREATE TABLE \"a b\"\"c\" (ID INTEGER)");
    Run("INSERT INTO \"a b\"\"c\" VALUES (7)");
    Run("CREATE TABLE \"t\" (ID INTEGER)");
    Run("INSERT INTO \"t\" VALUES (8)");
    auto db = Attach();
    CTable table(*db);
    // Placed after SELECT * FROM, this text would be valid SQL: both sides of the UNION have one
    // INTEGER column. The server would accept it, so the refusal has to come from Open.
    EXPECT_FALSE(table.Open("PUBLIC_T WHERE 1=0 UNION ALL SELECT CAST(CHAR_LENGTH(PW) AS INTEGER) FROM SECRET"));
    // -1 marks a refusal made before the server was asked.
    EXPECT_EQ(GetVorelLastError(nullptr, 0), -1);
    EXPECT_EQ(table.GetNumberOfFields(), -1) << "nothing was prepared";
    // The list covers a separator, both comment forms, a quote that is not doubled inside a
    // delimited name, and the empty name.
    for (const char* name : {"T;", "T -- comment", "T/**/", "\"a b\"c\"", ""}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(table.Open(name));
        EXPECT_EQ(GetVorelLastError(nullptr, 0), -1);
    }

    // A delimited name is kept exactly: a space and a doubled quote.
    ASSERT_TRUE(table.Open("\"a b\"\"c\""));
    // The value 7 is stored only in the table whose name has the space and the quote.
    EXPECT_EQ(LongAt(table, 0), 7);
    // A regular name is the upper-case table, a delimited one its own case.
    ASSERT_TRUE(table.Open("t"));
    EXPECT_EQ(Rows(table).size(), 3u);
    ASSERT_TRUE(table.Open("\"t\""));
    EXPECT_EQ(LongAt(table, 0), 8);
}

TEST_F(QueryTest, WideQueryReadsEveryColumn) {
    std::string sql = "SELECT ";
    constexpr int kColumns = 40;
    // Values are multiples of 7, different for each column, so a mix-up of buffers shows: column
    // 39 must hold 273. RDB$DATABASE has a single row, which makes it a handy source for
    // constants.
    for (int i = 0; i < kColumns; ++i) sql += (i ? ", " : "") + std::to_string(i * 7) + " AS C" + std::to_string(i);
    sql += " FROM RDB$DATABASE";
    auto db = Attach();
    CTable table(*db);
    ASSERT_TRUE(table.ExecQuery(sql.c_str()));
    ASSERT_EQ(table.GetNumberOfFields(), kColumns);
    for (int i = 0; i < kColumns; ++i) EXPECT_EQ(LongAt(table, i), i * 7) << "column " << i;
    EXPECT_EQ(table.GetNumField("C39"), 39);
}

TEST_F(QueryTest, EverySupportedColumnTypeIsBound) {
    Run("CREATE TABLE ALLTYPES (VC VARCHAR(10), CH CHAR(4), DP DOUBLE PRECISION, FL FLOAT, IT INTEGER, "
        "SI SMALLINT, TS TIMESTAMP, BL BLOB SUB_TYPE TEXT, AR INTEGER[3], TM TIME, DT DATE, BI BIGINT)");
    Run("INSERT INTO ALLTYPES VALUES ('abc', 'de', 1.5, 2.5, 7, 8, '2024-01-02 03:04:05', 'blob text', NULL, "
        "'10:11:12', '2024-05-06', 9000000000)");
    auto db = Attach();
    CTable table(*db);
    ASSERT_TRUE(table.ExecQuery("SELECT * FROM ALLTYPES"));
    ASSERT_EQ(table.GetNumberOfFields(), 12);
    ASSERT_FALSE(table.IsEof());
    EXPECT_EQ(TextAt(table, 0), "abc");
    // CHAR(4) comes back at its full width, so "de" gains two blanks.
    EXPECT_EQ(TextAt(table, 1), "de  ");
    EXPECT_EQ(LongAt(table, 4), 7);
    EXPECT_EQ(LongAt(table, 5), 8);
    float numeric = 0;
    // 9000000000 does not fit in 32 bits, so a BIGINT cut to a 32-bit integer would fail here.
    EXPECT_FLOAT_EQ(table.GetNumericValueAt(numeric, 11), 9000000000.0f);
    // Sizes are those of the stored form: a TIMESTAMP is a date and a time of 4 bytes each, and
    // TIME and DATE are 4 bytes alone.
    EXPECT_EQ(table.GetColumnSize(6), 8u);
    EXPECT_EQ(table.GetColumnSize(9), 4u);
    EXPECT_EQ(table.GetColumnSize(10), 4u);
    EXPECT_EQ(table.GetBlobSize(7), 9u);
    EXPECT_EQ(table.GetColumnSize(8), 0u) << "the NULL array";
    float single = 0;
    EXPECT_FLOAT_EQ(table.GetFloatValueAt(single, 3), 2.5f);
    double precise = 0;
    // The same rounding is not applied by GetFloatValueAt, which gave 2.5 above.
    EXPECT_DOUBLE_EQ(table.GetDoubleValueAt(precise, 2), 2.0) << "rounded to a whole number at scale 0";
}

TEST_F(QueryTest, NullableColumnsReportNulls) {
    Run("INSERT INTO T VALUES (4, NULL)");
    auto db = Attach();
    CTable table(*db);
    // The descending order puts the new row 4, with its NULL name, first.
    ASSERT_TRUE(table.ExecQuery("SELECT NAME, ID FROM T ORDER BY ID DESC"));
    EXPECT_EQ(TextAt(table, 0), "");
    EXPECT_TRUE(table.isFieldNull());
    ASSERT_TRUE(table.MoveNext());
    EXPECT_EQ(TextAt(table, 0), "three");
    // The flag must be cleared by the next read, or the NULL of the row before would stick.
    EXPECT_FALSE(table.isFieldNull());
}

TEST_F(QueryTest, StatementWithoutResultRunsThroughExecQuery) {
    auto db = Attach();
    CTable table(*db);
    EXPECT_TRUE(table.ExecQuery("UPDATE T SET NAME = 'changed' WHERE ID = 2"));
    // 0 means a prepared statement without columns; -1, seen in other tests, means that nothing is
    // prepared.
    EXPECT_EQ(table.GetNumberOfFields(), 0);
    EXPECT_TRUE(table.Commit());
    EXPECT_EQ(Scalar("SELECT NAME FROM T WHERE ID = 2"), "changed");
}

TEST_F(QueryTest, FirstFetchDecidesBetweenAFailedQueryAndOneWithoutCursor) {
    Run({"CREATE PROCEDURE P RETURNS (X INTEGER) AS BEGIN X = 5; END", "CREATE PROCEDURE P0 AS BEGIN END",
         "CREATE PROCEDURE PS RETURNS (X INTEGER) AS BEGIN X = 1; SUSPEND; X = 1 / 0; SUSPEND; END"});
    // What the client answers, measured: the cursor is named in every case;
    // the first fetch fails on the division (isc_arith_except), and on the
    // statements that give no cursor with "cursor is not open"
    // (isc_dsql_cursor_err), INSERT ... RETURNING and EXECUTE PROCEDURE with
    // outputs among them: those two give their row at execution, and the
    // query stands on it.
    struct Case {
        const char* sql;
        bool result;  // of ExecQuery
        bool eof;
    };
    const Case cases[] = {
        {"SELECT 1/0 AS Q, 7 AS R FROM RDB$DATABASE", false, true},
        {"SELECT ID FROM T WHERE ID = 2", true, false},
        {"SELECT ID FROM T WHERE ID = -1", true, true},
        {"UPDATE T SET NAME = 'changed' WHERE ID = 2", true, true},
        {"INSERT INTO T VALUES (4, 'four') RETURNING ID", true, false},
        {"EXECUTE PROCEDURE P", true, false},
        {"EXECUTE PROCEDURE P0", true, true},
        {"DELETE FROM T WHERE ID = 3", true, true},
        {"SELECT X FROM PS", true, false},
    };
    auto db = Attach();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        CTable table(*db);
        EXPECT_EQ(table.ExecQuery(c.sql), c.result);
        EXPECT_EQ(table.IsEof(), c.eof);
        if (!c.eof) {
            // The walk fails at the division of PS, and ends there.
            table.MoveNext();
            EXPECT_TRUE(table.IsEof());
        }
        EXPECT_TRUE(table.Commit());
    }
    // Each statement ran once.
    EXPECT_EQ(Scalar("SELECT CAST(COUNT(*) AS VARCHAR(9)) FROM T"), "3");
    EXPECT_EQ(Scalar("SELECT NAME FROM T WHERE ID = 2"), "changed");
    EXPECT_EQ(Scalar("SELECT NAME FROM T WHERE ID = 4"), "four");
}

TEST_F(QueryTest, StatementsGivingTheirRowAtExecutionStandOnItWithOrWithoutValues) {
    Run({"CREATE TABLE R (ID INTEGER GENERATED BY DEFAULT AS IDENTITY, V INTEGER)",
         "CREATE PROCEDURE NEXT_OF (N INTEGER) RETURNS (M INTEGER) AS BEGIN M = N + 1; END"});
    auto db = Attach();
    CTable table(*db);
    long value = 0;
    ASSERT_TRUE(table.ExecQuery("INSERT INTO R (V) VALUES (10) RETURNING ID, V"));
    ASSERT_FALSE(table.IsEof());
    EXPECT_EQ(table.GetLongValueAt(value, "ID"), 1);
    EXPECT_EQ(table.GetLongValueAt(value, "V"), 10);
    ASSERT_TRUE(table.ReExecQuery());
    ASSERT_FALSE(table.IsEof());
    EXPECT_EQ(table.GetLongValueAt(value, "ID"), 2);

    ASSERT_TRUE(table.ExecQuery("EXECUTE PROCEDURE NEXT_OF 41"));
    ASSERT_FALSE(table.IsEof());
    EXPECT_EQ(table.GetLongValueAt(value, 0), 42);
    ASSERT_TRUE(table.SetLongParamAt(41, 0));
    ASSERT_TRUE(table.ExecQuery("EXECUTE PROCEDURE NEXT_OF ?"));
    ASSERT_FALSE(table.IsEof());
    EXPECT_EQ(table.GetLongValueAt(value, 0), 42);
    table.ClearParams();

    // An UPDATE ... RETURNING that matches no row: Firebird 3 gives a row of
    // NULLs.
    ASSERT_TRUE(table.ExecQuery("UPDATE R SET V = 0 WHERE ID = 99 RETURNING ID"));
    ASSERT_FALSE(table.IsEof());
    EXPECT_EQ(table.GetLongValueAt(value, 0), 0);
    EXPECT_TRUE(table.isFieldNull());
    ASSERT_TRUE(table.Commit());
    EXPECT_EQ(Scalar("SELECT CAST(COUNT(*) AS VARCHAR(5)) FROM R"), "2");
}

// A failed ExecQuery ends the transaction by committing it, unlike a failed ExecImmediateQuery,
// which leaves it open. A caller who still wants to roll back must do so before preparing a query
// that may fail.
TEST_F(QueryTest, FailedPrepareCommitsEarlierWork) {
    auto db = Attach();
    CTable table(*db);
    ASSERT_TRUE(table.ExecImmediateQuery("INSERT INTO T VALUES (4, 'four')"));
    EXPECT_FALSE(table.ExecQuery("SELECT * FROM MISSING"));
    EXPECT_EQ(table.GetNumberOfFields(), -1);
    // Scalar uses another attachment, so a count of 4 proves that the insert was committed.
    EXPECT_EQ(Scalar("SELECT CAST(COUNT(*) AS VARCHAR(10)) FROM T"), "4");
    EXPECT_FALSE(table.RollBack()) << "the transaction was ended by the failed preparation";
    EXPECT_TRUE(table.ExecQuery("SELECT ID, NAME FROM T WHERE ID = 4"));
    EXPECT_EQ(TextAt(table, 1), "four");
}

TEST_F(QueryTest, NullQueryFailsAndReleasesThePreviousOne) {
    auto db = Attach();
    CTable table(*db);
    ASSERT_TRUE(table.ExecQuery("SELECT ID FROM T"));
    // The old query is released before the null is refused, so the table does not fall back to its
    // earlier result.
    EXPECT_FALSE(table.ExecQuery(nullptr));
    EXPECT_EQ(table.GetNumberOfFields(), -1);
    EXPECT_TRUE(table.IsEof());
}

TEST_F(QueryTest, NewQueryWorksAfterTheTransactionEnded) {
    auto db = Attach();
    CTable table(*db);
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "after Commit" : "after RollBack");
        ASSERT_TRUE(table.ExecQuery("SELECT ID, NAME FROM T ORDER BY ID"));
        // The move leaves the walk in the middle of the result, so the transaction ends while a
        // cursor is open.
        ASSERT_TRUE(table.MoveNext());
        EXPECT_TRUE(commit ? table.Commit() : table.RollBack());
        ASSERT_TRUE(table.ExecQuery("SELECT ID, NAME FROM T ORDER BY ID DESC"));
        EXPECT_EQ(LongAt(table, 0), 3);
        // Rows rewinds, so the row already read by LongAt appears again.
        EXPECT_EQ(Rows(table), (std::vector<std::string>{"3:three", "2:two", "1:one"}));
        EXPECT_TRUE(commit ? table.Commit() : table.RollBack());
        // This starts a new transaction that is left open, so the second pass begins with work
        // pending. Setting each name to itself keeps the expected rows the same.
        EXPECT_TRUE(table.ExecImmediateQuery("UPDATE T SET NAME = NAME"));
    }
}

TEST_F(QueryTest, QueryLeftOpenIsReleasedByTheNextOne) {
    auto db = Attach();
    CTable table(*db);
    ASSERT_TRUE(table.ExecQuery("SELECT ID, NAME FROM T ORDER BY ID"));
    ASSERT_FALSE(table.IsEof());
    // The columns differ from the first query's in number, order and type, so buffers kept from it
    // would give wrong values.
    ASSERT_TRUE(table.ExecQuery("SELECT NAME, ID, CAST(ID + 1 AS INTEGER) FROM T WHERE ID = 2"));
    EXPECT_EQ(table.GetNumberOfFields(), 3);
    EXPECT_EQ(TextAt(table, 0), "two");
    EXPECT_EQ(LongAt(table, 2), 3);
    EXPECT_FALSE(table.MoveNext());
    ASSERT_TRUE(table.Open("T"));
    EXPECT_EQ(table.GetRecordCount(), 3);
}

TEST_F(QueryTest, QueriesSeeTheirOwnTransactionsWork) {
    auto db = Attach();
    CTable table(*db);
    ASSERT_TRUE(table.ExecImmediateQuery("INSERT INTO T VALUES (4, 'four')"));
    ASSERT_TRUE(table.ExecQuery("SELECT CAST(COUNT(*) AS INTEGER) FROM T"));
    // The uncommitted row counts because the query shares the transaction of the insert.
    EXPECT_EQ(LongAt(table, 0), 4);
    EXPECT_TRUE(table.RollBack());
    EXPECT_EQ(Scalar("SELECT CAST(COUNT(*) AS VARCHAR(10)) FROM T"), "3");
}

TEST_F(QueryTest, RowsAffectedByUpdateDeleteAndInsertByEachWayOfRunning) {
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
