// CTable batches against a real Firebird: rows added and run together are
// stored exactly, a failing row is named and ends the batch, blobs go in.
#include <ibase.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "configured_fixture.h"
#include "fixture.h"
#include "last_error.h"
#include "private_server.h"
#include "recording_relay.h"

namespace vorel_test {
namespace {

constexpr const char* kInsert = "INSERT INTO B (ID, N, D, V, BI, TXT) VALUES (?, ?, ?, ?, ?, ?)";

class BatchTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        if (HasFatalFailure()) return;
        Run(
            {"CREATE TABLE B (ID INTEGER NOT NULL PRIMARY KEY, N NUMERIC(18,2), D DOUBLE PRECISION,"
             " V VARCHAR(40), BI BIGINT, TXT BLOB SUB_TYPE TEXT, BIN BLOB SUB_TYPE BINARY)"});
    }

    static std::string LastError() {
        char text[2048] = {};
        GetVorelLastError(text, sizeof text);
        return text;
    }

    // Every byte of a blob column of the current row.
    static std::string BlobOf(CTable& table, int index) {
        const unsigned long size = table.GetBlobSize(index);
        std::vector<char> buffer(size + 1, '\0');
        table.GetBlobValueAt(buffer.data(), static_cast<unsigned long>(buffer.size()), index);
        return std::string(buffer.data(), size);
    }

    std::string Count() { return Scalar("SELECT CAST(COUNT(*) AS VARCHAR(12)) FROM B"); }
};

// The text of row i: quotes of both kinds, SQL's own punctuation, and
// lengths from 0 to 40, so that the layout grows as longer text comes.
std::string TextOf(int i) {
    std::string text = "O'Brien \"" + std::to_string(i) + "\"; -- '') ";
    text.resize(static_cast<std::size_t>(i % 41), 'x');
    return text;
}

TEST_F(BatchTest, TenThousandRowsInSeveralBatchesAreStoredExactly) {
    auto db = Attach();
    CTable table(*db);
    ASSERT_TRUE(table.PrepareBatch(kInsert)) << LastError();
    long run = 0;
    for (int i = 0; i < 10000; ++i) {
        char numeric[32];
        std::snprintf(numeric, sizeof numeric, "%d.%02d", i * 37 - 99999, i % 100);
        const std::string text = TextOf(i);
        ASSERT_TRUE(table.SetLongParamAt(i, 0));
        ASSERT_TRUE(i % 7 == 0 ? table.SetNullParamAt(1) : table.SetStringParamAt(numeric, 1));
        ASSERT_TRUE(i % 11 == 0 ? table.SetNullParamAt(2) : table.SetDoubleParamAt(i / 3.0, 2));
        ASSERT_TRUE(i % 13 == 0 ? table.SetNullParamAt(3) : table.SetStringParamAt(text.c_str(), 3));
        ASSERT_TRUE(table.SetInt64ParamAt((1LL << 53) + i, 4));
        ASSERT_TRUE(i % 2 == 0 ? table.SetNullParamAt(5) : table.SetStringParamAt(text.c_str(), 5));
        ASSERT_TRUE(table.AddBatch()) << i << ": " << LastError();
        if (i % 2500 == 2499) {
            const long ran = table.ExecBatch();
            ASSERT_EQ(ran, 2500) << LastError();
            run += ran;
        }
    }
    EXPECT_EQ(run, 10000);
    EXPECT_EQ(table.ExecBatch(), 0) << "nothing added since";
    ASSERT_TRUE(table.Commit());
    EXPECT_EQ(Count(), "10000");

    ASSERT_TRUE(table.ExecQuery("SELECT ID, N, D, V, BI, TXT FROM B ORDER BY ID"));
    int i = 0;
    for (bool row = !table.IsEof(); row; row = table.MoveNext(), ++i) {
        SCOPED_TRACE(i);
        long id = -1;
        double n = 0, d = 0;
        long long bi = 0;
        char v[64];
        ASSERT_EQ(table.GetLongValueAt(id, 0), i);
        table.GetDecimalValueAt(n, 1);
        if (i % 7 == 0) {
            EXPECT_TRUE(table.isFieldNull());
        } else {
            // The text sent, read back in cents: a negative whole part
            // carries its sign to the fraction.
            const long long whole = i * 37 - 99999;
            const long long cents = whole * 100 + (whole < 0 ? -1 : 1) * (i % 100);
            EXPECT_EQ(static_cast<long long>(n * 100 + (n < 0 ? -0.5 : 0.5)), cents);
        }
        table.GetDecimalValueAt(d, 2);
        if (i % 11 == 0)
            EXPECT_TRUE(table.isFieldNull());
        else
            EXPECT_EQ(d, i / 3.0);
        table.GetStringValueAt(v, sizeof v, 3);
        if (i % 13 == 0)
            EXPECT_TRUE(table.isFieldNull());
        else
            EXPECT_EQ(v, TextOf(i));
        EXPECT_EQ(table.GetInt64ValueAt(bi, 4), (1LL << 53) + i);
        const std::string txt = BlobOf(table, 5);
        EXPECT_EQ(txt, i % 2 == 0 ? std::string() : TextOf(i));
    }
    EXPECT_EQ(i, 10000);
    table.Commit();
}

