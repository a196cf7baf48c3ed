#include "apps/account_listing/vostrel.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <unordered_map>

#include "apps/account_listing/report.h"
#include "console/console.h"
#include "console/form.h"
#include "tables/cdx_bag.h"
#include "tables/context.h"
#include "tables/error.h"
#include "tables/expression.h"
#include "tables/file_services.h"
#include "tables/runtime.h"
#include "tables/work_area.h"
#include "tables/xbase_text.h"
#include "toollib/a_xls.h"
#include "toollib/access.h"
#include "toollib/clock.h"
#include "toollib/index_hold.h"
#include "toollib/keywait.h"
#include "toollib/program_vars.h"
#include "toollib/screen.h"
#include "toollib/startup.h"
#include "toollib/table_glue.h"

namespace vostrel {

namespace {

namespace scr = dazad::scr;
namespace glue = dazad::glue;

// Steps through the item order taken under one hold of its index's lock.
constexpr int kStepsPerHold = 512;

using tables::CP;
using tables::ctx;
using tables::Decimal;
using tables::Value;
using tables::WorkArea;

constexpr const char* kAlarm = "gr+/r";
constexpr const char* kInfo = "g+/n";

std::string varText(const char* name) {
  const Value* v = ctx().memvars.find(name);
  return v && v->isText() ? v->str() : std::string();
}
tables::Date varDate(const char* name) {
  const Value* v = ctx().memvars.find(name);
  return v && v->isDate() ? v->date() : tables::kEmptyDate;
}

// Why the run stopped before any change, for the screen.
struct Refusal {
  int status;
  std::vector<std::string> lines;
};

class Run {
 public:
  int main(const std::vector<std::string>& args);

 private:
  bool fillInForm();
  int stop(const Refusal& r);
  std::optional<Refusal> checkAndOpen();
  std::optional<Refusal> openShared(const char* table, const char* bag, int* area);
  std::optional<Refusal> checkFields(int area, const char* file, const char* fields);
  bool heldByAnother(const char* file);
  void status(const std::string& text);

  void emptyListRex();
  void refreshNames();
  void select();
  void list();
  void writeRex(const VoucherLine& v, const Value& fecha, const Decimal& efecti,
                const Decimal& iva);
  void gatherItems();
  void items(Report& rep, const std::string& key);

  WorkArea& area(int n) { return ctx().areas().area(n); }
  // A field's number in area n; a missing one is a run-time error (the
  // checks found them all).
  int field(int n, const char* name) {
    int i = area(n).fieldIndex(name);
    if (i < 0) tables::fail("field", area(n).path(), std::string("no existe el campo ") + name);
    return i;
  }

