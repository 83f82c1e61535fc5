// CTable blob and long text reading against a real Firebird.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fixture.h"
#include "private_library.h"

namespace vorel_test {
namespace {

// None of the text values read back in these tests contains this character, so a marker found in a
// buffer there is a byte nobody wrote.
constexpr char kMarker = '#';

// 200 bytes of text, no zero byte, and not a repeat of 80.
std::string TwoHundredBytes() {
    std::string text;
    // The letters run from A to W and repeat every 23 bytes. As 80 is 3 * 23 + 11, the second
    // piece starts with L and not A, so a piece read twice or out of order shows up.
    for (int i = 0; i < 200; ++i) text += static_cast<char>('A' + i % 23);
    return text;
}

// Bytes as an SQL hex literal.
std::string HexLiteral(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string literal = "x'";
    for (const char byte : bytes) {
        // Without the cast, a byte of 0x80 or more could be negative where char is signed and
        // index before the digits. 0x9A gives 9 and then A.
        literal += digits[static_cast<unsigned char>(byte) >> 4];
        literal += digits[static_cast<unsigned char>(byte) & 15];
    }
    return literal + "'";
}

// Gives each test a table B and one attachment with one open query. Row opens both, Read fetches a
// column into a marked buffer, and TearDown drops them in the order their dependence requires.
class BlobTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be asked
        // for here before the database is used.
        if (HasFatalFailure()) return;
        Run("CREATE TABLE B (ID INTEGER NOT NULL, BL BLOB SUB_TYPE TEXT, BIN BLOB SUB_TYPE BINARY,"
            " V VARCHAR(10), C CHAR(10), I INTEGER)");
    }

    void TearDown() override {
        // The table works through the attachment, so it goes first. Both must be gone before the
        // client is dropped below, as no cursor may be open when it unloads.
        table.reset();
        db.reset();
        // Back to the configuration the process started with.
        WriteClientPath(DefaultClientPath());
        // The path is written before this call, so the next load of the client finds the restored
        // configuration.
        KillVorelInstance();
        DatabaseTest::TearDown();
    }

    // Opens the row with the given ID on a new attachment.
    CTable& Row(int id) {
        // Assigning here destroys an earlier attachment while table may still use it, so a test
        // that calls Row again resets table and then db beforehand.
        db = Attach();
        table.reset(new CTable(*db));
        // The order of this list sets the indexes used throughout the tests: BL 0, BIN 1, V 2, C 3
        // and I 4.
        const std::string sql = "SELECT BL, BIN, V, C, I FROM B WHERE ID = " + std::to_string(id);
        // The ASSERT macros need a function returning void, so failures here are recorded and the
        // test goes on.
        EXPECT_TRUE(table->ExecQuery(sql.c_str()));
        EXPECT_FALSE(table->IsEof());
        return *table;
    }

    // Reads a column into a buffer of len bytes (and a few more, to show
    // anything written beyond len) pre-filled with the marker.
    std::vector<char> Read(CTable& t, unsigned long len, int index, std::size_t extra = 8) {
        std::vector<char> buffer(len + extra, kMarker);
        // The reader returns the pointer it was given, which this checks on every read.
        EXPECT_EQ(t.GetBlobValueAt(buffer.data(), len, index), buffer.data());
        return buffer;
    }

    std::unique_ptr<CDataBase> db;
    std::unique_ptr<CTable> table;
};

// Every byte from offset on still holds the marker.
bool UntouchedFrom(const std::vector<char>& buffer, std::size_t offset) {
    for (std::size_t i = offset; i < buffer.size(); ++i)
        if (buffer[i] != kMarker) return false;
    return true;
}

