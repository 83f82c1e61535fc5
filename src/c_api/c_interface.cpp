// The C interface (vorel_c.h): each function forwards to one public member of
// CDataBase or CTable and gives what it gives. A handle is the object's own
// address; nothing below this file knows that it exists. A null handle is a
// failure: the member's failure result, recorded as the library's reason
// where the member records its failures.
#include <ctime>

#include "client/diagnostics.h"
#include "vorel.h"
#include "vorel_c.h"

namespace {

// These texts reach the host as the recorded reason. Functions that answer a null handle without
// recording anything, such as VorelTableIsEof, do not use them.
constexpr const char* kNoDataBaseHandle = "no database object was given (a null handle)";
constexpr const char* kNoTableHandle = "no table object was given (a null handle)";
constexpr const char* kNoTimestamp = "no timestamp was given (a null pointer)";

// The cast changes the type and not the address, so it undoes the cast made in VorelDataBaseNew,
// and a null handle stays null. It checks nothing: the handle must come from the matching New
// function and not have been deleted yet. The overloads are chosen by handle type, so a table
// handle cannot end up as a CDataBase.
CDataBase* Of(VorelDataBase* db) { return reinterpret_cast<CDataBase*>(db); }
CTable* Of(VorelTable* table) { return reinterpret_cast<CTable*>(table); }

// The host gets exactly 1 or 0, so it may compare the result with 1 as well as test it for
// nonzero.
int Truth(bool value) { return value ? 1 : 0; }

// A null handle given to a function whose member records why it fails: the
// failure becomes the thread's last, under the member's name.
VOREL_FAILURE_PATH void RecordNullHandle(const char* operation, const char* reason) {
    // The operation is a named local so that it is still alive when the next line records the
    // reason; an unnamed temporary would already have ended by then.
    const vorel::Operation failing(operation);
    vorel::RecordLibraryFailure(reason);
}
// The returned 0 is what Truth gives for false, so a forwarder can use this call as the other arm
// of its conditional expression: the failure is recorded and the result is given in one step.
int NoDataBase(const char* operation) {
    RecordNullHandle(operation, kNoDataBaseHandle);
    return 0;
}
// The 0 also serves functions that do not return a truth: VorelTableGetRecordCount gives it as a
// count and VorelTableGetBlobSize as a size. Where a null handle must give -1, use NoTableCount
// instead.
int NoTable(const char* operation) {
    RecordNullHandle(operation, kNoTableHandle);
    return 0;
}
// The same for a member that gives a count, -1 when it fails.
long NoTableCount(const char* operation) {
    RecordNullHandle(operation, kNoTableHandle);
    // With -1 the host can tell a null handle from a true count of 0, which the 0 of NoTable would
    // not allow.
    return -1;
}

// A typed reader: the member reads into the host's own variable, or into a
// local one when the host gave none; a null handle gives the cleared value,
// as the member gives for a column it cannot read.
template <typename T, typename Key, T (CTable::*Reader)(T&, Key)>
T Read(VorelTable* table, T* value, Key key) {
    // The member needs a variable to bind its reference to, even when the host passed null because
    // it wants the returned value alone.
    T unused;
    T& target = value != nullptr ? *value : unused;
    // Reader is a template argument, so the member is fixed at compile time. T and Key in its type
    // pick one overload of the CTable name: with short and int, &CTable::GetShortValueAt means the
    // reader by index; with short and const char*, the one by name.
    if (table != nullptr) return (Of(table)->*Reader)(target, key);
    // T() is zero for the number types used here. A null handle given to VorelTableGetLongValueAt
    // therefore sets *value to 0 and returns 0, the same as a stored 0, and no failure is recorded
    // to tell them apart.
    target = T();
    return target;
}

// GetBoolValueAt, whose C form gives its truth as an int.
template <typename Key, bool (CTable::*Reader)(bool&, Key)>
int ReadTruth(VorelTable* table, int* value, Key key) {
    // The member wants a bool reference and the host's variable is an int, so the value goes
    // through this local. It starts as false so that a null handle, which skips the member call,
    // gives 0 both in *value and as the result.
    bool read = false;
    // The member writes into read and its returned value is then assigned to the same variable, so
    // the returned value is the one that counts below.
    if (table != nullptr) read = (Of(table)->*Reader)(read, key);
    // This runs for a null handle too: the host's variable is set to 0 and does not keep its
    // earlier content.
    if (value != nullptr) *value = Truth(read);
    return Truth(read);
}

// GetTimestampValueAt: for a null handle the fields and the fraction
// cleared, as the member clears them for a value it cannot read.
template <typename Key, bool (CTable::*Reader)(struct tm&, Key, int*)>
int ReadTimestamp(VorelTable* table, struct tm* value, Key key, int* fraction) {
    struct tm unused;
    struct tm& target = value != nullptr ? *value : unused;
    // The result tells whether the read succeeded, not what was read, and fraction is handed on as
    // it came, null included.
    if (table != nullptr) return Truth((Of(table)->*Reader)(target, key, fraction));
    // All fields become zero, which is no calendar date: tm_mday is 0, while days of the month
    // start at 1. The host should go by the returned 0 and not by the fields.
    target = tm();
    if (fraction != nullptr) *fraction = 0;
    return 0;
}

// GetStringValueAt for a null handle: the empty text where there is room.
char* EmptyText(char* dst, int len) {
    // One byte is enough for the terminator, so a len of 1 already gives the empty text. With a
    // len of 0 or less, or a null dst, nothing is written.
    if (dst != nullptr && len >= 1) dst[0] = 0;
    // The host's own pointer is returned, so it is null when dst was null, and the text may be
    // used directly in an expression when it was not.
    return dst;
}

// GetBlobValueAt for a null handle: the empty text where there is room, and
// the failure recorded as the member records its own.
char* NoBlob(char* dst, unsigned long len) {
    RecordNullHandle("GetBlobValueAt", kNoTableHandle);
    // Here len is unsigned, so the test for nonzero is the whole test for room; EmptyText takes an
    // int and has to rule out negative lengths as well.
    if (dst != nullptr && len != 0) dst[0] = 0;
    return dst;
}

// GetTextValueAt for a null handle: the empty text where there is room, and
// the failure recorded as the member records its own.
char* NoText(char* dst, int len) {
    RecordNullHandle("GetTextValueAt", kNoTableHandle);
    return EmptyText(dst, len);
}

}  // namespace

