// vorel beside the client's C API, case by case, in one run on one embedded
// database: rows read by index and by name, a 50-column row by name,
// GetRecordCount, blobs in 80-byte and 32 KB pieces, single-row inserts,
// and rows inserted through one preparation with values sent to markers
// (beside the same rows with their values written into the SQL text); the
// raw object interface's read beside the raw isc_* client's (in the vorel
// column), and the reads, the prepared inserts and the large-piece blob
// read again with [Connection] ClientInterface=object.
//
//   vorel_bench [--rows N] [--rounds R]      timing: rows/s of vorel against raw
//   vorel_bench --callgrind [--rows N]       instructions per row under callgrind
//   ... --call-timeout S                      every case with [Connection] CallTimeout=S
//
// Each case runs its raw pass and its vorel pass in turn, R times; the best
// time of each gives the ratio. Under callgrind only the measured sections
// are collected, and each pass is dumped on its own. The last lines are one
// ratio per case.
#include <ibase.h>
#include <sys/wait.h>
#include <unistd.h>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
// Lets ParseOptions accept --callgrind. In the branch below the macros expand to nothing, so
// Meter's `if (options.callgrind)` lines become empty statements.
#define VOREL_BENCH_CALLGRIND 1
#else
// Without valgrind's headers the callgrind mode is refused.
#define VOREL_BENCH_CALLGRIND 0
#define CALLGRIND_TOGGLE_COLLECT
#define CALLGRIND_ZERO_STATS
// The cast still uses the argument, so RunCases' dump name is not reported as an unused variable
// in this build.
#define CALLGRIND_DUMP_STATS_AT(name) static_cast<void>(name)
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "object_read.h"
#include "vorel.h"

namespace fs = std::filesystem;

namespace {

// Set by main before it starts the child, and read there for the paths of the database and
// libvorel.ini. Its presence is also how main tells the child from the parent.
constexpr const char* kDirectoryVariable = "VOREL_BENCH_DIR";

// Ends the process through std::exit, so locals in the callers, such as attachments and open
// transactions, are not destroyed. In the child this gives exit code 1, which the parent hands on
// after removing the directory.
[[noreturn]] void Die(const std::string& what) {
    std::fprintf(stderr, "vorel_bench: %s\n", what.c_str());
    std::exit(1);
}

// The sizes below derive from rows and are floored, so a tiny --rows still leaves work to measure:
// --rows 5 gives 5 / 10 = 0 wide rows, raised to 1.
struct Options {
    long rows = 200000;
    int rounds = 5;
    bool callgrind = false;
    long callTimeout = 0;  // seconds of [Connection] CallTimeout in every case; 0: not set

    long WideRows() const { return std::max(1L, rows / 10); }
    long Inserts() const { return std::max(1L, rows / 20); }  // 10,000 at the default size
    // Two is the least that works: row 0 runs before the measured section, so the case counts
    // PreparedInserts() - 1 units, and the meter starts only once row 1 is reached.
    long PreparedInserts() const { return std::max(2L, rows / 2); }  // 100,000 at the default size
    // Reads of the blob per pass: enough to time each piece size well.
    int BlobReads(unsigned short piece) const { return callgrind ? 1 : piece <= 80 ? 8 : 256; }
};

// Filled by ParseOptions in both processes from the same arguments. The parent needs the same
// values as the child, since the unit counts are part of the dump names it looks up.
Options options;

// ---------------------------------------------------------------------------
// The measured sections: a clock for timing, collection under callgrind.

struct Meter {
    // Adds up over Start and Stop pairs, so a pass may measure several stretches and leave out the
    // work between them, as the blob passes do.
    std::chrono::steady_clock::duration elapsed{};
    std::chrono::steady_clock::time_point started;

    // The callgrind request toggles collection and does not set it. Valgrind is started with
    // collection off, so Start turns it on and Stop turns it off. Calls must come in strict pairs,
    // or what is collected would be inverted from then on.
    void Start() {
        if (options.callgrind) CALLGRIND_TOGGLE_COLLECT;
        started = std::chrono::steady_clock::now();
    }
    void Stop() {
        // The clock is read before the toggle, and in Start after it, so the cost of the callgrind
        // request stays outside the elapsed time.
        elapsed += std::chrono::steady_clock::now() - started;
        if (options.callgrind) CALLGRIND_TOGGLE_COLLECT;
    }
    double Seconds() const { return std::chrono::duration<double>(elapsed).count(); }
};

// ---------------------------------------------------------------------------
// The raw side: the client's C API, linked directly.

bool Failed(const ISC_STATUS* status) { return status[0] == 1 && status[1] != 0; }

// Must follow the call it checks before another call uses the same status array, because each API
// call overwrites it.
void Check(const ISC_STATUS* status, const char* what) {
    if (Failed(status)) Die(std::string(what) + " failed");
}

// Needs the directory variable to be set, so it may run only in the child. Cases() merely stores
// functions that call it later, which is why the parent can build the list too.
std::string DatabasePath() { return std::string(std::getenv(kDirectoryVariable)) + "/bench.fdb"; }

// One attachment and the status array that its queries share. A pass declares it before its
// RawQuery, so the query's statement and transaction are released first and the detach comes last.
class RawDatabase {
public:
    RawDatabase() {
        // A version byte, then an item as tag, length and bytes: 6 is the length of SYSDBA, which
        // is why the name carries no terminator.
        char dpb[] = {isc_dpb_version1, isc_dpb_user_name, 6, 'S', 'Y', 'S', 'D', 'B', 'A'};
        const std::string path = DatabasePath();
        isc_attach_database(status, 0, path.c_str(), &db, sizeof dpb, dpb);
        Check(status, "isc_attach_database");
    }
    ~RawDatabase() { isc_detach_database(status, &db); }

