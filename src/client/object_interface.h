// Firebird's object interface (Firebird 4 and later clients), behind plain
// functions of the library's own: the optional entry points that reach it,
// and what the library asks of it. Only object_interface.cpp includes
// firebird/Interface.h; a build without Firebird 4's headers, and a client
// without the entry points, make every function here answer "not available"
// (false, 0), having called nothing.
#ifndef VOREL_OBJECT_INTERFACE_H
#define VOREL_OBJECT_INTERFACE_H

namespace vorel {

class CDynamicLibrary;

// ---- Shared: the entry points ----

// The client's optional entry points of the object interface, looked up
// beside the 25 (CClientApi holds them). Null when the client lacks one.
struct ObjectInterfaceEntries {
    void* getMasterInterface = nullptr;       // fb_get_master_interface
    void* getStatementInterface = nullptr;    // fb_get_statement_interface
    void* getTransactionInterface = nullptr;  // fb_get_transaction_interface
};

// Looks the entry points up in the loaded client; all null in a build
// without Firebird 4's headers.
void ResolveObjectInterface(const CDynamicLibrary& library, ObjectInterfaceEntries* entries);

// Whether this build was made with Firebird 4's headers (the object
// interface can be spoken at all).
bool ObjectInterfaceBuilt();

// The client's version as IUtil gives it, major * 256 + minor (0x0400 for
// 4.0), when the client is one of Firebird 4 or later: it exports all three
// entry points. 0, having called nothing, for any other client (a 3.0 client
// lacks fb_get_statement_interface) and in a build without the headers.
unsigned ObjectClientVersion(const ObjectInterfaceEntries& entries);

// ---- Values: DECFLOAT and the time zone types ----

// Room for the text of a DECFLOAT(34), terminator included (IDecFloat34's).
constexpr unsigned kDecFloatTextSize = 43;
// Room for a time zone's name, terminator included (the longest region
// name Firebird knows is 32 characters).
constexpr unsigned kZoneNameSize = 64;

// The text of a DECFLOAT value as the client writes it
// (1.234567890123456789012345678901234E+100): length 8 is a DECFLOAT(16),
// 16 a DECFLOAT(34). False when not available, for another length, and
// when size is below kDecFloatTextSize.
bool DecFloatToText(const ObjectInterfaceEntries& entries, const unsigned char* value, unsigned length, char* text,
                    unsigned size);

// A TIME or TIMESTAMP WITH TIME ZONE's fields in the value's own zone.
struct ZonedTime {
    unsigned year = 0, month = 0, day = 0;  // zero for a TIME
    unsigned hours = 0, minutes = 0, seconds = 0;
    unsigned fraction = 0;          // ten-thousandths of a second
    char zone[kZoneNameSize] = {};  // Europe/Berlin, or an offset: +02:00
};

// Decodes a TIME WITH TIME ZONE (8 bytes: the time in UTC, the zone) or a
// TIMESTAMP WITH TIME ZONE (12 bytes: the timestamp in UTC, the zone)
// through the client's IUtil. False when not available, for another length,
// and when the client refuses the value.
bool DecodeZonedTime(const ObjectInterfaceEntries& entries, const unsigned char* value, unsigned length,
                     ZonedTime* fields);

// Encodes fields, taken in the zone named by fields.zone, as a TIMESTAMP WITH
// TIME ZONE (12 bytes into value). False when not available and when the
// client refuses the fields or the zone.
bool EncodeZonedTimestamp(const ObjectInterfaceEntries& entries, const ZonedTime& fields, unsigned char* value);

// Rewrites a zoned value (8 or 12 bytes) so that it names the zone of
// `zone` instead (the same instant): the client's zone identifier of a zone
// name. False when not available or when the client does not know the zone.
bool MoveToZone(const ObjectInterfaceEntries& entries, unsigned char* value, unsigned length, const char* zone);

}  // namespace vorel

#endif  // VOREL_OBJECT_INTERFACE_H
