// One run through a real pseudo-terminal: the form is drawn by the terminal
// backend and filled key by key, the closing question is answered yes, the
// converter runs without writing on the terminal and has the viewer open
// the spreadsheet; the listing is written.
#include <gtest/gtest.h>

#include "tests/apps/vostrel_fixture.h"

using namespace vfix;

namespace {

// Drives the program in a pty: waits for a text, types keys one at a time,
// collects all output until the program ends, and prints the exit status
// last.
const char* kDriver = R"PY(
import os, pty, select, sys, time
prog, workdir, visor = sys.argv[1], sys.argv[2], sys.argv[3]
pid, fd = pty.fork()
if pid == 0:
    os.chdir(workdir)
    env = dict(os.environ, TERM='xterm', BRANCHDB_CONSOLE='terminal', LANG='C.UTF-8',
               PLANIVEX_VISOR=visor)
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
def typed(keys):
    for key in keys:
        os.write(fd, key.encode())
        pump(secs=0.05)
if not pump('Desea agregar las facturas?'.encode()):
    print('FORM NOT SHOWN'); sys.stdout.flush()
typed(['0', '1', '0', '3', '2', '4', '\r', '3', '1', '0', '3', '2', '4', '\r',
       '\r', '\r', '\r', 'N', '\r'])
if not pump('Desea Verlo Con Excel Ahora?'.encode()):
    print('QUESTION NOT SHOWN'); sys.stdout.flush()
typed(['s', '\r'])
pump(secs=3)
_, status = os.waitpid(pid, 0)
sys.stdout.write(out.decode('utf-8', 'replace'))
print('\nEXIT', os.WEXITSTATUS(status))
)PY";

TEST(VostrelPty, FormQuestionAndViewerThroughATerminal) {
  ASSERT_TRUE(testenv::havePython());
  testenv::TempDir tmp;
  const std::string d = tmp.path().string();
  Db db;
  db.customers = {{10, "PEREZ, JUAN", "123/01"}};
  db.accounts = {{10, "", "MUTUAL", 7}};
  Voucher v;
  v.numero = 5;
  v.fecha = day(4);
  v.cliente = 10;
  v.nominal = v.efecti = 12.5;
  db.vouchers = {v};
  db.items = {{"RE", 5, "    100", "ASPIRINA", 1, 12.5}};
  db.write(d);
  std::string log = d + "/visto.txt";
  { std::ofstream(d + "/driver.py") << kDriver; }

  std::string out;
  testenv::runCommand(testenv::python() + " " + quote(d + "/driver.py") + " " +
                          quote(bin("vostrel")) + " " + quote(d) + " " + quote(recorder(d, log)) +
                          " 2>&1",
                      &out);
  EXPECT_EQ(out.find("FORM NOT SHOWN"), std::string::npos) << out;
  EXPECT_EQ(out.find("QUESTION NOT SHOWN"), std::string::npos) << out;
  EXPECT_NE(out.find("Listo, Se ha generado LIST_RE.TXT"), std::string::npos) << out;
  EXPECT_EQ(out.find("planivex"), std::string::npos) << out;  // nothing of it on the terminal
  EXPECT_NE(out.find("EXIT 0"), std::string::npos) << out;
  EXPECT_EQ(readFile(log), d + "/list_rex.xlsx\n");
  auto rex = readTable(d, "list_rex");
  ASSERT_EQ(rex.size(), 1u);
  EXPECT_EQ(C(rex[0], "NOMBRE"), "PEREZ, JUAN");
  EXPECT_NE(readFile(d + "/list_re.txt").find("ASPIRINA"), std::string::npos);
}

}  // namespace
