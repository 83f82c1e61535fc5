// Windows implementation of the platform interface, and the library's DllMain.
//
// Teardown at DLL_PROCESS_DETACH differs from Linux, where exit() runs the
// host's, the client's and the library's exit handlers in one list and the
// library's destructor unloads the client at the end. DllMain runs under the
// loader lock, where a call into another DLL that may need that lock (the
// client, at work on its network or its threads) or a FreeLibrary can
// deadlock: the library's detach (OnLibraryDetach) neither calls the client
// nor unloads it, and takes no lock of its own. It sets the client table
// aside; the library's exit handlers, which the DLL's C runtime runs after
// DllMain, then find nothing to do.
//
// - Process exit (ExitProcess, or returning from main). First the host
//   program's exit handlers and static destructors run, with the library and
//   the client both loaded and alive: objects destroyed there make their
//   client calls as at any other time. Then the loader detaches every DLL in
//   the reverse order of their initialisation. The client was loaded by the
//   library on first use, after the library and after the host's own DLLs,
//   so it is detached first and its teardown runs before anything of ours.
//   From that moment (ProcessIsEnding) GetClientApi gives no table: a host
//   DLL's static CDataBase or CTable destroyed after it ends with its failure
//   result, calling nothing. Cursors still open then cannot be closed by the
//   library; the host ends them before it exits. The library's own
//   DLL_PROCESS_DETACH comes last and calls nothing: the client is gone, and
//   the process's memory goes with it (a DLL must not free resources when
//   the process is terminating).
// - FreeLibrary of vorel.dll by a host that goes on running (lpReserved
//   null). A host DLL's static objects, destroyed in its own detach before
//   ours, still reach the client (under the loader lock: that is the host's
//   doing). The library's detach deletes its table, its own memory, and
//   leaves the client loaded, with whatever cursors and attachments are still
//   open, until the process ends; the next load of vorel.dll loads it again
//   (the same module, still there). A host that unloads vorel.dll calls
//   KillVorelInstance first, once its objects are done: that closes the open
//   cursors and unloads the client, whose own teardown runs inside that call,
//   outside the loader lock.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "client/platform.h"
#include "client/platform_text.h"
#include "client/wipe.h"

extern "C" BOOLEAN NTAPI RtlDllShutdownInProgress(void);

