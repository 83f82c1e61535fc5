// The options of a table's transactions (SetTransactionOptions and
// [Transaction] Options) against the fake client: the calls that start each
// transaction, the replacement of an unused one, and the texts refused before
// the client sees them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fake_control.h"
#include "fake_fixture.h"
#include "last_error.h"
#include "private_library.h"
#include "vorel.h"

namespace {

using vorel_test::Last;

constexpr char kSetTransaction[] = "SET TRANSACTION ";

// The calls made, in order, each transaction's start written as "start"
// (isc_start_transaction with the client's default parameters) or "start
// OPTIONS" (SET TRANSACTION OPTIONS run on a zero handle), every other call
// by its name. A start that is not in the form the library makes is
// written as it is, so that it shows in a comparison.
std::vector<std::string> Sequence() {
    std::vector<std::string> sequence;
    for (const fake::Call& call : fake::Calls()) {
        const std::string sql = call.Text("sql");
        if (call.function == "isc_start_transaction") {
            const bool plain = call.Value("tra") == 0 && call.Value("count") == 1 && call.Value("tpbLength") == 0;
            sequence.push_back(plain ? "start" : "start with a parameter block");
        } else if (call.function == "isc_dsql_execute_immediate" && sql.rfind(kSetTransaction, 0) == 0) {
            const bool plain =
                call.Value("tra") == 0 && call.Value("length") == 0 && call.Value("dialect") == 3 && !call.Has("sqln");
            sequence.push_back((plain ? "start " : "odd start ") + sql.substr(sizeof kSetTransaction - 1));
        } else {
            sequence.push_back(call.function);
        }
    }
    return sequence;
}

// The sequence with each plain start given these options.
std::vector<std::string> WithOptions(std::vector<std::string> sequence, const std::string& options) {
    for (std::string& call : sequence)
        if (call == "start") call += " " + options;
    return sequence;
}

std::string Configuration(const std::string& options) {
    return "[ConfigPath]\nPathName=" + vorel_test::DefaultClientPath() + "\n[Transaction]\nOptions=" + options + "\n";
}

class TransactionOptionsTest : public fake::AttachedTest {
protected:
    // Every way a table's transaction starts: construction, the first
    // statement after Commit, ReExecQuery after RollBack, and the first
    // statement on a database attached after the table was made.
    void StartEveryWay() {
        {
            CTable table(db);
            EXPECT_TRUE(table.ExecImmediateQuery("INSERT INTO T VALUES (1)"));
            EXPECT_TRUE(table.Commit());
            EXPECT_TRUE(table.ExecQuery("SELECT ID, NAME FROM T"));
            EXPECT_TRUE(table.RollBack());
            EXPECT_TRUE(table.ReExecQuery());
            EXPECT_TRUE(table.Commit());
        }
        CDataBase later("later.fdb");
        {
            CTable table(later);
            ASSERT_TRUE(later.Connect("user", "password"));
            EXPECT_TRUE(table.ExecImmediateQuery("INSERT INTO T VALUES (2)"));
        }
        EXPECT_TRUE(later.Disconnect());
    }

