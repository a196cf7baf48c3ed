// Open, lock and append with retries against another process, the
// exclusive-use probe, the field test and the business date.
#include <gtest/gtest.h>

#include <regex>

#include "tables/xbase_text.h"
#include "toollib/clock.h"
#include "toollib/keywait.h"
#include "toollib/startup.h"
#include "toollib_fixture.h"

using tables::Value;

namespace {

// Shared mode and a day/month/year date style with '/' make the business date 16/12/26 appear as
// "16/12/26" in SYS_FEC and the contention log. The whole screen is then painted with rows of
// letters, so `before` shows whether a notice puts back what it covered.
class TableHelpers : public ::testing::Test {
 protected:
  void SetUp() override {
    p.c.settings.exclusive = false;
    p.c.settings.dateStyle = tables::DateStyle{tables::DateStyle::DMY, '/', false, 1933};
    dztest::makeTable("stock", {{"CODIGO", 'N', 7, 0, 0}, {"NOMBRE", 'C', 20, 0, 0}},
                      {{Value::number(1), Value::text("uno")},
                       {Value::number(2), Value::text("dos")},
                       {Value::number(3), Value::text("tres")}});
    dztest::makeDateTable(tables::makeDate(2026, 12, 16));
    // Something on screen that every notice must give back.
    for (int r = 0; r < 25; ++r) p.con->say(r, 0, std::string(80, char('a' + r % 26)));
    before = p.screen();
  }
  dztest::Program p;
  std::string before;
};

TEST_F(TableHelpers, NetuseAtFirstAttemptLeavesTheScreenAlone) {
  EXPECT_TRUE(dazad::NETUSE("stock"));
  EXPECT_EQ(p.c.areas().current().alias(), "STOCK");
  EXPECT_EQ(p.screen(), before);
  p.c.areas().current().close();
  EXPECT_TRUE(dazad::NETUSE("stock", "otro"));
  EXPECT_EQ(p.c.areas().current().alias(), "OTRO");
}

// Another process has the table exclusively: Esc among the first four
// attempts gives up quietly; from the fifth a notice is up until Esc.
TEST_F(TableHelpers, NetuseAgainstAnExclusiveHolderGivesUpWithEsc) {
  // The holder keeps stock exclusively. The script's third key is Esc, so it arrives within the
  // first four attempts, before any notice appears. That is why there is no dump and the screen is
  // unchanged.
  dztest::Holder holder(p.c.dataDir, "stock", true);
  p.keys("xy{Esc}");
  EXPECT_FALSE(dazad::NETUSE("stock"));
  EXPECT_FALSE(p.c.areas().current().used());
  EXPECT_EQ(p.screen(), before);

  // Four keys come before Esc, so the fifth attempt is reached and the notice is up. The Dump
  // captures it just before Esc gives up, and the screen is still restored afterwards.
  p.keys("abcd{Dump}{Esc}");
  EXPECT_FALSE(dazad::NETUSE("stock"));
  EXPECT_FALSE(p.c.areas().current().used());
  EXPECT_EQ(p.screen(), before);
  ASSERT_EQ(p.dev->dumps().size(), 1u);
  const std::string& notice = p.dev->dumps()[0];
  EXPECT_NE(notice.find(" Tránsito Pesado En La Red "), std::string::npos);
  EXPECT_NE(notice.find("Archivo: stock"), std::string::npos);
  EXPECT_NE(notice.find("En Uso Exclusivo Por Otro Usuario"), std::string::npos);
  EXPECT_NE(notice.find("Reintentando...   (NetUse)"), std::string::npos);
  EXPECT_NE(notice.find("(<Esc> Interrumpe)"), std::string::npos);
}

TEST_F(TableHelpers, NetuseOpensWhenTheHolderLetsGo) {
  // This holder lets go during the retries. The attempts get past the fourth, so the notice is
  // dumped once, and then the open succeeds with the notice gone.
  dztest::Holder holder(p.c.dataDir, "stock", true, 0, 300);
  p.keys("abcd{Dump}");
  EXPECT_TRUE(dazad::NETUSE("stock"));
  EXPECT_TRUE(p.c.areas().current().used());
  ASSERT_EQ(p.dev->dumps().size(), 1u);
  EXPECT_NE(p.dev->dumps()[0].find("Reintentando...   (NetUse)"), std::string::npos);
  EXPECT_EQ(p.screen(), before);
}

// A record lock held elsewhere through ten attempts: the notice is up from
// the fifth, one contention record is written, and the screen comes back.
TEST_F(TableHelpers, Rbloqueo2WaitsForARecordHeldElsewhere) {
  dztest::Holder holder(p.c.dataDir, "stock", false, 2);
  p.c.memvars.assign("_TERM", Value::number(7));
  tables::Frame main("PRUEBA");
  main.line(42);
  ASSERT_TRUE(dazad::NETUSE("stock"));
  auto& wa = p.c.areas().current();
  wa.go(2);
  // The hook lambda captures nothing, so the state it reads lives in statics, which are reset for
  // each run.
  static int steps;
  static std::string noticeRow20, noticeRow22;
  static dztest::Holder* h;
  static dztest::Program* prog;
  steps = 0;
  h = &holder;
  prog = &p;
  // Each wait between attempts ends with WS("1").
  dazad::hooks().ws = [](std::string_view state) {
    if (state != "1") return 0;
    ++steps;
    // The notice is up by the first WS("1") call, so rows 20 and 22 are copied then. Releasing on
    // the sixth call lets the next attempt, the tenth, succeed, which is why exactly six calls are
    // expected.
    if (steps == 1) {
      noticeRow20 = prog->row(20);
      noticeRow22 = prog->row(22);
    }
    if (steps == 6) h->release();  // attempt 10 succeeds
    return 0;
  };
  EXPECT_TRUE(dazad::RBLOQUEO2());
  dazad::hooks().ws = nullptr;
  EXPECT_EQ(steps, 6);
  EXPECT_TRUE(wa.recordLocked());
  EXPECT_NE(noticeRow20.find("Archivo: STOCK.DBF"), std::string::npos) << noticeRow20;
  EXPECT_NE(noticeRow22.find("Reintentando...   (Rbloqueo2)"), std::string::npos) << noticeRow22;
  EXPECT_EQ(p.screen(), before);
  // The expected record has three parts: the date-table date and time, then the terminal
  // right-aligned in two columns, then the chain innermost first. The chain is RBLOQUEO2 at any
  // line, then PRUEBA at 42, and a blank line ends it.
  std::string log = p.file("log_rbl2.txt");
  EXPECT_TRUE(
      std::regex_match(log, std::regex("16/12/26\\|\\d\\d:\\d\\d:\\d\\d\\| 7\r\n"
                                       "Llamada desde: RBLOQUEO2      \\( {0,5}\\d{1,6}\\)  \r\n"
                                       "Llamada desde: PRUEBA         \\(    42\\)  \r\n"
                                       "\r\n")))
      << log;
}

TEST_F(TableHelpers, Rbloqueo2OnAnExclusiveTableIsImmediate) {
  // On a table opened exclusively, both lock calls succeed at once, with no waiting, no log and no
  // notice.
  p.c.settings.exclusive = true;
  ASSERT_TRUE(dazad::NETUSE("stock"));
  EXPECT_TRUE(dazad::RBLOQUEO2());
  EXPECT_TRUE(dazad::RBLOQUEO());
  EXPECT_FALSE(p.exists("log_rbl2.txt"));
  EXPECT_EQ(p.screen(), before);
}

// At the end of the table there is no record to lock: RBLOQUEO2 returns at
// once, shared or exclusive, with no notice and no contention record.
TEST_F(TableHelpers, Rbloqueo2AtTheEndOfTheTableReturns) {
  // The counter is static because the hook captures nothing. It throws after ten waits, so a lock
  // loop that never ends fails the test instead of hanging it.
  static int waits;
  dazad::hooks().ws = [](std::string_view state) {
    if (state == "1" && ++waits > 10) throw std::runtime_error("RBLOQUEO2 kept waiting");
    return 0;
  };
  for (bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    waits = 0;
    p.c.settings.exclusive = exclusive;
    ASSERT_TRUE(dazad::NETUSE("stock"));
    auto& wa = p.c.areas().current();
    // Skipping past the last record leaves the table at end of file, with no current record to
    // lock.
    wa.goBottom();
    wa.skip();
    ASSERT_TRUE(wa.eof());
    EXPECT_TRUE(dazad::RBLOQUEO2());
    EXPECT_EQ(waits, 0);
    if (!exclusive) {  // nothing was locked
      EXPECT_FALSE(wa.recordLocked());
    }
    wa.close();
  }
  dazad::hooks().ws = nullptr;
  EXPECT_FALSE(p.exists("log_rbl2.txt"));
  EXPECT_EQ(p.screen(), before);
}

TEST_F(TableHelpers, EnUsoTellsAnotherProgramsOpen) {
  EXPECT_FALSE(dazad::EN_USO("stock.dbf"));
  // EN_USO takes the exact file name, so "stock" without an extension matches no file, even while
  // another process holds stock.dbf.
  EXPECT_FALSE(dazad::EN_USO("stock"));  // no file of that exact name
  EXPECT_FALSE(dazad::EN_USO("nada.dbf"));
  {
    // A shared hold by another process is enough for EN_USO to report the table in use. The test's
    // own areas stay unused.
    dztest::Holder holder(p.c.dataDir, "stock", false);
    EXPECT_TRUE(dazad::EN_USO("stock.dbf"));
    EXPECT_FALSE(dazad::EN_USO("stock"));
  }
  EXPECT_FALSE(p.c.areas().current().used());
}

TEST_F(TableHelpers, HayCampoAnyCaseAndAlias) {
  ASSERT_TRUE(dazad::NETUSE("stock"));
  EXPECT_TRUE(dazad::HAY_CAMPO("codigo"));
  EXPECT_TRUE(dazad::HAY_CAMPO("Nombre"));
  EXPECT_FALSE(dazad::HAY_CAMPO("precio"));
  // Selecting area 0 moves to an unused area, so the second open does not replace stock. HAY_CAMPO
  // checks the current area unless an alias is given, and with an alias it leaves the current area
  // unchanged.
  p.c.areas().select(0);
  ASSERT_TRUE(dazad::NETUSE("fec_sys"));
  EXPECT_FALSE(dazad::HAY_CAMPO("codigo"));
  EXPECT_TRUE(dazad::HAY_CAMPO("CODIGO", "stock"));
  EXPECT_EQ(p.c.areas().current().alias(), "FEC_SYS");
}

TEST_F(TableHelpers, Date1ReadsTheDateTableEveryCall) {
  p.c.areas().select(0);
  ASSERT_TRUE(dazad::NETUSE("stock"));
  // DATE1 reads the date table without disturbing the caller. STOCK stays current, and firstFree
  // of 2 shows that only stock's area is still in use afterwards.
  EXPECT_EQ(dazad::DATE1(), tables::makeDate(2026, 12, 16));
  EXPECT_EQ(p.c.memvars.find("SYS_FEC")->str(), "16/12/26");
  EXPECT_EQ(p.c.areas().current().alias(), "STOCK");
  EXPECT_EQ(p.c.areas().firstFree(), 2);
  {
    // While another process holds the date table exclusively, Esc abandons the open, and DATE1
    // falls back to the clock's date.
    dztest::Holder holder(p.c.dataDir, "fec_sys", true);
    p.keys("{Esc}");
    EXPECT_EQ(dazad::DATE1(), dazad::clock().today());
  }
  // ARCH_FECHA points DATE1 at another table. That table has no records, so the empty date comes
  // back.
  p.c.memvars.assign("ARCH_FECHA", Value::text("otra_fec"));
  dztest::makeTable("otra_fec", {{"FECHA", 'D', 8, 0, 0}}, {});
  EXPECT_EQ(dazad::DATE1(), tables::kEmptyDate);
}

TEST_F(TableHelpers, CerrartodoClosesEveryArea) {
  ASSERT_TRUE(dazad::NETUSE("stock"));
  p.c.areas().select(0);
  ASSERT_TRUE(dazad::NETUSE("fec_sys"));
  // firstFree returning to 1 and area 2 being unused show that both areas were closed.
  dazad::CERRARTODO();
  EXPECT_EQ(p.c.areas().firstFree(), 1);
  EXPECT_FALSE(p.c.areas().area(2).used());
}

// The append keeps trying and logs each refusal; the program is not ended
// before the 20th.
TEST_F(TableHelpers, ApendizarAddsALockedRecord) {
  // The three existing records make the appended one number 4. It is left locked, and since
  // nothing refused the append, no log is written.
  ASSERT_TRUE(dazad::NETUSE("stock"));
  EXPECT_TRUE(dazad::APENDIZAR());
  auto& wa = p.c.areas().current();
  EXPECT_EQ(wa.recno(), 4u);
  EXPECT_TRUE(wa.recordLocked());
  EXPECT_FALSE(p.exists("log_appe.txt"));
}

}  // namespace
