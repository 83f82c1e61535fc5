// CClientApi: the table of the 25 client entry points, and the process-wide
// state of the binding (own module path, the one table).
#ifndef VOREL_CLIENT_API_H
#define VOREL_CLIENT_API_H

#include <ibase.h>

#include <ctime>
#include <atomic>

#include "client/dynamic_library.h"
#include "client/object_interface.h"
#include "client/platform.h"
#include "client/settings.h"

namespace vorel {

// Every entry point the library needs, in table order (also the order of
// look-up). All of them must resolve for the table to be ready.
#define VOREL_CLIENT_ENTRY_POINTS(X) \
    X(isc_create_database)           \
    X(isc_attach_database)           \
    X(isc_blob_info)                 \
    X(isc_close_blob)                \
    X(isc_commit_retaining)          \
    X(isc_commit_transaction)        \
    X(isc_detach_database)           \
    X(isc_drop_database)             \
    X(isc_dsql_allocate_statement)   \
    X(isc_dsql_describe)             \
    X(isc_dsql_execute)              \
    X(isc_dsql_execute_immediate)    \
    X(isc_dsql_fetch)                \
    X(isc_dsql_free_statement)       \
    X(isc_dsql_prepare)              \
    X(isc_dsql_set_cursor_name)      \
    X(isc_expand_dpb)                \
    X(isc_get_segment)               \
    X(isc_interprete)                \
    X(isc_open_blob2)                \
    X(isc_rollback_transaction)      \
    X(isc_start_transaction)         \
    X(isc_sqlcode)                   \
    X(isc_sql_interprete)            \
    X(isc_vax_integer)

constexpr int kEntryPointCount = 25;
// Names the client takes in one event block (isc_event_block's limit).
constexpr int kEventsPerBlock = 15;

class CClientApi {
public:
    // Reads the configuration beside this module, loads the client and
    // resolves the entry points.
    CClientApi();
    virtual ~CClientApi();

    bool IsReady() const { return ready; }
    // Why the table is not ready (the client that could not be loaded, the
    // entry point it lacks, the setting that cannot be used); empty when ready.
    const char* NotReadyReason() const { return notReadyReason; }
    // Where failures are traced: "" (nowhere), "stderr", or a file path.
    const char* TracePath() const { return settings.tracePath; }
    // The configured encryption key: empty, or exactly kEncryptKeyLength characters.
    const char* EncryptKey() const { return settings.encryptKey; }
    // The data type bind the connection block carries; empty: no such item.
    // Absent from the configuration, a Firebird 4 or later client is given
    // the server's own types (kNativeDataTypeBind), any other client the
    // legacy ones (kDefaultDataTypeBind).
    const char* DataTypeBind() const { return readsNativeTypes ? kNativeDataTypeBind : settings.dataTypeBind; }
    // The session's time zone the block carries; empty: no such item.
    const char* SessionTimeZone() const { return settings.sessionTimeZone; }
    // The connection's character set and SQL role the block carries; empty:
    // no such item.
    const char* CharacterSet() const { return settings.characterSet; }
    const char* Role() const { return settings.role; }
    // The seconds the client may wait for a server to answer an attach, 1 to
    // kMaxConnectTimeout; 0 when the configuration sets none (no item).
    unsigned long ConnectTimeout() const { return settings.connectTimeout; }
    // The seconds a client call made for an attachment may take before it
    // is ended (client/call_watch.h), 1 to kMaxCallTimeout; 0 when the
    // configuration sets none (no call is watched).
    unsigned long CallTimeout() const { return settings.callTimeout; }
    // The configured blob piece size, kMinSegmentSize to kMaxSegmentSize; 0
    // when the configuration sets none.
    unsigned short SegmentSize() const { return settings.segmentSize; }
    // [Connection] RoundTrips=fewest (client/settings.h).
    bool FewestRoundTrips() const { return settings.fewestRoundTrips; }
    // Whether the connection parameter block carries the forced writes item
    // ([Connection] ForcedWrites absent or off), or leaves it out (keep).
    bool SendsForcedWrites() const { return !settings.keepsForcedWrites; }
    // What follows SET TRANSACTION for a table that sets no options of its
    // own ([Transaction] Options); empty: the client's default transaction.
    const char* TransactionOptions() const { return settings.transactionOptions; }
    // The way to the server: [Connection] WireCrypt, WireCompression and
    // AuthClient in the client's own words (empty when not configured), and
    // [Connection] StatementTimeout in milliseconds (0: none).
    const char* WireCrypt() const { return settings.wireCrypt; }
    const char* WireCompression() const { return settings.wireCompression; }
    const char* AuthClient() const { return settings.authClient; }
    unsigned long StatementTimeout() const { return settings.statementTimeout; }
    const CDynamicLibrary& Library() const { return library; }
    // Forgets the client without unloading it (CDynamicLibrary::Abandon): the
    // table can then be deleted where the client must not be unloaded.
    void AbandonLibrary() { library.Abandon(); }

