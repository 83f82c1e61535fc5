// Why the calling thread's last operation failed, and the optional trace of
// failures. Every failure path reports here through one call; readers that
// merely give their zero output are not failures.
#ifndef VOREL_DIAGNOSTICS_H
#define VOREL_DIAGNOSTICS_H

#include <ibase.h>

#include "client/status.h"

// Failure paths stay out of line and out of the way of the calls they are
// reached from: the success path of a per-row call keeps its small frame.
#define VOREL_FAILURE_PATH __attribute__((noinline, cold))

namespace vorel {

class CClientApi;

// Size of the record's text, terminator included.
constexpr int kLastErrorSize = 2048;
// Characters of an operation's SQL that a trace line carries.
constexpr int kTracedSqlLength = 200;

// The library's own reasons for failures with no client call.
namespace reason {
constexpr const char* kNoPath = "the database object has no path";
constexpr const char* kNoStatement = "no SQL statement was given";
constexpr const char* kPathTooLong = "the database path is longer than the client's 32767-byte limit";
constexpr const char* kNotAttached = "the database is not attached";
constexpr const char* kNoDatabase = "the table's database was destroyed before it";
constexpr const char* kNoTransaction = "the table has no transaction";
constexpr const char* kStatementHeld = "the table's previous statement could not be released";
constexpr const char* kOutOfMemory = "out of memory";
constexpr const char* kNotExecuted = "no query has been executed on the table";
constexpr const char* kNoCursor = "no cursor is open on the table";
constexpr const char* kNoTableName = "no table name was given";
constexpr const char* kNotATableName =
    "the table name is not an identifier (Open takes a table name; ExecQuery runs SQL)";
constexpr const char* kCredentialsTooLong =
    "the user name or the password is longer than the 255 bytes a connection parameter can carry";
constexpr const char* kNoBlock = "the connection parameter block cannot be built (out of memory)";
}  // namespace reason

// What a thread knows of the public operation it is in: read and written on
// every operation, so it is small and, on ELF platforms, reached through the
// initial-exec TLS model (one instruction, no call per access). That model
// puts the library's whole thread-local block in the static TLS room, which
// is small for a library loaded with dlopen (a plugin host): the block must
// stay a few words, so the failure's details live on the heap, made at a
// thread's first failure (diagnostics.cpp).
struct OperationState {
    int depth;              // public operations the thread is inside
    bool quiet;             // inside a destructor's clean-up: nothing recorded
    bool failed;            // the thread's last operation failed
    const char* operation;  // the outermost operation's name, for the trace
    const char* sql;        // and its SQL, while it runs
};
#if defined(__ELF__)
#define VOREL_OPERATION_TLS __attribute__((tls_model("initial-exec")))
#else
#define VOREL_OPERATION_TLS
#endif
extern __thread OperationState currentOperation VOREL_OPERATION_TLS;

// Clears the thread's record: its last operation did not fail.
VOREL_FAILURE_PATH void ForgetFailure();

// The library is being unloaded: frees the record of every thread. Calls
// made after it record nothing; GetVorelLastError then gives -1 for a
// failure, as when its record could not be made.
void ReleaseThreadRecords();

// One public operation of the calling thread. The outermost one clears the
// thread's record when it starts; nested ones (a rewind inside ExecQuery, the
// commit of a table's destruction) leave it alone, so the first failure of the
// outermost operation is the one kept. A quiet operation (a destructor's
// clean-up) neither clears nor records anything.
class Operation {
public:
    enum Mode { kReported, kQuiet };

    explicit Operation(const char* name, const char* sql = nullptr, Mode mode = kReported) {
        OperationState& state = currentOperation;
        outermost = state.depth++ == 0;
        wasQuiet = state.quiet;
        if (mode == kQuiet) state.quiet = true;
        if (!outermost || state.quiet) return;
        state.operation = name;
        state.sql = sql;
        if (state.failed) ForgetFailure();
    }
    ~Operation() {
        OperationState& state = currentOperation;
        --state.depth;
        state.quiet = wasQuiet;
        if (outermost) {
            state.operation = nullptr;
            state.sql = nullptr;
        }
    }

