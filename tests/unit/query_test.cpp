// CTable query preparation, output descriptor, column buffers and execution,
// against the fake client; and what the library allocates, seen through
// malloc, calloc and realloc replaced in this test program (on Windows, in
// the library's import table).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "fake_control.h"
#include "fake_fixture.h"
#include "test_platform.h"
#include "vorel.h"

// Sanitizers replace the allocator themselves; the allocation tests are
// skipped there.
#if defined(__SANITIZE_ADDRESS__)
#define VOREL_TEST_SEES_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VOREL_TEST_SEES_ALLOCATIONS 0
#endif
#endif
#ifndef VOREL_TEST_SEES_ALLOCATIONS
#define VOREL_TEST_SEES_ALLOCATIONS 1
#endif
#if VOREL_TEST_INTERPOSES_MALLOC
#include <link.h>
#endif

namespace {

// What the allocation functions of this program record while a test has
// switched them on. They never allocate themselves.
struct AllocationLog {
    // One recorded allocation. Frees are not logged, so an entry can outlive its block and the
    // same address can appear more than once.
    struct Block {
        void* address = nullptr;
        std::size_t size = 0;
    };

    // The range is half open: libraryBegin belongs to it, libraryEnd does not. A zero libraryBegin
    // also means that the library has not been looked up yet, and the next user of the log looks
    // it up.
    std::uintptr_t libraryBegin = 0;  // the code of libvorel.so
    std::uintptr_t libraryEnd = 0;
    bool recording = false;
    int fromLibrary = 0;  // allocations made by the library's own code
    // A fixed array, because growing a container here would call the very functions being
    // recorded. Once 1024 blocks are in it, further allocations still raise fromLibrary but can no
    // longer be found by address.
    Block blocks[1024];
    int blockCount = 0;
    // Works whether or not recording is on, and for one allocation: the match resets it to 0.
    // Tests therefore read 0 here afterwards as proof that the expected allocation was really
    // asked for.
    std::size_t failSize = 0;  // the next allocation of this size, from anywhere, fails
};

// Its initial values are constants, so it is usable by allocations made during program start,
// before main and before other globals are constructed.
AllocationLog allocationLog;

// False when the allocation is to fail.
[[maybe_unused]] bool Admit(std::size_t size) {
    AllocationLog& log = allocationLog;
    // The match is on the exact size, so a test must work out the byte count the library asks for.
    // A request for 0 bytes cannot be made to fail, since 0 means that nothing is armed.
    if (log.failSize != 0 && size == log.failSize) {
        // Disarmed before the refusal is returned, so a retry with the same size succeeds. Several
        // tests rely on this to show that the object recovers.
        log.failSize = 0;
        return false;
    }
    return true;
}

// Counts an allocation when its caller is the library's own code.
[[maybe_unused]] void Note(const void* caller, void* block, std::size_t size) {
    // The caller must be the return address taken in the allocation function itself. Memory that
    // another module allocates on the library's behalf has a return address outside the range and
    // is not counted.
    AllocationLog& log = allocationLog;
    if (!log.recording || block == nullptr) return;
    const auto address = reinterpret_cast<std::uintptr_t>(caller);
    if (address < log.libraryBegin || address >= log.libraryEnd) return;
    ++log.fromLibrary;
    // The count above goes up even when the array is full, so Count stays exact while the list of
    // blocks stops growing.
    if (log.blockCount < static_cast<int>(sizeof log.blocks / sizeof log.blocks[0]))
        log.blocks[log.blockCount++] = {block, size};
}

}  // namespace

#if VOREL_TEST_SEES_ALLOCATIONS && VOREL_TEST_INTERPOSES_MALLOC
extern "C" {
// The C library's own entry points. The replacements below have to call these, because calling
// malloc from malloc would recurse without end.
void* __libc_malloc(std::size_t size) noexcept;
void* __libc_calloc(std::size_t count, std::size_t size) noexcept;
void* __libc_realloc(void* block, std::size_t size) noexcept;

// Defined in the executable, this takes the place of the C library's malloc for the whole process,
// including shared libraries. The log therefore has to sort the callers by address.
void* malloc(std::size_t size) noexcept {
    // Level 0 is the code that called this function. Taken inside Note it would point into this
    // function instead, and no allocation would be credited to the library.
    const void* caller = __builtin_return_address(0);
    if (!Admit(size)) return nullptr;
    void* block = __libc_malloc(size);
    Note(caller, block, size);
    return block;
}

void* calloc(std::size_t count, std::size_t size) noexcept {
    const void* caller = __builtin_return_address(0);
    // The log and the armed failure see one total, so calloc(4, 8) matches a failSize of 32. The
    // real calloc still gets both factors and does its own overflow check.
    if (!Admit(count * size)) return nullptr;
    void* block = __libc_calloc(count, size);
    Note(caller, block, count * size);
    return block;
}

void* realloc(void* previous, std::size_t size) noexcept {
    const void* caller = __builtin_return_address(0);
    // Refused before the previous block is touched, so that block stays valid and still belongs to
    // the caller, as after a genuine realloc failure.
    if (!Admit(size)) return nullptr;
    void* block = __libc_realloc(previous, size);
    // A resized block is logged as a new entry and the old entry stays. Searches run from the
    // newest entry backwards for this reason.
    Note(caller, block, size);
    return block;
}
}  // extern "C"

// So that C++ allocations by the library's code count as well.
void* operator new(std::size_t size) {
    // Memory comes straight from __libc_malloc: going through the malloc above would make this
    // function the caller and hide the library. Admit is not asked, so an armed failure passes
    // these allocations by. Size 0 becomes 1 because operator new must return a non-null pointer.
    const void* caller = __builtin_return_address(0);
    void* block = __libc_malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    Note(caller, block, size);
    return block;
}

// Replaced separately because the standard array form calls operator new from inside the C++
// runtime. The return address would then lie in the runtime, and the library's array allocations
// would go uncounted.
void* operator new[](std::size_t size) {
    const void* caller = __builtin_return_address(0);
    void* block = __libc_malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    Note(caller, block, size);
    return block;
}
#endif