// ---- CDataBase ----

VorelDataBase* VorelDataBaseNew(const char* path, const char* second, const char* third) {
    // The host owns the new object and gives it back through VorelDataBaseDelete. It must not use
    // free, which would run no destructor.
    return reinterpret_cast<VorelDataBase*>(new CDataBase(path, second, third));
}

// Deleting a null pointer does nothing in C++, so a null handle needs no test here and is not
// recorded as a failure. The handle is dead afterwards, and the host should drop its copies of it.
void VorelDataBaseDelete(VorelDataBase* db) { delete Of(db); }

int VorelDataBaseCreate(VorelDataBase* db, const char* user, const char* password) {
    // Two C functions lead to the overloads of Create, as C has no overloading. Both record a null
    // handle under the one member name, Create.
    return db != nullptr ? Truth(Of(db)->Create(user, password)) : NoDataBase("Create");
}

int VorelDataBaseCreateWithSql(VorelDataBase* db, const char* sql, int keepAttached) {
    // Any nonzero keepAttached counts as true. The bool argument also selects the overload that
    // takes SQL, since the one used above takes a second text.
    return db != nullptr ? Truth(Of(db)->Create(sql, keepAttached != 0)) : NoDataBase("Create");
}

int VorelDataBaseConnect(VorelDataBase* db, const char* user, const char* password, const char* third) {
    return db != nullptr ? Truth(Of(db)->Connect(user, password, third)) : NoDataBase("Connect");
}

int VorelDataBaseDisconnect(VorelDataBase* db) {
    return db != nullptr ? Truth(Of(db)->Disconnect()) : NoDataBase("Disconnect");
}

int VorelDataBaseDrop(VorelDataBase* db) { return db != nullptr ? Truth(Of(db)->Drop()) : NoDataBase("Drop"); }

void VorelDataBaseSetChemin(VorelDataBase* db, const char* path) {
    // There is no result to carry a failure, and none is recorded: with a null handle the call
    // does nothing, and the thread's last failure stays what it was.
    if (db != nullptr) Of(db)->SetChemin(path);
}

