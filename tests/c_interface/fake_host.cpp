// A host of the classes that needs only C headers, run on the fake client's
// default answers (every call succeeds; every SELECT gives ID INTEGER and
// NAME VARCHAR(10) with the rows (1, 'one'), (2, 'two'), (3, NULL)).
//
// The same source is built three ways: with g++ on Linux and with clang-cl
// for 32-bit Windows in the Microsoft ABI, both in vorel.h's C-classes form
// (the second linked against vorel.lib, with no C or C++ runtime start-up of
// its own: VOREL_TEST_OWN_STARTUP), and with MinGW against the DLL's own
// classes. Prints each failed check; exits 1 when any failed.
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "vorel.h"

namespace {

int failures = 0;
const char* current = "";

void Check(bool passed, const char* text, int line) {
    if (passed) return;
    ++failures;
    printf("fake_host: case %s, line %d: failed: %s\n", current, line, text);
}
#define CHECK(condition) Check((condition), #condition, __LINE__)

bool Same(const char* a, const char* b) { return a != nullptr && b != nullptr && strcmp(a, b) == 0; }

void DataBase() {
    CDataBase db("fake.fdb", "second", "third");
    CHECK(db.Create("user", "password"));
    CHECK(db.Create("CREATE DATABASE 'fake.fdb'", true));
    CHECK(db.Disconnect());
    CHECK(db.Connect("user", "password"));
    db.SetChemin("other.fdb");
    db.SetCheminPrive("other.fdb");
    CHECK(db.Drop());
    CHECK(!db.Drop());
    CHECK(GetVorelLastError(nullptr, 0) == -1);
}

void Statements() {
    CDataBase db("fake.fdb");
    CHECK(db.Connect("user", "password"));
    CTable table(db, "second");
    CHECK(table.ExecImmediateQuery("UPDATE T SET ID = 1"));
    CHECK(table.Commit());
    CHECK(table.ExecImmediateQuery("UPDATE T SET ID = 2"));
    CHECK(table.RollBack());
    char why[128];
    CHECK(table.SetTransactionOptions("READ COMMITTED NO WAIT"));
    CHECK(!table.SetTransactionOptions("READ ONLY -- x"));
    CHECK(GetVorelLastError(why, sizeof why) == -1 && why[0] != 0);
    CHECK(table.SetTransactionOptions(nullptr));
    CHECK(!table.ExecImmediateQuery(nullptr));
    CHECK(GetVorelLastError(why, sizeof why) == -1 && why[0] != 0);
    // The client refuses to detach while a transaction is open: its code.
    CHECK(table.ExecImmediateQuery("UPDATE T SET ID = 3"));
    CHECK(!db.Disconnect());
    CHECK(GetVorelLastError(why, sizeof why) == 335544357L);  // isc_open_trans
}

void Moves() {
    CDataBase db("fake.fdb");
    CHECK(db.Connect("user", "password"));
    CTable table(db);
    long id = 0;
    CHECK(table.ExecQuery("SELECT ID, NAME FROM T"));
    CHECK(!table.IsEof());
    CHECK(table.GetLongValueAt(id, 0) == 1 && id == 1);
    CHECK(table.MoveNext());
    CHECK(table.GetLongValueAt(id, "ID") == 2);
    CHECK(table.MoveOnN(3));
    CHECK(table.GetLongValueAt(id, 0) == 3);
    CHECK(!table.MoveNext());
    CHECK(table.IsEof());
    CHECK(table.MoveFirst());
    CHECK(table.GetRecordCount() == 3);
    CHECK(table.Open("T"));
    CHECK(table.GetNumberOfFields() == 2);
}

void Readers() {
    CDataBase db("fake.fdb");
    CHECK(db.Connect("user", "password"));
    CTable* table = new CTable(db);
    CHECK(table != nullptr);
    if (table == nullptr) return;
    CHECK(table->ExecQuery("SELECT ID, NAME FROM T"));
    char text[16];
    table->GetFieldName(1, text, sizeof text);
    CHECK(Same(text, "NAME"));
    CHECK(table->GetNumField("NAME") == 1);
    CHECK(table->GetNumField("NONE") == -1);
    CHECK(table->GetColumnSize(0) == 4);
    CHECK(table->GetColumnSize("NAME") == 12);
    CHECK(Same(table->GetStringValueAt(text, sizeof text, 1), "one"));
    CHECK(Same(table->GetStringValueAt(text, sizeof text, "NAME"), "one"));
    CHECK(Same(table->GetStringValueAt(text, 3, "NAME"), "on"));
    bool truth = false;
    CHECK(table->GetBoolValueAt(truth, 0) && truth);
    CHECK(table->GetBoolValueAt(truth, "ID") && truth);
    short s = 0;
    CHECK(table->GetShortValueAt(s, 0) == 0);  // an INTEGER: not a SMALLINT's
    CHECK(table->GetShortValueAt(s, "ID") == 0);
    long l = 0;
    CHECK(table->GetLongValueAt(l, "NAME") == 0);
    float f = 5;
    CHECK(table->GetFloatValueAt(f, 0) == 0 && f == 0);
    CHECK(table->GetFloatValueAt(f, "ID") == 0);
    double d = 5;
    CHECK(table->GetDoubleValueAt(d, 0) == 0 && d == 0);  // DOUBLE PRECISION only
    CHECK(table->GetDoubleValueAt(d, "ID") == 0);
    CHECK(table->GetNumericValueAt(f, 0) == 1 && f == 1);
    CHECK(table->GetNumericValueAt(f, "ID") == 1);
    long long big = 0;
    CHECK(table->GetInt64ValueAt(big, 0) == 1 && big == 1);
    CHECK(table->GetInt64ValueAt(big, "ID") == 1);
    CHECK(table->GetDecimalValueAt(d, 0) == 1);
    CHECK(table->GetDecimalValueAt(d, "ID") == 1);
    struct tm when;
    memset(&when, 0x55, sizeof when);
    int fraction = 5;
    CHECK(!table->GetTimestampValueAt(when, 0, &fraction) && when.tm_year == 0 && fraction == 0);
    CHECK(!table->GetTimestampValueAt(when, "ID"));
    CHECK(table->GetBlobSize(1) == 4);  // the text and its terminator
    CHECK(table->GetBlobSize("NAME") == 4);
    CHECK(Same(table->GetBlobValueAt(text, sizeof text, 1), "one"));
    CHECK(Same(table->GetBlobValueAt(text, sizeof text, "NAME"), "one"));
    CHECK(!table->isFieldNull());
    CHECK(table->MoveOnN(3));
    CHECK(Same(table->GetStringValueAt(text, sizeof text, 1), ""));
    CHECK(table->isFieldNull());
    delete table;
}

// The C functions themselves, with null handles.
void CFunctions() {
    VorelDataBase* db = VorelDataBaseNew("fake.fdb", nullptr, nullptr);
    CHECK(db != nullptr);
    CHECK(VorelDataBaseConnect(db, "user", "password", nullptr) == 1);
    VorelTable* table = VorelTableNew(db, nullptr);
    CHECK(VorelTableExecQuery(table, "SELECT ID, NAME FROM T") == 1);
    VorelInt64 big = 0;
    CHECK(VorelTableGetInt64ValueAtByName(table, &big, "ID") == 1 && big == 1);
    int truth = 0;
    CHECK(VorelTableGetBoolValueAt(table, &truth, 0) == 1 && truth == 1);
    VorelTableDelete(table);
    VorelDataBaseDelete(db);
    char why[128];
    CHECK(VorelTableNew(nullptr, nullptr) == nullptr);
    CHECK(GetVorelLastError(why, sizeof why) == -1 && why[0] != 0);
    CHECK(VorelTableCommit(nullptr) == 0);
    CHECK(VorelTableIsEof(nullptr) == 1);
    CHECK(VorelTableGetNumField(nullptr, "ID") == -1);
    CHECK(VorelDataBaseConnect(nullptr, "user", "password", nullptr) == 0);
    CHECK(GetVorelLastError(why, sizeof why) == -1);
    VorelDataBaseDelete(nullptr);
    VorelTableDelete(nullptr);
}

void Kill() {
    KillVorelInstance();
    CDataBase db("fake.fdb");
    CHECK(db.Connect("user", "password"));
    CHECK(GetVorelLastError(nullptr, 0) == 0);
}

struct Case {
    const char* name;
    void (*run)();
};

const Case cases[] = {
    {"database", DataBase}, {"statements", Statements}, {"moves", Moves},
    {"readers", Readers},   {"C functions", CFunctions}, {"kill", Kill},
};

}  // namespace

int main() {
    for (const Case& test : cases) {
        current = test.name;
        test.run();
    }
    printf("fake_host: %d case(s), %d failed check(s)\n", static_cast<int>(sizeof cases / sizeof cases[0]), failures);
    return failures == 0 ? 0 : 1;
}

#if defined(VOREL_TEST_OWN_STARTUP)
// No C runtime start-up is linked: the process starts here, and the
// compiler's floating-point marker is defined here.
extern "C" int _fltused = 0;
extern "C" __declspec(dllimport) void __stdcall ExitProcess(unsigned int code);
extern "C" void mainCRTStartup() { ExitProcess(static_cast<unsigned int>(main())); }
#endif
