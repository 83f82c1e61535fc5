// CTable::GetTextValueAt: any column's value of the current row as text.
// One switch on the column's base type decides how; a type it does not know
// gives the empty text and records why.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "client/client_api.h"
#include "client/diagnostics.h"
#include "client/object_interface.h"
#include "table/column_data.h"
#include "table/firebird4_values.h"
#include "table/table_internal.h"
#include "vorel.h"

namespace vorel {
namespace {

// The scales the client describes: 0 down to -18 (and up to 18 either way
// is written as it says).
constexpr int kLargestScale = 18;
// Room for the text of any value that is not text itself: a BIGINT with its
// sign, 19 digits, a point and leading zeros of scale -18; a double's
// shortest form; a timestamp.
constexpr std::size_t kNumberRoom = 48;
// Room for a floating value with a scale (a NUMERIC of dialect 1) in fixed
// notation: the sign, the 309 digits of the largest double, the point and 18
// decimals.
constexpr std::size_t kFloatingRoom = 1 + 309 + 1 + kLargestScale;

// Firebird's character set numbers (the low byte of a text column's
// sqlsubtype) whose characters take more than one byte, and that most.
struct WideCharacterSet {
    int number;
    int bytes;
    bool utf8;  // its bytes are UTF-8, so its characters can be counted
};
constexpr WideCharacterSet kWideCharacterSets[] = {
    {3, 3, true},    // UNICODE_FSS
    {4, 4, true},    // UTF8
    {5, 2, false},   // SJIS_0208
    {6, 2, false},   // EUCJ_0208
    {44, 2, false},  // KSC_5601
    {56, 2, false},  // BIG_5
    {57, 2, false},  // GB_2312
    {67, 2, false},  // GBK
    {68, 2, false},  // CP943C
    {69, 4, false},  // GB18030
};

// The most bytes a character of the text column's character set takes, 1
// for the single-byte ones; utf8 tells whether they can be counted.
int BytesPerCharacter(const XSQLVAR& column, bool& utf8) {
    const int number = column.sqlsubtype & 0xFF;
    for (const WideCharacterSet& set : kWideCharacterSets) {
        if (set.number == number) {
            utf8 = set.utf8;
            return set.bytes;
        }
    }
    utf8 = false;
    return 1;
}

// Copies length bytes of text, then pads with spaces up to padding more
// bytes, as far as room allows, and terminates.
char* PutText(char* dst, std::size_t room, const char* text, std::size_t length, std::size_t padding) {
    const std::size_t copied = length < room - 1 ? length : room - 1;
    std::memcpy(dst, text, copied);
    const std::size_t spaces = padding < room - 1 - copied ? padding : room - 1 - copied;
    std::memset(dst + copied, ' ', spaces);
    dst[copied + spaces] = 0;
    return dst;
}

// A CHAR value as Firebird defines it: its declared number of characters,
// padded with spaces. The client pads the buffer to the column's width in
// bytes, the characters times the most bytes one takes, so a UTF-8 value is
// cut back to its characters and padded again to their declared number.
// The bytes of a single-byte character set are that already; those of
// another multi-byte set are given as they are (up to a zero byte).
char* CharText(const XSQLVAR& column, char* dst, std::size_t room) {
    const std::size_t bytes = TextLength(column);
    bool utf8 = false;
    const int width = BytesPerCharacter(column, utf8);
    if (!utf8) return PutText(dst, room, column.sqldata, bytes, 0);
    std::size_t length = bytes;
    while (length > 0 && column.sqldata[length - 1] == ' ') --length;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < length; ++i)
        if ((static_cast<unsigned char>(column.sqldata[i]) & 0xC0) != 0x80) ++characters;
    const std::size_t declared =
        static_cast<std::size_t>(column.sqllen > 0 ? column.sqllen : 0) / static_cast<std::size_t>(width);
    return PutText(dst, room, column.sqldata, length, declared > characters ? declared - characters : 0);
}

// Writes the decimal digits of an integer scaled by 10^scale (-18 to 18):
// as many decimals as the scale (-1234.23, 0.01, -0.50), or zeros after the
// digits for a positive scale. Returns the end of the text written at out.
char* PutScaled(char* out, ISC_INT64 integer, int scale) {
    const bool negative = integer < 0;
    std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(integer) : static_cast<std::uint64_t>(integer);
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    const int decimals = scale < 0 ? -scale : 0;
    // A value below 1 has its zero before the point, and zeros after it.
    while (count <= decimals) digits[count++] = '0';
    if (negative) *out++ = '-';
    for (int i = count - 1; i >= 0; --i) {
        *out++ = digits[i];
        if (i == decimals && decimals != 0) *out++ = '.';
    }
    for (int i = 0; i < scale; ++i) *out++ = '0';
    return out;
}

// The shortest text that reads back as the same floating value; a value
// with a scale (a NUMERIC of dialect 1, kept as a double) with as many
// decimals as its scale.
template <typename Floating>
char* PutFloating(char* out, char* end, Floating value, int scale) {
    const std::to_chars_result written =
        scale < 0 ? std::to_chars(out, end, value, std::chars_format::fixed, -scale) : std::to_chars(out, end, value);
    return written.ec == std::errc() ? written.ptr : out;
}

// Days from 17 November 1858 (Firebird's day 0) to a proleptic Gregorian
// date, in the form 2024-02-29, written at out, which has room bytes.
char* PutDate(char* out, std::size_t room, ISC_DATE date) {
    // Days from 1 March of year 0, where a 400-year era starts and the leap
    // day falls at the end of a year.
    const std::int64_t days = static_cast<std::int64_t>(date) + 678881;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const std::int64_t month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    const int written = std::snprintf(out, room, "%04lld-%02lld-%02lld", static_cast<long long>(year),
                                      static_cast<long long>(month), static_cast<long long>(day));
    return out + (written > 0 && static_cast<std::size_t>(written) < room ? written : 0);
}

// Ten-thousandths of a second from midnight, in the form 13:45:07.1234,
// written at out, which has room bytes.
char* PutTime(char* out, std::size_t room, ISC_TIME time) {
    const unsigned long fraction = time % ISC_TIME_SECONDS_PRECISION;
    const unsigned long seconds = time / ISC_TIME_SECONDS_PRECISION;
    const int written =
        std::snprintf(out, room, "%02lu:%02lu:%02lu.%04lu", seconds / 3600, seconds / 60 % 60, seconds % 60, fraction);
    return out + (written > 0 && static_cast<std::size_t>(written) < room ? written : 0);
}

// The text of a TIME or TIMESTAMP WITH TIME ZONE (also their extended
// forms) in the value's own zone, through the client's object interface:
// 2024-02-29 13:45:00.1234 Europe/Berlin, 13:45:00.0000 +02:00. False when
// the client cannot decode it.
bool PutZoned(const XSQLVAR& column, bool withDate, char* dst, std::size_t room) {
    const CClientApi* api = CurrentClientApi();
    std::size_t size = 0;
    ZonedTime fields;
    if (api == nullptr || !ValueSize(column, size) || size < (withDate ? 12u : 8u) ||
        !DecodeZonedTime(api->ObjectEntries(), reinterpret_cast<const unsigned char*>(column.sqldata),
                         withDate ? 12 : 8, &fields))
        return false;
    char text[kNumberRoom + kZoneNameSize];
    int length = 0;
    if (withDate) length = std::snprintf(text, sizeof text, "%04u-%02u-%02u ", fields.year, fields.month, fields.day);
    length += std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), "%02u:%02u:%02u.%04u %s",
                            fields.hours, fields.minutes, fields.seconds, fields.fraction, fields.zone);
    PutText(dst, room, text, static_cast<std::size_t>(length), 0);
    return true;
}