    // The table's open transaction, as the next statement finds it.
    std::int64_t TransactionOfNextStatement(CTable& table) {
        fake::ClearCalls();
        EXPECT_TRUE(table.ExecImmediateQuery("UPDATE T SET ID = ID"));
        const std::vector<fake::Call> runs = fake::CallsNamed("isc_dsql_execute_immediate");
        return runs.empty() ? 0 : runs.back().Value("tra");
    }
};

TEST_F(TransactionOptionsTest, WithoutOptionsEveryTransactionStartsWithTheClientsDefault) {
    StartEveryWay();
    const std::vector<std::string> sequence = Sequence();
    EXPECT_EQ(std::count(sequence.begin(), sequence.end(), "start"), 4);
    EXPECT_EQ(fake::CountOf("isc_start_transaction"), 4);
    for (const std::string& call : sequence) EXPECT_EQ(call.find("start "), std::string::npos) << call;
    // A blank setting is none.
    fake::ClearCalls();
    UseConfiguration(Configuration("   "));
    StartEveryWay();
    EXPECT_EQ(Sequence(), sequence);
}

// Blank options given to the member are none: the default again, the
// client's own start without a statement.
TEST_F(TransactionOptionsTest, BlankOptionsOfTheMemberAreTheDefault) {
    CTable table(db);
    for (const char* blank : {"", " ", " \t\r\n "}) {
        SCOPED_TRACE(std::string("[") + blank + "]");
        ASSERT_TRUE(table.SetTransactionOptions("READ ONLY"));
        fake::ClearCalls();
        ASSERT_TRUE(table.SetTransactionOptions(blank));
        EXPECT_EQ(fake::CallNames(), (std::vector<std::string>{"isc_rollback_transaction", "isc_start_transaction"}));
        EXPECT_EQ(fake::CountOf("isc_dsql_execute_immediate"), 0);
    }
    EXPECT_TRUE(table.Commit());
}

TEST_F(TransactionOptionsTest, TheSettingStartsEveryTransactionOfEveryTableWithItsOptions) {
    StartEveryWay();
    const std::vector<std::string> without = Sequence();
    const std::string options = "READ COMMITTED NO WAIT";
    UseConfiguration(Configuration(options));
    fake::ClearCalls();
    StartEveryWay();
    EXPECT_EQ(Sequence(), WithOptions(without, options));
    EXPECT_EQ(fake::CountOf("isc_start_transaction"), 0);
    // Each start fills the handle it was given as 0, and the table's
    // statements run in it.
    const std::vector<fake::Call> runs = fake::CallsNamed("isc_dsql_execute_immediate");
    ASSERT_GE(runs.size(), 2u);
    EXPECT_NE(runs[0].Value("traAfter"), 0);
    EXPECT_EQ(runs[1].Value("tra"), runs[0].Value("traAfter"));
}

TEST_F(TransactionOptionsTest, TheMembersOptionsReplaceTheUnusedTransactionAndStay) {
    CTable table(db);
    const std::int64_t first = fake::CallsNamed("isc_start_transaction").at(0).Value("traAfter");
    fake::ClearCalls();
    ASSERT_TRUE(table.SetTransactionOptions("SNAPSHOT LOCK TIMEOUT 5"));
    EXPECT_EQ(Sequence(), (std::vector<std::string>{"isc_rollback_transaction", "start SNAPSHOT LOCK TIMEOUT 5"}));
    EXPECT_EQ(fake::CallsNamed("isc_rollback_transaction").at(0).Value("tra"), first);
    const std::int64_t replaced = fake::CallsNamed("isc_dsql_execute_immediate").at(0).Value("traAfter");
    EXPECT_EQ(fake::Live().transactions, 1);
    EXPECT_EQ(TransactionOfNextStatement(table), replaced);

    // Later transactions of the table start with them.
    ASSERT_TRUE(table.Commit());
    fake::ClearCalls();
    EXPECT_TRUE(table.ExecQuery("SELECT ID, NAME FROM T"));
    EXPECT_TRUE(table.RollBack());
    EXPECT_TRUE(table.ReExecQuery());
    EXPECT_TRUE(table.Commit());
    std::vector<std::string> sequence = Sequence();
    EXPECT_EQ(std::count(sequence.begin(), sequence.end(), "start SNAPSHOT LOCK TIMEOUT 5"), 2);

    // With no transaction open, the new options start one at once; null
    // goes back to the default.
    fake::ClearCalls();
    ASSERT_TRUE(table.SetTransactionOptions(nullptr));
    EXPECT_EQ(Sequence(), std::vector<std::string>{"start"});
    ASSERT_TRUE(table.SetTransactionOptions(""));
    EXPECT_EQ(Sequence(), (std::vector<std::string>{"start", "isc_rollback_transaction", "start"}));
    EXPECT_TRUE(table.RollBack());
}

TEST_F(TransactionOptionsTest, TheMembersOptionsGoOverTheSettingForTheirTableOnly) {
    UseConfiguration(Configuration("READ ONLY"));
    CTable chosen(db);
    CTable other(db);
    ASSERT_TRUE(chosen.SetTransactionOptions("read committed wait"));
    ASSERT_TRUE(chosen.Commit());
    ASSERT_TRUE(other.Commit());
    fake::ClearCalls();
    EXPECT_TRUE(chosen.ExecImmediateQuery("UPDATE T SET ID = 1"));
    EXPECT_TRUE(other.ExecImmediateQuery("UPDATE T SET ID = 1"));
    EXPECT_TRUE(chosen.Commit());
    EXPECT_TRUE(other.Commit());
    // Back to the setting.
    ASSERT_TRUE(chosen.SetTransactionOptions(nullptr));
    EXPECT_EQ(Sequence(),
              (std::vector<std::string>{"start read committed wait", "isc_dsql_execute_immediate", "start READ ONLY",
                                        "isc_dsql_execute_immediate", "isc_commit_transaction",
                                        "isc_commit_transaction", "start READ ONLY"}));
    EXPECT_TRUE(chosen.Commit());
}

TEST_F(TransactionOptionsTest, ATransactionThatRanAStatementIsEndedFirst) {
    CTable table(db);
    const struct {
        const char* name;
        bool (*run)(CTable&);
    } statements[] = {
        {"ExecImmediateQuery", [](CTable& t) { return t.ExecImmediateQuery("UPDATE T SET ID = 1"); }},
        {"ExecQuery", [](CTable& t) { return t.ExecQuery("SELECT ID, NAME FROM T"); }},
        {"ExecImmediateQuery with values",
         [](CTable& t) {
             const bool run = t.SetLongParamAt(1, 0) && t.ExecImmediateQuery("UPDATE T SET ID = ?");
             t.ClearParams();
             return run;
         }},
    };
    for (const auto& statement : statements) {
        SCOPED_TRACE(statement.name);
        ASSERT_TRUE(statement.run(table));
        fake::ClearCalls();
        EXPECT_FALSE(table.SetTransactionOptions("READ COMMITTED NO WAIT"));
        EXPECT_EQ(Last().code, -1);
        EXPECT_NE(Last().text.find("end the transaction first"), std::string::npos) << Last().text;
        EXPECT_TRUE(fake::CallNames().empty());
        // Nothing changed: the next transaction starts as before.
        ASSERT_TRUE(table.Commit());
        fake::ClearCalls();
        EXPECT_TRUE(table.ExecImmediateQuery("UPDATE T SET ID = 2"));
        const std::vector<std::string> sequence = Sequence();
        EXPECT_EQ(std::count(sequence.begin(), sequence.end(), "start"), 1);
        EXPECT_EQ(fake::CountOf("isc_dsql_execute_immediate"), 1) << "no SET TRANSACTION";
    }
    // Ended, the transaction takes them.
    ASSERT_TRUE(table.RollBack());
    EXPECT_TRUE(table.SetTransactionOptions("READ COMMITTED NO WAIT"));
    EXPECT_TRUE(table.RollBack());
}

TEST_F(TransactionOptionsTest, OptionsTheServerRefusesChangeNothing) {
    CTable table(db);
    ASSERT_TRUE(table.SetTransactionOptions("READ ONLY"));
    // The unused transaction is rolled back, the new options refused, and a
    // transaction with the options before them started again.
    fake::ClearCalls();
    fake::Fail("isc_dsql_execute_immediate", isc_dsql_token_unk_err);
    EXPECT_FALSE(table.SetTransactionOptions("READ ONLY READ WRITE"));
    EXPECT_EQ(Sequence(),
              (std::vector<std::string>{"isc_rollback_transaction", "start READ ONLY READ WRITE", "start READ ONLY"}));
    EXPECT_EQ(Last().code, isc_dsql_token_unk_err);
    EXPECT_EQ(fake::Live().transactions, 1);
    ASSERT_TRUE(table.Commit());
    // With no transaction open, none is left open either.
    fake::ClearCalls();
    fake::Fail("isc_dsql_execute_immediate", isc_dsql_token_unk_err);
    EXPECT_FALSE(table.SetTransactionOptions("READ ONLY READ WRITE"));
    EXPECT_EQ(Sequence(), std::vector<std::string>{"start READ ONLY READ WRITE"});
    EXPECT_EQ(fake::Live().transactions, 0);
    fake::ClearCalls();
    EXPECT_TRUE(table.ExecImmediateQuery("UPDATE T SET ID = 1"));
    EXPECT_EQ(Sequence(), (std::vector<std::string>{"start READ ONLY", "isc_dsql_execute_immediate"}));
    EXPECT_TRUE(table.Commit());
    // A rollback that fails leaves the transaction and the options as they were.
    CTable fresh(db);
    fake::ClearCalls();
    fake::Fail("isc_rollback_transaction", isc_network_error);
    EXPECT_FALSE(fresh.SetTransactionOptions("READ ONLY"));
    EXPECT_EQ(Sequence(), std::vector<std::string>{"isc_rollback_transaction"});
    EXPECT_EQ(Last().code, isc_network_error);
    fake::ClearCalls();
    EXPECT_TRUE(fresh.Commit());
    EXPECT_TRUE(fresh.ExecImmediateQuery("UPDATE T SET ID = 1"));
    EXPECT_EQ(Sequence(), (std::vector<std::string>{"isc_commit_transaction", "start", "isc_dsql_execute_immediate"}));
}

TEST_F(TransactionOptionsTest, OnADetachedDatabaseTheOptionsWaitForTheFirstTransaction) {
    CDataBase later("later.fdb");
    CTable table(later);
    EXPECT_TRUE(table.SetTransactionOptions("READ COMMITTED RECORD_VERSION NO WAIT"));
    EXPECT_TRUE(fake::CallNames().empty());
    ASSERT_TRUE(later.Connect("user", "password"));
    fake::ClearCalls();
    EXPECT_TRUE(table.ExecImmediateQuery("UPDATE T SET ID = 1"));
    EXPECT_EQ(Sequence(),
              (std::vector<std::string>{"start READ COMMITTED RECORD_VERSION NO WAIT", "isc_dsql_execute_immediate"}));
    EXPECT_TRUE(table.Commit());
}

// Texts that are more than the options of one SET TRANSACTION: refused with
// the library's reason, calling nothing and changing nothing.
TEST_F(TransactionOptionsTest, TextThatIsMoreThanOptionsIsRefusedBeforeTheClientSeesIt) {
    struct Case {
        const char* options;
        const char* reason;  // a part of it
    } cases[] = {
        {"READ COMMITTED; DROP DATABASE", "a ';'"},
        {"READ ONLY;", "a ';'"},
        {"RESERVING \"A;B\" FOR WRITE", "a ';'"},
        {"READ ONLY -- the rest", "a comment"},
        {"READ /* x */ ONLY", "a comment"},
        {"RESERVING \"A--B\"", "a comment"},
        {"LOCK TIMEOUT '5'", "a quoted string"},
        {"RESERVING 'T'", "a quoted string"},
        {"RESERVING \"T FOR WRITE", "not closed"},
        {"RESERVING \"T\"\" FOR WRITE", "not closed"},
        {"\"READ\" ONLY", "a quoted name outside a RESERVING list"},
        {"SET TRANSACTION READ ONLY", "the word SET"},
        {"READ ONLY WAIT EXECUTE BLOCK", "the word EXECUTE"},
        {"NO WAIT 5", "the number 5"},
        {"LOCK TIMEOUT 5 6", "the number 6"},
        {"LOCK TIMEOUT -1", "the character '-'"},
        {"READ COMMITTED, NO WAIT", "a ','"},
        {"RESERVING T,, U", "a ','"},
        {"RESERVING T FOR EXCLUSIVE WRITE", "EXCLUSIVE after FOR"},
        {"RESERVING T FOR SHARED NO WAIT", "NO after FOR"},
        {"READ ONLY (", "the character '('"},
        {"LOCK TIMEOUT=5", "the character '='"},
        {"READ\x01ONLY", "the byte 0x01"},
        {"READ \xC3\x89", "the byte 0xC3"},
        {"_READ", "_READ, which is no option"},
        {"5S", "5S, which is no option"},
        // A word that starts with an option word is no option word.
        {"READING COMMITTED", "READING, which is no option"},
        {"NOWAIT", "NOWAIT, which is no option"},
        {"SNAPSHOTS", "SNAPSHOTS, which is no option"},
    };
    CTable table(db);
    const std::int64_t open = fake::CallsNamed("isc_start_transaction").at(0).Value("traAfter");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        fake::ClearCalls();
        EXPECT_FALSE(table.SetTransactionOptions(c.options));
        EXPECT_EQ(Last().code, -1);
        EXPECT_NE(Last().text.find(c.reason), std::string::npos) << Last().text;
        EXPECT_TRUE(fake::CallNames().empty());
    }
    // The transaction the table held, unchanged.
    EXPECT_EQ(TransactionOfNextStatement(table), open);
    EXPECT_TRUE(table.Commit());
}

