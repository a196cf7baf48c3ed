/*
 * Simulates one point-of-sale terminal working on the shared tables. run() opens the tables a
 * terminal keeps open and reads which departments are taxed, which product codes it may sell, and
 * where its own product and voucher numbers go on. It then draws transaction kinds by the --mix
 * weights until --count, the stop file or --max-seconds ends the run. Each transaction locks the
 * record it changes, writes it, holds it for --hold milliseconds and releases it. It then appends
 * a line with the raw field texts to this terminal's log, each line prefixed with a monotonic time
 * in nanoseconds.
 */
#include "tools/possim/terminal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "tables/context.h"
#include "tables/error.h"
#include "tables/file_services.h"
#include "tables/runtime.h"
#include "tables/work_area.h"
#include "tables/xbase_text.h"
#include "toollib/price_journal.h"
#include "toollib/startup.h"
#include "toollib/table_glue.h"

namespace possim {

using tables::ctx;
using tables::Decimal;
using tables::Value;

const std::vector<std::string>& kinds() {
  static const std::vector<std::string> k = {"sale",  "price", "add",     "order",
                                             "trace", "reply", "account", "cancel"};
  return k;
}

std::string usage() {
  return "Uso: possim [--term N] [--seed N] [--count N] [--stop ARCHIVO] [--max-seconds S]\n"
         "             [--log ARCHIVO] [--pause MS] [--hold MS] [--mix sale=50,...]\n"
         "Clases: sale price add order trace reply account cancel\n";
}

namespace {

bool number(const std::string& s, long& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  out = std::strtol(s.c_str(), &end, 10);
  return end && *end == '\0';
}

}  // namespace

std::string parseOptions(const std::vector<std::string>& args, Options& o) {
  // The default weights are relative and add up to 100. --mix replaces all of them.
  o.mix = {{"sale", 50}, {"price", 15}, {"add", 5},     {"order", 8},
           {"trace", 8}, {"reply", 6},  {"account", 5}, {"cancel", 3}};
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Every option takes a value, so an option in last place is refused here, even an unknown one.
    if (i + 1 >= args.size()) return "falta el valor de " + a;
    const std::string& v = args[++i];
    long n = 0;
    if (a == "--term") {
      if (!number(v, n) || n < 1 || n > 9) return "--term va de 1 a 9";
      o.term = int(n);
    } else if (a == "--seed") {
      if (!number(v, n)) return "--seed no es un número";
      o.seed = uint64_t(n);
    } else if (a == "--count") {
      if (!number(v, n) || n < 0) return "--count no es un número";
      o.count = n;
    } else if (a == "--stop") {
      o.stopFile = v;
    } else if (a == "--max-seconds") {
      if (!number(v, n) || n <= 0) return "--max-seconds no es un número";
      o.maxSeconds = double(n);
    } else if (a == "--log") {
      o.logFile = v;
    } else if (a == "--pause") {
      if (!number(v, n) || n < 0) return "--pause no es un número";
      o.pauseMs = int(n);
    } else if (a == "--hold") {
      if (!number(v, n) || n < 0) return "--hold no es un número";
      o.holdMs = int(n);
    } else if (a == "--mix") {
      // Every kind is zeroed first, so the kinds --mix does not name are never drawn.
      // "sale=3,price=1" draws sales and price changes at 3 to 1.
      for (auto& [k, w] : o.mix) w = 0;
      size_t at = 0;
      while (at <= v.size()) {
        size_t comma = v.find(',', at);
        std::string part =
            v.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        size_t eq = part.find('=');
        std::string kind = part.substr(0, eq);
        // An unknown kind, a missing '=', a negative weight or a weight that is not a whole number
        // refuses the whole option, quoting the part that failed.
        if (eq == std::string::npos || !o.mix.count(kind) || !number(part.substr(eq + 1), n) ||
            n < 0)
          return "--mix: " + part;
        o.mix[kind] = int(n);
        if (comma == std::string::npos) break;
        at = comma + 1;
      }
    } else {
      return "opción desconocida " + a;
    }
  }
  int total = 0;
  for (const auto& [k, w] : o.mix) total += w;
  // With every weight zero there would be nothing to draw from.
  if (total == 0) return "--mix sin ninguna clase";
  if (o.count == 0 && o.stopFile.empty()) return "falta --count o --stop";
  return "";
}

