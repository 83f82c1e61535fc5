// CTable transactions and immediate execution against a real Firebird.
#include <memory>
#include <string>

#include "fixture.h"

namespace vorel_test {
namespace {

// Pins down when work done through a CTable reaches the database, and what becomes of its query
// and transaction on the way. The tests change rows on one attachment and count them through
// another, so a count moves only once a commit has happened. They cover explicit Commit and
// RollBack, rejected statements, destruction with work pending, and an immediate statement run
// while a query is open. A derived fixture adds a trigger that refuses commits, to test a table
// and its database destroyed in either order when the work cannot be kept.
class StatementTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so this one has to
        // stop by itself before it runs statements on a database that may not be there.
        if (HasFatalFailure()) return;
        Run("CREATE TABLE T (ID INTEGER NOT NULL, NAME VARCHAR(20))");
    }

    // Rows of T as a fresh attachment sees them: only committed work.
    std::string CommittedRows() { return Scalar("SELECT CAST(COUNT(*) AS VARCHAR(10)) FROM T"); }

    // The thread's last error text.
    static std::string LastError() {
        // Zeroed so that the conversion to std::string finds a terminator even if the call writes
        // nothing.
        char text[2048] = {};
        GetVorelLastError(text, sizeof text);
        return text;
    }
};

TEST_F(StatementTest, TableBuiltOnDetachedDatabaseStartsItsTransactionAtFirstStatement) {
    CDataBase db(path.c_str());
    CTable table(db);
    EXPECT_FALSE(table.Commit()) << "no transaction can start before the database is attached";
    ASSERT_TRUE(db.Connect(target.user.c_str(), target.password.c_str()));
    // The same table object that just failed to commit now works: its transaction is started by
    // this statement, not by its constructor or by Connect.
    EXPECT_TRUE(table.ExecImmediateQuery("INSERT INTO T (ID) VALUES (1)"));
    EXPECT_TRUE(table.Commit());
    EXPECT_EQ(CommittedRows(), "1");
}

TEST_F(StatementTest, CommitAndRollBackNeedATransaction) {
    auto db = Attach();
    CTable table(*db);
    // A table built on an attached database can commit before it has run a statement. That commit
    // ends the transaction without starting another, so the next two calls have nothing to end.
    EXPECT_TRUE(table.Commit());
    EXPECT_FALSE(table.Commit());
    EXPECT_FALSE(table.RollBack());
    ASSERT_TRUE(table.ExecImmediateQuery("INSERT INTO T (ID) VALUES (1)"));
    EXPECT_TRUE(table.RollBack());
    EXPECT_FALSE(table.RollBack());
    EXPECT_FALSE(table.Commit());
}

// A cursor still open when its transaction ends goes with it: the next
// fetch fails, the statement runs again in the next transaction, and a
// cursor another table opened meanwhile stands. (The object interface's
// commit and rollback free the client's cursor: a pointer kept to it would
// reach the cursor the client makes next, the other table's.)
TEST_F(StatementTest, ACursorOpenAtTheEndOfItsTransactionEndsWithIt) {
    Run("INSERT INTO T (ID) VALUES (1)");
    Run("INSERT INTO T (ID) VALUES (2)");
    auto db = Attach();
    CTable table(*db);
    CTable other(*db);
    long id = 0;
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "Commit" : "RollBack");
        ASSERT_TRUE(table.ExecQuery("SELECT ID FROM T ORDER BY ID")) << LastError();
        ASSERT_TRUE(commit ? table.Commit() : table.RollBack()) << LastError();
        ASSERT_TRUE(other.ExecQuery("SELECT ID FROM T ORDER BY ID")) << LastError();
        EXPECT_FALSE(table.MoveNext()) << "the cursor ended with its transaction";
        ASSERT_TRUE(table.ExecQuery("SELECT ID FROM T ORDER BY ID")) << LastError();
        // ExecQuery already stands on the first row, so the value is read without a MoveNext; the
        // MoveNext on the other table below therefore reaches its second row, ID 2.
        table.GetLongValueAt(id, 0);
        EXPECT_EQ(id, 1);
        ASSERT_TRUE(other.MoveNext()) << LastError();
        other.GetLongValueAt(id, 0);
        EXPECT_EQ(id, 2);
        // Ends the other table's cursor and transaction, so the second pass starts it afresh.
        ASSERT_TRUE(other.Commit());
    }
}

