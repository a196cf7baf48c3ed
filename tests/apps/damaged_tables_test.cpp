// The real programs on damaged copies of the sample branch database: a
// product master whose header length is off (pruntaxel used to write its
// mark into other fields), a cut-short update file (quendalp used to take
// its first records for the whole catalogue and delete the rest by
// difference), a read-only product master; and a reorganisation cut short
// in its rename window met by the order purge. Each refused run names the
// file and changes no table; afterwards every index verifies clean and
// python3-dbfread reads every table.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "tables/runtime.h"
#include "tests/apps/small_tools_fixture.h"

namespace {

namespace fs = std::filesystem;

// A fresh sample database, every file writable by everyone (some runs are
// made as an unprivileged user).
struct Sample {
  testenv::TempDir dir;
  std::string d = dir.path().string();
  Sample() {
    std::string out;
    EXPECT_EQ(testenv::runCommand("'" + stfix::bin("samplegen") + "' '" + d +
                                      "' --products 200 --vouchers 30 --seed 7 2>&1",
                                  &out),
              0)
        << out;
    ::chmod(d.c_str(), 0777);
    for (auto& e : fs::recursive_directory_iterator(d))
      ::chmod(e.path().c_str(), e.is_directory() ? 0777 : 0666);
  }
};

// Every table, index and memo file of the data directory, with its bytes.
std::map<std::string, std::string> tableFiles(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (auto& e : fs::recursive_directory_iterator(dir)) {
    std::string ext = tables::upperAscii(e.path().extension().string());
    if (ext == ".DBF" || ext == ".CDX" || ext == ".FPT" || ext == ".DBT")
      out[fs::relative(e.path(), dir).string()] = stfix::readFile(e.path().string());
  }
  return out;
}

// Runs a program headless in `dir`; its error output, then its last
// screen, in *out.
int run(const std::string& dir, const std::string& cmdline, std::string* out,
        const std::string& keys = "") {
  const std::string dump = dir + "/.screen.txt";
  int rc = testenv::runCommand("cd '" + dir +
                                   "' && BRANCHDB_CONSOLE=headless BRANCHDB_CLOCK=virtual "
                                   "BRANCHDB_SCREEN_DUMP='" +
                                   dump + "' BRANCHDB_KEYS='" + keys + "' PATH='" +
                                   (testenv::binaryDir() / "bin").string() + "':\"$PATH\" " +
                                   cmdline + " 2>&1 >/dev/null",
                               out);
  *out += stfix::readFile(dump);
  ::unlink(dump.c_str());
  return rc;
}

// dbftool verify of a table's production bag: its exit status.
int verify(const std::string& dir, const std::string& table) {
  std::string out;
  int rc = testenv::runCommand(
      "cd '" + dir + "' && '" + stfix::bin("dbftool") + "' verify " + table + " 2>&1", &out);
  EXPECT_EQ(rc, 0) << table << ": " << out;
  return rc;
}

// python3-dbfread reads every record of every table but the one named (a
// backup copy of a table goes without its memo file).
void dbfreadReadsEveryTable(const std::string& dir, const std::string& except = "") {
  std::string out;
  std::string cmd = "cd '" + dir +
                    "' && /usr/bin/python3 -c \"\n"
                    "import glob\n"
                    "from dbfread import DBF\n"
                    "for p in sorted(glob.glob('**/*.dbf', recursive=True)):\n"
                    "    if p == '" +
                    except +
                    "': continue\n"
                    "    t = DBF(p, encoding='cp850', char_decode_errors='strict', "
                    "ignore_missing_memofile=True)\n"
                    "    n = len(list(t)) + len(list(t.deleted))\n"
                    "    assert n == t.header.numrecords, p\n"
                    "print('ok')\n\" 2>&1";
  EXPECT_EQ(testenv::runCommand(cmd, &out), 0) << out;
  EXPECT_EQ(out, "ok\n") << out;
}

uint16_t headerLength(const std::string& bytes) {
  return uint16_t(uint8_t(bytes[8]) | (uint8_t(bytes[9]) << 8));
}

void setHeaderLength(const std::string& path, uint16_t hl) {
  std::string b = stfix::readFile(path);
  b[8] = char(hl & 0xFF);
  b[9] = char(hl >> 8);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << b;
}

// A header length off by N either way: pruntaxel stops at the open with the
// run-time error naming producto.dbf, and no table is touched. Put right,
// the same files verify clean and read in full.
TEST(DamagedTables, PruntaxelRefusesAProductMasterWhoseHeaderLengthIsOff) {
  for (int off : {10, -10, 1, 32}) {
    SCOPED_TRACE(off);
    Sample s;
    const std::string prod = s.d + "/producto.dbf";
    const uint16_t hl = headerLength(stfix::readFile(prod));
    setHeaderLength(prod, uint16_t(hl + off));
    const auto before = tableFiles(s.d);
    std::string err;
    EXPECT_EQ(run(s.d, "pruntaxel", &err), tables::kExitRuntimeError) << err;
    EXPECT_NE(err.find("producto.dbf"), std::string::npos) << err;
    EXPECT_NE(err.find("largo de cabecera"), std::string::npos) << err;
    EXPECT_TRUE(tableFiles(s.d) == before) << "a table was changed";
    setHeaderLength(prod, hl);
    verify(s.d, "producto");
    dbfreadReadsEveryTable(s.d);
    EXPECT_EQ(run(s.d, "pruntaxel", &err), 0) << err;
    verify(s.d, "producto");
  }
}

TEST(DamagedTables, PruntaxelOnAPseudoTerminalNamesTheDamagedFile) {
  Sample s;
  const std::string prod = s.d + "/producto.dbf";
  setHeaderLength(prod, uint16_t(headerLength(stfix::readFile(prod)) + 10));
  const auto before = tableFiles(s.d);
  std::string out;
  EXPECT_EQ(stfix::runInPty(s.d, "pruntaxel", "", &out), tables::kExitRuntimeError);
  EXPECT_NE(out.find("producto.dbf"), std::string::npos) << out;
  EXPECT_TRUE(tableFiles(s.d) == before) << "a table was changed";
}

// quendal.dbf cut short (its header still counts 30 records, the file
// holds 11 and a piece): quendalp, which uses it exclusively, stops before
// any change instead of deleting by difference every product the missing
// records would have listed. With the sound file the same run goes through.
TEST(DamagedTables, QuendalpRefusesACutShortUpdateFile) {
  Sample s;
  const std::string upd = s.d + "/quendal.dbf";
  const std::string sound = stfix::readFile(upd);
  const uint16_t reclen = uint16_t(uint8_t(sound[10]) | (uint8_t(sound[11]) << 8));
  std::ofstream(upd, std::ios::binary | std::ios::trunc)
      << sound.substr(0, headerLength(sound) + 11 * size_t(reclen) + 5);
  const auto before = tableFiles(s.d);
  const std::string args = " T 'PREC_VTA*COSTO' CODVAR S S S N N N 0 N";
  std::string err;
  int rc = run(s.d, "quendalp" + args, &err);
  EXPECT_TRUE(rc == tables::kExitRuntimeError || rc == tables::kExitRefused) << rc << err;
  EXPECT_NE(err.find("quendal.dbf"), std::string::npos) << err;
  EXPECT_NE(err.find("archivo cortado"), std::string::npos) << err;
  EXPECT_TRUE(tableFiles(s.d) == before) << "a table was changed";
  EXPECT_FALSE(fs::exists(s.d + "/log_baja.txt"));
  verify(s.d, "producto");
  dbfreadReadsEveryTable(s.d, "quendal.dbf");
  std::ofstream(upd, std::ios::binary | std::ios::trunc) << sound;
  EXPECT_EQ(run(s.d, "quendalp" + args, &err), 0) << err;
  verify(s.d, "producto");
  dbfreadReadsEveryTable(s.d);
}

// A product master the user may read but not write: refused at the open,
// naming the file and saying why (it used to fail at the first record lock
// with "lock fd 7: Bad file descriptor").
TEST(DamagedTables, ReadOnlyProductMasterIsRefusedAtTheOpen) {
  Sample s;
  const std::string prod = s.d + "/producto.dbf";
  ::chmod(prod.c_str(), 0444);
  const auto before = tableFiles(s.d);
  const std::string asNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  std::string err;
  EXPECT_EQ(run(s.d, asNobody + stfix::bin("pruntaxel"), &err), tables::kExitRuntimeError) << err;
  EXPECT_NE(err.find("producto.dbf"), std::string::npos) << err;
  EXPECT_NE(err.find("lectura"), std::string::npos) << err;
  EXPECT_TRUE(tableFiles(s.d) == before) << "a table was changed";
  ::chmod(prod.c_str(), 0666);
  EXPECT_EQ(run(s.d, asNobody + stfix::bin("pruntaxel"), &err), 0) << err;
  verify(s.d, "producto");
  dbfreadReadsEveryTable(s.d);
}

// A reorganisation of the order log cut short in its rename window (new
// memo file in place beside the old table file): the order purge's open
// completes it before marking, so its marks are on the table the
// reorganiser then packs. (Otherwise the reorganiser completed the old job
// over the freshly marked table and the marks were lost.)
TEST(DamagedTables, OrderPurgeCompletesAReorganisationCutShortInItsRenameWindow) {
  testenv::TempDir dir;
  const std::string d = dir.path().string();
  const tables::Date t = tables::today();
  std::vector<std::vector<stfix::Value>> rows;
  int k = 0;
  for (int age : {40, 31, 30, 29, 1, 5})
    rows.push_back(
        {stfix::Value::date(t - age), stfix::Value::text("  " + std::to_string(1000 + k++)),
         stfix::Value::number(age), stfix::Value::text("pedido de hace " + std::to_string(age))});
  rows.back().insert(rows.back().begin(), stfix::Value::text("*DELETED*"));
  stfix::makeTable(
      d, "log_ped.dbf",
      {{"FECHA", 'D', 8, 0}, {"CODIGO", 'C', 7, 0}, {"CANTID", 'N', 6, 0}, {"OBS", 'M', 10, 0}},
      rows);
  std::string out;
  ASSERT_EQ(testenv::runCommand("cd '" + d + "' && DRENMAX32_STOP_AT=rename-table '" +
                                stfix::bin("drenmax32") + "' 3 log_ped >/dev/null 2>&1"),
            9);
  ASSERT_TRUE(fs::exists(d + "/.drenmax32.log_ped/COMMIT"));
  std::string err;
  ASSERT_EQ(run(d, "kelvasto", &err, "{Enter}"), 0) << err;
  EXPECT_EQ(stfix::column(d, "log_ped", "CODIGO"), (std::vector<std::string>{"  1003", "  1004"}));
  EXPECT_EQ(stfix::column(d, "log_ped", "OBS"),
            (std::vector<std::string>{"pedido de hace 29", "pedido de hace 1"}));
  EXPECT_FALSE(fs::exists(d + "/.drenmax32.log_ped"));
  dbfreadReadsEveryTable(d);
}

}  // namespace
