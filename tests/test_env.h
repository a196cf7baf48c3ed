// Helpers shared by every test program: where the sources, the build and the
// shared fixtures are, and a temporary data directory removed at the end.
#pragma once
#include <filesystem>
#include <string>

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

}  // namespace testenv
