// Walking a result of 10,000 rows and reading three columns of each, through
// vorel and through the client's C API directly, on one embedded database.
#include <benchmark/benchmark.h>
#include <ibase.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vorel.h"

namespace {

// Times two ways of reading one query result under Google Benchmark, through CTable and through
// isc_ calls on buffers bound by hand. Both functions take the path from Database(), whose first
// call creates and fills the file, so this setup and the connection stay outside the timed loops.
// An iteration covers a whole query, from preparation through the fetches to the commit. Both
// sides add the same parts of a row to a sum and end the process when the row count is not kRows.
constexpr int kRows = 10000;
constexpr const char* kQuery = "SELECT ID, NAME, PRICE FROM ITEMS";

// The benchmark database: made once per process, dropped at exit.
class BenchDatabase {
public:
    BenchDatabase() {
        char pattern[] = "/tmp/vorel-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) std::abort();
        directory = pattern;
        path = directory + "/bench.fdb";
        CDataBase db(path.c_str());
        const std::string create = "CREATE DATABASE '" + path + "' USER 'SYSDBA' DEFAULT CHARACTER SET UTF8";
        if (!db.Create(create.c_str(), true)) Die("cannot create the database");
        CTable table(db);
        // Committed on its own, because Firebird lets later statements fill a new table only after
        // the commit.
        if (!table.ExecImmediateQuery("CREATE TABLE ITEMS (ID INTEGER NOT NULL, NAME VARCHAR(40), PRICE NUMERIC(9,2))") ||
            !table.Commit())
            Die("cannot create the table");
        // One statement fills the table on the server side.
        const std::string fill =
            "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < " + std::to_string(kRows) +
            ") DO BEGIN INSERT INTO ITEMS VALUES (:I, 'item ' || :I, :I / 100.0); I = I + 1; END END";
        if (!table.ExecImmediateQuery(fill.c_str()) || !table.Commit()) Die("cannot fill the table");
    }
    // Runs at process exit, since the object is a static. rmdir removes only an empty directory,
    // so the drop comes first.
    ~BenchDatabase() {
        CDataBase db(path.c_str());
        if (db.Connect("SYSDBA", "")) db.Drop();
        rmdir(directory.c_str());
    }
    static void Die(const char* what) {
        std::fprintf(stderr, "vorel_bench: %s\n", what);
        std::exit(1);
    }

    std::string directory;
    std::string path;
};

const BenchDatabase& Database() {
    static const BenchDatabase database;
    return database;
}

void WalkThroughVorel(benchmark::State& state) {
    CDataBase db(Database().path.c_str());
    if (!db.Connect("SYSDBA", "")) BenchDatabase::Die("Connect failed");
    long sum = 0;
    for (auto _ : state) {
        CTable table(db);
        if (!table.ExecQuery(kQuery)) BenchDatabase::Die("ExecQuery failed");
        int rows = 0;
        // ExecQuery leaves the first row current, so it is read before the first MoveNext, and an
        // empty result skips the body.
        for (bool row = !table.IsEof(); row; row = table.MoveNext()) {
            long id = 0;
            char name[41];
            float price = 0;
            table.GetLongValueAt(id, 0);
            table.GetStringValueAt(name, sizeof name, 1);
            table.GetNumericValueAt(price, 2);
            sum += id + name[0] + static_cast<long>(price);
            ++rows;
        }
        if (rows != kRows) BenchDatabase::Die("wrong row count");
        table.Commit();
    }
    // Keeps the sum observable, so the compiler cannot discard the reads that feed it.
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kRows);
}

// A status vector starting 1, 0 means success; 1 followed by a nonzero code is an error.
bool Failed(const ISC_STATUS* status) { return status[0] == 1 && status[1] != 0; }

void WalkThroughTheCApi(benchmark::State& state) {
    ISC_STATUS_ARRAY status;
    isc_db_handle db = 0;
    const std::string& path = Database().path;
    // The version byte, then a tag, the length 6 and six letters without a terminator: 9 bytes.
    char dpb[] = {isc_dpb_version1, isc_dpb_user_name, 6, 'S', 'Y', 'S', 'D', 'B', 'A'};
    if (isc_attach_database(status, 0, path.c_str(), &db, sizeof dpb, dpb) || Failed(status))
        BenchDatabase::Die("isc_attach_database failed");
    long sum = 0;
    for (auto _ : state) {
        isc_tr_handle transaction = 0;
        isc_stmt_handle statement = 0;
        alignas(XSQLDA) char storage[XSQLDA_LENGTH(3)];
        XSQLDA* out = reinterpret_cast<XSQLDA*>(storage);
        out->version = SQLDA_VERSION1;
        out->sqln = 3;
        isc_start_transaction(status, &transaction, 1, &db, 0, nullptr);
        isc_dsql_allocate_statement(status, &db, &statement);
        isc_dsql_prepare(status, &transaction, &statement, 0, kQuery, 3, out);
        if (Failed(status) || out->sqld != 3) BenchDatabase::Die("prepare failed");
        ISC_LONG id = 0;
        // Two length bytes, 40 characters of up to four UTF-8 bytes each, and one spare byte.
        char name[2 + 160 + 1];
        // NUMERIC(9,2) arrives as an integer scaled by 100, so 1234 stands for 12.34.
        ISC_LONG price = 0;
        short nulls[3] = {};
        void* buffers[] = {&id, name, &price};
        for (int i = 0; i < 3; ++i) {
            out->sqlvar[i].sqldata = static_cast<ISC_SCHAR*>(buffers[i]);
            out->sqlvar[i].sqlind = &nulls[i];
        }
        isc_dsql_execute(status, &transaction, &statement, 3, nullptr);
        int rows = 0;
        // Any nonzero answer ends the loop, the end of the rows and an error alike; the count
        // check below catches a result cut short.
        while (isc_dsql_fetch(status, &statement, 3, out) == 0) {
            short length = 0;
            std::memcpy(&length, name, sizeof length);
            char text[41];
            const int n = length < 40 ? length : 40;
            std::memcpy(text, name + 2, n);
            text[n] = '\0';
            sum += id + text[0] + static_cast<long>(price / 100.0);
            ++rows;
        }
        if (rows != kRows) BenchDatabase::Die("wrong row count");
        isc_dsql_free_statement(status, &statement, DSQL_drop);
        isc_commit_transaction(status, &transaction);
    }
    isc_detach_database(status, &db);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(WalkThroughVorel)->Unit(benchmark::kMillisecond);
BENCHMARK(WalkThroughTheCApi)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
