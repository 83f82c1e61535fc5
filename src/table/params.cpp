// CTable values in: the typed setters of a statement's ? markers, the
// markers' descriptor made once per preparation, blobs written at execution,
// and ReExecQuery, which runs the prepared statement again.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "client/client_api.h"
#include "client/diagnostics.h"
#include "client/status.h"
#include "table/table_internal.h"

using vorel::CClientApi;
using vorel::Failed;
using vorel::Operation;
using vorel::RecordLibraryFailure;
using vorel::ReadyClientApi;
using vorel::StatusVector;

namespace vorel {
namespace {

// Positions a value may take: a descriptor's sqln is a short.
constexpr int kPositions = 32767;
// The longest text sent as text: the longest VARCHAR. Longer text goes in a
// text blob.
constexpr std::size_t kLongestText = 32765;
// The largest piece a blob is written in, unless [Blob] SegmentSize is set.
constexpr unsigned short kLargestPiece = 65535;
// The fraction of a second a timestamp takes, in ten-thousandths.
constexpr int kFractions = 10000;
// What the client answers when a statement with its output row gives none.
constexpr ISC_STATUS kNoRow = 100;

enum Kind : unsigned char { kUnset, kNull, kText, kShort, kLong, kInt64, kDouble, kBool, kTimestamp, kBlob };

// One position's value. Text and blob bytes live in a buffer of the value's
// own that only grows; the other types, and the identifier of a blob once
// written, in the fixed slot.
struct Value {
    Kind kind;
    ISC_SHORT indicator;  // what the client reads: 0, or -1 for NULL
    union {
        ISC_SHORT shortValue;
        ISC_LONG longValue;
        ISC_INT64 int64Value;
        double doubleValue;
        char boolValue;
        ISC_TIMESTAMP timestamp;
        ISC_QUAD blobId;
    } fixed;
    char* bytes;
    std::size_t length;
    std::size_t capacity;
};

// Everything a table keeps for its markers: the values, by position, and
// what the current preparation made for them.
struct InputValues {
    Value* values;
    int count;     // positions up to the last one set, 0 when none is
    int capacity;  // entries of values
    // Made at the first execution with values after a preparation, and
    // released with the statement.
    bool described;
    int markers;             // the statement's markers
    XSQLDA* descriptor;      // their entries, null when there are none
    bool rowAtExecution;     // the statement gives its output row at execution
    bool rowReturned;        // and the last execution gave it
};

InputValues* Of(void* inputValues) { return static_cast<InputValues*>(inputValues); }
const InputValues* Of(const void* inputValues) { return static_cast<const InputValues*>(inputValues); }

// The value at index, made and cleared when the position is new; null, the
// reason recorded, for a position outside the range or when out of memory.
Value* ValueAt(void*& inputValues, int index) {
    if (index < 0 || index >= kPositions) {
        char reason[96];
        std::snprintf(reason, sizeof reason, "the marker position %d is outside 0 to %d", index, kPositions - 1);
        RecordLibraryFailure(reason);
        return nullptr;
    }
    if (inputValues == nullptr) {
        inputValues = std::calloc(1, sizeof(InputValues));
        if (inputValues == nullptr) {
            RecordLibraryFailure(reason::kOutOfMemory);
            return nullptr;
        }
    }
    InputValues& in = *Of(inputValues);
    if (index >= in.capacity) {
        int capacity = in.capacity < 8 ? 8 : in.capacity;
        while (capacity <= index) capacity = capacity > kPositions / 2 ? kPositions : capacity * 2;
        void* grown = std::realloc(in.values, sizeof(Value) * static_cast<std::size_t>(capacity));
        if (grown == nullptr) {
            RecordLibraryFailure(reason::kOutOfMemory);
            return nullptr;
        }
        in.values = static_cast<Value*>(grown);
        std::memset(in.values + in.capacity, 0, sizeof(Value) * static_cast<std::size_t>(capacity - in.capacity));
        in.capacity = capacity;
    }
    if (index >= in.count) {
        for (int i = in.count; i <= index; ++i) in.values[i].kind = kUnset;
        in.count = index + 1;
    }
    return &in.values[index];
}

// Sets a value of a fixed type: its kind, not NULL.
Value* SetFixed(void*& inputValues, int index, Kind kind) {
    Value* value = ValueAt(inputValues, index);
    if (value == nullptr) return nullptr;
    value->kind = kind;
    value->indicator = 0;
    return value;
}

bool SetNull(void*& inputValues, int index) {
    Value* value = ValueAt(inputValues, index);
    if (value == nullptr) return false;
    value->kind = kNull;
    value->indicator = -1;
    return true;
}

// Copies length bytes into the value's own buffer, grown only when they do
// not fit. On failure the position keeps what it held.
bool SetBytes(void*& inputValues, int index, Kind kind, const char* bytes, std::size_t length) {
    Value* value = ValueAt(inputValues, index);
    if (value == nullptr) return false;
    if (length > value->capacity) {
        void* grown = std::realloc(value->bytes, length);
        if (grown == nullptr) {
            RecordLibraryFailure(reason::kOutOfMemory);
            return false;
        }
        value->bytes = static_cast<char*>(grown);
        value->capacity = length;
    }
    if (length != 0) std::memcpy(value->bytes, bytes, length);
    value->length = length;
    value->kind = kind;
    value->indicator = 0;
    return true;
}

// A value that goes as a blob: a blob value, or text too long for a VARCHAR.
bool GoesAsBlob(const Value& value) {
    return value.kind == kBlob || (value.kind == kText && value.length > kLongestText);
}

// Learns the statement's markers, once per preparation, and makes their
// descriptor; whether the statement gives its output row at execution comes
// from the client's statement type, when the client can tell it and the
// statement has result columns.
bool DescribeMarkers(CClientApi& api, isc_stmt_handle& statement, const XSQLDA* output, InputValues& in) {
    if (in.described) return true;
    if (!api.DescribesMarkers()) {
        RecordLibraryFailure(&api,
                             "the Firebird client lacks isc_dsql_describe_bind: values cannot be sent to markers");
        return false;
    }
    // A descriptor of one entry tells the count; the entries are the
    // library's own to fill.
    XSQLDA probe;
    std::memset(&probe, 0, sizeof probe);
    probe.version = SQLDA_VERSION1;
    probe.sqln = 1;
    StatusVector status = {};
    api.isc_dsql_describe_bind(status, &statement, kDialect, &probe);
    if (Failed(api, status)) return false;
    const int markers = probe.sqld > 0 ? probe.sqld : 0;
    XSQLDA* descriptor = nullptr;
    if (markers > 0) {
        descriptor = static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(markers)));
        if (descriptor == nullptr) {
            RecordLibraryFailure(&api, reason::kOutOfMemory);
            return false;
        }
        descriptor->version = SQLDA_VERSION1;
        descriptor->sqln = static_cast<ISC_SHORT>(markers);
        descriptor->sqld = static_cast<ISC_SHORT>(markers);
    }
    bool rowAtExecution = false;
    if (output != nullptr && output->sqld > 0 && api.ReturnsRows()) {
        const char request[] = {isc_info_sql_stmt_type};
        char answer[16] = {};
        api.isc_dsql_sql_info(status, &statement, sizeof request, request, sizeof answer, answer);
        if (Failed(api, status)) {
            std::free(descriptor);
            return false;
        }
        // The item, a 2-byte length, then the type in that many bytes.
        if (answer[0] == isc_info_sql_stmt_type) {
            const ISC_LONG length = api.isc_vax_integer(answer + 1, 2);
            if (length > 0 && length <= 4)
                rowAtExecution = api.isc_vax_integer(answer + 3, static_cast<short>(length)) ==
                                 isc_info_sql_stmt_exec_procedure;
        }
    }
    in.descriptor = descriptor;
    in.markers = markers;
    in.rowAtExecution = rowAtExecution;
    in.described = true;
    return true;
}

