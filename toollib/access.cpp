/*
 * Decides whether the current operator (memvar VDDR) may run a task, and checks operators who log
 * in, against the task table acceso and the operator table acceso2. Records in both tables are
 * guarded by a check value from GET_CRC_31 and hold passwords scrambled by CRIPTA. PUEDE goes
 * through checkTask, which grants from the operator's ITEMS and profile first, then from the task
 * record's password and PERFIL_ flags, and only then asks for a password; PUEDEN adds an
 * authorisation by another operator. OK_VENDE and TRAE_VDDR validate and switch operators and load
 * PERFIL2 and N_VDDR, which SYS_R shows on the title line.
 */
#include "toollib/access.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "tables/error.h"
#include "tables/expression.h"
#include "tables/work_area.h"
#include "tables/xbase_text.h"
#include "toollib/clock.h"
#include "toollib/dialogs.h"
#include "toollib/keywait.h"
#include "toollib/screen.h"
#include "toollib/startup.h"
#include "toollib/table_glue.h"

namespace dazad {

using tables::CP;
using tables::ctx;
using tables::Frame;
using tables::Value;
using tables::WorkArea;

// ---- Settings -----------------------------------------------------------------------------

static AccessSettings readSettings() {
  // Starts from the struct's defaults and overrides a setting only when its variable is present
  // and well formed.
  AccessSettings s;
  auto env = [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
  };
  // A variable set to an empty text gives an empty master code, which the password checks skip, so
  // it accepts nothing.
  s.taskMaster = env("DAZAD_CLAVE_TAREAS").value_or("TOMBLEVICK");
  s.operatorMaster = env("DAZAD_CLAVE_VENDEDOR").value_or("FENUK");
  if (auto v = env("DAZAD_CRIPTA")) {
    // strtol yields 0 for text that is not digits, which the range check rejects, so "abc" or
    // "300" keep the default.
    long n = std::strtol(v->c_str(), nullptr, 10);
    if (n >= 1 && n <= 255) s.scramble = unsigned(n);
  }
  if (auto v = env("DAZAD_FACTOR_CRC")) {
    char* end = nullptr;
    // Parsed as num, optionally followed by '/' and den: "31" alone means 31/1. Both parts must be
    // positive, so a zero denominator never reaches the divisions below.
    long long num = std::strtoll(v->c_str(), &end, 10);
    long long den = 1;
    if (end && *end == '/') den = std::strtoll(end + 1, nullptr, 10);
    if (num > 0 && den > 0) {
      s.factorNum = num;
      s.factorDen = den;
    }
  }
  return s;
}

// A function-local static is filled on the first call of any accessor. reloadAccessSettings
// overwrites this same object, so references returned by accessSettings stay valid.
static AccessSettings& settingsSlot() {
  static AccessSettings s = readSettings();
  return s;
}
const AccessSettings& accessSettings() { return settingsSlot(); }
void reloadAccessSettings() { settingsSlot() = readSettings(); }

// ---- Pure helpers -----------------------------------------------------------------------

static std::string trimBoth(std::string_view s) {
  return std::string(tables::rtrim(tables::ltrim(s)));
}

// Removes every blank, not just those at the ends; used for the profile letters, so "A K" becomes
// "AK".
static std::string noBlanks(std::string_view s) {
  std::string r;
  for (char c : s)
    if (c != ' ') r += c;
  return r;
}

// Each non-blank byte c becomes (k - c) mod 256, and blanks stay blanks, so field padding
// survives. With the default k of 255, 'A' (65) becomes 190, and 190 becomes 65 again.
std::string CRIPTA(std::string_view text) {
  const unsigned k = accessSettings().scramble;
  std::string r(text);
  for (char& c : r)
    if (c != ' ') c = char((k - (unsigned char)c) & 0xFF);
  return r;
}

// The text one field adds to the check value; empty when it adds nothing.
static std::string crcText(const tables::FieldDef& fd, std::string_view raw) {
  // Any field whose name contains CRC_31 adds nothing, so storing the check value does not change
  // the sum it was computed from.
  if (tables::upperAscii(fd.name).find("CRC_31") != std::string::npos) return {};
  // Numeric fields are read with val and formatted again with the field's length and decimals
  // before trimming. Date, logical and other field types add nothing.
  if (fd.type == 'N' || fd.type == 'F')
    return trimBoth(tables::str(tables::val(raw), fd.length, fd.decimals));
  if (fd.type == 'C') return trimBoth(raw);
  return {};
}

// Works on a raw record and matches crcSum: each field is cut out by offset and length. A field
// that would run past the end of a short record is skipped rather than read out of bounds.
static long long crcSumOfRecord(const std::vector<tables::FieldDef>& fields,
                                std::string_view record) {
  long long sum = 0;
  for (const auto& fd : fields) {
    if (size_t(fd.offset + fd.length) > record.size()) continue;
    for (unsigned char c : crcText(fd, record.substr(size_t(fd.offset), size_t(fd.length))))
      sum += c;
  }
  return sum;
}

// Multiplies before dividing, so integer division applies the fraction once at the end: a sum of
// 170 with the default 31/17 gives 5270 / 17 = 310.
long long crcOfRecord(const std::vector<tables::FieldDef>& fields, std::string_view record) {
  const auto& s = accessSettings();
  return crcSumOfRecord(fields, record) * s.factorNum / s.factorDen;
}

// Reads the raw texts of the current area's current record, so the guarded table must be selected
// and positioned before the call.
long long crcSum() {
  WorkArea& wa = ctx().areas().current();
  long long sum = 0;
  for (int i = 0; i < wa.fieldCount(); ++i)
    for (unsigned char c : crcText(wa.field(i), wa.raw(i))) sum += c;
  return sum;
}

long long GET_CRC_31() {
  const auto& s = accessSettings();
  return crcSum() * s.factorNum / s.factorDen;
}

static bool crcMatches() {
  Value v = ctx().areas().current().get("CRC_31");
  // The stored value is truncated to an integer before the comparison, and a non-numeric CRC_31
  // value counts as a mismatch.
  return v.isNumber() && (long long)v.num() == GET_CRC_31();
}

bool branchEnabled(std::string_view sucHabi, std::string_view branch) {
  // Branch "00" and a blank SUC_HABI accept every operator. Otherwise SUC_HABI is read in steps of
  // 2 characters: "0305" with branch "05" matches at the second step, and a trailing odd character
  // is never compared.
  if (branch == "00") return true;
  if (tables::rtrim(sucHabi).empty()) return true;
  for (size_t i = 0; i + 2 <= sucHabi.size(); i += 2)
    if (sucHabi.substr(i, 2) == branch) return true;
  return false;
}

std::string edenLine(std::string_view dateText, std::string_view time, int term, int task, int vddr,
                     int authoriser) {
  // The fields are joined by '|' with a trailing '|': date, time, terminal in width 2, "Clave:"
  // plus the task through STR_0 in width 3, then the operator and the authoriser in width 4 each.
  std::string r(dateText);
  r += "|";
  r += time;
  r += "|" + tables::str(term, 2) + "|Clave:" + STR_0(double(task), 3) + "|" +
       tables::str(vddr, 4) + "|" + tables::str(authoriser, 4) + "|";
  return r;
}

// ---- The operator table ---------------------------------------------------------------

namespace {
// The operator table in use: the host's area under ACCESO2 when it keeps one
// open, else one opened here and closed on destruction. Selects it. A data
// directory without the table (a utility's copy of the tables, say) has no
// operators: not ok, nothing opened.
class OperatorTable {
 public:
  // Reuses an ACCESO2 area the host already keeps open and then never closes it. Only when it
  // opens the table itself does opened_ become true; it then adds acceso21 (and acceso22 with
  // bothBags) and sets order 1 so that seek by operator number works.
  explicit OperatorTable(bool bothBags) {
    auto& areas = ctx().areas();
    if (areas.byAlias("ACCESO2")) {
      areas.select("ACCESO2");
      ok_ = true;
      return;
    }
    if (!glue::fileExists("acceso2.dbf")) return;
    areas.select(0);
    if (!glue::open("acceso2", "ACCESO2", tables::OpenMode::Default)) return;
    opened_ = true;
    ok_ = true;
    glue::addBag("acceso21");
    if (bothBags) glue::addBag("acceso22");
    ctx().areas().current().setOrder(1);
  }
  // Closes only what this object opened. Exceptions are swallowed because a destructor may run
  // while another exception unwinds.
  ~OperatorTable() {
    if (opened_) {
      try {
        if (ctx().areas().select("ACCESO2")) glue::close();
      } catch (...) {
      }
    }
  }
  OperatorTable(const OperatorTable&) = delete;
  OperatorTable& operator=(const OperatorTable&) = delete;
  bool ok() const { return ok_; }
  bool opened() const { return opened_; }
  void select() { ctx().areas().select("ACCESO2"); }
  WorkArea& area() { return *ctx().areas().byAlias("ACCESO2"); }
  // The key is the operator number formatted by str in width 4, as in the first tag of acceso21:
  // operator 7 is sought as "   7".
  bool seek(int number) { return area().seek(Value::text(tables::str(number, 4))); }

