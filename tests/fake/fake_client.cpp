// The fake Firebird client: the entry points of ibase.h that the library
// resolves, plus isc_free, the date and time decoders and the optional entry
// points of values sent to markers, each recording its
// call and answering from the
// shared state (fake_state.h). Built once per variant; FAKE_OMIT_<name>
// leaves the entry point <name> out.
#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fake_state.h"

// Two of the prototypes are marked deprecated in the header; defining them
// is what a client does.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

using fake::Answer;
using fake::Call;
using fake::detail::State;

// Answers Firebird client calls from records held in one shared State, without a server. Most
// entry points take the same path: Begin opens a Call with the handles as passed, Serve lets a
// pending cancel, a scripted answer or the entry point's own body decide the result, and Finish
// notes the handles as they ended and records the call. The bodies check handles against the live
// records, change those records and fill the status vector through Ok, Error or SqlError. Entry
// points without a result skip Serve and record themselves directly.
State& TheState() { return fake::detail::TheState(); }

// Success is the vector isc_arg_gds, 0, isc_arg_end: whoever reads it tests element 1, where 0
// means no error. A null status skips the writing, and the result is 0 either way.
ISC_STATUS Ok(ISC_STATUS* status) {
    if (status != nullptr) {
        status[0] = isc_arg_gds;
        status[1] = 0;
        status[2] = isc_arg_end;
    }
    return 0;
}

// The code goes into element 1 of the vector and is also the return value, so a body can end with
// it and the caller may test either one.
ISC_STATUS Error(ISC_STATUS* status, ISC_STATUS code) {
    if (status != nullptr) {
        status[0] = isc_arg_gds;
        status[1] = code;
        status[2] = isc_arg_end;
    }
    return code;
}

// An SQL error as the client reports it: isc_sqlerr with the SQL code, then
// the error that explains it.
ISC_STATUS SqlError(ISC_STATUS* status, ISC_STATUS sqlcode, ISC_STATUS code) {
    // Seven elements. For -502 and isc_dsql_cursor_open_err they are gds, isc_sqlerr, number,
    // -502, gds, isc_dsql_cursor_open_err, end. The value returned is the first code, isc_sqlerr,
    // not the one that explains it.
    if (status != nullptr) {
        const ISC_STATUS entries[] = {isc_arg_gds, isc_sqlerr, isc_arg_number, sqlcode, isc_arg_gds, code, isc_arg_end};
        std::memcpy(status, entries, sizeof entries);
    }
    return isc_sqlerr;
}

// Copies at most ISC_STATUS_LENGTH - 1 scripted elements, which leaves room for the terminator
// added after the loop; an empty script gives the terminator alone. The returned result is the
// script's own and need not agree with the vector.
ISC_STATUS WriteAnswer(ISC_STATUS* status, const Answer& answer) {
    if (status != nullptr) {
        std::size_t i = 0;
        for (; i < answer.status.size() && i + 1 < ISC_STATUS_LENGTH; ++i) status[i] = answer.status[i];
        status[i] = isc_arg_end;
    }
    return answer.result;
}

// Runs body unless a scripted answer replaces it; records the result.
template <typename Result, typename Body>
Result Serve(Call& call, ISC_STATUS* status, Body body) {
    // Local helpers (no status vector) are not calls to a server.
    if (status != nullptr && fake::detail::TakePendingCancel()) {
        // A pending cancel ends the call before its scripted answer is taken and before the body
        // runs, so the script keeps its answer for a later call and the state stays as it was.
        call.result = Error(status, isc_cancelled);
        return static_cast<Result>(call.result);
    }
    // The script is looked up by the entry point's name. Helpers that pass a null status can be
    // scripted as well: their result then comes from the answer, and no vector is written.
    const std::optional<Answer> answer = fake::detail::TakeAnswer(call.function);
    Result result = 0;
    if (answer && answer->hang) {
        // The calling thread stays in here until WaitForCancel returns. A nonzero code ends the
        // call with that error, the body not run; 0 lets it go on to the cases below.
        const ISC_STATUS ended = fake::detail::WaitForCancel(answer->endsOnRaise, answer->answersOnRaise);
        if (ended != 0) {
            result = static_cast<Result>(Error(status, ended));
            call.result = result;
            return result;
        }
    }
    // Without an answer the body decides. With perform the body runs for its effects and the
    // scripted result then replaces its own; with answersOnRaise the body runs and its result
    // stands. Any other answer takes the place of the body, so the state does not change.
    if (!answer || answer->perform || answer->answersOnRaise) result = body();
    // Comes after the body, because both fill the same status vector and the scripted one has to
    // be what the caller sees.
    if (answer && !answer->answersOnRaise) result = static_cast<Result>(WriteAnswer(status, *answer));
    call.result = result;
    return result;
}

// A null pointer leaves no entry under the key, so the record tells it from a handle that holds 0.
void NoteHandle(Call& call, const char* key, const FB_API_HANDLE* handle) {
    if (handle != nullptr) call.values[key] = fake::HandleValue(*handle);
}

// Handles noted by key: the value each points to, nothing for a null pointer.
using Handles = std::initializer_list<std::pair<const char*, const FB_API_HANDLE*>>;

// Starts the record of a call, with the handles as the caller passed them.
Call Begin(const char* function, Handles handles = {}) {
    // Comes before the handles are read, so a call kept waiting here notes the values they have
    // when it goes on.
    fake::detail::WaitIfHeld(function);
    Call call;
    call.function = function;
    for (const auto& [key, handle] : handles) NoteHandle(call, key, handle);
    return call;
}

// Records the call, with the handles as it leaves them, and returns its result.
template <typename Result = ISC_STATUS>
Result Finish(Call& call, Handles handles = {}) {
    // The keys given here differ from those given to Begin, such as dbAfter beside db, so both
    // values stay in the record. After a refused call the two are equal, as the bodies change a
    // handle only once their checks have passed.
    for (const auto& [key, handle] : handles) NoteHandle(call, key, handle);
    // Recorded once the body has run, so the record is complete when others can see it. Calls that
    // overlap on two threads are therefore recorded in the order in which they end.
    fake::detail::Record(call);
    return static_cast<Result>(call.result);
}

// The length is explicit because parameter blocks and item lists may hold zero bytes. A null
// pointer leaves no entry, while a length of 0 leaves an empty one.
void NoteBytes(Call& call, const char* key, const void* bytes, std::size_t length) {
    if (bytes != nullptr) call.texts[key].assign(static_cast<const char*>(bytes), length);
}

// What an info call asks: its item bytes and the room of its answer.
void NoteInfoRequest(Call& call, const ISC_SCHAR* items, short itemLength, short bufferLength) {
    // A negative item length is noted as an empty text: converted to size_t it would become an
    // enormous count.
    NoteBytes(call, "items", items, itemLength > 0 ? static_cast<std::size_t>(itemLength) : 0);
    call.values["bufferLength"] = bufferLength;
}

// A text with a 16-bit length, 0 meaning NUL-terminated, as the client reads it.
std::string TextOf(const char* text, unsigned short length) {
    // Any length but 0 takes exactly that many bytes, zero bytes included: "SELECT" with length 3
    // gives "SEL". A null pointer gives the empty string, so callers that must tell the two apart
    // test the pointer themselves.
    if (text == nullptr) return std::string();
    return length == 0 ? std::string(text) : std::string(text, length);
}

// A null text leaves the key out, which keeps it apart from an empty text in the record.
void NoteText(Call& call, const char* key, const char* text, unsigned short length) {
    if (text != nullptr) call.texts[key] = TextOf(text, length);
}

// sqln is the caller's statement of how many entries it has allocated. It is an input, so it is
// noted before the call is served.
void NoteSqln(Call& call, const XSQLDA* descriptor) {
    if (descriptor != nullptr) call.values["sqln"] = descriptor->sqln;
}

// sqld is what the call leaves in the descriptor, so this comes after Serve, unlike NoteSqln.
// After a describe it may be larger than sqln.
void NoteSqld(Call& call, const XSQLDA* descriptor) {
    if (descriptor != nullptr) call.values["sqld"] = descriptor->sqld;
}

// Compares the start of text with words, whatever the case of text and however much white space it
// has. The pattern itself must be upper case with single blanks: "  create   database 'x'" matches
// "CREATE DATABASE".
bool StartsWithWords(const std::string& text, const char* words) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    for (const char* w = words; *w != '\0'; ++w) {
        if (*w == ' ') {
            // A blank in the pattern asks for at least one white space character and then takes
            // the whole run, so "SETTRANSACTION" does not match "SET TRANSACTION".
            if (i >= text.size() || !std::isspace(static_cast<unsigned char>(text[i]))) return false;
            while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
            continue;
        }
        // The text's letter is raised to upper case and the pattern's is not, so a pattern with a
        // lower-case letter could not match.
        if (i >= text.size() || std::toupper(static_cast<unsigned char>(text[i])) != *w) return false;
        ++i;
    }
    // The last word has to end here: "SELECT" matches "SELECT *" and a bare "SELECT", but not
    // "SELECTED".
    return i == text.size() || !std::isalnum(static_cast<unsigned char>(text[i]));
}

// Firebird takes CREATE SCHEMA as another spelling of CREATE DATABASE. Either one sends
// isc_dsql_execute_immediate down the branch that hands out a new database handle.
bool IsCreateDatabase(const std::string& sql) {
    return StartsWithWords(sql, "CREATE DATABASE") || StartsWithWords(sql, "CREATE SCHEMA");
}

// Judged by the first word. The answer decides whether prepare falls back on state.defaultResult
// and whether isc_dsql_sql_info reports a select.
bool IsQuery(const std::string& sql) { return StartsWithWords(sql, "SELECT") || StartsWithWords(sql, "WITH"); }

// A connection parameter block: the version byte, then (tag, length, value)
// items filling exactly the given length.
bool WellFormedDpb(const char* dpb, short length) {
    // Length 0 means that no block was passed, which is well formed even with a null pointer. This
    // test has to come before the next one, which reads the version byte.
    if (length == 0) return true;
    if (dpb == nullptr || length < 0 || static_cast<unsigned char>(dpb[0]) != isc_dpb_version1) return false;
    short at = 1;
    while (at < length) {
        // Tag and length byte must both lie inside the block before the length byte at at + 1 may
        // be read.
        if (at + 2 > length) return false;
        // Steps over the tag, the length byte and the value. The length byte is read as unsigned,
        // or values of 128 to 255 bytes would step backwards. A block of version, tag, 3, a, b, c
        // has length 6: at goes from 1 to 1 + 2 + 3 = 6.
        at = static_cast<short>(at + 2 + static_cast<unsigned char>(dpb[at + 1]));
    }
    // A value said to be longer than what remains carries at past length, and the block is
    // refused.
    return at == length;
}

// Bytes a fixed-size column's value takes in its buffer.
// Firebird 4's types, which Firebird 3's header does not know.
#ifndef SQL_INT128
#define SQL_TIMESTAMP_TZ_EX 32748
// SQL_INT128 guards the whole group: a header that knows it is taken to know the others. The
// values are even, since the lowest bit of an sqltype says that the column may be NULL.
#define SQL_TIME_TZ_EX 32750
#define SQL_INT128 32752
#define SQL_TIMESTAMP_TZ 32754
#define SQL_TIME_TZ 32756
#define SQL_DEC16 32760
#define SQL_DEC34 32762
#endif

// The size follows from the type once its lowest bit, which marks a nullable column, is masked
// off: SQL_LONG and SQL_LONG + 1 both take 4 bytes. The column's sqllen counts only for types
// without a size of their own.
std::size_t ValueSize(const fake::Column& column) {
    switch (column.sqltype & ~1) {
        case SQL_INT128:
        case SQL_DEC34:
            return 16;
        case SQL_TIMESTAMP_TZ_EX:
            return 14;
        case SQL_TIMESTAMP_TZ:
            return 12;
        case SQL_TIME_TZ_EX:
            return 10;
        case SQL_TIME_TZ:
        case SQL_DEC16:
            return 8;
        case SQL_DOUBLE:
        case SQL_TIMESTAMP:
        case SQL_BLOB:
        case SQL_ARRAY:
        case SQL_QUAD:
        case SQL_INT64:
        case SQL_D_FLOAT:
            return 8;
        case SQL_FLOAT:
        case SQL_LONG:
        case SQL_TYPE_TIME:
        case SQL_TYPE_DATE:
            return 4;
        case SQL_SHORT:
            return 2;
        case SQL_BOOLEAN:
            return 1;
        default:
            // SQL_TEXT ends up here and takes its declared length, with a negative length counted
            // as 0. The 2-byte prefix of SQL_VARYING is not included; EntrySize handles that type
            // itself.
            return column.sqllen > 0 ? static_cast<std::size_t>(column.sqllen) : 0;
    }
}