    ISC_STATUS_ARRAY status = {};
    isc_db_handle db = 0;
};

// One query on the C API: one descriptor of its exact width, one buffer per
// column, executed in its own transaction.
class RawQuery {
public:
    // Starts a transaction, prepares the statement and binds a buffer to each column, all ahead of
    // Execute, so a pass can keep this cost out of its measured section. The descriptor has 64
    // slots; a query with more columns ends the run, so kWideColumns has to stay within that.
    RawQuery(RawDatabase& database, const char* sql) : database(database) {
        ISC_STATUS* status = database.status;
        isc_start_transaction(status, &transaction, 1, &database.db, 0, nullptr);
        Check(status, "isc_start_transaction");
        isc_dsql_allocate_statement(status, &database.db, &statement);
        Check(status, "isc_dsql_allocate_statement");
        storage.resize(XSQLDA_LENGTH(64));
        out = reinterpret_cast<XSQLDA*>(storage.data());
        out->version = SQLDA_VERSION1;
        out->sqln = 64;
        isc_dsql_prepare(status, &transaction, &statement, 0, sql, 3, out);
        Check(status, "isc_dsql_prepare");
        if (out->sqld > out->sqln) Die("too many columns");
        // Both vectors get their final size before the loop takes addresses into them. Growing
        // either one later would leave the descriptor pointing at freed memory.
        buffers.resize(out->sqld);
        nulls.resize(out->sqld);
        for (int i = 0; i < out->sqld; ++i) {
            XSQLVAR& column = out->sqlvar[i];
            // For a VARCHAR, sqllen leaves out the two-byte length stored in front of the text, so
            // two of the extra bytes hold that and one is spare. An INTEGER of sqllen 4 simply
            // gets 7 bytes.
            buffers[i].assign(static_cast<unsigned short>(column.sqllen) + 3, 0);
            column.sqldata = buffers[i].data();
            column.sqlind = &nulls[i];
        }
    }
    ~RawQuery() {
        ISC_STATUS* status = database.status;
        isc_dsql_free_statement(status, &statement, DSQL_drop);
        isc_commit_transaction(status, &transaction);
    }
    void Execute() {
        isc_dsql_execute(database.status, &transaction, &statement, 3, nullptr);
        Check(database.status, "isc_dsql_execute");
    }
    // Gives true for a row, now in the bound buffers, and false at the end of the cursor, which
    // the client reports as 100. Each fetch overwrites the previous row, so values must be taken
    // out before the next call.
    bool Fetch() {
        const ISC_STATUS answer = isc_dsql_fetch(database.status, &statement, 3, out);
        if (answer != 0 && answer != 100) Die("isc_dsql_fetch failed");
        return answer == 0;
    }
    // DSQL_close ends only the cursor and keeps the statement prepared; the destructor's DSQL_drop
    // releases the statement itself.
    void Close() { isc_dsql_free_statement(database.status, &statement, DSQL_close); }

    const XSQLVAR& Column(int i) const { return out->sqlvar[i]; }
    bool IsNull(int i) const { return nulls[i] != 0; }

    RawDatabase& database;
    isc_tr_handle transaction = 0;
    isc_stmt_handle statement = 0;
    std::vector<char> storage;
    XSQLDA* out = nullptr;
    std::vector<std::vector<char>> buffers;
    std::vector<short> nulls;
};

// The values a host reads, taken straight from the buffers.
long RawLong(const RawQuery& q, int i) {
    // A null counts as 0. The column is a 32-bit ISC_LONG, copied out with memcpy because the
    // buffer is plain bytes, then widened to long.
    if (q.IsNull(i)) return 0;
    ISC_LONG value;
    std::memcpy(&value, q.Column(i).sqldata, sizeof value);
    return value;
}

// Reads the two-byte length, then copies at most size - 1 bytes and terminates them, so longer
// text is cut. size must be at least 1, because dst[0] is written even for a null.
void RawVarying(const RawQuery& q, int i, char* dst, std::size_t size) {
    dst[0] = 0;
    if (q.IsNull(i)) return;
    unsigned short length;
    std::memcpy(&length, q.Column(i).sqldata, sizeof length);
    const std::size_t n = std::min<std::size_t>(length, size - 1);
    std::memcpy(dst, q.Column(i).sqldata + 2, n);
    dst[n] = 0;
}

// For CHAR columns, which have no length in front. The text ends at the first zero byte, or at the
// full sqllen when there is none, so trailing blanks are kept.
void RawText(const RawQuery& q, int i, char* dst, std::size_t size) {
    dst[0] = 0;
    if (q.IsNull(i)) return;
    const XSQLVAR& column = q.Column(i);
    const void* zero = std::memchr(column.sqldata, 0, column.sqllen);
    const std::size_t length = zero ? static_cast<const char*>(zero) - column.sqldata : column.sqllen;
    const std::size_t n = std::min(length, size - 1);
    std::memcpy(dst, column.sqldata, n);
    dst[n] = 0;
}

// Fits only a column of scale 2 held in 32 bits, such as PRICE: the stored integer 1234 becomes
// 12.34. The division is done in double and narrowed to float last.
float RawNumeric(const RawQuery& q, int i) {
    if (q.IsNull(i)) return 0;
    ISC_LONG value;
    std::memcpy(&value, q.Column(i).sqldata, sizeof value);
    return static_cast<float>(value / 100.0);
}

// Rounds to a whole number, halves upwards: 2.4 gives 2 and 2.5 gives 3. The checksum truncates
// the rate to long, so this rounding must yield the same whole number as vorel's GetDoubleValueAt,
// or the two sides disagree.
double RawDouble(const RawQuery& q, int i) {
    if (q.IsNull(i)) return 0;
    double value;
    std::memcpy(&value, q.Column(i).sqldata, sizeof value);
    return std::floor(value + 0.5);
}

// ---------------------------------------------------------------------------
// The configuration beside the private copy of libvorel.so.

void Configure(const std::string& blobSection) {
    // Truncates the old file, so a setting from the previous case does not carry over to the next
    // one.
    std::ofstream out(std::string(std::getenv(kDirectoryVariable)) + "/libvorel.ini", std::ios::trunc);
    out << "[ConfigPath]\nPathName=" << VOREL_BENCH_CLIENT << "\n" << blobSection;
    if (options.callTimeout > 0) out << "\n[Connection]\nCallTimeout=" << options.callTimeout << "\n";
    out.close();
    // Comes after the close, when the file is complete on disk. Ending the instance earlier could
    // let the next one start from a partly written configuration.
    KillVorelInstance();
}

// ---------------------------------------------------------------------------
// The database.

constexpr const char* kFiveColumns = "SELECT ID, NAME, PRICE, RATE, CODE FROM ITEMS";
// Shared by the table, the query and both wide passes, which therefore change together. WideName
// pads to two digits, giving FIELD_00 to FIELD_49.
constexpr int kWideColumns = 50;
// The blob passes allocate one byte more than this for the closing zero, and RawBlob takes its
// limit from that buffer. The units of the blob cases are derived from it as well.
constexpr std::size_t kBlobSize = 512 * 1024;

std::string WideName(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "FIELD_%02d", i);
    return name;
}

