// The latency of an event: from Commit returning in the posting attachment
// to WaitForEvents returning in the listening one, over many events one
// after the other, through vorel (CEvents) and through the client's own
// calls (isc_que_events with a callback that wakes the waiting thread,
// isc_event_counts, queued again), on the embedded engine and on a server
// over loopback. Prints the median and the 99th percentile of each.
//
//   build/bin/vorel_events_bench [--events N] [--embedded | --server]
//
// The server is the harness's (VOREL_BENCH_HOST, VOREL_BENCH_PORT,
// VOREL_BENCH_DB_DIR, the SYSDBA password as the tests read it). Embedded
// runs want FIREBIRD_LOCK set to a directory of their own.
#include <ibase.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "vorel.h"

namespace {

using Clock = std::chrono::steady_clock;

// main keeps this at 1 or more, and Summarise relies on it: it indexes into the list without
// testing for an empty one.
int events = 1000;
// The engine delivers a posted event when its transaction commits, not when the block runs, which
// is why the latency is measured from the commit.
constexpr const char kPost[] = "EXECUTE BLOCK AS BEGIN POST_EVENT 'BENCH_EVENT'; END";

struct Figures {
    double median = 0;
    double p99 = 0;
};

// The list is taken by value, so sorting leaves the caller's order alone. For 1,000 values the
// median is index 500, the upper of the middle two, and the 99th percentile index 990. With one
// value both are index 0.
Figures Summarise(std::vector<double> microseconds) {
    std::sort(microseconds.begin(), microseconds.end());
    Figures figures;
    figures.median = microseconds[microseconds.size() / 2];
    figures.p99 = microseconds[std::min(microseconds.size() - 1, microseconds.size() * 99 / 100)];
    return figures;
}

// The result is signed. The listener can wake before the poster's Commit has returned: a commit
// stamped at 100 us and a return stamped at 85 us give -15.
double Microseconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::micro>(to - from).count();
}

// The listener's thread stamps the time WaitForEvents returned; the poster
// stamps the time its Commit returned, then waits for the listener.
struct Handoff {
    // The mutex guards heard and returned together, so the poster sees the stamp that belongs to
    // the count. heard is a running total of events, not a flag, and so needs no reset between
    // events.
    std::mutex mutex;
    std::condition_variable changed;
    int heard = 0;
    Clock::time_point returned;
};

std::vector<double> ThroughVorel(const std::string& path, const char* user, const char* password) {
    // Two attachments are used so that one can block in WaitForEvents on its own thread while the
    // other posts and commits.
    CDataBase listening(path.c_str());
    CDataBase posting(path.c_str());
    if (!listening.Connect(user, password) || !posting.Connect(user, password)) bench::Die("vorel: connect");
    CEvents listener(listening);
    const char* names[] = {"BENCH_EVENT"};
    // Listening starts before the first post, so no event can be missed at the beginning.
    if (!listener.Listen(names, 1)) bench::Die("vorel: Listen");
    Handoff handoff;
    std::thread waiter([&] {
        for (int i = 0; i < events; ++i) {
            // The poster does not post again until the last event was heard, so exactly one
            // wake-up is expected per turn. Any other result, including ten seconds without an
            // event, ends the run.
            if (listener.WaitForEvents(10000) != 1) bench::Die("vorel: WaitForEvents");
            // The time is taken before the mutex, so waiting for the lock does not count as
            // latency.
            const Clock::time_point now = Clock::now();
            std::lock_guard<std::mutex> lock(handoff.mutex);
            handoff.returned = now;
            handoff.heard += static_cast<int>(listener.GetEventCount("BENCH_EVENT"));
            handoff.changed.notify_all();
        }
    });
    std::vector<double> latencies;
    CTable table(posting);
    for (int i = 0; i < events; ++i) {
        if (!table.ExecImmediateQuery(kPost)) bench::Die("vorel: POST_EVENT");
        if (!table.Commit()) bench::Die("vorel: commit");
        const Clock::time_point committed = Clock::now();
        std::unique_lock<std::mutex> lock(handoff.mutex);
        // The condition is tested before sleeping, so a notification that came before the wait is
        // not lost. For event i the total must have reached i + 1; event 0 waits for 1.
        handoff.changed.wait(lock, [&] { return handoff.heard > i; });
        latencies.push_back(Microseconds(committed, handoff.returned));
    }
    // Both threads count to the same number of events, so the waiter is done or about to finish
    // when the poster leaves its loop.
    waiter.join();
    return latencies;
}

