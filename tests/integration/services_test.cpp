// Backup, restore, validation, sweep and statistics through a real service
// manager: vorel's backups restored by gbak and gbak's by vorel, the
// streamed backup beside the server-side one, the progress lines, and the
// failures a real server gives.
//
// gbak: $VOREL_TEST_GBAK when set (the gbak of the engine under test),
// else Firebird 3's /usr/bin/gbak, through the server's service manager
// (-se) on a server and on local files on the embedded engine.
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "last_error.h"

extern char** environ;

namespace vorel_test {
namespace {

bool FileExists(const std::string& file) {
    struct stat info;
    return stat(file.c_str(), &info) == 0;
}

// Runs a program with these arguments, no shell between; its exit status.
int RunProgram(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Collect(void* context, const char* line) { static_cast<std::vector<std::string>*>(context)->push_back(line); }

class ServicesTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        if (HasFatalFailure()) return;
        Run({"CREATE TABLE PEOPLE (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40), PAID NUMERIC(9,2), "
             "BORN DATE, NOTE BLOB SUB_TYPE TEXT)"});
        Run({"INSERT INTO PEOPLE VALUES (1, 'O''Brien', 12.50, DATE '1970-01-02', 'first note')",
             "INSERT INTO PEOPLE VALUES (2, 'Zoë', NULL, DATE '2000-02-29', NULL)",
             "INSERT INTO PEOPLE SELECT 10 + R.RDB$RELATION_ID, 'n' || R.RDB$RELATION_ID, R.RDB$RELATION_ID / 4.0, "
             "NULL, 'x' FROM RDB$RELATIONS R"});
        expected = Rows(path);
        ASSERT_FALSE(expected.empty());
    }
    void TearDown() override {
        for (const std::string& made : madeDatabases) {
            CDataBase db(target.PathOf(made).c_str());
            if (db.Connect(User(), Password())) db.Drop();
            std::remove((target.directory + "/" + made).c_str());
        }
        for (const std::string& made : madeFiles) std::remove(made.c_str());
        DatabaseTest::TearDown();
    }

    const char* User() const { return target.user.c_str(); }
    const char* Password() const { return target.password.c_str(); }

    // Every row of PEOPLE as text, in ID order; "" when it cannot be read.
    std::string Rows(const std::string& databasePath) {
        CDataBase db(databasePath.c_str());
        if (!db.Connect(User(), Password())) return "";
        std::string rows;
        {
            CTable table(db);
            if (!table.ExecQuery("SELECT ID, NAME, PAID, BORN, NOTE FROM PEOPLE ORDER BY ID")) return "";
            for (bool row = !table.IsEof(); row; row = table.MoveNext()) {
                for (int column = 0; column < 5; ++column) {
                    char value[256] = {};
                    table.GetTextValueAt(value, sizeof value, column);
                    rows += table.isFieldNull() ? std::string("NULL") : std::string(value);
                    rows += '|';
                }
                rows += '\n';
            }
            table.Commit();
        }
        db.Disconnect();
        return rows;
    }

    // A name for a database that does not exist yet (dropped after the test),
    // and its path for CDataBase.
    std::string NewDatabase(const std::string& tag) {
        const std::string name = file.substr(file.rfind('/') + 1) + "." + tag + ".fdb";
        madeDatabases.push_back(name);
        std::remove((target.directory + "/" + name).c_str());
        return target.PathOf(name);
    }
    // A backup file's name in the directory of the databases (the server
    // writes there, and so may this process), removed after the test.
    std::string NewFile(const std::string& tag) {
        const std::string name = file + "." + tag + ".fbk";
        madeFiles.push_back(name);
        std::remove(name.c_str());
        return name;
    }

