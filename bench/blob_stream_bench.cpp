// Blobs in pieces: a blob written and read in 1 MB pieces through vorel
// (BeginBlobParamAt / WriteBlobParam, OpenBlobAt / ReadBlob) against the
// client's own loops in the same pieces (isc_put_segment and isc_get_segment
// of at most 65,535 bytes each), on the embedded engine and on a server.
//
//     build/bin/vorel_blob_stream_bench [--megabytes N] [--rounds N]
//
// Each round writes one blob of N MB (default 256) both ways and reads it
// back both ways; the best round of each counts (default 3 rounds). The
// server is the harness's (VOREL_BENCH_HOST, VOREL_BENCH_PORT,
// VOREL_BENCH_DB_DIR, the password from VOREL_TEST_PASSWORD or its file).
#include <ibase.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"
#include "vorel.h"

namespace {

using bench::Die;

// A piece is 1,048,576 bytes. The segment size is the largest value the client's unsigned short
// length can carry, so a piece takes 16 full segments, 1,048,560 bytes, and a last one of 16.
constexpr long kPiece = 1L << 20;
constexpr unsigned short kSegment = 65535;

// vorel is configured with this path. The raw functions in this program call the isc_ entry points
// directly, by name.
const char* clientPath = VOREL_BENCH_CLIENT;

// An error is a vector that starts with 1 and has a nonzero code after it; a success leaves that
// code zero.
void Check(const ISC_STATUS* status, const char* what) {
    if (status[0] == 1 && status[1] != 0) Die(std::string(what) + " failed: " + std::to_string(status[1]));
}

// The raw client's attachment, with forced writes off as vorel's block has.
isc_db_handle RawAttach(const std::string& path, const std::string& password) {
    // The block is the version byte followed by items of tag, one-byte length and data. The
    // embedded run passes an empty password, and the item is then left out altogether.
    std::string dpb = {isc_dpb_version1, isc_dpb_user_name, 6};
    dpb += "SYSDBA";
    if (!password.empty()) {
        dpb += static_cast<char>(isc_dpb_password);
        dpb += static_cast<char>(password.size());
        dpb += password;
    }
    // The braces build a string of exactly three bytes. The last one is the value 0, which a
    // string made from a C literal would take as its end.
    dpb += std::string{isc_dpb_force_write, 1, 0};
    ISC_STATUS_ARRAY status = {};
    isc_db_handle db = 0;
    isc_attach_database(status, 0, path.c_str(), &db, static_cast<short>(dpb.size()), dpb.data());
    Check(status, "attach");
    return db;
}

// Writes megabytes of 1 MB pieces in segments of 65,535, inserts the blob
// as row id and commits.
double RawWrite(isc_db_handle db, int id, long megabytes, const std::vector<char>& piece) {
    ISC_STATUS_ARRAY status = {};
    isc_tr_handle tr = 0;
    isc_start_transaction(status, &tr, 1, &db, 0, nullptr);
    // The watch starts once the transaction has been started and is read after the commit, so the
    // time covers creating the blob, its segments, the INSERT and the commit.
    bench::Stopwatch watch;
    isc_blob_handle blob = 0;
    // isc_create_blob2 fills in the id. The data goes to the server by the blob handle, and the
    // row later receives just this id.
    ISC_QUAD blobId;
    isc_create_blob2(status, &db, &tr, &blob, &blobId, 0, nullptr);
    Check(status, "isc_create_blob2");
    for (long m = 0; m < megabytes; ++m)
        for (long done = 0; done < kPiece; done += kSegment) {
            // The last step of a piece is shorter: after 16 segments done is 1,048,560 and count
            // is 16. The inner loop then ends, as done has passed kPiece.
            const long count = kPiece - done < kSegment ? kPiece - done : kSegment;
            isc_put_segment(status, &blob, static_cast<unsigned short>(count), piece.data() + done);
        }
    Check(status, "isc_put_segment");
    // The blob must be closed before the INSERT, because the engine accepts just a finished blob's
    // id for storing in a row.
    isc_close_blob(status, &blob);
    // calloc zeroes the descriptor, so the scale, subtype and name fields that are not set below
    // hold zeros.
    XSQLDA* in = static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(2)));
    in->version = SQLDA_VERSION1;
    in->sqln = in->sqld = 2;
    ISC_LONG key = id;
    // Both parameters share this indicator, which works because neither is NULL and the client
    // only reads it for input.
    short indicator = 0;
    in->sqlvar[0].sqltype = SQL_LONG + 1;
    in->sqlvar[0].sqllen = 4;
    in->sqlvar[0].sqldata = reinterpret_cast<char*>(&key);
    in->sqlvar[0].sqlind = &indicator;
    // A blob parameter is its eight-byte id, whatever the size of the blob.
    in->sqlvar[1].sqltype = SQL_BLOB + 1;
    in->sqlvar[1].sqllen = 8;
    in->sqlvar[1].sqldata = reinterpret_cast<char*>(&blobId);
    in->sqlvar[1].sqlind = &indicator;
    isc_dsql_execute_immediate(status, &db, &tr, 0, "INSERT INTO S VALUES (?, ?)", 3, in);
    Check(status, "insert");
    isc_commit_transaction(status, &tr);
    std::free(in);
    return watch.Seconds();
}