TEST_F(BlobTest, NullBlobHasNoSizeAndReadsEmpty) {
    Run("INSERT INTO B (ID) VALUES (1)");
    CTable& t = Row(1);
    EXPECT_EQ(t.GetBlobSize(0), 0u);
    const std::vector<char> value = Read(t, 16, 0);
    EXPECT_EQ(value[0], 0);
    // Only the terminator may be written, so the marker must still stand from the second byte on.
    EXPECT_TRUE(UntouchedFrom(value, 1));
    EXPECT_TRUE(t.isFieldNull());
    // Every column of the row is NULL here, text ones included.
    for (const char* name : {"BIN", "V", "C", "I"}) {
        EXPECT_EQ(t.GetBlobSize(name), 0u) << name;
        char text[4] = {kMarker, kMarker, kMarker, kMarker};
        t.GetBlobValueAt(text, sizeof text, name);
        EXPECT_EQ(text[0], 0) << name;
        EXPECT_TRUE(t.isFieldNull()) << name;
    }
}

// An empty blob gives the same size and text as a NULL one, and only isFieldNull tells them apart.
TEST_F(BlobTest, EmptyBlobHasNoSizeAndIsNotNull) {
    Run("INSERT INTO B (ID, BL, BIN) VALUES (1, '', x'')");
    CTable& t = Row(1);
    for (const int index : {0, 1}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(t.GetBlobSize(index), 0u);
        const std::vector<char> value = Read(t, 16, index);
        EXPECT_EQ(value[0], 0);
        EXPECT_TRUE(UntouchedFrom(value, 1));
        EXPECT_FALSE(t.isFieldNull());
    }
}

