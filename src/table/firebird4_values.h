// Firebird 4's types in a row of the output descriptor (INT128, DECFLOAT,
// the time zone types, read natively by a Firebird 4 or later client):
// exact text and the conversions the typed readers make.
#ifndef VOREL_TABLE_FIREBIRD4_VALUES_H
#define VOREL_TABLE_FIREBIRD4_VALUES_H

#include <ibase.h>

#include <cstddef>
#include <ctime>

namespace vorel {

class CClientApi;

// The most decimals Int128Text writes, and room for the text of any INT128
// with up to that many: a sign, the digits padded to one more than the
// decimals, a point, a terminator.
constexpr std::size_t kMaxInt128Decimals = 78;
constexpr std::size_t kInt128TextSize = kMaxInt128Decimals + 4;

// The exact text of an INT128 (16 bytes, least significant first) at scale
// (digits after the point, for a negative scale): -0.01,
// 170141183460469231731687303715884105727. Writes at most size - 1
// characters and a terminator, and returns the text's full length; a scale
// below -kMaxInt128Decimals gives the empty text and 0.
std::size_t Int128Text(const unsigned char* value, int scale, char* text, std::size_t size);

// The INT128's value when it lies in a BIGINT's range.
bool Int128ToInt64(const unsigned char* value, ISC_INT64& integer);

// The double nearest to the INT128 at scale, rounded once.
double Int128Nearest(const unsigned char* value, int scale);

// The double nearest to a DECFLOAT (8 or 16 bytes), through the client's
// text of it; false when the client cannot decode it.
bool DecFloatNearest(const CClientApi& api, const unsigned char* value, unsigned length, double& number);

// A TIME or TIMESTAMP WITH TIME ZONE (also in their extended forms) of
// `length` bytes, decoded into tm as the plain TIME and TIMESTAMP are, in the
// session's zone when [Connection] SessionTimeZone names it, else in the
// value's own zone; the ten-thousandths in *fraction. False, fields and
// *fraction left as they were, when the client cannot decode it.
bool ReadZonedTimestamp(CClientApi& api, const unsigned char* value, unsigned length, bool withDate, struct tm& fields,
                        int* fraction);

}  // namespace vorel

#endif  // VOREL_TABLE_FIREBIRD4_VALUES_H