namespace {

void sleepMs(int ms) {
  // A pause of zero or less returns at once. 1500 ms becomes 1 s plus 500000000 ns.
  if (ms <= 0) return;
  struct timespec t {
    ms / 1000, long(ms % 1000) * 1000000
  };
  ::nanosleep(&t, nullptr);
}

int64_t monotonicNs() {
  struct timespec t {};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  // Nanoseconds on the monotonic clock, used only to order log lines and to measure the run's
  // elapsed time.
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

std::string trimmed(std::string_view s) { return std::string(tables::rtrim(tables::ltrim(s))); }

// FNV-1a of the bytes, as 16 hex digits: how the log names a memo text.
std::string fnv(std::string_view s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char b[17];
  // Zero-padded to 16 lower-case hex digits, so every memo's hash has the same width in the log.
  std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(h));
  return b;
}

class Terminal {
 public:
  // The terminal number is folded into the seed, so terminals given the same --seed draw different
  // sequences, while a given seed and terminal repeat the same one.
  explicit Terminal(const Options& o) : o_(o), rng_(o.seed * 1000003u + uint64_t(o.term)) {}
  int run();

 private:
  // Fixed area numbers for the tables kept open all run. The other tables go into a free area
  // chosen with select(0).
  enum Area { kProducto = 1, kCompenca = 2, kCompitem = 3 };

  void log(const std::string& line);
  tables::WorkArea& area(int n) {
    ctx().areas().select(n);
    return ctx().areas().current();
  }
  int field(tables::WorkArea& wa, const char* name) {
    int i = wa.fieldIndex(name);
    // A required field that is missing stops the run with an error, while set() silently skips
    // fields the table lacks.
    if (i < 0) tables::fail("open", wa.path(), std::string("la tabla no tiene el campo ") + name);
    return i;
  }
  void set(tables::WorkArea& wa, const char* name, const Value& v) {
    int i = wa.fieldIndex(name);
    if (i >= 0) wa.put(i, v);
  }
  static Value money(const Decimal& d) { return Value::number(d.toDouble()); }
  std::string raw(tables::WorkArea& wa, const char* name) {
    // The stored text of the field, trimmed. It shows what was actually written after conversion
    // to the field's width and decimals.
    return trimmed(wa.raw(field(wa, name)));
  }
  // Both ends are included: draw(1, 4) can give 1, 2, 3 or 4.
  long draw(long lo, long hi) { return std::uniform_int_distribution<long>(lo, hi)(rng_); }
  bool stopped() const;
  // The operator's pace while a record is locked.
  void hold() const { sleepMs(o_.holdMs); }
  // Opens a table into a free area with its other bags; false when given up.
  bool openShared(const char* table, std::initializer_list<const char*> bags);
  // Finds a product by code (tag CODIGO) and locks it; false when it is not
  // there or is deleted.
  bool lockProduct(long codigo);
  // Needs codes_ to be non-empty, which run() ensures before the loop.
  long pickCode() { return codes_[size_t(draw(0, long(codes_.size()) - 1))]; }

  bool sale();
  bool price();
  bool add();
  bool order();
  bool trace();
  bool reply();
  bool account();
  bool cancel();