std::string WideQuery() {
    std::string sql = "SELECT ";
    for (int i = 0; i < kWideColumns; ++i) sql += (i ? ", " : "") + WideName(i);
    return sql + " FROM WIDE";
}

// Commits after each statement, so a table exists for the statements that follow and its rows are
// visible to other attachments. The message shows the first 60 characters, since the wide
// statements are long.
void Run(CTable& table, const std::string& sql) {
    if (!table.ExecImmediateQuery(sql.c_str()) || !table.Commit()) Die("cannot run: " + sql.substr(0, 60));
}

// Builds the tables and rows through vorel and commits them, and only then attaches through the C
// API, whose transaction can thus see BLOBS. The cases read ITEMS, WIDE and BLOBS, while the
// insert cases roll back, so this runs once for the whole benchmark.
void CreateDatabase() {
    const std::string path = DatabasePath();
    CDataBase db(path.c_str());
    const std::string create = "CREATE DATABASE '" + path + "' USER 'SYSDBA' DEFAULT CHARACTER SET UTF8";
    if (!db.Create(create.c_str(), true)) Die("cannot create the database");
    CTable table(db);
    Run(table,
        "CREATE TABLE ITEMS (ID INTEGER NOT NULL, NAME VARCHAR(40), PRICE NUMERIC(9,2), RATE DOUBLE PRECISION,"
        " CODE CHAR(8))");
    std::string wide = "CREATE TABLE WIDE (";
    for (int i = 0; i < kWideColumns; ++i) wide += (i ? ", " : "") + WideName(i) + " INTEGER";
    Run(table, wide + ")");
    Run(table, "CREATE TABLE BLOBS (ID INTEGER NOT NULL, BL BLOB SUB_TYPE BINARY)");
    Run(table, "CREATE TABLE INSERTED (ID INTEGER NOT NULL, NAME VARCHAR(20))");
    Run(table,
        "CREATE TABLE ROWS_IN (ID INTEGER NOT NULL, NAME VARCHAR(40), PRICE NUMERIC(9,2), RATE DOUBLE PRECISION,"
        " STAMP TIMESTAMP)");
    Run(table, "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < " + std::to_string(options.rows) +
                   ") DO BEGIN INSERT INTO ITEMS VALUES (:I, 'item ' || :I, :I / 100.0, :I / 8.0,"
                   " 'C' || MOD(:I, 1000)); I = I + 1; END END");
    std::string values;
    for (int i = 0; i < kWideColumns; ++i) values += (i ? ", " : "") + std::string(":I + ") + std::to_string(i);
    Run(table, "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < " + std::to_string(options.WideRows()) +
                   ") DO BEGIN INSERT INTO WIDE VALUES (" + values + "); I = I + 1; END END");

    // The blob, written in 32 KB segments through the C API.
    RawDatabase raw;
    ISC_STATUS* status = raw.status;
    isc_tr_handle transaction = 0;
    isc_start_transaction(status, &transaction, 1, &raw.db, 0, nullptr);
    isc_blob_handle blob = 0;
    ISC_QUAD id = {};
    isc_create_blob2(status, &raw.db, &transaction, &blob, &id, 0, nullptr);
    Check(status, "isc_create_blob2");
    std::vector<char> bytes(kBlobSize);
    // Varies the bytes along the blob so that Digest's samples differ from each other. Byte 1 is
    // 7919 >> 3 = 989, of which the low eight bits, 221, are kept.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) >> 3);
    // 512 KB in steps of 32768 makes 16 segments. The size still fits the call's unsigned short,
    // whose largest value is 65535, and the min covers a last part that is shorter.
    for (std::size_t at = 0; at < bytes.size(); at += 32768)
        isc_put_segment(status, &blob, static_cast<unsigned short>(std::min<std::size_t>(32768, bytes.size() - at)),
                        bytes.data() + at);
    Check(status, "isc_put_segment");
    // The blob is closed before its id goes into the row. Until the insert the id belongs to this
    // transaction alone, so both steps must use the same one.
    isc_close_blob(status, &blob);
    isc_stmt_handle statement = 0;
    isc_dsql_allocate_statement(status, &raw.db, &statement);
    alignas(XSQLDA) char storage[XSQLDA_LENGTH(1)] = {};
    XSQLDA* in = reinterpret_cast<XSQLDA*>(storage);
    in->version = SQLDA_VERSION1;
    in->sqln = in->sqld = 1;
    // The type is given without the nullable bit, so no indicator is needed and sqlind can stay
    // null from the zeroed storage.
    in->sqlvar[0].sqltype = SQL_BLOB;
    in->sqlvar[0].sqllen = sizeof id;
    in->sqlvar[0].sqldata = reinterpret_cast<char*>(&id);
    isc_dsql_prepare(status, &transaction, &statement, 0, "INSERT INTO BLOBS VALUES (1, ?)", 3, nullptr);
    isc_dsql_execute(status, &transaction, &statement, 3, in);
    Check(status, "inserting the blob");
    isc_dsql_free_statement(status, &statement, DSQL_drop);
    isc_commit_transaction(status, &transaction);
    db.Disconnect();
}

// ---------------------------------------------------------------------------
// The cases. Each pass returns a checksum; raw and vorel must agree.

using Pass = std::function<long(Meter&)>;

// One comparison. RunCases runs raw and then vorel, each with a fresh Meter, and divides by units
// for the callgrind figures, so units must equal the work that both passes measure.
struct Case {
    std::string name;
    std::string unit;  // what the per-unit figures count
    long units;
    Pass raw;
    Pass vorel;
    std::string configuration;  // the [Blob] section for the vorel pass
};

