// Batched inserts against a Firebird server: vorel's batch (PrepareBatch,
// AddBatch, ExecBatch) beside its ReExecQuery per row, the client's own
// isc_dsql_execute per row and the client's IBatch, on loopback and through
// a relay that delays each chunk each way. Five columns per row, one
// transaction per pass; every pass stores the same rows, checked at its end.
//
//   vorel_batch_bench [--rows N] [--relay-rows N] [--delay US] [--per-execute N] [--rounds R]
//
// --rows: rows per pass on loopback (50,000); --relay-rows: through the
// relay (3,000); --delay: the relay's one-way delay in microseconds (500);
// --per-execute: rows per ExecBatch and per IBatch execute (10,000);
// --rounds: passes of each case, the best counted (3).
//
// The client is VOREL_BENCH_CLIENT (the build's); IBatch needs one of
// Firebird 4 or later and a server of the same. Firebird 4's client runs
// under its packages' loader: VOREL_BENCH_LOADER and
// VOREL_BENCH_LOADER_LIBRARY_PATH (see harness.h). The server is
// VOREL_BENCH_HOST:VOREL_BENCH_PORT, its directory VOREL_BENCH_DB_DIR, the
// SYSDBA password VOREL_TEST_PASSWORD or the file VOREL_TEST_PASSWORD_FILE.
#include <dlfcn.h>
#include <firebird/Interface.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "harness.h"
#include "relay.h"
#include "vorel.h"

