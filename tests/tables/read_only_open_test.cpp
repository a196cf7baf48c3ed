// A table opened for reading only: it opens where the user may not write,
// reads records, memos and its index, takes no byte-range lock, writes
// nothing (not even the header at close), and refuses every change or lock
// with a run-time error that says why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "tables/cdx_bag.h"
#include "tables/context.h"
#include "tables/error.h"
#include "tables/locks.h"
#include "tables/work_area.h"
#include "tables/xbase_text.h"
#include "tests/test_env.h"

using namespace tables;
namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every file of the folder with its bytes and modification time.
std::map<std::string, std::pair<std::string, int64_t>> filesOf(const fs::path& dir) {
  std::map<std::string, std::pair<std::string, int64_t>> m;
  for (auto& e : fs::directory_iterator(dir)) {
    struct stat st;
    ::stat(e.path().c_str(), &st);
    m[e.path().filename().string()] = {
        slurp(e.path()), int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
  }
  return m;
}

// Runs its scope with the effective user of an unprivileged account, so
// that file permissions apply even when the test runs as root.
class AsUnprivilegedUser {
 public:
  AsUnprivilegedUser() {
    if (::geteuid() == 0) {
      EXPECT_EQ(::setegid(65534), 0);
      EXPECT_EQ(::seteuid(65534), 0);
      switched_ = true;
    }
  }
  ~AsUnprivilegedUser() {
    if (switched_) {
      EXPECT_EQ(::seteuid(0), 0);
      EXPECT_EQ(::setegid(0), 0);
    }
  }

 private:
  bool switched_ = false;
};

class ReadOnlyOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    installProductionBags();
    c.dataDir = dir.path().string();
    WorkArea::createTable(c, "art", {{"CODIGO", 'N', 7, 0}, {"NOTA", 'M', 10, 0}});
    WorkArea& wa = c.areas().current();
    ASSERT_TRUE(wa.use("art", {}, OpenMode::Exclusive));
    for (int code : {30, 10, 20}) {
      wa.append();
      wa.put("CODIGO", Value::number(code));
      wa.put("NOTA", Value::text("nota " + std::to_string(code)));
    }
    wa.go(2);
    wa.deleteRecord();
    indexOn(wa, "art", "CODIGO", "codigo");
    wa.close();
    // A day-old date in the header, so that a header written at close
    // would show in the bytes.
    std::fstream f(dir.file("art.dbf"), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(1);
    f.write("\x60\x01\x01", 3);
  }

  std::vector<std::pair<uint32_t, std::string>> walk(WorkArea& wa) {
    std::vector<std::pair<uint32_t, std::string>> r;
    for (wa.goTop(); !wa.eof(); wa.skip(1))
      r.emplace_back(wa.recno(), std::string(ltrim(wa.raw(0))) + (wa.deleted() ? "*" : "") + "|" +
                                     wa.get("NOTA").str());
    return r;
  }

  testenv::TempDir dir;
  Context c;
  Context::Activate act{c};
};

const std::vector<std::pair<uint32_t, std::string>> kInIndexOrder = {
    {2, "10*|nota 10"}, {3, "20|nota 20"}, {1, "30|nota 30"}};

// Files the user may not write: a shared open is refused at the open (as
// before); a read-only open reads the records, their memos and the
// production index (walk and seek), and leaves every byte as it was.
TEST_F(ReadOnlyOpenTest, ReadsTablesTheUserMayNotWrite) {
  for (auto& e : fs::directory_iterator(dir.path())) ::chmod(e.path().c_str(), 0444);
  ::chmod(dir.path().c_str(), 0755);
  const auto before = filesOf(dir.path());
  {
    AsUnprivilegedUser nobody;
    WorkArea& wa = c.areas().current();
    try {
      wa.use("art", {}, OpenMode::Shared);
      ADD_FAILURE() << "a table the user may not write opened for writing";
    } catch (const RuntimeError& e) {
      EXPECT_NE(std::string(e.what()).find(CP("sólo lectura")), std::string::npos) << e.what();
    }
    ASSERT_TRUE(wa.use("art", {}, OpenMode::ReadOnly));
    EXPECT_TRUE(wa.readOnly());
    EXPECT_TRUE(wa.shared());
    ASSERT_EQ(wa.bagCount(), 1);  // the production bag, opened for reading
    EXPECT_EQ(walk(wa), kInIndexOrder);
    EXPECT_TRUE(wa.seek(Value::number(20)));
    EXPECT_EQ(wa.recno(), 3u);
    wa.close();
  }
  EXPECT_TRUE(filesOf(dir.path()) == before);
}

