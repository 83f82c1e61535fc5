// Why the demo could not create its database, as far as a host can see it.
#include "demo_cause.h"

#if defined(_WIN32)

// A Windows host has no lock directory to check, and the checks below are the
// POSIX ones: the library's own message is all the demo gives there.
std::string CreateFailureCause(const std::string&) { return ""; }

#else

#include <dlfcn.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vorel.h"

namespace {

std::string Reason(int error) { return std::string(" (") + std::strerror(error) + ")"; }

// The directory part of a path: "." when it has none.
std::string DirectoryOf(const std::string& path) {
    const std::string::size_type slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// host:path (and host/port:path, inet://host/path) is opened by a server;
// a file path by the embedded engine in this process.
bool OnServer(const std::string& database) {
    const std::string::size_type colon = database.find(':');
    return colon != std::string::npos && colon > 0 && database[0] != '/' && database[0] != '.';
}

// The configuration file the library reads: its own module's path with the
// extension replaced by ".ini". Empty when the module cannot be found.
std::string ConfigurationFile() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&KillVorelInstance), &info) == 0 || info.dli_fname == nullptr) return "";
    // A program linked without position independence may hold the address
    // itself: then the library's module is not known.
    struct stat module = {};
    struct stat program = {};
    if (stat(info.dli_fname, &module) != 0 ||
        (stat("/proc/self/exe", &program) == 0 && module.st_dev == program.st_dev && module.st_ino == program.st_ino))
        return "";
    const std::string path = info.dli_fname;
    const std::string::size_type slash = path.find_last_of('/');
    const std::string::size_type nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::string::size_type dot = path.find_last_of('.');
    // A leading dot names a hidden file, not an extension.
    const bool hasExtension = dot != std::string::npos && dot > nameStart;
    return path.substr(0, hasExtension ? dot : path.size()) + ".ini";
}

// The library keeps the client it loaded until KillVorelInstance; the
// client's soname finds it in this process without loading anything.
bool ClientLoaded() {
    void* client = dlopen("libfbclient.so.2", RTLD_LAZY | RTLD_NOLOAD);
    if (client == nullptr) return false;
    dlclose(client);
    return true;
}

// What is wrong with the embedded engine's lock directory (FIREBIRD_LOCK, by
// default /tmp/firebird, which a Firebird server's user owns where a server
// runs); empty when this user can use it. The engine makes the directory
// when it is missing, but not its parents. Sets `lock` to the directory.
std::string LockDirectoryProblem(std::string& lock) {
    const char* given = std::getenv("FIREBIRD_LOCK");
    const bool fromSetting = given != nullptr && *given != '\0';
    lock = fromSetting ? given : "/tmp/firebird";
    const std::string start = "the embedded engine cannot use its lock directory " + lock;
    const std::string named = fromSetting ? ", named by FIREBIRD_LOCK" : "";
    struct stat info = {};
    if (stat(lock.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode)) return start + Reason(ENOTDIR) + named;
        if (access(lock.c_str(), R_OK | W_OK | X_OK) == 0) return "";
        const int error = errno;
        std::string remedy = ": set FIREBIRD_LOCK to a directory of your own";
        if (const group* owners = getgrgid(info.st_gid))
            remedy += std::string(", or join the group ") + owners->gr_name;
        return start + Reason(error) + named + remedy;
    }
    if (errno != ENOENT) return start + Reason(errno) + named;
    if (access(DirectoryOf(lock).c_str(), W_OK | X_OK) != 0) return start + Reason(errno) + named;
    return "";
}

}  // namespace

std::string CreateFailureCause(const std::string& database) {
    const std::string configuration = ConfigurationFile();
    if (!configuration.empty()) {
        if (std::FILE* file = std::fopen(configuration.c_str(), "r")) {
            std::fclose(file);
        } else {
            return "the library's configuration file " + configuration + " cannot be read" + Reason(errno);
        }
    }
    if (!ClientLoaded()) {
        if (configuration.empty()) return "no Firebird client was loaded";
        return "no Firebird client was loaded: " + configuration + " names none that loads in [ConfigPath] PathName";
    }
    if (OnServer(database))
        return "the library keeps no cause; the client is loaded, so the server refused or could not be reached";

    std::string lock;
    const std::string lockProblem = LockDirectoryProblem(lock);
    if (!lockProblem.empty()) return lockProblem;
    const std::string directory = DirectoryOf(database);
    if (access(directory.c_str(), W_OK | X_OK) != 0)
        return "the database's directory " + directory + " cannot be written" + Reason(errno);
    struct stat info = {};
    if (stat(database.c_str(), &info) == 0) return database + " already exists";
    return "the library keeps no cause; the client is loaded, the lock directory " + lock + " is usable and " +
           directory + " writable";
}

#endif  // _WIN32
