// Index bags on real tables through the work area: orders, seeks of every
// key type, the found flag, maintenance on every write (checked against a
// model and by the verifier), creation in all its forms, order numbers over
// two bags, relations, damaged files and two programs writing at once.
#include "tables/cdx_bag.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>

#include "tables/cdx_key_codec.h"
#include "tables/cdx_verify.h"
#include "tables/context.h"
#include "tables/error.h"
#include "tables/work_area.h"
#include "tables/xbase_text.h"
#include "tests/tables/cdx_test_util.h"
#include "tests/test_env.h"

using namespace tables;
namespace fs = std::filesystem;

namespace {

std::vector<FieldDef> productFields() {
  return {{"CODIGO", 'N', 7, 0},
          {"DESCRIP", 'C', 20, 0},
          {"PRECIO", 'N', 10, 2},
          {"FECHA", 'D', 8, 0},
          {"ACTIVO", 'L', 1, 0}};
}

class CdxBagTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c.dataDir = dir.path().string();
    c.settings.exclusive = true;
  }
  WorkArea& wa() { return c.areas().current(); }
  void makeProducts(int n, bool shared = false) {
    WorkArea::createTable(c, "prod", productFields());
    ASSERT_TRUE(wa().use("prod", {}, shared ? OpenMode::Shared : OpenMode::Exclusive));
    for (int i = 1; i <= n; ++i) {
      ASSERT_TRUE(wa().append());
      wa().put("CODIGO", Value::number((i * 37) % 101 - 20));
      wa().put("DESCRIP", Value::text("art " + std::to_string(i % 13)));
      wa().put("PRECIO", Value::number((i % 7) * 1.25));
      wa().put("FECHA", Value::date(i % 5 ? makeDate(2024, 1, 1 + i % 28) : kEmptyDate));
      wa().put("ACTIVO", Value::logical(i % 2));
      wa().flush();
    }
  }
  // Record numbers in the controlling order, walking with skip.
  std::vector<uint32_t> walk() {
    std::vector<uint32_t> out;
    for (wa().goTop(); !wa().eof(); wa().skip(1)) out.push_back(wa().recno());
    return out;
  }
  std::vector<std::string> verify(const std::string& bag = "prod.cdx") {
    return verifyBag(wa(), dir.file(bag));
  }
  testenv::TempDir dir;
  Context c;
  Context::Activate act{c};
};