namespace {

#if !VOREL_TEST_INTERPOSES_MALLOC
// The library's imports of the allocator, pointed at these; its operator
// new calls the same malloc.
void* (*libraryMalloc)(std::size_t) = nullptr;
// These pointers hold the functions the imports led to before they were redirected. The
// intercepting functions call through them, so each must be set before the library allocates
// again.
void* (*libraryCalloc)(std::size_t, std::size_t) = nullptr;
void* (*libraryRealloc)(void*, std::size_t) = nullptr;

// Reached through the library's import table, so allocations by the test program itself do not
// pass here and cannot use up an armed failure.
void* InterceptedMalloc(std::size_t size) {
    const void* caller = __builtin_return_address(0);
    if (!Admit(size)) return nullptr;
    void* block = libraryMalloc(size);
    Note(caller, block, size);
    return block;
}

void* InterceptedCalloc(std::size_t count, std::size_t size) {
    const void* caller = __builtin_return_address(0);
    if (!Admit(count * size)) return nullptr;
    void* block = libraryCalloc(count, size);
    Note(caller, block, count * size);
    return block;
}

void* InterceptedRealloc(void* previous, std::size_t size) {
    // Again taken here rather than in a shared helper, since one more call level would replace the
    // library's address with one in this program.
    const void* caller = __builtin_return_address(0);
    if (!Admit(size)) return nullptr;
    void* block = libraryRealloc(previous, size);
    Note(caller, block, size);
    return block;
}

// Finds the library's image and points its allocator imports at the above.
void FindLibrary() {
    if (!vorel_test::ModuleRange(vorel_test::kLibraryFile, allocationLog.libraryBegin, allocationLog.libraryEnd))
        return;
    // Reused for the three imports. It is copied only when InterceptImport reports success, so an
    // import that is not found leaves its pointer null.
    void* original = nullptr;
    if (vorel_test::InterceptImport(vorel_test::kLibraryFile, "malloc", reinterpret_cast<void*>(&InterceptedMalloc),
                                    &original))
        libraryMalloc = reinterpret_cast<void* (*)(std::size_t)>(original);
    if (vorel_test::InterceptImport(vorel_test::kLibraryFile, "calloc", reinterpret_cast<void*>(&InterceptedCalloc),
                                    &original))
        libraryCalloc = reinterpret_cast<void* (*)(std::size_t, std::size_t)>(original);
    if (vorel_test::InterceptImport(vorel_test::kLibraryFile, "realloc",
                                    reinterpret_cast<void*>(&InterceptedRealloc), &original))
        libraryRealloc = reinterpret_cast<void* (*)(void*, std::size_t)>(original);
}
#else
// Finds the executable code of the libvorel.so this process loaded.
int FindLibrary(dl_phdr_info* info, std::size_t, void*) {
    // The main program is listed with an empty name, and the pointer is checked for null before a
    // string is built from it.
    const std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
    const std::string suffix = "/libvorel.so";
    // The leading slash in the suffix demands the complete file name, so a name such as
    // /x/notlibvorel.so does not match. The length test has to come first: with a shorter name the
    // subtraction would wrap and compare would throw. Returning 0 makes dl_iterate_phdr go on to
    // the next module.
    if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        // Return addresses lie in code, so the read-only and data segments are skipped. The first
        // loadable executable segment is taken as the library's code.
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0) continue;
        // The header gives addresses relative to where the module was loaded, so the load base is
        // added to get the address seen at run time.
        allocationLog.libraryBegin = info->dlpi_addr + segment.p_vaddr;
        allocationLog.libraryEnd = allocationLog.libraryBegin + segment.p_memsz;
        return 1;
    }
    return 0;
}

// The two functions share a name. dl_iterate_phdr's parameter type picks the callback overload
// above, not this one.
void FindLibrary() { dl_iterate_phdr(FindLibrary, nullptr); }
#endif

// Records what the library allocates between construction and destruction.
class LibraryAllocations {
public:
    // Recording is switched on last, so that what FindLibrary allocates and the reset of the
    // counters stay out of the result. The log is global: a second object alive at the same time
    // would clear the first one's counts, so the tests keep one at a time.
    LibraryAllocations() {
        if (allocationLog.libraryBegin == 0) FindLibrary();
        allocationLog.fromLibrary = 0;
        allocationLog.blockCount = 0;
        allocationLog.recording = true;
    }
    ~LibraryAllocations() { allocationLog.recording = false; }

    int Count() const { return allocationLog.fromLibrary; }
    // The size of the block last recorded at this address (an earlier one
    // there was freed since); 0 when none was recorded.
    std::size_t SizeOf(const void* address) const {
        // Newest first, because the allocator may hand out an address again after a free and the
        // latest size is the one in force.
        for (int i = allocationLog.blockCount - 1; i >= 0; --i)
            if (allocationLog.blocks[i].address == address) return allocationLog.blocks[i].size;
        return 0;
    }
    // The descriptor the library allocated for this many columns.
    const XSQLDA* Descriptor(int columns) const {
        // The size is compared before sqln is read, so a block is looked into as a descriptor only
        // when it is large enough. The sqln check then tells it from another block of equal size.
        // Ask while the query is still prepared, as the log does not know about frees.
        for (int i = allocationLog.blockCount - 1; i >= 0; --i) {
            const auto* descriptor = static_cast<const XSQLDA*>(allocationLog.blocks[i].address);
            if (allocationLog.blocks[i].size == XSQLDA_LENGTH(columns) && descriptor->sqln == columns)
                return descriptor;
        }
        return nullptr;
    }
};

// Makes the next allocation of exactly this size fail.
void FailNextAllocationOf(std::size_t size) {
    // The library is looked up before the failure is armed. The look-up may allocate, and a
    // request of the same size would otherwise use up the failure meant for the library.
    if (allocationLog.libraryBegin == 0) FindLibrary();
    allocationLog.failSize = size;
}

// The first value is the type, the third the length in bytes. The type's low bit is clear, which
// makes the column one that cannot be NULL.
fake::Column LongColumn(const std::string& name) { return {SQL_LONG, 0, 4, 0, name}; }

// A result of the given number of SQL_LONG columns C0, C1, ... and one row
// holding 0, 10, 20, ...
fake::Result LongColumns(int count) {
    fake::Result result;
    fake::Row row;
    for (int i = 0; i < count; ++i) {
        result.columns.push_back(LongColumn("C" + std::to_string(i)));
        row.push_back(fake::Value::Long(i * 10));
    }
    result.rows.push_back(row);
    return result;
}

// Base of the tests below. It makes sure that an armed allocation failure does not outlive the
// test that armed it.
class QueryTest : public fake::AttachedTest {
protected:
    void TearDown() override {
        // Disarmed before the base class cleans up. A test that stopped early may have left the
        // failure armed, and it would then strike during the clean-up or in a later test.
        allocationLog.failSize = 0;
        fake::AttachedTest::TearDown();
    }
};

