/*
 * Runs the customer register screen and the checks and actions its form calls. MODICLI opens or
 * selects the register, then loops: loadCustomerValues copies the current record into private form
 * values, drawScreen shows them through the chosen layout, and a key either moves, deletes,
 * searches, renumbers or edits. editCustomer edits those values in a form, compares a snapshot
 * taken before and after, and saves through saveNew or saveExisting. Both take the record lock and
 * call REEMPLA_CL, which writes the values back into the record's fields. registerCustomerRoutines
 * makes these routines and the host values they share callable from the host.
 */
#include "toollib/customers.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>

#include "console/console.h"
#include "console/form.h"
#include "console/keys.h"
#include "tables/context.h"
#include "tables/expression.h"
#include "tables/file_services.h"
#include "tables/work_area.h"
#include "tables/xbase_text.h"
#include "toollib/access.h"
#include "toollib/clock.h"
#include "toollib/counters.h"
#include "toollib/customer_forms.h"
#include "toollib/dialogs.h"
#include "toollib/ini.h"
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

// ---- Small helpers ------------------------------------------------------------------------

std::string trimBoth(std::string_view s) { return std::string(tables::rtrim(tables::ltrim(s))); }
// Gives exactly n characters, cut or padded with spaces: padCut("ABCDEFG", 4) is "ABCD" and
// padCut("AB", 4) is "AB  ".
std::string padCut(std::string_view s, size_t n) {
  std::string r(s.substr(0, std::min(s.size(), n)));
  r.resize(n, ' ');
  return r;
}
// A 1-based substring in the xBase manner. A start of 0 or past the end gives "", and a length
// running past the end is clipped: sub("0012345", 3, 2) is "12".
std::string sub(std::string_view s, size_t start, size_t len) {
  if (start < 1 || start > s.size()) return {};
  return std::string(s.substr(start - 1, len));
}
bool contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

// A variable that does not exist reads as a default-constructed Value. text and number then fall
// back to "" and 0.
Value var(std::string_view name) {
  const Value* p = ctx().memvars.find(name);
  return p ? *p : Value();
}
std::string text(std::string_view name) {
  Value v = var(name);
  return v.isText() ? v.str() : std::string();
}
double number(std::string_view name) {
  Value v = var(name);
  return v.isNumber() ? v.num() : 0;
}
// Assigns the visible variable; a value the host did not create is made
// public (as the host would have).
void setVar(std::string_view name, const Value& v) {
  if (Value* p = ctx().memvars.find(name))
    *p = v;
  else
    ctx().memvars.makePublic(name, v);
}
// A text value keeps the width the variable has (a form field's width).
void setText(std::string_view name, std::string_view t, size_t dflt) {
  // Width example: DOCUMENTO2 already 20 wide and t "1" gives "1" followed by 19 spaces. A
  // variable that is absent, not text or empty takes the width dflt.
  const Value v = var(name);
  const size_t w = v.isText() && !v.str().empty() ? v.str().size() : dflt;
  setVar(name, Value::text(padCut(t, w)));
}

console::FormOptions formOptions() {
  console::FormOptions opt;
  opt.confirm = ctx().settings.confirm;
  opt.dateStyle = ctx().settings.dateStyle;
  return opt;
}

// A key code of the host (ESCAPAR, TEC_DELE, ...), or the console's.
int hostKey(std::string_view name, int dflt) { return int(ctxNumber(name, dflt)); }

// True when the trimmed, upper-cased setting begins with "S". For example "si" and "SI" are true,
// while the default "N" and a blank value are false.
bool settingYes(std::string_view name) {
  return tables::upperAscii(trimBoth(GET_INI(name, "0", "N"))).substr(0, 1) == "S";
}

// ---- The form values --------------------------------------------------------------------------

struct Mapped {
  // The form value, the record field it mirrors, and the type and width its blank takes when the
  // field is absent. An optional field may be missing from the table: missingCustomerFields does
  // not ask for it, and REEMPLA_CL skips it.
  const char* var;
  const char* field;
  char type;  // of the blank value when the table lacks the field
  int width;
  bool optional;
};
// Each entry is loaded by loadCustomerValues, written back by REEMPLA_CL and compared by snapshot.
// Its position here is also its position in customerValueNames.
const Mapped kMapped[] = {
    {"CALLE2", "CALLE", 'C', 30, false},
    {"PUERTA2", "PUERTA", 'C', 6, false},
    {"TIMBRE2", "TIMBRE", 'C', 10, false},
    {"ZONA2", "ZONA", 'N', 2, false},
    {"DIR2", "DIR", 'C', 40, false},
    {"LOCALIDAD2", "LOCALIDAD", 'C', 25, false},
    {"POSTAL2", "POSTAL", 'C', 8, false},
    {"PROVIN2", "ID_PROVI", 'C', 10, false},
    {"TEL2", "TEL", 'C', 20, false},
    {"TEL3", "TEL_L", 'C', 20, false},
    {"TEL4", "TEL_C", 'C', 20, false},
    {"SEXO2", "SEXO", 'C', 1, false},
    {"FEC_NAC2", "FEC_NAC", 'D', 8, false},
    {"MAIL2", "MAIL", 'C', 40, false},
    {"OBS2", "OBS", 'C', 30, false},
    {"POSICION2", "POSICION", 'C', 1, false},
    {"TIPO_DOC2", "TIPO_DOC", 'C', 3, false},
    {"DOCUMENTO2", "DOCUMENTO", 'C', 20, false},
    {"CUIT2", "CUIT", 'C', 13, false},
    {"IBR2", "IBR", 'C', 15, false},
    {"OS12", "OS1", 'N', 4, false},
    {"AF_OS12", "AF_OS1", 'C', 20, false},
    {"OS22", "OS2", 'N', 4, false},
    {"AF_OS22", "AF_OS2", 'C', 20, false},
    {"OS32", "OS3", 'N', 4, false},
    {"AF_OS32", "AF_OS3", 'C', 20, false},
    {"PREPARADO2", "PREPARADO", 'C', 10, false},
    {"PIEL2", "PIEL", 'C', 4, true},
    {"TAR_AFINI2", "TAR_AFINI", 'C', 16, false},
    {"FI_DESC2", "FI_DESC", 'D', 8, true},
    {"FV_DESC2", "FV_DESC", 'D', 8, true},
    {"VENTAR12", "VENTAR1", 'D', 8, false},
    {"CODTAR12", "CODTAR1", 'N', 4, false},
};
// Values split out of one field: name, width.
struct Part {
  // A fixed-width piece of a record field. Each table below has two pieces whose widths add up to
  // the field's stored width.
  const char* var;
  size_t width;
};
const Part kNameParts[] = {{"NOM_AFI2", 30}, {"NOM_AFI3", 20}};
// TAR1 holds 10 characters: the first 6 go to TAR12 and the next 4 to TAR13. REEMPLA_CL joins them
// again in that order.
const Part kTar1Parts[] = {{"TAR12", 6}, {"TAR13", 4}};
const Part kNumtar1Parts[] = {{"NUMTAR12", 7}, {"DESCU2", 6}};
const Part kTar2Parts[] = {{"TAR22P", 5}, {"TAR22O", 5}};

// Fields the screen reads or writes besides those of kMapped.
const char* const kOtherFields[] = {"CODCLI",  "NOMBRE",  "TAR1",      "NUMTAR1",
                                    "TAR2",    "NUMTAR2", "OCUPACION", "FEC_ALTA",
                                    "VENTAR2", "CODTAR2", "FEC_MODI",  "CALIF"};

// Any type other than 'N' or 'D' gives spaces of the given width, so 'C' with width 30 gives 30
// spaces.
Value blankOf(char type, int width) {
  switch (type) {
    case 'N':
      return Value::number(0);
    case 'D':
      return Value::date(tables::kEmptyDate);
    default:
      return Value::text(std::string(size_t(width), ' '));
  }
}

// The record's value of `field`, or the blank given when the area lacks it.
Value recordValue(std::string_view field, char type, int width) {
  // An unused area, or one without the field, gives the blank of the given type. Loading therefore
  // never fails on a short table.
  tables::WorkArea& wa = ctx().areas().current();
  if (wa.used() && wa.fieldIndex(field) >= 0) return wa.get(field);
  return blankOf(type, width);
}
std::string recordText(std::string_view field, int width) {
  Value v = recordValue(field, 'C', width);
  return v.isText() ? v.str() : std::string();
}

// ---- Looking a value up in the register -------------------------------------------------

// The 1-based position of the area's controlling order (0: natural order).
int orderPosition(tables::WorkArea& wa) {
  // Positions run across the bags in bag order. For example, with bags of 3 and 2 orders and the
  // second bag's first order in control, the result is 4. This is the numbering setOrder(int)
  // takes.
  const tables::Order* now = wa.controllingOrder();
  if (!now) return 0;
  int pos = 0;
  for (int b = 0; b < wa.bagCount(); ++b)
    for (int i = 0; i < wa.bag(b).orderCount(); ++i) {
      ++pos;
      if (&wa.bag(b).order(i) == now) return pos;
    }
  return 0;
}

