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

// The call failed because the attachment is already dead: its server or
// the connection to it is gone.
inline bool IsLostAttachment(const ISC_STATUS* status) {
    switch (status[1]) {
        case isc_network_error:
        case isc_net_read_err:
        case isc_net_write_err:
        case isc_lost_db_connection:
        case isc_conn_lost:
        case isc_att_shutdown:
        case isc_shutdown:
            return true;
        default:
            return false;
    }
}

}  // namespace vorel

#endif  // VOREL_STATUS_H
