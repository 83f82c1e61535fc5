// CTable blobs in pieces: a blob of the current row read a piece at a time
// (from any offset for a stream blob), and a marker's blob written a piece
// at a time before the execution that sends it.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/call_watch.h"
#include "client/client_api.h"
#include "client/diagnostics.h"
#include "client/status.h"
#include "table/column_data.h"
#include "table/input_values.h"
#include "table/table_internal.h"
#include "vorel.h"

namespace vorel {
namespace {

// Positions a marker may take, as for the other values.
constexpr int kPositions = 32767;
// The furthest offset isc_seek_blob takes (an ISC_LONG).
constexpr long long kFurthestSeek = 0x7fffffff;
// isc_seek_blob's mode: the offset counts from the blob's start.
constexpr short kFromStart = 0;

constexpr const char* kNoneOpen = "no blob is open for reading (OpenBlobAt opens one)";
constexpr const char* kNoneBegun = "no blob is begun for a marker (BeginBlobParamAt begins one)";

// A marker given a blob made here, until the transaction ends.
struct BegunBlob {
    int index;
    ISC_QUAD id;
};

// What a table holds of its blobs in pieces.
struct BlobStreams {
    // The blob open for reading, 0 when none; where its next read starts,
    // and whether a read met its end since it was opened or moved.
    isc_blob_handle reader;
    long long position;
    bool atEnd;
    // The blob being written, 0 when none, and its marker.
    isc_blob_handle writer;
    int writerIndex;
    ISC_QUAD writerId;
    // The markers given blobs in this transaction.
    BegunBlob* begun;
    int begunCount;
    int begunCapacity;
};

inline BlobStreams* StreamsOf(void* blobStreams) { return static_cast<BlobStreams*>(blobStreams); }

// The table's streams, made empty on first use; null when out of memory
// (recorded).
BlobStreams* Made(void*& blobStreams) {
    if (blobStreams == nullptr) blobStreams = std::calloc(1, sizeof(BlobStreams));
    if (blobStreams == nullptr) RecordLibraryFailure(reason::kOutOfMemory);
    return StreamsOf(blobStreams);
}

// Whether the marker at index still has the blob id as its value (not set
// again since, nor cleared).
bool HoldsBlob(void* inputValues, int index, const ISC_QUAD& id) {
    const InputValues* in = vorel::Of(inputValues);
    if (in == nullptr || index < 0 || index >= in->count) return false;
    const Value& value = in->values[index];
    return value.sqltype == (SQL_QUAD | 1) && value.indicator == 0 &&
           std::memcmp(&value.fixed.blobId, &id, sizeof id) == 0;
}

// The marker at index has no value any more.
void DropValue(void* inputValues, int index) {
    InputValues* in = vorel::Of(inputValues);
    if (in != nullptr && index >= 0 && index < in->count) in->values[index].sqltype = 0;
}

}  // namespace

void FreeBlobStreams(void*& blobStreams) {
    if (blobStreams == nullptr) return;
    std::free(StreamsOf(blobStreams)->begun);
    std::free(blobStreams);
    blobStreams = nullptr;
}

}  // namespace vorel

using vorel::CClientApi;
using vorel::RecordLibraryFailure;
using vorel::StatusVector;

bool CTable::OpenBlobAt(int index) {
    vorel::Operation operation("OpenBlobAt");
    lastValueNull = false;
    CloseBlobReader();
    if (database == nullptr || database->dbHandle == 0 || transaction == 0) {
        RecordLibraryFailure(database == nullptr      ? vorel::reason::kNoDatabase
                             : database->dbHandle == 0 ? vorel::reason::kNotAttached
                                                       : vorel::reason::kNoTransaction);
        return false;
    }
    const XSQLVAR* column = vorel::ColumnAt(outDescriptor, index);
    if (column == nullptr) {
        char reason[96];
        std::snprintf(reason, sizeof reason, "no column is at index %d", index);
        RecordLibraryFailure(reason);
        return false;
    }
    if (vorel::BaseType(*column) != SQL_BLOB) {
        vorel::RecordUnreadType("OpenBlobAt", *column, index);
        return false;
    }
    if (eof) {
        RecordLibraryFailure("there is no current row (the result is over, or no move found one)");
        return false;
    }
    if (vorel::IsNullValue(*column)) {
        lastValueNull = true;
        char reason[96];
        std::snprintf(reason, sizeof reason, "the blob at index %d is NULL", index);
        RecordLibraryFailure(reason);
        return false;
    }
    CClientApi* api = vorel::ReadyClientApi();
    if (api == nullptr) return false;
    vorel::BlobStreams* streams = vorel::Made(blobStreams);
    if (streams == nullptr) return false;
    // A blob GetBlobSize kept open for this column is read from its start:
    // asking its size moved nothing.
    const isc_blob_handle handle = vorel::OpenColumnBlob(*api, *database, &transaction, *column, TakeKeptBlob(index));
    if (handle == 0) return false;
    streams->reader = handle;
    streams->position = 0;
    streams->atEnd = false;
    return true;
}

