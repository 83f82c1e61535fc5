// CTable values sent to a statement's markers, against the fake client: the
// descriptor each execution sends, the calls around it, blobs written, and
// the refusals.
#include <gtest/gtest.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "fake_control.h"
#include "fake_fixture.h"
#include "last_error.h"
#include "private_library.h"
#include "vorel.h"

namespace {

using vorel_test::Last;

// Drives CTable's parameter setters and its execution methods against a fake client that records
// the calls made to it, then reads those records back to check descriptors, call order and blob
// contents. A typical test sets values on a table, empties the call log, runs a statement and
// compares what was logged. The log and the scripted failures are shared state inside the fake, so
// ClearCalls has to come after the setup and before the step under test, or the counts include
// earlier work. Later tests swap in a client lacking one entry point to see which features fail
// without it.
constexpr const char* kInsert = "INSERT INTO T VALUES (?)";
constexpr const char* kInsertTwo = "INSERT INTO T VALUES (?, ?)";
constexpr const char* kSelectByKey = "SELECT ID, NAME FROM T WHERE ID >= ?";

// Gives the value's object representation in the host's byte order, which is the form the
// descriptor's data is compared in. Use it with plain scalar or client structs: a type with
// padding or pointers would compare bytes that say nothing about its value.
template <typename T>
std::string BytesOf(const T& value) {
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// A blob value travels as an identifier, so this is what a test expects in the descriptor's data
// instead of the blob's contents.
std::string BlobIdBytes(std::uint32_t low) { return BytesOf(fake::BlobId(low)); }

// The bytes the segments put into blobs carried, in order.
std::string SegmentsWritten() {
    std::string bytes;
    // Pieces of different blobs run together here, so a test that compares the result with one
    // value must clear the log first and write one blob.
    for (const fake::Call& call : fake::CallsNamed("isc_put_segment")) bytes += call.Text("segment");
    return bytes;
}

// The order is that of the calls, so a short last piece shows up at the end of the list.
std::vector<std::int64_t> SegmentLengths() {
    std::vector<std::int64_t> lengths;
    for (const fake::Call& call : fake::CallsNamed("isc_put_segment")) lengths.push_back(call.Value("length"));
    return lengths;
}

// Scripts an INSERT ... RETURNING whose row (4, 'four') comes with its
// execution, and gives its text.
std::string ScriptReturning() {
    const std::string sql = "INSERT INTO T VALUES (?, 'four') RETURNING ID, NAME";
    // The default result supplies the column descriptions; the two overrides below change the row
    // and how it is delivered.
    fake::Result returning = fake::DefaultResult();
    returning.rows = {{fake::Value::Long(4), fake::Value::Text("four")}};
    // Without a cursor the row is delivered by isc_dsql_execute2 itself and not by a fetch, which
    // is the path the RETURNING tests need.
    returning.cursor = false;
    fake::SetResultFor(sql, returning);
    return sql;
}

// Adds nothing to the attached fixture beyond a name to group the tests, and serves as the base
// for the fixture that swaps clients.
class ParamsTest : public fake::AttachedTest {};

// Runs the same two statements on a table that never held a value and on one whose values were
// cleared, and expects identical call lists. Neither list has isc_dsql_describe_bind, so
// describing markers is a cost paid for values alone.
TEST_F(ParamsTest, ATableWithoutValuesMakesTheCallsItAlwaysMade) {
    for (const bool cleared : {false, true}) {
        SCOPED_TRACE(cleared ? "values set, then cleared" : "no value ever set");
        CTable table(db);
        if (cleared) {
            ASSERT_TRUE(table.SetLongParamAt(1, 0));
            ASSERT_TRUE(table.SetBlobParamAt("x", 1, 1));
            table.ClearParams();
        }
        // Dropping the log here keeps whatever the setup called out of the exact list compared
        // below.
        fake::ClearCalls();
        ASSERT_TRUE(table.ExecQuery(kSelectByKey));
        EXPECT_EQ(fake::CallNames(),
                  (std::vector<std::string>{"isc_dsql_allocate_statement", "isc_dsql_prepare", "isc_dsql_describe",
                                            "isc_dsql_sql_info", "isc_vax_integer", "isc_vax_integer",
                                            "isc_dsql_execute", "isc_dsql_set_cursor_name", "isc_dsql_fetch"}));
        EXPECT_EQ(fake::CallsNamed("isc_dsql_execute")[0].Value("sqln"), 2) << "the output descriptor";
        fake::ClearCalls();
        ASSERT_TRUE(table.ExecImmediateQuery(kInsert));
        // The query above is still open on this table, so its statement is dealt with by the two
        // free calls before the immediate execution goes out.
        EXPECT_EQ(fake::CallNames(), (std::vector<std::string>{"isc_dsql_free_statement", "isc_dsql_free_statement",
                                                               "isc_dsql_execute_immediate"}));
        EXPECT_FALSE(fake::CallsNamed("isc_dsql_execute_immediate")[0].Has("sqln"));
    }
}

// Checks the type, length, subtype, indicator and bytes sent for the value of each setter. Each
// case gets a new table, so no value from one case can reach the next.
TEST_F(ParamsTest, EachValueGoesInTheHostsOwnType) {
    struct tm when = {};
    // struct tm counts years from 1900 and months from 0, so 124, 1 and 29 mean 29 February 2024,
    // a leap day that a wrong month offset would miss.
    when.tm_year = 124;
    when.tm_mon = 1;
    when.tm_mday = 29;
    when.tm_hour = 1;
    ISC_TIMESTAMP encoded = {};
    encoded.timestamp_date = 60369;  // 29 February 2024
    // The time is in ten-thousandths of a second: one hour is 36000000, and the fraction 1234
    // handed to the setter makes it 36001234.
    encoded.timestamp_time = 3600 * 10000 + 1234;
    // 40000 bytes is past the longest text sent inline, so this value takes the blob path although
    // it is set with the text setter.
    const std::string longText(40000, 't');
    struct Case {
        const char* what;
        std::function<bool(CTable&)> set;
        // The client marks a nullable entry by setting the lowest bit of the type, hence the + 1
        // on the types below.
        short type;  // with the nullable bit: every entry has an indicator
        short length;
        short subtype;
        std::string bytes;  // "" for NULL; a blob's are its identifier
        bool null;
    };
    // The values sit where a wrong conversion shows. The smallest long is written as a subtraction
    // because 2147483648 does not fit a 32-bit literal; (1LL << 53) + 1 has no exact double, so a
    // detour through double would change it; the counted text holds a NUL that a strlen would stop
    // at. Empty text and NULL both have length 0 and differ in the indicator alone, and the null
    // pointers end up exactly like SetNullParamAt, whatever length came with them.
    const Case cases[] = {
        {"text", [](CTable& t) { return t.SetStringParamAt("O'Brien", 0); }, SQL_TEXT + 1, 7, 0, "O'Brien", false},
        {"counted text", [](CTable& t) { return t.SetStringParamAt("a\0b", 3, 0); }, SQL_TEXT + 1, 3, 0,
         std::string("a\0b", 3), false},
        {"empty text", [](CTable& t) { return t.SetStringParamAt("", 0); }, SQL_TEXT + 1, 0, 0, "", false},
        {"short", [](CTable& t) { return t.SetShortParamAt(-32768, 0); }, SQL_SHORT + 1, 2, 0,
         BytesOf<ISC_SHORT>(-32768), false},
        {"long", [](CTable& t) { return t.SetLongParamAt(-2147483647L - 1, 0); }, SQL_LONG + 1, 4, 0,
         BytesOf<ISC_LONG>(-2147483647 - 1), false},
        {"int64", [](CTable& t) { return t.SetInt64ParamAt((1LL << 53) + 1, 0); }, SQL_INT64 + 1, 8, 0,
         BytesOf<ISC_INT64>((1LL << 53) + 1), false},
        {"double", [](CTable& t) { return t.SetDoubleParamAt(0.1, 0); }, SQL_DOUBLE + 1, 8, 0, BytesOf(0.1), false},
        {"true", [](CTable& t) { return t.SetBoolParamAt(true, 0); }, SQL_BOOLEAN + 1, 1, 0, "\x01", false},
        {"false", [](CTable& t) { return t.SetBoolParamAt(false, 0); }, SQL_BOOLEAN + 1, 1, 0, std::string(1, '\0'),
         false},
        {"timestamp", [&](CTable& t) { return t.SetTimestampParamAt(when, 0, 1234); }, SQL_TIMESTAMP + 1, 8, 0,
         BytesOf(encoded), false},
        {"blob", [](CTable& t) { return t.SetBlobParamAt("\0\1", 2, 0); }, SQL_BLOB + 1, 8, 0, "", false},
        {"long text", [&](CTable& t) { return t.SetStringParamAt(longText.c_str(), 0); }, SQL_BLOB + 1, 8,
         isc_blob_text, "", false},
        {"NULL", [](CTable& t) { return t.SetNullParamAt(0); }, SQL_TEXT + 1, 0, 0, "", true},
        {"null text", [](CTable& t) { return t.SetStringParamAt(nullptr, 0); }, SQL_TEXT + 1, 0, 0, "", true},
        {"null counted text", [](CTable& t) { return t.SetStringParamAt(nullptr, 5, 0); }, SQL_TEXT + 1, 0, 0, "",
         true},
        {"null blob", [](CTable& t) { return t.SetBlobParamAt(nullptr, 5, 0); }, SQL_TEXT + 1, 0, 0, "", true},
    };
    // Where long has 32 bits the value 1LL << 40 cannot be held in one, so this check applies to
    // platforms with a 64-bit long.
    if (sizeof(long) == 8) {
        CTable table(db);
        ASSERT_TRUE(table.SetLongParamAt(static_cast<long>(1LL << 40), 0));
        fake::ClearCalls();
        ASSERT_TRUE(table.ExecQuery(kInsert));
        const fake::Call execute = fake::CallsNamed("isc_dsql_execute")[0];
        EXPECT_EQ(execute.Value("type0"), SQL_INT64 + 1) << "a long beyond 32 bits goes as BIGINT";
        EXPECT_EQ(execute.Text("data0"), BytesOf<ISC_INT64>(1LL << 40));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTable table(db);
        ASSERT_TRUE(c.set(table));
        fake::ClearCalls();
        ASSERT_TRUE(table.ExecQuery(kInsert)) << Last().text;
        const std::vector<fake::Call> describes = fake::CallsNamed("isc_dsql_describe_bind");
        // One describe call is enough here: it gives the number of markers, and none of these
        // values needs the markers' types.
        ASSERT_EQ(describes.size(), 1u);
        EXPECT_EQ(describes[0].Value("dialect"), 3);
        const fake::Call execute = fake::CallsNamed("isc_dsql_execute")[0];
        EXPECT_EQ(execute.Value("sqln"), 1);
        EXPECT_EQ(execute.Value("sqld"), 1);
        EXPECT_EQ(execute.Value("type0"), c.type);
        EXPECT_EQ(execute.Value("len0"), c.length);
        EXPECT_EQ(execute.Value("scale0"), 0);
        EXPECT_EQ(execute.Value("subtype0"), c.subtype);
        EXPECT_EQ(execute.Value("ind0"), c.null ? -1 : 0);
        // For a NULL the fake logs no data at all, so the indicator is what carries the meaning.
        EXPECT_EQ(execute.Has("data0"), !c.null);
        // A blob value sends the identifier of the blob written for it.
        const std::vector<fake::Call> blobs = fake::CallsNamed("isc_create_blob2");
        // Clearing the lowest bit removes the nullable flag, so SQL_BLOB + 1 compares equal to
        // SQL_BLOB again.
        const bool blob = (c.type & ~1) == SQL_BLOB;
        // This has to be an ASSERT, since the comparison below indexes blobs[0] when the case is a
        // blob.
        ASSERT_EQ(blobs.size(), blob ? 1u : 0u);
        EXPECT_EQ(execute.Text("data0"),
                  blob ? BlobIdBytes(static_cast<std::uint32_t>(blobs[0].Value("idLow"))) : c.bytes);
    }
}

// Follows two values through four executions with values and one after clearing, to show that the
// table owns its copies and that an execution does not use them up.
TEST_F(ParamsTest, ValuesAreCopiedWhenSetAndSentUntilSetAgainOrCleared) {
    CTable table(db);
    char name[8] = "first";
    ASSERT_TRUE(table.SetLongParamAt(1, 0));
    ASSERT_TRUE(table.SetStringParamAt(name, 1));
    // Overwrites the caller's buffer before the first execution; if the table had kept the
    // pointer, "gone" would be sent in place of "first".
    std::strcpy(name, "gone");
    fake::ClearCalls();
    ASSERT_TRUE(table.ExecQuery(kInsertTwo));
    ASSERT_TRUE(table.ReExecQuery());
    // Replaces position 1 alone. Position 0 must still be sent as it was, and the length must
    // shrink from 5 to 3 along with the text.
    ASSERT_TRUE(table.SetStringParamAt("2nd", 1));
    ASSERT_TRUE(table.ReExecQuery());
    const std::vector<fake::Call> executes = fake::CallsNamed("isc_dsql_execute");
    ASSERT_EQ(executes.size(), 3u);
    // The first two executions ran before the change, so both carry the original values.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(executes[i].Text("data0"), BytesOf<ISC_LONG>(1));
        EXPECT_EQ(executes[i].Text("data1"), "first");
    }
    EXPECT_EQ(executes[2].Text("data0"), BytesOf<ISC_LONG>(1));
    EXPECT_EQ(executes[2].Text("data1"), "2nd");
    EXPECT_EQ(executes[2].Value("len1"), 3);
    EXPECT_EQ(fake::CountOf("isc_dsql_prepare"), 1) << "run again without preparing";
    EXPECT_EQ(fake::CountOf("isc_dsql_describe_bind"), 1) << "markers described once per preparation";
    // A new preparation describes its markers anew.
    ASSERT_TRUE(table.ExecQuery(kInsertTwo));
    // The log has not been cleared since the first ExecQuery, so the total is 2: one describe for
    // each of the two preparations.
    EXPECT_EQ(fake::CountOf("isc_dsql_describe_bind"), 2);
    // Cleared, the values are gone: the statement runs as without any.
    table.ClearParams();
    fake::ClearCalls();
    ASSERT_TRUE(table.ReExecQuery());
    // With no values left there is no describe call either, although the statement still has its
    // two markers.
    EXPECT_EQ(fake::CallNames(), std::vector<std::string>{"isc_dsql_execute"});
    EXPECT_EQ(fake::CallsNamed("isc_dsql_execute")[0].Value("sqln"), 2) << "the output descriptor";
}

// Sanitizers replace the allocator, whose counts then say nothing of the
// library's blocks.
#if defined(__SANITIZE_ADDRESS__)
#define VOREL_TEST_COUNTS_MAPPED_BYTES 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports the sanitizer through __has_feature. The test for it is nested because a
// preprocessor without __has_feature could not parse the call in the same condition.
#define VOREL_TEST_COUNTS_MAPPED_BYTES 0
#endif
#endif
#if !defined(VOREL_TEST_COUNTS_MAPPED_BYTES) && defined(__GLIBC__) && \
    (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
// mallinfo2 came with glibc 2.33. Elsewhere the macro stays undefined, which #if reads as 0, so
// the memory checks drop out while the rest of the test still runs.
#define VOREL_TEST_COUNTS_MAPPED_BYTES 1
#endif

// ClearParams forgets every value, their buffers too: a 64 MB blob's goes
// at once, not with the table. It makes no client call and cannot fail, so
// it leaves the thread's last error as it was.
TEST_F(ParamsTest, ClearParamsLetsGoOfEveryValueAndLeavesTheLastError) {
    CTable table(db);
    // Built before the first reading, so its own 64 MB are already in mappedBefore and a later
    // rise of that size comes from the table's copy. A block this large is served by mmap, which
    // hblkhd counts, and goes back to the system when freed.
    const std::string large(64u << 20, 'b');
#if VOREL_TEST_COUNTS_MAPPED_BYTES
    const std::size_t mappedBefore = mallinfo2().hblkhd;
#endif
    ASSERT_TRUE(table.SetBlobParamAt(large.data(), static_cast<unsigned long>(large.size()), 0));
    ASSERT_TRUE(table.SetStringParamAt("text", 1));
#if VOREL_TEST_COUNTS_MAPPED_BYTES
    EXPECT_GE(mallinfo2().hblkhd, mappedBefore + large.size()) << "the blob's copy";
#endif
    // A refused setter plants a known error, which ClearParams must then leave in place. The
    // values set above are not touched by the refusal.
    EXPECT_FALSE(table.SetLongParamAt(1, -1));
    const long code = Last().code;
    ASSERT_EQ(code, -1);
    fake::ClearCalls();
    table.ClearParams();
    EXPECT_EQ(Last().code, code);
    EXPECT_NE(Last().text.find("position -1"), std::string::npos) << Last().text;
    EXPECT_EQ(fake::CallNames(), std::vector<std::string>{});
#if VOREL_TEST_COUNTS_MAPPED_BYTES
    // Compares against the level with the copy included and not against mappedBefore itself, so
    // some other small mapping does not fail the test.
    EXPECT_LT(mallinfo2().hblkhd, mappedBefore + large.size()) << "the blob's copy is released";
#endif
    // Forgotten, and set again as before.
    ASSERT_TRUE(table.ExecQuery(kInsertTwo));
    EXPECT_EQ(fake::CallsNamed("isc_dsql_execute")[0].Value("sqln"), 2) << "the output descriptor";
    ASSERT_TRUE(table.SetStringParamAt("again", 0));
    ASSERT_TRUE(table.SetNullParamAt(1));
    fake::ClearCalls();
    ASSERT_TRUE(table.ReExecQuery());
    const std::vector<fake::Call> executes = fake::CallsNamed("isc_dsql_execute");
    ASSERT_EQ(executes.size(), 1u);
    EXPECT_EQ(executes[0].Text("data0"), "again");
    EXPECT_EQ(executes[0].Value("ind1"), -1);
    // The second call finds a table that is already empty, which must be harmless.
    table.ClearParams();
    table.ClearParams();
}

// Leaves gaps among the set positions and checks that the lowest marker without a value is named,
// through both ExecQuery and ExecImmediateQuery.
TEST_F(ParamsTest, AMarkerWithoutAValueFailsBeforeAnythingRuns) {
    CTable table(db);
    ASSERT_TRUE(table.SetLongParamAt(1, 0));
    // Sets position 2 and skips 1. The blob is there to show that the check for gaps comes before
    // any blob is written.
    ASSERT_TRUE(table.SetBlobParamAt("abc", 3, 2));
    fake::ClearCalls();
    EXPECT_FALSE(table.ExecQuery("INSERT INTO T VALUES (?, ?, ?)"));
    EXPECT_EQ(Last().code, -1);
    EXPECT_EQ(Last().text, "no value is set for the marker at position 1");
    EXPECT_EQ(fake::CountOf("isc_dsql_execute"), 0);
    EXPECT_EQ(fake::CountOf("isc_create_blob2"), 0) << "no blob is written for a statement that cannot run";
    // Past the values set: the first marker without one is named.
    fake::ClearCalls();
    EXPECT_FALSE(table.ExecImmediateQuery("INSERT INTO T VALUES (?, ?, ?, ?, ?)"));
    EXPECT_EQ(Last().text, "no value is set for the marker at position 1");
    // Closes the gap, so positions 0 to 2 are set and the first of the five markers without a
    // value is now 3.
    ASSERT_TRUE(table.SetLongParamAt(2, 1));
    EXPECT_FALSE(table.ExecImmediateQuery("INSERT INTO T VALUES (?, ?, ?, ?, ?)"));
    EXPECT_EQ(Last().text, "no value is set for the marker at position 3");
    EXPECT_EQ(fake::CountOf("isc_dsql_execute"), 0);
    EXPECT_EQ(fake::Live().statements, 0) << "the immediate execution's statement is released";
}

// The markers' types are described only when a NaN is to be sent, once per
// preparation; a NaN refused sends nothing, and no blob is written for it.
TEST_F(ParamsTest, ANaNIsCheckedAgainstTheDescribedMarkersBeforeAnythingRuns) {
    CTable table(db);
    ASSERT_TRUE(table.SetLongParamAt(1, 0));
    // The NaN stands between a plain value and a blob, so the message must name position 1 and the
    // blob after it must stay unwritten.
    ASSERT_TRUE(table.SetDoubleParamAt(std::numeric_limits<double>::quiet_NaN(), 1));
    ASSERT_TRUE(table.SetBlobParamAt("abc", 3, 2));
    fake::ClearCalls();
    EXPECT_FALSE(table.ExecQuery("INSERT INTO T VALUES (?, ?, ?)"));
    EXPECT_EQ(Last().code, -1);
    EXPECT_EQ(Last().text,
              "the value for the marker at position 1 is NaN, which only a FLOAT or DOUBLE PRECISION "
              "marker takes");
    const std::vector<fake::Call> describes = fake::CallsNamed("isc_dsql_describe_bind");
    // The first describe has room for one entry and learns that there are three markers; the
    // second repeats it with room for all three to get their types.
    ASSERT_EQ(describes.size(), 2u);
    EXPECT_EQ(describes[0].Value("sqln"), 1) << "the count";
    EXPECT_EQ(describes[1].Value("sqln"), 3) << "every marker's type";
    EXPECT_EQ(fake::CountOf("isc_create_blob2"), 0);
    EXPECT_EQ(fake::CountOf("isc_dsql_execute"), 0);
    fake::ClearCalls();
    // The refusal leaves the statement prepared and its marker types known, so running it again
    // fails on the same NaN without asking the client.
    EXPECT_FALSE(table.ReExecQuery());
    EXPECT_EQ(fake::CountOf("isc_dsql_describe_bind"), 0) << "described once per preparation";
    ASSERT_TRUE(table.SetDoubleParamAt(2.5, 1));
    // Replacing the NaN is enough to make the same preparation run.
    EXPECT_TRUE(table.ReExecQuery()) << Last().text;
    EXPECT_EQ(fake::CountOf("isc_dsql_execute"), 1);

    // A describe that fails fails the execution with the client's error.
    ASSERT_TRUE(table.SetDoubleParamAt(-std::numeric_limits<double>::quiet_NaN(), 1));
    fake::ClearCalls();
    // The last argument picks the second call: the count succeeds and the request for the types is
    // the one that fails.
    fake::Fail("isc_dsql_describe_bind", isc_dsql_error, 2);
    EXPECT_FALSE(table.ExecQuery("INSERT INTO T VALUES (?, ?, ?)"));
    EXPECT_EQ(Last().code, isc_dsql_error);
    EXPECT_EQ(fake::CountOf("isc_dsql_execute"), 0);
    // No NaN: the count alone, as before.
    ASSERT_TRUE(table.SetDoubleParamAt(std::numeric_limits<double>::infinity(), 1));
    fake::ClearCalls();
    // Infinity is not a NaN, so the markers' types are not asked for and one describe call
    // remains.
    EXPECT_TRUE(table.ExecQuery("INSERT INTO T VALUES (?, ?, ?)"));
    EXPECT_EQ(fake::CountOf("isc_dsql_describe_bind"), 1);
}

// Values at positions 0, 1 and 4 meet a statement with one marker: position 0 is sent, and the
// blob at 1 is not even written.
TEST_F(ParamsTest, ValuesPastTheMarkersAreIgnored) {
    CTable table(db);
    ASSERT_TRUE(table.SetLongParamAt(1, 0));
    ASSERT_TRUE(table.SetBlobParamAt("abc", 3, 1));
    ASSERT_TRUE(table.SetStringParamAt("x", 4));
    fake::ClearCalls();
    ASSERT_TRUE(table.ExecQuery(kInsert));
    EXPECT_EQ(fake::CallsNamed("isc_dsql_execute")[0].Value("sqld"), 1);
    EXPECT_EQ(fake::CountOf("isc_create_blob2"), 0);
    // A statement without markers gets what it would get without values.
    fake::ClearCalls();
    ASSERT_TRUE(table.ExecQuery("INSERT INTO T VALUES (1)"));
    const fake::Call execute = fake::CallsNamed("isc_dsql_execute")[0];
    // The descriptor has room for 2 columns and uses 0, since the INSERT returns none. With no
    // marker to fill, the table's values do not change what is passed.
    EXPECT_EQ(execute.Value("sqln"), 2) << "the output descriptor";
    EXPECT_EQ(execute.Value("sqld"), 0);
    EXPECT_EQ(fake::CountOf("isc_create_blob2"), 0);
}

// An immediate execution cannot take this route with values, so the table prepares a statement of
// its own, and that statement's lifetime is what the later steps follow.
TEST_F(ParamsTest, ExecImmediateQueryWithValuesPreparesRunsAndReleasesAStatement) {
    CTable table(db);
    ASSERT_TRUE(table.SetStringParamAt("v", 0));
    fake::ClearCalls();
    ASSERT_TRUE(table.ExecImmediateQuery(kInsert));
    EXPECT_EQ(fake::CallNames(), (std::vector<std::string>{"isc_dsql_allocate_statement", "isc_dsql_prepare",
                                                           "isc_dsql_describe_bind", "isc_dsql_execute"}));
    const fake::Call prepare = fake::CallsNamed("isc_dsql_prepare")[0];
    EXPECT_EQ(prepare.Text("sql"), kInsert);
    EXPECT_EQ(prepare.Value("dialect"), 3);
    EXPECT_FALSE(prepare.Has("sqln")) << "no output descriptor";
    EXPECT_EQ(fake::CallsNamed("isc_dsql_execute")[0].Text("data0"), "v");
    // ReExecQuery works from what ExecQuery prepared; the statement kept from an immediate
    // execution does not count.
    EXPECT_FALSE(table.ReExecQuery()) << "nothing is left prepared";
    // The statement that ran stays, to tell the rows it changed, until the
    // next statement of the table.
    EXPECT_EQ(fake::Live().statements, 1);
    fake::ClearCalls();
    ASSERT_TRUE(table.ExecImmediateQuery(kInsert));
    // The kept statement is dropped before its successor is allocated, so repeated immediate
    // executions hold one statement and do not pile up.
    EXPECT_EQ(fake::CallNames(),
              (std::vector<std::string>{"isc_dsql_free_statement", "isc_dsql_allocate_statement", "isc_dsql_prepare",
                                        "isc_dsql_describe_bind", "isc_dsql_execute"}));
    EXPECT_EQ(fake::CallsNamed("isc_dsql_free_statement")[0].Value("option"), DSQL_drop);
    EXPECT_EQ(fake::Live().statements, 1);
    // A statement the client refuses to prepare is released at once.
    fake::Fail("isc_dsql_prepare", isc_dsql_error);
    EXPECT_FALSE(table.ExecImmediateQuery(kInsert));
    EXPECT_EQ(Last().code, isc_dsql_error);
    // Zero covers both: the statement kept from the previous run and the one whose preparation was
    // refused.
    EXPECT_EQ(fake::Live().statements, 0);
}

TEST_F(ParamsTest, BlobsAreWrittenInPiecesIntoANewBlobAtEachExecution) {
    std::string data(150000, '\0');
    // The pattern repeats every 1024 bytes while a full piece is 65535 long, so pieces begin at
    // different points of the pattern and a swapped or repeated piece changes the result.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 >> 2);
    CTable table(db);
    ASSERT_TRUE(table.SetBlobParamAt(data.data(), static_cast<unsigned long>(data.size()), 0));
    fake::ClearCalls();
    ASSERT_TRUE(table.ExecQuery(kInsert));
    // A segment's length is a 16-bit number, so 65535 is the most one call can carry: 150000 - 2 *
    // 65535 leaves 18930.
    EXPECT_EQ(SegmentLengths(), (std::vector<std::int64_t>{65535, 65535, 18930}));
    EXPECT_EQ(SegmentsWritten(), data);
    const fake::Call create = fake::CallsNamed("isc_create_blob2")[0];
    EXPECT_EQ(create.Value("db"), 1001);
    EXPECT_EQ(create.Value("tra"), 2001);
    EXPECT_EQ(create.Value("bpbLength"), 0);
    const std::vector<std::string> names = fake::CallNames();
    const auto closed = std::find(names.begin(), names.end(), "isc_close_blob");
    // The search starts at the close call, so an execution logged before the blob was closed would
    // not be found.
    EXPECT_NE(std::find(closed, names.end(), "isc_dsql_execute"), names.end()) << "the blob is written first";
    EXPECT_EQ(fake::CountOf("isc_close_blob"), 1);
    EXPECT_EQ(fake::Live().blobs, 0);
    // Each execution writes its own blob; an empty one has no piece.
    ASSERT_TRUE(table.SetBlobParamAt("", 0, 0));
    fake::ClearCalls();
    ASSERT_TRUE(table.ReExecQuery());
    EXPECT_EQ(fake::CallNames(), (std::vector<std::string>{"isc_create_blob2", "isc_close_blob", "isc_dsql_execute"}));
    // This is the second blob's identifier, so the one from the first execution was not sent
    // again.
    EXPECT_EQ(fake::CallsNamed("isc_dsql_execute")[0].Text("data0"), BlobIdBytes(90002));
}

TEST_F(ParamsTest, BlobPiecesFollowTheConfiguredSegmentSize) {
    // The blob section sets the piece size: 70000 bytes then go as two pieces of 32768 and a last
    // one of 4464. The value is set as text, so the setting holds for long text as well as for
    // blob values.
    UseConfiguration("[ConfigPath]\nPathName=" + vorel_test::DefaultClientPath() + "\n[Blob]\nSegmentSize=32768\n");
    CTable table(db);
    const std::string text(70000, 'x');
    ASSERT_TRUE(table.SetStringParamAt(text.data(), static_cast<int>(text.size()), 0));
    fake::ClearCalls();
    ASSERT_TRUE(table.ExecQuery(kInsert));
    EXPECT_EQ(SegmentLengths(), (std::vector<std::int64_t>{32768, 32768, 4464}));
    EXPECT_EQ(SegmentsWritten(), text);
}

TEST_F(ParamsTest, AFailedWriteCancelsItsBlobAndRunsNothing) {
    const std::string data(100000, 'b');
    // The three names are the steps of writing a blob in order, so the failure strikes before,
    // during and at the end of the write.
    for (const char* failing : {"isc_create_blob2", "isc_put_segment", "isc_close_blob"}) {
        SCOPED_TRACE(failing);
        CTable table(db);
        ASSERT_TRUE(table.SetBlobParamAt(data.data(), static_cast<unsigned long>(data.size()), 0));
        fake::ClearCalls();
        // 100000 bytes make two pieces, and the second one fails. A scripted failure is used up
        // once it strikes, so it does not reach the next round of the loop.
        fake::Fail(failing, isc_random, std::string(failing) == "isc_put_segment" ? 2 : 1);
        EXPECT_FALSE(table.ExecQuery(kInsert));
        EXPECT_EQ(Last().code, isc_random);
        EXPECT_EQ(fake::CountOf("isc_dsql_execute"), 0);
        // When the creation fails there is no blob to cancel. After a failed piece or a failed
        // close the blob is still open and has to be cancelled.
        EXPECT_EQ(fake::CountOf("isc_cancel_blob"), std::string(failing) == "isc_create_blob2" ? 0 : 1);
        EXPECT_EQ(fake::Live().blobs, 0);
        // The failed write must leave the transaction in a state that can still be committed.
        EXPECT_TRUE(table.Commit());
    }
}

TEST_F(ParamsTest, TheServersRefusalFailsTheExecution) {
    CTable table(db);
    ASSERT_TRUE(table.SetStringParamAt("abc", 0));
    fake::ClearCalls();
    fake::Fail("isc_dsql_execute", isc_convert_error);
    EXPECT_FALSE(table.ExecQuery(kInsert));
    EXPECT_EQ(Last().code, isc_convert_error);
    fake::Fail("isc_dsql_execute", isc_convert_error);
    // The failed execution keeps the statement prepared: this call gets as far as the execution
    // and reports the client's code, not -1 for a missing statement.
    EXPECT_FALSE(table.ReExecQuery());
    EXPECT_EQ(Last().code, isc_convert_error);
    fake::Fail("isc_dsql_describe_bind", isc_dsql_error);
    // Here the failure comes from describing the markers, which an immediate execution does as
    // well when values are set.
    EXPECT_FALSE(table.ExecImmediateQuery(kInsert));
    EXPECT_EQ(Last().code, isc_dsql_error);
}

TEST_F(ParamsTest, PositionsAndArgumentsOutsideTheirRangesAreRefused) {
    CTable table(db);
    struct tm when = {};
    // A day of 0 would not be a proper date; with 1 the refusals below come from the fraction
    // alone.
    when.tm_mday = 1;
    EXPECT_FALSE(table.SetLongParamAt(1, -1));
    EXPECT_EQ(Last().text, "the marker position -1 is outside 0 to 32766");
    // Positions end at 32766, so 32767 is the first one past the range; the last accepted one is
    // tried further down.
    EXPECT_FALSE(table.SetNullParamAt(32767));
    EXPECT_FALSE(table.SetStringParamAt("x", -2, 0));
    EXPECT_FALSE(table.SetTimestampParamAt(when, 0, -1));
    // The fraction counts ten-thousandths of a second, so 9999 is the largest and 10000 would be a
    // whole second.
    EXPECT_FALSE(table.SetTimestampParamAt(when, 0, 10000));
    EXPECT_TRUE(table.SetTimestampParamAt(when, 0, 9999));
    EXPECT_TRUE(table.SetNullParamAt(32766));
    // A setter that succeeds resets the last error that the refusals above had left.
    EXPECT_EQ(Last().code, 0);
}

TEST_F(ParamsTest, ReExecQueryNeedsAStatementThatExecQueryPrepared) {
    CTable table(db);
    fake::ClearCalls();
    EXPECT_FALSE(table.ReExecQuery());
    EXPECT_EQ(Last().code, -1);
    EXPECT_TRUE(fake::Calls().empty());
    ASSERT_TRUE(table.ExecQuery(kSelectByKey));
    fake::Fail("isc_dsql_prepare", isc_dsql_error);
    // The same text was prepared successfully just before, but the failed attempt replaces it, so
    // there is no falling back to the earlier statement.
    EXPECT_FALSE(table.ExecQuery(kSelectByKey));
    fake::ClearCalls();
    EXPECT_FALSE(table.ReExecQuery()) << "the last preparation failed";
    EXPECT_TRUE(fake::Calls().empty());
}

// The name given at the first open stays with the statement through its
// re-executions (measured on Firebird 3), so ReExecQuery does not name it
// again: its execution goes out with the first fetch.
TEST_F(ParamsTest, ReExecQueryOfAQueryStandsOnItsFirstRowUnderTheNameOfItsPreparation) {
    // Follows one prepared query through a re-execution, a rewind and a commit, reading at each
    // step which value and which transaction the execution carried.
    CTable table(db);
    ASSERT_TRUE(table.SetLongParamAt(2, 0));
    ASSERT_TRUE(table.ExecQuery(kSelectByKey));
    EXPECT_EQ(fake::CountOf("isc_dsql_set_cursor_name"), 1);
    // Moves off the first row, so that standing on it after ReExecQuery proves the query was run
    // again.
    ASSERT_TRUE(table.MoveNext());
    fake::ClearCalls();
    ASSERT_TRUE(table.ReExecQuery());
    EXPECT_EQ(fake::CallNames(),
              (std::vector<std::string>{"isc_dsql_free_statement", "isc_dsql_execute", "isc_dsql_fetch"}));
    // DSQL_close ends the open cursor and keeps the statement prepared; DSQL_drop would have
    // forced a new preparation.
    EXPECT_EQ(fake::CallsNamed("isc_dsql_free_statement")[0].Value("option"), DSQL_close);
    EXPECT_EQ(fake::CallsNamed("isc_dsql_execute")[0].Text("data0"), BytesOf<ISC_LONG>(2));
    long id = 0;
    EXPECT_FALSE(table.IsEof());
    EXPECT_EQ(table.GetLongValueAt(id, 0), 1) << "the fake's first row";
    // A rewind sends the values too.
    fake::ClearCalls();
    ASSERT_TRUE(table.SetLongParamAt(3, 0));
    // MoveFirst runs the query again with the values as they are now, so a value changed after the
    // execution takes effect on a rewind.
    ASSERT_TRUE(table.MoveFirst());
    EXPECT_EQ(fake::CallsNamed("isc_dsql_execute")[0].Text("data0"), BytesOf<ISC_LONG>(3));
    // After a commit the statement runs in a new transaction.
    ASSERT_TRUE(table.Commit());
    fake::ClearCalls();
    ASSERT_TRUE(table.ReExecQuery()) << Last().text;
    EXPECT_EQ(fake::CallsNamed("isc_dsql_execute")[0].Value("tra"), 2002);
    EXPECT_FALSE(table.IsEof());
}

// A statement with output columns but no cursor gets its type asked once and then runs through
// isc_dsql_execute2, which takes the marker values and the output row in two separate descriptors.
TEST_F(ParamsTest, AStatementWithAnOutputRowGivesItAtExecution) {
    const std::string sql = ScriptReturning();
    CTable table(db);
    ASSERT_TRUE(table.SetLongParamAt(4, 0));
    fake::ClearCalls();
    ASSERT_TRUE(table.ExecQuery(sql.c_str())) << Last().text;
    EXPECT_EQ(fake::CountOf("isc_dsql_sql_info"), 1);
    EXPECT_EQ(fake::CallsNamed("isc_dsql_sql_info")[0].Text("items"), std::string(1, isc_info_sql_stmt_type));
    EXPECT_EQ(fake::CountOf("isc_dsql_execute"), 0);
    const fake::Call execute = fake::CallsNamed("isc_dsql_execute2")[0];
    // One entry in the input descriptor for the marker and two in the output descriptor for ID and
    // NAME.
    EXPECT_EQ(execute.Value("sqln"), 1);
    EXPECT_EQ(execute.Value("outSqln"), 2);
    ASSERT_FALSE(table.IsEof());
    long id = 0;
    char name[8];
    EXPECT_EQ(table.GetLongValueAt(id, 0), 4);
    EXPECT_STREQ(table.GetStringValueAt(name, sizeof name, 1), "four");
    ASSERT_TRUE(table.ReExecQuery());
    EXPECT_FALSE(table.IsEof());
    EXPECT_EQ(fake::CountOf("isc_dsql_sql_info"), 1) << "asked once per preparation";
    EXPECT_EQ(fake::CountOf("isc_dsql_execute2"), 2);
}

// Up to the longest text a VARCHAR holds the value goes as text; one byte
// more and it goes into a text blob.
TEST_F(ParamsTest, TextPastTheLongestVarcharGoesAsATextBlob) {
    struct Case {
        std::size_t length;
        bool blob;
    };
    // Tries one byte below the limit, the limit itself and one byte above it.
    for (const Case& c : {Case{32764, false}, Case{32765, false}, Case{32766, true}}) {
        SCOPED_TRACE(c.length);
        const std::string text(c.length, 't');
        CTable table(db);
        ASSERT_TRUE(table.SetStringParamAt(text.data(), static_cast<int>(text.size()), 0));
        fake::ClearCalls();
        ASSERT_TRUE(table.ExecQuery(kInsert)) << Last().text;
        const fake::Call execute = fake::CallsNamed("isc_dsql_execute").at(0);
        EXPECT_EQ(fake::CountOf("isc_create_blob2"), c.blob ? 1 : 0);
        if (c.blob) {
            EXPECT_EQ(execute.Value("type0") & ~1, SQL_BLOB);
            EXPECT_EQ(execute.Value("subtype0"), 1) << "a text blob";
            EXPECT_EQ(SegmentsWritten(), text);
        } else {
            EXPECT_NE(execute.Value("type0") & ~1, SQL_BLOB);
            // A search and not an equality, so the check accepts text sent with or without a
            // length in front of it.
            EXPECT_NE(execute.Text("data0").find(text), std::string::npos);
        }
        EXPECT_TRUE(table.Commit());
    }
}

// An INSERT with values adds the description of its markers and nothing
// else: no question about its type, and a plain execution.
TEST_F(ParamsTest, AnInsertWithValuesAddsOnlyTheDescriptionOfItsMarkers) {
    // The statement has no output columns, so its type is not needed; the RETURNING tests cover
    // the kind that does ask.
    CTable table(db);
    ASSERT_TRUE(table.SetLongParamAt(5, 0));
    fake::ClearCalls();
    ASSERT_TRUE(table.ExecQuery(kInsert));
    EXPECT_EQ(fake::CountOf("isc_dsql_describe_bind"), 1);
    EXPECT_EQ(fake::CountOf("isc_dsql_sql_info"), 0);
    EXPECT_EQ(fake::CountOf("isc_dsql_execute"), 1);
    EXPECT_EQ(fake::CountOf("isc_dsql_execute2"), 0);
    const std::vector<std::string> names = fake::CallNames();
    const auto described = std::find(names.begin(), names.end(), "isc_dsql_describe_bind");
    // If the describe call were missing, the search would begin at the end, find nothing and fail
    // as well.
    EXPECT_NE(std::find(described, names.end(), "isc_dsql_execute"), names.end()) << "described before it runs";
}

// A write that fails in the middle of a blob ends the execution there: no
// later piece is written into the blob, which is cancelled, and nothing runs.
TEST_F(ParamsTest, AFailedPieceInTheMiddleOfABlobEndsItsWrite) {
    // 150000 bytes make three pieces, so a failure on the second leaves one that must not follow.
    const std::string data(150000, 'm');
    CTable table(db);
    ASSERT_TRUE(table.SetBlobParamAt(data.data(), static_cast<unsigned long>(data.size()), 0));
    fake::ClearCalls();
    fake::Fail("isc_put_segment", isc_random, 2);
    EXPECT_FALSE(table.ExecQuery(kInsert));
    EXPECT_EQ(Last().code, isc_random);
    EXPECT_EQ(fake::CountOf("isc_put_segment"), 2) << "no third piece";
    EXPECT_EQ(fake::CountOf("isc_cancel_blob"), 1);
    EXPECT_EQ(fake::CountOf("isc_close_blob"), 0);
    EXPECT_EQ(fake::CountOf("isc_dsql_execute"), 0);
    EXPECT_EQ(fake::Live().blobs, 0);
}

// A statement that gives its row at execution but has none this time: the
// execution succeeds and the table is at its end, after a run again too.
TEST_F(ParamsTest, AnExecutionThatGivesNoRowStandsAtTheEnd) {
    const std::string sql = ScriptReturning();
    CTable table(db);
    ASSERT_TRUE(table.SetLongParamAt(4, 0));
    // 100 is the client's status for no row. It is scripted for one call, which is why it is set
    // again before the second run.
    fake::Return("isc_dsql_execute2", 100);
    ASSERT_TRUE(table.ExecQuery(sql.c_str())) << Last().text;
    EXPECT_TRUE(table.IsEof());
    EXPECT_EQ(fake::CountOf("isc_dsql_execute2"), 1);
    fake::Return("isc_dsql_execute2", 100);
    ASSERT_TRUE(table.ReExecQuery()) << Last().text;
    EXPECT_TRUE(table.IsEof());
    EXPECT_EQ(fake::CountOf("isc_dsql_execute2"), 2);
    EXPECT_TRUE(table.Commit());
}

// More markers than the description's first guess: values for all but the
// last, which is named (the sanitizer build checks the descriptor's bounds).
TEST_F(ParamsTest, TheFirstMarkerPastTheValuesSetIsNamedAmongMany) {
    CTable table(db);
    // Fills positions 0 to 7 for a statement with nine markers, so the missing one is the last, at
    // position 8.
    for (int position = 0; position < 8; ++position) ASSERT_TRUE(table.SetLongParamAt(position, position));
    fake::ClearCalls();
    EXPECT_FALSE(table.ExecQuery("INSERT INTO T VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    EXPECT_EQ(Last().code, -1);
    EXPECT_EQ(Last().text, "no value is set for the marker at position 8");
    EXPECT_EQ(fake::CountOf("isc_dsql_execute"), 0);
    ASSERT_TRUE(table.SetLongParamAt(8, 8));
    // The refused execution left the statement prepared, so supplying the missing value is enough
    // to run it.
    ASSERT_TRUE(table.ReExecQuery()) << Last().text;
    const fake::Call execute = fake::CallsNamed("isc_dsql_execute").at(0);
    EXPECT_EQ(execute.Value("sqld"), 9);
    EXPECT_EQ(execute.Text("data8"), BytesOf<ISC_LONG>(8));
}

// Starts out attached through the base fixture and then moves to a client without one function, so
// a test calls Use before it makes its table.
class ParamsWithoutEntryTest : public ParamsTest {
protected:
    // Attached on a client that lacks the entry point.
    void Use(const std::string& function) {
        // The attachment belongs to the client in use, so it has to be given up before that client
        // is replaced.
        db.Disconnect();
        UseClient(fake::ClientPathWithout(function));
        // An ASSERT in a helper returns from the helper alone, so after a failed connection the
        // test body still goes on and fails further down.
        ASSERT_TRUE(db.Connect("user", "password"));
        fake::ClearCalls();
    }
};

TEST_F(ParamsWithoutEntryTest, WithoutTheMarkersDescriptionNoValueIsSent) {
    Use("isc_dsql_describe_bind");
    CTable table(db);
    ASSERT_TRUE(table.SetLongParamAt(1, 0));
    EXPECT_FALSE(table.ExecQuery(kInsert));
    // The error names the missing function, so a caller can tell an old client from a bad
    // statement.
    EXPECT_NE(Last().text.find("isc_dsql_describe_bind"), std::string::npos) << Last().text;
    EXPECT_EQ(fake::CountOf("isc_dsql_execute"), 0);
    table.ClearParams();
    EXPECT_TRUE(table.ExecQuery("SELECT ID FROM T")) << "a table without values does not need it";
}

TEST_F(ParamsWithoutEntryTest, WithoutBlobWritingOnlyBlobValuesAreRefused) {
    Use("isc_create_blob2");
    CTable table(db);
    ASSERT_TRUE(table.SetLongParamAt(1, 0));
    EXPECT_TRUE(table.ExecQuery(kInsert));
    ASSERT_TRUE(table.SetBlobParamAt("x", 1, 0));
    EXPECT_FALSE(table.ReExecQuery());
    EXPECT_NE(Last().text.find("isc_create_blob2"), std::string::npos) << Last().text;
    // The one execution is the first, with the long value; the blob value was refused before the
    // second could run.
    EXPECT_EQ(fake::CountOf("isc_dsql_execute"), 1);
}

TEST_F(ParamsWithoutEntryTest, WithoutTheEncoderNoTimestampIsSet) {
    Use("isc_encode_timestamp");
    CTable table(db);
    struct tm when = {};
    when.tm_mday = 1;
    // The timestamp is encoded when it is set and not when it is sent, so the missing function
    // shows up in the setter.
    EXPECT_FALSE(table.SetTimestampParamAt(when, 0));
    EXPECT_NE(Last().text.find("isc_encode_timestamp"), std::string::npos) << Last().text;
    EXPECT_TRUE(table.ExecQuery(kSelectByKey));
    EXPECT_EQ(fake::CountOf("isc_dsql_describe_bind"), 0) << "no value was set";
}

// Running and losing the row is accepted here: plain isc_dsql_execute has no place for an output
// row, so the table stands at its end, and the statement's type is not asked.
TEST_F(ParamsWithoutEntryTest, WithoutExecute2AnOutputRowIsLostAsWithoutValues) {
    const std::string sql = ScriptReturning();
    Use("isc_dsql_execute2");
    CTable table(db);
    ASSERT_TRUE(table.SetLongParamAt(4, 0));
    EXPECT_TRUE(table.ExecQuery(sql.c_str()));
    EXPECT_TRUE(table.IsEof());
    EXPECT_EQ(fake::CountOf("isc_dsql_sql_info"), 0);
    EXPECT_EQ(fake::CountOf("isc_dsql_execute"), 1);
}

}  // namespace
