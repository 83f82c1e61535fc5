// CDataBase against a real Firebird: create, attach, detach and drop files.
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "fixture.h"

namespace vorel_test {
namespace {

bool FileExists(const std::string& file) {
    struct stat info;
    return stat(file.c_str(), &info) == 0;
}

// Tests that make databases of their own: the fixture's database is only
// there to show that the target works.
class DatabaseObjectTest : public DatabaseTest {
protected:
    void TearDown() override {
        for (const std::string& made : madeFiles) {
            CDataBase db(target.PathOf(made).c_str());
            if (db.Connect(User(), Password())) db.Drop();
            std::remove((target.directory + "/" + made).c_str());
        }
        DatabaseTest::TearDown();
    }

    // A name for a database file that does not exist yet, removed after the test.
    std::string NewFile(const char* tag) {
        const std::string name = file.substr(file.rfind('/') + 1) + "." + tag + ".fdb";
        madeFiles.push_back(name);
        std::remove((target.directory + "/" + name).c_str());
        return name;
    }
    const char* User() const { return target.user.c_str(); }
    const char* Password() const { return target.password.c_str(); }

    std::vector<std::string> madeFiles;
};

TEST_F(DatabaseObjectTest, CreateThenConnectThenDropRemovesTheFile) {
    const std::string name = NewFile("created");
    CDataBase db(target.PathOf(name).c_str());
    ASSERT_TRUE(db.Create(User(), Password()));
    EXPECT_TRUE(FileExists(target.directory + "/" + name));
    EXPECT_TRUE(db.Disconnect()) << "Create leaves the object detached";
    EXPECT_FALSE(db.Drop()) << "nothing attached to drop";

    ASSERT_TRUE(db.Connect(User(), Password(), nullptr));
    EXPECT_TRUE(db.Drop());
    EXPECT_FALSE(FileExists(target.directory + "/" + name));
}

TEST_F(DatabaseObjectTest, CreateOverAnExistingDatabaseFails) {
    CDataBase db(path.c_str());
    EXPECT_FALSE(db.Create(User(), Password()));
    EXPECT_FALSE(db.Create(CreateStatement().c_str(), false));
    // The database that was there is untouched.
    auto attached = Attach();
    EXPECT_TRUE(attached->Disconnect());
}

TEST_F(DatabaseObjectTest, ConnectToAMissingDatabaseFails) {
    CDataBase db(target.PathOf(NewFile("missing")).c_str());
    EXPECT_FALSE(db.Connect(User(), Password()));
    EXPECT_TRUE(db.Disconnect()) << "nothing is attached";
    EXPECT_FALSE(db.Drop());
}

TEST_F(DatabaseObjectTest, NullPathTouchesNothing) {
    CDataBase db(nullptr);
    EXPECT_FALSE(db.Connect(User(), Password()));
    EXPECT_FALSE(db.Create(User(), Password()));
    EXPECT_TRUE(db.Disconnect());
}

TEST_F(DatabaseObjectTest, CreateFromAStatementStaysAttachedWhenAsked) {
    const std::string name = NewFile("kept");
    const std::string statement =
        "CREATE DATABASE '" + target.PathOf(name) + "' USER '" + target.user + "' PASSWORD '" + target.password + "'";
    {
        CDataBase db(nullptr);  // the statement names the database, not the object
        ASSERT_TRUE(db.Create(statement.c_str(), true));
        CTable table(db);
        EXPECT_TRUE(table.ExecImmediateQuery("CREATE TABLE T (ID BIGINT)"));
        EXPECT_TRUE(table.Commit());
    }  // destruction detaches: the file can be dropped by another attachment
    CDataBase db(target.PathOf(name).c_str());
    ASSERT_TRUE(db.Connect(User(), Password()));
    EXPECT_TRUE(db.Drop());
    EXPECT_FALSE(FileExists(target.directory + "/" + name));
}

TEST_F(DatabaseObjectTest, CreateFromAStatementDetachesByDefault) {
    const std::string name = NewFile("detached");
    const std::string statement =
        "CREATE DATABASE '" + target.PathOf(name) + "' USER '" + target.user + "' PASSWORD '" + target.password + "'";
    CDataBase db(target.PathOf(name).c_str());
    ASSERT_TRUE(db.Create(statement.c_str(), false));
    EXPECT_FALSE(db.Drop()) << "the object is detached again";
    EXPECT_FALSE(db.Create(static_cast<const char*>(nullptr), false));
}

// Create(user, password) gives a dialect 1 database, where BIGINT is refused;
// a CREATE DATABASE statement gives dialect 3, where it is accepted.
TEST_F(DatabaseObjectTest, CreateWithUserAndPasswordGivesDialectOne) {
    const std::string name = NewFile("dialect1");
    CDataBase db(target.PathOf(name).c_str());
    ASSERT_TRUE(db.Create(User(), Password()));
    ASSERT_TRUE(db.Connect(User(), Password()));
    {
        CTable table(db);
        ASSERT_TRUE(table.ExecQuery("SELECT CAST(MON$SQL_DIALECT AS VARCHAR(2)) FROM MON$DATABASE"));
        char dialect[8] = {};
        EXPECT_STREQ(table.GetStringValueAt(dialect, sizeof dialect, 0), "1");
        EXPECT_FALSE(table.ExecImmediateQuery("CREATE TABLE T (ID BIGINT)"));
        EXPECT_TRUE(table.RollBack());
    }
    EXPECT_TRUE(db.Disconnect());

    auto dialect3 = Attach();
    CTable table(*dialect3);
    EXPECT_TRUE(table.ExecImmediateQuery("CREATE TABLE T (ID BIGINT)"));
    EXPECT_TRUE(table.Commit());
}

TEST_F(DatabaseObjectTest, SetCheminChangesNothing) {
    CDataBase db(path.c_str());
    db.SetChemin(target.PathOf(NewFile("elsewhere")).c_str());
    db.SetCheminPrive("/nowhere/at/all.fdb");
    EXPECT_TRUE(db.Connect(User(), Password())) << "the constructor's path is the one used";
    EXPECT_TRUE(db.Disconnect());
}

TEST_F(DatabaseObjectTest, DisconnectTwiceIsHarmless) {
    auto db = Attach();
    EXPECT_TRUE(db->Disconnect());
    EXPECT_TRUE(db->Disconnect());
    EXPECT_FALSE(db->Drop());
}

TEST_F(DatabaseObjectTest, CredentialsTheBlockCannotCarryAreRefusedWithoutACrash) {
    // A 260-byte password whose fifth byte starts a role item: cut at its
    // length byte, the client would read the role and attach with "abcd".
    // (60 is isc_dpb_sql_role_name.)
    const std::string smuggling = std::string("abcd\x3c\x09RDB$ADMIN") + std::string(245, 'x');
    const std::string tooLong[] = {std::string(256, 'p'), std::string(40000, 'p'), smuggling};
    const std::string created = target.PathOf(NewFile("refused"));
    for (const std::string& text : tooLong) {
        SCOPED_TRACE(text.size());
        CDataBase db(path.c_str());
        EXPECT_FALSE(db.Connect(User(), text.c_str()));
        EXPECT_FALSE(db.Connect(text.c_str(), Password()));
        CDataBase fresh(created.c_str());
        EXPECT_FALSE(fresh.Create(User(), text.c_str()));
        EXPECT_FALSE(fresh.Create(text.c_str(), Password()));
        EXPECT_FALSE(FileExists(target.directory + "/" + created.substr(created.rfind('/') + 1)));
    }
    if (target.server) return;  // the server checks the password: 255 bytes are not it
    const std::string longest(255, 'p');
    CDataBase db(path.c_str());
    EXPECT_TRUE(db.Connect(User(), longest.c_str()));
    EXPECT_TRUE(db.Disconnect());
}

TEST_F(DatabaseObjectTest, DatabasesAllocatedWithNewAttachAndDetach) {
    CDataBase* db = new CDataBase(path.c_str());
    ASSERT_NE(db, nullptr);
    EXPECT_TRUE(db->Connect(User(), Password()));
    delete db;  // detaches
    auto again = Attach();
    EXPECT_TRUE(again->Drop()) << "no other attachment keeps the database";
}

// A database destroyed while its tables live: their pending work is
// committed, and the tables go on failing, without the database.
TEST_F(DatabaseObjectTest, DatabaseDestroyedBeforeItsTablesCommitsTheirWorkAndDetaches) {
    Run("CREATE TABLE T (ID INTEGER)");
    auto db = Attach();
    auto writer = std::make_unique<CTable>(*db);
    auto reader = std::make_unique<CTable>(*db);
    ASSERT_TRUE(writer->ExecImmediateQuery("INSERT INTO T VALUES (1)"));
    ASSERT_TRUE(writer->ExecImmediateQuery("INSERT INTO T VALUES (2)"));
    ASSERT_TRUE(reader->ExecQuery("SELECT ID FROM RDB$DATABASE CROSS JOIN T"));
    db.reset();

    EXPECT_FALSE(writer->ExecImmediateQuery("INSERT INTO T VALUES (3)"));
    EXPECT_FALSE(writer->Commit());
    EXPECT_FALSE(reader->MoveNext());
    EXPECT_FALSE(reader->ExecQuery("SELECT ID FROM T"));
    writer.reset();
    reader.reset();
    EXPECT_EQ(Scalar("SELECT CAST(COUNT(*) AS VARCHAR(8)) FROM T"), "2");
    // The attachment is gone: the database can be dropped by another one.
    auto dropper = Attach();
    EXPECT_TRUE(dropper->Drop());
}

TEST_F(DatabaseObjectTest, ConnectOnAnAttachedObjectDetachesItFirst) {
    // The user attachments, this count's own among them.
    const std::string count = "SELECT CAST(COUNT(*) AS VARCHAR(9)) FROM MON$ATTACHMENTS WHERE MON$SYSTEM_FLAG = 0";
    auto db = Attach();
    EXPECT_EQ(Scalar(count), "2");
    ASSERT_TRUE(db->Connect(User(), Password()));
    EXPECT_EQ(Scalar(count), "2") << "the first attachment was detached";
    {
        // A table holding open work keeps the attachment it works on: the
        // second Connect fails, saying why, and nothing is lost.
        CTable table(*db);
        ASSERT_TRUE(table.ExecImmediateQuery("CREATE TABLE KEPT (ID INTEGER)"));
        EXPECT_FALSE(db->Connect(User(), Password()));
        char why[512];
        EXPECT_EQ(GetVorelLastError(why, sizeof why), -1);
        EXPECT_STREQ(why,
                     "1 table of the database still holds open work (a transaction not committed or rolled back): "
                     "the database stays attached as it was");
        EXPECT_TRUE(table.Commit());
        EXPECT_TRUE(table.ExecImmediateQuery("INSERT INTO KEPT VALUES (1)"));
        EXPECT_TRUE(table.Commit());
        EXPECT_EQ(Scalar(count), "2");
        // Its work ended, the table goes on on the new attachment.
        ASSERT_TRUE(db->Connect(User(), Password()));
        ASSERT_TRUE(table.ExecQuery("SELECT ID FROM KEPT"));
        long id = 0;
        EXPECT_EQ(table.GetLongValueAt(id, 0), 1);
        EXPECT_TRUE(table.Commit());
        EXPECT_EQ(Scalar(count), "2");
    }
    ASSERT_TRUE(db->Disconnect());
    EXPECT_EQ(Scalar(count), "1");
    // The database is in use by nobody: the object drops it.
    ASSERT_TRUE(db->Connect(User(), Password()));
    EXPECT_TRUE(db->Drop());
}

}  // namespace
}  // namespace vorel_test