// Whether a record of the current area other than the current one holds
// `value` (trimmed, compared whole) in `field`: through order position
// `orderPos` when the area has it (the register screen's bags), else by a
// walk of the table. The area is left on its order and record.
bool anotherHas(std::string_view field, const std::string& value, int orderPos) {
  // own and ownEof are taken before the search moves the record. At end of file (a new customer)
  // no record is "own", so any match counts.
  tables::WorkArea& wa = ctx().areas().current();
  if (!wa.used() || wa.fieldIndex(field) < 0) return false;
  const uint32_t own = wa.recno();
  const bool ownEof = wa.eof();
  const int keepOrder = orderPosition(wa);
  const int fi = wa.fieldIndex(field);
  auto same = [&] { return trimBoth(wa.get(fi).str()) == value; };
  bool other = false;
  // When the area has order orderPos, the seek lands on the first key equal to value and the loop
  // walks the equal keys only. The first one that is not the current record answers true.
  if (wa.orderCount() >= orderPos) {
    wa.setOrder(orderPos);
    wa.seek(Value::text(value), false);
    for (; !wa.eof() && same(); wa.skip())
      if (ownEof || wa.recno() != own) {
        other = true;
        break;
      }
  } else {
    // Without that order, every record is read in natural order. This is slower but gives the same
    // answer.
    wa.setOrder(0);
    for (wa.goTop(); !wa.eof() && !other; wa.skip())
      if (same() && (ownEof || wa.recno() != own)) other = true;
  }
  // The order and record are put back so that the screen that called the check still shows the
  // same customer.
  wa.setOrder(keepOrder);
  wa.go(own);
  return other;
}

// Opens `table` in the first free area (shared by the program's default)
// with its bag of the same name; false when either is missing or the open
// was given up. The caller keeps the alias.
bool openLookup(std::string_view table) {
  const std::string t(table);
  if (!glue::fileExists(t + ".dbf") || !glue::fileExists(t + ".cdx")) return false;
  // select(0) takes a free area, so that the opened table does not replace whatever the current
  // area holds.
  ctx().areas().select(0);
  if (!NETUSE(t)) return false;
  glue::addBag(t + ".cdx");
  return true;
}

// Whether the current area's controlling order holds exactly the key
// `wanted` (a partial match of a shorter text does not count).
bool seekWhole(const std::string& wanted) {
  // Needed because a seek can stop on a longer key that merely begins with wanted. The controlling
  // key expression is evaluated on the found record and compared trimmed: wanted "AB" found on key
  // "ABC" gives false.
  tables::WorkArea& wa = ctx().areas().current();
  const tables::Order* o = wa.controllingOrder();
  if (!o || wanted.empty()) return false;
  if (!wa.seek(Value::text(wanted), false)) return false;
  tables::ExpressionPtr k = tables::compileExpression(o->keyText(), ctx());
  Value v = k->eval(ctx());
  return v.isText() && trimBoth(v.str()) == wanted;
}

// The code of a lookup table (tbl_prep, piel) exists; a missing table lets
// every code pass. Soft seek is off for the search and put back after.
bool lookupCode(std::string_view table, std::string_view code) {
  // A missing .dbf lets the code pass, but a .dbf without its .cdx makes openLookup fail, and the
  // code is then refused.
  if (!glue::fileExists(std::string(table) + ".dbf")) return true;
  glue::KeepAlias keep;
  if (!openLookup(table)) return false;
  auto& s = ctx().settings;
  const bool soft = s.softSeek;
  s.softSeek = false;
  const bool found = seekWhole(trimBoth(code));
  s.softSeek = soft;
  glue::close();
  return found;
}

}  // namespace

// ---- Form values ---------------------------------------------------------------------------

const std::vector<std::string>& customerValueNames() {
  // Built once: the kMapped values in table order, then both pieces of each split table, then
  // OCUPACION2, VDDR2 and NUMTAR22, 44 names in all. snapshot and sameValues depend on this order
  // staying the same between two calls.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (const Mapped& m : kMapped) n.push_back(m.var);
    for (const auto* parts : {kNameParts, kTar1Parts, kNumtar1Parts, kTar2Parts})
      for (int i = 0; i < 2; ++i) n.push_back(parts[i].var);
    n.push_back("OCUPACION2");
    n.push_back("VDDR2");
    n.push_back("NUMTAR22");
    return n;
  }();
  return names;
}

// Space-separated names of the required fields the current area lacks. For an unused area every
// required field is listed. Optional kMapped fields are never listed.
std::string missingCustomerFields() {
  tables::WorkArea& wa = ctx().areas().current();
  std::string missing;
  auto need = [&](const char* f) {
    if (!wa.used() || wa.fieldIndex(f) < 0)
      missing += (missing.empty() ? "" : " ") + std::string(f);
  };
  for (const Mapped& m : kMapped)
    if (!m.optional) need(m.field);
  for (const char* f : kOtherFields) need(f);
  return missing;
}

// With makePublic, an existing variable is overwritten, otherwise a public one is created. Without
// it, each value is made private, hiding any variable of the same name for the caller's frame.
// MODICLI relies on the private form so that each record is loaded fresh.
void loadCustomerValues(bool makePublic) {
  auto& m = ctx().memvars;
  auto put = [&](std::string_view name, Value v) {
    if (makePublic) {
      if (Value* p = m.find(name))
        *p = std::move(v);
      else
        m.makePublic(name, std::move(v));
    } else {
      m.makePrivate(name, std::move(v));
    }
  };
  for (const Mapped& x : kMapped) put(x.var, recordValue(x.field, x.type, x.width));
  // Defaults offered for a blank tax position and document type.
  if (trimBoth(text("POSICION2")).empty())
    put("POSICION2", Value::text(padCut(GET_INI("posicion_iva", "0", "F"), 1)));
  if (trimBoth(text("TIPO_DOC2")).empty()) put("TIPO_DOC2", Value::text("DNI"));
  // NOMBRE is split at its first comma: "AAA, BBB CC" gives NOM_AFI2 "AAA" (padded to 30) and
  // NOM_AFI3 "BBB CC" (padded to 20). A name without a comma goes wholly into NOM_AFI2, with
  // NOM_AFI3 blank.
  const std::string name(tables::rtrim(recordText("NOMBRE", 50)));
  const size_t comma = name.find(',');
  put("NOM_AFI2",
      Value::text(padCut(comma == std::string::npos ? name : name.substr(0, comma), 30)));
  put("NOM_AFI3",
      Value::text(
          padCut(comma == std::string::npos ? "" : tables::ltrim(name.substr(comma + 1)), 20)));
  // The field is read at the combined width and cut at the first piece's width. NUMTAR1
  // "1234567ABCDEF" gives NUMTAR12 "1234567" and DESCU2 "ABCDEF".
  auto split = [&](const char* fieldName, const Part* parts) {
    const std::string t = recordText(fieldName, int(parts[0].width + parts[1].width));
    put(parts[0].var, Value::text(padCut(sub(t, 1, parts[0].width), parts[0].width)));
    put(parts[1].var,
        Value::text(padCut(sub(t, parts[0].width + 1, parts[1].width), parts[1].width)));
  };
  split("TAR1", kTar1Parts);
  split("NUMTAR1", kNumtar1Parts);
  split("TAR2", kTar2Parts);
  // OCUPACION packs the occupation text in characters 1 to 16 and a number in 17 to 20. "...16
  // chars..." followed by "  12" gives VDDR2 12. REEMPLA_CL writes both back into the same places.
  const std::string ocup = recordText("OCUPACION", 20);
  put("OCUPACION2", Value::text(padCut(sub(ocup, 1, 16), 16)));
  put("VDDR2", Value::number(tables::val(sub(ocup, 17, 4))));
  put("NUMTAR22", recordValue("NUMTAR2", 'C', 10));
}

