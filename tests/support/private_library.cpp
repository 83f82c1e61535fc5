// Test main: copies the library (libvorel.so, vorel.dll) into a fresh
// directory with its configuration file naming the test's client, lays out a
// Firebird root there (Linux), runs the tests in a child process that loads
// that copy, then removes the directory.
#include "private_library.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "firebird_conf.h"
#include "test_platform.h"

namespace fs = std::filesystem;

namespace vorel_test {
namespace {

constexpr const char* kDirectoryVariable = "VOREL_TEST_PRIVATE_DIR";
constexpr const char* kClientVariable = "VOREL_TEST_DEFAULT_CLIENT";

#if !defined(_WIN32)
// A directory of modules of a root (intl/, plugins/): Firebird does not load
// a module through a symbolic link (Firebird 3's engine then knows no
// character set but NONE, ASCII, UTF8 and a few more; Firebird 4's refuses
// its engine plugin: "Actual module name does not match requested"), so the
// libraries are hard links or copies (Firebird 3 loads its plugins through
// the link, which stays one); the rest is linked.
void LinkModules(const fs::path& source, const fs::path& target, std::error_code& failure) {
    fs::create_directory(target, failure);
    if (failure) return;
    for (const fs::directory_entry& entry : fs::directory_iterator(source, failure)) {
        const fs::path to = target / entry.path().filename();
        if (entry.path().extension() == ".so") {
            fs::create_hard_link(fs::canonical(entry.path(), failure), to, failure);
            if (failure) fs::copy_file(entry.path(), to, failure);
        } else {
            fs::create_symlink(entry.path(), to, failure);
        }
        if (failure) return;
    }
}

// A Firebird root in directory/firebird: links to everything of the root in
// force (FIREBIRD, else the installed one) but firebird.conf, which is that
// root's own with the providers narrowed to Remote and the root's engine
// (Engine12; Engine13 in Firebird 4's). With the
// default providers, an attach or create that the embedded engine refuses
// (a missing file, one that exists already) goes on to Loopback: the server
// on localhost:3050, with the user and password given, which for embedded
// tests are made up; a server answers such a failed login after a delay of
// about 8 s. When there is no root to link to (no Firebird here), FIREBIRD
// is left as it was.
void MakeFirebirdRoot(const std::string& directory) {
    const char* given = std::getenv("FIREBIRD");
    const fs::path source = given != nullptr && *given != '\0' ? given : VOREL_TEST_FIREBIRD_ROOT;
    const fs::path root = fs::path(directory) / "firebird";
    std::error_code failure;
    // Firebird 4's root holds Engine13, Firebird 3's Engine12.
    std::error_code absent;
    const bool engine13 = fs::exists(source / "plugins" / "libEngine13.so", absent);
    fs::create_directory(root, failure);
    for (const fs::directory_entry& entry : fs::directory_iterator(source, failure)) {
        if (entry.path().filename() == "firebird.conf") continue;
        if (entry.path().filename() == "intl" || (entry.path().filename() == "plugins" && engine13)) {
            LinkModules(entry.path(), root / entry.path().filename(), failure);
        } else {
            fs::create_symlink(entry.path(), root / entry.path().filename(), failure);
        }
        if (failure) break;
    }
    std::ifstream in(source / "firebird.conf");
    std::ofstream conf(root / "firebird.conf");
    std::string line;
    while (std::getline(in, line))
        if (SettingName(line) != "Providers") conf << line << "\n";
    conf << "Providers = Remote, " << (engine13 ? "Engine13" : "Engine12") << "\n";
    conf.close();
    if (failure || !conf) {
        fs::remove_all(root, failure);
        return;
    }
    setenv("FIREBIRD", root.c_str(), 1);
}
#endif

}  // namespace

const std::string& PrivateDirectory() {
    static const std::string directory = std::getenv(kDirectoryVariable) ? std::getenv(kDirectoryVariable) : "";
    return directory;
}

std::string ConfigurationFile() { return PrivateDirectory() + "/" + kConfigurationFile; }

namespace {

// VOREL_TEST_CLIENT_INTERFACE (scripts/test's object stage: object) given
// to every configuration a test program writes, as [Connection]
// ClientInterface: the same tests then run through that interface. A
// configuration that sets the key itself keeps its own.
std::string WithClientInterface(const std::string& text) {
    const char* chosen = std::getenv("VOREL_TEST_CLIENT_INTERFACE");
    if (chosen == nullptr || *chosen == '\0' || text.find("ClientInterface=") != std::string::npos) return text;
    const std::string line = std::string("ClientInterface=") + chosen + "\n";
    const std::string section = "[Connection]\n";
    const std::size_t at = text.find(section);
    if (at == std::string::npos) return text + (text.empty() || text.back() == '\n' ? "" : "\n") + section + line;
    std::string given = text;
    given.insert(at + section.size(), line);
    return given;
}

}  // namespace

void WriteConfiguration(const std::string& text) {
    const std::string file = ConfigurationFile();
    const std::string temporary = file + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << WithClientInterface(text);
    }
    fs::rename(temporary, file);
}

