// CDataBase: one database path and its attachment handle.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "client/call_watch.h"
#include "client/client_api.h"
#include "client/diagnostics.h"
#include "client/platform.h"
#include "client/wipe.h"
#include "database/dpb.h"
#include "database/failover.h"
#include "database/session_statements.h"
#include "client/status.h"
#include "client/live_tables.h"
#include "client/live_events.h"
#include "client/process_life.h"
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
// client, then with the library's own further items. Releases the client's
// longer copy when the client hands one back; every copy is wiped first.
class ConnectionBlock {
public:
    // The client writes each item's length in one byte: a longer user or
    // password would be cut, and its rest read as items of their own.
    static bool Fits(const char* user, const char* password) {
        constexpr std::size_t longest = 255;
        return (user == nullptr || std::strlen(user) <= longest) &&
               (password == nullptr || std::strlen(password) <= longest);
    }
    ConnectionBlock(CClientApi& api, const char* user, const char* password, bool forceWriteItem)
        : api(api), block(local) {
        length = BuildDpb(local, api.EncryptKey(), forceWriteItem);
        api.isc_expand_dpb(&block, &length, isc_dpb_user_name, user, isc_dpb_password, password);
        client = block;
        clientLength = length;
        const char* bind = api.DataTypeBind();
        if (*bind != '\0') complete = Append(isc_dpb_set_bind, bind, std::strlen(bind));
        // The [Connection] settings, each only when configured.
        const char* characterSet = api.CharacterSet();
        if (complete && *characterSet != '\0')
            complete = Append(isc_dpb_lc_ctype, characterSet, std::strlen(characterSet));
        const char* role = api.Role();
        if (complete && *role != '\0') complete = Append(isc_dpb_sql_role_name, role, std::strlen(role));
        if (complete && api.ConnectTimeout() != 0) {
            // A number as the client reads it from a block: four bytes, least
            // significant first (isc_vax_integer's order).
            const unsigned long seconds = api.ConnectTimeout();
            const char value[4] = {static_cast<char>(seconds & 0xff), static_cast<char>((seconds >> 8) & 0xff),
                                   static_cast<char>((seconds >> 16) & 0xff), static_cast<char>((seconds >> 24) & 0xff)};
            complete = Append(isc_dpb_connect_timeout, value, sizeof value);
        }
        // [Connection] SessionTimeZone, last.
        const char* zone = api.SessionTimeZone();
        if (complete && *zone != '\0') complete = Append(isc_dpb_session_time_zone, zone, std::strlen(zone));
        // The client's own settings for this attachment ([Connection]
        // WireCrypt, WireCompression, AuthClient): one item, after the rest.
        char configuration[kClientConfigurationRoom];
        const std::size_t configured = ClientConfiguration(api, configuration, sizeof configuration);
        if (complete && configured != 0) complete = Append(isc_dpb_config, configuration, configured);
    }
    ~ConnectionBlock() {
        if (owned != nullptr) {
            if (length > 0) Wipe(owned, static_cast<std::size_t>(length));
            std::free(owned);
        }
        if (client != local) {
            if (clientLength > 0) Wipe(client, static_cast<std::size_t>(clientLength));
            api.FreeClientBlock(client);
        }
        Wipe(local, sizeof local);
    }
    // False when an item could not be added: the block is not to be sent.
    bool Complete() const { return complete; }
    const char* Data() const { return block; }
    short Length() const { return length; }

    // Adds one item after the block: its tag, one length byte, the bytes.
    // The block then lives in a buffer of the library's own, wiped before
    // it is freed (it holds the password). False, with the block left as it
    // was, when the value is longer than 255 bytes, the block would pass a
    // short's length, or memory runs out.
    bool Append(int tag, const char* value, std::size_t size) {
        const std::size_t old = length > 0 ? static_cast<std::size_t>(length) : 0;
        if (size > 255 || old + 2 + size > static_cast<std::size_t>(std::numeric_limits<short>::max())) return false;
        char* grown = static_cast<char*>(std::malloc(old + 2 + size));
        if (grown == nullptr) return false;
        if (old > 0) std::memcpy(grown, block, old);
        grown[old] = static_cast<char>(tag);
        grown[old + 1] = static_cast<char>(size);
        if (size > 0) std::memcpy(grown + old + 2, value, size);
        if (owned != nullptr) {
            Wipe(owned, old);
            std::free(owned);
        }
        owned = grown;
        block = owned;
        length = static_cast<short>(old + 2 + size);
        return true;
    }