// Returns an open connection or ends the run. The passes keep their CTable in an inner block, so
// the table is gone before the connection it was built on.
std::unique_ptr<CDataBase> AttachVorel() {
    std::unique_ptr<CDataBase> db(new CDataBase(DatabasePath().c_str()));
    if (!db->Connect("SYSDBA", "")) Die("Connect failed");
    return db;
}

// Preparing and executing happen before the meter starts, so only the fetches and the value
// conversions count, as in VorelFiveColumns.
long RawFiveColumns(Meter& meter) {
    RawDatabase database;
    RawQuery q(database, kFiveColumns);
    q.Execute();
    long sum = 0;
    char name[41];
    char code[33];
    meter.Start();
    while (q.Fetch()) {
        const long id = RawLong(q, 0);
        RawVarying(q, 1, name, sizeof name);
        const float price = RawNumeric(q, 2);
        const double rate = RawDouble(q, 3);
        RawText(q, 4, code, sizeof code);
        // name[5] is the first digit after "item " and code[1] the first after 'C', so the text is
        // really used. Row 8 adds 8 + 56 + 0 + 1 + 56 = 121, where 56 is the character '8', the
        // price truncates to 0 and the rate is 1.
        sum += id + name[5] + static_cast<long>(price) + static_cast<long>(rate) + code[1];
    }
    meter.Stop();
    return sum;
}

// The key type is int for kByIndex and const char* for kByName, so overload resolution picks the
// accessor at compile time and both cases share one loop. The sum must be formed exactly as in
// RawFiveColumns.
template <typename Key>
long VorelFiveColumns(Meter& meter, const Key (&keys)[5]) {
    std::unique_ptr<CDataBase> db = AttachVorel();
    long sum = 0;
    {
        CTable table(*db);
        if (!table.ExecQuery(kFiveColumns)) Die("ExecQuery failed");
        char name[41];
        char code[33];
        meter.Start();
        for (bool row = !table.IsEof(); row; row = table.MoveNext()) {
            long id;
            float price;
            double rate;
            table.GetLongValueAt(id, keys[0]);
            table.GetStringValueAt(name, sizeof name, keys[1]);
            table.GetNumericValueAt(price, keys[2]);
            table.GetDoubleValueAt(rate, keys[3]);
            table.GetStringValueAt(code, sizeof code, keys[4]);
            sum += id + name[5] + static_cast<long>(price) + static_cast<long>(rate) + code[1];
        }
        meter.Stop();
        table.Commit();
    }
    return sum;
}

long RawWide(Meter& meter) {
    RawDatabase database;
    const std::string sql = WideQuery();
    RawQuery q(database, sql.c_str());
    q.Execute();
    long sum = 0;
    meter.Start();
    while (q.Fetch())
        for (int i = 0; i < kWideColumns; ++i) sum += RawLong(q, i);
    meter.Stop();
    return sum;
}

long VorelWideByName(Meter& meter) {
    // The names are built before the meter starts, so the case measures the lookup by name and not
    // the formatting of the names.
    std::vector<std::string> names;
    for (int i = 0; i < kWideColumns; ++i) names.push_back(WideName(i));
    std::unique_ptr<CDataBase> db = AttachVorel();
    long sum = 0;
    {
        CTable table(*db);
        const std::string sql = WideQuery();
        if (!table.ExecQuery(sql.c_str())) Die("ExecQuery failed");
        meter.Start();
        for (bool row = !table.IsEof(); row; row = table.MoveNext()) {
            for (int i = 0; i < kWideColumns; ++i) {
                long value;
                sum += table.GetLongValueAt(value, names[i].c_str());
            }
        }
        meter.Stop();
        table.Commit();
    }
    return sum;
}

// Here the execute is measured too, along with the fetches and the close: the figure is one whole
// pass over the rows of a statement that is already prepared. The count serves as the checksum.
long RawCount(Meter& meter) {
    RawDatabase database;
    RawQuery q(database, kFiveColumns);
    long count = 0;
    meter.Start();
    q.Execute();
    while (q.Fetch()) ++count;
    q.Close();
    meter.Stop();
    return count;
}

long VorelCount(Meter& meter) {
    std::unique_ptr<CDataBase> db = AttachVorel();
    long count = 0;
    {
        CTable table(*db);
        if (!table.ExecQuery(kFiveColumns)) Die("ExecQuery failed");
        meter.Start();
        count = table.GetRecordCount();
        meter.Stop();
        table.Commit();
    }
    return count;
}

// Adds the length to every 4093rd byte, so a full blob takes 129 samples and a raw read that stops
// early gives another sum. The passes call it after Stop, so its cost is not measured.
long Digest(const std::vector<char>& bytes, std::size_t length) {
    long sum = static_cast<long>(length);
    for (std::size_t i = 0; i < length; i += 4093) sum += bytes[i];
    return sum;
}

// Reads the whole blob repeatedly, opening and closing it each time inside the measured section.
// Pieces of up to 80 bytes go through a small buffer and are copied on, while larger ones land
// directly in dst.
long RawBlob(Meter& meter, unsigned short piece) {
    RawDatabase database;
    RawQuery q(database, "SELECT BL FROM BLOBS");
    q.Execute();
    if (!q.Fetch()) Die("no blob row");
    ISC_QUAD id;
    std::memcpy(&id, q.Column(0).sqldata, sizeof id);
    std::vector<char> dst(kBlobSize + 1);
    char buffer[80];
    long sum = 0;
    for (int read = 0; read < options.BlobReads(piece); ++read) {
        meter.Start();
        ISC_STATUS* status = database.status;
        isc_blob_handle blob = 0;
        isc_open_blob2(status, &database.db, &q.transaction, &blob, &id, 0, nullptr);
        Check(status, "isc_open_blob2");
        std::size_t total = 0;
        for (;;) {
            unsigned short count = 0;
            // Holds back one byte for the closing zero. With 32 KB pieces it reaches 0 after 16
            // segments and the loop ends there; with 80-byte pieces the loop ends on
            // isc_segstr_eof.
            const std::size_t room = dst.size() - 1 - total;
            ISC_STATUS answer;
            if (piece <= sizeof buffer) {
                // A read does not cross a segment boundary: each 32768-byte segment takes 409 full
                // pieces and one of 48 bytes, 410 calls in all.
                answer = isc_get_segment(status, &blob, &count, piece, buffer);
                if (count > room) break;
                std::memcpy(dst.data() + total, buffer, count);
            } else {
                if (room == 0) break;
                answer = isc_get_segment(status, &blob, &count,
                                         static_cast<unsigned short>(std::min<std::size_t>(piece, room)),
                                         dst.data() + total);
            }
            total += count;
            if (answer == isc_segstr_eof) break;
            // isc_segment only says that the segment holds more than the piece could take, so it
            // is normal here. Check would treat it as a failure, hence the separate test.
            if (answer != 0 && answer != isc_segment) Die("isc_get_segment failed");
        }
        dst[total] = 0;
        isc_close_blob(status, &blob);
        meter.Stop();
        sum += Digest(dst, total);
    }
    return sum;
}

