/* A host in C89 (built with -std=c89 -pedantic-errors): a table of cases
 * that calls every function of vorel_c.h on the embedded engine.
 *
 *   vorel_c_host DIRECTORY    the databases go there (it must exist)
 *
 * Prints each failed check and exits 1 when any failed. */
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "vorel_c.h"

/* Shared by all the cases: Check raises failures, and main turns the total into the exit status. */
static int failures = 0;
/* main sets this before it runs each case, so a failed check can name the case it belongs to. */
static const char* current = "";

/* The condition is evaluated exactly once and often carries the call under test, so the macro must
   never be compiled out. Comparing with 0 reduces pointers and other nonzero results to the int
   that Check takes. */
#define CHECK(condition) Check((condition) != 0, #condition, __LINE__)

/* A failed check is counted and printed but does not stop the case. Code that cannot go on after a
   failure has to test for it again itself, as Query does. */
static void Check(int passed, const char* text, int line) {
    if (passed) return;
    ++failures;
    printf("c_host: case %s, line %d: failed: %s\n", current, line, text);
}

/* 1024 bytes hold the longest path PathIn builds: 900 characters of directory, the slash, a
   16-character file name and the terminator make 918. */
static char mainPath[1024];
static char otherPath[1024];
/* Opened by CreateAndFill and dropped by main after the last case. The cases in between share it,
   so each has to leave it attached and the rows of T unchanged. */
static VorelDataBase* db = NULL;

static void PathIn(char* dst, const char* directory, const char* file) {
    /* C89 has no snprintf, so the precision in the format is what bounds the write. main refuses
       directories longer than 900 characters, so nothing is cut off in practice. */
    sprintf(dst, "%.900s/%s", directory, file);
}

/* Strictly within 1e-6 on either side. 12.34 has no exact binary form, so values that come from
   the NUMERIC column are compared this way and not with ==. A NaN on either side gives 0. */
static int Near(double a, double b) { return a - b < 1e-6 && b - a < 1e-6; }

/* The last error's code, its text into why. */
static long LastError(char* why, int len) { return GetVorelLastError(why, len); }

/* A table on the main database, its query run: NULL when it cannot run. */
static VorelTable* Query(const char* sql) {
    /* The caller owns the table and has to delete it. */
    VorelTable* table = VorelTableNew(db, NULL);
    CHECK(table != NULL);
    if (table == NULL) return NULL;
    /* A failed statement is counted, yet the table is still returned; NULL comes back only when
       the table could not be made. The cases pass the result on untested, since the functions
       accept a null handle, as NullHandles checks. */
    CHECK(VorelTableExecQuery(table, sql));
    return table;
}

/* Leaves db attached, with T committed and holding rows 1 to 3, which is the state the cases count
   on. */
static void CreateAndFill(void) {
    char sql[1200];
    VorelTable* table;
    db = VorelDataBaseNew(mainPath, NULL, NULL);
    CHECK(db != NULL);
    /* The fixed text is about 60 characters, so with at most 1000 of path the statement fits in
       sql. The UTF8 default matters later: Columns expects a VARCHAR(20) to take 4 bytes for each
       character. */
    sprintf(sql, "CREATE DATABASE '%.1000s' USER 'SYSDBA' DEFAULT CHARACTER SET UTF8", mainPath);
    CHECK(VorelDataBaseCreateWithSql(db, sql, 1));
    table = VorelTableNew(db, NULL);
    CHECK(table != NULL);
    CHECK(VorelTableExecImmediateQuery(table,
        "CREATE TABLE T (ID INTEGER NOT NULL, NAME VARCHAR(20), S SMALLINT, BI BIGINT, F FLOAT,"
        " D DOUBLE PRECISION, N NUMERIC(9,2), B BOOLEAN, TS TIMESTAMP, BL BLOB SUB_TYPE TEXT)"));
    /* Firebird makes a new table usable by other statements only once its creation is committed,
       so this has to come before the inserts. */
    CHECK(VorelTableCommit(table));
    /* The one row with a value in each column. 8589934596 needs more than 32 bits, 1.5 and 2.25
       are exact in binary and so can be compared with ==, and the date is a leap day with four
       digits of fraction. Readers, Blobs and Texts repeat these values. */
    CHECK(VorelTableExecImmediateQuery(table,
        "INSERT INTO T VALUES (1, 'one', 7, 8589934596, 1.5, 2.25, 12.34, TRUE,"
        " '2024-02-29 13:14:15.1234', 'a text blob')"));
    /* Every column but ID stays NULL here; Readers and Texts use this row for their null checks. */
    CHECK(VorelTableExecImmediateQuery(table, "INSERT INTO T (ID) VALUES (2)"));
    CHECK(VorelTableExecImmediateQuery(table, "INSERT INTO T (ID, NAME) VALUES (3, 'three')"));
    CHECK(VorelTableCommit(table));
    VorelTableDelete(table);
}