    ConnectionBlock(const ConnectionBlock&) = delete;
    ConnectionBlock& operator=(const ConnectionBlock&) = delete;

private:
    CClientApi& api;
    char local[kDpbSize];
    char* block;         // what is sent: local, the client's copy or owned
    char* client;        // local, or the client's longer copy of it
    char* owned = nullptr;
    short length;
    short clientLength = 0;
    bool complete = true;
};

// The server refused the attach for the forced writes item alone: only the
// database's owner may set forced writes, and a read-only database takes no
// change at all. The same attach without the item is accepted.
bool RefusesForcedWrites(const ISC_STATUS* status) {
    return status[0] == 1 && (status[1] == isc_adm_task_denied || status[1] == isc_read_only_database);
}

// The path and credentials fit what the client can be given; else the
// reason is recorded. No client call is made either way.
bool UsableConnection(const CClientApi& api, const char* path, const char* user, const char* password) {
    if (PathLength(path) < 0) {
        RecordLibraryFailure(&api, reason::kPathTooLong);
        return false;
    }
    if (!ConnectionBlock::Fits(user, password)) {
        RecordLibraryFailure(&api, reason::kCredentialsTooLong);
        return false;
    }
    return true;
}

// Connect and Create(user, password) on an attached object: the attachment
// held is detached first, as Disconnect detaches it, and the object's
// tables forget the handles they held on it (the client released them
// with it). An attachment found dead is released the same way. While a
// table of the object holds open work, nothing is detached: the client
// would refuse, and its refusal shuts the attachment down (measured on the
// embedded engine: the table's commit then fails with "connection
// shutdown"). The caller fails, and the object stays attached as it was.
// The attachment held ended with an unloaded client (generation is the
// object's loadGeneration): the handle is forgotten, never passed to the
// client, since a later load may have handed out the same value for an
// attachment of its own. True when it was.
bool EndedWithUnload(isc_db_handle& handle, unsigned generation) {
    if (generation == 0 || generation == LoadGeneration() + 1) return false;
    handle = 0;
    return true;
}

bool DetachHeld(CClientApi& api, CDataBase& database, isc_db_handle& handle) {
    if (handle == 0) return true;
    const int holding = LiveTables::HoldingWork(database);
    if (holding > 0) {
        char reason[256];
        std::snprintf(reason, sizeof reason,
                      "%d table%s of the database still hold%s open work (a transaction not committed or rolled "
                      "back): the database stays attached as it was",
                      holding, holding == 1 ? "" : "s", holding == 1 ? "s" : "");
        RecordLibraryFailure(&api, reason);
        return false;
    }
    // Events queued on the attachment are cancelled while it still stands.
    LiveEvents::LeaveAttachment(database, false);
    StatusVector status = {};
    api.isc_detach_database(WatchedStatus(api, &database, status), &handle);
    if (IsFailure(status) && !IsLostAttachment(status)) {
        RecordClientFailure(api, status);
        return false;
    }
    handle = 0;
    LiveTables::ForgetAttachment(database);
    return true;
}

// What one attach to one path came to.
enum class Attach {
    kAttached,
    kRefused,   // the client's failure is in the status, not recorded yet
    kRecorded,  // failed, and the failure is recorded
};

