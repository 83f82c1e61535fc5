// Where the tests' expectations differ by platform, in one place: file
// names, the loader's search for a bare name, whether this program sees the
// library's allocations, and the sizes of the client's structures; with the
// few platform calls the tests make themselves. (platform_test.cpp checks
// each platform layer with cases of its own.)
#ifndef VOREL_TEST_PLATFORM_H
#define VOREL_TEST_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace vorel_test {

#if defined(_WIN32)
// vorel.dll and vorel.ini; LoadLibraryExA adds ".dll" to a name without an
// extension and searches the program's directory and PATH for it.
constexpr const char* kLibraryFile = "vorel.dll";
constexpr const char* kConfigurationFile = "vorel.ini";
constexpr const char* kModuleSuffix = ".dll";
constexpr const char* kFileFoundForBareNameError = "error.dll";
// The DLL calls msvcrt's malloc through its own import table: a program's
// own malloc does not replace it, so the tests point the DLL's imports at
// theirs (InterceptImport).
#define VOREL_TEST_INTERPOSES_MALLOC 0
// No /dev/zero, symbolic links or LD_LIBRARY_PATH: the tests of a file
// that never ends and of a library found by a relative search path are
// Linux's.
#define VOREL_TEST_HAS_POSIX_FILES 0
// The configuration is read by GetPrivateProfileStringA, which reads the
// whole file and has rules of its own for odd lines (zero bytes, a line cut
// by the first megabyte): the tests of those rules are the Linux reader's.
#define VOREL_TEST_OWN_INI_READER 0
#else
// libvorel.so and libvorel.ini; dlopen searches LD_LIBRARY_PATH for a bare
// name, as it is.
constexpr const char* kLibraryFile = "libvorel.so";
constexpr const char* kConfigurationFile = "libvorel.ini";
constexpr const char* kModuleSuffix = ".so";
constexpr const char* kFileFoundForBareNameError = "error";
// A malloc defined in the program replaces the one the library calls.
#define VOREL_TEST_INTERPOSES_MALLOC 1
#define VOREL_TEST_HAS_POSIX_FILES 1
#define VOREL_TEST_OWN_INI_READER 1
#endif

// Sizes of the client's structures: XSQLDA_LENGTH(n) is
// kDescriptorHeaderSize + n * kDescriptorEntrySize. The reference platform
// (32-bit Windows) and 32-bit Linux share one layout.
#if defined(__LP64__) || defined(_WIN64)
constexpr std::size_t kLongSize = 8;
constexpr std::size_t kStatusEntrySize = 8;
constexpr std::size_t kDescriptorHeaderSize = 24;
constexpr std::size_t kDescriptorEntrySize = 160;
#else
constexpr std::size_t kLongSize = 4;
constexpr std::size_t kStatusEntrySize = 4;
constexpr std::size_t kDescriptorHeaderSize = 20;
constexpr std::size_t kDescriptorEntrySize = 152;
#endif

// Makes a new empty directory in the temporary folder; empty on failure.
std::string MakeTemporaryDirectory(const std::string& prefix);
// Whether the module at this path is loaded in this process right now.
bool IsModuleLoaded(const std::string& path);
// Runs body and returns what it wrote to the debugger output (on Linux the
// library's DebugOutput writes to stderr; on Windows OutputDebugStringA
// raises an exception that a debugger, or a vectored handler, sees).
std::string CaptureDebugOutput(const std::function<void()>& body);
// The file of the running program.
std::string ProgramFile();
// Whether the module loaded from path is the one this program links, whose
// function symbol is at linkedAddress.
bool IsLinkedModule(const std::string& path, const char* symbol, const void* linkedAddress);
#if defined(_WIN32)
// Points the loaded module's import of function (from any DLL) at
// replacement; the address it had goes to original. False when the module
// does not import it.
bool InterceptImport(const char* module, const char* function, void* replacement, void** original);
// The addresses the loaded module's image spans.
bool ModuleRange(const char* module, std::uintptr_t& begin, std::uintptr_t& end);
#endif

// Makes to name the same file as from (a symbolic link, or a copy where
// links need rights a test does not have). False on failure.
bool LinkFile(const std::string& from, const std::string& to);

}  // namespace vorel_test

#endif  // VOREL_TEST_PLATFORM_H
