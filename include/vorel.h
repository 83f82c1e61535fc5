/// \file
/// vorel: a small object interface to Firebird databases (CDataBase, CTable).
///
/// The Firebird client is loaded at run time from the path named in the
/// configuration file beside this library (libvorel.ini, section ConfigPath,
/// key PathName). No operation throws: failures come back as false, zero, -1
/// or an empty result, and GetVorelLastError() says why.
///
/// Two forms of the same classes, with the same members and results:
/// - the library's own (GCC's C++ ABI: g++ on Linux, MinGW-w64 on Windows),
///   whose members the library exports;
/// - with VOREL_C_CLASSES defined, and by default with Microsoft's compiler
///   (_MSC_VER, clang-cl too), inline members over the C interface of
///   vorel_c.h, one handle each, for any other C++ compiler
///   (vorel_c_classes.h). A host's source compiles unchanged with either;
///   this form needs only C headers.
///
/// Threads: separate objects work at once in separate threads. One object is
/// used by one thread at a time, and a CTable together with its CDataBase
/// counts as one object for that. Each thread has its own GetVorelLastError()
/// record.
#ifndef VOREL_H
#define VOREL_H

// KillVorelInstance, GetVorelLastError and the C interface.
#include "vorel_c.h"

#if !defined(VOREL_C_CLASSES) && defined(_MSC_VER) && !defined(VOREL_BUILDING)
#define VOREL_C_CLASSES
#endif
#if defined(VOREL_C_CLASSES) && defined(VOREL_BUILDING)
#error "the library builds its own classes: VOREL_C_CLASSES is for hosts"
#endif

#if defined(VOREL_C_CLASSES)
#include "vorel_c_classes.h"
#else

#include <cstddef>
#include <ctime>

/// A client handle (attachment, transaction, statement, blob), declared with
/// the width the client gives it so that this header does not need the
/// client's own header. Hosts never use it.
#if defined(_LP64) || defined(__LP64__) || defined(__arch64__) || defined(_WIN64)
typedef unsigned int VorelHandle;
#else
typedef void* VorelHandle;
#endif

class CTable;

// Friends of the classes, the library's internals; not part of the interface.
namespace vorel {
class LiveTables;
class CallWatch;
}  // namespace vorel

/// One database, named by path: create, attach, detach, drop.
///
/// A path without a host prefix is opened by the embedded engine inside the
/// host process; `host:path` names a database on a server. Each member that
/// can fail returns false, and GetVorelLastError() then gives the client's
/// error code and text, or -1 and the library's own reason (every member that
/// calls the client also fails so, -1, when the client cannot be loaded or a
/// setting of libvorel.ini cannot be used).
///
/// Threads: one thread at a time uses the object and its tables (they count
/// as one object); other objects work at once in other threads.
class VOREL_API CDataBase {
public:
    /// Names the database; makes no client call. `second` and `third` are
    /// accepted and ignored.
    CDataBase(const char* path, const char* second = nullptr, const char* third = nullptr);
    /// Ends the work of the object's tables first, as their own destruction
    /// would (the statement released, pending work committed, or rolled back
    /// when the commit fails), then detaches. Such a table is left without a
    /// database: its later calls give their failure results.
    ~CDataBase();

    /// Creates the database at the path with the connection parameters of
    /// libvorel.ini ([Connection]) and detaches again. The client gives a
    /// database made this way SQL dialect 1; use Create(const char*, bool)
    /// for new databases. On an attached object it first detaches, as
    /// Disconnect() does. False with the client's error; or -1 when a table
    /// of the object still holds open work (nothing is detached then), or a
    /// user or password is longer than 255 bytes (the client is not called).
    bool Create(const char* user, const char* password);
    /// Runs a CREATE DATABASE statement (SQL dialect 3), and stays attached
    /// when `keepAttached` is true. On a Firebird 4 or later server the kept
    /// session is given the data type bind and the session time zone of
    /// libvorel.ini as SET BIND OF and SET TIME ZONE statements. False with
    /// the client's error, or -1 and the library's reason (a bind part that
    /// is more than a type's words: the database exists, and the session is
    /// detached).
    bool Create(const char* sql, bool keepAttached);
    /// Attaches to the database at the path, with the connection parameter
    /// block of libvorel.ini; `third` is accepted and ignored. On an attached
    /// object it first detaches, and its tables then start afresh on the new
    /// attachment; while a table still holds open work it detaches nothing
    /// and fails (-1), the object left attached as it was. An attachment
    /// found dead (its server gone) is released first. False with the
    /// client's error (for example 335544344 for a file that cannot be
    /// opened), or -1 and the library's reason (a user or password longer
    /// than 255 bytes). One attach call, and a second without the forced
    /// writes item when the server refuses that item alone.
    bool Connect(const char* user, const char* password, const char* third = nullptr);
    /// Detaches. True when nothing is attached (also after an attachment was
    /// aborted by [Connection] CallTimeout). False with the client's error
    /// while a table's transaction is open: the client refuses it.
    bool Disconnect();
    /// Drops the attached database (the file goes). False with the client's
    /// error, or -1 when nothing is attached.
    bool Drop();

    /// Accepted for compatibility; the path given at construction stays in force.
    void SetChemin(const char* path);
    /// Accepted for compatibility; the path given at construction stays in force.
    void SetCheminPrive(const char* path);

