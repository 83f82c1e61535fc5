// The readers of BOOLEAN, BIGINT, exact decimals, dates and times against the
// fake client: values at the limits of each type, the decoding calls the
// date and time reader makes, and what it gives without them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "fake_control.h"
#include "fake_query_fixture.h"
#include "tm_check.h"
#include "vorel.h"

namespace {

using Names = std::vector<std::string>;

// The magnitude of the minimum is one more than the maximum, so code that negates it as a 64-bit
// integer overflows; the tests below put both limits through the readers.
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

// Day numbers of the client: days from 17 November 1858.
constexpr ISC_DATE kLeapDay2024 = 60369;  // 2024-02-29, a Thursday
constexpr ISC_DATE kFirstDay = -678575;   // 0001-01-01, a Monday
constexpr ISC_DATE kLastDay = 2973483;    // 9999-12-31, a Friday
// 12:34:56.7890 and the last instant of a day, in ten-thousandths of a second.
constexpr ISC_TIME kAfternoon = ((12 * 60 + 34) * 60 + 56) * 10000 + 7890;
// 24 * 3600 * 10000 is 864000000, the length of a day, and one less, 863999999, decodes to
// 23:59:59 with a fraction of 9999.
constexpr ISC_TIME kLastInstant = 24u * 3600 * 10000 - 1;

using TypeReadingTest = fake::RowQueryTest;

using vorel_test::IsCleared;
using vorel_test::Junk;

// Adding 1 to a type marks the column as nullable, as the client's own descriptors do; ACTIVE can
// thus hold the null of the third row while FIXED cannot.
TEST_F(TypeReadingTest, BooleanIsBoundWithOneByteAndReadByTheBoolReader) {
    fake::Result result;
    result.columns = {{SQL_BOOLEAN + 1, 0, 1, 0, "ACTIVE"}, {SQL_BOOLEAN, 0, 1, 0, "FIXED"}};
    result.rows = {{fake::Value::Boolean(true), fake::Value::Boolean(false)},
                   {fake::Value::Boolean(false), fake::Value::Boolean(true)},
                   {fake::Value::Null(), fake::Value::Boolean(true)}};
    CTable& t = Query(result);

    // What each row must give, in the order of result.rows. A null reads as false, with
    // isFieldNull() to tell it from a stored false: rows two and three both give active as false
    // and differ in activeNull.
    const struct {
        bool active;
        bool activeNull;
        bool fixed;
    } rows[] = {{true, false, false}, {false, false, true}, {false, true, true}};
    for (const auto& row : rows) {
        ASSERT_FALSE(t.IsEof());
        // Starts as the opposite of the expected value, so that a reader that returns the right
        // result but leaves its output untouched is caught.
        bool value = !row.active;
        EXPECT_EQ(t.GetBoolValueAt(value, 0), row.active);
        EXPECT_EQ(value, row.active);
        EXPECT_EQ(t.isFieldNull(), row.activeNull);
        EXPECT_EQ(t.GetColumnSize(0), row.activeNull ? 0u : 1u);
        value = !row.fixed;
        EXPECT_EQ(t.GetBoolValueAt(value, "FIXED"), row.fixed);
        EXPECT_FALSE(t.isFieldNull());
        EXPECT_EQ(t.GetColumnSize("FIXED"), 1u);
        t.MoveNext();
    }
    EXPECT_TRUE(t.IsEof());
}

TEST_F(TypeReadingTest, OtherReadersGiveTheirZeroOutputForABoolean) {
    fake::Result result;
    result.columns = {{SQL_BOOLEAN, 0, 1, 0, "B"}};
    result.rows = {{fake::Value::Boolean(true)}};
    CTable& t = Query(result);
    // The outputs start with something other than the expected zero, so that one left untouched
    // fails. The rule checked is that a reader given a type it does not handle overwrites its
    // output with zero, an empty text or a cleared tm instead of converting true to 1.
    for (const bool byName : {false, true}) {
        SCOPED_TRACE(byName ? "by name" : "by index");
        short shortValue = 5;
        EXPECT_EQ(byName ? t.GetShortValueAt(shortValue, "B") : t.GetShortValueAt(shortValue, 0), 0);
        EXPECT_EQ(shortValue, 0);
        long longValue = 5;
        EXPECT_EQ(byName ? t.GetLongValueAt(longValue, "B") : t.GetLongValueAt(longValue, 0), 0);
        EXPECT_EQ(longValue, 0);
        float floatValue = 5;
        EXPECT_EQ(byName ? t.GetFloatValueAt(floatValue, "B") : t.GetFloatValueAt(floatValue, 0), 0.0f);
        EXPECT_EQ(floatValue, 0.0f);
        double doubleValue = 5;
        EXPECT_EQ(byName ? t.GetDoubleValueAt(doubleValue, "B") : t.GetDoubleValueAt(doubleValue, 0), 0.0);
        EXPECT_EQ(doubleValue, 0.0);
        floatValue = 5;
        EXPECT_EQ(byName ? t.GetNumericValueAt(floatValue, "B") : t.GetNumericValueAt(floatValue, 0), 0.0f);
        EXPECT_EQ(floatValue, 0.0f);
        long long int64Value = 5;
        EXPECT_EQ(byName ? t.GetInt64ValueAt(int64Value, "B") : t.GetInt64ValueAt(int64Value, 0), 0);
        EXPECT_EQ(int64Value, 0);
        doubleValue = 5;
        EXPECT_EQ(byName ? t.GetDecimalValueAt(doubleValue, "B") : t.GetDecimalValueAt(doubleValue, 0), 0.0);
        EXPECT_EQ(doubleValue, 0.0);
        struct tm when = Junk();
        int fraction = 5;
        EXPECT_FALSE(byName ? t.GetTimestampValueAt(when, "B", &fraction) : t.GetTimestampValueAt(when, 0, &fraction));
        EXPECT_TRUE(IsCleared(when));
        EXPECT_EQ(fraction, 0);
        char text[8] = "junk";
        EXPECT_STREQ(byName ? t.GetStringValueAt(text, sizeof text, "B") : t.GetStringValueAt(text, sizeof text, 0),
                     "");
        EXPECT_EQ(byName ? t.GetBlobSize("B") : t.GetBlobSize(0), 0u);
        char blob[8] = "junk";
        EXPECT_STREQ(byName ? t.GetBlobValueAt(blob, sizeof blob, "B") : t.GetBlobValueAt(blob, sizeof blob, 0), "");
        // The stored value is true, not null: a type that the reader does not handle must not be
        // reported as a null.
        EXPECT_FALSE(t.isFieldNull());
    }
    EXPECT_TRUE(fake::Calls().empty()) << "none of these readers calls the client";
}

TEST_F(TypeReadingTest, Int64ReadsWholeIntegersOfEveryWidthAndNothingElse) {
    fake::Result result;
    result.columns = {
        {SQL_INT64, 0, 8, 0, "BIG_MIN"},      {SQL_INT64, 0, 8, 0, "BIG_MAX"},
        {SQL_INT64 + 1, 0, 8, 0, "BIG_ODD"},  {SQL_LONG, 0, 4, 0, "LONG_MIN"},
        {SQL_SHORT, 0, 2, 0, "SHORT_MIN"},    {SQL_INT64, -2, 8, 0, "BIG_SCALED"},
        {SQL_LONG, -1, 4, 0, "LONG_SCALED"},  {SQL_SHORT, -4, 2, 0, "SHORT_SCALED"},
        {SQL_DOUBLE, 0, 8, 0, "DBL"},         {SQL_FLOAT, 0, 4, 0, "FLT"},
        {SQL_TEXT, 0, 4, 0, "TXT"},           {SQL_TYPE_DATE, 0, 4, 0, "DT"},
        {SQL_INT64 + 1, 0, 8, 0, "BIG_NULL"},
    };
    // Integers are given as stored, before the scale: 12345 in BIG_SCALED with scale -2 stands for
    // 123.45. The reader gives 0 for it, neither 12345 nor 123, because a scaled column does not
    // hold a whole integer. 9007199254740993 is 2 to the power 53 plus 1, which a route through
    // double would turn into 9007199254740992.
    result.rows = {{fake::Value::Int64(kInt64Min), fake::Value::Int64(kInt64Max), fake::Value::Int64(9007199254740993),
                    fake::Value::Long(std::numeric_limits<std::int32_t>::min()),
                    fake::Value::Short(std::numeric_limits<std::int16_t>::min()), fake::Value::Int64(12345),
                    fake::Value::Long(5), fake::Value::Short(5), fake::Value::Double(7), fake::Value::Float(7),
                    fake::Value::Text("7"), fake::Value::Date(kLeapDay2024), fake::Value::Null()}};
    CTable& t = Query(result);
    const struct {
        const char* name;
        long long expected;
        bool null;
    } cases[] = {
        {"BIG_MIN", kInt64Min, false},
        {"BIG_MAX", kInt64Max, false},
        {"BIG_ODD", 9007199254740993, false},  // past the integers a double holds
        {"LONG_MIN", std::numeric_limits<std::int32_t>::min(), false},
        {"SHORT_MIN", std::numeric_limits<std::int16_t>::min(), false},
        {"BIG_SCALED", 0, false},
        {"LONG_SCALED", 0, false},
        {"SHORT_SCALED", 0, false},
        {"DBL", 0, false},
        {"FLT", 0, false},
        {"TXT", 0, false},
        {"DT", 0, false},
        {"BIG_NULL", 0, true},
    };
    // GetNumField turns the name into an index, so one list of cases drives both overloads and
    // holds them to the same result. The start value 99 is no case's expected result, so an output
    // not written shows up.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool byName : {false, true}) {
            long long value = 99;
            const long long read =
                byName ? t.GetInt64ValueAt(value, c.name) : t.GetInt64ValueAt(value, t.GetNumField(c.name));
            EXPECT_EQ(read, c.expected);
            EXPECT_EQ(value, c.expected);
            EXPECT_EQ(t.isFieldNull(), c.null);
        }
    }
    // The older readers keep what they give for a BIGINT.
    long longValue = 99;
    EXPECT_EQ(t.GetLongValueAt(longValue, "BIG_MAX"), 0);
    EXPECT_TRUE(fake::Calls().empty());
}

