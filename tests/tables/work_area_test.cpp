// Work areas over real files in a temporary data directory: opening,
// navigation, field access, appends and changes, passes and copies, and the
// index hooks driven through a small in-memory order.
#include "tables/work_area.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "tables/context.h"
#include "tables/dbf_header.h"
#include "tables/error.h"
#include "tables/file_services.h"
#include "tests/test_env.h"

using namespace tables;

namespace {

std::vector<FieldDef> productFields() {
  return {{"CODIGO", 'N', 7, 0}, {"NOMBRE", 'C', 20, 0}, {"PREC_VTA", 'N', 10, 2},
          {"FEC_ACTU", 'D', 8, 0}, {"ACTIVO", 'L', 1, 0}};
}

std::string readFile(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class WorkAreaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c.dataDir = dir.path().string();
    c.settings.exclusive = true;
  }
  // A product table with n records: CODIGO i, NOMBRE "ITEM i", price i*1.25.
  void makeProducts(const std::string& name, int n) {
    WorkArea::createTable(c, name, productFields());
    WorkArea& a = c.areas().current();
    ASSERT_TRUE(a.use(name));
    for (int i = 1; i <= n; ++i) {
      ASSERT_TRUE(a.append());
      a.put("codigo", Value::number(i));
      a.put("NOMBRE", Value::text("ITEM " + std::to_string(i)));
      a.put("PREC_VTA", Value::number(i * 1.25));
      a.put("FEC_ACTU", Value::date(makeDate(2024, 1, i % 28 + 1)));
      a.put("ACTIVO", Value::logical(i % 2 == 0));
    }
    a.close();
  }
  testenv::TempDir dir;
  Context c;
  Context::Activate act{c};
};

TEST_F(WorkAreaTest, WrittenTableReadsBackAndKeepsHeaderRight) {
  makeProducts("producto", 3);
  std::string bytes = readFile(dir.file("producto.dbf"));
  // header 32 + 5*32 + 1, records 1+7+20+10+8+1 = 47, end marker
  ASSERT_EQ(bytes.size(), 193u + 3 * 47 + 1);
  EXPECT_EQ(uint8_t(bytes[0]), 0x03);
  EXPECT_EQ(uint8_t(bytes[4]), 3);
  EXPECT_EQ(bytes.back(), '\x1A');
  WorkArea& a = c.areas().current();
  ASSERT_TRUE(a.use("PRODUCTO"));
  EXPECT_EQ(a.alias(), "PRODUCTO");
  EXPECT_EQ(a.recno(), 1u);
  EXPECT_EQ(a.reccount(), 3u);
  a.go(2);
  EXPECT_EQ(a.get("NOMBRE").str(), "ITEM 2              ");
  EXPECT_EQ(a.get("codigo").num(), 2);
  EXPECT_EQ(a.decimal(a.fieldIndex("PREC_VTA")).units, 250);
  EXPECT_EQ(a.raw(2), "      2.50");
  EXPECT_EQ(a.get("FEC_ACTU").date(), makeDate(2024, 1, 3));
  EXPECT_TRUE(a.get("ACTIVO").log());
}

TEST_F(WorkAreaTest, NavigationEndsAndBlankFieldsAtEndOfTable) {
  makeProducts("p", 3);
  WorkArea& a = c.areas().current();
  ASSERT_TRUE(a.use("p"));
  a.goBottom();
  EXPECT_EQ(a.recno(), 3u);
  a.skip();
  EXPECT_TRUE(a.eof());
  EXPECT_EQ(a.recno(), 4u);
  EXPECT_EQ(a.get("NOMBRE").str(), std::string(20, ' '));
  EXPECT_EQ(a.get("CODIGO").num(), 0);
  EXPECT_EQ(a.get("FEC_ACTU").date(), kEmptyDate);
  EXPECT_FALSE(a.get("ACTIVO").log());
  a.put("NOMBRE", Value::text("NADA"));  // no effect at end-of-table
  a.skip(-1);
  EXPECT_EQ(a.recno(), 3u);
  a.goTop();
  a.skip(-1);
  EXPECT_TRUE(a.bof());
  EXPECT_EQ(a.recno(), 1u);
  a.skip(2);
  EXPECT_EQ(a.recno(), 3u);
  a.go(4);
  EXPECT_TRUE(a.eof());
  EXPECT_THROW(a.go(9), RuntimeError);
}

}  // namespace
