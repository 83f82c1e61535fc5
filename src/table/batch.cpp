// CTable batches: a statement prepared once, rows of values added one by one
// (the values the setters hold, copied into one message per row), and run
// together: through the client's own batch where the client and the server
// have one, else one execution per row, with the same results and errors.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/call_watch.h"
#include "client/client_api.h"
#include "client/diagnostics.h"
#include "client/object_interface.h"
#include "client/status.h"
#include "table/input_values.h"
#include "table/table_internal.h"

using vorel::CClientApi;
using vorel::Operation;
using vorel::ReadyClientApi;
using vorel::RecordLibraryFailure;
using vorel::StatusVector;

namespace vorel {
namespace {

// The bytes of rows added and not yet run, counted as their messages and
// blob values: when the next row would pass this, the rows added so far are
// run first. The library never holds more rows than this, and neither does
// the server for the client's batch (whose buffer is made twice as large).
constexpr std::size_t kPendingBytes = 8u << 20;
// What a blob value costs the server's buffer of a client's batch beyond its
// bytes (its identifier, length and parameters, aligned), counted with them.
constexpr std::size_t kBlobAllowance = 32;
// Room a text marker's field has at least, so that the lengths of ordinary
// text do not each make a new layout.
constexpr short kShortestField = 64;

// The savepoint a run of the client's batch is made inside.
constexpr const char* kSetSavepoint = "SAVEPOINT VOREL_BATCH_ROWS";
constexpr const char* kUndoToSavepoint = "ROLLBACK TO SAVEPOINT VOREL_BATCH_ROWS";
constexpr const char* kReleaseSavepoint = "RELEASE SAVEPOINT VOREL_BATCH_ROWS ONLY";

constexpr const char* kNoBatch = "no batch is prepared on the table (PrepareBatch prepares one)";
constexpr const char* kResultColumns =
    "the statement gives result columns: a batch runs statements that return no rows (ExecQuery runs this one)";

// One marker's place in a row's message: its type, the room of its data and
// where the data and the NULL indicator lie. Text goes as SQL_VARYING of
// length bytes at most, a blob (and text too long for a VARCHAR) as its
// identifier, every other value in its own type.
struct Field {
    short type;  // without the nullable bit; 0: not laid out yet (only NULL came)
    short length;
    short subtype;
    unsigned offset;
    unsigned nullOffset;
};

// What a prepared batch keeps: the layout of its rows, the rows added and
// not yet run, and what has been run.
struct Batch {
    Field* fields;  // one per marker
    int markers;
    unsigned messageLength;
    bool laidOut;
    // Rows added and not yet run, each its message then its blob values'
    // bytes (the message's blob slot holds their length until the blob is
    // written), the row and each blob's bytes at an 8-byte boundary: the
    // client's batch sends a blob of 256 KiB or more from bytes not so
    // aligned as a broken packet, which ends the connection.
    char* pending;
    std::size_t pendingLength;
    std::size_t pendingCapacity;
    long pendingRows;
    std::size_t pendingBytes;  // what pendingRows take, counted as kPendingBytes counts
    long run;                  // rows run since the batch last ended
    // The rows those runs inserted, updated and deleted, as the client
    // counted them; -1 once a run could not tell. affected: what the last
    // ExecBatch that succeeded changed, for GetRowsAffected until the next
    // row or statement; -1 when none did, or the client could not tell.
    long long changed;
    bool counted;
    long long affected;
    // The client's own batch, which is handed each row as it is added (the
    // pending rows stay too, to run one by one should the client fail them
    // as a whole); null when the client has none. byRow: the client or the
    // server makes none for this preparation, and every row runs one
    // execution each.
    ClientBatch* client;
    bool byRow;
    // A row that failed while rows were being added: the batch refuses more
    // rows, and its end gives this failure.
    bool failed;
    SavedFailure failure;
};

Batch* BatchIn(void* inputValues) {
    return inputValues != nullptr ? static_cast<Batch*>(Of(inputValues)->batch) : nullptr;
}

// The table's batch, or null (recorded) when none is prepared on its
// statement.
Batch* PreparedBatch(void* inputValues, isc_stmt_handle statement, const CDataBase* database) {
    Batch* batch = BatchIn(inputValues);
    if (batch != nullptr && statement != 0 && database != nullptr) return batch;
    RecordLibraryFailure(kNoBatch);
    return nullptr;
}

std::size_t Aligned(std::size_t offset, std::size_t alignment) {
    return (offset + alignment - 1) / alignment * alignment;
}

unsigned AlignmentOf(short type) {
    switch (type) {
        case SQL_INT64:
        case SQL_DOUBLE:
            return 8;
        case SQL_LONG:
        case SQL_TIMESTAMP:
        case SQL_BLOB:
        case SQL_QUAD:  // a blob written in pieces, by its identifier
            return 4;
        case SQL_SHORT:
        case SQL_VARYING:
            return 2;
        default:
            return 1;
    }
}

// Lays the message out from the fields: each value at its type's alignment,
// then its 2-byte indicator.
void LayOut(Batch& batch) {
    std::size_t offset = 0;
    for (int i = 0; i < batch.markers; ++i) {
        Field& field = batch.fields[i];
        offset = Aligned(offset, AlignmentOf(field.type));
        field.offset = static_cast<unsigned>(offset);
        offset += static_cast<unsigned short>(field.length) + (field.type == SQL_VARYING ? 2u : 0u);
        offset = Aligned(offset, 2);
        field.nullOffset = static_cast<unsigned>(offset);
        offset += 2;
    }
    batch.messageLength = static_cast<unsigned>(Aligned(offset, 8));
    batch.laidOut = true;
}

// A blob value too long for a batch, whose lengths travel in 32 bits (a
// shift, not a comparison, so that a 32-bit size_t tests it too).
bool TooLongForBatch(std::size_t length) { return (static_cast<unsigned long long>(length) >> 32) != 0; }

// Whether the value goes into the field as it is laid out.
bool Fits(const Value& value, const Field& field) {
    if (value.indicator != 0) return true;
    if (value.blob) return field.type == SQL_BLOB && field.subtype == value.sqlsubtype;
    if ((value.sqltype & ~1) == SQL_TEXT)
        return field.type == SQL_VARYING && value.length <= static_cast<unsigned short>(field.length);
    return field.type == (value.sqltype & ~1);
}

// The field a value needs in a new layout: the one it has when the value
// fits it; else the type the value goes in, and for text twice the room it
// had, or more when the text needs it.
Field FieldFor(const Value& value, const Field& now) {
    Field field = {};
    if (now.type != 0 && Fits(value, now)) return now;
    if (value.indicator != 0) return {SQL_VARYING, kShortestField, 0, 0, 0};  // only NULL came yet
    if (value.blob) {
        field.type = SQL_BLOB;
        field.length = sizeof(ISC_QUAD);
        field.subtype = value.sqlsubtype;
    } else if ((value.sqltype & ~1) == SQL_TEXT) {
        field.type = SQL_VARYING;
        std::size_t room = now.type == SQL_VARYING ? static_cast<unsigned short>(now.length) * 2u : kShortestField;
        if (room < value.length) room = value.length;
        if (room > kLongestText) room = kLongestText;
        field.length = static_cast<short>(room);
    } else {
        field.type = static_cast<short>(value.sqltype & ~1);
        field.length = value.sqllen;
    }
    return field;
}

// Where a row's blob bytes start, and the room one blob's bytes take: each
// at an 8-byte boundary.
std::size_t BlobBytesStart(const Batch& batch) { return Aligned(batch.messageLength, 8); }
std::size_t BlobRoom(std::size_t length) { return Aligned(length, 8); }

// The bytes a row of these values takes in the pending rows, and in
// *counted what it counts towards kPendingBytes.
std::size_t RowSize(const Batch& batch, const InputValues& in, std::size_t* counted) {
    std::size_t size = BlobBytesStart(batch);
    std::size_t allowance = 0;
    for (int i = 0; i < batch.markers; ++i) {
        const Value& value = in.values[i];
        if (!value.blob || value.indicator != 0) continue;
        size += BlobRoom(value.length);
        allowance += kBlobAllowance;
    }
    *counted = size + allowance;
    return size;
}

// Writes the row of these values at row: its message, then its blob values'
// bytes.
void WriteRow(const Batch& batch, const InputValues& in, char* row) {
    std::memset(row, 0, batch.messageLength);
    char* blobBytes = row + BlobBytesStart(batch);
    for (int i = 0; i < batch.markers; ++i) {
        const Value& value = in.values[i];
        const Field& field = batch.fields[i];
        const ISC_SHORT indicator = value.indicator;
        std::memcpy(row + field.nullOffset, &indicator, sizeof indicator);
        if (indicator != 0) continue;
        char* data = row + field.offset;
        if (value.blob) {
            const ISC_QUAD length = {0, static_cast<ISC_ULONG>(value.length)};
            std::memcpy(data, &length, sizeof length);
            if (value.length != 0) std::memcpy(blobBytes, value.bytes, value.length);
            blobBytes += BlobRoom(value.length);
        } else if (field.type == SQL_VARYING) {
            const unsigned short length = static_cast<unsigned short>(value.length);
            std::memcpy(data, &length, sizeof length);
            if (length != 0) std::memcpy(data + 2, value.bytes, length);
        } else {
            std::memcpy(data, &value.fixed, static_cast<unsigned short>(field.length));
        }
    }
}

// Makes room for size more bytes of pending rows.
// Rows of a statement without markers take no bytes: they are kept at a
// buffer all the same, so that every row has an address.
bool ReservePending(Batch& batch, std::size_t size) {
    if (batch.pending != nullptr && batch.pendingLength + size <= batch.pendingCapacity) return true;
    std::size_t capacity = batch.pendingCapacity < 4096 ? 4096 : batch.pendingCapacity;
    while (capacity < batch.pendingLength + size) capacity *= 2;
    void* grown = std::realloc(batch.pending, capacity);
    if (grown == nullptr) {
        RecordLibraryFailure(reason::kOutOfMemory);
        return false;
    }
    batch.pending = static_cast<char*>(grown);
    batch.pendingCapacity = capacity;
    return true;
}

// Whether the attachment is gone, asked of it after a statement of the
// library's failed (on that failure path alone): a client may fail the call
// on a connection lost meanwhile with an error of an earlier answer it held
// (Firebird 4's, after a batch). The loss is recorded when it is found.
bool ProbesLost(CClientApi& api, CDataBase* database, isc_db_handle db) {
    if (db == 0) return true;  // closed by CallTimeout meanwhile
    if (!api.HasDatabaseInfo()) return false;
    const char items[] = {isc_info_ods_version, isc_info_end};
    char answer[32] = {};
    StatusVector status = {};
    api.isc_database_info(WatchedStatus(api, database, status), &db, sizeof items, items, sizeof answer, answer);
    if (!IsFailure(status) || !IsLostAttachment(status)) return false;
    // In place of the failure the statement recorded.
    ForgetFailure();
    Failed(api, status);
    return true;
}

// The client's errors as the isc_* calls' status vector.
const ISC_STATUS* ErrorsOf(const ClientBatch* client) {
    static_assert(sizeof(ISC_STATUS) == sizeof(intptr_t), "a status entry is pointer-sized");
    return reinterpret_cast<const ISC_STATUS*>(ClientBatchErrors(client));
}

// Makes the client's batch for the layout just made, where the client has
// batches and the server has not refused one: its messages laid out as the
// client lays them out. Otherwise the rows run one execution each.
void StartBatchOfClient(CClientApi& api, isc_stmt_handle& statement, Batch& batch) {
    DeleteClientBatch(batch.client);
    batch.client = nullptr;
    // A statement without markers has rows of no values, which the client's
    // batch cannot hold (a message of no fields): they run one execution
    // each.
    if (batch.markers == 0) batch.byRow = true;
    if (batch.byRow) return;
    batch.client = NewClientBatch(api.ObjectEntries());
    BatchField* fields =
        static_cast<BatchField*>(std::calloc(batch.markers > 0 ? batch.markers : 1, sizeof(BatchField)));
    unsigned messageLength = 0;
    bool started = batch.client != nullptr && fields != nullptr;
    for (int i = 0; started && i < batch.markers; ++i) {
        fields[i].type = static_cast<unsigned>(batch.fields[i].type);
        fields[i].length = static_cast<unsigned short>(batch.fields[i].length);
        fields[i].subtype = batch.fields[i].subtype;
    }
    started = started && vorel::StartClientBatch(batch.client, &statement, fields, static_cast<unsigned>(batch.markers),
                                                 &messageLength, 2 * kPendingBytes);
    if (started) {
        for (int i = 0; i < batch.markers; ++i) {
            batch.fields[i].offset = fields[i].offset;
            batch.fields[i].nullOffset = fields[i].nullOffset;
        }
        batch.messageLength = messageLength;
    } else {
        DeleteClientBatch(batch.client);
        batch.client = nullptr;
        batch.byRow = true;
    }
    std::free(fields);
}

// The pending rows are taken to run (or dropped): none is held any more.
void TakePending(Batch& batch) {
    batch.pendingLength = 0;
    batch.pendingRows = 0;
    batch.pendingBytes = 0;
}

// The rows are gone, run or not: the next row starts a new batch.
void Empty(Batch& batch) {
    TakePending(batch);
    batch.run = 0;
    batch.changed = 0;
    batch.failed = false;
}

// Adds the rows a run changed to what the batch's runs changed; a run that
// could not tell (-1) makes the whole unknown.
void Count(Batch& batch, long long rows) {
    if (batch.changed < 0) return;
    batch.changed = rows < 0 ? -1 : batch.changed + rows;
}

}  // namespace

bool BatchRowsAffected(void* inputValues, long long* rows) {
    const Batch* batch = BatchIn(inputValues);
    if (batch == nullptr || !batch->counted) return false;
    *rows = batch->affected;
    return true;
}

void ReleaseBatch(InputValues& in) {
    Batch* batch = static_cast<Batch*>(in.batch);
    if (batch == nullptr) return;
    // Without a client table (a forked child, the client torn down) the
    // client is not called.
    if (CurrentClientApi() != nullptr)
        DeleteClientBatch(batch->client);
    else
        AbandonClientBatch(batch->client);
    std::free(batch->fields);
    std::free(batch->pending);
    std::free(batch);
    in.batch = nullptr;
}

void SetClientBatchAside(void* inputValues) {
    Batch* batch = BatchIn(inputValues);
    if (batch == nullptr || batch->client == nullptr) return;
    DeleteClientBatch(batch->client);
    batch->client = nullptr;
}

}  // namespace vorel

