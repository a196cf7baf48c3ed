/*
 * The coverage rules of the till: whether a product, or any line of the current sale, needs a
 * prescription, whether a filter's tables hold a product, whether an insurer list covers it, the
 * OBLI_MAT and GET_MAT settings of the plan, and two affiliate history reports. The product comes
 * from the selected product table or the PRODUCTO alias, the plan from LIQUIDA, and the sale from
 * the host's memvars and arrays. Lookups open their tables in a free area and give back the
 * caller's alias, and where they touch the caller's tables, its order and record too. CONS_X_AFI
 * writes a history table and hands a copy to the spreadsheet export; CONS_X_AFIV prints the same
 * lines to a list.
 */
#include "toollib/coverage.h"

#include "tables/context.h"
#include "tables/error.h"
#include "tables/file_services.h"
#include "tables/work_area.h"
#include "tables/xbase_text.h"
#include "toollib/a_xls.h"
#include "toollib/clock.h"
#include "toollib/dialogs.h"
#include "toollib/ini.h"
#include "toollib/keywait.h"
#include "toollib/pos_registry.h"
#include "toollib/print_list.h"
#include "toollib/screen.h"
#include "toollib/startup.h"
#include "toollib/table_glue.h"

namespace dazad {

using tables::CP;
using tables::ctx;
using tables::Decimal;
using tables::Frame;
using tables::Value;
using tables::WorkArea;

namespace {

std::string trim(std::string_view s) { return std::string(tables::rtrim(tables::ltrim(s))); }

// The product the rules look at: the selected area when it is a product
// table, otherwise the area under the alias PRODUCTO.
WorkArea* productArea() {
  auto& areas = ctx().areas();
  WorkArea& cur = areas.current();
  // An area counts as a product table only when it has both CODIGO and PSI; otherwise the PRODUCTO
  // alias is used, which may be absent and gives null.
  if (cur.used() && cur.fieldIndex("CODIGO") >= 0 && cur.fieldIndex("PSI") >= 0) return &cur;
  return areas.byAlias("PRODUCTO");
}

Value fieldOf(WorkArea* wa, std::string_view name) {
  // A null area, a free area and a missing field all give NIL, so the rules read absent data as an
  // empty text or zero.
  if (!wa || !wa->used() || wa->fieldIndex(name) < 0) return Value();
  return wa->get(name);
}

double numberOf(const Value& v) {
  if (v.isNumber()) return v.num();
  // Text is read as a number, so "12.5" gives 12.5; dates, logicals and NIL give 0.
  if (v.isText()) return tables::val(v.str());
  return 0;
}

std::string textOf(const Value& v) { return v.isText() ? v.str() : std::string(); }

// A field of the plan under LIQUIDA (NIL without one).
Value plan(std::string_view field) { return fieldOf(ctx().areas().byAlias("LIQUIDA"), field); }

Value host(std::string_view name) {
  const Value* v = ctx().memvars.find(name);
  return v ? *v : Value();
}

// Opens `file` shared with its bag of the same name in the current area;
// false (area free) when the table is missing or held by another program.
bool openWithBag(const std::string& file) {
  if (!tables::fileExists(ctx(), tables::withDefaultExtension(file, ".dbf"))) return false;
  if (!glue::open(file, {}, tables::OpenMode::Shared)) return false;
  // The bag is optional: it is added only when a .cdx of the table's name exists.
  if (tables::fileExists(ctx(), file + ".cdx")) glue::addBag(file + ".cdx");
  return true;
}

// Walks the sale lines, each product sought in the product master by its
// code; the product table's record and order are put back afterwards.
template <typename Fn>
bool anySaleLine(Fn test) {
  auto& areas = ctx().areas();
  WorkArea* prod = areas.byAlias("PRODUCTO");
  if (!prod) return false;
  // TOPEMAX holds the number of sale lines to look at; a negative value means none.
  const double top = numberOf(host("TOPEMAX"));
  auto& arrays = ctx().arrays;
  auto cantid = arrays.find("CANTID");
  auto codig2 = arrays.find("CODIG2");
  if (cantid == arrays.end() || codig2 == arrays.end()) return false;
  const uint32_t keepRec = prod->recno();
  // The tag's name and the record are kept so the product table can be given back as the caller
  // left it.
  tables::Order* keepOrder = prod->controllingOrder();
  std::string keepTag = keepOrder ? keepOrder->name() : std::string();
  bool hit = false;
  // Without a codigo tag no line is tested, so the result is false.
  if (prod->setOrder("codigo")) {
    for (size_t i = 1; i <= size_t(std::max(0.0, top)) && !hit; ++i) {
      // A line beyond either array ends the walk, so arrays shorter than TOPEMAX are safe to read.
      if (i > cantid->second.size() || i > codig2->second.size()) break;
      if (numberOf(cantid->second[i - 1]) == 0) continue;
      // The sale code is cut or padded to 7 characters on the right, so "ABC" is sought as "ABC
      // ".
      std::string code = textOf(codig2->second[i - 1]).substr(0, 7);
      code.resize(7, ' ');
      // A code that is not in the product master skips its line without ending the walk.
      if (!prod->seek(Value::text(code), false)) continue;
      hit = test(*prod);
    }
  }
  // Order 0 is restored when the table had no controlling tag before the walk.
  if (keepTag.empty())
    prod->setOrder(0);
  else
    prod->setOrder(keepTag);
  prod->go(keepRec);
  return hit;
}

Value vaElLod(double filter, std::string_view kind, std::string_view letters, std::string_view code,
              WorkArea* product) {
  Frame f("VA_EL_LOD");
  // Filter 0 applies no restriction and is true before any table is opened.
  if (filter == 0) return Value::logical(true);
  const std::string k = tables::upperAscii(trim(kind));
  const std::string wanted = tables::upperAscii(letters);
  // The product's values, read before another area is selected.
  const std::string head = tables::str(filter, 3, 0);
  struct Look {
    char letter;
    std::string table, key;
  };
  std::vector<Look> looks;
  // Each letter present in `letters`, whatever its case, adds one lookup, and the lookups always
  // run in the order L, D, F, M, V.
  auto has = [&](char c) { return wanted.find(c) != std::string::npos; };
  if (has('L'))
    looks.push_back(
        {'L', "filt_la", head + tables::str(numberOf(fieldOf(product, "LABORA")), 4, 0)});
  if (has('D'))
    looks.push_back(
        {'D', "filt_de", head + tables::str(numberOf(fieldOf(product, "DEPTO")), 4, 0)});
  if (has('F'))
    looks.push_back(
        {'F', "filt_fa", head + tables::str(numberOf(fieldOf(product, "FAMILIA")), 5, 0)});
  if (has('M'))
    looks.push_back(
        {'M', "filt_mo", head + tables::str(numberOf(fieldOf(product, "MONODROGA")), 5, 0)});
  if (has('V')) {
    // The coverage list: FILTXDESCU, or the filter number once it is empty.
    std::string list = textOf(host("FILTXDESCU")).substr(0, 3);
    if (trim(list).empty()) {
      // The filter number is written back to FILTXDESCU, so later calls use the same list.
      list = STR_0(filter, 3);
      ctx().memvars.assign("FILTXDESCU", Value::text(list));
    }
    // The V lookup reads the list's table filt_<list> in the insurer lists' folder, keyed by the
    // filter number and the code that was passed in.
    looks.push_back({'V', "\\tvl\\vademecu\\filt_" + list, head + std::string(code)});
  }

  int hits = 0;
  {
    glue::KeepAlias keep;
    auto& areas = ctx().areas();
    areas.select(0);
    for (const Look& l : looks) {
      f.line(__LINE__);
      // Each lookup closes the previous table and opens its own in the same area; a missing table,
      // or one held by another program, counts as no hit.
      glue::close();
      if (!openWithBag(l.table)) continue;
      WorkArea& wa = areas.current();
      if (!wa.seek(Value::text(l.key), false)) continue;
      if (l.letter == 'V') {
        // A V record counts only when it carries a non-zero RECAR or DESCU; missing fields count
        // as zero.
        const bool recar = wa.fieldIndex("RECAR") >= 0 && numberOf(wa.get("RECAR")) != 0;
        const bool descu = wa.fieldIndex("DESCU") >= 0 && numberOf(wa.get("DESCU")) != 0;
        if (!recar && !descu) continue;
      }
      ++hits;
    }
    glue::close();
  }
  // Kind "I" is true when at least one table holds its key and "E" when none does; any other kind
  // returns the number 0 instead of a logical.
  if (k == "I") return Value::logical(hits > 0);
  if (k == "E") return Value::logical(hits == 0);
  return Value::number(0);
}

bool excluded997(WorkArea* product) {
  Value m = vaElLod(997, "E", "M", {}, product);
  Value fa = vaElLod(997, "E", "F", {}, product);
  // The product is excluded unless both the M and the F lookups of filter 997 find nothing; a hit
  // on either its drug or its family excludes it.
  return !(m.isLogical() && m.log() && fa.isLogical() && fa.log());
}

bool productNeedsPrescription(WorkArea* product) {
  return needsPrescription(textOf(fieldOf(product, "PSI")), textOf(fieldOf(product, "VL")));
}

}  // namespace

bool needsPrescription(std::string_view psi, std::string_view vl) {
  auto in = [](std::string_view v, std::string_view set) {
    // Only one-character values count: "2" matches the set, while "23" and the empty text do not.
    return !v.empty() && set.find(v.substr(0, 1)) != std::string_view::npos && v.size() == 1;
  };
  return in(psi, "2346789AS") || in(vl, "34");
}

Value VA_EL_LOD(double filter, std::string_view kind, std::string_view letters,
                std::string_view code) {
  return vaElLod(filter, kind, letters, code, productArea());
}

bool ES_PSI(bool wholeSale) {
  Frame f("ES_PSI");
  // Without wholeSale only the current product is checked, and filter 997 is not applied to it.
  if (!wholeSale) return productNeedsPrescription(productArea());
  return anySaleLine(
      [](WorkArea& prod) { return productNeedsPrescription(&prod) && !excluded997(&prod); });
}

bool ES_PSI2() {
  Frame f("ES_PSI2");
  WorkArea* p = productArea();
  return productNeedsPrescription(p) && !excluded997(p);
}

bool OBLI_MAT() {
  Frame f("OBLI_MAT");
  const std::string qtliq = GET_INI("q_t_liq", "0", "S");
  const std::string qtliq2 = GET_INI("q_t_liq2", "0", "");
  const std::string obli = GET_INI("obli_matri", "0", "");
  // A blank obli_matri setting turns the rule off for every plan.
  if (trim(obli).empty()) return false;
  // NO_MATRI anywhere in the plan's COMEN2, in either case, also turns the rule off.
  if (tables::upperCp850(textOf(plan("COMEN2"))).find("NO_MATRI") != std::string::npos)
    return false;
  std::string tipo = textOf(plan("TIPO"));
  // An empty TIPO is taken as a blank, so a blank in q_t_liq selects plans without a type.
  if (tipo.empty()) tipo = " ";
  tipo = tipo.substr(0, 1);
  // The plan code is searched as a 4-character piece of q_t_liq2, so the plan listed there passes
  // even when its type is not in q_t_liq.
  const std::string code = STR_0(numberOf(plan("CODIGO")), 4);
  const bool inList2 = !trim(qtliq2).empty() && qtliq2.find(code) != std::string::npos;
  if (!(qtliq.find(tipo) != std::string::npos || inList2)) return false;
  // With P in q_t_liq the sale must need a prescription, unless the plan code is in q_t_liq2.
  if (qtliq.find('P') != std::string::npos) return ES_PSI(true) || inList2;
  if (qtliq.find('Q') != std::string::npos)
    return tipo == "S" || tipo == "C" || (ES_PSI(true) && (tipo == " " || tipo == "N"));
  return true;
}

std::string GET_MAT(double which) {
  std::string text = textOf(plan("FAM_ADVE")).substr(0, 80);
  text = std::string(tables::rtrim(text));
  const size_t blank = text.find(' ');
  // n: the first word's length (0 without a blank: both words empty).
  const size_t n = blank == std::string::npos ? 0 : blank;
  std::string word =
      which == 1 ? text.substr(0, n) : (n + 1 <= text.size() ? text.substr(n + 1, n) : "");
  return tables::upperCp850(word);
}

bool EN_VADE(std::string_view list, double surcharge) {
  Frame f("EN_VADE");
  std::string name = trim(list);
  // A list is a file of the insurer lists' folder, never a path elsewhere.
  if (name.empty() || name.find_first_of("/\\:") != std::string::npos || name.find("..") == 0)
    return false;
  // The product code is sought as a number right-aligned in 7 columns: 1234 becomes "   1234".
  const std::string code = tables::str(numberOf(fieldOf(productArea(), "CODIGO")), 7, 0);
  glue::KeepAlias keep;
  auto& areas = ctx().areas();
  areas.select(0);
  const std::string file = "\\tvl\\vademecu\\" + name;
  if (!openWithBag(file)) return false;
  WorkArea& wa = areas.current();
  bool hit = false;
  if (wa.seek(Value::text(code), false)) {
    auto amount = [&](std::string_view field) {
      int i = wa.fieldIndex(field);
      return i < 0 ? Decimal{0, 2} : wa.decimal(i);
    };
    const Decimal zero{0, 0};
    const Decimal descu = amount("DESCU"), montof = amount("MONTOF"), recar = amount("RECAR");
    // The product is covered when any of DESCU, MONTOF or RECAR is non-zero; a field the list
    // lacks counts as zero.
    hit = descu.compare(zero) != 0 || montof.compare(zero) != 0 || recar.compare(zero) != 0;
    if (hit && surcharge != 0)
      hit = recar.compare(Decimal::fromDouble(surcharge, std::max(recar.scale, 4))) == 0;
  }
  // Only the list table is closed here; KeepAlias gives back the caller's alias when the scope
  // ends.
  glue::close();
  return hit;
}

double GET_PP_ORI() {
  WorkArea* item = ctx().areas().byAlias("COMPITEM");
  // Without a COMPITEM area or its PREC_VTA field the result is 0.
  return numberOf(fieldOf(item, "PREC_VTA"));
}

// ---- The list form -------------------------------------------------------------------

std::vector<std::string> splitList(std::string_view list) {
  // Pieces are cut at each "__" and blank pieces are dropped, so "A__B____C__" gives A, B and C;
  // the pieces themselves are not trimmed.
  std::vector<std::string> out;
  size_t start = 0;
  while (start < list.size()) {
    size_t cut = list.find("__", start);
    if (cut == std::string_view::npos) cut = list.size();
    std::string v(list.substr(start, cut - start));
    if (!trim(v).empty()) out.push_back(v);
    start = cut + 2;
  }
  return out;
}

std::string LIST_PROD2() {
  Frame f("LIST_PROD2");
  // The whole screen and the colour are saved here and put back before returning, on Esc as on any
  // other end.
  auto screen = scr::save(0, 0, scr::maxRow(), scr::maxCol());
  const std::string colour = scr::colour();
  scr::clear(1, 0, 24, 79);
  scr::frame(1, 0, 24, 79, 1);
  scr::writeAt(1, 16, " Ingrese Los Datos         <Esc> Para Terminar ");
  std::string result;
  std::vector<std::string> shown;
  const std::string label = CP("Número de Afiliado / Diagnóstico");
  auto& mv = ctx().memvars;
  // LIST_DATO is a private memvar of 30 blanks, cleared again before each entry so the last value
  // never shows as a default.
  mv.makePrivate("LIST_DATO", Value::text(std::string(30, ' ')));
  for (;;) {
    scr::writeAt(23, 5, label);
    mv.assign("LIST_DATO", Value::text(std::string(30, ' ')));
    scr::FieldEdit fe;
    fe.row = 23;
    fe.col = 5 + int(label.size()) + 1;
    fe.var = "LIST_DATO";
    fe.picture = "@!";
    f.line(__LINE__);
    // A failed edit or Esc ends the entry; a blank entry only asks again.
    if (!scr::editField(fe) || scr::lastKey() == scr::kEsc) break;
    const Value* v = mv.find("LIST_DATO");
    std::string value = v && v->isText() ? trim(v->str()) : std::string();
    if (value.empty()) continue;
    result += value + "__";
    scr::beep(3000, 1);
    // Rows 2 to 21 scroll up by one; the value shows on row 21.
    shown.push_back(value);
    const size_t rows = 20;
    // Only the last 20 values are shown, with the newest on row 21: with 3 values they sit on rows
    // 19, 20 and 21.
    const size_t first = shown.size() > rows ? shown.size() - rows : 0;
    scr::clear(2, 1, 21, 78);
    for (size_t i = first; i < shown.size(); ++i)
      scr::writeAt(int(21 - (shown.size() - 1 - i)), 10, shown[i]);
  }
  scr::setColour(colour);
  scr::restore(*screen);
  return result;
}

// ---- The history ------------------------------------------------------------------------

std::vector<tables::FieldDef> historyFields() {
  // The history layout; CONS_X_AFI refuses a table that lacks any of these fields.
  return {{"COMPTE", 'C', 8, 0},   {"NUMERO", 'N', 6, 0}, {"FECHA", 'D', 8, 0}, {"LIQ", 'N', 4, 0},
          {"NROAFIL", 'C', 20, 0}, {"DIAG", 'C', 20, 0},  {"AC_AF", 'N', 12, 2}};
}

namespace {

// datoafi for the history: the open area (its order and the caller's alias
// given back at the end) or a table of our own in the first free area.
class AffiliateData {
 public:
  // When DATOAFI is already open, its order and record are kept and it is selected; otherwise
  // datoafi is opened with NETUSE in a free area, and why_ tells which step failed.
  AffiliateData() : keep_() {
    auto& areas = ctx().areas();
    if (WorkArea* open = areas.byAlias("DATOAFI")) {
      wasOpen_ = true;
      tables::Order* o = open->controllingOrder();
      order_ = o ? o->name() : std::string();
      recno_ = open->recno();
      areas.select("DATOAFI");
      ok_ = true;
      return;
    }
    areas.select(0);
    if (!tables::fileExists(ctx(), "datoafi.dbf")) {
      why_ = CP("No Existe datoafi.dbf");
      return;
    }
    if (!NETUSE("datoafi")) {
      why_ = CP("No Se Pudo Abrir datoafi.dbf");
      return;
    }
    if (tables::fileExists(ctx(), "datoafi.cdx")) glue::addBag("datoafi.cdx");
    ok_ = true;
  }
  // The destructor runs putBack as well, discarding any exception, so an early return still gives
  // DATOAFI back.
  ~AffiliateData() {
    try {
      putBack();
    } catch (...) {
    }
  }
  void putBack() {
    // done_ lets putBack run only once, whether it is called directly or by the destructor.
    if (done_) return;
    done_ = true;
    auto& areas = ctx().areas();
    if (wasOpen_) {
      if (WorkArea* wa = areas.byAlias("DATOAFI")) {
        if (order_.empty())
          wa->setOrder(0);
        else
          wa->setOrder(order_);
        wa->go(recno_);
      }
    } else if (ok_ && areas.select("DATOAFI")) {
      glue::close();
    }
    keep_.restoreNow();
  }
  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }
  WorkArea& area() { return ctx().areas().require("DATOAFI"); }
  // Sets the order by the tag's name; false when the bag has no such tag.
  bool order(std::string_view tag) { return area().setOrder(tag); }

