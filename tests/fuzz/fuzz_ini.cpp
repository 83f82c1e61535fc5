// Fuzz target: the INI reader over arbitrary file contents. Every read must
// end terminated inside its buffer, with the length it reports, and a value
// that does not fit must leave the buffer empty. The settings read from the
// same file must each be terminated and within their bounds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/platform.h"
#include "client/settings.h"
#include "client/transaction_options.h"

namespace {

// The path is built once and holds the process id, so fuzzing processes running side by side do
// not overwrite each other's input.
const std::string& FuzzFile() {
    static const std::string file = "/tmp/vorel-fuzz-ini-" + std::to_string(getpid()) + ".ini";
    return file;
}

void RemoveFuzzFile() { std::remove(FuzzFile().c_str()); }

// Aborting makes the fuzzer report a crash and keep the input; the message printed first tells
// which rule was broken.
void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "vorel_fuzz_ini: %s\n", what);
    std::abort();
}

// The size comes from the array type, so the search stays inside the field even when no terminator
// is there.
template <std::size_t size>
bool Terminated(const char (&text)[size]) {
    return std::memchr(text, '\0', size) != nullptr;
}

void CheckSettings(const char* file) {
    vorel::Settings settings;
    std::memset(&settings, 'X', sizeof settings);
    const vorel::SettingRow* refused = vorel::ReadSettings(file, settings);
    Check(refused == nullptr || refused->refusal != nullptr, "a setting without a refusal was refused");
    Check(Terminated(settings.clientPath) && Terminated(settings.encryptKey) && Terminated(settings.dataTypeBind) &&
              Terminated(settings.characterSet) && Terminated(settings.role) && Terminated(settings.tracePath),
          "a setting's text is not terminated");
    const std::size_t key = std::strlen(settings.encryptKey);
    Check(key == 0 || key == static_cast<std::size_t>(vorel::kEncryptKeyLength), "a key that cannot be sent");
    Check(settings.segmentSize == 0 ||
              (settings.segmentSize >= vorel::kMinSegmentSize && settings.segmentSize <= vorel::kMaxSegmentSize),
          "a segment size out of its bounds");
    Check(settings.connectTimeout <= vorel::kMaxConnectTimeout, "a connect timeout out of its bounds");
    // The transaction options are written after SET TRANSACTION: what is kept
    // passed the check, and holds no second statement or comment.
    Check(Terminated(settings.transactionOptions), "the transaction options are not terminated");
    const std::size_t options = std::strlen(settings.transactionOptions);
    Check(vorel::AreTransactionOptions(settings.transactionOptions, options) &&
              std::strpbrk(settings.transactionOptions, ";'") == nullptr &&
              std::strstr(settings.transactionOptions, "--") == nullptr &&
              std::strstr(settings.transactionOptions, "/*") == nullptr,
          "transaction options that are more than options were kept");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::atexit(RemoveFuzzFile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Opening with "wb" empties the file, so nothing of a longer earlier input is left behind this
    // one.
    std::FILE* out = std::fopen(FuzzFile().c_str(), "wb");
    if (out == nullptr) return 0;
    // An empty input still leaves an empty file, which is a case of its own for the reader.
    if (size > 0) std::fwrite(data, 1, size, out);
    std::fclose(out);

    const char* settings[][2] = {{"ConfigPath", "PathName"}, {"Connection", "EncryptKey"}, {"", ""}, {"S", "K"}};
    for (const auto& setting : settings) {
        // Room 1 holds only a terminator, 8 cuts middling values, and 256 is the whole array.
        for (std::size_t room : {std::size_t{1}, std::size_t{8}, std::size_t{256}}) {
            char value[256];
            std::memset(value, 'X', sizeof value);
            const std::size_t length =
                vorel::platform::ReadIniValue(FuzzFile().c_str(), setting[0], setting[1], "error", value, room);
            // This must come before the strlen below, which would otherwise run past a buffer
            // without a terminator.
            Check(std::memchr(value, '\0', room) != nullptr, "the value is not terminated inside its buffer");
            // A length below room means the value fitted. With room 8, a length of 7 is the
            // longest that fits, and 8 or more must leave an empty string.
            if (length < room)
                Check(std::strlen(value) == length, "the length differs from the value's");
            else
                Check(value[0] == '\0', "a value that does not fit was cut");
            // Nothing beyond the buffer was written.
            for (std::size_t i = room; i < sizeof value; ++i) Check(value[i] == 'X', "written past the buffer");
        }
    }
    CheckSettings(FuzzFile().c_str());
    return 0;
}
