// CEvents: events posted with POST_EVENT, queued with the client in blocks
// of 15 names, their counts kept in one queue under one mutex.
//
// The client calls back (OnEvent) on a thread of its own, once per queuing.
// The callback makes no client call and takes one lock: it copies the
// counts the client hands over into the block's result buffer, marks the
// block notified and wakes the object's waiters. Everything that calls the
// client (counting a notification with isc_event_counts, queuing the block
// again, cancelling) runs on a thread of the caller's (WaitForEvents,
// Listen) or of the library's (the handler thread), under the object's own
// lock for client calls, and never under the lock the callback takes.
//
// The callback's argument is a serial number, never a pointer: a callback
// that comes after its block was cancelled, its object destroyed or the
// library told to end finds no block under its number and does nothing.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "client/call_watch.h"
#include "client/client_api.h"
#include "client/diagnostics.h"
#include "client/live_events.h"
#include "client/platform.h"
#include "client/status.h"
#include "vorel.h"

namespace vorel {
namespace {

constexpr int kMaxNames = 255;
constexpr int kMaxNameLength = 127;
// How long Listen waits for the server to answer a registration when no
// call timeout is configured.
constexpr unsigned kRegistrationSeconds = 10;

// Reasons the listening ends with.
constexpr const char* kNotListening = "the events object is not listening (Listen first)";
constexpr const char* kCancelled = "the listening was cancelled (Cancel)";
constexpr const char* kDisconnected = "the database was disconnected: the listening ended";
constexpr const char* kDatabaseGone = "the events object's database was destroyed";
constexpr const char* kAborted =
    "the attachment was closed after the server did not answer ([Connection] CallTimeout): the listening ended";
constexpr const char* kEventConnectionLost =
    "the connection that carries events was lost (the client reported it with an empty notification): the "
    "listening ended";
constexpr const char* kHandlerSet = "a handler receives the events (SetEventHandler): WaitForEvents is not used";
constexpr const char* kNoState = "the events object could not be made (out of memory)";
constexpr const char* kNoEntryPoints =
    "the Firebird client lacks the event entry points (isc_event_block, isc_que_events, isc_event_counts, "
    "isc_cancel_events, isc_free)";
constexpr const char* kForked =
    "this process is a fork of the one that listened: the events belong to that process";

struct EventsState;

// The library's own types hold what the object keeps, so that the standard
// containers' code made for them stays inside the library (one made for a
// standard type alone would be exported with it).
// One listened name, terminated.
struct Name {
    char text[kMaxNameLength + 1] = {};
};
// A name's count.
struct Count {
    long value = 0;
};
// A reason, terminated; empty: none.
struct Reason {
    char text[512] = {};
    bool Empty() const { return text[0] == '\0'; }
    void Set(const char* reason) { std::snprintf(text, sizeof text, "%s", reason); }
};

// One event block: up to 15 names, one request queued with the client.
struct Block {
    EventsState* owner = nullptr;
    int first = 0;  // index of its first name in the object's names
    int count = 0;
    ISC_UCHAR* eventBuffer = nullptr;  // the client's (isc_free)
    ISC_UCHAR* resultBuffer = nullptr;
    short length = 0;
    ISC_LONG id = 0;
    // Under EventsMutex():
    std::uintptr_t serial = 0;  // the callback's argument while queued
    bool queued = false;        // a request stands with the client
    bool notified = false;      // the client called back since it was queued
    bool lost = false;          // ... with no counts
    bool registered = false;    // its first notification, the registration's, was taken
};

struct EventsState {
    // The object's own reference, the handler thread's, and those of the
    // callers that reach every live object (LiveStates).
    std::atomic<int> references{1};
    CDataBase* database = nullptr;  // null once destroyed
    isc_db_handle attachment = 0;   // the one Listen queued on
    // Serialises the client calls on the blocks (and their buffers).
    std::mutex calls;
    std::vector<std::unique_ptr<Block>> blocks;
    // Made under calls, read under EventsMutex() too.
    std::vector<Name> names;
    // Under EventsMutex():
    std::vector<Count> pending;  // counted since the last wait or handler call
    std::vector<Count> last;     // what the last WaitForEvents returned
    bool listening = false;
    Reason ended;  // why the listening ended; empty before
    std::condition_variable* changed = new std::condition_variable;
    void (*handler)(void*, const char*, long) = nullptr;
    void* context = nullptr;
    std::thread* thread = nullptr;  // the handler thread, joinable until joined
    // The thread that may call the handler now: another id (none, once it
    // is stopped) tells a thread to end.
    std::thread::id threadId;
    bool inHandler = false;
    // Threads inside WaitForEvents: KillVorelInstance waits for them to
    // leave, since they hold the client table it deletes.
    int waiting = 0;

