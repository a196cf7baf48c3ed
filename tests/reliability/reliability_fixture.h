// Helpers of the reliability suites: the sample database, the programs of
// bin/ started as processes of their own (each in a process group, so that
// a kill takes its children too), the point-of-sale terminal simulator, and
// the independent checker (relcheck.py).
//
// Nothing here asserts on time: every wait is bounded by a generous limit
// (a loaded machine is slow, not wrong) and is a failure only when the
// limit is reached. The size of the suites comes from the environment, so
// that the default test run takes the short form and scripts/reliability.sh
// the long one:
//   RELIABILITY_ROUNDS     rounds of each utility with the terminals (1)
//   RELIABILITY_KILLS      kills of each program (3)
//   RELIABILITY_TERMINALS  simulated terminals (3)
//   RELIABILITY_PRODUCTS   products of the sample database (1200)
//   RELIABILITY_VOUCHERS   vouchers of the sample database (2500)
//   RELIABILITY_SEED       first seed (1)
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/test_env.h"

namespace relfix {

namespace fs = std::filesystem;

inline long knob(const char* name, long dflt) {
  const char* v = std::getenv(name);
  if (!v || !*v) return dflt;
  long n = std::strtol(v, nullptr, 10);
  return n > 0 ? n : dflt;
}

inline std::string bin(const std::string& program) {
  return (testenv::binaryDir() / "bin" / program).string();
}

inline std::string here(const std::string& file) {
  return (testenv::sourceDir() / "tests" / "reliability" / file).string();
}

inline int64_t monoNs() {
  struct timespec t {};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

inline void pauseMs(int ms) {
  struct timespec t {
    ms / 1000, long(ms % 1000) * 1000000
  };
  ::nanosleep(&t, nullptr);
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void copyTree(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

// A program started in `dir` in a process group of its own, its standard
// output and error into `out`, the environment of the test plus `env`
// (NAME=value). PATH begins with bin/, so that programs started by programs
// (the reorganiser, the converter) are the build's.
class Process {
 public:
  Process(const std::string& dir, const std::vector<std::string>& argv,
          const std::vector<std::string>& env, const std::string& out) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int in = ::open("/dev/null", O_RDONLY);
      if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
      }
      if (in >= 0) ::dup2(in, 0);
      std::string path = (testenv::binaryDir() / "bin").string() + ":" +
                         (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
      ::setenv("PATH", path.c_str(), 1);
      ::setenv("BRANCHDB_CONSOLE", "headless", 1);
      ::unsetenv("BRANCHDB_KEYS");
      ::unsetenv("BRANCHDB_CLOCK");
      ::unsetenv("BRANCHDB_SCREEN_DUMP");
      for (const std::string& e : env) {
        size_t eq = e.find('=');
        ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
      }
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    if (pid_ > 0) ::setpgid(pid_, pid_);
  }
  ~Process() {
    if (pid_ > 0 && !done_) {
      kill(SIGKILL);
      wait(30);
    }
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  bool running() {
    poll();
    return !done_;
  }
  // The whole group: the program and whatever it started.
  void kill(int sig) {
    if (pid_ > 0) ::kill(-pid_, sig);
  }
  // Waits up to `seconds`; the exit status, or -1 when it did not end (or
  // ended by a signal: -signal).
  int wait(double seconds) {
    int64_t limit = monoNs() + int64_t(seconds * 1e9);
    while (!done_ && monoNs() < limit) {
      poll();
      if (!done_) pauseMs(10);
    }
    return done_ ? status_ : -1;
  }
  bool done() const { return done_; }
  int status() const { return status_; }

 private:
  void poll() {
    if (done_ || pid_ <= 0) return;
    int st = 0;
    if (::waitpid(pid_, &st, WNOHANG) == pid_) {
      done_ = true;
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? -WTERMSIG(st) : -1;
    }
  }
  pid_t pid_ = -1;
  bool done_ = false;
  int status_ = -1;
};

// Writes a sample database into `dir` (samplegen, deterministic).
inline void makeSample(const fs::path& dir) {
  std::string cmd = testenv::shellQuote(bin("samplegen")) + " " +
                    testenv::shellQuote(dir.string()) + " --products " +
                    std::to_string(knob("RELIABILITY_PRODUCTS", 1200)) + " --vouchers " +
                    std::to_string(knob("RELIABILITY_VOUCHERS", 2500)) + " >/dev/null 2>&1";
  ASSERT_EQ(testenv::runCommand(cmd), 0) << cmd;
}

// Day `daysAgo` before today as the forms take it (ddmmyy).
inline std::string formDate(int daysAgo) {
  std::time_t t = std::time(nullptr) - std::time_t(daysAgo) * 86400;
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char b[16];
  std::strftime(b, sizeof b, "%d%m%y", &tm);
  return b;
}

// One utility as the suites run it: its command line, the keys typed into
// its form, its environment, and what the terminals do while it runs.
struct Utility {
  std::string name;
  std::vector<std::string> args;
  std::string keys;
  std::vector<std::string> env;  // NAME=value; "{dir}" stands for the data directory
  std::string mix;               // the terminals' --mix; empty: possim's own
  int status = 0;                // exit status of a run alone
  int sharedStatus = 0;          // exit status while the terminals hold the tables
};

inline std::vector<std::string> expandEnv(const Utility& u, const std::string& dir) {
  std::vector<std::string> out;
  for (std::string e : u.env) {
    size_t at = e.find("{dir}");
    if (at != std::string::npos) e.replace(at, 5, dir);
    out.push_back(e);
  }
  return out;
}

// The writing programs, with the command lines the main job uses on the
// sample database.
inline std::vector<Utility> utilities() {
  std::string from = formDate(29), to = formDate(1), today = formDate(0);
  auto g = [](const std::string& v) { return "{Ctrl+Y}" + v + "{Enter}"; };
  std::vector<Utility> u;
  u.push_back({"pruntaxel", {}, "", {}, "", 0, 0});
  u.push_back({"zembolinex", {"20200101"}, "", {}, "", 0, 0});
  u.push_back({"kelvasto", {}, "{Enter}", {}, "", 0, 0});
  // The audit of the last days before today (the terminals sell today),
  // correcting: surplus lines deleted, VAT written into the headers.
  u.push_back({"gorvelin",
               {},
               g(from) + g(to) + "{Enter}{Enter}" + g("S") + g("N") + g("X") + "{Enter}{Enter}",
               {},
               "",
               0,
               0});
  u.push_back({"vostrel",
               {},
               from + "{Enter}" + today + "{Enter}{Enter}{Enter}{Enter}N{Enter}N{Enter}",
               {},
               "",
               0,
               0});
  // The de-duplication is run while no terminal adds products.
  u.push_back({"tolbanex",
               {"STK"},
               "",
               {"BRANCHDB_DOS_ROOT={dir}"},
               "sale=50,price=15,order=8,trace=8,reply=6,account=5,cancel=3",
               0,
               0});
  u.push_back({"quendalp",
               {"T", "PREC_VTA*COSTO", "CODVAR", "S", "S", "N", "S", "N", "N", "0", "N"},
               "",
               {},
               "",
               0,
               0});
  // The stock rebuild needs every table for itself: with the terminals in,
  // it refuses.
  u.push_back(
      {"lurko", {}, formDate(29) + "{Enter}" + today + "{Enter}" + "{Enter 11}", {}, "", 0, 3});
  return u;
}

inline const Utility& utility(const std::string& name) {
  static const std::vector<Utility> all = utilities();
  for (const Utility& u : all)
    if (u.name == name) return u;
  throw std::runtime_error("no utility " + name);
}

// Runs a utility in `dir` until it ends (limit `seconds`); its screen is
// written to dir/.screen-<name>.txt.
struct RunResult {
  int status = -1;
  int64_t t0 = 0, t1 = 0;
  std::string screen, output;
};
inline RunResult runUtility(const std::string& dir, const Utility& u, double seconds = 600) {
  RunResult r;
  std::vector<std::string> argv{bin(u.name)};
  argv.insert(argv.end(), u.args.begin(), u.args.end());
  std::vector<std::string> env = expandEnv(u, dir);
  std::string screen = dir + "/.screen-" + u.name + ".txt";
  env.push_back("BRANCHDB_SCREEN_DUMP=" + screen);
  env.push_back("BRANCHDB_KEYS=" + u.keys);
  std::string out = dir + "/.out-" + u.name + ".txt";
  r.t0 = monoNs();
  Process p(dir, argv, env, out);
  r.status = p.wait(seconds);
  r.t1 = monoNs();
  r.screen = readFile(screen);
  r.output = readFile(out);
  ::unlink(screen.c_str());
  ::unlink(out.c_str());
  return r;
}

// The simulated terminals of one data directory.
class Terminals {
 public:
  Terminals(const std::string& dir, int count, uint64_t seed, const std::string& mix) : dir_(dir) {
    ::unlink((dir + "/.stop").c_str());
    for (int t = 1; t <= count; ++t) {
      std::vector<std::string> argv{bin("possim"),
                                    "--term",
                                    std::to_string(t),
                                    "--seed",
                                    std::to_string(seed),
                                    "--stop",
                                    dir + "/.stop",
                                    "--pause",
                                    "1",
                                    "--hold",
                                    "3"};
      if (!mix.empty()) {
        argv.push_back("--mix");
        argv.push_back(mix);
      }
      logs_.push_back(dir + "/possim_" + std::to_string(t) + ".log");
      ::unlink(logs_.back().c_str());
      procs_.push_back(std::make_unique<Process>(
          dir, argv, std::vector<std::string>{"BRANCHDB_SCREEN_DUMP=/dev/null"},
          dir + "/.possim_" + std::to_string(t) + ".out"));
    }
  }
  ~Terminals() { stop(); }

  // Transactions each terminal has finished so far.
  std::vector<long> transactions() const {
    std::vector<long> n;
    for (const std::string& l : logs_) {
      std::string s = readFile(l);
      long c = 0;
      for (size_t at = s.find("|TX|"); at != std::string::npos; at = s.find("|TX|", at + 1)) ++c;
      n.push_back(c);
    }
    return n;
  }
  // Waits until every terminal has finished `more` transactions beyond
  // what it had; false when a terminal ended or the limit passed.
  bool busy(long more, double seconds = 300) {
    std::vector<long> start = transactions();
    int64_t limit = monoNs() + int64_t(seconds * 1e9);
    while (monoNs() < limit) {
      std::vector<long> now = transactions();
      bool all = true;
      for (size_t i = 0; i < now.size(); ++i) all = all && now[i] >= start[i] + more;
      if (all) return true;
      for (auto& p : procs_)
        if (!p->running()) return false;
      pauseMs(20);
    }
    return false;
  }
  // Asks every terminal to end and waits; false when one failed or hung.
  bool stop(double seconds = 300) {
    if (stopped_) return ok_;
    stopped_ = true;
    std::ofstream(dir_ + "/.stop") << "stop\n";
    ok_ = true;
    for (auto& p : procs_) {
      int st = p->wait(seconds);
      if (st != 0) ok_ = false;
    }
    ::unlink((dir_ + "/.stop").c_str());
    return ok_;
  }
  std::string outputs() const {
    std::string s;
    for (size_t i = 0; i < procs_.size(); ++i)
      s += readFile(dir_ + "/.possim_" + std::to_string(i + 1) + ".out");
    return s;
  }
  const std::vector<std::string>& logs() const { return logs_; }

 private:
  std::string dir_;
  std::vector<std::string> logs_;
  std::vector<std::unique_ptr<Process>> procs_;
  bool stopped_ = false, ok_ = false;
};

// Runs relcheck.py; its status, its output in *out.
inline int check(const std::vector<std::string>& args, std::string* out) {
  std::string cmd = testenv::python() + " " + testenv::shellQuote(here("relcheck.py"));
  for (const std::string& a : args) cmd += " " + testenv::shellQuote(a);
  cmd += " 2>&1";
  return testenv::runCommand(cmd, out);
}

// The figures line of the checker's output ("FIGURES a=1 b=2").
inline std::map<std::string, std::string> figures(const std::string& out) {
  std::map<std::string, std::string> m;
  size_t at = out.rfind("FIGURES ");
  if (at == std::string::npos) return m;
  std::istringstream in(out.substr(at + 8, out.find('\n', at) - at - 8));
  for (std::string kv; in >> kv;) {
    size_t eq = kv.find('=');
    if (eq != std::string::npos) m[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  return m;
}

}  // namespace relfix