// piece sets only the number of reads here. The size vorel reads in comes from the case's
// configuration, so the two have to be kept in step in Cases().
long VorelBlob(Meter& meter, unsigned short piece) {
    std::unique_ptr<CDataBase> db = AttachVorel();
    long sum = 0;
    {
        CTable table(*db);
        if (!table.ExecQuery("SELECT BL FROM BLOBS") || table.IsEof()) Die("ExecQuery failed");
        std::vector<char> dst(kBlobSize + 1);
        for (int read = 0; read < options.BlobReads(piece); ++read) {
            meter.Start();
            table.GetBlobValueAt(dst.data(), dst.size(), 0);
            meter.Stop();
            sum += Digest(dst, kBlobSize);
        }
        table.Commit();
    }
    return sum;
}

// The texts are made ahead of the measured section on both sides, so string building does not
// count.
std::vector<std::string> InsertStatements() {
    std::vector<std::string> statements;
    for (long i = 0; i < options.Inserts(); ++i)
        statements.push_back("INSERT INTO INSERTED VALUES (" + std::to_string(i) + ", 'name " + std::to_string(i) +
                             "')");
    return statements;
}

long RawInserts(Meter& meter) {
    const std::vector<std::string> statements = InsertStatements();
    RawDatabase database;
    ISC_STATUS* status = database.status;
    isc_tr_handle transaction = 0;
    isc_start_transaction(status, &transaction, 1, &database.db, 0, nullptr);
    meter.Start();
    for (const std::string& sql : statements) {
        isc_dsql_execute_immediate(status, &database.db, &transaction, 0, sql.c_str(), 3, nullptr);
        Check(status, "isc_dsql_execute_immediate");
    }
    meter.Stop();
    // Undoes the rows after the meter has stopped, so INSERTED is empty again for the next pass
    // and neither a commit nor the rollback is measured.
    isc_rollback_transaction(status, &transaction);
    return static_cast<long>(statements.size());
}

long VorelInserts(Meter& meter) {
    const std::vector<std::string> statements = InsertStatements();
    std::unique_ptr<CDataBase> db = AttachVorel();
    long count = 0;
    {
        CTable table(*db);
        meter.Start();
        // Counts only the statements that succeed. A failed one leaves the count below the raw
        // side's, and RunCases then stops on the mismatch.
        for (const std::string& sql : statements)
            if (table.ExecImmediateQuery(sql.c_str())) ++count;
        meter.Stop();
        table.RollBack();
    }
    return count;
}

// Rows of (INTEGER, VARCHAR(40), NUMERIC(9,2), DOUBLE PRECISION, TIMESTAMP),
// all in one transaction, rolled back afterwards. Row 0 runs before the
// measured section on every side (vorel's ExecQuery prepares and runs it),
// so each measures the rows after it.
constexpr const char* kInsertRow = "INSERT INTO ROWS_IN VALUES (?, ?, ?, ?, ?)";

struct InsertedRow {
    long id;
    char name[24];
    int nameLength;
    double price;
    double rate;
    struct tm stamp;
    int fraction;
};

// The same i gives the same row, so all sides insert equal values. For i = 90061 the price is
// 900.61, the rate 11257.625 and the stamp 2024-03-02 01:01:01 with fraction 61. The day stays
// within 1 to 28, which is valid in any month.
InsertedRow RowToInsert(long i) {
    InsertedRow row = {};
    row.id = i;
    row.nameLength = std::snprintf(row.name, sizeof row.name, "name %ld", i);
    row.price = static_cast<double>(i % 1000000) / 100.0;
    row.rate = static_cast<double>(i) / 8.0;
    row.stamp.tm_year = 124;
    row.stamp.tm_mon = 2;
    row.stamp.tm_mday = 1 + static_cast<int>(i / 86400 % 28);
    row.stamp.tm_hour = static_cast<int>(i / 3600 % 24);
    row.stamp.tm_min = static_cast<int>(i / 60 % 60);
    row.stamp.tm_sec = static_cast<int>(i % 60);
    row.fraction = static_cast<int>(i % 10000);
    return row;
}

