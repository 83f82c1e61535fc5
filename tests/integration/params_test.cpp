// CTable values sent to a statement's ? markers against a real Firebird: the
// server converts them, stores them and reads them back.
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "fixture.h"

namespace vorel_test {
namespace {

// Sends values through CTable's setters into ? markers and checks what the server stored, by
// reading it back through a table or through Scalar on an attachment of its own. SetUp adds the
// table P to the fresh database, and the tests work on its columns. The usual order is to set
// values by position from 0, execute, commit and then count, since a separate attachment sees
// committed rows only. Values stay set from one execution to the next until they are replaced or
// ClearParams is called. Refusals are checked by the text or the code of the thread's last error.
class ParamsTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        // A fatal failure in the base leaves only the base's SetUp; without this check Run would
        // go on to attach to a database that was not created.
        if (HasFatalFailure()) return;
        // The tests lean on these types: V refuses a sixth character, C pads to six, ID refuses
        // NULL, and N holds 18 digits, two of them decimals.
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
        // The condition is appended as it stands, so it starts with a space; an empty one counts
        // the whole table. Scalar attaches anew, so rows not yet committed are not counted.
        return Scalar("SELECT CAST(COUNT(*) AS VARCHAR(12)) FROM P" + condition);
    }

    // Every byte of a blob or text column of the current row.
    static std::string BlobOf(CTable& table, int index) {
        // The buffer has one byte more than the size, so an empty value still has room. The string
        // is built from the size and not from a terminator, which keeps zero bytes inside the
        // value.
        const unsigned long size = table.GetBlobSize(index);
        std::vector<char> buffer(size + 1, '\0');
        table.GetBlobValueAt(buffer.data(), static_cast<unsigned long>(buffer.size()), index);
        return std::string(buffer.data(), size);
    }

    // Every byte of a text column of the current row, zero bytes included
    // (its size counts a terminator).
    static std::string TextOf(CTable& table, int index) {
        // A text column holding "ab" has size 3 here, and the last byte is taken off again. Use
        // BlobOf directly for a blob, whose size counts no terminator.
        const std::string text = BlobOf(table, index);
        return text.empty() ? text : text.substr(0, text.size() - 1);
    }
};

// A long of 64 bits past the 32-bit range goes into a BIGINT whole.
TEST_F(ParamsTest, LongsPastThirtyTwoBitsRoundTripInABigint) {
    if (sizeof(long) < 8) GTEST_SKIP() << "long has 32 bits here";
    auto db = Attach();
    CTable table(*db);
    // The middle value is -2147483649, one below the smallest 32-bit integer; the outer two are 2
    // to the power 40, 1099511627776, with either sign. Cut to 32 bits, none of them would come
    // back the same.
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
    // The comparison with a literal is done by the server, so it shows the stored number itself
    // and not just that writing and reading agree with each other.
    EXPECT_EQ(Count(" WHERE BI = -1099511627776"), "1");
    EXPECT_EQ(Count(" WHERE BI = -2147483649"), "1");
    EXPECT_TRUE(table.Commit());
}

// Takes the year and month as people write them and turns them into the offsets of struct tm:
// 2024, 2, 29 gives tm_year 124, tm_mon 1, tm_mday 29. Nothing is normalized or checked, so an
// impossible date such as February 30 reaches the setter as given.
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

