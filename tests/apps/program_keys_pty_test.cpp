// The program-wide keys of a real program through a real pseudo-terminal:
// quendalp's fill-in form on a sample database, Alt+F10 typed as the terminal
// sends it shows the diagnostic screen with the form's read in the list of
// routines, and Alt+C (Esc prefix) asks its question and ends the program,
// writing the exit log with the call chain from the form outward.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/test_env.h"

namespace {

// Drives the program in a pty: each step waits for a text, then types keys;
// prints what was missed, all output and the exit status.
const char* kDriver = R"PY(
import os, pty, select, sys, time
prog, workdir = sys.argv[1], sys.argv[2]
pid, fd = pty.fork()
if pid == 0:
    os.chdir(workdir)
    env = dict(os.environ, TERM='xterm', BRANCHDB_CONSOLE='terminal', LANG='C.UTF-8')
    os.execve(prog, [prog, 'X'], env)
out = b''
def pump(until=None, secs=10.0):
    global out
    start = len(out)
    end = time.time() + secs
    while time.time() < end:
        r, _, _ = select.select([fd], [], [], 0.05)
        if r:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                return until is None
            if not chunk:
                return until is None
            out += chunk
            if until is not None and until in out[start:]:
                return True
    return until is None
steps = [(b'Rubro', b'\x1b[21;3~'),        # Alt+F10
         (b'Procesos', b'x'),
         (b'Agrega', b'\x1bc'),            # Alt+C as Esc + c
         (b'Cierra Tarvel???', b'S\r')]
for want, keys in steps:
    if not pump(want):
        print('MISSED', want.decode()); sys.stdout.flush()
    time.sleep(0.2)
    pump(secs=0.1)
    os.write(fd, keys)
pump(secs=3)
_, status = os.waitpid(pid, 0)
sys.stdout.write(out.decode('utf-8', 'replace'))
print('\nEXIT', os.WEXITSTATUS(status))
)PY";

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ProgramKeysPty, AltF10AndAltCInAFormThroughATerminal) {
  ASSERT_TRUE(testenv::havePython());
  testenv::TempDir tmp;
  const std::string dir = tmp.path().string();
  std::string out;
  ASSERT_EQ(testenv::runCommand(
                testenv::shellQuote((testenv::binaryDir() / "bin" / "samplegen").string()) + " " +
                    testenv::shellQuote(dir) + " --products 50 --vouchers 20 2>&1",
                &out),
            0)
      << out;
  { std::ofstream(dir + "/driver.py") << kDriver; }
  testenv::runCommand(
      testenv::shellQuote(testenv::python()) + " " + testenv::shellQuote(dir + "/driver.py") + " " +
          testenv::shellQuote((testenv::binaryDir() / "bin" / "quendalp").string()) + " " +
          testenv::shellQuote(dir) + " 2>&1",
      &out);
  EXPECT_EQ(out.find("MISSED"), std::string::npos) << out;
  EXPECT_NE(out.find("MUESTRA_TYP"), std::string::npos) << out;
  EXPECT_NE(out.find("READ"), std::string::npos) << out;
  EXPECT_NE(out.find("\nEXIT 0"), std::string::npos) << out;
  // Nothing was updated: the program ended from its form.
  EXPECT_EQ(out.find("Listo!"), std::string::npos) << out;
  std::string log = readFile(dir + "/log_altc.txt");
  EXPECT_NE(log.find("\r\nFecha | Hora | Vddr | PtoVta\r\n\r\n"), std::string::npos) << log;
  const size_t atRead = log.find("Llamada desde: READ           (");
  const size_t atMain = log.find("Llamada desde: QUENDALP       (");
  EXPECT_NE(atRead, std::string::npos) << log;
  EXPECT_NE(atMain, std::string::npos) << log;
  EXPECT_LT(atRead, atMain) << log;
}

}  // namespace
