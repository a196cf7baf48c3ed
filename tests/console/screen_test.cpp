#include "console/screen.h"

#include <gtest/gtest.h>

#include "console/ansi.h"
#include "console/console.h"
#include "console/headless_backend.h"
#include "tables/xbase_text.h"

namespace console {
namespace {

std::string dumpOf(const Screen& s) { return dumpScreen(s, false); }

TEST(Screen, FramesSingleAndDoubleInBoxCharacters) {
  Screen s(6, 12);
  s.write(2, 2, "xxxxxxxx", 7);
  s.frame(1, 1, 4, 8, FrameType::Single, makeAttr(14, 4), true);
  s.frame(0, 9, 2, 11, FrameType::Double, 7, false);
  EXPECT_EQ(dumpOf(s),
            "         ╔═╗\n"
            " ┌──────┐║ ║\n"
            " │      │╚═╝\n"
            " │      │\n"
            " └──────┘\n"
            "\n");
  EXPECT_EQ(s.at(2, 4).attr, makeAttr(14, 4));  // inside cleared in the frame colour
  // Degenerate rectangles are lines; reversed ones draw nothing.
  Screen t(3, 5);
  t.frame(1, 0, 1, 4, FrameType::Single, 7, true);
  t.frame(0, 2, 2, 2, FrameType::Double, 7, true);
  t.frame(2, 3, 1, 4, FrameType::Single, 7, true);
  EXPECT_EQ(dumpOf(t), "  ║\n──║──\n  ║\n");
}

TEST(Screen, SaveRestoreKeepsCharactersAndColoursAndClips) {
  Screen s(5, 10);
  s.write(1, 1, "abc", makeAttr(15, 1));
  std::string saved = s.save(0, 0, 2, 4);
  ASSERT_EQ(saved.size(), 3u * 5u * 2u);
  s.fill(makeAttr(0, 7));
  s.restore(0, 0, 2, 4, saved);
  EXPECT_EQ(s.at(1, 2).ch, 'b');
  EXPECT_EQ(s.at(1, 2).attr, makeAttr(15, 1));
  EXPECT_EQ(s.at(3, 0).attr, makeAttr(0, 7));
  // Cells outside the grid are saved as blanks and not restored.
  std::string edge = s.save(4, 8, 6, 12);
  EXPECT_EQ(edge.size(), 3u * 5u * 2u);
  s.restore(4, 8, 6, 12, edge);
  // A short value restores only what it holds (no read past its end).
  s.restore(0, 0, 4, 9, std::string("Z\x07", 2));
  EXPECT_EQ(s.at(0, 0).ch, 'Z');
  EXPECT_EQ(s.at(0, 1).ch, ' ');
  s.restore(0, 0, 4, 9, std::string("Q", 1));
  EXPECT_EQ(s.at(0, 0).ch, 'Z');
}

TEST(Screen, WriteClipsAndScrollMovesLines) {
  Screen s(3, 4);
  s.write(0, 2, "abcdef", 7);
  s.write(1, -2, "xyzw", 7);
  s.write(9, 0, "zz", 7);
  EXPECT_EQ(dumpOf(s), "  ab\nzw\n\n");
  s.write(2, 0, "1234", 7);
  s.scroll(0, 0, 2, 3, 1, 0x17);
  EXPECT_EQ(dumpOf(s), "zw\n1234\n\n");
  EXPECT_EQ(s.at(2, 0).attr, 0x17);
  s.scroll(0, 0, 2, 3, -1, 7);
  EXPECT_EQ(dumpOf(s), "\nzw\n1234\n");
  s.scroll(0, 0, 2, 3, 10, 7);
  EXPECT_EQ(dumpOf(s), "\n\n\n");
}

TEST(Screen, AccentsAndControlGlyphsDumpAsUtf8) {
  Screen s(1, 20);
  s.write(0, 0, tables::CP("Tránsito ñ Ý ý"), 7);
  s.put(0, 16, 0x10, 7);
  EXPECT_EQ(dumpOf(s), "Tránsito ñ Ý ý  ►\n");
  // The coloured dump carries the colours as terminal escapes.
  Screen c(1, 2);
  c.write(0, 0, "a", makeAttr(15, 1));
  c.write(0, 1, "b", makeAttr(14, 4));
  EXPECT_EQ(dumpScreen(c, true), "\x1b[0;97;44ma\x1b[0;93;41mb\x1b[0m\n");
}

TEST(ConsoleOutput, LineOutputScrollsAndWraps) {
  Console c(std::make_unique<HeadlessBackend>(true), 3, 5);
  c.lineOut("one");
  c.lineOut("two");
  c.lineOut("three");  // row 3 does not exist: the screen scrolls
  EXPECT_EQ(c.dump(), "one\ntwo\nthree\n");
  c.textOut("!!");  // after "three" the line is full: wraps and scrolls
  EXPECT_EQ(c.dump(), "two\nthree\n!!\n");
  EXPECT_EQ(c.row(), 2);
  EXPECT_EQ(c.col(), 2);
  c.clear(0, 0, 1, 4);
  c.say(1, 1, "x");
  EXPECT_EQ(c.dump(), "\n x\n!!\n");
}

TEST(ConsoleOutput, SizeCursorAndFont) {
  Console c(std::make_unique<HeadlessBackend>(true));
  EXPECT_TRUE(c.setSize(25, 102));
  EXPECT_EQ(c.maxCol(), 101);
  EXPECT_FALSE(c.setSize(0, 80));
  EXPECT_EQ(c.cols(), 102);
  c.setCursor(CursorShape::UpperHalf);
  EXPECT_EQ(c.cursor(), CursorShape::UpperHalf);
  EXPECT_EQ(c.fontWidth(), 8);
  EXPECT_EQ(c.fontHeight(), 16);
  EXPECT_TRUE(c.setFont(9, 18));
  EXPECT_FALSE(c.setFont(9, Console::kMaxFontH + 1));  // refused, unchanged
  EXPECT_FALSE(c.setFont(2, 16));
  EXPECT_EQ(c.fontHeight(), 18);
  // Growing one pixel at a time stops at the largest size the console has.
  int h = c.fontHeight();
  while (c.setFont((h + 1) / 2, h + 1)) h = c.fontHeight();
  EXPECT_EQ(h, Console::kMaxFontH);
}

}  // namespace
}  // namespace console
