// vorel_demo: a host of libvorel that walks through what the library does,
// step by step, on a database of its own, and removes it again.
//
//   vorel_demo [DATABASE [USER [PASSWORD]]]
//
// DATABASE is a file path (opened by the embedded engine) or host:path (on a
// server). The environment gives the same through VOREL_DEMO_DATABASE,
// VOREL_DEMO_USER and VOREL_DEMO_PASSWORD; the command line wins. Without a
// database the demo uses a file in a fresh temporary directory. The password
// is never printed. The exit status is 0 only when every step succeeded.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <random>
#else
#include <unistd.h>
#endif

#include "demo_cause.h"
#include "vorel.h"

namespace {

// Rows the demo stores; a null pointer stands for SQL NULL.
struct Person {
    long id;
    const char* name;
    const char* age;     // SMALLINT, as text the server converts
    const char* height;  // NUMERIC(5,2), as text the server converts
};

const Person kPeople[] = {
    {1, "Ada", "36", "1.65"},
    {2, "Grace", nullptr, "1.52"},
    {3, nullptr, "41", nullptr},
};
// The batch that is rolled back: it must leave no trace.
const Person kDiscarded[] = {
    {10, "Nobody", "99", "2.00"},
    {11, "Noone", "98", "2.01"},
};

// Longer than one piece of the library's blob reader, so that it arrives in
// several.
const char kNotes[] =
    "Ada wrote the first program for a machine that was never built. This text is stored in a BLOB SUB_TYPE TEXT "
    "column and read back through GetBlobSize and GetBlobValueAt, in pieces.";

// Doubles single quotes, for a text inside an SQL string literal.
std::string Quoted(const char* text) {
    std::string quoted = "'";
    for (const char* c = text; *c != '\0'; ++c) {
        quoted += *c;
        if (*c == '\'') quoted += '\'';
    }
    return quoted + "'";
}

// The insert of a person: the values go to its markers, never into its text.
constexpr const char* kInsertPerson = "INSERT INTO PEOPLE (ID, NAME, AGE, HEIGHT) VALUES (?, ?, ?, ?)";

// Inserts the people through one preparation: ExecQuery prepares and runs
// the first, ReExecQuery runs it again for each next one with its values.
// AGE and HEIGHT go as text, which the server converts to SMALLINT and
// NUMERIC(5,2); a null pointer is NULL. False at the first refused row.
template <std::size_t N>
bool InsertPeople(CTable& table, const Person (&people)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
        const Person& person = people[i];
        table.SetLongParamAt(person.id, 0);
        table.SetStringParamAt(person.name, 1);
        table.SetStringParamAt(person.age, 2);
        table.SetStringParamAt(person.height, 3);
        std::printf("    %s <- (%ld, %s, %s, %s)\n", i == 0 ? "ExecQuery  " : "ReExecQuery", person.id,
                    person.name != nullptr ? person.name : "NULL", person.age != nullptr ? person.age : "NULL",
                    person.height != nullptr ? person.height : "NULL");
        if (!(i == 0 ? table.ExecQuery(kInsertPerson) : table.ReExecQuery())) return false;
    }
    return true;
}

const char* Setting(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

class Demo {
public:
    // False when the command line is not usable.
    bool Configure(int argc, char** argv);
    // Runs every step in order, stopping at the first failure; cleans up.
    int Run();

private:
    using StepFunction = bool (Demo::*)();
    struct Step {
        const char* title;
        StepFunction run;
    };

    bool CreateDatabase();
    bool Attach();
    bool CreateTable();
    bool InsertAndCommit();
    bool InsertAndRollBack();
    bool WalkRows();
    bool ReadFirebirdTypes();
    bool StoreAndReadBlob();
    bool AskWhy();
    // The service manager: a backup streamed here, restored as a copy.
    bool BackUpAndRestore();
    bool Detach();
    bool Drop();
    void CleanUp();

    // Prints a line of detail under the current step.
    static void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // Reports why the current step failed; always false.
    static bool Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // Prints GetVorelLastError's code and text, a line each.
    static void SayWhy(long code, const char* why);
    // Number of rows in PEOPLE, or -1.
    long CountPeople();

    std::string database;
    std::string user;
    std::string password;
    std::string temporaryDirectory;  // made by the demo, removed at the end
    CDataBase* db = nullptr;
    bool created = false;
    bool dropped = false;
};

// A new directory of the demo's own in the temporary folder; empty on failure.
std::string MakeTemporaryDirectory() {
#if defined(_WIN32)
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) return "";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate = base / ("vorel-demo-" + std::to_string(random()));
        if (std::filesystem::create_directory(candidate, error)) return candidate.string();
    }
    return "";
