// The price-change journal: the pair of fields per item, offers split into
// kind and amount, the common fields, and the FEC_ACTU stamp rules; entries
// written whole or not at all. The business date it records (DATE1), with
// its fall-back to the computer's date.
#include "toollib/price_journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "tables/error.h"
#include "tables/xbase_text.h"
#include "toollib/clock.h"
#include "toollib/startup.h"
#include "toollib_fixture.h"

using tables::Value;

namespace {

class Journal : public ::testing::Test {
 protected:
  void SetUp() override {
    p.c.settings.exclusive = false;
    dztest::makeDateTable(day);
    dazad::createPriceJournal(p.c.dataDir);
    dztest::makeTable(
        "producto",
        {{"CODIGO", 'N', 7, 0, 0}, {"CODIGO2", 'N', 6, 0, 0}, {"FEC_ACTU", 'D', 8, 0, 0}},
        {{Value::number(1), Value::number(0), Value()},
         {Value::number(2), Value::number(1234), Value()},
         {Value::number(3), Value::number(70000), Value()},
         {Value::number(4), Value::number(70001), Value()}});
  }
  // The journal's records, read back.
  std::vector<std::map<std::string, Value>> entries() {
    std::vector<std::map<std::string, Value>> out;
    tables::Context c2;
    tables::Context::Activate a(c2);
    c2.dataDir = p.c.dataDir;
    auto& wa = c2.areas().current();
    wa.use("log_pre", {}, tables::OpenMode::Shared);
    for (wa.goTop(); !wa.eof(); wa.skip()) {
      std::map<std::string, Value> r;
      for (int i = 0; i < wa.fieldCount(); ++i) r[wa.field(i).name] = wa.get(i);
      out.push_back(r);
    }
    wa.close();
    return out;
  }
  const tables::Date day = tables::makeDate(2026, 12, 16);
  dztest::Program p;
};

TEST_F(Journal, StampsProductsOutsideTheManualOnly) {
  p.c.areas().current().use("producto", {}, tables::OpenMode::Shared);
  auto& wa = p.c.areas().current();
  struct Case {
    uint32_t recno;
    bool stamped;
  } cases[] = {{1, true}, {2, false}, {3, false}, {4, true}};
  for (const auto& c : cases) {
    wa.go(c.recno);
    ASSERT_TRUE(wa.lockRecord());
    dazad::IN_LOG_PRE(wa.get("CODIGO").num(), "VENTA", Value::number(10), Value::number(12.5), -2);
    EXPECT_EQ(p.c.areas().current().alias(), "PRODUCTO");
    EXPECT_EQ(wa.get("FEC_ACTU").date(), c.stamped ? day : tables::kEmptyDate) << c.recno;
    wa.unlock();
  }
  // Another table current: nothing is stamped anywhere.
  p.c.areas().select(0);
  p.c.areas().current().use("fec_sys", "FECHAS");
  dazad::IN_LOG_PRE(9, "COSTO", Value::number(1), Value::number(2), 15, "L1");
  auto e = entries();
  ASSERT_EQ(e.size(), 5u);
  EXPECT_EQ(e[0]["CODIGO"].num(), 1);
  EXPECT_EQ(e[0]["VENTA_VIE"].num(), 10);
  EXPECT_EQ(e[0]["VENTA_NUE"].num(), 12.5);
  EXPECT_EQ(e[0]["VENDEDOR"].num(), -2);
  EXPECT_EQ(e[0]["FECHA"].date(), day);
  EXPECT_EQ(e[0]["HORA"].str().size(), 8u);
  EXPECT_EQ(e[4]["COSTO_NUE"].num(), 2);
  EXPECT_EQ(e[4]["VENTA_NUE"].num(), 0);
  EXPECT_EQ(tables::rtrim(e[4]["LISTA"].str()), "L1");
}

TEST_F(Journal, OffersAndUnknownItems) {
  dazad::IN_LOG_PRE(7, "OFERTA1", Value::text("A" + tables::str(12.5, 9, 2)),
                    Value::text("B" + tables::str(10, 9, 2)), 3);
  dazad::IN_LOG_PRE(8, "OFERTA2x", Value::text("C5"), Value::text("D7.25"), 3);
  dazad::IN_LOG_PRE(9, "OTRA", Value::number(1), Value::number(2), 3);
  auto e = entries();
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0]["OFE1_VIE"].num(), 12.5);
  EXPECT_EQ(e[0]["OFE1_NUE"].num(), 10);
  EXPECT_EQ(e[0]["DET"].str(), "AB");
  EXPECT_EQ(e[1]["OFE2_VIE"].num(), 5);
  EXPECT_EQ(e[1]["OFE2_NUE"].num(), 7.25);
  EXPECT_EQ(e[1]["DET"].str(), "CD");
  EXPECT_EQ(e[2]["CODIGO"].num(), 9);
  EXPECT_EQ(e[2]["VENDEDOR"].num(), 3);
  for (const char* f : {"VENTA_NUE", "COSTO_NUE", "MARGEN_NUE", "OFE1_NUE", "OFE2_NUE"})
    EXPECT_EQ(e[2][f].num(), 0) << f;
  EXPECT_EQ(p.c.areas().firstFree(), 1);
}

