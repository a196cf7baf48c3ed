// Helpers of the small tools' tests: a program context and a headless
// console of the test's own over a temporary data directory, small tables
// written with the table layer, the real programs run as processes (plain,
// or through a pseudo-terminal), and a second "terminal" holding record
// locks while a program runs.
#pragma once
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/headless_backend.h"
#include "tables/context.h"
#include "tables/file_services.h"
#include "tables/work_area.h"
#include "tables/xbase_text.h"
#include "tests/apps/app_fixture.h"
#include "tests/test_env.h"

namespace stfix {

using tables::FieldDef;
using tables::Value;

// A program context and a headless console of the test, on `dir`.
struct Session {
  tables::Context c;
  tables::Context::Activate activeContext{c};
  std::unique_ptr<console::Console> con;
  std::unique_ptr<console::Console::Activate> activeConsole;
  explicit Session(const std::string& dir, const std::string& keys = "") {
    c.dataDir = dir;
    c.settings.exclusive = false;
    c.settings.autoOpen = false;
    auto backend = std::make_unique<console::HeadlessBackend>(true);
    if (!keys.empty()) backend->addKeys(keys);
    con = std::make_unique<console::Console>(std::move(backend));
    activeConsole = std::make_unique<console::Console::Activate>(*con);
  }
  // One row of the screen as UTF-8, trailing blanks cut.
  std::string row(int r) const {
    std::istringstream in(con->dump());
    std::string line;
    for (int i = 0; std::getline(in, line); ++i)
      if (i == r) return line;
    return "";
  }
};

// Creates `file` in `dir` with `fields` and the rows given as field values
// (one vector per row, in field order); rows whose first value is the text
// "*DELETED*" are written deleted (that value itself is not stored).
inline void makeTable(const std::string& dir, const std::string& file,
                      const std::vector<FieldDef>& fields,
                      const std::vector<std::vector<Value>>& rows) {
  tables::Context c;
  tables::Context::Activate a(c);
  c.dataDir = dir;
  tables::WorkArea::createTable(c, file, fields);
  tables::WorkArea& wa = c.areas().current();
  if (!wa.use(file, {}, tables::OpenMode::Exclusive))
    throw std::runtime_error("cannot open " + file);
  for (const auto& r : rows) {
    wa.append();
    size_t k = 0;
    bool del = !r.empty() && r[0].isText() && r[0].str() == "*DELETED*";
    if (del) k = 1;
    for (int i = 0; k < r.size(); ++i, ++k) wa.put(i, r[k]);
    if (del) wa.deleteRecord();
  }
  wa.close();
}

// Reads one field of every record (deleted ones too), right-trimmed.
inline std::vector<std::string> column(const std::string& dir, const std::string& file,
                                       const std::string& field) {
  tables::Context c;
  tables::Context::Activate a(c);
  c.dataDir = dir;
  tables::WorkArea& wa = c.areas().current();
  std::vector<std::string> out;
  if (!wa.use(file, {}, tables::OpenMode::Shared)) throw std::runtime_error("cannot open " + file);
  int i = wa.fieldIndex(field);
  for (wa.goTop(); !wa.eof(); wa.skip())
    out.emplace_back(wa.field(i).type == 'M' ? wa.get(i).str()
                                             : std::string(tables::rtrim(wa.raw(i))));
  wa.close();
  return out;
}

using appfix::readFile;

inline std::string bin(const std::string& program) {
  return (testenv::binaryDir() / "bin" / program).string();
}

// Runs a program in `dir` headless (keys from `keys`), the final screen in
// *screen. Returns the exit status.
inline int runHeadless(const std::string& dir, const std::string& cmdline,
                       const std::string& keys = "", std::string* screen = nullptr) {
  std::string dump = dir + "/.screen.txt";
  std::string cmd = "cd '" + dir +
                    "' && BRANCHDB_CONSOLE=headless BRANCHDB_CLOCK=virtual BRANCHDB_SCREEN_DUMP='" +
                    dump + "' BRANCHDB_KEYS='" + keys + "' PATH='" +
                    (testenv::binaryDir() / "bin").string() + "':\"$PATH\" " + cmdline +
                    " >/dev/null 2>&1";
  int rc = testenv::runCommand(cmd);
  if (screen) *screen = readFile(dump);
  ::unlink(dump.c_str());
  return rc;
}

// Runs `cmdline` in `dir` on a real pseudo-terminal (80x25, TERM=xterm),
// typing `input` once the program is up. Returns the exit status; the bytes
// the program wrote to the terminal go to *output.
inline int runInPty(const std::string& dir, const std::string& cmdline, const std::string& input,
                    std::string* output) {
  struct winsize ws {};
  ws.ws_row = 25;
  ws.ws_col = 80;
  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) return -1;
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::setenv("TERM", "xterm", 1);
    ::setenv("BRANCHDB_CONSOLE", "terminal", 1);
    ::unsetenv("BRANCHDB_KEYS");
    std::string path = (testenv::binaryDir() / "bin").string() + ":" +
                       (std::getenv("PATH") ? std::getenv("PATH") : "");
    ::setenv("PATH", path.c_str(), 1);
    ::execl("/bin/sh", "sh", "-c", cmdline.c_str(), (char*)nullptr);
    ::_exit(127);
  }
  std::string out;
  bool typed = input.empty();
  auto start = std::chrono::steady_clock::now();
  char buf[4096];
  for (;;) {
    struct pollfd p {
      master, POLLIN, 0
    };
    int r = ::poll(&p, 1, 100);
    if (r > 0) {
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;  // the program ended (EIO on the master)
      out.append(buf, size_t(n));
    }
    if (!typed && out.size() > 0 &&
        std::chrono::steady_clock::now() - start > std::chrono::milliseconds(300)) {
      if (::write(master, input.data(), input.size()) < 0) break;
      typed = true;
    }
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(30)) {
      ::kill(pid, SIGKILL);
      break;
    }
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
  ::close(master);
  if (output) *output = out;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// The screen a terminal shows after `out`: cursor positioning (CSI r;c H),
