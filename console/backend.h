// What the console needs from the device that shows the screen and gives
// the keys: a real terminal (terminal_backend.h) or a script and a text dump
// (headless_backend.h).
#pragma once
#include <climits>
#include <string>
#include <string_view>

#include "console/screen.h"

namespace console {

// readEvent() result of a device that will never give another key (a key
// script that has run out) when asked to wait without a time limit.
constexpr int kNoMoreKeys = INT_MIN;

enum class CursorShape { None = 0, Normal = 1, UpperHalf = 2 };

// The wall clock's local time of day in seconds since midnight, with the
// fraction of the current second.
double realTimeOfDay();

class Backend {
 public:
  virtual ~Backend() = default;
  virtual bool headless() const = 0;

  // Shows the screen with the cursor at (row, col) in the given shape.
  virtual void present(const Screen& screen, int row, int col, CursorShape shape) = 0;
  // The next key or mouse event code, waiting at most `timeout` seconds
  // (0: do not wait; negative: wait as long as it takes). 0 when none came.
  // `mouse` says whether mouse events are wanted.
  virtual int readEvent(double timeout, bool mouse) = 0;
  // Drops whatever was typed and not read yet.
  virtual void discardTypeahead() {}
  // True when the device will never give another key (a key script that
  // has run out); a terminal always may.
  virtual bool exhausted() const { return false; }
  // A tone of `hz` for `ticks` clock ticks of 1/18.2 second.
  virtual void beep(double hz, double ticks) = 0;
  // Hands a text (UTF-8) to the operator's own clipboard where the device
  // has one; a terminal gets it as an OSC 52 sequence. Nothing by default.
  virtual void setClipboard(std::string_view utf8) { (void)utf8; }
  // A monotonic clock in seconds and a pause on it.
  virtual double monotonic() = 0;
  virtual void sleep(double seconds) = 0;
  // Seconds since midnight of the local time of day.
  virtual double timeOfDay() = 0;
  // Mouse position of the last mouse event (row, col), -1 when unknown.
  virtual int mouseRow() const { return -1; }
  virtual int mouseCol() const { return -1; }
  // Leaves the device as the program found it (terminal modes, cursor) with
  // the last screen still visible; the headless backend writes its dump.
  // Called once at the end, possibly from a fatal-error path.
  virtual void shutdown(const Screen& screen) = 0;
};

}  // namespace console