void VorelDataBaseSetCheminPrive(VorelDataBase* db, const char* path) {
    if (db != nullptr) Of(db)->SetCheminPrive(path);
}

// ---- CDataBase: a second server ----

int VorelDataBaseAddFailover(VorelDataBase* db, const char* path) {
    return db != nullptr ? Truth(Of(db)->AddFailover(path)) : NoDataBase("AddFailover");
}

void VorelDataBaseGetAttachedPath(VorelDataBase* db, char* dst, int len) {
    if (db != nullptr) {
        Of(db)->GetAttachedPath(dst, len);
        return;
    }
    // The function returns nothing, so a null handle shows in two other ways: the empty text,
    // where dst has room for it, and the recorded reason.
    EmptyText(dst, len);
    RecordNullHandle("GetAttachedPath", kNoDataBaseHandle);
}

int VorelDataBaseGetReplicaMode(VorelDataBase* db) {
    if (db != nullptr) return Of(db)->GetReplicaMode();
    // NoDataBase is not used because it would give 0. The failure is recorded directly so that the
    // result can be -1.
    RecordNullHandle("GetReplicaMode", kNoDataBaseHandle);
    return -1;
}

// ---- CDataBase and the service manager ----

int VorelDataBaseBackup(VorelDataBase* db, const char* user, const char* password, const char* file, int onHost,
                        VorelProgress progress, void* context) {
    // The host's context is passed on untouched beside its progress function; nothing here looks
    // into it. The ints used as flags become bools, any nonzero value being true.
    return db != nullptr ? Truth(Of(db)->Backup(user, password, file, onHost != 0, progress, context))
                         : NoDataBase("Backup");
}

int VorelDataBaseRestore(VorelDataBase* db, const char* user, const char* password, const char* file, int onHost,
                         int replace, VorelProgress progress, void* context) {
    return db != nullptr
               ? Truth(Of(db)->Restore(user, password, file, onHost != 0, replace != 0, progress, context))
               : NoDataBase("Restore");
}

int VorelDataBaseValidate(VorelDataBase* db, const char* user, const char* password, VorelProgress progress,
                          void* context) {
    return db != nullptr ? Truth(Of(db)->Validate(user, password, progress, context)) : NoDataBase("Validate");
}

int VorelDataBaseSweep(VorelDataBase* db, const char* user, const char* password) {
    return db != nullptr ? Truth(Of(db)->Sweep(user, password)) : NoDataBase("Sweep");
}

int VorelDataBaseGetStatistics(VorelDataBase* db, const char* user, const char* password, char* dst, int len) {
    if (db == nullptr) {
        // The buffer is emptied before the failure is recorded, so a host that prints it without
        // looking at the result finds an empty text and not its earlier content.
        if (dst != nullptr && len > 0) dst[0] = '\0';
        return NoDataBase("GetStatistics");
    }
    return Truth(Of(db)->GetStatistics(user, password, dst, len));
}

// ---- CTable ----

VorelTable* VorelTableNew(VorelDataBase* db, const char* second) {
    // The constructor takes the database by reference, so a null handle has to be stopped before
    // it is dereferenced. The failure is recorded under the class name, as a constructor has no
    // other. The null returned is itself a null table handle: passed on to VorelTableExecQuery,
    // for instance, it gives 0 and records a failure there.
    if (db == nullptr) {
        RecordNullHandle("CTable", kNoDataBaseHandle);
        return nullptr;
    }
    return reinterpret_cast<VorelTable*>(new CTable(*Of(db), second));
}

// As with a database, a null handle is accepted and ignored, so a host may pass on the result of a
// failed VorelTableNew without a test.
void VorelTableDelete(VorelTable* table) { delete Of(table); }

int VorelTableExecImmediateQuery(VorelTable* table, const char* sql) {
    return table != nullptr ? Truth(Of(table)->ExecImmediateQuery(sql)) : NoTable("ExecImmediateQuery");
}

int VorelTableCommit(VorelTable* table) { return table != nullptr ? Truth(Of(table)->Commit()) : NoTable("Commit"); }

int VorelTableRollBack(VorelTable* table) {
    return table != nullptr ? Truth(Of(table)->RollBack()) : NoTable("RollBack");
}

int VorelTableSetTransactionOptions(VorelTable* table, const char* options) {
    return table != nullptr ? Truth(Of(table)->SetTransactionOptions(options)) : NoTable("SetTransactionOptions");
}