    // The gbak to use, or "" with why there is none for this target.
    std::string Gbak(std::string& why) const {
        const char* configured = std::getenv("VOREL_TEST_GBAK");
        if (configured != nullptr && *configured != '\0') return configured;
        // VOREL_TEST_ISQL names the isql of an engine that is not Firebird 3's.
        if (!target.server && std::getenv("VOREL_TEST_ISQL") != nullptr) {
            why = "Firebird 3's gbak cannot read a database or a backup of Firebird 4's embedded engine (set "
                  "VOREL_TEST_GBAK to Firebird 4's)";
            return "";
        }
        return "gbak";
    }
    // gbak's arguments before its own switches: the service manager of the
    // server, or nothing for local files.
    std::vector<std::string> GbakCommand(const std::string& gbak, const std::string& action) const {
        std::vector<std::string> command = {gbak, action};
        if (target.server) command.insert(command.end(), {"-se", target.host + ":service_mgr"});
        command.insert(command.end(), {"-user", target.user, "-password", target.password});
        return command;
    }
    // The database's file name as the server knows it (no host prefix).
    std::string OnServer(const std::string& databasePath) const {
        if (!target.server) return databasePath;
        return databasePath.substr(target.host.size() + 1);
    }

    std::string expected;
    std::vector<std::string> madeDatabases;
    std::vector<std::string> madeFiles;
};

TEST_F(ServicesTest, GbakRestoresVorelsBackupAndVorelRestoresGbaksWithTheSameRows) {
    std::string why;
    const std::string gbak = Gbak(why);
    if (gbak.empty()) GTEST_SKIP() << why;
    CDataBase db(path.c_str());

    const std::string ours = NewFile("vorel");
    ASSERT_TRUE(db.Backup(User(), Password(), ours.c_str())) << Last().text;
    const std::string restoredByGbak = NewDatabase("by-gbak");
    std::vector<std::string> restore = GbakCommand(gbak, "-c");
    restore.insert(restore.end(), {ours, OnServer(restoredByGbak)});
    ASSERT_EQ(RunProgram(restore), 0);
    EXPECT_EQ(Rows(restoredByGbak), expected);

    const std::string theirs = NewFile("gbak");
    std::vector<std::string> backup = GbakCommand(gbak, "-b");
    backup.insert(backup.end(), {OnServer(path), theirs});
    ASSERT_EQ(RunProgram(backup), 0);
    const std::string restoredByVorel = NewDatabase("by-vorel");
    CDataBase restored(restoredByVorel.c_str());
    ASSERT_TRUE(restored.Restore(User(), Password(), theirs.c_str())) << Last().text;
    EXPECT_EQ(Rows(restoredByVorel), expected);
}

TEST_F(ServicesTest, TheStreamedBackupRestoresToTheRowsOfTheServerSideOne) {
    CDataBase db(path.c_str());
    const std::string serverSide = NewFile("server-side");
    const std::string streamed = NewFile("streamed");
    ASSERT_TRUE(db.Backup(User(), Password(), serverSide.c_str(), false)) << Last().text;
    ASSERT_TRUE(db.Backup(User(), Password(), streamed.c_str(), true)) << Last().text;
    struct Case {
        const std::string& file;
        bool onHost;
    };
    for (const Case c : {Case{serverSide, false}, Case{streamed, false}, Case{streamed, true}}) {
        const std::string copy = NewDatabase(std::string("restored-") + (c.onHost ? "streamed" : "read"));
        CDataBase restored(copy.c_str());
        ASSERT_TRUE(restored.Restore(User(), Password(), c.file.c_str(), c.onHost)) << Last().text;
        EXPECT_EQ(Rows(copy), expected) << c.file << (c.onHost ? " streamed" : "");
    }
}

// The progress callback sees the lines while the call runs, in order.
struct Watch {
    bool returned = false;
    bool lateLine = false;
    std::vector<std::string> lines;
};
void Watched(void* context, const char* line) {
    Watch& watch = *static_cast<Watch*>(context);
    if (watch.returned) watch.lateLine = true;
    watch.lines.push_back(line);
}

TEST_F(ServicesTest, ProgressLinesArriveBeforeTheCallReturns) {
    CDataBase db(path.c_str());
    Watch backup;
    const std::string file = NewFile("progress");
    ASSERT_TRUE(db.Backup(User(), Password(), file.c_str(), false, Watched, &backup)) << Last().text;
    backup.returned = true;
    ASSERT_GT(backup.lines.size(), 3u);
    bool tableNamed = false;
    for (const std::string& line : backup.lines) {
        EXPECT_EQ(line.find('\n'), std::string::npos);
        tableNamed = tableNamed || line.find("PEOPLE") != std::string::npos;
    }
    // What the lines say is the server's text: a server without its message
    // file (the Firebird 4 stage's, run from its unpacked packages) sends
    // "can't format message ..." for each.
    if (backup.lines.front().find("can't format message") == std::string::npos) {
        EXPECT_NE(backup.lines.front().find("gbak:"), std::string::npos) << backup.lines.front();
        EXPECT_TRUE(tableNamed);
    }

    Watch restore;
    const std::string copy = NewDatabase("progress");
    CDataBase restored(copy.c_str());
    ASSERT_TRUE(restored.Restore(User(), Password(), file.c_str(), true, false, Watched, &restore)) << Last().text;
    restore.returned = true;
    EXPECT_GT(restore.lines.size(), 3u);
    EXPECT_FALSE(backup.lateLine || restore.lateLine);
    // No verbose output asked for: no line.
    std::vector<std::string> none;
    const std::string quiet = NewFile("quiet");
    ASSERT_TRUE(db.Backup(User(), Password(), quiet.c_str(), false, nullptr, &none));
    EXPECT_TRUE(none.empty());
}

TEST_F(ServicesTest, ValidateSweepAndStatisticsOnAHealthyDatabase) {
    CDataBase db(path.c_str());
    std::vector<std::string> lines;
    EXPECT_TRUE(db.Validate(User(), Password(), Collect, &lines)) << Last().text;
    EXPECT_TRUE(db.Sweep(User(), Password())) << Last().text;
    char text[4096];
    ASSERT_TRUE(db.GetStatistics(User(), Password(), text, sizeof text)) << Last().text;
    EXPECT_NE(std::string(text).find("Database header page information"), std::string::npos) << text;
    EXPECT_NE(std::string(text).find("Page size"), std::string::npos) << text;
    char small[12];
    ASSERT_TRUE(db.GetStatistics(User(), Password(), small, sizeof small));
    EXPECT_EQ(std::string(small).size(), sizeof small - 1);
    EXPECT_EQ(Rows(path), expected);
}

// Names travel as counted bytes: spaces and quotes pass to the service as
// they are. A name the engine opens is converted by Firebird's client from
// the process's character set (fixed at its first use: ASCII in the C
// locale of this test), so non-ASCII bytes go in a name the library opens
// on the host: the streamed backup's file.
TEST_F(ServicesTest, NamesWithSpacesQuotesAndNonAsciiBytes) {
    CDataBase db(path.c_str());
    const std::string file = NewFile("l'o \"copie\" 1");
    ASSERT_TRUE(db.Backup(User(), Password(), file.c_str())) << Last().text;
    EXPECT_TRUE(FileExists(file));
    const std::string copy = NewDatabase("base d'o \"b\"");
    CDataBase restored(copy.c_str());
    ASSERT_TRUE(restored.Restore(User(), Password(), file.c_str())) << Last().text;
    EXPECT_EQ(Rows(copy), expected);

    const std::string streamed = NewFile("l'été \"flux\"");
    ASSERT_TRUE(db.Backup(User(), Password(), streamed.c_str(), true)) << Last().text;
    EXPECT_TRUE(FileExists(streamed));
    const std::string fromStream = NewDatabase("from-stream");
    CDataBase again(fromStream.c_str());
    ASSERT_TRUE(again.Restore(User(), Password(), streamed.c_str(), true)) << Last().text;
    EXPECT_EQ(Rows(fromStream), expected);
}

TEST_F(ServicesTest, ABackupNeverReplacesAFile) {
    CDataBase db(path.c_str());
    for (const bool onHost : {false, true}) {
        const std::string file = NewFile(onHost ? "kept-host" : "kept-server");
        {
            std::ofstream out(file);
            out << "keep me\n";
        }
        chmod(file.c_str(), 0666);
        EXPECT_FALSE(db.Backup(User(), Password(), file.c_str(), onHost));
        EXPECT_NE(Last().text.find("exists"), std::string::npos) << Last().text;
        std::ifstream in(file);
        std::string kept;
        std::getline(in, kept);
        EXPECT_EQ(kept, "keep me");
    }
    // A database is a file too.
    EXPECT_FALSE(db.Backup(User(), Password(), file.c_str()));
}

TEST_F(ServicesTest, RestoreReplacesOnlyWhenAskedAndNeverWhileAttached) {
    CDataBase db(path.c_str());
    const std::string file = NewFile("replace");
    ASSERT_TRUE(db.Backup(User(), Password(), file.c_str())) << Last().text;
    Run({"DELETE FROM PEOPLE WHERE ID > 1"});
    const std::string fewer = Rows(path);
    ASSERT_NE(fewer, expected);

    EXPECT_FALSE(db.Restore(User(), Password(), file.c_str()));
    EXPECT_NE(Last().text.find("already exists"), std::string::npos) << Last().text;
    EXPECT_EQ(Rows(path), fewer);

    ASSERT_TRUE(db.Connect(User(), Password()));
    EXPECT_FALSE(db.Restore(User(), Password(), file.c_str(), false, true));
    EXPECT_EQ(Last().code, -1);
    ASSERT_TRUE(db.Disconnect());
    EXPECT_EQ(Rows(path), fewer);

    ASSERT_TRUE(db.Restore(User(), Password(), file.c_str(), false, true)) << Last().text;
    EXPECT_EQ(Rows(path), expected);
}

TEST_F(ServicesTest, ARestoreFromAFileThatIsNotABackupMakesNoDatabase) {
    // Text, and bytes that gbak takes for a volume of a backup in several.
    std::string text, bytes;
    for (int i = 0; i < 200; ++i) text += "this is not a backup\n";
    for (int i = 0; i < 4096; ++i) bytes += static_cast<char>(i * 7);
    int made = 0;
    for (const std::string& content : {text, bytes}) {
        const std::string junk = NewFile("junk" + std::to_string(made));
        {
            std::ofstream out(junk, std::ios::binary);
            out << content;
        }
        chmod(junk.c_str(), 0666);
        for (const bool onHost : {false, true}) {
            const std::string copy = NewDatabase("junk" + std::to_string(made++));
            CDataBase restored(copy.c_str());
            EXPECT_FALSE(restored.Restore(User(), Password(), junk.c_str(), onHost));
            EXPECT_NE(Last().code, 0) << Last().text;
            EXPECT_FALSE(restored.Connect(User(), Password())) << "no database is left at " << copy;
        }
    }
    // A missing file, read by the server.
    CDataBase restored(NewDatabase("missing").c_str());
    EXPECT_FALSE(restored.Restore(User(), Password(), (file + ".missing.fbk").c_str()));
}

TEST_F(ServicesTest, WrongPasswordAndNoServiceManager) {
    CDataBase db(path.c_str());
    const std::string file = NewFile("refused");
    if (target.server) {
        EXPECT_FALSE(db.Backup(User(), "not the password", file.c_str(), true));
        EXPECT_GT(Last().code, 0) << Last().text;
        EXPECT_FALSE(FileExists(file));
        EXPECT_FALSE(db.Sweep(User(), "not the password"));
    }
    // No server at all on this port.
    CDataBase nowhere(("127.0.0.1/1:" + file + ".fdb").c_str());
    EXPECT_FALSE(nowhere.Backup(User(), Password(), file.c_str(), true));
    EXPECT_GT(Last().code, 0) << Last().text;
    EXPECT_FALSE(FileExists(file));
    EXPECT_FALSE(nowhere.Validate(User(), Password()));
}

TEST_F(ServicesTest, AFullDiskFailsTheStreamedBackupAndRemovesItsFile) {
    // The limit applies to this process's files: on the embedded engine it
    // would fail the engine's own writes too.
    if (!target.server) GTEST_SKIP() << "the embedded engine writes in this process too";
    CDataBase db(path.c_str());
    const std::string file = NewFile("full");
    // Room for half the backup.
    ASSERT_TRUE(db.Backup(User(), Password(), file.c_str(), true)) << Last().text;
    struct stat whole;
    ASSERT_EQ(stat(file.c_str(), &whole), 0);
    std::remove(file.c_str());
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    struct rlimit saved = {};
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit limit = saved;
    limit.rlim_cur = static_cast<rlim_t>(whole.st_size / 2);
    setrlimit(RLIMIT_FSIZE, &limit);
    const bool made = db.Backup(User(), Password(), file.c_str(), true);
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_FALSE(made);
    EXPECT_NE(Last().text.find("could not be written"), std::string::npos) << Last().text;
    EXPECT_FALSE(FileExists(file));
    // The service is gone: the next backup of the same database works.
    ASSERT_TRUE(db.Backup(User(), Password(), file.c_str(), true)) << Last().text;
}

}  // namespace
}  // namespace vorel_test
