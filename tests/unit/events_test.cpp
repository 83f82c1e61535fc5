// CEvents against the fake client: the calls it makes and in what order,
// the blocks of 15 names, the registration's notification, and the ways a
// listening fails or ends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake_control.h"
#include "fake_fixture.h"
#include "last_error.h"
#include "vorel.h"

namespace {

using vorel_test::Last;
using Names = std::vector<std::string>;

// Fixture for the tests that need a client. The inherited db is what they hand to CEvents, and
// those that change the client or its configuration connect db again themselves.
class EventsTest : public fake::AttachedTest {
protected:
    // Listens for these names.
    static bool Listen(CEvents& events, const Names& names) {
        // The array lives only for this call, and the strings it points into only as long as the
        // caller's names. Tests that pass a braced list therefore go on waiting and counting after
        // both are gone, so they also show that the object does not depend on its arguments once
        // Listen has returned.
        std::vector<const char*> pointers;
        for (const std::string& name : names) pointers.push_back(name.c_str());
        return events.Listen(pointers.data(), static_cast<int>(pointers.size()));
    }
};

// What a handler was given, on which thread.
struct Heard {
    // Guards calls and thread, which the library's thread writes and the test's thread reads.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<std::string, long>> calls;
    std::thread::id thread;

    // Static, so that it converts to a plain function pointer; the object it fills arrives through
    // context and must outlive the registration of the handler.
    static void Handler(void* context, const char* name, long count) {
        Heard& heard = *static_cast<Heard*>(context);
        std::lock_guard<std::mutex> lock(heard.mutex);
        heard.calls.emplace_back(name, count);
        heard.thread = std::this_thread::get_id();
        heard.changed.notify_all();
    }
    // Takes no lock itself: the caller holds mutex. Locking here would deadlock WaitForTotal,
    // whose predicate runs with the mutex already held.
    long Total() {
        long total = 0;
        for (const auto& call : calls) total += call.second;
        return total;
    }
    // Waits for the sum of the counts, not for a number of calls, because posts may reach the
    // handler together or apart: three posts of one name add 3 as one call of 3 or as three calls
    // of 1. Returns false if the sum is not reached in ten seconds.
    bool WaitForTotal(long total) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return Total() >= total; });
    }
};

TEST_F(EventsTest, AnObjectMakesNoClientCallUntilListenIsCalled) {
    { CEvents events(db); }
    CDataBase detached("other.fdb");
    { CEvents events(detached); }
    // Both inner scopes have ended by now, so the destructors are covered as well as the
    // constructors, for an attached database and for one never connected.
    EXPECT_TRUE(fake::CallNames().empty());
}

TEST_F(EventsTest, ListenQueuesTheBlockAndTakesTheRegistrationBeforeItReturns) {
    CEvents events(db);
    ASSERT_TRUE(Listen(events, {"ORDER_NEW", "ORDER_PAID"}));
    // The first isc_que_events is used up by the registration's notification, isc_event_counts
    // reads that notification, and the second isc_que_events arms the block for real posts. A
    // Listen that returned earlier would show a shorter list here.
    EXPECT_EQ(fake::CallNames(),
              (std::vector<std::string>{"isc_event_block", "isc_que_events", "isc_event_counts", "isc_que_events"}));
    const fake::Call block = fake::CallsNamed("isc_event_block")[0];
    EXPECT_EQ(block.Value("count"), 2);
    EXPECT_EQ(block.Text("names"), "ORDER_NEW,ORDER_PAID");
    // Both requests must name the same attachment and the same block; the second is a renewal of
    // the first, not a new registration.
    for (const fake::Call& queued : fake::CallsNamed("isc_que_events")) {
        EXPECT_EQ(queued.Value("db"), fake::CallsNamed("isc_que_events")[0].Value("db"));
        EXPECT_EQ(queued.Text("names"), "ORDER_NEW,ORDER_PAID");
    }
    EXPECT_EQ(fake::Live().eventRequests, 1) << "queued again after the registration's notification";

    // The registration's notification counted no post.
    fake::ClearCalls();
    // A timeout of 0 only looks and does not block. Had the registration been taken for a post,
    // this would return 1.
    EXPECT_EQ(events.WaitForEvents(0), 0);
    EXPECT_EQ(events.GetEventCount("ORDER_NEW"), 0);
    EXPECT_TRUE(fake::CallNames().empty());
}

