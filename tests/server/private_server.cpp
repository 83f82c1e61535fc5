// A private Firebird server for tests that stop and start it.
#include "private_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "firebird_conf.h"

namespace fs = std::filesystem;

namespace vorel_test {
namespace {

// The account Launch changes to before it runs the server, and the one Prepare hands the files to.
constexpr const char* kServerUser = "firebird";

// A variable set to nothing counts as unset, so callers need to test for nullptr only.
const char* Setting(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// ISC_PASSWORD="..." from the server package's password file.
std::string PasswordFromFile(const std::string& file) {
    // A file that cannot be opened yields no lines, so the result is empty, as it is for a file
    // without the key.
    std::ifstream in(file);
    std::string line;
    const std::string key = "ISC_PASSWORD=";
    while (std::getline(in, line)) {
        // The key has to start the line, which also passes over lines that are commented out.
        if (line.compare(0, key.size(), key) != 0) continue;
        std::string value = line.substr(key.size());
        while (!value.empty() && (value.back() == ' ' || value.back() == '\r')) value.pop_back();
        // Quotes go only as a matching pair; the size check keeps a single quote character from
        // counting as both ends of one.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return "";
}

// True when something accepts a connection on 127.0.0.1:port.
bool Accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On loopback a port nobody listens on refuses at once, so Start can poll with this. It shows
    // that the port is open, not that a login would work.
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

// lchown changes a link itself, so the installed files that the root directory links to keep their
// owner.
bool ChangeOwner(const fs::path& path, uid_t uid, gid_t gid) { return lchown(path.c_str(), uid, gid) == 0; }

// The server and the files a private instance is made of: the installed
// Firebird 3 unless the environment names another (scripts/firebird4 names
// Debian 13's Firebird 4, unpacked in the build tree).
struct ServerFiles {
    std::string server;       // VOREL_TEST_FIREBIRD_SERVER: the server program
    std::string loader;       // VOREL_TEST_FIREBIRD_LOADER: a dynamic loader to run it under,
    std::string libraryPath;  // VOREL_TEST_FIREBIRD_LIBRARY_PATH: with this --library-path
    std::string root;         // VOREL_TEST_FIREBIRD_ROOT: its firebird.conf, messages, plugins
    std::string security;     // VOREL_TEST_FIREBIRD_SECURITY_DB: the security database copied
};

const ServerFiles& Files() {
    // Read once, at the first call: a change to the environment after that has no effect.
    static const ServerFiles files = [] {
        const auto pick = [](const char* name, const char* fallback) {
            const char* value = Setting(name);
            return std::string(value != nullptr ? value : fallback);
        };
        ServerFiles f;
        f.server = pick("VOREL_TEST_FIREBIRD_SERVER", VOREL_FIREBIRD_SERVER);
        f.loader = pick("VOREL_TEST_FIREBIRD_LOADER", "");
        f.libraryPath = pick("VOREL_TEST_FIREBIRD_LIBRARY_PATH", "");
        f.root = pick("VOREL_TEST_FIREBIRD_ROOT", VOREL_FIREBIRD_ROOT);
        f.security = pick("VOREL_TEST_FIREBIRD_SECURITY_DB", VOREL_FIREBIRD_SECURITY_DB);
        return f;
    }();
    return files;
}

}  // namespace

// Binding to port 0 lets the kernel choose, and getsockname tells which port it chose. The socket
// is closed again so that the server can bind the port. Returns 0 on failure, which Prepare takes
// as an error.
int UnusedLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

// The file comes before the variable; with neither the result is empty, which Unavailable reports
// as a reason.
std::string MachinePassword() {
    const char* file = Setting("VOREL_TEST_PASSWORD_FILE");
    const std::string fromFile = PasswordFromFile(file != nullptr ? file : "/etc/firebird/3.0/SYSDBA.password");
    if (!fromFile.empty()) return fromFile;
    const char* given = Setting("VOREL_TEST_PASSWORD");
    return given != nullptr ? given : "";
}

// Gives the first thing that is missing, or an empty text when a private server can run. Root is
// needed because Prepare changes the owner of files and Launch changes user.
std::string PrivateServer::Unavailable() {
    if (geteuid() != 0) return "a private server needs root (to run it as the firebird user)";
    const ServerFiles& files = Files();
    if (access(files.server.c_str(), X_OK) != 0) return files.server + " is missing (firebird3.0-server)";
    if (!files.loader.empty() && access(files.loader.c_str(), X_OK) != 0) return files.loader + " is missing";
    if (getpwnam(kServerUser) == nullptr) return "no firebird user";
    if (access(files.security.c_str(), R_OK) != 0) return files.security + " is missing";
    if (access((files.root + "/firebird.conf").c_str(), R_OK) != 0) return files.root + "/firebird.conf is missing";
    if (MachinePassword().empty()) return "no SYSDBA password (VOREL_TEST_PASSWORD_FILE or VOREL_TEST_PASSWORD)";
    return "";
}

PrivateServer::PrivateServer() : user("SYSDBA"), password(MachinePassword()) {
    const char* given = Setting("VOREL_TEST_USER");
    if (given != nullptr) user = given;
    // Prepare runs only when nothing is missing. Otherwise lastError stays empty, and Start fills
    // in the reason.
    prepared = Unavailable().empty() && Prepare();
}

PrivateServer::~PrivateServer() {
    // The server has to be gone before its directory is removed. Without a running server Stop
    // merely returns false.
    Stop(SIGKILL);
    if (!root.empty()) {
        std::error_code ignored;
        // The error_code form does not throw, as a destructor needs, and remove_all deletes the
        // links without following them.
        fs::remove_all(root, ignored);
    }
}

// The root directory: links to the installed server's files (a copy of its
// plugins), and its own
// configuration, security database, lock directory and database directory.
bool PrivateServer::Prepare() {
    const passwd* account = getpwnam(kServerUser);
    // mkdtemp writes the name it chose over the XXXXXX, so this has to be an array that can be
    // changed.
    char pattern[] = "/tmp/vorel-private-server-XXXXXX";
    if (account == nullptr || mkdtemp(pattern) == nullptr) {
        lastError = "cannot make the server's directory";
        return false;
    }
    // Set as soon as the directory exists, so that the destructor removes it even when a later
    // step fails.
    root = pattern;
    // mkdtemp makes the directory 0700; this lets other accounts pass through it.
    chmod(root.c_str(), 0755);
    std::error_code failure;
    for (const fs::directory_entry& entry : fs::directory_iterator(Files().root, failure)) {
        const std::string name = entry.path().filename();
        // The instance writes its own versions of these two below.
        if (name == "firebird.conf" || name == "databases.conf") continue;
        // Firebird 4 refuses a plugin whose real path is not the one it
        // loaded it by: the plugins are copied, the rest is linked.
        if (name == "plugins")
            fs::copy(entry.path(), fs::path(root) / name, fs::copy_options::recursive, failure);
        else
            fs::create_symlink(entry.path(), fs::path(root) / name, failure);
        // The next filesystem call would overwrite failure, so the first error has to end the
        // loop; the checks below keep it for the same reason.
        if (failure) break;
    }
    for (const char* directory : {"lock", "databases", "locked"}) {
        if (!failure) fs::create_directory(fs::path(root) / directory, failure);
    }
    // A copy, so that what the server changes in it leaves the installed one alone. It has this
    // name whatever the source is called, since both configuration files refer to it.
    if (!failure) fs::copy_file(Files().security, root + "/security3.fdb", failure);
    if (failure) {
        lastError = "cannot lay out " + root + ": " + failure.message();
        return false;
    }

    // Chosen once for the life of the object: a server stopped and started again is found under
    // the same address.
    port = UnusedLoopbackPort();
    std::ifstream in(Files().root + "/firebird.conf");
    std::ofstream conf(root + "/firebird.conf");
    std::string line;
    while (std::getline(in, line)) {
        const std::string name = SettingName(line);
        // These settings are dropped here and written anew below; the other lines of the installed
        // configuration stay.
        if (name == "RemoteServicePort" || name == "RemoteBindAddress" || name == "SecurityDatabase") continue;
        conf << line << "\n";
    }
    conf << "RemoteServicePort = " << port << "\n"
         << "RemoteBindAddress = 127.0.0.1\n"
         << "SecurityDatabase = " << root << "/security3.fdb\n";
    // Closing flushes the stream, so the check below also sees an error of the last write.
    conf.close();
    std::ofstream aliases(root + "/databases.conf");
    aliases << "security.db = " << root << "/security3.fdb\n{\n\tRemoteAccess = false\n}\n";
    aliases.close();
    if (!conf || !aliases || port == 0) {
        lastError = "cannot write the server's configuration";
        return false;
    }

    // Everything but the locked directory belongs to the server's user;
    // that one stays root's, 0755: the server cannot create files in it.
    bool owned = ChangeOwner(root, account->pw_uid, account->pw_gid);
    // One level deep: lock and databases are still empty, while the files inside the copied
    // plugins stay root's.
    for (const fs::directory_entry& entry : fs::directory_iterator(root, failure)) {
        if (entry.path().filename() == "locked") continue;
        owned = owned && ChangeOwner(entry.path(), account->pw_uid, account->pw_gid);
    }
    chmod((root + "/locked").c_str(), 0755);
    if (!owned || failure) {
        lastError = "cannot hand the server's directory to the firebird user";
        return false;
    }
    return true;
}

// Forks and returns without waiting for the exec, so true means only that a child exists; Start
// finds out whether it became a server.
bool PrivateServer::Launch() {
    const passwd* account = getpwnam(kServerUser);
    if (account == nullptr) return false;
    const uid_t uid = account->pw_uid;
    const gid_t gid = account->pw_gid;
    int groupCount = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(groupCount));
    // groupCount goes in as the room and comes out as the number found. With more than 64 groups
    // the call fails, and the server runs without supplementary groups.
    if (getgrouplist(kServerUser, gid, groups.data(), &groupCount) < 0) groupCount = 0;

    // Everything the child needs is made before the fork: after it, the
    // child only makes system calls and execs.
    const std::string rootSetting = "FIREBIRD=" + root;
    const std::string lockSetting = "FIREBIRD_LOCK=" + root + "/lock";
    const std::string log = root + "/server.log";
    // The server gets these variables and nothing else of the test's environment.
    const char* const environment[] = {rootSetting.c_str(), lockSetting.c_str(), "PATH=/usr/sbin:/usr/bin:/bin",
                                       nullptr};
    const ServerFiles& files = Files();
    // Run directly, or as the loader's program: LOADER --library-path PATH SERVER.
    std::vector<const char*> arguments = {"firebird", nullptr};
    if (!files.loader.empty())
        arguments = {files.loader.c_str(), "--library-path", files.libraryPath.c_str(), files.server.c_str(), nullptr};
    const char* program = files.loader.empty() ? files.server.c_str() : files.loader.c_str();
    const pid_t parent = getpid();

    const pid_t child = fork();
    if (child < 0) {
        lastError = "fork failed";
        return false;
    }
    if (child == 0) {
        // A session of its own keeps the terminal's signals, such as Ctrl-C, from reaching the
        // server directly.
        setsid();
        const int input = open("/dev/null", O_RDONLY);
        // Opened while still root and inherited through the exec. Appending keeps the output of
        // earlier starts.
        const int output = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (input >= 0) dup2(input, 0);
        if (output >= 0) {
            dup2(output, 1);
            dup2(output, 2);
        }
        // The order matters: once setuid has given up root, the groups can no longer be changed.
        if (setgroups(static_cast<std::size_t>(groupCount), groups.data()) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
            _exit(126);
        // Set after the change of user, which would clear it: the server
        // dies with the test process.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no signal would come; a changed parent
        // gives that away.
        if (getppid() != parent) _exit(125);
        if (chdir(root.c_str()) != 0) _exit(124);
        execve(program, const_cast<char* const*>(arguments.data()), const_cast<char* const*>(environment));
        // _exit skips the exit handlers and stdio buffers copied from the test process. Each
        // failed step has its own code, 124 to 127, which Start reports within the wait status:
        // 127 appears as 127 * 256 = 32512.
        _exit(127);
    }
    pid = child;
    return true;
}

// Returns once the port accepts a connection, and at once when the server already runs. A start
// that fails leaves no process behind.
bool PrivateServer::Start() {
    if (!prepared) {
        if (lastError.empty()) lastError = Unavailable();
        return false;
    }
    if (Running()) return true;
    if (!Launch()) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            // The child has been reaped and its number may be given to another process, so it must
            // not be signalled again.
            pid = -1;
            std::ostringstream reason;
            reason << "the server ended at start (status " << status << "); see " << root << "/server.log";
            lastError = reason.str();
            return false;
        }
        if (Accepts(port)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    lastError = "the server did not accept connections within 30 s";
    Stop(SIGKILL);
    return false;
}

// Appends to the configuration Prepare wrote. Firebird reads the file as it starts, so call this
// before Start.
bool PrivateServer::Configure(const std::string& lines) {
    if (!prepared) return false;
    std::ofstream conf(root + "/firebird.conf", std::ios::app);
    conf << lines << "\n";
    return static_cast<bool>(conf);
}

bool PrivateServer::WriteRootFile(const std::string& name, const std::string& content) {
    if (!prepared) return false;
    const std::string file = root + "/" + name;
    std::error_code ignored;
    // The name may be a link to an installed file, and writing through it would change that file;
    // removing it first takes away just the link.
    fs::remove(file, ignored);
    {
        std::ofstream out(file);
        out << content;
        if (!out) return false;
    }
    const passwd* account = getpwnam(kServerUser);
    // The new file belongs to root until it is handed to the server's user.
    return account != nullptr && ChangeOwner(file, account->pw_uid, account->pw_gid);
}

// A process stopped by SIGSTOP keeps its sockets: connections stay open, but nothing answers on
// them. Stop relies on paused to know that it has to resume first.
bool PrivateServer::Pause() {
    if (!Running() || kill(pid, SIGSTOP) != 0) return false;
    paused = true;
    return true;
}

bool PrivateServer::Resume() {
    if (!Running() || kill(pid, SIGCONT) != 0) return false;
    paused = false;
    return true;
}

bool PrivateServer::Stop(int signal) {
    if (!Running()) return false;
    // A stopped process takes no signal but SIGKILL until it runs again.
    if (paused) Resume();
    // The server gets 20 s to end by this signal, then SIGKILL, and the blocking waitpid reaps it.
    // The result is true either way.
    kill(pid, signal);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Root directory, port and databases stay, so Start can bring the same server up again.
    pid = -1;
    return true;
}

std::string PrivateServer::Host() const { return "localhost/" + std::to_string(port); }

// The file's place on disk; DatabasePath puts the host before it for a client, as in
// localhost/3051:/tmp/.../databases/items.fdb for port 3051.
std::string PrivateServer::DatabaseFile(const std::string& name) const { return root + "/databases/" + name; }

std::string PrivateServer::DatabasePath(const std::string& name) const { return Host() + ":" + DatabaseFile(name); }

// Here the server can be reached but cannot create a file, since Prepare leaves the locked
// directory to root.
std::string PrivateServer::UnwritablePath(const std::string& name) const {
    return Host() + ":" + root + "/locked/" + name;
}

}  // namespace vorel_test
