// Firebird's object interface: the one source that includes
// firebird/Interface.h. A shared section (the entry points, the master and
// util interfaces, status handling, releasing interfaces) comes first; the
// sections that use it follow, each a concern of its own.
//
// Built with VOREL_OBJECT_INTERFACE (Firebird 4's headers found; CMake's
// VOREL_FIREBIRD4_INCLUDE_DIR), the functions speak the interface; without
// it they answer "not available" having called nothing. No interface call
// throws here: every call goes through a CheckStatusWrapper, whose status is
// tested after it.
#include "client/object_interface.h"

#include "client/delivered_texts.h"
#include "client/dynamic_library.h"

#if VOREL_OBJECT_INTERFACE
#include <firebird/Interface.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#else
#include <ibase.h>
#endif

namespace vorel {

void CopyErrors(const intptr_t* errors, intptr_t* vector, unsigned length) {
    unsigned i = 0;
    while (errors != nullptr && errors[i] != isc_arg_end) {
        // A string counted apart from its bytes takes three entries: its
        // tag, its length, its address.
        const unsigned cluster = errors[i] == isc_arg_cstring ? 3 : 2;
        if (i + cluster >= length) break;
        for (unsigned j = 0; j < cluster; ++j) vector[i + j] = errors[i + j];
        i += cluster;
    }
    vector[i] = isc_arg_end;
}

// ==== Shared ====
//
// Sections: Shared; Values (DECFLOAT, time zones); Batches; Connections and
// transactions ([Connection] ClientInterface=object).

#if VOREL_OBJECT_INTERFACE

namespace {

// As Firebird 4's header declares it (ISC_EXPORT: __stdcall on Windows).
using GetMasterInterface = decltype(&Firebird::fb_get_master_interface);

// The client's master interface, or null when the client is not one of
// Firebird 4 or later (ObjectClientVersion's test).
Firebird::IMaster* Master(const ObjectInterfaceEntries& entries) {
    if (entries.getMasterInterface == nullptr || entries.getStatementInterface == nullptr ||
        entries.getTransactionInterface == nullptr)
        return nullptr;
    return reinterpret_cast<GetMasterInterface>(entries.getMasterInterface)();
}

// A status of the client's own (none when master is null), disposed of on
// every way out. The wrapper is what interface calls take; Failed() tests it
// after a call.
class LocalStatus {
public:
    explicit LocalStatus(Firebird::IMaster* master)
        : status(master != nullptr ? master->getStatus() : nullptr), wrapper(status) {}
    ~LocalStatus() {
        if (status != nullptr) status->dispose();
    }
    bool Made() const { return status != nullptr; }
    Firebird::CheckStatusWrapper* Wrapper() { return &wrapper; }
    bool Failed() const { return (wrapper.getState() & Firebird::IStatus::STATE_ERRORS) != 0; }

    LocalStatus(const LocalStatus&) = delete;
    LocalStatus& operator=(const LocalStatus&) = delete;

private:
    Firebird::IStatus* status;
    Firebird::CheckStatusWrapper wrapper;
};

// A reference-counted interface (IStatement, ITransaction, IMessageMetadata,
// IBatch, ...), released when the holder goes, on every way out.
template <typename Interface>
class Released {
public:
    explicit Released(Interface* held = nullptr) : held(held) {}
    ~Released() { Reset(); }
    Interface* operator->() const { return held; }
    Interface* Get() const { return held; }
    explicit operator bool() const { return held != nullptr; }
    // Releases what is held and holds another.
    void Reset(Interface* other = nullptr) {
        if (held != nullptr) held->release();
        held = other;
    }
    // Hands the interface over without releasing it.
    Interface* Keep() {
        Interface* kept = held;
        held = nullptr;
        return kept;
    }

