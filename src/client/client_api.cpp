// CClientApi, GetClientApi, DestroyClientApi, KillVorelInstance and the load
// and unload hooks of the library.
#include "client/client_api.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "vorel.h"

// The table is typed from the client header's own prototypes; two of them
// are marked deprecated there, and naming them is all that is done here.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace vorel {

char modulePath[kModulePathSize];

namespace {

CClientApi* clientApi = nullptr;

// True once the exit handlers of the process have run past the client's own
// exit-time teardown: the client must not be called after that.
bool clientShutDown = false;
bool exitHookRegistered = false;

// Exit handlers run in the reverse order of their registration. This one is
// registered before the client is first loaded, so it runs after every exit
// handler the client registers. Objects that a host destroys later still,
// such as statics made before the first attach, then find no client and end
// with their failure results instead of calling into a client torn down.
void OnClientShutDown() { clientShutDown = true; }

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

// Forms the configuration path beside the module: its directory, its base
// name and ".ini". False when the result does not fit in size characters.
bool ConfigurationPath(const char* module, char* dst, std::size_t size) {
    platform::PathParts parts;
    platform::SplitPath(module, parts);
    const std::size_t directory = std::strlen(parts.directory);
    const std::size_t base = std::strlen(parts.baseName);
    constexpr std::size_t extension = sizeof ".ini" - 1;
    if (directory + base + extension >= size) return false;
    std::memset(dst, 0, size);
    std::memcpy(dst, parts.directory, directory);
    std::memcpy(dst + directory, parts.baseName, base);
    std::memcpy(dst + directory + base, ".ini", extension);
    return true;
}

}  // namespace

CClientApi::CClientApi() : library(nullptr), entry_isc_free(nullptr), ready(false), encryptKey{} {
#define VOREL_CLEAR_ENTRY(name) entry_##name = nullptr;
    VOREL_CLIENT_ENTRY_POINTS(VOREL_CLEAR_ENTRY)
#undef VOREL_CLEAR_ENTRY

    bool keyUsable = true;
    char configuration[kModulePathSize];
    if (modulePath[0] != '\0' && ConfigurationPath(modulePath, configuration, sizeof configuration)) {
        char clientPath[kModulePathSize] = {};
        const std::size_t pathLength =
            platform::ReadIniValue(configuration, "ConfigPath", "PathName", "error", clientPath, sizeof clientPath);
        char key[kModulePathSize] = {};
        const std::size_t keyLength =
            platform::ReadIniValue(configuration, "Connection", "EncryptKey", "", key, sizeof key);
        // A key that cannot be sent whole is refused rather than cut or padded.
        keyUsable = keyLength == 0 || keyLength == static_cast<std::size_t>(kEncryptKeyLength);
        if (keyUsable) std::memcpy(encryptKey, key, keyLength);
        std::memset(key, 0, sizeof key);
        // A path too long for the buffer is not loaded: cut, it names another file.
        if (pathLength < sizeof clientPath) library.Load(clientPath);
    }

    bool all = true;
    void** entries[] = {
#define VOREL_ENTRY_SLOT(name) &entry_##name,
        VOREL_CLIENT_ENTRY_POINTS(VOREL_ENTRY_SLOT)
#undef VOREL_ENTRY_SLOT
    };
    for (int i = 0; i < kEntryPointCount; ++i) {
        *entries[i] = library.Resolve(kEntryPointNames[i]);
        all = all && *entries[i] != nullptr;
    }
    entry_isc_free = library.Resolve("isc_free");
    ready = all && keyUsable;
}

CClientApi::~CClientApi() { std::memset(encryptKey, 0, sizeof encryptKey); }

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

bool CClientApi::FreeClientBlock(ISC_SCHAR* block) {
    if (entry_isc_free == nullptr || block == nullptr) return false;
    reinterpret_cast<decltype(&::isc_free)>(entry_isc_free)(block);
    return true;
}

CClientApi* GetClientApi() {
    if (clientShutDown) return nullptr;
    if (clientApi == nullptr) {
        if (!exitHookRegistered) exitHookRegistered = std::atexit(OnClientShutDown) == 0;
        clientApi = new (std::nothrow) CClientApi();
    }
    return clientApi;
}

void DestroyClientApi() {
    if (clientApi == nullptr) return;
    delete clientApi;
    clientApi = nullptr;
}

namespace {

// Process attach: record this module's own path.
__attribute__((constructor)) void OnLibraryLoad() {
    std::memset(modulePath, 0, sizeof modulePath);
    platform::OwnModulePath(modulePath, sizeof modulePath);
}

// Process detach: drop the table, unloading the client.
__attribute__((destructor)) void OnLibraryUnload() { DestroyClientApi(); }

}  // namespace

}  // namespace vorel

extern "C" void KillVorelInstance() { vorel::DestroyClientApi(); }