TEST_F(QueryTest, TwoColumnQueryIsPreparedDescribedOnceAndExecuted) {
    CTable table(db);
    // Cleared after the table is constructed, so the list compared below holds what ExecQuery
    // itself calls. It contains no isc_start_transaction: the transaction 2001 passed to prepare
    // was already running.
    fake::ClearCalls();
    ASSERT_TRUE(table.ExecQuery("SELECT ID, NAME FROM T"));
    // The statement's type (isc_dsql_sql_info) tells a cursor from a row
    // given at execution.
    EXPECT_EQ(fake::CallNames(),
              (std::vector<std::string>{"isc_dsql_allocate_statement", "isc_dsql_prepare", "isc_dsql_describe",
                                        "isc_dsql_sql_info", "isc_vax_integer", "isc_vax_integer", "isc_dsql_execute",
                                        "isc_dsql_set_cursor_name", "isc_dsql_fetch"}));
    const fake::Call prepare = fake::CallsNamed("isc_dsql_prepare")[0];
    EXPECT_EQ(prepare.Value("tra"), 2001);
    EXPECT_EQ(prepare.Value("stmt"), 3001);
    // A length of 0 tells the client that the SQL text ends at its terminating zero.
    EXPECT_EQ(prepare.Value("length"), 0);
    EXPECT_EQ(prepare.Text("sql"), "SELECT ID, NAME FROM T");
    EXPECT_EQ(prepare.Value("dialect"), 3);
    // The first descriptor has room for two columns. This query has exactly two, so the first
    // describe is enough and no second one appears in the list.
    EXPECT_EQ(prepare.Value("sqln"), 2);
    const fake::Call describe = fake::CallsNamed("isc_dsql_describe")[0];
    EXPECT_EQ(describe.Value("dialect"), 3);
    EXPECT_EQ(describe.Value("sqln"), 2);
    const fake::Call execute = fake::CallsNamed("isc_dsql_execute")[0];
    EXPECT_EQ(execute.Value("tra"), 2001);
    EXPECT_EQ(execute.Value("stmt"), 3001);
    EXPECT_EQ(execute.Value("dialect"), 3);
    EXPECT_EQ(execute.Value("sqln"), 2) << "the output descriptor in the descriptor position";
    EXPECT_EQ(fake::CallsNamed("isc_dsql_fetch")[0].Value("dialect"), 3);
    EXPECT_EQ(table.GetNumberOfFields(), 2);
    EXPECT_FALSE(table.IsEof());
}

// sqln is the room in a descriptor and sqld the number of columns the statement has. With 7
// columns the first describe goes in with sqln 2 and comes back with sqld 7, so a descriptor for 7
// is made and described again. With 1 column the room for 2 is kept, which is why the expected
// sqln is not always the column count.
TEST_F(QueryTest, WiderQueriesAreDescribedAgainIntoAnExactDescriptor) {
    for (const int columns : {1, 2, 3, 7, 40}) {
        SCOPED_TRACE(std::to_string(columns) + " columns");
        fake::SetResult(LongColumns(columns));
        CTable table(db);
        fake::ClearCalls();
        ASSERT_TRUE(table.ExecQuery("SELECT * FROM T"));
        const std::vector<fake::Call> describes = fake::CallsNamed("isc_dsql_describe");
        ASSERT_EQ(describes.size(), columns > 2 ? 2u : 1u);
        EXPECT_EQ(describes[0].Value("dialect"), 3);
        EXPECT_EQ(describes[0].Value("sqln"), 2);
        EXPECT_EQ(describes[0].Value("sqld"), columns);
        // The second describe passes 1 as its dialect where the first passes 3. The test pins both
        // values.
        if (columns > 2) {
            EXPECT_EQ(describes[1].Value("dialect"), 1);
            EXPECT_EQ(describes[1].Value("sqln"), columns);
            EXPECT_EQ(describes[1].Value("sqld"), columns);
        }
        const int sqln = columns > 2 ? columns : 2;
        EXPECT_EQ(fake::CallsNamed("isc_dsql_execute")[0].Value("sqln"), sqln);
        EXPECT_EQ(fake::CallsNamed("isc_dsql_fetch")[0].Value("sqln"), sqln);
        ASSERT_EQ(table.GetNumberOfFields(), columns);
        long value = -1;
        for (int i = 0; i < columns; ++i) EXPECT_EQ(table.GetLongValueAt(value, i), i * 10) << "column " << i;
    }
}

// The expected sizes follow from type and length. A varying column of 5 needs a 2-byte length, 5
// characters and a terminator, 8 bytes in all; a text column of 5 needs 6. The other types take
// their length as it is. Character data starts as spaces with a terminator, everything else as
// zeros.
TEST_F(QueryTest, EachColumnGetsABufferSizedAndFilledForItsType) {
    if (!VOREL_TEST_SEES_ALLOCATIONS) GTEST_SKIP() << "the sanitizer owns the allocator";
    struct Case {
        short sqltype;
        short sqllen;
        std::size_t size;     // of the value buffer
        std::string initial;  // its content before the first fetch
    };
    // Built by count, because a string made from a literal would end at its first zero byte.
    const std::string zero8(8, '\0'), zero4(4, '\0'), zero2(2, '\0');
    const Case cases[] = {
        {SQL_VARYING, 5, 8, std::string(2, '\0') + "     " + std::string(1, '\0')},
        {SQL_TEXT, 5, 6, "     " + std::string(1, '\0')},
        {SQL_DOUBLE, 8, 8, zero8},
        {SQL_FLOAT, 4, 4, zero4},
        {SQL_LONG, 4, 4, zero4},
        {SQL_SHORT, 2, 2, zero2},
        {SQL_TIMESTAMP, 8, 8, zero8},
        {SQL_BLOB, 8, 8, zero8},
        {SQL_ARRAY, 8, 8, zero8},
        {SQL_TYPE_TIME, 4, 4, zero4},
        {SQL_TYPE_DATE, 4, 4, zero4},
        {SQL_INT64, 8, 8, zero8},
        {SQL_BOOLEAN, 1, 1, std::string(1, '\0')},
    };
    // Every type twice, the second time nullable; no rows, so no fetch
    // writes into the buffers.
    fake::Result result;
    for (const Case& c : cases) {
        result.columns.push_back({c.sqltype, 0, c.sqllen, 0, "N" + std::to_string(c.sqltype)});
        // The low bit of the type marks a column that may be NULL. The 13 types thus give 26
        // columns, the even indexes not nullable and the odd ones nullable.
        result.columns.push_back({static_cast<short>(c.sqltype | 1), 0, c.sqllen, 0, "Y" + std::to_string(c.sqltype)});
    }
    fake::SetResult(result);
    const int columns = static_cast<int>(result.columns.size());

    CTable table(db);
    // Created before ExecQuery so that the descriptor and every buffer are in the log, and kept to
    // the end of the test because the checks search that log.
    LibraryAllocations allocations;
    ASSERT_TRUE(table.ExecQuery("SELECT * FROM T"));
    ASSERT_TRUE(table.IsEof());
    const XSQLDA* descriptor = allocations.Descriptor(columns);
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(descriptor->version, SQLDA_VERSION1);
    EXPECT_EQ(descriptor->sqld, columns);
    for (int i = 0; i < columns; ++i) {
        // Two neighbouring columns share a case: columns 0 and 1 use cases[0], columns 2 and 3 use
        // cases[1].
        const Case& c = cases[i / 2];
        const XSQLVAR& column = descriptor->sqlvar[i];
        SCOPED_TRACE(std::string(column.aliasname, column.aliasname_length));
        ASSERT_NE(column.sqldata, nullptr);
        EXPECT_EQ(allocations.SizeOf(column.sqldata), c.size);
        EXPECT_EQ(std::string(column.sqldata, c.size), c.initial);
        if (i % 2 == 0) {
            EXPECT_EQ(column.sqlind, nullptr) << "a column that cannot be NULL has no indicator";
        } else {
            ASSERT_NE(column.sqlind, nullptr);
            EXPECT_EQ(allocations.SizeOf(column.sqlind), sizeof(ISC_SHORT));
            // Until a row has been fetched, a nullable column reads as NULL instead of as an empty
            // or zero value.
            EXPECT_EQ(*column.sqlind, -1);
        }
    }
}

