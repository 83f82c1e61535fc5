// BuildDpb: the connection parameter block shared by create and attach.
#include "database/dpb.h"

#include <ibase.h>

#include <cstring>

#include "client/client_api.h"

namespace vorel {

// Fills in a version byte, then items of tag, length byte and value; ConnectionBlock has the
// client extend the result with the credentials, then appends further items.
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
    if (key == nullptr || std::strlen(key) != static_cast<std::size_t>(kEncryptKeyLength)) return length;
    // With the forced writes item before it, the key item ends at 7 + 2 + 7 = 16, exactly
    // kDpbSize, so any further item here needs a larger buffer.
    block[length] = isc_dpb_encrypt_key;
    block[length + 1] = kEncryptKeyLength;
    for (int i = 0; i < kEncryptKeyLength; ++i) block[length + 2 + i] = key[i];
    return static_cast<short>(length + 2 + kEncryptKeyLength);
}

}  // namespace vorel