TEST_F(BatchTest, AFailingRowEndsTheBatchAndTheRowsBeforeItStayDone) {
    // A key repeated fails its row alone; text that is no number fails the
    // conversion (a client's batch fails its whole run for it): both name
    // the row, and leave the rows before it done.
    struct Case {
        const char* what;
        long code;
    };
    const Case cases[] = {{"a key repeated", 335544665 /* isc_unique_key_violation */},
                          {"text for an integer", 335544569 /* isc_dsql_error: a conversion error */}};
    auto db = Attach();
    CTable table(*db);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(table.PrepareBatch("INSERT INTO B (ID, V) VALUES (?, ?)"));
        for (int i = 0; i < 10; ++i) {
            // Keys as text, so that every row's values have the same types.
            const std::string key = i != 5 ? std::to_string(i) : c.code == 335544665 ? "2" : "x";
            ASSERT_TRUE(table.SetStringParamAt(key.c_str(), 0));
            ASSERT_TRUE(table.SetStringParamAt(TextOf(i).c_str(), 1));
            ASSERT_TRUE(table.AddBatch()) << i << ": " << LastError();
        }
        EXPECT_EQ(table.ExecBatch(), -1);
        char why[2048] = {};
        EXPECT_EQ(GetVorelLastError(why, sizeof why), c.code) << why;
        EXPECT_EQ(std::string(why).rfind("row 5: ", 0), 0u) << why;
        ASSERT_TRUE(table.ExecQuery("SELECT COUNT(*), MIN(ID), MAX(ID) FROM B"));
        long long count = 0, low = 0, high = 0;
        EXPECT_EQ(table.GetInt64ValueAt(count, 0), 5) << "rows 0 to 4 are done in the transaction";
        EXPECT_EQ(table.GetInt64ValueAt(low, 1), 0);
        EXPECT_EQ(table.GetInt64ValueAt(high, 2), 4);
        // The query ended the batch.
        EXPECT_FALSE(table.AddBatch());
        ASSERT_TRUE(table.RollBack());
        EXPECT_EQ(Count(), "0") << "the host rolled the rows back";
    }
    // After a failure the same batch takes new rows.
    ASSERT_TRUE(table.PrepareBatch("INSERT INTO B (ID, V) VALUES (?, ?)"));
    ASSERT_TRUE(table.SetStringParamAt("x", 0));
    ASSERT_TRUE(table.AddBatch());
    EXPECT_EQ(table.ExecBatch(), -1);
    EXPECT_EQ(LastError().rfind("row 0: ", 0), 0u) << LastError();
    for (int i = 20; i < 22; ++i) {
        ASSERT_TRUE(table.SetLongParamAt(i, 0));
        ASSERT_TRUE(table.AddBatch());
    }
    EXPECT_EQ(table.ExecBatch(), 2) << LastError();
    ASSERT_TRUE(table.Commit());
    EXPECT_EQ(Count(), "2");
}

