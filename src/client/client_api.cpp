// CClientApi, GetClientApi, DestroyClientApi, KillVorelInstance and the load
// and unload hooks of the library.
#include "client/client_api.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "client/call_watch.h"
#include "client/wipe.h"
#include "client/live_tables.h"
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
std::atomic<bool> attachHookRegistered{false};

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
void OnClientShutDown() { ShutClientDown(); }

// This one is registered after the first attachment, so it runs before both
// parts of the client's teardown. The Firebird 3 client crashes in that
// teardown while a cursor is open on a server attachment, so the open
// cursors are closed first: the close only, so that a transaction left
// pending stays the server's to roll back. Objects destroyed after it, such
// as statics made before the first attachment, then find no client and end
// with their failure results instead of calling into a client torn down.
void OnClientExit() {
    if (clientApi.load(std::memory_order_acquire) != nullptr) LiveTables::CloseCursors();
    ShutClientDown();
}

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

// The plain decimal number of the first length characters of text: false for
// any other character, or for a number above max.
bool ReadDecimal(const char* text, std::size_t length, unsigned long max, unsigned long& value) {
    value = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + static_cast<unsigned long>(text[i] - '0');
        if (value > max) return false;
    }
    return true;
}

// Reads [Blob] SegmentSize: true with size 0 when it is absent or empty, true
// with the size for a plain decimal number in range, false for anything else.
bool ReadSegmentSize(const char* configuration, unsigned short& size) {
    char text[kModulePathSize] = {};
    const std::size_t length = platform::ReadIniValue(configuration, "Blob", "SegmentSize", "", text, sizeof text);
    if (length >= sizeof text) return false;  // a value that does not fit is no number
    unsigned long value = 0;
    if (!ReadDecimal(text, length, kMaxSegmentSize, value)) return false;
    if (length != 0 && value < kMinSegmentSize) return false;
    size = static_cast<unsigned short>(value);
    return true;
}

// Reads [Connection] ForcedWrites: absent, empty or "off" sends the forced
// writes item (off), "keep" leaves it out; false for any other value.
bool ReadForcedWrites(const char* configuration, bool& sendItem) {
    char value[8] = {};
    const std::size_t length =
        platform::ReadIniValue(configuration, "Connection", "ForcedWrites", "off", value, sizeof value);
    if (length >= sizeof value) return false;  // longer than any value it may take
    for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    sendItem = std::strcmp(value, "keep") != 0;
    return value[0] == '\0' || std::strcmp(value, "off") == 0 || !sendItem;
}

// Reads a [Connection] text that one item of the block carries: true with
// the text (empty when absent), false when it is longer than an item holds;
// it is refused rather than cut.
bool ReadConnectionText(const char* configuration, const char* key, char (&text)[kConnectionTextLength + 1]) {
    char value[kConnectionTextLength + 2] = {};
    const std::size_t length = platform::ReadIniValue(configuration, "Connection", key, "", value, sizeof value);
    if (length > static_cast<std::size_t>(kConnectionTextLength)) return false;
    std::memcpy(text, value, length);
    text[length] = '\0';
    return true;
}

// Reads [Connection] ConnectTimeout: true with 0 when it is absent or empty,
// true with the seconds for a plain decimal number from 1 to
// kMaxConnectTimeout, false for anything else.
bool ReadConnectTimeout(const char* configuration, unsigned long& seconds) {
    char text[32] = {};
    const std::size_t length =
        platform::ReadIniValue(configuration, "Connection", "ConnectTimeout", "", text, sizeof text);
    if (length >= sizeof text) return false;  // a value that does not fit is no number
    unsigned long value = 0;
    if (!ReadDecimal(text, length, kMaxConnectTimeout, value)) return false;
    if (length != 0 && value == 0) return false;
    seconds = value;
    return true;
}

// Reads [Connection] CallTimeout: true with 0 when it is absent or empty,
// true with the seconds for a plain decimal number from 1 to
// kMaxCallTimeout, false for anything else.
bool ReadCallTimeout(const char* configuration, unsigned long& seconds) {
    char text[32] = {};
    const std::size_t length =
        platform::ReadIniValue(configuration, "Connection", "CallTimeout", "", text, sizeof text);
    if (length >= sizeof text) return false;  // a value that does not fit is no number
    unsigned long value = 0;
    if (!ReadDecimal(text, length, kMaxCallTimeout, value)) return false;
    if (length != 0 && value == 0) return false;
    seconds = value;
    return true;
}

}  // namespace

