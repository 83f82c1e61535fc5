// CTable blobs in pieces against the fake client: the exact calls (the
// parameter block of a stream blob, pieces of at most 65,535 bytes, the seek
// mode), and that every blob opened or made is closed or cancelled on every
// failure path.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fake_control.h"
#include "fake_fixture.h"
#include "last_error.h"
#include "private_library.h"
#include "vorel.h"

namespace {

using vorel_test::Last;

constexpr const char* kInsert = "INSERT INTO T VALUES (?)";

std::string Bytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    return bytes;
}

// The identifier's bytes, as an execution sends them.
std::string IdBytes(std::uint32_t low) {
    const ISC_QUAD id = fake::BlobId(low);
    return std::string(reinterpret_cast<const char*>(&id), sizeof id);
}

class BlobStreamTest : public fake::ClientTest {
protected:
    void SetUp() override {
        fake::ClientTest::SetUp();
        Attach("");
    }

    void TearDown() override {
        table.reset();
        db.Disconnect();
        fake::ClientTest::TearDown();
    }

    // A row of one blob column (blob 7) and one INTEGER, with these
    // sections of the configuration and this client.
    void Attach(const std::string& sections, const std::string& client = vorel_test::DefaultClientPath()) {
        table.reset();
        db.Disconnect();
        UseConfiguration("[ConfigPath]\nPathName=" + client + "\n" + sections);
        fake::Result result;
        result.columns = {{SQL_BLOB + 1, 0, 8, 0, "BL"}, {SQL_LONG, 0, 4, 0, "I"}};
        result.rows = {{fake::Value::Blob(fake::BlobId(7)), fake::Value::Long(1)}};
        fake::SetResult(result);
        ASSERT_TRUE(db.Connect("user", "password"));
        table.reset(new CTable(db));
        fake::ClearCalls();
    }

    void Select() {
        ASSERT_TRUE(table->ExecQuery("SELECT BL, I FROM T"));
        ASSERT_FALSE(table->IsEof());
        fake::ClearCalls();
    }

    // Nothing of a blob is left with the client.
    void ExpectNoBlobLeft() { EXPECT_EQ(fake::Live().blobs, 0); }

    CDataBase db{"test.fdb"};
    std::unique_ptr<CTable> table;
};

TEST_F(BlobStreamTest, ReadFillsThePieceAcrossSegmentsInCallsOfAtMost65535) {
    const std::string stored = Bytes(70000);
    fake::SetBlob(fake::BlobId(7), {"abc", stored, "", "xy"});
    Select();
    ASSERT_TRUE(table->OpenBlobAt(0));
    ASSERT_EQ(fake::CountOf("isc_open_blob2"), 1);
    EXPECT_EQ(fake::CallsNamed("isc_open_blob2")[0].Value("bpbLength"), 0);
    std::vector<char> buffer(100000);
    ASSERT_EQ(table->ReadBlob(buffer.data(), 100000), 70005);
    EXPECT_EQ(std::string(buffer.data(), 70005), "abc" + stored + "xy");
    for (const fake::Call& call : fake::CallsNamed("isc_get_segment")) EXPECT_LE(call.Value("bufferLength"), 65535);
    // The end was seen: the next read asks nothing.
    const int calls = fake::CountOf("isc_get_segment");
    EXPECT_EQ(table->ReadBlob(buffer.data(), 10), 0);
    EXPECT_EQ(fake::CountOf("isc_get_segment"), calls);
    EXPECT_TRUE(table->CloseBlob());
    EXPECT_EQ(fake::CountOf("isc_close_blob"), 1);
    ExpectNoBlobLeft();
}

TEST_F(BlobStreamTest, SmallPiecesAskForNoMoreThanTheirRoom) {
    fake::SetBlob(fake::BlobId(7), {"abcdefghij"});
    Select();
    ASSERT_TRUE(table->OpenBlobAt(0));
    char piece[4];
    ASSERT_EQ(table->ReadBlob(piece, 3), 3);
    EXPECT_EQ(fake::CallsNamed("isc_get_segment")[0].Value("bufferLength"), 3);
    EXPECT_EQ(std::string(piece, 3), "abc");
    ASSERT_EQ(table->ReadBlob(piece, 4), 4);
    EXPECT_EQ(std::string(piece, 4), "defg");
}

