// The life of the client in the process: building and destroying the table
// of entry points, the exit, fork and unload handlers, KillVorelInstance, and
// the load generation that makes the handles of an unloaded client fail.
#include "client/process_life.h"

#if !defined(_WIN32)
#include <pthread.h>
#endif

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "client/call_watch.h"
#include "client/client_api.h"
#include "client/diagnostics.h"
#include "client/live_events.h"
#include "client/live_tables.h"
#include "client/object_interface.h"
#include "vorel.h"

namespace vorel {

namespace {

// Guards building and destroying the table, and the exit-time state below.
// Threads that find the table built never take it.
std::mutex clientMutex;

// True once the exit handlers of the process have run up to the client's own
// exit-time teardown: the client must not be called after that. The table
// is then set aside here, and destroyed when the library unloads.
bool clientShutDown = false;
CClientApi* shutDownApi = nullptr;
bool exitHookRegistered = false;
// Set once the client loaded now has attached and the exit handler stands
// in front of its teardown.
std::atomic<bool> attachHookRegistered{false};
// Set by the library's detach on Windows (OnLibraryDetach): no table is built
// after it, and the exit handlers, which the C runtime of a DLL runs after
// DllMain at the detach, find their work done.
std::atomic<bool> libraryDetached{false};

// Set in a child process forked after the client was loaded: the client's
// attachments, statements and threads are the parent's, and the child makes
// no client call for them, nor for anything else (the client's state was
// copied at the fork, in the middle of whatever its threads were doing).
// Read before any lock is taken: a lock held by another thread of the parent
// at the fork stays held in the child.
std::atomic<bool> forkedChild{false};
// Whether a client has been loaded in this process, or in the parent it was
// forked from (a client that was unloaded again may still be mapped).
std::atomic<bool> clientLoaded{false};

#if !defined(_WIN32)
// The child of a fork: the table is set aside if a client was ever loaded.
void OnForkedChild() {
    if (!clientLoaded.load(std::memory_order_relaxed)) return;
    forkedChild.store(true, std::memory_order_release);
    clientApi.store(nullptr, std::memory_order_release);
}
#endif

// From now on GetClientApi answers null, without building anything.
void ShutClientDown() {
    // Events objects listen no more; no client call is made for them.
    LiveEvents::EndAll(false, false, "the process is exiting: the listening ended");
    std::lock_guard<std::mutex> lock(clientMutex);
    // The watcher calls the client: it ends before the client's teardown.
    StopWatcher();
    clientShutDown = true;
    CClientApi* api = clientApi.exchange(nullptr, std::memory_order_acq_rel);
    if (api != nullptr) shutDownApi = api;
}

// Exit handlers run in the reverse order of their registration, and the
// client registers its exit-time teardown in two parts: one when it is
// loaded, the other (a plugin's) at its first attachment.
//
// This one is registered before the client is first loaded, so it runs
// after every exit handler the client registers: objects that the exit
// handlers destroy later still find no client.
void OnClientShutDown() {
    if (!libraryDetached.load(std::memory_order_acquire) && !forkedChild.load(std::memory_order_acquire))
        ShutClientDown();
}

// This one is registered after the first attachment, so it runs before both
// parts of the client's teardown. The Firebird 3 client crashes in that
// teardown while a cursor is open on a server attachment, so the open
// cursors are closed first: the close only, so that a transaction left
// pending stays the server's to roll back. Objects destroyed after it, such
// as statics made before the first attachment, then find no client and end
// with their failure results instead of calling into a client torn down.
void OnClientExit() {
    if (libraryDetached.load(std::memory_order_acquire) || forkedChild.load(std::memory_order_acquire)) return;
    if (clientApi.load(std::memory_order_acquire) != nullptr) {
        // Queued events are cancelled while the client still stands.
        LiveEvents::EndAll(true, false, "the process is exiting: the listening ended");
        LiveTables::CloseCursors();
    }
    ShutClientDown();
}

// The process holds one registration of OnClientExit at any time. A client
// loaded again after KillVorelInstance registers its teardown anew at its
// first attachment, after the handler registered for the load before, which
// would then run too late. So each first attachment of a load retires the
// handler registered before and registers it again, in front of the teardown
// just registered. On Linux the handler is registered under a handle of its
// own, so that __cxa_finalize can retire it (it then runs and does nothing);
// where that is not at hand (Windows, whose exit order the platform layer
// describes), it is registered once.
#if defined(_WIN32)
bool exitHandlerRegistered = false;
void RegisterExitHandler() {
    if (!exitHandlerRegistered) exitHandlerRegistered = std::atexit(OnClientExit) == 0;
}
void RetireExitHandler() {}
#else
}  // namespace
}  // namespace vorel
extern "C" int __cxa_atexit(void (*function)(void*), void* argument, void* handle);
extern "C" void __cxa_finalize(void* handle);
namespace vorel {
namespace {

char exitHandlerHandle;
bool exitHandlerRegistered = false;
std::atomic<bool> exitHandlerRetiring{false};

void OnClientExitEntry(void*) {
    if (!exitHandlerRetiring.load(std::memory_order_acquire)) OnClientExit();
}

// Retires the registered handler, if any; under clientMutex (but in a
// forked child's unload).
void RetireExitHandler() {
    if (!exitHandlerRegistered) return;
    exitHandlerRetiring.store(true, std::memory_order_release);
    __cxa_finalize(&exitHandlerHandle);
    exitHandlerRetiring.store(false, std::memory_order_release);
    exitHandlerRegistered = false;
}

// Registers the handler in front of every exit handler registered so far,
// retiring the one before; under clientMutex.
void RegisterExitHandler() {
    RetireExitHandler();
    exitHandlerRegistered = __cxa_atexit(OnClientExitEntry, nullptr, &exitHandlerHandle) == 0;
}
#endif

}  // namespace

CClientApi* BuildClientApi() {
    // After the detach on Windows, and in a forked child, loading the client
    // is not allowed.
    if (libraryDetached.load(std::memory_order_acquire) || forkedChild.load(std::memory_order_acquire))
        return nullptr;
    std::lock_guard<std::mutex> lock(clientMutex);
    CClientApi* api = clientApi.load(std::memory_order_relaxed);
    if (api != nullptr || clientShutDown || platform::ProcessIsEnding()) return api;
    if (!exitHookRegistered) exitHookRegistered = std::atexit(OnClientShutDown) == 0;
    api = new (std::nothrow) CClientApi();
    if (api != nullptr && api->Library().IsLoaded()) clientLoaded.store(true, std::memory_order_relaxed);
    clientApi.store(api, std::memory_order_release);
    return api;
}

const char* UnavailableReason() {
    if (forkedChild.load(std::memory_order_acquire))
        return "this process is a fork of the one that loaded the Firebird client: the client's attachments "
               "belong to that process, and the library makes no client call here";
    return "the Firebird client is not available (the process is exiting, or memory ran out)";
}

std::atomic<unsigned> loadGeneration{0};

namespace {

// Whether the client of api goes with it: it made an attachment, and once
// its module is unloaded no other user (the embedded engine's plugin, the
// host itself) keeps it in memory. Asked before the table is deleted; the
// answer is read after.
struct Unload {
    char path[platform::kMaxPath] = {};
    bool attached = false;
    bool Ended() const { return attached && path[0] != '\0' && !platform::ModuleIsLoaded(path); }
};

}  // namespace

void DestroyClientApi() {
    if (forkedChild.load(std::memory_order_acquire)) return;
    Unload unload;
    {
        std::lock_guard<std::mutex> lock(clientMutex);
        // The watcher calls through the table: it ends before the table goes.
        StopWatcher();
        CClientApi* api = clientApi.exchange(nullptr, std::memory_order_acq_rel);
        if (api != nullptr && api->Library().IsLoaded()) {
            std::memcpy(unload.path, api->Library().Path(), sizeof unload.path);
            unload.attached = attachHookRegistered.load(std::memory_order_acquire);
        }
        // An attachment that has carried events keeps the client's connection
        // for them open until it is detached, and the Firebird 3 client's
        // teardown crashes on one (measured over a server, with the events
        // cancelled): that client is let go without being unloaded. Loaded
        // again, it is the same client, and its attachments stand.
        if (api != nullptr && LiveEvents::HoldsEventConnection()) api->AbandonLibrary();
        delete api;
        delete shutDownApi;
        shutDownApi = nullptr;
        // What the object interface made is set aside with its table for the
        // same client loaded again; a client that left memory took it along.
        if (unload.Ended()) ForgetObjectClient();
        // Loaded again, the client may register its teardown anew at its first
        // attachment: that attachment moves the exit handler in front of it.
        attachHookRegistered.store(false, std::memory_order_release);
    }
    // The client's teardown ended its attachments: the live tables forget
    // their handles now (no client call), and every database that held one
    // finds it of an earlier generation at its next use. Outside the lock:
    // the tables' own steps may build the table again.
    if (!unload.Ended()) return;
    loadGeneration.fetch_add(1, std::memory_order_acq_rel);
    LiveTables::LoseToUnload();
}

void NoteAttachment() {
    if (forkedChild.load(std::memory_order_acquire)) return;
    if (attachHookRegistered.load(std::memory_order_acquire) || attachHookRegistered.exchange(true)) return;
    std::lock_guard<std::mutex> lock(clientMutex);
    if (!clientShutDown) RegisterExitHandler();
}

// Process attach: record this module's own path.
void OnLibraryLoad() {
    std::memset(modulePath, 0, sizeof modulePath);
    platform::OwnModulePath(modulePath, sizeof modulePath);
#if !defined(_WIN32)
    // Registered under this module's handle, so that its unload removes it.
    pthread_atfork(nullptr, nullptr, OnForkedChild);
#endif
}

// Process detach: drop the table, unloading the client. When the library is
// unloaded from a process that goes on running (dlclose), the client's
// teardown runs inside that unload, and it crashes while a cursor is open on
// a server attachment: the open cursors are closed first, as by
// KillVorelInstance. At process exit the exit handlers have already set the
// table aside, and nothing is called.
void OnLibraryUnload() {
    // The exit handler is registered under a handle of its own, which the
    // library's unmapping does not retire: it goes now, in a forked child
    // too (without the lock, which the fork may have left held).
    if (forkedChild.load(std::memory_order_acquire)) {
        RetireExitHandler();
    } else {
        // No handler thread runs in the library's code once it is unmapped.
        LiveEvents::EndAll(clientApi.load(std::memory_order_acquire) != nullptr, true,
                           "the library is being unloaded: the listening ended");
        if (clientApi.load(std::memory_order_acquire) != nullptr) LiveTables::CloseCursors();
        DestroyClientApi();
        std::lock_guard<std::mutex> lock(clientMutex);
        ForgetObjectClient();
        RetireExitHandler();
    }
    ReleaseThreadRecords();
}

#if defined(_WIN32)
// DLL_PROCESS_DETACH, under the loader lock, where a call into a DLL that may
// need the lock (the client, at work on its network or its threads) or a
// FreeLibrary can deadlock: the client is neither called nor unloaded, and no
// lock of the library's is held across a call. On FreeLibrary the table, the
// library's own memory, is deleted (its key wiped) with the client left loaded: its open
// cursors and attachments stay until the process ends, unless the host ends
// them first with KillVorelInstance. At process exit the table is only set
// aside: the memory goes with the process. The threads' last-error records
// go on FreeLibrary too, with the thread key whose destructor would otherwise
// run in the unloaded code when a thread ends; their lock is only ever held
// for a few instructions, never across a call into another DLL.
void OnLibraryDetach(bool processEnding) {
    libraryDetached.store(true, std::memory_order_release);
    CClientApi* api = clientApi.exchange(nullptr, std::memory_order_acq_rel);
    if (processEnding) return;
    if (api != nullptr) {
        api->AbandonLibrary();
        delete api;
    }
    ReleaseThreadRecords();
}
#endif

}  // namespace vorel

// The Firebird 3 client's shutdown, run when it is unloaded, crashes while a
// cursor is open on a server attachment: the open cursors are closed first
// (the close only; the transactions stay as they are).
extern "C" void KillVorelInstance() {
    if (vorel::forkedChild.load(std::memory_order_acquire)) return;
    // Events objects cancel what they queued and their handler threads end
    // before the client goes.
    vorel::LiveEvents::EndAll(vorel::clientApi.load(std::memory_order_acquire) != nullptr, true,
                              "KillVorelInstance ended the listening");
    if (vorel::clientApi.load(std::memory_order_acquire) != nullptr) vorel::LiveTables::CloseCursors();
    vorel::DestroyClientApi();
}
