#include "tools/poshost/host.h"

#include <cstdio>
#include <map>
#include <memory>

#include "tables/context.h"
#include "tables/error.h"
#include "tables/expression.h"
#include "tables/file_services.h"
#include "tables/runtime.h"
#include "tables/work_area.h"
#include "tables/xbase_text.h"
#include "toollib/keywait.h"
#include "toollib/pos_registry.h"
#include "toollib/screen.h"
#include "toollib/table_glue.h"

namespace poshost {

using tables::CP;
using tables::ctx;
using tables::Value;

std::string usage() {
  return "uso: poshost [--use TABLA[=ALIAS]]... [--set VAR=VALOR]... [--set VAR[i]=VALOR]...\n"
         "               [--answer ENTRADA=VALOR]... [--journal ARCHIVO] [--screen RUTINA]\n"
         "               [--clipboard ARCHIVO]\n"
         "               (RUTINA [ARG...] | FORM CAMPO | --eval EXPR)\n"
         "               [--eval EXPR]... [--show VAR,...]...\n"
         "  ARG y VALOR: texto, n:12.5 (n" +
         CP("ú") + "mero), d:20240315 (fecha), l:T / l:F (l" + CP("ó") +
         "gico), c:texto,\n"
         "  @VAR (variable por referencia)\n";
}

std::string parseOptions(const std::vector<std::string>& args, Options& o) {
  size_t i = 0;
  // Only checks that a value follows, without consuming it; each caller then takes it with
  // args[++i].
  auto need = [&](const std::string& opt) -> std::string {
    if (i + 1 >= args.size()) return opt + " necesita un valor";
    return {};
  };
  // Options before the routine.
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string why;
    if (a == "--use") {
      if (!(why = need(a)).empty()) return why;
      std::string v = args[++i];
      size_t eq = v.find('=');
      std::string table = v.substr(0, eq);
      // "producto" gives ("producto", "") and "producto=P" gives alias "P"; "producto=" and "=P"
      // are refused below.
      std::string alias = eq == std::string::npos ? std::string() : v.substr(eq + 1);
      if (table.empty() || (eq != std::string::npos && alias.empty()))
        return "--use " + v + ": falta la tabla o el alias";
      o.uses.emplace_back(table, alias);
    } else if (a == "--set") {
      if (!(why = need(a)).empty()) return why;
      std::string v = args[++i];
      // Only the shape is checked here. The value is parsed later by parseSet, inside run(), where
      // a bad value also refuses.
      if (v.find('=') == std::string::npos || v.front() == '=')
        return "--set " + v + ": se espera VAR=VALOR";
      o.sets.push_back(v);
    } else if (a == "--answer") {
      if (!(why = need(a)).empty()) return why;
      std::string v = args[++i];
      size_t eq = v.find('=');
      if (eq == std::string::npos || eq == 0) return "--answer " + v + ": se espera ENTRADA=VALOR";
      // The entry name is upper-cased; the value text is kept as given and parsed in run().
      o.answers.emplace_back(tables::upperAscii(v.substr(0, eq)), v.substr(eq + 1));
    } else if (a == "--journal") {
      if (!(why = need(a)).empty()) return why;
      o.journal = args[++i];
    } else if (a == "--clipboard") {
      if (!(why = need(a)).empty()) return why;
      o.clipboardFile = args[++i];
    } else if (a == "--screen") {
      if (!(why = need(a)).empty()) return why;
      o.screen = tables::upperAscii(args[++i]);
    } else {
      // The first word that is none of these options ends the first phase and is read below as the
      // routine, FORM or a trailing option.
      break;
    }
  }
  // The routine, the form, or nothing.
  if (i < args.size() && args[i] != "--eval" && args[i] != "--show" && args[i] != "--clipboard") {
    // Any other word starting with "--" at this point is an unknown option, not a routine name.
    if (args[i].rfind("--", 0) == 0) return "opci" + CP("ó") + "n desconocida: " + args[i];
    if (tables::upperAscii(args[i]) == "FORM") {
      // FORM takes the next word as its field, and that word may not be an option.
      if (i + 1 >= args.size() || args[i + 1].rfind("--", 0) == 0) return "FORM necesita un CAMPO";
      o.mode = Options::Mode::Form;
      o.formField = tables::upperAscii(args[i + 1]);
      i += 2;
    } else {
      o.mode = Options::Mode::Routine;
      o.routine = tables::upperAscii(args[i++]);
      // The routine's arguments are kept as text up to the first trailing option. They are parsed
      // only when the routine is called.
      for (; i < args.size() && args[i] != "--eval" && args[i] != "--show" &&
             args[i] != "--clipboard";
           ++i)
        o.args.push_back(args[i]);
    }
  }
  // What to print at the end.
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--eval" || a == "--show") {
      if (i + 1 >= args.size()) return a + " necesita un valor";
      (a == "--eval" ? o.evals : o.shows).push_back(args[++i]);
    } else if (a == "--clipboard" && i + 1 < args.size()) {
      o.clipboardFile = args[++i];
    } else {
      return "argumento de m" + CP("á") + "s: " + a;
    }
  }
  // A command line with only options is refused. "--eval 1+1" alone is accepted, since it has
  // something to print.
  if (o.mode == Options::Mode::None && o.evals.empty() && o.shows.empty())
    return "falta la rutina, FORM, --eval o --show";
  return {};
}