TEST_F(TypeReadingTest, DecimalIsTheScaledIntegerRoundedOnceOrTheStoredFloatingValue) {
    fake::Result result;
    result.columns = {
        {SQL_INT64, -2, 8, 0, "MONEY"},     {SQL_INT64, -2, 8, 0, "MONEY_NEG"},  {SQL_INT64, -2, 8, 0, "MONEY_MAX"},
        {SQL_INT64, -2, 8, 0, "MONEY_MIN"}, {SQL_INT64, -18, 8, 0, "BIG_18"},    {SQL_INT64, 0, 8, 0, "BIG_ODD"},
        {SQL_INT64, 0, 8, 0, "BIG_MIN"},    {SQL_LONG, -9, 4, 0, "LONG_9"},      {SQL_SHORT, -4, 2, 0, "SHORT_4"},
        {SQL_SHORT, 0, 2, 0, "SHORT_0"},    {SQL_INT64, -2, 8, 0, "CENT"},       {SQL_DOUBLE, -2, 8, 0, "DBL_SCALED"},
        {SQL_DOUBLE, 0, 8, 0, "DBL"},       {SQL_FLOAT, -1, 4, 0, "FLT_SCALED"}, {SQL_TEXT, 0, 4, 0, "TXT"},
        {SQL_TIMESTAMP, 0, 8, 0, "TS"},     {SQL_BOOLEAN, 0, 1, 0, "B"},         {SQL_INT64 + 1, -2, 8, 0, "NONE"},
        {SQL_INT64, -2, 8, 0, "MONEY_TIE"},
    };
    // Stored integers again, read with the scale of their column: -12345 in SHORT_4 with scale -4
    // is -1.2345, 1 in CENT with scale -2 is 0.01, and the smallest 32-bit integer in LONG_9 with
    // scale -9 is -2.147483648.
    result.rows = {{fake::Value::Int64(12345678901234567), fake::Value::Int64(-12345678901234567),
                    fake::Value::Int64(kInt64Max), fake::Value::Int64(kInt64Min), fake::Value::Int64(kInt64Max),
                    fake::Value::Int64(9007199254740993), fake::Value::Int64(kInt64Min),
                    fake::Value::Long(std::numeric_limits<std::int32_t>::min()), fake::Value::Short(-12345),
                    fake::Value::Short(-7), fake::Value::Int64(1), fake::Value::Double(1.5),
                    fake::Value::Double(-0.125), fake::Value::Float(2.75f), fake::Value::Text("7"),
                    fake::Value::Timestamp(kLeapDay2024, kAfternoon), fake::Value::Boolean(true), fake::Value::Null(),
                    fake::Value::Int64(8926479386175018401)}};
    CTable& t = Query(result);
    // The comparison is exact, so a result one step off the nearest double fails. In MONEY_TIE,
    // 8926479386175018401 with scale -2 is 89264793861750184.01, where doubles lie 16 apart: the
    // neighbours are 89264793861750176 and 89264793861750192. Their midpoint is 89264793861750184,
    // a tie that would go to the lower, even neighbour; the .01 left over must push the result to
    // the upper one.
    const struct {
        const char* name;
        double expected;  // the literal is the double nearest to the decimal value
        bool null;
    } cases[] = {
        // Dividing the integer after it has become a double would round
        // twice and give 123456789012345.69.
        {"MONEY", 123456789012345.67, false},
        {"MONEY_NEG", -123456789012345.67, false},
        {"MONEY_MAX", 92233720368547758.07, false},
        {"MONEY_MIN", -92233720368547758.08, false},
        // Halfway between two doubles but for the last hundredth: the bits
        // that stand for the remainder decide, and it goes up.
        {"MONEY_TIE", 89264793861750184.01, false},
        {"BIG_18", 9.223372036854775807, false},
        {"BIG_ODD", 9007199254740992.0, false},  // the tie goes to the even neighbour
        {"BIG_MIN", -9223372036854775808.0, false},
        {"LONG_9", -2.147483648, false},
        {"SHORT_4", -1.2345, false},
        {"SHORT_0", -7, false},
        {"CENT", 0.01, false},
        // Floating columns as stored: the scale is not applied.
        {"DBL_SCALED", 1.5, false},
        {"DBL", -0.125, false},
        {"FLT_SCALED", 2.75, false},
        {"TXT", 0, false},
        {"TS", 0, false},
        {"B", 0, false},
        {"NONE", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool byName : {false, true}) {
            double value = 99;
            const double read =
                byName ? t.GetDecimalValueAt(value, c.name) : t.GetDecimalValueAt(value, t.GetNumField(c.name));
            EXPECT_EQ(read, c.expected);
            EXPECT_EQ(value, c.expected);
            EXPECT_EQ(t.isFieldNull(), c.null);
        }
    }
    // The older readers keep what they give: units of the scale, a float.
    double doubleValue = 0;
    // The stored 1.5 times 100 for scale -2 gives 150, where GetDecimalValueAt gave 1.5: the two
    // readers disagree on a scaled floating column, and the test holds both to their own result.
    EXPECT_EQ(t.GetDoubleValueAt(doubleValue, "DBL_SCALED"), 150.0);
    float floatValue = 0;
    EXPECT_EQ(t.GetNumericValueAt(floatValue, "MONEY"), 123456789012345.67f);
    EXPECT_TRUE(fake::Calls().empty());
}

