// A real file server for the tests of the tables used across the branch's
// share: smbd started in the foreground on 127.0.0.1 and a free port, with a
// configuration, account database and state of its own in a temporary
// folder, sharing the test's data directory with the locking settings the
// README recommends; a point-of-sale terminal stand-in (terminal.py, an SMB
// client) driven line by line; and our programs run on a pseudo-terminal
// with the share settings.
//
// The account's password is made up per server, written only to the
// account database (through pdbedit's standard input) and to the
// authentication file (mode 0600) that the programs and the terminal read:
// it is never on a command line nor in a log.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/test_env.h"

namespace share {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline int freePort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  int port = -1;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(s);
  return port;
}

inline bool portOpen(int port) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

// smbd serving `dataDir` as the share "datos". ok() false (with why()) when
// it cannot be started here; the scenario tests are then skipped.
class Server {
 public:
  explicit Server(const fs::path& dataDir) {
    const fs::path& d = state_.path();
    for (const char* sub : {"lock", "state", "cache", "pid", "private", "ncalrpc"})
      fs::create_directories(d / sub);
    port_ = freePort();
    struct passwd* pw = ::getpwuid(::geteuid());
    if (!pw) {
      why_ = "no account name for the current user";
      return;
    }
    user_ = pw->pw_name;
    std::random_device rd;
    char pass[17];
    std::snprintf(pass, sizeof pass, "%08x%08x", rd(), rd());
    conf_ = (d / "smb.conf").string();
    std::ofstream(conf_) << "[global]\n"
                         << "  server role = standalone server\n"
                         << "  interfaces = 127.0.0.1\n  bind interfaces only = yes\n"
                         << "  smb ports = " << port_ << "\n  disable netbios = yes\n"
                         << "  lock directory = " << (d / "lock").string() << "\n"
                         << "  state directory = " << (d / "state").string() << "\n"
                         << "  cache directory = " << (d / "cache").string() << "\n"
                         << "  pid directory = " << (d / "pid").string() << "\n"
                         << "  private dir = " << (d / "private").string() << "\n"
                         << "  ncalrpc dir = " << (d / "ncalrpc").string() << "\n"
                         << "  passdb backend = tdbsam:" << (d / "private" / "passdb.tdb").string()
                         << "\n  log file = " << (d / "smbd.log").string() << "\n  log level = 1\n"
                         << "  load printers = no\n  printcap name = /dev/null\n"
                         << "  disable spoolss = yes\n"
                         << "[datos]\n"
                         << "  path = " << dataDir.string() << "\n"
                         << "  read only = no\n"
                         << "  posix locking = yes\n"
                         << "  oplocks = no\n  level2 oplocks = no\n  smb2 leases = no\n";
    // The account database: the password goes through pdbedit's stdin.
    std::string add = "pdbedit -s " + testenv::shellQuote(conf_) + " -a -u " +
                      testenv::shellQuote(user_) + " -t >/dev/null 2>&1";
    FILE* p = ::popen(add.c_str(), "w");
    if (!p) {
      why_ = "pdbedit cannot run (is samba installed?)";
      return;
    }
    std::fprintf(p, "%s\n%s\n", pass, pass);
    if (::pclose(p) != 0) {
      why_ = "pdbedit could not add the test account (is samba installed?)";
      return;
    }
    auth_ = (d / "auth").string();
    {
      int fd = ::open(auth_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      std::string text = "username = " + user_ + "\npassword = " + pass + "\n";
      if (fd < 0 || ::write(fd, text.data(), text.size()) != ssize_t(text.size())) {
        why_ = "cannot write the authentication file";
        if (fd >= 0) ::close(fd);
        return;
      }
      ::close(fd);
    }
    std::string log = (d / "smbd.out").string();
    pid_ = ::fork();
    if (pid_ == 0) {
      // A group of its own: smbd ends by signalling its whole process
      // group, which must not be the test's.
      ::setpgid(0, 0);
      int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
      }
      ::execlp("smbd", "smbd", "--foreground", "--no-process-group", "-s", conf_.c_str(),
               (char*)nullptr);
      ::_exit(127);
    }
    for (auto end = Clock::now() + std::chrono::seconds(15); Clock::now() < end;) {
      int st = 0;
      if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        pid_ = -1;
        why_ = "smbd ended at once: " + slurp(log) + slurp(d / "smbd.log");
        return;
      }
      if (portOpen(port_)) {
        ok_ = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    why_ = "smbd did not listen on its port within 15 seconds";
  }
  ~Server() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 250; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The server and the processes it started for each connection.
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }
  // The data directory as the share sees it, and the authentication file.
  std::string url() const { return "smb://127.0.0.1:" + std::to_string(port_) + "/datos"; }
  const std::string& authFile() const { return auth_; }

 private:
  testenv::TempDir state_;
  std::string conf_, user_, auth_, why_;
  int port_ = -1;
  pid_t pid_ = -1;
  bool ok_ = false;
};

