// GetVorelLastError and the trace, against the fake client: what a host
// learns of a failure, when the client is asked for its text, and what never
// appears in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "fake_control.h"
#include "fake_fixture.h"
#include "last_error.h"
#include "vorel.h"

namespace {

using vorel_test::Last;
using vorel_test::LastError;

// Each test injects a failure into the fake client, runs one library operation and compares what
// GetVorelLastError, read through Last(), or the trace file reports. The inherited fixture
// supplies db and the means to switch client or configuration. An injected failure covers one call
// of the named entry point, so a test that needs two failures arms two.
class DiagnosticsTest : public fake::AttachedTest {
protected:
    std::string TraceFile() const { return vorel_test::PrivateDirectory() + "/trace.log"; }

    // Writes a whole configuration, client path included. Tests call it before they construct and
    // connect the CDataBase whose failures they want traced.
    void UseTrace(const std::string& where) {
        UseConfiguration("[ConfigPath]\nPathName=" + vorel_test::DefaultClientPath() + "\n[Diagnostics]\nTrace=" +
                         where + "\n");
    }

    // A missing file gives an empty string, the same as an empty file, so a test that must tell
    // the two apart has to open the file itself.
    std::string TraceText() const {
        std::ifstream in(TraceFile());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The line counts of 1 and 7, and the check that no file exists, assume that no earlier test's
    // trace is left behind. The result of remove is ignored because many tests write no trace at
    // all.
    void TearDown() override {
        std::remove(TraceFile().c_str());
        fake::AttachedTest::TearDown();
    }
};

TEST_F(DiagnosticsTest, FailedClientCallGivesItsCodeAndTheClientsTextOnlyWhenAsked) {
    fake::Fail("isc_dsql_execute_immediate", isc_dsql_error);
    CTable table(db);
    // Drops everything recorded up to here, so the comparison below covers the failing call alone.
    fake::ClearCalls();
    EXPECT_FALSE(table.ExecImmediateQuery("DELETE FROM T"));
    // The failing operation's calls are exactly today's: the text is asked
    // of the client when the host asks for it.
    EXPECT_EQ(fake::CallNames(), std::vector<std::string>{"isc_dsql_execute_immediate"});

    // This first reading is what makes the library ask the client for the text; the two
    // fb_interpret calls counted below come from it.
    const LastError last = Last();
    EXPECT_EQ(last.code, isc_dsql_error);
    EXPECT_EQ(last.text, "fake client error " + std::to_string(isc_dsql_error));
    EXPECT_EQ(fake::CountOf("fb_interpret"), 2);  // the message, then the end of the vector
    // Asking again gives the same, without asking the client again.
    EXPECT_EQ(Last().text, last.text);
    // Still 2 and not 4: the text fetched by the first reading is kept with the record.
    EXPECT_EQ(fake::CountOf("fb_interpret"), 2);
}

TEST_F(DiagnosticsTest, WithoutFbInterpretTheTextComesFromIscInterprete) {
    // The client has to be replaced before the new CDataBase connects, so that its Connect meets a
    // client lacking fb_interpret.
    UseClient(fake::ClientPathWithout("fb_interpret"));
    CDataBase other("other.fdb");
    fake::Fail("isc_attach_database", isc_io_error);
    EXPECT_FALSE(other.Connect("user", "password"));
    const LastError last = Last();
    EXPECT_EQ(last.code, isc_io_error);
    EXPECT_EQ(last.text, "fake client error " + std::to_string(isc_io_error));
    EXPECT_EQ(fake::CountOf("isc_interprete"), 2);  // the message, then the end of the vector
}

TEST_F(DiagnosticsTest, AnOperationThatSucceedsClearsTheRecord) {
    CTable table(db);
    fake::Fail("isc_dsql_execute_immediate", isc_dsql_error);
    EXPECT_FALSE(table.ExecImmediateQuery("DELETE FROM T"));
    // Without this check the test could pass on a record that was never set, since that reads 0 as
    // well.
    ASSERT_NE(Last().code, 0);
    EXPECT_TRUE(table.ExecImmediateQuery("DELETE FROM T"));
    const LastError last = Last();
    EXPECT_EQ(last.code, 0);
    EXPECT_EQ(last.text, "");
}

// The per-row move clears the record as any other operation does: a walk
// that follows a failure reads 0 once a row has been fetched.
TEST_F(DiagnosticsTest, ASuccessfulMoveNextClearsAnEarlierFailure) {
    CTable table(db);
    // The cursor is opened before the failure is injected. Running ExecQuery afterwards would be a
    // second successful operation, and the test could not tell which of the two cleared the
    // record.
    ASSERT_TRUE(table.ExecQuery("SELECT ID, NAME FROM T"));
    CTable other(db);
    fake::Fail("isc_dsql_execute_immediate", isc_dsql_error);
    EXPECT_FALSE(other.ExecImmediateQuery("DELETE FROM T"));
    // The failure belongs to another table, yet the move on the first one clears it: the record
    // follows the thread's latest operation, not the object.
    ASSERT_EQ(Last().code, isc_dsql_error);
    EXPECT_TRUE(table.MoveNext());
    const LastError last = Last();
    EXPECT_EQ(last.code, 0);
    EXPECT_EQ(last.text, "");
}

TEST_F(DiagnosticsTest, TheFirstFailureOfAnOperationIsKept) {
    // A failed preparation releases its statement (and commits nothing);
    // that release failing too does not replace the preparation's failure.
    CTable table(db);
    fake::Fail("isc_dsql_prepare", isc_dsql_error);
    fake::Fail("isc_dsql_free_statement", isc_network_error);
    fake::ClearCalls();
    EXPECT_FALSE(table.ExecQuery("SELECT ID FROM T"));
    EXPECT_EQ(Last().code, isc_dsql_error);
    // Proves that the release was attempted, and so that its injected isc_network_error had the
    // chance to overwrite the first code.
    EXPECT_EQ(fake::CountOf("isc_dsql_free_statement"), 1);
    EXPECT_EQ(fake::CountOf("isc_commit_transaction"), 0);
}

TEST_F(DiagnosticsTest, AQueryWhoseRewindStepFailsButSucceedsLeavesNoRecord) {
    // An UPDATE through ExecQuery: it runs, and naming a cursor for it fails.
    CTable table(db);
    // One client call inside the operation fails while the operation as a whole returns true. The
    // record follows the outcome of the operation, so it must read 0.
    fake::Fail("isc_dsql_set_cursor_name", isc_dsql_cursor_err);
    EXPECT_TRUE(table.ExecQuery("UPDATE T SET ID = 1"));
    EXPECT_EQ(Last().code, 0);
}

TEST_F(DiagnosticsTest, TheTextIsCutToTheRoomGivenAndNothingIsWrittenWithoutRoom) {
    CTable table(db);
    fake::Fail("isc_dsql_execute_immediate", isc_dsql_error);
    EXPECT_FALSE(table.ExecImmediateQuery("DELETE FROM T"));

    // Filled with 'x' and no terminator, so the string comparison holds only if the library writes
    // the '\0' itself. Room for 5 means four characters and the terminator: "fake client error
    // ..." becomes "fake".
    char text[5] = {'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(GetVorelLastError(text, 5), isc_dsql_error);
    EXPECT_STREQ(text, "fake");
    // A size of zero or below still returns the code but leaves the buffer alone. The null buffer
    // further down does the same even though its size is positive.
    char untouched[2] = {'x', 'x'};
    EXPECT_EQ(GetVorelLastError(untouched, 0), isc_dsql_error);
    EXPECT_EQ(GetVorelLastError(untouched, -3), isc_dsql_error);
    EXPECT_EQ(untouched[0], 'x');
    EXPECT_EQ(GetVorelLastError(nullptr, 100), isc_dsql_error);
    // With room for one character only the terminator fits, so the result is an empty string.
    char one[1] = {'x'};
    GetVorelLastError(one, 1);
    EXPECT_EQ(one[0], '\0');
}

TEST_F(DiagnosticsTest, FailuresWithoutAClientCallGiveTheLibrarysReason) {
    CDataBase detached("detached.fdb");
    CDataBase pathless(nullptr);
    // Each reason is a fragment looked for in the text, not the full message. The tables made
    // inside the lambdas are destroyed before Last() is read, so these cases also depend on
    // destructors leaving the record alone.
    const struct {
        const char* what;
        std::function<bool()> operation;
        const char* reason;
    } cases[] = {
        {"drop of a detached database", [&] { return detached.Drop(); }, "not attached"},
        {"connect without a path", [&] { return pathless.Connect("u", "p"); }, "no path"},
        {"statement on a detached database",
         [&] {
             CTable table(detached);
             return table.ExecImmediateQuery("DELETE FROM T");
         },
         "not attached"},
        {"commit without a transaction",
         [&] {
             CTable table(db);
             // Ends any transaction the table may have, so that the second Commit finds none. Only
             // the second result is the one under test.
             table.Commit();
             return table.Commit();
         },
         "no transaction"},
        {"move before any query",
         [&] {
             CTable table(db);
             return table.MoveFirst();
         },
         "no query"},
        {"next row without a cursor",
         [&] {
             CTable table(db);
             return table.MoveNext();
         },
         "no cursor"},
        {"null statement",
         [&] {
             CTable table(db);
             return table.ExecQuery(nullptr);
         },
         "no SQL statement"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.operation());
        const LastError last = Last();
        // No client call failed here, so there is no client code to pass on; -1 marks a failure
        // that the library itself reports.
        EXPECT_EQ(last.code, -1);
        EXPECT_NE(last.text.find(c.reason), std::string::npos) << last.text;
    }
}

TEST_F(DiagnosticsTest, ANotReadyTableSaysWhy) {
    const std::string missing = vorel_test::PrivateDirectory() + "/no-such-client.so";
    // The secret is a configured value that must not show up in the message: the EncryptKey case
    // has to name the key without repeating what it was set to. "Object" expects the same reason
    // as "object", so the setting is matched without regard to case, while "both" is refused with
    // a different reason.
    const struct {
        std::string configuration;
        std::string reason;
        std::string secret;
    } cases[] = {
        {"[ConfigPath]\nPathName=" + missing + "\n", missing, ""},
        {"[Other]\nPathName=x\n", "PathName", ""},
        {"[ConfigPath]\nPathName=" + fake::ClientPathWithout("isc_commit_retaining") + "\n",
         "lacks the entry point isc_commit_retaining", ""},
        {"[ConfigPath]\nPathName=" + vorel_test::DefaultClientPath() + "\n[Connection]\nEncryptKey=Zq9#x\n",
         "EncryptKey", "Zq9#x"},
        // A client that cannot carry ClientInterface=object is refused at
        // once, never used through the isc_* calls instead: one without the
        // entry points, one whose master is null (the fake gives none).
        {"[ConfigPath]\nPathName=" + fake::ClientPathWithout("fb_get_master_interface") +
             "\n[Connection]\nClientInterface=object\n",
         "[Connection] ClientInterface=object: the Firebird client", ""},
        {"[ConfigPath]\nPathName=" + vorel_test::DefaultClientPath() + "\n[Connection]\nClientInterface=Object\n",
         "[Connection] ClientInterface=object: the Firebird client", ""},
        {"[ConfigPath]\nPathName=" + vorel_test::DefaultClientPath() + "\n[Connection]\nClientInterface=both\n",
         "ClientInterface in", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.configuration);
        // Applied before the CDataBase is made, so each round connects under its own
        // configuration.
        UseConfiguration(c.configuration);
        CDataBase other("other.fdb");
        EXPECT_FALSE(other.Connect("user", "password"));
        const LastError last = Last();
        EXPECT_EQ(last.code, -1);
        EXPECT_NE(last.text.find(c.reason), std::string::npos) << last.text;
        // Searching for an empty string succeeds at position 0, so the check below would fail
        // wherever a case has no secret.
        if (!c.secret.empty()) {
            EXPECT_EQ(last.text.find(c.secret), std::string::npos) << last.text;
        }
    }
}

TEST_F(DiagnosticsTest, EachThreadHasItsOwnRecord) {
    CTable table(db);
    fake::Fail("isc_dsql_execute_immediate", isc_dsql_error);
    EXPECT_FALSE(table.ExecImmediateQuery("DELETE FROM T"));
    // Starts at -2, which is neither the 0 of an empty record nor the library's -1, so a thread
    // that never stored its result would be noticed. The join makes sure the value is written
    // before it is compared.
    long other = -2;
    std::thread([&] { other = GetVorelLastError(nullptr, 0); }).join();
    EXPECT_EQ(other, 0);
    EXPECT_EQ(Last().code, isc_dsql_error);
}

TEST_F(DiagnosticsTest, DestroyingObjectsKeepsTheRecord) {
    {
        // The inner block ends the table's life between the failure and the reading, so whatever
        // its destructor does must not clear or replace the code.
        CTable table(db);
        fake::Fail("isc_dsql_execute_immediate", isc_dsql_error);
        EXPECT_FALSE(table.ExecImmediateQuery("DELETE FROM T"));
    }
    EXPECT_EQ(Last().code, isc_dsql_error);
}

TEST_F(DiagnosticsTest, TraceWritesOneLinePerFailureWithTheStartOfItsSql) {
    UseTrace(TraceFile());
    CDataBase traced("traced.fdb");
    ASSERT_TRUE(traced.Connect("user", "password"));
    CTable table(traced);
    // 7 + 300 + 7 = 314 characters, well over the 200 that the trace keeps.
    const std::string sql = "SELECT " + std::string(300, 'X') + " FROM T";
    fake::Fail("isc_dsql_prepare", isc_dsql_error);
    EXPECT_FALSE(table.ExecQuery(sql.c_str()));
    EXPECT_TRUE(table.ExecImmediateQuery("DELETE FROM T"));  // no line for a success

    // Read while the database is still attached, so the line has to reach the file when the
    // failure happens and not at Disconnect.
    const std::string trace = TraceText();
    EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 1) << trace;
    EXPECT_NE(trace.find("ExecQuery"), std::string::npos) << trace;
    // The two searches fix the limit exactly: "SELECT " and 193 X's must be there, and one X more
    // must not.
    EXPECT_NE(trace.find(sql.substr(0, 200)), std::string::npos) << trace;
    EXPECT_EQ(trace.find(sql.substr(0, 201)), std::string::npos) << trace;
    EXPECT_NE(trace.find(std::to_string(isc_dsql_error) + " fake client error"), std::string::npos) << trace;
    traced.Disconnect();
}

// A statement that names PASSWORD, in any case and in any of the forms the
// server reads, leaves no part of its text in the trace; its line says so.
TEST_F(DiagnosticsTest, TraceWithholdsTheTextOfEveryStatementNamingAPassword) {
    UseTrace(TraceFile());
    CDataBase creator("made.fdb");
    fake::Fail("isc_dsql_execute_immediate", isc_dsql_error);
    // The doubled quote is part of the password, so a filter that stopped at the first closing
    // quote would let the rest through.
    EXPECT_FALSE(creator.Create("CREATE DATABASE 'made.fdb' USER 'SYSDBA' PASSWORD 'S3cr''et' PAGE_SIZE 8192", false));
    CDataBase traced("traced.fdb");
    ASSERT_TRUE(traced.Connect("user", "password"));
    // The forms differ in quoting (double quotes, q'{...}', hexadecimal), in what stands between
    // the keyword and the value (a comment, an equals sign) and in the case of the keyword.
    const char* statements[] = {
        "create user ADA password \"Pa55w0rd\"",
        "ALTER USER ADA PASSWORD q'{Qu0ted}'",
        "ALTER USER ADA PASSWORD x'48657821'",
        "ALTER USER ADA PASSWORD /* c */ 'C0mment'",
        "SET PASSWORD = 'S3tp4ss'",
        "alter user ada PassWord 'M1xed'",
    };
    for (const char* sql : statements) {
        CTable table(traced);
        // Armed again in each round, because one injected failure is used up by one call.
        fake::Fail("isc_dsql_execute_immediate", isc_dsql_error);
        EXPECT_FALSE(table.ExecImmediateQuery(sql)) << sql;
    }
    traced.Disconnect();

    const std::string trace = TraceText();
    // One line for the failed Create and six for the statements in the loop.
    EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 7) << trace;
    // ADA and PAGE_SIZE are not secrets. They are listed to show that the whole statement is left
    // out, not just the password in it.
    for (const char* secret :
         {"S3cr", "Pa55w0rd", "Qu0ted", "48657821", "C0mment", "S3tp4ss", "M1xed", "ADA", "PAGE_SIZE"})
        EXPECT_EQ(trace.find(secret), std::string::npos) << secret << " in " << trace;
    std::size_t withheld = 0;
    // Searching on from at + 1 steps past the match just counted; starting at the same position
    // would find it again forever.
    for (std::size_t at = trace.find("withheld"); at != std::string::npos; at = trace.find("withheld", at + 1))
        ++withheld;
    EXPECT_EQ(withheld, 7u) << trace;
}

TEST_F(DiagnosticsTest, WithoutTheTraceSettingNothingIsWritten) {
    CTable table(db);
    fake::Fail("isc_dsql_prepare", isc_dsql_error);
    EXPECT_FALSE(table.ExecQuery("SELECT ID FROM T"));
    // Opens the file directly, because TraceText would return an empty string whether or not the
    // file had been created.
    EXPECT_FALSE(std::ifstream(TraceFile()).good());
}

}  // namespace
