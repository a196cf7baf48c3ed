/*
 * Builds and runs the customer data screens of the point of sale. Three layouts (full, short and
 * medium) place labelled fields bound to memory variables whose names end in "2" or "3", with
 * validation and entry conditions that read those same variables. showCustomerPanel loads the
 * customer values when any of them is missing, clears the screen, lets customerPanel pick a
 * layout, runs the form and restores the screen and colour. BUSCA23 asks for a search text in a
 * framed box and seeks it in the current area. registerCustomerFormRoutines exposes these routines
 * to the host's registry under their own names.
 */
#include "toollib/customer_forms.h"

#include "console/console.h"
#include "console/form.h"
#include "console/keys.h"
#include "tables/context.h"
#include "tables/work_area.h"
#include "tables/xbase_text.h"
#include "toollib/customers.h"
#include "toollib/keywait.h"
#include "toollib/pos_registry.h"
#include "toollib/program_vars.h"
#include "toollib/screen.h"
#include "toollib/startup.h"
#include "toollib/table_glue.h"

namespace dazad {

using tables::CP;
using tables::ctx;
using tables::Frame;
using tables::Value;
namespace key = console::key;

namespace {

// An unknown name gives an empty Value, so callers never deal with a missing variable.
Value var(std::string_view name) {
  const Value* p = ctx().memvars.find(name);
  return p ? *p : Value();
}
// Numbers, dates and unknown names read as "", so the validators can trim and compare without
// checking the type.
std::string text(std::string_view name) {
  Value v = var(name);
  return v.isText() ? v.str() : std::string();
}
std::string trimBoth(std::string_view s) { return std::string(tables::rtrim(tables::ltrim(s))); }
// True only when the current area is in use and has the field; PANZA5 uses it to show the PIEL and
// FI/FV fields only for tables that have them.
bool has(std::string_view field) {
  tables::WorkArea& wa = ctx().areas().current();
  return wa.used() && wa.fieldIndex(field) >= 0;
}
// A field of the current record as text for the read-only lines (blank when
// the area is free or has no such field).
Value field(std::string_view name) {
  return has(name) ? ctx().areas().current().get(name) : Value();
}
// A value that is not a date shows as the empty date in the configured date style.
std::string dateText(const Value& v) {
  return tables::dtoc(v.isDate() ? v.date() : tables::kEmptyDate, ctx().settings.dateStyle);
}
// Text is converted with val and anything else counts as 0, so CODCLI prints the same whether it
// is stored as text or as a number.
std::string numberText(const Value& v, int width) {
  double n = v.isNumber() ? v.num() : v.isText() ? tables::val(v.str()) : 0;
  return tables::str(n, width);
}

// The layouts' builder: labels in a colour (or the current one), each field
// one column after its label, and where the line goes on.
class Panel {
 public:
  explicit Panel(console::Form& f) : form_(f) {}
  // Writes a text; returns the column after it.
  int say(int row, int col, std::string_view t, std::string_view colour = {}) {
    // The next column is counted from the text's size, so every label on a row shifts with the
    // length of the one before it.
    scr::writeAt(row, col, t, colour);
    return col + int(t.size());
  }
  // Label and field; returns the column after the field.
  int get(int row, int col, std::string_view label, const char* name, std::string picture = "",
          console::Condition valid = {}, console::Condition when = {},
          std::string_view colour = {}) {
    // The end column is read from the form's last item, so nothing else may be added to the form
    // between this call and its return.
    form_.labelled(row, col, label, name, std::move(picture), std::move(valid), std::move(when),
                   colour);
    return form_.endCol(form_.size() - 1);
  }