// Failing rows of one batch, run after run: each failure is that row's own
// error, with nothing of the one before it.
TEST_F(BatchTest, EachFailingRowOfTheSameBatchGivesItsOwnError) {
    auto db = Attach();
    CTable table(*db);
    ASSERT_TRUE(table.PrepareBatch("INSERT INTO B (ID, V) VALUES (?, ?)"));
    struct Case {
        const char* what;
        bool nullKey;  // else the key repeated
        long code;
        const char* words;  // in the error's text
    };
    const Case cases[] = {
        {"a key repeated", false, 335544665 /* isc_unique_key_violation */, "PRIMARY or UNIQUE KEY"},
        {"a NULL key", true, 335544347 /* isc_not_valid */, "validation error"},
        {"a key repeated again", false, 335544665, "PRIMARY or UNIQUE KEY"},
    };
    int key = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(table.SetLongParamAt(++key, 0));
        ASSERT_TRUE(table.SetStringParamAt("v", 1));
        ASSERT_TRUE(table.AddBatch()) << LastError();
        ASSERT_TRUE(c.nullKey ? table.SetNullParamAt(0) : table.SetLongParamAt(key, 0));
        ASSERT_TRUE(table.AddBatch()) << LastError();
        EXPECT_EQ(table.ExecBatch(), -1);
        char why[2048] = {};
        EXPECT_EQ(GetVorelLastError(why, sizeof why), c.code) << why;
        const std::string text = why;
        EXPECT_EQ(text.rfind("row 1: ", 0), 0u) << text;
        EXPECT_NE(text.find(c.words), std::string::npos) << text;
        EXPECT_EQ(text.find(c.nullKey ? "PRIMARY or UNIQUE KEY" : "validation error"), std::string::npos) << text;
    }
    ASSERT_TRUE(table.Commit());
    EXPECT_EQ(Count(), "3") << "the first row of each run";
}

TEST_F(BatchTest, BlobsOfAHundredKilobytesGoInTheBatch) {
    auto db = Attach();
    CTable table(*db);
    ASSERT_TRUE(table.PrepareBatch("INSERT INTO B (ID, TXT, BIN) VALUES (?, ?, ?)"));
    std::vector<std::string> texts, binaries;
    for (int i = 0; i < 6; ++i) {
        std::string text(100000 + i, static_cast<char>('a' + i));
        std::string binary(100 * 1024, '\0');
        for (std::size_t b = 0; b < binary.size(); ++b) binary[b] = static_cast<char>((b * 7 + i) & 0xff);
        ASSERT_TRUE(table.SetLongParamAt(i, 0));
        ASSERT_TRUE(table.SetStringParamAt(text.c_str(), 1));
        ASSERT_TRUE(i == 3 ? table.SetBlobParamAt(nullptr, 0, 2)
                           : table.SetBlobParamAt(binary.data(), static_cast<unsigned long>(binary.size()), 2));
        ASSERT_TRUE(table.AddBatch()) << LastError();
        texts.push_back(text);
        binaries.push_back(i == 3 ? std::string() : binary);
    }
    ASSERT_EQ(table.ExecBatch(), 6) << LastError();
    ASSERT_TRUE(table.Commit());
    ASSERT_TRUE(table.ExecQuery("SELECT TXT, BIN FROM B ORDER BY ID"));
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        ASSERT_FALSE(table.IsEof());
        EXPECT_TRUE(BlobOf(table, 0) == texts[static_cast<std::size_t>(i)]);
        EXPECT_TRUE(BlobOf(table, 1) == binaries[static_cast<std::size_t>(i)]);
        table.MoveNext();
    }
    table.Commit();
}

TEST_F(BatchTest, RowsAddedAcrossKillVorelInstanceAllRunOnTheEmbeddedEngine) {
    // KillVorelInstance lets go of everything the client made, the client's
    // own batch too; on the embedded engine the table's statement survives
    // it (a server attachment does not).
    if (target.server) GTEST_SKIP() << "the unload ends a server attachment";
    auto db = Attach();
    CTable table(*db);
    ASSERT_TRUE(table.PrepareBatch("INSERT INTO B (ID, V) VALUES (?, ?)"));
    for (int i = 0; i < 5; ++i) {
        if (i == 3) KillVorelInstance();
        ASSERT_TRUE(table.SetLongParamAt(i, 0));
        ASSERT_TRUE(table.SetStringParamAt(TextOf(i).c_str(), 1));
        ASSERT_TRUE(table.AddBatch()) << LastError();
    }
    EXPECT_EQ(table.ExecBatch(), 5) << LastError();
    ASSERT_TRUE(table.SetLongParamAt(5, 0));
    ASSERT_TRUE(table.AddBatch());
    EXPECT_EQ(table.ExecBatch(), 1) << LastError();
    ASSERT_TRUE(table.Commit());
    EXPECT_EQ(Count(), "6");
}

