/*
 * Adapts the library's screen terms to the console object that con() returns: key codes, size,
 * colours, text, frames, saved rectangles, cursor, key queue, printer routing and fonts. Saved
 * rectangles keep their coordinates together with the saved bytes, so restore needs only the
 * handle. routeWaits joins the console's own key waits and routines to the program's key reader
 * and call chain. editField runs a one-field form whose fields are the program's dynamic
 * variables.
 */
#include "toollib/screen.h"

#include "console/console.h"
#include "console/form.h"
#include "console/keys.h"
#include "console/viewer.h"
#include "tables/context.h"
#include "toollib/program_vars.h"

namespace dazad::scr {

using console::con;
namespace key = console::key;

int keyShiftF1() { return key::kShiftF1; }
int keyAltC() { return key::kAltC; }
int keyAltF10() { return key::kAltF10; }
int keyCtrlPadMinus() { return key::kCtrlKpMinus; }
int keyCtrlPadPlus() { return key::kCtrlKpPlus; }
int keyUp() { return key::kUp; }
int keyDown() { return key::kDown; }
int keyMouseMove() { return key::kMouseMove; }
int keyMouseMoveOutside() { return key::kMouseMoveOutside; }
int keyWheelForward() { return key::kWheelForward; }
int keyWheelBackward() { return key::kWheelBackward; }

int maxRow() { return con().maxRow(); }
int maxCol() { return con().maxCol(); }
void setSize(int rows, int cols) { con().setSize(rows, cols); }

std::string colour() { return con().colour(); }
void setColour(std::string_view c) { con().setColour(c); }

// An empty colour is not passed on, so the console's current colour stays in force.
void writeAt(int row, int col, std::string_view text, std::string_view colour) {
  if (colour.empty())
    con().say(row, col, text);
  else
    con().say(row, col, text, colour);
}

void clear(int r1, int c1, int r2, int c2) { con().clear(r1, c1, r2, c2); }
void clearScreen() { con().clearScreen(); }

void frame(int r1, int c1, int r2, int c2, int type) {
  // Any type other than 2 draws a single frame, so 0 or 3 also give single lines.
  con().frame(r1, c1, r2, c2, type == 2 ? console::FrameType::Double : console::FrameType::Single,
              true);
}

void fill(int r1, int c1, int r2, int c2, unsigned char ch) {
  // When the right column is left of the left one, nothing is drawn; when r2 is above r1, the loop
  // runs zero times. For example, fill(2,5,4,9,'#') writes "#####" on rows 2, 3 and 4.
  if (c2 < c1) return;
  std::string line(size_t(c2 - c1 + 1), char(ch));
  for (int r = r1; r <= r2; ++r) con().say(r, c1, line);
}

void recolour(int row, int col, std::string_view colour) {
  auto& s = con().screen();
  // Cells off the screen are ignored; the character already in the cell stays, and only its colour
  // slot changes.
  if (!s.inside(row, col)) return;
  s.put(row, col, s.at(row, col).ch, console::parseColourSlot(colour));
}

namespace {
// The rectangle's corners travel with its bytes, so restore puts them back exactly where save took
// them.
struct SavedRect : Saved {
  int r1, c1, r2, c2;
  std::string bytes;
};
}  // namespace

std::unique_ptr<Saved> save(int r1, int c1, int r2, int c2) {
  auto s = std::make_unique<SavedRect>();
  s->r1 = r1;
  s->c1 = c1;
  s->r2 = r2;
  s->c2 = c2;
  s->bytes = con().save(r1, c1, r2, c2);
  return s;
}

void restore(const Saved& s) {
  // Relies on the handle having come from save above, which always builds a SavedRect.
  const auto& r = static_cast<const SavedRect&>(s);
  con().restore(r.r1, r.c1, r.r2, r.c2, r.bytes);
}

std::string saveAsText(int r1, int c1, int r2, int c2) { return con().save(r1, c1, r2, c2); }
void restoreFromText(int r1, int c1, int r2, int c2, std::string_view saved) {
  con().restore(r1, c1, r2, c2, saved);
}

Cursor cursor() {
  // Any shape the console reports other than none or upper half reads as the normal cursor.
  switch (con().cursor()) {
    case console::CursorShape::None:
      return Cursor::None;
    case console::CursorShape::UpperHalf:
      return Cursor::Half;
    default:
      return Cursor::Normal;
  }
}

void setCursor(Cursor c) {
  con().setCursor(c == Cursor::None   ? console::CursorShape::None
                  : c == Cursor::Half ? console::CursorShape::UpperHalf
                                      : console::CursorShape::Normal);
}

int cursorRow() { return con().row(); }
int cursorCol() { return con().col(); }
void setCursorPos(int row, int col) { con().setPos(row, col); }

void beep(int hertz, double ticks) { con().beep(hertz, ticks); }

void setClipboard(std::string_view text) { con().setClipboard(text); }
std::string clipboard() { return con().clipboard(); }

std::string viewText(std::string_view text, int r1, int c1, int r2, int c2, bool editable) {
  console::ViewerOptions opt;
  opt.editable = editable;
  return console::viewText(con(), text, r1, c1, r2, c2, opt).text;
}

// A limit of zero or less makes a single look at the queue, with no wait.
int nextEvent(double seconds) { return con().nextKey(seconds > 0 ? seconds : 0); }
int waitEvent() { return con().nextKey(console::Console::kForever); }
bool keysExhausted() { return con().keysExhausted(); }
int lastKey() { return con().lastKey(); }
void setLastKey(int k) { con().setLastKey(k); }
void putKeys(const std::vector<int>& keys) { con().pushKeys(keys, true); }
void clearKeys() { con().clearKeys(); }

bool setKeyboardOnly(bool only) {
  // Keyboard-only is the inverse of the console's mouse-events flag, so the previous value
  // returned is negated as well.
  bool before = !con().mouseEvents();
  con().setMouseEvents(!only);
  return before;
}

void bindKey(int key, std::function<void()> action) {
  // An empty std::function removes the binding instead of binding an action that cannot be called.
  if (action)
    con().bindKey(key, std::move(action));
  else
    con().unbindKey(key);
}
bool hasBinding(int key) { return con().isBound(key); }

bool printerOn() { return con().devicePrinter(); }
void setPrinterOn(bool on) { con().setDevicePrinter(on); }
// Ends both the copy of output to a file and the routing to the printer.
void stopAlternate() {
  con().setPrinting(false);
  con().setDevicePrinter(false);
}

int fontHeight() { return con().fontHeight(); }
int fontWidth() { return con().fontWidth(); }
void setFont(int width, int height) { con().setFont(width, height); }

namespace {
// A routine of the console as a level of the program's call chain.
class ChainLevel : public console::Console::RoutineToken {
 public:
  // For as long as the console keeps the token, a tables::Frame named after the routine stays
  // alive, so the call chain shows it with the line the console reports through line().
  explicit ChainLevel(std::string_view name) : frame_(name) {}
  void line(int n) override { frame_.line(n); }