    ~EventsState() { delete changed; }
};

// The lock of the callback, the blocks' notification flags and every
// object's counts; made once and never destroyed, since the client's
// thread may call back during the process's exit.
std::mutex& EventsMutex() {
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}
// The blocks queued, by the callback's argument; under EventsMutex().
std::map<std::uintptr_t, Block*>& Queued() {
    static auto* queued = new std::map<std::uintptr_t, Block*>;
    return *queued;
}
// The live objects; under EventsMutex(). An object leaves it, under the
// lock, before its own reference goes.
std::set<EventsState*>& LiveStates() {
    static auto* states = new std::set<EventsState*>;
    return *states;
}

void Acquire(EventsState& state) { state.references.fetch_add(1, std::memory_order_relaxed); }
void Release(EventsState* state) {
    if (state->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete state;
}
std::uintptr_t nextSerial = 1;
// The databases whose attachment has carried events and was not detached
// since; under EventsMutex().
struct Carrier {
    const CDataBase* database;
    bool operator<(const Carrier& other) const { return database < other.database; }
};
std::set<Carrier>& Carriers() {
    static auto* carriers = new std::set<Carrier>;
    return *carriers;
}
// This process is a fork of one that made events objects: their threads and
// requests stayed in the parent, and nothing here calls the client for them.
std::atomic<bool> forked{false};

EventsState* StateOf(void* state) { return static_cast<EventsState*>(state); }

// The client's callback: the counts of one queuing, or none when its
// connection for events went (length 0).
void OnEvent(void* argument, ISC_USHORT length, const ISC_UCHAR* updated) {
    std::lock_guard<std::mutex> lock(EventsMutex());
    const auto found = Queued().find(reinterpret_cast<std::uintptr_t>(argument));
    if (found == Queued().end()) return;
    Block& block = *found->second;
    Queued().erase(found);
    block.queued = false;
    if (length == 0 || updated == nullptr) {
        block.lost = true;
    } else {
        const std::size_t size = length < static_cast<ISC_USHORT>(block.length) ? length : block.length;
        std::memcpy(block.resultBuffer, updated, size);
    }
    block.notified = true;
    block.owner->changed->notify_all();
}

// The listening ends with reason, unless it ended before; under EventsMutex().
void EndListening(EventsState& state, const char* reason) {
    if (state.ended.Empty()) state.ended.Set(reason);
    state.listening = false;
    state.changed->notify_all();
}

// The client's text of a failure, for a reason given later on another thread.
Reason ClientText(CClientApi& api, const ISC_STATUS* status, const char* prefix) {
    Reason reason;
    std::size_t used = static_cast<std::size_t>(std::snprintf(reason.text, sizeof reason.text, "%s", prefix));
    char line[512];
    const ISC_STATUS* next = status;
    for (bool first = true; used < sizeof reason.text && api.InterpretNext(line, sizeof line, &next) > 0;
         first = false) {
        const int added =
            std::snprintf(reason.text + used, sizeof reason.text - used, "%s%s", first ? ": " : "; ", line);
        if (added < 0) break;
        used += static_cast<std::size_t>(added);
    }
    return reason;
}

// Forgets the blocks' requests (the callback then finds none), calling
// nothing; under EventsMutex().
void ForgetRequests(EventsState& state) {
    for (auto& block : state.blocks) {
        if (block->queued) Queued().erase(block->serial);
        block->queued = false;
        block->notified = false;
    }
}

// Cancels each request still queued and releases the blocks; under
// state.calls. With api null (the client gone), nothing is called and the
// client's buffers are left to it. False when a cancel failed (its reason
// then in status).
bool DropBlocks(EventsState& state, CClientApi* api, ISC_STATUS* failure) {
    bool cancelled = true;
    for (auto& block : state.blocks) {
        bool queued = false;
        {
            std::lock_guard<std::mutex> lock(EventsMutex());
            queued = block->queued;
            if (queued) Queued().erase(block->serial);
            block->queued = false;
        }
        if (api == nullptr) continue;
        if (queued && state.attachment != 0) {
            StatusVector status = {};
            isc_db_handle db = state.attachment;
            api->isc_cancel_events(WatchedStatus(*api, state.database, status), &db, &block->id);
            if (IsFailure(status) && cancelled) {
                cancelled = false;
                if (failure != nullptr) std::memcpy(failure, status, sizeof status);
            }
        }
        api->FreeEventBlock(block->eventBuffer);
        api->FreeEventBlock(block->resultBuffer);
    }
    state.blocks.clear();
    return cancelled;
}

// Queues block with the client; under state.calls. False, the block not
// queued, with the client's failure in status.
bool Queue(EventsState& state, CClientApi& api, Block& block, ISC_STATUS* status) {
    std::uintptr_t serial = 0;
    {
        std::lock_guard<std::mutex> lock(EventsMutex());
        serial = nextSerial++;
        block.serial = serial;
        block.queued = true;
        block.notified = false;
        Queued().emplace(serial, &block);
        if (state.database != nullptr) Carriers().insert(Carrier{state.database});
    }
    isc_db_handle db = state.attachment;
    api.isc_que_events(WatchedStatus(api, state.database, status), &db, &block.id, block.length, block.eventBuffer,
                       OnEvent, reinterpret_cast<void*>(serial));
    if (!IsFailure(status)) return true;
    std::lock_guard<std::mutex> lock(EventsMutex());
    if (block.queued) Queued().erase(serial);
    block.queued = false;
    return false;
}

// Whether a block was notified, or counts wait; under EventsMutex().
bool AnyNotified(const EventsState& state) {
    for (const auto& block : state.blocks)
        if (block->notified) return true;
    return false;
}
bool AnyPending(const EventsState& state) {
    for (const Count& count : state.pending)
        if (count.value != 0) return true;
    return false;
}

// Counts the notifications that came and queues their blocks again; under
// state.calls. The first notification of a block answers its registration
// and counts no post. When the listening cannot go on, it ends: the blocks
// are dropped and the reason kept.
void TakeNotifications(EventsState& state, CClientApi& api) {
    for (auto& block : state.blocks) {
        bool lost = false;
        {
            std::lock_guard<std::mutex> lock(EventsMutex());
            if (!state.listening) return;
            if (!block->notified) continue;
            block->notified = false;
            lost = block->lost;
            if (!lost) {
                ISC_ULONG counts[ISC_STATUS_LENGTH] = {};
                api.isc_event_counts(counts, block->length, block->eventBuffer, block->resultBuffer);
                if (block->registered) {
                    for (int i = 0; i < block->count; ++i)
                        state.pending[static_cast<std::size_t>(block->first + i)].value += static_cast<long>(counts[i]);
                    if (AnyPending(state)) state.changed->notify_all();
                }
                block->registered = true;
            }
        }
        if (lost) {
            {
                std::lock_guard<std::mutex> lock(EventsMutex());
                EndListening(state, kEventConnectionLost);
            }
            DropBlocks(state, &api, nullptr);
            return;
        }
        StatusVector status = {};
        if (!Queue(state, api, *block, status)) {
            const Reason reason = ClientText(api, status, "the events could not be queued again");
            {
                std::lock_guard<std::mutex> lock(EventsMutex());
                EndListening(state, reason.text);
            }
            DropBlocks(state, &api, nullptr);
            return;
        }
    }
}

// The handler thread's loop: counts go to the handler, one name at a time.
void DeliverToHandler(EventsState& state) {
    // Nothing this thread does for the object is recorded: a handler's own
    // calls record as on any thread.
    std::unique_lock<std::mutex> lock(EventsMutex());
    const std::thread::id self = std::this_thread::get_id();
    auto stopped = [&] { return state.threadId != self || state.handler == nullptr; };
    for (;;) {
        state.changed->wait(lock, [&] {
            return stopped() || !state.listening || AnyNotified(state) || AnyPending(state);
        });
        if (stopped()) break;
        if (!AnyPending(state) && !state.listening) break;
        if (AnyNotified(state) && state.listening) {
            lock.unlock();
            {
                Operation quiet("CEvents", nullptr, Operation::kQuiet);
                CClientApi* api = GetClientApi();
                std::lock_guard<std::mutex> calls(state.calls);
                if (api != nullptr) {
                    TakeNotifications(state, *api);
                } else {
                    std::lock_guard<std::mutex> inner(EventsMutex());
                    EndListening(state, UnavailableReason());
                }
            }
            lock.lock();
            continue;
        }
        for (std::size_t i = 0; i < state.pending.size() && !stopped(); ++i) {
            const long count = state.pending[i].value;
            if (count == 0) continue;
            state.pending[i].value = 0;
            const Name name = state.names[i];
            void (*handler)(void*, const char*, long) = state.handler;
            void* context = state.context;
            state.inHandler = true;
            lock.unlock();
            handler(context, name.text, count);
            lock.lock();
            state.inHandler = false;
            state.changed->notify_all();
        }
    }
}

// Stops the handler thread and waits for it to end; from the thread itself
// (a handler that cancels, replaces or removes itself, or destroys its
// object) it is let go, to end once the handler returns. Not under any lock.
void StopThread(EventsState& state) {
    std::thread* thread = nullptr;
    {
        std::lock_guard<std::mutex> lock(EventsMutex());
        if (state.thread == nullptr) return;
        thread = state.thread;
        state.thread = nullptr;
        state.threadId = std::thread::id();
        state.changed->notify_all();
    }
    if (std::this_thread::get_id() == thread->get_id())
        thread->detach();
    else
        thread->join();
    delete thread;
}

// Starts the handler thread while the object listens with a handler;
// false when no thread can be made.
bool StartThread(EventsState& state) {
    // Under the lock, which the new thread takes first: it finds itself named.
    std::lock_guard<std::mutex> lock(EventsMutex());
    if (forked || state.thread != nullptr || state.handler == nullptr || !state.listening) return true;
    // The thread holds a reference of its own: a handler may destroy its
    // object while the thread still runs.
    Acquire(state);
    EventsState* held = &state;
    try {
        state.thread = new std::thread([held] {
            DeliverToHandler(*held);
            Release(held);
        });
    } catch (...) {
        state.thread = nullptr;
        Release(held);
        return false;
    }
    state.threadId = state.thread->get_id();
    return true;
}

// --- What the database and the process life call (client/live_events.h) ---

// The live objects on database (every one for null), each held until the
// list goes.
class HeldStates {
public:
    explicit HeldStates(const CDataBase* database) {
        std::lock_guard<std::mutex> lock(EventsMutex());
        for (EventsState* state : LiveStates()) {
            if (database != nullptr && state->database != database) continue;
            Acquire(*state);
            states.push_back(state);
        }
    }
    ~HeldStates() {
        for (EventsState* state : states) Release(state);
    }
    std::vector<EventsState*>::const_iterator begin() const { return states.begin(); }
    std::vector<EventsState*>::const_iterator end() const { return states.end(); }

    HeldStates(const HeldStates&) = delete;
    HeldStates& operator=(const HeldStates&) = delete;

private:
    std::vector<EventsState*> states;
};

void LeaveAttachment(const CDataBase& database, bool destroyed) {
    {
        std::lock_guard<std::mutex> lock(EventsMutex());
        Carriers().erase(Carrier{&database});
    }
    for (EventsState* state : HeldStates(&database)) {
        {
            std::lock_guard<std::mutex> lock(EventsMutex());
            if (state->listening) EndListening(*state, destroyed ? kDatabaseGone : kDisconnected);
        }
        std::lock_guard<std::mutex> calls(state->calls);
        Operation quiet("CEvents", nullptr, Operation::kQuiet);
        CClientApi* api = CurrentClientApi();
        if (api != nullptr && platform::ProcessIsEnding()) api = nullptr;
        DropBlocks(*state, api, nullptr);
        state->attachment = 0;
        if (destroyed) state->database = nullptr;
    }
}

void ForgetAttachment(const CDataBase& database) {
    std::lock_guard<std::mutex> lock(EventsMutex());
    Carriers().erase(Carrier{&database});
    for (EventsState* state : LiveStates()) {
        if (state->database != &database) continue;
        ForgetRequests(*state);
        if (state->listening) EndListening(*state, kAborted);
    }
}

void EndAll(bool callClient, bool join, const char* reason) {
    for (EventsState* state : HeldStates(nullptr)) {
        {
            std::lock_guard<std::mutex> lock(EventsMutex());
            if (state->listening) EndListening(*state, reason);
            if (!callClient) ForgetRequests(*state);
        }
        if (callClient) {
            std::lock_guard<std::mutex> calls(state->calls);
            Operation quiet("CEvents", nullptr, Operation::kQuiet);
            DropBlocks(*state, CurrentClientApi(), nullptr);
        }
        if (join) {
            StopThread(*state);
            std::unique_lock<std::mutex> lock(EventsMutex());
            state->changed->wait(lock, [&] { return state->waiting == 0; });
        }
    }
}

bool HoldsEventConnection() {
    std::lock_guard<std::mutex> lock(EventsMutex());
    return !Carriers().empty();
}

const LiveEventsSteps kSteps = {LeaveAttachment, ForgetAttachment, EndAll, HoldsEventConnection};

// A forked child has none of the parent's threads: the handler threads are
// forgotten (their objects left as they are), the conditions made anew (the
// copies count the parent's waiters), and every listening ends. The lock is
// held across the fork so that the child's copy is in a known state.
void BeforeFork() { EventsMutex().lock(); }
void AfterForkInParent() { EventsMutex().unlock(); }
void AfterForkInChild() {
    for (EventsState* state : LiveStates()) {
        state->thread = nullptr;
        state->threadId = std::thread::id();
        state->inHandler = false;
        state->changed = new std::condition_variable;
        // A lock a thread of the parent held at the fork stays held here.
        new (&state->calls) std::mutex;
        for (auto& block : state->blocks) {
            block->queued = false;
            block->notified = false;
        }
        if (state->listening) EndListening(*state, kForked);
    }
    Queued().clear();
    forked.store(true, std::memory_order_release);
    EventsMutex().unlock();
}

// Registers the steps and the fork handlers with the first object made.
void RegisterOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        LiveEvents::Register(&kSteps);
        platform::OnFork(BeforeFork, AfterForkInParent, AfterForkInChild);
    });
}

