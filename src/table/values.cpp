// CTable column lookup and the typed readers of the current row's values.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "client/client_api.h"
#include "client/diagnostics.h"
#include "table/column_data.h"
#include "table/firebird4_values.h"
#include "table/table_internal.h"
#include "vorel.h"

namespace vorel {
namespace {

// 10^0 to 10^18, indexed by -sqlscale.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8, 1e9,
                                   1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};
constexpr int kMaxScaleDigits = static_cast<int>(sizeof kPowersOfTen / sizeof kPowersOfTen[0]) - 1;

// The power of ten that turns a value of the column into whole units of its
// scale; false when the scale lies outside the 0..-18 the client describes.
inline bool ScaleFactor(const XSQLVAR& column, double& factor) {
    // As an unsigned number a positive scale lies beyond the table too.
    const unsigned digits = static_cast<unsigned>(-column.sqlscale);
    if (digits > static_cast<unsigned>(kMaxScaleDigits)) return false;
    factor = kPowersOfTen[digits];
    return true;
}

// The first column labelled name, or -1, measuring every label: for a
// statement whose look-up block could not be allocated.
__attribute__((noinline)) int ScanLabels(const XSQLDA& descriptor, const char* name) {
    const std::size_t nameLength = std::strlen(name);
    const int count = descriptor.sqld < descriptor.sqln ? descriptor.sqld : descriptor.sqln;
    for (int index = 0; index < count; ++index) {
        const XSQLVAR& column = descriptor.sqlvar[index];
        if (AliasLength(column) == nameLength && std::memcmp(column.aliasname, name, nameLength) == 0) return index;
    }
    return -1;
}

// A label of the described statement, as by-name look-ups keep it: all a
// hinted look-up reads is in the entry the hint names.
struct ColumnName {
    ColumnName* next;       // the entry looked up right after this one last time
    ColumnName* first;      // the entry of the first column bearing the same label
    unsigned short index;   // this entry's column
    unsigned short length;  // the label's length (AliasLength)
    // The label's bytes, then a zero byte.
    char label[sizeof XSQLVAR::aliasname + 1];
};

// The block DescribeNames allocates: this header, then one ColumnName per
// described column and one more, a start entry whose next is column 0.
struct NameLookup {
    int count;         // the columns described
    ColumnName* last;  // the entry found last; the start entry before the first look-up
    ColumnName* Columns() { return reinterpret_cast<ColumnName*>(this + 1); }
};

// The entry's label is name: its bytes and its zero byte, compared up to the
// first difference, so that no byte of name past its terminator is read (a
// label holds no zero byte before its end).
inline bool IsLabel(const ColumnName& entry, const char* name) {
    for (std::size_t i = 0;; ++i) {
        const char byte = entry.label[i];
        if (byte != name[i]) return false;
        if (byte == 0) return true;
    }
}

// Notes that name was found at entry found, right after the last one.
inline int Found(NameLookup& lookup, ColumnName* found) {
    lookup.last->next = found;
    lookup.last = found;
    return found->index;
}

// The first column labelled name, or -1, by a scan of the labels from the
// first, lengths first.
__attribute__((noinline)) int ScanNames(NameLookup& lookup, const char* name) {
    ColumnName* columns = lookup.Columns();
    const std::size_t length = std::strlen(name);
    for (int index = 0; index < lookup.count; ++index)
        if (columns[index].length == length && std::memcmp(columns[index].label, name, length) == 0)
            return Found(lookup, &columns[index]);
    return -1;
}

// The column that followed the last one found, the last time, when its label
// is name; -1 otherwise (no look-up block, no name, or another label). A row
// read by name in the same order as the row before costs one comparison per
// read, however wide it is. Every next in the block names a described column.
inline int HintedName(void* block, const char* name) {
    if (block == nullptr || name == nullptr) return -1;
    NameLookup& lookup = *static_cast<NameLookup*>(block);
    const ColumnName& guess = *lookup.last->next;
    if (!IsLabel(guess, name)) return -1;
    return Found(lookup, guess.first);
}

// The readers that refuse scaled columns.
bool IsScaled(const XSQLVAR& column) { return column.sqlscale != 0; }

// A reader that does not read the type (or scale) of the column at index
// gives result, its cleared output, having recorded why. Out of line and
// reached by a tail call; it finds the column again itself, so that the
// reader's path for a value it reads stays exactly as it is.
template <typename T>
__attribute__((noinline, cold)) T NotRead(T result, const char* reader, void* outDescriptor, int index) {
    const XSQLVAR* column = ColumnAt(outDescriptor, index);
    if (column != nullptr) RecordUnreadType(reader, *column, index);
    return result;
}

// A by-name read that the hint did not settle: the by-index reader for the
// first column of that name, or the cleared output (lastValueNull untouched)
// when no column has it. Out of line, so that the hinted read needs no frame.
template <typename T, T (CTable::*Reader)(T&, int)>
__attribute__((noinline, cold)) T ReadByScan(CTable& table, T& value, const char* name) {
    const int index = table.GetNumField(name);
    if (index >= 0) return (table.*Reader)(value, index);
    value = T();
    return value;
}

// A by-name read, given the hinted column (HintedName): the by-index reader
// for it, or the scan; either reached by a tail call.
template <typename T, T (CTable::*Reader)(T&, int)>
inline T ReadByName(CTable& table, int index, T& value, const char* name) {
    if (__builtin_expect(index >= 0, 1)) return (table.*Reader)(value, index);
    return ReadByScan<T, Reader>(table, value, name);
}

}  // namespace