    /// Adds a database path (another server's, e.g. the same database's
    /// replica) that Connect tries, in the order added and after the path
    /// given at construction, when the paths before it cannot be reached:
    /// the network's errors (refused, timed out, no route, host unknown:
    /// 335544721 and the other network codes), a lost or rejected
    /// connection, a database or server shut down. A refusal of the
    /// credentials, a missing file or any other answer of a server that was
    /// reached fails Connect at once, with that reason. Every Connect walks
    /// the list from the start again; Create(user, password) uses the
    /// construction's path alone. No client call is made here.
    /// Returns false, adding nothing, for a null or empty path, one longer
    /// than the client's 32,767 bytes, or when memory runs out;
    /// GetVorelLastError then gives -1 and the reason. Safe from any thread:
    /// a path added while Connect runs is tried from the next Connect on.
    bool AddFailover(const char* path);
    /// The path of the attachment held now (the construction's, or the
    /// failover path Connect attached through), cut to len - 1 bytes and
    /// terminated. The empty text when the object is not attached, with -1
    /// and the reason in GetVorelLastError. A null dst or a len below 1
    /// writes nothing. No client call is made.
    void GetAttachedPath(char* dst, int len);
    /// Whether the attached database is a replica, asked of its server
    /// (isc_database_info with fb_info_replica_mode: one round trip): 0 not
    /// a replica, 1 a read-only replica, 2 a read-write replica. -1 when the
    /// object is not attached, when the call fails (the client's reason in
    /// GetVorelLastError), and for a server before Firebird 4, which cannot
    /// tell (-1 and the library's reason). Not to be called on one object
    /// from several threads at once, as every call on its attachment.
    int GetReplicaMode();

    /// @name The service manager: backup, restore and checks
    /// Each of these attaches to the service manager on its own, with the
    /// credentials given (the object's attachment is not used): for a path
    /// with a `host:` or `host/port:` prefix the server's `service_mgr`,
    /// else the embedded engine's. The password is used for that attach and
    /// kept nowhere (the blocks that carry it are wiped). Names and paths
    /// travel as counted bytes in binary parameter blocks: spaces, quotes
    /// and non-ASCII bytes pass as they are. Each call costs one service
    /// attach, one start, one query per line of output (or per piece of a
    /// streamed backup or restore) and one detach. Safe from several threads
    /// when each uses its own object; a failure is recorded for the calling
    /// thread (GetVorelLastError). With `[Connection] CallTimeout` each
    /// service query carries that many seconds as its timeout, so that a
    /// server that is alive answers each within it. `progress`, when not
    /// null, is called on the calling thread with each line of the
    /// service's verbose output as it comes, without its line end, before
    /// the member returns; null asks for no verbose output.
    /// @{

    /// Backs the database up into `file`, in Firebird's own backup format
    /// (what `gbak -c` restores). With `onHost` false the server (or the
    /// embedded engine) writes `file` on its machine; with `onHost` true the
    /// backup is streamed to this process and written here (the service's
    /// `stdout`, Firebird 3 and later). A file that exists is never
    /// replaced: false, with the reason, before anything is started (on a
    /// server this is asked by an attach to that name; a server that does
    /// not say is refused as well). A streamed backup gives `progress` no
    /// verbose lines (the service refuses verbose output with `stdout`) but
    /// a line of the library's own per 16 MiB received and at the end
    /// (`backup: N bytes received`). False, with the client's or the
    /// library's reason, for a wrong password, a client or server without
    /// the service manager, a disk that fills, a server lost midway; a
    /// streamed backup that fails removes the file it began.
    bool Backup(const char* user, const char* password, const char* file, bool onHost = false,
                void (*progress)(void* context, const char* line) = nullptr, void* context = nullptr);
    /// Makes the database at the object's path from the backup `file`, read
    /// by the server (`onHost` false) or read here and streamed to it
    /// through the service's `stdin` (`onHost` true). An existing database
    /// is replaced only with `replace` (the service's replace option; else
    /// its create option, which refuses an existing database). False, doing
    /// nothing, while this object is attached (Disconnect first); false with
    /// the service's reason for a file that is not a backup, a wrong
    /// password, a database that exists without `replace`. A restore that
    /// fails midway leaves no database (the service drops what it made; with
    /// `replace` the database replaced is gone too).
    bool Restore(const char* user, const char* password, const char* file, bool onHost = false, bool replace = false,
                 void (*progress)(void* context, const char* line) = nullptr, void* context = nullptr);
    /// Full validation of the database, as `gfix -v -full` makes it
    /// (isc_action_svc_repair with the validate and full options). The
    /// database must have no other attachment, this object's included
    /// (Disconnect first): the server refuses ("secondary server attachments
    /// cannot validate databases"). True when
    /// the service reports nothing; false when it reports its summary of
    /// errors, GetVorelLastError (-1) then saying how many of each kind
    /// ("the validation found 2 error(s) and 4 warning(s): Summary of
    /// validation errors ..."); false with the service's reason when it
    /// cannot run or stops at a page it cannot read.
    bool Validate(const char* user, const char* password, void (*progress)(void* context, const char* line) = nullptr,
                  void* context = nullptr);
    /// Sweeps the database (isc_action_svc_repair with the sweep option).
    /// False with the service's reason.
    bool Sweep(const char* user, const char* password);
    /// The database's header page statistics (`gstat -h`) as text, one line
    /// per line of the service, each ended by a line feed, cut to `len` - 1 bytes
    /// and terminated. False, with `dst` left empty, for a null `dst` or a
    /// `len` below 1 (nothing written) and when the service fails.
    bool GetStatistics(const char* user, const char* password, char* dst, int len);
    /// @}

