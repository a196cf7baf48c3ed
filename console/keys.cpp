/*
 * Maps key codes to the readable names that key scripts use, and back. A single table, built on
 * first use, lists the fixed names, then generated F-key, Alt+letter, Ctrl+letter and Alt+digit
 * names. name() returns the first entry with a matching code and fromName() the first with a
 * matching name, so entry order decides which name wins where codes are shared. altLetter and
 * altDigit compute the Alt codes used both in the table and by the exported functions.
 */
#include "console/keys.h"

#include <cctype>
#include <string>
#include <utility>
#include <vector>

namespace console::key {

namespace {

// Scan codes of the letter keys, A..Z; Alt+letter is 256 + scan code.
constexpr int kScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                           49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// Built once through a function-local static on the first call, so initialisation is thread-safe
// and every later call returns the same vector.
const std::vector<std::pair<std::string, int>>& table() {
  static const std::vector<std::pair<std::string, int>> t = [] {
    std::vector<std::pair<std::string, int>> v = {{"Enter", kEnter},
                                                  {"Esc", kEsc},
                                                  {"Backspace", kBackspace},
                                                  {"BS", kBackspace},
                                                  {"Tab", kTab},
                                                  {"Shift+Tab", kShiftTab},
                                                  {"Up", kUp},
                                                  {"Down", kDown},
                                                  {"Left", kLeft},
                                                  {"Right", kRight},
                                                  {"Home", kHome},
                                                  {"End", kEnd},
                                                  {"PgUp", kPgUp},
                                                  {"PgDn", kPgDn},
                                                  {"Ins", kIns},
                                                  {"Del", kDel},
                                                  {"Ctrl+Left", kCtrlLeft},
                                                  {"Ctrl+Right", kCtrlRight},
                                                  {"Ctrl+Home", kCtrlHome},
                                                  {"Ctrl+End", kCtrlEnd},
                                                  {"Ctrl+PgUp", kCtrlPgUp},
                                                  {"Ctrl+PgDn", kCtrlPgDn},
                                                  {"Ctrl+Up", kCtrlUp},
                                                  {"Ctrl+Down", kCtrlDown},
                                                  {"Ctrl+Enter", kCtrlEnter},
                                                  {"Ctrl+KP-", kCtrlKpMinus},
                                                  {"Ctrl+KP+", kCtrlKpPlus},
                                                  {"Space", kSpace},
                                                  {"Mouse", kMouseMove},
                                                  {"MouseOut", kMouseMoveOutside},
                                                  {"Wheel+", kWheelForward},
                                                  {"Wheel-", kWheelBackward},
                                                  {"LeftDown", kLeftDown},
                                                  {"LeftUp", kLeftUp},
                                                  {"RightDown", kRightDown},
                                                  {"RightUp", kRightUp},
                                                  {"LeftDouble", kLeftDouble},
                                                  {"RightDouble", kRightDouble},
                                                  {"MiddleDown", kMiddleDown},
                                                  {"MiddleUp", kMiddleUp}};
    // Each n adds four entries whose codes come from the keys.h formulas, e.g. n = 11 gives F11
    // -40, Shift+F11 -42, Ctrl+F11 -44 and Alt+F11 -46.
    for (int n = 1; n <= 12; ++n) {
      std::string f = "F" + std::to_string(n);
      v.push_back({f, fKey(n)});
      v.push_back({"Shift+" + f, shiftF(n)});
      v.push_back({"Ctrl+" + f, ctrlF(n)});
      v.push_back({"Alt+" + f, altF(n)});
    }
    for (char c = 'A'; c <= 'Z'; ++c) {
      v.push_back({std::string("Alt+") + c, altLetter(c)});
      // Ctrl+letter is the letter's position, A = 1 to Z = 26; these entries follow the cursor
      // keys, so name(5) gives "Up" while fromName("Ctrl+E") still gives 5.
      v.push_back({std::string("Ctrl+") + c, c - 'A' + 1});
    }
    for (char c = '0'; c <= '9'; ++c) v.push_back({std::string("Alt+") + c, altDigit(c)});
    return v;
  }();
  return t;
}

// Compares byte by byte with ASCII case folded; the cast keeps bytes above 127 from reaching
// tolower as negative values.
bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
  return true;
}

}  // namespace

int altLetter(char c) {
  // Lower-case letters give the same code as upper-case; anything outside A..Z gives 0, the same
  // value as kNone.
  int u = std::toupper((unsigned char)c);
  if (u < 'A' || u > 'Z') return 0;
  return 256 + kScan[u - 'A'];
}

int altDigit(char c) {
  if (c < '0' || c > '9') return 0;
  // '1'..'9' map to 376..384 and '0' comes after them at 385, e.g. '5' gives 376 + 4 = 380.
  return c == '0' ? 385 : 376 + (c - '1');
}

std::string name(int code) {
  // Codes 32..255 other than 127 are characters and get an empty name before the table is
  // searched.
  if (code >= 32 && code <= 255 && code != 127) return {};
  // Cursor keys win over the Ctrl letters that share their codes.
  for (const auto& [n, c] : table())
    if (c == code) return n;
  // Codes missing from the table get a generic name, e.g. 1011 gives "Key 1011".
  return "Key " + std::to_string(code);
}

int fromName(std::string_view n) {
  for (const auto& [s, c] : table())
    if (sameName(s, n)) return c;
  // An unknown name gives 0, which is also kNone.
  return 0;
}

}  // namespace console::key
