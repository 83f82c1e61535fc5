// CTable values in: the typed setters of a statement's ? markers, the
// markers' descriptor made once per preparation, blobs written at execution,
// and ReExecQuery, which runs the prepared statement again.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "client/call_watch.h"
#include "client/client_api.h"
#include "client/diagnostics.h"
#include "client/status.h"
#include "table/input_values.h"
#include "table/table_internal.h"

using vorel::CClientApi;
using vorel::Failed;
using vorel::Operation;
using vorel::ReadyClientApi;
using vorel::RecordLibraryFailure;
using vorel::StatusVector;

namespace vorel {
namespace {

// Positions a value may take: a descriptor's sqln is a short.
constexpr int kPositions = 32767;
// The largest piece a blob is written in, unless [Blob] SegmentSize is set.
constexpr unsigned short kLargestPiece = 65535;
// The fraction of a second a timestamp takes, in ten-thousandths.
constexpr int kFractions = 10000;
// What the client answers when a statement with its output row gives none.
constexpr ISC_STATUS kNoRow = 100;

// Why the fields of a calendar time name no moment a TIMESTAMP holds, or
// null when they do: each field within its range, the day within its
// month (Gregorian leap years). The client's encoder would carry a field
// past its range into the next (31 February as 2 March, month 13 as January
// of the next year), storing another date than the host meant.
const char* CalendarFault(const struct tm& value) {
    static const int kDaysOfMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (value.tm_mon < 0 || value.tm_mon > 11) return "the month (tm_mon) is outside 0 to 11";
    const long long year = 1900LL + value.tm_year;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int days = kDaysOfMonth[value.tm_mon] + (value.tm_mon == 1 && leap ? 1 : 0);
    if (value.tm_mday < 1 || value.tm_mday > days) return "the day (tm_mday) is outside the days of its month";
    if (value.tm_hour < 0 || value.tm_hour > 23) return "the hour (tm_hour) is outside 0 to 23";
    if (value.tm_min < 0 || value.tm_min > 59) return "the minute (tm_min) is outside 0 to 59";
    if (value.tm_sec < 0 || value.tm_sec > 59) return "the second (tm_sec) is outside 0 to 59";
    return nullptr;
}

// ValueAt for a position not yet in use: the values made or grown and the
// new positions cleared; null, the reason recorded, for a position outside
// the range or when out of memory.
VOREL_FAILURE_PATH Value* NewValueAt(void*& inputValues, int index, const LeafOperation& operation) {
    if (index < 0 || index >= kPositions) {
        char reason[96];
        std::snprintf(reason, sizeof reason, "the marker position %d is outside 0 to %d", index, kPositions - 1);
        operation.Fail(CurrentClientApi(), nullptr, reason);
        return nullptr;
    }
    if (inputValues == nullptr) {
        inputValues = std::calloc(1, sizeof(InputValues));
        if (inputValues == nullptr) {
            operation.Fail(CurrentClientApi(), nullptr, reason::kOutOfMemory);
            return nullptr;
        }
    }
    InputValues& in = *Of(inputValues);
    if (index >= in.capacity) {
        int capacity = in.capacity < 8 ? 8 : in.capacity;
        while (capacity <= index) capacity = capacity > kPositions / 2 ? kPositions : capacity * 2;
        void* grown = std::realloc(in.values, sizeof(Value) * static_cast<std::size_t>(capacity));
        if (grown == nullptr) {
            operation.Fail(CurrentClientApi(), nullptr, reason::kOutOfMemory);
            return nullptr;
        }
        in.values = static_cast<Value*>(grown);
        std::memset(in.values + in.capacity, 0, sizeof(Value) * static_cast<std::size_t>(capacity - in.capacity));
        in.capacity = capacity;
    }
    for (int i = in.count; i <= index; ++i) in.values[i].sqltype = 0;
    in.count = index + 1;
    return &in.values[index];
}

// The value at index, to be set.
inline Value* ValueAt(void*& inputValues, int index, const LeafOperation& operation) {
    InputValues* in = Of(inputValues);
    // As unsigned numbers a negative index lies beyond any count.
    if (in != nullptr && static_cast<unsigned>(index) < static_cast<unsigned>(in->count)) return &in->values[index];
    return NewValueAt(inputValues, index, operation);
}

// Sets a value sent from the fixed slot: its entry, not NULL.
inline Value* SetFixed(void*& inputValues, int index, short type, short length, const LeafOperation& operation) {
    Value* value = ValueAt(inputValues, index, operation);
    if (value == nullptr) return nullptr;
    value->sqltype = static_cast<short>(type | 1);
    value->sqllen = length;
    value->sqlsubtype = 0;
    value->indicator = 0;
    value->inBytes = false;
    value->blob = false;
    return value;
}

// NULL: an empty text with its indicator set.
bool SetNull(void*& inputValues, int index, const LeafOperation& operation) {
    Value* value = SetFixed(inputValues, index, SQL_TEXT, 0, operation);
    if (value == nullptr) return false;
    value->indicator = -1;
    return true;
}

// Copies length bytes into the value's own buffer, grown only when they do
// not fit, and makes its entry: text up to the longest VARCHAR as text,
// longer text as a text blob, blob bytes as a blob. On failure the
// position keeps what it held.
bool SetBytes(void*& inputValues, int index, bool blob, const char* bytes, std::size_t length,
              const LeafOperation& operation) {
    Value* value = ValueAt(inputValues, index, operation);
    if (value == nullptr) return false;
    if (length > value->capacity) {
        void* grown = std::realloc(value->bytes, length);
        if (grown == nullptr) {
            operation.Fail(CurrentClientApi(), nullptr, reason::kOutOfMemory);
            return false;
        }
        value->bytes = static_cast<char*>(grown);
        value->capacity = length;
    }
    if (length != 0) std::memcpy(value->bytes, bytes, length);
    value->length = length;
    value->indicator = 0;
    value->blob = blob || length > kLongestText;
    value->inBytes = !value->blob && length != 0;
    value->sqltype = static_cast<short>((value->blob ? SQL_BLOB : SQL_TEXT) | 1);
    value->sqllen = value->blob ? static_cast<short>(sizeof(ISC_QUAD)) : static_cast<short>(length);
    value->sqlsubtype = value->blob && !blob ? isc_blob_text : 0;
    return true;
}

// A value that is a NaN: only the floating types hold one.
inline bool IsNaN(const Value& value) {
    return (value.sqltype & ~1) == SQL_DOUBLE && value.indicator == 0 && std::isnan(value.fixed.doubleValue);
}

// The described type of the marker at index, without the nullable bit: a
// single marker's is known from the count; more are described the first
// time one is asked for. -1 when they cannot be described (the failure
// recorded).
VOREL_FAILURE_PATH int MarkerType(CClientApi& api, CDataBase* owner, isc_stmt_handle& statement, InputValues& in,
                                  int index) {
    if (in.markers == 1) return in.firstType & ~1;
    if (in.types == nullptr) {
        XSQLDA* described = static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(in.markers)));
        short* types = static_cast<short*>(std::calloc(static_cast<std::size_t>(in.markers), sizeof(short)));
        if (described == nullptr || types == nullptr) {
            std::free(described);
            std::free(types);
            RecordLibraryFailure(&api, reason::kOutOfMemory);
            return -1;
        }
        described->version = SQLDA_VERSION1;
        described->sqln = static_cast<ISC_SHORT>(in.markers);
        StatusVector status = {};
        api.isc_dsql_describe_bind(WatchedStatus(api, owner, status), &statement, kDialect, described);
        const bool failed = Failed(api, status);
        for (int i = 0; !failed && i < in.markers && i < described->sqld; ++i) types[i] = described->sqlvar[i].sqltype;
        std::free(described);
        if (failed) {
            std::free(types);
            return -1;
        }
        in.types = types;
    }
    return in.types[index] & ~1;
}

}  // namespace

