// The starting stock and the files around the run: the three reset modes
// with a rubro, viejo and its index left on disk, quendal4 and its index,
// the backup copy producto.lrk, USAR_LRK leaving the live master and the
// movement tables alone, the master's own index kept right through the
// reset, and the clean-up of lurko.cdx and log_stk2.cdx.
#include <gtest/gtest.h>

#include "tests/apps/lurko_fixture.h"

using namespace lfix;

namespace {

namespace fs = std::filesystem;

// Pharmacy and perfumery products (one of each deleted), one unit sold of
// each on the 5th.
Db twoRubros() {
  Db db;
  db.products = {{100, "F", 10}, {200, "P", 20}, {300, "F", 30, true}, {400, "P", 40, true}};
  db.headers.push_back({"TK", 1, day(5)});
  for (double c : {100, 200, 300, 400}) db.items.push_back({"TK", 1, day(5), c, 1});
  return db;
}

void writeViejo(const std::string& dir, const std::vector<Prod>& ps) {
  writeTable(dir, "viejo", {{"CODIGO", 'N', 7, 0}, {"PREFIJO", 'C', 1, 0}, {"ST_REAL", 'N', 9, 2}},
             [&](tables::WorkArea& wa) {
               for (const auto& p : ps) {
                 wa.append();
                 wa.put("CODIGO", Value::number(p.codigo));
                 wa.put("PREFIJO", Value::text(p.prefijo));
                 wa.put("ST_REAL", Value::number(p.stReal));
                 if (p.deleted) wa.deleteRecord();
               }
             });
}

TEST(LurkoReset, ModesAndRubros) {
  struct Case {
    const char* resetea;
    const char* fop;
    std::vector<double> stock;
  };
  // viejo: 100 has 7, 200 has 8, 300 has 9 (deleted in viejo), 400 is missing.
  const std::vector<Case> cases = {
      {"A", "T", {-1, -1, -1, -1}}, {"A", "P", {10, -1, 30, -1}}, {"A", "F", {-1, 20, -1, 40}},
      {"B", "T", {6, 7, 8, -1}},    {"B", "P", {10, 7, 30, -1}},  {"B", "F", {6, 20, 8, 40}},
      {"C", "T", {9, 19, 29, 39}},  {"C", "P", {10, 19, 30, 39}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.resetea) + " " + c.fop);
    testenv::TempDir tmp;
    std::string dir = tmp.path().string();
    twoRubros().write(dir);
    writeViejo(dir, {{200, "P", 8}, {100, "F", 7}, {300, "F", 9, true}, {999, "F", 5}});
    Form f;
    f.resetea = c.resetea;
    f.fop = c.fop;
    RunResult r = run(dir, f);
    ASSERT_EQ(r.status, 0) << r.output << r.screen;
    EXPECT_EQ(stocks(dir), c.stock);
    // The master's bag has a tag keyed on the stock: it follows the reset.
    expectIndexClean(dir, "producto", "producto");
    auto lines = r.lines();
    std::string shown;
    for (const auto& l : lines) shown += l + "\n";
    EXPECT_EQ(shown.find("Reseteando Stk...") != std::string::npos, std::string(c.resetea) != "C");
    EXPECT_EQ(shown.find("Cargando Stk Desde Viejo...") != std::string::npos,
              std::string(c.resetea) == "B");
    if (std::string(c.resetea) == "B") {
      // viejo's index is left on disk, over every record of viejo.
      ASSERT_TRUE(fs::exists(dir + "/viejo.cdx"));
      std::string keys;
      testenv::runCommand("/usr/bin/python3 " +
                              quote((testenv::sharedDir() / "tools" / "cdx_keys.py").string()) +
                              " " + quote(dir + "/viejo.cdx") + " VIEJO C",
                          &keys);
      EXPECT_EQ(keys, "2|    100\n1|    200\n3|    300\n4|    999\n");
    }
  }
}

// The messages of a full run, in order, each on the next line.
TEST(LurkoReset, ProgressLines) {
  testenv::TempDir tmp;
  std::string dir = tmp.path().string();
  twoRubros().write(dir);
  writeViejo(dir, {{100, "F", 7}});
  Form f;
  f.resetea = "B";
  RunResult r = run(dir, f);
  ASSERT_EQ(r.status, 0) << r.output;
  auto lines = r.lines();
  const std::vector<std::string> want = {"Backup producto...",
                                         "Indexando Viejo...",
                                         "Reseteando Stk...",
                                         "Cargando Stk Desde Viejo...",
                                         "Procesando Ventas...",
                                         "Procesando Compras...",
                                         "Procesando Log_Stk...",
                                         "",
                                         "Listo!!!"};
  ASSERT_GE(lines.size(), want.size() + 1);
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(lines[i + 1], want[i]) << i;
  // The last sale line shown at the top.
  EXPECT_EQ(lines[0], "TK      1 05/03/24");
}

