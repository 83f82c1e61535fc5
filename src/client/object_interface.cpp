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
#endif

namespace vorel {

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
    // The errors as a status vector of the isc_* calls (at most length
    // entries, the last one isc_arg_end), for the library's diagnostics. Its
    // strings belong to this status: use the copy before it goes.
    void CopyErrors(ISC_STATUS* vector, unsigned length) const {
        const intptr_t* errors = status->getErrors();
        unsigned i = 0;
        while (errors != nullptr && errors[i] != isc_arg_end) {
            const unsigned cluster = errors[i] == isc_arg_cstring ? 3 : 2;
            if (i + cluster >= length) break;
            for (unsigned j = 0; j < cluster; ++j) vector[i + j] = static_cast<ISC_STATUS>(errors[i + j]);
            i += cluster;
        }
        vector[i] = isc_arg_end;
    }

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
    Firebird::IMaster* MasterInterface() const { return master; }
    Firebird::IUtil* Util() const { return util; }
    Firebird::CheckStatusWrapper* Status() { return local.Wrapper(); }
    bool Failed() const { return local.Failed(); }
    const LocalStatus& Local() const { return local; }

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

bool ObjectInterfaceBuilt() { return true; }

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

bool ObjectInterfaceBuilt() { return false; }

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

}  // namespace vorel