// Points each marker's entry at its value, typed as the value is. False,
// having sent nothing, when a marker has no value.
bool BindValues(InputValues& in) {
    for (int i = 0; i < in.markers; ++i) {
        if (i < in.count && in.values[i].kind != kUnset) continue;
        char reason[96];
        std::snprintf(reason, sizeof reason, "no value is set for the marker at position %d", i);
        RecordLibraryFailure(reason);
        return false;
    }
    for (int i = 0; i < in.markers; ++i) {
        Value& value = in.values[i];
        XSQLVAR& entry = in.descriptor->sqlvar[i];
        entry.sqlscale = 0;
        entry.sqlsubtype = 0;
        entry.sqlind = &value.indicator;
        entry.sqldata = reinterpret_cast<char*>(&value.fixed);
        short type = SQL_TEXT;
        short length = 0;
        switch (value.kind) {
            case kText:
                if (GoesAsBlob(value)) {
                    type = SQL_BLOB;
                    length = sizeof(ISC_QUAD);
                    entry.sqlsubtype = isc_blob_text;
                    break;
                }
                length = static_cast<short>(value.length);
                if (value.length != 0) entry.sqldata = value.bytes;
                break;
            case kBlob:
                type = SQL_BLOB;
                length = sizeof(ISC_QUAD);
                break;
            case kShort:
                type = SQL_SHORT;
                length = sizeof(ISC_SHORT);
                break;
            case kLong:
                type = SQL_LONG;
                length = sizeof(ISC_LONG);
                break;
            case kInt64:
                type = SQL_INT64;
                length = sizeof(ISC_INT64);
                break;
            case kDouble:
                type = SQL_DOUBLE;
                length = sizeof(double);
                break;
            case kBool:
                type = SQL_BOOLEAN;
                length = 1;
                break;
            case kTimestamp:
                type = SQL_TIMESTAMP;
                length = sizeof(ISC_TIMESTAMP);
                break;
            default:  // NULL: an empty text, its indicator set
                break;
        }
        entry.sqltype = static_cast<short>(type | 1);
        entry.sqllen = length;
    }
    return true;
}