// Cuts the name to 31 bytes, so the array of 32 keeps a closing zero: a name of 40 characters is
// stored with length 31. The array is cleared first, so nothing of a longer earlier name remains
// behind the new one.
void CopyName(ISC_SHORT& length, ISC_SCHAR (&dst)[32], const std::string& name) {
    const std::size_t n = name.size() < sizeof dst - 1 ? name.size() : sizeof dst - 1;
    std::memset(dst, 0, sizeof dst);
    std::memcpy(dst, name.data(), n);
    length = static_cast<ISC_SHORT>(n);
}

// Describes the statement's columns into descriptor: sqld is the column
// count, at most sqln entries are filled, sqldata and sqlind are left alone.
ISC_STATUS Describe(ISC_STATUS* status, const fake::detail::Statement& statement, XSQLDA* descriptor) {
    if (descriptor == nullptr || descriptor->sqln < 0) return Error(status, isc_dsql_sqlda_err);
    // The version says how the entries are laid out, so a descriptor of another version is refused
    // before an entry is touched.
    if (descriptor->version != SQLDA_VERSION1) return Error(status, isc_dsql_sqlda_value_err);
    const std::vector<fake::Column>& columns = statement.result.columns;
    // The full count is stored even when sqln is smaller. Five columns described into a descriptor
    // with sqln 1 fill one entry and leave sqld at 5, from which the caller can allocate enough
    // and describe again.
    descriptor->sqld = static_cast<ISC_SHORT>(columns.size());
    for (std::size_t i = 0; i < columns.size() && i < static_cast<std::size_t>(descriptor->sqln); ++i) {
        XSQLVAR& entry = descriptor->sqlvar[i];
        entry.sqltype = columns[i].sqltype;
        entry.sqlscale = columns[i].sqlscale;
        entry.sqlsubtype = columns[i].sqlsubtype;
        entry.sqllen = columns[i].sqllen;
        // The alias serves as the column's name too, and relation and owner are the same for each
        // column.
        CopyName(entry.sqlname_length, entry.sqlname, columns[i].aliasname);
        CopyName(entry.relname_length, entry.relname, "T");
        CopyName(entry.ownname_length, entry.ownname, "SYSDBA");
        CopyName(entry.aliasname_length, entry.aliasname, columns[i].aliasname);
    }
    return Ok(status);
}

// Writes one row into the descriptor's buffers, having checked them all first.
ISC_STATUS WriteRow(ISC_STATUS* status, const fake::detail::Statement& statement, const fake::Row& row,
                    const XSQLDA* descriptor) {
    const std::vector<fake::Column>& columns = statement.result.columns;
    // A row needs an entry for each of its columns, whereas Describe is content to fill as many as
    // there are.
    if (descriptor == nullptr || descriptor->sqln < static_cast<ISC_SHORT>(columns.size()))
        return Error(status, isc_dsql_sqlda_err);
    if (descriptor->version != SQLDA_VERSION1) return Error(status, isc_dsql_sqlda_value_err);
    // This pass writes nothing, so a refused row leaves the caller's buffers as they were. A fetch
    // can then be repeated with a corrected descriptor and still get the same row.
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const XSQLVAR& entry = descriptor->sqlvar[i];
        if (entry.sqldata == nullptr) return Error(status, isc_dsql_sqlda_value_err);
        // An odd sqltype says that the column may be NULL, so the indicator pointer is required
        // even when this row's value is not NULL.
        if ((entry.sqltype & 1) != 0 && entry.sqlind == nullptr) return Error(status, isc_dsql_sqlda_value_err);
        const bool null = i < row.size() && row[i].null;
        // A NULL can be told only through the indicator, so it needs one even where the entry's
        // sqltype is even.
        if (null && entry.sqlind == nullptr) return Error(status, isc_dsql_sqlda_value_err);
    }
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const XSQLVAR& entry = descriptor->sqlvar[i];
        const fake::Column& column = columns[i];
        const fake::Value value = i < row.size() ? row[i] : fake::Value::Null();
        if (value.null) {
            *entry.sqlind = -1;
            continue;
        }
        if (entry.sqlind != nullptr) *entry.sqlind = 0;
        const std::size_t width = column.sqllen > 0 ? static_cast<std::size_t>(column.sqllen) : 0;
        const std::size_t n = value.bytes.size() < width ? value.bytes.size() : width;
        // The layout follows the statement's column and not the sqltype in the entry, so the
        // buffers must be sized for the types that Describe gave.
        switch (column.sqltype & ~1) {
            case SQL_TEXT:
                std::memcpy(entry.sqldata, value.bytes.data(), n);
                // Fixed-length text is filled up with blanks to its declared width: "ab" in a
                // width of 5 becomes "ab" and three blanks. A longer value has already been cut to
                // the width through n.
                std::memset(entry.sqldata + n, ' ', width - n);
                break;
            case SQL_VARYING: {
                // The prefix is the stored length plus varyingOverstatement, which lets a test
                // announce more bytes than are written. With 0 it is the true length; with 3, the
                // value "ab" is announced as 5 bytes and 2 are copied.
                const ISC_SHORT prefix = static_cast<ISC_SHORT>(n + TheState().varyingOverstatement);
                std::memcpy(entry.sqldata, &prefix, sizeof prefix);
                std::memcpy(entry.sqldata + sizeof prefix, value.bytes.data(), n);
                break;
            }
            default: {
                const std::size_t size = ValueSize(column);
                // Copies no more than the type's size and clears what is left, so the whole buffer
                // is defined: two bytes given for an SQL_LONG are followed by two zero bytes.
                const std::size_t m = value.bytes.size() < size ? value.bytes.size() : size;
                std::memcpy(entry.sqldata, value.bytes.data(), m);
                std::memset(entry.sqldata + m, 0, size - m);
                break;
            }
        }
    }
    return Ok(status);
}

void ReleaseStatementsOf(State& state, isc_db_handle db) {
    // erase returns the iterator behind the removed statement, so the loop goes on from there.
    // Stepping from an erased iterator would be undefined, which is why the for line has no step
    // of its own.
    for (auto it = state.statements.begin(); it != state.statements.end();)
        it = it->second.database == db ? state.statements.erase(it) : std::next(it);
}

// The end of a transaction closes its blobs and the cursors opened in it.
void ReleaseWorkOf(State& state, isc_tr_handle tra) {
    // A blob still being written is dropped with what was put into it, since its segments are
    // stored by isc_close_blob. Blobs stored before stay.
    for (auto it = state.openBlobs.begin(); it != state.openBlobs.end();)
        it = it->second.transaction == tra ? state.openBlobs.erase(it) : std::next(it);
    for (auto& [handle, statement] : state.statements)
        if (statement.cursorTransaction == tra) {
            // Only the cursor goes. The statement stays allocated and prepared, so it can be
            // executed again in another transaction.
            statement.cursorOpen = false;
            statement.cursorTransaction = 0;
        }
}

void ReleaseTransactionsOf(State& state, isc_db_handle db) {
    // A transaction may span several databases. It ends here as soon as one of them is db, for the
    // others as well.
    for (auto it = state.transactions.begin(); it != state.transactions.end();) {
        bool member = false;
        for (isc_db_handle in : it->second.databases) member = member || in == db;
        if (!member) {
            ++it;
            continue;
        }
        // Has to come before the erase: it->first is the handle by which blobs and cursors are
        // matched, and the iterator is gone afterwards.
        ReleaseWorkOf(state, it->first);
        it = state.transactions.erase(it);
    }
}

// Looks through the database list of each transaction, so one that spans two databases keeps both
// from being detached.
bool HasTransactions(const State& state, isc_db_handle db) {
    for (const auto& [handle, transaction] : state.transactions)
        for (isc_db_handle member : transaction.databases)
            if (member == db) return true;
    return false;
}

// A handle is live while it is a key in the state's map. A null pointer counts as not live, so a
// body that has passed this check may read the handle without a null test of its own.
bool LiveDatabase(const isc_db_handle* db) { return db != nullptr && TheState().databases.count(*db) != 0; }
bool LiveTransaction(const isc_tr_handle* tra) { return tra != nullptr && TheState().transactions.count(*tra) != 0; }
// Gives a pointer into the state's map, or null for a null pointer or an unknown handle. The
// pointer must not be used once the statement has been erased, as DSQL_drop and the end of the
// attachment do.
fake::detail::Statement* LiveStatement(const isc_stmt_handle* stmt) {
    if (stmt == nullptr) return nullptr;
    auto found = TheState().statements.find(*stmt);
    return found == TheState().statements.end() ? nullptr : &found->second;
}
// Works as LiveStatement does, on the open blobs. Whoever erases the blob has to take what is
// needed out of it first, as isc_close_blob does with the written segments.
fake::detail::OpenBlob* LiveBlob(const isc_blob_handle* blob) {
    if (blob == nullptr) return nullptr;
    auto found = TheState().openBlobs.find(*blob);
    return found == TheState().openBlobs.end() ? nullptr : &found->second;
}

// The stored content of an open blob (empty when it vanished meanwhile).
const std::vector<std::string>& SegmentsOf(const fake::detail::OpenBlob& blob) {
    // The static empty vector allows a reference to be returned in both cases. A blob opened by
    // identifier 0 needs no stored blob, and reads as one without segments.
    static const std::vector<std::string> none;
    auto found = TheState().blobs.find(blob.id);
    return found == TheState().blobs.end() ? none : found->second.segments;
}

// One clumplet: item, 2-byte length, little-endian value of that length.
std::string InfoItem(char item, std::uint32_t value, int length = 4) {
    // InfoItem(item, 300) gives item, 4, 0, 0x2C, 0x01, 0, 0, as 300 is 256 + 44. The high byte of
    // the length is fixed at 0, so length has to stay below 256.
    std::string clumplet;
    clumplet += item;
    clumplet += static_cast<char>(length);
    clumplet += static_cast<char>(0);
    // value has 32 bits, so bytes from the fifth on are written as 0; shifting by 32 or more would
    // be undefined.
    for (int i = 0; i < length; ++i) clumplet += static_cast<char>(i < 4 ? (value >> (8 * i)) & 0xff : 0);
    return clumplet;
}

// The isc_blob_info answer to the requested items, as the client forms it.
std::string BlobInfoAnswer(const std::vector<std::string>& segments, const char* items, short itemLength,
                           std::size_t room) {
    std::uint32_t total = 0;
    std::uint32_t longest = 0;
    // Segments of 3 and 5 bytes give a total of 8 and a longest of 5, and the number of segments
    // is answered as 2.
    for (const std::string& segment : segments) {
        total += static_cast<std::uint32_t>(segment.size());
        if (segment.size() > longest) longest = static_cast<std::uint32_t>(segment.size());
    }
    std::vector<std::string> clumplets;
    // Ends at isc_info_end or after itemLength items, whichever comes first, so a list without the
    // terminator is not read past its end. A null list asks for nothing and gets isc_info_end
    // alone.
    for (short i = 0; items != nullptr && i < itemLength && items[i] != isc_info_end; ++i) {
        switch (items[i]) {
            case isc_info_blob_total_length:
                clumplets.push_back(InfoItem(isc_info_blob_total_length, total));
                break;
            case isc_info_blob_num_segments:
                clumplets.push_back(InfoItem(isc_info_blob_num_segments, static_cast<std::uint32_t>(segments.size())));
                break;
            case isc_info_blob_max_segment:
                clumplets.push_back(InfoItem(isc_info_blob_max_segment, longest));
                break;
            case isc_info_blob_type:
                clumplets.push_back(InfoItem(isc_info_blob_type, 0, 1));
                break;
            default: {
                // An unknown item: isc_info_error carrying the item and isc_infunk.
                std::string error = InfoItem(isc_info_error, static_cast<std::uint32_t>(isc_infunk), 5);
                // With length 5, InfoItem has made isc_info_error, 5, 0, four code bytes and a
                // filler zero. The unknown item goes in at position 3, before the code, and the
                // filler is then taken off the end, so five value bytes remain as announced.
                error.insert(3, 1, items[i]);
                error.pop_back();
                clumplets.push_back(error);
                break;
            }
        }
    }
    // Items that do not fit give way to isc_info_truncated, as the client does.
    std::string answer;
    for (const std::string& clumplet : clumplets) {
        // The extra 1 keeps a byte for isc_info_end. With room 10 and two clumplets of 7 bytes,
        // the first fits (0 + 7 + 1 = 8) and the second does not (7 + 7 + 1 = 15), so the answer
        // is the first, isc_info_truncated and isc_info_end: 9 bytes.
        if (answer.size() + clumplet.size() + 1 > room) {
            answer += static_cast<char>(isc_info_truncated);
            answer += static_cast<char>(isc_info_end);
            // The cut keeps the answer within the caller's buffer even when the closing bytes do
            // not fit: with room 1, isc_info_truncated alone is left.
            return answer.substr(0, room);
        }
        answer += clumplet;
    }
    answer += static_cast<char>(isc_info_end);
    return answer.substr(0, room);
}

