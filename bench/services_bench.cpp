// Backup and restore through vorel's service manager members beside gbak,
// against a Firebird server: a database of about --megabytes MB (default
// 200) is made once, then each case runs --rounds times (default 3) and the
// best time counts:
//
//   backup   vorel Backup, written by the server (onHost false)
//            vorel Backup, streamed here (onHost true)
//            gbak -se host/port:service_mgr -b (the server writes the file)
//            gbak -b host/port:db (plain gbak over loopback: the file here)
//   restore  vorel Restore from the server's file, and streamed from here;
//            gbak -se ... -c, and plain gbak -c from the local file
//
// Figures: MB of the database per second, and vorel's throughput over
// gbak's of the same kind (server-side against gbak -se, streamed against
// plain gbak). Not a test: nothing here decides a result.
//
//   build/bin/vorel_services_bench [--megabytes N] [--rounds N] [--gbak PATH]
//
// The server: VOREL_BENCH_HOST, VOREL_BENCH_PORT, VOREL_BENCH_DB_DIR and the
// password as bench/harness.h says. gbak gets the password in a file of mode
// 0600 (-fetch_password), never on its command line.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"
#include "vorel.h"

extern char** environ;

namespace {

struct Options {
    long megabytes = 200;
    int rounds = 3;
    std::string gbak = "gbak";
};

Options Parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) bench::Die("usage: vorel_services_bench [--megabytes N] [--rounds N] [--gbak PATH]");
        const char* value = argv[++i];
        if (option == "--megabytes")
            options.megabytes = std::max(1L, std::atol(value));
        else if (option == "--rounds")
            options.rounds = std::max(1, std::atoi(value));
        else if (option == "--gbak")
            options.gbak = value;
        else
            bench::Die("unknown option " + option);
    }
    return options;
}

// Runs a program with its arguments, no shell between; dies when it fails.
void RunProgram(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        bench::Die("cannot run " + arguments[0]);
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        bench::Die(arguments[0] + " " + arguments[1] + " failed");
}

std::string LastError() {
    char text[2048];
    GetVorelLastError(text, sizeof text);
    return text;
}

long long FileSize(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? static_cast<long long>(status.st_size) : -1;
}

