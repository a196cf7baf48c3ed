#include "tables/reorganisation.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tables/error.h"
#include "tables/xbase_text.h"

namespace tables::reorg {

namespace fs = std::filesystem;

namespace {

void syncPath(const fs::path& p, bool directory) {
  int fd = ::open(p.c_str(), (directory ? (O_RDONLY | O_DIRECTORY) : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) fail("sync", p.string(), errnoText(errno));
  int r = ::fsync(fd);
  int e = errno;
  ::close(fd);
  if (r != 0) fail("sync", p.string(), errnoText(e));
}

bool isTableFile(const std::string& name) {
  return upperAscii(fs::path(name).extension().string()) == ".DBF";
}

bool present(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

// An exclusive flock on a file held until destruction; -1 when not granted.
class FileLock {
 public:
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  // 0 granted, EWOULDBLOCK held by another, or the errno of the open.
  int tryLock(const fs::path& p) {
    fd_ = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return errno;
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return 0;
    int e = errno;
    ::close(fd_);
    fd_ = -1;
    return e == EWOULDBLOCK ? EWOULDBLOCK : e;
  }

 private:
  int fd_ = -1;
};

void removeFolder(const fs::path& dir, const fs::path& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (ec) fail("erase", folder.string(), ec.message());
  syncPath(dir, true);
}

}  // namespace

std::string workFolderName(std::string_view table) { return ".drenmax32." + lowerCp850(table); }

FileStamp stampOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) fail("stat", path, errnoText(errno));
  FileStamp s;
  s.device = uint64_t(st.st_dev);
  s.inode = uint64_t(st.st_ino);
  s.size = uint64_t(st.st_size);
  s.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return s;
}

// One line per move ("from<TAB>to"), one line with the table's stamp
// ("TABLE<TAB>device<TAB>inode<TAB>size<TAB>mtime-ns"), then "END": a note
// without its END line was cut short and commits nothing.
Note readNote(const fs::path& path) {
  Note note;
  std::ifstream in(path);
  std::string line;
  bool complete = false;
  while (std::getline(in, line)) {
    if (line == "END") {
      complete = true;
      break;
    }
    std::vector<std::string> f;
    std::istringstream s(line);
    for (std::string part; std::getline(s, part, '\t');) f.push_back(part);
    if (f.size() == 2 && !f[0].empty() && !f[1].empty()) {
      note.moves.push_back({f[0], f[1]});
    } else if (f.size() == 5 && f[0] == "TABLE") {
      try {
        note.table.device = std::stoull(f[1]);
        note.table.inode = std::stoull(f[2]);
        note.table.size = std::stoull(f[3]);
        note.table.mtimeNs = std::stoll(f[4]);
        note.hasStamp = true;
      } catch (const std::exception&) {
        complete = false;
        break;
      }
    }
  }
  if (!complete) note = Note();
  return note;
}

void writeNote(const fs::path& folder, const Note& note) {
  fs::path p = folder / kCommitNote;
  {
    std::ofstream o(p, std::ios::trunc);
    for (const Move& m : note.moves) o << m.from << '\t' << m.to << '\n';
    if (note.hasStamp)
      o << "TABLE\t" << note.table.device << '\t' << note.table.inode << '\t' << note.table.size
        << '\t' << note.table.mtimeNs << '\n';
    o << "END\n";
    o.close();
    if (!o) fail("write", p.string(), CP("no se pudo escribir la nota de confirmación"));
  }
  syncPath(p, false);
  syncPath(folder, true);
}

FolderClaim::~FolderClaim() {
  if (fd_ >= 0) ::close(fd_);
}

bool FolderClaim::tryClaim(const fs::path& folder) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return false;
  if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
  ::close(fd_);
  fd_ = -1;
  return false;
}

void applyMoves(const fs::path& dir, const fs::path& folder, const std::vector<Move>& moves,
                StepHook hook) {
  // The new table file is ours before it takes the table's name, until the
  // folder is gone: nobody opens the table between the renames.
  FileLock newTable;
  for (const Move& m : moves)
    if (isTableFile(m.to) && present(folder / m.from)) newTable.tryLock(folder / m.from);
  for (int pass = 0; pass < 2; ++pass) {
    for (const Move& m : moves) {
      const bool table = isTableFile(m.to);
      if (table != (pass == 1)) continue;
      const fs::path from = folder / m.from;
      if (!present(from)) continue;  // moved before an interruption
      if (hook) hook(table ? "rename-table" : "rename-other");
      const fs::path to = dir / m.to;
      if (::rename(from.c_str(), to.c_str()) != 0)
        fail("rename", from.string(), "a " + to.string() + ": " + errnoText(errno));
    }
  }
  syncPath(dir, true);
  removeFolder(dir, folder);
}

Pending finishPending(const std::string& dbfPath) {
  const fs::path table(dbfPath);
  const fs::path dir = table.parent_path().empty() ? fs::path(".") : table.parent_path();
  const fs::path folder = dir / workFolderName(table.stem().string());
  if (!present(folder / kCommitNote)) return Pending::None;  // the usual case: one stat

  FolderClaim claim;
  if (!claim.tryClaim(folder)) return present(folder) ? Pending::Busy : Pending::None;
  const Note note = readNote(folder / kCommitNote);
  // No note any more (completed meanwhile) or one cut short: no commitment;
  // the reorganiser throws such a folder away on its next run.
  if (note.moves.empty()) return Pending::None;

  FileLock tableLock;
  const int e = tableLock.tryLock(table);
  if (e == EWOULDBLOCK) return Pending::Blocked;
  if (e != 0 && e != ENOENT) fail("open", dbfPath, errnoText(e));

  bool anyMoved = false;
  for (const Move& m : note.moves)
    if (!present(folder / m.from)) anyMoved = true;
  if (note.hasStamp && !anyMoved && e == 0 && !(stampOf(dbfPath) == note.table)) {
    // Changed since the commitment by a program that did not know of it:
    // the old files are sound and newer than the new ones.
    removeFolder(dir, folder);
    return Pending::Dropped;
  }
  applyMoves(dir, folder, note.moves);
  return Pending::Completed;
}

}  // namespace tables::reorg