// The ? markers of a statement's text, outside quoted strings.
int CountMarkers(const std::string& sql) {
    // quote holds the character that opened the current string, or 0 outside one, so an apostrophe
    // between double quotes does not end it. In A = ? AND B = '?' one marker is counted. A doubled
    // quote closes the string and opens it again at once, which leaves the count right.
    int markers = 0;
    char quote = 0;
    for (const char c : sql) {
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '?') {
            ++markers;
        }
    }
    return markers;
}

// Bytes a descriptor entry's sqldata holds for its type.
std::size_t EntrySize(const XSQLVAR& entry) {
    // The values stand in the order of Column's fields: type, scale, length, subtype, name.
    // Turning the entry into a Column lets ValueSize serve both directions.
    fake::Column column{entry.sqltype, entry.sqlscale, entry.sqllen, entry.sqlsubtype, ""};
    // The length as the library sizes the buffer it binds: 16 bits, unsigned.
    if ((entry.sqltype & ~1) == SQL_VARYING) return static_cast<std::size_t>(static_cast<unsigned short>(entry.sqllen)) + 2;
    return ValueSize(column);
}

// What an execution sends: sqld, and for each entry its type, length,
// scale, subtype, indicator (when it has one) and, unless NULL, its bytes.
void NoteInput(Call& call, const XSQLDA* descriptor) {
    if (descriptor == nullptr) return;
    call.values["sqld"] = descriptor->sqld;
    // After a describe sqld may be larger than sqln, and entries past sqln are not allocated, so
    // the smaller of the two bounds the loop.
    const int entries = descriptor->sqld < descriptor->sqln ? descriptor->sqld : descriptor->sqln;
    for (int i = 0; i < entries; ++i) {
        const XSQLVAR& entry = descriptor->sqlvar[i];
        // The entry's index ends each key, counted from 0: the first marker is noted as type0,
        // len0, ind0 and data0.
        const std::string n = std::to_string(i);
        call.values["type" + n] = entry.sqltype;
        call.values["len" + n] = entry.sqllen;
        call.values["scale" + n] = entry.sqlscale;
        call.values["subtype" + n] = entry.sqlsubtype;
        if (entry.sqlind != nullptr) call.values["ind" + n] = *entry.sqlind;
        // An indicator of -1 means NULL. The buffer may then hold anything, so its bytes stay out
        // of the record; with another indicator value, or none, they are noted.
        const bool null = entry.sqlind != nullptr && *entry.sqlind == -1;
        if (entry.sqldata != nullptr && !null) NoteBytes(call, ("data" + n).c_str(), entry.sqldata, EntrySize(entry));
    }
}

// Create and attach: a new attachment to the path, given a handle of 0 and
// a well-formed parameter block.
ISC_STATUS OpenDatabase(Call call, ISC_STATUS* status, short pathLength, const ISC_SCHAR* path, isc_db_handle* db,
                        short dpbLength, const ISC_SCHAR* dpb) {
    // The record is passed in by value, already begun by the entry point, which may have noted
    // more in it, such as the type of a create. All arguments are noted before Serve, so a refused
    // or scripted call shows them too.
    call.values["pathLength"] = pathLength;
    NoteText(call, "path", path, static_cast<unsigned short>(pathLength));
    NoteHandle(call, "db", db);
    call.values["dpbLength"] = dpbLength;
    NoteBytes(call, "dpb", dpb, dpbLength > 0 ? static_cast<std::size_t>(dpbLength) : 0);
    Serve<ISC_STATUS>(call, status, [&] {
        // A nonzero handle is refused, so that a handle still in use is not overwritten and its
        // attachment lost.
        if (db == nullptr || *db != 0) return Error(status, isc_bad_db_handle);
        if (path == nullptr || TextOf(path, static_cast<unsigned short>(pathLength)).empty())
            return Error(status, isc_io_error);
        if (!WellFormedDpb(dpb, dpbLength)) return Error(status, isc_bad_dpb_form);
        State& state = TheState();
        *db = fake::HandleFrom(state.nextDatabase++);
        // The subscript creates the database's record, and from here on LiveDatabase accepts the
        // handle. All checks lie before this point, so a refused open leaves neither a record nor
        // a changed handle.
        state.databases[*db].path = TextOf(path, static_cast<unsigned short>(pathLength));
        return Ok(status);
    });
    return Finish(call, {{"dbAfter", db}});
}

// Detach and drop: the attachment ends, its statements with it. A detach
// is refused while the attachment has a live transaction; a drop ends its
// transactions too.
ISC_STATUS EndAttachment(const char* function, ISC_STATUS* status, isc_db_handle* db, bool drop) {
    Call call = Begin(function, {{"db", db}});
    Serve<ISC_STATUS>(call, status, [&] {
        if (!LiveDatabase(db)) return Error(status, isc_bad_db_handle);
        State& state = TheState();
        if (drop)
            ReleaseTransactionsOf(state, *db);
        else if (HasTransactions(state, *db))
            return Error(status, isc_open_trans);
        // Statements are matched by the value of *db, so they go while the handle still holds it;
        // it is set to 0 last.
        ReleaseStatementsOf(state, *db);
        state.databases.erase(*db);
        *db = 0;
        return Ok(status);
    });
    return Finish(call, {{"dbAfter", db}});
}

// Commit and rollback: the transaction ends, its blobs with it.
ISC_STATUS EndTransaction(const char* function, ISC_STATUS* status, isc_tr_handle* tra, bool retain) {
    Call call = Begin(function, {{"tra", tra}});
    Serve<ISC_STATUS>(call, status, [&] {
        if (!LiveTransaction(tra)) return Error(status, isc_bad_trans_handle);
        // A retaining end leaves everything in place: the handle stays live, and the transaction's
        // open blobs and cursors go on.
        if (retain) return Ok(status);
        State& state = TheState();
        // Blobs and cursors find their transaction by the handle's value, so they are released
        // before the handle is cleared.
        ReleaseWorkOf(state, *tra);
        state.transactions.erase(*tra);
        *tra = 0;
        return Ok(status);
    });
    return Finish(call, {{"traAfter", tra}});
}


// Firebird counts dates in days from 17 November 1858; the Unix epoch,
// 1 January 1970, is day 40587.
constexpr long kUnixEpochDay = 40587;

// Days from 1 January 1970 to the given day of the proleptic Gregorian
// calendar (month 1 to 12).
long DaysFromCivil(long year, int month, int day) {
    // Years counted from 1 March, so that the leap day ends a year.
    const long y = month <= 2 ? year - 1 : year;
    // An era is 400 years or 146097 days, after which the calendar repeats. Integer division
    // rounds towards zero, so negative years are shifted by 399 first: -1 gives -400 / 400 = -1,
    // and yearOfEra becomes 399 instead of a negative number.
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yearOfEra = y - era * 400;
    // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 0, 31, 61 and
    // 92 for March to June. Five months from March have 153 days, and February with its changing
    // length comes last.
    const long dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    // Adds a leap day for each fourth year and takes one back for each hundredth. No term for 400
    // is needed, since yearOfEra stays below 400.
    const long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 719468 is the number of days from 1 March of year 0 to 1 January 1970. For that day y is
    // 1969, era 4, yearOfEra 369, dayOfYear 306 and dayOfEra 135080; 4 * 146097 + 135080 is
    // 719468, and the result is 0.
    return era * 146097 + dayOfEra - 719468;
}

// The calendar fields of a Firebird date, as the client fills them: year,
// month, day, weekday and day of the year; the rest of the struct zero.
void DecodeDate(ISC_DATE date, struct tm& out) {
    // Moves the count to days since 1 March of year 0, on which the steps of DaysFromCivil can be
    // undone. Firebird's day 40587 becomes 719468, which the lines below turn back into 1 January
    // 1970.
    const long days = static_cast<long>(date) - kUnixEpochDay + 719468;
    // Negative counts are shifted by 146096 so that the division rounds down and dayOfEra stays
    // between 0 and 146096. For 719468 the era is 4 and dayOfEra 135080.
    const long era = (days >= 0 ? days : days - 146096) / 146097;
    const long dayOfEra = days - era * 146097;
    // Takes the leap days out first, so that each year counts as 365 days: 135080 - 92 + 3 - 0 is
    // 134991, and divided by 365 that gives year 369 of the era. The last term matters on the
    // final day of an era, which would otherwise fall into year 400.
    const long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Undoes the month formula of DaysFromCivil: for day 306 of the year (5 * 306 + 2) / 153 is
    // 10, which is January when March is 0.
    const long shiftedMonth = (5 * dayOfYear + 2) / 153;  // 0 is March
    // Subtracts the days before the month, here 1532 / 5 = 306, and adds 1 because days of the
    // month count from 1.
    const int day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    const int month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    // January and February belong to the year that began the March before, so they get 1 added
    // back: 369 + 4 * 400 + 1 is 1970.
    const long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    // Negative for days before 1970, which is why the weekday below takes the remainder twice: for
    // -5 it is (-1 % 7 + 7) % 7 = 6, a Saturday.
    const long sinceEpoch = static_cast<long>(date) - kUnixEpochDay;
    // struct tm counts years from 1900 and months from 0, unlike the values computed above.
    out.tm_year = static_cast<int>(year - 1900);
    out.tm_mon = month - 1;
    out.tm_mday = day;
    // 1 January 1970 was a Thursday.
    out.tm_wday = static_cast<int>(((sinceEpoch + 4) % 7 + 7) % 7);
    // The distance from 1 January of the same year, so that day itself gives 0, as struct tm wants
    // it.
    out.tm_yday = static_cast<int>(sinceEpoch - DaysFromCivil(year, 1, 1));
}

// Hours, minutes and seconds of a time in ten-thousandths of a second.
void DecodeTime(ISC_TIME time, struct tm& out) {
    // The fraction of a second is dropped, as struct tm has no field for it: 450305000 is 45030
    // whole seconds, or 12:30:30.
    const ISC_TIME seconds = time / 10000;
    out.tm_hour = static_cast<int>(seconds / 3600);
    out.tm_min = static_cast<int>(seconds / 60 % 60);
    out.tm_sec = static_cast<int>(seconds % 60);
}

// SET BIND OF ... and SET TIME ZONE ..., which Firebird 4 runs outside any
// transaction.
bool IsSessionStatement(const std::string& text) {
    std::string upper;
    // Thirteen characters are enough for the longest prefixes compared below; "SET BIND OF " has
    // twelve. A shorter text gives just what it has.
    for (const char c : text.substr(0, 13)) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // rfind from position 0 can match only at the start, which makes it a prefix test. Unlike
    // StartsWithWords it wants single blanks and no white space in front.
    return upper.rfind("SET BIND OF ", 0) == 0 || upper.rfind("SET TIME ZONE", 0) == 0 ||
           upper.rfind("SET STATEMENT", 0) == 0;
}

}  // namespace

