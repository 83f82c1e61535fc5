// [Connection] RoundTrips=fewest against a real Firebird: every result the
// same as without it, blobs of every size around the piece boundaries, and
// a transaction's end between a blob's size and its read.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "configured_fixture.h"
#include "last_error.h"

namespace vorel_test {
namespace {

constexpr const char* kFewest = "RoundTrips=fewest";
constexpr const char* kPattern = "abcdefghijklmnopqrstuvw";

// The text blob of the given size the rows below hold: kPattern repeated.
std::string Expected(std::size_t size) {
    std::string bytes;
    while (bytes.size() < size) bytes += kPattern;
    return bytes.substr(0, size);
}

// What ReadBlob gives for a whole blob read into size + 1 bytes: with fewest
// (as with [Blob] SegmentSize) the terminator follows the data; the 80-byte
// pieces write none.
std::string Whole(std::size_t size, bool fewest) {
    return std::to_string(size) + ":" + Expected(size) + (fewest ? '\0' : '#') + "####";
}

class RoundTripsTest : public ConfiguredTest {
protected:
    void SetUp() override {
        ConfiguredTest::SetUp();
        if (HasFatalFailure()) return;
        Run("CREATE TABLE T (ID INTEGER NOT NULL, NAME VARCHAR(20), BL BLOB SUB_TYPE TEXT)");
    }

    // Adds a row whose blob holds size bytes of the pattern.
    void AddBlobRow(int id, std::size_t size) {
        Run("INSERT INTO T (ID, NAME, BL) VALUES (" + std::to_string(id) + ", 'row " + std::to_string(id) +
            "', RPAD(CAST('' AS BLOB SUB_TYPE TEXT), " + std::to_string(size) + ", '" + kPattern + "'))");
    }