TEST_F(QueryTest, TextBuffersKeepTheirTerminatorsThroughFetches) {
    if (!VOREL_TEST_SEES_ALLOCATIONS) GTEST_SKIP() << "the sanitizer owns the allocator";
    fake::Result result;
    result.columns = {{SQL_TEXT, 0, 4, 0, "CH"}, {SQL_VARYING + 1, 0, 4, 0, "VC"}};
    result.rows = {{fake::Value::Text("abcd"), fake::Value::Text("wxyz")},
                   {fake::Value::Text("a"), fake::Value::Null()}};
    fake::SetResult(result);
    CTable table(db);
    LibraryAllocations allocations;
    ASSERT_TRUE(table.ExecQuery("SELECT * FROM T"));
    // Two columns fit the first descriptor, so it is the one in use and is found under the size
    // for 2.
    const XSQLDA* descriptor = allocations.Descriptor(2);
    ASSERT_NE(descriptor, nullptr);
    // These pointers are kept across MoveNext on purpose: each fetch has to fill the same buffers,
    // so what they show afterwards is the new row.
    const char* text = descriptor->sqlvar[0].sqldata;
    const char* varying = descriptor->sqlvar[1].sqldata;
    EXPECT_EQ(std::string(text, 5), std::string("abcd") + '\0');
    // The length comes first, low byte first: 4, 0, then the four characters and the terminator at
    // index 2 + 4 = 6. The explicit count of 7 is needed because the literal contains zero bytes.
    EXPECT_EQ(std::string(varying, 7), std::string("\4\0wxyz\0", 7));
    EXPECT_EQ(*descriptor->sqlvar[1].sqlind, 0);
    ASSERT_TRUE(table.MoveNext());
    EXPECT_EQ(std::string(text, 5), std::string("a   ") + '\0');
    // The second row's value is NULL, so the bytes before the terminator carry no meaning and are
    // not compared.
    EXPECT_EQ(varying[6], '\0');
    EXPECT_EQ(*descriptor->sqlvar[1].sqlind, -1);
}

TEST_F(QueryTest, RowWalkAllocatesNothing) {
    if (!VOREL_TEST_SEES_ALLOCATIONS) GTEST_SKIP() << "the sanitizer owns the allocator";
    fake::Result result;
    result.columns = {LongColumn("ID"), {SQL_VARYING + 1, 0, 20, 0, "NAME"}, {SQL_TEXT, 0, 8, 0, "CODE"}};
    for (int i = 0; i < 2000; ++i)
        result.rows.push_back(
            {fake::Value::Long(i), i % 3 ? fake::Value::Text("name") : fake::Value::Null(), fake::Value::Text("code")});
    fake::SetResult(result);
    CTable table(db);
    {
        // Recorded separately to prove that the log works. If the library's range were wrong, the
        // walk would also count 0 and the test would pass without having checked anything.
        LibraryAllocations preparation;
        ASSERT_TRUE(table.ExecQuery("SELECT * FROM T"));
        EXPECT_GT(preparation.Count(), 0) << "the preparation's allocations are seen";
    }

    long sum = 0;
    int rows = 0;
    int counted = 0;
    bool rewound = false;
    bool positioned = false;
    int allocated = 0;
    // A thread's record of its last failure is made at its first failure,
    // once: the walk below ends with one (a fetch past the end), so one
    // comes before it.
    {
        CTable idle(db);
        EXPECT_FALSE(idle.MoveNext());
    }
    {
        LibraryAllocations walk;
        char text[32];
        long id = 0;
        // ExecQuery has already fetched the first row, so the loop starts from IsEof and advances
        // at the end of each turn. Starting with MoveNext would skip the row with ID 0.
        for (bool row = !table.IsEof(); row; row = table.MoveNext()) {
            sum += table.GetLongValueAt(id, "ID");
            table.GetStringValueAt(text, sizeof text, 1);
            table.GetStringValueAt(text, sizeof text, "CODE");
            // Every by-name reader, in the row's order and out of it, and a
            // name that is not there.
            short shortValue;
            float floatValue;
            double doubleValue;
            bool boolValue;
            table.GetStringValueAt(text, sizeof text, "NAME");
            table.GetShortValueAt(shortValue, "ID");
            table.GetFloatValueAt(floatValue, "CODE");
            table.GetDoubleValueAt(doubleValue, "NAME");
            table.GetNumericValueAt(floatValue, "ID");
            table.GetBoolValueAt(boolValue, "ID");
            table.GetLongValueAt(id, "MISSING");
            table.GetColumnSize("NAME");
            table.GetBlobSize("CODE");
            table.GetBlobValueAt(text, sizeof text, "NAME");
            // The readers of any type: as text, by index and by name, and
            // the wide ones.
            long long wideValue;
            struct tm fields;
            table.GetTextValueAt(text, sizeof text, 0);
            table.GetTextValueAt(text, sizeof text, "NAME");
            table.GetTextValueAt(text, sizeof text, 2);
            table.GetInt64ValueAt(wideValue, "ID");
            table.GetDecimalValueAt(doubleValue, "ID");
            table.GetTimestampValueAt(fields, "CODE");
            if (table.GetNumField("CODE") != 2) ADD_FAILURE() << "CODE is column 2";
            ++rows;
        }
        // One more step past the end, which fails, followed by a rewind, a full count and a jump:
        // these too must get by without allocating.
        table.MoveNext();
        rewound = table.MoveFirst();
        counted = table.GetRecordCount();
        positioned = table.MoveOnN(1500);
        allocated = walk.Count();
    }
    EXPECT_EQ(allocated, 0);
    EXPECT_EQ(rows, 2000);
    // The IDs run from 0 to 1999 and add up to 1999 * 2000 / 2 = 1999000, so each row was seen
    // once.
    EXPECT_EQ(sum, 1999L * 2000 / 2);
    EXPECT_TRUE(rewound);
    EXPECT_EQ(counted, 2000);
    EXPECT_TRUE(positioned);
    long id = 0;
    // MoveOnN counts rows from 1 while the IDs start at 0, so row 1500 holds 1499.
    EXPECT_EQ(table.GetLongValueAt(id, 0), 1499);

    // A statement run again with values no longer than the last ones: the
    // buffers made for them, and for its markers, serve every execution.
    CTable inserts(db);
    // The first execution uses the longest values of the test, 16 characters here and 21 bytes for
    // the blob with its terminator. The buffers made for it are then large enough for all later
    // ones.
    const std::string longest = "the longest name";
    const char blob[] = "a blob of some bytes";
    struct tm when = {};
    // A zeroed tm has day 0, which is no date. Day 1 makes it 1 January 1900.
    when.tm_mday = 1;
    ASSERT_TRUE(inserts.SetLongParamAt(0, 0));
    ASSERT_TRUE(inserts.SetStringParamAt(longest.c_str(), 1));
    ASSERT_TRUE(inserts.SetBlobParamAt(blob, sizeof blob, 2));
    ASSERT_TRUE(inserts.SetTimestampParamAt(when, 3));
    ASSERT_TRUE(inserts.SetDoubleParamAt(0.5, 4));
    ASSERT_TRUE(inserts.ExecQuery("INSERT INTO T VALUES (?, ?, ?, ?, ?)"));
    int executions = 0;
    {
        LibraryAllocations again;
        for (int i = 0; i < 200; ++i) {
            inserts.SetLongParamAt(i, 0);
            // Lengths alternate between 5 and 16, so a buffer has to keep its size when a shorter
            // value comes in between. The blob's length runs from 0 to 20 and includes the empty
            // blob.
            inserts.SetStringParamAt(longest.c_str(), i % 3 == 0 ? 5 : static_cast<int>(longest.size()), 1);
            inserts.SetBlobParamAt(blob, i % sizeof blob, 2);
            inserts.SetTimestampParamAt(when, 3, i);
            // Marker 4 switches between a value and NULL on every turn. Setting NULL must not give
            // up the buffer, or the next value would need a new one.
            if (i % 2 == 0)
                inserts.SetDoubleParamAt(i / 4.0, 4);
            else
                inserts.SetNullParamAt(4);
            if (inserts.ReExecQuery()) ++executions;
        }
        allocated = again.Count();
    }
    EXPECT_EQ(allocated, 0);
    EXPECT_EQ(executions, 200);
}

