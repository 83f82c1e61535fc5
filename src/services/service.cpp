// The service manager's conversation: the parameter blocks, the attach, the
// start of an action, the query loop that reads its output (lines, or the
// backup's bytes streamed to the host) and feeds a restore from the host,
// and the detach on every way out.
//
// Every block is binary: each name and path goes in as counted bytes, never
// through SQL or a command line, so spaces, quotes and any bytes of the
// host's encoding pass as they are. Blocks that hold the password are wiped
// before they are freed.
#include "services/service.h"

#include <ibase.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/client_api.h"
#include "client/diagnostics.h"
#include "client/status.h"
#include "client/wipe.h"
#include "services/host_file.h"

namespace vorel {
namespace services {
namespace {

// The answer buffer of a query: the largest the client takes (its length
// is an unsigned short).
constexpr unsigned short kAnswerSize = 65535;
// The most bytes of a restore sent in one query: the send block's length is
// an unsigned short too, and holds a timeout item and the line's header.
constexpr unsigned long kLargestPiece = 65535 - 16;
// A line of the library's own to a streamed backup's progress per this many
// bytes received (the service gives no verbose output with stdout).
constexpr unsigned long long kProgressBytes = 16ull << 20;

// A parameter block, grown as items are added. Any item that cannot be
// added (memory, a length past its field) makes the block unusable, and
// the operation fails before anything is sent.
class Block {
public:
    Block() = default;
    ~Block() {
        if (bytes == nullptr) return;
        Wipe(bytes, capacity);
        std::free(bytes);
    }
    void Byte(unsigned value) { Append(&value, 1, true); }
    // tag, one length byte, the text (the attach block's user and password).
    void ShortText(unsigned tag, const char* text) {
        const std::size_t size = std::strlen(text);
        if (size > 255) failed = true;
        Byte(tag);
        Byte(static_cast<unsigned>(size));
        Append(text, size, false);
    }
    // tag, two length bytes (least significant first), the bytes.
    void Text(unsigned tag, const char* text, std::size_t size) {
        if (size > 65535) failed = true;
        Byte(tag);
        Byte(static_cast<unsigned>(size & 0xff));
        Byte(static_cast<unsigned>((size >> 8) & 0xff));
        Append(text, size, false);
    }
    void Text(unsigned tag, const char* text) { Text(tag, text, std::strlen(text)); }
    // tag and four bytes, least significant first (an action's numbers).
    void Number(unsigned tag, unsigned long value) {
        Byte(tag);
        Four(value);
    }
    void Four(unsigned long value) {
        for (int shift = 0; shift < 32; shift += 8) Byte(static_cast<unsigned>((value >> shift) & 0xff));
    }
    bool Usable() const { return !failed && length <= 65535; }
    const char* Data() const { return bytes; }
    unsigned short Length() const { return static_cast<unsigned short>(length); }
    void Clear() { length = 0; }

    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

private:
    void Append(const void* data, std::size_t size, bool single) {
        if (failed || size == 0) return;
        if (length + size > capacity) {
            std::size_t grown = capacity == 0 ? 256 : capacity * 2;
            while (grown < length + size) grown *= 2;
            char* larger = static_cast<char*>(std::malloc(grown));
            if (larger == nullptr) {
                failed = true;
                return;
            }
            if (bytes != nullptr) {
                std::memcpy(larger, bytes, length);
                Wipe(bytes, capacity);
                std::free(bytes);
            }
            bytes = larger;
            capacity = grown;
        }
        if (single)
            bytes[length] = static_cast<char>(*static_cast<const unsigned*>(data) & 0xff);
        else
            std::memcpy(bytes + length, data, size);
        length += size;
    }

