// Fuzz target: the value and blob readers, through the public API, over what
// the fake client is scripted with from the fuzz input: any column types,
// lengths and scales, NULL indicators, row data, blob segments, blob
// information answers, and the statuses and results of the client calls the
// readers and the walk make. Every reader writes only inside the buffer it
// is given (the buffers are heap blocks of exactly that size).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fake_control.h"
#include "vorel.h"

namespace {

// The supported types, and two the preparation refuses.
constexpr short kTypes[] = {SQL_VARYING, SQL_TEXT,      SQL_DOUBLE,    SQL_FLOAT, SQL_LONG,
                            SQL_SHORT,   SQL_TIMESTAMP, SQL_BLOB,      SQL_ARRAY, SQL_TYPE_TIME,
                            SQL_TYPE_DATE, SQL_INT64,   SQL_D_FLOAT,   SQL_QUAD};

// The calls whose answers the input may script.
const char* const kScripted[] = {"isc_get_segment",   "isc_blob_info",    "isc_open_blob2",
                                 "isc_close_blob",    "isc_vax_integer",  "isc_dsql_fetch",
                                 "isc_dsql_describe", "isc_dsql_execute", "isc_dsql_set_cursor_name",
                                 "isc_dsql_free_statement"};
// Taken from the array itself, so that the pick in ScriptAnswers stays in range when a name is
// added.
constexpr std::size_t kScriptedCount = sizeof kScripted / sizeof kScripted[0];

// Half the picks come from the list, since random integers would hardly ever hit the codes the
// library tells apart; 0 is success, and 100 is what isc_dsql_fetch returns at the end of a
// cursor.
ISC_STATUS AnyCode(FuzzedDataProvider& in) {
    const ISC_STATUS codes[] = {0,          isc_segment,         isc_segstr_eof,           isc_random, 100,
                                isc_sqlerr, isc_dsql_cursor_err, isc_dsql_cursor_redefined, isc_dsql_cursor_close_err};
    constexpr std::size_t count = sizeof codes / sizeof codes[0];
    return in.ConsumeBool() ? codes[in.ConsumeIntegralInRange<std::size_t>(0, count - 1)]
                            : in.ConsumeIntegral<ISC_STATUS>();
}

// Aborts rather than returns, so that libFuzzer takes the failure for a crash and keeps the input.
void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "vorel_fuzz_readers: %s\n", what);
    std::abort();
}

// Builds 1 to 4 columns and 0 to 3 rows. The bytes of a value are drawn without regard to its
// column's type or length, so the two may disagree.
fake::Result ScriptedResult(FuzzedDataProvider& in) {
    fake::Result result;
    const int columns = in.ConsumeIntegralInRange(1, 4);
    for (int i = 0; i < columns; ++i) {
        fake::Column column;
        // The upper bound 13 is the last index of kTypes and must follow its length. The low bit
        // marks a column nullable: SQL_VARYING, 448, becomes 449. The other half of the time the
        // type is any short at all.
        column.sqltype = in.ConsumeBool()
                             ? static_cast<short>(kTypes[in.ConsumeIntegralInRange<std::size_t>(0, 13)] |
                                                  in.ConsumeIntegralInRange(0, 1))
                             : in.ConsumeIntegral<short>();
        column.sqlscale = in.ConsumeBool() ? in.ConsumeIntegralInRange<short>(-18, 0) : in.ConsumeIntegral<short>();
        // The second choice gives negative and very large lengths too.
        column.sqllen = in.ConsumeBool() ? in.ConsumeIntegralInRange<short>(0, 64) : in.ConsumeIntegral<short>();
        column.sqlsubtype = 0;
        column.aliasname = "C" + std::to_string(i);
        result.columns.push_back(column);
    }
    const int rows = in.ConsumeIntegralInRange(0, 3);
    for (int r = 0; r < rows; ++r) {
        fake::Row row;
        for (const fake::Column& column : result.columns) {
            // The nullable bit is tested first, so a column without it uses up no input here and
            // gets no NULL.
            if ((column.sqltype & 1) != 0 && in.ConsumeBool()) {
                row.push_back(fake::Value::Null());
            } else if ((column.sqltype & ~1) == SQL_BLOB && in.ConsumeBool()) {
                // Ids 1 and 2 are the ones ScriptBlobs stores; 0 is one it does not.
                row.push_back(fake::Value::Blob(fake::BlobId(in.ConsumeIntegralInRange<std::uint32_t>(0, 2))));
            } else {
                // A blob column may come here as well, and then holds up to 80 arbitrary bytes in
                // place of an id.
                row.push_back(fake::Value::Bytes(in.ConsumeRandomLengthString(80)));
            }
        }
        result.rows.push_back(row);
    }
    return result;
}

void ScriptBlobs(FuzzedDataProvider& in) {
    for (std::uint32_t id = 1; id <= 2; ++id) {
        std::vector<std::string> segments(in.ConsumeIntegralInRange(0, 3));
        for (std::string& segment : segments) segment = in.ConsumeRandomLengthString(300);
        fake::SetBlob(fake::BlobId(id), segments);
        // Replaces the information answer with up to 24 raw bytes, which need not agree with the
        // segments just stored.
        if (in.ConsumeBool()) fake::SetBlobInfo(fake::BlobId(id), in.ConsumeRandomLengthString(24));
    }
}

