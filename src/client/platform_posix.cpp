// Linux implementation of the platform interface.
#include "client/platform.h"
#include "client/platform_text.h"
#include "client/wipe.h"

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vorel::platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Narrows [begin, end) to the text without surrounding blanks.
void Trim(const char*& begin, const char*& end) {
    while (begin < end && IsBlank(*begin)) ++begin;
    while (end > begin && IsBlank(end[-1])) --end;
}

bool SameWord(const char* begin, const char* end, const char* word) {
    const std::size_t length = static_cast<std::size_t>(end - begin);
    if (std::strlen(word) != length) return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (std::tolower(static_cast<unsigned char>(begin[i])) !=
            std::tolower(static_cast<unsigned char>(word[i])))
            return false;
    }
    return true;
}

}  // namespace

bool OwnModulePath(char* dst, std::size_t size) {
    if (size == 0) return false;
    dst[0] = '\0';
    Dl_info info{};
    // Any address inside this module names it; the host's own path would be wrong.
    if (dladdr(reinterpret_cast<const void*>(&OwnModulePath), &info) == 0 || info.dli_fname == nullptr)
        return false;
    const char* name = info.dli_fname;
    const std::size_t length = std::strlen(name);
    if (length == 0) return false;
    std::size_t prefix = 0;
    // A relative path would name another file once the host changes directory.
    if (name[0] != '/') {
        if (getcwd(dst, size) == nullptr) {
            dst[0] = '\0';
            return false;
        }
        prefix = std::strlen(dst);
        if (prefix == 0 || dst[prefix - 1] != '/') {
            if (prefix + 1 >= size) {
                dst[0] = '\0';
                return false;
            }
            dst[prefix++] = '/';
        }
    }
    if (prefix + length >= size) {
        dst[0] = '\0';
        return false;
    }
    std::memcpy(dst + prefix, name, length + 1);
    return true;
}

std::size_t ReadIniValue(const char* file, const char* section, const char* key,
                         const char* fallback, char* dst, std::size_t size) {
    if (dst == nullptr || size == 0) return 0;
    const char* def = fallback != nullptr ? fallback : "";
    if (file == nullptr || section == nullptr || key == nullptr)
        return CopyCut(dst, size, def, std::strlen(def));
    std::FILE* in = std::fopen(file, "rb");
    if (in == nullptr) return CopyCut(dst, size, def, std::strlen(def));

    // The file, up to the bound; a file that never ends (a device) stops there.
    std::size_t capacity = 4096;
    std::size_t filled = 0;
    char* text = static_cast<char*>(std::malloc(capacity));
    bool truncated = false;
    while (text != nullptr) {
        filled += std::fread(text + filled, 1, capacity - filled, in);
        if (filled < capacity) break;
        if (capacity == kMaxIniBytes) {
            truncated = std::fgetc(in) != EOF;
            break;
        }
        // Grown by hand rather than by realloc, which would leave the old
        // block's bytes (the key among them) behind unwiped.
        const std::size_t larger = capacity * 2 < kMaxIniBytes ? capacity * 2 : kMaxIniBytes;
        char* grown = static_cast<char*>(std::malloc(larger));
        if (grown != nullptr) std::memcpy(grown, text, filled);
        Wipe(text, capacity);
        std::free(text);
        text = grown;
        if (grown == nullptr) break;
        capacity = larger;
    }
    std::fclose(in);
    // A file that cannot be read for want of memory may hold any setting: none
    // of them is usable, rather than each one absent.
    if (text == nullptr) {
        dst[0] = '\0';
        return size;
    }
    // A line that the bound cuts is part of what is not read.
    if (truncated) {
        while (filled > 0 && text[filled - 1] != '\n') --filled;
    }

    // A UTF-8 byte order mark, which some editors write first, is no text.
    std::size_t start = 0;
    if (filled >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) start = 3;

    bool inSection = false;
    bool found = false;
    std::size_t result = 0;
    for (std::size_t at = start; !found && at < filled;) {
        const char* begin = text + at;
        const char* lineEnd = static_cast<const char*>(std::memchr(begin, '\n', filled - at));
        if (lineEnd == nullptr) lineEnd = text + filled;
        at = static_cast<std::size_t>(lineEnd - text) + 1;
        // A zero byte ends the line's text; the next line still starts after the newline.
        const char* zero = static_cast<const char*>(std::memchr(begin, '\0', static_cast<std::size_t>(lineEnd - begin)));
        const char* end = zero != nullptr ? zero : lineEnd;
        Trim(begin, end);
        if (begin == end || *begin == ';' || *begin == '#') continue;
        if (*begin == '[') {
            const char* close = static_cast<const char*>(std::memchr(begin, ']', static_cast<std::size_t>(end - begin)));
            if (close == nullptr) continue;
            const char* nameBegin = begin + 1;
            const char* nameEnd = close;
            Trim(nameBegin, nameEnd);
            inSection = SameWord(nameBegin, nameEnd, section);
            continue;
        }
        if (!inSection) continue;
        const char* equals = static_cast<const char*>(std::memchr(begin, '=', static_cast<std::size_t>(end - begin)));
        if (equals == nullptr) continue;
        const char* keyBegin = begin;
        const char* keyEnd = equals;
        Trim(keyBegin, keyEnd);
        if (!SameWord(keyBegin, keyEnd, key)) continue;
        const char* valueBegin = equals + 1;
        const char* valueEnd = end;
        Trim(valueBegin, valueEnd);
        if (valueEnd - valueBegin >= 2 && (*valueBegin == '"' || *valueBegin == '\'') &&
            valueEnd[-1] == *valueBegin) {
            ++valueBegin;
            --valueEnd;
        }
        result = static_cast<std::size_t>(valueEnd - valueBegin);
        // A value cut to fit would be another value: it is left out whole.
        if (result < size)
            CopyCut(dst, size, valueBegin, result);
        else
            dst[0] = '\0';
        found = true;
    }
    // The file may hold the encryption key: it leaves no copy behind.
    Wipe(text, capacity);
    std::free(text);
    return found ? result : CopyCut(dst, size, def, std::strlen(def));
}

