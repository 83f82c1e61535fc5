// CTable value readers against the fake client: values and scales the real
// engine does not easily give, and that reading never calls the client.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "fake_control.h"
#include "fake_query_fixture.h"
#include "vorel.h"

namespace {

using ValueReadingTest = fake::RowQueryTest;

TEST_F(ValueReadingTest, ExtremeValuesAndScales) {
    fake::Result result;
    result.columns = {
        {SQL_SHORT, 0, 2, 0, "SHORT_MIN"},     {SQL_LONG, 0, 4, 0, "LONG_MIN"},
        {SQL_LONG, 0, 4, 0, "LONG_MAX"},       {SQL_SHORT, -4, 2, 0, "SHORT_SCALED"},
        {SQL_INT64, -18, 8, 0, "INT64_18"},    {SQL_INT64, 0, 8, 0, "INT64_MAX"},
        {SQL_DOUBLE, -18, 8, 0, "DOUBLE_18"},  {SQL_DOUBLE, -1, 8, 0, "DOUBLE_NEG"},
        {SQL_FLOAT, -2, 4, 0, "FLOAT_SCALED"},
    };
    result.rows = {{fake::Value::Short(std::numeric_limits<std::int16_t>::min()),
                    fake::Value::Long(std::numeric_limits<std::int32_t>::min()),
                    fake::Value::Long(std::numeric_limits<std::int32_t>::max()), fake::Value::Short(12345),
                    fake::Value::Int64(std::numeric_limits<std::int64_t>::max()),
                    fake::Value::Int64(std::numeric_limits<std::int64_t>::max()), fake::Value::Double(1e-18),
                    fake::Value::Double(-0.25), fake::Value::Float(1.25f)}};
    CTable& t = Query(result);

    long longValue = 0;
    short shortValue = 0;
    float floatValue = 0;
    double doubleValue = 0;
    EXPECT_EQ(t.GetLongValueAt(longValue, "SHORT_MIN"), -32768);
    EXPECT_EQ(t.GetShortValueAt(shortValue, "SHORT_MIN"), -32768);
    EXPECT_EQ(t.GetLongValueAt(longValue, "LONG_MIN"), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(t.GetLongValueAt(longValue, "LONG_MAX"), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(t.GetNumericValueAt(floatValue, "SHORT_SCALED"), 1.2345f);
    EXPECT_EQ(t.GetNumericValueAt(floatValue, "INT64_18"), 9.223372036854775807f);
    EXPECT_EQ(t.GetNumericValueAt(floatValue, "INT64_MAX"), 9.223372036854775807e18f);
    bool boolValue = true;
    EXPECT_FALSE(t.GetBoolValueAt(boolValue, "INT64_MAX"));
    EXPECT_EQ(t.GetDoubleValueAt(doubleValue, "DOUBLE_18"), 1.0);
    // -2.5 units: ties go toward positive infinity.
    EXPECT_EQ(t.GetDoubleValueAt(doubleValue, "DOUBLE_NEG"), -2.0);
    // A float is read as it is, whatever the scale.
    EXPECT_EQ(t.GetFloatValueAt(floatValue, "FLOAT_SCALED"), 1.25f);
    EXPECT_EQ(t.GetNumericValueAt(floatValue, "FLOAT_SCALED"), 1.25f);
    EXPECT_TRUE(fake::Calls().empty()) << "reading makes no client call";
}

// Values whose product with the scale's power of ten rounds, in double, to
// exactly half a unit: the double reader rounds that up. Kept in wider
// precision (x87 at 32 bits) the product stays just below half and would
// floor to one unit less.
TEST_F(ValueReadingTest, DoubleProductsThatRoundToHalfAUnitRoundUp) {
    const struct {
        double stored;
        double expected;
    } cases[] = {{0.049999999999999996, 1.0}, {0.14999999999999999, 2.0}, {0.84999999999999998, 9.0}};
    fake::Result result;
    result.columns = {{SQL_DOUBLE, -1, 8, 0, "D"}};
    for (const auto& c : cases) result.rows.push_back({fake::Value::Double(c.stored)});
    CTable& t = Query(result);
    for (const auto& c : cases) {
        ASSERT_FALSE(t.IsEof());
        double value = 99;
        EXPECT_EQ(t.GetDoubleValueAt(value, 0), c.expected) << "stored " << c.stored;
        EXPECT_EQ(value, c.expected);
        t.MoveNext();
    }
    EXPECT_TRUE(t.IsEof());
}

TEST_F(ValueReadingTest, ArrayColumnsHaveASizeAndNoReader) {
    fake::Result result;
    result.columns = {{SQL_ARRAY + 1, 0, 8, 0, "ARR"}};
    result.rows = {{fake::Value::Bytes(std::string("\x01\x00\x00\x00\x02\x00\x00\x00", 8))}};
    CTable& t = Query(result);
    EXPECT_EQ(t.GetColumnSize(0), 8u);
    long longValue = 5;
    EXPECT_EQ(t.GetLongValueAt(longValue, 0), 0);
    float floatValue = 5;
    EXPECT_EQ(t.GetNumericValueAt(floatValue, 0), 0.0f);
    double doubleValue = 5;
    EXPECT_EQ(t.GetDoubleValueAt(doubleValue, 0), 0.0);
    bool boolValue = true;
    EXPECT_FALSE(t.GetBoolValueAt(boolValue, 0));
    char text[8] = "junk";
    EXPECT_STREQ(t.GetStringValueAt(text, sizeof text, 0), "");
    EXPECT_EQ(t.GetBlobSize(0), 0u);
    EXPECT_FALSE(t.isFieldNull());
    EXPECT_TRUE(fake::Calls().empty());
}

TEST_F(ValueReadingTest, LongestLabelIsFoundAndCopied) {
    const std::string label(31, 'L');
    fake::Result result;
    result.columns = {{SQL_LONG, 0, 4, 0, "SHORT"}, {SQL_LONG, 0, 4, 0, label}};
    result.rows = {{fake::Value::Long(1), fake::Value::Long(2)}};
    CTable& t = Query(result);
    EXPECT_EQ(t.GetNumField(label.c_str()), 1);
    EXPECT_EQ(t.GetNumField((label + "L").c_str()), -1);
    EXPECT_EQ(t.GetNumField(label.substr(1).c_str()), -1);
    char name[40];
    std::memset(name, '#', sizeof name);
    t.GetFieldName(1, name, 32);
    EXPECT_EQ(std::string(name, 32), label + '\0');
    EXPECT_EQ(name[32], '#');
    std::memset(name, '#', sizeof name);
    t.GetFieldName(1, name, 31);
    EXPECT_EQ(std::string(name, 32), label.substr(1) + '\0' + '#') << "cut to len - 1 and terminated";
    EXPECT_TRUE(fake::Calls().empty());
}

// Look-ups remember where the last name was found and what followed it; a
// name is still the first column bearing it, whatever came before.
TEST_F(ValueReadingTest, NamesResolveToTheirFirstColumnInAnyOrderOfReading) {
    // 50 columns: FIELD_00 .. FIELD_49, with FIELD_07 again at 30 and FIELD_30
    // again at 49; each holds its own index.
    fake::Result result;
    fake::Row row;
    std::vector<std::string> labels;
    for (int i = 0; i < 50; ++i) {
        char label[16];
        std::snprintf(label, sizeof label, "FIELD_%02d", i == 30 ? 7 : i == 49 ? 30 : i);
        labels.push_back(label);
        result.columns.push_back({SQL_LONG, 0, 4, 0, label});
        row.push_back(fake::Value::Long(i));
    }
    result.rows = {row};
    CTable& t = Query(result);
    // The first column of each label.
    auto firstOf = [&](const std::string& label) {
        for (int i = 0; i < 50; ++i)
            if (labels[i] == label) return i;
        return -1;
    };
    std::vector<int> orders[3];
    for (int i = 0; i < 50; ++i) orders[0].push_back(i);
    for (int i = 49; i >= 0; --i) orders[1].push_back(i);
    for (int i = 0; i < 50; ++i) orders[2].push_back((i * 17) % 50);
    for (int pass = 0; pass < 3; ++pass) {
        for (const std::vector<int>& order : orders) {
            for (const int i : order) {
                SCOPED_TRACE("column " + std::to_string(i) + ", pass " + std::to_string(pass));
                const int first = firstOf(labels[i]);
                ASSERT_EQ(t.GetNumField(labels[i].c_str()), first);
                long value = -1;
                EXPECT_EQ(t.GetLongValueAt(value, labels[i].c_str()), first);
                // Names close to the label, read right after it, are no match.
                EXPECT_EQ(t.GetNumField((labels[i] + "X").c_str()), -1);
                EXPECT_EQ(t.GetNumField(labels[i].substr(0, labels[i].size() - 1).c_str()), -1);
                EXPECT_EQ(t.GetNumField("field_07"), -1);
                EXPECT_EQ(t.GetNumField(""), -1);
            }
        }
    }
    // A duplicate read by index in between changes nothing.
    long value = 0;
    EXPECT_EQ(t.GetLongValueAt(value, 30), 30);
    EXPECT_EQ(t.GetNumField("FIELD_29"), 29);
    EXPECT_EQ(t.GetNumField("FIELD_07"), 7);
    EXPECT_EQ(t.GetNumField("FIELD_30"), 49) << "column 30 is labelled FIELD_07";
    EXPECT_TRUE(fake::Calls().empty());
}

// A new query forgets what the last one learnt about its names.
TEST_F(ValueReadingTest, LookUpsStartAfreshWithEachQuery) {
    fake::Result first;
    first.columns = {{SQL_LONG, 0, 4, 0, "A"}, {SQL_LONG, 0, 4, 0, "B"}, {SQL_LONG, 0, 4, 0, "C"}};
    first.rows = {{fake::Value::Long(1), fake::Value::Long(2), fake::Value::Long(3)}};
    CTable& t = Query(first);
    EXPECT_EQ(t.GetNumField("B"), 1);
    EXPECT_EQ(t.GetNumField("C"), 2);
    fake::Result second;
    second.columns = {{SQL_LONG, 0, 4, 0, "C"}, {SQL_LONG, 0, 4, 0, "B"}, {SQL_LONG, 0, 4, 0, "B"}};
    second.rows = {{fake::Value::Long(4), fake::Value::Long(5), fake::Value::Long(6)}};
    fake::SetResult(second);
    ASSERT_TRUE(t.ExecQuery("SELECT * FROM U"));
    EXPECT_EQ(t.GetNumField("B"), 1);
    EXPECT_EQ(t.GetNumField("C"), 0);
    EXPECT_EQ(t.GetNumField("B"), 1);
    EXPECT_EQ(t.GetNumField("A"), -1);
    ASSERT_TRUE(t.ExecImmediateQuery("DELETE FROM U"));
    EXPECT_EQ(t.GetNumField("B"), -1);
    EXPECT_EQ(t.GetNumField(nullptr), -1);
}

}  // namespace