TEST_F(EventsTest, NamesGoFifteenToABlock) {
    struct Case {
        int names;
        std::vector<std::int64_t> blocks;
    };
    // The blocks fill in order and only the last may be short: 16 names give 15 and 1, 31 give 15,
    // 15 and 1, and 255, the largest count Listen accepts, gives exactly 17 full blocks.
    const Case cases[] = {{1, {1}}, {15, {15}}, {16, {15, 1}}, {31, {15, 15, 1}}, {255, std::vector<std::int64_t>(17, 15)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names);
        // Drops the calls of the previous case, so that the blocks gathered below belong to this
        // case alone.
        fake::ClearCalls();
        Names names;
        for (int i = 0; i < c.names; ++i) names.push_back("E" + std::to_string(i));
        CEvents events(db);
        ASSERT_TRUE(Listen(events, names));
        std::vector<std::int64_t> counts;
        std::string all;
        for (const fake::Call& call : fake::CallsNamed("isc_event_block")) {
            counts.push_back(call.Value("count"));
            // Joins the blocks back into one flat list. With 16 names, the first block's text, a
            // comma and "E15" must equal the joined input, which shows a name lost, repeated or
            // moved at a block's edge.
            all += (all.empty() ? "" : ",") + call.Text("names");
        }
        EXPECT_EQ(counts, c.blocks);
        std::string expected;
        for (const std::string& name : names) expected += (expected.empty() ? "" : ",") + name;
        EXPECT_EQ(all, expected) << "every name once, in the order given";
        EXPECT_EQ(fake::Live().eventRequests, static_cast<int>(c.blocks.size()));

        // A post of the last name is counted in its own block.
        fake::PostEvent(names.back(), 2);
        // The result is the number of names that fired, not of posts: two posts of one name give
        // 1, and the 2 comes from GetEventCount.
        EXPECT_EQ(events.WaitForEvents(1000), 1);
        EXPECT_EQ(events.GetEventCount(names.back().c_str()), 2);
        // With a single name, front and back are the same entry and share the count of 2.
        // Otherwise the first name was not posted and stays at 0, whether it sits in the same
        // block (15 names) or in another (16 and more).
        EXPECT_EQ(events.GetEventCount(names.front().c_str()), c.names == 1 ? 2 : 0);
    }
    EXPECT_EQ(fake::Live().eventRequests, 0) << "each object cancelled its requests";
    EXPECT_EQ(fake::Live().eventBlocks, 0) << "and released its blocks";
}

TEST_F(EventsTest, PostsAreCountedOnceAndTheBlockIsQueuedAgain) {
    CEvents events(db);
    ASSERT_TRUE(Listen(events, {"A", "B"}));
    fake::ClearCalls();
    fake::PostEvent("A", 3);
    // A timeout of -1 waits without limit, so a lost post would hang the test here instead of
    // failing it.
    EXPECT_EQ(events.WaitForEvents(-1), 1);
    EXPECT_EQ(fake::CallNames(), (std::vector<std::string>{"isc_event_counts", "isc_que_events"}));
    EXPECT_EQ(events.GetEventCount("A"), 3);
    EXPECT_EQ(events.GetEventCount("B"), 0);
    // A name that is not listened for, and a null name, count as 0 rather than as an error.
    EXPECT_EQ(events.GetEventCount("C"), 0);
    EXPECT_EQ(events.GetEventCount(nullptr), 0);

    fake::PostEvent("A");
    fake::PostEvent("B", 2);
    // Posts made before the wait are kept for it, and both names come back from one call. The
    // count of A is then 1 and not 4, since each wait replaces the counts of the one before.
    EXPECT_EQ(events.WaitForEvents(-1), 2);
    EXPECT_EQ(events.GetEventCount("A"), 1);
    EXPECT_EQ(events.GetEventCount("B"), 2);
    // Nothing posted since: a timeout, and the counts of the wait are gone.
    EXPECT_EQ(events.WaitForEvents(20), 0);
    EXPECT_EQ(events.GetEventCount("A"), 0);
}