extern "C" {

#if !defined(FAKE_OMIT_isc_create_database)
ISC_STATUS isc_create_database(ISC_STATUS* status, short pathLength, const ISC_SCHAR* path, isc_db_handle* db,
                               short dpbLength, const ISC_SCHAR* dpb, short type) {
    Call call = Begin("isc_create_database");
    // The type is only noted. Apart from it a create takes the same way as an attach: neither asks
    // whether a database of that path is known already.
    call.values["type"] = type;
    return OpenDatabase(call, status, pathLength, path, db, dpbLength, dpb);
}
#endif

#if !defined(FAKE_OMIT_isc_attach_database)
ISC_STATUS isc_attach_database(ISC_STATUS* status, short pathLength, const ISC_SCHAR* path, isc_db_handle* db,
                               short dpbLength, const ISC_SCHAR* dpb) {
    return OpenDatabase(Begin("isc_attach_database"), status, pathLength, path, db, dpbLength, dpb);
}
#endif

#if !defined(FAKE_OMIT_isc_detach_database)
ISC_STATUS isc_detach_database(ISC_STATUS* status, isc_db_handle* db) {
    return EndAttachment("isc_detach_database", status, db, false);
}
#endif

#if !defined(FAKE_OMIT_isc_drop_database)
ISC_STATUS isc_drop_database(ISC_STATUS* status, isc_db_handle* db) {
    return EndAttachment("isc_drop_database", status, db, true);
}
#endif

#if !defined(FAKE_OMIT_isc_start_transaction)
ISC_STATUS isc_start_transaction(ISC_STATUS* status, isc_tr_handle* tra, short count, ...) {
    Call call = Begin("isc_start_transaction", {{"tra", tra}});
    call.values["count"] = count;
    std::vector<isc_db_handle*> databases;
    va_list args;
    va_start(args, count);
    for (short i = 0; i < count; ++i) {
        // Each database brings three arguments: the handle's address, the length of its parameter
        // block and the block. They are all read before Serve, because the list ends with va_end,
        // ahead of the body that uses the handles.
        isc_db_handle* db = va_arg(args, isc_db_handle*);
        // Read as int because integers narrower than int are promoted when passed through a
        // variable argument list.
        const int tpbLength = va_arg(args, int);
        const char* tpb = va_arg(args, const char*);
        databases.push_back(db);
        // The record has one db and one tpb key, so it shows the first database's values; the
        // count tells of further ones.
        if (i == 0) {
            NoteHandle(call, "db", db);
            call.values["tpbLength"] = tpbLength;
            NoteBytes(call, "tpb", tpb, tpbLength > 0 ? static_cast<std::size_t>(tpbLength) : 0);
        }
    }
    va_end(args);
    Serve<ISC_STATUS>(call, status, [&] {
        if (count < 1) return Error(status, isc_bad_teb_form);
        if (tra == nullptr || *tra != 0) return Error(status, isc_bad_trans_handle);
        // All databases are checked before the handle is given out, so a bad second one does not
        // leave a transaction on the first.
        for (isc_db_handle* db : databases)
            if (!LiveDatabase(db)) return Error(status, isc_bad_db_handle);
        State& state = TheState();
        *tra = fake::HandleFrom(state.nextTransaction++);
        // The list made here is what HasTransactions and ReleaseTransactionsOf search when one of
        // the databases is detached or dropped.
        for (isc_db_handle* db : databases) state.transactions[*tra].databases.push_back(*db);
        return Ok(status);
    });
    return Finish(call, {{"traAfter", tra}});
}
#endif

#if !defined(FAKE_OMIT_isc_commit_transaction)
ISC_STATUS isc_commit_transaction(ISC_STATUS* status, isc_tr_handle* tra) {
    return EndTransaction("isc_commit_transaction", status, tra, false);
}
#endif

#if !defined(FAKE_OMIT_isc_rollback_transaction)
ISC_STATUS isc_rollback_transaction(ISC_STATUS* status, isc_tr_handle* tra) {
    return EndTransaction("isc_rollback_transaction", status, tra, false);
}
#endif

#if !defined(FAKE_OMIT_isc_commit_retaining)
ISC_STATUS isc_commit_retaining(ISC_STATUS* status, isc_tr_handle* tra) {
    // With retain set the transaction lives on, so traAfter is recorded with the same value as
    // tra.
    return EndTransaction("isc_commit_retaining", status, tra, true);
}
#endif

#if !defined(FAKE_OMIT_isc_dsql_allocate_statement)
ISC_STATUS isc_dsql_allocate_statement(ISC_STATUS* status, isc_db_handle* db, isc_stmt_handle* stmt) {
    Call call = Begin("isc_dsql_allocate_statement", {{"db", db}, {"stmt", stmt}});
    Serve<ISC_STATUS>(call, status, [&] {
        if (!LiveDatabase(db)) return Error(status, isc_bad_db_handle);
        // The handle must be 0 on entry, or the statement it still names would be lost to the
        // caller.
        if (stmt == nullptr || *stmt != 0) return Error(status, isc_bad_stmt_handle);
        State& state = TheState();
        *stmt = fake::HandleFrom(state.nextStatement++);
        // The statement remembers its attachment's handle. It is released by that value when the
        // attachment ends, and cursor names are compared within the same attachment.
        state.statements[*stmt].database = *db;
        return Ok(status);
    });
    return Finish(call, {{"stmtAfter", stmt}});
}
#endif

#if !defined(FAKE_OMIT_isc_dsql_prepare)
ISC_STATUS isc_dsql_prepare(ISC_STATUS* status, isc_tr_handle* tra, isc_stmt_handle* stmt, unsigned short length,
                            const ISC_SCHAR* sql, unsigned short dialect, XSQLDA* descriptor) {
    Call call = Begin("isc_dsql_prepare", {{"tra", tra}, {"stmt", stmt}});
    call.values["length"] = length;
    NoteText(call, "sql", sql, length);
    call.values["dialect"] = dialect;
    NoteSqln(call, descriptor);
    Serve<ISC_STATUS>(call, status, [&] {
        // A null or zero transaction handle is accepted here; one that is set has to name a live
        // transaction.
        if (tra != nullptr && *tra != 0 && !LiveTransaction(tra)) return Error(status, isc_bad_trans_handle);
        fake::detail::Statement* statement = LiveStatement(stmt);
        if (statement == nullptr) return Error(status, isc_bad_stmt_handle);
        // Preparing replaces the result whose rows the open cursor is reading, so the cursor has
        // to be closed first.
        if (statement->cursorOpen) return Error(status, isc_dsql_cursor_open_err);
        if (sql == nullptr || TextOf(sql, length).empty()) return Error(status, isc_dsql_command_err);
        if (dialect < 1 || dialect > 3) return Error(status, isc_dsql_error);
        State& state = TheState();
        const std::string text = TextOf(sql, length);
        auto own = state.results.find(text);
        statement->sql = text;
        // A result set for this very text comes first, then the default result for a SELECT or
        // WITH, then an empty one. The text is looked up as it stands, so a differing blank or
        // letter case misses a result set for it.
        statement->result = own != state.results.end() ? own->second
                            : IsQuery(text)            ? state.defaultResult
                                                       : fake::Result();
        statement->prepared = true;
        // Starts the count again, so isc_dsql_sql_info does not give the result's record counts
        // before the newly prepared statement has run.
        statement->executions = 0;
        statement->markers = CountMarkers(text);
        // A new preparation frees the statement from its cursor name: it may be given a different
        // one, and other statements of the attachment may take the old.
        statement->cursorName.clear();
        statement->cursorNameHeld = false;
        // The descriptor is optional. Without it the statement is prepared all the same and can be
        // described later through isc_dsql_describe.
        if (descriptor == nullptr) return Ok(status);
        return Describe(status, *statement, descriptor);
    });
    NoteSqld(call, descriptor);
    return Finish(call);
}
#endif

#if !defined(FAKE_OMIT_isc_dsql_describe)
ISC_STATUS isc_dsql_describe(ISC_STATUS* status, isc_stmt_handle* stmt, unsigned short dialect, XSQLDA* descriptor) {
    Call call = Begin("isc_dsql_describe", {{"stmt", stmt}});
    call.values["dialect"] = dialect;
    NoteSqln(call, descriptor);
    Serve<ISC_STATUS>(call, status, [&] {
        fake::detail::Statement* statement = LiveStatement(stmt);
        if (statement == nullptr) return Error(status, isc_bad_stmt_handle);
        // A live handle is not enough: a statement that has been unprepared has no result to
        // describe.
        if (!statement->prepared) return Error(status, isc_unprepared_stmt);
        return Describe(status, *statement, descriptor);
    });
    NoteSqld(call, descriptor);
    return Finish(call);
}
#endif

// isc_dsql_execute (output null) and isc_dsql_execute2. A statement whose
// output row comes with the execution writes it into output, and without
// one the row is lost, as with the real client; a query given an output
// descriptor is a singleton: its first row, and no cursor. No row: 100.
ISC_STATUS Execute(Call& call, ISC_STATUS* status, isc_tr_handle* tra, isc_stmt_handle* stmt,
                   unsigned short dialect, const XSQLDA* input, const XSQLDA* output) {
    call.values["dialect"] = dialect;
    NoteSqln(call, input);
    // Noted before Serve, so the values sent are in the record even when the execution is refused
    // or answered by a script.
    NoteInput(call, input);
    if (output != nullptr) call.values["outSqln"] = output->sqln;
    // The return type is spelled out because the body returns both ISC_STATUS values and the plain
    // int 100, from which no single type could be deduced.
    Serve<ISC_STATUS>(call, status, [&]() -> ISC_STATUS {
        if (!LiveTransaction(tra)) return Error(status, isc_bad_trans_handle);
        fake::detail::Statement* statement = LiveStatement(stmt);
        if (statement == nullptr) return Error(status, isc_bad_stmt_handle);
        if (!statement->prepared) return Error(status, isc_unprepared_stmt);
        ++statement->executions;
        // A statement without columns has neither a row nor a cursor, so its execution is complete
        // here.
        if (statement->result.columns.empty()) return Ok(status);
        if (!statement->result.cursor || output != nullptr) {
            // The output row comes with the execution; there is no cursor to fetch from.
            if (output == nullptr) return Ok(status);
            // Having no row is not an error: Ok fills the vector with success, and the result 100
            // alone tells the caller.
            if (statement->result.rows.empty()) {
                Ok(status);
                return 100;
            }
            return WriteRow(status, *statement, statement->result.rows[0], output);
        }
        // An open cursor is not started again. The caller has to close it with DSQL_close, or end
        // its transaction, before the next execution.
        if (statement->cursorOpen) return SqlError(status, -502, isc_dsql_cursor_open_err);
        statement->cursorOpen = true;
        // Ties the cursor to the transaction it was opened in, by which ReleaseWorkOf closes it on
        // commit or rollback.
        statement->cursorTransaction = *tra;
        // Each opening begins at the first row again, however far an earlier cursor on this
        // statement got.
        statement->nextRow = 0;
        return Ok(status);
    });
    return Finish(call);
}

#if !defined(FAKE_OMIT_isc_dsql_execute)
ISC_STATUS isc_dsql_execute(ISC_STATUS* status, isc_tr_handle* tra, isc_stmt_handle* stmt, unsigned short dialect,
                            const XSQLDA* descriptor) {
    Call call = Begin("isc_dsql_execute", {{"tra", tra}, {"stmt", stmt}});
    return Execute(call, status, tra, stmt, dialect, descriptor, nullptr);
}
#endif

#if !defined(FAKE_OMIT_isc_dsql_execute2)
ISC_STATUS isc_dsql_execute2(ISC_STATUS* status, isc_tr_handle* tra, isc_stmt_handle* stmt, unsigned short dialect,
                             const XSQLDA* input, const XSQLDA* output) {
    Call call = Begin("isc_dsql_execute2", {{"tra", tra}, {"stmt", stmt}});
    return Execute(call, status, tra, stmt, dialect, input, output);
}
#endif

#if !defined(FAKE_OMIT_isc_dsql_describe_bind)
// Describes the statement's markers: sqld is their count; the entries, up
// to sqln, say VARCHAR(10).
ISC_STATUS isc_dsql_describe_bind(ISC_STATUS* status, isc_stmt_handle* stmt, unsigned short dialect,
                                  XSQLDA* descriptor) {
    Call call = Begin("isc_dsql_describe_bind", {{"stmt", stmt}});
    call.values["dialect"] = dialect;
    NoteSqln(call, descriptor);
    Serve<ISC_STATUS>(call, status, [&] {
        fake::detail::Statement* statement = LiveStatement(stmt);
        if (statement == nullptr) return Error(status, isc_bad_stmt_handle);
        if (!statement->prepared) return Error(status, isc_unprepared_stmt);
        if (descriptor == nullptr || descriptor->sqln < 0) return Error(status, isc_dsql_sqlda_err);
        if (descriptor->version != SQLDA_VERSION1) return Error(status, isc_dsql_sqlda_value_err);
        // The markers were counted when the statement was prepared. With three markers and sqln 1,
        // one entry is filled and sqld is 3, so the caller sees how many it needs.
        descriptor->sqld = static_cast<ISC_SHORT>(statement->markers);
        for (int i = 0; i < statement->markers && i < descriptor->sqln; ++i) {
            XSQLVAR& entry = descriptor->sqlvar[i];
            // Each marker is described alike, whatever it stands for in the statement. The + 1
            // marks it as nullable, so that a NULL may be bound.
            entry.sqltype = SQL_VARYING + 1;
            entry.sqlscale = 0;
            entry.sqlsubtype = 0;
            entry.sqllen = 10;
        }
        return Ok(status);
    });
    NoteSqld(call, descriptor);
    return Finish(call);
}
#endif

#if !defined(FAKE_OMIT_isc_dsql_sql_info)
// Appends a 4-byte little-endian value.
void AppendLong(std::string& answer, ISC_LONG value) {
    // 258 is appended as the bytes 2, 1, 0, 0.
    for (int shift = 0; shift < 32; shift += 8) answer += static_cast<char>((value >> shift) & 0xFF);
}

// Answers isc_info_sql_stmt_type (select for a query, exec_procedure for a
// statement whose output row comes with its execution, insert for any
// other) and isc_info_sql_records, in the order asked; then isc_info_end.
ISC_STATUS isc_dsql_sql_info(ISC_STATUS* status, isc_stmt_handle* stmt, short itemLength, const ISC_SCHAR* items,
                             short bufferLength, ISC_SCHAR* buffer) {
    Call call = Begin("isc_dsql_sql_info", {{"stmt", stmt}});
    NoteInfoRequest(call, items, itemLength, bufferLength);
    Serve<ISC_STATUS>(call, status, [&] {
        const fake::detail::Statement* statement = LiveStatement(stmt);
        if (statement == nullptr) return Error(status, isc_bad_stmt_handle);
        if (!statement->prepared) return Error(status, isc_unprepared_stmt);
        // Columns without a cursor mean that the row comes with the execution itself, as for an
        // INSERT with RETURNING.
        const bool returning = !statement->result.columns.empty() && !statement->result.cursor;
        // The test for a query comes first, so a SELECT is reported as select even when its result
        // is set up to have no cursor.
        const char type = IsQuery(statement->sql) ? isc_info_sql_stmt_select
                          : returning             ? isc_info_sql_stmt_exec_procedure
                                                  : isc_info_sql_stmt_insert;
        std::string answer;
        for (short i = 0; items != nullptr && i < itemLength; ++i) {
            if (items[i] == isc_info_sql_stmt_type) {
                // The item, its length 4 in two bytes, and the type in the lowest of the four
                // value bytes.
                answer += std::string{isc_info_sql_stmt_type, 4, 0, type, 0, 0, 0};
            } else if (items[i] == isc_info_sql_records && !TheState().recordsAnswer.empty()) {
                // A scripted records answer goes in byte for byte, whether the statement has run
                // or not, so a test can feed the reader answers of its own making.
                answer += TheState().recordsAnswer;
            } else if (items[i] == isc_info_sql_records) {
                const fake::Result::Records none;
                // Until the statement has been executed the counts are those of a default Records,
                // not those of the result prepared for it.
                const fake::Result::Records& records = statement->executions > 0 ? statement->result.records : none;
                // 29 is the length of what follows: four counts of one item byte, two length bytes
                // and four value bytes make 28, and the isc_info_end that closes the group is the
                // last.
                answer += std::string{isc_info_sql_records, 29, 0};
                const std::pair<char, ISC_LONG> counts[] = {{isc_info_req_update_count, records.updated},
                                                            {isc_info_req_delete_count, records.deleted},
                                                            {isc_info_req_select_count, records.selected},
                                                            {isc_info_req_insert_count, records.inserted}};
                for (const auto& count : counts) {
                    answer += std::string{count.first, 4, 0};
                    AppendLong(answer, count.second);
                }
                answer += static_cast<char>(isc_info_end);
            }
        }
        answer += static_cast<char>(isc_info_end);
        // The answer is written whole or not at all; in a buffer that is too small nothing
        // changes.
        if (buffer != nullptr && bufferLength >= static_cast<short>(answer.size()))
            std::memcpy(buffer, answer.data(), answer.size());
        return Ok(status);
    });
    return Finish(call);
}
#endif

#if !defined(FAKE_OMIT_isc_dsql_execute_immediate)
ISC_STATUS isc_dsql_execute_immediate(ISC_STATUS* status, isc_db_handle* db, isc_tr_handle* tra, unsigned short length,
                                      const ISC_SCHAR* sql, unsigned short dialect, const XSQLDA* descriptor) {
    Call call = Begin("isc_dsql_execute_immediate", {{"db", db}, {"tra", tra}});
    call.values["length"] = length;
    NoteText(call, "sql", sql, length);
    call.values["dialect"] = dialect;
    NoteSqln(call, descriptor);
    Serve<ISC_STATUS>(call, status, [&] {
        if (sql == nullptr || TextOf(sql, length).empty()) return Error(status, isc_dsql_command_err);
        const std::string text = TextOf(sql, length);
        // The client creates the database whatever the handle held, and
        // overwrites it: an attachment held before is abandoned, not detached.
        if (db != nullptr && IsCreateDatabase(text)) {
            State& state = TheState();
            *db = fake::HandleFrom(state.nextDatabase++);
            // The whole text of the statement is kept as the path; no file name is taken out of
            // it.
            state.databases[*db].path = text;
            return Ok(status);
        }
        // Comes after CREATE DATABASE, the one statement here that needs no live attachment.
        if (!LiveDatabase(db)) return Error(status, isc_bad_db_handle);
        // SET TRANSACTION on a zero handle starts a transaction in it; the
        // real client refuses it on a handle already set.
        if (StartsWithWords(text, "SET TRANSACTION")) {
            if (tra == nullptr || *tra != 0) return Error(status, isc_bad_trans_handle);
            State& state = TheState();
            *tra = fake::HandleFrom(state.nextTransaction++);
            // Entered just like a transaction from isc_start_transaction: it keeps the database
            // from being detached until commit or rollback ends it.
            state.transactions[*tra].databases.push_back(*db);
            return Ok(status);
        }
        // Firebird 4's session statements need no transaction.
        if (IsSessionStatement(text) && tra != nullptr && *tra == 0) return Ok(status);
        if (!LiveTransaction(tra)) return Error(status, isc_bad_trans_handle);
        // Other statements succeed without a change to the state; what was run can be read from
        // the sql of the record.
        return Ok(status);
    });
    return Finish(call, {{"dbAfter", db}, {"traAfter", tra}});
}
#endif

#if !defined(FAKE_OMIT_isc_dsql_fetch)
ISC_STATUS isc_dsql_fetch(ISC_STATUS* status, isc_stmt_handle* stmt, unsigned short dialect, const XSQLDA* descriptor) {
    Call call = Begin("isc_dsql_fetch", {{"stmt", stmt}});
    call.values["dialect"] = dialect;
    NoteSqln(call, descriptor);
    Serve<ISC_STATUS>(call, status, [&] {
        fake::detail::Statement* statement = LiveStatement(stmt);
        if (statement == nullptr) return Error(status, isc_bad_stmt_handle);
        // Reached when the statement was not executed as a query, or when its cursor was closed,
        // be it by DSQL_close or by the end of its transaction.
        if (!statement->cursorOpen) return SqlError(status, -504, isc_dsql_cursor_err);
        // The end is answered once; the client refuses to fetch beyond it.
        if (statement->nextRow > statement->result.rows.size()) return Error(status, isc_req_sync);
        if (statement->nextRow == statement->result.rows.size()) {
            // Moves one past the end, which sends the next fetch into the isc_req_sync branch.
            // With two rows, the fetches give row 0, row 1, then 100, then isc_req_sync.
            ++statement->nextRow;
            Ok(status);
            return static_cast<ISC_STATUS>(100);
        }
        const ISC_STATUS written = WriteRow(status, *statement, statement->result.rows[statement->nextRow], descriptor);
        // A row that could not be written is not used up, and the next fetch tries the same one.
        if (written == 0) ++statement->nextRow;
        return written;
    });
    return Finish(call);
}
#endif

#if !defined(FAKE_OMIT_isc_dsql_free_statement)
ISC_STATUS isc_dsql_free_statement(ISC_STATUS* status, isc_stmt_handle* stmt, unsigned short option) {
    Call call = Begin("isc_dsql_free_statement", {{"stmt", stmt}});
    call.values["option"] = option;
    Serve<ISC_STATUS>(call, status, [&] {
        fake::detail::Statement* statement = LiveStatement(stmt);
        if (statement == nullptr) return Error(status, isc_bad_stmt_handle);
        switch (option) {
            case DSQL_close:
                if (!statement->cursorOpen) return Error(status, isc_dsql_cursor_close_err);
                // Text and result stay prepared, so the statement can be executed again without
                // another prepare.
                statement->cursorOpen = false;
                return Ok(status);
            case DSQL_drop:
                // statement points to the entry erased here, so it must not be used after this
                // line.
                TheState().statements.erase(*stmt);
                *stmt = 0;
                return Ok(status);
            case DSQL_unprepare:
                // Unlike DSQL_close, this does not mind whether a cursor was open. The handle
                // stays live, and the statement needs a new prepare before it can run.
                statement->cursorOpen = false;
                statement->prepared = false;
                return Ok(status);
            default:
                return Error(status, isc_dsql_error);
        }
    });
    return Finish(call, {{"stmtAfter", stmt}});
}
#endif

#if !defined(FAKE_OMIT_isc_dsql_set_cursor_name)
ISC_STATUS isc_dsql_set_cursor_name(ISC_STATUS* status, isc_stmt_handle* stmt, const ISC_SCHAR* name,
                                    unsigned short type) {
    Call call = Begin("isc_dsql_set_cursor_name", {{"stmt", stmt}});
    if (name != nullptr) call.texts["name"] = name;
    call.values["type"] = type;
    Serve<ISC_STATUS>(call, status, [&] {
        fake::detail::Statement* statement = LiveStatement(stmt);
        if (statement == nullptr) return Error(status, isc_bad_stmt_handle);
        if (name == nullptr || name[0] == '\0') return Error(status, isc_dsql_error);
        // The client keeps the first name given to a statement, even one the
        // engine refuses, until the statement is prepared again.
        if (!statement->cursorName.empty() && statement->cursorName != name) {
            // The vector chains two errors: the caller gets the first as its result, and the
            // second says what was wrong. Giving a statement the name it already has does not come
            // here.
            const ISC_STATUS entries[] = {isc_arg_gds, isc_dsql_decl_err, isc_arg_gds, isc_dsql_cursor_redefined,
                                          isc_arg_end};
            if (status != nullptr) std::memcpy(status, entries, sizeof entries);
            return isc_dsql_decl_err;
        }
        // Kept before the search for a clash, so a refused name still counts as the statement's
        // first one. cursorNameHeld stays false then, and the refused statement does not keep
        // others from the name.
        statement->cursorName = name;
        for (const auto& [handle, other] : TheState().statements) {
            // Three things have to come together for a clash: the other statement is on the same
            // attachment, it holds a name, and the name is the same. The statement itself is
            // skipped.
            if (handle == *stmt || other.database != statement->database || !other.cursorNameHeld ||
                other.cursorName != name)
                continue;
            // Another statement of the attachment holds the name.
            const ISC_STATUS entries[] = {isc_arg_gds, isc_dsql_error, isc_arg_gds,       isc_sqlerr,
                                          isc_arg_number, -502,      isc_arg_gds,         isc_dsql_decl_err,
                                          isc_arg_gds,    isc_dsql_cursor_redefined,      isc_arg_end};
            if (status != nullptr) std::memcpy(status, entries, sizeof entries);
            return isc_dsql_error;
        }
        // From here on other statements of the attachment are refused this name, until this one is
        // prepared again or dropped.
        statement->cursorNameHeld = true;
        return Ok(status);
    });
    return Finish(call);
}
#endif

#if !defined(FAKE_OMIT_isc_expand_dpb)
void isc_expand_dpb(ISC_SCHAR** dpb, short* dpbLength, ...) {
    Call call = Begin("isc_expand_dpb");
    // Null pointers count as an empty block, so the call can be recorded without reading through
    // them.
    const short length = dpbLength != nullptr ? *dpbLength : 0;
    const char* old = dpb != nullptr ? *dpb : nullptr;
    call.values["dpbLength"] = length;
    NoteBytes(call, "dpb", old, old != nullptr && length > 0 ? static_cast<std::size_t>(length) : 0);

    // The items to append, as the client reads them: strings for the
    // identity items, an int for any other.
    std::string appended;
    va_list args;
    va_start(args, dpbLength);
    // Items are numbered from 1 in the order given, so the first is recorded as item1 with text1
    // or value1.
    for (int n = 1;; ++n) {
        const int item = va_arg(args, int);
        if (item == 0) break;
        const std::string suffix = std::to_string(n);
        call.values["item" + suffix] = item;
        switch (item) {
            case isc_dpb_user_name:
            case isc_dpb_password:
            case isc_dpb_sql_role_name:
            case isc_dpb_lc_messages:
            case isc_dpb_lc_ctype: {
                const char* text = va_arg(args, const char*);
                // Leaves the switch and not the loop: a null text adds nothing to the block, and
                // the items behind it are still read.
                if (text == nullptr) break;
                call.texts["text" + suffix] = text;
                // The block gives a value's length in one byte, so a longer text is cut to 255
                // bytes. The record keeps it whole.
                const std::size_t size = std::strlen(text) < 255 ? std::strlen(text) : 255;
                appended += static_cast<char>(item);
                appended += static_cast<char>(size);
                appended.append(text, size);
                break;
            }
            default:
                // The int has to be taken from the list, or the next item would be read from the
                // wrong place. It goes into the record and not into the block.
                call.values["value" + suffix] = va_arg(args, int);
                break;
        }
    }
    va_end(args);

    // There is no status vector to fill, so Serve is not used. A scripted answer, whatever it
    // holds, just keeps the block from being expanded, and the caller's pointer and length stay as
    // they were.
    const std::optional<Answer> answer = fake::detail::TakeAnswer(call.function);
    if (!answer && dpb != nullptr && dpbLength != nullptr && !appended.empty()) {
        // The new block is the old one, or a lone version byte if there was none, followed by the
        // items. User AB on an empty block gives version, isc_dpb_user_name, 2, A, B: 5 bytes.
        std::string block;
        if (old != nullptr && length > 0)
            block.assign(old, static_cast<std::size_t>(length));
        else
            block += static_cast<char>(isc_dpb_version1);
        block += appended;
        // Comes from malloc because isc_free gives it back with std::free. The old block is not
        // freed here and stays the caller's.
        char* expanded = static_cast<char*>(std::malloc(block.size()));
        if (expanded != nullptr) {
            std::memcpy(expanded, block.data(), block.size());
            // The address marks the block as one handed out here, and the size tells isc_free how
            // many bytes to check for zeros.
            TheState().expandedBlocks[expanded] = block.size();
            *dpb = expanded;
            *dpbLength = static_cast<short>(block.size());
        }
    }
    const short after = dpbLength != nullptr ? *dpbLength : 0;
    const char* now = dpb != nullptr ? *dpb : nullptr;
    call.values["dpbLengthAfter"] = after;
    NoteBytes(call, "dpbAfter", now, now != nullptr && after > 0 ? static_cast<std::size_t>(after) : 0);
    // 1 means that the caller now holds a new block, which it has to return through isc_free.
    call.values["replaced"] = now != old ? 1 : 0;
    fake::detail::Record(call);
}
#endif

#if !defined(FAKE_OMIT_isc_free)
ISC_LONG isc_free(ISC_SCHAR* block) {
    Call call = Begin("isc_free");
    State& state = TheState();
    {
        // An event block (isc_event_block's).
        std::lock_guard<std::recursive_mutex> lock(fake::detail::StateMutex());
        // Event blocks are looked up under the state's mutex, as isc_event_block enters them under
        // it. They carry no credentials, so no check for wiping is made.
        auto event = state.eventBlocks.find(block);
        if (event != state.eventBlocks.end()) {
            // The entry goes before the memory, because a later malloc may return the same address
            // for another block.
            state.eventBlocks.erase(event);
            std::free(block);
            call.values["known"] = 1;
            call.values["event"] = 1;
            fake::detail::Record(call);
            return 0;
        }
    }
    auto found = state.expandedBlocks.find(block);
    const bool known = found != state.expandedBlocks.end();
    call.values["known"] = known ? 1 : 0;
    if (known) {
        // Whether the caller wiped the block (user and password) before handing it back.
        bool wiped = true;
        // Has to read the block before it is freed. A single byte other than 0 within the recorded
        // size makes wiped 0.
        for (std::size_t i = 0; i < found->second; ++i) wiped = wiped && block[i] == 0;
        call.values["wiped"] = wiped ? 1 : 0;
        state.expandedBlocks.erase(found);
    }
    // A block the fake did not hand out is not freed: that would corrupt the heap.
    if (known) std::free(block);
    fake::detail::Record(call);
    return 0;
}
#endif

#if !defined(FAKE_OMIT_isc_open_blob2)
ISC_STATUS isc_open_blob2(ISC_STATUS* status, isc_db_handle* db, isc_tr_handle* tra, isc_blob_handle* blob,
                          ISC_QUAD* id, ISC_USHORT bpbLength, const ISC_UCHAR* bpb) {
    Call call = Begin("isc_open_blob2", {{"db", db}, {"tra", tra}, {"blob", blob}});
    // Here the identifier is an input and is noted before Serve, so it is recorded for a refused
    // open too.
    if (id != nullptr) {
        call.values["idHigh"] = id->gds_quad_high;
        call.values["idLow"] = id->gds_quad_low;
    }
    call.values["bpbLength"] = bpbLength;
    NoteBytes(call, "bpb", bpb, bpbLength);
    Serve<ISC_STATUS>(call, status, [&] {
        if (!LiveDatabase(db)) return Error(status, isc_bad_db_handle);
        if (!LiveTransaction(tra)) return Error(status, isc_bad_trans_handle);
        if (blob == nullptr || *blob != 0) return Error(status, isc_bad_segstr_handle);
        State& state = TheState();
        if (id == nullptr) return Error(status, isc_bad_segstr_id);
        // The client opens the identifier 0 as an empty blob.
        const bool zero = id->gds_quad_high == 0 && id->gds_quad_low == 0;
        // Any other identifier must name a stored blob. One from isc_create_blob2 is stored when
        // that blob is closed, so opening it sooner is refused unless something is stored under it
        // already.
        if (!zero && state.blobs.count(fake::detail::KeyOf(*id)) == 0) return Error(status, isc_bad_segstr_id);
        *blob = fake::HandleFrom(state.nextBlob++);
        fake::detail::OpenBlob& open = state.openBlobs[*blob];
        open.id = fake::detail::KeyOf(*id);
        // ReleaseWorkOf finds the blob by this handle when the transaction ends without the blob
        // having been closed.
        open.transaction = *tra;
        return Ok(status);
    });
    return Finish(call, {{"blobAfter", blob}});
}
#endif

#if !defined(FAKE_OMIT_isc_blob_info)
ISC_STATUS isc_blob_info(ISC_STATUS* status, isc_blob_handle* blob, short itemLength, const ISC_SCHAR* items,
                         short bufferLength, ISC_SCHAR* buffer) {
    Call call = Begin("isc_blob_info", {{"blob", blob}});
    call.values["itemLength"] = itemLength;
    NoteBytes(call, "items", items, itemLength > 0 ? static_cast<std::size_t>(itemLength) : 0);
    call.values["bufferLength"] = bufferLength;
    Serve<ISC_STATUS>(call, status, [&] {
        const fake::detail::OpenBlob* open = LiveBlob(blob);
        if (open == nullptr) return Error(status, isc_bad_segstr_handle);
        // Without room there is nothing to write, which counts as success and not as an error.
        if (buffer == nullptr || bufferLength <= 0) return Ok(status);
        const fake::detail::StoredBlob& stored = TheState().blobs[open->id];
        const std::size_t room = static_cast<std::size_t>(bufferLength);
        // A scripted info answer takes the place of the computed one. Either is cut to room, so
        // the copy below stays within bufferLength.
        const std::string answer =
            stored.info ? stored.info->substr(0, room) : BlobInfoAnswer(stored.segments, items, itemLength, room);
        std::memcpy(buffer, answer.data(), answer.size());
        return Ok(status);
    });
    return Finish(call);
}
#endif

#if !defined(FAKE_OMIT_isc_get_segment)
ISC_STATUS isc_get_segment(ISC_STATUS* status, isc_blob_handle* blob, unsigned short* length,
                           unsigned short bufferLength, ISC_SCHAR* buffer) {
    Call call = Begin("isc_get_segment", {{"blob", blob}});
    call.values["bufferLength"] = bufferLength;
    Serve<ISC_STATUS>(call, status, [&] {
        fake::detail::OpenBlob* open = LiveBlob(blob);
        if (open == nullptr) return Error(status, isc_bad_segstr_handle);
        const std::vector<std::string>& segments = SegmentsOf(*open);
        // Past the last segment the length is 0 and the code isc_segstr_eof. It comes again on
        // each further read, since the position no longer moves.
        if (open->segment >= segments.size()) {
            if (length != nullptr) *length = 0;
            return Error(status, isc_segstr_eof);
        }
        const std::string& segment = segments[open->segment];
        // What is left of the current segment, cut to the buffer. A segment of 10 bytes read with
        // room for 4 gives 4 and 4 with isc_segment, then 2 with success.
        std::size_t piece = segment.size() - open->offset;
        if (piece > bufferLength) piece = bufferLength;
        if (buffer != nullptr) std::memcpy(buffer, segment.data() + open->offset, piece);
        // segmentOverstatement raises the reported length and not the bytes copied, so a test can
        // see whether the caller believes a length larger than its buffer.
        if (length != nullptr) *length = static_cast<unsigned short>(piece + TheState().segmentOverstatement);
        open->offset += piece;
        // isc_segment tells the caller that more of this segment follows. The offset has moved on
        // already, so the next call continues where this one stopped.
        if (open->offset < segment.size()) return Error(status, isc_segment);
        ++open->segment;
        open->offset = 0;
        return Ok(status);
    });
    // Noted after Serve, as the length is an output; it is the reported one, with any
    // overstatement in it.
    if (length != nullptr) call.values["length"] = *length;
    if (buffer != nullptr && length != nullptr)
        NoteBytes(call, "piece", buffer, *length - (*length >= TheState().segmentOverstatement ? TheState().segmentOverstatement : 0));
    return Finish(call);
}
#endif

#if !defined(FAKE_OMIT_isc_close_blob)
ISC_STATUS isc_close_blob(ISC_STATUS* status, isc_blob_handle* blob) {
    Call call = Begin("isc_close_blob", {{"blob", blob}});
    Serve<ISC_STATUS>(call, status, [&] {
        fake::detail::OpenBlob* open = LiveBlob(blob);
        if (open == nullptr) return Error(status, isc_bad_segstr_handle);
        // What was written becomes readable only now: the segments go from the open blob to the
        // store, under the identifier given at creation. A blob opened for reading is just
        // released.
        if (open->writing) {
            TheState().blobs[open->id].segments = open->written;
            // isc_seek_blob reads this flag from the stored blob later, to refuse blobs that are
            // not streams.
            TheState().blobs[open->id].stream = open->stream;
        }
        TheState().openBlobs.erase(*blob);
        *blob = 0;
        return Ok(status);
    });
    return Finish(call, {{"blobAfter", blob}});
}
#endif

#if !defined(FAKE_OMIT_isc_create_blob2)
// A new blob to write, identified by {0, 90001}, {0, 90002}, ...; stored
// when it is closed.
ISC_STATUS isc_create_blob2(ISC_STATUS* status, isc_db_handle* db, isc_tr_handle* tra, isc_blob_handle* blob,
                            ISC_QUAD* id, short bpbLength, const ISC_SCHAR* bpb) {
    Call call = Begin("isc_create_blob2", {{"db", db}, {"tra", tra}, {"blob", blob}});
    call.values["bpbLength"] = bpbLength;
    NoteBytes(call, "bpb", bpb, bpbLength > 0 ? static_cast<std::size_t>(bpbLength) : 0);
    Serve<ISC_STATUS>(call, status, [&] {
        if (!LiveDatabase(db)) return Error(status, isc_bad_db_handle);
        if (!LiveTransaction(tra)) return Error(status, isc_bad_trans_handle);
        if (blob == nullptr || *blob != 0) return Error(status, isc_bad_segstr_handle);
        if (id == nullptr) return Error(status, isc_bad_segstr_id);
        State& state = TheState();
        id->gds_quad_high = 0;
        // The counter moves on with each creation, so an identifier is not given out twice, even
        // when its blob is cancelled.
        id->gds_quad_low = state.nextCreatedBlob++;
        *blob = fake::HandleFrom(state.nextBlob++);
        fake::detail::OpenBlob& open = state.openBlobs[*blob];
        open.id = fake::detail::KeyOf(*id);
        open.transaction = *tra;
        // Marks the blob for isc_put_segment, which refuses others, and for isc_close_blob, which
        // stores it. isc_seek_blob refuses a blob that is being written.
        open.writing = true;
        // {isc_bpb_version1, isc_bpb_type, 1, isc_bpb_type_stream}
        open.stream = bpb != nullptr && bpbLength == 4 && bpb[0] == isc_bpb_version1 && bpb[1] == isc_bpb_type &&
                      bpb[2] == 1 && (bpb[3] & isc_bpb_type_stream) != 0;
        return Ok(status);
    });
    // Noted after the body, since the identifier is chosen there; isc_open_blob2, where it is an
    // input, notes it before.
    if (id != nullptr) {
        call.values["idHigh"] = id->gds_quad_high;
        call.values["idLow"] = id->gds_quad_low;
    }
    return Finish(call, {{"blobAfter", blob}});
}
#endif

#if !defined(FAKE_OMIT_isc_put_segment)
ISC_STATUS isc_put_segment(ISC_STATUS* status, isc_blob_handle* blob, unsigned short length,
                           const ISC_SCHAR* segment) {
    Call call = Begin("isc_put_segment", {{"blob", blob}});
    call.values["length"] = length;
    NoteBytes(call, "segment", segment, length);
    Serve<ISC_STATUS>(call, status, [&] {
        fake::detail::OpenBlob* open = LiveBlob(blob);
        if (open == nullptr || !open->writing) return Error(status, isc_bad_segstr_handle);
        // Each call makes a segment of its own, an empty one included, so a reader gets back the
        // same pieces that were put.
        open->written.emplace_back(segment != nullptr ? std::string(segment, length) : std::string());
        return Ok(status);
    });
    return Finish(call);
}
#endif

#if !defined(FAKE_OMIT_isc_cancel_blob)
// The blob is dropped, nothing of it stored.
ISC_STATUS isc_cancel_blob(ISC_STATUS* status, isc_blob_handle* blob) {
    Call call = Begin("isc_cancel_blob", {{"blob", blob}});
    Serve<ISC_STATUS>(call, status, [&] {
        if (LiveBlob(blob) == nullptr) return Error(status, isc_bad_segstr_handle);
        // The written segments go with the open blob. The identifier handed out at creation is
        // left without content from this blob.
        TheState().openBlobs.erase(*blob);
        *blob = 0;
        return Ok(status);
    });
    return Finish(call, {{"blobAfter", blob}});
}
#endif

#if !defined(FAKE_OMIT_isc_seek_blob)
// Moves the read position of a stream blob (its segments read as one run of
// bytes) to offset from its start (mode 0), from the position (1) or from
// its end (2), stopping at either end; *result gets where it stopped. A
// segmented blob: isc_bad_segstr_type.
ISC_STATUS isc_seek_blob(ISC_STATUS* status, isc_blob_handle* blob, short mode, ISC_LONG offset, ISC_LONG* result) {
    Call call = Begin("isc_seek_blob", {{"blob", blob}});
    call.values["mode"] = mode;
    call.values["offset"] = offset;
    Serve<ISC_STATUS>(call, status, [&] {
        fake::detail::OpenBlob* open = LiveBlob(blob);
        if (open == nullptr || open->writing) return Error(status, isc_bad_segstr_handle);
        auto stored = TheState().blobs.find(open->id);
        // Whether a blob is a stream is asked of the stored blob, as set when it was closed. An
        // identifier with nothing stored is refused in the same way.
        if (stored == TheState().blobs.end() || !stored->second.stream) return Error(status, isc_bad_segstr_type);
        const std::vector<std::string>& segments = stored->second.segments;
        long long total = 0, now = 0;
        // Turns the position into one number: the sizes of the segments already passed, to which
        // the offset inside the current one is added below.
        for (std::size_t i = 0; i < segments.size(); ++i) {
            if (i < open->segment) now += static_cast<long long>(segments[i].size());
            total += static_cast<long long>(segments[i].size());
        }
        now += static_cast<long long>(open->offset);
        // With segments of 4 and 6 bytes and the position at 5, mode 1 with -2 gives 3, mode 2
        // with -2 gives 8, and mode 0 with 7 gives 7.
        long long target = mode == 1 ? now + offset : mode == 2 ? total + offset : offset;
        if (target < 0) target = 0;
        if (target > total) target = total;
        // Has to be written before the loop below, which uses target up as it passes the segments.
        if (result != nullptr) *result = static_cast<ISC_LONG>(target);
        open->segment = 0;
        open->offset = 0;
        while (open->segment < segments.size() &&
               target >= static_cast<long long>(segments[open->segment].size()) &&
               (target > 0 || segments[open->segment].empty())) {
            // Turns the number back into segment and offset: with segments of 4 and 6 bytes, 7
            // passes the first and stops at offset 3 of the second. A target at the very end
            // passes all segments, and the next read gets isc_segstr_eof.
            target -= static_cast<long long>(segments[open->segment].size());
            ++open->segment;
        }
        open->offset = static_cast<std::size_t>(target);
        return Ok(status);
    });
    if (result != nullptr) call.values["result"] = *result;
    return Finish(call);
}
#endif

#if !defined(FAKE_OMIT_isc_vax_integer)
ISC_LONG isc_vax_integer(const ISC_SCHAR* bytes, short length) {
    Call call = Begin("isc_vax_integer");
    call.values["length"] = length;
    NoteBytes(call, "bytes", bytes, length > 0 ? static_cast<std::size_t>(length) : 0);
    Serve<ISC_LONG>(call, nullptr, [&]() -> ISC_LONG {
        // A null pointer or a length outside 1 to 4 gives 0, as there is no status vector through
        // which to report it.
        if (bytes == nullptr || length <= 0 || length > 4) return 0;
        // The lowest byte comes first: 0x2C, 0x01 gives 300. A shorter value is extended by its
        // sign, so the single byte 0xFF gives -1. Length 4 is left out of that step, since a shift
        // by all 32 bits would be undefined.
        std::uint32_t value = 0;
        for (short i = 0; i < length; ++i)
            value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
        // The last byte carries the sign.
        if (length < 4 && (static_cast<unsigned char>(bytes[length - 1]) & 0x80) != 0)
            value |= ~std::uint32_t{0} << (8 * length);
        return static_cast<ISC_LONG>(value);
    });
    return Finish<ISC_LONG>(call);
}
#endif

#if !defined(FAKE_OMIT_isc_sqlcode)
ISC_LONG isc_sqlcode(const ISC_STATUS* status) {
    Call call = Begin("isc_sqlcode");
    Serve<ISC_LONG>(call, nullptr, [&]() -> ISC_LONG {
        // One answer for whatever error the vector holds: -901, even if the vector carries an SQL
        // code of its own behind isc_sqlerr. No error gives 0.
        return status != nullptr && status[0] == isc_arg_gds && status[1] != 0 ? -901 : 0;
    });
    return Finish<ISC_LONG>(call);
}
#endif

#if !defined(FAKE_OMIT_isc_interprete)
ISC_LONG isc_interprete(ISC_SCHAR* buffer, ISC_STATUS** status) {
    Call call = Begin("isc_interprete");
    Serve<ISC_LONG>(call, nullptr, [&]() -> ISC_LONG {
        if (buffer == nullptr || status == nullptr || *status == nullptr) return 0;
        ISC_STATUS* vector = *status;
        // 0 tells the caller that there are no more messages. As the call before has moved *status
        // on, a loop that asks until it gets 0 ends at its second call.
        if (vector[0] != isc_arg_gds || vector[1] == 0) return 0;
        const std::string text = "fake client error " + std::to_string(vector[1]);
        // The + 1 copies the closing zero too; the length returned does not count it.
        std::memcpy(buffer, text.c_str(), text.size() + 1);
        *status = vector + 2;  // the next entry is the end of the vector
        return static_cast<ISC_LONG>(text.size());
    });
    return Finish<ISC_LONG>(call);
}
#endif

#if !defined(FAKE_OMIT_fb_interpret)
// The size-bounded form of isc_interprete: the same text, cut to the buffer.
ISC_LONG fb_interpret(ISC_SCHAR* buffer, unsigned int size, const ISC_STATUS** status) {
    Call call = Begin("fb_interpret");
    call.values["size"] = size;
    Serve<ISC_LONG>(call, nullptr, [&]() -> ISC_LONG {
        // Size 0 is turned away first: below, size - 1 is unsigned and would wrap to a huge
        // number.
        if (buffer == nullptr || size == 0 || status == nullptr || *status == nullptr) return 0;
        const ISC_STATUS* vector = *status;
        if (vector[0] != isc_arg_gds || vector[1] == 0) return 0;
        const std::string text = "fake client error " + std::to_string(vector[1]);
        // One byte is kept for the closing zero. With size 8 the buffer gets the 7 characters
        // "fake cl", and 7 is returned.
        const std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
        *status = vector + 2;  // the next entry is the end of the vector
        return static_cast<ISC_LONG>(n);
    });
    return Finish<ISC_LONG>(call);
}
#endif

#if !defined(FAKE_OMIT_isc_sql_interprete)
void isc_sql_interprete(short sqlcode, ISC_SCHAR* buffer, short length) {
    Call call = Begin("isc_sql_interprete");
    call.values["sqlcode"] = sqlcode;
    call.values["length"] = length;
    if (buffer != nullptr && length > 0) {
        const std::string text = "fake SQL error " + std::to_string(sqlcode);
        // length counts the closing zero, so at most length - 1 characters of the text are copied.
        // The test above has made sure that length is at least 1.
        const std::size_t n = text.size() < static_cast<std::size_t>(length - 1) ? text.size() : length - 1;
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    // Recorded directly, as there is neither a status vector nor a result: pending cancels and
    // scripted answers do not touch this call.
    fake::detail::Record(call);
}
#endif

// The decoders clear the whole struct tm and then fill what the value holds,
// as the client does: a time leaves the date fields zero (tm_mday too).

#if !defined(FAKE_OMIT_isc_decode_sql_date)
void isc_decode_sql_date(const ISC_DATE* date, void* out) {
    Call call = Begin("isc_decode_sql_date");
    if (date != nullptr) call.values["date"] = *date;
    if (date != nullptr && out != nullptr) {
        struct tm& decoded = *static_cast<struct tm*>(out);
        decoded = tm();
        DecodeDate(*date, decoded);
    }
    // Recorded even when a pointer is null; the output is then left as it was, and a null date
    // shows as a missing key.
    fake::detail::Record(call);
}
#endif

#if !defined(FAKE_OMIT_isc_decode_sql_time)
void isc_decode_sql_time(const ISC_TIME* time, void* out) {
    Call call = Begin("isc_decode_sql_time");
    if (time != nullptr) call.values["time"] = *time;
    if (time != nullptr && out != nullptr) {
        struct tm& decoded = *static_cast<struct tm*>(out);
        decoded = tm();
        DecodeTime(*time, decoded);
    }
    fake::detail::Record(call);
}
#endif

#if !defined(FAKE_OMIT_isc_decode_timestamp)
void isc_decode_timestamp(const ISC_TIMESTAMP* timestamp, void* out) {
    Call call = Begin("isc_decode_timestamp");
    if (timestamp != nullptr) {
        call.values["date"] = timestamp->timestamp_date;
        call.values["time"] = timestamp->timestamp_time;
    }
    if (timestamp != nullptr && out != nullptr) {
        struct tm& decoded = *static_cast<struct tm*>(out);
        decoded = tm();
        // The two decoders fill different fields of the same struct, so neither overwrites what
        // the other wrote. The struct has to be cleared before both.
        DecodeDate(timestamp->timestamp_date, decoded);
        DecodeTime(timestamp->timestamp_time, decoded);
    }
    fake::detail::Record(call);
}
#endif

#if !defined(FAKE_OMIT_isc_encode_timestamp)
// The day and time of the struct tm's calendar fields, as the client
// encodes them (tm_wday, tm_yday and tm_isdst are not read).
void isc_encode_timestamp(const void* in, ISC_TIMESTAMP* timestamp) {
    Call call = Begin("isc_encode_timestamp");
    if (in != nullptr && timestamp != nullptr) {
        const struct tm& value = *static_cast<const struct tm*>(in);
        // Undoes struct tm's counting, years from 1900 and months from 0, and then moves the day
        // to Firebird's count: 1 January 1970 gives 0 + 40587.
        timestamp->timestamp_date = static_cast<ISC_DATE>(
            DaysFromCivil(value.tm_year + 1900L, value.tm_mon + 1, value.tm_mday) + kUnixEpochDay);
        // Seconds of the day in ten-thousandths: 12:30:30 is 45030 seconds and gives 450300000.
        // The last second of a day gives 863990000, which still fits in an int.
        timestamp->timestamp_time =
            static_cast<ISC_TIME>((value.tm_hour * 3600 + value.tm_min * 60 + value.tm_sec) * 10000);
        call.values["date"] = timestamp->timestamp_date;
        call.values["time"] = timestamp->timestamp_time;
    }
    fake::detail::Record(call);
}
#endif

#if !defined(FAKE_OMIT_isc_database_info)
// Answers isc_info_ods_version (4 bytes, least significant first),
// fb_info_replica_mode (SetReplicaMode) and isc_info_end; other items are
// left out of the answer.
constexpr unsigned char kReplicaModeItem = 146;
ISC_STATUS isc_database_info(ISC_STATUS* status, isc_db_handle* db, short itemLength, const ISC_SCHAR* items,
                             short bufferLength, ISC_SCHAR* buffer) {
    Call call = Begin("isc_database_info", {{"db", db}});
    NoteInfoRequest(call, items, itemLength, bufferLength);
    Serve<ISC_STATUS>(call, status, [&] {
        if (!LiveDatabase(db)) return Error(status, isc_bad_db_handle);
        std::string answer;
        for (short i = 0; items != nullptr && i < itemLength; ++i) {
            // Firebird 4's replica mode; Firebird 3 does not know the item.
            if (static_cast<unsigned char>(items[i]) == kReplicaModeItem) {
                const int mode = TheState().replicaMode;
                // A mode of 0 or more is answered as item, length 1 and the mode. A negative one
                // makes the item unknown: isc_info_error, length 5, the item itself, then
                // isc_infunk in four bytes.
                if (mode >= 0) {
                    answer += static_cast<char>(kReplicaModeItem);
                    // The size 2 is given because the second byte is zero: built from the literal
                    // alone, the string would end before it.
                    answer += std::string("\x01\x00", 2);
                    answer += static_cast<char>(mode);
                } else {
                    answer += static_cast<char>(isc_info_error);
                    answer += std::string("\x05\x00", 2);
                    answer += static_cast<char>(kReplicaModeItem);
                    for (int shift = 0; shift < 32; shift += 8)
                        answer += static_cast<char>((isc_infunk >> shift) & 0xff);
                }
                continue;
            }
            if (items[i] != isc_info_ods_version) continue;
            const int version = TheState().odsVersion;
            answer += static_cast<char>(isc_info_ods_version);
            answer += std::string("\x04\x00", 2);
            // Four bytes with the lowest first: version 12 follows the item as 4, 0, 12, 0, 0, 0.
            for (int shift = 0; shift < 32; shift += 8) answer += static_cast<char>((version >> shift) & 0xff);
        }
        answer += static_cast<char>(isc_info_end);
        // Unlike isc_dsql_sql_info, this fills a buffer that is too small with the front part of
        // the answer.
        if (buffer != nullptr && bufferLength > 0)
            std::memcpy(buffer, answer.data(), std::min(answer.size(), static_cast<std::size_t>(bufferLength)));
        return Ok(status);
    });
    return Finish(call);
}
#endif

#if !defined(FAKE_OMIT_isc_event_block)
// The block of count names (at most 15, as the real client takes), in two
// buffers of the same layout: the event block and the result block.
ISC_LONG ISC_EXPORT_VARARG isc_event_block(ISC_UCHAR** eventBuffer, ISC_UCHAR** resultBuffer, ISC_USHORT count,
                                           ...) {
    Call call = Begin("isc_event_block");
    call.values["count"] = count;
    std::vector<std::string> names;
    va_list arguments;
    va_start(arguments, count);
    // The names are read up to the fifteenth; a larger count gets no block, but its first names
    // are still recorded.
    for (ISC_USHORT i = 0; i < count && i < 15; ++i) {
        const char* name = va_arg(arguments, const char*);
        names.emplace_back(name != nullptr ? name : "");
    }
    va_end(arguments);
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "" : ",") + name;
    call.texts["names"] = joined;
    // Both blocks start with a count of 0 for each name, so the first comparison in
    // isc_event_counts begins from nothing.
    const std::string block = fake::detail::EventBuffer(names, std::vector<ISC_ULONG>(names.size(), 0));
    ISC_LONG length = 0;
    // A count outside 1 to 15 makes no blocks: the caller's pointers stay untouched and the length
    // returned is 0.
    if (eventBuffer != nullptr && resultBuffer != nullptr && count >= 1 && count <= 15) {
        std::lock_guard<std::recursive_mutex> lock(fake::detail::StateMutex());
        *eventBuffer = static_cast<ISC_UCHAR*>(std::malloc(block.size()));
        *resultBuffer = static_cast<ISC_UCHAR*>(std::malloc(block.size()));
        std::memcpy(*eventBuffer, block.data(), block.size());
        std::memcpy(*resultBuffer, block.data(), block.size());
        // Each block is entered by its own address, so isc_free recognises both and the caller has
        // to return them one by one.
        TheState().eventBlocks[*eventBuffer] = block.size();
        TheState().eventBlocks[*resultBuffer] = block.size();
        length = static_cast<ISC_LONG>(block.size());
    }
    call.result = length;
    fake::detail::Record(call);
    return length;
}
#endif

#if !defined(FAKE_OMIT_isc_que_events)
ISC_STATUS ISC_EXPORT isc_que_events(ISC_STATUS* status, isc_db_handle* db, ISC_LONG* id, short length,
                                     const ISC_UCHAR* eventBuffer, ISC_EVENT_CALLBACK callback, void* argument) {
    Call call = Begin("isc_que_events", {{"db", db}});
    call.values["length"] = length;
    std::vector<std::string> names;
    std::vector<ISC_ULONG> counts;
    // The names are read out of the block before Serve, so the record has them even when the
    // request is refused. Whether the block could be read is kept for the body to judge.
    const bool readable = fake::detail::ReadEventBuffer(eventBuffer, length, names, counts);
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "" : ",") + name;
    call.texts["names"] = joined;
    bool answerNow = false;
    Serve<ISC_STATUS>(call, status, [&] {
        if (!LiveDatabase(db)) return Error(status, isc_bad_db_handle);
        if (!readable || callback == nullptr || id == nullptr) return Error(status, isc_bad_events_handle);
        // The id and the queue entry are made under one lock, the same that isc_cancel_events
        // holds while it removes an entry.
        std::lock_guard<std::recursive_mutex> lock(fake::detail::StateMutex());
        State& state = TheState();
        *id = state.nextEventId++;
        fake::detail::QueuedEvents request;
        request.database = *db;
        // Names and counts are copies taken out of the buffer, so the request does not depend on
        // what the caller does with its block afterwards. The callback and its argument are kept
        // as given.
        request.names = names;
        request.counts = counts;
        request.callback = callback;
        request.argument = argument;
        state.queuedEvents[*id] = request;
        // Read under the lock but acted on after Finish, when the lock taken here is released and
        // the call is recorded.
        answerNow = state.answersRegistration;
        return Ok(status);
    });
    // The id is noted when the call succeeded, since a refused one has not written it.
    if (id != nullptr && call.result == 0) call.values["id"] = *id;
    const ISC_STATUS result = Finish(call);
    // Answered after the call is recorded, as the client's own thread would.
    if (answerNow) fake::detail::DeliverEvents();
    return result;
}
#endif

