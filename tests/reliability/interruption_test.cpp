// Each writing program is killed (SIGKILL, its whole process group: the
// reorganiser or converter it started too) at random moments of its run on
// the sample database, many times. After each kill every table opens and
// parses record by record (no torn record), every header's count agrees
// with its file's size, every index bag out of step is brought back (the
// production bag by drenmax32) and verifies clean, and a rerun of the
// program finishes as a run on the untouched database does. The spreadsheet
// converter writes no table: what it leaves at the spreadsheet's name is
// nothing or a whole spreadsheet, never a torn one.
#include <gtest/gtest.h>

#include <iostream>
#include <random>

#include "tests/reliability/reliability_fixture.h"

using namespace relfix;

namespace {

// The code of the first sale line of the database in `dir`, as the
// point-of-sale host reads it (right-aligned in 7).
std::string firstItemCode(const std::string& dir) {
  std::string out;
  std::string cmd = "cd " + testenv::shellQuote(dir) +
                    " && BRANCHDB_CONSOLE=headless BRANCHDB_SCREEN_DUMP=/dev/null " +
                    testenv::shellQuote(bin("poshost")) + " --use compitem --eval CODIGO";
  if (testenv::runCommand(cmd, &out) != 0) return "";
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// The programs killed: the utilities with their sample command lines, the
// reorganiser on the biggest table with a memo file and on the item lines,
// a terminal in the middle of its sales, the point-of-sale host carrying a
// product's code into the sales, purchases and monthly statistics, the
// technician's tool rebuilding a tag of the product bag, and the spreadsheet
// converter on the item lines. "{code}" stands for firstItemCode().
Utility killed(const std::string& name) {
  if (name == "drenmax32_log_ped") return {"drenmax32", {"3", "log_ped"}, "", {}, "", 0, 0};
  if (name == "drenmax32_compitem") return {"drenmax32", {"3", "compitem"}, "", {}, "", 0, 0};
  if (name == "possim")
    return {"possim", {"--term", "1", "--count", "400", "--hold", "0"}, "", {}, "", 0, 0};
  if (name == "poshost_cascada")
    return {"poshost", {"CASCADA", "{code}", "9999999"}, "", {"BRANCHDB_DOS_ROOT={dir}"}, "", 0, 0};
  if (name == "dbftool_index")
    return {"dbftool", {"index", "producto", "producto", "CODVAR", "str(codvar,13)"}, "", {}, "", 0,
            0};
  if (name == "planivex") return {"planivex", {"compitem"}, "", {}, "", 0, 0};
  return utility(name);
}

// What a killed spreadsheet converter left at the spreadsheet's name: ""
// when nothing or a whole spreadsheet, else what is wrong with it.
std::string spreadsheetProblem(const std::string& path) {
  if (!fs::exists(path)) return "";
  std::string out;
  std::string cmd = testenv::python() +
                    " -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                    "bad = z.testzip(); sys.exit(bad is not None or "
                    "\"xl/worksheets/sheet1.xml\" not in z.namelist())' " +
                    testenv::shellQuote(path) + " 2>&1";
  return testenv::runCommand(cmd, &out) == 0 ? "" : "a torn spreadsheet " + path + ": " + out;
}

class Interruption : public ::testing::TestWithParam<std::string> {};

TEST_P(Interruption, KilledAtRandomTheDatabaseStaysSound) {
  ASSERT_TRUE(testenv::havePython());
  Utility u = killed(GetParam());
  // Alone on the database the programs wait only on the clock: the virtual
  // clock lets their closing messages pass at once.
  u.env.push_back("BRANCHDB_CLOCK=virtual");
  testenv::TempDir tmp;
  const fs::path base = tmp.path() / "base";
  makeSample(base);
  const std::string work = (tmp.path() / "work").string();
  for (std::string& a : u.args)
    if (a == "{code}") {
      a = firstItemCode(base.string());
      ASSERT_FALSE(a.empty()) << "no sale line code in the sample database";
    }

  // A whole run, for its length and its status.
  copyTree(base, work);
  RunResult whole = runUtility(work, u);
  ASSERT_EQ(whole.status, u.status) << whole.screen << whole.output;
  const double length = double(whole.t1 - whole.t0) / 1e6;  // milliseconds

  const long kills = knob("RELIABILITY_KILLS", 3);
  std::mt19937_64 rng(uint64_t(knob("RELIABILITY_SEED", 1)) * 7919 +
                      std::hash<std::string>()(GetParam()));
  long survived = 0, during = 0, rebuilt = 0;
  for (long k = 0; k < kills; ++k) {
    const int at = int(std::uniform_real_distribution<double>(0, length * 1.1)(rng));
    SCOPED_TRACE(GetParam() + " kill " + std::to_string(k + 1) + " after " + std::to_string(at) +
                 " ms");
    copyTree(base, work);
    {
      std::vector<std::string> argv{bin(u.name)};
      argv.insert(argv.end(), u.args.begin(), u.args.end());
      std::vector<std::string> env = expandEnv(u, work);
      env.push_back("BRANCHDB_SCREEN_DUMP=/dev/null");
      env.push_back("BRANCHDB_KEYS=" + u.keys);
      Process p(work, argv, env, work + "/.killed.out");
      pauseMs(at);
      if (p.running()) {
        p.kill(SIGKILL);
        ++during;
      }
      ASSERT_NE(p.wait(120), -1) << "the program did not end";
    }
    // The program's children (a reorganiser) are gone with it.
    pauseMs(20);
    std::string out;
    int rc = check(
        {"--after-kill", work, "--dbftool", bin("dbftool"), "--drenmax32", bin("drenmax32")}, &out);
    ASSERT_EQ(rc, 0) << out;
    if (u.name == "planivex") {
      ASSERT_EQ(spreadsheetProblem(work + "/compitem.xlsx"), "");
    }
    rebuilt += std::atol(figures(out)["rebuilt"].c_str());
    RunResult again = runUtility(work, u);
    ASSERT_EQ(again.status, u.status) << "the rerun did not finish\n"
                                      << again.screen << again.output;
    ++survived;
  }
  std::cout << "[figures] " << GetParam() << ": " << survived << " kills survived (" << during
            << " during the run, a whole run " << int(length) << " ms), bags rebuilt " << rebuilt
            << "\n";
}

INSTANTIATE_TEST_SUITE_P(Programs, Interruption,
                         ::testing::Values("pruntaxel", "zembolinex", "kelvasto", "gorvelin",
                                           "vostrel", "tolbanex", "quendalp", "lurko",
                                           "drenmax32_log_ped", "drenmax32_compitem", "possim",
                                           "poshost_cascada", "dbftool_index", "planivex"),
                         [](const auto& info) { return info.param; });

}  // namespace
