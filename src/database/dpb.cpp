// BuildDpb: the connection parameter block shared by create and attach.
#include "database/dpb.h"

#include <ibase.h>

#include <cstdio>
#include <cstring>

#include "client/client_api.h"

namespace vorel {

// Lays out by hand the parameter block a connection is opened with, and separately formats the
// client's settings as configuration text. The two functions share no state: each fills the
// caller's buffer and returns the length used, which the caller must go by.
short BuildDpb(char* block, const char* key, bool forceWriteItem) {
    std::memset(block, 0, kDpbSize);
    block[0] = isc_dpb_version1;
    block[1] = isc_dpb_num_buffers;
    block[2] = 1;
    block[3] = 90;
    short length = 4;
    if (forceWriteItem) {
        block[4] = isc_dpb_force_write;
        block[5] = 1;
        block[6] = 0;
        length = 7;
    }
    // A key of any other length is left out without an error, so the block ends at 4 or 7 bytes.
    if (key == nullptr || std::strlen(key) != static_cast<std::size_t>(kEncryptKeyLength)) return length;
    block[length] = isc_dpb_encrypt_key;
    block[length + 1] = kEncryptKeyLength;
    for (int i = 0; i < kEncryptKeyLength; ++i) block[length + 2 + i] = key[i];
    // With both items the block is 7 + 2 + 7 = 16 bytes, exactly kDpbSize.
    return static_cast<short>(length + 2 + kEncryptKeyLength);
}

std::size_t ClientConfiguration(const CClientApi& api, char* text, std::size_t room) {
    const char* const lines[][2] = {
        {"WireCrypt", api.WireCrypt()}, {"WireCompression", api.WireCompression()}, {"AuthClient", api.AuthClient()}};
    std::size_t length = 0;
    if (room > 0) text[0] = '\0';
    for (const auto& line : lines) {
        if (*line[1] == '\0') continue;
        const int written = std::snprintf(text + length, room - length, "%s = %s\n", line[0], line[1]);
        // The settings' bounds keep every line within the room.
        if (written < 0 || static_cast<std::size_t>(written) >= room - length) return 0;
        length += static_cast<std::size_t>(written);
    }
    return length;
}

}  // namespace vorel
