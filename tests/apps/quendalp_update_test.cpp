// The catalogue update run end to end on real files: lookups by code, manual
// code, product text and bar code; the skip rules; the field copy; the
// journal; deletion marks; additions; the only-show run; refusals found
// before the pass. Every run ends with the product master's index verified.
#include <gtest/gtest.h>

#include "tests/apps/quendalp_fixture.h"

using namespace qfix;
using tables::Value;

namespace {

constexpr tables::Date kBusinessDate = 2461390;  // the date table's date

class QuendalpRun : public ::testing::Test {
 protected:
  testenv::TempDir tmp;
  std::string dir = tmp.path().string();

  void SetUp() override {
    writeTable(dir, "fec_sys.dbf", {{"FECHA", 'D', 8, 0}}, [](tables::WorkArea& wa) {
      wa.append();
      wa.put("FECHA", Value::date(kBusinessDate));
    });
    writeJournal(dir);
  }
  std::vector<Row> master() { return readTable(dir, "producto.dbf"); }
  std::vector<Row> journal() { return readTable(dir, "log_pre.dbf"); }
  RunResult go(const std::vector<std::string>& args, const std::string& keys = {}) {
    RunResult r = run(dir, args, keys);
    expectIndexClean(dir);
    return r;
  }
  std::string apap() { return readFile(dir + "/log_apap.txt"); }
};

Prod prod(double codigo, double prec, double costo = 0) {
  Prod p;
  p.codigo = codigo;
  p.prec = prec;
  p.costo = costo;
  p.codprod = std::to_string(long(codigo));
  p.descrip = "PRODUCTO " + std::to_string(long(codigo));
  return p;
}

TEST_F(QuendalpRun, ManualCodeMatchingAround70000) {
  Prod x = prod(100, 10), y = prod(300, 30), z = prod(400, 40);
  x.codigo2 = 1234;
  y.codigo2 = 75000;
  writeMaster(dir, {x, y, z});
  Prod r1 = prod(0, 11), r2 = prod(999, 12), r3 = prod(400, 44);
  r1.codigo2 = 1234;   // manual code with CODIGO 0: skipped, not counted
  r2.codigo2 = 1234;   // matched by manual code although its own code is 999
  r3.codigo2 = 75000;  // 70000 or more: by CODIGO unless parameter 12 is S
  writeUpdate(dir, {r1, r2, r3});

  RunResult r = go({"F", "PREC_VTA", "CODIGO", "N"});
  ASSERT_EQ(r.status, 0) << r.output;
  auto m = master();
  EXPECT_EQ(N(*product(m, 100), "PREC_VTA"), 12);
  EXPECT_EQ(N(*product(m, 400), "PREC_VTA"), 44);
  EXPECT_EQ(N(*product(m, 300), "PREC_VTA"), 30);
  EXPECT_NE(r.screen.find("Recorridos:        2"), std::string::npos) << r.screen;
  EXPECT_NE(apap().find("sin CODIGO"), std::string::npos);

  // The journal names the product that changed, with the business date.
  auto j = journal();
  ASSERT_EQ(j.size(), 2u);
  EXPECT_EQ(N(j[0], "CODIGO"), 100);
  EXPECT_EQ(N(j[0], "VENTA_VIE"), 10);
  EXPECT_EQ(N(j[0], "VENTA_NUE"), 12);
  EXPECT_EQ(N(j[0], "VENDEDOR"), -2);
  EXPECT_EQ(j[0].at("FECHA").date(), kBusinessDate);

  writeMaster(dir, {x, y, z});
  r = go({"F", "PREC_VTA", "CODIGO", "N", "N", "N", "S", "N", "N", "0", "S", "S"});
  ASSERT_EQ(r.status, 0) << r.output;
  m = master();
  EXPECT_EQ(N(*product(m, 300), "PREC_VTA"), 44);  // by manual code 75000
  EXPECT_EQ(N(*product(m, 400), "PREC_VTA"), 40);
}

TEST_F(QuendalpRun, ManualCodeNotFoundIsAddedWithItsOwnCodeUnlessTaken) {
  Prod x = prod(100, 10);
  writeMaster(dir, {x});
  Prod fresh = prod(500, 50), clash = prod(100, 99);
  fresh.codigo2 = 4321;
  clash.codigo2 = 5555;
  writeUpdate(dir, {fresh, clash});
  RunResult r = go({"F", "PREC_VTA"});
  ASSERT_EQ(r.status, 0) << r.output;
  auto m = master();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(N(m[1], "CODIGO"), 500);
  EXPECT_EQ(N(m[1], "PREC_VTA"), 50);
  EXPECT_EQ(N(*product(m, 100), "PREC_VTA"), 10);  // not doubled, not touched
  EXPECT_NE(apap().find("    100"), std::string::npos) << apap();
}

TEST_F(QuendalpRun, BarcodeLookupsCbAndDoubleSearch) {
  Prod a = prod(100, 1), b = prod(200, 2), c = prod(300, 3), d = prod(400, 4), e = prod(500, 5);
  a.codvar = 7790000000011;
  b.codprod = "7790000000028";
  c.codvar = 7790000000035;
  d.codvar = 7790000000059;
  e.codigo2 = 1234;  // Alfabeta manual: left alone by bar code
  e.codvar = 7790000000066;
  writeMaster(dir, {a, b, c, d, e});
  writeCb(dir, {{300, "7790000000042"}});
  Prod u1 = prod(0, 11), u2 = prod(0, 22), u3 = prod(0, 33), u4 = prod(0, 44), u5 = prod(0, 55),
       u6 = prod(0, 66);
  u1.codvar = 7790000000011;  // (1) codvar tag
  u2.codvar = 7790000000028;  // (2) codprod tag
  u3.codvar = 7790000000042;  // (3) cb.dbf
  u4.codvar = 1234567890128;  // unknown; second search with CODPROD
  u4.codprod = "7790000000059";
  u5.codvar = 0;  // no bar code, no product text: cannot name a product
  u5.codprod = "";
  u6.codvar = 7790000000066;
  writeUpdate(dir, {u1, u2, u3, u4, u5, u6});

  RunResult r = go({"T", "PREC_VTA", "CODVAR", "N", "S", "N", "S", "N", "N", "0", "S", "N", "S"});
  ASSERT_EQ(r.status, 0) << r.output;
  auto m = master();
  EXPECT_EQ(N(*product(m, 100), "PREC_VTA"), 11);
  EXPECT_EQ(N(*product(m, 200), "PREC_VTA"), 22);
  EXPECT_EQ(N(*product(m, 300), "PREC_VTA"), 33);
  EXPECT_EQ(N(*product(m, 400), "PREC_VTA"), 44);
  EXPECT_EQ(N(*product(m, 500), "PREC_VTA"), 5);
  // u1..u4 and u6 examined; the second search does not count twice.
  EXPECT_NE(r.screen.find("Recorridos:        5"), std::string::npos) << r.screen;
  EXPECT_NE(r.screen.find("Enc. /Modi.:       4"), std::string::npos) << r.screen;
  EXPECT_NE(apap().find("sin CODVAR"), std::string::npos) << apap();
}

TEST_F(QuendalpRun, NotocarNoppAndFieldCopy) {
  Prod a = prod(100, 10, 5), b = prod(200, 20, 8);
  a.codvarx = "NOTOCAR";
  b.codvarx = "NOPP REF:1";
  writeMaster(dir, {a, b});
  Prod ua = prod(100, 11, 6), ub = prod(200, 22, 9);
  ua.descrip = "NUEVA DESCRIPCION";
  ub.codvarx = "NOPP NOPEDIR REF:7 STAT";
  writeUpdate(dir, {ua, ub});
  // ini.dbf is absent: "filt_cbx_alp" stays N and the markers are copied.
  RunResult r = go({"F", "PREC_VTA*COSTO*CODVARX"});
  ASSERT_EQ(r.status, 0) << r.output;
  auto m = master();
  EXPECT_EQ(N(*product(m, 100), "PREC_VTA"), 11);             // parameter 8 N: NOTOCAR ignored
  EXPECT_EQ(C(*product(m, 100), "DESCRIP"), "PRODUCTO 100");  // not listed
  EXPECT_EQ(N(*product(m, 200), "PREC_VTA"), 20);             // NOPP keeps the price
  EXPECT_EQ(N(*product(m, 200), "COSTO"), 9);
  EXPECT_EQ(C(*product(m, 200), "CODVARX"), "NOPP NOPEDIR REF:7 STAT");
  auto j = journal();
  int ventas = 0, costos = 0;
  for (const auto& e : j) {
    if (N(e, "CODIGO") == 200) {
      EXPECT_EQ(N(e, "VENTA_NUE"), 0) << "no VENTA entry for NOPP";
    }
    ventas += N(e, "VENTA_NUE") != 0;
    costos += N(e, "COSTO_NUE") != 0;
  }
  EXPECT_EQ(ventas, 1);
  EXPECT_EQ(costos, 2);

  writeMaster(dir, {a, b});
  r = go({"F", "PREC_VTA", "CODIGO", "S", "S", "N", "S", "S"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(N(*product(master(), 100), "PREC_VTA"), 10);  // parameter 8 S
}

TEST_F(QuendalpRun, CostRuleAndRecentListInPerfumery) {
  Prod a = prod(100, 10, 5), b = prod(200, 20, 8), c = prod(300, 30, 3);
  for (Prod* p : {&a, &b, &c}) p->prefijo = "P";
  a.codvar = 7790000000011;
  b.codvar = 7790000000028;
  c.codvar = 7790000000035;
  writeMaster(dir, {a, b, c});
  writeCodes(dir, "recien", {300});
  Prod ua = a, ub = b, uc = c;
  ua.prec = 0, ua.costo = 4;  // lower cost, no price: skipped
  ua.deleted = true;
  ub.prec = 0, ub.costo = 8;  // same cost: processed, recorded as recent
  uc.prec = 0, uc.costo = 9;  // already recent: skipped
  writeUpdate(dir, {ua, ub, uc});
  RunResult r =
      go({"P", "COSTO", "CODVAR", "N", "S", "N", "S", "N", "N", "0", "S", "N", "N", "N", "S"});
  ASSERT_EQ(r.status, 0) << r.output;
  auto m = master();
  EXPECT_EQ(N(*product(m, 100), "COSTO"), 5);
  EXPECT_FALSE(D(*product(m, 100)));  // skipped entirely: no deletion mark either
  EXPECT_EQ(N(*product(m, 300), "COSTO"), 3);
  auto rec = readTable(dir, "recien.dbf");
  ASSERT_EQ(rec.size(), 2u);
  EXPECT_EQ(N(rec[1], "CODIGO"), 200);
  EXPECT_TRUE(journal().empty());  // cost 8 -> 8: nothing changed
}

TEST_F(QuendalpRun, DeletionMarksFollowTheUpdateAndTheStock) {
  Prod a = prod(100, 10), b = prod(200, 20), c = prod(300, 30);
  a.stReal = 3;
  b.stReal = 0;
  c.deleted = true;
  writeMaster(dir, {a, b, c});
  Prod ua = a, ub = b, uc = c;
  ua.deleted = ub.deleted = true;
  uc.deleted = false;
  writeUpdate(dir, {ua, ub, uc});
  RunResult r = go({"F", "PREC_VTA", "CODIGO", "N", "N"});
  ASSERT_EQ(r.status, 0) << r.output;
  auto m = master();
  EXPECT_FALSE(D(*product(m, 100)));
  EXPECT_TRUE(D(*product(m, 200)));
  EXPECT_FALSE(D(*product(m, 300)));

  // Parameter 7 typed "s": only a capital S mirrors the marks.
  writeMaster(dir, {a, b, c});
  r = go({"F", "PREC_VTA", "CODIGO", "N", "N", "N", "s"});
  ASSERT_EQ(r.status, 0) << r.output;
  m = master();
  EXPECT_FALSE(D(*product(m, 200)));
  EXPECT_TRUE(D(*product(m, 300)));
}

TEST_F(QuendalpRun, AdditionsByBarcodeTakeFreeNegativeCodes) {
  Prod used = prod(-330002, 1);
  used.codvar = 7790000000011;
  writeMaster(dir, {used});
  Prod n1 = prod(123, 10, 6), n2 = prod(0, 20, 12);
  n1.codvar = 7790000000028;
  n2.codvar = 7790000000035;
  n1.stReal = 50;  // stock is never taken from the update file
  n1.codvarx = "NOPEDIR X";
  writeUpdate(dir, {n1, n2});
  RunResult r = go({"F", "PREC_VTA*COSTO", "CODVAR", "S", "S", "N", "S", "N", "N", "-35"});
  ASSERT_EQ(r.status, 0) << r.output;
  auto m = master();
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(N(m[1], "CODIGO"), -330001);
  EXPECT_EQ(N(m[2], "CODIGO"), -330003);
  EXPECT_EQ(N(m[1], "PREC_VTA"), 10);
  EXPECT_EQ(N(m[1], "ST_REAL"), 0);
  EXPECT_EQ(N(m[1], "MARGEN"), 35);
  EXPECT_EQ(C(m[1], "CODVARX"), "NOPEDIR X");
  EXPECT_GT(m[1].at("FEC_ALTA").date(), 0);
  EXPECT_EQ(m[1].at("FEC_ACTU").date(), kBusinessDate);  // stamped by the journal
  EXPECT_NE(r.screen.find("Agregados:         2"), std::string::npos) << r.screen;
  auto j = journal();
  ASSERT_EQ(j.size(), 4u);
  EXPECT_EQ(N(j[0], "CODIGO"), -330001);
  EXPECT_EQ(N(j[0], "VENTA_NUE"), 10);
}

TEST_F(QuendalpRun, OnlyShowRunJournalsButChangesNothing) {
  Prod a = prod(100, 10, 5);
  a.stReal = 0;
  writeMaster(dir, {a});
  writeCodes(dir, "uxls2dbf", {100});
  Prod ua = prod(100, 12, 6), un = prod(900, 90, 45);
  ua.deleted = true;
  writeUpdate(dir, {ua, un});
  RunResult r = go({"F", "PREC_VTA*COSTO", "CODIGO", "S", "S", "N", "S", "N", "s"});
  ASSERT_EQ(r.status, 0) << r.output;
  auto m = master();
  ASSERT_EQ(m.size(), 1u);  // nothing appended
  EXPECT_EQ(N(m[0], "PREC_VTA"), 10);
  EXPECT_FALSE(D(m[0]));
  EXPECT_NE(r.screen.find("Agregados:         1"), std::string::npos) << r.screen;
  auto j = journal();
  ASSERT_EQ(j.size(), 4u);  // price and cost of the product and of the new one
  for (const auto& e : j) EXPECT_EQ(N(e, "VENDEDOR"), -3);
  // The journal as an independent reader sees it.
  std::string out;
  testenv::runCommand(
      "/usr/bin/python3 -c \"import dbfread; print([(r['CODIGO'], r['VENDEDOR'], "
      "r['VENTA_NUE']) for r in dbfread.DBF('" +
          dir + "/log_pre.dbf', encoding='cp850')])\" 2>&1",
      &out);
  EXPECT_EQ(out, "[(100, -3, 12.0), (100, -3, None), (900, -3, 90.0), (900, -3, None)]\n");
  auto ux = readTable(dir, "uxls2dbf.dbf");
  EXPECT_TRUE(D(ux[0]));
  EXPECT_EQ(N(ux[0], "CODIGO"), 0);
}

TEST_F(QuendalpRun, ExclusionListProtectsProducts) {
  Prod a = prod(100, 10), b = prod(200, 20);
  a.labora = "0012";
  writeMaster(dir, {a, b});
  writeExclusions(dir, {{"S", "LABORA='0012'"}, {"N", "CODIGO=200"}});
  writeUpdate(dir, {prod(100, 11), prod(200, 22)});
  RunResult r = go({"F", "PREC_VTA"});
  ASSERT_EQ(r.status, 0) << r.output;
  auto m = master();
  EXPECT_EQ(N(*product(m, 100), "PREC_VTA"), 10);
  EXPECT_EQ(N(*product(m, 200), "PREC_VTA"), 22);

  // Parameter 16 typed "s": the list is not used.
  writeMaster(dir, {a, b});
  r = go(
      {"F", "PREC_VTA", "CODIGO", "S", "S", "N", "S", "N", "N", "0", "S", "N", "N", "N", "N", "s"});
  EXPECT_EQ(N(*product(master(), 100), "PREC_VTA"), 11);
}

TEST_F(QuendalpRun, SettingsFilterMarkersAndSalePriceFromStViejo) {
  writeSettings(dir, {{"FILT_CBX_ALP", "s"}, {"ACTU_VTA_P", "00120044"}});
  Prod a = prod(100, 10), b = prod(200, 20);
  a.labora = "0012";
  b.labora = "99";
  writeMaster(dir, {a, b});
  Prod ua = prod(100, 1), ub = prod(200, 2), other = prod(300, 3);
  ua.stViejo = 15;
  ub.stViejo = 25;
  other.prefijo = "P";  // another rubro: rewritten on disk all the same
  other.stViejo = 35;
  ua.codvarx = "NOPEDIR  REF:1234567(6) STAT";
  writeUpdate(dir, {ua, ub, other});
  RunResult r = go(
      {"F", "PREC_VTA*CODVARX", "CODIGO", "N", "S", "N", "S", "N", "N", "0", "S", "N", "N", "S"});
  ASSERT_EQ(r.status, 0) << r.output;
  auto m = master();
  EXPECT_EQ(N(*product(m, 100), "PREC_VTA"), 15);
  EXPECT_EQ(C(*product(m, 100), "CODVARX"), "  REF:1234567(6)");
  // The laboratory rule only feeds the skip rules: the copy still writes the
  // price, and the journal records what was written.
  EXPECT_EQ(N(*product(m, 200), "PREC_VTA"), 25);
  auto j = journal();
  ASSERT_EQ(j.size(), 2u);
  EXPECT_EQ(N(j[1], "VENTA_NUE"), 25);
  auto q = readTable(dir, "quendal.dbf");
  ASSERT_EQ(q.size(), 3u);
  EXPECT_EQ(N(q[2], "PREC_VTA"), 35);
  for (const auto& row : q) EXPECT_EQ(N(row, "ST_VIEJO"), 0);
}

// Problems found before the pass stop the run with nothing changed.
TEST_F(QuendalpRun, RefusalsBeforeThePassChangeNothing) {
  Prod a = prod(100, 10, 5);
  writeMaster(dir, {a});
  writeUpdate(dir, {prod(100, 11, 6)});
  struct Case {
    std::vector<std::string> args;
    std::string exclusion;
    const char* expect;
  };
  std::vector<Case> cases = {
      {{"F", "PREC_VTA, COSTO"}, "", "\" COSTO\""},    {{"F", "PREC_VTA*SURTIDO"}, "", "SURTIDO"},
      {{"F", "PREC_VTA", "BARRAS"}, "", "BARRAS"},     {{"F", "PREC_VTA"}, "LABORA = ", "LABORA ="},
      {{"F", "PREC_VTA"}, "LABORA + 1", "LABORA + 1"},
  };
  for (const auto& c : cases) {
    std::remove((dir + "/quendalp.dbf").c_str());
    if (!c.exclusion.empty()) writeExclusions(dir, {{"S", c.exclusion}});
    RunResult r = go(c.args);
    EXPECT_EQ(r.status, 2) << c.expect << "\n" << r.output;
    EXPECT_NE(r.screen.find(c.expect), std::string::npos) << r.screen;
    EXPECT_NE(r.screen.find("No Se Hizo Nada!"), std::string::npos) << r.screen;
    EXPECT_EQ(N(master()[0], "PREC_VTA"), 10);
    EXPECT_TRUE(journal().empty());
  }
}

TEST_F(QuendalpRun, HelpMissingFileAndEscOnTheForm) {
  RunResult r = run(dir, {});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.screen.find("Los parámetros son:"), std::string::npos) << r.screen;
  EXPECT_NE(r.screen.find("16: Usar quendalp.dbf, S/N, S por defecto"), std::string::npos);

  writeMaster(dir, {prod(100, 10)});
  { std::ofstream(dir + "/log_apap.txt") << "old"; }
  r = run(dir, {"F", "PREC_VTA"});
  EXPECT_EQ(r.status, 2);  // refused: nothing to update from
  EXPECT_NE(r.screen.find("Falta Archivo de actualización!"), std::string::npos) << r.screen;
  EXPECT_EQ(readFile(dir + "/log_apap.txt"), "old");

  writeUpdate(dir, {prod(100, 11)});
  r = run(dir, {"X", "PREC_VTA"}, "{Esc}");
  EXPECT_EQ(r.status, 0);  // the operator ended it before any change
  EXPECT_NE(r.screen.find("No Se Hizo Nada!"), std::string::npos) << r.screen;
  EXPECT_EQ(N(master()[0], "PREC_VTA"), 10);
}

TEST_F(QuendalpRun, FormRunTakesTheTypedValuesAndKeepsTheOperatorCode) {
  writeMaster(dir, {prod(100, 10, 5)});
  writeUpdate(dir, {prod(100, 12, 6)});
  // Parameter 9 N on the command line, S on the form: only shows, under -2.
  std::string keys =
      "F{Enter}PREC_VTA*COSTO{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}S{Enter}"
      "{Enter}{Enter}{Enter}";
  RunResult r = go({"X", "", "CODIGO", "S", "S", "N", "S", "N", "N"}, keys);
  ASSERT_EQ(r.status, 0) << r.output << r.screen;
  EXPECT_EQ(N(master()[0], "PREC_VTA"), 10);
  auto j = journal();
  ASSERT_EQ(j.size(), 2u);
  EXPECT_EQ(N(j[0], "VENDEDOR"), -2);
}

}  // namespace