TEST_F(EventsTest, PostsFromManyThreadsAddUpExactly) {
    CEvents events(db);
    ASSERT_TRUE(Listen(events, {"A", "B"}));
    constexpr int kThreads = 4;
    constexpr int kPosts = 250;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([t] {
            for (int i = 0; i < kPosts; ++i) fake::PostEvent(t % 2 == 0 ? "A" : "B");
        });
    long a = 0;
    long b = 0;
    // How many posts one wait gathers depends on timing, so the loop adds up counts until all 4 *
    // 250 = 1000 have arrived, however they were grouped. A wait that times out or fails ends the
    // test at the assertion.
    while (a + b < kThreads * kPosts) {
        const int fired = events.WaitForEvents(5000);
        ASSERT_GT(fired, 0);
        a += events.GetEventCount("A");
        b += events.GetEventCount("B");
    }
    for (std::thread& poster : posters) poster.join();
    // All posters have finished, so anything still waiting here would be a post counted twice.
    EXPECT_EQ(events.WaitForEvents(0), 0);
    // Threads 0 and 2 post A, threads 1 and 3 post B: 4 / 2 * 250 = 500 of each.
    EXPECT_EQ(a, kThreads / 2 * kPosts);
    EXPECT_EQ(b, kThreads / 2 * kPosts);
}

TEST_F(EventsTest, BadArgumentsFailWithTheirReasonAndNoClientCall) {
    // The two sides of the length limit: 127 characters are accepted, 128 are refused.
    const std::string longest(127, 'N');
    const std::string tooLong(128, 'N');
    const char* one[] = {"A"};
    const char* withNull[] = {"A", nullptr};
    const char* withEmpty[] = {"A", ""};
    const char* withLongest[] = {longest.c_str()};
    const char* withTooLong[] = {"A", tooLong.c_str()};
    // Every entry is the same name. The case that passes 255 of them is accepted, so repeated
    // names are no error, and 256 fails for the count alone.
    std::vector<const char*> many(256, "A");
    struct Case {
        const char* const* names;
        int count;
        bool accepted;
        const char* reason;
    };
    // Positions in the reasons count from 0, so the bad second entry is reported as "event name
    // 1". The good first entry shows that the whole array is checked before the client is called.
    const Case cases[] = {
        {nullptr, 1, false, "null array"},
        {one, 0, false, "0 event names"},
        {one, -1, false, "-1 event names"},
        {many.data(), 256, false, "256 event names"},
        {withNull, 2, false, "event name 1 is null"},
        {withEmpty, 2, false, "event name 1 is empty"},
        {withTooLong, 2, false, "event name 1 is too long"},
        {withLongest, 1, true, ""},
        {many.data(), 255, true, ""},
    };
    // One object serves all the cases: a refused Listen must leave it usable, and the last
    // accepted set replaces the one accepted before it.
    CEvents events(db);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        fake::ClearCalls();
        EXPECT_EQ(events.Listen(c.names, c.count), c.accepted);
        if (c.accepted) continue;
        EXPECT_TRUE(fake::CallNames().empty());
        // The library's own refusals carry the code -1, while a failure reported by the client
        // keeps the client's code.
        EXPECT_EQ(Last().code, -1);
        EXPECT_NE(Last().text.find(c.reason), std::string::npos) << Last().text;
    }
}

TEST_F(EventsTest, ListenFailsOnADatabaseNotAttachedAndWorksOnceItIs) {
    CDataBase later("later.fdb");
    // Built before the database is attached: the object keeps to the database, and the attachment
    // is looked up when Listen is called.
    CEvents events(later);
    const char* names[] = {"A"};
    EXPECT_FALSE(events.Listen(names, 1));
    EXPECT_EQ(Last().text, "the database is not attached");
    EXPECT_EQ(fake::CountOf("isc_que_events"), 0);
    EXPECT_EQ(events.WaitForEvents(0), -1);
    ASSERT_TRUE(later.Connect("user", "password"));
    ASSERT_TRUE(events.Listen(names, 1));
    const auto queued = fake::CallsNamed("isc_que_events");
    ASSERT_FALSE(queued.empty());
    // The request must use the handle that the latest attach returned. Taking the last entry of
    // each list skips any earlier attach.
    EXPECT_EQ(queued.back().Value("db"), fake::CallsNamed("isc_attach_database").back().Value("dbAfter"));
}

