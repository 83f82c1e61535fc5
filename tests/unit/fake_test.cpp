// Checks of the fake client itself, where the other tests rely on it.
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "fake_fixture.h"
#include "test_platform.h"

// The fake's deprecated entry points are called here as a host would.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

using FakeTest = fake::ClientTest;

TEST_F(FakeTest, LibraryAndTestShareOneLoadedFake) {
    CDataBase db("shared.fdb");
    ASSERT_TRUE(db.Connect("user", "password"));

    // The library loaded the fake by the configured path; opening that path
    // again finds the copy this test links, not a second one.
    EXPECT_TRUE(vorel_test::IsLinkedModule(vorel_test::DefaultClientPath(), "isc_attach_database",
                                           reinterpret_cast<void*>(&isc_attach_database)));
    // Both numbers are read through the copy linked into the test. A second loaded copy would
    // count in its own statics, and these would then stay at 0.
    EXPECT_EQ(fake::CountOf("isc_attach_database"), 1);
    EXPECT_EQ(fake::Live().databases, 1);
}

// The answers below are those Firebird 3's own client gave to the same calls.

TEST_F(FakeTest, VaxIntegerDecodesLittleEndianWithTheSignInTheLastByte) {
    // The last byte taken decides the sign: one byte ff gives -1, while three bytes ff ff 01 give
    // 0x01ffff, positive because 01 is on top. Lengths 5 and 0 lie outside the accepted 1 to 4 and
    // give 0.
    const char bytes[] = {'\xff', '\xff', 1, 2, 3};
    struct Case {
        short length;
        ISC_LONG value;
    } cases[] = {{1, -1}, {2, -1}, {3, 0x01ffff}, {4, 0x0201ffff}, {5, 0}, {0, 0}};
    for (const Case& c : cases) EXPECT_EQ(isc_vax_integer(bytes, c.length), c.value) << c.length;
}

TEST_F(FakeTest, ExpandDpbAppendsTheIdentityToANewBlock) {
    // The block starts on the stack, so the call cannot grow it in place and has to hand back
    // another pointer.
    char local[] = {1, 5, 1, 90, 24, 1, 0};
    char* block = local;
    short length = sizeof local;
    // The argument list is variadic: pairs of item and text, ended by the 0. Each pair is appended
    // as item, length byte and text, so the 7 bytes grow by 2 + 6 and 2 + 9 to 26.
    isc_expand_dpb(&block, &length, isc_dpb_user_name, "SYSDBA", isc_dpb_password, "masterkey", 0);
    ASSERT_NE(block, local);
    // The local block ends in a zero byte, so both strings are built with explicit lengths; a C
    // string would lose it.
    EXPECT_EQ(std::string(block, length), std::string(local, sizeof local) + "\x1c\x06SYSDBA\x1d\x09masterkey");
    EXPECT_EQ(fake::Live().expandedBlocks, 1);
    // The new block belongs to the caller, who returns it through isc_free; the live count going
    // from 1 to 0 shows that it was the fake's.
    isc_free(block);
    EXPECT_EQ(fake::Live().expandedBlocks, 0);
}

TEST_F(FakeTest, BlobComesInPiecesOfTheBufferLength) {
    const std::string content(200, 'x');
    fake::SetBlob(fake::BlobId(5), {content});
    CDataBase db("blob.fdb");
    ASSERT_TRUE(db.Connect("user", "password"));
    CTable table(db);  // starts the transaction
    ISC_STATUS_ARRAY status;
    // The blob is opened directly on the client, under the attachment and transaction the library
    // started, so both handles are taken from the values recorded for those calls.
    isc_db_handle attachment = fake::HandleFrom(fake::CallsNamed("isc_attach_database")[0].Value("dbAfter"));
    isc_tr_handle transaction = fake::HandleFrom(fake::CallsNamed("isc_start_transaction")[0].Value("traAfter"));
    isc_blob_handle blob = 0;
    ISC_QUAD id = fake::BlobId(5);
    ASSERT_EQ(isc_open_blob2(status, &attachment, &transaction, &blob, &id, 0, nullptr), 0);

    const char items[] = {isc_info_blob_total_length};
    char answer[20];
    ASSERT_EQ(isc_blob_info(status, &blob, 1, items, sizeof answer, answer), 0);
    // The answer is the item, a two-byte length of 4, the value 200 (c8) in little-endian order
    // and the end mark: 1 + 2 + 4 + 1 = 8 bytes. The explicit 8 keeps the zeros inside the
    // literal.
    EXPECT_EQ(std::string(answer, 8), std::string("\x06\x04\x00\xc8\x00\x00\x00\x01", 8));

    // 200 bytes through an 80-byte buffer come as 80, 80 and 40. isc_segment says that more of the
    // segment is left, 0 that it ended with this piece, and isc_segstr_eof that nothing was read.
    struct Piece {
        ISC_STATUS result;
        unsigned short length;
    } expected[] = {{isc_segment, 80}, {isc_segment, 80}, {0, 40}, {isc_segstr_eof, 0}};
    for (const Piece& piece : expected) {
        char buffer[80];
        // 999 is no possible answer, so a length the call leaves unwritten shows up, at the end of
        // the blob too.
        unsigned short length = 999;
        EXPECT_EQ(isc_get_segment(status, &blob, &length, sizeof buffer, buffer), piece.result);
        EXPECT_EQ(status[1], piece.result);
        EXPECT_EQ(length, piece.length);
    }
    EXPECT_EQ(isc_close_blob(status, &blob), 0);
    EXPECT_EQ(fake::Live().blobs, 0);
}