    // Forwarding members: each passes its arguments on unchanged and returns
    // what the entry point returned, or 1 (having called nothing) when the
    // entry point is missing. With [Connection] ClientInterface=object, the
    // attach and create, and every call on what those made (transactions,
    // statements, blobs, cancel, detach, drop), go through the object
    // interface instead (client/object_interface.h), with the same arguments
    // and results.
    bool UsesObjectInterface() const { return objectHandles != nullptr; }
    // With ClientInterface=object, points the described columns of the
    // prepared statement's output descriptor into the message its cursor
    // fetches into (client/object_interface.h: ObjectBindOutput), and says
    // so: the buffers are then the statement's, never freed by the caller.
    // False, having done nothing, otherwise: the caller binds its own.
    bool BindOutputInPlace(isc_stmt_handle* statement, XSQLDA* descriptor);
    ISC_STATUS isc_create_database(ISC_STATUS* status, short pathLength, const ISC_SCHAR* path,
                                   isc_db_handle* db, short dpbLength, const ISC_SCHAR* dpb, short type);
    ISC_STATUS isc_attach_database(ISC_STATUS* status, short pathLength, const ISC_SCHAR* path,
                                   isc_db_handle* db, short dpbLength, const ISC_SCHAR* dpb);
    ISC_STATUS isc_blob_info(ISC_STATUS* status, isc_blob_handle* blob, short itemLength,
                             const ISC_SCHAR* items, short bufferLength, ISC_SCHAR* buffer);
    ISC_STATUS isc_close_blob(ISC_STATUS* status, isc_blob_handle* blob);
    ISC_STATUS isc_commit_retaining(ISC_STATUS* status, isc_tr_handle* transaction);
    ISC_STATUS isc_commit_transaction(ISC_STATUS* status, isc_tr_handle* transaction);
    ISC_STATUS isc_detach_database(ISC_STATUS* status, isc_db_handle* db);
    ISC_STATUS isc_drop_database(ISC_STATUS* status, isc_db_handle* db);
    ISC_STATUS isc_dsql_allocate_statement(ISC_STATUS* status, isc_db_handle* db, isc_stmt_handle* statement);
    ISC_STATUS isc_dsql_describe(ISC_STATUS* status, isc_stmt_handle* statement, unsigned short dialect,
                                 XSQLDA* descriptor);
    ISC_STATUS isc_dsql_execute(ISC_STATUS* status, isc_tr_handle* transaction, isc_stmt_handle* statement,
                                unsigned short dialect, const XSQLDA* descriptor);
    ISC_STATUS isc_dsql_execute_immediate(ISC_STATUS* status, isc_db_handle* db, isc_tr_handle* transaction,
                                          unsigned short length, const ISC_SCHAR* sql, unsigned short dialect,
                                          const XSQLDA* descriptor);
    ISC_STATUS isc_dsql_fetch(ISC_STATUS* status, isc_stmt_handle* statement, unsigned short dialect,
                              const XSQLDA* descriptor);
    ISC_STATUS isc_dsql_free_statement(ISC_STATUS* status, isc_stmt_handle* statement, unsigned short option);
    ISC_STATUS isc_dsql_prepare(ISC_STATUS* status, isc_tr_handle* transaction, isc_stmt_handle* statement,
                                unsigned short length, const ISC_SCHAR* sql, unsigned short dialect,
                                XSQLDA* descriptor);
    ISC_STATUS isc_dsql_set_cursor_name(ISC_STATUS* status, isc_stmt_handle* statement, const ISC_SCHAR* name,
                                        unsigned short type);
    // Fixed form of the variadic call: exactly two (item, text) pairs, then 0.
    void isc_expand_dpb(ISC_SCHAR** dpb, short* dpbLength, int item1, const char* text1, int item2,
                        const char* text2);
    ISC_STATUS isc_get_segment(ISC_STATUS* status, isc_blob_handle* blob, unsigned short* length,
                               unsigned short bufferLength, ISC_SCHAR* buffer);
    ISC_LONG isc_interprete(ISC_SCHAR* buffer, ISC_STATUS** status);
    ISC_STATUS isc_open_blob2(ISC_STATUS* status, isc_db_handle* db, isc_tr_handle* transaction,
                              isc_blob_handle* blob, ISC_QUAD* blobId, ISC_USHORT bpbLength, const ISC_UCHAR* bpb);
    ISC_STATUS isc_rollback_transaction(ISC_STATUS* status, isc_tr_handle* transaction);
    // Fixed form of the variadic call: one (database, block length, block) triple.
    ISC_STATUS isc_start_transaction(ISC_STATUS* status, isc_tr_handle* transaction, short count,
                                     isc_db_handle* db, int tpbLength, const char* tpb);
    ISC_LONG isc_sqlcode(const ISC_STATUS* status);
    void isc_sql_interprete(short sqlcode, ISC_SCHAR* buffer, short length);
    ISC_LONG isc_vax_integer(const ISC_SCHAR* bytes, short length);