// One row carries a value for each column at or near its limit, a second row carries NULLs, and
// both go through the same INSERT text. The positions follow the column list, from ID at 0 to DT
// at 11.
TEST_F(ParamsTest, EachSetterRoundTripsAtItsLimits) {
    auto db = Attach();
    CTable table(*db);
    const std::string utf8 = "\xc3\xa9t\xc3\xa9 \xe2\x82\xac";  // "été €"
    // This is 9007199254740993, the first whole number a double cannot hold; a detour through
    // double would change its last digit.
    const long long twoTo53Plus1 = (1LL << 53) + 1;
    ASSERT_TRUE(table.SetLongParamAt(1, 0));
    ASSERT_TRUE(table.SetShortParamAt(-32768, 1));
    // The minimum is written as a subtraction because 2147483648 alone does not fit a long of 32
    // bits.
    ASSERT_TRUE(table.SetLongParamAt(-2147483647L - 1, 2));
    ASSERT_TRUE(table.SetInt64ParamAt(twoTo53Plus1, 3));
    // Sent as text, since a double has too few digits for all 18 of this number.
    ASSERT_TRUE(table.SetStringParamAt("-9999999999999999.99", 4));
    ASSERT_TRUE(table.SetDoubleParamAt(0.1, 5));
    ASSERT_TRUE(table.SetStringParamAt("abcde", 6));
    ASSERT_TRUE(table.SetStringParamAt(utf8.c_str(), 7));
    ASSERT_TRUE(table.SetStringParamAt("ab", 8));
    ASSERT_TRUE(table.SetBoolParamAt(true, 9));
    // The last argument is the fraction in ten-thousandths of a second, so 9999 is the largest
    // one, just short of the next second.
    ASSERT_TRUE(table.SetTimestampParamAt(Calendar(2024, 2, 29, 23, 59, 58), 10, 9999));
    // November 17, 1858 is day zero of Firebird's date count. The noon is there to be dropped, as
    // the column is a DATE.
    ASSERT_TRUE(table.SetTimestampParamAt(Calendar(1858, 11, 17, 12, 0, 0), 11));
    ASSERT_TRUE(table.ExecImmediateQuery(
        "INSERT INTO P (ID, S, I, BI, N, D, V, U, C, B, TS, DT) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"))
        << LastError();
    // A second row: every column NULL but its key.
    table.ClearParams();
    ASSERT_TRUE(table.SetLongParamAt(2, 0));
    // Position 0 is left out because ID is declared NOT NULL.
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
    // The exact digits are compared as text made by the server. The double read next is compared
    // with a tolerance, because at this size a double no longer keeps the cents.
    EXPECT_EQ(Scalar("SELECT CAST(N AS VARCHAR(30)) FROM P WHERE ID = 1"), "-9999999999999999.99");
    EXPECT_DOUBLE_EQ(table.GetDecimalValueAt(n, 3), -9999999999999999.99);
    // Compared exactly, unlike N: a DOUBLE PRECISION column holds the same binary value that was
    // sent.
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
    // 1858 less 1900 is -42; years before 1900 are negative in struct tm.
    EXPECT_EQ(when.tm_year, -42);
    EXPECT_EQ(when.tm_mon, 10);
    EXPECT_EQ(when.tm_mday, 17);
    EXPECT_EQ(when.tm_hour, 0) << "a DATE keeps the day alone";

    ASSERT_TRUE(table.MoveNext());
    // These are the eleven selected columns of the second row; ID is not among them.
    for (int column = 0; column < 11; ++column) {
        table.GetStringValueAt(text, sizeof text, column);
        table.GetColumnSize(column);
        EXPECT_EQ(table.GetColumnSize(column), 0u) << "column " << column << " is NULL";
    }
    EXPECT_TRUE(table.Commit());
}

TEST_F(ParamsTest, HostileTextIsStoredByteForByteAndNothingElseHappens) {
    // The text with a zero byte inside is built with its length, as a string made from the bare
    // literal would end after the first character.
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
        // The length goes along with the pointer, so the text with a zero byte arrives as three
        // bytes and not as one.
        ASSERT_TRUE(table.SetStringParamAt(text.data(), static_cast<int>(text.size()), 1));
        ASSERT_TRUE(table.ExecQuery("INSERT INTO P (ID, U) VALUES (?, ?)")) << LastError();
    }
    ASSERT_TRUE(table.Commit());
    // Six texts must give six rows. Had the DELETE or the DROP inside a text run as SQL, this
    // count would not hold.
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