TEST_F(CdxBagTest, CreatedTagsOrderSeekAndVerify) {
  makeProducts(60);
  indexOn(wa(), "prod", "codigo", "str(codigo,7)");
  indexOn(wa(), "prod", "descrip", "upper(descrip)", "!deleted()");
  indexOn(wa(), "prod", "fecha", "fecha");
  indexOn(wa(), "prod", "precio", "precio", "precio > 0");
  EXPECT_TRUE(verify().empty());
  ASSERT_EQ(wa().orderCount(), 4);
  // The last created tag is controlling and the area is at its top.
  EXPECT_EQ(wa().controllingOrder()->name(), "PRECIO");
  EXPECT_EQ(wa().controllingOrder()->keyType(), 'N');
  // Order walks: keys ascending, equal keys by record number; FOR applies.
  for (int n = 1; n <= 4; ++n) {
    wa().setOrder(n);
    Order* o = wa().controllingOrder();
    auto recs = walk();
    std::vector<std::pair<std::string, uint32_t>> keys;
    for (uint32_t r : recs) {
      wa().go(r);
      Value v = compileExpression(o->keyText(), c)->eval(c);
      keys.emplace_back(
          cdx::encodeKey(v, o->keyType(), o->keyType() == 'C' ? int(v.str().size()) : 8, "t"), r);
    }
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << o->name();
    size_t expected = 60;
    if (o->name() == "PRECIO") expected = 60 - 60 / 7;
    EXPECT_EQ(recs.size(), expected) << o->name();
    // Backwards gives the same in reverse.
    std::vector<uint32_t> back;
    for (wa().goBottom(); !wa().bof(); wa().skip(-1)) back.push_back(wa().recno());
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, recs) << o->name();
  }
  // Seeks: exact, shorter text, soft; the found flag is the area's.
  wa().setOrder(std::string_view("codigo"));
  EXPECT_TRUE(wa().seek(Value::text(str(17, 7)), false));
  EXPECT_EQ(wa().get("CODIGO").num(), 17);
  EXPECT_TRUE(wa().found());
  EXPECT_FALSE(wa().seek(Value::text(str(-19, 7)), false));  // not present
  EXPECT_TRUE(wa().eof());
  EXPECT_FALSE(wa().found());
  wa().setOrder(std::string_view("descrip"));
  EXPECT_TRUE(wa().seek(Value::text("ART 1"), false));  // first key beginning with it
  EXPECT_EQ(rtrim(wa().get("DESCRIP").str()), "art 1");
  EXPECT_FALSE(wa().seek(Value::text("ART 13"), true));  // soft: the next greater key
  EXPECT_FALSE(wa().eof());
  EXPECT_FALSE(wa().found());
  EXPECT_EQ(rtrim(wa().get("DESCRIP").str()), "art 2");
  EXPECT_FALSE(wa().seek(Value::text("ZZZ"), true));  // nothing greater: end of table
  EXPECT_TRUE(wa().eof());
  wa().setOrder(std::string_view("fecha"));
  EXPECT_TRUE(wa().seek(Value::date(makeDate(2024, 1, 10)), false));
  EXPECT_EQ(wa().get("FECHA").date(), makeDate(2024, 1, 10));
  EXPECT_TRUE(wa().seek(Value::date(kEmptyDate), false));  // empty dates sort first
  EXPECT_EQ(wa().get("FECHA").date(), kEmptyDate);
  wa().setOrder(std::string_view("precio"));
  EXPECT_TRUE(wa().seek(Value::number(2.5), false));
  EXPECT_EQ(wa().get("PRECIO").num(), 2.5);
  EXPECT_FALSE(wa().seek(Value::number(0), false));  // FOR precio > 0 keeps zero out
  // A seek value of the wrong type is a run-time error naming file and tag.
  try {
    wa().seek(Value::text("x"), false);
    FAIL() << "no error";
  } catch (const RuntimeError& e) {
    EXPECT_NE(std::string(e.what()).find("PRECIO"), std::string::npos) << e.what();
  }
  // The structural flag of the table is set by building its own bag.
  wa().close();
  std::ifstream in(dir.file("prod.dbf"), std::ios::binary);
  char h[32];
  in.read(h, 32);
  EXPECT_EQ(h[28] & 1, 1);
  // The Perl reader sees what the verifier accepted.
  auto perl = cdxtest::perlKeys(dir.file("prod.cdx"));
  EXPECT_EQ(perl.size(), 4u);
  EXPECT_EQ(perl["CODIGO"].size(), 60u);
}

TEST_F(CdxBagTest, RandomMaintenanceAgainstModelStaysVerified) {
  makeProducts(300);
  indexOn(wa(), "prod", "codigo", "str(codigo,7)");
  indexOn(wa(), "prod", "desc", "upper(descrip)+str(codigo,7)", "!deleted()");
  indexOn(wa(), "prod", "fecha", "fecha", "activo");
  std::mt19937 rng(7);
  for (int batch = 0; batch < 6; ++batch) {
    for (int op = 0; op < 400; ++op) {
      uint32_t n = wa().reccount();
      int what = int(rng() % 10);
      if (what < 2) {
        ASSERT_TRUE(wa().append());
      } else {
        wa().go(1 + rng() % n);
      }
      if (what < 6) wa().put("CODIGO", Value::number(int(rng() % 500) - 100));
      if (what % 3 == 0) wa().put("DESCRIP", Value::text("d" + std::to_string(rng() % 50)));
      if (what == 4 || what == 7)
        wa().put("FECHA", Value::date(rng() % 3 ? makeDate(2023, 5, 1 + rng() % 30) : kEmptyDate));
      if (what == 5) wa().put("ACTIVO", Value::logical(rng() % 2));
      if (what == 8) wa().deleteRecord();
      if (what == 9) wa().recall();
      wa().flush();
    }
    auto diff = verify();
    ASSERT_TRUE(diff.empty()) << "batch " << batch << ": " << diff.front();
  }
  // Model check of one order: codigo ascending, ties by record.
  wa().setOrder(std::string_view("codigo"));
  std::vector<std::pair<std::string, uint32_t>> model;
  for (uint32_t r = 1; r <= wa().reccount(); ++r) {
    wa().go(r);
    model.emplace_back(str(wa().get("CODIGO").num(), 7), r);
  }
  std::sort(model.begin(), model.end());
  std::vector<uint32_t> want;
  for (auto& m : model) want.push_back(m.second);
  EXPECT_EQ(walk(), want);
}

