/// \file
/// CDataBase and CTable as inline members over the C interface (vorel_c.h),
/// for C++ compilers other than the one whose ABI the library exports. Each
/// object holds one handle; each member calls one C function and gives its
/// result, so members, results and GetVorelLastError are the library's own
/// classes'. Included by vorel.h when VOREL_C_CLASSES is defined (by default
/// with _MSC_VER); do not include it alone. Only C headers are needed.
#ifndef VOREL_C_CLASSES_H
#define VOREL_C_CLASSES_H

#include <stddef.h>
#include <stdlib.h>
#include <time.h>

#include "vorel_c.h"

class CTable;

/// One database, named by path: the C-classes form of the library's own
/// CDataBase, one VorelDataBase handle, each member one call of vorel_c.h.
/// Members, results, GetVorelLastError() and threads as there.
class CDataBase {
public:
    /// In the C-classes form: calls VorelDataBaseNew().
    CDataBase(const char* path, const char* second = nullptr, const char* third = nullptr)
        : handle(VorelDataBaseNew(path, second, third)) {}
    /// In the C-classes form: calls VorelDataBaseDelete().
    ~CDataBase() { VorelDataBaseDelete(handle); }

    /// In the C-classes form: calls VorelDataBaseCreate().
    bool Create(const char* user, const char* password) { return VorelDataBaseCreate(handle, user, password) != 0; }
    /// In the C-classes form: calls VorelDataBaseCreateWithSql().
    bool Create(const char* sql, bool keepAttached) {
        return VorelDataBaseCreateWithSql(handle, sql, keepAttached ? 1 : 0) != 0;
    }
    /// In the C-classes form: calls VorelDataBaseConnect().
    bool Connect(const char* user, const char* password, const char* third = nullptr) {
        return VorelDataBaseConnect(handle, user, password, third) != 0;
    }
    /// In the C-classes form: calls VorelDataBaseDisconnect().
    bool Disconnect() { return VorelDataBaseDisconnect(handle) != 0; }
    /// In the C-classes form: calls VorelDataBaseDrop().
    bool Drop() { return VorelDataBaseDrop(handle) != 0; }

    /// In the C-classes form: calls VorelDataBaseSetChemin().
    void SetChemin(const char* path) { VorelDataBaseSetChemin(handle, path); }
    /// In the C-classes form: calls VorelDataBaseSetCheminPrive().
    void SetCheminPrive(const char* path) { VorelDataBaseSetCheminPrive(handle, path); }

    /// A database path Connect tries when the ones before it cannot be
    /// reached (CDataBase::AddFailover in vorel.h; VorelDataBaseAddFailover).
    bool AddFailover(const char* path) { return VorelDataBaseAddFailover(handle, path) != 0; }
    /// The path of the attachment held now, cut to len - 1 bytes and
    /// terminated (CDataBase::GetAttachedPath; VorelDataBaseGetAttachedPath).
    void GetAttachedPath(char* dst, int len) { VorelDataBaseGetAttachedPath(handle, dst, len); }
    /// 0 not a replica, 1 read-only, 2 read-write, -1 when it cannot be told
    /// (CDataBase::GetReplicaMode; VorelDataBaseGetReplicaMode).
    int GetReplicaMode() { return VorelDataBaseGetReplicaMode(handle); }

    /// CDataBase::Backup of vorel.h, over VorelDataBaseBackup.
    bool Backup(const char* user, const char* password, const char* file, bool onHost = false,
                void (*progress)(void* context, const char* line) = nullptr, void* context = nullptr) {
        return VorelDataBaseBackup(handle, user, password, file, onHost ? 1 : 0, progress, context) != 0;
    }
    /// CDataBase::Restore of vorel.h, over VorelDataBaseRestore.
    bool Restore(const char* user, const char* password, const char* file, bool onHost = false, bool replace = false,
                 void (*progress)(void* context, const char* line) = nullptr, void* context = nullptr) {
        return VorelDataBaseRestore(handle, user, password, file, onHost ? 1 : 0, replace ? 1 : 0, progress,
                                    context) != 0;
    }
    /// CDataBase::Validate of vorel.h, over VorelDataBaseValidate.
    bool Validate(const char* user, const char* password, void (*progress)(void* context, const char* line) = nullptr,
                  void* context = nullptr) {
        return VorelDataBaseValidate(handle, user, password, progress, context) != 0;
    }
    /// CDataBase::Sweep of vorel.h, over VorelDataBaseSweep.
    bool Sweep(const char* user, const char* password) { return VorelDataBaseSweep(handle, user, password) != 0; }
    /// CDataBase::GetStatistics of vorel.h, over VorelDataBaseGetStatistics.
    bool GetStatistics(const char* user, const char* password, char* dst, int len) {
        return VorelDataBaseGetStatistics(handle, user, password, dst, len) != 0;
    }