// Another terminal (a context of its own) appends a journal entry for
// `codigo` the usual way: a blank record, then its field.
void appendFromAnotherTerminal(const std::string& dataDir, double codigo) {
  tables::Context c2;
  tables::Context::Activate a(c2);
  c2.dataDir = dataDir;
  auto& j = c2.areas().current();
  ASSERT_TRUE(j.use("log_pre", {}, tables::OpenMode::Shared));
  ASSERT_TRUE(j.append());
  j.put("CODIGO", Value::number(codigo));
  j.close();
}

// Kept open across a run's entries, the journal still shows every entry to
// the other terminals as soon as it is written, takes their entries in
// between without writing over them, and opens again after everything was
// closed. The caller's selected area stays as it was, a free one included.
TEST_F(Journal, KeptOpenEveryEntryIsSeenAtOnceAndNoneIsWrittenOver) {
  auto& wa = p.c.areas().current();
  wa.use("producto", {}, tables::OpenMode::Shared);
  auto otherTerminalAppends = [&](double codigo) {
    appendFromAnotherTerminal(p.c.dataDir, codigo);
  };
  std::string journal;
  {
    dazad::PriceJournalKeptOpen kept;
    wa.go(1);
    ASSERT_TRUE(wa.lockRecord());
    dazad::IN_LOG_PRE(1, "VENTA", Value::number(10), Value::number(11), -2);
    EXPECT_EQ(wa.get("FEC_ACTU").date(), day);
    wa.unlock();
    EXPECT_EQ(p.c.areas().current().alias(), "PRODUCTO");
    auto e = entries();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0]["VENTA_NUE"].num(), 11);
    wa.go(2);  // in the price manual: nothing to stamp
    otherTerminalAppends(77);
    dazad::IN_LOG_PRE(2, "COSTO", Value::number(5), Value::number(6), -2);
    otherTerminalAppends(78);
    dazad::IN_LOG_PRE(3, "COSTO", Value::number(6), Value::number(7), -2);
    EXPECT_EQ(entries().size(), 5u);
    // An entry that cannot be written whole: nothing appended, the journal
    // still open for the next one.
    journal = p.file("log_pre.dbf");
    EXPECT_THROW(dazad::IN_LOG_PRE(4, "VENTA", Value::number(1), Value::number(1e10), -2),
                 tables::RuntimeError);
    EXPECT_EQ(p.file("log_pre.dbf"), journal);
    // Every area closed (CERRARTODO) and a free one selected.
    p.c.areas().closeAll();
    p.c.areas().select(1);
    dazad::IN_LOG_PRE(5, "VENTA", Value::number(1), Value::number(2), -2);
    EXPECT_EQ(p.c.areas().selected(), 1);
    EXPECT_FALSE(p.c.areas().current().used());
    EXPECT_EQ(entries().size(), 6u);
  }
  EXPECT_EQ(p.c.areas().firstFree(), 1);  // the journal closed with its holder
  auto e = entries();
  ASSERT_EQ(e.size(), 6u);
  const double codes[] = {1, 77, 2, 78, 3, 5};
  for (size_t i = 0; i < e.size(); ++i) EXPECT_EQ(e[i]["CODIGO"].num(), codes[i]) << i;
  EXPECT_EQ(e[2]["COSTO_NUE"].num(), 6);
}

