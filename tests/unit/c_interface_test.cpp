// The C interface (vorel_c.h) against the fake client: each function beside
// its member, on objects in the same state, gives the same result and
// output, makes the same client calls and leaves the same last error; and
// null handles and bad arguments give the member's failure results.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fake_control.h"
#include "fake_fixture.h"
#include "private_library.h"
#include "vorel.h"
#include "vorel_c.h"

namespace {

// One call as a host sees it: its result and outputs, in words.
std::string Text(const char* text) { return text == nullptr ? "(null)" : "'" + std::string(text) + "'"; }

// What each execution sent to the statement's markers, as the fake recorded it.
std::string Sent() {
    // Walks the isc_dsql_execute calls still in the fake's record and writes one " |" section per
    // execution, numbers first as name=value and then texts as name='text'. A case that runs a
    // statement three times therefore gives three sections, and a value bound to the wrong marker
    // or in the wrong run shows up as a different string.
    std::string sent;
    for (const fake::Call& call : fake::CallsNamed("isc_dsql_execute")) {
        sent += " |";
        for (const auto& value : call.values) sent += " " + value.first + "=" + std::to_string(value.second);
        for (const auto& text : call.texts) sent += " " + text.first + "='" + text.second + "'";
    }
    // Blob contents do not travel with the execute call, so the number of isc_put_segment calls is
    // added. Both halves of a case must write a blob in the same number of pieces to compare
    // equal.
    return sent + " | blob pieces " + std::to_string(fake::CountOf("isc_put_segment"));
}

// A statement with one marker for each kind of value.
constexpr const char kMarkers[] = "INSERT INTO T VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
// Seventeen significant digits are enough to tell any two different doubles apart, so equal text
// means equal values: 2.75 prints as "2.75", while 0.1 prints as 0.10000000000000001. The longest
// result is about two dozen characters, well inside the buffer.
std::string Number(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}
// Prints the members raw, with tm_year still counted from 1900 and tm_mon from 0. The weekday, day
// of the year and daylight flag are included because a conversion can get the date right and still
// leave those three unset.
std::string Fields(const struct tm& value) {
    char text[128];
    std::snprintf(text, sizeof text, "%d-%d-%d %d:%d:%d w%d y%d dst%d", value.tm_year, value.tm_mon, value.tm_mday,
                  value.tm_hour, value.tm_min, value.tm_sec, value.tm_wday, value.tm_yday, value.tm_isdst);
    return text;
}

// What a case saw: its own words, then the client's calls during it, the
// table's NULL flag and the thread's last error.
struct Seen {
    // Built by the case itself, normally its return values and output buffers joined together. It
    // is the part of the comparison that knows about arguments, since the calls below are kept by
    // name alone.
    std::string said;
    // Names in the order the client functions were called, repeats included. A wrapper that
    // fetched once too often or rolled back before closing would differ here even if its result
    // was right.
    std::vector<std::string> calls;
    // Taken from the table after the case has run. Cases without a table leave it false on both
    // sides.
    bool null = false;
    // The number returned by GetVorelLastError, with its text in the next field. Zero with an
    // empty text is what a successful connection leaves, as the last test in this file checks.
    long code = 0;
    std::string why;
};

// Flattens everything into one line so that a single EXPECT_EQ covers result, NULL flag, error and
// calls together, and a failure prints the two whole observations next to each other.
std::string Describe(const Seen& seen) {
    std::string text = seen.said + " | null " + (seen.null ? "yes" : "no") + " | error " +
                       std::to_string(seen.code) + " " + seen.why + " | calls";
    for (const std::string& call : seen.calls) text += " " + call;
    return text;
}

// The scripted result every table case runs on: a column of each type the
// readers read, a NULL, a blob.
fake::Result AllTypes() {
    // The order of the columns is fixed by the cases below, which address them by number: 0 is ID,
    // 1 NAME, 5 D, 6 N, 7 B, 8 TS, 9 BL and 10 NOTHING. Inserting a column in the middle would
    // shift those indices. Adding 1 to an SQL type is the client API's mark for a column that may
    // hold NULL. N has scale -2, so its stored 1234 stands for 12.34.
    fake::Result result;
    result.columns = {
        {SQL_LONG, 0, 4, 0, "ID"},           {SQL_VARYING + 1, 0, 10, 0, "NAME"},
        {SQL_SHORT, 0, 2, 0, "S"},           {SQL_INT64, 0, 8, 0, "BI"},
        {SQL_FLOAT, 0, 4, 0, "F"},           {SQL_DOUBLE, -1, 8, 0, "D"},
        {SQL_LONG, -2, 4, 0, "N"},           {SQL_BOOLEAN, 0, 1, 0, "B"},
        {SQL_TIMESTAMP, 0, 8, 0, "TS"},      {SQL_BLOB + 1, 0, 8, 1, "BL"},
        {SQL_LONG + 1, 0, 4, 0, "NOTHING"},
    };
    // The first row fills every column but the last, and the second has NULL where the first has a
    // name and a blob. The value 1LL << 40 does not fit in 32 bits, so a wrapper that narrowed it
    // on the way would give another number. The blob id 9 must match the one given to SetBlob in
    // SetUp.
    result.rows = {
        {fake::Value::Long(7), fake::Value::Text("seven"), fake::Value::Short(-3), fake::Value::Int64(1LL << 40),
         fake::Value::Float(1.25f), fake::Value::Double(2.75), fake::Value::Long(1234), fake::Value::Boolean(true),
         fake::Value::Timestamp(60000, 12345678), fake::Value::Blob(fake::BlobId(9)), fake::Value::Null()},
        {fake::Value::Long(8), fake::Value::Null(), fake::Value::Short(1), fake::Value::Int64(1),
         fake::Value::Float(0), fake::Value::Double(0), fake::Value::Long(0), fake::Value::Boolean(false),
         fake::Value::Timestamp(0, 0), fake::Value::Null(), fake::Value::Long(1)},
    };
    return result;
}

// The two functions must do the same steps with the same arguments, because the client calls made
// inside them are compared as well as the strings they return. Anything that one does and the
// other does not, even an extra read, makes the case fail.
struct TableCase {
    const char* name;
    std::function<std::string(CTable&)> member;
    std::function<std::string(VorelTable*)> function;
};

// Holds the two helpers the comparisons rest on: Observe, which runs one half and records what it
// left behind, and RunBoth, which prepares a fresh table for each half of a table case and hands
// it to Observe.
class CInterfaceTest : public fake::ClientTest {
protected:
    // Also called directly by the tests after fake::Reset, not just by the framework, since the
    // result and the blob have to be scripted again for the next half or case. The blob is 13
    // bytes in two pieces, 7 and then 6, so reading it whole takes more than one piece.
    void SetUp() override {
        fake::ClientTest::SetUp();
        fake::SetResult(AllTypes());
        fake::SetBlob(fake::BlobId(9), {"a blob ", "in two"});
    }

    template <typename Run>
    static Seen Observe(Run run, std::function<bool()> null) {
        // The order here matters. The call names are copied before the NULL flag is asked for, so
        // nothing that question might do counts as part of the case, and the last error is read at
        // the end. Both halves go through the same sequence, which keeps them comparable.
        Seen seen;
        seen.said = run();
        seen.calls = fake::CallNames();
        seen.null = null();
        // Receives the text of the last error. A reason longer than the 512 bytes could only be
        // compared up to the cut, which would fall at the same place for both halves.
        char why[512];
        seen.code = GetVorelLastError(why, sizeof why);
        seen.why = why;
        return seen;
    }

