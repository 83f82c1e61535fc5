// A Firebird server of a test's own, on a free loopback port, that the test
// may stop and start at will without disturbing any other server.
//
// It runs Debian's /usr/sbin/firebird (SuperServer), or the server that the
// environment names (VOREL_TEST_FIREBIRD_SERVER, _LOADER, _LIBRARY_PATH,
// _ROOT and _SECURITY_DB, as scripts/firebird4 sets them), as the firebird user,
// from a private root directory: its own firebird.conf (port, loopback bind
// address, security database), its own databases.conf, its own lock
// directory (FIREBIRD_LOCK) and its own copy of the machine's security
// database, so the SYSDBA password of the machine applies. Two SuperServers
// cannot share one security database file, hence the copy.
//
// Needs root (to read the security database and to run the server as the
// firebird user). The server process is the test's child and is killed by
// the kernel if the test process dies first.
#ifndef VOREL_TEST_PRIVATE_SERVER_H
#define VOREL_TEST_PRIVATE_SERVER_H

#include <signal.h>
#include <sys/types.h>

#include <string>

namespace vorel_test {

class PrivateServer {
public:
    // Why no private server can run here, or "" when one can.
    static std::string Unavailable();

    // Lays out the private root directory; starts nothing.
    PrivateServer();
    // Stops the server if it runs and removes the root directory.
    ~PrivateServer();

    // Starts the server and waits (at most 30 s) until it accepts
    // connections. The port stays the same across restarts. False, with the
    // reason in error(), when it does not come up.
    bool Start();
    // Sends the signal (SIGTERM by default) and waits for the server to end,
    // killing it after 20 s. True when it ran and has ended.
    bool Stop(int signal = SIGTERM);
    bool Running() const { return pid > 0; }
    // Stops the running server's process where it is (SIGSTOP): it keeps
    // its port and its connections but answers nothing until Resume
    // (SIGCONT). Stop resumes it first. False when it does not run.
    bool Pause();
    bool Resume();

    // Adds lines to the server's firebird.conf (WireCrypt = Disabled, ...),
    // read at the next Start. False when the file cannot be written.
    bool Configure(const std::string& lines);
    // Writes a file of the server's root directory in place of the one the
    // installed server has, if any (replication.conf); the server's user
    // owns it. False when it cannot be written.
    bool WriteRootFile(const std::string& name, const std::string& content);
    // The server's root directory.
    const std::string& Root() const { return root; }
    // The server's process id while it runs, else -1.
    pid_t Pid() const { return pid; }

    // What CDataBase is given for a database file of that name.
    std::string DatabasePath(const std::string& name) const;
    // The same, for a file in a directory that the server's user cannot write.
    std::string UnwritablePath(const std::string& name) const;
    // The file on disk of DatabasePath(name).
    std::string DatabaseFile(const std::string& name) const;
    // "localhost/PORT".
    std::string Host() const;
    int Port() const { return port; }

    const std::string& User() const { return user; }
    const std::string& Password() const { return password; }
    const std::string& error() const { return lastError; }

    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

private:
    bool Prepare();
    bool Launch();

    std::string root;
    int port = 0;
    pid_t pid = -1;
    bool paused = false;
    bool prepared = false;
    std::string user;
    std::string password;
    std::string lastError;
};

// A port on 127.0.0.1 where nothing listens at the moment of the call.
int UnusedLoopbackPort();

// The SYSDBA password of this machine's security database, which the
// private server's copy shares: ISC_PASSWORD from the file named by
// VOREL_TEST_PASSWORD_FILE (default the server package's file), else
// VOREL_TEST_PASSWORD. Never printed.
std::string MachinePassword();

}  // namespace vorel_test

#endif  // VOREL_TEST_PRIVATE_SERVER_H
