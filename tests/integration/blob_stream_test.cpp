// CTable blobs in pieces against a real Firebird: written with
// BeginBlobParamAt / WriteBlobParam, read with OpenBlobAt / ReadBlob /
// SeekBlob, and a blob larger than the process may hold at once.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "last_error.h"

namespace vorel_test {
namespace {

// The byte at offset of the test blobs: no period of 80, 65,535 or 65,536.
char PatternByte(long long offset) { return static_cast<char>((offset * 7 + offset / 251) & 0xff); }

std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = PatternByte(static_cast<long long>(i));
    return bytes;
}

class BlobStreamTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        if (HasFatalFailure()) return;
        Run("CREATE TABLE S (ID INTEGER NOT NULL, B BLOB SUB_TYPE BINARY,"
            " T BLOB SUB_TYPE TEXT CHARACTER SET UTF8, I INTEGER)");
        db = Attach();
        table.reset(new CTable(*db));
    }

    void TearDown() override {
        table.reset();
        db.reset();
        DatabaseTest::TearDown();
    }

    // Stores bytes as row id's B, written in pieces of piece bytes, and
    // commits.
    void Store(int id, const std::string& bytes, std::size_t piece, bool stream = false) {
        ASSERT_TRUE(table->SetLongParamAt(id, 0));
        ASSERT_TRUE(table->BeginBlobParamAt(1, stream)) << Last().text;
        for (std::size_t done = 0; done < bytes.size(); done += piece) {
            const std::size_t count = bytes.size() - done < piece ? bytes.size() - done : piece;
            ASSERT_TRUE(table->WriteBlobParam(bytes.data() + done, static_cast<long>(count))) << Last().text;
        }
        ASSERT_TRUE(table->ExecQuery("INSERT INTO S (ID, B) VALUES (?, ?)")) << Last().text;
        ASSERT_TRUE(table->Commit());
        table->ClearParams();
    }

    // Selects row id, positioned on it.
    void Select(int id, const char* columns = "B, T, I") {
        const std::string sql = std::string("SELECT ") + columns + " FROM S WHERE ID = " + std::to_string(id);
        ASSERT_TRUE(table->ExecQuery(sql.c_str())) << Last().text;
        ASSERT_FALSE(table->IsEof());
    }

    // The open blob read to its end in pieces of piece bytes; each read but
    // the last fills its piece.
    std::string ReadAll(std::size_t piece) {
        std::string bytes;
        std::vector<char> buffer(piece);
        for (;;) {
            const long count = table->ReadBlob(buffer.data(), static_cast<long>(piece));
            EXPECT_GE(count, 0) << Last().text;
            if (count <= 0) break;
            bytes.append(buffer.data(), static_cast<std::size_t>(count));
        }
        return bytes;
    }

    std::unique_ptr<CDataBase> db;
    std::unique_ptr<CTable> table;
};

TEST_F(BlobStreamTest, PiecesWrittenReadBackByteForByteInOtherPieces) {
    struct Case {
        std::size_t written;
        std::size_t read;
        std::size_t size;
        bool stream;
    };
    const Case cases[] = {
        {1, 65536, 70000, false},        {80, 1, 70000, true},          {65535, 1000000, 2100000, false},
        {65536, 80, 300000, true},       {1000000, 65535, 2100000, true}, {1000000, 1000000, 1000000, false},
    };
    int id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("written in " + std::to_string(c.written) + ", read in " + std::to_string(c.read) +
                     (c.stream ? ", stream" : ", segmented"));
        const std::string bytes = Pattern(c.size);
        Store(++id, bytes, c.written, c.stream);
        Select(id);
        EXPECT_EQ(table->GetBlobSize(0), c.size);
        ASSERT_TRUE(table->OpenBlobAt(0)) << Last().text;
        const std::string read = ReadAll(c.read);
        EXPECT_EQ(read.size(), bytes.size());
        EXPECT_TRUE(read == bytes);
        // At the end, every further read gives 0.
        char rest[4];
        EXPECT_EQ(table->ReadBlob(rest, sizeof rest), 0);
        EXPECT_TRUE(table->CloseBlob());
    }
}

TEST_F(BlobStreamTest, OnePieceFillsAcrossSegments) {
    // Written in pieces of 80: one read of 200,000 gets them all.
    const std::string bytes = Pattern(150000);
    Store(1, bytes, 80);
    Select(1);
    ASSERT_TRUE(table->OpenBlobAt("B"));
    std::vector<char> buffer(200000);
    EXPECT_EQ(table->ReadBlob(buffer.data(), static_cast<long>(buffer.size())), 150000);
    EXPECT_TRUE(std::string(buffer.data(), 150000) == bytes);
    EXPECT_EQ(table->ReadBlob(buffer.data(), 10), 0);
}

