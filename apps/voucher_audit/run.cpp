// The program's run: the form, the audit, the closing prompt.
#include <string>
#include <vector>

#include "apps/voucher_audit/audit.h"
#include "apps/voucher_audit/gorvelin.h"
#include "apps/voucher_audit/report.h"
#include "console/console.h"
#include "console/form.h"
#include "tables/context.h"
#include "tables/runtime.h"
#include "tables/xbase_text.h"
#include "toollib/clock.h"
#include "toollib/keywait.h"
#include "toollib/program_vars.h"
#include "toollib/screen.h"

namespace gorvelin {

using tables::CP;
using tables::ctx;
using tables::Value;
using tables::WorkArea;
namespace scr = dazad::scr;

// Turns the form's letter into the letters the audit uses: "O" becomes "SC", "P" becomes "N", and
// any other letter, such as "T", is returned as it is.
std::string insurerLetters(const std::string& opt) {
  if (opt == "O") return "SC";
  if (opt == "P") return "N";
  return opt;
}

namespace {

// The colour used for the refusal lines.
constexpr const char* kAlarm = "gr+/r";

// Leaves the 102-column screen for the ordinary one.
void backTo80() {
  scr::setColour("");
  scr::setSize(25, 80);
  scr::clearScreen();
}

// Seeds private memvars from s, with both dates set to today, and reads the form. When form.read()
// returns false it returns false and leaves s unchanged. Otherwise it copies the variables back
// into s.
bool fillInForm(Settings* s) {
  tables::Frame frame("FORMULARIO");
  auto& mv = ctx().memvars;
  const tables::Date today = dazad::clock().today();
  mv.makePrivate("FEC1", Value::date(today));
  mv.makePrivate("FEC2", Value::date(today));
  mv.makePrivate("LLII", Value::text(s->llii));
  mv.makePrivate("OPT", Value::text(s->opt));
  mv.makePrivate("CORRIGE", Value::text(s->corrige));
  mv.makePrivate("CN", Value::text(s->cn));
  mv.makePrivate("IVA4", Value::text(s->iva4));
  // The form edits a plain number, so the tolerance is rounded to cents first, for example 12.345
  // becomes 1235 units, which shows as 12.35.
  mv.makePrivate("DIF_BASE", Value::number(s->difBase.rescaled(2).units() / 100.0));

  dazad::ProgramVars vars;
  console::FormOptions fo;
  fo.confirm = ctx().settings.confirm;
  fo.escape = true;
  fo.dateStyle = ctx().settings.dateStyle;
  console::Form form(console::con(), vars, fo);
  form.labelled(0, 0, "Fecha Inicial", "FEC1", "", {}, {}, "g+/n");
  form.labelled(0, form.endCol(0) + 1, "Fecha Final", "FEC2", "", {}, {}, "g+/n");
  form.labelled(1, 0, "Liquidacion  ", "LLII");
  form.labelled(2, 0, "<O>bra Social, <P>articular, <T>odas", "OPT", "@!");
  form.labelled(3, 0, "Corrige (Borra Los Items De Mas)", "CORRIGE", "@!");
  form.labelled(4, 0, "Avisa Las Diferencias De Netos?", "CN", "@!");
  form.labelled(5, 0, "Avisa Las Diferencias De IVA?", "IVA4", "@!");
  form.labelled(6, 0, "Diferencia Aceptable", "DIF_BASE", "@Z 999999.99");
  frame.line(1);
  if (!form.read()) return false;

  // A variable that is missing or of the wrong type gives an empty string, and dateOf gives
  // kEmptyDate, so no bad value reaches the settings.
  auto textOf = [&](const char* name) {
    const Value* v = mv.find(name);
    return v && v->isText() ? v->str() : std::string();
  };
  auto dateOf = [&](const char* name) {
    const Value* v = mv.find(name);
    return v && v->isDate() ? v->date() : tables::kEmptyDate;
  };
  s->fec1 = dateOf("FEC1");
  s->fec2 = dateOf("FEC2");
  s->llii = textOf("LLII");
  s->opt = textOf("OPT");
  s->corrige = textOf("CORRIGE");
  s->cn = textOf("CN");
  s->iva4 = textOf("IVA4");
  const Value* dif = mv.find("DIF_BASE");
  // A non-numeric DIF_BASE is read as 0, and the value is stored back at 2 decimals.
  s->difBase = Amount::of(tables::Decimal::fromDouble(dif && dif->isNumber() ? dif->num() : 0, 2));
  return true;
}

// Closes every work area before the message appears, shows each refusal line cut to 80 columns,
// then waits on TECLA_N(3) and returns the refusal's own status as the exit code.
int refuse(const Refusal& r) {
  ctx().areas().closeAll();
  backTo80();
  int row = 0;
  for (const auto& l : r.lines) scr::writeAt(row++, 0, l.substr(0, 80), kAlarm);
  scr::writeAt(row++, 0, CP("No Se Hizo Nada!"), kAlarm);
  scr::setColour("");
  scr::setCursorPos(row, 0);
  dazad::TECLA_N(3);
  return r.status;
}

}  // namespace

int run(const std::vector<std::string>& /*args*/) {
  tables::Frame frame("GORVELIN");
  Settings s;
  frame.line(1);
  // If the form is not completed, the run ends with kExitDone and the audit is never built.
  if (!fillInForm(&s)) {
    backTo80();
    return tables::kExitDone;
  }
  scr::clearKeys();

  Audit audit(s);
  Refusal why;
  frame.line(2);
  // When prepare refuses, neither pass runs, so nothing is changed in the tables.
  if (!audit.prepare(&why)) return refuse(why);
  frame.line(3);
  // The passes run in a fixed order, forward, then reverse, then finish, each marked by its own
  // frame line.
  audit.forwardPass();
  frame.line(4);
  audit.reversePass();
  audit.finish();

  console::Console& c = console::con();
  c.lineOut("");
  c.lineOut(closingPrompt());
  frame.line(5);
  // Waits for a key after the closing prompt, then leaves the wide screen.
  dazad::TECLA_N();
  backTo80();
  return tables::kExitDone;
}

}  // namespace gorvelin