void SplitPath(const char* path, PathParts& parts) {
    parts.drive[0] = parts.directory[0] = parts.baseName[0] = parts.extension[0] = '\0';
    if (path == nullptr) return;
    const char* slash = std::strrchr(path, '/');
    const char* name = slash != nullptr ? slash + 1 : path;
    const char* dot = std::strrchr(name, '.');
    // A leading dot names a hidden file, not an extension.
    if (dot == name) dot = nullptr;
    const char* nameEnd = dot != nullptr ? dot : name + std::strlen(name);
    CopyCut(parts.directory, sizeof parts.directory, path, static_cast<std::size_t>(name - path));
    CopyCut(parts.baseName, sizeof parts.baseName, name, static_cast<std::size_t>(nameEnd - name));
    if (dot != nullptr) CopyCut(parts.extension, sizeof parts.extension, dot, std::strlen(dot));
}

bool ConfigurationPath(const char* module, char* dst, std::size_t size) {
    if (size == 0) return false;
    std::memset(dst, 0, size);
    PathParts parts;
    SplitPath(module, parts);
    const std::size_t directory = std::strlen(parts.directory);
    const std::size_t base = std::strlen(parts.baseName);
    constexpr std::size_t extension = sizeof ".ini" - 1;
    if (directory + base + extension >= size) return false;
    std::memcpy(dst, parts.directory, directory);
    std::memcpy(dst + directory, parts.baseName, base);
    std::memcpy(dst + directory + base, ".ini", extension);
    return true;
}

void* LoadModule(const char* path) {
    if (path == nullptr || path[0] == '\0') return nullptr;
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

void* ResolveSymbol(void* module, const char* name) {
    if (module == nullptr || name == nullptr) return nullptr;
    return dlsym(module, name);
}

void UnloadModule(void* module) {
    if (module != nullptr) dlclose(module);
}

bool ModuleIsLoaded(const char* path) {
    if (path == nullptr || path[0] == '\0') return false;
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (module == nullptr) return false;
    dlclose(module);
    return true;
}

void DebugOutput(const char* text) {
    if (text != nullptr) std::fputs(text, stderr);
}

struct Thread {
    pthread_t id;
    void (*body)();
};

namespace {

void* RunThread(void* thread) {
    static_cast<Thread*>(thread)->body();
    return nullptr;
}

}  // namespace

Thread* StartThread(void (*body)(), const char* name) {
    Thread* thread = new (std::nothrow) Thread{pthread_t(), body};
    if (thread == nullptr) return nullptr;
    if (pthread_create(&thread->id, nullptr, RunThread, thread) != 0) {
        delete thread;
        return nullptr;
    }
    pthread_setname_np(thread->id, name);
    return thread;
}

void JoinThread(Thread* thread) {
    if (thread == nullptr) return;
    pthread_join(thread->id, nullptr);
    delete thread;
}

bool IsCurrentThread(const Thread* thread) { return thread != nullptr && pthread_equal(thread->id, pthread_self()); }

bool OnFork(void (*prepare)(), void (*parent)(), void (*child)()) {
    return pthread_atfork(prepare, parent, child) == 0;
}

namespace {

// Process attach and detach of a shared object: its constructors when it is
// loaded, its destructors when it is unloaded or the process exits.
__attribute__((constructor)) void OnLoad() { OnLibraryLoad(); }
__attribute__((destructor)) void OnUnload() { OnLibraryUnload(); }

}  // namespace

}  // namespace vorel::platform
