// The voucher audit run end to end on real files: exact gross sums and the
// deletion of surplus lines, the net and VAT tolerances, VAT correction,
// the settlement, insurer and type filters, payments and affiliate data,
// orphan items of the reverse pass, the report's bytes, corrections refused
// by a terminal's lock, and the refusals made before anything is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "tables/runtime.h"
#include "tests/apps/gorvelin_fixture.h"

using namespace gfix;

namespace {

Item line(double precU, double cantid = 1, double depto = 1) {
  Item i;
  i.precU = precU;
  i.cantid = cantid;
  i.depto = depto;
  return i;
}

Voucher tk(double numero, double nominal, std::vector<Item> items) {
  Voucher v;
  v.h.numero = numero;
  v.h.nominal = nominal;
  v.items = std::move(items);
  return v;
}

const std::string kReverse = "Proceso Inverso (solo compitem / compenca)";

// A gross line of a TK voucher of the fixture's day, batch 0, till 1, 10:00:00.
std::string gross(const char* number, const char* nominal, const char* sum, const char* vale = "") {
  return C("Compte TK Nº ") + number + "    0 15/01/24 DIFIEREN BRUTOS " + nominal + " " + sum +
         "    1 10:00:00 " + vale;
}

class GorvelinRun : public ::testing::Test {
 protected:
  testenv::TempDir tmp;
  std::string dir = tmp.path().string();
};

// ---- gross sums and surplus lines ------------------------------------------------

// Vouchers 1-9 in one table; what each shows depends on exact sums.
std::vector<Voucher> grossCases() {
  return {
      // 1: 0.10 + 0.20 + 0.30 is 0.60 exactly (in binary floating point it
      //    comes out above 0.60).
      tk(1, 0.60, {line(0.10), line(0.20), line(0.30)}),
      // 2: half quantities of an odd price: 5.005 + 5.005 = 10.01.
      tk(2, 10.01, {line(10.01, 0.5), line(10.01, 0.5)}),
      // 3: one cent over on the last line.
      tk(3, 100.00, {line(60.00), line(40.01)}),
      // 4: the first line over and every later one while the sum stays above.
      tk(4, 100.00, {line(50), line(60), line(10), line(5)}),
      // 5: the running sum dips below NOMINAL (a returned line) and rises again.
      tk(5, 100.00, {line(50), line(60), line(-30), line(25)}),
      // 6: a difference of exactly DIF_BASE is accepted...
      tk(6, 110.00, {line(100)}),
      // 7: ...one cent more is not.
      tk(7, 110.01, {line(100)}),
      // 8: 2.01 is well inside the gross tolerance.
      tk(8, 102.01, {line(100)}),
      // 9: a line already marked deleted stays in the sums and needs no change.
      tk(9, 10.00,
         {line(10),
          [] {
            Item i = line(5);
            i.deleted = true;
            return i;
          }()}),
  };
}

TEST_F(GorvelinRun, GrossSumsExactToTheCentAndSurplusLinesDeleted) {
  ASSERT_TRUE(testenv::havePython({"dbfread"}));
  writeDatabase(dir, grossCases());
  Form f;
  f.corrige = "S";
  RunResult r = run(dir, keys(f));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(lines(r.report), (std::vector<std::string>{
                                 gross("     4", "      100.00", "      125.00"),
                                 gross("     7", "      110.01", "      100.00"), "", kReverse}));
  // Record order: 1 (3 lines), 2 (2), 3 (2), 4 (4), 5 (4), 6, 7, 8, 9 (2).
  std::vector<bool> want = {false, false, false,        // 1
                            false, false,               // 2
                            false, true,                // 3: the cent over
                            false, true,  true,  true,  // 4
                            false, true,  false, true,  // 5
                            false, false, false,        // 6-8
                            false, true};               // 9: was deleted already
  EXPECT_EQ(deletedItems(dir), want);

  // A second run reports the same and finds nothing more to delete.
  RunResult again = run(dir, keys(f));
  ASSERT_EQ(again.status, 0) << again.output;
  EXPECT_EQ(again.report, r.report);
  EXPECT_EQ(deletedItems(dir), want);

  // The deleted flags as an independent reader sees them, and the indexes
  // still match the table.
  std::string out;
  EXPECT_EQ(
      testenv::runCommand("cd " + quote(dir) + " && " + testenv::shellQuote(testenv::python()) +
                              " -c \"from dbfread import DBF; "
                              "print(len(DBF('compitem.dbf', ignore_missing_memofile=True)"
                              ".deleted))\"",
                          &out),
      0);
  EXPECT_EQ(out, "7\n");
  auto dbftool = testenv::binaryDir() / "bin" / "dbftool";
  if (std::filesystem::exists(dbftool)) {
    for (const char* bag : {"compitem", "ifecha"}) {
      out.clear();
      EXPECT_EQ(testenv::runCommand("cd " + quote(dir) + " && " + quote(dbftool.string()) +
                                        " verify compitem " + bag + " 2>&1",
                                    &out),
                0)
          << out;
    }
  }
}

TEST_F(GorvelinRun, WithoutCorrectionNothingIsDeleted) {
  writeDatabase(dir, grossCases());
  RunResult r = run(dir, keys(Form{}));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(lines(r.report), (std::vector<std::string>{
                                 gross("     4", "      100.00", "      125.00"),
                                 gross("     7", "      110.01", "      100.00"), "", kReverse}));
  std::vector<bool> flags = deletedItems(dir);
  EXPECT_EQ(std::count(flags.begin(), flags.end(), true), 1);  // voucher 9's, as written
}

// ---- nets and VAT --------------------------------------------------------------------

// Items of 121.00 in a department that bears VAT contain 21.00 of it.
std::vector<Voucher> vatCases() {
  auto v = [](double numero, double iva) {
    Voucher x = tk(numero, 121.00, {line(121.00)});
    x.h.iva = iva;
    return x;
  };
  std::vector<Voucher> vs = {v(1, 23.01), v(2, 22.99), v(3, 18.99), v(4, 23.00)};
  // 5: net 2.01 off: inside the net tolerance.
  vs.push_back(v(5, 21.00));
  vs.back().h.efecti = 123.01;
  // 6: net 10.01 off, the header net being the sum of its four shares.
  vs.push_back(v(6, 21.00));
  vs.back().h.efecti = 60.99;
  vs.back().h.descOs = 30;
  vs.back().h.coseg = 10;
  vs.back().h.coseg2 = 10;
  // 7: a deleted department still bears VAT; one that does not, and one
  //    missing from deptos, bear none.
  vs.push_back(tk(7, 221.00, {line(121.00, 1, 3), line(50, 1, 2), line(50, 1, 9)}));
  vs.back().h.iva = 21.00;
  // 8: a voucher with a vale line, every amount off, payments recorded.
  vs.push_back(tk(8, 100.00, {[] {
                    Item i = line(121.00);
                    i.vale = 5;
                    return i;
                  }()}));
  vs.back().h.haypagos = "S";
  // 9: VAT that is not a whole number of cents: 100.00 holds 17.3553...
  vs.push_back(tk(9, 100.00, {line(100.00)}));
  return vs;
}

std::string vat(const char* number, const char* rest, const char* pagos = "N") {
  return C("Compte TK Nº ") + number + "    0 15/01/24 DIFIERE EL IVA " + rest + "    1 10:00:00 " +
         pagos;
}

TEST_F(GorvelinRun, NetAndVatReportedOutsideTheirTolerances) {
  writeDatabase(dir, vatCases(), {}, {{"TK", 8}});
  Form f;
  f.cn = "S";
  f.iva4 = "S";
  RunResult r = run(dir, keys(f));
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string net6 = C("Compte TK Nº      6    0 15/01/24 DIFIEREN NETOS ") +
                           "      110.99       121.00       -10.01    1 10:00:00 ";
  EXPECT_EQ(lines(r.report), (std::vector<std::string>{
                                 vat("     1", "       23.01        21.00         2.01"),
                                 vat("     3", "       18.99        21.00        -2.01"),
                                 net6,
                                 gross("     8", "      100.00", "      121.00", "VALE"),
                                 C("Compte TK Nº      8    0 15/01/24 DIFIEREN NETOS ") +
                                     "      100.00       121.00       -21.00    1 10:00:00 VALE",
                                 vat("     8", "        0.00        21.00       -21.00", "S"),
                                 vat("     9", "        0.00        17.36       -17.36"),
                                 "",
                                 kReverse,
                             }));
}

TEST_F(GorvelinRun, VatCorrectedWithoutReporting) {
  writeDatabase(dir, vatCases(), {}, {{"TK", 8}});
  Form f;
  f.iva4 = "X";
  RunResult r = run(dir, keys(f));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(lines(r.report),
            (std::vector<std::string>{gross("     8", "      100.00", "      121.00", "VALE"), "",
                                      kReverse}));
  std::vector<double> iva;
  for (const Row& row : readTable(dir, "compenca.dbf")) iva.push_back(row.at("IVA").num());
  // 1 and 3 corrected, 2 and 4 inside the tolerance, 9 to the cent.
  EXPECT_EQ(iva,
            (std::vector<double>{21.00, 22.99, 21.00, 23.00, 21.00, 21.00, 21.00, 21.00, 17.36}));
  std::string out;
  auto dbftool = testenv::binaryDir() / "bin" / "dbftool";
  if (std::filesystem::exists(dbftool)) {
    EXPECT_EQ(testenv::runCommand("cd " + quote(dir) + " && " + quote(dbftool.string()) +
                                      " verify compenca efecha 2>&1",
                                  &out),
              0)
        << out;
  }
}

// ---- which headers are audited ------------------------------------------------------

TEST_F(GorvelinRun, SettlementInsurerTypeAndDateFilters) {
  auto h = [](const char* type, double numero, double liquidac, const char* osocial,
              tables::Date fecha = 0) {
    Voucher v;
    v.h.compte = type;
    v.h.numero = numero;
    v.h.liquidac = liquidac;
    v.h.osocial = osocial;
    v.h.fecha = fecha;
    return v;  // no items: each audited header shows as a missing-items line
  };
  writeDatabase(
      dir, {h("TK", 1, 0, "N"), h("TK", 2, 232, "S"), h("OS", 3, 232, "C"), h("N1", 4, 5, "N"),
            h("RE", 5, 0, "N"), h("EN", 6, 0, "X"), h("FC", 7, 0, "N"), h("TK", 8, 0, "N", day(14)),
            h("TK", 9, 0, "N", day(16))});
  struct Case {
    const char* what;
    Form form;
    std::set<int> numbers;
  };
  auto form = [](const char* llii, const char* opt, const char* from = "150124",
                 const char* to = "150124") {
    Form f;
    f.llii = llii;
    f.opt = opt;
    f.fec1 = from;
    f.fec2 = to;
    return f;
  };
  const Case cases[] = {
      {"every batch and insurer; RE and FC never", form("TTTT", "T"), {1, 2, 3, 4, 6}},
      {"blank batch is batch 0", form("", "T"), {1, 6}},
      {"batch as typed, zero-padded", form("0232", "T"), {2, 3}},
      {"batch with leading blanks", form(" 232", "T"), {2, 3}},
      {"S: insurer S only", form("TTTT", "S"), {2}},
      {"O: insurers S and C", form("TTTT", "O"), {2, 3}},
      {"P: private vouchers", form("TTTT", "P"), {1, 4}},
      {"another letter selects itself", form("TTTT", "X"), {6}},
      {"a wider window", form("TTTT", "T", "140124", "160124"), {1, 2, 3, 4, 6, 8, 9}},
      {"a window that ends before it starts", form("TTTT", "T", "160124", "140124"), {}},
  };
  for (const Case& c : cases) {
    RunResult r = run(dir, keys(c.form));
    ASSERT_EQ(r.status, 0) << c.what << r.output;
    std::set<int> got;
    for (const std::string& l : lines(r.report)) {
      size_t at = l.find(C("Nº "));
      if (l.rfind("El comprobante", 0) == 0 && at != std::string::npos)
        got.insert(std::stoi(l.substr(at + C("Nº ").size(), 6)));
    }
    EXPECT_EQ(got, c.numbers) << c.what;
  }
}

// ---- payments, affiliate data, missing items -----------------------------------------------

TEST_F(GorvelinRun, MissingItemsPaymentsAndAffiliateData) {
  std::vector<Voucher> vs(5);
  // 1: a ticket without items, without its payments and affiliate data.
  vs[0].h.numero = 1;
  vs[0].h.liquidac = 232;
  vs[0].h.ptoVta = 12;
  vs[0].h.horax = "23:59:59";
  vs[0].h.nominal = 50;
  vs[0].h.efecti = 30;
  vs[0].h.descOs = 12.50;
  vs[0].h.haypagos = "S";
  vs[0].h.haydato = "S";
  // 2: a credit note: its payments are checked, its affiliate data not.
  vs[1] = tk(2, 10, {line(10)});
  vs[1].h.compte = "N1";
  vs[1].h.haypagos = "S";
  vs[1].h.haydato = "S";
  // 3: a ticket that says it has no payments, with its affiliate data.
  vs[2] = tk(3, 10, {line(10)});
  vs[2].h.haydato = "S";
  // 4: OS vouchers are checked for neither.
  vs[3] = tk(4, 10, {line(10)});
  vs[3].h.compte = "OS";
  vs[3].h.haypagos = "S";
  vs[3].h.haydato = "S";
  // 5: both found.
  vs[4] = tk(5, 10, {line(10)});
  vs[4].h.haypagos = "S";
  vs[4].h.haydato = "S";
  writeDatabase(dir, vs, {}, {{"TK", 5}}, {{"TK", 3}, {"TK", 5}, {"N1", 1}});
  RunResult r = run(dir, keys(Form{}));
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string head = C("El comprobante TK Nº      1  232 15/01/24 ");
  EXPECT_EQ(lines(r.report),
            (std::vector<std::string>{
                head + "       42.50   12 23:59:59 " + C("No está en el compitem"),
                head + "       50.00   12 23:59:59 " + C("No está en el pagos"),
                head + "       50.00   12 23:59:59 " + C("No está en el datoafi"),
                C("El comprobante N1 Nº      2    0 15/01/24        10.00    1 10:00:00 No está "
                  "en el pagos"),
                "",
                kReverse,
            }));
}

// ---- reverse pass ---------------------------------------------------------------------------

TEST_F(GorvelinRun, OrphanItemsReportedOncePerItem) {
  auto orphan = [](const char* type, double numero, tables::Date fecha) {
    Item i = line(10);
    i.compte = type;
    i.numero = numero;
    i.fecha = fecha;
    return i;
  };
  writeDatabase(dir, {tk(1, 10, {line(10)})},
                {orphan("TK", 777, day(15)), orphan("TK", 777, day(15)), orphan("N1", 778, day(16)),
                 orphan("RE", 779, day(15)), orphan("TK", 780, day(20)), orphan("OS", 781, day(14)),
                 orphan("EN", 782, day(15)), orphan("TK", 1, day(16))});
  Form f;
  f.fec2 = "160124";
  RunResult r = run(dir, keys(f));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(lines(r.report), (std::vector<std::string>{
                                 "",
                                 kReverse,
                                 C("El comprobante TK Nº    777 15/01/24 No está en el COMPENCA"),
                                 C("El comprobante TK Nº    777 15/01/24 No está en el COMPENCA"),
                                 C("El comprobante EN Nº    782 15/01/24 No está en el COMPENCA"),
                                 C("El comprobante N1 Nº    778 16/01/24 No está en el COMPENCA"),
                             }));
}

// ---- the report and the screen --------------------------------------------------------------

TEST_F(GorvelinRun, ReportBytesAndTheWideScreen) {
  Voucher v = tk(123, 100, {line(121)});
  v.items[0].vale = 1;
  writeDatabase(dir, {v});
  { std::ofstream(dir + "/gorvelin.txt") << "an earlier run's report, longer than this one's\r\n"; }
  RunResult r = run(dir, keys(Form{}, "{Dump}{Enter}"));
  ASSERT_EQ(r.status, 0) << r.output;
  // CP850 (º is A7, á is A0), CR LF in front of every line, none after the
  // last one; the earlier report is replaced.
  EXPECT_EQ(
      r.report,
      "\r\nCompte TK N\xA7    123    0 15/01/24 DIFIEREN BRUTOS       100.00       121.00    1 "
      "10:00:00 VALE\r\n\r\nProceso Inverso (solo compitem / compenca)");
  // The closing prompt on the 102-column screen, below the report's lines;
  // then the screen is cleared at 80 columns.
  size_t ff = r.screen.find('\f');
  ASSERT_NE(ff, std::string::npos) << r.screen;
  std::string prompt = r.screen.substr(0, ff), last = r.screen.substr(ff + 1);
  EXPECT_NE(prompt.find("DIFIEREN BRUTOS       100.00       121.00    1 10:00:00 VALE"),
            std::string::npos)
      << prompt;
  EXPECT_NE(prompt.find("Listo! Presione Una Tecla Para Terminar"), std::string::npos);
  EXPECT_GT(prompt.find("Listo!"), prompt.find("Proceso Inverso"));
  EXPECT_EQ(last.find_first_not_of("\n "), std::string::npos) << last;
}

TEST_F(GorvelinRun, FormLayoutAndEscEndsWithNothingWritten) {
  writeDatabase(dir, {tk(1, 10, {})});
  RunResult r = run(dir, "{Dump}{Esc}");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(std::filesystem::exists(dir + "/gorvelin.txt"));
  size_t ff = r.screen.find('\f');
  ASSERT_NE(ff, std::string::npos) << r.screen;
  std::string form = r.screen.substr(0, ff);
  std::string today = tables::dtoc(tables::today(), tables::DateStyle{});
  EXPECT_NE(form.find("Fecha Inicial " + today + " Fecha Final " + today), std::string::npos)
      << form;
  for (const char* label :
       {"Liquidacion   TTTT", "<O>bra Social, <P>articular, <T>odas T",
        "Corrige (Borra Los Items De Mas) N", "Avisa Las Diferencias De Netos? N",
        "Avisa Las Diferencias De IVA? N", "Diferencia Aceptable     10.00"})
    EXPECT_NE(form.find(label), std::string::npos) << label << "\n" << form;
  EXPECT_EQ(r.screen.substr(ff + 1).find_first_not_of("\n "), std::string::npos);
}

// ---- corrections refused by a terminal's lock -------------------------------------------------

TEST_F(GorvelinRun, CorrectionsUnderAnotherProgramsLockAreReportedAsNotDone) {
  Voucher a = tk(1, 100.00, {line(60.00), line(40.01)});  // line 2 is surplus
  a.h.iva = 30;                                           // VAT is 17.36
  Voucher b = tk(2, 100.00, {line(60.00), line(40.01)});
  b.h.iva = 30;
  writeDatabase(dir, {a, b});
  Form f;
  f.corrige = "S";
  f.iva4 = "X";
  {
    // A terminal holds the surplus line of voucher 1 and the header of
    // voucher 2.
    Ctx term(dir);
    auto& items = term.c.areas().current();
    ASSERT_TRUE(items.use("compitem", {}, tables::OpenMode::Shared));
    ASSERT_TRUE(items.lockRecord(2));
    term.c.areas().select(0);
    auto& enca = term.c.areas().current();
    ASSERT_TRUE(enca.use("compenca", {}, tables::OpenMode::Shared));
    ASSERT_TRUE(enca.lockRecord(2));

    RunResult r = run(dir, keys(f));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(lines(r.report),
              (std::vector<std::string>{
                  C("Compte TK Nº      1    0 15/01/24 ITEM NO BORRADO (EN USO)    1234        "
                    "40.01    1 10:00:00"),
                  C("Compte TK Nº      2    0 15/01/24 IVA NO CORREGIDO (EN USO)        30.00    "
                    "    17.36    1 10:00:00"),
                  "",
                  kReverse,
              }));
    EXPECT_EQ(deletedItems(dir), (std::vector<bool>{false, false, false, true}));
    auto hs = readTable(dir, "compenca.dbf");
    EXPECT_EQ(hs[0].at("IVA").num(), 17.36);
    EXPECT_EQ(hs[1].at("IVA").num(), 30.00);
  }
  // The terminal has let go: the next run makes both changes.
  RunResult r = run(dir, keys(f));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(lines(r.report), (std::vector<std::string>{"", kReverse}));
  EXPECT_EQ(deletedItems(dir), (std::vector<bool>{false, true, false, true}));
  EXPECT_EQ(readTable(dir, "compenca.dbf")[1].at("IVA").num(), 17.36);
}

TEST_F(GorvelinRun, VatTooWideForTheFieldIsReportedAsNotDone) {
  Voucher v = tk(1, 1210.00, {line(1210.00)});  // VAT 210.00
  writeDatabase(dir, {v});
  auto fields = headerFields();
  for (auto& fd : fields)
    if (fd.name == "IVA") fd.length = 5;  // at most 99.99
  writeHeaders(dir, {v.h}, fields);
  Form f;
  f.iva4 = "X";
  RunResult r = run(dir, keys(f));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(lines(r.report),
            (std::vector<std::string>{C("Compte TK Nº      1    0 15/01/24 IVA NO CORREGIDO (NO "
                                        "CABE)         0.00       210.00    1 10:00:00"),
                                      "", kReverse}));
  EXPECT_EQ(readTable(dir, "compenca.dbf")[0].at("IVA").num(), 0);
}

// ---- refusals before anything is written
// ----------------------------------------------------------

TEST_F(GorvelinRun, RefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> spoil;
    const char* shown;  // on the screen (UTF-8)
    int status;
  };
  const Case cases[] = {
      {"a missing index file",
       [](const std::string& d) { std::filesystem::remove(d + "/ifecha.cdx"); },
       "Falta El Archivo ifecha.cdx", tables::kExitRefused},
      {"a missing table", [](const std::string& d) { std::filesystem::remove(d + "/pagos.dbf"); },
       "Falta El Archivo pagos.dbf", tables::kExitRefused},
      {"no tag compte in datoafi.cdx",
       [](const std::string& d) {
         writeTable(d, "datoafi.dbf", {{"COMPTE", 'C', 2, 0}, {"NROCOMPTE", 'N', 6, 0}}, {},
                    {{"datoafi", {{{"otro", "compte+str(nrocompte,6)"}}}}});
       },
       "Falta El Tag compte En datoafi.cdx", tables::kExitRefused},
      {"a missing field",
       [](const std::string& d) {
         auto fields = itemFields();
         fields.erase(fields.begin() + 6);  // PREC_U
         writeTable(d, "compitem.dbf", fields, {},
                    {{"compitem", {{{"compitem", "compte+str(numero,6)"}}}},
                     {"ifecha", {{{"ifecha", "fecha"}}}}});
       },
       "Falta El Campo PREC_U En compitem.dbf", tables::kExitRefused},
      {"a date index that does not order by date",
       [](const std::string& d) {
         writeTable(d, "compenca.dbf", headerFields(), {},
                    {{"efecha", {{{"efecha", "dtos(fecha)"}}}},
                     {"compenca", {{{"compenca", "compte+str(numero,6)"}}}}});
       },
       "El Indice efecha.cdx No Ordena Por Fecha", tables::kExitRefused},
      {"a damaged index file",
       [](const std::string& d) { std::filesystem::resize_file(d + "/compitem.cdx", 700); },
       "Archivo Dañado O Ilegible", tables::kExitRefused},
  };
  for (const Case& c : cases) {
    testenv::TempDir t;
    std::string d = t.path().string();
    writeDatabase(d, {tk(1, 100.00, {line(60.00), line(40.01)})});
    c.spoil(d);
    { std::ofstream(d + "/gorvelin.txt") << "OLD"; }
    Form f;
    f.corrige = "S";
    RunResult r = run(d, keys(f));
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.output << r.screen;
    EXPECT_NE(r.screen.find(c.shown), std::string::npos) << c.what << "\n" << r.screen;
    EXPECT_NE(r.screen.find("No Se Hizo Nada!"), std::string::npos) << c.what;
    EXPECT_EQ(r.report, "OLD") << c.what;
    if (std::string(c.what) != "a missing field") {
      EXPECT_EQ(deletedItems(d), (std::vector<bool>{false, false})) << c.what;
    }
  }
}

TEST_F(GorvelinRun, ATableHeldExclusivelyRefusesTheRun) {
  writeDatabase(dir, {tk(1, 100.00, {line(60.00), line(40.01)})});
  Ctx other(dir);
  ASSERT_TRUE(other.c.areas().current().use("compitem", {}, tables::OpenMode::Exclusive));
  Form f;
  f.corrige = "S";
  RunResult r = run(dir, keys(f));
  EXPECT_EQ(r.status, tables::kExitInUse) << r.output;
  EXPECT_NE(r.screen.find("compitem.dbf Está En Uso Exclusivo Por Otro Usuario"), std::string::npos)
      << r.screen;
  EXPECT_FALSE(std::filesystem::exists(dir + "/gorvelin.txt"));
}

}  // namespace