    // Optional extra, not part of readiness: releases a block the client
    // allocated (the expanded parameter block). Returns false when missing.
    bool FreeClientBlock(ISC_SCHAR* block);
    // The client's text of the next message of *vector, at most size - 1
    // characters and a terminator, through fb_interpret (an optional extra)
    // where the client has it, else isc_interprete. Advances *vector; returns
    // the text's length, 0 at the end of the vector.
    long InterpretNext(char* buffer, unsigned size, const ISC_STATUS** vector);
    // Optional extras, not part of readiness: the client's own decoding of a
    // DATE, a TIME and a TIMESTAMP into a struct tm. Each returns false,
    // having called nothing, when the client lacks its entry point.
    bool DecodeSqlDate(const ISC_DATE* date, struct tm* value);
    bool DecodeSqlTime(const ISC_TIME* time, struct tm* value);
    bool DecodeTimestamp(const ISC_TIMESTAMP* timestamp, struct tm* value);
    // fb_cancel_operation, which [Connection] CallTimeout needs (the table
    // is not ready without it when the setting is given): 1, having called
    // nothing, when the client lacks it.
    ISC_STATUS CancelOperation(ISC_STATUS* status, isc_db_handle* db, unsigned short option);
    // isc_database_info, an optional extra: 1, having called nothing, when
    // the client lacks it (HasDatabaseInfo).
    bool HasDatabaseInfo() const { return entry_isc_database_info != nullptr; }
    ISC_STATUS isc_database_info(ISC_STATUS* status, isc_db_handle* db, short itemLength, const ISC_SCHAR* items,
                                 short bufferLength, ISC_SCHAR* buffer);

    // Optional extras for values sent to a statement's markers, not part of
    // readiness (client/client_input.cpp). The forwarding members return 1,
    // having called nothing, when the entry point is missing: callers ask
    // first. DescribesMarkers: isc_dsql_describe_bind. WritesBlobs:
    // isc_create_blob2, isc_put_segment, isc_cancel_blob and the table's
    // isc_close_blob. ReturnsRows: isc_dsql_sql_info and isc_dsql_execute2.
    bool DescribesMarkers() const { return entry_isc_dsql_describe_bind != nullptr; }
    bool WritesBlobs() const {
        return entry_isc_create_blob2 != nullptr && entry_isc_put_segment != nullptr &&
               entry_isc_cancel_blob != nullptr;
    }
    bool ReturnsRows() const { return entry_isc_dsql_sql_info != nullptr && entry_isc_dsql_execute2 != nullptr; }
    // The client can tell what a prepared statement is and did (isc_dsql_sql_info).
    bool TellsStatementInfo() const { return entry_isc_dsql_sql_info != nullptr; }
    // The client's own encoding of a struct tm into a TIMESTAMP; false,
    // having called nothing, when the client lacks isc_encode_timestamp.
    bool EncodeTimestamp(const struct tm* value, ISC_TIMESTAMP* timestamp);
    ISC_STATUS isc_dsql_describe_bind(ISC_STATUS* status, isc_stmt_handle* statement, unsigned short dialect,
                                      XSQLDA* descriptor);
    ISC_STATUS isc_dsql_sql_info(ISC_STATUS* status, isc_stmt_handle* statement, short itemLength,
                                 const ISC_SCHAR* items, short bufferLength, ISC_SCHAR* buffer);
    ISC_STATUS isc_dsql_execute2(ISC_STATUS* status, isc_tr_handle* transaction, isc_stmt_handle* statement,
                                 unsigned short dialect, const XSQLDA* input, const XSQLDA* output);
    ISC_STATUS isc_create_blob2(ISC_STATUS* status, isc_db_handle* db, isc_tr_handle* transaction,
                                isc_blob_handle* blob, ISC_QUAD* blobId, short bpbLength, const ISC_SCHAR* bpb);
    ISC_STATUS isc_put_segment(ISC_STATUS* status, isc_blob_handle* blob, unsigned short length,
                               const ISC_SCHAR* segment);
    ISC_STATUS isc_cancel_blob(ISC_STATUS* status, isc_blob_handle* blob);

