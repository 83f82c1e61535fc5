// CDynamicLibrary: load, resolve and unload one shared object.
#include "client/dynamic_library.h"

#include <cstdint>
#include <cstring>

namespace vorel {

CDynamicLibrary::CDynamicLibrary(const char* path) : moduleHandle(nullptr), libraryPath{} {
    Load(path);
}

CDynamicLibrary::~CDynamicLibrary() { Unload(); }

void CDynamicLibrary::Load(const char* path) {
    if (path == nullptr) {
        Unload();
        return;
    }
    if (moduleHandle != nullptr && std::strcmp(libraryPath, path) != 0) Unload();
    if (moduleHandle != nullptr) return;

    const std::size_t length = std::strlen(path);
    // A path cut to fit would name another file: such a path is not loaded.
    if (length >= sizeof libraryPath) return;
    std::memcpy(libraryPath, path, length + 1);
    void* handle = platform::LoadModule(path);
    // Handle values up to 32 are error codes on the reference platform.
    if (reinterpret_cast<std::uintptr_t>(handle) <= 32) {
        std::memset(libraryPath, 0, sizeof libraryPath);
        moduleHandle = nullptr;
        return;
    }
    moduleHandle = handle;
}

void CDynamicLibrary::Unload() {
    if (moduleHandle == nullptr) return;
    platform::UnloadModule(moduleHandle);
    moduleHandle = nullptr;
    std::memset(libraryPath, 0, sizeof libraryPath);
}

void CDynamicLibrary::Abandon() {
    moduleHandle = nullptr;
    std::memset(libraryPath, 0, sizeof libraryPath);
}

void* CDynamicLibrary::Resolve(const char* name) const {
    if (moduleHandle == nullptr || name == nullptr) return nullptr;
    return platform::ResolveSymbol(moduleHandle, name);
}

}  // namespace vorel