TEST_F(EventsTest, ARefusedQueueFailsListenWithTheClientsReasonLeavingNothing) {
    fake::Fail("isc_que_events", isc_net_event_connect_err);
    CEvents events(db);
    const char* names[] = {"A"};
    EXPECT_FALSE(events.Listen(names, 1));
    EXPECT_EQ(Last().code, isc_net_event_connect_err);
    EXPECT_EQ(fake::Live().eventRequests, 0);
    // The block was built before the queue call was refused, so Listen itself has to release it;
    // no destructor has run yet.
    EXPECT_EQ(fake::Live().eventBlocks, 0);
    // A failed Listen leaves no listening behind, so waiting fails at once with the library's own
    // code instead of running into a timeout.
    EXPECT_EQ(events.WaitForEvents(0), -1);
    EXPECT_EQ(Last().code, -1);
}

TEST_F(EventsTest, ASecondBlockRefusedCancelsTheFirst) {
    Names names;
    // Twenty names make two blocks, of 15 and 5.
    for (int i = 0; i < 20; ++i) names.push_back("E" + std::to_string(i));
    // The first request stays queued, unanswered, when the second is refused.
    fake::AnswerEventRegistration(false);
    // The 2 picks the second call. With registrations answered, that call could be the first block
    // being queued again instead of the second block being queued.
    fake::Fail("isc_que_events", isc_net_event_connect_err, 2);
    CEvents events(db);
    EXPECT_FALSE(Listen(events, names));
    EXPECT_EQ(Last().code, isc_net_event_connect_err);
    // One cancel only: the refused request was never queued, so there is nothing of it to cancel.
    EXPECT_EQ(fake::CountOf("isc_cancel_events"), 1);
    EXPECT_EQ(fake::Live().eventRequests, 0);
    EXPECT_EQ(fake::Live().eventBlocks, 0);
}

TEST_F(EventsTest, AFailedQueueAfterANotificationEndsTheListeningWithItsReason) {
    CEvents events(db);
    const char* names[] = {"A"};
    ASSERT_TRUE(events.Listen(names, 1));
    // Set after Listen has succeeded, so it strikes the queue call that follows the post's
    // notification. The wait then gives -1 although a post did arrive.
    fake::Fail("isc_que_events", isc_network_error);
    fake::PostEvent("A");
    EXPECT_EQ(events.WaitForEvents(1000), -1);
    EXPECT_NE(Last().text.find("the events could not be queued again"), std::string::npos) << Last().text;
    EXPECT_EQ(fake::Live().eventBlocks, 0);
    EXPECT_EQ(events.WaitForEvents(0), -1) << "it stays ended";
}

TEST_F(EventsTest, AClientWithoutTheEventEntryPointsFailsListen) {
    UseClient(fake::ClientPathWithout("isc_que_events"));
    // Connecting succeeds without the entry point; only Listen needs it, and it refuses before
    // building a block.
    ASSERT_TRUE(db.Connect("user", "password"));
    CEvents events(db);
    const char* names[] = {"A"};
    EXPECT_FALSE(events.Listen(names, 1));
    EXPECT_NE(Last().text.find("lacks the event entry points"), std::string::npos) << Last().text;
    EXPECT_EQ(fake::CountOf("isc_event_block"), 0);
}

