#include <cstring>
#include <map>
#include <optional>

#include "apps/product_dedup/priority.h"
#include "apps/product_dedup/tolbanex.h"
#include "console/console.h"
#include "tables/cdx_bag.h"
#include "tables/cdx_file.h"
#include "tables/cdx_tag.h"
#include "tables/context.h"
#include "tables/error.h"
#include "tables/file_services.h"
#include "tables/runtime.h"
#include "tables/work_area.h"
#include "tables/xbase_text.h"
#include "toollib/clock.h"
#include "toollib/ini.h"
#include "toollib/screen.h"
#include "toollib/startup.h"

namespace tolbanex {

std::string orderFileName(tables::Date today) {
  return "tbx" + tables::dtos(today).substr(3) + ".pdt";
}

namespace {

using tables::CP;
using tables::ctx;
using tables::Decimal;
using tables::Value;
using tables::WorkArea;
namespace scr = dazad::scr;

constexpr const char* kAlarm = "gr+/r";
constexpr int kProductTags = 8;  // producto.cdx; pepetbx is order 9

// Why the run stopped before changing anything.
struct Refusal {
  int status = tables::kExitRefused;
  std::vector<std::string> lines;
};

std::string upper(std::string_view s) { return tables::upperCp850(s); }

bool contains(std::string_view text, std::string_view word) {
  return text.find(word) != std::string_view::npos;
}

const std::string kNothing = CP("No Se Modificó Nada.");

// The integer part of an amount (INT()).
double wholeUnits(const Decimal& d) {
  int64_t unit = 1;
  for (int i = 0; i < d.scale; ++i) unit *= 10;
  return double(d.units / unit);
}

// The fields of the product master the walk and the final pass use.
struct MasterFields {
  int codigo = -1, codvar = -1, codprod = -1, descrip = -1, stReal = -1, codvarx = -1;
};

// What the log and the order file say of the product a group keeps.
struct Survivor {
  std::string text;  // "Queda->" + its fields
  double codigo = 0;
  std::string descrip;
};

class Run {
 public:
  explicit Run(const std::vector<std::string>& args) : s_(fromParameters(args)) {}
  int main();

 private:
  // ---- checks (nothing changed yet) ----
  std::optional<Refusal> readSettings();
  std::optional<Refusal> checkEverything();
  std::optional<Refusal> open(const std::string& file, const std::string& shown,
                              const std::string& alias, tables::OpenMode mode, int* area);
  std::optional<Refusal> needFields(int area, const std::string& shown,
                                    const std::vector<std::string>& names, const char* types);
  std::optional<Refusal> freeOrMissing(const std::string& file);
  std::optional<Refusal> checkTemplate();
  std::optional<Refusal> checkPami();
  std::optional<Refusal> checkMaster();
  std::optional<Refusal> checkOrderFile();
  int refuse(const Refusal& r);

  // ---- the run ----
  void purge();
  void prepareOrderFile();
  void backup();
  void buildIndex();
  void openMaster();
  void readOrder(WorkArea& copy, tables::CdxOrder& o);
  void walk();
  void walkGroup(size_t from, size_t to);
  void retire(const Survivor& survivor);
  void finalPass();
  void closing();
  void incomplete();

  WorkArea& area(int n) { return ctx().areas().area(n); }
  WorkArea& master() { return area(master_); }
  // The fields of a product that its log text shows, as read.
  struct Seen {
    double codigo = 0, codvar = 0;
    std::string descrip;
    Decimal stReal;
  };
  Seen seen(WorkArea& p);
  std::string productText(const Seen& s);
  std::string productText(WorkArea& p);
  bool qualifiesForClearing(WorkArea& p);
  bool needsClearing(WorkArea& p);
  void say(std::string_view line, const char* colour = nullptr);

