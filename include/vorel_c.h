/** \file
 * vorel's C interface: the members of CDataBase and CTable as plain C
 * functions, for hosts in C, hosts built with another C++ compiler than the
 * library's (Microsoft's, whose name mangling and class layout differ from
 * GCC's), and other languages (Delphi, C#, Python's ctypes).
 *
 * It compiles as C89 and as C++, and needs only C headers. Every function
 * uses the C calling convention (cdecl on 32-bit Windows, the platform's own
 * elsewhere), named by VOREL_CALL, and is exported undecorated from
 * libvorel.so and vorel.dll (vorel.def lists the DLL's).
 *
 * Names: Vorel, the class (DataBase or Table), then the member's name with
 * its first letter in capitals (isFieldNull: VorelTableIsFieldNull). New
 * is the constructor and Delete the destructor. Of two overloads, the one
 * taking a column name adds ByName (GetLongValueAt(long&, const char*):
 * VorelTableGetLongValueAtByName); any other second overload adds With and
 * what it takes (Create(sql, keepAttached): VorelDataBaseCreateWithSql).
 *
 * Types: an opaque handle stands for each object (VorelDataBase*,
 * VorelTable*); int for bool (0 false, 1 true); a pointer for each reference
 * the member takes; VorelInt64 for long long. Every other type is the
 * member's own.
 *
 * Results: each function forwards to its member and gives exactly what the
 * member gives, with the same effect on GetVorelLastError (see vorel.h and
 * the guides in docs/). A null handle is a failure, never a crash: the function gives
 * the member's failure result (0, -1, an empty text), and the functions whose
 * members record why they fail (create, attach, detach, drop, the
 * statements, commit and roll back, the moves, the counts (rows affected
 * too), the blob readers and the text reader) record it as the library's reason (-1). A
 * reader given a null output pointer where the member takes a reference
 * reads the value as the member does and gives it as its result, storing it
 * nowhere.
 *
 * Threads: a handle is used by one thread at a time, as its object is, and
 * a table's handle with its database's counts as one; separate handles work
 * at once in separate threads. GetVorelLastError() is each thread's own.
 */
#ifndef VOREL_C_H
#define VOREL_C_H

#include <time.h>

#if !defined(VOREL_API)
/** Marks what the library exports: dllexport while the library builds,
 * dllimport for a Windows host, default visibility elsewhere. */
#if defined(_WIN32)
#if defined(VOREL_BUILDING)
#define VOREL_API __declspec(dllexport)
#else
#define VOREL_API __declspec(dllimport)
#endif
#else
#define VOREL_API __attribute__((visibility("default")))
#endif
#endif

/** The C calling convention, for every function of the interface: __cdecl on
 * 32-bit Windows, the platform's own elsewhere. */
#if defined(_WIN32) && !defined(_WIN64)
#define VOREL_CALL __cdecl
#else
#define VOREL_CALL
#endif

/** A 64-bit integer in C89, which has no long long (long long to every
 * compiler that has it). */
#if defined(_MSC_VER) || defined(__BORLANDC__)
typedef __int64 VorelInt64;
#elif defined(__GNUC__)
__extension__ typedef long long VorelInt64;
#else
typedef long long VorelInt64;
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** A CDataBase, seen only through a pointer: VorelDataBaseNew() makes one,
 * VorelDataBaseDelete() ends it. */
typedef struct VorelDataBase VorelDataBase;
/** A CTable, seen only through a pointer: VorelTableNew() makes one,
 * VorelTableDelete() ends it. */
typedef struct VorelTable VorelTable;

/* ---- CDataBase: one database, named by path. ---- */

/** new CDataBase(path, second, third) (see CDataBase::CDataBase): null when
 * out of memory. No client call. */
VOREL_API VorelDataBase* VOREL_CALL VorelDataBaseNew(const char* path, const char* second, const char* third);
/** delete (see CDataBase::~CDataBase): ends the work of the database's
 * tables, then detaches. A null handle does nothing. */
