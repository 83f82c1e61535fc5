/* A minimal C host of an installed libvorel, through vorel_c.h alone:
 * creates a database in the directory given, stores a row, reads it back
 * and drops the database. Embedded, or with VOREL_TEST_TARGET=server on the
 * server VOREL_TEST_HOST names (default localhost), as VOREL_TEST_USER
 * (default SYSDBA) with VOREL_TEST_PASSWORD. Names and passwords with a
 * quote are not used here. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vorel_c.h>

static const char* Setting(const char* name, const char* fallback) {
    const char* value = getenv(name);
    return value != NULL && *value != 0 ? value : fallback;
}

int main(int argc, char** argv) {
    char path[1024], create[2048], text[16];
    const int server = strcmp(Setting("VOREL_TEST_TARGET", "embedded"), "server") == 0;
    VorelDataBase* db;
    VorelTable* table;
    int ok, dropped;
    if (argc != 2 || strlen(argv[1]) > 900) {
        fprintf(stderr, "usage: host DIRECTORY\n");
        return 2;
    }
    sprintf(path, "%.60s%s%.900s/c-host.fdb", server ? Setting("VOREL_TEST_HOST", "localhost") : "",
            server ? ":" : "", argv[1]);
    sprintf(create, "CREATE DATABASE '%s' USER '%.100s' PASSWORD '%.200s' DEFAULT CHARACTER SET UTF8", path,
            Setting("VOREL_TEST_USER", "SYSDBA"), Setting("VOREL_TEST_PASSWORD", ""));
    db = VorelDataBaseNew(path, NULL, NULL);
    if (!VorelDataBaseCreateWithSql(db, create, 1)) {
        fprintf(stderr, "c host: cannot create %s\n", path);
        VorelDataBaseDelete(db);
        return 1;
    }
    table = VorelTableNew(db, NULL);
    ok = VorelTableExecImmediateQuery(table, "CREATE TABLE T (NAME VARCHAR(10))") && VorelTableCommit(table) &&
         VorelTableExecImmediateQuery(table, "INSERT INTO T VALUES ('installed')") && VorelTableCommit(table) &&
         VorelTableExecQuery(table, "SELECT NAME FROM T") && !VorelTableIsEof(table);
    VorelTableGetStringValueAtByName(table, text, sizeof text, "NAME");
    VorelTableDelete(table);
    dropped = VorelDataBaseDrop(db);
    VorelDataBaseDelete(db);
    if (!ok || !dropped || strcmp(text, "installed") != 0) {
        fprintf(stderr, "c host: statements %d, dropped %d, read back '%s'\n", ok, dropped, ok ? text : "");
        return 1;
    }
    printf("c host: read back '%s' through the installed library\n", text);
    return 0;
}