// Firebird stores a NaN sent to a marker of an exact type (an INTEGER, a
// NUMERIC) as some number; it is refused instead, naming the position. False,
// having sent nothing, for a NaN that any marker but a FLOAT or DOUBLE
// PRECISION one would take.
VOREL_FAILURE_PATH bool NaNsGoToFloatingMarkers(CClientApi& api, CDataBase* owner, isc_stmt_handle& statement,
                                                InputValues& in) {
    for (int i = 0; i < in.markers; ++i) {
        if (!IsNaN(in.values[i])) continue;
        const int type = MarkerType(api, owner, statement, in, i);
        if (type < 0) return false;
        if (type == SQL_FLOAT || type == SQL_DOUBLE) continue;
        char reason[128];
        std::snprintf(reason, sizeof reason,
                      "the value for the marker at position %d is NaN, which only a FLOAT or DOUBLE PRECISION "
                      "marker takes",
                      i);
        RecordLibraryFailure(&api, reason);
        return false;
    }
    return true;
}

namespace {

// Points each marker's entry at its value, and tells whether any goes as a
// blob and whether any is a NaN. False, having sent nothing, when a marker
// has no value.
bool BindValues(InputValues& in, bool& blobs, bool& nans) {
    // Read once: the stores into the entries may alias anything.
    Value* const values = in.values;
    XSQLVAR* const entries = in.markers > 0 ? in.descriptor->sqlvar : nullptr;
    const int markers = in.markers;
    const int count = in.count;
    bool anyBlob = false;
    bool anyNaN = false;
    for (int i = 0; i < markers; ++i) {
        if (i >= count || values[i].sqltype == 0) {
            char reason[96];
            std::snprintf(reason, sizeof reason, "no value is set for the marker at position %d", i);
            RecordLibraryFailure(reason);
            return false;
        }
        const Value& value = values[i];
        XSQLVAR& entry = entries[i];
        entry.sqltype = value.sqltype;
        entry.sqllen = value.sqllen;
        entry.sqlsubtype = value.sqlsubtype;
        entry.sqldata = value.inBytes ? value.bytes : const_cast<char*>(reinterpret_cast<const char*>(&value.fixed));
        entry.sqlind = const_cast<ISC_SHORT*>(&value.indicator);
        anyBlob = anyBlob || value.blob;
        anyNaN = anyNaN || IsNaN(value);
    }
    blobs = anyBlob;
    nans = anyNaN;
    return true;
}

// Writes every blob value the markers take, each into a new blob.
bool WriteBlobs(CClientApi& api, CDataBase* owner, isc_db_handle database, isc_tr_handle* transaction,
                InputValues& in) {
    for (int i = 0; i < in.markers; ++i) {
        Value& value = in.values[i];
        if (!value.blob) continue;
        if (!ClientWritesBlobs(api)) return false;
        StatusVector status = {};
        if (!WriteBlob(api, owner, database, transaction, value.bytes, value.length, value.fixed.blobId, status)) {
            RecordClientFailure(api, status);
            return false;
        }
    }
    return true;
}

}  // namespace

