/*
 * Runs a text console over a device that can be swapped. Console holds the screen, the cursor, the
 * colours, the key buffer, key bindings and printer output, and passes showing and key reads to a
 * Backend that open() picks from the options or from whether stdin and stdout are terminals.
 * Drawing calls change the screen and then call touched(), which presents the screen to a terminal
 * at most every 0.05 seconds; key waits flush first. Keys flow waitKey → readKey → nextKey
 * (buffered keys, then the device), with bound routines run in between. con() reaches the console
 * set by Activate, and shutdown runs at most once, at exit too.
 */
#include "console/console.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "console/ansi.h"
#include "console/error.h"
#include "console/form.h"
#include "console/headless_backend.h"
#include "console/terminal_backend.h"
#include "tables/locks.h"
#include "tables/xbase_text.h"

namespace console {

namespace {
// Set by Activate and restored to the previous console when the Activate ends. A console that is
// destroyed while active clears it.
Console* gActive = nullptr;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}
}  // namespace

ConsoleOptions ConsoleOptions::fromEnvironment() {
  ConsoleOptions o;
  o.mode = env("BRANCHDB_CONSOLE");
  o.keys = env("BRANCHDB_KEYS");
  o.dumpPath = env("BRANCHDB_SCREEN_DUMP");
  o.dumpColours = env("BRANCHDB_SCREEN_DUMP_COLOURS") == "1";
  o.virtualClock = env("BRANCHDB_CLOCK") == "virtual";
  return o;
}

Console::Console(std::unique_ptr<Backend> backend, int rows, int cols)
    : backend_(std::move(backend)), screen_(rows, cols) {}

Console::~Console() {
  shutdown();
  if (gActive == this) gActive = nullptr;
}

std::unique_ptr<Console> Console::open(const ConsoleOptions& opt) {
  bool headless = opt.mode == "headless";
  // An empty mode means headless when stdin or stdout is not a terminal. Any mode other than
  // "headless" or empty gives a terminal.
  if (opt.mode.empty()) headless = !isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO);
  std::unique_ptr<Backend> b;
  if (headless) {
    auto h = std::make_unique<HeadlessBackend>(opt.virtualClock);
    h->setScript(parseKeyScript(opt.keys));
    h->setDump(opt.dumpPath, opt.dumpColours);
    b = std::move(h);
  } else {
    b = std::make_unique<TerminalBackend>();
  }
  auto c = std::make_unique<Console>(std::move(b), opt.rows, opt.cols);
  if (!headless) c->flush();
  // A program that ends with exit() still gives its terminal back and
  // writes its screen dump.
  static bool atExitSet = false;
  // The static flag registers the exit handler once, however many consoles are opened.
  if (!atExitSet) {
    std::atexit([] { console::shutdown(); });
    atExitSet = true;
  }
  // The table layer's waits for short locks (an append, memo space) pause on
  // the active console's clock: on a virtual clock they take no real time.
  tables::locks::setRetryPause([](double seconds) {
    // The check runs at each wait, so a wait with no active console pauses in real time.
    if (hasConsole())
      con().sleep(seconds);
    else
      tables::locks::realPause(seconds);
  });
  return c;
}

bool Console::setSize(int rows, int cols) {
  // The limits are 1 to 200 rows and 1 to 400 columns. New cells take the standard colour and the
  // cursor goes home.
  if (rows < 1 || rows > 200 || cols < 1 || cols > 400) return false;
  screen_.resize(rows, cols, standard_);
  row_ = col_ = 0;
  touched();
  return true;
}

std::string Console::colour() const { return colourName(standard_) + "," + colourName(enhanced_); }

void Console::setColour(std::string_view text) {
  if (isEmptyColourText(text)) {
    standard_ = kDefaultStandard;
    enhanced_ = kDefaultEnhanced;
    return;
  }
  auto slots = parseColourText(text);
  // A missing or empty slot keeps its previous attribute, so "W/B,," changes only the standard
  // colour.
  if (slots.size() > 0 && slots[0].present) standard_ = slots[0].attr;
  if (slots.size() > 1 && slots[1].present) enhanced_ = slots[1].attr;
}

