/*
 * Gives benchmark programs a second run of themselves in a child process that loads a private copy
 * of libvorel.so. RunInPrivateCopy makes the directory and passes its name to the child in an
 * environment variable, and InPrivateCopy and PrivateDirectory read that name back there.
 * Configure depends on it, so it belongs in the child only. Server settings come from the
 * environment too, and a missing password ends the program through Die.
 */
#include "harness.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "vorel.h"

namespace fs = std::filesystem;

namespace bench {
namespace {

constexpr const char* kDirectoryVariable = "VOREL_BENCH_PRIVATE_DIR";

std::string programName = "bench";

// A variable set to the empty string counts as unset, so the fallback applies to both.
std::string Setting(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != 0 ? value : fallback;
}

}  // namespace

void SetProgramName(const char* name) { programName = name; }

void Die(const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", programName.c_str(), what.c_str());
    std::exit(1);
}

Server ServerFromEnvironment() {
    Server server;
    server.address = Setting("VOREL_BENCH_HOST", "127.0.0.1");
    server.port = std::atoi(Setting("VOREL_BENCH_PORT", "3050").c_str());
    server.directory = Setting("VOREL_BENCH_DB_DIR", "/tmp");
    server.password = Setting("VOREL_TEST_PASSWORD", "");
    if (server.password.empty()) {
        std::ifstream in(Setting("VOREL_TEST_PASSWORD_FILE", "/etc/firebird/3.0/SYSDBA.password"));
        std::string line;
        // The server package's file holds ISC_PASSWORD="..." among its lines.
        const std::string key = "ISC_PASSWORD=";
        while (std::getline(in, line)) {
            if (line.compare(0, key.size(), key) != 0) continue;
            line = line.substr(key.size());
            // Strips one matching pair of quotes: "abc" with its quotes is 5 long and becomes the
            // 3 characters between them. The size test keeps a lone quote from matching itself.
            if (line.size() >= 2 && (line.front() == '"' || line.front() == '\'') && line.back() == line.front())
                line = line.substr(1, line.size() - 2);
            server.password = line;
            break;
        }
    }
    if (server.password.empty()) Die("no SYSDBA password: set VOREL_TEST_PASSWORD or VOREL_TEST_PASSWORD_FILE");
    return server;
}

bool InPrivateCopy() { return std::getenv(kDirectoryVariable) != nullptr; }

std::string PrivateDirectory() { return Setting(kDirectoryVariable, ""); }

int RunInPrivateCopy(int argc, char** argv, const char* library) {
    char pattern[] = "/tmp/vorel-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) Die("mkdtemp failed");
    const std::string directory = pattern;
    std::error_code error;
    fs::copy_file(library, directory + "/libvorel.so", error);
    if (error) Die("cannot copy " + std::string(library));
    // The dynamic loader reads this when a program starts, so the setting takes effect only
    // through the exec below.
    setenv("LD_LIBRARY_PATH", directory.c_str(), 1);
    setenv(kDirectoryVariable, directory.c_str(), 1);
    char self[4096] = {};
    // readlink adds no terminating zero; the byte held back from the zeroed array supplies it.
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) Die("cannot find this program");
    std::vector<char*> arguments = {self};
    for (int i = 1; i < argc; ++i) arguments.push_back(argv[i]);
    arguments.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        execv(self, arguments.data());
        std::perror("exec");
        _exit(127);
    }
    int status = 0;
    while (child > 0 && waitpid(child, &status, 0) < 0) {
    }
    // A child killed by a signal gives 128 plus its number, as shells do: signal 11 gives 139.
    const int result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (std::getenv("VOREL_BENCH_KEEP") == nullptr) fs::remove_all(directory, error);
    return result;
}

void Configure(const char* clientPath, const std::string& sections) {
    std::ofstream out(PrivateDirectory() + "/libvorel.ini", std::ios::trunc);
    out << "[ConfigPath]\nPathName=" << clientPath << "\n" << sections;
    // Closing flushes the file before the instance ends, so the next instance finds it complete.
    out.close();
    KillVorelInstance();
}

}  // namespace bench
