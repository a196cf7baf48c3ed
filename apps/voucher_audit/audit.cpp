#include "apps/voucher_audit/audit.h"

#include "console/console.h"
#include "tables/cdx_bag.h"
#include "tables/context.h"
#include "tables/error.h"
#include "tables/file_services.h"
#include "tables/runtime.h"
#include "tables/xbase_text.h"
#include "toollib/screen.h"

namespace gorvelin {

using tables::CP;
using tables::ctx;
using tables::Value;
using tables::WorkArea;

namespace {

// xBase "$": the left text occurs in the right one.
bool within(std::string_view left, std::string_view right) {
  return right.find(left) != std::string_view::npos;
}

// The voucher types the audit covers, tested as the stored code occurring in
// this text.
constexpr std::string_view kAuditedTypes = "TK_N1_OS_EN";

// Headers (and items of the reverse pass) read under one hold of the date
// index's lock; the items, payments and affiliate data of a batch of headers
// are then read under one hold of each of their index files.
// A hold lasts a few milliseconds on a local disk: terminals that need the
// index meanwhile wait that long.
constexpr size_t kHeaderBatch = 128;
constexpr size_t kItemBatch = 1024;

struct FieldNeed {
  const char* name;
  char type;  // C, N (N or F) or D
};
// A table, its index files (the first gives the controlling order; the
// second, when there is one, the order of the reverse pass) and the fields
// the run reads.
struct TableNeed {
  const char* table;
  std::vector<const char*> bags;
  std::vector<FieldNeed> fields;
};
enum { kDeptos, kDatoafi, kPagos, kCompitem, kCompenca };

const std::vector<TableNeed>& tableNeeds() {
  static const std::vector<TableNeed> kNeeds = {
      {"deptos", {"deptos"}, {{"IVA", 'N'}}},
      {"datoafi", {"datoafi"}, {}},
      {"pagos", {"pagos"}, {}},
      {"compitem",
       {"compitem", "ifecha"},
       {{"COMPTE", 'C'},
        {"NUMERO", 'N'},
        {"FECHA", 'D'},
        {"PREC_U", 'N'},
        {"NETO", 'N'},
        {"CANTID", 'N'},
        {"VALE", 'N'},
        {"DEPTO", 'N'}}},
      {"compenca",
       {"efecha", "compenca"},
       {{"COMPTE", 'C'},
        {"NUMERO", 'N'},
        {"FECHA", 'D'},
        {"HORAX", 'C'},
        {"PTO_VTA", 'N'},
        {"OSOCIAL", 'C'},
        {"LIQUIDAC", 'N'},
        {"NOMINAL", 'N'},
        {"EFECTI", 'N'},
        {"DESC_OS", 'N'},
        {"COSEG", 'N'},
        {"COSEG2", 'N'},
        {"IVA", 'N'},
        {"HAYPAGOS", 'C'},
        {"HAYDATO", 'C'}}},
  };
  return kNeeds;
}

std::string rawText(WorkArea& wa, int field) {
  return field < 0 ? std::string() : std::string(wa.raw(field));
}
Amount amountOf(WorkArea& wa, int field) { return Amount::of(wa.decimal(field)); }
// Whether field bytes are a whole number as STR(n, width) writes it: blanks,
// an optional minus, digits without a leading zero (or the one digit 0).
bool canonicalWhole(std::string_view b, int width) {
  if (int(b.size()) != width) return false;
  size_t i = b.find_first_not_of(' ');
  if (i == std::string_view::npos) return false;
  if (b[i] == '-') ++i;
  if (i >= b.size() || (b[i] == '0' && i + 1 < b.size())) return false;
  for (; i < b.size(); ++i)
    if (b[i] < '0' || b[i] > '9') return false;
  return true;
}

// STR(field, width): the exact value of a numeric field, right-aligned. A
// field that already holds that text (an N(width,0) field as written) is
// taken as it is.
std::string numberText(WorkArea& wa, int field, int width) {
  std::string_view b = wa.raw(field);
  if (canonicalWhole(b, width)) return std::string(b);
  return amountOf(wa, field).str(width, 0);
}
tables::Date dateOf(WorkArea& wa, int field, Value& scratch) {
  wa.get(field, scratch);
  return scratch.isDate() ? scratch.date() : tables::kEmptyDate;
}
// "compte+str(numero,6)" of the record.
std::string voucherKey(WorkArea& wa, int compte, int numero) {
  return rawText(wa, compte) + numberText(wa, numero, 6);
}

}  // namespace

Audit::Audit(Settings s) : s_(std::move(s)) {}

WorkArea& Audit::deptos() { return ctx().areas().area(areas_[kDeptos]); }
WorkArea& Audit::datoafi() { return ctx().areas().area(areas_[kDatoafi]); }
WorkArea& Audit::pagos() { return ctx().areas().area(areas_[kPagos]); }
WorkArea& Audit::items() { return ctx().areas().area(areas_[kCompitem]); }
WorkArea& Audit::enca() { return ctx().areas().area(areas_[kCompenca]); }

void Audit::print(const std::string& line) { console::con().lineOut(line); }

// ---- preparation ---------------------------------------------------------------

bool Audit::openTable(size_t need, Refusal* why) {
  const TableNeed& n = tableNeeds()[need];
  auto& areas = ctx().areas();
  areas.select(0);
  WorkArea& wa = areas.current();
  const std::string file = std::string(n.table) + ".dbf";
  if (!wa.use(n.table, {}, tables::OpenMode::Shared)) {
    why->lines.push_back(CP("El Archivo ") + file + CP(" Está En Uso Exclusivo Por Otro Usuario"));
    why->status = tables::kExitInUse;
    return false;
  }
  areas_[need] = areas.selected();
  for (const char* bag : n.bags) tables::useIndex(wa, bag);
  for (const FieldNeed& f : n.fields) {
    int i = wa.fieldIndex(f.name);
    char t = i < 0 ? 0 : wa.field(i).type;
    if (t == 'F') t = 'N';
    if (i < 0)
      why->lines.push_back(std::string("Falta El Campo ") + f.name + " En " + file);
    else if (t != f.type)
      why->lines.push_back(std::string("El Campo ") + f.name + " De " + file +
                           " No Es Del Tipo Esperado");
  }
  return true;
}

bool Audit::prepare(Refusal* why) {
  tables::Frame frame("PREPARA");
  why->status = tables::kExitRefused;
  // Every file first, so that each missing one is named before anything opens.
  for (const TableNeed& need : tableNeeds()) {
    const std::string file = std::string(need.table) + ".dbf";
    if (!tables::fileExists(ctx(), file)) why->lines.push_back("Falta El Archivo " + file);
    for (const char* bag : need.bags) {
      const std::string cdx = std::string(bag) + ".cdx";
      if (!tables::fileExists(ctx(), cdx)) why->lines.push_back("Falta El Archivo " + cdx);
    }
  }
  if (!why->lines.empty()) return false;

  // A damaged table or index file refuses the run here, before the report
  // is touched.
  try {
    for (size_t i = 0; i < tableNeeds().size(); ++i) {
      frame.line(int(i) + 1);
      if (!openTable(i, why)) return false;
    }
    frame.line(10);
    if (!encaReader_.open("compenca", "COMPENCA2", true) ||
        !itemReader_.open("compitem", "COMPITEM2", true) ||
        !peekReader_.open("compitem", "COMPITEM3", false)) {
      why->lines.push_back(CP("Un Archivo De Comprobantes Está En Uso Exclusivo Por Otro Usuario"));
      why->status = tables::kExitInUse;
      return false;
    }
  } catch (const tables::RuntimeError& e) {
    why->lines.clear();
    why->lines.push_back(CP("Archivo Dañado O Ilegible: ") + e.target());
    why->lines.push_back(e.detail());
    why->status = tables::kExitRefused;
    return false;
  }
  if (!why->lines.empty()) return false;

  // Orders and the key types they are sought with: dates for the date
  // indexes, the voucher key text for the others.
  if (!datoafi().setOrder("compte")) why->lines.push_back("Falta El Tag compte En datoafi.cdx");
  struct OrderNeed {
    tables::Order* order;
    char type;
    const char* bag;
  };
  const OrderNeed orders[] = {{&firstOrderOf(deptos(), 0), 'C', "deptos.cdx"},
                              {&firstOrderOf(pagos(), 0), 'C', "pagos.cdx"},
                              {datoafi().controllingOrder(), 'C', "datoafi.cdx"},
                              {&firstOrderOf(items(), 0), 'C', "compitem.cdx"},
                              {&firstOrderOf(items(), 1), 'D', "ifecha.cdx"},
                              {&firstOrderOf(enca(), 0), 'D', "efecha.cdx"},
                              {&firstOrderOf(enca(), 1), 'C', "compenca.cdx"}};
  for (const OrderNeed& o : orders)
    if (o.order && o.order->keyType() != o.type)
      why->lines.push_back(std::string("El Indice ") + o.bag + " No Ordena Por " +
                           (o.type == 'D' ? "Fecha" : "Clave De Comprobante"));
  if (!why->lines.empty()) return false;

  WorkArea& e = enca();
  hf_ = {e.fieldIndex("COMPTE"),   e.fieldIndex("NUMERO"),   e.fieldIndex("FECHA"),
         e.fieldIndex("HORAX"),    e.fieldIndex("PTO_VTA"),  e.fieldIndex("OSOCIAL"),
         e.fieldIndex("LIQUIDAC"), e.fieldIndex("NOMINAL"),  e.fieldIndex("EFECTI"),
         e.fieldIndex("DESC_OS"),  e.fieldIndex("COSEG"),    e.fieldIndex("COSEG2"),
         e.fieldIndex("IVA"),      e.fieldIndex("HAYPAGOS"), e.fieldIndex("HAYDATO")};
  ivaDecimals_ = e.field(hf_.iva).decimals;
  ivaWidth_ = e.field(hf_.iva).length;
  WorkArea& it = items();
  if_ = {it.fieldIndex("COMPTE"), it.fieldIndex("NUMERO"), it.fieldIndex("FECHA"),
         it.fieldIndex("PREC_U"), it.fieldIndex("NETO"),   it.fieldIndex("CANTID"),
         it.fieldIndex("VALE"),   it.fieldIndex("DEPTO"),  it.fieldIndex("CODIGO")};
  deptIva_ = deptos().fieldIndex("IVA");

  // The settings as the passes apply them.
  opt_ = insurerLetters(s_.opt);
  allBatches_ = s_.llii == "TTTT";
  batch_ = tables::val(s_.llii);
  corrige_ = s_.corrige == "S";
  cn_ = s_.cn == "S";
  reportVat_ = s_.iva4 == "S";
  correctVat_ = s_.iva4 == "X";
  // A fifth of the acceptable difference, exact: DIF_BASE * 2 / 10.
  vatTolerance_ = Amount(s_.difBase.units() * 2, s_.difBase.scale() + 1);

  // The report: rewritten by this run; every printed line also goes there.
  frame.line(20);
  std::string error;
  if (!console::con().setPrinterFile(tables::resolvePath(ctx(), "gorvelin.txt"), false, &error)) {
    why->lines.push_back("No Se Puede Escribir gorvelin.txt: " + error);
    return false;
  }
  console::con().setPrinting(true);
  dazad::scr::setColour("w+/n");
  dazad::scr::clearScreen();
  return true;
}

// ---- forward pass ------------------------------------------------------------------

// Steps 1 to 3: settlement batch, insurer, voucher type.
bool Audit::selected(WorkArea& h) const {
  if (!allBatches_ && batch_ != h.decimal(hf_.liquidac).toDouble()) return false;
  if (opt_ != "T" && !within(h.raw(hf_.osocial), opt_)) return false;
  return within(h.raw(hf_.compte), kAuditedTypes);
}

Audit::Header Audit::snapshot(WorkArea& e, uint32_t recno) {
  Header h;
  h.recno = recno;
  h.compte = rawText(e, hf_.compte);
  h.key = voucherKey(e, hf_.compte, hf_.numero);
  h.nominal = amountOf(e, hf_.nominal);
  h.headerNet = amountOf(e, hf_.efecti) + amountOf(e, hf_.descOs) + amountOf(e, hf_.coseg) +
                amountOf(e, hf_.coseg2);
  h.iva = amountOf(e, hf_.iva);
  h.haypagos = rawText(e, hf_.haypagos);
  h.wantsPayments = h.haypagos == "S" && (h.compte == "TK" || h.compte == "N1");
  h.wantsAffiliate = rawText(e, hf_.haydato) == "S" && h.compte == "TK";
  h.numero = amountOf(e, hf_.numero);
  h.liquidac = amountOf(e, hf_.liquidac);
  h.ptoVta = amountOf(e, hf_.ptoVta);
  h.fecha = dateOf(e, hf_.fecha, scratch_);
  h.horax = rawText(e, hf_.horax);
  return h;
}

HeaderText Audit::textOf(const Header& h) const {
  return {h.compte,
          h.numero.str(6, 0),
          h.liquidac.str(4, 0),
          tables::dtoc(h.fecha, ctx().settings.dateStyle),
          h.ptoVta.str(4, 0),
          h.horax};
}

// Step 4: the voucher's lines, read in key order right after the seek. A
// line that lies right after the one before it is read through the reader
// that follows the vouchers, any other through the one for scattered
// records. With the index's own keys at hand (`keys` usable) the entry after
// the voucher's last line is known by its key, without reading its record.
void Audit::readLines(Header& h, KeyWalk& keys) {
  h.lines.reserve(8);
  auto take = [&](uint32_t r, uint32_t last) {
    WorkArea& it = last == 0 || r == last + 1 ? itemReader_.at(r) : peekReader_.at(r);
    if (voucherKey(it, if_.compte, if_.numero).compare(0, h.key.size(), h.key) != 0) return false;
    Line l;
    l.recno = r;
    l.cantid = amountOf(it, if_.cantid);
    l.precU = amountOf(it, if_.precU);
    l.neto = amountOf(it, if_.neto);
    l.dept = numberText(it, if_.depto, 4);
    l.vale = amountOf(it, if_.vale).positive();
    l.deleted = it.deleted();
    l.codigo = rawText(it, if_.codigo);
    h.lines.push_back(std::move(l));
    return true;
  };
  if (keys.usable()) {
    h.itemsFound = keys.seek(h.key);
    for (uint32_t last = 0; keys.recno() != 0; keys.next()) {
      if (!take(keys.recno(), last)) break;
      last = keys.recno();
    }
    return;
  }
  tables::Order& byKey = firstOrderOf(items(), 0);
  bool found = false;
  uint32_t r = byKey.seek(Value::text(h.key), false, &found);
  h.itemsFound = found && r != 0;
  for (uint32_t last = 0; found && r != 0; last = r, r = byKey.next(r))
    if (!take(r, last)) break;
}

// Whether a department bears VAT: found by an exact search of "str(depto,4)"
// in the controlling order of deptos, with IVA above zero; a department not
// found bears none. Each one is looked up once per run.
bool Audit::taxed(const std::string& dept) {
  auto [pos, fresh] = deptTaxed_.try_emplace(dept, false);
  if (fresh) {
    WorkArea& d = deptos();
    if (d.seek(Value::text(dept), false)) pos->second = amountOf(d, deptIva_).positive();
  }
  return pos->second;
}

// Marks a surplus line deleted under a single-attempt lock. The lock reads
// the line again: a record that no longer holds this voucher's line is left
// alone. A refused lock is reported, never passed over as done.
void Audit::deleteSurplus(const Header& h, const Line& l, const Amount& lineGross) {
  WorkArea& it = items();
  if (it.lockRecord(l.recno)) {
    bool same = voucherKey(it, if_.compte, if_.numero).compare(0, h.key.size(), h.key) == 0;
    if (same && !it.deleted()) it.deleteRecord();
    it.unlock();
    if (same) return;
  }
  print(itemNotDeletedLine(textOf(h), l.codigo, lineGross));
}

// Writes the items' VAT into the header's IVA under a single-attempt lock.
// A VAT too wide for the field is not written either.
void Audit::correctVat(const Header& h, const Over121& vat) {
  WorkArea& e = enca();
  const Amount fixed = vat.rounded(ivaDecimals_);
  if (fixed.str(ivaWidth_, ivaDecimals_).find('*') != std::string::npos) {
    print(vatNotCorrectedLine(textOf(h), h.iva, vat, "NO CABE"));
    return;
  }
  if (e.lockRecord(h.recno) && voucherKey(e, hf_.compte, hf_.numero) == h.key) {
    e.put(hf_.iva, Value::number(double(fixed.units()) / double(pow10(fixed.scale()))));
    e.unlock();
    return;
  }
  e.unlock();
  print(vatNotCorrectedLine(textOf(h), h.iva, vat, "EN USO"));
}

// Steps 5 to 9 for one header whose items, payments and affiliate data were
// read.
void Audit::audit(Header& h) {
  if (!h.itemsFound) {
    print(missingItemsLine(textOf(h), h.headerNet));
  } else {
    Amount gross, net, taxedNet;
    bool vale = false;
    for (const Line& l : h.lines) {
      const Amount lineGross = l.precU * l.cantid;
      const Amount lineNet = l.neto * l.cantid;
      gross += lineGross;
      net += lineNet;
      if (taxed(l.dept)) taxedNet += lineNet;
      vale = vale || l.vale;
      // A line that leaves the running gross sum above NOMINAL is surplus;
      // it stays in the sums. A line already marked needs no change.
      if (corrige_ && gross > h.nominal && !l.deleted) deleteSurplus(h, l, lineGross);
    }
    const std::string valeMark = vale ? "VALE" : "";
    if ((h.nominal.abs() - gross.abs()).abs() > s_.difBase)
      print(grossLine(textOf(h), h.nominal, gross, valeMark));
    if (cn_ && (h.headerNet.abs() - net.abs()).abs().rescaled(2) > s_.difBase)
      print(netLine(textOf(h), h.headerNet, net, valeMark));
    const Over121 vat = Over121::vatOf(taxedNet);
    if ((reportVat_ || correctVat_) &&
        (Over121::plain(h.iva) - vat).abs().greaterThan(vatTolerance_)) {
      if (reportVat_)
        print(vatLine(textOf(h), h.iva, vat, h.haypagos));
      else
        correctVat(h, vat);
    }
  }
  if (!h.paymentsFound) print(missingPaymentsLine(textOf(h), h.nominal));
  if (!h.affiliateFound) print(missingAffiliateLine(textOf(h), h.nominal));
}

void Audit::forwardPass() {
  tables::Frame frame("AUDITA");
  tables::Order& byDate = firstOrderOf(enca(), 0);
  tables::Order& payments = firstOrderOf(pagos(), 0);
  tables::Order* affiliate = datoafi().controllingOrder();
  uint32_t r = 0;
  bool first = true, done = false;
  std::vector<Header> batch;
  while (!done) {
    batch.clear();
    frame.line(1);
    {
      IndexHold hold(enca(), 0);
      if (first) {
        bool found = false;
        r = byDate.seek(Value::date(s_.fec1), true, &found);
        first = false;
      }
      for (size_t visited = 0; r != 0 && visited < kHeaderBatch; ++visited) {
        WorkArea& e = encaReader_.at(r);
        if (dateOf(e, hf_.fecha, scratch_) > s_.fec2) {
          r = 0;
          break;
        }
        if (selected(e)) batch.push_back(snapshot(e, r));
        r = byDate.next(r);
      }
    }
    done = r == 0;
    frame.line(2);
    {
      IndexHold hold(items(), 0);
      KeyWalk keys(items(), 0);
      for (Header& h : batch) readLines(h, keys);
    }
    frame.line(3);
    {
      IndexHold hold(pagos(), 0);
      for (Header& h : batch)
        if (h.wantsPayments) payments.seek(Value::text(h.key), false, &h.paymentsFound);
    }
    {
      IndexHold hold(datoafi(), 0);
      for (Header& h : batch)
        if (h.wantsAffiliate && affiliate)
          affiliate->seek(Value::text(h.key), false, &h.affiliateFound);
    }
    frame.line(4);
    for (Header& h : batch) audit(h);
    // The next batch goes on from record r; should another program change
    // the date index meanwhile, the order finds its place again from the
    // area's current record.
    if (!done) enca().go(r);
  }
}

// ---- reverse pass --------------------------------------------------------------------

void Audit::reversePass() {
  tables::Frame frame("INVERSO");
  tables::Order& byDate = firstOrderOf(items(), 1);
  tables::Order& headers = firstOrderOf(enca(), 1);
  print("");
  print(reverseTitle());
  uint32_t r = 0;
  bool first = true, done = false;
  std::vector<Item> batch;
  while (!done) {
    batch.clear();
    frame.line(1);
    {
      IndexHold hold(items(), 1);
      if (first) {
        bool found = false;
        r = byDate.seek(Value::date(s_.fec1), true, &found);
        first = false;
      }
      for (size_t visited = 0; r != 0 && visited < kItemBatch; ++visited) {
        WorkArea& it = itemReader_.at(r);
        const tables::Date d = dateOf(it, if_.fecha, scratch_);
        if (d > s_.fec2) {
          r = 0;
          break;
        }
        std::string compte = rawText(it, if_.compte);
        if (within(compte, kAuditedTypes))
          batch.push_back({compte, numberText(it, if_.numero, 6), d, true});
        r = byDate.next(r);
      }
    }
    done = r == 0;
    frame.line(2);
    {
      // The lines of one voucher lie together in date order; while the
      // index is held the answer for a key cannot change.
      IndexHold hold(enca(), 1);
      const Item* previous = nullptr;
      for (Item& i : batch) {
        if (previous && previous->compte == i.compte && previous->number == i.number)
          i.headerFound = previous->headerFound;
        else
          headers.seek(Value::text(i.compte + i.number), false, &i.headerFound);
        previous = &i;
      }
    }
    for (const Item& i : batch)
      if (!i.headerFound)
        print(orphanItemLine(i.compte, i.number, tables::dtoc(i.fecha, ctx().settings.dateStyle)));
    if (!done) items().go(r);
  }
}

void Audit::finish() {
  console::Console& c = console::con();
  c.setPrinting(false);
  c.closePrinter();
  ctx().areas().closeAll();
}

}  // namespace gorvelin
