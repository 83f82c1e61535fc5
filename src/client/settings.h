// Settings: the table of what libvorel.ini may set, read once into one plain
// value when the client table is built.
#ifndef VOREL_SETTINGS_H
#define VOREL_SETTINGS_H

#include <cstddef>

namespace vorel {

// Length of the encryption key of the connection parameter block.
constexpr int kEncryptKeyLength = 7;

// Size of the module path buffer, and of the configuration's path values.
constexpr std::size_t kModulePathSize = 256;

// What the connection parameter block asks of the server's data types unless
// [Connection] DataTypeBind says otherwise, and the longest text one item holds.
constexpr const char kDefaultDataTypeBind[] = "time zone to legacy;decfloat to legacy;int128 to legacy";
constexpr int kDataTypeBindLength = 255;
// The data type bind a Firebird 4 or later client is given instead when
// [Connection] DataTypeBind is absent: the server's own types, which such a
// client's object interface decodes (client/object_interface.h).
constexpr const char kNativeDataTypeBind[] = "time zone to native;decfloat to native;int128 to native";
// The longest [Connection] CharacterSet and Role one item of the block holds,
// and the seconds a configured [Connection] ConnectTimeout may give.
constexpr int kConnectionTextLength = 255;
constexpr unsigned long kMaxConnectTimeout = 86400;
// The seconds a configured [Connection] CallTimeout may give.
constexpr unsigned long kMaxCallTimeout = 3600;
// The longest [Transaction] Options, in characters.
constexpr int kTransactionOptionsLength = 255;
// The way to the server: the longest [Connection] AuthClient, which shares
// one item of the block with WireCrypt and WireCompression, and the
// milliseconds a configured [Connection] StatementTimeout may give.
constexpr int kAuthClientLength = 180;
constexpr unsigned long kMaxStatementTimeout = 86400000;
// The pieces a configured [Blob] SegmentSize may ask for, in bytes.
constexpr unsigned kMinSegmentSize = 81;
constexpr unsigned kMaxSegmentSize = 65535;

// What the configuration file sets. An absent setting takes its row's
// default; one whose value cannot be used leaves its member as it starts:
// empty, 0 or false.
struct Settings {
    char clientPath[kModulePathSize];              // [ConfigPath] PathName; "error" when absent
    char encryptKey[kEncryptKeyLength + 1];        // [Connection] EncryptKey: empty or 7 characters
    char dataTypeBind[kDataTypeBindLength + 1];    // [Connection] DataTypeBind; empty: no item
    bool dataTypeBindAbsent;                       // DataTypeBind is absent: dataTypeBind is the default
    unsigned short segmentSize;                    // [Blob] SegmentSize; 0: pieces of 80 bytes
    bool keepsForcedWrites;                        // [Connection] ForcedWrites=keep: no item
    char characterSet[kConnectionTextLength + 1];  // [Connection] CharacterSet; empty: no item
    char role[kConnectionTextLength + 1];          // [Connection] Role; empty: no item
    unsigned long connectTimeout;                  // [Connection] ConnectTimeout in seconds; 0: no item
    unsigned long callTimeout;                     // [Connection] CallTimeout in seconds; 0: calls unwatched
    char tracePath[kModulePathSize];               // [Diagnostics] Trace: "", "stderr" or a file path
    // [Connection] SessionTimeZone: the session's time zone; empty: no item.
    char sessionTimeZone[kConnectionTextLength + 1];

    // [Transaction] Options: what follows SET TRANSACTION for every table
    // that sets none of its own; empty: the client's default transaction.
    char transactionOptions[kTransactionOptionsLength + 1];

    // [Connection] RoundTrips=fewest: cursors go unnamed, an ExecQuery of
    // the text still prepared runs it again, and a blob sized is kept open
    // for its read and read in large pieces. Absent or seed: false.
    bool fewestRoundTrips;

    // The way to the server. [Connection] WireCrypt ("Required", "Enabled"
    // or "Disabled"), WireCompression ("true" or "false") and AuthClient
    // (plugin names) go to the client in its configuration item of the
    // block; empty: not configured. [Connection] StatementTimeout in
    // milliseconds, set in the session after the attach; 0: none.
    char wireCrypt[9];
    char wireCompression[6];
    char authClient[kAuthClientLength + 1];
    unsigned long statementTimeout;

    // [Connection] ClientInterface=object: attachments and transactions go
    // through the client's object interface (client/object_interface.h).
    // Absent or isc: false.
    bool objectInterface;
};

// One row of the table: where a setting is, what it is when absent, and how
// its value is taken.
struct SettingRow {
    const char* section;
    const char* key;
    const char* fallback;  // the value when the file, the section or the key is missing
    // The value is read in this many bytes, terminator included: a longer one
    // cannot be used (it is never cut).
    std::size_t room;
    // Stores the value (length characters, terminated) into its member of
    // settings; false, having stored nothing, when it cannot be used.
    bool (*store)(const char* value, std::size_t length, Settings& settings);
    // Why a value that cannot be used makes the table not ready, said after
    // "[section] key in <file> "; null when such a value is taken as empty
    // and the table stays ready.
    const char* refusal;
};

// The table, in the order the settings are read and their refusals are
// named; [ConfigPath] PathName is the first row.
extern const SettingRow kSettingRows[];

// Reads every setting of the configuration file into settings, which are
// cleared first. Returns the first row whose value cannot be used and makes
// the table not ready, or null when there is none. The copies of each value
// made on the way are wiped; the caller wipes settings once done with them.
const SettingRow* ReadSettings(const char* configuration, Settings& settings);

}  // namespace vorel

#endif  // VOREL_SETTINGS_H
