// Firebird 4's types in a row: INT128 by the library itself, DECFLOAT and
// the time zone types through the client's object interface.
#include "table/firebird4_values.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/client_api.h"
#include "client/object_interface.h"
#include "table/column_data.h"

namespace vorel {
namespace {

// An INT128's magnitude as four 32-bit limbs, most significant first, and
// its sign; the value's bytes are least significant first.
struct Magnitude {
    std::uint32_t limb[4];
    bool negative;
};

Magnitude MagnitudeOf(const unsigned char* value) {
    Magnitude m{};
    for (int i = 0; i < 4; ++i) {
        const unsigned char* bytes = value + 4 * (3 - i);
        m.limb[i] = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                    static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    }
    m.negative = (m.limb[0] & 0x80000000u) != 0;
    if (m.negative) {
        // Two's complement: invert, then add one.
        std::uint64_t carry = 1;
        for (int i = 3; i >= 0; --i) {
            const std::uint64_t sum = static_cast<std::uint64_t>(~m.limb[i]) + carry;
            m.limb[i] = static_cast<std::uint32_t>(sum);
            carry = sum >> 32;
        }
    }
    return m;
}

// The magnitude's decimal digits, most significant first, into digits (room
// for 40); returns their count (at least one).
std::size_t Digits(Magnitude m, char* digits) {
    char reversed[40];
    std::size_t count = 0;
    do {
        std::uint64_t remainder = 0;
        bool zero = true;
        for (std::uint32_t& limb : m.limb) {
            const std::uint64_t part = remainder << 32 | limb;
            limb = static_cast<std::uint32_t>(part / 10);
            remainder = part % 10;
            zero = zero && limb == 0;
        }
        reversed[count++] = static_cast<char>('0' + remainder);
        if (zero) break;
    } while (count < sizeof reversed);
    for (std::size_t i = 0; i < count; ++i) digits[i] = reversed[count - 1 - i];
    return count;
}

}  // namespace

std::size_t Int128Text(const unsigned char* value, int scale, char* text, std::size_t size) {
    const Magnitude m = MagnitudeOf(value);
    char digits[40];
    const std::size_t count = Digits(m, digits);
    const std::size_t decimals = scale < 0 ? static_cast<std::size_t>(-scale) : 0;
    // Beyond any scale a server describes (38): no text.
    if (decimals > kMaxInt128Decimals) {
        if (size > 0) text[0] = '\0';
        return 0;
    }
    char whole[kInt128TextSize];
    std::size_t length = 0;
    if (m.negative) whole[length++] = '-';
    if (decimals == 0) {
        std::memcpy(whole + length, digits, count);
        length += count;
    } else {
        // At least one digit before the point: -0.01.
        const std::size_t padded = count > decimals ? count : decimals + 1;
        char all[kMaxInt128Decimals + 1];
        std::memset(all, '0', padded - count);
        std::memcpy(all + (padded - count), digits, count);
        std::memcpy(whole + length, all, padded - decimals);
        length += padded - decimals;
        whole[length++] = '.';
        std::memcpy(whole + length, all + (padded - decimals), decimals);
        length += decimals;
    }
    if (size != 0) CopyBounded(text, size, whole, length);
    return length;
}

bool Int128ToInt64(const unsigned char* value, ISC_INT64& integer) {
    std::uint64_t low = 0, high = 0;
    for (int i = 7; i >= 0; --i) {
        low = low << 8 | value[i];
        high = high << 8 | value[8 + i];
    }
    // In range exactly when the high half is the low half's sign extension.
    const std::uint64_t extension = (low >> 63) != 0 ? ~std::uint64_t{0} : 0;
    if (high != extension) return false;
    integer = static_cast<ISC_INT64>(low);
    return true;
}

double Int128Nearest(const unsigned char* value, int scale) {
    // The exact digits with a decimal exponent: strtod rounds once, and
    // reads no decimal point, so the host's locale plays no part.
    const Magnitude m = MagnitudeOf(value);
    char number[64];
    std::size_t length = 0;
    if (m.negative) number[length++] = '-';
    length += Digits(m, number + length);
    std::snprintf(number + length, sizeof number - length, "e%d", scale);
    return std::strtod(number, nullptr);
}

bool DecFloatNearest(const CClientApi& api, const unsigned char* value, unsigned length, double& number) {
    char text[kDecFloatTextSize];
    if (!DecFloatToText(api.ObjectEntries(), value, length, text, sizeof text)) return false;
    // The client's text: [-]digits[.digits][E[+-]exponent], or Infinity,
    // NaN, sNaN. The point is taken out and the exponent moved, so that
    // strtod reads no decimal point (the host's locale plays no part).
    char plain[kDecFloatTextSize + 16];
    std::size_t out = 0;
    long exponent = 0;
    const char* c = text;
    if (*c == '-') plain[out++] = *c++;
    if (*c < '0' || *c > '9') {
        number = std::strtod(*c == 's' ? c + 1 : text, nullptr);
        if (*c == 's' && text[0] == '-') number = -number;
        return true;
    }
    bool after = false;
    for (; *c != '\0' && *c != 'E' && *c != 'e'; ++c) {
        if (*c == '.') {
            after = true;
            continue;
        }
        plain[out++] = *c;
        if (after) --exponent;
    }
    if (*c != '\0') exponent += std::strtol(c + 1, nullptr, 10);
    std::snprintf(plain + out, sizeof plain - out, "e%ld", exponent);
    number = std::strtod(plain, nullptr);
    return true;
}

bool ReadZonedTimestamp(CClientApi& api, const unsigned char* value, unsigned length, bool withDate, struct tm& fields,
                        int* fraction) {
    // The extended forms add the zone's offset after the plain ones' bytes.
    unsigned char zoned[12];
    const unsigned plain = withDate ? 12 : 8;
    if (length < plain) return false;
    std::memcpy(zoned, value, plain);
    const ObjectInterfaceEntries& entries = api.ObjectEntries();
    const char* session = api.SessionTimeZone();
    if (*session != '\0' && !MoveToZone(entries, zoned, plain, session)) return false;
    ZonedTime decoded;
    if (!DecodeZonedTime(entries, zoned, plain, &decoded)) return false;
    // The date and time fields through the client's own calendar, as for a
    // TIMESTAMP: the weekday and the day of the year come with them.
    struct tm wall = {};
    wall.tm_year = withDate ? static_cast<int>(decoded.year) - 1900 : 0;
    wall.tm_mon = withDate ? static_cast<int>(decoded.month) - 1 : 0;
    wall.tm_mday = withDate ? static_cast<int>(decoded.day) : 1;
    wall.tm_hour = static_cast<int>(decoded.hours);
    wall.tm_min = static_cast<int>(decoded.minutes);
    wall.tm_sec = static_cast<int>(decoded.seconds);
    ISC_TIMESTAMP timestamp;
    struct tm full = {};
    if (!api.EncodeTimestamp(&wall, &timestamp) || !api.DecodeTimestamp(&timestamp, &full)) return false;
    fields = full;
    if (fraction != nullptr) *fraction = static_cast<int>(decoded.fraction);
    return true;
}

}  // namespace vorel
