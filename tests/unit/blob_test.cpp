// CTable blob reading against the fake client: the calls made, and that
// every blob opened is closed on every path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fake_control.h"
#include "fake_fixture.h"
#include "vorel.h"

namespace {

// Reads one blob column through GetBlobSize and GetBlobValueAt and compares both the bytes that
// reach the buffer and the client calls that were logged. The fixture programs the fake client
// with one row, opens it and clears the log; a test then scripts answers or failures, reads, and
// checks the result. Since the checks count calls, the log has to be cleared before each read that
// is measured. SegmentSizeTest runs reads on the same row with a configured piece size, where the
// rules for a full buffer and for the terminator differ.
constexpr char kMarker = '#';
// Column indexes, in the order of result.columns in SetUp.
constexpr int kBlob = 0;
constexpr int kVarying = 1;
constexpr int kText = 2;
constexpr int kLong = 3;

// 200 bytes in one stored segment: the library reads it as pieces of 80, 80
// and 40, then an end-of-blob answer.
std::string TwoHundredBytes() {
    std::string bytes;
    // The zero bytes (0, 7, 14 and so on) catch a reader that treats the blob as a C string. The
    // pattern repeats only after 182 bytes, so pieces starting at 0, 80 and 160 differ and a
    // swapped or repeated one shows.
    for (int i = 0; i < 200; ++i) bytes += static_cast<char>(i % 7 == 0 ? 0 : 'a' + i % 26);
    return bytes;
}

class BlobReadingTest : public fake::ClientTest {
protected:
    void SetUp() override {
        fake::ClientTest::SetUp();
        fake::Result result;
        result.columns = {{SQL_BLOB + 1, 0, 8, 0, "BL"},
                          {SQL_VARYING + 1, 0, 10, 0, "V"},
                          {SQL_TEXT + 1, 0, 10, 0, "C"},
                          {SQL_LONG, 0, 4, 0, "I"}};
        result.rows = {{fake::Value::Blob(fake::BlobId(7)), fake::Value::Text("abcdef"), fake::Value::Text("ab"),
                        fake::Value::Long(42)}};
        fake::SetResult(result);
        fake::SetBlob(fake::BlobId(7), {TwoHundredBytes()});
        ASSERT_TRUE(db.Connect("user", "password"));
        table.reset(new CTable(db));
        ASSERT_TRUE(table->ExecQuery("SELECT BL, V, C, I FROM T"));
        ASSERT_FALSE(table->IsEof());
        // Drops the calls of connecting and opening, so that a test sees just those of its own
        // reads.
        fake::ClearCalls();
    }

    void TearDown() override {
        // The table was made on db, so it is released while the connection still stands; the
        // fake's own teardown comes last.
        table.reset();
        db.Disconnect();
        fake::ClientTest::TearDown();
    }

    // Reads the blob column into len bytes (and some more) of marker.
    std::vector<char> ReadBlob(unsigned long len) {
        // The 8 bytes past len are never offered to the library, so a changed marker there shows a
        // write beyond the buffer. The marker does not occur in the test blobs.
        std::vector<char> buffer(len + 8, kMarker);
        EXPECT_EQ(table->GetBlobValueAt(buffer.data(), len, kBlob), buffer.data());
        return buffer;
    }

    // Every blob opened was closed, once.
    void ExpectEveryOpenBlobClosed() {
        int opened = 0;
        for (const fake::Call& call : fake::CallsNamed("isc_open_blob2"))
            if (call.Value("blobAfter") != 0) ++opened;
        EXPECT_EQ(fake::CountOf("isc_close_blob"), opened);
        // Equal counts alone could hide one blob closed twice and another left open.
        EXPECT_EQ(fake::Live().blobs, 0);
    }

