/*
 * Runs the payment-terminal steps of a voucher's payment record: a charge or refund by QR
 * (VALIDA_MP), and refunds through the POINT and HASAR connectors, all reached through
 * registerPaymentRoutines. Each routine pads the voucher key, finds its till number, opens pagos
 * (and fpago for the card forms), seeks the voucher and picks the first payment line whose form
 * fits that terminal. A Connector exchange writes the command line to a file, runs the connector
 * program with its output sent to an answer file, and reads that answer back. The answers are
 * "||"-separated fields that GET_INF_DOBLE_PIPE and the helpers parse, and results are written
 * back under RBLOQUEO2 or else logged and shown.
 */
#include "toollib/payments.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

#include "tables/context.h"
#include "tables/error.h"
#include "tables/file_services.h"
#include "tables/work_area.h"
#include "tables/xbase_text.h"
#include "toollib/clock.h"
#include "toollib/dialogs.h"
#include "toollib/field_fit.h"
#include "toollib/ini.h"
#include "toollib/keywait.h"
#include "toollib/pos_registry.h"
#include "toollib/screen.h"
#include "toollib/spawn.h"
#include "toollib/startup.h"
#include "toollib/table_glue.h"

namespace dazad {

using tables::CP;
using tables::ctx;
using tables::Decimal;
using tables::Frame;
using tables::Value;

// ---- Reading the connectors' answers ---------------------------------------------------

std::string GET_INF_DOBLE_PIPE(std::string_view text, int n) {
  // A field number below 1 gives "". The text is wrapped in "||" at both ends unless already
  // there, so the first field is read like any other: for "a||b||c" and n=2 the text becomes
  // "||a||b||c||", one separator is skipped, and the text between the next two separators, "b", is
  // returned trimmed.
  if (n < 1) return {};
  std::string s(text);
  if (s.size() < 2 || s.compare(s.size() - 2, 2, "||") != 0) s += "||";
  if (s.compare(0, 2, "||") != 0) s = "||" + s;
  size_t pos = 0;
  // Moves past n-1 separators; a field beyond the last one finds no closing "||" below and gives
  // "".
  for (int k = 1; k < n; ++k) {
    pos = s.find("||", pos);
    if (pos == std::string::npos) return {};
    pos += 2;
  }
  size_t start = s.find("||", pos);
  if (start == std::string::npos) return {};
  start += 2;
  size_t end = s.find("||", start);
  if (end == std::string::npos) return {};
  return std::string(tables::rtrim(tables::ltrim(std::string_view(s).substr(start, end - start))));
}

namespace {

// AT(): 1-based position of the nth occurrence of a character; 0 when
// there are fewer.
int atNth(char c, std::string_view s, int nth) {
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] == c && --nth == 0) return int(i) + 1;
  return 0;
}

// SUBSTR() with the xBase rules for what a computed position gives: a start
// below 1 counts as 1, a length of 0 or less gives "".
std::string xSubstr(std::string_view s, long start, long len) {
  if (len <= 0) return {};
  if (start < 1) start = 1;
  if (size_t(start) > s.size()) return {};
  return std::string(s.substr(size_t(start - 1), size_t(len)));
}

// An amount read the way VAL() reads it, in hundredths; empty when the
// text holds more digits than an amount can have (a garbage answer).
std::optional<long long> readCents(std::string_view s) {
  // Leading blanks and one sign are allowed; reading stops at the first character that is not a
  // digit or a point, so "12.5abc" reads as 1250.
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  long long whole = 0;
  int digits = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    // Sixteen or more whole digits make the whole answer unreadable rather than overflowing the
    // long long.
    if (++digits > 15) return std::nullopt;
    whole = whole * 10 + (s[i] - '0');
  }
  long long frac = 0;
  int fd = 0;
  bool up = false;
  if (i < s.size() && s[i] == '.') {
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      // Only two decimals are kept; the third decides the rounding of the last cent, and any later
      // digits are ignored.
      if (fd < 2)
        frac = frac * 10 + (s[i] - '0'), ++fd;
      else if (fd++ == 2)
        up = s[i] >= '5';
    }
  }
  while (fd < 2) frac *= 10, ++fd;
  // For "12.345" this gives 12*100 + 34 + 1 = 1235, and for " -3.5" the fraction is padded to 50,
  // giving -350.
  long long cents = whole * 100 + frac + (up ? 1 : 0);
  return neg ? -cents : cents;
}

}  // namespace

std::string qrOrderStatus(std::string_view answer) {
  // The status is the fifth "||" field: in "A||B||C||D||E||F" the 8th pipe is at position 12 and
  // the 10th at 15, so 1 character is taken from position 13, giving "E". With too few pipes the
  // length comes out at 0 or less and the result is "".
  const int p8 = atNth('|', answer, 8), p10 = atNth('|', answer, 10);
  return tables::upperCp850(xSubstr(answer, p8 + 1, long(p10) - p8 - 2));
}