// The labels, their lengths and look-up hints live in one block allocated
// with the preparation; without it look-ups scan the labels and give the
// same answers.
TEST_F(QueryTest, NamesAreFoundWhenTheirLookUpBlockCannotBeAllocated) {
    if (!VOREL_TEST_SEES_ALLOCATIONS) GTEST_SKIP() << "the sanitizer owns the allocator";
    fake::Result result = LongColumns(7);
    // Columns 2 and 5 now share the label C2, and no column is called C5 any more. The expected
    // answers follow: C2 gives the first match, 2, and C5 gives -1.
    result.columns[5].aliasname = "C2";
    fake::SetResult(result);
    CTable table(db);
    // An int and a pointer, then per column and for a start entry two
    // pointers, two shorts and a label of 33 bytes: 8-byte aligned pieces.
    FailNextAllocationOf(2 * sizeof(void*) + (7 + 1) * (2 * sizeof(void*) + 2 * sizeof(short) + 33 + 3));
    ASSERT_TRUE(table.ExecQuery("SELECT * FROM T"));
    // With 8-byte pointers the armed size is 16 + 8 * (16 + 4 + 36) = 464 bytes. A change to the
    // block's layout shows up here first, because the failure then stays armed.
    EXPECT_EQ(allocationLog.failSize, 0u) << "the block was asked for, and refused";
    const char* names[] = {"C6", "C2", "C3", "C2", "C4", "C5", "C0", "X"};
    const int indexes[] = {6, 2, 3, 2, 4, -1, 0, -1};
    // The names are asked out of column order, with a repeat and with one that does not exist. The
    // second pass begins right after that failed look-up, so an answer may not depend on what was
    // asked before.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < 8; ++i) EXPECT_EQ(table.GetNumField(names[i]), indexes[i]) << names[i];
    long value = 0;
    // The value is 20, from column 2; column 5 with the same label holds 50.
    EXPECT_EQ(table.GetLongValueAt(value, "C2"), 20);
}

TEST_F(QueryTest, BatchRowsAreKeptWithoutAllocatingOnceTheirBufferHasGrown) {
    if (!VOREL_TEST_SEES_ALLOCATIONS) GTEST_SKIP() << "the sanitizer owns the allocator";
    CTable table(db);
    ASSERT_TRUE(table.PrepareBatch("INSERT INTO T VALUES (?, ?)"));
    // Set once for all 200 rows. A parameter keeps its value after AddBatch and ExecBatch until it
    // is set again.
    ASSERT_TRUE(table.SetStringParamAt("first", 1));
    for (int round = 0; round < 2; ++round) {
        // A new log for each round restarts the count. The first round may allocate while its
        // buffer grows; the second has to manage with what is there.
        LibraryAllocations adding;
        for (long i = 0; i < 100; ++i) {
            ASSERT_TRUE(table.SetLongParamAt(i, 0));
            ASSERT_TRUE(table.AddBatch());
        }
        ASSERT_EQ(table.ExecBatch(), 100);
        if (round == 1) {
            EXPECT_EQ(adding.Count(), 0) << "the second hundred rows reuse the first's room";
        }
    }
}

TEST_F(QueryTest, ABatchRowWithoutRoomIsRefusedAndTheRowsBeforeItRun) {
    if (!VOREL_TEST_SEES_ALLOCATIONS) GTEST_SKIP() << "the sanitizer owns the allocator";
    CTable table(db);
    ASSERT_TRUE(table.PrepareBatch("INSERT INTO T VALUES (?, ?)"));
    ASSERT_TRUE(table.SetLongParamAt(1, 0));
    ASSERT_TRUE(table.SetStringParamAt("text", 1));
    ASSERT_TRUE(table.AddBatch());
    // A blob where text went runs the row before it; its own room (its
    // bytes, in a buffer doubled from 4 KB) cannot be had.
    const std::string blob(100000, 'b');
    ASSERT_TRUE(table.SetBlobParamAt(blob.data(), static_cast<unsigned long>(blob.size()), 1));
    // Doubling from 4096 gives 8192, 16384, 32768, 65536 and then 131072, the first size that
    // holds the 100000 bytes.
    FailNextAllocationOf(131072);
    EXPECT_FALSE(table.AddBatch());
    EXPECT_EQ(allocationLog.failSize, 0u) << "the block was asked for, and refused";
    char why[64] = {};
    EXPECT_EQ(GetVorelLastError(why, sizeof why), -1);
    EXPECT_STREQ(why, "out of memory");
    // The change of type already sent the text row to the server inside the failed AddBatch. Its
    // count is kept and reported by this ExecBatch.
    EXPECT_EQ(table.ExecBatch(), 1) << "the row before it ran; the refused row was not added";
    // The parameters survived the refusal, so the same row can be added again without setting
    // them.
    ASSERT_TRUE(table.AddBatch()) << "with room, it is added";
    EXPECT_EQ(table.ExecBatch(), 1);
    // The blob written for the second row has been closed; no blob handle is left open.
    EXPECT_EQ(fake::Live().blobs, 0);
}