// GetInt64ValueAt of an INT128 beyond 64 bits: why it gave 0.
__attribute__((noinline, cold)) void RecordInt128BeyondInt64(int index) {
    char reason[192];
    std::snprintf(reason, sizeof reason,
                  "GetInt64ValueAt reads nothing from the column at index %d: its INT128 value does not fit in 64 "
                  "bits (GetDecimalValueAt gives its nearest double, GetTextValueAt its digits)",
                  index);
    RecordReaderFailure("GetInt64ValueAt", reason);
}

void* DescribeNames(const XSQLDA& descriptor) {
    const int count = descriptor.sqld < descriptor.sqln ? descriptor.sqld : descriptor.sqln;
    if (count <= 0) return nullptr;
    void* block = std::malloc(sizeof(NameLookup) + sizeof(ColumnName) * (static_cast<std::size_t>(count) + 1));
    if (block == nullptr) return nullptr;
    NameLookup* lookup = static_cast<NameLookup*>(block);
    ColumnName* columns = lookup->Columns();
    lookup->count = count;
    lookup->last = &columns[count];
    columns[count] = {&columns[0], &columns[0], 0, 0, {}};
    for (int index = 0; index < count; ++index) {
        const XSQLVAR& column = descriptor.sqlvar[index];
        ColumnName& entry = columns[index];
        entry.index = static_cast<unsigned short>(index);
        entry.length = static_cast<unsigned short>(AliasLength(column));
        std::memcpy(entry.label, column.aliasname, entry.length);
        entry.label[entry.length] = 0;
        entry.first = &entry;
        for (int earlier = 0; earlier < index; ++earlier) {
            if (columns[earlier].length == entry.length &&
                std::memcmp(columns[earlier].label, entry.label, entry.length) == 0) {
                entry.first = &columns[earlier];
                break;
            }
        }
        // Until a look-up says otherwise, the next column follows.
        entry.next = &columns[index + 1 < count ? index + 1 : 0];
    }
    return block;
}

}  // namespace vorel

using vorel::BaseType;
using vorel::CClientApi;
using vorel::IsNullValue;

int CTable::GetNumberOfFields() {
    const XSQLDA* descriptor = vorel::Descriptor(outDescriptor);
    return descriptor != nullptr ? descriptor->sqld : -1;
}

// The column's label cut to len - 1 bytes, then zeros up to len, so that
// dst is always terminated, as GetStringValueAt terminates its text; the
// empty text for an index without a column.
void CTable::GetFieldName(int index, char* dst, int len) {
    if (dst == nullptr || len < 1) return;
    const std::size_t room = static_cast<std::size_t>(len) - 1;
    std::size_t copied = 0;
    if (IsIndexInRange(index)) {
        const XSQLVAR& column = vorel::Descriptor(outDescriptor)->sqlvar[index];
        const std::size_t length = vorel::AliasLength(column);
        copied = length < room ? length : room;
        std::memcpy(dst, column.aliasname, copied);
    }
    std::memset(dst + copied, 0, room + 1 - copied);
}

