// The readers of BOOLEAN, BIGINT, exact decimals, dates and times against a
// real Firebird, across each type's range.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <string>

#include "query_fixture.h"
#include "tm_check.h"

namespace vorel_test {
namespace {

// Compares what CTable's typed readers return with values worked out without the library, for
// booleans, integers, exact decimals, dates and times. For dates, DaysFromEpoch turns a calendar
// date into a day number and Calendar turns seconds back into struct tm fields, which ExpectFields
// compares with what was read. Output variables usually start with a wrong value, so a reader that
// leaves its output untouched is caught. isFieldNull tells about the latest read, so it is checked
// before the next one. That is how a NULL, which reads as zero, is told from a stored zero or an
// unsupported type.
constexpr long long kInt64Min = std::numeric_limits<long long>::min();
constexpr long long kInt64Max = std::numeric_limits<long long>::max();

using TypesTest = FirstRowTest;

// Days from 1970-01-01 of a date of the proleptic Gregorian calendar, in
// integers alone: a 32-bit time_t cannot reach the dates the tests need.
long long DaysFromEpoch(int year, int month, int day) {
    // The year is counted from March, which puts the leap day at its very end; January and
    // February therefore belong to the year before.
    const long long y = year - (month <= 2 ? 1 : 0);
    // Integer division truncates toward zero, so negative years are shifted first to round down:
    // -1 becomes -400 / 400 = -1, not 0.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yearOfEra = y - era * 400;
    // Days since 1 March. With March as month 0, (153 * m + 2) / 5 gives the days before month m:
    // for May, m = 2, it is 308 / 5 = 61, the 31 of March and 30 of April.
    const long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    // For 1970-01-01 itself: era 4 gives 584388, year 369 of the era and day 306 give 135080, the
    // sum is 719468 and the result 0.
    return era * 146097 + dayOfEra - 719468;
}

// The calendar fields of a second counted from 1970-01-01 in UTC.
struct tm Calendar(long long seconds) {
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    // The remainder of a negative count is negative, so a day is borrowed: second -1 gives days 0
    // and rest -1, which become day -1 and 86399, that is 1969-12-31 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const long long shifted = days + 719468;
    // Back to days from 0000-03-01, with the era rounded down for negative values as in
    // DaysFromEpoch.
    const long long era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
    const long long dayOfEra = shifted - era * 146097;
    // Takes out the leap days before dividing by 365. The last term matters only on the last day
    // of an era: 146096 - 100 + 4 - 1 = 145999 gives year 399, where without it 146000 / 365 would
    // give 400.
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Inverts the month formula of DaysFromEpoch, March being 0. Day 306 gives 1532 / 153 = 10,
    // which is January, and the next line gives day 306 - 306 + 1 = 1.
    const long long monthIndex = (5 * dayOfYear + 2) / 153;
    const int day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    const int month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    // January and February were counted in the year that began the March before, so the calendar
    // year is one more.
    const int year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
    struct tm value = {};
    value.tm_year = year - 1900;
    value.tm_mon = month - 1;
    value.tm_mday = day;
    value.tm_hour = static_cast<int>(rest / 3600);
    value.tm_min = static_cast<int>(rest % 3600 / 60);
    value.tm_sec = static_cast<int>(rest % 60);
    // The remainder may be negative before 1970; adding 7 and reducing again brings it into 0 to
    // 6. Day -1 gives 3, a Wednesday.
    value.tm_wday = static_cast<int>(((days + 4) % 7 + 7) % 7);  // 1970-01-01 was a Thursday
    value.tm_yday = static_cast<int>(days - DaysFromEpoch(year, 1, 1));
    return value;
}

// The fields the reader fills, compared with the expected ones.
void ExpectFields(const struct tm& value, const struct tm& expected) {
    // Non-fatal checks, so one run shows all the fields that differ. tm_isdst is not compared.
    EXPECT_EQ(value.tm_year, expected.tm_year);
    EXPECT_EQ(value.tm_mon, expected.tm_mon);
    EXPECT_EQ(value.tm_mday, expected.tm_mday);
    EXPECT_EQ(value.tm_hour, expected.tm_hour);
    EXPECT_EQ(value.tm_min, expected.tm_min);
    EXPECT_EQ(value.tm_sec, expected.tm_sec);
    EXPECT_EQ(value.tm_wday, expected.tm_wday);
    EXPECT_EQ(value.tm_yday, expected.tm_yday);
}

TEST_F(TypesTest, BooleanColumnsAreBoundAndReadAsTheirTruth) {
    Run("CREATE TABLE FLAGS (ID INTEGER, ACTIVE BOOLEAN, FIXED BOOLEAN NOT NULL)");
    Run({"INSERT INTO FLAGS VALUES (1, TRUE, FALSE)", "INSERT INTO FLAGS VALUES (2, FALSE, TRUE)",
         "INSERT INTO FLAGS VALUES (3, NULL, TRUE)"});
    CTable& t = Query("SELECT ACTIVE, FIXED FROM FLAGS ORDER BY ID");
    const struct {
        bool active;
        bool activeNull;
        bool fixed;
    } rows[] = {{true, false, false}, {false, false, true}, {false, true, true}};
    for (const auto& row : rows) {
        ASSERT_FALSE(t.IsEof());
        for (const bool byName : {false, true}) {
            SCOPED_TRACE(byName ? "by name" : "by index");
            // Starts as the opposite of the expected truth, so that the check of the output below
            // fails if the reader does not write it.
            bool value = !row.active;
            EXPECT_EQ(byName ? t.GetBoolValueAt(value, "ACTIVE") : t.GetBoolValueAt(value, 0), row.active);
            EXPECT_EQ(value, row.active);
            EXPECT_EQ(t.isFieldNull(), row.activeNull);
            value = !row.fixed;
            EXPECT_EQ(byName ? t.GetBoolValueAt(value, "FIXED") : t.GetBoolValueAt(value, 1), row.fixed);
            EXPECT_EQ(value, row.fixed);
            EXPECT_FALSE(t.isFieldNull());
        }
        // A NULL has size 0 and a BOOLEAN value size 1, whether it is true or false.
        EXPECT_EQ(t.GetColumnSize("ACTIVE"), row.activeNull ? 0u : 1u);
        EXPECT_EQ(t.GetColumnSize("FIXED"), 1u);
        t.MoveNext();
    }
    EXPECT_TRUE(t.IsEof());

    // Expressions of the type too.
    CTable& e = Query("SELECT 1 = 1 AS SAME, 1 = 2 AS DIFFERENT FROM RDB$DATABASE");
    bool value = false;
    EXPECT_TRUE(e.GetBoolValueAt(value, "SAME"));
    value = true;
    EXPECT_FALSE(e.GetBoolValueAt(value, "DIFFERENT"));
    EXPECT_EQ(e.GetColumnSize("DIFFERENT"), 1u);
}

TEST_F(TypesTest, OtherReadersGiveTheirZeroOutputForABoolean) {
    CTable& t = Query("SELECT TRUE AS B FROM RDB$DATABASE");
    for (const bool byName : {false, true}) {
        SCOPED_TRACE(byName ? "by name" : "by index");
        short shortValue = 5;
        EXPECT_EQ(byName ? t.GetShortValueAt(shortValue, "B") : t.GetShortValueAt(shortValue, 0), 0);
        long longValue = 5;
        EXPECT_EQ(byName ? t.GetLongValueAt(longValue, "B") : t.GetLongValueAt(longValue, 0), 0);
        float floatValue = 5;
        EXPECT_EQ(byName ? t.GetFloatValueAt(floatValue, "B") : t.GetFloatValueAt(floatValue, 0), 0.0f);
        double doubleValue = 5;
        EXPECT_EQ(byName ? t.GetDoubleValueAt(doubleValue, "B") : t.GetDoubleValueAt(doubleValue, 0), 0.0);
        // The reader before this one has zeroed the variable, so it is set again; otherwise the
        // check could pass on a leftover 0.
        floatValue = 5;
        EXPECT_EQ(byName ? t.GetNumericValueAt(floatValue, "B") : t.GetNumericValueAt(floatValue, 0), 0.0f);
        long long int64Value = 5;
        EXPECT_EQ(byName ? t.GetInt64ValueAt(int64Value, "B") : t.GetInt64ValueAt(int64Value, 0), 0);
        doubleValue = 5;
        EXPECT_EQ(byName ? t.GetDecimalValueAt(doubleValue, "B") : t.GetDecimalValueAt(doubleValue, 0), 0.0);
        struct tm when = Junk();
        EXPECT_FALSE(byName ? t.GetTimestampValueAt(when, "B") : t.GetTimestampValueAt(when, 0));
        EXPECT_TRUE(IsCleared(when));
        char text[8] = "junk";
        EXPECT_STREQ(byName ? t.GetStringValueAt(text, sizeof text, "B") : t.GetStringValueAt(text, sizeof text, 0),
                     "");
        EXPECT_EQ(byName ? t.GetBlobSize("B") : t.GetBlobSize(0), 0u);
        char blob[8] = "junk";
        EXPECT_STREQ(byName ? t.GetBlobValueAt(blob, sizeof blob, "B") : t.GetBlobValueAt(blob, sizeof blob, 0), "");
        // A value of a type the reader does not handle gives zero output but is not reported as
        // NULL, unlike a real NULL.
        EXPECT_FALSE(t.isFieldNull());
    }
}

TEST_F(TypesTest, Int64ReadsEveryIntegerWidthAcrossItsRange) {
    Run("CREATE TABLE BIG (ID INTEGER, B BIGINT, I INTEGER, S SMALLINT, N NUMERIC(18,2))");
    Run({"INSERT INTO BIG VALUES (1, -9223372036854775808, -2147483648, -32768, 1)",
         "INSERT INTO BIG VALUES (2, -1, -1, -1, 1)", "INSERT INTO BIG VALUES (3, 0, 0, 0, 0)",
         "INSERT INTO BIG VALUES (4, 9007199254740993, 1, 1, 1)",
         "INSERT INTO BIG VALUES (5, 9223372036854775807, 2147483647, 32767, 1)",
         "INSERT INTO BIG VALUES (6, NULL, NULL, NULL, NULL)"});
    CTable& t = Query("SELECT B, I, S, N FROM BIG ORDER BY ID");
    const struct {
        long long big;
        long long integer;
        long long small;
        bool null;
    } rows[] = {{kInt64Min, -2147483648LL, -32768, false}, {-1, -1, -1, false}, {0, 0, 0, false},
                {9007199254740993, 1, 1, false},  // past the integers a double holds
                {kInt64Max, 2147483647, 32767, false},     {0, 0, 0, true}};
    for (const auto& row : rows) {
        ASSERT_FALSE(t.IsEof());
        for (const bool byName : {false, true}) {
            SCOPED_TRACE(std::to_string(row.big) + (byName ? " by name" : " by index"));
            long long value = 99;
            EXPECT_EQ(byName ? t.GetInt64ValueAt(value, "B") : t.GetInt64ValueAt(value, 0), row.big);
            EXPECT_EQ(value, row.big);
            EXPECT_EQ(t.isFieldNull(), row.null);
            EXPECT_EQ(byName ? t.GetInt64ValueAt(value, "I") : t.GetInt64ValueAt(value, 1), row.integer);
            EXPECT_EQ(t.isFieldNull(), row.null);
            EXPECT_EQ(byName ? t.GetInt64ValueAt(value, "S") : t.GetInt64ValueAt(value, 2), row.small);
            EXPECT_EQ(t.isFieldNull(), row.null);
            // A scaled BIGINT is a decimal, not an integer.
            value = 99;
            // NUMERIC(18,2) is stored as a BIGINT scaled by 100, so the 1 in this column is held
            // as 100. The reader must return neither 1 nor 100 but 0.
            EXPECT_EQ(byName ? t.GetInt64ValueAt(value, "N") : t.GetInt64ValueAt(value, 3), 0);
            EXPECT_EQ(value, 0);
        }
        // Gives 0 even in the row holding -1, which a long could hold: it is the column's type
        // that decides, not the size of the value.
        long older = 99;
        EXPECT_EQ(t.GetLongValueAt(older, "B"), 0) << "GetLongValueAt reads no BIGINT";
        t.MoveNext();
    }
    EXPECT_TRUE(t.IsEof());

    // COUNT(*) is a BIGINT in dialect 3.
    CTable& count = Query("SELECT COUNT(*) AS ROWS_SEEN FROM BIG");
    long long rowsSeen = 0;
    EXPECT_EQ(count.GetInt64ValueAt(rowsSeen, "ROWS_SEEN"), 6);
    EXPECT_EQ(count.GetColumnSize(0), 8u);
}

TEST_F(TypesTest, DecimalReadsExactNumbersInTheirOwnUnits) {
    Run("CREATE TABLE D (ID INTEGER, N18 NUMERIC(18,2), N9 NUMERIC(9,2), N4 NUMERIC(4,1), N18_18 NUMERIC(18,18),"
        " B BIGINT, DBL DOUBLE PRECISION, FLT FLOAT, TXT VARCHAR(10), DT DATE)");
    // The exact types are taken to the ends of their storage, not of their declared digits: 32767
    // tenths for the 16 bits of N4, 2147483647 hundredths for the 32 bits of N9, and the full 64
    // bits for N18 and N18_18. TXT and DT are types the reader does not handle, so they expect 0.
    const struct {
        const char* column;
        const char* literal;
        double expected;  // the double nearest to the stored value
    } cases[] = {
        // Above 167,772.16 a float loses the cents; above 2^53 hundredths a
        // double of the integer, divided, would give 123456789012345.69.
        {"N18", "123456789012345.67", 123456789012345.67},
        {"N18", "-123456789012345.67", -123456789012345.67},
        {"N18", "167772.17", 167772.17},
        {"N18", "0.01", 0.01},
        {"N18", "-0.01", -0.01},
        {"N18", "0", 0},
        {"N18", "92233720368547758.07", 92233720368547758.07},
        {"N18", "-92233720368547758.08", -92233720368547758.08},
        {"N9", "21474836.47", 21474836.47},
        {"N9", "-21474836.48", -21474836.48},
        {"N9", "2.5", 2.5},
        {"N4", "3276.7", 3276.7},
        {"N4", "-3276.8", -3276.8},
        {"N18_18", "9.223372036854775807", 9.223372036854775807},
        {"N18_18", "-9.223372036854775808", -9.223372036854775808},
        {"N18_18", "0.000000000000000001", 1e-18},
        {"B", "9007199254740993", 9007199254740992.0},  // the tie goes to the even neighbour
        {"B", "-9223372036854775808", -9223372036854775808.0},
        {"DBL", "2.5", 2.5},
        {"DBL", "-1e300", -1e300},
        {"DBL", "0.285", 0.285},
        {"FLT", "1.5", 1.5},
        {"FLT", "-0.1", static_cast<double>(-0.1f)},
        {"TXT", "'12.5'", 0},
        {"DT", "DATE '2024-02-29'", 0},
        // Halfway between two doubles but for the last hundredth: rounds up.
        {"N18", "89264793861750184.01", 89264793861750184.01},
    };
    int id = 0;
    // One row per case, numbered from 1 in the order of the list, with just that case's column
    // filled. ORDER BY ID then lets the second loop walk rows and cases side by side.
    for (const auto& c : cases)
        Run("INSERT INTO D (ID, " + std::string(c.column) + ") VALUES (" + std::to_string(++id) + ", " + c.literal +
            ")");
    CTable& t = Query("SELECT * FROM D ORDER BY ID");
    const char* columns[] = {"N18", "N9", "N4", "N18_18", "B", "DBL", "FLT", "TXT", "DT"};
    for (const auto& c : cases) {
        ASSERT_FALSE(t.IsEof());
        SCOPED_TRACE(std::string(c.column) + " " + c.literal);
        for (const bool byName : {false, true}) {
            double value = 99;
            const double read =
                byName ? t.GetDecimalValueAt(value, c.column) : t.GetDecimalValueAt(value, t.GetNumField(c.column));
            // Compared exactly, without a tolerance: the reader has to give the nearest double,
            // and an error in the last bit fails.
            EXPECT_EQ(read, c.expected);
            EXPECT_EQ(value, c.expected);
            EXPECT_FALSE(t.isFieldNull());
        }
        // The row's other columns are NULL.
        for (const char* other : columns) {
            if (std::strcmp(other, c.column) == 0) continue;
            double value = 99;
            EXPECT_EQ(t.GetDecimalValueAt(value, other), 0.0) << other;
            EXPECT_TRUE(t.isFieldNull()) << other;
        }
        t.MoveNext();
    }
    EXPECT_TRUE(t.IsEof());

    // The older readers keep what they give.
    CTable& older = Query("SELECT N18, DBL FROM D WHERE ID IN (1, 19) ORDER BY ID");
    float numeric = 0;
    EXPECT_EQ(older.GetNumericValueAt(numeric, "N18"), 123456789012345.67f);
    older.MoveNext();
    double units = 0;
    // GetDoubleValueAt gives 3.0 for the stored 2.5, while GetDecimalValueAt gave 2.5 for this
    // same row above.
    EXPECT_EQ(older.GetDoubleValueAt(units, "DBL"), 3.0);
}

TEST_F(TypesTest, DatesAcrossFiftyYearsMatchTheCalendar) {
    // Every day from 1975-01-01 to 2024-12-31, with a time of day that moves
    // through the whole day, as DATE, TIMESTAMP and TIME.
    const long long firstDay = DaysFromEpoch(1975, 1, 1);
    const long long days = DaysFromEpoch(2025, 1, 1) - firstDay;
    // 50 years of 365 days make 18250, and 13 leap days bring that to 18263. This checks
    // DaysFromEpoch before the query and the expected values rely on it.
    ASSERT_EQ(days, 18263);
    const std::string digits =
        "SELECT 0 FROM RDB$DATABASE UNION ALL SELECT 1 FROM RDB$DATABASE UNION ALL SELECT 2 FROM RDB$DATABASE"
        " UNION ALL SELECT 3 FROM RDB$DATABASE UNION ALL SELECT 4 FROM RDB$DATABASE"
        " UNION ALL SELECT 5 FROM RDB$DATABASE UNION ALL SELECT 6 FROM RDB$DATABASE"
        " UNION ALL SELECT 7 FROM RDB$DATABASE UNION ALL SELECT 8 FROM RDB$DATABASE"
        " UNION ALL SELECT 9 FROM RDB$DATABASE";
    // Five digits joined crosswise give the numbers 0 to 99999, of which the first 18263 are kept.
    // The time of day moves on by 7919 seconds a day and wraps at 86400: day 1 is at 02:11:59, and
    // day 11 at 87109 - 86400 = 709 seconds, 00:11:49. As 7919 shares no factor with 86400, no
    // time comes twice in these rows.
    CTable& t = Query("WITH DIGITS (D) AS (" + digits +
                      "), DAYS (N) AS (SELECT A.D + 10 * B.D + 100 * C.D + 1000 * E.D + 10000 * F.D FROM DIGITS A"
                      " CROSS JOIN DIGITS B CROSS JOIN DIGITS C CROSS JOIN DIGITS E CROSS JOIN DIGITS F)"
                      " SELECT N, MOD(N * 7919, 86400) AS SECS, DATE '1975-01-01' + N AS DT,"
                      " DATEADD(MOD(N * 7919, 86400) SECOND TO CAST(DATE '1975-01-01' + N AS TIMESTAMP)) AS TS,"
                      " TIME '00:00:00' + MOD(N * 7919, 86400) AS TM"
                      " FROM DAYS WHERE N < " +
                      std::to_string(days) + " ORDER BY N");
    long long seen = 0;
    int leapDays = 0;
    for (bool row = !t.IsEof(); row; row = t.MoveNext()) {
        // Products of integers are BIGINT in dialect 3.
        long long n = -1;
        long long seconds = -1;
        t.GetInt64ValueAt(n, "N");
        t.GetInt64ValueAt(seconds, "SECS");
        // Fatal, since the expected fields are computed from n: a missing or repeated row would
        // put the remaining comparisons out of step.
        ASSERT_EQ(n, seen);
        const struct tm date = Calendar((firstDay + n) * 86400);
        const struct tm stamp = Calendar((firstDay + n) * 86400 + seconds);
        // A TIME column has no date of its own and is expected on 1900-01-01.
        struct tm time = Calendar(DaysFromEpoch(1900, 1, 1) * 86400 + seconds);
        if (date.tm_mon == 1 && date.tm_mday == 29) ++leapDays;

        SCOPED_TRACE("day " + std::to_string(n));
        struct tm value = Junk();
        int fraction = -1;
        ASSERT_TRUE(t.GetTimestampValueAt(value, "DT", &fraction));
        ExpectFields(value, date);
        EXPECT_EQ(fraction, 0);
        value = Junk();
        fraction = -1;
        // Column 3 is TS, after N, SECS and DT, so this loop reads by index as well as by name.
        ASSERT_TRUE(t.GetTimestampValueAt(value, 3, &fraction));
        ExpectFields(value, stamp);
        EXPECT_EQ(fraction, 0);
        value = Junk();
        ASSERT_TRUE(t.GetTimestampValueAt(value, "TM"));
        ExpectFields(value, time);
        // Stops at the first bad day instead of reporting thousands alike; as seen is not
        // advanced, the count after the loop fails too.
        if (HasFailure()) break;
        ++seen;
    }
    EXPECT_EQ(seen, days);
    EXPECT_EQ(leapDays, 13) << "1976 to 2024, 2000 among them";
}

TEST_F(TypesTest, DatesAndTimesAtTheirLimitsAndLeapDays) {
    Run("CREATE TABLE W (ID INTEGER, DT DATE, TS TIMESTAMP, TM TIME)");
    // The first and last dates Firebird holds, the days around its day zero of 1858-11-17, the
    // start of 1970, and both kinds of century: 2000 and 2400 have a 29 February, 1900 and 2100 do
    // not.
    const struct {
        int year, month, day;
    } dates[] = {
        {1, 1, 1},     {1858, 11, 16}, {1858, 11, 17}, {1899, 12, 31}, {1900, 1, 1},   {1900, 2, 28},
        {1900, 3, 1},  {1904, 2, 29},  {1969, 12, 31}, {1970, 1, 1},   {2000, 2, 29},  {2000, 3, 1},
        {2024, 2, 29}, {2100, 2, 28},  {2100, 3, 1},   {2400, 2, 29},  {9999, 12, 31},
    };
    const struct {
        const char* text;  // hh:mm:ss.ffff
        // The fraction is in units of 1/10000 second, so .5000 is expected as 5000 and .0001 as 1.
        int hour, minute, second, fraction;
    } times[] = {
        {"00:00:00.0000", 0, 0, 0, 0},       {"00:00:00.0001", 0, 0, 0, 1},     {"12:34:56.7891", 12, 34, 56, 7891},
        {"23:59:59.9999", 23, 59, 59, 9999}, {"13:00:00.5000", 13, 0, 0, 5000},
    };
    int id = 0;
    for (const auto& d : dates) {
        char date[16];
        std::snprintf(date, sizeof date, "%04d-%02d-%02d", d.year, d.month, d.day);
        // The times are dealt out in turn, so dates 0, 5 and 10 share the first one. The loop that
        // reads the rows back picks them by the same rule and must stay in step with this one.
        const auto& time = times[static_cast<std::size_t>(id) % (sizeof times / sizeof times[0])];
        Run("INSERT INTO W VALUES (" + std::to_string(++id) + ", DATE '" + date + "', TIMESTAMP '" + date + " " +
            time.text + "', TIME '" + time.text + "')");
    }
    Run("INSERT INTO W VALUES (" + std::to_string(++id) + ", NULL, NULL, NULL)");

    CTable& t = Query("SELECT DT, TS, TM, ID FROM W ORDER BY ID");
    int row = 0;
    for (const auto& d : dates) {
        ASSERT_FALSE(t.IsEof());
        const auto& time = times[static_cast<std::size_t>(row) % (sizeof times / sizeof times[0])];
        ++row;
        SCOPED_TRACE(std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day) + " " +
                     time.text);
        const long long day = DaysFromEpoch(d.year, d.month, d.day);
        struct tm expected = Calendar(day * 86400);
        // Checks the expected value before it is used: the date has to survive the way through
        // DaysFromEpoch and Calendar, so that a mistake there is not blamed on the reader.
        ASSERT_EQ(expected.tm_year, d.year - 1900);
        ASSERT_EQ(expected.tm_mon, d.month - 1);
        ASSERT_EQ(expected.tm_mday, d.day);
        for (const bool byName : {false, true}) {
            struct tm value = Junk();
            int fraction = -1;
            EXPECT_TRUE(byName ? t.GetTimestampValueAt(value, "DT", &fraction)
                               : t.GetTimestampValueAt(value, 0, &fraction));
            ExpectFields(value, expected);
            EXPECT_EQ(fraction, 0);

            // Seconds since midnight: 12:34:56 is (12 * 60 + 34) * 60 + 56 = 45296. The fraction
            // is not part of it and is checked on its own.
            const long long seconds = (time.hour * 60LL + time.minute) * 60 + time.second;
            value = Junk();
            fraction = -1;
            EXPECT_TRUE(byName ? t.GetTimestampValueAt(value, "TS", &fraction)
                               : t.GetTimestampValueAt(value, 1, &fraction));
            ExpectFields(value, Calendar(day * 86400 + seconds));
            EXPECT_EQ(fraction, time.fraction);

            // A TIME is a time of day on 1 January 1900, a Monday.
            value = Junk();
            fraction = -1;
            EXPECT_TRUE(byName ? t.GetTimestampValueAt(value, "TM", &fraction)
                               : t.GetTimestampValueAt(value, 2, &fraction));
            EXPECT_EQ(value.tm_year, 0);
            EXPECT_EQ(value.tm_mon, 0);
            EXPECT_EQ(value.tm_mday, 1);
            EXPECT_EQ(value.tm_wday, 1);
            EXPECT_EQ(value.tm_yday, 0);
            EXPECT_EQ(value.tm_hour, time.hour);
            EXPECT_EQ(value.tm_min, time.minute);
            EXPECT_EQ(value.tm_sec, time.second);
            EXPECT_EQ(fraction, time.fraction);
            EXPECT_FALSE(t.isFieldNull());
        }
        t.MoveNext();
    }

    // The row of NULLs, then a column of another type.
    ASSERT_FALSE(t.IsEof());
    for (int index = 0; index < 3; ++index) {
        struct tm value = Junk();
        int fraction = -1;
        EXPECT_FALSE(t.GetTimestampValueAt(value, index, &fraction)) << index;
        EXPECT_TRUE(IsCleared(value));
        // The fraction is cleared along with the fields, not left at the -1 it was given.
        EXPECT_EQ(fraction, 0);
        EXPECT_TRUE(t.isFieldNull());
    }
    struct tm value = Junk();
    // ID holds a number, so the read fails and clears the output, yet the field is not NULL.
    EXPECT_FALSE(t.GetTimestampValueAt(value, "ID"));
    EXPECT_TRUE(IsCleared(value));
    EXPECT_FALSE(t.isFieldNull());
    value = Junk();
    EXPECT_FALSE(t.GetTimestampValueAt(value, "MISSING"));
    EXPECT_TRUE(IsCleared(value));
    // The query has columns 0 to 3, so index 4 is just past the last one and fails like the
    // unknown name above.
    EXPECT_FALSE(t.GetTimestampValueAt(value, 4));
}

}  // namespace
}  // namespace vorel_test