// Precondition: the current area is the register, on the record to change, with its lock held.
// saveNew and saveExisting take it with RBLOQUEO2 before calling and release it after. isNew
// changes only how TAR2 is chosen.
void REEMPLA_CL(bool isNew) {
  Frame f("REEMPLA_CL");
  tables::WorkArea& wa = ctx().areas().current();
  // Commas are removed from both parts, so the only comma in NOMBRE is the one added here, which
  // loadCustomerValues splits on again.
  auto noCommas = [](std::string s) {
    s.erase(std::remove(s.begin(), s.end(), ','), s.end());
    return trimBoth(s);
  };
  const std::string surname = noCommas(text("NOM_AFI2")), names = noCommas(text("NOM_AFI3"));
  // With no given names, NOMBRE is just the surname. Otherwise it is "surname, names", for example
  // "AAA, BBB CC".
  wa.put("NOMBRE", Value::text(names.empty() ? surname : surname + ", " + names));
  for (const Mapped& m : kMapped) {
    // Required fields are written without a check; MODICLI refuses to run when
    // missingCustomerFields lists any.
    if (m.optional && wa.fieldIndex(m.field) < 0) continue;
    const std::string field = m.field;
    if (field == "CUIT") {
      // Written only when it begins with a digit; blank when it does not end
      // in one.
      const std::string c = text("CUIT2");
      // Examples: "20-12345678-9" is written as it stands, "20-12345678-" is written blank, and a
      // blank or "X..." CUIT2 leaves the stored CUIT untouched.
      if (c.empty() || c[0] < '0' || c[0] > '9') continue;
      wa.put("CUIT", Value::text(c.back() >= '0' && c.back() <= '9' ? c : std::string()));
      continue;
    }
    wa.put(field, var(m.var));
  }
  // With a street but no address, DIR is built from the trimmed street, door and bell joined by
  // single spaces. A blank door or bell still leaves its space.
  if (!trimBoth(text("CALLE2")).empty() && trimBoth(text("DIR2")).empty())
    wa.put("DIR", Value::text(trimBoth(text("CALLE2")) + " " + trimBoth(text("PUERTA2")) + " " +
                              trimBoth(text("TIMBRE2"))));
  // These rebuild the fixed-width fields from their pieces, the reverse of the split in
  // loadCustomerValues. Each piece is padded first, so a short piece keeps its neighbour's
  // position.
  wa.put("TAR1", Value::text(padCut(text("TAR12"), 6) + padCut(text("TAR13"), 4)));
  wa.put("NUMTAR1", Value::text(padCut(text("NUMTAR12"), 7) + padCut(text("DESCU2"), 6)));
  std::string tar2 = padCut(text("TAR22P"), 5) + padCut(text("TAR22O"), 5);
  // For a new customer, the punt_pe_part and punt_pe_os settings replace both halves of TAR2 when
  // either of them is not blank.
  if (isNew) {
    const std::string part = GET_INI("punt_pe_part", "0", ""), os = GET_INI("punt_pe_os", "0", "");
    if (!trimBoth(part).empty() || !trimBoth(os).empty()) tar2 = padCut(part, 5) + padCut(os, 5);
  }
  wa.put("TAR2", Value::text(tar2));
  // The occupation is padded to 16, then VDDR2 is formatted by STR_0 at width 4. These are the
  // characters 1–16 and 17–20 that loadCustomerValues reads back.
  wa.put("OCUPACION", Value::text(padCut(text("OCUPACION2"), 16) + STR_0(number("VDDR2"), 4)));
}

// ---- Checks ----------------------------------------------------------------------------------

bool OK_DOCU() {
  // Order position 8 is the register's document order (see orderLabel). A document equal to
  // DOC_ZAFA skips both the duplicate search and the range test.
  Frame f("OK_DOCU");
  const std::string doc = trimBoth(text("DOCUMENTO2"));
  const std::string exempt = trimBoth(ctxText("DOC_ZAFA"));
  if (doc != exempt && !doc.empty() && anotherHas("DOCUMENTO", doc, 8)) {
    f.line(__LINE__);
    CARTEL_1("Existe Otro Cliente Con Este Documento!");
    return false;
  }
  const double n = tables::val(doc);
  // Accepts a number from 10000 to 99999999999 whose text does not begin with '0'. For example,
  // "12345678" passes, while "1234" and "0012345" fail unless they equal DOC_ZAFA. A blank
  // document reads as 0 and so fails too.
  if (n >= 10000 && n <= 99999999999.0 && doc[0] != '0') return true;
  return doc == exempt;
}

// Order position 5 is the AF_OS3 order. exact is forced on for the search and restored after it. A
// duplicate is allowed only when the cashier answers yes.
bool OK_LEGAJO() {
  Frame f("OK_LEGAJO");
  // A blank staff file number is no staff file number.
  const std::string legajo = trimBoth(text("AF_OS32"));
  if (legajo.empty()) return true;
  auto& s = ctx().settings;
  const bool exact = s.exact;
  s.exact = true;
  const bool other = anotherHas("AF_OS3", legajo, 5);
  s.exact = exact;
  if (!other) return true;
  f.line(__LINE__);
  return CARTEL_1G_yes("Existe Otro Cliente Con Este Legajo! Procede Igualmente?");
}

// The refused characters come from the CAR_PRO_CLI variable when it is text, otherwise from the
// car_pro_cli setting with default "*@+". Spaces in that set refuse nothing. With the default,
// "A*B" is refused and "AB" passes.
bool OK_NOMCLI(std::string_view t, bool required) {
  if (required && trimBoth(t).empty()) return false;
  const Value* set = ctx().memvars.find("CAR_PRO_CLI");
  const std::string refused =
      set && set->isText() ? set->str() : GET_INI("car_pro_cli", "0", "*@+");
  for (char c : refused)
    if (c != ' ' && t.find(c) != std::string_view::npos) return false;
  return true;
}

// Returns the refusal message, or "" when the CUIT is acceptable. In text, dashes are skipped and
// any other character but a digit or a space is refused. A number is taken as it is.
std::string cuitRefusal(const Value& cuit, std::string_view position) {
  std::string digits;
  double n = 0;
  if (cuit.isNumber()) {
    n = cuit.num();
  } else if (cuit.isText()) {
    for (char c : cuit.str()) {
      if (c == '-') continue;
      if (c != ' ' && (c < '0' || c > '9')) return CP("CUIT Inválido: Sólo Números");
      digits += c;
    }
    n = tables::val(digits);
  }
  // A zero or blank CUIT is required only for tax position "I". For every other position it
  // passes.
  if (n == 0) {
    if (trimBoth(position) == "I") return CP("CUIT Obligatorio Para Responsable Inscripto");
    return {};
  }
  // Formatted at width 11. A leading space means fewer than 11 digits, a '*' means more, and a '.'
  // means a fraction; each is refused.
  const std::string s = tables::str(n, 11);
  if (n < 0 || s[0] == ' ' || s[0] == '*' || s.find('.') != std::string::npos)
    return CP("CUIT Inválido: Debe Tener 11 Dígitos");
  // Check digit: each of the first ten digits is weighted 5,4,3,2,7,6,5,4,3,2. With r the sum mod
  // 11, the digit is 11−r, and 0 when r is 0 or 1. Example: 2012345678 sums to 148, 148 mod 11 is
  // 5, so the eleventh digit must be 6.
  static const int kWeights[] = {5, 4, 3, 2, 7, 6, 5, 4, 3, 2};
  int sum = 0;
  for (int i = 0; i < 10; ++i) sum += (s[size_t(i)] - '0') * kWeights[i];
  const int r = sum % 11;
  const int check = r <= 1 ? 0 : 11 - r;
  if (s[10] - '0' != check) return CP("CUIT Inválido: Dígito Verificador Incorrecto");
  return {};
}

// The tax position of the form, POSICION2, decides whether a blank CUIT is refused.
bool VALCUIT(const Value& cuit) {
  Frame f("VALCUIT");
  const std::string why = cuitRefusal(cuit, text("POSICION2"));
  if (why.empty()) return true;
  f.line(__LINE__);
  CARTEL_1(why);
  return false;
}

// The comparison is in upper case (CP850), trimmed. A blank locality is refused, and so is any
// locality when localida cannot be opened, with a message.
bool OK_LOC(std::string_view locality) {
  Frame f("OK_LOC");
  const std::string wanted = tables::upperCp850(trimBoth(locality));
  if (wanted.empty()) return false;
  glue::KeepAlias keep;
  if (!openLookup("localida")) {
    keep.restoreNow();
    f.line(__LINE__);
    CARTEL_1("No Se Puede Verificar La Localidad: Falta LOCALIDA.DBF o LOCALIDA.CDX");
    return false;
  }
  tables::WorkArea& wa = ctx().areas().current();
  const int fi = wa.fieldIndex("LOCALIDAD");
  bool found = false;
  // From the seek position, entries are read while they begin with the wanted text. The first
  // exact match answers true. "SAN" stops at the first entry not starting with "SAN".
  if (fi >= 0 && wa.seek(Value::text(wanted), false)) {
    for (; !wa.eof(); wa.skip()) {
      const std::string l = tables::upperCp850(trimBoth(wa.get(fi).str()));
      if (l.compare(0, wanted.size(), wanted) != 0) break;
      if (l == wanted) {
        found = true;
        break;
      }
    }
  }
  // The lookup area is closed in every outcome, including when the seek fails.
  wa.close();
  return found;
}

bool OK_PREPA(std::string_view code) { return lookupCode("tbl_prep", code); }
bool OK_PIEL(std::string_view code) { return lookupCode("piel", code); }