CClientApi::CClientApi()
    : library(nullptr), entry_isc_free(nullptr), ready(false), forceWriteItem(true), encryptKey{}, dataTypeBind{},
      segmentSize(0) {
#define VOREL_CLEAR_ENTRY(name) entry_##name = nullptr;
    VOREL_CLIENT_ENTRY_POINTS(VOREL_CLEAR_ENTRY)
#undef VOREL_CLEAR_ENTRY

    bool keyUsable = true;
    bool bindUsable = true;
    bool segmentSizeUsable = true;
    bool forcedWritesUsable = true;
    bool characterSetUsable = true;
    bool roleUsable = true;
    bool connectTimeoutUsable = true;
    bool callTimeoutUsable = true;
    char configuration[kModulePathSize];
    if (modulePath[0] != '\0' && platform::ConfigurationPath(modulePath, configuration, sizeof configuration)) {
        char clientPath[kModulePathSize] = {};
        const std::size_t pathLength =
            platform::ReadIniValue(configuration, "ConfigPath", "PathName", "error", clientPath, sizeof clientPath);
        char key[kModulePathSize] = {};
        const std::size_t keyLength =
            platform::ReadIniValue(configuration, "Connection", "EncryptKey", "", key, sizeof key);
        // A key that cannot be sent whole is refused rather than cut or padded.
        keyUsable = keyLength == 0 || keyLength == static_cast<std::size_t>(kEncryptKeyLength);
        if (keyUsable) std::memcpy(encryptKey, key, keyLength);
        Wipe(key, sizeof key);
        // A bind too long for one item is refused rather than cut.
        char bind[kDataTypeBindLength + 2] = {};
        const std::size_t bindLength = platform::ReadIniValue(configuration, "Connection", "DataTypeBind",
                                                              kDefaultDataTypeBind, bind, sizeof bind);
        bindUsable = bindLength <= static_cast<std::size_t>(kDataTypeBindLength);
        if (bindUsable) std::memcpy(dataTypeBind, bind, bindLength);
        segmentSizeUsable = ReadSegmentSize(configuration, segmentSize);
        forcedWritesUsable = ReadForcedWrites(configuration, forceWriteItem);
        characterSetUsable = ReadConnectionText(configuration, "CharacterSet", characterSet);
        roleUsable = ReadConnectionText(configuration, "Role", role);
        connectTimeoutUsable = ReadConnectTimeout(configuration, connectTimeout);
        callTimeoutUsable = ReadCallTimeout(configuration, callTimeout);
        platform::ReadIniValue(configuration, "Diagnostics", "Trace", "", tracePath, sizeof tracePath);
        // A path too long for the buffer is not loaded: cut, it names another file.
        if (pathLength < sizeof clientPath) library.Load(clientPath);

        // The first reason the table cannot be used, for GetVorelLastError.
        // Setting names only: a key's value is never shown.
        if (pathLength >= sizeof clientPath)
            NoteReason("[ConfigPath] PathName in %s is longer than %d characters", configuration,
                       static_cast<int>(sizeof clientPath) - 1);
        else if (!library.IsLoaded() && std::strcmp(clientPath, "error") == 0)
            NoteReason("no Firebird client is named: %s lacks [ConfigPath] PathName (or cannot be read)",
                       configuration);
        else if (!library.IsLoaded())
            NoteReason("the Firebird client '%s' named in %s could not be loaded", clientPath, configuration);
        if (!keyUsable)
            NoteReason("[Connection] EncryptKey in %s cannot be used: it must be empty or exactly %d characters",
                       configuration, kEncryptKeyLength);
        if (!bindUsable)
            NoteReason("[Connection] DataTypeBind in %s is longer than %d characters", configuration,
                       kDataTypeBindLength);
        if (!segmentSizeUsable)
            NoteReason("[Blob] SegmentSize in %s must be a number from %u to %u", configuration, kMinSegmentSize,
                       kMaxSegmentSize);
        if (!forcedWritesUsable) NoteReason("[Connection] ForcedWrites in %s must be off or keep", configuration);
        if (!characterSetUsable)
            NoteReason("[Connection] CharacterSet in %s is longer than %d characters", configuration,
                       kConnectionTextLength);
        if (!roleUsable)
            NoteReason("[Connection] Role in %s is longer than %d characters", configuration, kConnectionTextLength);
        if (!connectTimeoutUsable)
            NoteReason("[Connection] ConnectTimeout in %s must be a number of seconds from 1 to %lu", configuration,
                       kMaxConnectTimeout);
        if (!callTimeoutUsable)
            NoteReason("[Connection] CallTimeout in %s must be a number of seconds from 1 to %lu", configuration,
                       kMaxCallTimeout);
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
    entry_fb_cancel_operation = library.Resolve("fb_cancel_operation");
    // A deadline that cannot be kept is refused rather than ignored.
    const bool cancelUsable = callTimeout == 0 || entry_fb_cancel_operation != nullptr || !library.IsLoaded();
    if (!cancelUsable)
        NoteReason("[Connection] CallTimeout needs the entry point fb_cancel_operation, which '%s' lacks",
                   library.Path());
    ready = all && keyUsable && bindUsable && segmentSizeUsable && forcedWritesUsable && characterSetUsable &&
            roleUsable && connectTimeoutUsable && callTimeoutUsable && cancelUsable;
}

CClientApi::~CClientApi() { Wipe(encryptKey, sizeof encryptKey); }

ISC_STATUS CClientApi::isc_create_database(ISC_STATUS* status, short pathLength, const ISC_SCHAR* path,
                                           isc_db_handle* db, short dpbLength, const ISC_SCHAR* dpb, short type) {
    return Forward<decltype(&::isc_create_database)>(entry_isc_create_database, status, pathLength, path, db,
                                                       dpbLength, dpb, type);
}

ISC_STATUS CClientApi::isc_attach_database(ISC_STATUS* status, short pathLength, const ISC_SCHAR* path,
                                           isc_db_handle* db, short dpbLength, const ISC_SCHAR* dpb) {
    return Forward<decltype(&::isc_attach_database)>(entry_isc_attach_database, status, pathLength, path, db,
                                                       dpbLength, dpb);
}

ISC_STATUS CClientApi::isc_blob_info(ISC_STATUS* status, isc_blob_handle* blob, short itemLength,
                                     const ISC_SCHAR* items, short bufferLength, ISC_SCHAR* buffer) {
    return Forward<decltype(&::isc_blob_info)>(entry_isc_blob_info, status, blob, itemLength, items, bufferLength,
                                                 buffer);
}

ISC_STATUS CClientApi::isc_close_blob(ISC_STATUS* status, isc_blob_handle* blob) {
    return Forward<decltype(&::isc_close_blob)>(entry_isc_close_blob, status, blob);
}

ISC_STATUS CClientApi::isc_commit_retaining(ISC_STATUS* status, isc_tr_handle* transaction) {
    return Forward<decltype(&::isc_commit_retaining)>(entry_isc_commit_retaining, status, transaction);
}

ISC_STATUS CClientApi::isc_commit_transaction(ISC_STATUS* status, isc_tr_handle* transaction) {
    return Forward<decltype(&::isc_commit_transaction)>(entry_isc_commit_transaction, status, transaction);
}

ISC_STATUS CClientApi::isc_detach_database(ISC_STATUS* status, isc_db_handle* db) {
    return Forward<decltype(&::isc_detach_database)>(entry_isc_detach_database, status, db);
}

ISC_STATUS CClientApi::isc_drop_database(ISC_STATUS* status, isc_db_handle* db) {
    return Forward<decltype(&::isc_drop_database)>(entry_isc_drop_database, status, db);
}

ISC_STATUS CClientApi::isc_dsql_allocate_statement(ISC_STATUS* status, isc_db_handle* db,
                                                   isc_stmt_handle* statement) {
    return Forward<decltype(&::isc_dsql_allocate_statement)>(entry_isc_dsql_allocate_statement, status, db,
                                                               statement);
}

ISC_STATUS CClientApi::isc_dsql_describe(ISC_STATUS* status, isc_stmt_handle* statement, unsigned short dialect,
                                         XSQLDA* descriptor) {
    return Forward<decltype(&::isc_dsql_describe)>(entry_isc_dsql_describe, status, statement, dialect,
                                                     descriptor);
}

ISC_STATUS CClientApi::isc_dsql_execute(ISC_STATUS* status, isc_tr_handle* transaction, isc_stmt_handle* statement,
                                        unsigned short dialect, const XSQLDA* descriptor) {
    return Forward<decltype(&::isc_dsql_execute)>(entry_isc_dsql_execute, status, transaction, statement, dialect,
                                                    descriptor);
}

ISC_STATUS CClientApi::isc_dsql_execute_immediate(ISC_STATUS* status, isc_db_handle* db, isc_tr_handle* transaction,
                                                  unsigned short length, const ISC_SCHAR* sql,
                                                  unsigned short dialect, const XSQLDA* descriptor) {
    return Forward<decltype(&::isc_dsql_execute_immediate)>(entry_isc_dsql_execute_immediate, status, db,
                                                              transaction, length, sql, dialect, descriptor);
}

ISC_STATUS CClientApi::isc_dsql_fetch(ISC_STATUS* status, isc_stmt_handle* statement, unsigned short dialect,
                                      const XSQLDA* descriptor) {
    return Forward<decltype(&::isc_dsql_fetch)>(entry_isc_dsql_fetch, status, statement, dialect, descriptor);
}

ISC_STATUS CClientApi::isc_dsql_free_statement(ISC_STATUS* status, isc_stmt_handle* statement,
                                               unsigned short option) {
    return Forward<decltype(&::isc_dsql_free_statement)>(entry_isc_dsql_free_statement, status, statement, option);
}

ISC_STATUS CClientApi::isc_dsql_prepare(ISC_STATUS* status, isc_tr_handle* transaction, isc_stmt_handle* statement,
                                        unsigned short length, const ISC_SCHAR* sql, unsigned short dialect,
                                        XSQLDA* descriptor) {
    return Forward<decltype(&::isc_dsql_prepare)>(entry_isc_dsql_prepare, status, transaction, statement, length,
                                                    sql, dialect, descriptor);
}

ISC_STATUS CClientApi::isc_dsql_set_cursor_name(ISC_STATUS* status, isc_stmt_handle* statement,
                                                const ISC_SCHAR* name, unsigned short type) {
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
    return Forward<decltype(&::isc_get_segment)>(entry_isc_get_segment, status, blob, length, bufferLength, buffer);
}

ISC_LONG CClientApi::isc_interprete(ISC_SCHAR* buffer, ISC_STATUS** status) {
    return Forward<decltype(&::isc_interprete)>(entry_isc_interprete, buffer, status);
}

ISC_STATUS CClientApi::isc_open_blob2(ISC_STATUS* status, isc_db_handle* db, isc_tr_handle* transaction,
                                      isc_blob_handle* blob, ISC_QUAD* blobId, ISC_USHORT bpbLength,
                                      const ISC_UCHAR* bpb) {
    return Forward<decltype(&::isc_open_blob2)>(entry_isc_open_blob2, status, db, transaction, blob, blobId,
                                                  bpbLength, bpb);
}

ISC_STATUS CClientApi::isc_rollback_transaction(ISC_STATUS* status, isc_tr_handle* transaction) {
    return Forward<decltype(&::isc_rollback_transaction)>(entry_isc_rollback_transaction, status, transaction);
}

ISC_STATUS CClientApi::isc_start_transaction(ISC_STATUS* status, isc_tr_handle* transaction, short count,
                                             isc_db_handle* db, int tpbLength, const char* tpb) {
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

ISC_STATUS CClientApi::CancelOperation(ISC_STATUS* status, isc_db_handle* db, unsigned short option) {
    return Forward<decltype(&::fb_cancel_operation)>(entry_fb_cancel_operation, status, db, option);
}

CClientApi* BuildClientApi() {
    std::lock_guard<std::mutex> lock(clientMutex);
    CClientApi* api = clientApi.load(std::memory_order_relaxed);
    if (api != nullptr || clientShutDown || platform::ProcessIsEnding()) return api;
    if (!exitHookRegistered) exitHookRegistered = std::atexit(OnClientShutDown) == 0;
    api = new (std::nothrow) CClientApi();
    clientApi.store(api, std::memory_order_release);
    return api;
}

void DestroyClientApi() {
    std::lock_guard<std::mutex> lock(clientMutex);
    // The watcher calls through the table: it ends before the table goes.
    StopWatcher();
    delete clientApi.exchange(nullptr, std::memory_order_acq_rel);
    delete shutDownApi;
    shutDownApi = nullptr;
    // The client's exit handlers went with it; loaded again, it registers
    // them anew at its first attachment, after the handler registered for
    // the previous load: the next first attachment registers one more.
    attachHookRegistered.store(false, std::memory_order_release);
}

void NoteAttachment() {
    if (attachHookRegistered.load(std::memory_order_acquire) || attachHookRegistered.exchange(true)) return;
    std::atexit(OnClientExit);
}

// Process attach: record this module's own path.
void OnLibraryLoad() {
    std::memset(modulePath, 0, sizeof modulePath);
    platform::OwnModulePath(modulePath, sizeof modulePath);
}

// Process detach: drop the table, unloading the client. When the library is
// unloaded from a process that goes on running (dlclose, FreeLibrary), the
// client's teardown runs inside that unload, and it crashes while a cursor is
// open on a server attachment: the open cursors are closed first, as by
// KillVorelInstance. At process exit the exit handlers have already set the
// table aside, and nothing is called.
void OnLibraryUnload() {
    if (clientApi.load(std::memory_order_acquire) != nullptr) LiveTables::CloseCursors();
    DestroyClientApi();
}

}  // namespace vorel

// The Firebird 3 client's shutdown, run when it is unloaded, crashes while a
// cursor is open on a server attachment: the open cursors are closed first
// (the close only; the transactions stay as they are).
extern "C" void KillVorelInstance() {
    if (vorel::clientApi.load(std::memory_order_acquire) != nullptr) vorel::LiveTables::CloseCursors();
    vorel::DestroyClientApi();
}
