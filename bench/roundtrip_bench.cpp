// Round trips per operation and wall time, vorel beside the client's C API,
// through a relay that counts request bursts and delays each chunk each way,
// against a Firebird server. vorel runs twice: with [Connection] RoundTrips
// absent and with RoundTrips=fewest.
//
//   vorel_roundtrip_bench [--delays 0,500,5000] [--scale S] [--segment-size N]
//
// --delays: the one-way delays to run, in microseconds; --scale: a factor on
// the number of operations of every case (1 gives the sizes below);
// --segment-size: [Blob] SegmentSize for both vorel passes. The
// server is VOREL_BENCH_HOST:VOREL_BENCH_PORT (127.0.0.1:3050), its database
// directory VOREL_BENCH_DB_DIR (/tmp), the SYSDBA password VOREL_TEST_PASSWORD
// or the file VOREL_TEST_PASSWORD_FILE. Each pass returns a checksum; the
// sides must agree.
#include <ibase.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "relay.h"
#include "vorel.h"

namespace {

using bench::Die;

struct Options {
    std::vector<long> delays = {0, 500, 5000};
    double scale = 1;
    long segmentSize = 0;  // [Blob] SegmentSize of the vorel passes; 0: not set
    // Truncates but never goes below 1, so each case runs and the division by its count in Run is
    // defined: 5 at scale 0.5 gives 2, 20 at scale 0.01 gives 1.
    long Scaled(long n) const { return std::max(1L, static_cast<long>(static_cast<double>(n) * scale)); }
};

Options options;
// Filled at the start of Run; the path functions and both sides' logins read it, so nothing may
// attach before that.
bench::Server server;

// These sizes serve both to fill the tables and to wrap the keys, so the keys asked for always
// exist.
constexpr long kRows = 20000;
constexpr long kBlobs = 50;
constexpr std::size_t kBlobSize = 100 * 1024;

// The database on the server, made directly (not through the relay).
std::string DatabaseFile() { return server.directory + "/vorel-roundtrips-" + std::to_string(getpid()) + ".fdb"; }
// Goes around the relay, so creating and dropping the database adds nothing to its counts or
// delays.
std::string DirectPath() { return server.address + "/" + std::to_string(server.port) + ":" + DatabaseFile(); }
// Only host and port differ from DirectPath: the server resolves the file name, so both paths
// reach the same database.
std::string RelayedPath(const bench::Relay& relay) {
    return "127.0.0.1/" + std::to_string(relay.Port()) + ":" + DatabaseFile();
}

// ---------------------------------------------------------------------------
// The raw side: the client's C API, the minimal careful way.

bool Failed(const ISC_STATUS* status) { return status[0] == 1 && status[1] != 0; }

void Check(const ISC_STATUS* status, const char* what) {
    if (Failed(status)) Die(std::string(what) + " failed");
}

// One attachment with at most one open transaction. A RawStatement works through this object's
// handles and status array, so it has to be destroyed first.
class RawDatabase {
public:
    // Without a transaction the handle stays 0 and the destructor goes straight to the detach,
    // which leaves the attach case nothing else to measure.
    explicit RawDatabase(const std::string& path, bool startTransaction = true) {
        // The parameter block is a version byte, then a tag, a one-byte length and the bytes for
        // each entry; 6 is the length of SYSDBA.
        std::string dpb = {isc_dpb_version1, isc_dpb_user_name, 6};
        dpb += "SYSDBA";
        dpb += static_cast<char>(isc_dpb_password);
        dpb += static_cast<char>(server.password.size());
        dpb += server.password;
        isc_attach_database(status, 0, path.c_str(), &db, static_cast<short>(dpb.size()), dpb.data());
        Check(status, "isc_attach_database");
        if (!startTransaction) return;
        isc_start_transaction(status, &transaction, 1, &db, 0, nullptr);
        Check(status, "isc_start_transaction");
    }
    ~RawDatabase() {
        // A successful commit or rollback sets the handle to 0, so a transaction already ended is
        // not committed again. An open one has to end first, because the server refuses to detach
        // while it is active.
        if (transaction != 0) isc_commit_transaction(status, &transaction);
        isc_detach_database(status, &db);
    }
    // Starts the next transaction at once, so that the following Immediate finds a live handle.
    void Commit() {
        isc_commit_transaction(status, &transaction);
        Check(status, "isc_commit_transaction");
        isc_start_transaction(status, &transaction, 1, &db, 0, nullptr);
        Check(status, "isc_start_transaction");
    }
    // Ends the transaction, as each vorel pass ends with its commit.
    void End() {
        if (transaction != 0) isc_commit_transaction(status, &transaction);
    }
    void Immediate(const std::string& sql) {
        isc_dsql_execute_immediate(status, &db, &transaction, 0, sql.c_str(), 3, nullptr);
        Check(status, "isc_dsql_execute_immediate");
    }

