// Damaged tables: a clear run-time error naming the file, with nothing
// written, or a safe read of what is sound; never a crash, never a guess
// at where the records are, never a read outside the record.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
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

// Runs its scope with the effective user of an unprivileged account, so
// that file permissions apply to the test even when it runs as root.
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

class DamagedTableTest : public ::testing::Test {
 public:
  void SetUp() override {
    c.dataDir = dir.path().string();
    WorkArea::createTable(c, "good",
                          {{"NOMBRE", 'C', 10, 0}, {"NOTA", 'M', 10, 0}, {"PRECIO", 'N', 8, 2}});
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
  void openAndRead(const std::string& bytes, const std::string& memo,
                   OpenMode mode = OpenMode::Default) {
    writeFile(dir.file("bad.dbf"), bytes);
    writeFile(dir.file("bad.dbt"), memo);
    WorkArea& a = c.areas().current();
    ASSERT_TRUE(a.use("bad", {}, mode));
    for (a.goTop(); !a.eof(); a.skip())
      for (int i = 0; i < a.fieldCount(); ++i) a.get(i);
    a.close();
  }
  testenv::TempDir dir;
  Context c;
  Context::Activate act{c};
  std::string good, goodMemo;
};

// One damaged copy of the table: the change, and the part of the error
// expected (empty: the copy must open and read).
struct Damage {
  std::string what;
  std::function<void(std::string& dbf, std::string& memo)> damage;
  std::string expect;
};

// Opens every case, in the given mode, reading every field of every record;
// a refused one must fail with an error naming the file and leave the files
// exactly as they were.
void expectEach(DamagedTableTest& t, const std::vector<Damage>& cases, OpenMode mode);

TEST_F(DamagedTableTest, DamageGivesAnErrorNamingTheFile) {
  // header: 32 + 3*32 + 1 = 129; record 1+10+10+8 = 29
  std::vector<Damage> cases = {
      {"header length beyond the file", [](std::string& b, std::string&) { put16(b, 8, 60000); },
       CP("más allá del fin")},
      {"header length too small", [](std::string& b, std::string&) { put16(b, 8, 40); },
       "demasiado chico"},
      {"record length shorter than the fields",
       [](std::string& b, std::string&) { put16(b, 10, 20); }, "largo de registro"},
      {"file shorter than a header", [](std::string& b, std::string&) { b.resize(20); },
       CP("más corto")},
      {"field list without terminator, garbage descriptors",
       [](std::string& b, std::string&) {
         b[128] = 'X';
         put16(b, 8, 129 + 64);  // header claims two more descriptors
         b.insert(129, std::string(64, 'Z'));
       },
       "largo de registro"},
      {"field of length 0", [](std::string& b, std::string&) { b[32 + 16] = 0; }, "largo 0"},
      {"memo pointer past the memo file",
       [](std::string& b, std::string&) { std::memcpy(&b[129 + 11], "     99999", 10); },
       "pasado el fin del archivo memo"},
      {"memo pointer not a number",
       [](std::string& b, std::string&) { std::memcpy(&b[129 + 11], "   12x4567", 10); }, "NOTA"},
  };
  expectEach(*this, cases, OpenMode::Shared);
  expectEach(*this, cases, OpenMode::Exclusive);
}

// The header length must put the first record where the field list ends.
// Off by any amount either way the records would be read, and written, at
// the wrong offset (fields of one record mixed with the next): refused in
// either mode.
TEST_F(DamagedTableTest, HeaderLengthThatDisagreesWithTheFieldListIsRefused) {
  std::vector<Damage> cases;
  for (int off : {1, 2, 10, 31, 32, 33, 80}) {
    cases.push_back({"header length +" + std::to_string(off),
                     [off](std::string& b, std::string&) { put16(b, 8, uint16_t(129 + off)); },
                     CP("bytes después del fin de la lista de campos")});
  }
  for (int off : {1, 10, 31, 32, 33, 64}) {
    cases.push_back({"header length -" + std::to_string(off),
                     [off](std::string& b, std::string&) { put16(b, 8, uint16_t(129 - off)); },
                     "sin terminador"});
  }
  cases.push_back({"header length -32 and record length to match the fields left",
                   [](std::string& b, std::string&) {
                     put16(b, 8, 97);
                     put16(b, 10, 21);
                   },
                   "sin terminador"});
  cases.push_back({"terminator turned into a printable byte",
                   [](std::string& b, std::string&) { b[128] = 'A'; }, "sin terminador"});
  cases.push_back({"padding after the terminator that is not padding",
                   [](std::string& b, std::string&) {
                     put16(b, 8, 129 + 4);
                     b.insert(129, std::string("\0\0\0\x01", 4));
                   },
                   CP("bytes después del fin de la lista de campos")});
  expectEach(*this, cases, OpenMode::Shared);
  expectEach(*this, cases, OpenMode::Exclusive);
}

// What other writers legitimately leave: NUL padding after the terminator,
// a terminator byte damaged in transit (CR turned LF) where everything else
// agrees; both read exactly like the sound table.
TEST_F(DamagedTableTest, HeaderVariantsOfOtherWritersStillOpen) {
  std::vector<Damage> cases = {
      {"two NULs after the terminator",
       [](std::string& b, std::string&) {
         put16(b, 8, 131);
         b.insert(129, std::string(2, '\0'));
       },
       ""},
      {"a block of NUL padding",
       [](std::string& b, std::string&) {
         put16(b, 8, 129 + 383);
         b.insert(129, std::string(383, '\0'));
       },
       ""},
      {"terminator turned LF", [](std::string& b, std::string&) { b[128] = '\n'; }, ""},
      {"terminator turned NUL", [](std::string& b, std::string&) { b[128] = '\0'; }, ""},
  };
  expectEach(*this, cases, OpenMode::Exclusive);
  expectEach(*this, cases, OpenMode::Shared);
}

// Visual FoxPro tables keep a 263-byte backlink after the terminator, part
// of the header: records start after it, and a header length that cuts
// into it or runs past it is refused like any other.
TEST_F(DamagedTableTest, VisualFoxBacklinkIsPartOfTheHeader) {
  WorkArea::createTable(c, "vfp", {{"NOMBRE", 'C', 10, 0}, {"CANT", 'N', 5, 0}}, 0x30);
  WorkArea& a = c.areas().current();
  ASSERT_TRUE(a.use("vfp"));
  a.append();
  a.put("NOMBRE", Value::text("UNO"));
  a.append();
  a.put("NOMBRE", Value::text("DOS"));
  a.close();
  const std::string vfp = readFile(dir.file("vfp.dbf"));
  ASSERT_EQ(uint8_t(vfp[8]) | (uint8_t(vfp[9]) << 8), 32 + 64 + 1 + 263);
  struct Case {
    int off;
    std::string expect;  // empty: opens
  } cases[] = {{0, ""},
               {-1, "termina antes de donde empiezan"},
               {-263, "termina antes de donde empiezan"},
               {1, CP("bytes después del fin de la lista de campos")},
               {16, CP("bytes después del fin de la lista de campos")}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.off);
    std::string b = vfp;
    put16(b, 8, uint16_t(360 + k.off));
    writeFile(dir.file("bad.dbf"), b);
    try {
      ASSERT_TRUE(a.use("bad", {}, OpenMode::Exclusive));
      EXPECT_EQ(k.expect, "");
      a.go(2);
      EXPECT_EQ(std::string(rtrim(a.get("NOMBRE").str())), "DOS");
      a.close();
    } catch (const RuntimeError& e) {
      EXPECT_NE(std::string(e.what()).find("bad.dbf"), std::string::npos) << e.what();
      EXPECT_NE(k.expect, "") << e.what();
      EXPECT_NE(std::string(e.what()).find(k.expect), std::string::npos) << e.what();
    }
    EXPECT_EQ(readFile(dir.file("bad.dbf")), b);
    c.areas().closeAll();
  }
}