    // A case on a member's table with its query run, then on a C table.
    std::pair<Seen, Seen> RunBoth(const TableCase& test) {
        // Declared outside the block so that it outlives the table and the database. These are
        // destroyed at the closing brace, table first, before the fake is reset for the second
        // half.
        Seen member;
        {
            CDataBase db("test.fdb");
            EXPECT_TRUE(db.Connect("user", "password"));
            CTable table(db);
            EXPECT_TRUE(table.ExecQuery("SELECT * FROM T"));
            // Forgets the calls made by connecting and by opening the query. What Observe collects
            // is then the work of the case alone, and neither destruction is in it, since both
            // objects outlive the observation.
            fake::ClearCalls();
            member = Observe([&] { return test.member(table); }, [&] { return table.isFieldNull(); });
        }
        // Returns the fake to its starting state and scripts it again, so the C half meets the
        // same rows, blob and failures as the member half did. Without this it would inherit
        // whatever the first half had used up or left set.
        fake::Reset();
        SetUp();
        Seen function;
        // The null pointers stand in for the arguments that the member half leaves out: C has no
        // default arguments, so the function takes them explicitly. The same holds for Connect and
        // VorelTableNew below.
        VorelDataBase* db = VorelDataBaseNew("test.fdb", nullptr, nullptr);
        EXPECT_TRUE(VorelDataBaseConnect(db, "user", "password", nullptr));
        VorelTable* table = VorelTableNew(db, nullptr);
        EXPECT_TRUE(VorelTableExecQuery(table, "SELECT * FROM T"));
        fake::ClearCalls();
        // The C function answers with an int, turned into a bool here so that it lands in the same
        // field as the member's answer.
        function = Observe([&] { return test.function(table); }, [&] { return VorelTableIsFieldNull(table) != 0; });
        // Table before database, the order in which the member half's locals go out of scope.
        VorelTableDelete(table);
        VorelDataBaseDelete(db);
        // The member's observation comes first and the function's second. The tests take the first
        // as the expected value.
        return {member, function};
    }
};

// A reader case: the result and the output, from the member by index, the
// C function by index, and both by name.
#define READER(Type, CType, Member, column, index)                                                          \
    TableCase{#Member " by index",                                                                           \
              [](CTable& t) {                                                                                \
                  Type v{};                                                                                  \
                  const Type r = t.Member(v, index);                                                         \
                  return Number(static_cast<double>(r)) + " " + Number(static_cast<double>(v));              \
              },                                                                                             \
              [](VorelTable* t) {                                                                            \
                  CType v{};                                                                         \
                  const CType r = VorelTable##Member(t, &v, index);                                          \
                  return Number(static_cast<double>(r)) + " " + Number(static_cast<double>(v));              \
              }},                                                                                            \
        TableCase {                                                                                          \
        #Member " by name",                                                                                  \
            [](CTable& t) {                                                                                  \
                Type v{};                                                                                    \
                const Type r = t.Member(v, column);                                                          \
                return Number(static_cast<double>(r)) + " " + Number(static_cast<double>(v));                \
            },                                                                                               \
            [](VorelTable* t) {                                                                              \
                CType v{};                                                                           \
                const CType r = VorelTable##Member##ByName(t, &v, column);                                   \
                return Number(static_cast<double>(r)) + " " + Number(static_cast<double>(v));                \
            }                                                                                                \
    }

// Results are joined as text, so a C function returning int must give exactly 1 where the member
// gives true: std::to_string prints "1" for both, but a return of 2 or -1 would not match. Each
// READER line expands to two cases, by index and by name, and two of them aim at awkward columns:
// the text "seven" read as a long, and a name that does not exist paired with index -1.
std::vector<TableCase> TableCases() {
    return {
        {"ExecImmediateQuery", [](CTable& t) { return std::to_string(t.ExecImmediateQuery("UPDATE T SET ID = 1")); },
         [](VorelTable* t) { return std::to_string(VorelTableExecImmediateQuery(t, "UPDATE T SET ID = 1")); }},
        {"ExecImmediateQuery without SQL", [](CTable& t) { return std::to_string(t.ExecImmediateQuery(nullptr)); },
         [](VorelTable* t) { return std::to_string(VorelTableExecImmediateQuery(t, nullptr)); }},
        {"Commit", [](CTable& t) { return std::to_string(t.Commit()); },
         [](VorelTable* t) { return std::to_string(VorelTableCommit(t)); }},
        {"RollBack", [](CTable& t) { return std::to_string(t.RollBack()); },
         [](VorelTable* t) { return std::to_string(VorelTableRollBack(t)); }},
        {"SetTransactionOptions",
         [](CTable& t) {
             // Three kinds of option text: an ordinary one, one carrying a second statement after
             // a semicolon, and a null pointer. The case yields one digit for each, and the last
             // error then recorded is compared too.
             return std::to_string(t.SetTransactionOptions("READ COMMITTED NO WAIT")) +
                    std::to_string(t.SetTransactionOptions("READ ONLY; DROP DATABASE")) +
                    std::to_string(t.SetTransactionOptions(nullptr));
         },
         [](VorelTable* t) {
             return std::to_string(VorelTableSetTransactionOptions(t, "READ COMMITTED NO WAIT")) +
                    std::to_string(VorelTableSetTransactionOptions(t, "READ ONLY; DROP DATABASE")) +
                    std::to_string(VorelTableSetTransactionOptions(t, nullptr));
         }},
        {"ExecQuery", [](CTable& t) { return std::to_string(t.ExecQuery("SELECT * FROM T")); },
         [](VorelTable* t) { return std::to_string(VorelTableExecQuery(t, "SELECT * FROM T")); }},
        {"ExecQuery without SQL", [](CTable& t) { return std::to_string(t.ExecQuery(nullptr)); },
         [](VorelTable* t) { return std::to_string(VorelTableExecQuery(t, nullptr)); }},
        {"Open", [](CTable& t) { return std::to_string(t.Open("T", "second")); },
         [](VorelTable* t) { return std::to_string(VorelTableOpen(t, "T", "second")); }},
        {"Open without a name", [](CTable& t) { return std::to_string(t.Open(nullptr)); },
         [](VorelTable* t) { return std::to_string(VorelTableOpen(t, nullptr, nullptr)); }},
        {"MoveFirst", [](CTable& t) { return std::to_string(t.MoveFirst()); },
         [](VorelTable* t) { return std::to_string(VorelTableMoveFirst(t)); }},
        {"MoveNext to the end",
         [](CTable& t) { return std::to_string(t.MoveNext()) + std::to_string(t.MoveNext()) + std::to_string(t.IsEof()); },
         [](VorelTable* t) {
             // Two rows are scripted, so two moves are enough to run off the end of them, and
             // IsEof adds whether the table says so.
             return std::to_string(VorelTableMoveNext(t)) + std::to_string(VorelTableMoveNext(t)) +
                    std::to_string(VorelTableIsEof(t));
         }},
        {"MoveOnN", [](CTable& t) { return std::to_string(t.MoveOnN(2)) + std::to_string(t.MoveOnN(5)); },
         [](VorelTable* t) { return std::to_string(VorelTableMoveOnN(t, 2)) + std::to_string(VorelTableMoveOnN(t, 5)); }},
        {"MoveNext failing",
         [](CTable& t) {
             // The failure is scripted inside the case and not before it, because RunBoth has to
             // open the query first. Set any earlier, it could be met by that preparation instead
             // of by the MoveNext under test. The C half below does the same.
             fake::Fail("isc_dsql_fetch", isc_random);
             return std::to_string(t.MoveNext()) + std::to_string(t.IsEof());
         },
         [](VorelTable* t) {
             fake::Fail("isc_dsql_fetch", isc_random);
             return std::to_string(VorelTableMoveNext(t)) + std::to_string(VorelTableIsEof(t));
         }},
        {"IsEof", [](CTable& t) { return std::to_string(t.IsEof()); },
         [](VorelTable* t) { return std::to_string(VorelTableIsEof(t)); }},
        {"GetRecordCount", [](CTable& t) { return std::to_string(t.GetRecordCount()); },
         [](VorelTable* t) { return std::to_string(VorelTableGetRecordCount(t)); }},
        {"GetNumberOfFields", [](CTable& t) { return std::to_string(t.GetNumberOfFields()); },
         [](VorelTable* t) { return std::to_string(VorelTableGetNumberOfFields(t)); }},
        {"GetFieldName",
         [](CTable& t) {
             // Filling the buffers with '#' makes an untouched one visible, since it prints as a
             // row of hashes and not as an empty text. NAME needs five bytes: it fits in the eight
             // of the first buffer and has to be cut for the second, which is declared with three
             // bytes but offered as two. Field 99 is past the last column, 10, and the final call
             // gives no buffer.
             char name[8] = "#######", cut[3] = "##", none[4] = "###";
             t.GetFieldName(1, name, sizeof name);
             t.GetFieldName(1, cut, 2);
             t.GetFieldName(99, none, sizeof none);
             t.GetFieldName(0, nullptr, 4);
             return Text(name) + Text(cut) + Text(none);
         },
         [](VorelTable* t) {
             char name[8] = "#######", cut[3] = "##", none[4] = "###";
             VorelTableGetFieldName(t, 1, name, sizeof name);
             VorelTableGetFieldName(t, 1, cut, 2);
             VorelTableGetFieldName(t, 99, none, sizeof none);
             VorelTableGetFieldName(t, 0, nullptr, 4);
             return Text(name) + Text(cut) + Text(none);
         }},
        {"GetNumField",
         [](CTable& t) {
             // Asks for the same column in capitals and in small letters, then with no name. The
             // case fixes no expected position; it only requires that the C function treat letter
             // case and null as the member does.
             return std::to_string(t.GetNumField("BL")) + std::to_string(t.GetNumField("bl")) +
                    std::to_string(t.GetNumField(nullptr));
         },
         [](VorelTable* t) {
             return std::to_string(VorelTableGetNumField(t, "BL")) + std::to_string(VorelTableGetNumField(t, "bl")) +
                    std::to_string(VorelTableGetNumField(t, nullptr));
         }},
        {"isFieldNull after a NULL",
         [](CTable& t) {
             long v = 0;
             // NOTHING is NULL in the first scripted row. The flag is read here by the case and
             // once more by Observe, so it is checked both in the words and in the NULL field.
             t.GetLongValueAt(v, "NOTHING");
             return std::to_string(t.isFieldNull());
         },
         [](VorelTable* t) {
             long v = 0;
             VorelTableGetLongValueAtByName(t, &v, "NOTHING");
             return std::to_string(VorelTableIsFieldNull(t));
         }},
        {"GetColumnSize",
         [](CTable& t) {
             // Covers a valid index, a valid name, an index below the range and a column whose
             // value is NULL. The spaces keep neighbouring numbers apart: without them 1 and 23
             // would read the same as 12 and 3.
             return std::to_string(t.GetColumnSize(1)) + " " + std::to_string(t.GetColumnSize("TS")) + " " +
                    std::to_string(t.GetColumnSize(-1)) + " " + std::to_string(t.GetColumnSize("NOTHING"));
         },
         [](VorelTable* t) {
             return std::to_string(VorelTableGetColumnSize(t, 1)) + " " +
                    std::to_string(VorelTableGetColumnSizeByName(t, "TS")) + " " +
                    std::to_string(VorelTableGetColumnSize(t, -1)) + " " +
                    std::to_string(VorelTableGetColumnSizeByName(t, "NOTHING"));
         }},
        {"GetStringValueAt",
         [](CTable& t) {
             // The name "seven" needs six bytes, so it does not fit in the four of the first
             // buffer but does in the sixteen of the second. The other reads give a room of zero,
             // a null destination, an unknown column name and column 0, which holds an integer and
             // not text. Text prints "(null)" for a null return, which keeps it distinct from an
             // empty one.
             char a[4] = "###", b[16] = "###", c[4] = "###", d[4] = "###";
             return Text(t.GetStringValueAt(a, sizeof a, 1)) + Text(t.GetStringValueAt(b, sizeof b, "NAME")) +
                    Text(t.GetStringValueAt(c, 0, 1)) + Text(t.GetStringValueAt(nullptr, 4, 1)) +
                    Text(t.GetStringValueAt(d, sizeof d, "NONE")) + Text(t.GetStringValueAt(d, sizeof d, 0));
         },
         [](VorelTable* t) {
             char a[4] = "###", b[16] = "###", c[4] = "###", d[4] = "###";
             return Text(VorelTableGetStringValueAt(t, a, sizeof a, 1)) +
                    Text(VorelTableGetStringValueAtByName(t, b, sizeof b, "NAME")) +
                    Text(VorelTableGetStringValueAt(t, c, 0, 1)) + Text(VorelTableGetStringValueAt(t, nullptr, 4, 1)) +
                    Text(VorelTableGetStringValueAtByName(t, d, sizeof d, "NONE")) +
                    Text(VorelTableGetStringValueAt(t, d, sizeof d, 0));
         }},
        {"GetBoolValueAt",
         [](CTable& t) {
             // The starting values are chosen to expose an output that was not written: the first
             // begins false while column 7 holds true, and the other two begin true for an integer
             // column and for an index past the end.
             bool a = false, b = true, c = true;
             const bool ra = t.GetBoolValueAt(a, 7), rb = t.GetBoolValueAt(b, "ID"), rc = t.GetBoolValueAt(c, 99);
             return std::to_string(ra) + std::to_string(a) + std::to_string(rb) + std::to_string(b) +
                    std::to_string(rc) + std::to_string(c);
         },
         [](VorelTable* t) {
             // The C form writes its output through an int pointer where the member uses a bool
             // reference. The comparison as text needs the stored value to be 0 or 1, as a bool
             // would print.
             int a = 0, b = 1, c = 1;
             const int ra = VorelTableGetBoolValueAt(t, &a, 7), rb = VorelTableGetBoolValueAtByName(t, &b, "ID"),
                       rc = VorelTableGetBoolValueAt(t, &c, 99);
             return std::to_string(ra) + std::to_string(a) + std::to_string(rb) + std::to_string(b) +
                    std::to_string(rc) + std::to_string(c);
         }},
        READER(short, short, GetShortValueAt, "S", 2),
        READER(long, long, GetLongValueAt, "ID", 0),
        READER(long, long, GetLongValueAt, "NAME", 1),
        READER(float, float, GetFloatValueAt, "F", 4),
        READER(double, double, GetDoubleValueAt, "D", 5),
        READER(float, float, GetNumericValueAt, "N", 6),
        READER(long long, VorelInt64, GetInt64ValueAt, "BI", 3),
        READER(double, double, GetDecimalValueAt, "N", 6),
        READER(double, double, GetDecimalValueAt, "NONE", -1),
        {"GetTimestampValueAt",
         [](CTable& t) {
             // Zeroed first so that members a reader leaves alone print the same in both halves.
             // The fractions start at -1, a value no fraction of a second can have, which shows
             // whether they were written. The second read leaves the fraction out, which the C
             // half expresses as a null pointer, and the third asks an integer column for a
             // timestamp.
             struct tm a = {}, b = {}, c = {};
             int fa = -1, fc = -1;
             const bool ra = t.GetTimestampValueAt(a, 8, &fa), rb = t.GetTimestampValueAt(b, "TS"),
                        rc = t.GetTimestampValueAt(c, "ID", &fc);
             return std::to_string(ra) + Fields(a) + std::to_string(fa) + std::to_string(rb) + Fields(b) +
                    std::to_string(rc) + Fields(c) + std::to_string(fc);
         },
         [](VorelTable* t) {
             struct tm a = {}, b = {}, c = {};
             int fa = -1, fc = -1;
             const int ra = VorelTableGetTimestampValueAt(t, &a, 8, &fa),
                       rb = VorelTableGetTimestampValueAtByName(t, &b, "TS", nullptr),
                       rc = VorelTableGetTimestampValueAtByName(t, &c, "ID", &fc);
             return std::to_string(ra) + Fields(a) + std::to_string(fa) + std::to_string(rb) + Fields(b) +
                    std::to_string(rc) + Fields(c) + std::to_string(fc);
         }},
        {"GetTextValueAt",
         [](CTable& t) {
             // Reads columns that are not text as text: the timestamp, the scaled number and the
             // blob. N stands for 12.34, five characters and a terminator, which is more than the
             // four bytes offered, so the handling of a short room is compared for a converted
             // value too.
             char a[32] = "###", b[4] = "###", c[4] = "###", d[4] = "###";
             return Text(t.GetTextValueAt(a, sizeof a, 8)) + Text(t.GetTextValueAt(b, sizeof b, "N")) +
                    Text(t.GetTextValueAt(c, 0, 1)) + Text(t.GetTextValueAt(nullptr, 4, 1)) +
                    Text(t.GetTextValueAt(d, sizeof d, "NONE")) + Text(t.GetTextValueAt(a, sizeof a, "BL"));
         },
         [](VorelTable* t) {
             char a[32] = "###", b[4] = "###", c[4] = "###", d[4] = "###";
             return Text(VorelTableGetTextValueAt(t, a, sizeof a, 8)) +
                    Text(VorelTableGetTextValueAtByName(t, b, sizeof b, "N")) +
                    Text(VorelTableGetTextValueAt(t, c, 0, 1)) + Text(VorelTableGetTextValueAt(t, nullptr, 4, 1)) +
                    Text(VorelTableGetTextValueAtByName(t, d, sizeof d, "NONE")) +
                    Text(VorelTableGetTextValueAtByName(t, a, sizeof a, "BL"));
         }},
        {"GetRowsAffected",
         [](CTable& t) {
             // Kept in a variable so that the count left by the SELECT is taken before the UPDATE
             // replaces it. The two numbers show what GetRowsAffected gives after each kind of
             // statement.
             const long long before = t.GetRowsAffected();
             t.ExecQuery("UPDATE T SET ID = 1");
             return std::to_string(before) + " " + std::to_string(t.GetRowsAffected());
         },
         [](VorelTable* t) {
             const VorelInt64 before = VorelTableGetRowsAffected(t);
             VorelTableExecQuery(t, "UPDATE T SET ID = 1");
             return std::to_string(before) + " " + std::to_string(VorelTableGetRowsAffected(t));
         }},
        {"GetColumnType and GetColumnScale",
         [](CTable& t) {
             std::string types;
             // Eleven columns are numbered 0 to 10, so starting at -1 adds one index outside the
             // range and makes twelve entries. The scales are worth having in the list because D
             // and N are the two columns where they are not 0.
             for (int i = -1; i <= 10; ++i)
                 types += std::to_string(t.GetColumnType(i)) + "/" + std::to_string(t.GetColumnScale(i)) + " ";
             return types;
         },
         [](VorelTable* t) {
             std::string types;
             for (int i = -1; i <= 10; ++i)
                 types += std::to_string(VorelTableGetColumnType(t, i)) + "/" +
                          std::to_string(VorelTableGetColumnScale(t, i)) + " ";
             return types;
         }},
        {"GetBlobSize",
         [](CTable& t) { return std::to_string(t.GetBlobSize(9)) + " " + std::to_string(t.GetBlobSize("BL")); },
         [](VorelTable* t) {
             // The index and the name lead to the same blob, scripted as pieces of 7 and 6 bytes.
             return std::to_string(VorelTableGetBlobSize(t, 9)) + " " +
                    std::to_string(VorelTableGetBlobSizeByName(t, "BL"));
         }},
        {"GetBlobValueAt",
         [](CTable& t) {
             // The whole blob is 13 bytes and needs 14 with a terminator, so the first buffer
             // takes it all, across both pieces. The second has five bytes and is full before the
             // first piece ends. The last two reads offer a room of zero and no destination at
             // all.
             char a[32] = {}, b[5] = {}, c[4] = "###";
             return Text(t.GetBlobValueAt(a, sizeof a, 9)) + Text(t.GetBlobValueAt(b, sizeof b, "BL")) +
                    Text(t.GetBlobValueAt(c, 0, 9)) + Text(t.GetBlobValueAt(nullptr, 8, "BL"));
         },
         [](VorelTable* t) {
             char a[32] = {}, b[5] = {}, c[4] = "###";
             return Text(VorelTableGetBlobValueAt(t, a, sizeof a, 9)) +
                    Text(VorelTableGetBlobValueAtByName(t, b, sizeof b, "BL")) +
                    Text(VorelTableGetBlobValueAt(t, c, 0, 9)) +
                    Text(VorelTableGetBlobValueAtByName(t, nullptr, 8, "BL"));
         }},
        {"GetBlobValueAt failing",
         [](CTable& t) {
             char a[32] = {};
             // Makes the opening of the blob fail once the row is already current, so the reader
             // has a valid column and still cannot get the data. The error this records is
             // compared through the code and text in Seen.
             fake::Fail("isc_open_blob2", isc_bad_segstr_id);
             return Text(t.GetBlobValueAt(a, sizeof a, 9));
         },
         [](VorelTable* t) {
             char a[32] = {};
             fake::Fail("isc_open_blob2", isc_bad_segstr_id);
             return Text(VorelTableGetBlobValueAt(t, a, sizeof a, 9));
         }},
        {"values for markers, run again",
         [](CTable& t) {
             // Zeroed so that the hour, minute and second are 0 and the remaining members hold no
             // stray values. The C half builds the same structure and passes its address.
             struct tm when = {};
             // tm_year counts from 1900 and tm_mon from 0, so 126 means 2026 and the 11 below
             // means December.
             when.tm_year = 126;
             when.tm_mon = 11;
             when.tm_mday = 24;
             std::string said;
             // A braced list is evaluated from left to right, so the setters run in the order
             // written and the digits line up between the halves. The first eleven fill markers 0
             // to 10. The last three are bad on purpose: a negative index, a negative length, and
             // a fraction of 10000, one past the largest count of ten-thousandths in a second.
             // "a\0b" and "bl\0b" contain a zero byte, so they arrive whole only if the given
             // length is honoured.
             for (const bool set :
                  {t.SetStringParamAt("O'Brien", 0), t.SetStringParamAt("a\0b", 3, 1), t.SetShortParamAt(-3, 2),
                   t.SetLongParamAt(7, 3), t.SetInt64ParamAt(1LL << 40, 4), t.SetDoubleParamAt(2.5, 5),
                   t.SetBoolParamAt(true, 6), t.SetTimestampParamAt(when, 7, 12), t.SetBlobParamAt("bl\0b", 4, 8),
                   t.SetNullParamAt(9), t.SetStringParamAt(nullptr, 10), t.SetLongParamAt(1, -1),
                   t.SetStringParamAt("x", -2, 0), t.SetTimestampParamAt(when, 7, 10000)})
                 said += set ? "1" : "0";
             said += std::to_string(t.ExecQuery(kMarkers)) + std::to_string(t.SetLongParamAt(8, 3)) +
                     std::to_string(t.ReExecQuery());
             // Separates the runs with the earlier values from the one after clearing. Sent then
             // lists what reached the client each time, so a function that cleared too little or
             // too much would show there.
             t.ClearParams();
             said += std::to_string(t.ReExecQuery());
             return said + Sent();
         },
         [](VorelTable* t) {
             struct tm when = {};
             when.tm_year = 126;
             when.tm_mon = 11;
             when.tm_mday = 24;
             std::string said;
             // The same fourteen settings in the same order as the member's half. Where C++ picks
             // an overload by its arguments, C needs another name: a text with a length goes
             // through VorelTableSetStringParamAtWithLength. Results are reduced to 1 or 0 here,
             // so the digits do not depend on which non-zero value is returned.
             for (const int set : {VorelTableSetStringParamAt(t, "O'Brien", 0),
                                   VorelTableSetStringParamAtWithLength(t, "a\0b", 3, 1),
                                   VorelTableSetShortParamAt(t, -3, 2), VorelTableSetLongParamAt(t, 7, 3),
                                   VorelTableSetInt64ParamAt(t, 1LL << 40, 4), VorelTableSetDoubleParamAt(t, 2.5, 5),
                                   VorelTableSetBoolParamAt(t, 1, 6), VorelTableSetTimestampParamAt(t, &when, 7, 12),
                                   VorelTableSetBlobParamAt(t, "bl\0b", 4, 8), VorelTableSetNullParamAt(t, 9),
                                   VorelTableSetStringParamAt(t, nullptr, 10), VorelTableSetLongParamAt(t, 1, -1),
                                   VorelTableSetStringParamAtWithLength(t, "x", -2, 0),
                                   VorelTableSetTimestampParamAt(t, &when, 7, 10000)})
                 said += set != 0 ? "1" : "0";
             said += std::to_string(VorelTableExecQuery(t, kMarkers)) +
                     std::to_string(VorelTableSetLongParamAt(t, 8, 3)) + std::to_string(VorelTableReExecQuery(t));
             VorelTableClearParams(t);
             said += std::to_string(VorelTableReExecQuery(t));
             return said + Sent();
         }},
        {"ReExecQuery with nothing prepared", [](CTable& t) { return std::to_string(t.ExecImmediateQuery("UPDATE T SET ID = 1")) + std::to_string(t.ReExecQuery()); },
         [](VorelTable* t) {
             // RunBoth has already run a query on this table, so the case first runs an immediate
             // statement and then asks for a repeat. What the repeat does after that is compared
             // through its digit, the client calls and the last error.
             return std::to_string(VorelTableExecImmediateQuery(t, "UPDATE T SET ID = 1")) +
                    std::to_string(VorelTableReExecQuery(t));
         }},
    };
}

TEST_F(CInterfaceTest, EachTableFunctionDoesWhatItsMemberDoes) {
    for (const TableCase& test : TableCases()) {
        SCOPED_TRACE(test.name);
        const std::pair<Seen, Seen> seen = RunBoth(test);
        EXPECT_EQ(Describe(seen.second), Describe(seen.first));
        // RunBoth prepares the fake between its two halves but not before the first, so the state
        // has to be renewed here for the next case. Otherwise a case that scripts a failure could
        // affect the one after it.
        fake::Reset();
        SetUp();
    }
}

// The database's functions and the table's construction and destruction,
// run by the member and then by the C function: same results, same calls,
// same last error, with the client healthy and with it failing.
struct DataBaseCase {
    // Unlike a table case, these functions take no arguments and make their own objects.
    // Construction and destruction thus happen inside the observed part, and their client calls
    // are compared as well.
    const char* name;
    const char* failing;  // a client function scripted to fail, or null
    std::function<std::string()> member;
    std::function<std::string()> function;
};

TEST_F(CInterfaceTest, EachDataBaseFunctionDoesWhatItsMemberDoes) {
    const std::vector<DataBaseCase> cases = {
        {"Create", nullptr, [] { return std::to_string(CDataBase("test.fdb").Create("user", "password")); },
         [] {
             // The second and third constructor arguments are given here while the member's half
             // passes only the path. The comparison still asks for the same result, client calls
             // and last error.
             VorelDataBase* db = VorelDataBaseNew("test.fdb", "second", "third");
             const int result = VorelDataBaseCreate(db, "user", "password");
             // The member's half uses a temporary, which is destroyed before its lambda returns.
             // Deleting the handle before returning puts the C half's detaching inside the
             // observed calls too; doing it later would leave it out and the lists would differ.
             VorelDataBaseDelete(db);
             return std::to_string(result);
         }},
        {"Create failing", "isc_create_database",
         [] { return std::to_string(CDataBase("test.fdb").Create("user", "password")); },
         [] {
             VorelDataBase* db = VorelDataBaseNew("test.fdb", nullptr, nullptr);
             const int result = VorelDataBaseCreate(db, "user", "password");
             // The handle is the caller's to delete even when the operation on it failed. It is
             // created by VorelDataBaseNew, and a failed Create does not release it.
             VorelDataBaseDelete(db);
             return std::to_string(result);
         }},
        {"Create with SQL, then Drop", nullptr,
         [] {
             CDataBase db("test.fdb");
             return std::to_string(db.Create("CREATE DATABASE 'test.fdb'", true)) + std::to_string(db.Drop());
         },
         [] {
             VorelDataBase* db = VorelDataBaseNew("test.fdb", nullptr, nullptr);
             // C has no overloading, so creation from a whole SQL statement has a name of its own,
             // and the member's bool becomes an int: 1 here for true, 0 in the next case for
             // false.
             const std::string result = std::to_string(VorelDataBaseCreateWithSql(db, "CREATE DATABASE 'test.fdb'", 1)) +
                                        std::to_string(VorelDataBaseDrop(db));
             VorelDataBaseDelete(db);
             return result;
         }},
        {"Create with SQL, not attached", nullptr,
         [] { return std::to_string(CDataBase("test.fdb").Create("CREATE DATABASE 'test.fdb'", false)); },
         [] {
             VorelDataBase* db = VorelDataBaseNew("test.fdb", nullptr, nullptr);
             const int result = VorelDataBaseCreateWithSql(db, "CREATE DATABASE 'test.fdb'", 0);
             VorelDataBaseDelete(db);
             return std::to_string(result);
         }},
        {"Connect, SetChemin, Disconnect, Disconnect", nullptr,
         [] {
             CDataBase db("test.fdb");
             const bool connected = db.Connect("user", "password", "third");
             // The path is changed while the database is attached, and what follows must come out
             // alike for both interfaces. Of the two disconnections after it, the second finds
             // nothing attached.
             db.SetChemin("other.fdb");
             db.SetCheminPrive("other.fdb");
             return std::to_string(connected) + std::to_string(db.Disconnect()) + std::to_string(db.Disconnect());
         },
         [] {
             VorelDataBase* db = VorelDataBaseNew("test.fdb", nullptr, nullptr);
             const int connected = VorelDataBaseConnect(db, "user", "password", "third");
             VorelDataBaseSetChemin(db, "other.fdb");
             VorelDataBaseSetCheminPrive(db, "other.fdb");
             const std::string result = std::to_string(connected) + std::to_string(VorelDataBaseDisconnect(db)) +
                                        std::to_string(VorelDataBaseDisconnect(db));
             VorelDataBaseDelete(db);
             return result;
         }},
        {"AddFailover, Connect through it, GetAttachedPath, GetReplicaMode", nullptr,
         [] {
             CDataBase db("test.fdb");
             const bool added = db.AddFailover("replica/3050:test.fdb");
             // Scripted in the case because the table's failing field always fails with
             // isc_io_error, and this case needs a network error to send Connect on to the added
             // path. It has to come before Connect; the C half sets it at the same point.
             fake::Fail("isc_attach_database", isc_network_error);
             const bool connected = db.Connect("user", "password");
             // Zeroed so that it is a valid empty text whatever the call does, since it is joined
             // to the result as a C string. Appending it shows which of the two paths the
             // connection ended on.
             char attached[32] = {};
             db.GetAttachedPath(attached, sizeof attached);
             return std::to_string(added) + std::to_string(connected) + attached +
                    std::to_string(db.GetReplicaMode());
         },
         [] {
             VorelDataBase* db = VorelDataBaseNew("test.fdb", nullptr, nullptr);
             const int added = VorelDataBaseAddFailover(db, "replica/3050:test.fdb");
             fake::Fail("isc_attach_database", isc_network_error);
             const int connected = VorelDataBaseConnect(db, "user", "password", nullptr);
             char attached[32] = {};
             VorelDataBaseGetAttachedPath(db, attached, sizeof attached);
             const std::string result = std::to_string(added) + std::to_string(connected) + attached +
                                        std::to_string(VorelDataBaseGetReplicaMode(db));
             VorelDataBaseDelete(db);
             return result;
         }},
        {"Connect failing", "isc_attach_database",
         [] { return std::to_string(CDataBase("test.fdb").Connect("user", "password")); },
         [] {
             VorelDataBase* db = VorelDataBaseNew("test.fdb", nullptr, nullptr);
             const int result = VorelDataBaseConnect(db, "user", "password", nullptr);
             VorelDataBaseDelete(db);
             return std::to_string(result);
         }},
        {"Connect without a path", nullptr, [] { return std::to_string(CDataBase(nullptr).Connect("u", "p")); },
         [] {
             VorelDataBase* db = VorelDataBaseNew(nullptr, nullptr, nullptr);
             const int result = VorelDataBaseConnect(db, "u", "p", nullptr);
             VorelDataBaseDelete(db);
             return std::to_string(result);
         }},
        {"Drop, not attached", nullptr, [] { return std::to_string(CDataBase("test.fdb").Drop()); },
         [] {
             VorelDataBase* db = VorelDataBaseNew("test.fdb", nullptr, nullptr);
             const int result = VorelDataBaseDrop(db);
             VorelDataBaseDelete(db);
             return std::to_string(result);
         }},
        {"a table made and destroyed, the database first", nullptr,
         [] {
             // Allocated by hand because the database has to go before the table. Local objects
             // are destroyed in reverse order of declaration, which would always take the table
             // first.
             CDataBase* db = new CDataBase("test.fdb");
             const bool connected = db->Connect("user", "password");
             CTable* table = new CTable(*db, "second");
             const bool done = table->ExecImmediateQuery("UPDATE T SET ID = 1");
             delete db;
             // Asks for a commit on a table whose database object no longer exists. The answer and
             // the last error are recorded and must agree with the C functions, where the handles
             // are deleted in the same order.
             const bool after = table->Commit();
             delete table;
             return std::to_string(connected) + std::to_string(done) + std::to_string(after);
         },
         [] {
             VorelDataBase* db = VorelDataBaseNew("test.fdb", nullptr, nullptr);
             const int connected = VorelDataBaseConnect(db, "user", "password", nullptr);
             VorelTable* table = VorelTableNew(db, "second");
             const int done = VorelTableExecImmediateQuery(table, "UPDATE T SET ID = 1");
             VorelDataBaseDelete(db);
             const int after = VorelTableCommit(table);
             VorelTableDelete(table);
             return std::to_string(connected) + std::to_string(done) + std::to_string(after);
         }},
        {"a table on a detached database", nullptr,
         [] {
             CDataBase db("test.fdb");
             CTable table(db);
             return std::to_string(table.ExecImmediateQuery("UPDATE T SET ID = 1"));
         },
         [] {
             VorelDataBase* db = VorelDataBaseNew("test.fdb", nullptr, nullptr);
             VorelTable* table = VorelTableNew(db, nullptr);
             const int result = VorelTableExecImmediateQuery(table, "UPDATE T SET ID = 1");
             // Table first, then database, matching the order in which the member's two locals are
             // destroyed. The reverse order has a case of its own just above.
             VorelTableDelete(table);
             VorelDataBaseDelete(db);
             return std::to_string(result);
         }},
    };
    for (const DataBaseCase& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<Seen> seen;
        // The member runs first, so index 0 of the results is the expected observation and index 1
        // the C function's.
        for (const auto& run : {test.member, test.function}) {
            fake::Reset();
            SetUp();
            // Set after SetUp, since Reset and SetUp prepare the fake from the start, and before
            // the run, so the object meets the failure at its first call to that function.
            if (test.failing != nullptr) fake::Fail(test.failing, isc_io_error);
            // There is no table here to ask for a NULL flag, so a constant false takes its place
            // and that part of the description is the same on both sides.
            seen.push_back(Observe(run, [] { return false; }));
        }
        EXPECT_EQ(Describe(seen[1]), Describe(seen[0]));
        // Checks that nothing is left open on the client's side once both halves have run: a
        // handle left undeleted, or a transaction left by the table whose database went first,
        // would leave a count above zero.
        EXPECT_EQ(fake::Live().databases, 0);
        EXPECT_EQ(fake::Live().transactions, 0);
    }
}

// Null handles: the member's failure result and no client call; the
// functions whose members record their failures record the library's
// reason, the others leave the last error as it was.
TEST_F(CInterfaceTest, NullHandlesAreFailures) {
    struct Recorded {
        const char* name;
        // Arranged so that 0 means the expected failure whatever the function returns. A function
        // whose failure value is -1 has 1 added, a pointer or buffer check becomes 0 for right and
        // 1 for wrong, and a plain 0 is passed through. One EXPECT_EQ in the loop can then serve
        // the whole list.
        std::function<long()> call;  // the result, as a number
    };
    const std::vector<Recorded> recorded = {
        {"Create", [] { return VorelDataBaseCreate(nullptr, "u", "p"); }},
        {"CreateWithSql", [] { return VorelDataBaseCreateWithSql(nullptr, "CREATE DATABASE 'x'", 1); }},
        {"Connect", [] { return VorelDataBaseConnect(nullptr, "u", "p", nullptr); }},
        {"Disconnect", [] { return VorelDataBaseDisconnect(nullptr); }},
        {"Drop", [] { return VorelDataBaseDrop(nullptr); }},
        {"AddFailover", [] { return VorelDataBaseAddFailover(nullptr, "replica:/x.fdb"); }},
        {"GetAttachedPath",
         [] {
             char text[4] = "###";
             VorelDataBaseGetAttachedPath(nullptr, text, sizeof text);
             // Needs both halves: a terminator at the start, and a '#' still behind it, which
             // shows that one byte was written and the rest of the buffer left alone.
             return text[0] == 0 && text[1] == '#' ? 0L : 1L;
         }},
        {"GetReplicaMode", [] { return static_cast<long>(VorelDataBaseGetReplicaMode(nullptr) + 1); }},
        {"New", [] { return VorelTableNew(nullptr, nullptr) != nullptr ? 1L : 0L; }},
        {"ExecImmediateQuery", [] { return VorelTableExecImmediateQuery(nullptr, "UPDATE T SET ID = 1"); }},
        {"GetTextValueAt",
         [] {
             char text[4] = "###";
             // The reader returns the caller's own buffer, emptied, and not a null pointer. A
             // caller who prints the return value without looking gets an empty text. With no
             // buffer, as in the by-name case that follows, the return is null.
             return VorelTableGetTextValueAt(nullptr, text, sizeof text, 0) == text && text[0] == 0 ? 0L : 1L;
         }},
        {"GetTextValueAtByName", [] { return VorelTableGetTextValueAtByName(nullptr, nullptr, 4, "ID") ? 1L : 0L; }},
        {"GetRowsAffected", [] { return static_cast<long>(VorelTableGetRowsAffected(nullptr) + 1); }},
        {"Commit", [] { return VorelTableCommit(nullptr); }},
        {"RollBack", [] { return VorelTableRollBack(nullptr); }},
        {"SetTransactionOptions", [] { return VorelTableSetTransactionOptions(nullptr, "READ ONLY"); }},
        {"ExecQuery", [] { return VorelTableExecQuery(nullptr, "SELECT * FROM T"); }},
        {"Open", [] { return VorelTableOpen(nullptr, "T", nullptr); }},
        {"MoveFirst", [] { return VorelTableMoveFirst(nullptr); }},
        {"MoveNext", [] { return VorelTableMoveNext(nullptr); }},
        {"MoveOnN", [] { return VorelTableMoveOnN(nullptr, 2); }},
        {"GetRecordCount", [] { return VorelTableGetRecordCount(nullptr); }},
        {"GetBlobSize", [] { return static_cast<long>(VorelTableGetBlobSize(nullptr, 0)); }},
        {"GetBlobSizeByName", [] { return static_cast<long>(VorelTableGetBlobSizeByName(nullptr, "BL")); }},
        {"GetBlobValueAt",
         [] {
             char text[4] = "###";
             return VorelTableGetBlobValueAt(nullptr, text, sizeof text, 0) == text && text[0] == 0 ? 0L : 1L;
         }},
        {"GetBlobValueAtByName", [] { return VorelTableGetBlobValueAtByName(nullptr, nullptr, 4, "BL") ? 1L : 0L; }},
        {"SetStringParamAt", [] { return VorelTableSetStringParamAt(nullptr, "x", 0); }},
        {"SetStringParamAtWithLength", [] { return VorelTableSetStringParamAtWithLength(nullptr, "x", 1, 0); }},
        {"SetShortParamAt", [] { return VorelTableSetShortParamAt(nullptr, 1, 0); }},
        {"SetLongParamAt", [] { return VorelTableSetLongParamAt(nullptr, 1, 0); }},
        {"SetInt64ParamAt", [] { return VorelTableSetInt64ParamAt(nullptr, 1, 0); }},
        {"SetDoubleParamAt", [] { return VorelTableSetDoubleParamAt(nullptr, 1, 0); }},
        {"SetBoolParamAt", [] { return VorelTableSetBoolParamAt(nullptr, 1, 0); }},
        {"SetTimestampParamAt",
         [] {
             struct tm when = {};
             // A real timestamp is passed so that the handle is the only thing wrong with the
             // call. The other way round, a good handle without a timestamp, is checked at the end
             // of this test and has a reason of its own.
             return VorelTableSetTimestampParamAt(nullptr, &when, 0, 0);
         }},
        {"SetBlobParamAt", [] { return VorelTableSetBlobParamAt(nullptr, "x", 1, 0); }},
        {"SetNullParamAt", [] { return VorelTableSetNullParamAt(nullptr, 0); }},
        {"ReExecQuery", [] { return VorelTableReExecQuery(nullptr); }},
    };
    for (const Recorded& test : recorded) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(test.call(), 0);
        char why[256];
        // -1 is the code for a refusal by the library itself, as against the client's codes such
        // as isc_io_error. The missing timestamp below gives the same code, so the text is what
        // tells the two apart.
        EXPECT_EQ(GetVorelLastError(why, sizeof why), -1);
        EXPECT_NE(std::strstr(why, "null handle"), nullptr) << why;
    }