// The terminal stand-in: terminal.py logged in to the share. Each command
// is one line; the answer is "ok [value]", "refused <status>" or
// "error <text>".
class Terminal {
 public:
  explicit Terminal(const Server& s) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      ::setenv("BRANCHDB_SMB_AUTH_FILE", s.authFile().c_str(), 1);
      std::string script = (testenv::sourceDir() / "tests" / "share" / "terminal.py").string();
      ::execl(testenv::python().c_str(), "python3", script.c_str(), s.url().c_str(),
              (char*)nullptr);
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = ::fdopen(in[1], "w");
    from_ = ::fdopen(out[0], "r");
    ready_ = line() == "ready";
  }
  ~Terminal() {
    if (to_) {
      std::fputs("quit\n", to_);
      std::fclose(to_);
    }
    if (from_) std::fclose(from_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool ready() const { return ready_; }
  std::string operator()(const std::string& command) {
    std::fputs((command + "\n").c_str(), to_);
    std::fflush(to_);
    return line();
  }

 private:
  std::string line() {
    char buf[65536];
    if (!from_ || !std::fgets(buf, sizeof buf, from_)) return "<terminal ended>";
    std::string s = buf;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }
  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
  bool ready_ = false;
};

// One of our programs (from bin/) run in `dir` on a real pseudo-terminal
// (80x25) with the share settings of `server` and the extra environment.
class Program {
 public:
  Program(const std::string& dir, const Server& server, const std::vector<std::string>& argv,
          const std::map<std::string, std::string>& env = {}) {
    struct winsize ws {};
    ws.ws_row = 25;
    ws.ws_col = 80;
    pid_ = ::forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      ::setenv("TERM", "xterm", 1);
      ::setenv("BRANCHDB_CONSOLE", "terminal", 1);
      ::unsetenv("BRANCHDB_KEYS");
      ::setenv("BRANCHDB_SMB_DATA", server.url().c_str(), 1);
      ::setenv("BRANCHDB_SMB_AUTH_FILE", server.authFile().c_str(), 1);
      for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);  // "" leaves it empty
      std::string path = (testenv::binaryDir() / "bin" / argv[0]).string();
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(path.c_str(), args.data());
      ::_exit(127);
    }
  }
  ~Program() {
    if (pid_ > 0 && status_ < 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Reads the terminal until `pred(output)` holds, the program stops
  // (SIGSTOP) or ends, or `seconds` pass. True when pred held.
  template <class Pred>
  bool until(Pred pred, int seconds = 30) {
    for (auto end = Clock::now() + std::chrono::seconds(seconds); Clock::now() < end;) {
      if (pred(out_)) return true;
      if (!pump(50)) return pred(out_);
    }
    return pred(out_);
  }
  // Waits until the program has stopped itself (BRANCHDB_SMB_TEST_STOP).
  bool stopped(int seconds = 30) {
    for (auto end = Clock::now() + std::chrono::seconds(seconds); Clock::now() < end;) {
      int st = 0;
      pid_t r = ::waitpid(pid_, &st, WNOHANG | WUNTRACED);
      if (r == pid_ && WIFSTOPPED(st)) return true;
      if (r == pid_) {
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128;
        return false;
      }
      pump(20);
    }
    return false;
  }
  void resume() { ::kill(pid_, SIGCONT); }
  pid_t pid() const { return pid_; }
  // Types `keys` on the terminal.
  void type(const std::string& keys) {
    if (::write(master_, keys.data(), keys.size()) < 0) return;
  }
  // Reads everything until the program ends; its exit status (-1 when it
  // did not end in time).
  int finish(int seconds = 60) {
    if (status_ >= 0) return status_;
    for (auto end = Clock::now() + std::chrono::seconds(seconds); Clock::now() < end;) {
      bool more = pump(50);
      int st = 0;
      pid_t r = ::waitpid(pid_, &st, WNOHANG | WUNTRACED);
      if (r == pid_ && WIFSTOPPED(st)) {
        resume();  // a later open of a file of the same name
        continue;
      }
      if (r == pid_) {
        while (pump(0)) {
        }
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return status_;
      }
      if (!more) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }
  // Reads what the program writes for `ms` milliseconds.
  void drain(int ms) {
    for (auto end = Clock::now() + std::chrono::milliseconds(ms); Clock::now() < end;)
      if (!pump(10)) return;
  }
  const std::string& output() const { return out_; }

 private:
  // Reads what is there within `ms`; false once the terminal is closed.
  bool pump(int ms) {
    struct pollfd p {
      master_, POLLIN, 0
    };
    if (::poll(&p, 1, ms) <= 0) return true;
    char buf[4096];
    ssize_t n = ::read(master_, buf, sizeof buf);
    if (n <= 0) return false;
    out_.append(buf, size_t(n));
    return true;
  }
  pid_t pid_ = -1;
  int master_ = -1;
  int status_ = -1;
  std::string out_;
};

}  // namespace share