// ExecQuery prepares the statement and inserts row 0; ReExecQuery then repeats it with the values
// set since, for ids 1 to 9999.
TEST_F(ParamsTest, TenThousandInsertsRunThroughOnePreparation) {
    auto db = Attach();
    CTable table(*db);
    ASSERT_TRUE(table.SetLongParamAt(0, 0));
    ASSERT_TRUE(table.SetStringParamAt("n0", 1));
    ASSERT_TRUE(table.ExecQuery("INSERT INTO P (ID, V) VALUES (?, ?)")) << LastError();
    char name[16];
    for (long id = 1; id < 10000; ++id) {
        // The name uses the last three digits without leading zeros, so id 4321 gives n321, which
        // is looked up at the end.
        std::snprintf(name, sizeof name, "n%ld", id % 1000);
        table.SetLongParamAt(id, 0);
        table.SetStringParamAt(name, 1);
        ASSERT_TRUE(table.ReExecQuery()) << id << ": " << LastError();
    }
    ASSERT_TRUE(table.Commit());
    EXPECT_EQ(Count(""), "10000");
    // The ids 0 to 9999 add up to 49995000. Together with the count, this shows that the
    // executions sent new ids and did not repeat the first one.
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
    // The condition is a range and not an equality, so that a changed key changes the number of
    // rows as well as the first one.
    ASSERT_TRUE(table.ExecQuery("SELECT V FROM P WHERE ID >= ? ORDER BY ID")) << LastError();
    EXPECT_STREQ(table.GetStringValueAt(text, sizeof text, 0), "one");
    EXPECT_EQ(table.GetRecordCount(), 3);
    // With key 3 a single row is left, and the MoveNext below must therefore report the end.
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
    // The result now holds two and three, so MoveOnN(2) means the second row counted from 1.
    ASSERT_TRUE(table.MoveOnN(2));
    EXPECT_STREQ(table.GetStringValueAt(text, sizeof text, 0), "three");
    // A key past every row: an empty result, no failure.
    ASSERT_TRUE(table.SetLongParamAt(9, 0));
    // An execution that finds nothing still succeeds; the empty result shows in IsEof alone.
    EXPECT_TRUE(table.ReExecQuery());
    EXPECT_TRUE(table.IsEof());
    // After a commit the statement runs again in a new transaction.
    ASSERT_TRUE(table.Commit());
    // The key 9 would still be in place after the commit, so it is replaced before the statement
    // runs again.
    ASSERT_TRUE(table.SetLongParamAt(1, 0));
    ASSERT_TRUE(table.ReExecQuery()) << LastError();
    EXPECT_STREQ(table.GetStringValueAt(text, sizeof text, 0), "one");
    EXPECT_TRUE(table.Commit());
}

TEST_F(ParamsTest, BlobsOfAnySizeAreWrittenAndReadBackWhole) {
    // One MiB is far more than the 64 KiB a single blob segment can hold, so the value has to
    // travel in several pieces.
    std::string binary(1 << 20, '\0');
    // Takes the low byte of i * 7919 / 8, which begins 0, 221, 187. Zero bytes occur from the very
    // start, so a transfer that stopped at a terminator would be noticed.
    for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>((i * 7919) >> 3);
    // Each line names the offset at which it starts, so a lost or repeated piece of the text shows
    // up in the comparison. The loop ends just past 102400 bytes.
    std::string text;
    while (text.size() < 100 * 1024) text += "line " + std::to_string(text.size()) + " of a long text\n";
    auto db = Attach();
    CTable table(*db);
    ASSERT_TRUE(table.SetLongParamAt(1, 0));
    ASSERT_TRUE(table.SetBlobParamAt(binary.data(), static_cast<unsigned long>(binary.size()), 1));
    // A text blob takes its value through the string setter; only the binary one needs the blob
    // setter with a length.
    ASSERT_TRUE(table.SetStringParamAt(text.c_str(), 2));
    ASSERT_TRUE(table.ExecQuery("INSERT INTO P (ID, BIN, TXT) VALUES (?, ?, ?)")) << LastError();
    // An empty blob is empty, not NULL; so is an empty text.
    ASSERT_TRUE(table.SetLongParamAt(2, 0));
    ASSERT_TRUE(table.SetBlobParamAt("", 0, 1));
    ASSERT_TRUE(table.SetStringParamAt("", 2));
    // The prepared INSERT runs again with lengths of zero after very large ones, so a length left
    // over from the first row would show.
    ASSERT_TRUE(table.ReExecQuery()) << LastError();
    ASSERT_TRUE(table.Commit());
    // The server is asked about NULL directly, because an empty value and a NULL can both read
    // back as no bytes.
    EXPECT_EQ(Count(" WHERE ID = 2 AND BIN IS NOT NULL AND TXT IS NOT NULL"), "1");

    table.ClearParams();
    ASSERT_TRUE(table.ExecQuery("SELECT BIN, TXT FROM P ORDER BY ID")) << LastError();
    EXPECT_EQ(BlobOf(table, 0), binary);
    EXPECT_EQ(BlobOf(table, 1), text);
    ASSERT_TRUE(table.MoveNext());
    EXPECT_EQ(BlobOf(table, 0), "");
    // The call names no column, so it is made right after the read it is meant for.
    EXPECT_FALSE(table.isFieldNull());
    EXPECT_EQ(BlobOf(table, 1), "");
    EXPECT_FALSE(table.isFieldNull());
    EXPECT_TRUE(table.Commit());
}