int VorelTableExecQuery(VorelTable* table, const char* sql) {
    return table != nullptr ? Truth(Of(table)->ExecQuery(sql)) : NoTable("ExecQuery");
}

int VorelTableOpen(VorelTable* table, const char* name, const char* second) {
    return table != nullptr ? Truth(Of(table)->Open(name, second)) : NoTable("Open");
}

int VorelTableMoveFirst(VorelTable* table) {
    return table != nullptr ? Truth(Of(table)->MoveFirst()) : NoTable("MoveFirst");
}

int VorelTableMoveNext(VorelTable* table) {
    return table != nullptr ? Truth(Of(table)->MoveNext()) : NoTable("MoveNext");
}

int VorelTableMoveOnN(VorelTable* table, long n) {
    return table != nullptr ? Truth(Of(table)->MoveOnN(n)) : NoTable("MoveOnN");
}

// A null table counts as being at its end, so a loop that runs until the end stops at once instead
// of turning forever. No failure is recorded.
int VorelTableIsEof(VorelTable* table) { return table != nullptr ? Truth(Of(table)->IsEof()) : 1; }

int VorelTableGetRecordCount(VorelTable* table) {
    // The 0 for a null handle looks like an empty result; the recorded failure is what tells the
    // two apart.
    return table != nullptr ? Of(table)->GetRecordCount() : NoTable("GetRecordCount");
}

// A null handle gives -1 but records nothing, unlike the functions that go through NoTableCount. A
// host must test the result itself and not rely on the last failure.
int VorelTableGetNumberOfFields(VorelTable* table) { return table != nullptr ? Of(table)->GetNumberOfFields() : -1; }

void VorelTableGetFieldName(VorelTable* table, int index, char* dst, int len) {
    if (table != nullptr)
        Of(table)->GetFieldName(index, dst, len);
    else
        EmptyText(dst, len);
}

int VorelTableGetNumField(VorelTable* table, const char* name) {
    // The -1 for a null handle is not recorded either. The host should test for it before using
    // the result as an index in another call.
    return table != nullptr ? Of(table)->GetNumField(name) : -1;
}

// A null handle gives 0, which reads as "not null", so this answer alone does not prove that a
// value was read.
int VorelTableIsFieldNull(VorelTable* table) { return table != nullptr ? Truth(Of(table)->isFieldNull()) : 0; }

unsigned long VorelTableGetColumnSize(VorelTable* table, int index) {
    return table != nullptr ? Of(table)->GetColumnSize(index) : 0;
}

unsigned long VorelTableGetColumnSizeByName(VorelTable* table, const char* name) {
    // The C names differ where the C++ member is overloaded: the type of the last argument, int or
    // const char*, picks the reader by index or by name. The same pairing holds for the value
    // readers below.
    return table != nullptr ? Of(table)->GetColumnSize(name) : 0;
}

char* VorelTableGetStringValueAt(VorelTable* table, char* dst, int len, int index) {
    return table != nullptr ? Of(table)->GetStringValueAt(dst, len, index) : EmptyText(dst, len);
}

char* VorelTableGetStringValueAtByName(VorelTable* table, char* dst, int len, const char* name) {
    return table != nullptr ? Of(table)->GetStringValueAt(dst, len, name) : EmptyText(dst, len);
}

int VorelTableGetBoolValueAt(VorelTable* table, int* value, int index) {
    // The int here is the type of the key, not of the value. It picks the overload of
    // GetBoolValueAt whose address is taken.
    return ReadTruth<int, &CTable::GetBoolValueAt>(table, value, index);
}

int VorelTableGetBoolValueAtByName(VorelTable* table, int* value, const char* name) {
    return ReadTruth<const char*, &CTable::GetBoolValueAt>(table, value, name);
}

short VorelTableGetShortValueAt(VorelTable* table, short* value, int index) {
    return Read<short, int, &CTable::GetShortValueAt>(table, value, index);
}

short VorelTableGetShortValueAtByName(VorelTable* table, short* value, const char* name) {
    return Read<short, const char*, &CTable::GetShortValueAt>(table, value, name);
}

long VorelTableGetLongValueAt(VorelTable* table, long* value, int index) {
    return Read<long, int, &CTable::GetLongValueAt>(table, value, index);
}