TEST_F(BatchTest, MisusesAreRefusedWithTheirReasons) {
    auto db = Attach();
    CTable table(*db);
    EXPECT_FALSE(table.AddBatch());
    EXPECT_EQ(LastError(), "no batch is prepared on the table (PrepareBatch prepares one)");
    EXPECT_EQ(table.ExecBatch(), -1);
    EXPECT_FALSE(table.PrepareBatch("SELECT ID FROM B WHERE ID = ?"));
    EXPECT_EQ(GetVorelLastError(nullptr, 0), -1);
    EXPECT_NE(LastError().find("result columns"), std::string::npos) << LastError();
    EXPECT_FALSE(table.PrepareBatch("INSERT INTO B (ID) VALUES (?) RETURNING ID"));
    EXPECT_NE(LastError().find("result columns"), std::string::npos) << LastError();
    EXPECT_FALSE(table.PrepareBatch("INSERT INTO NOWHERE VALUES (?)"));
    EXPECT_GT(GetVorelLastError(nullptr, 0), 0) << "the server's reason";
    EXPECT_FALSE(table.AddBatch()) << "no batch is left prepared";

    ASSERT_TRUE(table.PrepareBatch("UPDATE B SET V = ? WHERE ID = ?"));
    EXPECT_EQ(table.ExecBatch(), 0) << "none added";
    ASSERT_TRUE(table.SetStringParamAt("v", 0));
    EXPECT_FALSE(table.AddBatch());
    EXPECT_EQ(LastError(), "no value is set for the marker at position 1");
    ASSERT_TRUE(table.SetLongParamAt(1, 1));
    ASSERT_TRUE(table.AddBatch());
    EXPECT_EQ(table.ExecBatch(), 1) << "an UPDATE that matches nothing ran all the same";
    EXPECT_FALSE(table.ReExecQuery()) << "a batch's statement runs in batches only";
    ASSERT_TRUE(table.ExecImmediateQuery("DELETE FROM B"));
    EXPECT_FALSE(table.AddBatch()) << "ended by ExecImmediateQuery";
    ASSERT_TRUE(table.PrepareBatch("DELETE FROM B WHERE ID = ?"));
    ASSERT_TRUE(table.Open("B"));
    EXPECT_EQ(table.ExecBatch(), -1) << "ended by Open";
    table.Commit();
}

// Blobs from below the client's 256 KiB mark to past the library's own
// 8 MB of pending rows (which runs such a row alone), and text too long for
// a VARCHAR, which goes as a blob: each stored exactly, and the attachment
// goes on working.
TEST_F(BatchTest, BlobsOfMegabytesAndLongTextGoInTheBatch) {
    const std::size_t sizes[] = {262127, 262128, 1u << 20, 10u << 20};
    auto db = Attach();
    CTable table(*db);
    ASSERT_TRUE(table.PrepareBatch("INSERT INTO B (ID, TXT, BIN) VALUES (?, ?, ?)"));
    std::vector<std::string> binaries;
    const std::string text(300000, 't');
    for (std::size_t i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) {
        SCOPED_TRACE(sizes[i]);
        std::string binary(sizes[i], '\0');
        for (std::size_t b = 0; b < binary.size(); ++b) binary[b] = static_cast<char>((b * 13 + i) & 0xff);
        ASSERT_TRUE(table.SetLongParamAt(static_cast<long>(i), 0));
        ASSERT_TRUE(table.SetStringParamAt(text.c_str(), 1));
        ASSERT_TRUE(table.SetBlobParamAt(binary.data(), static_cast<unsigned long>(binary.size()), 2));
        ASSERT_TRUE(table.AddBatch()) << LastError();
        binaries.push_back(binary);
    }
    ASSERT_EQ(table.ExecBatch(), 4) << LastError();
    ASSERT_TRUE(table.Commit()) << LastError();
    ASSERT_TRUE(table.ExecQuery("SELECT TXT, BIN FROM B ORDER BY ID"));
    for (std::size_t i = 0; i < binaries.size(); ++i) {
        SCOPED_TRACE(sizes[i]);
        ASSERT_FALSE(table.IsEof());
        EXPECT_TRUE(BlobOf(table, 0) == text);
        EXPECT_TRUE(BlobOf(table, 1) == binaries[i]);
        table.MoveNext();
    }
    table.Commit();
}