// Learns the statement's markers, once per preparation, and makes their
// descriptor.
bool DescribeMarkers(CClientApi& api, CDataBase* owner, isc_stmt_handle& statement, InputValues& in) {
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
    api.isc_dsql_describe_bind(WatchedStatus(api, owner, status), &statement, kDialect, &probe);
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
    in.descriptor = descriptor;
    in.firstType = markers == 1 ? probe.sqlvar[0].sqltype : 0;
    in.markers = markers;
    in.described = true;
    return true;
}

bool WriteBlob(CClientApi& api, CDataBase* owner, isc_db_handle database, isc_tr_handle* transaction, const char* bytes,
               std::size_t length, ISC_QUAD& blobId, StatusVector& status) {
    isc_blob_handle blob = 0;
    api.isc_create_blob2(WatchedStatus(api, owner, status), &database, transaction, &blob, &blobId, 0, nullptr);
    if (IsFailure(status)) return false;
    const std::size_t piece = api.SegmentSize() != 0 ? api.SegmentSize() : kLargestPiece;
    for (std::size_t written = 0; written < length;) {
        const std::size_t count = length - written < piece ? length - written : piece;
        api.isc_put_segment(WatchedStatus(api, owner, status), &blob, static_cast<unsigned short>(count),
                            bytes + written);
        if (IsFailure(status)) break;
        written += count;
    }
    if (!IsFailure(status)) {
        api.isc_close_blob(WatchedStatus(api, owner, status), &blob);
        if (!IsFailure(status)) return true;
    }
    StatusVector cancelStatus = {};
    api.isc_cancel_blob(WatchedStatus(api, owner, cancelStatus), &blob);
    return false;
}

