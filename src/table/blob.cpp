// CTable blob and long text reading: sizes and contents of text and blob
// columns of the current row.
#include <cstdio>
#include <cstring>

#include "client/call_watch.h"
#include "client/client_api.h"
#include "client/diagnostics.h"
#include "client/status.h"
#include "table/column_data.h"
#include "table/table_internal.h"
#include "vorel.h"

namespace vorel {
namespace {

// Bytes of the blob information answer.
constexpr short kBlobInfoSize = 20;
// Bytes of each piece read from a blob.
constexpr unsigned short kPieceSize = 80;
// Bytes of each piece with [Connection] RoundTrips=fewest and no [Blob]
// SegmentSize: the client fetches from the server in pieces of its own
// buffer (16 KB) unless a read asks for more.
constexpr unsigned short kFewestPieceSize = 32768;

// Closes a blob handle, unless its attachment was aborted meanwhile. A
// failure to close is ignored: the caller's result stands.
void CloseBlob(CClientApi& api, CDataBase& owner, isc_blob_handle& handle) {
    if (CallWatch::Attachment(owner) == 0) return;
    StatusVector status = {};
    api.isc_close_blob(WatchedStatus(api, &owner, status), &handle);
}

// A blob of the current row opened in the object's transaction, or the one
// kept open handed over (kept, when not 0), closed when this goes out of
// scope unless kept again.
class OpenBlob {
public:
    OpenBlob(CClientApi& api, CDataBase& owner, isc_tr_handle* transaction, const XSQLVAR& column,
             isc_blob_handle kept = 0)
        : api(api), owner(owner), database(CallWatch::Attachment(owner)), handle(kept), opened(kept != 0) {
        if (opened) return;
        ISC_QUAD blobId;
        std::memcpy(&blobId, column.sqldata, sizeof blobId);
        StatusVector status = {};
        api.isc_open_blob2(WatchedStatus(api, &owner, status), &this->database, transaction, &handle, &blobId, 0,
                           nullptr);
        opened = !Failed(api, status);
    }
    ~OpenBlob() {
        if (opened) CloseBlob(api, owner, handle);
    }
    bool IsOpen() const { return opened; }
    isc_blob_handle* Handle() { return &handle; }
    // Leaves the blob open: its handle is the caller's to close.
    isc_blob_handle Keep() {
        opened = false;
        return handle;
    }
    // The database the blob was opened on, for the deadline of its calls.
    CDataBase* Owner() { return &owner; }

