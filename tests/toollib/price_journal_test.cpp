// The price-change journal: the pair of fields per item, offers split into
// kind and amount, the common fields, and the FEC_ACTU stamp rules.
#include <gtest/gtest.h>

#include "tables/xbase_text.h"
#include "toollib/price_journal.h"
#include "toollib_fixture.h"

using tables::Value;

namespace {

class Journal : public ::testing::Test {
 protected:
  void SetUp() override {
    p.c.settings.exclusive = false;
    dztest::makeDateTable(day);
    dazad::createPriceJournal(p.c.dataDir);
    dztest::makeTable("producto",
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

}  // namespace