// What the text of a column's value needs besides the column: where a
// blob's text is read from.
struct TextSource {
    CDataBase* database;
    isc_tr_handle* transaction;
    int index;
};

// Writes the text of the column's value (not NULL) into dst, which holds
// room bytes (at least one): as much as fits, then a terminator. False,
// with the reason recorded and dst left empty, for a type it does not know
// or a value it cannot read.
bool WriteText(const TextSource& source, const XSQLVAR& column, char* dst, std::size_t room) {
    char number[kFloatingRoom > kNumberRoom ? kFloatingRoom : kNumberRoom];
    char* const limit = number + sizeof number;
    char* end = number;
    const int type = BaseType(column);
    // A scale beyond any the client describes has no text.
    const bool scaled = column.sqlscale >= -kLargestScale && column.sqlscale <= kLargestScale;
    switch (type) {
        case SQL_VARYING:
            CopyText(column, dst, room);
            return true;
        case SQL_TEXT:
            CharText(column, dst, room);
            return true;
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64: {
            ISC_INT64 integer = 0;
            if (scaled && ReadInteger(column, type, integer)) end = PutScaled(number, integer, column.sqlscale);
            break;
        }
        case SQL_FLOAT:
            if (scaled) end = PutFloating(number, limit, Read<float>(column), column.sqlscale);
            break;
        case SQL_DOUBLE:
            if (scaled) end = PutFloating(number, limit, Read<double>(column), column.sqlscale);
            break;
        case SQL_TYPE_DATE:
            end = PutDate(number, sizeof number, Read<ISC_DATE>(column));
            break;
        case SQL_TYPE_TIME:
            end = PutTime(number, sizeof number, Read<ISC_TIME>(column));
            break;
        case SQL_TIMESTAMP: {
            const ISC_TIMESTAMP timestamp = Read<ISC_TIMESTAMP>(column);
            end = PutDate(number, sizeof number, timestamp.timestamp_date);
            *end++ = ' ';
            end = PutTime(end, static_cast<std::size_t>(limit - end), timestamp.timestamp_time);
            break;
        }
        case SQL_BOOLEAN: {
            const bool truth = Read<FB_BOOLEAN>(column) != FB_FALSE;
            end = number + std::snprintf(number, sizeof number, "%s", truth ? "TRUE" : "FALSE");
            break;
        }
        // Firebird 4's, read natively by a Firebird 4 or later client.
        case SQL_INT128: {
            // NUMERIC and DECIMAL have 0 to 38 decimals; another scale has no text.
            if (column.sqlscale < -38 || column.sqlscale > 0) break;
            char exact[kInt128TextSize];
            const std::size_t length = Int128Text(reinterpret_cast<const unsigned char*>(column.sqldata),
                                                  column.sqlscale, exact, sizeof exact);
            PutText(dst, room, exact, length, 0);
            return true;
        }
        case SQL_DEC16:
        case SQL_DEC34: {
            const CClientApi* api = CurrentClientApi();
            char exact[kDecFloatTextSize];
            if (api != nullptr &&
                DecFloatToText(api->ObjectEntries(), reinterpret_cast<const unsigned char*>(column.sqldata),
                               type == SQL_DEC16 ? 8 : 16, exact, sizeof exact)) {
                PutText(dst, room, exact, std::strlen(exact), 0);
                return true;
            }
            RecordUnreadType("GetTextValueAt", column, source.index);
            return false;
        }
        case SQL_TIME_TZ:
        case SQL_TIME_TZ_EX:
        case SQL_TIMESTAMP_TZ:
        case SQL_TIMESTAMP_TZ_EX:
            if (PutZoned(column, type == SQL_TIMESTAMP_TZ || type == SQL_TIMESTAMP_TZ_EX, dst, room)) return true;
            RecordUnreadType("GetTextValueAt", column, source.index);
            return false;
        case SQL_BLOB:
            if (column.sqlsubtype == isc_blob_text)
                return ReadBlobText(source.database, source.transaction, column, dst, room);
            RecordUnreadType("GetTextValueAt", column, source.index);
            return false;
        default:
            RecordUnreadType("GetTextValueAt", column, source.index);
            return false;
    }
    // Every number has a digit; nothing written is a scale it cannot show.
    if (end == number) {
        RecordUnreadType("GetTextValueAt", column, source.index);
        return false;
    }
    PutText(dst, room, number, static_cast<std::size_t>(end - number), 0);
    return true;
}

}  // namespace
}  // namespace vorel

char* CTable::GetTextValueAt(char* dst, int len, int index) {
    vorel::Operation operation("GetTextValueAt");
    lastValueNull = false;
    // No room even for the terminator: nothing is written.
    if (dst == nullptr || len < 1) return dst;
    dst[0] = 0;
    const XSQLVAR* column = vorel::ValueColumn(outDescriptor, index, lastValueNull);
    if (column == nullptr) return dst;
    const vorel::TextSource source = {database, &transaction, index};
    vorel::WriteText(source, *column, dst, static_cast<std::size_t>(len));
    return dst;
}

char* CTable::GetTextValueAt(char* dst, int len, const char* name) {
    vorel::Operation operation("GetTextValueAt");
    const int index = GetNumField(name);
    if (index >= 0) return GetTextValueAt(dst, len, index);
    if (dst != nullptr && len >= 1) dst[0] = 0;
    return dst;
}
