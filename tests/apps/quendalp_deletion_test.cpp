// The deletion pass of the catalogue update end to end: products missing
// from the update file deleted by stock or forced, the rubro filter on both
// sides, the log, the index left on quendal.cdx, and the safety questions
// above 5000 differences in both directions. Also a run that meets a product
// locked by another program for a few seconds.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/apps/quendalp_fixture.h"

using namespace qfix;
using tables::Value;

namespace {

class QuendalpDeletions : public ::testing::Test {
 protected:
  testenv::TempDir tmp;
  std::string dir = tmp.path().string();
  void SetUp() override {
    writeTable(dir, "fec_sys.dbf", {{"FECHA", 'D', 8, 0}}, [](tables::WorkArea& wa) {
      wa.append();
      wa.put("FECHA", Value::date(2461390));
    });
    writeJournal(dir);
  }
};

Prod prod(double codigo, double stock, const char* rubro = "F") {
  Prod p;
  p.codigo = codigo;
  p.stReal = stock;
  p.prefijo = rubro;
  p.prec = 10;
  p.descrip = "PRODUCTO " + std::to_string(long(codigo));
  return p;
}

TEST_F(QuendalpDeletions, MissingProductsByStockRubroAndForce) {
  Prod listed = prod(100, 0), keepStock = prod(200, 2), zero = prod(300, 0),
       negative = prod(400, -1), perfumery = prod(500, 0, "P"), again = prod(600, 0),
       byDeletedRecord = prod(700, 0), listedByPerfumery = prod(800, 0);
  again.deleted = true;
  std::vector<Prod> products = {listed,          keepStock,        zero, negative, perfumery, again,
                                byDeletedRecord, listedByPerfumery};
  writeMaster(dir, products);
  Prod deletedRecord = prod(700, 0);
  deletedRecord.deleted = true;         // still lists its product
  Prod perfRecord = prod(800, 0, "P");  // another rubro lists nothing in an F run
  writeUpdate(dir, {prod(100, 0), deletedRecord, perfRecord});

  RunResult r = run(dir, {"F", "", "CODIGO", "N", "N", "S", "N"});
  ASSERT_EQ(r.status, 0) << r.output;
  expectIndexClean(dir);
  auto m = readTable(dir, "producto.dbf");
  EXPECT_FALSE(D(*product(m, 100)));
  EXPECT_FALSE(D(*product(m, 200)));
  EXPECT_TRUE(D(*product(m, 300)));
  EXPECT_TRUE(D(*product(m, 400)));
  EXPECT_FALSE(D(*product(m, 500)));
  EXPECT_TRUE(D(*product(m, 600)));
  EXPECT_FALSE(D(*product(m, 700)));
  EXPECT_TRUE(D(*product(m, 800)));
  EXPECT_NE(r.screen.find("Recorridos(B):     7"), std::string::npos) << r.screen;
  EXPECT_NE(r.screen.find("Borrados(B):       4"), std::string::npos) << r.screen;

  std::string log = readFile(dir + "/log_baja.txt");
  ASSERT_EQ(log.substr(0, 2), "\r\n");
  EXPECT_NE(log.find("|PRODUCTO 300                  |    300|    0.00|    10.00|0001"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("    600|"), std::string::npos);
  // The index the pass built is left on disk, restricted to the rubro.
  std::string keys;
  testenv::runCommand("/usr/bin/python3 " +
                          quote((testenv::sharedDir() / "tools" / "cdx_keys.py").string()) + " " +
                          quote(dir + "/quendal.cdx") + " CODIGO N 2>&1",
                      &keys);
  EXPECT_NE(keys.find("100"), std::string::npos) << keys;
  EXPECT_EQ(keys.find("800"), std::string::npos) << keys;

  // Parameter 6 X deletes whatever the stock.
  writeMaster(dir, products);
  r = run(dir, {"F", "", "CODIGO", "N", "N", "x", "N"});
  ASSERT_EQ(r.status, 0) << r.output;
  m = readTable(dir, "producto.dbf");
  EXPECT_TRUE(D(*product(m, 200)));
  EXPECT_FALSE(D(*product(m, 100)));
  EXPECT_FALSE(D(*product(m, 500)));
}

// More than 5000 differences asks twice; exactly 5000 asks nothing. A run
// whose key script has no answer would end in error at the first question.
TEST_F(QuendalpDeletions, SafetyQuestionsAboveFiveThousandBothWays) {
  struct Case {
    int products, updates;
    std::string keys;
    bool deletes;
  };
  std::vector<Case> cases = {
      {5101, 100, "N{Enter}", false},          // 5001 more products: declined
      {5101, 100, "S{Enter}S{Enter}", true},   // confirmed twice
      {5101, 100, "S{Enter}N{Enter}", false},  // second answer declines
      {5100, 100, "", true},                   // 5000: no question
      {101, 5102, "N{Enter}", false},          // 5001 more update records
  };
  for (const auto& c : cases) {
    std::vector<Prod> ps, us;
    for (int i = 1; i <= c.products; ++i) ps.push_back(prod(i, i % 2 ? 0 : 1));
    for (int i = 1; i <= c.updates; ++i) us.push_back(prod(i <= 100 ? i : 100000 + i, 0));
    writeMaster(dir, ps);
    writeUpdate(dir, us);
    RunResult r = run(dir, {"F", "", "CODIGO", "N", "N", "S", "N"}, c.keys);
    ASSERT_EQ(r.status, 0) << c.products << " " << c.keys << r.output << r.screen;
    auto m = readTable(dir, "producto.dbf");
    int deleted = 0;
    for (const auto& row : m) deleted += D(row);
    if (c.deletes) {
      EXPECT_GT(deleted, 2400) << c.products;
    } else {
      EXPECT_EQ(deleted, 0) << c.products << " " << c.keys;
      EXPECT_NE(r.screen.find("Borrados(B):       0"), std::string::npos) << r.screen;
    }
  }
  expectIndexClean(dir);
}

// Another program holds one product's lock for a few seconds: the pass waits
// (notice from the fifth attempt, one contention record), then updates it.
TEST_F(QuendalpDeletions, WaitsForAProductLockedByAnotherProgram) {
  std::vector<Prod> ps;
  for (int i = 1; i <= 20; ++i) ps.push_back(prod(i, 5));
  writeMaster(dir, ps);
  std::vector<Prod> us = ps;
  for (auto& u : us) u.prec = 25;
  writeUpdate(dir, us);

  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    {
      Ctx k(dir);
      auto& wa = k.c.areas().current();
      if (!wa.use("producto", {}, tables::OpenMode::Shared)) _exit(3);
      wa.go(7);
      if (!wa.lockRecord()) _exit(4);
      if (write(ready[1], "x", 1) != 1) _exit(5);
      std::this_thread::sleep_for(std::chrono::milliseconds(2500));
      wa.unlock();
      wa.close();
    }
    _exit(0);
  }
  close(ready[1]);
  char ch;
  ASSERT_EQ(read(ready[0], &ch, 1), 1);
  close(ready[0]);
  // {Dump} keeps the screen of the first key wait: the lock notice.
  RunResult r = run(dir, {"F", "PREC_VTA"}, "{Dump}", /*virtualClock=*/false);
  int st = 0;
  waitpid(child, &st, 0);
  EXPECT_EQ(WEXITSTATUS(st), 0);
  ASSERT_EQ(r.status, 0) << r.output;
  for (const auto& row : readTable(dir, "producto.dbf")) EXPECT_EQ(N(row, "PREC_VTA"), 25);
  EXPECT_EQ(readTable(dir, "log_pre.dbf").size(), 20u);
  std::string log = readFile(dir + "/log_rbl2.txt");
  size_t records = 0;
  for (size_t at = 0; (at = log.find("Llamada desde: RBLOQUEO2", at)) != std::string::npos; ++at)
    ++records;
  EXPECT_EQ(records, 1u) << log;
  EXPECT_NE(log.find("Llamada desde: QUENDALP"), std::string::npos) << log;
  EXPECT_NE(r.screen.find("Registro: 7 En Uso"), std::string::npos) << r.screen;
  EXPECT_NE(r.screen.find("(Rbloqueo2)"), std::string::npos) << r.screen;
  expectIndexClean(dir);
}

}  // namespace
