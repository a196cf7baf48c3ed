// Work areas over real files in a temporary data directory: opening,
// navigation, field access, appends and changes, passes and copies, and the
// index hooks driven through a small in-memory order.
#include "tables/work_area.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "tables/context.h"
#include "tables/dbf_header.h"
#include "tables/error.h"
#include "tables/expression.h"
#include "tables/file_services.h"
#include "tables/runtime.h"
#include "tests/test_env.h"

using namespace tables;

namespace {

// Each field is given as name, type, width and decimals. With the one-byte deletion flag, a record
// takes 1+7+20+10+8+1 = 47 bytes, which is the size the first test checks.
std::vector<FieldDef> productFields() {
  return {{"CODIGO", 'N', 7, 0},
          {"NOMBRE", 'C', 20, 0},
          {"PREC_VTA", 'N', 10, 2},
          {"FEC_ACTU", 'D', 8, 0},
          {"ACTIVO", 'L', 1, 0}};
}

// Reads the whole file as raw bytes, with no text-mode translation. A file that cannot be opened
// gives an empty string.
std::string readFile(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class WorkAreaTest : public ::testing::Test {
 protected:
  // Every table the tests create lands in the fixture's temporary directory. Opens default to
  // exclusive use, which a later test relies on when a second shared open has to fail.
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
      // The lower-case field name shows that field lookup ignores case.
      a.put("codigo", Value::number(i));
      a.put("NOMBRE", Value::text("ITEM " + std::to_string(i)));
      a.put("PREC_VTA", Value::number(i * 1.25));
      // The day cycles through 1 to 28, so every date is valid. Record 2 gets day 3, as the first
      // test expects.
      a.put("FEC_ACTU", Value::date(makeDate(2024, 1, i % 28 + 1)));
      a.put("ACTIVO", Value::logical(i % 2 == 0));
    }
    // Closing frees the current area again, so each test opens the table itself.
    a.close();
  }
  // Members are destroyed in reverse order: act first, then the context, and the temporary
  // directory last.
  testenv::TempDir dir;
  Context c;
  Context::Activate act{c};
};

TEST_F(WorkAreaTest, WrittenTableReadsBackAndKeepsHeaderRight) {
  makeProducts("producto", 3);
  std::string bytes = readFile(dir.file("producto.dbf"));
  // header 32 + 5*32 + 1, records 1+7+20+10+8+1 = 47, end marker
  ASSERT_EQ(bytes.size(), 193u + 3 * 47 + 1);
  // Byte 0 holds the version. Byte 4 is the low byte of the little-endian record count.
  EXPECT_EQ(uint8_t(bytes[0]), 0x03);
  EXPECT_EQ(uint8_t(bytes[4]), 3);
  EXPECT_EQ(bytes.back(), '\x1A');
  WorkArea& a = c.areas().current();
  // The table is opened by its upper-case name, so the alias comes out upper-case, and a freshly
  // opened table sits on record 1.
  ASSERT_TRUE(a.use("PRODUCTO"));
  EXPECT_EQ(a.alias(), "PRODUCTO");
  EXPECT_EQ(a.recno(), 1u);
  EXPECT_EQ(a.reccount(), 3u);
  a.go(2);
  EXPECT_EQ(a.get("NOMBRE").str(), "ITEM 2              ");
  EXPECT_EQ(a.get("codigo").num(), 2);
  // The price 2*1.25 = 2.5 is held in hundredths for a two-decimal field, giving 250 units.
  EXPECT_EQ(a.decimal(a.fieldIndex("PREC_VTA")).units, 250);
  // raw takes a 0-based field index (PREC_VTA is 2) and returns the stored text, right-aligned in
  // 10 characters.
  EXPECT_EQ(a.raw(2), "      2.50");
  EXPECT_EQ(a.get("FEC_ACTU").date(), makeDate(2024, 1, 3));
  EXPECT_TRUE(a.get("ACTIVO").log());
}

