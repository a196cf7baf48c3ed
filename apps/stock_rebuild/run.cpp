#include "apps/stock_rebuild/run.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "apps/stock_rebuild/form.h"
#include "apps/stock_rebuild/settings.h"
#include "console/console.h"
#include "tables/cdx_bag.h"
#include "tables/context.h"
#include "tables/error.h"
#include "tables/expression.h"
#include "tables/file_services.h"
#include "tables/runtime.h"
#include "tables/work_area.h"
#include "tables/xbase_text.h"
#include "toollib/clock.h"
#include "toollib/screen.h"
#include "toollib/startup.h"

namespace lurko {
namespace {

using tables::CP;
using tables::ctx;
using tables::Decimal;
using tables::Value;
using tables::WorkArea;
namespace scr = dazad::scr;

constexpr const char* kAlarm = "gr+/r";
constexpr double kToneHz = 3000;
constexpr double kToneTicks = 2;

// Why the run stopped before changing anything.
struct Refusal {
  int status = tables::kExitRefused;
  std::vector<std::string> lines;
};

std::string upper(std::string_view s) { return tables::upperCp850(s); }

// Fields of the product master (or its copy) the run reads and writes.
struct ProductFields {
  int codigo = -1, stReal = -1, prefijo = -1;
  int stRealDecimals = 0;
};

// What the passes know of one product of the target: its stock as the run
// has brought it so far, and the answers of the tests made on it. The
// target is open exclusively, so nothing but this run changes it; each
// product is read once, when a movement first relates to it, and written
// once, after the last pass (see Run::writeStocks). recno 0 stands for the
// movements whose product is not in the master.
struct Product {
  uint32_t recno = 0;
  Decimal stock;          // ST_REAL as the field would read now
  double written = 0;     // the value ST_REAL receives at the end
  bool changed = false;   // a movement was applied to it
  bool takes = true;      // rubro test
  double code = 0;        // CODIGO, for ESTA_EN_Q4
  signed char inQ4 = -1;  // ESTA_EN_Q4, -1 not yet asked
};

// Moves `wa`, in natural order, to record `recno` (0: end-of-table). A record
// a little ahead is reached by reading on, from the block the table layer
// has read ahead; any other straight. With SET DELETED on, a deleted record
// on the way is passed over: the area then lands on the record asked all the
// same.
void moveTo(WorkArea& wa, uint32_t recno) {
  constexpr uint32_t kAhead = 32;
  if (recno == 0 || recno > wa.reccount()) {
    if (!wa.eof()) wa.go(wa.reccount() + 1);
    return;
  }
  if (!wa.eof() && wa.recno() == recno) return;
  if (!wa.eof() && wa.recno() < recno && recno - wa.recno() <= kAhead)
    wa.skip(long(recno - wa.recno()));
  if (wa.eof() || wa.recno() != recno) wa.go(recno);
}

// The number (1-based over the area's bags) of order `o`; 0 for none.
int orderNumber(WorkArea& wa, const tables::Order* o) {
  int n = 0;
  for (int b = 0; b < wa.bagCount(); ++b)
    for (int i = 0; i < wa.bag(b).orderCount(); ++i) {
      ++n;
      if (&wa.bag(b).order(i) == o) return n;
    }
  return 0;
}

// An area put in natural order while its controlling order is used for its
// keys alone (searches give record numbers, the records are read with
// moveTo); the order is given back at the end.
class KeysApart {
 public:
  explicit KeysApart(WorkArea& wa) : wa_(wa), order_(wa.controllingOrder()) {
    number_ = orderNumber(wa, order_);
    wa.setOrder(0);
  }
  ~KeysApart() {
    try {
      wa_.setOrder(number_);
    } catch (...) {
      // The area is closed by the run's end either way.
    }
  }
  KeysApart(const KeysApart&) = delete;
  KeysApart& operator=(const KeysApart&) = delete;
  tables::Order& order() { return *order_; }
  // An exact search, as WorkArea::seek(key, false) leaves the area.
  void seek(const Value& key) {
    bool found = false;
    moveTo(wa_, order_->seek(key, false, &found));
  }