// Writes bytes into a new blob of the transaction and gives its identifier;
// a failed piece or close cancels the blob.
bool WriteBlob(CClientApi& api, isc_db_handle database, isc_tr_handle* transaction, const char* bytes,
               std::size_t length, ISC_QUAD& blobId) {
    isc_blob_handle blob = 0;
    StatusVector status = {};
    api.isc_create_blob2(status, &database, transaction, &blob, &blobId, 0, nullptr);
    if (Failed(api, status)) return false;
    const std::size_t piece = api.SegmentSize() != 0 ? api.SegmentSize() : kLargestPiece;
    for (std::size_t written = 0; written < length;) {
        const std::size_t count = length - written < piece ? length - written : piece;
        api.isc_put_segment(status, &blob, static_cast<unsigned short>(count), bytes + written);
        if (Failed(api, status)) break;
        written += count;
    }
    if (!IsFailure(status)) {
        api.isc_close_blob(status, &blob);
        if (!Failed(api, status)) return true;
    }
    StatusVector cancelStatus = {};
    api.isc_cancel_blob(cancelStatus, &blob);
    return false;
}

// Writes every blob value the markers take, each into a new blob.
bool WriteBlobs(CClientApi& api, isc_db_handle database, isc_tr_handle* transaction, InputValues& in) {
    for (int i = 0; i < in.markers; ++i) {
        Value& value = in.values[i];
        if (!GoesAsBlob(value)) continue;
        if (!api.WritesBlobs()) {
            RecordLibraryFailure(&api,
                                 "the Firebird client lacks isc_create_blob2, isc_put_segment or isc_cancel_blob: "
                                 "blob values cannot be written");
            return false;
        }
        if (!WriteBlob(api, database, transaction, value.bytes, value.length, value.fixed.blobId)) return false;
    }
    return true;
}

}  // namespace

bool HoldsValues(const void* inputValues) { return inputValues != nullptr && Of(inputValues)->count > 0; }

bool RowCameWithExecution(const void* inputValues) {
    return HoldsValues(inputValues) && Of(inputValues)->rowReturned;
}

void ReleaseMarkers(void* inputValues) {
    if (inputValues == nullptr) return;
    InputValues& in = *Of(inputValues);
    std::free(in.descriptor);
    in.descriptor = nullptr;
    in.described = false;
    in.markers = 0;
    in.rowAtExecution = false;
    in.rowReturned = false;
}