#if !defined(FAKE_OMIT_isc_event_counts)
void ISC_EXPORT isc_event_counts(ISC_ULONG* counts, short length, ISC_UCHAR* eventBuffer,
                                 const ISC_UCHAR* resultBuffer) {
    Call call = Begin("isc_event_counts");
    call.values["length"] = length;
    std::vector<std::string> names;
    std::vector<ISC_ULONG> before;
    std::vector<ISC_ULONG> after;
    if (fake::detail::ReadEventBuffer(eventBuffer, length, names, before) &&
        fake::detail::ReadEventBuffer(resultBuffer, length, names, after)) {
        // The blocks hold running counts, so the difference is what has happened in between: 3
        // before and 5 after gives 2.
        for (std::size_t i = 0; i < names.size() && i < 15; ++i) counts[i] = after[i] - before[i];
        // The result becomes the new starting point. The caller can queue the same event block
        // again, and the next difference does not count these events twice.
        std::memcpy(eventBuffer, resultBuffer, static_cast<std::size_t>(length));
    }
    fake::detail::Record(call);
}
#endif

#if !defined(FAKE_OMIT_isc_cancel_events)
ISC_STATUS ISC_EXPORT isc_cancel_events(ISC_STATUS* status, isc_db_handle* db, ISC_LONG* id) {
    Call call = Begin("isc_cancel_events", {{"db", db}});
    if (id != nullptr) call.values["id"] = *id;
    Serve<ISC_STATUS>(call, status, [&] {
        if (!LiveDatabase(db)) return Error(status, isc_bad_db_handle);
        std::lock_guard<std::recursive_mutex> lock(fake::detail::StateMutex());
        // An id that is not queued, for instance because it was cancelled before, is no error: the
        // call succeeds, and known in the record tells the two cases apart.
        const bool known = id != nullptr && TheState().queuedEvents.erase(*id) != 0;
        call.values["known"] = known ? 1 : 0;
        return Ok(status);
    });
    return Finish(call);
}
#endif

