// Building the client table from the module path and its configuration.
#include "client/client_api.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/settings.h"
#include "client/wipe.h"
#include "test_platform.h"
#include "vorel.h"
#if defined(_WIN32)
#include "freed_blocks.h"
#endif

namespace fs = std::filesystem;

namespace {

// Points the library's module path at a file in a directory of the test's
// own, where the configuration is written; restores everything after.
class ModuleDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        std::memcpy(saved, vorel::modulePath, sizeof saved);
        directory = vorel_test::MakeTemporaryDirectory("vorel-module-");
        ASSERT_FALSE(directory.empty());
        UseModule(directory + "/" + vorel_test::kLibraryFile);
    }
    void TearDown() override {
        KillVorelInstance();
        std::memcpy(vorel::modulePath, saved, sizeof saved);
        fs::remove_all(directory);
    }
    void UseModule(const std::string& module) {
        KillVorelInstance();
        ASSERT_LT(module.size(), sizeof vorel::modulePath);
        std::memset(vorel::modulePath, 0, sizeof vorel::modulePath);
        std::memcpy(vorel::modulePath, module.data(), module.size());
    }
    static void Write(const std::string& file, const std::string& text) { std::ofstream(file) << text; }
    bool Ready() {
        KillVorelInstance();
        vorel::CClientApi* api = vorel::GetClientApi();
        return api != nullptr && api->IsReady();
    }

    static std::string Configuration(const std::string& folder) {
        return folder + "/" + vorel_test::kConfigurationFile;
    }

    char saved[vorel::kModulePathSize];
    std::string directory;
    const std::string client = "[ConfigPath]\nPathName=" VOREL_TEST_COMPLETE_CLIENT "\n";
};

TEST_F(ModuleDirectory, ConfigurationBesideTheModuleMakesTheTableReady) {
    Write(Configuration(directory), client);
    ASSERT_TRUE(Ready());
    EXPECT_STREQ(vorel::GetClientApi()->Library().Path(), VOREL_TEST_COMPLETE_CLIENT);
    EXPECT_STREQ(vorel::GetClientApi()->EncryptKey(), "");
}

TEST_F(ModuleDirectory, EmptyModulePathReadsNothing) {
    Write(Configuration(directory), client);
    std::memset(vorel::modulePath, 0, sizeof vorel::modulePath);
    EXPECT_FALSE(Ready());
    EXPECT_FALSE(vorel::GetClientApi()->Library().IsLoaded());
}

TEST_F(ModuleDirectory, NotReadyUntilRebuiltAfterTheConfigurationIsMended) {
    EXPECT_FALSE(Ready());  // no configuration: the path "error" is tried
    Write(Configuration(directory), client);
    // The table that failed stays until it is destroyed.
    EXPECT_FALSE(vorel::GetClientApi()->IsReady());
    EXPECT_TRUE(Ready());
}

TEST_F(ModuleDirectory, EncryptKeyMustBeEmptyOrSevenCharacters) {
    struct Case {
        const char* setting;
        bool ready;
        const char* key;
    } cases[] = {
        {"", true, ""},
        {"[Connection]\nEncryptKey=\n", true, ""},
        {"[Connection]\nEncryptKey=abcdefg\n", true, "abcdefg"},
        {"[connection]\nencryptkey=\"a c e g\"\n", true, "a c e g"},
        {"[Connection]\nEncryptKey=abcdef\n", false, ""},
        {"[Connection]\nEncryptKey=abcdefgh\n", false, ""},
    };
    for (const Case& c : cases) {
        Write(Configuration(directory), client + c.setting);
        EXPECT_EQ(Ready(), c.ready) << c.setting;
        EXPECT_STREQ(vorel::GetClientApi()->EncryptKey(), c.key) << c.setting;
    }
}

#if defined(_WIN32)
// Building the table reads every setting of a configuration that holds a key,
// and destroying it releases the table: no block freed through operator
// delete meanwhile (a setting's read buffer, the table itself) holds the key.
TEST_F(ModuleDirectory, NoBlockFreedWhileTheTableIsBuiltAndDestroyedHoldsTheKey) {
    static const char kKey[] = "Qz7#kP2";
    Write(Configuration(directory), client + "[Connection]\nEncryptKey=" + kKey + "\n");
    // The watch sees a block freed with the key in it (written and freed by
    // calls the compiler keeps).
    vorel_test::WatchFreedBlocksFor(kKey);
    volatile char* unwiped = static_cast<volatile char*>(::operator new(64));
    for (std::size_t i = 0; i < sizeof kKey; ++i) unwiped[i + 20] = kKey[i];
    ::operator delete(const_cast<char*>(unwiped));
    ASSERT_EQ(vorel_test::StopWatchingFreedBlocks(), 1);

    vorel_test::WatchFreedBlocksFor(kKey);
    const bool ready = Ready();
    const bool keyRead = ready && std::strcmp(vorel::GetClientApi()->EncryptKey(), kKey) == 0;
    KillVorelInstance();
    EXPECT_EQ(vorel_test::StopWatchingFreedBlocks(), 0) << "the key stays in freed memory";
    EXPECT_TRUE(keyRead);
}
#endif

