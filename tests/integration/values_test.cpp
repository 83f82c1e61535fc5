// CTable column lookup and typed value readers against a real Firebird.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "fixture.h"

namespace vorel_test {
namespace {

// Naming the readers as values lets a table of cases, or a plain loop, run the same checks over
// each of them through Read.
enum class Reader { String, Bool, Short, Long, Float, Double, Numeric };

const char* ReaderName(Reader reader) {
    switch (reader) {
        case Reader::String:
            return "GetStringValueAt";
        case Reader::Bool:
            return "GetBoolValueAt";
        case Reader::Short:
            return "GetShortValueAt";
        case Reader::Long:
            return "GetLongValueAt";
        case Reader::Float:
            return "GetFloatValueAt";
        case Reader::Double:
            return "GetDoubleValueAt";
        case Reader::Numeric:
            return "GetNumericValueAt";
    }
    return "?";
}

// What a reader gave: its result, and whether the output variable held the
// same (every reader returns its output's final content).
struct Reading {
    // The string reader leaves number at 0 and the numeric readers leave text empty, so a test
    // that expects nothing can check both fields whichever reader ran.
    double number = 0;
    std::string text;
    bool outputMatches = true;
};

// A numeric reader's reading: read fills an output that starts out as start.
template <typename Value, typename Read>
Reading ReadNumber(Value start, Read read) {
    // The caller's start value must differ from the result it expects, or an output that was never
    // written would go unnoticed. Callers write ReadNumber<short>(99, ...) because a bare 99 would
    // make Value an int, which cannot bind to the reader's short&.
    Value value = start;
    const Value result = read(value);
    Reading reading;
    // A bool becomes 0 or 1 and a float widens without loss, so one double can carry the result of
    // each numeric reader here.
    reading.number = static_cast<double>(result);
    reading.outputMatches = result == value;
    return reading;
}

// Runs one reader by index or, when name is set, by name. The output starts
// out holding junk so that a reader that forgets to clear it shows.
template <typename Key>
Reading Read(CTable& table, Reader reader, Key key) {
    // Key is an int or a const char*, and its type alone picks the overload of the reader: by
    // index or by name.
    switch (reader) {
        case Reader::String: {
            Reading reading;
            char text[64];
            std::memset(text, '#', sizeof text);
            char* result = table.GetStringValueAt(text, sizeof text, key);
            // This reader returns the buffer it was given, so the match is one of pointers, not of
            // contents.
            reading.outputMatches = result == text;
            reading.text = text;
            return reading;
        }
        case Reader::Bool:
            // The start is true because false is what a refused read gives: starting from false,
            // an output left alone would look cleared.
            return ReadNumber(true, [&](bool& value) { return table.GetBoolValueAt(value, key); });
        case Reader::Short:
            return ReadNumber<short>(99, [&](short& value) { return table.GetShortValueAt(value, key); });
        case Reader::Long:
            return ReadNumber<long>(99, [&](long& value) { return table.GetLongValueAt(value, key); });
        case Reader::Float:
            return ReadNumber<float>(99, [&](float& value) { return table.GetFloatValueAt(value, key); });
        case Reader::Double:
            return ReadNumber<double>(99, [&](double& value) { return table.GetDoubleValueAt(value, key); });
        case Reader::Numeric:
            return ReadNumber<float>(99, [&](float& value) { return table.GetNumericValueAt(value, key); });
    }
    return Reading();
}

// Holds the one attachment and the one table that a test reads through. Tests first create and
// fill their tables with Run or RunIsql and then call Query, which expects at least one row.
class ValuesTest : public DatabaseTest {
protected:
    // Opens a query on a new attachment, positioned on its first row.
    CTable& Query(const std::string& sql) {
        db = Attach();
        table.reset(new CTable(*db));
        // These are EXPECTs because an ASSERT returns without a value and so cannot stand in a
        // function that returns a reference. After a failure the test goes on with the table as it
        // is.
        EXPECT_TRUE(table->ExecQuery(sql.c_str())) << sql;
        EXPECT_FALSE(table->IsEof()) << sql;
        return *table;
    }

    // Destroyed before the attachment they use.
    std::unique_ptr<CDataBase> db;
    std::unique_ptr<CTable> table;

