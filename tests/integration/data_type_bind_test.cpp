// The types a Firebird 4 server sends, read by a client built on Firebird 3's
// header: the connection block asks the server to bind them to the older
// types ([Connection] DataTypeBind), so that the queries naming them prepare
// and read through the ordinary readers. Firebird 3 knows neither the types
// nor the item, and answers as it always did.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "configured_fixture.h"
#include "last_error.h"

namespace vorel_test {
namespace {

const char kVersionQuery[] = "SELECT RDB$GET_CONTEXT('SYSTEM', 'ENGINE_VERSION') FROM RDB$DATABASE";

class DataTypeBindTest : public ConfiguredTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        if (HasFatalFailure()) return;
        const std::string version = Scalar(kVersionQuery);
        ASSERT_FALSE(version.empty());
        firebird4 = std::atoi(version.c_str()) >= 4;
        if (!firebird4) return;
        // A Firebird 4 or later client reads the types natively without the
        // setting (an INT128 is then 16 bytes wide): the legacy binds are
        // what it is given when the setting names them.
        auto db = Attach();
        CTable table(*db);
        nativeClient = table.ExecQuery("SELECT CAST(1 AS INT128) FROM RDB$DATABASE") && table.GetColumnSize(0) == 16;
        table.Commit();
    }
    // The legacy binds, absent from the configuration or, for a client that
    // reads the types natively, named in it.
    void UseLegacyBinds() {
        if (nativeClient) UseConfiguration("DataTypeBind=time zone to legacy;decfloat to legacy;int128 to legacy");
    }
    bool firebird4 = false;
    bool nativeClient = false;
};

// One query of a Firebird 4 type, and what its single value reads as.
struct TypedQuery {
    const char* sql;
    unsigned long size;  // GetColumnSize: the width of the type it is bound to
    enum { None, Numeric, Double } reader;
    double value;
};

const TypedQuery kTypedQueries[] = {
    {"SELECT CURRENT_TIMESTAMP FROM RDB$DATABASE", 8, TypedQuery::None, 0},  // TIMESTAMP
    {"SELECT CURRENT_TIME FROM RDB$DATABASE", 4, TypedQuery::None, 0},       // TIME
    {"SELECT CAST(9000000000000000000 AS INT128) FROM RDB$DATABASE", 8, TypedQuery::Numeric, 9e18},  // BIGINT
    {"SELECT CAST(-12345 AS INT128) FROM RDB$DATABASE", 8, TypedQuery::Numeric, -12345},
    {"SELECT CAST(1.25 AS NUMERIC(38,2)) FROM RDB$DATABASE", 8, TypedQuery::Numeric, 1.25},  // BIGINT, scale -2
    {"SELECT CAST(12345 AS DECFLOAT(16)) FROM RDB$DATABASE", 8, TypedQuery::Double, 12345},  // DOUBLE PRECISION
    {"SELECT CAST(-98765 AS DECFLOAT(34)) FROM RDB$DATABASE", 8, TypedQuery::Double, -98765},
};

bool IsTimeQuery(const TypedQuery& query) { return query.reader == TypedQuery::None; }

// Runs the query on a fresh attachment and checks its one row.
void ExpectReads(CDataBase& db, const TypedQuery& query) {
    SCOPED_TRACE(query.sql);
    CTable table(db);
    ASSERT_TRUE(table.ExecQuery(query.sql));
    ASSERT_FALSE(table.IsEof());
    EXPECT_EQ(table.GetColumnSize(0), query.size);
    float numeric = -1;
    double whole = -1;
    switch (query.reader) {
        case TypedQuery::Numeric:
            EXPECT_EQ(table.GetNumericValueAt(numeric, 0), static_cast<float>(query.value));
            break;
        case TypedQuery::Double:
            EXPECT_EQ(table.GetDoubleValueAt(whole, 0), query.value);
            break;
        case TypedQuery::None:
            break;
    }
    EXPECT_FALSE(table.isFieldNull());
    EXPECT_FALSE(table.MoveNext());
    EXPECT_TRUE(table.IsEof());
    EXPECT_TRUE(table.Commit());
}

TEST_F(DataTypeBindTest, QueriesOfTheNewerTypesPrepareAndRead) {
    UseLegacyBinds();
    auto db = Attach();
    for (const TypedQuery& query : kTypedQueries) {
        if (firebird4 || IsTimeQuery(query)) {
            ExpectReads(*db, query);
        } else {
            // Firebird 3 has no such type: the query is refused as before.
            CTable table(*db);
            EXPECT_FALSE(table.ExecQuery(query.sql)) << query.sql;
            table.RollBack();
        }
    }
}