// Walks that cross the read-ahead blocks, both ways, see every record once.
TEST_F(WorkAreaTest, WalksAcrossReadBlocksBothWays) {
  // Each record is 1+6+250 = 257 bytes, so 700 records make a file of about 180 KB.
  WorkArea::createTable(c, "big", {{"N", 'N', 6, 0}, {"PAD", 'C', 250, 0}});
  WorkArea& a = c.areas().current();
  ASSERT_TRUE(a.use("big"));
  for (int i = 1; i <= 700; ++i) {
    a.append();
    a.put("N", Value::number(i));
  }
  a.close();
  // The same walks run under both open modes.
  for (OpenMode mode : {OpenMode::Exclusive, OpenMode::Shared}) {
    ASSERT_TRUE(a.use("big", {}, mode));
    int expect = 700, bad = 0;
    // Counts down from 700. bad counts every record whose N is not the expected one, so a skipped
    // or repeated record shows up both in bad and in the final expect.
    for (a.goBottom(); !a.bof(); a.skip(-1)) bad += a.get("N").num() != expect--;
    EXPECT_EQ(expect, 0);
    EXPECT_EQ(bad, 0);
    expect = 1;
    for (a.goTop(); !a.eof(); a.skip()) bad += a.get("N").num() != expect++;
    EXPECT_EQ(expect, 701);
    // 350 back 200 gives 150, then forward 500 gives 650; each jump crosses many records at once.
    a.go(350);
    a.skip(-200);
    EXPECT_EQ(a.get("N").num(), 150);
    a.skip(500);
    EXPECT_EQ(a.get("N").num(), 650);
    EXPECT_EQ(bad, 0);
    a.close();
  }
}

TEST_F(WorkAreaTest, NavigationEndsAndBlankFieldsAtEndOfTable) {
  makeProducts("p", 3);
  WorkArea& a = c.areas().current();
  ASSERT_TRUE(a.use("p"));
  // Skipping past the last record sets eof and parks on record reccount+1, here 4, whose fields
  // read as blanks of each type.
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
  // One step back from end-of-table lands on the last real record.
  a.skip(-1);
  EXPECT_EQ(a.recno(), 3u);
  a.goTop();
  // Stepping before the first record sets bof but keeps record 1 current.
  a.skip(-1);
  EXPECT_TRUE(a.bof());
  EXPECT_EQ(a.recno(), 1u);
  a.skip(2);
  EXPECT_EQ(a.recno(), 3u);
  // Record reccount+1 is a valid target and gives end-of-table. Any higher number throws.
  a.go(4);
  EXPECT_TRUE(a.eof());
  EXPECT_THROW(a.go(9), RuntimeError);
}

// ---------------------------------------------------------------------------
// A tiny in-memory index on a text field, maintained only through the work
// area's hooks, with a log of the hook calls.
class FakeOrder : public Order {
 public:
  // name_ is initialised from field_, which is declared before it, so the order is named after its
  // key field.
  explicit FakeOrder(std::string field) : field_(std::move(field)), name_(field_) {}
  const std::string& name() const override { return name_; }
  const std::string& keyText() const override { return field_; }
  const std::string& forText() const override { return empty_; }
  bool descending() const override { return false; }
  bool unique() const override { return false; }
  char keyType() const override { return 'C'; }
  // Keys are (key text, record) pairs, sorted by text and then by record. 0 stands for "no record"
  // when the set is empty.
  uint32_t top() override { return keys.empty() ? 0 : keys.begin()->second; }
  uint32_t bottom() override { return keys.empty() ? 0 : keys.rbegin()->second; }
  // Finds the current record by linear search and returns the next entry's record. It returns 0
  // when the record has no entry or is the last.
  uint32_t next(uint32_t cur) override {
    auto it = find(cur);
    return it == keys.end() || ++it == keys.end() ? 0 : it->second;
  }
  // Mirrors next: it returns 0 when the record has no entry or is the first.
  uint32_t prev(uint32_t cur) override {
    auto it = find(cur);
    return it == keys.end() || it == keys.begin() ? 0 : (--it)->second;
  }
  // Searching from {key, 0} reaches the first entry whose text is at or after the key, because 0
  // sorts before every record number. found means that entry's text starts with the key, so "BRA"
  // matches "BRAVO". A soft seek still returns a non-matching entry; past the last entry it
  // returns 0 either way.
  uint32_t seek(const Value& key, bool soft, bool* found) override {
    auto it = keys.lower_bound({key.str(), 0});
    *found = it != keys.end() && it->first.compare(0, key.str().size(), key.str()) == 0;
    if (*found || (soft && it != keys.end())) return it->second;
    return 0;
  }
  // Linear scan by record number; returns end() when the record has no entry.
  std::set<std::pair<std::string, uint32_t>>::iterator find(uint32_t rec) {
    for (auto it = keys.begin(); it != keys.end(); ++it)
      if (it->second == rec) return it;
    return keys.end();
  }
  std::string field_, name_, empty_;
  std::set<std::pair<std::string, uint32_t>> keys;
};

