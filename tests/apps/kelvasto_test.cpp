// kelvasto: the order-file mask, the listing line, the cut-off at exactly 30
// days, the backup, the marking of the order log, the reorganiser at the end,
// Esc on the form, an empty directory and an order log in use.
#include "apps/small_tools/kelvasto.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "apps/small_tools/small_tools_rules.h"
#include "tests/apps/small_tools_fixture.h"

namespace {

namespace fs = std::filesystem;
using stfix::Value;
using tables::FieldDef;

// The cases fix the mask: the last extension counts, it must begin with "pd" in any case and be
// two or three characters long, and a name with no extension never matches.
TEST(KelvastoRules, OrderFileMask) {
  struct Case {
    const char* name;
    bool order;
  } cases[] = {
      {"tbx40315.pdt", true}, {"PED00017.PDT", true}, {"x.Pdt", true},      {"catalogo.pdf", true},
      {"pedido.pd", true},    {"a.b.pdx", true},      {"lista.pxd", false}, {"notas.txt", false},
      {"pdt", false},         {"x.p", false},         {"x.pdt.bak", false}, {"pd.dbf", false},
  };
  for (const Case& c : cases) EXPECT_EQ(smalltools::isOrderFileName(c.name), c.order) << c.name;
}

TEST(KelvastoRules, ListingLineAndBackupName) {
  tables::DateStyle st = tables::dateStyleFromFormat("DD/MM/YY");
  smalltools::DirEntry e{"pedido_perfumeria_mayo.pdt", 1234, tables::makeDate(2024, 1, 15),
                         9 * 3600 + 30 * 60 + 12, "A"};
  // The name is cut or padded to 12 columns, and the size ends at column 23. A 4-character name
  // like "x.pd" gets 15 spaces before the same size.
  EXPECT_EQ(smalltools::listingLine(e, st), "pedido_perfu       1234 15/01/24 09:30:12 A");
  e.name = "x.pd";
  EXPECT_EQ(smalltools::listingLine(e, st), "x.pd               1234 15/01/24 09:30:12 A");
  // The time is given in seconds since midnight: 9*3600+30*60+12 = 34212 becomes 093012 in the
  // name.
  EXPECT_EQ(smalltools::backupName(tables::makeDate(2024, 1, 15), 9 * 3600 + 30 * 60 + 12),
            "log_ped_20240115_093012.dbf");
  // A file dated on the cut-off day itself is due, so the cut-off is inclusive.
  EXPECT_TRUE(
      smalltools::dueForErase(tables::makeDate(2024, 1, 15), tables::makeDate(2024, 1, 15)));
  EXPECT_FALSE(
      smalltools::dueForErase(tables::makeDate(2024, 1, 16), tables::makeDate(2024, 1, 15)));
  // With an empty cut-off no file is ever due.
  EXPECT_FALSE(smalltools::dueForErase(tables::makeDate(2024, 1, 16), tables::kEmptyDate));
}

std::vector<FieldDef> logFields() {
  // OBS is a memo field, so the reorganised log must carry memo text along with its rows, which
  // the main test checks.
  return {{"FECHA", 'D', 8, 0}, {"CODIGO", 'C', 7, 0}, {"CANTID", 'N', 6, 0}, {"OBS", 'M', 10, 0}};
}

// The order log: rows 1..6 dated 40, 31, 30, 29, 1 days ago and empty.
void makeLog(const std::string& dir) {
  tables::Date t = tables::today();
  std::vector<std::vector<Value>> rows;
  // Codes 1000..1004 follow the ages in order, so the codes left in the log show which ages
  // survived.
  int ages[] = {40, 31, 30, 29, 1};
  int k = 0;
  for (int a : ages)
    rows.push_back(
        {Value::date(t - a), Value::text("  " + std::to_string(1000 + k++)), Value::number(a),
         Value::text(tables::CP("pedido de hace ") + std::to_string(a) + tables::CP(" días"))});
  // The sixth row is undated; every run that purges removes it, even one with an empty cut-off.
  rows.push_back({Value::date(0), Value::text("   9999"), Value::number(0), Value::text("")});
  stfix::makeTable(dir, "log_ped.dbf", logFields(), rows);
}

// The file is written and then backdated, so its age decides whether it is erased.
void touch(const std::string& path, int daysAgo) {
  std::ofstream(path) << "pedido";
  stfix::setAge(path, daysAgo);
}

std::vector<std::string> backups(const std::string& dir) {
  std::vector<std::string> out;
  // rfind with position 0 tests for the prefix that backupName gives every backup.
  for (auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind("log_ped_", 0) == 0)
      out.push_back(e.path().filename().string());
  return out;
}

TEST(Kelvasto, CutOffAtThirtyDaysMasksInAnyCaseAndReorganisation) {
  testenv::TempDir dir;
  const std::string d = dir.path().string();
  makeLog(d);
  // With the default cut-off 30 days back, ages 31 and 30 are erased and 29 is kept. The .pdf,
  // .PDT and .Pd names all match the mask; notas.txt and lista.pxd do not, so they are neither
  // erased nor listed, however old.
  touch(dir.file("tbx31201.pdt"), 31);
  touch(dir.file("OLD.PDT"), 30);
  touch(dir.file("nuevo.pdt"), 29);
  touch(dir.file("catalogo.pdf"), 45);
  touch(dir.file("pedido_perfumeria_mayo.Pd"), 30);
  touch(dir.file("notas.txt"), 90);
  touch(dir.file("lista.pxd"), 90);
  std::string screen;
  // A single Enter accepts the form as it stands.
  ASSERT_EQ(stfix::runHeadless(d, stfix::bin("kelvasto"), "{Enter}", &screen), 0) << screen;
  for (const char* gone : {"tbx31201.pdt", "OLD.PDT", "catalogo.pdf", "pedido_perfumeria_mayo.Pd"})
    EXPECT_FALSE(fs::exists(dir.file(gone))) << gone;
  for (const char* kept : {"nuevo.pdt", "notas.txt", "lista.pxd"})
    EXPECT_TRUE(fs::exists(dir.file(kept))) << kept;
  // The long name appears cut to 12 characters, as listingLine gives it.
  EXPECT_NE(screen.find("pedido_perfu "), std::string::npos);
  EXPECT_NE(screen.find("nuevo.pdt"), std::string::npos);
  EXPECT_NE(screen.find("  Queda!"), std::string::npos);
  EXPECT_EQ(screen.find("notas.txt"), std::string::npos);
  EXPECT_EQ(screen.find("lista.pxd"), std::string::npos);
  // The backup holds every row; the reorganised log only those after the cut-off.
  auto b = backups(d);
  ASSERT_EQ(b.size(), 1u);
  // The backup keeps all 6 rows. The log keeps only 1003 (29 days) and 1004 (1 day); the 40-, 31-
  // and 30-day rows and the undated row go.
  EXPECT_EQ(stfix::column(d, b[0], "CODIGO").size(), 6u);
  EXPECT_EQ(stfix::column(d, "log_ped", "CODIGO"), (std::vector<std::string>{"  1003", "  1004"}));
  EXPECT_EQ(stfix::column(d, "log_ped", "OBS"),
            (std::vector<std::string>{tables::CP("pedido de hace 29 días"),
                                      tables::CP("pedido de hace 1 días")}));
  // The reorganiser's name on screen shows it was run after the marking.
  EXPECT_NE(screen.find("drenmax32"), std::string::npos);
}

TEST(Kelvasto, EscOnTheFormTouchesNothing) {
  testenv::TempDir dir;
  const std::string d = dir.path().string();
  makeLog(d);
  touch(dir.file("viejo.pdt"), 100);
  // Esc leaves the form before any step, so no file, backup or log row changes.
  ASSERT_EQ(stfix::runHeadless(d, stfix::bin("kelvasto"), "{Esc}"), 0);
  EXPECT_TRUE(fs::exists(dir.file("viejo.pdt")));
  EXPECT_TRUE(backups(d).empty());
  EXPECT_EQ(stfix::column(d, "log_ped", "CODIGO").size(), 6u);
}

TEST(Kelvasto, EmptyCutOffKeepsFilesAndPurgesOnlyUndatedRows) {
  testenv::TempDir dir;
  const std::string d = dir.path().string();
  makeLog(d);
  touch(dir.file("viejo.pdt"), 100);
  // Blank the date field (confirmation on: Enter leaves it).
  ASSERT_EQ(stfix::runHeadless(d, stfix::bin("kelvasto"), "{Key 25}{Enter}"), 0);
  EXPECT_TRUE(fs::exists(dir.file("viejo.pdt")));
  // Only the undated row is purged: 6 rows become 5.
  EXPECT_EQ(stfix::column(d, "log_ped", "CODIGO").size(), 5u);
}

TEST(Kelvasto, EmptyDirectoryStillBacksUpAndPurges) {
  testenv::TempDir dir;
  const std::string d = dir.path().string();
  makeLog(d);
  stfix::Session s(d);
  // This calls purgeOrders directly with the cut-off and the reorganiser command line, with no
  // order files present.
  smalltools::KelvastoOutcome o = smalltools::purgeOrders(s.c, *s.con, tables::today() - 30,
                                                          stfix::bin("drenmax32") + " 3 log_ped");
  // Every file counter is 0, yet 4 rows (ages 40, 31 and 30 plus the undated one) are marked and 2
  // remain after reorganising.
  EXPECT_EQ(o.erased + o.kept + o.notErasable, 0);
  EXPECT_TRUE(o.marked);
  EXPECT_EQ(o.rowsMarked, 4);
  EXPECT_TRUE(o.reorganised);
  EXPECT_TRUE(fs::exists(dir.file(o.backup)));
  EXPECT_EQ(stfix::column(d, "log_ped", "CODIGO").size(), 2u);
}

TEST(Kelvasto, OrderLogInUseIsReportedAndNotReorganised) {
  testenv::TempDir dir;
  const std::string d = dir.path().string();
  makeLog(d);
  touch(dir.file("viejo.pdt"), 100);
  // While this holder is alive, log_ped is open shared, so kelvasto cannot use the log.
  stfix::LockHolder terminal(d, "log_ped", 1);  // keeps log_ped open shared
  std::string before = stfix::readFile(dir.file("log_ped.dbf"));
  std::string screen;
  ASSERT_EQ(stfix::runHeadless(d, stfix::bin("kelvasto"), "{Enter}", &screen), 0);
  // The order files are still erased and backed up; only the log steps are skipped.
  EXPECT_FALSE(fs::exists(dir.file("viejo.pdt")));
  EXPECT_EQ(backups(d).size(), 1u);
  EXPECT_NE(screen.find("en uso por otro programa"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("drenmax32"), std::string::npos);
  // The log's bytes are unchanged, so not even the deletion marks were written.
  EXPECT_EQ(stfix::readFile(dir.file("log_ped.dbf")), before);
}

TEST(Kelvasto, FileThatCannotBeErasedIsReportedAsKept) {
  testenv::TempDir dir;
  const std::string d = dir.path().string();
  makeLog(d);
  touch(dir.file("pegado.pdt"), 40);
  // An immutable file cannot be erased, not even by the superuser.
  if (testenv::runCommand("chattr +i '" + dir.file("pegado.pdt") + "' 2>/dev/null") != 0 ||
      ::unlink(dir.file("pegado.pdt").c_str()) == 0)
    GTEST_SKIP() << "no immutable files here";
  std::string screen;
  int rc = stfix::runHeadless(d, stfix::bin("kelvasto"), "{Enter}", &screen);
  // The flag is cleared before the expectations, so the temporary directory can be removed
  // whatever the outcome.
  testenv::runCommand("chattr -i '" + dir.file("pegado.pdt") + "'");
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(fs::exists(dir.file("pegado.pdt")));
  EXPECT_NE(screen.find("Queda! (no se pudo borrar)"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Se borra!"), std::string::npos) << screen;
}

TEST(Kelvasto, MissingOrderLogIsARunTimeErrorAfterTheFiles) {
  testenv::TempDir dir;
  touch(dir.file("viejo.pdt"), 100);
  // Exit status 1 comes from the missing log, yet the old file is already gone: files are handled
  // before the log is opened.
  EXPECT_EQ(stfix::runHeadless(dir.path().string(), stfix::bin("kelvasto"), "{Enter}"), 1);
  EXPECT_FALSE(fs::exists(dir.file("viejo.pdt")));
}

TEST(KelvastoProgram, RunsOnAPseudoTerminal) {
  testenv::TempDir dir;
  const std::string d = dir.path().string();
  makeLog(d);
  touch(dir.file("viejo.pdt"), 31);
  touch(dir.file("reciente.pdt"), 2);
  std::string out;
  // "\r" is the Enter key on a real terminal; the raw output is rendered into screen rows.
  ASSERT_EQ(stfix::runInPty(d, "kelvasto", "\r", &out), 0);
  auto screen = stfix::renderTerminal(out);
  // This guards the substr calls below against a short or missing listing row.
  ASSERT_GT(screen[2].size(), 20u);
  EXPECT_EQ(screen[1].substr(0, 13), "reciente.pdt ");
  EXPECT_EQ(screen[1].substr(screen[1].size() - 8), "  Queda!");
  EXPECT_EQ(screen[2].substr(0, 13), "viejo.pdt    ");
  // The 31-day file is erased and the 2-day file kept; the log again ends with 2 rows.
  EXPECT_EQ(screen[2].substr(screen[2].size() - 11), "  Se borra!");
  EXPECT_FALSE(fs::exists(dir.file("viejo.pdt")));
  EXPECT_TRUE(fs::exists(dir.file("reciente.pdt")));
  EXPECT_EQ(stfix::column(d, "log_ped", "CODIGO").size(), 2u);
}

}  // namespace