    // The offsets bring the expected answers to 0 again. A null table counts as being at its end,
    // so IsEof gives 1 and a loop that runs until the end stops at once. The number of fields and
    // the position of a named field are -1, which keeps the latter apart from field 0.
    const std::vector<Recorded> unrecorded = {
        {"IsEof", [] { return VorelTableIsEof(nullptr) - 1L; }},
        {"GetNumberOfFields", [] { return VorelTableGetNumberOfFields(nullptr) + 1L; }},
        {"GetNumField", [] { return VorelTableGetNumField(nullptr, "ID") + 1L; }},
        {"IsFieldNull", [] { return VorelTableIsFieldNull(nullptr); }},
        {"GetFieldName",
         [] {
             // A room of one gets the terminator and nothing past it.
             char text[4] = "###", one[3] = "##";
             VorelTableGetFieldName(nullptr, 0, text, sizeof text);
             VorelTableGetFieldName(nullptr, 0, one, 1);
             VorelTableGetFieldName(nullptr, 0, nullptr, 4);
             return text[0] == 0 && one[0] == 0 && one[1] == '#' ? 0L : 1L;
         }},
        {"GetColumnSize", [] { return static_cast<long>(VorelTableGetColumnSize(nullptr, 0)); }},
        {"GetColumnSizeByName", [] { return static_cast<long>(VorelTableGetColumnSizeByName(nullptr, "ID")); }},
        {"GetColumnType", [] { return static_cast<long>(VorelTableGetColumnType(nullptr, 0)); }},
        {"GetColumnScale", [] { return static_cast<long>(VorelTableGetColumnScale(nullptr, 0)); }},
        {"GetStringValueAt",
         [] {
             char text[4] = "###";
             return VorelTableGetStringValueAt(nullptr, text, sizeof text, 0) == text && text[0] == 0 ? 0L : 1L;
         }},
        {"GetStringValueAtByName",
         [] { return VorelTableGetStringValueAtByName(nullptr, nullptr, 4, "ID") != nullptr ? 1L : 0L; }},
        {"GetBoolValueAt",
         [] {
             // Begins at 1 so that an output left untouched makes the sum 1 and fails the check.
             // The sum is 0 when the function returns 0 and also writes 0. The numeric readers
             // below use the same trick, while their by-name forms are given a null output and
             // must cope with it.
             int value = 1;
             return VorelTableGetBoolValueAt(nullptr, &value, 0) + value;
         }},
        {"GetBoolValueAtByName", [] { return VorelTableGetBoolValueAtByName(nullptr, nullptr, "ID"); }},
        {"GetShortValueAt",
         [] {
             short value = 1;
             return VorelTableGetShortValueAt(nullptr, &value, 0) + value;
         }},
        {"GetShortValueAtByName",
         [] { return static_cast<long>(VorelTableGetShortValueAtByName(nullptr, nullptr, "ID")); }},
        {"GetLongValueAt",
         [] {
             long value = 1;
             return VorelTableGetLongValueAt(nullptr, &value, 0) + value;
         }},
        {"GetLongValueAtByName", [] { return VorelTableGetLongValueAtByName(nullptr, nullptr, "ID"); }},
        {"GetFloatValueAt",
         [] {
             float value = 1;
             return static_cast<long>(VorelTableGetFloatValueAt(nullptr, &value, 0) + value);
         }},
        {"GetFloatValueAtByName",
         [] { return static_cast<long>(VorelTableGetFloatValueAtByName(nullptr, nullptr, "ID")); }},
        {"GetDoubleValueAt",
         [] {
             double value = 1;
             return static_cast<long>(VorelTableGetDoubleValueAt(nullptr, &value, 0) + value);
         }},
        {"GetDoubleValueAtByName",
         [] { return static_cast<long>(VorelTableGetDoubleValueAtByName(nullptr, nullptr, "ID")); }},
        {"GetNumericValueAt",
         [] {
             float value = 1;
             return static_cast<long>(VorelTableGetNumericValueAt(nullptr, &value, 0) + value);
         }},
        {"GetNumericValueAtByName",
         [] { return static_cast<long>(VorelTableGetNumericValueAtByName(nullptr, nullptr, "ID")); }},
        {"GetInt64ValueAt",
         [] {
             VorelInt64 value = 1;
             return static_cast<long>(VorelTableGetInt64ValueAt(nullptr, &value, 0) + value);
         }},
        {"GetInt64ValueAtByName",
         [] { return static_cast<long>(VorelTableGetInt64ValueAtByName(nullptr, nullptr, "ID")); }},
        {"GetDecimalValueAt",
         [] {
             double value = 1;
             return static_cast<long>(VorelTableGetDecimalValueAt(nullptr, &value, 0) + value);
         }},
        {"GetDecimalValueAtByName",
         [] { return static_cast<long>(VorelTableGetDecimalValueAtByName(nullptr, nullptr, "ID")); }},
        {"GetTimestampValueAt",
         [] {
             struct tm value;
             // Fills the structure with a non-zero byte, so a member that is not reset stays
             // visible. The comparison covers the whole structure and not just the fields that
             // Fields prints. With the fraction starting at 5, a total of 0 means that the result,
             // the fraction and the structure were all zeroed.
             std::memset(&value, 0x55, sizeof value);
             int fraction = 5;
             const struct tm zero = {};
             return VorelTableGetTimestampValueAt(nullptr, &value, 0, &fraction) + fraction +
                    (std::memcmp(&value, &zero, sizeof value) != 0 ? 1L : 0L);
         }},
        {"GetTimestampValueAtByName",
         [] { return static_cast<long>(VorelTableGetTimestampValueAtByName(nullptr, nullptr, "TS", nullptr)); }},
    };
    for (const Recorded& test : unrecorded) {
        SCOPED_TRACE(test.name);
        // Plants a known error through a failed connection, so that "unchanged" can be checked:
        // after the call the code must still be isc_io_error. A function that recorded a null
        // handle would replace it with -1, and one that reset the error would leave 0.
        fake::Fail("isc_attach_database", isc_io_error);
        EXPECT_FALSE(CDataBase("test.fdb").Connect("user", "password"));
        // The failed connection made client calls of its own. They are dropped here so that an
        // empty record after the call speaks for the call alone.
        fake::ClearCalls();
        EXPECT_EQ(test.call(), 0);
        // With no buffer and a size of 0 the function still returns the code, which is all that is
        // needed here.
        EXPECT_EQ(GetVorelLastError(nullptr, 0), isc_io_error) << "the last error stays";
        EXPECT_TRUE(fake::Calls().empty());
    }