// Keeps its one order current only through the work area's hooks. Each hook is logged with its
// record number and padded key.
class FakeBag : public IndexBag {
 public:
  FakeBag(std::string field, std::vector<std::string>* log) : order_(std::move(field)), log_(log) {}
  const std::string& path() const override { return path_; }
  int orderCount() const override { return 1; }
  Order& order(int) override { return order_; }
  // Saves the key as it was before the write so that afterUpdate can remove the stale entry.
  // Because only one key is saved, each before must be followed by its own after.
  void beforeUpdate(const RecordView& wa, Context&) override {
    old_ = key(wa);
    log_->push_back("before " + std::to_string(wa.recno()) + " " + old_);
  }
  // Swaps the old entry for one under the current key. When the key is unchanged, as for a
  // deletion, it erases and reinserts the same pair.
  void afterUpdate(const RecordView& wa, Context&) override {
    order_.keys.erase({old_, wa.recno()});
    order_.keys.insert({key(wa), wa.recno()});
    log_->push_back("after " + std::to_string(wa.recno()) + " " + key(wa));
  }
  void afterAppend(const RecordView& wa, Context&) override {
    order_.keys.insert({key(wa), wa.recno()});
    log_->push_back("append " + std::to_string(wa.recno()));
  }
  void flush() override {}
  // Rebuilds from scratch by visiting every record with go, which leaves the area on the last
  // record. Callers reposition afterwards.
  void rebuild(WorkArea& wa) override {
    order_.keys.clear();
    for (uint32_t n = 1; n <= wa.reccount(); ++n) {
      wa.go(n);
      order_.keys.insert({key(wa), n});
    }
    log_->push_back("rebuild " + std::to_string(order_.keys.size()));
  }
  // The key is the raw field text with its padding, which is why logged keys carry trailing spaces
  // up to 20 characters.
  std::string key(WorkArea& wa) { return std::string(wa.raw(wa.fieldIndex(order_.field_))); }
  std::string key(const RecordView& r) { return std::string(r.raw(r.fieldIndex(order_.field_))); }

 private:
  std::string path_ = "fake.cdx";
  FakeOrder order_;
  std::vector<std::string>* log_;
  std::string old_;
};

// Trims the padding so that walks compare bare names.
std::string name(WorkArea& a) { return std::string(rtrim(a.get("NOMBRE").str())); }

// Products named in reverse order of their record numbers, indexed by name.
class IndexedTest : public WorkAreaTest {
 protected:
  // Records 1 to 4 hold DELTA, CHARLIE, BRAVO and ALFA, so name order runs 4, 3, 2, 1. They are
  // appended before the bag exists, so no append hooks fire. rebuild indexes them, and clearing
  // the log leaves each test only its own hook calls.
  void SetUp() override {
    WorkAreaTest::SetUp();
    WorkArea::createTable(c, "p", productFields());
    WorkArea& a = c.areas().current();
    ASSERT_TRUE(a.use("p"));
    for (const char* n : {"DELTA", "CHARLIE", "BRAVO", "ALFA"}) {
      a.append();
      a.put("NOMBRE", Value::text(n));
    }
    auto bag = std::make_unique<FakeBag>("NOMBRE", &log);
    a.addBag(std::move(bag));
    // The cast holds because the bag at 0 was just added as a FakeBag.
    static_cast<FakeBag&>(a.bag(0)).rebuild(a);
    a.goTop();
    log.clear();
  }
  std::vector<std::string> log;
};

