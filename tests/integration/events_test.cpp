// Events posted with POST_EVENT, heard with CEvents: counts per committed
// transaction, rolled-back posts, many posting threads, a handler, the
// ways a wait ends.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fixture.h"
#include "last_error.h"

namespace vorel_test {
namespace {

// Posts name times in the table's transaction (not committed).
bool Post(CTable& table, const std::string& name, int times) {
    // All the posts go to the server as one EXECUTE BLOCK statement: for E1 and 2 it reads EXECUTE
    // BLOCK AS BEGIN POST_EVENT 'E1'; POST_EVENT 'E1'; END. The name is pasted between quotes as
    // it stands, so it must hold no quote itself.
    std::string block = "EXECUTE BLOCK AS BEGIN";
    for (int i = 0; i < times; ++i) block += " POST_EVENT '" + name + "';";
    block += " END";
    return table.ExecImmediateQuery(block.c_str());
}

// Blocks a thread in WaitForEvents(-1), runs end once it waits, and gives
// the wait's result and the waiter's last error.
struct EndedWait {
    int waited;
    // Copied on the waiter's thread right after the wait returns, so that it tells of that wait
    // and not of a call made inside end.
    std::string reason;
};
template <typename End>
EndedWait EndBlockedWait(CEvents& events, End end) {
    EndedWait ended{0, ""};
    // The waiter writes ended without a lock. The join below orders those writes before the
    // return, so ended must not be read earlier.
    std::thread waiter([&] {
        ended.waited = events.WaitForEvents(-1);
        ended.reason = Last().text;
    });
    // Time for the new thread to reach its wait; nothing signals that it has.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // end has to make the wait return: with -1 there is no timeout, and the join would block for
    // good.
    end();
    waiter.join();
    return ended;
}

// Listening and posting use two attachments, so a notification has to travel through the server
// from one to the other.
class EventsTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        listener = Attach();
        poster = Attach();
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so the tests use
        // both pointers without checking them.
        ASSERT_NE(listener, nullptr);
        ASSERT_NE(poster, nullptr);
    }

    std::unique_ptr<CDataBase> listener;
    std::unique_ptr<CDataBase> poster;
};

TEST_F(EventsTest, ThreePostsInOneTransactionAreOneNotificationOfThree) {
    CEvents events(*listener);
    const char* names[] = {"E1"};
    ASSERT_TRUE(events.Listen(names, 1)) << Last().text;
    EXPECT_EQ(events.WaitForEvents(0), 0) << "the registration counts no post";
    CTable table(*poster);
    ASSERT_TRUE(Post(table, "E1", 3)) << Last().text;
    EXPECT_EQ(events.WaitForEvents(200), 0) << "nothing before the commit";
    ASSERT_TRUE(table.Commit());
    // The result is 1 although three posts were committed: it does not count posts. GetEventCount
    // gives their number for a name.
    EXPECT_EQ(events.WaitForEvents(10000), 1) << Last().text;
    EXPECT_EQ(events.GetEventCount("E1"), 3);
    EXPECT_EQ(events.WaitForEvents(100), 0) << "counted once";
}

TEST_F(EventsTest, TwoNamesAreCountedApart) {
    CEvents events(*listener);
    const char* names[] = {"ORDER_NEW", "ORDER_PAID"};
    ASSERT_TRUE(events.Listen(names, 2)) << Last().text;
    CTable table(*poster);
    ASSERT_TRUE(Post(table, "ORDER_NEW", 2));
    ASSERT_TRUE(Post(table, "ORDER_PAID", 1));
    ASSERT_TRUE(Post(table, "OTHER", 4));
    ASSERT_TRUE(table.Commit());
    long newOrders = 0;
    long paid = 0;
    // The posts of one commit may be told in more than one wait, so the counts are added up until
    // they reach 2 + 1 = 3. If a first wait brings only ORDER_NEW, the sum goes to 2 and a second
    // wait brings the last one.
    while (newOrders + paid < 3) {
        const int fired = events.WaitForEvents(10000);
        // A timeout (0) or a failure (-1) adds nothing to the sums; without this exit the loop
        // would not end.
        ASSERT_GT(fired, 0) << Last().text;
        newOrders += events.GetEventCount("ORDER_NEW");
        paid += events.GetEventCount("ORDER_PAID");
        EXPECT_EQ(events.GetEventCount("OTHER"), 0);
    }
    EXPECT_EQ(newOrders, 2);
    EXPECT_EQ(paid, 1);
}