    /// Allocates the object with malloc; null when out of memory (never throws).
    static void* operator new(size_t size) noexcept { return malloc(size); }
    /// Frees an object allocated by operator new.
    static void operator delete(void* block) noexcept { free(block); }

    /// Not copyable: the object owns its handle.
    CDataBase(const CDataBase&) = delete;
    /// Not copyable: the object owns its handle.
    CDataBase& operator=(const CDataBase&) = delete;

private:
    VorelDataBase* handle;

    friend class CTable;
    friend class CEvents;
};

/// One transaction, one statement and its cursor: the C-classes form of the
/// library's own CTable, one VorelTable handle, each member one call of
/// vorel_c.h. Members, results, GetVorelLastError() and threads as there.
class CTable {
public:
    /// In the C-classes form: calls VorelTableNew().
    CTable(CDataBase& db, const char* second = nullptr) : handle(VorelTableNew(db.handle, second)) {}
    /// In the C-classes form: calls VorelTableDelete().
    ~CTable() { VorelTableDelete(handle); }

    /// In the C-classes form: calls VorelTableExecImmediateQuery().
    bool ExecImmediateQuery(const char* sql) { return VorelTableExecImmediateQuery(handle, sql) != 0; }
    /// In the C-classes form: calls VorelTableCommit().
    bool Commit() { return VorelTableCommit(handle) != 0; }
    /// In the C-classes form: calls VorelTableRollBack().
    bool RollBack() { return VorelTableRollBack(handle) != 0; }
    /// In the C-classes form: calls VorelTableSetTransactionOptions().
    bool SetTransactionOptions(const char* options) { return VorelTableSetTransactionOptions(handle, options) != 0; }

    /// In the C-classes form: calls VorelTableExecQuery().
    bool ExecQuery(const char* sql) { return VorelTableExecQuery(handle, sql) != 0; }
    /// In the C-classes form: calls VorelTableOpen().
    bool Open(const char* table, const char* second = nullptr) { return VorelTableOpen(handle, table, second) != 0; }

    /// In the C-classes form: calls VorelTableMoveFirst().
    bool MoveFirst() { return VorelTableMoveFirst(handle) != 0; }
    /// In the C-classes form: calls VorelTableMoveNext().
    bool MoveNext() { return VorelTableMoveNext(handle) != 0; }
    /// In the C-classes form: calls VorelTableMoveOnN().
    bool MoveOnN(long n) { return VorelTableMoveOnN(handle, n) != 0; }
    /// In the C-classes form: calls VorelTableIsEof().
    bool IsEof() { return VorelTableIsEof(handle) != 0; }
    /// In the C-classes form: calls VorelTableGetRecordCount().
    int GetRecordCount() { return VorelTableGetRecordCount(handle); }

    /// In the C-classes form: calls VorelTableGetNumberOfFields().
    int GetNumberOfFields() { return VorelTableGetNumberOfFields(handle); }
    /// In the C-classes form: calls VorelTableGetFieldName().
    void GetFieldName(int index, char* dst, int len) { VorelTableGetFieldName(handle, index, dst, len); }
    /// In the C-classes form: calls VorelTableGetNumField().
    int GetNumField(const char* name) { return VorelTableGetNumField(handle, name); }
    /// In the C-classes form: calls VorelTableIsFieldNull().
    bool isFieldNull() { return VorelTableIsFieldNull(handle) != 0; }
    /// In the C-classes form: calls VorelTableGetColumnSize().
    unsigned long GetColumnSize(int index) { return VorelTableGetColumnSize(handle, index); }
    /// In the C-classes form: calls VorelTableGetColumnSizeByName().
    unsigned long GetColumnSize(const char* name) { return VorelTableGetColumnSizeByName(handle, name); }