    OpenBlob(const OpenBlob&) = delete;
    OpenBlob& operator=(const OpenBlob&) = delete;

private:
    CClientApi& api;
    CDataBase& owner;
    isc_db_handle database;
    isc_blob_handle handle;
    bool opened;
};

// The total length of the blob from the client's information answer, 0 when
// the answer holds none.
unsigned long BlobTotalLength(CClientApi& api, OpenBlob& blob) {
    const char request[] = {isc_info_blob_total_length};
    char answer[kBlobInfoSize] = {};
    StatusVector status = {};
    api.isc_blob_info(WatchedStatus(api, blob.Owner(), status), blob.Handle(), sizeof request, request, sizeof answer,
                      answer);
    if (Failed(api, status)) return 0;
    const char item = answer[0];
    if (item == isc_info_end || item == isc_info_truncated) return 0;
    // The item byte and a 2-byte length, then the value, which must lie
    // inside the answer.
    const ISC_LONG length = api.isc_vax_integer(answer + 1, 2);
    if (length <= 0 || length > kBlobInfoSize - 3) return 0;
    if (item != isc_info_blob_total_length) return 0;
    const ISC_LONG total = api.isc_vax_integer(answer + 3, static_cast<short>(length));
    return static_cast<ISC_ULONG>(total);
}

// isc_get_segment failed: both status entries set and the answer neither
// "more of this segment" nor "end of the blob". These two answers come with
// a status of their own, so the usual failure test does not apply.
bool IsSegmentFailure(const ISC_STATUS* status, ISC_STATUS answer) {
    return status[0] != 0 && status[1] != 0 && answer != isc_segment && answer != isc_segstr_eof;
}

// Reads the blob with a configured piece size: each piece goes straight into
// dst, asking for no more than the room left, so that dst ends up holding as
// much of the blob as fits in len bytes (all of it when len is the blob's
// size), and a terminator only when room is left after the data. A failing
// piece ends the data after the pieces before it. Returns the bytes read.
unsigned long ReadIntoBuffer(CClientApi& api, OpenBlob& blob, unsigned short segmentSize, char* dst,
                             unsigned long len) {
    unsigned long total = 0;
    while (total < len) {
        const unsigned long left = len - total;
        const unsigned short asked = left < segmentSize ? static_cast<unsigned short>(left) : segmentSize;
        StatusVector status = {};
        unsigned short count = 0;
        const ISC_STATUS answer =
            api.isc_get_segment(WatchedStatus(api, blob.Owner(), status), blob.Handle(), &count, asked, dst + total);
        if (IsSegmentFailure(status, answer)) {
            RecordClientFailure(api, status);
            break;
        }
        total += count < asked ? count : asked;
        if (answer == isc_segstr_eof) break;
    }
    if (total < len) dst[total] = 0;
    return total;
}

// The largest piece a text blob is read in for its text, unless [Blob]
// SegmentSize is set.
constexpr unsigned short kLargestTextPiece = 65535;

// Why a blob reader reads nothing from a table without its transaction or
// attachment, recorded; false when it has both. The row's values stay for
// the other readers, but its blobs belong to the transaction that read it:
// without the reason, the empty result would read as an empty blob.
VOREL_FAILURE_PATH bool RecordedNoBlobTransaction(const char* reader, const CDataBase* database, bool attached,
                                                  isc_tr_handle transaction) {
    if (attached && transaction != 0) return false;
    char reason[224];
    std::snprintf(reason, sizeof reason, "%s reads nothing: %s", reader,
                  database == nullptr      ? reason::kNoDatabase
                  : !attached              ? reason::kNotAttached
                                            : "the table's transaction has ended (Commit or RollBack), and the row's "
                                              "blobs are read in the transaction that read the row: run the query "
                                              "again");
    RecordLibraryFailure(reason);
    return true;
}

}  // namespace

bool ReadBlobText(CDataBase* database, isc_tr_handle* transaction, const XSQLVAR& column, char* dst, std::size_t room) {
    if (*transaction == 0 || database == nullptr || CallWatch::Attachment(*database) == 0) {
        RecordLibraryFailure(*transaction == 0 ? reason::kNoTransaction : reason::kNotAttached);
        return false;
    }
    CClientApi* api = ReadyClientApi();
    if (api == nullptr) return false;
    OpenBlob blob(*api, *database, transaction, column);
    if (!blob.IsOpen()) return false;
    const unsigned short piece = api->SegmentSize() != 0 ? api->SegmentSize() : kLargestTextPiece;
    const unsigned long read = ReadIntoBuffer(*api, blob, piece, dst, static_cast<unsigned long>(room - 1));
    dst[read] = 0;
    return true;
}

}  // namespace vorel

using vorel::BaseType;
using vorel::CClientApi;
using vorel::IsNullValue;

unsigned long CTable::GetBlobSize(int index) {
    vorel::Operation operation("GetBlobSize");
    // A blob kept open for another column is not read next.
    if (keptBlobColumn != index) CloseKeptBlob();
    const XSQLVAR* column = vorel::ColumnAt(outDescriptor, index);
    if (column == nullptr ||
        vorel::RecordedNoBlobTransaction("GetBlobSize", database, database != nullptr && database->dbHandle != 0,
                                          transaction) ||
        IsNullValue(*column))
        return 0;
    switch (BaseType(*column)) {
        // Text sizes leave room for a terminator; no client call.
        case SQL_TEXT:
            return vorel::TextLength(*column) + 1;
        case SQL_VARYING:
            return vorel::VaryingLength(*column) + 1;
        case SQL_BLOB: {
            CClientApi* api = vorel::ReadyClientApi();
            if (api == nullptr) return 0;
            const isc_blob_handle kept = TakeKeptBlob(index);
            vorel::OpenBlob blob(*api, *database, &transaction, *column, kept);
            if (!blob.IsOpen()) return 0;
            const unsigned long size = vorel::BlobTotalLength(*api, blob);
            // With RoundTrips=fewest the blob stays open for the read of the
            // same column that follows (closed by any other way on).
            if (api->FewestRoundTrips()) {
                keptBlob = blob.Keep();
                keptBlobColumn = index;
            }
            return size;
        }
        default:
            vorel::RecordUnreadType("GetBlobSize", *column, index);
            return 0;
    }
}

unsigned long CTable::GetBlobSize(const char* name) {
    // An operation of its own, so that an unknown name, which is no
    // failure, also clears the thread's record.
    vorel::Operation operation("GetBlobSize");
    const int index = GetNumField(name);
    return index < 0 ? 0 : GetBlobSize(index);
}