// Only with the obli_ma_te setting on: the mail must contain "@" and the first telephone must not
// be blank.
bool OTROS_CL() {
  Frame f("OTROS_CL");
  if (!settingYes("obli_ma_te")) return true;
  if (contains(text("MAIL2"), "@") && !trimBoth(text("TEL2")).empty()) return true;
  f.line(__LINE__);
  CARTEL_1(CP("Valores De Teléfono o Mail Inválidos, No Se Realizan Los Cambios!"));
  return false;
}

// Its false sends editCustomer back into the form. The message is skipped when the form was left
// with the host's Esc key, since that exit is handled by the caller.
bool OTROS_CL2() {
  Frame f("OTROS_CL2");
  if (!settingYes("obli_ma_te2")) return true;
  if (!trimBoth(text("LOCALIDAD2")).empty() && !trimBoth(text("SEXO2")).empty() &&
      !trimBoth(text("TEL2")).empty())
    return true;
  if (scr::lastKey() != hostKey("ESCAPAR", key::kEsc)) {
    f.line(__LINE__);
    CARTEL_1(CP("Valores De Localidad, Sexo o Telefono Inválidos!  <ESC> Sale Sin Grabar"));
  }
  return false;
}

// ---- Entry and exit actions ------------------------------------------------------------------

namespace {
// Holds the screen region under the document-type box. PONE_TDOC fills it and SACA_TDOC gives it
// back once. A second PONE_TDOC before SACA_TDOC replaces the saved region.
std::unique_ptr<scr::Saved>& typeBox() {
  static std::unique_ptr<scr::Saved> saved;
  return saved;
}
}  // namespace

// Entry action of the document type field. For tax position "I" with a blank document, the
// document becomes "1", before the box of the two types is drawn.
bool PONE_TDOC() {
  if (trimBoth(text("DOCUMENTO2")).empty() && trimBoth(text("POSICION2")) == "I")
    setText("DOCUMENTO2", "1", 20);
  typeBox() = scr::save(4, 12, 7, 16);
  scr::clear(4, 12, 7, 16);
  scr::frame(4, 12, 7, 16, 1);
  scr::writeAt(5, 13, "DNI");
  scr::writeAt(6, 13, "CUI");
  return true;
}

bool SACA_TDOC() {
  if (typeBox()) {
    scr::restore(*typeBox());
    typeBox().reset();
  }
  return true;
}

// Pushes F1 into the keyboard only when cuites_r.dbf exists; otherwise it does nothing. Always
// true.
bool PONE_ALIC2() {
  if (glue::fileExists("cuites_r.dbf")) console::con().pushKeys({key::kF1}, false);
  return true;
}

// Active only when the environment variable VORANE is "SI". A zone already entered is kept, and
// the cashier is told to set it to 0 first.
bool GET_ZONA() {
  Frame f("GET_ZONA");
  if (tables::environment("VORANE") != "SI") return true;
  if (number("ZONA2") != 0) {
    f.line(__LINE__);
    CARTEL_1(CP("Debe Poner el Campo en Cero Para el Cálculo Automático de Zona!"));
    return true;
  }
  double zone = 0;
  // With ENVIOS "SI", calles is searched by street name. Among its entries for that street, the
  // first range holding the door with a matching side gives the zone. Example: door 1234 in
  // 1200–1299 with side "PAR" matches, since 1234 is even. A door that is not a number reads as 0,
  // which counts as even.
  if (tables::environment("ENVIOS") == "SI") {
    const std::string street = tables::upperCp850(trimBoth(text("CALLE2")));
    const long door = long(tables::val(text("PUERTA2")));
    glue::KeepAlias keep;
    if (!street.empty() && glue::fileExists("calles.dbf") && glue::fileExists("calles2.cdx")) {
      ctx().areas().select(0);
      if (NETUSE("calles")) {
        glue::addBag("calles2.cdx");
        tables::WorkArea& wa = ctx().areas().current();
        if (wa.seek(Value::text(street), false)) {
          for (; !wa.eof() && zone == 0; wa.skip()) {
            if (tables::upperCp850(trimBoth(wa.get("NOM_GRABAR").str())) != street) break;
            const long from = long(wa.get("DESDE").num()), to = long(wa.get("HASTA").num());
            const std::string side = trimBoth(wa.get("VEREDA").str());
            const bool sideOk = side == "AMBAS" || (side == "IMPAR" && door % 2 != 0) ||
                                (side == "PAR" && door % 2 == 0);
            if (door >= from && door <= to && sideOk) zone = wa.get("ZONA").num();
          }
        }
        wa.close();
      }
    }
  } else {
    zone = 90;
  }
  // The zone field is being entered: its shown value changes too.
  console::Form* form = console::con().activeForm();
  // Assigning the variable alone would not change the value the form shows while ZONA2 is being
  // entered.
  if (form && form->currentName() == "ZONA2")
    form->setCurrentValue(Value::number(zone));
  else
    setVar("ZONA2", Value::number(zone));
  f.line(__LINE__);
  // Zone 0 means no range matched, and a message says so. Otherwise Enter is queued so that the
  // form moves past the zone field.
  if (zone == 0)
    CARTEL_1(CP("Dirección Fuera de Alcance!"));
  else
    console::con().pushKeys({key::kEnter}, false);
  return true;
}

// Whole years between the birth date and today, as 3-wide text. The year difference is reduced by
// one when this year's birthday is still ahead. Example: born in month 6, today month 3 of 34
// years later: advanced is still to come, so 33.
std::string EDAD(tables::Date birth) {
  const tables::Date today = clock().today();
  int by = 0, bm = 0, bd = 0, ty = 0, tm = 0, td = 0;
  tables::splitDate(birth, &by, &bm, &bd);
  tables::splitDate(today, &ty, &tm, &td);
  int years = ty - by;
  if (birth != tables::kEmptyDate) {
    // The birth date advanced by that many years (29 February to the 28th).
    int y = by + years, m = bm, d = bd;
    tables::Date advanced = tables::makeDate(y, m, d);
    // makeDate gives the empty date for a day that does not exist, so 29 February in a common year
    // becomes the 28th.
    if (advanced == tables::kEmptyDate) advanced = tables::makeDate(y, m, 28);
    if (advanced > today) --years;
  }
  // Over 150 shows as 0. A negative result, a birth date after today, has a century added, so −5
  // becomes 95.
  if (years > 150) years = 0;
  if (years < 0) years += 100;
  return tables::str(double(years), 3);
}

// A FEC_NAC2 that is not a date is shown as the age of the empty date.
bool SAYEDAD(int row, int col) {
  const Value b = var("FEC_NAC2");
  scr::writeAt(row, col, EDAD(b.isDate() ? b.date() : tables::kEmptyDate), "gr+/b");
  return true;
}

// ---- The identity card -------------------------------------------------------------------------

IdCard readIdCard(std::string_view scan) {
  IdCard c;
  std::string s(scan);
  for (char& ch : s) {
    if (ch == '"') ch = '@';
    if (ch == '-') ch = '/';
  }
  s = trimBoth(s);
  if (s.empty() || (s[0] != '@' && s[0] != '0') || s.size() <= 50 || !contains(s, "/")) return c;
  c.card = true;
  std::vector<size_t> at;
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] == '@') at.push_back(i);
  // Field k lies between the k-th and the (k+1)-th "@".
  auto fieldK = [&](size_t k) -> std::string {
    if (k < 1 || k > at.size()) return {};
    const size_t from = at[k - 1] + 1;
    const size_t to = k < at.size() ? at[k] : s.size();
    return trimBoth(s.substr(from, to - from));
  };
  // The two kinds of code put the fields at different positions. For example, the surname is field
  // 1 when the scan begins with '0', and field 4 when it begins with '@'.
  const bool newForm = s[0] == '0';
  c.surname = fieldK(newForm ? 1 : 4);
  c.names = fieldK(newForm ? 2 : 5);
  c.sex = fieldK(newForm ? 3 : 8);
  const std::string birth = fieldK(newForm ? 6 : 7);
  std::string doc = fieldK(newForm ? 4 : 1);
  // The letters M and F are removed from the document field, leaving its digits.
  doc.erase(std::remove_if(doc.begin(), doc.end(), [](char ch) { return ch == 'M' || ch == 'F'; }),
            doc.end());
  c.document = trimBoth(doc);
  auto num = [&](size_t from, size_t len) { return int(tables::val(sub(birth, from, len))); };
  // The birth field is read as dd/mm/yyyy: characters 1–2 day, 4–5 month, 7–10 year. A non-empty
  // field that gives no valid date, or is shorter than 10, is kept in badBirth.
  if (birth.size() >= 10) c.birth = tables::makeDate(num(7, 4), num(4, 2), num(1, 2));
  if (!birth.empty() && c.birth == tables::kEmptyDate) c.badBirth = birth;
  return c;
}

