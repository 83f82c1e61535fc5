// CTable: cursor names, the forward walk of a result, rewinding and counting.
#include <atomic>
#include <cstddef>
#include <cstdio>

#include "client/call_watch.h"
#include "client/client_api.h"
#include "client/diagnostics.h"
#include "client/status.h"
#include "table/input_values.h"
#include "table/table_internal.h"

using vorel::CClientApi;
using vorel::Failed;
using vorel::IsFailure;
using vorel::Operation;
using vorel::RecordLibraryFailure;
using vorel::ReadyClientApi;
using vorel::StatusVector;

namespace vorel {

// Number of the next cursor name, shared by every CTable of the process.
std::atomic<int> cursorCounter{0};

namespace {

// The largest number that still gives a six-character name ("C99999").
constexpr int kLastCursorNumber = 99999;

// What the client's fetch returns when there are no more rows.
constexpr ISC_STATUS kNoMoreRows = 100;

// Names a cursor may try before the query fails: each refused name is one
// held by another live statement of the attachment.
constexpr int kCursorNameTries = 100;

}  // namespace
}  // namespace vorel

// Names the next cursor: "C" and the counter in at least five digits. The
// counter starts over after the last six-character name so that every name
// fits cursorName.
void CTable::InitNewCursorName() {
    int number = vorel::cursorCounter.load(std::memory_order_relaxed);
    while (!vorel::cursorCounter.compare_exchange_weak(number, number >= vorel::kLastCursorNumber ? 0 : number + 1,
                                                       std::memory_order_relaxed)) {
    }
    std::snprintf(cursorName, sizeof cursorName, "C%0*d", 5, number);
}

// Positions on the first row. An open cursor is closed and the statement run
// again; it keeps its name, as does a cursor the library closed. Otherwise
// the cursor takes a new name. With [Connection] RoundTrips=fewest cursors
// are not named: the name's call waits for its answer, where the execution
// otherwise goes out with the first fetch.
bool CTable::MoveFirst() {
    Operation operation("MoveFirst");
    bool failed = false;
    const bool positioned = MoveToFirstRow(failed);
    // An empty result, or a step inside that failed and was recovered from,
    // is no failure of the move.
    if (!failed) operation.Succeeded();
    return positioned;
}

// MoveFirst, also telling whether it failed for a reason other than the end
// of the data or a statement that gives no cursor. Whatever fails, there is
// no current row afterwards.
bool CTable::MoveToFirstRow(bool& failed) {
    eof = true;
    failed = true;
    CloseKeptBlob();
    CloseBlobReader();
    if (!executed || database == nullptr) {
        RecordLibraryFailure(!executed ? vorel::reason::kNotExecuted : vorel::reason::kNoDatabase);
        return false;
    }
    CClientApi* api = ReadyClientApi();
    if (api == nullptr) return false;
    StatusVector status = {};
    const bool names = !api->FewestRoundTrips();
    if (cursorOpen || cursorClosed) {
        if (cursorOpen) {
            api->isc_dsql_free_statement(vorel::WatchedStatus(*api, database, status), &statement, DSQL_close);
            if (Failed(*api, status)) return false;
            cursorOpen = false;
            cursorClosed = true;
        }
        if (query == nullptr) {
            RecordLibraryFailure(api, vorel::reason::kNotExecuted);
            return false;
        }
        // A failed execution leaves the cursor closed and the statement
        // prepared: the next rewind tries again.
        if (!ReExecPreparedQuery()) return false;
        cursorClosed = false;
    } else if (names) {
        InitNewCursorName();
    }
    if (names) api->isc_dsql_set_cursor_name(vorel::WatchedStatus(*api, database, status), &statement, cursorName, 0);
    // A name another statement holds is refused; the client then keeps it for
    // this statement until it is prepared again, so each further name needs
    // the statement prepared and run anew.
    for (int tries = 1; IsFailure(status) && vorel::Carries(status, isc_dsql_cursor_redefined) &&
                        tries < vorel::kCursorNameTries;
         ++tries) {
        // A statement without an open cursor (an UPDATE, an INSERT with
        // RETURNING) is not run twice: it ran, and it gives no rows.
        api->isc_dsql_free_statement(vorel::WatchedStatus(*api, database, status), &statement, DSQL_close);
        if (IsFailure(status)) {
            failed = !vorel::Carries(status, isc_dsql_cursor_close_err);
            vorel::RecordClientFailure(*api, status);
            return false;
        }
        XSQLDA* descriptor = vorel::Descriptor(outDescriptor);
        if (query == nullptr || descriptor == nullptr) {
            RecordLibraryFailure(api, vorel::reason::kNotExecuted);
            return false;
        }
        cursorNamed = false;
        // Prepared again without a descriptor: the bound one keeps the
        // description its buffers were made for, whatever the client would
        // write into it now.
        api->isc_dsql_prepare(vorel::WatchedStatus(*api, database, status), &transaction, &statement, 0, query,
                              vorel::kDialect, nullptr);
        if (Failed(*api, status)) return false;
        if (!ReExecPreparedQuery()) return false;
        InitNewCursorName();
        api->isc_dsql_set_cursor_name(vorel::WatchedStatus(*api, database, status), &statement, cursorName, 0);
    }
    if (Failed(*api, status)) return false;
    cursorNamed = names;
    cursorOpen = true;
    const ISC_STATUS answer = api->isc_dsql_fetch(vorel::WatchedStatus(*api, database, status), &statement,
                                                  vorel::kDialect, vorel::Descriptor(outDescriptor));
    if (IsFailure(status)) {
        // A statement that ran but gives no cursor answers that none is open.
        failed = !vorel::Carries(status, isc_dsql_cursor_err);
        vorel::RecordClientFailure(*api, status);
        return false;
    }
    failed = false;
    eof = answer == vorel::kNoMoreRows;
    return !eof;
}