    // Without the resets both objects would live until the fixture is destroyed, which is after
    // DatabaseTest::TearDown has run. The table goes first because it was built on the attachment.
    void TearDown() override {
        table.reset();
        db.reset();
        DatabaseTest::TearDown();
    }
};

// One row of every readable type, named by the column's type.
constexpr char kTypesTable[] =
    "CREATE TABLE TYPES ("
    " INT_ONE INTEGER, INT_WIDE INTEGER NOT NULL, SHORT_NEG SMALLINT, SHORT_ONE SMALLINT, SHORT_TWO SMALLINT,"
    " BIG_ONE BIGINT, BIG_WIDE BIGINT, FLT FLOAT, DBL DOUBLE PRECISION,"
    " NUM_9_2 NUMERIC(9,2), NUM_4_1 NUMERIC(4,1), NUM_18_2 NUMERIC(18,2),"
    " TXT CHAR(10), VTXT VARCHAR(10), DT DATE, TS TIMESTAMP, TM TIME, BL BLOB SUB_TYPE TEXT)";
// The values match the columns by position, so a column added above needs its value at the same
// place here. 70000 does not fit 16 bits: narrowed it would read as 4464, so the 0 expected from
// the short reader can only be a refusal.
constexpr char kTypesRow[] =
    "INSERT INTO TYPES VALUES (1, 70000, -5, 1, 2, 1, 123456789, 1.5, 2.5, 2.50, 0.1, 1.23,"
    " 'ab', 'abcdef', DATE '2024-02-29', TIMESTAMP '2024-02-29 10:11:12', TIME '10:11:12', '1')";

TEST_F(ValuesTest, EachReaderConvertsOnlyTheTypesAndScalesItAccepts) {
    Run(kTypesTable);
    Run(kTypesRow);
    CTable& t = Query("SELECT * FROM TYPES");

    // number is what the numeric readers must give and text what the string reader must give; the
    // field that does not apply is left at 0 or "". A refused conversion is expected as 0 or ""
    // too.
    struct Case {
        const char* column;
        Reader reader;
        double number;
        const char* text;
    };
    // BIG_WIDE shows the limit of a float: near 123456789 neighbouring floats are 8 apart, and the
    // closest multiple of 8 is 123456792.
    const Case cases[] = {
        // INTEGER: bool and long read it; short does not narrow it.
        {"INT_ONE", Reader::Bool, 1, ""},
        {"INT_ONE", Reader::Long, 1, ""},
        {"INT_ONE", Reader::Numeric, 1, ""},
        {"INT_ONE", Reader::Short, 0, ""},
        {"INT_ONE", Reader::Float, 0, ""},
        {"INT_ONE", Reader::Double, 0, ""},
        {"INT_ONE", Reader::String, 0, ""},
        {"INT_WIDE", Reader::Long, 70000, ""},
        {"INT_WIDE", Reader::Short, 0, ""},
        {"INT_WIDE", Reader::Bool, 0, ""},
        {"INT_WIDE", Reader::Numeric, 70000, ""},
        // SMALLINT: long sign-extends; only exactly 1 is true.
        {"SHORT_NEG", Reader::Short, -5, ""},
        {"SHORT_NEG", Reader::Long, -5, ""},
        {"SHORT_NEG", Reader::Numeric, -5, ""},
        {"SHORT_NEG", Reader::Bool, 0, ""},
        {"SHORT_NEG", Reader::Float, 0, ""},
        {"SHORT_ONE", Reader::Bool, 1, ""},
        {"SHORT_TWO", Reader::Bool, 0, ""},
        // BIGINT: bool and numeric only; numeric is the nearest float.
        {"BIG_ONE", Reader::Bool, 1, ""},
        {"BIG_ONE", Reader::Long, 0, ""},
        {"BIG_ONE", Reader::Short, 0, ""},
        {"BIG_ONE", Reader::Double, 0, ""},
        {"BIG_WIDE", Reader::Numeric, 123456792.0, ""},
        {"BIG_WIDE", Reader::Long, 0, ""},
        // FLOAT: float and numeric.
        {"FLT", Reader::Float, 1.5, ""},
        {"FLT", Reader::Numeric, 1.5, ""},
        {"FLT", Reader::Double, 0, ""},
        {"FLT", Reader::Long, 0, ""},
        {"FLT", Reader::Bool, 0, ""},
        // DOUBLE PRECISION: only the double reader, rounded to whole units.
        {"DBL", Reader::Double, 3, ""},
        {"DBL", Reader::Float, 0, ""},
        {"DBL", Reader::Numeric, 0, ""},
        {"DBL", Reader::Long, 0, ""},
        {"DBL", Reader::String, 0, ""},
        // Scaled integers: numeric scales them, the scale 0 readers refuse.
        {"NUM_9_2", Reader::Numeric, 2.5, ""},
        {"NUM_9_2", Reader::Long, 0, ""},
        {"NUM_9_2", Reader::Short, 0, ""},
        {"NUM_9_2", Reader::Bool, 0, ""},
        {"NUM_9_2", Reader::Double, 0, ""},
        {"NUM_4_1", Reader::Numeric, 0.1f, ""},
        {"NUM_4_1", Reader::Short, 0, ""},
        {"NUM_4_1", Reader::Bool, 0, ""},
        {"NUM_4_1", Reader::Long, 0, ""},
        {"NUM_18_2", Reader::Numeric, 1.23f, ""},
        {"NUM_18_2", Reader::Bool, 0, ""},
        {"NUM_18_2", Reader::Long, 0, ""},
        // Text: the string reader only; CHAR keeps its padding.
        {"TXT", Reader::String, 0, "ab        "},
        {"TXT", Reader::Long, 0, ""},
        {"TXT", Reader::Numeric, 0, ""},
        {"VTXT", Reader::String, 0, "abcdef"},
        {"VTXT", Reader::Bool, 0, ""},
        {"VTXT", Reader::Double, 0, ""},
        // Dates, times and blobs: no reader.
        {"DT", Reader::String, 0, ""},
        {"DT", Reader::Long, 0, ""},
        {"DT", Reader::Numeric, 0, ""},
        {"TS", Reader::Double, 0, ""},
        {"TS", Reader::Numeric, 0, ""},
        {"TS", Reader::String, 0, ""},
        {"TM", Reader::Long, 0, ""},
        {"TM", Reader::Numeric, 0, ""},
        {"BL", Reader::String, 0, ""},
        {"BL", Reader::Long, 0, ""},
        {"BL", Reader::Numeric, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(ReaderName(c.reader)) + " on " + c.column);
        // The index is looked up rather than written into the cases, so they do not depend on the
        // column order of SELECT *. The ASSERT stops at a misspelt column, whose -1 would
        // otherwise read as a believable 0.
        const int index = t.GetNumField(c.column);
        ASSERT_GE(index, 0);
        for (const bool byName : {false, true}) {
            SCOPED_TRACE(byName ? "by name" : "by index");
            const Reading reading = byName ? Read(t, c.reader, c.column) : Read(t, c.reader, index);
            if (c.reader == Reader::String) {
                EXPECT_EQ(reading.text, c.text);
            } else if (c.reader == Reader::Float || c.reader == Reader::Numeric) {
                // Both readers return a float, so the expected number is narrowed as well and the
                // two are compared at the same precision.
                EXPECT_EQ(static_cast<float>(reading.number), static_cast<float>(c.number));
            } else {
                EXPECT_EQ(reading.number, c.number);
            }
            EXPECT_TRUE(reading.outputMatches);
            // No column of the row is NULL, and a refusal must not pretend otherwise: the output
            // is cleared, but the flag stays false.
            EXPECT_FALSE(t.isFieldNull());
        }
    }
}

TEST_F(ValuesTest, IndexesOutOfRangeReadAsZero) {
    Run(kTypesTable);
    Run(kTypesRow);
    CTable& t = Query("SELECT INT_ONE, TXT FROM TYPES");
    for (const Reader reader :
         {Reader::String, Reader::Bool, Reader::Short, Reader::Long, Reader::Float, Reader::Double, Reader::Numeric}) {
        // Two columns are selected, so the valid indexes are 0 and 1: this tries one below, the
        // first one past the end and one far past it.
        for (const int index : {-1, 2, 1000}) {
            SCOPED_TRACE(std::string(ReaderName(reader)) + " at " + std::to_string(index));
            const Reading reading = Read(t, reader, index);
            EXPECT_EQ(reading.number, 0);
            EXPECT_EQ(reading.text, "");
            EXPECT_TRUE(reading.outputMatches);
        }
    }
    EXPECT_EQ(t.GetColumnSize(2), 0u);
    EXPECT_EQ(t.GetColumnSize(-1), 0u);
}

TEST_F(ValuesTest, DoubleRoundsHalfUpToWholeUnits) {
    Run("CREATE TABLE R (ID INTEGER, D DOUBLE PRECISION)");
    Run({"INSERT INTO R VALUES (1, 2.5)", "INSERT INTO R VALUES (2, 2.4)", "INSERT INTO R VALUES (3, -2.6)",
         "INSERT INTO R VALUES (4, -2.5)", "INSERT INTO R VALUES (5, 3.7)"});
    CTable& t = Query("SELECT D FROM R ORDER BY ID");
    // The expected numbers are those of floor(x + 0.5). So -2.5 becomes floor(-2.0) = -2, while
    // -2.6 becomes floor(-2.1) = -3; rounding halves away from zero would give -3 for both.
    for (const double expected : {3.0, 2.0, -3.0, -2.0, 4.0}) {
        ASSERT_FALSE(t.IsEof());
        double value = 99;
        EXPECT_EQ(t.GetDoubleValueAt(value, 0), expected);
        EXPECT_EQ(value, expected);
        t.MoveNext();
    }
    EXPECT_TRUE(t.IsEof());
}

// In a dialect 1 database NUMERIC(15,2) is a DOUBLE PRECISION column with a
// scale: the double reader gives whole hundredths.
// Statements that the library, speaking dialect 3, cannot send to a dialect
// 1 database go through isql-fb.
class DialectOneValuesTest : public ValuesTest {
public:
    // Set in the constructor because googletest runs it before SetUp, so the flag is in place by
    // the time the fixture is set up.
    DialectOneValuesTest() { dialect1 = true; }

protected:
    // Writes the statements to a script, runs isql on it and checks its exit status. Each call is
    // a connection of its own that ends with COMMIT, so a later call, or a Query, sees what it
    // made.
    void RunIsql(std::initializer_list<std::string> statements) {
        const std::string script = file + ".sql";
        {
            // The inner block closes the stream, and so flushes the script to disk, before isql
            // opens it.
            std::ofstream out(script);
            out << "SET SQL DIALECT 1;\nCONNECT '" << path << "';\n";
            for (const std::string& sql : statements) out << sql << ";\n";
            out << "COMMIT;\n";
        }
        // The credentials go through isql's environment, not the script or
        // the command line.
        setenv("ISC_USER", target.user.c_str(), 1);
        // std::system hands this process's environment to the child, so both variables must be set
        // before the call.
        setenv("ISC_PASSWORD", target.password.c_str(), 1);
        // VOREL_TEST_ISQL: the isql of the engine under test, when it is not
        // the installed one (Firebird 4's cannot open what Firebird 3's makes).
        const char* isql = std::getenv("VOREL_TEST_ISQL");
        // -b makes isql stop at the first failing statement and report it in its exit status; the
        // output is thrown away, so that status is the one sign of failure.
        const std::string command = std::string(isql != nullptr && *isql != '\0' ? isql : "isql-fb") + " -q -b -i '" +
                                    script + "' >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        // The clean-up comes before the ASSERT, which returns at once when it fails and would
        // leave the credentials in the environment and the script on disk.
        unsetenv("ISC_PASSWORD");
        unsetenv("ISC_USER");
        std::remove(script.c_str());
        // A failed ASSERT leaves this helper but not the test that called it, which carries on to
        // its next statement.
        ASSERT_EQ(status, 0) << "isql-fb failed";
    }
};

TEST_F(DialectOneValuesTest, DoubleOfAScaledColumnIsInItsSmallestUnit) {
    // The table is made in a call of its own, so its creation is committed before the inserts use
    // it.
    RunIsql({"CREATE TABLE R (ID INTEGER, N NUMERIC(15,2))"});
    RunIsql({"INSERT INTO R VALUES (1, 1.5)", "INSERT INTO R VALUES (2, 0.285)", "INSERT INTO R VALUES (3, -0.125)"});
    CTable& t = Query("SELECT N FROM R ORDER BY ID");
    // 0.285 x 100 lies just below 28.5; -12.5 rounds toward positive infinity.
    for (const double expected : {150.0, 28.0, -12.0}) {
        ASSERT_FALSE(t.IsEof());
        double value = 99;
        EXPECT_EQ(t.GetDoubleValueAt(value, 0), expected);
        // The column counts as a double here, so the numeric reader refuses it although it has a
        // scale; starting from 99 shows that the output is cleared.
        float scaled = 99;
        EXPECT_EQ(t.GetNumericValueAt(scaled, 0), 0.0f) << "not an integer column";
        EXPECT_EQ(t.GetColumnSize(0), 8u);
        t.MoveNext();
    }
}

// There the decimal reader gives the value itself, as stored.
TEST_F(DialectOneValuesTest, DecimalOfAScaledDoubleIsTheValueItself) {
    RunIsql({"CREATE TABLE R (ID INTEGER, N NUMERIC(15,2))"});
    RunIsql({"INSERT INTO R VALUES (1, 1.5)", "INSERT INTO R VALUES (2, 0.285)", "INSERT INTO R VALUES (3, -0.125)",
             "INSERT INTO R VALUES (4, NULL)"});
    CTable& t = Query("SELECT N FROM R ORDER BY ID");
    // Unlike the double reader, this one neither scales nor rounds: 0.285 comes back as the same
    // double that the literal gives, so the comparison can be exact.
    for (const double expected : {1.5, 0.285, -0.125}) {
        ASSERT_FALSE(t.IsEof());
        double value = 99;
        EXPECT_EQ(t.GetDecimalValueAt(value, 0), expected);
        EXPECT_EQ(value, expected);
        value = 99;
        EXPECT_EQ(t.GetDecimalValueAt(value, "N"), expected);
        EXPECT_FALSE(t.isFieldNull());
        t.MoveNext();
    }
    // Three MoveNext calls have led to the fourth row, whose N is NULL: it reads as 0, and the
    // flag tells it from a stored zero.
    ASSERT_FALSE(t.IsEof());
    double value = 99;
    EXPECT_EQ(t.GetDecimalValueAt(value, 0), 0.0);
    EXPECT_TRUE(t.isFieldNull());
}

// Its text has as many decimals as the scale, whatever the value's size: a
// double's largest values have 309 digits before the point.
TEST_F(DialectOneValuesTest, TextOfAScaledDoubleHoldsEveryDigit) {
    RunIsql({"CREATE TABLE R (ID INTEGER, N NUMERIC(15,2))"});
    RunIsql({"INSERT INTO R VALUES (1, 1.5)", "INSERT INTO R VALUES (2, 1e40)", "INSERT INTO R VALUES (3, -1e300)",
             "INSERT INTO R VALUES (4, 1.7976931348623157e308)"});
    CTable& t = Query("SELECT N FROM R ORDER BY ID");
    for (const double expected : {1.5, 1e40, -1e300, 1.7976931348623157e308}) {
        SCOPED_TRACE(expected);
        ASSERT_FALSE(t.IsEof());
        // The longest text needs 314 bytes: a sign, 309 digits, the point, two decimals and the
        // terminator.
        char text[400] = "x";
        const std::string written = t.GetTextValueAt(text, sizeof text, 0);
        // A null buffer of length 0 asks for the error code without its message.
        EXPECT_EQ(GetVorelLastError(nullptr, 0), 0);
        // Guards the index below: with two decimals the point is third from the end, and the
        // shortest text expected, "1.50", has four characters.
        ASSERT_GT(written.size(), 3u);
        EXPECT_EQ(written[written.size() - 3], '.') << written;
        // Reading the text back must give the very same double, which a text with lost or wrong
        // leading digits would not.
        EXPECT_EQ(std::strtod(written.c_str(), nullptr), expected) << written;
        t.MoveNext();
    }
}

// Values just below 0.05, 0.15 and 0.85, whose product with 10 rounds, in
// double, to exactly half a unit: the double reader rounds them up at every
// width (kept in x87 extended precision, the product floors one unit less).
TEST_F(DialectOneValuesTest, DoubleProductsThatRoundToHalfAUnitRoundUp) {
    RunIsql({"CREATE TABLE R (ID INTEGER, N NUMERIC(15,1))"});
    RunIsql({"INSERT INTO R VALUES (1, 0.049999999999999996)", "INSERT INTO R VALUES (2, 0.14999999999999999)",
             "INSERT INTO R VALUES (3, 0.84999999999999998)"});
    CTable& t = Query("SELECT N FROM R ORDER BY ID");
    // With a scale of 1 the products are 0.5, 1.5 and 8.5; adding a half and taking the floor
    // gives 1, 2 and 9.
    for (const double expected : {1.0, 2.0, 9.0}) {
        ASSERT_FALSE(t.IsEof());
        double value = 99;
        EXPECT_EQ(t.GetDoubleValueAt(value, 0), expected);
        t.MoveNext();
    }
    EXPECT_TRUE(t.IsEof());
}

TEST_F(ValuesTest, NullSetsIsFieldNullUntilTheNextRead) {
    Run("CREATE TABLE N (ID INTEGER, I INTEGER, S SMALLINT, F FLOAT, D DOUBLE PRECISION, C CHAR(4), V VARCHAR(4))");
    Run({"INSERT INTO N (ID, I) VALUES (1, 7)"});
    CTable& t = Query("SELECT I, S, F, D, C, V, ID FROM N");
    // Opening a query reads no value, so the flag starts out false.
    EXPECT_FALSE(t.isFieldNull());
    for (const Reader reader :
         {Reader::String, Reader::Bool, Reader::Short, Reader::Long, Reader::Float, Reader::Double, Reader::Numeric}) {
        for (int index = 1; index <= 5; ++index) {
            SCOPED_TRACE(std::string(ReaderName(reader)) + " of NULL at " + std::to_string(index));
            const Reading reading = Read(t, reader, index);
            EXPECT_TRUE(t.isFieldNull());
            EXPECT_EQ(reading.number, 0);
            EXPECT_EQ(reading.text, "");
            EXPECT_TRUE(reading.outputMatches);
            // A size is no value read: the flag stays.
            EXPECT_EQ(t.GetColumnSize(index), 0u);
            EXPECT_TRUE(t.isFieldNull());
            // Reading a value that is not NULL between the rounds clears the flag, so the next
            // round's true must come from its own read.
            long value = 0;
            EXPECT_EQ(t.GetLongValueAt(value, 0), 7);
            EXPECT_FALSE(t.isFieldNull()) << "a value that is not NULL clears the flag";
        }
    }
    // A NOT NULL read after a NULL one clears it too, and so does a miss.
    long value = 0;
    t.GetLongValueAt(value, 1);
    ASSERT_TRUE(t.isFieldNull());
    t.GetLongValueAt(value, 99);
    EXPECT_FALSE(t.isFieldNull()) << "an index out of range is no NULL";
}

TEST_F(ValuesTest, NameNotFoundClearsTheOutputAndKeepsIsFieldNull) {
    Run("CREATE TABLE N (I INTEGER)");
    Run({"INSERT INTO N VALUES (NULL)"});
    CTable& t = Query("SELECT I FROM N");
    // An unknown name leaves the flag as it was, while an index out of range clears it. Each
    // reader is therefore tried from both states, or a flag that was merely reset would pass.
    for (const bool wasNull : {true, false}) {
        for (const Reader reader : {Reader::String, Reader::Bool, Reader::Short, Reader::Long, Reader::Float,
                                    Reader::Double, Reader::Numeric}) {
            SCOPED_TRACE(std::string(ReaderName(reader)) + (wasNull ? " after a NULL" : " after a value"));
            long value = 0;
            if (wasNull) {
                t.GetLongValueAt(value, 0);
            } else {
                // The one column of the one row is NULL, so an index out of range is the way to
                // get the flag to false here.
                t.GetLongValueAt(value, 99);
            }
            ASSERT_EQ(t.isFieldNull(), wasNull);
            const Reading reading = Read(t, reader, "MISSING");
            EXPECT_EQ(reading.number, 0);
            EXPECT_EQ(reading.text, "");
            EXPECT_TRUE(reading.outputMatches);
            EXPECT_EQ(t.isFieldNull(), wasNull);
        }
    }
    EXPECT_EQ(t.GetColumnSize("MISSING"), 0u);
    // A typed pointer picks the overload by name; a literal 0 would be taken as a column index.
    const char* none = nullptr;
    long value = 5;
    EXPECT_EQ(t.GetLongValueAt(value, none), 0);
}

TEST_F(ValuesTest, StringReaderCutsToTheRoomGiven) {
    // Z has the character set OCTETS, which takes raw bytes: x'610062' is 'a', a zero byte and
    // 'b'.
    Run("CREATE TABLE S (C CHAR(10), V VARCHAR(10), Z VARCHAR(10) CHARACTER SET OCTETS)");
    Run({"INSERT INTO S VALUES ('ab', 'abcdef', x'610062')"});
    CTable& t = Query("SELECT C, V, Z FROM S");
    struct Case {
        int index;
        int len;
        const char* expected;
        // It is also the index of the first byte that must still be '#', so it has to stay below
        // the 64 bytes of the buffer. For column 0 with len 64 it is 11: ten characters and the
        // terminator, with no filling up to len.
        std::size_t bytes;  // compared, terminator included
    };
    const Case cases[] = {
        {0, 5, "ab  ", 5},  {0, 11, "ab        ", 11}, {0, 64, "ab        ", 11}, {0, 1, "", 1},
        {1, 4, "abc", 4},   {1, 7, "abcdef", 7},       {1, 6, "abcde", 6},        {1, 1, "", 1},
        {2, 64, "a\0b", 4},  // zero bytes inside a VARCHAR come through as stored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("column " + std::to_string(c.index) + " len " + std::to_string(c.len));
        char text[64];
        std::memset(text, '#', sizeof text);
        EXPECT_EQ(t.GetStringValueAt(text, c.len, c.index), text);
        // memcmp, because a string comparison would stop at the zero byte inside "a\0b" and never
        // look at the 'b'.
        EXPECT_EQ(std::memcmp(text, c.expected, c.bytes), 0) << text;
        EXPECT_EQ(text[c.bytes], '#') << "nothing written past the terminator";
    }
    // No room at all, or no buffer: nothing is written.
    for (const int len : {0, -3}) {
        char text[4] = {'#', '#', '#', '#'};
        EXPECT_EQ(t.GetStringValueAt(text, len, 1), text);
        EXPECT_EQ(text[0], '#');
        EXPECT_EQ(t.GetStringValueAt(text, len, "V"), text);
        EXPECT_EQ(text[0], '#');
    }
    EXPECT_EQ(t.GetStringValueAt(nullptr, 10, 1), nullptr);
    EXPECT_EQ(t.GetStringValueAt(nullptr, 10, "MISSING"), nullptr);
}

TEST_F(ValuesTest, ColumnSizeIsTheDescribedWidthOfEachType) {
    Run("CREATE TABLE Z (V VARCHAR(20), C CHAR(10), D DOUBLE PRECISION, TS TIMESTAMP, BL BLOB, B BIGINT,"
        " F FLOAT, I INTEGER, TM TIME, DT DATE, S SMALLINT, N NUMERIC(9,2), VN VARCHAR(20))");
    // VN is left out and so is NULL: its expected size is 0 although V, declared the same way,
    // gives 22.
    Run(
        {"INSERT INTO Z (V, C, D, TS, BL, B, F, I, TM, DT, S, N) VALUES ('x', 'x', 1, CURRENT_TIMESTAMP, 'x', 1,"
         " 1, 1, CURRENT_TIME, CURRENT_DATE, 1, 1)"});
    CTable& t = Query("SELECT V, C, D, TS, BL, B, F, I, TM, DT, S, N, VN FROM Z");
    // A VARCHAR counts its two-byte length, 20 + 2 = 22, and a CHAR does not. A blob counts as the
    // 8 bytes of its id, whatever its contents, and NUMERIC(9,2) as the 4-byte integer that stores
    // it.
    const struct {
        const char* name;
        unsigned long size;
    } cases[] = {{"V", 22}, {"C", 10}, {"D", 8},  {"TS", 8}, {"BL", 8}, {"B", 8}, {"F", 4},
                 {"I", 4},  {"TM", 4}, {"DT", 4}, {"S", 2},  {"N", 4},  {"VN", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(t.GetColumnSize(c.name), c.size);
        EXPECT_EQ(t.GetColumnSize(t.GetNumField(c.name)), c.size);
    }

    // After the transaction ends sizes are 0, while the values still read.
    ASSERT_TRUE(t.Commit());
    for (const auto& c : cases) EXPECT_EQ(t.GetColumnSize(c.name), 0u) << c.name;
    long value = 0;
    EXPECT_EQ(t.GetLongValueAt(value, "I"), 1);
    char text[32];
    EXPECT_STREQ(t.GetStringValueAt(text, sizeof text, "V"), "x");
}

TEST_F(ValuesTest, NamesMatchExactlyAndDuplicatesResolveToTheFirst) {
    // Firebird folds unquoted names to upper case and keeps quoted ones as written, so the labels
    // are ID, NAME and lower. The lookup folds nothing, which is why "name" and "LOWER" find no
    // column.
    Run("CREATE TABLE T (ID INTEGER, NAME VARCHAR(10), \"lower\" INTEGER)");
    Run({"INSERT INTO T VALUES (1, 'one', 3)"});
    CTable& t = Query("SELECT ID, NAME, \"lower\", 2 AS ID FROM T");
    ASSERT_EQ(t.GetNumberOfFields(), 4);
    EXPECT_EQ(t.GetNumField("ID"), 0);
    EXPECT_EQ(t.GetNumField("NAME"), 1);
    EXPECT_EQ(t.GetNumField("name"), -1);
    EXPECT_EQ(t.GetNumField("lower"), 2);
    EXPECT_EQ(t.GetNumField("LOWER"), -1);
    // One name is a beginning of NAME and the other goes on past it: a comparison over just the
    // shorter length would accept them.
    EXPECT_EQ(t.GetNumField("NAM"), -1);
    EXPECT_EQ(t.GetNumField("NAMES"), -1);
    EXPECT_EQ(t.GetNumField(""), -1);
    EXPECT_EQ(t.GetNumField(nullptr), -1);
    long value = 0;
    EXPECT_EQ(t.GetLongValueAt(value, "ID"), 1) << "the first column labelled ID";
    // The second ID is out of reach by name, and its value 2 can be read by index alone.
    EXPECT_EQ(t.GetLongValueAt(value, 3), 2);
    char text[16];
    EXPECT_STREQ(t.GetStringValueAt(text, sizeof text, "name"), "");
}

// The label cut to len - 1 bytes and terminated, as GetStringValueAt cuts
// its text; an index without a column gives the empty text.
TEST_F(ValuesTest, FieldNameIsTheLabelCutAndTerminated) {
    Run("CREATE TABLE T (ID INTEGER)");
    Run({"INSERT INTO T VALUES (1)"});
    CTable& t = Query("SELECT ID AS LABEL, ID FROM T");
    struct Case {
        int index;
        int len;
        // Each literal must hold at least len bytes, since that many are copied from it below;
        // hence the zeros written out at the end.
        const char* expected;  // the first len bytes, then '#' beyond
    };
    const Case cases[] = {
        {0, 8, "LABEL\0\0\0"},  // zero-filled up to len
        {0, 6, "LABEL\0"},
        {0, 5, "LABE\0"},
        {0, 4, "LAB\0"},
        {0, 1, "\0"},
        {0, 0, ""},  // no room even for the terminator: nothing is written
        {1, 4, "ID\0\0"},
        {-1, 4, "\0\0\0\0"},
        {2, 4, "\0\0\0\0"},
        {2, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("column " + std::to_string(c.index) + " len " + std::to_string(c.len));
        char name[16];
        std::memset(name, '#', sizeof name);
        t.GetFieldName(c.index, name, c.len);
        // Both strings are built with an explicit length, so the zero bytes that fill the rest of
        // the buffer are compared too. With len 0 both are empty, and the check of name[c.len]
        // shows that nothing was written.
        EXPECT_EQ(std::string(name, static_cast<std::size_t>(c.len)), std::string(c.expected, c.len));
        EXPECT_EQ(name[c.len], '#');
    }
    char name[4] = {'#', '#', '#', '#'};
    t.GetFieldName(0, name, -1);
    EXPECT_EQ(name[0], '#');
    // There is no result to check: the test passes if the call returns.
    t.GetFieldName(0, nullptr, 4);
}

TEST_F(ValuesTest, NoColumnsBeforeAQueryOrAfterAnImmediateStatement) {
    Run("CREATE TABLE T (ID INTEGER)");
    Run({"INSERT INTO T VALUES (1)"});
    auto database = Attach();
    // The fixture's Query would already have run a statement, so the table is made by hand here.
    // It is declared after the attachment and therefore destroyed before it.
    CTable t(*database);
    // -1 means that there is no result set to describe, and the lookup by name gives the same -1
    // as for an unknown column.
    EXPECT_EQ(t.GetNumberOfFields(), -1);
    EXPECT_EQ(t.GetNumField("ID"), -1);
    long value = 5;
    EXPECT_EQ(t.GetLongValueAt(value, 0), 0);
    EXPECT_EQ(t.GetColumnSize(0), 0u);
    char name[4] = {'#', '#', '#', '#'};
    t.GetFieldName(0, name, sizeof name);
    EXPECT_EQ(name[0], '\0');

    ASSERT_TRUE(t.ExecQuery("SELECT ID FROM T"));
    EXPECT_EQ(t.GetNumberOfFields(), 1);
    EXPECT_EQ(t.GetLongValueAt(value, "ID"), 1);

    // The statement replaces the open query: the column that was readable just above is gone, by
    // name and by index.
    ASSERT_TRUE(t.ExecImmediateQuery("UPDATE T SET ID = 2"));
    EXPECT_EQ(t.GetNumberOfFields(), -1);
    EXPECT_EQ(t.GetNumField("ID"), -1);
    EXPECT_EQ(t.GetLongValueAt(value, 0), 0);
    EXPECT_TRUE(t.Commit());
}

TEST_F(ValuesTest, ReadersFollowTheCurrentRow) {
    Run("CREATE TABLE T (ID INTEGER, NAME VARCHAR(10))");
    Run({"INSERT INTO T VALUES (1, 'one')", "INSERT INTO T VALUES (2, NULL)", "INSERT INTO T VALUES (3, 'three')"});
    CTable& t = Query("SELECT ID, NAME FROM T ORDER BY ID");
    const struct {
        long id;
        const char* name;
        bool nameNull;
    } rows[] = {{1, "one", false}, {2, "", true}, {3, "three", false}};
    for (const auto& row : rows) {
        ASSERT_FALSE(t.IsEof());
        long id = 0;
        EXPECT_EQ(t.GetLongValueAt(id, "ID"), row.id);
        char name[16];
        EXPECT_STREQ(t.GetStringValueAt(name, sizeof name, "NAME"), row.name);
        // This must directly follow the read of NAME, since the flag would otherwise tell of
        // another column; the size call after it leaves the flag alone.
        EXPECT_EQ(t.isFieldNull(), row.nameNull);
        // The size follows the current row: 10 + 2 length bytes for a VARCHAR(10) that has a
        // value, 0 in the row where it is NULL, and 12 again in the row after it.
        EXPECT_EQ(t.GetColumnSize("NAME"), row.nameNull ? 0u : 12u);
        t.MoveNext();
    }
    EXPECT_TRUE(t.IsEof());
}

}  // namespace
}  // namespace vorel_test
