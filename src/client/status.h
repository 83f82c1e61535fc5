// The status vector of one operation and the one test of its failure.
#ifndef VOREL_STATUS_H
#define VOREL_STATUS_H

#include <ibase.h>

namespace vorel {

using StatusVector = ISC_STATUS_ARRAY;

// A client call failed when entry 0 is 1 and entry 1 holds an error code.
inline bool IsFailure(const ISC_STATUS* status) { return status[0] == 1 && status[1] != 0; }

}  // namespace vorel

#endif  // VOREL_STATUS_H