    // Declared before table, so that it is also destroyed after it.
    CDataBase db{"test.fdb"};
    std::unique_ptr<CTable> table;
};

// The first count bytes hold the blob's first bytes and every byte after
// them the marker; a read that copied nothing leaves the empty string.
void ExpectPrefix(const std::vector<char>& buffer, std::size_t count) {
    // Compared by length, because the data holds zero bytes.
    EXPECT_EQ(std::string(buffer.data(), count), TwoHundredBytes().substr(0, count));
    std::size_t untouched = count;
    if (count == 0) {
        // With nothing copied, byte 0 is the terminator and the markers start at 1. With data
        // copied there is no terminator: after 80 bytes, buffer[80] must still be the marker.
        EXPECT_EQ(buffer[0], 0);
        untouched = 1;
    }
    for (std::size_t i = untouched; i < buffer.size(); ++i)
        ASSERT_EQ(buffer[i], kMarker) << "byte " << i << " was written";
}

TEST_F(BlobReadingTest, SizeAsksTheClientForTheTotalLengthInTheTablesTransaction) {
    EXPECT_EQ(table->GetBlobSize(kBlob), 200u);
    // The answer's length and value are decoded by the client.
    EXPECT_EQ(fake::CallNames(), (std::vector<std::string>{"isc_open_blob2", "isc_blob_info", "isc_vax_integer",
                                                           "isc_vax_integer", "isc_close_blob"}));
    const fake::Call open = fake::CallsNamed("isc_open_blob2")[0];
    EXPECT_EQ(open.Value("db"), 1001);
    EXPECT_EQ(open.Value("tra"), 2001);
    // The handle goes in as 0 and the client fills it in; blobAfter is the value that the later
    // calls must carry.
    EXPECT_EQ(open.Value("blob"), 0);
    EXPECT_EQ(open.Value("idHigh"), 0);
    EXPECT_EQ(open.Value("idLow"), 7);
    EXPECT_EQ(open.Value("bpbLength"), 0);
    const fake::Call info = fake::CallsNamed("isc_blob_info")[0];
    EXPECT_EQ(info.Value("blob"), open.Value("blobAfter"));
    EXPECT_EQ(info.Value("itemLength"), 1);
    EXPECT_EQ(info.Text("items"), std::string(1, isc_info_blob_total_length));
    EXPECT_EQ(info.Value("bufferLength"), 20);
    EXPECT_EQ(fake::CallsNamed("isc_close_blob")[0].Value("blob"), open.Value("blobAfter"));
    ExpectEveryOpenBlobClosed();
}

TEST_F(BlobReadingTest, SizeComesOnlyFromATotalLengthAnswer) {
    // An answer is an item byte, a two-byte length and the value, both with the low byte first,
    // then an end byte. So 10 27 is 0x2710, or 10000, and 40 42 0f 00 is 0x0f4240, or 1000000. The
    // strings are built with explicit lengths because they contain zero bytes.
    const struct {
        const char* what;
        std::string answer;
        unsigned long size;
    } cases[] = {
        {"end at once", std::string("\x01", 1), 0},
        {"truncated", std::string("\x02", 1), 0},
        {"zero length", std::string("\x06\x00\x00", 3), 0},
        {"another item", std::string("\x05\x02\x00\x10\x00", 5), 0},
        {"one byte", std::string("\x06\x01\x00\x2a\x01", 5), 42},
        {"two bytes", std::string("\x06\x02\x00\x10\x27\x01", 6), 10000},
        {"four bytes", std::string("\x06\x04\x00\x40\x42\x0f\x00\x01", 8), 1000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake::SetBlobInfo(fake::BlobId(7), c.answer);
        fake::ClearCalls();
        EXPECT_EQ(table->GetBlobSize(kBlob), c.size);
        // The lookup by column name must give the same size as the one by index.
        EXPECT_EQ(table->GetBlobSize("BL"), c.size);
        ExpectEveryOpenBlobClosed();
    }
}

TEST_F(BlobReadingTest, SizeFailuresCloseWhatWasOpened) {
    fake::Fail("isc_open_blob2");
    EXPECT_EQ(table->GetBlobSize(kBlob), 0u);
    // Without a handle there is nothing to ask and nothing to close.
    EXPECT_EQ(fake::CallNames(), (std::vector<std::string>{"isc_open_blob2"}));

    fake::ClearCalls();
    fake::Fail("isc_blob_info");
    EXPECT_EQ(table->GetBlobSize(kBlob), 0u);
    EXPECT_EQ(fake::CallNames(), (std::vector<std::string>{"isc_open_blob2", "isc_blob_info", "isc_close_blob"}));
    ExpectEveryOpenBlobClosed();

    // A failing close leaves the size already read.
    fake::ClearCalls();
    fake::Fail("isc_close_blob");
    EXPECT_EQ(table->GetBlobSize(kBlob), 200u);
    // The failed close is not tried again.
    EXPECT_EQ(fake::CountOf("isc_close_blob"), 1);
}

TEST_F(BlobReadingTest, ValueIsReadInPiecesOfEightyAndClosed) {
    const std::vector<char> value = ReadBlob(200);
    ExpectPrefix(value, 200);
    const std::vector<fake::Call> pieces = fake::CallsNamed("isc_get_segment");
    ASSERT_EQ(pieces.size(), 4u);
    // 80 + 80 + 40 makes 200; the fourth call finds the end and brings nothing. Each call offers
    // the full 80 bytes, even when fewer remain.
    const std::int64_t lengths[] = {80, 80, 40, 0};
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_EQ(pieces[i].Value("bufferLength"), 80);
        EXPECT_EQ(pieces[i].Value("length"), lengths[i]);
    }
    // The value is read without asking for the size first.
    EXPECT_EQ(fake::CountOf("isc_blob_info"), 0);
    ExpectEveryOpenBlobClosed();
}

TEST_F(BlobReadingTest, ValueStopsBeforeAPieceThatDoesNotFit) {
    const struct {
        unsigned long len;
        std::size_t copied;
        int pieces;  // isc_get_segment calls made
    } cases[] = {{1000, 200, 4}, {200, 200, 4}, {199, 160, 3}, {150, 80, 2}, {80, 80, 2}, {79, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE("len " + std::to_string(c.len));
        fake::ClearCalls();
        ExpectPrefix(ReadBlob(c.len), c.copied);
        EXPECT_EQ(fake::CountOf("isc_get_segment"), c.pieces);
        ExpectEveryOpenBlobClosed();
    }
}

TEST_F(BlobReadingTest, SegmentsShorterThanAPieceFollowEachOther) {
    fake::SetBlob(fake::BlobId(7), {"abc", std::string("d\0f", 3), "ghij"});
    std::vector<char> value(16, kMarker);
    // The segments add up to 3 + 3 + 4 = 10 bytes, which fill len exactly; byte 10 keeps its
    // marker.
    table->GetBlobValueAt(value.data(), 10, kBlob);
    EXPECT_EQ(std::string(value.data(), 11), std::string("abcd\0fghij#", 11));
    // Markers again, or the bytes of the first read would pass for those of the second.
    std::memset(value.data(), kMarker, value.size());
    // After 6 bytes the last segment would end at 10, past 9, so it is left out whole.
    table->GetBlobValueAt(value.data(), 9, kBlob);
    EXPECT_EQ(std::string(value.data(), 7), std::string("abcd\0f#", 7));
    ExpectEveryOpenBlobClosed();
}

// With [Blob] SegmentSize set, pieces of up to that size go straight into
// dst, never more than the room left in it.
class SegmentSizeTest : public BlobReadingTest {
protected:
    void SetUp() override {
        // The query is opened first, under the fixture's own configuration; the new one applies to
        // the reads in the tests.
        BlobReadingTest::SetUp();
        // The table's handles stay valid; the next call loads the client anew.
        UseConfiguration("[ConfigPath]\nPathName=" + vorel_test::DefaultClientPath() +
                         "\n[Blob]\nSegmentSize=100\n");
    }
};

TEST_F(SegmentSizeTest, PiecesFillDstAndATerminatorFollowsOnlyWhereRoomIsLeft) {
    // Each call asks for the smaller of 100 and the room left. With 202, two full pieces leave
    // room for 2, and that call finds the end. With 150, the second piece is cut to 50 instead of
    // being dropped. With 200, no room is left after two pieces, so no third call is made.
    const struct {
        unsigned long len;
        std::vector<std::int64_t> asked;   // bufferLength of each isc_get_segment call
        std::vector<std::int64_t> lengths;  // count written by each
    } cases[] = {
        {1000, {100, 100, 100}, {100, 100, 0}},  // the whole blob, then the end of it
        {202, {100, 100, 2}, {100, 100, 0}},
        {201, {100, 100, 1}, {100, 100, 0}},
        {200, {100, 100}, {100, 100}},  // the blob's size: all of it, no call for the end
        {150, {100, 50}, {100, 50}},
        {101, {100, 1}, {100, 1}},
        {100, {100}, {100}},
        {2, {2}, {2}},
        {1, {1}, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("len " + std::to_string(c.len));
        fake::ClearCalls();
        const std::vector<char> value = ReadBlob(c.len);
        const std::size_t copied = std::min<std::size_t>(200, c.len);
        EXPECT_EQ(std::string(value.data(), copied), TwoHundredBytes().substr(0, copied));
        // A full buffer has no terminator, and the markers start at len. With 202, byte 200 is the
        // terminator and byte 201 must still be a marker.
        std::size_t untouched = c.len;
        if (copied < c.len) {
            EXPECT_EQ(value[copied], 0) << "the terminator";
            untouched = copied + 1;
        }
        for (std::size_t i = untouched; i < value.size(); ++i) ASSERT_EQ(value[i], kMarker) << "byte " << i;
        const std::vector<fake::Call> pieces = fake::CallsNamed("isc_get_segment");
        // Stops here on a different count, since the loop indexes asked and lengths by call.
        ASSERT_EQ(pieces.size(), c.asked.size());
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_EQ(pieces[i].Value("bufferLength"), c.asked[i]) << "call " << i;
            EXPECT_EQ(pieces[i].Value("length"), c.lengths[i]) << "call " << i;
        }
        EXPECT_EQ(fake::CountOf("isc_open_blob2"), 1);
        ExpectEveryOpenBlobClosed();
    }
}

TEST_F(SegmentSizeTest, ShortSegmentsFollowEachOtherAndAFailureEndsTheText) {
    fake::SetBlob(fake::BlobId(7), {"abc", std::string("d\0f", 3), "ghij"});
    std::vector<char> value(16, kMarker);
    table->GetBlobValueAt(value.data(), 16, kBlob);
    // Ten bytes of data, the terminator at index 10, and an untouched marker at 11.
    EXPECT_EQ(std::string(value.data(), 12), std::string("abcd\0fghij\0#", 12));

    // The second piece fails: the first one stays, terminated.
    fake::Fail("isc_get_segment", isc_random, 2);
    std::memset(value.data(), kMarker, value.size());
    table->GetBlobValueAt(value.data(), 16, kBlob);
    EXPECT_EQ(std::string(value.data(), 5), std::string("abc\0#", 5));
    ExpectEveryOpenBlobClosed();
}

TEST_F(SegmentSizeTest, TextColumnsAndSizesAreUnchanged) {
    EXPECT_EQ(table->GetBlobSize(kBlob), 200u);
    char text[8];
    // The length includes the terminator, so 4 leaves room for three characters.
    EXPECT_STREQ(table->GetBlobValueAt(text, 4, kVarying), "abc");
    // The fixed-length column is padded with spaces to 10; 8 bytes hold seven characters of it and
    // the terminator.
    EXPECT_STREQ(table->GetBlobValueAt(text, sizeof text, kText), "ab     ");
}

// Status and result of the second isc_get_segment call, and what reaches dst.
// A client that reports more bytes than it was asked for (and wrote) moves
// no read past the room given: a text blob's text ends inside it.
TEST_F(SegmentSizeTest, ACountAboveWhatWasAskedIsTakenAsWhatWasAsked) {
    fake::Result result;
    result.columns = {{SQL_BLOB + 1, 1, 8, isc_blob_text, "TX"}};
    result.rows = {{fake::Value::Blob(fake::BlobId(7))}};
    fake::SetResultFor("SELECT TX FROM T", result);
    ASSERT_TRUE(table->ExecQuery("SELECT TX FROM T"));
    fake::OverstateSegments(100);
    std::vector<char> buffer(200, kMarker);
    EXPECT_STREQ(table->GetTextValueAt(buffer.data(), 8, 0), TwoHundredBytes().substr(0, 7).c_str());
    for (std::size_t i = 8; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], kMarker) << "byte " << i << " was written";
    fake::OverstateSegments(0);
}

// A VARCHAR whose length prefix, as the client wrote it, passes the column's
// width is read as its width: no byte past the column's buffer.
TEST_F(BlobReadingTest, AVaryingPrefixPastItsWidthIsReadAsTheWidth) {
    fake::OverstateVaryingLengths(100);
    ASSERT_TRUE(table->ExecQuery("SELECT BL, V, C, I FROM T"));
    fake::OverstateVaryingLengths(0);
    EXPECT_EQ(table->GetBlobSize(1), 11u);
    char text[200];
    EXPECT_EQ(std::string(table->GetBlobValueAt(text, sizeof text, 1)).substr(0, 6), "abcdef");
    EXPECT_EQ(std::strlen(table->GetStringValueAt(text, sizeof text, 1)), 10u);
    EXPECT_EQ(std::strlen(table->GetTextValueAt(text, sizeof text, 1)), 10u);
}

// Status and result of the second isc_get_segment call, and what reaches dst.
TEST_F(BlobReadingTest, SegmentFailureNeedsBothStatusEntriesAndAnUnknownAnswer) {
    // A piece counts as failed when status entries 0 and 1 are both set and the answer is neither
    // isc_segment nor isc_segstr_eof. A failure on the second call leaves the first 80 bytes. The
    // end-of-blob answer still keeps the second piece, hence 160, and the other cases read on to
    // 200.
    const struct {
        const char* what;
        std::vector<ISC_STATUS> status;
        ISC_STATUS result;
        std::size_t copied;
    } cases[] = {
        {"error status and answer", {1, isc_random}, isc_random, 80},
        {"entry 0 not 1 but set", {2, isc_random}, isc_random, 80},
        {"error status, answer 0", {1, isc_random}, 0, 80},
        {"more of the segment", {1, isc_random}, isc_segment, 200},
        {"end of the blob", {1, isc_random}, isc_segstr_eof, 160},
        {"entry 0 clear", {0, isc_random}, isc_random, 200},
        {"entry 1 clear", {1, 0}, isc_random, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake::ClearCalls();
        fake::Answer answer;
        answer.status = c.status;
        answer.result = c.result;
        // A reader that missed the failure would therefore copy more than 80 bytes and be noticed.
        answer.perform = true;  // the piece is handed out all the same
        fake::Script("isc_get_segment", answer, 2);
        ExpectPrefix(ReadBlob(200), c.copied);
        ExpectEveryOpenBlobClosed();
    }
}

TEST_F(BlobReadingTest, ValueFailuresCloseWhatWasOpened) {
    fake::Fail("isc_open_blob2");
    // The buffer then holds just an empty string.
    ExpectPrefix(ReadBlob(200), 0);
    EXPECT_EQ(fake::CallNames(), (std::vector<std::string>{"isc_open_blob2"}));

    fake::ClearCalls();
    fake::Fail("isc_get_segment");
    ExpectPrefix(ReadBlob(200), 0);
    // The opened blob is closed although its first piece failed.
    EXPECT_EQ(fake::CallNames(), (std::vector<std::string>{"isc_open_blob2", "isc_get_segment", "isc_close_blob"}));
    ExpectEveryOpenBlobClosed();

    // A failing close leaves the data already copied.
    fake::ClearCalls();
    fake::Fail("isc_close_blob");
    ExpectPrefix(ReadBlob(200), 200);
    EXPECT_EQ(fake::CountOf("isc_close_blob"), 1);
}

TEST_F(BlobReadingTest, TextColumnsAndOtherTypesMakeNoClientCall) {
    // For text the size includes the terminator: 6 + 1 for "abcdef", and 10 + 1 for the padded
    // column whatever its text. The blob's 200 has no such extra byte.
    EXPECT_EQ(table->GetBlobSize(kVarying), 7u);
    EXPECT_EQ(table->GetBlobSize(kText), 11u);
    EXPECT_EQ(table->GetBlobSize(kLong), 0u);
    char text[8];
    EXPECT_STREQ(table->GetBlobValueAt(text, sizeof text, kVarying), "abcdef");
    EXPECT_STREQ(table->GetBlobValueAt(text, 4, kText), "ab ");
    // A column that is neither blob nor text reads as an empty string and has size 0.
    EXPECT_STREQ(table->GetBlobValueAt(text, sizeof text, kLong), "");
    EXPECT_TRUE(fake::Calls().empty());
}

TEST_F(BlobReadingTest, NothingIsOpenedWithoutATransaction) {
    ASSERT_TRUE(table->Commit());
    // The commit may log calls of its own, which must not count here.
    fake::ClearCalls();
    EXPECT_EQ(table->GetBlobSize(kBlob), 0u);
    ExpectPrefix(ReadBlob(200), 0);
    EXPECT_TRUE(fake::Calls().empty());
}

TEST_F(BlobReadingTest, NothingIsOpenedWhenTheClientIsNotReady) {
    // The next use of the client loads a build that lacks one entry point.
    UseClient(fake::ClientPathWithout("isc_commit_retaining"));
    fake::ClearCalls();
    EXPECT_EQ(table->GetBlobSize(kBlob), 0u);
    ExpectPrefix(ReadBlob(200), 0);
    EXPECT_TRUE(fake::Calls().empty());
    // Text columns do not need the client.
    EXPECT_EQ(table->GetBlobSize(kVarying), 7u);
    char text[8];
    EXPECT_STREQ(table->GetBlobValueAt(text, sizeof text, kVarying), "abcdef");
    // The table is released on the complete client again.
    UseClient(vorel_test::DefaultClientPath());
}

}  // namespace