// With the journal kept open the business date table is kept open too, yet
// each entry carries the date the table holds at that moment: changed in
// place by another terminal, replaced by a new file, gone (the computer's
// date, as DATE1 gives it), named otherwise by ARCH_FECHA.
TEST_F(Journal, KeptOpenEachEntryTakesTheBusinessDateOfItsMoment) {
  const tables::Date next = day + 1, other = day + 7;
  struct Case {
    const char* name;
    std::function<void()> change;
    tables::Date want;
  };
  auto rewriteInPlace = [&](tables::Date d) {
    tables::Context c2;
    tables::Context::Activate a(c2);
    c2.dataDir = p.c.dataDir;
    auto& wa = c2.areas().current();
    ASSERT_TRUE(wa.use("fec_sys", {}, tables::OpenMode::Shared));
    ASSERT_TRUE(wa.lockRecord());
    wa.put("FECHA", Value::date(d));
    wa.close();
  };
  std::vector<Case> cases = {
      {"changed in place", [&] { rewriteInPlace(next); }, next},
      {"replaced by a new file",
       [&] {
         std::filesystem::path d(p.c.dataDir);
         std::filesystem::rename(d / "fec_sys.dbf", d / "viejo.dbf");
         dztest::makeDateTable(other);
       },
       other},
      {"gone", [&] { std::filesystem::remove(p.dir.file("fec_sys.dbf")); }, dazad::clock().today()},
      {"back", [&] { dztest::makeDateTable(day); }, day},
      {"another table named",
       [&] {
         dztest::makeTable("fecha_b", {{"FECHA", 'D', 8, 0, 0}}, {{Value::date(next)}});
         p.c.memvars.assign("ARCH_FECHA", Value::text("FECHA_B"));
       },
       next},
  };
  p.c.areas().select(0);
  p.c.areas().current().use("producto", {}, tables::OpenMode::Shared);
  p.c.areas().current().go(2);  // in the price manual: nothing to stamp
  {
    dazad::PriceJournalKeptOpen kept;
    dazad::IN_LOG_PRE(1, "VENTA", Value::number(1), Value::number(2), -2);
    for (const auto& k : cases) {
      k.change();
      dazad::IN_LOG_PRE(2, "VENTA", Value::number(1), Value::number(2), -2);
      EXPECT_EQ(entries().back()["FECHA"].date(), k.want) << k.name;
      EXPECT_EQ(p.c.areas().current().alias(), "PRODUCTO") << k.name;
    }
  }
  EXPECT_EQ(entries().front()["FECHA"].date(), day);
  EXPECT_EQ(p.c.areas().firstFree(), 2);  // journal and date table closed
}

// The date table rewritten in place by another terminal again and again,
// each time just after an entry (within the same tick of the file's
// stamps): every entry still carries the date of its moment.
TEST_F(Journal, KeptOpenADateChangedAgainAtOnceIsStillSeen) {
  p.c.areas().select(0);
  p.c.areas().current().use("producto", {}, tables::OpenMode::Shared);
  p.c.areas().current().go(2);  // in the price manual: nothing to stamp
  std::vector<tables::Date> want;
  {
    dazad::PriceJournalKeptOpen kept;
    for (int i = 0; i < 12; ++i) {
      tables::Date d = day + i % 3;
      {
        tables::Context c2;
        tables::Context::Activate a(c2);
        c2.dataDir = p.c.dataDir;
        auto& wa = c2.areas().current();
        ASSERT_TRUE(wa.use("fec_sys", {}, tables::OpenMode::Shared));
        ASSERT_TRUE(wa.lockRecord());
        wa.put("FECHA", Value::date(d));
        wa.unlock();
      }
      dazad::IN_LOG_PRE(i, "VENTA", Value::number(1), Value::number(2), -2);
      want.push_back(d);
    }
  }
  auto e = entries();
  ASSERT_EQ(e.size(), want.size());
  for (size_t i = 0; i < e.size(); ++i) EXPECT_EQ(e[i]["FECHA"].date(), want[i]) << i;
}