TEST_F(FakeTest, DateAndTimeDecodersFillTheFieldsTheClientFills) {
    // Day 0 is 1858-11-17. The fields follow struct tm: years from 1900, months and days of the
    // year from 0, weekdays from Sunday as 0. So 60369 is 124, 1, 29, a Thursday (4), and day 31 +
    // 28 = 59.
    struct DateCase {
        ISC_DATE date;
        int year, month, day, weekday, yearDay;
    } dates[] = {
        {-678575, -1899, 0, 1, 1, 0},   // 0001-01-01
        {-1, -42, 10, 16, 2, 319},      // 1858-11-16
        {0, -42, 10, 17, 3, 320},       // 1858-11-17
        {15018, -1, 11, 30, 6, 363},    // 1899-12-30
        {15079, 0, 2, 1, 4, 59},        // 1900-03-01: 1900 has no leap day
        {40587, 70, 0, 1, 4, 0},        // 1970-01-01
        {51544, 100, 0, 1, 6, 0},       // 2000-01-01
        {51603, 100, 1, 29, 2, 59},     // 2000-02-29
        {51604, 100, 2, 1, 3, 60},      // 2000-03-01
        {54000, 106, 8, 22, 5, 264},    // 2006-09-22
        {60369, 124, 1, 29, 4, 59},     // 2024-02-29
        {2973483, 8099, 11, 31, 5, 364} // 9999-12-31
    };
    for (const DateCase& c : dates) {
        SCOPED_TRACE(c.date);
        struct tm value;
        // Filling the structure with 0x55 and comparing it whole catches a field the decoder
        // leaves alone, including those not listed in the case.
        std::memset(&value, 0x55, sizeof value);
        isc_decode_sql_date(&c.date, &value);
        struct tm expected = {};
        expected.tm_year = c.year;
        expected.tm_mon = c.month;
        expected.tm_mday = c.day;
        expected.tm_wday = c.weekday;
        expected.tm_yday = c.yearDay;
        EXPECT_EQ(std::memcmp(&value, &expected, sizeof value), 0)
            << value.tm_year << '-' << value.tm_mon << '-' << value.tm_mday << " wday " << value.tm_wday << " yday "
            << value.tm_yday;
    }

    // The unit is a ten-thousandth of a second and the fraction is dropped: 445678901 gives 44567
    // whole seconds, which is 12:22:47, and 9999 is still second 0.
    struct TimeCase {
        ISC_TIME time;
        int hour, minute, second;
    } times[] = {{0, 0, 0, 0}, {9999, 0, 0, 0}, {10000, 0, 0, 1}, {445678901, 12, 22, 47}, {863999999, 23, 59, 59}};
    for (const TimeCase& c : times) {
        SCOPED_TRACE(c.time);
        struct tm value;
        std::memset(&value, 0x55, sizeof value);
        isc_decode_sql_time(&c.time, &value);
        struct tm expected = {};  // the date fields stay 0, tm_mday too
        expected.tm_hour = c.hour;
        expected.tm_min = c.minute;
        expected.tm_sec = c.second;
        EXPECT_EQ(std::memcmp(&value, &expected, sizeof value), 0);
    }

    // 123456789 gives 12345 whole seconds, 3 h 25 min 45 s. January and the first day of the year
    // are both 0, so tm_mon and tm_yday need no line below.
    const ISC_TIMESTAMP timestamp = {58849, 123456789};
    struct tm value;
    std::memset(&value, 0x55, sizeof value);
    isc_decode_timestamp(&timestamp, &value);
    struct tm expected = {};  // 2020-01-01 03:25:45, a Wednesday
    expected.tm_year = 120;
    expected.tm_mday = 1;
    expected.tm_hour = 3;
    expected.tm_min = 25;
    expected.tm_sec = 45;
    expected.tm_wday = 3;
    EXPECT_EQ(std::memcmp(&value, &expected, sizeof value), 0);

    const std::vector<fake::Call> calls = fake::Calls();
    // 12 dates, 5 times and one timestamp make 18 calls. The check is an ASSERT because front()
    // and back() need a log that is not empty.
    ASSERT_EQ(calls.size(), sizeof dates / sizeof dates[0] + sizeof times / sizeof times[0] + 1);
    EXPECT_EQ(calls.front().function, "isc_decode_sql_date");
    EXPECT_EQ(calls.front().Value("date"), -678575);
    EXPECT_EQ(calls.back().function, "isc_decode_timestamp");
    EXPECT_EQ(calls.back().Value("date"), 58849);
    EXPECT_EQ(calls.back().Value("time"), 123456789);
}

}  // namespace