/* Works on a database of its own, so that detaching and dropping leave the shared one alone. */
static void DataBaseCalls(void) {
    VorelDataBase* other = VorelDataBaseNew(otherPath, NULL, NULL);
    CHECK(other != NULL);
    /* Create(user, password) makes a dialect 1 database and detaches. */
    CHECK(VorelDataBaseCreate(other, "SYSDBA", "masterkey"));
    /* Needed because the creation above has detached. */
    CHECK(VorelDataBaseConnect(other, "SYSDBA", "masterkey", NULL));
    /* The setters are given a path where this host makes no database. If they redirected the
       handle, the second connect below would fail. */
    VorelDataBaseSetChemin(other, "/elsewhere");
    VorelDataBaseSetCheminPrive(other, "/elsewhere");
    CHECK(VorelDataBaseDisconnect(other));
    /* The path given at construction stays in force. */
    CHECK(VorelDataBaseConnect(other, "SYSDBA", "masterkey", "third"));
    /* Dropping needs the attachment just made. It ends the database; the handle is still the
       caller's to delete. */
    CHECK(VorelDataBaseDrop(other));
    VorelDataBaseDelete(other);
}

static void Statements(void) {
    VorelTable* table = VorelTableNew(db, "second");
    VorelTable* count;
    long value = 0;
    char why[256];
    CHECK(VorelTableExecImmediateQuery(table, "INSERT INTO T (ID) VALUES (10)"));
    CHECK(VorelTableRollBack(table));
    count = Query("SELECT COUNT(*) FROM T WHERE ID = 10");
    CHECK(VorelTableGetLongValueAt(count, &value, 0) == 0);
    VorelTableDelete(count);
    /* A failing statement: the client's code and text. */
    CHECK(!VorelTableExecImmediateQuery(table, "CREATE TABLE"));
    /* Codes from the client are positive, while failures the library finds itself give -1, as in
       NullHandles. */
    CHECK(LastError(why, sizeof why) > 0);
    CHECK(strstr(why, "SQL") != NULL);
    /* A length of 1 leaves room for the terminator alone: the text comes back empty and the code
       is still returned. */
    CHECK(LastError(why, 1) > 0 && why[0] == 0);
    VorelTableDelete(table);
}

static void Moves(void) {
    /* The order is fixed by the query, so the positions below can be checked by ID. */
    VorelTable* table = Query("SELECT ID FROM T ORDER BY ID");
    long id = 0;
    CHECK(!VorelTableIsEof(table));
    /* No move comes first: running the query already stands on the first row. */
    CHECK(VorelTableGetLongValueAt(table, &id, 0) == 1 && id == 1);
    CHECK(VorelTableMoveNext(table));
    CHECK(VorelTableGetLongValueAt(table, &id, 0) == 2);
    CHECK(VorelTableMoveFirst(table));
    CHECK(VorelTableGetLongValueAt(table, &id, 0) == 1);
    /* The position is absolute and counted from 1. From row 1, asking for 3 lands on ID 3, not
       three rows further on. */
    CHECK(VorelTableMoveOnN(table, 3));
    CHECK(VorelTableGetLongValueAt(table, &id, 0) == 3);
    /* Failing to move past the last row is what sets the end-of-data state. */
    CHECK(!VorelTableMoveNext(table));
    CHECK(VorelTableIsEof(table));
    CHECK(VorelTableGetRecordCount(table) == 3);
    /* Counting the records has cleared the end-of-data state, so a caller cannot count in the
       middle of a loop and expect that state to survive. */
    CHECK(!VorelTableIsEof(table));
    CHECK(VorelTableCommit(table));
    CHECK(VorelTableOpen(table, "T", NULL));
    CHECK(VorelTableGetRecordCount(table) == 3);
    VorelTableDelete(table);
}

