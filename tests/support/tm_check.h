// Checks that a date and time reader cleared the struct tm it was given.
#ifndef VOREL_TEST_TM_CHECK_H
#define VOREL_TEST_TM_CHECK_H

#include <cstring>
#include <ctime>

namespace vorel_test {

// A struct tm full of junk, so that a reader that does not clear it shows.
inline struct tm Junk() {
    struct tm value;
    std::memset(&value, 0x55, sizeof value);
    return value;
}

inline bool IsCleared(const struct tm& value) {
    const struct tm zero = {};
    return std::memcmp(&value, &zero, sizeof value) == 0;
}

}  // namespace vorel_test

#endif  // VOREL_TEST_TM_CHECK_H
