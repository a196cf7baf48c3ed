// dbftool end to end: the real program on real files in a temporary data
// directory, its output compared with what the table holds and with the
// independent readers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>

#include "tables/cdx_bag.h"
#include "tables/context.h"
#include "tables/work_area.h"
#include "tables/xbase_text.h"
#include "tests/test_env.h"

using namespace tables;
namespace fs = std::filesystem;

namespace {

std::string tool() { return (testenv::binaryDir() / "bin" / "dbftool").string(); }

int run(const std::string& dir, const std::string& args, std::string* out) {
  out->clear();
  return testenv::runCommand("cd '" + dir + "' && '" + tool() + "' " + args + " 2>&1", out);
}

class DbftoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c.dataDir = dir.path().string();
    WorkArea::createTable(c, "art",
                          {{"CODIGO", 'N', 7, 0},
                           {"NOMBRE", 'C', 12, 0},
                           {"PRECIO", 'N', 9, 2},
                           {"FECHA", 'D', 8, 0},
                           {"ACTIVO", 'L', 1, 0},
                           {"NOTAS", 'M', 10, 0}});
    WorkArea& wa = c.areas().current();
    ASSERT_TRUE(wa.use("art"));
    struct Row {
      double code;
      const char* name;
      double price;
      Date date;
      bool on;
      const char* memo;
    } rows[] = {{12, "Ácido", 10.5, makeDate(2024, 3, 1), true, "línea 1\r\nlínea 2"},
                {-3, "Bálsamo", -2.25, kEmptyDate, false, ""},
                {7, "Crema", 0, makeDate(1999, 12, 31), true, ""}};
    for (auto& r : rows) {
      wa.append();
      wa.put("CODIGO", Value::number(r.code));
      wa.put("NOMBRE", Value::text(CP(r.name)));
      wa.put("PRECIO", Value::number(r.price));
      wa.put("FECHA", Value::date(r.date));
      wa.put("ACTIVO", Value::logical(r.on));
      if (*r.memo) wa.put("NOTAS", Value::text(CP(r.memo)));
      wa.flush();
    }
    wa.go(2);
    wa.deleteRecord();
    wa.close();
  }
  testenv::TempDir dir;
  Context c;
  Context::Activate act{c};
};

TEST_F(DbftoolTest, DumpShowsEveryFieldAsStored) {
  std::string out;
  ASSERT_EQ(run(dir.path(), "dump art.dbf", &out), 0) << out;
  EXPECT_EQ(out,
            "1 |12|Ácido|10.50|20240301|T|línea 1\\nlínea 2\n"
            "2*|-3|Bálsamo|-2.25||F|\n"
            "3 |7|Crema|0.00|19991231|T|\n");
}

// Bytes that would break the dump's one line per record or its columns are
// escaped: CR, LF, TAB and NUL inside a field, the separator, other control
// bytes and the backslash itself; a memo's line break (CR LF) shows as \n.
TEST_F(DbftoolTest, DumpEscapesLineBreaksNulAndTheSeparator) {
  {
    WorkArea& wa = c.areas().current();
    ASSERT_TRUE(wa.use("art"));
    wa.go(1);
    wa.put("NOMBRE", Value::text(std::string("a\r\nb|c\0d", 8)));
    wa.put("NOTAS", Value::text(std::string("l1\r\nl2\rl3\nl4\0\x1b[2J\\", 18)));
    wa.go(3);
    wa.put("NOMBRE", Value::text("C:\\tvl\tx"));
    wa.flush();
    wa.close();
  }
  std::string out;
  ASSERT_EQ(run(dir.path(), "dump art.dbf", &out), 0) << out;
  EXPECT_EQ(out,
            "1 |12|a\\r\\nb\\x7cc\\0d|10.50|20240301|T|l1\\nl2\\rl3\\nl4\\0\\x1b[2J\\\\\n"
            "2*|-3|Bálsamo|-2.25||F|\n"
            "3 |7|C:\\\\tvl\\tx|0.00|19991231|T|\n");
}

