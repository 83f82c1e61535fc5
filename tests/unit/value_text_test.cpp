// GetTextValueAt against the fake client: what a real engine gives only in
// other settings (dialect 1 scaled doubles, other character sets, arrays),
// and the calls a text blob's text costs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake_control.h"
#include "fake_query_fixture.h"
#include "vorel.h"

namespace {

using Names = std::vector<std::string>;
using TextReadingTest = fake::RowQueryTest;

// Firebird's character set numbers, as the low byte of a text column's sqlsubtype.
constexpr short kUnicodeFss = 3;
constexpr short kUtf8 = 4;
constexpr short kSjis = 5;
constexpr short kUnicodeCollation = 2 << 8;

std::string TextOf(CTable& table, int index, int len = 64) {
    std::vector<char> text(static_cast<std::size_t>(len) + 1, '#');
    table.GetTextValueAt(text.data(), len, index);
    return text.data();
}

TEST_F(TextReadingTest, GivesScaledDoublesFloatsAndCharsOfEveryCharacterSet) {
    fake::Result result;
    result.columns = {
        {SQL_DOUBLE, -2, 8, 0, "D1"},          // a dialect 1 NUMERIC(15,2)
        {SQL_DOUBLE, -2, 8, 0, "D2"},          //
        {SQL_FLOAT, 0, 4, 0, "F"},             //
        {SQL_TEXT, 0, 9, kUnicodeFss, "FSS"},  // CHAR(3) CHARACTER SET UNICODE_FSS
        {SQL_TEXT, 0, 8, kUtf8 | kUnicodeCollation, "COLLATED"},
        {SQL_TEXT, 0, 4, kSjis, "SJIS"},  // CHAR(2): bytes as they are
        {SQL_TEXT, 0, 8, kUtf8, "FULL"},  // every byte a character's
    };
    result.rows = {{fake::Value::Double(1.5), fake::Value::Double(123.456), fake::Value::Float(3.14159f),
                    fake::Value::Text("\xC3\xA9       "), fake::Value::Text("a       "), fake::Value::Text("ab  "),
                    fake::Value::Text("\xF0\x9F\x98\x80\xF0\x9F\x98\x80")}};
    CTable& t = Query(result);
    EXPECT_EQ(TextOf(t, 0), "1.50");
    EXPECT_EQ(TextOf(t, 1), "123.46");
    EXPECT_EQ(TextOf(t, 2), "3.14159");
    EXPECT_EQ(TextOf(t, 3), "\xC3\xA9  ");
    EXPECT_EQ(TextOf(t, 4), "a ");
    EXPECT_EQ(TextOf(t, 5), "ab  ");
    EXPECT_EQ(TextOf(t, 6), "\xF0\x9F\x98\x80\xF0\x9F\x98\x80");
    // The padding is cut to len as the characters are.
    EXPECT_EQ(TextOf(t, 3, 4), "\xC3\xA9 ");
    EXPECT_EQ(fake::CallNames(), Names{});
}

TEST_F(TextReadingTest, ReadsATextBlobThroughTheClientAsFarAsItFits) {
    const ISC_QUAD id = fake::BlobId(7);
    fake::SetBlob(id, {"first piece, ", "second piece"});
    fake::Result result;
    result.columns = {{SQL_BLOB, 0, 8, isc_blob_text, "BODY"}};
    result.rows = {{fake::Value::Blob(id)}};
    CTable& t = Query(result);

    EXPECT_EQ(TextOf(t, 0), "first piece, second piece");
    EXPECT_EQ(fake::CallNames(),
              (Names{"isc_open_blob2", "isc_get_segment", "isc_get_segment", "isc_get_segment", "isc_close_blob"}));
    EXPECT_EQ(fake::Live().blobs, 0);

    // Cut: no piece asks for more than the room left before the terminator.
    fake::ClearCalls();
    EXPECT_EQ(TextOf(t, 0, 9), "first pi");
    const std::vector<fake::Call> pieces = fake::CallsNamed("isc_get_segment");
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].Value("bufferLength"), 8);
    EXPECT_EQ(fake::Live().blobs, 0);

    // A blob the client cannot open: the empty text and the client's error.
    fake::Fail("isc_open_blob2", isc_bad_segstr_id);
    char text[32];
    EXPECT_STREQ(t.GetTextValueAt(text, sizeof text, "BODY"), "");
    EXPECT_EQ(GetVorelLastError(text, sizeof text), isc_bad_segstr_id);

    // Once the transaction has ended there is no blob to read.
    ASSERT_TRUE(t.Commit());
    fake::ClearCalls();
    EXPECT_STREQ(t.GetTextValueAt(text, sizeof text, 0), "");
    EXPECT_EQ(fake::CallNames(), Names{});
    EXPECT_EQ(GetVorelLastError(text, sizeof text), -1);
    EXPECT_STREQ(text, "the table has no transaction");
}