bool Fail(const CClientApi* api, const char* reason) {
    RecordLibraryFailure(api, reason);
    return false;
}
int FailCount(const CClientApi* api, const char* reason) {
    RecordLibraryFailure(api, reason);
    return -1;
}

// The names given to Listen are usable; else the reason is recorded.
bool UsableNames(const char* const names[], int count) {
    char reason[160];
    if (names == nullptr) return Fail(nullptr, "no event names were given (a null array)");
    if (count < 1 || count > kMaxNames) {
        std::snprintf(reason, sizeof reason, "%d event names were given: Listen takes 1 to %d", count, kMaxNames);
        return Fail(nullptr, reason);
    }
    for (int i = 0; i < count; ++i) {
        const std::size_t length = names[i] != nullptr ? std::strlen(names[i]) : 0;
        if (length >= 1 && length <= static_cast<std::size_t>(kMaxNameLength)) continue;
        std::snprintf(reason, sizeof reason, "event name %d %s: a name has 1 to %d bytes", i,
                      names[i] == nullptr ? "is null" : length == 0 ? "is empty" : "is too long", kMaxNameLength);
        return Fail(nullptr, reason);
    }
    return true;
}

}  // namespace
}  // namespace vorel

using vorel::CClientApi;
using vorel::EventsState;
using vorel::Operation;
using vorel::RecordLibraryFailure;
using vorel::StatusVector;

