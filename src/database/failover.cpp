// A database's second servers: the failover paths Connect walks, the path
// attached now, and whether the database is a replica.
#include "database/failover.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

#include "client/call_watch.h"
#include "client/client_api.h"
#include "client/diagnostics.h"
#include "client/status.h"
#include "vorel.h"

// Firebird 4's item asking whether the database is a replica; Firebird 3's
// header does not know it, and its servers do not answer it.
#ifndef fb_info_replica_mode
#define fb_info_replica_mode 146
#endif

namespace vorel {
namespace {

// One object's list: copies of its failover paths, in the order added.
struct Entry {
    // Only the address is stored and compared, never followed. Forget must therefore run when the
    // object goes, or a later object at the same address would inherit its paths.
    const CDataBase* database;
    char** paths;
    int count;
    // 0 stands for the object's own path, n for paths[n - 1]; a new entry starts at 0 because it
    // is zeroed.
    int attached;
    Entry* next;
};

// Guards the list and the fields of its entries. Find takes no lock itself, so its callers hold
// this one for as long as they use the entry it returns.
std::mutex entriesLock;
Entry* entries = nullptr;

// The object's entry, or null; under the lock.
Entry* Find(const CDataBase& database) {
    for (Entry* entry = entries; entry != nullptr; entry = entry->next) {
        if (entry->database == &database) return entry;
    }
    return nullptr;
}

// The copy comes from malloc and belongs to the caller, who releases it with free; null when
// memory runs out.
char* Copy(const char* text) {
    const std::size_t size = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(size));
    if (copy != nullptr) std::memcpy(copy, text, size);
    return copy;
}

// Text cut to len - 1 bytes and terminated.
void CopyCut(const char* text, char* dst, int len) {
    // len must be at least 1: with 0, the subtraction would wrap to a huge room and the cut would
    // be lost.
    const std::size_t room = static_cast<std::size_t>(len) - 1;
    const std::size_t length = std::min(std::strlen(text), room);
    std::memcpy(dst, text, length);
    dst[length] = '\0';
}

constexpr const char* kNoFailoverPath = "no failover path was given";
constexpr const char* kCannotTellReplica =
    "the server cannot tell whether the database is a replica (Firebird 4 and later servers tell)";
constexpr const char* kNoDatabaseInfo = "the client cannot be asked about the database (it lacks isc_database_info)";

}  // namespace

bool FailoverPaths::Add(const CDataBase& database, const char* path) {
    // Copied before the lock is taken, to keep the locked part short; each failure below has to
    // free it.
    char* copy = Copy(path);
    if (copy == nullptr) return false;
    std::lock_guard<std::mutex> held(entriesLock);
    Entry* entry = Find(database);
    if (entry == nullptr) {
        // Zeroed memory matters here: paths is null, so the realloc below acts as a first malloc,
        // and count starts at 0.
        entry = static_cast<Entry*>(std::calloc(1, sizeof(Entry)));
        if (entry == nullptr) {
            std::free(copy);
            return false;
        }
        entry->database = &database;
        entry->next = entries;
        entries = entry;
    }
    char** grown = static_cast<char**>(std::realloc(entry->paths, sizeof(char*) * (entry->count + 1)));
    // A failed realloc leaves the old array valid, so the entry keeps the paths it had. A newly
    // linked entry then stays with count 0, which FailoverWalk treats like no entry.
    if (grown == nullptr) {
        std::free(copy);
        return false;
    }
    grown[entry->count++] = copy;
    entry->paths = grown;
    return true;
}

// Without an entry the index is dropped, which loses nothing: Attached answers 0 for such an
// object.
void FailoverPaths::NoteAttached(const CDataBase& database, int index) {
    std::lock_guard<std::mutex> held(entriesLock);
    Entry* entry = Find(database);
    if (entry != nullptr) entry->attached = index;
}

int FailoverPaths::Attached(const CDataBase& database) {
    std::lock_guard<std::mutex> held(entriesLock);
    const Entry* entry = Find(database);
    return entry != nullptr ? entry->attached : 0;
}

bool FailoverPaths::CopyPath(const CDataBase& database, int index, char* dst, int len) {
    std::lock_guard<std::mutex> held(entriesLock);
    const Entry* entry = Find(database);
    // Index 0, the object's own path, is refused too, since the list holds only the added ones.
    if (entry == nullptr || index < 1 || index > entry->count) return false;
    CopyCut(entry->paths[index - 1], dst, len);
    return true;
}

void FailoverPaths::Forget(const CDataBase& database) {
    Entry* gone = nullptr;
    {
        std::lock_guard<std::mutex> held(entriesLock);
        // link points at the pointer that leads to the current entry, so the head and a middle
        // entry are unlinked by the same assignment.
        for (Entry** link = &entries; *link != nullptr; link = &(*link)->next) {
            if ((*link)->database != &database) continue;
            gone = *link;
            *link = gone->next;
            break;
        }
    }
    // Freed outside the lock: once unlinked, the entry can no longer be found by another thread.
    if (gone == nullptr) return;
    for (int i = 0; i < gone->count; ++i) std::free(gone->paths[i]);
    std::free(gone->paths);
    std::free(gone);
}

