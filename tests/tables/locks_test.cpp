// Locks between processes: a forked child plays another terminal with its
// own context and its own open files against the same table.
#include "tables/locks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include "tables/context.h"
#include "tables/error.h"
#include "tables/work_area.h"
#include "tests/test_env.h"

using namespace tables;

namespace {

class LocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c.dataDir = dir.path().string();
    c.settings.exclusive = false;
    WorkArea::createTable(c, "producto", {{"CODIGO", 'N', 7, 0}, {"NOMBRE", 'C', 20, 0}});
    WorkArea& a = c.areas().current();
    EXPECT_TRUE(a.use("producto", {}, OpenMode::Exclusive));
    for (int i = 1; i <= 3; ++i) {
      a.append();
      a.put("CODIGO", Value::number(i));
      a.put("NOMBRE", Value::text("P" + std::to_string(i)));
    }
    a.close();
  }

  // Runs `fn` in a child process with a fresh context on the same data
  // directory; returns its result (0..99), or -1 when it failed.
  int inChild(const std::function<int(Context&)>& fn) {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      int rc = 98;
      try {
        Context cc;
        cc.dataDir = dir.path().string();
        cc.settings.exclusive = false;
        Context::Activate act(cc);
        rc = fn(cc);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "child: %s\n", e.what());
        rc = 99;
      }
      _exit(rc);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }

  testenv::TempDir dir;
  Context c;
  Context::Activate act{c};
};

TEST(LockOffsets, FollowTheFoxProScheme) {
  EXPECT_EQ(locks::recordOffset(1), 2147483645);
  EXPECT_EQ(locks::recordOffset(1000), 0x7FFFFFFE - 1000);
  EXPECT_EQ(locks::kHeaderByte, 2147483646);
  // The whole-file range covers every record byte and the header byte.
  EXPECT_LE(locks::fileLockStart(), locks::recordOffset(1000000));
  EXPECT_EQ(locks::fileLockStart() + locks::fileLockLength() - 1, locks::kHeaderByte);
}

TEST_F(LocksTest, RecordLockContentionBetweenPrograms) {
  WorkArea& a = c.areas().current();
  ASSERT_TRUE(a.use("producto"));
  a.go(2);
  ASSERT_TRUE(a.lockRecord());
  int r = inChild([](Context& cc) {
    WorkArea& b = cc.areas().current();
    if (!b.use("PRODUCTO.DBF")) return 1;
    b.go(2);
    if (b.lockRecord()) return 2;    // held by the parent
    if (!b.lockRecord(3)) return 3;  // a different record is free
    if (b.lockFile()) return 4;      // a record of the file is held
    // Writing without the lock is refused with a run-time error.
    b.go(1);
    try {
      b.put("NOMBRE", Value::text("X"));
      return 5;
    } catch (const RuntimeError&) {
    }
    return 0;
  });
  EXPECT_EQ(r, 0);
  // Locking another record in the same area releases the first.
  ASSERT_TRUE(a.lockRecord(1));
  EXPECT_EQ(inChild([](Context& cc) {
              WorkArea& b = cc.areas().current();
              b.use("producto");
              b.go(2);
              return b.lockRecord() ? 0 : 1;
            }),
            0);
}

TEST_F(LocksTest, FileLockAgainstRecordLocksAndAppends) {
  WorkArea& a = c.areas().current();
  ASSERT_TRUE(a.use("producto"));
  ASSERT_TRUE(a.lockFile());
  EXPECT_TRUE(a.recordLocked());
  int r = inChild([](Context& cc) {
    WorkArea& b = cc.areas().current();
    b.use("producto");
    for (uint32_t n = 1; n <= 3; ++n)
      if (b.lockRecord(n)) return int(n);
    // The header byte is inside the file lock: no append meanwhile.
    if (locks::tryLock(open((cc.dataDir + "/producto.dbf").c_str(), O_RDWR), "producto.dbf",
                       locks::kHeaderByte, 1))
      return 10;
    return 0;
  });
  EXPECT_EQ(r, 0);
  // Our own append while holding the file lock works and keeps the lock whole.
  ASSERT_TRUE(a.append());
  a.put("CODIGO", Value::number(4));
  a.unlock();
  EXPECT_EQ(inChild([](Context& cc) {
              WorkArea& b = cc.areas().current();
              b.use("producto");
              return b.lockFile() && b.reccount() == 4 ? 0 : 1;
            }),
            0);
}

TEST_F(LocksTest, ExclusiveAndSharedOpensExcludeEachOther) {
  WorkArea& a = c.areas().current();
  ASSERT_TRUE(a.use("producto", {}, OpenMode::Shared));
  EXPECT_EQ(inChild([](Context& cc) {
              WorkArea& b = cc.areas().current();
              if (b.use("producto", {}, OpenMode::Exclusive)) return 1;
              if (!cc.areas().netError() || b.used() || !b.eof()) return 2;
              if (!b.use("producto", {}, OpenMode::Shared)) return 3;  // shared with shared is fine
              return cc.areas().netError() ? 4 : 0;
            }),
            0);
  a.close();
  ASSERT_TRUE(a.use("producto", {}, OpenMode::Exclusive));
  EXPECT_EQ(inChild([](Context& cc) {
              WorkArea& b = cc.areas().current();
              if (b.use("producto", {}, OpenMode::Shared)) return 1;
              return cc.areas().netError() && !b.used() ? 0 : 2;
            }),
            0);
}

