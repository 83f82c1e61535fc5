// A minimal host of an installed libvorel: creates an embedded database in
// the directory given, stores a row, reads it back and drops the database.
#include <vorel.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: host DIRECTORY\n");
        return 2;
    }
    const std::string path = std::string(argv[1]) + "/host.fdb";
    CDataBase db(path.c_str());
    const std::string create = "CREATE DATABASE '" + path + "' USER 'SYSDBA' DEFAULT CHARACTER SET UTF8";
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
