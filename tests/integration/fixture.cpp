// Fixture for tests against a real Firebird: a fresh database per test.
#include "fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "last_error.h"

namespace vorel_test {
namespace {

// Gives a test its own database: SetUp creates it, TearDown drops it, and the helpers in between
// open a new attachment per call. The settings come from the environment, where a variable that is
// set but empty counts as not set, and are kept in one shared Target. A database has two names,
// the file on disk and the connection string, and SetUp must fill both before Attach, Run or
// Scalar can work.
std::string Setting(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

// Reads ISC_PASSWORD="..." from the server package's password file.
std::string PasswordFromFile(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const std::string key = "ISC_PASSWORD=";
        if (line.compare(0, key.size(), key) != 0) continue;
        std::string value = line.substr(key.size());
        // Quotes are dropped only as a matching pair: "abc" gives abc, while a lone quote of one
        // character stays.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return "";
}

}  // namespace

std::string Target::PathOf(const std::string& name) const {
    const std::string local = directory + "/" + name;
    return server ? host + ":" + local : local;
}

const Target& CurrentTarget() {
    // The lambda runs at the first call only, so a later change of the environment has no effect.
    static const Target target = [] {
        Target t;
        t.server = Setting("VOREL_TEST_TARGET", "embedded") == "server";
        t.host = t.server ? Setting("VOREL_TEST_HOST", "localhost") : "";
        t.user = Setting("VOREL_TEST_USER", "SYSDBA");
        t.password = Setting("VOREL_TEST_PASSWORD", "");
        // A file that cannot be opened gives an empty string, and the next step then fills in the
        // placeholder.
        if (t.password.empty() && t.server)
            t.password = PasswordFromFile(Setting("VOREL_TEST_PASSWORD_FILE", "/etc/firebird/3.0/SYSDBA.password"));
        if (t.password.empty()) t.password = "unused";  // the embedded engine checks none
        t.directory = Setting("VOREL_TEST_DB_DIR", "/tmp/vorel-test-databases");
        mkdir(t.directory.c_str(), 0777);
        chmod(t.directory.c_str(), 0777);  // the server's own user writes here
        return t;
    }();
    return target;
}

std::string DatabaseTest::CreateStatement() const {
    return "CREATE DATABASE '" + path + "' USER '" + target.user + "' PASSWORD '" + target.password +
           "' PAGE_SIZE 8192 DEFAULT CHARACTER SET NONE";
}

void DatabaseTest::SetUp() {
    static std::atomic<int> sequence{0};
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::ostringstream name;
    // The process id keeps apart test processes running side by side, the counter repeats of a
    // test within one.
    name << info->test_suite_name() << "." << info->name() << "." << getpid() << "." << sequence++ << ".fdb";
    std::string safe = name.str();
    for (char& c : safe)
        if (c == '/') c = '_';
    file = target.directory + "/" + safe;
    path = target.PathOf(safe);
    std::remove(file.c_str());
    CDataBase creator(path.c_str());
    const bool created = dialect1 ? creator.Create(target.user.c_str(), target.password.c_str())
                                  : creator.Create(CreateStatement().c_str(), false);
    // A failure here leaves only this SetUp, so a derived one must ask HasFatalFailure before it
    // goes on.
    ASSERT_TRUE(created) << "cannot create " << path << ": " << vorel_test::Last().text;
}

void DatabaseTest::TearDown() {
    CDataBase dropper(path.c_str());
    if (dropper.Connect(target.user.c_str(), target.password.c_str())) dropper.Drop();
    // Clears the file away when the attach or the drop failed; after a successful drop there is
    // nothing left to remove.
    std::remove(file.c_str());
}

std::unique_ptr<CDataBase> DatabaseTest::Attach() {
    auto db = std::make_unique<CDataBase>(path.c_str());
    EXPECT_TRUE(db->Connect(target.user.c_str(), target.password.c_str())) << "cannot attach " << path;
    return db;
}

void DatabaseTest::Run(const std::string& sql) { Run({sql}); }

void DatabaseTest::Run(std::initializer_list<std::string> statements) {
    auto db = Attach();
    CTable table(*db);
    // The first statement that fails leaves Run before the Commit, though not the test that called
    // it.
    for (const std::string& sql : statements) ASSERT_TRUE(table.ExecImmediateQuery(sql.c_str())) << sql;
    ASSERT_TRUE(table.Commit());
}

std::string DatabaseTest::Scalar(const std::string& sql) {
    auto db = Attach();
    CTable table(*db);
    char value[256] = {};
    // A failed query gives the same empty string as a result without rows.
    if (table.ExecQuery(sql.c_str()) && !table.IsEof()) table.GetStringValueAt(value, sizeof value, 0);
    table.Commit();
    return value;
}

}  // namespace vorel_test
