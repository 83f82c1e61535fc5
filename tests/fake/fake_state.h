// The fake client's shared state, as the entry points see it. Lives in
// libfakefbstate.so so that the test and every fake variant share one copy.
#ifndef FAKE_STATE_H
#define FAKE_STATE_H

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fake_control.h"

namespace fake::detail {

using BlobKey = std::pair<std::int64_t, std::uint32_t>;

inline BlobKey KeyOf(const ISC_QUAD& id) { return {id.gds_quad_high, id.gds_quad_low}; }

struct StoredBlob {
    std::vector<std::string> segments;
    std::optional<std::string> info;  // scripted raw isc_blob_info answer
    bool stream = false;              // made a stream blob: isc_seek_blob moves in it
};

struct Attachment {
    std::string path;
};

struct Transaction {
    std::vector<isc_db_handle> databases;
};

struct Statement {
    isc_db_handle database = 0;
    bool prepared = false;
    std::string sql;
    Result result;
    bool cursorOpen = false;
    isc_tr_handle cursorTransaction = 0;  // the transaction the cursor was opened in
    std::size_t nextRow = 0;
    std::string cursorName;       // the name the client keeps for the statement
    int markers = 0;              // the ? markers of its text, outside quotes
    bool cursorNameHeld = false;  // the engine took it: no other statement may have it
    int executions = 0;           // since it was prepared
};

struct OpenBlob {
    BlobKey id;
    isc_tr_handle transaction = 0;
    std::size_t segment = 0;  // index of the stored segment being read
    std::size_t offset = 0;   // bytes of it already handed out
    bool writing = false;     // made by isc_create_blob2: stored when closed
    bool stream = false;      // made with isc_bpb_type_stream in its parameter block
    std::vector<std::string> written;  // the segments put so far
};

// One request of isc_que_events: the names of its event block and the
// counts the block held when it was queued.
struct QueuedEvents {
    isc_db_handle database = 0;
    std::vector<std::string> names;
    std::vector<ISC_ULONG> counts;
    ISC_EVENT_CALLBACK callback = nullptr;
    void* argument = nullptr;
};

struct State {
    std::vector<Call> calls;
    std::map<std::string, int> callCounts;                 // calls made, by name
    std::map<std::string, std::map<int, Answer>> answers;  // by name, by call number
    Result defaultResult;
    std::map<std::string, Result> results;  // by exact text
    std::map<BlobKey, StoredBlob> blobs;

    std::map<isc_db_handle, Attachment> databases;
    std::map<isc_tr_handle, Transaction> transactions;
    std::map<isc_stmt_handle, Statement> statements;
    std::map<isc_blob_handle, OpenBlob> openBlobs;
    std::map<void*, std::size_t> expandedBlocks;  // block, its length

    unsigned int nextDatabase = 1001;
    unsigned int nextTransaction = 2001;
    unsigned int nextStatement = 3001;
    unsigned int nextBlob = 4001;
    std::uint32_t nextCreatedBlob = 90001;  // low word of the next blob made
    int odsVersion = 12;                    // what isc_database_info answers (SetOdsVersion)
    std::string recordsAnswer;              // isc_info_sql_records' raw answer (SetRecordsAnswer), "" for the counts
    unsigned short segmentOverstatement = 0;  // added to each count isc_get_segment reports (OverstateSegments)
    unsigned short varyingOverstatement = 0;  // added to each VARCHAR's length prefix a fetch writes
    // What isc_database_info answers for fb_info_replica_mode
    // (SetReplicaMode): -1 as Firebird 3 does, an unknown item.
    int replicaMode = -1;

    // Events: the server's count of each name (every name starts at 1, so
    // that a fresh block, whose counts are 0, is answered at once: the
    // registration's notification), the requests queued, and the blocks
    // isc_event_block made (released by isc_free).
    std::map<std::string, ISC_ULONG> eventCounts;
    std::map<ISC_LONG, QueuedEvents> queuedEvents;
    std::map<void*, std::size_t> eventBlocks;
    ISC_LONG nextEventId = 5001;
    bool answersRegistration = true;  // AnswerEventRegistration

    // The service manager: attached services, and the answers of the
    // queries to come (SetServiceAnswers), taken from the front.
    std::set<isc_svc_handle> services;
    unsigned int nextService = 5001;
    std::vector<std::string> serviceAnswers;
};

State& TheState();

// Held by the calls that threads of the library may make while the test's
// thread makes others (the event entry points, the record of every call,
// the answers scripted); recursive, so that one call may take it twice.
std::recursive_mutex& StateMutex();

// The server's count of a name (1 when never posted).
ISC_ULONG EventCount(const std::string& name);
// An event block as the client lays it out: version 1, then per name its
// length, its bytes and its count (4 bytes, least significant first).
std::string EventBuffer(const std::vector<std::string>& names, const std::vector<ISC_ULONG>& counts);
// The names and counts of an event block; false for a malformed one.
bool ReadEventBuffer(const unsigned char* buffer, long length, std::vector<std::string>& names,
                     std::vector<ISC_ULONG>& counts);
// Answers every queued request one of whose names the server counts
// otherwise than its block, or all of them with an empty notification when
// lost; the callbacks are called on the calling thread, outside the lock.
void DeliverEvents(bool lost = false);

// Blocks the calling thread until fb_cancel_operation ends the blocked call
// (abort; raise too when endsOnRaise), or 30 s pass; returns the error the
// call fails with.
// With answersOnRaise a raise ends the wait too: 0 is returned, and the
// cancel is left pending.
ISC_STATUS WaitForCancel(bool endsOnRaise, bool answersOnRaise);
// True once for a cancel left pending, which it clears.
bool TakePendingCancel();
// fb_cancel_operation was called with this option: ends a blocked call;
// fb_cancel_disable clears a pending cancel.
void NoteCancel(int option);

// Counts the call and returns the answer scripted for it, if any.
std::optional<Answer> TakeAnswer(const std::string& function);
void Record(Call call);
// Waits while calls of this function are held (Hold), from any thread.
void WaitIfHeld(const char* function);
// With FAKE_CLIENT_LOG naming a file, appends the line to it; every recorded
// call is logged so, for tests of a process that is gone when they look.
void Log(const char* line);

}  // namespace fake::detail

#endif  // FAKE_STATE_H