    // Destruction of nothing, and the calls that change nothing.
    VorelDataBaseDelete(nullptr);
    VorelTableDelete(nullptr);
    VorelDataBaseSetChemin(nullptr, "x");
    VorelDataBaseSetCheminPrive(nullptr, "x");
    VorelTableClearParams(nullptr);
    // The record was last cleared in the loop above and checked to be empty at its end, so this
    // speaks for the five calls just before it. They return nothing, which leaves the absence of
    // client calls and of a crash as what can be seen.
    EXPECT_TRUE(fake::Calls().empty());

    // A timestamp the member would take by reference, given as a null pointer.
    VorelDataBase* db = VorelDataBaseNew("test.fdb", nullptr, nullptr);
    // An assertion that stops the test, since the check below needs a connected database and a
    // real table. Only then is the null timestamp the one reason for the refusal.
    ASSERT_TRUE(VorelDataBaseConnect(db, "user", "password", nullptr));
    VorelTable* table = VorelTableNew(db, nullptr);
    EXPECT_EQ(VorelTableSetTimestampParamAt(table, nullptr, 0, 0), 0);
    char why[256];
    EXPECT_EQ(GetVorelLastError(why, sizeof why), -1);
    EXPECT_NE(std::strstr(why, "no timestamp"), nullptr) << why;
    VorelTableDelete(table);
    VorelDataBaseDelete(db);
}

