// Control of the fake Firebird client: what the tests script and read back.
//
// The fake is a shared object (libfakefbclient.so, and variants that each
// lack one entry point) exporting the client's entry points with the
// prototypes of ibase.h, plus isc_free and three decoders the library uses
// when the client has them (isc_decode_sql_date, isc_decode_sql_time,
// isc_decode_timestamp), and the optional entry points of values sent to
// markers (isc_dsql_describe_bind, isc_dsql_sql_info, isc_dsql_execute2,
// isc_create_blob2, isc_put_segment, isc_cancel_blob, isc_seek_blob,
// isc_encode_timestamp), isc_database_info, which answers
// isc_info_ods_version (SetOdsVersion) and fb_info_replica_mode
// (SetReplicaMode), and fb_get_master_interface,
// which gives no master. Its state lives in one more shared
// object, libfakefbstate.so, which every variant and the test binary load by
// the same file: the test, the library and any variant the library loads all
// see one state. Everything below acts on that state.
//
// Use (each test):
//     fake::Reset();                               // healthy default client
//     fake::Fail("isc_attach_database", isc_io_error);   // script, if needed
//     ... run the library ...
//     EXPECT_EQ(fake::CountOf("isc_detach_database"), 0);
//     EXPECT_EQ(fake::CallsNamed("isc_attach_database")[0].Text("path"), "db.fdb");
//     EXPECT_EQ(fake::Live().databases, 1);
// fake_fixture.h has a GoogleTest fixture that does the resetting.
//
// Default behaviour (after Reset): every call succeeds, writing the status
// {1, 0, 0} and returning 0, as the real client does. Handles are checked as
// the real client checks them (unknown handle: {1, isc_bad_*_handle, 0}; a
// handle to fill that is not 0: the same). Handle values are distinct per
// kind: databases 1001, 1002, ...; transactions 2001, ...; statements 3001,
// ...; blobs 4001, .... Every SELECT (or WITH) prepared gets the default
// result; any other statement has no columns:
//     ID    SQL_LONG (496), not nullable, sqllen 4
//     NAME  SQL_VARYING nullable (449), sqllen 10
//     rows: (1, 'one'), (2, 'two'), (3, NULL)
// isc_dsql_execute_immediate of "CREATE DATABASE ..." attaches a new
// database and writes its handle over whatever the handle held (the real
// client does so too); "SET TRANSACTION ..." on a live attachment starts a
// transaction in a handle of 0 (isc_bad_trans_handle when it is set), as the
// real client does; other statements need a live attachment and a live
// transaction.
//
// Behaviour that mirrors the real client (measured with Firebird 3):
// - describe (and prepare, which describes too) sets sqld to the column count
//   and fills at most sqln entries; a version other than SQLDA_VERSION1 fails
//   with isc_dsql_sqlda_value_err; sqldata and sqlind are left alone;
// - a statement's markers are the ? of its text outside quotes:
//   isc_dsql_describe_bind sets sqld to their count and describes up to sqln
//   of them as VARCHAR(10); isc_dsql_sql_info answers, in the order asked,
//   isc_info_sql_stmt_type (select for SELECT or WITH, exec_procedure for a
//   result with cursor false, insert for the rest), 4 bytes, and
//   isc_info_sql_records as Firebird 3 does ({23, 29, 0}, then update,
//   delete, select and insert counts, each {item, 4, 0, 4 bytes}, then
//   isc_info_end), then isc_info_end; a statement not prepared fails with
//   isc_unprepared_stmt;
// - isc_create_blob2 makes a blob {0, 90001}, {0, 90002}, ... to write;
//   isc_put_segment appends a segment; isc_close_blob stores it (SetBlob's
//   form, readable with isc_open_blob2); isc_cancel_blob drops it; made
//   with the block {isc_bpb_version1, isc_bpb_type, 1, isc_bpb_type_stream}
//   it is stored as a stream blob (SetStreamBlob's form);
// - isc_seek_blob moves in a stream blob, its segments read as one run of
//   bytes, stopping at either end (*result where it stopped); in a
//   segmented one it fails with isc_bad_segstr_type;
// - isc_encode_timestamp encodes the calendar fields as the decoders read them;
// - execute opens the cursor of a statement with columns; executing again
//   while it is open fails with {1, isc_sqlerr, 4, -502, 1,
//   isc_dsql_cursor_open_err, 0}; DSQL_close on a closed cursor fails with
//   isc_dsql_cursor_close_err; commit and rollback close the cursors opened
//   in their transaction and the blobs opened in it;
// - fetch needs an open cursor (else {1, isc_sqlerr, 4, -504, 1,
//   isc_dsql_cursor_err, 0}) and a descriptor with sqln >= column count,
//   sqldata on every column and sqlind on every nullable one (else
//   isc_dsql_sqlda_value_err); it writes each value into sqldata (SQL_TEXT
//   padded with spaces to sqllen, SQL_VARYING with its 2-byte length prefix,
//   fixed types their own size) and 0 or -1 into *sqlind; it returns 0 per
//   row and 100 with a clean status at the end; a fetch after that fails
//   with isc_req_sync, as in Firebird 3 (script Return("isc_dsql_fetch",
//   100) for a client that answers 100 again);
// - isc_dsql_set_cursor_name refuses a name that another statement of the
//   attachment holds ({1, isc_dsql_error, 1, isc_sqlerr, 4, -502, 1,
//   isc_dsql_decl_err, 1, isc_dsql_cursor_redefined, 0}), and keeps the
//   first name given to a statement, refused or not, until it is prepared
//   again: any other name fails with {1, isc_dsql_decl_err, 1,
//   isc_dsql_cursor_redefined, 0}; a name is held until its statement is
//   dropped or prepared again;
// - detach fails with isc_open_trans while the attachment has a live
//   transaction (the handle stays set and usable); drop succeeds and ends
//   the attachment's transactions, statements and blobs with it;
// - isc_open_blob2 needs a scripted identifier (SetBlob), or 0 for an empty
//   blob; else isc_bad_segstr_id;
// - isc_get_segment hands out at most bufferLength bytes of the current
//   stored segment: {1, isc_segment, 0} and isc_segment while the segment
//   continues, a clean 0 when the piece ends it, and after the last segment
//   {1, isc_segstr_eof, 0} and isc_segstr_eof with a length of 0;
// - isc_blob_info answers the clumplet form {item, len lo, len hi, value
//   (little-endian)} for isc_info_blob_total_length (6),
//   isc_info_blob_num_segments (4) and isc_info_blob_max_segment (5), 4 bytes
//   each, isc_info_blob_type (7) in 1 byte, isc_info_error for other items,
//   then isc_info_end; when the next item does not fit, isc_info_truncated
//   and isc_info_end take its place. For a 200-byte blob the answer to
//   {isc_info_blob_total_length} is {6, 4, 0, 200, 0, 0, 0, 1};
// - isc_vax_integer decodes 1 to 4 little-endian bytes, sign-extended from
//   the last one; other lengths give 0;
// - isc_expand_dpb appends (tag, length, text) for every non-null text
//   (empty ones too) of isc_dpb_user_name, isc_dpb_password,
//   isc_dpb_sql_role_name, isc_dpb_lc_messages and isc_dpb_lc_ctype to a copy
//   of the block in a new malloc'd block, and hands that back in place of
//   the caller's pointer (nothing appended: the pointer is left alone);
//   isc_free releases such a block;
// - create and attach need a handle of 0 and a well-formed parameter block
//   (version byte 1, then whole items), else isc_bad_db_handle or
//   isc_bad_dpb_form. The encryption key item is accepted (Firebird 3 itself
//   refuses it: see the notes on the real client).
// - isc_decode_sql_date, isc_decode_sql_time and isc_decode_timestamp clear
//   the whole struct tm and fill it as Firebird 3's client does: a date its
//   tm_year, tm_mon, tm_mday, tm_wday and tm_yday (proleptic Gregorian, day
//   0 is 17 November 1858), a time its tm_hour, tm_min and tm_sec (the date
//   fields stay 0, tm_mday too), a timestamp both.
//
// The service manager (isc_service_attach, isc_service_start,
// isc_service_query, isc_service_detach): attach needs a handle of 0 and
// gives 5001, 5002, ...; start, query and detach need a live service handle
// (else isc_bad_svc_handle). A query writes the next answer of
// SetServiceAnswers into its buffer (cut to its length); with none left it
// answers as a service that has ended: for each item asked, isc_info_svc_line
// or isc_info_svc_to_eof with no bytes, isc_info_svc_stdin with 0, then
// isc_info_end. Recorded:
//   isc_service_attach    name svc svcAfter spb (its bytes)
//   isc_service_start     svc request (its bytes)
//   isc_service_query     svc send receive (their bytes) bufferLength
//   isc_service_detach    svc svcAfter
//
// Recorded calls: every entry point records one Call when it returns, in
// order. Values are integers, texts are strings or raw bytes. Keys:
//   handles (value pointed to on entry; "...After" on return; missing when
//   the pointer is null): db, tra, stmt, blob
//   isc_create_database   pathLength path db dbAfter dpbLength dpb type
//   isc_attach_database   pathLength path db dbAfter dpbLength dpb
//   isc_detach_database, isc_drop_database            db dbAfter
//   isc_start_transaction tra traAfter count db tpbLength tpb (first triple)
//   isc_commit_transaction, isc_rollback_transaction,
//   isc_commit_retaining                              tra traAfter
//   isc_dsql_allocate_statement  db stmt stmtAfter
//   isc_dsql_prepare      tra stmt length sql dialect sqln sqld
//   isc_dsql_describe     stmt dialect sqln sqld
//   isc_dsql_execute      tra stmt dialect sqln, and what it sends (below)
//   isc_dsql_execute2     the same, and outSqln (the output descriptor's)
//   isc_dsql_describe_bind       stmt dialect sqln sqld
//   isc_dsql_sql_info     stmt items bufferLength
//   isc_create_blob2      db tra blob blobAfter bpbLength bpb idHigh idLow (as made)
//   isc_put_segment       blob length segment (its bytes)
//   isc_cancel_blob       blob blobAfter
//   isc_seek_blob         blob mode offset result (where it stopped)
//   isc_encode_timestamp  date time (as encoded)
// What an execution sends, from its (input) descriptor: sqld, and for each
// entry i below sqld and sqln: type<i>, len<i>, scale<i>, subtype<i>, ind<i>
// (the indicator's value, when it has one) and the text data<i>: the bytes
// of sqldata for its type (SQL_VARYING: sqllen + 2), unless the indicator
// is -1.
//   isc_dsql_execute_immediate   db dbAfter tra traAfter length sql dialect sqln
//   isc_dsql_fetch        stmt dialect sqln
//   isc_dsql_free_statement      stmt stmtAfter option
//   isc_dsql_set_cursor_name     stmt name type
//   isc_expand_dpb        dpbLength dpb dpbLengthAfter dpbAfter replaced
//                         item1 text1 item2 text2 ... (items up to the 0)
//   isc_open_blob2        db tra blob blobAfter idHigh idLow bpbLength
//   isc_blob_info         blob itemLength items bufferLength
//   isc_get_segment       blob bufferLength length (count written) piece
//   isc_close_blob        blob blobAfter
//   isc_vax_integer       length bytes
//   isc_free              known (1 when the block came from isc_expand_dpb),
//                         wiped (known blocks: 1 when all its bytes were 0)
//   isc_sqlcode, isc_interprete, isc_sql_interprete   (sqlcode, length)
//   fb_interpret          size (its text: "fake client error <code>", cut to size - 1)
//   fb_cancel_operation   db option (recorded when called, from whichever
//                         thread: it may come while another call blocks)
//   isc_decode_sql_date   date
//   isc_decode_sql_time   time
//   isc_decode_timestamp  date time
// "sqln" is the descriptor's sqln on entry (missing for a null descriptor);
// "sqld" its sqld on return. Call::result is the value returned (0 for the
// entry points without a result).
//
// Scripted answers: Script(name, answer, nth) makes the nth next call of name
// (1: the very next) answer with answer.status (written into the caller's
// vector, then a terminating 0) and return answer.result. With perform false
// the call does nothing else (no handle or output is touched); with perform
// true it does its normal work first and the answer then replaces its status
// and result. Fail() and Return() are the two common forms.
#ifndef FAKE_CONTROL_H
#define FAKE_CONTROL_H