// Fetches the next row into the bound buffers. Past the end it still asks
// the client, which answers again that there are no more rows.
bool CTable::MoveNext() {
    const vorel::LeafOperation operation("MoveNext");
    // A failed fetch is no row, and not one to read again.
    eof = true;
    if (keptBlob != 0) CloseKeptBlob();
    if (blobStreams != nullptr) CloseBlobReader();
    if (!cursorOpen) {
        operation.Fail(vorel::CurrentClientApi(), nullptr, vorel::reason::kNoCursor);
        return false;
    }
    CClientApi* api = vorel::GetClientApi();
    if (api == nullptr || !api->IsReady()) {
        operation.Fail(api, nullptr, nullptr);
        return false;
    }
    // Called once per row: only the two entries that IsFailure reads start
    // clear; the client writes the vector itself.
    StatusVector status;
    status[0] = 0;
    status[1] = 0;
    const ISC_STATUS answer = api->isc_dsql_fetch(vorel::WatchedStatus(*api, database, status), &statement,
                                                  vorel::kDialect, vorel::Descriptor(outDescriptor));
    if (IsFailure(status)) {
        operation.Fail(api, status, nullptr);
        return false;
    }
    eof = answer == vorel::kNoMoreRows;
    return !eof;
}

// Positions on row n, counting from 1; n of 1 or less is the first row.
bool CTable::MoveOnN(long n) {
    Operation operation("MoveOnN");
    bool positioned = MoveFirst();
    for (long i = 1; positioned && i < n; ++i) positioned = MoveNext();
    return positioned;
}

bool CTable::IsEof() { return eof; }

// Counts the rows by walking the whole result, then rewinds to the first.
int CTable::GetRecordCount() {
    Operation operation("GetRecordCount");
    int count = 0;
    if (outDescriptor != nullptr && MoveFirst() && !IsEof()) {
        count = 1;
        while (MoveNext()) ++count;
    }
    MoveFirst();
    return count;
}

// Closes the open cursor, and nothing else: the statement stays prepared and
// the transaction stays as it is. The result is over: there is no current
// row to move on from.
void CTable::CloseCursor() {
    CloseKeptBlob();
    CloseBlobReader();
    // The client's own batch, an object of the client, goes before it.
    vorel::SetClientBatchAside(inputValues);
    // The statement an ExecImmediateQuery with values kept for
    // GetRowsAffected holds the cursor of a SELECT open: closed too (one
    // that opened none refuses the close, which changes nothing).
    isc_stmt_handle* counted = vorel::CountedStatement(inputValues);
    if (counted != nullptr) {
        CClientApi* api = ReadyClientApi();
        if (api == nullptr) return;
        StatusVector status = {};
        api->isc_dsql_free_statement(vorel::WatchedStatus(*api, database, status), counted, DSQL_close);
    }
    if (!cursorOpen || statement == 0) return;
    CClientApi* api = ReadyClientApi();
    if (api == nullptr) return;
    StatusVector status = {};
    api->isc_dsql_free_statement(vorel::WatchedStatus(*api, database, status), &statement, DSQL_close);
    if (IsFailure(status)) return;
    cursorOpen = false;
    cursorClosed = true;
    eof = true;
}

// The cursor of a statement run again by ReExecQuery. The name a statement
// is given stays with it through its re-executions until it is prepared
// again, so it is named once per preparation, and the execution then goes
// out with the first fetch. With RoundTrips=fewest it is not named at all.
bool CTable::NameCursorOnce() {
    CClientApi* api = ReadyClientApi();
    if (api == nullptr) return false;
    if (api->FewestRoundTrips() || cursorNamed) return true;
    if (cursorName[0] == '\0') InitNewCursorName();
    StatusVector status = {};
    api->isc_dsql_set_cursor_name(vorel::WatchedStatus(*api, database, status), &statement, cursorName, 0);
    if (Failed(*api, status)) return false;
    cursorNamed = true;
    return true;
}
