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
//
// Exit status: 0 when the host got as far as its ending and ended as asked;
// 3 when the database could not be used; 4 when a call that must fail
// succeeded. A signal means the process crashed.
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vorel_exit_host DATABASE return|exit|statics|commit|destroy|kill|kill-use|kill-attach|reopen|between|orphan\n");
        return 2;
    }
    const char* path = argv[1];
    const char* ending = argv[2];
    const char* user = Setting("VOREL_TEST_USER", "SYSDBA");
    const char* password = Setting("VOREL_TEST_PASSWORD", "unused");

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