// ---- The host's stand-ins ----------------------------------------------------------

namespace {

// Empty means there is no journal, and record() writes nothing.
std::string gJournal;
std::map<std::string, Value, std::less<>> gAnswers;

void record(const std::string& line) {
  if (gJournal.empty()) return;
  // The file is opened in append mode and closed for each line, so each recorded call is flushed
  // before record() returns. A file that cannot be opened is skipped without a message.
  if (FILE* f = std::fopen(gJournal.c_str(), "ab")) {
    std::fwrite(line.data(), 1, line.size(), f);
    std::fputc('\n', f);
    std::fclose(f);
  }
}

std::string callLine(std::string_view name, const std::vector<Value>& args) {
  std::string line(name);
  // Example: OK_CLI with a code of 12 gives "OK_CLI|" followed by the formatted 12; each argument
  // adds one "|" and its formatted value.
  for (const Value& v : args) line += "|" + dazad::formatHostValue(v);
  return line;
}

int recordWs(std::string_view state) {
  record(callLine("WS", {Value::text(state)}));
  return 0;
}
int recordSalidaq() { return 0; }  // after every wait step: too many to be of use
int recordPutIo(std::string_view text) {
  record(callLine("PUT_IO", {Value::text(text)}));
  return 0;
}

// OK_CLI(code): whether a customer code is in use in the customer register.
Value okCli(std::vector<Value>& args) {
  record(callLine("OK_CLI", args));
  // A missing or non-numeric code is searched for as 0.
  const double code = !args.empty() && args[0].isNumber() ? args[0].num() : 0;
  auto& areas = ctx().areas();
  auto scan = [&](tables::WorkArea& wa) {
    // The record position is restored, so a routine that has REG_AFI open finds its record pointer
    // where it left it.
    const uint32_t keep = wa.recno();
    bool found = false;
    for (wa.goTop(); !wa.eof() && !found; wa.skip()) found = wa.get("CODCLI").num() == code;
    wa.go(keep);
    return found;
  };
  // A table already open under alias REG_AFI is scanned in place. Otherwise reg_afi.dbf, when it
  // exists, is opened shared in a free area, scanned and closed. A missing file or a failed open
  // answers false.
  if (tables::WorkArea* open = areas.byAlias("REG_AFI")) return Value::logical(scan(*open));
  if (!tables::fileExists(ctx(), "reg_afi.dbf")) return Value::logical(false);
  dazad::glue::KeepAlias keep;
  areas.select(0);
  tables::WorkArea& wa = areas.current();
  if (!wa.use("reg_afi", {}, tables::OpenMode::Shared)) return Value::logical(false);
  bool found = scan(wa);
  wa.close();
  return Value::logical(found);
}

void installStandIns(const Options& o) {
  // The journal path is resolved once, here, so later changes of directory do not move it.
  gJournal = o.journal.empty() ? std::string() : tables::resolvePath(ctx(), o.journal);
  auto& h = dazad::hooks();
  h.ws = recordWs;
  h.salidaq = recordSalidaq;
  h.putIo = recordPutIo;
  for (const std::string& name : dazad::hostEntryNames()) {
    dazad::setHostEntry(name, [name](std::vector<Value>& args) {
      record(callLine(name, args));
      auto it = gAnswers.find(name);
      return it == gAnswers.end() ? Value::number(0) : it->second;
    });
  }
  // Set after the loop, so the last setting for OK_CLI is the one that scans the register.
  dazad::setHostEntry("OK_CLI", okCli);
}

bool parseSet(const std::string& s, std::string& err) {
  size_t eq = s.find('=');
  // parseOptions has already made sure that '=' is present and that the name is not empty.
  std::string name = tables::upperAscii(s.substr(0, eq));
  std::string why;
  auto v = dazad::parseHostValue(s.substr(eq + 1), &why);
  if (!v) {
    err = "--set " + s + ": " + why;
    return false;
  }
  auto& c = ctx();
  size_t br = name.find('[');
  if (br != std::string::npos) {
    if (name.back() != ']' || br == 0) {
      err = "--set " + s + ": se espera VAR[i]=VALOR";
      return false;
    }
    std::string idx = name.substr(br + 1, name.size() - br - 2);
    // "V[3]" gives index 3. An empty index, or one with anything but digits, becomes 0 and is
    // refused by the range check below.
    long n = idx.empty() || idx.find_first_not_of("0123456789") != std::string::npos
                 ? 0
                 : std::strtol(idx.c_str(), nullptr, 10);
    if (n < 1 || n > 65535) {
      err = "--set " + s + ": " + CP("índice fuera de 1..65535");
      return false;
    }
    auto& arr = c.arrays[name.substr(0, br)];
    // The array only grows: "V[3]" on an array of one adds two empty cells and sets the third.
    if (arr.size() < size_t(n)) arr.resize(size_t(n), Value());
    arr[size_t(n - 1)] = *v;
    return true;
  }
  // An existing variable is overwritten where it is; an unknown one is created public.
  if (Value* p = c.memvars.find(name))
    *p = *v;
  else
    c.memvars.makePublic(name, *v);
  return true;
}

bool openUse(const std::string& table, const std::string& alias, std::string& err, int& status) {
  auto& areas = ctx().areas();
  areas.select(0);
  tables::WorkArea& wa = areas.current();
  // Existence is checked before opening, so a missing table exits as refused and a table held
  // exclusively exits as in use.
  if (!tables::fileExists(ctx(), tables::withDefaultExtension(table, ".dbf"))) {
    err = "--use " + table + ": no existe la tabla";
    status = tables::kExitRefused;
    return false;
  }
  if (!wa.use(table, tables::upperAscii(alias), tables::OpenMode::Shared)) {
    err = "--use " + table + ": la tabla est" + CP("á") + " en uso exclusivo por otro programa";
    status = tables::kExitInUse;
    return false;
  }
  std::string bag = tables::withDefaultExtension(table, ".dbf");
  // "clientes" and "clientes.dbf" both give the bag "clientes.cdx", which is added only when it
  // exists.
  bag = bag.substr(0, bag.size() - 4) + ".cdx";
  if (tables::fileExists(ctx(), bag)) dazad::glue::addBag(bag);
  // Each --use table starts on its first record.
  wa.goTop();
  return true;
}

std::string showLines(const std::string& list) {
  std::string out;
  auto& c = ctx();
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    std::string name = tables::upperAscii(tables::rtrim(
        tables::ltrim(list.substr(start, comma == std::string::npos ? comma : comma - start))));
    // After the last part, start moves past the end, which ends the loop. Empty parts, as in
    // "A,,B", are skipped.
    start = comma == std::string::npos ? list.size() + 1 : comma + 1;
    if (name.empty()) continue;
    auto arr = c.arrays.find(name);
    // An array takes precedence over a variable of the same name. Each element is printed on its
    // own line with a 1-based index, as in "V[1]=...".
    if (arr != c.arrays.end()) {
      for (size_t i = 0; i < arr->second.size(); ++i)
        out += name + "[" + std::to_string(i + 1) + "]=" + dazad::formatHostValue(arr->second[i]) +
               "\n";
      continue;
    }
    const Value* v = c.memvars.find(name);
    // A name that is neither an array nor a variable prints as NIL.
    out += name + "=" + (v ? dazad::formatHostValue(*v) : std::string("NIL")) + "\n";
  }
  return out;
}

