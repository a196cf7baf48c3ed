#include "tables/share_open.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <libsmbclient.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "tables/error.h"
#include "tables/xbase_text.h"

namespace tables {

namespace {

namespace fs = std::filesystem;

// ---- the program's guard and the holds of its open tables ----

struct Registry {
  std::mutex mu;
  bool resolved = false;  // the guard was set or made from the environment
  std::shared_ptr<OpenGuard> guard;
  std::map<int, std::unique_ptr<OpenGuard::Hold>> holds;
};

// Never destroyed: a program that ends with tables open leaves their holds
// to the end of the process (the server drops the opens of a closed
// connection) instead of talking to the server from static destructors.
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

// ---- SMB ----

// Percent-encodes a path for an smb:// address (the library decodes it).
std::string urlPath(const std::string& p) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : p) {
    if (isalnum(c) || c == '/' || c == '.' || c == '_' || c == '-' || c == '~') {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string trim(std::string s) {
  const char* ws = " \t\r\n";
  s.erase(0, s.find_first_not_of(ws));
  size_t e = s.find_last_not_of(ws);
  s.erase(e == std::string::npos ? 0 : e + 1);
  return s;
}

struct Account {
  std::string user, password, domain;
};

// "name = value" lines; names other than username, password and domain (and
// lines without "=") are ignored. The file's text is never repeated in an
// error, since it holds the password.
Account readAuthFile(const std::string& path) {
  std::ifstream in(path);
  if (!in)
    fail("open", path,
         CP("no se pudo leer el archivo de autenticación (BRANCHDB_SMB_AUTH_FILE): ") +
             errnoText(errno));
  Account a;
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string k = upperAscii(trim(line.substr(0, eq)));
    std::string v = trim(line.substr(eq + 1));
    if (k == "USERNAME")
      a.user = v;
    else if (k == "PASSWORD")
      a.password = v;
    else if (k == "DOMAIN" || k == "WORKGROUP")
      a.domain = v;
  }
  return a;
}

// The descriptors open in this process (the listing's own left out).
std::set<int> openFds() {
  std::set<int> fds;
  DIR* d = ::opendir("/proc/self/fd");
  if (!d) return fds;
  while (struct dirent* e = ::readdir(d))
    if (e->d_name[0] != '.') fds.insert(std::atoi(e->d_name));
  fds.erase(::dirfd(d));
  ::closedir(d);
  return fds;
}

// The library's descriptors (its connection, its pipes) are not closed on
// exec: a program started from ours (the reorganiser, the spreadsheet
// converter) would keep the connection, and with it our opens on the server,
// alive after we end. Marks those opened since `before`.
void closeOnExec(const std::set<int>& before) {
  for (int fd : openFds())
    if (!before.count(fd)) ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

// The cause of a failed open through the server, in the report's language.
std::string smbCause(int err) {
  switch (err) {
    case ECONNREFUSED:
    case ETIMEDOUT:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ECONNRESET:
      return CP("no se pudo conectar con el servidor (") + std::to_string(err) + ")";
    default:
      return errnoText(err);
  }
}

// The client library is loaded when a program first holds a table through
// the server: linked in, it and the hundred libraries under it cost every
// program about 60 ms at each start, with or without a server.
#define BRANCHDB_SMB_FUNCTIONS(X)        \
  X(smbc_new_context)                    \
  X(smbc_free_context)                   \
  X(smbc_init_context)                   \
  X(smbc_setDebug)                       \
  X(smbc_setLogCallback)                 \
  X(smbc_setOptionUserData)              \
  X(smbc_getOptionUserData)              \
  X(smbc_setFunctionAuthDataWithContext) \
  X(smbc_setOptionUseKerberos)           \
  X(smbc_setOptionFallbackAfterKerberos) \
  X(smbc_setOptionNoAutoAnonymousLogin)  \
  X(smbc_setOptionOpenShareMode)         \
  X(smbc_getFunctionOpen)                \
  X(smbc_getFunctionClose)

struct SmbApi {
#define BRANCHDB_SMB_POINTER(f) decltype(&::f) f = nullptr;
  BRANCHDB_SMB_FUNCTIONS(BRANCHDB_SMB_POINTER)
#undef BRANCHDB_SMB_POINTER
};

constexpr const char* kSmbLibrary = "libsmbclient.so.0";

const SmbApi& smbApi() {
  static std::string problem;
  static const SmbApi* api = []() -> const SmbApi* {
    void* lib = dlopen(kSmbLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      const char* e = dlerror();
      problem = e ? e : kSmbLibrary;
      return nullptr;
    }
    auto* a = new SmbApi;
#define BRANCHDB_SMB_LOAD(f)                               \
  a->f = reinterpret_cast<decltype(&::f)>(dlsym(lib, #f)); \
  if (!a->f) {                                             \
    problem = std::string(kSmbLibrary) + ": falta " + #f;  \
    delete a;                                              \
    return nullptr;                                        \
  }
    BRANCHDB_SMB_FUNCTIONS(BRANCHDB_SMB_LOAD)
#undef BRANCHDB_SMB_LOAD
    return a;
  }();
  if (!api) fail("open", "BRANCHDB_SMB_DATA", CP("no se pudo cargar el cliente SMB: ") + problem);
  return *api;
}

// One client context for the whole program: one connection to the server
// carries every hold. Kept to the end of the process (see keepSession).
class SmbSession {
 public:
  explicit SmbSession(Account a) : account_(std::move(a)) {
    std::set<int> before = openFds();
    ctx_ = smb_.smbc_new_context();
    if (!ctx_) fail("open", "BRANCHDB_SMB_DATA", CP("no se pudo preparar el cliente SMB"));
    smb_.smbc_setDebug(ctx_, 0);
    // The library's messages would land on the program's screen.
    smb_.smbc_setLogCallback(ctx_, nullptr, [](void*, int, const char*) {});
    smb_.smbc_setOptionUserData(ctx_, this);
    smb_.smbc_setFunctionAuthDataWithContext(ctx_, &SmbSession::auth);
    smb_.smbc_setOptionUseKerberos(ctx_, 0);
    smb_.smbc_setOptionFallbackAfterKerberos(ctx_, 1);
    // With an account, a refused login is an error, not a quiet guest login.
    smb_.smbc_setOptionNoAutoAnonymousLogin(ctx_, account_.user.empty() ? 0 : 1);
    if (!smb_.smbc_init_context(ctx_)) {
      int err = errno;
      smb_.smbc_free_context(ctx_, 1);
      ctx_ = nullptr;
      fail("open", "BRANCHDB_SMB_DATA",
           CP("no se pudo preparar el cliente SMB: ") + errnoText(err));
    }
    closeOnExec(before);
  }
  SmbSession(const SmbSession&) = delete;
  SmbSession& operator=(const SmbSession&) = delete;

  // nullptr with errno set on a failure.
  SMBCFILE* open(const std::string& url, ShareUse use) {
    smb_.smbc_setOptionOpenShareMode(
        ctx_, use == ShareUse::Exclusive ? SMBC_SHAREMODE_DENY_ALL : SMBC_SHAREMODE_DENY_NONE);
    std::set<int> before = openFds();
    SMBCFILE* f = smb_.smbc_getFunctionOpen(ctx_)(ctx_, url.c_str(),
                                                  use == ShareUse::ReadOnly ? O_RDONLY : O_RDWR, 0);
    int err = errno;
    closeOnExec(before);
    errno = err;
    return f;
  }
  void close(SMBCFILE* f) { smb_.smbc_getFunctionClose(ctx_)(ctx_, f); }

 private:
  static void auth(SMBCCTX* c, const char*, const char*, char* wg, int wglen, char* un, int unlen,
                   char* pw, int pwlen) {
    auto* s = static_cast<SmbSession*>(smbApi().smbc_getOptionUserData(c));
    const Account& a = s->account_;
    if (!a.domain.empty()) snprintf(wg, size_t(wglen), "%s", a.domain.c_str());
    snprintf(un, size_t(unlen), "%s", a.user.c_str());
    snprintf(pw, size_t(pwlen), "%s", a.password.c_str());
  }

  const SmbApi& smb_ = smbApi();
  Account account_;
  SMBCCTX* ctx_ = nullptr;
};

// Sessions are never freed: the client library loses some of its own memory
// when a context is freed, and the connection ends with the process anyway.
// The list keeps them reachable.
std::shared_ptr<SmbSession> keepSession(Account a) {
  static auto* sessions = new std::vector<SmbSession*>;
  sessions->push_back(new SmbSession(std::move(a)));
  return std::shared_ptr<SmbSession>(sessions->back(), [](SmbSession*) {});
}

class SmbHold : public OpenGuard::Hold {
 public:
  SmbHold(std::shared_ptr<SmbSession> s, SMBCFILE* f) : session_(std::move(s)), file_(f) {}
  ~SmbHold() override { session_->close(file_); }

 private:
  std::shared_ptr<SmbSession> session_;
  SMBCFILE* file_;
};

// BRANCHDB_SMB_TEST_STOP=<file name>: the program stops itself (SIGSTOP)
// right after it holds that file, so that a test can try the file from a
// terminal while the hold is certainly in place, then let it go on (SIGCONT).
void stopForTests(const fs::path& rel) {
  const char* name = std::getenv("BRANCHDB_SMB_TEST_STOP");
  if (name && *name && upperAscii(rel.filename().string()) == upperAscii(name)) ::raise(SIGSTOP);
}

class SmbGuard : public OpenGuard {
 public:
  SmbGuard(std::string base, Account a, fs::path localRoot)
      : base_(std::move(base)), session_(keepSession(std::move(a))), root_(std::move(localRoot)) {}

  bool hold(const std::string& path, ShareUse use, std::unique_ptr<Hold>* out) override {
    std::error_code ec;
    fs::path abs = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) fail("open", path, errnoText(ec.value()));
    fs::path rel = abs.lexically_relative(root_);
    if (rel.empty() || *rel.begin() == "..") return true;  // not on the share
    std::string url = base_ + "/" + urlPath(rel.generic_string());
    SMBCFILE* f = session_->open(url, use);
    if (!f) {
      int err = errno;
      // The server's sharing violation: another client has the file open
      // in a mode that excludes ours.
      if (err == EBUSY) return false;
      if (err == ENOENT)
        fail("open", path,
             CP("la tabla no está en el recurso compartido ") + base_ +
                 CP(" (BRANCHDB_SMB_DATA debe nombrar esta carpeta de datos)"));
      fail("open", path,
           CP("el servidor de archivos no abrió la tabla (") + base_ + "): " + smbCause(err));
    }
    *out = std::make_unique<SmbHold>(session_, f);
    stopForTests(rel);
    return true;
  }

 private:
  std::string base_;
  std::shared_ptr<SmbSession> session_;
  fs::path root_;
};

}  // namespace

bool holdOpenForOthers(int fd, const std::string& path, ShareUse use) {
  Registry& r = registry();
  std::shared_ptr<OpenGuard> guard;
  {
    std::lock_guard<std::mutex> l(r.mu);
    if (!r.resolved) {
      r.guard = openGuardFromEnvironment();
      r.resolved = true;
    }
    guard = r.guard;
  }
  if (!guard) return true;
  std::unique_ptr<OpenGuard::Hold> h;
  if (!guard->hold(path, use, &h)) return false;
  if (h) {
    std::lock_guard<std::mutex> l(r.mu);
    r.holds[fd] = std::move(h);
  }
  return true;
}

void releaseOpenForOthers(int fd) {
  Registry& r = registry();
  std::unique_ptr<OpenGuard::Hold> h;
  {
    std::lock_guard<std::mutex> l(r.mu);
    auto it = r.holds.find(fd);
    if (it == r.holds.end()) return;
    h = std::move(it->second);
    r.holds.erase(it);
  }
  // h ends the hold here, outside the registry's lock.
}

void setOpenGuard(std::shared_ptr<OpenGuard> guard) {
  Registry& r = registry();
  std::lock_guard<std::mutex> l(r.mu);
  r.guard = std::move(guard);
  r.resolved = true;
}

std::shared_ptr<OpenGuard> openGuardFromEnvironment() {
  const char* v = std::getenv("BRANCHDB_SMB_DATA");
  std::string base = v ? trim(v) : "";
  if (base.empty()) return nullptr;
  std::string lower = base.substr(0, 6);
  for (char& c : lower) c = char(tolower(uint8_t(c)));
  // The value is named, not shown: it could hold a password after all.
  if (lower != "smb://" || base.size() == 6)
    fail("open", "BRANCHDB_SMB_DATA", CP("debe ser smb://servidor[:puerto]/recurso[/carpeta]"));
  size_t hostEnd = base.find('/', 6);
  if (base.find('@', 6) < hostEnd)
    fail("open", "BRANCHDB_SMB_DATA",
         CP("la cuenta y la clave van en el archivo de autenticación "
            "(BRANCHDB_SMB_AUTH_FILE), no en la dirección"));
  if (hostEnd == std::string::npos || hostEnd + 1 >= base.size())
    fail("open", "BRANCHDB_SMB_DATA", CP("falta el recurso compartido en la dirección"));
  while (base.back() == '/') base.pop_back();
  Account a;
  if (const char* f = std::getenv("BRANCHDB_SMB_AUTH_FILE"); f && *f) a = readAuthFile(f);
  std::error_code ec;
  fs::path root = fs::weakly_canonical(fs::current_path(ec), ec);
  if (ec) fail("open", ".", errnoText(ec.value()));
  return std::make_shared<SmbGuard>(base, std::move(a), root);
}

}  // namespace tables
