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
// transactions, then statements and blobs ([Connection]
// ClientInterface=object).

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
    // A statement of ClientInterface=object is the library's own handle.
    batch->statement = static_cast<Firebird::IStatement*>(ObjectStatementInterface(statementHandle));
    if (batch->statement == nullptr)
        batch->statement =
            InterfaceOf<Firebird::IStatement>(batch->entries.getStatementInterface, statementHandle, vector);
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

struct ObjectSlots;
namespace {
// The slots' registry, made and freed where its type is complete; freeing
// it abandons what it holds, uncalled.
ObjectSlots* NewSlots();
void SetOpenHandles(ObjectHandles* handles);
}  // namespace

// The registry of the last table, kept when the table goes (the client is
// unloaded then, and may stay in place): OpenObjectClient takes it again for
// the same client. Touched only where the table is built and deleted, under
// the binding's lock.
namespace {
ObjectHandles* retainedHandles = nullptr;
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
    // Counts the entries taken out or replaced: a transaction a statement
    // found under a handle is still the one of that handle while the count
    // stays as it was then.
    std::atomic<unsigned> epoch{0};
    // The statements and blobs made here, by their minted handles.
    ObjectSlots* slots = nullptr;
    ~ObjectHandles();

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
            epoch.fetch_add(1, std::memory_order_release);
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
            epoch.fetch_add(1, std::memory_order_release);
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
    // The registry of the table before (KillVorelInstance) serves again when
    // the client loaded now is the same one, still in place (its master is
    // where it was): its handles are still the client's, as the isc_* calls'
    // own handles stay valid then. Another client's are forgotten, uncalled.
    ObjectHandles* before = retainedHandles;
    retainedHandles = nullptr;
    if (before != nullptr && before->master == given) {
        before->databaseHandle = reinterpret_cast<GetHandle>(databaseHandle);
        before->transactionHandle = reinterpret_cast<GetHandle>(transactionHandle);
        SetOpenHandles(before);
        *handles = before;
        return nullptr;
    }
    delete before;
    ObjectHandles* made = new (std::nothrow) ObjectHandles;
    if (made != nullptr) made->slots = NewSlots();
    if (made == nullptr || made->slots == nullptr) {
        delete made;
        return "cannot be used: memory ran out";
    }
    SetOpenHandles(made);
    made->master = given;
    made->databaseHandle = reinterpret_cast<GetHandle>(databaseHandle);
    made->transactionHandle = reinterpret_cast<GetHandle>(transactionHandle);
    *handles = made;
    return nullptr;
}

void CloseObjectClient(ObjectHandles* handles) {
    if (handles == nullptr) return;
    SetOpenHandles(nullptr);
    delete retainedHandles;
    retainedHandles = handles;
}

void ForgetObjectClient() {
    delete retainedHandles;
    retainedHandles = nullptr;
}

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
            handles->epoch.fetch_add(1, std::memory_order_release);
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

// ---- Statements and blobs ----

namespace {

// A statement or a blob made here, in the slot its handle names. Each has a
// status of its own, reused call after call (one table, one thread at a
// time, uses a statement and its blobs).
struct Minted {
    Minted(Firebird::IMaster* master, bool statement)
        : status(master->getStatus()), wrapper(status), statement(statement) {}
    virtual ~Minted() {
        if (status != nullptr) status->dispose();
    }
    // Forgets every interface without calling the client (it is going).
    virtual void Abandon() { status = nullptr; }
    // The status for the next call: each interface call clears it first,
    // and so does this (nothing to do unless the last call wrote to it).
    Firebird::CheckStatusWrapper* Fresh() {
        wrapper.clearException();
        return &wrapper;
    }
    bool Failed() const { return wrapper.isDirty() && (wrapper.getState() & Firebird::IStatus::STATE_ERRORS) != 0; }
    ISC_STATUS Answer(ISC_STATUS* vector) const { return Failed() ? Deliver(&wrapper, vector) : Succeed(vector); }

    Firebird::IStatus* status;
    Firebird::CheckStatusWrapper wrapper;
    const bool statement;      // a MintedStatement, else a MintedBlob
    std::uintptr_t handle = 0;  // its handle's value, once minted
};

// A cached layout of a descriptor the library sends (markers' values): the
// types it was built for, its metadata and its message.
struct SentLayout {
    // One field: the four leading members of its descriptor entry as they
    // were (sqltype, sqlscale, sqlsubtype, sqllen, read as one word), where
    // its value and its NULL indicator go, and the bytes of its value.
    struct Field {
        std::uint64_t key;
        unsigned offset, nullOffset, size;
        bool varying;
    };
    Firebird::IMessageMetadata* metadata = nullptr;
    Array<Field> fields;
    Array<unsigned char> message;
    ~SentLayout() {
        if (metadata != nullptr) metadata->release();
    }
};

struct MintedStatement : Minted {
    MintedStatement(Firebird::IMaster* master, Firebird::IAttachment* attachment, FB_API_HANDLE db)
        : Minted(master, true), attachment(attachment), db(db) {
        attachment->addRef();
    }
    ~MintedStatement() override {
        DropStatement();
        if (attachment != nullptr) attachment->release();
    }
    void Abandon() override {
        Minted::Abandon();
        attachment = nullptr;
        statement = nullptr;
        cursor = nullptr;
        output = input = nullptr;
        sent.metadata = nullptr;
    }
    // The cursor and the statement are each held with a reference of ours
    // beside the client's own. The client gives its own back when the cursor
    // is closed or the statement freed, and also when their transaction or
    // attachment ends (a commit ends the cursors opened in it): the object
    // then stays ours until we release it, so that no pointer here is ever
    // left to an object the client has freed.
    //
    // Closes the cursor and lets it go, whether the close succeeds or fails
    // (its transaction ended: the client has closed it already).
    void CloseCursor(Firebird::CheckStatusWrapper* with) {
        if (cursor == nullptr) return;
        cursor->deprecatedClose(with);
        cursor->release();
        cursor = nullptr;
    }
    // The same, a failure ignored (the isc_* calls' drop closes the cursor).
    void ReleaseCursor() {
        if (cursor != nullptr) CloseCursor(Fresh());
    }
    // Frees the statement, a failure ignored (its attachment ended), and
    // lets it go with its cursor and its messages.
    void DropStatement() {
        ReleaseCursor();
        if (output != nullptr) output->release();
        output = nullptr;
        if (input != nullptr) input->release();
        input = nullptr;
        if (statement != nullptr) {
            statement->deprecatedFree(Fresh());
            statement->release();
        }
        statement = nullptr;
        message.clear();
        bound = nullptr;
        type = 0;
    }

