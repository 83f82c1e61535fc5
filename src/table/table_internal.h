// Shared by the CTable sources: the typed view of the output descriptor and
// the constants every statement call passes.
#ifndef VOREL_TABLE_INTERNAL_H
#define VOREL_TABLE_INTERNAL_H

#include <ibase.h>

#include <type_traits>

#include "vorel.h"

static_assert(std::is_same<VorelHandle, isc_tr_handle>::value, "the public handle type matches the client's");
static_assert(std::is_same<VorelHandle, isc_stmt_handle>::value, "the public handle type matches the client's");

namespace vorel {

// Dialect passed to every prepare, execute, fetch, immediate execution and
// first describe.
constexpr unsigned short kDialect = 3;

// The output descriptor as the client declares it.
inline XSQLDA* Descriptor(void* outDescriptor) { return static_cast<XSQLDA*>(outDescriptor); }

// Column type without the nullable bit.
inline int BaseType(const XSQLVAR& column) { return column.sqltype & ~1; }

// The value is NULL: a nullable column whose indicator is set.
inline bool IsNullValue(const XSQLVAR& column) {
    return (column.sqltype & 1) != 0 && column.sqlind != nullptr && *column.sqlind != 0;
}

}  // namespace vorel

#endif  // VOREL_TABLE_INTERNAL_H
