#include "console/keys.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "console/console.h"
#include "console/error.h"
#include "console/headless_backend.h"
#include "console/key_decoder.h"

namespace console {
namespace {

TEST(KeyCodes, FixedCodesAndNames) {
  EXPECT_EQ(key::kEnter, 13);
  EXPECT_EQ(key::kEsc, 27);
  EXPECT_EQ(key::kBackspace, 8);
  EXPECT_EQ(key::kF1, 28);
  EXPECT_EQ(key::fKey(1), 28);
  EXPECT_EQ(key::kAltC, key::altLetter('c'));
  EXPECT_EQ(key::kAltX, key::altLetter('X'));
  EXPECT_EQ(key::kAltF10, key::altF(10));
  EXPECT_EQ(key::kShiftF1, key::shiftF(1));
  // Every function-key code is distinct and none is an ordinary key (the
  // boxes that wait for "an ordinary key" take codes 1..999).
  std::set<int> seen;
  for (int n = 1; n <= 12; ++n) {
    for (int c : {key::fKey(n), key::shiftF(n), key::ctrlF(n), key::altF(n)}) {
      EXPECT_TRUE(seen.insert(c).second) << c;
      if (c != key::kF1) {
        EXPECT_LT(c, 0);
      }
    }
  }
  for (const char* n : {"Enter", "Esc", "F1", "F4", "F5", "Alt+C", "Alt+F10", "Alt+X", "Shift+F1",
                        "Ctrl+KP-", "Ctrl+KP+", "Wheel+", "Wheel-", "Mouse", "MouseOut", "Up"})
    EXPECT_EQ(key::name(key::fromName(n)), n);
  EXPECT_EQ(key::fromName("alt+c"), key::kAltC);
  EXPECT_EQ(key::fromName("Nonsense"), 0);
}

TEST(KeyScript, ReadableNotation) {
  auto items = parseKeyScript("Sñ{Enter}{Esc}{F1}{Alt+C}{Wait 1.5}{Down 3}{{}{Key 302}{Dump}");
  std::vector<int> codes;
  double wait = 0;
  int dumps = 0;
  for (auto& i : items) {
    if (i.kind == ScriptItem::Key) codes.push_back(i.code);
    if (i.kind == ScriptItem::Wait) wait += i.seconds;
    if (i.kind == ScriptItem::Dump) ++dumps;
  }
  EXPECT_EQ(codes, (std::vector<int>{'S', 0xA4, 13, 27, 28, key::kAltC, 24, 24, 24, '{', 302}));
  EXPECT_DOUBLE_EQ(wait, 1.5);
  EXPECT_EQ(dumps, 1);
  EXPECT_THROW(parseKeyScript("{Bogus}"), ConsoleError);
  EXPECT_THROW(parseKeyScript("{Enter"), ConsoleError);
}

// Numbers a script cannot mean are refused instead of waiting for ever,
// typing a key code cut to an int, or filling the memory with repeats.
TEST(KeyScript, NumbersOutOfReachAreRefused) {
  const char* refused[] = {"{Down 1e12}", "{Down 400000000}", "{Down -5}",   "{Down 2.5}",
                           "{Key 1e300}", "{Key nan}",        "{Key 70000}", "{Key 3.5}",
                           "{Wait -3}",   "{Wait nan}",       "{Wait inf}"};
  for (const char* s : refused) EXPECT_THROW(parseKeyScript(s), ConsoleError) << s;
  // The edges that stay: no repeat, the largest count, negative key codes
  // (the function keys).
  EXPECT_TRUE(parseKeyScript("{Down 0}").empty());
  EXPECT_EQ(parseKeyScript("{Down 100000}").size(), 100000u);
  auto f3 = parseKeyScript("{Key -2}{Wait 0}");
  ASSERT_EQ(f3.size(), 2u);
  EXPECT_EQ(f3[0].code, key::kF3);
}

struct DecodeCase {
  const char* bytes;
  std::vector<int> codes;
};

TEST(KeyDecoder, TerminalSequences) {
  const DecodeCase cases[] = {
      {"\x1bOP", {key::kF1}},
      {"\x1b[11~", {key::kF1}},
      {"\x1b[1;2P", {key::kShiftF1}},
      {"\x1b[21;3~", {key::kAltF10}},
      {"\x1b[15~\x1b[24~", {key::kF5, key::kF12}},
      {"\x1b[14~", {key::kF4}},
      {"\x1b"
       "c",
       {key::kAltC}},
      {"\x1b"
       "C\x1bx",
       {key::kAltC, key::kAltX}},
      {"\x1b[A\x1bOB\x1b[1;5C\x1b[D", {key::kUp, key::kDown, key::kCtrlRight, key::kLeft}},
      {"\x1b[5~\x1b[6~\x1b[2~\x1b[3~\x1b[H\x1b[4~",
       {key::kPgUp, key::kPgDn, key::kIns, key::kDel, key::kHome, key::kEnd}},
      {"\x1b[Z", {key::kShiftTab}},
      {"\x1bO5m\x1bO5k", {key::kCtrlKpMinus, key::kCtrlKpPlus}},
      {"\x1b[27;5;45~", {key::kCtrlKpMinus}},
      {"\x1b[<64;10;5M\x1b[<65;10;5M", {key::kWheelForward, key::kWheelBackward}},
      {"\x1b[<35;10;5M\x1b[<35;90;5M\x1b[<35;10;30M",
       {key::kMouseMove, key::kMouseMoveOutside, key::kMouseMoveOutside}},
      {"\x1b[<0;3;4M\x1b[<0;3;4m\x1b[<2;3;4M", {key::kLeftDown, key::kLeftUp, key::kRightDown}},
      {"\r\x7f\x08\t\x03", {13, 8, 8, 9, key::kPgDn}},
      {"a\xc3\xb1\xc3\x81", {'a', 0xA4, 0xB5}},  // ñ Á as CP850
      {"\xe2\x82\xac", {}},                      // no CP850 form: dropped
      {"\x1b", {key::kEsc}},                     // a lone Esc once no more bytes come
      // F2 is key code -1: it must arrive, not be taken for a sequence cut
      // short.
      {"\x1bOQ\x1b[12~\x1b[1;2Q", {key::kF2, key::kF2, key::shiftF(2)}},
      // Numbers longer than any key's do not overflow; they name no key.
      {"\x1b[99999999999999999999~\x1bOP", {key::kF1}},
  };
  for (const auto& c : cases) {
    KeyDecoder d;
    d.setScreenSize(25, 80);
    std::string b = c.bytes;
    std::vector<int> got;
    double t = 0;
    while (!b.empty()) {
      int k = d.decode(b, false, t += 1);
      if (k == KeyDecoder::kIncomplete) k = d.decode(b, true, t);
      if (k) got.push_back(k);
    }
    EXPECT_EQ(got, c.codes) << testing::PrintToString(std::string(c.bytes));
  }
  // The terminal's own strings win, longest first; a partial one waits.
  KeyDecoder d;
  d.setTerminfoKeys({{"\x1b[[A", key::kF1}, {"\x1b[[B", key::fKey(2)}});
  std::string b = "\x1b[[";
  EXPECT_EQ(d.decode(b, false, 0), KeyDecoder::kIncomplete);
  EXPECT_EQ(b, "\x1b[[");
  b += "B";
  EXPECT_EQ(d.decode(b, false, 0), key::fKey(2));
  // A second press of a button at once is a double click.
  std::string clicks = "\x1b[<0;1;1M\x1b[<0;1;1M";
  EXPECT_EQ(d.decode(clicks, false, 1.0), key::kLeftDown);
  EXPECT_EQ(d.decode(clicks, false, 1.1), key::kLeftDouble);
}

// A terminal's bytes come in reads of any size: every key of a stream
// arrives whole however it is cut, F2 included.
TEST(KeyDecoder, KeysArriveWhateverTheReadsCut) {
  const std::string stream = "\x1bOQa\x1b[12~\x1b[15;5~\x1bOP\xc3\xb1\x1b[<0;3;4M\x1b[A";
  const std::vector<int> want = {key::kF2, 'a',  key::kF2,       key::ctrlF(5),
                                 key::kF1, 0xA4, key::kLeftDown, key::kUp};
  for (size_t piece = 1; piece <= 6; ++piece) {
    KeyDecoder d;
    std::string pending;
    std::vector<int> got;
    for (size_t at = 0; at < stream.size(); at += piece) {
      pending += stream.substr(at, piece);
      const bool final = at + piece >= stream.size();
      while (!pending.empty()) {
        int k = d.decode(pending, final, double(at));
        if (k == KeyDecoder::kIncomplete) break;
        if (k) got.push_back(k);
      }
    }
    EXPECT_EQ(got, want) << "reads of " << piece << " bytes";
  }
}

// Whatever a terminal (or line noise) sends, decoding always makes progress
// and never reads past the bytes it has.
TEST(KeyDecoder, ArbitraryBytesAlwaysProgress) {
  std::mt19937 rng(850);
  const std::string alphabet =
      std::string("\x1b[O<;0123456789~MmPABCDuZ\xc3\xb1\xe2\x82\xac a\x7f\r", 34);
  KeyDecoder d;
  d.setTerminfoKeys({{"\x1b[[A", key::kF1}, {"\x1bOP", key::kF1}});
  for (int n = 0; n < 20000; ++n) {
    std::string b;
    size_t len = rng() % 24;
    for (size_t i = 0; i < len; ++i)
      b += (rng() % 4 == 0) ? char(rng() % 256) : alphabet[rng() % alphabet.size()];
    while (!b.empty()) {
      size_t before = b.size();
      int k = d.decode(b, true, n);
      ASSERT_NE(k, KeyDecoder::kIncomplete);
      ASSERT_LT(b.size(), before);
    }
  }
}

}  // namespace
}  // namespace console
