// The fake client's state and the control functions the tests call.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "fake_state.h"

namespace fake {
namespace detail {

// Built on the first call, and C++ makes that first construction thread-safe. The reference comes
// back without a lock: StateMutex is taken separately, and the reference itself stays valid across
// Reset, which assigns a new value to this same object.
State& TheState() {
    static State state = [] {
        State initial;
        initial.defaultResult = DefaultResult();
        return initial;
    }();
    return state;
}

// Recursive because DeliverEvents and PostEvent hold it while they call EventCount, which locks it
// again; a plain mutex would deadlock there. It is never deleted, so a call made while the process
// exits can still lock it.
std::recursive_mutex& StateMutex() {
    static std::recursive_mutex* mutex = new std::recursive_mutex;
    return *mutex;
}

// A name nobody has posted counts as 1 and is not added to the map by asking. The first PostEvent
// of one therefore takes it from 1 to 2.
ISC_ULONG EventCount(const std::string& name) {
    std::lock_guard<std::recursive_mutex> lock(StateMutex());
    auto found = TheState().eventCounts.find(name);
    return found == TheState().eventCounts.end() ? 1 : found->second;
}

// Builds the version byte 1, then for each name one length byte, the name and four count bytes,
// lowest first. The name "ab" with count 258 (0x102) gives 1, 2, 'a', 'b', 2, 1, 0, 0. The length
// has a single byte, so a name may have at most 255 bytes.
std::string EventBuffer(const std::vector<std::string>& names, const std::vector<ISC_ULONG>& counts) {
    std::string buffer(1, '\1');
    for (std::size_t i = 0; i < names.size(); ++i) {
        buffer += static_cast<char>(names[i].size());
        buffer += names[i];
        // The counts may be fewer than the names, or none at all; the names left over get 0.
        const ISC_ULONG count = i < counts.size() ? counts[i] : 0;
        for (int shift = 0; shift < 32; shift += 8) buffer += static_cast<char>((count >> shift) & 0xff);
    }
    return buffer;
}

// The inverse of EventBuffer. A null or empty buffer, or another version byte, gives false with
// both lists empty; a cut-off entry gives false with the whole entries before it still in the
// lists. The version byte alone is valid and means no names.
bool ReadEventBuffer(const unsigned char* buffer, long length, std::vector<std::string>& names,
                     std::vector<ISC_ULONG>& counts) {
    names.clear();
    counts.clear();
    if (buffer == nullptr || length < 1 || buffer[0] != 1) return false;
    long at = 1;
    while (at < length) {
        const long size = buffer[at++];
        // Checks the name and its four count bytes together before either is read. For the 8-byte
        // block of "ab", at is 2 here and 2 + 2 + 4 = 8 passes; with a length of 7 it fails.
        if (at + size + 4 > length) return false;
        names.emplace_back(reinterpret_cast<const char*>(buffer + at), static_cast<std::size_t>(size));
        at += size;
        ISC_ULONG count = 0;
        // The cast comes before the shift because an unsigned char would otherwise be promoted to
        // int, and a high byte of 128 or more shifted by 24 does not fit a signed int.
        for (int i = 0; i < 4; ++i) count |= static_cast<ISC_ULONG>(buffer[at + i]) << (8 * i);
        counts.push_back(count);
        at += 4;
    }
    return true;
}

// Works in two passes: under the lock it takes the requests to answer out of the queue, then it
// calls their callbacks with that lock given up. With lost set, each queued request is answered,
// whatever its counts.
void DeliverEvents(bool lost) {
    struct Answered {
        QueuedEvents request;
        std::string updated;
    };
    std::vector<Answered> answered;
    {
        std::lock_guard<std::recursive_mutex> lock(StateMutex());
        State& state = TheState();
        for (auto it = state.queuedEvents.begin(); it != state.queuedEvents.end();) {
            std::vector<ISC_ULONG> now;
            bool differs = false;
            for (std::size_t i = 0; i < it->second.names.size(); ++i) {
                now.push_back(EventCount(it->second.names[i]));
                // Any difference counts, not only a higher count. The index relies on a request
                // holding as many counts as names.
                differs = differs || now.back() != it->second.counts[i];
            }
            if (!lost && !differs) {
                ++it;
                continue;
            }
            // Copies the request before the erase below destroys it. An empty updated string marks
            // a lost connection; a real answer has at least its version byte.
            answered.push_back({it->second, lost ? std::string() : EventBuffer(it->second.names, now)});
            it = state.queuedEvents.erase(it);
        }
    }
    // A callback may wait for another thread that needs the state, or queue a new request, so
    // neither the lock nor an iterator into the queue is held here. The buffer passed belongs to
    // answered and lives only until this function returns.
    for (const Answered& one : answered)
        one.request.callback(one.request.argument, static_cast<ISC_USHORT>(one.updated.size()),
                             one.updated.empty() ? nullptr
                                                 : reinterpret_cast<const ISC_UCHAR*>(one.updated.data()));
}

// Counts the call even when nothing is scripted for it, since Script works out its call numbers
// from these counts. An answer is handed out once and then forgotten.
std::optional<Answer> TakeAnswer(const std::string& function) {
    std::lock_guard<std::recursive_mutex> lock(StateMutex());
    State& state = TheState();
    const int number = ++state.callCounts[function];
    auto scripted = state.answers.find(function);
    if (scripted == state.answers.end()) return std::nullopt;
    auto answer = scripted->second.find(number);
    if (answer == scripted->second.end()) return std::nullopt;
    Answer taken = answer->second;
    scripted->second.erase(answer);
    return taken;
}

namespace {
// The one blocked call and the cancels sent to it: a blocked call waits on
// another thread's fb_cancel_operation.
std::mutex hangMutex;
std::condition_variable hangEnded;
int cancelOption = 0;  // the last cancel since the call blocked; 0 none
// Set when a raise let a blocked call go on and answer; it stays until TakePendingCancel consumes
// it or a disable clears it.
bool cancelPending = false;
}  // namespace

// Returns 0 when the caller is to go on with its normal work, otherwise the error the call ends
// with. An abort and the 30-second limit both give isc_net_read_err.
ISC_STATUS WaitForCancel(bool endsOnRaise, bool answersOnRaise) {
    std::unique_lock<std::mutex> lock(hangMutex);
    // Forgets cancels sent before the call blocked, so only one that arrives during the wait can
    // end it.
    cancelOption = 0;
    // With both flags false a raise is ignored and the wait goes on until an abort or the time
    // limit.
    const auto ended = [&] {
        return cancelOption == fb_cancel_abort || ((endsOnRaise || answersOnRaise) && cancelOption == fb_cancel_raise);
    };
    if (!hangEnded.wait_for(lock, std::chrono::seconds(30), ended)) return isc_net_read_err;
    if (cancelOption == fb_cancel_abort) return isc_net_read_err;
    // Only a raise gets this far. When both flags are set, answersOnRaise wins and the call goes
    // on.
    if (!answersOnRaise) return isc_cancelled;
    cancelPending = true;
    return 0;
}

// Reads and clears under one lock, so a pending cancel fails exactly one call even when several
// threads ask.
bool TakePendingCancel() {
    std::lock_guard<std::mutex> lock(hangMutex);
    const bool pending = cancelPending;
    cancelPending = false;
    return pending;
}

// A disable drops a pending cancel but does not end a blocked call, as the condition in
// WaitForCancel does not accept it.
void NoteCancel(int option) {
    {
        std::lock_guard<std::mutex> lock(hangMutex);
        cancelOption = option;
        if (option == fb_cancel_disable) cancelPending = false;
    }
    hangEnded.notify_all();
}

// Does nothing when the variable is unset or empty, or the file can't be opened. The file is
// opened and closed for each line, so the lines already written survive a crash of the process.
void Log(const char* line) {
    const char* file = std::getenv("FAKE_CLIENT_LOG");
    if (file == nullptr || *file == '\0') return;
    if (std::FILE* out = std::fopen(file, "a")) {
        std::fprintf(out, "%s\n", line);
        std::fclose(out);
    }
}

namespace {

// What Hold holds. The lock and its condition are made once and never
// destroyed, so that calls made during the process's exit find them.
struct HoldState {
    std::mutex mutex;
    // Serves both directions: a call entering the hold wakes WaitUntilHeld, and Release wakes the
    // held calls. Since both kinds of waiter share it, it is notified with notify_all.
    std::condition_variable changed;
    char function[64] = {};  // empty: nothing held
    int waiting = 0;         // calls waiting in the hold
};
HoldState& TheHold() {
    static HoldState* hold = new HoldState;
    return *hold;
}
// Lets calls skip the hold's mutex when nothing is held. It is written only with that mutex
// locked, together with the name.
std::atomic<bool> anythingHeld{false};

}  // namespace

// The flag is just a shortcut; the name, compared under the lock, decides. A held call leaves once
// Release empties the name.
void WaitIfHeld(const char* function) {
    if (!anythingHeld.load()) return;
    HoldState& hold = TheHold();
    std::unique_lock<std::mutex> lock(hold.mutex);
    if (std::strcmp(hold.function, function) != 0) return;
    ++hold.waiting;
    hold.changed.notify_all();
    hold.changed.wait(lock, [&] { return std::strcmp(hold.function, function) != 0; });
    --hold.waiting;
}

void Record(Call call) {
    std::lock_guard<std::recursive_mutex> lock(StateMutex());
    // Logged before the move below, which may leave the name empty. Both steps share one lock, so
    // the log lines keep the order of the recorded calls.
    Log(call.function.c_str());
    TheState().calls.push_back(std::move(call));
}

}  // namespace detail

std::int64_t Call::Value(const std::string& key) const {
    auto found = values.find(key);
    return found == values.end() ? kMissing : found->second;
}

// An absent text and a recorded empty one look the same here; Has tells them apart.
std::string Call::Text(const std::string& key) const {
    auto found = texts.find(key);
    return found == texts.end() ? std::string() : found->second;
}

bool Call::Has(const std::string& key) const { return values.count(key) != 0 || texts.count(key) != 0; }

// One function can be held at a time, and a new name replaces the old one. The name is cut to 63
// characters to fit the array with its terminator.
void Hold(const std::string& function) {
    detail::HoldState& hold = detail::TheHold();
    std::lock_guard<std::mutex> lock(hold.mutex);
    std::snprintf(hold.function, sizeof hold.function, "%s", function.c_str());
    detail::anythingHeld.store(true);
}

// Has no time limit, so the held function must be called from a thread other than this one.
void WaitUntilHeld() {
    detail::HoldState& hold = detail::TheHold();
    std::unique_lock<std::mutex> lock(hold.mutex);
    hold.changed.wait(lock, [&] { return hold.waiting > 0; });
}

void Release() {
    detail::HoldState& hold = detail::TheHold();
    std::lock_guard<std::mutex> lock(hold.mutex);
    hold.function[0] = '\0';
    detail::anythingHeld.store(false);
    hold.changed.notify_all();
}

void Reset() {
    Release();
    // Called only to clear the pending cancel; the answer is dropped.
    detail::TakePendingCancel();
    detail::State& state = detail::TheState();
    std::lock_guard<std::recursive_mutex> lock(detail::StateMutex());
    // The state holds the record of these malloc'd blocks, so they are freed before the assignment
    // below discards it.
    for (const auto& [block, length] : state.expandedBlocks) std::free(block);
    for (const auto& [block, length] : state.eventBlocks) std::free(block);
    // This also sets the call counts back to zero and drops queued event requests without calling
    // their callbacks.
    state = detail::State();
    state.defaultResult = DefaultResult();
}

// Gives a copy made under the lock, which later calls and ClearCalls leave unchanged.
std::vector<Call> Calls() {
    std::lock_guard<std::recursive_mutex> lock(detail::StateMutex());
    return detail::TheState().calls;
}

std::vector<Call> CallsNamed(const std::string& function) {
    std::lock_guard<std::recursive_mutex> lock(detail::StateMutex());
    std::vector<Call> named;
    for (const Call& call : detail::TheState().calls)
        if (call.function == function) named.push_back(call);
    return named;
}

int CountOf(const std::string& function) { return static_cast<int>(CallsNamed(function).size()); }

std::vector<std::string> CallNames() {
    std::lock_guard<std::recursive_mutex> lock(detail::StateMutex());
    std::vector<std::string> names;
    for (const Call& call : detail::TheState().calls) names.push_back(call.function);
    return names;
}

// Leaves the call counts alone, so answers already scripted still meet the calls they were meant
// for.
void ClearCalls() {
    std::lock_guard<std::recursive_mutex> lock(detail::StateMutex());
    detail::TheState().calls.clear();
}

// The inner block gives up the lock before DeliverEvents runs. As the mutex is recursive, holding
// it here would keep it locked during the callbacks.
void PostEvent(const std::string& name, int times) {
    {
        std::lock_guard<std::recursive_mutex> lock(detail::StateMutex());
        const ISC_ULONG count = detail::EventCount(name);
        detail::TheState().eventCounts[name] = count + static_cast<ISC_ULONG>(times);
    }
    detail::DeliverEvents();
}

void AnswerEventRegistration(bool answers) {
    std::lock_guard<std::recursive_mutex> lock(detail::StateMutex());
    detail::TheState().answersRegistration = answers;
}

void LoseEventConnection() { detail::DeliverEvents(true); }

void Script(const std::string& function, const Answer& answer, int nth) {
    detail::State& state = detail::TheState();
    if (nth < 1) nth = 1;
    // Turns the relative nth into an absolute call number: after 3 calls, nth 2 is stored under 5,
    // which TakeAnswer reaches on the fifth call. A second script for the same number replaces the
    // first.
    state.answers[function][state.callCounts[function] + nth] = answer;
}

void Fail(const std::string& function, ISC_STATUS code, int nth) { Fail(function, code, code, nth); }

void Fail(const std::string& function, ISC_STATUS code, ISC_STATUS result, int nth) {
    Answer answer;
    answer.status = {1, code};
    answer.result = result;
    Script(function, answer, nth);
}

void Return(const std::string& function, ISC_STATUS result, int nth) {
    Answer answer;
    answer.status = {1, 0};
    answer.result = result;
    Script(function, answer, nth);
}

void Hang(const std::string& function, bool endsOnRaise, int nth) {
    Answer answer;
    answer.hang = true;
    answer.endsOnRaise = endsOnRaise;
    Script(function, answer, nth);
}

void AnswerAfterRaise(const std::string& function, int nth) {
    Answer answer;
    answer.hang = true;
    answer.answersOnRaise = true;
    Script(function, answer, nth);
}

namespace {

template <typename T>
Value Raw(T value) {
    Value made;
    // Copies the value's bytes in the machine's own order, with the size given so that zero bytes
    // are kept. On a little-endian machine Long(1) becomes 1, 0, 0, 0.
    made.bytes.assign(reinterpret_cast<const char*>(&value), sizeof value);
    return made;
}

}  // namespace

// The flag alone marks NULL; an empty text has no bytes either.
Value Value::Null() {
    Value made;
    made.null = true;
    return made;
}

Value Value::Bytes(const std::string& bytes) {
    Value made;
    made.bytes = bytes;
    return made;
}

Value Value::Text(const std::string& text) { return Bytes(text); }
Value Value::Short(std::int16_t value) { return Raw(value); }
Value Value::Long(std::int32_t value) { return Raw(value); }
Value Value::Int64(std::int64_t value) { return Raw(value); }
Value Value::Float(float value) { return Raw(value); }
Value Value::Double(double value) { return Raw(value); }
Value Value::Blob(const ISC_QUAD& id) { return Raw(id); }
// Converted to FB_BOOLEAN first, so that the bytes have the width of the client's type and not
// that of bool.
Value Value::Boolean(bool value) { return Raw(static_cast<FB_BOOLEAN>(value ? FB_TRUE : FB_FALSE)); }
Value Value::Date(ISC_DATE date) { return Raw(date); }
Value Value::Time(ISC_TIME time) { return Raw(time); }
Value Value::Timestamp(ISC_DATE date, ISC_TIME time) {
    ISC_TIMESTAMP timestamp;
    timestamp.timestamp_date = date;
    timestamp.timestamp_time = time;
    return Raw(timestamp);
}

Result DefaultResult() {
    Result result;
    // The added 1 is the nullable bit, which NAME needs because its third row is NULL.
    result.columns = {{SQL_LONG, 0, 4, 0, "ID"}, {SQL_VARYING + 1, 0, 10, 0, "NAME"}};
    result.rows = {
        {Value::Long(1), Value::Text("one")}, {Value::Long(2), Value::Text("two")}, {Value::Long(3), Value::Null()}};
    return result;
}

void SetResult(const Result& result) { detail::TheState().defaultResult = result; }

void SetResultFor(const std::string& sql, const Result& result) { detail::TheState().results[sql] = result; }

ISC_QUAD BlobId(std::uint32_t low) {
    ISC_QUAD id;
    id.gds_quad_high = 0;
    id.gds_quad_low = low;
    return id;
}

// Only the segments change; a stream mark or an info answer already set for this identifier stays.
void SetBlob(const ISC_QUAD& id, const std::vector<std::string>& segments) {
    detail::TheState().blobs[detail::KeyOf(id)].segments = segments;
}

void SetStreamBlob(const ISC_QUAD& id, const std::vector<std::string>& segments) {
    detail::TheState().blobs[detail::KeyOf(id)].segments = segments;
    detail::TheState().blobs[detail::KeyOf(id)].stream = true;
}

void SetBlobInfo(const ISC_QUAD& id, const std::string& answer) {
    detail::TheState().blobs[detail::KeyOf(id)].info = answer;
}

void SetOdsVersion(int version) { detail::TheState().odsVersion = version; }

void SetRecordsAnswer(const std::string& answer) { detail::TheState().recordsAnswer = answer; }

void OverstateSegments(unsigned short extra) { detail::TheState().segmentOverstatement = extra; }

void OverstateVaryingLengths(unsigned short extra) { detail::TheState().varyingOverstatement = extra; }

void SetReplicaMode(int mode) { detail::TheState().replicaMode = mode; }

void SetServiceAnswers(const std::vector<std::string>& answers) { detail::TheState().serviceAnswers = answers; }

LiveState Live() {
    const detail::State& state = detail::TheState();
    LiveState live;
    live.databases = static_cast<int>(state.databases.size());
    live.transactions = static_cast<int>(state.transactions.size());
    live.statements = static_cast<int>(state.statements.size());
    // Counts open handles, not the contents stored with SetBlob.
    live.blobs = static_cast<int>(state.openBlobs.size());
    live.expandedBlocks = static_cast<int>(state.expandedBlocks.size());
    std::lock_guard<std::recursive_mutex> lock(detail::StateMutex());
    live.eventRequests = static_cast<int>(state.queuedEvents.size());
    live.eventBlocks = static_cast<int>(state.eventBlocks.size());
    live.services = static_cast<int>(state.services.size());
    return live;
}

// The literals after the plus sign are joined at compile time, so the prefix and suffix macros
// must be string literals.
std::string ClientPath() {
    return std::string(FAKE_CLIENT_DIRECTORY) + "/" FAKE_CLIENT_PREFIX "fakefbclient" FAKE_CLIENT_SUFFIX;
}

std::string ObjectInterfaceClientPath() {
    return std::string(FAKE_CLIENT_DIRECTORY) + "/" FAKE_CLIENT_PREFIX "fakefbclient_object_interface" FAKE_CLIENT_SUFFIX;
}

// The name goes in as given, with no check that such a variant was built: isc_free gives
// fakefbclient_without_isc_free between prefix and suffix.
std::string ClientPathWithout(const std::string& function) {
    return std::string(FAKE_CLIENT_DIRECTORY) + "/" FAKE_CLIENT_PREFIX "fakefbclient_without_" + function +
           FAKE_CLIENT_SUFFIX;
}

}  // namespace fake
