// zembolinex: the start-date argument (a bad one is refused and changes
// nothing), the "OK" test, the date limit, and a record locked by a terminal.
#include "apps/small_tools/zembolinex.h"

#include <gtest/gtest.h>

#include "apps/small_tools/small_tools_rules.h"
#include "tests/apps/small_tools_fixture.h"

namespace {

using stfix::Value;
using tables::Date;
using tables::FieldDef;

// Only an eight-digit year-month-day that names a real calendar day is accepted. "20240229" falls
// in a leap year, while "20230229" does not.
TEST(ZembolinexRules, StartDateArgument) {
  struct Case {
    const char* arg;
    Date want;  // 0: refused
  } cases[] = {
      {"20230720", tables::makeDate(2023, 7, 20)},
      {"20240229", tables::makeDate(2024, 2, 29)},
      {"20230229", 0},  // no such day
      {"2023072", 0},
      {"202307201", 0},
      {"20-07-23", 0},
      {"20/07/2023", 0},
      {"", 0},
      {"        ", 0},
      {"2023O720", 0},
      {"-2023072", 0},
  };
  // A refused argument yields an empty optional, which value_or(0) turns into 0 so it can match
  // the table's 0.
  for (const Case& c : cases) {
    auto d = smalltools::parseStartDate(c.arg);
    EXPECT_EQ(d.value_or(0), c.want) << c.arg;
  }
}

// The test is case-sensitive and matches "OK" anywhere in the text, so "NOOK" passes while "ok",
// "Ok" and the empty string fail.
TEST(ZembolinexRules, OkTest) {
  EXPECT_TRUE(smalltools::holdsOK("OK"));
  EXPECT_TRUE(smalltools::holdsOK("Transaccion OK aceptada"));
  EXPECT_TRUE(smalltools::holdsOK("NOOK"));
  EXPECT_FALSE(smalltools::holdsOK("ok"));
  EXPECT_FALSE(smalltools::holdsOK("Ok"));
  EXPECT_FALSE(smalltools::holdsOK(""));
}

// Layout of traza.dbf: a date followed by five character fields with these widths.
std::vector<FieldDef> trazaFields() {
  return {{"FECHA", 'D', 8, 0},       {"GTIN", 'C', 14, 0},      {"COD_RESP", 'C', 6, 0},
          {"ORIGE_RESP", 'C', 10, 0}, {"MENS_RESP", 'C', 30, 0}, {"ARCH_ASO", 'C', 12, 0}};
}

Value d(int y, int m, int day) { return Value::date(tables::makeDate(y, m, day)); }

// Record by record: what the reset must do with it from 20/07/2023.
struct Row {
  // The values follow trazaFields order. The last row carries an extra leading "*DELETED*" value
  // ahead of its six fields.
  std::vector<Value> values;
  // Expected result of a run from 20/07/2023. True means COD_RESP, MENS_RESP and ARCH_ASO together
  // read "?" afterwards.
  bool reset;
};

// Nine records, four of them expected reset (B, F, G, I). These counts give the "9" and "4" that
// the default run prints.
std::vector<Row> rows() {
  auto t = [](const char* s) { return Value::text(s); };
  return {
      {{d(2023, 7, 19), t("A"), t("3005"), t("ANMAT"), t("Error"), t("X1.XML")},
       false},  // day before
      {{d(2023, 7, 20), t("B"), t("3005"), t("ANMAT"), t("Error"), t("X2.XML")},
       true},  // on the day
      {{d(2024, 1, 2), t("C"), t("0"), t("SNT"), t("Todo OK, aceptado"), t("X3.XML")},
       false},                                                                    // OK in message
      {{d(2024, 1, 2), t("D"), t("OK"), t(""), t(""), t("X4.XML")}, false},       // OK in code
      {{d(2024, 1, 2), t("E"), t("0"), t("OK SNT"), t(""), t("X5.XML")}, false},  // OK in origin
      {{d(2024, 1, 2), t("F"), t("0"), t("snt"), t("procesado ok"), t("X6.XML")},
       true},                                                        // lower case
      {{d(2024, 1, 2), t("G"), t(""), t(""), t(""), t("?")}, true},  // already reset
      {{Value::date(0), t("H"), t("9999"), t("RED"), t("time-out"), t("X8.XML")},
       false},  // empty date
      {{t("*DELETED*"), d(2024, 3, 1), t("I"), t("1"), t("RED"), t("x"), t("X9.XML")},
       true},  // deleted
  };
}

void makeTraza(const std::string& dir) {
  std::vector<std::vector<Value>> v;
  for (const Row& r : rows()) v.push_back(r.values);
  stfix::makeTable(dir, "traza.dbf", trazaFields(), v);
}

// For each record in order: a reset one must have its three reply fields joined into "?", and a
// kept one must not have ARCH_ASO set to "?". GTIN must stay filled either way.
void expectResets(const std::string& dir, const std::vector<bool>& want) {
  auto cod = stfix::column(dir, "traza", "COD_RESP");
  auto mens = stfix::column(dir, "traza", "MENS_RESP");
  auto arch = stfix::column(dir, "traza", "ARCH_ASO");
  auto gtin = stfix::column(dir, "traza", "GTIN");
  ASSERT_EQ(cod.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    if (want[i]) {
      EXPECT_EQ(cod[i] + mens[i] + arch[i], "?") << "record " << i + 1;
    } else {
      EXPECT_NE(arch[i], "?") << "record " << i + 1;
    }
    EXPECT_FALSE(gtin[i].empty()) << "other fields are kept";
  }
}

// No argument: the start date defaults to 20/07/23. The count row shows 9 records read and 4
// reset.
TEST(Zembolinex, ResetsFailedRepliesFromTheDefaultDate) {
  testenv::TempDir dir;
  makeTraza(dir.path().string());
  stfix::Session s(dir.path().string());
  ASSERT_EQ(smalltools::zembolinex(s.c, *s.con, {}), 0);
  EXPECT_EQ(s.row(0), "Desde 20/07/23 Hasta ahora");
  EXPECT_EQ(s.row(1), "     9      4");
  EXPECT_EQ(s.row(2), "Listo!");
  std::vector<bool> want;
  for (const Row& r : rows()) want.push_back(r.reset);
  expectResets(dir.path().string(), want);
}

// With no records the count row is not printed, and Listo! follows the heading directly.
TEST(Zembolinex, EmptyTableShowsHeadingAndListo) {
  testenv::TempDir dir;
  stfix::makeTable(dir.path().string(), "traza.dbf", trazaFields(), {});
  stfix::Session s(dir.path().string());
  ASSERT_EQ(smalltools::zembolinex(s.c, *s.con, {"20240101"}), 0);
  EXPECT_EQ(s.row(0), "Desde 01/01/24 Hasta ahora");
  EXPECT_EQ(s.row(1), "Listo!");
}

// Each argument runs the built program headless. Exit status 2, the message, no Listo! and an
// unchanged table byte for byte together show the run stopped before writing.
TEST(Zembolinex, BadStartDateIsRefusedAndNothingChanges) {
  for (const char* arg : {"2023-07-20", "hoy", "20231340", "'        '"}) {
    testenv::TempDir dir;
    makeTraza(dir.path().string());
    std::string before = stfix::readFile(dir.file("traza.dbf"));
    std::string screen;
    EXPECT_EQ(
        stfix::runHeadless(dir.path().string(), stfix::bin("zembolinex") + " " + arg, "", &screen),
        2)
        << arg;
    EXPECT_NE(screen.find("Fecha inválida"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Listo!"), std::string::npos);
    EXPECT_EQ(stfix::readFile(dir.file("traza.dbf")), before) << arg;
  }
}

// Record 2 (B, index 1) is held by another lock. It is still counted as read, 9, but left alone,
// so the resets drop from 4 to 3.
TEST(Zembolinex, LockedRecordIsSkippedAndNotCounted) {
  testenv::TempDir dir;
  makeTraza(dir.path().string());
  stfix::LockHolder terminal(dir.path().string(), "traza", 2);
  stfix::Session s(dir.path().string());
  smalltools::ZembolinexCounts n =
      smalltools::resetReplies(s.c, *s.con, tables::makeDate(2023, 7, 20));
  EXPECT_EQ(n.read, 9);
  EXPECT_EQ(n.reset, 3);
  std::vector<bool> want;
  for (const Row& r : rows()) want.push_back(r.reset);
  want[1] = false;
  expectResets(dir.path().string(), want);
}

// Same as above through a pseudo-terminal, with record 6 (F, index 5) locked: 9 read, 3 reset.
TEST(ZembolinexProgram, RunsOnAPseudoTerminalAroundALockedRecord) {
  testenv::TempDir dir;
  makeTraza(dir.path().string());
  stfix::LockHolder terminal(dir.path().string(), "traza", 6);
  std::string out;
  ASSERT_EQ(stfix::runInPty(dir.path().string(), "zembolinex 20230720", "", &out), 0);
  auto screen = stfix::renderTerminal(out);
  EXPECT_EQ(screen[0], "Desde 20/07/23 Hasta ahora");
  EXPECT_EQ(screen[1], "     9      3");
  EXPECT_EQ(screen[2], "Listo!");
  std::vector<bool> want;
  for (const Row& r : rows()) want.push_back(r.reset);
  want[5] = false;
  expectResets(dir.path().string(), want);
}

}  // namespace
