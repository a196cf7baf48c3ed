/*
 * Start-up and shared run-time services of the utilities. A table of per-program start profiles is
 * applied before each body, together with the program-wide dynamic variables and colour names. Log
 * records cover lock contention and failed appends, and the table helpers open, lock and append
 * with retries, putting up a notice once a fixed number of attempts has failed. Appends that keep
 * failing end the program. DATE1 reads the business date from a one-record table and falls back to
 * the clock. endProgram is the common way out: it closes every area, prints any report and exits.
 */
#include "toollib/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "tables/error.h"
#include "tables/file_services.h"
#include "tables/runtime.h"
#include "tables/work_area.h"
#include "tables/xbase_text.h"
#include "toollib/clock.h"
#include "toollib/dialogs.h"
#include "toollib/keywait.h"
#include "toollib/logs.h"
#include "toollib/screen.h"
#include "toollib/table_glue.h"

namespace dazad {

using tables::CP;
using tables::ctx;
using tables::Frame;
using tables::Value;

// ---- Start-up profile ------------------------------------------------------------

namespace {
// kNot leaves a setting at the start value that applyStartupProfile sets; kOn and kOff override
// it.
constexpr std::optional<bool> kNot{};
constexpr std::optional<bool> kOn{true};
constexpr std::optional<bool> kOff{false};
}  // namespace

// Built once on first call and returned by reference for the rest of the run. A null colour keeps
// the console default, and std::nullopt as the epoch keeps the pivot year 1900.
const std::vector<StartupProfile>& startupProfiles() {
  // program, driver, auto index, exclusive, hard commit, confirm, status
  // messages, day first, epoch, rows, cols, clear, colour
  static const std::vector<StartupProfile> kProfiles = {
      {"tolbanex", true, kOff, kOff, kNot, kNot, kNot, kNot, 1925, 25, 80, true, nullptr},
      {"quendalp", true, kOff, kOff, kOff, kOn, kOff, kOn, 1933, 25, 80, false, nullptr},
      {"vostrel", true, kOff, kOff, kNot, kOn, kOff, kOn, 1933, 25, 80, true, nullptr},
      {"lurko", true, kOff, kNot, kOff, kOn, kNot, kOn, 1933, 25, 80, true, "w+/b"},
      {"zembolinex", true, kOff, kOff, kOff, kOn, kNot, kOn, 1933, 25, 80, true, nullptr},
      {"kelvasto", false, kNot, kNot, kNot, kOn, kNot, kOn, 1933, 25, 80, true, nullptr},
      {"pruntaxel", true, kOff, kOff, kOff, kOn, kNot, kNot, std::nullopt, 25, 80, true, nullptr},
      {"gorvelin", true, kOff, kOff, kNot, kOn, kNot, kOn, 1933, 25, 102, true, nullptr},
      // The stand-in point-of-sale host (tools/poshost): shared opens, the
      // program's dates, a cleared 80-column screen.
      {"poshost", true, kOff, kOff, kNot, kOn, kOff, kOn, 1933, 25, 80, true, nullptr},
      // The point-of-sale terminal simulator of the reliability tests
      // (tools/possim): shared opens with every production bag, as a
      // terminal keeps its tables.
      {"possim", true, kOn, kOff, kOff, kOn, kOff, kOn, 1933, 25, 80, false, nullptr},
  };
  return kProfiles;
}

const StartupProfile* startupProfile(std::string_view program) {
  // Names compare without regard to ASCII case, so a program name in any case finds its row; the
  // first match wins.
  std::string p = tables::upperAscii(program);
  for (const auto& s : startupProfiles())
    if (tables::upperAscii(s.program) == p) return &s;
  return nullptr;
}

void applyStartupProfile(std::string_view program) {
  const StartupProfile* p = startupProfile(program);
  // A program without a row is refused through tables::fail, with the message that it has no start
  // profile.
  if (!p) tables::fail("start", std::string(program), "este programa no tiene perfil de inicio");
  auto& c = ctx();
  auto& s = c.settings;
  // The start values every program begins with.
  s.exclusive = true;
  // Every setting is reset before the row is applied, so nothing the context held before survives
  // except what the row sets.
  s.autoOpen = true;
  s.hardCommit = true;
  s.softSeek = false;
  s.deleted = false;
  s.exact = false;
  s.confirm = false;
  s.scoreboard = true;
  s.dateStyle = tables::DateStyle{tables::DateStyle::MDY, '/', false, 1900};
  // The program's own.
  if (p->autoOpen) s.autoOpen = *p->autoOpen;
  if (p->exclusive) s.exclusive = *p->exclusive;
  if (p->hardCommit) s.hardCommit = *p->hardCommit;
  if (p->confirm) s.confirm = *p->confirm;
  if (p->scoreboard) s.scoreboard = *p->scoreboard;
  // dayFirst can only switch to day-month-year; an off value keeps MDY.
  if (p->dayFirst && *p->dayFirst) s.dateStyle.order = tables::DateStyle::DMY;
  // The epoch becomes the pivot year that two-digit years are read against.
  if (p->epoch) s.dateStyle.pivot = *p->epoch;
  scr::setSize(p->rows, p->cols);
  if (p->colour) scr::setColour(p->colour);
  if (p->clearScreen) scr::clearScreen();
  // Done after the screen is set up, so the values and the console's waits are in place before the
  // body starts.
  createContextValues();
  serveConsoleWaits();
}

void createContextValues() {
  auto& m = ctx().memvars;
  m.makePublic("VDDR", Value::number(0));
  m.makePublic("CAJER", Value::number(0));
  m.makePublic("PERFIL2", Value::text(""));
  m.makePublic("N_VDDR", Value::text(""));
  m.makePublic("VDDR_SUP", Value::number(0));
  m.makePublic("_TERM", Value::number(0));
  m.makePublic("ID_SUC2", Value::number(0));
  m.makePublic("SALIR_LIST", Value::number(0));
  m.makePublic("_ALTC", Value::logical(false));
  m.makePublic("ESCAPAR", Value::number(scr::kEsc));
  m.makePublic("F1", Value::number(scr::kF1));
  m.makePublic("OLIN", Value::text("1"));
  m.makePublic("SYS_FEC", Value::text(""));
  m.makePublic("ARCH_FECHA", Value::text("FEC_SYS"));
  m.makePublic("_LETRA_W", Value::number(8));
  m.makePublic("_LETRA_S", Value::number(16));
  // The five colour names are created only when NORMAL does not exist yet; otherwise the values
  // already held are kept and DAZAD does not run.
  if (!m.exists("NORMAL")) {
    m.makePublic("NORMAL", Value::text(""));
    m.makePublic("REVERSO", Value::text(""));
    m.makePublic("SUBRAYA", Value::text(""));
    m.makePublic("INTENSO", Value::text(""));
    m.makePublic("INTENSO2", Value::text(""));
    DAZAD();
  }
}

double ctxNumber(std::string_view name, double neutral) {
  const Value* v = ctx().memvars.find(name);
  // A missing variable, or one of another type, gives the neutral value instead of failing.
  return v && v->isNumber() ? v->num() : neutral;
}

std::string ctxText(std::string_view name, std::string_view neutral) {
  const Value* v = ctx().memvars.find(name);
  return v && v->isText() ? v->str() : std::string(neutral);
}

bool ctxLogical(std::string_view name, bool neutral) {
  const Value* v = ctx().memvars.find(name);
  return v && v->isLogical() ? v->log() : neutral;
}

// Assigns fixed colour texts to the five colour variables; createContextValues calls it right
// after creating them.
void DAZAD() {
  auto& m = ctx().memvars;
  m.assign("REVERSO", Value::text("B/W"));
  m.assign("NORMAL", Value::text("W+/B"));
  m.assign("SUBRAYA", Value::text("W+/W*"));
  m.assign("INTENSO", Value::text("BG+/g"));
  m.assign("INTENSO2", Value::text("W+/W"));
}

// ---- Logs ------------------------------------------------------------------------------

static std::string padCut(std::string_view s, size_t width) {
  // Cuts or pads to exactly width characters: padCut("ABC",5) is "ABC  ".
  std::string r(s.substr(0, std::min(s.size(), width)));
  r.resize(width, ' ');
  return r;
}

std::string callChainBlock(const tables::CallChain& chain, int skip, bool skipNoLine) {
  std::string out;
  const auto& e = chain.entries();
  // Walks from the newest entry to the oldest, leaving out the newest skip entries; with 4 entries
  // and skip 1 it prints entries 2, 1 and 0.
  for (int i = int(e.size()) - 1 - skip; i >= 0; --i) {
    if (skipNoLine && e[i].line == 0) continue;
    out += "Llamada desde: " + padCut(tables::upperAscii(e[i].name), 15) + "(" +
           tables::str(e[i].line, 6) + ")  \r\n";
  }
  return out;
}

std::string contentionRecord(std::string_view dateText, std::string_view time, int term,
                             const tables::CallChain& chain) {
  std::string r(dateText);
  r += "|";
  r += time;
  // The terminal number takes two characters. After the chain, an extra CR LF leaves an empty line
  // between records.
  r += "|" + tables::str(term, 2) + "\r\n";
  r += callChainBlock(chain, 0, false);
  r += "\r\n";
  return r;
}

std::string appendRetryLine(std::string_view dateText, std::string_view time, int term,
                            std::string_view alias, int attempt) {
  std::string r(dateText);
  r += "|";
  r += time;
  // The alias is upper-cased in CP850 and the attempt takes two characters; the text has no line
  // end, because PUTLOGTXT puts one before it.
  r += "|" + tables::str(term, 2) + "|" + tables::upperCp850(alias) + "|" + tables::str(attempt, 2);
  return r;
}

// Appends bytes to a file of the data directory, creating it; no lock. A log
// that cannot be written is told once on the console and the run goes on.
static void appendBytes(std::string_view file, const std::string& bytes) { appendLog(file, bytes); }

int PUTLOGTXT(std::string_view file, std::string_view line) {
  // The CR LF goes before the line, so each call starts a new line after whatever the file already
  // holds.
  std::string bytes = "\r\n";
  bytes += line;
  appendBytes(file, bytes);
  return 0;
}

std::string STR_0(double n, int width) { return STR_0(Value::number(n), width); }
std::string STR_0(std::string_view s, int width) { return STR_0(Value::text(s), width); }

std::string STR_0(const Value& v, int width) {
  // A width of zero or less gives an empty text; a value that is neither text nor number gives all
  // zeros.
  if (width <= 0) return {};
  std::string s;
  if (v.isText())
    s = v.str();
  else if (v.isNumber())
    s = tables::str(v.num(), width, 0);
  // Blanks are trimmed only when something else remains. Then zeros are put in front and the text
  // is cut from the left: 42 at width 5 gives "00042", and "123456" at width 4 gives "3456".
  if (s.find_first_not_of(' ') != std::string::npos)
    s = std::string(tables::rtrim(tables::ltrim(s)));
  s = std::string(size_t(width), '0') + s;
  return s.substr(s.size() - size_t(width));
}

// ---- Table helpers ---------------------------------------------------------------------

// Attempts of NETUSE are paced this far apart: against a file server an
// unpaced loop is thousands of open requests a second.
static constexpr double kOpenRetryPause = 0.03;

// Retries the open with no limit on attempts; only a successful open or Esc ends the loop.
bool NETUSE(std::string_view file, std::string_view alias, std::string_view /*driver*/) {
  // Every table of this system is read and written by the one driver; a
  // driver name changes nothing.
  Frame f("NETUSE");
  int counter = 0;
  std::unique_ptr<scr::Saved> saved;
  // The notice is only up from the fifth failure, so only then are the screen and the cursor given
  // back.
  auto takeDown = [&] {
    if (counter >= 5) {
      scr::restore(*saved);
      scr::setCursor(scr::Cursor::Normal);
    }
  };
  for (;;) {
    f.line(__LINE__);
    if (glue::open(file, alias, tables::OpenMode::Default)) {
      takeDown();
      return true;
    }
    ++counter;
    // The whole screen is saved and the notice drawn once, at exactly the fifth failure; later
    // failures leave it up.
    if (counter == 5) {
      saved = scr::save(0, 0, scr::maxRow(), scr::maxCol());
      scr::clear(16, 1, 24, 42);
      scr::clear(17, 3, 23, 40);
      scr::frame(17, 3, 23, 40, 1);
      scr::writeAt(17, 8, CP(" Tránsito Pesado En La Red "), "gr+");
      scr::writeAt(19, 5, "Archivo: " + std::string(file), "gr+");
      scr::writeAt(20, 5, "En Uso Exclusivo Por Otro Usuario", "gr+");
      scr::writeAt(21, 5, "Reintentando...   (NetUse)", "gr+");
      scr::writeAt(22, 5, "(<Esc> Interrumpe)", "gr+");
      scr::setCursor(scr::Cursor::None);
    }
    f.line(__LINE__);
    // One look for Esc per attempt, with no wait; any other key is taken from the queue and
    // ignored.
    if (scr::nextEvent(0) == scr::kEsc) {
      takeDown();
      return false;
    }
    clock().sleep(kOpenRetryPause);
  }
}

// The retry loop shared by the record and the file lock.
namespace {
struct LockNotice {
  const char* title;
  const char* line21;  // nullptr: the record line
  const char* line22;
  bool log;
};
}  // namespace

// Calls attempt until it succeeds, so true is the only result. The notice and the pacing between
// attempts start at the fifth attempt.
static bool lockLoop(Frame& f, const LockNotice& n, bool (*attempt)()) {
  int counter = 0;
  std::unique_ptr<scr::Saved> saved;
  for (;;) {
    ++counter;
    // The counter rises before each attempt, so the notice appears after four failures, just
    // before the fifth attempt.
    if (counter == 5) {
      saved = scr::save(0, 0, scr::maxRow(), scr::maxCol());
      std::string alias = glue::currentAlias();
      scr::setColour(ctxText("NORMAL"));
      scr::clear(17, 1, 24, 40);
      scr::setColour(ctxText("REVERSO"));
      scr::clear(18, 3, 23, 38);
      scr::frame(18, 3, 23, 38, 1);
      scr::writeAt(18, 8, CP(n.title), "gr+");
      scr::writeAt(20, 5, "Archivo: " + alias + ".DBF", "gr+");
      if (n.line21)
        scr::writeAt(21, 5, n.line21, "gr+");
      else
        scr::writeAt(
            21, 5,
            "Registro: " +
                std::string(tables::ltrim(tables::str(ctx().areas().current().recno(), 10))) +
                " En Uso",
            "gr+");
      scr::writeAt(22, 5, n.line22, "gr+");
      scr::setCursor(scr::Cursor::None);
      // Only notices with log set write a contention record: one per wait, with date, time,
      // terminal and call chain.
      if (n.log) {
        f.line(__LINE__);
        tables::Date d = DATE1();
        std::string rec = contentionRecord(tables::dtoc(d, ctx().settings.dateStyle), timeText(),
                                           int(ctxNumber("_TERM")), ctx().calls);
        appendBytes("log_rbl2.txt", rec);
      }
    }
    // From then on, two characters swap at one cell around a short beep, and TECLA_N(0.4) comes
    // before each attempt.
    if (counter >= 5) {
      scr::writeAt(22, 36, CP("Ý"));
      scr::beep(3000, 0.1);
      scr::writeAt(22, 36, CP("ý"));
      f.line(__LINE__);
      TECLA_N(0.4);
    }
    f.line(__LINE__);
    if (attempt()) break;
  }
  if (counter >= 5) {
    scr::setColour(ctxText("NORMAL"));
    scr::restore(*saved);
    scr::setCursor(scr::Cursor::Normal);
  }
  return true;
}

bool RBLOQUEO2() {
  Frame f("RBLOQUEO2");
  // At the end of the table there is no record to lock (and a write there
  // has no effect): nothing to wait for.
  if (ctx().areas().current().used() && ctx().areas().current().eof()) return true;
  static const LockNotice kNotice{" Tránsito Pesado En La Red ", nullptr,
                                  "Reintentando...   (Rbloqueo2)", true};
  return lockLoop(f, kNotice, &glue::lockRecord);
}

bool RBLOQUEO() {
  Frame f("RBLOQUEO");
  static const LockNotice kNotice{" Tránsito Pesado en la RED ", "Bloqueado Por Otro Usuario",
                                  "Reintentando...   (Rbloqueo)", false};
  return lockLoop(f, kNotice, &glue::lockFile);
}

namespace {

// The retries of an append to the current table (`attempt` makes one) and,
// when they give up, the end of the program naming the changes left undone.
bool appendRetrying(Frame& f, const std::vector<std::string>& changes,
                    const std::function<bool()>& attempt) {
  // n counts attempts from 1; each failure writes a retry line to log_appe.txt and sleeps 0.2
  // seconds.
  for (int n = 1;; ++n) {
    f.line(__LINE__);
    if (attempt()) return true;
    std::string alias = tables::upperCp850(glue::currentAlias());
    f.line(__LINE__);
    std::string line = appendRetryLine(tables::dtoc(DATE1(), ctx().settings.dateStyle), timeText(),
                                       int(ctxNumber("_TERM")), alias, n);
    PUTLOGTXT("log_appe.txt", line);
    clock().sleep(0.2);
    // From the tenth failure on, each further failure shows a notice naming the table and the
    // count.
    if (n >= 10) {
      f.line(__LINE__);
      CARTEL_1("Problemas Insertando En Tabla " + alias + "|" + tables::str(n, 2));
    }
    // At twenty failures the log gets a closing line and one line per change, every table is
    // closed, and the program ends with the network alarm code. The loop therefore only ever
    // returns true.
    if (n >= 20) {
      PUTLOGTXT("log_appe.txt", line + "|Se Cierra Tarvel!");
      // The caller's change that this record was for stays undone (or, for a
      // journal entry, done without its entry): the log and the last screen
      // say which, so that it can be put right by hand.
      for (const auto& change : changes)
        if (!change.empty()) PUTLOGTXT("log_appe.txt", line + "|Sin Hacer: " + change);
      f.line(__LINE__);
      CARTEL_1(CP("Los Problemas Persisten, Se Cerrará Tarvel!"));
      CERRARTODO();
      scr::clearScreen();
      bool any = false;
      for (const auto& change : changes) any = any || !change.empty();
      if (any) {
        scr::writeAt(0, 0, "Problemas Insertando En Tabla " + alias + CP(", Quedó Sin Hacer:"),
                     "gr+/r");
        int row = 1;
        // Each change wraps at 80 columns, and writing stops before the last row; a 170-character
        // change fills rows 1 to 3.
        for (const auto& what : changes)
          for (size_t at = 0; at < what.size() && row < scr::maxRow(); at += 80)
            scr::writeAt(row++, 0, what.substr(at, 80));
        scr::setCursorPos(row, 0);
      }
      endProgram(tables::kExitNetworkAlarm);
    }
  }
}

}  // namespace

bool APENDIZAR(std::string_view change) {
  Frame f("APENDIZAR");
  // A single change description goes with the blank record this append adds.
  return appendRetrying(f, {std::string(change)}, [] { return glue::appendBlank(); });
}

bool appendFilled(const std::vector<std::string>& images, const std::vector<std::string>& changes) {
  Frame f("APENDIZAR");
  // The records arrive already filled. Each attempt's outcome is stored as the areas'
  // network-error flag.
  return appendRetrying(f, changes, [&] {
    auto& areas = ctx().areas();
    bool ok = areas.current().appendReady(images);
    areas.setNetError(!ok);
    return ok;
  });
}

bool EN_USO(std::string_view file) {
  Frame f("EN_USO");
  // A file that does not exist counts as not in use.
  if (!glue::fileExists(file)) return false;
  glue::KeepAlias keep;
  // Area 0 selects an unused work area for the test open, as in xBase.
  ctx().areas().select(0);
  // A failed exclusive open is taken to mean the file is in use; a successful one is closed at
  // once.
  bool inUse = !glue::open(file, {}, tables::OpenMode::Exclusive);
  if (!inUse) glue::close();
  return inUse;
}

void CERRARTODO() {
  // Relations are cleared before the areas are closed.
  glue::clearAllRelations();
  ctx().areas().closeAll();
}

bool HAY_CAMPO(std::string_view name, std::string_view alias) {
  Frame f("HAY_CAMPO");
  auto& areas = ctx().areas();
  std::optional<glue::KeepAlias> keep;
  // With an alias, that area is selected and an alias not open fails; without one, the current
  // area is searched. An unused area has no fields.
  if (!alias.empty()) {
    keep.emplace();
    if (!areas.select(alias))
      tables::fail("select", std::string(alias), "no hay ninguna tabla abierta con ese alias");
  }
  std::string want = tables::upperAscii(name);
  auto& wa = areas.current();
  if (!wa.used()) return false;
  // Field names compare without regard to ASCII case.
  for (int i = 0; i < wa.fieldCount(); ++i)
    if (tables::upperAscii(wa.field(i).name) == want) return true;
  return false;
}

DateTableRead readDateTable() {
  Frame f("DATE1");
  DateTableRead r;
  glue::KeepAlias keep;
  ctx().areas().select(0);
  // The table comes from ARCH_FECHA, FEC_SYS when it is not text; the .dbf form is used only in
  // messages.
  std::string table = ctxText("ARCH_FECHA", "FEC_SYS");
  std::string file = tables::withDefaultExtension(table, ".dbf");
  // A missing or damaged table is a run-time error of the open or of the
  // read; here it only means that there is no business date to read.
  try {
    f.line(__LINE__);
    // A false result means Esc was pressed at NETUSE's notice; the read is marked abandoned, with
    // no date.
    if (!NETUSE(table)) {
      r.abandoned = true;
      r.why = file + " en uso por otro usuario";
      return r;
    }
    auto& wa = ctx().areas().current();
    int i = wa.fieldIndex("FECHA");
    // A FECHA field that is not a date gives a reason and no date; a date field holding something
    // that is not a date reads as the empty date.
    if (i < 0 || wa.field(i).type != 'D') {
      r.why = file + " sin campo FECHA de tipo fecha";
    } else {
      Value v = wa.get(i);
      r.date = v.isDate() ? v.date() : tables::kEmptyDate;
    }
    glue::close();
  } catch (const tables::RuntimeError& e) {
    // The area is closed and any error from that close is swallowed. The reason then separates a
    // missing file from one that cannot be read.
    try {
      glue::close();
    } catch (const tables::RuntimeError&) {
    }
    r.date.reset();
    r.why = glue::fileExists(file) ? file + CP(" no se puede leer: ") + e.detail()
                                   : file + " no existe";
  }
  return r;
}

tables::Date DATE1() {
  // readDateTable keeps the routine's frame (DATE1) in the call chain.
  DateTableRead r = readDateTable();
  // Without a table date the clock's day is used; either way SYS_FEC then holds it as text in the
  // current date style.
  tables::Date d = r.date ? *r.date : clock().today();
  ctx().memvars.assign("SYS_FEC", Value::text(tables::dtoc(d, ctx().settings.dateStyle)));
  return d;
}

void ALARMA() {
  Frame f("ALARMA");
  scr::setCursor(scr::Cursor::None);
  scr::setPrinterOn(false);
  f.line(__LINE__);
  // After the notice, every table is closed and the screen cleared, then the program ends with the
  // network alarm code.
  CARTEL_3("A T E N C I O N", "Existen Problemas Con Archivos En Esta Red",
           "LLAME A URGENTE A TARVEL", {}, scr::kEsc);
  CERRARTODO();
  scr::setColour(ctxText("NORMAL"));
  scr::clearScreen();
  scr::setCursor(scr::Cursor::Normal);
  endProgram(tables::kExitNetworkAlarm);
}

void endProgram(int code) {
  // Closing writes every pending record and header and releases every lock
  // (closing the descriptors drops their open-file-description locks).
  std::string report;
  try {
    // Without a context there are no areas to close.
    if (tables::hasContext()) {
      glue::clearAllRelations();
      ctx().areas().closeAll();
    }
  } catch (const tables::RuntimeError& e) {
    report = e.report();
    // A nonzero code already asked for is kept; otherwise 0 becomes the run-time error code.
    code = code ? code : tables::kExitRuntimeError;
  }
  // Logs that could not be written are named in the report.
  if (tables::hasContext()) report += tables::unwritableLogsText(ctx());
  // The terminal is restored before the report is printed, so the report appears on the normal
  // screen.
  scr::shutdown();
  if (!report.empty()) tables::printReport(report);
  // Every C stream is flushed before exit.
  std::fflush(nullptr);
  std::exit(code);
}

}  // namespace dazad