bool CTable::OpenBlobAt(const char* name) {
    vorel::Operation operation("OpenBlobAt");
    const int index = GetNumField(name);
    if (index >= 0) return OpenBlobAt(index);
    lastValueNull = false;
    CloseBlobReader();
    RecordLibraryFailure(name == nullptr ? "no column name was given" : "no column has that name");
    return false;
}

long CTable::ReadBlob(char* dst, long len) {
    vorel::Operation operation("ReadBlob");
    vorel::BlobStreams* streams = vorel::StreamsOf(blobStreams);
    if (streams == nullptr || streams->reader == 0) {
        RecordLibraryFailure(vorel::kNoneOpen);
        return -1;
    }
    if (len < 0 || (dst == nullptr && len != 0)) {
        RecordLibraryFailure(len < 0 ? "the length to read is negative" : "no buffer was given to read into");
        return -1;
    }
    if (len == 0 || streams->atEnd) return 0;
    CClientApi* api = vorel::ReadyClientApi();
    if (api == nullptr) return -1;
    const unsigned long piece = vorel::LargestBlobPiece(*api);
    const unsigned long room = static_cast<unsigned long>(len);
    unsigned long total = 0;
    // The client hands out at most one segment, and at most the piece
    // asked for, per call: the calls go on until dst is full or the blob
    // ends.
    while (total < room) {
        const unsigned long left = room - total;
        const unsigned short asked = static_cast<unsigned short>(left < piece ? left : piece);
        StatusVector status = {};
        unsigned short count = 0;
        const ISC_STATUS answer = api->isc_get_segment(vorel::WatchedStatus(*api, database, status),
                                                       &streams->reader, &count, asked, dst + total);
        if (vorel::SegmentFailed(status, answer)) {
            vorel::RecordClientFailure(*api, status);
            return -1;
        }
        total += count < asked ? count : asked;
        if (answer == isc_segstr_eof) {
            streams->atEnd = true;
            break;
        }
    }
    streams->position += static_cast<long long>(total);
    return static_cast<long>(total);
}

bool CTable::SeekBlob(long long offset) {
    vorel::Operation operation("SeekBlob");
    vorel::BlobStreams* streams = vorel::StreamsOf(blobStreams);
    if (streams == nullptr || streams->reader == 0) {
        RecordLibraryFailure(vorel::kNoneOpen);
        return false;
    }
    if (offset < 0 || offset > vorel::kFurthestSeek) {
        RecordLibraryFailure(offset < 0 ? "the offset is negative"
                                        : "the offset is beyond 2,147,483,647 bytes, the furthest the client seeks");
        return false;
    }
    CClientApi* api = vorel::ReadyClientApi();
    if (api == nullptr) return false;
    if (!api->SeeksBlobs()) {
        RecordLibraryFailure(api, "the Firebird client lacks isc_seek_blob: blobs cannot be read from an offset");
        return false;
    }
    StatusVector status = {};
    ISC_LONG reached = 0;
    api->isc_seek_blob(vorel::WatchedStatus(*api, database, status), &streams->reader, vorel::kFromStart,
                       static_cast<ISC_LONG>(offset), &reached);
    if (vorel::Failed(*api, status)) return false;
    if (reached == offset) {
        streams->position = offset;
        streams->atEnd = false;
        return true;
    }
    // The client stops at the blob's end: the position goes back to where
    // it was.
    if (streams->position <= vorel::kFurthestSeek) {
        StatusVector backStatus = {};
        ISC_LONG back = 0;
        api->isc_seek_blob(vorel::WatchedStatus(*api, database, backStatus), &streams->reader, vorel::kFromStart,
                           static_cast<ISC_LONG>(streams->position), &back);
    }
    char reason[160];
    std::snprintf(reason, sizeof reason, "the offset %lld is past the blob's end (%ld bytes)", offset,
                  static_cast<long>(reached));
    RecordLibraryFailure(api, reason);
    return false;
}