void FreeValues(void*& inputValues) {
    if (inputValues == nullptr) return;
    ReleaseMarkers(inputValues);
    InputValues& in = *Of(inputValues);
    for (int i = 0; i < in.capacity; ++i) std::free(in.values[i].bytes);
    std::free(in.values);
    std::free(inputValues);
    inputValues = nullptr;
}

}  // namespace vorel

bool CTable::SetStringParamAt(const char* value, int index) {
    Operation operation("SetStringParamAt");
    if (value == nullptr) return vorel::SetNull(inputValues, index);
    return vorel::SetBytes(inputValues, index, vorel::kText, value, std::strlen(value));
}

bool CTable::SetStringParamAt(const char* value, int len, int index) {
    Operation operation("SetStringParamAt");
    if (value == nullptr) return vorel::SetNull(inputValues, index);
    if (len < 0) {
        RecordLibraryFailure("the text's length is negative");
        return false;
    }
    return vorel::SetBytes(inputValues, index, vorel::kText, value, static_cast<std::size_t>(len));
}

bool CTable::SetShortParamAt(short value, int index) {
    Operation operation("SetShortParamAt");
    vorel::Value* slot = vorel::SetFixed(inputValues, index, vorel::kShort);
    if (slot != nullptr) slot->fixed.shortValue = value;
    return slot != nullptr;
}

bool CTable::SetLongParamAt(long value, int index) {
    Operation operation("SetLongParamAt");
    const bool fits = value >= -2147483647L - 1 && value <= 2147483647L;
    vorel::Value* slot = vorel::SetFixed(inputValues, index, fits ? vorel::kLong : vorel::kInt64);
    if (slot == nullptr) return false;
    if (fits)
        slot->fixed.longValue = static_cast<ISC_LONG>(value);
    else
        slot->fixed.int64Value = value;
    return true;
}

bool CTable::SetInt64ParamAt(long long value, int index) {
    Operation operation("SetInt64ParamAt");
    vorel::Value* slot = vorel::SetFixed(inputValues, index, vorel::kInt64);
    if (slot != nullptr) slot->fixed.int64Value = value;
    return slot != nullptr;
}

bool CTable::SetDoubleParamAt(double value, int index) {
    Operation operation("SetDoubleParamAt");
    vorel::Value* slot = vorel::SetFixed(inputValues, index, vorel::kDouble);
    if (slot != nullptr) slot->fixed.doubleValue = value;
    return slot != nullptr;
}

bool CTable::SetBoolParamAt(bool value, int index) {
    Operation operation("SetBoolParamAt");
    vorel::Value* slot = vorel::SetFixed(inputValues, index, vorel::kBool);
    if (slot != nullptr) slot->fixed.boolValue = value ? FB_TRUE : FB_FALSE;
    return slot != nullptr;
}

bool CTable::SetTimestampParamAt(const struct tm& value, int index, int fraction) {
    Operation operation("SetTimestampParamAt");
    if (fraction < 0 || fraction >= vorel::kFractions) {
        RecordLibraryFailure("the fraction of a second is outside 0 to 9999 ten-thousandths");
        return false;
    }
    CClientApi* api = ReadyClientApi();
    if (api == nullptr) return false;
    ISC_TIMESTAMP timestamp = {};
    if (!api->EncodeTimestamp(&value, &timestamp)) {
        RecordLibraryFailure(api, "the Firebird client lacks isc_encode_timestamp: timestamps cannot be sent");
        return false;
    }
    timestamp.timestamp_time += static_cast<ISC_TIME>(fraction);
    vorel::Value* slot = vorel::SetFixed(inputValues, index, vorel::kTimestamp);
    if (slot != nullptr) slot->fixed.timestamp = timestamp;
    return slot != nullptr;
}

bool CTable::SetBlobParamAt(const char* data, unsigned long len, int index) {
    Operation operation("SetBlobParamAt");
    if (data == nullptr) return vorel::SetNull(inputValues, index);
    return vorel::SetBytes(inputValues, index, vorel::kBlob, data, len);
}

bool CTable::SetNullParamAt(int index) {
    Operation operation("SetNullParamAt");
    return vorel::SetNull(inputValues, index);
}

