// The life of the client in the process, against the fake client: the
// handles of a client that was unloaded are never passed to the next one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_control.h"
#include "fake_fixture.h"
#include "last_error.h"
#include "vorel.h"

namespace {

class ProcessLifeTest : public fake::ClientTest {};

// A client that only the library loads leaves the process at
// KillVorelInstance, its attachments with it; the fake then hands out the
// same handle values again, as a real client loaded anew does. The objects
// of the first load fail with the reason and make no client call; Connect
// attaches anew without detaching the handle it held.
TEST_F(ProcessLifeTest, HandlesOfAnUnloadedClientAreNeverPassedToTheNextLoad) {
    UseClient(fake::ClientPathWithout("fb_get_master_interface"));
    CDataBase first("first.fdb");
    CDataBase idle("idle.fdb");
    ASSERT_TRUE(first.Connect("user", "password"));
    ASSERT_TRUE(idle.Connect("user", "password"));
    CTable old(first);
    ASSERT_TRUE(old.ExecImmediateQuery("INSERT INTO T VALUES (1)"));
    KillVorelInstance();
    fake::Reset();  // the next load's handles start again at the first values

    CDataBase second("second.fdb");
    CDataBase other("other.fdb");
    ASSERT_TRUE(second.Connect("user", "password"));
    ASSERT_TRUE(other.Connect("user", "password"));
    CTable fresh(second);
    ASSERT_TRUE(fresh.ExecImmediateQuery("INSERT INTO T VALUES (2)"));
    fake::ClearCalls();

    struct Step {
        const char* name;
        bool (*run)(CDataBase&, CTable&);
    };
    const Step steps[] = {
        {"ExecImmediateQuery", [](CDataBase&, CTable& t) { return t.ExecImmediateQuery("INSERT INTO T VALUES (3)"); }},
        {"Commit", [](CDataBase&, CTable& t) { return t.Commit(); }},
        {"RollBack", [](CDataBase&, CTable& t) { return t.RollBack(); }},
        {"ExecQuery", [](CDataBase&, CTable& t) { return t.ExecQuery("SELECT ID, NAME FROM T"); }},
        {"Open", [](CDataBase&, CTable& t) { return t.Open("T"); }},
        {"PrepareBatch", [](CDataBase&, CTable& t) { return t.PrepareBatch("INSERT INTO T VALUES (?)"); }},
        {"a table made now", [](CDataBase& db, CTable&) { CTable made(db); return made.Commit(); }},
        {"Drop", [](CDataBase& db, CTable&) { return db.Drop(); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_FALSE(step.run(first, old));
        EXPECT_NE(vorel_test::Last().text.find("KillVorelInstance"), std::string::npos) << vorel_test::Last().text;
    }
    EXPECT_TRUE(idle.Disconnect()) << "detached already: " << vorel_test::Last().text;
    EXPECT_TRUE(fake::CallNames().empty()) << "no call with a handle of the first load";
    EXPECT_EQ(fake::Live().databases, 2);
    EXPECT_EQ(fake::Live().transactions, 1);

    // Attached anew, the old objects work again, beside the new ones.
    ASSERT_TRUE(first.Connect("user", "password"));
    EXPECT_EQ(fake::CountOf("isc_attach_database"), 1);
    EXPECT_EQ(fake::CountOf("isc_detach_database"), 0) << "the handle held is not the client's any more";
    EXPECT_TRUE(old.ExecImmediateQuery("INSERT INTO T VALUES (4)"));
    EXPECT_TRUE(old.Commit());
    EXPECT_TRUE(fresh.Commit());
    EXPECT_EQ(fake::Live().databases, 3);
    EXPECT_TRUE(first.Disconnect());
    EXPECT_TRUE(second.Disconnect());
    EXPECT_TRUE(other.Disconnect());
    EXPECT_EQ(fake::Live().databases, 0);
}

// The fake the tests link stays in memory across KillVorelInstance, as the
// client does beside the embedded engine: its handles stay valid, and the
// objects go on with them (LifecycleTest holds what they then do).
TEST_F(ProcessLifeTest, HandlesOfAClientThatStaysInMemoryStayInUse) {
    CDataBase db("test.fdb");
    ASSERT_TRUE(db.Connect("user", "password"));
    CTable table(db);
    ASSERT_TRUE(table.ExecImmediateQuery("INSERT INTO T VALUES (1)"));
    KillVorelInstance();
    EXPECT_TRUE(table.ExecImmediateQuery("INSERT INTO T VALUES (2)"));
    EXPECT_TRUE(table.Commit());
    EXPECT_TRUE(db.Disconnect());
    EXPECT_EQ(fake::Live().databases, 0);
}

}  // namespace