TEST_F(CdxBagTest, TwoBagsNumberOrdersAndReplacingATagKeepsItsPlace) {
  makeProducts(30);
  indexOn(wa(), "prod", "codigo", "str(codigo,7)");
  indexOn(wa(), "prod", "descrip", "descrip");
  indexOn(wa(), "extra", "fecha", "dtos(fecha)+descrip");
  ASSERT_EQ(wa().orderCount(), 3);
  wa().setOrder(3);
  EXPECT_EQ(wa().controllingOrder()->name(), "FECHA");
  // Rebuilding an existing tag with a new key keeps its number.
  indexOn(wa(), "prod", "codigo", "str(-codigo,7)");
  EXPECT_EQ(wa().controllingOrder()->name(), "CODIGO");
  wa().setOrder(1);
  EXPECT_EQ(wa().controllingOrder()->keyText(), "str(-codigo,7)");
  EXPECT_TRUE(verify().empty());
  EXPECT_TRUE(verify("extra.cdx").empty());
  // Reopening: the tags come in creation order; the second bag follows.
  wa().close();
  ASSERT_TRUE(wa().use("prod"));
  useIndex(wa(), "PROD");
  useIndex(wa(), "extra");
  ASSERT_EQ(wa().orderCount(), 3);
  EXPECT_EQ(wa().controllingOrder()->name(), "CODIGO");
  wa().setOrder(2);
  EXPECT_EQ(wa().controllingOrder()->name(), "DESCRIP");
  wa().setOrder(3);
  EXPECT_EQ(wa().controllingOrder()->name(), "FECHA");
  // A bag that does not exist is a run-time error.
  EXPECT_THROW(useIndex(wa(), "nothere"), RuntimeError);
}

TEST_F(CdxBagTest, KeysMayCallProgramRoutinesAndReadVariables) {
  makeProducts(20);
  c.memvars.makePublic("RECARGO", Value::number(1000));
  c.registerRoutine("IMPORTA", [](Context& cx, RoutineCall&) {
    Value v = cx.areas().current().get("PRECIO");
    return Value::text(str(v.num() * 100, 6));
  });
  indexOn(wa(), "prod", "imp", "str(codigo+recargo,7)+importa()");
  EXPECT_EQ(wa().controllingOrder()->keyType(), 'C');
  EXPECT_TRUE(verify().empty());
  wa().go(3);
  wa().put("PRECIO", Value::number(99));
  wa().flush();
  double code = wa().get("CODIGO").num();
  EXPECT_TRUE(verify().empty());
  EXPECT_TRUE(wa().seek(Value::text(str(code + 1000, 7) + str(9900, 6)), false));
  EXPECT_EQ(wa().recno(), 3u);
}