    // Reads the blob of the current row as a host would: its size, then a
    // buffer of len bytes (size + 1 when len is 0).
    static std::string ReadBlob(CTable& t, unsigned long len = 0) {
        const unsigned long size = t.GetBlobSize("BL");
        if (len == 0) len = size + 1;
        std::vector<char> buffer(len + 4, '#');
        t.GetBlobValueAt(buffer.data(), len, "BL");
        return std::to_string(size) + ":" + std::string(buffer.data(), buffer.size());
    }
};

// The same work, without the setting and with fewest: queries by key run
// again by ExecQuery and ReExecQuery, rewinds, counts, updates run twice,
// blobs sized and read, and what the database holds afterwards.
TEST_F(RoundTripsTest, EveryResultIsTheSameEitherWay) {
    for (int id = 1; id <= 4; ++id) AddBlobRow(id, static_cast<std::size_t>(id) * 20000);
    auto work = [this](const std::string& connection) {
        Run("UPDATE T SET NAME = 'row 2' WHERE ID = 2");
        UseConfiguration(connection);
        std::string seen;
        std::unique_ptr<CDataBase> db = Attach();
        {
            CTable t(*db);
            char name[21];
            long id = 0;
            for (int key = 1; key <= 5; ++key) {
                t.SetLongParamAt(key, 0);
                seen += t.ExecQuery("SELECT ID, NAME, BL FROM T WHERE ID = ?") ? "q" : "Q";
                seen += t.IsEof() ? "eof;" : t.GetStringValueAt(name, sizeof name, 1) + std::string(";");
                if (!t.IsEof()) seen += ReadBlob(t).substr(0, 40) + ";";
            }
            for (int key = 4; key >= 0; --key) {
                t.SetLongParamAt(key, 0);
                seen += t.ReExecQuery() ? "r" : "R";
                seen += t.IsEof() ? "eof;" : std::to_string(t.GetLongValueAt(id, 0)) + ";";
            }
            t.ClearParams();
            seen += t.ExecQuery("SELECT ID, NAME FROM T ORDER BY ID") ? "q" : "Q";
            seen += std::to_string(t.GetRecordCount()) + ";";
            seen += t.MoveNext() ? std::to_string(t.GetLongValueAt(id, 0)) : "end";
            seen += t.MoveFirst() ? std::to_string(t.GetLongValueAt(id, 0)) : "end";
            seen += t.ExecQuery("SELECT ID, NAME FROM T ORDER BY ID") ? "q" : "Q";
            seen += std::to_string(t.GetLongValueAt(id, 0)) + ";";
            for (int i = 0; i < 2; ++i) seen += t.ExecQuery("UPDATE T SET NAME = NAME || 'x' WHERE ID = 2") ? "u" : "U";
            seen += t.ExecQuery("SELECT NAME FROM T WHERE ID = 2") && !t.IsEof()
                        ? t.GetStringValueAt(name, sizeof name, 0) + std::string(";")
                        : "none;";
            seen += t.ExecQuery("SELECT NOTHING FROM T") ? "q" : "Q";
            seen += t.ExecQuery("SELECT NOTHING FROM T") ? "q" : "Q";
            seen += t.RollBack() ? "b" : "B";
        }
        db->Disconnect();
        return seen;
    };
    const std::string seed = work("");
    EXPECT_NE(seed.find("row 2xx"), std::string::npos) << seed;
    EXPECT_EQ(work(kFewest), seed);
    EXPECT_EQ(work("RoundTrips=seed"), seed);
}

// Blobs of every size around the pieces (the library's 80 bytes, the
// client's 16 KB buffer, fewest's 32 KB, the largest piece), read whole, into
// exactly their size, and into one byte less: the same bytes either way for
// a buffer with room; a buffer too small takes as much as fits with fewest.
TEST_F(RoundTripsTest, BlobsAroundThePieceBoundariesReadTheSame) {
    const std::size_t sizes[] = {1,     79,    80,    81,    16383, 16384, 16385, 32767,
                                 32768, 32769, 65535, 65536, 65537, 98304, 100000};
    int id = 0;
    for (const std::size_t size : sizes) AddBlobRow(++id, size);
    for (const char* connection : {"", kFewest}) {
        SCOPED_TRACE(connection);
        UseConfiguration(connection);
        std::unique_ptr<CDataBase> db = Attach();
        {
            CTable t(*db);
            ASSERT_TRUE(t.ExecQuery("SELECT ID, NAME, BL FROM T ORDER BY ID"));
            for (const std::size_t size : sizes) {
                SCOPED_TRACE(size);
                ASSERT_FALSE(t.IsEof());
                const std::string expected = Expected(size);
                EXPECT_TRUE(ReadBlob(t) == Whole(size, *connection != 0));
                EXPECT_TRUE(ReadBlob(t, static_cast<unsigned long>(size)) ==
                            std::to_string(size) + ":" + expected + "####");
                // Too small by one: fewest's pieces fill it to its last byte.
                if (*connection != 0 && size > 1) {
                    EXPECT_TRUE(ReadBlob(t, static_cast<unsigned long>(size - 1)) ==
                                std::to_string(size) + ":" + expected.substr(0, size - 1) + "####");
                }
                t.MoveNext();
            }
            t.Commit();
        }
        db->Disconnect();
    }
}

// A commit or a rollback between the size and the read: the read finds no
// blob, as without the setting, and nothing stays open (the attachment
// detaches).
TEST_F(RoundTripsTest, AnEndedTransactionBetweenSizeAndReadReadsNothing) {
    AddBlobRow(1, 50000);
    for (const char* connection : {"", kFewest}) {
        for (const bool commit : {true, false}) {
            SCOPED_TRACE(std::string(connection) + (commit ? " commit" : " rollback"));
            UseConfiguration(connection);
            std::unique_ptr<CDataBase> db = Attach();
            {
                CTable t(*db);
                ASSERT_TRUE(t.ExecQuery("SELECT ID, NAME, BL FROM T"));
                ASSERT_EQ(t.GetBlobSize("BL"), 50000u);
                ASSERT_TRUE(commit ? t.Commit() : t.RollBack());
                char buffer[16];
                std::memset(buffer, '#', sizeof buffer);
                t.GetBlobValueAt(buffer, sizeof buffer, "BL");
                EXPECT_EQ(buffer[0], 0);
                EXPECT_EQ(buffer[1], '#');
                // It says why, which an empty blob does not.
                const LastError why = Last();
                EXPECT_EQ(why.code, -1);
                EXPECT_NE(why.text.find("transaction has ended"), std::string::npos) << why.text;
                EXPECT_EQ(t.GetBlobSize("BL"), 0u);
                EXPECT_NE(Last().text.find("transaction has ended"), std::string::npos) << Last().text;
                // The same query then reads the blob afresh.
                ASSERT_TRUE(t.ExecQuery("SELECT ID, NAME, BL FROM T"));
                EXPECT_TRUE(ReadBlob(t) == Whole(50000, *connection != 0));
            }
            EXPECT_TRUE(db->Disconnect());
        }
    }
}

// A table altered after a query: the next transaction's ExecQuery of the
// same text reads what a fresh preparation reads, with or without the
// setting (Firebird runs a statement kept across DDL as it was prepared, at
// the old scale and width). Within one snapshot transaction the kept
// statement still saves its preparation.
TEST_F(RoundTripsTest, AQueryAfterTheTableWasAlteredReadsWhatAFreshOneReads) {
    for (const char* connection : {"", kFewest}) {
        SCOPED_TRACE(connection);
        Run("RECREATE TABLE R (ID INTEGER NOT NULL, N NUMERIC(9,2), V VARCHAR(10))");
        Run("INSERT INTO R VALUES (1, 1.25, 'short')");
        UseConfiguration(connection);
        std::unique_ptr<CDataBase> db = Attach();
        {
            CTable reader(*db);
            CTable changer(*db);
            char text[400];
            const char* query = "SELECT N, V FROM R WHERE ID = (SELECT MAX(ID) FROM R)";
            ASSERT_TRUE(reader.ExecQuery(query));
            EXPECT_STREQ(reader.GetTextValueAt(text, sizeof text, 0), "1.25");
            ASSERT_TRUE(reader.ExecQuery(query)) << "the same transaction";
            EXPECT_EQ(reader.GetColumnScale(0), -2);
            ASSERT_TRUE(reader.Commit());

            ASSERT_TRUE(changer.ExecImmediateQuery("ALTER TABLE R ALTER N TYPE NUMERIC(18,4)"));
            ASSERT_TRUE(changer.Commit());
            ASSERT_TRUE(changer.ExecImmediateQuery("INSERT INTO R VALUES (2, 1.2345, 'x')"));
            ASSERT_TRUE(changer.Commit());
            ASSERT_TRUE(reader.ExecQuery(query));
            EXPECT_EQ(reader.GetColumnType(0), VOREL_TYPE_BIGINT);
            EXPECT_EQ(reader.GetColumnScale(0), -4);
            EXPECT_STREQ(reader.GetTextValueAt(text, sizeof text, 0), "1.2345");
            ASSERT_TRUE(reader.RollBack());

            ASSERT_TRUE(changer.ExecImmediateQuery("ALTER TABLE R ALTER V TYPE VARCHAR(300)"));
            ASSERT_TRUE(changer.Commit());
            const std::string longer(200, 'w');
            ASSERT_TRUE(changer.ExecImmediateQuery(("INSERT INTO R VALUES (3, 3, '" + longer + "')").c_str()));
            ASSERT_TRUE(changer.Commit());
            for (int run = 0; run < 2; ++run) {
                SCOPED_TRACE(run);
                ASSERT_TRUE(reader.ExecQuery(query)) << Last().text;
                EXPECT_EQ(std::string(reader.GetTextValueAt(text, sizeof text, 1)), longer);
                ASSERT_TRUE(reader.Commit());
            }
        }
        db->Disconnect();
    }
}

}  // namespace
}  // namespace vorel_test
