// Records added already filled (WorkArea::appendReady): another program
// never finds a counted record that is not whole, the header's date and
// count and the end marker are what an append of a blank record filled
// afterwards leaves, a write that fails counts nothing, and the open bags
// take every record's keys.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tables/cdx_bag.h"
#include "tables/cdx_verify.h"
#include "tables/context.h"
#include "tables/error.h"
#include "tables/record.h"
#include "tables/work_area.h"
#include "tests/test_env.h"

using namespace tables;

namespace {

const std::vector<FieldDef> kFields = {
    {"CODIGO", 'N', 7, 0, 0}, {"NOMBRE", 'C', 30, 0, 0}, {"PRECIO", 'N', 10, 2, 0}};

class AppendReady : public ::testing::Test {
 protected:
  void SetUp() override {
    c.dataDir = dir.path().string();
    c.settings.exclusive = false;
    WorkArea::createTable(c, "jour", kFields);
  }

  // The record image of (codigo, nombre, precio) for the table in `wa`.
  static std::string image(WorkArea& wa, double codigo, const std::string& nombre, double precio) {
    std::string im = wa.blankImage();
    const Value values[] = {Value::number(codigo), Value::text(nombre), Value::number(precio)};
    for (int i = 0; i < 3; ++i)
      encodeField(wa.field(i), values[i], im.data() + wa.field(i).offset, wa.path());
    return im;
  }