void ScriptAnswers(FuzzedDataProvider& in) {
    const int answers = in.ConsumeIntegralInRange(0, 6);
    for (int i = 0; i < answers; ++i) {
        fake::Answer answer;
        // The vector opens with 0 or 1, and 1 is isc_arg_gds: {1, 0} reads as success, {1,
        // isc_random} as an error. The next line may chain a second code.
        answer.status = {in.ConsumeIntegralInRange<ISC_STATUS>(0, 1), AnyCode(in)};
        if (in.ConsumeBool()) answer.status.insert(answer.status.end(), {isc_arg_gds, AnyCode(in)});
        answer.result = AnyCode(in);
        answer.perform = in.ConsumeBool();
        const char* function = kScripted[in.ConsumeIntegralInRange<std::size_t>(0, kScriptedCount - 1)];
        fake::Script(function, answer, in.ConsumeIntegralInRange(1, 8));
    }
}

// Every reader on every column of the current row, and just outside them.
void ReadEverything(CTable& table, int columns) {
    // With 2 columns the indexes are -1, 0, 1 and 2, the first and last being out of range.
    for (int index = -1; index <= columns; ++index) {
        for (int len : {1, 5, 70, 300}) {
            // The vector starts zeroed, so the checks below fail when a reader has overwritten
            // every zero, not when it leaves the buffer alone.
            std::vector<char> text(static_cast<std::size_t>(len));
            table.GetStringValueAt(text.data(), len, index);
            Check(std::memchr(text.data(), '\0', text.size()) != nullptr, "a string read is not terminated");
            table.GetTextValueAt(text.data(), len, index);
            Check(std::memchr(text.data(), '\0', text.size()) != nullptr, "a value's text is not terminated");
        }
        table.GetColumnType(index);
        table.GetColumnScale(index);
        bool flag = false;
        short small = 0;
        long whole = 0;
        float single = 0;
        double precise = 0;
        // The numeric results are not compared with anything: the input decides them, and what
        // counts is that the conversions finish.
        table.GetBoolValueAt(flag, index);
        table.GetShortValueAt(small, index);
        table.GetLongValueAt(whole, index);
        table.GetFloatValueAt(single, index);
        table.GetDoubleValueAt(precise, index);
        table.GetNumericValueAt(single, index);
        table.GetColumnSize(index);
        table.GetBlobSize(index);
        // A stored blob has at most 3 segments of 300 bytes, so 1000 has room for all 900 and the
        // smaller sizes can cut it. Length 0 goes with a null buffer.
        for (unsigned long len : {0ul, 1ul, 50ul, 80ul, 81ul, 200ul, 1000ul}) {
            std::vector<char> blob(len == 0 ? 1 : len);
            table.GetBlobValueAt(len == 0 ? nullptr : blob.data(), len, index);
        }
        table.isFieldNull();
    }
    char name[40];
    table.GetFieldName(0, name, sizeof name);
    std::vector<char> text(7);
    // Column C0 exists in every result, C1 just in those of two or more columns, so the lookups by
    // name are tried with a missing name too.
    table.GetStringValueAt(text.data(), 7, "C0");
    std::vector<char> blob(90);
    table.GetBlobValueAt(blob.data(), 90, "C1");
    table.GetTextValueAt(text.data(), 7, "C1");
    table.GetRowsAffected();
}

}  // namespace

// Each input starts from a reset fake. The result and blobs are scripted before the table is made,
// and the inner block destroys the table, then the attachment, before the last reset clears the
// state they use.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    fake::Reset();
    const fake::Result result = ScriptedResult(in);
    fake::SetResult(result);
    ScriptBlobs(in);
    {
        CDataBase db("fuzz.fdb");
        // No answer is scripted yet, so a failure here means a wrong setup and not a finding.
        if (!db.Connect("user", "password")) {
            std::fprintf(stderr, "vorel_fuzz_readers: libvorel.ini must name the fake client\n");
            std::abort();
        }
        CTable table(db);
        // Comes after Connect, which must succeed, and before ExecQuery, so that the query's own
        // calls can fail.
        ScriptAnswers(in);
        const int columns = static_cast<int>(result.columns.size());
        if (table.ExecQuery("SELECT * FROM T")) {
            // Three rows need three moves; the cap of 4 ends the walk whatever the scripted
            // fetches answer.
            for (int move = 0; move < 4 && !table.IsEof(); ++move) {
                ReadEverything(table, columns);
                table.MoveNext();
            }
            // Reads once more where the walk stopped, normally past the last row.
            ReadEverything(table, columns);
            // Rewinds, counting and positioning, with whatever is still scripted.
            if (table.MoveFirst()) ReadEverything(table, columns);
            table.GetRecordCount();
            // With at most 3 rows, -1 and 4 ask for positions outside the result.
            if (table.MoveOnN(in.ConsumeIntegralInRange(-1, 4))) ReadEverything(table, columns);
        }
        // Runs after a failed ExecQuery too.
        table.RollBack();
    }
    fake::Reset();
    return 0;
}
