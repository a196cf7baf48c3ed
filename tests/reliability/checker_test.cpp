// The checker of the reliability suites must see what it is there to see:
// after simulated terminals worked on a sample database it passes the
// directory as they left it, and it fails the same directory damaged the way
// a faulty program would damage it (a lost stock decrement, a journal entry
// missing, a price set back, a sale line lost, a header count behind, a torn
// field, an index out of step, a memo text changed, a lost account charge or
// reply, a field changed behind everybody's back).
#include <gtest/gtest.h>

#include "tests/reliability/reliability_fixture.h"

using namespace relfix;

namespace {

TEST(ReliabilityChecker, PassesWhatTheTerminalsLeftAndCatchesEachKindOfDamage) {
  ASSERT_TRUE(testenv::havePython());
  testenv::TempDir tmp;
  const fs::path base = tmp.path() / "base";
  makeSample(base);
  const std::string live = (tmp.path() / "live").string();
  copyTree(base, live);
  {
    // Two terminals at once, a fixed number of transactions each.
    std::vector<std::unique_ptr<Process>> terms;
    for (int t = 1; t <= 2; ++t)
      terms.push_back(std::make_unique<Process>(
          live,
          std::vector<std::string>{bin("possim"), "--term", std::to_string(t), "--count", "150",
                                   "--seed", "3"},
          std::vector<std::string>{"BRANCHDB_SCREEN_DUMP=/dev/null"},
          live + "/.possim" + std::to_string(t) + ".out"));
    for (auto& p : terms) ASSERT_EQ(p->wait(600), 0) << readFile(live + "/.possim1.out");
  }
  std::vector<std::string> logs = {live + "/possim_1.log", live + "/possim_2.log"};
  auto checkDir = [&](const std::string& dir, std::string* out) {
    std::vector<std::string> args = {"--initial", base.string(),  "--final",
                                     dir,         "--utility",    "none",
                                     "--dbftool", bin("dbftool"), "--logs"};
    args.insert(args.end(), logs.begin(), logs.end());
    return check(args, out);
  };
  std::string out;
  ASSERT_EQ(checkDir(live, &out), 0) << out;
  EXPECT_EQ(figures(out)["lost_updates"], "0");
  EXPECT_EQ(figures(out)["transactions"], "300");

  struct Case {
    const char* kind;
    const char* says;
    bool lostUpdate;
  };
  const Case cases[] = {
      {"stock", "lost stock update", true},   {"journal", "entries in the journal", true},
      {"price", "its journal ends at", true}, {"item", "sale line at record", true},
      {"count", "header count", true},  // the last sale line drops out of the table
      {"torn", "torn record", false},         {"index", "does not verify", false},
      {"memo", "is not as logged", true},     {"account", "lost account charge", true},
      {"reply", "reply to trace row", true},  {"field", "producto record 3: DESCRIP", false},
  };
  const std::string damaged = (tmp.path() / "damaged").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    copyTree(live, damaged);
    std::string cmd = testenv::python() + " " + testenv::shellQuote(here("mutate.py")) + " " +
                      testenv::shellQuote(damaged) + " " + c.kind;
    for (const std::string& l : logs) cmd += " " + testenv::shellQuote(l);
    std::string m;
    ASSERT_EQ(testenv::runCommand(cmd + " 2>&1", &m), 0) << m;
    EXPECT_EQ(checkDir(damaged, &out), 1) << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    EXPECT_EQ(figures(out)["lost_updates"] != "0", c.lostUpdate) << out;
  }
}

}  // namespace