Value callRoutine(const Options& o, std::string& err, int& status, bool& ok) {
  auto& c = ctx();
  ok = false;
  const tables::Routine* fn = c.findRoutine(o.routine);
  if (!fn) {
    err = "rutina desconocida: " + o.routine;
    status = tables::kExitRefused;
    return {};
  }
  std::vector<Value> args;
  std::vector<std::string> refs;
  for (const std::string& a : o.args) {
    // "@X" passes X's current value, or an empty Value when X is unknown, and names X in refs. A
    // lone "@" is parsed as an ordinary value.
    if (a.size() > 1 && a[0] == '@') {
      std::string name = tables::upperAscii(a.substr(1));
      const Value* v = c.memvars.find(name);
      args.push_back(v ? *v : Value());
      refs.push_back(name);
      continue;
    }
    std::string why;
    auto v = dazad::parseHostValue(a, &why);
    if (!v) {
      err = o.routine + ": " + why;
      status = tables::kExitRefused;
      return {};
    }
    args.push_back(*v);
    // refs stays parallel to args; an empty name marks an argument passed by value.
    refs.emplace_back();
  }
  tables::RoutineCall call{args, refs};
  // ok becomes true only here, so every refusal above leaves it false and run() returns the status
  // set with it.
  ok = true;
  return (*fn)(c, call);
}