// The text readers given a null handle and room for the terminator alone
// give the empty text.
TEST_F(CInterfaceTest, NullHandleReadersTerminateARoomOfOne) {
    // Each reader is told the room is one byte, though the buffer behind it has four. One byte is
    // the smallest room that can hold a valid text, and an off-by-one in the length handling would
    // either skip the terminator or write a second byte.
    const std::vector<std::pair<const char*, std::function<char*(char*)>>> readers = {
        {"GetStringValueAt", [](char* dst) { return VorelTableGetStringValueAt(nullptr, dst, 1, 0); }},
        {"GetStringValueAtByName", [](char* dst) { return VorelTableGetStringValueAtByName(nullptr, dst, 1, "ID"); }},
        {"GetBlobValueAt", [](char* dst) { return VorelTableGetBlobValueAt(nullptr, dst, 1, 0); }},
        {"GetBlobValueAtByName", [](char* dst) { return VorelTableGetBlobValueAtByName(nullptr, dst, 1, "BL"); }},
    };
    for (const auto& [name, read] : readers) {
        SCOPED_TRACE(name);
        char text[4] = "###";
        // Compares addresses, not texts: the reader has to hand back the pointer it was given.
        EXPECT_EQ(read(text), text);
        EXPECT_EQ(text[0], 0);
        EXPECT_EQ(text[1], '#') << "nothing past the room given";
    }
}