TEST_F(BlobTest, TextBlobReadsWholePiecesThatFit) {
    const std::string text = TwoHundredBytes();
    Run("INSERT INTO B (ID, BL) VALUES (1, '" + text + "')");
    CTable& t = Row(1);
    ASSERT_EQ(t.GetBlobSize(0), 200u);
    EXPECT_EQ(t.GetBlobSize("BL"), 200u);

    // Pieces of 80 bytes: a read stops before the first piece that would not
    // fit, copies nothing of it, and writes no terminator after the data.
    struct Case {
        unsigned long len;
        std::size_t copied;
    };
    // The 200 bytes come as pieces of 80, 80 and 40. With len 199, two pieces fill 160 bytes and
    // the 39 left cannot take the last 40, so 160 are copied. With len 150, the 70 left after the
    // first piece cannot take the second.
    const Case cases[] = {{201, 200}, {200, 200}, {199, 160}, {160, 160}, {159, 80},
                          {150, 80},  {80, 80},   {79, 0},    {50, 0},    {1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("len " + std::to_string(c.len));
        const std::vector<char> value = Read(t, c.len, 0);
        EXPECT_EQ(std::string(value.data(), c.copied), text.substr(0, c.copied));
        if (c.copied == 0) {
            EXPECT_EQ(value[0], 0) << "nothing copied: the empty string";
            EXPECT_TRUE(UntouchedFrom(value, 1));
        } else {
            // For len 201 this shows that the spare byte after the data stays unwritten, so a
            // caller must know the size and cannot rely on a terminator.
            EXPECT_TRUE(UntouchedFrom(value, c.copied));
        }
        EXPECT_FALSE(t.isFieldNull());
    }
    // By name, the same.
    std::vector<char> value(208, kMarker);
    t.GetBlobValueAt(value.data(), 200, "BL");
    EXPECT_EQ(std::string(value.data(), 200), text);
    EXPECT_TRUE(UntouchedFrom(value, 200));
}

TEST_F(BlobTest, BinaryBlobReadsBackByteForByte) {
    // Zero bytes inside pieces, at their start and at their end.
    std::string bytes;
    // Every third byte is zero, so a reader that treated the data as a C string would stop at the
    // very first byte.
    for (int i = 0; i < 300; ++i) bytes += static_cast<char>(i % 3 == 0 ? 0 : (i * 37) & 0xFF);
    // The first piece covers bytes 0 to 79 and the second starts at 80, so these two zeros lie on
    // both sides of the boundary. The z after them shows whether the second piece was copied
    // beyond its leading zero.
    bytes[79] = 0;
    bytes[80] = 0;
    bytes[81] = 'z';
    Run("INSERT INTO B (ID, BIN) VALUES (1, CAST(" + HexLiteral(bytes) + " AS BLOB SUB_TYPE BINARY))");
    CTable& t = Row(1);
    ASSERT_EQ(t.GetBlobSize(1), 300u);
    const std::vector<char> value = Read(t, 300, 1);
    EXPECT_EQ(std::string(value.data(), 300), bytes);
    EXPECT_TRUE(UntouchedFrom(value, 300));
}

TEST_F(BlobTest, BlobOfSeveralMegabytesReadsWhole) {
    // 37 bytes doubled 17 times: 4,849,664 bytes.
    const std::string seed = "0123456789abcdefghijklmnopqrstuvwxyz!";
    Run("INSERT INTO B (ID, BL) VALUES (1, '" + seed + "')");
    // Doubling on the server keeps the statement short, where a literal of the full size would
    // make it megabytes long.
    for (int i = 0; i < 17; ++i) Run("UPDATE B SET BL = BL || BL WHERE ID = 1");
    const std::size_t size = seed.size() << 17;
    CTable& t = Row(1);
    ASSERT_EQ(t.GetBlobSize(0), size);
    const std::vector<char> value = Read(t, size, 0);
    bool matches = true;
    // The content repeats every 37 bytes, so the expected byte follows from the index. One flag is
    // kept for the loop so that a mismatch gives one failure and not millions.
    for (std::size_t i = 0; i < size && matches; ++i) matches = value[i] == seed[i % seed.size()];
    EXPECT_TRUE(matches);
    EXPECT_TRUE(UntouchedFrom(value, size));
}

// [Blob] SegmentSize: the blob arrives in pieces of up to that size and dst
// holds as much of it as fits in len, then a terminator where room is left.
TEST_F(BlobTest, ConfiguredSegmentSizeFillsDstAndTerminatesOnlyWhereRoomIsLeft) {
    // 37 bytes doubled 11 times: 75,776 bytes, more than one piece of any size.
    const std::string seed = "0123456789abcdefghijklmnopqrstuvwxyz!";
    Run("INSERT INTO B (ID, BL) VALUES (1, '" + seed + "')");
    for (int i = 0; i < 11; ++i) Run("UPDATE B SET BL = BL || BL WHERE ID = 1");
    const std::size_t size = seed.size() << 11;
    // 81 is just above the 80-byte pieces read without this setting. The blob of 75,776 bytes
    // takes two full pieces and 10,240 bytes more at 32768, and one full piece and 10,241 more at
    // 65535.
    const unsigned sizes[] = {81, 32768, 65535};
    for (const unsigned segmentSize : sizes) {
        SCOPED_TRACE("SegmentSize " + std::to_string(segmentSize));
        // No cursor may be open on a server attachment when the client
        // unloads (see docs/lifetime.md): the last row's objects go first.
        table.reset();
        db.reset();
        // The text written is a whole configuration, so it has to name the client library again
        // beside the segment size.
        WriteConfiguration("[ConfigPath]\nPathName=" + DefaultClientPath() + "\n[Blob]\nSegmentSize=" +
                           std::to_string(segmentSize) + "\n");
        // Dropping the client makes the next attachment load it anew under the configuration just
        // written.
        KillVorelInstance();
        CTable& t = Row(1);
        ASSERT_EQ(t.GetBlobSize(0), size);
        // size + 1 leaves room for exactly the terminator and size leaves none. The smaller
        // lengths cut the blob inside a piece, and len 1 must hold one byte of data, where the
        // 80-byte reading would give an empty string.
        const unsigned long lens[] = {size + 100, size + 1, size, 1000, 81, 2, 1};
        for (const unsigned long len : lens) {
            SCOPED_TRACE("len " + std::to_string(len));
            const std::vector<char> value = Read(t, len, 0);
            // As much is copied as fits, so len 1000 gives 1000 bytes whatever the piece size.
            const std::size_t copied = std::min<std::size_t>(size, len);
            bool matches = true;
            for (std::size_t i = 0; i < copied && matches; ++i) matches = value[i] == seed[i % seed.size()];
            EXPECT_TRUE(matches);
            if (copied < len) {
                EXPECT_EQ(value[copied], 0) << "the terminator";
                EXPECT_TRUE(UntouchedFrom(value, copied + 1));
            } else {
                EXPECT_TRUE(UntouchedFrom(value, len)) << "no room for a terminator: none written";
            }
        }
        EXPECT_FALSE(t.isFieldNull());
    }
}

TEST_F(BlobTest, TextColumnsReadThroughTheBlobReaders) {
    Run("INSERT INTO B (ID, V, C) VALUES (1, 'abcdef', 'ab')");
    CTable& t = Row(1);
    // Six characters and a terminator. For a blob column the size is that of the data alone.
    EXPECT_EQ(t.GetBlobSize("V"), 7u);
    EXPECT_EQ(t.GetBlobSize("C"), 11u) << "the whole width and a terminator";
    struct Case {
        const char* name;
        unsigned long len;
        const char* expected;
    };
    // Text is cut to len - 1 characters and always terminated, unlike a blob: V with len 4 gives
    // abc, and with len 1 just the empty string. C keeps the spaces that pad it to ten characters.
    const Case cases[] = {{"V", 4, "abc"},  {"V", 7, "abcdef"},      {"V", 100, "abcdef"},    {"V", 1, ""},
                          {"C", 5, "ab  "}, {"C", 11, "ab        "}, {"C", 100, "ab        "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " len " + std::to_string(c.len));
        const int index = t.GetNumField(c.name);
        const std::vector<char> value = Read(t, c.len, index);
        const std::size_t length = std::strlen(c.expected);
        EXPECT_EQ(std::string(value.data()), c.expected);
        EXPECT_TRUE(UntouchedFrom(value, length + 1)) << "one terminator, nothing after it";
    }
}

TEST_F(BlobTest, OtherTypesHaveNoBlobSize) {
    Run("INSERT INTO B (ID, I) VALUES (1, 42)");
    CTable& t = Row(1);
    EXPECT_EQ(t.GetBlobSize("I"), 0u);
    // Column 4 holds 42, yet the blob reader does not convert numbers and gives the empty string.
    const std::vector<char> value = Read(t, 16, 4);
    EXPECT_EQ(value[0], 0);
    EXPECT_TRUE(UntouchedFrom(value, 1));
    // The last column has index 4, so 5 is the first index past the end.
    EXPECT_EQ(t.GetBlobSize(5), 0u);
    EXPECT_EQ(t.GetBlobSize(-1), 0u);
    EXPECT_EQ(t.GetBlobSize("MISSING"), 0u);
}

TEST_F(BlobTest, AfterCommitNothingReadsButTheStringReader) {
    Run("INSERT INTO B (ID, BL, V, C, I) VALUES (1, 'blob', 'abcdef', 'ab', NULL)");
    CTable& t = Row(1);
    ASSERT_EQ(t.GetBlobSize(0), 4u);
    ASSERT_TRUE(t.Commit());
    // All five columns are tried, including I, which is NULL in the row and must not be reported
    // so after the commit.
    for (int index = 0; index < 5; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(t.GetBlobSize(index), 0u);
        const std::vector<char> value = Read(t, 16, index);
        EXPECT_EQ(value[0], 0);
        EXPECT_TRUE(UntouchedFrom(value, 1));
        EXPECT_FALSE(t.isFieldNull()) << "not even NULL is seen";
    }
    char text[16];
    // The string reader still gives the row's values after the commit, with C padded to its full
    // width.
    EXPECT_STREQ(t.GetStringValueAt(text, sizeof text, "V"), "abcdef");
    EXPECT_STREQ(t.GetStringValueAt(text, sizeof text, "C"), "ab        ");
}

TEST_F(BlobTest, BuffersOfNoRoomAreNotWritten) {
    Run("INSERT INTO B (ID, BL, V) VALUES (1, 'blob', 'abcdef')");
    CTable& t = Row(1);
    // Index 0 is a blob and 2 a VARCHAR, so both kinds of column are covered.
    for (const int index : {0, 2}) {
        char text[4] = {kMarker, kMarker, kMarker, kMarker};
        // With len 0 not even a terminator may be written, and the pointer still comes back
        // unchanged.
        EXPECT_EQ(t.GetBlobValueAt(text, 0, index), text);
        EXPECT_EQ(text[0], kMarker);
        EXPECT_EQ(t.GetBlobValueAt(nullptr, 16, index), nullptr);
    }
    char text[4] = {kMarker, kMarker, kMarker, kMarker};
    // A name that is not found normally yields an empty string, but here too there is no room to
    // write it.
    EXPECT_EQ(t.GetBlobValueAt(text, 0, "MISSING"), text);
    EXPECT_EQ(text[0], kMarker);
    EXPECT_EQ(t.GetBlobValueAt(nullptr, 16, "MISSING"), nullptr);
}

TEST_F(BlobTest, NameNotFoundReadsEmptyAndKeepsIsFieldNull) {
    Run("INSERT INTO B (ID, BL) VALUES (1, 'blob')");
    CTable& t = Row(1);
    char text[8];
    t.GetBlobValueAt(text, sizeof text, "V");  // NULL
    ASSERT_TRUE(t.isFieldNull());
    // The read above wrote to the buffer, so the markers are put back to show what the next read
    // writes.
    std::memset(text, kMarker, sizeof text);
    // Column names are matched by case, so bl does not find BL and the read counts as a name not
    // found.
    EXPECT_EQ(t.GetBlobValueAt(text, sizeof text, "bl"), text);
    EXPECT_EQ(text[0], 0);
    EXPECT_EQ(text[1], kMarker);
    // The flag still tells of the read of V, because a failed lookup leaves it alone.
    EXPECT_TRUE(t.isFieldNull());
    t.GetBlobValueAt(text, sizeof text, "BL");
    // The four bytes are compared by count, since the blob reader adds no terminator after them.
    EXPECT_EQ(std::string(text, 4), "blob");
    EXPECT_FALSE(t.isFieldNull());
}

TEST_F(BlobTest, EachRowReadsItsOwnBlob) {
    Run({"INSERT INTO B (ID, BL) VALUES (1, 'first')", "INSERT INTO B (ID, BL) VALUES (2, NULL)",
         "INSERT INTO B (ID, BL) VALUES (3, 'third row')"});
    auto database = Attach();
    CTable t(*database);
    ASSERT_TRUE(t.ExecQuery("SELECT BL FROM B ORDER BY ID"));
    // The empty string in the middle stands for the NULL row, whose size must be 0 between two
    // rows that have data.
    for (const std::string expected : {"first", "", "third row"}) {
        ASSERT_FALSE(t.IsEof());
        EXPECT_EQ(t.GetBlobSize(0), expected.size());
        // Zeroing the buffer supplies the terminator that the blob reader leaves out, so the text
        // can be compared as a C string below. It also keeps the previous row's bytes out of this
        // one.
        char text[16] = {};
        t.GetBlobValueAt(text, sizeof text, 0);
        EXPECT_EQ(std::string(text), expected);
        t.MoveNext();
    }
    EXPECT_TRUE(t.IsEof());
    EXPECT_TRUE(t.Commit());
}

}  // namespace
}  // namespace vorel_test