// Bound to F5 by editCustomer. It acts only while the document field is being edited and always
// returns 0. It fills the name, sex, birth date and document from a scanned card, and sets
// DNI_LEIDO, which makes editCustomer treat the customer as changed.
int DESDO_DNI() {
  Frame f("DESDO_DNI");
  if (scr::formFieldName() != "DOCUMENTO2") {
    f.line(__LINE__);
    CARTEL_1(CP("Sólo Cuando Esta Parado En Documento!"));
    return 0;
  }
  auto saved = scr::save(10, 0, 12, 79);
  const std::string colour = scr::colour();
  scr::setColour("w+/g");
  scr::clear(10, 0, 12, 79);
  scr::frame(10, 0, 12, 79, 1);
  scr::writeAt(11, 1, "Escanee DNI");
  // An 80-wide private buffer, edited through the @S66 picture so a long scan fits the box.
  ctx().memvars.makePrivate("DNI_SCAN", Value::text(std::string(80, ' ')));
  scr::FieldEdit fe;
  fe.row = 11;
  fe.col = 13;
  fe.var = "DNI_SCAN";
  fe.picture = "@S66";
  f.line(__LINE__);
  const bool ok = scr::editField(fe);
  scr::setColour(colour);
  scr::restore(*saved);
  if (!ok) return 0;
  const IdCard card = readIdCard(text("DNI_SCAN"));
  if (!card.card) {
    f.line(__LINE__);
    CARTEL_1("DNI Invalido!");
    return 0;
  }
  // A birth date that is no date means the code was misread: nothing of it
  // is taken, the cashier scans again.
  if (!card.badBirth.empty()) {
    f.line(__LINE__);
    CARTEL_1(CP("DNI Invalido! Fecha De Nacimiento: ") + card.badBirth);
    return 0;
  }
  setText("NOM_AFI2", card.surname, 30);
  setText("NOM_AFI3", card.names, 20);
  setText("SEXO2", card.sex, 1);
  setVar("FEC_NAC2", Value::date(card.birth));
  setText("DOCUMENTO2", card.document, 20);
  setVar("DNI_LEIDO", Value::logical(true));
  // The document field is the one being edited: it shows the new value.
  if (console::Form* form = console::con().activeForm()) form->setCurrentValue(var("DOCUMENTO2"));
  // Through the fields (each shows and checks its new value), then back to
  // the first one.
  std::vector<int> keys(18, key::kEnter);
  keys.push_back(29);
  console::con().pushKeys(keys, false);
  scr::beep(1500, 2);
  return 0;
}

// Edits the points stored in NUMTAR2 of the record on screen and commits them at once, outside the
// form's save. NUMTAR22 is updated too, so editCustomer's snapshot comparison sees a change in
// points.
void MO_PU() {
  Frame f("MO_PU");
  f.line(__LINE__);
  if (!PUEDE(93)) return;
  tables::WorkArea& wa = ctx().areas().current();
  // A new customer (end of file) or a table without NUMTAR2 has no points to change.
  if (!wa.used() || wa.eof() || wa.fieldIndex("NUMTAR2") < 0) {
    f.line(__LINE__);
    CARTEL_1("Grabe Primero El Cliente: No Hay Puntaje Para Modificar!");
    return;
  }
  auto saved = scr::save(11, 28, 13, 55);
  scr::clear(11, 28, 13, 55);
  scr::frame(11, 28, 13, 55, 1);
  scr::writeAt(12, 30, "Puntaje Actual");
  const std::string points = padCut(wa.get("NUMTAR2").str(), 9);
  ctx().memvars.makePrivate("PUNTAJE", Value::text(points));
  scr::FieldEdit fe;
  fe.row = 12;
  fe.col = 45;
  fe.var = "PUNTAJE";
  f.line(__LINE__);
  const bool ok = scr::editField(fe);
  scr::restore(*saved);
  if (!ok) return;
  f.line(__LINE__);
  RBLOQUEO2();
  wa.put("NUMTAR2", Value::text(text("PUNTAJE")));
  wa.commit();
  wa.unlock();
  setVar("NUMTAR22", wa.get("NUMTAR2"));
}

// Bound to F3 by MODICLI. It queues Ctrl+W except while the field named ES_OK is current.
void TOCADO() {
  if (scr::formFieldName() == "ES_OK") return;
  console::con().pushKeys({key::kCtrlW}, true);
}

// ---- The register screen ------------------------------------------------------------------------

namespace {

// The register's bags in the order that gives the order positions 1 to 8.
const char* const kRegisterBags[] = {"reg_afi2", "reg_afi4", "reg_afi1", "reg_afi3",
                                     "reg_afi5", "reg_afi6", "reg_afi7", "reg_afi8"};
const char* const kAccountBags[] = {"cta_enc3", "cta_enc2", "cta_enc1"};

// Position 6 has no label. Its blank text is still written over the previous label.
const char* orderLabel(int order) {
  switch (order) {
    case 1:
      return "F3=Nombre       ";
    case 2:
      return "F3=Nº Cliente   ";
    case 3:
      return "F3=Dirección    ";
    case 4:
      return "F3=Teléfono     ";
    case 5:
      return "F3=Nº Af_OS3    ";
    case 7:
      return "F3=Tar. Afinidad";
    case 8:
      return "F3=Documento    ";
    default:
      return "";
  }
}

// Cycles 1,2,3,4,5,7,8, then back to 1: position 6 is skipped. Any value outside 1–8 restarts at
// 1.
int nextOrder(int order) {
  switch (order) {
    case 5:
      return 7;
    case 8:
      return 1;
    default:
      return order >= 1 && order < 8 ? order + 1 : 1;
  }
}

// The files of the register the screen needs, those missing joined.
std::string missingRegisterFiles() {
  std::string missing;
  auto need = [&](const std::string& f) {
    if (!glue::fileExists(f)) missing += (missing.empty() ? "" : " ") + f;
  };
  need("reg_afi.dbf");
  for (const char* b : kRegisterBags) need(std::string(b) + ".cdx");
  return missing;
}

// The account bags missing beside cta_enc.dbf ("" when it has them all, or
// when there is no cta_enc.dbf: then no customer has an account).
std::string missingAccountFiles() {
  if (!glue::fileExists("cta_enc.dbf")) return {};
  std::string missing;
  for (const char* b : kAccountBags)
    if (!glue::fileExists(std::string(b) + ".cdx"))
      missing += (missing.empty() ? "" : " ") + std::string(b) + ".cdx";
  return missing;
}

// Opens the customer accounts in a free area as CUENTACO with their bags
// (or selects them when the host has them open). False when they cannot be
// opened; `opened` tells whether this call opened them.
bool openAccounts(bool& opened) {
  opened = false;
  auto& areas = ctx().areas();
  if (areas.select("CUENTACO")) return true;
  if (!glue::fileExists("cta_enc.dbf") || !missingAccountFiles().empty()) return false;
  areas.select(0);
  if (!NETUSE("cta_enc", "CUENTACO")) return false;
  for (const char* b : kAccountBags) glue::addBag(std::string(b) + ".cdx");
  opened = true;
  return true;
}

// Whether the customer has a current account (true when that cannot be
// told: the accounts could not be opened).
bool hasAccount(double code) {
  if (!glue::fileExists("cta_enc.dbf")) return false;
  glue::KeepAlias keep;
  bool opened = false;
  if (!openAccounts(opened)) return true;
  tables::WorkArea& wa = ctx().areas().current();
  const uint32_t at = wa.recno();
  const int order = orderPosition(wa);
  const bool found = wa.setOrder("CTA_ENC3") && wa.seek(Value::number(code), false);
  if (opened) {
    wa.close();
  } else {
    wa.setOrder(order);
    wa.go(at);
  }
  return found;
}

// Copies the customer's name into each of its accounts (not those whose
// name holds "--"), each under its record lock.
void renameAccounts(double code, const std::string& name) {
  Frame f("RENOMBRA_CTAS");
  glue::KeepAlias keep;
  bool opened = false;
  f.line(__LINE__);
  if (!openAccounts(opened)) return;
  tables::WorkArea& wa = ctx().areas().current();
  const uint32_t at = wa.recno();
  const int order = orderPosition(wa);
  // tables::fail is called when the accounts lack the CTA_ENC3 order, before any account is
  // touched.
  if (!wa.setOrder("CTA_ENC3")) tables::fail("set order", wa.path(), "no existe la orden CTA_ENC3");
  const int nombre = wa.fieldIndex("NOMBRE");
  const std::string wanted = padCut(name, size_t(wa.field(nombre).length));
  for (wa.seek(Value::number(code), false); !wa.eof() && wa.get("CODCLI").num() == code;
       wa.skip()) {
    const std::string now = wa.get(nombre).str();
    if (contains(now, "--") || now == wanted) continue;
    f.line(__LINE__);
    // The code and the "--" mark are tested again on the locked record, since another station may
    // have changed it since the unlocked read.
    RBLOQUEO2();  // the record is read again under the lock
    const std::string locked = wa.get(nombre).str();
    if (wa.get("CODCLI").num() == code && !contains(locked, "--"))
      wa.put(nombre, Value::text(wanted));
    wa.unlock();
  }
  if (opened) {
    wa.close();
  } else {
    wa.setOrder(order);
    wa.go(at);
  }
}

// State of one MODICLI run: the layout ("0", "1" or "2"), the order position in use, and the
// compiled cliente_esp condition, which is null when the setting is blank.
struct Screen {
  std::string layout;
  int order = 1;
  tables::ExpressionPtr special;  // cliente_esp, compiled once
};

// Clears rows 1 to the bottom, shows the order label and the BORRADO or *NUEVA* marker, then lets
// the layout write its labels and add its fields to form.
void drawScreen(tables::WorkArea& wa, const Screen& s, console::Form& form) {
  scr::setColour(ctxText("NORMAL"));
  scr::clear(1, 0, scr::maxRow(), scr::maxCol());
  scr::writeAt(1, 47, CP(orderLabel(s.order)), "gr+/b");
  if (!wa.eof() && wa.deleted()) scr::writeAt(1, 25, "BORRADO", ctxText("REVERSO"));
  if (wa.eof()) scr::writeAt(1, 35, "*NUEVA*");
  customerPanel(form, s.layout);
  scr::writeAt(23, 13, "PgUp=Anterior PgDn=Siguiente Enter=Modificar F2=Buscar");
  scr::writeAt(24, 8, "Home=Primera End=Ultima Insert=Nueva Delete=Borrar");
  scr::writeAt(24, 59, "F5=Escanear DNI");
}

// Whether the customer on screen is special by the setting's condition. A
// condition that cannot be evaluated on this record is said, and counts as
// special (the right to change special customers is then needed).
bool isSpecial(const Screen& s) {
  if (!s.special) return false;
  try {
    return s.special->test(ctx());
  } catch (const tables::ExpressionError& e) {
    CARTEL_1(CP("Condición cliente_esp: ") + tables::causeOf(e));
    return true;
  }
}

// The values in customerValueNames order. sameValues compares them pairwise by type. Values of a
// type other than C, N, D or L always count as equal.
std::vector<Value> snapshot() {
  std::vector<Value> v;
  for (const std::string& n : customerValueNames()) v.push_back(var(n));
  return v;
}
bool sameValues(const std::vector<Value>& a, const std::vector<Value>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].type() != b[i].type()) return false;
    switch (a[i].type()) {
      case tables::Type::C:
        if (a[i].str() != b[i].str()) return false;
        break;
      case tables::Type::N:
        if (a[i].num() != b[i].num()) return false;
        break;
      case tables::Type::D:
        if (a[i].date() != b[i].date()) return false;
        break;
      case tables::Type::L:
        if (a[i].log() != b[i].log()) return false;
        break;
      default:
        break;
    }
  }
  return true;
}

