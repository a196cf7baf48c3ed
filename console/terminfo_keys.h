// The key strings a terminal sends, from its terminfo entry, with the key
// codes they stand for; longest strings first. Empty when the terminal has
// no entry.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace console {
std::vector<std::pair<std::string, int>> terminfoKeyStrings(int fd);
}
