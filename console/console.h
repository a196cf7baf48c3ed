// The text console of a program: the screen of cells, the current colour and
// output position, the cursor, the keyboard buffer and the last key, the key
// bindings, the window font, the beeps, and printed output redirected to a
// file. One Console exists per program (a test may make several); code
// reaches the active one through con(). The device behind it is a Backend:
// a real terminal or the headless script-and-dump backend.
//
// Drawing only changes the cell grid; the grid is shown on the device when
// the program waits for a key, pauses, beeps, at most every 50 ms while it
// draws, on flush(), and at the end.
#pragma once
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/backend.h"
#include "console/colour.h"
#include "console/keys.h"
#include "console/screen.h"

namespace console {

class Form;

struct ConsoleOptions {
  // "terminal", "headless" or empty (headless when stdin or stdout is not a
  // terminal). Environment: BRANCHDB_CONSOLE.
  std::string mode;
  // Headless only: the key script (BRANCHDB_KEYS), where to dump the screen
  // at the end (BRANCHDB_SCREEN_DUMP, empty: nowhere), whether the dump
  // carries colours as terminal escapes (BRANCHDB_SCREEN_DUMP_COLOURS=1), and
  // a virtual clock that makes waits take no real time (BRANCHDB_CLOCK=virtual).
  std::string keys;
  std::string dumpPath;
  bool dumpColours = false;
  bool virtualClock = false;
  int rows = 25, cols = 80;
  // Reads the BRANCHDB_* environment variables above into a set of options.
  static ConsoleOptions fromEnvironment();
};

class Console {
 public:
  explicit Console(std::unique_ptr<Backend> backend, int rows = 25, int cols = 80);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Makes the console for `opt`, choosing the backend.
  static std::unique_ptr<Console> open(
      const ConsoleOptions& opt = ConsoleOptions::fromEnvironment());

  Backend& backend() { return *backend_; }
  Screen& screen() { return screen_; }
  const Screen& screen() const { return screen_; }

  // ---- Size -----------------------------------------------------------
  int rows() const { return screen_.rows(); }
  int cols() const { return screen_.cols(); }
  int maxRow() const { return screen_.rows() - 1; }
  int maxCol() const { return screen_.cols() - 1; }
  // Sets the screen size; the screen is cleared in the current colour and
  // the position goes home. Sizes from 1x1 to 200x400 are taken; others are
  // refused (false, nothing changed).
  bool setSize(int rows, int cols);

  // ---- Colour ---------------------------------------------------------
  // The current colours as text: standard and enhanced slot ("W+/B,N/W").
  std::string colour() const;
  // Sets colours from a colour text; slots left empty keep their colour; a
  // text naming no colour at all restores the defaults ("W/N,N/W").
  void setColour(std::string_view text);
  Attr attr() const { return standard_; }
  Attr enhanced() const { return enhanced_; }
  void setAttr(Attr standard) { standard_ = standard; }

  // ---- Output ---------------------------------------------------------
  // Positioned output: text at (row, col) in the current colour or the
  // colour given; the next position follows the text. While the device is
  // the printer it goes to the printer instead.
  void say(int row, int col, std::string_view text);
  void say(int row, int col, std::string_view text, std::string_view colourText);
  void sayAttr(int row, int col, std::string_view text, Attr attr);
  // Line output: a line end, then the text (QOUT); text at the position
  // (QQOUT). Both wrap at the right edge and scroll the screen at the
  // bottom; both also go to the printer while printing is on, and skip the
  // screen while console output is off.
  void lineOut(std::string_view text);
  void textOut(std::string_view text);
  int row() const { return row_; }
  int col() const { return col_; }
  // Sets the next output position (on the printer while it is the device).
  void setPos(int row, int col);
  // Draws on the screen whatever the device, leaving the position alone
  // (form fields, viewers); places the cursor on the screen.
  void draw(int row, int col, std::string_view text, Attr attr);
  void placeCursor(int row, int col) {
    row_ = row;
    col_ = col;
  }

  void clearScreen();  // whole screen in the current colour, position home
  void clear(int top, int left, int bottom, int right);
  void frame(int top, int left, int bottom, int right, FrameType type, bool clearInside = true);
  void scroll(int top, int left, int bottom, int right, int n);
  std::string save(int top, int left, int bottom, int right) const {
    return screen_.save(top, left, bottom, right);
  }
  std::string saveAll() const { return save(0, 0, maxRow(), maxCol()); }
  void restore(int top, int left, int bottom, int right, std::string_view saved);
  void restoreAll(std::string_view saved) { restore(0, 0, maxRow(), maxCol(), saved); }

