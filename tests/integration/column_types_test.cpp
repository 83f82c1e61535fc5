// Column types against a real Firebird: the type and scale of every type the
// library reads, and the reasons of readers that do not read a column's type.
#include <cstring>
#include <string>

#include "query_fixture.h"

namespace vorel_test {
namespace {

using ColumnTypesTest = FirstRowTest;

struct TypeCase {
    const char* expression;
    int type;
    int scale;
};

const TypeCase kTypeCases[] = {
    {"CAST(1 AS SMALLINT)", VOREL_TYPE_SMALLINT, 0},
    {"CAST(1 AS INTEGER)", VOREL_TYPE_INTEGER, 0},
    {"CAST(1 AS BIGINT)", VOREL_TYPE_BIGINT, 0},
    {"COUNT(*)", VOREL_TYPE_BIGINT, 0},
    {"CAST(1 AS NUMERIC(4,1))", VOREL_TYPE_SMALLINT, -1},
    {"CAST(1 AS NUMERIC(9,2))", VOREL_TYPE_INTEGER, -2},
    {"CAST(1 AS DECIMAL(18,4))", VOREL_TYPE_BIGINT, -4},
    {"CAST(1 AS FLOAT)", VOREL_TYPE_FLOAT, 0},
    {"CAST(1 AS DOUBLE PRECISION)", VOREL_TYPE_DOUBLE, 0},
    {"CAST('a' AS CHAR(3))", VOREL_TYPE_CHAR, 0},
    {"CAST('a' AS VARCHAR(3))", VOREL_TYPE_VARCHAR, 0},
    {"DATE '2024-02-29'", VOREL_TYPE_DATE, 0},
    {"TIME '13:45:07'", VOREL_TYPE_TIME, 0},
    {"TIMESTAMP '2024-02-29 13:45:07'", VOREL_TYPE_TIMESTAMP, 0},
    {"CAST('a' AS BLOB SUB_TYPE TEXT CHARACTER SET UTF8)", VOREL_TYPE_BLOB, 0},
    {"TRUE", VOREL_TYPE_BOOLEAN, 0},
};

TEST_F(ColumnTypesTest, GivesTheTypeAndScaleOfEveryTypeTheLibraryReads) {
    CTable& query = QueryEach(kTypeCases);
    int index = 0;
    for (const TypeCase& c : kTypeCases) {
        EXPECT_EQ(query.GetColumnType(index), c.type) << c.expression;
        EXPECT_EQ(query.GetColumnScale(index), c.scale) << c.expression;
        ++index;
    }
    EXPECT_EQ(query.GetColumnType(index), 0);
    EXPECT_EQ(query.GetColumnType(-1), 0);
}

TEST_F(ColumnTypesTest, AReaderThatDoesNotReadTheTypeSaysWhichDoes) {
    CTable& query = Query(
        "SELECT COUNT(*) AS TOTAL, CAST(7 AS INTEGER) AS SEVEN, CAST(-1234.23 AS DECIMAL(9,2)) AS PRICE "
        "FROM RDB$DATABASE");
    char why[512];
    long total = 9;
    EXPECT_EQ(query.GetLongValueAt(total, "TOTAL"), 0);
    EXPECT_EQ(total, 0);
    EXPECT_FALSE(query.isFieldNull());
    EXPECT_EQ(GetVorelLastError(why, sizeof why), -1);
    EXPECT_STREQ(why,
                 "GetLongValueAt reads nothing from the column at index 0 (TOTAL): it is of type BIGINT, which "
                 "GetInt64ValueAt reads (GetTextValueAt as text)");
    long long wide = 0;
    EXPECT_EQ(query.GetInt64ValueAt(wide, "TOTAL"), 1);

    short seven = 9;
    EXPECT_EQ(query.GetShortValueAt(seven, 1), 0);
    EXPECT_EQ(GetVorelLastError(why, sizeof why), -1);
    EXPECT_NE(std::strstr(why, "(SEVEN): it is of type INTEGER, which GetLongValueAt reads"), nullptr) << why;

    char text[16] = "###";
    EXPECT_STREQ(query.GetStringValueAt(text, sizeof text, "PRICE"), "");
    EXPECT_EQ(GetVorelLastError(why, sizeof why), -1);
    EXPECT_NE(std::strstr(why, "(PRICE): it is of type DECIMAL (INTEGER at scale -2), which GetDecimalValueAt reads"),
              nullptr)
        << why;
    EXPECT_STREQ(query.GetTextValueAt(text, sizeof text, "PRICE"), "-1234.23");
    EXPECT_EQ(GetVorelLastError(why, sizeof why), 0);
}

}  // namespace
}  // namespace vorel_test