    /// Allocates the object; null when out of memory (never throws).
    static void* operator new(std::size_t size) noexcept;
    /// Frees an object allocated by operator new.
    static void operator delete(void* block) noexcept;

    CDataBase(const CDataBase&) = delete;             ///< Not copyable: the object owns its attachment.
    CDataBase& operator=(const CDataBase&) = delete;  ///< Not copyable: the object owns its attachment.

private:
    CDataBase();

    char* path;
    VorelHandle dbHandle;
    // The generation of the client load that made the attachment
    // (client/process_life.h), plus one; 0 when the object is detached. Set
    // with the handle gone: the attachment ended with an unloaded client.
    unsigned loadGeneration;

    friend class CTable;
    friend class vorel::CallWatch;
};

/// One transaction, one statement and its cursor on an attached CDataBase.
///
/// The table holds one transaction at a time: started when the table is made
/// on an attached database, and again by the first statement after Commit()
/// or RollBack(). It holds one statement: each ExecQuery(), Open(),
/// ExecImmediateQuery() and PrepareBatch() releases the one before. Each
/// member that can fail gives its failure result (false, 0, -1, an empty
/// text), and GetVorelLastError() then gives the client's error code and
/// text, or -1 and the library's own reason (every member that calls the
/// client also fails so, -1, when the client cannot be loaded or a setting
/// of libvorel.ini cannot be used).
///
/// Threads: one thread at a time uses the table and its database (they count
/// as one object); other tables work at once in other threads.
class VOREL_API CTable {
public:
    /// Makes a table on `db` and, when `db` is attached, starts its
    /// transaction (one client call). `second` is accepted and ignored. A
    /// failure is recorded for GetVorelLastError(); the table then starts its
    /// transaction with its first statement. Destruction releases the
    /// statement and commits pending work (rolled back when the commit
    /// fails).
    CTable(CDataBase& db, const char* second = nullptr);
    /// Releases the statement and commits pending work; rolls it back when
    /// the commit fails. Makes no client call once the client is gone.
    ~CTable();

    /// Runs one statement that returns no rows, in the table's transaction
    /// (started when there is none), after releasing the statement before.
    /// Without values set: one isc_dsql_execute_immediate. With values for
    /// its `?` markers (SetLongParamAt() and the other setters), the
    /// statement is prepared, run with them and kept for GetRowsAffected()
    /// until the next statement. False with the server's error (for example
    /// 335544569 for SQL it cannot parse), or -1 and the library's reason.
    bool ExecImmediateQuery(const char* sql);
    /// Commits the table's transaction. False with the client's error (the
    /// transaction then stays open), or -1 when the table holds no
    /// transaction.
    bool Commit();
    /// Rolls the table's transaction back. False with the client's error, or
    /// -1 when the table holds no transaction.
    bool RollBack();
    /// The options of the table's transactions, in the words of Firebird's
    /// SET TRANSACTION: "READ COMMITTED NO WAIT", "SNAPSHOT LOCK TIMEOUT 5",
    /// "READ ONLY", ... Null or blank: the default again ([Transaction]
    /// Options, else the client's own: a snapshot that waits on locks). They
    /// stay for every later transaction of the table. On an attached database
    /// the table's transaction starts with them at once (the server checks
    /// them), in place of the one it holds when that has run no statement
    /// yet. False, changing nothing: with -1 when that one has run a
    /// statement (end it first), or for text that is more than the options
    /// of one SET TRANSACTION (a ;, a comment, a quoted string, a word no
    /// option has), which the server never sees; with the server's error when
    /// it refuses them.
    bool SetTransactionOptions(const char* options);

    /// Prepares and runs a query (or any statement) and stands on its first
    /// row: true also for an empty result (IsEof() is then true) and for a
    /// statement without a cursor. False with the server's error when the
    /// statement does not prepare (released; the transaction stays open with
    /// its work) or the first fetch fails. Over a network a query by key
    /// costs three round trips (the preparation, the cursor's name, the
    /// execution with its first fetch); with [Connection] RoundTrips=fewest
    /// no cursor is named, and the same text still prepared runs again
    /// without preparing: one.
    bool ExecQuery(const char* sql);
    /// Runs SELECT * FROM `table`, as ExecQuery() does. `table` must be a
    /// table name only: a regular identifier (`people` opens PEOPLE) or one
    /// in double quotes, at most 63 characters; anything else is refused
    /// without calling the client (false, -1 and the reason). `second` is
    /// accepted and ignored.
    bool Open(const char* table, const char* second = nullptr);

    /// Stands on the first row again: closes the cursor, runs the statement
    /// again and fetches (a round trip or more). False with no rows, before
    /// any ExecQuery(), and on failure (the client's error; no current row,
    /// IsEof() true; the statement stays prepared).
    bool MoveFirst();
    /// Moves to the next row (one fetch; the client fetches many rows at a
    /// time). False at the end of the rows, and on failure with the
    /// client's error, leaving no current row.
    bool MoveNext();
    /// Stands on row `n`, counting from 1: MoveFirst(), then n - 1
    /// MoveNext(). `n` of 1 or less is MoveFirst(). False when the result
    /// has fewer rows (IsEof() true) and on failure.
    bool MoveOnN(long n);
    /// True when there is no current row; makes no client call.
    bool IsEof();
    /// The number of rows of the result: walks the whole result and runs the
    /// statement again twice, then stands on the first row. 0 for no
    /// result and on failure (with the client's error).
    int GetRecordCount();

