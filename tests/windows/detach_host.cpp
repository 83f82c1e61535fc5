// A host that loads detach_plugin.dll (and so vorel.dll), attaches through
// it, then either unloads it and goes on running, or exits with it loaded.
//
//   vorel_detach_host unload|exit PLUGIN
//
// With FAKE_CLIENT_LOG set, the fake client logs every call and its own
// teardown; this host adds its own steps to the same file.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void Log(const char* line) {
    const char* file = std::getenv("FAKE_CLIENT_LOG");
    if (file == nullptr) return;
    if (std::FILE* out = std::fopen(file, "a")) {
        std::fprintf(out, "%s\n", line);
        std::fclose(out);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "unload") != 0 && std::strcmp(argv[1], "exit") != 0)) {
        std::fprintf(stderr, "usage: vorel_detach_host unload|exit PLUGIN\n");
        return 2;
    }
    HMODULE plugin = LoadLibraryExA(argv[2], nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (plugin == nullptr) {
        std::fprintf(stderr, "cannot load %s: error %lu\n", argv[2], GetLastError());
        return 3;
    }
    auto attach = reinterpret_cast<int (*)()>(GetProcAddress(plugin, "AttachAndQuery"));
    if (attach == nullptr || attach() != 0) return 4;
    Log("host attached");
    if (std::strcmp(argv[1], "unload") == 0) {
        FreeLibrary(plugin);
        Log("host unloaded the plugin");
    }
    Log("host exits");
    return 0;
}
