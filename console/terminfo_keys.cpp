/*
 * Builds the table of byte sequences the terminal on fd sends for its special keys, read from its
 * terminfo entry and paired with the console's key codes. setupterm must succeed before any
 * tigetstr lookup. The result is ordered longest string first, so a matcher tries a long sequence
 * before any shorter one that is its prefix.
 */
#include "console/terminfo_keys.h"

#include <curses.h>
#include <term.h>

#include <algorithm>
#include <cstdio>

#include "console/keys.h"

namespace console {

std::vector<std::pair<std::string, int>> terminfoKeyStrings(int fd) {
  std::vector<std::pair<std::string, int>> out;
  int err = 0;
  if (setupterm(nullptr, fd, &err) != OK) return out;
  std::vector<std::pair<std::string, int>> caps = {
      {"kcuu1", key::kUp},   {"kcud1", key::kDown}, {"kcub1", key::kLeft},   {"kcuf1", key::kRight},
      {"khome", key::kHome}, {"kend", key::kEnd},   {"kpp", key::kPgUp},     {"knp", key::kPgDn},
      {"kich1", key::kIns},  {"kdch1", key::kDel},  {"kcbt", key::kShiftTab}};
  // kf13.. are the shifted, kf25.. the Ctrl and kf49.. the Alt function keys.
  for (int n = 1; n <= 12; ++n) {
    caps.push_back({"kf" + std::to_string(n), key::fKey(n)});
    caps.push_back({"kf" + std::to_string(n + 12), key::shiftF(n)});
    caps.push_back({"kf" + std::to_string(n + 24), key::ctrlF(n)});
    caps.push_back({"kf" + std::to_string(n + 48), key::altF(n)});
  }
  for (const auto& [name, code] : caps) {
    char* s = tigetstr(const_cast<char*>(name.c_str()));
    // tigetstr gives null for an absent capability and (char*)-1 for a name that is not a string
    // capability; only sequences that begin with ESC and have at least two bytes are kept.
    if (s && s != reinterpret_cast<char*>(-1) && s[0] == '\x1b' && s[1]) out.push_back({s, code});
  }
  // The stable sort keeps the caps order among strings of equal length.
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  return out;
}

}  // namespace console
