// CTable: construction, the transaction, immediate execution and the release
// of everything the object owns.
#include <cstdlib>
#include <cstring>

#include "client/call_watch.h"
#include "client/client_api.h"
#include "client/diagnostics.h"
#include "client/status.h"
#include "client/live_tables.h"
#include "client/process_life.h"
#include "client/transaction_options.h"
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
namespace {

constexpr const char* kTransactionInUse =
    "the table's transaction has run a statement: end the transaction first (Commit or RollBack), then set its "
    "options";

// Starts a transaction with options on the attachment db, in transaction
// (0): the client runs SET TRANSACTION on a zero handle by starting a
// transaction with those options in it.
bool StartWithOptions(CClientApi& api, CDataBase* database, isc_db_handle db, isc_tr_handle& transaction,
                      const char* options) {
    const std::size_t size = sizeof kSetTransaction + std::strlen(options);
    char* sql = static_cast<char*>(std::malloc(size));
    if (sql == nullptr) {
        RecordLibraryFailure(&api, reason::kOutOfMemory);
        return false;
    }
    std::memcpy(sql, kSetTransaction, sizeof kSetTransaction - 1);
    std::memcpy(sql + sizeof kSetTransaction - 1, options, size - (sizeof kSetTransaction - 1));
    StatusVector status = {};
    api.isc_dsql_execute_immediate(WatchedStatus(api, database, status), &db, &transaction, 0, sql, kDialect, nullptr);
    std::free(sql);
    return !Failed(api, status);
}

// Ends the transaction of the table on database with the client call given
// (commit or rollback). On failure the handle stays set, so the host may
// retry.
bool EndTransaction(CDataBase* database, isc_tr_handle& transaction,
                    ISC_STATUS (CClientApi::*end)(ISC_STATUS*, isc_tr_handle*)) {
    if (transaction == 0) {
        RecordLibraryFailure(reason::kNoTransaction);
        return false;
    }
    CClientApi* api = ReadyClientApi();
    if (api == nullptr) return false;
    StatusVector status = {};
    const CallKind kind = end == &CClientApi::isc_commit_transaction ? CallKind::kCommit : CallKind::kCall;
    (api->*end)(WatchedStatus(*api, database, status, kind), &transaction);
    if (Failed(*api, status)) return false;
    transaction = 0;
    return true;
}

}  // namespace
}  // namespace vorel

CTable::CTable(CDataBase& db, const char*)
    : database(&db),
      query(nullptr),
      outDescriptor(nullptr),
      transaction(0),
      statement(0),
      cursorName{},
      cursorOpen(false),
      eof(true),
      prepared(false),
      executed(false),
      lastValueNull(false),
      cursorClosed(false),
      rowAtExecution(false),
      rowReturned(false),
      rowsCounted(false),
      nameLookup(nullptr),
      inputValues(nullptr),
      transactionOptions(nullptr),
      transactionUsed(false),
      workLost(kNoWorkLost),
      cursorNamed(false),
      preparedInTransaction(false),
      keptBlob(0),
      keptBlobColumn(-1),
      blobStreams(nullptr),
      previousLive(nullptr),
      nextLive(nullptr) {
    Operation operation("CTable");
    vorel::LiveTables::Add(*this);
    // An object built on a detached database, or before the client is ready,
    // starts its transaction on first use instead; the detached database is
    // then no failure of the construction.
    if (database->dbHandle != 0 && !AttachmentEndedWithUnload()) InitTransaction();
}

CTable::~CTable() {
    Operation quiet("~CTable", nullptr, Operation::kQuiet);
    vorel::LiveTables::Remove(*this);
    CleanAllAtEnd();
    vorel::FreeBlobStreams(blobStreams);
    vorel::FreeValues(inputValues);
    std::free(transactionOptions);
}

void* CTable::operator new(std::size_t size) noexcept { return std::malloc(size); }

void CTable::operator delete(void* block) noexcept { std::free(block); }

// Starts the object's transaction: with the table's options, else those of
// [Transaction] Options, else with the client's default parameters.
bool CTable::InitTransaction() {
    if (transaction != 0) return false;
    if (AttachmentEndedWithUnload()) return false;
    if (database == nullptr || database->dbHandle == 0) {
        RecordLibraryFailure(database == nullptr ? vorel::reason::kNoDatabase : vorel::reason::kNotAttached);
        return false;
    }
    CClientApi* api = ReadyClientApi();
    if (api == nullptr) return false;
    transactionUsed = false;
    // A statement prepared before reads the metadata as an earlier
    // transaction saw it.
    preparedInTransaction = false;
    isc_db_handle db = database->dbHandle;
    const char* options = transactionOptions != nullptr ? transactionOptions : api->TransactionOptions();
    bool started = false;
    if (*options != '\0') {
        started = vorel::StartWithOptions(*api, database, db, transaction, options);
    } else {
        StatusVector status = {};
        api->isc_start_transaction(vorel::WatchedStatus(*api, database, status), &transaction, 1, &db, 0, nullptr);
        started = !Failed(*api, status);
    }
    if (started) workLost = kNoWorkLost;
    return started;
}

