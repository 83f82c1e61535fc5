// CTable values sent to a statement's ? markers against a real Firebird: the
// server converts them, stores them and reads them back.
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "fixture.h"

namespace vorel_test {
namespace {

class ParamsTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        if (HasFatalFailure()) return;
        Run({"CREATE TABLE P (ID INTEGER NOT NULL, S SMALLINT, I INTEGER, BI BIGINT, N NUMERIC(18,2),"
             " D DOUBLE PRECISION, V VARCHAR(5), U VARCHAR(40) CHARACTER SET UTF8, C CHAR(6), B BOOLEAN,"
             " TS TIMESTAMP, DT DATE, TXT BLOB SUB_TYPE TEXT, BIN BLOB SUB_TYPE BINARY)"});
    }

    // The thread's last error text.
    static std::string LastError() {
        char text[2048] = {};
        GetVorelLastError(text, sizeof text);
        return text;
    }

    // The rows of P that the condition keeps, as text.
    std::string Count(const std::string& condition) {
        return Scalar("SELECT CAST(COUNT(*) AS VARCHAR(12)) FROM P" + condition);
    }

    // Every byte of a blob or text column of the current row.
    static std::string BlobOf(CTable& table, int index) {
        const unsigned long size = table.GetBlobSize(index);
        std::vector<char> buffer(size + 1, '\0');
        table.GetBlobValueAt(buffer.data(), static_cast<unsigned long>(buffer.size()), index);
        return std::string(buffer.data(), size);
    }

    // Every byte of a text column of the current row, zero bytes included
    // (its size counts a terminator).
    static std::string TextOf(CTable& table, int index) {
        const std::string text = BlobOf(table, index);
        return text.empty() ? text : text.substr(0, text.size() - 1);
    }
};

// A long of 64 bits past the 32-bit range goes into a BIGINT whole.
TEST_F(ParamsTest, LongsPastThirtyTwoBitsRoundTripInABigint) {
    if (sizeof(long) < 8) GTEST_SKIP() << "long has 32 bits here";
    auto db = Attach();
    CTable table(*db);
    const long long values[] = {-(1LL << 40), -2147483647LL - 2, 1LL << 40};
    for (int id = 0; id < 3; ++id) {
        ASSERT_TRUE(table.SetLongParamAt(id, 0));
        ASSERT_TRUE(table.SetLongParamAt(static_cast<long>(values[id]), 1));
        ASSERT_TRUE(table.ExecImmediateQuery("INSERT INTO P (ID, BI) VALUES (?, ?)")) << LastError();
    }
    ASSERT_TRUE(table.Commit());
    table.ClearParams();
    ASSERT_TRUE(table.ExecQuery("SELECT BI FROM P ORDER BY ID")) << LastError();
    for (const long long expected : values) {
        ASSERT_FALSE(table.IsEof());
        long long read = 0;
        EXPECT_EQ(table.GetInt64ValueAt(read, 0), expected);
        table.MoveNext();
    }
    EXPECT_EQ(Count(" WHERE BI = -1099511627776"), "1");
    EXPECT_EQ(Count(" WHERE BI = -2147483649"), "1");
    EXPECT_TRUE(table.Commit());
}

struct tm Calendar(int year, int month, int day, int hour, int minute, int second) {
    struct tm value = {};
    value.tm_year = year - 1900;
    value.tm_mon = month - 1;
    value.tm_mday = day;
    value.tm_hour = hour;
    value.tm_min = minute;
    value.tm_sec = second;
    return value;
}