 private:
  tables::Frame frame_;
};
}  // namespace

void routeWaits(std::function<int(double)> wait, bool statusLine) {
  auto& c = con();
  c.setKeyReader(std::move(wait));
  c.setRoutineHook([](std::string_view name) -> std::unique_ptr<console::Console::RoutineToken> {
    // Without a program context there is no call chain to join, so the console gets no token.
    if (!tables::hasContext()) return nullptr;
    return std::make_unique<ChainLevel>(name);
  });
  c.setStatusLine(statusLine);
}

void shutdown() { console::shutdown(); }

}  // namespace dazad::scr

// ---- one-field entry ------------------------------------------------------------
namespace dazad::scr {

// Values are read and written through ProgramVars, so f.var names a dynamic variable of the
// context; confirm and the date style come from the context settings, and Esc follows f.escape.
bool editField(FieldEdit& f) {
  ProgramVars vars;
  console::FormOptions opt;
  opt.confirm = tables::ctx().settings.confirm;
  opt.escape = f.escape;
  opt.dateStyle = tables::ctx().settings.dateStyle;
  console::Form form(con(), vars, opt);
  form.get(f.row, f.col, f.var, f.picture,
           f.valid ? console::Condition(f.valid) : console::Condition());
  return form.read();
}

bool formActive() { return con().activeForm() != nullptr; }
// A box's form never touches the fields of the form below it.
std::shared_ptr<void> saveFormFields() { return nullptr; }
// Pairs with saveFormFields, which always hands back null; nothing is put back.
void restoreFormFields(const std::shared_ptr<void>&) {}
std::string formFieldName() { return con().readVar(); }
void endForm() {}

}  // namespace dazad::scr
