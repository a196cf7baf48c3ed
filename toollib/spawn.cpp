/*
 * Finds and starts outside programs with posix_spawn, never through a shell. findProgram resolves
 * a bare name through the absolute PATH folders and then the running program's folder.
 * spawnAndWait builds file actions for the redirections and the work directory, resets signal
 * dispositions and the mask, and spawns. It then either waits for the end status or leaves the
 * child running and keeps its pid to reap later. SpawnSetup frees the spawn objects on every
 * return.
 */
#include "toollib/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

extern char** environ;

namespace dazad {

namespace {

bool executableFile(const std::string& path) {
  struct stat st;
  // Only regular files this process may execute count; a directory with execute permission does
  // not.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string runningProgramFolder() {
  std::error_code ec;
  // /proc/self/exe is a Linux facility; on error the folder is empty and findProgram skips that
  // step.
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.parent_path().string();
}

// Releases the spawn attributes and file actions on every way out.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

std::string SpawnResult::describe() const {
  // A result that did not start, or that carries an error text, reports that text alone.
  if (!started || !error.empty()) return error;
  if (signal) return "ended by signal " + std::to_string(signal);
  return "exit status " + std::to_string(status);
}

std::string findProgram(std::string_view program) {
  std::string name(program);
  if (name.empty()) return {};
  // A name with a slash is taken as a path and only checked, never searched for.
  if (name.find('/') != std::string::npos) return executableFile(name) ? name : std::string();
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    // Empty and relative entries are skipped; with PATH "/usr/bin::bin:/opt/x" only /usr/bin and
    // then /opt/x are tried.
    if (dir.empty() || dir[0] != '/') continue;
    std::string candidate = std::string(dir) + "/" + name;
    if (executableFile(candidate)) return candidate;
  }
  std::string folder = runningProgramFolder();
  if (!folder.empty() && executableFile(folder + "/" + name)) return folder + "/" + name;
  return {};
}

SpawnResult spawnAndWait(const std::vector<std::string>& argv, const SpawnOptions& opt) {
  SpawnResult r;
  if (argv.empty() || argv[0].empty()) {
    r.error = "no program named";
    return r;
  }
  // The resolved file is what runs, while the child's own argv[0] stays the name as given.
  r.program = findProgram(argv[0]);
  if (r.program.empty()) {
    r.program = argv[0];
    r.error = "not found: " + argv[0];
    return r;
  }

  SpawnSetup s;
  int rc = 0;
  // Each later action is added only while rc is still 0, so the first failure code is the one
  // reported.
  if (opt.nullInput) rc = posix_spawn_file_actions_addopen(&s.actions, 0, "/dev/null", O_RDONLY, 0);
  if (rc == 0 && !opt.outputFile.empty()) {
    // Opened before the change of directory, so a relative name is ours.
    rc = posix_spawn_file_actions_addopen(&s.actions, 1, opt.outputFile.c_str(),
                                          O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Without a separate error file, descriptor 2 is duplicated from the freshly opened 1, so both
    // streams go to the output file.
    if (rc == 0 && opt.errorFile.empty()) rc = posix_spawn_file_actions_adddup2(&s.actions, 1, 2);
  }
  if (rc == 0 && !opt.errorFile.empty())
    rc = posix_spawn_file_actions_addopen(&s.actions, 2, opt.errorFile.c_str(),
                                          O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // File actions run in the order added, so this change of directory comes after every open above.
  if (rc == 0 && !opt.workDir.empty())
    rc = posix_spawn_file_actions_addchdir_np(&s.actions, opt.workDir.c_str());
  // Default dispositions and an empty signal mask for the program, whatever
  // the console set up for itself.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&s.attr, &all);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&s.attr, &none);
  if (rc == 0)
    rc = posix_spawnattr_setflags(&s.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  if (rc != 0) {
    r.error = std::string("cannot prepare the start of ") + argv[0] + ": " + std::strerror(rc);
    return r;
  }

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  rc = posix_spawn(&pid, r.program.c_str(), &s.actions, &s.attr, args.data(), environ);
  if (rc != 0) {
    r.error = "cannot start " + r.program + ": " + std::strerror(rc);
    return r;
  }
  r.started = true;
  if (!opt.wait) {
    // Children not waited for are remembered across calls; each non-waiting call drops those that
    // waitpid with WNOHANG reports as ended, so they are reaped.
    static std::vector<pid_t> running;
    running.push_back(pid);
    std::erase_if(running, [](pid_t p) { return ::waitpid(p, nullptr, WNOHANG) == p; });
    r.status = 0;
    return r;
  }
  int st = 0;
  pid_t w;
  do {
    // A wait interrupted by a signal is retried; only other errors end the wait with status -1.
    w = ::waitpid(pid, &st, 0);
  } while (w < 0 && errno == EINTR);
  if (w < 0) {
    r.status = -1;
    r.error = std::string("lost track of ") + r.program + ": " + std::strerror(errno);
    return r;
  }
  // A normal exit fills status. A signal leaves status at -1 and sets signal, so ok() is false.
  if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
  if (WIFSIGNALED(st)) r.signal = WTERMSIG(st);
  return r;
}

}  // namespace dazad