 private:
  WorkArea& wa_;
  tables::Order* order_;
  int number_ = 0;
};

// The records a movement table's date order holds from one date to
// another, visited in that order as a seek and skips would, but read in
// natural order: the record numbers come from the order's keys alone, and
// movements are appended as they happen, so each record is usually a
// little after the one before (see moveTo).
class DateWindow {
 public:
  DateWindow(WorkArea& wa, tables::Date from, tables::Date to) : wa_(wa), keys_(wa) {
    if (from > to) return;  // a seek and no record before the end date
    tables::Order& o = keys_.order();
    bool found = false;
    const uint32_t past = o.seek(Value::date(to + 1), true, &found);
    for (uint32_t r = o.seek(Value::date(from), true, &found); r != 0 && r != past; r = o.next(r))
      recnos_.push_back(r);
  }
  // The first record, as a seek leaves the area (taken even when deleted).
  void first() { moveTo(wa_, recnos_.empty() ? 0 : recnos_[0]); }
  // The next one, as a skip leaves it (SET DELETED passes over deleted ones).
  void next() {
    const bool hideDeleted = wa_.context().settings.deleted;
    while (++at_ < recnos_.size()) {
      moveTo(wa_, recnos_[at_]);
      if (!(hideDeleted && wa_.deleted())) return;
    }
    moveTo(wa_, 0);
  }

 private:
  WorkArea& wa_;
  KeysApart keys_;
  std::vector<uint32_t> recnos_;
  size_t at_ = 0;
};

class Run {
 public:
  int main();

 private:
  // ---- checks (nothing changed yet) ----
  std::optional<Refusal> openEverything();
  std::optional<Refusal> open(const std::string& file, const std::string& alias, int* area);
  std::optional<Refusal> attach(int area, const std::string& bag, char keyType,
                                const std::string& tag = {});
  std::optional<Refusal> need(int area, const std::string& file, const char* field,
                              const char* types);
  std::optional<Refusal> freeOrMissing(const std::string& file);
  int refuse(const Refusal& r);

  // ---- the run ----
  void backup();
  void buildIndexes();
  void reset();
  void salesPass();
  void purchasesPass();
  void stockLogPass();
  void cleanUp();
  void incomplete(const std::string& what);

  void step(std::string_view message, bool tone = false);
  WorkArea& area(int n) { return ctx().areas().area(n); }
  WorkArea& target() { return area(target_); }
  bool takesProduct();  // rubro test on the target's current product
  Decimal stock() { return target().decimal(pf_.stReal); }
  // The product a movement relates to: `key` (the relation's key over the
  // movement) sought in the target's order, once for each key.
  Product& product(const tables::Expression& key);
  void productsByCode();
  void know(Product& p, uint32_t recno);  // from the target's current record
  void knowEveryProduct();
  bool inQ4(Product& p);
  void addToStock(Product& p, const Decimal& amount, int sign);
  void writeStocks();
  int field(int area, const char* name) { return this->area(area).fieldIndex(name); }
  void buildBag(int area, const std::string& file, const std::string& tag, const std::string& key);

