/*
 * Turns screen cells into terminal text. Attribute bytes become SGR colour sequences, and CP850
 * bytes become UTF-8 through a 256-entry table built on first use. dumpScreen walks the screen row
 * by row and combines both.
 */
#include "console/ansi.h"

#include <array>

#include "tables/xbase_text.h"

namespace console::ansi {

namespace {
// Console colour index order is blue=1, green=2, red=4; the terminal's is
// red=1, green=2, blue=4.
int toAnsi(int c) { return ((c & 1) << 2) | (c & 2) | ((c & 4) >> 2); }
}  // namespace

std::string sgr(Attr a) {
  int fg = fgOf(a), bg = bgOf(a);
  std::string s = "\x1b[0;";
  // For example, foreground 9 (bright blue) has bit 8 set, giving 90, plus toAnsi(1) = 4, so the
  // code is 94. A background of 4 (red) gives 40 + toAnsi(4) = 41.
  s += std::to_string((fg & 8 ? 90 : 30) + toAnsi(fg & 7));
  s += ';';
  s += std::to_string((bg & 8 ? 100 : 40) + toAnsi(bg & 7));
  s += 'm';
  return s;
}

const std::string& glyph(uint8_t ch) {
  static const std::array<std::string, 256> table = [] {
    std::array<std::string, 256> t;
    for (int i = 0; i < 256; ++i) {
      char c = char(i);
      t[i] = tables::cp850ToUtf8(std::string_view(&c, 1), true);
      // Byte 0 shows as a blank, whatever the CP850 conversion gives for it.
      if (i == 0) t[i] = " ";
    }
    return t;
  }();
  return table[ch];
}

}  // namespace console::ansi

namespace console {

std::string dumpScreen(const Screen& s, bool colours) {
  std::string out;
  for (int r = 0; r < s.rows(); ++r) {
    int last = s.cols() - 1;
    if (!colours)
      while (last >= 0 && s.at(r, last).ch == ' ') --last;
    // -1 never equals an attribute byte, so the first cell of every row always emits its SGR
    // sequence.
    int cur = -1;
    for (int c = 0; c <= last; ++c) {
      const Cell& cell = s.at(r, c);
      if (colours && cell.attr != cur) {
        out += ansi::sgr(cell.attr);
        cur = cell.attr;
      }
      out += ansi::glyph(cell.ch);
    }
    if (colours) out += "\x1b[0m";
    out += '\n';
  }
  return out;
}

}  // namespace console