// The service manager.
static bool LiveService(const isc_svc_handle* service) {
    // A null pointer or a handle that is not in the set counts as not live. The function stands
    // outside the unnamed namespace, so static keeps its name from being exported beside the entry
    // points.
    return service != nullptr && TheState().services.count(*service) != 0;
}

#if !defined(FAKE_OMIT_isc_service_attach)
ISC_STATUS isc_service_attach(ISC_STATUS* status, unsigned short nameLength, const ISC_SCHAR* name,
                              isc_svc_handle* service, unsigned short spbLength, const ISC_SCHAR* spb) {
    Call call = Begin("isc_service_attach", {{"svc", service}});
    NoteText(call, "name", name, nameLength);
    NoteBytes(call, "spb", spb, spbLength);
    Serve<ISC_STATUS>(call, status, [&] {
        if (service == nullptr || *service != 0) return Error(status, isc_bad_svc_handle);
        *service = fake::HandleFrom<isc_svc_handle>(TheState().nextService++);
        // Membership in this set is all there is to a service: start, query and detach check it
        // through LiveService, and detach takes the handle out.
        TheState().services.insert(*service);
        return Ok(status);
    });
    return Finish(call, {{"svcAfter", service}});
}
#endif

#if !defined(FAKE_OMIT_isc_service_start)
ISC_STATUS isc_service_start(ISC_STATUS* status, isc_svc_handle* service, isc_resv_handle*,
                             unsigned short requestLength, const ISC_SCHAR* request) {
    Call call = Begin("isc_service_start", {{"svc", service}});
    NoteBytes(call, "request", request, requestLength);
    Serve<ISC_STATUS>(call, status, [&] {
        if (!LiveService(service)) return Error(status, isc_bad_svc_handle);
        // No task is run. The request is recorded, and what it would have put out comes from the
        // answers scripted for isc_service_query.
        return Ok(status);
    });
    return Finish(call);
}
#endif

