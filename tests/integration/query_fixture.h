// A DatabaseTest whose test reads the rows of queries, each run on a new
// attachment.
#ifndef VOREL_TEST_QUERY_FIXTURE_H
#define VOREL_TEST_QUERY_FIXTURE_H

#include <cstddef>
#include <memory>
#include <string>

#include "fixture.h"

namespace vorel_test {

class FirstRowTest : public DatabaseTest {
protected:
    // Opens a query on a new attachment, positioned on its first row.
    CTable& Query(const std::string& sql) {
        table.reset();
        db = Attach();
        table.reset(new CTable(*db));
        EXPECT_TRUE(table->ExecQuery(sql.c_str())) << sql;
        EXPECT_FALSE(table->IsEof()) << sql;
        return *table;
    }

    // Opens one row with a column for each case's expression.
    template <typename Case, std::size_t count>
    CTable& QueryEach(const Case (&cases)[count]) {
        std::string sql = "SELECT ";
        for (const Case& c : cases) sql += std::string(&c == cases ? "" : ", ") + c.expression;
        return Query(sql + " FROM RDB$DATABASE");
    }

    void TearDown() override {
        table.reset();
        db.reset();
        DatabaseTest::TearDown();
    }

    // Destroyed before the attachment they use.
    std::unique_ptr<CDataBase> db;
    std::unique_ptr<CTable> table;
};

}  // namespace vorel_test

#endif  // VOREL_TEST_QUERY_FIXTURE_H