TEST_F(LocksTest, LockSurvivesTheSameTableOpenedAndClosedInAnotherArea) {
  WorkArea& a = c.areas().area(1);
  ASSERT_TRUE(a.use("producto"));
  a.go(1);
  ASSERT_TRUE(a.lockRecord());
  WorkArea& other = c.areas().area(2);
  ASSERT_TRUE(other.use("producto", "OTRO"));
  other.close();
  EXPECT_EQ(inChild([](Context& cc) {
              WorkArea& b = cc.areas().current();
              b.use("producto");
              return b.lockRecord(1) ? 1 : 0;
            }),
            0);
}

TEST_F(LocksTest, NothingCachedOutlivesAnotherProgramsWrite) {
  WorkArea& a = c.areas().current();
  ASSERT_TRUE(a.use("producto"));
  a.goTop();
  a.skip();  // records now in the walk's block
  ASSERT_EQ(inChild([](Context& cc) {
              WorkArea& b = cc.areas().current();
              b.use("producto");
              if (!b.lockRecord(3)) return 1;
              b.put("NOMBRE", Value::text("CAMBIADO"));
              b.unlock();
              if (!b.append()) return 2;  // record 4, seen by the parent's walk
              b.put("CODIGO", Value::number(44));
              b.close();
              return 0;
            }),
            0);
  ASSERT_TRUE(a.lockRecord(3));
  EXPECT_EQ(std::string(rtrim(a.get("NOMBRE").str())), "CAMBIADO");
  a.unlock();
  a.skip();
  ASSERT_FALSE(a.eof());
  EXPECT_EQ(a.get("CODIGO").num(), 44);
  // Our append goes after theirs.
  ASSERT_TRUE(a.append());
  EXPECT_EQ(a.recno(), 5u);
  EXPECT_TRUE(a.recordLocked());
  a.close();
  ASSERT_TRUE(a.use("producto"));
  EXPECT_EQ(a.reccount(), 5u);
}

// A lock taken on the record a walk stands on reads that record from the
// file and keeps the walk's block for the records after it: a walk that
// comes back over the record finds what the lock read, not the copy from
// before it.
TEST_F(LocksTest, ALockDuringAWalkReadsTheFileAndTheWalkKeepsWhatItRead) {
  WorkArea& a = c.areas().current();
  ASSERT_TRUE(a.use("producto"));
  a.goTop();
  a.skip();  // record 2, from the walk's block
  ASSERT_EQ(inChild([](Context& cc) {
              WorkArea& b = cc.areas().current();
              b.use("producto");
              if (!b.lockRecord(2)) return 1;
              b.put("NOMBRE", Value::text("NUEVO"));
              b.unlock();
              return 0;
            }),
            0);
  ASSERT_EQ(a.recno(), 2u);
  ASSERT_TRUE(a.lockRecord());
  EXPECT_EQ(std::string(rtrim(a.get("NOMBRE").str())), "NUEVO");
  a.unlock();
  a.skip(-1);
  a.skip();
  EXPECT_EQ(std::string(rtrim(a.get("NOMBRE").str())), "NUEVO");
  a.skip();
  EXPECT_EQ(a.get("CODIGO").num(), 3);
}

TEST_F(LocksTest, CreatingOverATableInUseIsRefused) {
  WorkArea& a = c.areas().current();
  ASSERT_TRUE(a.use("producto"));
  EXPECT_THROW(WorkArea::createTable(c, "producto", {{"X", 'C', 1, 0}}), RuntimeError);
  EXPECT_EQ(a.reccount(), 3u);
  a.goBottom();
  EXPECT_EQ(a.get("CODIGO").num(), 3);
}

// The waits for the append lock and for memo space try at a fixed pace
// through the pause hook (the program's clock), never on a clock of their
// own: with a hook that only counts, a refused wait takes no real time and
// the hook saw every pause.
double gPaused = 0;
int gPauses = 0;
void countPause(double seconds) {
  gPaused += seconds;
  ++gPauses;
}

TEST_F(LocksTest, WaitsForShortLocksPaceThroughTheProgramsClock) {
  WorkArea::createTable(c, "notas", {{"NOTA", 'M', 10, 0}});
  struct Case {
    const char* what;
    std::string heldFile;  // another program holds the short lock of this file
    std::function<void(WorkArea&)> attempt;
    int pauses;
  };
  const Case cases[] = {
      {"append", dir.file("producto.dbf"),
       [](WorkArea& a) {
         ASSERT_TRUE(a.use("producto"));
         EXPECT_FALSE(a.append());
         EXPECT_TRUE(a.context().areas().netError());
       },
       199},
      {"memo space", dir.file("notas.dbt"),
       [](WorkArea& a) {
         ASSERT_TRUE(a.use("notas"));
         ASSERT_TRUE(a.append());
         a.put("NOTA", Value::text("texto"));
         EXPECT_THROW(a.flush(), RuntimeError);
       },
       999},
  };
  locks::setRetryPause(&countPause);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    gPaused = 0;
    gPauses = 0;
    int other = ::open(k.heldFile.c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    ASSERT_TRUE(locks::tryLock(other, k.heldFile, locks::kHeaderByte, 1));
    WorkArea& a = c.areas().current();
    const auto start = std::chrono::steady_clock::now();
    k.attempt(a);
    const double real =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(gPauses, k.pauses);
    EXPECT_NEAR(gPaused, k.pauses * 0.01, 1e-6);
    EXPECT_LT(real, 1.0);
    std::vector<std::string> notes;
    a.abandon(notes);
    ::close(other);
  }
  locks::setRetryPause(nullptr);
}

}  // namespace
