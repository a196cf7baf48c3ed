// Damaged tables: a clear run-time error naming the file, or a safe read of
// what is sound; never a crash and never a read outside the record.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>

#include "tables/context.h"
#include "tables/dbf_header.h"
#include "tables/error.h"
#include "tables/work_area.h"
#include "tests/test_env.h"

using namespace tables;

namespace {

std::string readFile(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void writeFile(const std::string& p, const std::string& b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << b;
}
void put16(std::string& b, size_t at, uint16_t v) {
  b[at] = char(v & 0xFF);
  b[at + 1] = char(v >> 8);
}
void put32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (8 * i)) & 0xFF);
}

class DamagedTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c.dataDir = dir.path().string();
    WorkArea::createTable(c, "good", {{"NOMBRE", 'C', 10, 0}, {"NOTA", 'M', 10, 0}, {"PRECIO", 'N', 8, 2}});
    WorkArea& a = c.areas().current();
    EXPECT_TRUE(a.use("good"));
    for (int i = 0; i < 3; ++i) {
      a.append();
      a.put("NOMBRE", Value::text("N" + std::to_string(i)));
      a.put("NOTA", Value::text("memo " + std::to_string(i)));
    }
    a.close();
    good = readFile(dir.file("good.dbf"));
    goodMemo = readFile(dir.file("good.dbt"));
  }
  // Opens a damaged copy and reads every field of every record.
  void openAndRead(const std::string& bytes, const std::string& memo) {
    writeFile(dir.file("bad.dbf"), bytes);
    writeFile(dir.file("bad.dbt"), memo);
    WorkArea& a = c.areas().current();
    ASSERT_TRUE(a.use("bad"));
    for (a.goTop(); !a.eof(); a.skip())
      for (int i = 0; i < a.fieldCount(); ++i) a.get(i);
    a.close();
  }
  testenv::TempDir dir;
  Context c;
  Context::Activate act{c};
  std::string good, goodMemo;
};

TEST_F(DamagedTableTest, DamageGivesAnErrorNamingTheFile) {
  // header: 32 + 3*32 + 1 = 129; record 1+10+10+8 = 29
  struct Case {
    const char* what;
    std::function<void(std::string& dbf, std::string& memo)> damage;
    const char* expect;  // part of the error text
  } cases[] = {
      {"header length beyond the file", [](std::string& b, std::string&) { put16(b, 8, 60000); }, "beyond the end"},
      {"header length too small", [](std::string& b, std::string&) { put16(b, 8, 40); }, "too small"},
      {"record length shorter than the fields", [](std::string& b, std::string&) { put16(b, 10, 20); },
       "record length"},
      {"file shorter than a header", [](std::string& b, std::string&) { b.resize(20); }, "shorter"},
      {"field list without terminator, garbage descriptors",
       [](std::string& b, std::string&) {
         b[128] = 'X';
         put16(b, 8, 129 + 64);  // header claims two more descriptors
         b.insert(129, std::string(64, 'Z'));
       },
       "record length"},
      {"field of length 0", [](std::string& b, std::string&) { b[32 + 16] = 0; }, "length 0"},
      {"memo pointer past the memo file",
       [](std::string& b, std::string&) { std::memcpy(&b[129 + 11], "     99999", 10); }, "past the end"},
      {"memo pointer not a number",
       [](std::string& b, std::string&) { std::memcpy(&b[129 + 11], "   12x4567", 10); }, "memo pointer"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    std::string b = good, m = goodMemo;
    k.damage(b, m);
    try {
      openAndRead(b, m);
      ADD_FAILURE() << "no error";
    } catch (const RuntimeError& e) {
      EXPECT_NE(std::string(e.what()).find("bad."), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(k.expect), std::string::npos) << e.what();
    }
    c.areas().closeAll();
  }
}

TEST_F(DamagedTableTest, SoundPartsReadSafely) {
  {  // a record count larger than the file holds: the records that are there
    std::string b = good;
    put32(b, 4, 1000);
    openAndRead(b, goodMemo);
    WorkArea& a = c.areas().current();
    ASSERT_TRUE(a.use("bad"));
    EXPECT_EQ(a.reccount(), 3u);
    a.goBottom();
    EXPECT_EQ(std::string(rtrim(a.get("NOMBRE").str())), "N2");
    a.close();
  }
  {  // a record cut short at the end of the file
    std::string b = good.substr(0, 129 + 29 * 2 + 10);
    openAndRead(b, goodMemo);
    WorkArea& a = c.areas().current();
    ASSERT_TRUE(a.use("bad"));
    EXPECT_EQ(a.reccount(), 2u);
    a.close();
  }
  {  // a terminator damaged in transit (CR turned LF), as in real files
    std::string b = good;
    b[128] = '\n';
    openAndRead(b, goodMemo);
  }
  {  // a memo whose length runs past the memo file end is an error only when read
    std::string m = goodMemo.substr(0, 512 + 3);
    std::string b = good;
    writeFile(dir.file("bad.dbf"), b);
    writeFile(dir.file("bad.dbt"), m);
    WorkArea& a = c.areas().current();
    ASSERT_TRUE(a.use("bad"));
    EXPECT_EQ(std::string(rtrim(a.get("NOMBRE").str())), "N0");
    EXPECT_EQ(a.get("NOTA").str(), "mem");  // unterminated: up to the end of the file
    a.go(3);
    EXPECT_THROW(a.get("NOTA"), RuntimeError);
    a.close();
  }
}

TEST_F(DamagedTableTest, FptMemoLengthPastTheFileIsAnError) {
  WorkArea::createTable(c, "fox", {{"NOTA", 'M', 10, 0}}, 0xF5);
  WorkArea& a = c.areas().current();
  ASSERT_TRUE(a.use("fox"));
  a.append();
  a.put("NOTA", Value::text(std::string(100, 'a')));
  a.close();
  std::string m = readFile(dir.file("fox.fpt"));
  put32(m, 512 + 4, 0);  // little-endian garbage where a big-endian length belongs
  m[512 + 4] = 0x7F;
  writeFile(dir.file("fox.fpt"), m);
  ASSERT_TRUE(a.use("fox"));
  try {
    a.get("NOTA");
    ADD_FAILURE() << "no error";
  } catch (const RuntimeError& e) {
    EXPECT_NE(std::string(e.what()).find("fox.fpt"), std::string::npos) << e.what();
  }
}

}  // namespace
