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

#if !defined(_WIN32)
#include <dlfcn.h>

#include <filesystem>

#include "private_library.h"

namespace {

// A host may load the library at run time (a plugin, a scripting language's
// foreign function interface) rather than link it: a second copy of it,
// loaded by dlopen into this running process, loads, answers and unloads.
TEST(ReviewLoadingTest, TheLibraryLoadsAtRunTimeIntoARunningProcess) {
    const std::string copy = vorel_test::PrivateDirectory() + "/libvorel_loaded_late.so";
    std::error_code error;
    std::filesystem::copy_file(VOREL_TEST_LIBRARY_FILE, copy, std::filesystem::copy_options::overwrite_existing,
                               error);
    ASSERT_FALSE(error) << error.message();
    void* module = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    const char* why = module == nullptr ? dlerror() : "";
    ASSERT_NE(module, nullptr) << why;
    using LastErrorFunction = long (*)(char*, int);
    const auto lastError = reinterpret_cast<LastErrorFunction>(dlsym(module, "GetVorelLastError"));
    ASSERT_NE(lastError, nullptr);
    char text[8] = "x";
    EXPECT_EQ(lastError(text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    dlclose(module);
    std::filesystem::remove(copy, error);
}

}  // namespace
#endif