TEST_F(DbftoolTest, IndexTagsKeysAndVerify) {
  std::string out;
  ASSERT_EQ(run(dir.path(), "index art.dbf art.cdx CODIGO \"str(codigo,7)\"", &out), 0) << out;
  ASSERT_EQ(run(dir.path(), "index ART ART PRECIO precio \"precio <> 0\"", &out), 0) << out;
  ASSERT_EQ(run(dir.path(), "index art art FECHA fecha", &out), 0) << out;
  ASSERT_EQ(run(dir.path(), "index art art NOMBRE \"upper(nombre)\"", &out), 0) << out;
  ASSERT_EQ(run(dir.path(), "tags art.cdx", &out), 0) << out;
  EXPECT_EQ(out,
            "CODIGO|str(codigo,7)||7|C|A|\n"
            "PRECIO|precio|precio <> 0|8|N|A|\n"
            "FECHA|fecha||8|D|A|\n"
            "NOMBRE|upper(nombre)||12|C|A|\n");
  ASSERT_EQ(run(dir.path(), "keys art.cdx precio", &out), 0) << out;
  EXPECT_EQ(out, "2|-2.25\n1|10.5\n");
  ASSERT_EQ(run(dir.path(), "keys ART.CDX FECHA", &out), 0) << out;
  EXPECT_EQ(out, "2|\n3|19991231\n1|20240301\n");
  ASSERT_EQ(run(dir.path(), "keys art.cdx nombre", &out), 0) << out;
  // Byte order of the code page: Á (0xB5) after the plain letters.
  EXPECT_EQ(out, "2|BÁLSAMO\n3|CREMA\n1|ÁCIDO\n");
  ASSERT_EQ(run(dir.path(), "keys art.cdx codigo", &out), 0) << out;
  EXPECT_EQ(out, "3|      7\n2|     -3\n1|     12\n");  // right-trimmed only
  // Without the table beside it the types come from the key expressions.
  testenv::copyFile(dir.path() / "art.cdx", dir.path() / "alone.cdx");
  ASSERT_EQ(run(dir.path(), "tags alone.cdx", &out), 0) << out;
  EXPECT_NE(out.find("CODIGO|str(codigo,7)||7|C|A|"), std::string::npos) << out;
  ASSERT_EQ(run(dir.path(), "verify art.dbf", &out), 0) << out;
  EXPECT_EQ(out, "");
  // The structural flag was set, so the bag is the table's production bag.
  std::ifstream in(dir.file("art.dbf"), std::ios::binary);
  char h[32];
  in.read(h, 32);
  EXPECT_EQ(h[28] & 1, 1);

  // A change made behind the bag's back is reported, one line per difference.
  {
    c.settings.autoOpen = false;
    WorkArea& wa = c.areas().current();
    ASSERT_TRUE(wa.use("art"));
    wa.go(3);
    wa.put("CODIGO", Value::number(99));
    wa.flush();
    wa.close();
  }
  EXPECT_EQ(run(dir.path(), "verify art.dbf art.cdx", &out), 1);
  EXPECT_EQ(out,
            "art.cdx: tag CODIGO: record 3 key \"      7\" is in the index but not in the table\n"
            "art.cdx: tag CODIGO: record 3 key \"     99\" is missing from the index\n");
  // Unreadable files: exit 2.
  EXPECT_EQ(run(dir.path(), "verify art.dbf nothere.cdx", &out), 2);
  EXPECT_EQ(run(dir.path(), "verify nothere.dbf", &out), 2);
  { std::ofstream(dir.file("junk.cdx")) << "not an index"; }
  EXPECT_EQ(run(dir.path(), "tags junk.cdx", &out), 2);
  EXPECT_NE(out.find("junk.cdx"), std::string::npos) << out;
  EXPECT_EQ(run(dir.path(), "frobnicate", &out), 2);
}