  int rex_ = 0, reg_ = 0, cta_ = 0, item_ = 0, enca_ = 0, lre_ = 0;
  // Field numbers, found once for the listing.
  struct ItemFields {
    int compte, numero, codigo, descrip, cantid, precU;
  } itemFields_{};
  struct RexFields {
    int fecha, nombre, nroafil, cuenta, subcta, liq, compte, nucompte, bruto, neto, acCli, iva,
        vddr;
  } rexFields_{};
  // The item lines of every listed voucher, by voucher key.
  std::unordered_map<std::string, std::vector<ItemLine>> itemsOf_;
};

// ---------------------------------------------------------------------------
// Form

bool Run::fillInForm() {
  auto& mv = ctx().memvars;
  tables::Date today = dazad::clock().today();
  mv.makePrivate("FEC1", Value::date(today));
  mv.makePrivate("FEC2", Value::date(today));
  mv.makePrivate("LA_CUENTA", Value::text(std::string(6, ' ')));
  mv.makePrivate("LA_CUENTA2", Value::text(std::string(6, ' ')));
  mv.makePrivate("_LIQS", Value::text(std::string(150, ' ')));
  mv.makePrivate("_AGRE_TK", Value::text("N"));

  dazad::ProgramVars vars;
  console::FormOptions fo;
  fo.confirm = ctx().settings.confirm;
  fo.escape = true;
  fo.dateStyle = ctx().settings.dateStyle;
  console::Form form(console::con(), vars, fo);
  form.labelled(2, 0, "Fecha Inicial", "FEC1");
  form.labelled(3, 0, "Fecha Final  ", "FEC2");
  form.labelled(5, 0, "Desde Cuenta Madre", "LA_CUENTA", "@!");
  form.labelled(6, 0, "Hasta Cuenta Madre", "LA_CUENTA2", "@!");
  form.labelled(7, 0, "Liquidaciones Ej: 0001_5249_0232", "_LIQS", "@S45");
  form.labelled(8, 0, "Desea agregar las facturas?", "_AGRE_TK", "@!", [] {
    std::string v = varText("_AGRE_TK");
    return v == "S" || v == "N";
  });
  return form.read();
}

void Run::status(const std::string& text) {
  scr::clear(10, 0, 10, scr::maxCol());
  scr::writeAt(10, 0, text, kInfo);
}

int Run::stop(const Refusal& r) {
  dazad::CERRARTODO();
  scr::setCursor(scr::Cursor::Normal);
  scr::clearScreen();
  int row = 0;
  for (const auto& l : r.lines) {
    for (size_t at = 0; (at < l.size() || at == 0) && row < scr::maxRow() - 1; at += 80)
      scr::writeAt(row++, 0, l.substr(at, 80), kAlarm);
  }
  scr::writeAt(row++, 0, CP("No se hizo nada."), kAlarm);
  scr::setColour("");
  scr::setCursorPos(row, 0);
  dazad::TECLA_N(3);
  return r.status;
}

// ---------------------------------------------------------------------------
// Checks, made before anything is written

bool Run::heldByAnother(const char* file) {
  if (!glue::fileExists(file)) return false;
  glue::KeepAlias keep;
  ctx().areas().select(0);
  try {
    if (!glue::open(file, {}, tables::OpenMode::Exclusive)) return true;
  } catch (const tables::RuntimeError&) {
    return false;  // a damaged work table is replaced by this run anyway
  }
  glue::close();
  return false;
}

std::optional<Refusal> Run::checkFields(int n, const char* file, const char* fields) {
  WorkArea& wa = area(n);
  std::istringstream in(fields);
  std::string wanted;  // NAME:TYPE
  std::vector<std::string> bad;
  while (in >> wanted) {
    std::string name = wanted.substr(0, wanted.find(':'));
    char type = wanted.back();
    int i = wa.fieldIndex(name);
    char have = i < 0 ? 0 : wa.field(i).type;
    if (have == 'F') have = 'N';
    if (i < 0)
      bad.push_back("Falta el campo " + name + " en " + file);
    else if (have != type)
      bad.push_back("El campo " + name + " de " + file + " no es del tipo " + std::string(1, type) +
                    " (es " + std::string(1, wa.field(i).type) + ")");
  }
  if (bad.empty()) return std::nullopt;
  return Refusal{tables::kExitRefused, bad};
}

std::optional<Refusal> Run::openShared(const char* table, const char* bag, int* n) {
  ctx().areas().select(0);
  if (!dazad::NETUSE(table)) {
    return Refusal{
        tables::kExitInUse,
        {std::string("No se pudo abrir ") + table + ".dbf (en uso exclusivo por otro programa)"}};
  }
  *n = ctx().areas().selected();
  glue::addBag(bag);
  return std::nullopt;
}

std::optional<Refusal> Run::checkAndOpen() {
  std::vector<std::string> missing;
  for (const Needed& f : neededFiles())
    if (!glue::fileExists(f.file)) missing.push_back(std::string("Falta el archivo ") + f.file);
  if (!missing.empty()) return Refusal{tables::kExitRefused, missing};

  // The two work tables belong to this run: nobody else may have them open.
  if (heldByAnother("list_re.dbf"))
    return Refusal{tables::kExitInUse, {"list_re.dbf en uso por otro programa"}};
  ctx().areas().select(0);
  if (!glue::open("list_rex", {}, tables::OpenMode::Exclusive))
    return Refusal{tables::kExitInUse, {"list_rex.dbf en uso por otro programa"}};
  rex_ = ctx().areas().selected();

  const auto& need = neededFiles();
  auto fieldsOf = [&](const char* file) {
    for (const Needed& f : need)
      if (std::string(f.file) == file) return f.fields;
    return "";
  };
  if (auto r = checkFields(rex_, "list_rex.dbf", fieldsOf("list_rex.dbf"))) return r;
  if (auto r = openShared("reg_afi", "reg_afi4", &reg_)) return r;
  if (auto r = checkFields(reg_, "reg_afi.dbf", fieldsOf("reg_afi.dbf"))) return r;
  if (auto r = openShared("cta_enc", "cta_enc3", &cta_)) return r;
  if (auto r = checkFields(cta_, "cta_enc.dbf", fieldsOf("cta_enc.dbf"))) return r;
  if (auto r = openShared("compitem", "compitem", &item_)) return r;
  if (auto r = checkFields(item_, "compitem.dbf", fieldsOf("compitem.dbf"))) return r;
  if (auto r = openShared("compenca", "efecha", &enca_)) return r;
  if (auto r = checkFields(enca_, "compenca.dbf", fieldsOf("compenca.dbf"))) return r;
  // The seeks of the run: a customer code into the accounts and the
  // register, a date into the headers, a voucher key into the items.
  struct Seek {
    int area;
    const char* bag;
    char type;
    const char* what;
  };
  for (const Seek& s :
       {Seek{reg_, "reg_afi4.cdx", 'N', "código de cliente"},
        Seek{cta_, "cta_enc3.cdx", 'N', "código de cliente"},
        Seek{enca_, "efecha.cdx", 'D', "fecha"}, Seek{item_, "compitem.cdx", 'C', "comprobante"}}) {
    tables::Order* o = area(s.area).controllingOrder();
    if (!o || o->keyType() != s.type)
      return Refusal{tables::kExitRefused,
                     {CP("El índice ") + s.bag + " no ordena por " + CP(s.what) +
                      (o ? " (clave " + o->keyText() + ")" : std::string())}};
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// The run

void Run::emptyListRex() { area(rex_).zap(); }

void Run::refreshNames() {
  WorkArea& cta = area(cta_);
  WorkArea& reg = area(reg_);
  int codcli = cta.fieldIndex("CODCLI"), nombre = cta.fieldIndex("NOMBRE");
  int regNombre = reg.fieldIndex("NOMBRE");
  const int width = cta.field(nombre).length;
  Value code, name, now;
  for (cta.goTop(); !cta.eof(); cta.skip()) {
    cta.get(codcli, code);
    if (!reg.seek(code, false)) continue;
    reg.get(regNombre, name);
    // An account that already carries the register's name is left alone:
    // no lock, no write.
    cta.get(nombre, now);
    std::string_view fits = std::string_view(name.str()).substr(0, size_t(width));
    if (tables::rtrim(now.str()) == tables::rtrim(fits)) continue;
    if (!cta.lockRecord()) continue;  // a terminal has it: left as it is
    cta.put(nombre, name);
    cta.unlock();
  }
  cta.goTop();
}

void Run::select() {
  auto& c = ctx();
  WorkArea& enca = area(enca_);
  c.areas().select(enca_);
  // The account is read only for a range of accounts: with none the
  // condition is decided before it names CTA_ENC.
  const bool anyAccount = tables::compileExpression("EMPTY(M->LA_CUENTA)", c, enca_)->test(c);
  if (!anyAccount) enca.setRelation(cta_, tables::compileExpression("CLIENTE", c, enca_));
  c.settings.softSeek = true;
  enca.seek(Value::date(varDate("FEC1")), true);
  auto whileCond = tables::compileExpression("FECHA <= M->FEC2", c, enca_);
  auto forCond = tables::compileExpression(
      "(EMPTY(M->LA_CUENTA) .OR. (UPPER(CTA_ENC->CUENTA) >= M->LA_CUENTA .AND. "
      "UPPER(CTA_ENC->CUENTA) <= M->LA_CUENTA2)) .AND. COMPTE $ M->_TIPOS .AND. "
      "ANULA <> \"S\" .AND. (EMPTY(M->_LIQS) .OR. STR_0(LIQUIDAC,4) $ M->_LIQS)",
      c, enca_);
  enca.copyTo("list_re", forCond, whileCond);
  enca.clearRelations();
}

// The item lines of the listed vouchers, gathered before the listing in one
// walk of the item order in ascending voucher key: the lines of a voucher
// end where those of the next one in that order usually begin, so a voucher
// is sought only when it does not follow. What each voucher gets is what a
// search of its key and the skips after it give.
void Run::gatherItems() {
  WorkArea& lre = area(lre_);
  const int fCompte = field(lre_, "COMPTE"), fNumero = field(lre_, "NUMERO");
  std::vector<std::string> keys;
  Value n;
  // Read in natural order (in blocks); the keys are sorted anyway. The work
  // table's one tag orders it again afterwards.
  lre.setOrder(0);
  for (lre.goTop(); !lre.eof(); lre.skip()) {
    lre.get(fNumero, n);
    keys.push_back(std::string(lre.raw(fCompte)) + tables::str(n.num(), 6, 0));
  }
  lre.setOrder(1);
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());

  WorkArea& it = area(item_);
  const ItemFields& f = itemFields_;
  // A skip passes over deleted lines with SET DELETED on, a search does not:
  // then every voucher is sought.
  const bool follow = !ctx().settings.deleted;
  bool after = false;  // `it` stands just after the lines of the last voucher
  std::string k;
  auto keyHere = [&] {
    it.get(f.numero, n);
    k.assign(it.raw(f.compte));
    k += tables::str(n.num(), 6, 0);
    return k;
  };
  // The walk holds the item index's lock for a batch of steps at a time
  // (one lock, counter read and unlock per batch instead of per step); the
  // terminals adding sale lines wait at most one batch.
  std::unique_ptr<dazad::IndexHold> hold;
  int steps = kStepsPerHold;
  auto stepTaken = [&] {
    if (++steps < kStepsPerHold) return;
    hold.reset();
    hold = std::make_unique<dazad::IndexHold>(it, 0);
    steps = 0;
  };
  for (const std::string& key : keys) {
    stepTaken();
    const bool here = follow && after && !it.eof() && keyHere() == key;
    after = false;
    if (!here && !it.seek(Value::text(key), false)) continue;
    std::vector<ItemLine>& lines = itemsOf_[key];
    for (; !it.eof(); stepTaken(), it.skip()) {
      if (keyHere() != key) break;
      lines.push_back({std::string(it.raw(f.codigo)), std::string(it.raw(f.descrip)),
                       it.decimal(f.cantid), it.decimal(f.precU)});
    }
    after = true;
  }
}

void Run::items(Report& rep, const std::string& key) {
  auto found = itemsOf_.find(key);
  if (found == itemsOf_.end()) return;
  for (const ItemLine& i : found->second) rep.item(i);
}

void Run::writeRex(const VoucherLine& v, const Value& fecha, const Decimal& efecti,
                   const Decimal& iva) {
  WorkArea& rex = area(rex_);
  const RexFields& f = rexFields_;
  rex.append();
  rex.put(f.fecha, fecha);
  rex.put(f.nombre, Value::text(v.nombre));
  rex.put(f.nroafil, Value::text(v.afOs1));
  rex.put(f.cuenta, Value::text(v.cuenta));
  rex.put(f.subcta, Value::number(v.subcta));
  rex.put(f.liq, Value::number(v.liquidac));
  rex.put(f.compte, Value::text(v.compte));
  rex.put(f.nucompte, Value::number(v.numero));
  rex.put(f.bruto, Value::number(v.nominal.toDouble()));
  rex.put(f.neto, Value::number(v.neto.toDouble()));
  rex.put(f.acCli, Value::number(efecti.toDouble()));
  rex.put(f.iva, Value::number(iva.toDouble()));
  rex.put(f.vddr, Value::number(v.vendedor));
}

void Run::list() {
  auto& c = ctx();
  c.areas().select(0);
  if (!glue::open("list_re", {}, tables::OpenMode::Exclusive))
    tables::fail("open", "list_re.dbf", tables::CP("otro programa la está usando"));
  lre_ = c.areas().selected();
  WorkArea& lre = area(lre_);
  std::string bag = tables::resolvePath(c, "list_re.cdx");
  tables::eraseFile(c, "list_re.cdx");
  tables::indexOn(lre, bag, "list_re", "cliente");

  // The report is written beside its final name and put in place at the
  // end, so a run that stops half-way leaves the last complete one.
  std::string final = tables::resolvePath(c, "list_re.txt");
  std::string temp = final + ".nuevo";
  std::FILE* out = std::fopen(temp.c_str(), "wb");
  if (!out) tables::fail("create", temp, tables::errnoText(errno));
  struct Closer {
    std::FILE*& f;
    std::string path;
    ~Closer() {
      if (f) {
        std::fclose(f);
        ::unlink(path.c_str());
      }
    }
  } closer{out, temp};

  WorkArea& cta = area(cta_);
  WorkArea& reg = area(reg_);
  const tables::DateStyle& ds = c.settings.dateStyle;
  Report rep(out, "list_re.txt");
  rep.heading(varText("LA_CUENTA"), varText("LA_CUENTA2"), tables::dtoc(varDate("FEC1"), ds),
              tables::dtoc(varDate("FEC2"), ds));

  const int fCliente = lre.fieldIndex("CLIENTE"), fFecha = lre.fieldIndex("FECHA");
  const int fCompte = lre.fieldIndex("COMPTE"), fNumero = lre.fieldIndex("NUMERO");
  const int fLiq = lre.fieldIndex("LIQUIDAC"), fNominal = lre.fieldIndex("NOMINAL");
  const int fEfecti = lre.fieldIndex("EFECTI"), fDescOs = lre.fieldIndex("DESC_OS");
  const int fCoseg = lre.fieldIndex("COSEG"), fIva = lre.fieldIndex("IVA");
  const int fVend = lre.fieldIndex("VENDEDOR");
  const int cNombre = cta.fieldIndex("NOMBRE"), cCuenta = cta.fieldIndex("CUENTA");
  const int cSubcta = cta.fieldIndex("SUBCTA");
  const int rNombre = reg.fieldIndex("NOMBRE"), rAfil = reg.fieldIndex("AF_OS1");
  itemFields_ = {field(item_, "COMPTE"),  field(item_, "NUMERO"), field(item_, "CODIGO"),
                 field(item_, "DESCRIP"), field(item_, "CANTID"), field(item_, "PREC_U")};
  rexFields_ = {field(rex_, "FECHA"),  field(rex_, "NOMBRE"),   field(rex_, "NROAFIL"),
                field(rex_, "CUENTA"), field(rex_, "SUBCTA"),   field(rex_, "LIQ"),
                field(rex_, "COMPTE"), field(rex_, "NUCOMPTE"), field(rex_, "BRUTO"),
                field(rex_, "NETO"),   field(rex_, "AC_CLI"),   field(rex_, "IVA"),
                field(rex_, "VDDR")};
  // The customer's account and register record, sought as a relation from
  // the listed voucher would, but only when the customer changes: the
  // vouchers come in customer order.
  Value cliente, soughtFor;
  bool sought = false;
  auto toCustomer = [&] {
    lre.get(fCliente, cliente);
    if (sought && cliente.isNumber() && soughtFor.isNumber() && cliente.num() == soughtFor.num())
      return;
    cta.seek(cliente, false);
    reg.seek(cliente, false);
    soughtFor = cliente;
    sought = true;
  };

  Decimal subtotal{0, 2}, totalNeto{0, 2}, totalEfecti{0, 2}, totalIva{0, 2};
  gatherItems();
  lre.goTop();
  double current = lre.get(fCliente).num();
  long done = 0;
  Value v;
  Value fecha;
  for (; !lre.eof(); lre.skip()) {
    toCustomer();
    lre.get(fCliente, v);
    if (v.num() != current) {
      rep.customerEnds(subtotal);
      current = v.num();
      subtotal = Decimal{0, 2};
    }
    VoucherLine line;
    lre.get(fFecha, fecha);
    line.fecha = tables::dtoc(fecha.date(), ds);
    line.nombre = std::string(cta.raw(cNombre));
    if (tables::rtrim(line.nombre).empty()) line.nombre = std::string(reg.raw(rNombre));
    line.afOs1 = std::string(reg.raw(rAfil));
    line.cuenta = std::string(cta.raw(cCuenta));
    line.subcta = cta.get(cSubcta).num();
    line.liquidac = lre.get(fLiq).num();
    line.compte = std::string(lre.raw(fCompte));
    line.numero = lre.get(fNumero).num();
    line.nominal = lre.decimal(fNominal);
    Decimal efecti = lre.decimal(fEfecti), iva = lre.decimal(fIva);
    line.neto = (efecti + lre.decimal(fDescOs) + lre.decimal(fCoseg)).rescale(2);
    line.vendedor = lre.get(fVend).num();
    rep.voucher(line);
    writeRex(line, fecha, efecti, iva);
    totalEfecti = totalEfecti + efecti;
    totalNeto = totalNeto + line.neto;
    subtotal = subtotal + line.neto;
    totalIva = totalIva + iva;
    items(rep, line.compte + tables::str(line.numero, 6, 0));
    rep.rule();
    if (++done % 500 == 0) status("Listando: " + std::to_string(done) + " comprobantes");
  }
  rep.close(subtotal, totalIva, totalEfecti, totalNeto);
  std::FILE* full = out;
  out = nullptr;
  if (std::fflush(full) != 0 || std::fclose(full) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    tables::fail("write", "list_re.txt", tables::errnoText(err));
  }
  if (std::rename(temp.c_str(), final.c_str()) != 0)
    tables::fail("rename", final, tables::errnoText(errno));
}

int Run::main(const std::vector<std::string>& args) {
  tables::Frame frame("VOSTREL");
  dazad::registerRoutines(ctx());  // STR_0 in the selection condition
  dazad::installSpreadsheetHandOff();
  if (!args.empty())
    return stop(
        {tables::kExitRefused, {"VOSTREL no lleva argumentos: los datos se piden en pantalla."}});

  frame.line(2);
  if (!fillInForm()) {
    scr::clearScreen();
    return tables::kExitDone;
  }
  ctx().memvars.makePrivate("_TIPOS", Value::text(varText("_AGRE_TK") == "S" ? "RE_TK" : "RE"));

  frame.line(3);
  std::optional<Refusal> refused;
  try {
    refused = checkAndOpen();
  } catch (const tables::RuntimeError& e) {
    // A table or index file that cannot be read is found here, before
    // anything is written.
    std::vector<std::string> lines;
    std::istringstream in(e.report());
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    refused = Refusal{tables::kExitRefused, lines};
  }
  if (refused) return stop(*refused);

  frame.line(4);
  status("Vaciando list_rex...");
  emptyListRex();
  frame.line(5);
  status("Actualizando los nombres de las cuentas...");
  refreshNames();
  frame.line(6);
  status("Seleccionando los comprobantes...");
  select();
  frame.line(7);
  status("Listando...");
  list();
  frame.line(8);
  dazad::CERRARTODO();

  scr::clearScreen();
  console::con().lineOut("Listo, Se ha generado LIST_RE.TXT");
  frame.line(9);
  dazad::A_XLS("list_rex", "S");
  scr::setCursorPos(2, 0);
  return tables::kExitDone;
}

}  // namespace

const std::vector<Needed>& neededFiles() {
  static const std::vector<Needed> files = {
      {"list_rex.dbf",
       "FECHA:D NOMBRE:C NROAFIL:C CUENTA:C SUBCTA:N LIQ:N COMPTE:C NUCOMPTE:N BRUTO:N NETO:N "
       "AC_CLI:N IVA:N VDDR:N"},
      {"cta_enc.dbf", "CODCLI:N NOMBRE:C CUENTA:C SUBCTA:N"},
      {"cta_enc3.cdx", ""},
      {"reg_afi.dbf", "CODCLI:N NOMBRE:C AF_OS1:C"},
      {"reg_afi4.cdx", ""},
      {"compenca.dbf",
       "COMPTE:C NUMERO:N FECHA:D CLIENTE:N LIQUIDAC:N ANULA:C NOMINAL:N EFECTI:N DESC_OS:N "
       "COSEG:N IVA:N VENDEDOR:N"},
      {"efecha.cdx", ""},
      {"compitem.dbf", "COMPTE:C NUMERO:N CODIGO:C DESCRIP:C CANTID:N PREC_U:N"},
      {"compitem.cdx", ""},
  };
  return files;
}

int run(const std::vector<std::string>& args) { return Run().main(args); }

}  // namespace vostrel