TEST_F(BlobStreamTest, StreamBlobSeeksToStartMiddleLastByteAndEnd) {
    const std::size_t size = 200000;
    const std::string bytes = Pattern(size);
    Store(1, bytes, 65535, true);
    Select(1);
    ASSERT_TRUE(table->OpenBlobAt(0));
    char piece[16];
    struct Seek {
        long long offset;
        long expected;  // bytes a read of 16 then gives
    };
    const Seek seeks[] = {{100000, 16}, {0, 16}, {199999, 1}, {200000, 0}, {5, 16}};
    for (const Seek& s : seeks) {
        SCOPED_TRACE("offset " + std::to_string(s.offset));
        ASSERT_TRUE(table->SeekBlob(s.offset)) << Last().text;
        ASSERT_EQ(table->ReadBlob(piece, sizeof piece), s.expected);
        EXPECT_TRUE(std::string(piece, static_cast<std::size_t>(s.expected)) ==
                    bytes.substr(static_cast<std::size_t>(s.offset), static_cast<std::size_t>(s.expected)));
    }
    // Past the end: refused, and the reads go on from where they were (21).
    EXPECT_FALSE(table->SeekBlob(200001));
    EXPECT_EQ(Last().code, -1);
    EXPECT_NE(Last().text.find("past the blob's end"), std::string::npos) << Last().text;
    ASSERT_EQ(table->ReadBlob(piece, 4), 4);
    EXPECT_TRUE(std::string(piece, 4) == bytes.substr(21, 4));
    EXPECT_FALSE(table->SeekBlob(-1));
    // Reading after a seek to the end, then back to the start, reads it all.
    ASSERT_TRUE(table->SeekBlob(200000));
    EXPECT_EQ(table->ReadBlob(piece, 4), 0);
    ASSERT_TRUE(table->SeekBlob(0));
    EXPECT_TRUE(ReadAll(70000) == bytes);
}

TEST_F(BlobStreamTest, SegmentedBlobRefusesSeeking) {
    const std::string bytes = Pattern(1000);
    Store(1, bytes, 100);
    Select(1);
    ASSERT_TRUE(table->OpenBlobAt(0));
    EXPECT_FALSE(table->SeekBlob(0));
    const LastError error = Last();
    EXPECT_GT(error.code, 0) << error.text;
    // Reading goes on from the start.
    EXPECT_TRUE(ReadAll(333) == bytes);
}

TEST_F(BlobStreamTest, TextBlobWithCharacterSplitAcrossPieces) {
    // "ab", the euro sign's three bytes split 1 + 2 over the pieces, "cd",
    // a four-byte character split 2 + 2.
    const std::string text = "ab\xE2\x82\xAC" "cd\xF0\x9F\x98\x80!";
    ASSERT_TRUE(table->SetLongParamAt(1, 0));
    ASSERT_TRUE(table->BeginBlobParamAt(1));
    ASSERT_TRUE(table->WriteBlobParam(text.data(), 3));
    ASSERT_TRUE(table->WriteBlobParam(text.data() + 3, 6));
    ASSERT_TRUE(table->WriteBlobParam(text.data() + 9, static_cast<long>(text.size() - 9)));
    ASSERT_TRUE(table->ExecQuery("INSERT INTO S (ID, T) VALUES (?, ?)")) << Last().text;
    ASSERT_TRUE(table->Commit());
    table->ClearParams();
    Select(1, "T");
    // Read in pieces of 4, splitting the characters elsewhere.
    ASSERT_TRUE(table->OpenBlobAt(0)) << Last().text;
    EXPECT_EQ(ReadAll(4), text);
    char whole[32] = {};
    table->GetTextValueAt(whole, sizeof whole, 0);
    EXPECT_EQ(std::string(whole), text);
}

TEST_F(BlobStreamTest, NullAndEmptyBlobs) {
    Run("INSERT INTO S (ID, I) VALUES (1, 7)");
    Store(2, "", 10);
    Select(1);
    EXPECT_FALSE(table->OpenBlobAt(0));
    EXPECT_TRUE(table->isFieldNull());
    EXPECT_EQ(Last().code, -1);
    EXPECT_EQ(table->ReadBlob(nullptr, 0), -1);
    Select(2);
    ASSERT_TRUE(table->OpenBlobAt(0)) << Last().text;
    EXPECT_FALSE(table->isFieldNull());
    char piece[8];
    EXPECT_EQ(table->ReadBlob(piece, sizeof piece), 0);
    // A begun blob sent unwritten is empty, not NULL.
    EXPECT_EQ(Scalar("SELECT CAST(CHAR_LENGTH(B) AS VARCHAR(20)) FROM S WHERE ID = 2"), "0");
}