// Reads row id's blob in 1 MB pieces, each filled by segments of 65,535.
double RawRead(isc_db_handle db, int id, long megabytes, std::vector<char>& piece) {
    ISC_STATUS_ARRAY status = {};
    isc_tr_handle tr = 0;
    isc_start_transaction(status, &tr, 1, &db, 0, nullptr);
    bench::Stopwatch watch;
    isc_stmt_handle statement = 0;
    isc_dsql_allocate_statement(status, &db, &statement);
    XSQLDA* out = static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(1)));
    out->version = SQLDA_VERSION1;
    // There is one entry, and the prepare below fills in its type and length for column B. The
    // data and indicator pointers are the caller's to set, which has to happen between the prepare
    // and the fetch.
    out->sqln = 1;
    const std::string sql = "SELECT B FROM S WHERE ID = " + std::to_string(id);
    isc_dsql_prepare(status, &tr, &statement, 0, sql.c_str(), 3, out);
    ISC_QUAD blobId;
    short indicator = 0;
    out->sqlvar[0].sqldata = reinterpret_cast<char*>(&blobId);
    out->sqlvar[0].sqlind = &indicator;
    isc_dsql_execute(status, &tr, &statement, 3, nullptr);
    // The fetch delivers the blob's id, not its contents; those come through the handle opened
    // with it.
    isc_dsql_fetch(status, &statement, 3, out);
    Check(status, "select");
    isc_blob_handle blob = 0;
    isc_open_blob2(status, &db, &tr, &blob, &blobId, 0, nullptr);
    Check(status, "isc_open_blob2");
    long long total = 0;
    // The outer loop stands for a caller that takes whole pieces. After the last full piece it
    // goes round once more, meets the end at once and adds zero bytes to the total.
    for (bool end = false; !end;) {
        long filled = 0;
        while (filled < kPiece) {
            const long left = kPiece - filled;
            unsigned short count = 0;
            // The request is never longer than the room left in the piece, so a segment cannot run
            // past the buffer. With segments as RawWrite made them, a piece takes 17 calls.
            const ISC_STATUS answer = isc_get_segment(status, &blob, &count,
                                                      static_cast<unsigned short>(left < kSegment ? left : kSegment),
                                                      piece.data() + filled);
            // The count is added before the end is tested; at the end of the blob it is zero and
            // changes nothing.
            filled += count;
            if (answer == isc_segstr_eof) {
                end = true;
                break;
            }
        }
        total += filled;
    }
    isc_close_blob(status, &blob);
    isc_dsql_free_statement(status, &statement, DSQL_drop);
    isc_commit_transaction(status, &tr);
    std::free(out);
    // For 256 MB the total must be 268,435,456 bytes; a short read would otherwise show up as a
    // fast one.
    if (total != megabytes * kPiece) Die("the raw read gave " + std::to_string(total) + " bytes");
    return watch.Seconds();
}

double VorelWrite(CTable& table, int id, long megabytes, const std::vector<char>& piece) {
    bench::Stopwatch watch;
    // Parameter 0 is the ID and parameter 1 the blob, opened here to take the pieces. All pieces
    // have to be written before ExecQuery stores the row.
    if (!table.SetLongParamAt(id, 0) || !table.BeginBlobParamAt(1)) Die("BeginBlobParamAt");
    for (long m = 0; m < megabytes; ++m)
        if (!table.WriteBlobParam(piece.data(), kPiece)) Die("WriteBlobParam");
    if (!table.ExecQuery("INSERT INTO S VALUES (?, ?)") || !table.Commit()) Die("insert");
    // The table object is used again by VorelRead, whose SELECT has no parameters, so the two set
    // here are cleared.
    table.ClearParams();
    return watch.Seconds();
}

double VorelRead(CTable& table, int id, long megabytes, std::vector<char>& piece) {
    bench::Stopwatch watch;
    const std::string sql = "SELECT B FROM S WHERE ID = " + std::to_string(id);
    if (!table.ExecQuery(sql.c_str()) || !table.OpenBlobAt(0)) Die("OpenBlobAt");
    long long total = 0;
    // A zero or negative result ends the loop. A read that fails midway is therefore caught by the
    // total below.
    for (long read; (read = table.ReadBlob(piece.data(), kPiece)) > 0;) total += read;
    table.CloseBlob();
    // The commit ends the reading transaction, so the next round's write starts in one of its own.
    table.Commit();
    if (total != megabytes * kPiece) Die("the vorel read gave " + std::to_string(total) + " bytes");
    return watch.Seconds();
}