bool CTable::CloseBlob() {
    vorel::Operation operation("CloseBlob");
    vorel::BlobStreams* streams = vorel::StreamsOf(blobStreams);
    if (streams == nullptr || streams->reader == 0) {
        RecordLibraryFailure(vorel::kNoneOpen);
        return false;
    }
    CloseBlobReader();
    return true;
}

bool CTable::BeginBlobParamAt(int index, bool stream) {
    vorel::Operation operation("BeginBlobParamAt");
    // The blob begun before is complete: its marker keeps it.
    if (!FinishBlobParam()) return false;
    if (index < 0 || index >= vorel::kPositions) {
        char reason[96];
        std::snprintf(reason, sizeof reason, "the marker position %d is outside 0 to %d", index,
                      vorel::kPositions - 1);
        RecordLibraryFailure(reason);
        return false;
    }
    if (database == nullptr || database->dbHandle == 0) {
        RecordLibraryFailure(database == nullptr ? vorel::reason::kNoDatabase : vorel::reason::kNotAttached);
        return false;
    }
    CClientApi* api = vorel::ReadyClientApi();
    if (api == nullptr || !vorel::ClientWritesBlobs(*api)) return false;
    vorel::BlobStreams* streams = vorel::Made(blobStreams);
    if (streams == nullptr) return false;
    // Room for the marker's entry first, so that nothing fails once the
    // blob is made.
    if (streams->begunCount == streams->begunCapacity) {
        const int capacity = streams->begunCapacity < 4 ? 4 : streams->begunCapacity * 2;
        void* grown = std::realloc(streams->begun, sizeof(vorel::BegunBlob) * static_cast<std::size_t>(capacity));
        if (grown == nullptr) {
            RecordLibraryFailure(api, vorel::reason::kOutOfMemory);
            return false;
        }
        streams->begun = static_cast<vorel::BegunBlob*>(grown);
        streams->begunCapacity = capacity;
    }
    if (!TransactionForStatement()) return false;
    isc_db_handle db = database->dbHandle;
    isc_blob_handle handle = 0;
    ISC_QUAD id = {};
    static const char kStreamBlob[] = {isc_bpb_version1, isc_bpb_type, 1, isc_bpb_type_stream};
    StatusVector status = {};
    api->isc_create_blob2(vorel::WatchedStatus(*api, database, status), &db, &transaction, &handle, &id,
                          stream ? static_cast<short>(sizeof kStreamBlob) : 0, stream ? kStreamBlob : nullptr);
    if (vorel::Failed(*api, status)) return false;
    const vorel::LeafOperation setter("BeginBlobParamAt");
    if (!vorel::SetBlobIdentifierAt(inputValues, index, id, setter)) {
        StatusVector cancelStatus = {};
        api->isc_cancel_blob(vorel::WatchedStatus(*api, database, cancelStatus), &handle);
        return false;
    }
    streams->writer = handle;
    streams->writerIndex = index;
    streams->writerId = id;
    streams->begun[streams->begunCount++] = {index, id};
    return true;
}