TEST_F(ModuleDirectory, BlobSegmentSizeMustBeANumberFrom81To65535) {
    struct Case {
        const char* setting;
        bool ready;
        unsigned short size;  // 0: not set
    } cases[] = {
        {"", true, 0},
        {"[Blob]\nSegmentSize=\n", true, 0},
        {"[Blob]\nSegmentSize=81\n", true, 81},
        {"[Blob]\nSegmentSize=32768\n", true, 32768},
        {"[blob]\nsegmentsize=65535\n", true, 65535},
        {"[Blob]\nSegmentSize=000100\n", true, 100},
        {"[Blob]\nSegmentSize=80\n", false, 0},
        {"[Blob]\nSegmentSize=0\n", false, 0},
        {"[Blob]\nSegmentSize=65536\n", false, 0},
        {"[Blob]\nSegmentSize=99999999999999999999\n", false, 0},
        {"[Blob]\nSegmentSize=-100\n", false, 0},
        {"[Blob]\nSegmentSize=+100\n", false, 0},
        {"[Blob]\nSegmentSize=100x\n", false, 0},
        {"[Blob]\nSegmentSize=32 KB\n", false, 0},
        {"[Blob]\nSegmentSize=large\n", false, 0},
    };
    for (const Case& c : cases) {
        Write(Configuration(directory), client + c.setting);
        EXPECT_EQ(Ready(), c.ready) << c.setting;
        EXPECT_EQ(vorel::GetClientApi()->SegmentSize(), c.size) << c.setting;
    }
}

// What GetVorelLastError says of a table that is not ready, word for word:
// the first setting in the table's order that cannot be used, whatever the
// order of the lines, after a client path that cannot be used and after the
// client's load, before an entry point the client lacks.
TEST_F(ModuleDirectory, TheFirstUnusableSettingInTheTablesOrderIsTheReason) {
    char file[vorel::kModulePathSize] = {};
    ASSERT_TRUE(vorel::platform::ConfigurationPath(vorel::modulePath, file, sizeof file));
    const std::string in = std::string(" in ") + file + " ";
    const std::string key = "Zq9#x";
    const std::string tooLong(256, 'x');
    struct Unusable {
        bool blob;  // [Blob], else [Connection]
        std::string line;
        std::string reason;
    };
    // In the table's order.
    const Unusable unusable[] = {
        {false, "EncryptKey=" + key + "\n",
         "[Connection] EncryptKey" + in + "cannot be used: it must be empty or exactly 7 characters"},
        {false, "DataTypeBind=" + tooLong + "\n", "[Connection] DataTypeBind" + in + "is longer than 255 characters"},
        {true, "SegmentSize=80\n", "[Blob] SegmentSize" + in + "must be a number from 81 to 65535"},
        {false, "ForcedWrites=on\n", "[Connection] ForcedWrites" + in + "must be off or keep"},
        {false, "CharacterSet=" + tooLong + "\n", "[Connection] CharacterSet" + in + "is longer than 255 characters"},
        {false, "Role=" + tooLong + "\n", "[Connection] Role" + in + "is longer than 255 characters"},
        {false, "ConnectTimeout=0\n",
         "[Connection] ConnectTimeout" + in + "must be a number of seconds from 1 to 86400"},
    };
    const auto notReadyReason = [&](const std::string& configuration) {
        Write(Configuration(directory), configuration);
        EXPECT_FALSE(Ready()) << configuration.substr(0, 80);
        return std::string(vorel::GetClientApi()->NotReadyReason());
    };
    // The settings from one row on cannot be used, written last first.
    const auto from = [&](std::size_t first) {
        std::string blob, connection;
        for (std::size_t i = std::size(unusable); i-- > first;)
            (unusable[i].blob ? blob : connection) += unusable[i].line;
        return "[Blob]\n" + blob + "[Connection]\n" + connection;
    };
    for (std::size_t first = 0; first < std::size(unusable); ++first) {
        const std::string reason = notReadyReason(client + from(first));
        EXPECT_EQ(reason, unusable[first].reason);
        EXPECT_EQ(reason.find(key), std::string::npos) << reason;
    }
    // Before them: a client path that cannot be used, or a client that cannot
    // be loaded; after them: an entry point the client lacks.
    EXPECT_EQ(notReadyReason("[ConfigPath]\nPathName=" + tooLong + "\n" + from(0)),
              "[ConfigPath] PathName" + in + "is longer than 255 characters");
    EXPECT_EQ(notReadyReason(from(0)),
              std::string("no Firebird client is named: ") + file + " lacks [ConfigPath] PathName (or cannot be read)");
    const std::string missing = directory + "/no-such-client";
    EXPECT_EQ(notReadyReason("[ConfigPath]\nPathName=" + missing + "\n" + from(0)),
              "the Firebird client '" + missing + "' named in " + file + " could not be loaded");
    const std::string lacking = "[ConfigPath]\nPathName=" VOREL_TEST_MODULE_1 "\n";
    EXPECT_EQ(notReadyReason(lacking + from(2)), unusable[2].reason);
    EXPECT_EQ(notReadyReason(lacking),
              "the Firebird client '" VOREL_TEST_MODULE_1 "' lacks the entry point isc_create_database");
}

