// The sizes of the client's structures, which the library's buffers follow:
// on 32-bit Windows, the reference platform, sizeof(long) is 4 and
// XSQLDA_LENGTH(n) is 20 + 152 * n.
#include <gtest/gtest.h>
#include <ibase.h>

#include "test_platform.h"

namespace {

TEST(ClientLayout, SizesAreThoseOfThePlatform) {
    EXPECT_EQ(sizeof(long), vorel_test::kLongSize);
    EXPECT_EQ(sizeof(ISC_STATUS), vorel_test::kStatusEntrySize);
    for (int columns : {1, 2, 5, 40}) {
        EXPECT_EQ(
            static_cast<std::size_t>(XSQLDA_LENGTH(columns)),
            vorel_test::kDescriptorHeaderSize + static_cast<std::size_t>(columns) * vorel_test::kDescriptorEntrySize)
            << columns;
    }
}

}  // namespace
