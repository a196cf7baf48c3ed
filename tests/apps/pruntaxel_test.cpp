// pruntaxel: the antibiotic family test, the counters every tenth record,
// the mark with and without an argument, and a record locked by a terminal.
#include "apps/small_tools/pruntaxel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "apps/small_tools/small_tools_rules.h"
#include "tests/apps/small_tools_fixture.h"

namespace {

using stfix::Value;
using tables::FieldDef;

// The cases show that leading blanks and zeros are passed over and that the digits are read up to
// the first non-digit. So "271x" reads 271, "27 1" reads 27 and "2710" reads 2710. Empty text,
// blanks, a leading letter or sign, and a run of digits far too long all give false.
TEST(PruntaxelRules, AntibioticFamilyParsing) {
  struct Case {
    const char* familia;
    bool antibiotic;
  } cases[] = {
      {"271", true},
      {"  271", true},
      {"0271", true},
      {"271  ", true},
      {"00271", true},
      {"271x", true},
      {"4", true},
      {"1129", true},
      {"1069", true},
      {"", false},
      {"     ", false},
      {"A271", false},
      {"2710", false},
      {"27 1", false},
      {"-4", false},
      {"0", false},
      {"270", false},
      {"99999", false},
      {"12345678901234567890271", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(smalltools::isAntibioticFamily(c.familia), c.antibiotic) << c.familia;
  // Every listed family code, written as plain decimal text, must be accepted.
  for (long code : smalltools::kAntibioticFamilies)
    EXPECT_TRUE(smalltools::isAntibioticFamily(std::to_string(code))) << code;
}

// The argument is a count that includes the program name. 1 (no argument) gives "N", and anything
// above it gives "3". counterLine puts the first number in six places, shown as asterisks when it
// does not fit, and the second right-aligned in seven.
TEST(PruntaxelRules, MarkDependsOnlyOnThePresenceOfAnArgument) {
  EXPECT_EQ(smalltools::markFor(1), "N");
  EXPECT_EQ(smalltools::markFor(2), "3");
  EXPECT_EQ(smalltools::markFor(5), "3");
  EXPECT_EQ(smalltools::counterLine(1234567, 3), "******      3");
}

// VL is the mark column. Every product starts with "S" there.
std::vector<FieldDef> productFields() {
  return {
      {"CODIGO", 'N', 7, 0}, {"DESCRIP", 'C', 20, 0}, {"FAMILIA", 'C', 5, 0}, {"VL", 'C', 1, 0}};
}

// `n` products; every third one (1, 4, 7...) an antibiotic, record 2 deleted.
void makeProducts(const std::string& dir, int n) {
  // Codes with i % 3 == 1 get " 0271", a family that passes the antibiotic test with its blank and
  // zero. The rest get "2710", which fails it.
  std::vector<std::vector<Value>> rows;
  for (int i = 1; i <= n; ++i) {
    std::vector<Value> r = {Value::number(i),
                            Value::text(tables::CP("PRODUCTO Ñ ") + std::to_string(i)),
                            Value::text(i % 3 == 1 ? " 0271" : "2710"), Value::text("S")};
    if (i == 2) r.insert(r.begin(), Value::text("*DELETED*"));
    rows.push_back(r);
  }
  stfix::makeTable(dir, "producto.dbf", productFields(), rows);
}

// The read counter runs one ahead of the records handled, so 9 records already reach 10 and show 3
// antibiotics (1, 4, 7). 8 records never reach 10 and leave row 0 blank. 25 records last show at
// 20, after records 1 to 19, which hold 7 antibiotics.
TEST(Pruntaxel, CountersEveryTenthRecord) {
  struct Case {
    int records;
    std::string row0;  // what row 0 shows at the end
    int listoRow;
  } cases[] = {
      {0, "", 1},
      {8, "", 1},
      {9, "     3     10", 1},
      {10, "     3     10", 1},
      {25, "     7     20", 1},
  };
  for (const Case& k : cases) {
    testenv::TempDir dir;
    makeProducts(dir.path().string(), k.records);
    stfix::Session s(dir.path().string());
    ASSERT_EQ(smalltools::pruntaxel(s.c, *s.con, {}), 0);
    EXPECT_EQ(s.row(0), k.row0) << k.records;
    EXPECT_EQ(s.row(k.listoRow), "Listo!") << k.records;
  }
}

// Any argument at all gives "3", even an empty one or "N". Only no argument gives "N". The column
// also holds the deleted record 2, so it has seven entries.
TEST(Pruntaxel, MarksEveryAntibioticDeletedOnesIncluded) {
  struct Case {
    std::vector<std::string> args;
    const char* mark;
  } cases[] = {{{}, "N"}, {{"N"}, "3"}, {{""}, "3"}, {{"X", "Y"}, "3"}};
  for (const Case& k : cases) {
    testenv::TempDir dir;
    makeProducts(dir.path().string(), 7);
    stfix::Session s(dir.path().string());
    ASSERT_EQ(smalltools::pruntaxel(s.c, *s.con, k.args), 0);
    auto vl = stfix::column(dir.path().string(), "producto", "VL");
    EXPECT_EQ(vl, (std::vector<std::string>{k.mark, "S", "S", k.mark, "S", "S", k.mark}));
  }
}

// Another holder locks record 4. The 10 records give a read count of 11. All four antibiotics (1,
// 4, 7, 10) are counted, but only the three unlocked ones are written.
TEST(Pruntaxel, LockedRecordKeepsItsMarkAndStillCounts) {
  testenv::TempDir dir;
  makeProducts(dir.path().string(), 10);
  stfix::LockHolder terminal(dir.path().string(), "producto", 4);
  stfix::Session s(dir.path().string());
  smalltools::PruntaxelCounts n = smalltools::markAntibiotics(s.c, *s.con, "3");
  EXPECT_EQ(n.read, 11);
  EXPECT_EQ(n.antibiotics, 4);
  EXPECT_EQ(n.marked, 3);
  auto vl = stfix::column(dir.path().string(), "producto", "VL");
  EXPECT_EQ(vl[0], "3");
  EXPECT_EQ(vl[3], "S");  // locked by the terminal
  EXPECT_EQ(vl[6], "3");
  EXPECT_EQ(vl[9], "3");
}

// A run over products that already carry the mark writes nothing: neither
// a record nor the header (the file keeps its bytes and its time), and a
// product whose mark differs is still written.
TEST(Pruntaxel, AMarkAlreadyThereIsNotWrittenAgain) {
  testenv::TempDir dir;
  const std::string d = dir.path().string();
  makeProducts(d, 7);
  {
    stfix::Session s(d);
    ASSERT_EQ(smalltools::markAntibiotics(s.c, *s.con, "3").marked, 3);
  }
  namespace fs = std::filesystem;
  const fs::path table = dir.path() / "producto.dbf";
  // Setting the time back a day means a rewrite, even in the same second, would show up as a
  // changed time.
  const auto old = fs::last_write_time(table) - std::chrono::hours(24);
  fs::last_write_time(table, old);
  const std::string bytes = stfix::readFile(table.string());
  {
    stfix::Session s(d);
    smalltools::PruntaxelCounts n = smalltools::markAntibiotics(s.c, *s.con, "3");
    EXPECT_EQ(n.antibiotics, 3);
    EXPECT_EQ(n.marked, 0);
  }
  EXPECT_EQ(stfix::readFile(table.string()), bytes);
  EXPECT_EQ(fs::last_write_time(table), old);
  {
    stfix::Session s(d);
    // A different mark still rewrites each of the three antibiotics.
    EXPECT_EQ(smalltools::markAntibiotics(s.c, *s.con, "N").marked, 3);
  }
  EXPECT_EQ(stfix::column(d, "producto", "VL")[3], "N");
}

// Another context holds producto exclusively. The program still ends with status 0 and "Listo!",
// and no mark is written. The other context closes it under its own Activate.
TEST(Pruntaxel, TableHeldExclusivelyChangesNothing) {
  testenv::TempDir dir;
  makeProducts(dir.path().string(), 4);
  tables::Context other;
  {
    tables::Context::Activate a(other);
    other.dataDir = dir.path().string();
    ASSERT_TRUE(other.areas().current().use("producto", {}, tables::OpenMode::Exclusive));
  }
  std::string screen;
  EXPECT_EQ(stfix::runHeadless(dir.path().string(), stfix::bin("pruntaxel"), "", &screen), 0);
  EXPECT_NE(screen.find("Listo!"), std::string::npos);
  {
    tables::Context::Activate a(other);
    other.areas().closeAll();
  }
  EXPECT_EQ(stfix::column(dir.path().string(), "producto", "VL")[0], "S");
}

// With no producto.dbf in the directory the program ends with status 1.
TEST(Pruntaxel, MissingProductMasterIsARunTimeError) {
  testenv::TempDir dir;
  EXPECT_EQ(stfix::runHeadless(dir.path().string(), stfix::bin("pruntaxel")), 1);
}

// The real program, on a real terminal, while another process holds the
// lock of one antibiotic.
TEST(PruntaxelProgram, RunsOnAPseudoTerminalAroundALockedRecord) {
  // Record 7 is an antibiotic, and another process holds its lock while the program runs.
  testenv::TempDir dir;
  makeProducts(dir.path().string(), 30);
  stfix::LockHolder terminal(dir.path().string(), "producto", 7);
  std::string out;
  ASSERT_EQ(stfix::runInPty(dir.path().string(), "pruntaxel X", "", &out), 0);
  auto screen = stfix::renderTerminal(out);
  EXPECT_EQ(screen[0],
            "    10     30");  // 10 antibiotics by the 29th record, the locked one included
  EXPECT_EQ(screen[1], "Listo!");
  auto vl = stfix::column(dir.path().string(), "producto", "VL");
  for (int i = 0; i < 30; ++i) {
    // Codes 1, 4, 7 and so on are the antibiotics. Every one of them should carry "3" except the
    // locked record 7, which keeps its "S".
    const char* want = (i + 1) % 3 == 1 && i + 1 != 7 ? "3" : "S";
    EXPECT_EQ(vl[size_t(i)], want) << "record " << i + 1;
  }
}

}  // namespace
