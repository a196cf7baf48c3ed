// Colour attributes of screen cells and the colour texts that name them.
//
// An attribute is one byte: the low nibble is the foreground, the high
// nibble the background, each a colour index 0..15 in the console order
// (black, blue, green, cyan, red, magenta, brown, white, then the bright
// versions). A colour text is "foreground/background" with the letters
// N B G BG R RB GR W, "+" for a bright foreground and "*" for a bright
// background; several colour slots may be given separated by commas.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace console {

using Attr = uint8_t;

constexpr Attr makeAttr(int fg, int bg) { return Attr((fg & 15) | ((bg & 15) << 4)); }
constexpr int fgOf(Attr a) { return a & 15; }
constexpr int bgOf(Attr a) { return (a >> 4) & 15; }

constexpr Attr kDefaultStandard = makeAttr(7, 0);  // "W/N"
constexpr Attr kDefaultEnhanced = makeAttr(0, 7);  // "N/W"

// Parses one colour slot ("gr+/r", "W+/W*", "\"BG+/g\""). Letters may come in
// any order and case; the colour of a side is the union of its letters (N
// adds nothing, W is all three). "+" anywhere brightens the foreground, "*"
// anywhere the background. Characters other than the colour letters, "+",
// "*" and "/" are ignored. A slot with no "/" has a black background.
Attr parseColourSlot(std::string_view text);

// Splits a colour text at its commas into slots and parses each. A slot
// that is empty (after ignoring other characters) is returned as nullopt-like
// `present == false` so that callers keep the slot they had.
struct ColourSlot {
  bool present = false;
  Attr attr = kDefaultStandard;
};
std::vector<ColourSlot> parseColourText(std::string_view text);

// True when the text names no colour at all (empty, blanks or only ignored
// characters): setting such a text restores the default colours.
bool isEmptyColourText(std::string_view text);

// The canonical text of an attribute: "W+/B", "GR+/R*", "N/W".
std::string colourName(Attr a);

}  // namespace console
