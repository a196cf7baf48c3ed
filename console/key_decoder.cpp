/*
 * Turns the bytes a terminal sends into the program's key codes, one key per call to
 * KeyDecoder::decode, which removes the bytes it used from the front of the buffer. Escape
 * sequences are first matched against the terminfo table, then read as CSI or SS3 sequences with
 * xterm modifier parameters, as old-style or SGR mouse reports (which also set the mouse row and
 * column and detect double clicks), or as an Alt prefix. Other bytes are ASCII, or UTF-8 converted
 * to CP850. When a sequence may still be arriving and `final` is false, decode returns kIncomplete
 * with the buffer untouched, so the caller can wait for more bytes.
 */
#include "console/key_decoder.h"

#include <algorithm>
#include <cctype>

#include "console/keys.h"
#include "tables/xbase_text.h"

namespace console {

namespace {

// A number in a sequence beyond any key, modifier or screen position is
// read as this (a long run of digits cannot overflow).
constexpr int kMaxParam = 99999;

// Ctrl/Alt/Shift bits of an xterm modifier parameter (2 = Shift, 3 = Alt,
// 5 = Ctrl, ...).
struct Mods {
  bool shift = false, alt = false, ctrl = false;
};
// Parameters below 2 (absent or 1) mean no modifier; otherwise param - 1 holds the bits, so 6
// gives bits 5, which is Shift and Ctrl.
Mods modsOf(int param) {
  Mods m;
  if (param < 2) return m;
  int bits = param - 1;
  m.shift = bits & 1;
  m.alt = bits & 2;
  m.ctrl = bits & 4;
  return m;
}

// When several modifiers are held, Alt wins over Ctrl and Ctrl over Shift, so Ctrl+Alt+F5 gives
// the Alt+F5 code.
int functionKey(int n, Mods m) {
  if (m.alt) return key::altF(n);
  if (m.ctrl) return key::ctrlF(n);
  if (m.shift) return key::shiftF(n);
  return key::fKey(n);
}

// Shift and Alt are ignored for the cursor letters, only Ctrl changes them; P to S are F1 to F4,
// and an unknown final letter gives 0.
int cursorKey(char f, Mods m) {
  using namespace key;
  switch (f) {
    case 'A':
      return m.ctrl ? kCtrlUp : kUp;
    case 'B':
      return m.ctrl ? kCtrlDown : kDown;
    case 'C':
      return m.ctrl ? kCtrlRight : kRight;
    case 'D':
      return m.ctrl ? kCtrlLeft : kLeft;
    case 'H':
      return m.ctrl ? kCtrlHome : kHome;
    case 'F':
      return m.ctrl ? kCtrlEnd : kEnd;
    case 'P':
      return functionKey(1, m);
    case 'Q':
      return functionKey(2, m);
    case 'R':
      return functionKey(3, m);
    case 'S':
      return functionKey(4, m);
    case 'm':
      return m.ctrl ? kCtrlKpMinus : '-';
    case 'k':
      return m.ctrl ? kCtrlKpPlus : '+';
    case 'M':
      return kEnter;
    case 'Z':
      return kShiftTab;
    default:
      return 0;
  }
}

// The numbers skip 16 and 22, so 17 gives F6 (17 - 11) and 23 gives F11 (23 - 12).
int tildeKey(int n, Mods m) {
  using namespace key;
  switch (n) {
    case 1:
    case 7:
      return m.ctrl ? kCtrlHome : kHome;
    case 4:
    case 8:
      return m.ctrl ? kCtrlEnd : kEnd;
    case 2:
      return kIns;
    case 3:
      return kDel;
    case 5:
      return m.ctrl ? kCtrlPgUp : kPgUp;
    case 6:
      return m.ctrl ? kCtrlPgDn : kPgDn;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return functionKey(n - 10, m);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return functionKey(n - 11, m);
    case 23:
    case 24:
      return functionKey(n - 12, m);
    default:
      return 0;
  }
}

// A character with modifiers (xterm's modifyOtherKeys "CSI 27;m;c~" and the
// "CSI c;m u" form): only the combinations the programs use.
int modifiedChar(int c, Mods m) {
  if (m.ctrl && (c == '-' || c == 57412)) return key::kCtrlKpMinus;
  if (m.ctrl && (c == '+' || c == '=' || c == 57413)) return key::kCtrlKpPlus;
  if (c == 57412) return '-';
  if (c == 57413) return '+';
  if (m.alt && c < 128) {
    if (int k = key::altLetter(char(c))) return k;
    if (int k = key::altDigit(char(c))) return k;
  }
  // Ctrl with a letter gives its control code, e.g. 'c' gives 'C' - 'A' + 1 = 3; Alt is checked
  // first, so Ctrl+Alt+letter gives the Alt key.
  if (m.ctrl && c < 128 && std::isalpha(c)) return std::toupper(c) - 'A' + 1;
  if (c == 13) return key::kEnter;
  if (c == 27) return key::kEsc;
  if (c == 9) return m.shift ? key::kShiftTab : key::kTab;
  if (c == 127 || c == 8) return key::kBackspace;
  if (c >= 32 && c < 128) return c;
  return 0;
}

}  // namespace

int KeyDecoder::decode(std::string& b, bool final, double now) {
  if (b.empty()) return 0;
  const unsigned char c0 = b[0];
  auto take = [&](size_t n, int code) {
    b.erase(0, n);
    return code;
  };
  if (c0 == 0x1b) {
    // Entries are tried in table order; a buffer that is still a prefix of an entry waits for more
    // bytes.
    for (const auto& [seq, code] : terminfo_) {
      if (b.compare(0, seq.size(), seq) == 0) return take(seq.size(), code);
      if (!final && b.size() < seq.size() && seq.compare(0, b.size(), b) == 0) return kIncomplete;
    }
    // A lone Esc byte may begin a sequence, so it counts as the Esc key only when no more bytes
    // are coming.
    if (b.size() == 1) return final ? take(1, key::kEsc) : kIncomplete;
    const char c1 = b[1];
    if (c1 == '[') {
      if (b.size() >= 3 && b[2] == 'M') {  // old-style mouse report: ESC [ M b x y
        // A report cut short at the end of the input is dropped whole and gives 0.
        if (b.size() < 6) return final ? take(b.size(), 0) : kIncomplete;
        // The bytes carry 32 plus the button and 33 plus a 0-based position, so '!' (33) is column
        // 0.
        int btn = (unsigned char)b[3] - 32, x = (unsigned char)b[4] - 33,
            y = (unsigned char)b[5] - 33;
        b.erase(0, 6);
        mouseRow_ = y;
        mouseCol_ = x;
        if (btn & 64) return (btn & 1) ? key::kWheelBackward : key::kWheelForward;
        if (btn & 32) return (y < rows_ && x < cols_) ? key::kMouseMove : key::kMouseMoveOutside;
        // Low bits 3 mean a release without the button, reported as left up.
        switch (btn & 3) {
          case 0:
            return key::kLeftDown;
          case 1:
            return key::kMiddleDown;
          case 2:
            return key::kRightDown;
          default:
            return key::kLeftUp;
        }
      }
      size_t j = 2;
      while (j < b.size() && !((unsigned char)b[j] >= 0x40 && (unsigned char)b[j] <= 0x7E)) ++j;
      if (j >= b.size()) return final ? take(1, key::kEsc) : kIncomplete;
      std::string params = b.substr(2, j - 2);
      char f = b[j];
      b.erase(0, j + 1);
      bool sgrMouse = !params.empty() && params[0] == '<';
      if (sgrMouse) params.erase(0, 1);
      std::vector<int> p;
      {
        int v = 0;
        bool any = false;
        for (char ch : params) {
          if (ch >= '0' && ch <= '9') {
            v = std::min(v * 10 + (ch - '0'), kMaxParam);
            any = true;
          } else if (ch == ';') {
            // An empty parameter counts as 0, so "1;;5" gives 1, 0, 5.
            p.push_back(any ? v : 0);
            v = 0;
            any = false;
          }
        }
        p.push_back(any ? v : 0);
      }
      if (sgrMouse && (f == 'M' || f == 'm') && p.size() >= 3) {
        int btn = p[0];
        // SGR positions are 1-based.
        mouseCol_ = p[1] - 1;
        mouseRow_ = p[2] - 1;
        if (btn & 64) return (btn & 1) ? key::kWheelBackward : key::kWheelForward;
        if (btn & 32)
          return (mouseRow_ < rows_ && mouseCol_ < cols_) ? key::kMouseMove
                                                          : key::kMouseMoveOutside;
        int which = btn & 3;
        if (f == 'm')
          return which == 0 ? key::kLeftUp : which == 2 ? key::kRightUp : key::kMiddleUp;
        int down = which == 0 ? key::kLeftDown : which == 2 ? key::kRightDown : key::kMiddleDown;
        // A second press of the same button within 0.35 seconds is a double click; clearing
        // lastClick_ keeps a third press from making another.
        bool dbl = lastClick_ == down && now - lastClickAt_ < 0.35;
        lastClick_ = dbl ? 0 : down;
        lastClickAt_ = now;
        if (dbl)
          return down == key::kLeftDown    ? key::kLeftDouble
                 : down == key::kRightDown ? key::kRightDouble
                                           : key::kMiddleDouble;
        return down;
      }
      Mods m = modsOf(p.size() >= 2 ? p[1] : 0);
      if (f == '~') {
        // The "27;m;c" form names the character in the third parameter.
        if (p[0] == 27 && p.size() >= 3) return modifiedChar(p[2], modsOf(p[1]));
        return tildeKey(p[0], m);
      }
      if (f == 'u') return modifiedChar(p[0], m);
      return cursorKey(f, m);
    }
    if (c1 == 'O') {
      if (b.size() < 3) return final ? take(1, key::kEsc) : kIncomplete;
      size_t j = 2;
      int mod = 0;
      // A modifier may come before the final letter, so ESC O 5 A is Ctrl+Up.
      while (j < b.size() && b[j] >= '0' && b[j] <= '9')
        mod = std::min(mod * 10 + (b[j++] - '0'), kMaxParam);
      if (j >= b.size()) return final ? take(1, key::kEsc) : kIncomplete;
      char f = b[j];
      b.erase(0, j + 1);
      return cursorKey(f, modsOf(mod));
    }
    // Only the first Esc is taken; the second starts the next key.
    if (c1 == 0x1b) return take(1, key::kEsc);
    // Alt as an Esc prefix.
    if (int k = key::altLetter(c1)) return take(2, k);
    if (int k = key::altDigit(c1)) return take(2, k);
    return take(1, key::kEsc);
  }
  if (c0 < 0x80) {
    b.erase(0, 1);
    // DEL (0x7F) is the Backspace key.
    if (c0 == 0x7F) return key::kBackspace;
    return c0;
  }
  // A lead byte tells the UTF-8 length; at the end of the input a short sequence is converted with
  // the bytes there are.
  size_t len = c0 >= 0xF0 ? 4 : c0 >= 0xE0 ? 3 : c0 >= 0xC0 ? 2 : 1;
  if (b.size() < len) {
    if (!final) return kIncomplete;
    len = b.size();
  }
  std::string cp = tables::utf8ToCp850(std::string_view(b).substr(0, len));
  b.erase(0, len);
  // The bytes are consumed even when no key comes of them.
  if (cp.size() != 1 || cp[0] == '?') return 0;  // no CP850 form: not a key of ours
  return (unsigned char)cp[0];
}

}  // namespace console