// producto.lrk is a byte copy of the master as it was at the start of the
// latest run; USAR_LRK works on it and leaves the live master and the
// movement tables alone (no STK_F even when asked); lurko.cdx is erased.
TEST(LurkoReset, BackupCopyAndUsarLrk) {
  testenv::TempDir tmp;
  std::string dir = tmp.path().string();
  Db db = twoRubros();
  Purchase p;
  p.fecha = day(6);
  p.codigo = 100;
  p.cantidad = 5;
  db.purchases.push_back(p);
  db.write(dir);
  // A copy left by an earlier run is replaced.
  { std::ofstream(dir + "/producto.lrk") << "an older copy"; }
  auto before = snapshot(dir);

  Form f;
  f.usarLrk = "S";
  f.actStkf = "S";
  RunResult r = run(dir, f);
  ASSERT_EQ(r.status, 0) << r.output << r.screen;
  auto after = snapshot(dir);
  for (const char* same : {"producto.dbf", "producto.cdx", "compitem.dbf", "compras.dbf",
                           "compenca.dbf", "ifecha.cdx", "compras2.cdx"})
    EXPECT_TRUE(after.at(same) == before.at(same)) << same;
  EXPECT_FALSE(fs::exists(dir + "/lurko.cdx"));
  EXPECT_FALSE(fs::exists(dir + "/log_stk2.cdx"));
  EXPECT_EQ(stocks(dir), (std::vector<double>{10, 20, 30, 40}));
  EXPECT_EQ(stocks(dir, "producto.lrk"), (std::vector<double>{14, 19, 29, 39}));

  // A run on the live master: the copy is the master as it was before it.
  f.usarLrk = "N";
  std::string master = readFile(dir + "/producto.dbf");
  ASSERT_EQ(run(dir, f).status, 0);
  EXPECT_TRUE(readFile(dir + "/producto.lrk") == master);
  EXPECT_EQ(stocks(dir), (std::vector<double>{14, 19, 29, 39}));
  EXPECT_EQ(column(dir, "compras", "STK_F"), std::vector<double>{14});
  expectIndexClean(dir, "producto", "producto");
}

// quendal4 limits every pass to the products it lists; its index is built
// by the run and left on disk. Index files of earlier runs are erased.
TEST(LurkoReset, Quendal4AndCleanUp) {
  testenv::TempDir tmp;
  std::string dir = tmp.path().string();
  Db db;
  db.products = {{100, "F", 10}, {200, "F", 20}, {300, "F", 30}};
  db.headers.push_back({"TK", 1, day(5)});
  for (double c : {100, 200, 300}) {
    db.items.push_back({"TK", 1, day(5), c, 1});
    Purchase p;
    p.fecha = day(5);
    p.codigo = c;
    p.cantidad = 10;
    db.purchases.push_back(p);
    db.log.push_back({day(5), "10:00:00", c, 0, 100});
  }
  db.write(dir);
  writeQuendal4(dir, {300, 100, 555});
  { std::ofstream(dir + "/lurko.cdx") << "stale"; }
  { std::ofstream(dir + "/log_stk2.cdx") << "stale"; }
  Form f;
  f.procesar = "VC";
  f.usaQ4 = "S";
  ASSERT_EQ(run(dir, f).status, 0);
  EXPECT_EQ(stocks(dir), (std::vector<double>{19, 20, 39}));
  EXPECT_EQ(column(dir, "compitem", "STK_F"), (std::vector<double>{9, -1, 29}));
  EXPECT_EQ(column(dir, "compras", "STK_F"), (std::vector<double>{19, -1, 39}));
  EXPECT_TRUE(fs::exists(dir + "/quendal4.cdx"));
  EXPECT_FALSE(fs::exists(dir + "/lurko.cdx"));
  EXPECT_FALSE(fs::exists(dir + "/log_stk2.cdx"));

  f.procesar = "L";
  ASSERT_EQ(run(dir, f).status, 0);
  EXPECT_EQ(stocks(dir), (std::vector<double>{119, 20, 139}));
  EXPECT_FALSE(fs::exists(dir + "/log_stk2.cdx"));
}

}  // namespace