void runForm(const Options& o) {
  auto& c = ctx();
  if (!c.memvars.find(o.formField))
    c.memvars.makePublic(o.formField, Value::text(std::string(30, ' ')));
  for (const auto& k : dazad::posRegistry().keys()) {
    std::string name = k.routine;
    // Each registered key is bound to call its routine with no arguments while the field is
    // edited. A routine that cannot be found does nothing.
    dazad::scr::bindKey(k.key, [name] {
      auto& cx = ctx();
      if (const tables::Routine* fn = cx.findRoutine(name)) {
        std::vector<Value> args;
        std::vector<std::string> refs;
        tables::RoutineCall call{args, refs};
        (*fn)(cx, call);
      }
    });
  }
  const std::string label = o.formField + ":";
  dazad::scr::writeAt(11, 5, label);
  dazad::scr::FieldEdit fe;
  fe.row = 11;
  fe.col = 5 + int(label.size()) + 1;
  fe.var = o.formField;
  dazad::scr::editField(fe);
  // The bindings are removed after the edit.
  for (const auto& k : dazad::posRegistry().keys()) dazad::scr::bindKey(k.key, nullptr);
}

}  // namespace

int run(const Options& o, std::string& out, std::string& err) {
  auto& c = ctx();
  int status = tables::kExitDone;
  for (const auto& [name, text] : o.answers) {
    std::string why;
    auto v = dazad::parseHostValue(text, &why);
    if (!v) {
      err = "--answer " + name + ": " + why;
      return tables::kExitRefused;
    }
    gAnswers[name] = *v;
  }
  installStandIns(o);
  for (const std::string& s : o.sets)
    if (!parseSet(s, err)) return tables::kExitRefused;
  dazad::registerPosRoutines(c);
  for (const auto& [table, alias] : o.uses)
    if (!openUse(table, alias, err, status)) return status;

  {
    // The screen the routine believes it runs on (the sale screen "TICKET",
    // the customer register "MODICLI", ...), for the routines that ask.
    std::unique_ptr<tables::Frame> screen;
    // The frame lives only inside this block. The screen name therefore applies to the routine or
    // the form, and is gone before --eval runs.
    if (!o.screen.empty()) screen = std::make_unique<tables::Frame>(o.screen);
    if (o.mode == Options::Mode::Routine) {
      bool called = false;
      callRoutine(o, err, status, called);
      // A refused call returns the status callRoutine set. A routine that did run leaves the
      // status as done, whatever it returned.
      if (!called) return status;
    } else if (o.mode == Options::Mode::Form) {
      runForm(o);
    }
  }
  for (const std::string& e : o.evals) {
    // Evaluated after the routine or the form, so each expression sees the values they left.
    tables::ExpressionPtr x = tables::compileExpression(e, c);
    out += dazad::formatHostValue(x->eval(c)) + "\n";
  }
  for (const std::string& s : o.shows) out += showLines(s);
  if (!o.clipboardFile.empty()) {
    // The path is resolved like the journal's. A file that cannot be opened is skipped without a
    // message.
    if (FILE* f = std::fopen(tables::resolvePath(c, o.clipboardFile).c_str(), "wb")) {
      const std::string text = dazad::scr::clipboard();
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
  }
  return tables::kExitDone;
}

}  // namespace poshost
