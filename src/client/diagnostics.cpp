// The calling thread's last error, GetVorelLastError, and the trace.
#include "client/diagnostics.h"
#include "client/delivered_texts.h"

#include <pthread.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>

#include "client/client_api.h"
#include "vorel.h"

namespace vorel {

__thread OperationState currentOperation VOREL_OPERATION_TLS;

namespace {

// The details of a thread's last failure.
struct ThreadRecord {
    // Every record is on one list, so that the library frees the records of
    // the threads still running when it is unloaded.
    ThreadRecord* previous = nullptr;
    ThreadRecord* next = nullptr;
    long code = 0;
    // A failed client call's status vector, with copies of the texts it
    // points to, kept until the host asks: the client is called to interpret
    // it only then (or at once when failures are traced).
    ISC_STATUS vector[ISC_STATUS_LENGTH] = {};
    char strings[kLastErrorSize] = {};
    bool textReady = false;
    char text[kLastErrorSize] = {};
    // What the text starts with, before the client's messages: a batch's
    // failing row ("row 2: "); empty for every other failure.
    char prefix[32] = {};
    // The texts of the last failure the object interface delivered on this
    // thread as a status vector (DeliveredTextRoom).
    char delivered[kLastErrorSize] = {};
};

// The calling thread's record: one plain word, made at the thread's first
// failure, so that the library's own thread-local block stays small enough
// for the static TLS room that a library loaded with dlopen may take. It has
// no destructor for the C++ runtime to run: such a destructor runs when main
// returns, before the exit handlers and static destructors that may still
// call the library, and it pins the library, so that dlclose unloads
// nothing. The library frees the record itself: when its thread ends
// (recordKey's destructor; the main thread's is kept through the exit), and
// when the library is unloaded.
__thread ThreadRecord* threadRecord VOREL_OPERATION_TLS;

std::mutex recordsLock;
ThreadRecord* firstRecord = nullptr;
pthread_key_t recordKey;
bool recordKeyMade = false;
// Set when the library is unloaded: the records are freed, and the word of
// each thread no longer names one.
std::atomic<bool> recordsReleased{false};

// The calling thread's record, or null.
ThreadRecord* OwnRecord() { return recordsReleased.load(std::memory_order_acquire) ? nullptr : threadRecord; }

// A thread ends: its record goes (the key's destructor, on that thread).
void EndThreadRecord(void* value) {
    ThreadRecord* record = static_cast<ThreadRecord*>(value);
    {
        const std::lock_guard<std::mutex> guard(recordsLock);
        if (recordsReleased.load(std::memory_order_relaxed)) return;
        if (record->previous != nullptr)
            record->previous->next = record->next;
        else
            firstRecord = record->next;
        if (record->next != nullptr) record->next->previous = record->previous;
    }
    if (threadRecord == record) threadRecord = nullptr;
    delete record;
}

// The thread's record, made when first needed; null when memory runs out
// or the library is being unloaded.
ThreadRecord* Details() {
    ThreadRecord* record = OwnRecord();
    if (record != nullptr || recordsReleased.load(std::memory_order_acquire)) return record;
    record = new (std::nothrow) ThreadRecord();
    if (record == nullptr) return nullptr;
    {
        const std::lock_guard<std::mutex> guard(recordsLock);
        if (!recordKeyMade) recordKeyMade = pthread_key_create(&recordKey, EndThreadRecord) == 0;
        if (!recordKeyMade || recordsReleased.load(std::memory_order_relaxed) ||
            pthread_setspecific(recordKey, record) != 0) {
            delete record;
            return nullptr;
        }
        record->next = firstRecord;
        if (firstRecord != nullptr) firstRecord->previous = record;
        firstRecord = record;
    }
    threadRecord = record;
    return record;
}

}  // namespace

char* DeliveredTextRoom(std::size_t* size) {
    ThreadRecord* record = Details();
    *size = record != nullptr ? sizeof record->delivered : 0;
    return record != nullptr ? record->delivered : nullptr;
}

namespace {

// What GetVorelLastError gives when the record itself could not be made.
constexpr const char* kRecordLost = "out of memory: the failure could not be recorded";

// Trace lines from several threads go out whole, one at a time.
std::mutex traceLock;

// Appends src to dst (size bytes, terminated) as far as it fits.
void Append(char* dst, std::size_t size, const char* src) {
    const std::size_t used = std::strlen(dst);
    if (used + 1 >= size) return;
    std::size_t length = std::strlen(src);
    if (length > size - 1 - used) length = size - 1 - used;
    std::memcpy(dst + used, src, length);
    dst[used + length] = '\0';
}

// Copies text into dst on one line: line breaks become spaces.
void AppendOneLine(char* dst, std::size_t size, const char* text, std::size_t limit) {
    std::size_t used = std::strlen(dst);
    for (std::size_t i = 0; text[i] != '\0' && i < limit && used + 1 < size; ++i, ++used)
        dst[used] = text[i] == '\n' || text[i] == '\r' ? ' ' : text[i];
    dst[used] = '\0';
}

// True when sql holds the word PASSWORD in any case, anywhere: such a
// statement (CREATE USER, ALTER USER, SET PASSWORD, CREATE DATABASE …) may
// carry a password in any of the forms the server reads (quoted, q'{…}',
// x'…', after a comment), so none of its text reaches the trace.
bool MentionsPassword(const char* sql) {
    static constexpr char kWord[] = "PASSWORD";
    for (const char* at = sql; *at != '\0'; ++at) {
        std::size_t i = 0;
        while (kWord[i] != '\0' && std::toupper(static_cast<unsigned char>(at[i])) == kWord[i]) ++i;
        if (kWord[i] == '\0') return true;
    }
    return false;
}

// Writes one line for the failure just recorded where the configuration's
// trace setting says: stderr, or a file the line is appended to.
void Trace(const CClientApi* api, const ThreadRecord& record) {
    if (api == nullptr || api->TracePath()[0] == '\0') return;
    char line[kLastErrorSize + 512] = {};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#if defined(_WIN32)
    const bool known = localtime_s(&local, &now) == 0;
#else
    const bool known = localtime_r(&now, &local) != nullptr;
#endif
    if (known) std::strftime(line, sizeof line, "%Y-%m-%d %H:%M:%S ", &local);
    Append(line, sizeof line, "vorel: ");
    const OperationState& state = currentOperation;
    Append(line, sizeof line, state.operation != nullptr ? state.operation : "(no operation)");
    if (state.sql != nullptr && MentionsPassword(state.sql)) {
        Append(line, sizeof line, " [statement text withheld: it contains PASSWORD]");
    } else if (state.sql != nullptr) {
        Append(line, sizeof line, " [");
        AppendOneLine(line, sizeof line, state.sql, kTracedSqlLength);
        Append(line, sizeof line, "]");
    }
    char code[32];
    std::snprintf(code, sizeof code, " %ld ", record.code);
    Append(line, sizeof line, code);
    AppendOneLine(line, sizeof line, record.text, sizeof record.text);
    Append(line, sizeof line, "\n");

    const std::lock_guard<std::mutex> guard(traceLock);
    const char* path = api->TracePath();
    if (std::strcmp(path, "stderr") == 0) {
        std::fputs(line, stderr);
        return;
    }
    std::FILE* out = std::fopen(path, "a");
    if (out == nullptr) return;
    std::fputs(line, out);
    std::fclose(out);
}

// Copies a status vector into the record, its texts into the record's own
// buffer, so that it stays readable whatever the client does next. A vector
// that does not fit ends where it stops fitting.
void KeepVector(ThreadRecord& record, const ISC_STATUS* status) {
    std::size_t used = 0;
    int out = 0;
    auto keep = [&](const char* text, std::size_t length) -> const char* {
        // A length the client gives (isc_arg_cstring) may be anything: it is
        // compared with the room left, so that no sum of it can wrap around.
        if (text == nullptr || length >= sizeof record.strings - used) return nullptr;
        char* copy = record.strings + used;
        std::memcpy(copy, text, length);
        copy[length] = '\0';
        used += length + 1;
        return copy;
    };
    for (int in = 0; in < ISC_STATUS_LENGTH - 1 && status[in] != isc_arg_end;) {
        const ISC_STATUS type = status[in];
        const char* copy = nullptr;
        if (type == isc_arg_cstring) {
            if (in + 2 >= ISC_STATUS_LENGTH - 1 || out + 3 > ISC_STATUS_LENGTH - 1) break;
            const char* text = reinterpret_cast<const char*>(status[in + 2]);
            const std::size_t length = static_cast<std::size_t>(status[in + 1]);
            if ((copy = keep(text, length)) == nullptr) break;
            record.vector[out++] = isc_arg_string;
            record.vector[out++] = reinterpret_cast<ISC_STATUS>(copy);
            in += 3;
            continue;
        }
        if (in + 1 >= ISC_STATUS_LENGTH - 1 || out + 2 > ISC_STATUS_LENGTH - 1) break;
        ISC_STATUS value = status[in + 1];
        if (type == isc_arg_string || type == isc_arg_interpreted || type == isc_arg_sql_state) {
            const char* text = reinterpret_cast<const char*>(value);
            if (text == nullptr || (copy = keep(text, std::strlen(text))) == nullptr) break;
            value = reinterpret_cast<ISC_STATUS>(copy);
        }
        record.vector[out++] = type;
        record.vector[out++] = value;
        in += 2;
    }
    record.vector[out] = isc_arg_end;
}

// The record's text from its kept vector: every message, one per line,
// through the client when it is still there.
void InterpretVector(ThreadRecord& record, CClientApi* api) {
    record.textReady = true;
    std::snprintf(record.text, sizeof record.text, "%s", record.prefix);
    const std::size_t start = std::strlen(record.text);
    const ISC_STATUS* vector = record.vector;
    char message[kLastErrorSize];
    for (int lines = 0; api != nullptr && lines < ISC_STATUS_LENGTH; ++lines) {
        message[0] = '\0';
        if (api->InterpretNext(message, sizeof message, &vector) <= 0) break;
        if (lines > 0) Append(record.text, sizeof record.text, "\n");
        Append(record.text, sizeof record.text, message);
    }
    if (record.text[start] == '\0')
        std::snprintf(record.text + start, sizeof record.text - start, "the client reported error %ld", record.code);
}

// True when a failure may be recorded now: inside a reported operation that
// has none yet, or outside any operation.
bool MayRecord() { return !currentOperation.quiet && !currentOperation.failed; }

}  // namespace

void ForgetFailure() {
    currentOperation.failed = false;
    ThreadRecord* record = OwnRecord();
    if (record == nullptr) return;
    record->code = 0;
    record->textReady = false;
    record->text[0] = '\0';
}

void ReleaseThreadRecords() {
    const std::lock_guard<std::mutex> guard(recordsLock);
    recordsReleased.store(true, std::memory_order_release);
    if (recordKeyMade) pthread_key_delete(recordKey);
    recordKeyMade = false;
    while (firstRecord != nullptr) {
        ThreadRecord* record = firstRecord;
        firstRecord = record->next;
        delete record;
    }
    threadRecord = nullptr;
}

namespace {

// RecordClientFailure, the text starting with prefix.
void RecordClientFailureAs(CClientApi& api, const ISC_STATUS* status, const char* prefix) {
    if (!MayRecord() || status == nullptr) return;
    currentOperation.failed = true;
    ThreadRecord* kept = Details();
    if (kept == nullptr) return;
    ThreadRecord& record = *kept;
    std::snprintf(record.prefix, sizeof record.prefix, "%s", prefix);
    // A vector that does not start as the client's own do is not read further.
    const bool wellFormed = status[0] == isc_arg_gds;
    record.code = static_cast<long>(status[1]);
    if (wellFormed)
        KeepVector(record, status);
    else
        record.vector[0] = isc_arg_end;
    record.textReady = false;
    record.text[0] = '\0';
    // A trace line needs the text now; otherwise the client is asked for it
    // only when the host asks.
    if (api.TracePath()[0] == '\0') return;
    InterpretVector(record, &api);
    Trace(&api, record);
}

// Records a failure whose text is known already: code and text as given.
void RecordKnownText(const CClientApi* api, long code, const char* text) {
    if (!MayRecord()) return;
    currentOperation.failed = true;
    ThreadRecord* kept = Details();
    if (kept == nullptr) return;
    ThreadRecord& record = *kept;
    record.code = code;
    record.textReady = true;
    record.prefix[0] = '\0';
    record.text[0] = '\0';
    Append(record.text, sizeof record.text, text);
    Trace(api, record);
}

}  // namespace

void RecordClientFailure(CClientApi& api, const ISC_STATUS* status) { RecordClientFailureAs(api, status, ""); }

void RecordRowFailure(CClientApi& api, const ISC_STATUS* status, long row) {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "row %ld: ", row);
    RecordClientFailureAs(api, status, prefix);
}