// Runs the pending rows one execution each, in the table's transaction: each
// row's blob values written into new blobs, its fields pointed at, then
// executed. A failing row ends the run: the rows before it are done, the
// rows after it dropped, and its failure names its position in the batch.
bool CTable::RunPendingRows() {
    vorel::Batch& batch = *vorel::BatchIn(inputValues);
    vorel::InputValues& in = *vorel::Of(inputValues);
    if (batch.pendingRows == 0) return true;
    CClientApi* api = ReadyClientApi();
    if (api == nullptr) return false;
    if (!TransactionForStatement()) return false;
    // The client's batch runs the rows; when it fails them as a whole
    // without naming one (a value the server cannot convert), their work is
    // undone and they run once more, one execution each, to find it.
    const bool replay = batch.client != nullptr;
    const int outcome = replay ? RunClientRows() : -1;
    if (outcome >= 0) return outcome == 1;
    XSQLDA* input = in.descriptor;
    char* row = batch.pending;
    const long rows = batch.pendingRows;
    vorel::TakePending(batch);
    for (long r = 0; r < rows; ++r) {
        char* blobBytes = row + vorel::BlobBytesStart(batch);
        StatusVector status = {};
        bool written = true;
        for (int i = 0; i < batch.markers && written; ++i) {
            const vorel::Field& field = batch.fields[i];
            XSQLVAR& entry = input->sqlvar[i];
            entry.sqltype = static_cast<short>(field.type | 1);
            entry.sqllen = field.length;
            entry.sqlsubtype = field.subtype;
            entry.sqlscale = 0;
            entry.sqldata = row + field.offset;
            entry.sqlind = reinterpret_cast<ISC_SHORT*>(row + field.nullOffset);
            if (field.type != SQL_BLOB || *entry.sqlind != 0) continue;
            ISC_QUAD slot;
            std::memcpy(&slot, entry.sqldata, sizeof slot);
            const std::size_t length = slot.gds_quad_low;
            written =
                vorel::WriteBlob(*api, database, database->dbHandle, &transaction, blobBytes, length, slot, status);
            std::memcpy(entry.sqldata, &slot, sizeof slot);
            blobBytes += vorel::BlobRoom(length);
        }
        if (written)
            api->isc_dsql_execute(vorel::WatchedStatus(*api, database, status), &transaction, &statement,
                                  vorel::kDialect, batch.markers > 0 ? input : nullptr);
        if (vorel::IsFailure(status)) {
            vorel::RecordRowFailure(*api, status, batch.run);
            return false;
        }
        // The execution's count is the statement's until its next one: read
        // at once. Over a network that is a round trip per row (measured with
        // Firebird 3's client), which RoundTrips=fewest saves: the rows'
        // count is then not known.
        vorel::Count(batch, api->FewestRoundTrips() ? -1 : vorel::LastExecutionChangedRows(*api, database, statement));
        ++batch.run;
        row += vorel::Aligned(static_cast<std::size_t>(blobBytes - row), 8);
    }
    // The client's batch takes the next rows again, from an empty start.
    if (replay) vorel::StartBatchOfClient(*api, statement, batch);
    return true;
}

