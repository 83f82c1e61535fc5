// What every benchmark program shares: how it fails, where the server is,
// and a private copy of libvorel.so whose libvorel.ini the program rewrites
// between cases (the library reads it once per instance).
#ifndef VOREL_BENCH_HARNESS_H
#define VOREL_BENCH_HARNESS_H

#include <chrono>
#include <string>

namespace bench {

// Prints "<program>: what" and exits with 1.
[[noreturn]] void Die(const std::string& what);
void SetProgramName(const char* name);

// The Firebird server to measure against: VOREL_BENCH_HOST (default
// 127.0.0.1), VOREL_BENCH_PORT (default 3050), VOREL_BENCH_DB_DIR (default
// /tmp, a directory the server can write), the SYSDBA password from
// VOREL_TEST_PASSWORD or the file VOREL_TEST_PASSWORD_FILE (default the
// machine's server's own). The password is never printed.
struct Server {
    std::string address;
    int port = 3050;
    std::string directory;
    std::string password;
};
Server ServerFromEnvironment();

// Runs this program again in a child process with LD_LIBRARY_PATH set to a
// new directory holding a copy of `library`, and returns the child's exit
// status. In that child, InPrivateCopy is true and PrivateDirectory names the
// directory. The directory is removed afterwards unless VOREL_BENCH_KEEP is
// set.
int RunInPrivateCopy(int argc, char** argv, const char* library);
bool InPrivateCopy();
std::string PrivateDirectory();

// Writes the private copy's libvorel.ini (the client's path and `sections`)
// and ends the library's instance, so that the next call reads it.
void Configure(const char* clientPath, const std::string& sections);

// Seconds elapsed since construction.
class Stopwatch {
public:
    Stopwatch() : started(std::chrono::steady_clock::now()) {}
    double Seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); }

private:
    std::chrono::steady_clock::time_point started;
};

}  // namespace bench

#endif  // VOREL_BENCH_HARNESS_H
