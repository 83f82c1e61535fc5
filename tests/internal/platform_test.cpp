// The platform layer: INI values with a default, the path split, the
// configuration path, the own module path; each platform with its own cases
// where the platform's conventions differ.
#include "client/platform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "test_platform.h"

namespace {

using vorel::platform::ReadIniValue;

// Gives each test a temporary directory of its own with an empty settings.ini. A test fills the
// file with Write and looks values up with Read; TearDown removes the directory with all it holds.
class IniFile : public ::testing::Test {
protected:
    void SetUp() override {
        directory = vorel_test::MakeTemporaryDirectory("vorel-ini-");
        ASSERT_FALSE(directory.empty());
        file = directory + "/settings.ini";
        std::ofstream{file};
    }
    void TearDown() override { std::filesystem::remove_all(directory); }
    // Opening the stream truncates the file, so a second Write in a test replaces the first text.
    // The temporary stream closes at the end of the statement, before a Read can follow.
    void Write(const std::string& text) { std::ofstream(file) << text; }
    std::string Read(const char* section, const char* key, std::size_t size = 256) {
        char value[256];
        // With no zero byte in the buffer beforehand, the terminator that strlen finds below is
        // one that ReadIniValue wrote.
        std::memset(value, 'X', sizeof value);
        // The default is "error", so a test can tell a missing key ("error") from a key with an
        // empty value (""). The size passed on must not exceed the 256 bytes of the buffer.
        const std::size_t length = ReadIniValue(file.c_str(), section, key, "error", value, size);
        EXPECT_EQ(length, std::strlen(value));
        return value;
    }
    std::string directory;
    std::string file;
};

TEST_F(IniFile, ValueIsFoundWhateverTheCaseOfSectionAndKey) {
    // The wrong PathName comes first, so a reader that ignored sections would return it. The
    // wanted lines carry spaces inside the brackets, around the name and around the value, and end
    // in a carriage return; none of these may reach the result.
    Write("; comment\n[Other]\nPathName=/wrong\n\n[  configpath ]\r\n  PATHNAME  =  /usr/lib/client.so  \r\n");
    EXPECT_EQ(Read("ConfigPath", "PathName"), "/usr/lib/client.so");
    EXPECT_EQ(Read("OTHER", "pathname"), "/wrong");
}

// Some editors start a UTF-8 file with a byte order mark: the first section
// is read as it stands, and the mark is nowhere else taken for one.
TEST_F(IniFile, AByteOrderMarkAtTheStartIsSkipped) {
    Write("\xEF\xBB\xBF[ConfigPath]\nPathName=/lib/client.so\n[Other]\nKey=value\n");
    EXPECT_EQ(Read("ConfigPath", "PathName"), "/lib/client.so");
    EXPECT_EQ(Read("Other", "Key"), "value");
    Write("\xEF\xBB\xBFPathName=outside\n[S]\n\xEF\xBB\xBFKey=marked\nKey2=plain\n");
    EXPECT_EQ(Read("S", "Key"), "error") << "a mark inside the file is part of its line";
    EXPECT_EQ(Read("S", "Key2"), "plain");
}

TEST_F(IniFile, DefaultWhenFileSectionOrKeyIsMissing) {
    // PathName stands before any section and again in the section after ConfigPath, but not in
    // ConfigPath itself: neither neighbour may be taken for it.
    Write("PathName=/before/any/section\n[ConfigPath]\nOtherKey=1\n[Next]\nPathName=/next\n");
    EXPECT_EQ(Read("ConfigPath", "PathName"), "error");
    EXPECT_EQ(Read("Missing", "PathName"), "error");
    std::remove(file.c_str());
    EXPECT_EQ(Read("Next", "PathName"), "error");
}

TEST_F(IniFile, OnePairOfSurroundingQuotesIsStripped) {
    // Only the outermost pair goes, and only when both ends match: ""x"" becomes "x" with its
    // inner quotes, and "'mixed" in double quotes keeps its single quote. The line splits at its
    // first equals sign, so "Key = = x" gives "= x".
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

TEST_F(IniFile, ValueThatDoesNotFitIsNotCut) {
    Write("[S]\nKey=abcdefghij\nQuoted=\"abcdefghij\"\n");
    char value[16];
    // The value has ten characters and needs eleven bytes with its terminator, so size 10 is the
    // largest that must still fail.
    for (std::size_t size : {std::size_t{1}, std::size_t{5}, std::size_t{10}}) {
        SCOPED_TRACE(size);
        std::memset(value, 'X', sizeof value);
        // A result of at least size tells the caller that the key exists but its value did not
        // fit. The buffer is then empty and does not hold the default, as it would for a missing
        // key.
        EXPECT_GE(ReadIniValue(file.c_str(), "S", "Key", "error", value, size), size);
        EXPECT_STREQ(value, "") << "present, and not usable";
        EXPECT_GE(ReadIniValue(file.c_str(), "S", "Quoted", "error", value, size), size);
        EXPECT_STREQ(value, "");
    }
    EXPECT_EQ(Read("S", "Key", 11), "abcdefghij");
}

TEST_F(IniFile, ZeroByteEndsItsLineAndNoOther) {
    // The count is given because a string made from the bare literal would end at its first zero
    // byte. The literal has 32 characters, and the 33rd byte is its own terminator, so the file
    // ends in a zero byte as well. "[T]" follows a zero byte on the Note line and so opens no
    // section: Key still belongs to S.
    Write(std::string("[S]\nNote=a\0[T]\nKey=/next\nZero=\0\n", 33));
    EXPECT_EQ(Read("S", "Key"), "/next");
    EXPECT_EQ(Read("S", "Note"), "a");
    EXPECT_EQ(Read("S", "Zero"), "");
    EXPECT_EQ(Read("T", "Key"), "error");
}

#if VOREL_TEST_OWN_INI_READER
TEST_F(IniFile, OnlyTheFirstMegabyteIsRead) {
    const std::size_t bound = vorel::platform::kMaxIniBytes;
    // "[S]\n" and "A=1\n" (8 bytes), filler up to the bound, then a line
    // across it and one after it.
    Write("[S]\nA=1\n" + std::string(bound - 8 - 6, ';') + "\nB=22\nC=3\n");
    EXPECT_EQ(Read("S", "A"), "1");
    EXPECT_EQ(Read("S", "B"), "22") << "the line that ends at the bound";
    // One more filler byte than before: 8 + (bound - 13) + 1 + 4 = bound. "B=22" now fits to its
    // last digit, but its newline lies past the bound, so nothing read shows that the line ends
    // there, and it is dropped.
    Write("[S]\nA=1\n" + std::string(bound - 8 - 5, ';') + "\nB=22\nC=3\n");
    EXPECT_EQ(Read("S", "B"), "error") << "the line the bound cuts";
    EXPECT_EQ(Read("S", "C"), "error");
}
#endif

#if VOREL_TEST_HAS_POSIX_FILES
TEST_F(IniFile, FileThatNeverEndsGivesTheDefault) {
    std::remove(file.c_str());
    // The device yields zero bytes without end and never a newline, so only a limit on the bytes
    // read lets the call return.
    ASSERT_EQ(symlink("/dev/zero", file.c_str()), 0);
    EXPECT_EQ(Read("S", "Key"), "error");
}
#endif

TEST_F(IniFile, AnOverlongLineIsNotReadAsTwoLines) {
    // A reader that takes lines in pieces of a fixed size could start a new piece at "Key=" and
    // find a setting in what is the tail of a comment value.
    Write("[S]\nComment=" + std::string(2000, 'x') + "Key=/smuggled\n");
    EXPECT_EQ(Read("S", "Key"), "error");
}

TEST(SplitPath, GivesDriveDirectoryBaseNameAndExtension) {
    // The four parts joined in order give the path back: the directory keeps its last separator
    // and the extension its dot. The last dot of the name begins the extension, so lib.so.2 gives
    // "lib.so" and ".2", while a dot in a directory such as a.b does not count.
    struct Case {
        const char* path;
        const char* drive;
        const char* directory;
        const char* baseName;
        const char* extension;
    } cases[] = {
#if defined(_WIN32)
        // _splitpath: either separator, a drive letter; a name's leading dot
        // begins its extension.
        {"C:\\Program Files\\app\\vorel.dll", "C:", "\\Program Files\\app\\", "vorel", ".dll"},
        {"Z:/usr/lib/vorel.dll", "Z:", "/usr/lib/", "vorel", ".dll"},
        {"vorel.dll", "", "", "vorel", ".dll"},
        {"\\a.b\\vorel", "", "\\a.b\\", "vorel", ""},
        {"C:\\dir\\.hidden", "C:", "\\dir\\", "", ".hidden"},
        {"C:\\dir\\lib.so.2", "C:", "\\dir\\", "lib.so", ".2"},
#else
        {"/usr/lib/libvorel.so", "", "/usr/lib/", "libvorel", ".so"},
        {"libvorel.so", "", "", "libvorel", ".so"},
        {"/a.b/libvorel", "", "/a.b/", "libvorel", ""},
        {"/dir/.hidden", "", "/dir/", ".hidden", ""},
        {"/dir/lib.so.2", "", "/dir/", "lib.so", ".2"},
#endif
        {"", "", "", "", ""},
    };
    for (const Case& c : cases) {
        vorel::platform::PathParts parts;
        vorel::platform::SplitPath(c.path, parts);
        EXPECT_STREQ(parts.drive, c.drive) << c.path;
        EXPECT_STREQ(parts.directory, c.directory) << c.path;
        EXPECT_STREQ(parts.baseName, c.baseName) << c.path;
        EXPECT_STREQ(parts.extension, c.extension) << c.path;
    }
}

TEST(ConfigurationPath, IsBesideTheModuleWithItsBaseName) {
    struct Case {
        const char* module;
        const char* configuration;
    } cases[] = {
#if defined(_WIN32)
        // Drive, backslash, directory, backslash, base name, ".ini": the
        // doubled separators are Windows' to accept.
        {"C:\\app\\vorel.dll", "C:\\\\app\\\\vorel.ini"},
        {"Z:/usr/lib/vorel.dll", "Z:\\/usr/lib/\\vorel.ini"},
        {"vorel.dll", "\\\\vorel.ini"},
        // On a network share: the share's name keeps its two backslashes.
        {"\\\\server\\share\\lib\\vorel.dll", "\\\\server\\share\\lib\\\\vorel.ini"},
#else
        {"/usr/lib/libvorel.so", "/usr/lib/libvorel.ini"},
        {"libvorel.so", "libvorel.ini"},
        {"/a.b/libvorel", "/a.b/libvorel.ini"},
#endif
    };
    for (const Case& c : cases) {
        char path[256];
        std::memset(path, 'X', sizeof path);
        ASSERT_TRUE(vorel::platform::ConfigurationPath(c.module, path, sizeof path)) << c.module;
        EXPECT_STREQ(path, c.configuration) << c.module;
    }
    // What does not fit is not cut to fit.
    char path[64];
    // A size equal to the text's length leaves no room for the terminator. Off Windows the first
    // case has 21 characters: 21 bytes are refused and 22 are enough.
    EXPECT_FALSE(vorel::platform::ConfigurationPath(cases[0].module, path, std::strlen(cases[0].configuration)));
    EXPECT_STREQ(path, "");
    EXPECT_TRUE(vorel::platform::ConfigurationPath(cases[0].module, path, std::strlen(cases[0].configuration) + 1));
}

TEST(OwnModulePath, NamesTheModuleThatHoldsTheLibraryCode) {
    char path[4096];
    ASSERT_TRUE(vorel::platform::OwnModulePath(path, sizeof path));
    // Linked from sources, the library code lives in this test program.
    EXPECT_EQ(path, vorel_test::ProgramFile());
    // Four bytes cannot hold the path, and the result is an empty string, not the path's first
    // three characters.
    EXPECT_FALSE(vorel::platform::OwnModulePath(path, 4));
    EXPECT_STREQ(path, "");
}

}  // namespace
