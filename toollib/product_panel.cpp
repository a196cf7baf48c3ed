/*
 * Implements the product panel SPEED_STAT and the routines it and the host call. It shows one
 * product's details from the product table and from side tables, and its stock and sales figures
 * per branch, taken from consolid or from each branch's own product table. gPanel points at the
 * running panel's state, which the stock and statistics screens read, and the previous value is
 * put back on return. Each side table is opened shared in a free area, read and closed before the
 * helper returns. registerProductPanelRoutines adds every routine to the PosRegistry with its
 * argument kinds.
 */
#include "toollib/product_panel.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "console/keys.h"
#include "tables/context.h"
#include "tables/error.h"
#include "tables/file_services.h"
#include "tables/work_area.h"
#include "tables/xbase_text.h"
#include "toollib/access.h"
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
using tables::Date;
using tables::Frame;
using tables::Value;
using tables::WorkArea;

namespace {

std::string trim(std::string_view s) { return std::string(tables::rtrim(tables::ltrim(s))); }

// Text is read as a number through val; a logical, date or empty value counts as 0.
double numberOf(const Value& v) {
  if (v.isNumber()) return v.num();
  if (v.isText()) return tables::val(v.str());
  return 0;
}
// A number comes out trimmed with two decimals and a date in the context's date style; any other
// kind gives empty text.
std::string textOf(const Value& v) {
  if (v.isText()) return v.str();
  if (v.isDate()) return tables::dtoc(v.date(), ctx().settings.dateStyle);
  if (v.isNumber()) return trim(tables::str(v.num(), 12, 2));
  return {};
}
// An absent area, an area with no table open, or a field the table lacks all give the empty Value,
// which numberOf reads as 0 and textOf as empty text.
Value fieldOf(WorkArea* wa, std::string_view name) {
  if (!wa || !wa->used() || wa->fieldIndex(name) < 0) return Value();
  return wa->get(name);
}
std::string str(double n, int w, int d = 0) { return tables::str(n, w, d); }
// Cuts or pads with spaces to exactly w characters, e.g. pad("AB",4) is "AB  " and pad("ABCDE",3)
// is "ABC".
std::string pad(std::string s, size_t w) {
  s.resize(w, ' ');
  return s;
}
std::string dateText(Date d) { return tables::dtoc(d, ctx().settings.dateStyle); }

// ---- Tables looked into -------------------------------------------------------------

// A key value for the controlling order: a number for a numeric tag, its
// text of `width` characters otherwise.
Value keyFor(WorkArea& wa, double n, int width) {
  tables::Order* o = wa.controllingOrder();
  if (o && o->keyType() == 'N') return Value::number(n);
  return Value::text(str(n, width));
}

// Missing covers an absent table, bag or tag; Busy is an open that glue::open refused.
enum class Opened { Ok, Missing, Busy };

// Opens `file` shared in the current area with the bag `bag` (none when
// empty) and the tag `tag` controlling (the bag's first when empty). One
// attempt: a table held exclusively by another program is Busy.
Opened openShared(const std::string& file, const std::string& alias, const std::string& bag,
                  const std::string& tag = {}) {
  // A missing .dbf is reported before any open is tried, so Missing leaves no area in use.
  if (!tables::fileExists(ctx(), tables::withDefaultExtension(file, ".dbf")))
    return Opened::Missing;
  if (!glue::open(file, alias, tables::OpenMode::Shared)) return Opened::Busy;
  WorkArea& wa = ctx().areas().current();
  if (!bag.empty()) {
    // A missing bag closes the table just opened, so the caller never gets an area without the
    // order it asked for.
    if (!tables::fileExists(ctx(), tables::withDefaultExtension(bag, ".cdx"))) {
      wa.close();
      return Opened::Missing;
    }
    glue::addBag(tables::withDefaultExtension(bag, ".cdx"));
    // A tag the bag does not hold also counts as Missing and closes the table.
    if (!tag.empty() && !wa.setOrder(tag)) {
      wa.close();
      return Opened::Missing;
    }
  }
  return Opened::Ok;
}

// A lookup in a table of its own (or the one open under `alias` when
// `reuse`): the value of `field` of the record found by `key`, nothing when
// the table, the bag or the record is missing.
std::optional<Value> lookup(const std::string& table, const std::string& alias,
                            const std::string& bag, const std::string& field,
                            const std::function<Value(WorkArea&)>& key, bool reuse) {
  auto& areas = ctx().areas();
  // With no alias given, the table's name, in upper case, is the alias looked for.
  const std::string a = tables::upperAscii(alias.empty() ? table : alias);
  if (reuse) {
    // With reuse, a table already open under the alias is searched with its own controlling order,
    // and its record pointer is put back so its owner's position is unchanged.
    if (WorkArea* open = areas.byAlias(a)) {
      const uint32_t rec = open->recno();
      std::optional<Value> out;
      if (open->controllingOrder() && open->seek(key(*open), false) && open->fieldIndex(field) >= 0)
        out = open->get(field);
      open->go(rec);
      return out;
    }
  }
  glue::KeepAlias keep;
  areas.select(0);
  // Otherwise the table is opened in a free area (select 0) and closed before returning, whether
  // or not the key was found.
  if (openShared(table, alias, bag) != Opened::Ok) return std::nullopt;
  WorkArea& wa = areas.current();
  std::optional<Value> out;
  if (wa.controllingOrder() && wa.seek(key(wa), false))
    out = field.empty() ? Value::logical(true) : fieldOf(&wa, field);
  wa.close();
  return out;
}

// ---- The panel's shared state ------------------------------------------------------------

struct Branch {
  double id = 0;
  std::string name, dir;
};

// State of one SPEED_STAT call, reached through gPanel by the routines the panel's keys start;
// codigo is the numeric code and code its text of width 7.
struct Panel {
  std::string code;  // 7 characters
  double codigo = 0;
  std::string alias = "PRODUCTO";
  bool remote = false;
  bool stockFailed = false;
  std::vector<Branch> branches;
  // Set by SPEED2 to the screen row of the first own-branch line it drew, and read by SPEED3 to
  // recolour that row.
  int ownRow = -1;  // row of this branch in the twelve-month table
};
// Null outside a panel; SPEED_STAT saves the previous value and restores it on every return, so
// nested panels unwind correctly.
Panel* gPanel = nullptr;

WorkArea* productOf(std::string_view alias) {
  // An empty alias means producto; the alias is looked up in upper case.
  return ctx().areas().byAlias(tables::upperAscii(alias.empty() ? "producto" : alias));
}
WorkArea* product() { return productOf(gPanel ? gPanel->alias : "PRODUCTO"); }
double productNumber(std::string_view f) { return numberOf(fieldOf(product(), f)); }
std::string productText(std::string_view f) { return textOf(fieldOf(product(), f)); }

// ID_SUC2 comes from the host; registerProductPanelRoutines gives it the default 0.
double ownBranch() { return ctxNumber("ID_SUC2", 0); }

// The branches of sucursal, in index order (record order without a bag).
std::vector<Branch> readBranches(bool* missing = nullptr) {
  std::vector<Branch> out;
  if (missing) *missing = false;
  glue::KeepAlias keep;
  auto& areas = ctx().areas();
  areas.select(0);
  // The bag is added only when sucursal.cdx exists, so without it the branches come in record
  // order.
  Opened o =
      openShared("sucursal", "", tables::fileExists(ctx(), "sucursal.cdx") ? "sucursal" : "");
  if (o != Opened::Ok) {
    // missing is set for an absent table and a busy one alike, and the list then comes back empty.
    if (missing) *missing = true;
    return out;
  }
  WorkArea& wa = areas.current();
  for (wa.goTop(); !wa.eof(); wa.skip())
    out.push_back({numberOf(fieldOf(&wa, "ID_SUC")), textOf(fieldOf(&wa, "NOM_CORTO")),
                   trim(textOf(fieldOf(&wa, "DIRECTORIO")))});
  wa.close();
  return out;
}

// The figures of one branch for the product: from consolid, or from the
// branch's own product table. `why` tells a missing or busy table.
struct BranchFigures {
  bool found = false;
  std::map<std::string, double> values;  // field (upper case) to value
};

enum class Source { Consolid, Tables };
// When consolid.dbf exists it is the only source for every branch other than the own one;
// otherwise each branch's directory table is read.
Source source() {
  return tables::fileExists(ctx(), "consolid.dbf") ? Source::Consolid : Source::Tables;
}

// Opens consolid for the panel (Busy: held by another program).
Opened openConsolid() { return openShared("consolid", "", "consolid"); }

// Reads the listed fields of the product's record for branch b. position makes the alias CTRL_n
// distinct per branch. The area is closed before returning either way, and a field the table lacks
// reads 0.
BranchFigures figuresOf(const Branch& b, int position, const std::vector<std::string>& fields,
                        std::string* why) {
  BranchFigures out;
  glue::KeepAlias keep;
  auto& areas = ctx().areas();
  areas.select(0);
  // Outside a panel the code is taken from the current product record.
  const double codigo = gPanel ? gPanel->codigo : productNumber("CODIGO");
  if (source() == Source::Consolid) {
    Opened o = openConsolid();
    if (o != Opened::Ok) {
      if (why) *why = "consolid";
      return out;
    }
    WorkArea& wa = areas.current();
    // consolid's key is the code at width 7 followed by the branch id at width 2, e.g. product
    // 1234 of branch 3 joins str(1234,7) and str(3,2).
    if (wa.seek(Value::text(str(codigo, 7) + str(b.id, 2)), false)) {
      out.found = true;
      for (const auto& f : fields) out.values[f] = numberOf(fieldOf(&wa, f));
    }
    wa.close();
    return out;
  }
  // A branch without a directory is skipped with why left empty, so GET_STOCKS reports no trouble
  // for it.
  if (b.dir.empty()) return out;
  // The branch's dir names both the table and its bag, and the codigo tag controls the order.
  Opened o = openShared(b.dir, "CTRL_" + std::to_string(position), b.dir, "codigo");
  if (o != Opened::Ok) {
    if (why) *why = (o == Opened::Busy ? CP("En Uso Exclusivo: ") : CP("No Existe: ")) + b.dir;
    return out;
  }
  WorkArea& wa = areas.current();
  if (wa.seek(keyFor(wa, codigo, 7), false)) {
    out.found = true;
    for (const auto& f : fields) out.values[f] = numberOf(fieldOf(&wa, f));
  }
  wa.close();
  return out;
}

// The own branch is read from the open product table, except on a remote panel, where every branch
// goes through figuresOf.
bool isOwn(const Branch& b) { return b.id == ownBranch() && !(gPanel && gPanel->remote); }

// ---- Small helpers of the screens --------------------------------------------------------

void waitKey() { TECLA_N(); }

// Month names for CALC_MES's forms: three letters for L, two for C and full names for any other
// form.
const char* kMonthsL[] = {"Ene", "Feb", "Mar", "Abr", "May", "Jun",
                          "Jul", "Ago", "Sep", "Oct", "Nov", "Dic"};
const char* kMonthsC[] = {"En", "Fe", "Ma", "Ab", "Ma", "Ju", "Ju", "Ag", "Se", "Oc", "No", "Di"};
const char* kMonthsF[] = {"Enero", "Febrero", "Marzo",      "Abril",   "Mayo",      "Junio",
                          "Julio", "Agosto",  "Septiembre", "Octubre", "Noviembre", "Diciembre"};

// The date `n` months before `d` (the day kept within the month).
Date monthsBack(Date d, int n) {
  int y, m, dd;
  tables::splitDate(d, &y, &m, &dd);
  // e.g. March minus 5 months gives m = -2, which becomes 10 with the year one lower.
  m -= n;
  while (m < 1) {
    m += 12;
    --y;
  }
  // The day steps down until makeDate accepts it, so 31 March back one month gives the last day of
  // February; makeDate returns the empty date for a day the month does not have.
  for (int day = dd; day > 0; --day) {
    Date r = tables::makeDate(y, m, day);
    if (r != tables::kEmptyDate) return r;
  }
  // d comes back unchanged only when no day of the target month is accepted.
  return d;
}
int monthOf(Date d) {
  int y, m, dd;
  tables::splitDate(d, &y, &m, &dd);
  return m;
}
int dayOf(Date d) {
  int y, m, dd;
  tables::splitDate(d, &y, &m, &dd);
  return dd;
}

// The last-write date of a file (local time); the empty date when absent.
Date fileDate(const std::string& name) {
  struct stat st;
  // A failed stat, such as for an absent file, gives the empty date; otherwise the date of the
  // modification time in local time is returned.
  if (::stat(tables::resolvePath(ctx(), name).c_str(), &st) != 0) return tables::kEmptyDate;
  std::tm tm{};
  localtime_r(&st.st_mtime, &tm);
  return tables::makeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

// e.g. ("ANT_", 3) gives "ANT_3", the field of that calendar month.
std::string monthField(const char* prefix, int m) { return prefix + std::to_string(m); }

}  // namespace

// ---- Helpers -------------------------------------------------------------------------------

std::string CALC_MES(Date d, std::string_view form) {
  // The empty date gives empty text.
  if (d == tables::kEmptyDate) return {};
  int y, m, dd;
  tables::splitDate(d, &y, &m, &dd);
  const std::string f = tables::upperAscii(form);
  // The month name is followed by STR_0 of the year modulo 100 at width 2, e.g. a date in 2024
  // with form C gives the two-letter month followed by the STR_0 text of 24.
  const char* name = f == "L" ? kMonthsL[m - 1] : f == "C" ? kMonthsC[m - 1] : kMonthsF[m - 1];
  return std::string(name) + STR_0(double(y % 100), 2);
}

std::string GET_LISTA4(std::string_view alias) {
  // Only the first character of PSI counts; a character not in the table gives empty text.
  const std::string psi = textOf(fieldOf(productOf(alias), "PSI")).substr(0, 1);
  static const std::pair<const char*, const char*> kLabels[] = {
      {"2", "(Psicotrópico II)"},  {"3", "(Psicotrópico III)"},  {"4", "(Psicotrópico IV)"},
      {"6", "(Estupefaciente I)"}, {"7", "(Estupefaciente II)"}, {"8", "(Estupefaciente III)"},
      {"9", "(Succinilcolina)"},   {"A", "(Venta Vigilada)"},    {"S", "(Psicotrópico)"}};
  for (const auto& [k, label] : kLabels)
    if (psi == k) return CP(label);
  return {};
}

std::string GEN_DESCX(std::string_view alias) {
  // Joins the first 44 characters and the last 24 of DESCRIPX, each trimmed, with a space, then
  // pads or cuts the result to 69. An 80-character text gives characters 1–44 and 57–80; a text
  // shorter than 24 characters appears twice.
  std::string d = textOf(fieldOf(productOf(alias), "DESCRIPX"));
  std::string first = trim(d.substr(0, 44));
  std::string last = trim(d.size() > 24 ? d.substr(d.size() - 24) : d);
  return pad(first + " " + last, 69);
}

// REF_P: is looked for before REF:, and only REF: reads the optional {code factor} part. After the
// tag comes code(units), then optionally [percent], e.g. "REF:1234(10)[5]" gives code 1234, units
// 10 and percent 5.
StripMarker parseStripMarker(std::string_view codvarx) {
  StripMarker m;
  std::string t(codvarx);
  size_t at = t.find("REF_P:");
  bool braces = false;
  size_t start;
  if (at != std::string::npos) {
    start = at + 6;
  } else if ((at = t.find("REF:")) != std::string::npos) {
    start = at + 4;
    braces = true;
  } else {
    return m;
  }
  // present is set as soon as a tag is found, even when the rest then fails; in that case why says
  // what is wrong and valid stays false.
  m.present = true;
  const size_t open = t.find('(', start);
  const size_t close = open == std::string::npos ? open : t.find(')', open);
  if (open == std::string::npos || close == std::string::npos) {
    m.why = CP("Marca REF: Sin (Unidades)");
    return m;
  }
  m.code = tables::val(t.substr(start, open - start));
  m.units = tables::val(t.substr(open + 1, close - open - 1));
  if (m.code <= 0) {
    m.why = CP("Marca REF: Sin Código");
    return m;
  }
  if (m.units <= 0) {
    m.why = CP("Marca REF: Unidades En 0");
    return m;
  }
  size_t pos = close + 1;
  if (pos < t.size() && t[pos] == '[') {
    size_t end = t.find(']', pos);
    if (end == std::string::npos) {
      m.why = CP("Marca REF: [Porcentaje] Sin Cerrar");
      return m;
    }
    m.percent = tables::val(t.substr(pos + 1, end - pos - 1));
    pos = end + 1;
  }
  if (braces) {
    size_t b = t.find('{', pos);
    if (b != std::string::npos) {
      size_t end = t.find('}', b);
      // The braces need at least 8 characters inside: 7 for the code, one skipped, then the
      // factor, e.g. {1234567 2.5} gives braceCode 1234567 and factor 2.5.
      if (end == std::string::npos || end < b + 9) {
        m.why = CP("Marca REF: {Código Factor} Mal Formado");
        return m;
      }
      m.braceCode = tables::val(t.substr(b + 1, 7));
      m.factor = tables::val(t.substr(b + 9, end - b - 9));
    }
  }
  m.valid = true;
  return m;
}

double GET_TIRAS(std::string_view codvarx, std::string_view what) {
  Frame f("GET_TIRAS");
  StripMarker m = parseStripMarker(codvarx);
  // No marker, or one that does not read (no units, units 0): nothing.
  if (!m.valid) return 0;
  // A what beginning with S, or an empty what, asks for the stock in strips; anything else asks
  // for the strip's price.
  const bool stock = tables::upperAscii(trim(what)).substr(0, 1) == "S" || trim(what).empty();
  if (stock) {
    WorkArea* prod = product();
    if (!prod) return 0;
    const uint32_t rec = prod->recno();
    tables::Order* o = prod->controllingOrder();
    const std::string tag = o ? o->name() : std::string();
    double st = 0;
    // The referenced product is sought through the codigo tag, and its ST_REAL is divided by the
    // strip's units and truncated, e.g. 25 units in stock with strips of 10 gives 2.
    if (prod->setOrder("codigo") && prod->seek(keyFor(*prod, m.code, 7), false))
      st = std::trunc(numberOf(prod->get("ST_REAL")) / m.units);
    // With no tag before the call, order 0 (record order) is restored; the record is put back too,
    // so the caller's position survives.
    if (tag.empty())
      prod->setOrder(0);
    else
      prod->setOrder(tag);
    prod->go(rec);
    return st;
  }
  // Public prices come from the host's P_PUBLICO entry.
  auto publicPrice = [](double code) {
    return numberOf(callHostEntry("P_PUBLICO", {Value::number(code)}));
  };
  // A {code factor} part prices the strip as that code's public price times the factor, rounded
  // half away from zero to cents, e.g. 100.00 × 2.5 = 250.00.
  if (m.braceCode != 0) return tables::roundHalfAway(publicPrice(m.braceCode) * m.factor, 2);
  // In exact hundredths: the price per unit times the strip and the percentage.
  const tables::Decimal unit = tables::Decimal::fromDouble(publicPrice(m.code), 2);
  // Otherwise the unit price, taken to two decimals, is multiplied by the units and by 1 +
  // percent/100, then rounded to cents, e.g. 12.34 × 10 × 1.05 = 129.57.
  double price = tables::roundHalfAway(unit.toDouble() * m.units * (1 + m.percent / 100), 2);
  // With REDO_REF set to S, any fraction rounds up to the next whole number, e.g. 129.57 becomes
  // 130.
  if (trim(ctxText("REDO_REF")) == "S" && price != std::floor(price)) price = std::ceil(price);
  return price;
}

// Reads field for the branch at the SUCURSAL area's current record: from the own product table for
// the own branch, otherwise through figuresOf, with 0 when the record is not found.
double GET_VENXSUC(std::string_view field) {
  const std::string f = tables::upperAscii(field);
  WorkArea* suc = ctx().areas().byAlias("SUCURSAL");
  Branch b;
  b.id = numberOf(fieldOf(suc, "ID_SUC"));
  b.dir = trim(textOf(fieldOf(suc, "DIRECTORIO")));
  if (isOwn(b)) return productNumber(f);
  // The SUCURSAL record number serves as the position that names the branch area; it is 0 when no
  // SUCURSAL area is open.
  int position = suc ? int(suc->recno()) : 0;
  BranchFigures fig = figuresOf(b, position, {f}, nullptr);
  return fig.found ? fig.values[f] : 0;
}

// ---- Last purchase and last sale ------------------------------------------------------------

std::string GET_ULTCPA(std::string_view code) {
  // Returns the last purchase of code in compras under the compras3 order, as "date a SUPPLIER
  // quantityU"; when none qualifies, or the table does not open, it returns the blank date text
  // none.
  Frame f("GET_ULTCPA");
  const std::string none = "  /  /  ";
  const double codigo = tables::val(code);
  ctx().settings.softSeek = true;  // left on, as the panel's callers expect
  glue::KeepAlias keep;
  auto& areas = ctx().areas();
  areas.select(0);
  if (openShared("compras", "compris", "compras3") != Opened::Ok) return none;
  WorkArea& wa = areas.current();
  std::string out = none;
  const Value key = keyFor(wa, codigo, 7);
  auto same = [&] { return !wa.eof() && numberOf(wa.get("CODIGO")) == codigo; };
  // The seek lands on the code's first record. Skipping past all of its records and then back one
  // step reaches its last record, and the walk goes backwards from there.
  if (wa.seek(key, false)) {
    while (same()) wa.skip();
    for (wa.skip(-1); !wa.bof() && same(); wa.skip(-1)) {
      const double q = numberOf(fieldOf(&wa, "CANTIDAD"));
      // Only a record with a positive quantity and a HORA other than XXXXXXXX counts as a
      // purchase.
      if (q > 0 && textOf(fieldOf(&wa, "HORA")) != "XXXXXXXX") {
        out = dateText(wa.get("FECHA").date()) + " a " +
              trim(tables::upperCp850(textOf(fieldOf(&wa, "COD_PROV")))) + " " + trim(str(q, 10)) +
              "U";
        break;
      }
      if (wa.recno() == 1 && wa.bof()) break;
    }
  }
  wa.close();
  return out;
}

// Returns the last ticket sale of code in compitem, meaning the last record in the compite3 order
// with COMPTE TK, as "date (number) quantityU", or the blank date text none.
std::string GET_ULTVTA(std::string_view code) {
  Frame f("GET_ULTVTA");
  const std::string none = "  /  /  ";
  const double codigo = tables::val(code);
  ctx().settings.softSeek = true;  // left on, as the panel's callers expect
  glue::KeepAlias keep;
  auto& areas = ctx().areas();
  areas.select(0);
  if (openShared("compitem", "compiti", "compite3") != Opened::Ok) return none;
  WorkArea& wa = areas.current();
  auto same = [&] { return !wa.eof() && !wa.bof() && numberOf(wa.get("CODIGO")) == codigo; };
  std::string out = none;
  auto take = [&]() -> bool {
    if (trim(textOf(wa.get("COMPTE"))) != "TK") return false;
    out = dateText(wa.get("FECHA").date()) + " (" + STR_0(numberOf(wa.get("NUMERO")), 6) + ") " +
          trim(str(numberOf(wa.get("CANTID")), 10)) + "U";
    return true;
  };
  if (codigo > 0) {
    // For a positive code, the soft seek to code + 1 lands just after the code's last record, so
    // one step back reaches it; at most 99 records are then looked at.
    wa.seek(keyFor(wa, codigo + 1, 7), true);
    wa.skip(-1);
    for (int n = 0; n < 99 && !wa.bof() && same(); ++n) {
      if (take()) break;
      wa.skip(-1);
    }
  } else if (wa.seek(keyFor(wa, codigo, 7), false)) {
    while (!wa.eof() && numberOf(wa.get("CODIGO")) == codigo) wa.skip();
    if (wa.eof())
      wa.goBottom();
    else
      wa.skip(-1);
    while (!wa.bof() && same()) {
      if (take()) break;
      wa.skip(-1);
    }
  }
  wa.close();
  return out;
}

// ---- The stock column ------------------------------------------------------------------------

namespace {

struct StockLine {
  std::string name;
  double stock = 0;
  bool own = false;
};

// The scrolling list of more than 23 branches: the keys of the panel close
// it and are put back for the panel (XEDIT15).
bool panelKey(int k) {
  namespace key = console::key;
  return k == scr::kEsc || k == ' ' || k == scr::kEnter || k == key::kF1 || k == key::kF2 ||
         k == key::kF3 || k == key::kF4 || k == key::kF6;
}

}  // namespace

// Shows each branch's stock of the panel's product: the own branch from the open product table,
// the others through figuresOf. Up to 23 branches fit in a box at the bottom right. More give a
// scrolling list that ends on a panel key, which is put back for the panel to read. Branches whose
// tables could not be read are named afterwards.
int GET_STOCKS() {
  Frame f("GET_STOCKS");
  if (!gPanel) return 0;
  if (!tables::fileExists(ctx(), "sucursal.dbf")) return 0;
  std::vector<Branch> branches = readBranches();
  std::vector<StockLine> lines;
  std::vector<std::string> troubles;
  // consolid held by another program abandons the column.
  if (source() == Source::Consolid) {
    glue::KeepAlias keep;
    ctx().areas().select(0);
    Opened o = openConsolid();
    if (o == Opened::Ok) {
      // The trial open only proves that consolid opens; it is closed at once, and figuresOf opens
      // it again for each branch.
      glue::close();
    } else {
      f.line(__LINE__);
      CARTEL_1("Lo Siento, No Se Puede Abrir Consolid.dbf!");
      // stockFailed makes the panel ignore F2, F3 and F4 from then on.
      gPanel->stockFailed = true;
      return 0;
    }
  }
  for (size_t i = 0; i < branches.size(); ++i) {
    const Branch& b = branches[i];
    StockLine l;
    l.name = tables::upperCp850(b.name);
    if (isOwn(b)) {
      l.own = true;
      l.stock = productNumber("ST_REAL");
    } else {
      std::string why;
      BranchFigures fig = figuresOf(b, int(i + 1), {"ST_REAL"}, &why);
      if (fig.found) l.stock = fig.values["ST_REAL"];
      if (!why.empty()) troubles.push_back(trim(b.name) + " " + why);
    }
    lines.push_back(l);
  }
  const int n = int(lines.size());
  if (n <= 23) {
    scr::setColour("gr+/bg");
    // The box grows upwards from row 24, e.g. 5 branches give top 18: the frame on row 18, the
    // branches on rows 19–23 and the bottom frame on row 24.
    const int top = 24 - n - 1;
    scr::clear(top, 68, 24, 79);
    scr::frame(top, 68, 24, 79, 1);
    scr::writeAt(top, 70, " Stocks ");
    for (int i = 0; i < n; ++i) {
      const StockLine& l = lines[size_t(i)];
      scr::writeAt(top + 1 + i, 69, pad(l.name, 3) + " " + str(l.stock, 6),
                   l.own ? "g+/bg" : "w+/bg");
    }
  } else {
    scr::setColour("gr+/bg");
    scr::clear(0, 68, 24, 79);
    scr::frame(0, 68, 24, 79, 1);
    scr::writeAt(0, 70, " Stocks ");
    int cur = 0, first = 0;
    for (;;) {
      // The 23-row window follows the cursor, e.g. moving the cursor to 30 with first 0 makes
      // first 8, so entry 30 is the last row shown.
      if (cur < first) first = cur;
      if (cur >= first + 23) first = cur - 22;
      for (int r = 0; r < 23; ++r) {
        const int i = first + r;
        // Rows past the last branch are blanked, and the own branch is marked with a star.
        std::string text = i < n ? pad(lines[size_t(i)].name, 3) +
                                       (lines[size_t(i)].own ? "*" : " ") +
                                       str(lines[size_t(i)].stock, 6)
                                 : std::string(10, ' ');
        scr::writeAt(1 + r, 69, text,
                     i == cur ? "n/w" : (i < n && lines[size_t(i)].own ? "g+/bg" : "w+/bg"));
      }
      f.line(__LINE__);
      const int k = TECLA_N();
      if (panelKey(k)) {
        scr::putKeys({k});  // XEDIT15: the panel reads it
        break;
      }
      if (k == console::key::kUp && cur > 0) --cur;
      if (k == console::key::kDown && cur < n - 1) ++cur;
      if (k == console::key::kPgUp) cur = std::max(0, cur - 23);
      if (k == console::key::kPgDn) cur = std::min(n - 1, cur + 23);
      if (k == console::key::kHome) cur = 0;
      if (k == console::key::kEnd) cur = n - 1;
    }
  }
  if (!troubles.empty()) {
    std::string text = "Sin Stock De ";
    for (size_t i = 0; i < troubles.size(); ++i) text += (i ? "; " : "") + troubles[i];
    f.line(__LINE__);
    CARTEL_1(text);
  }
  return 0;
}

// ---- The thirty-day strip ----------------------------------------------------------------------

std::optional<Date> readMemDate(const std::string& path, std::string_view name) {
  // Finds a date variable in a .mem file. The file is read as a run of 32-byte headers, each
  // followed by its value, until byte 0x1A or the end of the data. A header holds the name in its
  // first 11 bytes up to a zero, the type at offset 11 with its top bit cleared, and the length at
  // offset 16, with offset 17 as the high byte for C. N and D values take 8 bytes and L values 1.
  // Any other type, or a value running past the end, gives nothing.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string want = tables::upperAscii(name);
  size_t pos = 0;
  while (pos + 32 <= bytes.size() && bytes[pos] != 0x1A) {
    std::string var(bytes.data() + pos, strnlen(bytes.data() + pos, 11));
    const char type = char(bytes[pos + 11] & 0x7F);
    size_t len = static_cast<unsigned char>(bytes[pos + 16]);
    size_t size = 0;
    if (type == 'C')
      size = len + size_t(static_cast<unsigned char>(bytes[pos + 17])) * 256;
    else if (type == 'N' || type == 'D')
      size = 8;
    else if (type == 'L')
      size = 1;
    else
      return std::nullopt;
    if (pos + 32 + size > bytes.size()) return std::nullopt;
    if (tables::upperAscii(var) == want && type == 'D') {
      double jd;
      std::memcpy(&jd, bytes.data() + pos + 32, 8);
      // The value is an 8-byte double turned into a Date; a value that is not finite, is negative
      // or is above 1e7 gives nothing.
      if (!std::isfinite(jd) || jd < 0 || jd > 1e7) return std::nullopt;
      return Date(jd);
    }
    pos += 32 + size;
  }
  return std::nullopt;
}

// Shows the units sold on each of the 30 days before the business date, from day_stat, in two rows
// of 15 at the top of the screen. The figures are green when diaria.mem's DIARIA date is the
// business date or later, and red otherwise.
int DIARIA() {
  Frame f("DIARIA");
  const Date today = DATE1();
  const double codigo = gPanel ? gPanel->codigo : productNumber("CODIGO");
  // Indexed by days back, from 1 to 30; index 0 is never used, and a day without a record stays 0.
  int units[31] = {};
  {
    glue::KeepAlias keep;
    ctx().areas().select(0);
    if (openShared("day_stat", "", "day_stat") == Opened::Ok) {
      WorkArea& wa = ctx().areas().current();
      for (int back = 1; back <= 30; ++back)
        if (wa.seek(Value::text(str(codigo, 7) + tables::dtos(today - back)), false))
          units[back] = int(numberOf(wa.get("CANTID")));
      wa.close();
    }
  }
  std::optional<Date> upto = readMemDate(tables::resolvePath(ctx(), "diaria.mem"), "DIARIA");
  // Without the file or the variable, the date is taken as the day before, so the figures show as
  // not up to date.
  const bool upToDate = (upto ? *upto : today - 1) >= today;
  scr::setColour("w+/b");
  scr::clear(0, 0, 3, 79);
  const int todayDay = dayOf(today);
  auto draw = [&](int row, int fromBack) {
    scr::writeAt(row, 1, "\xB3");
    scr::writeAt(row + 1, 1, "\xB3");
    for (int i = 0; i < 15; ++i) {
      const int back = fromBack - i;
      const Date d = today - back;
      const int dow = tables::dayOfWeek(d);  // 1 Sunday .. 7 Saturday
      std::string colour = (dow == 1 || dow == 7) ? "r+/" : "w+/";
      // A day-of-month above today's belongs to an earlier month and gets the bg background;
      // Saturdays and Sundays are red.
      colour += dayOf(d) > todayDay ? "bg" : "b";
      const int col = 2 + i * 4;
      scr::writeAt(row, col, str(dayOf(d), 3), colour);
      scr::writeAt(row, col + 3, "\xB3", "w+/b");
      scr::writeAt(row + 1, col, str(units[back], 3), upToDate ? "w+/g" : "w+/r");
      scr::writeAt(row + 1, col + 3, "\xB3", "w+/b");
    }
  };
  // The upper pair of rows shows 30 down to 16 days back and the lower pair 15 down to 1, oldest
  // first.
  draw(0, 30);
  draw(2, 15);
  if (upToDate) {
    scr::writeAt(1, 64, CP(" Estadística "), "g+/b");
    scr::writeAt(2, 64, "  Diaria OK  ", "g+/b");
  } else {
    scr::writeAt(0, 64, CP(" Estadística "), "r+/b");
    scr::writeAt(1, 64, "    Diaria   ", "r+/b");
    scr::writeAt(2, 64, "      NO     ", "r+/b");
    scr::writeAt(3, 64, "  Actulizada ", "r+/b");
  }
  return 0;
}

// ---- The twelve-month table ----------------------------------------------------------------

namespace {

struct YearRow {
  std::string name;
  double months[12] = {};  // oldest (12 back) first
  double current = 0, average = 0, stock = 0;
  bool own = false;
};

// months[0] is 12 months back, each month read through get from the ANT_n field of that calendar
// month. average is the twelve-month sum divided by 12 and rounded, e.g. a sum of 150 gives 13.
void fillRow(YearRow& r, const std::function<double(const std::string&)>& get, Date today) {
  for (int back = 12; back >= 1; --back)
    r.months[12 - back] = get(monthField("ANT_", monthOf(monthsBack(today, back))));
  r.current = get("VENTAS_MES");
  double sum = 0;
  for (double m : r.months) sum += m;
  r.average = std::round(sum / 12);
  r.stock = get("ST_REAL");
}

std::vector<YearRow> gYear;  // the rows SPEED2 drew, for GET_PRO
size_t gYearRow = 0;

}  // namespace

// Returns the average of row gYearRow of the last table SPEED2 drew, or 0 when there is no such
// row, as before any SPEED2.
double GET_PRO() {
  if (gYearRow >= gYear.size()) return 0;
  return gYear[gYearRow].average;
}

// Shows the twelve-month sales of the panel's product with the current month, the rounded average
// and the stock: one row per branch, or a single UNI row, then a TOT row. Each F5 opens SPEED3;
// any other key closes the table and restores the screen, the colour and the screen mode.
int SPEED2() {
  Frame f("SPEED2");
  if (!gPanel) return 0;
  const Date today = DATE1();
  const std::string vorane = tables::upperAscii(tables::environment("VORANE"));
  const std::string zul = tables::upperAscii(tables::environment("ZUL"));
  std::vector<Branch> branches;
  // Branches are read when VORANE does not begin with SI, or when ZUL does.
  if (tables::fileExists(ctx(), "sucursal.dbf") &&
      (vorane.rfind("SI", 0) != 0 || zul.rfind("SI", 0) == 0))
    branches = readBranches();
  std::vector<YearRow> rows;
  std::vector<std::string> monthFields;
  for (int back = 12; back >= 1; --back)
    monthFields.push_back(monthField("ANT_", monthOf(monthsBack(today, back))));
  std::vector<std::string> fields = monthFields;
  fields.push_back("VENTAS_MES");
  fields.push_back("ST_REAL");
  // With one branch or none, the single row comes from the open product table.
  if (branches.size() > 1) {
    for (size_t i = 0; i < branches.size(); ++i) {
      YearRow r;
      r.own = isOwn(branches[i]);
      r.name = tables::upperCp850(trim(branches[i].name));
      if (r.own) {
        fillRow(
            r, [](const std::string& fl) { return productNumber(fl); }, today);
      } else {
        BranchFigures fig = figuresOf(branches[i], int(i + 1), fields, nullptr);
        fillRow(
            r, [&](const std::string& fl) { return fig.values[fl]; }, today);
      }
      if (r.own) r.name = "[" + r.name;
      rows.push_back(r);
    }
  } else {
    YearRow r;
    r.own = true;
    r.name = "UNI";
    fillRow(
        r, [](const std::string& fl) { return productNumber(fl); }, today);
    rows.push_back(r);
  }
  YearRow tot;
  tot.name = "TOT";
  for (const YearRow& r : rows) {
    for (int i = 0; i < 12; ++i) tot.months[i] += r.months[i];
    tot.current += r.current;
    // TOT's average is the sum of the rows' rounded averages, not a new average of the summed
    // months.
    tot.average += r.average;
    tot.stock += r.stock;
  }
  gYear = rows;

  auto screen = scr::save(0, 0, scr::maxRow(), scr::maxCol());
  const std::string colour = scr::colour();
  const int n = int(rows.size());
  bool switched = false;
  // Rows start at 6, with the total and the frame below them, so 17 rows end on row 24; more rows
  // switch a 25-row screen to 80x40 until the table closes.
  if (n > 17 && scr::maxRow() == 24) {
    MODO_PANT("80x40");
    switched = true;
  }
  scr::setColour("w+/b");
  const int bottom = switched ? scr::maxRow() : 4 + n + 3;
  scr::clear(4, 0, bottom, 79);
  scr::frame(4, 0, bottom, 79, 1);
  scr::writeAt(4, 30, CP(" Estadística Anual "), "gr+/b");
  scr::writeAt(4, 49, std::string(16, '\xC4'), "w+/b");
  scr::writeAt(4, 65, " <F5> OS/Part ", "r+/g*");
  for (int back = 12; back >= 1; --back)
    scr::writeAt(5, 1 + (12 - back) * 5, CALC_MES(monthsBack(today, back), "C") + "\xB3");
  scr::writeAt(5, 61, "Actu\xB3");
  scr::writeAt(5, 66, "PrAn\xB3");
  scr::writeAt(5, 71, " Stocks ", "gr+/bg");
  gPanel->ownRow = -1;
  auto drawRow = [&](int row, const YearRow& r, bool total) {
    const std::string base = total ? "r+/w" : "w+/b";
    for (int i = 0; i < 12; ++i) scr::writeAt(row, 1 + i * 5, str(r.months[i], 4) + "\xB3", base);
    scr::writeAt(row, 61, str(r.current, 4), total ? base : "gr+/b");
    scr::writeAt(row, 65, "\xB3", base);
    scr::writeAt(row, 66, str(r.average, 4), total ? base : "g+/b");
    scr::writeAt(row, 70, "\xB3", base);
    if (total)
      scr::writeAt(row, 71, "TOT" + str(r.stock, 5), base);
    else
      scr::writeAt(row, 71, pad(r.name, 4) + str(r.stock, 4), r.own ? "g+/bg" : "w+/bg");
  };
  for (int i = 0; i < n; ++i) {
    drawRow(6 + i, rows[size_t(i)], false);
    // The first own row's screen row is kept for SPEED3 to recolour.
    if (rows[size_t(i)].own && gPanel->ownRow < 0) gPanel->ownRow = 6 + i;
  }
  drawRow(6 + n, tot, true);
  DIARIA();
  scr::beep(1000, 1);
  f.line(__LINE__);
  int k = TECLA_N();
  while (k == console::key::kF5) {
    SPEED3();
    f.line(__LINE__);
    k = TECLA_N();
  }
  if (switched) MODO_PANT("80x25");
  scr::setColour(colour);
  scr::restore(*screen);
  return 0;
}

// For each of the last 12 months and the current one, splits sales into the insurer part (ANTO_n,
// VENTAS_MEO) and the rest (ANT_n or VENTAS_MES minus that part), in two rows at the top of the
// screen. It also recolours the own-branch row of the SPEED2 table below.
int SPEED3() {
  Frame f("SPEED3");
  const Date today = DATE1();
  auto screen = scr::save(0, 0, scr::maxRow(), scr::maxCol());
  const std::string colour = scr::colour();
  scr::setColour("w+/b");
  scr::clear(0, 0, 3, 79);
  scr::writeAt(0, 17, CP(" Estadística Anual Obra Social / Particular "), "gr+/b");
  auto drawLine = [&](int row, bool insurer) {
    scr::writeAt(row, 0, "\xB3");
    int col = 1;
    for (int back = 12; back >= 0; --back) {
      double all, os;
      if (back == 0) {
        all = productNumber("VENTAS_MES");
        os = productNumber("VENTAS_MEO");
      } else {
        const int m = monthOf(monthsBack(today, back));
        all = productNumber(monthField("ANT_", m));
        os = productNumber(monthField("ANTO_", m));
      }
      scr::writeAt(row, col, str(insurer ? os : all - os, 4), "r+/g*");
      scr::writeAt(row, col + 4, "\xB3", "w+/b");
      col += 5;
    }
    scr::writeAt(row, col, insurer ? " Obra Social " : " Particular  ", "w+/b");
  };
  drawLine(1, true);
  drawLine(2, false);
  // 13 cells of 4 characters every 5 columns match SPEED2's twelve month columns and its
  // current-month column at 61.
  if (gPanel && gPanel->ownRow >= 0)
    for (int cell = 0; cell < 13; ++cell)
      for (int c = 0; c < 4; ++c) scr::recolour(gPanel->ownRow, 1 + cell * 5 + c, "r+/g*");
  scr::beep(1000, 1);
  f.line(__LINE__);
  waitKey();
  scr::setColour(colour);
  scr::restore(*screen);
  return 0;
}

// ---- Ingredients and categories ---------------------------------------------------------------

int GET_MULTI() {
  // Names the product's ingredients: the multidro records of its CODIGO2 give MONODROGA codes, and
  // each code is named from nuevadro. At most 51 names are gathered and sorted; the first 22 fill
  // the left column.
  Frame f("GET_MULTI");
  auto screen = scr::save(0, 0, scr::maxRow(), scr::maxCol());
  const std::string colour = scr::colour();
  std::vector<std::string> names;
  {
    glue::KeepAlias keep;
    auto& areas = ctx().areas();
    areas.select(0);
    if (openShared("nuevadro", "", "nuevadro") == Opened::Ok) {
      // nuevadro's area number is kept so that area can be reached and closed after multidro opens
      // in another free area.
      const int nuevaArea = areas.selected();
      areas.select(0);
      if (openShared("multidro", "", "multidro") == Opened::Ok) {
        WorkArea& multi = areas.current();
        WorkArea& nueva = areas.area(nuevaArea);
        const double reg = productNumber("CODIGO2");
        if (multi.seek(keyFor(multi, reg, 7), false)) {
          for (; !multi.eof() && numberOf(multi.get("REGISTRO")) == reg && names.size() < 51;
               multi.skip()) {
            const double mono = numberOf(multi.get("MONODROGA"));
            if (nueva.seek(keyFor(nueva, mono, 5), false))
              names.push_back(trim(textOf(nueva.get("NOMBRE"))));
          }
        }
        multi.close();
      }
      areas.select(nuevaArea);
      glue::close();
    }
  }
  std::sort(names.begin(), names.end());
  scr::setColour(ctxText("NORMAL", "w/n"));
  scr::clear(1, 0, 24, 79);
  scr::writeAt(1, 32, "Multidrogas", "gr+/b");
  for (size_t i = 0; i < names.size(); ++i) {
    const int row = 2 + int(i % 22), col = i < 22 ? 6 : 46;
    scr::writeAt(i < 22 ? row : 2 + int(i - 22), col, str(double(i + 1), 2) + " " + names[i]);
  }
  f.line(__LINE__);
  waitKey();
  scr::setColour(colour);
  scr::restore(*screen);
  return 0;
}

// Shows the product's five classification fields, UNINE_3 to MARCA_3, in a box until a key is
// pressed.
int GET_CATES() {
  Frame f("GET_CATES");
  auto screen = scr::save(0, 0, scr::maxRow(), scr::maxCol());
  const std::string colour = scr::colour();
  scr::setColour("r+/bg");
  scr::clear(3, 0, 9, 67);
  scr::frame(3, 0, 9, 67, 1);
  const char* labels[] = {"Unine: ", "Categ: ", "Segme: ", "SSegm: ", "Marca: "};
  const char* fields[] = {"UNINE_3", "CATEG_3", "SEGME_3", "SSEGM_3", "MARCA_3"};
  for (int i = 0; i < 5; ++i)
    scr::writeAt(4 + i, 1, std::string(labels[i]) + trim(productText(fields[i])), "w+/bg");
  f.line(__LINE__);
  waitKey();
  scr::setColour(colour);
  scr::restore(*screen);
  return 0;
}

// ---- The panel ----------------------------------------------------------------------------------

namespace {

// Writes texts one after the other on a row.
struct RowWriter {
  int row, col;
  // Each text is followed by one blank column, e.g. "ab" put at column 2 moves the next text to
  // column 5.
  void put(std::string_view text, std::string_view colour = {}) {
    scr::writeAt(row, col, text, colour);
    col += int(text.size()) + 1;
  }
};

// A CODIGO2 from 1 to 69999 counts as in the official manual; it enables F1 and the PDro price.
bool officialManual(double codigo2) { return codigo2 >= 1 && codigo2 < 70000; }

// Prints rows 11 to 23, columns 1 to 65 of the panel through PrintList, or nothing when no printer
// output could be opened.
void printPanel() {
  PrintList out;
  if (!out.ok()) return;
  for (int r = 11; r <= 23; ++r) {
    std::string line = scr::saveAsText(r, 1, r, 65);
    // The saved text holds character and colour bytes in turn.
    std::string chars;
    for (size_t i = 0; i < line.size(); i += 2) chars += line[i];
    out.line(chars);
  }
}

}  // namespace

// Shows the product panel for codeArg on the product table aliasArg (producto when empty). It
// first warns of an unfinished month close or of a consolid written before yesterday. Side tables
// give the names of the department, laboratory, ingredient, family and units. With stocks, the
// stock column is drawn and F1–F4, F6 and P start their screens; Esc, space or Enter closes the
// panel in either mode.
int SPEED_STAT(std::string_view codeArg, std::string_view aliasArg, bool stocks, bool remote) {
  Frame f("SPEED_STAT");
  Panel panel;
  panel.alias = tables::upperAscii(aliasArg.empty() ? "producto" : trim(aliasArg));
  panel.remote = remote;
  panel.codigo = tables::val(codeArg);
  panel.code = str(panel.codigo, 7);
  Panel* before = gPanel;
  gPanel = &panel;
  // Reset puts the previous gPanel back on every return, so a nested call leaves the outer panel's
  // state in place.
  struct Reset {
    Panel* p;
    ~Reset() { gPanel = p; }
  } reset{before};

  f.line(__LINE__);
  // A cierre_mes value beginning with three dots marks a month close left unfinished.
  if (GET_INI("cierre_mes", "0", "N").rfind("...", 0) == 0)
    CARTEL_3("Cierre Mensual Inconcluso", "Estadistica Posiblemente Mal Generada",
             "Presione Una Tecla Para Continuar");
  // The warning appears only when both consolid files exist and the table was last written before
  // the day before the business date.
  if (tables::fileExists(ctx(), "consolid.dbf") && tables::fileExists(ctx(), "consolid.cdx") &&
      fileDate("consolid.dbf") < DATE1() - 1)
    CARTEL_3("Stock De Sucursales Desactualizado!", "VER REPLICADOR",
             "Presione Una Tecla Para Continuar");
  // Code 0 shows only the warnings.
  if (panel.codigo == 0) return 0;

  const std::string callerAlias = glue::currentAlias();
  WorkArea* prod = product();
  if (!prod) {
    CARTEL_1("No Existe La Tabla De Productos " + panel.alias);
    return 0;
  }
  // The last sale and last purchase are read before the product is sought; both calls turn
  // softSeek on.
  const std::string lastSale = GET_ULTVTA(panel.code);
  const std::string lastBuy = GET_ULTCPA(panel.code);
  {
    tables::Order* o = prod->controllingOrder();
    const std::string tag = o ? o->name() : std::string();
    // The product is sought through its codigo tag and the previous tag is restored; the record
    // found stays current for every field the panel reads.
    if (prod->setOrder("codigo")) prod->seek(keyFor(*prod, panel.codigo, 7), false);
    if (tag.empty())
      prod->setOrder(0);
    else
      prod->setOrder(tag);
  }
  // eof after the seek means the code is not in the table.
  if (prod->eof()) {
    CARTEL_1(CP("Producto Inexistente: ") + trim(panel.code));
    return 0;
  }

  // The names of the product's codes.
  auto text = [](const std::optional<Value>& v) { return v ? trim(textOf(*v)) : std::string(); };
  const double depto = productNumber("DEPTO"), labora = productNumber("LABORA"),
               mono = productNumber("MONODROGA"), familia = productNumber("FAMILIA"),
               codigo2 = productNumber("CODIGO2");
  std::string deptName = tables::upperCp850(text(lookup(
      "deptos", "deptos", "deptos", "DESDEPTO",
      [&](WorkArea&) { return Value::text(str(depto, 4)); }, true)));
  if (deptName.empty())  // tables that name the field DESCRIP
    deptName = tables::upperCp850(text(lookup(
        "deptos", "deptos", "deptos", "DESCRIP",
        [&](WorkArea&) { return Value::text(str(depto, 4)); }, true)));
  std::string labName;
  // LABORATS is read only when it is already open, and its record is put back.
  if (WorkArea* lab = ctx().areas().byAlias("LABORATS")) {
    const uint32_t rec = lab->recno();
    if (lab->controllingOrder() && lab->seek(keyFor(*lab, labora, 4), false))
      labName = trim(textOf(lab->get("NOMBRE")));
    lab->go(rec);
  }
  // mono and familias both open under the alias pepito; this works because lookup closes each
  // table before the next opens.
  const std::string monoName = tables::upperCp850(text(lookup(
      "mono", "pepito", "mono1", "MONO", [&](WorkArea& w) { return keyFor(w, mono, 5); }, false)));
  const std::string famName = tables::upperCp850(text(lookup(
      "familias", "pepito", "familia1", "NOMBRE",
      [&](WorkArea& w) { return keyFor(w, familia, 5); }, false)));
  // Only presence in lista_8 counts (empty field); it shows as (8) on the top row.
  const bool mark8 =
      lookup(
          "lista_8", "", "lista_8", "", [&](WorkArea& w) { return keyFor(w, codigo2, 7); }, false)
          .has_value();
  const std::optional<Value> refPrice = lookup(
      "pre_ref", "", "pre_ref", "PRECIO", [&](WorkArea& w) { return keyFor(w, codigo2, 7); },
      false);
  const std::string abc = text(lookup(
      "pareto", "pareto", "pareto", "CATEGORIA",
      [&](WorkArea& w) { return keyFor(w, panel.codigo, 7); }, true));
  const std::string potName = text(lookup(
      "upotenci", "", "upotenc1", "NOMBRE",
      [&](WorkArea& w) { return keyFor(w, productNumber("COD_POT"), 3); }, false));
  const std::string uniName = text(lookup(
      "tipounid", "", "tipouni1", "NOMBRE",
      [&](WorkArea& w) { return keyFor(w, productNumber("TIPO_UNI"), 3); }, false));
  const std::string formName = text(lookup(
      "formas", "formas", "formas1", "NOMBRE",
      [&](WorkArea& w) { return keyFor(w, productNumber("FORMA"), 3); }, true));
  const std::optional<Value> ux2d = lookup(
      "uxls2dbf", "", "uxls2dbf", "LISTA",
      [&](WorkArea&) { return Value::text(str(panel.codigo, 7)); }, false);

  // The panel.
  auto screen = scr::save(0, 0, scr::maxRow(), scr::maxCol());
  const std::string colour = scr::colour();
  scr::setColour("w+/bg");
  scr::clear(10, 0, 24, 67);
  scr::frame(10, 0, 24, 67, 1);
  const std::string prefijo = trim(productText("PREFIJO"));
  const std::string psi = productText("PSI").substr(0, 1), vl = productText("VL").substr(0, 1);
  {
    RowWriter w{10, 2};
    // The controlled-sale label shows only for prefix F with a PSI code among those GET_LISTA4
    // names.
    if (prefijo == "F" && !psi.empty() && std::string("2346789AS").find(psi) != std::string::npos)
      w.put(GET_LISTA4(panel.alias), "gr+/r*");
    if (vl == "S") w.put("(Venta Libre)", "gr+/r*");
    if (vl == "3") w.put("(Vta. Bajo Rec. Archivada)", "gr+/r*");
    if (vl == "4") w.put("(Vta. Bajo Rec. Oficial)", "gr+/r*");
    if (trim(productText("IMPORTADO")) == "S") w.put("(Importado)", "gr+/r*");
    if (mark8) scr::writeAt(10, 63, "(8)", "r/gr*");
  }
  scr::writeAt(11, 2, trim(GEN_DESCX(panel.alias)), "bg+/bg");
  scr::writeAt(11, 60, "(" + pad(abc, 1) + ")", "n/r*");
  scr::writeAt(11, 63, "(" + prefijo + ")", prefijo == "F" ? "g+/n" : "r+/n");
  scr::setColour("g+/bg");
  scr::writeAt(12, 2, "Monodroga: " + monoName + " (" + STR_0(mono, 5) + ")");
  scr::writeAt(12, 57, "Trz:  " + productText("TRAZA") + "/" + productText("TRAZA_F"), "n/g*");
  scr::writeAt(13, 2, "Familia: " + famName + " (" + STR_0(familia, 5) + ")");
  scr::writeAt(13, 49, "P.Ref: " + str(refPrice ? numberOf(*refPrice) : 0, 10, 2), "gr+/r*");
  scr::writeAt(14, 2, "Laboratorio: " + labName + " (" + STR_0(labora, 4) + ")", "w+/bg");
  scr::writeAt(14, 51, "Puntos: " + str(productNumber("ULT_RANK"), 7), "gr+/bg");
  // When VORANE begins with SI, FEC_VIG follows the points, at column 68.
  if (tables::upperAscii(tables::environment("VORANE")).rfind("SI", 0) == 0)
    scr::writeAt(14, 51 + 8 + 7 + 2, "Vig: " + productText("FEC_VIG"), "w+/bg");
  {
    RowWriter w{15, 2};
    w.put("Depto: " + str(depto, 4) + " - " + deptName, "bg+/bg");
    w.put(CP("Tamaño: ") + trim(productText("TAMANO")) +
              (trim(productText("ES_UNICO")) == "S" ? " (Es Unico)" : ""),
          "w+/bg");
    w.put(CP("Sección: ") + trim(productText("SECCION")), "w+/bg");
  }
  {
    RowWriter w{16, 2};
    w.put("UltVta: " + lastSale, "w/bg");
    w.col += 1;
    w.put("UltCpa: " + lastBuy, "w/bg");
  }
  int row = 17;
  const std::string codvarx = productText("CODVARX");
  {
    // A VOUCH: or COSE: tag is followed by nine characters: the second and third give the insurer
    // percentage, the fourth and fifth the private one, e.g. "VOUCH:X1020" shows 10 and 20.
    size_t at = codvarx.find("VOUCH:");
    size_t len = 6;
    if (at == std::string::npos) {
      at = codvarx.find("COSE:");
      len = 5;
    }
    if (at != std::string::npos) {
      std::string nine = pad(codvarx.substr(at + len, 9), 9);
      scr::writeAt(row++, 2,
                   "Vouchers / Coseguros: Obra Social: " + nine.substr(1, 2) +
                       "%   Particular: " + nine.substr(3, 2),
                   "w+/bg");
    }
  }
  scr::writeAt(row++, 2,
               "Potencia: " + trim(productText("POTENCIA")) + " " + potName + "    " +
                   "Cantidad: " + str(productNumber("UNIDADES"), 4) + " " + uniName,
               "g+/bg");
  scr::writeAt(row++, 2, "Forma: " + formName, "g+/bg");
  scr::writeAt(row++, 2,
               "Manual: " + trim(str(codigo2, 7)) + " Troquel: " + trim(panel.code) +
                   " Barras: " + str(productNumber("CODVAR"), 13),
               "gr+/bg");
  // A REF: tag shows the stock in strips, or the reason the marker does not read.
  if (codvarx.find("REF:") != std::string::npos) {
    StripMarker m = parseStripMarker(codvarx);
    if (m.valid)
      scr::writeAt(row++, 2, "Stock Eq.: " + trim(str(GET_TIRAS(codvarx, "S"), 10)) + " Tiras",
                   "r+/bg");
    else
      scr::writeAt(row++, 2, "Stock Eq.: " + m.why, "r+/bg");
  }
  // Ux2d is shown only while a row up to 22 is still free.
  if (ux2d && row <= 22) scr::writeAt(row++, 2, "Ux2d: " + trim(textOf(*ux2d)), "r+/bg");
  scr::writeAt(20, 57, "PPed: " + str(productNumber("PUNT_PED"), 3), "b+/bg");
  scr::writeAt(21, 57, "SMin: " + trim(str(productNumber("ST_REPOS"), 6)), "b+/bg");
  scr::writeAt(22, 57, "SMax: " + trim(str(productNumber("ST_MAXI"), 6)), "b+/bg");
  {
    RowWriter w{23, 2};
    w.put(CP("PPúb:") + str(productNumber("PREC_VTA"), 12, 2) + "(" + productText("FEC_ACTU") + ")",
          "bg+/bg");
    if (GET_INI("costo_f1", "0", "N").rfind("S", 0) == 0)
      w.put("PCos:" + str(productNumber("COSTO"), 12, 2), "w/bg");
    // Products in the official manual show PDro, the public price to cents less the descu_drog
    // percentage, e.g. 100.00 with 30 gives 70.00; other products get blanks in its place.
    if (officialManual(codigo2)) {
      const double descu = tables::val(GET_INI("descu_drog", "0", "0"));
      const tables::Decimal pub = tables::Decimal::fromDouble(productNumber("PREC_VTA"), 2);
      w.put("PDro:" + str(pub.toDouble() * (100 - descu) / 100, 12, 2), "w/bg");
    } else {
      w.put(std::string(14, ' '));
    }
  }
  scr::writeAt(24, 2, " <F2>Estad  <F3>Multidro  <F4>ABM  <F1>AlfaB  <P>Imp  <F6>Otros ", "gr+/bg");
  // Columns 37 to 45 cover "<F1>AlfaB" on the key line.
  for (int c = 37; c <= 45; ++c) scr::recolour(24, c, "r/gr*");

  namespace key = console::key;
  if (stocks) {
    callHostEntry("SETINGS", {Value::number(0)});
    f.line(__LINE__);
    GET_STOCKS();
    for (;;) {
      f.line(__LINE__);
      const int k = TECLA_N();
      if (k == scr::kEsc || k == ' ' || k == scr::kEnter) break;
      // F2 needs permission 45 and F4 permission 8; both, and F3, are refused after consolid
      // failed to open.
      if (k == key::kF2 && !panel.stockFailed && PUEDE(45)) {
        SPEED2();
      } else if (k == key::kF1 && officialManual(codigo2)) {
        // F1 copies the first 44 characters of DESCRIPX, trimmed, to the clipboard and opens the
        // url_ab setting through the host.
        scr::setClipboard(trim(productText("DESCRIPX").substr(0, 44)));
        callHostEntry("WAPI_SHELLEXECUTE", {Value::text(GET_INI("url_ab", "0", ""))});
      } else if (k == key::kF3 && !panel.stockFailed) {
        GET_MULTI();
      } else if (k == key::kF6) {
        GET_CATES();
      } else if (k == key::kF4 && !panel.stockFailed && PUEDE(8)) {
        auto s = scr::save(0, 0, scr::maxRow(), scr::maxCol());
        scr::beep(3000, 1);
        std::string profile = trim(ctxText("PERFIL2"));
        // F4 runs the abm_prod program with the operator's VDDR, the profile PERFIL2 (XXX when
        // empty) and the code as its arguments.
        callHostEntry("WAPI_SHELLEXECUTE",
                      {Value::text(GET_INI("abm_prod", "0", "abmprod.exe")),
                       Value::text(trim(str(ctxNumber("VDDR"), 6)) + " " +
                                   (profile.empty() ? "XXX" : profile) + " " + trim(panel.code))});
        scr::restore(*s);
      } else if (k == 'P' || k == 'p') {
        printPanel();
      }
    }
  } else {
    for (;;) {
      f.line(__LINE__);
      const int k = TECLA_N();
      if (k == scr::kEsc || k == ' ' || k == scr::kEnter) break;
    }
  }
  // The caller's selected alias is selected again before the screen is restored.
  if (!callerAlias.empty()) ctx().areas().select(callerAlias);
  scr::setColour(colour);
  scr::restore(*screen);
  return 0;
}

// ---- Registration ------------------------------------------------------------------------------

void registerProductPanelRoutines(PosRegistry& r) {
  r.add({"SPEED_STAT",
         {{"codigo", 'C'},
          {"alias", 'C', kOptional},
          {"stocks", 'L', kOptional},
          {"remoto", 'L', kOptional}},
         'N',
         [](PosCall& c) {
           // alias defaults to producto and stocks to true.
           return Value::number(
               SPEED_STAT(c.text(0), c.text(1, "producto"), c.logical(2, true), c.logical(3)));
         }});
  auto zero = [](int (*fn)()) { return [fn](PosCall&) { return Value::number(fn()); }; };
  r.add({"SPEED2", {}, 'N', zero(SPEED2)});
  r.add({"SPEED3", {}, 'N', zero(SPEED3)});
  r.add({"DIARIA", {}, 'N', zero(DIARIA)});
  r.add({"GET_STOCKS", {}, 'N', zero(GET_STOCKS)});
  r.add({"GET_MULTI", {}, 'N', zero(GET_MULTI)});
  r.add({"GET_CATES", {}, 'N', zero(GET_CATES)});
  r.add({"GET_PRO", {}, 'N', [](PosCall&) { return Value::number(GET_PRO()); }});
  r.add({"GET_ULTCPA", {{"codigo", 'U'}}, 'C', [](PosCall& c) {
           const Value& v = c.arg(0);
           // A numeric code is turned into its text of width 7 first, so both kinds reach
           // GET_ULTCPA in the same form.
           return Value::text(GET_ULTCPA(v.isNumber() ? str(v.num(), 7) : c.text(0)));
         }});
  r.add({"GET_ULTVTA", {{"codigo", 'U'}}, 'C', [](PosCall& c) {
           const Value& v = c.arg(0);
           return Value::text(GET_ULTVTA(v.isNumber() ? str(v.num(), 7) : c.text(0)));
         }});
  r.add({"GET_VENXSUC", {{"campo", 'C'}}, 'N', [](PosCall& c) {
           return Value::number(GET_VENXSUC(c.text(0)));
         }});
  r.add({"GET_TIRAS", {{"codvarx", 'C'}, {"que", 'C', kOptional}}, 'N', [](PosCall& c) {
           // que defaults to S, the stock in strips.
           return Value::number(GET_TIRAS(c.text(0), c.text(1, "S")));
         }});
  r.add({"CALC_MES", {{"fecha", 'D'}, {"forma", 'C', kOptional}}, 'C', [](PosCall& c) {
           return Value::text(CALC_MES(c.date(0), c.text(1, "L")));
         }});
  r.add({"GET_LISTA4", {{"alias", 'C', kOptional}}, 'C', [](PosCall& c) {
           return Value::text(GET_LISTA4(c.text(0, "producto")));
         }});
  r.add({"GEN_DESCX",
         {{"alias", 'C', kOptional}},
         'C',
         [](PosCall& c) { return Value::text(GEN_DESCX(c.text(0, "producto"))); },
         69});
  // A panel key is put back and gives 0; any other key gives 1.
  r.add({"XEDIT15", {{"estado", 'N', kOptional}, {"columna", 'N', kOptional}}, 'N', [](PosCall&) {
           const int k = scr::lastKey();
           if (panelKey(k)) {
             scr::putKeys({k});
             return Value::number(0);
           }
           return Value::number(1);
         }});
  // Defaults for host values the routines read: own branch 0, REDO_REF set to N, and an empty
  // profile.
  r.hostValue("ID_SUC2", Value::number(0));
  r.hostValue("REDO_REF", Value::text("N"));
  r.hostValue("PERFIL2", Value::text(""));
}

}  // namespace dazad
