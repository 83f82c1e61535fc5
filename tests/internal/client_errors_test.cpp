// The client's errors (an IStatus's, or a status vector) copied as a status
// vector of the isc_* calls for the library's diagnostics: every kind of
// entry taken whole, a string counted apart from its bytes as three
// entries, and the copy cut before an entry that would not fit.
#include <gtest/gtest.h>

#include <ibase.h>

#include <cstdint>
#include <vector>

#include "client/object_interface.h"

namespace {

TEST(ClientErrorsTest, EachEntryIsCopiedWholeAndTheCopyEndsWhereItFits) {
    static const char kCounted[] = "T.NAME (no terminator after it)";
    static const char kText[] = "INSERT";
    const intptr_t counted = reinterpret_cast<intptr_t>(kCounted);
    const intptr_t text = reinterpret_cast<intptr_t>(kText);
    const std::vector<intptr_t> errors = {isc_arg_gds,     isc_random, isc_arg_cstring, 6,
                                          counted,         isc_arg_gds, isc_string_truncation,
                                          isc_arg_string,  text,        isc_arg_number,
                                          42,              isc_arg_end};
    struct Case {
        const char* what;
        unsigned length;              // the room of the copy
        std::vector<intptr_t> copy;   // what it holds
    };
    const Case cases[] = {
        {"room for all", 20, errors},
        {"room for all, exactly", 12, errors},
        {"cut before the counted string, which does not fit whole", 5, {isc_arg_gds, isc_random, isc_arg_end}},
        {"cut after the counted string", 7, {isc_arg_gds, isc_random, isc_arg_cstring, 6, counted, isc_arg_end}},
        {"room for the end alone", 1, {isc_arg_end}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<intptr_t> vector(c.length + 1, -7);
        vorel::CopyErrors(errors.data(), vector.data(), c.length);
        EXPECT_EQ(std::vector<intptr_t>(vector.begin(), vector.begin() + static_cast<long>(c.copy.size())), c.copy);
        EXPECT_EQ(vector[c.length], -7) << "nothing written past the room";
    }
    intptr_t none[2] = {-7, -7};
    vorel::CopyErrors(nullptr, none, 2);
    EXPECT_EQ(none[0], isc_arg_end) << "no errors: an empty vector";
}

}  // namespace
