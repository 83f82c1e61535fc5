// A minimal host of an installed libvorel: creates a database in the
// directory given, stores a row, reads it back and drops the database. The
// database is embedded; with VOREL_TEST_TARGET=server it is on the server
// that VOREL_TEST_HOST names (default localhost), created as VOREL_TEST_USER
// (default SYSDBA) with VOREL_TEST_PASSWORD.
#include <vorel.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The environment's value of name, or fallback when it is unset or empty.
std::string Setting(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != 0 ? value : fallback;
}

// Text as an SQL string literal's content: each quote doubled.
std::string Quoted(const std::string& text) {
    std::string quoted;
    for (const char c : text) {
        quoted += c;
        if (c == '\'') quoted += c;
    }
    return quoted;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: host DIRECTORY\n");
        return 2;
    }
    std::string path = std::string(argv[1]) + "/host.fdb";
    std::string credentials = " USER '" + Quoted(Setting("VOREL_TEST_USER", "SYSDBA")) + "'";
    if (Setting("VOREL_TEST_TARGET", "embedded") == "server") {
        path = Setting("VOREL_TEST_HOST", "localhost") + ":" + path;
        credentials += " PASSWORD '" + Quoted(Setting("VOREL_TEST_PASSWORD", "")) + "'";
    }
    CDataBase db(path.c_str());
    const std::string create = "CREATE DATABASE '" + Quoted(path) + "'" + credentials + " DEFAULT CHARACTER SET UTF8";
    if (!db.Create(create.c_str(), true)) {
        std::fprintf(stderr, "host: cannot create %s\n", path.c_str());
        return 1;
    }
    char text[16] = {};
    {
        CTable table(db);
        if (!table.ExecImmediateQuery("CREATE TABLE T (NAME VARCHAR(10))") || !table.Commit() ||
            !table.ExecImmediateQuery("INSERT INTO T VALUES ('installed')") || !table.Commit() ||
            !table.ExecQuery("SELECT NAME FROM T") || table.IsEof()) {
            std::fprintf(stderr, "host: a statement failed\n");
            db.Drop();
            return 1;
        }
        table.GetStringValueAt(text, sizeof text, "NAME");
        table.Commit();
    }
    const bool dropped = db.Drop();
    if (std::strcmp(text, "installed") != 0 || !dropped) {
        std::fprintf(stderr, "host: read back '%s', dropped %d\n", text, dropped);
        return 1;
    }
    std::printf("host: read back '%s' through the installed library\n", text);
    return 0;
}
