// Where the readers find a column of the current row and the bytes of its
// text: shared by the typed readers and the blob readers.
#ifndef VOREL_TABLE_COLUMN_DATA_H
#define VOREL_TABLE_COLUMN_DATA_H

#include <ibase.h>

#include <cstdint>
#include <cstring>

#include "table/table_internal.h"

namespace vorel {

// Bytes before the first zero byte among the first limit bytes of text.
inline std::size_t BoundedLength(const char* text, std::size_t limit) {
    const void* zero = std::memchr(text, 0, limit);
    return zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - text) : limit;
}

// Length of the name the statement gives the column: the client's length,
// cut at a zero byte and never beyond the field.
inline std::size_t AliasLength(const XSQLVAR& column) {
    std::size_t limit = sizeof column.aliasname;
    if (column.aliasname_length >= 0 && static_cast<std::size_t>(column.aliasname_length) < limit)
        limit = static_cast<std::size_t>(column.aliasname_length);
    return BoundedLength(column.aliasname, limit);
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

// Reads a value of type T from the column's buffer (no alignment assumed).
template <typename T>
inline T Read(const XSQLVAR& column) {
    T value;
    std::memcpy(&value, column.sqldata, sizeof value);
    return value;
}

// The integer of an integer column (SMALLINT, INTEGER, BIGINT) of the given
// base type, widened; false for any other type.
inline bool ReadInteger(const XSQLVAR& column, int type, ISC_INT64& integer) {
    switch (type) {
        case SQL_LONG:
            integer = Read<ISC_LONG>(column);
            return true;
        case SQL_SHORT:
            integer = Read<ISC_SHORT>(column);
            return true;
        case SQL_INT64:
            integer = Read<ISC_INT64>(column);
            return true;
        default:
            return false;
    }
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

// Copies n bytes, n at most 16, in two overlapping moves of the widest
// size that fits: no call, and no byte read or written outside the n.
inline void CopyShort(char* dst, const char* text, std::size_t n) {
    if (n >= 8) {
        std::uint64_t head, tail;
        std::memcpy(&head, text, 8);
        std::memcpy(&tail, text + n - 8, 8);
        std::memcpy(dst, &head, 8);
        std::memcpy(dst + n - 8, &tail, 8);
    } else if (n >= 4) {
        std::uint32_t head, tail;
        std::memcpy(&head, text, 4);
        std::memcpy(&tail, text + n - 4, 4);
        std::memcpy(dst, &head, 4);
        std::memcpy(dst + n - 4, &tail, 4);
    } else if (n != 0) {
        // 1 to 3 bytes: the first, the middle and the last.
        dst[0] = text[0];
        dst[n / 2] = text[n / 2];
        dst[n - 1] = text[n - 1];
    }
}

// Copies length bytes of text into dst, which holds size bytes (at least
// one): as much as fits, then a terminator. Returns dst. Short text, the
// usual column value, is copied in place; longer text by memcpy, last.
inline char* CopyBounded(char* dst, std::size_t size, const char* text, std::size_t length) {
    const std::size_t copied = length < size - 1 ? length : size - 1;
    dst[copied] = 0;
    if (copied > 16) return static_cast<char*>(std::memcpy(dst, text, copied));
    CopyShort(dst, text, copied);
    return dst;
}

// CopyBounded of an SQL_TEXT value's bytes before its first zero byte. Out
// of line: looking for the zero is a call, and a reader that inlined it
// would keep a frame for every type.
__attribute__((noinline)) inline char* CopyFixedText(const XSQLVAR& column, char* dst, std::size_t size) {
    return CopyBounded(dst, size, column.sqldata, TextLength(column));
}

// Copies a text value into dst, which holds size bytes (at least one): as
// much as fits, then a terminator. SQL_TEXT gives its bytes before the first
// zero byte, SQL_VARYING the bytes its prefix counts, zero bytes included.
// Any other type leaves dst untouched and gives what otherwise() gives.
// Returns dst.
template <typename Otherwise>
inline char* CopyTextOr(const XSQLVAR& column, char* dst, std::size_t size, Otherwise otherwise) {
    switch (BaseType(column)) {
        case SQL_VARYING:
            return CopyBounded(dst, size, VaryingData(column), VaryingLength(column));
        case SQL_TEXT:
            return CopyFixedText(column, dst, size);
        default:
            return otherwise();
    }
}

// CopyTextOr, giving dst for any other type.
inline char* CopyText(const XSQLVAR& column, char* dst, std::size_t size) {
    return CopyTextOr(column, dst, size, [dst] { return dst; });
}

}  // namespace vorel

#endif  // VOREL_TABLE_COLUMN_DATA_H