std::string qrOrderId(std::string_view answer) {
  // Everything before the first '|'; an answer with no '|' yields a negative length and so "".
  return xSubstr(answer, 1, long(atNth('|', answer, 1)) - 1);
}

long long refundAmountCents(std::string_view answer) {
  // Line ends, end-of-file marks and commas are dropped before reading, so "1,250.00\r\n" reads as
  // 125000 hundredths. An unreadable answer counts as 0, which the callers treat as a failed
  // refund.
  std::string s;
  for (char c : answer)
    if (c != '\r' && c != '\n' && c != '\x1a' && c != ',') s += c;
  return readCents(s).value_or(0);
}

namespace {

// ---- The connectors ---------------------------------------------------------------------

struct ConnectorSpec {
  // The environment variable that holds the till number, the INI setting that names the connector
  // program, and the program used when the setting is absent.
  const char* envVar;
  const char* setting;
  const char* dflt;
};
const ConnectorSpec kMercadoPago{"QR", "conector_mp", "\\qvx_mp2\\QVX.MercadoPago.Tarvel.exe"};
const ConnectorSpec kPoint{"POINT", "conector_point",
                           "\\qvx_point\\QVX.MercadoPago.Tarvel.Point.exe"};
const ConnectorSpec kHasar{"HASAR", "conector_hasar", "\\qvx_hasar\\QVX.Hasar.exe"};

// A program named by a setting, as an absolute path (it starts in a folder
// of its own).
std::string absolutePath(std::string_view setting) {
  std::error_code ec;
  // If the absolute path cannot be built, the resolved setting is used as it stands.
  auto p = std::filesystem::absolute(tables::resolvePath(ctx(), setting), ec);
  return ec ? tables::resolvePath(ctx(), setting) : p.lexically_normal().string();
}

std::string fileName(const std::string& path) {
  // Only the last '/'-separated part is kept; it is used just in the command line that is
  // recorded.
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string readAnswerFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // At most kMaxConnectorAnswer bytes are read; the buffer is then cut to what was actually read
  // and converted from UTF-8 to CP850.
  std::string s(kMaxConnectorAnswer, '\0');
  in.read(s.data(), std::streamsize(s.size()));
  s.resize(size_t(in.gcount()));
  return tables::utf8ToCp850(s);
}

// An answer trimmed: blanks, tabs, line ends and end-of-file marks at both
// ends (a connector ends its answer with a line break).
std::string trimAnswer(std::string_view s) {
  auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\x1a';
  };
  size_t b = 0, e = s.size();
  while (b < e && blank(s[b])) ++b;
  while (e > b && blank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

struct Exchange {
  std::string line;     // the command line, as written to the command file
  std::string answer;   // what the connector wrote (empty when it failed)
  std::string trouble;  // why there is no answer, when the connector failed
};

class Connector {
 public:
  // The program's own folder becomes the working folder and the place of the command and answer
  // files; a program named with no folder runs in ".", and one at the root in "/".
  Connector(const ConnectorSpec& kind, std::string till) : till_(std::move(till)) {
    program_ = absolutePath(GET_INI(kind.setting, "0", kind.dflt));
    size_t slash = program_.find_last_of('/');
    folder_ = slash == std::string::npos ? std::string(".") : program_.substr(0, slash);
    if (folder_.empty()) folder_ = "/";
  }
  const std::string& till() const { return till_; }

  // One exchange: "PROGRAM" "WORD" "ARGUMENT" ["TILL"] > _qr<till>.rta.
  Exchange run(std::string_view word, std::string_view argument, bool tillArgument) {
    Exchange x;
    // Both file names carry the till number, so tills sharing one connector folder use separate
    // files.
    const std::string bat = folder_ + "/_qr" + till_ + ".bat";
    const std::string rta = folder_ + "/_qr" + till_ + ".rta";
    x.line =
        fileName(program_) + " \"" + std::string(word) + "\" \"" + std::string(argument) + "\"";
    if (tillArgument) x.line += " \"" + till_ + "\"";
    x.line += " > _qr" + till_ + ".rta";
    // Old files are removed first, so an answer left by an earlier exchange is never read as this
    // one's.
    std::remove(bat.c_str());
    std::remove(rta.c_str());
    // The command file only records the line as text; the spawn below runs the argument vector
    // directly, with the argument converted to UTF-8.
    if (FILE* f = std::fopen(bat.c_str(), "wb")) {
      std::string text = x.line + "\r\n";
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
    std::vector<std::string> argv = {program_, std::string(word), tables::cp850ToUtf8(argument)};
    if (tillArgument) argv.push_back(till_);
    SpawnOptions opt;
    opt.workDir = folder_;
    opt.outputFile = rta;
    opt.errorFile = "/dev/null";
    SpawnResult r = spawnAndWait(argv, opt);
    // A failed spawn leaves the answer empty and puts the spawn's description in trouble.
    if (r.ok())
      x.answer = readAnswerFile(rta);
    else
      x.trouble = r.describe();
    return x;
  }

 private:
  std::string program_, folder_, till_;
};

// The till number of a connector: the environment variable, "1" when unset;
// letters and digits only (it names files in the connector's folder).
std::optional<std::string> tillNumber(const ConnectorSpec& kind) {
  // Letters and digits only, because the value becomes part of file names such as "_qr<till>.rta";
  // any other character gives no till, and the callers then stop.
  std::string t(tables::rtrim(tables::ltrim(tables::environment(kind.envVar))));
  if (t.empty()) return std::string("1");
  for (char c : t)
    if (!std::isalnum(static_cast<unsigned char>(c))) return std::nullopt;
  return t;
}

// ---- The payment record -------------------------------------------------------------------

// The qualifying payment line of the current `pagos` record: the first of
// lines 1 to 3 whose form passes `qualifies`.
struct PayLine {
  int line = 0;  // 0: none qualifies
  Decimal amount;
  int amountDecimals = 2;
  Value form;  // the form code as stored
};

// Fields FOPAGO1..3 and FOIMPO1..3 are tried in order, and a pair that is missing from the table
// is skipped. A numeric amount field is read as a decimal, any other kind is parsed as text with
// the field's decimals. Returns a line of 0 when nothing qualifies.
PayLine qualifyingLine(tables::WorkArea& pagos,
                       const std::function<bool(const Value&)>& qualifies) {
  PayLine p;
  for (int n = 1; n <= 3; ++n) {
    int fi = pagos.fieldIndex("FOPAGO" + std::to_string(n));
    int ai = pagos.fieldIndex("FOIMPO" + std::to_string(n));
    if (fi < 0 || ai < 0) continue;
    Value form = pagos.get(fi);
    if (!qualifies(form)) continue;
    p.line = n;
    p.form = form;
    const auto& f = pagos.field(ai);
    p.amountDecimals = f.decimals;
    p.amount = (f.type == 'N' || f.type == 'F') ? pagos.decimal(ai)
                                                : Decimal::parse(pagos.get(ai).str(), f.decimals);
    return p;
  }
  return p;
}

std::string fieldText(tables::WorkArea& wa, std::string_view name) {
  int i = wa.fieldIndex(name);
  if (i < 0) return {};
  Value v = wa.get(i);
  // A missing field or one that does not hold text gives "".
  return v.isText() ? std::string(tables::rtrim(tables::ltrim(v.str()))) : std::string();
}

// The amount in its own decimals, without blanks ("12.50").
std::string plainAmount(const Decimal& d, int decimals) {
  // Rescaled to the given decimals and formatted to 24 characters, then stripped of its leading
  // blanks.
  return std::string(tables::ltrim(d.rescale(decimals).toString(24)));
}

// Opens `table` with its bag in the first free area (or selects it when
// the program has it open already under its own alias). False when the
// operator gave up the open with Esc.
bool useTable(std::string_view table, std::string_view bag) {
  auto& areas = ctx().areas();
  // A table already open under its own alias is only selected, so a second copy is not opened.
  if (areas.byAlias(tables::upperAscii(table))) {
    areas.select(tables::upperAscii(table));
    return true;
  }
  // Area 0 is selected so the table opens in a free area; the bag is added only after a successful
  // NETUSE.
  areas.select(0);
  if (!NETUSE(table)) return false;
  glue::addBag(bag);
  return true;
}

bool seekVoucher(tables::WorkArea& pagos, std::string_view key) {
  return pagos.seek(Value::text(key), false);
}

// The status box of a routine: one CARTEL_1 left on screen at a time.
class StatusBox {
 public:
  // Creates the private memvars TEL_1_X and TEL_1_FILA for the life of the box.
  StatusBox() {
    auto& m = ctx().memvars;
    m.makePrivate("TEL_1_X", Value::text(""));
    m.makePrivate("TEL_1_FILA", Value::number(0));
  }
  void show(std::string_view text, bool beep = false) {
    // Any box this object put up is closed before the next one opens, so each object keeps at most
    // one box on screen.
    close();
    CARTEL_1(text, true, "2", beep);
    up_ = true;
  }
  void close() {
    if (up_) CARTEL_12();
    up_ = false;
  }

 private:
  bool up_ = false;
};

// Text from a connector shown on screen: control bytes as blanks, at most
// `width` characters.
std::string screenText(std::string_view s, size_t width = 60) {
  std::string r;
  // Characters past `width` are dropped, and bytes below 0x20 become blanks so a connector's
  // answer cannot move the cursor.
  for (char c : s.substr(0, std::min(s.size(), width)))
    r += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
  return r;
}

std::string todayText() { return tables::dtoc(clock().today(), ctx().settings.dateStyle); }

void mepaLog(std::string_view till, std::string_view key, std::string_view order,
             std::string_view amount, std::string_view what) {
  // One "|"-separated line per event: date, time, till, voucher key, order, amount and what
  // happened.
  PUTLOGTXT("log_mepa.txt", todayText() + "|" + timeText() + "|" + std::string(till) + "|" +
                                std::string(key) + "|" + std::string(order) + "|" +
                                std::string(amount) + "|" + std::string(what));
}

// ---- VALIDA_MP ---------------------------------------------------------------------------------

bool isMepa(const Value& form) {
  // The form must hold text that equals "MEPA" once trimmed and upper-cased; a numeric or nil form
  // never qualifies.
  return form.isText() && tables::upperAscii(tables::rtrim(tables::ltrim(form.str()))) == "MEPA";
}

// Records a paid order in the payment record under the retrying lock. A
// record that cannot take it is shown and logged, never dropped.
void recordMepa(std::string_view key, const std::string& order, const Decimal& amount, int decimals,
                std::string_view till, StatusBox& box) {
  Frame f("RECORD_MEPA");
  box.show("Actualizando pagos...");
  auto& pagos = ctx().areas().current();
  std::string why;
  // Each check below fills `why` only if the ones before it passed, so only the first reason is
  // kept. The voucher is sought again and its MEPA line checked again, so the write is checked
  // against the record as it stands now.
  const int idI = pagos.fieldIndex("ID_MEPA"), amI = pagos.fieldIndex("MONTO_MEPA");
  PayLine line;
  if (idI < 0 || amI < 0)
    why = "pagos no tiene ID_MEPA o MONTO_MEPA";
  else if (!seekVoucher(pagos, key))
    why = CP("no se encontró el pago del comprobante");
  else if ((line = qualifyingLine(pagos, isMepa)).line == 0)
    why = "el pago ya no tiene una forma MEPA";
  else if (order.size() > size_t(pagos.field(idI).length))
    why = CP("el número de orden no cabe en ID_MEPA");
  else if (std::string m = misfit(pagos.field(amI), Value::number(amount.toDouble())); !m.empty())
    why = m;
  const std::string amountText = plainAmount(amount, decimals);
  // The order is already paid at the terminal by this point, so a failure is only logged and
  // shown, never retried or undone.
  if (!why.empty()) {
    box.close();
    mepaLog(till, key, order, amountText, "PAGADA SIN REGISTRAR: " + why);
    f.line(__LINE__);
    CARTEL_3(CP("Orden ") + screenText(order, 40) + " pagada (" + amountText + ") SIN REGISTRAR!",
             screenText(why, 76), "Presione <Esc> Para Continuar!", {}, scr::kEsc);
    return;
  }
  f.line(__LINE__);
  // The lock comes before the two writes and is released after them.
  RBLOQUEO2();
  pagos.put(idI, Value::text(order));
  pagos.put(amI, Value::number(amount.toDouble()));
  pagos.unlock();
}

void chargeMepa(std::string_view key, const Decimal& amount, int decimals,
                const std::string& till) {
  Frame f("VALIDA_MP");
  StatusBox box;
  Connector conn(kMercadoPago, till);
  // The connector is always given the amount with 2 decimals, while recordMepa reports it in the
  // field's own decimals.
  const std::string amountText = plainAmount(amount, 2);
  // The reference is the date, "_" and the key with blanks as '0': key "A 12    " gives
  // "<date>_A0120000".
  std::string reference = tables::dtos(DATE1()) + "_";
  for (char c : key) reference += c == ' ' ? '0' : c;
  box.show("Creando orden MP...");
  f.line(__LINE__);
  Exchange created = conn.run(
      "OrderCreate", till + "||" + reference + "||0001@COBRO MERCADO PAGO@1@" + amountText, false);
  const std::string order = trimAnswer(qrOrderId(created.answer));
  // No order id means nothing was created, so there is nothing to wait for or cancel.
  if (order.empty()) {
    box.close();
    f.line(__LINE__);
    CARTEL_3("No se pudo crear la orden MP!",
             created.trouble.empty() ? std::string("El conector no dio una orden")
                                     : screenText("Conector: " + created.trouble, 76),
             "Presione <Esc> Para Continuar!", {}, scr::kEsc);
    return;
  }
  box.show("Orden creada!");
  // Each call is a new OrderDetail exchange; an empty or odd answer is just another status.
  auto status = [&] {
    f.line(__LINE__);
    return trimAnswer(qrOrderStatus(conn.run("OrderDetail", order, false).answer));
  };
  bool paid = false;
  // Polls until the order is CLOSED, the cashier cancels it, or the cashier gives up waiting. Any
  // key other than Esc during TECLA_N(3) polls again.
  for (;;) {
    std::string st = status();
    if (st == "CLOSED") {
      box.close();
      f.line(__LINE__);
      CARTEL_3("Orden confirmda!", "", "Presione <Barra Espaciadora> Para Continuar!", {}, ' ');
      paid = true;
      break;
    }
    if (st == "400")
      box.show("Esperando escaneo QR...");
    else if (st == "OPENED")
      box.show(CP("Orden abierta, esperando confirmación del cliente..."));
    else
      box.show("Mmmmm... " + screenText(st));
    f.line(__LINE__);
    if (TECLA_N(3) != scr::kEsc) continue;
    // The cashier gives up: the order is cancelled unless it was paid.
    box.show("Cancelando orden...");
    // The status is read again before deleting, because the customer may have paid while the
    // cashier pressed Esc; a paid order is recorded, not deleted.
    if (status() == "CLOSED") {
      box.close();
      f.line(__LINE__);
      CARTEL_3("Lo siento, la orden ya esta confirmda!", "", "Presione <Esc> Para Continuar!", {},
               scr::kEsc);
      paid = true;
      break;
    }
    f.line(__LINE__);
    Exchange del = conn.run("OrderDelete", till, false);
    // Deletion counts as done only when the exchange ran and wrote a non-empty answer.
    const bool deleted = del.trouble.empty() && !trimAnswer(del.answer).empty();
    if (deleted) {
      box.close();
      f.line(__LINE__);
      CARTEL_3("Orden cancelada!", "", "Presione <Esc> Para Continuar!", {}, scr::kEsc);
      break;
    }
    // Not cancelled: the order may still be paid, so its state decides.
    std::string now = status();
    if (now == "CLOSED") {
      box.close();
      f.line(__LINE__);
      CARTEL_3("Lo siento, la orden ya esta confirmda!", "", "Presione <Esc> Para Continuar!", {},
               scr::kEsc);
      paid = true;
      break;
    }
    box.close();
    f.line(__LINE__);
    CARTEL_3("No se pudo cancelar la orden MP!",
             "Estado: " + (now.empty() ? std::string("sin respuesta") : screenText(now, 50)),
             "Presione <Esc> Para Continuar!", {}, scr::kEsc);
    f.line(__LINE__);
    // Saying yes goes back to polling the same order; saying no leaves it open and logs "ABIERTA
    // SIN CANCELAR" with its last status.
    if (CARTEL_1G_yes("La orden sigue abierta. Vuelve a esperar el pago?")) continue;
    mepaLog(till, key, order, amountText, "ABIERTA SIN CANCELAR: " + now);
    break;
  }
  // Reached on CLOSED by any of the three paths; a cancelled or abandoned order records nothing.
  if (paid) recordMepa(key, order, amount, decimals, till, box);
  box.close();
}

void refundMepa(const std::string& earlier, const Decimal& amount, int decimals,
                const std::string& till) {
  Frame f("VALIDA_MP");
  StatusBox box;
  Connector conn(kMercadoPago, till);
  box.show(CP("Creando orden de devolución MP..."));
  f.line(__LINE__);
  Exchange x = conn.run("PaymentRefund", earlier + "||" + plainAmount(amount, decimals), false);
  const long long got = refundAmountCents(x.answer);
  // The amount in hundredths; 12.50 gives 1250. The answer must give exactly that, and a zero or
  // unreadable answer fails.
  const long long want = amount.rescale(2).units;
  box.close();
  f.line(__LINE__);
  if (got > 0 && std::llabs(got - want) < 1) {
    box.show(CP("Devolución realizada!"), true);
    TECLA_N(3);
  } else {
    box.show(CP("No se pudo hacer la devolución MP!"), true);
    TECLA_N(5);
  }
  box.close();
}

// The common start: pagos open and current, on the voucher's record.
struct Start {
  bool ok = false;
  bool found = false;
};

// fpago is opened before pagos so that pagos is the current area when this returns. ok is false
// when an open was given up; found reports whether the voucher's record exists.
Start openPayments(std::string_view key, bool withForms) {
  Start s;
  if (withForms && !useTable("fpago", "fpago1")) return s;
  if (!useTable("pagos", "pagos")) return s;
  s.ok = true;
  s.found = seekVoucher(ctx().areas().current(), key);
  return s;
}

// The voucher key as given: 8 characters, cut or padded.
std::string voucherKey(std::string_view key) {
  // Keys are 8 characters for the seek: "N1123" becomes "N1123   ".
  std::string k(key.substr(0, std::min<size_t>(key.size(), 8)));
  k.resize(8, ' ');
  return k;
}

}  // namespace

// Every return sets WS("1") after the WS("0") at entry. A key starting "N1" is a refund of the
// earlier order in ID_MEPA; any other key creates and waits for a new order.
void VALIDA_MP(std::string_view keyIn) {
  Frame f("VALIDA_MP");
  WS("0");
  const std::string key = voucherKey(keyIn);
  auto till = tillNumber(kMercadoPago);
  if (!till) {
    CARTEL_1(CP("Número de caja inválido en QR: ") + screenText(tables::environment("QR"), 30));
    WS("1");
    return;
  }
  f.line(__LINE__);
  Start s = openPayments(key, false);
  if (!s.ok) {
    WS("1");
    return;
  }
  auto& pagos = ctx().areas().current();
  PayLine line = s.found ? qualifyingLine(pagos, isMepa) : PayLine{};
  const bool refund = key.compare(0, 2, "N1") == 0;
  if (refund) {
    std::string earlier = s.found ? fieldText(pagos, "ID_MEPA") : std::string();
    // A refund with no earlier order id returns without a message.
    if (earlier.empty()) {
      WS("1");
      return;
    }
    if (line.line == 0 || line.amount.units <= 0) {
      f.line(__LINE__);
      CARTEL_1(CP("No hay importe MEPA para devolver en el pago de ") + key);
    } else {
      refundMepa(earlier, line.amount, line.amountDecimals, *till);
    }
    WS("1");
    return;
  }
  // A charge needs a payment record with an amount to charge.
  f.line(__LINE__);
  // A charge goes ahead only for an existing record with a MEPA line above zero; otherwise the
  // reason is shown and no order is made.
  if (!s.found)
    CARTEL_1(CP("No existe el registro de pagos de ") + key + CP(": no se crea la orden MP"));
  else if (line.line == 0 || line.amount.units <= 0)
    CARTEL_1(CP("El pago de ") + key + CP(" no tiene importe MEPA: no se crea la orden MP"));
  else
    chargeMepa(key, line.amount, line.amountDecimals, *till);
  WS("1");
}

// ---- VALIDA_POINT and VALIDA_HASAR -----------------------------------------------------------

namespace {

// Whether the form code of a payment line names a form validated by
// `terminal` in fpago; the form's card brand too.
struct FormCheck {
  bool qualifies = false;
  std::string brand;
};

FormCheck checkForm(const Value& form, std::string_view terminal) {
  FormCheck r;
  auto& areas = ctx().areas();
  tables::WorkArea* fp = areas.byAlias("FPAGO");
  // A missing fpago area, a nil or blank form, or a form not found in fpago never qualifies.
  if (!fp || form.isNil()) return r;
  if (form.isText() && tables::rtrim(form.str()).empty()) return r;
  if (!fp->seek(form, false)) return r;
  // Qualifies when fpago's VALIDAX, trimmed and upper-cased, equals the terminal code, such as
  // "POI" or "HAS".
  r.qualifies = tables::upperAscii(tables::rtrim(tables::ltrim(fp->get("VALIDAX").str()))) ==
                std::string(terminal);
  int b = fp->fieldIndex("COD_TAR");
  if (b >= 0) {
    Value v = fp->get(b);
    // A numeric brand is formatted with no decimals and no blanks, so 36 gives "36".
    r.brand = v.isText() ? std::string(tables::rtrim(tables::ltrim(v.str())))
                         : std::string(tables::ltrim(tables::str(v.num(), 10, 0)));
  }
  return r;
}

}  // namespace

// Only refunds are handled: a key not starting with "N1", a missing record, unopened tables or a
// bad till end it quietly, with a message only for the till. The earlier payment id in ID_POIN and
// a qualifying "POI" line are both needed.
void VALIDA_POINT(std::string_view keyIn) {
  Frame f("VALIDA_POINT");
  WS("0");
  const std::string key = voucherKey(keyIn);
  auto till = tillNumber(kPoint);
  f.line(__LINE__);
  Start s = openPayments(key, true);
  if (!s.ok || !till || !s.found || key.compare(0, 2, "N1") != 0) {
    if (!till) CARTEL_1(CP("Número de caja inválido en POINT"));
    WS("1");
    return;
  }
  auto& pagos = ctx().areas().current();
  PayLine line =
      qualifyingLine(pagos, [](const Value& v) { return checkForm(v, "POI").qualifies; });
  const std::string earlier = fieldText(pagos, "ID_POIN");
  if (earlier.empty()) {
    WS("1");
    return;
  }
  if (line.line == 0 || line.amount.units <= 0) {
    f.line(__LINE__);
    CARTEL_3("POINT", CP("No hay importe POINT para devolver en el pago de ") + key,
             "Presione Una Tecla Para Contunuar");
    WS("1");
    return;
  }
  StatusBox box;
  Connector conn(kPoint, *till);
  box.show(CP("Creando orden de devolución POINT..."));
  f.line(__LINE__);
  // The till is passed as an extra argument here, unlike the QR exchanges.
  Exchange x = conn.run("PaymentRefundParcial",
                        earlier + "||" + plainAmount(line.amount, line.amountDecimals), true);
  // The answer is read with only its leading blanks trimmed; the refund counts only when it gives
  // back exactly the amount in hundredths.
  const long long got = readCents(tables::ltrim(x.answer)).value_or(0);
  box.close();
  f.line(__LINE__);
  if (got > 0 && std::llabs(got - line.amount.rescale(2).units) < 1)
    CARTEL_3("POINT", CP("Devolución Realizada!"), "Presione Una Tecla Para Contunuar");
  else
    CARTEL_3("POINT", CP("No Se Pudo Hacer La Devolución!"), "Presione Una Tecla Para Contunuar");
  WS("1");
}

namespace {

void hasaLog(std::string_view what, std::string_view text) {
  PUTLOGTXT("log_hasa.txt",
            todayText() + "|" + timeText() + "|" + std::string(what) + "|" + std::string(text));
}

// Writes a coupon and hands it to the print program; false when it could
// not be printed (said on screen).
bool printCoupon(const std::string& path, const std::string& text) {
  Frame f("IMPRIME_CUPON");
  bool written = false;
  if (FILE* out = std::fopen(path.c_str(), "wb")) {
    // The coupon counts as written only when every byte was written and the file closed without
    // error.
    written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    written = std::fclose(out) == 0 && written;
  }
  std::string trouble;
  if (!written) {
    trouble = "no se pudo escribir " + path;
  } else {
    // The print program comes from the "prog_cupones" setting, with "dosprint" when it is absent,
    // and is given the coupon's path; its output is discarded.
    std::string program = absolutePath(GET_INI("prog_cupones", "0", "dosprint"));
    SpawnOptions opt;
    opt.workDir = absolutePath(".");
    opt.outputFile = "/dev/null";
    SpawnResult r = spawnAndWait({program, path}, opt);
    if (!r.ok()) trouble = "impresora: " + r.describe();
  }
  if (trouble.empty()) return true;
  f.line(__LINE__);
  CARTEL_3("HASAR", CP("No se pudo imprimir el cupón: ") + screenText(trouble, 50),
           "Presione Una Tecla Para Contunuar");
  return false;
}

}  // namespace

// Refunds a card payment whose form fpago marks "HAS": it builds the refund from the fields saved
// in DET_HASA, retries until the terminal answers "0", prints the two coupons, confirms the order,
// and only then records it. The same quiet exits as VALIDA_POINT apply.
void VALIDA_HASAR(std::string_view keyIn) {
  Frame f("VALIDA_HASAR");
  WS("0");
  const std::string key = voucherKey(keyIn);
  auto till = tillNumber(kHasar);
  f.line(__LINE__);
  Start s = openPayments(key, true);
  if (!s.ok || !till || !s.found || key.compare(0, 2, "N1") != 0) {
    if (!till) CARTEL_1(CP("Número de caja inválido en HASAR"));
    WS("1");
    return;
  }
  auto& pagos = ctx().areas().current();
  std::string brand;
  // The brand is taken from the line that qualifies; qualifyingLine stops there, so a later line
  // cannot overwrite it.
  PayLine line = qualifyingLine(pagos, [&](const Value& v) {
    FormCheck c = checkForm(v, "HAS");
    if (c.qualifies) brand = c.brand;
    return c.qualifies;
  });
  const std::string earlier = fieldText(pagos, "ID_HASA");
  if (earlier.empty()) {
    WS("1");
    return;
  }
  if (line.line == 0 || line.amount.units <= 0) {
    f.line(__LINE__);
    CARTEL_3("HASAR", CP("No hay importe HASAR para devolver en el pago de ") + key,
             "Presione Una Tecla Para Contunuar");
    WS("1");
    return;
  }
  const std::string oldDet = fieldText(pagos, "DET_HASA");
  // Brand "36" selects the MP commands and a different layout of the saved detail fields.
  const bool mp = brand == "36";
  auto det = [&](int n) { return GET_INF_DOBLE_PIPE(oldDet, n); };
  std::string noteNumber;
  // The note number is the key without its "N1" prefix and with blanks removed: "N1123   " gives
  // "123".
  for (char c : key.substr(2)) noteNumber += c == ' ' ? std::string() : std::string(1, c);
  const std::string amount2 = plainAmount(line.amount, 2);
  std::string argument;
  if (mp) {
    // The detail field numbers differ between the two layouts; det(8) is turned into a whole
    // number with no decimals before it is sent.
    argument = det(9) + "||" + det(10) + "||" + noteNumber + "||" +
               std::string(tables::ltrim(tables::str(tables::val(det(8)), 10, 0))) + "||" +
               amount2 + "||" + brand + "||" + det(14) + "||" + det(13);
  } else {
    argument = det(10) + "||" + det(11) + "||" + noteNumber + "||" + det(9) + "||" + amount2 +
               "||" + det(13) + "||" + brand + "||" + det(19) + "||" + det(5);
  }
  StatusBox box;
  Connector conn(kHasar, *till);
  std::string refund;
  for (;;) {
    box.show(CP("Creando Orden De Devolución, Apoye La Tarjeta..."));
    f.line(__LINE__);
    Exchange x = conn.run(mp ? "OrderRefundMP" : "OrderRefund", argument, true);
    hasaLog("refund_bat", x.line);
    refund = trimAnswer(x.answer);
    hasaLog("refund_rta", x.trouble.empty() ? refund : "(" + x.trouble + ")");
    // Success is a first answer field of exactly "0"; anything else, including no answer, offers
    // another try, and declining leaves without confirming or recording.
    if (GET_INF_DOBLE_PIPE(refund, 1) == "0") break;
    box.close();
    f.line(__LINE__);
    CARTEL_3("HASAR", CP("No Se Pudo Hacer La Devolución!"), "Presione Una Tecla Para Contunuar");
    f.line(__LINE__);
    if (!CARTEL_1G_yes(CP("Intenta Nuevamente? (Debería)"))) {
      box.close();
      WS("1");
      return;
    }
  }
  // The two coupons, printed again until the cashier says they came out.
  box.close();
  const std::string tmp = absolutePath("tmp");
  ::mkdir(tmp.c_str(), 0777);
  std::string base;
  for (char c : key) base += c == ' ' ? '0' : c;
  // The coupon texts are fields 4 and 5 of the answer for MP, and 20 and 21 otherwise.
  const std::string c1 = GET_INF_DOBLE_PIPE(refund, mp ? 4 : 20);
  const std::string c2 = GET_INF_DOBLE_PIPE(refund, mp ? 5 : 21);
  // Both coupons are printed again, with the files rewritten, until the cashier says they came
  // out.
  do {
    f.line(__LINE__);
    printCoupon(tmp + "/" + base + ".TN1", c1);
    printCoupon(tmp + "/" + base + ".TN2", c2);
    f.line(__LINE__);
  } while (!CARTEL_1G_yes("Los cupones fueron impresos correctamente?"));

  box.show("Confirmando orden...");
  // The confirmation needs answer field 3 plus saved detail field 11 for MP, and answer fields 13
  // and 14 otherwise.
  const std::string confirmArg =
      mp ? GET_INF_DOBLE_PIPE(refund, 3) + "||" + det(11)
         : GET_INF_DOBLE_PIPE(refund, 13) + "||" + GET_INF_DOBLE_PIPE(refund, 14);
  f.line(__LINE__);
  Exchange x = conn.run(mp ? "OrderConfirmMP" : "OrderConfirm", confirmArg, true);
  hasaLog("confirm_bat", x.line);
  const std::string answer = trimAnswer(x.answer);
  hasaLog("confirm_rta", x.trouble.empty() ? answer : "(" + x.trouble + ")");
  box.close();
  // Confirmed only when the answer starts with "OK" in any case; otherwise nothing is written to
  // the record.
  const bool confirmed = answer.size() >= 2 && tables::upperAscii(answer.substr(0, 2)) == "OK";
  if (!confirmed) {
    f.line(__LINE__);
    CARTEL_3("HASAR", "No se pudo confirmar la orden!", "Presione Una Tecla Para Contunuar");
    WS("1");
    return;
  }
  // Recorded under the retrying lock; a record that cannot take it is said
  // and logged (the refund is confirmed at the terminal either way).
  std::string why;
  const int idI = pagos.fieldIndex("ID_HASA"), amI = pagos.fieldIndex("MONTO_HASA"),
            detI = pagos.fieldIndex("DET_HASA");
  // As in recordMepa, the record is found again and the amount checked against its field before
  // anything is written.
  if (idI < 0 || amI < 0 || detI < 0)
    why = "pagos no tiene ID_HASA, MONTO_HASA o DET_HASA";
  else if (!seekVoucher(pagos, key))
    why = CP("no se encontró el pago del comprobante");
  else if (std::string m = misfit(pagos.field(amI), Value::number(line.amount.toDouble()));
           !m.empty())
    why = m;
  if (why.empty()) {
    f.line(__LINE__);
    RBLOQUEO2();
    // ID_HASA takes field 13 of the previous detail, and DET_HASA is replaced by the whole refund
    // answer.
    pagos.put(idI, Value::text(det(13)));
    pagos.put(amI, Value::number(line.amount.toDouble()));
    pagos.put(detI, Value::text(refund));
    pagos.unlock();
    f.line(__LINE__);
    CARTEL_3("HASAR", CP("Devolución confirmada!"), "Presione Una Tecla Para Contunuar");
  } else {
    hasaLog("sin_registrar", why + "|" + refund);
    f.line(__LINE__);
    CARTEL_3("HASAR", CP("Devolución confirmada SIN REGISTRAR: ") + screenText(why, 40),
             "Presione Una Tecla Para Contunuar");
  }
  WS("1");
}

void registerPaymentRoutines(PosRegistry& r) {
  // Each entry gives the routine's name, its typed parameters and result type, and a handler; the
  // three VALIDA_ routines run for their effects and return an empty Value.
  r.add({"GET_INF_DOBLE_PIPE", {{"texto", 'C'}, {"campo", 'N'}}, 'C', [](PosCall& c) {
           return Value::text(GET_INF_DOBLE_PIPE(c.text(0), int(c.number(1))));
         }});
  r.add({"VALIDA_MP", {{"comprobante", 'C'}}, 'U', [](PosCall& c) {
           VALIDA_MP(c.text(0));
           return Value();
         }});
  r.add({"VALIDA_POINT", {{"comprobante", 'C'}}, 'U', [](PosCall& c) {
           VALIDA_POINT(c.text(0));
           return Value();
         }});
  r.add({"VALIDA_HASAR", {{"comprobante", 'C'}}, 'U', [](PosCall& c) {
           VALIDA_HASAR(c.text(0));
           return Value();
         }});
}

}  // namespace dazad