// Attaches database to target with the connection parameter block; once
// more without the forced writes item when the server refused it for that
// item alone (not the owner, or a read-only database).
Attach AttachTo(CClientApi& api, const char* target, const char* user, const char* password, isc_db_handle& handle,
                StatusVector& status) {
    const short pathLength = PathLength(target);
    {
        ConnectionBlock block(api, user, password, api.SendsForcedWrites());
        if (!block.Complete()) {
            RecordLibraryFailure(&api, reason::kNoBlock);
            return Attach::kRecorded;
        }
        api.isc_attach_database(status, pathLength, target, &handle, block.Length(), block.Data());
    }
    if (!IsFailure(status)) return Attach::kAttached;
    if (!api.SendsForcedWrites() || !RefusesForcedWrites(status)) return Attach::kRefused;
    handle = 0;
    ConnectionBlock block(api, user, password, false);
    if (!block.Complete()) {
        RecordLibraryFailure(&api, reason::kNoBlock);
        return Attach::kRecorded;
    }
    StatusVector retry = {};
    api.isc_attach_database(retry, pathLength, target, &handle, block.Length(), block.Data());
    return Failed(api, retry) ? Attach::kRecorded : Attach::kAttached;
}

}  // namespace
}  // namespace vorel

using vorel::CClientApi;
using vorel::Failed;
using vorel::IsFailure;
using vorel::Operation;
using vorel::RecordLibraryFailure;
using vorel::ReadyClientApi;
using vorel::StatusVector;

CDataBase::CDataBase() : path(nullptr), dbHandle(0), loadGeneration(0) {}

CDataBase::CDataBase(const char* path, const char*, const char*) : path(nullptr), dbHandle(0), loadGeneration(0) {
    if (path == nullptr) return;
    const std::size_t size = std::strlen(path) + 1;
    this->path = static_cast<char*>(std::malloc(size));
    if (this->path == nullptr) {
        vorel::platform::DebugOutput("Allocation error\n");
        return;
    }
    std::memcpy(this->path, path, size);
}

// Tables still alive on this database end their work first (statement
// released, pending work committed) and are left without a database; the
// detach then finds no transaction of theirs open.
CDataBase::~CDataBase() {
    Operation quiet("~CDataBase", nullptr, Operation::kQuiet);
    vorel::LiveTables::LeaveDatabase(*this);
    // Its events objects end their listening and are left without a database.
    vorel::LiveEvents::LeaveAttachment(*this, true);
    if (dbHandle != 0) Disconnect();
    vorel::FailoverPaths::Forget(*this);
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
    if (!vorel::UsableConnection(*api, path, user, password)) return false;
    vorel::EndedWithUnload(dbHandle, loadGeneration);
    if (!vorel::DetachHeld(*api, *this, dbHandle)) return false;
    loadGeneration = 0;
    const short pathLength = vorel::PathLength(path);
    vorel::ConnectionBlock block(*api, user, password, api->SendsForcedWrites());
    if (!block.Complete()) {
        RecordLibraryFailure(api, vorel::reason::kNoBlock);
        return false;
    }
    StatusVector status = {};
    api->isc_create_database(status, pathLength, path, &dbHandle, block.Length(), block.Data(), 0);
    if (Failed(*api, status)) return false;
    vorel::NoteAttachment();
    api->isc_detach_database(vorel::WatchedStatus(*api, this, status), &dbHandle);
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
    vorel::EndedWithUnload(dbHandle, loadGeneration);
    api->isc_dsql_execute_immediate(status, &dbHandle, &transaction, 0, sql, 3, nullptr);
    if (Failed(*api, status)) return false;
    vorel::NoteAttachment();
    loadGeneration = vorel::LoadGeneration() + 1;
    if (keepAttached) {
        // The session kept is given what Connect's parameter block gives,
        // and [Connection] StatementTimeout as Connect gives it.
        vorel::FailoverPaths::NoteAttached(*this, 0);
        if (vorel::GiveSessionSettings(*api, *this, &dbHandle) && vorel::GiveStatementTimeout(*api, *this, &dbHandle))
            return true;
        // One that cannot be given it is not kept; the failure stays the
        // one recorded.
        StatusVector detached = {};
        api->isc_detach_database(vorel::WatchedStatus(*api, this, detached), &dbHandle);
        if (!vorel::IsFailure(detached)) dbHandle = 0;
        if (dbHandle == 0) loadGeneration = 0;
        return false;
    }
    api->isc_detach_database(vorel::WatchedStatus(*api, this, status), &dbHandle);
    if (Failed(*api, status)) return false;
    dbHandle = 0;
    loadGeneration = 0;
    return true;
}