// Runs a statement of the library's own in the table's transaction (the
// savepoint around a run of the client's batch). *lost, when asked: whether
// it failed because the attachment is gone (its connection or server lost,
// or closed by CallTimeout meanwhile).
bool CTable::RunOwnStatement(const char* sql, bool* lost) {
    if (lost != nullptr) *lost = false;
    CClientApi* api = ReadyClientApi();
    if (api == nullptr) return false;
    isc_db_handle db = database->dbHandle;
    StatusVector status = {};
    api->isc_dsql_execute_immediate(vorel::WatchedStatus(*api, database, status), &db, &transaction, 0, sql,
                                    vorel::kDialect, nullptr);
    if (!vorel::Failed(*api, status)) return true;
    if (lost != nullptr)
        *lost = vorel::IsLostAttachment(status) || vorel::ProbesLost(*api, database, database->dbHandle);
    return false;
}

// Runs the rows the client's batch holds, inside a savepoint of the
// library's own: 1 when every row ran; 0 when a row failed (named, the rows
// before it done) or the run could not be made (recorded); -1 when the
// client failed the rows as a whole: their work is undone, and they are to
// run one execution each.
int CTable::RunClientRows() {
    vorel::Batch& batch = *vorel::BatchIn(inputValues);
    CClientApi* api = ReadyClientApi();
    if (api == nullptr || !RunOwnStatement(vorel::kSetSavepoint)) return 0;
    const long rows = batch.pendingRows;
    long failedRow = -1;
    long long changed = -1;
    StatusVector status = {};
    long run = -1;
    {
        const vorel::WatchedStatus watch(*api, database, status);
        run = vorel::RunClientBatch(batch.client, &transaction, &failedRow, &changed);
    }
    if (vorel::IsFailure(status)) {  // ended by the call's deadline
        vorel::RecordClientFailure(*api, status);
        vorel::Empty(batch);
        return 0;
    }
    if (run < 0) {
        // Kept before the client's next call replaces it.
        vorel::RecordClientFailure(*api, vorel::ErrorsOf(batch.client));
        vorel::SavedFailure failure;
        vorel::TakeLastFailure(failure);
        // The client's batch goes first: a server leaves the statement busy
        // with it until it is released.
        vorel::DeleteClientBatch(batch.client);
        batch.client = nullptr;
        bool lost = false;
        if (RunOwnStatement(vorel::kUndoToSavepoint, &lost) && RunOwnStatement(vorel::kReleaseSavepoint, &lost))
            return -1;
        // An attachment gone meanwhile took the rows' work, and the whole
        // transaction, with it: that is the reason, not the rows' failure.
        if (!lost) {
            vorel::ForgetFailure();
            vorel::RestoreFailure(api, failure);
        }
        vorel::Empty(batch);
        return 0;
    }
    vorel::TakePending(batch);
    if (failedRow >= 0 || run != rows) {
        batch.run += failedRow >= 0 ? failedRow : run;
        vorel::RecordRowFailure(*api, vorel::ErrorsOf(batch.client), batch.run);
        RunOwnStatement(vorel::kReleaseSavepoint);
        return 0;
    }
    batch.run += run;
    vorel::Count(batch, changed);
    return RunOwnStatement(vorel::kReleaseSavepoint) ? 1 : 0;
}