Attr Console::resolve(std::string_view colourText) const {
  if (isEmptyColourText(colourText)) return standard_;
  auto slots = parseColourText(colourText);
  // parseColourText always returns at least one slot, so slots[0] exists.
  return slots[0].present ? slots[0].attr : standard_;
}

void Console::say(int row, int col, std::string_view text) { sayAttr(row, col, text, standard_); }

void Console::say(int row, int col, std::string_view text, std::string_view colourText) {
  sayAttr(row, col, text, resolve(colourText));
}

void Console::sayAttr(int row, int col, std::string_view text, Attr attr) {
  // With the printer as device, say writes to the printer file at (row, col) and leaves the screen
  // as it is.
  if (devicePrinter_) {
    printAt(row, col, text);
    return;
  }
  screen_.write(row, col, text, attr);
  row_ = row;
  // The cursor is left just after the text and may pass the right edge; streamOut wraps it later.
  col_ = col + int(text.size());
  touched();
}

void Console::draw(int row, int col, std::string_view text, Attr attr) {
  screen_.write(row, col, text, attr);
  touched();
}

void Console::setPos(int row, int col) {
  if (devicePrinter_) {
    printAt(row, col, "");
    return;
  }
  row_ = row;
  col_ = col;
}

void Console::streamOut(std::string_view text) {
  if (row_ < 0) row_ = 0;
  if (col_ < 0) col_ = 0;
  for (char ch : text) {
    // Wrapping happens before a character is written, so the last column is filled and the next
    // character starts the next row.
    if (col_ >= cols()) {
      col_ = 0;
      ++row_;
    }
    // The screen scrolls by the number of rows past the bottom, and the cursor stays on the last
    // row.
    if (row_ > maxRow()) {
      screen_.scroll(0, 0, maxRow(), maxCol(), row_ - maxRow(), standard_);
      row_ = maxRow();
    }
    screen_.put(row_, col_, uint8_t(ch), standard_);
    ++col_;
  }
  // lineOut with empty text moves row_ past the bottom without entering the loop, and this scroll
  // handles that case.
  if (row_ > maxRow()) {
    screen_.scroll(0, 0, maxRow(), maxCol(), row_ - maxRow(), standard_);
    row_ = maxRow();
  }
  touched();
}

// The new line starts before the text. On row 5, lineOut("A") writes at row 6, column 0; the
// printer likewise gets CRLF first.
void Console::lineOut(std::string_view text) {
  if (consoleOut_) {
    ++row_;
    col_ = 0;
    streamOut(text);
  }
  if (printing_ && printer_) {
    printRaw("\r\n");
    ++prow_;
    pcol_ = 0;
    printRaw(text);
    pcol_ += int(text.size());
  }
}

void Console::textOut(std::string_view text) {
  if (consoleOut_) streamOut(text);
  if (printing_ && printer_) {
    printRaw(text);
    pcol_ += int(text.size());
  }
}

void Console::clearScreen() {
  screen_.fill(standard_);
  row_ = col_ = 0;
  touched();
}

void Console::clear(int top, int left, int bottom, int right) {
  screen_.clear(top, left, bottom, right, standard_);
  row_ = top;
  col_ = left;
  touched();
}

void Console::frame(int top, int left, int bottom, int right, FrameType type, bool clearInside) {
  screen_.frame(top, left, bottom, right, type, standard_, clearInside);
  row_ = top + 1;
  col_ = left + 1;
  touched();
}

void Console::scroll(int top, int left, int bottom, int right, int n) {
  screen_.scroll(top, left, bottom, right, n, standard_);
  touched();
}

void Console::restore(int top, int left, int bottom, int right, std::string_view saved) {
  screen_.restore(top, left, bottom, right, saved);
  touched();
}

void Console::setCursor(CursorShape s) {
  cursor_ = s;
  touched();
}

void Console::flush() {
  if (shut_) return;
  backend_->present(screen_, row_, col_, cursor_);
  lastPresent_ = backend_->monotonic();
}