TEST_F(EventsTest, ARegistrationNotAnsweredFailsListenWithinTheCallTimeout) {
    // Detached first, so that the connection made below is the one that runs under the new
    // configuration.
    db.Disconnect();
    UseConfiguration("[ConfigPath]\nPathName=" + vorel_test::DefaultClientPath() + "\n[Connection]\nCallTimeout=1\n");
    ASSERT_TRUE(db.Connect("user", "password"));
    fake::AnswerEventRegistration(false);
    CEvents events(db);
    const char* names[] = {"A"};
    EXPECT_FALSE(events.Listen(names, 1));
    // The reason names the server setting for the port of the event connection, since a blocked
    // port is a usual cause of a registration that is never answered.
    EXPECT_NE(Last().text.find("RemoteAuxPort"), std::string::npos) << Last().text;
    EXPECT_EQ(fake::Live().eventRequests, 0) << "the request was cancelled";
    EXPECT_EQ(fake::Live().eventBlocks, 0);
}

TEST_F(EventsTest, AnEmptyNotificationEndsTheListening) {
    CEvents events(db);
    const char* names[] = {"A"};
    ASSERT_TRUE(events.Listen(names, 1));
    fake::LoseEventConnection();
    // A lost connection gives -1, not the 0 of a timeout, so a caller can tell that no more events
    // will come.
    EXPECT_EQ(events.WaitForEvents(1000), -1);
    EXPECT_NE(Last().text.find("connection that carries events was lost"), std::string::npos) << Last().text;
}

TEST_F(EventsTest, ListenAgainReplacesTheSet) {
    CEvents events(db);
    const char* first[] = {"A"};
    const char* second[] = {"B"};
    ASSERT_TRUE(events.Listen(first, 1));
    // The last queue call holds the live request; the one before it was used up by the
    // registration's notification.
    const std::int64_t firstId = fake::CallsNamed("isc_que_events").back().Value("id");
    fake::ClearCalls();
    ASSERT_TRUE(events.Listen(second, 1));
    ASSERT_EQ(fake::CountOf("isc_cancel_events"), 1);
    EXPECT_EQ(fake::CallsNamed("isc_cancel_events")[0].Value("id"), firstId);
    fake::PostEvent("A");
    fake::PostEvent("B");
    // Both names are posted but only B is still listened for, so one name fires and not two.
    EXPECT_EQ(events.WaitForEvents(1000), 1);
    EXPECT_EQ(events.GetEventCount("A"), 0);
    EXPECT_EQ(events.GetEventCount("B"), 1);
}

TEST_F(EventsTest, DisconnectCancelsBeforeItDetachesAndEndsTheListening) {
    CEvents events(db);
    const char* names[] = {"A"};
    ASSERT_TRUE(events.Listen(names, 1));
    fake::ClearCalls();
    EXPECT_TRUE(db.Disconnect());
    // The request belongs to the attachment, so it is cancelled while that still exists. The two
    // isc_free calls release the two buffers that isc_event_block allocates for one block.
    EXPECT_EQ(fake::CallNames(),
              (std::vector<std::string>{"isc_cancel_events", "isc_free", "isc_free", "isc_detach_database"}));
    EXPECT_EQ(events.WaitForEvents(0), -1);
    EXPECT_NE(Last().text.find("disconnected"), std::string::npos) << Last().text;
    // Listen takes the attachment the database has then.
    ASSERT_TRUE(db.Connect("user", "password"));
    EXPECT_TRUE(events.Listen(names, 1));
}

TEST_F(EventsTest, ABlockedWaitEndsWhenTheDatabaseIsDisconnectedCancelledOrKilled) {
    enum class End { kDisconnect, kCancel, kKill, kDestroyDatabase };
    struct Case {
        End end;
        const char* reason;
    };
    const Case cases[] = {{End::kDisconnect, "disconnected"},
                          {End::kCancel, "cancelled"},
                          {End::kKill, "KillVorelInstance"},
                          {End::kDestroyDatabase, "destroyed"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // Each case has a database of its own, because one of them destroys it while the CEvents
        // object is still alive.
        auto database = std::make_unique<CDataBase>("blocked.fdb");
        ASSERT_TRUE(database->Connect("user", "password"));
        CEvents events(*database);
        const char* names[] = {"A"};
        ASSERT_TRUE(events.Listen(names, 1));
        // Written by the waiter and read only after join, which makes a lock unnecessary.
        int waited = 0;
        std::string reason;
        std::thread waiter([&] {
            waited = events.WaitForEvents(-1);
            // Taken on the thread whose wait failed, before another call can replace it.
            reason = Last().text;
        });
        // Gives the waiter time to block, so that the ending meets a wait already under way.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        switch (c.end) {
            case End::kDisconnect: EXPECT_TRUE(database->Disconnect()); break;
            case End::kCancel: EXPECT_TRUE(events.Cancel()); break;
            case End::kKill: KillVorelInstance(); break;
            case End::kDestroyDatabase: database.reset(); break;
        }
        waiter.join();
        EXPECT_EQ(waited, -1);
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        EXPECT_EQ(fake::Live().eventRequests, 0);
        EXPECT_EQ(events.WaitForEvents(0), -1);
        // Null only after the case that destroyed the database.
        if (database != nullptr) database->Disconnect();
        fake::ClearCalls();
    }
    // Checked after the loop, when each case's CEvents object is gone too.
    EXPECT_EQ(fake::Live().eventBlocks, 0);
}