    // The operation succeeded although a step inside it failed: the outermost
    // operation forgets that failure.
    void Succeeded() {
        if (outermost && !currentOperation.quiet && currentOperation.failed) ForgetFailure();
    }

    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

private:
    bool outermost;
    bool wasQuiet;
};

// A public operation that runs once per row and calls no other (MoveNext):
// when the thread's last operation did not fail, it costs the test of one
// flag, and everything else happens out of line on the way to a failure.
class LeafOperation {
public:
    explicit LeafOperation(const char* name) : name(name) {
        if (__builtin_expect(currentOperation.failed, false)) ForgetFailureOfLeaf();
    }
    // Records a failure of the operation: the client's status when status is
    // not null, else the library's reason (null reason: the table is not
    // ready, api says why).
    void Fail(const CClientApi* api, const ISC_STATUS* status, const char* reason) const {
        RecordLeafFailure(name, api, status, reason);
    }

    LeafOperation(const LeafOperation&) = delete;
    LeafOperation& operator=(const LeafOperation&) = delete;

private:
    // ForgetFailure when the leaf is the outermost reported operation.
    VOREL_FAILURE_PATH static void ForgetFailureOfLeaf();
    VOREL_FAILURE_PATH static void RecordLeafFailure(const char* name, const CClientApi* api, const ISC_STATUS* status,
                                  const char* reason);

    const char* name;
};

// A client call failed: its first error code and the client's own text.
VOREL_FAILURE_PATH void RecordClientFailure(CClientApi& api, const ISC_STATUS* status);
// A failure with no client call: -1 and the library's reason. api, when not
// null, names where the trace goes.
VOREL_FAILURE_PATH void RecordLibraryFailure(const CClientApi* api, const char* reason);
// The client table is missing or not ready: its reason.
VOREL_FAILURE_PATH void RecordNotReady(const CClientApi* api);
// A failure with no client call, traced where the table built so far says
// (it is never built for this).
VOREL_FAILURE_PATH void RecordLibraryFailure(const char* reason);

// A row of a batch failed at the client: RecordClientFailure, its text
// starting with the row's position ("row 2: ...").
VOREL_FAILURE_PATH void RecordRowFailure(CClientApi& api, const ISC_STATUS* status, long row);

// The thread's last failure, kept to be given again later (a batch's row that
// failed while rows were still being added, given again when the batch
// ends): its code and its whole text, asked of the client now where it is
// not known yet. Restore records it as the current operation's failure.
struct SavedFailure {
    long code;
    char text[kLastErrorSize];
};
VOREL_FAILURE_PATH void SaveLastFailure(SavedFailure& saved);
// SaveLastFailure, then the failure forgotten: for a reason of the
// library's that quotes the client's text, or a failure given again later.
VOREL_FAILURE_PATH void TakeLastFailure(SavedFailure& saved);
VOREL_FAILURE_PATH void RestoreFailure(const CClientApi* api, const SavedFailure& saved);

// A reader read nothing and says why. Readers are not operations (they run
// once per value, and one that reads its value records nothing): outside an
// operation this one replaces the thread's record, as the start of an
// operation would, with -1 and reason; inside one it records as any step.
VOREL_FAILURE_PATH void RecordReaderFailure(const char* reader, const char* reason);

// A described column of a type the library does not read.
void RecordUnboundColumn(CClientApi& api, const XSQLVAR& column, int index);

// IsFailure, recording the failure: the test of a client call whose failure
// fails the operation.
inline bool Failed(CClientApi& api, const ISC_STATUS* status) {
    if (!IsFailure(status)) return false;
    RecordClientFailure(api, status);
    return true;
}

}  // namespace vorel

#endif  // VOREL_DIAGNOSTICS_H