    char* bytes = nullptr;
    std::size_t length = 0;
    std::size_t capacity = 0;
    bool failed = false;
};

VOREL_FAILURE_PATH bool Refuse(CClientApi& api, const char* format, const char* text = "") {
    char reason[kLastErrorSize];
    std::snprintf(reason, sizeof reason, format, text);
    RecordLibraryFailure(&api, reason);
    return false;
}

// What the receiving side does with the output of a query.
struct Output {
    // A line of the service's text output (never empty).
    virtual bool Line(const char* text, std::size_t size) = 0;
    // Bytes of a backup streamed with stdout.
    virtual bool Data(const char*, std::size_t) { return true; }
    virtual ~Output() = default;
};

// One attached service, detached when it goes.
class Session {
public:
    explicit Session(CClientApi& api) : api(api) {}
    ~Session() {
        std::free(answer);
        std::free(piece);
        Detach();
    }

    // Ends the service (one that still runs is stopped by the detach); what
    // the client answers changes nothing.
    void Detach() {
        if (handle == 0) return;
        StatusVector status = {};
        api.isc_service_detach(status, &handle);
        handle = 0;
    }

    bool Attach(const char* name, const char* user, const char* password) {
        Block spb;
        spb.Byte(isc_spb_version);
        spb.Byte(isc_spb_current_version);
        if (user != nullptr) spb.ShortText(isc_spb_user_name, user);
        if (password != nullptr) spb.ShortText(isc_spb_password, password);
        // The client's deadline for reaching the server.
        const unsigned long connect = api.ConnectTimeout() != 0 ? api.ConnectTimeout() : api.CallTimeout();
        if (connect != 0) {
            spb.Byte(isc_spb_connect_timeout);
            spb.Byte(4);
            spb.Four(connect);
        }
        if (!spb.Usable()) return Refuse(api, "the service parameter block cannot be built (a user name or password "
                                              "longer than 255 bytes, or out of memory)");
        answer = static_cast<char*>(std::malloc(kAnswerSize));
        if (answer == nullptr) return Refuse(api, reason::kOutOfMemory);
        StatusVector status = {};
        api.isc_service_attach(status, static_cast<unsigned short>(std::strlen(name)), name, &handle, spb.Length(),
                               spb.Data());
        if (Failed(api, status)) {
            handle = 0;
            return false;
        }
        NoteAttachment();
        return true;
    }

    // Starts a repair or statistics action (kind) on the database named
    // database, with its options.
    bool StartOn(unsigned kind, const char* database, unsigned long options) {
        Block action;
        action.Byte(kind);
        action.Text(isc_spb_dbname, database);
        action.Number(isc_spb_options, options);
        return Start(action);
    }

    bool Start(const Block& request) {
        if (!request.Usable())
            return Refuse(api, "the service request cannot be built (a name longer than 65535 bytes, or out of memory)");
        StatusVector status = {};
        api.isc_service_start(status, &handle, request.Length(), request.Data());
        if (!IsFailure(status)) return true;
        std::memcpy(failure, status, sizeof failure);
        RecordClientFailure(api, status);
        return false;
    }

    // Queries until the service has ended, handing its output on; with
    // input, the restore's backup is sent as the service asks for it.
    // receive is the one output item asked for: isc_info_svc_line or
    // isc_info_svc_to_eof.
    bool Run(char receive, Output& output, HostFile* input = nullptr) {
        const char items[2] = {static_cast<char>(isc_info_svc_stdin), receive};
        const char* asked = input != nullptr ? items : items + 1;
        const unsigned short askedLength = input != nullptr ? 2 : 1;
        unsigned long wanted = 0;
        bool inputEnded = false;
        Block send;
        for (;;) {
            send.Clear();
            // With a call deadline, the server answers each query within it
            // even while the action has nothing to say.
            if (api.CallTimeout() != 0) {
                send.Byte(isc_info_svc_timeout);
                send.Byte(4);
                send.Byte(0);
                send.Four(api.CallTimeout());
            }
            if (input != nullptr && wanted > 0) {
                unsigned long piece = wanted < kLargestPiece ? wanted : kLargestPiece;
                if (inputEnded) piece = 0;
                char* at = PieceRoom(piece);
                if (at == nullptr) return Refuse(api, reason::kOutOfMemory);
                long read = piece > 0 ? input->Read(at, piece) : 0;
                if (read < 0) return Refuse(api, "the backup file '%s' could not be read", input->Path());
                if (read == 0) inputEnded = true;
                send.Text(isc_info_svc_line, at, static_cast<std::size_t>(read));
            }
            if (!send.Usable()) return Refuse(api, reason::kOutOfMemory);
            StatusVector status = {};
            std::memset(answer, 0, 8);
            api.isc_service_query(status, &handle, send.Length(), send.Length() > 0 ? send.Data() : nullptr,
                                  askedLength, asked, kAnswerSize, answer);
            if (IsFailure(status)) {
                std::memcpy(failure, status, sizeof failure);
                RecordClientFailure(api, status);
                return false;
            }
            bool more = false;
            wanted = 0;
            if (!Read(output, more, wanted)) return false;
            if (!more && wanted == 0) return true;
        }
    }

private:
    // Room for the next piece of a restore's input.
    char* PieceRoom(unsigned long size) {
        if (size == 0) return reinterpret_cast<char*>(&pieceSize);
        if (size <= pieceSize) return piece;
        std::free(piece);
        piece = static_cast<char*>(std::malloc(size));
        pieceSize = piece != nullptr ? size : 0;
        return piece;
    }

