// The counter routines in a program of our own: REFRESCA shows what another
// terminal wrote to the current record; TOMANUM1 uses numeros where the
// program keeps it open (and leaves it open), a draw reads the number again
// under the lock, and the caller's area comes back.
#include "toollib/counters.h"

#include <gtest/gtest.h>

#include "tables/context.h"
#include "tables/work_area.h"
#include "toollib_fixture.h"

namespace {

using tables::Value;

TEST(Counters, RefrescaShowsWhatAnotherTerminalWrote) {
  dztest::Program p;
  p.c.settings.exclusive = false;
  dztest::makeTable("stock", {{"CODIGO", 'N', 7, 0, 0}, {"CANT", 'N', 5, 0, 0}},
                    {{Value::number(1), Value::number(10)},
                     {Value::number(2), Value::number(20)},
                     {Value::number(3), Value::number(30)}});
  auto& wa = p.c.areas().current();
  ASSERT_TRUE(wa.use("stock", {}, tables::OpenMode::Shared));
  wa.go(2);
  EXPECT_EQ(wa.get("CANT").num(), 20);
  {
    // Another terminal changes the record.
    tables::Context other;
    other.dataDir = p.c.dataDir;
    tables::Context::Activate act(other);
    auto& ow = other.areas().current();
    ASSERT_TRUE(ow.use("stock", {}, tables::OpenMode::Shared));
    ow.go(2);
    ASSERT_TRUE(ow.lockRecord());
    ow.put("CANT", Value::number(25));
    ow.unlock();
    ow.close();
  }
  dazad::REFRESCA();
  EXPECT_EQ(wa.recno(), 2u);
  EXPECT_EQ(wa.get("CANT").num(), 25);
  // On a free area it does nothing.
  p.c.areas().select(0);
  dazad::REFRESCA();
}

TEST(Counters, OpenNumerosIsUsedAndLeftOpenAndTheCallersAreaComesBack) {
  dztest::Program p;
  p.c.settings.exclusive = false;
  dztest::makeTable("numeros", {{"TICO", 'C', 4, 0, 0}, {"NUCOM", 'N', 10, 0, 0}},
                    {{Value::text("CL"), Value::number(7)}});
  dztest::makeTable("otra", {{"X", 'C', 1, 0, 0}}, {{Value::text("a")}});
  auto& areas = p.c.areas();
  areas.select(3);
  ASSERT_TRUE(areas.current().use("numeros", {}, tables::OpenMode::Shared));
  areas.select(5);
  ASSERT_TRUE(areas.current().use("otra", {}, tables::OpenMode::Shared));
  {
    // Meanwhile another terminal drew a number: the draw reads it again
    // under the lock.
    tables::Context other;
    other.dataDir = p.c.dataDir;
    tables::Context::Activate act(other);
    auto& ow = other.areas().current();
    ASSERT_TRUE(ow.use("numeros", {}, tables::OpenMode::Shared));
    ASSERT_TRUE(ow.lockFile());
    ow.put("NUCOM", Value::number(9));
    ow.unlock();
    ow.close();
  }
  EXPECT_EQ(dazad::TOMANUM1("CL"), 10);
  EXPECT_EQ(areas.current().alias(), "OTRA");
  EXPECT_TRUE(areas.area(3).used());
  EXPECT_FALSE(areas.area(3).fileLocked());
  EXPECT_EQ(dazad::GET_NUM("CL"), 10);
  EXPECT_EQ(areas.current().alias(), "OTRA");
}

}  // namespace