CEvents::CEvents(CDataBase& db) : state(nullptr) {
    vorel::RegisterOnce();
    try {
        auto* events = new EventsState;
        events->database = &db;
        std::lock_guard<std::mutex> lock(vorel::EventsMutex());
        vorel::LiveStates().insert(events);
        state = events;
    } catch (...) {
        state = nullptr;
    }
}

CEvents::~CEvents() {
    if (state == nullptr) return;
    Operation quiet("~CEvents", nullptr, Operation::kQuiet);
    EventsState& events = *vorel::StateOf(state);
    {
        std::lock_guard<std::mutex> lock(vorel::EventsMutex());
        if (events.listening) vorel::EndListening(events, vorel::kCancelled);
        events.handler = nullptr;
        vorel::LiveStates().erase(&events);
    }
    vorel::StopThread(events);
    {
        std::lock_guard<std::mutex> calls(events.calls);
        CClientApi* api = vorel::forked.load(std::memory_order_acquire) ? nullptr : vorel::GetClientApi();
        if (!events.blocks.empty()) vorel::DropBlocks(events, api, nullptr);
    }
    vorel::Release(&events);
}

bool CEvents::Listen(const char* const names[], int count) {
    Operation operation("Listen");
    EventsState* events = vorel::StateOf(state);
    if (events == nullptr) return vorel::Fail(nullptr, vorel::kNoState);
    if (!vorel::UsableNames(names, count)) return false;
    CClientApi* api = vorel::ReadyClientApi();
    if (api == nullptr) return false;
    if (!api->HearsEvents()) return vorel::Fail(api, vorel::kNoEntryPoints);
    vorel::StopThread(*events);
    std::unique_lock<std::mutex> calls(events->calls);
    {
        std::lock_guard<std::mutex> lock(vorel::EventsMutex());
        if (events->listening) vorel::EndListening(*events, vorel::kCancelled);
    }
    vorel::DropBlocks(*events, api, nullptr);
    if (events->database == nullptr) return vorel::Fail(api, vorel::kDatabaseGone);
    events->attachment = vorel::CallWatch::Attachment(*events->database);
    if (events->attachment == 0) return vorel::Fail(api, vorel::reason::kNotAttached);

    std::vector<vorel::Name> listened(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        std::memcpy(listened[static_cast<std::size_t>(i)].text, names[i], std::strlen(names[i]));
    for (int first = 0; first < count; first += vorel::kEventsPerBlock) {
        auto block = std::make_unique<vorel::Block>();
        block->owner = events;
        block->first = first;
        block->count = count - first < vorel::kEventsPerBlock ? count - first : vorel::kEventsPerBlock;
        const char* blockNames[vorel::kEventsPerBlock] = {};
        for (int i = 0; i < block->count; ++i) blockNames[i] = listened[static_cast<std::size_t>(first + i)].text;
        const ISC_LONG length = api->isc_event_block(&block->eventBuffer, &block->resultBuffer,
                                                     static_cast<unsigned short>(block->count), blockNames);
        const bool made = length > 0 && length <= 0x7fff && block->eventBuffer != nullptr &&
                          block->resultBuffer != nullptr;
        block->length = made ? static_cast<short>(length) : 0;
        events->blocks.push_back(std::move(block));
        if (!made) {
            vorel::DropBlocks(*events, api, nullptr);
            return vorel::Fail(api, "the client could not make an event block (out of memory)");
        }
    }
    {
        std::lock_guard<std::mutex> lock(vorel::EventsMutex());
        events->names = std::move(listened);
        events->pending.assign(static_cast<std::size_t>(count), vorel::Count());
        events->last.assign(static_cast<std::size_t>(count), vorel::Count());
        events->ended = vorel::Reason();
        events->listening = true;
    }
    for (auto& block : events->blocks) {
        StatusVector status = {};
        if (vorel::Queue(*events, *api, *block, status)) continue;
        vorel::RecordClientFailure(*api, status);
        {
            std::lock_guard<std::mutex> lock(vorel::EventsMutex());
            vorel::EndListening(*events, vorel::kNotListening);
        }
        vorel::DropBlocks(*events, api, nullptr);
        return false;
    }
    // The server's answer to each registration, before Listen returns: a
    // post committed after it is then counted.
    const unsigned seconds =
        api->CallTimeout() != 0 ? static_cast<unsigned>(api->CallTimeout()) : vorel::kRegistrationSeconds;
    bool answered = false;
    vorel::Reason ended;
    {
        std::unique_lock<std::mutex> lock(vorel::EventsMutex());
        answered = events->changed->wait_for(lock, std::chrono::seconds(seconds), [&] {
            if (!events->listening) return true;
            for (const auto& block : events->blocks)
                if (!block->notified) return false;
            return true;
        });
        if (!events->listening) ended = events->ended;
    }
    if (!ended.Empty()) {
        vorel::DropBlocks(*events, api, nullptr);
        return vorel::Fail(api, ended.text);
    }
    if (!answered) {
        {
            std::lock_guard<std::mutex> lock(vorel::EventsMutex());
            vorel::EndListening(*events, vorel::kNotListening);
        }
        vorel::DropBlocks(*events, api, nullptr);
        char reason[320];
        std::snprintf(reason, sizeof reason,
                      "the server did not answer the registration of the events within %u s: over a network the "
                      "client receives events on a second connection to the server's RemoteAuxPort, which may "
                      "be blocked",
                      seconds);
        return vorel::Fail(api, reason);
    }
    vorel::TakeNotifications(*events, *api);
    {
        std::lock_guard<std::mutex> lock(vorel::EventsMutex());
        if (!events->listening) {
            const vorel::Reason reason = events->ended;
            calls.unlock();
            return vorel::Fail(api, reason.text);
        }
    }
    calls.unlock();
    if (!vorel::StartThread(*events)) return vorel::Fail(api, "the thread that calls the event handler cannot start");
    return true;
}

namespace vorel {
namespace {

// A thread inside WaitForEvents, for as long as it is there.
class Waiting {
public:
    explicit Waiting(EventsState& state) : state(state) {
        std::lock_guard<std::mutex> lock(EventsMutex());
        ++state.waiting;
    }
    ~Waiting() {
        std::lock_guard<std::mutex> lock(EventsMutex());
        --state.waiting;
        state.changed->notify_all();
    }
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;

private:
    EventsState& state;
};

}  // namespace
}  // namespace vorel

int CEvents::WaitForEvents(int timeoutMs) {
    EventsState* events = vorel::StateOf(state);
    // Left after the operation has recorded its failure.
    std::optional<vorel::Waiting> waiting;
    if (events != nullptr) waiting.emplace(*events);
    Operation operation("WaitForEvents");
    if (events == nullptr) return vorel::FailCount(nullptr, vorel::kNoState);
    CClientApi* api = vorel::ReadyClientApi();
    {
        std::lock_guard<std::mutex> lock(vorel::EventsMutex());
        for (vorel::Count& count : events->last) count.value = 0;
        if (api == nullptr) {
            if (events->listening) vorel::EndListening(*events, vorel::UnavailableReason());
            return -1;
        }
        if (events->handler != nullptr) return vorel::FailCount(api, vorel::kHandlerSet);
    }
    using Clock = std::chrono::steady_clock;
    const bool bounded = timeoutMs >= 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(bounded ? timeoutMs : 0);
    // With a call timeout, the attachment is asked after each such interval
    // without a notification: a dead one then ends the wait.
    const bool pings = api->CallTimeout() != 0 && api->HasDatabaseInfo();
    const std::chrono::seconds pingAfter(pings ? api->CallTimeout() : 0);
    std::unique_lock<std::mutex> lock(vorel::EventsMutex());
    // Notifications that came meanwhile are taken before counts are given,
    // a few rounds at most, so that a wait gives what is there.
    int rounds = 0;
    for (;;) {
        auto ready = [&] { return !events->listening || AnyPending(*events) || AnyNotified(*events); };
        bool woken = true;
        if (pings) {
            Clock::time_point until = Clock::now() + pingAfter;
            if (bounded && deadline < until) until = deadline;
            woken = events->changed->wait_until(lock, until, ready);
        } else if (bounded) {
            woken = events->changed->wait_until(lock, deadline, ready);
        } else {
            events->changed->wait(lock, ready);
        }
        if (!events->listening) {
            return vorel::FailCount(api, events->ended.Empty() ? vorel::kNotListening : events->ended.text);
        }
        if (AnyNotified(*events) && rounds < 8) {
            ++rounds;
            lock.unlock();
            {
                std::lock_guard<std::mutex> calls(events->calls);
                vorel::TakeNotifications(*events, *api);
            }
            lock.lock();
            continue;
        }
        if (AnyPending(*events)) {
            int fired = 0;
            for (std::size_t i = 0; i < events->pending.size(); ++i) {
                events->last[i] = events->pending[i];
                events->pending[i].value = 0;
                if (events->last[i].value != 0) ++fired;
            }
            return fired;
        }
        if (woken) {
            lock.unlock();
            {
                std::lock_guard<std::mutex> calls(events->calls);
                vorel::TakeNotifications(*events, *api);
            }
            lock.lock();
            continue;
        }
        if (bounded && Clock::now() >= deadline) return 0;
        // A ping: the attachment's on-disk version, a watched call.
        lock.unlock();
        {
            std::lock_guard<std::mutex> calls(events->calls);
            StatusVector status = {};
            isc_db_handle db = events->attachment;
            const char items[] = {isc_info_ods_version, isc_info_end};
            char answer[32];
            if (events->database != nullptr && db != 0) {
                api->isc_database_info(vorel::WatchedStatus(*api, events->database, status), &db, sizeof items,
                                       items, sizeof answer, answer);
                if (vorel::IsFailure(status)) {
                    const vorel::Reason reason = vorel::ClientText(*api, status, "the attachment did not answer");
                    {
                        std::lock_guard<std::mutex> inner(vorel::EventsMutex());
                        vorel::EndListening(*events, reason.text);
                    }
                    vorel::DropBlocks(*events, api, nullptr);
                }
            }
        }
        lock.lock();
    }
}

long CEvents::GetEventCount(const char* name) {
    EventsState* events = vorel::StateOf(state);
    if (events == nullptr || name == nullptr) return 0;
    std::lock_guard<std::mutex> lock(vorel::EventsMutex());
    for (std::size_t i = 0; i < events->names.size() && i < events->last.size(); ++i)
        if (std::strcmp(events->names[i].text, name) == 0) return events->last[i].value;
    return 0;
}

bool CEvents::SetEventHandler(void (*handler)(void* context, const char* name, long count), void* context) {
    Operation operation("SetEventHandler");
    EventsState* events = vorel::StateOf(state);
    if (events == nullptr) return vorel::Fail(nullptr, vorel::kNoState);
    vorel::StopThread(*events);
    {
        std::lock_guard<std::mutex> lock(vorel::EventsMutex());
        events->handler = handler;
        events->context = context;
    }
    if (!vorel::StartThread(*events)) {
        std::lock_guard<std::mutex> lock(vorel::EventsMutex());
        events->handler = nullptr;
        events->context = nullptr;
        RecordLibraryFailure("the thread that calls the event handler cannot start");
        return false;
    }
    return true;
}

bool CEvents::Cancel() {
    Operation operation("Cancel");
    EventsState* events = vorel::StateOf(state);
    if (events == nullptr) return vorel::Fail(nullptr, vorel::kNoState);
    {
        std::lock_guard<std::mutex> lock(vorel::EventsMutex());
        if (events->listening) vorel::EndListening(*events, vorel::kCancelled);
    }
    vorel::StopThread(*events);
    std::lock_guard<std::mutex> calls(events->calls);
    if (events->blocks.empty()) return true;
    CClientApi* api = vorel::forked.load(std::memory_order_acquire) ? nullptr : vorel::GetClientApi();
    StatusVector status = {};
    if (vorel::DropBlocks(*events, api, status) || api == nullptr) return true;
    vorel::RecordClientFailure(*api, status);
    return false;
}

void* CEvents::operator new(std::size_t size) noexcept { return std::malloc(size); }

void CEvents::operator delete(void* block) noexcept { std::free(block); }