// A null handle's failure is traced under the operation's own name.
TEST_F(CInterfaceTest, NullHandleFailuresAreTracedUnderTheirOperation) {
    const std::string trace = vorel_test::PrivateDirectory() + "/c_trace.log";
    // Names a client library as well as the trace file, because this text is the whole
    // configuration the library is given, and the connection below needs a client to load.
    UseConfiguration("[ConfigPath]\nPathName=" + vorel_test::DefaultClientPath() + "\n[Diagnostics]\nTrace=" + trace +
                     "\n");
    const std::vector<std::pair<const char*, std::function<int()>>> failing = {
        {"ReExecQuery", [] { return VorelTableReExecQuery(nullptr); }},
        {"ExecQuery", [] { return VorelTableExecQuery(nullptr, "SELECT * FROM T"); }},
        {"ExecImmediateQuery", [] { return VorelTableExecImmediateQuery(nullptr, "DELETE FROM T"); }},
        {"SetBoolParamAt", [] { return VorelTableSetBoolParamAt(nullptr, 1, 0); }},
    };
    // A library call, so that the configuration is read before the first line.
    EXPECT_TRUE(CDataBase("test.fdb").Connect("user", "password"));
    for (const auto& [name, call] : failing) {
        SCOPED_TRACE(name);
        // Starts from no file, so the first line read afterwards belongs to this call and not to
        // the connection or to an earlier case. It also means that the library has to create the
        // file again when it writes its next line.
        std::remove(trace.c_str());
        EXPECT_EQ(call(), 0);
        std::ifstream in(trace);
        std::string line;
        // Stops the test if nothing was traced, as the two checks below would have only an empty
        // line to look at.
        ASSERT_TRUE(std::getline(in, line));
        // The prefix and the trailing space pin the name down on both sides. Three of the names
        // contain or resemble one another: a bare search for ExecQuery would also be satisfied by
        // ReExecQuery, while "vorel: ExecQuery " is not.
        EXPECT_NE(line.find(std::string("vorel: ") + name + " "), std::string::npos) << line;
        EXPECT_NE(line.find("null handle"), std::string::npos) << line;
    }
    std::remove(trace.c_str());
}