TEST_F(ParamsTest, EachSetterRoundTripsAtItsLimits) {
    auto db = Attach();
    CTable table(*db);
    const std::string utf8 = "\xc3\xa9t\xc3\xa9 \xe2\x82\xac";  // "été €"
    const long long twoTo53Plus1 = (1LL << 53) + 1;
    ASSERT_TRUE(table.SetLongParamAt(1, 0));
    ASSERT_TRUE(table.SetShortParamAt(-32768, 1));
    ASSERT_TRUE(table.SetLongParamAt(-2147483647L - 1, 2));
    ASSERT_TRUE(table.SetInt64ParamAt(twoTo53Plus1, 3));
    ASSERT_TRUE(table.SetStringParamAt("-9999999999999999.99", 4));
    ASSERT_TRUE(table.SetDoubleParamAt(0.1, 5));
    ASSERT_TRUE(table.SetStringParamAt("abcde", 6));
    ASSERT_TRUE(table.SetStringParamAt(utf8.c_str(), 7));
    ASSERT_TRUE(table.SetStringParamAt("ab", 8));
    ASSERT_TRUE(table.SetBoolParamAt(true, 9));
    ASSERT_TRUE(table.SetTimestampParamAt(Calendar(2024, 2, 29, 23, 59, 58), 10, 9999));
    ASSERT_TRUE(table.SetTimestampParamAt(Calendar(1858, 11, 17, 12, 0, 0), 11));
    ASSERT_TRUE(table.ExecImmediateQuery(
        "INSERT INTO P (ID, S, I, BI, N, D, V, U, C, B, TS, DT) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"))
        << LastError();
    // A second row: every column NULL but its key.
    table.ClearParams();
    ASSERT_TRUE(table.SetLongParamAt(2, 0));
    for (int i = 1; i < 12; ++i) ASSERT_TRUE(table.SetNullParamAt(i));
    ASSERT_TRUE(table.ExecImmediateQuery(
        "INSERT INTO P (ID, S, I, BI, N, D, V, U, C, B, TS, DT) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"))
        << LastError();
    ASSERT_TRUE(table.Commit());

    table.ClearParams();
    ASSERT_TRUE(table.ExecQuery("SELECT S, I, BI, N, D, V, U, C, B, TS, DT FROM P ORDER BY ID")) << LastError();
    short s = 0;
    long i = 0;
    long long bi = 0;
    double n = 0;
    double d = 0;
    bool b = false;
    char text[64];
    EXPECT_EQ(table.GetShortValueAt(s, 0), -32768);
    EXPECT_EQ(table.GetLongValueAt(i, 1), -2147483647L - 1);
    EXPECT_EQ(table.GetInt64ValueAt(bi, 2), twoTo53Plus1);
    EXPECT_EQ(Scalar("SELECT CAST(N AS VARCHAR(30)) FROM P WHERE ID = 1"), "-9999999999999999.99");
    EXPECT_DOUBLE_EQ(table.GetDecimalValueAt(n, 3), -9999999999999999.99);
    EXPECT_EQ(table.GetDecimalValueAt(d, 4), 0.1);
    EXPECT_STREQ(table.GetStringValueAt(text, sizeof text, 5), "abcde");
    EXPECT_EQ(std::string(table.GetStringValueAt(text, sizeof text, 6)), utf8);
    EXPECT_STREQ(table.GetStringValueAt(text, sizeof text, 7), "ab    ") << "CHAR keeps its padding";
    EXPECT_TRUE(table.GetBoolValueAt(b, 8));
    struct tm when = {};
    int fraction = -1;
    ASSERT_TRUE(table.GetTimestampValueAt(when, 9, &fraction));
    EXPECT_EQ(when.tm_year, 124);
    EXPECT_EQ(when.tm_mon, 1);
    EXPECT_EQ(when.tm_mday, 29);
    EXPECT_EQ(when.tm_hour, 23);
    EXPECT_EQ(when.tm_min, 59);
    EXPECT_EQ(when.tm_sec, 58);
    EXPECT_EQ(fraction, 9999);
    ASSERT_TRUE(table.GetTimestampValueAt(when, 10, &fraction));
    EXPECT_EQ(when.tm_year, -42);
    EXPECT_EQ(when.tm_mon, 10);
    EXPECT_EQ(when.tm_mday, 17);
    EXPECT_EQ(when.tm_hour, 0) << "a DATE keeps the day alone";

    ASSERT_TRUE(table.MoveNext());
    for (int column = 0; column < 11; ++column) {
        table.GetStringValueAt(text, sizeof text, column);
        table.GetColumnSize(column);
        EXPECT_EQ(table.GetColumnSize(column), 0u) << "column " << column << " is NULL";
    }
    EXPECT_TRUE(table.Commit());
}

TEST_F(ParamsTest, HostileTextIsStoredByteForByteAndNothingElseHappens) {
    const std::string texts[] = {
        "O'Brien",
        "x'); DELETE FROM P; --",
        "'' || ''",
        std::string("a\0b", 3),
        "?",
        "\"; DROP TABLE P; \"",
    };
    auto db = Attach();
    CTable table(*db);
    long id = 0;
    for (const std::string& text : texts) {
        ++id;
        ASSERT_TRUE(table.SetLongParamAt(id, 0));
        ASSERT_TRUE(table.SetStringParamAt(text.data(), static_cast<int>(text.size()), 1));
        ASSERT_TRUE(table.ExecQuery("INSERT INTO P (ID, U) VALUES (?, ?)")) << LastError();
    }
    ASSERT_TRUE(table.Commit());
    EXPECT_EQ(Count(""), std::to_string(id));
    table.ClearParams();
    ASSERT_TRUE(table.ExecQuery("SELECT U FROM P ORDER BY ID"));
    for (const std::string& text : texts) {
        ASSERT_FALSE(table.IsEof());
        EXPECT_EQ(TextOf(table, 0), text);
        table.MoveNext();
    }
    EXPECT_TRUE(table.IsEof());
    EXPECT_TRUE(table.Commit());
}

