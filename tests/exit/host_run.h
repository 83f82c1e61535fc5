// Runs the exit host (vorel_exit_host) as a child process, bounded in time,
// and tells how it ended.
#ifndef VOREL_TEST_HOST_RUN_H
#define VOREL_TEST_HOST_RUN_H

#include <sys/types.h>

#include <ostream>
#include <string>

namespace vorel_test {

struct HostEnd {
    bool exited = false;  // ended by itself, with status
    int status = -1;
    int signal = 0;         // the signal that ended it, when not exited
    bool timedOut = false;  // killed after the bound

    bool Clean() const { return exited && status == 0; }
};

std::ostream& operator<<(std::ostream& out, const HostEnd& end);

// Runs the host on database with the ending given; user and password go to
// it through its environment. Killed after 60 s.
HostEnd RunHost(const std::string& database, const char* ending, const std::string& user, const std::string& password);

// The same for another host program (the events host), which takes the
// same arguments.
HostEnd RunHostProgram(const char* host, const std::string& database, const char* ending, const std::string& user,
                       const std::string& password);

// Waits for a child process started by the caller, killing it after 60 s.
HostEnd AwaitChild(pid_t child);

}  // namespace vorel_test

#endif  // VOREL_TEST_HOST_RUN_H
