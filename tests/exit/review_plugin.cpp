// A plugin linked against libvorel: it leaves a database attached and a
// query's cursor open on it, and its host then unloads it (and with it the
// library) while the process goes on running.
#include "vorel.h"

extern "C" int vorel_review_open_cursor(const char* path, const char* user, const char* password) {
    CDataBase* db = new CDataBase(path);
    if (!db->Connect(user, password)) return 3;
    CTable* table = new CTable(*db);
    // More rows than the client fetches ahead, so the cursor stays open.
    if (!table->ExecQuery("SELECT A.RDB$FIELD_NAME, B.RDB$FIELD_NAME FROM RDB$RELATION_FIELDS A "
                          "CROSS JOIN RDB$RELATION_FIELDS B") ||
        !table->MoveNext())
        return 3;
    return 0;
}