#include <ibase.h>

#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

namespace fake {

// Returned by Call::Value for a key the call did not record.
constexpr std::int64_t kMissing = INT64_MIN;

struct Call {
    std::string function;
    std::map<std::string, std::int64_t> values;
    std::map<std::string, std::string> texts;
    std::int64_t result = 0;

    std::int64_t Value(const std::string& key) const;  // kMissing when absent
    std::string Text(const std::string& key) const;    // "" when absent
    bool Has(const std::string& key) const;            // a value or a text
};

struct Answer {
    std::vector<ISC_STATUS> status;  // written into the caller's vector, then 0
    ISC_STATUS result = 0;
    bool perform = false;  // also do the call's normal work first
    // The call blocks, as on a server that stopped answering, until
    // fb_cancel_operation ends it from another thread: fb_cancel_abort
    // always, fb_cancel_raise too when endsOnRaise. It then fails with
    // isc_net_read_err (abort) or isc_cancelled (raise), doing nothing else;
    // status and result are not used. Unended, it gives up after 30 s with
    // isc_net_read_err.
    bool hang = false;
    bool endsOnRaise = false;
    // With hang: the call blocks until fb_cancel_raise, then does its normal
    // work and answers as if the raise had come too late, as on a server that
    // answered the call before it took the cancel in: the cancel is left
    // pending, and the next call that would reach a server (any with a status
    // vector but fb_cancel_operation) fails with isc_cancelled and does
    // nothing else,
    // unless fb_cancel_disable cleared it first. One pending cancel for the
    // whole fake; Reset clears it.
    bool answersOnRaise = false;
};

// Back to the healthy default: no calls, no scripts, no handles, the default
// result, no blobs. Frees the expanded blocks still held.
void Reset();

// --- Recorded calls ---------------------------------------------------------
std::vector<Call> Calls();
std::vector<Call> CallsNamed(const std::string& function);
int CountOf(const std::string& function);
std::vector<std::string> CallNames();
void ClearCalls();

// --- Scripted answers -------------------------------------------------------
void Script(const std::string& function, const Answer& answer, int nth = 1);
// The nth next call fails: status {1, code, 0}, returns result (default: code).
void Fail(const std::string& function, ISC_STATUS code = isc_random, int nth = 1);
void Fail(const std::string& function, ISC_STATUS code, ISC_STATUS result, int nth);
// The nth next call answers a clean status {1, 0, 0} and returns result
// (for example isc_dsql_fetch returning 100), doing nothing else.
void Return(const std::string& function, ISC_STATUS result, int nth = 1);

// --- Held calls -------------------------------------------------------------
// Every call of function, from any thread, waits at its start (before it
// records or touches anything) until Release; Reset releases too. For tests
// of what other threads can do while a call waits on a client that does
// not answer.
void Hold(const std::string& function);
// Returns once a call waits in the hold.
void WaitUntilHeld();
void Release();

// The nth next call blocks until a cancel ends it (Answer::hang).
void Hang(const std::string& function, bool endsOnRaise = false, int nth = 1);
// The nth next call blocks until a raise, then answers (Answer::answersOnRaise).
void AnswerAfterRaise(const std::string& function, int nth = 1);

// --- Scripted data ----------------------------------------------------------
struct Column {
    short sqltype;  // with the nullable bit
    short sqlscale;
    short sqllen;
    short sqlsubtype;
    std::string aliasname;
};

// One value of a row: raw bytes as the column stores them, or NULL.
struct Value {
    bool null = false;
    std::string bytes;