namespace {

using bench::Die;

// The defaults hold until main parses the command line, and the passes read the values after that.
// perExecute divides the row counter in RawBatch and VorelBatch, so it must never be zero; main
// refuses zero for all options but the delay.
struct Options {
    long rows = 50000;
    long relayRows = 3000;
    long delay = 500;
    long perExecute = 10000;
    int rounds = 3;
};

Options options;
bench::Server server;
std::string clientPath;

// RECREATE drops a T that is there and creates it empty, so the same statement serves the first
// pass and the later ones.
constexpr const char* kCreate =
    "RECREATE TABLE T (ID INTEGER NOT NULL, A BIGINT, D DOUBLE PRECISION, V VARCHAR(40), N INTEGER)";
// All the cases send this one statement. The order of its markers is the order of the parameter
// numbers 0 to 4 in SetRow and of the descriptor entries and message fields on the raw side.
constexpr const char* kInsert = "INSERT INTO T (ID, A, D, V, N) VALUES (?, ?, ?, ?, ?)";
// One string holds the row count and the sums, so two passes are compared by comparing text. Three
// rows give "3 3 3000009 48 3 0.4286". The sum of D is cut to four decimals, which keeps
// differences in the last bits of a double sum out of the comparison.
constexpr const char* kCheck =
    "SELECT CAST(COUNT(*) AS VARCHAR(20)) || ' ' || CAST(SUM(ID) AS VARCHAR(20)) || ' ' || CAST(SUM(A) AS "
    "VARCHAR(30)) || ' ' || CAST(SUM(CHAR_LENGTH(V)) AS VARCHAR(20)) || ' ' || CAST(SUM(N) AS VARCHAR(20)) || ' ' "
    "|| CAST(CAST(SUM(D) AS NUMERIC(18,4)) AS VARCHAR(30)) FROM T";

// Row i's values.
long long BigOf(long i) { return static_cast<long long>(i) * 1000003; }
// Most sevenths have no exact binary form, so the column carries full-length fractions; row 7
// gives 1.0.
double DoubleOf(long i) { return static_cast<double>(i) / 7.0; }
// The length is 15 plus the digits of i: 16 characters for row 0, 20 for row 49,999. Even a
// 19-digit number gives 34, which fits both VARCHAR(40) and the 64-byte buffer in RawPerRow.
std::string TextOf(long i) { return "row " + std::to_string(i) + " of O'Brien"; }

// The process id keeps two runs on one server apart. The name is built anew on each call, so
// creating, filling and dropping the database must all happen in the same process.
std::string DatabaseFile() { return server.directory + "/vorel-batch-" + std::to_string(getpid()) + ".fdb"; }
std::string PathThrough(int port) { return "127.0.0.1/" + std::to_string(port) + ":" + DatabaseFile(); }

// ---------------------------------------------------------------------------
// The raw side: the client's own entry points, looked up in the one client
// the library loads too.

struct Client {
    decltype(&isc_attach_database) attach;
    decltype(&isc_create_database) create;
    decltype(&isc_detach_database) detach;
    decltype(&isc_drop_database) drop;
    decltype(&isc_start_transaction) start;
    decltype(&isc_commit_transaction) commit;
    decltype(&isc_dsql_allocate_statement) allocate;
    decltype(&isc_dsql_prepare) prepare;
    decltype(&isc_dsql_describe_bind) describeBind;
    decltype(&isc_dsql_execute) execute;
    decltype(&isc_dsql_execute_immediate) immediate;
    decltype(&isc_dsql_free_statement) free;
    // These three entries may stay null, as LoadClient does not insist on them. Run and RawBatch
    // test all three before IBatch is used.
    decltype(&Firebird::fb_get_master_interface) master;
    decltype(&fb_get_statement_interface) statementInterface;
    decltype(&fb_get_transaction_interface) transactionInterface;
};
// LoadClient fills this once at the start of Run; RawAttachment and the raw writers call through
// it and do not test the required entries again.
Client client;

// T is deduced from the field, whose type comes from the client's header by decltype, so the cast
// gives the pointer the declared signature. A name that is not found ends the run if it is
// required and otherwise leaves the entry null.
template <typename T>
void Resolve(void* library, T& entry, const char* name, bool required = true) {
    entry = reinterpret_cast<T>(dlsym(library, name));
    if (entry == nullptr && required) Die(std::string("the client lacks ") + name);
}

// RTLD_NOW binds the library's own symbols here, so a client that cannot be bound fails before any
// pass is timed. The handle is not closed, which keeps the looked-up pointers valid until the
// process ends.
void LoadClient() {
    void* library = dlopen(clientPath.c_str(), RTLD_NOW);
    if (library == nullptr) Die("cannot load " + clientPath);
    Resolve(library, client.attach, "isc_attach_database");
    Resolve(library, client.create, "isc_create_database");
    Resolve(library, client.detach, "isc_detach_database");
    Resolve(library, client.drop, "isc_drop_database");
    Resolve(library, client.start, "isc_start_transaction");
    Resolve(library, client.commit, "isc_commit_transaction");
    Resolve(library, client.allocate, "isc_dsql_allocate_statement");
    Resolve(library, client.prepare, "isc_dsql_prepare");
    Resolve(library, client.describeBind, "isc_dsql_describe_bind");
    Resolve(library, client.execute, "isc_dsql_execute");
    Resolve(library, client.immediate, "isc_dsql_execute_immediate");
    Resolve(library, client.free, "isc_dsql_free_statement");
    Resolve(library, client.master, "fb_get_master_interface", false);
    Resolve(library, client.statementInterface, "fb_get_statement_interface", false);
    Resolve(library, client.transactionInterface, "fb_get_transaction_interface", false);
}

// A status vector that begins with 1 and a nonzero code reports an error. A success has zero in
// the second place, also when warnings follow it, and passes.
void Check(const ISC_STATUS* status, const char* what) {
    if (status[0] == 1 && status[1] != 0) Die(std::string(what) + " failed: " + std::to_string(status[1]));
}

// After the version byte come items of a tag, one length byte and the data; the 6 is the length of
// SYSDBA. One length byte holds at most 255, which bounds the password. server must be filled in
// before the call.
std::string Dpb() {
    std::string dpb = {isc_dpb_version1, isc_dpb_user_name, 6};
    dpb += "SYSDBA";
    dpb += static_cast<char>(isc_dpb_password);
    dpb += static_cast<char>(server.password.size());
    dpb += server.password;
    return dpb;
}

// One attachment of the raw side with its transaction.
struct RawAttachment {
    // Both handles must be zero when they go to the client, which the field initialisers see to
    // before this body runs. The transaction starts with the client's default parameters, as no
    // parameter block is given.
    explicit RawAttachment(const std::string& path) {
        const std::string dpb = Dpb();
        client.attach(status, 0, path.c_str(), &db, static_cast<short>(dpb.size()), dpb.data());
        Check(status, "isc_attach_database");
        client.start(status, &transaction, 1, &db, 0, nullptr);
        Check(status, "isc_start_transaction");
    }
    // The commit comes first because the client refuses to detach while a transaction is open.
    // RawPerRow and RawBatch leave their commit to this destructor, so it falls inside the time
    // Measure takes of them.
    ~RawAttachment() {
        if (transaction != 0) client.commit(status, &transaction);
        client.detach(status, &db);
    }
    // The zero length tells the client to read sql up to its terminating null, and 3 is the SQL
    // dialect. The statement takes effect for others when the transaction commits.
    void Run(const char* sql) {
        client.immediate(status, &db, &transaction, 0, sql, 3, nullptr);
        Check(status, sql);
    }
    void Commit() {
        client.commit(status, &transaction);
        Check(status, "isc_commit_transaction");
        client.start(status, &transaction, 1, &db, 0, nullptr);
        Check(status, "isc_start_transaction");
    }

