// CDataBase: one database path and its attachment handle.
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "client/client_api.h"
#include "client/diagnostics.h"
#include "client/platform.h"
#include "database/dpb.h"
#include "database/status.h"
#include "vorel.h"

static_assert(std::is_same<VorelHandle, isc_db_handle>::value, "the public handle type matches the client's");

namespace vorel {
namespace {

// Length of a path as the client's 16-bit argument; -1 when it does not fit,
// since a cut length would name another file.
short PathLength(const char* path) {
    const std::size_t length = std::strlen(path);
    return length > static_cast<std::size_t>(std::numeric_limits<short>::max()) ? -1 : static_cast<short>(length);
}

// The connection parameter block, extended with user and password by the
// client. Releases the client's longer copy when the client hands one back.
class ConnectionBlock {
public:
    ConnectionBlock(CClientApi& api, const char* user, const char* password) : api(api), block(local) {
        length = BuildDpb(local, api.EncryptKey());
        api.isc_expand_dpb(&block, &length, isc_dpb_user_name, user, isc_dpb_password, password);
    }
    ~ConnectionBlock() {
        if (block != local) api.FreeClientBlock(block);
        std::memset(local, 0, sizeof local);
    }
    const char* Data() const { return block; }
    short Length() const { return length; }

    ConnectionBlock(const ConnectionBlock&) = delete;
    ConnectionBlock& operator=(const ConnectionBlock&) = delete;

private:
    CClientApi& api;
    char local[kDpbSize];
    char* block;
    short length;
};

}  // namespace
}  // namespace vorel

using vorel::CClientApi;
using vorel::Failed;
using vorel::Operation;
using vorel::RecordLibraryFailure;
using vorel::ReadyClientApi;
using vorel::StatusVector;

CDataBase::CDataBase() : path(nullptr), dbHandle(0) {}

CDataBase::CDataBase(const char* path, const char*, const char*) : path(nullptr), dbHandle(0) {
    if (path == nullptr) return;
    const std::size_t size = std::strlen(path) + 1;
    this->path = static_cast<char*>(std::malloc(size));
    if (this->path == nullptr) {
        vorel::platform::DebugOutput("Allocation error\n");
        return;
    }
    std::memcpy(this->path, path, size);
}

CDataBase::~CDataBase() {
    Operation quiet("~CDataBase", nullptr, Operation::kQuiet);
    if (dbHandle != 0) Disconnect();
    std::free(path);
}

bool CDataBase::Create(const char* user, const char* password) {
    Operation operation("Create");
    if (path == nullptr) {
        RecordLibraryFailure(vorel::reason::kNoPath);
        return false;
    }
    CClientApi* api = ReadyClientApi();
    if (api == nullptr) return false;
    const short pathLength = vorel::PathLength(path);
    if (pathLength < 0) {
        RecordLibraryFailure(api, vorel::reason::kPathTooLong);
        return false;
    }
    vorel::ConnectionBlock block(*api, user, password);
    dbHandle = 0;
    StatusVector status = {};
    api->isc_create_database(status, pathLength, path, &dbHandle, block.Length(), block.Data(), 0);
    if (Failed(*api, status)) return false;
    api->isc_detach_database(status, &dbHandle);
    if (Failed(*api, status)) return false;
    dbHandle = 0;
    return true;
}

bool CDataBase::Create(const char* sql, bool keepAttached) {
    Operation operation("Create", sql);
    if (sql == nullptr) {
        RecordLibraryFailure(vorel::reason::kNoStatement);
        return false;
    }
    CClientApi* api = ReadyClientApi();
    if (api == nullptr) return false;
    isc_tr_handle transaction = 0;
    StatusVector status = {};
    api->isc_dsql_execute_immediate(status, &dbHandle, &transaction, 0, sql, 3, nullptr);
    if (Failed(*api, status)) return false;
    if (keepAttached) return true;
    api->isc_detach_database(status, &dbHandle);
    if (Failed(*api, status)) return false;
    dbHandle = 0;
    return true;
}

bool CDataBase::Connect(const char* user, const char* password, const char*) {
    Operation operation("Connect");
    if (path == nullptr) {
        RecordLibraryFailure(vorel::reason::kNoPath);
        return false;
    }
    dbHandle = 0;
    CClientApi* api = ReadyClientApi();
    if (api == nullptr) return false;
    const short pathLength = vorel::PathLength(path);
    if (pathLength < 0) {
        RecordLibraryFailure(api, vorel::reason::kPathTooLong);
        return false;
    }
    vorel::ConnectionBlock block(*api, user, password);
    StatusVector status = {};
    api->isc_attach_database(status, pathLength, path, &dbHandle, block.Length(), block.Data());
    return !Failed(*api, status);
}

bool CDataBase::Disconnect() {
    Operation operation("Disconnect");
    CClientApi* api = ReadyClientApi();
    if (api == nullptr) return false;
    if (dbHandle == 0) return true;
    StatusVector status = {};
    api->isc_detach_database(status, &dbHandle);
    if (Failed(*api, status)) return false;
    dbHandle = 0;
    return true;
}

bool CDataBase::Drop() {
    Operation operation("Drop");
    CClientApi* api = ReadyClientApi();
    if (api == nullptr) return false;
    if (dbHandle == 0) {
        RecordLibraryFailure(api, vorel::reason::kNotAttached);
        return false;
    }
    StatusVector status = {};
    api->isc_drop_database(status, &dbHandle);
    return !Failed(*api, status);
}

void CDataBase::SetChemin(const char*) {}

void CDataBase::SetCheminPrive(const char*) {}

void* CDataBase::operator new(std::size_t size) noexcept { return std::malloc(size); }

void CDataBase::operator delete(void* block) noexcept { std::free(block); }