 private:
  glue::KeepAlias keep_;
  bool wasOpen_ = false, ok_ = false, done_ = false;
  std::string order_, why_;
  uint32_t recno_ = 0;
};

// A key padded or cut to the width of the controlling tag's key.
std::string keyOf(std::string value, WorkArea& wa, size_t dflt) {
  size_t width = dflt;
  // The width comes from the field named by the controlling tag's key: a key NROAFIL over a
  // 20-character field pads the value to 20. A key that names no field keeps dflt.
  int i = wa.fieldIndex(wa.controllingOrder() ? wa.controllingOrder()->keyText() : "");
  if (i >= 0) width = size_t(wa.field(i).length);
  value.resize(width, ' ');
  return value;
}

// Whether the record's affiliate number or diagnosis is the value sought.
bool sameKey(WorkArea& wa, const std::string& field, const std::string& key) {
  std::string v = textOf(wa.get(field));
  // The record's value is padded or cut to the key's length, so trailing blanks never decide the
  // match.
  v.resize(key.size(), ' ');
  return v == key;
}

Decimal fieldAmount(WorkArea& wa, std::string_view name) {
  int i = wa.fieldIndex(name);
  // A missing field counts as 0.00, and every amount is brought to 2 decimals.
  return i < 0 ? Decimal{0, 2} : wa.decimal(i).rescale(2);
}

// The affiliate's charge of a history line.
Decimal charge(WorkArea& wa, bool nominal) {
  // The nominal charge is NOMINAL less DESC_OS, COSEG and COSEG2: 100 − 30 − 10 − 0 gives 60.
  if (!nominal) return fieldAmount(wa, "EFECTI");
  return fieldAmount(wa, "NOMINAL") - fieldAmount(wa, "DESC_OS") - fieldAmount(wa, "COSEG") -
         fieldAmount(wa, "COSEG2");
}

std::string askKind() {
  Cartel1G q;
  q.answer = Value::text("A");
  q.picture = "!";
  q.valid = "es_ok$'AD'";
  Value v = CARTEL_1G("<A>filiado o <D>iag", q);
  // An answer that is not text is taken as "A"; callers treat only "D" as diagnosis and every
  // other answer as affiliate.
  return v.isText() ? v.str().substr(0, 1) : "A";
}

void refuse(const std::string& why) { CARTEL_1(why); }

}  // namespace