// The look-up block is built from this descriptor, which keeps its columns
// until both are freed together: with a block there is a descriptor.
int CTable::GetNumField(const char* name) {
    const XSQLDA* descriptor = vorel::Descriptor(outDescriptor);
    const int hinted = vorel::HintedName(nameLookup, name);
    if (hinted >= 0) return hinted;
    if (name == nullptr || descriptor == nullptr) return -1;
    vorel::NameLookup* lookup = static_cast<vorel::NameLookup*>(nameLookup);
    if (lookup != nullptr) return vorel::ScanNames(*lookup, name);
    return vorel::ScanLabels(*descriptor, name);
}

bool CTable::isFieldNull() { return lastValueNull; }

bool CTable::IsIndexInRange(int index) {
    const XSQLDA* descriptor = vorel::Descriptor(outDescriptor);
    return descriptor != nullptr && index >= 0 && index < descriptor->sqld && index < descriptor->sqln;
}

unsigned long CTable::GetColumnSize(int index) {
    if (transaction == 0 || database == nullptr || database->dbHandle == 0) return 0;
    const XSQLVAR* column = vorel::ColumnAt(outDescriptor, index);
    if (column == nullptr || IsNullValue(*column)) return 0;
    std::size_t size = 0;
    return vorel::ValueSize(*column, size) ? size : 0;
}

unsigned long CTable::GetColumnSize(const char* name) {
    const int index = GetNumField(name);
    return index < 0 ? 0 : GetColumnSize(index);
}

// Every by-index reader below starts the same way: the output is cleared and
// lastValueNull reset; an index naming no column or a NULL value leaves the
// output cleared, and only a NULL sets lastValueNull. The by-name forms look
// the name up once and clear the output when it is not found, keeping
// lastValueNull as it was.

char* CTable::GetStringValueAt(char* dst, int len, int index) {
    // No room even for the terminator: nothing is written.
    if (dst == nullptr || len < 1) {
        lastValueNull = false;
        return dst;
    }
    // Whatever is not copied leaves the empty string; a copy writes its own
    // terminator.
    const XSQLVAR* column = vorel::ValueColumn(outDescriptor, index, lastValueNull);
    if (column == nullptr) {
        dst[0] = 0;
        return dst;
    }
    return vorel::CopyTextOr(*column, dst, static_cast<std::size_t>(len), [=] {
        dst[0] = 0;
        return vorel::NotRead(dst, "GetStringValueAt", outDescriptor, index);
    });
}

namespace vorel {
namespace {

// GetStringValueAt by name when the hint did not settle it, out of line.
__attribute__((noinline, cold)) char* ReadStringByScan(CTable& table, char* dst, int len, const char* name) {
    const int index = table.GetNumField(name);
    if (index >= 0) return table.GetStringValueAt(dst, len, index);
    if (dst != nullptr && len >= 1) dst[0] = 0;
    return dst;
}

}  // namespace
}  // namespace vorel

char* CTable::GetStringValueAt(char* dst, int len, const char* name) {
    const int index = vorel::HintedName(nameLookup, name);
    if (__builtin_expect(index >= 0, 1)) return GetStringValueAt(dst, len, index);
    return vorel::ReadStringByScan(*this, dst, len, name);
}

bool CTable::GetBoolValueAt(bool& value, int index) {
    value = false;
    const XSQLVAR* column = vorel::ValueColumn(outDescriptor, index, lastValueNull);
    if (column == nullptr) return value;
    if (vorel::IsScaled(*column)) return vorel::NotRead(value, "GetBoolValueAt", outDescriptor, index);
    const int type = BaseType(*column);
    ISC_INT64 integer;
    if (type == SQL_BOOLEAN)
        value = vorel::Read<FB_BOOLEAN>(*column) != FB_FALSE;
    else if (vorel::ReadInteger(*column, type, integer))
        value = integer == 1;
    else
        return vorel::NotRead(value, "GetBoolValueAt", outDescriptor, index);
    return value;
}