// Integers at a positive scale have as many zeros after their digits; a
// scaled double has every digit before its point, however large (the
// largest has 309), and as many decimals as its scale.
TEST_F(TextReadingTest, GivesPositiveScalesAndTheLargestScaledDoublesWhole) {
    fake::Result result;
    result.columns = {{SQL_LONG, 2, 4, 1, "HUNDREDS"},     {SQL_SHORT, 1, 2, 1, "TENS"},
                      {SQL_INT64, 18, 8, 1, "HUGE"},       {SQL_DOUBLE, -2, 8, 0, "LARGE"},
                      {SQL_DOUBLE, -18, 8, 0, "LARGEST"},  {SQL_DOUBLE, -2, 8, 0, "NEAR"}};
    result.rows = {{fake::Value::Long(5), fake::Value::Short(-7), fake::Value::Int64(1), fake::Value::Double(1e300),
                    fake::Value::Double(-1.7976931348623157e308), fake::Value::Double(1e40)}};
    CTable& t = Query(result);
    EXPECT_EQ(TextOf(t, 0), "500");
    EXPECT_EQ(TextOf(t, 1), "-70");
    EXPECT_EQ(TextOf(t, 2), "1" + std::string(18, '0'));
    for (int i = 3; i <= 5; ++i) {
        SCOPED_TRACE(i);
        const std::string text = TextOf(t, i, 400);
        EXPECT_EQ(GetVorelLastError(nullptr, 0), 0);
        const std::size_t point = text.find('.');
        ASSERT_NE(point, std::string::npos) << text;
        EXPECT_EQ(text.size() - point - 1, i == 4 ? 18u : 2u) << text;
        EXPECT_EQ(point, i == 3 ? 301u : i == 4 ? 310u : 41u) << text;
    }
    EXPECT_EQ(TextOf(t, 3, 400).substr(0, 20), "10000000000000000525");
    EXPECT_EQ(TextOf(t, 4, 400).substr(0, 18), "-17976931348623157");
    // Cut to len as any text.
    EXPECT_EQ(TextOf(t, 3, 6), "10000");
}

TEST_F(TextReadingTest, GivesNothingForAnArrayOrABinaryBlobAndSaysWhy) {
    fake::Result result;
    result.columns = {{SQL_ARRAY, 0, 8, 0, "LIST"},
                      {SQL_BLOB, 0, 8, 0, "BYTES"},
                      {SQL_LONG, 0, 4, 0, "ID"},
                      {SQL_INT64, -40, 8, 1, "ODD"}};
    result.rows = {{fake::Value::Blob(fake::BlobId(1)), fake::Value::Blob(fake::BlobId(2)), fake::Value::Long(1),
                    fake::Value::Int64(-1)}};
    CTable& t = Query(result);
    char text[512];
    std::memset(text, '#', sizeof text);
    EXPECT_STREQ(t.GetTextValueAt(text, sizeof text, 0), "");
    EXPECT_FALSE(t.isFieldNull());
    EXPECT_EQ(GetVorelLastError(text, sizeof text), -1);
    EXPECT_STREQ(text,
                 "GetTextValueAt reads nothing from the column at index 0 (LIST): it is of type ARRAY, which no "
                 "reader reads");
    EXPECT_STREQ(t.GetTextValueAt(text, sizeof text, "BYTES"), "");
    EXPECT_EQ(GetVorelLastError(text, sizeof text), -1);
    EXPECT_STREQ(text,
                 "GetTextValueAt reads nothing from the column at index 1 (BYTES): it is of type BLOB of subtype 0 "
                 "(binary), which GetBlobValueAt reads");
    // A scale no client describes has no text; the reason names the reader
    // of its type, not GetTextValueAt itself.
    EXPECT_STREQ(t.GetTextValueAt(text, sizeof text, "ODD"), "");
    EXPECT_EQ(GetVorelLastError(text, sizeof text), -1);
    EXPECT_STREQ(text,
                 "GetTextValueAt reads nothing from the column at index 3 (ODD): it is of type NUMERIC (BIGINT at "
                 "scale -40), which GetDecimalValueAt reads");
    EXPECT_EQ(fake::CallNames(), Names{});
    // A value read clears what the failure before it left.
    EXPECT_STREQ(t.GetTextValueAt(text, sizeof text, 2), "1");
    EXPECT_EQ(GetVorelLastError(nullptr, 0), 0);
}

}  // namespace