static void Columns(void) {
    VorelTable* table = Query("SELECT ID, NAME AS LABEL FROM T WHERE ID = 1");
    char name[32];
    CHECK(VorelTableGetNumberOfFields(table) == 2);
    VorelTableGetFieldName(table, 1, name, sizeof name);
    CHECK(strcmp(name, "LABEL") == 0);
    /* Lookup goes by the alias in the result; the column's own name is no longer found and gives
       -1. */
    CHECK(VorelTableGetNumField(table, "LABEL") == 1);
    CHECK(VorelTableGetNumField(table, "NAME") == -1);
    CHECK(VorelTableGetColumnSize(table, 0) == 4);
    CHECK(VorelTableGetColumnSizeByName(table, "LABEL") == 82); /* 20 UTF8 characters of 4 bytes, and the length */
    /* The result has columns 0 and 1 only; an index past them gives size 0. */
    CHECK(VorelTableGetColumnSize(table, 5) == 0);
    VorelTableDelete(table);
}

/* Fixes the column positions 0 to 9 that Readers, Blobs and Texts use as bare numbers. Reordering
   this list means changing the indexes and tables in all three. */
static const char* kRow = "SELECT ID, NAME, S, BI, F, D, N, B, TS, BL FROM T WHERE ID = ";

static VorelTable* Row(int id) {
    char sql[128];
    sprintf(sql, "%s%d", kRow, id);
    return Query(sql);
}

/* Each numeric reader hands its value back twice, as the result and through the pointer, so the
   checks compare both. */
static void Readers(void) {
    VorelTable* table = Row(1);
    char text[32];
    int truth = 0, fraction = 0;
    short s = 0;
    long l = 0;
    float f = 0;
    double d = 0;
    VorelInt64 big = 0;
    struct tm when;
    CHECK(strcmp(VorelTableGetStringValueAt(table, text, sizeof text, 1), "one") == 0);
    CHECK(strcmp(VorelTableGetStringValueAtByName(table, text, sizeof text, "NAME"), "one") == 0);
    CHECK(VorelTableGetBoolValueAt(table, &truth, 7) == 1 && truth == 1);
    CHECK(VorelTableGetBoolValueAtByName(table, &truth, "B") == 1 && truth == 1);
    /* The output pointer may be NULL; the value is still returned. */
    CHECK(VorelTableGetBoolValueAt(table, NULL, 7) == 1);
    CHECK(VorelTableGetShortValueAt(table, &s, 2) == 7 && s == 7);
    CHECK(VorelTableGetShortValueAtByName(table, &s, "S") == 7);
    CHECK(VorelTableGetLongValueAt(table, &l, 0) == 1 && l == 1);
    CHECK(VorelTableGetLongValueAtByName(table, &l, "ID") == 1);
    CHECK(VorelTableGetLongValueAt(table, NULL, 0) == 1);
    CHECK(VorelTableGetFloatValueAt(table, &f, 4) == 1.5f && f == 1.5f);
    CHECK(VorelTableGetFloatValueAtByName(table, &f, "F") == 1.5f);
    /* Rounded to whole units of its scale, 0. */
    CHECK(VorelTableGetDoubleValueAt(table, &d, 5) == 2 && d == 2);
    CHECK(VorelTableGetDoubleValueAtByName(table, &d, "D") == 2);
    /* The decimal reader keeps the fraction that the double reader has just rounded away from the
       same column. */
    CHECK(VorelTableGetDecimalValueAt(table, &d, 5) == 2.25);
    CHECK(Near(VorelTableGetNumericValueAt(table, &f, 6), 12.34f));
    CHECK(Near(VorelTableGetNumericValueAtByName(table, &f, "N"), 12.34f));
    /* 2147483647 * 4 + 8 is 8589934596, the stored BI, written without a 64-bit literal, which C89
       lacks. The cast has to come first, or the product would overflow int. */
    CHECK(VorelTableGetInt64ValueAt(table, &big, 3) == (VorelInt64)2147483647 * 4 + 8);
    CHECK(big == (VorelInt64)2147483647 * 4 + 8);
    CHECK(VorelTableGetInt64ValueAtByName(table, &big, "BI") == (VorelInt64)2147483647 * 4 + 8);
    CHECK(Near(VorelTableGetDecimalValueAt(table, &d, 6), 12.34));
    CHECK(Near(VorelTableGetDecimalValueAtByName(table, &d, "N"), 12.34));
    CHECK(VorelTableGetTimestampValueAt(table, &when, 8, &fraction));
    /* struct tm counts years from 1900 and months from 0, so 2024 is 124 and February is 1. The
       fraction is in ten-thousandths of a second: .1234 gives 1234. */
    CHECK(when.tm_year == 124 && when.tm_mon == 1 && when.tm_mday == 29 && when.tm_hour == 13 &&
          when.tm_min == 14 && when.tm_sec == 15 && fraction == 1234);
    CHECK(VorelTableGetTimestampValueAtByName(table, &when, "TS", NULL));
    CHECK(!VorelTableIsFieldNull(table));
    /* A reader of another type, an unknown name, an index out of range:
     * the cleared output. */
    CHECK(VorelTableGetLongValueAt(table, &l, 1) == 0 && l == 0);
    CHECK(VorelTableGetShortValueAtByName(table, &s, "NONE") == 0 && s == 0);
    CHECK(VorelTableGetDoubleValueAt(table, &d, 99) == 0 && d == 0);
    /* Column 0 is an INTEGER. when and fraction still hold the values read above, so the zeros
       show that the failed call cleared them. */
    CHECK(!VorelTableGetTimestampValueAt(table, &when, 0, &fraction) && when.tm_year == 0 && fraction == 0);
    VorelTableDelete(table);

    table = Row(2);
    CHECK(strcmp(VorelTableGetStringValueAt(table, text, sizeof text, 1), "") == 0);
    /* Answers for the field read last, not for the row: true after NAME and S, and false again
       once ID has been read. It has to be asked straight after the read it concerns. */
    CHECK(VorelTableIsFieldNull(table));
    CHECK(VorelTableGetShortValueAt(table, &s, 2) == 0);
    CHECK(VorelTableIsFieldNull(table));
    CHECK(VorelTableGetLongValueAt(table, &l, 0) == 2);
    CHECK(!VorelTableIsFieldNull(table));
    VorelTableDelete(table);
}