int CONS_X_AFI() {
  Frame f("CONS_X_AFI");
  AffiliateData data;
  if (!data.ok()) {
    refuse(data.why());
    return 0;
  }
  f.line(__LINE__);
  const std::string kind = askKind();
  Cartel1G yn;
  yn.answer = Value::text("N");
  yn.picture = "!";
  yn.valid = "es_ok$'SN'";
  Value erase = CARTEL_1G("Borra Historial", yn);
  // Only an answer starting with "S" empties the history.
  const bool zap = erase.isText() && erase.str().substr(0, 1) == "S";
  Cartel1G dq;
  dq.answer = Value::date(DATE1());
  dq.picture = "";
  Value from = CARTEL_1G("Desde Fecha", dq);
  Value to = CARTEL_1G("Hasta Fecha", dq);
  const tables::Date dFrom = from.isDate() ? from.date() : tables::kEmptyDate;
  const tables::Date dTo = to.isDate() ? to.date() : tables::kEmptyDate;

  const bool byAffiliate = kind != "D";
  const std::string tag = byAffiliate ? "nroafil" : "diag";
  // Each kind writes its own table, opened under the alias fto_ajb.
  const std::string table = byAffiliate ? "fto_ajba" : "fto_ajbd";
  if (!data.order(tag)) {
    refuse("Falta El Tag " + tag + " En datoafi.cdx");
    return 0;
  }
  // The history table, exclusively ours while it is written.
  auto& areas = ctx().areas();
  {
    glue::KeepAlias keepHere;
    areas.select(0);
    // A missing history table is created with historyFields before the open.
    if (!tables::fileExists(ctx(), table + ".dbf"))
      WorkArea::createTable(ctx(), table + ".dbf", historyFields());
    f.line(__LINE__);
    // The open is exclusive because the table may be zapped and is rewritten.
    if (!glue::open(table, "fto_ajb", tables::OpenMode::Exclusive)) {
      refuse(table + CP(".dbf En Uso Por Otro Programa: No Se Generó El Historial"));
      return 0;
    }
  }
  WorkArea& out = areas.require("FTO_AJB");
  for (const char* need : {"COMPTE", "NUMERO", "FECHA", "LIQ", "NROAFIL", "DIAG", "AC_AF"})
    if (out.fieldIndex(need) < 0) {
      out.close();
      refuse(table + ".dbf No Tiene El Campo " + need);
      return 0;
    }
  // The zap comes only after every field was checked, so a refused table keeps its records.
  if (zap) out.zap();

  f.line(__LINE__);
  // The values are typed by the user in LIST_PROD2's form.
  const std::vector<std::string> values = splitList(LIST_PROD2());
  // OOP "S" selects the nominal charge; any other value uses EFECTI.
  const bool nominal = trim(textOf(host("OOP"))) == "S";
  WorkArea& afi = data.area();
  const std::string field = byAffiliate ? "NROAFIL" : "DIAG";
  auto add = [&](const std::string& compte, double numero, tables::Date fecha, double liq,
                 const std::string& nroafil, const std::string& diag, const Decimal& amount) {
    out.append();
    out.put("COMPTE", Value::text(compte));
    // Zero numbers and the empty date are not written, so the SubTotal and Total rows leave those
    // fields blank.
    if (numero != 0) out.put("NUMERO", Value::number(numero));
    if (fecha != tables::kEmptyDate) out.put("FECHA", Value::date(fecha));
    if (liq != 0) out.put("LIQ", Value::number(liq));
    out.put("NROAFIL", Value::text(nroafil));
    out.put("DIAG", Value::text(diag));
    out.put("AC_AF", Value::number(amount.toDouble()));
  };
  Decimal total{0, 2};
  for (const std::string& value : values) {
    const std::string key = keyOf(value, afi, 20);
    f.line(__LINE__);
    // A value without records is skipped entirely and gets no SubTotal row.
    if (!afi.seek(Value::text(key), false)) continue;
    Decimal sub{0, 2};
    // The walk starts at the first record of the key and stops at the first record of a different
    // key.
    for (; !afi.eof() && sameKey(afi, field, key); afi.skip()) {
      const tables::Date fecha =
          afi.fieldIndex("FECHA") >= 0 ? afi.get("FECHA").date() : tables::kEmptyDate;
      if (fecha < dFrom || fecha > dTo) continue;
      const std::string anula = textOf(fieldOf(&afi, "ANULA"));
      const std::string anulaOs = trim(textOf(fieldOf(&afi, "ANULA_OS")));
      // Records with ANULA "S" are skipped, and so is any ANULA_OS other than blank, A, E or R.
      if (trim(anula) == "S") continue;
      if (!(anulaOs.empty() || anulaOs == "A" || anulaOs == "E" || anulaOs == "R")) continue;
      const Decimal amount = charge(afi, nominal);
      add(textOf(afi.get("COMPTE")), numberOf(afi.get("NROCOMPTE")), fecha,
          numberOf(fieldOf(&afi, "OSOCIAL")), textOf(afi.get("NROAFIL")),
          textOf(fieldOf(&afi, "DIAG")), amount);
      sub = sub + amount;
    }
    add("SubTotal", 0, tables::kEmptyDate, 0, "", "", sub);
    total = total + sub;
  }
  // The Total row is always written, even when no value had records.
  add("Total", 0, tables::kEmptyDate, 0, "", "", total);
  out.close();
  // DATOAFI is given back before the copy and export, whose duration no longer matters to it.
  data.putBack();

  f.line(__LINE__);
  // The export reads a copy named with a "2" suffix, through the library's export when one is
  // installed and otherwise through the host's A_XLS.
  tables::copyFile(ctx(), table + ".dbf", table + "2.dbf");
  if (spreadsheetHandOffInstalled())
    A_XLS(table + "2", "S");
  else
    callHostEntry("A_XLS", {Value::text(table + "2"), Value::text("S")});
  return 0;
}