TEST_F(TypeReadingTest, TimestampReaderDecodesThroughTheClient) {
    fake::Result result;
    result.columns = {{SQL_TYPE_DATE, 0, 4, 0, "DT"},
                      {SQL_TYPE_TIME, 0, 4, 0, "TM"},
                      {SQL_TIMESTAMP, 0, 8, 0, "TS"},
                      {SQL_TYPE_DATE, 0, 4, 0, "FIRST"},
                      {SQL_TIMESTAMP, 0, 8, 0, "LAST"}};
    result.rows = {{fake::Value::Date(kLeapDay2024), fake::Value::Time(kAfternoon),
                    fake::Value::Timestamp(kLeapDay2024, kAfternoon), fake::Value::Date(kFirstDay),
                    fake::Value::Timestamp(kLastDay, kLastInstant)}};
    CTable& t = Query(result);
    // Expected fields follow struct tm: years from 1900, months and days of the year from 0,
    // weekdays from Sunday as 0. 2024-02-29 is thus year 124, month 1, day 29, and day 31 + 28 =
    // 59 of the year; 0001-01-01 gives 1 - 1900 = -1899. The fraction stays outside struct tm, in
    // ten-thousandths of a second.
    const struct {
        const char* name;
        const char* decoder;
        std::int64_t date;  // recorded arguments; kMissing where the decoder takes none
        std::int64_t time;
        int year, month, day, hour, minute, second, weekday, yearDay, fraction;
    } cases[] = {
        {"DT", "isc_decode_sql_date", kLeapDay2024, fake::kMissing, 124, 1, 29, 0, 0, 0, 4, 59, 0},
        // A time of day on 1 January 1900, a Monday.
        {"TM", "isc_decode_sql_time", fake::kMissing, kAfternoon, 0, 0, 1, 12, 34, 56, 1, 0, 7890},
        {"TS", "isc_decode_timestamp", kLeapDay2024, kAfternoon, 124, 1, 29, 12, 34, 56, 4, 59, 7890},
        {"FIRST", "isc_decode_sql_date", kFirstDay, fake::kMissing, -1899, 0, 1, 0, 0, 0, 1, 0, 0},
        {"LAST", "isc_decode_timestamp", kLastDay, kLastInstant, 8099, 11, 31, 23, 59, 59, 5, 364, 9999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool byName : {false, true}) {
            fake::ClearCalls();
            struct tm value = Junk();
            // Starts at -1, since 0 is the expected fraction of a date and would hide an output
            // never written.
            int fraction = -1;
            EXPECT_TRUE(byName ? t.GetTimestampValueAt(value, c.name, &fraction)
                               : t.GetTimestampValueAt(value, t.GetNumField(c.name), &fraction));
            EXPECT_FALSE(t.isFieldNull());
            EXPECT_EQ(value.tm_year, c.year);
            EXPECT_EQ(value.tm_mon, c.month);
            EXPECT_EQ(value.tm_mday, c.day);
            EXPECT_EQ(value.tm_hour, c.hour);
            EXPECT_EQ(value.tm_min, c.minute);
            EXPECT_EQ(value.tm_sec, c.second);
            EXPECT_EQ(value.tm_wday, c.weekday);
            EXPECT_EQ(value.tm_yday, c.yearDay);
            EXPECT_EQ(value.tm_isdst, 0);
            EXPECT_EQ(fraction, c.fraction);
            // One call, to the decoder of the column's type, with the stored value.
            ASSERT_EQ(fake::CallNames(), Names{c.decoder});
            const fake::Call call = fake::Calls()[0];
            EXPECT_EQ(call.Value("date"), c.date);
            EXPECT_EQ(call.Value("time"), c.time);
        }
    }
    // The fraction is optional.
    struct tm value = Junk();
    EXPECT_TRUE(t.GetTimestampValueAt(value, "TS"));
    EXPECT_EQ(value.tm_sec, 56);
    EXPECT_TRUE(t.GetTimestampValueAt(value, 1));
    EXPECT_EQ(value.tm_min, 34);
}