TEST_F(IndexedTest, HooksSurroundEveryWrite) {
  WorkArea& a = c.areas().current();
  // The first put on record 2 logs only the before hook; the after hook waits until the record is
  // flushed.
  a.go(2);
  a.put("NOMBRE", Value::text("ZULU"));
  a.put("CODIGO", Value::number(7));  // the same record: no second "before"
  EXPECT_EQ(log.size(), 1u);
  a.skip();  // flushed before moving: ZULU is now last in the order
  EXPECT_TRUE(a.eof());
  a.go(4);
  // Deleting is a write too. It brings a before and after pair whose key does not change.
  a.deleteRecord();
  a.commit();
  // Appending logs the new record number, 5.
  ASSERT_TRUE(a.append());
  std::vector<std::string> want = {"before 2 CHARLIE             ", "after 2 ZULU                ",
                                   "before 4 ALFA                ", "after 4 ALFA                ",
                                   "append 5"};
  EXPECT_EQ(log, want);
  a.put("NOMBRE", Value::text("ECHO"));
  // Unlocking flushes the pending change on record 5, which sends its after hook.
  a.unlock();
  EXPECT_EQ(log.back(), "after 5 ECHO                ");
  // Walks follow the order.
  std::string seen;
  // The expected name order is ALFA(4), BRAVO(3), DELTA(1), ECHO(5), ZULU(2).
  for (a.goTop(); !a.eof(); a.skip()) seen += name(a) + " ";
  EXPECT_EQ(seen, "ALFA BRAVO DELTA ECHO ZULU ");
  a.goBottom();
  EXPECT_EQ(name(a), "ZULU");
  a.skip(-1);
  EXPECT_EQ(name(a), "ECHO");
}

TEST_F(IndexedTest, SeekExactPartialSoftAndWithoutOrder) {
  WorkArea& a = c.areas().current();
  // "BRA" is a prefix of BRAVO, record 3, so the seek succeeds without the full key.
  EXPECT_TRUE(a.seek(Value::text("BRA")));
  EXPECT_EQ(a.recno(), 3u);
  EXPECT_TRUE(a.found());
  // "BZ" falls between BRAVO and CHARLIE. An exact seek ends at end-of-table; a soft one rests on
  // CHARLIE but still reports not found.
  EXPECT_FALSE(a.seek(Value::text("BZ"), false));
  EXPECT_TRUE(a.eof());
  EXPECT_FALSE(a.found());
  EXPECT_FALSE(a.seek(Value::text("BZ"), true));
  EXPECT_EQ(name(a), "CHARLIE");
  // With softSeek set, a seek without the flag is soft. "ZZ" is past every key, so even a soft
  // seek lands on end-of-table.
  c.settings.softSeek = true;
  EXPECT_FALSE(a.seek(Value::text("ZZ")));
  EXPECT_TRUE(a.eof());
  // Order 0 is natural order, where seek throws.
  a.setOrder(0);
  EXPECT_THROW(a.seek(Value::text("ALFA")), RuntimeError);
  // Order names compare without case; an unknown name returns false.
  EXPECT_TRUE(a.setOrder("nombre"));
  EXPECT_FALSE(a.setOrder("OTRO"));
  a.goTop();
  EXPECT_EQ(name(a), "ALFA");
}

TEST_F(IndexedTest, PackAndZapRebuildTheBagAndNeedExclusiveUse) {
  WorkArea& a = c.areas().current();
  // Deleting DELTA (1) and BRAVO (3) leaves CHARLIE and ALFA as records 1 and 2 after pack. pack
  // rebuilds the bag, and the area then stands on ALFA, which is first in name order.
  a.go(1);
  a.deleteRecord();
  a.go(3);
  a.deleteRecord();
  a.pack();
  EXPECT_EQ(a.reccount(), 2u);
  EXPECT_EQ(log.back(), "rebuild 2");
  EXPECT_EQ(name(a), "ALFA");
  a.skip();
  EXPECT_EQ(name(a), "CHARLIE");
  a.zap();
  EXPECT_EQ(a.reccount(), 0u);
  EXPECT_TRUE(a.eof() && a.bof());
  a.close();
  // In shared mode both zap and pack throw.
  ASSERT_TRUE(a.use("p", {}, OpenMode::Shared));
  EXPECT_THROW(a.zap(), RuntimeError);
  EXPECT_THROW(a.pack(), RuntimeError);
}