TEST_F(BlobStreamTest, WritesAStreamBlobInPiecesClosedBeforeTheExecution) {
    ASSERT_TRUE(table->BeginBlobParamAt(0, true));
    const std::vector<fake::Call> made = fake::CallsNamed("isc_create_blob2");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].Text("bpb"), std::string("\x01\x03\x01\x01", 4));
    const std::string bytes = Bytes(200000);
    ASSERT_TRUE(table->WriteBlobParam(bytes.data(), static_cast<long>(bytes.size())));
    const std::vector<fake::Call> pieces = fake::CallsNamed("isc_put_segment");
    ASSERT_EQ(pieces.size(), 4u);
    std::string written;
    for (const fake::Call& call : pieces) {
        EXPECT_LE(call.Value("length"), 65535);
        written += call.Text("segment");
    }
    EXPECT_EQ(pieces[0].Value("length"), 65535);
    EXPECT_TRUE(written == bytes);
    EXPECT_EQ(fake::CountOf("isc_close_blob"), 0);
    ASSERT_TRUE(table->ExecQuery(kInsert));
    const std::vector<std::string> names = fake::CallNames();
    std::size_t closed = names.size(), executed = names.size();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == "isc_close_blob" && closed == names.size()) closed = i;
        if (names[i] == "isc_dsql_execute") executed = i;
    }
    ASSERT_LT(closed, executed);
    const fake::Call execute = fake::CallsNamed("isc_dsql_execute")[0];
    EXPECT_EQ(execute.Value("type0"), SQL_QUAD + 1);
    EXPECT_EQ(execute.Text("data0"), IdBytes(static_cast<std::uint32_t>(made[0].Value("idLow"))));
    // Sent again by the next execution, not written again.
    ASSERT_TRUE(table->ReExecQuery());
    EXPECT_EQ(fake::CountOf("isc_create_blob2"), 1);
    EXPECT_EQ(fake::CallsNamed("isc_dsql_execute")[1].Text("data0"), execute.Text("data0"));
    ExpectNoBlobLeft();
}

TEST_F(BlobStreamTest, SegmentedBlobHasNoParameterBlockAndTheConfiguredPieces) {
    Attach("[Blob]\nSegmentSize=1000\n");
    ASSERT_TRUE(table->BeginBlobParamAt(0));
    EXPECT_EQ(fake::CallsNamed("isc_create_blob2")[0].Value("bpbLength"), 0);
    const std::string bytes = Bytes(2500);
    ASSERT_TRUE(table->WriteBlobParam(bytes.data(), 2500));
    const std::vector<fake::Call> pieces = fake::CallsNamed("isc_put_segment");
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].Value("length"), 1000);
    EXPECT_EQ(pieces[2].Value("length"), 500);
}

TEST_F(BlobStreamTest, SeeksFromTheStartAndPutsThePositionBackPastTheEnd) {
    fake::SetStreamBlob(fake::BlobId(7), {"0123456789", "abcdefghij"});
    Select();
    ASSERT_TRUE(table->OpenBlobAt(0));
    char piece[4];
    ASSERT_EQ(table->ReadBlob(piece, 4), 4);
    ASSERT_TRUE(table->SeekBlob(12));
    std::vector<fake::Call> seeks = fake::CallsNamed("isc_seek_blob");
    ASSERT_EQ(seeks.size(), 1u);
    EXPECT_EQ(seeks[0].Value("mode"), 0);
    EXPECT_EQ(seeks[0].Value("offset"), 12);
    ASSERT_EQ(table->ReadBlob(piece, 4), 4);
    EXPECT_EQ(std::string(piece, 4), "cdef");
    EXPECT_FALSE(table->SeekBlob(21));
    EXPECT_EQ(Last().code, -1);
    EXPECT_NE(Last().text.find("past the blob's end (20 bytes)"), std::string::npos) << Last().text;
    seeks = fake::CallsNamed("isc_seek_blob");
    ASSERT_EQ(seeks.size(), 3u);
    EXPECT_EQ(seeks[2].Value("offset"), 16);
    ASSERT_EQ(table->ReadBlob(piece, 4), 4);
    EXPECT_EQ(std::string(piece, 4), "ghij");
    // Beyond the client's reach or negative: refused without a call.
    EXPECT_FALSE(table->SeekBlob(1LL << 31));
    EXPECT_FALSE(table->SeekBlob(-1));
    EXPECT_EQ(fake::CountOf("isc_seek_blob"), 3);
}

TEST_F(BlobStreamTest, SegmentedBlobSeekGivesTheClientsReason) {
    fake::SetBlob(fake::BlobId(7), {"0123456789"});
    Select();
    ASSERT_TRUE(table->OpenBlobAt(0));
    EXPECT_FALSE(table->SeekBlob(0));
    EXPECT_EQ(Last().code, isc_bad_segstr_type);
}

TEST_F(BlobStreamTest, ClientWithoutSeekRefusesSeekingWithoutACall) {
    Attach("", fake::ClientPathWithout("isc_seek_blob"));
    fake::SetStreamBlob(fake::BlobId(7), {"0123456789"});
    Select();
    ASSERT_TRUE(table->OpenBlobAt(0));
    EXPECT_FALSE(table->SeekBlob(0));
    EXPECT_NE(Last().text.find("isc_seek_blob"), std::string::npos) << Last().text;
    char piece[16];
    EXPECT_EQ(table->ReadBlob(piece, sizeof piece), 10);
}

