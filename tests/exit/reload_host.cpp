// vorel_reload_host PLUGIN CONFIGURATION: loads the plugin (and with it
// libvorel.so) with dlopen, has it record a failure that names the client of
// the configuration, unloads it, checks that libvorel.so went with it, names
// another client in the configuration and loads the plugin again: the
// failure must name the new client. Exit status 0 when all went so; 2 when
// the plugin cannot be used; 5 when the library stayed loaded; 6 when a
// reason names the wrong client. A signal means the process crashed.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

namespace {

using Failure = long (*)(char*, int);

// Loads the plugin, has it fail, unloads it; false when it cannot be used.
bool FailThroughPlugin(const char* plugin, char* why, int length) {
    void* module = dlopen(plugin, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return false;
    }
    const auto fail = reinterpret_cast<Failure>(dlsym(module, "vorel_reload_failure"));
    const bool failed = fail != nullptr && fail(why, length) == -1;
    dlclose(module);
    return failed;
}

bool NameClient(const char* configuration, const char* client) {
    std::FILE* out = std::fopen(configuration, "w");
    if (out == nullptr) return false;
    std::fprintf(out, "[ConfigPath]\nPathName=%s\n", client);
    return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const char* plugin = argv[1];
    const char* configuration = argv[2];
    char why[512] = {};
    if (!NameClient(configuration, "/nonexistent/first-client.so") || !FailThroughPlugin(plugin, why, sizeof why))
        return 2;
    if (std::strstr(why, "first-client") == nullptr) {
        std::fprintf(stderr, "vorel_reload_host: the first failure says '%s'\n", why);
        return 6;
    }
    if (dlopen("libvorel.so", RTLD_NOW | RTLD_NOLOAD) != nullptr) {
        std::fprintf(stderr, "vorel_reload_host: libvorel.so is still loaded after its last user was unloaded\n");
        return 5;
    }
    if (!NameClient(configuration, "/nonexistent/second-client.so") || !FailThroughPlugin(plugin, why, sizeof why))
        return 2;
    if (std::strstr(why, "second-client") == nullptr) {
        std::fprintf(stderr, "vorel_reload_host: after the reload the failure says '%s'\n", why);
        return 6;
    }
    return 0;
}
