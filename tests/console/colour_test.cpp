/*
 * Tests the text form of console colours. A foreground/background pair such as "GR+/R" parses into
 * one attribute, and attributes are named back as text. The console keeps a current standard and
 * enhanced colour that one write can override.
 */
#include "console/colour.h"

#include <gtest/gtest.h>

#include "console/console.h"
#include "console/headless_backend.h"

namespace console {
namespace {

struct ColourCase {
  const char* text;
  int fg, bg;
};

// Letters are case-blind and other characters are ignored. A + anywhere brightens the foreground,
// and a * anywhere brightens the background. Worked: "r+/gr*" gives fg 4+8=12, bg 6+8=14. A
// missing side counts as 0 (N).
TEST(ColourText, ParsesEveryLetterFlagAndCase) {
  const ColourCase cases[] = {
      {"W+/B", 15, 1},      {"B/W", 1, 7},        {"W+/W*", 15, 15},  {"BG+/g", 11, 2},
      {"gr+/r", 14, 4},     {"r/gr*", 4, 14},     {"n+/w", 8, 7},     {"w+/r*", 15, 12},
      {"RB/BG", 5, 3},      {"N/N", 0, 0},        {"gr+", 14, 0},     {"R", 4, 0},
      {"\"BG+/g\"", 11, 2}, {" w + / b ", 15, 1}, {"GB/BR", 3, 5},    {"+W/B", 15, 1},
      {"W/B+", 15, 1},      {"W*/B", 7, 9},       {"/B", 0, 1},       {"W/", 7, 0},
      {"x1W#/(B)", 7, 1},   {"g+/n", 10, 0},      {"r+/gr*", 12, 14}, {"w+/b*", 15, 9},
  };
  for (const auto& c : cases) {
    Attr a = parseColourSlot(c.text);
    EXPECT_EQ(fgOf(a), c.fg) << c.text;
    EXPECT_EQ(bgOf(a), c.bg) << c.text;
  }
}

// All 256 attributes must name to text that parses back to the same attribute.
TEST(ColourText, NamesRoundTrip) {
  for (int a = 0; a < 256; ++a) EXPECT_EQ(parseColourSlot(colourName(Attr(a))), Attr(a)) << a;
  EXPECT_EQ(colourName(makeAttr(14, 4)), "GR+/R");
  EXPECT_EQ(colourName(makeAttr(15, 15)), "W+/W*");
}

TEST(ColourText, CurrentColourReadSetAndDefault) {
  Console c(std::make_unique<HeadlessBackend>(true));
  // colour() lists the standard slot, then the enhanced one, separated by a comma.
  EXPECT_EQ(c.colour(), "W/N,N/W");
  c.setColour("w+/b");
  EXPECT_EQ(c.colour(), "W+/B,N/W");
  c.setColour(",gr+/r");  // an empty slot keeps its colour
  EXPECT_EQ(c.colour(), "W+/B,GR+/R");
  std::string saved = c.colour();
  c.setColour("\"\"");  // no colour at all: defaults
  EXPECT_EQ(c.colour(), "W/N,N/W");
  c.setColour(saved);
  EXPECT_EQ(c.colour(), "W+/B,GR+/R");
  // An empty string also brings back the default standard attribute.
  c.setColour("");
  EXPECT_EQ(c.attr(), kDefaultStandard);

  c.setColour("w+/b");
  // The colour argument applies to this write only; the next say uses the standard w+/b (15 on 1).
  c.say(3, 4, "ab", "gr+/r");  // a colour for one write only
  c.say(3, 6, "c");
  EXPECT_EQ(c.screen().at(3, 4).attr, makeAttr(14, 4));
  EXPECT_EQ(c.screen().at(3, 6).attr, makeAttr(15, 1));
  // Writing "c" at column 6 leaves the cursor at column 7.
  EXPECT_EQ(c.col(), 7);
}

}  // namespace
}  // namespace console