  std::string bytes(const std::string& name) {
    std::ifstream in(dir.file(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  testenv::TempDir dir;
  Context c;
  Context::Activate act{c};
};

// The file after records added whole is byte for byte the file after the
// same records appended blank and filled field by field: header date and
// count, records, end marker. The last one added is current and unlocked.
TEST_F(AppendReady, LeavesTheFileAnAppendOfABlankRecordFilledLeaves) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> batches;  // one appendReady call each
  } cases[] = {
      {"one record", {{"A"}}},
      {"three in one call", {{"A", "B", "C"}}},
      {"two calls", {{"A", "B"}, {"C"}}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    WorkArea::createTable(c, "jour", kFields);
    WorkArea::createTable(c, "ref", kFields);
    WorkArea& wa = c.areas().area(1);
    WorkArea& ref = c.areas().area(2);
    ASSERT_TRUE(wa.use("jour", {}, OpenMode::Shared));
    ASSERT_TRUE(ref.use("ref", {}, OpenMode::Shared));
    double code = 0;
    for (const auto& batch : k.batches) {
      std::vector<std::string> images;
      for (const auto& name : batch) {
        ++code;
        images.push_back(image(wa, code, name, code * 1.25));
        ASSERT_TRUE(ref.append());
        ref.put("CODIGO", Value::number(code));
        ref.put("NOMBRE", Value::text(name));
        ref.put("PRECIO", Value::number(code * 1.25));
        ref.unlock();
      }
      ASSERT_TRUE(wa.appendReady(images));
      EXPECT_EQ(wa.recno(), uint32_t(code));
      EXPECT_FALSE(wa.recordLocked());
      EXPECT_EQ(wa.get("CODIGO").num(), code);
      // Seen by the header at once, before any close.
      std::string h = bytes("jour.dbf");
      EXPECT_EQ(uint32_t(uint8_t(h[4])), uint32_t(code));
    }
    std::string before = bytes("jour.dbf");
    std::time_t t = std::time(nullptr);
    std::tm tm;
    localtime_r(&t, &tm);
    EXPECT_EQ(int(uint8_t(before[2])), tm.tm_mon + 1);
    EXPECT_EQ(int(uint8_t(before[3])), tm.tm_mday);
    EXPECT_EQ(before.back(), '\x1A');
    wa.close();
    ref.close();
    EXPECT_EQ(bytes("jour.dbf"), bytes("ref.dbf"));
    EXPECT_EQ(bytes("jour.dbf"), before);  // the close had nothing to add
  }
}

// A reader process polls the table while records are added whole, three at
// a time: every record the header counts is complete (its code, name and
// price agree), never blank or half-written.
TEST_F(AppendReady, AReaderNeverFindsACountedRecordThatIsNotWhole) {
  constexpr int kBatches = 4000, kPerBatch = 3;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  std::fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int rc = 0;
    try {
      Context rc2;
      rc2.dataDir = dir.path().string();
      Context::Activate a(rc2);
      WorkArea& r = rc2.areas().current();
      if (!r.use("jour", {}, OpenMode::Shared)) _exit(90);
      close(ready[0]);
      if (write(ready[1], "x", 1) != 1) _exit(91);
      close(ready[1]);
      uint32_t seen = 0;
      while (seen < uint32_t(kBatches * kPerBatch) && rc == 0) {
        uint32_t n = r.reccount();
        for (uint32_t i = seen + 1; i <= n && rc == 0; ++i) {
          r.go(i);
          double code = r.get("CODIGO").num();
          if (code != double(i))
            rc = 1;
          else if (std::string(rtrim(r.get("NOMBRE").str())) != "N" + std::to_string(i))
            rc = 2;
          else if (r.get("PRECIO").num() != double(i) / 4)
            rc = 3;
        }
        seen = n;
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "reader: %s\n", e.what());
      rc = 99;
    }
    _exit(rc);
  }
  close(ready[1]);
  char x;
  ASSERT_EQ(read(ready[0], &x, 1), 1);
  close(ready[0]);
  WorkArea& wa = c.areas().current();
  ASSERT_TRUE(wa.use("jour", {}, OpenMode::Shared));
  int code = 0;
  for (int b = 0; b < kBatches; ++b) {
    std::vector<std::string> images;
    for (int i = 0; i < kPerBatch; ++i) {
      ++code;
      images.push_back(image(wa, code, "N" + std::to_string(code), double(code) / 4));
    }
    ASSERT_TRUE(wa.appendReady(images));
  }
  int st = 0;
  waitpid(pid, &st, 0);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
  EXPECT_EQ(wa.reccount(), uint32_t(kBatches * kPerBatch));
}

// While another program holds the append lock nothing is written: false,
// the network-error flag set; granted again, the records go after the
// other program's.
TEST_F(AppendReady, WaitsForTheAppendLockAndNeverWritesOverAnotherAppend) {
  WorkArea& wa = c.areas().area(1);
  ASSERT_TRUE(wa.use("jour", {}, OpenMode::Shared));
  Context other;
  other.dataDir = c.dataDir;
  other.settings.exclusive = false;
  WorkArea* ob = nullptr;
  {
    Context::Activate a(other);
    ob = &other.areas().current();
    ASSERT_TRUE(ob->use("jour", {}, OpenMode::Shared));
    ASSERT_TRUE(ob->append());  // holds record 1's lock, not the append lock
    ob->put("CODIGO", Value::number(77));
    ob->unlock();
  }
  std::string im = image(wa, 1, "N1", 0.25);
  ASSERT_TRUE(wa.appendReady({im}));
  EXPECT_EQ(wa.recno(), 2u);
  EXPECT_FALSE(c.areas().netError());
  // The other program inside its append section: refused, nothing written.
  ASSERT_TRUE(wa.lockFile());  // same effect on the header byte for others
  {
    Context::Activate a(other);
    std::string before = bytes("jour.dbf");
    EXPECT_FALSE(ob->appendReady({image(*ob, 2, "N2", 0.5)}));
    EXPECT_TRUE(other.areas().netError());
    EXPECT_EQ(bytes("jour.dbf"), before);
  }
  wa.unlock();
  {
    Context::Activate a(other);
    ASSERT_TRUE(ob->appendReady({image(*ob, 2, "N2", 0.5)}));
    EXPECT_EQ(ob->recno(), 3u);
    ob->close();
  }
  EXPECT_EQ(wa.reccount(), 3u);
  const double codes[] = {77, 1, 2};
  for (uint32_t n = 1; n <= 3; ++n) {
    wa.go(n);
    EXPECT_EQ(wa.get("CODIGO").num(), codes[n - 1]) << n;
  }
}

// Images that are not whole records of the table are refused before
// anything is written.
TEST_F(AppendReady, RefusesImagesThatAreNotRecordsOfTheTable) {
  WorkArea& wa = c.areas().current();
  ASSERT_TRUE(wa.use("jour", {}, OpenMode::Shared));
  std::string good = image(wa, 1, "N1", 1);
  std::string flag = good;
  flag[0] = 'X';
  const std::vector<std::vector<std::string>> cases = {
      {good.substr(1)}, {good + " "}, {good, flag}};
  std::string before = bytes("jour.dbf");
  for (const auto& images : cases) {
    EXPECT_THROW(wa.appendReady(images), RuntimeError);
    EXPECT_EQ(bytes("jour.dbf"), before);
    EXPECT_EQ(wa.reccount(), 0u);
  }
}

// A write that fails (the file may not grow, as on a full disk) counts
// nothing: the header still counts the records before it, and those read
// as they were.
TEST_F(AppendReady, AFailedWriteLeavesNoCountedRecord) {
  {
    WorkArea& wa = c.areas().current();
    ASSERT_TRUE(wa.use("jour", {}, OpenMode::Shared));
    ASSERT_TRUE(wa.appendReady({image(wa, 1, "N1", 1), image(wa, 2, "N2", 2)}));
    wa.close();
  }
  const std::string before = bytes("jour.dbf");
  std::fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl {
      rlim_t(before.size() + 10), rlim_t(before.size() + 10)
    };
    setrlimit(RLIMIT_FSIZE, &rl);
    int rc = 0;
    try {
      WorkArea& wa = c.areas().current();
      if (!wa.use("jour", {}, OpenMode::Shared)) _exit(90);
      try {
        wa.appendReady({image(wa, 3, "N3", 3), image(wa, 4, "N4", 4)});
        rc = 1;  // the write should have failed
      } catch (const RuntimeError&) {
      }
      if (rc == 0 && wa.reccount() != 2) rc = 2;
      wa.close();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "child: %s\n", e.what());
      rc = 99;
    }
    _exit(rc);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
  std::string after = bytes("jour.dbf");
  ASSERT_GE(after.size(), before.size() - 1);
  EXPECT_EQ(after.substr(4, 4), before.substr(4, 4));  // the count
  EXPECT_EQ(after.substr(0, before.size() - 1), before.substr(0, before.size() - 1));
  EXPECT_EQ(after[before.size() - 1], '\x1A');  // the end marker put back
  WorkArea& wa = c.areas().current();
  ASSERT_TRUE(wa.use("jour", {}, OpenMode::Shared));
  EXPECT_EQ(wa.reccount(), 2u);
  wa.go(2);
  EXPECT_EQ(wa.get("CODIGO").num(), 2);
  // And the next append goes where the failed one would have.
  ASSERT_TRUE(wa.appendReady({image(wa, 3, "N3", 3)}));
  EXPECT_EQ(wa.recno(), 3u);
}

// The open bags take the keys of every record added (exclusive and shared
// use), and agree with the table afterwards.
TEST_F(AppendReady, TheBagsTakeEveryRecordsKeys) {
  for (OpenMode mode : {OpenMode::Exclusive, OpenMode::Shared}) {
    SCOPED_TRACE(mode == OpenMode::Shared ? "shared" : "exclusive");
    WorkArea::createTable(c, "jour", kFields);
    std::remove(dir.file("jour.cdx").c_str());
    WorkArea& wa = c.areas().current();
    ASSERT_TRUE(wa.use("jour", {}, OpenMode::Exclusive));
    indexOn(wa, "jour.cdx", "CODIGO", "str(codigo,7)");
    indexOn(wa, "jour.cdx", "NOMBRE", "nombre");
    wa.close();
    ASSERT_TRUE(wa.use("jour", {}, mode));
    if (wa.bagCount() == 0) useIndex(wa, "jour");
    ASSERT_EQ(wa.bagCount(), 1);
    ASSERT_TRUE(wa.appendReady({image(wa, 5, "E", 1), image(wa, 3, "C", 1), image(wa, 4, "D", 1)}));
    ASSERT_TRUE(wa.setOrder("CODIGO"));
    std::vector<double> inOrder;
    for (wa.goTop(); !wa.eof(); wa.skip()) inOrder.push_back(wa.get("CODIGO").num());
    EXPECT_EQ(inOrder, (std::vector<double>{3, 4, 5}));
    ASSERT_TRUE(wa.setOrder("NOMBRE"));
    EXPECT_TRUE(wa.seek(Value::text("D"), false));
    EXPECT_EQ(wa.recno(), 3u);
    wa.close();
    ASSERT_TRUE(wa.use("jour", {}, OpenMode::Exclusive));
    EXPECT_EQ(verifyBag(wa, dir.file("jour.cdx")), std::vector<std::string>{});
    wa.close();
  }
}

}  // namespace
