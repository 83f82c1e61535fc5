// The client binding seen from a host: which client the configuration
// names, when the table is ready, and when it is built again.
#include <cstdio>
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

TEST_F(ClientApiTest, MissingConfigurationFileTriesError) {
    ASSERT_EQ(std::remove(vorel_test::ConfigurationFile().c_str()), 0);
    KillVorelInstance();
    ExpectNotReady();
    InstallClientNamedError();
    KillVorelInstance();
    ExpectReady();
}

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