TEST_F(BlobStreamTest, EveryMisuseFailsWithItsReason) {
    char piece[8];
    // Nothing open, nothing begun.
    EXPECT_EQ(table->ReadBlob(piece, sizeof piece), -1);
    EXPECT_NE(Last().text.find("no blob is open"), std::string::npos) << Last().text;
    EXPECT_FALSE(table->SeekBlob(0));
    EXPECT_FALSE(table->CloseBlob());
    EXPECT_FALSE(table->WriteBlobParam("x", 1));
    EXPECT_NE(Last().text.find("no blob is begun"), std::string::npos) << Last().text;
    EXPECT_FALSE(table->OpenBlobAt(0));  // no query
    EXPECT_FALSE(table->BeginBlobParamAt(-1));
    EXPECT_FALSE(table->BeginBlobParamAt(32767));
    Store(1, Pattern(100), 10);
    Select(1);
    EXPECT_FALSE(table->OpenBlobAt(2));  // an INTEGER
    EXPECT_NE(Last().text.find("OpenBlobAt"), std::string::npos) << Last().text;
    EXPECT_FALSE(table->OpenBlobAt(3));  // no such column
    EXPECT_FALSE(table->OpenBlobAt("NOPE"));
    EXPECT_FALSE(table->OpenBlobAt(static_cast<const char*>(nullptr)));
    ASSERT_TRUE(table->OpenBlobAt(0));
    EXPECT_EQ(table->ReadBlob(piece, -1), -1);
    EXPECT_EQ(table->ReadBlob(nullptr, 4), -1);
    // The next move closes it; past the last row there is none to open.
    EXPECT_FALSE(table->MoveNext());
    EXPECT_EQ(table->ReadBlob(piece, sizeof piece), -1);
    EXPECT_FALSE(table->OpenBlobAt(0));
    EXPECT_NE(Last().text.find("no current row"), std::string::npos) << Last().text;
    // A rewind closes it too.
    ASSERT_TRUE(table->MoveFirst());
    ASSERT_TRUE(table->OpenBlobAt(0));
    ASSERT_TRUE(table->MoveFirst());
    EXPECT_EQ(table->ReadBlob(piece, sizeof piece), -1);
    // A blob begun and never sent: the rollback drops it and its marker.
    ASSERT_TRUE(table->SetLongParamAt(2, 0));
    ASSERT_TRUE(table->BeginBlobParamAt(1));
    ASSERT_TRUE(table->WriteBlobParam("abc", 3));
    EXPECT_FALSE(table->WriteBlobParam("abc", -1));
    EXPECT_FALSE(table->WriteBlobParam(nullptr, 3));
    ASSERT_TRUE(table->RollBack());
    EXPECT_FALSE(table->WriteBlobParam("abc", 3));
    EXPECT_FALSE(table->ExecQuery("INSERT INTO S (ID, B) VALUES (?, ?)"));
    EXPECT_NE(Last().text.find("no value is set for the marker at position 1"), std::string::npos) << Last().text;
    // Another value set at its marker ends it; ClearParams too.
    ASSERT_TRUE(table->BeginBlobParamAt(1));
    ASSERT_TRUE(table->SetBlobParamAt("xyz", 3, 1));
    EXPECT_FALSE(table->WriteBlobParam("abc", 3));
    ASSERT_TRUE(table->BeginBlobParamAt(1));
    table->ClearParams();
    EXPECT_FALSE(table->WriteBlobParam("abc", 3));
    // One begun and left: the table's end releases it.
    ASSERT_TRUE(table->BeginBlobParamAt(1, true));
    ASSERT_TRUE(table->WriteBlobParam("abc", 3));
    table.reset();
    EXPECT_EQ(Scalar("SELECT CAST(COUNT(*) AS VARCHAR(20)) FROM S"), "1");
}

