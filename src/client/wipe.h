// Wipe: zeroes memory that held a secret (a password, the encryption key)
// before it is released, in a way the compiler cannot drop as a dead store.
#ifndef VOREL_WIPE_H
#define VOREL_WIPE_H

#include <cstddef>

namespace vorel {

inline void Wipe(void* bytes, std::size_t length) {
    volatile unsigned char* at = static_cast<volatile unsigned char*>(bytes);
    for (std::size_t i = 0; i < length; ++i) at[i] = 0;
}

}  // namespace vorel

#endif  // VOREL_WIPE_H
