// Turns the bytes a terminal sends into the console's key codes: UTF-8
// characters (as CP850), control characters, the terminal's own key strings
// (terminfo), xterm-style cursor and function keys with Shift/Alt/Ctrl,
// Alt as an Esc prefix, and mouse reports (SGR and the older form).
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace console {

class KeyDecoder {
 public:
  void setTerminfoKeys(std::vector<std::pair<std::string, int>> keys) {
    terminfo_ = std::move(keys);
  }
  // Mouse positions beyond this size are "outside the client area".
  void setScreenSize(int rows, int cols) {
    rows_ = rows;
    cols_ = cols;
  }
  // What decode() returns when the bytes may be the start of a longer
  // sequence: no key code (F2 is -1, the other function keys are negative).
  static constexpr int kIncomplete = -0x7fffffff - 1;
  // Decodes one event from the front of `bytes`, consuming what it used.
  // Returns the code, 0 when the bytes made no key, or kIncomplete (nothing
  // consumed) when they may be the start of a longer sequence and more may
  // come (never when `final`). `now` (seconds) tells double clicks apart.
  int decode(std::string& bytes, bool final, double now);
  int mouseRow() const { return mouseRow_; }
  int mouseCol() const { return mouseCol_; }

 private:
  std::vector<std::pair<std::string, int>> terminfo_;
  int rows_ = 25, cols_ = 80;
  int mouseRow_ = -1, mouseCol_ = -1;
  int lastClick_ = 0;
  double lastClickAt_ = -10;
};

}  // namespace console
