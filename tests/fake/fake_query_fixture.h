// A fake-client fixture whose test reads the first row of a scripted result.
#ifndef FAKE_QUERY_FIXTURE_H
#define FAKE_QUERY_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>

#include "fake_control.h"
#include "fake_fixture.h"
#include "vorel.h"

namespace fake {

// A ClientTest that runs a query on the scripted result and keeps the table
// until the end of the test; the table goes before the attachment it uses.
class RowQueryTest : public ClientTest {
protected:
    void TearDown() override {
        table.reset();
        db.Disconnect();
        ClientTest::TearDown();
    }

    // Runs a query whose first row is the given columns and values, with the
    // calls so far cleared.
    CTable& Query(const Result& result) {
        SetResult(result);
        EXPECT_TRUE(db.Connect("user", "password"));
        table.reset(new CTable(db));
        EXPECT_TRUE(table->ExecQuery("SELECT * FROM T"));
        EXPECT_FALSE(table->IsEof());
        ClearCalls();
        return *table;
    }

    CDataBase db{"test.fdb"};
    std::unique_ptr<CTable> table;
};

}  // namespace fake

#endif  // FAKE_QUERY_FIXTURE_H