TEST_F(DataTypeBindTest, WithoutTheBindFirebird4RefusesThemAndFirebird3Answers) {
    UseConfiguration("DataTypeBind=");
    auto db = Attach();
    for (const TypedQuery& query : kTypedQueries) {
        if (!firebird4 && IsTimeQuery(query)) {
            ExpectReads(*db, query);
            continue;
        }
        // Firebird 4: "Data type unknown" for a Firebird 3 client, the
        // native types for a later one; Firebird 3: no such type.
        CTable table(*db);
        EXPECT_EQ(table.ExecQuery(query.sql), nativeClient) << query.sql;
        table.RollBack();
    }
}

TEST_F(DataTypeBindTest, AConfiguredBindIsSentInstead) {
    // Only the time zones bound: DECFLOAT stays native, which only a client
    // that reads it natively reads.
    UseConfiguration("DataTypeBind=time zone to legacy");
    auto db = Attach();
    ExpectReads(*db, kTypedQueries[0]);
    CTable table(*db);
    EXPECT_EQ(table.ExecQuery("SELECT CAST(1 AS DECFLOAT(16)) FROM RDB$DATABASE"), nativeClient);
    table.RollBack();
}

TEST_F(DataTypeBindTest, AnInt128BeyondBigintIsAFailureNeverAWrongNumber) {
    if (!firebird4) GTEST_SKIP() << "INT128 needs Firebird 4";
    UseLegacyBinds();
    auto db = Attach();
    for (const char* value : {"9223372036854775808", "-9223372036854775809",
                              "170141183460469231731687303715884105727"}) {
        SCOPED_TRACE(value);
        CTable table(*db);
        const std::string sql = std::string("SELECT CAST(") + value + " AS INT128) FROM RDB$DATABASE";
        // The server refuses the value at the fetch: no row to read.
        EXPECT_FALSE(table.ExecQuery(sql.c_str()));
        EXPECT_TRUE(table.IsEof());
        EXPECT_FALSE(table.MoveFirst());
        EXPECT_FALSE(table.MoveNext());
        table.RollBack();
    }
    // The attachment and the table's next queries still work.
    ExpectReads(*db, kTypedQueries[2]);
}

// What each typed query gives on an attachment: whether it runs, and the
// width of its column.
std::string Shapes(CDataBase& db) {
    std::string shapes;
    for (const TypedQuery& query : kTypedQueries) {
        CTable table(db);
        const bool ran = table.ExecQuery(query.sql);
        shapes += std::string(query.sql) + (ran ? ": " + std::to_string(table.GetColumnSize(0)) : ": refused") + "\n";
        table.Commit();
    }
    return shapes;
}

TEST_F(DataTypeBindTest, CreateByStatementGivesItsSessionTheBindsOfConnect) {
    for (const char* connection :
         {"", "DataTypeBind=time zone to legacy;int128 to legacy;decfloat to legacy", "SessionTimeZone=+03:00",
          "DataTypeBind=time zone to legacy;int128 to legacy;decfloat to legacy; ; ;",
          "DataTypeBind=;time zone to legacy"}) {
        SCOPED_TRACE(connection);
        UseConfiguration(connection);
        const std::string created = file + ".created.fdb";
        const std::string createdPath = target.PathOf(created.substr(created.rfind('/') + 1));
        std::remove(created.c_str());
        CDataBase made(createdPath.c_str());
        ASSERT_TRUE(made.Create(
            ("CREATE DATABASE '" + createdPath + "' USER '" + target.user + "' PASSWORD '" + target.password + "'")
                .c_str(),
            true))
            << Last().text;
        auto connected = Attach();
        EXPECT_EQ(Shapes(made), Shapes(*connected));
        if (firebird4) {
            const char* zone = "SELECT RDB$GET_CONTEXT('SYSTEM', 'SESSION_TIMEZONE') FROM RDB$DATABASE";
            char madeZone[64] = {}, connectedZone[64] = {};
            CTable onMade(made), onConnected(*connected);
            ASSERT_TRUE(onMade.ExecQuery(zone));
            ASSERT_TRUE(onConnected.ExecQuery(zone));
            EXPECT_STREQ(onMade.GetStringValueAt(madeZone, sizeof madeZone, 0),
                         onConnected.GetStringValueAt(connectedZone, sizeof connectedZone, 0));
            onMade.Commit();
            onConnected.Commit();
        }
        connected.reset();
        EXPECT_TRUE(made.Drop());
    }
}

}  // namespace
}  // namespace vorel_test