void Console::touched() {
  if (backend_->headless() || shut_) return;
  // A headless device never gets timed presents. It sees the screen through flush on key waits,
  // sleeps, beeps and shutdown.
  if (backend_->monotonic() - lastPresent_ >= 0.05) flush();
}

int Console::nextKey(double timeout) {
  // Pushed keys come back first, without flushing or asking the device.
  if (!buffer_.empty()) {
    int k = buffer_.front();
    buffer_.pop_front();
    lastKey_ = k;
    return k;
  }
  flush();
  const double start = backend_->monotonic();
  while (true) {
    // left is the time remaining. A timeout of 0 or less passes to the device unchanged, meaning
    // no wait or no limit.
    double left = timeout;
    if (timeout > 0) {
      left = timeout - (backend_->monotonic() - start);
      if (left <= 0) return 0;
    }
    int k = backend_->readEvent(left, mouse_);
    // A script that has run out is fatal. The device's shutdown writes the dump first, and shut_
    // stops later flushes and shutdowns.
    if (k == kNoMoreKeys) {
      backend_->shutdown(screen_);
      shut_ = true;
      fail("wait for a key", "key script", "the key script has no more keys");
    }
    // With nothing read, a negative timeout waits again, a zero timeout returns 0 at once, and a
    // positive one waits until its time is used.
    if (k == 0) {
      flush();
      if (timeout >= 0) {
        if (timeout == 0 || backend_->monotonic() - start >= timeout) return 0;
        continue;
      }
      continue;
    }
    // Mouse events are dropped when not wanted; a zero timeout returns 0 rather than waiting
    // again.
    if (key::isMouse(k) && !mouse_) {
      if (timeout == 0) return 0;
      continue;
    }
    lastKey_ = k;
    return k;
  }
}

void Console::pushKeys(const std::vector<int>& keys, bool replace) {
  if (replace) buffer_.clear();
  buffer_.insert(buffer_.end(), keys.begin(), keys.end());
}

void Console::pushText(std::string_view cp850, bool replace) {
  std::vector<int> keys;
  for (unsigned char c : cp850) keys.push_back(c);
  pushKeys(keys, replace);
}

void Console::clearKeys() {
  buffer_.clear();
  backend_->discardTypeahead();
}

void Console::setClipboard(std::string_view text) {
  clipboard_.assign(text);
  backend_->setClipboard(tables::cp850ToUtf8(text));
}

void Console::bindKey(int code, KeyRoutine r) {
  if (r)
    bindings_[code] = std::move(r);
  else
    bindings_.erase(code);
}

void Console::unbindKey(int code) { bindings_.erase(code); }

bool Console::runBinding(int code) {
  auto it = bindings_.find(code);
  if (it == bindings_.end()) return false;
  // The routine is taken out while it runs, so pressing its key inside it does not call it again.
  // Rebind's destructor puts it back on return and on an exception.
  KeyRoutine r = std::move(it->second);
  bindings_.erase(it);
  struct Rebind {
    Console& c;
    int code;
    KeyRoutine& r;
    ~Rebind() {
      // The routine may have bound the key anew; that binding wins.
      if (!c.bindings_.count(code)) c.bindings_[code] = std::move(r);
    }
  } rebind{*this, code, r};
  r();
  return true;
}

int Console::readKey(double timeout) {
  // A zero timeout bypasses the reader and polls the device directly.
  if (!keyReader_ || timeout == 0) return nextKey(timeout);
  // The reader stays installed while it runs: a box it opens waits through
  // it again (the host guards its own keys against re-entry).
  KeyReader r = keyReader_;
  return r(timeout);
}

int Console::waitKey(double timeout) {
  const double start = backend_->monotonic();
  while (true) {
    double left = timeout;
    if (timeout > 0) {
      left = timeout - (backend_->monotonic() - start);
      if (left <= 0) return 0;
    }
    int k = readKey(left);
    // A key that ran a binding is used up, and the wait goes on with the time left. 0 or an
    // unbound key is returned.
    if (k == 0 || !runBinding(k)) return k;
  }
}