// --- The client's own calls ------------------------------------------------

void Check(const ISC_STATUS* status, const char* what) {
    if (status[0] == 1 && status[1] != 0) bench::Die(std::string("raw: ") + what);
}

// The client's callback thread writes here while the waiter reads, with the mutex between them.
// The client allocates the two buffers, and both have the one length.
struct RawListener {
    std::mutex mutex;
    std::condition_variable changed;
    bool notified = false;
    ISC_UCHAR* eventBuffer = nullptr;
    ISC_UCHAR* resultBuffer = nullptr;
    short length = 0;
};

// The client calls this on a thread of its own, so it just copies the new counts, sets the flag
// and wakes the waiter. The copy is limited to the buffer's length, and a null update leaves the
// buffer as it was.
void OnRawEvent(void* argument, ISC_USHORT length, const ISC_UCHAR* updated) {
    RawListener& raw = *static_cast<RawListener*>(argument);
    std::lock_guard<std::mutex> lock(raw.mutex);
    if (updated != nullptr) std::memcpy(raw.resultBuffer, updated, std::min<std::size_t>(length, raw.length));
    raw.notified = true;
    raw.changed.notify_all();
}

std::vector<double> ThroughClient(const std::string& path, const char* user, const char* password) {
    ISC_STATUS_ARRAY status = {};
    isc_db_handle listening = 0;
    isc_db_handle posting = 0;
    // The first byte is the block's version, 1. Each item after it is a tag, a one-byte length and
    // the text.
    std::string dpb = "\x01";
    dpb += static_cast<char>(isc_dpb_user_name);
    dpb += static_cast<char>(std::strlen(user));
    dpb += user;
    dpb += static_cast<char>(isc_dpb_password);
    dpb += static_cast<char>(std::strlen(password));
    dpb += password;
    isc_attach_database(status, 0, path.c_str(), &listening, static_cast<short>(dpb.size()), dpb.data());
    Check(status, "attach");
    isc_attach_database(status, 0, path.c_str(), &posting, static_cast<short>(dpb.size()), dpb.data());
    Check(status, "attach");
    RawListener raw;
    // isc_event_block allocates both buffers and returns their size. One holds the counts last
    // seen, the other receives the new ones; isc_free gives them back at the end.
    raw.length = static_cast<short>(isc_event_block(&raw.eventBuffer, &raw.resultBuffer, 1, "BENCH_EVENT"));
    ISC_LONG id = 0;
    // Queues the block; waits for its notification and counts it.
    auto queue = [&] {
        {
            std::lock_guard<std::mutex> lock(raw.mutex);
            // The flag is cleared before the request is queued. The callback may run before
            // isc_que_events returns, and clearing the flag afterwards would wipe out that
            // notification.
            raw.notified = false;
        }
        isc_que_events(status, &listening, &id, raw.length, raw.eventBuffer, OnRawEvent, &raw);
        Check(status, "que_events");
    };
    auto take = [&](int timeoutMs) {
        std::unique_lock<std::mutex> lock(raw.mutex);
        // The predicate covers a callback that came before the wait as well as a spurious wake-up.
        if (!raw.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return raw.notified; }))
            bench::Die("raw: no notification");
        ISC_ULONG counts[20] = {};
        // The call compares the two buffers, puts the difference in counts and copies the new
        // counts over the old. The next queue thus waits for changes after this one. With a single
        // name, counts[0] is the figure that matters.
        isc_event_counts(counts, raw.length, raw.eventBuffer, raw.resultBuffer);
        return counts[0];
    };
    // A fresh block gets a first notification at once, with no event posted. Taking it here sets
    // the baseline; without that, it would be taken for an answer to the first post.
    queue();
    take(10000);  // the registration's
    queue();
    Handoff handoff;
    std::thread waiter([&] {
        // i moves on by the number of events reported, not by notifications, so two events in one
        // notification would count as two.
        for (int i = 0; i < events;) {
            const ISC_ULONG count = take(10000);
            // A request is good for one notification, so the next is queued at once, even after a
            // count of zero. This stands before the time stamp, so the cost of queueing is part of
            // the client's latency.
            queue();
            if (count == 0) continue;
            const Clock::time_point now = Clock::now();
            std::lock_guard<std::mutex> lock(handoff.mutex);
            handoff.returned = now;
            handoff.heard += static_cast<int>(count);
            i += static_cast<int>(count);
            handoff.changed.notify_all();
        }
    });
    std::vector<double> latencies;
    for (int i = 0; i < events; ++i) {
        isc_tr_handle transaction = 0;
        isc_start_transaction(status, &transaction, 1, &posting, 0, nullptr);
        Check(status, "start");
        isc_dsql_execute_immediate(status, &posting, &transaction, 0, kPost, 3, nullptr);
        Check(status, "POST_EVENT");
        isc_commit_transaction(status, &transaction);
        Check(status, "commit");
        const Clock::time_point committed = Clock::now();
        std::unique_lock<std::mutex> lock(handoff.mutex);
        handoff.changed.wait(lock, [&] { return handoff.heard > i; });
        latencies.push_back(Microseconds(committed, handoff.returned));
    }
    waiter.join();
    // The waiter queued one more request after its last event. It is cancelled before the buffers
    // it refers to are freed.
    isc_cancel_events(status, &listening, &id);
    isc_free(reinterpret_cast<ISC_SCHAR*>(raw.eventBuffer));
    isc_free(reinterpret_cast<ISC_SCHAR*>(raw.resultBuffer));
    isc_detach_database(status, &posting);
    isc_detach_database(status, &listening);
    return latencies;
}