    // Reads one answer: more when the service goes on (a line or bytes
    // came, or it says its data is not ready yet, or its timeout passed),
    // wanted the bytes of input it asks for. False, recorded, for an answer
    // that cannot be read, or output that could not be taken.
    bool Read(Output& output, bool& more, unsigned long& wanted) {
        const unsigned char* at = reinterpret_cast<const unsigned char*>(answer);
        const unsigned char* end = at + kAnswerSize;
        while (at < end && *at != isc_info_end) {
            const unsigned char item = *at++;
            switch (item) {
                case isc_info_svc_line:
                case isc_info_svc_to_eof: {
                    if (end - at < 2) return Malformed();
                    const std::size_t size = at[0] | (static_cast<std::size_t>(at[1]) << 8);
                    at += 2;
                    if (static_cast<std::size_t>(end - at) < size) return Malformed();
                    if (size > 0) {
                        more = true;
                        const char* text = reinterpret_cast<const char*>(at);
                        if (!(item == isc_info_svc_line ? output.Line(text, size) : output.Data(text, size)))
                            return false;
                    }
                    at += size;
                    break;
                }
                case isc_info_svc_stdin:
                    if (end - at < 4) return Malformed();
                    wanted = at[0] | (static_cast<unsigned long>(at[1]) << 8) |
                             (static_cast<unsigned long>(at[2]) << 16) | (static_cast<unsigned long>(at[3]) << 24);
                    at += 4;
                    break;
                case isc_info_truncated:
                case isc_info_data_not_ready:
                case isc_info_svc_timeout:
                    more = true;
                    break;
                default:
                    return Malformed();
            }
        }
        return true;
    }

