// lurko's exclusive use across the share: while it holds the product master
// (stopped right after the open, its form filled on a real pseudo-terminal)
// a terminal's open is refused by the server; the run then finishes and
// the terminal opens the table. Skipped, saying why, when smbd cannot start.
#include <gtest/gtest.h>

#include <thread>

#include "tests/apps/lurko_fixture.h"
#include "tests/share/share_fixture.h"

namespace {

TEST(ShareExclusive, LurkosExclusiveUseRefusesATerminal) {
  testenv::TempDir data;
  const std::string dir = data.path().string();
  lfix::Db db;
  db.products = {{100, "F", 10}, {200, "P", 20}};
  db.headers.push_back({"TK", 1, lfix::day(5)});
  db.items.push_back({"TK", 1, lfix::day(5), 100, 2});
  db.write(dir);

  share::Server server(data.path());
  if (!server.ok()) GTEST_SKIP() << "smbd cannot start here: " << server.why();
  share::Terminal terminal(server);
  ASSERT_TRUE(terminal.ready()) << "the terminal stand-in could not log in";

  share::Program run(dir, server, {"lurko"}, {{"BRANCHDB_SMB_TEST_STOP", "producto.dbf"}});
  ASSERT_TRUE(run.until([](const std::string& out) {
    return out.find("AFUERA") != std::string::npos;
  })) << run.output();
  // Window 01/03/24 to 31/03/24, sales only, inverse, every rubro.
  for (const char* k : {"010324", "\r", "310324", "\r", "\r", "\r", "v  ", "\r", "i", "\r", "\r",
                        "\r", "\r", "\r", "t", "\r", "\r", "\r"}) {
    run.type(k);
    run.drain(50);
  }
  ASSERT_TRUE(run.stopped()) << run.output();
  EXPECT_EQ(terminal("open p producto.dbf shared"), "refused STATUS_SHARING_VIOLATION");
  run.resume();
  ASSERT_EQ(run.finish(), 0) << run.output();
  EXPECT_EQ(lfix::stocks(dir), (std::vector<double>{12, 20}));
  EXPECT_EQ(terminal("open p producto.dbf shared"), "ok");
}

}  // namespace
