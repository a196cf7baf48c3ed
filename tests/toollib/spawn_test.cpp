// Starting outside programs by argument vector: every argument arrives as
// it was given (nothing is interpreted), the working directory and the
// output file are honoured, the exit status and an ending signal are told
// apart, a program that is not there is said so, standard input is empty,
// and the current directory (a shared data directory) is never searched.
#include "toollib/spawn.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/test_env.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Spawn, ArgumentsArriveLiterally) {
  testenv::TempDir dir;
  const std::vector<std::string> hostile = {"a'b\"c",
                                            "; touch pwned1",
                                            "$(touch pwned2)",
                                            "`touch pwned3`",
                                            "x && touch pwned4",
                                            "*",
                                            "$HOME",
                                            "",
                                            "con blancos",
                                            "\xa5\xa4"};
  std::vector<std::string> argv = {"printf", "[%s]\\n"};
  argv.insert(argv.end(), hostile.begin(), hostile.end());
  dazad::SpawnOptions opt;
  opt.workDir = dir.path().string();
  opt.outputFile = dir.file("out.txt");
  dazad::SpawnResult r = dazad::spawnAndWait(argv, opt);
  ASSERT_TRUE(r.ok()) << r.describe();
  std::string want;
  for (const auto& a : hostile) want += "[" + a + "]\n";
  EXPECT_EQ(slurp(dir.file("out.txt")), want);
  for (const char* f : {"pwned1", "pwned2", "pwned3", "pwned4"})
    EXPECT_FALSE(fs::exists(dir.file(f))) << f;
}

TEST(Spawn, WorkingDirectoryOutputAndInput) {
  testenv::TempDir dir, other;
  dazad::SpawnOptions opt;
  opt.workDir = dir.path().string();
  opt.outputFile = other.file("out.txt");  // taken from our directory, not the program's
  // Standard input is empty: a read ends at once instead of waiting for keys.
  dazad::SpawnResult r =
      dazad::spawnAndWait({"sh", "-c", "pwd; read x; echo \"[$x]\"; echo err >&2"}, opt);
  ASSERT_TRUE(r.ok()) << r.describe();
  EXPECT_EQ(slurp(other.file("out.txt")), fs::canonical(dir.path()).string() + "\n[]\nerr\n");
}

TEST(Spawn, StatusSignalAndMissingProgram) {
  dazad::SpawnOptions quiet;
  quiet.outputFile = "/dev/null";
  dazad::SpawnResult r = dazad::spawnAndWait({"sh", "-c", "exit 7"}, quiet);
  EXPECT_TRUE(r.started);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(r.describe(), "exit status 7");

  r = dazad::spawnAndWait({"sh", "-c", "kill -9 $$"}, quiet);
  EXPECT_TRUE(r.started);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.signal, 9);
  EXPECT_EQ(r.describe(), "ended by signal 9");

  r = dazad::spawnAndWait({"no-hay-tal-programa-xyz"}, quiet);
  EXPECT_FALSE(r.started);
  EXPECT_EQ(r.describe(), "not found: no-hay-tal-programa-xyz");

  quiet.workDir = "/no/hay/tal/carpeta";
  r = dazad::spawnAndWait({"true"}, quiet);
  EXPECT_FALSE(r.started);
  EXPECT_NE(r.describe().find("cannot start"), std::string::npos) << r.describe();
}

// A program dropped in the current directory is not run, even with "." or
// an empty entry on PATH; a path with a slash is taken as it is.
TEST(Spawn, CurrentDirectoryIsNeverSearched) {
  testenv::TempDir dir;
  std::string prog = dir.file("herramienta");
  std::ofstream(prog) << "#!/bin/sh\necho corrió\n";
  fs::permissions(prog, fs::perms::owner_all);
  std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  fs::path oldCwd = fs::current_path();
  fs::current_path(dir.path());
  ::setenv("PATH", (".::bin:" + oldPath).c_str(), 1);
  EXPECT_EQ(dazad::findProgram("herramienta"), "");
  dazad::SpawnResult r = dazad::spawnAndWait({"herramienta"});
  ::setenv("PATH", oldPath.c_str(), 1);
  fs::current_path(oldCwd);
  EXPECT_FALSE(r.started);
  EXPECT_EQ(dazad::findProgram(prog), prog);
  EXPECT_EQ(dazad::findProgram("sh").front(), '/');
}

}  // namespace
