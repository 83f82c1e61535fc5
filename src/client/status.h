// The status vector of one operation and the one test of its failure.
#ifndef VOREL_STATUS_H
#define VOREL_STATUS_H

#include <ibase.h>

#include <cstddef>

namespace vorel {

using StatusVector = ISC_STATUS_ARRAY;

// A client call failed when entry 0 is 1 and entry 1 holds an error code.
inline bool IsFailure(const ISC_STATUS* status) { return status[0] == 1 && status[1] != 0; }

// The status vector carries this error code anywhere in its clusters.
inline bool Carries(const ISC_STATUS* status, ISC_STATUS code) {
    for (std::size_t i = 0; i + 1 < ISC_STATUS_LENGTH && status[i] != isc_arg_end;) {
        if (status[i] == isc_arg_gds && status[i + 1] == code) return true;
        i += status[i] == isc_arg_cstring ? 3 : 2;
    }
    return false;
}

}  // namespace vorel

#endif  // VOREL_STATUS_H