    Firebird::IAttachment* attachment;
    FB_API_HANDLE db;
    Firebird::IStatement* statement = nullptr;
    Firebird::IResultSet* cursor = nullptr;
    Firebird::IMessageMetadata* output = nullptr;  // the statement's output message
    Firebird::IMessageMetadata* input = nullptr;   // its markers'
    unsigned type = 0;                             // isc_info_sql_stmt_*
    unsigned markers = 0;                          // its markers
    Array<unsigned char> message;                  // the output message
    Array<unsigned> offsets, nullOffsets;          // its layout
    const XSQLDA* bound = nullptr;                 // the descriptor pointing into it
    SentLayout sent;
    // The transaction the last execution found, under its handle, and the
    // registry's count of entries gone then (ObjectExecute).
    FB_API_HANDLE lastHandle = 0;
    unsigned lastEpoch = 0;
    Firebird::ITransaction* lastTransaction = nullptr;
};

struct MintedBlob : Minted {
    explicit MintedBlob(Firebird::IMaster* master) : Minted(master, false) {}
    ~MintedBlob() override {
        if (blob != nullptr) blob->release();
    }
    void Abandon() override {
        Minted::Abandon();
        blob = nullptr;
    }
    Firebird::IBlob* blob = nullptr;
};

// The slots of minted handles: chunks made as they are needed and kept for
// the registry's life, so that a handle's look-up takes no lock.
constexpr unsigned kChunkBits = 8;
constexpr unsigned kChunkSize = 1u << kChunkBits;
constexpr unsigned kChunks = 256;
struct Chunk {
    std::atomic<Minted*> slots[kChunkSize];
    unsigned short uses[kChunkSize];  // under ObjectSlots::mutex
};

// A handle's value: kObjectHandleBit, the count of its slot's uses (bits 16
// to 29, never 0) and the slot's index (bits 0 to 15). The count grows each
// time the slot serves again, so that a handle kept after its statement or
// blob was freed names nothing, not what was made next in its slot: the
// client numbers its own handles afresh the same way.
constexpr unsigned kIndexBits = 16;
constexpr std::uintptr_t kIndexMask = (std::uintptr_t{1} << kIndexBits) - 1;
constexpr unsigned kUseMask = 0x3FFFu;
static_assert(kChunks * kChunkSize == kIndexMask + 1, "every index names a slot");
static_assert((static_cast<std::uintptr_t>(kUseMask) << kIndexBits) < kObjectHandleBit, "the count stays below the bit");

}  // namespace

struct ObjectSlots {
    std::atomic<Chunk*> chunks[kChunks] = {};
    std::mutex mutex;  // minting and freeing
    Array<unsigned> free;
    unsigned next = 0;
    ~ObjectSlots() {
        for (auto& chunk : chunks) {
            Chunk* held = chunk.load();
            if (held == nullptr) continue;
            for (auto& slot : held->slots) {
                Minted* minted = slot.load();
                if (minted == nullptr) continue;
                minted->Abandon();
                delete minted;
            }
            delete held;
        }
    }
};

ObjectHandles::~ObjectHandles() { delete slots; }