bool ClientWritesBlobs(CClientApi& api) {
    if (api.WritesBlobs()) return true;
    RecordLibraryFailure(&api,
                         "the Firebird client lacks isc_create_blob2, isc_put_segment or isc_cancel_blob: "
                         "blob values cannot be written");
    return false;
}

InputValues* MadeInputValues(void*& inputValues) {
    if (inputValues == nullptr) inputValues = std::calloc(1, sizeof(InputValues));
    if (inputValues == nullptr) RecordLibraryFailure(reason::kOutOfMemory);
    return Of(inputValues);
}

bool HoldsValues(const void* inputValues) { return inputValues != nullptr && Of(inputValues)->count > 0; }

void ReleaseMarkers(void* inputValues) {
    if (inputValues == nullptr) return;
    InputValues& in = *Of(inputValues);
    ReleaseBatch(in);
    std::free(in.descriptor);
    in.descriptor = nullptr;
    std::free(in.types);
    in.types = nullptr;
    in.firstType = 0;
    in.described = false;
    in.markers = 0;
}

bool HoldsCountedStatement(const void* inputValues) {
    return inputValues != nullptr && Of(inputValues)->counted != 0;
}

isc_stmt_handle* CountedStatement(void* inputValues) {
    return HoldsCountedStatement(inputValues) ? &Of(inputValues)->counted : nullptr;
}

void DropCountedStatement(CClientApi& api, CDataBase* owner, void* inputValues) {
    if (!HoldsCountedStatement(inputValues)) return;
    StatusVector status = {};
    api.isc_dsql_free_statement(WatchedStatus(api, owner, status), &Of(inputValues)->counted, DSQL_drop);
    // Refused, it goes with the attachment.
    Of(inputValues)->counted = 0;
}

void ForgetCountedStatement(void* inputValues) {
    if (inputValues != nullptr) Of(inputValues)->counted = 0;
}

namespace {

// Frees every value's buffer and the values themselves; the markers stay.
void ReleaseValues(InputValues& in) {
    for (int i = 0; i < in.capacity; ++i) std::free(in.values[i].bytes);
    std::free(in.values);
    in.values = nullptr;
    in.count = 0;
    in.capacity = 0;
}

}  // namespace

void FreeValues(void*& inputValues) {
    if (inputValues == nullptr) return;
    ReleaseMarkers(inputValues);
    ReleaseValues(*Of(inputValues));
    std::free(inputValues);
    inputValues = nullptr;
}

// A blob made and written by the blob streams (table/blob_stream.cpp) as
// the value at index: its identifier, sent as SQL_QUAD, which the server
// takes for a blob marker as it takes SQL_BLOB; a batch lays it out as a
// value of its own type, not as bytes to write.
bool SetBlobIdentifierAt(void*& inputValues, int index, const ISC_QUAD& blobId, const LeafOperation& operation) {
    Value* value = SetFixed(inputValues, index, SQL_QUAD, sizeof(ISC_QUAD), operation);
    if (value != nullptr) value->fixed.blobId = blobId;
    return value != nullptr;
}

}  // namespace vorel

// The setters run once per value of each row: each is a leaf operation,
// whose success costs the test of one flag.
bool CTable::SetStringParamAt(const char* value, int index) {
    const vorel::LeafOperation operation("SetStringParamAt");
    if (value == nullptr) return vorel::SetNull(inputValues, index, operation);
    return vorel::SetBytes(inputValues, index, false, value, std::strlen(value), operation);
}

bool CTable::SetStringParamAt(const char* value, int len, int index) {
    const vorel::LeafOperation operation("SetStringParamAt");
    if (value == nullptr) return vorel::SetNull(inputValues, index, operation);
    if (len < 0) {
        operation.Fail(vorel::CurrentClientApi(), nullptr, "the text's length is negative");
        return false;
    }
    return vorel::SetBytes(inputValues, index, false, value, static_cast<std::size_t>(len), operation);
}

