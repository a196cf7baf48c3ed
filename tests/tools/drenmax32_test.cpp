// drenmax32: a table with deleted rows, memos and a production bag comes out
// with its live rows only (as python3-dbf reads them), a compacted memo file
// and a bag that matches it; a table in use or a bad command line changes
// nothing; a run stopped at any step, or killed at a random moment, leaves
// a table that opens with all old or all new rows, and the next run
// completes the job.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "tables/cdx_bag.h"
#include "tables/cdx_verify.h"
#include "tables/context.h"
#include "tables/error.h"
#include "tables/reorganisation.h"
#include "tables/runtime.h"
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
  tables::WorkArea::createTable(
      c, "log_ped",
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
      wa.put(3,
             Value::text(tables::CP("Observación ñandú ") +
                         std::string(size_t(i % 7) * 40, char('a' + i % 26)) + std::to_string(i)));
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

// Every row, deleted ones too, as python3-dbfread counts them.
uint32_t rowCountByDbfread(const fs::path& dir) {
  std::string out;
  std::string cmd = "cd '" + dir.string() +
                    "' && /usr/bin/python3 -c \"\n"
                    "from dbfread import DBF\n"
                    "t = DBF('log_ped.dbf', encoding='cp850')\n"
                    "print(len(list(t)) + len(list(t.deleted)))\n\" 2>&1";
  EXPECT_EQ(testenv::runCommand(cmd, &out), 0) << out;
  return uint32_t(std::strtoul(out.c_str(), nullptr, 10));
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
  testenv::runCommand("/usr/bin/python3 '" +
                          (testenv::sharedDir() / "tools" / "cdx_keys.py").string() + "' '" +
                          (dir / "log_ped.cdx").string() + "' --tags",
                      &out);
  return out;
}

int run(const fs::path& dir, const std::string& args, const std::string& env = "",
        std::string* out = nullptr) {
  return testenv::runCommand(
      "cd '" + dir.string() + "' && " + env + " '" + bin("drenmax32") + "' " + args + " 2>&1", out);
}

void expectReorganised(const fs::path& dir, const std::string& liveBefore,
                       const std::string& tagsBefore) {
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
  EXPECT_EQ(testenv::runCommand("cd '" + dir.path().string() + "' && '" + bin("dbftool") +
                                    "' verify log_ped log_ped 2>&1",
                                &report),
            0)
      << report;
  std::string header = readFile(dir.path() / "log_ped.dbf").substr(0, 32);
  EXPECT_EQ(header[28] & 1, 1) << "structural index flag";
  // Nothing left to remove: a second run keeps everything.
  ASSERT_EQ(run(dir.path(), "3 LOG_PED.DBF"), 0);
  expectReorganised(dir.path(), live, tags);
}

// The table's other bags (opened by the programs by name, not with the
// table) are built again too: after the rows are removed they would point
// at the wrong records. A bag of another table with a key that compiles on
// this one is left as it is, and so is one that no longer matches.
TEST(Drenmax32, OtherBagsOfTheTableAreBuiltAgainAndOthersLeftAlone) {
  testenv::TempDir dir;
  makeLog(dir.path(), 40);
  {
    tables::Context c;
    tables::Context::Activate a(c);
    c.dataDir = dir.path().string();
    tables::WorkArea& wa = c.areas().current();
    ASSERT_TRUE(wa.use("log_ped", {}, tables::OpenMode::Exclusive));
    tables::indexOn(wa, (dir.path() / "ped_fec.cdx").string(), "fecha", "fecha");
    tables::indexOn(wa, (dir.path() / "ped_fec.cdx").string(), "cant", "str(cantid,6)+codigo",
                    "cantid>1");
    wa.close();
    // Another table whose fields give the same names.
    tables::WorkArea::createTable(c, "otra", {{"FECHA", 'D', 8, 0}, {"CODIGO", 'C', 7, 0}});
    ASSERT_TRUE(wa.use("otra", {}, tables::OpenMode::Exclusive));
    for (int i = 0; i < 5; ++i) {
      wa.append();
      wa.put(0, Value::date(tables::makeDate(2024, 2, 1) + i));
      wa.put(1, Value::text("X" + std::to_string(i)));
    }
    tables::indexOn(wa, (dir.path() / "otra_fec.cdx").string(), "fecha", "fecha");
    wa.close();
  }
  const std::string otherBag = readFile(dir.path() / "otra_fec.cdx");
  std::string out;
  ASSERT_EQ(run(dir.path(), "3 log_ped", "", &out), 0) << out;
  EXPECT_EQ(rowsOf(dir.path()), 30u);
  std::string report;
  EXPECT_EQ(testenv::runCommand("cd '" + dir.path().string() + "' && '" + bin("dbftool") +
                                    "' verify log_ped log_ped ped_fec 2>&1",
                                &report),
            0)
      << report;
  EXPECT_EQ(readFile(dir.path() / "otra_fec.cdx"), otherBag);
  EXPECT_EQ(testenv::runCommand("cd '" + dir.path().string() + "' && '" + bin("dbftool") +
                                    "' verify otra otra_fec 2>&1",
                                &report),
            0)
      << report;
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
  } cases[] = {{"2 log_ped", 2},    {"x log_ped", 2}, {"3", 2},
               {"3 ../log_ped", 2}, {"", 2},          {"3 nada", 1}};
  for (const Case& c : cases) EXPECT_EQ(run(dir.path(), c.args), c.status) << c.args;
  EXPECT_EQ(snapshot(), before);
}