    VOREL_FAILURE_PATH bool Malformed() {
        return Refuse(api, "the service manager's answer could not be read (an item the library does not know)");
    }

public:
    // The status of the start or the query that failed, if one did.
    const ISC_STATUS* Failure() const { return failure; }

private:
    CClientApi& api;
    isc_svc_handle handle = 0;
    StatusVector failure = {};
    char* answer = nullptr;
    char* piece = nullptr;
    unsigned long pieceSize = 0;

public:
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
};

// gfix's "Summary of validation errors", the error a validation that found
// something ends with.
constexpr ISC_STATUS kValidationSummary = 335740952L;

// Lines handed to the host's progress callback, terminated, one call each.
class ProgressLines : public Output {
public:
    ProgressLines(CClientApi& api, Progress progress, void* context) : api(api), progress(progress), context(context) {}
    bool Line(const char* text, std::size_t size) override {
        if (progress == nullptr) return true;
        char line[1024];
        std::size_t kept = size < sizeof line - 1 ? size : sizeof line - 1;
        std::memcpy(line, text, kept);
        // Without the service's line end.
        while (kept > 0 && (line[kept - 1] == '\n' || line[kept - 1] == '\r' || line[kept - 1] == ' ')) --kept;
        line[kept] = '\0';
        progress(context, line);
        return true;
    }
    bool Data(const char*, std::size_t) override { return Refuse(api, "the service sent data where it sends lines"); }

protected:
    CClientApi& api;
    Progress progress;
    void* context;
};

// A validation's lines: each to the host, and the errors counted from the
// summary the service ends with ("Number of record level errors : 3").
class ValidationLines : public ProgressLines {
public:
    using ProgressLines::ProgressLines;
    bool Line(const char* text, std::size_t size) override {
        static const char kCount[] = "Number of ";
        std::size_t start = 0;
        while (start < size && (text[start] == ' ' || text[start] == '\t')) ++start;
        if (size - start > sizeof kCount - 1 && std::memcmp(text + start, kCount, sizeof kCount - 1) == 0) {
            const char* colon = static_cast<const char*>(std::memchr(text + start, ':', size - start));
            char digits[24] = {};
            if (colon != nullptr) {
                const std::size_t after = static_cast<std::size_t>(colon + 1 - text);
                const std::size_t count = size - after < sizeof digits - 1 ? size - after : sizeof digits - 1;
                std::memcpy(digits, colon + 1, count);
                errors += std::strtoul(digits, nullptr, 10);
            } else {
                ++errors;
            }
        }
        return ProgressLines::Line(text, size);
    }
    unsigned long errors = 0;
};

// The statistics' lines, gathered into the host's buffer (cut to its room).
class TextLines : public ProgressLines {
public:
    TextLines(CClientApi& api, char* dst, int len) : ProgressLines(api, nullptr, nullptr), dst(dst), room(len) {}
    bool Line(const char* text, std::size_t size) override {
        while (size > 0 && (text[size - 1] == '\n' || text[size - 1] == '\r')) --size;
        Add(text, size);
        Add("\n", 1);
        return true;
    }

private:
    void Add(const char* text, std::size_t size) {
        const std::size_t free = static_cast<std::size_t>(room) - 1 - used;
        if (size > free) size = free;
        std::memcpy(dst + used, text, size);
        used += size;
        dst[used] = '\0';
    }
    char* dst;
    int room;
    std::size_t used = 0;
};

// A streamed backup's bytes, written into the file on the host.
class BackupStream : public Output {
public:
    BackupStream(CClientApi& api, HostFile& file, Progress progress, void* context)
        : api(api), file(file), progress(progress), context(context) {}
    bool Line(const char*, std::size_t) override { return true; }
    bool Data(const char* data, std::size_t size) override {
        if (!file.Write(data, size)) {
            char reason[kLastErrorSize];
            std::snprintf(reason, sizeof reason, "the backup could not be written to '%s' (%s): the file is removed",
                          file.Path(), std::strerror(errno));
            RecordLibraryFailure(&api, reason);
            return false;
        }
        received += size;
        if (progress != nullptr && received / kProgressBytes != (received - size) / kProgressBytes) Report();
        return true;
    }
    void Report() const {
        if (progress == nullptr) return;
        char line[64];
        std::snprintf(line, sizeof line, "backup: %llu bytes received", received);
        progress(context, line);
    }

private:
    CClientApi& api;
    HostFile& file;
    Progress progress;
    void* context;
    unsigned long long received = 0;
};

// The usable parts of a request, or false with the reason recorded.
struct Names {
    char service[1024];
    const char* database;
};

bool Prepare(CClientApi& api, const Request& request, Names& names) {
    if (!api.HasServiceManager())
        return Refuse(api, "the Firebird client '%s' lacks the service manager's entry points (isc_service_attach, "
                           "isc_service_start, isc_service_query, isc_service_detach)",
                      api.Library().Path());
    if (request.databasePath == nullptr) return Refuse(api, reason::kNoPath);
    if (!SplitPath(request.databasePath, names.service, sizeof names.service, &names.database))
        return Refuse(api, "the database path names no service manager: these members take host:path, "
                           "host/port:path or a path of the embedded engine (not a URL form such as inet://), and "
                           "a host name of less than 1000 bytes");
    return true;
}

// An attach to the database at path with the request's credentials, and
// its detach at once: status says how the attach went. False, having
// called nothing, when the block cannot be built.
bool AttachTo(CClientApi& api, const Request& request, const char* path, ISC_STATUS* status) {
    Block dpb;
    dpb.Byte(isc_dpb_version1);
    if (request.user != nullptr) dpb.ShortText(isc_dpb_user_name, request.user);
    if (request.password != nullptr) dpb.ShortText(isc_dpb_password, request.password);
    if (api.ConnectTimeout() != 0 || api.CallTimeout() != 0) {
        dpb.Byte(isc_dpb_connect_timeout);
        dpb.Byte(4);
        dpb.Four(api.ConnectTimeout() != 0 ? api.ConnectTimeout() : api.CallTimeout());
    }
    const std::size_t length = std::strlen(path);
    if (!dpb.Usable() || length > 32767) return false;
    isc_db_handle probe = 0;
    api.isc_attach_database(status, static_cast<short>(length), path, &probe, dpb.Length(), dpb.Data());
    if (IsFailure(status)) return true;
    NoteAttachment();
    StatusVector detached = {};
    api.isc_detach_database(detached, &probe);
    return true;
}

// The I/O error of an open says the file does not exist: the operating
// system's own code where the engine is this process's (ENOENT on Unix,
// ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND on Windows), or, from a server,
// which sends the system's text in place of its code, that text as those
// systems give it.
bool SaysNoSuchFile(const ISC_STATUS* status) {
    static const char* const kTexts[] = {"No such file or directory", "The system cannot find the file specified.",
                                         "The system cannot find the path specified."};
    for (std::size_t i = 0; i + 1 < ISC_STATUS_LENGTH && status[i] != isc_arg_end;) {
        if ((status[i] == isc_arg_unix && status[i + 1] == ENOENT) ||
            (status[i] == isc_arg_win32 && (status[i + 1] == 2 || status[i + 1] == 3)))
            return true;
        if (status[i] == isc_arg_interpreted && status[i + 1] != 0) {
            const char* text = reinterpret_cast<const char*>(status[i + 1]);
            for (const char* known : kTexts)
                if (std::strncmp(text, known, std::strlen(known)) == 0) return true;
        }
        i += status[i] == isc_arg_cstring ? 3 : 2;
    }
    return false;
}

// Whether a file of that name exists where the server (or the embedded
// engine) would write it: on the host, asked of the file system; on a
// server, by an attach to it, which fails with the system's "no such file"
// only for a name that is free. False, with the reason recorded, when the
// file exists or the server does not say.
bool FreeOnServer(CClientApi& api, const Request& request, const Names& names, const char* file) {
    if (names.database == request.databasePath) {
        if (!HostFileExists(file)) return true;
        return Refuse(api, "the backup file '%s' exists: a backup never replaces a file (remove it, or name another)",
                      file);
    }
    const std::size_t hostLength = static_cast<std::size_t>(names.database - request.databasePath);
    const std::size_t fileLength = std::strlen(file);
    if (hostLength + fileLength > 32767) return Refuse(api, reason::kPathTooLong);
    char* target = static_cast<char*>(std::malloc(hostLength + fileLength + 1));
    if (target == nullptr) return Refuse(api, reason::kOutOfMemory);
    std::memcpy(target, request.databasePath, hostLength);
    std::memcpy(target + hostLength, file, fileLength + 1);
    StatusVector status = {};
    const bool attached = AttachTo(api, request, target, status);
    std::free(target);
    if (!attached) return Refuse(api, reason::kOutOfMemory);
    if (!IsFailure(status))
        return Refuse(api, "the backup file '%s' exists on the server (it is a database): a backup never replaces a "
                           "file",
                      file);
    if (status[1] == isc_io_error && SaysNoSuchFile(status)) return true;
    if (status[1] == isc_bad_db_format || status[1] == isc_io_error)
        return Refuse(api, "the backup file '%s' exists on the server: a backup never replaces a file (remove it, "
                           "or name another)",
                      file);
    // The server's own reason, within the library's.
    RecordClientFailure(api, status);
    SavedFailure said;
    TakeLastFailure(said);
    char reason[kLastErrorSize];
    std::snprintf(reason, sizeof reason,
                  "whether the backup file '%s' exists on the server cannot be told (an attach to it answered: %.1500s): "
                  "a backup never replaces a file, so none is made",
                  file, said.text);
    RecordLibraryFailure(&api, reason);
    return false;
}

}  // namespace

bool SplitPath(const char* path, char* service, unsigned serviceSize, const char** database) {
    static const char kManager[] = "service_mgr";
    // The URL forms (inet://, xnet://, ...) name no service manager here.
    if (std::strstr(path, "://") != nullptr) return false;
    const char* colon = std::strchr(path, ':');
    // A host is at least two characters before the colon, and a path that
    // starts with a separator or a drive letter has none.
    const bool local = colon == nullptr || colon - path < 2 || path[0] == '/' || path[0] == '\\';
    const std::size_t hostLength = local ? 0 : static_cast<std::size_t>(colon - path) + 1;
    if (hostLength + sizeof kManager > serviceSize) return false;
    std::memcpy(service, path, hostLength);
    std::memcpy(service + hostLength, kManager, sizeof kManager);
    *database = path + hostLength;
    return true;
}

bool Backup(CClientApi& api, const Request& request, const char* file, bool onHost) {
    Names names;
    if (!Prepare(api, request, names)) return false;
    if (file == nullptr || *file == '\0') return Refuse(api, "no backup file was given");
    HostFile stream(file);
    if (onHost) {
        if (!stream.Create()) {
            if (errno == EEXIST)
                return Refuse(api, "the backup file '%s' exists: a backup never replaces a file (remove it, or name "
                                   "another)",
                              file);
            char reason[kLastErrorSize];
            std::snprintf(reason, sizeof reason, "the backup file '%s' cannot be made (%s)", file, std::strerror(errno));
            RecordLibraryFailure(&api, reason);
            return false;
        }
    } else if (!FreeOnServer(api, request, names, file)) {
        return false;
    }
    Session session(api);
    if (!session.Attach(names.service, request.user, request.password)) return false;
    Block action;
    action.Byte(isc_action_svc_backup);
    action.Text(isc_spb_dbname, names.database);
    action.Text(isc_spb_bkp_file, onHost ? "stdout" : file);
    // The service sends no verbose output with stdout: it refuses the two together.
    if (!onHost && request.progress != nullptr) action.Byte(isc_spb_verbose);
    if (!session.Start(action)) return false;
    if (!onHost) {
        ProgressLines lines(api, request.progress, request.context);
        return session.Run(isc_info_svc_line, lines);
    }
    BackupStream output(api, stream, request.progress, request.context);
    if (!session.Run(isc_info_svc_to_eof, output)) return false;
    if (!stream.Keep()) {
        char reason[kLastErrorSize];
        std::snprintf(reason, sizeof reason, "the backup file '%s' could not be completed (%s): it is removed", file,
                      std::strerror(errno));
        RecordLibraryFailure(&api, reason);
        std::remove(file);
        return false;
    }
    output.Report();
    return true;
}

bool Restore(CClientApi& api, const Request& request, const char* file, bool onHost, bool replace) {
    Names names;
    if (!Prepare(api, request, names)) return false;
    if (file == nullptr || *file == '\0') return Refuse(api, "no backup file was given");
    HostFile input(file);
    if (onHost && !input.OpenForReading()) {
        char reason[kLastErrorSize];
        std::snprintf(reason, sizeof reason, "the backup file '%s' cannot be read (%s)", file, std::strerror(errno));
        RecordLibraryFailure(&api, reason);
        return false;
    }
    Session session(api);
    if (!session.Attach(names.service, request.user, request.password)) return false;
    Block action;
    action.Byte(isc_action_svc_restore);
    action.Text(isc_spb_bkp_file, onHost ? "stdin" : file);
    action.Text(isc_spb_dbname, names.database);
    if (request.progress != nullptr) action.Byte(isc_spb_verbose);
    action.Number(isc_spb_options, replace ? isc_spb_res_replace : isc_spb_res_create);
    if (!session.Start(action)) return false;
    ProgressLines lines(api, request.progress, request.context);
    if (!session.Run(isc_info_svc_line, lines, onHost ? &input : nullptr)) return false;
    session.Detach();
    // The service can end without an error and without a database: gbak
    // takes a file that is not a backup for a volume of one and waits for
    // the next. The restore counts as made once the database opens.
    StatusVector status = {};
    if (!AttachTo(api, request, request.databasePath, status)) return Refuse(api, reason::kOutOfMemory);
    if (!IsFailure(status)) return true;
    RecordClientFailure(api, status);
    SavedFailure said;
    TakeLastFailure(said);
    char reason[kLastErrorSize];
    std::snprintf(reason, sizeof reason,
                  "the restore from '%s' ended without making the database (is it a backup?): %.1500s", file,
                  said.text);
    RecordLibraryFailure(&api, reason);
    return false;
}

bool Validate(CClientApi& api, const Request& request) {
    Names names;
    if (!Prepare(api, request, names)) return false;
    Session session(api);
    if (!session.Attach(names.service, request.user, request.password)) return false;
    ValidationLines lines(api, request.progress, request.context);
    // The embedded engine may have validated by the time the start returns.
    if (!session.StartOn(isc_action_svc_repair, names.database, isc_spb_rpr_validate_db | isc_spb_rpr_full) ||
        !session.Run(isc_info_svc_line, lines)) {
        const ISC_STATUS* status = session.Failure();
        if (status[1] != kValidationSummary) return false;
        // The service ends a validation that found something with its
        // summary as the query's error: one message per kind of finding,
        // each with its count. Errors and warnings are told apart by the
        // client's text of each message.
        unsigned long errors = 0, warnings = 0;
        for (std::size_t i = 2; i + 3 < ISC_STATUS_LENGTH && status[i] == isc_arg_gds;) {
            const ISC_STATUS code = status[i + 1];
            i += 2;
            if (status[i] != isc_arg_number) continue;
            const unsigned long count = static_cast<unsigned long>(status[i + 1]);
            i += 2;
            const ISC_STATUS one[] = {isc_arg_gds, code, isc_arg_number, static_cast<ISC_STATUS>(count), isc_arg_end};
            const ISC_STATUS* walk = one;
            char text[256];
            api.InterpretNext(text, sizeof text, &walk);
            (std::strstr(text, "warning") != nullptr ? warnings : errors) += count;
        }
        SavedFailure said;
        TakeLastFailure(said);
        char reason[kLastErrorSize];
        std::snprintf(reason, sizeof reason, "the validation found %lu error(s) and %lu warning(s): %.1800s", errors,
                      warnings, said.text);
        RecordLibraryFailure(&api, reason);
        return false;
    }
    if (lines.errors == 0) return true;
    char count[32];
    std::snprintf(count, sizeof count, "%lu", lines.errors);
    return Refuse(api, "the validation found %s error(s) in the database (its lines name them)", count);
}

bool Sweep(CClientApi& api, const Request& request) {
    Names names;
    if (!Prepare(api, request, names)) return false;
    Session session(api);
    if (!session.Attach(names.service, request.user, request.password)) return false;
    if (!session.StartOn(isc_action_svc_repair, names.database, isc_spb_rpr_sweep_db)) return false;
    ProgressLines lines(api, nullptr, nullptr);
    return session.Run(isc_info_svc_line, lines);
}

bool Statistics(CClientApi& api, const Request& request, char* dst, int len) {
    if (dst == nullptr || len < 1) return Refuse(api, "no room for the statistics was given");
    dst[0] = '\0';
    Names names;
    if (!Prepare(api, request, names)) return false;
    Session session(api);
    if (!session.Attach(names.service, request.user, request.password)) return false;
    if (!session.StartOn(isc_action_svc_db_stats, names.database, isc_spb_sts_hdr_pages)) return false;
    TextLines lines(api, dst, len);
    if (session.Run(isc_info_svc_line, lines)) return true;
    dst[0] = '\0';
    return false;
}

}  // namespace services
}  // namespace vorel