namespace {

ObjectSlots& Slots(ObjectHandles* handles) { return *handles->slots; }

// Inlined: it runs at every fetch and execution.
inline __attribute__((always_inline)) Minted* Find(ObjectHandles* handles, std::uintptr_t value) {
    if (!IsObjectHandle(value)) return nullptr;
    const unsigned index = static_cast<unsigned>(value & kIndexMask);
    Chunk* chunk = Slots(handles).chunks[index >> kChunkBits].load(std::memory_order_acquire);
    Minted* minted = chunk == nullptr ? nullptr : chunk->slots[index & (kChunkSize - 1)].load(std::memory_order_acquire);
    return minted != nullptr && minted->handle == value ? minted : nullptr;
}

template <typename Handle>
std::uintptr_t ValueOf(Handle handle) {
    return (std::uintptr_t)(handle);
}

// The handle's value for a slot; 0 when none is free.
std::uintptr_t Mint(ObjectHandles* handles, Minted* minted) {
    ObjectSlots& slots = Slots(handles);
    std::lock_guard<std::mutex> lock(slots.mutex);
    unsigned index;
    if (!slots.free.empty()) {
        index = slots.free.back();
        slots.free.pop_back();
    } else {
        if (slots.next >= kChunks * kChunkSize) return 0;
        index = slots.next;
        Chunk* chunk = slots.chunks[index >> kChunkBits].load(std::memory_order_relaxed);
        if (chunk == nullptr) {
            chunk = new (std::nothrow) Chunk();
            if (chunk == nullptr) return 0;
            for (auto& slot : chunk->slots) slot.store(nullptr, std::memory_order_relaxed);
            for (auto& use : chunk->uses) use = 0;
            slots.chunks[index >> kChunkBits].store(chunk, std::memory_order_release);
        }
        ++slots.next;
    }
    Chunk* chunk = slots.chunks[index >> kChunkBits].load(std::memory_order_relaxed);
    unsigned short& uses = chunk->uses[index & (kChunkSize - 1)];
    uses = static_cast<unsigned short>((uses + 1u) & kUseMask);
    if (uses == 0) uses = 1;
    minted->handle = kObjectHandleBit | (static_cast<std::uintptr_t>(uses) << kIndexBits) | index;
    chunk->slots[index & (kChunkSize - 1)].store(minted, std::memory_order_release);
    return minted->handle;
}

void Unmint(ObjectHandles* handles, std::uintptr_t value) {
    ObjectSlots& slots = Slots(handles);
    const unsigned index = static_cast<unsigned>(value & kIndexMask);
    std::lock_guard<std::mutex> lock(slots.mutex);
    slots.chunks[index >> kChunkBits].load(std::memory_order_relaxed)->slots[index & (kChunkSize - 1)].store(
        nullptr, std::memory_order_release);
    // A slot that cannot be listed as free is never used again.
    static_cast<void>(slots.free.push_back(index));
}

template <typename Handle>
void WriteHandle(void* handle, std::uintptr_t value) {
    *static_cast<Handle*>(handle) = (Handle)(value);
}

MintedStatement* StatementOf(ObjectHandles* handles, const void* statement) {
    Minted* minted = Find(handles, ValueOf(*static_cast<const isc_stmt_handle*>(statement)));
    return minted != nullptr && minted->statement ? static_cast<MintedStatement*>(minted) : nullptr;
}

MintedBlob* BlobOf(ObjectHandles* handles, const void* blob) {
    Minted* minted = Find(handles, ValueOf(*static_cast<const isc_blob_handle*>(blob)));
    return minted != nullptr && !minted->statement ? static_cast<MintedBlob*>(minted) : nullptr;
}

// Copies a name into a descriptor's field of 32 characters.
void CopyName(const char* name, ISC_SHORT* length, char* field) {
    const std::size_t n = name != nullptr ? std::strlen(name) : 0;
    const std::size_t cut = n < 32 ? n : 32;
    if (cut > 0) std::memcpy(field, name, cut);
    if (cut < 32) field[cut] = '\0';
    *length = static_cast<ISC_SHORT>(cut);
}

// Describes metadata into a descriptor as the isc_* calls do: a text
// column's character set in sqlsubtype, a blob's in sqlscale.
bool Describe(Firebird::IMessageMetadata* metadata, XSQLDA* descriptor, Firebird::CheckStatusWrapper* status) {
    const unsigned count = metadata != nullptr ? metadata->getCount(status) : 0;
    descriptor->sqld = static_cast<ISC_SHORT>(count);
    for (unsigned i = 0; i < count && i < static_cast<unsigned>(descriptor->sqln); ++i) {
        XSQLVAR& column = descriptor->sqlvar[i];
        const unsigned type = metadata->getType(status, i);
        column.sqltype = static_cast<ISC_SHORT>(type | (metadata->isNullable(status, i) ? 1 : 0));
        column.sqllen = static_cast<ISC_SHORT>(metadata->getLength(status, i));
        column.sqlsubtype = static_cast<ISC_SHORT>(metadata->getSubType(status, i));
        column.sqlscale = static_cast<ISC_SHORT>(metadata->getScale(status, i));
        if (type == SQL_TEXT || type == SQL_VARYING) column.sqlsubtype = static_cast<ISC_SHORT>(metadata->getCharSet(status, i));
        if (type == SQL_BLOB) column.sqlscale = static_cast<ISC_SHORT>(metadata->getCharSet(status, i));
        CopyName(metadata->getField(status, i), &column.sqlname_length, column.sqlname);
        CopyName(metadata->getRelation(status, i), &column.relname_length, column.relname);
        CopyName(metadata->getOwner(status, i), &column.ownname_length, column.ownname);
        CopyName(metadata->getAlias(status, i), &column.aliasname_length, column.aliasname);
    }
    return (status->getState() & Firebird::IStatus::STATE_ERRORS) == 0;
}

// The bytes of one value of a descriptor's column, as the client reads it.
unsigned SentSize(const XSQLVAR& column) {
    const unsigned length = static_cast<unsigned short>(column.sqllen);
    return (column.sqltype & ~1) == SQL_VARYING ? length + 2 : length;
}

// Whether the last call left status without errors.
bool Clean(const Firebird::CheckStatusWrapper* status) {
    return (status->getState() & Firebird::IStatus::STATE_ERRORS) == 0;
}

// The four leading members of a descriptor entry (sqltype, sqlscale,
// sqlsubtype, sqllen) as one word, the layout's test of a descriptor sent
// again.
std::uint64_t LayoutKey(const XSQLVAR& column) {
    static_assert(offsetof(XSQLVAR, sqltype) == 0 && offsetof(XSQLVAR, sqllen) == 6, "the leading members");
    std::uint64_t key;
    std::memcpy(&key, &column, sizeof key);
    return key;
}

// Whether a descriptor the library sends describes its values exactly as
// the statement's own input metadata does (own, null: none).
bool SameLayout(Firebird::IMessageMetadata* own, const XSQLDA* descriptor, Firebird::CheckStatusWrapper* status) {
    if (own == nullptr || own->getCount(status) != static_cast<unsigned>(descriptor->sqld)) return false;
    for (unsigned i = 0; i < static_cast<unsigned>(descriptor->sqld); ++i) {
        const XSQLVAR& column = descriptor->sqlvar[i];
        const unsigned type = static_cast<unsigned>(column.sqltype & ~1);
        if (own->getType(status, i) != type || own->isNullable(status, i) != ((column.sqltype & 1) != 0) ||
            own->getLength(status, i) != static_cast<unsigned short>(column.sqllen))
            return false;
        const bool text = type == SQL_TEXT || type == SQL_VARYING;
        const int subtype = text ? static_cast<int>(own->getCharSet(status, i)) : own->getSubType(status, i);
        const int scale = type == SQL_BLOB ? static_cast<int>(own->getCharSet(status, i)) : own->getScale(status, i);
        if (subtype != column.sqlsubtype || (!text && scale != column.sqlscale)) return false;
    }
    return (status->getState() & Firebird::IStatus::STATE_ERRORS) == 0;
}

// The metadata of a descriptor the library sends, with a reference of the
// caller's: the statement's own (own) where it describes the values
// exactly, so that the engine takes the message as it is, else one built
// for them. Null when the client fails or memory runs out.
Firebird::IMessageMetadata* MetadataFor(Firebird::IMaster* master, Firebird::IMessageMetadata* own,
                                        const XSQLDA* descriptor, Firebird::CheckStatusWrapper* status) {
    if (SameLayout(own, descriptor, status)) {
        own->addRef();
        return own;
    }
    const unsigned count = static_cast<unsigned>(descriptor->sqld);
    Released<Firebird::IMetadataBuilder> builder(master->getMetadataBuilder(status, count));
    // Each call clears the status first: each is tested before the next.
    bool clean = builder && Clean(status);
    for (unsigned i = 0; i < count && clean; ++i) {
        const XSQLVAR& column = descriptor->sqlvar[i];
        const unsigned type = static_cast<unsigned>(column.sqltype & ~1);
        builder->setType(status, i, type);
        if (Clean(status)) builder->setLength(status, i, static_cast<unsigned short>(column.sqllen));
        if (type == SQL_TEXT || type == SQL_VARYING) {
            if (Clean(status)) builder->setCharSet(status, i, static_cast<unsigned>(column.sqlsubtype));
        } else {
            if (Clean(status)) builder->setSubType(status, i, column.sqlsubtype);
            if (type == SQL_BLOB) {
                if (Clean(status)) builder->setCharSet(status, i, static_cast<unsigned>(column.sqlscale));
            } else if (Clean(status)) {
                builder->setScale(status, i, column.sqlscale);
            }
        }
        clean = Clean(status);
    }
    Firebird::IMessageMetadata* built = clean ? builder->getMetadata(status) : nullptr;
    if (built != nullptr && !Clean(status)) built = nullptr;
    return built;
}

// Lays the fields of a descriptor sent out as the layout's metadata places
// them, and makes the message. False when the client fails or memory runs
// out.
bool PlaceFields(SentLayout& layout, const XSQLDA* descriptor, Firebird::CheckStatusWrapper* status) {
    const unsigned count = static_cast<unsigned>(descriptor->sqld);
    const unsigned messageLength = layout.metadata->getMessageLength(status);
    if (!Clean(status) || !layout.fields.assign(count, SentLayout::Field{}) ||
        !layout.message.assign(messageLength, 0))
        return false;
    for (unsigned i = 0; i < count; ++i) {
        const XSQLVAR& column = descriptor->sqlvar[i];
        SentLayout::Field& field = layout.fields[i];
        field.key = LayoutKey(column);
        field.offset = layout.metadata->getOffset(status, i);
        if (!Clean(status)) return false;
        field.nullOffset = layout.metadata->getNullOffset(status, i);
        if (!Clean(status)) return false;
        field.size = SentSize(column);
        field.varying = (column.sqltype & ~1) == SQL_VARYING;
    }
    return true;
}

// Builds (or keeps, when the types are those it was built for) the layout of
// a descriptor the library sends, and copies its values into the message.
// Null message: no descriptor. False on a failure of the client's.
bool Send(Firebird::IMaster* master, Firebird::IMessageMetadata* own, SentLayout& layout, const XSQLDA* descriptor,
          Firebird::CheckStatusWrapper* status, Firebird::IMessageMetadata** metadata, const unsigned char** message) {
    *metadata = nullptr;
    *message = nullptr;
    if (descriptor == nullptr || descriptor->sqld == 0) return true;
    const unsigned count = static_cast<unsigned>(descriptor->sqld);
    bool same = layout.metadata != nullptr && layout.fields.size() == count;
    for (unsigned i = 0; same && i < count; ++i) same = layout.fields[i].key == LayoutKey(descriptor->sqlvar[i]);
    if (!same) {
        if (layout.metadata != nullptr) layout.metadata->release();
        layout.fields.clear();
        layout.metadata = MetadataFor(master, own, descriptor, status);
        if (layout.metadata == nullptr || !PlaceFields(layout, descriptor, status)) {
            // Built again at the next execution.
            layout.fields.clear();
            return false;
        }
    }
    unsigned char* data = layout.message.data();
    const SentLayout::Field* fields = layout.fields.data();
    for (unsigned i = 0; i < count; ++i) {
        const XSQLVAR& column = descriptor->sqlvar[i];
        const SentLayout::Field& field = fields[i];
        const bool null = (column.sqltype & 1) != 0 && column.sqlind != nullptr && *column.sqlind < 0;
        const short indicator = null ? -1 : 0;
        std::memcpy(data + field.nullOffset, &indicator, sizeof indicator);
        if (null || column.sqldata == nullptr) continue;
        unsigned size = field.size;
        if (field.varying) {
            unsigned short used;
            std::memcpy(&used, column.sqldata, sizeof used);
            if (used + 2u < size) size = used + 2u;
        }
        std::memcpy(data + field.offset, column.sqldata, size);
    }
    *metadata = layout.metadata;
    *message = data;
    return true;
}

// Copies the statement's output message into a descriptor that does not
// point into it (one the library did not bind there).
void Receive(const MintedStatement& minted, XSQLDA* descriptor) {
    const unsigned count = static_cast<unsigned>(descriptor->sqld < descriptor->sqln ? descriptor->sqld : descriptor->sqln);
    for (unsigned i = 0; i < count && i < minted.offsets.size(); ++i) {
        XSQLVAR& column = descriptor->sqlvar[i];
        short indicator;
        std::memcpy(&indicator, minted.message.data() + minted.nullOffsets[i], sizeof indicator);
        if (column.sqlind != nullptr) *column.sqlind = indicator;
        if (column.sqldata != nullptr && indicator == 0)
            std::memcpy(column.sqldata, minted.message.data() + minted.offsets[i], SentSize(column));
    }
}

// The transaction of a handle the object interface started, or null (with
// *known false when the handle names one it did not start).
Firebird::ITransaction* TransactionOf(ObjectHandles* handles, const void* transaction, bool* known);

}  // namespace