// Key upkeep evaluates a tag's key and FOR condition on a write only when
// it cannot show that the key stayed: keys over the record's own fields,
// its deletion flag and number are left alone when none of their bytes
// changed; keys that read a variable, a routine, another area, a memo, the
// clock or a setting a program may change are evaluated as always. Each
// case is its own bag, so the evaluations a write costs are counted per
// key; the bags are checked against the table after every step.
TEST_F(CdxBagTest, WritesSkipTagsWhoseKeyBytesDidNotChange) {
  std::vector<FieldDef> fields = productFields();
  fields.push_back({"STOCK", 'N', 6, 0});
  fields.push_back({"NOTAS", 'M', 10, 0});
  WorkArea::createTable(c, "otra", {{"NOMBRE", 'C', 8, 0}});
  WorkArea::createTable(c, "prod", fields);
  c.areas().select(2);
  ASSERT_TRUE(wa().use("otra"));
  ASSERT_TRUE(wa().append());
  wa().put("NOMBRE", Value::text("uno"));
  wa().flush();
  c.areas().select(1);
  ASSERT_TRUE(wa().use("prod"));
  for (int i = 1; i <= 12; ++i) {
    ASSERT_TRUE(wa().append());
    wa().put("CODIGO", Value::number(i * 7 % 13));
    wa().put("DESCRIP", Value::text("art " + std::to_string(i % 4)));
    wa().put("PRECIO", Value::number(i * 1.5));
    wa().put("FECHA", Value::date(makeDate(2024, 3, i)));
    wa().put("ACTIVO", Value::logical(i % 3 != 0));
    wa().flush();
  }
  c.memvars.makePublic("RECARGO", Value::number(1000));
  c.registerRoutine("MARCA", [](Context&, RoutineCall&) { return Value::text("M"); });

  struct Case {
    const char* key;
    const char* forText;
    bool follows;       // keyed from the record's bytes alone
    bool readsDeleted;  // ... including its deletion flag
    const char* field;  // a field the key reads, and a new value for it
    Value value;
  };
  const Case cases[] = {
      {"str(codigo,7)", "", true, false, "CODIGO", Value::number(40)},
      {"upper(descrip)+dtos(fecha)", "", true, false, "FECHA", Value::date(makeDate(2025, 1, 1))},
      {"iif(activo,descrip,space(20))", "", true, false, "ACTIVO", Value::logical(true)},
      {"descrip", "precio > 5", true, false, "PRECIO", Value::number(1)},
      {"descrip", "descrip == 'art 1'", true, false, "DESCRIP", Value::text("art 1")},
      {"padl(codigo,9)+str(recno(),5)", "", true, false, "CODIGO", Value::number(41)},
      {"str(codigo,7)", ".not. deleted()", true, true, "CODIGO", Value::number(42)},
      // A text compared with = follows SET EXACT.
      {"descrip", "descrip = 'art'", false, false, "DESCRIP", Value::text("otro")},
      {"str(codigo+recargo,7)", "", false, false, "CODIGO", Value::number(43)},
      {"str(codigo,7)+marca()", "", false, false, "CODIGO", Value::number(44)},
      {"dtoc(fecha)", "", false, false, "FECHA", Value::date(makeDate(2025, 2, 2))},
      {"str(codigo,7)+otra->nombre", "", false, false, "CODIGO", Value::number(45)},
      {"left(notas,10)+descrip", "", false, false, "DESCRIP", Value::text("nota")},
      {"dtos(date())+descrip", "", false, false, "DESCRIP", Value::text("hoy")},
  };
  std::vector<CdxBag*> bags;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& k = cases[i];
    CdxOrder& o = indexOn(wa(), "k" + std::to_string(i), "t", k.key, k.forText);
    EXPECT_EQ(o.keyFollowsRecord(), k.follows) << k.key << " FOR " << k.forText;
    bags.push_back(dynamic_cast<CdxBag*>(&wa().bag(wa().bagCount() - 1)));
  }
  auto counts = [&] {
    std::vector<uint64_t> n;
    for (CdxBag* b : bags) n.push_back(b->keyEvaluations());
    return n;
  };
  auto expectSound = [&](const char* step) {
    for (size_t i = 0; i < bags.size(); ++i)
      for (const auto& d : verifyBag(wa(), bags[i]->path()))
        ADD_FAILURE() << step << ", " << cases[i].key << ": " << d;
  };

  // A field no key reads: only the keys that cannot be shown to stay are
  // evaluated (before and after).
  wa().go(3);
  std::vector<uint64_t> was = counts();
  wa().put("STOCK", Value::number(17));
  wa().flush();
  for (size_t i = 0; i < bags.size(); ++i)
    EXPECT_EQ(bags[i]->keyEvaluations() - was[i], cases[i].follows ? 0u : 2u) << cases[i].key;
  expectSound("stock");

  // A field the key reads: evaluated, and the entry moved.
  for (size_t i = 0; i < std::size(cases); ++i) {
    wa().go(uint32_t(4 + i % 8));
    uint64_t before = bags[i]->keyEvaluations();
    wa().put(cases[i].field, cases[i].value);
    wa().flush();
    EXPECT_GE(bags[i]->keyEvaluations() - before, 2u) << cases[i].key;
    expectSound(cases[i].key);
  }

  // Changed and put back before the write: the same bytes, nothing to do.
  wa().go(2);
  was = counts();
  Value code = wa().get("CODIGO");
  wa().put("CODIGO", Value::number(99));
  wa().put("CODIGO", code);
  wa().flush();
  for (size_t i = 0; i < bags.size(); ++i)
    EXPECT_EQ(bags[i]->keyEvaluations() - was[i], cases[i].follows ? 0u : 2u) << cases[i].key;

  // Deleting changes the deletion flag alone: read by DELETED() only.
  wa().go(5);
  was = counts();
  wa().deleteRecord();
  wa().flush();
  for (size_t i = 0; i < bags.size(); ++i)
    EXPECT_EQ(bags[i]->keyEvaluations() - was[i],
              cases[i].follows && !cases[i].readsDeleted ? 0u : 2u)
        << cases[i].key;
  expectSound("delete");
  wa().recall();
  wa().flush();
  expectSound("recall");

  // The bags keyed from the record alone, read by the command-line checker.
  wa().close();
  fs::path dbftool = testenv::binaryDir() / "bin" / "dbftool";
  if (fs::exists(dbftool)) {
    std::string cmd = "cd " + testenv::shellQuote(dir.path().string()) + " && " +
                      testenv::shellQuote(dbftool.string()) + " verify prod";
    for (size_t i = 0; i < std::size(cases); ++i)
      if (cases[i].follows) cmd += " k" + std::to_string(i) + ".cdx";
    std::string out;
    EXPECT_EQ(testenv::runCommand(cmd + " 2>&1", &out), 0) << out;
  }
}