    /// The statement's number of columns; -1 before a query.
    int GetNumberOfFields();
    /// The column's label cut to len - 1 bytes and terminated, zeros up to
    /// len; the empty text for an index without a column. A null dst or a
    /// len below 1 writes nothing.
    void GetFieldName(int index, char* dst, int len);
    /// The index of the first column labelled `name`, matched exactly; -1 for none.
    int GetNumField(const char* name);
    /// Whether the last value read was NULL, until the next value is read.
    bool isFieldNull();
    /// The column's width in bytes (INTEGER 4, VARCHAR its width + 2, ...);
    /// 0 for a NULL value, for no such column and once the transaction has
    /// ended.
    unsigned long GetColumnSize(int index);
    /// GetColumnSize(int) by the column's label.
    unsigned long GetColumnSize(const char* name);

    /// CHAR and VARCHAR as text, cut to len - 1 bytes and terminated; CHAR
    /// keeps the client's padding. Like every typed reader of the class
    /// (GetStringValueAt to GetTimestampValueAt): reads the
    /// current row by index (from 0) or by label, makes no client call,
    /// clears its output first and gives its final content; NULL leaves it
    /// cleared and sets isFieldNull(). A type it does not read leaves it
    /// cleared and records -1 with the column, its type and the reader that
    /// reads it in GetVorelLastError(); a read that succeeds leaves the last
    /// error as it was.
    char* GetStringValueAt(char* dst, int len, int index);
    /// GetStringValueAt(char*, int, int) by the column's label.
    char* GetStringValueAt(char* dst, int len, const char* name);
    /// BOOLEAN; SMALLINT, INTEGER, BIGINT at scale 0 (true when exactly 1).
    bool GetBoolValueAt(bool& value, int index);
    /// GetBoolValueAt(bool&, int) by the column's label.
    bool GetBoolValueAt(bool& value, const char* name);
    /// SMALLINT at scale 0.
    short GetShortValueAt(short& value, int index);
    /// GetShortValueAt(short&, int) by the column's label.
    short GetShortValueAt(short& value, const char* name);
    /// INTEGER and SMALLINT at scale 0 (32 bits); a BIGINT gives 0.
    long GetLongValueAt(long& value, int index);
    /// GetLongValueAt(long&, int) by the column's label.
    long GetLongValueAt(long& value, const char* name);
    /// FLOAT.
    float GetFloatValueAt(float& value, int index);
    /// GetFloatValueAt(float&, int) by the column's label.
    float GetFloatValueAt(float& value, const char* name);
    /// DOUBLE PRECISION.
    double GetDoubleValueAt(double& value, int index);
    /// GetDoubleValueAt(double&, int) by the column's label.
    double GetDoubleValueAt(double& value, const char* name);
    /// SMALLINT, INTEGER and BIGINT at any scale, and FLOAT: the scaled value
    /// as a float (about 7 digits).
    float GetNumericValueAt(float& value, int index);
    /// GetNumericValueAt(float&, int) by the column's label.
    float GetNumericValueAt(float& value, const char* name);
    /// BIGINT, INTEGER and SMALLINT at scale 0, whole; INT128 too, 0 beyond
    /// 64 bits (GetVorelLastError() says so).
    long long GetInt64ValueAt(long long& value, int index);
    /// GetInt64ValueAt(long long&, int) by the column's label.
    long long GetInt64ValueAt(long long& value, const char* name);
    /// NUMERIC and DECIMAL in their own units (the integer divided by the
    /// power of ten of its scale, rounded once; INT128 too); FLOAT and DOUBLE
    /// PRECISION as stored, whatever their scale; DECFLOAT as the nearest
    /// double.
    double GetDecimalValueAt(double& value, int index);
    /// GetDecimalValueAt(double&, int) by the column's label.
    double GetDecimalValueAt(double& value, const char* name);
    /// DATE, TIME and TIMESTAMP (and their zoned forms), decoded by the
    /// client: a DATE has zero time fields, a TIME the date fields of 1
    /// January 1900. The ten-thousandths of a second go to *fraction when
    /// given. False, with value cleared, for NULL, any other type, or a
    /// client without the decoding functions.
    bool GetTimestampValueAt(struct tm& value, int index, int* fraction = nullptr);
    /// GetTimestampValueAt(struct tm&, int, int*) by the column's label.
    bool GetTimestampValueAt(struct tm& value, const char* name, int* fraction = nullptr);

    /// The room a BLOB, CHAR or VARCHAR value needs; 0 for NULL and on
    /// failure, with the client's error. An operation: clears the last error
    /// first. A blob costs its open and its length (one round trip each);
    /// with [Connection] RoundTrips=fewest it stays open for the
    /// GetBlobValueAt() that follows.
    unsigned long GetBlobSize(int index);
    /// GetBlobSize(int) by the column's label.
    unsigned long GetBlobSize(const char* name);
    /// Copies a BLOB, CHAR or VARCHAR value into `dst`, at most `len` bytes;
    /// gives `dst`. No terminator follows blob data unless [Blob] SegmentSize
    /// (or RoundTrips=fewest) is set and room is left. A blob is read in
    /// pieces, one client call each (80 bytes by default, SegmentSize when
    /// set). An operation: clears the last error first, and records the
    /// client's error on failure.
    char* GetBlobValueAt(char* dst, unsigned long len, int index);
    /// GetBlobValueAt(char*, unsigned long, int) by the column's label.
    char* GetBlobValueAt(char* dst, unsigned long len, const char* name);