TEST_F(ParamsTest, TenThousandInsertsRunThroughOnePreparation) {
    auto db = Attach();
    CTable table(*db);
    ASSERT_TRUE(table.SetLongParamAt(0, 0));
    ASSERT_TRUE(table.SetStringParamAt("n0", 1));
    ASSERT_TRUE(table.ExecQuery("INSERT INTO P (ID, V) VALUES (?, ?)")) << LastError();
    char name[16];
    for (long id = 1; id < 10000; ++id) {
        std::snprintf(name, sizeof name, "n%ld", id % 1000);
        table.SetLongParamAt(id, 0);
        table.SetStringParamAt(name, 1);
        ASSERT_TRUE(table.ReExecQuery()) << id << ": " << LastError();
    }
    ASSERT_TRUE(table.Commit());
    EXPECT_EQ(Count(""), "10000");
    EXPECT_EQ(Scalar("SELECT CAST(SUM(ID) AS VARCHAR(20)) FROM P"), std::to_string(9999L * 10000 / 2));
    EXPECT_EQ(Scalar("SELECT V FROM P WHERE ID = 4321"), "n321");
}

TEST_F(ParamsTest, SelectWithAKeyRunsAgainWithNewKeysAndRewindsWithItsValues) {
    Run({"INSERT INTO P (ID, V) VALUES (1, 'one')", "INSERT INTO P (ID, V) VALUES (2, 'two')",
         "INSERT INTO P (ID, V) VALUES (3, 'three')"});
    auto db = Attach();
    CTable table(*db);
    char text[16];
    ASSERT_TRUE(table.SetLongParamAt(1, 0));
    ASSERT_TRUE(table.ExecQuery("SELECT V FROM P WHERE ID >= ? ORDER BY ID")) << LastError();
    EXPECT_STREQ(table.GetStringValueAt(text, sizeof text, 0), "one");
    EXPECT_EQ(table.GetRecordCount(), 3);
    ASSERT_TRUE(table.SetLongParamAt(3, 0));
    ASSERT_TRUE(table.ReExecQuery()) << LastError();
    ASSERT_FALSE(table.IsEof());
    EXPECT_STREQ(table.GetStringValueAt(text, sizeof text, 0), "three");
    EXPECT_FALSE(table.MoveNext());
    // A rewind runs the statement with the values it has now.
    ASSERT_TRUE(table.SetLongParamAt(2, 0));
    ASSERT_TRUE(table.MoveFirst());
    EXPECT_STREQ(table.GetStringValueAt(text, sizeof text, 0), "two");
    EXPECT_EQ(table.GetRecordCount(), 2);
    ASSERT_TRUE(table.MoveOnN(2));
    EXPECT_STREQ(table.GetStringValueAt(text, sizeof text, 0), "three");
    // A key past every row: an empty result, no failure.
    ASSERT_TRUE(table.SetLongParamAt(9, 0));
    EXPECT_TRUE(table.ReExecQuery());
    EXPECT_TRUE(table.IsEof());
    // After a commit the statement runs again in a new transaction.
    ASSERT_TRUE(table.Commit());
    ASSERT_TRUE(table.SetLongParamAt(1, 0));
    ASSERT_TRUE(table.ReExecQuery()) << LastError();
    EXPECT_STREQ(table.GetStringValueAt(text, sizeof text, 0), "one");
    EXPECT_TRUE(table.Commit());
}

TEST_F(ParamsTest, BlobsOfAnySizeAreWrittenAndReadBackWhole) {
    std::string binary(1 << 20, '\0');
    for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>((i * 7919) >> 3);
    std::string text;
    while (text.size() < 100 * 1024) text += "line " + std::to_string(text.size()) + " of a long text\n";
    auto db = Attach();
    CTable table(*db);
    ASSERT_TRUE(table.SetLongParamAt(1, 0));
    ASSERT_TRUE(table.SetBlobParamAt(binary.data(), static_cast<unsigned long>(binary.size()), 1));
    ASSERT_TRUE(table.SetStringParamAt(text.c_str(), 2));
    ASSERT_TRUE(table.ExecQuery("INSERT INTO P (ID, BIN, TXT) VALUES (?, ?, ?)")) << LastError();
    // An empty blob is empty, not NULL; so is an empty text.
    ASSERT_TRUE(table.SetLongParamAt(2, 0));
    ASSERT_TRUE(table.SetBlobParamAt("", 0, 1));
    ASSERT_TRUE(table.SetStringParamAt("", 2));
    ASSERT_TRUE(table.ReExecQuery()) << LastError();
    ASSERT_TRUE(table.Commit());
    EXPECT_EQ(Count(" WHERE ID = 2 AND BIN IS NOT NULL AND TXT IS NOT NULL"), "1");

    table.ClearParams();
    ASSERT_TRUE(table.ExecQuery("SELECT BIN, TXT FROM P ORDER BY ID")) << LastError();
    EXPECT_EQ(BlobOf(table, 0), binary);
    EXPECT_EQ(BlobOf(table, 1), text);
    ASSERT_TRUE(table.MoveNext());
    EXPECT_EQ(BlobOf(table, 0), "");
    EXPECT_FALSE(table.isFieldNull());
    EXPECT_EQ(BlobOf(table, 1), "");
    EXPECT_FALSE(table.isFieldNull());
    EXPECT_TRUE(table.Commit());
}