VOREL_API void VOREL_CALL VorelDataBaseDelete(VorelDataBase* db);

/** CDataBase::Create(const char*, const char*): creates the database at the
 * path with the connection parameters and detaches again (SQL dialect 1).
 * 1 on success, 0 on failure (see GetVorelLastError()). */
VOREL_API int VOREL_CALL VorelDataBaseCreate(VorelDataBase* db, const char* user, const char* password);
/** CDataBase::Create(const char*, bool): runs a CREATE DATABASE statement
 * (dialect 3); stays attached when keepAttached is not 0. 1 on success, 0 on
 * failure. */
VOREL_API int VOREL_CALL VorelDataBaseCreateWithSql(VorelDataBase* db, const char* sql, int keepAttached);
/** CDataBase::Connect: attaches. 1 on success, 0 on failure. */
VOREL_API int VOREL_CALL VorelDataBaseConnect(VorelDataBase* db, const char* user, const char* password,
                                              const char* third);
/** CDataBase::Disconnect: detaches. 1 on success (nothing attached too), 0
 * on failure. */
VOREL_API int VOREL_CALL VorelDataBaseDisconnect(VorelDataBase* db);
/** CDataBase::Drop: drops the attached database. 1 on success, 0 on failure. */
VOREL_API int VOREL_CALL VorelDataBaseDrop(VorelDataBase* db);
/** CDataBase::SetChemin: accepted for compatibility; the path given at
 * construction stays in force. */
VOREL_API void VOREL_CALL VorelDataBaseSetChemin(VorelDataBase* db, const char* path);
/** CDataBase::SetCheminPrive: accepted for compatibility; the path given at
 * construction stays in force. */
VOREL_API void VOREL_CALL VorelDataBaseSetCheminPrive(VorelDataBase* db, const char* path);

/* ---- CDataBase: a second server. ---- */

/** AddFailover(path): a database path (another server's, e.g. the same
 * database's replica) that VorelDataBaseConnect tries, in the order added,
 * when the paths before it cannot be reached (network errors, a lost or
 * rejected connection, a database shut down); a refusal of the credentials
 * fails at once. No client call. 0, adding nothing, for a null or empty
 * path, one past 32,767 bytes, out of memory, and a null handle; then -1
 * and the reason in GetVorelLastError. Safe from any thread. */
VOREL_API int VOREL_CALL VorelDataBaseAddFailover(VorelDataBase* db, const char* path);
/** GetAttachedPath: the path of the attachment held now, cut to len - 1
 * characters and terminated; the empty text when not attached (-1 and the
 * reason in GetVorelLastError) and for a null handle. A null dst or a len
 * below 1 writes nothing. No client call. */
VOREL_API void VOREL_CALL VorelDataBaseGetAttachedPath(VorelDataBase* db, char* dst, int len);
/** GetReplicaMode: 0 not a replica, 1 a read-only replica, 2 a read-write
 * replica, asked of the server (one round trip); -1 when not attached, when
 * the call fails, for a server before Firebird 4 (which cannot tell) and for
 * a null handle, with the reason in GetVorelLastError. */
VOREL_API int VOREL_CALL VorelDataBaseGetReplicaMode(VorelDataBase* db);

/* ---- CDataBase and the service manager: backup, restore and checks. ---- */

/** The callback of VorelDataBaseBackup, VorelDataBaseRestore and
 * VorelDataBaseValidate: called on the calling thread with each line of the
 * service's output, without its line end, as it comes (see CDataBase::Backup
 * in vorel.h). */
typedef void (VOREL_CALL* VorelProgress)(void* context, const char* line);

/** CDataBase::Backup: 1 when the backup of the database into file is made,
 * else 0 with the reason in GetVorelLastError (a file that exists is never
 * replaced); onHost not 0 streams it to this process and writes file here.
 * A null handle fails (recorded). */