    /// Any column's value as text, cut to len - 1 bytes and terminated as
    /// GetStringValueAt is: integers in decimal, NUMERIC and DECIMAL with as
    /// many decimals as their scale, floating values as the shortest text
    /// that reads back as the same value, DATE 2024-02-29, TIME
    /// 13:45:07.1234, TIMESTAMP 2024-02-29 13:45:07.1234, BOOLEAN TRUE or
    /// FALSE, CHAR padded to its declared number of characters, VARCHAR as
    /// GetStringValueAt gives it, a text BLOB's text (read through the
    /// client). The empty text for NULL (isFieldNull() true), and for a type
    /// it does not read, with the reason in GetVorelLastError(). An
    /// operation: clears the last error first.
    char* GetTextValueAt(char* dst, int len, int index);
    /// GetTextValueAt(char*, int, int) by the column's label.
    char* GetTextValueAt(char* dst, int len, const char* name);
    /// The column's SQL type as the client describes it, without the NULL
    /// flag (one of the ::VorelColumnType codes of vorel_c.h); 0 for an index
    /// naming no column.
    int GetColumnType(int index);
    /// The scale of a number column (NUMERIC(9,2): -2); 0 for the other
    /// types and for an index naming no column.
    int GetColumnScale(int index);
    /// The rows the last statement inserted, updated and deleted, asked of the
    /// client (one isc_dsql_sql_info call, made here): after ExecQuery,
    /// ReExecQuery and an ExecImmediateQuery that ran with values. After an
    /// ExecBatch that succeeded (until the next AddBatch), the rows all its
    /// rows changed, counted as they ran. -1 when it is not known: no
    /// statement run so, an ExecImmediateQuery without values, a failed
    /// execution, or a client that cannot tell.
    long long GetRowsAffected();

    /// Sets text for the `?` marker at `index`. Values for the statement's
    /// markers go by position: from 0, in the order the markers appear in the
    /// text, up to 32,766 (false, -1, for a position outside that range).
    /// Each value is copied when it is set and stays until it is set again or
    /// ClearParams(); every execution that follows sends it
    /// (ExecImmediateQuery, ExecQuery, the re-execution of a rewind,
    /// ReExecQuery, AddBatch), in the host's own type: the server converts it
    /// to the marker's type or fails the execution with its error. A marker
    /// with no value set fails the execution before anything runs; values
    /// past the statement's markers are ignored. A null value or data
    /// pointer sets NULL. With no value set, every execution is as without
    /// these members. A setter that fails records its reason in
    /// GetVorelLastError() (out of memory, a position out of range); one that
    /// succeeds leaves the last error as it was. No client call.
    ///
    /// Text up to its terminator. Text longer than a VARCHAR can hold (32,765
    /// bytes) is written into a new text blob at execution.
    bool SetStringParamAt(const char* value, int index);
    /// Counted text: `len` bytes, zero bytes kept; false for a negative len.
    bool SetStringParamAt(const char* value, int len, int index);
    /// A SMALLINT value (see SetStringParamAt(const char*, int) for every setter).
    bool SetShortParamAt(short value, int index);
    /// An INTEGER; a value beyond 32 bits (where long has 64) goes as BIGINT.
    bool SetLongParamAt(long value, int index);
    /// A BIGINT value.
    bool SetInt64ParamAt(long long value, int index);
    /// A DOUBLE PRECISION value. A NaN goes only to a FLOAT or DOUBLE
    /// PRECISION marker: into another type the execution fails before
    /// anything runs.
    bool SetDoubleParamAt(double value, int index);
    /// A BOOLEAN value.
    bool SetBoolParamAt(bool value, int index);
    /// A TIMESTAMP, encoded by the client (isc_encode_timestamp) when it is
    /// set, plus fraction ten-thousandths of a second (0 to 9999). False for
    /// another fraction, for fields outside their ranges (tm_mon 0 to 11,
    /// tm_mday 1 to its month's last day, tm_hour 0 to 23, tm_min and tm_sec
    /// 0 to 59), or a client without the encoder.
    bool SetTimestampParamAt(const struct tm& value, int index, int fraction = 0);
    /// `len` bytes, written into a new blob at each execution; len 0 is an
    /// empty blob, not NULL.
    bool SetBlobParamAt(const char* data, unsigned long len, int index);
    /// NULL for the marker at `index`.
    bool SetNullParamAt(int index);
    /// Forgets every value and lets go of their buffers (a large blob's at
    /// once): executions are then as without values. It calls no client and
    /// cannot fail, so GetVorelLastError() gives what it gave before.
    void ClearParams();
    /// Runs the statement the last ExecQuery prepared once more, with the
    /// values as they are now, without preparing it again; a statement with
    /// result columns is left on its first row, as after ExecQuery. False
    /// with -1 when no statement is prepared (none yet, a failed
    /// preparation, an ExecImmediateQuery since), and with the server's
    /// error when the execution fails. Values no longer than the last ones
    /// are sent again without allocating anything. One round trip for a
    /// query by key: the cursor is named once per preparation.
    bool ReExecQuery();