TEST_F(EventsTest, DestroyingTheDatabaseFirstLeavesTheObjectNothingToCall) {
    auto database = std::make_unique<CDataBase>("first.fdb");
    ASSERT_TRUE(database->Connect("user", "password"));
    auto events = std::make_unique<CEvents>(*database);
    const char* names[] = {"A"};
    ASSERT_TRUE(events->Listen(names, 1));
    database.reset();
    // Drops the calls made while the database was destroyed, so the last check covers exactly the
    // refused Listen and the destructor.
    fake::ClearCalls();
    EXPECT_FALSE(events->Listen(names, 1));
    EXPECT_NE(Last().text.find("destroyed"), std::string::npos) << Last().text;
    events.reset();
    EXPECT_TRUE(fake::CallNames().empty());
}

TEST_F(EventsTest, AHandlerGetsEachFiredNameOnALibraryThread) {
    Heard heard;
    CEvents events(db);
    ASSERT_TRUE(events.SetEventHandler(Heard::Handler, &heard));
    const char* names[] = {"A", "B"};
    ASSERT_TRUE(events.Listen(names, 2));
    fake::PostEvent("A", 3);
    fake::PostEvent("B");
    // 3 posts of A and 1 of B make 4, in whatever order or grouping they arrive.
    ASSERT_TRUE(heard.WaitForTotal(4));
    {
        std::lock_guard<std::mutex> lock(heard.mutex);
        EXPECT_NE(heard.thread, std::this_thread::get_id());
        long a = 0;
        long b = 0;
        for (const auto& call : heard.calls) (call.first == "A" ? a : b) += call.second;
        EXPECT_EQ(a, 3);
        EXPECT_EQ(b, 1);
    }
    EXPECT_EQ(events.WaitForEvents(0), -1) << "the handler receives them";
    EXPECT_NE(Last().text.find("handler"), std::string::npos);

    // Removed, it is called no more: the counts go to WaitForEvents.
    ASSERT_TRUE(events.SetEventHandler(nullptr, nullptr));
    fake::PostEvent("B", 2);
    EXPECT_EQ(events.WaitForEvents(1000), 1);
    EXPECT_EQ(events.GetEventCount("B"), 2);
    std::lock_guard<std::mutex> lock(heard.mutex);
    // Still 4: the two later posts of B went to WaitForEvents, where a handler left in place would
    // have raised this to 6.
    EXPECT_EQ(heard.Total(), 4);
}

// A handler that destroys its own object, and one that cancels it.
struct SelfEnding {
    // Owned here so that the handler can destroy it. The struct itself is the context and outlives
    // the object, so self stays valid after the reset.
    std::unique_ptr<CEvents> events;
    bool destroy = true;
    // Atomic because the library's thread raises it while the test's thread polls it.
    std::atomic<int> calls{0};
    static void Handler(void* context, const char*, long) {
        SelfEnding& self = *static_cast<SelfEnding*>(context);
        ++self.calls;
        if (self.destroy)
            self.events.reset();
        else
            self.events->Cancel();
    }
};