bool CTable::SetShortParamAt(short value, int index) {
    const vorel::LeafOperation operation("SetShortParamAt");
    vorel::Value* slot = vorel::SetFixed(inputValues, index, SQL_SHORT, sizeof(ISC_SHORT), operation);
    if (slot != nullptr) slot->fixed.shortValue = value;
    return slot != nullptr;
}

bool CTable::SetLongParamAt(long value, int index) {
    const vorel::LeafOperation operation("SetLongParamAt");
    // Where long has 64 bits, a value beyond 32 goes as BIGINT.
    const long long wide = value;
    if (wide != static_cast<ISC_LONG>(wide)) {
        vorel::Value* slot = vorel::SetFixed(inputValues, index, SQL_INT64, sizeof(ISC_INT64), operation);
        if (slot != nullptr) slot->fixed.int64Value = value;
        return slot != nullptr;
    }
    vorel::Value* slot = vorel::SetFixed(inputValues, index, SQL_LONG, sizeof(ISC_LONG), operation);
    if (slot != nullptr) slot->fixed.longValue = static_cast<ISC_LONG>(value);
    return slot != nullptr;
}

bool CTable::SetInt64ParamAt(long long value, int index) {
    const vorel::LeafOperation operation("SetInt64ParamAt");
    vorel::Value* slot = vorel::SetFixed(inputValues, index, SQL_INT64, sizeof(ISC_INT64), operation);
    if (slot != nullptr) slot->fixed.int64Value = value;
    return slot != nullptr;
}

bool CTable::SetDoubleParamAt(double value, int index) {
    const vorel::LeafOperation operation("SetDoubleParamAt");
    vorel::Value* slot = vorel::SetFixed(inputValues, index, SQL_DOUBLE, sizeof(double), operation);
    if (slot != nullptr) slot->fixed.doubleValue = value;
    return slot != nullptr;
}

bool CTable::SetBoolParamAt(bool value, int index) {
    const vorel::LeafOperation operation("SetBoolParamAt");
    vorel::Value* slot = vorel::SetFixed(inputValues, index, SQL_BOOLEAN, 1, operation);
    if (slot != nullptr) slot->fixed.boolValue = value ? FB_TRUE : FB_FALSE;
    return slot != nullptr;
}

bool CTable::SetTimestampParamAt(const struct tm& value, int index, int fraction) {
    const vorel::LeafOperation operation("SetTimestampParamAt");
    if (fraction < 0 || fraction >= vorel::kFractions) {
        operation.Fail(vorel::CurrentClientApi(), nullptr,
                       "the fraction of a second is outside 0 to 9999 ten-thousandths");
        return false;
    }
    const char* fault = vorel::CalendarFault(value);
    if (fault != nullptr) {
        operation.Fail(vorel::CurrentClientApi(), nullptr, fault);
        return false;
    }
    CClientApi* api = vorel::GetClientApi();
    if (api == nullptr || !api->IsReady()) {
        operation.Fail(api, nullptr, nullptr);
        return false;
    }
    ISC_TIMESTAMP timestamp;
    if (!api->EncodeTimestamp(&value, &timestamp)) {
        operation.Fail(api, nullptr, "the Firebird client lacks isc_encode_timestamp: timestamps cannot be sent");
        return false;
    }
    timestamp.timestamp_time += static_cast<ISC_TIME>(fraction);
    vorel::Value* slot = vorel::SetFixed(inputValues, index, SQL_TIMESTAMP, sizeof(ISC_TIMESTAMP), operation);
    if (slot != nullptr) slot->fixed.timestamp = timestamp;
    return slot != nullptr;
}

bool CTable::SetBlobParamAt(const char* data, unsigned long len, int index) {
    const vorel::LeafOperation operation("SetBlobParamAt");
    if (data == nullptr) return vorel::SetNull(inputValues, index, operation);
    return vorel::SetBytes(inputValues, index, true, data, len, operation);
}

bool CTable::SetNullParamAt(int index) {
    const vorel::LeafOperation operation("SetNullParamAt");
    return vorel::SetNull(inputValues, index, operation);
}