TEST_F(CdxBagTest, RelationFindsChildByExactSearch) {
  makeProducts(20);
  indexOn(wa(), "prod", "codigo", "str(codigo,7)");
  WorkArea::createTable(c, "items", {{"CODIGO", 'C', 7, 0}, {"CANT", 'N', 5, 0}});
  c.areas().select(2);
  ASSERT_TRUE(wa().use("items"));
  for (int code : {17, 999, -3}) {
    wa().append();
    wa().put("CODIGO", Value::text(str(code, 7)));
    wa().flush();
  }
  wa().setRelation(1, compileExpression("codigo", c));
  wa().goTop();
  EXPECT_FALSE(c.areas().area(1).eof());
  EXPECT_EQ(c.areas().area(1).get("CODIGO").num(), 17);
  wa().skip(1);
  EXPECT_TRUE(c.areas().area(1).eof());
}

TEST_F(CdxBagTest, PeerTablesVerifyAndTheStaleIndexIsReported) {
  fs::path peer = testenv::sharedDir() / "fixtures" / "peer";
  for (auto f : {"rooms_fixed.dbf", "rooms.orig1997.cdx", "issue115.dbf", "issue115.cdx"}) {
    fs::path src = peer / (std::string(f).rfind("rooms", 0) == 0 ? "dbd-xbase" : "php-xbase") / f;
    testenv::copyFile(src, dir.path() / f);
  }
  fs::rename(dir.path() / "rooms_fixed.dbf", dir.path() / "rooms.dbf");
  fs::rename(dir.path() / "rooms.orig1997.cdx", dir.path() / "rooms.cdx");
  c.settings.autoOpen = false;
  ASSERT_TRUE(wa().use("rooms"));
  auto diff = verify("rooms.cdx");
  EXPECT_TRUE(diff.empty()) << diff.front();
  wa().close();
  ASSERT_TRUE(wa().use("issue115"));
  diff = verify("issue115.cdx");
  EXPECT_GE(diff.size(), 8u);
  bool missing = false;
  for (auto& d : diff) missing |= d.find("missing from the index") != std::string::npos;
  EXPECT_TRUE(missing);
}

