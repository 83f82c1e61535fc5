// vorel_events_host: a host of libvorel that listens for events and then
// ends in a chosen way, for the tests of what a listening host sees when it
// exits, forks or ends the library.
//
//   vorel_events_host DATABASE ENDING
//
// DATABASE is an existing database (a file path, or host:path); user and
// password come from VOREL_TEST_USER and VOREL_TEST_PASSWORD. ENDING is:
//   exit-waiting  another thread is blocked in WaitForEvents; exit() is called
//   return-handler  a handler is set and has been called; main returns with
//             the objects alive and listening
//   statics   the database and the events object are static, listening,
//             destroyed by the exit handlers
//   kill      KillVorelInstance while another thread's wait blocks: the wait
//             must end with -1; main returns with the objects alive
//   destroy-waiting  the database is destroyed while another thread's wait
//             blocks: the wait must end with -1; then the events object
//   fork      forks while listening: the child's wait must fail at once with
//             a reason and its Cancel and destruction call nothing; the
//             parent then hears a post
//
// Exit status: 0 when the host ended as asked; 3 when the database could
// not be used; 4 when a call gave what it must not. A signal is a crash.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "vorel.h"

namespace {

const char* Setting(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

const char* path = nullptr;
const char* user = nullptr;
const char* password = nullptr;
const char* const kNames[] = {"HOST_EVENT"};

[[noreturn]] void Fail(int status, const char* what) {
    char why[512] = {};
    GetVorelLastError(why, sizeof why);
    std::fprintf(stderr, "vorel_events_host: %s: %s\n", what, why);
    std::_Exit(status);
}

bool Post(CDataBase& db) {
    CTable table(db);
    return table.ExecImmediateQuery("EXECUTE BLOCK AS BEGIN POST_EVENT 'HOST_EVENT'; END") && table.Commit();
}

std::atomic<int> heard{0};
void Handler(void*, const char*, long count) { heard += static_cast<int>(count); }

// A thread blocked in WaitForEvents, and what it returned (-2 while it waits).
struct Waiter {
    std::atomic<int> result{-2};
    std::thread thread;
    void Start(CEvents& events) {
        thread = std::thread([this, &events] { result = events.WaitForEvents(-1); });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The wait must end with -1 within some seconds.
    void ExpectEnded() {
        for (int i = 0; i < 1000 && result == -2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (result != -1) Fail(4, "the blocked wait did not end with -1");
        thread.join();
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vorel_events_host DATABASE exit-waiting|return-handler|statics|kill|destroy-waiting|fork\n");
        return 2;
    }
    path = argv[1];
    const char* ending = argv[2];
    user = Setting("VOREL_TEST_USER", "SYSDBA");
    password = Setting("VOREL_TEST_PASSWORD", "unused");

    if (std::strcmp(ending, "statics") == 0) {
        static CDataBase db(path);
        static CEvents events(db);
        if (!db.Connect(user, password)) Fail(3, "connect");
        if (!events.Listen(kNames, 1)) Fail(3, "listen");
        return 0;
    }

    auto db = std::make_unique<CDataBase>(path);
    if (!db->Connect(user, password)) Fail(3, "connect");
    auto events = std::make_unique<CEvents>(*db);
    if (std::strcmp(ending, "return-handler") == 0 && !events->SetEventHandler(Handler, nullptr))
        Fail(3, "handler");
    if (!events->Listen(kNames, 1)) Fail(3, "listen");

    if (std::strcmp(ending, "exit-waiting") == 0) {
        // Never destroyed: its thread is still running when the process ends.
        Waiter* waiter = new Waiter;
        waiter->Start(*events);
        events.release();
        db.release();
        std::exit(0);
    }
    if (std::strcmp(ending, "return-handler") == 0) {
        CDataBase poster(path);
        if (!poster.Connect(user, password) || !Post(poster)) Fail(3, "post");
        for (int i = 0; i < 1000 && heard == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (heard != 1) Fail(4, "the handler was not called once");
        events.release();
        db.release();
        return 0;
    }
    if (std::strcmp(ending, "kill") == 0) {
        Waiter waiter;
        waiter.Start(*events);
        KillVorelInstance();
        waiter.ExpectEnded();
        if (events->WaitForEvents(0) != -1) Fail(4, "a wait after KillVorelInstance");
        events.release();
        db.release();
        return 0;
    }
    if (std::strcmp(ending, "destroy-waiting") == 0) {
        Waiter waiter;
        waiter.Start(*events);
        db.reset();
        waiter.ExpectEnded();
        events.reset();
        return 0;
    }
    if (std::strcmp(ending, "fork") == 0) {
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child < 0) Fail(3, "fork");
        if (child == 0) {
            char why[512] = {};
            if (events->WaitForEvents(1000) != -1) Fail(4, "the child's wait");
            if (GetVorelLastError(why, sizeof why) != -1 || why[0] == '\0') Fail(4, "the child's reason");
            events->Cancel();
            events.reset();
            std::exit(0);
        }
        int status = 0;
        if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "vorel_events_host: the child ended with status %d\n", status);
            std::_Exit(4);
        }
        CDataBase poster(path);
        if (!poster.Connect(user, password) || !Post(poster)) Fail(3, "post");
        if (events->WaitForEvents(10000) != 1 || events->GetEventCount("HOST_EVENT") != 1)
            Fail(4, "the parent's wait after the fork");
        return 0;
    }
    std::fprintf(stderr, "vorel_events_host: unknown ending %s\n", ending);
    return 2;
}