    ISC_STATUS_ARRAY status = {};
    isc_db_handle db = 0;
    isc_tr_handle transaction = 0;
};

// A statement with at most one INTEGER marker and up to 4 columns.
class RawStatement {
public:
    // Sets up the one input marker for good: it points at key, so Execute only has to change that
    // member. The descriptors point into the object itself, so it must stay where it was
    // constructed.
    explicit RawStatement(RawDatabase& database) : database(database) {
        isc_dsql_allocate_statement(database.status, &database.db, &statement);
        Check(database.status, "isc_dsql_allocate_statement");
        out->version = in->version = SQLDA_VERSION1;
        // Tells the client how many column descriptors outStorage has room for; prepare sets sqld
        // to the number the statement really has.
        out->sqln = 4;
        in->sqln = in->sqld = 1;
        in->sqlvar[0].sqltype = SQL_LONG;
        in->sqlvar[0].sqllen = sizeof key;
        in->sqlvar[0].sqldata = reinterpret_cast<char*>(&key);
    }
    ~RawStatement() { isc_dsql_free_statement(database.status, &statement, DSQL_drop); }
    void Prepare(const char* sql) {
        // Handing over the output area makes prepare describe the columns too, so no separate
        // describe call is needed.
        isc_dsql_prepare(database.status, &database.transaction, &statement, 0, sql, 3, out);
        Check(database.status, "isc_dsql_prepare");
        // Binds each column to its own 64-byte buffer. The longest one selected here, a
        // VARCHAR(40) behind its two-byte length, takes 42. A longer column needs larger buffers.
        for (int i = 0; i < out->sqld; ++i) {
            out->sqlvar[i].sqldata = buffers[i];
            out->sqlvar[i].sqlind = &nulls[i];
        }
    }
    void Execute(ISC_LONG value) {
        key = value;
        isc_dsql_execute(database.status, &database.transaction, &statement, 3, in);
        Check(database.status, "isc_dsql_execute");
    }
    // 0 means a row was fetched and 100 that there are no more; any other answer is an error.
    bool Fetch() {
        const ISC_STATUS answer = isc_dsql_fetch(database.status, &statement, 3, out);
        if (answer != 0 && answer != 100) Die("isc_dsql_fetch failed");
        return answer == 0;
    }
    // Closes the cursor but keeps the statement prepared. Execute cannot open a new cursor while
    // the old one is open, so each execution is paired with a Close.
    void Close() { isc_dsql_free_statement(database.status, &statement, DSQL_close); }
    // The checksum of a VARCHAR: its length plus its first character, which follows the two length
    // bytes. "item 7" gives 6 + 105 = 111. VorelName must compute the same.
    long Varying(int i) const {
        unsigned short length;
        std::memcpy(&length, buffers[i], sizeof length);
        return length + buffers[i][2];
    }
    ISC_QUAD Blob(int i) const {
        ISC_QUAD id;
        // Copied rather than cast, since a char buffer has no alignment guarantee for an ISC_QUAD.
        std::memcpy(&id, buffers[i], sizeof id);
        return id;
    }

