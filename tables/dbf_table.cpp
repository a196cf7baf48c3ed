#include "tables/dbf_table.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>

#include "tables/error.h"
#include "tables/file_io.h"
#include "tables/locks.h"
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
    if (*ext) for (auto& c : e) c = char(toupper(uint8_t(c)));
    fs::path cand = stem;
    cand += e;
    std::error_code ec;
    if (fs::exists(cand, ec)) return cand.string();
  }
  // Any other mix of case.
  std::error_code ec;
  fs::path dir = p.parent_path().empty() ? fs::path(".") : p.parent_path();
  std::string target = upperAscii(p.stem().string() + want);
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (upperAscii(it->path().filename().string()) == target) return it->path().string();
  }
  fs::path cand = stem;
  cand += want;
  return cand.string();
}

}  // namespace

std::unique_ptr<DbfTable> DbfTable::open(const std::string& path, bool shared, bool* refused) {
  *refused = false;
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("open", path, std::strerror(errno));
  std::unique_ptr<DbfTable> t(new DbfTable);
  t->path_ = path;
  t->fd_ = fd;
  t->shared_ = shared;
  if (!locks::tryOpenLock(fd, shared ? locks::OpenLock::Shared : locks::OpenLock::Exclusive)) {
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
  const uint64_t room = (uint64_t(size) - t->h_.headerLength) / t->h_.recordLength;
  t->count_ = uint32_t(std::min<uint64_t>(t->h_.recordCount, room));
  t->blockRecords_ = uint32_t(std::max<size_t>(1, kCacheBytes / t->h_.recordLength));
  MemoKind mk = t->h_.memoKind();
  if (mk != MemoKind::None) {
    // A table whose memo file is missing still opens: its other fields read
    // and write; touching a memo field is then a run-time error.
    std::string mp = memoPathFor(path, mk);
    if (::access(mp.c_str(), F_OK) == 0) t->memo_ = MemoFile::open(mp, mk, shared);
    else t->missingMemo_ = mp;
  }
  return t;
}

MemoFile* DbfTable::requireMemo() {
  if (!memo_) fail("memo", missingMemo_.empty() ? path_ : missingMemo_, "memo file missing");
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
  if (fd < 0) fail("create", path, std::strerror(errno));
  try {
    if (!locks::tryOpenLock(fd, locks::OpenLock::Exclusive)) fail("create", path, "the table is in use");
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
  if (fd_ >= 0) ::close(fd_);  // drops this description's locks and flock
}

uint32_t DbfTable::refreshCount() {
  if (!shared_) return count_;
  unsigned char b[4];
  if (io::preadSome(fd_, b, 4, 4, path_) < 4) fail("read", path_, "table header cut short");
  uint32_t n = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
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
  if (n == 0 || n > count_) fail("read", path_, "record " + std::to_string(n) + " out of range");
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
    size_t got =
        io::preadSome(fd_, cache_.data(), cache_.size(), off_t(h_.headerLength + uint64_t(first - 1) * len), path_);
    cacheFirst_ = first;
    cacheCount_ = uint32_t(got / len);
    if (n - first >= cacheCount_) fail("read", path_, "record " + std::to_string(n) + " past the end of the file");
    std::memcpy(buf, cache_.data() + size_t(n - first) * len, len);
    return;
  }
  if (io::preadSome(fd_, buf, len, off_t(h_.headerLength + uint64_t(n - 1) * len), path_) < len)
    fail("read", path_, "record " + std::to_string(n) + " cut short");
}

void DbfTable::write(uint32_t n, const char* buf) {
  const size_t len = h_.recordLength;
  if (n == 0 || n > count_) fail("write", path_, "record " + std::to_string(n) + " out of range");
  io::pwriteAll(fd_, buf, len, off_t(h_.headerLength + uint64_t(n - 1) * len), path_);
  if (cacheCount_ && n >= cacheFirst_ && n < cacheFirst_ + cacheCount_)
    std::memcpy(cache_.data() + size_t(n - cacheFirst_) * len, buf, len);
}

uint32_t DbfTable::append(const char* buf) {
  const size_t len = h_.recordLength;
  if (count_ >= 0x7FFFFFFFu / 2) fail("append", path_, "table full");
  std::vector<char> out(len + 1);
  std::memcpy(out.data(), buf, len);
  out[len] = 0x1A;
  io::pwriteAll(fd_, out.data(), out.size(), off_t(h_.headerLength + uint64_t(count_) * len), path_);
  ++count_;
  writeHeaderCount();
  return count_;
}

void DbfTable::writeHeaderCount() {
  int y, m, d;
  splitDate(todayDate(), &y, &m, &d);
  unsigned char b[7];
  b[0] = h_.yearByte(y);
  b[1] = uint8_t(m);
  b[2] = uint8_t(d);
  for (int i = 0; i < 4; ++i) b[3 + i] = uint8_t(count_ >> (8 * i));
  io::pwriteAll(fd_, b, 7, 1, path_);
  std::memcpy(h_.raw.data() + 1, b, 7);
  h_.recordCount = count_;
}

void DbfTable::truncateRecords(uint32_t n) {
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
  if (!shared_) return true;
  return locks::tryLock(fd_, locks::recordOffset(n), 1);
}

void DbfTable::unlockRecord(uint32_t n) {
  if (shared_) locks::unlock(fd_, locks::recordOffset(n), 1);
}

bool DbfTable::lockFile() {
  if (!shared_) return true;
  return locks::tryLock(fd_, locks::fileLockStart(), locks::fileLockLength());
}

void DbfTable::unlockFile() {
  if (shared_) locks::unlock(fd_, locks::fileLockStart(), locks::fileLockLength());
}

bool DbfTable::lockHeader() {
  if (!shared_) return true;
  for (int i = 0; i < 200; ++i) {  // an append holds it for two writes; ~2 s is generous
    if (locks::tryLock(fd_, locks::kHeaderByte, 1)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void DbfTable::unlockHeader() {
  if (shared_) locks::unlock(fd_, locks::kHeaderByte, 1);
}

}  // namespace tables