class Bench {
public:
    Bench(const Options& options, const bench::Server& server) : options(options), server(server) {
        host = server.address + "/" + std::to_string(server.port);
        base = server.directory + "/vorel-services-bench-" + std::to_string(getpid());
        localDirectory = bench::PrivateDirectory();
        passwordFile = localDirectory + "/password";
        const int descriptor = open(passwordFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (descriptor < 0 || write(descriptor, server.password.data(), server.password.size()) < 0)
            bench::Die("cannot write the password file for gbak");
        close(descriptor);
    }
    ~Bench() {
        Drop(Database("source"));
        Drop(Database("restored"));
        std::remove(passwordFile.c_str());
        std::remove(ServerFile().c_str());
        std::remove(LocalFile().c_str());
    }

    void Run() {
        MakeSource();
        databaseMegabytes = static_cast<double>(FileSize(base + ".source.fdb")) / (1 << 20);
        std::printf("database: %.1f MB on %s\n\n", databaseMegabytes, host.c_str());
        const double vorelServer = Best("backup, vorel, server-side", [&] { VorelBackup(false); });
        const double vorelStreamed = Best("backup, vorel, streamed", [&] { VorelBackup(true); });
        const double gbakService = Best("backup, gbak -se", [&] { GbakBackup(true); });
        const double gbakPlain = Best("backup, gbak over loopback", [&] { GbakBackup(false); });
        std::printf("  backup file: %.1f MB\n", static_cast<double>(FileSize(LocalFile())) / (1 << 20));
        // The backup files to restore from stay from the last rounds.
        const double restoreServer = Best("restore, vorel, server-side", [&] { VorelRestore(false); });
        const double restoreStreamed = Best("restore, vorel, streamed", [&] { VorelRestore(true); });
        const double restoreService = Best("restore, gbak -se", [&] { GbakRestore(true); });
        const double restorePlain = Best("restore, gbak over loopback", [&] { GbakRestore(false); });
        std::printf("\nvorel over gbak (throughput):\n");
        std::printf("  backup server-side / gbak -se     %.3f\n", gbakService / vorelServer);
        std::printf("  backup streamed / plain gbak      %.3f\n", gbakPlain / vorelStreamed);
        std::printf("  restore server-side / gbak -se    %.3f\n", restoreService / restoreServer);
        std::printf("  restore streamed / plain gbak     %.3f\n", restorePlain / restoreStreamed);
    }

private:
    std::string Database(const char* tag) const { return base + "." + tag + ".fdb"; }
    std::string Remote(const std::string& file) const { return host + ":" + file; }
    std::string ServerFile() const { return base + ".fbk"; }
    std::string LocalFile() const { return localDirectory + "/local.fbk"; }

    void Drop(const std::string& file) {
        CDataBase db(Remote(file).c_str());
        if (db.Connect("SYSDBA", server.password.c_str())) db.Drop();
    }

    // A table of rows of varied text, about the size asked for.
    void MakeSource() {
        const std::string path = Remote(Database("source"));
        CDataBase db(path.c_str());
        const std::string create = "CREATE DATABASE '" + path + "' USER 'SYSDBA' PASSWORD '" + server.password +
                                   "' PAGE_SIZE 16384 DEFAULT CHARACTER SET NONE";
        if (!db.Create(create.c_str(), true)) bench::Die("cannot create the database: " + LastError());
        CTable table(db);
        if (!table.ExecImmediateQuery("CREATE TABLE ROWS_ (N INTEGER, A VARCHAR(100), B VARCHAR(100), X DOUBLE "
                                      "PRECISION)") ||
            !table.Commit())
            bench::Die("cannot create the table: " + LastError());
        // About 250 bytes a row on disk.
        const long rows = options.megabytes * 4200;
        const long chunk = 100000;
        bench::Stopwatch filling;
        for (long from = 0; from < rows; from += chunk) {
            const std::string fill = "EXECUTE BLOCK AS DECLARE I INTEGER = " + std::to_string(from) +
                                     "; BEGIN WHILE (I < " + std::to_string(std::min(rows, from + chunk)) +
                                     ") DO BEGIN INSERT INTO ROWS_ VALUES (:I, UUID_TO_CHAR(GEN_UUID()) || "
                                     "UUID_TO_CHAR(GEN_UUID()) || :I, LPAD(:I * 7919, 90, UUID_TO_CHAR(GEN_UUID())), "
                                     "RAND()); I = I + 1; END END";
            if (!table.ExecImmediateQuery(fill.c_str()) || !table.Commit())
                bench::Die("cannot fill the table: " + LastError());
        }
        std::printf("made %ld rows in %.1f s\n", rows, filling.Seconds());
    }

    template <typename Case>
    double Best(const char* name, Case run) {
        double best = 1e30;
        for (int round = 0; round < options.rounds; ++round) {
            bench::Stopwatch watch;
            run();
            best = std::min(best, watch.Seconds());
        }
        std::printf("  %-32s %8.2f s  %8.1f MB/s\n", name, best, databaseMegabytes / best);
        std::fflush(stdout);
        return best;
    }

    void VorelBackup(bool onHost) {
        const std::string file = onHost ? LocalFile() : ServerFile();
        std::remove(file.c_str());
        CDataBase db(Remote(Database("source")).c_str());
        if (!db.Backup("SYSDBA", server.password.c_str(), file.c_str(), onHost))
            bench::Die("vorel's backup failed: " + LastError());
    }

    void VorelRestore(bool onHost) {
        Drop(Database("restored"));
        CDataBase db(Remote(Database("restored")).c_str());
        if (!db.Restore("SYSDBA", server.password.c_str(), (onHost ? LocalFile() : ServerFile()).c_str(), onHost))
            bench::Die("vorel's restore failed: " + LastError());
    }

    std::vector<std::string> Gbak(const char* action, bool service) const {
        std::vector<std::string> command = {options.gbak, action, "-user", "SYSDBA", "-fetch_password", passwordFile};
        if (service) command.insert(command.end(), {"-se", host + ":service_mgr"});
        return command;
    }

    void GbakBackup(bool service) {
        const std::string file = service ? ServerFile() : LocalFile();
        std::remove(file.c_str());
        std::vector<std::string> command = Gbak("-b", service);
        command.push_back(service ? Database("source") : Remote(Database("source")));
        command.push_back(file);
        RunProgram(command);
    }

    void GbakRestore(bool service) {
        Drop(Database("restored"));
        std::vector<std::string> command = Gbak("-c", service);
        command.push_back(service ? ServerFile() : LocalFile());
        command.push_back(service ? Database("restored") : Remote(Database("restored")));
        RunProgram(command);
    }

    const Options& options;
    const bench::Server& server;
    std::string host;
    std::string base;
    std::string localDirectory;
    std::string passwordFile;
    double databaseMegabytes = 0;
};

}  // namespace

int main(int argc, char** argv) {
    bench::SetProgramName("vorel_services_bench");
    if (!bench::InPrivateCopy()) return bench::RunInPrivateCopy(argc, argv, VOREL_BENCH_LIBRARY);
    const Options options = Parse(argc, argv);
    const bench::Server server = bench::ServerFromEnvironment();
    bench::Configure(VOREL_BENCH_CLIENT, "");
    Bench(options, server).Run();
    return 0;
}
