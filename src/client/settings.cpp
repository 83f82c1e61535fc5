// The table of settings, and ReadSettings.
#include "client/settings.h"

#include <cctype>
#include <cstring>
#include <type_traits>

#include "client/platform.h"
#include "client/transaction_options.h"
#include "client/wipe.h"

namespace vorel {
namespace {

// A text whose member holds it whole; a longer one is refused rather than cut.
template <auto member>
bool StoreText(const char* value, std::size_t length, Settings& settings) {
    auto& text = settings.*member;
    if (length >= sizeof text) return false;
    std::memcpy(text, value, length);
    text[length] = '\0';
    return true;
}

// A plain decimal number from least to most; empty is not set (0). A sign,
// a unit, a fraction or a blank makes it no number.
template <auto member, unsigned long least, unsigned long most>
bool StoreNumber(const char* value, std::size_t length, Settings& settings) {
    if (length == 0) return true;
    unsigned long number = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (value[i] < '0' || value[i] > '9') return false;
        number = number * 10 + static_cast<unsigned long>(value[i] - '0');
        if (number > most) return false;
    }
    if (number < least) return false;
    settings.*member = static_cast<std::remove_reference_t<decltype(settings.*member)>>(number);
    return true;
}

// A key that cannot be sent whole is refused rather than cut or padded.
bool StoreEncryptKey(const char* value, std::size_t length, Settings& settings) {
    if (length != 0 && length != static_cast<std::size_t>(kEncryptKeyLength)) return false;
    std::memcpy(settings.encryptKey, value, length);
    return true;
}

bool SameWord(const char* value, std::size_t length, const char* word) {
    if (std::strlen(word) != length) return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (std::tolower(static_cast<unsigned char>(value[i])) != word[i]) return false;
    }
    return true;
}

// Empty or "off" sends the forced writes item (off), "keep" leaves it out;
// case is ignored.
bool StoreForcedWrites(const char* value, std::size_t length, Settings& settings) {
    if (length == 0 || SameWord(value, length, "off")) return true;
    if (!SameWord(value, length, "keep")) return false;
    settings.keepsForcedWrites = true;
    return true;
}

// The options of one SET TRANSACTION; blanks alone are none. Its refusal
// names the longest value.
static_assert(kTransactionOptionsLength == 255, "the refusal names the longest options");
bool StoreTransactionOptions(const char* value, std::size_t length, Settings& settings) {
    if (NoTransactionOptions(value, length)) return true;
    if (!AreTransactionOptions(value, length)) return false;
    return StoreText<&Settings::transactionOptions>(value, length, settings);
}

// Empty or "seed" leaves every call as it is, "fewest" saves round trips;
// case is ignored.
bool StoreRoundTrips(const char* value, std::size_t length, Settings& settings) {
    if (length == 0 || SameWord(value, length, "seed")) return true;
    if (!SameWord(value, length, "fewest")) return false;
    settings.fewestRoundTrips = true;
    return true;
}

// WireCrypt: one of the client's three words, in its own spelling; case is
// ignored. Empty: not configured.
bool StoreWireCrypt(const char* value, std::size_t length, Settings& settings) {
    if (length == 0) return true;
    static constexpr const char* kWords[][2] = {
        {"required", "Required"}, {"enabled", "Enabled"}, {"disabled", "Disabled"}};
    for (const auto& word : kWords) {
        if (!SameWord(value, length, word[0])) continue;
        std::memcpy(settings.wireCrypt, word[1], std::strlen(word[1]) + 1);
        return true;
    }
    return false;
}

// WireCompression: true or false; case is ignored. Empty: not configured.
bool StoreWireCompression(const char* value, std::size_t length, Settings& settings) {
    if (length == 0) return true;
    static constexpr const char* kWords[] = {"true", "false"};
    for (const char* word : kWords) {
        if (!SameWord(value, length, word)) continue;
        std::memcpy(settings.wireCompression, word, std::strlen(word) + 1);
        return true;
    }
    return false;
}