long VorelTableGetLongValueAtByName(VorelTable* table, long* value, const char* name) {
    return Read<long, const char*, &CTable::GetLongValueAt>(table, value, name);
}

float VorelTableGetFloatValueAt(VorelTable* table, float* value, int index) {
    return Read<float, int, &CTable::GetFloatValueAt>(table, value, index);
}

float VorelTableGetFloatValueAtByName(VorelTable* table, float* value, const char* name) {
    return Read<float, const char*, &CTable::GetFloatValueAt>(table, value, name);
}

double VorelTableGetDoubleValueAt(VorelTable* table, double* value, int index) {
    return Read<double, int, &CTable::GetDoubleValueAt>(table, value, index);
}

double VorelTableGetDoubleValueAtByName(VorelTable* table, double* value, const char* name) {
    return Read<double, const char*, &CTable::GetDoubleValueAt>(table, value, name);
}

float VorelTableGetNumericValueAt(VorelTable* table, float* value, int index) {
    // This has the same T and Key as the float reader above, so the compiler would accept either
    // member here. Take care with the member's name when copying such a line.
    return Read<float, int, &CTable::GetNumericValueAt>(table, value, index);
}

float VorelTableGetNumericValueAtByName(VorelTable* table, float* value, const char* name) {
    return Read<float, const char*, &CTable::GetNumericValueAt>(table, value, name);
}

VorelInt64 VorelTableGetInt64ValueAt(VorelTable* table, VorelInt64* value, int index) {
    // The value type is spelled long long, and a VorelInt64 pointer is passed where a pointer to
    // it is expected. This compiles only while VorelInt64 is that very type; another 64-bit
    // integer type, such as long on some platforms, would be refused.
    return Read<long long, int, &CTable::GetInt64ValueAt>(table, value, index);
}

VorelInt64 VorelTableGetInt64ValueAtByName(VorelTable* table, VorelInt64* value, const char* name) {
    return Read<long long, const char*, &CTable::GetInt64ValueAt>(table, value, name);
}

double VorelTableGetDecimalValueAt(VorelTable* table, double* value, int index) {
    return Read<double, int, &CTable::GetDecimalValueAt>(table, value, index);
}

double VorelTableGetDecimalValueAtByName(VorelTable* table, double* value, const char* name) {
    return Read<double, const char*, &CTable::GetDecimalValueAt>(table, value, name);
}

int VorelTableGetTimestampValueAt(VorelTable* table, struct tm* value, int index, int* fraction) {
    // The key comes before fraction in both argument lists, but ReadTimestamp takes it as a
    // template type, so the reader by name below shares all of its code.
    return ReadTimestamp<int, &CTable::GetTimestampValueAt>(table, value, index, fraction);
}

int VorelTableGetTimestampValueAtByName(VorelTable* table, struct tm* value, const char* name, int* fraction) {
    return ReadTimestamp<const char*, &CTable::GetTimestampValueAt>(table, value, name, fraction);
}

unsigned long VorelTableGetBlobSize(VorelTable* table, int index) {
    // The cast gives both arms the same type. The null result has to be 0 here: the -1 of
    // NoTableCount would turn into the largest unsigned long, and a host would take it for a huge
    // size to allocate.
    return table != nullptr ? Of(table)->GetBlobSize(index) : static_cast<unsigned long>(NoTable("GetBlobSize"));
}

unsigned long VorelTableGetBlobSizeByName(VorelTable* table, const char* name) {
    return table != nullptr ? Of(table)->GetBlobSize(name) : static_cast<unsigned long>(NoTable("GetBlobSize"));
}

char* VorelTableGetBlobValueAt(VorelTable* table, char* dst, unsigned long len, int index) {
    return table != nullptr ? Of(table)->GetBlobValueAt(dst, len, index) : NoBlob(dst, len);
}

char* VorelTableGetBlobValueAtByName(VorelTable* table, char* dst, unsigned long len, const char* name) {
    return table != nullptr ? Of(table)->GetBlobValueAt(dst, len, name) : NoBlob(dst, len);
}

char* VorelTableGetTextValueAt(VorelTable* table, char* dst, int len, int index) {
    return table != nullptr ? Of(table)->GetTextValueAt(dst, len, index) : NoText(dst, len);
}