// Forgets the values, and lets go of their buffers: one large value (a blob
// of megabytes) would otherwise stay allocated until the table's end. What
// the preparation made for its markers stays. Not an operation: it calls no
// client and cannot fail, so the thread's last error stays as it was.
void CTable::ClearParams() {
    if (inputValues != nullptr) vorel::ReleaseValues(*vorel::Of(inputValues));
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
    // A blob written in pieces for a marker goes whole.
    if (!FinishBlobParam()) return false;
    vorel::InputValues& in = *vorel::Of(inputValues);
    rowReturned = false;
    const XSQLDA* output = vorel::Descriptor(outDescriptor);
    bool blobs = false;
    bool nans = false;
    if (!vorel::DescribeMarkers(*api, database, statement, in) || !vorel::BindValues(in, blobs, nans) ||
        (nans && !vorel::NaNsGoToFloatingMarkers(*api, database, statement, in)) ||
        (blobs && !vorel::WriteBlobs(*api, database, database->dbHandle, &transaction, in)))
        return false;
    // A statement without markers gets what it would get without values.
    const XSQLDA* input = in.markers > 0 ? in.descriptor : output;
    // Run once per row: only the two entries that IsFailure reads start
    // clear; the client writes the vector itself.
    StatusVector status;
    status[0] = 0;
    status[1] = 0;
    if (rowAtExecution) {
        const ISC_STATUS answer = api->isc_dsql_execute2(vorel::WatchedStatus(*api, database, status), &transaction,
                                                         &statement, vorel::kDialect, input, output);
        if (Failed(*api, status)) return false;
        rowReturned = answer != vorel::kNoRow;
        return true;
    }
    api->isc_dsql_execute(vorel::WatchedStatus(*api, database, status), &transaction, &statement, vorel::kDialect,
                          input);
    return !Failed(*api, status);
}

// ExecImmediateQuery with values: the statement is prepared on the table's
// statement handle, executed with them, and taken off the table again, so
// that the table is left as an immediate execution leaves it. One that ran
// is kept with the values until the table's statement is next released, to
// tell the rows it changed; one that failed is released at once.
bool CTable::RunWithValues() {
    if (!InitStatement()) return false;
    CClientApi* api = ReadyClientApi();
    if (api == nullptr) return false;
    StatusVector status = {};
    api->isc_dsql_prepare(vorel::WatchedStatus(*api, database, status), &transaction, &statement, 0, query,
                          vorel::kDialect, nullptr);
    const bool result = !Failed(*api, status) && ExecuteWithValues();
    if (!result) {
        DropStatement();
        ReleaseSQLDA();
        return false;
    }
    vorel::Of(inputValues)->counted = statement;
    statement = 0;
    ReleaseSQLDA();
    rowsCounted = true;
    return true;
}

bool CTable::ReExecQuery() {
    Operation operation("ReExecQuery");
    eof = true;
    CloseKeptBlob();
    CloseBlobReader();
    XSQLDA* descriptor = vorel::Descriptor(outDescriptor);
    if (!prepared || statement == 0 || descriptor == nullptr || query == nullptr || database == nullptr) {
        RecordLibraryFailure("no statement is prepared on the table (ExecQuery prepares one)");
        return false;
    }
    if (!TransactionForStatement()) return false;
    CClientApi* api = ReadyClientApi();
    if (api == nullptr) return false;
    // A statement without result columns, or one that gave its row at
    // execution, has no cursor to close (the first move named one all the
    // same).
    if (cursorOpen && descriptor->sqld != 0 && !rowReturned) {
        // Refused when the transaction's end has closed it already; closed
        // either way.
        StatusVector closeStatus = {};
        api->isc_dsql_free_statement(vorel::WatchedStatus(*api, database, closeStatus), &statement, DSQL_close);
        cursorOpen = false;
    }
    if (!ReExecPreparedQuery()) return false;
    if (descriptor->sqld == 0) return true;
    if (rowReturned) {
        eof = false;
        return true;
    }
    // The statement keeps the cursor name it was first given.
    if (!NameCursorOnce()) return false;
    StatusVector status = {};
    cursorOpen = true;
    const ISC_STATUS answer =
        api->isc_dsql_fetch(vorel::WatchedStatus(*api, database, status), &statement, vorel::kDialect, descriptor);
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
