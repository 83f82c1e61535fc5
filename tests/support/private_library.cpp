// Test main: copies libvorel.so into a fresh directory with a libvorel.ini
// naming the test's client, lays out a Firebird root there, runs the tests in
// a child process that loads that copy, then removes the directory.
#include "private_library.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace fs = std::filesystem;

namespace vorel_test {
namespace {

constexpr const char* kDirectoryVariable = "VOREL_TEST_PRIVATE_DIR";
constexpr const char* kClientVariable = "VOREL_TEST_DEFAULT_CLIENT";

// The name of a firebird.conf setting on this line, or "" for none.
std::string SettingName(const std::string& line) {
    const std::size_t begin = line.find_first_not_of(" \t");
    if (begin == std::string::npos || line[begin] == '#') return "";
    const std::size_t equals = line.find('=', begin);
    if (equals == std::string::npos) return "";
    std::string name = line.substr(begin, equals - begin);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    return name;
}

// A Firebird root in directory/firebird: links to everything of the root in
// force (FIREBIRD, else the installed one) but firebird.conf, which is that
// root's own with the providers narrowed to Remote and Engine12. With the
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
    fs::create_directory(root, failure);
    for (const fs::directory_entry& entry : fs::directory_iterator(source, failure)) {
        if (entry.path().filename() == "firebird.conf") continue;
        fs::create_symlink(entry.path(), root / entry.path().filename(), failure);
        if (failure) break;
    }
    std::ifstream in(source / "firebird.conf");
    std::ofstream conf(root / "firebird.conf");
    std::string line;
    while (std::getline(in, line))
        if (SettingName(line) != "Providers") conf << line << "\n";
    conf << "Providers = Remote, Engine12\n";
    conf.close();
    if (failure || !conf) {
        fs::remove_all(root, failure);
        return;
    }
    setenv("FIREBIRD", root.c_str(), 1);
}

}  // namespace

const std::string& PrivateDirectory() {
    static const std::string directory = std::getenv(kDirectoryVariable) ? std::getenv(kDirectoryVariable) : "";
    return directory;
}

std::string ConfigurationFile() { return PrivateDirectory() + "/libvorel.ini"; }

void WriteConfiguration(const std::string& text) {
    const std::string file = ConfigurationFile();
    const std::string temporary = file + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << text;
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

    char pattern[] = "/tmp/vorel-test-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }
    const std::string directory = pattern;
    std::error_code error;
    fs::copy_file(VOREL_TEST_LIBRARY_FILE, directory + "/libvorel.so", error);
    if (error) {
        std::cerr << "cannot copy " << VOREL_TEST_LIBRARY_FILE << ": " << error.message() << "\n";
        fs::remove_all(directory, error);
        return 2;
    }
    const char* client = std::getenv("VOREL_TEST_CLIENT");
    const std::string clientPath = client != nullptr && *client != '\0' ? client : VOREL_TEST_CLIENT_FILE;
    {
        std::ofstream out(directory + "/libvorel.ini");
        out << "[ConfigPath]\nPathName=" << clientPath << "\n";
    }
    vorel_test::MakeFirebirdRoot(directory);

    const char* previous = std::getenv("LD_LIBRARY_PATH");
    const std::string libraryPath = previous != nullptr && *previous != '\0' ? directory + ":" + previous : directory;
    setenv("LD_LIBRARY_PATH", libraryPath.c_str(), 1);
    setenv(vorel_test::kDirectoryVariable, directory.c_str(), 1);
    setenv(vorel_test::kClientVariable, clientPath.c_str(), 1);

    const pid_t child = fork();
    if (child == 0) {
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
}
