// CDataBase and CTable as inline members over the C interface (vorel_c.h),
// for C++ compilers other than the one whose ABI the library exports. Each
// object holds one handle; each member calls one C function and gives its
// result, so members, results and GetVorelLastError are the library's own
// classes'. Included by vorel.h when VOREL_C_CLASSES is defined (by default
// with _MSC_VER); do not include it alone. Only C headers are needed.
#ifndef VOREL_C_CLASSES_H
#define VOREL_C_CLASSES_H

#include <stddef.h>
#include <stdlib.h>
#include <time.h>

#include "vorel_c.h"

class CTable;

// One database, named by path: create, attach, detach, drop.
class CDataBase {
public:
    CDataBase(const char* path, const char* second = nullptr, const char* third = nullptr)
        : handle(VorelDataBaseNew(path, second, third)) {}
    ~CDataBase() { VorelDataBaseDelete(handle); }

    // Creates the database at the path with the connection parameters and
    // detaches again. A database made this way has SQL dialect 1.
    bool Create(const char* user, const char* password) { return VorelDataBaseCreate(handle, user, password) != 0; }
    // Runs a CREATE DATABASE statement (dialect 3); stays attached when asked.
    bool Create(const char* sql, bool keepAttached) {
        return VorelDataBaseCreateWithSql(handle, sql, keepAttached ? 1 : 0) != 0;
    }
    bool Connect(const char* user, const char* password, const char* third = nullptr) {
        return VorelDataBaseConnect(handle, user, password, third) != 0;
    }
    bool Disconnect() { return VorelDataBaseDisconnect(handle) != 0; }
    bool Drop() { return VorelDataBaseDrop(handle) != 0; }

    // Accepted for compatibility; the path given at construction stays in force.
    void SetChemin(const char* path) { VorelDataBaseSetChemin(handle, path); }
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

    static void* operator new(size_t size) noexcept { return malloc(size); }  // null when out of memory
    static void operator delete(void* block) noexcept { free(block); }

    CDataBase(const CDataBase&) = delete;
    CDataBase& operator=(const CDataBase&) = delete;

private:
    VorelDataBase* handle;

    friend class CTable;
    friend class CEvents;
};

// One transaction, one statement and its cursor on an attached CDataBase.
class CTable {
public:
    CTable(CDataBase& db, const char* second = nullptr) : handle(VorelTableNew(db.handle, second)) {}
    ~CTable() { VorelTableDelete(handle); }

    bool ExecImmediateQuery(const char* sql) { return VorelTableExecImmediateQuery(handle, sql) != 0; }
    bool Commit() { return VorelTableCommit(handle) != 0; }
    bool RollBack() { return VorelTableRollBack(handle) != 0; }
    bool SetTransactionOptions(const char* options) { return VorelTableSetTransactionOptions(handle, options) != 0; }

    bool ExecQuery(const char* sql) { return VorelTableExecQuery(handle, sql) != 0; }
    bool Open(const char* table, const char* second = nullptr) { return VorelTableOpen(handle, table, second) != 0; }

    bool MoveFirst() { return VorelTableMoveFirst(handle) != 0; }
    bool MoveNext() { return VorelTableMoveNext(handle) != 0; }
    bool MoveOnN(long n) { return VorelTableMoveOnN(handle, n) != 0; }
    bool IsEof() { return VorelTableIsEof(handle) != 0; }
    int GetRecordCount() { return VorelTableGetRecordCount(handle); }

    int GetNumberOfFields() { return VorelTableGetNumberOfFields(handle); }
    void GetFieldName(int index, char* dst, int len) { VorelTableGetFieldName(handle, index, dst, len); }
    int GetNumField(const char* name) { return VorelTableGetNumField(handle, name); }
    bool isFieldNull() { return VorelTableIsFieldNull(handle) != 0; }
    unsigned long GetColumnSize(int index) { return VorelTableGetColumnSize(handle, index); }
    unsigned long GetColumnSize(const char* name) { return VorelTableGetColumnSizeByName(handle, name); }

    char* GetStringValueAt(char* dst, int len, int index) { return VorelTableGetStringValueAt(handle, dst, len, index); }
    char* GetStringValueAt(char* dst, int len, const char* name) {
        return VorelTableGetStringValueAtByName(handle, dst, len, name);
    }
    bool GetBoolValueAt(bool& value, int index) {
        int read = 0;
        const int result = VorelTableGetBoolValueAt(handle, &read, index);
        value = read != 0;
        return result != 0;
    }
    bool GetBoolValueAt(bool& value, const char* name) {
        int read = 0;
        const int result = VorelTableGetBoolValueAtByName(handle, &read, name);
        value = read != 0;
        return result != 0;
    }
    short GetShortValueAt(short& value, int index) { return VorelTableGetShortValueAt(handle, &value, index); }
    short GetShortValueAt(short& value, const char* name) {
        return VorelTableGetShortValueAtByName(handle, &value, name);
    }
    long GetLongValueAt(long& value, int index) { return VorelTableGetLongValueAt(handle, &value, index); }
    long GetLongValueAt(long& value, const char* name) { return VorelTableGetLongValueAtByName(handle, &value, name); }
    float GetFloatValueAt(float& value, int index) { return VorelTableGetFloatValueAt(handle, &value, index); }
    float GetFloatValueAt(float& value, const char* name) {
        return VorelTableGetFloatValueAtByName(handle, &value, name);
    }
    double GetDoubleValueAt(double& value, int index) { return VorelTableGetDoubleValueAt(handle, &value, index); }
    double GetDoubleValueAt(double& value, const char* name) {
        return VorelTableGetDoubleValueAtByName(handle, &value, name);
    }
    float GetNumericValueAt(float& value, int index) { return VorelTableGetNumericValueAt(handle, &value, index); }
    float GetNumericValueAt(float& value, const char* name) {
        return VorelTableGetNumericValueAtByName(handle, &value, name);
    }
    // BIGINT, INTEGER and SMALLINT at scale 0, whole. (VorelInt64 is long
    // long to every compiler that has it.)
    long long GetInt64ValueAt(long long& value, int index) { return VorelTableGetInt64ValueAt(handle, &value, index); }
    long long GetInt64ValueAt(long long& value, const char* name) {
        return VorelTableGetInt64ValueAtByName(handle, &value, name);
    }
    // NUMERIC and DECIMAL in their own units; FLOAT and DOUBLE PRECISION as stored.
    double GetDecimalValueAt(double& value, int index) { return VorelTableGetDecimalValueAt(handle, &value, index); }
    double GetDecimalValueAt(double& value, const char* name) {
        return VorelTableGetDecimalValueAtByName(handle, &value, name);
    }
    // DATE, TIME and TIMESTAMP, decoded by the client; the ten-thousandths
    // of a second go to *fraction when given.
    bool GetTimestampValueAt(struct tm& value, int index, int* fraction = nullptr) {
        return VorelTableGetTimestampValueAt(handle, &value, index, fraction) != 0;
    }
    bool GetTimestampValueAt(struct tm& value, const char* name, int* fraction = nullptr) {
        return VorelTableGetTimestampValueAtByName(handle, &value, name, fraction) != 0;
    }