// Creates a fresh database at path (dialect 3) and detaches.
void CreateDatabase(const std::string& path, const char* user, const char* password) {
    CDataBase creator(path.c_str());
    const std::string sql = "CREATE DATABASE '" + path + "' USER '" + user + "' PASSWORD '" + password + "'";
    // The text of vorel's last error goes into the message, since the database is needed by all
    // that follows.
    if (!creator.Create(sql.c_str(), false)) {
        char why[512] = {};
        GetVorelLastError(why, sizeof why);
        bench::Die("cannot create " + path + ": " + why);
    }
}

void DropDatabase(const std::string& path, const char* user, const char* password) {
    CDataBase dropper(path.c_str());
    // Dropping needs a connection; if none can be made, the file is left and the run goes on.
    if (dropper.Connect(user, password)) dropper.Drop();
}

void Measure(const char* where, const std::string& path, const char* user, const char* password) {
    CreateDatabase(path, user, password);
    // Both ways use the same new database, one after the other, and each closes its attachments
    // before it returns, so the drop below finds none of them open.
    const Figures client = Summarise(ThroughClient(path, user, password));
    const Figures vorel = Summarise(ThroughVorel(path, user, password));
    // The ratio is vorel's median over the client's: 60 us against 50 us prints 1.20x. As
    // latencies can be zero or negative, a client median that is not above zero prints 0.00 in
    // place of a division.
    std::printf("%-10s %6d events  client: median %8.1f us  p99 %8.1f us   vorel: median %8.1f us  p99 %8.1f us"
                "  (median %.2fx)\n",
                where, events, client.median, client.p99, vorel.median, vorel.p99,
                client.median > 0 ? vorel.median / client.median : 0.0);
    DropDatabase(path, user, password);
}

}  // namespace

int main(int argc, char** argv) {
    bench::SetProgramName("vorel_events_bench");
    bool embedded = true;
    bool server = true;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--events" && i + 1 < argc) {
            // Text that is not a number gives 0 and zero or less is raised to 1, so the lists are
            // never empty.
            events = std::max(1, std::atoi(argv[++i]));
        } else if (argument == "--embedded") {
            server = false;
        } else if (argument == "--server") {
            embedded = false;
        } else {
            std::fprintf(stderr, "usage: vorel_events_bench [--events N] [--embedded | --server]\n");
            return 2;
        }
    }
    if (embedded) {
        // The path names no host, so the client opens the file with the embedded engine; the
        // process id keeps parallel runs apart.
        const std::string path = "/tmp/vorel_events_bench." + std::to_string(getpid()) + ".fdb";
        // The embedded engine does not check a password, so any text will do here.
        Measure("embedded", path, "SYSDBA", "unused");
    }
    if (server) {
        // The server's settings are read just when this part runs, so an embedded run needs none
        // of them.
        const bench::Server where = bench::ServerFromEnvironment();
        const std::string path = where.address + "/" + std::to_string(where.port) + ":" + where.directory +
                                 "/vorel_events_bench." + std::to_string(getpid()) + ".fdb";
        Measure("loopback", path, "SYSDBA", where.password.c_str());
    }
    return 0;
}
