/*
 * Copies a Settings into private dynamic variables, paints the warning and reset-mode lines, and
 * reads a form over those variables. On a normal exit the edited values are copied back into the
 * Settings. The one-letter fields take their variable names and accepted letters from the
 * letterFields table, and each is held until acceptedLetter approves its text.
 */
#include "apps/stock_rebuild/form.h"

#include <string>

#include "console/console.h"
#include "console/form.h"
#include "tables/context.h"
#include "tables/xbase_text.h"
#include "toollib/program_vars.h"

namespace lurko {
namespace {

using tables::ctx;
using tables::Value;

// Gives an empty string when the variable is missing or not text.
std::string text(std::string_view name) {
  const Value* v = ctx().memvars.find(name);
  return v && v->isText() ? v->str() : std::string();
}

// Gives 0 when the variable is missing or not a date.
tables::Date date(std::string_view name) {
  const Value* v = ctx().memvars.find(name);
  return v && v->isDate() ? v->date() : 0;
}

constexpr const char* kYellow = "gr+/b";
constexpr const char* kRed = "r+/b";
constexpr const char* kGreen = "g+/b";

}  // namespace

bool editSettings(Settings& s) {
  auto& mv = ctx().memvars;
  mv.makePrivate("DESDE", Value::date(s.desde));
  mv.makePrivate("HASTA", Value::date(s.hasta));
  mv.makePrivate("H_MIN", Value::text(s.hMin));
  mv.makePrivate("H_MAX", Value::text(s.hMax));
  mv.makePrivate("PROCESAR", Value::text(s.procesar));
  int n = 0;
  const LetterField* letters = letterFields(&n);
  // Each letter field's value is reached through the Settings member pointer stored in its table
  // entry.
  for (int i = 0; i < n; ++i) mv.makePrivate(letters[i].var, Value::text(s.*letters[i].value));

  auto& con = console::con();
  con.say(0, 25, "TODO EL MUNDO AFUERA!!!", kYellow);
  con.say(1, 5, "Modo Reseteo Stk", kYellow);
  con.say(2, 5, "A: Solo Pone Stk En Cero");
  con.say(3, 5, "B: Pone Stk En Cero y Toma Stk Desde VIEJO.DBF");
  con.say(4, 5, "C: Parte del Stk Actual");
  con.say(5, 5, "Y Obviamente Procesa Los Movimientos!!!");
  con.say(6, 5, std::string(46, '-'));

  dazad::ProgramVars vars;
  console::FormOptions fo;
  fo.confirm = ctx().settings.confirm;
  fo.escape = true;
  fo.dateStyle = ctx().settings.dateStyle;
  console::Form form(con, vars, fo);
  // A one-letter field refuses to be left until its letter is accepted.
  auto letter = [&](int row, const char* label, const char* var, const char* colour = "") {
    std::string accepted;
    for (int i = 0; i < n; ++i)
      if (std::string_view(letters[i].var) == var) accepted = letters[i].accepted;
    form.labelled(
        row, 5, label, var, "@!", [var, accepted] { return acceptedLetter(text(var), accepted); },
        {}, colour);
  };
  form.labelled(8, 5, "Fecha Inicial", "DESDE");
  form.labelled(8, 30, "Fecha Final", "HASTA");
  form.labelled(9, 5, "Hora  Inicial", "H_MIN", "99:99:99");
  form.labelled(9, 30, "Hora  Final", "H_MAX", "99:99:99");
  form.labelled(11, 5, "Que Procesa (C V L)", "PROCESAR", "@!", {}, {}, kRed);
  letter(12, "<D>irecta o <I>nversa?", "DOI");
  letter(13, "Ignorar N1 (anulaciones de TK)", "IGN1");
  letter(15, "Usar PRODUCTO.LRK", "USAR_LRK", kRed);
  letter(16, "Modo Reseteo Stk?", "RESETEA", kYellow);
  letter(17, "Actualiza STK_F?", "ACT_STKF");
  letter(18, "<F>armacia  <P>erfumeria  <T>odos", "FOP", kGreen);
  letter(20, "Solo Para Los Que Estan En QUENDAL4?", "USA_Q4");
  letter(21, "Ignorar Inventarios", "IGNORA_999");
  // On Esc, s keeps its old values, though the private variables have already been created.
  if (!form.read()) return false;

  s.desde = date("DESDE");
  s.hasta = date("HASTA");
  s.hMin = text("H_MIN");
  s.hMax = text("H_MAX");
  s.procesar = text("PROCESAR");
  // Written back through the same member pointers that supplied the starting values.
  for (int i = 0; i < n; ++i) s.*letters[i].value = text(letters[i].var);
  return true;
}

}  // namespace lurko