// Runs what is pending; a failure is kept for the batch's end.
bool CTable::FlushBatch() {
    if (RunPendingRows()) return true;
    vorel::Batch& batch = *vorel::BatchIn(inputValues);
    batch.failed = true;
    vorel::SaveLastFailure(batch.failure);
    return false;
}

bool CTable::PrepareBatch(const char* sql) {
    Operation operation("PrepareBatch", sql);
    if (!PrepareQuery(sql)) return false;
    // The statement runs in batches only: ReExecQuery and the moves do not
    // run it.
    prepared = false;
    if (vorel::Descriptor(outDescriptor)->sqld != 0) {
        DropStatement();
        ReleaseSQLDA();
        ReleaseQuery();
        RecordLibraryFailure(vorel::kResultColumns);
        return false;
    }
    vorel::InputValues* in = vorel::MadeInputValues(inputValues);
    vorel::Batch* batch = in != nullptr ? static_cast<vorel::Batch*>(std::calloc(1, sizeof(vorel::Batch))) : nullptr;
    if (batch == nullptr) {
        if (in != nullptr) RecordLibraryFailure(vorel::reason::kOutOfMemory);
        DropStatement();
        ReleaseSQLDA();
        ReleaseQuery();
        return false;
    }
    in->batch = batch;
    return true;
}