#else
    std::string pattern = (std::string(Setting("TMPDIR", "/tmp")) + "/vorel-demo-XXXXXX");
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) return "";
    return buffer.data();
#endif
}

bool Demo::Configure(int argc, char** argv) {
    if (argc > 4) return false;
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-') return false;  // no options, --help included
    user = argc > 2 ? argv[2] : Setting("VOREL_DEMO_USER", "SYSDBA");
    password = argc > 3 ? argv[3] : Setting("VOREL_DEMO_PASSWORD", "");
    database = argc > 1 ? argv[1] : Setting("VOREL_DEMO_DATABASE", "");
    if (database.empty()) {
        temporaryDirectory = MakeTemporaryDirectory();
        if (temporaryDirectory.empty()) {
            std::fprintf(stderr, "vorel_demo: cannot make a temporary directory\n");
            std::exit(1);
        }
        database = temporaryDirectory + "/demo.fdb";
    }
    return true;
}

void Demo::Say(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::fputs("    ", stdout);
    std::vprintf(format, arguments);
    std::fputc('\n', stdout);
    va_end(arguments);
}

bool Demo::Fail(const char* format, ...) {
    // What the library knows of its last failure, asked before anything else
    // can run in the library and replace it.
    char why[4096];
    const long code = GetVorelLastError(why, sizeof why);
    va_list arguments;
    va_start(arguments, format);
    std::fputs("    FAILED: ", stdout);
    std::vprintf(format, arguments);
    std::fputc('\n', stdout);
    va_end(arguments);
    if (code != 0) SayWhy(code, why);
    return false;
}

void Demo::SayWhy(long code, const char* why) {
    if (code == -1)
        std::printf("    the library says:\n");
    else
        std::printf("    the client says (error %ld):\n", code);
    for (const char* line = why; *line != '\0';) {
        const char* end = std::strchr(line, '\n');
        const int length = static_cast<int>(end != nullptr ? end - line : std::strlen(line));
        std::printf("        %.*s\n", length, line);
        line += length + (end != nullptr ? 1 : 0);
    }
}

int Demo::Run() {
    const Step steps[] = {
        {"Create the database with a CREATE DATABASE statement (dialect 3)", &Demo::CreateDatabase},
        {"Attach to it", &Demo::Attach},
        {"Create a table", &Demo::CreateTable},
        {"Insert rows in a transaction and commit them", &Demo::InsertAndCommit},
        {"Insert another batch and roll it back", &Demo::InsertAndRollBack},
        {"Run a query and walk its rows", &Demo::WalkRows},
        {"Read a BOOLEAN, a BIGINT, an exact decimal, a DATE, a TIME and a TIMESTAMP", &Demo::ReadFirebirdTypes},
        {"Store a text blob and read it back", &Demo::StoreAndReadBlob},
        {"Run a statement the server refuses, and ask why", &Demo::AskWhy},
        {"Detach", &Demo::Detach},
        {"Back the database up, validate it, and restore the backup as a copy", &Demo::BackUpAndRestore},
        {"Attach again and drop the database", &Demo::Drop},
    };
    std::printf("vorel demo on %s as user %s\n", database.c_str(), user.c_str());
    const int count = static_cast<int>(sizeof steps / sizeof steps[0]);
    int failed = 0;
    for (int i = 0; i < count && failed == 0; ++i) {
        const Step& step = steps[i];
        std::printf("%d. %s\n", i + 1, step.title);
        std::fflush(stdout);
        if (!(this->*step.run)()) failed = i + 1;
        std::fflush(stdout);
    }
    CleanUp();
    if (failed != 0) {
        std::printf("vorel demo: step %d failed\n", failed);
        return 1;
    }
    std::printf("vorel demo: all %d steps done\n", count);
    return 0;
}