  CursorShape cursor() const { return cursor_; }
  void setCursor(CursorShape s);

  // Shows the screen on the device now.
  void flush();

  // ---- Keys -----------------------------------------------------------
  static constexpr double kForever = -1;
  // The next event code: from the keyboard buffer first, then from the
  // device, waiting at most `timeout` seconds (0: not at all, kForever: as
  // long as it takes). 0 when nothing came. Mouse events are returned only
  // when the event mask asks for them.
  int nextKey(double timeout);
  // The code of the last event read (not changed by a read that got none).
  int lastKey() const { return lastKey_; }
  void setLastKey(int k) { lastKey_ = k; }
  // Puts keys into the buffer after those waiting, or replacing them.
  void pushKeys(const std::vector<int>& keys, bool replace);
  void pushText(std::string_view cp850, bool replace);
  // Empties the buffer and drops keys typed and not read yet.
  void clearKeys();
  size_t pendingKeys() const { return buffer_.size(); }
  // Keyboard only (default) or keyboard and mouse events.
  void setMouseEvents(bool on) { mouse_ = on; }
  bool mouseEvents() const { return mouse_; }
  int mouseRow() const { return backend_->mouseRow(); }
  int mouseCol() const { return backend_->mouseCol(); }

  // The program's clipboard (CP850): kept here, in memory, for pasting, and
  // handed to the device as UTF-8 (a terminal passes it to the operator's
  // own clipboard).
  void setClipboard(std::string_view text);
  const std::string& clipboard() const { return clipboard_; }

  // Key bindings: a routine run when the key is read while a form, a text
  // viewer or waitKey() waits. The routine runs instead of the key's own
  // action. A routine may rebind or unbind keys, its own included.
  using KeyRoutine = std::function<void()>;
  void bindKey(int code, KeyRoutine r);
  void unbindKey(int code);
  bool isBound(int code) const { return bindings_.count(code) != 0; }
  // Runs the binding of `code`; false when the key is not bound. The key is
  // unbound while its routine runs, so that it does not call itself.
  bool runBinding(int code);
  // nextKey() that runs bindings and goes on waiting after them; the
  // timeout counts from the call. Reads through readKey().
  int waitKey(double timeout);

  // The key reader every wait of the console goes through (entry forms, the
  // text viewer, waitKey()). A host installs its own key wait here, so that
  // the keys that work wherever the program waits are served in one place;
  // the reader gets the time limit (kForever: none; a poll, 0, never reaches
  // it) and returns the key, or 0 when the time passed. It reads the device
  // with nextKey(). Without a reader, readKey() is nextKey().
  using KeyReader = std::function<int(double timeout)>;
  void setKeyReader(KeyReader r) { keyReader_ = std::move(r); }
  bool hasKeyReader() const { return bool(keyReader_); }
  int readKey(double timeout);
  // True when no key is waiting in the buffer and the device will never
  // give another one (a key script that has run out): a wait without a time
  // limit would never end.
  bool keysExhausted() const { return buffer_.empty() && backend_->exhausted(); }

  // ---- Sound, time, font ------------------------------------------------
  void beep(double hz, double ticks);
  void sleep(double seconds);
  double monotonic() { return backend_->monotonic(); }
  double timeOfDay() { return backend_->timeOfDay(); }  // seconds since midnight
  int fontWidth() const { return fontW_; }
  int fontHeight() const { return fontH_; }
  // Sets the window font size in pixels. Sizes outside 4..32 wide and 8..64
  // high are refused, as a console refuses a font it does not have: false,
  // nothing changed.
  bool setFont(int width, int height);
  static constexpr int kMinFontW = 4, kMaxFontW = 32, kMinFontH = 8, kMaxFontH = 64;

  // ---- Printed output ---------------------------------------------------
  // Sends printed output to a file: rewritten, or appended to. Text goes out
  // as CP850 bytes, lines end with CR LF. False (with the reason) when the
  // file cannot be opened; the earlier printer file is closed either way.
  bool setPrinterFile(const std::string& path, bool append, std::string* error = nullptr);
  // Closes the printer file (flushing it); a write failure is reported
  // through the failure handler.
  void closePrinter();
  bool printerOpen() const { return printer_ != nullptr; }
  // Printing on: line output also goes to the printer (SET PRINTER ON).
  void setPrinting(bool on) { printing_ = on; }
  bool printing() const { return printing_; }
  // Device printer: positioned output goes to the printer (SET DEVICE).
  void setDevicePrinter(bool on) { devicePrinter_ = on; }
  bool devicePrinter() const { return devicePrinter_; }
  // Console output off: line output skips the screen (SET CONSOLE OFF).
  void setConsoleOutput(bool on) { consoleOut_ = on; }
  int printerRow() const { return prow_; }
  int printerCol() const { return pcol_; }
  // Positioned printing: moves down with line ends and across with blanks;
  // a position above the current line starts a new page (form feed).
  void printAt(int row, int col, std::string_view text);
  void printerSetPos(int row, int col) {
    prow_ = row;
    pcol_ = col;
  }

