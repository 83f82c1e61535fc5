// Shared by the CTable sources: the typed view of the output descriptor and
// the constants every statement call passes.
#ifndef VOREL_TABLE_INTERNAL_H
#define VOREL_TABLE_INTERNAL_H

#include <ibase.h>

#include <cstddef>
#include <type_traits>

#include "vorel.h"

static_assert(std::is_same<VorelHandle, isc_tr_handle>::value, "the public handle type matches the client's");
static_assert(std::is_same<VorelHandle, isc_stmt_handle>::value, "the public handle type matches the client's");

// Firebird 4's types, as a Firebird 4 or later client describes them when the
// server sends them natively (Firebird 3's header does not know them).
#ifndef SQL_INT128
#define SQL_TIMESTAMP_TZ_EX 32748
#define SQL_TIME_TZ_EX 32750
#define SQL_INT128 32752
#define SQL_TIMESTAMP_TZ 32754
#define SQL_TIME_TZ 32756
#define SQL_DEC16 32760
#define SQL_DEC34 32762
#endif

namespace vorel {

class CClientApi;

// Dialect passed to every prepare, execute, fetch, immediate execution and
// first describe.
constexpr unsigned short kDialect = 3;

// The output descriptor as the client declares it.
inline XSQLDA* Descriptor(void* outDescriptor) { return static_cast<XSQLDA*>(outDescriptor); }

// Column type without the nullable bit.
inline int BaseType(const XSQLVAR& column) { return column.sqltype & ~1; }

// The value is NULL: a nullable column whose indicator is set. Binding gives
// every nullable column its indicator.
inline bool IsNullValue(const XSQLVAR& column) { return (column.sqltype & 1) != 0 && *column.sqlind != 0; }

// Bytes the client writes for a value of the column: SQL_VARYING its 2-byte
// length prefix and sqllen bytes, SQL_TEXT sqllen bytes, the other types
// their fixed width. False for the types the library does not read.
inline bool ValueSize(const XSQLVAR& column, std::size_t& size) {
    const std::size_t length = static_cast<unsigned short>(column.sqllen);
    switch (BaseType(column)) {
        case SQL_VARYING:
            size = length + 2;
            return true;
        case SQL_TEXT:
            size = length;
            return true;
        case SQL_DOUBLE:
        case SQL_TIMESTAMP:
        case SQL_BLOB:
        case SQL_ARRAY:
        case SQL_INT64:
            size = 8;
            return true;
        case SQL_FLOAT:
        case SQL_LONG:
        case SQL_TYPE_TIME:
        case SQL_TYPE_DATE:
            size = 4;
            return true;
        case SQL_SHORT:
            size = 2;
            return true;
        case SQL_BOOLEAN:
            size = 1;
            return true;
        // Firebird 4's: the value's bytes as the client writes them (a zoned
        // type: its UTC part, the zone's identifier, and in the extended
        // forms the zone's offset in minutes).
        case SQL_INT128:
        case SQL_DEC34:
            size = 16;
            return true;
        case SQL_DEC16:
        case SQL_TIME_TZ:
            size = 8;
            return true;
        case SQL_TIMESTAMP_TZ:
            size = 12;
            return true;
        case SQL_TIME_TZ_EX:
            size = 10;
            return true;
        case SQL_TIMESTAMP_TZ_EX:
            size = 14;
            return true;
        default:
            return false;
    }
}

// A descriptor whose columns point into the statement's own output message
// (CClientApi::BindOutputInPlace, [Connection] ClientInterface=object) says
// so in its sqldaid, which the client leaves alone: its buffers are the
// statement's, and are never freed with it.
constexpr char kBoundInPlace[8] = {'V', 'O', 'R', 'E', 'L', 'M', 'S', 'G'};
inline void MarkBoundInPlace(XSQLDA& descriptor) {
    for (std::size_t i = 0; i < sizeof kBoundInPlace; ++i) descriptor.sqldaid[i] = kBoundInPlace[i];
}
inline bool IsBoundInPlace(const XSQLDA& descriptor) {
    for (std::size_t i = 0; i < sizeof kBoundInPlace; ++i)
        if (descriptor.sqldaid[i] != kBoundInPlace[i]) return false;
    return true;
}

// What by-name look-ups keep of a described statement (built once it is
// described, freed with its descriptor): the length of each column's label
// and hints of where the next name will be found. Null when out of memory:
// look-ups then scan the labels as they are.
void* DescribeNames(const XSQLDA& descriptor);

// The values for a table's markers (table/params.cpp), held through the
// table's inputValues; null until a value is first set. HoldsValues: some
// value is set, so executions send them. ReleaseMarkers frees what a
// preparation made (the markers' descriptor), with the statement;
// FreeValues everything, with the table.
bool HoldsValues(const void* inputValues);
void ReleaseMarkers(void* inputValues);
void FreeValues(void*& inputValues);
// The statement an ExecImmediateQuery with values ran, kept with the values
// to tell the rows it changed: whether one is kept, where (null when none),
// dropped through the client, forgotten without a call (its attachment
// was aborted).
bool HoldsCountedStatement(const void* inputValues);
isc_stmt_handle* CountedStatement(void* inputValues);
void DropCountedStatement(CClientApi& api, CDataBase* owner, void* inputValues);
void ForgetCountedStatement(void* inputValues);

// What the client tells of a prepared statement (table/statement_info.cpp).
// GivesRowAtExecution: the statement gives its output row at execution
// (INSERT ... RETURNING, EXECUTE PROCEDURE: the client's statement type
// exec_procedure), so that it runs with isc_dsql_execute2; false with the
// failure recorded when the client cannot tell.
bool GivesRowAtExecution(CClientApi& api, CDataBase* owner, isc_stmt_handle& statement, bool& row);

// The text of a text blob column's value into dst, which holds room bytes
// (at least one): as much as fits, then a terminator (table/blob.cpp).
// False, the reason recorded, when the blob cannot be opened.
bool ReadBlobText(CDataBase* database, isc_tr_handle* transaction, const XSQLVAR& column, char* dst, std::size_t room);

// Blobs in pieces (table/blob_stream.cpp), and what they share with the
// whole-blob reads of table/blob.cpp: a column's blob opened in the
// transaction (the kept one handed over when not 0; 0 when it cannot be
// opened, the failure recorded), closed (a failure ignored), the test of a
// failed isc_get_segment, and the largest piece of one client call: [Blob]
// SegmentSize, else 65,535 bytes, as for blobs written whole.
isc_blob_handle OpenColumnBlob(CClientApi& api, CDataBase& owner, isc_tr_handle* transaction, const XSQLVAR& column,
                               isc_blob_handle kept);
void CloseColumnBlob(CClientApi& api, CDataBase& owner, isc_blob_handle& handle);
bool SegmentFailed(const ISC_STATUS* status, ISC_STATUS answer);
unsigned short LargestBlobPiece(const CClientApi& api);
// Frees what a table's blob streams hold, with the table; their handles
// are closed or cancelled before (the transaction's end).
void FreeBlobStreams(void*& blobStreams);

// A reader read nothing because of the column's type (or scale): records
// why for GetVorelLastError, -1 and the type with the reader that reads it
// (table/column_types.cpp). Out of line, reached from failure branches only.
__attribute__((noinline, cold)) void RecordUnreadType(const char* reader, const XSQLVAR& column, int index);

}  // namespace vorel

#endif  // VOREL_TABLE_INTERNAL_H
