/*
 * Maps names written by the programs onto host paths and provides the file, directory and clock
 * services they call. resolvePath walks a name component by component, asking the process-wide
 * DirNames cache for each component's spelling on disk and falling back to a stat and a direct
 * scan when the cache cannot examine the directory. The cache is guarded by a mutex; copyFile,
 * eraseFile, renameFile and appendToFile (when it creates) drop it through forgetDirectoryNames.
 * All services that take a name resolve it first. listDirectory joins a resolved folder with
 * matchDosMask, and dateOf turns file times and the clock into local dates and HH:MM:SS.
 */
#include "tables/file_services.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <unordered_map>

#include "tables/context.h"
#include "tables/error.h"
#include "tables/file_io.h"
#include "tables/xbase_text.h"

namespace tables {

namespace {

// An empty directory gives the name alone, relative to the working directory; a trailing slash is
// not doubled, e.g. "/" and "x" give "/x", "data" and "x" give "data/x".
std::string joinPath(const std::string& a, std::string_view b) {
  if (a.empty()) return std::string(b);
  if (a.back() == '/') return a + std::string(b);
  return a + "/" + std::string(b);
}

bool pathExists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

// The entry of `dir` whose name equals `want` in any case; empty when none.
std::string findInDir(const std::string& dir, std::string_view want) {
  // The first match in readdir order wins, so with entries differing only in case the choice
  // follows the directory's own order.
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return {};
  std::string up = upperAscii(want), hit;
  while (dirent* e = ::readdir(d)) {
    if (upperAscii(e->d_name) == up) {
      hit = e->d_name;
      break;
    }
  }
  ::closedir(d);
  return hit;
}

// The names of the directories resolved lately, so that opening a table a
// moment after the last open costs one stat of its directory rather than a
// scan. A listing is trusted while the directory is the same one (device,
// inode) with the same change and modification times. Those times move in
// clock ticks, so a listing read within kSettle of the directory's last
// change is not kept: a second change in the same tick would leave them as
// they were. Our own creations, renames and erasures drop the whole cache.
class DirNames {
 public:
  // The name to use for `want` in `dir`: as written when it is there, else
  // the first entry equal to it in any case, else "" (nothing matches).
  // False when the directory cannot be examined (the caller looks itself).
  bool lookup(const std::string& dir, std::string_view want, std::string* out) {
    struct stat st;
    // Checked before taking the lock: a missing path or a non-directory returns false so the
    // caller looks for itself.
    if (::stat(dir.empty() ? "." : dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    std::lock_guard<std::mutex> g(m_);
    auto it = dirs_.find(dir);
    // A kept listing is reused only when device, inode and both times still match; anything else
    // rescans.
    if (it == dirs_.end() || !same(it->second, st)) {
      Listing l;
      if (!read(dir, st, &l)) return false;
      // A directory changed less than kSettleNs ago is read and used for this one lookup but not
      // kept, and any older listing of it is dropped.
      if (!settled(st)) {
        dirs_.erase(dir);
        *out = pick(l, want);
        return true;
      }
      // The cache is bounded by emptying it whole once it holds kMaxDirs directories, not by
      // evicting one.
      if (dirs_.size() >= kMaxDirs) dirs_.clear();
      it = dirs_.insert_or_assign(dir, std::move(l)).first;
    }
    *out = pick(it->second, want);
    return true;
  }
  void forget() {
    std::lock_guard<std::mutex> g(m_);
    dirs_.clear();
  }

 private:
  struct Listing {
    dev_t dev = 0;
    ino_t ino = 0;
    timespec mtime{}, ctime{};
    // emplace never overwrites, so the first spelling readdir reports for each uppercase form is
    // the one kept.
    std::unordered_map<std::string, std::string> byUpper;  // first entry of each spelling
    // Used as a set of the names exactly as on disk.
    std::unordered_map<std::string, bool> exact;
  };
  static constexpr size_t kMaxDirs = 64;
  static constexpr long kSettleNs = 100'000'000;  // well above a clock tick

  static bool eq(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
  }
  static bool same(const Listing& l, const struct stat& st) {
    return l.dev == st.st_dev && l.ino == st.st_ino && eq(l.mtime, st.st_mtim) &&
           eq(l.ctime, st.st_ctim);
  }
  // True when the directory's last change is older than kSettle.
  static bool settled(const struct stat& st) {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    auto ns = [](const timespec& t) { return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
    // The later of the two times counts; e.g. a change at 10.00 s checked at 10.05 s is 50 ms old,
    // not above 100 ms, so not settled.
    int64_t last = std::max(ns(st.st_mtim), ns(st.st_ctim));
    return ns(now) - last > kSettleNs;
  }
  static bool read(const std::string& dir, const struct stat& st, Listing* l) {
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return false;
    l->dev = st.st_dev;
    l->ino = st.st_ino;
    l->mtime = st.st_mtim;
    l->ctime = st.st_ctim;
    while (dirent* e = ::readdir(d)) {
      l->exact.emplace(e->d_name, true);
      l->byUpper.emplace(upperAscii(e->d_name), e->d_name);
    }
    ::closedir(d);
    return true;
  }
  // The exact spelling wins; otherwise "Datos.dbf" finds whichever of "DATOS.DBF" and "datos.dbf"
  // was kept under the key "DATOS.DBF".
  static std::string pick(const Listing& l, std::string_view want) {
    std::string w(want);
    if (l.exact.count(w)) return w;
    auto it = l.byUpper.find(upperAscii(want));
    return it == l.byUpper.end() ? std::string() : it->second;
  }

  std::mutex m_;
  std::unordered_map<std::string, Listing> dirs_;
};

DirNames& dirNames() {
  // A function-local static: one cache for the whole process, built on first use.
  static DirNames d;
  return d;
}

void splitDirMask(const std::string& path, std::string* dir, std::string* mask) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    *dir = ".";
    *mask = path;
  } else {
    *dir = slash == 0 ? "/" : path.substr(0, slash);
    *mask = path.substr(slash + 1);
  }
}

Date dateOf(time_t t, std::string* hms) {
  std::tm tm;
  // localtime_r gives years since 1900 and 0-based months, hence the adjustments in makeDate
  // below.
  localtime_r(&t, &tm);
  if (hms) {
    char b[16];
    std::snprintf(b, sizeof b, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    *hms = b;
  }
  return makeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

}  // namespace

void forgetDirectoryNames() { dirNames().forget(); }

bool isDosPath(std::string_view name) {
  if (name.find('\\') != std::string_view::npos) return true;
  // A drive is an ASCII letter followed by a colon: "C:x" counts, "1:x" does not.
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

std::string resolvePath(const Context& c, std::string_view nameIn) {
  std::string name(rtrim(ltrim(nameIn)));
  std::string base;
  if (isDosPath(name)) {
    bool drive = name.size() >= 2 && name[1] == ':';
    // The drive letter is dropped, so every drive maps onto the same root.
    if (drive) name.erase(0, 2);
    std::replace(name.begin(), name.end(), '\\', '/');
    if (!name.empty() && name[0] == '/') {
      // E.g. "C:\TVL\X" becomes name "TVL/X" under dosRoot, or under "/" when dosRoot is empty.
      base = c.dosRoot.empty() ? "/" : c.dosRoot;
      name.erase(0, 1);
    } else {
      // E.g. "TVL\X" lands under dataDir; an empty dataDir leaves the path relative to the working
      // directory through joinPath.
      base = c.dataDir;  // drive-relative: the current directory of the drive
    }
  } else if (!name.empty() && name[0] == '/') {
    base = "/";
    name.erase(0, 1);
  } else {
    base = c.dataDir.empty() ? "." : c.dataDir;
  }
  // Walk the components, matching each in any case when it does not exist
  // as written.
  std::string cur = base;
  size_t pos = 0;
  // Runs once even for an empty name; each pass handles the text up to the next slash, and the
  // break ends it after the last component.
  while (pos <= name.size()) {
    size_t next = name.find('/', pos);
    std::string_view comp = std::string_view(name).substr(
        pos, next == std::string::npos ? std::string::npos : next - pos);
    // Empty components from doubled or trailing slashes and "." are skipped.
    if (!comp.empty() && comp != ".") {
      std::string cand = joinPath(cur, comp), hit;
      // ".." is joined as written, with no case lookup.
      if (comp == "..") {
      } else if (dirNames().lookup(cur, comp, &hit)) {
        // An empty hit means nothing matches in any case, so the spelling as written is kept for a
        // file still to be created.
        if (!hit.empty()) cand = joinPath(cur, hit);
      } else if (!pathExists(cand)) {
        hit = findInDir(cur, comp);
        if (!hit.empty()) cand = joinPath(cur, hit);
      }
      cur = cand;
    }
    if (next == std::string::npos) break;
    pos = next + 1;
  }
  // Only a "./" that came from the default base is stripped, e.g. "x.dbf" with an empty dataDir
  // gives "x.dbf" rather than "./x.dbf".
  if (cur.size() > 2 && cur.compare(0, 2, "./") == 0 && base == ".") cur.erase(0, 2);
  return cur;
}

std::string withDefaultExtension(std::string_view name, std::string_view ext) {
  std::string n(rtrim(name));
  size_t slash = n.find_last_of("/\\");
  size_t dot = n.rfind('.');
  // A dot before the last separator does not count: "dir.d/name" gains the extension, "name.txt"
  // and "name." keep theirs.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) n += ext;
  return n;
}

bool fileExists(const Context& c, std::string_view name) {
  struct stat st;
  // Only a regular file counts; a directory of that name gives false.
  return ::stat(resolvePath(c, name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void copyFile(const Context& c, std::string_view fromName, std::string_view toName) {
  std::string from = resolvePath(c, fromName), to = resolvePath(c, toName);
  // The copy is made under a name of its own and takes the target's name
  // only when whole: a program stopped half-way never leaves a cut-short
  // file under the target's name.
  const std::string part = to + ".part";
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) fail("copy", from, errnoText(errno));
  // O_TRUNC overwrites a part file left by an earlier interrupted copy.
  int out = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) {
    int e = errno;
    ::close(in);
    fail("copy", to, errnoText(e));
  }
  try {
    std::vector<char> buf(1 << 16);
    off_t off = 0;
    for (;;) {
      // Each chunk is written at the offset it was read from; since preadSome is short only at end
      // of file, a zero count means the source is fully copied.
      size_t n = io::preadSome(in, buf.data(), buf.size(), off, from);
      if (n == 0) break;
      io::pwriteAll(out, buf.data(), n, off, to);
      off += off_t(n);
    }
  } catch (...) {
    ::close(in);
    ::close(out);
    ::unlink(part.c_str());
    throw;
  }
  ::close(in);
  // Dropped here because the part file now exists; the rename below changes the directory again.
  forgetDirectoryNames();
  // Close is checked because a deferred write error can surface only there.
  if (::close(out) != 0) {
    int e = errno;
    ::unlink(part.c_str());
    fail("copy", to, errnoText(e));
  }
  if (::rename(part.c_str(), to.c_str()) != 0) {
    int e = errno;
    ::unlink(part.c_str());
    fail("copy", to, errnoText(e));
  }
}

bool eraseFile(const Context& c, std::string_view name) {
  std::string p = resolvePath(c, name);
  // Dropped before unlinking, whatever the outcome.
  forgetDirectoryNames();
  if (::unlink(p.c_str()) == 0) return true;
  // A missing file counts as erased; any other error returns false instead of throwing.
  return errno == ENOENT;
}

void renameFile(const Context& c, std::string_view from, std::string_view to) {
  std::string a = resolvePath(c, from), b = resolvePath(c, to);
  forgetDirectoryNames();
  if (::rename(a.c_str(), b.c_str()) != 0) fail("rename", a, errnoText(errno));
}

void appendToFile(const Context& c, std::string_view name, std::string_view bytes) {
  std::string p = resolvePath(c, name);
  int fd = ::open(p.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  // Opening without O_CREAT first means the cache is dropped only on the path that may create the
  // file.
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    forgetDirectoryNames();
  }
  if (fd < 0) fail("write", p, errnoText(errno));
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t r = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (r < 0 && errno == EINTR) continue;
    // A zero return for a nonzero count is treated like an error, so the loop cannot spin.
    if (r <= 0) {
      int e = errno;
      ::close(fd);
      fail("write", p, errnoText(e));
    }
    done += size_t(r);
  }
  ::close(fd);
}

bool matchDosMask(std::string_view mask, std::string_view name) {
  std::string m = upperAscii(mask), n = upperAscii(name);
  // "*.*" matches every name; "NAME." matches names without extension.
  if (m == "*.*" || m == "*") return true;
  // A trailing dot rejects any name with a dot and is then removed: "README." matches "readme" but
  // not "readme.txt".
  if (!m.empty() && m.back() == '.') {
    if (n.find('.') != std::string::npos) return false;
    m.pop_back();
  }
  // Glob with backtracking on the last star.
  size_t mi = 0, ni = 0, star = std::string::npos, mark = 0;
  while (ni < n.size()) {
    if (mi < m.size() && (m[mi] == '?' || m[mi] == n[ni])) {
      ++mi;
      ++ni;
    } else if (mi < m.size() && m[mi] == '*') {
      star = mi++;
      mark = ni;
    } else if (star != std::string::npos) {
      mi = star + 1;
      ni = ++mark;
    } else {
      return false;
    }
  }
  while (mi < m.size() && m[mi] == '*') ++mi;
  // DOS: "NAME.*" matches "NAME" too.
  if (mi + 2 == m.size() && m[mi] == '.' && m[mi + 1] == '*') return true;
  return mi == m.size();
}

std::vector<DirEntry> listDirectory(const Context& c, std::string_view maskIn, bool directories) {
  std::string full;
  std::string m(rtrim(ltrim(maskIn)));
  std::string dir, mask;
  // A folder part exists when the mask is DOS-style or has a slash; the slash is found on the
  // converted copy, whose positions match the original.
  if (isDosPath(m) || m.find('/') != std::string::npos) {
    std::string mm = m;
    std::replace(mm.begin(), mm.end(), '\\', '/');
    size_t slash = mm.rfind('/');
    // The folder keeps its trailing separator: "\DATOS\*.DBF" gives folder "\DATOS\" and mask
    // "*.DBF", and resolvePath converts the backslashes.
    std::string folderPart = m.substr(0, slash == std::string::npos ? 0 : slash + 1);
    mask = m.substr(slash == std::string::npos ? 0 : slash + 1);
    // A drive with no separator: folder "C:", which resolvePath maps to dataDir, and mask "*.DBF".
    if (folderPart.empty() && m.size() >= 2 && m[1] == ':') {  // "C:*.DBF"
      mask = m.substr(2);
      folderPart = m.substr(0, 2);
    }
    dir = resolvePath(c, folderPart.empty() ? "." : folderPart);
  } else {
    splitDirMask(m, &dir, &mask);
    // A mask with no folder always lists the data directory, or "." when none is set.
    dir = c.dataDir.empty() ? "." : c.dataDir;
  }
  // An empty mask lists every entry.
  if (mask.empty()) mask = "*.*";
  std::vector<DirEntry> out;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (!matchDosMask(mask, name)) continue;
    struct stat st;
    // An entry that vanishes between readdir and stat is skipped; stat follows symbolic links.
    if (::stat(joinPath(dir, name).c_str(), &st) != 0) continue;
    bool isDir = S_ISDIR(st.st_mode);
    if (isDir && !directories) continue;
    // Only directories and regular files are listed; other kinds are skipped.
    if (!isDir && !S_ISREG(st.st_mode)) continue;
    DirEntry de;
    de.name = name;
    de.size = isDir ? 0 : uint64_t(st.st_size);
    de.date = dateOf(st.st_mtime, &de.time);
    de.attributes = isDir ? "D" : "A";
    // Attributes build up as "A" or "D", then "R" when this process may not write the entry, then
    // "H" for names starting with a dot.
    if (::access(joinPath(dir, name).c_str(), W_OK) != 0) de.attributes += "R";
    if (name[0] == '.') de.attributes += "H";
    out.push_back(std::move(de));
  }
  ::closedir(d);
  // Byte order of names, so uppercase names sort before lowercase ones.
  std::sort(out.begin(), out.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}

std::string environment(std::string_view name) {
  // getenv needs a NUL-terminated copy of the name.
  const char* v = std::getenv(std::string(name).c_str());
  return v ? v : "";
}

Date today() { return dateOf(std::time(nullptr), nullptr); }

std::string timeOfDay() {
  std::string s;
  dateOf(std::time(nullptr), &s);
  return s;
}

double secondsOfDay() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  std::tm tm;
  time_t t = tv.tv_sec;
  localtime_r(&t, &tm);
  // Hundredths are truncated: 123456 microseconds give 12, added as 0.12.
  long hundredths = tv.tv_usec / 10000;
  return tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec + hundredths / 100.0;
}

bool changeDirectory(const std::string& dir) { return ::chdir(dir.c_str()) == 0; }

std::string currentDirectory() {
  std::vector<char> b(4096);
  // On any failure of getcwd, including a path longer than the buffer, "." is returned.
  if (!::getcwd(b.data(), b.size())) return ".";
  return b.data();
}

std::string programFile() {
  std::vector<char> b(4096);
  // readlink does not terminate the buffer, so the returned length bounds the string.
  ssize_t n = ::readlink("/proc/self/exe", b.data(), b.size() - 1);
  if (n <= 0) return {};
  return std::string(b.data(), size_t(n));
}

Date programDate() {
  struct stat st;
  std::string p = programFile();
  // kEmptyDate when the program's path or its times cannot be read.
  if (p.empty() || ::stat(p.c_str(), &st) != 0) return kEmptyDate;
  return dateOf(st.st_mtime, nullptr);
}

}  // namespace tables
