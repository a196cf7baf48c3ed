// The real terminal: the screen is written as UTF-8 with 16-colour escapes,
// keys and mouse events are decoded from the terminal's input into the
// console's key codes.
//
// The terminal is put in raw mode and given back as it was on every way
// out: normal end, exit(), a fatal error (console::shutdown()), and the
// signals that end a program (SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGABRT). No alternate screen is used, so the last
// screen stays in the terminal above the shell prompt when the program ends.
//
// The key strings of the terminal are taken from its terminfo entry
// (ncursesw's terminfo layer) and, beyond those, from the sequences that
// xterm-compatible terminals send (modifiers as ";2" shift, ";3" Alt, ";5"
// Ctrl; Alt also as an Esc prefix; mouse in SGR mode: motion, wheel,
// buttons). Ctrl+C is the key code 3 (PgDn), as on the original console.
#pragma once
#include <termios.h>

#include <map>
#include <string>
#include <vector>

#include "console/backend.h"
#include "console/key_decoder.h"

namespace console {

class TerminalBackend : public Backend {
 public:
  // Takes over the terminal on file descriptors in/out; throws ConsoleError
  // when they are not a terminal.
  explicit TerminalBackend(int inFd = 0, int outFd = 1);
  ~TerminalBackend() override;

  bool headless() const override { return false; }
  void present(const Screen& screen, int row, int col, CursorShape shape) override;
  int readEvent(double timeout, bool mouse) override;
  void discardTypeahead() override;
  void beep(double hz, double ticks) override;
  void setClipboard(std::string_view utf8) override;
  double monotonic() override;
  void sleep(double seconds) override;
  double timeOfDay() override;
  int mouseRow() const override { return decoder_.mouseRow(); }
  int mouseCol() const override { return decoder_.mouseCol(); }
  void shutdown(const Screen& screen) override;

 private:
  void out(const std::string& s);
  bool fill(double timeout);
  void setMouse(bool on);
  void updateRestoreText(const Screen& screen);

  int in_, out_;
  termios saved_{};
  bool active_ = false;
  bool mouseOn_ = false;
  std::string pending_;
  std::vector<Cell> shown_;
  int shownRows_ = 0, shownCols_ = 0;
  int termRows_ = 24, termCols_ = 80;
  CursorShape shownShape_ = CursorShape::None;
  bool shapeKnown_ = false;
  KeyDecoder decoder_;
  int restoreLast_ = -2, restoreTermRows_ = -1;  // what the restore text was made for
};

}  // namespace console