TEST_F(CdxBagTest, DamagedBagsGiveErrorsNamingFileAndTag) {
  makeProducts(400);
  indexOn(wa(), "prod", "codigo", "str(codigo,7)");
  wa().close();
  std::string bag = dir.file("prod.cdx");
  std::string good;
  {
    std::ifstream in(bag, std::ios::binary);
    good.assign(std::istreambuf_iterator<char>(in), {});
  }
  auto readTag = [&](const std::string& bytes) -> std::string {
    std::ofstream(bag, std::ios::binary | std::ios::trunc) << bytes;
    try {
      if (!wa().use("prod")) return "table not opened";
      useIndex(wa(), "prod");
      int n = 0;
      for (wa().goTop(); !wa().eof() && n < 100000; wa().skip(1)) ++n;
      auto v = verify();
      wa().close();
      return v.empty() ? "" : "verify: " + v.front();
    } catch (const RuntimeError& e) {
      wa().close();
      return e.what();
    }
  };
  ASSERT_EQ(readTag(good), "");
  uint32_t hdr = 0x600;
  uint32_t root = cdx::le32(reinterpret_cast<const uint8_t*>(good.data()) + hdr);
  // Find the first leaf: the first child of the root.
  uint32_t leaf = cdx::be32(reinterpret_cast<const uint8_t*>(good.data()) + root + 12 + 7 + 4);
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
  } cases[] = {
      {"sibling cycle",
       [&](std::string& b) { cdx::put32(reinterpret_cast<uint8_t*>(b.data()) + leaf + 8, leaf); }},
      {"child outside the file",
       [&](std::string& b) {
         cdx::putBe32(reinterpret_cast<uint8_t*>(b.data()) + root + 12 + 11, 0x7FFFFE00);
       }},
      {"root outside the file",
       [&](std::string& b) { cdx::put32(reinterpret_cast<uint8_t*>(b.data()) + hdr, 0x10000000); }},
      {"too many keys",
       [&](std::string& b) { cdx::put16(reinterpret_cast<uint8_t*>(b.data()) + leaf + 2, 400); }},
      {"key that does not compile",
       [&](std::string& b) { std::memcpy(b.data() + hdr + 512, "str(((", 6); }},
  };
  for (auto& cs : cases) {
    std::string bytes = good;
    cs.damage(bytes);
    std::string err = readTag(bytes);
    EXPECT_NE(err, "") << cs.what;
    EXPECT_TRUE(err.find("prod.cdx") != std::string::npos || err.rfind("verify:", 0) == 0)
        << cs.what << ": " << err;
    EXPECT_TRUE(err.find("CODIGO") != std::string::npos) << cs.what << ": " << err;
  }
}

// Two terminals in one process (two program contexts, shared opens): what
// one writes, the other's cached pages do not hide.
// A relative bag name belongs to the data directory: run from another
// directory, a file of that name there is neither opened nor overwritten,
// and a new bag is made in the data directory.
TEST_F(CdxBagTest, RelativeBagNamesResolveInTheDataDirectory) {
  makeProducts(5);
  testenv::TempDir elsewhere;
  const std::string decoy = "not an index of ours";
  for (const char* f : {"prod.cdx", "otro.cdx"}) std::ofstream(elsewhere.file(f)) << decoy;
  struct Cwd {
    fs::path was = fs::current_path();
    ~Cwd() { fs::current_path(was); }
  } cwd;
  fs::current_path(elsewhere.path());
  indexOn(wa(), "prod", "codigo", "str(codigo,7)");
  EXPECT_TRUE(fs::exists(dir.file("prod.cdx")));
  EXPECT_TRUE(verify().empty());
  EXPECT_THROW(useIndex(wa(), "otro"), RuntimeError);
  for (const char* f : {"prod.cdx", "otro.cdx"}) {
    std::ifstream in(elsewhere.file(f));
    std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, decoy) << f;
  }
}

TEST_F(CdxBagTest, AnotherProgramsWriteIsSeenThroughTheChangeCounter) {
  makeProducts(40);
  indexOn(wa(), "prod", "codigo", "str(codigo,7)");
  wa().close();
  Context other;
  other.dataDir = dir.path().string();
  ASSERT_TRUE(wa().use("prod", {}, OpenMode::Shared));
  useIndex(wa(), "prod");
  EXPECT_FALSE(wa().seek(Value::text(str(5555, 7)), false));  // pages now cached here
  {
    Context::Activate a(other);
    WorkArea& w = other.areas().current();
    ASSERT_TRUE(w.use("prod", {}, OpenMode::Shared));
    useIndex(w, "prod");
    ASSERT_TRUE(w.lockRecord(7));
    w.put("CODIGO", Value::number(5555));
    w.flush();
    w.close();
  }
  EXPECT_TRUE(wa().seek(Value::text(str(5555, 7)), false));
  EXPECT_EQ(wa().recno(), 7u);
  EXPECT_TRUE(verify().empty());
}