TEST_F(ParamsTest, RefusedValuesStoreNothingAndSayWhy) {
    struct Case {
        const char* what;
        int positions;       // of the values set: ID, then V
        const char* value;   // for V
        const char* reason;  // a part of the text of GetVorelLastError
    };
    const Case cases[] = {
        {"a missing value", 1, nullptr, "no value is set for the marker at position 1"},
        {"text for an INTEGER", 2, "abc", "conversion error"},
        {"a value too long for its column", 2, "abcdef", "truncation"},
    };
    auto db = Attach();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTable table(*db);
        if (std::string(c.what) == "text for an INTEGER") {
            ASSERT_TRUE(table.SetStringParamAt(c.value, 0));
            ASSERT_TRUE(table.SetStringParamAt("x", 1));
        } else {
            ASSERT_TRUE(table.SetLongParamAt(7, 0));
            if (c.positions > 1) {
                ASSERT_TRUE(table.SetStringParamAt(c.value, 1));
            }
        }
        EXPECT_FALSE(table.ExecQuery("INSERT INTO P (ID, V) VALUES (?, ?)"));
        EXPECT_NE(LastError().find(c.reason), std::string::npos) << LastError();
        EXPECT_FALSE(table.ExecImmediateQuery("INSERT INTO P (ID, V) VALUES (?, ?)"));
        EXPECT_NE(LastError().find(c.reason), std::string::npos) << LastError();
        EXPECT_TRUE(table.Commit());
    }
    EXPECT_EQ(Count(""), "0");
}

TEST_F(ParamsTest, InsertReturningWithValuesReadsItsRow) {
    auto db = Attach();
    CTable table(*db);
    ASSERT_TRUE(table.SetLongParamAt(41, 0));
    ASSERT_TRUE(table.SetStringParamAt("forty", 1));
    ASSERT_TRUE(table.ExecQuery("INSERT INTO P (ID, V) VALUES (? + 1, ?) RETURNING ID, V")) << LastError();
    ASSERT_FALSE(table.IsEof());
    long id = 0;
    char text[16];
    EXPECT_EQ(table.GetLongValueAt(id, 0), 42);
    EXPECT_STREQ(table.GetStringValueAt(text, sizeof text, 1), "forty");
    ASSERT_TRUE(table.SetLongParamAt(50, 0));
    ASSERT_TRUE(table.ReExecQuery()) << LastError();
    ASSERT_FALSE(table.IsEof());
    EXPECT_EQ(table.GetLongValueAt(id, 0), 51);
    EXPECT_TRUE(table.Commit());
    EXPECT_EQ(Count(""), "2");
}

TEST_F(ParamsTest, ValuesPastTheMarkersAreIgnoredAndAStatementWithoutValuesIsAsBefore) {
    auto db = Attach();
    CTable table(*db);
    ASSERT_TRUE(table.SetLongParamAt(5, 0));
    ASSERT_TRUE(table.SetStringParamAt("ignored", 3));
    ASSERT_TRUE(table.ExecImmediateQuery("INSERT INTO P (ID) VALUES (?)")) << LastError();
    ASSERT_TRUE(table.ExecImmediateQuery("INSERT INTO P (ID) VALUES (6)")) << LastError();
    table.ClearParams();
    // Without values a marker fails as the client fails it.
    EXPECT_FALSE(table.ExecImmediateQuery("INSERT INTO P (ID) VALUES (?)"));
    EXPECT_GT(GetVorelLastError(nullptr, 0), 0);
    EXPECT_FALSE(table.ReExecQuery()) << "an immediate execution leaves nothing prepared";
    EXPECT_TRUE(table.Commit());
    EXPECT_EQ(Count(""), "2");
}

}  // namespace
}  // namespace vorel_test