    RawDatabase& database;
    isc_stmt_handle statement = 0;
    // XSQLDA declares a single descriptor and expects the others to follow it in memory, so the
    // storage is a char array of computed size, aligned for the struct.
    alignas(XSQLDA) char outStorage[XSQLDA_LENGTH(4)] = {};
    alignas(XSQLDA) char inStorage[XSQLDA_LENGTH(1)] = {};
    XSQLDA* out = reinterpret_cast<XSQLDA*>(outStorage);
    XSQLDA* in = reinterpret_cast<XSQLDA*>(inStorage);
    ISC_LONG key = 0;
    char buffers[4][64] = {};
    short nulls[4] = {};
};

// ---------------------------------------------------------------------------
// The cases: each side runs `count` operations and returns a checksum.

constexpr const char* kByKey = "SELECT NAME FROM ITEMS WHERE ID = ?";
constexpr const char* kBlobByKey = "SELECT BL FROM BLOBS WHERE ID = ?";
constexpr const char* kAllRows = "SELECT ID, NAME FROM ITEMS";

// The two functions must do the same work and return the same sum for the same count, because Run
// stops the program when the sums differ.
struct Sides {
    std::function<long(RawDatabase&, long)> raw;
    std::function<long(CDataBase&, long)> vorel;
};

struct Case {
    std::string name;
    long count;
    Sides sides;
    bool attaches = false;  // the operation is the attachment itself
};

long VorelName(CTable& table) {
    // Holds the 40 characters of NAME and the terminating zero.
    char name[41];
    table.GetStringValueAt(name, sizeof name, 0);
    return static_cast<long>(std::strlen(name)) + name[0];
}

// Asks for the blob's length first, then reads until that many bytes have arrived. The id is only
// good within the transaction that fetched it, so the caller may not commit in between.
long ReadBlobRaw(RawDatabase& database, ISC_QUAD id, std::vector<char>& dst) {
    ISC_STATUS* status = database.status;
    isc_blob_handle blob = 0;
    isc_open_blob2(status, &database.db, &database.transaction, &blob, &id, 0, nullptr);
    Check(status, "isc_open_blob2");
    const char request[] = {isc_info_blob_total_length};
    char answer[20] = {};
    isc_blob_info(status, &blob, sizeof request, request, sizeof answer, answer);
    Check(status, "isc_blob_info");
    // The answer is the item's code in one byte, the value's length in two, then the value, both
    // low byte first. That is why the length is read at offset 1 and the value at offset 3.
    const short length = static_cast<short>(isc_vax_integer(answer + 1, 2));
    const std::size_t size = static_cast<std::size_t>(isc_vax_integer(answer + 3, length));
    // The extra byte keeps the index total / 2 below valid even for an empty blob.
    dst.assign(size + 1, 0);
    std::size_t total = 0;
    while (total < size) {
        unsigned short count = 0;
        // The call takes its length as an unsigned short, so a blob of 102400 bytes needs at least
        // two calls, for example 65535 and then 36865.
        const unsigned short asked = static_cast<unsigned short>(std::min<std::size_t>(size - total, 65535));
        const ISC_STATUS got = isc_get_segment(status, &blob, &count, asked, dst.data() + total);
        total += count;
        if (got == isc_segstr_eof) break;
        // isc_segment is no failure: the segment was longer than the space given, and the next
        // call continues it.
        if (got != 0 && got != isc_segment) Die("isc_get_segment failed");
    }
    isc_close_blob(status, &blob);
    // Length plus the middle byte, as on the vorel side: for 102400 bytes, the one at index 51200.
    // This catches a short read and most shifts in the content.
    return static_cast<long>(total) + dst[total / 2];
}

// The raw client's SELECT by key, the careful way: the text prepared once,
// then one execution with its first fetch per key.
long RawSelectsByKey(RawDatabase& db, long count) {
    RawStatement q(db);
    q.Prepare(kByKey);
    long sum = 0;
    for (long i = 0; i < count; ++i) {
        // IDs run from 0 to kRows - 1, so the remainder always names an existing row; keys repeat
        // once count passes 20000.
        q.Execute(static_cast<ISC_LONG>(i % kRows));
        if (q.Fetch()) sum += q.Varying(0);
        q.Close();
    }
    return sum;
}

// Builds the list with the counts already scaled, so the options must have been parsed before.
// Both key cases share one raw function and differ only in how vorel runs the query.
std::vector<Case> Cases() {
    std::vector<Case> cases;
    cases.push_back(
        {"SELECT by key, ReExecQuery", options.Scaled(1000), {RawSelectsByKey, [](CDataBase& db, long count) {
                                                                  CTable table(db);
                                                                  // The value comes first and the marker's index
                                                                  // second. The marker needs a value before the query
                                                                  // is executed.
                                                                  table.SetLongParamAt(0, 0);
                                                                  long sum = 0;
                                                                  if (!table.ExecQuery(kByKey)) Die("ExecQuery failed");
                                                                  for (long i = 0; i < count; ++i) {
                                                                      table.SetLongParamAt(i % kRows, 0);
                                                                      // The first pass uses the row that ExecQuery above
                                                                      // already fetched for key 0, so the query is
                                                                      // executed count times in all, not count + 1.
                                                                      if ((i == 0 || table.ReExecQuery()) &&
                                                                          !table.IsEof())
                                                                          sum += VorelName(table);
                                                                  }
                                                                  table.Commit();
                                                                  return sum;
                                                              }}});
    cases.push_back(
        {"SELECT by key, ExecQuery each", options.Scaled(1000), {RawSelectsByKey, [](CDataBase& db, long count) {
                                                                     CTable table(db);
                                                                     long sum = 0;
                                                                     for (long i = 0; i < count; ++i) {
                                                                         table.SetLongParamAt(i % kRows, 0);
                                                                         // Hands over the text on every pass, where the case
                                                                         // above hands it over once and then repeats it.
                                                                         if (table.ExecQuery(kByKey) && !table.IsEof())
                                                                             sum += VorelName(table);
                                                                     }
                                                                     table.Commit();
                                                                     return sum;
                                                                 }}});
    cases.push_back({"100 KB blob with its query",
                     options.Scaled(kBlobs),
                     {[](RawDatabase& db, long count) {
                          RawStatement q(db);
                          q.Prepare(kBlobByKey);
                          std::vector<char> dst;
                          long sum = 0;
                          for (long i = 0; i < count; ++i) {
                              q.Execute(static_cast<ISC_LONG>(i % kBlobs));
                              if (q.Fetch()) sum += ReadBlobRaw(db, q.Blob(0), dst);
                              q.Close();
                          }
                          return sum;
                      },
                      [](CDataBase& db, long count) {
                          CTable table(db);
                          std::vector<char> dst;
                          long sum = 0;
                          for (long i = 0; i < count; ++i) {
                              table.SetLongParamAt(i % kBlobs, 0);
                              if (!table.ExecQuery(kBlobByKey) || table.IsEof()) continue;
                              const unsigned long size = table.GetBlobSize(0);
                              // One byte more than the blob, so that size / 2 is a valid index
                              // even when size is 0.
                              dst.assign(size + 1, 0);
                              table.GetBlobValueAt(dst.data(), size + 1, 0);
                              sum += static_cast<long>(size) + dst[size / 2];
                          }
                          table.Commit();
                          return sum;
                      }}});
    // Every row of the table, with its query, each time.
    cases.push_back({"20,000 rows with their query",
                     options.Scaled(5),
                     {[](RawDatabase& db, long count) {
                          RawStatement q(db);
                          q.Prepare(kAllRows);
                          long sum = 0;
                          for (long i = 0; i < count; ++i) {
                              q.Execute(0);
                              while (q.Fetch()) sum += q.Varying(1);
                              q.Close();
                          }
                          return sum;
                      },
                      [](CDataBase& db, long count) {
                          CTable table(db);
                          long sum = 0;
                          for (long i = 0; i < count; ++i) {
                              if (!table.ExecQuery(kAllRows)) Die("ExecQuery failed");
                              // ExecQuery already stands on the first row, so the body runs before
                              // the first MoveNext, and an empty result skips it. NAME is column 1
                              // here, not 0 as in the query by key.
                              for (bool row = !table.IsEof(); row; row = table.MoveNext()) {
                                  char name[41];
                                  table.GetStringValueAt(name, sizeof name, 1);
                                  sum += static_cast<long>(std::strlen(name)) + name[0];
                              }
                          }
                          table.Commit();
                          return sum;
                      }}});
    cases.push_back({"INSERT, ExecImmediateQuery",
                     options.Scaled(2000),
                     {[](RawDatabase& db, long count) {
                          for (long i = 0; i < count; ++i)
                              db.Immediate("INSERT INTO INSERTED VALUES (" + std::to_string(i) + ")");
                          // Leaves INSERTED empty for the next pass and sets the handle to 0, so
                          // that End has nothing left to commit.
                          isc_rollback_transaction(db.status, &db.transaction);
                          // Immediate exits on failure, so reaching this line means all count
                          // inserts worked. The vorel side adds up its successes instead, and a
                          // failed one shows as a difference in the sums.
                          return count;
                      },
                      [](CDataBase& db, long count) {
                          CTable table(db);
                          long done = 0;
                          for (long i = 0; i < count; ++i)
                              done += table.ExecImmediateQuery(
                                  ("INSERT INTO INSERTED VALUES (" + std::to_string(i) + ")").c_str());
                          table.RollBack();
                          return done;
                      }}});
    cases.push_back({"UPDATE + Commit",
                     options.Scaled(200),
                     {[](RawDatabase& db, long count) {
                          for (long i = 0; i < count; ++i) {
                              // Assigns the column to itself, which makes the server write the row
                              // while its values stay the same for the passes that follow.
                              db.Immediate("UPDATE ITEMS SET PRICE = PRICE WHERE ID = " + std::to_string(i));
                              db.Commit();
                          }
                          return count;
                      },
                      [](CDataBase& db, long count) {
                          CTable table(db);
                          long done = 0;
                          // && binds tighter than +=, so a pass adds 1 only when both the update
                          // and its commit succeeded.
                          for (long i = 0; i < count; ++i)
                              done += table.ExecImmediateQuery(
                                          ("UPDATE ITEMS SET PRICE = PRICE WHERE ID = " + std::to_string(i)).c_str()) &&
                                      table.Commit();
                          return done;
                      }}});
    // Both functions are empty, and calling one would throw; RunRaw and RunVorel test attaches
    // before they get that far.
    cases.push_back({"attach and detach", options.Scaled(20), {}, true});
    return cases;
}

void CreateDatabase() {
    CDataBase db(DirectPath().c_str());
    const std::string create =
        "CREATE DATABASE '" + DirectPath() + "' USER 'SYSDBA' PASSWORD '" + server.password + "'";
    if (!db.Create(create.c_str(), true)) Die("cannot create the database on the server");
    CTable table(db);
    // The order matters: the tables come before the blocks that fill them. The blocks loop on the
    // server, so 20000 rows cost one statement. A blob grows by 1024 bytes at a time, and 100
    // pieces make exactly kBlobSize.
    const std::string statements[] = {
        "CREATE TABLE ITEMS (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40), PRICE NUMERIC(9,2))",
        "CREATE TABLE BLOBS (ID INTEGER NOT NULL PRIMARY KEY, BL BLOB SUB_TYPE BINARY)",
        "CREATE TABLE INSERTED (ID INTEGER)",
        "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < " + std::to_string(kRows) +
            ") DO BEGIN INSERT INTO ITEMS VALUES (:I, 'item ' || :I, :I / 100.0); I = I + 1; END END",
        // Blobs of 100 KB, each of its own bytes.
        "EXECUTE BLOCK AS DECLARE I INTEGER = 0; DECLARE B BLOB SUB_TYPE BINARY; BEGIN WHILE (I < " +
            std::to_string(kBlobs) + ") DO BEGIN B = ''; WHILE (OCTET_LENGTH(B) < " + std::to_string(kBlobSize) +
            ") DO B = B || LPAD(:I, 1024, 'abcdefgh'); INSERT INTO BLOBS VALUES (:I, :B); I = I + 1; END END",
    };
    // Commits after each statement, because a new table can be used only once its creation is
    // committed.
    for (const std::string& sql : statements)
        if (!table.ExecImmediateQuery(sql.c_str()) || !table.Commit()) Die("cannot run: " + sql.substr(0, 60));
    db.Disconnect();
}

// Needs an attachment to the database it drops, and the transaction has to end before the drop.
// The destructor then finds no transaction to commit, and its detach gets a null handle whose
// error nobody reads.
void DropDatabase() {
    RawDatabase raw(DirectPath());
    isc_commit_transaction(raw.status, &raw.transaction);
    isc_drop_database(raw.status, &raw.db);
    raw.db = 0;
}

// What one pass of one case gave: trips and seconds for all its operations together, and the
// checksum Run compares.
struct Figure {
    long trips = 0;
    double seconds = 0;
    long sum = 0;
};

Figure RunRaw(bench::Relay& relay, const Case& c) {
    Figure figure;
    const long before = relay.RoundTrips();
    const bench::Stopwatch clock;
    if (c.attaches) {
        for (long i = 0; i < c.count; ++i) {
            // The destructor detaches at the end of each turn, so the loop measures attach and
            // detach together.
            RawDatabase db(RelayedPath(relay), false);
            ++figure.sum;
        }
        figure.seconds = clock.Seconds();
        figure.trips = relay.RoundTrips() - before;
        return figure;
    }
    RawDatabase db(RelayedPath(relay));
    // Taken after the attachment and the first transaction start, so neither counts towards the
    // case.
    const long attached = relay.RoundTrips();
    const bench::Stopwatch work;
    figure.sum = c.sides.raw(db, c.count);
    // Ends the transaction before the clock and the counter are read, since a vorel pass also pays
    // for its commit or rollback inside the measured part.
    db.End();
    figure.seconds = work.Seconds();
    figure.trips = relay.RoundTrips() - attached;
    return figure;
}

// A null roundTrips leaves the [Connection] section out altogether, which is how the default
// behaviour is measured.
Figure RunVorel(bench::Relay& relay, const Case& c, const char* roundTrips) {
    std::string sections = roundTrips ? std::string("[Connection]\nRoundTrips=") + roundTrips + "\n" : "";
    if (options.segmentSize > 0) sections += "[Blob]\nSegmentSize=" + std::to_string(options.segmentSize) + "\n";
    // Has to come before the first CDataBase of the pass: it ends the library's instance, and the
    // settings are read once per instance. It runs for each pass, so none inherits the settings of
    // the one before.
    bench::Configure(VOREL_BENCH_CLIENT, sections);
    Figure figure;
    const std::string path = RelayedPath(relay);
    const long before = relay.RoundTrips();
    const bench::Stopwatch clock;
    if (c.attaches) {
        for (long i = 0; i < c.count; ++i) {
            CDataBase db(path.c_str());
            if (!db.Connect("SYSDBA", server.password.c_str())) Die("Connect failed");
            db.Disconnect();
            ++figure.sum;
        }
        figure.seconds = clock.Seconds();
        figure.trips = relay.RoundTrips() - before;
        return figure;
    }
    CDataBase db(path.c_str());
    if (!db.Connect("SYSDBA", server.password.c_str())) Die("Connect failed");
    const long attached = relay.RoundTrips();
    const bench::Stopwatch work;
    figure.sum = c.sides.vorel(db, c.count);
    // The figures are read before Disconnect, so detaching is left out here as it is in RunRaw.
    figure.seconds = work.Seconds();
    figure.trips = relay.RoundTrips() - attached;
    db.Disconnect();
    return figure;
}

void Run() {
    server = bench::ServerFromEnvironment();
    // Gives the library its client path before CreateDatabase makes the first vorel call.
    bench::Configure(VOREL_BENCH_CLIENT, "");
    CreateDatabase();
    bench::Relay relay(server.address, server.port);
    if (!relay.Start()) Die("the relay cannot listen");
    std::printf("round trips per operation and seconds per case; vorel as it is and with RoundTrips=fewest\n");
    for (const long delay : options.delays) {
        // No pass is running at this point and each opens its own connections, so a pass runs with
        // one delay from start to end.
        relay.SetDelay(std::chrono::microseconds(delay));
        std::printf("\none-way delay %.1f ms\n", static_cast<double>(delay) / 1000);
        std::printf("%-32s %8s %8s %8s  %9s %9s %9s\n", "case (operations)", "raw", "vorel", "fewest", "raw s",
                    "vorel s", "fewest s");
        for (const Case& c : Cases()) {
            const Figure raw = RunRaw(relay, c);
            const Figure seed = RunVorel(relay, c, nullptr);
            const Figure fewest = RunVorel(relay, c, "fewest");
            // Compared before the line is printed, so figures appear only for passes that read the
            // same data.
            if (raw.sum != seed.sum || raw.sum != fewest.sum)
                Die(c.name + ": checksums differ: raw " + std::to_string(raw.sum) + ", vorel " +
                    std::to_string(seed.sum) + ", fewest " + std::to_string(fewest.sum));
            const double n = static_cast<double>(c.count);
            const std::string label = c.name + " (" + std::to_string(c.count) + ")";
            // Trips are shown per operation, seconds for the whole case: 3000 trips over 1000
            // operations print as 3.00.
            std::printf("%-32s %8.2f %8.2f %8.2f  %9.3f %9.3f %9.3f\n", label.c_str(), raw.trips / n, seed.trips / n,
                        fewest.trips / n, raw.seconds, seed.seconds, fewest.seconds);
            // Shows each case as soon as it is done, even when the output goes to a file or pipe
            // and is buffered.
            std::fflush(stdout);
        }
    }
    relay.Stop();
    DropDatabase();
}

// An option given last without its value fails the i + 1 test and ends in the usage message with
// exit code 2, as an unknown one does.
void ParseOptions(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--delays" && i + 1 < argc) {
            // A list replaces the default delays instead of adding to them: "0,500" leaves exactly
            // two rounds.
            options.delays.clear();
            std::stringstream list(argv[++i]);
            for (std::string item; std::getline(list, item, ',');) options.delays.push_back(std::atol(item.c_str()));
        } else if (argument == "--segment-size" && i + 1 < argc) {
            options.segmentSize = std::atol(argv[++i]);
        } else if (argument == "--scale" && i + 1 < argc) {
            options.scale = std::atof(argv[++i]);
        } else {
            std::fprintf(stderr,
                         "usage: vorel_roundtrip_bench [--delays MICROSECONDS,...] [--scale S] [--segment-size N]\n");
            std::exit(2);
        }
    }
    // An empty string after --delays yields no items and is caught here. A scale that is not a
    // number reads as 0 and is refused too.
    if (options.delays.empty() || options.scale <= 0) Die("--delays takes a list, --scale a positive factor");
}

}  // namespace

int main(int argc, char** argv) {
    bench::SetProgramName("vorel_roundtrip_bench");
    ParseOptions(argc, argv);
    // The first process stops here and passes on the child's exit status. The child gets the same
    // arguments, parses them again and goes on to Run. Parsing first means a bad option fails
    // before anything is copied.
    if (!bench::InPrivateCopy()) return bench::RunInPrivateCopy(argc, argv, VOREL_BENCH_LIBRARY);
    Run();
    return 0;
}
