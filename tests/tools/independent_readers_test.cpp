// Tests that need an independent reader (Python with python3-dbfread, Perl
// with XBase::Index) fail with a message naming what is missing when the
// reader is not there, instead of crashing on its empty output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/test_env.h"

namespace {

TEST(IndependentReaders, MissingReaderOrModuleIsNamed) {
  EXPECT_TRUE(testenv::havePython({"dbfread", "dbf"}));
  EXPECT_TRUE(testenv::havePerl({"XBase::Index"}));

  ::testing::AssertionResult r = testenv::havePython({"dbfread", "modulo_que_no_existe"});
  EXPECT_FALSE(r);
  EXPECT_NE(std::string(r.message()).find("module modulo_que_no_existe cannot be loaded"),
            std::string::npos)
      << r.message();
  r = testenv::havePerl({"XBase::Nada"});
  EXPECT_FALSE(r);
  EXPECT_NE(std::string(r.message()).find("libdbd-xbase-perl"), std::string::npos) << r.message();

  ::setenv("BRANCHDB_PYTHON", "/nonexistent/python3", 1);
  r = testenv::havePython({"dbfread"});
  EXPECT_FALSE(r);
  EXPECT_NE(std::string(r.message()).find("/nonexistent/python3) does not run"), std::string::npos)
      << r.message();
  EXPECT_NE(std::string(r.message()).find("python3"), std::string::npos);
  ::unsetenv("BRANCHDB_PYTHON");
}

// A whole test that reads with Perl, run where perl is not on the PATH: it
// fails, saying which reader is missing, and nothing crashes.
TEST(IndependentReaders, ATestWithoutItsReaderFailsClearly) {
  std::string out;
  int rc = testenv::runCommand(
      "PATH=/nonexistent " +
          testenv::shellQuote((testenv::binaryDir() / "tests" / "tools_tests").string()) +
          " --gtest_filter=Dbftool.PeerFilesVerifyAndTheStaleIndexIsReported 2>&1",
      &out);
  EXPECT_EQ(rc, 1) << out;
  EXPECT_NE(out.find("independent reader missing: Perl (perl) does not run; install the Debian "
                     "package perl"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("exception"), std::string::npos) << out;
  EXPECT_NE(out.find("[  FAILED  ] Dbftool.PeerFilesVerifyAndTheStaleIndexIsReported"),
            std::string::npos)
      << out;
}

}  // namespace
