// Checks of the fake client itself, where the other tests rely on it.
#include <string>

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
    EXPECT_EQ(fake::CountOf("isc_attach_database"), 1);
    EXPECT_EQ(fake::Live().databases, 1);
}

// The answers below are those Firebird 3's own client gave to the same calls.

TEST_F(FakeTest, VaxIntegerDecodesLittleEndianWithTheSignInTheLastByte) {
    const char bytes[] = {'\xff', '\xff', 1, 2, 3};
    struct Case {
        short length;
        ISC_LONG value;
    } cases[] = {{1, -1}, {2, -1}, {3, 0x01ffff}, {4, 0x0201ffff}, {5, 0}, {0, 0}};
    for (const Case& c : cases) EXPECT_EQ(isc_vax_integer(bytes, c.length), c.value) << c.length;
}

TEST_F(FakeTest, ExpandDpbAppendsTheIdentityToANewBlock) {
    char local[] = {1, 5, 1, 90, 24, 1, 0};
    char* block = local;
    short length = sizeof local;
    isc_expand_dpb(&block, &length, isc_dpb_user_name, "SYSDBA", isc_dpb_password, "masterkey", 0);
    ASSERT_NE(block, local);
    EXPECT_EQ(std::string(block, length), std::string(local, sizeof local) + "\x1c\x06SYSDBA\x1d\x09masterkey");
    EXPECT_EQ(fake::Live().expandedBlocks, 1);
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
    isc_db_handle attachment = fake::MakeHandle(fake::CallsNamed("isc_attach_database")[0].Value("dbAfter"));
    isc_tr_handle transaction = fake::MakeHandle(fake::CallsNamed("isc_start_transaction")[0].Value("traAfter"));
    isc_blob_handle blob = 0;
    ISC_QUAD id = fake::BlobId(5);
    ASSERT_EQ(isc_open_blob2(status, &attachment, &transaction, &blob, &id, 0, nullptr), 0);

    const char items[] = {isc_info_blob_total_length};
    char answer[20];
    ASSERT_EQ(isc_blob_info(status, &blob, 1, items, sizeof answer, answer), 0);
    EXPECT_EQ(std::string(answer, 8), std::string("\x06\x04\x00\xc8\x00\x00\x00\x01", 8));

    struct Piece {
        ISC_STATUS result;
        unsigned short length;
    } expected[] = {{isc_segment, 80}, {isc_segment, 80}, {0, 40}, {isc_segstr_eof, 0}};
    for (const Piece& piece : expected) {
        char buffer[80];
        unsigned short length = 999;
        EXPECT_EQ(isc_get_segment(status, &blob, &length, sizeof buffer, buffer), piece.result);
        EXPECT_EQ(status[1], piece.result);
        EXPECT_EQ(length, piece.length);
    }
    EXPECT_EQ(isc_close_blob(status, &blob), 0);
    EXPECT_EQ(fake::Live().blobs, 0);
}

}  // namespace