    /// In the C-classes form: calls VorelTableGetStringValueAt().
    char* GetStringValueAt(char* dst, int len, int index) { return VorelTableGetStringValueAt(handle, dst, len, index); }
    /// In the C-classes form: calls VorelTableGetStringValueAtByName().
    char* GetStringValueAt(char* dst, int len, const char* name) {
        return VorelTableGetStringValueAtByName(handle, dst, len, name);
    }
    /// In the C-classes form: calls VorelTableGetBoolValueAt().
    bool GetBoolValueAt(bool& value, int index) {
        int read = 0;
        const int result = VorelTableGetBoolValueAt(handle, &read, index);
        value = read != 0;
        return result != 0;
    }
    /// In the C-classes form: calls VorelTableGetBoolValueAtByName().
    bool GetBoolValueAt(bool& value, const char* name) {
        int read = 0;
        const int result = VorelTableGetBoolValueAtByName(handle, &read, name);
        value = read != 0;
        return result != 0;
    }
    /// In the C-classes form: calls VorelTableGetShortValueAt().
    short GetShortValueAt(short& value, int index) { return VorelTableGetShortValueAt(handle, &value, index); }
    /// In the C-classes form: calls VorelTableGetShortValueAtByName().
    short GetShortValueAt(short& value, const char* name) {
        return VorelTableGetShortValueAtByName(handle, &value, name);
    }
    /// In the C-classes form: calls VorelTableGetLongValueAt().
    long GetLongValueAt(long& value, int index) { return VorelTableGetLongValueAt(handle, &value, index); }
    /// In the C-classes form: calls VorelTableGetLongValueAtByName().
    long GetLongValueAt(long& value, const char* name) { return VorelTableGetLongValueAtByName(handle, &value, name); }
    /// In the C-classes form: calls VorelTableGetFloatValueAt().
    float GetFloatValueAt(float& value, int index) { return VorelTableGetFloatValueAt(handle, &value, index); }
    /// In the C-classes form: calls VorelTableGetFloatValueAtByName().
    float GetFloatValueAt(float& value, const char* name) {
        return VorelTableGetFloatValueAtByName(handle, &value, name);
    }
    /// In the C-classes form: calls VorelTableGetDoubleValueAt().
    double GetDoubleValueAt(double& value, int index) { return VorelTableGetDoubleValueAt(handle, &value, index); }
    /// In the C-classes form: calls VorelTableGetDoubleValueAtByName().
    double GetDoubleValueAt(double& value, const char* name) {
        return VorelTableGetDoubleValueAtByName(handle, &value, name);
    }
    /// In the C-classes form: calls VorelTableGetNumericValueAt().
    float GetNumericValueAt(float& value, int index) { return VorelTableGetNumericValueAt(handle, &value, index); }
    /// In the C-classes form: calls VorelTableGetNumericValueAtByName().
    float GetNumericValueAt(float& value, const char* name) {
        return VorelTableGetNumericValueAtByName(handle, &value, name);
    }
    /// In the C-classes form: calls VorelTableGetInt64ValueAt().
    long long GetInt64ValueAt(long long& value, int index) { return VorelTableGetInt64ValueAt(handle, &value, index); }
    /// In the C-classes form: calls VorelTableGetInt64ValueAtByName().
    long long GetInt64ValueAt(long long& value, const char* name) {
        return VorelTableGetInt64ValueAtByName(handle, &value, name);
    }
    /// In the C-classes form: calls VorelTableGetDecimalValueAt().
    double GetDecimalValueAt(double& value, int index) { return VorelTableGetDecimalValueAt(handle, &value, index); }
    /// In the C-classes form: calls VorelTableGetDecimalValueAtByName().
    double GetDecimalValueAt(double& value, const char* name) {
        return VorelTableGetDecimalValueAtByName(handle, &value, name);
    }
    /// In the C-classes form: calls VorelTableGetTimestampValueAt().
    bool GetTimestampValueAt(struct tm& value, int index, int* fraction = nullptr) {
        return VorelTableGetTimestampValueAt(handle, &value, index, fraction) != 0;
    }
    /// In the C-classes form: calls VorelTableGetTimestampValueAtByName().
    bool GetTimestampValueAt(struct tm& value, const char* name, int* fraction = nullptr) {
        return VorelTableGetTimestampValueAtByName(handle, &value, name, fraction) != 0;
    }