// Stopped at every step, then the table is first touched by another program
// of ours (dbftool): before the commitment it sees the old table and leaves
// the work folder to the next run; after it (the rename window included:
// new memo and bag already beside the old table file) it completes the
// reorganisation first, and what it verifies is the new, sound table.
TEST(Drenmax32, StoppedAtAnyStepTheNextProgramSeesOldOrCompletedTable) {
  struct Case {
    const char* step;
    bool committed;
  } cases[] = {
      {"copied", false},      {"indexed", false},     {"synced", false},  {"committed", true},
      {"rename-other", true}, {"rename-table", true}, {"replaced", true},
  };
  testenv::TempDir pristine;
  makeLog(pristine.path(), 40);
  const std::string live = liveRowsByPython(pristine.path());
  const std::string tags = tagsOf(pristine.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    testenv::TempDir dir;
    for (auto& e : fs::directory_iterator(pristine.path()))
      fs::copy(e.path(), dir.path() / e.path().filename());
    EXPECT_EQ(run(dir.path(), "3 log_ped", std::string("DRENMAX32_STOP_AT=") + c.step), 9);
    std::string report;
    EXPECT_EQ(testenv::runCommand("cd '" + dir.path().string() + "' && '" + bin("dbftool") +
                                      "' verify log_ped 2>&1",
                                  &report),
              0)
        << report;
    EXPECT_EQ(fs::exists(dir.path() / ".drenmax32.log_ped"), !c.committed);
    EXPECT_EQ(rowCountByDbfread(dir.path()), c.committed ? 30u : 40u);
    EXPECT_EQ(liveRowsByPython(dir.path()), live);
    std::string out;
    ASSERT_EQ(run(dir.path(), "3 log_ped", "", &out), 0) << out;
    expectReorganised(dir.path(), live, tags);
  }
}

// Every file of the data directory and of the work folder, with its bytes.
std::map<std::string, std::string> filesOf(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out[fs::relative(e.path(), dir).string()] = readFile(e.path());
  return out;
}

// A copy of the table cut short in its rename window: new memo and bag in
// place, the old table file still there, the commit note in the folder.
void stopInRenameWindow(const fs::path& dir, const char* step = "rename-table") {
  makeLog(dir, 40);
  ASSERT_EQ(run(dir, "3 log_ped", std::string("DRENMAX32_STOP_AT=") + step), 9);
  ASSERT_TRUE(fs::exists(dir / ".drenmax32.log_ped" / "COMMIT"));
}