// The C form of a boolean value takes any non-zero int as true.
TEST_F(CInterfaceTest, AnyNonZeroBooleanIsSentAsTrue) {
    VorelDataBase* db = VorelDataBaseNew("test.fdb", nullptr, nullptr);
    ASSERT_TRUE(VorelDataBaseConnect(db, "user", "password", nullptr));
    VorelTable* table = VorelTableNew(db, nullptr);
    // 2 and -1 are the telling values. If the int were merely narrowed to a byte, they would be
    // sent as 2 and 255 and not as the client's value for true.
    for (const int value : {2, -1, 1, 0}) {
        SCOPED_TRACE(value);
        ASSERT_EQ(VorelTableSetBoolParamAt(table, value, 0), 1);
        // Done in each round so that element 0 of the execute calls, taken below, is the one for
        // this value and not for the first.
        fake::ClearCalls();
        ASSERT_EQ(VorelTableExecQuery(table, "INSERT INTO T VALUES (?)"), 1);
        const fake::Call execute = fake::CallsNamed("isc_dsql_execute").at(0);
        // The lowest bit of the type says whether the value may be NULL. It is masked out because
        // this test is about the kind of value sent, whichever way that bit is set.
        EXPECT_EQ(execute.Value("type0") & ~1, SQL_BOOLEAN);
        // The data is compared as a string exactly one byte long, so a boolean sent with the width
        // of an int would fail too.
        EXPECT_EQ(execute.Text("data0"), std::string(1, value != 0 ? FB_TRUE : FB_FALSE));
    }
    VorelTableDelete(table);
    VorelDataBaseDelete(db);
}