bool saveNew(tables::WorkArea& wa) {
  Frame f("ALTA_CLIENTE");
  // The number first: without it no record is appended.
  f.line(__LINE__);
  // The counter is taken before APENDIZAR. A zero code means no CL counter, and then nothing is
  // appended.
  const double code = TOMANUM1("CL");
  if (code == 0) {
    f.line(__LINE__);
    CARTEL_1(CP("No Existe El Contador CL En NUMEROS.DBF: El Cliente No Se Da De Alta!"));
    return false;
  }
  // VDDR2 takes the host's VDDR, so the number kept in OCUPACION characters 17–20 is the current
  // one.
  setVar("VDDR2", Value::number(ctxNumber("VDDR")));
  f.line(__LINE__);
  APENDIZAR("alta del cliente " + std::string(tables::ltrim(tables::str(code, 8))));
  RBLOQUEO2();
  const tables::Date today = DATE1();
  wa.put("CODCLI", Value::number(code));
  wa.put("FEC_ALTA", Value::date(today));
  REEMPLA_CL(true);
  wa.put("VENTAR2", Value::date(today));
  wa.put("CODTAR2", Value::number(ctxNumber("VDDR")));
  wa.unlock();
  return true;
}

// The account bags are checked before the lock and the first write. A failure then leaves the
// record unchanged, instead of changed with its accounts left unrenamed.
bool saveExisting(tables::WorkArea& wa) {
  Frame f("MODI_CLIENTE");
  const double code = wa.get("CODCLI").num();
  // Everything the save needs is checked before its first write.
  const std::string missing = code > 0 ? missingAccountFiles() : std::string();
  if (!missing.empty()) {
    f.line(__LINE__);
    CARTEL_1("Falta " + missing + ": No Se Guardan Los Cambios!");
    return false;
  }
  // A VDDR2 of 0 takes the host's VDDR; any other value is kept.
  if (number("VDDR2") == 0) setVar("VDDR2", Value::number(ctxNumber("VDDR")));
  f.line(__LINE__);
  RBLOQUEO2();
  REEMPLA_CL(false);
  wa.put("VENTAR2", Value::date(DATE1()));
  wa.put("CODTAR2", Value::number(ctxNumber("VDDR")));
  wa.unlock();
  if (code > 0) {
    f.line(__LINE__);
    renameAccounts(code, std::string(tables::rtrim(wa.get("NOMBRE").str())));
  }
  return true;
}

// Enter: changes the customer on screen or creates the new one.
void editCustomer(tables::WorkArea& wa, const Screen& s) {
  Frame f("MODI_ALTA");
  const bool isNew = wa.eof();
  const double code = wa.get("CODCLI").num();
  f.line(__LINE__);
  // A confirmation is asked for codes other than 0 and 999999. After it, the permission, NOTOCAR,
  // special-customer and account checks each end the edit with nothing changed.
  if (code != 0 && code != 999999 &&
      !CARTEL_1G_yes(CP("Va A Modificar Datos De Un Cliente Existente, Continúa?")))
    return;
  f.line(__LINE__);
  if (!PUEDE(123)) return;
  f.line(__LINE__);
  if (contains(wa.get("TIMBRE").str(), "NOTOCAR")) {
    CARTEL_1("Prohibido Modificar Este Cliente!");
    return;
  }
  if (isSpecial(s) && !PUEDE(156)) {
    f.line(__LINE__);
    CARTEL_1("No Tiene Permisos Para Modificar Este Cliente!");
    return;
  }
  if (code > 0 && hasAccount(code) && !PUEDE(158)) {
    f.line(__LINE__);
    CARTEL_1("No Tiene Permisos Para Modificar Clientes Con Cta. Cte.!");
    return;
  }
  ctx().memvars.makePrivate("DNI_LEIDO", Value::logical(false));
  const std::vector<Value> before = snapshot();
  bool restart = false;
  // The routine is copied, so the F1 binding does not hold a pointer into the routine table. It is
  // called with the single argument "MODICLI".
  if (const tables::Routine* lab8 = ctx().findRoutine("LAB8")) {
    const tables::Routine fn = *lab8;
    scr::bindKey(key::kF1, [fn] {
      std::vector<Value> args{Value::text("MODICLI")};
      std::vector<std::string> refs(1);
      tables::RoutineCall call{args, refs};
      fn(ctx(), call);
    });
  }
  scr::bindKey(hostKey("F4", key::kF4), [] { MO_PU(); });
  scr::bindKey(hostKey("F5", key::kF5), [] { DESDO_DNI(); });
  // Key 29 after a card was read: edit again from the first field.
  scr::bindKey(29, [&restart] {
    restart = true;
    console::con().pushKeys({key::kCtrlW}, false);
  });
  scr::setCursor(scr::Cursor::Normal);
  bool escaped = false;
  // Each pass builds a fresh form. A restart from a scanned card starts it over. Esc ends the
  // edit, and an OTROS_CL2 refusal shows the form again.
  for (;;) {
    restart = false;
    ProgramVars vars;
    console::Form form(console::con(), vars, formOptions());
    drawScreen(wa, s, form);
    scr::writeAt(1, 15, "MODIFICA");
    f.line(__LINE__);
    const bool ok = form.read();
    if (restart) continue;
    if (!ok) {
      escaped = true;
      break;
    }
    f.line(__LINE__);
    if (OTROS_CL2()) break;
  }
  if (ctx().findRoutine("LAB8")) scr::bindKey(key::kF1, nullptr);
  scr::bindKey(hostKey("F4", key::kF4), nullptr);
  scr::bindKey(hostKey("F5", key::kF5), nullptr);
  scr::bindKey(29, nullptr);
  scr::setCursor(scr::Cursor::None);
  if (escaped) {
    // A new customer left with Esc moves back to the last record, out of the blank *NUEVA*
    // position.
    if (isNew) wa.goBottom();
    f.line(__LINE__);
    CARTEL_1("No Se Guardan Los Cambios!");
    return;
  }
  // Changed means any form value differs from before the edit, or a card was read whose document
  // is at least 10000. A scan giving the same values is therefore still saved.
  const bool changed =
      !sameValues(before, snapshot()) || (var("DNI_LEIDO").isLogical() && var("DNI_LEIDO").log() &&
                                          tables::val(text("DOCUMENTO2")) >= 10000);
  bool saved = false;
  f.line(__LINE__);
  // A save needs a surname, the cashier's yes, and, except in layout "1", OTROS_CL. A new customer
  // not saved returns to the last record.
  if (changed && !trimBoth(text("NOM_AFI2")).empty() &&
      CARTEL_1G_yes("Guarda las Modificaciones?") && (s.layout == "1" || OTROS_CL()))
    saved = isNew ? saveNew(wa) : saveExisting(wa);
  if (!saved && isNew) {
    wa.goBottom();
    f.line(__LINE__);
    CARTEL_1(CP("No Se Guardarán Los Cambios!"));
  }
}

