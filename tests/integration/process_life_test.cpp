// The life of the client in the process against a real Firebird: objects made
// before KillVorelInstance never reach what a later load of the client made.
#include <cstdio>
#include <memory>
#include <string>

#include "fixture.h"

namespace vorel_test {
namespace {

class ProcessLifeTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        if (HasFatalFailure()) return;
        Run("CREATE TABLE R (ID INTEGER)");
        // A second database, made as the first one was.
        secondFile = file + ".second.fdb";
        secondPath = path + ".second.fdb";
        std::remove(secondFile.c_str());
        CDataBase creator(secondPath.c_str());
        ASSERT_TRUE(creator.Create(("CREATE DATABASE '" + secondPath + "' USER '" + target.user + "' PASSWORD '" +
                                    target.password + "' PAGE_SIZE 8192 DEFAULT CHARACTER SET NONE")
                                       .c_str(),
                                   true));
        CTable table(creator);
        ASSERT_TRUE(table.ExecImmediateQuery("CREATE TABLE R (ID INTEGER)"));
        ASSERT_TRUE(table.Commit());
    }
    void TearDown() override {
        CDataBase dropper(secondPath.c_str());
        if (dropper.Connect(target.user.c_str(), target.password.c_str())) dropper.Drop();
        std::remove(secondFile.c_str());
        DatabaseTest::TearDown();
    }

    std::unique_ptr<CDataBase> AttachSecond() {
        auto db = std::make_unique<CDataBase>(secondPath.c_str());
        EXPECT_TRUE(db->Connect(target.user.c_str(), target.password.c_str())) << LastError();
        return db;
    }

    static std::string LastError() {
        char text[1024] = {};
        GetVorelLastError(text, sizeof text);
        return text;
    }

    // The rows of R in a database, read through an object of its own.
    static std::string RowsIn(CDataBase& db) {
        CTable table(db);
        char value[32] = {};
        if (table.ExecQuery("SELECT CAST(COUNT(*) AS VARCHAR(12)) FROM R") && !table.IsEof())
            table.GetStringValueAt(value, sizeof value, 0);
        table.Commit();
        return value;
    }

    std::string secondFile;
    std::string secondPath;
};

// Firebird 3's client, unloaded after server attachments only, leaves memory
// (in a process of its own, as ctest runs each test):
// its teardown ended the attachments of the objects made before it, and the
// client loaded next hands out handles of the same values again. The old
// objects then fail with the reason instead of reaching the other database's
// attachment. A client that stays in memory (beside the embedded engine;
// Firebird 4's own) keeps its attachments, and there the old objects go on
// with their own database. Either way nothing reaches the second database.
TEST_F(ProcessLifeTest, ObjectsOfAnUnloadedClientNeverReachTheAttachmentsOfTheNextLoad) {
    auto first = Attach();
    auto idle = Attach();  // an attached database without a table
    CTable old(*first);
    ASSERT_TRUE(old.ExecImmediateQuery("INSERT INTO R VALUES (1)"));
    KillVorelInstance();

    // The next load attaches the second database, more than once, so that
    // the handle values of the old attachments are handed out again.
    auto second = AttachSecond();
    auto other = AttachSecond();
    CTable fresh(*second);
    ASSERT_TRUE(fresh.ExecImmediateQuery("INSERT INTO R VALUES (2)")) << LastError();

    const bool inserted = old.ExecImmediateQuery("INSERT INTO R VALUES (3)");
    const std::string insertReason = LastError();
    const bool committed = old.Commit();
    const std::string commitReason = LastError();
    // Which of the two it was shows in the first call: an old object either
    // fails with the reason or reaches its own database.
    const bool clientLeft = !inserted;
    if (clientLeft) {
        EXPECT_FALSE(inserted);
        EXPECT_NE(insertReason.find("KillVorelInstance"), std::string::npos) << insertReason;
        EXPECT_FALSE(committed);
        EXPECT_NE(commitReason.find("KillVorelInstance"), std::string::npos) << commitReason;
        EXPECT_FALSE(old.RollBack());
        EXPECT_NE(LastError().find("KillVorelInstance"), std::string::npos) << LastError();
        EXPECT_FALSE(old.ExecQuery("SELECT ID FROM R"));
        EXPECT_NE(LastError().find("KillVorelInstance"), std::string::npos) << LastError();
    } else {
        EXPECT_TRUE(inserted) << insertReason;
        EXPECT_TRUE(committed) << commitReason;
    }
    // The old databases let go of their attachments without touching the
    // second database's, and attach anew.
    EXPECT_TRUE(idle->Disconnect()) << LastError();
    EXPECT_TRUE(first->Connect(target.user.c_str(), target.password.c_str())) << LastError();
    ASSERT_TRUE(fresh.Commit()) << "the second database's attachment is alive: " << LastError();
    EXPECT_EQ(RowsIn(*other), "1") << "only the row its own table wrote";
    EXPECT_EQ(RowsIn(*first), clientLeft ? "0" : "2");
    // The old table works again on the database attached anew.
    ASSERT_TRUE(old.ExecImmediateQuery("INSERT INTO R VALUES (4)")) << LastError();
    ASSERT_TRUE(old.Commit()) << LastError();
    EXPECT_EQ(RowsIn(*first), clientLeft ? "1" : "3");
    EXPECT_EQ(RowsIn(*second), "1");
}

}  // namespace
}  // namespace vorel_test
