/*
 * Gathers the key wait that every console wait goes through, the program-wide keys it acts on, and
 * the slots a host program fills. TECLA_N reads console events one second at a time and acts on
 * Alt+C (ALTC), Alt+F10 (MUESTRA_TYP), the font keys (CHG_SIZEX) and the wheel inside the wait;
 * serveConsoleWaits routes the console's waits into it. Hooks and host entries live in
 * function-local statics, so they exist at first use and last the whole run. The font routines ask
 * the console for a size and read back what it accepted.
 */
#include "toollib/keywait.h"

#include <cmath>
#include <cstdlib>
#include <map>

#include "tables/context.h"
#include "tables/runtime.h"
#include "tables/work_area.h"
#include "tables/xbase_text.h"
#include "toollib/access.h"
#include "toollib/clock.h"
#include "toollib/dialogs.h"
#include "toollib/ini.h"
#include "toollib/screen.h"
#include "toollib/startup.h"
#include "toollib/table_glue.h"

namespace dazad {

using tables::ctx;
using tables::Frame;
using tables::Value;

Hooks& hooks() {
  static Hooks h;
  return h;
}

// Each hook gives 0 when its slot is empty, so the library runs the same without a host.
int WS(std::string_view state) { return hooks().ws ? hooks().ws(state) : 0; }
int SALIDAQ() { return hooks().salidaq ? hooks().salidaq() : 0; }
int PUT_IO(std::string_view text) { return hooks().putIo ? hooks().putIo(text) : 0; }

namespace {
std::map<std::string, HostEntry, std::less<>>& hostEntries() {
  static std::map<std::string, HostEntry, std::less<>> entries;
  return entries;
}
}  // namespace

void setHostEntry(std::string_view name, HostEntry fn) {
  // Names are upper-cased so that installing and calling match in any case; an empty function
  // erases the slot instead of being stored.
  std::string key = tables::upperAscii(name);
  if (fn)
    hostEntries()[key] = std::move(fn);
  else
    hostEntries().erase(key);
}

bool hasHostEntry(std::string_view name) {
  return hostEntries().count(tables::upperAscii(name)) > 0;
}

Value callHostEntry(std::string_view name, std::vector<Value> args) {
  auto it = hostEntries().find(tables::upperAscii(name));
  // An entry with nothing installed answers the number 0.
  if (it == hostEntries().end()) return Value::number(0);
  return it->second(args);
}

const std::vector<std::string>& hostEntryNames() {
  // The names the library itself calls; setHostEntry accepts other names as well.
  static const std::vector<std::string> names = {
      "MANDA_MAIL", "OK_CLI",    "MIRA_TIC",    "BROWS_CLI",  "DISPMSG",
      "CALCRECAR",  "CALCDESC",  "GET_PERCEP",  "FIX_G_LIQS", "CHG_RX_EXT",
      "SETINGS",    "P_PUBLICO", "MODI_MEMO_A", "MOVS_CLI",   "WAPI_SHELLEXECUTE",
      "A_XLS",      "BROWSEAR",  "BAJOS",       "CLI_X_WEB",  "WIN_GETOPENFILENAME",
      "OPENXLIST",  "CLOSEXLIST"};
  return names;
}

void OPENXLIST() { callHostEntry("OPENXLIST"); }
void CLOSEXLIST() { callHostEntry("CLOSEXLIST"); }

bool PUT_ENTER() {
  // Key actions push keys onto the console's input, so they take effect on the next read, not at
  // once.
  scr::putKeys({scr::kEnter});
  return true;
}
bool PUT_ESCAPE() {
  scr::putKeys({scr::kEsc});
  return true;
}
bool PUT_NADA() {
  scr::clearKeys();
  return true;
}
int PUT_ARROBA() {
  scr::putKeys({'@'});
  return 0;
}

int TECLA_N(double seconds) {
  Frame f("TECLA_N");
  // WS is told "0" when the wait starts and "1" when a key is returned.
  WS("0");
  if (seconds < 0) seconds = 0;
  double start = clock().secondsOfDay();
  // A non-zero SALIR_LIST turns on the idle exit, but only while a text viewer (READTEXT) is in
  // the call chain; its absolute value is the time-out in seconds, and a positive value also shows
  // a countdown.
  const double salir = ctxNumber("SALIR_LIST");
  bool viewer = false;
  double lastCountdown = 0;
  if (salir != 0) {
    viewer = ES_PROC_ACTIVO("READTEXT");
    // The clock is read again after the call-chain search, so the search's own time is not
    // counted.
    start = clock().secondsOfDay();
  }
  int key = 0;
  do {
    f.line(__LINE__);
    // A wait without a time limit that nothing else can end, on a device
    // that will never give another key (a key script that has run out),
    // waits without a limit: the console ends the program with its run-time
    // error instead of waiting for ever.
    if (seconds <= 0 && !(salir != 0 && viewer) && scr::keysExhausted())
      key = scr::waitEvent();
    else
      key = scr::nextEvent(1.0);
    // Idle exit: after |SALIR_LIST| seconds without a key the viewer is sent Esc, Esc, N, Enter,
    // and this wait itself returns Esc.
    if (salir != 0 && key == 0 && viewer) {
      double passed = elapsedSince(start);
      if (passed > std::fabs(salir)) {
        scr::beep(3000, 1);
        scr::beep(1000, 1);
        key = scr::kEsc;
        scr::putKeys({scr::kEsc, scr::kEsc, 'N', scr::kEnter});
        break;
      }
      double now = clock().secondsOfDay();
      // The countdown is redrawn at most once a second, showing SALIR_LIST minus the seconds
      // passed; now < lastCountdown catches the clock passing midnight.
      if (salir > 0 && (now - lastCountdown >= 1 || now < lastCountdown)) {
        scr::writeAt(23, 72, "(" + STR_0(salir - passed, 5) + ")", "n+/w");
        lastCountdown = now;
      }
    }
    // With a time limit, passing it ends the wait with 0.
    if (seconds > 0 && elapsedSince(start) > seconds) {
      key = 0;
      break;
    }
    // These keys are acted on here and then returned to the caller like any other; the wheel
    // pushes three arrow keys for the next reads, and only mouse moves are turned into 0 and keep
    // the wait going.
    if (key == scr::keyCtrlPadMinus() || key == scr::keyCtrlPadPlus()) {
      CHG_SIZEX();
    } else if (key == scr::keyAltC()) {
      f.line(__LINE__);
      ALTC();
    } else if (key == scr::keyAltF10()) {
      f.line(__LINE__);
      MUESTRA_TYP();
    } else if (key == scr::keyWheelForward()) {
      scr::putKeys({scr::keyUp(), scr::keyUp(), scr::keyUp()});
    } else if (key == scr::keyWheelBackward()) {
      scr::putKeys({scr::keyDown(), scr::keyDown(), scr::keyDown()});
    } else if (key == scr::keyMouseMove() || key == scr::keyMouseMoveOutside()) {
      key = 0;
    }
    SALIDAQ();
  } while (key == 0 || key == scr::keyShiftF1());
  WS("1");
  return key;
}

void serveConsoleWaits() {
  // Negative console times are passed as 0, which TECLA_N treats as no limit.
  scr::routeWaits([](double seconds) { return TECLA_N(seconds < 0 ? 0 : seconds); },
                  ctx().settings.scoreboard);
}

void PAUSA(double seconds) {
  // A zero or negative pause returns at once.
  if (seconds > 0) clock().sleep(seconds);
}

std::string altcHeader() { return "Fecha | Hora | Vddr | PtoVta"; }

std::string altcExitLine(std::string_view dateText, std::string_view time, int vddr, int term) {
  std::string r(dateText);
  r += "|";
  r += time;
  // Example: vddr 5 and term 3 give the date text, "|", the time, then "|   5| 3", numbers
  // right-aligned in 4 and 2.
  r += "|" + tables::str(vddr, 4) + "|" + tables::str(term, 2);
  return r;
}

// The call chain block of the exit log starts above the key wait that saw
// Alt+C (and above ALTC itself).
static int altcSkip() {
  // Counts frames from the top of the call stack down to the nearest TECLA_N below ALTC's own
  // frame. With a stack ending [..., TECLA_N, ALTC] the result is 2, skipping both; with no
  // TECLA_N only ALTC is skipped.
  const auto& e = ctx().calls.entries();
  int skip = 1;  // ALTC
  for (int i = int(e.size()) - 2; i >= 0; --i) {
    if (e[i].name == "TECLA_N") {
      skip = int(e.size()) - i;
      break;
    }
  }
  return skip;
}

void ALTC() {
  Frame f("ALTC");
  // _ALTC keeps a second Alt+C, read by the confirmation box's own key wait, from opening another
  // confirmation; it is cleared again when the exit is not confirmed.
  if (ctxLogical("_ALTC")) return;
  ctx().memvars.assign("_ALTC", Value::logical(true));
  f.line(__LINE__);
  bool yes = CARTEL_1G_yes("Cierra Tarvel???", "w+/r*");
  f.line(__LINE__);
  // The access check PUEDE(120) is asked only after a yes.
  bool ok = yes && PUEDE(120);
  if (!ok) {
    ctx().memvars.assign("_ALTC", Value::logical(false));
    return;
  }
  // The header and a blank line are written only when the log is new.
  if (!glue::fileExists("log_altc.txt")) {
    PUTLOGTXT("log_altc.txt", altcHeader());
    PUTLOGTXT("log_altc.txt", "");
  }
  // The call chain is taken before anything is closed, so it shows where the program was waiting.
  std::string chain = callChainBlock(ctx().calls, altcSkip(), true);
  f.line(__LINE__);
  tables::Date d = DATE1();
  PUTLOGTXT("log_altc.txt", altcExitLine(tables::dtoc(d, ctx().settings.dateStyle), timeText(),
                                         int(ctxNumber("VDDR")), int(ctxNumber("_TERM"))));
  PUTLOGTXT("log_altc.txt", chain);
  scr::setCursor(scr::Cursor::Normal);
  scr::setColour("");
  scr::clearScreen();
  // Shutdown runs in this order: tables closed, the form ended, alternate output stopped, then
  // CERRARTODO and the host's PUT_IO before endProgram.
  ctx().areas().closeAll();
  scr::endForm();
  scr::stopAlternate();
  CERRARTODO();
  PUT_IO("Salida X");
  endProgram(tables::kExitDone);
}

void TABLAS_ABI() {
  auto& areas = ctx().areas();
  int row = 0, count = 0;
  // At most the first 50 areas are listed, and never more than the area set holds.
  for (int n = 1; n <= 50 && n <= tables::WorkAreaSet::kAreas; ++n) {
    auto& wa = areas.area(n);
    if (!wa.used()) continue;
    ++row;
    ++count;
    scr::writeAt(row, 0, tables::str(n, 10) + " " + wa.alias());
  }
  // The total and the form's read variable are written just below the last listed row.
  scr::writeAt(row + 1, 10, "Total: " + tables::str(count, 2), "gr+/n");
  scr::writeAt(row + 3, 1, "ReadVar: " + scr::formFieldName(), "w+/b");
}

bool ES_PROC_ACTIVO(std::string_view name, bool show) {
  const auto& e = ctx().calls.entries();
  std::string want = tables::upperAscii(name);
  // Level 1 is the caller of this routine; this routine keeps no frame.
  int level = 0;
  // Walks from the innermost frame outward, comparing names upper-cased as substrings, so an empty
  // name matches any frame; with show it writes every frame instead of searching and so returns
  // false.
  for (int i = int(e.size()) - 1; i >= 0; --i) {
    ++level;
    if (show)
      scr::writeAt(level, 55, tables::upperAscii(e[i].name));
    else if (tables::upperAscii(e[i].name).find(want) != std::string::npos)
      return true;
  }
  return false;
}

int MUESTRA_TYP() {
  Frame f("MUESTRA_TYP");
  f.line(__LINE__);
  if (!PUEDE(0)) return 0;
  // The whole screen is saved and restored around the diagnostic, which waits for one key.
  auto saved = scr::save(0, 0, scr::maxRow(), scr::maxCol());
  scr::clearScreen();
  scr::writeAt(0, 0,
               "           Tablas                                      Procesos                  ",
               "gr+/n");
  TABLAS_ABI();
  ES_PROC_ACTIVO("", true);
  f.line(__LINE__);
  TECLA_N();
  scr::restore(*saved);
  return 0;
}

// The console may refuse a size; no font is smaller than this.
static constexpr int kMinFontHeight = 4;

// The width asked is always half the height: height 16 with step -1 asks 7 by 15. When shrinking
// and the console kept the old height, smaller heights are tried down to kMinFontHeight.
bool CHG_SIZE(int step) {
  int h = scr::fontHeight();
  int want = h + step;
  scr::setFont(want / 2, want);
  if (step == -1) {
    while (scr::fontHeight() == h && want > kMinFontHeight) {
      --want;
      scr::setFont(want / 2, want);
    }
  }
  return true;
}

// Picks the direction from the key that TECLA_N has just read.
bool CHG_SIZEX() { return CHG_SIZE(scr::lastKey() == scr::keyCtrlPadMinus() ? -1 : 1); }

int MAX_FUENTE() {
  Frame f("MAX_FUENTE");
  f.line(__LINE__);
  Value v = GET_INI("ajuste_video", "0", Value::text("S"));
  std::string s = v.isText() ? tables::upperCp850(v.str()) : std::string();
  const char* env = std::getenv("AJUSTE_VIDEO");
  // Grows only when the setting starts with S and AJUSTE_VIDEO is unset or empty; the loop stops
  // at the first step that leaves the height unchanged, the largest the console accepts.
  if (!s.empty() && s[0] == 'S' && (!env || !*env)) {
    for (;;) {
      int before = scr::fontHeight();
      CHG_SIZE(1);
      if (scr::fontHeight() == before) break;
    }
  }
  return 0;
}

bool MODO_PANT(std::string_view mode) {
  struct Mode {
    const char* text;
    int rows, cols;
    double fw, fh;
  };
  // fw and fh scale the base font (_LETRA_W and _LETRA_S, default 8 by 16) so a larger grid gets a
  // proportionally smaller font; for example 132x50 asks int(8*80/132)=4 by int(16*25/50)=8.
  static const Mode kModes[] = {
      {"80x25", 25, 80, 1, 1},
      {"132x50", 50, 132, 80.0 / 132, 25.0 / 50},
      {"100x50", 50, 100, 80.0 / 100, 25.0 / 50},
      {"80x50", 50, 80, 1, 25.0 / 50},
      {"80x30", 30, 80, 80.0 / 81, 25.0 / 30},
      {"80x40", 40, 80, 80.0 / 81, 25.0 / 40},
      {"100x40", 40, 100, 80.0 / 100, 25.0 / 40},
      {"80x43", 43, 80, 80.0 / 81, 25.0 / 43},
  };
  const Mode* m = nullptr;
  for (const auto& k : kModes)
    if (mode == k.text) m = &k;
  if (!m) return true;
  int baseW = int(ctxNumber("_LETRA_W", 8));
  int baseH = int(ctxNumber("_LETRA_S", 16));
  // 80x25 sets the grid before the base font; other modes set the smaller font before the larger
  // grid.
  if (m->rows == 25 && m->cols == 80) {
    scr::setSize(25, 80);
    scr::setFont(baseW, baseH);
  } else {
    scr::setFont(int(baseW * m->fw), int(baseH * m->fh));
    scr::setSize(m->rows, m->cols);
  }
  // MAX_FUENTE then grows the font as far as the console allows, when the setting permits.
  MAX_FUENTE();
  return true;
}

}  // namespace dazad