intptr_t ObjectAllocateStatement(ObjectHandles* handles, intptr_t* status, const void* db, void* statement) {
    ISC_STATUS* vector = status;
    if (*static_cast<isc_stmt_handle*>(statement) != 0) return Refuse(vector, isc_bad_stmt_handle);
    Firebird::IAttachment* attachment = handles->Attachment(db);
    if (attachment == nullptr) return Refuse(vector, isc_bad_db_handle);
    Released<Firebird::IAttachment> mine(attachment);
    MintedStatement* minted = new (std::nothrow) MintedStatement(handles->master, attachment, *static_cast<const FB_API_HANDLE*>(db));
    if (minted == nullptr) return Refuse(vector, isc_virmemexh);
    const std::uintptr_t value = Mint(handles, minted);
    if (value == 0) {
        delete minted;
        return Refuse(vector, isc_virmemexh);
    }
    WriteHandle<isc_stmt_handle>(statement, value);
    return Succeed(vector);
}

intptr_t ObjectPrepare(ObjectHandles* handles, intptr_t* status, const void* transaction, void* statement,
                       unsigned length, const char* sql, unsigned dialect, void* descriptor) {
    ISC_STATUS* vector = status;
    MintedStatement* minted = StatementOf(handles, statement);
    if (minted == nullptr) return Refuse(vector, isc_bad_stmt_handle);
    bool known = true;
    Firebird::ITransaction* tra = TransactionOf(handles, transaction, &known);
    if (!known) return Refuse(vector, isc_bad_trans_handle);
    minted->DropStatement();
    Firebird::CheckStatusWrapper* with = minted->Fresh();
    minted->statement = minted->attachment->prepare(with, tra, length, sql, dialect,
                                                    Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    if (minted->Failed() || minted->statement == nullptr) {
        minted->statement = nullptr;
        return minted->Answer(vector);
    }
    minted->statement->addRef();
    minted->type = minted->statement->getType(with);
    if (!minted->Failed()) minted->output = minted->statement->getOutputMetadata(with);
    if (!minted->Failed()) minted->input = minted->statement->getInputMetadata(with);
    if (!minted->Failed()) minted->markers = minted->input->getCount(with);
    if (!minted->Failed()) {
        const unsigned count = minted->output->getCount(with);
        if (!minted->message.assign(minted->output->getMessageLength(with), 0) ||
            !minted->offsets.assign(count, 0) || !minted->nullOffsets.assign(count, 0)) {
            minted->DropStatement();
            return Refuse(vector, isc_virmemexh);
        }
        for (unsigned i = 0; i < count && !minted->Failed(); ++i) {
            minted->offsets[i] = minted->output->getOffset(with, i);
            minted->nullOffsets[i] = minted->output->getNullOffset(with, i);
        }
    }
    if (!minted->Failed() && descriptor != nullptr) Describe(minted->output, static_cast<XSQLDA*>(descriptor), with);
    if (minted->Failed()) {
        const ISC_STATUS answer = minted->Answer(vector);
        minted->DropStatement();
        return answer;
    }
    return Succeed(vector);
}

intptr_t ObjectDescribe(ObjectHandles* handles, intptr_t* status, void* statement, void* descriptor, bool output) {
    ISC_STATUS* vector = status;
    MintedStatement* minted = StatementOf(handles, statement);
    if (minted == nullptr || minted->statement == nullptr) return Refuse(vector, isc_bad_stmt_handle);
    Describe(output ? minted->output : minted->input, static_cast<XSQLDA*>(descriptor), minted->Fresh());
    return minted->Answer(vector);
}

bool ObjectBindOutput(ObjectHandles* handles, void* statement, void* descriptor) {
    MintedStatement* minted = StatementOf(handles, statement);
    XSQLDA* out = static_cast<XSQLDA*>(descriptor);
    if (minted == nullptr || minted->statement == nullptr || minted->output == nullptr) return false;
    const unsigned count = static_cast<unsigned>(out->sqld < out->sqln ? out->sqld : out->sqln);
    if (count > minted->offsets.size()) return false;
    unsigned char* data = minted->message.data();
    for (unsigned i = 0; i < count; ++i) {
        XSQLVAR& column = out->sqlvar[i];
        const int type = column.sqltype & ~1;
        unsigned char* value = data + minted->offsets[i];
        if (type == SQL_TEXT) std::memset(value, ' ', static_cast<unsigned short>(column.sqllen));
        if (type == SQL_VARYING) std::memset(value + 2, ' ', static_cast<unsigned short>(column.sqllen));
        const short null = -1;
        std::memcpy(data + minted->nullOffsets[i], &null, sizeof null);
        column.sqldata = reinterpret_cast<char*>(value);
        column.sqlind = reinterpret_cast<ISC_SHORT*>(data + minted->nullOffsets[i]);
    }
    minted->bound = out;
    return true;
}

namespace {

// What an execution did to its transaction, as the isc_* calls report it in
// the handle: SET TRANSACTION on a zero handle started one (kept here, its
// handle written), COMMIT or ROLLBACK ended it (let go, the handle 0).
ISC_STATUS AdoptTransaction(ObjectHandles* handles, void* transaction, Firebird::ITransaction* before,
                            Firebird::ITransaction* after, FB_API_HANDLE db, ISC_STATUS* vector) {
    if (after == before || transaction == nullptr) return Succeed(vector);
    FB_API_HANDLE* handle = static_cast<FB_API_HANDLE*>(transaction);
    if (before != nullptr) {
        ObjectHandles::Held taken = handles->Take(*handle, false);
        if (taken.asTransaction != nullptr) taken.asTransaction->release();
        *handle = 0;
    }
    if (after == nullptr) return Succeed(vector);
    FB_API_HANDLE made = 0;
    handles->transactionHandle(vector, &made, after);
    if ((vector[0] == isc_arg_gds && vector[1] != 0) || !handles->Add({made, db, nullptr, after})) {
        LocalStatus local(handles->master);
        if (local.Made()) after->deprecatedRollback(local.Wrapper());
        if (!local.Made() || local.Failed()) after->release();
        return vector[1] != 0 ? vector[1] : Refuse(vector, isc_virmemexh);
    }
    *handle = made;
    return Succeed(vector);
}

// A statement's execution: a cursor for a query, else one execution, its
// output row (if any) into the output message. The library asks for an
// output row only of a statement that gives it at execution (EXECUTE
// PROCEDURE, RETURNING: the client's type exec_procedure), which always
// gives one, so the answer is 0 or a failure.
ISC_STATUS Run(ObjectHandles* handles, MintedStatement* minted, void* transaction, Firebird::ITransaction* tra,
               const XSQLDA* input, XSQLDA* output, ISC_STATUS* vector) {
    Firebird::CheckStatusWrapper* with = minted->Fresh();
    Firebird::IMessageMetadata* inputMetadata = nullptr;
    const unsigned char* inputMessage = nullptr;
    // The isc_* calls take a descriptor given to a statement without
    // markers as none.
    if (minted->markers == 0) input = nullptr;
    if (!Send(handles->master, minted->input, minted->sent, input, with, &inputMetadata, &inputMessage))
        return minted->Failed() ? minted->Answer(vector) : Refuse(vector, isc_virmemexh);
    const bool query = minted->type == isc_info_sql_stmt_select || minted->type == isc_info_sql_stmt_select_for_upd;
    if (query && output == nullptr) {
        minted->ReleaseCursor();
        minted->cursor = minted->statement->openCursor(with, tra, inputMetadata, const_cast<unsigned char*>(inputMessage),
                                                       minted->output, 0);
        if (minted->Failed()) minted->cursor = nullptr;
        if (minted->cursor != nullptr) minted->cursor->addRef();
        return minted->Answer(vector);
    }
    const bool row = output != nullptr && minted->output != nullptr && !minted->offsets.empty();
    // A message the engine may leave untouched when no row comes: its
    // indicators mark every value NULL first.
    if (row)
        for (unsigned offset : minted->nullOffsets) {
            const short null = -1;
            std::memcpy(minted->message.data() + offset, &null, sizeof null);
        }
    Firebird::ITransaction* after =
        minted->statement->execute(with, tra, inputMetadata, const_cast<unsigned char*>(inputMessage),
                                   row ? minted->output : nullptr, row ? minted->message.data() : nullptr);
    if (minted->Failed()) return minted->Answer(vector);
    if (after != tra && AdoptTransaction(handles, transaction, tra, after, minted->db, vector) != 0) return vector[1];
    if (row) {
        if (output != minted->bound) Receive(*minted, output);
    }
    return Succeed(vector);
}

}  // namespace

intptr_t ObjectExecute(ObjectHandles* handles, intptr_t* status, void* transaction, void* statement,
                       const void* input, void* output) {
    ISC_STATUS* vector = status;
    MintedStatement* minted = StatementOf(handles, statement);
    if (minted == nullptr || minted->statement == nullptr) return Refuse(vector, isc_bad_stmt_handle);
    // The transaction of the last execution again, without the registry's
    // lock, while no entry has left the registry since.
    const FB_API_HANDLE handle = transaction != nullptr ? *static_cast<const FB_API_HANDLE*>(transaction) : 0;
    const unsigned epoch = handles->epoch.load(std::memory_order_acquire);
    Firebird::ITransaction* tra = minted->lastTransaction;
    if (handle == 0 || handle != minted->lastHandle || epoch != minted->lastEpoch) {
        bool known = true;
        tra = TransactionOf(handles, transaction, &known);
        if (!known || tra == nullptr) return Refuse(vector, isc_bad_trans_handle);
        minted->lastHandle = handle;
        minted->lastEpoch = epoch;
        minted->lastTransaction = tra;
    }
    return Run(handles, minted, transaction, tra, static_cast<const XSQLDA*>(input), static_cast<XSQLDA*>(output),
               vector);
}

namespace {

// The attachment of db (held in *attachment) and the transaction of a
// handle (a handle of 0 gives null, refused unless optional), for the calls
// that take both. 0, or the code the call is refused with.
ISC_STATUS FindWork(ObjectHandles* handles, const void* db, const void* transaction, bool optional,
                    Released<Firebird::IAttachment>* attachment, Firebird::ITransaction** tra) {
    attachment->Reset(handles->Attachment(db));
    if (!*attachment) return isc_bad_db_handle;
    bool known = true;
    *tra = TransactionOf(handles, transaction, &known);
    return !known || (*tra == nullptr && !optional) ? isc_bad_trans_handle : 0;
}

}  // namespace

intptr_t ObjectExecuteImmediate(ObjectHandles* handles, intptr_t* status, const void* db, void* transaction,
                                unsigned length, const char* sql, unsigned dialect, const void* input) {
    ISC_STATUS* vector = status;
    Released<Firebird::IAttachment> attachment;
    Firebird::ITransaction* tra = nullptr;
    if (const ISC_STATUS refused = FindWork(handles, db, transaction, true, &attachment, &tra))
        return Refuse(vector, refused);
    LocalStatus local(handles->master);
    if (!local.Made()) return Refuse(vector, isc_virmemexh);
    SentLayout layout;
    Firebird::IMessageMetadata* inputMetadata = nullptr;
    const unsigned char* inputMessage = nullptr;
    if (!Send(handles->master, nullptr, layout, static_cast<const XSQLDA*>(input), local.Wrapper(), &inputMetadata,
              &inputMessage))
        return local.Failed() ? Deliver(local.Wrapper(), vector) : Refuse(vector, isc_virmemexh);
    Firebird::ITransaction* after = attachment->execute(local.Wrapper(), tra, length, sql, dialect, inputMetadata,
                                                        const_cast<unsigned char*>(inputMessage), nullptr, nullptr);
    if (local.Failed()) return Deliver(local.Wrapper(), vector);
    return AdoptTransaction(handles, transaction, tra, after, *static_cast<const FB_API_HANDLE*>(db), vector);
}

intptr_t ObjectFetch(ObjectHandles* handles, intptr_t* status, void* statement, void* descriptor) {
    ISC_STATUS* vector = status;
    MintedStatement* minted = StatementOf(handles, statement);
    if (minted == nullptr || minted->cursor == nullptr) {
        if (minted != nullptr && minted->statement != nullptr) return Refuse(vector, isc_dsql_cursor_err);
        return Refuse(vector, isc_bad_stmt_handle);
    }
    const int answer = minted->cursor->fetchNext(minted->Fresh(), minted->message.data());
    // A failure can come with any answer: the status decides first.
    if (minted->Failed()) return minted->Answer(vector);
    if (answer == Firebird::IStatus::RESULT_OK) {
        if (descriptor != minted->bound) Receive(*minted, static_cast<XSQLDA*>(descriptor));
        vector[0] = isc_arg_gds;
        vector[1] = 0;
        vector[2] = isc_arg_end;
        return 0;
    }
    if (answer == Firebird::IStatus::RESULT_NO_DATA) {
        vector[0] = isc_arg_gds;
        vector[1] = 0;
        vector[2] = isc_arg_end;
        return 100;
    }
    return minted->Answer(vector);
}

intptr_t ObjectFreeStatement(ObjectHandles* handles, intptr_t* status, void* statement, unsigned short option) {
    ISC_STATUS* vector = status;
    MintedStatement* minted = StatementOf(handles, statement);
    if (minted == nullptr) return Refuse(vector, isc_bad_stmt_handle);
    Firebird::CheckStatusWrapper* with = minted->Fresh();
    if (option == DSQL_close) {
        if (minted->cursor == nullptr) return Refuse(vector, isc_dsql_cursor_close_err);
        // A cursor the client refuses to close (its transaction ended) is
        // let go all the same.
        minted->CloseCursor(with);
        return minted->Answer(vector);
    }
    if (option == DSQL_unprepare) {
        minted->DropStatement();
        return Succeed(vector);
    }
    // DSQL_drop: the statement and its handle.
    minted->DropStatement();
    Unmint(handles, ValueOf(*static_cast<isc_stmt_handle*>(statement)));
    delete minted;
    WriteHandle<isc_stmt_handle>(statement, 0);
    return Succeed(vector);
}

intptr_t ObjectSetCursorName(ObjectHandles* handles, intptr_t* status, void* statement, const char* name) {
    ISC_STATUS* vector = status;
    MintedStatement* minted = StatementOf(handles, statement);
    if (minted == nullptr || minted->statement == nullptr) return Refuse(vector, isc_bad_stmt_handle);
    minted->statement->setCursorName(minted->Fresh(), name);
    return minted->Answer(vector);
}

intptr_t ObjectStatementInfo(ObjectHandles* handles, intptr_t* status, void* statement, unsigned itemLength,
                             const char* items, unsigned bufferLength, char* buffer) {
    ISC_STATUS* vector = status;
    MintedStatement* minted = StatementOf(handles, statement);
    if (minted == nullptr || minted->statement == nullptr) return Refuse(vector, isc_bad_stmt_handle);
    minted->statement->getInfo(minted->Fresh(), itemLength, reinterpret_cast<const unsigned char*>(items),
                               bufferLength, reinterpret_cast<unsigned char*>(buffer));
    return minted->Answer(vector);
}

namespace {
// The registry the batch's look-up finds statements in: the one open.
std::atomic<ObjectHandles*> openHandles{nullptr};
void SetOpenHandles(ObjectHandles* handles) { openHandles.store(handles, std::memory_order_release); }
}  // namespace

void* ObjectStatementInterface(const void* statement) {
    ObjectHandles* handles = openHandles.load(std::memory_order_acquire);
    if (handles == nullptr) return nullptr;
    MintedStatement* minted = StatementOf(handles, statement);
    if (minted == nullptr || minted->statement == nullptr) return nullptr;
    minted->statement->addRef();
    return minted->statement;
}

intptr_t ObjectOpenBlob(ObjectHandles* handles, intptr_t* status, const void* db, const void* transaction,
                        void* blob, void* blobId, unsigned bpbLength, const unsigned char* bpb, bool create) {
    ISC_STATUS* vector = status;
    Released<Firebird::IAttachment> attachment;
    Firebird::ITransaction* tra = nullptr;
    if (const ISC_STATUS refused = FindWork(handles, db, transaction, false, &attachment, &tra))
        return Refuse(vector, refused);
    MintedBlob* minted = new (std::nothrow) MintedBlob(handles->master);
    if (minted == nullptr) return Refuse(vector, isc_virmemexh);
    Firebird::CheckStatusWrapper* with = minted->Fresh();
    ISC_QUAD* id = static_cast<ISC_QUAD*>(blobId);
    minted->blob = create ? attachment->createBlob(with, tra, id, bpbLength, bpb)
                          : attachment->openBlob(with, tra, id, bpbLength, bpb);
    if (minted->Failed() || minted->blob == nullptr) {
        minted->blob = nullptr;
        const ISC_STATUS answer = minted->Answer(vector);
        delete minted;
        return answer;
    }
    // Held with a reference of ours, as a statement is: the client gives its
    // own back at the close, or when the transaction ends.
    minted->blob->addRef();
    const std::uintptr_t value = Mint(handles, minted);
    if (value == 0) {
        minted->blob->deprecatedCancel(with);
        delete minted;
        return Refuse(vector, isc_virmemexh);
    }
    WriteHandle<isc_blob_handle>(blob, value);
    return Succeed(vector);
}

intptr_t ObjectGetSegment(ObjectHandles* handles, intptr_t* status, void* blob, unsigned short* length,
                          unsigned short bufferLength, char* buffer) {
    ISC_STATUS* vector = status;
    MintedBlob* minted = BlobOf(handles, blob);
    if (minted == nullptr) return Refuse(vector, isc_bad_segstr_handle);
    unsigned got = 0;
    const int answer = minted->blob->getSegment(minted->Fresh(), bufferLength, buffer, &got);
    *length = static_cast<unsigned short>(got);
    switch (answer) {
        case Firebird::IStatus::RESULT_OK:
            return Succeed(vector);
        case Firebird::IStatus::RESULT_SEGMENT:
            return Refuse(vector, isc_segment);
        case Firebird::IStatus::RESULT_NO_DATA:
            return Refuse(vector, isc_segstr_eof);
        default:
            return minted->Answer(vector);
    }
}

intptr_t ObjectPutSegment(ObjectHandles* handles, intptr_t* status, void* blob, unsigned short length,
                          const char* segment) {
    ISC_STATUS* vector = status;
    MintedBlob* minted = BlobOf(handles, blob);
    if (minted == nullptr) return Refuse(vector, isc_bad_segstr_handle);
    minted->blob->putSegment(minted->Fresh(), length, segment);
    return minted->Answer(vector);
}

intptr_t ObjectBlobInfo(ObjectHandles* handles, intptr_t* status, void* blob, unsigned itemLength, const char* items,
                        unsigned bufferLength, char* buffer) {
    ISC_STATUS* vector = status;
    MintedBlob* minted = BlobOf(handles, blob);
    if (minted == nullptr) return Refuse(vector, isc_bad_segstr_handle);
    minted->blob->getInfo(minted->Fresh(), itemLength, reinterpret_cast<const unsigned char*>(items), bufferLength,
                          reinterpret_cast<unsigned char*>(buffer));
    return minted->Answer(vector);
}

intptr_t ObjectSeekBlob(ObjectHandles* handles, intptr_t* status, void* blob, int mode, int offset, void* result) {
    ISC_STATUS* vector = status;
    MintedBlob* minted = BlobOf(handles, blob);
    if (minted == nullptr) return Refuse(vector, isc_bad_segstr_handle);
    const int at = minted->blob->seek(minted->Fresh(), mode, offset);
    if (!minted->Failed()) *static_cast<ISC_LONG*>(result) = at;
    return minted->Answer(vector);
}

intptr_t ObjectCloseBlob(ObjectHandles* handles, intptr_t* status, void* blob, bool cancel) {
    ISC_STATUS* vector = status;
    MintedBlob* minted = BlobOf(handles, blob);
    if (minted == nullptr) return Refuse(vector, isc_bad_segstr_handle);
    Firebird::CheckStatusWrapper* with = minted->Fresh();
    if (cancel)
        minted->blob->deprecatedCancel(with);
    else
        minted->blob->deprecatedClose(with);
    if (minted->Failed()) return minted->Answer(vector);
    // Closed: the client gave its reference back; ours goes with the blob.
    Unmint(handles, ValueOf(*static_cast<isc_blob_handle*>(blob)));
    delete minted;
    WriteHandle<isc_blob_handle>(blob, 0);
    return Succeed(vector);
}

namespace {

ObjectSlots* NewSlots() { return new (std::nothrow) ObjectSlots; }

Firebird::ITransaction* TransactionOf(ObjectHandles* handles, const void* transaction, bool* known) {
    *known = true;
    const FB_API_HANDLE handle = transaction != nullptr ? *static_cast<const FB_API_HANDLE*>(transaction) : 0;
    if (handle == 0) return nullptr;
    std::lock_guard<std::mutex> lock(handles->mutex);
    ObjectHandles::Held* entry = handles->Find(handle, false);
    if (entry == nullptr) {
        *known = false;
        return nullptr;
    }
    return entry->asTransaction;
}

}  // namespace

#else  // built without Firebird 4's headers

struct ObjectHandles {};

const char* OpenObjectClient(const CDynamicLibrary&, ObjectHandles** handles) {
    *handles = nullptr;
    return "cannot be reached through its object interface: this library was built without it (no Firebird 4 "
           "headers; scripts/firebird4 headers build/firebird4, then build again)";
}

void CloseObjectClient(ObjectHandles* handles) { delete handles; }

void ForgetObjectClient() {}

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

intptr_t ObjectAllocateStatement(ObjectHandles*, intptr_t* status, const void*, void*) { return NotBuilt(status); }

intptr_t ObjectPrepare(ObjectHandles*, intptr_t* status, const void*, void*, unsigned, const char*, unsigned, void*) {
    return NotBuilt(status);
}

intptr_t ObjectDescribe(ObjectHandles*, intptr_t* status, void*, void*, bool) { return NotBuilt(status); }

bool ObjectBindOutput(ObjectHandles*, void*, void*) { return false; }

intptr_t ObjectExecute(ObjectHandles*, intptr_t* status, void*, void*, const void*, void*) { return NotBuilt(status); }

intptr_t ObjectExecuteImmediate(ObjectHandles*, intptr_t* status, const void*, void*, unsigned, const char*, unsigned,
                                const void*) {
    return NotBuilt(status);
}

intptr_t ObjectFetch(ObjectHandles*, intptr_t* status, void*, void*) { return NotBuilt(status); }

intptr_t ObjectFreeStatement(ObjectHandles*, intptr_t* status, void*, unsigned short) { return NotBuilt(status); }

intptr_t ObjectSetCursorName(ObjectHandles*, intptr_t* status, void*, const char*) { return NotBuilt(status); }

intptr_t ObjectStatementInfo(ObjectHandles*, intptr_t* status, void*, unsigned, const char*, unsigned, char*) {
    return NotBuilt(status);
}

void* ObjectStatementInterface(const void*) { return nullptr; }

intptr_t ObjectOpenBlob(ObjectHandles*, intptr_t* status, const void*, const void*, void*, void*, unsigned,
                        const unsigned char*, bool) {
    return NotBuilt(status);
}

intptr_t ObjectGetSegment(ObjectHandles*, intptr_t* status, void*, unsigned short*, unsigned short, char*) {
    return NotBuilt(status);
}

intptr_t ObjectPutSegment(ObjectHandles*, intptr_t* status, void*, unsigned short, const char*) {
    return NotBuilt(status);
}

intptr_t ObjectBlobInfo(ObjectHandles*, intptr_t* status, void*, unsigned, const char*, unsigned, char*) {
    return NotBuilt(status);
}

intptr_t ObjectSeekBlob(ObjectHandles*, intptr_t* status, void*, int, int, void*) { return NotBuilt(status); }

intptr_t ObjectCloseBlob(ObjectHandles*, intptr_t* status, void*, bool) { return NotBuilt(status); }

#endif

}  // namespace vorel
