// vorel: a small object interface to Firebird databases (CDataBase, CTable).
//
// The Firebird client is loaded at run time from the path named in the
// configuration file beside this library (libvorel.ini, section ConfigPath,
// key PathName). No operation throws: failures come back as false, zero, -1
// or an empty result.
#ifndef VOREL_H
#define VOREL_H

#include <cstddef>
#include <ctime>

#if defined(_WIN32)
#if defined(VOREL_BUILDING)
#define VOREL_API __declspec(dllexport)
#else
#define VOREL_API __declspec(dllimport)
#endif
#else
#define VOREL_API __attribute__((visibility("default")))
#endif

// Client handles, declared with the width the client gives them so that this
// header does not need the client's own header.
#if defined(_LP64) || defined(__LP64__) || defined(__arch64__) || defined(_WIN64)
typedef unsigned int VorelHandle;
#else
typedef void* VorelHandle;
#endif

class CTable;

namespace vorel {
class LiveTables;
class CallWatch;
}

// One database, named by path: create, attach, detach, drop.
class VOREL_API CDataBase {
public:
    CDataBase(const char* path, const char* second = nullptr, const char* third = nullptr);
    ~CDataBase();

    // Creates the database at the path with the connection parameters and
    // detaches again. A database made this way has SQL dialect 1.
    bool Create(const char* user, const char* password);
    // Runs a CREATE DATABASE statement (dialect 3); stays attached when asked.
    bool Create(const char* sql, bool keepAttached);
    bool Connect(const char* user, const char* password, const char* third = nullptr);
    bool Disconnect();
    bool Drop();

    // Accepted for compatibility; the path given at construction stays in force.
    void SetChemin(const char* path);
    void SetCheminPrive(const char* path);

    static void* operator new(std::size_t size) noexcept;  // null when out of memory
    static void operator delete(void* block) noexcept;

    CDataBase(const CDataBase&) = delete;
    CDataBase& operator=(const CDataBase&) = delete;

private:
    CDataBase();

    char* path;
    VorelHandle dbHandle;

    friend class CTable;
    friend class vorel::CallWatch;
};

// One transaction, one statement and its cursor on an attached CDataBase.
class VOREL_API CTable {
public:
    CTable(CDataBase& db, const char* second = nullptr);
    ~CTable();

    bool ExecImmediateQuery(const char* sql);
    bool Commit();
    bool RollBack();

    bool ExecQuery(const char* sql);
    bool Open(const char* table, const char* second = nullptr);

    bool MoveFirst();
    bool MoveNext();
    bool MoveOnN(long n);
    bool IsEof();
    int GetRecordCount();

    int GetNumberOfFields();
    void GetFieldName(int index, char* dst, int len);
    int GetNumField(const char* name);
    bool isFieldNull();
    unsigned long GetColumnSize(int index);
    unsigned long GetColumnSize(const char* name);

    char* GetStringValueAt(char* dst, int len, int index);
    char* GetStringValueAt(char* dst, int len, const char* name);
    bool GetBoolValueAt(bool& value, int index);
    bool GetBoolValueAt(bool& value, const char* name);
    short GetShortValueAt(short& value, int index);
    short GetShortValueAt(short& value, const char* name);
    long GetLongValueAt(long& value, int index);
    long GetLongValueAt(long& value, const char* name);
    float GetFloatValueAt(float& value, int index);
    float GetFloatValueAt(float& value, const char* name);
    double GetDoubleValueAt(double& value, int index);
    double GetDoubleValueAt(double& value, const char* name);
    float GetNumericValueAt(float& value, int index);
    float GetNumericValueAt(float& value, const char* name);
    // BIGINT, INTEGER and SMALLINT at scale 0, whole.
    long long GetInt64ValueAt(long long& value, int index);
    long long GetInt64ValueAt(long long& value, const char* name);
    // NUMERIC and DECIMAL in their own units (the integer divided by the
    // power of ten of its scale, rounded once); FLOAT and DOUBLE PRECISION as
    // stored, whatever their scale.
    double GetDecimalValueAt(double& value, int index);
    double GetDecimalValueAt(double& value, const char* name);
    // DATE, TIME and TIMESTAMP, decoded by the client: a DATE has zero time
    // fields, a TIME the date fields of 1 January 1900. The ten-thousandths
    // of a second go to *fraction when given. False, with value cleared, for
    // NULL, any other type, or a client without the decoding functions.
    bool GetTimestampValueAt(struct tm& value, int index, int* fraction = nullptr);
    bool GetTimestampValueAt(struct tm& value, const char* name, int* fraction = nullptr);

    unsigned long GetBlobSize(int index);
    unsigned long GetBlobSize(const char* name);
    char* GetBlobValueAt(char* dst, unsigned long len, int index);
    char* GetBlobValueAt(char* dst, unsigned long len, const char* name);

    static void* operator new(std::size_t size) noexcept;  // null when out of memory
    static void operator delete(void* block) noexcept;

    CTable(const CTable&) = delete;
    CTable& operator=(const CTable&) = delete;

private:
    bool InitTransaction();
    bool InitStatement();
    void DropStatement();
    void ReleaseQuery();
    void ReleaseSQLDA();
    void CleanAll();

    bool InitOutSQLDA(int count);
    bool PrepareQuery(const char* sql);
    bool ReExecPreparedQuery();

    void InitNewCursorName();
    bool MoveToFirstRow(bool& failed);

    bool IsIndexInRange(int index);

    // Closes the open cursor only, leaving the transaction as it is.
    void CloseCursor();
    // Ends the work as destruction does, before the database goes; with the
    // database then taken away, every later operation fails and destruction
    // calls nothing.
    void LeaveDatabase();
    // The attachment was aborted: forgets every handle held on it, calling
    // nothing; the next operation starts afresh once the database is
    // connected again.
    void ForgetAttachment();

    CDataBase* database;
    char* query;
    void* outDescriptor;  // the client's XSQLDA, with its column buffers
    VorelHandle transaction;
    VorelHandle statement;
    char cursorName[7];
    bool cursorOpen;
    bool eof;
    bool prepared;
    bool executed;
    bool lastValueNull;
    void* nameLookup;  // what by-name look-ups know of the described columns
    // Links of the library's list of live tables.
    CTable* previousLive;
    CTable* nextLive;

    friend class vorel::LiveTables;
};

// Destroys the client table and unloads the client library; the next
// operation loads it again, reading the configuration file afresh.
extern "C" VOREL_API void KillVorelInstance();

// Why the calling thread's last operation failed: the client's first error
// code (e.g. 335544344) and its text, every line of it; or -1 and the
// library's own reason for a failure with no client call. 0 and an empty
// text when that operation did not fail. dst gets at most len - 1
// characters and a terminator; a null dst or a len below 1 writes nothing.
extern "C" VOREL_API long GetVorelLastError(char* dst, int len);

#endif  // VOREL_H