  const Options& o_;
  std::mt19937_64 rng_;
  // Stays -1 until run() opens the log.
  int logFd_ = -1;
  // Counts only the transactions that were done. It is what --count limits and what numbers the TX
  // lines.
  long tx_ = 0;
  long seq_ = 0;  // numbers this terminal hands out (vouchers, products, orders)
  long nextVoucher_ = 0;
  long nextProduct_ = 0;
  // Vouchers appended during the run lie beyond this count, so cancel() never draws them.
  uint32_t vouchersAtStart_ = 0;
  std::vector<long> codes_;
  // A department missing from the map reads as untaxed, because operator[] inserts false.
  std::map<long, bool> taxedDept_;
  std::string today_;
};

void Terminal::log(const std::string& line) {
  std::string l = std::to_string(monotonicNs()) + "|" + line + "\n";
  const char* p = l.data();
  size_t left = l.size();
  while (left > 0) {
    // write() may take fewer bytes than asked, so the loop goes on until the whole line is out. A
    // failure stops the run.
    ssize_t n = ::write(logFd_, p, left);
    if (n < 0) tables::fail("write", o_.logFile, tables::errnoText(errno));
    p += n;
    left -= size_t(n);
  }
}

bool Terminal::stopped() const {
  struct stat st {};
  // The stop file is checked once per transaction, so the run ends only after the current one
  // finishes.
  return !o_.stopFile.empty() && ::stat(o_.stopFile.c_str(), &st) == 0;
}

bool Terminal::openShared(const char* table, std::initializer_list<const char*> bags) {
  ctx().areas().select(0);
  if (!dazad::NETUSE(table)) return false;
  for (const char* b : bags)
    if (dazad::glue::fileExists(std::string(b) + ".cdx")) dazad::glue::addBag(b);
  return true;
}

bool Terminal::lockProduct(long codigo) {
  tables::WorkArea& wa = area(kProducto);
  wa.setOrder("CODIGO");
  // The CODIGO tag is searched with the code as 7-wide right-justified text: 42 becomes five
  // blanks and "42".
  if (!wa.seek(Value::text(tables::str(double(codigo), 7, 0)), false) || wa.deleted()) return false;
  dazad::RBLOQUEO2();
  // The lock read the record again: it may have been deleted or recoded
  // meanwhile.
  if (wa.deleted() || long(tables::val(wa.raw(field(wa, "CODIGO")))) != codigo) {
    wa.unlock();
    return false;
  }
  return true;
}

bool Terminal::sale() {
  struct Line {
    long codigo;
    std::string descrip;
    Decimal qty, price;
    long depto;
  };
  std::vector<Line> lines;
  // One to four lines. A product that cannot be found or locked is skipped, so a sale can have
  // fewer lines.
  int n = int(draw(1, 4));
  for (int i = 0; i < n; ++i) {
    long codigo = pickCode();
    if (!lockProduct(codigo)) continue;
    tables::WorkArea& wa = area(kProducto);
    int st = field(wa, "ST_REAL");
    Decimal old = wa.decimal(st);
    // A whole quantity of 1 to 3 with two decimals: 2 is {200, 2}, that is 2.00.
    Decimal qty{draw(1, 3) * 100, 2};
    Decimal now = old - qty;
    std::string before = trimmed(wa.raw(st));
    wa.put(st, money(now));
    std::string after = trimmed(wa.raw(st));
    hold();
    Line l{codigo, std::string(tables::rtrim(wa.raw(field(wa, "DESCRIP")))), qty,
           wa.decimal(field(wa, "PREC_VTA")), long(tables::val(wa.raw(field(wa, "DEPTO"))))};
    uint32_t recno = wa.recno();
    wa.unlock();
    log("STK|" + std::to_string(recno) + "|" + std::to_string(codigo) + "|" + before + "|" + after +
        "|" + trimmed(qty.toString(6)));
    lines.push_back(l);
  }
  // A sale with no line is not written and not counted.
  if (lines.empty()) return false;

  // Amounts in cents: the gross, and the VAT share (21 %) of the lines of
  // taxed departments, rounded half away from zero.
  int64_t nominal = 0, taxed = 0;
  for (const Line& l : lines) {
    // qty.units / 100 is the whole quantity. A price of 12.50 (1250) times a quantity of 2.00 (200
    // / 100 = 2) gives 2500 cents.
    int64_t cents = l.price.rescale(2).units * (l.qty.rescale(2).units / 100);
    nominal += cents;
    if (taxedDept_[l.depto]) taxed += cents;
  }
  // 21/121 is 42/242, and adding 121 (half of 242) rounds half away from zero. 1210 cents of taxed
  // gross gives (50820 + 121) / 242 = 210; 100 cents gives 4321 / 242 = 17.
  int64_t iva = taxed >= 0 ? (taxed * 42 + 121) / 242 : -((-taxed * 42 + 121) / 242);
  // The voucher number comes from this terminal's own range, which run() sets.
  long numero = nextVoucher_++;
  std::string hora = tables::timeOfDay();

  tables::WorkArea& enc = area(kCompenca);
  dazad::APENDIZAR("venta TK " + std::to_string(numero));
  set(enc, "COMPTE", Value::text("TK"));
  set(enc, "NUMERO", Value::number(double(numero)));
  set(enc, "FECHA", Value::date(tables::today()));
  set(enc, "HORAX", Value::text(hora));
  set(enc, "PTO_VTA", Value::number(90 + o_.term));
  set(enc, "VENDEDOR", Value::number(9000 + o_.term));
  set(enc, "OSOCIAL", Value::text("N"));
  set(enc, "NOMINAL", money(Decimal{nominal, 2}));
  set(enc, "EFECTI", money(Decimal{nominal, 2}));
  set(enc, "IVA", money(Decimal{iva, 2}));
  set(enc, "ANULA", Value::text("N"));
  set(enc, "HAYPAGOS", Value::text("N"));
  set(enc, "HAYDATO", Value::text("N"));
  uint32_t encRec = enc.recno();
  std::string fecha = tables::dtos(tables::today());
  std::string nominalText = raw(enc, "NOMINAL"), ivaText = raw(enc, "IVA");
  // The raw texts are read before the header is unlocked, so the log shows what this terminal
  // wrote.
  enc.unlock();
  log("SALE|" + std::to_string(encRec) + "|TK|" + std::to_string(numero) + "|" + fecha + "|" +
      nominalText + "|" + ivaText + "|" + std::to_string(lines.size()));

  tables::WorkArea& it = area(kCompitem);
  for (const Line& l : lines) {
    // Each line gets its own record in compitem, logged one by one after the header.
    dazad::APENDIZAR("renglón de la venta TK " + std::to_string(numero));
    set(it, "COMPTE", Value::text("TK"));
    set(it, "NUMERO", Value::number(double(numero)));
    set(it, "FECHA", Value::date(tables::today()));
    set(it, "CODIGO", Value::text(tables::str(double(l.codigo), 7, 0)));
    set(it, "DESCRIP", Value::text(l.descrip));
    set(it, "CANTID", money(l.qty));
    set(it, "PREC_U", money(l.price));
    set(it, "NETO", money(l.price));
    set(it, "DEPTO", Value::number(double(l.depto)));
    uint32_t rec = it.recno();
    std::string cantid = raw(it, "CANTID"), precU = raw(it, "PREC_U");
    it.unlock();
    log("ITEM|" + std::to_string(rec) + "|TK|" + std::to_string(numero) + "|" +
        std::to_string(l.codigo) + "|" + cantid + "|" + precU + "|" + std::to_string(l.depto));
  }
  return true;
}

bool Terminal::price() {
  long codigo = pickCode();
  if (!lockProduct(codigo)) return false;
  tables::WorkArea& wa = area(kProducto);
  int pv = field(wa, "PREC_VTA");
  Decimal old = wa.decimal(pv).rescale(2);
  // A change of 1 to 999 cents, up or down.
  int64_t delta = draw(1, 999) * (draw(0, 1) ? 1 : -1);
  Decimal now{old.units + delta, 2};
  // A price that would reach zero or less moves up instead: 5.00 with -7.00 becomes 12.00. A price
  // that would reach 1,000,000.00 moves down by the same amount.
  if (now.units <= 0) now.units = old.units + (delta < 0 ? -delta : delta);
  if (now.units >= 100000000) now.units = old.units - (delta < 0 ? -delta : delta);
  std::string before = trimmed(wa.raw(pv));
  wa.put(pv, money(now));
  std::string after = trimmed(wa.raw(pv));
  hold();
  // The journal entry is written while the product is locked, as the
  // terminals do: entries of one product follow the order of its changes.
  dazad::IN_LOG_PRE(double(codigo), "VENTA", money(old), money(now), 9000 + o_.term);
  uint32_t recno = wa.recno();
  wa.unlock();
  log("PRICE|" + std::to_string(recno) + "|" + std::to_string(codigo) + "|" + before + "|" + after);
  return true;
}

bool Terminal::add() {
  tables::WorkArea& wa = area(kProducto);
  long codigo = nextProduct_++;
  // Term 3 and code 8300001 give 2000000000000 + 3000000000 + 300001 = 2003000300001.
  int64_t codvar = 2000000000000ll + int64_t(o_.term) * 1000000000ll + codigo % 1000000;
  static const char* kFamilies[] = {" 271", "  12", "1069", " 300", "  45"};
  std::string familia = kFamilies[draw(0, 4)];
  std::string prefijo = draw(0, 1) ? "F" : "P";
  std::string descrip = "SIMULADO T" + std::to_string(o_.term) + " N" + std::to_string(codigo);
  // Price from 1.00 to 5000.00, stock a whole 0 to 50, and cost below at 60 % of the price in
  // whole cents: 12.34 gives 7.40.
  Decimal prec{draw(100, 500000), 2};
  Decimal stock{draw(0, 50) * 100, 2};
  dazad::APENDIZAR("alta del producto " + std::to_string(codigo));
  set(wa, "CODIGO", Value::number(double(codigo)));
  set(wa, "CODVAR", Value::number(double(codvar)));
  set(wa, "CODPROD", Value::text(std::to_string(codvar)));
  set(wa, "PREFIJO", Value::text(prefijo));
  set(wa, "DESCRIP", Value::text(descrip));
  set(wa, "PREC_VTA", money(prec));
  set(wa, "COSTO", money(Decimal{prec.units * 6 / 10, 2}));
  set(wa, "ST_REAL", money(stock));
  set(wa, "FAMILIA", Value::text(familia));
  set(wa, "VL", Value::text("S"));
  set(wa, "PSI", Value::text("0"));
  set(wa, "DEPTO", Value::number(double(draw(1, 3))));
  set(wa, "FEC_ALTA", Value::date(tables::today()));
  uint32_t recno = wa.recno();
  std::string pv = raw(wa, "PREC_VTA"), st = raw(wa, "ST_REAL");
  wa.unlock();
  // The new code is added to codes_, so later transactions can sell it.
  codes_.push_back(codigo);
  log("ADD|" + std::to_string(recno) + "|" + std::to_string(codigo) + "|" + std::to_string(codvar) +
      "|" + prefijo + "|" + familia + "|S|" + pv + "|" + st + "|" + descrip);
  return true;
}

bool Terminal::order() {
  long n = ++seq_;
  char name[16];
  // Term 2 and sequence 15 give "s2000015.pdt". The sequence wraps at a million, and the name fits
  // the 16-byte buffer.
  std::snprintf(name, sizeof name, "s%d%06ld.pdt", o_.term, n % 1000000);
  long codigo = pickCode();
  long cantid = draw(1, 24);
  // The order file first (the template's layout), then its row in the
  // order log.
  {
    dazad::glue::KeepAlias keep;
    ctx().areas().select(0);
    std::vector<tables::FieldDef> f = {
        {"CODIGO", 'C', 7, 0, 0}, {"DESCRIP", 'C', 40, 0, 0}, {"CANTID", 'N', 6, 0, 0}};
    tables::WorkArea::createTable(ctx(), name, f);
    tables::WorkArea& of = ctx().areas().current();
    // The order file is opened exclusively; failing that, the order is given up before anything is
    // written to log_ped.
    if (!of.use(name, {}, tables::OpenMode::Exclusive)) return false;
    of.append();
    of.put(0, Value::text(tables::str(double(codigo), 7, 0)));
    of.put(1, Value::text("PEDIDO SIMULADO"));
    of.put(2, Value::number(double(cantid)));
    of.close();
  }
  // A memo of a length that varies from nothing to several blocks, with
  // line breaks.
  std::string obs;
  // Three draws in four give a length of 0 to 1500 bytes, the fourth an empty memo. Pieces are
  // appended until the length is reached, and the text is then cut to it exactly.
  long len = draw(0, 3) ? draw(0, 1500) : 0;
  while (long(obs.size()) < len) {
    obs += "Pedido T" + std::to_string(o_.term) + " #" + std::to_string(n) + " renglón " +
           std::to_string(obs.size()) + tables::CP(" ñandú");
    if (draw(0, 4) == 0) obs += "\r\n";
  }
  if (long(obs.size()) > len) obs.resize(size_t(len));
  if (!openShared("log_ped", {"log_ped"})) return false;
  tables::WorkArea& wa = ctx().areas().current();
  dazad::APENDIZAR(std::string("pedido ") + name);
  set(wa, "FECHA", Value::date(tables::today()));
  set(wa, "HORA", Value::text(tables::timeOfDay()));
  set(wa, "ARCHIVO", Value::text(name));
  set(wa, "PROVEEDOR", Value::text("SIMULADOR T" + std::to_string(o_.term)));
  set(wa, "CODIGO", Value::text(tables::str(double(codigo), 7, 0)));
  set(wa, "DESCRIP", Value::text("PEDIDO SIMULADO"));
  set(wa, "CANTID", Value::number(double(cantid)));
  set(wa, "VENDEDOR", Value::number(9000 + o_.term));
  set(wa, "OBS", Value::text(obs));
  uint32_t recno = wa.recno();
  wa.close();
  // The log gives the memo's length and hash instead of its text, so a checker can compare what it
  // reads back.
  log("ORDER|" + std::to_string(recno) + "|" + name + "|" + std::to_string(codigo) + "|" +
      std::to_string(cantid) + "|" + std::to_string(obs.size()) + "|" + fnv(obs));
  return true;
}

bool Terminal::trace() {
  long n = ++seq_;
  if (!openShared("traza", {"traza"})) return false;
  tables::WorkArea& wa = ctx().areas().current();
  // Two draws in three give an accepted reply; the third gives a connection failure.
  bool ok = draw(0, 2) != 0;
  // The serial includes the terminal and its sequence number, so it is different for each trace
  // record this terminal writes.
  std::string serie = "SIM" + std::to_string(o_.term) + "-" + std::to_string(n);
  std::string cod = ok ? "0" : "9999", orige = ok ? "OK SNT" : "RED";
  std::string mens = ok ? "Aceptado T" + std::to_string(o_.term) : tables::CP("Sin conexión");
  dazad::APENDIZAR("trazabilidad " + serie);
  set(wa, "FECHA", Value::date(tables::today()));
  set(wa, "HORA", Value::text(tables::timeOfDay()));
  set(wa, "CODIGO", Value::number(double(pickCode())));
  set(wa, "GTIN", Value::text("0779" + std::to_string(1000000000 + draw(0, 899999999))));
  set(wa, "SERIE", Value::text(serie));
  set(wa, "LOTE", Value::text("L" + std::to_string(draw(10000, 99999))));
  set(wa, "COMPTE", Value::text("TK"));
  set(wa, "NUMERO", Value::number(double(nextVoucher_ - 1)));
  set(wa, "COD_RESP", Value::text(cod));
  set(wa, "ORIGE_RESP", Value::text(orige));
  set(wa, "MENS_RESP", Value::text(mens));
  set(wa, "ARCH_ASO", Value::text("TZSIM" + std::to_string(o_.term) + ".XML"));
  uint32_t recno = wa.recno();
  wa.close();
  log("TRZADD|" + std::to_string(recno) + "|" + serie + "|" + cod + "|" + orige + "|" + mens);
  return true;
}

bool Terminal::reply() {
  long n = ++seq_;
  if (!openShared("traza", {"traza"})) return false;
  tables::WorkArea& wa = ctx().areas().current();
  // Each terminal answers only the rows whose number leaves its remainder
  // by 9, so that the last answer of a row is known.
  long count = long(wa.reccount());
  // The terminal answers rows term, term + 9, term + 18 and so on. With 20 rows and term 3, slots
  // is 17 / 9 + 1 = 2, so row 3 or row 12.
  long slots = (count - o_.term) / 9 + 1;
  if (count < o_.term) {
    wa.close();
    return false;
  }
  // Only rows of its own remainder by 9, so no two terminals of 1 to 9 answer the same row.
  uint32_t recno = uint32_t(o_.term + 9 * draw(0, slots - 1));
  wa.go(recno);
  dazad::RBLOQUEO2();
  std::string mens = "Respuesta T" + std::to_string(o_.term) + " #" + std::to_string(n);
  set(wa, "COD_RESP", Value::text("0"));
  set(wa, "ORIGE_RESP", Value::text("OK SNT"));
  set(wa, "MENS_RESP", Value::text(mens));
  hold();
  wa.close();
  log("REPLY|" + std::to_string(recno) + "|0|OK SNT|" + mens);
  return true;
}

bool Terminal::account() {
  if (!openShared("cta_enc", {"cta_enc3"})) return false;
  tables::WorkArea& wa = ctx().areas().current();
  long count = long(wa.reccount());
  if (count == 0) {
    wa.close();
    return false;
  }
  // Any row from 1 to the count at the time of the draw.
  wa.go(uint32_t(draw(1, count)));
  dazad::RBLOQUEO2();
  int f = field(wa, "SALDO");
  Decimal old = wa.decimal(f).rescale(2);
  // The balance always grows, by 0.01 to 5000.00.
  Decimal now{old.units + draw(1, 500000), 2};
  std::string before = trimmed(wa.raw(f));
  wa.put(f, money(now));
  std::string after = trimmed(wa.raw(f));
  hold();
  std::string codcli = raw(wa, "CODCLI");
  uint32_t recno = wa.recno();
  wa.close();
  log("ACCT|" + std::to_string(recno) + "|" + codcli + "|" + before + "|" + after);
  return true;
}

bool Terminal::cancel() {
  tables::WorkArea& wa = area(kCompenca);
  // Only vouchers that existed at start are drawn. An empty table at start means nothing is ever
  // cancelled.
  if (vouchersAtStart_ == 0) return false;
  wa.go(uint32_t(draw(1, long(vouchersAtStart_))));
  // Only tickets are cancelled here (the listing shows delivery notes).
  if (raw(wa, "COMPTE") != "TK" || raw(wa, "ANULA") == "S") return false;
  // The voucher is read before the lock, so a ticket another terminal cancels in between is
  // cancelled again.
  dazad::RBLOQUEO2();
  set(wa, "ANULA", Value::text("S"));
  hold();
  uint32_t recno = wa.recno();
  std::string numero = raw(wa, "NUMERO");
  wa.unlock();
  log("CANCEL|" + std::to_string(recno) + "|TK|" + numero);
  return true;
}

int Terminal::run() {
  tables::Frame frame("POSSIM");
  std::string logPath =
      o_.logFile.empty() ? tables::resolvePath(ctx(), "possim_" + std::to_string(o_.term) + ".log")
                         : o_.logFile;
  // The log is opened for appending, so a second run with the same --term adds to it. The default
  // name is resolved in the data directory.
  logFd_ = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (logFd_ < 0) tables::fail("open", logPath, tables::errnoText(errno));
  ctx().memvars.assign("_TERM", Value::number(o_.term));
  ctx().memvars.assign("VDDR", Value::number(9000 + o_.term));

  // The department VAT rates, read once.
  if (openShared("deptos", {})) {
    tables::WorkArea& d = ctx().areas().current();
    int dep = field(d, "DEPTO"), iva = field(d, "IVA");
    for (d.setOrder(0), d.goTop(); !d.eof(); d.skip()) {
      long k = long(tables::val(d.raw(dep)));
      // The first row of a department decides: it is taxed when its IVA is above zero. Without
      // deptos, every department is untaxed.
      if (!taxedDept_.count(k)) taxedDept_[k] = tables::val(d.raw(iva)) > 0;
    }
    d.close();
  }

  // The tables a terminal keeps open all day, with every bag of theirs.
  ctx().areas().select(kProducto);
  // A table held exclusively by another program ends the run as in use before any transaction.
  if (!dazad::NETUSE("producto")) return tables::kExitInUse;
  dazad::glue::addBag("producto");
  ctx().areas().select(kCompenca);
  if (!dazad::NETUSE("compenca")) return tables::kExitInUse;
  dazad::glue::addBag("compenca");
  dazad::glue::addBag("efecha");
  ctx().areas().select(kCompitem);
  if (!dazad::NETUSE("compitem")) return tables::kExitInUse;
  dazad::glue::addBag("compitem");
  dazad::glue::addBag("ifecha");
  if (dazad::glue::fileExists("compite3.cdx")) dazad::glue::addBag("compite3");

  // The products it sells, and the numbers already taken by this terminal
  // (a second run on the same data goes on from there).
  const long base = 8000000 + o_.term * 100000;
  nextProduct_ = base + 1;
  {
    tables::WorkArea& p = area(kProducto);
    int cod = field(p, "CODIGO");
    p.setOrder(0);
    // Codes that two products share are left alone: the journal names a
    // product by its code only.
    std::map<long, int> seen;
    for (p.goTop(); !p.eof(); p.skip()) {
      long c = long(tables::val(p.raw(cod)));
      if (c >= base && c < base + 100000) nextProduct_ = std::max(nextProduct_, c + 1);
      // A live record counts 1 and a deleted one counts 2, so a code is sold only when exactly one
      // live record, and no deleted one, has it. Code 0 is left out below.
      seen[c] += p.deleted() ? 2 : 1;
    }
    for (const auto& [c, n] : seen)
      if (c != 0 && n == 1) codes_.push_back(c);
  }
  if (codes_.empty()) tables::fail("open", "producto", "no hay productos para vender");
  // Term 3's tickets are 930000 to 939999. The scan moves the start past the highest one already
  // in compenca.
  nextVoucher_ = 900000 + o_.term * 10000;
  {
    tables::WorkArea& e = area(kCompenca);
    vouchersAtStart_ = e.reccount();
    int compte = field(e, "COMPTE"), numero = field(e, "NUMERO");
    e.setOrder(0);
    for (e.goTop(); !e.eof(); e.skip()) {
      long nu = long(tables::val(e.raw(numero)));
      if (e.raw(compte) == "TK" && nu >= nextVoucher_ && nu < nextVoucher_ + 10000)
        nextVoucher_ = nu + 1;
    }
  }
  // Once the range is used up, the run stops before selling.
  if (nextVoucher_ >= 900000 + (o_.term + 1) * 10000)
    tables::fail("open", "compenca", "se acabaron los números de esta terminal");

  std::vector<std::string> names;
  std::vector<int> weights;
  for (const auto& [k, w] : o_.mix) {
    names.push_back(k);
    weights.push_back(w);
  }
  // names and weights are filled in the same order, so the index drawn selects the kind of the
  // same weight.
  std::discrete_distribution<int> pick(weights.begin(), weights.end());
  log("BEGIN|" + std::to_string(o_.term) + "|" + std::to_string(::getpid()));
  int64_t start = monotonicNs();
  // Whichever comes first ends the loop: the count, when it is not zero, the stop file or the time
  // limit.
  while ((o_.count == 0 || tx_ < o_.count) && !stopped() &&
         double(monotonicNs() - start) / 1e9 < o_.maxSeconds) {
    const std::string& kind = names[size_t(pick(rng_))];
    frame.line(1);
    bool done = kind == "sale"      ? sale()
                : kind == "price"   ? price()
                : kind == "add"     ? add()
                : kind == "order"   ? order()
                : kind == "trace"   ? trace()
                : kind == "reply"   ? reply()
                : kind == "account" ? account()
                                    : cancel();
    // Only transactions that were done are counted and logged as TX; a given-up one still takes
    // its pause.
    if (done) log("TX|" + std::to_string(++tx_) + "|" + kind);
    sleepMs(o_.pauseMs);
  }
  // Every area is closed before the END line, so END follows the last write to the tables.
  ctx().areas().closeAll();
  log("END|" + std::to_string(tx_));
  ::close(logFd_);
  return tables::kExitDone;
}

}  // namespace

// The Terminal keeps a reference to `o`, which outlives it because the run ends inside this call.
int run(const Options& o) { return Terminal(o).run(); }

}  // namespace possim