VOREL_API int VOREL_CALL VorelDataBaseBackup(VorelDataBase* db, const char* user, const char* password,
                                             const char* file, int onHost, VorelProgress progress, void* context);
/** CDataBase::Restore: 1 when the database is made from the backup file,
 * else 0 with the reason; an existing database is replaced only when replace
 * is not 0, and never while the object is attached. A null handle fails
 * (recorded). */
VOREL_API int VOREL_CALL VorelDataBaseRestore(VorelDataBase* db, const char* user, const char* password,
                                              const char* file, int onHost, int replace, VorelProgress progress,
                                              void* context);
/** CDataBase::Validate: 1 when the full validation finds no error, else 0,
 * GetVorelLastError saying how many it found (or why it could not run). A
 * null handle fails (recorded). */
VOREL_API int VOREL_CALL VorelDataBaseValidate(VorelDataBase* db, const char* user, const char* password,
                                               VorelProgress progress, void* context);
/** CDataBase::Sweep: 1 when the sweep ran, else 0 with the reason. A null
 * handle fails (recorded). */
VOREL_API int VOREL_CALL VorelDataBaseSweep(VorelDataBase* db, const char* user, const char* password);
/** CDataBase::GetStatistics: 1 with the header page statistics in dst (cut
 * to len - 1 bytes and terminated), else 0 with dst empty (nothing written
 * for a null dst or a len below 1). A null handle fails (recorded), leaving
 * dst empty. */
VOREL_API int VOREL_CALL VorelDataBaseGetStatistics(VorelDataBase* db, const char* user, const char* password,
                                                    char* dst, int len);

/* ---- CTable: one transaction, one statement and its cursor. ---- */

/** new CTable(*db, second) (see CTable::CTable): starts a transaction on an
 * attached database. Null when out of memory, and for a null db (a failure,
 * recorded). */
VOREL_API VorelTable* VOREL_CALL VorelTableNew(VorelDataBase* db, const char* second);
/** delete (see CTable::~CTable): commits pending work, releases the
 * statement. Null: nothing. */
VOREL_API void VOREL_CALL VorelTableDelete(VorelTable* table);

/** CTable::ExecImmediateQuery: runs one statement that returns no rows. 1 on
 * success, 0 on failure. */
VOREL_API int VOREL_CALL VorelTableExecImmediateQuery(VorelTable* table, const char* sql);
/** CTable::Commit: commits the table's transaction. 1 on success, 0 on
 * failure. */
VOREL_API int VOREL_CALL VorelTableCommit(VorelTable* table);
/** CTable::RollBack: rolls the table's transaction back. 1 on success, 0 on
 * failure. */
VOREL_API int VOREL_CALL VorelTableRollBack(VorelTable* table);
/** CTable::SetTransactionOptions: the options of the table's transactions,
 * in the words of Firebird's SET TRANSACTION ("READ COMMITTED NO WAIT",
 * "SNAPSHOT LOCK TIMEOUT 5", "READ ONLY", ...); null or blank: the default
 * again. On an attached database the transaction starts with them at once,
 * in place of an open one that has run no statement. 0, changing nothing,
 * when the open transaction has run a statement, when the server refuses
 * them, and for text that is more than the options of one SET TRANSACTION
 * (a ;, a comment), which the server never sees. */
VOREL_API int VOREL_CALL VorelTableSetTransactionOptions(VorelTable* table, const char* options);

/** CTable::ExecQuery: prepares and runs the query and stands on its first
 * row. 1 on success (an empty result too), 0 on failure. */
VOREL_API int VOREL_CALL VorelTableExecQuery(VorelTable* table, const char* sql);
/** CTable::Open: runs SELECT * FROM name, for a table name only. 1 on
 * success, 0 on failure. */
VOREL_API int VOREL_CALL VorelTableOpen(VorelTable* table, const char* name, const char* second);