    Released(const Released&) = delete;
    Released& operator=(const Released&) = delete;

private:
    Interface* held;
};

// What a call into the object interface needs: the master, its util and a
// status of its own. Valid() is false when the client is not one of
// Firebird 4 or later (nothing was called then).
class Session {
public:
    explicit Session(const ObjectInterfaceEntries& entries)
        : master(Master(entries)),
          util(master != nullptr ? master->getUtilInterface() : nullptr),
          local(util != nullptr ? master : nullptr) {}
    bool Valid() const { return local.Made(); }
    Firebird::IUtil* Util() const { return util; }
    Firebird::CheckStatusWrapper* Status() { return local.Wrapper(); }
    bool Failed() const { return local.Failed(); }

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

private:
    Firebird::IMaster* master;
    Firebird::IUtil* util;
    LocalStatus local;
};

}  // namespace

void ResolveObjectInterface(const CDynamicLibrary& library, ObjectInterfaceEntries* entries) {
    entries->getMasterInterface = library.Resolve("fb_get_master_interface");
    entries->getStatementInterface = library.Resolve("fb_get_statement_interface");
    entries->getTransactionInterface = library.Resolve("fb_get_transaction_interface");
}

unsigned ObjectClientVersion(const ObjectInterfaceEntries& entries) {
    Firebird::IMaster* master = Master(entries);
    if (master == nullptr) return 0;
    Firebird::IUtil* util = master->getUtilInterface();
    return util != nullptr ? util->getClientVersion() : 0;
}

#else  // built without Firebird 4's headers

void ResolveObjectInterface(const CDynamicLibrary&, ObjectInterfaceEntries* entries) {
    *entries = ObjectInterfaceEntries{};
}

unsigned ObjectClientVersion(const ObjectInterfaceEntries&) { return 0; }

#endif

// ==== Values: DECFLOAT and the time zone types ====

#if VOREL_OBJECT_INTERFACE

static_assert(sizeof(FB_DEC16) == 8 && sizeof(FB_DEC34) == 16, "DECFLOAT sizes");
static_assert(sizeof(ISC_TIME_TZ) == 8 && sizeof(ISC_TIMESTAMP_TZ) == 12, "time zone type sizes");
static_assert(Firebird::IDecFloat34::STRING_SIZE <= kDecFloatTextSize, "DECFLOAT text room");

bool DecFloatToText(const ObjectInterfaceEntries& entries, const unsigned char* value, unsigned length, char* text,
                    unsigned size) {
    if ((length != sizeof(FB_DEC16) && length != sizeof(FB_DEC34)) || size < kDecFloatTextSize) return false;
    Session session(entries);
    if (!session.Valid()) return false;
    if (length == sizeof(FB_DEC16)) {
        FB_DEC16 number;
        std::memcpy(&number, value, sizeof number);
        Firebird::IDecFloat16* decimal = session.Util()->getDecFloat16(session.Status());
        if (session.Failed() || decimal == nullptr) return false;
        decimal->toString(session.Status(), &number, size, text);
    } else {
        FB_DEC34 number;
        std::memcpy(&number, value, sizeof number);
        Firebird::IDecFloat34* decimal = session.Util()->getDecFloat34(session.Status());
        if (session.Failed() || decimal == nullptr) return false;
        decimal->toString(session.Status(), &number, size, text);
    }
    if (session.Failed()) {
        text[0] = '\0';
        return false;
    }
    text[size - 1] = '\0';
    return true;
}

bool DecodeZonedTime(const ObjectInterfaceEntries& entries, const unsigned char* value, unsigned length,
                     ZonedTime* fields) {
    if (length != sizeof(ISC_TIME_TZ) && length != sizeof(ISC_TIMESTAMP_TZ)) return false;
    Session session(entries);
    if (!session.Valid()) return false;
    ZonedTime decoded;
    if (length == sizeof(ISC_TIME_TZ)) {
        ISC_TIME_TZ time;
        std::memcpy(&time, value, sizeof time);
        session.Util()->decodeTimeTz(session.Status(), &time, &decoded.hours, &decoded.minutes, &decoded.seconds,
                                     &decoded.fraction, sizeof decoded.zone, decoded.zone);
    } else {
        ISC_TIMESTAMP_TZ timestamp;
        std::memcpy(&timestamp, value, sizeof timestamp);
        session.Util()->decodeTimeStampTz(session.Status(), &timestamp, &decoded.year, &decoded.month, &decoded.day,
                                          &decoded.hours, &decoded.minutes, &decoded.seconds, &decoded.fraction,
                                          sizeof decoded.zone, decoded.zone);
    }
    if (session.Failed()) return false;
    decoded.zone[sizeof decoded.zone - 1] = '\0';
    *fields = decoded;
    return true;
}

bool EncodeZonedTimestamp(const ObjectInterfaceEntries& entries, const ZonedTime& fields, unsigned char* value) {
    Session session(entries);
    if (!session.Valid()) return false;
    ISC_TIMESTAMP_TZ timestamp{};
    session.Util()->encodeTimeStampTz(session.Status(), &timestamp, fields.year, fields.month, fields.day, fields.hours,
                                      fields.minutes, fields.seconds, fields.fraction, fields.zone);
    if (session.Failed()) return false;
    std::memcpy(value, &timestamp, sizeof timestamp);
    return true;
}

bool MoveToZone(const ObjectInterfaceEntries& entries, unsigned char* value, unsigned length, const char* zone) {
    if ((length != sizeof(ISC_TIME_TZ) && length != sizeof(ISC_TIMESTAMP_TZ)) || zone == nullptr) return false;
    // The zone's identifier: that of any timestamp encoded in it.
    ZonedTime probe;
    probe.year = 2000;
    probe.month = 1;
    probe.day = 1;
    std::strncpy(probe.zone, zone, sizeof probe.zone - 1);
    if (std::strlen(zone) >= sizeof probe.zone) return false;
    unsigned char encoded[sizeof(ISC_TIMESTAMP_TZ)];
    if (!EncodeZonedTimestamp(entries, probe, encoded)) return false;
    ISC_TIMESTAMP_TZ named;
    std::memcpy(&named, encoded, sizeof named);
    // The zone is the last field of either type, at the same place in each
    // (after the UTC part).
    const std::size_t at =
        length == sizeof(ISC_TIME_TZ) ? offsetof(ISC_TIME_TZ, time_zone) : offsetof(ISC_TIMESTAMP_TZ, time_zone);
    std::memcpy(value + at, &named.time_zone, sizeof named.time_zone);
    return true;
}

#else  // built without Firebird 4's headers

bool DecFloatToText(const ObjectInterfaceEntries&, const unsigned char*, unsigned, char*, unsigned) { return false; }

bool DecodeZonedTime(const ObjectInterfaceEntries&, const unsigned char*, unsigned, ZonedTime*) { return false; }

bool EncodeZonedTimestamp(const ObjectInterfaceEntries&, const ZonedTime&, unsigned char*) { return false; }

bool MoveToZone(const ObjectInterfaceEntries&, unsigned char*, unsigned, const char*) { return false; }

#endif

// ==== Batches: the client's IBatch on a statement of the isc_* calls ====

#if VOREL_OBJECT_INTERFACE

namespace {

using GetHandleInterface = ISC_STATUS (*)(ISC_STATUS*, void*, void*);

// The interface of an isc_* handle (fb_get_statement_interface,
// fb_get_transaction_interface), or null: the caller releases it.
template <typename Interface>
Interface* InterfaceOf(void* entry, void* handle, ISC_STATUS* vector) {
    Interface* found = nullptr;
    reinterpret_cast<GetHandleInterface>(entry)(vector, &found, handle);
    return vector[0] == isc_arg_gds && vector[1] != 0 ? nullptr : found;
}

}  // namespace

struct ClientBatch {
    explicit ClientBatch(const ObjectInterfaceEntries& entries, Firebird::IMaster* master)
        : entries(entries), master(master), status(master->getStatus()), wrapper(status) {}
    ~ClientBatch() {
        if (batch != nullptr) batch->release();
        if (statement != nullptr) statement->release();
        if (rowStatus != nullptr) rowStatus->dispose();
        if (status != nullptr) status->dispose();
    }
    bool Failed() const { return (wrapper.getState() & Firebird::IStatus::STATE_ERRORS) != 0; }
    // Keeps a copy of these errors as a status vector (at most kErrors
    // entries, the last isc_arg_end); its strings stay the status's.
    void KeepErrors(const intptr_t* errors) { CopyErrors(errors, vector, kErrors); }

