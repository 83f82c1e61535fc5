// The library's last error as a host reads it: its code and its whole text.
#ifndef VOREL_TEST_LAST_ERROR_H
#define VOREL_TEST_LAST_ERROR_H

#include <string>

#include "vorel.h"

namespace vorel_test {

struct LastError {
    long code;
    std::string text;
};

inline LastError Last() {
    char text[4096];
    const long code = GetVorelLastError(text, sizeof text);
    return {code, text};
}

}  // namespace vorel_test

#endif  // VOREL_TEST_LAST_ERROR_H