static void Blobs(void) {
    VorelTable* table = Row(1);
    char text[64];
    /* The 11 characters of the text, with no terminator counted. */
    CHECK(VorelTableGetBlobSize(table, 9) == 11);
    CHECK(VorelTableGetBlobSizeByName(table, "BL") == 11);
    /* strcmp needs a zero after the 11 bytes, and clearing the buffer guarantees one. The second
       clearing also keeps the first result from satisfying the check by name. */
    memset(text, 0, sizeof text);
    CHECK(strcmp(VorelTableGetBlobValueAt(table, text, sizeof text, 9), "a text blob") == 0);
    memset(text, 0, sizeof text);
    CHECK(strcmp(VorelTableGetBlobValueAtByName(table, text, sizeof text, "BL"), "a text blob") == 0);
    VorelTableDelete(table);
}

/* Every column as text, and its type and scale. */
static void Texts(void) {
    /* Both arrays run parallel to the columns of kRow, and the loop's 10 is their common length. */
    static const char* const texts[] = {"1",   "one",  "7",    "8589934596", "1.5", "2.25", "12.34", "TRUE",
                                        "2024-02-29 13:14:15.1234", "a text blob"};
    static const int types[] = {VOREL_TYPE_INTEGER, VOREL_TYPE_VARCHAR, VOREL_TYPE_SMALLINT, VOREL_TYPE_BIGINT,
                                VOREL_TYPE_FLOAT,   VOREL_TYPE_DOUBLE,  VOREL_TYPE_INTEGER,  VOREL_TYPE_BOOLEAN,
                                VOREL_TYPE_TIMESTAMP, VOREL_TYPE_BLOB};
    VorelTable* table = Row(1);
    char text[64];
    long l = 0;
    int i;
    for (i = 0; i < 10; ++i) {
        CHECK(strcmp(VorelTableGetTextValueAt(table, text, sizeof text, i), texts[i]) == 0);
        CHECK(VorelTableGetColumnType(table, i) == types[i]);
        /* NUMERIC(9,2) is stored as a scaled integer, so column 6 reports INTEGER with scale -2:
           1234 stands for 12.34. */
        CHECK(VorelTableGetColumnScale(table, i) == (i == 6 ? -2 : 0));
    }
    /* Five bytes hold four characters and the terminator, so 8589934596 is cut to 8589. */
    CHECK(strcmp(VorelTableGetTextValueAtByName(table, text, 5, "BI"), "8589") == 0);
    /* A reader of another type says which reads it. */
    CHECK(VorelTableGetLongValueAtByName(table, &l, "BI") == 0);
    /* Comparing strstr's result with text requires the message to begin with the reader's name,
       not just to contain it. */
    CHECK(GetVorelLastError(text, sizeof text) == -1 && strstr(text, "GetLongValueAt") == text);
    CHECK(VorelTableGetColumnType(table, 10) == 0);
    VorelTableDelete(table);
    table = Row(2);
    CHECK(strcmp(VorelTableGetTextValueAt(table, text, sizeof text, 1), "") == 0 && VorelTableIsFieldNull(table));
    CHECK(VorelTableGetRowsAffected(table) == 0);
    CHECK(VorelTableExecQuery(table, "UPDATE T SET S = S WHERE ID >= 2"));
    /* Rows 2 and 3. Rows left behind by Values, which runs earlier, would raise this count. */
    CHECK(VorelTableGetRowsAffected(table) == 2);
    CHECK(VorelTableRollBack(table));
    VorelTableDelete(table);
}

