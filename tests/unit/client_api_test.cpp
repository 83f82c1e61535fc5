// The client binding seen from a host: which client the configuration
// names, when the table is ready, and when it is built again.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fake_fixture.h"
#include "test_platform.h"

namespace {

class ClientApiTest : public fake::ClientTest {
protected:
    void TearDown() override {
        // Unloaded first: Windows keeps the file of a loaded DLL.
        KillVorelInstance();
        std::remove(ErrorFile().c_str());
        fake::ClientTest::TearDown();
    }

    // A client found under the bare name "error": the library search path of
    // the test process starts with its private directory. It is a copy the
    // test does not link, so that the loader forgets the name once the
    // library unloads it.
    static std::string ErrorFile() {
        return vorel_test::PrivateDirectory() + "/" + vorel_test::kFileFoundForBareNameError;
    }
    static void InstallClientNamedError() {
        ASSERT_TRUE(vorel_test::LinkFile(fake::ClientPathWithout("isc_free"), ErrorFile()));
    }
    static std::string MissingClient() {
        return vorel_test::PrivateDirectory() + "/no-such-client" + vorel_test::kModuleSuffix;
    }

    // Connect works, and the client saw it.
    static void ExpectReady() {
        fake::ClearCalls();
        CDataBase db("ready.fdb");
        EXPECT_TRUE(db.Connect("user", "password"));
        EXPECT_EQ(fake::CountOf("isc_attach_database"), 1);
    }

    // Every operation fails without reaching the client.
    static void ExpectNotReady() {
        fake::ClearCalls();
        CDataBase db("not-ready.fdb");
        EXPECT_FALSE(db.Connect("user", "password"));
        EXPECT_FALSE(db.Create("user", "password"));
        EXPECT_FALSE(db.Create("CREATE DATABASE 'x.fdb'", true));
        EXPECT_FALSE(db.Disconnect());
        EXPECT_FALSE(db.Drop());
        CTable table(db);
        EXPECT_FALSE(table.ExecImmediateQuery("DELETE FROM T"));
        EXPECT_FALSE(table.ExecQuery("SELECT * FROM T"));
        EXPECT_TRUE(fake::CallNames().empty());
    }