bool Demo::CreateDatabase() {
    std::string statement = "CREATE DATABASE " + Quoted(database.c_str()) + " USER " + Quoted(user.c_str());
    std::string shown = statement;
    if (!password.empty()) {
        statement += " PASSWORD " + Quoted(password.c_str());
        shown += " PASSWORD '...'";
    }
    const std::string options = " PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8";
    statement += options;
    shown += options;
    Say("%s", shown.c_str());
    CDataBase creator(database.c_str());
    if (!creator.Create(statement.c_str(), false)) {
        const std::string cause = CreateFailureCause(database);
        return Fail("the database was not created%s%s", cause.empty() ? "" : ": ", cause.c_str());
    }
    created = true;
    Say("created, and detached again");
    return true;
}

bool Demo::Attach() {
    db = new CDataBase(database.c_str());
    if (db == nullptr) return Fail("out of memory");
    if (!db->Connect(user.c_str(), password.c_str())) return Fail("Connect refused");
    CTable table(*db);
    short dialect = 0;
    if (!table.ExecQuery("SELECT MON$SQL_DIALECT FROM MON$DATABASE") || table.IsEof())
        return Fail("the database's dialect could not be read");
    table.GetShortValueAt(dialect, "MON$SQL_DIALECT");
    table.Commit();
    Say("attached; the database has SQL dialect %d", dialect);
    if (dialect != 3) return Fail("expected dialect 3");
    return true;
}

bool Demo::CreateTable() {
    const char* ddl =
        "CREATE TABLE PEOPLE (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40), AGE SMALLINT, "
        "HEIGHT NUMERIC(5,2), NOTES BLOB SUB_TYPE TEXT)";
    Say("%s", ddl);
    CTable table(*db);
    if (!table.ExecImmediateQuery(ddl)) return Fail("the table was not created");
    if (!table.Commit()) return Fail("Commit refused");
    Say("created and committed");
    return true;
}

long Demo::CountPeople() {
    CTable table(*db);
    // COUNT(*) is a BIGINT in dialect 3, which GetLongValueAt does not read.
    if (!table.ExecQuery("SELECT CAST(COUNT(*) AS INTEGER) FROM PEOPLE") || table.IsEof()) return -1;
    long count = -1;
    table.GetLongValueAt(count, 0);
    table.Commit();
    return count;
}

bool Demo::InsertAndCommit() {
    CTable table(*db);
    Say("%s", kInsertPerson);
    if (!InsertPeople(table, kPeople)) return Fail("the row was refused");
    if (!table.Commit()) return Fail("Commit refused");
    const long count = CountPeople();
    Say("committed; the table holds %ld rows", count);
    const long expected = static_cast<long>(sizeof kPeople / sizeof kPeople[0]);
    if (count != expected) return Fail("expected %ld rows", expected);
    return true;
}

bool Demo::InsertAndRollBack() {
    CTable table(*db);
    Say("%s", kInsertPerson);
    if (!InsertPeople(table, kDiscarded)) return Fail("the row was refused");
    if (!table.RollBack()) return Fail("RollBack refused");
    const long count = CountPeople();
    Say("rolled back; the table still holds %ld rows", count);
    const long expected = static_cast<long>(sizeof kPeople / sizeof kPeople[0]);
    if (count != expected) return Fail("expected %ld rows", expected);
    return true;
}

