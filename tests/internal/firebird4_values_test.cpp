// The library's own reading of an INT128 (16 bytes, least significant
// first): its exact text at any scale, a BIGINT when it fits, the nearest
// double. The same at every width the library is built for.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "table/firebird4_values.h"

namespace {

// The 16 bytes of high * 2^64 + low.
struct Int128 {
    unsigned char bytes[16];
    // Shifting by 8 * i takes the bytes of each half from the lowest up, so Int128(1, 0) sets
    // bytes[8] to 1 and leaves the rest 0: 2^64.
    Int128(std::int64_t high, std::uint64_t low) {
        const std::uint64_t top = static_cast<std::uint64_t>(high);
        for (int i = 0; i < 8; ++i) {
            bytes[i] = static_cast<unsigned char>(low >> (8 * i));
            bytes[8 + i] = static_cast<unsigned char>(top >> (8 * i));
        }
    }
    // Widens with the sign: a negative value gets a high half of -1, so Of(-1) is sixteen bytes of
    // 0xFF and Of(5) has eight zero bytes on top.
    static Int128 Of(std::int64_t value) { return Int128(value < 0 ? -1 : 0, static_cast<std::uint64_t>(value)); }
};

const Int128 kMax(INT64_MAX, UINT64_MAX);
// -2^127 has no positive counterpart in 128 bits, which makes it the hard case for code that
// negates a value before writing its digits.
const Int128 kMin(INT64_MIN, 0);

std::string TextOf(const Int128& value, int scale) {
    char text[vorel::kInt128TextSize];
    const std::size_t length = vorel::Int128Text(value.bytes, scale, text, sizeof text);
    // Holds only while the buffer takes the whole text: for a cut text the returned length is that
    // of the full one.
    EXPECT_EQ(length, std::string(text).size());
    return text;
}

TEST(Int128Test, TextIsExactAtEveryScale) {
    struct Case {
        Int128 value;
        int scale;
        const char* text;
    } cases[] = {
        {Int128::Of(0), 0, "0"},
        {Int128::Of(-1), 0, "-1"},
        {kMax, 0, "170141183460469231731687303715884105727"},
        {kMin, 0, "-170141183460469231731687303715884105728"},
        {Int128::Of(-1), -2, "-0.01"},
        {Int128::Of(0), -2, "0.00"},
        {Int128::Of(12345), -2, "123.45"},
        {Int128::Of(-100), -2, "-1.00"},
        {Int128::Of(5), -38, "0.00000000000000000000000000000000000005"},
        {kMin, -38, "-1.70141183460469231731687303715884105728"},
        {kMax, -39, "0.170141183460469231731687303715884105727"},
        {Int128(0, 0), 0, "0"},
        {Int128(1, 0), 0, "18446744073709551616"},
        {Int128(-1, 0), 0, "-18446744073709551616"},
    };
    for (const Case& c : cases) EXPECT_EQ(TextOf(c.value, c.scale), c.text) << c.text;
}

TEST(Int128Test, TextIsCutToTheRoomGivenAndMeasuredWhole) {
    char text[5] = "xxxx";
    // A sign, 39 digits and a point make 41; the room of 5 takes four characters and the
    // terminator.
    EXPECT_EQ(vorel::Int128Text(kMin.bytes, -2, text, sizeof text), 41u);
    EXPECT_STREQ(text, "-170");
    // With no room nothing is written, not even a terminator, so text still holds the result of
    // the call before.
    EXPECT_EQ(vorel::Int128Text(kMin.bytes, 0, text, 0), 40u);
    EXPECT_STREQ(text, "-170");
    // A scale no server describes gives no text.
    char wide[vorel::kInt128TextSize] = "x";
    // At this scale the text is a sign, "0." and kMaxInt128Decimals decimals, hence the 3.
    EXPECT_EQ(vorel::Int128Text(kMin.bytes, -static_cast<int>(vorel::kMaxInt128Decimals), wide, sizeof wide),
              vorel::kMaxInt128Decimals + 3);
    EXPECT_EQ(vorel::Int128Text(kMin.bytes, -1000, wide, sizeof wide), 0u);
    EXPECT_STREQ(wide, "");
}

TEST(Int128Test, Int64IsGivenOnlyForValuesInItsRange) {
    // A value fits when its high half merely repeats the sign bit of the low one. (0, 2^63) is one
    // above INT64_MAX and (-1, 2^63 - 1) one below INT64_MIN; both would change sign if the low
    // half alone were taken.
    struct Case {
        Int128 value;
        bool fits;
        long long integer;
    } cases[] = {
        {Int128::Of(INT64_MAX), true, INT64_MAX},
        {Int128::Of(INT64_MIN), true, INT64_MIN},
        {Int128::Of(-1), true, -1},
        {Int128(0, static_cast<std::uint64_t>(INT64_MAX) + 1), false, 0},
        {Int128(-1, static_cast<std::uint64_t>(INT64_MAX)), false, 0},
        {kMax, false, 0},
        {kMin, false, 0},
    };
    for (const Case& c : cases) {
        ISC_INT64 integer = 0;
        EXPECT_EQ(vorel::Int128ToInt64(c.value.bytes, integer), c.fits) << c.integer;
        // For a value out of range just the refusal is checked, not what integer holds afterwards.
        if (c.fits) {
            EXPECT_EQ(integer, c.integer);
        }
    }
}

TEST(Int128Test, NearestDoubleIsRoundedOnce) {
    struct Case {
        Int128 value;
        int scale;
        double nearest;
    } cases[] = {
        {kMax, 0, 1.7014118346046923e38},
        {kMin, 0, -1.7014118346046923e38},
        {kMin, -38, -1.7014118346046923},
        // Two roundings (to double, then the division) would give ...69.
        {Int128::Of(12345678901234567), -2, 123456789012345.67},
        {Int128::Of(-1), -2, -0.01},
        {Int128::Of(0), -5, 0.0},
        {Int128::Of(9007199254740993), 0, 9007199254740992.0},
    };
    // EXPECT_EQ compares doubles exactly, so an error in the last bit fails. 9007199254740993 is
    // 2^53 + 1, halfway between two doubles, and the tie goes to the even one, ...992.
    for (const Case& c : cases) EXPECT_EQ(vorel::Int128Nearest(c.value.bytes, c.scale), c.nearest) << c.nearest;
}

}  // namespace
