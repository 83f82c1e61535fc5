// Firebird 4's types read and written exactly with a client that reads them
// natively (Firebird 4 or later, no DataTypeBind setting): INT128 and
// NUMERIC(38), DECFLOAT, the time zone types. Skipped where the connection
// gets the legacy binds (a Firebird 3 client) or the server has no such
// types (Firebird 3).
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "configured_fixture.h"
#include "last_error.h"
#include "vorel_c.h"

namespace vorel_test {
namespace {

// SetUp leaves each test one attachment and one table with no work open. A test that needs another
// configuration resets table, then db, calls UseConfiguration and attaches again, putting the new
// objects in the same members. TearDown therefore releases whatever is there at the end, and also
// runs after a skip, when both pointers are already null.
class Firebird4TypesTest : public ConfiguredTest {
protected:
    void SetUp() override {
        ConfiguredTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // looked for here before attaching.
        if (HasFailure()) return;
        db = Attach();
        table = std::make_unique<CTable>(*db);
        // A native INT128 is 16 bytes wide; the legacy bind makes it a BIGINT.
        if (!table->ExecQuery("SELECT CAST(1 AS INT128) FROM RDB$DATABASE") || table->GetColumnSize(0) != 16) {
            // The query itself fails where the server has no INT128; the size differs from 16
            // where the value arrives as a BIGINT of 8 bytes. Either way nothing stays attached
            // for a test that will not run.
            table.reset();
            db.reset();
            GTEST_SKIP() << "the connection does not read Firebird 4's types natively";
        }
        // Ends the transaction of the probe, so that the test starts with none open.
        table->Commit();
    }
    void TearDown() override {
        // The table works on db, so it goes first, and both go before the base class clears up.
        table.reset();
        db.reset();
        ConfiguredTest::TearDown();
    }
    // Runs a query and stands on its first row.
    CTable& Query(const std::string& sql) {
        // These checks do not stop the test: after a failed query the caller goes on with the
        // table, and its own checks fail too. The result is the one shared table, so the next
        // Query replaces the rows that an earlier reference was reading.
        EXPECT_TRUE(table->ExecQuery(sql.c_str())) << sql << ": " << Last().text;
        EXPECT_FALSE(table->IsEof()) << sql;
        return *table;
    }
    // The server's own text of the first column of the first row.
    std::string ServerText(const std::string& sql) {
        char text[128] = {};
        Query(sql).GetStringValueAt(text, sizeof text, 0);
        // The text is already copied into the local buffer, so the transaction can end here and
        // the caller inherits no open work.
        table->Commit();
        return text;
    }