namespace vorel::platform {
namespace {

// This DLL's module handle, given by DllMain; null when the sources are
// linked into a program (the tests of internals), which is then looked up.
HMODULE ownModule = nullptr;

HMODULE ModuleOfThisCode() {
    if (ownModule != nullptr) return ownModule;
    HMODULE module = nullptr;
    const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    if (!GetModuleHandleExA(flags, reinterpret_cast<LPCSTR>(&ModuleOfThisCode), &module)) return nullptr;
    return module;
}

}  // namespace

bool OwnModulePath(char* dst, std::size_t size) {
    if (size == 0) return false;
    dst[0] = '\0';
    const HMODULE module = ModuleOfThisCode();
    if (module == nullptr) return false;
    char path[MAX_PATH + 1] = {};
    // The DLL's own module: a null handle would give the host program's path.
    const DWORD length = GetModuleFileNameA(module, path, sizeof path);
    if (length == 0 || length >= sizeof path - 1 || length >= size) return false;
    std::memcpy(dst, path, length + 1);
    return true;
}

std::size_t ReadIniValue(const char* file, const char* section, const char* key, const char* fallback, char* dst,
                         std::size_t size) {
    if (dst == nullptr || size == 0) return 0;
    const char* def = fallback != nullptr ? fallback : "";
    // A null section or key would list the names of the file instead.
    if (file == nullptr || section == nullptr || key == nullptr) return CopyCut(dst, size, def, std::strlen(def));
    // GetPrivateProfileStringA cuts a value that does not fit, and cuts a
    // quoted one before it drops the quotes: read into three bytes more, and
    // a value that still needs size characters or more did not fit. It is
    // then no value: dst empty, a length of size. So is every value when
    // there is no memory to read it into.
    const std::size_t room = size + 3;
    char* value = new (std::nothrow) char[room];
    if (value == nullptr) {
        dst[0] = '\0';
        return size;
    }
    const DWORD length = GetPrivateProfileStringA(section, key, def, value, static_cast<DWORD>(room), file);
    std::size_t result = size;
    if (length < size)
        result = CopyCut(dst, size, value, length);
    else
        dst[0] = '\0';
    // The value may be the encryption key: the copy leaves no trace when freed.
    Wipe(value, room);
    delete[] value;
    return result;
}

void SplitPath(const char* path, PathParts& parts) {
    parts.drive[0] = parts.directory[0] = parts.baseName[0] = parts.extension[0] = '\0';
    if (path == nullptr) return;
    // _splitpath does not check its buffers: each part of a path shorter than
    // MAX_PATH fits in one of them.
    char whole[MAX_PATH];
    CopyCut(whole, sizeof whole, path, std::strlen(path));
    static_assert(sizeof parts.drive >= MAX_PATH && sizeof parts.directory >= MAX_PATH &&
                      sizeof parts.baseName >= MAX_PATH && sizeof parts.extension >= MAX_PATH,
                  "every part of a split path fits");
    _splitpath(whole, parts.drive, parts.directory, parts.baseName, parts.extension);
}

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

bool ConfigurationPath(const char* module, char* dst, std::size_t size) {
    if (size == 0) return false;
    std::memset(dst, 0, size);
    if (module == nullptr) return false;
    char drive[_MAX_DRIVE];
    char directory[_MAX_DIR];
    char baseName[_MAX_FNAME];
    char extension[_MAX_EXT];
    char whole[MAX_PATH];
    CopyCut(whole, sizeof whole, module, std::strlen(module));
    _splitpath(whole, drive, directory, baseName, extension);
    // Drive, backslash, directory (with its own leading and trailing
    // separators), backslash, base name, ".ini": the doubled separators are
    // accepted by Windows' path handling. A module on a network share
    // (\\server\share\...) has no drive and a directory that starts the
    // share's name: a backslash before it would make a third one and name no
    // share, so none goes there.
    const bool share = drive[0] == '\0' && IsSeparator(directory[0]) && IsSeparator(directory[1]);
    const char* pieces[] = {drive, share ? "" : "\\", directory, "\\", baseName, ".ini"};
    std::size_t length = 0;
    for (const char* piece : pieces) length += std::strlen(piece);
    if (length >= size) return false;
    for (const char* piece : pieces) std::strcat(dst, piece);
    return true;
}

void* LoadModule(const char* path) {
    if (path == nullptr || path[0] == '\0') return nullptr;
    // The client's own directory is searched for the DLLs it needs in turn.
    return reinterpret_cast<void*>(LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}

void* ResolveSymbol(void* module, const char* name) {
    if (module == nullptr || name == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void UnloadModule(void* module) {
    if (module != nullptr) FreeLibrary(static_cast<HMODULE>(module));
}

bool ModuleIsLoaded(const char* path) {
    return path != nullptr && path[0] != '\0' && GetModuleHandleA(path) != nullptr;
}

void DebugOutput(const char* text) {
    if (text != nullptr) OutputDebugStringA(text);
}

bool ProcessIsEnding() { return RtlDllShutdownInProgress() != FALSE; }

// A thread of the library's own keeps vorel.dll loaded while it runs and
// lets go of it only on its way out (FreeLibraryAndExitThread), so that none
// of its instructions runs in an unloaded DLL. It cannot be awaited inside
// DllMain (the thread's exit waits for the loader lock held there): a
// FreeLibrary by the host while it runs leaves the DLL loaded, and
// KillVorelInstance, which stops it, lets the DLL go.
struct Thread {
    HANDLE handle;
    DWORD id;
    void (*body)();
    HMODULE module;
};

namespace {

DWORD WINAPI RunThread(LPVOID started) {
    Thread* thread = static_cast<Thread*>(started);
    thread->body();
    FreeLibraryAndExitThread(thread->module, 0);
    return 0;  // not reached
}

}  // namespace

Thread* StartThread(void (*body)(), const char*) {
    Thread* thread = new (std::nothrow) Thread{nullptr, 0, body, nullptr};
    if (thread == nullptr) return nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&RunThread),
                            &thread->module)) {
        delete thread;
        return nullptr;
    }
    thread->handle = CreateThread(nullptr, 0, RunThread, thread, 0, &thread->id);
    if (thread->handle == nullptr) {
        FreeLibrary(thread->module);
        delete thread;
        return nullptr;
    }
    return thread;
}

void JoinThread(Thread* thread) {
    if (thread == nullptr) return;
    WaitForSingleObject(thread->handle, INFINITE);
    CloseHandle(thread->handle);
    delete thread;
}

bool IsCurrentThread(const Thread* thread) { return thread != nullptr && thread->id == GetCurrentThreadId(); }

bool OnFork(void (*)(), void (*)(), void (*)()) { return true; }

}  // namespace vorel::platform

// Process attach records the module path; process detach forgets the client
// table without calling or unloading the client (OnLibraryDetach). Thread
// attach and detach do nothing.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            vorel::platform::ownModule = instance;
            vorel::OnLibraryLoad();
            break;
        case DLL_PROCESS_DETACH:
            // lpReserved is null for FreeLibrary, and not null at process exit.
            vorel::OnLibraryDetach(reserved != nullptr);
            break;
        default:
            break;
    }
    return TRUE;
}
