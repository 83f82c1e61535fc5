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

#include "client/dynamic_library.h"

#if VOREL_OBJECT_INTERFACE
#include <firebird/Interface.h>

#include <cstddef>
#include <cstring>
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

}  // namespace vorel