// The entries of a batch: checked and the product stamped at once, written
// only by publish (all together, after the other terminals' entries of the
// meantime, none over them), with the business date of the first; a run-time
// error drops those not yet published; a batch ended without publish
// publishes what is left.
TEST_F(Journal, ABatchAppendsItsEntriesTogetherWhenPublished) {
  auto& wa = p.c.areas().current();
  wa.use("producto", {}, tables::OpenMode::Shared);
  auto otherTerminalAppends = [&](double codigo) {
    appendFromAnotherTerminal(p.c.dataDir, codigo);
  };
  auto changeDate = [&](tables::Date d) {
    tables::Context c2;
    tables::Context::Activate a(c2);
    c2.dataDir = p.c.dataDir;
    auto& f = c2.areas().current();
    ASSERT_TRUE(f.use("fec_sys", {}, tables::OpenMode::Shared));
    ASSERT_TRUE(f.lockRecord());
    f.put("FECHA", Value::date(d));
    f.close();
  };
  {
    dazad::PriceJournalKeptOpen kept;
    wa.go(2);  // in the price manual: nothing to stamp
    dazad::IN_LOG_PRE(1, "VENTA", Value::number(1), Value::number(2), -2);  // no batch
    {
      dazad::PriceJournalBatch batch;
      wa.go(1);
      ASSERT_TRUE(wa.lockRecord());
      std::string journal = p.file("log_pre.dbf");
      dazad::IN_LOG_PRE(1, "VENTA", Value::number(10), Value::number(11), -2);
      changeDate(day + 1);
      dazad::IN_LOG_PRE(1, "COSTO", Value::number(5), Value::number(6), -2);
      // A value the journal cannot hold: a run-time error, nothing gathered.
      EXPECT_THROW(dazad::IN_LOG_PRE(1, "VENTA", Value::number(1), Value::number(1e10), -2),
                   tables::RuntimeError);
      EXPECT_EQ(batch.pending(), 2u);
      EXPECT_EQ(p.file("log_pre.dbf"), journal);  // nothing written yet
      EXPECT_EQ(wa.get("FEC_ACTU").date(), day);  // stamped at once
      EXPECT_EQ(p.c.areas().current().alias(), "PRODUCTO");
      otherTerminalAppends(77);
      wa.flush();
      batch.publish();
      EXPECT_EQ(batch.pending(), 0u);
      EXPECT_EQ(p.c.areas().current().alias(), "PRODUCTO");
      EXPECT_EQ(entries().size(), 4u);
      wa.unlock();
      // The next batch reads the business date again.
      wa.go(2);
      dazad::IN_LOG_PRE(2, "VENTA", Value::number(3), Value::number(4), -2);
    }  // ended without publish: published
    EXPECT_EQ(entries().size(), 5u);
    // Ended by a run-time error: what was gathered is dropped.
    std::string journal = p.file("log_pre.dbf");
    try {
      dazad::PriceJournalBatch batch;
      dazad::IN_LOG_PRE(3, "VENTA", Value::number(3), Value::number(4), -2);
      tables::fail("test", "producto", "the change failed");
    } catch (const tables::RuntimeError&) {
    }
    EXPECT_EQ(p.file("log_pre.dbf"), journal);
  }
  auto e = entries();
  ASSERT_EQ(e.size(), 5u);
  const double codes[] = {1, 77, 1, 1, 2};
  for (size_t i = 0; i < e.size(); ++i) EXPECT_EQ(e[i]["CODIGO"].num(), codes[i]) << i;
  EXPECT_EQ(e[2]["VENTA_NUE"].num(), 11);
  EXPECT_EQ(e[3]["COSTO_NUE"].num(), 6);
  EXPECT_EQ(e[2]["FECHA"].date(), day);
  EXPECT_EQ(e[3]["FECHA"].date(), day);  // the batch's date, read for its first entry
  EXPECT_EQ(e[4]["FECHA"].date(), day + 1);
  EXPECT_EQ(p.c.areas().firstFree(), 2);
}

}  // namespace