// KillVorelInstance and GetVorelLastError are the C interface's too: the
// same functions under both headers.
TEST_F(CInterfaceTest, KillAndLastErrorAreTheLibrarysOwn) {
    VorelDataBase* db = VorelDataBaseNew("test.fdb", nullptr, nullptr);
    fake::Fail("isc_attach_database", isc_io_error);
    EXPECT_FALSE(VorelDataBaseConnect(db, "user", "password", nullptr));
    char why[8] = "#######";
    // A room of one leaves space for the terminator only, so the text comes back empty while the
    // code is still returned in full. The hashes put in beforehand show that the terminator was
    // really written.
    EXPECT_EQ(GetVorelLastError(why, 1), isc_io_error);
    EXPECT_EQ(why[0], 0);
    KillVorelInstance();
    // Connects again through the same handle: it stays usable after KillVorelInstance and does not
    // have to be made anew. The success also replaces the earlier error, which the next two checks
    // confirm with code 0 and an empty text.
    EXPECT_TRUE(VorelDataBaseConnect(db, "user", "password", nullptr));
    EXPECT_EQ(GetVorelLastError(why, sizeof why), 0);
    EXPECT_STREQ(why, "");
    VorelDataBaseDelete(db);
    EXPECT_EQ(fake::Live().databases, 0);
}

}  // namespace
