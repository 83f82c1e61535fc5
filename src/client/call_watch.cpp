// The watcher of client calls that have a deadline: a table of the calls in
// flight, and the one thread that ends those that outlive it.
//
// A call costs the thread that makes it no clock read, lock or allocation:
// it claims a slot of a fixed table (one compare-and-swap, on the slot it
// used last), publishes the attachment in it, and frees it again when the
// call returns (one more). The watcher keeps the time: it looks at the table
// four times a second while calls come, counts how long it has seen the same
// call in a slot, and after the configured seconds cancels the attachment's
// running statement (fb_cancel_raise), and one second later, when the call
// has still not returned, aborts the attachment (fb_cancel_abort). Once no
// call has come for a second it sleeps without a timeout, until a call
// wakes it.
//
// The watcher acts on a call only while the slot is marked as its own (the
// cancelling flag): the call's thread does not free the slot meanwhile, so
// that the watcher never cancels for a later call of the attachment. A
// cancel that reached the server only after it had answered is cleared by
// the call's thread once the call returned (see WatchedStatus::Leave).
#include "client/call_watch.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "client/diagnostics.h"
#include "client/live_events.h"
#include "client/live_tables.h"
#include "client/platform.h"
#include "client/status.h"
#include "vorel.h"

namespace vorel {
namespace {

// Calls that can be watched at once; a call that finds every slot taken
// runs unwatched.
constexpr int kSlots = 1024;

// A slot's state: flags, and above them the count of calls the slot has
// held (which tells one call from the next).
constexpr unsigned long long kEntered = 1;     // claimed by a call
constexpr unsigned long long kWatched = 2;     // its attachment published: the watcher may act
constexpr unsigned long long kCancelling = 4;  // the watcher is calling the client for it
constexpr unsigned long long kRaised = 8;      // its statement was cancelled
constexpr unsigned long long kAborted = 16;    // its attachment was aborted
constexpr unsigned long long kFlags = 31;
constexpr unsigned long long kNextCall = 32;

struct Slot {
    std::atomic<unsigned long long> state{0};
    std::atomic<CClientApi*> api{nullptr};
    std::atomic<isc_db_handle> attachment{0};
    std::atomic<unsigned> seconds{0};
};

Slot slots[kSlots];
// Slots below this index have been claimed at least once: the watcher looks
// at those only.
std::atomic<int> slotsUsed{0};
// Where a thread's first call starts looking for a free slot.
std::atomic<unsigned> nextFirstSlot{0};
// 1 + the slot the thread's last call used; 0 before its first.
__thread int lastSlot VOREL_OPERATION_TLS;

// How often the watcher looks while calls come, and how long it stays awake
// once they stop.
constexpr std::chrono::milliseconds kLook{250};
constexpr std::chrono::seconds kStayAwake{1};
// From the cancel of the statement to the abort of the attachment.
constexpr std::chrono::seconds kAbortAfter{1};

// The watcher thread's name, as the system shows it (/proc/PID/task/*/comm).
constexpr const char kWatcherName[] = "vorel-watcher";

// The watcher thread, under watcherMutex.
std::mutex watcherMutex;
std::condition_variable watcherWake;
platform::Thread* watcher = nullptr;
bool stopRequested = false;
bool wakeRequested = false;
bool forkHandlersSet = false;
// Read without the lock by the calls.
std::atomic<bool> watcherRunning{false};
std::atomic<bool> watcherAsleep{false};

// Some slot holds a call in flight; with api, a call on attachment of api.
bool AnyCallWatched(const CClientApi* api = nullptr, isc_db_handle attachment = 0) {
    const int used = slotsUsed.load(std::memory_order_seq_cst);
    for (int i = 0; i < used; ++i) {
        const Slot& slot = slots[i];
        if ((slot.state.load(std::memory_order_seq_cst) & kWatched) == 0) continue;
        if (api == nullptr || (slot.api.load(std::memory_order_relaxed) == api &&
                               slot.attachment.load(std::memory_order_relaxed) == attachment))
            return true;
    }
    return false;
}

// Ends the call in slot, seen in state, with the client's cancel option;
// flag then marks what was done. False when the call returned meanwhile.
bool Cancel(Slot& slot, unsigned long long state, unsigned short option, unsigned long long flag) {
    unsigned long long expected = state;
    if (!slot.state.compare_exchange_strong(expected, state | kCancelling, std::memory_order_acq_rel,
                                            std::memory_order_relaxed))
        return false;
    CClientApi* api = slot.api.load(std::memory_order_relaxed);
    isc_db_handle attachment = slot.attachment.load(std::memory_order_relaxed);
    StatusVector status = {};
    api->CancelOperation(status, &attachment, option);
    slot.state.store(state | flag, std::memory_order_release);
    return true;
}

// The watcher thread's loop. It never records a failure: the thread keeps
// no record of its own (see diagnostics.cpp), which would pin the library.
void WatchCalls() {
    using Clock = std::chrono::steady_clock;
    struct Seen {
        unsigned long long call = ~0ull;  // the slot's count when first seen
        Clock::time_point since;
        Clock::time_point raised;
    };
    std::vector<Seen> seen(kSlots);
    Clock::time_point quietSince = Clock::now();
    unsigned long long lastCalls = 0;
    std::unique_lock<std::mutex> lock(watcherMutex);
    while (!stopRequested) {
        lock.unlock();
        const Clock::time_point now = Clock::now();
        bool busy = false;
        unsigned long long calls = 0;
        const int used = slotsUsed.load(std::memory_order_acquire);
        for (int i = 0; i < used; ++i) {
            Slot& slot = slots[i];
            const unsigned long long state = slot.state.load(std::memory_order_acquire);
            calls += state & ~kFlags;
            if ((state & kWatched) == 0) continue;
            busy = true;
            if ((state & kCancelling) != 0) continue;
            Seen& call = seen[static_cast<std::size_t>(i)];
            const unsigned long long number = state & ~kFlags;
            if (call.call != number) {
                call.call = number;
                call.since = now;
                continue;
            }
            const std::chrono::seconds deadline(slot.seconds.load(std::memory_order_relaxed));
            if ((state & kRaised) == 0) {
                if (now - call.since >= deadline && Cancel(slot, state, fb_cancel_raise, kRaised)) call.raised = now;
            } else if ((state & kAborted) == 0 && now - call.raised >= kAbortAfter) {
                Cancel(slot, state, fb_cancel_abort, kAborted);
            }
        }
        if (busy || calls != lastCalls) {
            quietSince = now;
            lastCalls = calls;
        }
        lock.lock();
        if (stopRequested) break;
        if (now - quietSince < kStayAwake) {
            watcherWake.wait_for(lock, kLook, [] { return stopRequested; });
            continue;
        }
        // Asleep from here: a call entered from now on wakes the watcher,
        // and one entered before is seen by the look below.
        watcherAsleep.store(true, std::memory_order_seq_cst);
        if (!AnyCallWatched()) watcherWake.wait(lock, [] { return stopRequested || wakeRequested; });
        wakeRequested = false;
        watcherAsleep.store(false, std::memory_order_seq_cst);
        quietSince = Clock::now();
    }
}

// A forked child has no watcher thread, and none of the parent's calls: its
// first watched call starts a watcher of its own. The lock is held across
// the fork, so that the child's copy is in a known state.
void BeforeFork() { watcherMutex.lock(); }
void AfterForkInParent() { watcherMutex.unlock(); }
void AfterForkInChild() {
    // The thread object names the parent's thread: it is left as it is.
    watcher = nullptr;
    // The condition still counts the parent's watcher among its waiters, a
    // thread the child does not have: destroying it at the child's exit
    // would wait for that thread forever. The child gets a fresh one in its
    // place (the copy is not destroyed: that is the wait).
    new (&watcherWake) std::condition_variable();
    stopRequested = false;
    wakeRequested = false;
    watcherRunning.store(false, std::memory_order_relaxed);
    watcherAsleep.store(false, std::memory_order_relaxed);
    for (Slot& slot : slots) slot.state.store(0, std::memory_order_relaxed);
    slotsUsed.store(0, std::memory_order_relaxed);
    watcherMutex.unlock();
}

// Starts the watcher unless it runs; false when no thread can be made.
bool StartWatcher() {
    std::lock_guard<std::mutex> lock(watcherMutex);
    if (watcher != nullptr) return true;
    if (!forkHandlersSet) forkHandlersSet = platform::OnFork(BeforeFork, AfterForkInParent, AfterForkInChild);
    stopRequested = false;
    wakeRequested = false;
    watcher = platform::StartThread(WatchCalls, kWatcherName);
    if (watcher == nullptr) return false;
    watcherRunning.store(true, std::memory_order_release);
    return true;
}

__attribute__((noinline)) void WakeWatcher() {
    {
        std::lock_guard<std::mutex> lock(watcherMutex);
        wakeRequested = true;
    }
    watcherWake.notify_all();
}

// Claims a free slot, the thread's last one first; -1 when all are taken.
int ClaimSlot() {
    int first = lastSlot - 1;
    if (first < 0) first = static_cast<int>(nextFirstSlot.fetch_add(1, std::memory_order_relaxed) % kSlots);
    for (int n = 0; n < kSlots; ++n) {
        const int i = (first + n) % kSlots;
        unsigned long long state = slots[i].state.load(std::memory_order_relaxed);
        if ((state & kFlags) != 0 || !slots[i].state.compare_exchange_strong(
                                         state, state | kEntered, std::memory_order_acquire, std::memory_order_relaxed))
            continue;
        lastSlot = i + 1;
        int used = slotsUsed.load(std::memory_order_relaxed);
        while (used <= i && !slotsUsed.compare_exchange_weak(used, i + 1)) {
        }
        return i;
    }
    return -1;
}

// Returns once no call on attachment of api is in the client any more.
void WaitForOtherCalls(const CClientApi& api, isc_db_handle attachment) {
    while (AnyCallWatched(&api, attachment)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Held while an aborted attachment is released, so that it is released once.
std::mutex releaseMutex;

// The reason a call that the watcher ended fails with.
VOREL_FAILURE_PATH void RecordEnded(CClientApi* api, unsigned seconds, bool aborted, CallKind kind) {
    char reason[256];
    std::snprintf(reason, sizeof reason, "the server did not answer within %u s ([Connection] CallTimeout): %s%s",
                  seconds,
                  aborted ? "the attachment was closed, and the database is detached until it is connected again"
                          : "the running statement was cancelled",
                  kind == CallKind::kCommit
                      ? "; the commit's outcome is unknown: the server may still have committed the transaction"
                      : "");
    RecordLibraryFailure(api, reason);
}

}  // namespace

void WatchedStatus::Enter(CClientApi& api, CDataBase& database, CallKind kind) {
    const isc_db_handle attachment = CallWatch::Attachment(database);
    if (attachment == 0) return;
    if (!watcherRunning.load(std::memory_order_acquire) && !StartWatcher()) return;
    const int claimed = ClaimSlot();
    if (claimed < 0) return;
    Slot& mine = slots[claimed];
    mine.api.store(&api, std::memory_order_relaxed);
    mine.attachment.store(attachment, std::memory_order_relaxed);
    mine.seconds.store(static_cast<unsigned>(api.CallTimeout()), std::memory_order_relaxed);
    entry = (mine.state.load(std::memory_order_relaxed) & ~kFlags) | kEntered | kWatched;
    mine.state.store(entry, std::memory_order_seq_cst);
    this->api = &api;
    this->database = &database;
    this->kind = kind;
    slot = claimed;
    if (watcherAsleep.load(std::memory_order_seq_cst)) WakeWatcher();
}

void WatchedStatus::Leave() {
    Slot& mine = slots[slot];
    const unsigned long long next = (entry & ~kFlags) + kNextCall;
    unsigned long long state = entry;
    if (mine.state.compare_exchange_strong(state, next, std::memory_order_acq_rel, std::memory_order_relaxed)) return;
    // The watcher ended the call, or is ending it: the slot stays taken
    // until its client call has returned.
    const unsigned seconds = mine.seconds.load(std::memory_order_relaxed);
    const isc_db_handle ended = mine.attachment.load(std::memory_order_relaxed);
    for (;;) {
        if ((state & kCancelling) != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            state = mine.state.load(std::memory_order_acquire);
            continue;
        }
        // A call whose statement was cancelled keeps its slot, marked as in
        // the watcher's hands, while it clears the cancel (below): the
        // watcher leaves it alone, and a release of the attachment waits.
        const unsigned long long after = (state & kAborted) != 0 ? next : state | kCancelling;
        if (mine.state.compare_exchange_weak(state, after, std::memory_order_acq_rel, std::memory_order_acquire)) break;
    }
    const bool aborted = (state & kAborted) != 0;
    if (!aborted) {
        // The statement was cancelled. A cancel that reached the server
        // after it had done the call's work is left pending on the
        // attachment, and would end its next call; disabling cancels clears
        // it, and enabling them again lets the next deadline cancel as
        // before. Both are sent after the call returned, so they reach the
        // server after the cancel. What they answer changes nothing here.
        isc_db_handle attachment = CallWatch::Attachment(*database);
        StatusVector cleared = {};
        api->CancelOperation(cleared, &attachment, fb_cancel_disable);
        api->CancelOperation(cleared, &attachment, fb_cancel_enable);
        mine.state.store(next, std::memory_order_release);
        // A statement cancelled just as it ended has done its work: no
        // failure.
        if (!IsFailure(status)) return;
    }
    RecordEnded(api, seconds, aborted, kind);
    if (!aborted) return;
    // Whatever the client answered, nothing of the attachment stands now.
    if (!IsFailure(status)) {
        status[0] = isc_arg_gds;
        status[1] = isc_net_read_err;
        status[2] = isc_arg_end;
    }
    // The client keeps what it made for the attachment until it is detached,
    // and its unload crashes on an aborted attachment left so. The detach of
    // an aborted attachment reaches no server (the client has closed the
    // connection) and releases its transactions and statements with it;
    // what it answers proves nothing and is not looked at. It is the last
    // call made on any of the dead handles: calls of other threads still in
    // the client on them are waited for (the closed connection ends each at
    // once), since the detach frees what they use. Of the calls the abort
    // ended, the first to get here releases the attachment.
    WaitForOtherCalls(*api, ended);
    std::lock_guard<std::mutex> one(releaseMutex);
    isc_db_handle attachment = CallWatch::Attachment(*database);
    if (attachment != ended) return;
    StatusVector released = {};
    api->isc_detach_database(released, &attachment);
    CallWatch::Abandon(*database);
}

isc_db_handle CallWatch::Attachment(const CDataBase& database) { return database.dbHandle; }

void CallWatch::Abandon(CDataBase& database) {
    LiveTables::ForgetAttachment(database);
    LiveEvents::ForgetAttachment(database);
    database.dbHandle = 0;
}

void StopWatcher() {
    // One stop at a time; the thread stays registered until it has ended,
    // so that no call starts another meanwhile.
    static std::mutex stopping;
    std::lock_guard<std::mutex> serial(stopping);
    platform::Thread* running = nullptr;
    {
        std::lock_guard<std::mutex> lock(watcherMutex);
        if (watcher == nullptr) return;
        running = watcher;
        stopRequested = true;
    }
    watcherWake.notify_all();
    // Never from the watcher itself, which calls nothing that stops it.
    if (!platform::IsCurrentThread(running)) platform::JoinThread(running);
    std::lock_guard<std::mutex> lock(watcherMutex);
    watcher = nullptr;
    watcherRunning.store(false, std::memory_order_release);
}

}  // namespace vorel