/** CTable::MoveFirst: stands on the first row again. 1 on a row, else 0. */
VOREL_API int VOREL_CALL VorelTableMoveFirst(VorelTable* table);
/** CTable::MoveNext: moves to the next row. 1 on a row, else 0. */
VOREL_API int VOREL_CALL VorelTableMoveNext(VorelTable* table);
/** CTable::MoveOnN: stands on row n, counting from 1. 1 on a row, else 0. */
VOREL_API int VOREL_CALL VorelTableMoveOnN(VorelTable* table, long n);
/** CTable::IsEof: 1 with no current row, and for a null handle. */
VOREL_API int VOREL_CALL VorelTableIsEof(VorelTable* table);
/** CTable::GetRecordCount: the number of rows of the result; 0 on failure. */
VOREL_API int VOREL_CALL VorelTableGetRecordCount(VorelTable* table);

/** CTable::GetNumberOfFields: -1 with no described query, and for a null
 * handle. */
VOREL_API int VOREL_CALL VorelTableGetNumberOfFields(VorelTable* table);
/** CTable::GetFieldName: the column's label, cut to len - 1 characters and
 * always terminated (zeros up to len); the empty text for an index without a
 * column and for a null handle. A null dst or a len below 1 writes nothing. */
VOREL_API void VOREL_CALL VorelTableGetFieldName(VorelTable* table, int index, char* dst, int len);
/** CTable::GetNumField: the index of the first column labelled name; -1 for
 * none and for a null handle. */
VOREL_API int VOREL_CALL VorelTableGetNumField(VorelTable* table, const char* name);
/** CTable::isFieldNull: whether the last value read was NULL; 0 for a null
 * handle. */
VOREL_API int VOREL_CALL VorelTableIsFieldNull(VorelTable* table);
/** CTable::GetColumnSize(int): the column's width in bytes; 0 for none. */
VOREL_API unsigned long VOREL_CALL VorelTableGetColumnSize(VorelTable* table, int index);
/** CTable::GetColumnSize(const char*): by the column's label. */
VOREL_API unsigned long VOREL_CALL VorelTableGetColumnSizeByName(VorelTable* table, const char* name);

/* The readers (see the guide docs/reading.md): each clears its output first
 * and gives its final content; ByName reads the column by its label. */

/** CTable::GetStringValueAt: CHAR and VARCHAR as text; gives dst. */
VOREL_API char* VOREL_CALL VorelTableGetStringValueAt(VorelTable* table, char* dst, int len, int index);
/** CTable::GetStringValueAt by the column's label. */
VOREL_API char* VOREL_CALL VorelTableGetStringValueAtByName(VorelTable* table, char* dst, int len, const char* name);
/** CTable::GetBoolValueAt: 1 for true, 0 for false and on failure. */
VOREL_API int VOREL_CALL VorelTableGetBoolValueAt(VorelTable* table, int* value, int index);
/** CTable::GetBoolValueAt by the column's label. */
VOREL_API int VOREL_CALL VorelTableGetBoolValueAtByName(VorelTable* table, int* value, const char* name);
/** CTable::GetShortValueAt: SMALLINT; 0 on failure. */
VOREL_API short VOREL_CALL VorelTableGetShortValueAt(VorelTable* table, short* value, int index);
/** CTable::GetShortValueAt by the column's label. */
VOREL_API short VOREL_CALL VorelTableGetShortValueAtByName(VorelTable* table, short* value, const char* name);
/** CTable::GetLongValueAt: INTEGER and SMALLINT; 0 on failure. */
VOREL_API long VOREL_CALL VorelTableGetLongValueAt(VorelTable* table, long* value, int index);
/** CTable::GetLongValueAt by the column's label. */
VOREL_API long VOREL_CALL VorelTableGetLongValueAtByName(VorelTable* table, long* value, const char* name);
/** CTable::GetFloatValueAt: FLOAT; 0 on failure. */
VOREL_API float VOREL_CALL VorelTableGetFloatValueAt(VorelTable* table, float* value, int index);
/** CTable::GetFloatValueAt by the column's label. */
VOREL_API float VOREL_CALL VorelTableGetFloatValueAtByName(VorelTable* table, float* value, const char* name);
/** CTable::GetDoubleValueAt: DOUBLE PRECISION; 0 on failure. */
VOREL_API double VOREL_CALL VorelTableGetDoubleValueAt(VorelTable* table, double* value, int index);
/** CTable::GetDoubleValueAt by the column's label. */
VOREL_API double VOREL_CALL VorelTableGetDoubleValueAtByName(VorelTable* table, double* value, const char* name);
/** CTable::GetNumericValueAt: a scaled number as a float; 0 on failure. */
VOREL_API float VOREL_CALL VorelTableGetNumericValueAt(VorelTable* table, float* value, int index);
/** CTable::GetNumericValueAt by the column's label. */
VOREL_API float VOREL_CALL VorelTableGetNumericValueAtByName(VorelTable* table, float* value, const char* name);
/** CTable::GetInt64ValueAt: BIGINT, INTEGER and SMALLINT at scale 0, whole;
 * 0 on failure. */