bool Demo::WalkRows() {
    const char* query = "SELECT ID, NAME, AGE, HEIGHT FROM PEOPLE ORDER BY ID";
    Say("%s", query);
    CTable table(*db);
    if (!table.ExecQuery(query)) return Fail("the query was refused");

    const int fields = table.GetNumberOfFields();
    std::string names;
    for (int i = 0; i < fields; ++i) {
        char name[32] = {};
        table.GetFieldName(i, name, sizeof name - 1);
        names += (i == 0 ? "" : ", ") + std::string(name);
    }
    const int rows = table.GetRecordCount();
    Say("%d columns (%s), %d rows", fields, names.c_str(), rows);

    // ID by index, the others by name; GetRecordCount left the first row current.
    int seen = 0;
    for (bool onRow = !table.IsEof(); onRow; onRow = table.MoveNext()) {
        long id = 0;
        table.GetLongValueAt(id, 0);
        char name[41] = {};
        table.GetStringValueAt(name, sizeof name, "NAME");
        const bool nameNull = table.isFieldNull();
        short age = 0;
        table.GetShortValueAt(age, "AGE");
        const bool ageNull = table.isFieldNull();
        float height = 0;
        table.GetNumericValueAt(height, "HEIGHT");
        const bool heightNull = table.isFieldNull();

        char ageText[16];
        std::snprintf(ageText, sizeof ageText, "%d", age);
        char heightText[16];
        std::snprintf(heightText, sizeof heightText, "%.2f", height);
        Say("row %d: ID=%ld NAME=%s AGE=%s HEIGHT=%s", seen + 1, id, nameNull ? "NULL" : name,
            ageNull ? "NULL" : ageText, heightNull ? "NULL" : heightText);

        if (seen >= rows || seen >= static_cast<int>(sizeof kPeople / sizeof kPeople[0]))
            return Fail("more rows than were stored");
        const Person& person = kPeople[seen];
        if (id != person.id || nameNull != (person.name == nullptr) ||
            (person.name != nullptr && std::strcmp(name, person.name) != 0) || ageNull != (person.age == nullptr) ||
            (person.age != nullptr && age != std::atoi(person.age)) || heightNull != (person.height == nullptr) ||
            (person.height != nullptr && std::strcmp(heightText, person.height) != 0))
            return Fail("the row differs from the one stored");
        ++seen;
    }
    if (!table.IsEof()) return Fail("the walk stopped before the end");
    if (seen != rows) return Fail("walked %d rows, counted %d", seen, rows);
    Say("end of the result reached (IsEof)");
    table.Commit();
    return true;
}

bool Demo::ReadFirebirdTypes() {
    const char* query =
        "SELECT EXISTS (SELECT * FROM PEOPLE WHERE NAME = 'Ada') AS HAS_ADA, (SELECT COUNT(*) FROM PEOPLE) AS PEOPLE,"
        " CAST(123456789012345.67 AS NUMERIC(18,2)) AS BALANCE, DATE '2024-02-29' AS LEAP_DAY,"
        " TIME '12:34:56.7890' AS AT_TIME, TIMESTAMP '2024-02-29 12:34:56.7890' AS STAMP FROM RDB$DATABASE";
    Say("%s", query);
    CTable table(*db);
    if (!table.ExecQuery(query) || table.IsEof()) return Fail("the query was refused");

    bool hasAda = false;
    table.GetBoolValueAt(hasAda, "HAS_ADA");
    Say("HAS_ADA  (BOOLEAN, GetBoolValueAt): %s", hasAda ? "true" : "false");

    long long people = 0;
    table.GetInt64ValueAt(people, "PEOPLE");
    Say("PEOPLE   (BIGINT, GetInt64ValueAt): %lld", people);

    double balance = 0;
    table.GetDecimalValueAt(balance, "BALANCE");
    float nearestFloat = 0;
    table.GetNumericValueAt(nearestFloat, "BALANCE");
    Say("BALANCE  (NUMERIC(18,2), GetDecimalValueAt): %.2f (GetNumericValueAt, a float: %.2f)", balance,
        static_cast<double>(nearestFloat));

    // Each reading: the calendar fields and the ten-thousandths of a second.
    struct Reading {
        const char* column;
        const char* type;
        const char* format;  // strftime
        const char* expected;
        char text[48];
    } readings[] = {{"LEAP_DAY", "DATE", "%Y-%m-%d, a %A", "2024-02-29, a Thursday", {}},
                    {"AT_TIME", "TIME", "%H:%M:%S", "12:34:56.7890", {}},
                    {"STAMP", "TIMESTAMP", "%Y-%m-%d %H:%M:%S", "2024-02-29 12:34:56.7890", {}}};
    for (Reading& reading : readings) {
        struct tm value = {};
        int fraction = 0;
        if (!table.GetTimestampValueAt(value, reading.column, &fraction))
            return Fail("%s did not read as a date or time", reading.column);
        const std::size_t length = std::strftime(reading.text, sizeof reading.text, reading.format, &value);
        if (std::strchr(reading.format, 'H') != nullptr)
            std::snprintf(reading.text + length, sizeof reading.text - length, ".%04d", fraction);
        Say("%-8s (%s, GetTimestampValueAt): %s", reading.column, reading.type, reading.text);
    }
    table.Commit();

    const long long expectedPeople = static_cast<long long>(sizeof kPeople / sizeof kPeople[0]);
    if (!hasAda || people != expectedPeople || balance != 123456789012345.67)
        return Fail("the values differ from the ones selected");
    for (const Reading& reading : readings)
        if (std::strcmp(reading.text, reading.expected) != 0)
            return Fail("%s differs from %s", reading.column, reading.expected);
    return true;
}

