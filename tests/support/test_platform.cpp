// The platform calls of the tests (test_platform.h).
#include "test_platform.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <random>

namespace fs = std::filesystem;

namespace vorel_test {

std::string MakeTemporaryDirectory(const std::string& prefix) {
#if defined(_WIN32)
    std::error_code error;
    const fs::path base = fs::temp_directory_path(error);
    if (error) return "";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = base / (prefix + std::to_string(random()));
        if (fs::create_directory(candidate, error)) return candidate.string();
    }
    return "";
#else
    std::string pattern = "/tmp/" + prefix + "XXXXXX";
    return mkdtemp(pattern.data()) != nullptr ? pattern : "";
#endif
}

bool IsModuleLoaded(const std::string& path) {
#if defined(_WIN32)
    return GetModuleHandleA(path.c_str()) != nullptr;
#else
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

std::string ProgramFile() {
#if defined(_WIN32)
    char path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::string(path, length) : "";
#else
    std::error_code error;
    return fs::read_symlink("/proc/self/exe", error).string();
#endif
}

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