/* Null handles: each function gives its member's failure result, and those
 * whose members record their failures record the library's reason. */
static void NullHandles(void) {
    /* The outputs start out nonzero, so a zero afterwards shows that the call wrote it. */
    char text[8] = "xyz", why[128];
    int truth = 1, fraction = 5;
    short s = 1;
    long l = 1;
    float f = 1;
    double d = 1;
    VorelInt64 big = 1;
    struct tm when;
    /* Gives tm_year a nonzero start for the same reason. */
    memset(&when, 0x55, sizeof when);

    VorelDataBaseDelete(NULL);
    CHECK(!VorelDataBaseCreate(NULL, "SYSDBA", ""));
    CHECK(LastError(why, sizeof why) == -1 && strstr(why, "null handle") != NULL);
    CHECK(!VorelDataBaseCreateWithSql(NULL, "CREATE DATABASE 'x'", 1));
    CHECK(!VorelDataBaseConnect(NULL, "SYSDBA", "", NULL));
    CHECK(!VorelDataBaseDisconnect(NULL));
    CHECK(!VorelDataBaseDrop(NULL));
    VorelDataBaseSetChemin(NULL, "x");
    VorelDataBaseSetCheminPrive(NULL, "x");

    CHECK(VorelTableNew(NULL, NULL) == NULL);
    CHECK(LastError(why, sizeof why) == -1 && strstr(why, "null handle") != NULL);
    VorelTableDelete(NULL);
    CHECK(!VorelTableExecImmediateQuery(NULL, "SELECT 1 FROM RDB$DATABASE"));
    /* With no buffer, just the code is returned. */
    CHECK(LastError(NULL, 0) == -1);
    CHECK(!VorelTableCommit(NULL));
    CHECK(!VorelTableRollBack(NULL));
    CHECK(!VorelTableExecQuery(NULL, "SELECT 1 FROM RDB$DATABASE"));
    CHECK(!VorelTableOpen(NULL, "T", NULL));
    CHECK(!VorelTableMoveFirst(NULL));
    CHECK(!VorelTableMoveNext(NULL));
    CHECK(!VorelTableMoveOnN(NULL, 1));
    /* A null table counts as being at its end, so a loop that runs until the end stops at once. */
    CHECK(VorelTableIsEof(NULL));
    CHECK(VorelTableGetRecordCount(NULL) == 0);
    CHECK(LastError(NULL, 0) == -1);
    CHECK(VorelTableGetNumberOfFields(NULL) == -1);
    VorelTableGetFieldName(NULL, 0, text, sizeof text);
    /* Unlike the string readers below, this function leaves the buffer as it was. */
    CHECK(strcmp(text, "xyz") == 0);
    CHECK(VorelTableGetNumField(NULL, "ID") == -1);
    CHECK(!VorelTableIsFieldNull(NULL));
    CHECK(VorelTableGetColumnSize(NULL, 0) == 0);
    CHECK(VorelTableGetColumnSizeByName(NULL, "ID") == 0);
    /* The result is the caller's own buffer, emptied; with a NULL buffer, as in the next check, it
       is NULL. */
    CHECK(VorelTableGetStringValueAt(NULL, text, sizeof text, 0) == text && text[0] == 0);
    CHECK(VorelTableGetStringValueAtByName(NULL, NULL, 4, "ID") == NULL);
    CHECK(VorelTableGetTextValueAtByName(NULL, NULL, 4, "ID") == NULL);
    CHECK(VorelTableGetColumnType(NULL, 0) == 0 && VorelTableGetColumnScale(NULL, 0) == 0);
    CHECK(VorelTableGetRowsAffected(NULL) == -1);
    CHECK(VorelTableGetBoolValueAt(NULL, &truth, 0) == 0 && truth == 0);
    CHECK(VorelTableGetBoolValueAtByName(NULL, NULL, "ID") == 0);
    CHECK(VorelTableGetShortValueAt(NULL, &s, 0) == 0 && s == 0);
    CHECK(VorelTableGetShortValueAtByName(NULL, NULL, "ID") == 0);
    CHECK(VorelTableGetLongValueAt(NULL, &l, 0) == 0 && l == 0);
    CHECK(VorelTableGetLongValueAtByName(NULL, NULL, "ID") == 0);
    CHECK(VorelTableGetFloatValueAt(NULL, &f, 0) == 0 && f == 0);
    CHECK(VorelTableGetFloatValueAtByName(NULL, NULL, "ID") == 0);
    CHECK(VorelTableGetDoubleValueAt(NULL, &d, 0) == 0 && d == 0);
    CHECK(VorelTableGetDoubleValueAtByName(NULL, NULL, "ID") == 0);
    CHECK(VorelTableGetNumericValueAt(NULL, &f, 0) == 0);
    CHECK(VorelTableGetNumericValueAtByName(NULL, NULL, "ID") == 0);
    CHECK(VorelTableGetInt64ValueAt(NULL, &big, 0) == 0 && big == 0);
    CHECK(VorelTableGetInt64ValueAtByName(NULL, NULL, "ID") == 0);
    CHECK(VorelTableGetDecimalValueAt(NULL, &d, 0) == 0);
    CHECK(VorelTableGetDecimalValueAtByName(NULL, NULL, "ID") == 0);
    CHECK(!VorelTableGetTimestampValueAt(NULL, &when, 0, &fraction) && when.tm_year == 0 && fraction == 0);
    CHECK(!VorelTableGetTimestampValueAtByName(NULL, NULL, "TS", NULL));
    CHECK(VorelTableGetBlobSize(NULL, 0) == 0);
    CHECK(VorelTableGetBlobSizeByName(NULL, "BL") == 0);
    /* The string reader above emptied text, so it is filled again to show that the blob reader
       clears it too. */
    strcpy(text, "xyz");
    CHECK(VorelTableGetBlobValueAt(NULL, text, sizeof text, 0) == text && text[0] == 0);
    CHECK(LastError(NULL, 0) == -1);
    CHECK(VorelTableGetBlobValueAtByName(NULL, NULL, 0, "BL") == NULL);
    CHECK(!VorelTableSetStringParamAt(NULL, "x", 0));
    CHECK(LastError(why, sizeof why) == -1 && strstr(why, "null handle") != NULL);
    CHECK(!VorelTableSetStringParamAtWithLength(NULL, "x", 1, 0));
    CHECK(!VorelTableSetShortParamAt(NULL, 1, 0));
    CHECK(!VorelTableSetLongParamAt(NULL, 1, 0));
    CHECK(!VorelTableSetInt64ParamAt(NULL, 1, 0));
    CHECK(!VorelTableSetDoubleParamAt(NULL, 1, 0));
    CHECK(!VorelTableSetBoolParamAt(NULL, 1, 0));
    CHECK(!VorelTableSetTimestampParamAt(NULL, &when, 0, 0));
    CHECK(!VorelTableSetBlobParamAt(NULL, "x", 1, 0));
    CHECK(!VorelTableSetNullParamAt(NULL, 0));
    VorelTableClearParams(NULL);
    CHECK(!VorelTableReExecQuery(NULL));
    CHECK(LastError(why, sizeof why) == -1 && strstr(why, "null handle") != NULL);
}