// A database whose attachment ended with an unloaded client forgets its
// handle here, at its tables' first use of it: a later load of the client
// may have handed out the same value for another attachment.
bool CTable::AttachmentEndedWithUnload() {
    if (database == nullptr || database->loadGeneration == 0 ||
        database->loadGeneration == vorel::LoadGeneration() + 1)
        return false;
    database->dbHandle = 0;
    RecordLibraryFailure(vorel::kUnloadedHandles);
    return true;
}

bool CTable::TransactionForStatement() {
    if (transaction == 0 && !InitTransaction()) return false;
    transactionUsed = true;
    return true;
}

// The options are checked before anything else; then the unused transaction
// the table holds is rolled back and one with the new options started, and
// when the server refuses them, one with the options before them.
bool CTable::SetTransactionOptions(const char* options) {
    Operation operation("SetTransactionOptions", options);
    const std::size_t length = options != nullptr ? std::strlen(options) : 0;
    char* chosen = nullptr;
    if (!vorel::NoTransactionOptions(options, length)) {
        char reason[256];
        if (!vorel::AreTransactionOptions(options, length, reason, sizeof reason)) {
            RecordLibraryFailure(reason);
            return false;
        }
        chosen = static_cast<char*>(std::malloc(length + 1));
        if (chosen == nullptr) {
            RecordLibraryFailure(vorel::reason::kOutOfMemory);
            return false;
        }
        std::memcpy(chosen, options, length + 1);
    }
    if (database == nullptr || (transaction != 0 && transactionUsed)) {
        std::free(chosen);
        RecordLibraryFailure(database == nullptr ? vorel::reason::kNoDatabase : vorel::kTransactionInUse);
        return false;
    }
    char* previous = transactionOptions;
    // Detached: the server sees them when the first transaction starts.
    if (database->dbHandle == 0) {
        transactionOptions = chosen;
        std::free(previous);
        return true;
    }
    const bool held = transaction != 0;
    if (held && !vorel::EndTransaction(database, transaction, &CClientApi::isc_rollback_transaction)) {
        std::free(chosen);
        return false;
    }
    transactionOptions = chosen;
    if (InitTransaction()) {
        std::free(previous);
        return true;
    }
    transactionOptions = previous;
    std::free(chosen);
    if (held && database->dbHandle != 0) InitTransaction();
    return false;
}

// Allocates the statement handle on the attachment.
bool CTable::InitStatement() {
    if (AttachmentEndedWithUnload()) return false;
    if (database == nullptr || database->dbHandle == 0 || statement != 0) {
        RecordLibraryFailure(database == nullptr      ? vorel::reason::kNoDatabase
                             : database->dbHandle == 0 ? vorel::reason::kNotAttached
                                                       : vorel::reason::kStatementHeld);
        return false;
    }
    CClientApi* api = ReadyClientApi();
    if (api == nullptr) return false;
    isc_db_handle db = database->dbHandle;
    StatusVector status = {};
    api->isc_dsql_allocate_statement(vorel::WatchedStatus(*api, database, status), &db, &statement);
    return !Failed(*api, status);
}

bool CTable::ExecImmediateQuery(const char* sql) {
    Operation operation("ExecImmediateQuery", sql);
    ReleaseQuery();
    DropStatement();
    ReleaseSQLDA();
    eof = true;
    if (sql == nullptr) {
        RecordLibraryFailure(vorel::reason::kNoStatement);
        return false;
    }
    const std::size_t size = std::strlen(sql) + 1;
    query = static_cast<char*>(std::malloc(size));
    if (query == nullptr) {
        RecordLibraryFailure(vorel::reason::kOutOfMemory);
        return false;
    }
    std::memcpy(query, sql, size);
    if (database == nullptr) {
        RecordLibraryFailure(vorel::reason::kNoDatabase);
        return false;
    }
    if (!TransactionForStatement()) return false;
    CClientApi* api = ReadyClientApi();
    if (api == nullptr) return false;
    if (vorel::HoldsValues(inputValues)) return RunWithValues();
    isc_db_handle db = database->dbHandle;
    StatusVector status = {};
    api->isc_dsql_execute_immediate(vorel::WatchedStatus(*api, database, status), &db, &transaction, 0, query,
                                    vorel::kDialect, nullptr);
    return !Failed(*api, status);
}

bool CTable::Commit() {
    Operation operation("Commit");
    CloseKeptBlob();
    CloseBlobReader();
    DropBlobParams();
    if (transaction == 0 && (AttachmentEndedWithUnload() || workLost != kNoWorkLost)) return RecordLostWork();
    return vorel::EndTransaction(database, transaction, &CClientApi::isc_commit_transaction);
}

