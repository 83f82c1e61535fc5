// vorel_exit_host: a host of libvorel that opens a cursor and then ends in a
// chosen way, for the tests of what a host sees when it exits.
//
//   vorel_exit_host DATABASE ENDING
//
// DATABASE is an existing database: a file path (embedded engine) or
// host:path (server). User and password come from VOREL_TEST_USER (default
// SYSDBA) and VOREL_TEST_PASSWORD. ENDING is one of:
//   return    returns from main with the objects alive (the cursor open)
//   exit      calls exit() with the objects alive
//   statics   the objects are static, destroyed by the exit handlers
//   commit    ends the table's transaction (closing its cursor), then returns
//             with the objects alive
//   destroy   destroys the table and the database, then returns
//   kill      calls KillVorelInstance with the objects alive, then returns
//   reopen    calls KillVorelInstance with the objects alive, goes on with
//             the table (its cursor was closed; the query is run again, and
//             works on the embedded engine; on a server the client's unload
//             ended the attachment, and it fails), then returns with the
//             objects alive
//   between   the objects are static, made after the client was loaded and
//             before the first attachment, destroyed by the exit handlers
//   orphan    destroys the database, then uses and returns with the table
//   kill-use  calls KillVorelInstance with the cursor open, then the table's
//             further calls (moves, reads, the end of its transaction), then
//             destroys the table and the database and returns
//   kill-attach  attaches and detaches, calls KillVorelInstance (the client
//             is unloaded), then attaches anew (the client is loaded again),
//             opens a cursor and returns with the objects alive
//   late      records a failure in main and returns; a static object's
//             destructor and an exit handler then call the library, and each
//             must find the failure it records (-1 and a reason)
//   unattached  an exit handler registered first; the client is loaded and
//             nothing is attached; at exit, after the client's teardown, the
//             handler's attach must fail with the library's reason
//   fork      forks with the cursor open; the child calls exit(), and the
//             parent then goes on reading through its cursor and returns
//             with the objects alive
//   fork_use  forks with the cursor open; the child uses the objects it
//             inherited, which must fail with a reason and call nothing
//             (status 4 from the child otherwise), then calls exit(); the
//             parent goes on as with fork
//
//   immediate  a second table runs the query through ExecImmediateQuery with
//             a value for its marker (the statement is kept, its cursor
//             open, for GetRowsAffected), then returns with the objects alive
//   immediate_kill  the same, then calls KillVorelInstance and returns
//
//   exit-blocked  another thread walks the cursor (and runs the query again
//             at its end) while the host writes one byte to its standard
//             output and waits for one on its standard input (its runner
//             stops the server meanwhile); half a second later, the walk
//             blocked on the stopped server, it calls exit()
//
// Exit status: 0 when the host got as far as its ending and ended as asked;
// 3 when the database could not be used; 4 when a call that must fail
// succeeded. A signal means the process crashed.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "vorel.h"

namespace {

// More rows than the client fetches ahead, so the cursor stays open on the
// server: every pair of the system relations' fields.
const char kQuery[] =
    "SELECT A.RDB$FIELD_NAME, B.RDB$FIELD_NAME FROM RDB$RELATION_FIELDS A CROSS JOIN RDB$RELATION_FIELDS B";

const char* Setting(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

// Leaves table with an open cursor on its second row.
bool OpenCursor(CTable& table) {
    if (!table.ExecQuery(kQuery) || table.IsEof()) return false;
    return table.MoveNext();
}

// Calls the library when the process is exiting: a detach that must fail
// (nothing is attached, and the client may have shut down), with a reason
// of the library's. Ends the process with status 4 when it does not.
void DetachLate(CDataBase& db) {
    char why[256] = {};
    const bool detached = db.Disconnect();
    // Memory the library freed too early would now be handed out again, and
    // its record overwritten.
    constexpr int kBlocks = 256;
    void* blocks[kBlocks];
    for (int i = 0; i < kBlocks; ++i) {
        const std::size_t size = 64 + 64 * static_cast<std::size_t>(i);
        blocks[i] = std::malloc(size);
        if (blocks[i] != nullptr) std::memset(blocks[i], 0x5A, size);
    }
    const long code = GetVorelLastError(why, sizeof why);
    for (void* block : blocks) std::free(block);
    if (detached || code != -1 || why[0] == '\0') {
        std::fprintf(stderr, "vorel_exit_host: a late detach gave %d, %ld '%s'\n", detached, code, why);
        std::_Exit(4);
    }
}

const char* lateDatabase = nullptr;

// A host's object whose destructor calls the library (an App that disconnects).
struct LateCaller {
    CDataBase db{lateDatabase};
    ~LateCaller() { DetachLate(db); }
};

void DetachLateAtExit() {
    CDataBase db(lateDatabase);
    DetachLate(db);
}

// The inherited objects in a forked child: every call fails, with a reason.
bool InheritedObjectsFail(CDataBase& db, CTable& table) {
    char why[256] = {};
    long number = 0;
    if (table.MoveNext() || table.ExecQuery(kQuery) || table.Commit() || db.Disconnect()) return false;
    table.GetLongValueAt(number, 0);
    return GetVorelLastError(why, sizeof why) == -1 && std::strstr(why, "fork") != nullptr;
}

// Forks with table's cursor open; the child does what use says, then exit().
// The parent waits for it and reads on: true when both went as they should.
bool ForkAndReadOn(CDataBase& db, CTable& table, bool use) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        if (use && !InheritedObjectsFail(db, table)) {
            std::fprintf(stderr, "vorel_exit_host: a forked child could use the objects it inherited\n");
            std::_Exit(4);
        }
        std::exit(0);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "vorel_exit_host: the forked child ended with status %d\n", status);
        return false;
    }
    for (int row = 0; row < 50; ++row)
        if (!table.MoveNext()) return false;
    char text[64] = {};
    return table.GetStringValueAt(text, sizeof text, 0)[0] != '\0';
}