int CONS_X_AFIV() {
  Frame f("CONS_X_AFIV");
  AffiliateData data;
  if (!data.ok()) {
    refuse(data.why());
    return 0;
  }
  f.line(__LINE__);
  const std::string kind = askKind();
  Cartel1G q;
  q.answer = Value::text(std::string(20, ' '));
  q.picture = "@!";
  Value asked = CARTEL_1G(CP("Nº Afiliado / Diag"), q);
  const std::string value = asked.isText() ? asked.str() : std::string();
  const bool byAffiliate = kind != "D";
  const std::string tag = byAffiliate ? "nroafil" : "diag";
  if (!data.order(tag)) {
    refuse("Falta El Tag " + tag + " En datoafi.cdx");
    return 0;
  }
  WorkArea& afi = data.area();
  const std::string field = byAffiliate ? "NROAFIL" : "DIAG";
  const std::string bold = textOf(host("L_NEGRA")), plain = textOf(host("L_NORMAL"));

  f.line(__LINE__);
  PrintList out;
  // A list that cannot be opened ends the report with nothing printed.
  if (!out.ok()) return 0;
  out.line(bold +
           CP(byAffiliate ? "Listado De Movimientos Históricos x Afiliado: "
                          : "Listado De Movimientos Históricos x Diag: ") +
           value + plain);
  out.line("Fecha: " + tables::dtoc(DATE1(), ctx().settings.dateStyle) +
           " Hora: " + tables::timeOfDay());
  out.line();
  out.line(bold +
           " Compte     Fecha  A/E  Liq     Afil                Diag                    Ac/Af" +
           plain);
  Decimal total{0, 2};
  const std::string key = keyOf(value, afi, 20);
  // A blank value prints only the headings and a zero total.
  if (!trim(value).empty() && afi.seek(Value::text(key), false)) {
    for (; !afi.eof() && sameKey(afi, field, key); afi.skip()) {
      // Every record is printed with its nominal charge, with no date range and no annulment
      // filter; the ANULA and ANULA_OS flags are printed instead.
      const Decimal amount = charge(afi, true);
      total = total + amount;
      const tables::Date fecha =
          afi.fieldIndex("FECHA") >= 0 ? afi.get("FECHA").date() : tables::kEmptyDate;
      std::string anula = textOf(fieldOf(&afi, "ANULA")).substr(0, 1);
      std::string anulaOs = textOf(fieldOf(&afi, "ANULA_OS")).substr(0, 1);
      // Each flag is padded to one column so the printed columns stay aligned.
      anula.resize(1, ' ');
      anulaOs.resize(1, ' ');
      out.line(textOf(afi.get("COMPTE")) + " " + tables::str(numberOf(afi.get("NROCOMPTE")), 6, 0) +
               " " + tables::dtoc(fecha, ctx().settings.dateStyle) + " " + anula + anulaOs + "  " +
               STR_0(numberOf(fieldOf(&afi, "OSOCIAL")), 4) + " " + textOf(afi.get("NROAFIL")) +
               " " + textOf(fieldOf(&afi, "DIAG")) + " " + amount.toString(12));
    }
  }
  out.line(bold + "Total" + plain + std::string(65, ' ') + total.toString(12));
  out.line();
  data.putBack();
  return 0;
}

