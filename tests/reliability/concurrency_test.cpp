// Each utility that shares tables runs while simulated terminals (possim)
// keep selling, changing prices, adding products, placing orders, recording
// traceability and charging accounts against the same data directory. The
// same utility also runs alone on a copy of the same database. Then the
// independent checker (relcheck.py) proves that every change the terminals
// logged is in the tables (no lost update: stock, prices and account
// balances chain from their first value to their last through exactly the
// logged changes; the journal holds each price change once), that the
// utility's own changes are the run alone's except on records a terminal
// held, that every index bag verifies clean and that no table's header
// count disagrees with its size.
#include <gtest/gtest.h>

#include <iostream>

#include "tests/reliability/reliability_fixture.h"

using namespace relfix;

namespace {

class Concurrency : public ::testing::TestWithParam<std::string> {};

TEST_P(Concurrency, TerminalsLoseNothingWhileTheUtilityRuns) {
  ASSERT_TRUE(testenv::havePython());
  const Utility& u = utility(GetParam());
  testenv::TempDir tmp;
  const fs::path base = tmp.path() / "base";
  makeSample(base);
  const long rounds = knob("RELIABILITY_ROUNDS", 1);
  const int terminals = int(knob("RELIABILITY_TERMINALS", 3));
  for (long round = 0; round < rounds; ++round) {
    const uint64_t seed = uint64_t(knob("RELIABILITY_SEED", 1) + round);
    SCOPED_TRACE(u.name + " round " + std::to_string(round + 1) + " seed " + std::to_string(seed));
    const std::string alone = (tmp.path() / "alone").string();
    const std::string live = (tmp.path() / "live").string();
    copyTree(base, alone);
    copyTree(base, live);

    RunResult a = runUtility(alone, u);
    ASSERT_EQ(a.status, u.status) << a.screen << a.output;

    Terminals t(live, terminals, seed, u.mix);
    ASSERT_TRUE(t.busy(10)) << "the terminals did not start selling\n" << t.outputs();
    RunResult s = runUtility(live, u);
    // The terminals go on after the utility has ended, then stop.
    bool after = t.busy(10);
    bool stopped = t.stop();
    ASSERT_TRUE(after && stopped) << "a terminal failed\n" << t.outputs();
    ASSERT_EQ(s.status, u.sharedStatus) << s.screen << s.output;

    std::string screenFile = live + "/.screen.txt";
    std::ofstream(screenFile) << s.screen;
    std::vector<std::string> args = {"--initial",
                                     base.string(),
                                     "--final",
                                     live,
                                     "--reference",
                                     alone,
                                     "--utility",
                                     u.name,
                                     "--dbftool",
                                     bin("dbftool"),
                                     "--screen",
                                     screenFile,
                                     "--window",
                                     std::to_string(s.t0),
                                     std::to_string(s.t1),
                                     "--logs"};
    args.insert(args.end(), t.logs().begin(), t.logs().end());
    std::string out;
    int rc = check(args, &out);
    auto f = figures(out);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_EQ(f["lost_updates"], "0") << out;
    std::cout << "[figures] " << u.name << " round " << round + 1 << ": terminals " << terminals
              << ", transactions " << f["transactions"] << " (" << f["during_run"]
              << " while it ran), lost updates " << f["lost_updates"] << ", records skipped "
              << f["skipped_locked"] << ", bags verified " << f["bags_verified"]
              << (f.count("log_ped") ? ", log_ped " + f["log_ped"] : "") << "\n";
  }
}

INSTANTIATE_TEST_SUITE_P(Utilities, Concurrency,
                         ::testing::Values("pruntaxel", "zembolinex", "kelvasto", "gorvelin",
                                           "vostrel", "tolbanex", "quendalp", "lurko"),
                         [](const auto& info) { return info.param; });

}  // namespace
