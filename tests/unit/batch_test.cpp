// CTable batches against the fake client, which has no batch of its own:
// rows run one execution each at ExecBatch, with the values each row had;
// the calls, the failing row, rows run as the buffer fills, and misuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fake_control.h"
#include "fake_fixture.h"
#include "last_error.h"
#include "private_library.h"
#include "vorel.h"

namespace {

using vorel_test::Last;

constexpr const char* kInsertTwo = "INSERT INTO T VALUES (?, ?)";

template <typename T>
std::string BytesOf(const T& value) {
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// A VARCHAR value as an execution sends it: the length, then the text.
std::string Varying(const std::string& text) {
    const unsigned short length = static_cast<unsigned short>(text.size());
    return BytesOf(length) + text;
}

// The calls made, without isc_vax_integer (the client's decoding of an
// answer, which reaches no server).
std::vector<std::string> CallsToTheClient() {
    std::vector<std::string> names;
    for (const std::string& name : fake::CallNames())
        if (name != "isc_vax_integer") names.push_back(name);
    return names;
}

// Each row's execution is followed by the question of the rows it changed
// (GetRowsAffected gives their sum after ExecBatch).
const std::vector<std::string> kRowRun = {"isc_dsql_execute", "isc_dsql_sql_info"};

std::vector<std::string> RowRuns(int rows) {
    std::vector<std::string> names;
    for (int i = 0; i < rows; ++i) names.insert(names.end(), kRowRun.begin(), kRowRun.end());
    return names;
}

class BatchTest : public fake::AttachedTest {};

TEST_F(BatchTest, RowsRunAtExecBatchOneExecutionEachWithTheirOwnValues) {
    CTable table(db);
    fake::ClearCalls();
    ASSERT_TRUE(table.PrepareBatch(kInsertTwo));
    EXPECT_EQ(fake::CallNames(),
              (std::vector<std::string>{"isc_dsql_allocate_statement", "isc_dsql_prepare", "isc_dsql_describe"}));
    fake::ClearCalls();
    ASSERT_TRUE(table.SetLongParamAt(7, 0));
    ASSERT_TRUE(table.SetStringParamAt("O'Brien", 1));
    ASSERT_TRUE(table.AddBatch());
    ASSERT_TRUE(table.SetLongParamAt(8, 0));
    ASSERT_TRUE(table.SetNullParamAt(1));
    ASSERT_TRUE(table.AddBatch());
    ASSERT_TRUE(table.SetStringParamAt("", 1));
    ASSERT_TRUE(table.AddBatch());
    EXPECT_EQ(fake::CallNames(), std::vector<std::string>{"isc_dsql_describe_bind"}) << "nothing runs yet";
    fake::ClearCalls();
    EXPECT_EQ(table.ExecBatch(), 3) << Last().text;
    const std::vector<fake::Call> executes = fake::CallsNamed("isc_dsql_execute");
    ASSERT_EQ(CallsToTheClient(), RowRuns(3));
    for (const fake::Call& execute : executes) {
        EXPECT_EQ(execute.Value("tra"), 2001);
        EXPECT_EQ(execute.Value("dialect"), 3);
        EXPECT_EQ(execute.Value("sqld"), 2);
        EXPECT_EQ(execute.Value("type0"), SQL_LONG + 1);
        EXPECT_EQ(execute.Value("type1"), SQL_VARYING + 1) << "text goes as VARCHAR of the batch's room";
    }
    EXPECT_EQ(executes[0].Text("data0"), BytesOf<ISC_LONG>(7));
    EXPECT_EQ(executes[0].Text("data1").substr(0, 9), Varying("O'Brien"));
    EXPECT_EQ(executes[1].Text("data0"), BytesOf<ISC_LONG>(8));
    EXPECT_EQ(executes[1].Value("ind1"), -1);
    EXPECT_FALSE(executes[1].Has("data1"));
    EXPECT_EQ(executes[2].Value("ind1"), 0);
    EXPECT_EQ(executes[2].Text("data1").substr(0, 2), Varying(""));
    // Emptied, the batch stays prepared for more rows.
    fake::ClearCalls();
    EXPECT_EQ(table.ExecBatch(), 0);
    EXPECT_TRUE(fake::Calls().empty());
    ASSERT_TRUE(table.AddBatch());
    EXPECT_EQ(table.ExecBatch(), 1);
    EXPECT_EQ(fake::CountOf("isc_dsql_prepare"), 0) << "prepared once";
    EXPECT_EQ(fake::CountOf("isc_dsql_describe_bind"), 0) << "markers described once";
}

// The room a text marker is given, and where its text and indicator lie:
// text exactly as long as the room fits it (no new layout, no run before
// ExecBatch) and keeps its indicator clear of its bytes, and a room doubled
// for longer text stays within the longest VARCHAR.
TEST_F(BatchTest, TextFillsItsRoomExactlyAndTheRoomStaysAVarchar) {
    struct Case {
        const char* what;
        std::size_t first;   // the first row's text length
        std::size_t second;  // the second row's
        int runBeforeExec;   // rows run by the second AddBatch
        long firstRoom;      // sqllen of the text at each execution
        long secondRoom;
    };
    const Case cases[] = {
        {"text as long as the room it was given", 10, 64, 0, 64, 64},
        {"text longer than half the longest VARCHAR", 20000, 20001, 1, 20000, 32765},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTable table(db);
        ASSERT_TRUE(table.PrepareBatch(kInsertTwo));
        const std::string first(c.first, 'a');
        const std::string second(c.second, 'b');
        ASSERT_TRUE(table.SetStringParamAt(first.c_str(), 0));
        ASSERT_TRUE(table.SetLongParamAt(1, 1));
        ASSERT_TRUE(table.AddBatch());
        fake::ClearCalls();
        ASSERT_TRUE(table.SetStringParamAt(second.c_str(), 0));
        ASSERT_TRUE(table.SetLongParamAt(2, 1));
        ASSERT_TRUE(table.AddBatch()) << Last().text;
        EXPECT_EQ(fake::CountOf("isc_dsql_execute"), c.runBeforeExec);
        EXPECT_EQ(table.ExecBatch(), 2) << Last().text;
        const std::vector<fake::Call> executes = fake::CallsNamed("isc_dsql_execute");
        ASSERT_EQ(executes.size(), 2u);
        const std::string* texts[] = {&first, &second};
        const long rooms[] = {c.firstRoom, c.secondRoom};
        for (int row = 0; row < 2; ++row) {
            SCOPED_TRACE(row);
            EXPECT_EQ(executes[row].Value("len0"), rooms[row]);
            EXPECT_EQ(executes[row].Value("ind0"), 0) << "the indicator lies past the text";
            EXPECT_EQ(executes[row].Text("data0").substr(0, texts[row]->size() + 2), Varying(*texts[row]));
            EXPECT_EQ(executes[row].Value("ind1"), 0);
            EXPECT_EQ(executes[row].Text("data1"), BytesOf<ISC_LONG>(row + 1));
        }
        ASSERT_TRUE(table.Commit());
    }
}

TEST_F(BatchTest, AFailingRowIsNamedAndTheRowsAfterItDoNotRun) {
    CTable table(db);
    ASSERT_TRUE(table.PrepareBatch(kInsertTwo));
    ASSERT_TRUE(table.SetStringParamAt("v", 1));
    for (long i = 0; i < 5; ++i) {
        ASSERT_TRUE(table.SetLongParamAt(i, 0));
        ASSERT_TRUE(table.AddBatch());
    }
    fake::ClearCalls();
    fake::Fail("isc_dsql_execute", isc_random, 3);
    EXPECT_EQ(table.ExecBatch(), -1);
    EXPECT_EQ(Last().code, isc_random);
    EXPECT_EQ(Last().text, "row 2: fake client error 335544382") << "the client's text, after the row";
    EXPECT_EQ(fake::CountOf("isc_dsql_execute"), 3) << "rows 3 and 4 are not run";
    EXPECT_EQ(fake::CountOf("isc_commit_transaction") + fake::CountOf("isc_rollback_transaction"), 0)
        << "the host ends the transaction";
    // The batch is emptied: the next rows are numbered from 0 again.
    fake::ClearCalls();
    EXPECT_EQ(table.ExecBatch(), 0);
    ASSERT_TRUE(table.AddBatch());
    fake::Fail("isc_dsql_execute", isc_random);
    EXPECT_EQ(table.ExecBatch(), -1);
    EXPECT_EQ(Last().text.rfind("row 0: ", 0), 0u) << Last().text;
}

TEST_F(BatchTest, BlobValuesAreWrittenForEachRowWhenItRuns) {
    CTable table(db);
    ASSERT_TRUE(table.PrepareBatch(kInsertTwo));
    const std::string first(70000, 'a');
    ASSERT_TRUE(table.SetLongParamAt(1, 0));
    ASSERT_TRUE(table.SetBlobParamAt(first.data(), static_cast<unsigned long>(first.size()), 1));
    ASSERT_TRUE(table.AddBatch());
    ASSERT_TRUE(table.SetBlobParamAt("second", 6, 1));  // the row has its own copy of the first
    ASSERT_TRUE(table.AddBatch());
    ASSERT_TRUE(table.SetBlobParamAt(nullptr, 0, 1));
    ASSERT_TRUE(table.AddBatch());
    EXPECT_EQ(fake::CountOf("isc_create_blob2"), 0);
    fake::ClearCalls();
    ASSERT_EQ(table.ExecBatch(), 3) << Last().text;
    EXPECT_EQ(CallsToTheClient(),
              (std::vector<std::string>{"isc_create_blob2", "isc_put_segment", "isc_put_segment", "isc_close_blob",
                                        "isc_dsql_execute", "isc_dsql_sql_info", "isc_create_blob2",
                                        "isc_put_segment", "isc_close_blob", "isc_dsql_execute", "isc_dsql_sql_info",
                                        "isc_dsql_execute", "isc_dsql_sql_info"}));
    std::string written;
    for (const fake::Call& call : fake::CallsNamed("isc_put_segment")) written += call.Text("segment");
    EXPECT_EQ(written, first + "second");
    const std::vector<fake::Call> executes = fake::CallsNamed("isc_dsql_execute");
    EXPECT_EQ(executes[0].Value("type1"), SQL_BLOB + 1);
    EXPECT_EQ(executes[0].Text("data1"), BytesOf(fake::BlobId(90001)));
    EXPECT_EQ(executes[1].Text("data1"), BytesOf(fake::BlobId(90002)));
    EXPECT_EQ(executes[2].Value("ind1"), -1);
    // A blob that cannot be written fails its row, cancelled.
    ASSERT_TRUE(table.SetBlobParamAt("x", 1, 1));
    ASSERT_TRUE(table.AddBatch());
    ASSERT_TRUE(table.AddBatch());
    fake::ClearCalls();
    fake::Fail("isc_put_segment", isc_random, 2);
    EXPECT_EQ(table.ExecBatch(), -1);
    EXPECT_EQ(Last().text.rfind("row 1: ", 0), 0u) << Last().text;
    EXPECT_EQ(fake::CountOf("isc_cancel_blob"), 1);
    EXPECT_EQ(fake::CountOf("isc_dsql_execute"), 1);
    EXPECT_EQ(fake::Live().blobs, 0);
}

TEST_F(BatchTest, RowsRunAsTheBufferFillsSoThatTheLibraryNeverHoldsThemAll) {
    CTable table(db);
    ASSERT_TRUE(table.PrepareBatch(kInsertTwo));
    const std::string megabyte(1 << 20, 'm');
    ASSERT_TRUE(table.SetBlobParamAt(megabyte.data(), static_cast<unsigned long>(megabyte.size()), 1));
    fake::ClearCalls();
    for (long i = 0; i < 20; ++i) {
        ASSERT_TRUE(table.SetLongParamAt(i, 0));
        ASSERT_TRUE(table.AddBatch()) << i << ": " << Last().text;
        EXPECT_LE(i + 1 - fake::CountOf("isc_dsql_execute"), 8) << "at most 8 MB of rows wait";
    }
    EXPECT_GE(fake::CountOf("isc_dsql_execute"), 14);
    EXPECT_EQ(table.ExecBatch(), 20) << "every row added since the last ExecBatch";
    const std::vector<fake::Call> executes = fake::CallsNamed("isc_dsql_execute");
    ASSERT_EQ(executes.size(), 20u);
    for (std::size_t i = 0; i < executes.size(); ++i)
        EXPECT_EQ(executes[i].Text("data0"), BytesOf(static_cast<ISC_LONG>(i))) << "in the order added";
}

TEST_F(BatchTest, ARowOfOtherTypesRunsTheRowsBeforeItFirst) {
    CTable table(db);
    ASSERT_TRUE(table.PrepareBatch(kInsertTwo));
    ASSERT_TRUE(table.SetLongParamAt(1, 0));
    ASSERT_TRUE(table.SetStringParamAt("short", 1));
    ASSERT_TRUE(table.AddBatch());
    ASSERT_TRUE(table.SetNullParamAt(0));  // NULL goes in any layout
    ASSERT_TRUE(table.AddBatch());
    EXPECT_EQ(fake::CountOf("isc_dsql_execute"), 0);
    // Text longer than the room, and text where an integer went: each runs
    // what is waiting, in the layout it was added in.
    const std::string longer(100, 'l');
    ASSERT_TRUE(table.SetStringParamAt(longer.c_str(), 1));
    ASSERT_TRUE(table.AddBatch());
    EXPECT_EQ(fake::CountOf("isc_dsql_execute"), 2);
    ASSERT_TRUE(table.SetStringParamAt("2", 0));
    ASSERT_TRUE(table.AddBatch());
    EXPECT_EQ(fake::CountOf("isc_dsql_execute"), 3);
    ASSERT_EQ(table.ExecBatch(), 4) << Last().text;
    const std::vector<fake::Call> executes = fake::CallsNamed("isc_dsql_execute");
    EXPECT_EQ(executes[2].Text("data1").substr(0, 102), Varying(longer));
    EXPECT_EQ(executes[3].Value("type0"), SQL_VARYING + 1);
    EXPECT_EQ(executes[3].Text("data0").substr(0, 3), Varying("2"));
    // When that run fails, AddBatch says so, refuses rows until ExecBatch,
    // which gives the same failure.
    ASSERT_TRUE(table.SetLongParamAt(5, 0));
    ASSERT_TRUE(table.AddBatch());
    ASSERT_TRUE(table.SetStringParamAt("6", 0));
    fake::ClearCalls();
    fake::Fail("isc_dsql_execute", isc_random);
    EXPECT_FALSE(table.AddBatch());
    const vorel_test::LastError failure = Last();
    EXPECT_EQ(failure.code, isc_random);
    EXPECT_EQ(failure.text.rfind("row 0: ", 0), 0u) << failure.text;
    EXPECT_FALSE(table.AddBatch());
    EXPECT_EQ(Last().code, -1);
    EXPECT_NE(Last().text.find("ExecBatch"), std::string::npos) << Last().text;
    EXPECT_EQ(table.ExecBatch(), -1);
    EXPECT_EQ(Last().code, failure.code);
    EXPECT_EQ(Last().text, failure.text);
    EXPECT_EQ(fake::CountOf("isc_dsql_execute"), 1);
    EXPECT_EQ(table.ExecBatch(), 0) << "emptied";
}

TEST_F(BatchTest, MisusesAreRefusedWithoutRunningAnything) {
    CTable table(db);
    fake::ClearCalls();
    EXPECT_FALSE(table.AddBatch());
    EXPECT_EQ(Last().code, -1);
    EXPECT_EQ(Last().text, "no batch is prepared on the table (PrepareBatch prepares one)");
    EXPECT_EQ(table.ExecBatch(), -1);
    EXPECT_EQ(Last().code, -1);
    EXPECT_TRUE(fake::Calls().empty());
    // A statement with result columns is refused and released; the
    // transaction stays as it was.
    EXPECT_FALSE(table.PrepareBatch("SELECT ID, NAME FROM T WHERE ID = ?"));
    EXPECT_EQ(Last().code, -1);
    EXPECT_NE(Last().text.find("result columns"), std::string::npos) << Last().text;
    EXPECT_EQ(fake::Live().statements, 0);
    EXPECT_EQ(fake::CountOf("isc_commit_transaction"), 0);
    EXPECT_FALSE(table.AddBatch());
    fake::Fail("isc_dsql_prepare", isc_dsql_error);
    EXPECT_FALSE(table.PrepareBatch(kInsertTwo));
    EXPECT_EQ(Last().code, isc_dsql_error);
    EXPECT_FALSE(table.AddBatch());
    EXPECT_FALSE(table.PrepareBatch(nullptr));

    ASSERT_TRUE(table.PrepareBatch(kInsertTwo));
    table.ClearParams();
    ASSERT_TRUE(table.SetLongParamAt(1, 0));
    fake::ClearCalls();
    EXPECT_FALSE(table.AddBatch());
    EXPECT_EQ(Last().text, "no value is set for the marker at position 1");
    EXPECT_FALSE(table.ReExecQuery()) << "a batch's statement runs in batches only";
    EXPECT_EQ(fake::CountOf("isc_dsql_execute"), 0);
    EXPECT_EQ(table.ExecBatch(), 0) << "the refused row was not added";
    // ExecQuery, ExecImmediateQuery and Open each end the batch, dropping
    // what was added.
    ASSERT_TRUE(table.SetStringParamAt("x", 1));
    const char* const enders[] = {"ExecQuery", "ExecImmediateQuery", "Open"};
    for (const char* ender : enders) {
        SCOPED_TRACE(ender);
        ASSERT_TRUE(table.PrepareBatch(kInsertTwo));
        ASSERT_TRUE(table.AddBatch());
        table.ClearParams();
        const std::string name = ender;
        if (name == "ExecQuery")
            ASSERT_TRUE(table.ExecQuery("SELECT ID FROM T"));
        else if (name == "ExecImmediateQuery")
            ASSERT_TRUE(table.ExecImmediateQuery("DELETE FROM T"));
        else
            ASSERT_TRUE(table.Open("T"));
        fake::ClearCalls();
        EXPECT_EQ(table.ExecBatch(), -1);
        EXPECT_EQ(Last().text, "no batch is prepared on the table (PrepareBatch prepares one)");
        EXPECT_EQ(fake::CountOf("isc_dsql_execute"), 0);
        ASSERT_TRUE(table.SetLongParamAt(1, 0));
        ASSERT_TRUE(table.SetStringParamAt("x", 1));
    }
}

TEST_F(BatchTest, ARunAfterACommitStartsTheTransactionItNeeds) {
    CTable table(db);
    ASSERT_TRUE(table.PrepareBatch(kInsertTwo));
    ASSERT_TRUE(table.SetLongParamAt(1, 0));
    ASSERT_TRUE(table.SetStringParamAt("x", 1));
    ASSERT_TRUE(table.AddBatch());
    ASSERT_TRUE(table.Commit());
    fake::ClearCalls();
    EXPECT_EQ(table.ExecBatch(), 1) << Last().text;
    EXPECT_EQ(CallsToTheClient(),
              (std::vector<std::string>{"isc_start_transaction", "isc_dsql_execute", "isc_dsql_sql_info"}));
    EXPECT_EQ(fake::CallsNamed("isc_dsql_execute")[0].Value("tra"), 2002);
}

// GetRowsAffected after ExecBatch: the sum of the rows each row's execution
// changed, the rows run as the batch filled among them; -1 when a row's
// count could not be read, after a failed ExecBatch, once a row is added
// since, and from a client that cannot tell (with the reason).
TEST_F(BatchTest, RowsAffectedAfterExecBatchAreTheSumOfEveryRowsCount) {
    constexpr const char* kDelete = "DELETE FROM T WHERE ID = ?";
    fake::Result result;
    result.records.deleted = 2;  // each execution's
    result.records.selected = 5;
    fake::SetResultFor(kDelete, result);
    {
        CTable table(db);
        ASSERT_TRUE(table.PrepareBatch(kDelete));
        EXPECT_EQ(table.GetRowsAffected(), -1) << "nothing ran yet";
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(table.SetLongParamAt(i, 0));
            ASSERT_TRUE(table.AddBatch());
        }
        // A value the layout cannot hold runs the three rows first.
        ASSERT_TRUE(table.SetStringParamAt("a text, not an integer", 0));
        ASSERT_TRUE(table.AddBatch());
        EXPECT_EQ(fake::CountOf("isc_dsql_execute"), 3);
        ASSERT_EQ(table.ExecBatch(), 4) << Last().text;
        EXPECT_EQ(table.GetRowsAffected(), 8);
        EXPECT_EQ(table.GetRowsAffected(), 8) << "asked again, the same";
        EXPECT_EQ(table.ExecBatch(), 0);
        EXPECT_EQ(table.GetRowsAffected(), 0) << "an empty batch changed nothing";

        ASSERT_TRUE(table.AddBatch());
        EXPECT_EQ(table.GetRowsAffected(), -1) << "a row added since";
        fake::Fail("isc_dsql_sql_info", isc_bad_stmt_handle);
        ASSERT_TRUE(table.AddBatch());
        EXPECT_EQ(table.ExecBatch(), 2) << "a count not read fails no row";
        EXPECT_EQ(table.GetRowsAffected(), -1);

        ASSERT_TRUE(table.AddBatch());
        fake::Fail("isc_dsql_execute", isc_random);
        EXPECT_EQ(table.ExecBatch(), -1);
        EXPECT_EQ(table.GetRowsAffected(), -1) << "the batch failed";
        ASSERT_TRUE(table.Commit());
    }
    db.Disconnect();
    UseClient(fake::ClientPathWithout("isc_dsql_sql_info"));
    ASSERT_TRUE(db.Connect("user", "password"));
    CTable other(db);
    ASSERT_TRUE(other.PrepareBatch(kDelete));
    ASSERT_TRUE(other.SetLongParamAt(1, 0));
    ASSERT_TRUE(other.AddBatch());
    EXPECT_EQ(other.ExecBatch(), 1) << Last().text;
    EXPECT_EQ(other.GetRowsAffected(), -1);
    EXPECT_EQ(Last().text, "the Firebird client lacks isc_dsql_sql_info: it cannot tell the rows changed");
}

// RoundTrips=fewest saves the question of each row's count (a round trip per
// row over a network): the rows run one execution each, and their count is
// not known.
TEST_F(BatchTest, RowsRunOneEachAskNoCountWithFewestRoundTrips) {
    db.Disconnect();
    UseConfiguration("[ConfigPath]\nPathName=" + vorel_test::DefaultClientPath() +
                     "\n[Connection]\nRoundTrips=fewest\n");
    ASSERT_TRUE(db.Connect("user", "password"));
    CTable table(db);
    ASSERT_TRUE(table.PrepareBatch(kInsertTwo));
    ASSERT_TRUE(table.SetLongParamAt(1, 0));
    ASSERT_TRUE(table.SetStringParamAt("x", 1));
    ASSERT_TRUE(table.AddBatch());
    ASSERT_TRUE(table.AddBatch());
    fake::ClearCalls();
    EXPECT_EQ(table.ExecBatch(), 2) << Last().text;
    EXPECT_EQ(CallsToTheClient(), std::vector<std::string>(2, "isc_dsql_execute"));
    EXPECT_EQ(table.GetRowsAffected(), -1);
    EXPECT_TRUE(fake::CallsNamed("isc_dsql_sql_info").empty());
}

}  // namespace
