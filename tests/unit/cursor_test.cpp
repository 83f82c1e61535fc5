// CTable cursor names, moves, rewinding and counting, against the fake client.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fake_control.h"
#include "fake_fixture.h"
#include "vorel.h"

namespace {

// The names given to isc_dsql_set_cursor_name, in order.
std::vector<std::string> CursorNames() {
    std::vector<std::string> names;
    for (const fake::Call& call : fake::CallsNamed("isc_dsql_set_cursor_name")) names.push_back(call.Text("name"));
    return names;
}

// The number in a cursor name "Cnnnnn"; -1 for anything else.
int NumberOf(const std::string& name) {
    if (name.size() != 6 || name[0] != 'C') return -1;
    for (std::size_t i = 1; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9') return -1;
    return std::atoi(name.c_str() + 1);
}

long IdAt(CTable& table) {
    long id = -1;
    return table.GetLongValueAt(id, 0);
}

class CursorTest : public fake::AttachedTest {};

// Names the first cursor of a fresh process and exits with 0 when it is C00000.
void NameTheFirstCursorOfTheProcess() {
    fake::Reset();
    CDataBase db("test.fdb");
    if (!db.Connect("user", "password")) std::exit(2);
    {
        CTable table(db);
        if (!table.ExecQuery("SELECT ID, NAME FROM T")) std::exit(3);
    }
    const std::vector<std::string> names = CursorNames();
    std::fprintf(stderr, "first cursor name: %s\n", names.empty() ? "(none)" : names[0].c_str());
    std::exit(names.size() == 1 && names[0] == "C00000" ? 0 : 1);
}

TEST_F(CursorTest, FirstCursorOfAProcessIsC00000) {
    // A fresh process of this program, whatever ran before in this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(NameTheFirstCursorOfTheProcess(), ::testing::ExitedWithCode(0), "first cursor name: C00000");
}

TEST_F(CursorTest, EachNewCursorTakesTheNextNameInAnyObject) {
    CTable first(db);
    CTable second(db);
    ASSERT_TRUE(first.ExecQuery("SELECT ID, NAME FROM T"));
    ASSERT_TRUE(second.ExecQuery("SELECT ID, NAME FROM T"));
    ASSERT_TRUE(first.ExecQuery("SELECT ID, NAME FROM T"));
    ASSERT_TRUE(first.MoveFirst());
    ASSERT_TRUE(second.MoveFirst());
    const std::vector<std::string> names = CursorNames();
    ASSERT_EQ(names.size(), 5u);
    const int base = NumberOf(names[0]);
    ASSERT_GE(base, 0) << names[0];
    EXPECT_EQ(NumberOf(names[1]), (base + 1) % 100000);
    EXPECT_EQ(NumberOf(names[2]), (base + 2) % 100000);
    EXPECT_EQ(names[3], names[2]) << "a rewind keeps the name";
    EXPECT_EQ(names[4], names[1]);
}

TEST_F(CursorTest, MoveFirstOnAnOpenCursorClosesReExecutesAndKeepsTheName) {
    CTable table(db);
    ASSERT_TRUE(table.ExecQuery("SELECT ID, NAME FROM T"));
    ASSERT_TRUE(table.MoveNext());
    ASSERT_EQ(IdAt(table), 2);
    const std::string name = CursorNames()[0];
    fake::ClearCalls();
    EXPECT_TRUE(table.MoveFirst());
    EXPECT_EQ(fake::CallNames(), (std::vector<std::string>{"isc_dsql_free_statement", "isc_dsql_execute",
                                                           "isc_dsql_set_cursor_name", "isc_dsql_fetch"}));
    EXPECT_EQ(fake::CallsNamed("isc_dsql_free_statement")[0].Value("option"), DSQL_close);
    const fake::Call rename = fake::CallsNamed("isc_dsql_set_cursor_name")[0];
    EXPECT_EQ(rename.Text("name"), name);
    EXPECT_EQ(rename.Value("stmt"), 3001);
    EXPECT_EQ(rename.Value("type"), 0);
    const fake::Call fetch = fake::CallsNamed("isc_dsql_fetch")[0];
    EXPECT_EQ(fetch.Value("dialect"), 3);
    EXPECT_EQ(fetch.Value("sqln"), 2);
    EXPECT_EQ(IdAt(table), 1);
    EXPECT_FALSE(table.IsEof());
}

TEST_F(CursorTest, WalkEndsWithEofAndStillFetchesAfterTheEnd) {
    CTable table(db);
    ASSERT_TRUE(table.ExecQuery("SELECT ID, NAME FROM T"));
    EXPECT_EQ(IdAt(table), 1);
    EXPECT_TRUE(table.MoveNext());
    EXPECT_EQ(IdAt(table), 2);
    EXPECT_TRUE(table.MoveNext());
    EXPECT_EQ(IdAt(table), 3);
    EXPECT_FALSE(table.IsEof());
    fake::ClearCalls();
    EXPECT_FALSE(table.MoveNext());
    EXPECT_TRUE(table.IsEof());
    EXPECT_FALSE(table.MoveNext());
    EXPECT_TRUE(table.IsEof());
    EXPECT_EQ(fake::CountOf("isc_dsql_fetch"), 2);

    // The client's answer alone decides: a row after the end clears eof.
    fake::Return("isc_dsql_fetch", 0);
    EXPECT_TRUE(table.MoveNext());
    EXPECT_FALSE(table.IsEof());
}

TEST_F(CursorTest, FailedFetchLeavesEofAsItWas) {
    CTable table(db);
    ASSERT_TRUE(table.ExecQuery("SELECT ID, NAME FROM T"));
    fake::Fail("isc_dsql_fetch", isc_network_error);
    EXPECT_FALSE(table.MoveNext());
    EXPECT_FALSE(table.IsEof());
    while (table.MoveNext()) {
    }
    ASSERT_TRUE(table.IsEof());
    fake::Fail("isc_dsql_fetch", isc_network_error);
    EXPECT_FALSE(table.MoveNext());
    EXPECT_TRUE(table.IsEof());
}

TEST_F(CursorTest, MovesNeedAQuery) {
    CTable table(db);
    fake::ClearCalls();
    EXPECT_FALSE(table.MoveFirst());
    EXPECT_FALSE(table.MoveNext());
    EXPECT_FALSE(table.MoveOnN(2));
    EXPECT_EQ(table.GetRecordCount(), 0);
    EXPECT_TRUE(table.IsEof());
    EXPECT_TRUE(fake::CallNames().empty());
}

TEST_F(CursorTest, FailedStepsOfMoveFirst) {
    struct Case {
        const char* function;
        std::vector<std::string> calls;  // what the failed MoveFirst called
        bool eof;                        // IsEof afterwards
        bool newNameNext;                // the next MoveFirst takes a new name
    };
    const Case cases[] = {
        {"isc_dsql_free_statement", {"isc_dsql_free_statement"}, false, false},
        {"isc_dsql_set_cursor_name",
         {"isc_dsql_free_statement", "isc_dsql_execute", "isc_dsql_set_cursor_name"},
         false,
         true},
        {"isc_dsql_fetch",
         {"isc_dsql_free_statement", "isc_dsql_execute", "isc_dsql_set_cursor_name", "isc_dsql_fetch"},
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        CTable table(db);
        ASSERT_TRUE(table.ExecQuery("SELECT ID, NAME FROM T"));
        ASSERT_TRUE(table.MoveNext());
        const std::string name = CursorNames().back();
        fake::ClearCalls();
        fake::Fail(c.function, isc_network_error);
        EXPECT_FALSE(table.MoveFirst());
        EXPECT_EQ(fake::CallNames(), c.calls);
        EXPECT_EQ(table.IsEof(), c.eof);
        fake::ClearCalls();
        EXPECT_TRUE(table.MoveFirst());
        EXPECT_EQ(IdAt(table), 1);
        ASSERT_EQ(CursorNames().size(), 1u);
        EXPECT_EQ(CursorNames()[0] != name, c.newNameNext);
    }
}

TEST_F(CursorTest, FailedReExecutionIsIgnoredByMoveFirst) {
    CTable table(db);
    ASSERT_TRUE(table.ExecQuery("SELECT ID, NAME FROM T"));
    fake::ClearCalls();
    fake::Fail("isc_dsql_execute", isc_network_error);
    EXPECT_FALSE(table.MoveFirst()) << "the fetch finds no open cursor";
    EXPECT_EQ(fake::CallNames(), (std::vector<std::string>{"isc_dsql_free_statement", "isc_dsql_execute",
                                                           "isc_dsql_set_cursor_name", "isc_dsql_fetch"}));
    EXPECT_FALSE(table.IsEof());
}

TEST_F(CursorTest, MoveFirstAfterTheStatementWasDroppedStillTakesAName) {
    CTable table(db);
    ASSERT_TRUE(table.ExecQuery("SELECT ID, NAME FROM T"));
    ASSERT_TRUE(table.ExecImmediateQuery("UPDATE T SET ID = 1"));
    const int before = NumberOf(CursorNames()[0]);
    fake::ClearCalls();
    EXPECT_FALSE(table.MoveFirst());
    EXPECT_FALSE(table.MoveFirst());
    const std::vector<fake::Call> renames = fake::CallsNamed("isc_dsql_set_cursor_name");
    ASSERT_EQ(renames.size(), 2u);
    EXPECT_EQ(renames[0].Value("stmt"), 0);
    EXPECT_EQ(NumberOf(renames[0].Text("name")), (before + 1) % 100000);
    EXPECT_EQ(NumberOf(renames[1].Text("name")), (before + 2) % 100000);
    EXPECT_EQ(fake::CountOf("isc_dsql_fetch"), 0);
}

TEST_F(CursorTest, CursorNumbersStartOverAfterC99999) {
    CTable table(db);
    ASSERT_TRUE(table.ExecQuery("SELECT ID, NAME FROM T"));
    ASSERT_TRUE(table.ExecImmediateQuery("UPDATE T SET ID = 1"));
    // Each MoveFirst on the dropped statement takes one name and fails.
    std::vector<std::string> names;
    for (int i = 0; i <= 100000 && (names.empty() || names.back() != "C99999"); ++i) {
        fake::ClearCalls();
        table.MoveFirst();
        names.push_back(CursorNames().at(0));
        ASSERT_GE(NumberOf(names.back()), 0) << names.back();
    }
    ASSERT_EQ(names.back(), "C99999");
    for (const char* expected : {"C00000", "C00001"}) {
        fake::ClearCalls();
        table.MoveFirst();
        EXPECT_EQ(CursorNames().at(0), expected);
    }
    ASSERT_TRUE(table.ExecQuery("SELECT ID, NAME FROM T"));
    EXPECT_EQ(CursorNames().back(), "C00002");
    EXPECT_EQ(table.GetRecordCount(), 3);
}

TEST_F(CursorTest, RecordCountWalksTheResultAndRewinds) {
    CTable table(db);
    ASSERT_TRUE(table.ExecQuery("SELECT ID, NAME FROM T"));
    ASSERT_TRUE(table.MoveNext());
    fake::ClearCalls();
    EXPECT_EQ(table.GetRecordCount(), 3);
    EXPECT_EQ(fake::CountOf("isc_dsql_execute"), 2) << "one rewind to count, one to end on the first row";
    EXPECT_EQ(fake::CountOf("isc_dsql_fetch"), 5);
    EXPECT_FALSE(table.IsEof());
    EXPECT_EQ(IdAt(table), 1);
}

TEST_F(CursorTest, RecordCountOfAnEmptyResultIsZero) {
    fake::Result empty = fake::DefaultResult();
    empty.rows.clear();
    fake::SetResult(empty);
    CTable table(db);
    ASSERT_TRUE(table.ExecQuery("SELECT ID, NAME FROM T"));
    EXPECT_TRUE(table.IsEof());
    EXPECT_EQ(table.GetRecordCount(), 0);
    EXPECT_TRUE(table.IsEof());
    EXPECT_FALSE(table.MoveOnN(1));
}

TEST_F(CursorTest, MoveOnNPositionsOnTheNthRow) {
    struct Case {
        long n;
        bool positioned;
        int fetches;
        long id;  // current row when positioned
    };
    const Case cases[] = {{1, true, 1, 1},  {2, true, 2, 2}, {3, true, 3, 3}, {4, false, 4, 0},
                          {9, false, 4, 0}, {0, true, 1, 1}, {-5, true, 1, 1}};
    CTable table(db);
    ASSERT_TRUE(table.ExecQuery("SELECT ID, NAME FROM T"));
    for (const Case& c : cases) {
        SCOPED_TRACE("MoveOnN(" + std::to_string(c.n) + ")");
        fake::ClearCalls();
        EXPECT_EQ(table.MoveOnN(c.n), c.positioned);
        EXPECT_EQ(table.IsEof(), !c.positioned);
        EXPECT_EQ(fake::CountOf("isc_dsql_fetch"), c.fetches);
        EXPECT_EQ(fake::CountOf("isc_dsql_execute"), 1) << "a rewind first";
        if (c.positioned) {
            EXPECT_EQ(IdAt(table), c.id);
        }
    }
}

TEST_F(CursorTest, NotReadyClientMakesNoCall) {
    CTable table(db);
    ASSERT_TRUE(table.ExecQuery("SELECT ID, NAME FROM T"));
    UseClient(fake::ClientPathWithout("isc_interprete"));
    fake::ClearCalls();
    EXPECT_FALSE(table.MoveFirst());
    EXPECT_FALSE(table.MoveNext());
    EXPECT_FALSE(table.MoveOnN(2));
    EXPECT_EQ(table.GetRecordCount(), 0);
    EXPECT_TRUE(fake::CallNames().empty());
    // KillVorelInstance, which changed the client, closed the open cursor.
    EXPECT_TRUE(table.IsEof());
    UseClient(vorel_test::DefaultClientPath());
    EXPECT_FALSE(table.MoveNext());
    ASSERT_TRUE(table.ExecQuery("SELECT ID, NAME FROM T"));
    EXPECT_EQ(IdAt(table), 1);
}

}  // namespace
