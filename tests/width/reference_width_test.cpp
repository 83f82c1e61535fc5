// A 32-bit build: the client's layout as the library was made for it, and
// each reader over the whole range of its output (long is 32 bits here).
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "fake_control.h"
#include "fake_query_fixture.h"
#include "vorel.h"

namespace {

// Checks a 32-bit build in which long and pointers both take four bytes. The first test compares
// structure sizes and needs no query. The others each build a single fake row whose columns hold
// boundary values, pass it through the fixture's Query and read the columns back by index or by
// name. Between them they show which integers a long returns whole, which one it reads as 0, and
// what scaling and rounding to float or double do to the rest.
TEST(ReferenceWidthTest, ClientLayoutIsTheReferenceOne) {
    EXPECT_EQ(sizeof(long), 4u);
    EXPECT_EQ(sizeof(void*), 4u);
    // The two lengths differ by 152 bytes, the size of one column descriptor, which leaves a
    // header of 20 bytes before the first.
    EXPECT_EQ(XSQLDA_LENGTH(1), 172u);
    EXPECT_EQ(XSQLDA_LENGTH(2), 324u);
    EXPECT_EQ(sizeof(ISC_STATUS), 4u);
    EXPECT_EQ(sizeof(ISC_STATUS_ARRAY), 80u);
    EXPECT_EQ(sizeof(isc_db_handle), 4u);
    EXPECT_EQ(sizeof(VorelHandle), sizeof(isc_db_handle));
    // Each floating-point step is rounded to its type, as at 64 bits.
    EXPECT_EQ(FLT_EVAL_METHOD, 0);
}

using ReferenceWidthReadingTest = fake::RowQueryTest;

TEST_F(ReferenceWidthReadingTest, LongReadsEveryBitOfAnInteger) {
    using Limits = std::numeric_limits<std::int32_t>;
    // Each entry becomes one column of the same row, so its position here is also the column index
    // used below. The lowest value is written as a subtraction because 2147483648 does not fit a
    // 32-bit long.
    const struct {
        const char* column;
        short sqltype;
        fake::Value stored;
        long expected;
    } cases[] = {
        {"LONG_MIN", SQL_LONG, fake::Value::Long(Limits::min()), -2147483647L - 1},
        {"LONG_MAX", SQL_LONG, fake::Value::Long(Limits::max()), 2147483647L},
        {"LONG_ALL_ONES", SQL_LONG, fake::Value::Long(-1), -1L},
        {"LONG_PATTERN", SQL_LONG, fake::Value::Long(0x12345678), 0x12345678L},
        {"LONG_NEG_PATTERN", SQL_LONG, fake::Value::Long(-0x12345678), -0x12345678L},
        {"SHORT_MIN", SQL_SHORT, fake::Value::Short(-32768), -32768L},
        {"SHORT_MAX", SQL_SHORT, fake::Value::Short(32767), 32767L},
    };
    fake::Result result;
    fake::Row row;
    for (const auto& c : cases) {
        result.columns.push_back({c.sqltype, 0, static_cast<short>(c.sqltype == SQL_LONG ? 4 : 2), 0, c.column});
        row.push_back(c.stored);
    }
    result.rows = {row};
    CTable& t = Query(result);
    for (int index = 0; index < static_cast<int>(sizeof cases / sizeof cases[0]); ++index) {
        const auto& c = cases[index];
        // No case expects 99, so a reader that returned the right number without storing it would
        // be caught. The value is reset before the read by name for the same reason.
        long value = 99;
        EXPECT_EQ(t.GetLongValueAt(value, index), c.expected) << c.column;
        EXPECT_EQ(value, c.expected) << c.column;
        value = 99;
        EXPECT_EQ(t.GetLongValueAt(value, c.column), c.expected) << c.column << " by name";
    }
}

TEST_F(ReferenceWidthReadingTest, EachReaderCoversItsWholeRange) {
    // The two-byte length in front of varying text brings 32765 characters to 32767 bytes, the
    // column size expected below.
    const std::string longest(32765, 'x');
    const ISC_QUAD blobId = fake::BlobId(7);
    // The content is a single byte, so the huge size expected at the end can only come from the
    // info answer set next.
    fake::SetBlob(blobId, {"x"});
    // A total length of 2^32 - 1, the most the answer can carry.
    fake::SetBlobInfo(blobId, std::string("\x06\x04\x00\xff\xff\xff\xff\x01", 8));
    // One row of columns, each named after what it holds.
    fake::Result result;
    // The row must exist before add is called, since add appends to rows[0]; it keeps columns and
    // values in step.
    result.rows.emplace_back();
    const auto add = [&result](const fake::Column& column, const fake::Value& value) {
        result.columns.push_back(column);
        result.rows[0].push_back(value);
    };
    add({SQL_SHORT, 0, 2, 0, "SHORT_MIN"}, fake::Value::Short(-32768));
    add({SQL_SHORT, 0, 2, 0, "SHORT_MAX"}, fake::Value::Short(32767));
    // 65537 is 2^16 + 1: cut to 16 bits it would be 1 and read as true. The next column does the
    // same for a cut to 32 bits.
    add({SQL_LONG, 0, 4, 0, "LONG_65537"}, fake::Value::Long(65537));
    add({SQL_INT64, 0, 8, 0, "INT64_2_32_PLUS_1"}, fake::Value::Int64((std::int64_t{1} << 32) + 1));
    add({SQL_INT64, 0, 8, 0, "INT64_ONE"}, fake::Value::Int64(1));
    add({SQL_INT64, 0, 8, 0, "INT64_MIN"}, fake::Value::Int64(std::numeric_limits<std::int64_t>::min()));
    add({SQL_INT64, -18, 8, 0, "INT64_MAX_18"}, fake::Value::Int64(std::numeric_limits<std::int64_t>::max()));
    add({SQL_LONG, -9, 4, 0, "LONG_MIN_9"}, fake::Value::Long(std::numeric_limits<std::int32_t>::min()));
    add({SQL_SHORT, -4, 2, 0, "SHORT_MIN_4"}, fake::Value::Short(-32768));
    add({SQL_FLOAT, 0, 4, 0, "FLOAT_MAX"}, fake::Value::Float(FLT_MAX));
    add({SQL_FLOAT, 0, 4, 0, "FLOAT_LOWEST"}, fake::Value::Float(-FLT_MAX));
    add({SQL_FLOAT, 0, 4, 0, "FLOAT_DENORM"}, fake::Value::Float(std::numeric_limits<float>::denorm_min()));
    add({SQL_DOUBLE, 0, 8, 0, "DOUBLE_MAX"}, fake::Value::Double(DBL_MAX));
    add({SQL_DOUBLE, 0, 8, 0, "DOUBLE_LOWEST"}, fake::Value::Double(-DBL_MAX));
    add({SQL_DOUBLE, 0, 8, 0, "DOUBLE_BELOW_HALF"}, fake::Value::Double(0.49999999999999994));
    add({SQL_DOUBLE, 0, 8, 0, "DOUBLE_2_52_LESS_ONE"}, fake::Value::Double(4503599627370495.0));
    add({SQL_VARYING, 0, 32765, 0, "VARYING_LONGEST"}, fake::Value::Text(longest));
    add({SQL_BLOB, 0, 8, 0, "BLOB_LARGEST"}, fake::Value::Blob(blobId));
    CTable& t = Query(result);

    short shortValue = 0;
    EXPECT_EQ(t.GetShortValueAt(shortValue, "SHORT_MIN"), -32768);
    EXPECT_EQ(t.GetShortValueAt(shortValue, "SHORT_MAX"), 32767);

    // Only exactly 1 is true, whatever the width of the integer.
    bool boolValue = true;
    EXPECT_FALSE(t.GetBoolValueAt(boolValue, "LONG_65537"));
    EXPECT_FALSE(t.GetBoolValueAt(boolValue, "INT64_2_32_PLUS_1"));
    EXPECT_TRUE(t.GetBoolValueAt(boolValue, "INT64_ONE"));

    // A BIGINT is never cut to a 32-bit long.
    long longValue = 99;
    // The result is 0, where keeping the low 32 bits would have given 1.
    EXPECT_EQ(t.GetLongValueAt(longValue, "INT64_2_32_PLUS_1"), 0);

    float floatValue = 0;
    // Floats near 2^32 are 512 apart, so the final 1 of 4294967297 is lost in rounding.
    EXPECT_EQ(t.GetNumericValueAt(floatValue, "INT64_2_32_PLUS_1"), 4294967296.0f);
    EXPECT_EQ(t.GetNumericValueAt(floatValue, "INT64_MIN"), -9223372036854775808.0f);
    EXPECT_EQ(t.GetNumericValueAt(floatValue, "INT64_MAX_18"), 9.223372036854775807f);
    EXPECT_EQ(t.GetNumericValueAt(floatValue, "LONG_MIN_9"), -2.147483648f);
    EXPECT_EQ(t.GetNumericValueAt(floatValue, "SHORT_MIN_4"), -3.2768f);
    EXPECT_EQ(t.GetNumericValueAt(floatValue, "FLOAT_MAX"), FLT_MAX);

    EXPECT_EQ(t.GetFloatValueAt(floatValue, "FLOAT_MAX"), FLT_MAX);
    EXPECT_EQ(t.GetFloatValueAt(floatValue, "FLOAT_LOWEST"), -FLT_MAX);
    EXPECT_EQ(t.GetFloatValueAt(floatValue, "FLOAT_DENORM"), std::numeric_limits<float>::denorm_min());

    double doubleValue = 0;
    EXPECT_EQ(t.GetDoubleValueAt(doubleValue, "DOUBLE_MAX"), DBL_MAX);
    EXPECT_EQ(t.GetDoubleValueAt(doubleValue, "DOUBLE_LOWEST"), -DBL_MAX);
    // The sum 1 - 2^-54 is rounded to double, 1, before floor.
    EXPECT_EQ(t.GetDoubleValueAt(doubleValue, "DOUBLE_BELOW_HALF"), 1.0);
    // Whole numbers below 2^52 read back as they are.
    EXPECT_EQ(t.GetDoubleValueAt(doubleValue, "DOUBLE_2_52_LESS_ONE"), 4503599627370495.0);

    // One extra character leaves room for the terminator. The '#' filling makes a missing one
    // show, as the comparison would then run on past the text.
    std::string text(longest.size() + 1, '#');
    t.GetStringValueAt(&text[0], static_cast<int>(text.size()), "VARYING_LONGEST");
    EXPECT_EQ(text.c_str(), longest);
    EXPECT_EQ(t.GetColumnSize("VARYING_LONGEST"), 32767ul);
    // One more than the 32765 characters, the same size as the buffer above, whereas the column
    // size counts the two-byte length instead.
    EXPECT_EQ(t.GetBlobSize("VARYING_LONGEST"), 32766ul);

    EXPECT_EQ(t.GetBlobSize("BLOB_LARGEST"), 4294967295ul);
}

}  // namespace
