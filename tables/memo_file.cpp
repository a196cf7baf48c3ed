/*
 * Stores memo texts in blocks of the memo file: open reads the block size from the header, read
 * follows a block number to its text, and write either rewrites a fitting .fpt memo in its own
 * blocks or takes new blocks at the end. Taking blocks always follows the same order: AllocLock,
 * allocate (which reads the header's next free block again), write the padded blocks, then
 * setNextFree. A file opened shared runs that order under the lock, so two programs never get the
 * same blocks. reset truncates the file back to its header under the same lock.
 */
#include "tables/memo_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tables/coding.h"
#include "tables/error.h"
#include "tables/file_io.h"
#include "tables/locks.h"

namespace tables {

namespace {

using coding::be32;
using coding::le32;
using coding::putBe32;

// Memo allocation is serialised between programs on this byte.
constexpr int64_t kAllocByte = locks::kHeaderByte;

// Holds the allocation byte for one scope; when `active` is false (a table not opened shared) it
// takes no lock and releases none.
class AllocLock {
 public:
  AllocLock(int fd, bool active, const std::string& path) : fd_(fd), active_(active) {
    if (!active_) return;
    // Held only for a header update: ~10 s of the program's clock is plenty.
    if (locks::tryLockPaced(fd_, path, kAllocByte, 1, 1000, 0.01)) return;
    // Reached after all 1000 attempts are refused; since the constructor throws, no destructor
    // runs and no unlock is tried.
    fail("lock", path, CP("no se obtuvo el bloqueo para reservar espacio en el archivo memo"));
  }
  ~AllocLock() {
    if (active_) locks::unlock(fd_, kAllocByte, 1);
  }

 private:
  int fd_;
  bool active_;
};

}  // namespace

MemoFile::MemoFile(std::string path, int fd, MemoKind kind, bool shared)
    : path_(std::move(path)), fd_(fd), kind_(kind), shared_(shared) {}

MemoFile::~MemoFile() { ::close(fd_); }

// The descriptor belongs to `m` before the header checks, so a failing check closes it through
// ~MemoFile.
std::unique_ptr<MemoFile> MemoFile::open(const std::string& path, MemoKind kind, bool shared,
                                         bool readOnly) {
  int fd = readOnly ? io::openForReading(path, "archivo memo")
                    : io::openForWriting(path, "archivo memo");
  std::unique_ptr<MemoFile> m(new MemoFile(path, fd, kind, shared));
  unsigned char h[8] = {};
  if (io::preadSome(fd, h, 8, 0, path) < 8)
    fail("open", path, CP("archivo memo más corto que su cabecera"));
  if (kind == MemoKind::Fpt) {
    // The .fpt block size is the big-endian 16-bit value at bytes 6 and 7; .dbt files always use
    // 512-byte blocks.
    m->blockSize_ = (uint32_t(h[6]) << 8) | h[7];
    if (m->blockSize_ == 0) fail("open", path, CP("archivo memo con tamaño de bloque 0"));
  } else {
    m->blockSize_ = 512;
  }
  return m;
}

void MemoFile::create(const std::string& path, MemoKind kind, int blockSize) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) fail("create", path, errnoText(errno));
  unsigned char h[512] = {};
  if (kind == MemoKind::Fpt) {
    // The first free block is the first block past the 512-byte header, rounded up: 64-byte blocks
    // give 8, 100-byte blocks give 6 (five blocks hold 500 bytes, leaving 12).
    putBe32(h, uint32_t(512 / blockSize + (512 % blockSize ? 1 : 0)));
    h[6] = uint8_t(blockSize >> 8);
    h[7] = uint8_t(blockSize);
  } else {
    coding::put32(h, 1);
    h[16] = 0x03;
  }
  // The descriptor is closed on both paths; a failed write is rethrown after closing.
  try {
    io::pwriteAll(fd, h, sizeof h, 0, path);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
}

// The next free block is the first 4 bytes: big-endian in .fpt, little-endian in .dbt.
uint32_t MemoFile::nextFree() const {
  unsigned char h[4];
  if (io::preadSome(fd_, h, 4, 0, path_) < 4)
    fail("read", path_, "falta la cabecera del archivo memo");
  return kind_ == MemoKind::Fpt ? be32(h) : le32(h);
}

void MemoFile::setNextFree(uint32_t next) {
  unsigned char h[4];
  if (kind_ == MemoKind::Fpt)
    putBe32(h, next);
  else
    coding::put32(h, next);
  io::pwriteAll(fd_, h, 4, 0, path_);
}

