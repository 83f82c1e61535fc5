// Reading firebird.conf lines: the name of the setting a line sets.
#ifndef VOREL_TEST_FIREBIRD_CONF_H
#define VOREL_TEST_FIREBIRD_CONF_H

#include <cstddef>
#include <string>

namespace vorel_test {

// The name of a firebird.conf setting on this line, or "" for none.
inline std::string SettingName(const std::string& line) {
    const std::size_t begin = line.find_first_not_of(" \t");
    if (begin == std::string::npos || line[begin] == '#') return "";
    const std::size_t equals = line.find('=', begin);
    if (equals == std::string::npos) return "";
    std::string name = line.substr(begin, equals - begin);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    return name;
}

}  // namespace vorel_test

#endif  // VOREL_TEST_FIREBIRD_CONF_H
