// One run through a real pseudo-terminal: the fill-in form is drawn by the
// terminal backend, typed into key by key, and the run updates the master.
#include <gtest/gtest.h>

#include "tests/apps/quendalp_fixture.h"

using namespace qfix;
using tables::Value;

namespace {

// Drives the program in a pty: waits for a text, types keys, collects all
// output, and prints the exit status last.
const char* kDriver = R"PY(
import os, pty, select, sys, time
prog, workdir = sys.argv[1], sys.argv[2]
args = sys.argv[3:]
pid, fd = pty.fork()
if pid == 0:
    os.chdir(workdir)
    env = dict(os.environ, TERM='xterm', BRANCHDB_CONSOLE='terminal', LANG='C.UTF-8')
    os.execve(prog, [prog] + args, env)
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
if not pump(b'Rubro'):
    print('FORM NOT SHOWN'); sys.stdout.flush()
for key in ['F', '\r', 'PREC_VTA*COSTO', '\r'] + ['\r'] * 10:
    os.write(fd, key.encode())
    pump(secs=0.05)
pump(b'Listo!', 10)
os.write(fd, b'\r')
pump(secs=2)
_, status = os.waitpid(pid, 0)
sys.stdout.write(out.decode('utf-8', 'replace'))
print('\nEXIT', os.WEXITSTATUS(status))
)PY";

TEST(QuendalpPty, FillInFormThroughATerminal) {
  testenv::TempDir tmp;
  std::string dir = tmp.path().string();
  writeTable(dir, "fec_sys.dbf", {{"FECHA", 'D', 8, 0}}, [](tables::WorkArea& wa) {
    wa.append();
    wa.put("FECHA", Value::date(2461390));
  });
  writeJournal(dir);
  Prod p;
  p.codigo = 100;
  p.prec = 10;
  p.costo = 5;
  writeMaster(dir, {p});
  p.prec = 12.5;
  p.costo = 6.25;
  writeUpdate(dir, {p});
  { std::ofstream(dir + "/driver.py") << kDriver; }

  std::string out;
  testenv::runCommand("/usr/bin/python3 " + quote(dir + "/driver.py") + " " + quote(programPath()) +
                          " " + quote(dir) + " X '' CODIGO 2>&1",
                      &out);
  EXPECT_EQ(out.find("FORM NOT SHOWN"), std::string::npos) << out;
  EXPECT_NE(out.find("Listo!"), std::string::npos) << out;
  EXPECT_NE(out.find("EXIT 0"), std::string::npos) << out;
  auto m = readTable(dir, "producto.dbf");
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(N(m[0], "PREC_VTA"), 12.5);
  EXPECT_EQ(N(m[0], "COSTO"), 6.25);
  EXPECT_EQ(readTable(dir, "log_pre.dbf").size(), 2u);
  expectIndexClean(dir);
}

}  // namespace