void SaveLastFailure(SavedFailure& saved) {
    saved.text[0] = '\0';
    saved.code = GetVorelLastError(saved.text, sizeof saved.text);
}

void TakeLastFailure(SavedFailure& saved) {
    SaveLastFailure(saved);
    ForgetFailure();
}

// The text, the client's or the library's, was asked already: it is given
// as it was.
void RestoreFailure(const CClientApi* api, const SavedFailure& saved) { RecordKnownText(api, saved.code, saved.text); }

void RecordLibraryFailure(const CClientApi* api, const char* reason) {
    RecordKnownText(api, -1, reason != nullptr ? reason : "unknown failure");
}

void RecordLibraryFailure(const char* reason) { RecordLibraryFailure(CurrentClientApi(), reason); }

void LeafOperation::ForgetFailureOfLeaf() {
    if (currentOperation.depth == 0 && !currentOperation.quiet) ForgetFailure();
}

void LeafOperation::RecordLeafFailure(const char* name, const CClientApi* api, const ISC_STATUS* status,
                                      const char* reason) {
    OperationState& state = currentOperation;
    const bool outermost = state.depth == 0;
    if (outermost) {
        state.operation = name;
        state.sql = nullptr;
    }
    if (status != nullptr && api != nullptr)
        RecordClientFailure(*const_cast<CClientApi*>(api), status);
    else if (reason != nullptr)
        RecordLibraryFailure(api, reason);
    else
        RecordNotReady(api);
    if (outermost) state.operation = nullptr;
}