bool CTable::AddBatch() {
    Operation operation("AddBatch");
    vorel::Batch* batch = vorel::PreparedBatch(inputValues, statement, database);
    if (batch == nullptr) return false;
    batch->counted = false;
    if (batch->failed) {
        char reason[96];
        std::snprintf(reason, sizeof reason, "row %ld of the batch failed: ExecBatch ends the batch", batch->run);
        RecordLibraryFailure(reason);
        return false;
    }
    // A blob written in pieces for a marker goes whole.
    if (!FinishBlobParam()) return false;
    CClientApi* api = ReadyClientApi();
    if (api == nullptr) return false;
    vorel::InputValues& in = *vorel::Of(inputValues);
    if (!vorel::DescribeMarkers(*api, database, statement, in)) return false;
    if (batch->fields == nullptr && in.markers > 0) {
        batch->fields =
            static_cast<vorel::Field*>(std::calloc(static_cast<std::size_t>(in.markers), sizeof(vorel::Field)));
        if (batch->fields == nullptr) {
            RecordLibraryFailure(api, vorel::reason::kOutOfMemory);
            return false;
        }
    }
    batch->markers = in.markers;
    // Every marker needs a value; the layout holds each of them.
    bool fits = batch->laidOut;
    for (int i = 0; i < in.markers; ++i) {
        if (i >= in.count || in.values[i].sqltype == 0) {
            char reason[96];
            std::snprintf(reason, sizeof reason, "no value is set for the marker at position %d", i);
            RecordLibraryFailure(api, reason);
            return false;
        }
        fits = fits && vorel::Fits(in.values[i], batch->fields[i]);
        const vorel::Value& value = in.values[i];
        if (value.blob && value.indicator == 0 && vorel::TooLongForBatch(value.length)) {
            RecordLibraryFailure(api, "a blob value of 4 GB or more cannot go in a batch (ReExecQuery sends it)");
            return false;
        }
        if (value.blob && value.indicator == 0 && !vorel::ClientWritesBlobs(*api)) return false;
    }
    if (!vorel::NaNsGoToFloatingMarkers(*api, database, statement, in)) return false;
    if (!fits) {
        // A row the layout cannot hold: the rows before it run in the layout
        // they were added in, and a new one holds this row's values.
        if (!FlushBatch()) return false;
        for (int i = 0; i < in.markers; ++i) batch->fields[i] = vorel::FieldFor(in.values[i], batch->fields[i]);
        vorel::LayOut(*batch);
        vorel::StartBatchOfClient(*api, statement, *batch);
    }
    // A client's batch set aside (the client unloaded since) is made again
    // once the rows it held have run.
    if (batch->client == nullptr && !batch->byRow && batch->pendingRows == 0)
        vorel::StartBatchOfClient(*api, statement, *batch);
    std::size_t counted = 0;
    const std::size_t size = vorel::RowSize(*batch, in, &counted);
    if (batch->pendingRows > 0 && batch->pendingBytes + counted > vorel::kPendingBytes && !FlushBatch()) return false;
    // A row larger than the client's batch holds runs by itself, at once.
    const bool alone = batch->client != nullptr && counted > vorel::kPendingBytes;
    if (batch->client != nullptr && !alone) return AddClientRow(size, counted);
    if (!vorel::ReservePending(*batch, size)) return false;
    vorel::WriteRow(*batch, in, batch->pending + batch->pendingLength);
    batch->pendingLength += size;
    batch->pendingBytes += counted;
    ++batch->pendingRows;
    if (!alone) return true;
    // The client's batch goes first (a server keeps the statement busy with
    // it until it is released); the next row makes it again.
    vorel::DeleteClientBatch(batch->client);
    batch->client = nullptr;
    return FlushBatch();
}