namespace {

// The business date: read from the date table; the computer's date when
// that table cannot be read, whatever the reason; never a run-time error.
TEST(BusinessDate, FallsBackToTheComputersDateWhenTheTableCannotBeRead) {
  struct Case {
    const char* name;
    std::function<void(dztest::Program&)> spoil;
  };
  std::vector<Case> cases = {
      {"no date table", [](dztest::Program&) {}},
      {"another name in ARCH_FECHA",
       [](dztest::Program& p) {
         dztest::makeDateTable(tables::makeDate(2026, 12, 16));
         p.c.memvars.assign("ARCH_FECHA", Value::text("FECHA_OTRA"));
       }},
      {"damaged", [](dztest::Program& p) { std::ofstream(p.dir.file("fec_sys.dbf")) << "x"; }},
      {"no FECHA field",
       [](dztest::Program&) {
         dztest::makeTable("fec_sys", {{"DIA", 'D', 8, 0, 0}},
                           {{Value::date(tables::makeDate(2026, 12, 16))}});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dztest::Program p;
    dztest::makeTable("stock", {{"CODIGO", 'N', 7, 0, 0}}, {{Value::number(1)}});
    ASSERT_TRUE(dazad::NETUSE("stock"));
    c.spoil(p);
    tables::Date d = 0;
    EXPECT_NO_THROW(d = dazad::DATE1());
    EXPECT_EQ(d, dazad::clock().today());
    EXPECT_EQ(p.c.memvars.find("SYS_FEC")->str(),
              tables::dtoc(dazad::clock().today(), p.c.settings.dateStyle));
    // The caller's table stays selected and nothing else is left open.
    EXPECT_EQ(p.c.areas().current().alias(), "STOCK");
    EXPECT_EQ(p.c.areas().firstFree(), 2);
    dazad::DateTableRead r = dazad::readDateTable();
    EXPECT_FALSE(r.date);
    EXPECT_FALSE(r.why.empty());
  }
}

// With the date table gone the journal still writes whole entries, dated
// with the computer's date (before, the read stopped the program with a
// blank row appended).
TEST_F(Journal, DateTableGoneStillWritesAWholeEntry) {
  std::filesystem::remove(p.dir.file("fec_sys.dbf"));
  p.c.areas().current().use("producto", {}, tables::OpenMode::Shared);
  auto& wa = p.c.areas().current();
  ASSERT_TRUE(wa.lockRecord());
  EXPECT_NO_THROW(dazad::IN_LOG_PRE(1, "VENTA", Value::number(10), Value::number(12.5), -2));
  EXPECT_EQ(wa.get("FEC_ACTU").date(), dazad::clock().today());
  wa.unlock();
  auto e = entries();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0]["CODIGO"].num(), 1);
  EXPECT_EQ(e[0]["FECHA"].date(), dazad::clock().today());
  EXPECT_EQ(tables::rtrim(e[0]["HORA"].str()).size(), 8u);
  EXPECT_EQ(e[0]["VENDEDOR"].num(), -2);
  EXPECT_EQ(e[0]["VENTA_NUE"].num(), 12.5);
}

// Whatever would leave an entry half-written is found before the append: a
// run-time error, the journal byte for byte as it was, the product not
// stamped.
TEST_F(Journal, AnEntryThatCannotBeWrittenWholeAppendsNothing) {
  struct Case {
    const char* name;
    double codigo;
    Value oldV, newV;
    bool lock;
  };
  std::vector<Case> cases = {
      {"price wider than VENTA_NUE N(12,2)", 1, Value::number(10), Value::number(1e10), true},
      {"price that would lose its cents", 1, Value::number(10), Value::number(1234567890.25), true},
      {"code wider than CODIGO N(7)", 12345678, Value::number(10), Value::number(12), true},
      {"product to stamp not locked", 1, Value::number(10), Value::number(12), false},
  };
  p.c.areas().current().use("producto", {}, tables::OpenMode::Shared);
  auto& wa = p.c.areas().current();
  std::string journal = p.file("log_pre.dbf");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    wa.go(1);
    if (c.lock) {
      ASSERT_TRUE(wa.lockRecord());
    }
    EXPECT_THROW(dazad::IN_LOG_PRE(c.codigo, "VENTA", c.oldV, c.newV, -2), tables::RuntimeError);
    EXPECT_EQ(p.c.areas().current().alias(), "PRODUCTO");
    EXPECT_EQ(p.c.areas().firstFree(), 2);
    wa.unlock();
    EXPECT_EQ(p.file("log_pre.dbf"), journal);
    EXPECT_EQ(wa.get("FEC_ACTU").date(), tables::kEmptyDate);
  }
}

}  // namespace