// The bag grows under another program (new pages past the end this one
// knew of): the moved counter brings the new size, and the pages past the
// old end are read, not taken for damage.
TEST_F(CdxBagTest, PagesAnotherProgramAddedPastTheKnownEndAreRead) {
  makeProducts(40);
  indexOn(wa(), "prod", "codigo", "str(codigo,7)");
  wa().close();
  const uint64_t before = fs::file_size(dir.file("prod.cdx"));
  ASSERT_TRUE(wa().use("prod", {}, OpenMode::Shared));
  useIndex(wa(), "prod");
  EXPECT_FALSE(wa().seek(Value::text(str(900123, 7)), false));  // size and pages known here
  {
    Context other;
    other.dataDir = dir.path().string();
    Context::Activate a(other);
    WorkArea& w = other.areas().current();
    ASSERT_TRUE(w.use("prod", {}, OpenMode::Shared));
    useIndex(w, "prod");
    for (int i = 0; i < 400; ++i) {
      ASSERT_TRUE(w.append());
      w.put("CODIGO", Value::number(900000 + i));
      w.flush();
      w.unlock();
    }
    w.close();
  }
  ASSERT_GT(fs::file_size(dir.file("prod.cdx")), before + 4 * 512);
  EXPECT_TRUE(wa().seek(Value::text(str(900123, 7)), false));
  EXPECT_EQ(wa().recno(), 40u + 124);
  EXPECT_EQ(walk().size(), 440u);
  EXPECT_TRUE(wa().seek(Value::text(str(900399, 7)), false));
  EXPECT_EQ(wa().recno(), 440u);
}

// A program stopped between its page writes and its counter bump leaves
// pages past the end this one knew of, with the counter unmoved; the tree
// may already reach them, so new pages go after them, never over them.
TEST_F(CdxBagTest, NewPagesGoPastPagesAStoppedProgramLeftBeyondTheKnownEnd) {
  makeProducts(40);
  indexOn(wa(), "prod", "codigo", "str(codigo,7)");
  wa().close();
  ASSERT_TRUE(wa().use("prod", {}, OpenMode::Shared));
  useIndex(wa(), "prod");
  EXPECT_FALSE(wa().seek(Value::text(str(900123, 7)), false));  // size known here
  const uint64_t end = fs::file_size(dir.file("prod.cdx"));
  const std::string left(4 * 512, '\xAB');
  {
    std::ofstream f(dir.file("prod.cdx"), std::ios::binary | std::ios::app);
    f.write(left.data(), std::streamsize(left.size()));
  }
  for (int i = 0; i < 400; ++i) {
    ASSERT_TRUE(wa().append());
    wa().put("CODIGO", Value::number(900000 + i));
    wa().flush();
    wa().unlock();
  }
  EXPECT_TRUE(verify().empty());
  wa().close();
  std::ifstream f(dir.file("prod.cdx"), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), end + left.size());
  EXPECT_EQ(bytes.substr(end, left.size()), left);
}

// Two programs append and replace in the same shared table at once; the
// bag ends up matching the table and no update is lost.
TEST_F(CdxBagTest, TwoProcessesUpdatingTheSameBag) {
  makeProducts(50);
  indexOn(wa(), "prod", "codigo", "str(codigo,7)");
  indexOn(wa(), "prod", "desc", "descrip");
  wa().close();
  const int perChild = 150;
  std::vector<pid_t> kids;
  for (int child = 0; child < 2; ++child) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int status = 0;
      try {
        Context cc;
        Context::Activate a(cc);
        cc.dataDir = dir.path().string();
        WorkArea& w = cc.areas().current();
        if (!w.use("prod", {}, OpenMode::Shared)) _exit(3);
        useIndex(w, "prod");
        for (int i = 0; i < perChild; ++i) {
          if (i % 3 == 0) {
            while (!w.append()) usleep(1000);
            w.put("CODIGO", Value::number(1000 * (child + 1) + i));
            w.put("DESCRIP", Value::text("child" + std::to_string(child)));
          } else {
            uint32_t r = 1 + uint32_t((i * 7 + child * 13) % 50);
            while (!w.lockRecord(r)) usleep(500);
            w.put("CODIGO", Value::number(w.get("CODIGO").num() + 1));
          }
          w.flush();
          w.unlock();
        }
        w.close();
      } catch (const std::exception& e) {
        fprintf(stderr, "child %d: %s\n", child, e.what());
        status = 2;
      }
      _exit(status);
    }
    kids.push_back(pid);
  }
  for (pid_t p : kids) {
    int st = 0;
    waitpid(p, &st, 0);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  }
  ASSERT_TRUE(wa().use("prod"));
  EXPECT_EQ(wa().reccount(), 50u + 2 * ((perChild + 2) / 3));
  auto diff = verify();
  EXPECT_TRUE(diff.empty()) << diff.front();
  // No replace lost: the codes of the first 50 records grew by the number
  // of increments both children made.
  double sum = 0;
  for (uint32_t r = 1; r <= 50; ++r) {
    wa().go(r);
    sum += wa().get("CODIGO").num();
  }
  double base = 0;
  for (int i = 1; i <= 50; ++i) base += (i * 37) % 101 - 20;
  int increments = 2 * (perChild - (perChild + 2) / 3);
  EXPECT_EQ(sum, base + increments);
}

