// Helpers of poshost's tests: the real program run from bin/ in a temporary
// data directory (argument vector, no shell; headless console, virtual
// clock, keys from a script), its standard output, standard error, final
// screen and status; small tables with their index bags written with the
// table layer; tables read back.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tables/cdx_bag.h"
#include "tables/context.h"
#include "tables/file_services.h"
#include "tables/work_area.h"
#include "tables/xbase_text.h"
#include "tests/test_env.h"

extern char** environ;

namespace posfix {

namespace fs = std::filesystem;
using tables::FieldDef;
using tables::Value;

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string bin(const std::string& program) {
  return (testenv::binaryDir() / "bin" / program).string();
}

struct PosRun {
  int status = -1;
  std::string out, err, screen;  // stdout and stderr as written; the screen as UTF-8
  // The screen's row r, trailing blanks cut.
  std::string row(int r) const {
    std::istringstream in(screen);
    std::string line;
    for (int i = 0; std::getline(in, line); ++i)
      if (i == r) return line;
    return "";
  }
  // The screen as the program left it (after the dumps asked with {Dump}).
  std::string lastScreen() const {
    size_t ff = screen.rfind("\f\n");
    return ff == std::string::npos ? screen : screen.substr(ff + 2);
  }
  std::string all() const { return "status " + std::to_string(status) + "\n" + out + err + screen; }
};

struct RunOptions {
  std::string keys;                        // BRANCHDB_KEYS
  std::map<std::string, std::string> env;  // added to (or replacing) the environment
  bool virtualClock = true;
};

inline RunOptions withKeys(std::string keys) {
  RunOptions o;
  o.keys = std::move(keys);
  return o;
}

// Runs bin/poshost with `args` in `dir` (argument vector, no shell).
inline PosRun poshost(const std::string& dir, const std::vector<std::string>& args,
                      const RunOptions& o = {}) {
  PosRun r;
  const std::string outFile = dir + "/.poshost.out", errFile = dir + "/.poshost.err",
                    dump = dir + "/.poshost.screen";
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    size_t eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  env["BRANCHDB_CONSOLE"] = "headless";
  env["BRANCHDB_SCREEN_DUMP"] = dump;
  env["BRANCHDB_KEYS"] = o.keys;
  env["LANG"] = "C.UTF-8";
  env.erase("LC_ALL");
  if (o.virtualClock)
    env["BRANCHDB_CLOCK"] = "virtual";
  else
    env.erase("BRANCHDB_CLOCK");
  for (const auto& [k, v] : o.env) env[k] = v;
  std::vector<std::string> envs;
  for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
  std::vector<std::string> argv = {bin("poshost")};
  argv.insert(argv.end(), args.begin(), args.end());

  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    int in = open("/dev/null", O_RDONLY);
    int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> a, e;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    for (auto& s : envs) e.push_back(s.data());
    e.push_back(nullptr);
    execve(a[0], a.data(), e.data());
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.out = readFile(outFile);
  r.err = readFile(errFile);
  r.screen = readFile(dump);
  fs::remove(outFile);
  fs::remove(errFile);
  fs::remove(dump);
  return r;
}

// A program context of the test on `dir` (shared opens, no automatic bags).
struct Ctx {
  tables::Context c;
  tables::Context::Activate a{c};
  explicit Ctx(const std::string& dir) {
    c.dataDir = dir;
    c.settings.exclusive = false;
    c.settings.autoOpen = false;
  }
};

using Row = std::map<std::string, Value>;
using Tags = std::vector<std::array<std::string, 2>>;  // tag name, key expression

// Writes table `name` in `dir` with `fields` and `rows` (field name to value;
// fields not named stay blank; a row with "*DELETED*" set is written
// deleted), then each bag with its tags.
inline void writeTable(const std::string& dir, const std::string& name,
                       const std::vector<FieldDef>& fields, const std::vector<Row>& rows,
                       const std::vector<std::pair<std::string, Tags>>& bags = {}) {
  Ctx k(dir);
  tables::WorkArea::createTable(k.c, name + ".dbf", fields);
  auto& wa = k.c.areas().current();
  if (!wa.use(name, {}, tables::OpenMode::Exclusive)) throw std::runtime_error("open " + name);
  for (const Row& row : rows) {
    wa.append();
    for (const auto& [f, v] : row)
      if (f != "*DELETED*") wa.put(f, v);
    if (row.count("*DELETED*")) wa.deleteRecord();
  }
  wa.commit();
  for (const auto& [bag, tags] : bags) {
    std::string path = tables::resolvePath(k.c, bag + ".cdx");
    std::remove(path.c_str());
    for (const auto& t : tags) tables::indexOn(wa, path, t[0], t[1]);
  }
  wa.close();
}

// Every record of a table (deleted ones too) as field name to value.
inline std::vector<Row> readTable(const std::string& dir, const std::string& name) {
  Ctx k(dir);
  auto& wa = k.c.areas().current();
  if (!wa.use(name, {}, tables::OpenMode::Shared)) throw std::runtime_error("open " + name);
  std::vector<Row> rows;
  for (wa.goTop(); !wa.eof(); wa.skip()) {
    Row r;
    for (int i = 0; i < wa.fieldCount(); ++i) r[wa.field(i).name] = wa.get(i);
    if (wa.deleted()) r["*DELETED*"] = Value::logical(true);
    rows.push_back(r);
  }
  wa.close();
  return rows;
}

// The names in a folder, sorted.
inline std::vector<std::string> listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

inline std::string trimmed(const Value& v) { return std::string(tables::rtrim(v.str())); }

}  // namespace posfix
