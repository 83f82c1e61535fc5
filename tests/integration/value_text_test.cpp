// GetTextValueAt against a real Firebird: every type the library reads, as
// text, at the boundaries of each type, cut and by name.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "query_fixture.h"

namespace vorel_test {
namespace {

using ValueTextTest = FirstRowTest;

// The text of column index, read into a buffer of len bytes that starts out
// holding junk.
std::string TextOf(CTable& table, int index, int len = 128) {
    // The buffer has one byte more than the reader is told about, and it is all '#', so a reader
    // that forgets its terminator gives a text with junk in it instead of a lucky match.
    std::vector<char> text(static_cast<std::size_t>(len) + 1, '#');
    char* result = table.GetTextValueAt(text.data(), len, index);
    EXPECT_EQ(result, text.data());
    return text.data();
}

// The position of a case in the array is also its column index in the query, so the test below can
// walk both with one counter.
struct TextCase {
    const char* expression;
    const char* text;
};

// One row of a query per case: each expression a column.
const TextCase kTextCases[] = {
    {"CAST(0 AS SMALLINT)", "0"},
    {"CAST(-32768 AS SMALLINT)", "-32768"},
    {"CAST(32767 AS SMALLINT)", "32767"},
    {"CAST(-2147483648 AS INTEGER)", "-2147483648"},
    {"CAST(2147483647 AS INTEGER)", "2147483647"},
    {"CAST(-9223372036854775808 AS BIGINT)", "-9223372036854775808"},
    {"CAST(9223372036854775807 AS BIGINT)", "9223372036854775807"},
    {"COUNT(*)", "1"},
    {"CAST(-1234.23 AS NUMERIC(9,2))", "-1234.23"},
    {"CAST(0.01 AS NUMERIC(9,2))", "0.01"},
    {"CAST(-0.5 AS NUMERIC(4,2))", "-0.50"},
    {"CAST(1.5 AS NUMERIC(18,4))", "1.5000"},
    {"CAST(0 AS DECIMAL(9,3))", "0.000"},
    {"CAST(-3.2 AS DECIMAL(3,1))", "-3.2"},
    {"CAST(123456789012345.67 AS NUMERIC(18,2))", "123456789012345.67"},
    {"CAST(-92233720368547758.08 AS NUMERIC(18,2))", "-92233720368547758.08"},
    {"CAST(0.000000000000000001 AS NUMERIC(18,18))", "0.000000000000000001"},
    {"CAST(0.1 AS DOUBLE PRECISION)", "0.1"},
    {"CAST(-2.5 AS DOUBLE PRECISION)", "-2.5"},
    {"CAST(1 AS DOUBLE PRECISION) / 3", "0.3333333333333333"},
    {"CAST(1e300 AS DOUBLE PRECISION)", "1e+300"},
    {"CAST(123456789 AS DOUBLE PRECISION)", "123456789"},
    {"CAST(0.1 AS FLOAT)", "0.1"},
    {"CAST(16777216 AS FLOAT)", "16777216"},
    {"DATE '2024-02-29'", "2024-02-29"},
    {"DATE '0001-01-01'", "0001-01-01"},
    {"DATE '9999-12-31'", "9999-12-31"},
    {"DATE '1858-11-17'", "1858-11-17"},
    {"DATE '1582-10-04'", "1582-10-04"},
    {"DATE '1900-03-01'", "1900-03-01"},
    {"TIME '13:45:07.1234'", "13:45:07.1234"},
    {"TIME '00:00:00'", "00:00:00.0000"},
    {"TIME '23:59:59.9999'", "23:59:59.9999"},
    {"TIMESTAMP '2024-02-29 13:45:07.1234'", "2024-02-29 13:45:07.1234"},
    {"TIMESTAMP '0001-01-01 00:00:00'", "0001-01-01 00:00:00.0000"},
    {"TRUE", "TRUE"},
    {"FALSE", "FALSE"},
    {"CAST('abc' AS VARCHAR(10))", "abc"},
    {"CAST('' AS VARCHAR(10))", ""},
    {"CAST('ab' AS CHAR(5))", "ab   "},
    {"CAST('abcde' AS CHAR(5))", "abcde"},
    // UTF-8 text: 3 characters declared, held in 12 bytes of the client's
    // buffer.
    {"CAST(_UTF8 'é' AS CHAR(3) CHARACTER SET UTF8)", "\xC3\xA9  "},
    {"CAST(_UTF8 'aé€' AS CHAR(3) CHARACTER SET UTF8)", "a\xC3\xA9\xE2\x82\xAC"},
    {"CAST(_UTF8 'é' AS VARCHAR(3) CHARACTER SET UTF8)", "\xC3\xA9"},
    {"CAST('ab' AS CHAR(4) CHARACTER SET WIN1252)", "ab  "},
    {"CAST('a text blob' AS BLOB SUB_TYPE TEXT)", "a text blob"},
};

TEST_F(ValueTextTest, GivesEveryTypeAsText) {
    CTable& query = QueryEach(kTextCases);
    int index = 0;
    for (const TextCase& c : kTextCases) {
        EXPECT_EQ(TextOf(query, index), c.text) << c.expression;
        // The flag is checked for each case because an empty text alone proves little: CAST('' AS
        // VARCHAR(10)) gives "" and is still not NULL.
        EXPECT_FALSE(query.isFieldNull()) << c.expression;
        ++index;
    }
    char text[8];
    EXPECT_EQ(GetVorelLastError(text, sizeof text), 0);
}

TEST_F(ValueTextTest, CutsToLenAndGivesNullAsEmpty) {
    CTable& query = Query(
        "SELECT CAST(-1234.23 AS NUMERIC(9,2)) AS N, CAST('ab' AS CHAR(5)) AS C, "
        "CAST('a text blob' AS BLOB SUB_TYPE TEXT) AS B, CAST(NULL AS INTEGER) AS Z, "
        "DATE '2024-02-29' AS D FROM RDB$DATABASE");
    // The length counts the terminator: 4 leaves room for three characters of -1234.23, 9 is the
    // exact fit for its eight, and 1 holds the terminator alone.
    EXPECT_EQ(TextOf(query, 0, 4), "-12");
    EXPECT_EQ(TextOf(query, 0, 9), "-1234.23");
    EXPECT_EQ(TextOf(query, 0, 1), "");
    // CHAR(5) holds 'ab' padded with three spaces, so a cut to three characters keeps one of them.
    EXPECT_EQ(TextOf(query, 1, 4), "ab ");
    EXPECT_EQ(TextOf(query, 2, 7), "a text");
    EXPECT_EQ(TextOf(query, 2, 12), "a text blob");
    EXPECT_EQ(TextOf(query, 3), "");
    // The flag belongs to the latest read, so it has to be checked before column 4 is read, which
    // clears it.
    EXPECT_TRUE(query.isFieldNull());
    EXPECT_EQ(TextOf(query, 4), "2024-02-29");
    EXPECT_FALSE(query.isFieldNull());

    // By name, and for a name or an index naming no column.
    char text[32];
    EXPECT_STREQ(query.GetTextValueAt(text, sizeof text, "D"), "2024-02-29");
    EXPECT_STREQ(query.GetTextValueAt(text, sizeof text, "B"), "a text blob");
    // Without fresh junk the "a text blob" of the read before would still be there; with it, an
    // empty result shows that the failed lookup itself wrote the terminator.
    std::memset(text, '#', sizeof text);
    EXPECT_STREQ(query.GetTextValueAt(text, sizeof text, "NOPE"), "");
    std::memset(text, '#', sizeof text);
    // The query has five columns, 0 to 4, so 5 is the first index past the end.
    EXPECT_STREQ(query.GetTextValueAt(text, sizeof text, 5), "");
    EXPECT_STREQ(query.GetTextValueAt(text, sizeof text, -1), "");
    // Nowhere to write: nothing written.
    text[0] = '#';
    // With a length of 0 there is no room even for a terminator: the pointer comes back and the
    // '#' must survive. The check looks at one byte, as the buffer need not hold a finished text.
    EXPECT_EQ(query.GetTextValueAt(text, 0, 0), text);
    EXPECT_EQ(text[0], '#');
    EXPECT_EQ(query.GetTextValueAt(nullptr, 8, 0), nullptr);
}

TEST_F(ValueTextTest, GivesNothingForABinaryBlobAndSaysWhy) {
    Run("CREATE TABLE HOLDER (ID INTEGER, BYTES BLOB SUB_TYPE BINARY, LIST INTEGER[3])");
    // LIST is left out of the insert and so is NULL, which the second half of the test relies on.
    Run({"INSERT INTO HOLDER (ID, BYTES) VALUES (1, x'0102')"});
    CTable& query = Query("SELECT BYTES, LIST FROM HOLDER");
    char text[512];
    std::memset(text, '#', sizeof text);
    EXPECT_STREQ(query.GetTextValueAt(text, sizeof text, 0), "");
    // The message goes into the same buffer as the value, so the empty text has to be checked
    // before this call overwrites it.
    EXPECT_EQ(GetVorelLastError(text, sizeof text), -1);
    EXPECT_NE(std::strstr(text, "BLOB of subtype 0"), nullptr) << text;
    EXPECT_NE(std::strstr(text, "GetBlobValueAt"), nullptr) << text;
    // An array cannot be given a value in SQL: a NULL is no failure.
    EXPECT_STREQ(query.GetTextValueAt(text, sizeof text, 1), "");
    EXPECT_TRUE(query.isFieldNull());
    // The error is that of the latest read: reading the NULL array takes the -1 left by the blob
    // back to 0.
    EXPECT_EQ(GetVorelLastError(text, sizeof text), 0);
}

TEST_F(ValueTextTest, ReadsTextBlobsInPieces) {
    // A text blob longer than any one piece the client hands over.
    Run("CREATE TABLE NOTES (BODY BLOB SUB_TYPE TEXT)");
    // The first piece is cast to a blob so that the joined text can outgrow a VARCHAR: 3 x 30000 +
    // 10000 = 100000 characters. Each piece is a multiple of ten long, so the ten-letter pattern
    // runs on unbroken across the joints.
    Run(
        {"INSERT INTO NOTES SELECT CAST(LPAD('', 30000, 'abcdefghij') AS BLOB SUB_TYPE TEXT) || "
         "LPAD('', 30000, 'abcdefghij') || LPAD('', 30000, 'abcdefghij') || LPAD('', 10000, 'abcdefghij') "
         "FROM RDB$DATABASE"});
    CTable& query = Query("SELECT BODY FROM NOTES");
    // One byte more than the text, for the terminator; a smaller buffer would cut the body and
    // fail the size check.
    std::vector<char> text(100001, '#');
    query.GetTextValueAt(text.data(), static_cast<int>(text.size()), 0);
    const std::string body = text.data();
    ASSERT_EQ(body.size(), 100000u);
    EXPECT_EQ(body.substr(0, 12), "abcdefghijab");
    // 99990 is a multiple of ten, so the last ten characters are one whole pattern. Together with
    // the size this shows that the end of the blob arrived in its place.
    EXPECT_EQ(body.substr(99990), "abcdefghij");
}

}  // namespace
}  // namespace vorel_test
