// CDataBase: one database path and its attachment handle.
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "client/client_api.h"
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

// Zeroes a block that held a password, through a volatile pointer so that the
// compiler cannot drop the stores as dead before the block is released.
void Wipe(char* bytes, std::size_t length) {
    volatile char* at = bytes;
    for (std::size_t i = 0; i < length; ++i) at[i] = 0;
}

// The connection parameter block, extended with user and password by the
// client. Releases the client's longer copy when the client hands one back;
// both are wiped first.
class ConnectionBlock {
public:
    // The client writes each item's length in one byte: a longer user or
    // password would be cut, and its rest read as items of their own.
    static bool Fits(const char* user, const char* password) {
        constexpr std::size_t longest = 255;
        return (user == nullptr || std::strlen(user) <= longest) &&
               (password == nullptr || std::strlen(password) <= longest);
    }
    ConnectionBlock(CClientApi& api, const char* user, const char* password) : api(api), block(local) {
        length = BuildDpb(local, api.EncryptKey());
        api.isc_expand_dpb(&block, &length, isc_dpb_user_name, user, isc_dpb_password, password);
    }
    ~ConnectionBlock() {
        if (block != local) {
            if (length > 0) Wipe(block, static_cast<std::size_t>(length));
            api.FreeClientBlock(block);
        }
        Wipe(local, sizeof local);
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
using vorel::IsFailure;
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
    if (dbHandle != 0) Disconnect();
    std::free(path);
}

bool CDataBase::Create(const char* user, const char* password) {
    if (path == nullptr) return false;
    CClientApi* api = ReadyClientApi();
    if (api == nullptr) return false;
    const short pathLength = vorel::PathLength(path);
    if (pathLength < 0 || !vorel::ConnectionBlock::Fits(user, password)) return false;
    vorel::ConnectionBlock block(*api, user, password);
    dbHandle = 0;
    StatusVector status = {};
    api->isc_create_database(status, pathLength, path, &dbHandle, block.Length(), block.Data(), 0);
    if (IsFailure(status)) return false;
    api->isc_detach_database(status, &dbHandle);
    if (IsFailure(status)) return false;
    dbHandle = 0;
    return true;
}

bool CDataBase::Create(const char* sql, bool keepAttached) {
    if (sql == nullptr) return false;
    CClientApi* api = ReadyClientApi();
    if (api == nullptr) return false;
    isc_tr_handle transaction = 0;
    StatusVector status = {};
    api->isc_dsql_execute_immediate(status, &dbHandle, &transaction, 0, sql, 3, nullptr);
    if (IsFailure(status)) return false;
    if (keepAttached) return true;
    api->isc_detach_database(status, &dbHandle);
    if (IsFailure(status)) return false;
    dbHandle = 0;
    return true;
}

bool CDataBase::Connect(const char* user, const char* password, const char*) {
    if (path == nullptr) return false;
    dbHandle = 0;
    CClientApi* api = ReadyClientApi();
    if (api == nullptr) return false;
    const short pathLength = vorel::PathLength(path);
    if (pathLength < 0 || !vorel::ConnectionBlock::Fits(user, password)) return false;
    vorel::ConnectionBlock block(*api, user, password);
    StatusVector status = {};
    api->isc_attach_database(status, pathLength, path, &dbHandle, block.Length(), block.Data());
    return !IsFailure(status);
}

bool CDataBase::Disconnect() {
    CClientApi* api = ReadyClientApi();
    if (api == nullptr) return false;
    if (dbHandle == 0) return true;
    StatusVector status = {};
    api->isc_detach_database(status, &dbHandle);
    if (IsFailure(status)) return false;
    dbHandle = 0;
    return true;
}

bool CDataBase::Drop() {
    CClientApi* api = ReadyClientApi();
    if (api == nullptr) return false;
    if (dbHandle == 0) return false;
    StatusVector status = {};
    api->isc_drop_database(status, &dbHandle);
    return !IsFailure(status);
}

void CDataBase::SetChemin(const char*) {}

void CDataBase::SetCheminPrive(const char*) {}

void* CDataBase::operator new(std::size_t size) noexcept { return std::malloc(size); }

void CDataBase::operator delete(void* block) noexcept { std::free(block); }