bool CTable::GetBoolValueAt(bool& value, const char* name) {
    const int index = vorel::HintedName(nameLookup, name);
    return vorel::ReadByName<bool, &CTable::GetBoolValueAt>(*this, index, value, name);
}

short CTable::GetShortValueAt(short& value, int index) {
    value = 0;
    const XSQLVAR* column = vorel::ValueColumn(outDescriptor, index, lastValueNull);
    if (column == nullptr) return value;
    if (vorel::IsScaled(*column)) return vorel::NotRead(value, "GetShortValueAt", outDescriptor, index);
    // Only SMALLINT: a wider integer is never narrowed.
    if (BaseType(*column) != SQL_SHORT) return vorel::NotRead(value, "GetShortValueAt", outDescriptor, index);
    value = vorel::Read<ISC_SHORT>(*column);
    return value;
}

short CTable::GetShortValueAt(short& value, const char* name) {
    const int index = vorel::HintedName(nameLookup, name);
    return vorel::ReadByName<short, &CTable::GetShortValueAt>(*this, index, value, name);
}

long CTable::GetLongValueAt(long& value, int index) {
    value = 0;
    const XSQLVAR* column = vorel::ValueColumn(outDescriptor, index, lastValueNull);
    if (column == nullptr) return value;
    if (vorel::IsScaled(*column)) return vorel::NotRead(value, "GetLongValueAt", outDescriptor, index);
    // INTEGER and SMALLINT only; a BIGINT reads as 0 rather than being cut.
    switch (BaseType(*column)) {
        case SQL_LONG:
            value = vorel::Read<ISC_LONG>(*column);
            break;
        case SQL_SHORT:
            value = vorel::Read<ISC_SHORT>(*column);
            break;
        default:
            return vorel::NotRead(value, "GetLongValueAt", outDescriptor, index);
    }
    return value;
}

long CTable::GetLongValueAt(long& value, const char* name) {
    const int index = vorel::HintedName(nameLookup, name);
    return vorel::ReadByName<long, &CTable::GetLongValueAt>(*this, index, value, name);
}

float CTable::GetFloatValueAt(float& value, int index) {
    value = 0;
    const XSQLVAR* column = vorel::ValueColumn(outDescriptor, index, lastValueNull);
    if (column == nullptr) return value;
    if (BaseType(*column) != SQL_FLOAT) return vorel::NotRead(value, "GetFloatValueAt", outDescriptor, index);
    value = vorel::Read<float>(*column);
    return value;
}

float CTable::GetFloatValueAt(float& value, const char* name) {
    const int index = vorel::HintedName(nameLookup, name);
    return vorel::ReadByName<float, &CTable::GetFloatValueAt>(*this, index, value, name);
}

double CTable::GetDoubleValueAt(double& value, int index) {
    value = 0;
    const XSQLVAR* column = vorel::ValueColumn(outDescriptor, index, lastValueNull);
    if (column == nullptr) return value;
    if (BaseType(*column) != SQL_DOUBLE) return vorel::NotRead(value, "GetDoubleValueAt", outDescriptor, index);
    double factor;
    if (!vorel::ScaleFactor(*column, factor)) return value;
    // Rounded half up to a whole number of the column's smallest unit and
    // left in those units: 1.5 at scale -2 reads as 150. The product and the
    // sum are each rounded to double before floor.
    const double units = vorel::Read<double>(*column) * factor;
    const double shifted = units + 0.5;
    value = std::floor(shifted);
    return value;
}

double CTable::GetDoubleValueAt(double& value, const char* name) {
    const int index = vorel::HintedName(nameLookup, name);
    return vorel::ReadByName<double, &CTable::GetDoubleValueAt>(*this, index, value, name);
}

float CTable::GetNumericValueAt(float& value, int index) {
    value = 0;
    const XSQLVAR* column = vorel::ValueColumn(outDescriptor, index, lastValueNull);
    if (column == nullptr) return value;
    const int type = BaseType(*column);
    ISC_INT64 integer;
    if (!vorel::ReadInteger(*column, type, integer)) {
        if (type != SQL_FLOAT) return vorel::NotRead(value, "GetNumericValueAt", outDescriptor, index);
        value = vorel::Read<float>(*column);
        return value;
    }
    double factor;
    if (!vorel::ScaleFactor(*column, factor)) return value;
    // Scaled in double precision, then rounded once to float.
    value = static_cast<float>(static_cast<double>(integer) / factor);
    return value;
}