// AuthClient: plugin names (letters, digits, '_') separated by commas,
// semicolons or blanks, as the client's configuration file lists them. The
// value becomes a line of the client's configuration: anything else (a
// line break, '=', '#', a quote) could add a line of its own, and is refused.
bool StoreAuthClient(const char* value, std::size_t length, Settings& settings) {
    bool name = false;
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        const bool letter = std::isalnum(c) != 0 || c == '_';
        if (!letter && c != ',' && c != ';' && c != ' ' && c != '\t') return false;
        name = name || letter;
    }
    if (!name) return length == 0;
    return StoreText<&Settings::authClient>(value, length, settings);
}

// Empty or "isc" calls the isc_* entry points, "object" the object
// interface; case is ignored.
bool StoreClientInterface(const char* value, std::size_t length, Settings& settings) {
    if (length == 0 || SameWord(value, length, "isc")) return true;
    if (!SameWord(value, length, "object")) return false;
    settings.objectInterface = true;
    return true;
}

// What ReadIniValue gives for an absent DataTypeBind: no line of a file can
// hold a line break, so no value given in one reads as this.
constexpr const char kAbsentDataTypeBind[] = "\n";

// DataTypeBind: the text as given, without its blank parts; absent, the
// default (and noted so, for the client that reads Firebird 4's types
// natively, CClientApi). A part is what lies between two semicolons; one of
// blanks only says nothing, and a Firebird 4 server refuses some of them in
// the block ("Unexpected end of command"), where the statements of a
// session made by CREATE DATABASE (database/session_statements.cpp) skip
// them: both read the same parts.
bool StoreDataTypeBind(const char* value, std::size_t length, Settings& settings) {
    if (std::strcmp(value, kAbsentDataTypeBind) == 0) {
        settings.dataTypeBindAbsent = true;
        std::memcpy(settings.dataTypeBind, kDefaultDataTypeBind, sizeof kDefaultDataTypeBind);
        return true;
    }
    // Longer than one item carries: refused as given, before any is dropped.
    if (length >= sizeof settings.dataTypeBind) return false;
    char parts[sizeof settings.dataTypeBind];
    std::size_t kept = 0;
    for (std::size_t start = 0; start <= length;) {
        std::size_t end = start;
        while (end < length && value[end] != ';') ++end;
        bool blank = true;
        for (std::size_t i = start; i < end && blank; ++i) blank = value[i] == ' ' || value[i] == '\t';
        if (!blank) {
            if (kept != 0) parts[kept++] = ';';
            std::memcpy(parts + kept, value + start, end - start);
            kept += end - start;
        }
        start = end + 1;
    }
    return StoreText<&Settings::dataTypeBind>(parts, kept, settings);
}

// The room of a number counts its leading zeros too.
constexpr std::size_t kSegmentSizeRoom = 256;
constexpr std::size_t kConnectTimeoutRoom = 32;
// Longer than any value ForcedWrites may take.
constexpr std::size_t kForcedWritesRoom = 8;

// The refusals below name these numbers.
static_assert(kModulePathSize == 256 && kEncryptKeyLength == 7 && kDataTypeBindLength == 255 &&
                  kConnectionTextLength == 255,
              "the refusals name the longest values");
static_assert(kAuthClientLength == 180 && kMaxStatementTimeout == 86400000,
              "the refusals of the way to the server name these bounds");
static_assert(kMinSegmentSize == 81 && kMaxSegmentSize == 65535 && kMaxConnectTimeout == 86400 &&
                  kMaxCallTimeout == 3600,
              "the refusals name the bounds of the numbers");

}  // namespace