TEST_F(TypeReadingTest, TimestampReaderRefusesWithoutCallingTheClient) {
    fake::Result result;
    // Two nulls, then values that look like a date but are not of a date type: 60369 is the day
    // number of 2024-02-29, and the text spells that day out. The reader goes by the type of the
    // column and converts neither.
    result.columns = {{SQL_TYPE_DATE + 1, 0, 4, 0, "DT"}, {SQL_TIMESTAMP + 1, 0, 8, 0, "TS"},
                      {SQL_LONG, 0, 4, 0, "I"},           {SQL_INT64, 0, 8, 0, "BIG"},
                      {SQL_DOUBLE, 0, 8, 0, "DBL"},       {SQL_TEXT, 0, 10, 0, "TXT"}};
    result.rows = {{fake::Value::Null(), fake::Value::Null(), fake::Value::Long(60369), fake::Value::Int64(60369),
                    fake::Value::Double(60369), fake::Value::Text("2024-02-29")}};
    CTable& t = Query(result);
    // index is the column that the name stands for. MISSING has -1, as no column bears it, and the
    // last case has no name and the index 6, one past the last column; both indexes are out of
    // range and must be refused like a wrong type.
    struct Case {
        const char* name;
        int index;
        bool null;
    } cases[] = {{"DT", 0, true},   {"TS", 1, true},   {"I", 2, false},        {"BIG", 3, false},
                 {"DBL", 4, false}, {"TXT", 5, false}, {"MISSING", -1, false}, {nullptr, 6, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name != nullptr ? c.name : "index 6");
        struct tm value = Junk();
        int fraction = 5;
        EXPECT_FALSE(t.GetTimestampValueAt(value, c.index, &fraction));
        EXPECT_TRUE(IsCleared(value));
        EXPECT_EQ(fraction, 0);
        EXPECT_EQ(t.isFieldNull(), c.null);
        if (c.name == nullptr) continue;
        // By name: a name not found clears the output and keeps isFieldNull.
        for (const bool wasNull : {true, false}) {
            long before = 0;
            // Puts isFieldNull() into a known state first: column 0 is null and sets it, column 2
            // holds a value and clears it. Both states are tried, since a single one could match
            // by chance.
            t.GetLongValueAt(before, wasNull ? 0 : 2);
            value = Junk();
            fraction = 5;
            EXPECT_FALSE(t.GetTimestampValueAt(value, c.name, &fraction));
            EXPECT_TRUE(IsCleared(value));
            EXPECT_EQ(fraction, 0);
            // A name that is found reports the null of its own column, whatever came before. One
            // that is not found reads no column, so the state of the previous read stands.
            EXPECT_EQ(t.isFieldNull(), c.index >= 0 ? c.null : wasNull);
        }
    }
    // The variable has type const char*, which picks the overload by name. A null name counts as a
    // name not found: the result is false and the tm is cleared.
    const char* none = nullptr;
    struct tm value = Junk();
    EXPECT_FALSE(t.GetTimestampValueAt(value, none));
    EXPECT_TRUE(IsCleared(value));
    EXPECT_TRUE(fake::Calls().empty());
}

