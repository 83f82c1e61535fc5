// A host DLL that uses vorel.dll and keeps no static objects of its own: what
// it leaves behind is a cursor left open, so that unloading it (and with it
// vorel.dll) runs no code of the host's, only the library's detach.
#include <windows.h>

#include "vorel.h"

// Attaches a database and leaves a query's cursor open on it; both objects
// are left to the process's end.
extern "C" __declspec(dllexport) int AttachAndQuery() {
    CDataBase* database = new CDataBase("cursor.fdb");
    if (!database->Connect("user", "password")) return 1;
    CTable* table = new CTable(*database);
    return table->ExecQuery("SELECT ID, NAME FROM T") ? 0 : 2;
}