    static constexpr unsigned kErrors = ISC_STATUS_LENGTH;
    ObjectInterfaceEntries entries;
    Firebird::IMaster* master;
    Firebird::IStatus* status;
    Firebird::CheckStatusWrapper wrapper;
    Firebird::IStatement* statement = nullptr;
    Firebird::IBatch* batch = nullptr;
    Firebird::IStatus* rowStatus = nullptr;  // the failing row's errors
    intptr_t vector[kErrors] = {isc_arg_end};
};

ClientBatch* NewClientBatch(const ObjectInterfaceEntries& entries) {
    Firebird::IMaster* master = Master(entries);
    if (master == nullptr) return nullptr;
    return new (std::nothrow) ClientBatch(entries, master);
}

void DeleteClientBatch(ClientBatch* batch) { delete batch; }

void AbandonClientBatch(ClientBatch* batch) {
    if (batch == nullptr) return;
    batch->batch = nullptr;
    batch->statement = nullptr;
    batch->rowStatus = nullptr;
    batch->status = nullptr;
    delete batch;
}

bool StartClientBatch(ClientBatch* batch, void* statementHandle, BatchField* fields, unsigned count,
                      unsigned* messageLength, unsigned bufferBytes) {
    ISC_STATUS_ARRAY vector = {};
    batch->statement = InterfaceOf<Firebird::IStatement>(batch->entries.getStatementInterface, statementHandle, vector);
    if (batch->statement == nullptr) return false;
    Firebird::CheckStatusWrapper* status = &batch->wrapper;
    // The messages' layout, as the library gives its fields: every one
    // nullable, text in no character set of its own, as the isc_* calls send
    // it.
    Released<Firebird::IMetadataBuilder> builder(batch->master->getMetadataBuilder(status, count));
    if (batch->Failed() || !builder) return false;
    for (unsigned i = 0; i < count && !batch->Failed(); ++i) {
        builder->setType(status, i, fields[i].type);
        if (!batch->Failed()) builder->setLength(status, i, fields[i].length);
        if (!batch->Failed()) builder->setSubType(status, i, fields[i].subtype);
        if (!batch->Failed()) builder->setScale(status, i, 0);
        if (!batch->Failed()) builder->setCharSet(status, i, 0);
    }
    if (batch->Failed()) return false;
    Released<Firebird::IMessageMetadata> metadata(builder->getMetadata(status));
    if (batch->Failed() || !metadata) return false;
    for (unsigned i = 0; i < count && !batch->Failed(); ++i) {
        fields[i].offset = metadata->getOffset(status, i);
        if (!batch->Failed()) fields[i].nullOffset = metadata->getNullOffset(status, i);
    }
    if (!batch->Failed()) *messageLength = metadata->getMessageLength(status);
    if (batch->Failed()) return false;
    // Blobs go in the batch with identifiers the engine gives; the rows
    // stop at the first that fails; the completion state counts the rows
    // each row changed (GetRowsAffected gives their sum).
    Firebird::IXpbBuilder* block =
        batch->master->getUtilInterface()->getXpbBuilder(status, Firebird::IXpbBuilder::BATCH, nullptr, 0);
    if (batch->Failed() || block == nullptr) return false;
    block->insertInt(status, Firebird::IBatch::TAG_BLOB_POLICY, Firebird::IBatch::BLOB_ID_ENGINE);
    if (!batch->Failed()) block->insertInt(status, Firebird::IBatch::TAG_RECORD_COUNTS, 1);
    if (!batch->Failed())
        block->insertInt(status, Firebird::IBatch::TAG_BUFFER_BYTES_SIZE, static_cast<int>(bufferBytes));
    const unsigned length = batch->Failed() ? 0 : block->getBufferLength(status);
    const unsigned char* buffer = batch->Failed() ? nullptr : block->getBuffer(status);
    if (!batch->Failed()) batch->batch = batch->statement->createBatch(status, metadata.Get(), length, buffer);
    block->dispose();
    if (!batch->Failed() && batch->batch != nullptr) return true;
    batch->batch = nullptr;
    return false;
}

bool AddClientBatchBlob(ClientBatch* batch, const void* data, unsigned length, void* blobId) {
    ISC_QUAD id = {};
    batch->batch->addBlob(&batch->wrapper, length, data, &id, 0, nullptr);
    if (batch->Failed()) {
        batch->KeepErrors(batch->status->getErrors());
        return false;
    }
    std::memcpy(blobId, &id, sizeof id);
    return true;
}

bool AddClientBatchRow(ClientBatch* batch, const void* message) {
    batch->batch->add(&batch->wrapper, 1, message);
    if (!batch->Failed()) return true;
    batch->KeepErrors(batch->status->getErrors());
    return false;
}

long RunClientBatch(ClientBatch* batch, void* transactionHandle, long* failedRow, long long* changed) {
    *failedRow = -1;
    *changed = -1;
    ISC_STATUS_ARRAY vector = {};
    Released<Firebird::ITransaction> transaction(
        InterfaceOf<Firebird::ITransaction>(batch->entries.getTransactionInterface, transactionHandle, vector));
    if (!transaction) {
        batch->KeepErrors(vector);
        return -1;
    }
    Firebird::CheckStatusWrapper* status = &batch->wrapper;
    Firebird::IBatchCompletionState* state = batch->batch->execute(status, transaction.Get());
    if (batch->Failed() || state == nullptr) {
        batch->KeepErrors(batch->status->getErrors());
        return -1;
    }
    long run = static_cast<long>(state->getSize(status));
    const unsigned failed = batch->Failed() ? 0 : state->findError(status, 0);
    if (!batch->Failed() && failed != Firebird::IBatchCompletionState::NO_MORE_ERRORS) {
        if (batch->rowStatus == nullptr) batch->rowStatus = batch->master->getStatus();
        batch->rowStatus->init();
        state->getStatus(status, batch->rowStatus, failed);
        batch->KeepErrors(batch->rowStatus->getErrors());
        *failedRow = static_cast<long>(failed);
        run = static_cast<long>(failed);
    }
    // Each row's count (SUCCESS_NO_INFO when the server gave none).
    long long rows = 0;
    for (long i = 0; i < run && !batch->Failed() && rows >= 0; ++i) {
        const int count = state->getState(status, static_cast<unsigned>(i));
        rows = count >= 0 ? rows + count : -1;
    }
    if (!batch->Failed()) *changed = rows;
    const bool stateFailed = batch->Failed();
    if (stateFailed) batch->KeepErrors(batch->status->getErrors());
    state->dispose();
    return stateFailed ? -1 : run;
}

const intptr_t* ClientBatchErrors(const ClientBatch* batch) { return batch->vector; }

#else  // built without Firebird 4's headers

struct ClientBatch {};

ClientBatch* NewClientBatch(const ObjectInterfaceEntries&) { return nullptr; }

void DeleteClientBatch(ClientBatch* batch) { delete batch; }

void AbandonClientBatch(ClientBatch* batch) { delete batch; }

bool StartClientBatch(ClientBatch*, void*, BatchField*, unsigned, unsigned*, unsigned) { return false; }

bool AddClientBatchBlob(ClientBatch*, const void*, unsigned, void*) { return false; }

bool AddClientBatchRow(ClientBatch*, const void*) { return false; }

long RunClientBatch(ClientBatch*, void*, long* failedRow, long long* changed) {
    *failedRow = -1;
    *changed = -1;
    return -1;
}

const intptr_t* ClientBatchErrors(const ClientBatch*) {
    static const intptr_t none[] = {0};
    return none;
}

#endif

// ==== Connections and transactions: [Connection] ClientInterface=object ====
//
// The ends of an attachment, a transaction, a cursor, a statement and a blob
// are called in their Firebird 3 form (deprecatedDetach, deprecatedCommit,
// ...), which a Firebird 4 client still has, so that they do the same with
// either client: on success the end releases the interface too (the holder
// then forgets it), on failure the holder keeps its reference.

#if VOREL_OBJECT_INTERFACE

namespace {

using GetHandle = ISC_STATUS (*)(ISC_STATUS*, FB_API_HANDLE*, void*);

// A growable array of plain values, of this source alone (the standard
// containers' instantiations would be exported from the library). Every
// growth says whether it could be made; a failed one changes nothing.
template <typename Value>
class Array {
public:
    Array() = default;
    ~Array() { std::free(values); }
    Array(const Array&) = delete;
    Array& operator=(const Array&) = delete;

    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    Value* data() { return values; }
    const Value* data() const { return values; }
    Value& operator[](std::size_t i) { return values[i]; }
    const Value& operator[](std::size_t i) const { return values[i]; }
    Value* begin() { return values; }
    Value* end() { return values + count; }
    const Value* begin() const { return values; }
    const Value* end() const { return values + count; }
    Value& back() { return values[count - 1]; }
    void pop_back() { --count; }
    void clear() { count = 0; }
    void erase(std::size_t i) {
        std::memmove(values + i, values + i + 1, (count - i - 1) * sizeof(Value));
        --count;
    }
    bool reserve(std::size_t wanted) {
        if (wanted <= room) return true;
        std::size_t grown = room < 8 ? 8 : room * 2;
        if (grown < wanted) grown = wanted;
        Value* moved = static_cast<Value*>(std::realloc(values, grown * sizeof(Value)));
        if (moved == nullptr) return false;
        values = moved;
        room = grown;
        return true;
    }
    bool push_back(const Value& value) {
        if (!reserve(count + 1)) return false;
        values[count++] = value;
        return true;
    }
    bool append(const Value* more, std::size_t n) {
        if (!reserve(count + n)) return false;
        if (n > 0) std::memcpy(values + count, more, n * sizeof(Value));
        count += n;
        return true;
    }
    bool assign(std::size_t n, const Value& value) {
        if (!reserve(n)) return false;
        for (std::size_t i = 0; i < n; ++i) values[i] = value;
        count = n;
        return true;
    }

private:
    Value* values = nullptr;
    std::size_t count = 0;
    std::size_t room = 0;
};

// Fills vector (ISC_STATUS_LENGTH entries, as every caller's is) from a
// failed status as the isc_* calls fill theirs. The texts it names are
// copied into the thread's room for them (DeliveredTextRoom), which lives
// until the thread's next delivered failure, since the client's status is
// disposed of before the call returns; without that room, into the vector's
// own entries after its end, where a text that finds too little room is
// cut. Returns vector[1].
ISC_STATUS Deliver(const Firebird::IStatus* failed, ISC_STATUS* vector) {
    const intptr_t* errors = failed->getErrors();
    std::size_t left = 0;
    char* room = DeliveredTextRoom(&left);
    // The arguments kept: all that fit before the end, or as many as leave
    // room for the texts after it when the thread has no room of its own.
    const unsigned limit = room != nullptr ? ISC_STATUS_LENGTH - 1 : 16;
    unsigned arguments = 0;
    for (unsigned from = 0; errors != nullptr && errors[from] != isc_arg_end && 2 * arguments + 1 < limit;) {
        from += errors[from] == isc_arg_cstring ? 3 : 2;
        ++arguments;
    }
    if (room == nullptr) {
        room = reinterpret_cast<char*>(vector + 2 * arguments + 1);
        left = (ISC_STATUS_LENGTH - (2 * arguments + 1)) * sizeof(ISC_STATUS);
    }
    static const char kNoRoom[] = "";
    unsigned i = 0;
    for (unsigned from = 0, kept = 0; kept < arguments; ++kept) {
        const intptr_t kind = errors[from];
        const bool counted = kind == isc_arg_cstring;
        const bool text =
            counted || kind == isc_arg_string || kind == isc_arg_interpreted || kind == isc_arg_sql_state;
        if (!text) {
            vector[i++] = static_cast<ISC_STATUS>(kind);
            vector[i++] = static_cast<ISC_STATUS>(errors[from + 1]);
            from += 2;
            continue;
        }
        const char* source = reinterpret_cast<const char*>(errors[from + (counted ? 2 : 1)]);
        std::size_t length =
            counted ? static_cast<std::size_t>(errors[from + 1]) : (source != nullptr ? std::strlen(source) : 0);
        from += counted ? 3 : 2;
        const char* copy = kNoRoom;
        if (left > 0) {
            if (length > left - 1) length = left - 1;
            if (length > 0) std::memcpy(room, source, length);
            room[length] = '\0';
            copy = room;
            room += length + 1;
            left -= length + 1;
        }
        vector[i++] = static_cast<ISC_STATUS>(counted ? isc_arg_string : kind);
        vector[i++] = reinterpret_cast<ISC_STATUS>(copy);
    }
    if (i == 0) {
        // A failure that names no error is still one.
        vector[i++] = isc_arg_gds;
        vector[i++] = isc_random;
    }
    vector[i] = isc_arg_end;
    return vector[1];
}

// Whether a connection parameter block (version byte, then items of a tag,
// a length byte and the value) names the database's SQL dialect.
bool NamesDialect(const unsigned char* block, unsigned length) {
    for (unsigned at = 1; at + 1 < length; at += 2u + block[at + 1])
        if (block[at] == isc_dpb_sql_dialect) return true;
    return false;
}

// A success, as the isc_* calls write it.
ISC_STATUS Succeed(ISC_STATUS* vector) {
    vector[0] = isc_arg_gds;
    vector[1] = 0;
    vector[2] = isc_arg_end;
    return 0;
}

// A failure of the library's own, with one of the client's error codes.
ISC_STATUS Refuse(ISC_STATUS* vector, ISC_STATUS code) {
    vector[0] = isc_arg_gds;
    vector[1] = code;
    vector[2] = isc_arg_end;
    return code;
}

}  // namespace

// One attachment or transaction made here, by its isc_* handle; a
// transaction also names its attachment's handle.
struct ObjectHandles {
    struct Held {
        FB_API_HANDLE handle;
        FB_API_HANDLE attachment;  // a transaction's; 0 for an attachment
        Firebird::IAttachment* asAttachment;
        Firebird::ITransaction* asTransaction;
    };

