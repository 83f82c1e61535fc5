// CClientApi: the optional entry points of values sent to a statement's
// markers (their description, the statement's type, execution with an
// output row, blobs written and read from an offset, timestamps encoded).
// None is part of readiness.
#include "client/client_api.h"

namespace vorel {
namespace {

// Calls a resolved entry point with its own prototype, or answers 1 when it
// is missing, leaving the status vector as the caller passed it.
template <typename Prototype, typename... Args>
ISC_STATUS ForwardOptional(void* entry, Args... args) {
    // The 1 counts as a failure to a caller that tests for nonzero, but the status vector then
    // holds nothing about this call, so its contents must not be read as the reason.
    if (entry == nullptr) return 1;
    // The entry is an untyped pointer, so Prototype must be the exact declaration of the function
    // it was resolved from. The arguments arrive by value with their deduced types and convert to
    // the prototype's parameter types here.
    return reinterpret_cast<Prototype>(entry)(args...);
}

}  // namespace

// Each look-up stands alone, and none notes a reason, so a client lacking some of these keeps a
// ready table. The null left behind is what DescribesMarkers, ReturnsRows, WritesBlobs and
// SeeksBlobs test.
void CClientApi::ResolveInputEntries() {
    entry_isc_encode_timestamp = library.Resolve("isc_encode_timestamp");
    entry_isc_dsql_describe_bind = library.Resolve("isc_dsql_describe_bind");
    entry_isc_dsql_sql_info = library.Resolve("isc_dsql_sql_info");
    entry_isc_dsql_execute2 = library.Resolve("isc_dsql_execute2");
    entry_isc_create_blob2 = library.Resolve("isc_create_blob2");
    entry_isc_put_segment = library.Resolve("isc_put_segment");
    entry_isc_cancel_blob = library.Resolve("isc_cancel_blob");
    entry_isc_seek_blob = library.Resolve("isc_seek_blob");
}

// True says only that the client was called: the entry point returns no status, so a struct tm out
// of range is not reported here.
bool CClientApi::EncodeTimestamp(const struct tm* value, ISC_TIMESTAMP* timestamp) {
    if (entry_isc_encode_timestamp == nullptr) return false;
    reinterpret_cast<decltype(&::isc_encode_timestamp)>(entry_isc_encode_timestamp)(value, timestamp);
    return true;
}

ISC_STATUS CClientApi::isc_dsql_describe_bind(ISC_STATUS* status, isc_stmt_handle* statement,
                                              unsigned short dialect, XSQLDA* descriptor) {
    // The null test comes first, so the handle is read only when the object interface is in use.
    // The handle's own value then picks the route, and the dialect is not passed on that way.
    if (objectHandles != nullptr && IsObjectHandleOf(*statement))
        return ObjectDescribe(objectHandles, status, statement, descriptor, false);
    return ForwardOptional<decltype(&::isc_dsql_describe_bind)>(entry_isc_dsql_describe_bind, status, statement,
                                                                 dialect, descriptor);
}

ISC_STATUS CClientApi::isc_dsql_sql_info(ISC_STATUS* status, isc_stmt_handle* statement, short itemLength,
                                         const ISC_SCHAR* items, short bufferLength, ISC_SCHAR* buffer) {
    // The signed lengths are widened to unsigned ones: 300 stays 300, but -1 would become 65535,
    // so callers must pass lengths of zero or more.
    if (objectHandles != nullptr && IsObjectHandleOf(*statement))
        return ObjectStatementInfo(objectHandles, status, statement, static_cast<unsigned short>(itemLength), items,
                                   static_cast<unsigned short>(bufferLength), buffer);
    return ForwardOptional<decltype(&::isc_dsql_sql_info)>(entry_isc_dsql_sql_info, status, statement, itemLength,
                                                            items, bufferLength, buffer);
}

ISC_STATUS CClientApi::isc_dsql_execute2(ISC_STATUS* status, isc_tr_handle* transaction, isc_stmt_handle* statement,
                                         unsigned short dialect, const XSQLDA* input, const XSQLDA* output) {
    // The isc_* prototype takes the output descriptor as const although the row is written to the
    // buffers it points to; ObjectExecute takes it without const, hence the cast.
    if (objectHandles != nullptr && IsObjectHandleOf(*statement))
        return ObjectExecute(objectHandles, status, transaction, statement, input, const_cast<XSQLDA*>(output));
    return ForwardOptional<decltype(&::isc_dsql_execute2)>(entry_isc_dsql_execute2, status, transaction, statement,
                                                            dialect, input, output);
}

ISC_STATUS CClientApi::isc_create_blob2(ISC_STATUS* status, isc_db_handle* db, isc_tr_handle* transaction,
                                        isc_blob_handle* blob, ISC_QUAD* blobId, short bpbLength,
                                        const ISC_SCHAR* bpb) {
    // The blob has no handle yet, so the attachment decides the route here. The later calls on the
    // blob go by the handle this call stores.
    if (objectHandles != nullptr && HoldsObjectAttachment(objectHandles, db))
        return ObjectOpenBlob(objectHandles, status, db, transaction, blob, blobId, static_cast<unsigned short>(bpbLength),
                              reinterpret_cast<const unsigned char*>(bpb), true);
    return ForwardOptional<decltype(&::isc_create_blob2)>(entry_isc_create_blob2, status, db, transaction, blob,
                                                           blobId, bpbLength, bpb);
}

ISC_STATUS CClientApi::isc_put_segment(ISC_STATUS* status, isc_blob_handle* blob, unsigned short length,
                                       const ISC_SCHAR* segment) {
    // The blob's handle decides, so a segment goes to the interface that made the blob.
    if (objectHandles != nullptr && IsObjectHandleOf(*blob))
        return ObjectPutSegment(objectHandles, status, blob, length, segment);
    return ForwardOptional<decltype(&::isc_put_segment)>(entry_isc_put_segment, status, blob, length, segment);
}

ISC_STATUS CClientApi::isc_cancel_blob(ISC_STATUS* status, isc_blob_handle* blob) {
    // The last argument asks for the blob to be cancelled, not closed and kept.
    if (objectHandles != nullptr && IsObjectHandleOf(*blob))
        return ObjectCloseBlob(objectHandles, status, blob, true);
    return ForwardOptional<decltype(&::isc_cancel_blob)>(entry_isc_cancel_blob, status, blob);
}

ISC_STATUS CClientApi::isc_seek_blob(ISC_STATUS* status, isc_blob_handle* blob, short mode, ISC_LONG offset,
                                     ISC_LONG* result) {
    if (objectHandles != nullptr && IsObjectHandleOf(*blob))
        return ObjectSeekBlob(objectHandles, status, blob, mode, offset, result);
    return ForwardOptional<decltype(&::isc_seek_blob)>(entry_isc_seek_blob, status, blob, mode, offset, result);
}

}  // namespace vorel