 private:
  console::Form& form_;
};

// With CLIENTE_MAY set, names and addresses are forced to capitals; otherwise no picture is used.
std::string namesPicture() { return ctxLogical("CLIENTE_MAY") ? "@!" : ""; }

// The mail: with OBLI_MA_TE an "@" is needed; otherwise blank or with "@".
bool mailOk() {
  const std::string m = trimBoth(text("MAIL2"));
  // With OBLI_MA_TE, "a@b" passes and a blank mail fails; without it, both pass, but "ab" still
  // fails.
  if (ctxLogical("OBLI_MA_TE")) return m.find('@') != std::string::npos;
  return m.empty() || m.find('@') != std::string::npos;
}
// The private telephone is required only when OBLI_MA_TE is set.
bool telOk() { return !ctxLogical("OBLI_MA_TE") || !trimBoth(text("TEL2")).empty(); }
bool sexOk() {
  const std::string s = trimBoth(text("SEXO2"));
  // Position "I" skips the check; otherwise the sex must be "F" or "M", e.g. POSICION2 "F" with a
  // blank SEXO2 fails.
  return trimBoth(text("POSICION2")) == "I" || s == "F" || s == "M";
}
// A numeric plan code gets a four-digit picture; a text one is left free.
std::string osPicture(std::string_view name) { return var(name).isNumber() ? "9999" : ""; }

// Rows 2 and 3, common to the three layouts.
void header(Panel& p) {
  // The position must be a single letter from I, F, B or E; "IF" fails on its size even though
  // both letters are valid.
  int c = p.get(
      2, 2, "Posicion IVA", "POSICION2", "@!",
      [] {
        const std::string t = trimBoth(text("POSICION2"));
        return t.size() == 1 && std::string("IFBE").find(t) != std::string::npos;
      },
      {}, "g+/b");
  p.say(2, c + 1, "<I>Incripto <F>Cons Final <E>Exento <B>Monot <B>Forzar B", "w/b*");
  // PONE_TDOC runs before entry; on validation SACA_TDOC runs first and must succeed, and only
  // then is the text compared.
  c = p.get(
      3, 2, "Tipo Doc  ", "TIPO_DOC2", "@K!",
      [] {
        // Exactly one of the two types (a piece such as "NI" is no type).
        const bool out = SACA_TDOC();
        const std::string t = trimBoth(text("TIPO_DOC2"));
        return out && (t == "DNI" || t == "CUI");
      },
      PONE_TDOC, "w+/r*");
  // Each field starts two columns past the previous field's end, so widening one field shifts the
  // rest of row 3.
  c = p.get(3, c + 2, CP("Nº Doc"), "DOCUMENTO2", "@9", OK_DOCU, {}, "w+/r*");
  p.get(
      3, c + 2, "CUIT", "CUIT2", "XX-XXXXXXXX-X", [] { return VALCUIT(var("CUIT2")); }, {},
      "w+/r*");
}

// The name line of every layout.
int nameLine(Panel& p, int row, const char* secondLabel) {
  // OK_NOMCLI gets true for the surname and false for the second name; the returned column is the
  // one after the second field.
  int c = p.get(
      row, 2, CP("Apel/Razón"), "NOM_AFI2", namesPicture(),
      [] { return OK_NOMCLI(text("NOM_AFI2"), true); }, {}, "r+/gr*");
  return p.get(
      row, c + 2, secondLabel, "NOM_AFI3", namesPicture(),
      [] { return OK_NOMCLI(text("NOM_AFI3"), false); }, {}, "g+/b");
}

void addressLine(Panel& p, int row, const std::string& label) {
  p.get(
      row, 2, label, "DIR2", namesPicture(), [] { return OK_NOMCLI(text("DIR2"), false); }, {},
      "g+/b");
}

void perceptionLine(Panel& p, int row, std::string_view colour) {
  // An empty colour leaves the labels in the current colour (the short and medium layouts).
  int c = p.get(row, 2, CP("Nº IBr"), "IBR2", "", {}, {}, colour);
  c = p.get(row, c + 1, "Alic PerIBr(%) (-)=Fija", "TAR12", "@K", {}, PONE_ALIC2, colour);
  p.get(row, c + 1, "Base PerIBr($)", "NUMTAR12", "@K", {}, {}, colour);
}

std::string codeText() { return "Codigo " + numberText(field("CODCLI"), 8); }

}  // namespace

// Full layout: rows are counted from 5 on, so turning the street block off with NO_CALLE_57 moves
// every later line up by two rows.
void PANZA5(console::Form& form) {
  Panel p(form);
  header(p);
  nameLine(p, 4, "Nombre");
  int row = 5;
  if (!ctxLogical("NO_CALLE_57")) {
    p.say(row++, 2, CP("              Calle                  Número           Depto      Zona"),
          "g+/b");
    // The street fields have no labels of their own; the caption line above them stands in for
    // labels, and each column follows the previous field's end.
    form.get(row, 2, "CALLE2", "", [] { return OK_NOMCLI(text("CALLE2"), false); });
    int c = form.endCol(form.size() - 1);
    form.get(row, c + 2, "PUERTA2");
    c = form.endCol(form.size() - 1);
    form.get(row, c + 2, "TIMBRE2");
    c = form.endCol(form.size() - 1);
    form.get(row, c + 2, "ZONA2", "@Z 99", {}, GET_ZONA);
    ++row;
  }
  addressLine(p, row, CP("Dirección"));
  row += 2;
  int c = p.get(row, 2, "Localidad", "LOCALIDAD2", "",
                [] { return !ctxLogical("OBLI_MA_TE2") || OK_LOC(text("LOCALIDAD2")); });
  c = p.get(row, c + 2, "C. Postal", "POSTAL2");
  p.get(row, c + 2, "Provincia", "PROVIN2");
  ++row;
  c = p.get(row, 2, "Tel Part", "TEL2", "@S15!", telOk);
  c = p.get(row, c + 1, "Tel Labo", "TEL3", "@S13");
  p.get(row, c + 1, "Tel Celu", "TEL4", "@S13");
  ++row;
  c = p.get(row, 2, "Mail", "MAIL2", "@S25", mailOk);
  const int ageRow = row;
  c = p.get(row, c + 1, "Fec Nac", "FEC_NAC2", "", [ageRow, c] {
    // The age goes after "Edad " (the field's end plus 6).
    return SAYEDAD(ageRow, c + 1 + 8 + 8 + 6);
  });
  // The age text is built once from FEC_NAC2 as it stands when the layout is drawn; after entry,
  // SAYEDAD rewrites it.
  const Value birth = var("FEC_NAC2");
  c = p.say(row, c + 1, "Edad " + EDAD(birth.isDate() ? birth.date() : tables::kEmptyDate),
            "gr+/b");
  p.get(row, c + 1, "Sexo", "SEXO2", "@!", sexOk);
  ++row;
  perceptionLine(p, row, "g+/b");
  ++row;
  p.get(row, 13, "Alic Otras Percepciones(%)", "TAR13", "@K", {}, {}, "g+/b");
  // Three plan rows; only the third affiliate number is checked with OK_LEGAJO and marked
  // "<-Legajo".
  for (int k = 1; k <= 3; ++k) {
    ++row;
    const std::string n = std::to_string(k);
    static const char* os[] = {"OS12", "OS22", "OS32"};
    static const char* af[] = {"AF_OS12", "AF_OS22", "AF_OS32"};
    p.get(row, 2, "O.S. " + n, os[k - 1], osPicture(os[k - 1]));
    c = p.get(row, 33, CP("Nº de Afiliado"), af[k - 1], "",
              k == 3 ? console::Condition(OK_LEGAJO) : console::Condition());
    if (k == 3) p.say(row, c, "<-Legajo", "r+/gr*");
  }
  ++row;
  c = p.get(row, 2, "Puntos x Peso Part.", "TAR22P");
  c = p.get(row, c + 1, "O.S.", "TAR22O");
  p.say(row, c + 2, "Puntos Acumulados (F4) " + numberText(var("NUMTAR22"), 10), "gr+/b");
  ++row;
  c = p.get(row, 2, "Observaciones", "OBS2");
  p.get(row, c + 2, "Tarjeta Afini.", "TAR_AFINI2", "@9");
  ++row;
  c = p.get(
      row, 2, "Obs Interna (Empresas)", "PREPARADO2", "",
      [] { return trimBoth(text("PREPARADO2")).empty() || OK_PREPA(text("PREPARADO2")); }, {},
      "r+/b");
  p.get(row, c + 2, "Descuento (%)", "DESCU2", "@K", {}, {}, "bg/b");
  ++row;
  c = p.get(row, 2, CP("Ocupación"), "OCUPACION2");
  // The skin field is shown, and checked with OK_PIEL when not blank, only if the current table
  // has PIEL.
  if (has("PIEL"))
    c = p.get(
        row, c + 2, "Piel", "PIEL2", "",
        [] { return trimBoth(text("PIEL2")).empty() || OK_PIEL(text("PIEL2")); }, {}, "r+/b");
  if (has("FI_DESC")) {
    c = p.get(row, c + 2, "FI", "FI_DESC2", "", {}, {}, "bg/b");
    p.get(row, c + 1, "FV", "FV_DESC2", "", {}, {}, "bg/b");
  }
  ++row;
  // The remaining lines are read-only text taken from the current record and from variables; they
  // are not part of the form.
  c = p.say(row, 2, codeText(), "gr+/b");
  c = p.say(row, c + 2, "Alta " + dateText(field("FEC_ALTA")) + " (" + STR_0(var("VDDR2"), 4) + ")",
            "gr+/b");
  c = p.say(row, c + 2, "UltVta " + dateText(field("FEC_MODI")), "gr+/b");
  p.say(row, c + 2,
        "UltMod " + dateText(field("VENTAR2")) + " (" + STR_0(field("CODTAR2"), 4) + ")", "gr+/b");
  ++row;
  const Value calif = field("CALIF");
  p.say(row, 2, CP("Calificación ") + trimBoth(calif.isText() ? calif.str() : ""), "bg+/b");
}

namespace {
// The code, registration and last sale line of the short and medium layouts.
void codeLine(Panel& p, int row) {
  // Gaps of 12 columns separate the code, the registration date and the last sale date.
  int c = p.say(row, 2, codeText(), "gr+/b");
  c = p.say(row, c + 12, "Alta " + dateText(field("FEC_ALTA")), "gr+/b");
  p.say(row, c + 12, "Ultima Vta " + dateText(field("FEC_MODI")), "gr+/b");
}
}  // namespace

// Short layout: name, address, perceptions and the code line, with rows 4, 8 and 9 left blank.
void PANZA55(console::Form& form) {
  Panel p(form);
  header(p);
  nameLine(p, 5, "Nombre ");
  addressLine(p, 6, CP("Dirección "));
  perceptionLine(p, 7, {});
  codeLine(p, 10);
}

// Medium layout: adds telephone, mail, birth date and the affinity card; the points appear only as
// text.
void PANZA56(console::Form& form) {
  Panel p(form);
  header(p);
  nameLine(p, 5, "Nombre ");
  addressLine(p, 6, CP("Dirección "));
  p.get(7, 2, CP("Teléfono  "), "TEL2", "@S15!", telOk);
  p.get(8, 2, "Mail      ", "MAIL2", "@S25", mailOk);
  perceptionLine(p, 9, {});
  p.get(11, 2, "Fec Nac   ", "FEC_NAC2");
  p.get(12, 2, "Tarjeta Afinidad", "TAR_AFINI2", "@9", {}, {}, "g+/b");
  p.get(13, 2, "Obs Interna (Empresas)", "PREPARADO2", "", {}, {}, "r+/b");
  codeLine(p, 16);
  int c = p.say(18, 2, "Puntos x Peso Part. " + text("TAR22P"), "g+/b");
  c = p.say(18, c + 1, "O.S. " + text("TAR22O"), "g+/b");
  p.say(18, c + 2, "Puntos Acumulados (F4): " + numberText(var("NUMTAR22"), 10), "g+/b");
}

void customerPanel(console::Form& form, std::string_view layout) {
  // "1" gives the short layout, "2" the medium one, and any other value the full one.
  if (layout == "1")
    PANZA55(form);
  else if (layout == "2")
    PANZA56(form);
  else
    PANZA5(form);
}

bool showCustomerPanel(std::string_view layout) {
  // Returns form.read()'s result; the whole screen and the colour are saved before clearing and
  // restored afterwards, so the caller's screen comes back unchanged.
  Frame f("PANZA");
  bool missing = false;
  // All values are loaded again when even one name is missing.
  for (const std::string& n : customerValueNames())
    if (!ctx().memvars.exists(n)) missing = true;
  if (missing) loadCustomerValues(true);
  auto saved = scr::save(0, 0, scr::maxRow(), scr::maxCol());
  const std::string keep = scr::colour();
  scr::setColour(ctxText("NORMAL"));
  scr::clear(1, 0, scr::maxRow(), scr::maxCol());
  ProgramVars vars;
  console::FormOptions opt;
  opt.confirm = ctx().settings.confirm;
  opt.dateStyle = ctx().settings.dateStyle;
  console::Form form(console::con(), vars, opt);
  customerPanel(form, layout);
  f.line(__LINE__);
  const bool ok = form.read();
  scr::setColour(keep);
  scr::restore(*saved);
  return ok;
}

// ---- BUSCA23 -------------------------------------------------------------------------------

bool PONE_FIN() {
  // As the entry condition of QUE_BUSCA, it pushes End when the field already holds text so that
  // the cursor starts after it; it returns true, so entry is never refused.
  const std::string name = scr::formFieldName();
  if (!name.empty() && !trimBoth(text(name)).empty()) console::con().pushKeys({key::kEnd}, false);
  return true;
}

void BUSCA23(int order) {
  Frame f("BUSCA23");
  scr::setCursor(scr::Cursor::Normal);
  scr::setColour(ctxText("INTENSO"));
  auto saved = scr::save(0, 0, scr::maxRow(), scr::maxCol());
  scr::clear(10, 20, 12, 64);
  scr::frame(10, 20, 12, 64, 1);
  scr::writeAt(11, 22, "Que busca?");
  // A private 30-blank variable, so each call starts with an empty search.
  ctx().memvars.makePrivate("QUE_BUSCA", Value::text(std::string(30, ' ')));
  ProgramVars vars;
  console::FormOptions opt;
  opt.confirm = ctx().settings.confirm;
  opt.dateStyle = ctx().settings.dateStyle;
  console::Form form(console::con(), vars, opt);
  form.get(11, 33, "QUE_BUSCA", "", {}, PONE_FIN);
  f.line(__LINE__);
  const bool ok = form.read();
  const std::string wanted = tables::upperCp850(text("QUE_BUSCA"));
  tables::WorkArea& wa = ctx().areas().current();
  if (ok && wa.used()) {
    // Order 2 seeks the number that val reads from the text; any other order seeks the trimmed
    // text in capitals, e.g. "lopez" seeks "LOPEZ".
    const Value v = order == 2 ? Value::number(tables::val(wanted))
                               : Value::text(std::string(tables::rtrim(wanted)));
    const uint32_t at = wa.recno();
    const bool found = wa.seek(v, ctx().settings.softSeek);
    // A failed seek that ends at end of file goes back to the starting record; a failed soft seek
    // that lands on a later record stays there.
    if (!found && wa.eof()) wa.go(at);
  }
  scr::setColour(ctxText("NORMAL"));
  scr::restore(*saved);
  scr::setCursor(scr::Cursor::None);
}

void registerCustomerFormRoutines(PosRegistry& r) {
  for (const char* name : {"PANZA5", "PANZA55", "PANZA56"}) {
    // PANZA55 maps to layout "1", PANZA56 to "2" and PANZA5 to "0", which customerPanel treats as
    // the full layout.
    const std::string layout = std::string(name) == "PANZA55"   ? "1"
                               : std::string(name) == "PANZA56" ? "2"
                                                                : "0";
    r.add({name, {}, 'U', [layout](PosCall&) {
             showCustomerPanel(layout);
             return Value();
           }});
  }
  // The order is a required number passed by reference and is truncated to an int.
  r.add({"BUSCA23", {{"orden", 'N', kRequired, kByRef}}, 'U', [](PosCall& c) {
           BUSCA23(int(c.number(0)));
           return Value();
         }});
  // PONE_FIN is exposed with a logical result so it can serve as a field's entry condition.
  r.add({"PONE_FIN", {}, 'L', [](PosCall&) { return Value::logical(PONE_FIN()); }});
}

}  // namespace dazad
