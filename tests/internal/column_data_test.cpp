// The copy the text readers make: every length a value may have against
// every room a buffer may give, around the short copy's 4, 8 and 16 bytes.
#include "table/column_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CopyBoundedTest, CopiesWhatFitsAndTerminatesForEveryLengthAndRoom) {
    std::string text;
    for (int i = 0; i < 40; ++i) text += static_cast<char>(i % 5 == 0 ? 0 : 'a' + i);
    for (std::size_t length = 0; length <= 40; ++length) {
        for (std::size_t size = 1; size <= 42; ++size) {
            SCOPED_TRACE("length " + std::to_string(length) + ", room " + std::to_string(size));
            // The source is exactly length bytes long, so that a read past it
            // shows under the sanitizers.
            std::vector<char> source(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
            std::vector<char> dst(size + 4, '#');
            EXPECT_EQ(vorel::CopyBounded(dst.data(), size, source.data(), length), dst.data());
            const std::size_t copied = length < size - 1 ? length : size - 1;
            EXPECT_EQ(std::string(dst.data(), copied), text.substr(0, copied));
            EXPECT_EQ(dst[copied], 0);
            EXPECT_EQ(std::string(dst.data() + copied + 1, dst.size() - copied - 1),
                      std::string(dst.size() - copied - 1, '#'));
        }
    }
}

}  // namespace
