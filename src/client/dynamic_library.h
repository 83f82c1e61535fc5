// CDynamicLibrary: a handle on one dynamically loaded library.
#ifndef VOREL_DYNAMIC_LIBRARY_H
#define VOREL_DYNAMIC_LIBRARY_H

#include "client/platform.h"

namespace vorel {

class CDynamicLibrary {
public:
    explicit CDynamicLibrary(const char* path);
    virtual ~CDynamicLibrary();

    // Loads path, keeping an already loaded library of exactly that path and
    // unloading one of any other path. A null path only unloads.
    void Load(const char* path);
    void Unload();
    // Forgets the library without unloading it: it stays loaded for the rest
    // of the process. For a loader's notification (Windows' DllMain), where
    // unloading another library is not allowed.
    void Abandon();
    // Address of an exported name; null when nothing is loaded or name is null.
    void* Resolve(const char* name) const;

    bool IsLoaded() const { return moduleHandle != nullptr; }
    const char* Path() const { return libraryPath; }

    CDynamicLibrary(const CDynamicLibrary&) = delete;
    CDynamicLibrary& operator=(const CDynamicLibrary&) = delete;

private:
    void* moduleHandle;
    char libraryPath[platform::kMaxPath];  // empty exactly when nothing is loaded
};

}  // namespace vorel

#endif  // VOREL_DYNAMIC_LIBRARY_H