// Each case is tried through ExecQuery and through ExecImmediateQuery, and both have to refuse it
// with the same reason.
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
        // A new table per case starts without values; otherwise the V of an earlier case could
        // fill the marker that is meant to be missing.
        CTable table(*db);
        // In this case the text goes to ID at position 0 and V gets a valid "x". The other cases
        // keep ID valid and vary V.
        if (std::string(c.what) == "text for an INTEGER") {
            ASSERT_TRUE(table.SetStringParamAt(c.value, 0));
            ASSERT_TRUE(table.SetStringParamAt("x", 1));
        } else {
            ASSERT_TRUE(table.SetLongParamAt(7, 0));
            // With one position the marker for V stays without a value, which is the missing value
            // the case expects.
            if (c.positions > 1) {
                ASSERT_TRUE(table.SetStringParamAt(c.value, 1));
            }
        }
        EXPECT_FALSE(table.ExecQuery("INSERT INTO P (ID, V) VALUES (?, ?)"));
        EXPECT_NE(LastError().find(c.reason), std::string::npos) << LastError();
        EXPECT_FALSE(table.ExecImmediateQuery("INSERT INTO P (ID, V) VALUES (?, ?)"));
        EXPECT_NE(LastError().find(c.reason), std::string::npos) << LastError();
        // The commit makes the count at the end meaningful: a row that slipped in would be kept
        // and counted.
        EXPECT_TRUE(table.Commit());
    }
    EXPECT_EQ(Count(""), "0");
}

