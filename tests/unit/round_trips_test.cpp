// [Connection] RoundTrips against the fake client: the calls of a cursor's
// open, of ExecQuery and of a blob read, as they are without the setting
// and with RoundTrips=fewest, and that every blob kept open is closed on
// every way on.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fake_control.h"
#include "fake_fixture.h"
#include "private_library.h"
#include "vorel.h"

namespace {

using Names = std::vector<std::string>;

constexpr const char* kSelect = "SELECT ID, NAME FROM T";
constexpr const char* kBlobSelect = "SELECT BL, I FROM B";
constexpr int kBlobColumn = 0;
constexpr int kLongColumn = 1;

std::string Configuration(const std::string& roundTrips) {
    std::string text = "[ConfigPath]\nPathName=" + vorel_test::DefaultClientPath() + "\n";
    if (!roundTrips.empty()) text += "[Connection]\nRoundTrips=" + roundTrips + "\n";
    return text;
}

// 100,000 bytes in stored segments of 30,000 and the rest.
std::string BlobBytes() {
    std::string bytes;
    for (int i = 0; i < 100000; ++i) bytes += static_cast<char>('a' + i % 23);
    return bytes;
}

class RoundTripsTest : public fake::ClientTest {
protected:
    void TearDown() override {
        table.reset();
        db.Disconnect();
        fake::ClientTest::TearDown();
    }

    void Attach(const std::string& roundTrips, const std::string& more = "") {
        UseConfiguration(Configuration(roundTrips) + more);
        ASSERT_TRUE(db.Connect("user", "password"));
        table.reset(new CTable(db));
        fake::ClearCalls();
    }

    // A result of one blob column and one INTEGER column, in two rows.
    void AttachToBlobs(const std::string& roundTrips, const std::string& blobSection = "") {
        fake::Result result;
        result.columns = {{SQL_BLOB + 1, 0, 8, 0, "BL"}, {SQL_LONG, 0, 4, 0, "I"}};
        result.rows = {{fake::Value::Blob(fake::BlobId(7)), fake::Value::Long(1)},
                       {fake::Value::Blob(fake::BlobId(8)), fake::Value::Long(2)}};
        fake::SetResultFor(kBlobSelect, result);
        const std::string bytes = BlobBytes();
        fake::SetBlob(fake::BlobId(7), {bytes.substr(0, 30000), bytes.substr(30000)});
        fake::SetBlob(fake::BlobId(8), {"eight"});
        Attach(roundTrips, blobSection);
        ASSERT_TRUE(table->ExecQuery(kBlobSelect));
        fake::ClearCalls();
    }