// At exit, after the client's own teardown: an attach must fail, with the
// library's reason, rather than call into the client.
void AttachAfterTheClientsTeardown() {
    CDataBase db(lateDatabase);
    char why[256] = {};
    const bool attached = db.Connect(Setting("VOREL_TEST_USER", "SYSDBA"), Setting("VOREL_TEST_PASSWORD", "unused"));
    const long code = GetVorelLastError(why, sizeof why);
    if (attached || code != -1 || why[0] == '\0') {
        std::fprintf(stderr, "vorel_exit_host: an attach at exit gave %d, %ld '%s'\n", attached, code, why);
        std::_Exit(4);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vorel_exit_host DATABASE return|exit|statics|commit|destroy|kill|kill-use|kill-attach|reopen|between|orphan|late|unattached|fork|fork_use|immediate|immediate_kill|exit-blocked\n");
        return 2;
    }
    const char* path = argv[1];
    const char* ending = argv[2];
    const char* user = Setting("VOREL_TEST_USER", "SYSDBA");
    const char* password = Setting("VOREL_TEST_PASSWORD", "unused");

    lateDatabase = path;
    if (std::strcmp(ending, "late") == 0) {
        static LateCaller late;
        std::atexit(DetachLateAtExit);
        CDataBase unattached(path);
        return unattached.Drop() ? 4 : 0;  // a failure recorded in main
    }
    if (std::strcmp(ending, "unattached") == 0) {
        std::atexit(AttachAfterTheClientsTeardown);
        CDataBase probe(path);
        probe.Disconnect();  // loads the client; nothing is attached
        return 0;
    }
    if (std::strcmp(ending, "between") == 0) {
        CDataBase probe(path);
        probe.Disconnect();  // loads the client; nothing is attached
        static CDataBase db(path);
        if (!db.Connect(user, password)) return 3;
        static CTable table(db);
        return OpenCursor(table) ? 0 : 3;
    }
    if (std::strcmp(ending, "kill-attach") == 0) {
        {
            CDataBase first(path);
            if (!first.Connect(user, password) || !first.Disconnect()) return 3;
        }
        KillVorelInstance();
        CDataBase* again = new CDataBase(path);
        if (again == nullptr || !again->Connect(user, password)) return 3;
        CTable* table = new CTable(*again);
        return table != nullptr && OpenCursor(*table) ? 0 : 3;
    }
    if (std::strcmp(ending, "statics") == 0) {
        static CDataBase db(path);
        if (!db.Connect(user, password)) return 3;
        static CTable table(db);
        return OpenCursor(table) ? 0 : 3;
    }

    CDataBase* db = new CDataBase(path);
    if (db == nullptr || !db->Connect(user, password)) return 3;
    CTable* table = new CTable(*db);
    if (table == nullptr || !OpenCursor(*table)) return 3;

    if (std::strcmp(ending, "return") == 0) return 0;
    if (std::strcmp(ending, "exit") == 0) std::exit(0);
    if (std::strcmp(ending, "commit") == 0) return table->Commit() ? 0 : 3;
    if (std::strcmp(ending, "kill") == 0) {
        KillVorelInstance();
        return 0;
    }
    if (std::strcmp(ending, "kill-use") == 0) {
        KillVorelInstance();
        char text[64];
        long number = 0;
        table->MoveNext();
        table->GetStringValueAt(text, sizeof text, 0);
        table->GetLongValueAt(number, 0);
        table->MoveFirst();
        table->GetRecordCount();
        table->Commit();
        table->RollBack();
        table->ExecQuery(kQuery);
        delete table;
        db->Disconnect();
        delete db;
        return 0;
    }
    if (std::strcmp(ending, "reopen") == 0) {
        KillVorelInstance();
        if (table->MoveNext() || !table->IsEof()) return 4;
        const bool embedded = std::strchr(path, ':') == nullptr;
        return OpenCursor(*table) || !embedded ? 0 : 3;
    }
    if (std::strcmp(ending, "immediate") == 0 || std::strcmp(ending, "immediate_kill") == 0) {
        CTable* counted = new CTable(*db);
        const char query[] =
            "SELECT A.RDB$FIELD_NAME, B.RDB$FIELD_NAME FROM RDB$RELATION_FIELDS A CROSS JOIN RDB$RELATION_FIELDS B "
            "WHERE ? = 1";
        if (counted == nullptr || !counted->SetLongParamAt(1, 0) || !counted->ExecImmediateQuery(query)) return 3;
        if (std::strcmp(ending, "immediate_kill") == 0) KillVorelInstance();
        return 0;
    }
    if (std::strcmp(ending, "exit-blocked") == 0) {
        std::thread([table] {
            for (;;) {
                while (table->MoveNext()) {
                }
                if (!table->ExecQuery(kQuery)) return;
            }
        }).detach();
        char signal = 'r';
        if (write(1, &signal, 1) != 1 || read(0, &signal, 1) != 1) return 2;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::exit(0);
    }
    if (std::strcmp(ending, "fork") == 0 || std::strcmp(ending, "fork_use") == 0)
        return ForkAndReadOn(*db, *table, std::strcmp(ending, "fork_use") == 0) ? 0 : 4;
    if (std::strcmp(ending, "orphan") == 0) {
        delete db;
        if (table->MoveNext() || table->ExecQuery(kQuery) || table->Commit()) return 4;
        return 0;
    }
    if (std::strcmp(ending, "destroy") == 0) {
        delete table;
        delete db;
        return 0;
    }
    std::fprintf(stderr, "vorel_exit_host: unknown ending %s\n", ending);
    return 2;
}