TEST_F(BlobStreamTest, FailuresCloseOrCancelEveryBlob) {
    struct Case {
        const char* name;
        const char* failing;
        int nth;
    };
    // The first close is the read blob's, at the execution's preparation.
    const Case cases[] = {{"a read", "isc_get_segment", 1},
                          {"the open", "isc_open_blob2", 1},
                          {"the making", "isc_create_blob2", 1},
                          {"a piece written", "isc_put_segment", 1},
                          {"the close before the execution", "isc_close_blob", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Attach("");
        fake::SetBlob(fake::BlobId(7), {"0123456789"});
        Select();
        fake::Fail(c.failing, isc_random, isc_random, c.nth);
        char piece[16];
        const bool opened = table->OpenBlobAt(0);
        EXPECT_EQ(opened, std::string(c.failing) != "isc_open_blob2");
        if (opened) {
            const long read = table->ReadBlob(piece, sizeof piece);
            EXPECT_EQ(read, std::string(c.failing) == "isc_get_segment" ? -1 : 10);
        }
        const bool begun = table->BeginBlobParamAt(0);
        EXPECT_EQ(begun, std::string(c.failing) != "isc_create_blob2");
        if (begun) {
            const bool written = table->WriteBlobParam("abc", 3);
            EXPECT_EQ(written, std::string(c.failing) != "isc_put_segment");
            const bool ran = table->ExecQuery(kInsert);
            EXPECT_EQ(ran, std::string(c.failing) != "isc_put_segment" && std::string(c.failing) != "isc_close_blob");
            if (!ran) {
                EXPECT_EQ(fake::CountOf("isc_dsql_execute"), 0);
            }
        }
        EXPECT_FALSE(table->WriteBlobParam("abc", 3));
        ASSERT_TRUE(table->Commit());
        ExpectNoBlobLeft();
    }
}

TEST_F(BlobStreamTest, BlobBegunAndNeverSentIsCancelled) {
    for (const char* end : {"RollBack", "Commit", "destruction"}) {
        SCOPED_TRACE(end);
        Attach("");
        ASSERT_TRUE(table->BeginBlobParamAt(0));
        ASSERT_TRUE(table->WriteBlobParam("abc", 3));
        if (std::string(end) == "RollBack") {
            ASSERT_TRUE(table->RollBack());
        }
        if (std::string(end) == "Commit") {
            ASSERT_TRUE(table->Commit());
        }
        if (std::string(end) == "destruction") table.reset();
        EXPECT_EQ(fake::CountOf("isc_cancel_blob"), 1);
        EXPECT_EQ(fake::CountOf("isc_close_blob"), 0);
        ExpectNoBlobLeft();
        if (table) {
            EXPECT_FALSE(table->ExecQuery(kInsert));
            EXPECT_NE(Last().text.find("no value is set for the marker at position 0"), std::string::npos);
        }
    }
}

TEST_F(BlobStreamTest, MovesAndTheEndOfTheCursorCloseTheBlobOpenForReading) {
    struct Case {
        const char* name;
        bool (*move)(CTable&);
    };
    const Case cases[] = {
        {"MoveNext", [](CTable& t) { return t.MoveNext(), true; }},
        {"MoveFirst", [](CTable& t) { return t.MoveFirst(); }},
        {"OpenBlobAt", [](CTable& t) { return t.OpenBlobAt(1), true; }},
        {"ExecQuery", [](CTable& t) { return t.ExecQuery("SELECT BL, I FROM T"); }},
        {"Commit", [](CTable& t) { return t.Commit(); }},
        {"ReExecQuery", [](CTable& t) { return t.ReExecQuery(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Attach("");
        fake::SetBlob(fake::BlobId(7), {"0123456789"});
        Select();
        ASSERT_TRUE(table->OpenBlobAt(0));
        EXPECT_TRUE(c.move(*table));
        EXPECT_EQ(fake::CountOf("isc_close_blob"), 1);
        char piece[4];
        EXPECT_EQ(table->ReadBlob(piece, sizeof piece), -1);
        ExpectNoBlobLeft();
    }
}

TEST_F(BlobStreamTest, FewestRoundTripsReadsTheBlobGetBlobSizeKept) {
    Attach("[Connection]\nRoundTrips=fewest\n");
    fake::SetBlob(fake::BlobId(7), {"0123456789"});
    Select();
    EXPECT_EQ(table->GetBlobSize(0), 10u);
    ASSERT_TRUE(table->OpenBlobAt(0));
    EXPECT_EQ(fake::CountOf("isc_open_blob2"), 1);
    char piece[16];
    EXPECT_EQ(table->ReadBlob(piece, sizeof piece), 10);
    EXPECT_EQ(std::string(piece, 10), "0123456789");
    EXPECT_TRUE(table->CloseBlob());
    ExpectNoBlobLeft();
}

TEST_F(BlobStreamTest, NullHandlesOfTheCInterfaceFail) {
    char piece[4];
    EXPECT_EQ(VorelTableOpenBlobAt(nullptr, 0), 0);
    EXPECT_EQ(VorelTableOpenBlobAtByName(nullptr, "BL"), 0);
    EXPECT_EQ(VorelTableReadBlob(nullptr, piece, 4), -1);
    EXPECT_EQ(VorelTableSeekBlob(nullptr, 0), 0);
    EXPECT_EQ(VorelTableCloseBlob(nullptr), 0);
    EXPECT_EQ(VorelTableBeginBlobParamAt(nullptr, 0, 1), 0);
    EXPECT_EQ(VorelTableWriteBlobParam(nullptr, "a", 1), 0);
    EXPECT_EQ(Last().code, -1);
}

}  // namespace