TEST_F(WorkAreaTest, FiltersAndHiddenDeletedRecords) {
  makeProducts("p", 6);
  WorkArea& a = c.areas().current();
  ASSERT_TRUE(a.use("p"));
  // Record 4 is deleted, but while the deleted setting is off it passes the filter like any other
  // record.
  a.go(4);
  a.deleteRecord();
  a.setFilter(makeCondition("CODIGO % 2 = 0",
                            [&a](Context&) { return int(a.get("CODIGO").num()) % 2 == 0; }));
  std::string seen;
  for (a.goTop(); !a.eof(); a.skip()) seen += std::to_string(int(a.get("CODIGO").num()));
  EXPECT_EQ(seen, "246");  // deleted records stay visible
  // Hiding deleted records drops 4. The backward walk applies the same filter in the other
  // direction.
  c.settings.deleted = true;
  seen.clear();
  for (a.goBottom(); !a.bof(); a.skip(-1)) seen += std::to_string(int(a.get("CODIGO").num()));
  EXPECT_EQ(seen, "62");
  // With a filter no record passes, goTop goes straight to end-of-table.
  a.setFilter(makeCondition(".F.", [](Context&) { return false; }));
  a.goTop();
  EXPECT_TRUE(a.eof());
}

// A relation key: one field of an area.
class FieldKey : public Expression {
 public:
  // Reads the named field of area a at evaluation time, so a relation key follows that area's
  // current record.
  FieldKey(WorkArea& a, std::string field) : Expression(field), a_(a), field_(std::move(field)) {}
  Type type() const override { return Type::U; }
  int width() const override { return 0; }
  void eval(Context&, Value& out) const override { out = a_.get(field_); }

 private:
  WorkArea& a_;
  std::string field_;
};

TEST_F(WorkAreaTest, RelationsPositionTheChild) {
  makeProducts("p", 4);
  WorkArea::createTable(c, "ventas", {{"CODIGO", 'N', 7, 0}, {"NOMBRE", 'C', 20, 0}});
  WorkArea& v = c.areas().area(2);
  ASSERT_TRUE(v.use("ventas"));
  // The sale codes are 3, 9 and 1 against four products, so 9 has no matching record.
  for (int code : {3, 9, 1}) {
    v.append();
    v.put("CODIGO", Value::number(code));
    v.put("NOMBRE", Value::text("ITEM " + std::to_string(code)));
  }
  WorkArea& p = c.areas().area(1);
  ASSERT_TRUE(p.use("p"));
  // Child in natural order: a numeric key is a record number.
  v.setRelation(1, std::make_shared<FieldKey>(v, "CODIGO"));
  v.goTop();
  EXPECT_EQ(p.recno(), 3u);
  v.skip();
  EXPECT_TRUE(p.eof());  // no record 9
  v.skip();
  EXPECT_EQ(p.recno(), 1u);
  v.skip();  // parent at end: child at end
  EXPECT_TRUE(p.eof());
  // Child with an order: exact search of the key.
  std::vector<std::string> log;
  // With an order on p, the relation seeks v's NOMBRE. Both fields are 20 characters wide, so the
  // padded texts compare equal: "ITEM 3" finds record 3 and "ITEM 9" ends at eof.
  p.addBag(std::make_unique<FakeBag>("NOMBRE", &log));
  static_cast<FakeBag&>(p.bag(0)).rebuild(p);
  v.clearRelations();
  v.setRelation(1, std::make_shared<FieldKey>(v, "NOMBRE"));
  v.goTop();
  EXPECT_EQ(p.recno(), 3u);
  EXPECT_TRUE(p.found());
  v.skip();
  EXPECT_TRUE(p.eof());
  // Closing the child drops the relation.
  p.close();
  v.goTop();
  EXPECT_FALSE(p.used());
}

