// Runs the exit host in a child process, bounded in time.
#include "host_run.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

// Starts a host program with fork and execve and reports how it ended. RunHostProgram rebuilds the
// environment, with the credentials and the leak setting in it, and hands the child's id to
// AwaitChild, which polls until the child has ended or the bound has passed. A HostEnd left at its
// defaults stands for a fork that failed.
extern char** environ;

namespace vorel_test {

std::ostream& operator<<(std::ostream& out, const HostEnd& end) {
    if (end.timedOut) return out << "killed after the time bound";
    if (end.exited) return out << "exit status " << end.status;
    return out << "signal " << end.signal << " (" << strsignal(end.signal) << ")";
}

HostEnd RunHost(const std::string& database, const char* ending, const std::string& user, const std::string& password) {
    return RunHostProgram(VOREL_EXIT_HOST, database, ending, user, password);
}

HostEnd RunHostProgram(const char* host, const std::string& database, const char* ending, const std::string& user,
                       const std::string& password) {
    // The environment is made before the fork: the child only execs.
    std::vector<std::string> settings;
    // A host that ends with live objects leaks them on purpose; one that
    // ends with everything destroyed (late) is checked for leaks too.
    const char* leaks = std::strcmp(ending, "late") == 0 ? ":detect_leaks=1" : ":detect_leaks=0";
    std::string sanitizer = std::string("ASAN_OPTIONS=") + leaks;
    // The caller's own VOREL_TEST_ entries are left out, so each name appears once, with the
    // values appended below.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "VOREL_TEST_USER=", 16) == 0 || std::strncmp(*entry, "VOREL_TEST_PASSWORD=", 20) == 0)
            continue;
        if (std::strncmp(*entry, "ASAN_OPTIONS=", 13) == 0) {
            // The leak setting goes last, where it overrides an earlier one: ASAN_OPTIONS=a=1
            // becomes ASAN_OPTIONS=a=1:detect_leaks=0.
            sanitizer = std::string(*entry) + leaks;
            continue;
        }
        settings.emplace_back(*entry);
    }
    settings.push_back(sanitizer);
    settings.push_back("VOREL_TEST_USER=" + user);
    settings.push_back("VOREL_TEST_PASSWORD=" + password);
    std::vector<char*> environment;
    // These pointers lead into settings, which must not grow or change from here until the exec.
    for (std::string& setting : settings) environment.push_back(setting.data());
    environment.push_back(nullptr);
    std::string program = host;
    std::string path = database;
    std::string how = ending;
    char* const arguments[] = {program.data(), path.data(), how.data(), nullptr};

    const pid_t child = fork();
    if (child < 0) return HostEnd();
    if (child == 0) {
        execve(program.c_str(), arguments, environment.data());
        // Reached when execve fails. _exit skips the exit handlers inherited from the parent, and
        // status 127 makes Clean() false.
        _exit(127);
    }
    return AwaitChild(child);
}

HostEnd AwaitChild(pid_t child) {
    HostEnd end;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(child, SIGKILL);
            // Reaps the killed child, which would otherwise stay as a zombie.
            waitpid(child, &status, 0);
            end.timedOut = true;
            return end;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (WIFEXITED(status)) {
        end.exited = true;
        end.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        end.signal = WTERMSIG(status);
    }
    return end;
}

}  // namespace vorel_test