TEST_F(TypeReadingTest, WithoutItsDecoderATypeReadsAsFalseAndTheOthersStillRead) {
    // The order is that of the columns below: decoders[i] serves column i, so one number names
    // both the function taken away and the column that must fail.
    const char* decoders[] = {"isc_decode_sql_date", "isc_decode_sql_time", "isc_decode_timestamp"};
    for (int missing = 0; missing < 3; ++missing) {
        SCOPED_TRACE(decoders[missing]);
        // A client without one of these functions is still ready: the query below runs, so the
        // loss touches just the column type that needs the decoder.
        UseClient(fake::ClientPathWithout(decoders[missing]));
        fake::Reset();
        fake::Result result;
        result.columns = {
            {SQL_TYPE_DATE, 0, 4, 0, "DT"}, {SQL_TYPE_TIME, 0, 4, 0, "TM"}, {SQL_TIMESTAMP, 0, 8, 0, "TS"}};
        result.rows = {{fake::Value::Date(kLeapDay2024), fake::Value::Time(kAfternoon),
                        fake::Value::Timestamp(kLeapDay2024, kAfternoon)}};
        CTable& t = Query(result);
        for (int column = 0; column < 3; ++column) {
            SCOPED_TRACE(column);
            fake::ClearCalls();
            struct tm value = Junk();
            int fraction = 5;
            const bool read = t.GetTimestampValueAt(value, column, &fraction);
            // The column without a decoder is refused before any call; its fields are not filled
            // through another decoder or by arithmetic of the library's own.
            if (column == missing) {
                EXPECT_FALSE(read);
                EXPECT_TRUE(IsCleared(value));
                EXPECT_EQ(fraction, 0);
                EXPECT_TRUE(fake::Calls().empty());
            } else {
                EXPECT_TRUE(read);
                EXPECT_EQ(fake::CallNames(), Names{decoders[column]});
            }
            // False for the refused column as well: the value is there and not null, it just
            // cannot be decoded. A caller tells the two apart by this flag.
            EXPECT_FALSE(t.isFieldNull());
        }
        // The table holds a statement and a transaction on the attachment, so it goes before the
        // disconnect, and both go before the next pass switches the client.
        table.reset();
        EXPECT_TRUE(db.Disconnect());
    }
}

}  // namespace