float CTable::GetNumericValueAt(float& value, const char* name) {
    const int index = vorel::HintedName(nameLookup, name);
    return vorel::ReadByName<float, &CTable::GetNumericValueAt>(*this, index, value, name);
}

namespace vorel {
namespace {

// The double nearest to integer / 10^digits (digits 0 to 18), rounded once.
// Up to 2^53 the integer is exact as a double, and so is every power of ten
// up to 10^18, so one division rounds once. A wider BIGINT would be rounded
// on its way to double and again by the division (12345678901234567 at
// scale -2 would give 123456789012345.69): it is divided in integers instead,
// bit by bit, until the quotient holds more bits than a double keeps, and
// rounded once as it becomes a double.
double ScaledInteger(ISC_INT64 integer, int digits) {
    const double divisor = kPowersOfTen[digits];
    const bool negative = integer < 0;
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(integer) : static_cast<std::uint64_t>(integer);
    if (magnitude <= std::uint64_t{1} << 53) return static_cast<double>(integer) / divisor;

    const std::uint64_t power = static_cast<std::uint64_t>(divisor);
    std::uint64_t quotient = magnitude / power;
    std::uint64_t remainder = magnitude % power;
    int exponent = 0;  // magnitude / power = (quotient + remainder / power) * 2^exponent
    while (remainder != 0 && quotient < std::uint64_t{1} << 62) {
        remainder <<= 1;
        quotient <<= 1;
        if (remainder >= power) {
            remainder -= power;
            quotient |= 1;
        }
        --exponent;
    }
    // The quotient now has at least 9 bits below the 53 a double keeps; a
    // remainder left over lies below all of them, and its lowest bit stands
    // for it so that the conversion rounds as the exact value would.
    if (remainder != 0) quotient |= 1;
    const double result = std::ldexp(static_cast<double>(quotient), exponent);
    return negative ? -result : result;
}

}  // namespace
}  // namespace vorel

long long CTable::GetInt64ValueAt(long long& value, int index) {
    value = 0;
    const XSQLVAR* column = vorel::ValueColumn(outDescriptor, index, lastValueNull);
    if (column == nullptr) return value;
    if (vorel::IsScaled(*column)) return vorel::NotRead(value, "GetInt64ValueAt", outDescriptor, index);
    ISC_INT64 integer;
    if (vorel::ReadInteger(*column, BaseType(*column), integer)) {
        value = integer;
    } else if (BaseType(*column) != SQL_INT128) {
        return vorel::NotRead(value, "GetInt64ValueAt", outDescriptor, index);
    } else if (vorel::Int128ToInt64(reinterpret_cast<const unsigned char*>(column->sqldata), integer)) {
        value = integer;
    } else {
        vorel::RecordInt128BeyondInt64(index);
    }
    return value;
}

long long CTable::GetInt64ValueAt(long long& value, const char* name) {
    const int index = vorel::HintedName(nameLookup, name);
    return vorel::ReadByName<long long, &CTable::GetInt64ValueAt>(*this, index, value, name);
}

double CTable::GetDecimalValueAt(double& value, int index) {
    value = 0;
    const XSQLVAR* column = vorel::ValueColumn(outDescriptor, index, lastValueNull);
    if (column == nullptr) return value;
    const int type = BaseType(*column);
    // Floating columns hold the value itself (a dialect 1 NUMERIC too).
    if (type == SQL_DOUBLE) {
        value = vorel::Read<double>(*column);
        return value;
    }
    if (type == SQL_FLOAT) {
        value = vorel::Read<float>(*column);
        return value;
    }
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(column->sqldata);
    // Firebird 4's: the double nearest to the exact value.
    if (type == SQL_INT128) {
        value = vorel::Int128Nearest(bytes, column->sqlscale);
        return value;
    }
    if (type == SQL_DEC16 || type == SQL_DEC34) {
        const CClientApi* api = vorel::CurrentClientApi();
        double number = 0;
        if (api != nullptr && vorel::DecFloatNearest(*api, bytes, type == SQL_DEC16 ? 8 : 16, number)) {
            value = number;
            return value;
        }
        vorel::RecordReaderFailure("GetDecimalValueAt",
                                   "the Firebird client cannot decode a DECFLOAT: a Firebird 4 or later client, "
                                   "with a library built with Firebird 4's headers, does");
        return value;
    }
    ISC_INT64 integer;
    if (!vorel::ReadInteger(*column, type, integer))
        return vorel::NotRead(value, "GetDecimalValueAt", outDescriptor, index);
    double factor;
    if (!vorel::ScaleFactor(*column, factor)) return value;
    value = vorel::ScaledInteger(integer, -column->sqlscale);
    return value;
}