long RawPreparedInserts(Meter& meter) {
    RawDatabase database;
    ISC_STATUS* status = database.status;
    isc_tr_handle transaction = 0;
    isc_stmt_handle statement = 0;
    isc_start_transaction(status, &transaction, 1, &database.db, 0, nullptr);
    isc_dsql_allocate_statement(status, &database.db, &statement);
    isc_dsql_prepare(status, &transaction, &statement, 0, kInsertRow, 3, nullptr);
    Check(status, "isc_dsql_prepare");
    alignas(XSQLDA) char storage[XSQLDA_LENGTH(5)] = {};
    XSQLDA* in = reinterpret_cast<XSQLDA*>(storage);
    in->version = SQLDA_VERSION1;
    in->sqln = in->sqld = 5;
    ISC_LONG id = 0;
    char name[24];
    double price = 0;
    double rate = 0;
    ISC_TIMESTAMP stamp = {};
    short indicators[5] = {};
    const short types[5] = {SQL_LONG, SQL_TEXT, SQL_DOUBLE, SQL_DOUBLE, SQL_TIMESTAMP};
    // The descriptor points at these locals once; afterwards each row only overwrites their
    // contents. They must therefore outlive the last execute.
    char* data[5] = {reinterpret_cast<char*>(&id), name, reinterpret_cast<char*>(&price),
                     reinterpret_cast<char*>(&rate), reinterpret_cast<char*>(&stamp)};
    const short lengths[5] = {sizeof id, 0, sizeof price, sizeof rate, sizeof stamp};
    for (int i = 0; i < 5; ++i) {
        // Adding 1 sets the nullable bit, which makes the client look at sqlind. The indicators
        // stay 0, meaning not null.
        in->sqlvar[i].sqltype = static_cast<short>(types[i] + 1);
        in->sqlvar[i].sqllen = lengths[i];
        in->sqlvar[i].sqldata = data[i];
        in->sqlvar[i].sqlind = &indicators[i];
    }
    long count = 0;
    for (long i = 0; i < options.PreparedInserts(); ++i) {
        // Row 0 is left out here, matching vorel's side, where the first ExecQuery also prepares.
        // Building the row is inside the measured section on both sides.
        if (i == 1) meter.Start();
        const InsertedRow row = RowToInsert(i);
        id = static_cast<ISC_LONG>(row.id);
        std::memcpy(name, row.name, static_cast<std::size_t>(row.nameLength));
        // SQL_TEXT has no terminator or length in front, so the length has to follow each name:
        // "name 7" is 6 bytes, "name 10" is 7.
        in->sqlvar[1].sqllen = static_cast<short>(row.nameLength);
        price = row.price;
        rate = row.rate;
        isc_encode_timestamp(&row.stamp, &stamp);
        // A struct tm has no fraction, so it is added afterwards. ISC_TIME counts ten-thousandths
        // of a second, and the fraction stays below 10000, so it cannot spill into the next
        // second.
        stamp.timestamp_time += static_cast<ISC_TIME>(row.fraction);
        isc_dsql_execute(status, &transaction, &statement, 3, in);
        Check(status, "isc_dsql_execute");
        ++count;
    }
    meter.Stop();
    isc_dsql_free_statement(status, &statement, DSQL_drop);
    isc_rollback_transaction(status, &transaction);
    return count;
}

// The values go to the markers, numbered from 0, before each run, including the first. ExecQuery
// prepares and inserts row 0, then ReExecQuery repeats the statement with the new values. Only
// successful rows count, so a failure shows as a checksum mismatch.
long VorelPreparedInserts(Meter& meter) {
    std::unique_ptr<CDataBase> db = AttachVorel();
    long count = 0;
    {
        CTable table(*db);
        for (long i = 0; i < options.PreparedInserts(); ++i) {
            const InsertedRow row = RowToInsert(i);
            table.SetLongParamAt(row.id, 0);
            table.SetStringParamAt(row.name, row.nameLength, 1);
            table.SetDoubleParamAt(row.price, 2);
            table.SetDoubleParamAt(row.rate, 3);
            table.SetTimestampParamAt(row.stamp, 4, row.fraction);
            if (i == 0) {
                if (!table.ExecQuery(kInsertRow)) Die("cannot prepare the insert");
                ++count;
                meter.Start();
            } else if (table.ReExecQuery()) {
                ++count;
            }
        }
        meter.Stop();
        table.RollBack();
    }
    return count;
}

// The same rows with their values written into the SQL text, made before
// the measured section.
long VorelSplicedInserts(Meter& meter) {
    std::vector<std::string> statements;
    for (long i = 0; i < options.PreparedInserts(); ++i) {
        const InsertedRow row = RowToInsert(i);
        char sql[256];
        // %.17g writes enough digits for a double to read back unchanged, and %04d keeps the
        // leading zeros of the fraction: 61 becomes .0061, not .61.
        std::snprintf(sql, sizeof sql,
                      "INSERT INTO ROWS_IN VALUES (%ld, '%s', %.17g, %.17g, '%04d-%02d-%02d %02d:%02d:%02d.%04d')",
                      row.id, row.name, row.price, row.rate, row.stamp.tm_year + 1900, row.stamp.tm_mon + 1,
                      row.stamp.tm_mday, row.stamp.tm_hour, row.stamp.tm_min, row.stamp.tm_sec, row.fraction);
        statements.push_back(sql);
    }
    std::unique_ptr<CDataBase> db = AttachVorel();
    long count = 0;
    {
        CTable table(*db);
        // Row 0 runs outside the measured section, so this case covers the same rows as the
        // prepared ones and its time can be divided by theirs.
        if (table.ExecImmediateQuery(statements[0].c_str())) ++count;
        meter.Start();
        for (std::size_t i = 1; i < statements.size(); ++i)
            if (table.ExecImmediateQuery(statements[i].c_str())) ++count;
        meter.Stop();
        table.RollBack();
    }
    return count;
}

// The raw object interface's read of the same rows (bench/object_read.cpp),
// in the place of vorel's pass.
long RawObjectFiveColumns(Meter& meter) {
    long sum = 0;
    const std::string path = DatabasePath();
    // The meter is passed as two callbacks, so the reader itself decides where its measured
    // section begins and ends. A false answer means that the interface was not compiled in.
    if (!ObjectFiveColumns(
            path.c_str(), kFiveColumns, [&] { meter.Start(); }, [&] { meter.Stop(); }, &sum))
        Die("built without Firebird 4's headers: no object interface");
    return sum;
}

// These two names also serve as keys: RunCases and ReportCallgrind find the pair by them to print
// the prepared against spliced figure.
constexpr const char* kPreparedCase = "inserts through ReExecQuery";
constexpr const char* kSplicedCase = "the same, spliced, ExecImmediate";

// The vorel pass's configuration in the cases marked object.
constexpr const char* kObjectInterface = "[Connection]\nClientInterface=object\n";

constexpr int kByIndex[5] = {0, 1, 2, 3, 4};
constexpr const char* kByName[5] = {"ID", "NAME", "PRICE", "RATE", "CODE"};

