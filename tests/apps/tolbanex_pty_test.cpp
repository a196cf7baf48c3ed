// One run through a real pseudo-terminal: the terminal backend draws the
// steps and the closing lines, the run retires the duplicates and gives the
// terminal back.
#include <gtest/gtest.h>

#include "tests/apps/tolbanex_fixture.h"

using namespace tbx;

namespace {

// Runs the program in a pty with its arguments, collects everything it
// writes until it ends, and prints the exit status last.
const char* kDriver = R"PY(
import os, pty, select, sys, time
prog, workdir, root = sys.argv[1], sys.argv[2], sys.argv[3]
args = sys.argv[4:]
pid, fd = pty.fork()
if pid == 0:
    os.chdir(workdir)
    env = dict(os.environ, TERM='xterm', BRANCHDB_CONSOLE='terminal', LANG='C.UTF-8',
               BRANCHDB_DOS_ROOT=root)
    os.execve(prog, [prog] + args, env)
out = b''
end = time.time() + 20
while time.time() < end:
    r, _, _ = select.select([fd], [], [], 0.05)
    if r:
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        out += chunk
_, status = os.waitpid(pid, 0)
sys.stdout.write(out.decode('utf-8', 'replace'))
print('\nEXIT', os.WEXITSTATUS(status))
)PY";

TEST(TolbanexPty, RunThroughATerminal) {
  testenv::TempDir tmp;
  const std::string dir = tmp.path().string();
  Db db;
  db.setup.order = "DPA";
  db.products = {wholesaler(1, 7791234567898), own(2, 7791234567898), alfabeta(3, 7791234567898)};
  db.products[2].stReal = 2;
  db.products[2].descrip = tables::CP("ALFABETA ÑANDÚ");
  db.write(dir);
  { std::ofstream(dir + "/driver.py") << kDriver; }
  std::string out;
  testenv::runCommand("/usr/bin/python3 " + quote(dir + "/driver.py") + " " + quote(programPath()) +
                          " " + quote(dir) + " " + quote(dir + "/dos") + " STK 2>&1",
                      &out);
  EXPECT_NE(out.find("Indexando producto.tbx..."), std::string::npos) << out;
  EXPECT_NE(out.find("Reemplazando..."), std::string::npos) << out;
  EXPECT_NE(out.find("Listo!"), std::string::npos) << out;
  EXPECT_NE(out.find("EXIT 0"), std::string::npos) << out;
  EXPECT_EQ(retired(dir), (std::vector<long>{2, 3}));
  auto log = logLines(dir);
  ASSERT_EQ(log.size(), 1u);
  // CP850 in the log, whatever the terminal showed.
  EXPECT_NE(log[0].find(tables::CP("|ALFABETA ÑANDÚ")), std::string::npos);
  EXPECT_EQ(orderLines(dir), (std::vector<std::string>{"      1|DROGUERIA 1|2"}));
}

}  // namespace