    /// Prepares a batch: a statement that takes values and returns no rows
    /// (INSERT, UPDATE, DELETE, MERGE, EXECUTE PROCEDURE without outputs),
    /// run for many rows together in as few round trips as the client and
    /// the server allow (one IBatch of a Firebird 4 or later client and
    /// server, else one execution per row). Releases what the table held, as
    /// ExecQuery does. False with the server's reason when the statement does
    /// not prepare, or -1 for a statement with result columns.
    bool PrepareBatch(const char* sql);
    /// Adds the values now set as one row of the batch, copied. False, -1,
    /// with no batch prepared, or a marker without a value (the reason names
    /// its position). Rows are run as the batch's buffer fills (8 MB, or a
    /// value that does not fit the rows before it): a failure of such a run
    /// makes AddBatch false with the failing row ("row N: ..."), and the
    /// batch refuses rows until ExecBatch().
    bool AddBatch();
    /// Runs every row added since the last ExecBatch in the table's
    /// transaction and gives how many ran (0 with none), or -1:
    /// GetVorelLastError() then gives the failing row's position from 0
    /// ("row 2: ...") and the server's error; the rows before it stay done in
    /// the transaction and the rows after it are not run. Either way the
    /// batch is emptied and stays prepared until the next PrepareBatch,
    /// ExecQuery, ExecImmediateQuery or Open. With the client's IBatch each
    /// run adds a savepoint of the library's: two more round trips.
    long ExecBatch();

    /// @name Blobs in pieces
    /// A blob read or written a piece at a time, so that a blob larger than
    /// the host's memory never passes through one buffer. None of these is
    /// safe to call on one table from several threads at once (no member of
    /// a table is); tables of their own may be used by a thread each.
    /// @{

    /// Opens the current row's blob of column @p index (from 0) for reading
    /// in pieces with ReadBlob, from its start. One blob is open for reading
    /// on a table at a time: the next OpenBlobAt, CloseBlob, MoveNext,
    /// MoveFirst, ReExecQuery, ExecQuery, Commit, RollBack or any other call
    /// that ends the cursor closes it. Costs one client call (one round trip
    /// over a network), none when GetBlobSize of the same column kept the
    /// blob open ([Connection] RoundTrips=fewest).
    /// @return true when the blob is open. False, the reason in
    /// GetVorelLastError, for an index naming no column, a column that is no
    /// blob, no current row, or a client failure; false for a NULL too, with
    /// isFieldNull() then true. A blob open before is closed either way.
    bool OpenBlobAt(int index);
    /// OpenBlobAt for the column named @p name (as GetNumField finds it).
    /// @return false, the reason in GetVorelLastError, for a name that names
    /// no column, and as OpenBlobAt.
    bool OpenBlobAt(const char* name);
    /// Reads up to @p len bytes of the open blob into @p dst, from where the
    /// last read (or SeekBlob) ended. A piece may be larger than the
    /// client's segments (at most 65,535 bytes each, or [Blob] SegmentSize):
    /// @p dst is filled as far as the blob goes, in as many client calls as
    /// that takes (one per segment, or per 65,535 bytes of a stream blob;
    /// over a network the client fetches ahead in its own packets). No
    /// terminator is written.
    /// @return the bytes read: @p len, fewer only where the blob ends; 0 at
    /// its end (and for @p len 0). -1, the reason in GetVorelLastError, when
    /// no blob is open, for a null @p dst or a negative @p len, and when the
    /// client fails (the read position is then unknown: open the blob again).
    long ReadBlob(char* dst, long len);
    /// Moves the open blob's read position to @p offset bytes from its start
    /// (one client call, isc_seek_blob): the next ReadBlob starts there, and
    /// @p offset equal to the blob's length reads its end. Only a stream
    /// blob can be read from an offset (one written with BeginBlobParamAt's
    /// @p stream, or by another program as a stream blob); the client seeks
    /// within the first 2,147,483,647 bytes.
    /// @return true when the position moved. False, the position as it was
    /// and the reason in GetVorelLastError, when no blob is open, for a
    /// segmented blob (the client's "invalid BLOB type for operation"), a
    /// negative offset, an offset past the blob's end (a second client call
    /// puts the position back), one beyond the client's reach, or a client
    /// without isc_seek_blob.
    bool SeekBlob(long long offset);
    /// Closes the blob open for reading (one client call, no round trip of
    /// its own).
    /// @return true when one was open and is closed. False, the reason in
    /// GetVorelLastError, when none is open.
    bool CloseBlob();
    /// The value of marker @p index (from 0, as SetBlobParamAt's) becomes a
    /// new blob, made now in the table's transaction (one client call, one
    /// round trip over a network) and filled in pieces by WriteBlobParam. It
    /// is sent with the next execution (ReExecQuery, ExecQuery,
    /// ExecImmediateQuery, a batch row of AddBatch), as SetBlobParamAt's
    /// value is, and closed just before it (one client call). It stays the
    /// marker's value for later executions, each storing the same bytes
    /// again, until another value is set there, ClearParams, or the
    /// transaction ends: Commit and RollBack drop a blob not yet sent (the
    /// marker then has no value, so that an execution fails naming it),
    /// with nothing kept of it. Beginning another blob ends the writing of
    /// this one (it stays its marker's value). Another value set at its
    /// marker, or ClearParams, ends it too: the blob is then cancelled by
    /// the next of these blob calls, execution or the transaction's end.
    /// @p stream makes a stream blob, which SeekBlob can read from any
    /// offset; otherwise a segmented blob, as SetBlobParamAt writes.
    /// @return true when the blob is begun. False, the reason in
    /// GetVorelLastError, for a position outside 0 to 32,766, a database
    /// not attached, a client that cannot write blobs, or a client failure.
    bool BeginBlobParamAt(int index, bool stream = false);
    /// Appends @p len bytes of @p data to the blob BeginBlobParamAt began,
    /// in pieces of at most 65,535 bytes ([Blob] SegmentSize when set), one
    /// client call each; over a network the client gathers them into its
    /// own packets. @p data is not kept: the host may reuse it at once.
    /// @return true when every byte is written (and for @p len 0). False,
    /// the reason in GetVorelLastError, when no blob is begun (none, or its
    /// execution, a transaction's end or another value at its marker ended
    /// it), for a negative @p len or a null @p data, and when the client
    /// fails: the blob is then cancelled and its marker has no value.
    bool WriteBlobParam(const char* data, long len);
    /// @}


