// CClientApi: the client's entry points resolved and forwarded (the table's
// life in the process is client/process_life.cpp's).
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
    entry_isc_event_block = library.Resolve("isc_event_block");
    entry_isc_que_events = library.Resolve("isc_que_events");
    entry_isc_event_counts = library.Resolve("isc_event_counts");
    entry_isc_cancel_events = library.Resolve("isc_cancel_events");
    ResolveObjectInterface(library, &objectEntries);
    // The service manager, for the backup, restore and checks of a database.
    entry_isc_service_attach = library.Resolve("isc_service_attach");
    entry_isc_service_start = library.Resolve("isc_service_start");
    entry_isc_service_query = library.Resolve("isc_service_query");
    entry_isc_service_detach = library.Resolve("isc_service_detach");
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

ISC_LONG CClientApi::isc_event_block(ISC_UCHAR** eventBuffer, ISC_UCHAR** resultBuffer, unsigned short count,
                                     const char* const* names) {
    if (entry_isc_event_block == nullptr || count == 0 || count > kEventsPerBlock) return 0;
    const char* given[kEventsPerBlock] = {};
    for (unsigned short i = 0; i < count; ++i) given[i] = names[i];
    return reinterpret_cast<decltype(&::isc_event_block)>(entry_isc_event_block)(
        eventBuffer, resultBuffer, count, given[0], given[1], given[2], given[3], given[4], given[5], given[6],
        given[7], given[8], given[9], given[10], given[11], given[12], given[13], given[14]);
}

ISC_STATUS CClientApi::isc_que_events(ISC_STATUS* status, isc_db_handle* db, ISC_LONG* id, short length,
                                      const ISC_UCHAR* eventBuffer, ISC_EVENT_CALLBACK callback, void* argument) {
    return Forward<decltype(&::isc_que_events)>(entry_isc_que_events, status, db, id, length, eventBuffer, callback,
                                                argument);
}

void CClientApi::isc_event_counts(ISC_ULONG* counts, short length, ISC_UCHAR* eventBuffer,
                                  const ISC_UCHAR* resultBuffer) {
    if (entry_isc_event_counts == nullptr) return;
    reinterpret_cast<decltype(&::isc_event_counts)>(entry_isc_event_counts)(counts, length, eventBuffer,
                                                                           resultBuffer);
}

ISC_STATUS CClientApi::isc_cancel_events(ISC_STATUS* status, isc_db_handle* db, ISC_LONG* id) {
    return Forward<decltype(&::isc_cancel_events)>(entry_isc_cancel_events, status, db, id);
}

// The service manager's calls. The reserved handle of start and query is
// always null: the client ignores it.
ISC_STATUS CClientApi::isc_service_attach(ISC_STATUS* status, unsigned short nameLength, const ISC_SCHAR* name,
                                          isc_svc_handle* service, unsigned short spbLength, const ISC_SCHAR* spb) {
    return Forward<decltype(&::isc_service_attach)>(entry_isc_service_attach, status, nameLength, name, service,
                                                    spbLength, spb);
}

ISC_STATUS CClientApi::isc_service_start(ISC_STATUS* status, isc_svc_handle* service, unsigned short requestLength,
                                         const ISC_SCHAR* request) {
    return Forward<decltype(&::isc_service_start)>(entry_isc_service_start, status, service,
                                                   static_cast<isc_resv_handle*>(nullptr), requestLength, request);
}

ISC_STATUS CClientApi::isc_service_query(ISC_STATUS* status, isc_svc_handle* service, unsigned short sendLength,
                                         const ISC_SCHAR* send, unsigned short receiveLength,
                                         const ISC_SCHAR* receive, unsigned short bufferLength, ISC_SCHAR* buffer) {
    return Forward<decltype(&::isc_service_query)>(entry_isc_service_query, status, service,
                                                   static_cast<isc_resv_handle*>(nullptr), sendLength, send,
                                                   receiveLength, receive, bufferLength, buffer);
}

ISC_STATUS CClientApi::isc_service_detach(ISC_STATUS* status, isc_svc_handle* service) {
    return Forward<decltype(&::isc_service_detach)>(entry_isc_service_detach, status, service);
}

}  // namespace vorel