VOREL_API VorelInt64 VOREL_CALL VorelTableGetInt64ValueAt(VorelTable* table, VorelInt64* value, int index);
/** CTable::GetInt64ValueAt by the column's label. */
VOREL_API VorelInt64 VOREL_CALL VorelTableGetInt64ValueAtByName(VorelTable* table, VorelInt64* value,
                                                                const char* name);
/** CTable::GetDecimalValueAt: NUMERIC and DECIMAL in their own units; FLOAT
 * and DOUBLE PRECISION as stored; 0 on failure. */
VOREL_API double VOREL_CALL VorelTableGetDecimalValueAt(VorelTable* table, double* value, int index);
/** CTable::GetDecimalValueAt by the column's label. */
VOREL_API double VOREL_CALL VorelTableGetDecimalValueAtByName(VorelTable* table, double* value, const char* name);
/** CTable::GetTimestampValueAt: DATE, TIME and TIMESTAMP, decoded by the
 * client; the ten-thousandths of a second to *fraction when fraction is not
 * null. 1 when it read a value, else 0. */
VOREL_API int VOREL_CALL VorelTableGetTimestampValueAt(VorelTable* table, struct tm* value, int index, int* fraction);
/** CTable::GetTimestampValueAt by the column's label. */
VOREL_API int VOREL_CALL VorelTableGetTimestampValueAtByName(VorelTable* table, struct tm* value, const char* name,
                                                             int* fraction);

/** CTable::GetBlobSize: the room a value needs; 0 for NULL and on failure. */
VOREL_API unsigned long VOREL_CALL VorelTableGetBlobSize(VorelTable* table, int index);
/** CTable::GetBlobSize by the column's label. */
VOREL_API unsigned long VOREL_CALL VorelTableGetBlobSizeByName(VorelTable* table, const char* name);
/** CTable::GetBlobValueAt: copies a value's bytes into dst; gives dst. */
VOREL_API char* VOREL_CALL VorelTableGetBlobValueAt(VorelTable* table, char* dst, unsigned long len, int index);
/** CTable::GetBlobValueAt by the column's label. */
VOREL_API char* VOREL_CALL VorelTableGetBlobValueAtByName(VorelTable* table, char* dst, unsigned long len,
                                                          const char* name);

/** CTable::GetTextValueAt: any column's value as text, cut to len - 1 bytes
 * and terminated; gives dst. */
VOREL_API char* VOREL_CALL VorelTableGetTextValueAt(VorelTable* table, char* dst, int len, int index);
/** CTable::GetTextValueAt by the column's label. */
VOREL_API char* VOREL_CALL VorelTableGetTextValueAtByName(VorelTable* table, char* dst, int len, const char* name);
/** CTable::GetColumnType: a column's SQL type, one of ::VorelColumnType; 0
 * for an index naming no column, and for a null handle. */