// The fields of a timestamp name one moment or are refused: the client's
// encoder would carry a field past its range into the next one.
TEST_F(ParamsTest, ImpossibleTimestampFieldsAreRefusedWithTheReason) {
    struct Case {
        struct tm value;
        const char* reason;  // null: stored, and read back field for field
    };
    // The struct is taken by value, so noon itself stays unchanged: with(noon, &tm::tm_hour, 24)
    // gives a copy reading 24:30:45.
    auto with = [](struct tm value, int tm::*field, int to) {
        value.*field = to;
        return value;
    };
    const struct tm noon = Calendar(2024, 6, 15, 12, 30, 45);
    // The February cases cover the leap year rule from both sides: 2024 and 2000 have a 29th,
    // while 2023 and 1900 do not, as a century year must divide by 400.
    const Case cases[] = {
        {Calendar(2024, 2, 29, 0, 0, 0), nullptr},  // a leap year
        {Calendar(2000, 2, 29, 23, 59, 59), nullptr},
        {Calendar(2024, 12, 31, 0, 0, 0), nullptr},
        {Calendar(2024, 4, 30, 0, 0, 0), nullptr},
        {Calendar(2024, 2, 30, 0, 0, 0), "the day (tm_mday) is outside the days of its month"},
        {Calendar(2024, 2, 31, 0, 0, 0), "the day (tm_mday) is outside the days of its month"},
        {Calendar(2023, 2, 29, 0, 0, 0), "the day (tm_mday) is outside the days of its month"},
        {Calendar(1900, 2, 29, 0, 0, 0), "the day (tm_mday) is outside the days of its month"},
        {Calendar(2024, 4, 31, 0, 0, 0), "the day (tm_mday) is outside the days of its month"},
        {with(noon, &tm::tm_mday, 0), "the day (tm_mday) is outside the days of its month"},
        {with(noon, &tm::tm_mon, 12), "the month (tm_mon) is outside 0 to 11"},
        {with(noon, &tm::tm_mon, -1), "the month (tm_mon) is outside 0 to 11"},
        {with(noon, &tm::tm_hour, 24), "the hour (tm_hour) is outside 0 to 23"},
        {with(noon, &tm::tm_hour, -1), "the hour (tm_hour) is outside 0 to 23"},
        {with(noon, &tm::tm_min, 60), "the minute (tm_min) is outside 0 to 59"},
        {with(noon, &tm::tm_sec, 60), "the second (tm_sec) is outside 0 to 59"},
        {with(noon, &tm::tm_sec, -1), "the second (tm_sec) is outside 0 to 59"},
    };
    auto db = Attach();
    CTable table(*db);
    int id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value.tm_year + 1900) + "-" + std::to_string(c.value.tm_mon + 1) + "-" +
                     std::to_string(c.value.tm_mday) + " " + std::to_string(c.value.tm_hour) + ":" +
                     std::to_string(c.value.tm_min) + ":" + std::to_string(c.value.tm_sec));
        ASSERT_TRUE(table.SetLongParamAt(++id, 0));
        // A good value is put in place first, so that a refused one has something to leave
        // untouched.
        ASSERT_TRUE(table.SetTimestampParamAt(noon, 1));
        if (c.reason != nullptr) {
            EXPECT_FALSE(table.SetTimestampParamAt(c.value, 1));
            // The whole text is compared, so the reason has to name the right field and nothing
            // more.
            EXPECT_EQ(LastError(), c.reason);
            continue;  // the position keeps the value it held
        }
        ASSERT_TRUE(table.SetTimestampParamAt(c.value, 1)) << LastError();
        ASSERT_TRUE(table.ExecImmediateQuery("INSERT INTO P (ID, TS) VALUES (?, ?)")) << LastError();
        // This drops both positions, which is why each round sets the id and noon afresh.
        table.ClearParams();
        // The row is not committed yet; it is visible because the same table reads it in its own
        // transaction.
        ASSERT_TRUE(table.ExecQuery(("SELECT TS FROM P WHERE ID = " + std::to_string(id)).c_str()));
        struct tm read = {};
        ASSERT_TRUE(table.GetTimestampValueAt(read, 0));
        EXPECT_EQ(read.tm_year, c.value.tm_year);
        EXPECT_EQ(read.tm_mon, c.value.tm_mon);
        EXPECT_EQ(read.tm_mday, c.value.tm_mday);
        EXPECT_EQ(read.tm_hour, c.value.tm_hour);
        EXPECT_EQ(read.tm_min, c.value.tm_min);
        EXPECT_EQ(read.tm_sec, c.value.tm_sec);
    }
    // A refused value leaves the one set before: noon.
    ASSERT_TRUE(table.ExecImmediateQuery("INSERT INTO P (ID, TS) VALUES (?, ?)")) << LastError();
    table.ClearParams();
    ASSERT_TRUE(table.ExecQuery(("SELECT TS FROM P WHERE ID = " + std::to_string(id)).c_str()));
    struct tm read = {};
    ASSERT_TRUE(table.GetTimestampValueAt(read, 0));
    // The last case is a refused one, so its id and noon were still set for the insert. The
    // seconds tell the two apart: noon has 45, the refused value had -1, and the day is 15 in
    // both.
    EXPECT_EQ(read.tm_mday, 15);
    EXPECT_EQ(read.tm_sec, 45);
    EXPECT_TRUE(table.Commit());
}

