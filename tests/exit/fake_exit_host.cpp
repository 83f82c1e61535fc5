// vorel_fake_exit_host ENDING [PLUGIN]: a host on the fake client that leaves
// a query's cursor open and ends in a chosen way; the fake records the client
// calls the library makes while the host ends, and the host checks them.
//
//   exit    returns from main with the objects alive: the library's exit
//           handler closes the cursor, and nothing else
//   fork    forks with the cursor open; the child calls exit() and must make
//           no client call; the parent then returns as with exit
//   unload  loads PLUGIN (linked against libvorel) with dlopen, which leaves
//           its cursor open, and unloads it: the library's unload closes the
//           cursor, and nothing else
//   fork-awake, fork-asleep, fork-unload
//           as fork, for a configuration with [Connection] CallTimeout: the
//           cursor's calls started the call watcher; the host forks while it
//           is awake (0.4 s without a call), or once it sleeps (1.4 s), or the
//           child unloads the library before its exit. The child must end
//           (within 30 s, else the host kills it and exits 5) and make no
//           client call
//
// The library and its libvorel.ini naming the fake client are the test
// process's private copy (LD_LIBRARY_PATH). Exit status 0 when the calls were
// as they should be; 3 when the cursor could not be opened; 4 when the calls
// were others (listed on stderr); 2 for a wrong use. A signal means the
// process crashed.
#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fake_control.h"

namespace {

bool inChild = false;

// The calls recorded since the last ClearCalls, on stderr.
void ListCalls(const char* what) {
    std::string names;
    for (const std::string& name : fake::CallNames()) names += " " + name;
    std::fprintf(stderr, "vorel_fake_exit_host: %s:%s\n", what, names.empty() ? " none" : names.c_str());
}

// Exactly one call: the close (not the drop) of the open cursor.
bool OnlyTheCursorWasClosed() {
    const std::vector<fake::Call> calls = fake::Calls();
    return calls.size() == 1 && calls[0].function == "isc_dsql_free_statement" &&
           calls[0].Value("option") == DSQL_close;
}

// Registered before anything of the library's, so it runs after the
// library's exit handler.
void CheckCallsAtExit() {
    if (inChild ? fake::Calls().empty() : OnlyTheCursorWasClosed()) std::_Exit(0);
    ListCalls(inChild ? "the forked child's exit made client calls" : "at exit, the calls were");
    std::_Exit(4);
}

using Open = int (*)(const char*);

// Loads the plugin, and with it the library, and has it open a cursor:
// 0 when it did. Kept: the plugin and the library stay to the end.
int OpenCursor(void*& plugin, int flags) {
    plugin = dlopen(VOREL_RELOAD_PLUGIN, RTLD_NOW | RTLD_LOCAL | flags);
    if (plugin == nullptr) return 2;
    const auto open = reinterpret_cast<Open>(dlsym(plugin, "vorel_reload_open_cursor"));
    return open == nullptr ? 2 : open("fake.fdb") != 0 ? 3 : 0;
}

// Waits for child; true when it exited 0. A child still running after 30 s
// is killed (a hang in its exit), and the result is false.
bool ChildExitedCleanly(pid_t child) {
    int status = 0;
    for (int waited = 0; waited < 3000; ++waited) {
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (ended < 0) return false;
        const timespec tick{0, 10 * 1000 * 1000};
        nanosleep(&tick, nullptr);
    }
    std::fprintf(stderr, "vorel_fake_exit_host: the forked child did not end; killed\n");
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string ending = argv[1];
    // The fake's state is made now, so that it outlives the exit handlers
    // registered after it.
    fake::Reset();
    void* plugin = nullptr;
    if (ending == "unload") {
        if (const int opened = OpenCursor(plugin, 0)) return opened;
        fake::ClearCalls();
        dlclose(plugin);
        if (OnlyTheCursorWasClosed()) return 0;
        ListCalls("at the unload, the calls were");
        return 4;
    }
    std::atexit(CheckCallsAtExit);
    const bool unloadInChild = ending == "fork-unload";
    if (const int opened = OpenCursor(plugin, unloadInChild ? 0 : RTLD_NODELETE)) return opened;
    // Awake: a look of the watcher's has passed, and it waits for the next
    // one. Asleep: it has gone a second without a call.
    if (ending == "fork-awake" || ending == "fork-asleep") {
        const timespec quiet{ending == "fork-asleep" ? 1 : 0, 400 * 1000 * 1000};
        nanosleep(&quiet, nullptr);
    }
    if (ending == "fork" || ending == "fork-awake" || ending == "fork-asleep" || unloadInChild) {
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child < 0) return 2;
        if (child == 0) {
            inChild = true;
            fake::ClearCalls();
            if (unloadInChild) dlclose(plugin);
            std::exit(0);
        }
        // Ended at once: the exit handler's check is for the parent's exit.
        if (!ChildExitedCleanly(child)) std::_Exit(ending == "fork" ? 4 : 5);
    } else if (ending != "exit") {
        return 2;
    }
    fake::ClearCalls();
    return 0;
}