std::string MemoFile::read(uint32_t block) const {
  if (block == 0) return {};
  const uint64_t size = uint64_t(io::fileSize(fd_, path_));
  const uint64_t pos = uint64_t(block) * blockSize_;
  if (pos >= size)
    fail("read", path_,
         "el bloque memo " + std::to_string(block) + " queda pasado el fin del archivo memo");
  if (kind_ == MemoKind::Fpt) {
    unsigned char h[8];
    if (io::preadSome(fd_, h, 8, off_t(pos), path_) < 8)
      fail("read", path_, "el bloque memo " + std::to_string(block) + CP(" está cortado"));
    // The length at bytes 4–7 counts only the text, not the 8-byte block header.
    uint32_t len = be32(h + 4);
    if (pos + 8 + len > size)
      fail("read", path_,
           "el memo del bloque " + std::to_string(block) + CP(" es más largo que el archivo memo"));
    std::string s(len, '\0');
    if (len) io::preadSome(fd_, s.data(), len, off_t(pos + 8), path_);
    return s;
  }
  // dBASE: text up to the end marker. A dBASE IV block starts with FF FF 08 00
  // and its length instead.
  unsigned char h[8];
  size_t got = io::preadSome(fd_, h, 8, off_t(pos), path_);
  // For this form the stored length includes the 8 header bytes, so a length under 8 is refused
  // and the text is len − 8 bytes.
  if (got == 8 && h[0] == 0xFF && h[1] == 0xFF && h[2] == 0x08 && h[3] == 0x00) {
    uint32_t len = le32(h + 4);
    if (len < 8 || pos + len > size)
      fail("read", path_,
           "el memo del bloque " + std::to_string(block) + CP(" es más largo que el archivo memo"));
    std::string s(len - 8, '\0');
    io::preadSome(fd_, s.data(), s.size(), off_t(pos + 8), path_);
    return s;
  }
  std::string s;
  char buf[512];
  uint64_t at = pos;
  // Plain dBASE III text is read in 512-byte pieces until the first 0x1A, which may lie several
  // blocks after the start.
  while (at < size) {
    size_t n = io::preadSome(fd_, buf, sizeof buf, off_t(at), path_);
    if (n == 0) break;
    const void* end = std::memchr(buf, 0x1A, n);
    if (end) {
      s.append(buf, static_cast<const char*>(end) - buf);
      return s;
    }
    s.append(buf, n);
    at += n;
  }
  return s;  // unterminated last memo: the text up to the end of the file
}

// `first` is the largest of the header's next free block, the first block after the header and the
// block count of the file rounded up. For example, 64-byte blocks and a 1000-byte file give 16
// blocks, so nothing starts before byte 1024. Shared files must call this under AllocLock.
uint32_t MemoFile::allocate(uint32_t blocks, uint32_t* next) {
  uint32_t first = nextFree();
  const uint64_t size = uint64_t(io::fileSize(fd_, path_));
  // Never hand out blocks inside the header or below data already written.
  uint32_t minFirst = kind_ == MemoKind::Fpt ? (512 + blockSize_ - 1) / blockSize_ : 1;
  uint32_t sizeBlocks = uint32_t((size + blockSize_ - 1) / blockSize_);
  if (first < minFirst) first = minFirst;
  if (first < sizeBlocks) first = sizeBlocks;  // never over bytes already in the file
  // Refuses a range whose end would not fit the 32-bit block numbers stored in records and in the
  // header.
  if (uint64_t(first) + blocks > 0xFFFFFFFFull)
    fail("write", path_, CP("el archivo memo está lleno"));
  *next = first + blocks;
  return first;
}

uint32_t MemoFile::write(uint32_t oldBlock, std::string_view text) {
  if (text.empty()) return 0;
  if (kind_ == MemoKind::Fpt) {
    // Blocks needed, header included: 100 bytes of text in 64-byte blocks need (108 + 63) / 64 =
    // 2.
    const uint64_t need = (8 + text.size() + blockSize_ - 1) / blockSize_;
    std::string buf(8 + text.size(), '\0');
    unsigned char* h = reinterpret_cast<unsigned char*>(buf.data());
    putBe32(h, 1);
    putBe32(h + 4, uint32_t(text.size()));
    std::memcpy(buf.data() + 8, text.data(), text.size());
    if (oldBlock != 0) {
      const uint64_t size = uint64_t(io::fileSize(fd_, path_));
      const uint64_t pos = uint64_t(oldBlock) * blockSize_;
      unsigned char oh[8];
      if (pos + 8 <= size && io::preadSome(fd_, oh, 8, off_t(pos), path_) == 8) {
        uint64_t oldLen = be32(oh + 4);
        uint64_t had = (8 + oldLen + blockSize_ - 1) / blockSize_;
        // The old memo is rewritten in place only when it lies wholly inside the file and its
        // block count is at least `need`. That write takes no allocation lock, since the next free
        // block does not change.
        if (pos + 8 + oldLen <= size && had >= need) {
          io::pwriteAll(fd_, buf.data(), buf.size(), off_t(pos), path_);
          return oldBlock;
        }
      }
    }
    AllocLock lock(fd_, shared_, path_);
    uint32_t next = 0;
    uint32_t first = allocate(uint32_t(need), &next);
    // Padding to whole blocks makes the file end on a block boundary, so the next allocation's
    // sizeBlocks starts right after this memo.
    buf.resize(size_t(need * blockSize_), '\0');  // pad to the block boundary
    io::pwriteAll(fd_, buf.data(), buf.size(), off_t(uint64_t(first) * blockSize_), path_);
    // The header is updated only after the blocks are written and while the lock is still held.
    setNextFree(next);
    return first;
  }
  // .dbt memos end with two 0x1A bytes, and `oldBlock` is not used: each write takes new blocks.
  std::string buf(text);
  buf += "\x1A\x1A";
  const uint64_t need = (buf.size() + 511) / 512;
  AllocLock lock(fd_, shared_, path_);
  uint32_t next = 0;
  uint32_t first = allocate(uint32_t(need), &next);
  buf.resize(size_t(need * 512), '\0');
  io::pwriteAll(fd_, buf.data(), buf.size(), off_t(uint64_t(first) * 512), path_);
  setNextFree(next);
  return first;
}

void MemoFile::reset() {
  AllocLock lock(fd_, shared_, path_);
  uint32_t first = kind_ == MemoKind::Fpt ? (512 + blockSize_ - 1) / blockSize_ : 1;
  // The file never shrinks below the 512-byte header; with 100-byte .fpt blocks it keeps 600 bytes
  // (6 blocks).
  io::truncateFile(fd_, off_t(first) * blockSize_ < 512 ? 512 : off_t(first) * blockSize_, path_);
  setNextFree(first);
}

void MemoFile::sync() { io::syncFile(fd_, path_); }

}  // namespace tables