/* Values sent to markers: one preparation run twice, read back in the same
 * transaction, then rolled back so that the other cases find T as it was. */
static void Values(void) {
    VorelTable* table = VorelTableNew(db, NULL);
    struct tm when;
    long id = 0;
    short s = 0;
    VorelInt64 big = 0;
    double d = 0;
    int truth = 0, fraction = 0;
    char text[32], why[128];
    memset(&when, 0, sizeof when);
    when.tm_year = 126;
    when.tm_mon = 11;
    when.tm_mday = 24;
    when.tm_hour = 20;
    /* Values are set before any statement is prepared, and the markers are numbered from 0. */
    CHECK(VorelTableSetLongParamAt(table, 10, 0));
    /* A value sent to a marker is not part of the SQL text, so its quote needs no doubling. */
    CHECK(VorelTableSetStringParamAt(table, "O'Brien", 1));
    CHECK(VorelTableSetShortParamAt(table, -32768, 2));
    /* 2^53 + 1 is the first whole number a double cannot hold, so it survives only if no step
       passes it through one. */
    CHECK(VorelTableSetInt64ParamAt(table, ((VorelInt64)1 << 53) + 1, 3));
    CHECK(VorelTableSetDoubleParamAt(table, 0.1, 4));
    CHECK(VorelTableSetDoubleParamAt(table, 2.5, 5));
    CHECK(VorelTableSetStringParamAt(table, "12.34", 6));
    CHECK(VorelTableSetBoolParamAt(table, 1, 7));
    CHECK(VorelTableSetTimestampParamAt(table, &when, 8, 1234));
    /* The explicit length carries the zero byte in the middle; a length taken from the string
       would stop at 1. */
    CHECK(VorelTableSetBlobParamAt(table, "a\0b", 3, 9));
    /* A refused index leaves the values already set alone: the row inserted next still gets ID 10. */
    CHECK(!VorelTableSetLongParamAt(table, 1, -1));
    CHECK(VorelTableExecQuery(table, "INSERT INTO T VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    /* Only the first two values change. The other eight stay set from the first run, so the second
       inserts row 11 with a NULL name. */
    CHECK(VorelTableSetLongParamAt(table, 11, 0));
    CHECK(VorelTableSetNullParamAt(table, 1));
    CHECK(VorelTableReExecQuery(table));
    VorelTableClearParams(table);
    /* The statement is still prepared, but its markers no longer have values, so running it again
       fails. */
    CHECK(!VorelTableReExecQuery(table));
    CHECK(LastError(why, sizeof why) != 0);

    CHECK(VorelTableSetLongParamAt(table, 10, 0));
    /* F and N are left out, so the positions differ from kRow: D is 4, B is 5, TS is 6 and BL is
       7. */
    CHECK(VorelTableExecQuery(table, "SELECT ID, NAME, S, BI, D, B, TS, BL FROM T WHERE ID >= ? ORDER BY ID"));
    CHECK(VorelTableGetLongValueAt(table, &id, 0) == 10);
    CHECK(strcmp(VorelTableGetStringValueAt(table, text, sizeof text, 1), "O'Brien") == 0);
    CHECK(VorelTableGetShortValueAt(table, &s, 2) == -32768);
    CHECK(VorelTableGetInt64ValueAt(table, &big, 3) == ((VorelInt64)1 << 53) + 1);
    CHECK(VorelTableGetDecimalValueAt(table, &d, 4) == 2.5);
    CHECK(VorelTableGetBoolValueAt(table, &truth, 5) && truth == 1);
    CHECK(VorelTableGetTimestampValueAt(table, &when, 6, &fraction) && when.tm_hour == 20 && fraction == 1234);
    memset(text, 'x', sizeof text);
    CHECK(VorelTableGetBlobSize(table, 7) == 3);
    /* The length equals the blob's size, leaving no room for a terminator. The bytes are compared
       with memcmp because strcmp would stop at the embedded zero. */
    VorelTableGetBlobValueAt(table, text, 3, 7);
    CHECK(memcmp(text, "a\0b", 3) == 0);
    CHECK(VorelTableMoveNext(table));
    CHECK(VorelTableGetLongValueAt(table, &id, 0) == 11);
    /* The text is not used; the read is there so that the next check asks about this field. */
    VorelTableGetStringValueAt(table, text, sizeof text, 1);
    CHECK(VorelTableIsFieldNull(table));
    CHECK(!VorelTableMoveNext(table));
    /* The new value goes to the SELECT prepared above, which now starts at row 11. */
    CHECK(VorelTableSetLongParamAt(table, 11, 0));
    CHECK(VorelTableReExecQuery(table));
    CHECK(VorelTableGetLongValueAt(table, &id, 0) == 11);
    /* Removes rows 10 and 11. Without this, the update in Texts would report four rows and not
       two. */
    CHECK(VorelTableRollBack(table));
    VorelTableDelete(table);
}

/* Bad arguments reach the members, which refuse them as they do. */
static void BadArguments(void) {
    /* The missing path does not show here; it is reported at the connect. */
    VorelDataBase* nowhere = VorelDataBaseNew(NULL, NULL, NULL);
    VorelTable* table;
    char text[8] = "xyz", why[128];
    CHECK(!VorelDataBaseConnect(nowhere, "SYSDBA", "", NULL));
    CHECK(LastError(why, sizeof why) == -1 && strstr(why, "no path") != NULL);
    VorelDataBaseDelete(nowhere);

    table = Query("SELECT ID FROM T ORDER BY ID");
    CHECK(!VorelTableExecQuery(table, NULL));
    CHECK(!VorelTableExecImmediateQuery(table, NULL));
    CHECK(!VorelTableOpen(table, NULL, NULL));
    /* With length 0 not even a terminator is written: the buffer comes back untouched. */
    CHECK(VorelTableGetStringValueAt(table, text, 0, 0) == text && strcmp(text, "xyz") == 0);
    CHECK(VorelTableGetStringValueAt(table, NULL, 8, 0) == NULL);
    CHECK(VorelTableGetNumField(table, NULL) == -1);
    VorelTableGetFieldName(table, -1, text, sizeof text);
    CHECK(strcmp(text, "xyz") == 0);
    CHECK(VorelTableGetBlobValueAt(table, NULL, 8, 0) == NULL);
    VorelTableDelete(table);
}

/* The client unloaded and loaded again by the next call. */
static void Kill(void) {
    VorelTable* table;
    long id = 0;
    KillVorelInstance();
    /* db is not connected again first: the same handle has to keep working after the unload. */
    table = Query("SELECT ID FROM T WHERE ID = 3");
    CHECK(VorelTableGetLongValueAt(table, &id, 0) == 3);
    VorelTableDelete(table);
}

struct Case {
    const char* name;
    void (*run)(void);
};

/* Run in this order on one shared database. The cases after "kill" therefore also work on the
   client loaded again. */
static const struct Case cases[] = {
    {"database calls", DataBaseCalls},
    {"statements", Statements},
    {"moves", Moves},
    {"columns", Columns},
    {"readers", Readers},
    {"blobs", Blobs},
    {"null handles", NullHandles},
    {"bad arguments", BadArguments},
    {"kill", Kill},
    {"values", Values},
    {"texts", Texts},
};

int main(int argc, char** argv) {
    size_t i;
    /* 900 is the precision in PathIn; the two have to change together. A usage error exits with 2,
       apart from the 1 for failed checks. */
    if (argc != 2 || strlen(argv[1]) > 900) {
        printf("usage: vorel_c_host DIRECTORY\n");
        return 2;
    }
    PathIn(mainPath, argv[1], "c_host_main.fdb");
    PathIn(otherPath, argv[1], "c_host_other.fdb");
    /* A file left by an interrupted run would make the creation fail. Usually there is none, so
       the results are ignored. */
    remove(mainPath);
    remove(otherPath);
    current = "setup";
    CreateAndFill();
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        current = cases[i].name;
        cases[i].run();
    }
    current = "teardown";
    /* Dropping needs the handle, so it comes before the delete. It is checked like any other call
       and counts towards the exit status. */
    CHECK(VorelDataBaseDrop(db));
    VorelDataBaseDelete(db);
    printf("c_host: %d case(s), %d failed check(s)\n", (int)(sizeof cases / sizeof cases[0]), failures);
    return failures == 0 ? 0 : 1;
}