char* VorelTableGetTextValueAtByName(VorelTable* table, char* dst, int len, const char* name) {
    return table != nullptr ? Of(table)->GetTextValueAt(dst, len, name) : NoText(dst, len);
}

int VorelTableGetColumnType(VorelTable* table, int index) {
    // A null handle gives 0 without a recorded failure, and VorelTableGetColumnScale below does
    // the same.
    return table != nullptr ? Of(table)->GetColumnType(index) : 0;
}

int VorelTableGetColumnScale(VorelTable* table, int index) {
    return table != nullptr ? Of(table)->GetColumnScale(index) : 0;
}

VorelInt64 VorelTableGetRowsAffected(VorelTable* table) {
    // The null result is a long and is widened to VorelInt64, which is signed, so -1 stays -1.
    return table != nullptr ? Of(table)->GetRowsAffected() : NoTableCount("GetRowsAffected");
}

int VorelTableSetStringParamAt(VorelTable* table, const char* value, int index) {
    return table != nullptr ? Truth(Of(table)->SetStringParamAt(value, index)) : NoTable("SetStringParamAt");
}

int VorelTableSetStringParamAtWithLength(VorelTable* table, const char* value, int len, int index) {
    // Both string setters report a null handle as SetStringParamAt, so the recorded name does not
    // tell which of the two C functions was called.
    return table != nullptr ? Truth(Of(table)->SetStringParamAt(value, len, index)) : NoTable("SetStringParamAt");
}

int VorelTableSetShortParamAt(VorelTable* table, short value, int index) {
    return table != nullptr ? Truth(Of(table)->SetShortParamAt(value, index)) : NoTable("SetShortParamAt");
}

int VorelTableSetLongParamAt(VorelTable* table, long value, int index) {
    return table != nullptr ? Truth(Of(table)->SetLongParamAt(value, index)) : NoTable("SetLongParamAt");
}

int VorelTableSetInt64ParamAt(VorelTable* table, VorelInt64 value, int index) {
    return table != nullptr ? Truth(Of(table)->SetInt64ParamAt(value, index)) : NoTable("SetInt64ParamAt");
}

int VorelTableSetDoubleParamAt(VorelTable* table, double value, int index) {
    return table != nullptr ? Truth(Of(table)->SetDoubleParamAt(value, index)) : NoTable("SetDoubleParamAt");
}

int VorelTableSetBoolParamAt(VorelTable* table, int value, int index) {
    return table != nullptr ? Truth(Of(table)->SetBoolParamAt(value != 0, index)) : NoTable("SetBoolParamAt");
}

// The member takes a reference: a null value is no timestamp, a failure of
// the call, recorded as the member records its own.
int VorelTableSetTimestampParamAt(VorelTable* table, const struct tm* value, int index, int fraction) {
    // The table is tested first, so when both pointers are null the recorded reason names the
    // table and not the timestamp.
    if (table == nullptr) return NoTable("SetTimestampParamAt");
    if (value == nullptr) {
        // The helper takes any reason text, so it also serves for this null pointer, which is no
        // handle.
        RecordNullHandle("SetTimestampParamAt", kNoTimestamp);
        return 0;
    }
    // Dereferencing is allowed only after the test above, because a reference cannot stand for a
    // missing value.
    return Truth(Of(table)->SetTimestampParamAt(*value, index, fraction));
}

int VorelTableSetBlobParamAt(VorelTable* table, const char* data, unsigned long len, int index) {
    return table != nullptr ? Truth(Of(table)->SetBlobParamAt(data, len, index)) : NoTable("SetBlobParamAt");
}

int VorelTableSetNullParamAt(VorelTable* table, int index) {
    return table != nullptr ? Truth(Of(table)->SetNullParamAt(index)) : NoTable("SetNullParamAt");
}

void VorelTableClearParams(VorelTable* table) {
    if (table != nullptr) Of(table)->ClearParams();
}

int VorelTableReExecQuery(VorelTable* table) {
    return table != nullptr ? Truth(Of(table)->ReExecQuery()) : NoTable("ReExecQuery");
}

int VorelTablePrepareBatch(VorelTable* table, const char* sql) {
    return table != nullptr ? Truth(Of(table)->PrepareBatch(sql)) : NoTable("PrepareBatch");
}

