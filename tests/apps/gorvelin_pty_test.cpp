// One run through a real pseudo-terminal of 102 columns (tmux renders what
// the program writes): the form taken with Enter, a report line that reaches
// past column 80, the closing prompt, and after the last key a cleared
// screen, the terminal given back in its normal modes and the exit status 0.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/apps/gorvelin_fixture.h"

using namespace gfix;

namespace {

TEST(GorvelinPty, AuditThroughA102ColumnTerminal) {
  if (testenv::runCommand("command -v tmux >/dev/null") != 0) GTEST_SKIP() << "tmux not installed";
  testenv::TempDir tmp;
  std::string dir = tmp.path().string();
  // Today's vouchers, so that the form's default window takes them.
  Voucher v;
  v.h.numero = 4321;
  v.h.fecha = tables::today();
  v.h.nominal = 100;
  Item i;
  i.precU = 121;
  i.vale = 2;
  v.items = {i};
  writeDatabase(dir, {v});

  std::string sock = "gorvelin-pty-" + std::to_string(::getpid());
  std::string tmux = "tmux -L " + sock + " -f /dev/null ";
  std::string script = dir + "/session.sh";
  {
    std::ofstream(script) << "cd " << quote(dir) << "\nenv -u BRANCHDB_CONSOLE TERM=xterm "
                          << quote(programPath())
                          << "\necho \"EXIT=$?\"\nstty -a | tr ' ' '\\n' | grep -x -- "
                             "'-\\?icanon'\necho PROMPT-HERE\nsleep 30\n";
  }
  ASSERT_EQ(testenv::runCommand(tmux + "new-session -d -x 102 -y 25 \"sh " + script + "\""), 0);
  struct Kill {
    std::string t;
    ~Kill() { testenv::runCommand(t + "kill-server 2>/dev/null"); }
  } killer{tmux};
  auto capture = [&] {
    std::string out;
    testenv::runCommand(tmux + "capture-pane -p -t 0", &out);
    return out;
  };
  auto waitFor = [&](const std::string& text) {
    for (int n = 0; n < 500; ++n) {
      if (capture().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  };
  ASSERT_TRUE(waitFor("Diferencia Aceptable")) << capture();
  EXPECT_NE(capture().find("Fecha Inicial"), std::string::npos);
  for (int k = 0; k < 8; ++k) testenv::runCommand(tmux + "send-keys -t 0 Enter");
  ASSERT_TRUE(waitFor("Listo! Presione Una Tecla Para Terminar")) << capture();
  std::string screen = capture();
  // The gross line ends at column 94: the whole of it is on the screen.
  size_t at = screen.find("DIFIEREN BRUTOS");
  ASSERT_NE(at, std::string::npos) << screen;
  size_t bol = screen.rfind('\n', at) + 1;
  std::string row = screen.substr(bol, screen.find('\n', at) - bol);
  EXPECT_EQ(row.find("Compte TK Nº   4321"), 0u) << row;
  EXPECT_NE(row.find("100.00       121.00    1 10:00:00 VALE"), std::string::npos) << row;
  EXPECT_NE(screen.find("Proceso Inverso (solo compitem / compenca)"), std::string::npos);

  testenv::runCommand(tmux + "send-keys -t 0 Enter");
  ASSERT_TRUE(waitFor("PROMPT-HERE")) << capture();
  std::string last = capture();
  EXPECT_NE(last.find("EXIT=0"), std::string::npos) << last;
  EXPECT_NE(last.find("\nicanon\n"), std::string::npos) << last;
  // The screen was cleared, the wide part included, before the prompt.
  EXPECT_EQ(last.find("DIFIEREN"), std::string::npos) << last;
  EXPECT_EQ(last.find("VALE"), std::string::npos) << last;
  // The report was written as in any other run.
  EXPECT_NE(readFile(dir + "/gorvelin.txt").find("DIFIEREN BRUTOS"), std::string::npos);
}

}  // namespace
