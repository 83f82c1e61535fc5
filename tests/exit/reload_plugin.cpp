// A plugin linked against libvorel: it records a failure (an attach through
// a configuration naming a client that cannot be loaded, whose reason names
// the client), or leaves a cursor open for its host to unload.
#include "vorel.h"

extern "C" long vorel_reload_failure(char* why, int length) {
    CDataBase db("reload.fdb");
    if (db.Connect("SYSDBA", "unused")) return 0;
    return GetVorelLastError(why, length);
}

// Attaches and leaves a query's cursor open, the objects alive: the library
// closes the cursor when it is unloaded with the plugin.
extern "C" int vorel_reload_open_cursor(const char* path) {
    CDataBase* db = new CDataBase(path);
    if (!db->Connect("SYSDBA", "unused")) return 3;
    CTable* table = new CTable(*db);
    return table->ExecQuery("SELECT ID, NAME FROM T") && !table->IsEof() ? 0 : 3;
}