// A record count larger than the file holds. In exclusive use nobody can be
// appending: the file was cut short, and a run must not take what is left
// for the whole table (an update file read as 11 records drove deletions
// by difference), so the open is refused naming the file. In shared use
// another program may be between writing its record and its count: the
// records present are read.
TEST_F(DamagedTableTest, CountLargerThanTheFileExclusiveRefusedSharedReadsWhatIsThere) {
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
    uint32_t sharedCount;  // records read in shared use
  } cases[] = {
      {"count 1000", [](std::string& b) { put32(b, 4, 1000); }, 3},
      {"count one more than the records", [](std::string& b) { put32(b, 4, 4); }, 3},
      {"file cut in the middle of the last record",
       [](std::string& b) { b.resize(129 + 29 * 2 + 10); }, 2},
      {"file cut right after the header", [](std::string& b) { b.resize(129); }, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::string b = good;
    k.damage(b);
    writeFile(dir.file("bad.dbf"), b);
    writeFile(dir.file("bad.dbt"), goodMemo);
    WorkArea& a = c.areas().current();
    try {
      a.use("bad", {}, OpenMode::Exclusive);
      ADD_FAILURE() << "opened for exclusive use";
    } catch (const RuntimeError& e) {
      EXPECT_NE(std::string(e.what()).find("bad.dbf"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("archivo cortado"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(a.used());
    ASSERT_TRUE(a.use("bad", {}, OpenMode::Shared));
    EXPECT_EQ(a.reccount(), k.sharedCount);
    uint32_t seen = 0;
    for (a.goTop(); !a.eof(); a.skip()) {
      ++seen;
      EXPECT_EQ(std::string(rtrim(a.get("NOMBRE").str())), "N" + std::to_string(seen - 1));
    }
    EXPECT_EQ(seen, k.sharedCount);
    a.close();
    EXPECT_EQ(readFile(dir.file("bad.dbf")), b);
  }
}

// Another program appending to a shared table: its record is on disk, its
// count not yet (or the count first, the record still to come). A shared
// reader sees the records present, and the record once it is there.
TEST_F(DamagedTableTest, SharedReaderFollowsAnAppendInProgress) {
  std::string b = good;
  put32(b, 4, 4);  // the count of a record not yet written
  writeFile(dir.file("bad.dbf"), b);
  writeFile(dir.file("bad.dbt"), goodMemo);
  WorkArea& a = c.areas().current();
  ASSERT_TRUE(a.use("bad", {}, OpenMode::Shared));
  EXPECT_EQ(a.reccount(), 3u);
  std::string rec = good.substr(129, 29);
  std::memcpy(&rec[1], "N3        ", 10);
  std::string now = b.substr(0, 129 + 3 * 29) + rec + "\x1A";
  writeFile(dir.file("bad.dbf"), now);
  EXPECT_EQ(a.reccount(), 4u);
  a.goBottom();
  EXPECT_EQ(std::string(rtrim(a.get("NOMBRE").str())), "N3");
  a.close();
}

// A table or memo file that may be read but not written: refused at the
// open with an error naming it and saying so, in either mode, rather than
// a lock or write failing half-way through a run.
TEST_F(DamagedTableTest, ReadOnlyFileIsRefusedAtTheOpen) {
  namespace fs = std::filesystem;
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  struct Case {
    const char* readOnly;  // the file made read-only
  } cases[] = {{"bad.dbf"}, {"bad.dbt"}};
  for (const Case& k : cases) {
    for (OpenMode mode : {OpenMode::Shared, OpenMode::Exclusive}) {
      SCOPED_TRACE(std::string(k.readOnly) + (mode == OpenMode::Shared ? " shared" : " exclusive"));
      writeFile(dir.file("bad.dbf"), good);
      writeFile(dir.file("bad.dbt"), goodMemo);
      const auto readWrite = fs::perms::owner_read | fs::perms::owner_write |
                             fs::perms::group_read | fs::perms::group_write |
                             fs::perms::others_read | fs::perms::others_write;
      fs::permissions(dir.file("bad.dbf"), readWrite);
      fs::permissions(dir.file("bad.dbt"), readWrite);
      fs::permissions(dir.file(k.readOnly),
                      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
      {
        AsUnprivilegedUser user;
        WorkArea& a = c.areas().current();
        try {
          a.use("bad", {}, mode);
          ADD_FAILURE() << "opened";
        } catch (const RuntimeError& e) {
          EXPECT_NE(std::string(e.what()).find(k.readOnly), std::string::npos) << e.what();
          EXPECT_NE(std::string(e.what()).find(CP("sólo lectura")), std::string::npos) << e.what();
        }
        EXPECT_FALSE(a.used());
      }
      EXPECT_EQ(readFile(dir.file("bad.dbf")), good);
      EXPECT_EQ(readFile(dir.file("bad.dbt")), goodMemo);
      fs::permissions(dir.file(k.readOnly), readWrite);
    }
  }
}

// Every table written by other programs still opens, in exclusive use too
// (where a short file would now be refused), with the count its header
// gives.
TEST_F(DamagedTableTest, EveryPeerTableOpensInEitherMode) {
  namespace fs = std::filesystem;
  fs::path peer = testenv::sharedDir() / "fixtures/peer";
  int tables = 0;
  for (auto& e : fs::recursive_directory_iterator(peer)) {
    if (upperAscii(e.path().extension().string()) != ".DBF") continue;
    SCOPED_TRACE(e.path().string());
    ++tables;
    for (auto& f : fs::directory_iterator(e.path().parent_path()))
      if (upperAscii(f.path().stem().string()) == upperAscii(e.path().stem().string())) {
        fs::path to = dir.path() / f.path().filename();
        fs::copy_file(f.path(), to, fs::copy_options::overwrite_existing);
        fs::permissions(to, fs::perms::owner_write, fs::perm_options::add);
      }
    const std::string bytes = readFile(e.path().string());
    const uint32_t stored = uint32_t(uint8_t(bytes[4])) | (uint32_t(uint8_t(bytes[5])) << 8) |
                            (uint32_t(uint8_t(bytes[6])) << 16) |
                            (uint32_t(uint8_t(bytes[7])) << 24);
    for (OpenMode mode : {OpenMode::Exclusive, OpenMode::Shared}) {
      WorkArea& a = c.areas().current();
      ASSERT_TRUE(a.use((dir.path() / e.path().filename()).string(), "PEER", mode));
      EXPECT_EQ(a.reccount(), stored);
      a.close();
    }
    for (auto& f : fs::directory_iterator(dir.path())) fs::remove(f.path());
  }
  EXPECT_GE(tables, 15);
}

void expectEach(DamagedTableTest& t, const std::vector<Damage>& cases, OpenMode mode) {
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what + (mode == OpenMode::Shared ? " (shared)" : " (exclusive)"));
    std::string b = t.good, m = t.goodMemo;
    k.damage(b, m);
    try {
      t.openAndRead(b, m, mode);
      EXPECT_EQ(k.expect, "") << "no error";
    } catch (const RuntimeError& e) {
      EXPECT_NE(k.expect, "") << e.what();
      EXPECT_NE(std::string(e.what()).find("bad."), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(k.expect), std::string::npos) << e.what();
    }
    t.c.areas().closeAll();
    EXPECT_EQ(readFile(t.dir.file("bad.dbf")), b) << "the damaged file was changed";
  }
}

TEST_F(DamagedTableTest, SoundPartsReadSafely) {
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