// NaN is a value only of the floating types: into any other marker it fails
// the execution before anything runs, where the server would store a number
// in its place. An infinity is the server's to refuse.
TEST_F(ParamsTest, NaNGoesOnlyToFloatingMarkers) {
    Run("CREATE TABLE F (ID INTEGER, F FLOAT, D DOUBLE PRECISION)");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        const char* column;  // of P, after ID
        int position;        // the NaN's marker
        bool number;         // the column takes 2.0
    };
    // The last entry puts the NaN at position 0, to show that the position in the message follows
    // the marker and is not fixed at 1.
    const Case refused[] = {{"I", 1, true},  {"N", 1, true},   {"S", 1, true}, {"BI", 1, true},
                            {"V", 1, false}, {"TS", 1, false}, {"I", 0, true}};
    auto db = Attach();
    for (const Case& c : refused) {
        SCOPED_TRACE(std::string(c.column) + " at position " + std::to_string(c.position));
        CTable table(*db);
        ASSERT_TRUE(table.SetLongParamAt(1, 0));
        ASSERT_TRUE(table.SetLongParamAt(1, 1));
        ASSERT_TRUE(table.SetBlobParamAt("abc", 3, 2));
        // Replaces one of the two numbers just set; the other one and the blob remain valid, so
        // the NaN is the only cause for a refusal.
        ASSERT_TRUE(table.SetDoubleParamAt(nan, c.position));
        const std::string insert = c.position == 0
                                       ? std::string("INSERT INTO P (I, ID, BIN) VALUES (?, ?, ?)")
                                       : "INSERT INTO P (ID, " + std::string(c.column) + ", BIN) VALUES (?, ?, ?)";
        const std::string reason = "the value for the marker at position " + std::to_string(c.position) +
                                   " is NaN, which only a FLOAT or DOUBLE PRECISION marker takes";
        EXPECT_FALSE(table.ExecQuery(insert.c_str()));
        // A code of -1 goes with the library's own refusal; the infinity below is refused by the
        // server and gives a positive code.
        EXPECT_EQ(GetVorelLastError(nullptr, 0), -1);
        EXPECT_EQ(LastError(), reason);
        // Running again must repeat the NaN's reason, not complain about a statement that is not
        // there.
        EXPECT_FALSE(table.ReExecQuery());
        EXPECT_EQ(LastError(), reason);
        EXPECT_FALSE(table.ExecImmediateQuery(insert.c_str()));
        EXPECT_EQ(LastError(), reason);
        EXPECT_TRUE(table.RollBack());
        // For the columns that take a number, the same statement succeeds once 2.0 replaces the
        // NaN, so nothing else in it was at fault.
        if (!c.number) continue;
        ASSERT_TRUE(table.SetDoubleParamAt(2.0, c.position));
        EXPECT_TRUE(table.ExecQuery(insert.c_str())) << LastError();
        // The row just inserted is taken back, since P has to be empty at the end.
        EXPECT_TRUE(table.RollBack());
    }
    CTable table(*db);
    ASSERT_TRUE(table.SetLongParamAt(1, 0));
    ASSERT_TRUE(table.SetDoubleParamAt(infinity, 1));
    EXPECT_FALSE(table.ExecImmediateQuery("INSERT INTO P (ID, I) VALUES (?, ?)"));
    EXPECT_GT(GetVorelLastError(nullptr, 0), 0) << "the server's refusal";
    // The infinity is still set at position 1, but this statement has one marker and does not use
    // it.
    ASSERT_TRUE(table.SetDoubleParamAt(nan, 0));
    EXPECT_FALSE(table.ExecImmediateQuery("INSERT INTO P (ID) VALUES (?)")) << "a statement's only marker";
    EXPECT_EQ(LastError(),
              "the value for the marker at position 0 is NaN, which only a FLOAT or DOUBLE PRECISION "
              "marker takes");
    // FLOAT and DOUBLE PRECISION keep NaN, at any position.
    ASSERT_TRUE(table.SetLongParamAt(1, 0));
    ASSERT_TRUE(table.SetDoubleParamAt(nan, 1));
    ASSERT_TRUE(table.SetDoubleParamAt(nan, 2));
    ASSERT_TRUE(table.ExecQuery("INSERT INTO F (ID, F, D) VALUES (?, ?, ?)")) << LastError();
    // ID and F are not named here, so they are NULL in this row and the select for ID = 1 finds
    // only the row before it.
    ASSERT_TRUE(table.SetDoubleParamAt(nan, 0));
    ASSERT_TRUE(table.ExecImmediateQuery("INSERT INTO F (D) VALUES (?)")) << LastError();
    table.ClearParams();
    ASSERT_TRUE(table.ExecQuery("SELECT F, D FROM F WHERE ID = 1"));
    float f = 0;
    double d = 0;
    // A NaN is not equal even to itself, so an equality check could not pass here.
    EXPECT_TRUE(std::isnan(table.GetFloatValueAt(f, 0)));
    EXPECT_TRUE(std::isnan(table.GetDecimalValueAt(d, 1)));
    EXPECT_TRUE(table.Commit());
    EXPECT_EQ(Count(""), "0");
    EXPECT_EQ(Scalar("SELECT CAST(COUNT(*) AS VARCHAR(12)) FROM F"), "2");
}