    Firebird::IMaster* master = nullptr;
    GetHandle databaseHandle = nullptr;
    GetHandle transactionHandle = nullptr;
    std::mutex mutex;
    Array<Held> held;

    // The entry of a handle under mutex, or null.
    Held* Find(FB_API_HANDLE handle, bool attachment) {
        for (Held& entry : held)
            if (entry.handle == handle && (entry.asAttachment != nullptr) == attachment) return &entry;
        return nullptr;
    }
    // The attachment of a handle, with a reference of the caller's own, or null.
    Firebird::IAttachment* Attachment(const void* db) {
        const FB_API_HANDLE handle = *static_cast<const FB_API_HANDLE*>(db);
        std::lock_guard<std::mutex> lock(mutex);
        Held* entry = handle != 0 ? Find(handle, true) : nullptr;
        if (entry == nullptr) return nullptr;
        entry->asAttachment->addRef();
        return entry->asAttachment;
    }
    // Takes the transaction of a handle out of the registry, or null.
    Held Take(FB_API_HANDLE handle, bool attachment) {
        std::lock_guard<std::mutex> lock(mutex);
        for (std::size_t i = 0; i < held.size(); ++i) {
            if (held[i].handle != handle || (held[i].asAttachment != nullptr) != attachment) continue;
            Held taken = held[i];
            held.erase(i);
            return taken;
        }
        return Held{0, 0, nullptr, nullptr};
    }
    // Adds an entry; false (nothing added) when memory runs out. An entry of
    // the same handle is one the client ended without a call of ours (its
    // shutdown, at an unload, ends what is open): the client has given the
    // number again, and the new entry takes its place.
    bool Add(const Held& entry) {
        Held stale{0, 0, nullptr, nullptr};
        {
            std::lock_guard<std::mutex> lock(mutex);
            Held* same = Find(entry.handle, entry.asAttachment != nullptr);
            if (same == nullptr) return held.push_back(entry);
            stale = *same;
            *same = entry;
        }
        if (stale.asAttachment != nullptr) stale.asAttachment->release();
        if (stale.asTransaction != nullptr) stale.asTransaction->release();
        return true;
    }
};

const char* OpenObjectClient(const CDynamicLibrary& library, ObjectHandles** handles) {
    *handles = nullptr;
    void* master = library.Resolve("fb_get_master_interface");
    void* databaseHandle = library.Resolve("fb_get_database_handle");
    void* transactionHandle = library.Resolve("fb_get_transaction_handle");
    if (master == nullptr || databaseHandle == nullptr || transactionHandle == nullptr)
        return "lacks the object interface (fb_get_master_interface, fb_get_database_handle and "
               "fb_get_transaction_handle, which Firebird 3 and later clients export)";
    Firebird::IMaster* given = reinterpret_cast<GetMasterInterface>(master)();
    if (given == nullptr) return "gives no master interface (fb_get_master_interface answers null)";
    ObjectHandles* made = new (std::nothrow) ObjectHandles;
    if (made == nullptr) return "cannot be used: memory ran out";
    made->master = given;
    made->databaseHandle = reinterpret_cast<GetHandle>(databaseHandle);
    made->transactionHandle = reinterpret_cast<GetHandle>(transactionHandle);
    *handles = made;
    return nullptr;
}

// What the registry holds goes with the client, uncalled: the library's
// objects of this load never reach the next one (their handles are
// forgotten with the load).
void CloseObjectClient(ObjectHandles* handles) { delete handles; }

bool HoldsObjectAttachment(ObjectHandles* handles, const void* db) {
    const FB_API_HANDLE handle = *static_cast<const FB_API_HANDLE*>(db);
    if (handle == 0) return false;
    std::lock_guard<std::mutex> lock(handles->mutex);
    return handles->Find(handle, true) != nullptr;
}

bool HoldsObjectTransaction(ObjectHandles* handles, const void* transaction) {
    const FB_API_HANDLE handle = *static_cast<const FB_API_HANDLE*>(transaction);
    if (handle == 0) return false;
    std::lock_guard<std::mutex> lock(handles->mutex);
    return handles->Find(handle, false) != nullptr;
}

intptr_t ObjectAttach(ObjectHandles* handles, intptr_t* status, const char* path, unsigned pathLength, void* db,
                      const char* dpb, unsigned dpbLength, bool create) {
    ISC_STATUS* vector = status;
    FB_API_HANDLE* handle = static_cast<FB_API_HANDLE*>(db);
    if (*handle != 0) return Refuse(vector, isc_bad_db_handle);
    // The isc_* calls take a counted path, or a terminated one (length 0).
    Array<char> name;
    const char nul = '\0';
    if (!name.append(path, pathLength != 0 ? pathLength : std::strlen(path)) || !name.push_back(nul))
        return Refuse(vector, isc_virmemexh);
    LocalStatus local(handles->master);
    if (!local.Made()) return Refuse(vector, isc_virmemexh);
    // A dispatcher for this attach alone: one held on would keep the
    // client's providers from its shutdown (KillVorelInstance unloads it).
    Released<Firebird::IProvider> provider(handles->master->getDispatcher());
    if (!provider) return Refuse(vector, isc_virmemexh);
    const unsigned char* block = reinterpret_cast<const unsigned char*>(dpb);
    // isc_create_database makes a database of dialect 1 unless the block
    // names one; the provider's createDatabase makes one of dialect 3. The
    // same database is made: a block naming none is given dialect 1.
    Array<char> withDialect;
    if (create && !NamesDialect(block, dpbLength)) {
        const char version = static_cast<char>(isc_dpb_version1);
        const char dialect[] = {static_cast<char>(isc_dpb_sql_dialect), 4, 1, 0, 0, 0};
        if (!withDialect.append(dpb, dpbLength) || (withDialect.empty() && !withDialect.push_back(version)) ||
            !withDialect.append(dialect, sizeof dialect))
            return Refuse(vector, isc_virmemexh);
        block = reinterpret_cast<const unsigned char*>(withDialect.data());
        dpbLength = static_cast<unsigned>(withDialect.size());
    }
    Released<Firebird::IAttachment> attachment(
        create ? provider->createDatabase(local.Wrapper(), name.data(), dpbLength, block)
               : provider->attachDatabase(local.Wrapper(), name.data(), dpbLength, block));
    if (local.Failed() || !attachment) return Deliver(local.Wrapper(), vector);
    FB_API_HANDLE made = 0;
    handles->databaseHandle(vector, &made, attachment.Get());
    if (vector[0] == isc_arg_gds && vector[1] != 0) {
        attachment->deprecatedDetach(local.Wrapper());
        if (!local.Failed()) attachment.Keep();
        return vector[1];
    }
    if (!handles->Add({made, 0, attachment.Get(), nullptr})) {
        attachment->deprecatedDetach(local.Wrapper());
        if (!local.Failed()) attachment.Keep();
        return Refuse(vector, isc_virmemexh);
    }
    attachment.Keep();
    *handle = made;
    return Succeed(vector);
}

intptr_t ObjectDetach(ObjectHandles* handles, intptr_t* status, void* db, bool drop) {
    ISC_STATUS* vector = status;
    FB_API_HANDLE* handle = static_cast<FB_API_HANDLE*>(db);
    LocalStatus local(handles->master);
    if (!local.Made()) return Refuse(vector, isc_virmemexh);
    // The attachment and its transactions leave the registry before the
    // detach, while their handles are still the client's: once it is done,
    // the client may give the same numbers to another thread's attachment.
    Array<ObjectHandles::Held> taken;
    Firebird::IAttachment* attachment = nullptr;
    {
        std::lock_guard<std::mutex> lock(handles->mutex);
        for (std::size_t i = handles->held.size(); i-- > 0;) {
            const ObjectHandles::Held entry = handles->held[i];
            const bool ours = entry.asAttachment != nullptr ? entry.handle == *handle : entry.attachment == *handle;
            if (!ours) continue;
            if (!taken.push_back(entry)) return Refuse(vector, isc_virmemexh);
            if (entry.asAttachment != nullptr) attachment = entry.asAttachment;
            handles->held.erase(i);
        }
        if (attachment == nullptr) {
            for (const ObjectHandles::Held& entry : taken) static_cast<void>(handles->held.push_back(entry));
            return Refuse(vector, isc_bad_db_handle);
        }
    }
    if (drop)
        attachment->deprecatedDropDatabase(local.Wrapper());
    else
        attachment->deprecatedDetach(local.Wrapper());
    if (local.Failed()) {
        // Still the client's: held again.
        for (const ObjectHandles::Held& entry : taken) {
            if (handles->Add(entry)) continue;
            if (entry.asAttachment != nullptr) entry.asAttachment->release();
            if (entry.asTransaction != nullptr) entry.asTransaction->release();
        }
        return Deliver(local.Wrapper(), vector);
    }
    // The detach released the attachment; its transactions are let go.
    for (const ObjectHandles::Held& entry : taken)
        if (entry.asTransaction != nullptr) entry.asTransaction->release();
    *handle = 0;
    return Succeed(vector);
}

intptr_t ObjectStartTransaction(ObjectHandles* handles, intptr_t* status, void* transaction, const void* db,
                                const char* tpb, unsigned tpbLength) {
    ISC_STATUS* vector = status;
    FB_API_HANDLE* handle = static_cast<FB_API_HANDLE*>(transaction);
    if (*handle != 0) return Refuse(vector, isc_bad_trans_handle);
    Firebird::IAttachment* attachment = handles->Attachment(db);
    if (attachment == nullptr) return Refuse(vector, isc_bad_db_handle);
    Released<Firebird::IAttachment> mine(attachment);
    LocalStatus local(handles->master);
    if (!local.Made()) return Refuse(vector, isc_virmemexh);
    Released<Firebird::ITransaction> started(
        attachment->startTransaction(local.Wrapper(), tpbLength, reinterpret_cast<const unsigned char*>(tpb)));
    if (local.Failed() || !started) return Deliver(local.Wrapper(), vector);
    FB_API_HANDLE made = 0;
    handles->transactionHandle(vector, &made, started.Get());
    if (vector[0] == isc_arg_gds && vector[1] != 0) {
        started->deprecatedRollback(local.Wrapper());
        if (!local.Failed()) started.Keep();
        return vector[1];
    }
    if (!handles->Add({made, *static_cast<const FB_API_HANDLE*>(db), nullptr, started.Get()})) {
        started->deprecatedRollback(local.Wrapper());
        if (!local.Failed()) started.Keep();
        return Refuse(vector, isc_virmemexh);
    }
    started.Keep();
    *handle = made;
    return Succeed(vector);
}

intptr_t ObjectEndTransaction(ObjectHandles* handles, intptr_t* status, void* transaction, TransactionEnd end) {
    ISC_STATUS* vector = status;
    FB_API_HANDLE* handle = static_cast<FB_API_HANDLE*>(transaction);
    LocalStatus local(handles->master);
    if (!local.Made()) return Refuse(vector, isc_virmemexh);
    ObjectHandles::Held taken = *handle != 0 ? handles->Take(*handle, false) : ObjectHandles::Held{0, 0, nullptr, nullptr};
    if (taken.asTransaction == nullptr) return Refuse(vector, isc_bad_trans_handle);
    switch (end) {
        case TransactionEnd::kCommit:
            taken.asTransaction->deprecatedCommit(local.Wrapper());
            break;
        case TransactionEnd::kCommitRetaining:
            taken.asTransaction->commitRetaining(local.Wrapper());
            break;
        case TransactionEnd::kRollback:
            taken.asTransaction->deprecatedRollback(local.Wrapper());
            break;
    }
    const bool failed = local.Failed();
    if (failed || end == TransactionEnd::kCommitRetaining) {
        // Still the client's: it stays held.
        if (!handles->Add(taken)) taken.asTransaction->release();
        return failed ? Deliver(local.Wrapper(), vector) : Succeed(vector);
    }
    // Ended: the commit or rollback released it.
    *handle = 0;
    return Succeed(vector);
}

intptr_t ObjectCancel(ObjectHandles* handles, intptr_t* status, const void* db, unsigned short option) {
    ISC_STATUS* vector = status;
    Firebird::IAttachment* attachment = handles->Attachment(db);
    if (attachment == nullptr) return Refuse(vector, isc_bad_db_handle);
    Released<Firebird::IAttachment> mine(attachment);
    LocalStatus local(handles->master);
    if (!local.Made()) return Refuse(vector, isc_virmemexh);
    attachment->cancelOperation(local.Wrapper(), option);
    return local.Failed() ? Deliver(local.Wrapper(), vector) : Succeed(vector);
}

#else  // built without Firebird 4's headers

struct ObjectHandles {};

const char* OpenObjectClient(const CDynamicLibrary&, ObjectHandles** handles) {
    *handles = nullptr;
    return "cannot be reached through its object interface: this library was built without it (no Firebird 4 "
           "headers; scripts/firebird4 headers build/firebird4, then build again)";
}

void CloseObjectClient(ObjectHandles* handles) { delete handles; }

bool HoldsObjectAttachment(ObjectHandles*, const void*) { return false; }

bool HoldsObjectTransaction(ObjectHandles*, const void*) { return false; }

namespace {
intptr_t NotBuilt(intptr_t* status) {
    status[0] = 1;  // isc_arg_gds
    status[1] = 335544382;  // isc_random
    status[2] = 0;  // isc_arg_end
    return status[1];
}
}  // namespace

intptr_t ObjectAttach(ObjectHandles*, intptr_t* status, const char*, unsigned, void*, const char*, unsigned, bool) {
    return NotBuilt(status);
}

intptr_t ObjectDetach(ObjectHandles*, intptr_t* status, void*, bool) { return NotBuilt(status); }

intptr_t ObjectStartTransaction(ObjectHandles*, intptr_t* status, void*, const void*, const char*, unsigned) {
    return NotBuilt(status);
}

intptr_t ObjectEndTransaction(ObjectHandles*, intptr_t* status, void*, TransactionEnd) { return NotBuilt(status); }

intptr_t ObjectCancel(ObjectHandles*, intptr_t* status, const void*, unsigned short) { return NotBuilt(status); }


#endif

}  // namespace vorel