// A statement without markers runs once per row added, as a row of no
// values.
TEST_F(BatchTest, AStatementWithoutMarkersRunsOncePerRow) {
    Run("CREATE TABLE N (X INTEGER)");
    auto db = Attach();
    CTable table(*db);
    ASSERT_TRUE(table.PrepareBatch("INSERT INTO N VALUES (1)")) << LastError();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(table.AddBatch()) << LastError();
    EXPECT_EQ(table.ExecBatch(), 3) << LastError();
    ASSERT_TRUE(table.AddBatch()) << LastError();
    EXPECT_EQ(table.ExecBatch(), 1) << LastError();
    ASSERT_TRUE(table.Commit());
    EXPECT_EQ(Scalar("SELECT CAST(COUNT(*) AS VARCHAR(12)) FROM N"), "4");
}

// A statement that does not prepare leaves the table's pending work to the
// host, as ExecQuery's does: rolled back, the row is gone.
TEST_F(BatchTest, AFailedPreparationLeavesThePendingWorkToTheHost) {
    auto db = Attach();
    CTable table(*db);
    ASSERT_TRUE(table.ExecImmediateQuery("INSERT INTO B (ID) VALUES (1)"));
    EXPECT_FALSE(table.PrepareBatch("INSERT INTO NOWHERE VALUES (?)"));
    EXPECT_TRUE(table.RollBack());
    EXPECT_EQ(Count(), "0");
}

// A NaN for an exact marker is refused as ReExecQuery refuses it, where
// Firebird would store a number; a DOUBLE PRECISION marker takes it.
TEST_F(BatchTest, ANaNGoesToFloatingMarkersOnly) {
    auto db = Attach();
    CTable table(*db);
    ASSERT_TRUE(table.PrepareBatch("INSERT INTO B (ID, N, D) VALUES (?, ?, ?)"));
    ASSERT_TRUE(table.SetLongParamAt(1, 0));
    ASSERT_TRUE(table.SetDoubleParamAt(std::nan(""), 1));
    ASSERT_TRUE(table.SetDoubleParamAt(std::nan(""), 2));
    EXPECT_FALSE(table.AddBatch());
    EXPECT_NE(LastError().find("position 1 is NaN"), std::string::npos) << LastError();
    ASSERT_TRUE(table.SetNullParamAt(1));
    ASSERT_TRUE(table.AddBatch());
    EXPECT_EQ(table.ExecBatch(), 1);
    table.Commit();
    EXPECT_EQ(Count(), "1");
}

// Rows run after a commit start the table's next transaction, which then
// holds them: new options wait for its end rather than roll the rows back.
TEST_F(BatchTest, RowsRunAfterACommitHoldTheirTransaction) {
    auto db = Attach();
    CTable table(*db);
    ASSERT_TRUE(table.PrepareBatch("INSERT INTO B (ID) VALUES (?)"));
    ASSERT_TRUE(table.Commit());
    ASSERT_TRUE(table.SetLongParamAt(1, 0));
    ASSERT_TRUE(table.AddBatch());
    ASSERT_EQ(table.ExecBatch(), 1);
    EXPECT_FALSE(table.SetTransactionOptions("READ COMMITTED NO WAIT"));
    EXPECT_TRUE(table.Commit());
    EXPECT_EQ(Count(), "1");
}