char* CTable::GetBlobValueAt(char* dst, unsigned long len, int index) {
    vorel::Operation operation("GetBlobValueAt");
    lastValueNull = false;
    if (keptBlobColumn != index) CloseKeptBlob();
    // Nowhere to write: not even the empty string.
    if (len == 0 || dst == nullptr) return dst;
    dst[0] = 0;
    if (vorel::ColumnAt(outDescriptor, index) == nullptr ||
        vorel::RecordedNoBlobTransaction("GetBlobValueAt", database, database != nullptr && database->dbHandle != 0,
                                          transaction))
        return dst;
    const XSQLVAR* column = vorel::ValueColumn(outDescriptor, index, lastValueNull);
    if (column == nullptr) return dst;
    switch (BaseType(*column)) {
        // Text columns: as much as fits, then the terminator; no client call.
        case SQL_TEXT:
        case SQL_VARYING:
            return vorel::CopyText(*column, dst, len);
        case SQL_BLOB: {
            CClientApi* api = vorel::ReadyClientApi();
            if (api == nullptr) return dst;
            // A blob GetBlobSize kept open for this column is read from its
            // start: asking its size moved nothing.
            vorel::OpenBlob blob(*api, *database, &transaction, *column, TakeKeptBlob(index));
            if (!blob.IsOpen()) return dst;
            const unsigned short pieces = api->SegmentSize() != 0   ? api->SegmentSize()
                                          : api->FewestRoundTrips() ? vorel::kFewestPieceSize
                                                                    : 0;
            if (pieces != 0) {
                vorel::ReadIntoBuffer(*api, blob, pieces, dst, len);
                return dst;
            }
            // Pieces go through one fixed buffer and are copied byte for byte
            // (a binary blob reads back exactly). A piece that would pass len
            // ends the read uncopied; no terminator follows the data.
            char piece[vorel::kPieceSize];
            unsigned long total = 0;
            for (;;) {
                vorel::StatusVector status = {};
                unsigned short count = 0;
                const ISC_STATUS answer = api->isc_get_segment(vorel::WatchedStatus(*api, blob.Owner(), status),
                                                               blob.Handle(), &count, sizeof piece, piece);
                if (vorel::IsSegmentFailure(status, answer)) {
                    vorel::RecordClientFailure(*api, status);
                    return dst;
                }
                if (count > sizeof piece) count = sizeof piece;
                if (count > len - total) return dst;
                std::memcpy(dst + total, piece, count);
                total += count;
                if (answer == isc_segstr_eof) return dst;
            }
        }
        default:
            vorel::RecordUnreadType("GetBlobValueAt", *column, index);
            return dst;
    }
}

char* CTable::GetBlobValueAt(char* dst, unsigned long len, const char* name) {
    vorel::Operation operation("GetBlobValueAt");
    const int index = GetNumField(name);
    if (index >= 0) return GetBlobValueAt(dst, len, index);
    if (len != 0 && dst != nullptr) dst[0] = 0;
    return dst;
}

// The blob kept open for column index, handed over to the caller (0 when
// none); one kept for another column is closed.
VorelHandle CTable::TakeKeptBlob(int index) {
    if (keptBlob == 0 || keptBlobColumn != index) {
        CloseKeptBlob();
        return 0;
    }
    const VorelHandle handle = keptBlob;
    keptBlob = 0;
    keptBlobColumn = -1;
    return handle;
}

void CTable::CloseKeptBlob() {
    if (keptBlob == 0) return;
    isc_blob_handle handle = keptBlob;
    keptBlob = 0;
    keptBlobColumn = -1;
    CClientApi* api = vorel::CurrentClientApi();
    if (api == nullptr || !api->IsReady() || database == nullptr) return;
    vorel::CloseBlob(*api, *database, handle);
}

namespace vorel {

// What the blob streams (table/blob_stream.cpp) take of the reads above:
// the same open (a blob GetBlobSize kept handed over), close, failure test
// and piece size.
isc_blob_handle OpenColumnBlob(CClientApi& api, CDataBase& owner, isc_tr_handle* transaction, const XSQLVAR& column,
                               isc_blob_handle kept) {
    OpenBlob blob(api, owner, transaction, column, kept);
    return blob.IsOpen() ? blob.Keep() : 0;
}

void CloseColumnBlob(CClientApi& api, CDataBase& owner, isc_blob_handle& handle) { CloseBlob(api, owner, handle); }

bool SegmentFailed(const ISC_STATUS* status, ISC_STATUS answer) { return IsSegmentFailure(status, answer); }

unsigned short LargestBlobPiece(const CClientApi& api) {
    return api.SegmentSize() != 0 ? api.SegmentSize() : kLargestTextPiece;
}

}  // namespace vorel
