/*
 * Resolves the source, build and shared fixture folders, makes temporary directories that delete
 * themselves, runs shell commands, and checks that the Python and Perl readers can run. havePython
 * and havePerl each build a Reader with two functions: one turns a module name into a probe
 * command, and one maps a module to its Debian package. They pass the Reader to have, which runs
 * each distinct probe command once per process. have then reports the first missing interpreter or
 * module, along with a hint about what to install.
 */
#include "tests/test_env.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <stdexcept>

namespace testenv {

std::filesystem::path sourceDir() { return BRANCHDB_SOURCE_DIR; }
std::filesystem::path binaryDir() { return BRANCHDB_BINARY_DIR; }
std::filesystem::path sharedDir() {
  // The environment variable, when it is set, takes precedence over the compiled-in folder.
  if (const char* e = std::getenv("BRANCHDB_SHARED")) return e;
  return BRANCHDB_SHARED_DIR;
}

TempDir::TempDir() {
  // mkdtemp rewrites the trailing six X's in place, so the template must be a writable buffer.
  std::string tmpl = (std::filesystem::temp_directory_path() / "branchdb-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::filesystem::remove_all(path_, ec);
}

int runCommand(const std::string& cmd, std::string* out) {
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  std::array<char, 4096> buf;
  size_t n;
  // The pipe is drained to EOF even when out is null, so the child never blocks writing to a full
  // pipe.
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0)
    if (out) out->append(buf.data(), n);
  int st = pclose(p);
  // A command ended by a signal gives -1, the same value as a failed popen.
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

void copyFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  // An existing target is replaced rather than reported as an error.
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

std::string shellQuote(std::string_view s) {
  std::string r = "'";
  // Each single quote closes the quoting, adds an escaped quote and reopens it: it's becomes
  // 'it'\''s'.
  for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

std::string python() {
  const char* e = std::getenv("BRANCHDB_PYTHON");
  // A set but empty variable counts as unset.
  return e && *e ? e : "/usr/bin/python3";
}

std::string perl() {
  const char* e = std::getenv("BRANCHDB_PERL");
  return e && *e ? e : "perl";
}

namespace {

struct Reader {
  const char* name;     // as the message names it
  std::string program;  // the interpreter
  const char* package;  // the Debian package of the interpreter
  // The command that succeeds when the module loads ("" the interpreter).
  std::string (*probe)(const std::string& program, std::string_view module);
  // The Debian package of a module (nullptr when not known).
  const char* (*modulePackage)(std::string_view module);
};

::testing::AssertionResult have(const Reader& r, std::initializer_list<std::string_view> modules) {
  // Each probe is a process start: asked once per program run.
  static std::map<std::string, bool> known;
  // The cache key is the whole command text, so the same interpreter path and module is probed
  // only once across every call.
  auto ok = [&](std::string_view module) {
    std::string cmd = r.probe(r.program, module) + " >/dev/null 2>&1";
    auto it = known.find(cmd);
    if (it == known.end()) it = known.emplace(cmd, runCommand(cmd) == 0).first;
    return it->second;
  };
  // An empty module probes the bare interpreter, and this is checked first so a missing
  // interpreter is not reported as a missing module.
  if (!ok(""))
    return ::testing::AssertionFailure()
           << "independent reader missing: " << r.name << " (" << r.program
           << ") does not run; install the Debian package " << r.package;
  // Stops at the first module that fails to load.
  for (std::string_view m : modules)
    if (!ok(m))
      return ::testing::AssertionFailure()
             << "independent reader missing: " << r.name << " module " << m
             << " cannot be loaded by " << r.program << "; install "
             << (r.modulePackage(m) ? std::string("the Debian package ") + r.modulePackage(m)
                                    : std::string("the Debian package that provides it"));
  return ::testing::AssertionSuccess();
}

}  // namespace

::testing::AssertionResult havePython(std::initializer_list<std::string_view> modules) {
  const Reader kPython{
      "Python", python(), "python3",
      [](const std::string& program, std::string_view module) {
        // For module dbfread this gives '/usr/bin/python3' -c 'import dbfread'; an empty module
        // gives -c 'pass'.
        return shellQuote(program) + " -c " +
               shellQuote(module.empty() ? std::string("pass") : "import " + std::string(module));
      },
      [](std::string_view module) {
        // Only these two modules have a known package; any other gets the generic hint.
        return module == "dbfread" ? "python3-dbfread" : module == "dbf" ? "python3-dbf" : nullptr;
      }};
  return have(kPython, modules);
}

::testing::AssertionResult havePerl(std::initializer_list<std::string_view> modules) {
  const Reader kPerl{"Perl", perl(), "perl",
                     [](const std::string& program, std::string_view module) {
                       // For XBase::Index this gives 'perl' -MXBase::Index -e 1; an empty module
                       // gives just 'perl' -e 1.
                       return shellQuote(program) +
                              (module.empty() ? std::string() : " -M" + std::string(module)) +
                              " -e 1";
                     },
                     [](std::string_view module) {
                       // substr does not throw on names shorter than five characters, so such
                       // names just compare unequal.
                       return module.substr(0, 5) == "XBase" ? "libdbd-xbase-perl" : nullptr;
                     }};
  return have(kPerl, modules);
}

}  // namespace testenv