    // Optional extra of blobs read from an offset (table/blob_stream.cpp),
    // not part of readiness: isc_seek_blob, 1 having called nothing when the
    // client lacks it (SeeksBlobs).
    bool SeeksBlobs() const { return entry_isc_seek_blob != nullptr; }
    ISC_STATUS isc_seek_blob(ISC_STATUS* status, isc_blob_handle* blob, short mode, ISC_LONG offset,
                             ISC_LONG* result);

    // Optional extras for events posted with POST_EVENT (events/), not part
    // of readiness: isc_event_block, isc_que_events, isc_event_counts and
    // isc_cancel_events, with isc_free for the blocks the first one makes.
    // The forwarding members return 1 (0 for the block's length), having
    // called nothing, when the entry point is missing: callers ask first.
    bool HearsEvents() const {
        return entry_isc_event_block != nullptr && entry_isc_que_events != nullptr &&
               entry_isc_event_counts != nullptr && entry_isc_cancel_events != nullptr && entry_isc_free != nullptr;
    }
    // Fixed form of the variadic call: count names (1 to kEventsPerBlock)
    // from names, the rest passed as null and not read.
    ISC_LONG isc_event_block(ISC_UCHAR** eventBuffer, ISC_UCHAR** resultBuffer, unsigned short count,
                             const char* const* names);
    ISC_STATUS isc_que_events(ISC_STATUS* status, isc_db_handle* db, ISC_LONG* id, short length,
                              const ISC_UCHAR* eventBuffer, ISC_EVENT_CALLBACK callback, void* argument);
    void isc_event_counts(ISC_ULONG* counts, short length, ISC_UCHAR* eventBuffer, const ISC_UCHAR* resultBuffer);
    ISC_STATUS isc_cancel_events(ISC_STATUS* status, isc_db_handle* db, ISC_LONG* id);
    // Releases a block the client allocated (isc_free); false when missing.
    bool FreeEventBlock(ISC_UCHAR* block) { return FreeClientBlock(reinterpret_cast<ISC_SCHAR*>(block)); }

    // The optional entry points of the object interface
    // (client/object_interface.h), not part of readiness: all null for a
    // client without them.
    const ObjectInterfaceEntries& ObjectEntries() const { return objectEntries; }

    // The service manager (services/service.cpp): optional extras, not part
    // of readiness. HasServiceManager: the client has all four; the
    // forwarding members return 1, having called nothing, when one is missing.
    bool HasServiceManager() const {
        return entry_isc_service_attach != nullptr && entry_isc_service_start != nullptr &&
               entry_isc_service_query != nullptr && entry_isc_service_detach != nullptr;
    }
    ISC_STATUS isc_service_attach(ISC_STATUS* status, unsigned short nameLength, const ISC_SCHAR* name,
                                  isc_svc_handle* service, unsigned short spbLength, const ISC_SCHAR* spb);
    ISC_STATUS isc_service_start(ISC_STATUS* status, isc_svc_handle* service, unsigned short requestLength,
                                 const ISC_SCHAR* request);
    ISC_STATUS isc_service_query(ISC_STATUS* status, isc_svc_handle* service, unsigned short sendLength,
                                 const ISC_SCHAR* send, unsigned short receiveLength, const ISC_SCHAR* receive,
                                 unsigned short bufferLength, ISC_SCHAR* buffer);
    ISC_STATUS isc_service_detach(ISC_STATUS* status, isc_svc_handle* service);

