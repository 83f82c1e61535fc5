// CClientApi, GetClientApi, DestroyClientApi, KillVorelInstance and the load
// and unload hooks of the library.
#include "client/client_api.h"

#if !defined(_WIN32)
#include <pthread.h>
#endif

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "client/call_watch.h"
#include "client/diagnostics.h"
#include "client/live_tables.h"
#include "client/wipe.h"
#include "vorel.h"

// The table is typed from the client header's own prototypes; two of them
// are marked deprecated there, and naming them is all that is done here.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace vorel {

char modulePath[kModulePathSize];
std::atomic<CClientApi*> clientApi{nullptr};

namespace {

// Guards building and destroying the table, and the exit-time state below.
// Threads that find the table built never take it.
std::mutex clientMutex;

// True once the exit handlers of the process have run up to the client's own
// exit-time teardown: the client must not be called after that. The table
// is then set aside here, and destroyed when the library unloads.
bool clientShutDown = false;
CClientApi* shutDownApi = nullptr;
bool exitHookRegistered = false;
// Set once the client loaded now has attached and the exit handler stands
// in front of its teardown.
std::atomic<bool> attachHookRegistered{false};
// Set by the library's detach on Windows (OnLibraryDetach): no table is built
// after it, and the exit handlers, which the C runtime of a DLL runs after
// DllMain at the detach, find their work done.
std::atomic<bool> libraryDetached{false};

// Set in a child process forked after the client was loaded: the client's
// attachments, statements and threads are the parent's, and the child makes
// no client call for them, nor for anything else (the client's state was
// copied at the fork, in the middle of whatever its threads were doing).
// Read before any lock is taken: a lock held by another thread of the parent
// at the fork stays held in the child.
std::atomic<bool> forkedChild{false};
// Whether a client has been loaded in this process, or in the parent it was
// forked from (a client that was unloaded again may still be mapped).
std::atomic<bool> clientLoaded{false};

#if !defined(_WIN32)
// The child of a fork: the table is set aside if a client was ever loaded.
void OnForkedChild() {
    if (!clientLoaded.load(std::memory_order_relaxed)) return;
    forkedChild.store(true, std::memory_order_release);
    clientApi.store(nullptr, std::memory_order_release);
}
#endif

// From now on GetClientApi answers null, without building anything.
void ShutClientDown() {
    std::lock_guard<std::mutex> lock(clientMutex);
    // The watcher calls the client: it ends before the client's teardown.
    StopWatcher();
    clientShutDown = true;
    CClientApi* api = clientApi.exchange(nullptr, std::memory_order_acq_rel);
    if (api != nullptr) shutDownApi = api;
}

// Exit handlers run in the reverse order of their registration, and the
// client registers its exit-time teardown in two parts: one when it is
// loaded, the other (a plugin's) at its first attachment.
//
// This one is registered before the client is first loaded, so it runs
// after every exit handler the client registers: objects that the exit
// handlers destroy later still find no client.
void OnClientShutDown() {
    if (!libraryDetached.load(std::memory_order_acquire) && !forkedChild.load(std::memory_order_acquire))
        ShutClientDown();
}

// This one is registered after the first attachment, so it runs before both
// parts of the client's teardown. The Firebird 3 client crashes in that
// teardown while a cursor is open on a server attachment, so the open
// cursors are closed first: the close only, so that a transaction left
// pending stays the server's to roll back. Objects destroyed after it, such
// as statics made before the first attachment, then find no client and end
// with their failure results instead of calling into a client torn down.
void OnClientExit() {
    if (libraryDetached.load(std::memory_order_acquire) || forkedChild.load(std::memory_order_acquire)) return;
    if (clientApi.load(std::memory_order_acquire) != nullptr) LiveTables::CloseCursors();
    ShutClientDown();
}

// The process holds one registration of OnClientExit at any time. A client
// loaded again after KillVorelInstance registers its teardown anew at its
// first attachment, after the handler registered for the load before, which
// would then run too late. So each first attachment of a load retires the
// handler registered before and registers it again, in front of the teardown
// just registered. On Linux the handler is registered under a handle of its
// own, so that __cxa_finalize can retire it (it then runs and does nothing);
// where that is not at hand (Windows, whose exit order the platform layer
// describes), it is registered once.
#if defined(_WIN32)
bool exitHandlerRegistered = false;
void RegisterExitHandler() {
    if (!exitHandlerRegistered) exitHandlerRegistered = std::atexit(OnClientExit) == 0;
}
void RetireExitHandler() {}
#else
}  // namespace
}  // namespace vorel
extern "C" int __cxa_atexit(void (*function)(void*), void* argument, void* handle);
extern "C" void __cxa_finalize(void* handle);
namespace vorel {
namespace {

char exitHandlerHandle;
bool exitHandlerRegistered = false;
std::atomic<bool> exitHandlerRetiring{false};

void OnClientExitEntry(void*) {
    if (!exitHandlerRetiring.load(std::memory_order_acquire)) OnClientExit();
}

// Retires the registered handler, if any; under clientMutex (but in a
// forked child's unload).
void RetireExitHandler() {
    if (!exitHandlerRegistered) return;
    exitHandlerRetiring.store(true, std::memory_order_release);
    __cxa_finalize(&exitHandlerHandle);
    exitHandlerRetiring.store(false, std::memory_order_release);
    exitHandlerRegistered = false;
}

// Registers the handler in front of every exit handler registered so far,
// retiring the one before; under clientMutex.
void RegisterExitHandler() {
    RetireExitHandler();
    exitHandlerRegistered = __cxa_atexit(OnClientExitEntry, nullptr, &exitHandlerHandle) == 0;
}
#endif

constexpr const char* kEntryPointNames[] = {
#define VOREL_ENTRY_NAME(name) #name,
    VOREL_CLIENT_ENTRY_POINTS(VOREL_ENTRY_NAME)
#undef VOREL_ENTRY_NAME
};
static_assert(sizeof kEntryPointNames / sizeof kEntryPointNames[0] == kEntryPointCount,
              "the client table has 25 entry points");

// Calls a resolved entry point with its own prototype, or answers 1 when it
// is missing, leaving the status vector as the caller passed it.
template <typename Prototype, typename... Args>
auto Forward(void* entry, Args... args) {
    if (entry == nullptr) return decltype(reinterpret_cast<Prototype>(entry)(args...))(1);
    return reinterpret_cast<Prototype>(entry)(args...);
}

}  // namespace

bool CClientApi::BindOutputInPlace(isc_stmt_handle* statement, XSQLDA* descriptor) {
    return objectHandles != nullptr && IsObjectHandleOf(*statement) &&
           ObjectBindOutput(objectHandles, statement, descriptor);
}

CClientApi::CClientApi() : library(nullptr), entry_isc_free(nullptr), ready(false) {
#define VOREL_CLEAR_ENTRY(name) entry_##name = nullptr;
    VOREL_CLIENT_ENTRY_POINTS(VOREL_CLEAR_ENTRY)
#undef VOREL_CLEAR_ENTRY

    const SettingRow* refused = nullptr;
    char configuration[kModulePathSize];
    if (modulePath[0] != '\0' && platform::ConfigurationPath(modulePath, configuration, sizeof configuration)) {
        refused = ReadSettings(configuration, settings);
        // The first reason the table cannot be used, for GetVorelLastError:
        // the client path (one too long for the buffer is not loaded: cut, it
        // would name another file), the client's load, then the other settings
        // in the table's order. Setting names only: a key's value is never shown.
        if (refused != &kSettingRows[0]) {
            library.Load(settings.clientPath);
            if (!library.IsLoaded() && std::strcmp(settings.clientPath, "error") == 0)
                NoteReason("no Firebird client is named: %s lacks [ConfigPath] PathName (or cannot be read)",
                           configuration);
            else if (!library.IsLoaded())
                NoteReason("the Firebird client '%s' named in %s could not be loaded", settings.clientPath,
                           configuration);
        }
        if (refused != nullptr)
            NoteReason("[%s] %s in %s %s", refused->section, refused->key, configuration, refused->refusal);
    } else {
        NoteReason("no configuration file: the path of the library's own module is unknown or too long");
    }

    bool all = true;
    void** entries[] = {
#define VOREL_ENTRY_SLOT(name) &entry_##name,
        VOREL_CLIENT_ENTRY_POINTS(VOREL_ENTRY_SLOT)
#undef VOREL_ENTRY_SLOT
    };
    for (int i = 0; i < kEntryPointCount; ++i) {
        *entries[i] = library.Resolve(kEntryPointNames[i]);
        if (*entries[i] == nullptr && all && library.IsLoaded())
            NoteReason("the Firebird client '%s' lacks the entry point %s", library.Path(), kEntryPointNames[i]);
        all = all && *entries[i] != nullptr;
    }
    entry_isc_free = library.Resolve("isc_free");
    entry_fb_interpret = library.Resolve("fb_interpret");
    entry_isc_decode_sql_date = library.Resolve("isc_decode_sql_date");
    entry_isc_decode_sql_time = library.Resolve("isc_decode_sql_time");
    entry_isc_decode_timestamp = library.Resolve("isc_decode_timestamp");
    ResolveInputEntries();
    entry_fb_cancel_operation = library.Resolve("fb_cancel_operation");
    entry_isc_database_info = library.Resolve("isc_database_info");
    ResolveObjectInterface(library, &objectEntries);
    // Firebird 4's types read natively where the client decodes them, unless
    // the configuration names a bind; a 3.0 client keeps the legacy binds
    // (and is not called for this: it lacks the entry points).
    readsNativeTypes = settings.dataTypeBindAbsent && ObjectClientVersion(objectEntries) >= 0x0400;
    // A deadline that cannot be kept is refused rather than ignored.
    const bool cancelUsable = settings.callTimeout == 0 || entry_fb_cancel_operation != nullptr || !library.IsLoaded();
    if (!cancelUsable)
        NoteReason("[Connection] CallTimeout needs the entry point fb_cancel_operation, which '%s' lacks",
                   library.Path());
    // [Connection] ClientInterface=object: a client that cannot carry it is
    // refused, never used through the isc_* calls instead.
    bool objectUsable = true;
    if (settings.objectInterface && library.IsLoaded()) {
        const char* missing = OpenObjectClient(library, &objectHandles);
        if (missing != nullptr) {
            NoteReason("[Connection] ClientInterface=object: the Firebird client '%s' %s", library.Path(), missing);
            objectUsable = false;
        }
    }
    ready = all && refused == nullptr && cancelUsable && objectUsable;
}

// The settings hold the encryption key. What the object interface holds
// goes with the client, uncalled (as the isc_* calls' handles do).
CClientApi::~CClientApi() {
    CloseObjectClient(objectHandles);
    Wipe(&settings, sizeof settings);
}

ISC_STATUS CClientApi::isc_create_database(ISC_STATUS* status, short pathLength, const ISC_SCHAR* path,
                                           isc_db_handle* db, short dpbLength, const ISC_SCHAR* dpb, short type) {
    if (objectHandles != nullptr)
        return ObjectAttach(objectHandles, status, path, static_cast<unsigned short>(pathLength), db, dpb,
                            static_cast<unsigned short>(dpbLength), true);
    return Forward<decltype(&::isc_create_database)>(entry_isc_create_database, status, pathLength, path, db,
                                                       dpbLength, dpb, type);
}

ISC_STATUS CClientApi::isc_attach_database(ISC_STATUS* status, short pathLength, const ISC_SCHAR* path,
                                           isc_db_handle* db, short dpbLength, const ISC_SCHAR* dpb) {
    if (objectHandles != nullptr)
        return ObjectAttach(objectHandles, status, path, static_cast<unsigned short>(pathLength), db, dpb,
                            static_cast<unsigned short>(dpbLength), false);
    return Forward<decltype(&::isc_attach_database)>(entry_isc_attach_database, status, pathLength, path, db,
                                                       dpbLength, dpb);
}

ISC_STATUS CClientApi::isc_blob_info(ISC_STATUS* status, isc_blob_handle* blob, short itemLength,
                                     const ISC_SCHAR* items, short bufferLength, ISC_SCHAR* buffer) {
    if (objectHandles != nullptr && IsObjectHandleOf(*blob))
        return ObjectBlobInfo(objectHandles, status, blob, static_cast<unsigned short>(itemLength), items,
                              static_cast<unsigned short>(bufferLength), buffer);
    return Forward<decltype(&::isc_blob_info)>(entry_isc_blob_info, status, blob, itemLength, items, bufferLength,
                                                 buffer);
}

ISC_STATUS CClientApi::isc_close_blob(ISC_STATUS* status, isc_blob_handle* blob) {
    if (objectHandles != nullptr && IsObjectHandleOf(*blob))
        return ObjectCloseBlob(objectHandles, status, blob, false);
    return Forward<decltype(&::isc_close_blob)>(entry_isc_close_blob, status, blob);
}

ISC_STATUS CClientApi::isc_commit_retaining(ISC_STATUS* status, isc_tr_handle* transaction) {
    if (objectHandles != nullptr && HoldsObjectTransaction(objectHandles, transaction))
        return ObjectEndTransaction(objectHandles, status, transaction, TransactionEnd::kCommitRetaining);
    return Forward<decltype(&::isc_commit_retaining)>(entry_isc_commit_retaining, status, transaction);
}

ISC_STATUS CClientApi::isc_commit_transaction(ISC_STATUS* status, isc_tr_handle* transaction) {
    if (objectHandles != nullptr && HoldsObjectTransaction(objectHandles, transaction))
        return ObjectEndTransaction(objectHandles, status, transaction, TransactionEnd::kCommit);
    return Forward<decltype(&::isc_commit_transaction)>(entry_isc_commit_transaction, status, transaction);
}

ISC_STATUS CClientApi::isc_detach_database(ISC_STATUS* status, isc_db_handle* db) {
    if (objectHandles != nullptr && HoldsObjectAttachment(objectHandles, db))
        return ObjectDetach(objectHandles, status, db, false);
    return Forward<decltype(&::isc_detach_database)>(entry_isc_detach_database, status, db);
}

ISC_STATUS CClientApi::isc_drop_database(ISC_STATUS* status, isc_db_handle* db) {
    if (objectHandles != nullptr && HoldsObjectAttachment(objectHandles, db))
        return ObjectDetach(objectHandles, status, db, true);
    return Forward<decltype(&::isc_drop_database)>(entry_isc_drop_database, status, db);
}

ISC_STATUS CClientApi::isc_dsql_allocate_statement(ISC_STATUS* status, isc_db_handle* db,
                                                   isc_stmt_handle* statement) {
    if (objectHandles != nullptr && HoldsObjectAttachment(objectHandles, db))
        return ObjectAllocateStatement(objectHandles, status, db, statement);
    return Forward<decltype(&::isc_dsql_allocate_statement)>(entry_isc_dsql_allocate_statement, status, db,
                                                               statement);
}

ISC_STATUS CClientApi::isc_dsql_describe(ISC_STATUS* status, isc_stmt_handle* statement, unsigned short dialect,
                                         XSQLDA* descriptor) {
    if (objectHandles != nullptr && IsObjectHandleOf(*statement))
        return ObjectDescribe(objectHandles, status, statement, descriptor, true);
    return Forward<decltype(&::isc_dsql_describe)>(entry_isc_dsql_describe, status, statement, dialect,
                                                     descriptor);
}

ISC_STATUS CClientApi::isc_dsql_execute(ISC_STATUS* status, isc_tr_handle* transaction, isc_stmt_handle* statement,
                                        unsigned short dialect, const XSQLDA* descriptor) {
    if (objectHandles != nullptr && IsObjectHandleOf(*statement))
        return ObjectExecute(objectHandles, status, transaction, statement, descriptor, nullptr);
    return Forward<decltype(&::isc_dsql_execute)>(entry_isc_dsql_execute, status, transaction, statement, dialect,
                                                    descriptor);
}

ISC_STATUS CClientApi::isc_dsql_execute_immediate(ISC_STATUS* status, isc_db_handle* db, isc_tr_handle* transaction,
                                                  unsigned short length, const ISC_SCHAR* sql,
                                                  unsigned short dialect, const XSQLDA* descriptor) {
    if (objectHandles != nullptr && HoldsObjectAttachment(objectHandles, db))
        return ObjectExecuteImmediate(objectHandles, status, db, transaction, length, sql, dialect, descriptor);
    return Forward<decltype(&::isc_dsql_execute_immediate)>(entry_isc_dsql_execute_immediate, status, db,
                                                              transaction, length, sql, dialect, descriptor);
}

ISC_STATUS CClientApi::isc_dsql_fetch(ISC_STATUS* status, isc_stmt_handle* statement, unsigned short dialect,
                                      const XSQLDA* descriptor) {
    if (objectHandles != nullptr && IsObjectHandleOf(*statement))
        return ObjectFetch(objectHandles, status, statement, const_cast<XSQLDA*>(descriptor));
    return Forward<decltype(&::isc_dsql_fetch)>(entry_isc_dsql_fetch, status, statement, dialect, descriptor);
}

ISC_STATUS CClientApi::isc_dsql_free_statement(ISC_STATUS* status, isc_stmt_handle* statement,
                                               unsigned short option) {
    if (objectHandles != nullptr && IsObjectHandleOf(*statement))
        return ObjectFreeStatement(objectHandles, status, statement, option);
    return Forward<decltype(&::isc_dsql_free_statement)>(entry_isc_dsql_free_statement, status, statement, option);
}

ISC_STATUS CClientApi::isc_dsql_prepare(ISC_STATUS* status, isc_tr_handle* transaction, isc_stmt_handle* statement,
                                        unsigned short length, const ISC_SCHAR* sql, unsigned short dialect,
                                        XSQLDA* descriptor) {
    if (objectHandles != nullptr && IsObjectHandleOf(*statement))
        return ObjectPrepare(objectHandles, status, transaction, statement, length, sql, dialect, descriptor);
    return Forward<decltype(&::isc_dsql_prepare)>(entry_isc_dsql_prepare, status, transaction, statement, length,
                                                    sql, dialect, descriptor);
}

ISC_STATUS CClientApi::isc_dsql_set_cursor_name(ISC_STATUS* status, isc_stmt_handle* statement,
                                                const ISC_SCHAR* name, unsigned short type) {
    if (objectHandles != nullptr && IsObjectHandleOf(*statement))
        return ObjectSetCursorName(objectHandles, status, statement, name);
    return Forward<decltype(&::isc_dsql_set_cursor_name)>(entry_isc_dsql_set_cursor_name, status, statement, name,
                                                            type);
}

void CClientApi::isc_expand_dpb(ISC_SCHAR** dpb, short* dpbLength, int item1, const char* text1, int item2,
                                const char* text2) {
    if (entry_isc_expand_dpb == nullptr) return;
    reinterpret_cast<decltype(&::isc_expand_dpb)>(entry_isc_expand_dpb)(dpb, dpbLength, item1, text1, item2, text2,
                                                                       0);
}

ISC_STATUS CClientApi::isc_get_segment(ISC_STATUS* status, isc_blob_handle* blob, unsigned short* length,
                                       unsigned short bufferLength, ISC_SCHAR* buffer) {
    if (objectHandles != nullptr && IsObjectHandleOf(*blob))
        return ObjectGetSegment(objectHandles, status, blob, length, bufferLength, buffer);
    return Forward<decltype(&::isc_get_segment)>(entry_isc_get_segment, status, blob, length, bufferLength, buffer);
}

ISC_LONG CClientApi::isc_interprete(ISC_SCHAR* buffer, ISC_STATUS** status) {
    return Forward<decltype(&::isc_interprete)>(entry_isc_interprete, buffer, status);
}

ISC_STATUS CClientApi::isc_open_blob2(ISC_STATUS* status, isc_db_handle* db, isc_tr_handle* transaction,
                                      isc_blob_handle* blob, ISC_QUAD* blobId, ISC_USHORT bpbLength,
                                      const ISC_UCHAR* bpb) {
    if (objectHandles != nullptr && HoldsObjectAttachment(objectHandles, db))
        return ObjectOpenBlob(objectHandles, status, db, transaction, blob, blobId, bpbLength, bpb, false);
    return Forward<decltype(&::isc_open_blob2)>(entry_isc_open_blob2, status, db, transaction, blob, blobId,
                                                  bpbLength, bpb);
}

ISC_STATUS CClientApi::isc_rollback_transaction(ISC_STATUS* status, isc_tr_handle* transaction) {
    if (objectHandles != nullptr && HoldsObjectTransaction(objectHandles, transaction))
        return ObjectEndTransaction(objectHandles, status, transaction, TransactionEnd::kRollback);
    return Forward<decltype(&::isc_rollback_transaction)>(entry_isc_rollback_transaction, status, transaction);
}

ISC_STATUS CClientApi::isc_start_transaction(ISC_STATUS* status, isc_tr_handle* transaction, short count,
                                             isc_db_handle* db, int tpbLength, const char* tpb) {
    if (objectHandles != nullptr && HoldsObjectAttachment(objectHandles, db))
        return ObjectStartTransaction(objectHandles, status, transaction, db, tpb,
                                      tpbLength > 0 ? static_cast<unsigned>(tpbLength) : 0);
    return Forward<decltype(&::isc_start_transaction)>(entry_isc_start_transaction, status, transaction, count, db,
                                                         tpbLength, tpb);
}

ISC_LONG CClientApi::isc_sqlcode(const ISC_STATUS* status) {
    return Forward<decltype(&::isc_sqlcode)>(entry_isc_sqlcode, status);
}

void CClientApi::isc_sql_interprete(short sqlcode, ISC_SCHAR* buffer, short length) {
    if (entry_isc_sql_interprete == nullptr) return;
    reinterpret_cast<decltype(&::isc_sql_interprete)>(entry_isc_sql_interprete)(sqlcode, buffer, length);
}

ISC_LONG CClientApi::isc_vax_integer(const ISC_SCHAR* bytes, short length) {
    return Forward<decltype(&::isc_vax_integer)>(entry_isc_vax_integer, bytes, length);
}

void CClientApi::NoteReason(const char* format, ...) {
    if (notReadyReason[0] != '\0') return;
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(notReadyReason, sizeof notReadyReason, format, arguments);
    va_end(arguments);
}

long CClientApi::InterpretNext(char* buffer, unsigned size, const ISC_STATUS** vector) {
    if (buffer == nullptr || size == 0 || vector == nullptr || *vector == nullptr) return 0;
    buffer[0] = '\0';
    if (entry_fb_interpret != nullptr) {
        const ISC_LONG length = reinterpret_cast<decltype(&::fb_interpret)>(entry_fb_interpret)(buffer, size, vector);
        buffer[size - 1] = '\0';
        return length > 0 ? static_cast<long>(std::strlen(buffer)) : 0;
    }
    if (entry_isc_interprete == nullptr) return 0;
    // isc_interprete takes no size: it writes into a buffer of the client's
    // own largest message, which this one exceeds; the text is then cut to
    // the caller's buffer.
    char message[4096] = {};
    ISC_STATUS* next = const_cast<ISC_STATUS*>(*vector);
    const ISC_LONG length = isc_interprete(message, &next);
    *vector = next;
    if (length <= 0) return 0;
    message[sizeof message - 1] = '\0';
    std::size_t copied = std::strlen(message);
    if (copied > size - 1) copied = size - 1;
    std::memcpy(buffer, message, copied);
    buffer[copied] = '\0';
    return static_cast<long>(copied);
}

bool CClientApi::FreeClientBlock(ISC_SCHAR* block) {
    if (entry_isc_free == nullptr || block == nullptr) return false;
    reinterpret_cast<decltype(&::isc_free)>(entry_isc_free)(block);
    return true;
}

bool CClientApi::DecodeSqlDate(const ISC_DATE* date, struct tm* value) {
    if (entry_isc_decode_sql_date == nullptr) return false;
    reinterpret_cast<decltype(&::isc_decode_sql_date)>(entry_isc_decode_sql_date)(date, value);
    return true;
}

bool CClientApi::DecodeSqlTime(const ISC_TIME* time, struct tm* value) {
    if (entry_isc_decode_sql_time == nullptr) return false;
    reinterpret_cast<decltype(&::isc_decode_sql_time)>(entry_isc_decode_sql_time)(time, value);
    return true;
}

bool CClientApi::DecodeTimestamp(const ISC_TIMESTAMP* timestamp, struct tm* value) {
    if (entry_isc_decode_timestamp == nullptr) return false;
    reinterpret_cast<decltype(&::isc_decode_timestamp)>(entry_isc_decode_timestamp)(timestamp, value);
    return true;
}

ISC_STATUS CClientApi::isc_database_info(ISC_STATUS* status, isc_db_handle* db, short itemLength,
                                         const ISC_SCHAR* items, short bufferLength, ISC_SCHAR* buffer) {
    return Forward<decltype(&::isc_database_info)>(entry_isc_database_info, status, db, itemLength, items,
                                                   bufferLength, buffer);
}

ISC_STATUS CClientApi::CancelOperation(ISC_STATUS* status, isc_db_handle* db, unsigned short option) {
    if (objectHandles != nullptr && HoldsObjectAttachment(objectHandles, db))
        return ObjectCancel(objectHandles, status, db, option);
    return Forward<decltype(&::fb_cancel_operation)>(entry_fb_cancel_operation, status, db, option);
}

CClientApi* BuildClientApi() {
    // After the detach on Windows, and in a forked child, loading the client
    // is not allowed.
    if (libraryDetached.load(std::memory_order_acquire) || forkedChild.load(std::memory_order_acquire))
        return nullptr;
    std::lock_guard<std::mutex> lock(clientMutex);
    CClientApi* api = clientApi.load(std::memory_order_relaxed);
    if (api != nullptr || clientShutDown || platform::ProcessIsEnding()) return api;
    if (!exitHookRegistered) exitHookRegistered = std::atexit(OnClientShutDown) == 0;
    api = new (std::nothrow) CClientApi();
    if (api != nullptr && api->Library().IsLoaded()) clientLoaded.store(true, std::memory_order_relaxed);
    clientApi.store(api, std::memory_order_release);
    return api;
}

const char* UnavailableReason() {
    if (forkedChild.load(std::memory_order_acquire))
        return "this process is a fork of the one that loaded the Firebird client: the client's attachments "
               "belong to that process, and the library makes no client call here";
    return "the Firebird client is not available (the process is exiting, or memory ran out)";
}

void DestroyClientApi() {
    if (forkedChild.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(clientMutex);
    // The watcher calls through the table: it ends before the table goes.
    StopWatcher();
    delete clientApi.exchange(nullptr, std::memory_order_acq_rel);
    delete shutDownApi;
    shutDownApi = nullptr;
    // Loaded again, the client may register its teardown anew at its first
    // attachment: that attachment moves the exit handler in front of it.
    attachHookRegistered.store(false, std::memory_order_release);
}

void NoteAttachment() {
    if (forkedChild.load(std::memory_order_acquire)) return;
    if (attachHookRegistered.load(std::memory_order_acquire) || attachHookRegistered.exchange(true)) return;
    std::lock_guard<std::mutex> lock(clientMutex);
    if (!clientShutDown) RegisterExitHandler();
}

// Process attach: record this module's own path.
void OnLibraryLoad() {
    std::memset(modulePath, 0, sizeof modulePath);
    platform::OwnModulePath(modulePath, sizeof modulePath);
#if !defined(_WIN32)
    // Registered under this module's handle, so that its unload removes it.
    pthread_atfork(nullptr, nullptr, OnForkedChild);
#endif
}

// Process detach: drop the table, unloading the client. When the library is
// unloaded from a process that goes on running (dlclose), the client's
// teardown runs inside that unload, and it crashes while a cursor is open on
// a server attachment: the open cursors are closed first, as by
// KillVorelInstance. At process exit the exit handlers have already set the
// table aside, and nothing is called.
void OnLibraryUnload() {
    // The exit handler is registered under a handle of its own, which the
    // library's unmapping does not retire: it goes now, in a forked child
    // too (without the lock, which the fork may have left held).
    if (forkedChild.load(std::memory_order_acquire)) {
        RetireExitHandler();
    } else {
        if (clientApi.load(std::memory_order_acquire) != nullptr) LiveTables::CloseCursors();
        DestroyClientApi();
        std::lock_guard<std::mutex> lock(clientMutex);
        RetireExitHandler();
    }
    ReleaseThreadRecords();
}

#if defined(_WIN32)
// DLL_PROCESS_DETACH, under the loader lock, where a call into a DLL that may
// need the lock (the client, at work on its network or its threads) or a
// FreeLibrary can deadlock: the client is neither called nor unloaded, and no
// lock of the library's is held across a call. On FreeLibrary the table, the
// library's own memory, is deleted (its key wiped) with the client left loaded: its open
// cursors and attachments stay until the process ends, unless the host ends
// them first with KillVorelInstance. At process exit the table is only set
// aside: the memory goes with the process. The threads' last-error records
// go on FreeLibrary too, with the thread key whose destructor would otherwise
// run in the unloaded code when a thread ends; their lock is only ever held
// for a few instructions, never across a call into another DLL.
void OnLibraryDetach(bool processEnding) {
    libraryDetached.store(true, std::memory_order_release);
    CClientApi* api = clientApi.exchange(nullptr, std::memory_order_acq_rel);
    if (processEnding) return;
    if (api != nullptr) {
        api->AbandonLibrary();
        delete api;
    }
    ReleaseThreadRecords();
}
#endif

}  // namespace vorel

// The Firebird 3 client's shutdown, run when it is unloaded, crashes while a
// cursor is open on a server attachment: the open cursors are closed first
// (the close only; the transactions stay as they are).
extern "C" void KillVorelInstance() {
    if (vorel::forkedChild.load(std::memory_order_acquire)) return;
    if (vorel::clientApi.load(std::memory_order_acquire) != nullptr) vorel::LiveTables::CloseCursors();
    vorel::DestroyClientApi();
}
