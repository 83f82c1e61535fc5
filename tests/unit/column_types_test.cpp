// Column types against the fake client: GetColumnType and GetColumnScale, and
// the reason a reader records when it does not read a column's type.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "fake_control.h"
#include "fake_query_fixture.h"
#include "vorel.h"

namespace {

using ColumnTypeTest = fake::RowQueryTest;

// One column of every type the library reads, and a few scales.
fake::Result EveryType() {
    fake::Result result;
    result.columns = {
        {SQL_SHORT, 0, 2, 0, "S"},      {SQL_LONG + 1, 0, 4, 0, "I"},   {SQL_INT64, 0, 8, 0, "BI"},
        {SQL_LONG, -2, 4, 1, "N"},      {SQL_INT64, -4, 8, 2, "DEC"},   {SQL_FLOAT, 0, 4, 0, "F"},
        {SQL_DOUBLE, 0, 8, 0, "D"},     {SQL_TEXT, 0, 5, 0, "C"},       {SQL_VARYING, 0, 10, 0, "V"},
        {SQL_TYPE_DATE, 0, 4, 0, "DA"}, {SQL_TYPE_TIME, 0, 4, 0, "TI"}, {SQL_TIMESTAMP, 0, 8, 0, "TS"},
        {SQL_BLOB, 4, 8, 1, "BL"},      {SQL_BOOLEAN, 0, 1, 0, "B"},    {SQL_ARRAY, 0, 8, 0, "A"},
    };
    result.rows = {{fake::Value::Short(1), fake::Value::Long(2), fake::Value::Int64(3), fake::Value::Long(450),
                    fake::Value::Int64(50000), fake::Value::Float(1.5f), fake::Value::Double(2.5),
                    fake::Value::Text("abc  "), fake::Value::Text("xyz"), fake::Value::Date(0), fake::Value::Time(0),
                    fake::Value::Timestamp(0, 0), fake::Value::Blob(fake::BlobId(0)), fake::Value::Boolean(true),
                    fake::Value::Blob(fake::BlobId(0))}};
    return result;
}

TEST_F(ColumnTypeTest, GivesEachColumnsTypeWithoutItsNullFlagAndTheScaleOfNumbers) {
    CTable& t = Query(EveryType());
    const int types[] = {VOREL_TYPE_SMALLINT, VOREL_TYPE_INTEGER, VOREL_TYPE_BIGINT, VOREL_TYPE_INTEGER,
                         VOREL_TYPE_BIGINT,   VOREL_TYPE_FLOAT,   VOREL_TYPE_DOUBLE, VOREL_TYPE_CHAR,
                         VOREL_TYPE_VARCHAR,  VOREL_TYPE_DATE,    VOREL_TYPE_TIME,   VOREL_TYPE_TIMESTAMP,
                         VOREL_TYPE_BLOB,     VOREL_TYPE_BOOLEAN, VOREL_TYPE_ARRAY};
    // A text blob's sqlscale holds its character set, not a scale.
    const int scales[] = {0, 0, 0, -2, -4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(t.GetColumnType(i), types[i]) << i;
        EXPECT_EQ(t.GetColumnScale(i), scales[i]) << i;
    }
    for (int i : {-1, 15, 1000}) {
        EXPECT_EQ(t.GetColumnType(i), 0);
        EXPECT_EQ(t.GetColumnScale(i), 0);
    }
    EXPECT_EQ(fake::CallNames(), std::vector<std::string>{});
    // With no described statement, no column.
    CTable fresh(db);
    EXPECT_EQ(fresh.GetColumnType(0), 0);
    EXPECT_EQ(fresh.GetColumnScale(0), 0);
}

struct ReasonCase {
    const char* column;
    std::function<bool(CTable&, int)> read;  // reads the column at index; true when the output is cleared
    const char* reason;
};

bool ClearedLong(CTable& t, int i) {
    long v = 9;
    return t.GetLongValueAt(v, i) == 0 && v == 0;
}

const std::vector<ReasonCase>& ReasonCases() {
    static const std::vector<ReasonCase> cases = {
        {"BI", ClearedLong,
         "GetLongValueAt reads nothing from the column at index 2 (BI): it is of type BIGINT, which GetInt64ValueAt "
         "reads (GetTextValueAt as text)"},
        {"N", ClearedLong,
         "GetLongValueAt reads nothing from the column at index 3 (N): it is of type NUMERIC (INTEGER at scale -2), "
         "which GetDecimalValueAt reads (GetTextValueAt as text)"},
        {"I",
         [](CTable& t, int i) {
             short v = 9;
             return t.GetShortValueAt(v, i) == 0 && v == 0;
         },
         "GetShortValueAt reads nothing from the column at index 1 (I): it is of type INTEGER, which GetLongValueAt "
         "reads (GetTextValueAt as text)"},
        {"DEC",
         [](CTable& t, int i) {
             char text[8] = "#######";
             return t.GetStringValueAt(text, sizeof text, i) == text && text[0] == 0;
         },
         "GetStringValueAt reads nothing from the column at index 4 (DEC): it is of type DECIMAL (BIGINT at scale -4), "
         "which GetDecimalValueAt reads (GetTextValueAt as text)"},
        {"D",
         [](CTable& t, int i) {
             float v = 9;
             return t.GetFloatValueAt(v, i) == 0 && v == 0;
         },
         "GetFloatValueAt reads nothing from the column at index 6 (D): it is of type DOUBLE PRECISION, which "
         "GetDecimalValueAt reads (GetTextValueAt as text)"},
        {"F",
         [](CTable& t, int i) {
             double v = 9;
             return t.GetDoubleValueAt(v, i) == 0 && v == 0;
         },
         "GetDoubleValueAt reads nothing from the column at index 5 (F): it is of type FLOAT, which GetFloatValueAt "
         "reads (GetTextValueAt as text)"},
        {"D",
         [](CTable& t, int i) {
             float v = 9;
             return t.GetNumericValueAt(v, i) == 0 && v == 0;
         },
         "GetNumericValueAt reads nothing from the column at index 6 (D): it is of type DOUBLE PRECISION, which "
         "GetDecimalValueAt reads (GetTextValueAt as text)"},
        {"V",
         [](CTable& t, int i) {
             long long v = 9;
             return t.GetInt64ValueAt(v, i) == 0 && v == 0;
         },
         "GetInt64ValueAt reads nothing from the column at index 8 (V): it is of type VARCHAR, which GetStringValueAt "
         "reads (GetTextValueAt as text)"},
        {"DEC",
         [](CTable& t, int i) {
             long long v = 9;
             return t.GetInt64ValueAt(v, i) == 0 && v == 0;
         },
         "GetInt64ValueAt reads nothing from the column at index 4 (DEC): it is of type DECIMAL (BIGINT at scale -4), "
         "which GetDecimalValueAt reads (GetTextValueAt as text)"},
        {"TS",
         [](CTable& t, int i) {
             double v = 9;
             return t.GetDecimalValueAt(v, i) == 0 && v == 0;
         },
         "GetDecimalValueAt reads nothing from the column at index 11 (TS): it is of type TIMESTAMP, which "
         "GetTimestampValueAt reads (GetTextValueAt as text)"},
        {"B",
         [](CTable& t, int i) {
             struct tm v = {};
             v.tm_year = 9;
             return !t.GetTimestampValueAt(v, i) && v.tm_year == 0;
         },
         "GetTimestampValueAt reads nothing from the column at index 13 (B): it is of type BOOLEAN, which "
         "GetBoolValueAt reads (GetTextValueAt as text)"},
        {"C",
         [](CTable& t, int i) {
             bool v = true;
             return !t.GetBoolValueAt(v, i) && !v;
         },
         "GetBoolValueAt reads nothing from the column at index 7 (C): it is of type CHAR, which GetStringValueAt "
         "reads (GetTextValueAt as text)"},
        {"N",
         [](CTable& t, int i) {
             bool v = true;
             return !t.GetBoolValueAt(v, i) && !v;
         },
         "GetBoolValueAt reads nothing from the column at index 3 (N): it is of type NUMERIC (INTEGER at scale -2), "
         "which GetDecimalValueAt reads (GetTextValueAt as text)"},
        {"A",
         [](CTable& t, int i) {
             char text[8] = "#######";
             return t.GetBlobValueAt(text, sizeof text, i) == text && text[0] == 0;
         },
         "GetBlobValueAt reads nothing from the column at index 14 (A): it is of type ARRAY, which no reader reads"},
        {"DA", [](CTable& t, int i) { return t.GetBlobSize(i) == 0; },
         "GetBlobSize reads nothing from the column at index 9 (DA): it is of type DATE, which GetTimestampValueAt "
         "reads (GetTextValueAt as text)"},
    };
    return cases;
}

TEST_F(ColumnTypeTest, AReaderThatDoesNotReadTheTypeKeepsItsResultAndSaysWhy) {
    CTable& t = Query(EveryType());
    for (const ReasonCase& c : ReasonCases()) {
        SCOPED_TRACE(c.reason);
        const int index = t.GetNumField(c.column);
        ASSERT_GE(index, 0);
        EXPECT_TRUE(c.read(t, index)) << "the reader's result is its cleared output";
        EXPECT_FALSE(t.isFieldNull());
        char why[512];
        EXPECT_EQ(GetVorelLastError(why, sizeof why), -1);
        EXPECT_STREQ(why, c.reason);
    }
    EXPECT_EQ(fake::CallNames(), std::vector<std::string>{});
}

// A scaled SMALLINT is a NUMERIC, which GetDecimalValueAt reads; a binary
// blob has no text, so the reason offers none.
TEST_F(ColumnTypeTest, AScaledSmallintAndABinaryBlobNameTheirReaders) {
    fake::Result result;
    result.columns = {{SQL_SHORT, -2, 2, 1, "SN"}, {SQL_BLOB, 0, 8, 0, "BB"}};
    result.rows = {{fake::Value::Short(150), fake::Value::Blob(fake::BlobId(0))}};
    CTable& t = Query(result);
    struct Case {
        std::function<bool(CTable&)> read;
        const char* reason;
    } cases[] = {
        {[](CTable& c) { return ClearedLong(c, 0); },
         "GetLongValueAt reads nothing from the column at index 0 (SN): it is of type NUMERIC (SMALLINT at scale -2), "
         "which GetDecimalValueAt reads (GetTextValueAt as text)"},
        {[](CTable& c) {
             short v = 9;
             return c.GetShortValueAt(v, 0) == 0 && v == 0;
         },
         "GetShortValueAt reads nothing from the column at index 0 (SN): it is of type NUMERIC (SMALLINT at scale "
         "-2), which GetDecimalValueAt reads (GetTextValueAt as text)"},
        {[](CTable& c) { return ClearedLong(c, 1); },
         "GetLongValueAt reads nothing from the column at index 1 (BB): it is of type BLOB of subtype 0 (binary), "
         "which GetBlobValueAt reads"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        EXPECT_TRUE(c.read(t));
        char why[512];
        EXPECT_EQ(GetVorelLastError(why, sizeof why), -1);
        EXPECT_STREQ(why, c.reason);
    }
    double value = 0;
    EXPECT_EQ(t.GetDecimalValueAt(value, 0), 1.5);
}

// A DECFLOAT read through a client that cannot decode it (the fake, as a
// Firebird 3 client, has no object interface) reads nothing, and says so.
TEST_F(ColumnTypeTest, ADecFloatTheClientCannotDecodeReadsNothingAndSaysWhy) {
    fake::Result result;
    result.columns = {{VOREL_TYPE_DECFLOAT16, 0, 8, 0, "DF"}};
    result.rows = {{fake::Value::Bytes(std::string(8, '\x22'))}};
    CTable& t = Query(result);
    double value = 1;
    EXPECT_EQ(t.GetDecimalValueAt(value, 0), 0.0);
    EXPECT_EQ(value, 0.0);
    char why[512];
    EXPECT_EQ(GetVorelLastError(why, sizeof why), -1);
    EXPECT_NE(std::strstr(why, "cannot decode a DECFLOAT"), nullptr) << why;
    char text[64] = "x";
    EXPECT_STREQ(t.GetTextValueAt(text, sizeof text, 0), "");
    EXPECT_EQ(GetVorelLastError(nullptr, 0), -1);
}

// A zoned time read through a client that cannot decode it reads nothing:
// the fields and the fraction stay cleared, and its text is empty.
TEST_F(ColumnTypeTest, AZonedTimeTheClientCannotDecodeReadsNothing) {
    fake::Result result;
    result.columns = {{VOREL_TYPE_TIMESTAMP_TZ, 0, 12, 0, "TSZ"}, {VOREL_TYPE_TIME_TZ_EX, 0, 10, 0, "TZX"}};
    result.rows = {{fake::Value::Bytes(std::string(12, '\x11')), fake::Value::Bytes(std::string(10, '\x11'))}};
    CTable& t = Query(result);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        struct tm fields;
        std::memset(&fields, 0x7F, sizeof fields);
        int fraction = -1;
        EXPECT_FALSE(t.GetTimestampValueAt(fields, i, &fraction));
        EXPECT_FALSE(t.isFieldNull());
        EXPECT_EQ(fields.tm_year, 0);
        EXPECT_EQ(fields.tm_mday, 0);
        EXPECT_EQ(fields.tm_hour, 0);
        EXPECT_EQ(fraction, 0);
        char text[512] = "x";
        EXPECT_STREQ(t.GetTextValueAt(text, sizeof text, i), "");
        EXPECT_EQ(GetVorelLastError(text, sizeof text), -1);
        EXPECT_NE(std::strstr(text, "WITH TIME ZONE, which GetTimestampValueAt reads"), nullptr) << text;
    }
}

TEST_F(ColumnTypeTest, AReasonLastsUntilTheNextFailureOrOperation) {
    CTable& t = Query(EveryType());
    long value = 0;
    char why[512];
    // By name, the reader read by index says so too.
    EXPECT_EQ(t.GetLongValueAt(value, "BI"), 0);
    EXPECT_EQ(GetVorelLastError(why, sizeof why), -1);
    EXPECT_NE(std::strstr(why, "(BI): it is of type BIGINT"), nullptr) << why;
    // A reader that reads its value leaves the record as it is: the success
    // of a read costs nothing.
    EXPECT_EQ(t.GetLongValueAt(value, "I"), 2);
    EXPECT_EQ(GetVorelLastError(nullptr, 0), -1);
    // The next failing reader replaces it.
    short small = 0;
    EXPECT_EQ(t.GetShortValueAt(small, "I"), 0);
    EXPECT_EQ(GetVorelLastError(why, sizeof why), -1);
    EXPECT_NE(std::strstr(why, "GetShortValueAt reads nothing"), nullptr) << why;
    // An index naming no column and a name that names none are no failure
    // of the type: nothing is recorded for them.
    ASSERT_TRUE(t.MoveFirst());
    EXPECT_EQ(GetVorelLastError(nullptr, 0), 0);
    EXPECT_EQ(t.GetLongValueAt(value, 99), 0);
    EXPECT_EQ(t.GetLongValueAt(value, "NOTHING"), 0);
    EXPECT_EQ(GetVorelLastError(nullptr, 0), 0);
    // Any operation clears it, as every operation clears the last failure.
    EXPECT_EQ(t.GetLongValueAt(value, "BI"), 0);
    EXPECT_EQ(GetVorelLastError(nullptr, 0), -1);
    EXPECT_FALSE(t.MoveNext());
    EXPECT_EQ(GetVorelLastError(nullptr, 0), 0);
}

}  // namespace