TEST_F(EventsTest, APostRolledBackIsNeverSeen) {
    CEvents events(*listener);
    const char* names[] = {"E1", "E2"};
    ASSERT_TRUE(events.Listen(names, 2)) << Last().text;
    CTable table(*poster);
    ASSERT_TRUE(Post(table, "E1", 5));
    ASSERT_TRUE(table.RollBack());
    // E2 serves as a marker: it is committed after the rollback of E1, so once it is heard, a
    // surviving E1 should have been counted too.
    ASSERT_TRUE(Post(table, "E2", 1));
    ASSERT_TRUE(table.Commit());
    EXPECT_EQ(events.WaitForEvents(10000), 1) << Last().text;
    EXPECT_EQ(events.GetEventCount("E1"), 0);
    EXPECT_EQ(events.GetEventCount("E2"), 1);
    EXPECT_EQ(events.WaitForEvents(200), 0);
}

TEST_F(EventsTest, AThousandPostsFromFourThreadsOverTwoHundredTransactionsAddUpExactly) {
    CEvents events(*listener);
    const char* names[] = {"EVEN", "ODD"};
    ASSERT_TRUE(events.Listen(names, 2)) << Last().text;
    constexpr int kThreads = 4;
    constexpr int kTransactions = 50;  // per thread: 200 in all
    constexpr int kPosts = 5;          // per transaction: 1,000 in all
    // The posting threads only count their failures here: an ASSERT inside the lambda would return
    // from the lambda, not from the test.
    std::atomic<int> failures{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([&, t] {
            // Each thread has an attachment and a table of its own, and so its own transactions.
            CDataBase db(path.c_str());
            if (!db.Connect(target.user.c_str(), target.password.c_str())) {
                ++failures;
                return;
            }
            CTable table(db);
            for (int n = 0; n < kTransactions; ++n)
                if (!Post(table, t % 2 == 0 ? "EVEN" : "ODD", kPosts) || !table.Commit()) ++failures;
        });
    long even = 0;
    long odd = 0;
    // 4 * 50 * 5 = 1000. Threads 0 and 2 post EVEN, 1 and 3 post ODD, which makes 500 of each.
    const long expected = kThreads * kTransactions * kPosts;
    while (even + odd < expected) {
        const int fired = events.WaitForEvents(20000);
        // Leaves the loop rather than the test: returning while the threads are still joinable
        // would terminate the program when the vector is destroyed.
        if (fired <= 0) break;
        even += events.GetEventCount("EVEN");
        odd += events.GetEventCount("ODD");
    }
    for (std::thread& thread : posters) thread.join();
    // Checked before the totals, which mean nothing if some posts were not made.
    ASSERT_EQ(failures, 0);
    EXPECT_EQ(events.WaitForEvents(200), 0) << "nothing counted twice";
    EXPECT_EQ(even, expected / 2);
    EXPECT_EQ(odd, expected / 2);
}

// What a handler heard.
struct Heard {
    // Guards total, e1 and thread, which Handler writes on one thread while the test reads them on
    // another.
    std::mutex mutex;
    std::condition_variable changed;
    long total = 0;
    long e1 = 0;
    std::thread::id thread;
    // Static, so that it can be passed as a plain function pointer; the object it works on comes
    // back through context.
    static void Handler(void* context, const char* name, long count) {
        Heard& heard = *static_cast<Heard*>(context);
        std::lock_guard<std::mutex> lock(heard.mutex);
        heard.total += count;
        if (std::string(name) == "E1") heard.e1 += count;
        heard.thread = std::this_thread::get_id();
        heard.changed.notify_all();
    }
};

TEST_F(EventsTest, AHandlerIsCalledOnALibraryThread) {
    // Declared before events and so destroyed after it: the handler's context outlives the object
    // that calls the handler.
    Heard heard;
    CEvents events(*listener);
    ASSERT_TRUE(events.SetEventHandler(Heard::Handler, &heard));
    const char* names[] = {"E1", "E2"};
    ASSERT_TRUE(events.Listen(names, 2)) << Last().text;
    CTable table(*poster);
    ASSERT_TRUE(Post(table, "E1", 2));
    ASSERT_TRUE(Post(table, "E2", 1));
    ASSERT_TRUE(table.Commit());
    std::unique_lock<std::mutex> lock(heard.mutex);
    // The predicate is tested before the first sleep, so calls made before this line are not
    // missed. The lock is held again on return, which covers the reads below, and it is released
    // before events is destroyed.
    ASSERT_TRUE(heard.changed.wait_for(lock, std::chrono::seconds(10), [&] { return heard.total >= 3; }));
    EXPECT_EQ(heard.total, 3);
    EXPECT_EQ(heard.e1, 2);
    EXPECT_NE(heard.thread, std::this_thread::get_id());
}

TEST_F(EventsTest, AWaitTimesOutAndAnotherThreadsCancelEndsABlockedOne) {
    CEvents events(*listener);
    const char* names[] = {"E1"};
    ASSERT_TRUE(events.Listen(names, 1)) << Last().text;
    // A timeout gives 0, which keeps it apart from the -1 of a wait that was ended.
    EXPECT_EQ(events.WaitForEvents(50), 0);
    const EndedWait ended = EndBlockedWait(events, [&] { EXPECT_TRUE(events.Cancel()) << Last().text; });
    EXPECT_EQ(ended.waited, -1);
    EXPECT_NE(ended.reason.find("cancelled"), std::string::npos) << ended.reason;
    // The listener's attachment goes on working.
    CTable table(*listener);
    EXPECT_TRUE(table.ExecQuery("SELECT 1 FROM RDB$DATABASE")) << Last().text;
}

TEST_F(EventsTest, DisconnectEndsABlockedWaitAndListenTakesTheNextAttachment) {
    CDataBase later(path.c_str());
    CEvents events(later);  // made before Connect
    const char* names[] = {"E1"};
    EXPECT_FALSE(events.Listen(names, 1));
    ASSERT_TRUE(later.Connect(target.user.c_str(), target.password.c_str()));
    ASSERT_TRUE(events.Listen(names, 1)) << Last().text;
    const EndedWait ended = EndBlockedWait(events, [&] { EXPECT_TRUE(later.Disconnect()) << Last().text; });
    EXPECT_EQ(ended.waited, -1);
    EXPECT_NE(ended.reason.find("disconnected"), std::string::npos) << ended.reason;
    // With the listening over, even a poll fails with -1 instead of reporting 0, no event.
    EXPECT_EQ(events.WaitForEvents(0), -1);

    ASSERT_TRUE(later.Connect(target.user.c_str(), target.password.c_str()));
    // The same CEvents object registers again, now on the second attachment; the post below shows
    // that it hears events there.
    ASSERT_TRUE(events.Listen(names, 1)) << Last().text;
    CTable table(*poster);
    ASSERT_TRUE(Post(table, "E1", 1));
    ASSERT_TRUE(table.Commit());
    EXPECT_EQ(events.WaitForEvents(10000), 1) << Last().text;
}

TEST_F(EventsTest, DestroyingTheDatabaseOrKillVorelInstanceEndsTheListening) {
    // The kill has to come second: it takes the client away from listener and poster as well,
    // while destroying db touches only the attachment made in this pass.
    for (bool kill : {false, true}) {
        SCOPED_TRACE(kill ? "KillVorelInstance" : "~CDataBase");
        auto db = Attach();
        ASSERT_NE(db, nullptr);
        CEvents events(*db);
        const char* names[] = {"E1"};
        ASSERT_TRUE(events.Listen(names, 1)) << Last().text;
        const EndedWait ended = EndBlockedWait(events, [&] {
            if (kill) {
                KillVorelInstance();
            } else {
                // The database goes while events still exists and a thread waits in it; events
                // must go on answering, with failures, after that.
                db.reset();
            }
        });
        EXPECT_EQ(ended.waited, -1);
        EXPECT_NE(ended.reason.find(kill ? "KillVorelInstance" : "destroyed"), std::string::npos) << ended.reason;
        EXPECT_EQ(events.WaitForEvents(0), -1);
        if (kill) {
            // The handles of the unloaded client are not used again.
            db.reset();
            listener.reset();
            poster.reset();
        }
    }
}

}  // namespace
}  // namespace vorel_test
