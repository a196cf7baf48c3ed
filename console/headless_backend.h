// The headless device: keys come from a script, the screen is dumped as
// UTF-8 text. Used by tests and by scripted runs (no terminal needed).
//
// Key script notation: plain characters are typed as they are (UTF-8 in the
// script, CP850 codes to the program); names in braces are keys: {Enter}
// {Esc} {F1} {Alt+C} {Alt+F10} {Shift+F1} {Ctrl+KP-} {Up} {Wheel+} ...
// (keys.h lists the names); a count repeats a key ({Down 3}); {Key 302}
// gives a raw code; {{} is a literal brace; {Wait 1.5} lets 1.5 seconds pass
// before the next key is available; {Dump} appends the screen, as it is when
// the program next asks for a key, to the dump file.
//
// Script keys are typed just in time: each becomes available when the
// program reads the keyboard, so emptying the keyboard buffer does not drop
// keys further on in the script. When the script has run out, a read with a
// time limit waits out the time and a read without one fails: the program
// ends with an error instead of hanging.
#pragma once
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "console/backend.h"

namespace console {

struct ScriptItem {
  enum Kind { Key, Wait, Dump } kind = Key;
  int code = 0;
  double seconds = 0;
};
// Parses a key script; an unknown key name, a count that is not a whole
// number from 0 to 100000, a raw key code that is not a whole number of at
// most 65535 either way and a wait that is negative or not finite throw
// ConsoleError.
std::vector<ScriptItem> parseKeyScript(std::string_view script);

class HeadlessBackend : public Backend {
 public:
  // With a virtual clock, waits and pauses take no real time.
  explicit HeadlessBackend(bool virtualClock = false);

  void setScript(std::vector<ScriptItem> items);
  void addKeys(std::string_view script);  // appends a parsed script
  void setDump(std::string path, bool colours);

  bool headless() const override { return true; }
  void present(const Screen&, int row, int col, CursorShape shape) override;
  int readEvent(double timeout, bool mouse) override;
  bool exhausted() const override;
  void beep(double hz, double ticks) override;
  double monotonic() override;
  void sleep(double seconds) override;
  double timeOfDay() override;
  void shutdown(const Screen& screen) override;

  // What the program did, for tests.
  struct Beep {
    double hz, ticks;
  };
  const std::vector<Beep>& beeps() const { return beeps_; }
  int cursorRow() const { return curRow_; }
  int cursorCol() const { return curCol_; }
  CursorShape cursorShape() const { return shape_; }
  bool scriptDone() const { return items_.empty(); }
  const std::vector<std::string>& dumps() const { return dumps_; }

 private:
  void writeDump(const Screen& s, bool append);

  std::deque<ScriptItem> items_;
  bool virtual_;
  double virtualNow_ = 0;
  double realStart_;
  double todStart_;
  std::string dumpPath_;
  bool dumpColours_ = false;
  bool dumpPending_ = false;
  bool dumpedOnce_ = false;
  std::vector<std::string> dumps_;
  std::vector<Beep> beeps_;
  int curRow_ = 0, curCol_ = 0;
  CursorShape shape_ = CursorShape::Normal;
  bool shut_ = false;
};

}  // namespace console
