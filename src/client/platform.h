// The narrow platform interface: own module path, INI values, path split,
// dynamic loading and debugger output. Nothing outside src/client/ uses it
// but for DebugOutput.
#ifndef VOREL_PLATFORM_H
#define VOREL_PLATFORM_H

#include <cstddef>

namespace vorel::platform {

// Longest path the library keeps (the reference platform's MAX_PATH).
constexpr std::size_t kMaxPath = 260;

// Writes the absolute file path of this library's own module (not the host
// program) into dst; a module loaded by a relative path is taken relative to
// the current directory. Returns false, with dst empty, when the path is
// unknown or does not fit in size characters with its terminator.
bool OwnModulePath(char* dst, std::size_t size);

// Most of a configuration file that is read; the rest counts as absent.
constexpr std::size_t kMaxIniBytes = 1 << 20;

// Reads one value of an INI file. Section and key match without regard to
// case; the value is trimmed and loses one pair of surrounding quotes; a
// line ends at a zero byte. The default is copied when the file, the section
// or the key is missing. Returns the length of the value. A value that does
// not fit in size - 1 characters is not cut: dst is left empty and the
// length returned is size or more, so that callers can tell a value that is
// present but unusable from an absent one; so does every setting of a file
// that cannot be read for want of memory. Only the first kMaxIniBytes of the
// file are read, and a line they end inside of is not read.
std::size_t ReadIniValue(const char* file, const char* section, const char* key,
                         const char* fallback, char* dst, std::size_t size);

// Splits a path into drive (Windows only, "C:"), directory (with its trailing
// separator), base name and extension (with its dot). Each part is cut to its
// buffer of kMaxPath characters.
struct PathParts {
    char drive[kMaxPath];
    char directory[kMaxPath];
    char baseName[kMaxPath];
    char extension[kMaxPath];
};
void SplitPath(const char* path, PathParts& parts);

// Forms the path of the configuration file of a module: beside it, with the
// module's base name and the extension ".ini". The buffer is zero-filled
// first. False, with dst empty, when the path does not fit in size characters
// with its terminator.
bool ConfigurationPath(const char* module, char* dst, std::size_t size);

// Loads a shared object by path, its own directory searched for the objects
// it needs. Returns null on failure.
void* LoadModule(const char* path);
void* ResolveSymbol(void* module, const char* name);
void UnloadModule(void* module);
// Whether the shared object of this path is in memory (loaded by anyone);
// loads nothing.
bool ModuleIsLoaded(const char* path);

// Writes a diagnostic text where a developer looks for one.
void DebugOutput(const char* text);

// A thread of the library's own, running body until it returns, named name
// (at most 15 characters) where the platform names threads. StartThread
// gives null when no thread can be made; JoinThread waits for it to end and
// frees it; IsCurrentThread tells whether the caller runs on it.
struct Thread;
Thread* StartThread(void (*body)(), const char* name);
void JoinThread(Thread* thread);
bool IsCurrentThread(const Thread* thread);

// Handlers run around a fork of the process (before it, then in the parent
// and in the child); false when they cannot be registered. Windows has no
// fork: nothing is registered there, and the answer is true.
bool OnFork(void (*prepare)(), void (*parent)(), void (*child)());

// True once the process has begun unloading its libraries on its way out:
// the client may be gone already, and must not be called. (On Linux the
// binding's own exit handler marks that moment, and this stays false: it is
// inline there, so that asking costs nothing.)
#if defined(_WIN32)
bool ProcessIsEnding();
#else
inline bool ProcessIsEnding() { return false; }
#endif

}  // namespace vorel::platform

namespace vorel {

// The process hooks of the binding (client_api.cpp), called by the platform
// layer: when the library is loaded into a process, and when it is unloaded.
void OnLibraryLoad();
void OnLibraryUnload();
#if defined(_WIN32)
// Windows' unload hook in place of OnLibraryUnload, for DLL_PROCESS_DETACH,
// which runs under the loader lock: it neither calls nor unloads the client
// (platform_win32.cpp says why). processEnding: the process is exiting, not
// unloading the library with FreeLibrary.
void OnLibraryDetach(bool processEnding);
#endif

}  // namespace vorel

#endif  // VOREL_PLATFORM_H
