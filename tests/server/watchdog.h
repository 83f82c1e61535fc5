// A bound on steps that could block: past it the test process ends with a
// message, so that a hang fails the test instead of stalling the run. The
// private server dies with the process.
#ifndef VOREL_TEST_WATCHDOG_H
#define VOREL_TEST_WATCHDOG_H

#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace vorel_test {

class Watchdog {
public:
    // Arms the bound for what follows, named by what (a literal).
    Watchdog(const char* what, unsigned seconds) {
        guarded = what;
        struct sigaction action {};
        action.sa_handler = &Watchdog::Expired;
        sigaction(SIGALRM, &action, nullptr);
        alarm(seconds);
    }
    ~Watchdog() { alarm(0); }

    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    static void Expired(int) {
        const char prefix[] = "\nwatchdog: still blocked in: ";
        ssize_t ignored = write(2, prefix, sizeof prefix - 1);
        ignored = write(2, guarded, std::strlen(guarded));
        ignored = write(2, "\n", 1);
        (void)ignored;
        _exit(3);
    }

    static inline const char* guarded = "";
};

}  // namespace vorel_test

#endif  // VOREL_TEST_WATCHDOG_H