// Reads the options when called, so they must be parsed first. The child runs this list and the
// parent rebuilds it to find the dumps, so it must come out the same in both. A blob case counts
// KB: 512 * 8 = 4096 for 80-byte pieces, or 512 under callgrind, where the blob is read once.
std::vector<Case> Cases() {
    const long blobKb = static_cast<long>(kBlobSize / 1024);
    return {
        {"by index", "row", options.rows, RawFiveColumns, [](Meter& m) { return VorelFiveColumns(m, kByIndex); }, ""},
        {"by name", "row", options.rows, RawFiveColumns, [](Meter& m) { return VorelFiveColumns(m, kByName); }, ""},
        {"50 columns by name", "row", options.WideRows(), RawWide, VorelWideByName, ""},
        {"GetRecordCount (one raw pass)", "row", options.rows, RawCount, VorelCount, ""},
        {"blob, 80-byte pieces", "KB", blobKb * options.BlobReads(80), [](Meter& m) { return RawBlob(m, 80); },
         [](Meter& m) { return VorelBlob(m, 80); }, ""},
        {"blob, 32 KB pieces", "KB", blobKb * options.BlobReads(32768), [](Meter& m) { return RawBlob(m, 32768); },
         [](Meter& m) { return VorelBlob(m, 32768); }, "[Blob]\nSegmentSize=32768\n"},
        {"ExecImmediateQuery inserts", "insert", options.Inserts(), RawInserts, VorelInserts, ""},
        // Both against the raw prepared execution with an input descriptor.
        {kPreparedCase, "row", options.PreparedInserts() - 1, RawPreparedInserts, VorelPreparedInserts, ""},
        {kSplicedCase, "row", options.PreparedInserts() - 1, RawPreparedInserts, VorelSplicedInserts, ""},
#if VOREL_BENCH_OBJECT_INTERFACE
        // Both sides raw: the object interface's read against the isc_* one.
        {"raw object interface, by index", "row", options.rows, RawFiveColumns, RawObjectFiveColumns, ""},
#endif
        {"by index, object", "row", options.rows, RawFiveColumns,
         [](Meter& m) { return VorelFiveColumns(m, kByIndex); }, kObjectInterface},
        {"by name, object", "row", options.rows, RawFiveColumns,
         [](Meter& m) { return VorelFiveColumns(m, kByName); }, kObjectInterface},
        {"blob, 32 KB pieces, object", "KB", blobKb * options.BlobReads(32768),
         [](Meter& m) { return RawBlob(m, 32768); }, [](Meter& m) { return VorelBlob(m, 32768); },
         std::string("[Blob]\nSegmentSize=32768\n") + kObjectInterface},
        {"ReExecQuery inserts, object", "row", options.PreparedInserts() - 1, RawPreparedInserts,
         VorelPreparedInserts, kObjectInterface},
    };
}

// Ties a dump to its case, for example "by index|raw|200000". RunCases hands it to callgrind and
// ReportCallgrind looks it up, so both must build it here.
std::string DumpName(const Case& c, const char* side) { return c.name + "|" + side + "|" + std::to_string(c.units); }

// Runs every case; under callgrind each pass once, dumped on its own.
void RunCases() {
    // Comes first because CreateDatabase already goes through vorel, which needs the client's path
    // from this file.
    Configure("");
    CreateDatabase();
    struct Figure {
        std::string name;
        double raw, vorel;
    };
    std::vector<Figure> figures;
    for (const Case& c : Cases()) {
        double best[2] = {1e300, 1e300};
        const int rounds = options.callgrind ? 1 : options.rounds;
        for (int round = 0; round < rounds; ++round) {
            long sums[2] = {};
            for (int side = 0; side < 2; ++side) {
                // Runs before each pass, so the vorel side starts with its own settings and a new
                // instance every round, and nothing stays from the case before.
                Configure(side == 1 ? c.configuration : "");
                Meter meter;
                // Clears the counters so that the dump below holds this pass alone, without what
                // earlier passes collected.
                if (options.callgrind) CALLGRIND_ZERO_STATS;
                sums[side] = side == 0 ? c.raw(meter) : c.vorel(meter);
                if (options.callgrind) {
                    const std::string dump = DumpName(c, side == 0 ? "raw" : "vorel");
                    CALLGRIND_DUMP_STATS_AT(dump.c_str());
                }
                best[side] = std::min(best[side], meter.Seconds());
            }
            // Checked in each round, before a time is printed, so a ratio is shown only for passes
            // that did the same work.
            if (sums[0] != sums[1])
                Die(c.name + ": vorel read " + std::to_string(sums[1]) + ", raw " + std::to_string(sums[0]));
        }
        if (options.callgrind) continue;
        std::printf("%-32s raw %9.1f ms  vorel %9.1f ms  (%ld %ss)\n", c.name.c_str(), best[0] * 1e3, best[1] * 1e3,
                    c.units, c.unit.c_str());
        std::fflush(stdout);
        figures.push_back({c.name, best[0], best[1]});
    }
    if (options.callgrind) return;
    std::printf("\nvorel against raw, %s/s (1.000 = as fast as the C API), best of %d:\n", "units", options.rounds);
    // Times are divided raw over vorel, which turns them into a ratio of speeds: 100 ms raw
    // against 125 ms vorel gives 0.800, so below 1 vorel is slower.
    for (const Figure& f : figures) std::printf("ratio %-32s %.3f\n", f.name.c_str(), f.raw / f.vorel);
    double prepared = 0, spliced = 0;
    for (const Figure& f : figures) {
        if (f.name == kPreparedCase) prepared = f.vorel;
        if (f.name == kSplicedCase) spliced = f.vorel;
    }
    // Both are vorel times over the same number of rows, so spliced time over prepared time is the
    // gain in rows per second: 300 ms against 100 ms prints 3.000.
    if (prepared > 0)
        std::printf("ReExecQuery against the spliced ExecImmediateQuery, rows/s: %.3f\n", spliced / prepared);
}