TEST_F(ParamsTest, InsertReturningWithValuesReadsItsRow) {
    auto db = Attach();
    CTable table(*db);
    ASSERT_TRUE(table.SetLongParamAt(41, 0));
    ASSERT_TRUE(table.SetStringParamAt("forty", 1));
    // The server adds 1 to the key, so the 42 read back must come from the returned row and cannot
    // be an echo of the 41 sent.
    ASSERT_TRUE(table.ExecQuery("INSERT INTO P (ID, V) VALUES (? + 1, ?) RETURNING ID, V")) << LastError();
    ASSERT_FALSE(table.IsEof());
    long id = 0;
    char text[16];
    EXPECT_EQ(table.GetLongValueAt(id, 0), 42);
    EXPECT_STREQ(table.GetStringValueAt(text, sizeof text, 1), "forty");
    // Only the key is new; the text at position 1 is still set and goes into the second row too.
    ASSERT_TRUE(table.SetLongParamAt(50, 0));
    ASSERT_TRUE(table.ReExecQuery()) << LastError();
    ASSERT_FALSE(table.IsEof());
    EXPECT_EQ(table.GetLongValueAt(id, 0), 51);
    EXPECT_TRUE(table.Commit());
    EXPECT_EQ(Count(""), "2");
}

// A statement that gave its row at execution has no cursor to rewind: a
// rewind fails with the client's error and runs nothing again; ReExecQuery
// runs it.
TEST_F(ParamsTest, RewindOfAnInsertReturningFailsAndInsertsNothing) {
    auto db = Attach();
    CTable table(*db);
    ASSERT_TRUE(table.SetLongParamAt(10, 0));
    ASSERT_TRUE(table.SetStringParamAt("ten", 1));
    ASSERT_TRUE(table.ExecQuery("INSERT INTO P (ID, V) VALUES (?, ?) RETURNING ID")) << LastError();
    ASSERT_FALSE(table.IsEof());
    long id = 0;
    EXPECT_EQ(table.GetLongValueAt(id, 0), 10);
    // The second round shows that a rewind which failed once fails the same way again and leaves
    // nothing half open.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_FALSE(table.MoveFirst());
        EXPECT_GT(GetVorelLastError(nullptr, 0), 0) << LastError();
        EXPECT_TRUE(table.IsEof());
        EXPECT_EQ(table.GetRecordCount(), 0);
        // The count of 0 alone could mean an empty result; the positive code tells that it is a
        // failure.
        EXPECT_GT(GetVorelLastError(nullptr, 0), 0) << LastError();
        EXPECT_FALSE(table.MoveOnN(1));
        EXPECT_FALSE(table.MoveNext());
        EXPECT_TRUE(table.IsEof());
    }
    ASSERT_TRUE(table.SetLongParamAt(20, 0));
    ASSERT_TRUE(table.ReExecQuery()) << LastError();
    ASSERT_FALSE(table.IsEof());
    EXPECT_EQ(table.GetLongValueAt(id, 0), 20);
    // A rewind fails after a repeated execution as well, and the commit that follows still keeps
    // both rows.
    EXPECT_FALSE(table.MoveFirst());
    EXPECT_TRUE(table.Commit());
    EXPECT_EQ(Count(""), "2") << "each execution inserted one row, each rewind none";
}

