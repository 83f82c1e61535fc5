// The library's exit handlers, against the fake client: however often the
// client is unloaded and attached again, the process holds one handler of
// the library's for the attachments (and one for the client's shutdown); a
// host that ends with a cursor open has it closed by the exit handler or by
// the library's unload, and a forked child's exit makes no client call.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fake_fixture.h"
#include "private_library.h"
#include "vorel.h"

namespace {

// The exit handlers that functions of libvorel registered and that are
// still to run, by the handle they were registered under: counted by the
// two entry points below, which stand in front of the C library's own. Plain
// data and a spin lock only, since they are called before any constructor
// of the program has run.
struct Registrations {
    void* handle;
    int live;
};
Registrations vorelRegistrations[64];
std::atomic_flag registrationsLock = ATOMIC_FLAG_INIT;

class RegistrationsGuard {
public:
    RegistrationsGuard() {
        while (registrationsLock.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~RegistrationsGuard() { registrationsLock.clear(std::memory_order_release); }
};

bool IsVorelFunction(void (*function)(void*)) {
    Dl_info info{};
    return dladdr(reinterpret_cast<void*>(function), &info) != 0 && info.dli_fname != nullptr &&
           std::strstr(info.dli_fname, "libvorel") != nullptr;
}

int LiveVorelExitHandlers() {
    RegistrationsGuard guard;
    int live = 0;
    for (const Registrations& entry : vorelRegistrations) live += entry.live;
    return live;
}

}  // namespace

extern "C" int __cxa_atexit(void (*function)(void*), void* argument, void* handle) {
    using Register = int (*)(void (*)(void*), void*, void*);
    static const Register next = reinterpret_cast<Register>(dlsym(RTLD_NEXT, "__cxa_atexit"));
    if (IsVorelFunction(function)) {
        RegistrationsGuard guard;
        for (Registrations& entry : vorelRegistrations) {
            if (entry.handle == handle || entry.handle == nullptr) {
                entry.handle = handle;
                ++entry.live;
                break;
            }
        }
    }
    return next(function, argument, handle);
}

// Runs (and so ends) every handler registered under handle.
extern "C" void __cxa_finalize(void* handle) {
    using Finalize = void (*)(void*);
    static const Finalize next = reinterpret_cast<Finalize>(dlsym(RTLD_NEXT, "__cxa_finalize"));
    {
        RegistrationsGuard guard;
        for (Registrations& entry : vorelRegistrations)
            if (handle != nullptr && entry.handle == handle) entry.live = 0;
    }
    next(handle);
}

namespace {

class ExitHandlerTest : public fake::ClientTest {};

TEST_F(ExitHandlerTest, ReloadingAndAttachingAgainKeepsOneHandler) {
    for (int cycle = 0; cycle < 200; ++cycle) {
        CDataBase db("cycle.fdb");
        ASSERT_TRUE(db.Connect("user", "password"));
        ASSERT_TRUE(db.Disconnect());
        KillVorelInstance();
    }
    CDataBase db("cycle.fdb");
    ASSERT_TRUE(db.Connect("user", "password"));
    EXPECT_LE(LiveVorelExitHandlers(), 2) << "one for the attachments, one for the client's shutdown";
    EXPECT_GE(LiveVorelExitHandlers(), 1);
    db.Disconnect();
}

// Runs the fake exit host with the ending given, in this process's private
// library environment; its exit status (-1 for a signal).
int RunFakeExitHost(const char* ending) {
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        // The host leaves its objects alive on purpose.
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        const std::string options = std::string(sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0";
        setenv("ASAN_OPTIONS", options.c_str(), 1);
        execl(VOREL_FAKE_EXIT_HOST, VOREL_FAKE_EXIT_HOST, ending, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// exit: the exit handler closes the open cursor and calls nothing else.
// fork: a forked child's exit calls nothing; the parent's exit closes it.
// unload: the library's unload closes it and calls nothing else.
TEST_F(ExitHandlerTest, AHostEndingWithACursorOpenHasItClosedOnce) {
    for (const char* ending : {"exit", "fork", "unload"}) EXPECT_EQ(RunFakeExitHost(ending), 0) << ending;
}

// With a call deadline the cursor's calls start the call watcher: a child
// forked while it is awake, or once it sleeps, ends its exit (5: it had to
// be killed), and so does one that unloads the library first; neither makes
// a client call, and the parent's exit still closes the cursor once.
TEST_F(ExitHandlerTest, AForkedChildOfAWatchedHostEndsItsExit) {
    UseConfiguration("[ConfigPath]\nPathName=" + vorel_test::DefaultClientPath() + "\n[Connection]\nCallTimeout=60\n");
    for (const char* ending : {"fork-awake", "fork-asleep", "fork-unload"})
        EXPECT_EQ(RunFakeExitHost(ending), 0) << ending;
}

}  // namespace
#endif