// Reads the callgrind dumps and prints instructions per unit, and the ratio.
int ReportCallgrind(const std::string& directory) {
    // Filled from the dump files in whatever order the directory gives them; the key, not the file
    // name, says which pass a dump belongs to.
    std::map<std::string, double> totals;  // "case|side|units" -> instructions
    for (const auto& entry : fs::directory_iterator(directory)) {
        if (entry.path().filename().string().rfind("callgrind.out", 0) != 0) continue;
        std::ifstream in(entry.path());
        std::string line, trigger;
        double total = -1;
        while (std::getline(in, line)) {
            const std::string request = "desc: Trigger: Client Request: ";
            // Callgrind writes the name given to the dump request on this line. A dump made for
            // another reason, such as the one at program end, has no such line and is skipped
            // below.
            if (line.rfind(request, 0) == 0) trigger = line.substr(request.size());
            if (line.rfind("totals: ", 0) == 0 || line.rfind("summary: ", 0) == 0)
                total = std::strtod(line.c_str() + line.find(' ') + 1, nullptr);
        }
        if (!trigger.empty() && total >= 0) totals[trigger] = total;
    }
    std::vector<std::string> lines;
    for (const Case& c : Cases()) {
        const auto raw = totals.find(DumpName(c, "raw"));
        const auto vorel = totals.find(DumpName(c, "vorel"));
        // A missing dump ends the report with 1, which main returns as the result of the whole
        // run.
        if (raw == totals.end() || vorel == totals.end()) {
            std::fprintf(stderr, "vorel_bench: no callgrind figures for %s\n", c.name.c_str());
            return 1;
        }
        const double units = static_cast<double>(c.units);
        std::printf("%-32s raw %12.0f  vorel %12.0f  instructions per %s\n", c.name.c_str(), raw->second / units,
                    vorel->second / units, c.unit.c_str());
        char ratio[128];
        // The other way round from the timing ratio: vorel over raw, so 1200 against 1000
        // instructions prints 1.2000 and higher means more work. The units are equal on both sides
        // and cancel out.
        std::snprintf(ratio, sizeof ratio, "ratio %-32s %.4f", c.name.c_str(), vorel->second / raw->second);
        lines.push_back(ratio);
    }
    std::printf("\nvorel against raw, instructions (1.000 = as many as the C API):\n");
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
    double prepared = 0, spliced = 0;
    for (const Case& c : Cases()) {
        // The loop above has already found each of these keys, so the operator does not insert an
        // empty entry here.
        if (c.name == kPreparedCase) prepared = totals[DumpName(c, "vorel")];
        if (c.name == kSplicedCase) spliced = totals[DumpName(c, "vorel")];
    }
    if (spliced > 0)
        std::printf("ReExecQuery against the spliced ExecImmediateQuery, instructions: %.4f\n", prepared / spliced);
    return 0;
}

// Runs in the parent and again in the child. An option that needs a value but comes last matches
// no branch and ends in the usage message with exit code 2.
void ParseOptions(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--callgrind") {
            if (!VOREL_BENCH_CALLGRIND) Die("built without valgrind's headers: no callgrind mode");
            options.callgrind = true;
        } else if (argument == "--rows" && i + 1 < argc) {
            options.rows = std::strtol(argv[++i], nullptr, 10);
        } else if (argument == "--rounds" && i + 1 < argc) {
            options.rounds = static_cast<int>(std::strtol(argv[++i], nullptr, 10));
        } else if (argument == "--call-timeout" && i + 1 < argc) {
            options.callTimeout = std::strtol(argv[++i], nullptr, 10);
            if (options.callTimeout < 1) Die("--call-timeout takes a positive number of seconds");
        } else {
            std::fprintf(stderr, "usage: vorel_bench [--callgrind] [--rows N] [--rounds R] [--call-timeout S]\n");
            std::exit(2);
        }
    }
    // Also catches values that are not numbers, since strtol gives 0 for them.
    if (options.rows < 1 || options.rounds < 1) Die("--rows and --rounds take a positive number");
}

}  // namespace

// The work runs in a child process that loads a private copy of libvorel.so,
// whose libvorel.ini this benchmark rewrites between cases; under callgrind
// the child is valgrind running this program.
int main(int argc, char** argv) {
    ParseOptions(argc, argv);
    // The child takes this branch and never reaches the setup below. Without it each process would
    // copy the library and start another one.
    if (std::getenv(kDirectoryVariable) != nullptr) {
        RunCases();
        return 0;
    }
    char pattern[] = "/tmp/vorel-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) Die("mkdtemp failed");
    const std::string directory = pattern;
    std::error_code error;
    fs::copy_file(VOREL_BENCH_LIBRARY, directory + "/libvorel.so", error);
    if (error) Die("cannot copy " + std::string(VOREL_BENCH_LIBRARY));
    // The loader reads this when a program starts, so it has no effect on the running process.
    // That is why the work needs an exec of the same program.
    setenv("LD_LIBRARY_PATH", directory.c_str(), 1);
    setenv(kDirectoryVariable, directory.c_str(), 1);
    std::vector<std::string> arguments;
    if (options.callgrind) {
        // Collection starts switched off because Meter toggles it on. The file name has to begin
        // with callgrind.out inside this directory, where ReportCallgrind looks for that prefix.
        arguments = {"valgrind", "--tool=callgrind", "--collect-atstart=no", "--quiet",
                     "--callgrind-out-file=" + directory + "/callgrind.out"};
    }
    // Valgrind needs the program's own path, not /proc/self/exe.
    char self[4096] = {};
    // readlink adds no terminator. The array is zeroed and one byte is held back, so the path
    // always ends in a zero.
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) Die("cannot find this program");
    arguments.push_back(self);
    for (int i = 1; i < argc; ++i) arguments.push_back(argv[i]);
    std::vector<char*> pointers;
    // The pointers lead into the strings, so arguments must not change from here until the exec.
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        execvp(pointers[0], pointers.data());
        std::perror("exec");
        // Leaves without running the exit handlers or flushing the stdio buffers inherited from
        // the parent. 127 is the shell's usual code for a command that could not be run.
        _exit(127);
    }
    int status = 0;
    while (child > 0 && waitpid(child, &status, 0) < 0) {
    }
    // A child ended by a signal gives 128 plus its number, as shells do: signal 11 becomes 139.
    int result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Waits for the child's end, when its dumps are complete, and has to come before the directory
    // is removed.
    if (result == 0 && options.callgrind) result = ReportCallgrind(directory);
    // Setting the variable to any value, even an empty one, keeps the directory with the database,
    // the configuration and the dumps.
    if (std::getenv("VOREL_BENCH_KEEP") == nullptr) fs::remove_all(directory, error);
    return result;
}
