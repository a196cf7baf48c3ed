// The tree writer without a table: bulk-built tags and thousands of random
// inserts and removes checked against a simple model, the shape verified
// after each batch, and the files read back by the independent Perl reader.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "tables/cdx_builder.h"
#include "tables/cdx_key_codec.h"
#include "tables/cdx_tag.h"
#include "tables/cdx_verify.h"
#include "tables/xbase_text.h"
#include "tests/tables/cdx_test_util.h"
#include "tests/test_env.h"

using namespace tables;
using namespace tables::cdx;

namespace {

using Model = std::set<std::pair<std::string, uint32_t>>;

std::vector<std::pair<std::string, uint32_t>> walk(Tag& t) {
  std::vector<std::pair<std::string, uint32_t>> out;
  Cursor c;
  for (bool ok = t.first(c); ok; ok = t.next(c)) out.emplace_back(t.entry(c).key, t.entry(c).recno);
  return out;
}

void makeTag(File& f, const std::string& name, char type, int keyLen,
             const std::vector<std::pair<std::string, uint32_t>>& keys, const std::string& keyExpr,
             const std::string& forExpr = {}) {
  File::Section s(f, true);
  KeySet ks(keyLen);
  for (auto& [k, r] : keys) ks.add(k, r);
  ks.sort(false);
  TagSpec tagDef{name, keyExpr, forExpr, type, keyLen, false, false};
  writeTag(f, tagDef, ks);
}

uint32_t tagOffset(File& f, const std::string& name) {
  for (auto& [n, off] : readDirectory(f))
    if (n == name) return off;
  return 0;
}

TEST(CdxTree, RandomMaintenanceMatchesModelAndStaysWellFormed) {
  testenv::TempDir tmp;
  std::string path = tmp.file("t.cdx");
  File f(path, false, false, true);
  {
    File::Section s(f, true);
    initBag(f);
  }
  std::mt19937 rng(42);
  Model model;
  std::vector<std::pair<std::string, uint32_t>> initial;
  auto randomKey = [&] {
    // Few distinct prefixes and many equal keys: long runs of duplicates,
    // shared prefixes and blank tails all occur.
    int n = int(rng() % 400) - 50;
    return encodeText(str(double(n), 7) + (rng() % 3 ? "" : "X"), 9);
  };
  for (uint32_t r = 1; r <= 3000; ++r) {
    auto k = randomKey();
    initial.emplace_back(k, r);
    model.insert({k, r});
  }
  makeTag(f, "CODE", 'C', 9, initial, "str(codigo,7)");
  Tag t(f, tagOffset(f, "CODE"), "CODE", 'C');
  uint32_t nextRec = 3001;
  for (int batch = 0; batch < 8; ++batch) {
    {
      File::Section s(f, true);
      for (int op = 0; op < 600; ++op) {
        int what = int(rng() % 10);
        if (what < 4 && !model.empty()) {  // remove a random present key
          auto it = model.begin();
          std::advance(it, long(rng() % model.size()));
          ASSERT_TRUE(t.remove(it->first, it->second));
          model.erase(it);
        } else if (what < 7) {  // insert a new record
          auto k = randomKey();
          t.insert(k, nextRec);
          model.insert({k, nextRec++});
        } else if (!model.empty()) {  // change a key
          auto it = model.begin();
          std::advance(it, long(rng() % model.size()));
          auto rec = it->second;
          ASSERT_TRUE(t.remove(it->first, rec));
          model.erase(it);
          auto k = randomKey();
          t.insert(k, rec);
          model.insert({k, rec});
        }
        EXPECT_FALSE(t.remove(encodeText("nothing", 9), 1));
      }
      if (batch == 5) {
        // Empty almost everything: leaves merge and the tree shrinks.
        while (model.size() > 3) {
          auto it = model.begin();
          ASSERT_TRUE(t.remove(it->first, it->second));
          model.erase(it);
        }
      }
    }
    std::vector<std::pair<std::string, uint32_t>> want(model.begin(), model.end());
    ASSERT_EQ(walk(t), want) << "batch " << batch;
    f.sync();  // exclusive use keeps finished updates in memory until then
    TagCheck chk = checkTag(f, tagOffset(f, "CODE"), "CODE", 'C');
    EXPECT_TRUE(chk.problems.empty()) << chk.problems.front();
  }
  // Freed pages were reused: the file did not grow by the churn alone.
  EXPECT_LT(f.size(), uint64_t(400 * 1024));
  // The Perl reader sees the same keys.
  auto perl = cdxtest::perlKeys(path);
  std::vector<std::pair<std::string, uint32_t>> want;
  for (auto& [k, r] : model) want.emplace_back(cdxtest::strip(k), r);
  EXPECT_EQ(perl["CODE"], want);
}

// Tags we build, read back by the Perl reader key for key.
TEST(CdxTree, BuiltTagsReadByPerlReader) {
  testenv::TempDir tmp;
  std::string path = tmp.file("b.cdx");
  File f(path, false, false, true);
  {
    File::Section s(f, true);
    initBag(f);
  }
  std::vector<std::pair<std::string, uint32_t>> num, date, chr;
  std::vector<double> nums{-330001, -12.5, -1, 0, 0.25, 1, 12.5, 70000, 1e9, -0.0};
  for (uint32_t r = 1; r <= nums.size(); ++r) num.emplace_back(encodeNumber(nums[r - 1]), r);
  std::vector<Date> dates{makeDate(2024, 2, 29), kEmptyDate, makeDate(1999, 12, 31),
                          makeDate(2000, 1, 1), kEmptyDate};
  for (uint32_t r = 1; r <= dates.size(); ++r) date.emplace_back(encodeDate(dates[r - 1]), r);
  for (uint32_t r = 1; r <= 2000; ++r) chr.emplace_back(encodeText(str(double(r % 700), 7), 7), r);
  makeTag(f, "NUM", 'N', 8, num, "importe");
  makeTag(f, "FECHA", 'D', 8, date, "fecha");
  makeTag(f, "CODIGO", 'C', 7, chr, "str(codigo,7)", "codigo > 0");
  f.sync();
  for (const char* tag : {"NUM", "FECHA", "CODIGO"}) {
    TagCheck chk = checkTag(f, tagOffset(f, tag), tag, 'C');
    EXPECT_TRUE(chk.problems.empty()) << tag << ": " << chk.problems.front();
  }
  // Numeric and date tags as the Perl reader decodes them (numbers; a date
  // is its day number).
  auto perlN = cdxtest::perlKeys(path, "N");
  std::vector<std::pair<double, uint32_t>> gotNum, wantNum, gotDate, wantDate;
  for (auto& [k, r] : perlN["NUM"]) gotNum.emplace_back(std::stod(k), r);
  for (auto& [k, r] : num) wantNum.emplace_back(decodeNumber(k), r);
  std::sort(wantNum.begin(), wantNum.end());
  EXPECT_EQ(gotNum, wantNum);
  EXPECT_EQ(gotNum.front().first, -330001);
  for (auto& [k, r] : perlN["FECHA"]) gotDate.emplace_back(std::stod(k), r);
  EXPECT_EQ(gotDate,
            (std::vector<std::pair<double, uint32_t>>{
                {0, 2}, {0, 5}, {2451544, 3}, {2451545, 4}, {double(makeDate(2024, 2, 29)), 1}}));
  auto perlC = cdxtest::perlKeys(path);
  std::sort(chr.begin(), chr.end());
  std::vector<std::pair<std::string, uint32_t>> want;
  for (auto& [k, r] : chr) want.emplace_back(cdxtest::strip(k), r);
  EXPECT_EQ(perlC["CODIGO"], want);
  std::string out;
  testenv::runCommand("perl '" + (testenv::sharedDir() / "tools" / "cdx_dump_perl.pl").string() +
                          "' '" + path + "' C",
                      &out);
  EXPECT_NE(out.find("for=[codigo > 0]"), std::string::npos);
}

// A tree of well over 100k keys (three levels) built in bulk, then read
// back by the Perl reader and searched.
TEST(CdxTree, LargeMultiLevelTreeReadBackIdentically) {
#if defined(BRANCHDB_SANITIZED_BUILD)
  GTEST_SKIP() << "too slow under the sanitizers; the normal build runs it";
#endif
  testenv::TempDir tmp;
  std::string path = tmp.file("big.cdx");
  File f(path, false, false, true);
  {
    File::Section s(f, true);
    initBag(f);
  }
  const uint32_t n = 120000;
  std::vector<std::pair<std::string, uint32_t>> keys;
  keys.reserve(n);
  for (uint32_t r = 1; r <= n; ++r)
    keys.emplace_back(encodeText(str(double((r * 7919u) % n), 7), 7), r);
  makeTag(f, "CODIGO", 'C', 7, keys, "str(codigo,7)");
  f.sync();
  uint32_t off = tagOffset(f, "CODIGO");
  TagCheck chk = checkTag(f, off, "CODIGO", 'C');
  ASSERT_TRUE(chk.problems.empty()) << chk.problems.front();
  ASSERT_EQ(chk.entries.size(), n);
  Tag t(f, off, "CODIGO", 'C');
  File::Section s(f, false);
  EXPECT_FALSE(f.node(t.header().root, 7, ' ', "CODIGO").leaf());
  Cursor c;
  ASSERT_TRUE(t.lowerBound(str(1234.0, 7), 0, c));
  EXPECT_EQ(rtrim(ltrim(t.entry(c).key)), "1234");
  std::sort(keys.begin(), keys.end());
  auto perl = cdxtest::perlKeys(path);
  ASSERT_EQ(perl["CODIGO"].size(), n);
  for (uint32_t i = 0; i < n; ++i) {
    ASSERT_EQ(perl["CODIGO"][i].first, cdxtest::strip(keys[i].first));
    ASSERT_EQ(perl["CODIGO"][i].second, keys[i].second);
  }
}

}  // namespace