#if !defined(FAKE_OMIT_isc_service_query)
ISC_STATUS isc_service_query(ISC_STATUS* status, isc_svc_handle* service, isc_resv_handle*,
                             unsigned short sendLength, const ISC_SCHAR* send, unsigned short receiveLength,
                             const ISC_SCHAR* receive, unsigned short bufferLength, ISC_SCHAR* buffer) {
    Call call = Begin("isc_service_query", {{"svc", service}});
    NoteBytes(call, "send", send, sendLength);
    NoteBytes(call, "receive", receive, receiveLength);
    call.values["bufferLength"] = bufferLength;
    Serve<ISC_STATUS>(call, status, [&] {
        if (!LiveService(service)) return Error(status, isc_bad_svc_handle);
        std::string answer;
        std::vector<std::string>& answers = TheState().serviceAnswers;
        // Scripted answers are used up from the front, one for each query. Once there are none
        // left, the queries get the empty answer made below.
        if (!answers.empty()) {
            answer = answers.front();
            answers.erase(answers.begin());
        } else {
            for (unsigned short i = 0; receive != nullptr && i < receiveLength; ++i) {
                // Each item asked for is answered as empty: a length of 0 in two bytes, or for
                // isc_info_svc_stdin the number 0 in four. A query for isc_info_svc_line gets that
                // item, 0, 0 and isc_info_end.
                answer += receive[i];
                answer += receive[i] == isc_info_svc_stdin ? std::string(4, '\0') : std::string(2, '\0');
            }
            answer += static_cast<char>(isc_info_end);
        }
        if (buffer != nullptr && bufferLength > 0)
            std::memcpy(buffer, answer.data(), std::min(answer.size(), static_cast<std::size_t>(bufferLength)));
        return Ok(status);
    });
    return Finish(call);
}
#endif