// ---- Registration ----------------------------------------------------------------------

void registerCoverageRoutines(PosRegistry& r) {
  // The result type is 'U' because VA_EL_LOD returns a logical for kinds "I" and "E" and a number
  // otherwise.
  r.add({"VA_EL_LOD",
         {{"filtro", 'N'}, {"tipo", 'C'}, {"tablas", 'C'}, {"codigo", 'C', kOptional}},
         'U',
         [](PosCall& c) { return VA_EL_LOD(c.number(0), c.text(1), c.text(2), c.text(3)); }});
  r.add({"ES_PSI", {{"toda_venta", 'L', kOptional}}, 'L', [](PosCall& c) {
           return Value::logical(ES_PSI(c.logical(0)));
         }});
  r.add({"ES_PSI2", {}, 'L', [](PosCall&) { return Value::logical(ES_PSI2()); }});
  r.add({"OBLI_MAT", {}, 'L', [](PosCall&) { return Value::logical(OBLI_MAT()); }});
  r.add({"GET_MAT", {{"cual", 'N'}}, 'C', [](PosCall& c) {
           return Value::text(GET_MAT(c.number(0)));
         }});
  r.add({"EN_VADE", {{"lista", 'C'}, {"recargo", 'N', kOptional}}, 'L', [](PosCall& c) {
           return Value::logical(EN_VADE(c.text(0), c.number(1)));
         }});
  // GET_PP_ORI accepts three optional arguments of any type and reads none of them.
  r.add({"GET_PP_ORI",
         {{"a", 'U', kOptional}, {"b", 'U', kOptional}, {"c", 'U', kOptional}},
         'N',
         [](PosCall&) { return Value::number(GET_PP_ORI()); }});
  r.add({"CONS_X_AFI", {}, 'N', [](PosCall&) { return Value::number(CONS_X_AFI()); }});
  r.add({"CONS_X_AFIV", {}, 'N', [](PosCall&) { return Value::number(CONS_X_AFIV()); }});
  r.add({"LIST_PROD2", {}, 'C', [](PosCall&) { return Value::text(LIST_PROD2()); }});
  // Host values read by these routines, registered with their starting values.
  r.hostValue("FILTXDESCU", Value::text(""));
  r.hostValue("OOP", Value::text("N"));
  r.hostValue("L_NEGRA", Value::text(""));
  r.hostValue("L_NORMAL", Value::text(""));
}

}  // namespace dazad
