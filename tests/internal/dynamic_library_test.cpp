// CDynamicLibrary: load, keep, replace and unload one shared object.
#include "client/dynamic_library.h"

#include <gtest/gtest.h>

#include "test_platform.h"

namespace {

using vorel::CDynamicLibrary;

// True when the module at path is mapped in this process.
bool IsMapped(const char* path) { return vorel_test::IsModuleLoaded(path); }

// Gives 0 when the name cannot be resolved, which no test module answers: module 1 answers 1 and
// module 2 answers 2, so the number also tells which one is loaded.
int Answer(const CDynamicLibrary& library) {
    auto answer = reinterpret_cast<int (*)()>(library.Resolve("vorel_test_module_answer"));
    return answer != nullptr ? answer() : 0;
}

TEST(DynamicLibrary, LoadsResolvesAndUnloads) {
    {
        // The inner block ends the object's life before the last check, so that it is the
        // destructor that must unmap the module.
        CDynamicLibrary library(VOREL_TEST_MODULE_1);
        ASSERT_TRUE(library.IsLoaded());
        EXPECT_STREQ(library.Path(), VOREL_TEST_MODULE_1);
        EXPECT_EQ(Answer(library), 1);
        EXPECT_EQ(library.Resolve("no_such_name"), nullptr);
        EXPECT_EQ(library.Resolve(nullptr), nullptr);
        EXPECT_TRUE(IsMapped(VOREL_TEST_MODULE_1));
    }
    EXPECT_FALSE(IsMapped(VOREL_TEST_MODULE_1));
}

TEST(DynamicLibrary, SamePathTwiceKeepsTheLibraryAndAnotherPathReplacesIt) {
    CDynamicLibrary library(VOREL_TEST_MODULE_1);
    // A second load that took another reference from the system's loader would leave the module
    // mapped after the single Unload below.
    library.Load(VOREL_TEST_MODULE_1);
    // Loaded once only: one unload releases it completely.
    library.Unload();
    EXPECT_FALSE(IsMapped(VOREL_TEST_MODULE_1));

    library.Load(VOREL_TEST_MODULE_1);
    library.Load(VOREL_TEST_MODULE_2);
    EXPECT_FALSE(IsMapped(VOREL_TEST_MODULE_1));
    EXPECT_TRUE(IsMapped(VOREL_TEST_MODULE_2));
    EXPECT_EQ(Answer(library), 2);
    EXPECT_STREQ(library.Path(), VOREL_TEST_MODULE_2);
}

TEST(DynamicLibrary, FailedOrNullLoadLeavesNothingLoaded) {
    CDynamicLibrary library("error");
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_STREQ(library.Path(), "");
    EXPECT_EQ(Answer(library), 0);

    library.Load(VOREL_TEST_MODULE_1);
    // A null path is a request too: it drops module 1, which was loaded just before, instead of
    // leaving it in place.
    library.Load(nullptr);
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_STREQ(library.Path(), "");
    EXPECT_FALSE(IsMapped(VOREL_TEST_MODULE_1));
    library.Unload();  // nothing loaded: nothing happens
}

TEST(DynamicLibrary, APathLongerThanItsBufferIsNotLoaded) {
    // The path has 1 + 300 + 8 = 309 characters. It must be refused whole, with Path() empty, and
    // not cut to a shorter name.
    const std::string longPath = "/" + std::string(300, 'a') + "/libx.so";
    CDynamicLibrary library(longPath.c_str());
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_STREQ(library.Path(), "");
}

}  // namespace
