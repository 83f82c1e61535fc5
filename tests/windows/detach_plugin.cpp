// A host DLL that uses vorel.dll: its static CDataBase is destroyed when the
// DLL is detached, on FreeLibrary or at process exit.
#include <windows.h>

#include "vorel.h"

namespace {

CDataBase database("plugin.fdb");

}  // namespace

// Attaches the static database and leaves a query's cursor open on it.
extern "C" __declspec(dllexport) int AttachAndQuery() {
    if (!database.Connect("user", "password")) return 1;
    CTable* table = new CTable(database);  // left to the process's end
    return table->ExecQuery("SELECT ID, NAME FROM T") ? 0 : 2;
}