bool CTable::WriteBlobParam(const char* data, long len) {
    vorel::Operation operation("WriteBlobParam");
    vorel::BlobStreams* streams = vorel::StreamsOf(blobStreams);
    if (streams == nullptr || streams->writer == 0) {
        RecordLibraryFailure(vorel::kNoneBegun);
        return false;
    }
    if (len < 0 || (data == nullptr && len != 0)) {
        RecordLibraryFailure(len < 0 ? "the length to write is negative" : "no data was given to write");
        return false;
    }
    if (!vorel::HoldsBlob(inputValues, streams->writerIndex, streams->writerId)) {
        // Another value was set at its marker, or ClearParams: the blob is
        // of no use.
        FinishBlobParam();
        RecordLibraryFailure(vorel::kNoneBegun);
        return false;
    }
    if (len == 0) return true;
    CClientApi* api = vorel::ReadyClientApi();
    if (api == nullptr) return false;
    const unsigned long piece = vorel::LargestBlobPiece(*api);
    const unsigned long length = static_cast<unsigned long>(len);
    StatusVector status = {};
    for (unsigned long written = 0; written < length;) {
        const unsigned long count = length - written < piece ? length - written : piece;
        api->isc_put_segment(vorel::WatchedStatus(*api, database, status), &streams->writer,
                             static_cast<unsigned short>(count), data + written);
        if (vorel::IsFailure(status)) break;
        written += count;
    }
    if (!vorel::IsFailure(status)) return true;
    vorel::RecordClientFailure(*api, status);
    // The blob is cancelled: its marker has no value.
    vorel::DropValue(inputValues, streams->writerIndex);
    FinishBlobParam();
    return false;
}

// The blob being written is closed while its marker holds it, so that the
// execution sends it whole; one whose marker was given another value since
// is cancelled (no failure). A failed close cancels the blob and leaves its
// marker without a value.
bool CTable::FinishBlobParam() {
    vorel::BlobStreams* streams = vorel::StreamsOf(blobStreams);
    if (streams == nullptr || streams->writer == 0) return true;
    CClientApi* api = vorel::CurrentClientApi();
    const bool callable = api != nullptr && api->IsReady() && database != nullptr && database->dbHandle != 0;
    if (callable && vorel::HoldsBlob(inputValues, streams->writerIndex, streams->writerId)) {
        StatusVector status = {};
        api->isc_close_blob(vorel::WatchedStatus(*api, database, status), &streams->writer);
        if (!vorel::Failed(*api, status)) {
            streams->writer = 0;
            return true;
        }
        vorel::DropValue(inputValues, streams->writerIndex);
        if (streams->writer == 0) return false;  // forgotten with an aborted attachment
        StatusVector cancelStatus = {};
        api->isc_cancel_blob(vorel::WatchedStatus(*api, database, cancelStatus), &streams->writer);
        streams->writer = 0;
        return false;
    }
    if (callable) {
        StatusVector cancelStatus = {};
        api->isc_cancel_blob(vorel::WatchedStatus(*api, database, cancelStatus), &streams->writer);
    }
    streams->writer = 0;
    return true;
}

// The transaction ends: the blob being written is cancelled, and every
// marker still holding a blob of this transaction loses it (the
// transaction's end releases the blobs not stored).
void CTable::DropBlobParams() {
    vorel::BlobStreams* streams = vorel::StreamsOf(blobStreams);
    if (streams == nullptr) return;
    if (streams->writer != 0) {
        vorel::DropValue(inputValues, streams->writerIndex);
        FinishBlobParam();
    }
    for (int i = 0; i < streams->begunCount; ++i)
        if (vorel::HoldsBlob(inputValues, streams->begun[i].index, streams->begun[i].id))
            vorel::DropValue(inputValues, streams->begun[i].index);
    streams->begunCount = 0;
}

void CTable::CloseBlobReader() {
    vorel::BlobStreams* streams = vorel::StreamsOf(blobStreams);
    if (streams == nullptr || streams->reader == 0) return;
    isc_blob_handle handle = streams->reader;
    streams->reader = 0;
    streams->position = 0;
    streams->atEnd = false;
    CClientApi* api = vorel::CurrentClientApi();
    if (api == nullptr || !api->IsReady() || database == nullptr) return;
    vorel::CloseColumnBlob(*api, *database, handle);
}

// The handles died with the attachment: forgotten without a client call,
// and the markers lose the blobs made on it.
void CTable::ForgetBlobStreams() {
    vorel::BlobStreams* streams = vorel::StreamsOf(blobStreams);
    if (streams == nullptr) return;
    streams->reader = 0;
    streams->position = 0;
    streams->atEnd = false;
    if (streams->writer != 0) vorel::DropValue(inputValues, streams->writerIndex);
    streams->writer = 0;
    for (int i = 0; i < streams->begunCount; ++i)
        if (vorel::HoldsBlob(inputValues, streams->begun[i].index, streams->begun[i].id))
            vorel::DropValue(inputValues, streams->begun[i].index);
    streams->begunCount = 0;
}
