// The platform layer: INI values with a default, and the path split.
#include "client/platform.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

using vorel::platform::ReadIniValue;

class IniFile : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vorel-ini-XXXXXX";
        const int fd = mkstemp(pattern);
        ASSERT_GE(fd, 0);
        close(fd);
        file = pattern;
    }
    void TearDown() override { std::remove(file.c_str()); }
    void Write(const std::string& text) { std::ofstream(file) << text; }
    std::string Read(const char* section, const char* key, std::size_t size = 256) {
        char value[256];
        std::memset(value, 'X', sizeof value);
        const std::size_t length = ReadIniValue(file.c_str(), section, key, "error", value, size);
        EXPECT_EQ(length, std::strlen(value));
        return value;
    }
    std::string file;
};

TEST_F(IniFile, ValueIsFoundWhateverTheCaseOfSectionAndKey) {
    Write("; comment\n[Other]\nPathName=/wrong\n\n[  configpath ]\r\n  PATHNAME  =  /usr/lib/client.so  \r\n");
    EXPECT_EQ(Read("ConfigPath", "PathName"), "/usr/lib/client.so");
    EXPECT_EQ(Read("OTHER", "pathname"), "/wrong");
}

TEST_F(IniFile, DefaultWhenFileSectionOrKeyIsMissing) {
    Write("PathName=/before/any/section\n[ConfigPath]\nOtherKey=1\n[Next]\nPathName=/next\n");
    EXPECT_EQ(Read("ConfigPath", "PathName"), "error");
    EXPECT_EQ(Read("Missing", "PathName"), "error");
    std::remove(file.c_str());
    EXPECT_EQ(Read("Next", "PathName"), "error");
}

TEST_F(IniFile, OnePairOfSurroundingQuotesIsStripped) {
    struct Case {
        const char* line;
        const char* value;
    } cases[] = {
        {"Key=\"/a b/c\"", "/a b/c"},  {"Key='/a'", "/a"},       {"Key=\"\"x\"\"", "\"x\""},
        {"Key=\"unbalanced", "\"unbalanced"}, {"Key=\"'mixed\"", "'mixed"}, {"Key=", ""},
        {"Key = = x", "= x"},
    };
    for (const Case& c : cases) {
        Write(std::string("[S]\n") + c.line + "\n");
        EXPECT_EQ(Read("S", "Key"), c.value) << c.line;
    }
}

TEST_F(IniFile, ValueIsCutToTheBuffer) {
    Write("[S]\nKey=abcdefghij\n");
    EXPECT_EQ(Read("S", "Key", 5), "abcd");
    EXPECT_EQ(Read("S", "Key", 1), "");
}

TEST_F(IniFile, AnOverlongLineIsNotReadAsTwoLines) {
    Write("[S]\nComment=" + std::string(2000, 'x') + "Key=/smuggled\n");
    EXPECT_EQ(Read("S", "Key"), "error");
}

TEST(SplitPath, GivesDirectoryBaseNameAndExtension) {
    struct Case {
        const char* path;
        const char* directory;
        const char* baseName;
        const char* extension;
    } cases[] = {
        {"/usr/lib/libvorel.so", "/usr/lib/", "libvorel", ".so"},
        {"libvorel.so", "", "libvorel", ".so"},
        {"/a.b/libvorel", "/a.b/", "libvorel", ""},
        {"/dir/.hidden", "/dir/", ".hidden", ""},
        {"/dir/lib.so.2", "/dir/", "lib.so", ".2"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        vorel::platform::PathParts parts;
        vorel::platform::SplitPath(c.path, parts);
        EXPECT_STREQ(parts.directory, c.directory) << c.path;
        EXPECT_STREQ(parts.baseName, c.baseName) << c.path;
        EXPECT_STREQ(parts.extension, c.extension) << c.path;
    }
}

TEST(OwnModulePath, NamesTheModuleThatHoldsTheLibraryCode) {
    char path[4096];
    ASSERT_TRUE(vorel::platform::OwnModulePath(path, sizeof path));
    // Linked from sources, the library code lives in this test program.
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    EXPECT_STREQ(path, self);
    EXPECT_FALSE(vorel::platform::OwnModulePath(path, 4));
    EXPECT_STREQ(path, "");
}

}  // namespace