TEST_F(QueryTest, TableAllocationFailureGivesNull) {
    if (!VOREL_TEST_SEES_ALLOCATIONS) GTEST_SKIP() << "the sanitizer owns the allocator";
    FailNextAllocationOf(sizeof(CTable));
    // When an allocation function that is declared not to throw returns null, the new expression
    // skips the constructor and yields null. Callers therefore have to test the pointer instead of
    // catching an exception.
    CTable* table = new CTable(db);
    EXPECT_EQ(table, nullptr);
    EXPECT_TRUE(fake::CallNames().empty()) << "no object was built";
    delete table;
}

TEST_F(QueryTest, DatabasePathAllocationFailureIsReportedToTheDebugger) {
    if (!VOREL_TEST_SEES_ALLOCATIONS) GTEST_SKIP() << "the sanitizer owns the allocator";
    const std::string path(300, 'p');
    // The copy needs 300 characters and a terminator, 301 bytes.
    FailNextAllocationOf(path.size() + 1);
    const std::string output = vorel_test::CaptureDebugOutput([&] {
        // Without its path copy the object has no path: nothing is attached.
        CDataBase unnamed(path.c_str());
        EXPECT_FALSE(unnamed.Connect("user", "password"));
    });
    EXPECT_EQ(output, "Allocation error\n");
    EXPECT_TRUE(fake::CallNames().empty());
}

TEST_F(QueryTest, UnsupportedColumnTypesFailAndLeaveEarlierWorkPending) {
    struct Case {
        short sqltype;
        const char* name;
    };
    // SQL_BOOLEAN is bound (a 1-byte buffer) and is no longer among them.
    const Case cases[] = {{SQL_D_FLOAT, "SQL_D_FLOAT"}, {SQL_D_FLOAT + 1, "nullable SQL_D_FLOAT"},
                          {SQL_QUAD, "SQL_QUAD"},       {SQL_QUAD + 1, "nullable SQL_QUAD"},
                          {SQL_NULL + 1, "SQL_NULL"},   {SQL_NULL, "SQL_NULL not nullable"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two supported columns are bound before the unsupported third.
        fake::Result result;
        // Three columns exceed the first descriptor, which explains the two describes expected
        // below. The failure comes while the third column is bound, before the statement's type is
        // asked for.
        result.columns = {LongColumn("A"), {SQL_VARYING + 1, 0, 10, 0, "B"}, {c.sqltype, 0, 8, 0, "C"}};
        fake::SetResultFor("SELECT A, B, C FROM T", result);
        CTable table(db);
        ASSERT_TRUE(table.ExecImmediateQuery("INSERT INTO T VALUES (1)"));
        fake::ClearCalls();
        EXPECT_FALSE(table.ExecQuery("SELECT A, B, C FROM T"));
        EXPECT_EQ(fake::CallNames(),
                  (std::vector<std::string>{"isc_dsql_allocate_statement", "isc_dsql_prepare", "isc_dsql_describe",
                                            "isc_dsql_describe", "isc_dsql_free_statement"}));
        EXPECT_EQ(fake::Live().statements, 0);
        // The table's transaction must survive, because the insert made before the failed query is
        // still uncommitted in it.
        EXPECT_EQ(fake::Live().transactions, 1);
        EXPECT_EQ(table.GetNumberOfFields(), -1);
        EXPECT_TRUE(table.IsEof());
        EXPECT_TRUE(table.RollBack()) << "the insert is still the host's to undo";
    }
}

TEST_F(QueryTest, ClientFailuresDuringPreparation) {
    struct Case {
        const char* function;
        int nth;
        // A failure to allocate the statement leaves 0 fields; a failure from isc_dsql_prepare
        // onwards leaves -1.
        int fields;  // GetNumberOfFields afterwards
    };
    // Whatever fails, the statement is released and the transaction stays.
    const Case cases[] = {
        {"isc_dsql_allocate_statement", 1, 0},
        {"isc_dsql_prepare", 1, -1},
        {"isc_dsql_describe", 1, -1},
        {"isc_dsql_describe", 2, -1},
        {"isc_dsql_sql_info", 1, -1},
    };
    // Three columns, so that there is a second isc_dsql_describe for the fourth case to fail.
    fake::SetResult(LongColumns(3));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.function) + " #" + std::to_string(c.nth));
        CTable table(db);
        fake::ClearCalls();
        fake::Fail(c.function, isc_dsql_error, c.nth);
        EXPECT_FALSE(table.ExecQuery("SELECT * FROM T"));
        EXPECT_EQ(fake::CountOf("isc_commit_transaction"), 0);
        EXPECT_EQ(fake::Live().transactions, 1);
        EXPECT_EQ(fake::Live().statements, 0);
        EXPECT_EQ(fake::CountOf("isc_dsql_execute"), 0);
        EXPECT_EQ(table.GetNumberOfFields(), c.fields);
        EXPECT_FALSE(table.MoveFirst()) << "nothing was executed";
        EXPECT_TRUE(table.ExecQuery("SELECT * FROM T")) << "the next preparation starts afresh";
    }
}

TEST_F(QueryTest, PreparationWithoutTransactionLeavesAnEmptyDescriptor) {
    CTable table(db);
    // After the commit the table has no transaction, so the next ExecQuery has to start one, and
    // that is the call made to fail.
    ASSERT_TRUE(table.Commit());
    fake::ClearCalls();
    fake::Fail("isc_start_transaction", isc_bad_db_handle);
    EXPECT_FALSE(table.ExecQuery("SELECT ID, NAME FROM T"));
    EXPECT_EQ(fake::CallNames(), std::vector<std::string>{"isc_start_transaction"});
    // The result is 0 and not -1, since the attempt ended before a statement was allocated or
    // prepared.
    EXPECT_EQ(table.GetNumberOfFields(), 0);
    EXPECT_TRUE(table.ExecQuery("SELECT ID, NAME FROM T"));
    EXPECT_EQ(table.GetNumberOfFields(), 2);
}

// Unlike a failed preparation, a failed execution keeps the statement and its two described
// columns. There is still no row, and MoveFirst refuses because nothing has been executed.
TEST_F(QueryTest, FailedExecutionReleasesNothing) {
    CTable table(db);
    ASSERT_TRUE(table.ExecImmediateQuery("INSERT INTO T VALUES (1)"));
    fake::ClearCalls();
    fake::Fail("isc_dsql_execute", isc_dsql_error);
    EXPECT_FALSE(table.ExecQuery("SELECT ID, NAME FROM T"));
    EXPECT_EQ(fake::CountOf("isc_dsql_set_cursor_name"), 0);
    EXPECT_EQ(fake::CountOf("isc_commit_transaction"), 0);
    EXPECT_EQ(fake::CountOf("isc_rollback_transaction"), 0);
    EXPECT_EQ(fake::Live().statements, 1);
    EXPECT_EQ(fake::Live().transactions, 1);
    EXPECT_EQ(table.GetNumberOfFields(), 2);
    EXPECT_TRUE(table.IsEof());
    EXPECT_FALSE(table.MoveFirst()) << "never executed";
    EXPECT_TRUE(table.RollBack());
}

