// Where the readers find a column of the current row and the bytes of its
// text: shared by the typed readers and the blob readers.
#ifndef VOREL_TABLE_COLUMN_DATA_H
#define VOREL_TABLE_COLUMN_DATA_H

#include <ibase.h>

#include <cstring>

#include "table/table_internal.h"

namespace vorel {

// Bytes before the first zero byte among the first limit bytes of text.
inline std::size_t BoundedLength(const char* text, std::size_t limit) {
    const void* zero = std::memchr(text, 0, limit);
    return zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - text) : limit;
}

// The column at index, or null when the index names no bound column. Every
// described column of a descriptor is bound: a preparation that cannot bind
// one frees the descriptor, and one that fails before describing leaves sqld
// at 0. As unsigned numbers a negative index lies beyond any count; sqln is
// never below 1.
inline const XSQLVAR* ColumnAt(void* outDescriptor, int index) {
    const XSQLDA* descriptor = Descriptor(outDescriptor);
    if (descriptor == nullptr) return nullptr;
    const unsigned position = static_cast<unsigned>(index);
    if (position >= static_cast<unsigned>(descriptor->sqln) || index >= descriptor->sqld) return nullptr;
    return &descriptor->sqlvar[index];
}

// Starts a by-index read: lastValueNull is cleared, then set when the value
// is NULL. Returns the column when it holds a value to convert; null for an
// index naming no column and for a NULL value.
inline const XSQLVAR* ValueColumn(void* outDescriptor, int index, bool& lastValueNull) {
    lastValueNull = false;
    const XSQLVAR* column = ColumnAt(outDescriptor, index);
    if (column == nullptr) return nullptr;
    if (IsNullValue(*column)) {
        lastValueNull = true;
        return nullptr;
    }
    return column;
}

// Bytes of an SQL_TEXT value before its first zero byte: the whole column
// width, trailing spaces included, when the value holds none.
inline std::size_t TextLength(const XSQLVAR& column) {
    return column.sqllen > 0 ? BoundedLength(column.sqldata, static_cast<std::size_t>(column.sqllen)) : 0;
}

// The length prefix of an SQL_VARYING value, never beyond the column width.
inline std::size_t VaryingLength(const XSQLVAR& column) {
    unsigned short prefix;
    std::memcpy(&prefix, column.sqldata, sizeof prefix);
    const std::size_t width = column.sqllen > 0 ? static_cast<std::size_t>(column.sqllen) : 0;
    return prefix < width ? prefix : width;
}

// Start of an SQL_VARYING value's bytes, after the 2-byte prefix.
inline const char* VaryingData(const XSQLVAR& column) { return column.sqldata + sizeof(ISC_SHORT); }

// Copies a text value into dst, which holds size bytes (at least one): as
// much as fits, then a terminator. SQL_TEXT gives its bytes before the first
// zero byte, SQL_VARYING the bytes its prefix counts, zero bytes included.
// Any other type leaves dst untouched and gives what otherwise() gives.
// Returns dst; the terminator goes first, so that the copy, which returns
// dst too, is the last call.
template <typename Otherwise>
inline char* CopyTextOr(const XSQLVAR& column, char* dst, std::size_t size, Otherwise otherwise) {
    std::size_t length;
    const char* text;
    switch (BaseType(column)) {
        case SQL_TEXT:
            length = TextLength(column);
            text = column.sqldata;
            break;
        case SQL_VARYING:
            length = VaryingLength(column);
            text = VaryingData(column);
            break;
        default:
            return otherwise();
    }
    const std::size_t copied = length < size - 1 ? length : size - 1;
    dst[copied] = 0;
    return static_cast<char*>(std::memcpy(dst, text, copied));
}

// CopyTextOr, giving dst for any other type.
inline char* CopyText(const XSQLVAR& column, char* dst, std::size_t size) {
    return CopyTextOr(column, dst, size, [dst] { return dst; });
}

}  // namespace vorel

#endif  // VOREL_TABLE_COLUMN_DATA_H
