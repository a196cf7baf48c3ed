#include "tables/dbf_table.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "tables/coding.h"
#include "tables/error.h"
#include "tables/file_io.h"
#include "tables/locks.h"
#include "tables/share_open.h"
#include "tables/xbase_text.h"

namespace tables {

namespace {

constexpr size_t kCacheBytes = 64 * 1024;

Date todayDate() {
  std::time_t t = std::time(nullptr);
  std::tm tm;
  localtime_r(&t, &tm);
  return makeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

// The memo file beside the table: same name with .fpt/.dbt, in any case.
std::string memoPathFor(const std::string& dbf, MemoKind kind) {
  namespace fs = std::filesystem;
  fs::path p(dbf);
  std::string want = kind == MemoKind::Fpt ? ".fpt" : ".dbt";
  fs::path stem = p.parent_path() / p.stem();
  for (const char* ext : {"", "upper"}) {
    std::string e = want;
    if (*ext)
      for (auto& c : e) c = char(toupper(uint8_t(c)));
    fs::path cand = stem;
    cand += e;
    std::error_code ec;
    if (fs::exists(cand, ec)) return cand.string();
  }
  // Any other mix of case.
  std::error_code ec;
  fs::path dir = p.parent_path().empty() ? fs::path(".") : p.parent_path();
  std::string target = upperAscii(p.stem().string() + want);
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    if (upperAscii(it->path().filename().string()) == target) return it->path().string();
  }
  fs::path cand = stem;
  cand += want;
  return cand.string();
}

}  // namespace

std::unique_ptr<DbfTable> DbfTable::open(const std::string& path, bool shared, bool* refused,
                                         bool readOnly) {
  *refused = false;
  // Every program may write the tables it opens (a record lock is a write
  // lock too), so a file that cannot be opened for writing is refused here
  // rather than at the first lock or write, half-way through a run. Only a
  // read-only open (a technician's look) does without.
  int fd = readOnly ? io::openForReading(path, "tabla") : io::openForWriting(path, "tabla");
  std::unique_ptr<DbfTable> t(new DbfTable);
  t->path_ = path;
  t->fd_ = fd;
  t->shared_ = shared || readOnly;
  t->readOnly_ = readOnly;
  // The share's clients see the open only through the file server's own
  // open of the file (tables/share_open.h).
  if (!locks::tryOpenLock(fd, path,
                          shared ? locks::OpenLock::Shared : locks::OpenLock::Exclusive) ||
      !holdOpenForOthers(fd, path,
                         readOnly ? ShareUse::ReadOnly
                         : shared ? ShareUse::Shared
                                  : ShareUse::Exclusive)) {
    *refused = true;
    return nullptr;  // closes fd
  }
  const off_t size = io::fileSize(fd, path);
  std::string prefix(32, '\0');
  size_t got = io::preadSome(fd, prefix.data(), 32, 0, path);
  prefix.resize(got);
  uint16_t hlen = dbfHeaderLength(prefix);
  std::string hdr = prefix;
  if (hlen > 32 && off_t(hlen) <= size) {
    hdr.resize(hlen);
    hdr.resize(io::preadSome(fd, hdr.data(), hlen, 0, path));
  }
  t->h_ = parseDbfHeader(hdr, uint64_t(size), path);
  // A count larger than the file holds: in exclusive use nobody can be
  // appending, so the file was cut short and its records cannot be trusted
  // as a whole; in shared use another program may be between its writes of
  // a new record and of the count, and the records present are read.
  const uint64_t room = (uint64_t(size) - t->h_.headerLength) / t->h_.recordLength;
  if (!shared && t->h_.recordCount > room)
    fail("open", path,
         CP("tabla dañada (archivo cortado): la cabecera cuenta ") +
             std::to_string(t->h_.recordCount) + CP(" registros y el archivo tiene sólo ") +
             std::to_string(room));
  t->count_ = uint32_t(std::min<uint64_t>(t->h_.recordCount, room));
  t->blockRecords_ = uint32_t(std::max<size_t>(1, kCacheBytes / t->h_.recordLength));
  MemoKind mk = t->h_.memoKind();
  if (mk != MemoKind::None) {
    // A table whose memo file is missing still opens: its other fields read
    // and write; touching a memo field is then a run-time error.
    std::string mp = memoPathFor(path, mk);
    if (::access(mp.c_str(), F_OK) == 0)
      t->memo_ = MemoFile::open(mp, mk, t->shared_, readOnly);
    else
      t->missingMemo_ = mp;
  }
  t->format_.fields = &t->h_.fields;
  t->format_.memo = t->memo_.get();
  t->format_.path = path;
  t->format_.memoPath = t->memo_ ? t->memo_->path() : t->missingMemo_;
  return t;
}

MemoFile* DbfTable::requireMemo() {
  if (!memo_) fail("memo", missingMemo_.empty() ? path_ : missingMemo_, "falta el archivo memo");
  return memo_.get();
}

void DbfTable::create(const std::string& path, std::vector<FieldDef> fields, uint8_t version) {
  bool memo = std::any_of(fields.begin(), fields.end(),
                          [](const FieldDef& f) { return toupper(uint8_t(f.type)) == 'M'; });
  if (version == 0) version = memo ? 0x83 : 0x03;
  layoutFields(fields, version, path);
  std::string h = buildDbfHeader(fields, version, todayDate());
  h += '\x1A';
  // Never truncate a table another program has open.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) fail("create", path, errnoText(errno));
  try {
    if (!locks::tryOpenLock(fd, path, locks::OpenLock::Exclusive))
      fail("create", path, CP("otro programa está usando la tabla"));
    io::truncateFile(fd, 0, path);
    io::pwriteAll(fd, h.data(), h.size(), 0, path);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  if (memo) {
    DbfHeader dh;
    dh.version = version;
    dh.hasMemo = true;
    MemoKind mk = dh.memoKind();
    namespace fs = std::filesystem;
    fs::path p(path);
    fs::path mp = p.parent_path() / p.stem();
    mp += mk == MemoKind::Fpt ? ".fpt" : ".dbt";
    MemoFile::create(mp.string(), mk);
  }
}

DbfTable::~DbfTable() {
  releaseOpenForOthers(fd_);
  if (fd_ >= 0) ::close(fd_);  // drops this description's locks and flock
}

uint32_t DbfTable::refreshCount() {
  if (!shared_) return count_;
  unsigned char b[4];
  if (io::preadSome(fd_, b, 4, 4, path_) < 4) fail("read", path_, "cabecera de tabla cortada");
  uint32_t n = coding::le32(b);
  if (n != count_) {
    const uint64_t size = uint64_t(io::fileSize(fd_, path_));
    const uint64_t room = size > h_.headerLength ? (size - h_.headerLength) / h_.recordLength : 0;
    n = uint32_t(std::min<uint64_t>(n, room));
    if (n < count_) dropCache();
    count_ = n;
  }
  return count_;
}

void DbfTable::read(uint32_t n, char* buf, bool sequential) {
  const size_t len = h_.recordLength;
  if (n == 0 || n > count_) fail("read", path_, "el registro " + std::to_string(n) + " no existe");
  if (sequential) {
    if (cacheCount_ && n >= cacheFirst_ && n < cacheFirst_ + cacheCount_) {
      std::memcpy(buf, cache_.data() + size_t(n - cacheFirst_) * len, len);
      return;
    }
    // A walk backwards (just before the cached block) reads the block that
    // ends at n; otherwise the block starts at n.
    uint32_t first = n;
    if (cacheCount_ && n + 1 == cacheFirst_) first = n > blockRecords_ ? n - blockRecords_ + 1 : 1;
    uint32_t k = std::min<uint32_t>(blockRecords_, count_ - first + 1);
    cache_.resize(size_t(k) * len);
    size_t got = io::preadSome(fd_, cache_.data(), cache_.size(),
                               off_t(h_.headerLength + uint64_t(first - 1) * len), path_);
    cacheFirst_ = first;
    cacheCount_ = uint32_t(got / len);
    if (n - first >= cacheCount_)
      fail("read", path_, "el registro " + std::to_string(n) + " queda pasado el fin del archivo");
    std::memcpy(buf, cache_.data() + size_t(n - first) * len, len);
    return;
  }
  if (io::preadSome(fd_, buf, len, off_t(h_.headerLength + uint64_t(n - 1) * len), path_) < len)
    fail("read", path_, "el registro " + std::to_string(n) + CP(" está cortado"));
  if (cacheCount_ && n >= cacheFirst_ && n < cacheFirst_ + cacheCount_)
    std::memcpy(cache_.data() + size_t(n - cacheFirst_) * len, buf, len);
}

void DbfTable::requireWritable(const char* op) const {
  if (readOnly_) fail(op, path_, CP("la tabla está abierta sólo para leer"));
}

void DbfTable::write(uint32_t n, const char* buf) {
  requireWritable("write");
  const size_t len = h_.recordLength;
  if (n == 0 || n > count_) fail("write", path_, "el registro " + std::to_string(n) + " no existe");
  io::pwriteAll(fd_, buf, len, off_t(h_.headerLength + uint64_t(n - 1) * len), path_);
  if (cacheCount_ && n >= cacheFirst_ && n < cacheFirst_ + cacheCount_)
    std::memcpy(cache_.data() + size_t(n - cacheFirst_) * len, buf, len);
}

uint32_t DbfTable::append(const char* buf) { return appendRecords(buf, 1); }

uint32_t DbfTable::appendRecords(const char* recs, uint32_t k) {
  requireWritable("append");
  assert(!shared_ || headerLocked_ || fileLocked_);
  assert(k >= 1);
  const size_t len = h_.recordLength;
  if (count_ >= 0x7FFFFFFFu / 2 || k > 0x7FFFFFFFu / 2 - count_)
    fail("append", path_, CP("la tabla está llena"));
  const size_t bytes = size_t(k) * len;
  std::vector<char> out(bytes + 1);
  std::memcpy(out.data(), recs, bytes);
  out[bytes] = 0x1A;
  const uint32_t before = count_;
  const off_t end = off_t(h_.headerLength + uint64_t(before) * len);
  // The records first, whole, and the count that makes them visible after.
  try {
    io::pwriteAll(fd_, out.data(), out.size(), end, path_);
  } catch (...) {
    // Nothing new is counted; the end marker goes back where it was (a
    // reader goes by the count, so a failure here only loses the marker).
    const char eof = 0x1A;
    (void)::pwrite(fd_, &eof, 1, end);
    throw;
  }
  count_ = before + k;
  try {
    writeHeaderCount();
  } catch (...) {
    count_ = before;
    throw;
  }
  return before + 1;
}

void DbfTable::writeHeaderCount() {
  requireWritable("write");
  assert(!shared_ || headerLocked_ || fileLocked_);
  int y, m, d;
  splitDate(todayDate(), &y, &m, &d);
  unsigned char b[7];
  b[0] = h_.yearByte(y);
  b[1] = uint8_t(m);
  b[2] = uint8_t(d);
  coding::put32(b + 3, count_);
  io::pwriteAll(fd_, b, 7, 1, path_);
  std::memcpy(h_.raw.data() + 1, b, 7);
  h_.recordCount = count_;
}

void DbfTable::setStructuralIndex() {
  requireWritable("write header");
  // Read again: another program may have changed the byte since the open.
  uint8_t b = 0;
  if (io::preadSome(fd_, &b, 1, 28, path_) != 1) fail("read", path_, "cabecera de tabla cortada");
  if (!(b & 0x01)) {
    b |= 0x01;
    io::pwriteAll(fd_, &b, 1, 28, path_, "write header");
  }
  h_.flags = b;
  h_.raw[28] = char(b);
}

void DbfTable::setCodePage(uint8_t mark) {
  requireWritable("write header");
  io::pwriteAll(fd_, &mark, 1, 29, path_, "write header");
  h_.codePage = mark;
  h_.raw[29] = char(mark);
}

void DbfTable::truncateRecords(uint32_t n) {
  requireWritable("write");
  dropCache();
  count_ = n;
  const off_t end = off_t(h_.headerLength + uint64_t(n) * h_.recordLength);
  io::truncateFile(fd_, end, path_);
  const char eof = 0x1A;
  io::pwriteAll(fd_, &eof, 1, end, path_);
  writeHeaderCount();
}

void DbfTable::zap() {
  truncateRecords(0);
  if (memo_) memo_->reset();
}

void DbfTable::sync() {
  io::syncFile(fd_, path_);
  if (memo_) memo_->sync();
}

bool DbfTable::lockRecord(uint32_t n) {
  requireWritable("lock");
  if (!shared_) return true;
  return locks::tryLock(fd_, path_, locks::recordOffset(n), 1);
}

void DbfTable::unlockRecord(uint32_t n) {
  if (shared_) locks::unlock(fd_, locks::recordOffset(n), 1);
}

bool DbfTable::lockFile() {
  requireWritable("lock");
  if (!shared_) return true;
  fileLocked_ = locks::tryLock(fd_, path_, locks::fileLockStart(), locks::fileLockLength());
  return fileLocked_;
}

void DbfTable::unlockFile() {
  if (shared_) locks::unlock(fd_, locks::fileLockStart(), locks::fileLockLength());
  fileLocked_ = false;
}

bool DbfTable::lockHeader() {
  requireWritable("lock");
  if (!shared_) return true;
  // An append holds it for two writes; 200 attempts 10 ms apart (~2 s of
  // the program's clock) is generous.
  headerLocked_ = locks::tryLockPaced(fd_, path_, locks::kHeaderByte, 1, 200, 0.01);
  return headerLocked_;
}

void DbfTable::unlockHeader() {
  if (shared_) locks::unlock(fd_, locks::kHeaderByte, 1);
  headerLocked_ = false;
}

}  // namespace tables
