// BuildDpb: the connection parameter block shared by create and attach.
#ifndef VOREL_DPB_H
#define VOREL_DPB_H

// The item that asks a Firebird 4 or later server to send its newer types
// (time zones, DECFLOAT, INT128) in forms an older client reads. Firebird 3's
// header does not know it; Firebird 3 ignores it.
#ifndef isc_dpb_set_bind
#define isc_dpb_set_bind 93
#endif
// The item naming the session's time zone ([Connection] SessionTimeZone),
// also Firebird 4's; Firebird 3 ignores it.
#ifndef isc_dpb_session_time_zone
#define isc_dpb_session_time_zone 91
#endif

#include <cstddef>

namespace vorel {

class CClientApi;

// Room for the whole block: 7 bytes of settings, then tag, length and key.
constexpr int kDpbSize = 16;

// Writes the block into block (kDpbSize bytes): 90 page buffers, forced
// writes off and, when key holds exactly 7 characters, the encryption key.
// An empty or null key leaves the key item out; forceWriteItem false leaves
// the forced writes item out (the database keeps its own setting). Returns
// the block length.
short BuildDpb(char* block, const char* key, bool forceWriteItem = true);

// Room for the client's configuration text of one attachment: one item of
// the block, whose length is one byte.
constexpr std::size_t kClientConfigurationRoom = 256;

// The text of the block's isc_dpb_config item, in the syntax of the
// client's configuration file: one "Name = value" line for each of
// [Connection] WireCrypt, WireCompression and AuthClient that is configured,
// in that order. Writes it, terminated, into text (room bytes, at least
// kClientConfigurationRoom) and returns its length; 0, with no item to
// send, when none of them is configured. The settings hold only the words
// they allow, so no value can add a line of its own.
std::size_t ClientConfiguration(const CClientApi& api, char* text, std::size_t room);

}  // namespace vorel

#endif  // VOREL_DPB_H