    unsigned long GetBlobSize(int index) { return VorelTableGetBlobSize(handle, index); }
    unsigned long GetBlobSize(const char* name) { return VorelTableGetBlobSizeByName(handle, name); }
    char* GetBlobValueAt(char* dst, unsigned long len, int index) {
        return VorelTableGetBlobValueAt(handle, dst, len, index);
    }
    char* GetBlobValueAt(char* dst, unsigned long len, const char* name) {
        return VorelTableGetBlobValueAtByName(handle, dst, len, name);
    }

    // Any column's value as text; a column's SQL type and scale; the rows the
    // last statement changed.
    char* GetTextValueAt(char* dst, int len, int index) { return VorelTableGetTextValueAt(handle, dst, len, index); }
    char* GetTextValueAt(char* dst, int len, const char* name) {
        return VorelTableGetTextValueAtByName(handle, dst, len, name);
    }
    int GetColumnType(int index) { return VorelTableGetColumnType(handle, index); }
    int GetColumnScale(int index) { return VorelTableGetColumnScale(handle, index); }
    long long GetRowsAffected() { return VorelTableGetRowsAffected(handle); }

    // Values for the statement's ? markers, by position; see vorel.h.
    bool SetStringParamAt(const char* value, int index) { return VorelTableSetStringParamAt(handle, value, index) != 0; }
    bool SetStringParamAt(const char* value, int len, int index) {
        return VorelTableSetStringParamAtWithLength(handle, value, len, index) != 0;
    }
    bool SetShortParamAt(short value, int index) { return VorelTableSetShortParamAt(handle, value, index) != 0; }
    bool SetLongParamAt(long value, int index) { return VorelTableSetLongParamAt(handle, value, index) != 0; }
    bool SetInt64ParamAt(long long value, int index) { return VorelTableSetInt64ParamAt(handle, value, index) != 0; }
    bool SetDoubleParamAt(double value, int index) { return VorelTableSetDoubleParamAt(handle, value, index) != 0; }
    bool SetBoolParamAt(bool value, int index) { return VorelTableSetBoolParamAt(handle, value ? 1 : 0, index) != 0; }
    bool SetTimestampParamAt(const struct tm& value, int index, int fraction = 0) {
        return VorelTableSetTimestampParamAt(handle, &value, index, fraction) != 0;
    }
    bool SetBlobParamAt(const char* data, unsigned long len, int index) {
        return VorelTableSetBlobParamAt(handle, data, len, index) != 0;
    }
    bool SetNullParamAt(int index) { return VorelTableSetNullParamAt(handle, index) != 0; }
    void ClearParams() { VorelTableClearParams(handle); }
    bool ReExecQuery() { return VorelTableReExecQuery(handle) != 0; }
    bool PrepareBatch(const char* sql) { return VorelTablePrepareBatch(handle, sql) != 0; }
    bool AddBatch() { return VorelTableAddBatch(handle) != 0; }
    long ExecBatch() { return VorelTableExecBatch(handle); }

    // Blobs in pieces (vorel.h's CTable describes them).
    bool OpenBlobAt(int index) { return VorelTableOpenBlobAt(handle, index) != 0; }
    bool OpenBlobAt(const char* name) { return VorelTableOpenBlobAtByName(handle, name) != 0; }
    long ReadBlob(char* dst, long len) { return VorelTableReadBlob(handle, dst, len); }
    bool SeekBlob(long long offset) { return VorelTableSeekBlob(handle, offset) != 0; }
    bool CloseBlob() { return VorelTableCloseBlob(handle) != 0; }
    bool BeginBlobParamAt(int index, bool stream = false) {
        return VorelTableBeginBlobParamAt(handle, index, stream ? 1 : 0) != 0;
    }
    bool WriteBlobParam(const char* data, long len) { return VorelTableWriteBlobParam(handle, data, len) != 0; }

    static void* operator new(size_t size) noexcept { return malloc(size); }  // null when out of memory
    static void operator delete(void* block) noexcept { free(block); }

    CTable(const CTable&) = delete;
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
