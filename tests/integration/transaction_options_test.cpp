// The options of a table's transactions against a real Firebird, two
// attachments to one database: what a lock held by another transaction does
// to an update under each wait option, what a read committed transaction
// sees, what a read-only one refuses, the setting for every table, and the
// server's refusals.
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "configured_fixture.h"

namespace vorel_test {
namespace {

// The codes GetVorelLastError gives: the first of the server's status. A
// conflict on a row is "deadlock", then "update conflicts with concurrent
// update", whether the statement waited on the lock (LOCK TIMEOUT) or not
// (NO WAIT).
constexpr long kConflict = 335544336L;  // isc_deadlock
constexpr long kReadOnly = 335544361L;  // isc_read_only_trans: "attempted update during read-only transaction"

const char kVersionQuery[] = "SELECT RDB$GET_CONTEXT('SYSTEM', 'ENGINE_VERSION') FROM RDB$DATABASE";

// Past this an update that should have returned is taken as waiting without
// bound: far more than any lock timeout the tests ask for.
constexpr std::chrono::seconds kBound{30};

// What a statement run in a thread of its own gave: its result and the
// thread's last error.
struct Outcome {
    bool result = false;
    long code = 0;
    std::string text;
};

class TransactionOptionsTest : public ConfiguredTest {
protected:
    void SetUp() override {
        ConfiguredTest::SetUp();
        Run({"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20))"});
        Run({"INSERT INTO T VALUES (1, 'one')", "INSERT INTO T VALUES (2, 'two')",
             "INSERT INTO T VALUES (3, 'three')"});
        holding = Attach();
        waiting = Attach();
        holder = std::make_unique<CTable>(*holding);
        // Row 1 is changed by a transaction that stays open.
        ASSERT_TRUE(holder->ExecImmediateQuery("UPDATE T SET NAME = 'held' WHERE ID = 1"));
    }
    void TearDown() override {
        holder.reset();
        holding.reset();
        waiting.reset();
        ConfiguredTest::TearDown();
    }

    // The update of the held row by table, in a thread of its own (table is
    // that thread's alone until it returns).
    static std::future<Outcome> UpdateHeldRow(CTable& table) {
        return std::async(std::launch::async, [&table] {
            Outcome outcome;
            outcome.result = table.ExecImmediateQuery("UPDATE T SET NAME = 'waiter' WHERE ID = 1");
            char text[1024] = {};
            outcome.code = GetVorelLastError(text, sizeof text);
            outcome.text = text;
            return outcome;
        });
    }

    // The update's outcome once it has returned, within kBound. An update
    // still waiting then is let go (the holder rolls back) and fails the test.
    Outcome Returned(std::future<Outcome>& update) {
        if (update.wait_for(kBound) != std::future_status::ready) {
            ADD_FAILURE() << "the update was still waiting after " << kBound.count() << " s";
            holder->RollBack();
        }
        return update.get();
    }