TEST_F(WorkAreaTest, PassesAndCopiesWithForAndWhile) {
  makeProducts("p", 6);
  WorkArea& a = c.areas().current();
  ASSERT_TRUE(a.use("p"));
  // Record 2 is deleted but stays visible while the deleted setting is off.
  a.go(2);
  a.deleteRecord();
  a.go(3);
  auto even = makeCondition("even", [&a](Context&) { return int(a.get("CODIGO").num()) % 2 == 0; });
  auto below5 = makeCondition("below 5", [&a](Context&) { return a.get("CODIGO").num() < 5; });
  std::string seen;
  auto note = [&]() {
    seen += std::to_string(int(a.get("CODIGO").num()));
    return true;
  };
  // With no while condition the pass starts at the top, whatever the current record. 2, 4 and 6
  // pass, the deleted 2 included, and the return value is the count acted on.
  EXPECT_EQ(a.scan(even, nullptr, note), 3u);  // from the top
  EXPECT_EQ(seen, "246");
  seen.clear();
  a.go(3);
  // A while condition starts the pass at the current record and ends it at the first record that
  // fails: 3 and 4 pass, and 5 stops it.
  EXPECT_EQ(a.scan(nullptr, below5, note), 2u);  // from the current record
  EXPECT_EQ(seen, "34");
  // A copy keeps the deleted flags and takes the named fields.
  a.goTop();
  // The field list picks the copied fields, matched without case. Only the 3 even records are
  // copied.
  EXPECT_EQ(a.copyTo("copia", even, nullptr, {"codigo", "NOMBRE"}), 3u);
  WorkArea& b = c.areas().area(2);
  ASSERT_TRUE(b.use("copia"));
  EXPECT_EQ(b.fieldCount(), 2);
  EXPECT_EQ(b.reccount(), 3u);
  // Record 1 of the copy is product 2, which was deleted in the source, and it keeps its mark.
  EXPECT_TRUE(b.deleted());
  EXPECT_EQ(b.get("NOMBRE").str().substr(0, 6), "ITEM 2");
  EXPECT_THROW(a.copyTo("p"), RuntimeError);  // onto itself
  EXPECT_THROW(a.copyTo("x", nullptr, nullptr, {"NADA"}), RuntimeError);
}

TEST_F(WorkAreaTest, MemosRewrittenAndCopied) {
  // Runs once for each version byte. closeAll releases both tables from the previous round before
  // they are recreated.
  for (uint8_t version : {uint8_t(0x83), uint8_t(0xF5)}) {
    SCOPED_TRACE(int(version));
    c.areas().closeAll();
    WorkArea::createTable(c, "m", {{"NOTA", 'M', 10, 0}, {"N", 'N', 3, 0}}, version);
    WorkArea& a = c.areas().current();
    ASSERT_TRUE(a.use("m"));
    a.append();
    // Record 1's memo is later shortened from 200 characters to 5, and record 2's is lengthened to
    // 3000, so both rewrite directions are covered.
    a.put("NOTA", Value::text(std::string(200, 'a')));
    a.append();
    a.put("NOTA", Value::text(CP("ñandú")));
    a.go(1);
    a.put("NOTA", Value::text("corto"));
    a.go(2);
    a.put("NOTA", Value::text(std::string(3000, 'b')));
    a.append();  // empty memo
    a.copyTo("m2");
    a.close();
    ASSERT_TRUE(a.use("m2"));
    // The copy keeps the source's version byte.
    EXPECT_EQ(a.version(), version);
    EXPECT_EQ(a.get("NOTA").str(), "corto");
    a.skip();
    EXPECT_EQ(a.get("NOTA").str(), std::string(3000, 'b'));
    a.skip();
    EXPECT_EQ(a.get("NOTA").str(), "");
    // An empty memo leaves its 10-character field blank.
    EXPECT_EQ(a.raw(0), std::string(10, ' '));
  }
}

TEST_F(WorkAreaTest, FieldWritesCheckTypesAndWidths) {
  makeProducts("p", 1);
  WorkArea& a = c.areas().current();
  ASSERT_TRUE(a.use("p"));
  // Values of the wrong type for a field throw, and so do unknown field names.
  EXPECT_THROW(a.put("CODIGO", Value::text("12")), RuntimeError);
  EXPECT_THROW(a.put("NOMBRE", Value::number(1)), RuntimeError);
  EXPECT_THROW(a.put("FEC_ACTU", Value::text("20240101")), RuntimeError);
  EXPECT_THROW(a.put("NADA", Value::number(1)), RuntimeError);
  EXPECT_THROW(a.get("NADA"), RuntimeError);
  // A number too wide for its field is refused rather than stored as asterisks.
  EXPECT_THROW(a.put("CODIGO", Value::number(12345678)), RuntimeError);
  // The refused write leaves the earlier value in place.
  EXPECT_EQ(a.get("CODIGO").num(), 1);
  a.put("PREC_VTA", Value::number(2.675));  // decimal rounding, half away from zero
  EXPECT_EQ(a.raw(2), "      2.68");
  a.put("PREC_VTA", Value::number(-0.005));
  EXPECT_EQ(a.raw(2), "     -0.01");
  a.put("NOMBRE", Value::text(std::string(30, 'x')));  // cut to the field width
  EXPECT_EQ(a.raw(1), std::string(20, 'x'));
  // Field 4 is ACTIVO; an empty Value blanks its single byte.
  a.put(4, Value());  // nil blanks the field
  EXPECT_EQ(a.raw(4), " ");
  EXPECT_EQ(a.fieldIndex("prec_vta"), 2);
}

