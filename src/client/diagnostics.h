// Why the calling thread's last operation failed, and the optional trace of
// failures. Every failure path reports here through one call; readers that
// merely give their zero output are not failures.
#ifndef VOREL_DIAGNOSTICS_H
#define VOREL_DIAGNOSTICS_H

#include <ibase.h>

#include "database/status.h"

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
constexpr const char* kNoDatabase = "the table has no database";
constexpr const char* kNoTransaction = "the table has no transaction";
constexpr const char* kStatementHeld = "the table's previous statement could not be released";
constexpr const char* kOutOfMemory = "out of memory";
constexpr const char* kNotExecuted = "no query has been executed on the table";
constexpr const char* kNoCursor = "no cursor is open on the table";
constexpr const char* kNoTableName = "no table name was given";
}  // namespace reason

// One public operation of the calling thread. The outermost one clears the
// thread's record when it starts; nested ones (a rewind inside ExecQuery, the
// commit of a failed preparation) leave it alone, so the first failure of the
// outermost operation is the one kept. A quiet operation (a destructor's
// clean-up) neither clears nor records anything.
class Operation {
public:
    enum Mode { kReported, kQuiet };

    explicit Operation(const char* name, const char* sql = nullptr, Mode mode = kReported);
    ~Operation();

    // The operation succeeded although a step inside it failed: the outermost
    // operation forgets that failure.
    void Succeeded();

    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

private:
    bool outermost;
    bool wasQuiet;
};

// A client call failed: its first error code and the client's own text.
void RecordClientFailure(CClientApi& api, const ISC_STATUS* status);
// A failure with no client call: -1 and the library's reason. api, when not
// null, names where the trace goes.
void RecordLibraryFailure(const CClientApi* api, const char* reason);
// The client table is missing or not ready: its reason.
void RecordNotReady(const CClientApi* api);
// A failure with no client call, traced where the table built so far says
// (it is never built for this).
void RecordLibraryFailure(const char* reason);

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
