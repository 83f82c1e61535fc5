// Review findings against the fake client: the thread's last error after
// operations that end without a failure of their own.
#include <gtest/gtest.h>

#include <string>

#include "fake_control.h"
#include "fake_fixture.h"
#include "vorel.h"

namespace {

long LastCode() { return GetVorelLastError(nullptr, 0); }

std::string LastText() {
    char text[1024];
    GetVorelLastError(text, sizeof text);
    return text;
}

class ReviewLastErrorTest : public fake::AttachedTest {
protected:
    // Leaves the thread's record holding a failure.
    void FailSomething(CTable& table) {
        fake::Fail("isc_dsql_execute_immediate", isc_dsql_error);
        ASSERT_FALSE(table.ExecImmediateQuery("DELETE FROM T"));
        ASSERT_EQ(LastCode(), isc_dsql_error);
    }
};

// The blob readers by name clear the record as the by-index ones do, also
// when no column bears the name (the cleared output is no failure).
TEST_F(ReviewLastErrorTest, BlobReadersByAnUnknownNameClearTheRecord) {
    CTable table(db);
    ASSERT_TRUE(table.ExecQuery("SELECT ID, NAME FROM T"));
    char text[16] = "x";

    FailSomething(table);
    EXPECT_EQ(table.GetBlobSize("NO_SUCH_COLUMN"), 0u);
    EXPECT_EQ(LastCode(), 0) << LastText();

    FailSomething(table);
    EXPECT_EQ(table.GetBlobValueAt(text, sizeof text, "NO_SUCH_COLUMN"), text);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(LastCode(), 0) << LastText();
}

// A table built on a database not yet attached starts its transaction on
// first use: building it is no failure.
TEST_F(ReviewLastErrorTest, ATableBuiltBeforeTheAttachIsNoFailure) {
    CDataBase later("later.fdb");
    CTable table(later);
    EXPECT_EQ(LastCode(), 0) << LastText();
}

}  // namespace

namespace {

class ReviewStatusVectorTest : public fake::AttachedTest {};

// A client's status vector carries the length of a counted string
// (isc_arg_cstring) itself: one that no buffer can hold, negative or past
// the end of memory, is not copied, and the failure is still recorded.
TEST_F(ReviewStatusVectorTest, ACountedStringOfImpossibleLengthIsNotCopied) {
    static const char kText[] = "counted";
    for (const ISC_STATUS length : {static_cast<ISC_STATUS>(-1), static_cast<ISC_STATUS>(-8)}) {
        SCOPED_TRACE(length);
        CTable table(db);
        fake::Answer answer;
        answer.status = {isc_arg_gds, isc_dsql_error, isc_arg_cstring, length, reinterpret_cast<ISC_STATUS>(kText)};
        answer.result = isc_dsql_error;
        fake::Script("isc_dsql_execute_immediate", answer);
        EXPECT_FALSE(table.ExecImmediateQuery("DELETE FROM T"));
        EXPECT_EQ(LastCode(), isc_dsql_error);
        EXPECT_FALSE(LastText().empty());
    }
}

}  // namespace
