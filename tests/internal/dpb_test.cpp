// The connection parameter block.
#include "database/dpb.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// BuildDpb returns the number of bytes it wrote, so the vector takes just those and the comparison
// also checks the length.
std::vector<unsigned char> Block(const char* key, bool forceWriteItem = true) {
    char block[vorel::kDpbSize];
    const short length = vorel::BuildDpb(block, key, forceWriteItem);
    return std::vector<unsigned char>(block, block + length);
}

TEST(BuildDpb, WithoutAKeyWritesSevenBytes) {
    const std::vector<unsigned char> expected = {1, 5, 1, 90, 24, 1, 0};
    EXPECT_EQ(Block(nullptr), expected);
    EXPECT_EQ(Block(""), expected);
}

TEST(BuildDpb, WithASevenCharacterKeyWritesSixteenBytes) {
    // The first seven bytes are the block without a key. The key adds 20, then its length 7, then
    // its seven characters without a terminator: 7 + 2 + 7 = 16.
    const std::vector<unsigned char> expected = {1, 5, 1, 90, 24, 1, 0, 20, 7, 'K', 'e', 'y', '=', '7', ' ', 'x'};
    EXPECT_EQ(Block("Key=7 x"), expected);
}

TEST(BuildDpb, WithoutTheForcedWritesItemKeepsTheOthersInOrder) {
    EXPECT_EQ(Block(nullptr, false), (std::vector<unsigned char>{1, 5, 1, 90}));
    EXPECT_EQ(Block("Key=7 x", false),
              (std::vector<unsigned char>{1, 5, 1, 90, 20, 7, 'K', 'e', 'y', '=', '7', ' ', 'x'}));
}

}  // namespace