// Alt+X: a new code for the customer on screen.
void changeCode(tables::WorkArea& wa) {
  Frame f("CAMBIA_CODCLI");
  auto saved = scr::save(10, 20, 12, 60);
  scr::clear(10, 20, 12, 60);
  scr::frame(10, 20, 12, 60, 1);
  scr::writeAt(11, 22, CP(" Código Nuevo "));
  const int width = wa.field(wa.fieldIndex("CODCLI")).length;
  ctx().memvars.makePrivate("COD_NUEVO", Value::number(0));
  scr::FieldEdit fe;
  fe.row = 11;
  fe.col = 37;
  fe.var = "COD_NUEVO";
  // The picture allows at most 10 nines, fewer when CODCLI is narrower. For a width-8 field it is
  // "99999999".
  fe.picture = std::string(size_t(std::min(width, 10)), '9');
  // Refuses zero or negative codes. The host's OK_CLI decides whether a code is in use, from a
  // logical true or a non-zero number.
  fe.valid = [] {
    const double n = number("COD_NUEVO");
    if (n <= 0) return false;
    const Value used = callHostEntry("OK_CLI", {Value::number(n)});
    const bool inUse = used.isLogical() ? used.log() : used.isNumber() && used.num() != 0;
    if (inUse) CARTEL_1(CP("Ese Código Ya Está En Uso!"));
    return !inUse;
  };
  f.line(__LINE__);
  const bool ok = scr::editField(fe);
  scr::restore(*saved);
  if (!ok) return;
  const double code = number("COD_NUEVO");
  f.line(__LINE__);
  RBLOQUEO2();
  const double old = wa.get("CODCLI").num();
  wa.put("CODCLI", Value::number(code));
  wa.unlock();
  // Each change adds a line: date|time|VDDR (width 4)|old code (width 8)|new code (width 8).
  PUTLOGTXT("log_chcl.txt", tables::dtoc(DATE1(), ctx().settings.dateStyle) + "|" + timeText() +
                                "|" + tables::str(ctxNumber("VDDR"), 4) + "|" +
                                tables::str(old, 8) + "|" + tables::str(code, 8));
  f.line(__LINE__);
  CARTEL_1(CP("Se Modificó El Codigo De Este Cliente A: ") +
           std::string(tables::ltrim(tables::str(code, 8))));
}

}  // namespace

// Layouts other than "1" and "2", blank included, become "0". The five settings the layouts and
// checks read are made private, so they last only for this call.
void MODICLI(std::string_view layoutIn) {
  Frame f("MODICLI");
  Screen s;
  s.layout = trimBoth(layoutIn);
  if (s.layout != "1" && s.layout != "2") s.layout = "0";
  f.line(__LINE__);
  if (!PUEDE(17)) return;
  auto& m = ctx().memvars;
  m.makePrivate("CAR_PRO_CLI", Value::text(GET_INI("car_pro_cli", "0", "*@+")));
  m.makePrivate("OBLI_MA_TE", Value::logical(settingYes("obli_ma_te")));
  m.makePrivate("OBLI_MA_TE2", Value::logical(settingYes("obli_ma_te2")));
  m.makePrivate("CLIENTE_MAY", Value::logical(settingYes("cliente_may")));
  m.makePrivate("NO_CALLE_57", Value::logical(settingYes("no_calle_57")));
  const std::string special = trimBoth(GET_INI("cliente_esp", "0", ""));
  s.order = int(tables::val(GET_INI("orden_abm_cli", "0", "1")));

  auto& areas = ctx().areas();
  // The register is opened here only when no area has the alias REG_AFI. That flag decides, on
  // leaving, between closing everything and handing the host's area back.
  const bool openedHere = areas.byAlias("REG_AFI") == nullptr;
  const std::string keepAlias = glue::currentAlias();
  const std::string keepColour = scr::colour();
  if (openedHere) {
    const std::string missing = missingRegisterFiles();
    if (!missing.empty()) {
      f.line(__LINE__);
      CARTEL_1("Faltan Archivos Del Registro De Clientes: " + missing);
      return;
    }
  }
  // Whatever happens from here on, the screen, the settings and the keys
  // are given back.
  auto savedScreen = scr::save(0, 0, scr::maxRow(), scr::maxCol());
  auto& st = ctx().settings;
  const bool keepSoft = st.softSeek, keepDeleted = st.deleted;
  const scr::Cursor keepCursor = scr::cursor();
  // Not while a run-time error goes up: the program frame then takes back
  // what is pending instead of having it written by a close.
  struct Leave {
    std::function<void()> fn;
    // Counted at construction, so the destructor runs fn only when no new exception has begun
    // unwinding since then.
    int pending = std::uncaught_exceptions();
    ~Leave() {
      if (std::uncaught_exceptions() == pending) fn();
    }
  } leave{[&] {
    scr::bindKey(hostKey("F3", key::kF3), nullptr);
    tables::WorkArea* reg = areas.byAlias("REG_AFI");
    if (reg) reg->unlock();
    // When the host had the register open, its alias and colour are restored, and TECLA and
    // CODCLI2 tell it that the screen ended with Enter on the customer shown.
    if (openedHere) {
      CERRARTODO();
    } else {
      if (!keepAlias.empty()) areas.select(keepAlias);
      scr::setColour(keepColour);
      setVar("TECLA", Value::number(hostKey("ENTER", key::kEnter)));
      if (reg) setVar("CODCLI2", reg->get("CODCLI"));
    }
    st.softSeek = keepSoft;
    st.deleted = keepDeleted;
    scr::restore(*savedScreen);
    scr::setCursor(keepCursor);
  }};
  // Soft seek is on so that a search lands on the nearest customer, and deleted records stay
  // visible so they can be recalled. Both are restored by leave.
  st.softSeek = true;
  st.deleted = false;
  scr::setCursor(scr::Cursor::None);
  scr::bindKey(hostKey("F3", key::kF3), [] { TOCADO(); });

  if (openedHere) {
    areas.select(1);
    f.line(__LINE__);
    if (!NETUSE("reg_afi")) ALARMA();
    for (const char* b : kRegisterBags) glue::addBag(std::string(b) + ".cdx");
  } else {
    areas.select("REG_AFI");
  }
  tables::WorkArea& wa = areas.current();
  const std::string missing = missingCustomerFields();
  if (!missing.empty()) {
    f.line(__LINE__);
    CARTEL_3("Al Registro De Clientes (REG_AFI.DBF) Le Faltan Campos:", missing,
             "Presione Una Tecla Para Continuar");
    return;
  }
  if (!special.empty()) {
    // Compiled once, against the register; a value is never pasted into it.
    std::string why;
    try {
      s.special = tables::compileExpression(special, ctx());
      // A condition whose type is undetermined (U) is accepted here. isSpecial reports any later
      // failure on each record.
      if (s.special->type() != tables::Type::L && s.special->type() != tables::Type::U)
        why = CP("no da un valor lógico");
    } catch (const tables::ExpressionError& e) {
      why = tables::causeOf(e);
    }
    if (!why.empty()) {
      f.line(__LINE__);
      CARTEL_3(CP("La Condición De Cliente Especial (cliente_esp) No Es Válida:"), special, why);
      return;
    }
  }
  // An orden_abm_cli outside the area's orders leaves the area in its current order.
  if (s.order >= 1 && s.order <= wa.orderCount()) wa.setOrder(s.order);

  const int kEscape = hostKey("ESCAPAR", key::kEsc);
  // Each turn reloads the values from the current record and redraws. The form built here is used
  // only for drawing and is dropped before the key is read.
  for (;;) {
    loadCustomerValues();
    {
      ProgramVars vars;
      console::Form shown(console::con(), vars, formOptions());
      drawScreen(wa, s, shown);
    }
    f.line(__LINE__);
    const int k = TECLA_N();
    if (k == kEscape) break;
    if (k == hostKey("TEC_DELE", key::kDel)) {
      // Delete on a deleted record recalls it, so one key toggles. NOTOCAR in TIMBRE stops
      // deletion and also leaves the screen. The permission is checked again after the
      // confirmation.
      if (wa.eof() || !PUEDE(77)) continue;
      if (wa.deleted()) {
        f.line(__LINE__);
        RBLOQUEO2();
        wa.recall();
        wa.unlock();
      } else if (contains(wa.get("TIMBRE").str(), "NOTOCAR")) {
        f.line(__LINE__);
        CARTEL_1("Imposible Borrar Este Cliente!");
        break;
      } else if (CARTEL_1G_yes("Lo borra?") && PUEDE(77)) {
        f.line(__LINE__);
        RBLOQUEO2();
        wa.deleteRecord();
        wa.unlock();
      }
    } else if (k == hostKey("TEC_INSE", key::kIns)) {
      f.line(__LINE__);
      if (PUEDE(187)) {
        // goBottom followed by skip leaves the area at end of file, which the screen shows as
        // *NUEVA*, and Enter then creates it.
        wa.goBottom();
        if (!wa.eof()) wa.skip();
      }
    } else if (k == hostKey("PGUP", key::kPgUp)) {
      // Moving before the first record lands on it again, and past the last lands on the last. The
      // screen never rests on begin or end of file this way.
      if (!wa.bof()) {
        wa.skip(-1);
        if (wa.bof()) wa.goTop();
      }
    } else if (k == hostKey("PGDN", key::kPgDn)) {
      if (!wa.eof()) {
        wa.skip();
        if (wa.eof()) wa.goBottom();
      }
    } else if (k == hostKey("TEC_HOME", key::kHome)) {
      wa.goTop();
    } else if (k == hostKey("TEC_END", key::kEnd)) {
      wa.goBottom();
    } else if (k == hostKey("F2", key::kF2)) {
      f.line(__LINE__);
      BUSCA23(s.order);
    } else if (k == key::kAltX) {
      f.line(__LINE__);
      if (!wa.eof() && PUEDE(145)) changeCode(wa);
    } else if (k == hostKey("ENTER", key::kEnter)) {
      f.line(__LINE__);
      editCustomer(wa, s);
    } else if (k == hostKey("F3", key::kF3)) {
      s.order = nextOrder(s.order);
      // The label moves to the next position even when the area lacks that order; the order
      // changes only when it exists.
      if (s.order <= wa.orderCount()) wa.setOrder(s.order);
    }
  }
}

