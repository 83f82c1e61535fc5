// The platform calls of the tests (test_platform.h).
#include "test_platform.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

namespace fs = std::filesystem;

namespace vorel_test {

// Gives the tests one set of calls for temporary directories, loaded modules, debugger output and
// links, with a Windows and a Linux body behind most of them. Failed system calls come back as an
// empty string or false. The module lookups ask about what the process has already loaded and load
// nothing themselves. The helpers are independent of each other; the one piece of shared state is
// the Windows pointer through which CaptureDebugOutput hands its string to the exception handler
// while body runs.
std::string MakeTemporaryDirectory(const std::string& prefix) {
#if defined(_WIN32)
    std::error_code error;
    const fs::path base = fs::temp_directory_path(error);
    if (error) return "";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = base / (prefix + std::to_string(random()));
        // For a directory that already exists create_directory answers false without an error, so
        // a taken name just leads to the next random one.
        if (fs::create_directory(candidate, error)) return candidate.string();
    }
    return "";
#else
    std::string pattern = "/tmp/" + prefix + "XXXXXX";
    // mkdtemp writes the chosen name over the six X's in place, so pattern itself is the result.
    return mkdtemp(pattern.data()) != nullptr ? pattern : "";
#endif
}

bool IsModuleLoaded(const std::string& path) {
#if defined(_WIN32)
    return GetModuleHandleA(path.c_str()) != nullptr;
#else
    // RTLD_NOLOAD yields a handle only for a module already loaded, but still adds a reference.
    // Without the dlclose the question itself would keep the module loaded.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) dlclose(handle);
    return handle != nullptr;
#endif
}

bool IsLinkedModule(const std::string& path, const char* symbol, const void* linkedAddress) {
#if defined(_WIN32)
    // The program's import of a function goes through a stub of its own; the
    // module it links is found by its file name alone.
    (void)linkedAddress;
    const HMODULE module = GetModuleHandleA(path.c_str());
    const std::string name = fs::path(path).filename().string();
    return module != nullptr && GetProcAddress(module, symbol) != nullptr && module == GetModuleHandleA(name.c_str());
#else
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    const bool same = dlsym(handle, symbol) == linkedAddress;
    dlclose(handle);
    return same;
#endif
}

#if defined(_WIN32)
// Walks the import directory of the mapped image, whose offsets all count from the module's base,
// and patches the first import by that name. Also false when the module is not loaded or the slot
// cannot be made writable.
bool InterceptImport(const char* module, const char* function, void* replacement, void** original) {
    auto* base = reinterpret_cast<std::uint8_t*>(GetModuleHandleA(module));
    if (base == nullptr) return false;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return false;
    for (auto* dll = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); dll->Name != 0;
         ++dll) {
        // The names stay in the original thunks; the loader wrote the
        // addresses over the others.
        const DWORD namesAt = dll->OriginalFirstThunk != 0 ? dll->OriginalFirstThunk : dll->FirstThunk;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + namesAt);
        // Both arrays run in step: the name at index i belongs to the address at index i.
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dll->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            // An import by ordinal has no name; its value must not be taken for an offset to one.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* named = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(named->Name), function) != 0) continue;
            DWORD protection = 0;
            if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection))
                return false;
            // Saved before the slot is overwritten, so that the replacement can call on to the
            // real function.
            if (original != nullptr) *original = reinterpret_cast<void*>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<decltype(slots->u1.Function)>(replacement);
            // VirtualProtect fails without a place for the old protection, so the same variable
            // serves again.
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
            return true;
        }
    }
    return false;
}

bool ModuleRange(const char* module, std::uintptr_t& begin, std::uintptr_t& end) {
    const auto* base = reinterpret_cast<const std::uint8_t*>(GetModuleHandleA(module));
    if (base == nullptr) return false;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    begin = reinterpret_cast<std::uintptr_t>(base);
    // One past the last byte of the image: an address belongs to the module when begin <= address
    // < end.
    end = begin + nt->OptionalHeader.SizeOfImage;
    return true;
}
#endif

#if defined(_WIN32)
namespace {

// The handler gets no argument of its own, so the target string is passed here. It is null outside
// a capture, and captures must not nest.
std::string* debugOutput = nullptr;

LONG CALLBACK OnDebugOutput(EXCEPTION_POINTERS* exception) {
    const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
    if (record.ExceptionCode != DBG_PRINTEXCEPTION_C || record.NumberParameters < 2 || debugOutput == nullptr)
        return EXCEPTION_CONTINUE_SEARCH;
    // The text's length with its terminator, then its address.
    const auto* text = reinterpret_cast<const char*>(record.ExceptionInformation[1]);
    const std::size_t length = static_cast<std::size_t>(record.ExceptionInformation[0]);
    // The length counts the terminator: "abc" arrives as 4 and 3 bytes are appended. A length of 0
    // would wrap around in the subtraction.
    if (text != nullptr && length > 0) debugOutput->append(text, length - 1);
    // Marks the exception as handled, so body goes on after its output call.
    return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

std::string CaptureDebugOutput(const std::function<void()>& body) {
    std::string output;
    debugOutput = &output;
    void* handler = AddVectoredExceptionHandler(1, OnDebugOutput);
    body();
    // The handler goes first, then the pointer, both before output leaves this function.
    if (handler != nullptr) RemoveVectoredExceptionHandler(handler);
    debugOutput = nullptr;
    return output;
}
#else
std::string CaptureDebugOutput(const std::function<void()>& body) {
    testing::internal::CaptureStderr();
    body();
    return testing::internal::GetCapturedStderr();
}
#endif

std::string ProgramFile() {
#if defined(_WIN32)
    char path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A path that does not fit is cut and reported as MAX_PATH long, so that length counts as
    // failure.
    return length > 0 && length < MAX_PATH ? std::string(path, length) : "";
#else
    std::error_code error;
    return fs::read_symlink("/proc/self/exe", error).string();
#endif
}

// Fails when to already exists, on both platforms. A symbolic link with a relative from is
// resolved against the directory of to, and is made even if from does not exist.
bool LinkFile(const std::string& from, const std::string& to) {
    std::error_code error;
#if defined(_WIN32)
    fs::copy_file(from, to, error);
#else
    fs::create_symlink(from, to, error);
#endif
    return !error;
}

}  // namespace vorel_test