    /// Allocates the object; null when out of memory (never throws).
    static void* operator new(std::size_t size) noexcept;
    /// Frees an object allocated by operator new.
    static void operator delete(void* block) noexcept;

    CTable(const CTable&) = delete;             ///< Not copyable: the table owns its transaction and statement.
    CTable& operator=(const CTable&) = delete;  ///< Not copyable: the table owns its transaction and statement.

private:
    bool InitTransaction();
    // The transaction a statement runs in: the open one, else a new one. It
    // then counts as having run a statement.
    bool TransactionForStatement();
    bool InitStatement();
    void DropStatement();
    void ReleaseQuery();
    void ReleaseSQLDA();
    void CleanAll();
    void CleanAllAtEnd();

    bool InitOutSQLDA(int count);
    bool PrepareQuery(const char* sql);
    bool ReExecPreparedQuery();

    void InitNewCursorName();
    bool MoveToFirstRow(bool& failed);
    // ReExecQuery's cursor, named once per preparation.
    bool NameCursorOnce();
    // ExecQuery of the text still prepared, with RoundTrips=fewest: true
    // when it is, and the statement is then ready to run again.
    bool RerunsPreparation(const char* sql);
    // Closes the blob GetBlobSize kept open, if any; hands it over for its
    // column's read.
    void CloseKeptBlob();
    VorelHandle TakeKeptBlob(int index);

    bool IsIndexInRange(int index);

    // Values for the markers (table/params.cpp): the execution of the
    // prepared statement with them, and ExecImmediateQuery's.
    bool ExecuteWithValues();
    bool RunWithValues();
    // A batch's rows (table/batch.cpp): the rows added so far run; the
    // failure kept for the batch's end.
    bool RunPendingRows();
    bool FlushBatch();
    bool AddClientRow(std::size_t size, std::size_t counted);
    int RunClientRows();
    bool RunOwnStatement(const char* sql, bool* lost = nullptr);

    // Closes the open cursor only, leaving the transaction as it is (and
    // lets go of the client's own batch, an object of the client's).
    void CloseCursor();
    // Ends the work as destruction does, before the database goes; with the
    // database then taken away, every later operation fails and destruction
    // calls nothing.
    void LeaveDatabase();
    // The attachment was aborted, or ended with an unloaded client: forgets
    // every handle held on it, calling nothing; the next operation starts
    // afresh once the database is connected again. Work the transaction held
    // is marked lost, for the reason Commit and RollBack give.
    enum LostWork : unsigned char { kNoWorkLost, kLostWithAbort, kLostWithUnload };
    void ForgetAttachment(LostWork lost);
    // The database's attachment ended with an unloaded client (its handle
    // is then forgotten, with no client call): the reason is recorded.
    bool AttachmentEndedWithUnload();
    bool RecordLostWork();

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
    // The library closed the cursor of a statement that stays prepared and
    // named (KillVorelInstance, a rewind whose execution failed): a rewind
    // runs the statement again under its name.
    bool cursorClosed;
    // The prepared statement gives its output row at execution (INSERT ...
    // RETURNING, EXECUTE PROCEDURE), and the last execution gave it.
    bool rowAtExecution;
    bool rowReturned;
    // The last execution succeeded: the statement that ran (the table's, or
    // the one an ExecImmediateQuery with values kept with the values) can
    // tell the rows it changed.
    bool rowsCounted;
    void* nameLookup;  // what by-name look-ups know of the described columns
    void* inputValues;  // the values for the markers, and their descriptor
    // What follows SET TRANSACTION for the table's transactions; null: the
    // default. Whether the open transaction has run a statement.
    char* transactionOptions;
    bool transactionUsed;
    // The work of the transaction the table held died with its attachment
    // (LostWork); cleared when the table starts a transaction again.
    unsigned char workLost;
    // The statement carries cursorName since its preparation.
    bool cursorNamed;
    // The prepared statement was prepared in the transaction the table
    // holds: RoundTrips=fewest runs it again for the same text only then.
    bool preparedInTransaction;
    // A blob of column keptBlobColumn of the current row that GetBlobSize
    // left open for the GetBlobValueAt that follows (RoundTrips=fewest); 0
    // when none.
    VorelHandle keptBlob;
    int keptBlobColumn;
    // Blobs in pieces (table/blob_stream.cpp): the blob open for reading,
    // the blob being written for a marker, the markers' blobs not yet sent;
    // null until first used. CloseBlobReader closes the one open for
    // reading; FinishBlobParam closes the one being written before an
    // execution sends it; DropBlobParams cancels and forgets them as the
    // transaction ends; ForgetBlobStreams forgets every handle, calling
    // nothing (an aborted attachment).
    void* blobStreams;
    void CloseBlobReader();
    bool FinishBlobParam();
    void DropBlobParams();
    void ForgetBlobStreams();
    // Links of the library's list of live tables.
    CTable* previousLive;
    CTable* nextLive;