    /// In the C-classes form: calls VorelTableGetBlobSize().
    unsigned long GetBlobSize(int index) { return VorelTableGetBlobSize(handle, index); }
    /// In the C-classes form: calls VorelTableGetBlobSizeByName().
    unsigned long GetBlobSize(const char* name) { return VorelTableGetBlobSizeByName(handle, name); }
    /// In the C-classes form: calls VorelTableGetBlobValueAt().
    char* GetBlobValueAt(char* dst, unsigned long len, int index) {
        return VorelTableGetBlobValueAt(handle, dst, len, index);
    }
    /// In the C-classes form: calls VorelTableGetBlobValueAtByName().
    char* GetBlobValueAt(char* dst, unsigned long len, const char* name) {
        return VorelTableGetBlobValueAtByName(handle, dst, len, name);
    }

    /// In the C-classes form: calls VorelTableGetTextValueAt().
    char* GetTextValueAt(char* dst, int len, int index) { return VorelTableGetTextValueAt(handle, dst, len, index); }
    /// In the C-classes form: calls VorelTableGetTextValueAtByName().
    char* GetTextValueAt(char* dst, int len, const char* name) {
        return VorelTableGetTextValueAtByName(handle, dst, len, name);
    }
    /// In the C-classes form: calls VorelTableGetColumnType().
    int GetColumnType(int index) { return VorelTableGetColumnType(handle, index); }
    /// In the C-classes form: calls VorelTableGetColumnScale().
    int GetColumnScale(int index) { return VorelTableGetColumnScale(handle, index); }
    /// In the C-classes form: calls VorelTableGetRowsAffected().
    long long GetRowsAffected() { return VorelTableGetRowsAffected(handle); }

    /// In the C-classes form: calls VorelTableSetStringParamAt().
    bool SetStringParamAt(const char* value, int index) { return VorelTableSetStringParamAt(handle, value, index) != 0; }
    /// In the C-classes form: calls VorelTableSetStringParamAtWithLength().
    bool SetStringParamAt(const char* value, int len, int index) {
        return VorelTableSetStringParamAtWithLength(handle, value, len, index) != 0;
    }
    /// In the C-classes form: calls VorelTableSetShortParamAt().
    bool SetShortParamAt(short value, int index) { return VorelTableSetShortParamAt(handle, value, index) != 0; }
    /// In the C-classes form: calls VorelTableSetLongParamAt().
    bool SetLongParamAt(long value, int index) { return VorelTableSetLongParamAt(handle, value, index) != 0; }
    /// In the C-classes form: calls VorelTableSetInt64ParamAt().
    bool SetInt64ParamAt(long long value, int index) { return VorelTableSetInt64ParamAt(handle, value, index) != 0; }
    /// In the C-classes form: calls VorelTableSetDoubleParamAt().
    bool SetDoubleParamAt(double value, int index) { return VorelTableSetDoubleParamAt(handle, value, index) != 0; }
    /// In the C-classes form: calls VorelTableSetBoolParamAt().
    bool SetBoolParamAt(bool value, int index) { return VorelTableSetBoolParamAt(handle, value ? 1 : 0, index) != 0; }
    /// In the C-classes form: calls VorelTableSetTimestampParamAt().
    bool SetTimestampParamAt(const struct tm& value, int index, int fraction = 0) {
        return VorelTableSetTimestampParamAt(handle, &value, index, fraction) != 0;
    }
    /// In the C-classes form: calls VorelTableSetBlobParamAt().
    bool SetBlobParamAt(const char* data, unsigned long len, int index) {
        return VorelTableSetBlobParamAt(handle, data, len, index) != 0;
    }
    /// In the C-classes form: calls VorelTableSetNullParamAt().
    bool SetNullParamAt(int index) { return VorelTableSetNullParamAt(handle, index) != 0; }
    /// In the C-classes form: calls VorelTableClearParams().
    void ClearParams() { VorelTableClearParams(handle); }
    /// In the C-classes form: calls VorelTableReExecQuery().
    bool ReExecQuery() { return VorelTableReExecQuery(handle) != 0; }
    /// In the C-classes form: calls VorelTablePrepareBatch().
    bool PrepareBatch(const char* sql) { return VorelTablePrepareBatch(handle, sql) != 0; }
    /// In the C-classes form: calls VorelTableAddBatch().
    bool AddBatch() { return VorelTableAddBatch(handle) != 0; }
    /// In the C-classes form: calls VorelTableExecBatch().
    long ExecBatch() { return VorelTableExecBatch(handle); }