VOREL_API int VOREL_CALL VorelTableGetColumnType(VorelTable* table, int index);
/** CTable::GetColumnScale: a number column's scale; 0 for the other types,
 * for an index naming no column, and for a null handle. */
VOREL_API int VOREL_CALL VorelTableGetColumnScale(VorelTable* table, int index);
/** CTable::GetRowsAffected: the rows the last statement inserted, updated
 * and deleted; -1 when not known, and for a null handle. */
VOREL_API VorelInt64 VOREL_CALL VorelTableGetRowsAffected(VorelTable* table);

/** The column types CTable::GetColumnType gives: the client's SQL type
 * codes, without the flag that marks a column that may be NULL. NUMERIC and
 * DECIMAL are SMALLINT, INTEGER or BIGINT with a scale below 0 (of 19 to 38
 * digits: INT128). The last seven are Firebird 4's, read natively by a
 * Firebird 4 or later client; the two extended time zone types come only
 * with a DataTypeBind naming them. */
enum VorelColumnType {
    VOREL_TYPE_VARCHAR = 448,          /**< VARCHAR(n) */
    VOREL_TYPE_CHAR = 452,             /**< CHAR(n) */
    VOREL_TYPE_DOUBLE = 480,           /**< DOUBLE PRECISION (and a dialect 1 NUMERIC of more than 9 digits) */
    VOREL_TYPE_FLOAT = 482,            /**< FLOAT */
    VOREL_TYPE_INTEGER = 496,          /**< INTEGER, and NUMERIC or DECIMAL of 5 to 9 digits */
    VOREL_TYPE_SMALLINT = 500,         /**< SMALLINT, and NUMERIC or DECIMAL of up to 4 digits */
    VOREL_TYPE_TIMESTAMP = 510,        /**< TIMESTAMP */
    VOREL_TYPE_BLOB = 520,             /**< BLOB, text or binary */
    VOREL_TYPE_ARRAY = 540,            /**< an array column (not read by the readers) */
    VOREL_TYPE_TIME = 560,             /**< TIME */
    VOREL_TYPE_DATE = 570,             /**< DATE */
    VOREL_TYPE_BIGINT = 580,           /**< BIGINT, and NUMERIC or DECIMAL of 10 to 18 digits */
    VOREL_TYPE_BOOLEAN = 32764,        /**< BOOLEAN */
    VOREL_TYPE_TIMESTAMP_TZ_EX = 32748, /**< TIMESTAMP WITH TIME ZONE, extended form (DataTypeBind) */
    VOREL_TYPE_TIME_TZ_EX = 32750,     /**< TIME WITH TIME ZONE, extended form (DataTypeBind) */
    VOREL_TYPE_INT128 = 32752,         /**< INT128, and NUMERIC or DECIMAL of 19 to 38 digits */
    VOREL_TYPE_TIMESTAMP_TZ = 32754,   /**< TIMESTAMP WITH TIME ZONE */
    VOREL_TYPE_TIME_TZ = 32756,        /**< TIME WITH TIME ZONE */
    VOREL_TYPE_DECFLOAT16 = 32760,     /**< DECFLOAT(16) */
    VOREL_TYPE_DECFLOAT34 = 32762      /**< DECFLOAT(34) */
};

/* Values for the statement's ? markers, by position (from 0, in the order
 * the markers appear in the text, up to 32,766): copied when set, kept until
 * set again or VorelTableClearParams, and sent by every execution that
 * follows. A null value or data pointer sets NULL. Each gives 1 when the
 * value is set, 0 on failure. See CTable::SetStringParamAt. */

/** CTable::SetStringParamAt(const char*, int): text up to its terminator. */
VOREL_API int VOREL_CALL VorelTableSetStringParamAt(VorelTable* table, const char* value, int index);
/** CTable::SetStringParamAt(const char*, int, int): len bytes of text. */
VOREL_API int VOREL_CALL VorelTableSetStringParamAtWithLength(VorelTable* table, const char* value, int len,
                                                              int index);
