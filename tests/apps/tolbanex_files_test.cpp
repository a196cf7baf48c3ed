// The files of a de-duplication run: a rejected source order and every
// missing or unusable file refused before anything is touched, the purge
// of old order files, the order file of the day kept by a second run of the
// same day, stock cleared by the final pass that the walk had not logged.
#include <gtest/gtest.h>

#include <regex>

#include "tests/apps/lurko_fixture.h"
#include "tests/apps/tolbanex_fixture.h"

using namespace tbx;

namespace {

Db smallDb() {
  Db db;
  db.products = {own(1, 7790001), wholesaler(2, 7790001), alfabeta(3, 7790001)};
  db.products[1].stReal = 4;  // retired with its stock when run with "STK"
  db.setup.order = "PDAX";
  db.setup.labsP = "0001";  // every own product gets top priority
  return db;
}

// Order files of this program of several ages, and files the purge must
// not touch.
void writeOldOrderFiles(const std::string& dir) {
  for (auto [name, age] : std::vector<std::pair<std::string, int>>{{"tbx00003.pdt", 3},
                                                                   {"tbx00004.pdt", 4},
                                                                   {"TBX00010.PDT", 10},
                                                                   {"tbx00011.txt", 11},
                                                                   {"ped00012.pdt", 12}}) {
    std::ofstream(dir + "/" + name) << "x";
    setAge(dir + "/" + name, age);
  }
}

TEST(TolbanexFiles, RejectedSourceOrderTouchesNothing) {
  for (const char* order : {"", "ADPD", "QDA"}) {
    SCOPED_TRACE(order);
    testenv::TempDir tmp;
    const std::string dir = tmp.path().string();
    Db db = smallDb();
    db.setup.order = order;
    db.write(dir);
    writeOldOrderFiles(dir);
    auto before = snapshot(dir);
    RunResult r = run(dir, {}, true);
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_EQ(snapshot(dir), before);
    std::string plain = std::regex_replace(r.screen, std::regex("\x1b\\[[0-9;]*m"), "");
    for (const char* line :
         {"El parámetro de configuración tolbanex (INI.DBF) es incorrecto!",
          "Recuerde: A=Alfabeta   D=Drogueria(DDS ASO SUI ACO DIS PERFOX)   P=Propios",
          "Otras variables: labs_prio_A, labs_prio_D, labs_prio_P",
          "Ejemplo: PDA donde <P>ropios 1ros, <D>rogueria 2dos y <A>lfabeta 3ros"})
      EXPECT_NE(plain.find(line), std::string::npos) << line << "\n" << plain;
    // "PDA" in yellow, the rest of the example line in light green.
    auto colours = lfix::dumpColours(r.screen);
    std::vector<std::string> rows;
    std::istringstream in(plain);
    for (std::string l; std::getline(in, l);) rows.push_back(l);
    for (size_t row = 0; row < rows.size(); ++row) {
      if (!rows[row].starts_with("Ejemplo: ")) continue;
      ASSERT_LT(row, colours.size());
      ASSERT_GT(colours[row].size(), 12u);
      EXPECT_EQ(colours[row][9], console::parseColourSlot("GR+/N"));
      EXPECT_EQ(colours[row][12], console::parseColourSlot("G+/N"));
    }
  }
}

TEST(TolbanexFiles, MissingOrUnusableFilesAreRefusedBeforeAnyChange) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> spoil;
    int status;
    const char* named;
  } cases[] = {
      {"template missing", [](auto& d) { std::filesystem::remove(d + "/ped_stru.dbf"); }, 2,
       "PED_STRU.DBF"},
      {"template without CANTID",
       [](auto& d) {
         writeTable(d, "ped_stru", {{"CODIGO", 'C', 7, 0}, {"DESCRIP", 'C', 40, 0}},
                    [](tables::WorkArea&) {});
       },
       2, "CANTID"},
      {"PAMI table missing",
       [](auto& d) { std::filesystem::remove(d + "/dos/tvl/vademecu/v_pami.dbf"); }, 2,
       "\\TVL\\VADEMECU\\V_PAMI.DBF"},
      {"PAMI index missing",
       [](auto& d) { std::filesystem::remove(d + "/dos/tvl/vademecu/v_pami.cdx"); }, 2,
       "\\TVL\\VADEMECU\\V_PAMI.CDX"},
      {"master missing", [](auto& d) { std::filesystem::remove(d + "/producto.dbf"); }, 2,
       "PRODUCTO.DBF"},
      {"master bag missing", [](auto& d) { std::filesystem::remove(d + "/producto.cdx"); }, 2,
       "PRODUCTO.CDX"},
      {"master bag of seven tags", [](auto& d) { writeMaster(d, smallDb().products, 7); }, 2,
       "PRODUCTO.CDX Tiene 7 Etiquetas"},
      {"master damaged",
       [](auto& d) {
         std::fstream f(d + "/producto.dbf", std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(8);
         f.put(char(0x21));  // header length off the field list
       },
       2, "PRODUCTO.DBF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testenv::TempDir tmp;
    const std::string dir = tmp.path().string();
    smallDb().write(dir);
    writeOldOrderFiles(dir);
    c.spoil(dir);
    auto before = snapshot(dir);
    RunResult r = run(dir);
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(r.screen.find(c.named), std::string::npos) << r.screen;
    EXPECT_NE(r.screen.find("No Se Modificó Nada."), std::string::npos) << r.screen;
    EXPECT_EQ(snapshot(dir), before);
  }
}

TEST(TolbanexFiles, MasterHeldByAnotherProgram) {
  testenv::TempDir tmp;
  const std::string dir = tmp.path().string();
  smallDb().write(dir);
  auto before = snapshot(dir);
  Ctx holder(dir);
  ASSERT_TRUE(holder.c.areas().current().use("producto", {}, tables::OpenMode::Exclusive));
  RunResult r = run(dir);
  EXPECT_EQ(r.status, 3) << r.output;
  EXPECT_NE(r.screen.find("PRODUCTO.DBF"), std::string::npos) << r.screen;
  holder.c.areas().closeAll();
  EXPECT_EQ(snapshot(dir), before);
}

TEST(TolbanexFiles, OrderFilesOlderThanThreeDaysArePurged) {
  testenv::TempDir tmp;
  const std::string dir = tmp.path().string();
  smallDb().write(dir);
  writeOldOrderFiles(dir);
  RunResult r = run(dir);
  ASSERT_EQ(r.status, 0) << r.output;
  namespace fs = std::filesystem;
  EXPECT_TRUE(fs::exists(dir + "/tbx00003.pdt"));
  EXPECT_FALSE(fs::exists(dir + "/tbx00004.pdt"));
  EXPECT_FALSE(fs::exists(dir + "/TBX00010.PDT"));
  EXPECT_TRUE(fs::exists(dir + "/tbx00011.txt"));
  EXPECT_TRUE(fs::exists(dir + "/ped00012.pdt"));
  // The backup is the master as it was; the index file stays.
  EXPECT_TRUE(fs::exists(dir + "/pepetbx.cdx"));
  EXPECT_TRUE(fs::exists(dir + "/" + orderFile()));
}

TEST(TolbanexFiles, BackupIsTheMasterBeforeTheRun) {
  testenv::TempDir tmp;
  const std::string dir = tmp.path().string();
  smallDb().write(dir);
  std::string master = readFile(dir + "/producto.dbf");
  std::ofstream(dir + "/pepetbx.cdx") << "left by an earlier run";
  RunResult r = run(dir, {"STK"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(readFile(dir + "/producto.tbx"), master);
  EXPECT_NE(readFile(dir + "/producto.dbf"), master);
  EXPECT_EQ(retired(dir), (std::vector<long>{2, 3}));
  EXPECT_EQ(orderLines(dir), (std::vector<std::string>{"      1|PROPIO 1|4"}));
}

// Stock the order file's CANTID cannot hold: the product is not retired
// (its stock would be lost from the order file) and the log says why.
TEST(TolbanexFiles, StockTooWideForTheOrderFileLeavesTheProduct) {
  testenv::TempDir tmp;
  const std::string dir = tmp.path().string();
  Db db = smallDb();
  db.products[1].stReal = 150;
  db.write(dir);
  writeTable(dir, "ped_stru",
             {{"CODIGO", 'C', 7, 0}, {"DESCRIP", 'C', 40, 0}, {"CANTID", 'N', 2, 0}},
             [](tables::WorkArea&) {});
  RunResult r = run(dir, {"STK"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(retired(dir), (std::vector<long>{3}));
  EXPECT_EQ(outcomes(dir)[2].stReal, 150);
  auto log = logLines(dir);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].starts_with("No Sale (Stock Mayor Que CANTID De " +
                                 tables::upperAscii(orderFile()) + ")->"))
      << log[0];
  EXPECT_TRUE(orderLines(dir).empty());
  expectBagsClean(dir, db.setup, {"STK"});
}

// A second run of the day keeps the order lines of the first; stock the
// final pass clears that no walk logged (a purchase entered on a product
// retired earlier) gets a line of its own.
TEST(TolbanexFiles, SecondRunOfTheDayAndStockClearedByTheFinalPass) {
  testenv::TempDir tmp;
  const std::string dir = tmp.path().string();
  Db db = smallDb();
  db.write(dir);
  ASSERT_EQ(run(dir, {"STK"}).status, 0);
  ASSERT_EQ(logLines(dir).size(), 1u);
  // Meanwhile a purchase of 6 units of the retired product 2, and a new
  // duplicate of product 1.
  {
    Ctx k(dir);
    auto& wa = k.c.areas().current();
    ASSERT_TRUE(wa.use("producto", {}, tables::OpenMode::Shared));
    tables::useIndex(wa, tables::resolvePath(k.c, "producto.cdx"));
    ASSERT_TRUE(wa.lockRecord(2));
    wa.put("ST_REAL", Value::number(6));
    ASSERT_TRUE(wa.lockRecord(3));
    wa.put("CODVAR", Value::number(7790001));
    wa.put("DESCRIP", Value::text("ALFABETA OTRA VEZ"));
    wa.put("CODPROD", Value::text(""));
    wa.put("CODVARX", Value::text(""));
    wa.put("ST_REAL", Value::number(2.5));
    wa.close();
  }
  RunResult r = run(dir, {"STK"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(orderLines(dir),
            (std::vector<std::string>{"      1|PROPIO 1|4", "      1|PROPIO 1|2"}));
  auto log = logLines(dir);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_TRUE(log[1].starts_with("Sale ->")) << log[1];
  EXPECT_NE(log[1].find("|ALFABETA OTRA VEZ"), std::string::npos) << log[1];
  EXPECT_TRUE(log[2].starts_with("Cero ->")) << log[2];
  EXPECT_NE(log[2].find("|      2|            0|ZZDROGUERIA 2"), std::string::npos) << log[2];
  EXPECT_TRUE(log[2].ends_with("|    6.00   Ya anotado->    0.00")) << log[2];
  auto o = outcomes(dir);
  EXPECT_EQ(o[2].stReal, 0);
  EXPECT_EQ(o[3].stReal, 0);
  EXPECT_EQ(o[3].descrip, "ZZALFABETA OTRA VEZ");
  expectBagsClean(dir, db.setup, {"STK"});
}

}  // namespace
