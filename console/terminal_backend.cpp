/*
 * Drives a real terminal. The constructor switches the terminal to raw mode and installs signal
 * handlers, present() writes only the cells that changed since the last frame, and readEvent()
 * waits for input bytes and passes them to the KeyDecoder. Everything needed to give the terminal
 * back lives in the global gRestore, which the fatal-signal handlers, the atexit hook, shutdown()
 * and the destructor all reach through restoreNow(). present() keeps that restore text current so
 * the prompt lands below the last drawn row, and SIGWINCH only sets a flag that present() and
 * readEvent() check.
 */
#include "console/terminal_backend.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "console/ansi.h"
#include "console/console.h"
#include "console/error.h"
#include "console/keys.h"
#include "console/terminfo_keys.h"
#include "tables/xbase_text.h"

namespace console {

namespace {

// What a signal handler needs to give the terminal back: async-signal-safe
// data only (a fixed buffer and the saved modes).
struct RestoreState {
  // Cleared by the first restore, so the terminal is given back at most once however many ways out
  // run.
  volatile sig_atomic_t armed = 0;
  int fd = 1, inFd = 0;
  termios modes{};
  char text[160] = {};
  // Read by a signal handler while updateRestoreText may be rewriting text, which is why that
  // method zeroes it during the copy.
  volatile sig_atomic_t textLen = 0;
  // Set by SIGWINCH and by the constructor; present() clears it when it asks the terminal for its
  // size.
  volatile sig_atomic_t resized = 0;
};
RestoreState gRestore;

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV,
                            SIGBUS,  SIGFPE, SIGILL, SIGABRT};
// One saved action per entry of kSignals, in the same order, reinstated by shutdown().
struct sigaction gOldActions[sizeof kSignals / sizeof kSignals[0]];

void restoreNow() {
  if (!gRestore.armed) return;
  gRestore.armed = 0;
  ssize_t n = gRestore.textLen;
  const char* p = gRestore.text;
  while (n > 0) {
    ssize_t w = ::write(gRestore.fd, p, size_t(n));
    if (w <= 0) {
      // A write interrupted by a signal is retried; any other failure or a zero write abandons the
      // text but still restores the modes below.
      if (w < 0 && errno == EINTR) continue;
      break;
    }
    p += w;
    n -= w;
  }
  tcsetattr(gRestore.inFd, TCSADRAIN, &gRestore.modes);
}

void onFatalSignal(int sig) {
  restoreNow();
  // Going back to the default action and raising the signal again ends the process as the signal
  // normally would, after the terminal has been restored.
  signal(sig, SIG_DFL);
  raise(sig);
}

// Only the flag is set here; the new size is read later, outside the handler, by present().
void onWinch(int) { gRestore.resized = 1; }

void atExitRestore() {
  // restoreNow() afterwards does nothing when the terminal was already given back, because armed
  // is then 0.
  console::shutdown();
  restoreNow();
}

double steadyNow() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

TerminalBackend::TerminalBackend(int inFd, int outFd) : in_(inFd), out_(outFd) {
  if (!isatty(in_) || !isatty(out_))
    throw ConsoleError("open console", "terminal", "standard input and output are not a terminal");
  if (tcgetattr(in_, &saved_) != 0)
    throw ConsoleError("open console", "terminal", std::strerror(errno));

  decoder_.setTerminfoKeys(terminfoKeyStrings(out_));

  termios raw = saved_;
  // Raw mode: no CR-to-NL mapping, no flow control, no echo, no line editing and no signals from
  // keys, so Ctrl+C arrives as byte 3.
  raw.c_iflag &= ~tcflag_t(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
  raw.c_oflag &= ~tcflag_t(OPOST);
  raw.c_cflag |= CS8;
  raw.c_lflag &= ~tcflag_t(ECHO | ICANON | IEXTEN | ISIG);
  // With VMIN and VTIME at 0, read() returns at once with whatever is there; all waiting is done
  // by poll() in fill().
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(in_, TCSADRAIN, &raw);

  gRestore.fd = out_;
  gRestore.inFd = in_;
  gRestore.modes = saved_;
  // Restore text used until the first frame: reset attributes, turn the mouse modes off, reset the
  // cursor shape, show the cursor and start a new line.
  static const char basic[] = "\x1b[0m\x1b[?1003l\x1b[?1006l\x1b[?1000l\x1b[0 q\x1b[?25h\r\n";
  std::memcpy(gRestore.text, basic, sizeof basic - 1);
  gRestore.textLen = sizeof basic - 1;
  gRestore.armed = 1;
  for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
    struct sigaction sa {};
    sa.sa_handler = onFatalSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(kSignals[i], &sa, &gOldActions[i]);
  }
  struct sigaction sw {};
  sw.sa_handler = onWinch;
  sigemptyset(&sw.sa_mask);
  sigaction(SIGWINCH, &sw, nullptr);
  // The atexit hook is registered only once per process, even when several backends are created.
  static bool atExitSet = false;
  if (!atExitSet) {
    std::atexit(atExitRestore);
    atExitSet = true;
  }
  active_ = true;
  // Makes the first present() query the terminal size and redraw everything.
  gRestore.resized = 1;
}

TerminalBackend::~TerminalBackend() {
  if (active_) {
    Screen blank(1, 1);
    // A 1 by 1 screen tells shutdown() to keep the restore text made by the last present().
    shutdown(blank);
  }
}

void TerminalBackend::out(const std::string& s) {
  const char* p = s.data();
  size_t n = s.size();
  while (n > 0) {
    ssize_t w = ::write(out_, p, n);
    if (w < 0) {
      // Interrupted and would-block writes are retried immediately so the frame is written whole.
      if (errno == EINTR || errno == EAGAIN) continue;
      return;  // the terminal is gone; nothing more can be shown
    }
    p += w;
    n -= size_t(w);
  }
}

void TerminalBackend::updateRestoreText(const Screen& s) {
  // After the end the prompt goes below the last row that shows anything.
  int last = -1;
  for (int r = 0; r < s.rows(); ++r)
    for (int c = 0; c < s.cols(); ++c)
      if (s.at(r, c).ch != ' ' || bgOf(s.at(r, c).attr) != 0) {
        last = r;
        break;
      }
  // The text is rebuilt only when the last row or the terminal height has changed, so most frames
  // skip the copy.
  if (last == restoreLast_ && termRows_ == restoreTermRows_) return;
  restoreLast_ = last;
  restoreTermRows_ = termRows_;
  // The prompt row, 0-based, is kept inside both the screen and the terminal: e.g. last = 10 on a
  // 25-row screen in a 24-row terminal gives target 11, sent as row 12.
  int target = std::min(last + 1, std::min(s.rows(), termRows_) - 1);
  std::string t = "\x1b[0m\x1b[?1003l\x1b[?1006l\x1b[?1000l\x1b[0 q\x1b[?25h\x1b[" +
                  std::to_string(std::max(target, 0) + 1) + ";1H";
  // When content reaches the terminal's last row, a newline scrolls it up so the prompt gets a
  // line of its own.
  if (last + 1 >= termRows_) t += "\r\n";
  // The length is zeroed before the copy and set after it, so a signal arriving in between writes
  // no text instead of a half-copied one.
  gRestore.textLen = 0;
  std::memcpy(gRestore.text, t.data(), std::min(t.size(), sizeof gRestore.text));
  gRestore.textLen = sig_atomic_t(std::min(t.size(), sizeof gRestore.text));
}

void TerminalBackend::present(const Screen& s, int row, int col, CursorShape shape) {
  if (!active_) return;
  bool full = false;
  if (gRestore.resized) {
    gRestore.resized = 0;
    winsize ws{};
    // A failed query or a zero size keeps the previous terminal size; the frame is still redrawn
    // in full.
    if (ioctl(out_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
      termRows_ = ws.ws_row;
      termCols_ = ws.ws_col;
    }
    full = true;
  }
  if (s.rows() != shownRows_ || s.cols() != shownCols_) full = true;
  decoder_.setScreenSize(s.rows(), s.cols());
  std::string o = "\x1b[?25l";
  if (full) {
    o += "\x1b[0m\x1b[H\x1b[2J";
    // After the terminal is cleared, the shadow holds character 0 with attribute 0xFF, so every
    // cell that differs from that is written again.
    shown_.assign(size_t(s.rows()) * s.cols(), Cell{0, 0xFF});
    shownRows_ = s.rows();
    shownCols_ = s.cols();
  }
  // Only the part of the screen that fits in the terminal is drawn, while shown_ keeps the
  // screen's width as its row stride.
  const int rows = std::min(s.rows(), termRows_), cols = std::min(s.cols(), termCols_);
  int curAttr = -1, curR = -1, curC = -1;
  static_assert(sizeof(Cell) == 2, "cells are compared a row at a time");
  for (int r = 0; r < rows; ++r) {
    if (std::memcmp(s.rowData(r), shown_.data() + size_t(r) * s.cols(),
                    size_t(cols) * sizeof(Cell)) == 0)
      continue;  // most rows do not change between two frames
    for (int c = 0; c < cols; ++c) {
      const Cell& cell = s.at(r, c);
      Cell& was = shown_[size_t(r) * s.cols() + c];
      if (cell == was) continue;
      // Example: after column 9 is written the cursor is at 10; a change at column 14 rewrites
      // 10..13 from the screen and then 14 with no cursor move. Gaps wider than 6, or on another
      // row, use a move.
      if (r == curR && c > curC && c - curC <= 6) {
        // A short run of unchanged cells costs less written again than a
        // cursor move.
        for (int g = curC; g < c; ++g) {
          const Cell& gc = s.at(r, g);
          if (gc.attr != curAttr) {
            o += ansi::sgr(gc.attr);
            curAttr = gc.attr;
          }
          o += ansi::glyph(gc.ch);
        }
        curC = c;
      }
      // The last cell of the terminal is written too: with no wrap pending
      // after it, nothing scrolls.
      if (r != curR || c != curC)
        o += "\x1b[" + std::to_string(r + 1) + ";" + std::to_string(c + 1) + "H";
      if (cell.attr != curAttr) {
        o += ansi::sgr(cell.attr);
        curAttr = cell.attr;
      }
      o += ansi::glyph(cell.ch);
      was = cell;
      curR = r;
      curC = c + 1;
    }
  }
  // The cursor is kept inside the drawn area, e.g. row 30 on a 24-row terminal goes to row 23,
  // sent as 24.
  int cr = std::clamp(row, 0, std::max(rows - 1, 0)),
      cc = std::clamp(col, 0, std::max(cols - 1, 0));
  o += "\x1b[" + std::to_string(cr + 1) + ";" + std::to_string(cc + 1) + "H";
  if (shape != CursorShape::None) {
    // The shape sequence is sent only when the shape changes; with None the cursor stays hidden by
    // the sequence at the start of the frame.
    if (!shapeKnown_ || shape != shownShape_)
      o += shape == CursorShape::UpperHalf ? "\x1b[1 q" : "\x1b[3 q";
    o += "\x1b[?25h";
  }
  shownShape_ = shape;
  shapeKnown_ = true;
  out(o);
  // The restore text follows every frame so an exit at any moment puts the prompt below what is
  // shown.
  updateRestoreText(s);
}

void TerminalBackend::setMouse(bool on) {
  if (on == mouseOn_) return;
  mouseOn_ = on;
  out(on ? "\x1b[?1000h\x1b[?1003h\x1b[?1006h" : "\x1b[?1003l\x1b[?1006l\x1b[?1000l");
}

bool TerminalBackend::fill(double timeout) {
  pollfd p{in_, POLLIN, 0};
  // A negative timeout waits with no limit; seconds are rounded to milliseconds, so 0.03 becomes
  // 30.
  int ms = timeout < 0 ? -1 : int(timeout * 1000 + 0.5);
  int r = poll(&p, 1, ms);
  if (r <= 0) return false;
  char buf[256];
  ssize_t n = ::read(in_, buf, sizeof buf);
  if (n <= 0) return false;
  pending_.append(buf, size_t(n));
  return true;
}

int TerminalBackend::readEvent(double timeout, bool mouse) {
  // Once the terminal has been given back, a blocking read gets kNoMoreKeys and a timed read gets
  // 0.
  if (!active_) return timeout < 0 ? kNoMoreKeys : 0;
  setMouse(mouse);
  const double start = monotonic();
  while (true) {
    if (!pending_.empty()) {
      int k = decoder_.decode(pending_, false, monotonic());
      if (k == KeyDecoder::kIncomplete) {
        // A sequence cut short: give its rest a moment to arrive.
        if (!fill(0.03))
          k = decoder_.decode(pending_, true, monotonic());
        else
          continue;
      }
      if (k != 0 && k != KeyDecoder::kIncomplete) {
        // Mouse reports still in the buffer when the caller did not ask for mouse events are
        // dropped, and decoding goes on.
        if (key::isMouse(k) && !mouse) continue;
        return k;
      }
      // Bytes that made no key have been consumed; decoding continues while any bytes remain.
      if (!pending_.empty()) continue;
    }
    double left = timeout;
    if (timeout >= 0) {
      left = timeout - (monotonic() - start);
      if (left <= 0) return 0;
    }
    // A pending resize ends the wait with 0 so the caller redraws before reading on.
    if (gRestore.resized) return 0;  // let the console redraw
    // fill() can return early after a signal or an empty read; the loop then works out the time
    // left again.
    if (!fill(left) && timeout >= 0 && monotonic() - start >= timeout) return 0;
  }
}

void TerminalBackend::discardTypeahead() {
  pending_.clear();
  // Drops both the bytes read but not yet decoded and those still in the kernel's input queue.
  tcflush(in_, TCIFLUSH);
}

void TerminalBackend::beep(double, double ticks) {
  out("\a");
  // Waits ticks / 18.2 seconds after the bell, e.g. 9.1 ticks is half a second.
  sleep(ticks / 18.2);
}

// OSC 52: the terminal (or the terminal emulator on the operator's side of
// an SSH session) puts the text on its clipboard. Terminals that do not
// know the sequence ignore it.
void TerminalBackend::setClipboard(std::string_view utf8) {
  static const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string seq = "\033]52;c;";
  size_t i = 0;
  // Base64: each full group of three bytes becomes four characters.
  for (; i + 2 < utf8.size(); i += 3) {
    unsigned v = unsigned(uint8_t(utf8[i])) << 16 | unsigned(uint8_t(utf8[i + 1])) << 8 |
                 unsigned(uint8_t(utf8[i + 2]));
    seq += {kB64[v >> 18], kB64[(v >> 12) & 63], kB64[(v >> 6) & 63], kB64[v & 63]};
  }
  // One or two leftover bytes are padded with '=', e.g. 4 input bytes give 4 characters, then 2
  // characters and "==" for the last byte, 8 in all.
  if (i < utf8.size()) {
    unsigned v = unsigned(uint8_t(utf8[i])) << 16;
    if (i + 1 < utf8.size()) v |= unsigned(uint8_t(utf8[i + 1])) << 8;
    seq += kB64[v >> 18];
    seq += kB64[(v >> 12) & 63];
    seq += i + 1 < utf8.size() ? kB64[(v >> 6) & 63] : '=';
    seq += '=';
  }
  seq += "\a";
  out(seq);
}

double TerminalBackend::monotonic() { return steadyNow(); }

void TerminalBackend::sleep(double seconds) {
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

double TerminalBackend::timeOfDay() { return realTimeOfDay(); }

void TerminalBackend::shutdown(const Screen& screen) {
  if (!active_) return;
  active_ = false;
  // A real screen refreshes the restore text before the terminal is given back; the 1 by 1 screen
  // passed by the destructor keeps the previous text.
  if (screen.rows() > 1 || screen.cols() > 1) updateRestoreText(screen);
  restoreNow();
  // The fatal-signal handlers go back to what they were before the constructor ran.
  for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
    sigaction(kSignals[i], &gOldActions[i], nullptr);
}

}  // namespace console
