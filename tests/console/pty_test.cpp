// Runs a small form program on a real pseudo-terminal: what it writes
// (UTF-8 accents and frames, colours, no alternate screen), how the keys a
// terminal sends are decoded (F1, Alt+C, the wheel, ...), and that the
// terminal is given back as it was, at a normal end and on a signal. A
// second test reads the rendered terminal through tmux: the last screen
// stays above the shell prompt.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <thread>

#include "tests/test_env.h"

namespace {

// Path of the form demo program that both the pseudo-terminal tests and the tmux test run.
std::string demoPath() { return (testenv::binaryDir() / "tests" / "console_form_demo").string(); }

// Runs the demo as a child on a pseudo-terminal and gathers everything it writes into `out`.
// `send` sets a mark so that `waitFor` only counts output that comes after the latest input, and
// `wait` reaps the child so the destructor does not kill it.
class PtyRun {
 public:
  // The modes start raw and then turn canonical input, echo, signals and CR/NL translation back
  // on, so the slave looks like a normal shell terminal. The tests check that the program leaves
  // these modes while it runs and puts them back at the end. The window is 30 rows by 100 columns.
  explicit PtyRun(const std::string& arg = "") {
    termios t{};
    cfmakeraw(&t);
    t.c_iflag |= ICRNL;
    t.c_oflag |= OPOST | ONLCR;
    t.c_lflag |= ICANON | ECHO | ISIG;
    t.c_cflag |= CS8 | CREAD;
    t.c_cc[VMIN] = 1;
    winsize ws{30, 100, 0, 0};
    if (openpty(&master_, &slave_, nullptr, &t, &ws) != 0) throw std::runtime_error("openpty");
    pid_ = fork();
    // `setsid` followed by `TIOCSCTTY` makes the slave the child's controlling terminal, so
    // terminal signals and mode changes reach the program. The slave then becomes its stdin,
    // stdout and stderr.
    if (pid_ == 0) {
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      dup2(slave_, 0);
      dup2(slave_, 1);
      dup2(slave_, 2);
      close(master_);
      close(slave_);
      setenv("TERM", "xterm", 1);
      unsetenv("BRANCHDB_CONSOLE");
      std::string p = demoPath();
      if (arg.empty())
        execl(p.c_str(), p.c_str(), (char*)nullptr);
      else
        execl(p.c_str(), p.c_str(), arg.c_str(), (char*)nullptr);
      // Reached only if `execl` fails. `_exit` leaves the forked copy of the test process without
      // running its exit handlers.
      _exit(127);
    }
    // A non-blocking master lets the read loop in `drain` stop once no bytes are pending instead
    // of blocking.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~PtyRun() {
    // Only a child that `wait` has not reaped is killed and collected here.
    if (pid_ > 0 && !done_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(master_);
    close(slave_);
  }
  // Waits up to `ms` for output, then reads everything that is available in 4096-byte chunks.
  void drain(int ms) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, ms) > 0) {
      char buf[4096];
      ssize_t n;
      while ((n = read(master_, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    }
  }
  // Checks in 20 ms steps, searching only from the mark. With the default 5000 ms that is up to
  // 250 drains, plus one last search after the loop.
  bool waitFor(const std::string& text, int ms = 5000) {
    for (int waited = 0; waited < ms; waited += 20) {
      if (out.find(text, mark_) != std::string::npos) return true;
      drain(20);
    }
    return out.find(text, mark_) != std::string::npos;
  }
  void send(const std::string& bytes) {
    // The mark moves before the bytes go out, so an echo already on screen cannot satisfy the next
    // `waitFor`. A short write is ignored.
    mark_ = out.size();
    ssize_t w = write(master_, bytes.data(), bytes.size());
    (void)w;
  }
  // Exit status, or 128 + signal.
  int wait(int ms = 5000) {
    for (int waited = 0; waited < ms; waited += 20) {
      int st;
      drain(20);
      // `WNOHANG` polls for the child's end between 20 ms drains. A timeout returns -1, and a
      // SIGTERM end gives 128 + 15 = 143.
      if (waitpid(pid_, &st, WNOHANG) == pid_) {
        done_ = true;
        // Collects whatever the program wrote just before it ended, such as the restoring escapes.
        drain(50);
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      }
    }
    return -1;
  }
  // Reads the modes through the slave descriptor the parent keeps open, so they can be read even
  // after the child has ended.
  termios modes() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }
  pid_t pid() const { return pid_; }
  std::string out;

 private:
  int master_ = -1, slave_ = -1;
  pid_t pid_ = -1;
  bool done_ = false;
  size_t mark_ = 0;
};

TEST(Pty, FormColoursAccentsKeysAndRestoration) {
  PtyRun run;
  ASSERT_TRUE(run.waitFor("Rubro")) << run.out;
  EXPECT_EQ(run.modes().c_lflag & (ICANON | ECHO), 0u);  // raw while it runs
  // Frames, accents and colours as UTF-8 and 16-colour escapes.
  EXPECT_NE(run.out.find("Tránsito Pesado En La Red"), std::string::npos);
  EXPECT_NE(run.out.find("╔═══"), std::string::npos);
  EXPECT_NE(run.out.find("┌───"), std::string::npos);
  EXPECT_NE(run.out.find("\x1b[0;93;41mTránsito"), std::string::npos);  // gr+/r
  EXPECT_NE(run.out.find("\x1b[0;97;44m"), std::string::npos);          // w+/b
  for (const char* alt : {"\x1b[?1049h", "\x1b[?1047h", "\x1b[?47h"})
    EXPECT_EQ(run.out.find(alt), std::string::npos) << "alternate screen used";

  // Fills the two form fields; the demo then echoes the result line that is awaited below.
  run.send("s\r");
  run.send("150324\r");
  ASSERT_TRUE(run.waitFor("Form: ok S 15/03/24")) << run.out;
  EXPECT_NE(run.out.find("\x1b[?1006h"), std::string::npos);  // mouse reports on
  struct KeyCase {
    const char* bytes;
    const char* shown;
  };
  const KeyCase keys[] = {
      {"\x1bOP", "Tecla: 28 F1;"},
      {"\x1bOQ", "Tecla: -1 F2;"},  // key code -1: not a sequence cut short
      {"\x1b"
       "c",
       "Tecla: 302 Alt+C;"},
      {"\x1b[<64;3;3M", "Tecla: 1014 Wheel+;"},
      {"\x1b[<65;3;3M", "Tecla: 1015 Wheel-;"},
      {"\x1b[1;2P", "Tecla: -10 Shift+F1;"},
      {"\x1b[21;3~", "Tecla: -39 Alt+F10;"},
      {"\x1bOS\x1b[15~", "Tecla: -4 F5;"},
      {"\x1b"
       "x",
       "Tecla: 301 Alt+X;"},
      {"\x1bO5m", "Tecla: 398 Ctrl+KP-;"},
      {"\xc3\xb1", "Tecla: 164 ;"},
  };
  // Each key is sent on its own and must produce its own "Tecla" line with the key code and name.
  for (const auto& k : keys) {
    run.send(k.bytes);
    EXPECT_TRUE(run.waitFor(k.shown, 2000)) << k.shown;
  }
  run.send("\x1b");  // a lone Esc ends the echo
  EXPECT_EQ(run.wait(), 0);
  // `rfind` takes the last screen's text, and the restoring escapes are looked for only after it.
  size_t listo = run.out.rfind("Listo!");
  ASSERT_NE(listo, std::string::npos);
  EXPECT_NE(run.out.find("Recorridos:   Año", listo), std::string::npos);
  std::string tail = run.out.substr(listo);
  EXPECT_NE(tail.find("\x1b[?25h"), std::string::npos);    // cursor shown
  EXPECT_NE(tail.find("\x1b[?1003l"), std::string::npos);  // mouse reports off
  EXPECT_NE(tail.find("\x1b[0m"), std::string::npos);      // colours reset
  termios after = run.modes();
  // After the end the canonical, echo and signal modes set in the constructor are back.
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG), tcflag_t(ICANON | ECHO | ISIG));
  EXPECT_TRUE(after.c_oflag & OPOST);
}