bool CDataBase::Connect(const char* user, const char* password, const char*) {
    Operation operation("Connect");
    if (path == nullptr) {
        RecordLibraryFailure(vorel::reason::kNoPath);
        return false;
    }
    CClientApi* api = ReadyClientApi();
    if (api == nullptr) return false;
    if (!vorel::UsableConnection(*api, path, user, password)) return false;
    // The failover paths (AddFailover), tried in order after the path's
    // own while the ones before cannot be reached.
    const vorel::FailoverWalk failovers(*this);
    if (!failovers.Complete()) {
        RecordLibraryFailure(api, vorel::reason::kOutOfMemory);
        return false;
    }
    vorel::EndedWithUnload(dbHandle, loadGeneration);
    if (!vorel::DetachHeld(*api, *this, dbHandle)) return false;
    loadGeneration = 0;
    int attached = 0;
    for (;; ++attached) {
        const char* target = attached == 0 ? path : failovers.Path(attached);
        StatusVector status = {};
        const vorel::Attach result = vorel::AttachTo(*api, target, user, password, dbHandle, status);
        if (result == vorel::Attach::kAttached) break;
        if (result == vorel::Attach::kRecorded) return false;
        if (attached == failovers.Count() || !vorel::IsUnreachable(status)) {
            vorel::RecordClientFailure(*api, status);
            return false;
        }
        dbHandle = 0;
    }
    vorel::NoteAttachment();
    vorel::FailoverPaths::NoteAttached(*this, attached);
    // [Connection] StatementTimeout, given to the session once.
    if (!vorel::GiveStatementTimeout(*api, *this, &dbHandle)) {
        StatusVector detached = {};
        api->isc_detach_database(vorel::WatchedStatus(*api, this, detached), &dbHandle);
        if (!vorel::IsFailure(detached)) dbHandle = 0;
        return false;
    }
    loadGeneration = vorel::LoadGeneration() + 1;
    return true;
}

bool CDataBase::Disconnect() {
    Operation operation("Disconnect");
    CClientApi* api = ReadyClientApi();
    if (api == nullptr) return false;
    // One that ended with an unloaded client is detached already.
    vorel::EndedWithUnload(dbHandle, loadGeneration);
    if (dbHandle == 0) {
        loadGeneration = 0;
        return true;
    }
    // Events queued on the attachment are cancelled while it still stands.
    vorel::LiveEvents::LeaveAttachment(*this, false);
    StatusVector status = {};
    api->isc_detach_database(vorel::WatchedStatus(*api, this, status), &dbHandle);
    if (Failed(*api, status)) return false;
    dbHandle = 0;
    loadGeneration = 0;
    return true;
}

bool CDataBase::Drop() {
    Operation operation("Drop");
    CClientApi* api = ReadyClientApi();
    if (api == nullptr) return false;
    if (vorel::EndedWithUnload(dbHandle, loadGeneration)) {
        RecordLibraryFailure(api, vorel::kUnloadedHandles);
        return false;
    }
    if (dbHandle == 0) {
        RecordLibraryFailure(api, vorel::reason::kNotAttached);
        return false;
    }
    // Events queued on the attachment are cancelled while it still stands.
    vorel::LiveEvents::LeaveAttachment(*this, false);
    StatusVector status = {};
    api->isc_drop_database(vorel::WatchedStatus(*api, this, status), &dbHandle);
    if (Failed(*api, status)) return false;
    loadGeneration = 0;
    return true;
}

void CDataBase::SetChemin(const char*) {}

void CDataBase::SetCheminPrive(const char*) {}

void* CDataBase::operator new(std::size_t size) noexcept { return std::malloc(size); }

void CDataBase::operator delete(void* block) noexcept { std::free(block); }