// A keyIn of 0 uses the last key pressed. With cli_x_web "S", F4 searches the register by document
// or CUIT instead of opening the full screen.
void MODICLI2(int keyIn) {
  Frame f("MODICLI2");
  const int k = keyIn ? keyIn : scr::lastKey();
  const std::string web = tables::upperAscii(trimBoth(GET_INI("cli_x_web", "0", "N")));
  if (k == hostKey("F4", key::kF4)) {
    if (web != "S") {
      f.line(__LINE__);
      MODICLI("0");
      return;
    }
    Cartel1G q;
    q.answer = Value::text(std::string(11, ' '));
    q.picture = "99999999999";
    f.line(__LINE__);
    const std::string answer = trimBoth(CARTEL_1G("DOC/CUIT", q).str());
    if (answer.empty()) return;
    // The register by document: the first record whose document is the
    // answer, walking the documents the answer begins with.
    glue::KeepAlias keep;
    auto& areas = ctx().areas();
    bool opened = false;
    if (!areas.select("REG_AFI")) {
      if (!missingRegisterFiles().empty()) return;
      areas.select(0);
      if (!NETUSE("reg_afi")) return;
      for (const char* b : kRegisterBags) glue::addBag(std::string(b) + ".cdx");
      opened = true;
    }
    tables::WorkArea& wa = areas.current();
    const int keepOrder = orderPosition(wa);
    const uint32_t at = wa.recno();
    // Order position 8, the document order, is used for the search, and the area's order and
    // record are restored afterwards unless it was opened here.
    wa.setOrder(8);
    double found = 0;
    bool any = false;
    for (wa.seek(Value::text(answer), true); !wa.eof(); wa.skip()) {
      const std::string doc = trimBoth(wa.get("DOCUMENTO").str());
      if (doc.empty() || answer.compare(0, doc.size(), doc) != 0) break;
      if (doc == answer) {
        found = wa.get("CODCLI").num();
        any = true;
        break;
      }
    }
    if (opened) {
      wa.close();
    } else {
      wa.setOrder(keepOrder);
      wa.go(at);
    }
    keep.restoreNow();
    if (any) {
      // A found customer is passed as an 8-wide code padded to 200 characters, with Enter queued
      // for the host. Otherwise the host's CLI_X_WEB receives the answer and "A".
      setVar("CODCLI2_QR", Value::text(tables::str(found, 8) + std::string(192, ' ')));
      scr::setLastKey(0);
      console::con().pushKeys({key::kEnter}, true);
    } else {
      callHostEntry("CLI_X_WEB", {Value::text(answer), Value::text("A")});
    }
    return;
  }
  const bool f8 = k == hostKey("F8", key::kF8), f9 = k == hostKey("F9", key::kF9);
  if (!f8 && !f9) return;
  // F8 (layout "1") and F9 (layout "2") work only when cli_x_web is exactly "N". A blank setting
  // also counts as not in use.
  if (web != "N") {
    f.line(__LINE__);
    CARTEL_1("Fuera De Uso!");
    return;
  }
  f.line(__LINE__);
  MODICLI(f8 ? "1" : "2");
}

// Registers each routine under the host name, with its named arguments, their types and optional
// flags, and its result type. SAYEDAD writes the age six columns right of the cursor. The values
// given last are those each host variable starts with.
void registerCustomerRoutines(PosRegistry& r) {
  r.add({"MODICLI", {{"tipo", 'C', kOptional}}, 'U', [](PosCall& c) {
           MODICLI(c.text(0, "0"));
           return Value();
         }});
  r.add({"MODICLI2", {{"tecla", 'N', kOptional}}, 'U', [](PosCall& c) {
           MODICLI2(int(c.number(0)));
           return Value();
         }});
  r.add({"REEMPLA_CL", {{"nuevo", 'L'}}, 'U', [](PosCall& c) {
           REEMPLA_CL(c.logical(0));
           return Value();
         }});
  r.add({"OK_DOCU", {}, 'L', [](PosCall&) { return Value::logical(OK_DOCU()); }});
  r.add({"OK_LEGAJO", {}, 'L', [](PosCall&) { return Value::logical(OK_LEGAJO()); }});
  r.add({"OK_NOMCLI", {{"texto", 'C'}, {"requerido", 'L', kOptional}}, 'L', [](PosCall& c) {
           return Value::logical(OK_NOMCLI(c.text(0), c.logical(1)));
         }});
  r.add({"VALCUIT", {{"cuit", 'U'}}, 'L', [](PosCall& c) {
           return Value::logical(VALCUIT(c.arg(0)));
         }});
  r.add({"OK_LOC", {{"localidad", 'C'}}, 'L', [](PosCall& c) {
           return Value::logical(OK_LOC(c.text(0)));
         }});
  r.add({"OK_PREPA", {{"codigo", 'C'}}, 'L', [](PosCall& c) {
           return Value::logical(OK_PREPA(c.text(0)));
         }});
  r.add({"OK_PIEL", {{"codigo", 'C'}}, 'L', [](PosCall& c) {
           return Value::logical(OK_PIEL(c.text(0)));
         }});
  r.add({"OTROS_CL", {}, 'L', [](PosCall&) { return Value::logical(OTROS_CL()); }});
  r.add({"OTROS_CL2", {}, 'L', [](PosCall&) { return Value::logical(OTROS_CL2()); }});
  r.add({"PONE_TDOC", {}, 'L', [](PosCall&) { return Value::logical(PONE_TDOC()); }});
  r.add({"SACA_TDOC", {}, 'L', [](PosCall&) { return Value::logical(SACA_TDOC()); }});
  r.add({"PONE_ALIC2", {}, 'L', [](PosCall&) { return Value::logical(PONE_ALIC2()); }});
  r.add({"GET_ZONA", {}, 'L', [](PosCall&) { return Value::logical(GET_ZONA()); }});
  r.add({"SAYEDAD", {}, 'L', [](PosCall&) {
           return Value::logical(SAYEDAD(scr::cursorRow(), scr::cursorCol() + 6));
         }});
  r.add(
      {"EDAD", {{"fecha", 'D'}}, 'C', [](PosCall& c) { return Value::text(EDAD(c.date(0))); }, 3});
  r.add({"DESDO_DNI", {}, 'N', [](PosCall&) { return Value::number(DESDO_DNI()); }});
  r.add({"MO_PU", {}, 'U', [](PosCall&) {
           MO_PU();
           return Value();
         }});
  r.add({"TOCADO", {}, 'U', [](PosCall&) {
           TOCADO();
           return Value();
         }});
  r.hostValue("DOC_ZAFA", Value::text(""));
  r.hostValue("CODCLI2", Value::number(0));
  r.hostValue("CODCLI2_QR", Value::text(""));
  r.hostValue("TECLA", Value::number(0));
}

}  // namespace dazad