TEST(Pty, SignalGivesTheTerminalBack) {
  // With the argument "wait" the demo shows "Esperando" and is then ended by SIGTERM.
  PtyRun run("wait");
  ASSERT_TRUE(run.waitFor("Esperando")) << run.out;
  EXPECT_EQ(run.modes().c_lflag & ICANON, 0u);
  // Only output written after the signal counts as restoring the cursor.
  size_t before = run.out.size();
  kill(run.pid(), SIGTERM);
  EXPECT_EQ(run.wait(), 128 + SIGTERM);
  EXPECT_NE(run.out.find("\x1b[?25h", before), std::string::npos);
  EXPECT_EQ(run.modes().c_lflag & (ICANON | ECHO), tcflag_t(ICANON | ECHO));
}

// tmux renders what the program wrote; after the program ends its last
// screen is still there and the shell's next output comes below it.
TEST(Pty, LastScreenStaysAboveThePrompt) {
  if (testenv::runCommand("command -v tmux >/dev/null") != 0) GTEST_SKIP() << "tmux not installed";
  // A socket named after the process id keeps this run's tmux server apart from others, and `-f
  // /dev/null` skips any user configuration.
  std::string sock = "branchdb-pty-" + std::to_string(getpid());
  std::string tmux = "tmux -L " + sock + " -f /dev/null ";
  // After the demo ends the pane echoes PROMPT-HERE, and `sleep 30` keeps the pane alive to be
  // captured.
  std::string cmd = tmux + "new-session -d -x 100 -y 30 \"env -u BRANCHDB_CONSOLE sh -c '" +
                    demoPath() + "; echo PROMPT-HERE; sleep 30'\"";
  ASSERT_EQ(testenv::runCommand(cmd), 0);
  // The destructor kills the tmux server however the test ends, including after a failed ASSERT.
  struct Kill {
    std::string t;
    ~Kill() { testenv::runCommand(t + "kill-server 2>/dev/null"); }
  } killer{tmux};
  // With `-e` the capture keeps the colour escapes; without it the capture is plain text.
  auto capture = [&](bool esc) {
    std::string out;
    testenv::runCommand(tmux + "capture-pane -p" + (esc ? " -e" : "") + " -t 0", &out);
    return out;
  };
  auto waitFor = [&](const std::string& text) {
    // Up to 250 captures 20 ms apart, about 5 seconds in all.
    for (int i = 0; i < 250; ++i) {
      if (capture(false).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  };
  ASSERT_TRUE(waitFor("Rubro"));
  std::string screen = capture(false);
  EXPECT_NE(screen.find("║ Tránsito Pesado En La Red"), std::string::npos) << screen;
  EXPECT_NE(screen.find("└────"), std::string::npos) << screen;
  testenv::runCommand(tmux + "send-keys -t 0 s Enter");
  testenv::runCommand(tmux + "send-keys -t 0 150324 Enter");
  ASSERT_TRUE(waitFor("Form: ok S 15/03/24")) << capture(false);
  testenv::runCommand(tmux + "send-keys -t 0 F1");
  ASSERT_TRUE(waitFor("Tecla: 28 F1;"));
  testenv::runCommand(tmux + "send-keys -t 0 M-c");
  ASSERT_TRUE(waitFor("Tecla: 302 Alt+C;"));
  testenv::runCommand(tmux + "send-keys -t 0 Escape");
  ASSERT_TRUE(waitFor("PROMPT-HERE")) << capture(false);
  std::string last = capture(false);
  // The last screen begins at the pane's first line.
  EXPECT_EQ(last.substr(0, last.find('\n')), "Listo!");
  EXPECT_NE(last.find("Recorridos:   Año"), std::string::npos);
  EXPECT_GT(last.find("PROMPT-HERE"), last.find("Recorridos"));
  std::string coloured = capture(true);
  EXPECT_NE(coloured.find("Listo!"), std::string::npos);
}

}  // namespace
