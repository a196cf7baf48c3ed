// Helpers shared by every test program: where the sources, the build and the
// shared fixtures are, and a temporary data directory removed at the end.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

namespace testenv {

std::filesystem::path sourceDir();
std::filesystem::path binaryDir();
// The read-only folder with peer fixtures and independent checkers.
std::filesystem::path sharedDir();

// A fresh directory under the system temp dir, removed with its contents on
// destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Runs a shell command, returns its exit status and fills `out` with stdout.
int runCommand(const std::string& cmd, std::string* out = nullptr);

// Copies a file (for tests that must not touch fixtures).
void copyFile(const std::filesystem::path& from, const std::filesystem::path& to);

// The independent readers the tests run: the Python and Perl interpreters
// (BRANCHDB_PYTHON, default /usr/bin/python3; BRANCHDB_PERL, default perl
// on the PATH) with the modules a test needs. A test asks first, so that a
// machine without them fails the test with a message naming what is missing
// and the Debian package that brings it, instead of failing (or crashing)
// on the empty output of a reader that never ran:
//   ASSERT_TRUE(testenv::havePython({"dbfread"}));
//   ASSERT_TRUE(testenv::havePerl({"XBase::Index"}));
std::string python();
std::string perl();
::testing::AssertionResult havePython(std::initializer_list<std::string_view> modules = {});
::testing::AssertionResult havePerl(std::initializer_list<std::string_view> modules = {});
// Single-quotes a text for the shell.
std::string shellQuote(std::string_view s);

}  // namespace testenv
