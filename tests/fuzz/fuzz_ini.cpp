// Fuzz target: the INI reader over arbitrary file contents. Every read must
// end terminated inside its buffer, with the length it reports, and a value
// that does not fit must leave the buffer empty.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/platform.h"

namespace {

const std::string& FuzzFile() {
    static const std::string file = "/tmp/vorel-fuzz-ini-" + std::to_string(getpid()) + ".ini";
    return file;
}

void RemoveFuzzFile() { std::remove(FuzzFile().c_str()); }

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "vorel_fuzz_ini: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::atexit(RemoveFuzzFile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* out = std::fopen(FuzzFile().c_str(), "wb");
    if (out == nullptr) return 0;
    if (size > 0) std::fwrite(data, 1, size, out);
    std::fclose(out);

    const char* settings[][2] = {{"ConfigPath", "PathName"}, {"Connection", "EncryptKey"}, {"", ""}, {"S", "K"}};
    for (const auto& setting : settings) {
        for (std::size_t room : {std::size_t{1}, std::size_t{8}, std::size_t{256}}) {
            char value[256];
            std::memset(value, 'X', sizeof value);
            const std::size_t length =
                vorel::platform::ReadIniValue(FuzzFile().c_str(), setting[0], setting[1], "error", value, room);
            Check(std::memchr(value, '\0', room) != nullptr, "the value is not terminated inside its buffer");
            if (length < room)
                Check(std::strlen(value) == length, "the length differs from the value's");
            else
                Check(value[0] == '\0', "a value that does not fit was cut");
            // Nothing beyond the buffer was written.
            for (std::size_t i = room; i < sizeof value; ++i) Check(value[i] == 'X', "written past the buffer");
        }
    }
    return 0;
}