    static Value Null();
    static Value Bytes(const std::string& bytes);
    static Value Text(const std::string& text);  // SQL_TEXT and SQL_VARYING
    static Value Short(std::int16_t value);
    static Value Long(std::int32_t value);
    static Value Int64(std::int64_t value);
    static Value Float(float value);
    static Value Double(double value);
    static Value Blob(const ISC_QUAD& id);
    static Value Boolean(bool value);                    // FB_TRUE or FB_FALSE
    static Value Date(ISC_DATE date);                    // days from 17 November 1858
    static Value Time(ISC_TIME time);                    // ten-thousandths of a second
    static Value Timestamp(ISC_DATE date, ISC_TIME time);
};

using Row = std::vector<Value>;

struct Result {
    std::vector<Column> columns;
    std::vector<Row> rows;
    // false: a statement whose output is one row given by its execution
    // (INSERT ... RETURNING, EXECUTE PROCEDURE): isc_dsql_execute2 writes
    // rows[0] into its output descriptor (100 when there is none),
    // isc_dsql_execute drops it, and no cursor opens, so a fetch fails as on
    // a statement without columns.
    bool cursor = true;
    // The rows an execution of the statement reads and changes, as
    // isc_dsql_sql_info's isc_info_sql_records gives them once the
    // statement has run since its preparation (all 0 before).
    struct Records {
        ISC_LONG inserted = 0;
        ISC_LONG updated = 0;
        ISC_LONG deleted = 0;
        ISC_LONG selected = 0;
    } records;
};

// The default result described above.
Result DefaultResult();
// What every SELECT (or WITH) gets that has no result of its own.
void SetResult(const Result& result);
// What a statement of exactly this text gets (any statement, SELECT or not).
void SetResultFor(const std::string& sql, const Result& result);

// A blob identifier with the given low word (high word 0).
ISC_QUAD BlobId(std::uint32_t low);
// The content of a blob, stored in these segments.
void SetBlob(const ISC_QUAD& id, const std::vector<std::string>& segments);
// The content of a stream blob, stored in these segments: isc_seek_blob
// moves in it (in a blob SetBlob stores it fails with isc_bad_segstr_type).
void SetStreamBlob(const ISC_QUAD& id, const std::vector<std::string>& segments);
// Replaces the isc_blob_info answer of a blob by these raw bytes.
void SetBlobInfo(const ISC_QUAD& id, const std::string& answer);
// The on-disk structure's major version isc_database_info answers for
// isc_info_ods_version: 12 (Firebird 3) after Reset, 13 for Firebird 4.
void SetOdsVersion(int version);
// What isc_database_info answers for fb_info_replica_mode (146, Firebird
// 4's item): after Reset -1, Firebird 3's answer to an item it does not know
// ({isc_info_error, 5, 0, 146, isc_infunk in 4 bytes}); 0, 1 or 2 for
// Firebird 4's ({146, 1, 0, mode}).
void SetReplicaMode(int mode);

// Replaces isc_dsql_sql_info's answer to isc_info_sql_records (from the item
// byte on, before the final isc_info_end) by these raw bytes, for every
// statement; empty: the counts form above.
void SetRecordsAnswer(const std::string& answer);
// isc_get_segment reports extra more bytes than it wrote (and than it was
// asked for), as a faulty client might; 0 after Reset.
void OverstateSegments(unsigned short extra);
// A fetch writes each VARCHAR's length prefix extra more than the bytes it
// wrote (past the column's width), as a faulty client might; 0 after Reset.
void OverstateVaryingLengths(unsigned short extra);

// --- Events -----------------------------------------------------------------
// isc_event_block makes a block of the names given (version 1, then per
// name its length, bytes and a count of 0) in two malloc'd buffers that
// isc_free releases; isc_que_events (db id length, and names: the block's
// names joined by commas) queues a request, which is answered at once,
// through its callback on the calling thread, when one of its names is
// counted otherwise by the server than in its block: the server counts
// each name from 1, so a fresh block is answered at once (the
// registration's notification, as the real client does); isc_event_counts
// (length) writes the differences and copies the result block over the
// event block; isc_cancel_events (db id known) drops a request.
// The server posts name times more, as a committed transaction would:
// every request for it is answered.
void PostEvent(const std::string& name, int times = 1);
// Whether a new request whose counts differ is answered at once (true
// after Reset); false: only PostEvent answers.
void AnswerEventRegistration(bool answers);
// Every queued request is answered with an empty notification (length 0),
// as when the connection that carries events is lost.
void LoseEventConnection();

// The raw answers of the next service queries, in order (see above).
void SetServiceAnswers(const std::vector<std::string>& answers);

// --- Live state -------------------------------------------------------------
struct LiveState {
    int databases = 0;       // attached or created, not yet detached or dropped
    int transactions = 0;    // started, not yet committed or rolled back
    int statements = 0;      // allocated, not yet dropped
    int blobs = 0;           // open
    int expandedBlocks = 0;  // made by isc_expand_dpb, not yet released by isc_free
    int eventRequests = 0;   // queued by isc_que_events, not answered or cancelled
    int eventBlocks = 0;     // made by isc_event_block, not yet released by isc_free
    int services = 0;        // attached by isc_service_attach, not yet detached
};
LiveState Live();

// --- Handles ----------------------------------------------------------------
// A client handle as the integer the calls record, and back. FB_API_HANDLE is
// an unsigned int at 64 bits and a pointer at 32: both go through
// std::uintptr_t.
template <typename Handle>
std::int64_t HandleValue(Handle handle) {
    if constexpr (std::is_pointer_v<Handle>)
        return static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(handle));
    else
        return static_cast<std::int64_t>(static_cast<std::uintptr_t>(handle));
}
template <typename Handle = FB_API_HANDLE>
Handle HandleFrom(std::int64_t value) {
    const std::uintptr_t bits = static_cast<std::uintptr_t>(value);
    if constexpr (std::is_pointer_v<Handle>)
        return reinterpret_cast<Handle>(bits);
    else
        return static_cast<Handle>(bits);
}

// --- Files ------------------------------------------------------------------
// Path of the complete fake client.
std::string ClientPath();
// Path of the variant that also exports fb_get_statement_interface and
// fb_get_transaction_interface (failing), as a Firebird 4 client does.
std::string ObjectInterfaceClientPath();
// Path of the variant lacking this entry point (see tests/fake/CMakeLists.txt).
std::string ClientPathWithout(const std::string& function);

}  // namespace fake

#endif  // FAKE_CONTROL_H