  Settings s_;
  int d_ = 1;
  char rubro_ = 0;
  bool sales_ = false, purchases_ = false, stockLog_ = false, lrk_ = false;
  // Work areas: the live master (held for the copy when it is not the
  // target), the target under the alias PRODUCTO, and the rest.
  int master_ = 0, target_ = 0, viejo_ = 0, q4_ = 0, enca_ = 0, items_ = 0, compras_ = 0, stk_ = 0;
  ProductFields pf_;
  std::string targetTag_ = "codigo";                      // the target's order on "str(codigo,7)"
  tables::Order* productOrder_ = nullptr;                 // the target's, on the code
  std::unordered_map<std::string, uint32_t> recnoOfKey_;  // seek results
  std::unordered_map<uint32_t, Product> products_;        // by record number
  size_t productsRead_ = 0;  // one by one, before the whole table is read
  bool everyProduct_ = false;
  Value key_;
  std::vector<char> encoded_;  // ST_REAL's bytes for a new figure
};

// ---------------------------------------------------------------------------
// Checks

std::optional<Refusal> Run::open(const std::string& file, const std::string& alias, int* area) {
  const std::string name = upper(file);
  if (!tables::fileExists(ctx(), file))
    return Refusal{tables::kExitRefused, {"Falta El Archivo " + name, CP("No Se Modificó Nada.")}};
  auto& areas = ctx().areas();
  areas.select(0);
  WorkArea& wa = areas.current();
  bool ok = false;
  try {
    ok = wa.use(file, alias, tables::OpenMode::Exclusive);
  } catch (const tables::RuntimeError& e) {
    return Refusal{tables::kExitRefused,
                   {CP("No Se Puede Usar El Archivo ") + name + ": " + e.detail(),
                    CP("No Se Modificó Nada.")}};
  }
  if (!ok)
    return Refusal{tables::kExitInUse,
                   {CP("El Archivo ") + name + CP(" Está En Uso Por Otro Programa."),
                    CP("Todos Deben Salir Del Sistema. No Se Modificó Nada.")}};
  *area = areas.selected();
  return std::nullopt;
}

// Attaches the index file `bag` to the area and checks the order the run
// uses: the tag named, or the first one, with the key type expected.
std::optional<Refusal> Run::attach(int n, const std::string& bag, char keyType,
                                   const std::string& tag) {
  WorkArea& wa = area(n);
  const std::string name = upper(bag);
  std::string path = tables::resolveBagPath(wa, bag);
  if (path.empty())
    return Refusal{tables::kExitRefused, {"Falta El Indice " + name, CP("No Se Modificó Nada.")}};
  try {
    tables::useIndex(wa, path);
  } catch (const tables::RuntimeError& e) {
    return Refusal{
        tables::kExitRefused,
        {CP("No Se Puede Usar El Indice ") + name + ": " + e.detail(), CP("No Se Modificó Nada.")}};
  }
  if (!tag.empty() && !wa.setOrder(tag))
    return Refusal{
        tables::kExitRefused,
        {"El Indice " + name + " No Tiene La Etiqueta " + upper(tag), CP("No Se Modificó Nada.")}};
  tables::Order* o = wa.controllingOrder();
  if (!o || o->keyType() != keyType) {
    std::string what = keyType == 'D' ? "Por Fecha" : "Por Texto";
    return Refusal{
        tables::kExitRefused,
        {"La Etiqueta " + (o ? o->name() : std::string("?")) + " De " + name + " No Ordena " + what,
         CP("No Se Modificó Nada.")}};
  }
  return std::nullopt;
}

std::optional<Refusal> Run::need(int n, const std::string& file, const char* fieldName,
                                 const char* types) {
  WorkArea& wa = area(n);
  int i = wa.fieldIndex(fieldName);
  if (i < 0 || !std::strchr(types, wa.field(i).type))
    return Refusal{tables::kExitRefused,
                   {"El Archivo " + upper(file) + " No Tiene El Campo " + fieldName +
                        (i < 0 ? "" : CP(" Del Tipo Que Corresponde")),
                    CP("No Se Modificó Nada.")}};
  return std::nullopt;
}

// A file the run replaces may be missing or unreadable (it is written
// anew), but not held by another program.
std::optional<Refusal> Run::freeOrMissing(const std::string& file) {
  if (!tables::fileExists(ctx(), file)) return std::nullopt;
  int n = 0;
  auto r = open(file, "LRK_PRUEBA", &n);
  if (!r) area(n).close();
  if (r && r->status != tables::kExitInUse) return std::nullopt;
  return r;
}

// Opens every table the settings need, exclusively, with its index files,
// and checks the fields. Tables stay open until the end of the run.
std::optional<Refusal> Run::openEverything() {
  std::optional<Refusal> r;
  // The live master: copied in every run; the target unless USAR_LRK.
  if ((r = open("producto.dbf", lrk_ ? "PRODUCTO_DBF" : "PRODUCTO", &master_))) return r;
  if ((r = freeOrMissing("producto.lrk"))) return r;
  if (!lrk_) {
    target_ = master_;
    if ((r = attach(target_, "producto", 'C', "codigo"))) return r;
  }
  for (const char* f : {"CODIGO", "ST_REAL"})
    if ((r = need(master_, "producto.dbf", f, "NF"))) return r;
  if ((r = need(master_, "producto.dbf", "PREFIJO", "C"))) return r;

  if (beginsWith(s_.resetea, "B")) {
    if ((r = open("viejo.dbf", "VIEJO", &viejo_))) return r;
    for (const char* f : {"CODIGO", "ST_REAL"})
      if ((r = need(viejo_, "viejo.dbf", f, "NF"))) return r;
  }
  if (s_.usaQ4) {
    if ((r = open("quendal4.dbf", "QUENDAL4", &q4_))) return r;
    if ((r = need(q4_, "quendal4.dbf", "CODIGO", "NF"))) return r;
  }
  if (sales_) {
    if ((r = open("compenca.dbf", "COMPENCA", &enca_))) return r;
    if ((r = attach(enca_, "compenca", 'C'))) return r;
    if ((r = need(enca_, "compenca.dbf", "COMPTE", "C"))) return r;
    if ((r = need(enca_, "compenca.dbf", "HORAX", "C"))) return r;
    if ((r = open("compitem.dbf", "COMPITEM", &items_))) return r;
    if ((r = attach(items_, "ifecha", 'D'))) return r;
    for (const char* f : {"COMPTE", "CODIGO", "BONO"})
      if ((r = need(items_, "compitem.dbf", f, "C"))) return r;
    if ((r = need(items_, "compitem.dbf", "FECHA", "D"))) return r;
    if ((r = need(items_, "compitem.dbf", "NUMERO", "NF"))) return r;
    if ((r = need(items_, "compitem.dbf", "CANTID", "NF"))) return r;
    if (s_.actStkf && (r = need(items_, "compitem.dbf", "STK_F", "NF"))) return r;
  }
  if (purchases_) {
    if ((r = open("compras.dbf", "COMPRAS", &compras_))) return r;
    if ((r = attach(compras_, "compras2", 'D'))) return r;
    if ((r = need(compras_, "compras.dbf", "FECHA", "D"))) return r;
    for (const char* f : {"HORA", "CODIGO"})
      if ((r = need(compras_, "compras.dbf", f, "C"))) return r;
    for (const char* f : {"CANTIDAD", "ID_CONCEPT"})
      if ((r = need(compras_, "compras.dbf", f, "NF"))) return r;
    if (s_.actStkf && (r = need(compras_, "compras.dbf", "STK_F", "NF"))) return r;
  }
  if (stockLog_) {
    if ((r = open("log_stk.dbf", "LOG_STK", &stk_))) return r;
    if ((r = need(stk_, "log_stk.dbf", "FECHA", "D"))) return r;
    if ((r = need(stk_, "log_stk.dbf", "HORA", "C"))) return r;
    for (const char* f : {"CODIGO", "ANTES", "DESPUES"})
      if ((r = need(stk_, "log_stk.dbf", f, "NF"))) return r;
  }
  return std::nullopt;
}

int Run::refuse(const Refusal& r) {
  ctx().areas().closeAll();
  auto& con = console::con();
  scr::setCursor(scr::Cursor::Normal);
  con.clearScreen();
  int row = 0;
  for (const auto& l : r.lines) con.say(row++, 0, l.substr(0, 80), kAlarm);
  con.setPos(row, 0);
  return r.status;
}

// ---------------------------------------------------------------------------
// The run

void Run::step(std::string_view message, bool tone) {
  console::con().lineOut(message);
  if (tone) console::con().beep(kToneHz, kToneTicks);
}

void Run::buildBag(int n, const std::string& file, const std::string& tag, const std::string& key) {
  tables::eraseFile(ctx(), file);
  tables::indexOn(area(n), tables::resolvePath(ctx(), file), tag, key);
}

// The copy is forced to disk before any stock changes: it is what the
// operator goes back to when a run goes wrong.
void Run::backup() {
  step("Backup producto...");
  tables::copyFile(ctx(), "producto.dbf", "producto.lrk");
  std::string path = tables::resolvePath(ctx(), "producto.lrk");
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) {
    int e = errno;
    if (fd >= 0) ::close(fd);
    tables::fail("copy", path, tables::errnoText(e));
  }
  ::close(fd);
  if (lrk_) {
    area(master_).close();
    master_ = 0;
    std::optional<Refusal> r = open("producto.lrk", "PRODUCTO", &target_);
    if (r) throw *r;
  }
}

// Every index file the run builds is built before the first stock change,
// so that a failure there leaves the stock as it was.
void Run::buildIndexes() {
  if (viejo_) {
    step("Indexando Viejo...");
    buildBag(viejo_, "viejo.cdx", "viejo", "str(codigo,7)");
  }
  if (q4_) buildBag(q4_, "quendal4.cdx", "quendal4", "codigo");
  if (lrk_) {
    buildBag(target_, "lurko.cdx", "lurko", "str(codigo,7)");
    targetTag_ = "lurko";
  }
  if (stk_) buildBag(stk_, "log_stk2.cdx", "log_stk2", "fecha");
  WorkArea& t = target();
  pf_.codigo = t.fieldIndex("CODIGO");
  pf_.stReal = t.fieldIndex("ST_REAL");
  pf_.prefijo = t.fieldIndex("PREFIJO");
  pf_.stRealDecimals = t.field(pf_.stReal).decimals;
}

bool Run::takesProduct() {
  if (!rubro_) return true;
  std::string_view p = target().raw(pf_.prefijo);
  return !target().eof() && !p.empty() && p[0] == rubro_;
}

// The target in natural order (products are read by record number), with
// its order on the product code kept for the searches.
void Run::productsByCode() {
  WorkArea& t = target();
  t.setOrder(targetTag_);
  productOrder_ = t.controllingOrder();
  if (!productOrder_)
    tables::fail("relation", t.path(), CP("la tabla relacionada no tiene orden de índice"));
  t.setOrder(0);
}

Product& Run::product(const tables::Expression& key) {
  key.eval(ctx(), key_);
  WorkArea& t = target();
  uint32_t recno = 0;
  auto known = key_.isText() ? recnoOfKey_.find(key_.str()) : recnoOfKey_.end();
  if (known != recnoOfKey_.end()) {
    recno = known->second;
  } else {
    // What the relation from the movement would find (the order's keys
    // only: the record is read below when it is new to the run).
    bool found = false;
    recno = productOrder_->seek(key_, false, &found);
    if (recno > t.reccount()) recno = 0;
    if (key_.isText()) recnoOfKey_.emplace(key_.str(), recno);
  }
  auto it = products_.find(recno);
  if (it != products_.end()) return it->second;
  // Products are read one by one while few are asked; once they are many,
  // the rest of the table in one walk.
  if (recno != 0 && !everyProduct_ && ++productsRead_ > t.reccount() / 16 + 64) {
    knowEveryProduct();
    it = products_.find(recno);
    if (it != products_.end()) return it->second;
  }
  moveTo(t, recno);
  Product& p = products_[recno];
  know(p, recno);
  return p;
}

void Run::know(Product& p, uint32_t recno) {
  WorkArea& t = target();
  p.recno = recno;
  p.stock = stock();
  p.takes = takesProduct();
  Value code;
  t.get(pf_.codigo, code);
  p.code = code.isNumber() ? code.num() : 0;
}

void Run::knowEveryProduct() {
  WorkArea& t = target();
  for (t.goTop(); !t.eof(); t.skip()) {
    auto [it, added] = products_.try_emplace(t.recno());
    if (added) know(it->second, t.recno());
  }
  everyProduct_ = true;
}

bool Run::inQ4(Product& p) {
  if (!s_.usaQ4) return true;
  if (p.inQ4 < 0) p.inQ4 = area(q4_).seek(Value::number(p.code), false) ? 1 : 0;
  return p.inQ4 == 1;
}

// The new figure is encoded as the field will hold it, so that one that
// does not fit stops the run at this movement, as writing it would.
void Run::addToStock(Product& p, const Decimal& amount, int sign) {
  if (p.recno == 0) return;  // the movement relates to no product
  Decimal next = sign > 0 ? p.stock + amount : p.stock - amount;
  Value v = Value::number(next.rescale(pf_.stRealDecimals).toDouble());
  const tables::FieldDef& f = target().field(pf_.stReal);
  encoded_.resize(size_t(f.length));
  tables::encodeField(f, v, encoded_.data(), target().path());
  p.stock = Decimal::parse(std::string_view(encoded_.data(), encoded_.size()), f.decimals);
  p.written = v.num();
  p.changed = true;
}

// Each product a movement changed receives its last figure, in record
// order, in one walk of the table.
void Run::writeStocks() {
  std::vector<uint32_t> order;
  for (auto& [recno, p] : products_)
    if (p.changed) order.push_back(recno);
  if (order.empty()) return;
  std::sort(order.begin(), order.end());
  WorkArea& t = target();
  t.setOrder(0);
  t.go(order.front());
  for (uint32_t recno : order) {
    if (t.recno() < recno && recno - t.recno() <= 64) t.skip(long(recno - t.recno()));
    if (t.eof() || t.recno() != recno) t.go(recno);
    t.put(pf_.stReal, Value::number(products_[recno].written));
  }
  t.commit();
}

void Run::reset() {
  WorkArea& t = target();
  const bool b = beginsWith(s_.resetea, "B");
  if (!b && !beginsWith(s_.resetea, "A")) return;
  const Value zero = Value::number(0);
  auto zeroAll = [&] {
    for (t.goTop(); !t.eof(); t.skip())
      if (takesProduct() && stock().units != 0) t.put(pf_.stReal, zero);
  };
  t.setOrder(0);
  step("Reseteando Stk...");
  zeroAll();
  if (b) {
    WorkArea& v = area(viejo_);
    const int vStReal = v.fieldIndex("ST_REAL");
    t.setRelation(viejo_, tables::compileExpression("str(codigo,7)", ctx(), target_));
    step("Cargando Stk Desde Viejo...");
    for (t.goTop(); !t.eof(); t.skip()) {
      if (!takesProduct()) continue;
      Decimal old = v.decimal(vStReal);  // zero when the product is not in viejo
      if (old.compare(stock()) != 0)
        t.put(pf_.stReal, Value::number(old.rescale(pf_.stRealDecimals).toDouble()));
    }
    t.clearRelations();
    v.close();
    viejo_ = 0;
  }
  t.commit();
}

// The item shown at the top: COMPTE, NUMERO in 6 positions, FECHA.
class ItemLine {
 public:
  void show(std::string_view compte, double numero, tables::Date fecha) {
    if (fecha != date_ || date_ == -1) {
      date_ = fecha;
      dateText_ = tables::dtoc(fecha, ctx().settings.dateStyle);
    }
    line_.assign(compte);
    line_ += ' ';
    long n = long(numero);
    if (double(n) == numero && n > -100000 && n < 1000000) {
      char b[16];
      std::snprintf(b, sizeof b, "%6ld", n);
      line_ += b;
    } else {
      line_ += tables::str(numero, 6);
    }
    line_ += ' ';
    line_ += dateText_;
    auto& con = console::con();
    con.draw(0, 0, line_, con.attr());
  }