TEST_F(BlobStreamTest, BlobIsSentByEachExecutionAndByBatchRows) {
    const std::string first = Pattern(100000);
    ASSERT_TRUE(table->SetLongParamAt(1, 0));
    ASSERT_TRUE(table->BeginBlobParamAt(1));
    ASSERT_TRUE(table->WriteBlobParam(first.data(), static_cast<long>(first.size())));
    ASSERT_TRUE(table->ExecQuery("INSERT INTO S (ID, B) VALUES (?, ?)")) << Last().text;
    ASSERT_TRUE(table->SetLongParamAt(2, 0));
    ASSERT_TRUE(table->ReExecQuery()) << Last().text;
    // Two markers begun one after the other.
    ASSERT_TRUE(table->SetLongParamAt(3, 0));
    ASSERT_TRUE(table->BeginBlobParamAt(1, true));
    ASSERT_TRUE(table->WriteBlobParam("binary", 6));
    ASSERT_TRUE(table->BeginBlobParamAt(2));
    ASSERT_TRUE(table->WriteBlobParam("text", 4));
    ASSERT_TRUE(table->ExecImmediateQuery("INSERT INTO S (ID, B, T) VALUES (?, ?, ?)")) << Last().text;
    table->ClearParams();
    // Batch rows, each its own blob.
    ASSERT_TRUE(table->PrepareBatch("INSERT INTO S (ID, B) VALUES (?, ?)")) << Last().text;
    for (int id = 10; id < 13; ++id) {
        ASSERT_TRUE(table->SetLongParamAt(id, 0));
        ASSERT_TRUE(table->BeginBlobParamAt(1));
        const std::string bytes = Pattern(static_cast<std::size_t>(70000 + id));
        ASSERT_TRUE(table->WriteBlobParam(bytes.data(), static_cast<long>(bytes.size())));
        ASSERT_TRUE(table->AddBatch()) << Last().text;
    }
    ASSERT_EQ(table->ExecBatch(), 3) << Last().text;
    ASSERT_TRUE(table->Commit());
    table->ClearParams();
    for (int id : {1, 2}) {
        Select(id);
        ASSERT_TRUE(table->OpenBlobAt(0));
        EXPECT_TRUE(ReadAll(65536) == first) << id;
    }
    Select(3);
    ASSERT_TRUE(table->OpenBlobAt(0));
    EXPECT_EQ(ReadAll(100), "binary");
    ASSERT_TRUE(table->OpenBlobAt(1));
    EXPECT_EQ(ReadAll(100), "text");
    for (int id = 10; id < 13; ++id) {
        Select(id);
        ASSERT_TRUE(table->OpenBlobAt(0));
        EXPECT_TRUE(ReadAll(1 << 20) == Pattern(static_cast<std::size_t>(70000 + id))) << id;
    }
}

// The process's resident set now (VmRSS) and at its peak (VmHWM), in kB.
struct Resident {
    long now = -1;
    long peak = -1;
};

Resident ResidentSize() {
    Resident resident;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) resident.now = std::atol(line.c_str() + 6);
        if (line.rfind("VmHWM:", 0) == 0) resident.peak = std::atol(line.c_str() + 6);
    }
    return resident;
}

// The blob of the memory test: 2 GB where it costs seconds (Firebird 3,
// embedded and on its server, 64 and 32 bits, the library's own classes);
// 64 MB under the sanitizers (whose own memory the bound would count), with
// Firebird 4 and for the C classes, which run the same calls once more.
long long LargeBlobSize() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(VOREL_C_CLASSES)
    const bool small = true;
#else
    const bool small = std::getenv("VOREL_TEST_FIREBIRD_SERVER") != nullptr ||
                       std::getenv("VOREL_TEST_FIREBIRD_CLIENT") != nullptr;
#endif
    return small ? 64LL << 20 : 2048LL << 20;
}

TEST_F(BlobStreamTest, BlobLargerThanMemoryGoesThroughOnePiece) {
    const long long size = LargeBlobSize();
    const long piece = 1L << 20;
    const long pieces = static_cast<long>(size / piece);
    // The peak is counted from here (Linux resets it on "5").
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const Resident before = ResidentSize();
    std::vector<char> buffer(static_cast<std::size_t>(piece));
    ASSERT_TRUE(table->SetLongParamAt(1, 0));
    ASSERT_TRUE(table->BeginBlobParamAt(1, true));
    for (long p = 0; p < pieces; ++p) {
        // Each piece differs: its number in its first bytes.
        std::memset(buffer.data(), static_cast<int>(p * 13 & 0xff), buffer.size());
        std::memcpy(buffer.data(), &p, sizeof p);
        ASSERT_TRUE(table->WriteBlobParam(buffer.data(), piece)) << p << ": " << Last().text;
    }
    ASSERT_TRUE(table->ExecQuery("INSERT INTO S (ID, B) VALUES (?, ?)")) << Last().text;
    ASSERT_TRUE(table->Commit());
    table->ClearParams();
    Select(1);
    ASSERT_TRUE(table->OpenBlobAt(0));
    for (long p = 0; p < pieces; ++p) {
        ASSERT_EQ(table->ReadBlob(buffer.data(), piece), piece) << p << ": " << Last().text;
        long number = -1;
        std::memcpy(&number, buffer.data(), sizeof number);
        ASSERT_EQ(number, p);
        ASSERT_EQ(buffer[piece - 1], static_cast<char>(p * 13 & 0xff)) << p;
    }
    EXPECT_EQ(table->ReadBlob(buffer.data(), piece), 0);
    EXPECT_TRUE(table->CloseBlob());
    const Resident after = ResidentSize();
    std::printf("blob of %lld MB: resident %ld kB before, %ld kB after, peak %ld kB\n", size >> 20, before.now,
                after.now, after.peak);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    ASSERT_GT(after.peak, 0);
    EXPECT_LT(after.peak, 64L * 1024);
#endif
}

}  // namespace
}  // namespace vorel_test