// The handler runs inside the object it ends, so Cancel and the destructor must not wait for that
// handler to return, as they would wait for themselves.
TEST_F(EventsTest, AHandlerMayCancelOrDestroyItsOwnObject) {
    for (bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroy" : "cancel");
        SelfEnding self;
        self.destroy = destroy;
        self.events = std::make_unique<CEvents>(db);
        const char* names[] = {"A"};
        ASSERT_TRUE(self.events->SetEventHandler(SelfEnding::Handler, &self));
        ASSERT_TRUE(self.events->Listen(names, 1));
        fake::PostEvent("A");
        // Polls for at most five seconds, 1000 times 5 ms, so a call that never comes fails the
        // check below instead of hanging.
        for (int i = 0; i < 1000 && self.calls == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Give a wrong second call the time to come.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        fake::PostEvent("A");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(self.calls, 1);
        EXPECT_EQ(fake::Live().eventRequests, 0);
        // In the cancel case the object still exists and goes here, before its context; in the
        // destroy case the pointer is already null and this does nothing.
        self.events.reset();
    }
}

TEST_F(EventsTest, DestroyingTheObjectWaitsForItsHandlerAndNoCallComesAfter) {
    struct Slow {
        std::atomic<bool> inside{false};
        std::atomic<bool> gone{false};
        std::atomic<int> afterGone{0};
        static void Handler(void* context, const char*, long) {
            Slow& slow = *static_cast<Slow*>(context);
            // Catches a call that begins after the destructor has returned; the same check after
            // the sleep catches one that was still running then.
            if (slow.gone) ++slow.afterGone;
            slow.inside = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (slow.gone) ++slow.afterGone;
        }
    } slow;
    auto events = std::make_unique<CEvents>(db);
    const char* names[] = {"A"};
    ASSERT_TRUE(events->SetEventHandler(Slow::Handler, &slow));
    ASSERT_TRUE(events->Listen(names, 1));
    fake::PostEvent("A");
    while (!slow.inside) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Called while the handler sleeps, from another thread, so here the destructor has to wait.
    // Only after it returns is gone set, and any handler code running later is counted.
    events.reset();
    slow.gone = true;
    fake::PostEvent("A");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(slow.afterGone, 0);
    EXPECT_EQ(fake::Live().eventRequests, 0);
}

TEST_F(EventsTest, KillVorelInstanceCancelsAndStopsTheHandler) {
    Heard heard;
    CEvents events(db);
    const char* names[] = {"A"};
    ASSERT_TRUE(events.SetEventHandler(Heard::Handler, &heard));
    ASSERT_TRUE(events.Listen(names, 1));
    fake::ClearCalls();
    KillVorelInstance();
    // The exact list also shows that the attachment is not detached: only the request is cancelled
    // and its two buffers freed.
    EXPECT_EQ(fake::CallNames(), (std::vector<std::string>{"isc_cancel_events", "isc_free", "isc_free"}));
    EXPECT_EQ(fake::Live().eventRequests, 0);
    EXPECT_EQ(events.WaitForEvents(0), -1);
}

}  // namespace

namespace {

// A plain TEST without the fixture: the handle is checked first, so no attachment is needed.
TEST(EventsCInterface, ANullHandleIsAFailureWithItsReasonNeverACrash) {
    EXPECT_EQ(VorelEventsNew(nullptr), nullptr);
    EXPECT_NE(Last().text.find("null handle"), std::string::npos) << Last().text;
    const char* names[] = {"A"};
    EXPECT_EQ(VorelEventsListen(nullptr, names, 1), 0);
    EXPECT_EQ(Last().code, -1);
    EXPECT_NE(Last().text.find("null handle"), std::string::npos) << Last().text;
    // Each function fails with its own value: -1 from the wait, where 0 means a timeout, and 0
    // from Listen, SetEventHandler and Cancel.
    EXPECT_EQ(VorelEventsWaitForEvents(nullptr, 0), -1);
    EXPECT_NE(Last().text.find("null handle"), std::string::npos) << Last().text;
    EXPECT_EQ(VorelEventsGetEventCount(nullptr, "A"), 0);
    EXPECT_EQ(VorelEventsSetEventHandler(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(VorelEventsCancel(nullptr), 0);
    // Deleting a null handle does nothing, as delete does with a null pointer.
    VorelEventsDelete(nullptr);
}

}  // namespace
