// Text copying that both platform sources use: cut to the buffer, always terminated.
#ifndef VOREL_PLATFORM_TEXT_H
#define VOREL_PLATFORM_TEXT_H

#include <cstddef>
#include <cstring>

namespace vorel::platform {

// Copies at most size - 1 characters and terminates; returns the length.
inline std::size_t CopyCut(char* dst, std::size_t size, const char* src, std::size_t length) {
    if (size == 0) return 0;
    if (length > size - 1) length = size - 1;
    std::memcpy(dst, src, length);
    dst[length] = '\0';
    return length;
}

}  // namespace vorel::platform

#endif  // VOREL_PLATFORM_TEXT_H
