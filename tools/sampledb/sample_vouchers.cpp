// Departments, customers and their accounts; vouchers with their items, payments and affiliate
// data.
#include "tools/sampledb/sample_internal.h"

namespace sampledb {

// ---- vouchers, accounts, customers ---------------------------------------
void Generator::accounts() {
  // Departments.
  DbfBuilder dep(path("deptos.dbf"),
                 {{"DEPTO", 'N', 4, 0}, {"DESCRIP", 'C', 30, 0}, {"IVA", 'N', 6, 2}});
  for (const Dept& d : kDepts) {
    dep.set("DEPTO", d.code);
    dep.set("DESCRIP", CP(d.name));
    dep.set("IVA", d.iva);
    dep.add();
  }
  done(dep, "deptos.dbf", 0);

  // Customers and their accounts.
  const long customers = std::max(20L, o_.products / 20);
  // The register's other fields come from a generator of their own
  // (sample_pos_customers.cpp), so the draws below stay as they were.
  Fields regFields = {{"CODCLI", 'N', 6, 0}, {"NOMBRE", 'C', 40, 0},    {"AF_OS1", 'C', 20, 0},
                      {"OS1", 'N', 4, 0},    {"DOCUMENTO", 'C', 20, 0}, {"DIR", 'C', 40, 0},
                      {"TEL", 'C', 20, 0},   {"FEC_NAC", 'D', 8, 0}};
  // The extra register fields go after the base ones and are filled by fillCustomerExtras from the
  // extras generator.
  for (const Field& f : customerExtraFields()) regFields.push_back(f);
  DbfBuilder reg(path("reg_afi.dbf"), regFields);
  Rng extras(o_.seed ^ 0x72656761666931ULL);
  DbfBuilder cta(path("cta_enc.dbf"), {{"CODCLI", 'N', 6, 0},
                                       {"NOMBRE", 'C', 40, 0},
                                       {"CUENTA", 'C', 6, 0},
                                       {"SUBCTA", 'N', 8, 0},
                                       {"SALDO", 'N', 12, 2},
                                       {"LIMITE", 'N', 12, 2}});
  static const char* accounts[] = {"MUTUAL", "GREMIO", "CLUB",   "MUNICI",
                                   "ESCUEL", "HOSPIT", "A00001", "b00002"};
  for (long c = 1; c <= customers; ++c) {
    std::string name = CP(std::string(r_.pick(kSurnames)) + ", " + r_.pick(kNames));
    reg.set("CODCLI", c);
    reg.set("NOMBRE", name);
    reg.set("AF_OS1", pad(r_.range(1, 99999999), 11) + "/" + pad(r_.range(0, 9), 2));
    reg.set("OS1", r_.range(1, 400));
    reg.set("DOCUMENTO", std::to_string(r_.range(5000000, 45000000)));
    reg.set("DIR", CP(std::string(r_.pick(kStreets)) + " " + std::to_string(r_.range(1, 4999))));
    reg.set("TEL", "0351-4" + pad(r_.range(0, 999999), 6));
    reg.setD("FEC_NAC", tables::makeDate(int(r_.range(1930, 2015)), int(r_.range(1, 12)),
                                         int(r_.range(1, 28))));
    fillCustomerExtras(reg, extras, c, today_);
    reg.add();
    // Every third customer (3, 6, 9, …) still gets a register row but no account row. These
    // customers are kept in noAccountCustomers_ for the RE vouchers in vouchers().
    if (c % 3 == 0) {  // not every customer has an account
      noAccountCustomers_.push_back(c);
      continue;
    }
    // 10% hold two accounts. accountCustomers_ gets c once per account row, so such customers are
    // twice as likely to be picked in vouchers().
    int n = r_.chance(0.1) ? 2 : 1;
    for (int k = 0; k < n; ++k) {
      cta.set("CODCLI", c);
      // Holder names are sometimes blank or out of date: the listing refreshes them.
      cta.set("NOMBRE", r_.chance(0.1)   ? std::string()
                        : r_.chance(0.1) ? CP(r_.pick(kSurnames))
                                         : name);
      cta.set("CUENTA", r_.pick(accounts));
      cta.set("SUBCTA", r_.range(1, 99999999));
      // Balances range from -5000.00 to 5000.00.
      cta.set("SALDO", double(r_.range(-500000, 500000)) / 100);
      cta.set("LIMITE", 50000.0);
      cta.add();
      accountCustomers_.push_back(c);
    }
  }
  done(reg, "reg_afi.dbf", 0);
  done(cta, "cta_enc.dbf", 0);
  // This keeps accountCustomers_ non-empty, because vouchers() calls pickOf on it.
  if (accountCustomers_.empty()) accountCustomers_.push_back(1);
}

void Generator::vouchers() {
  DbfBuilder enca(path("compenca.dbf"), {{"COMPTE", 'C', 2, 0},
                                         {"NUMERO", 'N', 6, 0},
                                         {"FECHA", 'D', 8, 0},
                                         {"HORAX", 'C', 8, 0},
                                         {"PTO_VTA", 'N', 4, 0},
                                         {"VENDEDOR", 'N', 4, 0},
                                         {"CLIENTE", 'N', 6, 0},
                                         {"OSOCIAL", 'C', 1, 0},
                                         {"LIQUIDAC", 'N', 4, 0},
                                         {"NOMINAL", 'N', 12, 2},
                                         {"EFECTI", 'N', 12, 2},
                                         {"DESC_OS", 'N', 12, 2},
                                         {"COSEG", 'N', 12, 2},
                                         {"COSEG2", 'N', 12, 2},
                                         {"IVA", 'N', 12, 2},
                                         {"ANULA", 'C', 1, 0},
                                         {"HAYPAGOS", 'C', 1, 0},
                                         {"HAYDATO", 'C', 1, 0}});
  DbfBuilder item(path("compitem.dbf"), {{"COMPTE", 'C', 2, 0},
                                         {"NUMERO", 'N', 6, 0},
                                         {"FECHA", 'D', 8, 0},
                                         {"CODIGO", 'C', 7, 0},
                                         {"DESCRIP", 'C', 40, 0},
                                         {"CANTID", 'N', 8, 2},
                                         {"PREC_U", 'N', 10, 2},
                                         {"NETO", 'N', 10, 2},
                                         {"DEPTO", 'N', 4, 0},
                                         {"BONO", 'C', 10, 0},
                                         {"VALE", 'N', 8, 2},
                                         {"STK_F", 'N', 10, 2}});
  DbfBuilder pag(path("pagos.dbf"), {{"COMPTE", 'C', 2, 0},
                                     {"NUMERO", 'N', 6, 0},
                                     {"FPAGO", 'N', 2, 0},
                                     {"IMPORTE", 'N', 12, 2},
                                     {"CUOTAS", 'N', 2, 0},
                                     {"TARJETA", 'C', 20, 0},
                                     {"FOPAGO1", 'C', 4, 0},
                                     {"FOIMPO1", 'N', 12, 2},
                                     {"FOPAGO2", 'C', 4, 0},
                                     {"FOIMPO2", 'N', 12, 2},
                                     {"FOPAGO3", 'C', 4, 0},
                                     {"FOIMPO3", 'N', 12, 2},
                                     {"ID_MEPA", 'C', 20, 0},
                                     {"MONTO_MEPA", 'N', 12, 2},
                                     {"ID_POIN", 'C', 20, 0},
                                     {"ID_HASA", 'C', 20, 0},
                                     {"MONTO_HASA", 'N', 12, 2},
                                     {"DET_HASA", 'C', 254, 0}});
  DbfBuilder afi(path("datoafi.dbf"), {{"COMPTE", 'C', 2, 0},
                                       {"NROCOMPTE", 'N', 6, 0},
                                       {"NROAFIL", 'C', 20, 0},
                                       {"DIAG", 'C', 20, 0},
                                       {"OSOCIAL", 'N', 4, 0},
                                       {"PLAN", 'C', 10, 0},
                                       {"FECHA", 'D', 8, 0},
                                       {"ANULA", 'C', 1, 0},
                                       {"ANULA_OS", 'C', 1, 0},
                                       {"NOMINAL", 'N', 12, 2},
                                       {"DESC_OS", 'N', 12, 2},
                                       {"COSEG", 'N', 12, 2},
                                       {"COSEG2", 'N', 12, 2},
                                       {"EFECTI", 'N', 12, 2}});
  // The affiliate history (affiliates and diagnoses that come back, voided
  // vouchers) from a generator of its own, so the draws below stay as they were.
  Rng history(o_.seed ^ 0x686973746F726961ULL);
  static const char* const kDiagnoses[] = {"J02.9", "E11.9", "I10", "F41.1"};
  // Each type numbers its vouchers 1, 2, 3, … through next[compte]++.
  std::map<std::string, long> next = {{"TK", 1}, {"N1", 1}, {"RE", 1},
                                      {"OS", 1}, {"EN", 1}, {"FC", 1}};
  const int days = movementDays();
  uint32_t delEnca = 0, delItem = 0;
  std::vector<std::pair<long, Date>> tickets;  // TK numbers a credit note can cancel
  // Deliberate faults of every kind the voucher audit reports (beside those
  // drawn below), from a generator of their own so that every other value
  // stays as it was.
  Rng faults(o_.seed ^ 0x676F7276656C696EULL);
  // What the account listing needs beside that, from another generator of
  // its own: delivery notes of the settlements the listing's form gives as
  // its example ("0001_5249_0232") and of customers without an account.
  Rng listing(o_.seed ^ 0x766F737472656CULL);
  static const long kExampleSettlements[] = {1, 5249, 232};
  // The payment details the point-of-sale routines read, from a generator
  // of their own too.
  Rng payments(o_.seed ^ 0x7061676F73ULL);
  for (long v = 0; v < vouchers_; ++v) {
    // Dates spread evenly over the movement days: with 60 days and 600 vouchers, v = 10 falls on
    // day offset 1.
    Date fecha = today_ - Date(days - 1) + Date(v * days / std::max(1L, vouchers_));
    long perDay = std::max(1L, vouchers_ / days);
    // Times spread over 13 hours from 08:00 by position: perDay 10 and v = 13 give 8·3600 +
    // 3·46800/10 = 42840 seconds, 11:54:00.
    long secs = 8 * 3600 + (v % perDay) * (13 * 3600) / perDay;
    long t = r_.range(0, 99);
    // The split is TK 78%, N1 5%, RE 8%, OS 4%, EN 3% and FC 2%.
    std::string compte = t < 78   ? "TK"
                         : t < 83 ? "N1"
                         : t < 91 ? "RE"
                         : t < 95 ? "OS"
                         : t < 98 ? "EN"
                                  : "FC";
    long numero = next[compte]++;
    // OS vouchers always involve an insurer; 30% of TK vouchers do.
    bool insurer = compte == "OS" || (compte == "TK" && r_.chance(0.3));
    int lines = int(r_.range(1, 7));
    int64_t gross = 0, net = 0, iva = 0;
    bool vale = false;
    // 0.4% of TK vouchers get no lines, so their gross and net stay 0 and no insurer split
    // applies.
    bool noItems = compte == "TK" && r_.chance(0.004);
    // A line recorded twice (items above NOMINAL: surplus lines), a header
    // net off by 12.34, a VAT off by 1.50 (inside the audit's tolerance).
    const bool twice = faults.chance(0.004) && compte != "RE" && compte != "FC";
    const bool netOff = faults.chance(0.004);
    const bool vatSmall = faults.chance(0.004);
    for (int l = 0; l < lines && !noItems; ++l) {
      const Product& p = products_[size_t(r_.range(0, long(products_.size()) - 1))];
      // Quantities are in hundredths: 50 (half a unit) in 5% of lines, otherwise 100, 200 or 300.
      int64_t cant100 = r_.chance(0.05) ? 50 : 100 * r_.range(1, 3);  // quantity in hundredths
      int64_t precU = p.precVta;
      // Insurer lines keep full price. Other lines get a 10% discount one time in five.
      int64_t neto = insurer ? precU : (r_.chance(0.2) ? precU * 90 / 100 : precU);
      // The +50 rounds to the nearest hundredth: a price of 1999 at quantity 50 gives (99950 + 50)
      // / 100 = 1000.
      int64_t lineGross = (precU * cant100 + 50) / 100;
      int64_t lineNet = (neto * cant100 + 50) / 100;
      gross += lineGross;
      net += lineNet;
      const Dept* d = nullptr;
      // The loop keeps the last department whose code matches. A product whose department is not
      // found adds no VAT.
      for (const Dept& dd : kDepts)
        if (dd.code == p.depto) d = &dd;
      // VAT is the 21% already inside the net, rounded by adding 60: a lineNet of 12100 gives
      // 254160 / 121 = 2100.
      if (d && d->iva > 0) iva += (lineNet * 21 + 60) / 121;
      bool isVale = r_.chance(0.01);
      vale |= isVale;
      const char* bono = r_.chance(0.02) ? "NOSTK" : "";
      const double valeAmount = isVale ? double(r_.range(100, 2000)) / 100 : 0.0;
      // The deleted draw is made once per line. When a line is written twice, only the first copy
      // carries it.
      bool del = r_.chance(0.005);
      for (int copy = 0; copy < (twice && l == lines - 1 ? 2 : 1); ++copy) {
        item.set("COMPTE", compte);
        item.set("NUMERO", numero);
        item.setD("FECHA", fecha);
        item.set("CODIGO", tables::str(double(p.codigo), 7, 0));
        item.set("DESCRIP", p.descrip);
        item.set("CANTID", double(cant100) / 100);
        item.set("PREC_U", double(precU) / 100);
        item.set("NETO", double(neto) / 100);
        item.set("DEPTO", p.depto);
        item.set("BONO", bono);
        item.set("VALE", valeAmount);
        item.set("STK_F", 0.0);
        item.setDeleted(del && copy == 0);
        delItem += del && copy == 0;
        item.add();
      }
    }
    // Amounts: the net is split between customer, insurer and co-insurers.
    int64_t efecti = net, descOs = 0, coseg = 0, coseg2 = 0;
    // Only insurer vouchers with a positive net are split. Net 10000 gives 4000 insurer, 1000
    // coseg when drawn, 500 coseg2 when drawn, and the rest as efecti.
    if (insurer && net > 0) {
      descOs = net * 40 / 100;
      coseg = r_.chance(0.2) ? net * 10 / 100 : 0;
      coseg2 = r_.chance(0.05) ? net * 5 / 100 : 0;
      efecti = net - descOs - coseg - coseg2;
    }
    if (r_.chance(0.004)) gross += 1500;  // header gross differs from its items
    if (r_.chance(0.004)) iva += 300;     // VAT to correct
    if (netOff) efecti += 1234;
    if (vatSmall) iva += 150;
    // 2% of paying vouchers get HAYPAGOS S but no pagos row, because payRecord is drawn
    // separately.
    bool pays = (compte == "TK" || compte == "N1") && r_.chance(0.4);
    bool payRecord = pays && !r_.chance(0.02);
    // 2% of TK insurer vouchers get HAYDATO S but no datoafi row, because datoRecord is drawn
    // separately.
    bool dato = compte == "TK" && insurer;
    bool datoRecord = dato && !r_.chance(0.02);
    // A credit note saying it has affiliate data: the audit does not look.
    bool datoN1 = compte == "N1" && faults.chance(0.02);
    enca.set("COMPTE", compte);
    enca.set("NUMERO", numero);
    enca.setD("FECHA", fecha);
    enca.set("HORAX", timeText(secs));
    enca.set("PTO_VTA", r_.range(1, 4));
    enca.set("VENDEDOR", r_.range(1, 25));
    // RE vouchers always name an account customer, and others do 10% of the time. For RE the &&
    // stops the r_ chance from being drawn.
    long cliente = compte == "RE" || r_.chance(0.1) ? r_.pickOf(accountCustomers_) : 0L;
    // 3% of RE vouchers switch to a customer without an account, drawn from the listing generator.
    if (compte == "RE" && !noAccountCustomers_.empty() && listing.chance(0.03))
      cliente = listing.pickOf(noAccountCustomers_);
    enca.set("CLIENTE", cliente);
    enca.set("OSOCIAL", insurer ? (r_.chance(0.8) ? "S" : "C") : "N");
    long liquidac = insurer || compte == "RE" ? r_.range(1, 350) : 0L;
    // 15% of RE vouchers take one of the three example settlements, picked by listing.next() mod
    // 3.
    if (compte == "RE" && listing.chance(0.15)) liquidac = kExampleSettlements[listing.next() % 3];
    enca.set("LIQUIDAC", liquidac);
    enca.set("NOMINAL", double(gross) / 100);
    enca.set("EFECTI", double(efecti) / 100);
    enca.set("DESC_OS", double(descOs) / 100);
    enca.set("COSEG", double(coseg) / 100);
    enca.set("COSEG2", double(coseg2) / 100);
    enca.set("IVA", double(iva) / 100);
    // 1% of headers are voided.
    enca.set("ANULA", r_.chance(0.01) ? "S" : "N");
    enca.set("HAYPAGOS", pays ? "S" : "N");
    enca.set("HAYDATO", dato || datoN1 ? "S" : "N");
    bool del = r_.chance(0.003);
    enca.setDeleted(del);
    delEnca += del;
    enca.add();
    (void)vale;
    if (payRecord) {
      pag.set("COMPTE", compte);
      pag.set("NUMERO", numero);
      pag.set("FPAGO", r_.range(1, 6));
      // IMPORTE is efecti after the adjustments above, so it matches the header's EFECTI.
      pag.set("IMPORTE", double(efecti) / 100);
      pag.set("CUOTAS", r_.chance(0.3) ? r_.range(2, 12) : 1L);
      pag.set("TARJETA", r_.chance(0.5) ? "VISA" : r_.chance(0.5) ? "MASTERCARD" : "CABAL");
      fillPaymentDetail(pag, payments, efecti, fecha);
      pag.add();
    }
    if (datoRecord) {
      afi.set("COMPTE", compte);
      afi.set("NROCOMPTE", numero);
      // The random number and withDiag come from r_ before any history draw, so r_ runs the same
      // whether or not they are replaced. 60% of rows instead use one of 12 recurring numbers 1000
      // + j·7919; j = 2 gives 16838 padded to 11, then "/00".
      std::string nroafil = pad(r_.range(1, 99999999), 11) + "/" + pad(r_.range(0, 9), 2);
      const bool withDiag = r_.chance(0.5);
      if (history.chance(0.6)) nroafil = pad(1000 + history.range(0, 11) * 7919, 11) + "/00";
      afi.set("NROAFIL", nroafil);
      afi.set("DIAG", withDiag ? kDiagnoses[history.range(0, 3)] : "");
      afi.setD("FECHA", fecha);
      afi.set("ANULA", history.chance(0.04) ? "S" : "");
      static const char* const kStates[] = {"", "A", "E", "R", "X"};
      // 80% of rows get an empty ANULA_OS; the rest get A, E, R or X. Index 0 is never drawn here.
      afi.set("ANULA_OS", history.chance(0.8) ? "" : kStates[history.range(1, 4)]);
      afi.set("NOMINAL", double(gross) / 100);
      afi.set("DESC_OS", double(descOs) / 100);
      afi.set("COSEG", double(coseg) / 100);
      afi.set("COSEG2", double(coseg2) / 100);
      afi.set("EFECTI", double(efecti) / 100);
      afi.set("OSOCIAL", r_.range(1, 400));
      afi.set("PLAN", r_.chance(0.5) ? "PMO" : "210");
      afi.add();
    }
    if (compte == "TK") tickets.emplace_back(numero, fecha);
  }
  // Item lines whose header is missing, of every type (RE ones the audit
  // passes over); every other such voucher has two lines.
  static const char* kOrphanTypes[] = {"TK", "N1", "OS", "EN", "RE"};
  // There are vouchers_ / 500 orphan vouchers, at least one, numbered 900000 + k, beyond what the
  // counters above produce for smaller runs. Types cycle with k, and even k gets two lines; 2000
  // vouchers give TK with 2 lines, N1 with 1, OS with 2 and EN with 1. Every orphan line copies
  // products_[0].
  for (int k = 0; k < std::max<long>(1, vouchers_ / 500); ++k) {
    const Date fecha = today_ - Date(r_.range(0, days - 1));
    for (int copy = 0; copy < (k % 2 == 0 ? 2 : 1); ++copy) {
      item.set("COMPTE", kOrphanTypes[k % 5]);
      item.set("NUMERO", 900000L + k);
      item.setD("FECHA", fecha);
      item.set("CODIGO", tables::str(double(products_[0].codigo), 7, 0));
      item.set("DESCRIP", products_[0].descrip);
      item.set("CANTID", 1.0);
      item.set("PREC_U", double(products_[0].precVta) / 100);
      item.set("NETO", double(products_[0].precVta) / 100);
      item.set("DEPTO", products_[0].depto);
      item.add();
    }
  }
  // Only the header and item tables have deleted rows to report; pagos and datoafi report none.
  done(enca, "compenca.dbf", delEnca);
  done(item, "compitem.dbf", delItem);
  done(pag, "pagos.dbf", 0);
  done(afi, "datoafi.dbf", 0);
}

}  // namespace sampledb
