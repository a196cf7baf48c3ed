// drenmax32: a table with deleted rows, memos and a production bag comes out
// with its live rows only (as python3-dbf reads them), a compacted memo file
// and a bag that matches it; a table in use or a bad command line changes
// nothing; a run stopped at any step, or killed at a random moment, leaves
// a table that opens with all old or all new rows, and the next run
// completes the job.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "tables/cdx_bag.h"
#include "tables/cdx_verify.h"
#include "tables/context.h"
#include "tables/work_area.h"
#include "tables/xbase_text.h"
#include "tests/test_env.h"

namespace {

namespace fs = std::filesystem;
using tables::Value;

std::string bin(const std::string& p) { return (testenv::binaryDir() / "bin" / p).string(); }

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// log_ped with `rows` rows: every fourth one deleted, a memo on every other
// one (some spanning several blocks), and a three-tag production bag, one
// tag with a FOR condition.
void makeLog(const fs::path& dir, int rows) {
  tables::Context c;
  tables::Context::Activate a(c);
  c.dataDir = dir.string();
  tables::WorkArea::createTable(c, "log_ped",
                                {{"FECHA", 'D', 8, 0}, {"CODIGO", 'C', 7, 0}, {"CANTID", 'N', 6, 0}, {"OBS", 'M', 10, 0}},
                                0xF5);
  tables::WorkArea& wa = c.areas().current();
  ASSERT_TRUE(wa.use("log_ped", {}, tables::OpenMode::Exclusive));
  for (int i = 1; i <= rows; ++i) {
    wa.append();
    wa.put(0, Value::date(tables::makeDate(2024, 1, 1) + i % 50));
    wa.put(1, Value::text(tables::str(double(i * 7 % 1000), 7, 0)));
    wa.put(2, Value::number(i % 5));
    if (i % 2 == 0)
      wa.put(3, Value::text(tables::CP("Observación ñandú ") + std::string(size_t(i % 7) * 40, char('a' + i % 26)) +
                            std::to_string(i)));
    if (i % 4 == 0) wa.deleteRecord();
  }
  std::string bag = (dir / "log_ped.cdx").string();
  tables::indexOn(wa, bag, "fecha", "dtos(fecha)");
  tables::indexOn(wa, bag, "codigo", "codigo");
  tables::indexOn(wa, bag, "pendient", "codigo", "cantid>0");
  wa.close();
}

// The live rows as python3-dbf reads them: one line per row.
std::string liveRowsByPython(const fs::path& dir) {
  std::string out;
  std::string cmd =
      "cd '" + dir.string() +
      "' && /usr/bin/python3 -c \"\n"
      "import dbf\n"
      "t = dbf.Table('log_ped.dbf', codepage='cp850'); t.open()\n"
      "for r in t:\n"
      "    if not dbf.is_deleted(r): print(repr((r.fecha, r.codigo, r.cantid, r.obs)))\n"
      "t.close()\n\" 2>&1";
  EXPECT_EQ(testenv::runCommand(cmd, &out), 0) << out;
  return out;
}

uint32_t rowsOf(const fs::path& dir) {
  tables::Context c;
  tables::Context::Activate a(c);
  c.dataDir = dir.string();
  tables::WorkArea& wa = c.areas().current();
  if (!wa.use("log_ped", {}, tables::OpenMode::Shared)) return 0;
  uint32_t n = wa.reccount();
  wa.close();
  return n;
}

std::vector<std::string> verify(const fs::path& dir) {
  tables::Context c;
  tables::Context::Activate a(c);
  c.dataDir = dir.string();
  tables::WorkArea& wa = c.areas().current();
  EXPECT_TRUE(wa.use("log_ped", {}, tables::OpenMode::Shared));
  auto problems = tables::verifyBag(wa, (dir / "log_ped.cdx").string());
  wa.close();
  return problems;
}

std::string tagsOf(const fs::path& dir) {
  std::string out;
  testenv::runCommand("/usr/bin/python3 '" + (testenv::sharedDir() / "tools" / "cdx_keys.py").string() + "' '" +
                          (dir / "log_ped.cdx").string() + "' --tags",
                      &out);
  return out;
}

int run(const fs::path& dir, const std::string& args, const std::string& env = "", std::string* out = nullptr) {
  return testenv::runCommand("cd '" + dir.string() + "' && " + env + " '" + bin("drenmax32") + "' " + args + " 2>&1",
                             out);
}

void expectReorganised(const fs::path& dir, const std::string& liveBefore, const std::string& tagsBefore) {
  EXPECT_EQ(rowsOf(dir), 30u);
  EXPECT_EQ(liveRowsByPython(dir), liveBefore);
  EXPECT_EQ(verify(dir), std::vector<std::string>{});
  EXPECT_EQ(tagsOf(dir), tagsBefore);
  EXPECT_FALSE(fs::exists(dir / ".drenmax32.log_ped"));
}

TEST(Drenmax32, RemovesDeletedRowsCompactsMemoAndRebuildsTheBag) {
  testenv::TempDir dir;
  makeLog(dir.path(), 40);
  const std::string live = liveRowsByPython(dir.path());
  const std::string tags = tagsOf(dir.path());
  ASSERT_NE(tags.find("cantid>0"), std::string::npos);
  const auto memoBefore = fs::file_size(dir.path() / "log_ped.fpt");
  std::string out;
  ASSERT_EQ(run(dir.path(), "3 log_ped", "", &out), 0) << out;
  expectReorganised(dir.path(), live, tags);
  EXPECT_LT(fs::file_size(dir.path() / "log_ped.fpt"), memoBefore);
  std::string report;
  EXPECT_EQ(testenv::runCommand("cd '" + dir.path().string() + "' && '" + bin("dbftool") + "' verify log_ped log_ped 2>&1",
                                &report),
            0)
      << report;
  std::string header = readFile(dir.path() / "log_ped.dbf").substr(0, 32);
  EXPECT_EQ(header[28] & 1, 1) << "structural index flag";
  // Nothing left to remove: a second run keeps everything.
  ASSERT_EQ(run(dir.path(), "3 LOG_PED.DBF"), 0);
  expectReorganised(dir.path(), live, tags);
}

TEST(Drenmax32, TableInUseOrBadCommandLineChangesNothing) {
  testenv::TempDir dir;
  makeLog(dir.path(), 12);
  auto snapshot = [&] {
    return readFile(dir.path() / "log_ped.dbf") + readFile(dir.path() / "log_ped.fpt") +
           readFile(dir.path() / "log_ped.cdx");
  };
  const std::string before = snapshot();
  {
    tables::Context other;
    tables::Context::Activate a(other);
    other.dataDir = dir.path().string();
    ASSERT_TRUE(other.areas().current().use("log_ped", {}, tables::OpenMode::Shared));
    std::string out;
    EXPECT_EQ(run(dir.path(), "3 log_ped", "", &out), 3);
    EXPECT_NE(out.find("en uso"), std::string::npos) << out;
    other.areas().closeAll();
  }
  struct Case {
    const char* args;
    int status;
  } cases[] = {{"2 log_ped", 2}, {"x log_ped", 2}, {"3", 2}, {"3 ../log_ped", 2}, {"", 2}, {"3 nada", 1}};
  for (const Case& c : cases) EXPECT_EQ(run(dir.path(), c.args), c.status) << c.args;
  EXPECT_EQ(snapshot(), before);
}

TEST(Drenmax32, StoppedAtAnyStepLeavesOldOrNewRowsAndTheNextRunCompletes) {
  struct Case {
    const char* step;
    uint32_t rowsAfterStop;
  } cases[] = {
      {"copied", 40},      {"indexed", 40},      {"synced", 40},   {"committed", 40},
      {"rename-other", 40}, {"rename-table", 40}, {"replaced", 30},
  };
  testenv::TempDir pristine;
  makeLog(pristine.path(), 40);
  const std::string live = liveRowsByPython(pristine.path());
  const std::string tags = tagsOf(pristine.path());
  for (const Case& c : cases) {
    testenv::TempDir dir;
    for (auto& e : fs::directory_iterator(pristine.path())) fs::copy(e.path(), dir.path() / e.path().filename());
    EXPECT_EQ(run(dir.path(), "3 log_ped", std::string("DRENMAX32_STOP_AT=") + c.step), 9) << c.step;
    EXPECT_EQ(rowsOf(dir.path()), c.rowsAfterStop) << c.step;
    std::string out;
    ASSERT_EQ(run(dir.path(), "3 log_ped", "", &out), 0) << c.step << out;
    expectReorganised(dir.path(), live, tags);
  }
}

TEST(Drenmax32, KilledAtRandomMomentsTableStillOpensWithOldOrNewRows) {
  testenv::TempDir pristine;
  makeLog(pristine.path(), 2000);
  const std::string live = liveRowsByPython(pristine.path());
  const std::string tags = tagsOf(pristine.path());
  // How long an undisturbed run takes here.
  double full;
  {
    testenv::TempDir dir;
    for (auto& e : fs::directory_iterator(pristine.path())) fs::copy(e.path(), dir.path() / e.path().filename());
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(run(dir.path(), "3 log_ped"), 0);
    full = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  std::mt19937 rng(12345);
  for (int round = 0; round < 6; ++round) {
    testenv::TempDir dir;
    for (auto& e : fs::directory_iterator(pristine.path())) fs::copy(e.path(), dir.path() / e.path().filename());
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
      int devnull = ::open("/dev/null", O_WRONLY);
      ::dup2(devnull, 1);
      ::execl(bin("drenmax32").c_str(), "drenmax32", "3", "log_ped", (char*)nullptr);
      ::_exit(127);
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(full * double(rng() % 1000) / 1000.0));
    ::kill(pid, SIGKILL);
    int st;
    ::waitpid(pid, &st, 0);
    uint32_t rows = rowsOf(dir.path());
    EXPECT_TRUE(rows == 2000 || rows == 1500) << "round " << round << ": " << rows << " rows";
    ASSERT_EQ(run(dir.path(), "3 log_ped"), 0) << "round " << round;
    EXPECT_EQ(rowsOf(dir.path()), 1500u);
    if (round == 0) {
      EXPECT_EQ(liveRowsByPython(dir.path()), live);
    }
    EXPECT_EQ(verify(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(tagsOf(dir.path()), tags);
  }
}

}  // namespace
