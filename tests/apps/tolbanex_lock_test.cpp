// A run while terminals hold record locks: the locked products are skipped
// (no change, no log line, no order line), nothing else is lost, and both
// index bags agree with the master afterwards.
#include <gtest/gtest.h>

#include "tests/apps/tolbanex_fixture.h"

using namespace tbx;

namespace {

// A terminal: keeps producto open shared and holds one record's lock.
struct Terminal {
  Ctx k;
  Terminal(const std::string& dir, uint32_t recno) : k(dir) {
    auto& wa = k.c.areas().current();
    EXPECT_TRUE(wa.use("producto", {}, tables::OpenMode::Shared));
    EXPECT_TRUE(wa.lockRecord(recno));
  }
  ~Terminal() {
    tables::Context::Activate a(k.c);
    k.c.areas().closeAll();
  }
};

TEST(TolbanexLocks, LockedProductsAreSkipped) {
  testenv::TempDir tmp;
  const std::string dir = tmp.path().string();
  Db db;
  db.setup.order = "PDA";
  db.setup.labsP = "0001";
  db.products = {own(1, 7790001), wholesaler(2, 7790001), alfabeta(3, 7790001), own(4, 7790002),
                 alfabeta(5, 7790002)};
  db.products[1].stReal = 4;
  db.products[2].stReal = 7;
  db.products[4].stReal = 1;
  // Retired by an earlier run whose final pass could not clear it.
  Prod old = own(6, 7790003);
  old.descrip = "ZZVIEJO";
  old.codprod = "X      7790003";
  old.codvarx = "NOCOMPRAS NOFICHAR";
  db.products.push_back(old);
  db.write(dir);
  RunResult r;
  {
    Terminal a(dir, 2), b(dir, 6);
    r = run(dir, {"stk"});
  }
  ASSERT_EQ(r.status, 0) << r.output << r.screen;
  EXPECT_EQ(retired(dir), (std::vector<long>{3, 5, 6}));
  auto o = outcomes(dir);
  EXPECT_EQ(o[2].descrip, "DROGUERIA 2");
  EXPECT_EQ(o[2].stReal, 4);
  EXPECT_EQ(o[2].codvar, 7790001);
  EXPECT_EQ(o[3].codvar, 0);
  EXPECT_EQ(o[6].codvar, 7790003);  // its final-pass lock was refused
  auto log = logLines(dir);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NE(log[0].find("|      3|"), std::string::npos) << log[0];
  EXPECT_NE(log[1].find("|      5|"), std::string::npos) << log[1];
  EXPECT_EQ(orderLines(dir),
            (std::vector<std::string>{"      1|PROPIO 1|7", "      4|PROPIO 4|1"}));
  expectBagsClean(dir, db.setup, {"stk"});

  // The next run, with the terminals gone, clears what was left.
  r = run(dir, {"stk"});
  ASSERT_EQ(r.status, 0) << r.output;
  o = outcomes(dir);
  EXPECT_TRUE(o[2].retired());
  EXPECT_EQ(o[6].codvar, 0);
  expectBagsClean(dir, db.setup, {"stk"});
}

}  // namespace