 private:
  bool opened_ = false;
  bool ok_ = false;
};

// The result of checkTask. name is filled only when the task record was found; it is used in the
// password box caption and in PUEDEN's question.
struct TaskCheck {
  bool granted = false;
  std::string name;  // the task's name (DESCRIP from the 5th character)
};

// Takes both values from the record the area is positioned on: PERFIL2 gets the profile letters
// with every blank removed, N_VDDR the right-trimmed name.
void loadProfile(WorkArea& wa) {
  auto& m = ctx().memvars;
  m.assign("PERFIL2", Value::text(noBlanks(wa.get("PERFILES").str())));
  m.assign("N_VDDR", Value::text(std::string(tables::rtrim(wa.get("NOMBRE").str()))));
}

// A prefix test, without regard to case, on an environment variable; an unset variable gives
// false.
bool envStarts(const char* name, std::string_view prefix) {
  const char* v = std::getenv(name);
  if (!v) return false;
  std::string u = tables::upperCp850(v);
  return u.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// The password box of a task: true when the operator typed an accepted code.
static bool askTaskPassword(int task, const std::string& name, const std::string& taskPwd,
                            const std::string& generalPwd) {
  Frame f("CLAVE_TAREA");
  // The whole screen is saved and restored at the end, so the box and its messages leave nothing
  // behind.
  auto saved = scr::save(0, 0, scr::maxRow(), scr::maxCol());
  std::string colour = scr::colour();
  scr::setCursor(scr::Cursor::Normal);
  scr::setColour("W+/B");
  scr::fill(8, 39, 14, 76, 0xDB);
  scr::clear(9, 40, 13, 75);
  scr::frame(9, 40, 13, 75, 2);
  scr::writeAt(9, 48, CP("« Clave de Acceso  »"), "g+/b");
  std::string caption = std::string(tables::ltrim(tables::str(task, 10))) + " " + name;
  scr::writeAt(13, 56 - int(caption.size() / 2), CP("« ") + caption + CP(" »"), "gr+/b");
  scr::writeAt(11, 49, "   [          ]");
  int key = 0;
  f.line(__LINE__);
  std::string entry = TOMARSEC(11, 53, 10, key);
  // The entry is padded with blanks to the width of the longest stored code (at least 10), and a
  // code is accepted when the entry begins with it, so stored padding also matches.
  size_t width = std::max<size_t>(10, std::max(taskPwd.size(), generalPwd.size()));
  entry.resize(std::max(entry.size(), width), ' ');
  auto begins = [&](const std::string& stored) {
    return entry.compare(0, stored.size(), stored) == 0;
  };
  const std::string& master = accessSettings().taskMaster;
  // The general password (from task 0) counts only when it is not blank, and the master code only
  // when it is not empty.
  bool ok = begins(taskPwd) || (!tables::rtrim(generalPwd).empty() && begins(generalPwd)) ||
            (!master.empty() && begins(master));
  scr::setCursor(scr::Cursor::None);
  if (ok) {
    scr::writeAt(11, 49, "       OK!       ", "g+/b");
    f.line(__LINE__);
    TECLA_N(0.3);
  } else {
    scr::writeAt(11, 49, CP(" Clave Inválida! "), "r+/b");
    f.line(__LINE__);
    TECLA_N(1);
  }
  scr::setColour(colour);
  scr::setCursor(scr::Cursor::None);
  scr::restore(*saved);
  return ok;
}

// Grants without asking when the operator's record allows the task, when the task needs no
// password, or when a profile letter of the operator is flagged for it. Otherwise it asks for the
// password unless silent.
static TaskCheck checkTask(int task, bool silent) {
  Frame f("PUEDE");
  TaskCheck out;
  // Holds the caller's selected area; restoreNow puts it back between the operator lookup and the
  // task table, and again when acceso is closed.
  glue::KeepAlias keep;
  // This guard's destructor runs on every return, and for task 47 it clears the keyboard buffer
  // and the last key.
  struct Task47 {
    int task;
    ~Task47() {
      if (task == 47) {
        scr::clearKeys();
        scr::setLastKey(0);
      }
    }
  } task47{task};

  // Operator grant: "X" at the task's position of ITEMS and "K" among the
  // operator's profile letters.
  {
    f.line(__LINE__);
    OperatorTable ops(false);
    if (ops.ok() && ops.seek(int(ctxNumber("VDDR")))) {
      WorkArea& wa = ops.area();
      std::string items = wa.get("ITEMS").str();
      // Task numbers index ITEMS from 1, and a task of 0 or less reads position 1: task 12 reads
      // items[11].
      size_t pos = size_t(std::max(task, 1));
      bool x = items.size() >= pos && items[pos - 1] == 'X';
      bool k = tables::upperCp850(wa.get("PERFILES").str()).find('K') != std::string::npos;
      if (x && k) {
        out.granted = true;
        return out;
      }
    }
  }
  // An operator table opened here was closed at the end of the block above; the caller's selection
  // is restored before acceso is opened.
  keep.restoreNow();

  // The task table. Without it nothing can be granted: refused, as when
  // another program holds it.
  if (!glue::fileExists("acceso.dbf")) return out;
  ctx().areas().select(0);
  f.line(__LINE__);
  if (!glue::open("acceso", {}, tables::OpenMode::Default)) return out;
  // Closes acceso and restores the selection on every return below, swallowing errors as a
  // destructor must.
  struct CloseIt {
    glue::KeepAlias& keep;
    ~CloseIt() {
      try {
        if (ctx().areas().select("ACCESO")) glue::close();
        keep.restoreNow();
      } catch (...) {
      }
    }
  } closeIt{keep};
  WorkArea& wa = ctx().areas().current();
  std::string general;
  bool haveTask = false, crcOk = true;
  std::string taskPwd;
  std::vector<std::pair<char, bool>> profiles;  // letter, granted
  bool haveGeneral = false;
  // One pass over the unindexed table takes the first task-0 record as the general password and
  // the first record of this task. It stops once both are found.
  for (wa.goTop(); !wa.eof(); wa.skip()) {
    int t = int(wa.get("TAREA").num());
    if (t == 0 && !haveGeneral) {
      haveGeneral = true;
      general = CRIPTA(wa.get("PALABRA").str());
    }
    if (t == task && !haveTask) {
      haveTask = true;
      std::string d = wa.get("DESCRIP").str();
      // The first four characters of DESCRIP are dropped; a DESCRIP of 4 characters or fewer gives
      // an empty name.
      out.name = d.size() > 4 ? trimBoth(d.substr(4)) : std::string();
      taskPwd = CRIPTA(wa.get("PALABRA").str());
      // Tested while the table is positioned on the task's record, since crcMatches reads the
      // current record.
      crcOk = crcMatches();
      // Collects each 8-character field named PERFIL_x with its letter and whether it holds X:
      // PERFIL_K marked X lets operators with K in PERFIL2 run the task.
      for (int i = 0; i < wa.fieldCount(); ++i) {
        const std::string& n = wa.field(i).name;
        if (n.size() == 8 && tables::upperAscii(n).compare(0, 7, "PERFIL_") == 0)
          profiles.push_back(
              {char(toupper((unsigned char)n[7])), tables::upperAscii(trimBoth(wa.raw(i))) == "X"});
      }
    }
    if (haveGeneral && haveTask) break;
  }
  // A record with a bad check value refuses at once and shows its message even in silent mode.
  if (haveTask && !crcOk) {
    f.line(__LINE__);
    CARTEL_1(CP("Lo Siento, Existen Problemas De CRC En El Registro!"));
    return out;
  }
  // A task missing from the table, or one with a blank password, is open to everyone.
  bool grant = !haveTask || tables::rtrim(taskPwd).empty();
  if (!grant) {
    for (char letter : tables::upperAscii(ctxText("PERFIL2"))) {
      for (auto& [l, x] : profiles)
        if (l == letter && x) grant = true;
    }
  }
  if (grant) {
    out.granted = true;
    return out;
  }
  if (silent) return out;
  f.line(__LINE__);
  out.granted = askTaskPassword(task, out.name, taskPwd, general);
  return out;
}

bool PUEDE(int task, bool silent) { return checkTask(task, silent).granted; }

// Tries silently first. On refusal it offers to ask for an authorisation: another operator's
// number, checked by ok_vende in the prompt, and then PUEDE once more, which may now ask for a
// password. A success is logged to log_eden.txt, and the authoriser's number is left in VDDR_SUP.
bool PUEDEN(int task) {
  Frame f("PUEDEN");
  auto& m = ctx().memvars;
  m.assign("VDDR_SUP", Value::number(0));
  f.line(__LINE__);
  TaskCheck first = checkTask(task, true);
  if (first.granted) return true;
  // The prompt's valid expression calls ok_vende, so the routines must be registered before
  // CARTEL_1G runs.
  registerRoutines(ctx());
  WS("2");
  // '%' is bound to PUT_ENTER only for this dialog; the binding and keyboard-only mode are undone
  // before returning.
  scr::bindKey('%', [] { PUT_ENTER(); });
  const bool kbOnly1 = scr::setKeyboardOnly(true);
  bool result = false;
  f.line(__LINE__);
  if (CARTEL_1G_yes(CP("No Habilitado para (") + tables::upperCp850(first.name) +
                    CP("), Pide Autorización?"))) {
    glue::KeepAlias keep;
    OperatorTable ops(true);
    if (ops.ok()) {
      Cartel1G q;
      q.answer = Value::number(0);
      q.picture = "@Z 9999";
      q.valid = "ok_vende('VENDEDOR',es_ok)";
      f.line(__LINE__);
      Value n = CARTEL_1G("Vendedor:", q);
      if (n.isNumber() && n.num() > 0) {
        ops.select();
        // OK_VENDE left ACCESO2 on the authoriser's record, so NUM is the authoriser's number.
        int sup = int(ops.area().get("NUM").num());
        f.line(__LINE__);
        // Runs with the authoriser's profile, which OK_VENDE loaded into PERFIL2, while the ITEMS
        // check still uses VDDR.
        if (PUEDE(task, false)) {
          result = true;
          tables::Date d = DATE1();
          PUTLOGTXT("log_eden.txt",
                    edenLine(tables::dtoc(d, ctx().settings.dateStyle), timeText(),
                             int(ctxNumber("_TERM")), task, int(ctxNumber("VDDR")), sup));
          m.assign("VDDR_SUP", Value::number(sup));
        }
      }
      // The current operator's own profile and name are loaded back over the authoriser's, or
      // cleared when that operator's record cannot be found.
      ops.select();
      if (ops.seek(int(ctxNumber("VDDR")))) {
        loadProfile(ops.area());
      } else {
        m.assign("PERFIL2", Value::text(""));
        m.assign("N_VDDR", Value::text(""));
      }
    }
  }
  scr::bindKey('%', nullptr);
  scr::setKeyboardOnly(kbOnly1);
  WS("1");
  if (!result) {
    f.line(__LINE__);
    CARTEL_1("Vendedor No Habilitado!!");
  }
  return result;
}

// Filters ACCESO2 to active records (cashier flag X or S, or a non-zero NUM for sellers) and seeks
// the operator. It refuses when the operator is missing, not enabled in branch ID_SUC2, or has a
// bad check value; a blank stored password or keep lets the operator through without asking.
bool OK_VENDE(std::string_view kind, int number, bool keepProfile) {
  Frame f("OK_VENDE");
  std::string colour = scr::colour();
  scr::setColour("gr+/r");
  glue::KeepAlias keep;
  OperatorTable ops(true);
  if (!ops.ok()) {
    scr::setColour(colour);
    return false;
  }
  WorkArea& wa = ops.area();
  // The record the table was on before the call. It is restored when the operator is refused, and
  // with keep also on success.
  uint32_t remembered = wa.recno();
  const bool cashier = kind == "CAJERO";
  auto passes = [cashier](tables::Context& c) {
    WorkArea* a = c.areas().byAlias("ACCESO2");
    if (cashier) {
      std::string h = a->get("HABI_CAJ").str();
      return !h.empty() && (h[0] == 'X' || h[0] == 'S');
    }
    return a->get("NUM").num() != 0;
  };
  // The same lambda serves as the filter and as the explicit check after seek.
  glue::setFilter(tables::makeCondition(cashier ? "HABI_CAJ $ 'XS'" : "NUM != 0", passes));
  bool result = false;
  bool refused = true;
  wa.goTop();
  // The record found must pass the filter as well.
  bool found = ops.seek(number) && passes(ctx());
  if (!found) {
    auto saved = scr::save(8, 30, 10, 50);
    scr::setColour("gr+/r");
    scr::clear(8, 30, 10, 50);
    scr::frame(8, 30, 10, 50, 1);
    scr::writeAt(9, 34, "Inexistente!", "r+/r");
    scr::beep(1000, 5);
    f.line(__LINE__);
    TECLA_N(2);
    scr::restore(*saved);
  } else if (!branchEnabled(wa.get("SUC_HABI").str(), STR_0(ctxNumber("ID_SUC2"), 2))) {
    f.line(__LINE__);
    CARTEL_1("Vendedor / Cajero No Habilitado en Esta Sucursal!");
  } else if (!crcMatches()) {
    f.line(__LINE__);
    CARTEL_1(CP("Lo Siento, Existen Problemas De CRC En El Registro!"));
  } else {
    const uint32_t opRec = wa.recno();
    std::string stored = wa.get("CLAVE").str();
    // The profile is loaded always for sellers, and for cashiers only when REGISTRA starts with
    // SI.
    bool loadIt = kind == "VENDEDOR" || envStarts("REGISTRA", "SI");
    if (!tables::rtrim(stored).empty() && !keepProfile) {
      auto saved = scr::save(8, 51, 10, 57);
      scr::clear(8, 51, 10, 57);
      scr::frame(8, 51, 10, 57, 1);
      scr::writeAt(8, 52, "Clave", "g+/r");
      scr::writeAt(10, 52, "F1Cam", "bg+/r");
      scr::setColour("g+/r");
      const bool kbOnly2 = scr::setKeyboardOnly(true);
      int key = 0;
      f.line(__LINE__);
      std::string entry = TOMARSEC(9, 52, 5, key);
      scr::setKeyboardOnly(kbOnly2);
      const int f1 = int(ctxNumber("F1", scr::kF1));
      // F1, when it ended the entry, opens the password change, and only if task 109 is granted.
      const bool endedWithF1 = scr::lastKey() == f1;
      // Both sides are trimmed and upper-cased, so case and padding do not matter. The Esc test is
      // separate because TOMARSEC returns the start text on Esc.
      std::string want = tables::upperCp850(trimBoth(CRIPTA(stored)));
      std::string typed = tables::upperCp850(trimBoth(entry));
      const std::string& master = accessSettings().operatorMaster;
      if (key != int(ctxNumber("ESCAPAR", scr::kEsc)) &&
          (typed == want || (!master.empty() && typed == master))) {
        if (loadIt) loadProfile(wa);
        f.line(__LINE__);
        if (endedWithF1 && PUEDE(109)) {
          ops.select();
          scr::writeAt(10, 51, "Cambiar", "bg+/r");
          scr::setColour("bg+/r");
          const bool kbOnly3 = scr::setKeyboardOnly(true);
          int k2 = 0;
          f.line(__LINE__);
          std::string fresh = TOMARSEC(9, 52, 5, k2);
          scr::setKeyboardOnly(kbOnly3);
          // PUEDE may have moved the operator table to the current operator:
          // the change is for the operator who typed his password.
          wa.go(opRec);
          f.line(__LINE__);
          // Locks the record, writes the new password scrambled, then recomputes the check value
          // from the changed record and writes it, so the record keeps passing crcMatches.
          RBLOQUEO2();
          wa.put("CLAVE", Value::text(CRIPTA(fresh)));
          glue::commit();
          wa.put("CRC_31", Value::number(double(GET_CRC_31())));
          glue::commit();
          glue::unlock();
        }
        result = true;
        refused = false;
      }
      scr::restore(*saved);
    } else {
      // With keep the table goes back to the caller's record even on success.
      if (keepProfile)
        wa.go(remembered);
      else if (loadIt)
        loadProfile(wa);
      result = true;
      refused = false;
    }
  }
  ops.select();
  glue::setFilter(nullptr);
  scr::setColour(colour);
  // The bounds test keeps a stale or zero record number out of go.
  if (refused && remembered >= 1 && remembered <= wa.reccount()) wa.go(remembered);
  return result;
}

// With REGISTRA set to SI a seller prompt is skipped: VDDR takes CAJER unless REGICAJE starts with
// CERO. Otherwise it prompts for a number, which OK_VENDE validates on each try, and stores it in
// VDDR, CAJER or both; under REGISTRA, CAJER becomes 0 when REGICAJE starts with CERO.
bool TRAE_VDDR(std::string_view kindIn) {
  Frame f("TRAE_VDDR");
  std::string kind = kindIn.empty() ? std::string("V") : std::string(kindIn);
  const bool registra = envStarts("REGISTRA", "SI");
  const bool cero = envStarts("REGICAJE", "CERO");
  auto& m = ctx().memvars;
  if (kind == "V" && registra) {
    if (!cero) m.assign("VDDR", Value::number(ctxNumber("CAJER")));
    return true;
  }
  // Refuses while a form is active, but still returns true, unlike Esc.
  if (scr::formActive()) {
    f.line(__LINE__);
    CARTEL_1("Lo Siento, En Este Lugar No Se Puede Cambiar De Vendedor!!");
    return true;
  }
  registerRoutines(ctx());
  WS("2");
  scr::bindKey('%', [] { PUT_ENTER(); });
  auto saved = scr::save(8, 30, 10, 50);
  std::string colour = scr::colour();
  scr::setColour("gr+/r");
  scr::clear(8, 30, 10, 50);
  scr::frame(8, 30, 10, 50, 1);
  const bool kbOnly4 = scr::setKeyboardOnly(true);
  std::string label = kind == "V" ? "Vendedor" : "Cajero/V";
  scr::writeAt(9, 34, label);
  std::string okKind = kind == "V" ? "VENDEDOR" : "CAJERO";
  // The field edits NUEVO_VDDR, which is private to this call, and the valid check reads it from
  // there.
  ctx().memvars.makePrivate("NUEVO_VDDR", Value::number(0));
  scr::FieldEdit fe;
  fe.row = 9;
  fe.col = 34 + int(label.size()) + 1;
  fe.picture = "@Z 9999";
  fe.var = "NUEVO_VDDR";
  fe.valid = [&] { return OK_VENDE(okKind, int(ctxNumber("NUEVO_VDDR"))); };
  f.line(__LINE__);
  bool done = scr::editField(fe);
  const double typed = ctxNumber("NUEVO_VDDR");
  scr::setKeyboardOnly(kbOnly4);
  scr::setColour(colour);
  scr::restore(*saved);
  scr::bindKey('%', nullptr);
  WS("1");
  // Esc, or an edit that did not finish, leaves VDDR and CAJER unchanged.
  if (!done || scr::lastKey() == scr::kEsc) return false;
  // The typed number is truncated to an integer before it is stored.
  double n = double(int(typed));
  if (registra) {
    m.assign("VDDR", Value::number(n));
    m.assign("CAJER", Value::number(cero ? 0 : n));
  } else if (kind == "V") {
    m.assign("VDDR", Value::number(n));
  } else {
    m.assign("CAJER", Value::number(n));
  }
  // Redraws the title line so it shows the new operator.
  SYS_R();
  return true;
}

std::string TOMARSEC(int row, int col, int maxLen, int& keyVar, std::string_view start) {
  Frame f("TOMARSEC");
  scr::Cursor shape = scr::cursor();
  scr::setCursor(scr::Cursor::Normal);
  std::string startText = trimBoth(start);
  std::string entry = startText;
  int pos = col;
  // A start text is shown as one star per character, over at least 5 cleared columns; typing
  // continues after it, and backspace can erase into it.
  if (!start.empty()) {
    std::string shown(entry.size(), '*');
    if (shown.size() < 5) shown.resize(5, ' ');
    scr::writeAt(row, col, shown);
    pos = col + int(entry.size());
  }
  keyVar = 0;
  // The ESCAPAR and F1 memvars replace the built-in key codes when they are set.
  const int esc = int(ctxNumber("ESCAPAR", scr::kEsc));
  const int f1 = int(ctxNumber("F1", scr::kF1));
  for (;;) {
    scr::setCursorPos(row, pos);
    f.line(__LINE__);
    int k = TECLA_N();
    if (k == esc) {
      keyVar = k;
      scr::setCursor(shape);
      return startText;
    }
    if (k == scr::kEnter || scr::lastKey() == f1) {
      scr::setCursor(shape);
      return entry;
    }
    // Takes printable ASCII only, up to maxLen characters. Other keys, and backspace on an empty
    // entry, are ignored.
    if (k >= 32 && k <= 126 && int(entry.size()) < maxLen) {
      entry += char(toupper(k));
      scr::writeAt(row, pos, "*");
      ++pos;
    } else if (k == scr::kBackspace && !entry.empty()) {
      entry.pop_back();
      --pos;
      scr::writeAt(row, pos, " ");
    }
  }
}

void SYS_R() {
  Frame f("SYS_R");
  std::string olin = ctxText("OLIN");
  const char* c = "b+/w";
  // OLIN values 2 to 6 choose the bar colour; any other value keeps b+/w.
  if (olin == "2")
    c = "w+/r";
  else if (olin == "3")
    c = "w+/g";
  else if (olin == "4")
    c = "n/gr*";
  else if (olin == "5")
    c = "n/r*";
  else if (olin == "6")
    c = "n/g*";
  scr::writeAt(0, 0, std::string(80, ' '), c);
  scr::writeAt(0, 0, " <Tarvel> ", "w+/bg");
  scr::recolour(0, 2, "gr+/bg");
  scr::recolour(0, 4, "gr+/bg");
  scr::recolour(0, 6, "gr+/bg");
  // The program file, its last-write date and time.
  char exe[PATH_MAX];
  // readlink does not terminate its text, so the returned length builds the string. A failure
  // leaves both path and stamp empty.
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string path = n > 0 ? std::string(exe, size_t(n)) : std::string();
  std::string stamp;
  struct stat st {};
  if (!path.empty() && ::stat(path.c_str(), &st) == 0) {
    std::tm tm{};
    std::time_t t = st.st_mtime;
    localtime_r(&t, &tm);
    char hm[8];
    std::snprintf(hm, sizeof hm, "%02d:%02d", tm.tm_hour, tm.tm_min);
    stamp = tables::dtoc(tables::makeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday),
                         ctx().settings.dateStyle) +
            " " + hm;
  }
  scr::writeAt(0, 10, "(" + path + " " + stamp + ")", "n+/n");
  scr::writeAt(0, 52,
               "(V " + std::string(tables::ltrim(tables::str(ctxNumber("VDDR"), 10))) + "[P " +
                   ctxText("PERFIL2") + "])",
               "gr+/n");
  f.line(__LINE__);
  tables::Date d = DATE1();
  scr::writeAt(0, 72, ctxText("SYS_FEC"), d != clock().today() ? "w+*/r" : "w+/g");
  scr::setColour(ctxText("NORMAL"));
}

void registerRoutines(tables::Context& c) {
  // Registers once per context: when OK_VENDE is already present, nothing is added. Arguments of
  // the wrong type fall back to kind VENDEDOR, number 0, keep false, task 0, silent false.
  if (c.findRoutine("OK_VENDE")) return;
  c.registerRoutine("OK_VENDE", [](tables::Context&, tables::RoutineCall& call) {
    auto& a = call.args;
    std::string kind = !a.empty() && a[0].isText() ? a[0].str() : std::string("VENDEDOR");
    int num = a.size() > 1 && a[1].isNumber() ? int(a[1].num()) : 0;
    bool keep = a.size() > 2 && a[2].isLogical() && a[2].log();
    return Value::logical(OK_VENDE(kind, num, keep));
  });
  c.registerRoutine("STR_0", [](tables::Context&, tables::RoutineCall& call) {
    auto& a = call.args;
    int w = a.size() > 1 && a[1].isNumber() ? int(a[1].num()) : 0;
    return Value::text(STR_0(a.empty() ? Value() : a[0], w));
  });
  c.registerRoutine("PUEDE", [](tables::Context&, tables::RoutineCall& call) {
    auto& a = call.args;
    int t = !a.empty() && a[0].isNumber() ? int(a[0].num()) : 0;
    bool silent = a.size() > 1 && a[1].isLogical() && a[1].log();
    return Value::logical(PUEDE(t, silent));
  });
}

}  // namespace dazad
