// A plugin linked against libvorel that records a failure: an attach through
// a configuration naming a client that cannot be loaded. It gives the
// library's reason, which names the client.
#include "vorel.h"

extern "C" long vorel_reload_failure(char* why, int length) {
    CDataBase db("reload.fdb");
    if (db.Connect("SYSDBA", "unused")) return 0;
    return GetVorelLastError(why, length);
}