#if !defined(FAKE_OMIT_isc_service_detach)
ISC_STATUS isc_service_detach(ISC_STATUS* status, isc_svc_handle* service) {
    Call call = Begin("isc_service_detach", {{"svc", service}});
    Serve<ISC_STATUS>(call, status, [&] {
        if (!LiveService(service)) return Error(status, isc_bad_svc_handle);
        // The set is searched by the handle's value, so the entry goes before the handle is
        // cleared.
        TheState().services.erase(*service);
        *service = 0;
        return Ok(status);
    });
    return Finish(call, {{"svcAfter", service}});
}
#endif

#if !defined(FAKE_OMIT_fb_get_master_interface)
// The object interface's first entry point, which Firebird's clients export
// since 3.0: recorded; the fake has no master to give.
void* ISC_EXPORT fb_get_master_interface() {
    Call call = Begin("fb_get_master_interface");
    fake::detail::Record(call);
    return nullptr;
}
#endif

#if defined(FAKE_OBJECT_INTERFACE)
// The two that only a Firebird 4 or later client exports (the variant
// fakefbclient_object_interface): recorded, failing.
ISC_STATUS ISC_EXPORT fb_get_statement_interface(ISC_STATUS* status, void** iface, isc_stmt_handle* stmt) {
    Call call = Begin("fb_get_statement_interface", {{"stmt", stmt}});
    // Cleared before Serve, so the caller finds a null interface even when a script or a pending
    // cancel decides the result.
    if (iface != nullptr) *iface = nullptr;
    Serve<ISC_STATUS>(call, status, [&] { return Error(status, isc_bad_stmt_handle); });
    return Finish(call);
}

ISC_STATUS ISC_EXPORT fb_get_transaction_interface(ISC_STATUS* status, void** iface, isc_tr_handle* tra) {
    Call call = Begin("fb_get_transaction_interface", {{"tra", tra}});
    if (iface != nullptr) *iface = nullptr;
    Serve<ISC_STATUS>(call, status, [&] { return Error(status, isc_bad_trans_handle); });
    return Finish(call);
}
#endif

#if !defined(FAKE_OMIT_fb_cancel_operation)
// Called from another thread than the call it cancels: it records itself
// before it ends a blocked call, so that the call's thread, once it goes on,
// finds it recorded.
ISC_STATUS fb_cancel_operation(ISC_STATUS* status, isc_db_handle* db, ISC_USHORT option) {
    Call call = Begin("fb_cancel_operation", {{"db", db}});
    call.values["option"] = option;
    // Serve is passed by, so a pending cancel does not end the very call that cancels, and a
    // scripted answer does not replace it. The handle is recorded but not checked.
    call.result = Ok(status);
    fake::detail::Record(call);
    fake::detail::NoteCancel(option);
    return 0;
}
#endif

}  // extern "C"

#if defined(_WIN32)
#include <windows.h>

// The client's own teardown, as the loader runs it: logged, so that a test
// sees that no call comes after it.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_DETACH) fake::detail::Log("client teardown");
    // The loader gives up loading a library whose DllMain answers FALSE to the attach, so TRUE is
    // returned for each reason.
    return TRUE;
}
#endif