// Hands the row to the client's batch: its message written into the
// library's one row, its blob values given to the client first, each
// writing its identifier into the message.
bool CTable::AddClientRow(std::size_t size, std::size_t counted) {
    vorel::Batch& batch = *vorel::BatchIn(inputValues);
    const vorel::InputValues& in = *vorel::Of(inputValues);
    CClientApi* api = ReadyClientApi();
    if (api == nullptr || !vorel::ReservePending(batch, size + batch.messageLength)) return false;
    // The row is kept as the row path keeps it (it runs again that way if
    // the client fails the rows as a whole); the client gets a copy of its
    // message, past the row, carrying the blobs' identifiers.
    char* row = batch.pending + batch.pendingLength;
    vorel::WriteRow(batch, in, row);
    char* message = row + size;
    std::memcpy(message, row, batch.messageLength);
    const char* blobBytes = row + vorel::BlobBytesStart(batch);
    bool added = true;
    for (int i = 0; i < batch.markers && added; ++i) {
        const vorel::Field& field = batch.fields[i];
        if (field.type != SQL_BLOB || in.values[i].indicator != 0) continue;
        const unsigned length = static_cast<unsigned>(in.values[i].length);
        added = vorel::AddClientBatchBlob(batch.client, blobBytes, length, message + field.offset);
        blobBytes += vorel::BlobRoom(length);
    }
    added = added && vorel::AddClientBatchRow(batch.client, message);
    if (added) {
        batch.pendingLength += size;
        batch.pendingBytes += counted;
        ++batch.pendingRows;
        return true;
    }
    // The rows before this one run (their own failure comes first); this
    // one fails the batch. Its errors are the client's until its next call:
    // they are kept first.
    vorel::RecordRowFailure(*api, vorel::ErrorsOf(batch.client), batch.run + batch.pendingRows);
    vorel::SavedFailure failure;
    vorel::SaveLastFailure(failure);
    vorel::ForgetFailure();
    if (FlushBatch()) {
        batch.failed = true;
        batch.failure = failure;
        vorel::RestoreFailure(api, failure);
    }
    return false;
}

long CTable::ExecBatch() {
    Operation operation("ExecBatch");
    vorel::Batch* batch = vorel::PreparedBatch(inputValues, statement, database);
    if (batch == nullptr) return -1;
    batch->counted = false;
    if (batch->failed) {
        vorel::RestoreFailure(vorel::CurrentClientApi(), batch->failure);
        vorel::Empty(*batch);
        return -1;
    }
    const bool ran = RunPendingRows();
    const long run = batch->run;
    if (ran) {
        batch->counted = true;
        batch->affected = batch->changed;
    }
    vorel::Empty(*batch);
    return ran ? run : -1;
}
