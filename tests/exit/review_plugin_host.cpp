// vorel_review_plugin_host PLUGIN DATABASE [watched]: loads the plugin with
// dlopen, has it open a cursor, unloads it, and goes on running a little
// before it returns. User and password come from VOREL_TEST_USER and
// VOREL_TEST_PASSWORD. With "watched" the plugin's calls must have started
// the library's call watcher thread, and the unload must have ended it.
// Exit status 0 when all went as asked, 2 when the plugin cannot be loaded,
// 3 when the database cannot be used, 4 when no watcher ran before the
// unload, 5 when it still runs after; a signal means the process crashed.
#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Whether a thread of this process has the name of the library's watcher.
static bool WatcherRuns() {
    bool found = false;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] == '.') continue;
            const std::string file = std::string("/proc/self/task/") + entry->d_name + "/comm";
            char name[32] = {};
            if (std::FILE* comm = std::fopen(file.c_str(), "r")) {
                if (std::fgets(name, sizeof name, comm) != nullptr)
                    found = found || std::strncmp(name, "vorel-watcher", 13) == 0;
                std::fclose(comm);
            }
        }
        closedir(tasks);
    }
    return found;
}

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) return 2;
    const bool watched = argc == 4 && std::strcmp(argv[3], "watched") == 0;
    void* plugin = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (plugin == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    using Open = int (*)(const char*, const char*, const char*);
    const auto open = reinterpret_cast<Open>(dlsym(plugin, "vorel_review_open_cursor"));
    if (open == nullptr) return 2;
    const char* user = std::getenv("VOREL_TEST_USER");
    const char* password = std::getenv("VOREL_TEST_PASSWORD");
    const int result = open(argv[2], user != nullptr ? user : "SYSDBA", password != nullptr ? password : "");
    if (result == 0 && watched && !WatcherRuns()) return 4;
    dlclose(plugin);
    std::fprintf(stderr, "plugin unloaded\n");
    // A thread left running in the unloaded code crashes once it wakes.
    usleep(500000);
    if (result == 0 && watched && WatcherRuns()) return 5;
    return result;
}