// What the server takes goes to it as it is: the option words in any case,
// blanks and line breaks, RESERVING lists with plain and quoted names, the
// words of Firebird 4.
TEST_F(TransactionOptionsTest, OptionsAreSentAsTheyAreWritten) {
    const char* accepted[] = {
        "READ COMMITTED RECORD_VERSION NO WAIT",
        "isolation level snapshot table stability",
        "Read Uncommitted No Record_Version\n\tWait",
        "SNAPSHOT LOCK TIMEOUT 5 READ WRITE NO AUTO UNDO IGNORE LIMBO RESTART REQUESTS",
        "RESERVING T, \"odd \"\"name\"\"\", U$1 FOR PROTECTED WRITE, V FOR SHARED READ, W FOR READ NO WAIT",
        "RESERVING \"T\" READ ONLY",
        "READ COMMITTED READ CONSISTENCY AUTO COMMIT",
        "SNAPSHOT AT NUMBER 123456789012",
        "  READ ONLY  ",
    };
    CTable table(db);
    for (const char* options : accepted) {
        SCOPED_TRACE(options);
        fake::ClearCalls();
        EXPECT_TRUE(table.SetTransactionOptions(options));
        EXPECT_EQ(Sequence(), (std::vector<std::string>{"isc_rollback_transaction", std::string("start ") + options}));
    }
    EXPECT_TRUE(table.RollBack());
}

TEST_F(TransactionOptionsTest, ASettingThatIsMoreThanOptionsMakesTheLibraryNotReady) {
    const std::string cases[] = {"READ ONLY; DROP DATABASE", "READ ONLY -- x", "SET TRANSACTION READ ONLY",
                                 "RESERVING " + std::string(246, 'T')};
    for (const std::string& options : cases) {
        SCOPED_TRACE(options);
        UseConfiguration(Configuration(options));
        CDataBase other("other.fdb");
        fake::ClearCalls();
        EXPECT_FALSE(other.Connect("user", "password"));
        EXPECT_TRUE(fake::CallNames().empty());
        EXPECT_EQ(Last().code, -1);
        EXPECT_NE(Last().text.find("[Transaction] Options"), std::string::npos) << Last().text;
        EXPECT_NE(Last().text.find("options of one SET TRANSACTION"), std::string::npos) << Last().text;
    }
    // 255 characters are taken.
    UseConfiguration(Configuration("RESERVING " + std::string(245, 'T')));
    CDataBase other("other.fdb");
    EXPECT_TRUE(other.Connect("user", "password"));
    EXPECT_TRUE(other.Disconnect());
}

}  // namespace