double CTable::GetDecimalValueAt(double& value, const char* name) {
    const int index = vorel::HintedName(nameLookup, name);
    return vorel::ReadByName<double, &CTable::GetDecimalValueAt>(*this, index, value, name);
}

// Decoded by the client itself, so the calendar is the engine's own. The
// output is cleared first, as by every reader; a type other than the dates
// and times, a NULL, or a client without the decoder leave it so and give
// false.
bool CTable::GetTimestampValueAt(struct tm& value, int index, int* fraction) {
    value = tm();
    if (fraction != nullptr) *fraction = 0;
    const XSQLVAR* column = vorel::ValueColumn(outDescriptor, index, lastValueNull);
    if (column == nullptr) return false;
    const int type = BaseType(*column);
    const bool zonedTimestamp = type == SQL_TIMESTAMP_TZ || type == SQL_TIMESTAMP_TZ_EX;
    const bool zonedTime = type == SQL_TIME_TZ || type == SQL_TIME_TZ_EX;
    if (type != SQL_TYPE_DATE && type != SQL_TYPE_TIME && type != SQL_TIMESTAMP && !zonedTimestamp && !zonedTime)
        return vorel::NotRead(false, "GetTimestampValueAt", outDescriptor, index);
    CClientApi* api = vorel::ReadyClientApi();
    if (api == nullptr) return false;
    if (zonedTimestamp || zonedTime) {
        // It writes the fields and the fraction only when it decodes them.
        std::size_t size = 0;
        vorel::ValueSize(*column, size);
        return vorel::ReadZonedTimestamp(*api, reinterpret_cast<const unsigned char*>(column->sqldata),
                                         static_cast<unsigned>(size), zonedTimestamp, value, fraction);
    }

    struct tm decoded = {};
    ISC_TIME time = 0;
    bool decodedByClient = false;
    switch (type) {
        case SQL_TYPE_DATE: {
            const ISC_DATE date = vorel::Read<ISC_DATE>(*column);
            decodedByClient = api->DecodeSqlDate(&date, &decoded);
            break;
        }
        case SQL_TYPE_TIME:
            time = vorel::Read<ISC_TIME>(*column);
            decodedByClient = api->DecodeSqlTime(&time, &decoded);
            // The client leaves the date fields 0 (a day 0 of January); a
            // time of day here stands on 1 January 1900, a Monday.
            decoded.tm_year = 0;
            decoded.tm_mon = 0;
            decoded.tm_mday = 1;
            decoded.tm_wday = 1;
            decoded.tm_yday = 0;
            break;
        default: {
            const ISC_TIMESTAMP timestamp = vorel::Read<ISC_TIMESTAMP>(*column);
            time = timestamp.timestamp_time;
            decodedByClient = api->DecodeTimestamp(&timestamp, &decoded);
            break;
        }
    }
    if (!decodedByClient) return false;
    value = decoded;
    // Ten-thousandths of a second: the part of the time no field of tm holds.
    if (fraction != nullptr) *fraction = static_cast<int>(time % ISC_TIME_SECONDS_PRECISION);
    return true;
}

bool CTable::GetTimestampValueAt(struct tm& value, const char* name, int* fraction) {
    const int index = GetNumField(name);
    if (index >= 0) return GetTimestampValueAt(value, index, fraction);
    value = tm();
    if (fraction != nullptr) *fraction = 0;
    return false;
}