    // Whether the server shows the waiter's update as running (waiting on
    // the lock), seen from an attachment of its own; polled within kBound.
    bool ServerShowsTheUpdateWaiting() {
        const auto until = std::chrono::steady_clock::now() + kBound;
        // The text is split so that this query does not find itself.
        const std::string query =
            "SELECT CAST(COUNT(*) AS VARCHAR(9)) FROM MON$STATEMENTS WHERE MON$STATE = 1 AND MON$SQL_TEXT "
            "CONTAINING 'SET NAME = ''wai' || 'ter'''";
        while (std::chrono::steady_clock::now() < until) {
            if (Scalar(query) == "1") return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    std::unique_ptr<CDataBase> holding;
    std::unique_ptr<CDataBase> waiting;
    std::unique_ptr<CTable> holder;
};

TEST_F(TransactionOptionsTest, ByDefaultAnUpdateWaitsUntilTheOtherTransactionEnds) {
    CTable waiter(*waiting);
    std::future<Outcome> update = UpdateHeldRow(waiter);
    EXPECT_TRUE(ServerShowsTheUpdateWaiting());
    EXPECT_EQ(update.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "it has not returned";
    ASSERT_TRUE(holder->RollBack());
    const Outcome outcome = Returned(update);
    EXPECT_TRUE(outcome.result) << outcome.text;
    EXPECT_TRUE(waiter.Commit());
    EXPECT_EQ(Scalar("SELECT NAME FROM T WHERE ID = 1"), "waiter");
}

TEST_F(TransactionOptionsTest, UnderNoWaitAConflictFailsAtOnceWithTheServersError) {
    CTable waiter(*waiting);
    ASSERT_TRUE(waiter.SetTransactionOptions("NO WAIT"));
    std::future<Outcome> update = UpdateHeldRow(waiter);
    const Outcome outcome = Returned(update);
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.code, kConflict) << outcome.text;
    EXPECT_NE(outcome.text.find("update conflicts with concurrent update"), std::string::npos) << outcome.text;
    EXPECT_TRUE(waiter.RollBack());
    // Read committed, the same.
    ASSERT_TRUE(waiter.SetTransactionOptions("READ COMMITTED RECORD_VERSION NO WAIT"));
    std::future<Outcome> again = UpdateHeldRow(waiter);
    EXPECT_EQ(Returned(again).code, kConflict);
}

TEST_F(TransactionOptionsTest, UnderALockTimeoutAConflictFailsAfterItsSeconds) {
    CTable waiter(*waiting);
    ASSERT_TRUE(waiter.SetTransactionOptions("LOCK TIMEOUT 1"));
    const auto start = std::chrono::steady_clock::now();
    std::future<Outcome> update = UpdateHeldRow(waiter);
    const Outcome outcome = Returned(update);
    // It returned while the other transaction still held the row, with the
    // conflict, bounded.
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.code, kConflict) << outcome.text;
    EXPECT_NE(outcome.text.find("update conflicts with concurrent update"), std::string::npos) << outcome.text;
    EXPECT_LT(std::chrono::steady_clock::now() - start, kBound);
    EXPECT_TRUE(waiter.RollBack());
    // Within its seconds it waits, and the update is made once the other
    // transaction has ended.
    ASSERT_TRUE(waiter.SetTransactionOptions("LOCK TIMEOUT 25"));
    std::future<Outcome> waited = UpdateHeldRow(waiter);
    EXPECT_TRUE(ServerShowsTheUpdateWaiting());
    ASSERT_TRUE(holder->RollBack());
    const Outcome made = Returned(waited);
    EXPECT_TRUE(made.result) << made.text;
    EXPECT_TRUE(waiter.Commit());
}

TEST_F(TransactionOptionsTest, ReadCommittedSeesWhatAnotherTransactionCommittedMeanwhile) {
    CTable snapshot(*waiting);
    CTable committed(*waiting);
    ASSERT_TRUE(committed.SetTransactionOptions("READ COMMITTED RECORD_VERSION"));
    const auto count = [](CTable& table) {
        long long rows = -1;
        EXPECT_TRUE(table.ExecQuery("SELECT COUNT(*) FROM T"));
        table.GetInt64ValueAt(rows, 0);
        return rows;
    };
    EXPECT_EQ(count(snapshot), 3);
    EXPECT_EQ(count(committed), 3);
    ASSERT_TRUE(holder->ExecImmediateQuery("INSERT INTO T VALUES (4, 'four')"));
    EXPECT_EQ(count(committed), 3) << "not yet committed";
    ASSERT_TRUE(holder->Commit());
    EXPECT_EQ(count(snapshot), 3) << "the snapshot of its own transaction";
    EXPECT_EQ(count(committed), 4);
    // The next transaction of the snapshot table sees it too.
    ASSERT_TRUE(snapshot.Commit());
    EXPECT_EQ(count(snapshot), 4);
    EXPECT_TRUE(snapshot.Commit());
    EXPECT_TRUE(committed.Commit());
}

// Without RECORD_VERSION (Firebird 3's default for READ COMMITTED) a read of
// a row another transaction changed and has not committed waits for it like
// an update: under NO WAIT it fails at once. Firebird 4's default
// configuration (ReadConsistency) makes every READ COMMITTED transaction READ
// CONSISTENCY, which reads the last committed version instead.
TEST_F(TransactionOptionsTest, ReadCommittedWithoutRecordVersionConflictsOnAReadOfAChangedRowInFirebird3) {
    const bool firebird4 = std::atoi(Scalar(kVersionQuery).c_str()) >= 4;
    CTable reader(*waiting);
    char name[21] = {};
    ASSERT_TRUE(reader.SetTransactionOptions("READ COMMITTED NO WAIT"));
    if (firebird4) {
        ASSERT_TRUE(reader.ExecQuery("SELECT NAME FROM T WHERE ID = 1"));
        EXPECT_STREQ(reader.GetStringValueAt(name, sizeof name, 0), "one");
    } else {
        EXPECT_FALSE(reader.ExecQuery("SELECT NAME FROM T WHERE ID = 1"));
        EXPECT_EQ(GetVorelLastError(nullptr, 0), kConflict);
    }
    EXPECT_TRUE(reader.RollBack());
    ASSERT_TRUE(reader.SetTransactionOptions("READ COMMITTED RECORD_VERSION NO WAIT"));
    ASSERT_TRUE(reader.ExecQuery("SELECT NAME FROM T WHERE ID = 1"));
    EXPECT_STREQ(reader.GetStringValueAt(name, sizeof name, 0), "one") << "the last committed version";
    EXPECT_TRUE(reader.Commit());
}

// The words of Firebird 4's options pass the library's check; a Firebird 3
// server refuses them as words it does not know.
TEST_F(TransactionOptionsTest, FirebirdFoursWordsAreTheServersToTake) {
    const bool firebird4 = std::atoi(Scalar(kVersionQuery).c_str()) >= 4;
    CTable table(*waiting);
    for (const char* options : {"READ COMMITTED READ CONSISTENCY NO WAIT", "AUTO COMMIT"}) {
        SCOPED_TRACE(options);
        char text[1024] = {};
        const bool set = table.SetTransactionOptions(options);
        const long code = GetVorelLastError(text, sizeof text);
        EXPECT_EQ(set, firebird4) << text;
        if (!firebird4) {
            EXPECT_GT(code, 0);
            EXPECT_NE(std::string(text).find("Token unknown"), std::string::npos) << text;
        }
    }
    EXPECT_TRUE(table.RollBack());
}

TEST_F(TransactionOptionsTest, ReadOnlyRefusesAWriteAndReads) {
    ASSERT_TRUE(holder->RollBack());
    CTable reader(*waiting);
    ASSERT_TRUE(reader.SetTransactionOptions("READ ONLY"));
    EXPECT_FALSE(reader.ExecImmediateQuery("INSERT INTO T VALUES (4, 'four')"));
    EXPECT_EQ(GetVorelLastError(nullptr, 0), kReadOnly);
    ASSERT_TRUE(reader.ExecQuery("SELECT NAME FROM T WHERE ID = 2"));
    char name[21] = {};
    EXPECT_STREQ(reader.GetStringValueAt(name, sizeof name, 0), "two");
    // The options stay for the next transaction; null goes back to the default.
    ASSERT_TRUE(reader.Commit());
    EXPECT_FALSE(reader.ExecImmediateQuery("DELETE FROM T"));
    EXPECT_EQ(GetVorelLastError(nullptr, 0), kReadOnly);
    ASSERT_TRUE(reader.RollBack());
    ASSERT_TRUE(reader.SetTransactionOptions(nullptr));
    EXPECT_TRUE(reader.ExecImmediateQuery("INSERT INTO T VALUES (4, 'four')"));
    EXPECT_TRUE(reader.Commit());
    EXPECT_EQ(Scalar("SELECT NAME FROM T WHERE ID = 4"), "four");
}

TEST_F(TransactionOptionsTest, TheSettingAppliesToEveryTableOfTheProcess) {
    holder.reset();  // ends its transaction with a commit
    holding.reset();
    waiting.reset();
    UseConfiguration("", "[Transaction]\nOptions=READ ONLY\n");
    auto first = Attach();
    auto second = Attach();
    CTable one(*first);
    CTable two(*second);
    for (CTable* table : {&one, &two}) {
        EXPECT_FALSE(table->ExecImmediateQuery("DELETE FROM T"));
        EXPECT_EQ(GetVorelLastError(nullptr, 0), kReadOnly);
        EXPECT_TRUE(table->RollBack());
    }
    // A table's own options go over it.
    ASSERT_TRUE(two.SetTransactionOptions("READ WRITE"));
    EXPECT_TRUE(two.ExecImmediateQuery("DELETE FROM T WHERE ID = 3"));
    EXPECT_TRUE(two.Commit());
    EXPECT_EQ(Scalar("SELECT CAST(COUNT(*) AS VARCHAR(9)) FROM T"), "2");
}

TEST_F(TransactionOptionsTest, OptionsTheServerRefusesGiveItsReasonAndChangeNothing) {
    CTable table(*waiting);
    ASSERT_TRUE(table.SetTransactionOptions("NO WAIT"));
    const struct {
        const char* options;
        const char* reason;  // a part of the server's text
    } refused[] = {
        {"READ ONLY READ WRITE", "duplicate"},
        {"LOCK TIMEOUT 40000", "Short integer expected"},
        {"SNAPSHOT NO RECORD_VERSION", "RECORD_VERSION"},
        {"RESERVING NO_SUCH_TABLE FOR WRITE", "NO_SUCH_TABLE"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.options);
        EXPECT_FALSE(table.SetTransactionOptions(c.options));
        char text[1024] = {};
        EXPECT_GT(GetVorelLastError(text, sizeof text), 0) << text;
        EXPECT_NE(std::string(text).find(c.reason), std::string::npos) << text;
    }
    // Text holding a second statement never reaches the server.
    EXPECT_FALSE(table.SetTransactionOptions("NO WAIT; DELETE FROM T"));
    EXPECT_EQ(GetVorelLastError(nullptr, 0), -1);
    // The table's transaction is still the no-wait one.
    std::future<Outcome> update = UpdateHeldRow(table);
    EXPECT_EQ(Returned(update).code, kConflict);
    EXPECT_TRUE(table.RollBack());
    EXPECT_EQ(Scalar("SELECT CAST(COUNT(*) AS VARCHAR(9)) FROM T"), "3");
}

TEST_F(TransactionOptionsTest, OptionsWaitUntilTheTransactionThatRanAStatementEnds) {
    ASSERT_FALSE(holder->SetTransactionOptions("NO WAIT"));
    char text[256] = {};
    EXPECT_EQ(GetVorelLastError(text, sizeof text), -1);
    EXPECT_NE(std::string(text).find("end the transaction first"), std::string::npos) << text;
    // The held row is still held by the same transaction.
    CTable waiter(*waiting);
    ASSERT_TRUE(waiter.SetTransactionOptions("NO WAIT"));
    std::future<Outcome> update = UpdateHeldRow(waiter);
    EXPECT_EQ(Returned(update).code, kConflict);
    EXPECT_TRUE(waiter.RollBack());
    ASSERT_TRUE(holder->RollBack());
    EXPECT_TRUE(holder->SetTransactionOptions("NO WAIT"));
    EXPECT_TRUE(holder->RollBack());
}

}  // namespace
}  // namespace vorel_test