// A number whose integer part leaves no room for all its decimals is stored
// only when what is dropped to fit is zeros; a value that would lose a cent
// is refused, naming field and file, and the record keeps what it had.
TEST_F(WorkAreaTest, NumbersNeverLoseDecimalsToFit) {
  // IMPORTE is 10 wide and SALDO 9, both with 2 decimals.
  WorkArea::createTable(c, "imp", {{"IMPORTE", 'N', 10, 2, 0}, {"SALDO", 'N', 9, 2, 0}});
  WorkArea& a = c.areas().current();
  ASSERT_TRUE(a.use("imp"));
  ASSERT_TRUE(a.append());
  struct Case {
    const char* field;
    double value;
    const char* stored;  // nullptr: refused
  };
  // For example, 12345678.9 prints as 12345678.90, 11 characters for a 10-wide field, and dropping
  // the trailing zero fits it. 12345678.91 would lose its 1, so it is refused.
  const Case cases[] = {
      {"IMPORTE", 1234567.91, "1234567.91"},  // fits whole
      {"IMPORTE", 12345678.9, "12345678.9"},  // a zero dropped
      {"IMPORTE", 123456789, " 123456789"},   // both zeros dropped
      {"SALDO", 1000099, "1000099.0"},        // likewise
      {"SALDO", 1000099.5, "1000099.5"},      // likewise
      {"IMPORTE", 12345678.91, nullptr},      // the cent would be lost
      {"IMPORTE", -1234567.91, nullptr},      // the sign takes the room
      {"SALDO", 1000099.55, nullptr},         // rounded to 1000099.6
      {"SALDO", 10000999.1, nullptr},         // every decimal dropped
      {"IMPORTE", 12345678901.0, nullptr},    // too wide at all
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.field) + " " + str(k.value, 20, 2));
    int i = a.fieldIndex(k.field);
    // Each case first stores 7, so a refused write can be checked by finding 700 hundredths still
    // there.
    a.put(i, Value::number(7));
    if (k.stored) {
      a.put(i, Value::number(k.value));
      EXPECT_EQ(a.raw(i), k.stored);
      continue;
    }
    try {
      a.put(i, Value::number(k.value));
      ADD_FAILURE() << "stored as " << a.raw(i);
    } catch (const RuntimeError& e) {
      // The cause names the field, and the error's target names the file.
      EXPECT_NE(causeOf(e).find(k.field), std::string::npos) << causeOf(e);
      EXPECT_NE(e.target().find("imp.dbf"), std::string::npos) << e.target();
    }
    EXPECT_EQ(a.decimal(i).units, 700);
  }
}

TEST_F(WorkAreaTest, AreasAliasesAndFreeAreas) {
  makeProducts("producto", 2);
  WorkAreaSet& s = c.areas();
  // At least 250 areas exist.
  EXPECT_GE(WorkAreaSet::kAreas, 250);
  WorkArea& a = s.area(5);
  // Free area: end-of-table, closing does nothing, other work is an error.
  EXPECT_TRUE(a.eof());
  a.close();
  EXPECT_THROW(a.skip(), RuntimeError);
  EXPECT_THROW(a.get(0), RuntimeError);
  EXPECT_THROW(a.append(), RuntimeError);
  // The extension is accepted and left out of the alias.
  ASSERT_TRUE(a.use("PRODUCTO.dbf"));
  EXPECT_EQ(a.alias(), "PRODUCTO");
  // Alias lookup ignores case.
  EXPECT_EQ(s.byAlias("producto"), &a);
  EXPECT_TRUE(s.select("Producto"));
  EXPECT_EQ(s.selected(), 5);
  EXPECT_FALSE(s.select("NADA"));
  EXPECT_THROW(s.require("NADA"), RuntimeError);
  // Area 5 holds the table, so the lowest unused area is 1.
  EXPECT_EQ(s.firstFree(), 1);
  // Selecting area 0 moves to the first free area, 1.
  s.select(0);
  EXPECT_EQ(s.selected(), 1);
  // The same alias twice is refused.
  EXPECT_THROW(s.current().use("producto", {}, OpenMode::Shared), RuntimeError);
  // Under another alias the open returns false instead of throwing, because area 5 holds the file
  // exclusively. The failure shows in netError, and the area stays unused.
  ASSERT_TRUE(s.current().use("producto", "otra", OpenMode::Shared) ==
              false);  // exclusive elsewhere
  EXPECT_TRUE(s.netError());
  EXPECT_FALSE(s.current().used());
  EXPECT_THROW(s.current().use("noexiste"), RuntimeError);
  // Closing every area leaves the selected area unchanged.
  s.closeAll();
  EXPECT_FALSE(a.used());
  EXPECT_EQ(s.selected(), 1);
}