    CDataBase db{"test.fdb"};
    std::unique_ptr<CTable> table;
};

// The calls of one ExecQuery, of the same text again, and of ReExecQuery, for
// each value of the setting: absent and seed name every cursor ExecQuery
// opens and prepare every text; fewest names none and runs the text still
// prepared again. ReExecQuery names its cursor once per preparation either
// way (never with fewest).
TEST_F(RoundTripsTest, CursorOpensAndPreparationsFollowTheSetting) {
    auto join = [](Names a, const Names& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // A preparation asks the statement's type too (does it give its row at
    // execution?).
    const Names preparation = {"isc_dsql_allocate_statement", "isc_dsql_prepare", "isc_dsql_describe",
                               "isc_dsql_sql_info",           "isc_vax_integer",  "isc_vax_integer"};
    const Names prepared = join(preparation, {"isc_dsql_execute"});
    const Names named = {"isc_dsql_set_cursor_name", "isc_dsql_fetch"};
    const Names preparedAgain = join({"isc_dsql_free_statement", "isc_dsql_free_statement"}, prepared);
    const Names rerun = {"isc_dsql_free_statement", "isc_dsql_execute", "isc_dsql_fetch"};
    struct Case {
        const char* roundTrips;
        Names first, again;
    } cases[] = {
        {"", join(prepared, named), join(preparedAgain, named)},
        {"seed", join(prepared, named), join(preparedAgain, named)},
        {"Seed", join(prepared, named), join(preparedAgain, named)},
        {"fewest", join(prepared, {"isc_dsql_fetch"}), rerun},
        {"FEWEST", join(prepared, {"isc_dsql_fetch"}), rerun},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.roundTrips);
        Attach(c.roundTrips);
        ASSERT_TRUE(table->ExecQuery(kSelect));
        EXPECT_EQ(fake::CallNames(), c.first);
        ASSERT_TRUE(table->MoveNext());
        fake::ClearCalls();
        ASSERT_TRUE(table->ExecQuery(kSelect));
        EXPECT_EQ(fake::CallNames(), c.again);
        long id = 0;
        EXPECT_EQ(table->GetLongValueAt(id, 0), 1) << "back on the first row";
        fake::ClearCalls();
        ASSERT_TRUE(table->ReExecQuery());
        EXPECT_EQ(fake::CallNames(), rerun);
        EXPECT_FALSE(table->IsEof());
        table.reset();
        db.Disconnect();
    }
}

// With fewest, a different text, or the same text after anything that
// dropped the preparation or ended its transaction, is prepared as before;
// so is the same text after a preparation that failed.
TEST_F(RoundTripsTest, FewestPreparesWhateverIsNotStillPrepared) {
    Attach("fewest");
    ASSERT_TRUE(table->ExecQuery(kSelect));
    struct Step {
        const char* what;
        std::function<void(CTable&)> between;
        const char* sql;
        int prepares;
    } steps[] = {
        {"another text", [](CTable&) {}, "SELECT ID FROM T", 1},
        {"the same text in the same transaction", [](CTable&) {}, "SELECT ID FROM T", 0},
        // A new transaction may see DDL committed since: the kept statement
        // would not.
        {"the same text after a commit", [](CTable& t) { EXPECT_TRUE(t.Commit()); }, "SELECT ID FROM T", 1},
        {"the same text after a rollback", [](CTable& t) { EXPECT_TRUE(t.RollBack()); }, "SELECT ID FROM T", 1},
        {"the same text after a ReExecQuery in a new transaction",
         [](CTable& t) {
             EXPECT_TRUE(t.Commit());
             EXPECT_TRUE(t.ReExecQuery());
         },
         "SELECT ID FROM T", 1},
        {"after ExecImmediateQuery", [](CTable& t) { EXPECT_TRUE(t.ExecImmediateQuery("DELETE FROM T")); },
         "SELECT ID FROM T", 1},
        {"the same text", [](CTable&) {}, "SELECT ID FROM T", 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.between(*table);
        fake::ClearCalls();
        ASSERT_TRUE(table->ExecQuery(step.sql));
        EXPECT_EQ(fake::CountOf("isc_dsql_prepare"), step.prepares);
        EXPECT_FALSE(table->IsEof());
    }
    // A preparation that fails leaves nothing prepared: the same text next is
    // prepared again.
    fake::Fail("isc_dsql_prepare");
    EXPECT_FALSE(table->ExecQuery("SELECT NAME FROM T"));
    fake::ClearCalls();
    EXPECT_TRUE(table->ExecQuery("SELECT NAME FROM T"));
    EXPECT_EQ(fake::CountOf("isc_dsql_prepare"), 1);
}

// A transaction that reads what others commit while it runs sees their DDL
// in a fresh preparation at once: with the table's options or [Transaction]
// Options of that kind, fewest prepares every ExecQuery; a snapshot's keep
// the statement.
TEST_F(RoundTripsTest, FewestKeepsNoStatementInATransactionThatSeesOthersCommits) {
    struct Case {
        const char* options;
        bool setting;  // [Transaction] Options rather than SetTransactionOptions
        int prepares;  // of the second ExecQuery of the same text
    } cases[] = {
        {"READ COMMITTED RECORD_VERSION NO WAIT", false, 1},
        {"read committed", true, 1},
        {"ISOLATION LEVEL READ UNCOMMITTED", false, 1},
        {"READ COMMITTED READ CONSISTENCY", true, 1},
        {"SNAPSHOT AUTO COMMIT", false, 1},
        {"SNAPSHOT NO AUTO UNDO", false, 0},
        {"SNAPSHOT TABLE STABILITY", true, 0},
        {"READ ONLY NO WAIT", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        Attach("fewest", c.setting ? std::string("[Transaction]\nOptions=") + c.options + "\n" : "");
        if (!c.setting) {
            ASSERT_TRUE(table->SetTransactionOptions(c.options));
        }
        ASSERT_TRUE(table->ExecQuery(kSelect));
        fake::ClearCalls();
        ASSERT_TRUE(table->ExecQuery(kSelect));
        EXPECT_EQ(fake::CountOf("isc_dsql_prepare"), c.prepares);
        EXPECT_FALSE(table->IsEof());
        table.reset();
        db.Disconnect();
    }
}

// What the rerun of a text still prepared sends: the kept blob closed before
// anything else, no cursor close for a statement that gave its row at
// execution, and a batch's statement, which ExecQuery does not run, prepared
// anew.
TEST_F(RoundTripsTest, FewestRerunsOnlyAQueryStillPreparedAndClosesWhatItHolds) {
    AttachToBlobs("fewest");
    ASSERT_EQ(table->GetBlobSize(kBlobColumn), 100000u);
    fake::ClearCalls();
    ASSERT_TRUE(table->ExecQuery(kBlobSelect));
    EXPECT_EQ(fake::CallNames(),
              (Names{"isc_close_blob", "isc_dsql_free_statement", "isc_dsql_execute", "isc_dsql_fetch"}));
    table.reset();
    db.Disconnect();

    fake::Result returning;
    returning.columns = {{SQL_LONG, 0, 4, 0, "ID"}};
    returning.rows = {{fake::Value::Long(7)}};
    returning.cursor = false;
    constexpr const char* kReturning = "INSERT INTO T (NAME) VALUES ('x') RETURNING ID";
    fake::SetResultFor(kReturning, returning);
    Attach("fewest");
    ASSERT_TRUE(table->ExecQuery(kReturning));
    fake::ClearCalls();
    ASSERT_TRUE(table->ExecQuery(kReturning));
    EXPECT_EQ(fake::CountOf("isc_dsql_free_statement"), 0) << "no cursor to close";
    EXPECT_EQ(fake::CallNames().at(0), "isc_dsql_execute2");
    long id = 0;
    EXPECT_EQ(table->GetLongValueAt(id, 0), 7);

    constexpr const char* kInsert = "INSERT INTO T VALUES (?, ?)";
    ASSERT_TRUE(table->PrepareBatch(kInsert));
    ASSERT_TRUE(table->SetLongParamAt(1, 0));
    ASSERT_TRUE(table->SetStringParamAt("one", 1));
    fake::ClearCalls();
    ASSERT_TRUE(table->ExecQuery(kInsert));
    EXPECT_EQ(fake::CountOf("isc_dsql_prepare"), 1);
}

// A text run again without preparing is a statement of the transaction as
// any other: new options then wait for the transaction's end.
TEST_F(RoundTripsTest, FewestRunsTheTextAgainInATransactionThatCountsAsUsed) {
    Attach("fewest");
    ASSERT_TRUE(table->ExecQuery(kSelect));
    ASSERT_TRUE(table->Commit());
    ASSERT_TRUE(table->SetTransactionOptions("SNAPSHOT NO WAIT"));
    ASSERT_TRUE(table->ExecQuery(kSelect));
    ASSERT_TRUE(table->ExecQuery(kSelect));
    EXPECT_EQ(fake::CountOf("isc_dsql_prepare"), 2);
    EXPECT_FALSE(table->SetTransactionOptions("READ COMMITTED NO WAIT"));
    EXPECT_TRUE(table->Commit());
    EXPECT_TRUE(table->SetTransactionOptions("READ COMMITTED NO WAIT"));
}

// A first ReExecQuery after an ExecQuery whose execution failed names the
// cursor, which no open has named yet; the next does not.
TEST_F(RoundTripsTest, ReExecQueryNamesACursorNoOpenNamed) {
    Attach("");
    fake::Fail("isc_dsql_execute");
    EXPECT_FALSE(table->ExecQuery(kSelect));
    fake::ClearCalls();
    ASSERT_TRUE(table->ReExecQuery());
    EXPECT_EQ(fake::CallNames(), (Names{"isc_dsql_execute", "isc_dsql_set_cursor_name", "isc_dsql_fetch"}));
    fake::ClearCalls();
    ASSERT_TRUE(table->ReExecQuery());
    EXPECT_EQ(fake::CountOf("isc_dsql_set_cursor_name"), 0);
}

// GetBlobSize then GetBlobValueAt of the same column: two opens and 80-byte
// pieces without the setting; with fewest one open, kept between the two,
// and 32 KB pieces (or SegmentSize's). The bytes read are the same.
TEST_F(RoundTripsTest, ABlobSizedThenReadIsOpenedOnceWithFewest) {
    struct Case {
        const char* roundTrips;
        const char* blobSection;
        int opens;
        unsigned short piece;
    } cases[] = {
        {"", "", 2, 80},
        {"fewest", "", 1, 32768},
        {"fewest", "[Blob]\nSegmentSize=20000\n", 1, 20000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.roundTrips) + " " + c.blobSection);
        AttachToBlobs(c.roundTrips, c.blobSection);
        const unsigned long size = table->GetBlobSize(kBlobColumn);
        ASSERT_EQ(size, 100000u);
        std::string read(size + 1, '#');
        table->GetBlobValueAt(&read[0], size + 1, kBlobColumn);
        EXPECT_EQ(read.substr(0, size), BlobBytes());
        EXPECT_EQ(fake::CountOf("isc_open_blob2"), c.opens);
        EXPECT_EQ(fake::CountOf("isc_close_blob"), c.opens);
        EXPECT_EQ(fake::CallsNamed("isc_get_segment")[0].Value("bufferLength"), c.piece);
        EXPECT_EQ(fake::Live().blobs, 0);
        table.reset();
        db.Disconnect();
    }
}

// With fewest, the blob GetBlobSize keeps open is closed by every way on
// other than its own column's read, and the call after reads what it reads
// without the setting.
TEST_F(RoundTripsTest, AKeptBlobIsClosedByEveryOtherWayOn) {
    struct Way {
        const char* what;
        std::function<void(CTable&)> go;
    } ways[] = {
        {"MoveNext", [](CTable& t) { EXPECT_TRUE(t.MoveNext()); }},
        {"MoveFirst", [](CTable& t) { EXPECT_TRUE(t.MoveFirst()); }},
        {"Commit", [](CTable& t) { EXPECT_TRUE(t.Commit()); }},
        {"RollBack", [](CTable& t) { EXPECT_TRUE(t.RollBack()); }},
        {"ExecQuery of the same text", [](CTable& t) { EXPECT_TRUE(t.ExecQuery(kBlobSelect)); }},
        {"ExecQuery of another", [](CTable& t) { EXPECT_TRUE(t.ExecQuery(kSelect)); }},
        {"ExecImmediateQuery", [](CTable& t) { EXPECT_TRUE(t.ExecImmediateQuery("DELETE FROM B")); }},
        {"ReExecQuery", [](CTable& t) { EXPECT_TRUE(t.ReExecQuery()); }},
        {"GetBlobValueAt of another column",
         [](CTable& t) {
             char text[8];
             t.GetBlobValueAt(text, sizeof text, kLongColumn);
         }},
        {"GetBlobSize of another column", [](CTable& t) { EXPECT_EQ(t.GetBlobSize(kLongColumn), 0u); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        AttachToBlobs("fewest");
        ASSERT_EQ(table->GetBlobSize(kBlobColumn), 100000u);
        EXPECT_EQ(fake::Live().blobs, 1);
        way.go(*table);
        EXPECT_EQ(fake::Live().blobs, 0);
        EXPECT_EQ(fake::CountOf("isc_close_blob"), 1);
        table.reset();
        db.Disconnect();
    }
    // The table's end closes it too, before its transaction ends.
    AttachToBlobs("fewest");
    ASSERT_EQ(table->GetBlobSize(kBlobColumn), 100000u);
    table.reset();
    EXPECT_EQ(fake::Live().blobs, 0);
    const Names calls = fake::CallNames();
    const auto close = std::find(calls.begin(), calls.end(), "isc_close_blob");
    ASSERT_NE(close, calls.end());
    EXPECT_LT(close - calls.begin(), std::find(calls.begin(), calls.end(), "isc_commit_transaction") - calls.begin());
}

// A size asked again, of the same blob or after a move of another, reads
// the blob of the current row.
TEST_F(RoundTripsTest, TheKeptBlobIsTheCurrentRowsBlob) {
    AttachToBlobs("fewest");
    EXPECT_EQ(table->GetBlobSize(kBlobColumn), 100000u);
    EXPECT_EQ(table->GetBlobSize(kBlobColumn), 100000u);
    EXPECT_EQ(fake::CountOf("isc_open_blob2"), 1);
    ASSERT_TRUE(table->MoveNext());
    EXPECT_EQ(table->GetBlobSize(kBlobColumn), 5u);
    char eight[6] = {};
    table->GetBlobValueAt(eight, sizeof eight, kBlobColumn);
    EXPECT_STREQ(eight, "eight");
    EXPECT_EQ(fake::CountOf("isc_open_blob2"), 2);
    EXPECT_EQ(fake::Live().blobs, 0);
}

// A failing open keeps nothing; a failing size read keeps the blob for the
// read all the same (the blob is open) and the read then closes it.
TEST_F(RoundTripsTest, FailuresKeepNothingOpen) {
    AttachToBlobs("fewest");
    fake::Fail("isc_open_blob2");
    EXPECT_EQ(table->GetBlobSize(kBlobColumn), 0u);
    EXPECT_EQ(fake::Live().blobs, 0);
    fake::Fail("isc_blob_info");
    EXPECT_EQ(table->GetBlobSize(kBlobColumn), 0u);
    std::string read(100001, '#');
    table->GetBlobValueAt(&read[0], read.size(), kBlobColumn);
    EXPECT_EQ(read.substr(0, 100000), BlobBytes());
    EXPECT_EQ(fake::Live().blobs, 0);
    // A close the client refuses ends the kept blob's handle all the same.
    ASSERT_GT(table->GetBlobSize(kBlobColumn), 0u);
    fake::Fail("isc_close_blob");
    EXPECT_TRUE(table->MoveNext());
    EXPECT_EQ(table->GetBlobSize(kBlobColumn), 5u);
}

// A value of RoundTrips other than seed or fewest makes the client table not
// ready, naming the setting.
TEST_F(RoundTripsTest, AnUnknownValueIsRefused) {
    for (const char* value : {"few", "fewest2", "0", "fast"}) {
        SCOPED_TRACE(value);
        UseConfiguration(Configuration(value));
        CDataBase refused("test.fdb");
        EXPECT_FALSE(refused.Connect("user", "password"));
        char error[512] = {};
        GetVorelLastError(error, sizeof error);
        EXPECT_NE(std::string(error).find("RoundTrips"), std::string::npos) << error;
    }
}

}  // namespace