constexpr SettingRow kSettingRows[] = {
    {"ConfigPath", "PathName", "error", kModulePathSize, StoreText<&Settings::clientPath>,
     "is longer than 255 characters"},
    {"Connection", "EncryptKey", "", kEncryptKeyLength + 1, StoreEncryptKey,
     "cannot be used: it must be empty or exactly 7 characters"},
    {"Connection", "DataTypeBind", kAbsentDataTypeBind, kDataTypeBindLength + 1, StoreDataTypeBind,
     "is longer than 255 characters"},
    {"Blob", "SegmentSize", "", kSegmentSizeRoom, StoreNumber<&Settings::segmentSize, kMinSegmentSize, kMaxSegmentSize>,
     "must be a number from 81 to 65535"},
    {"Connection", "ForcedWrites", "off", kForcedWritesRoom, StoreForcedWrites, "must be off or keep"},
    {"Connection", "CharacterSet", "", kConnectionTextLength + 1, StoreText<&Settings::characterSet>,
     "is longer than 255 characters"},
    {"Connection", "Role", "", kConnectionTextLength + 1, StoreText<&Settings::role>, "is longer than 255 characters"},
    {"Connection", "ConnectTimeout", "", kConnectTimeoutRoom,
     StoreNumber<&Settings::connectTimeout, 1, kMaxConnectTimeout>, "must be a number of seconds from 1 to 86400"},
    {"Connection", "CallTimeout", "", kConnectTimeoutRoom, StoreNumber<&Settings::callTimeout, 1, kMaxCallTimeout>,
     "must be a number of seconds from 1 to 3600"},
    {"Diagnostics", "Trace", "", kModulePathSize, StoreText<&Settings::tracePath>, nullptr},
    // The session's time zone (Firebird 4 and later servers).
    {"Connection", "SessionTimeZone", "", kConnectionTextLength + 1, StoreText<&Settings::sessionTimeZone>,
     "is longer than 255 characters"},

    // How every table's transactions start.
    {"Transaction", "Options", "", kTransactionOptionsLength + 1, StoreTransactionOptions,
     "must be at most 255 characters of the options of one SET TRANSACTION statement (option words, a number "
     "after TIMEOUT, table names after RESERVING; no ';', comment or quoted string)"},

    {"Connection", "RoundTrips", "seed", kForcedWritesRoom, StoreRoundTrips, "must be seed or fewest"},

    // The way to the server: the client's own settings for the attachment,
    // and the server's statement timeout.
    {"Connection", "WireCrypt", "", kForcedWritesRoom + 1, StoreWireCrypt, "must be Required, Enabled or Disabled"},
    {"Connection", "WireCompression", "", kForcedWritesRoom, StoreWireCompression, "must be true or false"},
    {"Connection", "AuthClient", "", kAuthClientLength + 1, StoreAuthClient,
     "must be at most 180 characters of authentication plugin names (letters, digits, '_') separated by commas or "
     "blanks"},
    {"Connection", "StatementTimeout", "", kConnectTimeoutRoom,
     StoreNumber<&Settings::statementTimeout, 1, kMaxStatementTimeout>,
     "must be a number of milliseconds from 1 to 86400000"},

    {"Connection", "ClientInterface", "isc", kForcedWritesRoom, StoreClientInterface, "must be isc or object"},
};

namespace {

// Room for the value of any row.
constexpr std::size_t kValueRoom = 256;

constexpr bool EveryValueFits() {
    for (const SettingRow& row : kSettingRows) {
        if (row.room > kValueRoom) return false;
    }
    return true;
}
static_assert(EveryValueFits(), "every row's value fits the buffer it is read into");

}  // namespace

const SettingRow* ReadSettings(const char* configuration, Settings& settings) {
    std::memset(&settings, 0, sizeof settings);
    const SettingRow* refused = nullptr;
    char value[kValueRoom] = {};
    for (const SettingRow& row : kSettingRows) {
        const std::size_t length =
            platform::ReadIniValue(configuration, row.section, row.key, row.fallback, value, row.room);
        const bool usable = length < row.room && row.store(value, length, settings);
        if (!usable && row.refusal != nullptr && refused == nullptr) refused = &row;
    }
    // It held the key among the others.
    Wipe(value, sizeof value);
    return refused;
}

}  // namespace vorel
