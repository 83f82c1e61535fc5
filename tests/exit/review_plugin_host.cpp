// vorel_review_plugin_host PLUGIN DATABASE: loads the plugin with dlopen, has
// it open a cursor, unloads it, and goes on running a little before it
// returns. User and password come from VOREL_TEST_USER and
// VOREL_TEST_PASSWORD. Exit status 0 when all went as asked, 2 when the
// plugin cannot be loaded, 3 when the database cannot be used; a signal
// means the process crashed.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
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
    dlclose(plugin);
    std::fprintf(stderr, "plugin unloaded\n");
    return result;
}
