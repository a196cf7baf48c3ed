// dbftool verify on the de-duplication bag pepetbx.cdx, whose key
// "str(codvar,13)+importa()" calls the program's own priority routine: the
// bag tolbanex writes verifies clean with the run's arguments, and a key
// gone stale (the stock, the PAMI list or a setting changed behind the bag)
// is reported. What the routine reads (ini.dbf, the PAMI list under the
// DOS-path root) is read, never written.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/apps/tolbanex_fixture.h"

using namespace tbx;

namespace {

// Every input of the priority digit shows in some key: an Alfabeta product
// in the PAMI list and one outside it, a wholesaler product with the word of
// "tbx_drg_pri", an own product of a laboratory of "labs_prio_p", a product
// with stock (0 only while the stock rule holds), and a group of two that
// the run merges (its writes reach the bag while it is attached).
Db sampleDb() {
  Db db;
  Prod inPami = alfabeta(1, 7790001);
  Prod outside = alfabeta(2, 7790002);
  Prod word = wholesaler(3, 7790003, "DDS");
  word.potencia = "DDS PRIMERA";
  Prod lab = own(4, 7790004);
  lab.labora = "0042";
  Prod stock = own(5, 7790005);
  stock.stReal = 3;
  Prod keeps = alfabeta(6, 7790006);
  Prod goes = own(7, 7790006);
  goes.stReal = 2;
  db.products = {inPami, outside, word, lab, stock, keeps, goes};
  db.pami = {1};
  db.setup.order = "ADP";
  db.setup.labsP = "0042";
  db.setup.drgPri = "PRIMERA";
  return db;
}

struct Verify {
  int status = -1;
  std::string output;
};

Verify verify(const std::string& dir, const std::string& args = {}) {
  Verify v;
  auto dbftool = testenv::binaryDir() / "bin" / "dbftool";
  std::string cmd = "cd " + quote(dir) + " && BRANCHDB_DOS_ROOT=" + quote(dir + "/dos") + " " +
                    quote(dbftool.string()) + " verify " +
                    (args.empty() ? std::string() : "--args " + quote(args) + " ") +
                    "producto pepetbx 2>&1";
  v.status = testenv::runCommand(cmd, &v.output);
  return v;
}

TEST(TolbanexDbftool, BagOfARunVerifiesWithTheRunsArgumentsAndReadsNothingElse) {
  struct Case {
    std::vector<std::string> runArgs;
    const char* given;  // --args of dbftool
    int status;         // 1: the digits of the stock rule differ
  } cases[] = {
      {{}, "", 0},      {{"STK"}, "STK", 0}, {{"stk", "NOTOCAR"}, "stk NOTOCAR", 0},
      {{"STK"}, "", 1}, {{}, "STK", 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string("tolbanex args: ") + (k.runArgs.empty() ? "" : k.runArgs[0]) +
                 ", --args " + k.given);
    testenv::TempDir tmp;
    const std::string dir = tmp.path().string();
    sampleDb().write(dir);
    RunResult r = run(dir, k.runArgs);
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_TRUE(std::filesystem::exists(dir + "/pepetbx.cdx"));
    auto before = snapshot(dir);
    Verify v = verify(dir, k.given);
    EXPECT_EQ(v.status, k.status) << v.output;
    if (k.status == 0) {
      EXPECT_EQ(v.output, "");
    } else {
      // Product 5 holds stock: its digit is the one the stock rule decides.
      EXPECT_NE(v.output.find("pepetbx.cdx: tag PEPETBX: record 5 key"), std::string::npos)
          << v.output;
    }
    EXPECT_EQ(snapshot(dir), before) << "verify writes nothing";
  }
}

TEST(TolbanexDbftool, StaleKeyIsReported) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> damage;
    const char* record;  // the record whose key went stale
    const char* stored;  // its key in the bag
    const char* now;     // its key computed from the files as they are now
  } cases[] = {
      {"stock written behind the bag",
       [](const std::string& dir) {
         Ctx k(dir);
         tables::WorkArea& wa = k.c.areas().current();
         ASSERT_TRUE(wa.use("producto", {}, tables::OpenMode::Exclusive));
         wa.go(2);
         wa.put("ST_REAL", Value::number(9));
         wa.close();
       },
       "record 2", "77900021", "77900020"},
      {"code taken out of the PAMI list", [](const std::string& dir) { writePami(dir, {99}); },
       "record 1", "77900010", "77900011"},
      {"wholesaler word of the settings changed",
       [](const std::string& dir) {
         tbx::Setup s = sampleDb().setup;
         s.drgPri = "OTRA";
         writeIni(dir, s);
       },
       "record 3", "77900030", "77900032"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    testenv::TempDir tmp;
    const std::string dir = tmp.path().string();
    sampleDb().write(dir);
    ASSERT_EQ(run(dir).status, 0);
    ASSERT_EQ(verify(dir).status, 0);
    k.damage(dir);
    Verify v = verify(dir);
    EXPECT_EQ(v.status, 1) << v.output;
    const std::string line = std::string("pepetbx.cdx: tag PEPETBX: ") + k.record + " key \"      ";
    EXPECT_NE(v.output.find(line + k.stored + "\" is in the index but not in the table\n"),
              std::string::npos)
        << v.output;
    EXPECT_NE(v.output.find(line + k.now + "\" is missing from the index\n"), std::string::npos)
        << v.output;
    EXPECT_EQ(std::count(v.output.begin(), v.output.end(), '\n'), 2) << v.output;
  }
}

TEST(TolbanexDbftool, MissingPamiListIsNamed) {
  testenv::TempDir tmp;
  const std::string dir = tmp.path().string();
  sampleDb().write(dir);
  ASSERT_EQ(run(dir).status, 0);
  std::filesystem::remove_all(dir + "/dos");
  Verify v = verify(dir);
  EXPECT_EQ(v.status, 2) << v.output;
  EXPECT_NE(v.output.find("dos/tvl/vademecu/v_pami.dbf"), std::string::npos) << v.output;
  EXPECT_NE(v.output.find("BRANCHDB_DOS_ROOT"), std::string::npos) << v.output;
}

}  // namespace