// When the reorganisation cannot be completed because another program (a
// terminal, through the file server) has the table open, every program of
// ours refuses the table with a message naming it, and nothing moves; once
// the table is free the next open completes it.
TEST(Drenmax32, CutShortAndTableHeldElsewhereIsRefusedUntilFree) {
  testenv::TempDir dir;
  stopInRenameWindow(dir.path());
  const auto before = filesOf(dir.path());
  int terminal = ::open((dir.path() / "log_ped.dbf").c_str(), O_RDONLY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(::flock(terminal, LOCK_SH), 0);
  {
    tables::Context c;
    tables::Context::Activate a(c);
    c.dataDir = dir.path().string();
    try {
      c.areas().current().use("log_ped", {}, tables::OpenMode::Shared);
      ADD_FAILURE() << "opened";
    } catch (const tables::RuntimeError& e) {
      EXPECT_NE(std::string(e.what()).find("log_ped.dbf"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("drenmax32 3 log_ped"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(c.areas().current().used());
  }
  std::string out;
  EXPECT_EQ(run(dir.path(), "3 log_ped", "", &out), tables::kExitInUse) << out;
  EXPECT_NE(out.find("medio terminar"), std::string::npos) << out;
  EXPECT_EQ(filesOf(dir.path()), before);
  ::close(terminal);
  EXPECT_EQ(rowsOf(dir.path()), 30u);
  EXPECT_FALSE(fs::exists(dir.path() / ".drenmax32.log_ped"));
  EXPECT_EQ(verify(dir.path()), std::vector<std::string>{});
}

// While the work folder is claimed (the reorganiser, or another program
// completing it, is at work) an open is an ordinary refusal: the
// network-error flag, the area free, nothing moved.
TEST(Drenmax32, CutShortAndBeingCompletedElsewhereIsAnOrdinaryRefusal) {
  testenv::TempDir dir;
  stopInRenameWindow(dir.path());
  const auto before = filesOf(dir.path());
  tables::Context c;
  tables::Context::Activate a(c);
  c.dataDir = dir.path().string();
  {
    tables::reorg::FolderClaim other;
    ASSERT_TRUE(other.tryClaim(dir.path() / ".drenmax32.log_ped"));
    EXPECT_FALSE(c.areas().current().use("log_ped", {}, tables::OpenMode::Shared));
    EXPECT_TRUE(c.areas().netError());
    EXPECT_FALSE(c.areas().current().used());
    EXPECT_EQ(filesOf(dir.path()), before);
  }
  ASSERT_TRUE(c.areas().current().use("log_ped", {}, tables::OpenMode::Shared));
  EXPECT_EQ(c.areas().current().reccount(), 30u);
  c.areas().closeAll();
}

// Cut short after the commitment but before any rename, and the old table
// then changed by a program that knows nothing of the note: completing would
// lose that change, so the reorganisation is dropped and the old table,
// with the change, stays; the next run reorganises it.
TEST(Drenmax32, TableChangedBeforeAnyRenameKeepsTheChange) {
  testenv::TempDir dir;
  stopInRenameWindow(dir.path(), "rename-other");
  {
    int fd = ::open((dir.path() / "log_ped.dbf").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    std::string head = readFile(dir.path() / "log_ped.dbf").substr(0, 12);
    const off_t codigo1 = off_t(uint8_t(head[8]) | (uint8_t(head[9]) << 8)) + 1 + 8;
    ASSERT_EQ(::pwrite(fd, "  99999", 7, codigo1), 7);
    ::close(fd);
  }
  auto firstCodigo = [&] {
    tables::Context c;
    tables::Context::Activate a(c);
    c.dataDir = dir.path().string();
    tables::WorkArea& wa = c.areas().current();
    EXPECT_TRUE(wa.use("log_ped", {}, tables::OpenMode::Shared));
    std::string code(tables::ltrim(wa.get("CODIGO").str()));
    uint32_t n = wa.reccount();
    wa.close();
    return code + "/" + std::to_string(n);
  };
  EXPECT_EQ(firstCodigo(), "99999/40");
  EXPECT_FALSE(fs::exists(dir.path() / ".drenmax32.log_ped"));
  ASSERT_EQ(run(dir.path(), "3 log_ped"), 0);
  EXPECT_EQ(firstCodigo(), "99999/30");
  EXPECT_EQ(verify(dir.path()), std::vector<std::string>{});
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
    for (auto& e : fs::directory_iterator(pristine.path()))
      fs::copy(e.path(), dir.path() / e.path().filename());
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(run(dir.path(), "3 log_ped"), 0);
    full = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  std::mt19937 rng(12345);
  for (int round = 0; round < 6; ++round) {
    testenv::TempDir dir;
    for (auto& e : fs::directory_iterator(pristine.path()))
      fs::copy(e.path(), dir.path() / e.path().filename());
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
      int devnull = ::open("/dev/null", O_WRONLY);
      ::dup2(devnull, 1);
      ::execl(bin("drenmax32").c_str(), "drenmax32", "3", "log_ped", (char*)nullptr);
      ::_exit(127);
    }
    std::this_thread::sleep_for(
        std::chrono::duration<double>(full * double(rng() % 1000) / 1000.0));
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