// [Diagnostics] Trace that does not fit is no trace, and the table is ready.
TEST_F(ModuleDirectory, TracePathTooLongTracesNowhere) {
    Write(Configuration(directory), client + "[Diagnostics]\nTrace=" + std::string(256, 't') + "\n");
    ASSERT_TRUE(Ready());
    EXPECT_STREQ(vorel::GetClientApi()->TracePath(), "");
    Write(Configuration(directory), client + "[Diagnostics]\nTrace=" + std::string(255, 't') + "\n");
    ASSERT_TRUE(Ready());
    EXPECT_EQ(std::string(vorel::GetClientApi()->TracePath()), std::string(255, 't'));
}

TEST_F(ModuleDirectory, ModulePathTooLongForTheConfigurationPathIsNotReady) {
    // A 255-character module path: its configuration path needs at least 256
    // characters and a terminator, more than the buffer holds. The path cut
    // to fit would end in ".in"; put a valid file there to show that it is
    // never read.
    const std::string module = std::string("/") + vorel_test::kLibraryFile;
    const std::size_t directoryLength = 255 - module.size();
    std::string deep = directory + "/";
    deep += std::string(directoryLength - deep.size(), 'd');
    ASSERT_EQ(deep.size(), directoryLength);
    fs::create_directories(deep);
    const std::string configuration = Configuration(deep);
    Write(configuration.substr(0, configuration.size() - 1), client);
    Write(configuration, client);
    UseModule(deep + module);
    ASSERT_EQ(std::strlen(vorel::modulePath), 255u);
    EXPECT_FALSE(Ready());
    EXPECT_FALSE(vorel::GetClientApi()->Library().IsLoaded());
}

// Eight threads asking for the table at the same moment get one table: the
// client is loaded once, and no table is left behind unowned.
TEST_F(ModuleDirectory, ThreadsAskingTogetherGetOneTable) {
    Write(Configuration(directory), client);
    constexpr int kThreads = 8;
    for (int round = 0; round < 3; ++round) {
        KillVorelInstance();
        std::mutex mutex;
        std::condition_variable released;
        int waiting = kThreads;
        std::vector<vorel::CClientApi*> seen(kThreads, nullptr);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    if (--waiting == 0)
                        released.notify_all();
                    else
                        released.wait(lock, [&] { return waiting == 0; });
                }
                seen[i] = vorel::GetClientApi();
            });
        }
        for (std::thread& thread : threads) thread.join();
        ASSERT_NE(seen[0], nullptr);
        EXPECT_TRUE(seen[0]->IsReady());
        for (int i = 1; i < kThreads; ++i) EXPECT_EQ(seen[i], seen[0]) << "round " << round << ", thread " << i;
        EXPECT_EQ(vorel::GetClientApi(), seen[0]);
    }
}

#if defined(__GNUC__) && !defined(__SANITIZE_ADDRESS__)
// The stack that calls made from a frame use below it, mapped (so that it
// can be read once they have returned).
constexpr std::size_t kStackDepth = 64 * 1024;

__attribute__((noinline)) void MapStackBelow() {
    unsigned char area[kStackDepth];
    std::memset(area, 0, sizeof area);
    asm volatile("" : : "r"(area) : "memory");  // the clearing is kept
}

// The settings reader reads every value through one buffer on its stack, the
// key among them: none of the key is left there once it returns. The values
// read after the key are empty, so that they cover no more of the buffer
// than their terminators; the search runs in this frame, so that no call
// covers what the reader left.
TEST_F(ModuleDirectory, TheSettingsReaderLeavesNoCopyOfTheKeyOnTheStack) {
    static const char kKey[] = "Qz7#kP2";
    const std::string path = Configuration(directory);
    Write(path, client + "[Connection]\nEncryptKey=" + kKey + "\nDataTypeBind=\nForcedWrites=\n");
    auto settings = std::make_unique<vorel::Settings>();
    MapStackBelow();
    vorel::ReadSettings(path.c_str(), *settings);
    const volatile unsigned char* low = static_cast<const unsigned char*>(__builtin_frame_address(0)) - kStackDepth;
    // All of the key but its first character, which a terminator covers.
    const char* rest = kKey + 1;
    const std::size_t length = sizeof kKey - 2;
    bool found = false;
    for (std::size_t at = 0; at + length <= kStackDepth && !found; ++at) {
        std::size_t same = 0;
        while (same < length && low[at + same] == static_cast<unsigned char>(rest[same])) ++same;
        found = same == length;
    }
    const bool keyRead = std::strcmp(settings->encryptKey, kKey) == 0;
    vorel::Wipe(settings.get(), sizeof *settings);
    EXPECT_TRUE(keyRead);
    EXPECT_FALSE(found) << "a copy of the key stays on the stack";
}
#endif

TEST(KillVorelInstance, WithNoTableDoesNothing) {
    KillVorelInstance();
    KillVorelInstance();
}

}  // namespace