// A technician looks into tables he may not write: the looking commands
// open them for reading only and print what they print on a writable copy;
// no file changes. As root the tool runs as the unprivileged `nobody`.
TEST_F(DbftoolTest, LookingCommandsWorkOnTablesTheUserMayNotWrite) {
  std::string out;
  ASSERT_EQ(run(dir.path(), "index art art CODIGO codigo", &out), 0) << out;
  ASSERT_EQ(run(dir.path(), "index art art NOMBRE \"upper(nombre)\" \"!deleted()\"", &out), 0)
      << out;
  const std::vector<std::string> commands = {"dump art.dbf", "tags art.cdx", "keys art.cdx NOMBRE",
                                             "verify art.dbf", "verify art art"};
  std::vector<std::string> writable;
  for (auto& cmd : commands) {
    ASSERT_EQ(run(dir.path(), cmd, &out), 0) << cmd << ": " << out;
    writable.push_back(out);
  }
  std::string as;
  if (::geteuid() == 0) {
    if (testenv::runCommand("command -v setpriv >/dev/null") != 0)
      GTEST_SKIP() << "running as root without setpriv: cannot run dbftool as an unprivileged user";
    as = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }
  for (auto& e : fs::directory_iterator(dir.path())) ::chmod(e.path().c_str(), 0444);
  ::chmod(dir.path().c_str(), 0755);
  std::map<std::string, std::string> before;
  for (auto& e : fs::directory_iterator(dir.path())) {
    std::ifstream in(e.path(), std::ios::binary);
    before[e.path().filename().string()].assign(std::istreambuf_iterator<char>(in), {});
  }
  for (size_t i = 0; i < commands.size(); ++i) {
    out.clear();
    EXPECT_EQ(testenv::runCommand("cd '" + dir.path().string() + "' && " + as + "'" + tool() +
                                      "' " + commands[i] + " 2>&1",
                                  &out),
              0)
        << commands[i] << ": " << out;
    EXPECT_EQ(out, writable[i]) << commands[i];
  }
  // A change is still refused at the open, naming the file.
  EXPECT_EQ(testenv::runCommand("cd '" + dir.path().string() + "' && " + as + "'" + tool() +
                                    "' index art art FECHA fecha 2>&1",
                                &out),
            2);
  EXPECT_NE(out.find("art.dbf"), std::string::npos) << out;
  for (auto& [name, bytes] : before) {
    std::ifstream in(dir.path() / name, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes) << name << " changed";
  }
}

TEST(Dbftool, PeerFilesVerifyAndTheStaleIndexIsReported) {
  testenv::TempDir tmp;
  fs::path peer = testenv::sharedDir() / "fixtures" / "peer";
  testenv::copyFile(peer / "dbd-xbase" / "rooms_fixed.dbf", tmp.path() / "rooms.dbf");
  testenv::copyFile(peer / "dbd-xbase" / "rooms.orig1997.cdx", tmp.path() / "rooms.cdx");
  testenv::copyFile(peer / "php-xbase" / "issue115.dbf", tmp.path() / "issue115.dbf");
  testenv::copyFile(peer / "php-xbase" / "issue115.cdx", tmp.path() / "issue115.cdx");
  std::string out;
  EXPECT_EQ(run(tmp.path(), "verify rooms.dbf", &out), 0) << out;
  EXPECT_EQ(run(tmp.path(), "verify issue115.dbf", &out), 1) << out;
  EXPECT_NE(out.find("issue115.cdx: tag COD: record 2 key \"0002\" is missing from the index"),
            std::string::npos)
      << out;
  // keys agrees with the Perl reader on a peer tag with blank keys.
  ASSERT_EQ(run(tmp.path(), "keys rooms.cdx FACILITY", &out), 0) << out;
  ASSERT_TRUE(testenv::havePerl({"XBase::Index"}));
  std::string perl;
  ASSERT_EQ(testenv::runCommand(testenv::shellQuote(testenv::perl()) + " '" +
                                    (testenv::sharedDir() / "tools" / "cdx_dump_perl.pl").string() +
                                    "' '" + (tmp.path() / "rooms.cdx").string() + "' C",
                                &perl),
            0);
  ASSERT_NE(perl.find("TAG FACILITY"), std::string::npos) << perl;
  std::string fac = perl.substr(perl.find("TAG FACILITY"));
  fac = fac.substr(fac.find('\n') + 1);
  fac = fac.substr(0, fac.find("  ("));
  std::string expect;
  size_t pos = 0;
  while ((pos = fac.find("  [", pos)) != std::string::npos) {
    size_t close = fac.find("] ", pos);
    size_t nl = fac.find('\n', close);
    expect += fac.substr(close + 2, nl - close - 2) + "|" +
              std::string(rtrim(fac.substr(pos + 3, close - pos - 3))) + "\n";
    pos = nl;
  }
  EXPECT_EQ(out, expect);
}

}  // namespace