    friend class vorel::LiveTables;
};

/// Events a database posts with POST_EVENT, heard on an attached CDataBase.
///
/// A trigger or procedure runs `POST_EVENT 'NAME'`; when its transaction
/// commits, every attachment listening for NAME is told how many times it
/// was posted. A CEvents listens for up to 255 names on the attachment its
/// CDataBase holds when Listen is called, and gives the counts either to
/// WaitForEvents or to a handler. Between two waits (or two handler calls
/// for a name) every post of every committed transaction is counted once;
/// posts of a transaction rolled back are never seen.
///
/// Threads: one thread may wait while another calls Cancel, Listen,
/// SetEventHandler or destroys the object's CDataBase; the members are safe
/// to call from several threads at once. The object makes no client call
/// until Listen is called. Over a network the client receives events on a
/// second connection it opens to the server's RemoteAuxPort (see the
/// guide docs/events.md).
class VOREL_API CEvents {
public:
    /// Binds the object to db, which need not be attached yet: Listen uses
    /// the attachment db holds when it is called. Makes no client call.
    CEvents(CDataBase& db);
    /// Cancels what the object listens for (one isc_cancel_events per block
    /// of 15 names) and waits for a handler call under way on another
    /// thread to return; no handler call comes after it. Destroyed from
    /// within its own handler, it lets that call return first.
    ~CEvents();

    /// Listens for these names, replacing any set listened for before: 1
    /// to 255 names, each of 1 to 127 bytes; the client takes 15 names per
    /// event block, so more names take more blocks. Each block costs one
    /// isc_event_block and one isc_que_events, and Listen returns once the
    /// server has answered each registration (its first notification, which
    /// counts no post), so that every post committed after Listen returns is
    /// counted. False, listening for nothing, for a null array, a count
    /// outside 1..255, a null, empty or longer name (the reason names its
    /// position), a database that is not attached or was destroyed, a
    /// client without the event entry points, the client's refusal
    /// (isc_que_events's error, such as 335544724 "Failed to establish a
    /// secondary connection for event processing" when the server's event
    /// port cannot be reached), or a registration the server does not
    /// answer within 10 s ([Connection] CallTimeout's seconds when set);
    /// GetVorelLastError gives the reason.
    bool Listen(const char* const names[], int count);
    /// Blocks until at least one listened name was posted by a committed
    /// transaction since the last wait, or timeoutMs milliseconds pass
    /// (below 0: no limit). Returns how many names fired (their counts then
    /// from GetEventCount), 0 on timeout, -1 with the reason in
    /// GetVorelLastError: the object not listening, a handler set, Cancel
    /// from another thread, the database disconnected or destroyed, the
    /// attachment or its event connection lost, KillVorelInstance. Each
    /// notification costs one isc_event_counts and one isc_que_events (the
    /// queue again) per block that fired; with [Connection] CallTimeout a
    /// long wait also asks the attachment for its on-disk version every
    /// CallTimeout seconds, so that a dead attachment ends the wait.
    int WaitForEvents(int timeoutMs);
    /// How many times name was posted in what the last WaitForEvents
    /// returned; 0 for a name that did not fire, is not listened for, or is
    /// null. No client call.
    long GetEventCount(const char* name);
    /// Delivers the counts to handler instead of WaitForEvents: once per
    /// fired name with its count, on a thread of the library's own that
    /// the object starts while it listens with a handler (never the
    /// client's event thread). The handler may call any library member,
    /// its own object's too (Cancel, Listen, SetEventHandler, even delete);
    /// calls for one object come one at a time. Null removes the handler
    /// (after a handler call under way on another thread returns); counts
    /// go to WaitForEvents again from then. False, changing nothing, only
    /// when the thread cannot be started (GetVorelLastError says so).
    bool SetEventHandler(void (*handler)(void* context, const char* name, long count), void* context);
    /// Stops listening (one isc_cancel_events per block); a WaitForEvents
    /// blocked in another thread returns -1. True also when the object was
    /// not listening; false with the client's reason when a cancel fails
    /// (the object listens no more either way).
    bool Cancel();

    static void* operator new(std::size_t size) noexcept;  ///< null when out of memory
    static void operator delete(void* block) noexcept;     ///< releases what operator new gave

    CEvents(const CEvents&) = delete;             ///< not copyable: one object, one listening
    CEvents& operator=(const CEvents&) = delete;  ///< not copyable

private:
    // What the object holds (events/events.cpp): kept out of this header.
    void* state;
};

#endif  // VOREL_C_CLASSES

#endif  // VOREL_H
