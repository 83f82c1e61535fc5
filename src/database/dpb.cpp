// BuildDpb: the connection parameter block shared by create and attach.
#include "database/dpb.h"

#include <ibase.h>

#include <cstring>

#include "client/client_api.h"

namespace vorel {

short BuildDpb(char* block, const char* key) {
    std::memset(block, 0, kDpbSize);
    block[0] = isc_dpb_version1;
    block[1] = isc_dpb_num_buffers;
    block[2] = 1;
    block[3] = 90;
    block[4] = isc_dpb_force_write;
    block[5] = 1;
    block[6] = 0;
    if (key == nullptr || std::strlen(key) != static_cast<std::size_t>(kEncryptKeyLength)) return 7;
    block[7] = isc_dpb_encrypt_key;
    block[8] = kEncryptKeyLength;
    for (int i = 0; i < kEncryptKeyLength; ++i) block[9 + i] = key[i];
    return kDpbSize;
}

}  // namespace vorel