// Two program contexts, each with a table of the same name open in area 1
// and a tag whose key calls a routine each context registers its own way.
// Every write through one context's area (replace, append, delete, pack,
// zap, close) keys its bag from its own record in its own context, whichever
// context is active on the thread at the time.
TEST(CdxBagContextsTest, EachBagKeysItsOwnRecordWhicheverContextIsActive) {
  struct Program {
    testenv::TempDir dir;
    Context c;
    WorkArea& wa() { return c.areas().area(1); }
  };
  Program a, b;
  auto prepare = [](Program& p, const char* mark, int base) {
    Context::Activate act(p.c);
    p.c.dataDir = p.dir.path().string();
    p.c.settings.exclusive = true;
    std::string m = mark;
    p.c.registerRoutine("MARCA", [m](Context&, RoutineCall&) { return Value::text(m); });
    WorkArea::createTable(p.c, "prod", productFields());
    ASSERT_TRUE(p.wa().use("prod"));
    for (int i = 1; i <= 4; ++i) {
      ASSERT_TRUE(p.wa().append());
      p.wa().put("CODIGO", Value::number(base + i));
      p.wa().flush();
    }
    indexOn(p.wa(), "prod", "codigo", "str(codigo,7)+marca()");
  };
  prepare(a, "A", 100);
  prepare(b, "B", 900);
  auto keys = [](Program& p) {
    Context::Activate act(p.c);
    std::vector<std::string> out;
    auto& o = dynamic_cast<CdxOrder&>(*p.wa().controllingOrder());
    cdx::KeySet ks = o.computeKeys(p.wa());
    for (size_t i = 0; i < ks.size(); ++i) out.emplace_back(ks.key(i), size_t(ks.keyLength()));
    return out;
  };
  auto expectSound = [&](Program& p, const std::vector<std::string>& want, const char* step) {
    Context::Activate act(p.c);
    auto diff = verifyBag(p.wa(), p.dir.file("prod.cdx"));
    EXPECT_TRUE(diff.empty()) << step << ": " << diff.front();
    EXPECT_EQ(keys(p), want) << step;
  };
  {
    // B is the thread's context while A writes, and the other way round.
    Context::Activate other(b.c);
    a.wa().go(2);
    a.wa().put("CODIGO", Value::number(150));
    a.wa().flush();
    ASSERT_TRUE(a.wa().append());
    a.wa().put("CODIGO", Value::number(99));
    a.wa().go(3);  // the append's keys are written as the area moves on
    a.wa().deleteRecord();
    a.wa().flush();
  }
  expectSound(a, {"     99A", "    101A", "    103A", "    104A", "    150A"}, "replace/append");
  {
    Context::Activate other(a.c);
    b.wa().go(4);
    b.wa().put("CODIGO", Value::number(5));
    b.wa().flush();
  }
  expectSound(b, {"      5B", "    901B", "    902B", "    903B"}, "replace in B");
  {
    Context::Activate other(b.c);
    a.wa().pack();
  }
  expectSound(a, {"     99A", "    101A", "    104A", "    150A"}, "pack");
  {
    Context::Activate other(b.c);
    a.wa().go(1);
    a.wa().put("CODIGO", Value::number(7));
    a.wa().close();  // the pending change is written at the close
  }
  {
    Context::Activate act(a.c);
    ASSERT_TRUE(a.wa().use("prod"));
    if (a.wa().bagCount() == 0) useIndex(a.wa(), "prod");
  }
  expectSound(a, {"      7A", "     99A", "    104A", "    150A"}, "close");
  {
    Context::Activate other(a.c);
    b.wa().zap();
    ASSERT_TRUE(b.wa().append());
    b.wa().put("CODIGO", Value::number(42));
    b.wa().flush();
  }
  expectSound(b, {"     42B"}, "zap and append");
}

}  // namespace