// screen clearing and text; other sequences are skipped. Rows as UTF-8,
// trailing blanks cut.
inline std::vector<std::string> renderTerminal(const std::string& out, int rows = 25,
                                               int cols = 80) {
  std::vector<std::vector<std::string>> cell(size_t(rows),
                                             std::vector<std::string>(size_t(cols), " "));
  int r = 0, c = 0;
  for (size_t i = 0; i < out.size();) {
    unsigned char ch = (unsigned char)out[i];
    if (ch == 0x1b && i + 1 < out.size() && out[i + 1] == '[') {
      size_t j = i + 2;
      std::string params;
      while (j < out.size() && !(out[j] >= '@' && out[j] <= '~')) params += out[j++];
      char fin = j < out.size() ? out[j] : 0;
      if (fin == 'H' || fin == 'f') {
        int pr = 1, pc = 1;
        std::sscanf(params.c_str(), "%d;%d", &pr, &pc);
        r = pr - 1;
        c = pc - 1;
      } else if (fin == 'J' && params == "2") {
        for (auto& row : cell) std::fill(row.begin(), row.end(), " ");
      }
      i = j + 1;
    } else if (ch == 0x1b) {
      i += 2;
    } else if (ch == '\r') {
      c = 0;
      ++i;
    } else if (ch == '\n') {
      ++r;
      ++i;
    } else if (ch < 0x20) {
      ++i;
    } else {
      size_t len = ch < 0x80 ? 1 : ch < 0xE0 ? 2 : ch < 0xF0 ? 3 : 4;
      if (r >= 0 && r < rows && c >= 0 && c < cols) cell[size_t(r)][size_t(c)] = out.substr(i, len);
      ++c;
      i += len;
    }
  }
  std::vector<std::string> screen;
  for (auto& row : cell) {
    std::string line;
    for (auto& x : row) line += x;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    screen.push_back(line);
  }
  return screen;
}

// A second terminal: keeps `file` open shared and holds the lock of record
// `recno` until destroyed.
class LockHolder {
 public:
  LockHolder(const std::string& dir, const std::string& file, uint32_t recno) {
    tables::Context::Activate a(c_);
    c_.dataDir = dir;
    c_.settings.exclusive = false;
    tables::WorkArea& wa = c_.areas().current();
    if (!wa.use(file, {}, tables::OpenMode::Shared))
      throw std::runtime_error("cannot open " + file);
    if (!wa.lockRecord(recno)) throw std::runtime_error("cannot lock");
  }
  ~LockHolder() {
    tables::Context::Activate a(c_);
    c_.areas().closeAll();
  }

 private:
  tables::Context c_;
};

using appfix::setAge;

}  // namespace stfix