bool Demo::StoreAndReadBlob() {
    const char* update = "UPDATE PEOPLE SET NOTES = ? WHERE ID = ?";
    // %lu, not %zu: the Windows C runtime's printf knows no z.
    Say("%s <- ('<%lu characters>', 1)", update, static_cast<unsigned long>(std::strlen(kNotes)));
    {
        CTable writer(*db);
        writer.SetStringParamAt(kNotes, 0);
        writer.SetLongParamAt(1, 1);
        if (!writer.ExecImmediateQuery(update)) return Fail("the update was refused");
        if (!writer.Commit()) return Fail("Commit refused");
    }

    // The blob is read in the transaction of the query that found it.
    CTable reader(*db);
    if (!reader.ExecQuery("SELECT NOTES FROM PEOPLE WHERE ID = 1") || reader.IsEof())
        return Fail("the row was not found");
    const unsigned long size = reader.GetBlobSize("NOTES");
    Say("GetBlobSize: %lu bytes", size);
    char text[sizeof kNotes + 64] = {};
    if (size >= sizeof text) return Fail("the size is not the one stored");
    // Blob data comes without a terminator; the zeroed buffer gives one.
    reader.GetBlobValueAt(text, size, "NOTES");
    Say("GetBlobValueAt: \"%.60s...\"", text);
    if (size != std::strlen(kNotes) || std::strcmp(text, kNotes) != 0)
        return Fail("the text read back differs from the one stored");
    Say("the text read back is the one stored");

    // A row without notes reads as NULL.
    if (!reader.ExecQuery("SELECT NOTES FROM PEOPLE WHERE ID = 2") || reader.IsEof())
        return Fail("the row was not found");
    char empty[8] = "x";
    reader.GetBlobValueAt(empty, sizeof empty, 0);
    Say("row 2: NOTES is %s", reader.isFieldNull() ? "NULL" : "not NULL");
    if (!reader.isFieldNull() || empty[0] != '\0') return Fail("expected NULL");
    reader.Commit();
    return true;
}

bool Demo::AskWhy() {
    CTable table(*db);
    const char* statement = "INSERT INTO NO_SUCH_TABLE (ID) VALUES (1)";
    Say("%s", statement);
    if (table.ExecImmediateQuery(statement)) return Fail("the statement was accepted");
    char why[4096];
    const long code = GetVorelLastError(why, sizeof why);
    if (code <= 0 || std::strstr(why, "NO_SUCH_TABLE") == nullptr)
        return Fail("GetVorelLastError gave %ld: %s", code, why);
    Say("refused; GetVorelLastError gives");
    SayWhy(code, why);
    if (!table.ExecImmediateQuery("DELETE FROM PEOPLE WHERE ID = 99")) return Fail("the next statement was refused");
    if (GetVorelLastError(why, sizeof why) != 0) return Fail("a statement that ran still has a last error");
    Say("a statement that runs afterwards leaves no last error (0)");
    return table.RollBack() || Fail("RollBack refused");
}

// A service line as the demo shows it: the first few and the count.
struct ServiceLines {
    int count = 0;
    static void Show(void* context, const char* line) {
        ServiceLines& lines = *static_cast<ServiceLines*>(context);
        if (lines.count++ < 3) std::printf("      | %s\n", line);
    }
};

// Rows of PEOPLE in another database of the demo, or -1.
long CountRowsOf(CDataBase& database) {
    CTable table(database);
    if (!table.ExecQuery("SELECT CAST(COUNT(*) AS INTEGER) FROM PEOPLE") || table.IsEof()) return -1;
    long count = -1;
    table.GetLongValueAt(count, 0);
    table.Commit();
    return count;
}