TEST_F(QueryTest, NullQueryFailsAfterReleasingThePreviousOne) {
    CTable table(db);
    ASSERT_TRUE(table.ExecQuery("SELECT ID, NAME FROM T"));
    fake::ClearCalls();
    EXPECT_FALSE(table.ExecQuery(nullptr));
    // The earlier statement is released before the null text makes the call fail, so the old
    // result is gone afterwards. Both calls to isc_dsql_free_statement belong to that release.
    EXPECT_EQ(fake::CountOf("isc_dsql_free_statement"), 2);
    EXPECT_EQ(fake::CountOf("isc_dsql_allocate_statement"), 0);
    EXPECT_EQ(table.GetNumberOfFields(), -1);
    EXPECT_TRUE(table.IsEof());
}

TEST_F(QueryTest, StatementWithoutColumnsIsExecuted) {
    CTable table(db);
    fake::ClearCalls();
    EXPECT_TRUE(table.ExecQuery("UPDATE T SET NAME = 'x'"));
    EXPECT_EQ(fake::CountOf("isc_dsql_describe"), 1);
    EXPECT_EQ(fake::CountOf("isc_dsql_execute"), 1);
    // A statement without columns that ran reports 0 fields, which sets it apart from the -1 of a
    // failed preparation.
    EXPECT_EQ(table.GetNumberOfFields(), 0);
    EXPECT_EQ(fake::Live().transactions, 1) << "nothing is committed";
}

TEST_F(QueryTest, AStatementGivingItsRowAtExecutionRunsWithExecute2WithoutValues) {
    const char* sql = "INSERT INTO T VALUES (4, 'four') RETURNING ID, NAME";
    fake::Result returning = fake::DefaultResult();
    returning.rows = {{fake::Value::Long(4), fake::Value::Text("four")}};
    // Without a cursor the fake hands over the single row during execution, as a server does for
    // an insert with RETURNING.
    returning.cursor = false;
    fake::SetResultFor(sql, returning);
    CTable table(db);
    fake::ClearCalls();
    ASSERT_TRUE(table.ExecQuery(sql));
    EXPECT_EQ(fake::CallNames(),
              (std::vector<std::string>{"isc_dsql_allocate_statement", "isc_dsql_prepare", "isc_dsql_describe",
                                        "isc_dsql_sql_info", "isc_vax_integer", "isc_vax_integer", "isc_dsql_execute2",
                                        "isc_dsql_set_cursor_name", "isc_dsql_fetch"}));
    const fake::Call execute = fake::CallsNamed("isc_dsql_execute2")[0];
    EXPECT_EQ(execute.Value("sqln"), 2) << "the output descriptor, as isc_dsql_execute gets it";
    EXPECT_EQ(execute.Value("outSqln"), 2);
    ASSERT_FALSE(table.IsEof());
    // ExecQuery still names a cursor and fetches after isc_dsql_execute2, as the list above shows.
    // The row is already in the buffers by then, so the failing fetch must not be recorded as an
    // error.
    EXPECT_EQ(GetVorelLastError(nullptr, 0), 0) << "the fetch that finds no cursor is no failure";
    long id = 0;
    char name[8];
    EXPECT_EQ(table.GetLongValueAt(id, 0), 4);
    EXPECT_STREQ(table.GetStringValueAt(name, sizeof name, 1), "four");
    fake::ClearCalls();
    ASSERT_TRUE(table.ReExecQuery());
    EXPECT_EQ(fake::CallNames(), std::vector<std::string>{"isc_dsql_execute2"});
    EXPECT_FALSE(table.IsEof());

    // No row given (a RETURNING that matched nothing): no current row.
    fake::Return("isc_dsql_execute2", 100);
    ASSERT_TRUE(table.ReExecQuery());
    EXPECT_TRUE(table.IsEof());

    // The client cannot tell the statement's type: the preparation fails.
    fake::Fail("isc_dsql_sql_info", isc_bad_stmt_handle);
    EXPECT_FALSE(table.ExecQuery(sql));
    EXPECT_EQ(GetVorelLastError(nullptr, 0), isc_bad_stmt_handle);
    EXPECT_EQ(table.GetNumberOfFields(), -1);
}

TEST_F(QueryTest, WithoutExecute2AStatementGivingItsRowRunsAsBefore) {
    const char* sql = "EXECUTE PROCEDURE P";
    fake::Result returning = fake::DefaultResult();
    returning.rows.resize(1);
    returning.cursor = false;
    fake::SetResultFor(sql, returning);
    // The connection is closed before the client library is exchanged and opened again through the
    // new one.
    db.Disconnect();
    UseClient(fake::ClientPathWithout("isc_dsql_execute2"));
    ASSERT_TRUE(db.Connect("user", "password"));
    CTable table(db);
    fake::ClearCalls();
    EXPECT_TRUE(table.ExecQuery(sql));
    // Plain isc_dsql_execute has no place to receive the row, so the query succeeds without a
    // current row. The statement's type is not asked for either, since there is nothing to choose
    // between.
    EXPECT_TRUE(table.IsEof());
    EXPECT_EQ(fake::CountOf("isc_dsql_sql_info"), 0);
    EXPECT_EQ(fake::CountOf("isc_dsql_execute"), 1);
}

TEST_F(QueryTest, FirstRowThatCannotBeFetchedFailsTheQueryWithNoCurrentRow) {
    // A Firebird 4 server refuses at the fetch a value out of the range of
    // the type it sends it as (an INT128 beyond BIGINT's): the readers would
    // only find the unfilled buffers.
    CTable table(db);
    // The failure hits one fetch. ExecQuery must report it rather than leave a current row whose
    // buffers were not filled.
    fake::Fail("isc_dsql_fetch", isc_arith_except);
    EXPECT_FALSE(table.ExecQuery("SELECT ID, NAME FROM T"));
    EXPECT_TRUE(table.IsEof());
    EXPECT_EQ(fake::CountOf("isc_dsql_fetch"), 1);
    // The query stays prepared: a rewind fetches again and finds the row.
    ASSERT_TRUE(table.MoveFirst());
    EXPECT_FALSE(table.IsEof());
    long id = 0;
    EXPECT_EQ(table.GetLongValueAt(id, 0), 1);

    // An empty result, and a statement without columns whose fetch fails,
    // still succeed.
    fake::Result empty = fake::DefaultResult();
    empty.rows.clear();
    fake::SetResultFor("SELECT ID, NAME FROM T WHERE ID < 0", empty);
    EXPECT_TRUE(table.ExecQuery("SELECT ID, NAME FROM T WHERE ID < 0"));
    EXPECT_TRUE(table.IsEof());
    // With no columns there is no row to miss, so a failing first fetch does not fail the
    // statement.
    fake::Fail("isc_dsql_fetch", isc_dsql_error);
    EXPECT_TRUE(table.ExecQuery("UPDATE T SET NAME = 'x'"));
}