    /// In the C-classes form: calls VorelTableOpenBlobAt().
    bool OpenBlobAt(int index) { return VorelTableOpenBlobAt(handle, index) != 0; }
    /// In the C-classes form: calls VorelTableOpenBlobAtByName().
    bool OpenBlobAt(const char* name) { return VorelTableOpenBlobAtByName(handle, name) != 0; }
    /// In the C-classes form: calls VorelTableReadBlob().
    long ReadBlob(char* dst, long len) { return VorelTableReadBlob(handle, dst, len); }
    /// In the C-classes form: calls VorelTableSeekBlob().
    bool SeekBlob(long long offset) { return VorelTableSeekBlob(handle, offset) != 0; }
    /// In the C-classes form: calls VorelTableCloseBlob().
    bool CloseBlob() { return VorelTableCloseBlob(handle) != 0; }
    /// In the C-classes form: calls VorelTableBeginBlobParamAt().
    bool BeginBlobParamAt(int index, bool stream = false) {
        return VorelTableBeginBlobParamAt(handle, index, stream ? 1 : 0) != 0;
    }
    /// In the C-classes form: calls VorelTableWriteBlobParam().
    bool WriteBlobParam(const char* data, long len) { return VorelTableWriteBlobParam(handle, data, len) != 0; }

    /// Allocates the object with malloc; null when out of memory (never throws).
    static void* operator new(size_t size) noexcept { return malloc(size); }
    /// Frees an object allocated by operator new.
    static void operator delete(void* block) noexcept { free(block); }

    /// Not copyable: the object owns its handle.
    CTable(const CTable&) = delete;
    /// Not copyable: the object owns its handle.
    CTable& operator=(const CTable&) = delete;

private:
    VorelTable* handle;
};

/// Events a database posts with POST_EVENT (see CEvents in vorel.h).
class CEvents {
public:
    /// See CEvents::CEvents in vorel.h.
    CEvents(CDataBase& db) : handle(VorelEventsNew(db.handle)) {}
    /// See CEvents::~CEvents in vorel.h.
    ~CEvents() { VorelEventsDelete(handle); }

    /// See CEvents::Listen in vorel.h.
    bool Listen(const char* const names[], int count) { return VorelEventsListen(handle, names, count) != 0; }
    /// See CEvents::WaitForEvents in vorel.h.
    int WaitForEvents(int timeoutMs) { return VorelEventsWaitForEvents(handle, timeoutMs); }
    /// See CEvents::GetEventCount in vorel.h.
    long GetEventCount(const char* name) { return VorelEventsGetEventCount(handle, name); }
    /// See CEvents::SetEventHandler in vorel.h.
    bool SetEventHandler(VorelEventHandler handler, void* context) {
        return VorelEventsSetEventHandler(handle, handler, context) != 0;
    }
    /// See CEvents::Cancel in vorel.h.
    bool Cancel() { return VorelEventsCancel(handle) != 0; }

    static void* operator new(size_t size) noexcept { return malloc(size); }  ///< null when out of memory
    static void operator delete(void* block) noexcept { free(block); }       ///< releases what new gave

    CEvents(const CEvents&) = delete;             ///< not copyable: one object, one listening
    CEvents& operator=(const CEvents&) = delete;  ///< not copyable

private:
    VorelEvents* handle;
};

#endif  // VOREL_C_CLASSES_H