    CClientApi(const CClientApi&) = delete;
    CClientApi& operator=(const CClientApi&) = delete;

private:
    // Looks up the optional entry points of values sent in.
    void ResolveInputEntries();
    // Keeps the first reason the table cannot be used; later ones are dropped.
    void NoteReason(const char* format, ...) __attribute__((format(printf, 2, 3)));

    CDynamicLibrary library;
#define VOREL_DECLARE_ENTRY(name) void* entry_##name;
    VOREL_CLIENT_ENTRY_POINTS(VOREL_DECLARE_ENTRY)
#undef VOREL_DECLARE_ENTRY
    void* entry_isc_free;
    void* entry_fb_interpret = nullptr;
    void* entry_isc_decode_sql_date = nullptr;
    void* entry_isc_decode_sql_time = nullptr;
    void* entry_isc_decode_timestamp = nullptr;
    void* entry_isc_encode_timestamp = nullptr;
    void* entry_isc_dsql_describe_bind = nullptr;
    void* entry_isc_dsql_sql_info = nullptr;
    void* entry_isc_dsql_execute2 = nullptr;
    void* entry_isc_create_blob2 = nullptr;
    void* entry_isc_put_segment = nullptr;
    void* entry_isc_cancel_blob = nullptr;
    void* entry_isc_seek_blob = nullptr;
    void* entry_fb_cancel_operation = nullptr;
    void* entry_isc_database_info = nullptr;
    // Events (HearsEvents).
    void* entry_isc_event_block = nullptr;
    void* entry_isc_que_events = nullptr;
    void* entry_isc_event_counts = nullptr;
    void* entry_isc_cancel_events = nullptr;
    // The service manager's entry points.
    void* entry_isc_service_attach = nullptr;
    void* entry_isc_service_start = nullptr;
    void* entry_isc_service_query = nullptr;
    void* entry_isc_service_detach = nullptr;
    ObjectInterfaceEntries objectEntries;
    // [Connection] ClientInterface=object: what the object interface made
    // (client/object_interface.h); null with the isc_* calls alone, whose
    // forwarding members then pass every call on unchanged.
    ObjectHandles* objectHandles = nullptr;
    bool readsNativeTypes = false;
    bool ready;
    char notReadyReason[kModulePathSize * 2] = {};
    // What the configuration file sets (client/settings.h), read once.
    Settings settings{};
};

// The one table once built, null before and after; written only under the
// binding's lock, read without it.
extern std::atomic<CClientApi*> clientApi;
// Builds the table under the binding's lock unless another thread has built
// it meanwhile; null when it cannot be allocated, and once the client's
// exit-time shutdown has run.
CClientApi* BuildClientApi();

// The one table, built on first use; null when it cannot be allocated, and
// once the exit handlers of the process have shut the client down. Once
// built, this is one atomic load and a branch.
inline CClientApi* GetClientApi() {
    CClientApi* api = clientApi.load(std::memory_order_acquire);
    if (api == nullptr) return BuildClientApi();
    return platform::ProcessIsEnding() ? nullptr : api;
}
// Deletes the table, unloading the client; the next GetClientApi builds anew.
// Does nothing in a child forked after the client was loaded.
void DestroyClientApi();
// Why GetClientApi gives no table: the process is exiting, or is a child
// forked after the client was loaded, or memory ran out.
const char* UnavailableReason();
// The table when it is ready, else null: the one readiness test of callers.
// Records why the table is missing or not ready (client/diagnostics.h).
__attribute__((noinline, cold)) void RecordNotReady(const CClientApi* api);
// The table when it is ready, else null, having recorded why: the one
// readiness test of callers.
inline CClientApi* ReadyClientApi() {
    CClientApi* api = GetClientApi();
    if (api != nullptr && api->IsReady()) return api;
    RecordNotReady(api);
    return nullptr;
}
// The table built so far, or null: never builds one.
inline CClientApi* CurrentClientApi() { return clientApi.load(std::memory_order_acquire); }
// Called after each attachment the client made (attach, create): the first
// one is where the client registers the last part of its exit-time teardown,
// and the library then registers the exit handler that must run before it.
void NoteAttachment();

// File path of this library's own module, filled when the library is loaded.
extern char modulePath[kModulePathSize];

}  // namespace vorel

#endif  // VOREL_CLIENT_API_H