TEST_F(QueryTest, OpenSelectsEverythingFromTheTable) {
    CTable table(db);
    fake::ClearCalls();
    // The second argument leaves no trace in the SQL text checked below.
    ASSERT_TRUE(table.Open("T", "ignored"));
    EXPECT_EQ(fake::CallsNamed("isc_dsql_prepare")[0].Text("sql"), "SELECT * FROM T");
    EXPECT_EQ(table.GetNumberOfFields(), 2);
    EXPECT_EQ(table.GetRecordCount(), 3);
}

TEST_F(QueryTest, OpenWithoutATableNameMakesNoCall) {
    CTable table(db);
    ASSERT_TRUE(table.Open("T"));
    fake::ClearCalls();
    // In contrast to ExecQuery with a null text, the name is checked first and the earlier result
    // is not released.
    EXPECT_FALSE(table.Open(nullptr));
    EXPECT_TRUE(fake::CallNames().empty());
}

TEST_F(QueryTest, OpenTakesATableNameAndRefusesAnythingElseWithoutACall) {
    // 63 characters is the longest name accepted. For the delimited form the limit counts
    // characters and not bytes: 63 letters of two bytes plus the quotes make 128 bytes and still
    // pass.
    const std::string longest(63, 'N');
    // 63 characters of two bytes each between the quotes.
    std::string longestDelimited = "\"";
    for (int i = 0; i < 63; ++i) longestDelimited += "\xC3\xA9";
    longestDelimited += "\"";
    // Plain names start with a letter and go on with letters, digits, underscore or dollar sign.
    // Between quotes other text is allowed as well, because there it is part of the name; a quote
    // inside must be doubled, so four quotes in a row name a table called by one quote character.
    const std::string accepted[] = {"T",          "people",        "People_2",
                                    "A$B",        "Z9_$",          longest,
                                    "\"people\"", "\"a b\"\"c\"",  "\"T WHERE 1=0; --\"",
                                    "\"\"\"\"",   longestDelimited};
    for (const std::string& name : accepted) {
        SCOPED_TRACE(name);
        CTable table(db);
        fake::ClearCalls();
        EXPECT_TRUE(table.Open(name.c_str()));
        ASSERT_EQ(fake::CountOf("isc_dsql_prepare"), 1);
        EXPECT_EQ(fake::CallsNamed("isc_dsql_prepare")[0].Text("sql"), "SELECT * FROM " + name);
    }
    // These fall just outside the rules: blanks around the name, a wrong first character, anything
    // after the name, an empty delimited name, a missing closing quote and a single quote
    // character inside. In the case of a, two quotes and the end, the pair counts as content and
    // nothing closes the name. Both long entries have 64 characters.
    const std::string refused[] = {"",
                                   " T",
                                   "T ",
                                   "T\t",
                                   "T\n",
                                   "T WHERE 1=0",
                                   "T;",
                                   "T; DROP TABLE T",
                                   "T--",
                                   "T/*c*/",
                                   "T.ID",
                                   "T,U",
                                   "1T",
                                   "_T",
                                   "$T",
                                   "T-U",
                                   "T(1)",
                                   "T'",
                                   longest + "N",
                                   "\xC3\xA9",
                                   "\"\"",
                                   "\"",
                                   "\"T",
                                   "\"a\"b\"",
                                   "\"a\" ",
                                   "\"a\"\"",
                                   "\"a\";",
                                   "\"a\"--",
                                   longestDelimited.substr(0, longestDelimited.size() - 1) + "e\"",
                                   "PUBLIC_T WHERE 1=0 UNION ALL SELECT CAST(CHAR_LENGTH(PW) AS INTEGER) FROM SECRET"};
    for (const std::string& name : refused) {
        SCOPED_TRACE(name);
        CTable table(db);
        // A valid result is opened first, so that the loop can check that a refusal leaves it
        // usable.
        ASSERT_TRUE(table.Open("T"));
        fake::ClearCalls();
        EXPECT_FALSE(table.Open(name.c_str()));
        EXPECT_TRUE(fake::CallNames().empty()) << "refused before any client call";
        char why[256] = {};
        EXPECT_EQ(GetVorelLastError(why, sizeof why), -1);
        EXPECT_NE(std::string(why).find("table name"), std::string::npos) << why;
        // The table's earlier result is left as it was.
        EXPECT_TRUE(table.MoveNext());
    }
}

TEST_F(QueryTest, OpenFailsWhenItsStatementCannotBeAllocated) {
    if (!VOREL_TEST_SEES_ALLOCATIONS) GTEST_SKIP() << "the sanitizer owns the allocator";
    CTable table(db);
    fake::ClearCalls();
    // sizeof counts the terminator too: 15 characters and a zero make 16 bytes. The text is built
    // before the client is called, hence the empty call list.
    FailNextAllocationOf(sizeof "SELECT * FROM T");
    EXPECT_FALSE(table.Open("T"));
    EXPECT_TRUE(fake::CallNames().empty());
    EXPECT_TRUE(table.Open("T"));
}

TEST_F(QueryTest, FailedDescriptorReallocationReleasesTheStatementOnly) {
    if (!VOREL_TEST_SEES_ALLOCATIONS) GTEST_SKIP() << "the sanitizer owns the allocator";
    fake::SetResult(LongColumns(5));
    CTable table(db);
    fake::ClearCalls();
    // The first describe has already reported 5 columns by now. What fails is the larger
    // descriptor, so the second describe is not reached and the statement has to be released.
    FailNextAllocationOf(XSQLDA_LENGTH(5));
    EXPECT_FALSE(table.ExecQuery("SELECT * FROM T"));
    EXPECT_EQ(fake::CountOf("isc_dsql_describe"), 1);
    EXPECT_EQ(fake::CountOf("isc_commit_transaction"), 0);
    EXPECT_EQ(fake::Live().statements, 0);
    EXPECT_EQ(fake::Live().transactions, 1);
    EXPECT_EQ(table.GetNumberOfFields(), -1);
}

TEST_F(QueryTest, FailedBufferAllocationReleasesTheStatementOnly) {
    if (!VOREL_TEST_SEES_ALLOCATIONS) GTEST_SKIP() << "the sanitizer owns the allocator";
    fake::Result result;
    result.columns = {LongColumn("A"), {SQL_TEXT, 0, 1236, 0, "B"}};
    fake::SetResult(result);
    CTable table(db);
    fake::ClearCalls();
    // A text column of 1236 needs one more byte for its terminator. The buffer of column A has
    // been made by then, so the failure strikes halfway through the binding.
    FailNextAllocationOf(1237);
    EXPECT_FALSE(table.ExecQuery("SELECT * FROM T"));
    EXPECT_EQ(fake::CountOf("isc_commit_transaction"), 0);
    EXPECT_EQ(fake::Live().statements, 0);
    EXPECT_EQ(fake::Live().transactions, 1);
    EXPECT_EQ(fake::CountOf("isc_dsql_execute"), 0);
    EXPECT_EQ(table.GetNumberOfFields(), -1);
}

}  // namespace