    // One vector serves all calls on the attachment and is overwritten by the next one, so Check
    // has to follow a call directly.
    ISC_STATUS_ARRAY status = {};
    isc_db_handle db = 0;
    isc_tr_handle transaction = 0;
};

// The raw per-row writer: one prepared INSERT, an input descriptor of the
// hosts' types, one isc_dsql_execute per row.
void RawPerRow(const std::string& path, long rows) {
    RawAttachment raw(path);
    isc_stmt_handle statement = 0;
    client.allocate(raw.status, &raw.db, &statement);
    Check(raw.status, "isc_dsql_allocate_statement");
    client.prepare(raw.status, &raw.transaction, &statement, 0, kInsert, 3, nullptr);
    Check(raw.status, "isc_dsql_prepare");
    // XSQLDA ends in an array of variable length, and XSQLDA_LENGTH(5) is the size with five
    // entries. The zero fill matters: the scale and subtype fields are not set below and must read
    // as zero.
    std::vector<char> block(XSQLDA_LENGTH(5), 0);
    XSQLDA* input = reinterpret_cast<XSQLDA*>(block.data());
    input->version = SQLDA_VERSION1;
    // sqln is the number of entries allocated, sqld the number in use; the client needs both for
    // an input descriptor.
    input->sqln = input->sqld = 5;
    ISC_LONG id = 0, n = 0;
    ISC_INT64 a = 0;
    double d = 0;
    char text[64];
    short nulls[5] = {};
    // The added 1 marks a type as nullable, which makes the client read sqlind; the nulls array
    // stays zero, so no value is NULL. V goes as SQL_TEXT, which has no length prefix and takes
    // its length from sqllen.
    const short types[5] = {SQL_LONG + 1, SQL_INT64 + 1, SQL_DOUBLE + 1, SQL_TEXT + 1, SQL_LONG + 1};
    void* data[5] = {&id, &a, &d, text, &n};
    // The 0 for V stands until the loop sets the row's own length; the other lengths are fixed by
    // their types.
    const short lengths[5] = {4, 8, 8, 0, 4};
    for (int i = 0; i < 5; ++i) {
        input->sqlvar[i].sqltype = types[i];
        input->sqlvar[i].sqllen = lengths[i];
        // The descriptor points at the local variables, so it is bound once and the loop changes
        // the row by assigning to them. They must outlive the last execute.
        input->sqlvar[i].sqldata = static_cast<char*>(data[i]);
        input->sqlvar[i].sqlind = &nulls[i];
    }
    for (long i = 0; i < rows; ++i) {
        id = static_cast<ISC_LONG>(i);
        a = BigOf(i);
        d = DoubleOf(i);
        const std::string v = TextOf(i);
        std::memcpy(text, v.data(), v.size());
        // The length must be set before the execute, or the row would go with the length of the
        // row before it. Row 12 sets 17, row 100 sets 18.
        input->sqlvar[3].sqllen = static_cast<short>(v.size());
        // N runs through 0 to 999 and starts again, so row 12,345 gets 345; SetRow and RawBatch
        // use the same rule.
        n = static_cast<ISC_LONG>(i % 1000);
        client.execute(raw.status, &raw.transaction, &statement, 3, input);
        Check(raw.status, "isc_dsql_execute");
    }
    // The statement is dropped while the attachment still stands; raw's destructor then commits
    // and detaches.
    client.free(raw.status, &statement, DSQL_drop);
}

// The raw IBatch: the statement's own input metadata, one message per row,
// executed every perExecute rows.
void RawBatch(const std::string& path, long rows) {
    // Run already takes this case out of the list when an entry is null, so this test guards a
    // direct call.
    if (client.master == nullptr || client.statementInterface == nullptr || client.transactionInterface == nullptr)
        Die("the client has no IBatch (a Firebird 4 or later client is needed)");
    RawAttachment raw(path);
    isc_stmt_handle handle = 0;
    // The statement is prepared through the handle API, as RawAttachment holds its attachment and
    // transaction as handles. The interfaces IBatch needs are derived from those handles below.
    client.allocate(raw.status, &raw.db, &handle);
    Check(raw.status, "isc_dsql_allocate_statement");
    client.prepare(raw.status, &raw.transaction, &handle, 0, kInsert, 3, nullptr);
    Check(raw.status, "isc_dsql_prepare");
    Firebird::IMaster* master = client.master();
    Firebird::IStatus* status = master->getStatus();
    // This wrapper records an error and does not throw, so a failure is noticed where ok is called
    // after the interface call.
    Firebird::CheckStatusWrapper wrapper(status);
    // The state is a set of flags; the test looks at the errors flag alone, so a warning does not
    // end the run.
    auto ok = [&](const char* what) {
        if (wrapper.getState() & Firebird::IStatus::STATE_ERRORS) Die(std::string(what) + " failed");
    };
    Firebird::IStatement* statement = nullptr;
    client.statementInterface(raw.status, &statement, &handle);
    Check(raw.status, "fb_get_statement_interface");
    Firebird::ITransaction* transaction = nullptr;
    client.transactionInterface(raw.status, &transaction, &raw.transaction);
    Check(raw.status, "fb_get_transaction_interface");
    // The metadata describes the parameters as the prepared statement declares them. V is
    // therefore a VARCHAR here, with a length before its characters, unlike the SQL_TEXT of
    // RawPerRow.
    Firebird::IMessageMetadata* metadata = statement->getInputMetadata(&wrapper);
    ok("getInputMetadata");
    Firebird::IXpbBuilder* block =
        master->getUtilInterface()->getXpbBuilder(&wrapper, Firebird::IXpbBuilder::BATCH, nullptr, 0);
    // 16 << 20 is 16,777,216 bytes for the messages gathered between two executes. At 10,000 rows
    // per execute that leaves about 1,677 bytes a row; a much larger --per-execute has to be
    // weighed against this figure.
    block->insertInt(&wrapper, Firebird::IBatch::TAG_BUFFER_BYTES_SIZE, 16 << 20);
    Firebird::IBatch* batch =
        statement->createBatch(&wrapper, metadata, block->getBufferLength(&wrapper), block->getBuffer(&wrapper));
    ok("createBatch");
    std::vector<unsigned char> message(metadata->getMessageLength(&wrapper), 0);
    // The offsets are the same for all rows, so they are fetched once and the loop does plain
    // memory copies.
    unsigned offsets[5], nullOffsets[5];
    for (unsigned i = 0; i < 5; ++i) {
        offsets[i] = metadata->getOffset(&wrapper, i);
        nullOffsets[i] = metadata->getNullOffset(&wrapper, i);
    }
    for (long i = 0; i < rows; ++i) {
        const ISC_LONG id = static_cast<ISC_LONG>(i), n = static_cast<ISC_LONG>(i % 1000);
        const ISC_INT64 a = BigOf(i);
        const double d = DoubleOf(i);
        const std::string v = TextOf(i);
        const unsigned short length = static_cast<unsigned short>(v.size());
        std::memcpy(&message[offsets[0]], &id, sizeof id);
        std::memcpy(&message[offsets[1]], &a, sizeof a);
        std::memcpy(&message[offsets[2]], &d, sizeof d);
        // A VARCHAR field is a two-byte length followed by its characters. Bytes beyond that
        // length may be left from an earlier row and do not count.
        std::memcpy(&message[offsets[3]], &length, sizeof length);
        std::memcpy(&message[offsets[3] + 2], v.data(), v.size());
        std::memcpy(&message[offsets[4]], &n, sizeof n);
        // Each null indicator takes two bytes, and zero means that the value is present.
        for (unsigned c = 0; c < 5; ++c) std::memset(&message[nullOffsets[c]], 0, 2);
        batch->add(&wrapper, 1, message.data());
        ok("IBatch::add");
        // With 25,000 rows and 10,000 per execute, this runs after rows 10,000, 20,000 and 25,000.
        // When the last row also completes a full batch, both conditions hold but the batch is
        // executed once.
        if ((i + 1) % options.perExecute == 0 || i + 1 == rows) {
            Firebird::IBatchCompletionState* state = batch->execute(&wrapper, transaction);
            ok("IBatch::execute");
            // Each execute returns a new completion state owned by the caller, so it is disposed
            // of here and does not pile up over the batches.
            state->dispose();
        }
    }
    // The batch goes before the statement it was created from. Releasing the transaction interface
    // does not commit: the handle in raw still stands for the transaction, and its destructor
    // commits the rows.
    batch->release();
    block->dispose();
    metadata->release();
    transaction->release();
    statement->release();
    status->dispose();
    client.free(raw.status, &handle, DSQL_drop);
}

// ---------------------------------------------------------------------------
// vorel's side.

void SetRow(CTable& table, long i) {
    const std::string v = TextOf(i);
    // Parameter numbers start at zero and follow kInsert's markers. The chain stops at the first
    // setter that fails. The values must match those of the raw writers, or Measure's comparison
    // ends the run.
    if (!table.SetLongParamAt(i, 0) || !table.SetInt64ParamAt(BigOf(i), 1) ||
        !table.SetDoubleParamAt(DoubleOf(i), 2) || !table.SetStringParamAt(v.c_str(), 3) ||
        !table.SetLongParamAt(i % 1000, 4))
        Die("a setter failed");
}

// The buffer starts zeroed, so the result is an empty string if nothing is written to it.
std::string LastError() {
    char why[1024] = {};
    GetVorelLastError(why, sizeof why);
    return why;
}

void VorelPerRow(const std::string& path, long rows) {
    CDataBase db(path.c_str());
    if (!db.Connect("SYSDBA", server.password.c_str())) Die("Connect: " + LastError());
    {
        // The inner scope destroys the table before its database is disconnected; VorelBatch and
        // Stored do the same.
        CTable table(db);
        for (long i = 0; i < rows; ++i) {
            SetRow(table, i);
            // The first row passes the statement's text, and later rows run it again with the
            // values SetRow has just set. ReExecQuery therefore depends on row 0 having gone
            // through ExecQuery.
            if (!(i == 0 ? table.ExecQuery(kInsert) : table.ReExecQuery())) Die("insert: " + LastError());
        }
        if (!table.Commit()) Die("Commit: " + LastError());
    }
    db.Disconnect();
}

void VorelBatch(const std::string& path, long rows) {
    CDataBase db(path.c_str());
    if (!db.Connect("SYSDBA", server.password.c_str())) Die("Connect: " + LastError());
    {
        CTable table(db);
        // The batch is prepared before the first parameter is set, and one preparation serves all
        // the ExecBatch calls of the pass.
        if (!table.PrepareBatch(kInsert)) Die("PrepareBatch: " + LastError());
        for (long i = 0; i < rows; ++i) {
            SetRow(table, i);
            if (!table.AddBatch()) Die("AddBatch: " + LastError());
            // The row test stands first, so ExecBatch is called just when a batch is full or the
            // rows have run out. A negative result is a failure.
            if (((i + 1) % options.perExecute == 0 || i + 1 == rows) && table.ExecBatch() < 0)
                Die("ExecBatch: " + LastError());
        }
        if (!table.Commit()) Die("Commit: " + LastError());
    }
    db.Disconnect();
}

// ---------------------------------------------------------------------------

// What the table holds after a pass, as one line of sums.
std::string Stored() {
    // The check goes to the server's own port even after a pass through the relay, so it is not
    // delayed. A new attachment sees the rows only once the pass has committed them.
    CDataBase db(PathThrough(server.port).c_str());
    if (!db.Connect("SYSDBA", server.password.c_str())) Die("Connect: " + LastError());
    std::string line;
    {
        CTable table(db);
        // The casts in kCheck allow at most 150 characters of figures and five spaces, so 256
        // bytes hold the longest line.
        char text[256] = {};
        if (!table.ExecQuery(kCheck)) Die("check: " + LastError());
        line = table.GetStringValueAt(text, sizeof text, 0);
        table.Commit();
    }
    db.Disconnect();
    return line;
}

// The attachment lives just for this call, and its destructor commits the new table. That has to
// be done before the case connects and inserts.
void Recreate() {
    RawAttachment raw(PathThrough(server.port));
    raw.Run(kCreate);
}

// The name is what Report prints. The function gets a path and a row count and does a whole pass
// by itself, from connecting to committing.
struct Case {
    const char* name;
    std::function<void(const std::string&, long)> run;
};

// Runs each case rounds times on the path, rows each; gives the best rows/s
// of each, having checked that every pass stored the same rows.
std::vector<double> Measure(const std::vector<Case>& cases, const std::string& path, long rows) {
    std::vector<double> best(cases.size(), 0);
    // The first pass of this call sets the line that all later ones must match. It is local
    // because loopback and relay store different numbers of rows and so have different sums.
    std::string expected;
    // The rounds are the outer loop, so the cases take turns and a slow spell on the machine is
    // less likely to fall on one case alone.
    for (int round = 0; round < options.rounds; ++round) {
        for (std::size_t c = 0; c < cases.size(); ++c) {
            Recreate();
            // The watch starts after the table is recreated and is read before Stored, so the
            // figure covers connecting, preparing, inserting, committing and disconnecting. 50,000
            // rows in 0.5 seconds count as 100,000 rows/s.
            bench::Stopwatch watch;
            cases[c].run(path, rows);
            const double rate = static_cast<double>(rows) / watch.Seconds();
            best[c] = std::max(best[c], rate);
            const std::string stored = Stored();
            if (expected.empty()) expected = stored;
            if (stored != expected) Die(std::string(cases[c].name) + " stored other rows: " + stored);
        }
    }
    return best;
}

void Report(const char* title, const std::vector<Case>& cases, const std::vector<double>& rates, long rows) {
    std::printf("\n%s, %ld rows, best of %d\n", title, rows, options.rounds);
    for (std::size_t c = 0; c < cases.size(); ++c) std::printf("  %-32s %12.0f rows/s\n", cases[c].name, rates[c]);
    // The positions are those of Run's list: 1 is vorel per row, the last is vorel's batch, and 2
    // is the raw IBatch if four cases ran. Reordering the list changes what these ratios mean.
    const std::size_t batch = cases.size() - 1;  // vorel's, the last case
    std::printf("  vorel batch / vorel per row  %8.1fx\n", rates[batch] / rates[1]);
    // With three cases, position 2 is vorel's batch itself and the ratio would be 1 whatever was
    // measured, so the line is left out.
    if (cases.size() == 4) std::printf("  vorel batch / raw IBatch     %8.2f\n", rates[batch] / rates[2]);
}

int Run() {
    // The order matters: the server's data feeds Dpb and the paths, and LoadClient must have
    // filled the entry points before the database is created through them.
    server = bench::ServerFromEnvironment();
    LoadClient();
    bench::Configure(clientPath.c_str(), "");
    {
        ISC_STATUS_ARRAY status = {};
        isc_db_handle db = 0;
        const std::string path = PathThrough(server.port);
        // A dialect 3 database, for BIGINT.
        const std::string dpb = Dpb() + std::string{isc_dpb_sql_dialect, 4, 3, 0, 0, 0};
        // The item added to the block is a tag, the length 4 and the value 3 in four bytes, lowest
        // first. The creating attachment is closed at once, as each pass opens its own.
        client.create(status, 0, path.c_str(), &db, static_cast<short>(dpb.size()), dpb.data(), 3);
        Check(status, "isc_create_database");
        client.detach(status, &db);
    }
    std::vector<Case> cases = {{"raw isc_dsql_execute per row", RawPerRow},
                               {"vorel ReExecQuery per row", VorelPerRow},
                               {"raw IBatch", RawBatch},
                               {"vorel batch", VorelBatch}};
    // A client of Firebird 3 has no IBatch: vorel's batch runs its rows one
    // execution each there, measured beside the raw executions alone.
    if (client.master == nullptr || client.statementInterface == nullptr || client.transactionInterface == nullptr)
        cases.erase(cases.begin() + 2);
    std::printf("client %s, %ld rows per execute\n", clientPath.c_str(), options.perExecute);
    const std::vector<double> loopback = Measure(cases, PathThrough(server.port), options.rows);
    Report("loopback", cases, loopback, options.rows);

    bench::Relay relay(server.address, server.port);
    // The delay is set before the relay starts, so the first connection through it is already
    // delayed.
    relay.SetDelay(std::chrono::microseconds(options.delay));
    if (!relay.Start()) Die("the relay cannot listen");
    // Nothing but the port differs from the loopback run; the smaller row count keeps the per-row
    // cases, which wait for the delay again and again, within reasonable time.
    const std::vector<double> relayed = Measure(cases, PathThrough(relay.Port()), options.relayRows);
    char title[64];
    std::snprintf(title, sizeof title, "through a relay adding %ld us each way", options.delay);
    Report(title, cases, relayed, options.relayRows);
    relay.Stop();

    ISC_STATUS_ARRAY status = {};
    isc_db_handle db = 0;
    const std::string path = PathThrough(server.port);
    const std::string dpb = Dpb();
    // Dropping a database needs an attachment to it. If this one fails, db stays zero and the drop
    // is passed over; the figures are already printed by then.
    client.attach(status, 0, path.c_str(), &db, static_cast<short>(dpb.size()), dpb.data());
    if (db != 0) client.drop(status, &db);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bench::SetProgramName("vorel_batch_bench");
    const char* configured = std::getenv("VOREL_BENCH_CLIENT");
    // The environment's path wins over the one built in, but a variable that is set and empty
    // counts as not set.
    clientPath = configured != nullptr && *configured != '\0' ? configured : VOREL_BENCH_CLIENT;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Each option takes a value, so a last argument standing alone ends the run here, before
        // argv is read past its end.
        if (i + 1 >= argc) Die("usage: see the source's opening comment");
        const long value = std::atol(argv[++i]);
        if (option == "--rows")
            options.rows = value;
        else if (option == "--relay-rows")
            options.relayRows = value;
        else if (option == "--delay")
            options.delay = value;
        else if (option == "--per-execute")
            options.perExecute = value;
        else if (option == "--rounds")
            options.rounds = static_cast<int>(value);
        else
            Die("unknown option " + option);
        // atol gives 0 for text that is not a number, so such a value is refused here, except for
        // --delay, where 0 is valid and means no added delay.
        if (value < 0 || (value == 0 && option != "--delay")) Die(option + " takes a positive number");
    }
    // The arguments are parsed before this point, so a mistyped option ends the run before a
    // private copy is started.
    if (!bench::InPrivateCopy()) return bench::RunInPrivateCopy(argc, argv, VOREL_BENCH_LIBRARY);
    return Run();
}