void Console::beep(double hz, double ticks) {
  flush();
  backend_->beep(hz, ticks);
}

void Console::sleep(double seconds) {
  flush();
  if (seconds > 0) backend_->sleep(seconds);
}

bool Console::setFont(int width, int height) {
  if (width < kMinFontW || width > kMaxFontW || height < kMinFontH || height > kMaxFontH)
    return false;
  fontW_ = width;
  fontH_ = height;
  return true;
}

bool Console::setPrinterFile(const std::string& path, bool append, std::string* error) {
  if (printer_) closePrinter();
  printer_ = std::fopen(path.c_str(), append ? "ab" : "wb");
  if (!printer_) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  printerPath_ = path;
  prow_ = pcol_ = 0;
  return true;
}

void Console::closePrinter() {
  if (!printer_) return;
  std::FILE* f = printer_;
  printer_ = nullptr;
  bool bad = std::ferror(f) != 0;
  if (std::fclose(f) != 0) bad = true;
  // EIO stands in when errno is 0. printer_ is cleared before fail throws, so a second close does
  // nothing.
  if (bad) fail("write", printerPath_, std::strerror(errno ? errno : EIO));
}

void Console::printRaw(std::string_view bytes) {
  if (!printer_ || bytes.empty()) return;
  if (std::fwrite(bytes.data(), 1, bytes.size(), printer_) != bytes.size()) {
    int e = errno;
    // The printer is closed and cleared before fail throws, so later print calls skip it.
    std::fclose(printer_);
    printer_ = nullptr;
    fail("write", printerPath_, std::strerror(e ? e : EIO));
  }
}

void Console::printAt(int row, int col, std::string_view text) {
  if (!printer_) return;
  // A row above the current one starts a new page. For example, at printer row 10, printAt(2, 5,
  // "X") sends "\f", two CRLFs and five spaces before the X.
  if (row < prow_) {
    printRaw("\f");
    prow_ = 0;
    pcol_ = 0;
  }
  while (prow_ < row) {
    printRaw("\r\n");
    ++prow_;
    pcol_ = 0;
  }
  if (col > pcol_) {
    printRaw(std::string(size_t(col - pcol_), ' '));
    pcol_ = col;
  }
  printRaw(text);
  pcol_ += int(text.size());
}

void Console::popForm(Form* f) {
  // The search runs from the end, so the most recent entry for f is removed.
  for (size_t i = forms_.size(); i-- > 0;)
    if (forms_[i] == f) {
      forms_.erase(forms_.begin() + long(i));
      return;
    }
}

std::string Console::readVar() const {
  const Form* f = activeForm();
  return f ? f->currentName() : std::string();
}

void Console::fail(const std::string& op, const std::string& target, const std::string& detail) {
  if (fail_) fail_(op, target, detail);
  // The handler, if set, is called first; ConsoleError is then thrown.
  throw ConsoleError(op, target, detail);
}

void Console::shutdown() {
  // The destructor, the exit handler and the end-of-script path can all reach this, and shut_
  // makes only the first one act.
  if (shut_) return;
  if (printer_) {
    std::fclose(printer_);
    printer_ = nullptr;
  }
  // A last present shows any unshown changes, including headless ones that touched() never
  // presents, before the device shuts down.
  backend_->present(screen_, row_, col_, cursor_);
  shut_ = true;
  backend_->shutdown(screen_);
}

std::string Console::dump(bool colours) const { return dumpScreen(screen_, colours); }

Console::Activate::Activate(Console& c) : prev_(gActive) { gActive = &c; }
Console::Activate::~Activate() { gActive = prev_; }

Console& con() {
  // Without an active console, a raw write to stderr and abort stop the program, with no exception
  // or allocation.
  if (!gActive) {
    static const char msg[] = "console: no active console\n";
    (void)!write(STDERR_FILENO, msg, sizeof msg - 1);
    std::abort();
  }
  return *gActive;
}

bool hasConsole() { return gActive != nullptr; }

void shutdown() {
  if (gActive) gActive->shutdown();
}

}  // namespace console
