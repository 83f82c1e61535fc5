// Each test process runs its own copy of libvorel.so, in a directory of its
// own, with its own libvorel.ini beside it: tests can rewrite the
// configuration without touching other processes under ctest -j. It also
// gets a Firebird root of its own (FIREBIRD) whose firebird.conf names only
// the Remote and Engine12 providers: an embedded attach that fails then fails
// at once, instead of being tried once more on the server at localhost.
#ifndef VOREL_TEST_PRIVATE_LIBRARY_H
#define VOREL_TEST_PRIVATE_LIBRARY_H

#include <string>

namespace vorel_test {

// The directory holding this process's libvorel.so and libvorel.ini.
const std::string& PrivateDirectory();
// Full path of this process's libvorel.ini.
std::string ConfigurationFile();
// Replaces libvorel.ini with the given text.
void WriteConfiguration(const std::string& text);
// Writes a configuration naming this client library (and nothing else).
void WriteClientPath(const std::string& client);
// The client library the configuration named when the process started.
const std::string& DefaultClientPath();

}  // namespace vorel_test

#endif  // VOREL_TEST_PRIVATE_LIBRARY_H