// GetRowsAffected after ExecBatch gives the rows all the batch's rows
// changed: each row's own count, summed over the runs the batch made (a
// value of another type runs the rows before it first), rows that change
// nothing counting 0.
TEST_F(BatchTest, RowsAffectedAfterExecBatchAreTheRowsTheBatchChanged) {
    auto db = Attach();
    CTable table(*db);
    ASSERT_TRUE(table.PrepareBatch("INSERT INTO B (ID, BI) VALUES (?, ?)")) << LastError();
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(table.SetLongParamAt(i, 0));
        ASSERT_TRUE(table.SetInt64ParamAt(i, 1));
        ASSERT_TRUE(table.AddBatch()) << LastError();
    }
    ASSERT_EQ(table.ExecBatch(), 10) << LastError();
    EXPECT_EQ(table.GetRowsAffected(), 10);

    ASSERT_TRUE(table.PrepareBatch("UPDATE B SET BI = BI + 1 WHERE ID < ?")) << LastError();
    for (int below : {3, 5}) {
        ASSERT_TRUE(table.SetLongParamAt(below, 0));
        ASSERT_TRUE(table.AddBatch()) << LastError();
    }
    ASSERT_EQ(table.ExecBatch(), 2) << LastError();
    EXPECT_EQ(table.GetRowsAffected(), 8);

    ASSERT_TRUE(table.PrepareBatch("DELETE FROM B WHERE ID = ?")) << LastError();
    for (int id : {0, 1, 2, 3}) {
        ASSERT_TRUE(table.SetLongParamAt(id, 0));
        ASSERT_TRUE(table.AddBatch()) << LastError();
    }
    ASSERT_TRUE(table.SetStringParamAt("4", 0));
    ASSERT_TRUE(table.AddBatch()) << LastError();
    ASSERT_TRUE(table.SetLongParamAt(100, 0));  // no such row
    ASSERT_TRUE(table.AddBatch()) << LastError();
    ASSERT_EQ(table.ExecBatch(), 6) << LastError();
    EXPECT_EQ(table.GetRowsAffected(), 5);
    ASSERT_TRUE(table.Commit());
    EXPECT_EQ(table.GetRowsAffected(), 5) << "known after the commit too";
    EXPECT_EQ(Count(), "5");
}

// An attachment lost between a run of the client's batch that failed as a
// whole and the library's undo of it: the lost attachment is what the host
// reads (the rows' work went with it), not the rows' failure. A relay cuts
// the connection as the undo is sent, to a server of the test's own that
// lets the wire go in clear for the relay to see it; where the rows run one
// execution each (a client or server without batches) no undo is sent, and
// the failing row is named as ever.
class BatchAttachmentLostTest : public ConfiguredTest {};

TEST_F(BatchAttachmentLostTest, AnAttachmentLostBeforeTheUndoIsTheReason) {
    if (!target.server) GTEST_SKIP() << "a connection to cut needs a server";
    const std::string unavailable = PrivateServer::Unavailable();
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    PrivateServer server;
    ASSERT_TRUE(server.Configure("WireCrypt = Disabled"));
    ASSERT_TRUE(server.Start()) << server.error();
    UseConfiguration("WireCrypt=Disabled");
    const std::string lost = server.DatabasePath("lost.fdb");
    {
        CDataBase creator(lost.c_str());
        ASSERT_TRUE(creator.Create(("CREATE DATABASE '" + lost + "' USER '" + server.User() + "' PASSWORD '" +
                                    server.Password() + "'")
                                       .c_str(),
                                   true))
            << Last().text;
        CTable setup(creator);
        ASSERT_TRUE(setup.ExecImmediateQuery("CREATE TABLE L (ID INTEGER NOT NULL)")) << Last().text;
        ASSERT_TRUE(setup.Commit());
    }
    RecordingRelay relay(server.Port());
    ASSERT_TRUE(relay.Start());
    constexpr const char* kUndo = "ROLLBACK TO SAVEPOINT VOREL_BATCH_ROWS";
    relay.CutWhenSent(kUndo);
    CDataBase db(relay.PathOf(server.DatabaseFile("lost.fdb")).c_str());
    ASSERT_TRUE(db.Connect(server.User().c_str(), server.Password().c_str())) << Last().text;
    CTable table(db);
    ASSERT_TRUE(table.PrepareBatch("INSERT INTO L (ID) VALUES (?)")) << Last().text;
    // Text that is no number fails the rows as a whole in the client's batch.
    for (const char* id : {"1", "2", "not a number", "4"}) {
        ASSERT_TRUE(table.SetStringParamAt(id, 0));
        ASSERT_TRUE(table.AddBatch()) << Last().text;
    }
    EXPECT_EQ(table.ExecBatch(), -1);
    const auto why = Last();
    if (relay.Recorded().find(kUndo) == std::string::npos) {
        EXPECT_EQ(why.text.rfind("row 2: ", 0), 0u) << why.text;
        return;
    }
    EXPECT_NE(why.text.rfind("row ", 0), 0u) << why.text;
    EXPECT_TRUE(why.code == isc_network_error || why.code == isc_net_read_err || why.code == isc_net_write_err ||
                why.code == isc_lost_db_connection || why.code == isc_conn_lost)
        << why.code << ": " << why.text;
    EXPECT_FALSE(table.Commit()) << "the transaction went with the attachment";
}

}  // namespace
}  // namespace vorel_test
