// Linux implementation of the platform interface.
#include "client/platform.h"

#include <dlfcn.h>

#include <cctype>
#include <cstdio>
#include <cstring>

namespace vorel::platform {
namespace {

// Copies at most size - 1 characters and terminates; returns the length.
std::size_t CopyCut(char* dst, std::size_t size, const char* src, std::size_t length) {
    if (size == 0) return 0;
    if (length > size - 1) length = size - 1;
    std::memcpy(dst, src, length);
    dst[length] = '\0';
    return length;
}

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
    const std::size_t length = std::strlen(info.dli_fname);
    if (length == 0 || length >= size) return false;
    std::memcpy(dst, info.dli_fname, length + 1);
    return true;
}

std::size_t ReadIniValue(const char* file, const char* section, const char* key,
                         const char* fallback, char* dst, std::size_t size) {
    if (dst == nullptr || size == 0) return 0;
    const char* def = fallback != nullptr ? fallback : "";
    if (file == nullptr || section == nullptr || key == nullptr)
        return CopyCut(dst, size, def, std::strlen(def));
    std::FILE* in = std::fopen(file, "r");
    if (in == nullptr) return CopyCut(dst, size, def, std::strlen(def));

    char line[1024];
    bool inSection = false;
    std::size_t result = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, in) != nullptr) {
        const char* begin = line;
        const char* end = line + std::strlen(line);
        if (end > begin && end[-1] != '\n' && !std::feof(in)) {
            // A line longer than any value the library reads: skip all of it,
            // so that its tail is never taken for a line of its own.
            int c;
            while ((c = std::fgetc(in)) != EOF && c != '\n') {
            }
            continue;
        }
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
        result = CopyCut(dst, size, valueBegin, static_cast<std::size_t>(valueEnd - valueBegin));
        found = true;
    }
    std::fclose(in);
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

void DebugOutput(const char* text) {
    if (text != nullptr) std::fputs(text, stderr);
}

namespace {

// Process attach and detach of a shared object: its constructors when it is
// loaded, its destructors when it is unloaded or the process exits.
__attribute__((constructor)) void OnLoad() { OnLibraryLoad(); }
__attribute__((destructor)) void OnUnload() { OnLibraryUnload(); }

}  // namespace

}  // namespace vorel::platform