  Settings s_;
  std::shared_ptr<Priority> priority_;
  tables::Date today_ = 0;
  std::string orderFile_;
  bool keepOrderLines_ = false;  // today's order file already holds lines
  int pami_ = 0, master_ = 0, pedido_ = 0;
  MasterFields mf_;
  // The de-duplication order: record numbers and bar codes (the first 13
  // characters of the key), in index order.
  struct Entry {
    uint32_t recno;
    std::string group;
  };
  std::vector<Entry> order_;
  int oCodigo_ = -1, oDescrip_ = -1, oCantid_ = -1;
  bool changed_ = false;  // the first change has been made
  // Stock logged by the walk, by record number: the final pass tells the
  // log about stock it clears beyond it.
  std::map<uint32_t, Decimal> logged_;
  long retired_ = 0, skipped_ = 0;
};

// ---------------------------------------------------------------------------
// Checks

std::optional<Refusal> Run::readSettings() {
  s_.order = upper(dazad::GET_INI("tolbanex", "0", ""));
  if (!acceptedOrder(s_.order)) return Refusal{tables::kExitRefused, {}};
  s_.labsA = upper(dazad::GET_INI("labs_prio_a", "0", ""));
  s_.labsD = upper(dazad::GET_INI("labs_prio_d", "0", ""));
  s_.labsP = upper(dazad::GET_INI("labs_prio_p", "0", ""));
  s_.drgPri = upper(dazad::GET_INI("tbx_drg_pri", "0", ""));
  return std::nullopt;
}

// Opens `file` in the first free area. `shown` names it for the operator.
std::optional<Refusal> Run::open(const std::string& file, const std::string& shown,
                                 const std::string& alias, tables::OpenMode mode, int* n) {
  if (!tables::fileExists(ctx(), file))
    return Refusal{tables::kExitRefused, {"Falta El Archivo " + shown, kNothing}};
  auto& areas = ctx().areas();
  areas.select(0);
  bool ok = false;
  try {
    ok = areas.current().use(file, alias, mode);
  } catch (const tables::RuntimeError& e) {
    return Refusal{tables::kExitRefused,
                   {CP("No Se Puede Usar El Archivo ") + shown + ": " + e.detail(), kNothing}};
  }
  if (!ok)
    return Refusal{
        tables::kExitInUse,
        {"El Archivo " + shown + CP(" Está En Uso Exclusivo Por Otro Programa."), kNothing}};
  *n = areas.selected();
  return std::nullopt;
}

std::optional<Refusal> Run::needFields(int n, const std::string& shown,
                                       const std::vector<std::string>& names, const char* types) {
  WorkArea& wa = area(n);
  for (const std::string& name : names) {
    int i = wa.fieldIndex(name);
    if (i < 0 || !std::strchr(types, wa.field(i).type))
      return Refusal{tables::kExitRefused,
                     {"El Archivo " + shown + " No Tiene El Campo " + name +
                          (i < 0 ? "" : CP(" Del Tipo Que Corresponde")),
                      kNothing}};
  }
  return std::nullopt;
}

// A file the run writes anew may be missing or unreadable, but not held by
// another program.
std::optional<Refusal> Run::freeOrMissing(const std::string& file) {
  if (!tables::fileExists(ctx(), file)) return std::nullopt;
  int n = 0;
  auto r = open(file, upper(file), "TBX_PRUEBA", tables::OpenMode::Exclusive, &n);
  if (!r) area(n).close();
  if (r && r->status != tables::kExitInUse) return std::nullopt;
  return r;
}

std::optional<Refusal> Run::checkTemplate() {
  int n = 0;
  if (auto r = open(kTemplate, upper(kTemplate), "PED_STRU", tables::OpenMode::Shared, &n))
    return r;
  auto r = needFields(n, upper(kTemplate), {"CODIGO", "DESCRIP"}, "C");
  if (!r) r = needFields(n, upper(kTemplate), {"CANTID"}, "NF");
  area(n).close();
  return r;
}

// The PAMI table stays open (shared, alias PAMI) for the whole run.
std::optional<Refusal> Run::checkPami() {
  const std::string shown = std::string(kPami) + ".DBF";
  const std::string where = tables::resolvePath(ctx(), std::string(kPami) + ".dbf");
  auto withWhere = [&](Refusal r) {
    r.lines.insert(r.lines.end() - 1,
                   "(" + where + CP("; Raíz De Las Rutas DOS: BRANCHDB_DOS_ROOT)"));
    return r;
  };
  if (auto r =
          open(std::string(kPami) + ".dbf", upper(shown), "PAMI", tables::OpenMode::Shared, &pami_))
    return withWhere(*r);
  WorkArea& wa = area(pami_);
  const std::string bag = std::string(kPami) + ".cdx";
  const std::string bagShown = upper(bag);
  if (!tables::fileExists(ctx(), bag))
    return withWhere(Refusal{tables::kExitRefused, {"Falta El Indice " + bagShown, kNothing}});
  try {
    tables::useIndex(wa, tables::resolvePath(ctx(), bag));
  } catch (const tables::RuntimeError& e) {
    return Refusal{tables::kExitRefused,
                   {CP("No Se Puede Usar El Indice ") + bagShown + ": " + e.detail(), kNothing}};
  }
  tables::Order* o = wa.controllingOrder();
  if (!o || o->keyType() != 'C')
    return Refusal{tables::kExitRefused,
                   {"El Indice " + bagShown + " No Ordena Por El Codigo Como Texto", kNothing}};
  return std::nullopt;
}

// The master is opened, checked and closed again: the copy takes the alias
// PRODUCTO while the index is built.
std::optional<Refusal> Run::checkMaster() {
  const std::string shown = "PRODUCTO.DBF";
  int n = 0;
  if (auto r = open("producto.dbf", shown, "PRODUCTO", tables::OpenMode::Shared, &n)) return r;
  WorkArea& wa = area(n);
  std::optional<Refusal> r = needFields(n, shown, numericFields(), "NF");
  if (!r) r = needFields(n, shown, textFields(), "C");
  if (!r) r = needFields(n, shown, {"LABORA"}, "CNF");
  if (!r) {
    std::string bag = tables::resolveBagPath(wa, "producto.cdx");
    if (bag.empty()) {
      r = Refusal{tables::kExitRefused, {"Falta El Indice PRODUCTO.CDX", kNothing}};
    } else {
      try {
        tables::useIndex(wa, bag);
        if (wa.orderCount() != kProductTags)
          r = Refusal{tables::kExitRefused,
                      {"El Indice PRODUCTO.CDX Tiene " + std::to_string(wa.orderCount()) +
                           " Etiquetas; Debe Tener " + std::to_string(kProductTags) + ".",
                       kNothing}};
      } catch (const tables::RuntimeError& e) {
        r = Refusal{tables::kExitRefused,
                    {CP("No Se Puede Usar El Indice PRODUCTO.CDX: ") + e.detail(), kNothing}};
      }
    }
  }
  wa.close();
  return r;
}

// Today's order file, when it is there already (an earlier run of the day):
// free, and when it holds lines they are kept.
std::optional<Refusal> Run::checkOrderFile() {
  if (auto r = freeOrMissing(orderFile_)) return r;
  if (!tables::fileExists(ctx(), orderFile_)) return std::nullopt;
  int n = 0;
  if (open(orderFile_, upper(orderFile_), "PEDIDO", tables::OpenMode::Exclusive, &n))
    return std::nullopt;  // unreadable: replaced by the template
  WorkArea& wa = area(n);
  bool usable =
      !needFields(n, "", {"CODIGO", "DESCRIP"}, "C") && !needFields(n, "", {"CANTID"}, "NF");
  keepOrderLines_ = usable && wa.reccount() > 0;
  wa.close();
  return std::nullopt;
}

std::optional<Refusal> Run::checkEverything() {
  std::optional<Refusal> r;
  if ((r = checkTemplate())) return r;
  if ((r = checkPami())) return r;
  if ((r = checkMaster())) return r;
  if ((r = freeOrMissing(kBackup))) return r;
  if ((r = checkOrderFile())) return r;
  return std::nullopt;
}

int Run::refuse(const Refusal& r) {
  ctx().areas().closeAll();
  auto& con = console::con();
  for (const auto& l : r.lines) {
    con.lineOut("");
    con.say(con.row(), 0, l.substr(0, 80), kAlarm);
  }
  con.lineOut("");
  return r.status;
}

// ---------------------------------------------------------------------------
// The run

void Run::say(std::string_view line, const char* colour) {
  auto& con = console::con();
  if (!colour) {
    con.lineOut(line);
    return;
  }
  std::string before = con.colour();
  con.setColour(colour);
  con.lineOut(line);
  con.setColour(before);
}

// Order files of this program older than three days.
void Run::purge() {
  for (const tables::DirEntry& e : tables::listDirectory(ctx(), "tbx*.pdt"))
    if (e.date < today_ - 3 && !tables::eraseFile(ctx(), e.name))
      tables::fail("erase", tables::resolvePath(ctx(), e.name), tables::errnoText(errno));
}

void Run::prepareOrderFile() {
  if (!keepOrderLines_) tables::copyFile(ctx(), kTemplate, orderFile_);
  auto& areas = ctx().areas();
  areas.select(0);
  if (!areas.current().use(orderFile_, "PEDIDO", tables::OpenMode::Exclusive))
    tables::fail("open", tables::resolvePath(ctx(), orderFile_),
                 CP("en uso exclusivo por otro programa"));
  pedido_ = areas.selected();
  WorkArea& p = area(pedido_);
  if (!keepOrderLines_) p.zap();
  oCodigo_ = p.fieldIndex("CODIGO");
  oDescrip_ = p.fieldIndex("DESCRIP");
  oCantid_ = p.fieldIndex("CANTID");
}

void Run::backup() {
  say("Backup Producto...");
  tables::copyFile(ctx(), "producto.dbf", kBackup);
  if (!tables::eraseFile(ctx(), kIndex))
    tables::fail("erase", tables::resolvePath(ctx(), kIndex), tables::errnoText(errno));
}

// Over the copy, under the alias PRODUCTO: IMPORTA reads the record being
// indexed there.
void Run::buildIndex() {
  auto& areas = ctx().areas();
  areas.select(0);
  if (!areas.current().use(kBackup, "PRODUCTO", tables::OpenMode::Exclusive))
    tables::fail("open", tables::resolvePath(ctx(), kBackup),
                 CP("en uso exclusivo por otro programa"));
  say("Indexando producto.tbx...");
  WorkArea& copy = areas.current();
  tables::CdxOrder& o =
      tables::indexOn(copy, tables::resolvePath(ctx(), kIndex), "pepetbx", kIndexKey, kIndexFor);
  readOrder(copy, o);
  copy.close();
}

// The walk's order: the entries of the tag just built, in index order. The
// walk's own writes never change a key of this tag (the bar code and what
// IMPORTA reads stay as they are until the final pass), so the order is
// read once here instead of being stepped through, under the index lock,
// record by record on the live master.
void Run::readOrder(WorkArea& copy, tables::CdxOrder& o) {
  auto* bag = dynamic_cast<tables::CdxBag*>(&copy.bag(copy.bagCount() - 1));
  if (!bag) tables::fail("index", tables::resolvePath(ctx(), kIndex), CP("no es un índice CDX"));
  tables::cdx::Tag tag(bag->file(), o.headerOffset(), o.name(), o.storedType());
  tables::cdx::File::Section section(bag->file(), false);
  tables::cdx::Cursor cur;
  order_.clear();
  for (bool ok = tag.first(cur); ok; ok = tag.next(cur)) {
    const tables::cdx::Entry& e = tag.entry(cur);
    order_.push_back({e.recno, e.key.substr(0, 13)});
  }
}

void Run::openMaster() {
  auto& areas = ctx().areas();
  areas.select(0);
  if (!areas.current().use("producto.dbf", "PRODUCTO", tables::OpenMode::Shared))
    tables::fail("open", tables::resolvePath(ctx(), "producto.dbf"),
                 CP("en uso exclusivo por otro programa"));
  master_ = areas.selected();
  WorkArea& p = master();
  tables::useIndex(p, tables::resolveBagPath(p, "producto.cdx"));
  tables::useIndex(p, tables::resolvePath(ctx(), kIndex));
  p.setOrder(kProductTags + 1);
  p.goTop();
  mf_.codigo = p.fieldIndex("CODIGO");
  mf_.codvar = p.fieldIndex("CODVAR");
  mf_.codprod = p.fieldIndex("CODPROD");
  mf_.descrip = p.fieldIndex("DESCRIP");
  mf_.stReal = p.fieldIndex("ST_REAL");
  mf_.codvarx = p.fieldIndex("CODVARX");
}

Run::Seen Run::seen(WorkArea& p) {
  Value v;
  Seen s;
  p.get(mf_.codigo, v);
  s.codigo = v.isNumber() ? v.num() : 0;
  p.get(mf_.codvar, v);
  s.codvar = v.isNumber() ? v.num() : 0;
  s.descrip = p.raw(mf_.descrip);
  s.stReal = p.decimal(mf_.stReal);
  return s;
}

// date|time|CODIGO in 7|CODVAR in 13|DESCRIP in full|ST_REAL in 8 with 2
// decimals, the date month/day/two-digit year.
std::string Run::productText(const Seen& s) {
  std::string t = tables::dtoc(today_, ctx().settings.dateStyle);
  t += "|" + dazad::timeText();
  t += "|" + tables::str(s.codigo, 7, 0);
  t += "|" + tables::str(s.codvar, 13, 0);
  t += "|";
  t += s.descrip;
  t += "|" + s.stReal.rescale(2).toString(8);
  return t;
}

std::string Run::productText(WorkArea& p) { return productText(seen(p)); }

// Groups of one record change nothing: only the records of groups of two
// or more are read from the live master. As progress, the bar code of the
// record after each group's reference is shown.
void Run::walk() {
  WorkArea& p = master();
  auto& con = console::con();
  say("Reemplazando...");
  const int progressRow = con.row();
  const size_t n = order_.size();
  for (size_t i = 0; i < n;) {
    size_t end = i + 1;
    while (end < n && order_[end].group == order_[i].group) ++end;
    con.say(progressRow, 17, i + 1 < n ? order_[i + 1].group : tables::str(0, 13, 0), "R/N");
    if (end - i > 1) walkGroup(i, end);
    i = end;
  }
  p.goTop();
}

// The group of order_[from, to): the first record is the reference; a
// record stays when its digit, computed afresh, is the reference's or when
// it is protected; every other one is retired, under the survivor taken
// from the record just before the group's first retired one (as the walk
// read it: the reference or a record that stays).
void Run::walkGroup(size_t from, size_t to) {
  WorkArea& p = master();
  tables::Context& c = ctx();
  Value v;
  auto codvar = [&] {
    p.get(mf_.codvar, v);
    return v.isNumber() ? v.num() : 0;
  };
  p.go(order_[from].recno);
  const double group = codvar();
  const char best = priority_->digit(c, p);
  Seen before = seen(p);  // the record just before the one being looked at
  std::optional<Survivor> survivor;
  for (size_t k = from + 1; k < to; ++k) {
    p.go(order_[k].recno);
    if (codvar() != group) break;  // changed by another program since the copy
    std::string_view marks = p.raw(mf_.codvarx);
    if (priority_->digit(c, p) == best || contains(marks, "REF:") ||
        (s_.notocar && contains(marks, "NOTOCAR"))) {
      if (!survivor) before = seen(p);
      continue;
    }
    if (!survivor)
      survivor = Survivor{"Queda->" + productText(before), before.codigo, before.descrip};
    retire(*survivor);
  }
}

// One lock attempt; refused, the record stays as it is and nothing is
// written for it. The record is written before its log line and its order
// line, so that neither tells of a change that did not happen.
void Run::retire(const Survivor& survivor) {
  WorkArea& p = master();
  if (!p.lockRecord()) {
    ++skipped_;
    return;
  }
  const Decimal stock = p.decimal(mf_.stReal);
  const bool held = stock.units > 0;
  const std::string text = "Sale ->" + productText(p) + "   " + survivor.text;
  Value v;
  p.get(mf_.codvar, v);
  const double codvar = v.isNumber() ? v.num() : 0;
  // The order line must take the stock whole: a figure its CANTID cannot
  // hold leaves the product where it is, and the log says so.
  const double units = wholeUnits(stock);
  const tables::FieldDef& cantid = area(pedido_).field(oCantid_);
  if (held && tables::str(units, cantid.length, cantid.decimals).find('*') != std::string::npos) {
    p.unlock();
    dazad::PUTLOGTXT(kLog, "No Sale (Stock Mayor Que CANTID De " + upper(orderFile_) + ")->" +
                               productText(p) + "   " + survivor.text);
    ++skipped_;
    return;
  }
  std::string_view descrip = p.raw(mf_.descrip);
  if (!descrip.starts_with("ZZ"))
    p.put(mf_.descrip, Value::text("ZZ" + std::string(tables::ltrim(descrip))));
  p.put(mf_.codprod, Value::text("X" + tables::str(codvar, 13, 0)));
  p.put(mf_.codvarx, Value::text("NOCOMPRAS NOFICHAR"));
  changed_ = true;
  p.unlock();
  ++retired_;
  if (!held) return;
  dazad::PUTLOGTXT(kLog, text);
  logged_[p.recno()] = stock;
  WorkArea& o = area(pedido_);
  o.append();
  o.put(oCodigo_, Value::text(tables::str(survivor.codigo, 7, 0)));
  o.put(oDescrip_, Value::text(survivor.descrip));
  o.put(oCantid_, Value::number(units));
}

bool Run::qualifiesForClearing(WorkArea& p) {
  return p.raw(mf_.codprod).starts_with("X") && p.raw(mf_.descrip).starts_with("ZZ") &&
         contains(p.raw(mf_.codvarx), "NOCOMPRAS NOFICHAR");
}

bool Run::needsClearing(WorkArea& p) {
  if (!qualifiesForClearing(p)) return false;
  Value v;
  p.get(mf_.codvar, v);
  const bool hasCode = v.isNumber() && v.num() != 0;
  return hasCode || p.decimal(mf_.stReal).units != 0;  // else cleared already
}

// Every retired product, of this run or an earlier one, loses its bar code
// and its stock. Records already cleared are not locked again. Stock
// cleared beyond what the walk logged (a purchase entered since, a product
// retired by an earlier run) gets a log line of its own.
//
// The records to clear are found by one pass in natural order first and
// then visited in that order: a record lock makes the table layer read
// afresh, so a change made in the middle of the pass would have the pass
// read the block after it again for every record it clears. Each one is
// read again when visited and once more under its lock, and tested each
// time.
void Run::finalPass() {
  say("Poniendo codvar y st_real en cero para los ZZ...");
  WorkArea& p = master();
  p.setOrder(0);
  p.setFilter(nullptr);
  std::vector<uint32_t> toClear;
  for (p.goTop(); !p.eof(); p.skip())
    if (needsClearing(p)) toClear.push_back(p.recno());
  Value v;
  const Value zero = Value::number(0);
  for (uint32_t recno : toClear) {
    p.go(recno);
    if (p.eof() || !needsClearing(p)) continue;
    if (!p.lockRecord() || !qualifiesForClearing(p)) continue;
    const Decimal stock = p.decimal(mf_.stReal);
    auto it = logged_.find(p.recno());
    const Decimal before = it == logged_.end() ? Decimal{0, stock.scale} : it->second;
    std::string line;
    if (stock.units > 0 && stock.compare(before) > 0)
      line = "Cero ->" + productText(p) + "   Ya anotado->" + before.rescale(2).toString(8);
    p.get(mf_.codvar, v);
    if (!v.isNumber() || v.num() != 0) p.put(mf_.codvar, zero);
    if (stock.units != 0) p.put(mf_.stReal, zero);
    changed_ = true;
    p.unlock();
    if (!line.empty()) dazad::PUTLOGTXT(kLog, line);
  }
}

void Run::closing() {
  dazad::CERRARTODO();
  say("Listo!", "G+/N");
  say("Se dejan un pedido " + upper(orderFile_) + " y un archivo informativo LOG_TNOX.TXT",
      "GR+/N");
  say(CP("para ingresar, eventualmente, lo que estaba en el producto dado de baja."));
  say("Se han puesto los \"ZZ\" en cero.");
}

// A run-time error after the first change: the operator is told that the
// run stopped half-way and where the products from before it are.
void Run::incomplete() {
  if (!changed_) return;
  try {
    auto& con = console::con();
    for (const std::string& l : {CP("ATENCION: El Proceso Se Interrumpió A Mitad De Camino."),
                                 std::string("PRODUCTO.TBX Tiene Los Productos De Antes Del "
                                             "Proceso.")}) {
      con.lineOut("");
      con.say(con.row(), 0, l, kAlarm);
    }
  } catch (...) {
    // The run-time error report follows whatever happens here.
  }
}

int Run::main() {
  tables::Frame frame("TOLBANEX");
  today_ = dazad::clock().today();
  orderFile_ = orderFileName(today_);
  frame.line(1);
  if (auto r = readSettings()) {
    auto& con = console::con();
    say(CP("El parámetro de configuración tolbanex (INI.DBF) es incorrecto!"));
    say("Recuerde: A=Alfabeta   D=Drogueria(DDS ASO SUI ACO DIS PERFOX)   P=Propios");
    say("Otras variables: labs_prio_A, labs_prio_D, labs_prio_P");
    say("Ejemplo: ");
    con.say(con.row(), con.col(), "PDA", "GR+/N");
    con.say(con.row(), con.col(), " donde <P>ropios 1ros, <D>rogueria 2dos y <A>lfabeta 3ros",
            "G+/N");
    con.lineOut("");
    return r->status;
  }
  priority_ = std::make_shared<Priority>(s_);
  registerRoutines(ctx(), priority_);
  frame.line(2);
  if (auto r = checkEverything()) return refuse(*r);
  priority_->loadPami(area(pami_));
  try {
    frame.line(3);
    purge();
    frame.line(4);
    prepareOrderFile();
    frame.line(5);
    backup();
    frame.line(6);
    buildIndex();
    frame.line(7);
    openMaster();
    frame.line(8);
    walk();
    frame.line(9);
    finalPass();
    frame.line(10);
    closing();
  } catch (...) {
    incomplete();
    throw;
  }
  return tables::kExitDone;
}

}  // namespace

int run(const std::vector<std::string>& args) {
  Run r(args);
  return r.main();
}

}  // namespace tolbanex