void WriteClientPath(const std::string& client) { WriteConfiguration("[ConfigPath]\nPathName=" + client + "\n"); }

const std::string& DefaultClientPath() {
    static const std::string client = std::getenv(kClientVariable) ? std::getenv(kClientVariable) : "";
    return client;
}

}  // namespace vorel_test

int main(int argc, char** argv) {
    if (std::getenv(vorel_test::kDirectoryVariable) != nullptr) {
        ::testing::InitGoogleTest(&argc, argv);
        return RUN_ALL_TESTS();
    }

    const std::string directory = vorel_test::MakeTemporaryDirectory("vorel-test-");
    if (directory.empty()) {
        std::cerr << "cannot make a temporary directory\n";
        return 2;
    }
    std::error_code error;
    fs::copy_file(VOREL_TEST_LIBRARY_FILE, directory + "/" + vorel_test::kLibraryFile, error);
    if (error) {
        std::cerr << "cannot copy " << VOREL_TEST_LIBRARY_FILE << ": " << error.message() << "\n";
        fs::remove_all(directory, error);
        return 2;
    }
    // VOREL_TEST_CLIENT names the client of every test program;
    // VOREL_TEST_FIREBIRD_CLIENT only replaces the build's Firebird client
    // (a program on the fake client keeps it).
    const char* client = std::getenv("VOREL_TEST_CLIENT");
    const char* firebirdClient = std::getenv("VOREL_TEST_FIREBIRD_CLIENT");
    std::string clientPath = client != nullptr && *client != '\0' ? client : VOREL_TEST_CLIENT_FILE;
    const bool replaced =
        firebirdClient != nullptr && *firebirdClient != '\0' && clientPath == VOREL_TEST_BUILD_CLIENT_FILE;
    if (replaced) clientPath = firebirdClient;
    {
        std::ofstream out(directory + "/" + vorel_test::kConfigurationFile);
        out << vorel_test::WithClientInterface("[ConfigPath]\nPathName=" + clientPath + "\n");
    }
#if !defined(_WIN32)
    vorel_test::MakeFirebirdRoot(directory);
#endif

#if defined(_WIN32)
    // The loader searches the program's directory first, then PATH: the copy
    // comes first on PATH (the library itself is not beside the program).
    const char* previous = std::getenv("PATH");
    const std::string searchPath = previous != nullptr && *previous != '\0' ? directory + ";" + previous : directory;
    SetEnvironmentVariableA("PATH", searchPath.c_str());
    SetEnvironmentVariableA(vorel_test::kDirectoryVariable, directory.c_str());
    SetEnvironmentVariableA(vorel_test::kClientVariable, clientPath.c_str());

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    const std::string program = vorel_test::ProgramFile();
    std::string commandLine = GetCommandLineA();
    DWORD status = 2;
    if (CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &child)) {
        WaitForSingleObject(child.hProcess, INFINITE);
        if (!GetExitCodeProcess(child.hProcess, &status)) status = 2;
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
    } else {
        std::cerr << "cannot start " << program << ": error " << GetLastError() << "\n";
    }
    fs::remove_all(directory, error);
    return static_cast<int>(status);
#else
    const char* previous = std::getenv("LD_LIBRARY_PATH");
    const std::string libraryPath = previous != nullptr && *previous != '\0' ? directory + ":" + previous : directory;
    setenv("LD_LIBRARY_PATH", libraryPath.c_str(), 1);
    setenv(vorel_test::kDirectoryVariable, directory.c_str(), 1);
    setenv(vorel_test::kClientVariable, clientPath.c_str(), 1);

    // With the Firebird client replaced, VOREL_TEST_LOADER names a dynamic
    // loader to run the test process under (Firebird 4's client needs its
    // packages' own: a newer glibc), with VOREL_TEST_LOADER_LIBRARY_PATH as
    // its library path after the private directory. The parent stays on the
    // system's loader.
    const char* loader = replaced ? std::getenv("VOREL_TEST_LOADER") : nullptr;
    const std::string program = vorel_test::ProgramFile();
    std::vector<std::string> loaderArguments;
    if (loader != nullptr && *loader != '\0') {
        const char* libraries = std::getenv("VOREL_TEST_LOADER_LIBRARY_PATH");
        loaderArguments = {loader, "--library-path",
                           libraries != nullptr && *libraries != '\0' ? directory + ":" + libraries : directory,
                           program};
        for (int i = 1; i < argc; ++i) loaderArguments.push_back(argv[i]);
    }
    std::vector<char*> loaderArgv;
    for (std::string& argument : loaderArguments) loaderArgv.push_back(argument.data());
    loaderArgv.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        if (!loaderArguments.empty())
            execv(loaderArgv[0], loaderArgv.data());
        else
            execv("/proc/self/exe", argv);
        std::perror("execv");
        _exit(127);
    }
    int status = 0;
    while (child > 0 && waitpid(child, &status, 0) < 0) {
    }
    fs::remove_all(directory, error);
    if (child < 0) return 2;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    std::cerr << "test process ended by signal " << WTERMSIG(status) << "\n";
    return 128 + WTERMSIG(status);
#endif
}
