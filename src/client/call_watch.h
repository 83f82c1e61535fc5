// The deadline of client calls made for an attachment ([Connection]
// CallTimeout): one watcher thread for the process ends a call that has not
// returned in time, first by cancelling the running statement, then by
// aborting the attachment.
#ifndef VOREL_CALL_WATCH_H
#define VOREL_CALL_WATCH_H

#include <ibase.h>

#include "client/client_api.h"

class CDataBase;

namespace vorel {

// What the call is, for the reason given when it is ended: the outcome of an
// ended commit is unknown.
enum class CallKind { kCall, kCommit };

// Watches one client call for the database given: the status vector the
// call is passed, made in the call's own argument list, so that it lives
// exactly as long as the call:
//     api->isc_dsql_fetch(WatchedStatus(*api, database, status), ...);
// Without a call timeout configured, or with no database, it is the status
// vector and nothing more (one test of the setting). With one, the call is
// entered in the watcher's table before it is made and taken out when it
// returns. When the watcher had to end it, the reason is recorded, and
// after an abort the status says the call failed, the dead attachment is
// released (one detach, whose answer is ignored), the database object is
// detached and its tables forget their handles on it: no client call is
// made on any of them again.
class WatchedStatus {
public:
    WatchedStatus(CClientApi& api, CDataBase* database, ISC_STATUS* status, CallKind kind = CallKind::kCall)
        : status(status), slot(-1) {
        // The rest is written only for a watched call: an unwatched one (a
        // fetch per row) pays for the test and two stores alone.
        if (api.CallTimeout() != 0 && database != nullptr) Enter(api, *database, kind);
    }
    ~WatchedStatus() {
        if (slot >= 0) Leave();
    }
    operator ISC_STATUS*() const { return status; }

    WatchedStatus(const WatchedStatus&) = delete;
    WatchedStatus& operator=(const WatchedStatus&) = delete;

private:
    void Enter(CClientApi& api, CDataBase& database, CallKind kind);
    void Leave();

    ISC_STATUS* status;
    int slot;  // in the watcher's table; -1: not watched, and nothing below is set
    CallKind kind;
    CDataBase* database;
    CClientApi* api;
    unsigned long long entry;  // the slot's state as the call entered it
};

// The part of CDataBase the watch reads and changes (a friend of it).
class CallWatch {
public:
    // The attachment handle of database.
    static isc_db_handle Attachment(const CDataBase& database);
    // The attachment was aborted: the object counts as detached, and its
    // tables forget every handle they held on it.
    static void Abandon(CDataBase& database);
};

// Stops the watcher thread and waits for it to end: before the client is
// unloaded, and at exit. The next watched call starts it again.
void StopWatcher();

}  // namespace vorel

#endif  // VOREL_CALL_WATCH_H