// Forgets the values; their buffers stay for the next ones.
void CTable::ClearParams() {
    Operation operation("ClearParams");
    if (inputValues == nullptr) return;
    vorel::InputValues& in = *vorel::Of(inputValues);
    for (int i = 0; i < in.count; ++i) in.values[i].kind = vorel::kUnset;
    in.count = 0;
    in.rowReturned = false;
}

// Executes the prepared statement with the values: the markers described
// once per preparation, every marker given its value, the blob values
// written, then the execution. A statement that gives its output row at
// execution (INSERT ... RETURNING) has it written into the output
// descriptor.
bool CTable::ExecuteWithValues() {
    CClientApi* api = ReadyClientApi();
    if (api == nullptr || database == nullptr) {
        if (api != nullptr) RecordLibraryFailure(api, vorel::reason::kNoDatabase);
        return false;
    }
    vorel::InputValues& in = *vorel::Of(inputValues);
    in.rowReturned = false;
    const XSQLDA* output = vorel::Descriptor(outDescriptor);
    if (!vorel::DescribeMarkers(*api, statement, output, in) || !vorel::BindValues(in) ||
        !vorel::WriteBlobs(*api, database->dbHandle, &transaction, in))
        return false;
    // A statement without markers gets what it would get without values.
    const XSQLDA* input = in.markers > 0 ? in.descriptor : output;
    StatusVector status = {};
    if (in.rowAtExecution) {
        const ISC_STATUS answer =
            api->isc_dsql_execute2(status, &transaction, &statement, vorel::kDialect, input, output);
        if (Failed(*api, status)) return false;
        in.rowReturned = answer != vorel::kNoRow;
        return true;
    }
    api->isc_dsql_execute(status, &transaction, &statement, vorel::kDialect, input);
    return !Failed(*api, status);
}

// ExecImmediateQuery with values: the statement is prepared on the table's
// statement handle, executed with them, and released again, so that the
// table is left as an immediate execution leaves it.
bool CTable::RunWithValues() {
    if (!InitStatement()) return false;
    CClientApi* api = ReadyClientApi();
    if (api == nullptr) return false;
    StatusVector status = {};
    api->isc_dsql_prepare(status, &transaction, &statement, 0, query, vorel::kDialect, nullptr);
    const bool result = !Failed(*api, status) && ExecuteWithValues();
    DropStatement();
    ReleaseSQLDA();
    return result;
}

bool CTable::ReExecQuery() {
    Operation operation("ReExecQuery");
    eof = true;
    XSQLDA* descriptor = vorel::Descriptor(outDescriptor);
    if (!prepared || statement == 0 || descriptor == nullptr || query == nullptr || database == nullptr) {
        RecordLibraryFailure("no statement is prepared on the table (ExecQuery prepares one)");
        return false;
    }
    if (transaction == 0 && !InitTransaction()) return false;
    CClientApi* api = ReadyClientApi();
    if (api == nullptr) return false;
    // A statement without result columns, or one that gave its row at
    // execution, has no cursor to close (the first move named one all the
    // same).
    if (cursorOpen && descriptor->sqld != 0 && !vorel::RowCameWithExecution(inputValues)) {
        // Refused when the transaction's end has closed it already; closed
        // either way.
        StatusVector closeStatus = {};
        api->isc_dsql_free_statement(closeStatus, &statement, DSQL_close);
        cursorOpen = false;
    }
    if (!ReExecPreparedQuery()) return false;
    if (descriptor->sqld == 0) return true;
    if (vorel::RowCameWithExecution(inputValues)) {
        eof = false;
        return true;
    }
    // The statement keeps the cursor name it was first given.
    if (cursorName[0] == '\0') InitNewCursorName();
    StatusVector status = {};
    api->isc_dsql_set_cursor_name(status, &statement, cursorName, 0);
    if (Failed(*api, status)) return false;
    cursorOpen = true;
    const ISC_STATUS answer = api->isc_dsql_fetch(status, &statement, vorel::kDialect, descriptor);
    if (vorel::IsFailure(status)) {
        // A statement that ran but gives no cursor (an output row the client
        // cannot hand over at execution) ran all the same, as for ExecQuery.
        if (!vorel::Carries(status, isc_dsql_cursor_err)) {
            vorel::RecordClientFailure(*api, status);
            return false;
        }
        return true;
    }
    eof = answer == vorel::kNoRow;
    return true;
}
