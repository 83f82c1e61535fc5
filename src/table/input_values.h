// The values a table keeps for its markers, shared by the sources that send
// them: one execution at a time (table/params.cpp) and batches of rows
// (table/batch.cpp).
#ifndef VOREL_INPUT_VALUES_H
#define VOREL_INPUT_VALUES_H

#include <ibase.h>

#include <cstddef>

#include "client/status.h"
#include "vorel.h"

namespace vorel {

class CClientApi;

// The longest text sent as text: the longest VARCHAR. Longer text goes in a
// text blob.
constexpr std::size_t kLongestText = 32765;

// One position's value, with the descriptor entry it is sent in, made when
// it is set: an execution copies the entry's fields and points it at the
// value. Text and blob bytes live in a buffer of the value's own that only
// grows; the other types, and the identifier of a blob once written, in
// the fixed slot.
struct Value {
    short sqltype;  // with the nullable bit (every entry has an indicator); 0: no value set
    short sqllen;
    short sqlsubtype;
    ISC_SHORT indicator;  // what the client reads: 0, or -1 for NULL
    bool inBytes;         // sent from bytes rather than the fixed slot
    bool blob;            // bytes written into a new blob at each execution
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
    int markers;          // the statement's markers
    XSQLDA* descriptor;   // their entries, null when there are none
    // The markers' types as the client describes them: a single marker's
    // from the describe that counts them (the client fills the entries only
    // when they all fit); more, described again, only once a NaN is to be
    // sent (null until then).
    short firstType;
    short* types;
    // The statement of the last ExecImmediateQuery with values, kept after
    // it ran so that it can tell the rows it changed, and dropped with the
    // table's statement; 0 when none is kept.
    isc_stmt_handle counted;
    // The batch the current preparation runs (table/batch.cpp), null when it
    // prepared none; released with the statement.
    void* batch;
};

inline InputValues* Of(void* inputValues) { return static_cast<InputValues*>(inputValues); }
inline const InputValues* Of(const void* inputValues) { return static_cast<const InputValues*>(inputValues); }

// The table's values, made empty when none was set yet; null when out of
// memory (recorded).
InputValues* MadeInputValues(void*& inputValues);

// Learns the statement's markers, once per preparation, and makes their
// descriptor (recording why it fails).
bool DescribeMarkers(CClientApi& api, CDataBase* owner, isc_stmt_handle& statement, InputValues& in);

// Writes length bytes into a new blob of the transaction, in the pieces the
// configuration sets, and gives its identifier; a failed piece or close
// cancels the blob. A failure is left in status, unrecorded.
bool WriteBlob(CClientApi& api, CDataBase* owner, isc_db_handle database, isc_tr_handle* transaction, const char* bytes,
               std::size_t length, ISC_QUAD& blobId, StatusVector& status);

// Firebird stores a NaN sent to a marker of an exact type (an INTEGER, a
// NUMERIC) as some number: false, the reason recorded naming the position,
// when any marker but a FLOAT or DOUBLE PRECISION one would take a NaN.
bool NaNsGoToFloatingMarkers(CClientApi& api, CDataBase* owner, isc_stmt_handle& statement, InputValues& in);

// Whether the client writes blobs; records why not.
bool ClientWritesBlobs(CClientApi& api);

// The identifier of a blob written in pieces (table/blob_stream.cpp) as
// the value at index; false, recorded, for a position outside the range or
// when out of memory.
class LeafOperation;
bool SetBlobIdentifierAt(void*& inputValues, int index, const ISC_QUAD& blobId, const LeafOperation& operation);

// What a batch leaves behind when its preparation is released
// (table/batch.cpp).
void ReleaseBatch(InputValues& in);
// The client is about to be unloaded or torn down: the batch lets go of the
// client's own batch (its rows waiting then run one execution each, and the
// next rows go to a new one). Null: nothing.
void SetClientBatchAside(void* inputValues);
// Whether the table's last run was an ExecBatch that succeeded (no row added
// since): *rows then gets the rows its runs inserted, updated and deleted,
// or -1 when the client could not tell.
bool BatchRowsAffected(void* inputValues, long long* rows);
// The rows the statement's last execution inserted, updated and deleted, as
// isc_dsql_sql_info's isc_info_sql_records gives them; -1, recording
// nothing, when the client cannot tell (table/statement_info.cpp).
long long LastExecutionChangedRows(CClientApi& api, CDataBase* owner, isc_stmt_handle& statement);

}  // namespace vorel

#endif  // VOREL_INPUT_VALUES_H