// Every change and every lock is refused with a run-time error naming the
// table and saying it is open for reading only, before anything happens;
// closing writes no header. Run with full permissions, so that only the
// mode keeps the files as they were.
TEST_F(ReadOnlyOpenTest, RefusesEveryChangeAndLockAndWritesNothing) {
  const auto before = filesOf(dir.path());
  WorkArea& wa = c.areas().current();
  ASSERT_TRUE(wa.use("art", {}, OpenMode::ReadOnly));
  struct Case {
    const char* what;
    std::function<void()> op;
  } cases[] = {
      {"replace", [&] { wa.put("CODIGO", Value::number(1)); }},
      {"replace memo", [&] { wa.put("NOTA", Value::text("x")); }},
      {"delete", [&] { wa.deleteRecord(); }},
      {"recall", [&] { wa.recall(); }},
      {"append", [&] { wa.append(); }},
      {"lock record", [&] { wa.lockRecord(); }},
      {"lock file", [&] { wa.lockFile(); }},
      {"zap", [&] { wa.zap(); }},
      {"pack", [&] { wa.pack(); }},
  };
  for (auto& k : cases) {
    wa.go(2);
    try {
      k.op();
      ADD_FAILURE() << k.what << " was not refused";
    } catch (const RuntimeError& e) {
      std::string m = e.what();
      EXPECT_NE(m.find(CP("abierta sólo para leer")), std::string::npos) << k.what << ": " << m;
      EXPECT_NE(m.find("art.dbf"), std::string::npos) << k.what << ": " << m;
    }
  }
  EXPECT_FALSE(wa.recordLocked());
  EXPECT_EQ(walk(wa), kInIndexOrder);
  wa.commit();
  wa.close();
  EXPECT_TRUE(filesOf(dir.path()) == before);
}

// A read-only open takes no byte-range lock: while it reads, another
// program locks the header, a record and the index, writes the record and
// appends; the reader sees those changes as it moves.
TEST_F(ReadOnlyOpenTest, TakesNoLockAndSeesOtherProgramsChanges) {
  WorkArea& ro = c.areas().current();
  ASSERT_TRUE(ro.use("art", {}, OpenMode::ReadOnly));
  EXPECT_EQ(walk(ro), kInIndexOrder);
  ro.go(3);

  // Exclusive byte-range locks of other descriptions on the lock bytes the
  // table and the index use are granted.
  for (const char* name : {"art.dbf", "art.cdx"}) {
    int fd = ::open(dir.file(name).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (off_t off : {off_t(locks::kHeaderByte), off_t(locks::recordOffset(3))}) {
      struct flock fl {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      fl.l_start = off;
      fl.l_len = 1;
      EXPECT_EQ(::fcntl(fd, F_OFD_SETLK, &fl), 0) << name << " at " << off;
    }
    ::close(fd);
  }

  // Another program (a second context) writes record 3 and appends.
  {
    Context other;
    other.dataDir = c.dataDir;
    Context::Activate a(other);
    WorkArea& w = other.areas().current();
    ASSERT_TRUE(w.use("art", {}, OpenMode::Shared));
    ASSERT_TRUE(w.lockRecord(3));
    w.put("CODIGO", Value::number(5));
    ASSERT_TRUE(w.append());
    w.put("CODIGO", Value::number(40));
    w.put("NOTA", Value::text("nota 40"));
    w.close();
  }
  EXPECT_EQ(walk(ro),
            (std::vector<std::pair<uint32_t, std::string>>{
                {3, "5|nota 20"}, {2, "10*|nota 10"}, {1, "30|nota 30"}, {4, "40|nota 40"}}));
  EXPECT_EQ(ro.reccount(), 4u);
}

}  // namespace