TEST_F(WorkAreaTest, HeaderDateKeepsTheFilesConventionAndOtherBytes) {
  // A Visual FoxPro file stores the year modulo 100, a FoxPro 2 file year-1900.
  for (const char* f : {"infused-dbf/setup.dbf", "php-xbase/Foxpro2.dbf"}) {
    SCOPED_TRACE(f);
    std::string src = (testenv::sharedDir() / "fixtures/peer" / f).string();
    std::string dst = dir.file("h.dbf");
    testenv::copyFile(src, dst);
    // Owner write is added so that the copy can be rewritten even when the fixture itself is
    // read-only.
    std::filesystem::permissions(dst, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    // The memo file, if there is one, shares the base name with an fpt extension and is copied
    // alongside so the table can open.
    std::string memoSrc = src.substr(0, src.size() - 3) + "fpt";
    if (std::filesystem::exists(memoSrc)) {
      testenv::copyFile(memoSrc, dir.file("h.fpt"));
      std::filesystem::permissions(dir.file("h.fpt"), std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add);
    }
    std::string before = readFile(dst);
    WorkArea& a = c.areas().current();
    ASSERT_TRUE(a.use(dst));
    uint32_t n = a.reccount();
    // Appending one record and closing makes the table rewrite its header with today's date.
    ASSERT_TRUE(a.append());
    a.close();
    std::string after = readFile(dst);
    int y, m, d;
    splitDate(today(), &y, &m, &d);
    // The original year byte decides the convention. A value of 100 or more can only be year minus
    // 1900; otherwise the year is kept modulo 100.
    int want = uint8_t(before[1]) >= 100 ? y - 1900 : y % 100;
    EXPECT_EQ(uint8_t(after[1]), want);
    EXPECT_EQ(uint8_t(after[2]), m);
    EXPECT_EQ(uint8_t(after[3]), d);
    EXPECT_EQ(uint8_t(after[4]), n + 1);
    // Bytes 8-9 hold the header length and bytes 10-11 the record length, both little-endian.
    uint16_t hlen = uint16_t(uint8_t(before[8]) | (uint8_t(before[9]) << 8));
    // Everything from byte 8 to the end of the header is unchanged; the byte 4 check covers only
    // the low byte of the count.
    EXPECT_EQ(after.substr(8, hlen - 8), before.substr(8, hlen - 8));
    uint16_t rlen = uint16_t(uint8_t(before[10]) | (uint8_t(before[11]) << 8));
    EXPECT_EQ(after.substr(hlen, rlen * n), before.substr(hlen, rlen * n));  // records untouched
    // The expected size is the header, n+1 records, and one end-of-file byte.
    EXPECT_EQ(after.size(), hlen + size_t(rlen) * (n + 1) + 1);
    EXPECT_EQ(after.back(), '\x1A');
  }
}

TEST(Runtime, ReportsTheFailureAndExitsNonZero) {
  Context c;
  bool hooked = false;
  setFatalHook([&] { hooked = true; });
  testing::internal::CaptureStderr();
  // Skipping in the free current area throws. runProgram reports the error on stderr, naming the
  // frame, calls the fatal hook and returns 1.
  int rc = runProgram(c, [&] {
    Frame f("NETUSE", c);
    f.line(12);
    c.areas().current().skip();
    return 0;
  });
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(rc, 1);
  EXPECT_TRUE(hooked);
  EXPECT_NE(err.find("avanzar"), std::string::npos) << err;  // "skip", in the report's words
  EXPECT_NE(err.find("NETUSE"), std::string::npos) << err;
  // A body that completes gives its own return value.
  EXPECT_EQ(runProgram(c, [] { return 3; }), 3);
  // The hook captured the local hooked by reference, so it is cleared before that variable goes
  // out of scope.
  setFatalHook(nullptr);
}

}  // namespace
