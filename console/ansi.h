// Terminal escapes shared by the terminal backend and the coloured screen
// dump: colour attributes as SGR sequences (16 colours) and CP850 cells as
// UTF-8.
#pragma once
#include <cstdint>
#include <string>

#include "console/colour.h"
#include "console/screen.h"

namespace console::ansi {

// "\x1b[0;97;44m" for W+/B: bright colours use the 90..97 / 100..107 range.
std::string sgr(Attr a);
// The UTF-8 form of one CP850 cell byte; control bytes show as the console's
// graphic glyphs.
const std::string& glyph(uint8_t ch);

}  // namespace console::ansi

namespace console {
// The screen as UTF-8 text, one line per row, trailing blanks cut (colours
// as SGR escapes when asked, with a reset at each line end).
std::string dumpScreen(const Screen& s, bool colours);
}  // namespace console
