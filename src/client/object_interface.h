// Firebird's object interface, behind plain functions of the library's own:
// the optional entry points that reach it, and what the library asks of it
// (Firebird 4's values and batches of a Firebird 4 or later client; the
// connections, transactions, statements and blobs of [Connection]
// ClientInterface=object, of a Firebird 3 or later client). Only object_interface.cpp includes
// firebird/Interface.h; a build without Firebird 4's headers, and a client
// without the entry points, make every function here answer "not available"
// (false, 0), having called nothing.
#ifndef VOREL_OBJECT_INTERFACE_H
#define VOREL_OBJECT_INTERFACE_H

#include <cstdint>

namespace vorel {

class CDynamicLibrary;

// ---- Shared: the entry points ----

// The client's optional entry points of the object interface, looked up
// beside the 25 (CClientApi holds them). Null when the client lacks one.
struct ObjectInterfaceEntries {
    void* getMasterInterface = nullptr;       // fb_get_master_interface
    void* getStatementInterface = nullptr;    // fb_get_statement_interface
    void* getTransactionInterface = nullptr;  // fb_get_transaction_interface
};

// Looks the entry points up in the loaded client; all null in a build
// without Firebird 4's headers.
void ResolveObjectInterface(const CDynamicLibrary& library, ObjectInterfaceEntries* entries);

// The client's version as IUtil gives it, major * 256 + minor (0x0400 for
// 4.0), when the client is one of Firebird 4 or later: it exports all three
// entry points. 0, having called nothing, for any other client (a 3.0 client
// lacks fb_get_statement_interface) and in a build without the headers.
unsigned ObjectClientVersion(const ObjectInterfaceEntries& entries);

// Copies errors (a status's, or a status vector of the isc_* calls) into
// vector as a status vector of the isc_* calls, for the library's
// diagnostics: at most length entries, the last one isc_arg_end, cut before
// an entry that would not fit whole. Its strings stay those of errors: use
// the copy before they go.
void CopyErrors(const intptr_t* errors, intptr_t* vector, unsigned length);

// ---- Values: DECFLOAT and the time zone types ----

// Room for the text of a DECFLOAT(34), terminator included (IDecFloat34's).
constexpr unsigned kDecFloatTextSize = 43;
// Room for a time zone's name, terminator included (the longest region
// name Firebird knows is 32 characters).
constexpr unsigned kZoneNameSize = 64;

// The text of a DECFLOAT value as the client writes it
// (1.234567890123456789012345678901234E+100): length 8 is a DECFLOAT(16),
// 16 a DECFLOAT(34). False when not available, for another length, and
// when size is below kDecFloatTextSize.
bool DecFloatToText(const ObjectInterfaceEntries& entries, const unsigned char* value, unsigned length, char* text,
                    unsigned size);

// A TIME or TIMESTAMP WITH TIME ZONE's fields in the value's own zone.
struct ZonedTime {
    unsigned year = 0, month = 0, day = 0;  // zero for a TIME
    unsigned hours = 0, minutes = 0, seconds = 0;
    unsigned fraction = 0;          // ten-thousandths of a second
    char zone[kZoneNameSize] = {};  // Europe/Berlin, or an offset: +02:00
};

// Decodes a TIME WITH TIME ZONE (8 bytes: the time in UTC, the zone) or a
// TIMESTAMP WITH TIME ZONE (12 bytes: the timestamp in UTC, the zone)
// through the client's IUtil. False when not available, for another length,
// and when the client refuses the value.
bool DecodeZonedTime(const ObjectInterfaceEntries& entries, const unsigned char* value, unsigned length,
                     ZonedTime* fields);

// Encodes fields, taken in the zone named by fields.zone, as a TIMESTAMP WITH
// TIME ZONE (12 bytes into value). False when not available and when the
// client refuses the fields or the zone.
bool EncodeZonedTimestamp(const ObjectInterfaceEntries& entries, const ZonedTime& fields, unsigned char* value);

// Rewrites a zoned value (8 or 12 bytes) so that it names the zone of
// `zone` instead (the same instant): the client's zone identifier of a zone
// name. False when not available or when the client does not know the zone.
bool MoveToZone(const ObjectInterfaceEntries& entries, unsigned char* value, unsigned length, const char* zone);

// ---- Batches: the client's own batch on a statement of the isc_* calls ----

// One field of a batch's messages: its SQL type (without the nullable bit;
// every field has a NULL indicator), the bytes of its data (SQL_VARYING:
// without the length prefix) and a blob's subtype, given by the library;
// where the data and the indicator lie, given by the client.
struct BatchField {
    unsigned type = 0;
    unsigned length = 0;
    int subtype = 0;
    unsigned offset = 0;
    unsigned nullOffset = 0;
};

// A batch of the client's own (IBatch) and what it holds: the statement's
// interface and a status of its own. Opaque outside object_interface.cpp.
struct ClientBatch;

// A batch not yet started, for a client of Firebird 4 or later; null,
// having called nothing, for any other client and in a build without the
// headers.
ClientBatch* NewClientBatch(const ObjectInterfaceEntries& entries);
// Releases every interface the batch holds, and the batch; rows added and
// not run are dropped. Null: nothing.
void DeleteClientBatch(ClientBatch* batch);
// Frees the batch without calling the client (a forked child, a client torn
// down): its interfaces are the client's, left to go with it.
void AbandonClientBatch(ClientBatch* batch);

// Makes the client's batch on the prepared statement (the address of its
// isc_stmt_handle) for messages of count fields, the server holding up to
// bufferBytes of them, and fills each field's offsets and the message's
// length. False when the client or the server does not make one (a server
// of Firebird 3 refuses it): the rows then run one execution each.
bool StartClientBatch(ClientBatch* batch, void* statementHandle, BatchField* fields, unsigned count,
                      unsigned* messageLength, unsigned bufferBytes);
// Adds a blob's bytes to the batch, and writes the identifier the message
// carries for it into blobId (8 bytes).
bool AddClientBatchBlob(ClientBatch* batch, const void* data, unsigned length, void* blobId);
// Adds one row's message.
bool AddClientBatchRow(ClientBatch* batch, const void* message);
// Runs the rows added, in the transaction (the address of its
// isc_tr_handle), and empties the batch. Gives the rows run; when a row
// failed, its position among the rows added in *failedRow (the rows before
// it ran, the rows after it did not), else -1. -1 when the execution itself
// failed. *changed gets the rows the rows run inserted, updated and deleted,
// as the completion state counts them, or -1 when it does not tell.
long RunClientBatch(ClientBatch* batch, void* transactionHandle, long* failedRow, long long* changed);
// The errors of the batch's last failure (a call, or the failing row), as a
// status vector of the isc_* calls: valid until the next call on the batch.
const intptr_t* ClientBatchErrors(const ClientBatch* batch);

// ---- Connections and transactions: [Connection] ClientInterface=object ----
//
// Attachments are made (IProvider) and transactions started and ended
// (IAttachment, ITransaction) through the object interface, each kept here
// by the isc_* handle the client gives it (fb_get_database_handle,
// fb_get_transaction_handle), so that the library's other calls take the
// handle as they always do. Each function takes the arguments of the isc_*
// call it stands for, fills the status vector as that call does (the texts
// it names are copies of this thread's own, valid until its next failure
// here) and returns status[1].

// What the object interface has made, by handle. Opaque outside
// object_interface.cpp.
struct ObjectHandles;

// Looks up what ClientInterface=object needs of the client
// (fb_get_master_interface giving a master, fb_get_database_handle,
// fb_get_transaction_handle: a Firebird 3 or later client) and makes the
// handles' registry into *handles. Null when the client can carry it, else
// why not (*handles null, nothing called but the look-ups and the master).
const char* OpenObjectClient(const CDynamicLibrary& library, ObjectHandles** handles);
// Sets the registry aside without calling the client, for the next
// OpenObjectClient of the same client (KillVorelInstance may leave the
// client in memory, its handles still its own; the library's objects of
// that load then go on). Under the lock that builds and destroys the table
// of entry points. Null: nothing.
void CloseObjectClient(ObjectHandles* handles);
// Frees the registry set aside, without calling the client: the client
// left memory (its objects went with it), or this library is unloaded.
// Under the same lock.
void ForgetObjectClient();

// Whether the attachment of *db (an isc_db_handle) was made here.
bool HoldsObjectAttachment(ObjectHandles* handles, const void* db);
// Whether the transaction of *transaction (an isc_tr_handle) was started here.
bool HoldsObjectTransaction(ObjectHandles* handles, const void* transaction);

// isc_attach_database (create false) or isc_create_database (create true):
// *db (an isc_db_handle, 0 on entry) is the new attachment's handle.
intptr_t ObjectAttach(ObjectHandles* handles, intptr_t* status, const char* path, unsigned pathLength, void* db,
                      const char* dpb, unsigned dpbLength, bool create);
// isc_detach_database (drop false) or isc_drop_database (drop true) of an
// attachment made here: its transactions still held are released (the
// server rolls them back), and *db is 0 once it is gone.
intptr_t ObjectDetach(ObjectHandles* handles, intptr_t* status, void* db, bool drop);
// isc_start_transaction of one attachment made here, with its parameter
// block (none: tpbLength 0): *transaction (an isc_tr_handle, 0 on entry) is
// the new transaction's handle.
intptr_t ObjectStartTransaction(ObjectHandles* handles, intptr_t* status, void* transaction, const void* db,
                                const char* tpb, unsigned tpbLength);
// How ObjectEndTransaction ends a transaction.
enum class TransactionEnd { kCommit, kCommitRetaining, kRollback };
// isc_commit_transaction, isc_commit_retaining, isc_rollback_transaction of
// a transaction started here: *transaction is 0 once it has ended (not
// after a commit retaining).
intptr_t ObjectEndTransaction(ObjectHandles* handles, intptr_t* status, void* transaction, TransactionEnd end);
// fb_cancel_operation on an attachment made here (IAttachment::cancelOperation),
// from any thread.
intptr_t ObjectCancel(ObjectHandles* handles, intptr_t* status, const void* db, unsigned short option);

// ---- Statements and blobs: [Connection] ClientInterface=object ----
//
// A statement (IStatement, its cursor, its messages) or a blob (IBlob) made
// here has a handle of the library's own, an isc_stmt_handle or an
// isc_blob_handle with kObjectHandleBit set, which no client gives; the
// calls on such handles go to these functions, which take the arguments of
// the isc_* call they stand for and fill the status vector as it does. The
// descriptors are the XSQLDAs of the isc_* calls (void* here): the output
// descriptor the statement binds (ObjectBindOutput) points into the message
// its cursor fetches into, so that a fetch copies nothing.

// Set in every handle minted here.
constexpr std::uintptr_t kObjectHandleBit = 0x40000000u;
// Whether a handle's value (an isc_stmt_handle's or isc_blob_handle's) is
// one minted here.
inline bool IsObjectHandle(std::uintptr_t value) { return (value & kObjectHandleBit) != 0; }
// The same of a handle, whichever width the client gives handles (an
// integer, or a pointer in 32-bit builds).
template <typename Handle>
bool IsObjectHandleOf(Handle handle) {
    return IsObjectHandle((std::uintptr_t)(handle));
}

intptr_t ObjectAllocateStatement(ObjectHandles* handles, intptr_t* status, const void* db, void* statement);
intptr_t ObjectPrepare(ObjectHandles* handles, intptr_t* status, const void* transaction, void* statement,
                       unsigned length, const char* sql, unsigned dialect, void* descriptor);
// isc_dsql_describe (output false) and isc_dsql_describe_bind (output true
// is the output's; false the markers').
intptr_t ObjectDescribe(ObjectHandles* handles, intptr_t* status, void* statement, void* descriptor, bool output);
// Points each described column of descriptor (sqld of them, at most sqln)
// into the statement's output message, as the message's layout places its
// value and its NULL indicator, the message filled as a fresh binding is
// (text spaces, the rest zero, every indicator NULL). False, with nothing
// bound, when the statement has no output message or memory runs out.
bool ObjectBindOutput(ObjectHandles* handles, void* statement, void* descriptor);
// isc_dsql_execute (output null) and isc_dsql_execute2.
intptr_t ObjectExecute(ObjectHandles* handles, intptr_t* status, void* transaction, void* statement,
                       const void* input, void* output);
intptr_t ObjectExecuteImmediate(ObjectHandles* handles, intptr_t* status, const void* db, void* transaction,
                                unsigned length, const char* sql, unsigned dialect, const void* input);
intptr_t ObjectFetch(ObjectHandles* handles, intptr_t* status, void* statement, void* descriptor);
intptr_t ObjectFreeStatement(ObjectHandles* handles, intptr_t* status, void* statement, unsigned short option);
intptr_t ObjectSetCursorName(ObjectHandles* handles, intptr_t* status, void* statement, const char* name);
intptr_t ObjectStatementInfo(ObjectHandles* handles, intptr_t* status, void* statement, unsigned itemLength,
                             const char* items, unsigned bufferLength, char* buffer);
// The IStatement of a statement minted here, or null: for the client's
// batch (StartClientBatch), which holds a reference of its own.
void* ObjectStatementInterface(const void* statement);

// isc_open_blob2 (create false) and isc_create_blob2 (create true).
intptr_t ObjectOpenBlob(ObjectHandles* handles, intptr_t* status, const void* db, const void* transaction,
                        void* blob, void* blobId, unsigned bpbLength, const unsigned char* bpb, bool create);
intptr_t ObjectGetSegment(ObjectHandles* handles, intptr_t* status, void* blob, unsigned short* length,
                          unsigned short bufferLength, char* buffer);
intptr_t ObjectPutSegment(ObjectHandles* handles, intptr_t* status, void* blob, unsigned short length,
                          const char* segment);
intptr_t ObjectBlobInfo(ObjectHandles* handles, intptr_t* status, void* blob, unsigned itemLength, const char* items,
                        unsigned bufferLength, char* buffer);
// isc_seek_blob (IBlob::seek).
intptr_t ObjectSeekBlob(ObjectHandles* handles, intptr_t* status, void* blob, int mode, int offset, void* result);
// isc_close_blob (cancel false) and isc_cancel_blob (cancel true).
intptr_t ObjectCloseBlob(ObjectHandles* handles, intptr_t* status, void* blob, bool cancel);

}  // namespace vorel

#endif  // VOREL_OBJECT_INTERFACE_H
