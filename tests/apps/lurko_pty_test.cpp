// One run through a real pseudo-terminal: the form is drawn by the terminal
// backend and filled key by key (a lower-case letter among them), and the
// run rebuilds the stock.
#include <gtest/gtest.h>

#include "tests/apps/lurko_fixture.h"

using namespace lfix;

namespace {

// Drives the program in a pty: waits for the form, types one key at a time,
// collects all output until the program ends, and prints the exit status
// last.
const char* kDriver = R"PY(
import os, pty, select, sys, time
prog, workdir = sys.argv[1], sys.argv[2]
keys = sys.argv[3:]
pid, fd = pty.fork()
if pid == 0:
    os.chdir(workdir)
    env = dict(os.environ, TERM='xterm', BRANCHDB_CONSOLE='terminal', LANG='C.UTF-8')
    os.execve(prog, [prog], env)
out = b''
def pump(until=None, secs=10.0):
    global out
    end = time.time() + secs
    while time.time() < end:
        r, _, _ = select.select([fd], [], [], 0.05)
        if r:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                return False
            if not chunk:
                return False
            out += chunk
            if until is not None and until in out:
                return True
    return until is None
if not pump(b'AFUERA'):
    print('FORM NOT SHOWN'); sys.stdout.flush()
for key in keys:
    os.write(fd, key.replace('ENTER', '\r').encode())
    pump(secs=0.05)
pump(b'Listo!!!', 10)
pump(secs=1)
_, status = os.waitpid(pid, 0)
sys.stdout.write(out.decode('utf-8', 'replace'))
print('\nEXIT', os.WEXITSTATUS(status))
)PY";

TEST(LurkoPty, FillTheFormThroughATerminal) {
  testenv::TempDir tmp;
  std::string dir = tmp.path().string();
  Db db;
  db.products = {{100, "F", 10}, {200, "P", 20}};
  db.headers.push_back({"TK", 1, day(5)});
  db.items.push_back({"TK", 1, day(5), 100, 2});
  db.items.push_back({"TK", 1, day(5), 200, 3});
  db.write(dir);
  { std::ofstream(dir + "/driver.py") << kDriver; }
  // Window 01/03/24 to 31/03/24, sales only, inverse, pharmacy only.
  std::vector<std::string> keys = {"010324", "ENTER", "310324", "ENTER", "ENTER", "ENTER",
                                   "v  ",    "ENTER", "i",      "ENTER", "ENTER", "ENTER",
                                   "ENTER",  "ENTER", "f",      "ENTER", "ENTER", "ENTER"};
  std::string cmd = "/usr/bin/python3 " + quote(dir + "/driver.py") + " " + quote(programPath()) +
                    " " + quote(dir);
  for (const auto& k : keys) cmd += " " + quote(k);
  std::string out;
  testenv::runCommand(cmd + " 2>&1", &out);
  EXPECT_EQ(out.find("FORM NOT SHOWN"), std::string::npos) << out;
  EXPECT_NE(out.find("Procesando Ventas..."), std::string::npos) << out;
  EXPECT_NE(out.find("Listo!!!"), std::string::npos) << out;
  EXPECT_NE(out.find("EXIT 0"), std::string::npos) << out;
  EXPECT_EQ(stocks(dir), (std::vector<double>{12, 20}));
  EXPECT_EQ(column(dir, "compitem", "STK_F"), (std::vector<double>{12, -1}));
}

}  // namespace