bool Demo::BackUpAndRestore() {
    // The backup file is the demo's own, in a directory of its own here: the
    // backup is streamed from the service to this process. The database is
    // detached: a full validation needs it to have no attachment.
    const std::string directory = MakeTemporaryDirectory();
    if (directory.empty()) return Fail("cannot make a temporary directory for the backup");
    const std::string file = directory + "/demo.fbk";
    const std::string copy = database + ".restored.fdb";
    bool done = false;
    {
        ServiceLines backup;
        Say("Backup(user, password, \"%s\", onHost = true, progress)", file.c_str());
        if (!db->Backup(user.c_str(), password.c_str(), file.c_str(), true, ServiceLines::Show, &backup)) {
            Fail("Backup refused");
        } else if (db->Backup(user.c_str(), password.c_str(), file.c_str(), true)) {
            Fail("a second backup replaced the first");
        } else {
            Say("a second Backup to the same file is refused: a backup never replaces a file");
            ServiceLines validation;
            char statistics[2048];
            if (!db->Validate(user.c_str(), password.c_str(), ServiceLines::Show, &validation)) {
                Fail("Validate found errors, or could not run");
            } else if (!db->GetStatistics(user.c_str(), password.c_str(), statistics, sizeof statistics)) {
                Fail("GetStatistics refused");
            } else {
                const char* pageSize = std::strstr(statistics, "Page size");
                Say("validated: no error; the header page says %.*s", pageSize != nullptr ?
                    static_cast<int>(std::strcspn(pageSize, "\n")) : 0, pageSize != nullptr ? pageSize : "");
                CDataBase restored(copy.c_str());
                ServiceLines restore;
                Say("Restore(user, password, \"%s\", onHost = true) into %s", file.c_str(), copy.c_str());
                if (!restored.Restore(user.c_str(), password.c_str(), file.c_str(), true, false, ServiceLines::Show,
                                      &restore)) {
                    Fail("Restore refused");
                } else if (!restored.Connect(user.c_str(), password.c_str())) {
                    Fail("the restored copy does not attach");
                } else {
                    const long rows = CountRowsOf(restored);
                    long original = -1;
                    if (db->Connect(user.c_str(), password.c_str())) {
                        original = CountPeople();
                        db->Disconnect();
                    }
                    Say("the copy holds %ld rows, the database %ld (%d lines of the restore's output)", rows,
                        original, restore.count);
                    done = rows == original || Fail("the copy's rows differ");
                    if (!restored.Drop()) done = Fail("the copy could not be dropped");
                }
            }
        }
    }
    std::remove(file.c_str());
    std::error_code error;
    std::filesystem::remove(directory, error);
    return done;
}

bool Demo::Detach() {
    if (!db->Disconnect()) return Fail("Disconnect refused");
    Say("detached");
    return true;
}

bool Demo::Drop() {
    if (!db->Connect(user.c_str(), password.c_str())) return Fail("Connect refused");
    if (!db->Drop()) return Fail("Drop refused");
    dropped = true;
    Say("dropped: the database file is gone");
    return true;
}

void Demo::CleanUp() {
    if (db != nullptr) {
        delete db;  // detaches when still attached
        db = nullptr;
    }
    // After a failure, the database is not left behind.
    if (created && !dropped) {
        CDataBase dropper(database.c_str());
        if (dropper.Connect(user.c_str(), password.c_str()) && dropper.Drop())
            std::printf("(the demo database was dropped)\n");
    }
    if (!temporaryDirectory.empty()) {
        std::remove((temporaryDirectory + "/demo.fdb").c_str());
        std::error_code error;
        std::filesystem::remove(temporaryDirectory, error);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Demo demo;
    if (!demo.Configure(argc, argv)) {
        const bool help = argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0);
        std::fprintf(help ? stdout : stderr,
                     "usage: vorel_demo [DATABASE [USER [PASSWORD]]]\n"
                     "  DATABASE  a file path (embedded engine) or host:path (server);\n"
                     "            default: a file in a new temporary directory\n"
                     "  USER      default SYSDBA\n"
                     "  PASSWORD  default none (the embedded engine checks none)\n"
                     "The environment may give them instead: VOREL_DEMO_DATABASE, VOREL_DEMO_USER,\n"
                     "VOREL_DEMO_PASSWORD.\n");
        return help ? 0 : 2;
    }
    return demo.Run();
}