/** CTable::SetShortParamAt: a SMALLINT. */
VOREL_API int VOREL_CALL VorelTableSetShortParamAt(VorelTable* table, short value, int index);
/** CTable::SetLongParamAt: an INTEGER (BIGINT beyond 32 bits). */
VOREL_API int VOREL_CALL VorelTableSetLongParamAt(VorelTable* table, long value, int index);
/** CTable::SetInt64ParamAt: a BIGINT. */
VOREL_API int VOREL_CALL VorelTableSetInt64ParamAt(VorelTable* table, VorelInt64 value, int index);
/** CTable::SetDoubleParamAt: a DOUBLE PRECISION. */
VOREL_API int VOREL_CALL VorelTableSetDoubleParamAt(VorelTable* table, double value, int index);
/** CTable::SetBoolParamAt: a BOOLEAN, true for any value but 0. */
VOREL_API int VOREL_CALL VorelTableSetBoolParamAt(VorelTable* table, int value, int index);
/** CTable::SetTimestampParamAt: a TIMESTAMP. A null value is no timestamp: 0. */
VOREL_API int VOREL_CALL VorelTableSetTimestampParamAt(VorelTable* table, const struct tm* value, int index,
                                                       int fraction);
/** CTable::SetBlobParamAt: len bytes, written into a new blob at each execution. */
VOREL_API int VOREL_CALL VorelTableSetBlobParamAt(VorelTable* table, const char* data, unsigned long len, int index);
/** CTable::SetNullParamAt: NULL. */
VOREL_API int VOREL_CALL VorelTableSetNullParamAt(VorelTable* table, int index);
/** CTable::ClearParams: forgets every value. */
VOREL_API void VOREL_CALL VorelTableClearParams(VorelTable* table);
/** CTable::ReExecQuery: runs the statement the last VorelTableExecQuery
 * prepared once more, with the values as they are now, without preparing it
 * again. 1 on success, 0 on failure. */
VOREL_API int VOREL_CALL VorelTableReExecQuery(VorelTable* table);

/** CTable::PrepareBatch: a statement prepared for rows of values run
 * together. 1 on success, 0 on failure. */
VOREL_API int VOREL_CALL VorelTablePrepareBatch(VorelTable* table, const char* sql);
/** CTable::AddBatch: the values set now as one row. 1 on success, 0 on
 * failure. */
VOREL_API int VOREL_CALL VorelTableAddBatch(VorelTable* table);
/** CTable::ExecBatch: the rows run, or -1 (a null handle too) with the
 * failing row's position in GetVorelLastError(). */
VOREL_API long VOREL_CALL VorelTableExecBatch(VorelTable* table);

/* ---- Blobs in pieces (see CTable's OpenBlobAt and the members after it in
 * vorel.h, whose results and reasons these give; 0 false, 1 true). A null
 * handle fails each, recorded as for the other table functions. ---- */

/** Opens the current row's blob of column @p index for reading in pieces:
 *  1, or 0 with the reason in GetVorelLastError (a NULL too, with
 *  VorelTableIsFieldNull then 1). Not safe on one table from several
 *  threads at once. */
VOREL_API int VOREL_CALL VorelTableOpenBlobAt(VorelTable* table, int index);
/** VorelTableOpenBlobAt for the column named @p name. */
VOREL_API int VOREL_CALL VorelTableOpenBlobAtByName(VorelTable* table, const char* name);
/** Reads up to @p len bytes of the open blob into @p dst: the bytes read, 0
 *  at the end, -1 with the reason in GetVorelLastError. */
VOREL_API long VOREL_CALL VorelTableReadBlob(VorelTable* table, char* dst, long len);
/** Moves the open stream blob's read position to @p offset: 1, or 0 with the
 *  reason (a segmented blob, an offset past the end). */