void Measure(const char* title, const std::string& path, const std::string& password, long megabytes,
             int rounds) {
    CDataBase made(path.c_str());
    // The embedded database gets no PASSWORD clause, matching RawAttach, which leaves out the item
    // for an empty password.
    const std::string create = "CREATE DATABASE '" + path + "' USER 'SYSDBA'" +
                               (password.empty() ? std::string() : " PASSWORD '" + password + "'");
    if (!made.Create(create.c_str(), false)) Die(std::string("CREATE DATABASE on ") + title);
    CDataBase db(path.c_str());
    if (!db.Connect("SYSDBA", password.c_str())) Die("Connect");
    {
        CTable table(db);
        // The table is committed before the raw attachment opens, so the raw side's transactions
        // can see S.
        if (!table.ExecImmediateQuery("CREATE TABLE S (ID INTEGER, B BLOB)") || !table.Commit()) Die("CREATE TABLE");
        isc_db_handle raw = RawAttach(path, password);
        std::vector<char> piece(kPiece);
        // The bytes are the low eight bits of i * 7: index 37 gives 259, stored as 3. The reads
        // put their data into this same buffer, and the next round's writes take it from there.
        for (long i = 0; i < kPiece; ++i) piece[i] = static_cast<char>(i * 7);
        // The start value is larger than any real time, so the first round always replaces it.
        double best[4] = {1e30, 1e30, 1e30, 1e30};
        for (int r = 0; r < rounds; ++r) {
            // A braced list is evaluated from left to right, so both writes are done before the
            // reads. Raw rows get even ids and vorel's odd ones: round 1 writes and reads rows 2
            // and 3.
            const double times[4] = {RawWrite(raw, 2 * r, megabytes, piece),
                                     VorelWrite(table, 2 * r + 1, megabytes, piece),
                                     RawRead(raw, 2 * r, megabytes, piece),
                                     VorelRead(table, 2 * r + 1, megabytes, piece)};
            for (int i = 0; i < 4; ++i)
                if (times[i] < best[i]) best[i] = times[i];
        }
        ISC_STATUS_ARRAY status = {};
        // The raw attachment must be gone before db.Drop below, since a database in use by another
        // attachment cannot be dropped.
        isc_detach_database(status, &raw);
        const double mb = static_cast<double>(megabytes);
        std::printf("%s, %ld MB in 1 MB pieces (best of %d)\n", title, megabytes, rounds);
        // The array holds seconds, so the speed ratio vorel/raw is raw time over vorel time: 0.50
        // s against 0.40 s prints 1.250, and above 1 means vorel was faster.
        std::printf("  write: raw %8.1f MB/s  vorel %8.1f MB/s  vorel/raw %.3f\n", mb / best[0], mb / best[1],
                    best[0] / best[1]);
        std::printf("  read:  raw %8.1f MB/s  vorel %8.1f MB/s  vorel/raw %.3f\n", mb / best[2], mb / best[3],
                    best[2] / best[3]);
    }
    db.Drop();
}

int Run(long megabytes, int rounds) {
    bench::Configure(clientPath, "");
    const char* directory = std::getenv("TMPDIR");
    const std::string embedded = std::string(directory != nullptr ? directory : "/tmp") + "/vorel_blob_bench.fdb";
    // A file left by an interrupted run would make CREATE DATABASE fail, so it is removed first;
    // it does not matter if there is none.
    std::remove(embedded.c_str());
    Measure("embedded", embedded, "", megabytes, rounds);
    // The server's settings are read after the embedded run, whose figures are thus printed even
    // if no server is configured.
    const bench::Server server = bench::ServerFromEnvironment();
    const std::string remote = server.address + "/" + std::to_string(server.port) + ":" + server.directory +
                               "/vorel_blob_bench.fdb";
    Measure("loopback server", remote, server.password, megabytes, rounds);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bench::SetProgramName("vorel_blob_stream_bench");
    const char* configured = std::getenv("VOREL_BENCH_CLIENT");
    if (configured != nullptr && *configured != '\0') clientPath = configured;
    long megabytes = 256;
    int rounds = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) Die("usage: see the source's opening comment");
        const long value = std::atol(argv[++i]);
        // atol returns 0 for text that is not a number, so this also refuses such values.
        if (value <= 0) Die(option + " takes a positive number");
        if (option == "--megabytes")
            megabytes = value;
        else if (option == "--rounds")
            rounds = static_cast<int>(value);
        else
            Die("unknown option " + option);
    }
    if (!bench::InPrivateCopy()) return bench::RunInPrivateCopy(argc, argv, VOREL_BENCH_LIBRARY);
    return Run(megabytes, rounds);
}