TEST_F(StatementTest, RollBackUndoesEveryStatementOfTheTransaction) {
    auto db = Attach();
    CTable table(*db);
    ASSERT_TRUE(table.ExecImmediateQuery("INSERT INTO T (ID) VALUES (1)"));
    ASSERT_TRUE(table.ExecImmediateQuery("INSERT INTO T (ID) VALUES (2)"));
    EXPECT_TRUE(table.RollBack());
    EXPECT_EQ(CommittedRows(), "0");
}

TEST_F(StatementTest, RejectedStatementLeavesTheTransactionOpen) {
    auto db = Attach();
    {
        CTable table(*db);
        ASSERT_TRUE(table.ExecImmediateQuery("INSERT INTO T (ID) VALUES (1)"));
        EXPECT_FALSE(table.ExecImmediateQuery("INSERT INTO MISSING (ID) VALUES (2)"));
        EXPECT_EQ(CommittedRows(), "0") << "a failed statement commits nothing";
        EXPECT_TRUE(table.RollBack());
        EXPECT_EQ(CommittedRows(), "0");
    }
    {
        // A new table, and with it a new transaction. T is still empty after the rollback above,
        // so the final count of 1 can come only from this block.
        CTable table(*db);
        ASSERT_TRUE(table.ExecImmediateQuery("INSERT INTO T (ID) VALUES (1)"));
        // NULL breaks the NOT NULL of ID. Only this statement is undone; row 1 stays pending in
        // the transaction and is what the commit keeps.
        EXPECT_FALSE(table.ExecImmediateQuery("INSERT INTO T (ID) VALUES (NULL)"));
        EXPECT_TRUE(table.Commit());
        EXPECT_EQ(CommittedRows(), "1");
    }
}

TEST_F(StatementTest, DestroyingATableCommitsItsPendingWork) {
    auto db = Attach();
    {
        CTable table(*db);
        ASSERT_TRUE(table.ExecImmediateQuery("INSERT INTO T (ID) VALUES (1)"));
        // Still 0 while the table lives, which shows that the count of 1 after the block is the
        // destructor's doing.
        EXPECT_EQ(CommittedRows(), "0");
    }
    EXPECT_EQ(CommittedRows(), "1");
}

TEST_F(StatementTest, TablesAllocatedWithNewCommitOnDelete) {
    auto db = Attach();
    CTable* table = new CTable(*db);
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(table->ExecImmediateQuery("INSERT INTO T (ID) VALUES (1)"));
    delete table;
    EXPECT_EQ(CommittedRows(), "1");
}

TEST_F(StatementTest, NullStatementFailsAfterReleasingTheQuery) {
    auto db = Attach();
    CTable table(*db);
    ASSERT_TRUE(table.ExecQuery("SELECT ID, NAME FROM T"));
    ASSERT_EQ(table.GetNumberOfFields(), 2);
    EXPECT_FALSE(table.ExecImmediateQuery(nullptr));
    // The earlier result is gone although no new statement ran: the field count falls from 2 to -1
    // and the table reads as at its end.
    EXPECT_EQ(table.GetNumberOfFields(), -1);
    EXPECT_TRUE(table.IsEof());
}

TEST_F(StatementTest, ImmediateStatementOnAWalkReleasesTheQuery) {
    Run({"INSERT INTO T (ID) VALUES (1)", "INSERT INTO T (ID) VALUES (2)"});
    auto db = Attach();
    CTable table(*db);
    ASSERT_TRUE(table.ExecQuery("SELECT ID FROM T ORDER BY ID"));
    ASSERT_FALSE(table.IsEof());
    EXPECT_TRUE(table.ExecImmediateQuery("DELETE FROM T WHERE ID = 2"));
    EXPECT_EQ(table.GetNumberOfFields(), -1);
    EXPECT_TRUE(table.IsEof());
    // Row 2 would have been next in the walk, but the query was released before the DELETE ran, so
    // there is no cursor left to move.
    EXPECT_FALSE(table.MoveNext());
    EXPECT_TRUE(table.Commit());
    EXPECT_EQ(CommittedRows(), "1");
}

