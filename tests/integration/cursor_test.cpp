// CTable cursor moves, rewinding and counting against a real Firebird.
#include <memory>
#include <string>

#include "fixture.h"
#include "query_fixture.h"

namespace vorel_test {
namespace {

// Exercises CTable's cursor over a fixed table of three rows, IDs 1 to 3, which the fixture
// commits on one attachment before opening a second for the test. Each test runs a query through
// the shared table object, then moves, counts or rewinds, and checks both the end flag and the ID
// of the current row. Successful counts and rewinds are expected to leave the first row current.
// Some tests add further CTable objects on the same attachment, to show that cursors and
// transactions stay separate.
long IdAt(CTable& table) {
    long value = -1;
    return table.GetLongValueAt(value, 0);
}

// A table on an attachment of its own, over the rows 1, 2 and 3 of T.
class CursorTest : public FirstRowTest {
protected:
    void SetUp() override {
        FirstRowTest::SetUp();
        if (HasFatalFailure()) return;
        Run("CREATE TABLE T (ID INTEGER NOT NULL)");
        Run({"INSERT INTO T VALUES (1)", "INSERT INTO T VALUES (2)", "INSERT INTO T VALUES (3)"});
        db = Attach();
        table = std::make_unique<CTable>(*db);
    }
};

TEST_F(CursorTest, MovesNeedAnExecutedQuery) {
    EXPECT_FALSE(table->MoveFirst());
    EXPECT_FALSE(table->MoveNext());
    EXPECT_FALSE(table->MoveOnN(1));
    EXPECT_TRUE(table->IsEof());
    EXPECT_EQ(table->GetRecordCount(), 0);
}

TEST_F(CursorTest, WalkVisitsEveryRowInOrderThenStaysAtTheEnd) {
    ASSERT_TRUE(table->ExecQuery("SELECT ID FROM T ORDER BY ID"));
    EXPECT_FALSE(table->IsEof());
    EXPECT_EQ(IdAt(*table), 1);
    ASSERT_TRUE(table->MoveNext());
    EXPECT_EQ(IdAt(*table), 2);
    ASSERT_TRUE(table->MoveNext());
    EXPECT_EQ(IdAt(*table), 3);
    EXPECT_FALSE(table->IsEof());
    EXPECT_FALSE(table->MoveNext());
    EXPECT_TRUE(table->IsEof());
    // A second move past the end must fail in the same way and not wrap round to the first row.
    EXPECT_FALSE(table->MoveNext());
    EXPECT_TRUE(table->IsEof());
}

TEST_F(CursorTest, MoveFirstRewindsFromAnyRow) {
    ASSERT_TRUE(table->ExecQuery("SELECT ID FROM T ORDER BY ID"));
    ASSERT_TRUE(table->MoveNext());
    EXPECT_TRUE(table->MoveFirst());
    EXPECT_EQ(IdAt(*table), 1);
    // Runs off the end on purpose, so that the next MoveFirst starts from the end state and not
    // from a row.
    while (table->MoveNext()) {
    }
    ASSERT_TRUE(table->IsEof());
    EXPECT_TRUE(table->MoveFirst());
    EXPECT_FALSE(table->IsEof());
    EXPECT_EQ(IdAt(*table), 1);
    EXPECT_TRUE(table->MoveNext());
    EXPECT_EQ(IdAt(*table), 2);
}

TEST_F(CursorTest, RecordCountLeavesTheFirstRowCurrent) {
    ASSERT_TRUE(table->ExecQuery("SELECT ID FROM T ORDER BY ID"));
    // Moves to row 2 first, so that finding ID 1 after the count shows that counting rewinds.
    ASSERT_TRUE(table->MoveNext());
    EXPECT_EQ(table->GetRecordCount(), 3);
    EXPECT_FALSE(table->IsEof());
    EXPECT_EQ(IdAt(*table), 1);
    EXPECT_EQ(table->GetRecordCount(), 3);
}

TEST_F(CursorTest, RecordCountOfAnEmptyResultIsZero) {
    // A query without rows still succeeds; only IsEof tells it from one with rows.
    ASSERT_TRUE(table->ExecQuery("SELECT ID FROM T WHERE ID < 0"));
    EXPECT_TRUE(table->IsEof());
    EXPECT_EQ(table->GetRecordCount(), 0);
    EXPECT_TRUE(table->IsEof());
}

TEST_F(CursorTest, MoveOnNPositionsOnTheNthRow) {
    ASSERT_TRUE(table->ExecQuery("SELECT ID FROM T ORDER BY ID"));
    struct Case {
        long n;
        bool positioned;
        long id;  // the current row's ID when positioned
    };
    // Rows count from 1, and 0 or a negative number gives the first row. Going 3, 2, 1 shows that
    // the count starts at the first row and not at the current one; 4 runs past the three rows and
    // ends at the end.
    const Case cases[] = {{3, true, 3}, {2, true, 2}, {1, true, 1}, {0, true, 1}, {-5, true, 1}, {4, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("MoveOnN(" + std::to_string(c.n) + ")");
        EXPECT_EQ(table->MoveOnN(c.n), c.positioned);
        EXPECT_EQ(table->IsEof(), !c.positioned);
        if (c.positioned) {
            EXPECT_EQ(IdAt(*table), c.id);
        }
    }
    // The last case left the cursor at the end, so this also shows that MoveOnN recovers from
    // there.
    EXPECT_TRUE(table->MoveOnN(3));
    EXPECT_FALSE(table->MoveNext());
}

TEST_F(CursorTest, RewindReadsTheSnapshotOfItsOwnTransaction) {
    ASSERT_TRUE(table->ExecQuery("SELECT ID FROM T ORDER BY ID"));
    // The writer shares the attachment but commits by itself, so row 4 is committed while the
    // other table's transaction is still open.
    CTable writer(*db);
    ASSERT_TRUE(writer.ExecImmediateQuery("INSERT INTO T VALUES (4)"));
    ASSERT_TRUE(writer.Commit());
    EXPECT_EQ(table->GetRecordCount(), 3) << "the snapshot of the table's own transaction";
    ASSERT_TRUE(table->Commit());
    ASSERT_TRUE(table->ExecQuery("SELECT ID FROM T ORDER BY ID"));
    EXPECT_EQ(table->GetRecordCount(), 4);
}

TEST_F(CursorTest, RewindAfterKillVorelInstanceReadsTheRowsAgainOrFailsWithAReason) {
    ASSERT_TRUE(table->ExecQuery("SELECT ID FROM T ORDER BY ID"));
    ASSERT_TRUE(table->MoveNext());
    KillVorelInstance();  // closes the open cursor
    EXPECT_TRUE(table->IsEof());
    const bool rewound = table->MoveFirst();
    // The embedded engine keeps the attachment; the client's unload ends a
    // server attachment, and the rewind then fails with a reason.
    if (!target.server) {
        EXPECT_TRUE(rewound);
    }
    // Either outcome is accepted for a server, but a failed rewind must leave an error code, or a
    // caller would take the lost cursor for an empty result.
    if (!rewound) {
        EXPECT_TRUE(table->IsEof());
        EXPECT_NE(GetVorelLastError(nullptr, 0), 0) << "a failure, never an empty result";
        return;
    }
    EXPECT_EQ(GetVorelLastError(nullptr, 0), 0);
    EXPECT_FALSE(table->IsEof());
    EXPECT_EQ(IdAt(*table), 1);
    ASSERT_TRUE(table->MoveNext());
    EXPECT_EQ(IdAt(*table), 2);
    EXPECT_EQ(table->GetRecordCount(), 3);
    EXPECT_EQ(IdAt(*table), 1);
}

TEST_F(CursorTest, TwoTablesWalkTheirOwnCursors) {
    CTable other(*db);
    ASSERT_TRUE(table->ExecQuery("SELECT ID FROM T ORDER BY ID"));
    ASSERT_TRUE(other.ExecQuery("SELECT ID FROM T ORDER BY ID DESC"));
    EXPECT_EQ(IdAt(*table), 1);
    EXPECT_EQ(IdAt(other), 3);
    ASSERT_TRUE(table->MoveNext());
    ASSERT_TRUE(other.MoveNext());
    EXPECT_EQ(IdAt(*table), 2);
    EXPECT_EQ(IdAt(other), 2);
    // Counting rewinds only its own cursor: this one returns to ID 3 while the other table stays
    // on ID 2.
    EXPECT_EQ(other.GetRecordCount(), 3);
    EXPECT_EQ(IdAt(*table), 2);
    EXPECT_EQ(IdAt(other), 3);
}

TEST_F(CursorTest, NameStillHeldWhenTheCounterComesRoundIsPassedOver) {
    // A statement that is gone takes one name at each MoveFirst and fails.
    CTable spinner(*db);
    ASSERT_TRUE(spinner.ExecQuery("SELECT ID FROM T"));
    // Replaces the spinner's query with a statement that has no cursor; its condition matches no
    // row, so the IDs stay 1 to 3.
    ASSERT_TRUE(spinner.ExecImmediateQuery("UPDATE T SET ID = ID WHERE 1 = 0"));
    CTable master(*db);
    ASSERT_TRUE(master.ExecQuery("SELECT ID FROM T ORDER BY ID"));
    // Round the six-character names to the one the master's cursor holds.
    for (int i = 0; i < 99999; ++i) ASSERT_FALSE(spinner.MoveFirst());

    CTable detail(*db);
    ASSERT_TRUE(detail.ExecQuery("SELECT ID FROM T WHERE ID = 2"));
    ASSERT_FALSE(detail.IsEof()) << "a one-row query read as empty";
    EXPECT_EQ(IdAt(detail), 2);
    EXPECT_FALSE(detail.MoveNext());
    EXPECT_TRUE(detail.MoveFirst()) << "a rewind keeps the name it got";
    EXPECT_EQ(detail.GetRecordCount(), 1);
    // The master must still be on its own first row and able to advance, untouched by the detail
    // query that met its name.
    EXPECT_EQ(IdAt(master), 1);
    ASSERT_TRUE(master.MoveNext());
    EXPECT_EQ(IdAt(master), 2);
}

}  // namespace
}  // namespace vorel_test