bool CTable::RollBack() {
    Operation operation("RollBack");
    CloseKeptBlob();
    CloseBlobReader();
    DropBlobParams();
    if (transaction == 0 && (AttachmentEndedWithUnload() || workLost != kNoWorkLost)) return RecordLostWork();
    return vorel::EndTransaction(database, transaction, &CClientApi::isc_rollback_transaction);
}

// Closes the cursor and frees the statement. Ending the transaction has
// already closed the cursor on the client's side, and the client then
// refuses the close; dropping closes it as well, so a failed close goes on
// to the drop and the cursor counts as closed once the drop succeeds.
void CTable::DropStatement() {
    cursorClosed = false;
    cursorNamed = false;
    CloseKeptBlob();
    CloseBlobReader();
    rowsCounted = false;
    // A batch made on the statement goes before it.
    if (inputValues != nullptr) vorel::ReleaseBatch(*vorel::Of(inputValues));
    if (statement == 0 && !vorel::HoldsCountedStatement(inputValues)) return;
    CClientApi* api = ReadyClientApi();
    if (api == nullptr) return;
    vorel::DropCountedStatement(*api, database, inputValues);
    if (statement == 0) return;
    StatusVector status = {};
    if (cursorOpen) {
        api->isc_dsql_free_statement(vorel::WatchedStatus(*api, database, status), &statement, DSQL_close);
        if (!IsFailure(status)) cursorOpen = false;
        if (statement == 0) return;  // forgotten with an aborted attachment
    }
    StatusVector dropStatus = {};
    api->isc_dsql_free_statement(vorel::WatchedStatus(*api, database, dropStatus), &statement, DSQL_drop);
    if (IsFailure(dropStatus)) return;  // the handle stays set
    statement = 0;
    cursorOpen = false;
}

void CTable::ReleaseQuery() {
    std::free(query);
    query = nullptr;
}

// Frees the descriptor with the buffers bound to its described columns, and
// the markers' descriptor.
void CTable::ReleaseSQLDA() {
    vorel::ReleaseMarkers(inputValues);
    rowAtExecution = false;
    rowReturned = false;
    XSQLDA* descriptor = vorel::Descriptor(outDescriptor);
    if (descriptor == nullptr) return;
    const int bound = descriptor->sqld < descriptor->sqln ? descriptor->sqld : descriptor->sqln;
    const bool own = !vorel::IsBoundInPlace(*descriptor);
    for (int i = 0; i < bound; ++i) {
        XSQLVAR& column = descriptor->sqlvar[i];
        if (own) {
            std::free(column.sqldata);
            std::free(column.sqlind);
        }
        column.sqldata = nullptr;
        column.sqlind = nullptr;
    }
    std::free(descriptor);
    outDescriptor = nullptr;
    std::free(nameLookup);
    nameLookup = nullptr;
}

// Commit and RollBack of work that died with its attachment: false, with
// how it died.
bool CTable::RecordLostWork() {
    if (workLost == kNoWorkLost) return false;  // recorded by AttachmentEndedWithUnload
    RecordLibraryFailure(workLost == kLostWithUnload
                             ? vorel::kUnloadedHandles
                             : "the table's transaction ended with its attachment, which the call's deadline "
                               "([Connection] CallTimeout) aborted: the work not committed before is lost (a commit "
                               "that the deadline ended may have taken effect; Connect attaches the database anew)");
    return false;
}

// Releases everything and commits the pending work.
void CTable::CleanAll() {
    ReleaseQuery();
    DropStatement();
    Commit();
    ReleaseSQLDA();
    eof = true;
}

// CleanAll at the end of the object's use (its destruction, or its
// database's): a commit that fails (a trigger refusing it) is followed by a
// rollback. That work could never be committed, and a transaction left open
// would keep the attachment from ending.
void CTable::CleanAllAtEnd() {
    CleanAll();
    if (transaction != 0) RollBack();
}

// The database is being destroyed while this object lives: its work ends as
// destruction would end it, before the database detaches. Handles the
// client refused to release go with the attachment. LiveTables then takes
// the database away from the object.
void CTable::LeaveDatabase() {
    CleanAllAtEnd();
    ForgetBlobStreams();
    transaction = 0;
    statement = 0;
    keptBlob = 0;
    cursorOpen = false;
    cursorClosed = false;
}

// The handles died with the aborted attachment: they are dropped without a
// client call. The descriptor stays until the next query or destruction
// frees it.
void CTable::ForgetAttachment(LostWork lost) {
    if (transaction != 0) workLost = lost;
    ForgetBlobStreams();
    transaction = 0;
    statement = 0;
    keptBlob = 0;
    cursorOpen = false;
    cursorNamed = false;
    eof = true;
    prepared = false;
    executed = false;
    rowReturned = false;
    rowsCounted = false;
    vorel::ForgetCountedStatement(inputValues);
}