 private:
  tables::Date date_ = -1;
  std::string dateText_, line_;
};

void Run::salesPass() {
  step("Procesando Ventas...", true);
  WorkArea& it = area(items_);
  WorkArea& enc = area(enca_);
  productsByCode();
  const int iCompte = field(items_, "COMPTE"), iNumero = field(items_, "NUMERO"),
            iFecha = field(items_, "FECHA"), iCantid = field(items_, "CANTID"),
            iBono = field(items_, "BONO"), iStkF = s_.actStkf ? field(items_, "STK_F") : -1;
  const int eCompte = field(enca_, "COMPTE"), eHorax = field(enca_, "HORAX");
  const tables::ExpressionPtr productKey = tables::compileExpression("codigo", ctx(), items_);
  // The header is sought on the voucher key like a relation would, but only
  // when the key changes: the lines of a voucher are adjacent, and the
  // header table is ours alone.
  const tables::ExpressionPtr headerKey =
      tables::compileExpression("compte+str(numero,6)", ctx(), items_);
  KeysApart headers(enc);
  Value key;
  std::string lastKey;
  bool sought = false;
  auto toHeader = [&] {
    if (it.eof()) return;
    headerKey->eval(ctx(), key);
    if (sought && key.isText() && key.str() == lastKey) return;
    headers.seek(key);
    lastKey = key.isText() ? key.str() : std::string();
    sought = true;
  };
  DateWindow items(it, s_.desde, s_.hasta);
  auto next = [&] {
    items.next();
    toHeader();
  };

  Value fecha, numero;
  auto date = [&] {
    it.get(iFecha, fecha);
    return fecha.isDate() ? fecha.date() : tables::kEmptyDate;
  };
  items.first();
  toHeader();
  while (!it.eof() && date() == s_.desde && timeBefore(enc.raw(eHorax), s_.hMin)) next();
  ItemLine shown;
  const bool ign1 = beginsWith(s_.ign1, "S");
  for (; !it.eof() && date() <= s_.hasta; next()) {
    it.get(iNumero, numero);
    shown.show(it.raw(iCompte), numero.isNumber() ? numero.num() : 0, fecha.date());
    std::string_view compte = it.raw(iCompte);
    const bool tk = beginsWith(compte, "TK"), n1 = beginsWith(compte, "N1");
    if ((ign1 && beginsWith(enc.raw(eCompte), "N1")) || timeAfter(enc.raw(eHorax), s_.hMax) ||
        !(tk || n1))
      continue;
    Product& p = product(*productKey);
    if (!inQ4(p) || !p.takes) continue;
    if (it.raw(iBono).find("NOSTK") == std::string_view::npos)
      addToStock(p, it.decimal(iCantid), -(tk ? 1 : -1) * d_);
    if (iStkF >= 0) it.put(iStkF, Value::number(p.stock.toDouble()));
  }
}

void Run::purchasesPass() {
  step("Procesando Compras...", true);
  WorkArea& c = area(compras_);
  productsByCode();
  const int cFecha = field(compras_, "FECHA"), cHora = field(compras_, "HORA"),
            cCantidad = field(compras_, "CANTIDAD"), cConcept = field(compras_, "ID_CONCEPT"),
            cStkF = s_.actStkf ? field(compras_, "STK_F") : -1;
  const bool ignora999 = beginsWith(s_.ignora999, "S");
  const tables::ExpressionPtr productKey = tables::compileExpression("codigo", ctx(), compras_);
  Value fecha, idConcept;
  auto date = [&] {
    c.get(cFecha, fecha);
    return fecha.isDate() ? fecha.date() : tables::kEmptyDate;
  };
  DateWindow window(c, s_.desde, s_.hasta);
  window.first();
  while (!c.eof() && date() == s_.desde && timeBefore(c.raw(cHora), s_.hMin)) window.next();
  for (; !c.eof() && date() <= s_.hasta; window.next()) {
    if (timeAfter(c.raw(cHora), s_.hMax)) continue;
    Product& p = product(*productKey);
    if (!p.takes || !inQ4(p)) continue;
    c.get(cConcept, idConcept);
    if (ignora999 && idConcept.isNumber() && idConcept.num() == 999) continue;
    addToStock(p, c.decimal(cCantidad), d_);
    if (cStkF >= 0) c.put(cStkF, Value::number(p.stock.toDouble()));
  }
}

void Run::stockLogPass() {
  step("Procesando Log_Stk...", true);
  WorkArea& l = area(stk_);
  productsByCode();
  const int lFecha = field(stk_, "FECHA"), lHora = field(stk_, "HORA"),
            lAntes = field(stk_, "ANTES"), lDespues = field(stk_, "DESPUES");
  const tables::ExpressionPtr productKey = tables::compileExpression("str(codigo,7)", ctx(), stk_);
  Value fecha;
  auto date = [&] {
    l.get(lFecha, fecha);
    return fecha.isDate() ? fecha.date() : tables::kEmptyDate;
  };
  DateWindow window(l, s_.desde, s_.hasta);
  window.first();
  while (!l.eof() && date() == s_.desde && timeBefore(l.raw(lHora), s_.hMin)) window.next();
  for (; !l.eof() && date() <= s_.hasta; window.next()) {
    if (timeAfter(l.raw(lHora), s_.hMax)) continue;
    Product& p = product(*productKey);
    if (!inQ4(p) || !p.takes) continue;
    addToStock(p, l.decimal(lDespues) - l.decimal(lAntes), d_);
  }
}

void Run::cleanUp() {
  ctx().areas().closeAll();
  tables::eraseFile(ctx(), "lurko.cdx");
  tables::eraseFile(ctx(), "log_stk2.cdx");
  step("");
  step("Listo!!!");
}

// A run-time error after the first stock change: the operator and the log
// are told that the figures are incomplete and where the earlier ones are.
void Run::incomplete(const std::string& what) {
  std::vector<std::string> lines = {
      CP("ATENCION: El Proceso Se Interrumpió A Mitad De Camino."),
      lrk_ ? "Los Stocks De PRODUCTO.LRK Quedaron INCOMPLETOS."
           : "Los Stocks De PRODUCTO.DBF Quedaron INCOMPLETOS.",
      lrk_ ? CP("PRODUCTO.DBF No Se Modificó: Tiene Los Stocks De Antes Del Proceso.")
           : "PRODUCTO.LRK Tiene Los Stocks De Antes Del Proceso.",
  };
  if (s_.actStkf) lines.push_back("Los STK_F De Ventas y Compras Pueden Quedar A Medias.");
  try {
    auto& con = console::con();
    int row = std::min(con.row() + 2, con.maxRow() - int(lines.size()) + 1);
    for (const auto& l : lines) con.say(row++, 0, l.substr(0, 80), kAlarm);
    con.setPos(row, 0);
    std::string stamp = tables::dtoc(dazad::clock().today(), ctx().settings.dateStyle) + "|" +
                        dazad::timeText() + "|";
    std::string line = stamp + lines[1] + " " + lines[2];
    if (s_.actStkf) line += " " + lines[3];
    dazad::PUTLOGTXT(kLog, line + "|" + what);
  } catch (...) {
    // The run-time error report follows whatever happens here.
  }
}

int Run::main() {
  tables::Frame frame("LURKO");
  scr::setCursor(scr::Cursor::Half);
  s_.desde = s_.hasta = dazad::clock().today();
  frame.line(1);
  if (!editSettings(s_)) {
    console::con().clearScreen();
    return tables::kExitDone;
  }
  finish(s_);
  auto& mv = ctx().memvars;
  mv.assign("ACT_STKF", Value::logical(s_.actStkf));
  mv.assign("USA_Q4", Value::logical(s_.usaQ4));
  d_ = direction(s_);
  rubro_ = rubro(s_);
  lrk_ = usesLrk(s_);
  sales_ = runsPass(s_, 'V');
  purchases_ = runsPass(s_, 'C');
  stockLog_ = runsPass(s_, 'L');

  console::con().clearScreen();
  frame.line(2);
  if (auto r = openEverything()) return refuse(*r);
  try {
    frame.line(3);
    backup();
    frame.line(4);
    buildIndexes();
  } catch (const Refusal& r) {
    return refuse(r);
  }
  try {
    frame.line(5);
    reset();
    if (sales_) {
      frame.line(6);
      salesPass();
    }
    if (purchases_) {
      frame.line(7);
      purchasesPass();
    }
    if (stockLog_) {
      frame.line(8);
      stockLogPass();
    }
    frame.line(9);
    writeStocks();
    cleanUp();
  } catch (const tables::RuntimeError& e) {
    incomplete(e.op() + " " + e.target() + ": " + e.detail());
    throw;
  } catch (const std::exception& e) {
    incomplete(e.what());
    throw;
  }
  return tables::kExitDone;
}

}  // namespace

int run(const std::vector<std::string>&) {
  Run r;
  return r.main();
}

}  // namespace lurko