    // Declared before table, so that plain member destruction also releases the table first.
    std::unique_ptr<CDataBase> db;
    std::unique_ptr<CTable> table;
};

TEST_F(Firebird4TypesTest, ExtremesOfInt128AndNumeric38ReadWithoutOverflow) {
    struct Case {
        const char* sql;
        double nearest;
        // True when the value is a whole number within long long. Where it is false the integer
        // reader is expected to give 0.
        bool fits;
        long long integer;
    };
    // The cases sit on both sides of the 64-bit limits. 9223372036854775807 still reads as an
    // integer; one more does not fit and gives 0, though its double, 2 to the power 63, is exact.
    // The lowest long long is written as -9223372036854775807LL - 1 because 9223372036854775808 is
    // no valid long long literal.
    const Case cases[] = {
        {"CAST('170141183460469231731687303715884105727' AS INT128)", 1.7014118346046923e38, false, 0},
        {"CAST('-170141183460469231731687303715884105728' AS INT128)", -1.7014118346046923e38, false, 0},
        {"CAST('9223372036854775807' AS INT128)", 9223372036854775807.0, true, 9223372036854775807LL},
        {"CAST('-9223372036854775808' AS INT128)", -9223372036854775808.0, true, -9223372036854775807LL - 1},
        {"CAST('9223372036854775808' AS INT128)", 9223372036854775808.0, false, 0},
        {"CAST(-5 AS INT128)", -5.0, true, -5},
        {"CAST('123456789012345678901234567890123.45' AS NUMERIC(38,2))", 123456789012345678901234567890123.45, false,
         0},
        {"CAST('-0.01' AS NUMERIC(38,2))", -0.01, false, 0},
        {"CAST('-99999999999999999999999999999999999999' AS NUMERIC(38))", -1e38, false, 0},
    };
    for (const Case& c : cases) {
        CTable& t = Query(std::string("SELECT ") + c.sql + " FROM RDB$DATABASE");
        double decimal = 1;
        // Compared exactly, without a tolerance: the reader has to give the nearest double, not
        // one close to it. Thirty-eight nines, for instance, must come out as 1e38.
        EXPECT_EQ(t.GetDecimalValueAt(decimal, 0), c.nearest) << c.sql;
        // No case expects 1, so the second check below catches a reader that returns the value but
        // does not write it.
        long long integer = 1;
        EXPECT_EQ(t.GetInt64ValueAt(integer, 0), c.integer) << c.sql;
        EXPECT_EQ(integer, c.integer) << c.sql;
        // A scaled column is not an integer; one too wide says why.
        const bool scaled = std::string(c.sql).find("NUMERIC(38,") != std::string::npos;
        if (!c.fits && !scaled) {
            EXPECT_NE(Last().text.find("does not fit"), std::string::npos) << c.sql << ": " << Last().text;
        }
        // A 0 given for a value that cannot be read as an integer must not pass for a NULL.
        EXPECT_FALSE(t.isFieldNull());
        t.Commit();
    }
}

TEST_F(Firebird4TypesTest, TextOfEachValueIsTheServersOwnText) {
    // Each value's text read natively, against the server's own conversion
    // of the same value to text.
    const char* const values[] = {
        "CAST('170141183460469231731687303715884105727' AS INT128)",
        "CAST('-170141183460469231731687303715884105728' AS INT128)",
        "CAST(0 AS INT128)",
        "CAST('-0.01' AS NUMERIC(38,2))",
        "CAST('123456789012345678901234567890123.45' AS NUMERIC(38,2))",
        "CAST('99999999999999999999999999999999999999' AS NUMERIC(38))",
        "CAST('-0.12345678901234567890123456789012345678' AS NUMERIC(38,38))",
        "CAST('12345678901234567890.5' AS DECIMAL(25,1))",
        "CAST('1.234567890123456789012345678901234E+100' AS DECFLOAT(34))",
        "CAST('-9.999999999999999999999999999999999E+6144' AS DECFLOAT(34))",
        "CAST('1E-6176' AS DECFLOAT(34))",
        "CAST('1234567890.123456' AS DECFLOAT(16))",
        "CAST('-1E+384' AS DECFLOAT(16))",
        "CAST('Infinity' AS DECFLOAT(34))",
        "CAST('-NaN' AS DECFLOAT(16))",
        "CAST('2024-02-29 13:45:00.1234 Europe/Berlin' AS TIMESTAMP WITH TIME ZONE)",
        "CAST('0001-01-01 00:00:00.0000 -13:59' AS TIMESTAMP WITH TIME ZONE)",
        "CAST('9999-12-31 23:59:59.9999 +13:59' AS TIMESTAMP WITH TIME ZONE)",
        "CAST('13:45:00 +02:00' AS TIME WITH TIME ZONE)",
        "CAST('23:59:59.9999 America/Sao_Paulo' AS TIME WITH TIME ZONE)",
    };
    for (const char* value : values) {
        // Kept as a string of its own, since the native read that follows runs on the same table.
        const std::string server =
            ServerText(std::string("SELECT CAST(") + value + " AS VARCHAR(100)) FROM RDB$DATABASE");
        CTable& t = Query(std::string("SELECT ") + value + " FROM RDB$DATABASE");
        char text[128] = {};
        // Among the hard ones is -0.01: it is held as -1 with scale -2, so its whole part is 0 and
        // the sign has to be taken from the unscaled number.
        EXPECT_EQ(std::string(t.GetTextValueAt(text, sizeof text, 0)), server) << value;
        // Two failed reads could both give an empty text and compare equal; this check rules that
        // out.
        EXPECT_FALSE(server.empty()) << value;
        t.Commit();
    }
    // A NULL of each type gives the empty text.
    CTable& t = Query(
        "SELECT CAST(NULL AS INT128), CAST(NULL AS DECFLOAT(34)), "
        "CAST(NULL AS TIMESTAMP WITH TIME ZONE) FROM RDB$DATABASE");
    for (int i = 0; i < 3; ++i) {
        // Starts as "x", so that a reader that leaves the buffer alone is caught by the comparison
        // with the empty text.
        char text[16] = "x";
        EXPECT_STREQ(t.GetTextValueAt(text, sizeof text, i), "") << i;
        EXPECT_TRUE(t.isFieldNull()) << i;
    }
    t.Commit();
}

TEST_F(Firebird4TypesTest, DecFloatsReadAsTheirNearestDouble) {
    struct Case {
        const char* sql;
        double nearest;
    };
    // A double ends near 1.8E+308, while DECFLOAT(34) reaches E+6144 and DECFLOAT(16) E+384.
    // Values beyond that are expected as an infinity with their sign, and 1E-6143, far below the
    // smallest double, as 0.
    const Case cases[] = {
        {"CAST('1.234567890123456789012345678901234E+100' AS DECFLOAT(34))", 1.234567890123456789012345678901234e100},
        {"CAST('-9.999999999999999999999999999999999E+6144' AS DECFLOAT(34))", -HUGE_VAL},
        {"CAST('1E-6143' AS DECFLOAT(34))", 0.0},
        {"CAST('1234567890.123456' AS DECFLOAT(16))", 1234567890.123456},
        {"CAST('-0.1' AS DECFLOAT(16))", -0.1},
        {"CAST('9.999999999999999E+384' AS DECFLOAT(16))", HUGE_VAL},
    };
    for (const Case& c : cases) {
        CTable& t = Query(std::string("SELECT ") + c.sql + " FROM RDB$DATABASE");
        double decimal = 1;
        EXPECT_EQ(t.GetDecimalValueAt(decimal, 0), c.nearest) << c.sql;
        t.Commit();
    }
    CTable& t = Query("SELECT CAST('NaN' AS DECFLOAT(34)) FROM RDB$DATABASE");
    double decimal = 1;
    // A NaN equals nothing, itself included, so EXPECT_EQ cannot be used here.
    EXPECT_TRUE(std::isnan(t.GetDecimalValueAt(decimal, 0)));
    t.Commit();
    // NaNs keep their sign, signalling ones too.
    struct Signed {
        const char* sql;
        bool negative;
    };
    const Signed nans[] = {{"CAST('-NaN' AS DECFLOAT(16))", true},
                           {"CAST('-sNaN' AS DECFLOAT(16))", true},
                           {"CAST('-snan' AS DECFLOAT(34))", true},
                           {"CAST('sNaN' AS DECFLOAT(34))", false}};
    for (const Signed& nan : nans) {
        SCOPED_TRACE(nan.sql);
        CTable& n = Query(std::string("SELECT ") + nan.sql + " FROM RDB$DATABASE");
        double value = 1;
        n.GetDecimalValueAt(value, 0);
        EXPECT_TRUE(std::isnan(value));
        // signbit looks at the sign itself; value < 0 is false for every NaN.
        EXPECT_EQ(std::signbit(value), nan.negative);
        n.Commit();
    }
}

TEST_F(Firebird4TypesTest, NullsOfEachTypeSetIsFieldNull) {
    CTable& t = Query(
        "SELECT CAST(NULL AS INT128), CAST(NULL AS NUMERIC(38,4)), CAST(NULL AS DECFLOAT(16)), "
        "CAST(NULL AS DECFLOAT(34)), CAST(NULL AS TIME WITH TIME ZONE), CAST(NULL AS TIMESTAMP WITH TIME ZONE) "
        "FROM RDB$DATABASE");
    // NUMERIC(38,4) is expected as VOREL_TYPE_INT128 too: it is the same 16-byte integer, and only
    // the scale of -4 tells the two columns apart.
    const int types[] = {VOREL_TYPE_INT128,     VOREL_TYPE_INT128,  VOREL_TYPE_DECFLOAT16,
                         VOREL_TYPE_DECFLOAT34, VOREL_TYPE_TIME_TZ, VOREL_TYPE_TIMESTAMP_TZ};
    EXPECT_EQ(t.GetColumnScale(1), -4);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(t.GetColumnType(i), types[i]) << i;
        double decimal = 1;
        EXPECT_EQ(t.GetDecimalValueAt(decimal, i), 0.0) << i;
        // Asked again after each reader, so that both the decimal and the timestamp read are shown
        // to report the NULL.
        EXPECT_TRUE(t.isFieldNull()) << i;
        struct tm fields;
        // False for all six columns, for different reasons: the first four are no times at all,
        // and the last two are times but NULL.
        EXPECT_FALSE(t.GetTimestampValueAt(fields, i)) << i;
        EXPECT_TRUE(t.isFieldNull()) << i;
        // The size follows the value in the current row, not the declared type: SetUp gets 16 for
        // an INT128 that holds 1, a NULL gives 0.
        EXPECT_EQ(t.GetColumnSize(i), 0u) << i;
    }
}

TEST_F(Firebird4TypesTest, ZonedTimesReadInTheirOwnZoneOrTheSessionsOne) {
    const std::string sql =
        "SELECT CAST('2024-02-29 13:45:00.1234 Europe/Berlin' AS TIMESTAMP WITH TIME ZONE), "
        "CAST('13:45:00.5 +02:00' AS TIME WITH TIME ZONE) FROM RDB$DATABASE";
    {
        CTable& t = Query(sql);
        struct tm fields;
        int fraction = -1;
        ASSERT_TRUE(t.GetTimestampValueAt(fields, 0, &fraction));
        // struct tm counts years from 1900 and months from 0, so 2024 is 124 and February is 1.
        EXPECT_EQ(fields.tm_year, 124);
        EXPECT_EQ(fields.tm_mon, 1);
        EXPECT_EQ(fields.tm_mday, 29);
        EXPECT_EQ(fields.tm_wday, 4);  // a Thursday
        EXPECT_EQ(fields.tm_hour, 13);
        EXPECT_EQ(fields.tm_min, 45);
        // The fraction is in ten-thousandths of a second: .1234 gives 1234, and the .5 of the
        // second column gives 5000.
        EXPECT_EQ(fraction, 1234);
        ASSERT_TRUE(t.GetTimestampValueAt(fields, 1, &fraction));
        // A time has no date, so the date fields hold year 0 and day 1. The hour stays 13, as
        // written at +02:00.
        EXPECT_EQ(fields.tm_year, 0);
        EXPECT_EQ(fields.tm_mday, 1);
        EXPECT_EQ(fields.tm_hour, 13);
        EXPECT_EQ(fraction, 5000);
        t.Commit();
    }
    // The zone belongs to the session, so the second half needs a new attachment made under the
    // new configuration.
    table.reset();
    db.reset();
    // In the session's zone when the configuration names it.
    UseConfiguration("SessionTimeZone=America/New_York");
    db = Attach();
    table = std::make_unique<CTable>(*db);
    // Asks the server which zone the session has, so that a wrong hour below cannot come from a
    // setting that was not applied.
    EXPECT_EQ(ServerText("SELECT CAST(RDB$GET_CONTEXT('SYSTEM', 'SESSION_TIMEZONE') AS VARCHAR(60)) "
                         "FROM RDB$DATABASE"),
              "America/New_York");
    CTable& t = Query(sql);
    struct tm fields;
    ASSERT_TRUE(t.GetTimestampValueAt(fields, 0));
    EXPECT_EQ(fields.tm_hour, 7);  // 12:45 UTC is 07:45 in New York in February
    EXPECT_EQ(fields.tm_min, 45);
    // 13:45 at +02:00 is 11:45 UTC, and five hours back gives 06:45: with no date in the value,
    // New York's winter offset is the one expected.
    ASSERT_TRUE(t.GetTimestampValueAt(fields, 1));
    EXPECT_EQ(fields.tm_hour, 6);  // 11:45 UTC
    t.Commit();
    // CURRENT_TIMESTAMP is a TIMESTAMP WITH TIME ZONE there.
    ASSERT_TRUE(Query("SELECT CURRENT_TIMESTAMP, CURRENT_TIME FROM RDB$DATABASE").GetTimestampValueAt(fields, 0));
    // The clock gives no fixed value to compare with, so any year after 2020 will do.
    EXPECT_GT(fields.tm_year, 120);
    EXPECT_TRUE(table->GetTimestampValueAt(fields, 1));
    table->Commit();
}

// A session zone the server takes but the client cannot name a value in (an
// offset written in more than 63 characters): a zoned value's fields cannot
// be given in it, so the reader reads nothing rather than the fields of the
// value's own zone; its text, in its own zone, is read.
TEST_F(Firebird4TypesTest, AZonedValueThatCannotBeMovedToTheSessionsZoneReadsNothing) {
    table.reset();
    db.reset();
    // One sign, 62 zeros and "2:00" make 67 characters, past the 63, while the number still means
    // an offset of two hours.
    const std::string zone = "+" + std::string(62, '0') + "2:00";
    UseConfiguration("SessionTimeZone=" + zone);
    db = Attach();
    table = std::make_unique<CTable>(*db);
    CTable& t = Query("SELECT CAST('2024-02-29 13:45:00.1234 Europe/Berlin' AS TIMESTAMP WITH TIME ZONE) "
                      "FROM RDB$DATABASE");
    struct tm fields;
    // Filled with a pattern that is not zero, so the zeros checked below can only come from the
    // reader: it clears the fields even when it returns false.
    std::memset(&fields, 0x7F, sizeof fields);
    int fraction = -1;
    EXPECT_FALSE(t.GetTimestampValueAt(fields, 0, &fraction));
    EXPECT_EQ(fields.tm_hour, 0);
    EXPECT_EQ(fields.tm_year, 0);
    char text[128];
    EXPECT_STREQ(t.GetTextValueAt(text, sizeof text, 0), "2024-02-29 13:45:00.1234 Europe/Berlin");
    t.Commit();
}

TEST_F(Firebird4TypesTest, ValuesSentToMarkersStoreExactly) {
    Run("CREATE TABLE W (ID INTEGER, I INT128, N NUMERIC(38,2), D DECFLOAT(34), T TIMESTAMP WITH TIME ZONE)");
    // Parameters are numbered from 0, like columns. This first row sends the wide values as text,
    // because no long long holds them and a double would round them.
    table->SetLongParamAt(1, 0);
    table->SetStringParamAt("-170141183460469231731687303715884105728", 1);
    table->SetStringParamAt("123456789012345678901234567890123.45", 2);
    table->SetStringParamAt("1.234567890123456789012345678901234E+100", 3);
    table->SetNullParamAt(4);
    ASSERT_TRUE(table->ExecQuery("INSERT INTO W VALUES (?, ?, ?, ?, ?)")) << Last().text;
    // The second row runs the same statement again, so each of the five markers gets a new value.
    // Marker 1 also changes from text to a 64-bit integer, and marker 4 from NULL to a timestamp.
    table->SetLongParamAt(2, 0);
    table->SetInt64ParamAt(-9223372036854775807LL - 1, 1);
    table->SetNullParamAt(2);
    table->SetNullParamAt(3);
    // Zeroed first, since tm_sec is not set below and would otherwise hold garbage.
    struct tm when = {};
    when.tm_year = 124;
    when.tm_mon = 1;
    when.tm_mday = 29;
    when.tm_hour = 13;
    when.tm_min = 45;
    ASSERT_TRUE(table->SetTimestampParamAt(when, 4, 1234));
    ASSERT_TRUE(table->ReExecQuery()) << Last().text;
    table->Commit();
    // The queries below have no markers, so the values of the second row are dropped before the
    // table is used for them.
    table->ClearParams();
    // The server turns the stored value into text, so an error in the native readers cannot hide
    // one in what was sent.
    EXPECT_EQ(ServerText("SELECT CAST(I AS VARCHAR(60)) FROM W WHERE ID = 1"),
              "-170141183460469231731687303715884105728");
    EXPECT_EQ(ServerText("SELECT CAST(N AS VARCHAR(60)) FROM W WHERE ID = 1"), "123456789012345678901234567890123.45");
    EXPECT_EQ(ServerText("SELECT CAST(D AS VARCHAR(60)) FROM W WHERE ID = 1"),
              "1.234567890123456789012345678901234E+100");
    EXPECT_EQ(ServerText("SELECT CAST(I AS VARCHAR(60)) FROM W WHERE ID = 2"), "-9223372036854775808");
    // A TIMESTAMP sent to a zoned marker is taken in the session's zone.
    CTable& t = Query("SELECT T FROM W WHERE ID = 2");
    struct tm fields;
    int fraction = 0;
    ASSERT_TRUE(t.GetTimestampValueAt(fields, 0, &fraction));
    // 13:45 was sent without a zone and comes back as 13:45, because the value is read in the zone
    // it was given when it was stored.
    EXPECT_EQ(fields.tm_hour, 13);
    EXPECT_EQ(fields.tm_mday, 29);
    EXPECT_EQ(fraction, 1234);
    t.Commit();
}

}  // namespace
}  // namespace vorel_test