// With no value set, ExecQuery passes the statement's output descriptor in
// the markers' place, as it always did: a statement with as many markers as
// result columns runs with each marker taking its column's buffer (NULL
// before the first fetch, for a nullable column; the current row's value
// at a rewind); any other statement with a marker fails as the client fails
// it.
TEST_F(ParamsTest, WithoutValuesTheMarkersTakeTheResultColumnsBuffers) {
    Run({"INSERT INTO P (ID, I, V) VALUES (1, 1, 'one')"});
    auto db = Attach();
    // Values that were set and then cleared must leave the table in the same state as one that
    // never had values, so both run the same steps.
    for (const bool cleared : {false, true}) {
        SCOPED_TRACE(cleared ? "after ClearParams" : "no value ever set");
        CTable table(*db);
        if (cleared) {
            ASSERT_TRUE(table.SetLongParamAt(1, 0));
            ASSERT_TRUE(table.SetLongParamAt(1, 1));
            table.ClearParams();
        }
        // As many markers as columns: each marker is NULL at the execution.
        ASSERT_TRUE(table.ExecQuery("SELECT V FROM P WHERE ? IS NULL")) << LastError();
        // One marker and one column: the marker takes V's buffer, which is NULL before the first
        // fetch, so the condition holds and the row comes.
        EXPECT_FALSE(table.IsEof());
        ASSERT_TRUE(table.ExecQuery("SELECT I FROM P WHERE I = ?")) << LastError();
        EXPECT_TRUE(table.IsEof()) << "no row equals NULL";
        // A rewind sends the row read: I is 1 now, not NULL.
        ASSERT_TRUE(table.ExecQuery("SELECT I FROM P WHERE ? IS NULL")) << LastError();
        ASSERT_FALSE(table.IsEof());
        // The marker now carries the 1 that was read, and 1 IS NULL keeps no row. The rewind
        // therefore returns false with an error code of 0.
        EXPECT_FALSE(table.MoveFirst());
        EXPECT_EQ(GetVorelLastError(nullptr, 0), 0) << "an empty result, not a failure";
        EXPECT_TRUE(table.IsEof());
        // Other counts fail with the client's error, and nothing is stored.
        const char* const failing[] = {"SELECT I, V FROM P WHERE I = ?", "SELECT I FROM P WHERE I = ? OR ? IS NULL",
                                       "INSERT INTO P (ID, V) VALUES (?, ?)",
                                       "INSERT INTO P (ID, V) VALUES (?, ?) RETURNING ID"};
        // Markers against result columns are 1 to 2, 2 to 1, 2 to 0 and 2 to 1, so no statement in
        // the list has equal counts.
        for (const char* sql : failing) {
            SCOPED_TRACE(sql);
            EXPECT_FALSE(table.ExecQuery(sql));
            EXPECT_EQ(GetVorelLastError(nullptr, 0), 335544569) << LastError();
        }
        EXPECT_FALSE(table.ExecImmediateQuery("INSERT INTO P (ID, V) VALUES (?, ?)"));
        EXPECT_EQ(GetVorelLastError(nullptr, 0), 335544569) << LastError();
        EXPECT_TRUE(table.Commit());
    }
    // Only the row inserted at the start is there, although both rounds committed.
    EXPECT_EQ(Count(""), "1");
}

TEST_F(ParamsTest, ValuesPastTheMarkersAreIgnoredAndAStatementWithoutValuesIsAsBefore) {
    auto db = Attach();
    CTable table(*db);
    ASSERT_TRUE(table.SetLongParamAt(5, 0));
    // Position 2 is skipped on purpose: neither the gap nor the value past it matters to a
    // statement with one marker.
    ASSERT_TRUE(table.SetStringParamAt("ignored", 3));
    ASSERT_TRUE(table.ExecImmediateQuery("INSERT INTO P (ID) VALUES (?)")) << LastError();
    // This statement has no marker at all and runs although values are still set.
    ASSERT_TRUE(table.ExecImmediateQuery("INSERT INTO P (ID) VALUES (6)")) << LastError();
    table.ClearParams();
    // Without values a marker fails as the client fails it.
    EXPECT_FALSE(table.ExecImmediateQuery("INSERT INTO P (ID) VALUES (?)"));
    EXPECT_GT(GetVorelLastError(nullptr, 0), 0);
    EXPECT_FALSE(table.ReExecQuery()) << "an immediate execution leaves nothing prepared";
    EXPECT_TRUE(table.Commit());
    // The rows are 5 and 6; the execution that failed for want of a value added none.
    EXPECT_EQ(Count(""), "2");
}

}  // namespace
}  // namespace vorel_test