VOREL_API int VOREL_CALL VorelTableSeekBlob(VorelTable* table, VorelInt64 offset);
/** Closes the blob open for reading: 1, or 0 when none is open. */
VOREL_API int VOREL_CALL VorelTableCloseBlob(VorelTable* table);
/** Makes the value of marker @p index a new blob, a stream blob when
 *  @p stream is not 0, filled by VorelTableWriteBlobParam and sent with the
 *  next execution: 1, or 0 with the reason. */
VOREL_API int VOREL_CALL VorelTableBeginBlobParamAt(VorelTable* table, int index, int stream);
/** Appends @p len bytes of @p data to the blob begun: 1, or 0 with the
 *  reason (none begun, a client failure, which cancels the blob). */
VOREL_API int VOREL_CALL VorelTableWriteBlobParam(VorelTable* table, const char* data, long len);

/* ---- CEvents: events posted with POST_EVENT (see CEvents in vorel.h). ---- */

/** A CEvents, seen only through a pointer. */
typedef struct VorelEvents VorelEvents;

/** The handler of VorelEventsSetEventHandler: called once per fired name
 * with its count, on a thread of the library's own. */
typedef void(VOREL_CALL* VorelEventHandler)(void* context, const char* name, long count);

/** new CEvents(*db): makes no client call. Null when out of memory, and for
 * a null db (a failure, recorded as the library's reason, -1). */
VOREL_API VorelEvents* VOREL_CALL VorelEventsNew(VorelDataBase* db);
/** delete: cancels what it listens for and waits for a handler call under
 * way on another thread. A null handle does nothing. */
VOREL_API void VOREL_CALL VorelEventsDelete(VorelEvents* events);
/** Listen(names, count): 1 if listening for the 1 to 255 names (1 to 127
 * bytes each), 0 with the reason in GetVorelLastError (a null handle too). */
VOREL_API int VOREL_CALL VorelEventsListen(VorelEvents* events, const char* const* names, int count);
/** WaitForEvents(timeoutMs): the names that fired, 0 on timeout, -1 with
 * the reason (a null handle too). Below 0, timeoutMs sets no limit. */
VOREL_API int VOREL_CALL VorelEventsWaitForEvents(VorelEvents* events, int timeoutMs);
/** GetEventCount(name): the count of name in the last wait; 0 for a null
 * handle or name. */
VOREL_API long VOREL_CALL VorelEventsGetEventCount(VorelEvents* events, const char* name);
/** SetEventHandler(handler, context): null handler removes it. 0 with the
 * reason for a null handle, or when the handler's thread cannot start. */
VOREL_API int VOREL_CALL VorelEventsSetEventHandler(VorelEvents* events, VorelEventHandler handler, void* context);
/** Cancel(): stops listening; a wait blocked in another thread returns -1.
 * 0 with the reason for a null handle or a cancel the client refused. */
VOREL_API int VOREL_CALL VorelEventsCancel(VorelEvents* events);

/* ---- The library. ---- */

/** Destroys the client table and unloads the client library, after closing
 * the open cursors of every live table; the next operation loads it again,
 * reading the configuration file afresh. On the embedded engine the client
 * stays in memory (its engine holds it). Stops the call watcher of
 * [Connection] CallTimeout. No result. Threads: only when no other thread
 * is inside the library. */
VOREL_API void VOREL_CALL KillVorelInstance(void);

/** Why the calling thread's last operation failed: the client's first error
 * code (e.g. 335544344) and its text, every line of it; or -1 and the
 * library's own reason for a failure with no client call. 0 and an empty
 * text when that operation did not fail. dst gets at most len - 1
 * characters and a terminator; a null dst or a len below 1 writes nothing
 * and still gives the code. The client is asked to interpret its error only
 * here, once (later calls give the same text). Threads: each thread has its
 * own record; a failure in one is never seen by another. */
VOREL_API long VOREL_CALL GetVorelLastError(char* dst, int len);

#ifdef __cplusplus
}
#endif

#endif /* VOREL_C_H */