// A reader fails as a leaf operation of its name would.
void RecordReaderFailure(const char* reader, const char* reason) {
    const LeafOperation leaf(reader);
    leaf.Fail(CurrentClientApi(), nullptr, reason != nullptr ? reason : "unknown failure");
}

void RecordUnboundColumn(CClientApi& api, const XSQLVAR& column, int index) {
    if (!MayRecord()) return;
    char reason[128];
    std::snprintf(reason, sizeof reason, "column %d has SQL type %d, which the library does not read", index + 1,
                  column.sqltype & ~1);
    RecordLibraryFailure(&api, reason);
}

void RecordNotReady(const CClientApi* api) {
    RecordLibraryFailure(api, api != nullptr ? api->NotReadyReason() : UnavailableReason());
}

}  // namespace vorel

extern "C" long GetVorelLastError(char* dst, int len) {
    const bool failed = vorel::currentOperation.failed;
    vorel::ThreadRecord* last = vorel::OwnRecord();
    const char* text = "";
    long code = 0;
    if (failed && last == nullptr) {
        text = vorel::kRecordLost;
        code = -1;
    } else if (failed) {
        if (!last->textReady && dst != nullptr && len >= 1) vorel::InterpretVector(*last, vorel::CurrentClientApi());
        text = last->text;
        code = last->code;
    }
    if (dst != nullptr && len >= 1) {
        std::size_t length = std::strlen(text);
        if (length > static_cast<std::size_t>(len) - 1) length = static_cast<std::size_t>(len) - 1;
        std::memcpy(dst, text, length);
        dst[length] = '\0';
    }
    return code;
}
