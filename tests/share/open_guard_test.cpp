// The table open's guard, without a server: which use each open asks for,
// a refusal that leaves the area free with the network-error flag (what
// NETUSE retries on), the hold kept exactly as long as the table is open,
// a guard failure that stops the open, and the settings that make the
// guard (refused when unusable, never repeating a password).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "tables/context.h"
#include "tables/error.h"
#include "tables/share_open.h"
#include "tables/work_area.h"
#include "tests/test_env.h"

namespace {

using tables::OpenMode;
using tables::ShareUse;

// Records every hold asked for, and how many are still held.
struct FakeGuard : tables::OpenGuard {
  struct Held : Hold {
    int* live;
    explicit Held(int* l) : live(l) { ++*live; }
    ~Held() override { --*live; }
  };
  std::vector<std::pair<std::string, ShareUse>> asked;
  int live = 0;
  bool refuse = false;
  bool throws = false;
  bool hold(const std::string& path, ShareUse use, std::unique_ptr<Hold>* h) override {
    asked.emplace_back(path, use);
    if (throws) tables::fail("open", path, "server down");
    if (refuse) return false;
    *h = std::make_unique<Held>(&live);
    return true;
  }
};

struct Fixture {
  testenv::TempDir dir;
  tables::Context c;
  tables::Context::Activate active{c};
  std::shared_ptr<FakeGuard> guard = std::make_shared<FakeGuard>();
  Fixture() {
    c.dataDir = dir.path().string();
    tables::WorkArea::createTable(c, "producto", {{"CODIGO", 'N', 7, 0}});
    tables::setOpenGuard(guard);
  }
  ~Fixture() { tables::setOpenGuard(nullptr); }
};

TEST(OpenGuard, EachOpenAsksForItsUseAndHoldsUntilClosed) {
  struct Case {
    OpenMode mode;
    ShareUse use;
  } cases[] = {{OpenMode::Shared, ShareUse::Shared},
               {OpenMode::Exclusive, ShareUse::Exclusive},
               {OpenMode::ReadOnly, ShareUse::ReadOnly}};
  for (const Case& k : cases) {
    Fixture f;
    tables::WorkArea& wa = f.c.areas().current();
    ASSERT_TRUE(wa.use("producto", {}, k.mode));
    ASSERT_EQ(f.guard->asked.size(), 1u);
    EXPECT_EQ(f.guard->asked[0].second, k.use);
    EXPECT_EQ(std::filesystem::path(f.guard->asked[0].first).filename(), "producto.dbf");
    EXPECT_EQ(f.guard->live, 1);
    wa.close();
    EXPECT_EQ(f.guard->live, 0) << "the hold outlived the table";
  }
}

TEST(OpenGuard, ARefusalIsAnotherProgramsExclusiveUse) {
  Fixture f;
  f.guard->refuse = true;
  tables::WorkArea& wa = f.c.areas().current();
  EXPECT_FALSE(wa.use("producto", {}, OpenMode::Shared));
  EXPECT_TRUE(f.c.areas().netError());
  EXPECT_FALSE(wa.used());
  // The local open was given up with it: another program may now have the
  // table exclusively.
  f.guard->refuse = false;
  tables::Context other;
  {
    tables::Context::Activate a(other);
    other.dataDir = f.dir.path().string();
    tables::setOpenGuard(nullptr);
    EXPECT_TRUE(other.areas().current().use("producto", {}, OpenMode::Exclusive));
    other.areas().closeAll();
  }
}

TEST(OpenGuard, AGuardFailureStopsTheOpenAndHoldsNothing) {
  Fixture f;
  f.guard->throws = true;
  tables::WorkArea& wa = f.c.areas().current();
  EXPECT_THROW(wa.use("producto", {}, OpenMode::Exclusive), tables::RuntimeError);
  EXPECT_FALSE(wa.used());
  f.guard->throws = false;
  EXPECT_TRUE(wa.use("producto", {}, OpenMode::Exclusive)) << "the failed open kept its flock";
  wa.close();
}

// The settings: nothing without BRANCHDB_SMB_DATA; an unusable value is a
// run-time error that names the setting and never repeats a password.
TEST(OpenGuard, SettingsMakeTheGuardOrAClearError) {
  testenv::TempDir dir;
  const std::filesystem::path before = std::filesystem::current_path();
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  ::unsetenv("BRANCHDB_SMB_AUTH_FILE");
  struct Case {
    const char* value;
    bool guard;  // a guard is made
    bool error;  // a run-time error instead
  } cases[] = {
      {nullptr, false, false},
      {"", false, false},
      {"smb://127.0.0.1:1/datos/sucursal", true, false},
      {"smb://127.0.0.1/datos/", true, false},
      {"//127.0.0.1/datos", false, true},
      {"smb://127.0.0.1", false, true},
      {"smb://127.0.0.1/", false, true},
      {"smb://cajero:Secreto9@127.0.0.1/datos", false, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.value ? k.value : "(unset)");
    if (k.value)
      ::setenv("BRANCHDB_SMB_DATA", k.value, 1);
    else
      ::unsetenv("BRANCHDB_SMB_DATA");
    try {
      auto g = tables::openGuardFromEnvironment();
      EXPECT_FALSE(k.error);
      EXPECT_EQ(g != nullptr, k.guard);
    } catch (const tables::RuntimeError& e) {
      EXPECT_TRUE(k.error) << e.report();
      EXPECT_EQ(e.target(), "BRANCHDB_SMB_DATA");
      EXPECT_EQ(e.report().find("Secreto9"), std::string::npos) << e.report();
    }
  }
  // An authentication file that cannot be read is named, not guessed around.
  ::setenv("BRANCHDB_SMB_DATA", "smb://127.0.0.1/datos", 1);
  std::string missing = dir.file("no_such_auth");
  ::setenv("BRANCHDB_SMB_AUTH_FILE", missing.c_str(), 1);
  try {
    tables::openGuardFromEnvironment();
    ADD_FAILURE() << "an unreadable authentication file was accepted";
  } catch (const tables::RuntimeError& e) {
    EXPECT_EQ(e.target(), missing);
  }
  // The settings and the folder go back as they were for the tests after
  // this one.
  ::unsetenv("BRANCHDB_SMB_DATA");
  ::unsetenv("BRANCHDB_SMB_AUTH_FILE");
  std::filesystem::current_path(before);
}

}  // namespace
