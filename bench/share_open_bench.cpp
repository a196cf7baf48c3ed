// What a table open costs when it is also held through the branch's file
// server (BRANCHDB_SMB_DATA): a shared open and close of a small table with
// the SMB guard, against the same open and close without it (the floor).
// smbd is started on 127.0.0.1 and a free port with its configuration,
// account and state in a temporary folder, as the share tests do; the
// benchmark says so and is skipped when it cannot start.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "tables/context.h"
#include "tables/share_open.h"
#include "tables/work_area.h"

namespace {

namespace fs = std::filesystem;

// Starts smbd for the benchmark. Any step that fails returns from the constructor at once, leaving
// pid at -1 and the reason in `why`.
struct Server {
  fs::path dir;
  pid_t pid = -1;
  std::string why;

  Server() {
    char tmpl[] = "/tmp/branchdb-share-bench-XXXXXX";
    if (!::mkdtemp(tmpl)) {
      why = "no temporary folder";
      return;
    }
    dir = tmpl;
    // Each folder is named by one line of the smb.conf written below, so all of smbd's state stays
    // under the temporary folder.
    for (const char* sub : {"data", "lock", "state", "cache", "pid", "private", "ncalrpc"})
      fs::create_directories(dir / sub);
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The address has port 0, so bind lets the kernel pick a free loopback port and getsockname
    // reads it back.
    socklen_t len = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    int port = ntohs(a.sin_port);
    ::close(s);
    std::string conf = (dir / "smb.conf").string();
    // The share "datos" is the data folder, with oplocks, level 2 oplocks and SMB2 leases turned
    // off and POSIX locking on.
    std::ofstream(conf) << "[global]\n  server role = standalone server\n"
                        << "  interfaces = 127.0.0.1\n  bind interfaces only = yes\n"
                        << "  smb ports = " << port << "\n  disable netbios = yes\n"
                        << "  lock directory = " << (dir / "lock").string() << "\n"
                        << "  state directory = " << (dir / "state").string() << "\n"
                        << "  cache directory = " << (dir / "cache").string() << "\n"
                        << "  pid directory = " << (dir / "pid").string() << "\n"
                        << "  private dir = " << (dir / "private").string() << "\n"
                        << "  ncalrpc dir = " << (dir / "ncalrpc").string() << "\n"
                        << "  passdb backend = tdbsam:" << (dir / "private/passdb.tdb").string()
                        << "\n  log file = " << (dir / "smbd.log").string() << "\n"
                        << "  load printers = no\n  printcap name = /dev/null\n"
                        << "[datos]\n  path = " << (dir / "data").string() << "\n"
                        << "  read only = no\n  posix locking = yes\n"
                        << "  oplocks = no\n  level2 oplocks = no\n  smb2 leases = no\n";
    // The Samba account is named after the effective user, and its password goes into the auth
    // file below.
    struct passwd* pw = ::getpwuid(::geteuid());
    std::random_device rd;
    char pass[17];
    // Two 32-bit random values as 8 hex digits each, plus the terminating NUL, fill the 17 bytes
    // exactly.
    std::snprintf(pass, sizeof pass, "%08x%08x", rd(), rd());
    std::string add = "pdbedit -s '" + conf + "' -a -u '" + pw->pw_name + "' -t >/dev/null 2>&1";
    FILE* p = ::popen(add.c_str(), "w");  // the password goes through stdin
    if (!p) {
      why = "pdbedit cannot run";
      return;
    }
    // pdbedit with -t reads the new password and its confirmation from stdin, hence the two lines.
    std::fprintf(p, "%s\n%s\n", pass, pass);
    if (::pclose(p) != 0) {
      why = "pdbedit could not add the account (is samba installed?)";
      return;
    }
    std::string auth = (dir / "auth").string();
    // The file is created with mode 0600 and holds the username and password lines that
    // BRANCHDB_SMB_AUTH_FILE points to.
    int fd = ::open(auth.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string text = std::string("username = ") + pw->pw_name + "\npassword = " + pass + "\n";
    if (fd < 0 || ::write(fd, text.data(), text.size()) != ssize_t(text.size())) {
      why = "cannot write the authentication file";
      return;
    }
    ::close(fd);
    // The child makes its own process group, and smbd is told not to make another, so the
    // destructor's kill(-pid) reaches smbd and its children.
    pid = ::fork();
    if (pid == 0) {
      ::setpgid(0, 0);
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execlp("smbd", "smbd", "--foreground", "--no-process-group", "-s", conf.c_str(),
               (char*)nullptr);
      ::_exit(127);
    }
    // 750 tries with a 20 ms pause each make the 15 seconds named in the message.
    for (int i = 0; i < 750; ++i) {
      // Reaping the child here means smbd already ended; an exec failure exits with 127.
      if (::waitpid(pid, nullptr, WNOHANG) == pid) {
        pid = -1;
        why = "smbd ended at once";
        return;
      }
      int c = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in b{};
      b.sin_family = AF_INET;
      b.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      b.sin_port = htons(uint16_t(port));
      bool up = ::connect(c, reinterpret_cast<sockaddr*>(&b), sizeof b) == 0;
      ::close(c);
      // The variables are set only after a connection succeeds, so they never name a port that is
      // not listening.
      if (up) {
        ::setenv("BRANCHDB_SMB_DATA",
                 ("smb://127.0.0.1:" + std::to_string(port) + "/datos").c_str(), 1);
        ::setenv("BRANCHDB_SMB_AUTH_FILE", auth.c_str(), 1);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    why = "smbd did not listen within 15 seconds";
  }
  ~Server() {
    // smbd gets SIGTERM and 200 ms to stop. Then the whole group gets SIGKILL and the child is
    // reaped.
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

// A function-local static, so smbd starts once, on first use, is shared by both benchmarks and is
// stopped at program exit.
Server& server() {
  static Server s;
  return s;
}

void openClose(benchmark::State& state, bool guarded) {
  Server& s = server();
  // pid stays at or below 0 after every early return in the constructor, including when smbd ends
  // at once.
  if (s.pid <= 0) {
    state.SkipWithError(("smbd cannot start here: " + s.why).c_str());
    return;
  }
  // The working directory moves into the share's folder so that dataDir "." means that folder. The
  // table is created only if an earlier run did not leave one.
  fs::current_path(s.dir / "data");
  tables::Context c;
  tables::Context::Activate active(c);
  c.dataDir = ".";
  if (!fs::exists("producto.dbf"))
    tables::WorkArea::createTable(c, "producto", {{"CODIGO", 'N', 7, 0}});
  // The guard is set for this benchmark only and reset to none at the end, so the local run never
  // keeps one.
  tables::setOpenGuard(guarded ? tables::openGuardFromEnvironment() : nullptr);
  tables::WorkArea& wa = c.areas().current();
  // The first guarded open connects and logs in: outside the measure.
  if (!wa.use("producto", {}, tables::OpenMode::Shared)) state.SkipWithError("refused");
  // Closing here leaves the work area empty, so every timed iteration does a full open.
  wa.close();
  // Each iteration is one shared open and one close; the result of use is not checked inside the
  // loop.
  for (auto _ : state) {
    wa.use("producto", {}, tables::OpenMode::Shared);
    wa.close();
  }
  tables::setOpenGuard(nullptr);
}

// The floor: the same open and close with no guard.
void BM_OpenCloseLocal(benchmark::State& state) { openClose(state, false); }
void BM_OpenCloseThroughServer(benchmark::State& state) { openClose(state, true); }
BENCHMARK(BM_OpenCloseLocal)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenCloseThroughServer)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
