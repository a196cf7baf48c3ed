// The console operations the library's notices, boxes and waits are made of,
// in the terms the routines use: rows and columns from 0, colour texts such
// as "gr+/r", frames of type 1 (single) or 2 (double), beeps in hertz and
// clock ticks of 1/18.2 second, keys as the program's key codes.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tables/value.h"

namespace dazad::scr {

// Key codes the library names.
enum Key : int {
  kNone = 0,
  kBackspace = 8,
  kEnter = 13,
  kEsc = 27,
  kF1 = 28,
};
int keyShiftF1();
int keyAltC();
int keyAltF10();
int keyCtrlPadMinus();
int keyCtrlPadPlus();
int keyUp();
int keyDown();
int keyMouseMove();
int keyMouseMoveOutside();
int keyWheelForward();
int keyWheelBackward();

int maxRow();  // last row (24 on a 25-row screen)
int maxCol();  // last column
void setSize(int rows, int cols);

std::string colour();                // current colour text
void setColour(std::string_view c);  // "" restores the default
void writeAt(int row, int col, std::string_view text, std::string_view colour = {});
void clear(int r1, int c1, int r2, int c2);  // in the current colour
void clearScreen();
void frame(int r1, int c1, int r2, int c2, int type);  // single 1, double 2
void fill(int r1, int c1, int r2, int c2, unsigned char ch);
void recolour(int row, int col, std::string_view colour);  // one cell

// A saved rectangle of characters and colours.
class Saved {
 public:
  virtual ~Saved() = default;
};
std::unique_ptr<Saved> save(int r1, int c1, int r2, int c2);
void restore(const Saved& s);
// Saved rectangles kept as a program-wide value (TEL_1_X) travel as text.
std::string saveAsText(int r1, int c1, int r2, int c2);
void restoreFromText(int r1, int c1, int r2, int c2, std::string_view saved);

enum class Cursor { None, Normal, Half };
Cursor cursor();
void setCursor(Cursor c);
int cursorRow();
int cursorCol();
void setCursorPos(int row, int col);

void beep(int hertz, double ticks);

// Keys: the next event, waiting at most `seconds` (0 or less: do not wait);
// 0 when none came.
int nextEvent(double seconds);
// The next event, waiting as long as it takes; on a device that will never
// give another key (keysExhausted()) the program ends with a run-time error.
int waitEvent();
// True when no key is waiting and the device will never give another one (a
// key script that has run out).
bool keysExhausted();
int lastKey();
void setLastKey(int k);
void putKeys(const std::vector<int>& keys);  // replaces the keyboard buffer
void clearKeys();
// Mouse events ignored when `only`; returns the previous setting.
bool setKeyboardOnly(bool only);
// Binds a key to an action run instead of returning the key (nullptr unbinds).
void bindKey(int key, std::function<void()> action);
bool hasBinding(int key);

// Output routed to the printer (SET DEVICE/PRINTER) and whether a copy of
// console output goes to a file (SET ALTERNATE).
bool printerOn();
void setPrinterOn(bool on);
void stopAlternate();

// Font of the console window, pixels.
int fontHeight();
int fontWidth();
void setFont(int width, int height);

// One-field entry through the console's form engine: edits the dynamic
// variable `var` of the program at row/col with the template; `valid` (asked
// with the variable already holding the new value) must hold to leave.
// Returns false when left with Esc (only when `escape` is on); the variable
// then keeps the value it had.
struct FieldEdit {
  int row = 0, col = 0;
  std::string var;
  std::string picture;
  std::function<bool()> valid;
  bool escape = true;
};
bool editField(FieldEdit& f);
// Whether a form (multi-field READ) is being edited, its fields saved and
// given back, its current field name, and ending it.
bool formActive();
std::shared_ptr<void> saveFormFields();
void restoreFormFields(const std::shared_ptr<void>& saved);
std::string formFieldName();
void endForm();

// Joins the console's own waits to the program: every key wait of an entry
// form or a text viewer (and of a box's field) reads its key through `wait`
// (the time limit in seconds, negative for none; returns the key or 0), the
// console's routines show in the program's call chain (the viewer as
// "READTEXT", a form's read as "READ", each with the line it waits at), and
// forms give their refusal texts on the top row when `statusLine` is on.
void routeWaits(std::function<int(double)> wait, bool statusLine);

// The program's clipboard (CP850), kept by the console: in memory, and on
// a terminal also handed to the operator's own clipboard.
void setClipboard(std::string_view text);
std::string clipboard();

// A scrolling text box on the rectangle (read-only, or editable with its
// changes returned when kept with Ctrl+W); shows as "READTEXT" in the call
// chain while it runs. Returns the text as left.
std::string viewText(std::string_view text, int r1, int c1, int r2, int c2, bool editable = false);

// Restores the terminal (used right before the program ends).
void shutdown();

}  // namespace dazad::scr