TEST_F(StatementTest, TablesOnOneDatabaseHaveTheirOwnTransactions) {
    auto db = Attach();
    CTable kept(*db);
    CTable undone(*db);
    ASSERT_TRUE(kept.ExecImmediateQuery("INSERT INTO T (ID) VALUES (1)"));
    ASSERT_TRUE(undone.ExecImmediateQuery("INSERT INTO T (ID) VALUES (2)"));
    EXPECT_TRUE(undone.RollBack());
    EXPECT_TRUE(kept.Commit());
    // Lowest and highest ID in one string: 1-1 means only the kept row is there, while 1-2 would
    // mean the rolled back insert had been committed as well.
    EXPECT_EQ(Scalar("SELECT MIN(ID) || '-' || MAX(ID) FROM T"), "1-1");
}

// A database whose commits fail while POISON holds a row: the work of a
// transaction that inserted one can never be committed.
class RefusedCommitTest : public StatementTest {
protected:
    void SetUp() override {
        StatementTest::SetUp();
        if (HasFatalFailure()) return;
        Run("CREATE TABLE POISON (ID INTEGER)");
        Run("CREATE EXCEPTION E_POISON 'the transaction is poisoned'");
        // The trigger runs inside the committing transaction and so sees its uncommitted POISON
        // rows. It is created last, after the table and the exception it names; while POISON is
        // empty other commits pass.
        Run("CREATE TRIGGER POISON_COMMIT ON TRANSACTION COMMIT AS BEGIN"
            " IF (EXISTS (SELECT * FROM POISON)) THEN EXCEPTION E_POISON; END");
    }

    // User attachments to the database besides the one that counts them.
    std::string OtherAttachments() {
        // The system flag leaves out the server's own attachments, and CURRENT_CONNECTION the one
        // running this query.
        return Scalar(
            "SELECT CAST(COUNT(*) AS VARCHAR(10)) FROM MON$ATTACHMENTS"
            " WHERE MON$SYSTEM_FLAG = 0 AND MON$ATTACHMENT_ID <> CURRENT_CONNECTION");
    }
};

TEST_F(RefusedCommitTest, DestructionRollsBackWhatItCannotCommitAndTheAttachmentEnds) {
    {
        auto db = Attach();
        {
            CTable table(*db);
            ASSERT_TRUE(table.ExecImmediateQuery("INSERT INTO POISON VALUES (1)"));
            ASSERT_TRUE(table.ExecImmediateQuery("INSERT INTO T (ID) VALUES (1)"));
            // The refused commit leaves the transaction open with both rows in it, so the table's
            // destructor is what has to end it.
            EXPECT_FALSE(table.Commit()) << "the trigger refuses the commit";
            EXPECT_EQ(OtherAttachments(), "1");
        }
        EXPECT_TRUE(db->Disconnect()) << "no transaction is left open";
    }
    EXPECT_EQ(OtherAttachments(), "0");
    EXPECT_EQ(CommittedRows(), "0");
}

TEST_F(RefusedCommitTest, DatabaseDestroyedFirstRollsBackWhatItCannotCommitAndDetaches) {
    auto db = Attach();
    // Held by pointer so that the database can be destroyed while the table still exists, with a
    // poisoned transaction and an open query.
    auto table = std::make_unique<CTable>(*db);
    ASSERT_TRUE(table->ExecImmediateQuery("INSERT INTO POISON VALUES (1)"));
    ASSERT_TRUE(table->ExecQuery("SELECT ID FROM T"));
    EXPECT_EQ(OtherAttachments(), "1");
    db.reset();
    // Already 0 while the table is alive: destroying the database ended the table's transaction
    // and detached, without waiting for the table.
    EXPECT_EQ(OtherAttachments(), "0");
    EXPECT_FALSE(table->Commit()) << "the table is left without a database";
    table.reset();
    EXPECT_EQ(OtherAttachments(), "0");
    EXPECT_EQ(Scalar("SELECT CAST(COUNT(*) AS VARCHAR(10)) FROM POISON"), "0");
}

}  // namespace
}  // namespace vorel_test