FailoverWalk::FailoverWalk(const CDataBase& database) {
    std::lock_guard<std::mutex> held(entriesLock);
    const Entry* entry = Find(database);
    // Having no paths is not a failure: complete stays true and Count() is 0.
    if (entry == nullptr || entry->count == 0) return;
    paths = static_cast<char**>(std::calloc(static_cast<std::size_t>(entry->count), sizeof(char*)));
    if (paths == nullptr) {
        complete = false;
        return;
    }
    // count advances only after a copy succeeds, so when the third of four fails it stays at 2 and
    // the destructor frees exactly the two made.
    for (; count < entry->count; ++count) {
        paths[count] = Copy(entry->paths[count]);
        if (paths[count] == nullptr) {
            complete = false;
            return;
        }
    }
}

FailoverWalk::~FailoverWalk() {
    for (int i = 0; i < count; ++i) std::free(paths[i]);
    std::free(paths);
}

bool IsUnreachable(const ISC_STATUS* status) {
    if (!IsFailure(status)) return false;
    // Only the first error code of the vector decides; codes further along, which add detail, are
    // not looked at.
    switch (status[1]) {
        case isc_network_error:
        case isc_net_connect_err:
        case isc_net_connect_listen_err:
        case isc_net_lookup_err:
        case isc_net_read_err:
        case isc_net_write_err:
        case isc_net_server_shutdown:
        case isc_lost_db_connection:
        case isc_conn_lost:
        case isc_connect_reject:
        case isc_unavailable:
        case isc_shutdown:
        case isc_att_shutdown:
            return true;
        default:
            return false;
    }
}

}  // namespace vorel

using vorel::CClientApi;
using vorel::Operation;
using vorel::RecordLibraryFailure;

bool CDataBase::AddFailover(const char* path) {
    Operation operation("AddFailover");
    if (path == nullptr || *path == '\0') {
        RecordLibraryFailure(vorel::kNoFailoverPath);
        return false;
    }
    // The limit is 32767 bytes, because the Firebird attach call takes the path's length as a
    // short.
    if (std::strlen(path) > static_cast<std::size_t>(std::numeric_limits<short>::max())) {
        RecordLibraryFailure(vorel::reason::kPathTooLong);
        return false;
    }
    if (!vorel::FailoverPaths::Add(*this, path)) {
        RecordLibraryFailure(vorel::reason::kOutOfMemory);
        return false;
    }
    return true;
}

void CDataBase::GetAttachedPath(char* dst, int len) {
    Operation operation("GetAttachedPath");
    if (dst == nullptr || len < 1) return;
    // Emptied before the checks, so a caller that is not attached reads an empty string and not
    // old contents.
    dst[0] = '\0';
    if (dbHandle == 0 || path == nullptr) {
        RecordLibraryFailure(vorel::reason::kNotAttached);
        return;
    }
    const int index = vorel::FailoverPaths::Attached(*this);
    // The index and the path are read under two separate lockings; if the path cannot be found by
    // then, the object's own path is given.
    if (index == 0 || !vorel::FailoverPaths::CopyPath(*this, index, dst, len)) vorel::CopyCut(path, dst, len);
}

// Returns the server's mode, 0 to 2, or -1 with a failure recorded whenever it cannot be learned.
int CDataBase::GetReplicaMode() {
    Operation operation("GetReplicaMode");
    CClientApi* api = vorel::ReadyClientApi();
    if (api == nullptr) return -1;
    if (dbHandle == 0) {
        RecordLibraryFailure(api, vorel::reason::kNotAttached);
        return -1;
    }
    if (!api->HasDatabaseInfo()) {
        RecordLibraryFailure(api, vorel::kNoDatabaseInfo);
        return -1;
    }
    // 146 does not fit a signed char, hence the cast here and the one back to unsigned char when
    // the answer's first byte is compared.
    const ISC_SCHAR items[] = {static_cast<ISC_SCHAR>(fb_info_replica_mode), isc_info_end};
    // Zeroed, so an answer the server leaves unwritten does not pass for the item.
    ISC_SCHAR answer[16] = {};
    vorel::StatusVector status = {};
    api->isc_database_info(vorel::WatchedStatus(*api, this, status), &dbHandle, sizeof items, items, sizeof answer,
                           answer);
    if (vorel::Failed(*api, status)) return -1;
    // {item, length (2 bytes), value}: a server before Firebird 4 answers
    // isc_info_error for an item it does not know, or leaves it out.
    if (static_cast<unsigned char>(answer[0]) != fb_info_replica_mode) {
        RecordLibraryFailure(api, vorel::kCannotTellReplica);
        return -1;
    }
    // The length is stored low byte first: an answer of 146, 1, 0, 2 gives length 1, and the value
    // read from answer + 3 is mode 2.
    const long length = api->isc_vax_integer(answer + 1, 2);
    // A length outside 1 to 4 becomes mode -1, so the range check below rejects it together with
    // unknown modes.
    const long mode = length >= 1 && length <= 4 ? api->isc_vax_integer(answer + 3, static_cast<short>(length)) : -1;
    if (mode < 0 || mode > 2) {
        RecordLibraryFailure(api, vorel::kCannotTellReplica);
        return -1;
    }
    return static_cast<int>(mode);
}
