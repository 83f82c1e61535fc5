// A host that loads a plugin DLL (and so vorel.dll), attaches through it,
// then either unloads it and goes on running, or exits with it loaded.
//
//   vorel_detach_host unload|exit|reload|kill-reload PLUGIN
//
// unload: FreeLibrary of the plugin; exit: none. reload: FreeLibrary of the
// plugin, then it is loaded again and attaches again; kill-reload: the same,
// with KillVorelInstance called first. The host itself never loads vorel.dll,
// so that freeing the plugin unloads the library too.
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

// Loads the plugin and attaches through it: 0, or the host's exit status.
int LoadAndAttach(const char* file, HMODULE& plugin) {
    plugin = LoadLibraryExA(file, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (plugin == nullptr) {
        std::fprintf(stderr, "cannot load %s: error %lu\n", file, GetLastError());
        return 3;
    }
    auto attach = reinterpret_cast<int (*)()>(GetProcAddress(plugin, "AttachAndQuery"));
    if (attach == nullptr || attach() != 0) return 4;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* modes[] = {"unload", "exit", "reload", "kill-reload"};
    const char* mode = argc == 3 ? argv[1] : "";
    bool known = false;
    for (const char* each : modes) known = known || std::strcmp(mode, each) == 0;
    if (!known) {
        std::fprintf(stderr, "usage: vorel_detach_host unload|exit|reload|kill-reload PLUGIN\n");
        return 2;
    }
    HMODULE plugin = nullptr;
    if (const int failed = LoadAndAttach(argv[2], plugin)) return failed;
    Log("host attached");
    if (std::strcmp(mode, "kill-reload") == 0) {
        auto kill = reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("vorel.dll"), "KillVorelInstance"));
        if (kill == nullptr) return 5;
        kill();
        Log("host killed the instance");
    }
    if (std::strcmp(mode, "exit") != 0) {
        Log("host unloads the plugin");
        FreeLibrary(plugin);
        Log("host unloaded the plugin");
        // Else the library's detach never ran, and there is nothing to see.
        if (GetModuleHandleA("vorel.dll") != nullptr) return 6;
    }
    if (std::strcmp(mode, "reload") == 0 || std::strcmp(mode, "kill-reload") == 0) {
        if (const int failed = LoadAndAttach(argv[2], plugin)) return 10 + failed;
        Log("host attached again");
    }
    Log("host exits");
    return 0;
}
