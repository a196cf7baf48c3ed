/*
 * Converts colour texts to attribute bytes and back. parseColourText splits a text at its commas,
 * isEmptyColourText decides whether each slot is present, and parseColourSlot ORs the letter bits
 * into the foreground or background side. colourName rebuilds the canonical text from a byte.
 */
#include "console/colour.h"

namespace console {

namespace {

// These are exactly the characters parseColourSlot acts on. A slot made only of other characters
// counts as empty.
bool significant(char c) {
  switch (c) {
    case 'n':
    case 'N':
    case 'b':
    case 'B':
    case 'g':
    case 'G':
    case 'r':
    case 'R':
    case 'w':
    case 'W':
    case '+':
    case '*':
    case '/':
      return true;
    default:
      return false;
  }
}

// The bits follow console order, so letters combine by OR: "BG" gives 1|2 = 3 and "RB" gives 5.
int letterBits(char c) {
  switch (c) {
    case 'b':
    case 'B':
      return 1;
    case 'g':
    case 'G':
      return 2;
    case 'r':
    case 'R':
      return 4;
    case 'w':
    case 'W':
      return 7;
    default:
      return 0;  // N and everything else
  }
}

}  // namespace

Attr parseColourSlot(std::string_view text) {
  int fg = 0, bg = 0;
  bool bright = false, brightBg = false, afterSlash = false;
  for (char c : text) {
    if (c == '/') {
      afterSlash = true;
    } else if (c == '+') {
      bright = true;
    } else if (c == '*') {
      brightBg = true;
    } else {
      (afterSlash ? bg : fg) |= letterBits(c);
    }
  }
  if (bright) fg |= 8;
  if (brightBg) bg |= 8;
  return makeAttr(fg, bg);
}

std::vector<ColourSlot> parseColourText(std::string_view text) {
  std::vector<ColourSlot> out;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    std::string_view slot = text.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    ColourSlot s;
    s.present = !isEmptyColourText(slot);
    if (s.present) s.attr = parseColourSlot(slot);
    out.push_back(s);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

bool isEmptyColourText(std::string_view text) {
  for (char c : text)
    if (significant(c)) return false;
  return true;
}

std::string colourName(Attr a) {
  // Indexed by the three colour bits; for example, 6 gives "GR". The bright bit is shown
  // separately as "+" or "*".
  static const char* const kNames[8] = {"N", "B", "G", "BG", "R", "RB", "GR", "W"};
  std::string s = kNames[fgOf(a) & 7];
  if (fgOf(a) & 8) s += '+';
  s += '/';
  s += kNames[bgOf(a) & 7];
  if (bgOf(a) & 8) s += '*';
  return s;
}

}  // namespace console
