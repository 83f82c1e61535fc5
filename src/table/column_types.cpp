// CTable column types: each column's SQL type and scale as the client
// describes them, and the reason a reader that does not read a column's type
// records.
#include <cstdio>
#include <cstring>

#include "client/diagnostics.h"
#include "table/column_data.h"
#include "table/table_internal.h"
#include "vorel.h"

namespace vorel {
namespace {

// Firebird's names of the exact numeric types, by the sqlsubtype of a
// scaled integer column.
constexpr int kNumericSubtype = 1;
constexpr int kDecimalSubtype = 2;

// The column holds a number, whose sqlscale is its scale (a text blob's
// holds its character set).
bool IsNumber(const XSQLVAR& column) {
    // DECFLOAT, date, time, boolean, text, blob and array columns all fall to the default, so
    // TypeName and GetColumnScale both ignore whatever their sqlscale holds.
    switch (BaseType(column)) {
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64:
        case SQL_FLOAT:
        case SQL_DOUBLE:
        case SQL_INT128:
            return true;
        default:
            return false;
    }
}

// The column's type as SQL names it (NUMERIC at scale -2, BLOB of subtype
// 1), written into name.
void TypeName(const XSQLVAR& column, char* name, std::size_t size) {
    const int type = BaseType(column);
    // Each case below either sets base or formats the whole text and returns, so the %s formats
    // after the switch never get a null pointer. A new case has to do one or the other.
    const char* base = nullptr;
    switch (type) {
        case SQL_VARYING:
            base = "VARCHAR";
            break;
        case SQL_TEXT:
            base = "CHAR";
            break;
        case SQL_SHORT:
            base = "SMALLINT";
            break;
        case SQL_LONG:
            base = "INTEGER";
            break;
        case SQL_INT64:
            base = "BIGINT";
            break;
        case SQL_FLOAT:
            base = "FLOAT";
            break;
        case SQL_DOUBLE:
            base = "DOUBLE PRECISION";
            break;
        case SQL_TYPE_DATE:
            base = "DATE";
            break;
        case SQL_TYPE_TIME:
            base = "TIME";
            break;
        case SQL_TIMESTAMP:
            base = "TIMESTAMP";
            break;
        case SQL_BOOLEAN:
            base = "BOOLEAN";
            break;
        case SQL_ARRAY:
            base = "ARRAY";
            break;
        case SQL_INT128:
            base = "INT128";
            break;
        case SQL_DEC16:
            base = "DECFLOAT(16)";
            break;
        case SQL_DEC34:
            base = "DECFLOAT(34)";
            break;
        case SQL_TIME_TZ:
        case SQL_TIME_TZ_EX:
            base = "TIME WITH TIME ZONE";
            break;
        case SQL_TIMESTAMP_TZ:
        case SQL_TIMESTAMP_TZ_EX:
            base = "TIMESTAMP WITH TIME ZONE";
            break;
        case SQL_BLOB:
            // Written in full here because a blob is told apart by its subtype; leaving at once
            // also keeps its sqlscale out of the scale handling below.
            std::snprintf(name, size, "BLOB of subtype %d (%s)", column.sqlsubtype,
                          column.sqlsubtype == isc_blob_text ? "text" : "binary");
            return;
        default:
            std::snprintf(name, size, "SQL type %d, which this library does not know", type);
            return;
    }
    // A scaled integer is how an exact numeric is stored, so the SQL name comes from sqlsubtype
    // and the storage type follows in brackets: SQL_LONG with subtype 1 and sqlscale -2 gives
    // "NUMERIC (INTEGER at scale -2)". With a subtype other than 1 or 2 the text says "NUMERIC or
    // DECIMAL" rather than choosing.
    const bool integer = type == SQL_SHORT || type == SQL_LONG || type == SQL_INT64 || type == SQL_INT128;
    if (integer && column.sqlscale != 0) {
        const char* exact = column.sqlsubtype == kDecimalSubtype   ? "DECIMAL"
                            : column.sqlsubtype == kNumericSubtype ? "NUMERIC"
                                                                   : "NUMERIC or DECIMAL";
        std::snprintf(name, size, "%s (%s at scale %d)", exact, base, column.sqlscale);
    } else if (column.sqlscale != 0 && IsNumber(column)) {
        // Scaled integers are handled above, so of the numbers only FLOAT and DOUBLE PRECISION get
        // here.
        std::snprintf(name, size, "%s at scale %d", base, column.sqlscale);
    } else {
        std::snprintf(name, size, "%s", base);
    }
}

// The reader that reads a value of the column's type, or null when none
// but GetTextValueAt does (or none at all).
const char* ReaderOf(const XSQLVAR& column) {
    // Only the integer types below look at this: a scaled one holds its digits without the point,
    // so it is sent to GetDecimalValueAt instead of the reader for its storage size.
    const bool whole = column.sqlscale == 0;
    switch (BaseType(column)) {
        case SQL_VARYING:
        case SQL_TEXT:
            return "GetStringValueAt";
        case SQL_SHORT:
            return whole ? "GetShortValueAt" : "GetDecimalValueAt";
        case SQL_LONG:
            return whole ? "GetLongValueAt" : "GetDecimalValueAt";
        case SQL_INT64:
        // An unscaled INT128 is given BIGINT's reader although its values can exceed 64 bits;
        // Int128ToInt64 tells whether one fits.
        case SQL_INT128:
            return whole ? "GetInt64ValueAt" : "GetDecimalValueAt";
        case SQL_DEC16:
        case SQL_DEC34:
            return "GetDecimalValueAt";
        case SQL_TIME_TZ:
        case SQL_TIME_TZ_EX:
        case SQL_TIMESTAMP_TZ:
        case SQL_TIMESTAMP_TZ_EX:
            return "GetTimestampValueAt";
        case SQL_FLOAT:
            return "GetFloatValueAt";
        // Named whatever the scale is, unlike the integers, while a FLOAT has a reader of its own.
        case SQL_DOUBLE:
            return "GetDecimalValueAt";
        case SQL_TYPE_DATE:
        case SQL_TYPE_TIME:
        case SQL_TIMESTAMP:
            return "GetTimestampValueAt";
        case SQL_BOOLEAN:
            return "GetBoolValueAt";
        case SQL_BLOB:
            return "GetBlobValueAt";
        // Arrays and types this switch does not list. HasText takes the null as having no text
        // either, so a type added here also becomes readable as text unless HasText excludes it.
        default:
            return nullptr;
    }
}

// GetTextValueAt gives a value of the column's type as text.
bool HasText(const XSQLVAR& column) {
    const int type = BaseType(column);
    // Settled before ReaderOf is asked: a binary blob has a reader there but no text form.
    if (type == SQL_BLOB) return column.sqlsubtype == isc_blob_text;
    return type != SQL_ARRAY && ReaderOf(column) != nullptr;
}

}  // namespace

// Builds one sentence from TypeName, ReaderOf and HasText and records it under the failing
// reader's name. GetLongValueAt on an INTEGER at scale -2 with subtype 1 ends in "it is of type
// NUMERIC (INTEGER at scale -2), which GetDecimalValueAt reads (GetTextValueAt as text)".
void RecordUnreadType(const char* reader, const XSQLVAR& column, int index) {
    char type[96];
    TypeName(column, type, sizeof type);
    const std::size_t labelLength = AliasLength(column);
    const char* other = ReaderOf(column);
    // GetTextValueAt is not suggested when it is the reader that just failed.
    const bool text = HasText(column) && std::strcmp(reader, "GetTextValueAt") != 0;
    char readBy[96];
    // Names are compared by content, so the caller's string need not be the same pointer. A reader
    // is not told to use itself: GetStringValueAt failing on a VARCHAR is pointed to
    // GetTextValueAt alone.
    if (other != nullptr && std::strcmp(other, reader) != 0)
        std::snprintf(readBy, sizeof readBy, "which %s reads%s", other, text ? " (GetTextValueAt as text)" : "");
    else if (text)
        std::snprintf(readBy, sizeof readBy, "which GetTextValueAt reads as text");
    else
        std::snprintf(readBy, sizeof readBy, "which no reader reads");
    char reason[320];
    // The alias is printed with an explicit length because XSQLVAR keeps it as a counted field,
    // not as a terminated string.
    std::snprintf(reason, sizeof reason, "%s reads nothing from the column at index %d (%.*s): it is of type %s, %s",
                  reader, index, static_cast<int>(labelLength), column.aliasname, type, readBy);
    // The reason lives in this function's stack buffer and is gone once it returns.
    RecordReaderFailure(reader, reason);
}

}  // namespace vorel

// Gives 0, which is none of the SQL types, when there is no such column, and records no failure.
int CTable::GetColumnType(int index) {
    const XSQLVAR* column = vorel::ColumnAt(outDescriptor, index);
    return column != nullptr ? vorel::BaseType(*column) : 0;
}

// The scale keeps the client's sign: -2 means two digits after the point. A result of 0 can mean
// an unscaled number, a column that is no number or no column at all; GetColumnType tells them
// apart.
int CTable::GetColumnScale(int index) {
    const XSQLVAR* column = vorel::ColumnAt(outDescriptor, index);
    return column != nullptr && vorel::IsNumber(*column) ? column->sqlscale : 0;
}