    // Whether the library holds the client file loaded right now.
    static bool Loaded(const std::string& file) { return vorel_test::IsModuleLoaded(file); }
};

TEST_F(ClientApiTest, ConfiguredClientIsLoaded) { ExpectReady(); }

TEST_F(ClientApiTest, WithoutTheSettingTheClientTriedIsNamedError) {
    const char* configurations[] = {
        "",                           // file empty
        "[Other]\nPathName=%s\n",     // section missing
        "[ConfigPath]\nClient=%s\n",  // key missing
    };
    for (const char* configuration : configurations) {
        SCOPED_TRACE(configuration);
        std::string text = configuration;
        const std::size_t at = text.find("%s");
        if (at != std::string::npos) text.replace(at, 2, vorel_test::DefaultClientPath());

        UseConfiguration(text);
        ExpectNotReady();
        // The same configuration with a client that answers to "error".
        InstallClientNamedError();
        KillVorelInstance();
        ExpectReady();
        KillVorelInstance();
        ASSERT_EQ(std::remove(ErrorFile().c_str()), 0);
    }
}

// A configuration saved with a UTF-8 byte order mark, as some editors write it.
TEST_F(ClientApiTest, ConfigurationStartingWithAByteOrderMarkNamesItsClient) {
    UseConfiguration("\xEF\xBB\xBF[ConfigPath]\nPathName=" + vorel_test::DefaultClientPath() + "\n");
    ExpectReady();
}

TEST_F(ClientApiTest, MissingConfigurationFileTriesError) {
    ASSERT_EQ(std::remove(vorel_test::ConfigurationFile().c_str()), 0);
    KillVorelInstance();
    ExpectNotReady();
    InstallClientNamedError();
    KillVorelInstance();
    ExpectReady();
}

#if VOREL_TEST_OWN_INI_READER
TEST_F(ClientApiTest, ConfigurationThatCannotBeReadWholeIsNotUsed) {
    const std::string client = vorel_test::DefaultClientPath();
    // 255 characters that name the client (doubled slashes are one), then
    // more: the whole path names nothing.
    const std::string named = std::string(255 - client.size(), '/') + client;
    ASSERT_EQ(named.size(), 255u);
    const std::string prefix = "[ConfigPath]\nPathName=";
    const std::string megabyte(1 << 20, ';');
    struct Case {
        const char* name;
        std::string text;
        bool ready;
    };
    const Case cases[] = {
        {"a path of 255 characters", prefix + named + "\n", true},
        {"a path longer than the buffer", prefix + named + std::string(301, 'x') + "\n", false},
        {"a key on a line of 2000 characters",
         prefix + client + "\n[Connection]\nEncryptKey=K1y2Z3w" + std::string(1993, 'k') + "\n", false},
        {"a key on a line of 2000 characters, quoted",
         prefix + client + "\n[Connection]\nEncryptKey=\"" + std::string(1998, 'k') + "\"\n", false},
        {"a zero byte in the line before", std::string("[ConfigPath]\nNote=a\0b\n", 22) + "PathName=" + client + "\n",
         true},
        {"a zero byte in the path", prefix + client + std::string("\0.gone\n", 7), true},
        {"the setting within the first megabyte", prefix + client + "\n" + megabyte, true},
        {"the setting after the first megabyte", "[ConfigPath]\n" + megabyte + "\nPathName=" + client + "\n", false},
        {"the setting cut by the end of the first megabyte",
         "[ConfigPath]\n" + std::string((1 << 20) - 13 - 9 - 10, ';') + "\nPathName=" + client + "\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseConfiguration(c.text);
        if (c.ready)
            ExpectReady();
        else
            ExpectNotReady();
    }
}
#endif

#if VOREL_TEST_HAS_POSIX_FILES
TEST_F(ClientApiTest, ConfigurationThatNeverEndsIsNotReady) {
    const std::string file = vorel_test::ConfigurationFile();
    ASSERT_EQ(std::remove(file.c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", file.c_str()), 0);
    KillVorelInstance();
    ExpectNotReady();
}

// Deeper than the directory the test starts in, so that the relative path
// the library was loaded by names nothing from there.
std::string DeepDirectory() {
    std::string deep = vorel_test::PrivateDirectory();
    for (int i = 0; i < 24; ++i) deep += "/d";
    return deep;
}

// Loaded by a relative path: the first call comes after a change of
// directory, and finds the configuration all the same.
void ConnectAfterChangingDirectory() {
    if (chdir(DeepDirectory().c_str()) != 0) std::exit(3);
    CDataBase db("test.fdb");
    std::exit(db.Connect("user", "password") ? 0 : 1);
}

TEST_F(ClientApiTest, ModuleLoadedByARelativePathFindsItsConfigurationFromAnyDirectory) {
    // A fresh process of this program, which finds the library through a
    // relative search path: from the directory it starts in, where the
    // death test's child starts too.
    char start[4096];
    ASSERT_NE(getcwd(start, sizeof start), nullptr);
    std::string relative = ".";
    for (const char* c = start; *c != '\0'; ++c)
        if (*c == '/' && c[1] != '\0') relative += "/..";
    relative += vorel_test::PrivateDirectory();
    ASSERT_EQ(std::system(("mkdir -p " + DeepDirectory()).c_str()), 0);
    const char* previous = std::getenv("LD_LIBRARY_PATH");
    const std::string saved = previous != nullptr ? previous : "";
    setenv("LD_LIBRARY_PATH", relative.c_str(), 1);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ConnectAfterChangingDirectory(), ::testing::ExitedWithCode(0), "");
    setenv("LD_LIBRARY_PATH", saved.c_str(), 1);
}
#endif

TEST_F(ClientApiTest, KillWithoutTableDoesNothing) {
    KillVorelInstance();
    KillVorelInstance();
    ExpectReady();
}

TEST_F(ClientApiTest, FailedLoadStaysUntilKilled) {
    UseClient(MissingClient());
    ExpectNotReady();

    // Mending the configuration alone changes nothing: the table is built.
    vorel_test::WriteClientPath(vorel_test::DefaultClientPath());
    ExpectNotReady();

    KillVorelInstance();
    ExpectReady();
}

TEST_F(ClientApiTest, ClientLackingAnyEntryPointIsNotReady) {
    // isc_commit_retaining and isc_interprete are called by no operation;
    // isc_vax_integer only by blob sizing. Each is needed all the same.
    for (const char* missing : {"isc_commit_retaining", "isc_interprete", "isc_vax_integer"}) {
        SCOPED_TRACE(missing);
        UseClient(fake::ClientPathWithout(missing));
        ExpectNotReady();
    }
}

TEST_F(ClientApiTest, IsFreeIsNotNeededForReadiness) {
    UseClient(fake::ClientPathWithout("isc_free"));
    ExpectReady();
}

TEST_F(ClientApiTest, DateAndTimeDecodersAreNotNeededForReadiness) {
    for (const char* missing : {"isc_decode_sql_date", "isc_decode_sql_time", "isc_decode_timestamp"}) {
        SCOPED_TRACE(missing);
        UseClient(fake::ClientPathWithout(missing));
        ExpectReady();
    }
}

TEST_F(ClientApiTest, KillUnloadsTheClientAndTheNextOperationLoadsItAgain) {
    // The test links the complete fake itself, so a variant shows the unloading.
    const std::string client = fake::ClientPathWithout("isc_free");
    UseClient(client);
    ASSERT_FALSE(Loaded(client));
    ExpectReady();
    EXPECT_TRUE(Loaded(client));

    KillVorelInstance();
    EXPECT_FALSE(Loaded(client));

    ExpectReady();
    EXPECT_TRUE(Loaded(client));
}

TEST_F(ClientApiTest, HandlesOutliveTheTable) {
    CDataBase db("kept.fdb");
    ASSERT_TRUE(db.Connect("user", "password"));
    const std::int64_t handle = fake::CallsNamed("isc_attach_database")[0].Value("dbAfter");

    // The attachment is not touched when the table goes; the next call goes
    // through a new table with the same handle.
    KillVorelInstance();
    EXPECT_EQ(fake::CountOf("isc_detach_database"), 0);
    EXPECT_TRUE(db.Disconnect());
    ASSERT_EQ(fake::CountOf("isc_detach_database"), 1);
    EXPECT_EQ(fake::CallsNamed("isc_detach_database")[0].Value("db"), handle);
}

}  // namespace