  // ---- Forms and the call chain ------------------------------------------
  // The forms being edited, innermost last (a box opened from a validity
  // routine runs its own form on top of the caller's).
  Form* activeForm() const { return forms_.empty() ? nullptr : forms_.back(); }
  void pushForm(Form* f) { forms_.push_back(f); }
  void popForm(Form* f);
  // The name of the field being edited in the innermost form, or "".
  std::string readVar() const;
  // Whether forms say on the top row why they refuse a key or a value (on
  // by default).
  void setStatusLine(bool on) { statusLine_ = on; }
  bool statusLine() const { return statusLine_; }

  // The layer above shows routines of the console (the text viewer
  // "READTEXT", a form's read "READ") in the program's call chain through
  // this hook: it is called with the routine's name when the routine starts
  // and returns a token whose destruction ends it; the routine reports the
  // line it waits at through the token before each key wait.
  class RoutineToken {
   public:
    virtual ~RoutineToken() = default;
    virtual void line(int n) = 0;
  };
  class Routine {
   public:
    Routine() = default;
    explicit Routine(std::unique_ptr<RoutineToken> t) : token_(std::move(t)) {}
    void line(int n) {
      if (token_) token_->line(n);
    }

   private:
    std::unique_ptr<RoutineToken> token_;
  };
  using RoutineHook = std::function<std::unique_ptr<RoutineToken>(std::string_view name)>;
  void setRoutineHook(RoutineHook h) { routineHook_ = std::move(h); }
  Routine enterRoutine(std::string_view name) {
    return routineHook_ ? Routine(routineHook_(name)) : Routine();
  }

  // Failures the program cannot continue from. The handler is expected to
  // throw (the program's run-time error); when it returns, or when none is
  // set, ConsoleError is thrown.
  using FailureHandler = std::function<void(const std::string& op, const std::string& target,
                                            const std::string& detail)>;
  void setFailureHandler(FailureHandler h) { fail_ = std::move(h); }
  [[noreturn]] void fail(const std::string& op, const std::string& target,
                         const std::string& detail);

  // Restores the device (terminal modes, cursor; the last screen stays
  // visible) or writes the headless dump. Safe to call more than once;
  // the destructor calls it.
  void shutdown();
  // The screen as UTF-8 text, one line per row with trailing blanks cut;
  // with `colours`, each change of colour is written as a terminal escape.
  std::string dump(bool colours = false) const;

  // Makes this console the one con() returns until the guard ends.
  class Activate {
   public:
    explicit Activate(Console& c);
    ~Activate();
    Activate(const Activate&) = delete;
    Activate& operator=(const Activate&) = delete;

   private:
    Console* prev_;
  };

 private:
  void touched();
  void streamOut(std::string_view text);
  void printRaw(std::string_view bytes);
  Attr resolve(std::string_view colourText) const;

  std::unique_ptr<Backend> backend_;
  Screen screen_;
  Attr standard_ = kDefaultStandard, enhanced_ = kDefaultEnhanced;
  int row_ = 0, col_ = 0;
  CursorShape cursor_ = CursorShape::Normal;
  std::deque<int> buffer_;
  int lastKey_ = 0;
  std::string clipboard_;
  bool mouse_ = false;
  std::map<int, KeyRoutine> bindings_;
  KeyReader keyReader_;
  int fontW_ = 8, fontH_ = 16;
  std::FILE* printer_ = nullptr;
  std::string printerPath_;
  bool printing_ = false, devicePrinter_ = false, consoleOut_ = true;
  int prow_ = 0, pcol_ = 0;
  std::vector<Form*> forms_;
  bool statusLine_ = true;
  RoutineHook routineHook_;
  FailureHandler fail_;
  double lastPresent_ = 0;
  bool shut_ = false;
};

// The active console; a call without one is a programming error (aborts).
Console& con();
bool hasConsole();

// Restores the terminal of the active console (for fatal-error paths and
// exit hooks); does nothing when there is none.
void shutdown();

}  // namespace console