int VorelTableAddBatch(VorelTable* table) {
    return table != nullptr ? Truth(Of(table)->AddBatch()) : NoTable("AddBatch");
}

long VorelTableExecBatch(VorelTable* table) {
    // A null handle gives -1, so the host should test for a negative result before adding it to a
    // total.
    return table != nullptr ? Of(table)->ExecBatch() : NoTableCount("ExecBatch");
}

// ---- CTable: blobs in pieces ----

int VorelTableOpenBlobAt(VorelTable* table, int index) {
    return table != nullptr ? Truth(Of(table)->OpenBlobAt(index)) : NoTable("OpenBlobAt");
}

int VorelTableOpenBlobAtByName(VorelTable* table, const char* name) {
    return table != nullptr ? Truth(Of(table)->OpenBlobAt(name)) : NoTable("OpenBlobAt");
}

long VorelTableReadBlob(VorelTable* table, char* dst, long len) {
    // The host's read loop must stop on a negative result as well as at the end of the blob: a
    // null handle gives -1 on each call, so a loop that waits for 0 would not end.
    return table != nullptr ? Of(table)->ReadBlob(dst, len) : NoTableCount("ReadBlob");
}

int VorelTableSeekBlob(VorelTable* table, VorelInt64 offset) {
    return table != nullptr ? Truth(Of(table)->SeekBlob(offset)) : NoTable("SeekBlob");
}

int VorelTableCloseBlob(VorelTable* table) {
    return table != nullptr ? Truth(Of(table)->CloseBlob()) : NoTable("CloseBlob");
}

int VorelTableBeginBlobParamAt(VorelTable* table, int index, int stream) {
    // Any nonzero stream counts as true.
    return table != nullptr ? Truth(Of(table)->BeginBlobParamAt(index, stream != 0)) : NoTable("BeginBlobParamAt");
}

int VorelTableWriteBlobParam(VorelTable* table, const char* data, long len) {
    return table != nullptr ? Truth(Of(table)->WriteBlobParam(data, len)) : NoTable("WriteBlobParam");
}

// ---- CEvents ----

namespace {

// An unnamed namespace opened again in the same source is the same namespace, so these helpers
// join the ones at the top and can call RecordNullHandle.
constexpr const char* kNoEventsHandle = "no events object was given (a null handle)";

// This adds a third overload of Of, chosen by the events handle type; the rules for the other two
// hold here as well.
CEvents* Of(VorelEvents* events) { return reinterpret_cast<CEvents*>(events); }

int NoEvents(const char* operation) {
    RecordNullHandle(operation, kNoEventsHandle);
    return 0;
}

}  // namespace

VorelEvents* VorelEventsNew(VorelDataBase* db) {
    // As in VorelTableNew, the null database is caught before the constructor's reference is
    // formed, and the host gets a null events handle.
    if (db == nullptr) {
        RecordNullHandle("CEvents", kNoDataBaseHandle);
        return nullptr;
    }
    return reinterpret_cast<VorelEvents*>(new CEvents(*Of(db)));
}

void VorelEventsDelete(VorelEvents* events) { delete Of(events); }

int VorelEventsListen(VorelEvents* events, const char* const* names, int count) {
    return events != nullptr ? Truth(Of(events)->Listen(names, count)) : NoEvents("Listen");
}

int VorelEventsWaitForEvents(VorelEvents* events, int timeoutMs) {
    if (events == nullptr) {
        // NoEvents is called for its recording alone. Its 0 is dropped because a null handle has
        // to give -1 here.
        NoEvents("WaitForEvents");
        return -1;
    }
    return Of(events)->WaitForEvents(timeoutMs);
}

long VorelEventsGetEventCount(VorelEvents* events, const char* name) {
    // A null handle gives a count of 0 and records nothing, so it looks the same as an event that
    // has not occurred.
    return events != nullptr ? Of(events)->GetEventCount(name) : 0;
}

// The handler's type is the member's own: the C calling convention is the
// compiler's default wherever the library is built.
int VorelEventsSetEventHandler(VorelEvents* events, VorelEventHandler handler, void* context) {
    return events != nullptr ? Truth(Of(events)->SetEventHandler(handler, context)) : NoEvents("SetEventHandler");
}

int VorelEventsCancel(VorelEvents* events) {
    return events != nullptr ? Truth(Of(events)->Cancel()) : NoEvents("Cancel");
}
