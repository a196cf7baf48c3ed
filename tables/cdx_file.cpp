#include "tables/cdx_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <thread>

#include "tables/error.h"
#include "tables/file_io.h"
#include "tables/locks.h"
#include "tables/xbase_text.h"

namespace tables::cdx {

static std::string hex(uint64_t v) {
  char b[24];
  snprintf(b, sizeof b, "0x%llX", static_cast<unsigned long long>(v));
  return b;
}

File::File(std::string path, bool shared, bool readOnly, bool create)
    : path_(std::move(path)), shared_(shared), readOnly_(readOnly) {
  int flags = readOnly ? O_RDONLY : O_RDWR;
  if (create) flags = O_RDWR | O_CREAT | O_TRUNC;
  fd_ = ::open(path_.c_str(), flags | O_CLOEXEC, 0666);
  if (fd_ < 0) fail("open index", path_, errnoText(errno));
  struct stat st;
  if (fstat(fd_, &st) != 0) {
    int e = errno;
    ::close(fd_);
    fail("open index", path_, errnoText(e));
  }
  size_ = uint64_t(st.st_size);
}

File::~File() {
  try {
    sync();
  } catch (...) {
    // Reported by the owner's own sync; a destructor must not throw.
  }
  if (fd_ >= 0) ::close(fd_);
}

void File::damaged(const std::string& what, const std::string& detail) const {
  fail("read index", path_,
       CP("índice dañado: ") + (what.empty() ? std::string() : "tag " + what + ": ") + CP(detail));
}

// ---- locking ---------------------------------------------------------------

// OFD locks (tables/locks.h): owned by this open file description, so they
// conflict with other descriptors of this process too and survive the
// closing of any other descriptor of the file.
void File::lock() {
  locks::waitLock(fd_, path_, kIndexLockOffset, 1,
                  readOnly_ ? locks::LockKind::Read : locks::LockKind::Write, "lock index");
}

void File::unlock() { locks::unlock(fd_, kIndexLockOffset, 1); }

void File::readSize() {
  struct stat st;
  if (fstat(fd_, &st) == 0) size_ = uint64_t(st.st_size);
}

bool File::reaches(uint64_t end) {
  // The size is known from the last time the counter moved; a program that
  // stopped in the middle of a write may have grown the file since.
  if (end > size_) readSize();
  return end <= size_;
}

// Where a new page goes. In shared use the size is asked again first: a
// program stopped between its page writes and its counter bump leaves pages
// beyond the size this program knows, which its tree may already reach, and
// a page placed there would overwrite them.
uint64_t File::endForNewPage() {
  if (shared_) {
    uint64_t known = size_;
    readSize();
    size_ = std::max(size_, known);
  }
  return (size_ + kPageSize - 1) / kPageSize * kPageSize;
}

// The file grows only under a write, and every write moves the counter
// (shared use) or happens while nobody else has the file open (exclusive
// use), so the size is asked again only when the counter moved; a page
// beyond the known size asks again before it is called damage (reaches).
void File::refreshIfMoved() {
  uint8_t h[16] = {};
  if (size_ < sizeof h) readSize();
  if (size_ >= sizeof h) {  // an empty file is being created
    if (io::preadSome(fd_, h, sizeof h, 0, path_) != sizeof h)
      damaged("", "no se puede leer la cabecera del archivo");
  }
  uint32_t c = readCounter(h);
  if (!counterKnown_ || c != counter_) {
    if (counterKnown_) {
      dropCache();
      readSize();
    }
    counter_ = c;
    counterKnown_ = true;
  }
}

void File::beginSection(bool write) {
  if (write && readOnly_) fail("write index", path_, CP("el índice está abierto sólo para leer"));
  if (depth_++ > 0) return;
  wrote_ = false;
  undoActive_ = false;
  if (write && !shared_ && (!dirtyNodes_.empty() || !headers_.empty() || !pendingFree_.empty())) {
    // Finished updates are held in memory: a failure of this section must
    // take back only its own changes.
    undoActive_ = true;
    undoNodeCount_ = 0;
    undoHeaders_.clear();
    undoFree_.clear();
    undoDirtyCount_ = dirtyNodes_.size();
  }
  if (shared_) {
    lock();
    try {
      refreshIfMoved();
    } catch (...) {
      unlock();
      --depth_;
      throw;
    }
  } else if (!counterKnown_) {
    refreshIfMoved();
  }
}

void File::endSection(bool write, bool ok) {
  (void)write;
  if (--depth_ > 0) return;
  bool wrote = wrote_ || !dirtyNodes_.empty() || !headers_.empty() || !pendingFree_.empty();
  bool undo = undoActive_;
  undoActive_ = false;
  if (!ok && undo) {
    rollBack();
    return;
  }
  if (!ok) {
    // A failed update leaves nothing half-written: drop what was pending
    // (under exclusive use also the finished updates not yet written; the
    // program stops with the error and the index must then be rebuilt).
    dirtyNodes_.clear();
    headers_.clear();
    pendingFree_.clear();
    unsynced_ = false;
    dropCache();
    if (shared_) unlock();
    return;
  }
  if (!shared_) {
    if (wrote) unsynced_ = true;
    if (dirtyNodes_.size() > 2048) sync();
    trimCache();
    return;
  }
  try {
    if (wrote) writeOut();
  } catch (...) {
    unlock();
    throw;
  }
  unlock();
  trimCache();
}

void File::sync() {
  if (!unsynced_ || depth_ > 0) return;
  unsynced_ = false;
  writeOut();
}

// The dirty pages, then the change counter: within the file header when
// that is written anyway (it goes last), else alone.
void File::writeOut() {
  ++counter_;
  if (flushDirty()) return;
  uint8_t c[4];
  putBe32(c, counter_);
  pwriteAll(c, 4, 8);
}

File::Section::Section(File& f, bool write)
    : f_(f), write_(write), uncaught_(std::uncaught_exceptions()) {
  f_.beginSection(write);
}

File::Section::~Section() noexcept(false) {
  bool ok = !abandoned_ && std::uncaught_exceptions() == uncaught_;
  if (ok) {
    f_.endSection(write_, true);
  } else {
    try {
      f_.endSection(write_, false);
    } catch (...) {
    }
  }
}

// ---- pages -----------------------------------------------------------------

void File::readRaw(uint32_t off, uint8_t* buf, size_t n) {
  if (!reaches(uint64_t(off) + n))
    damaged("", "la página " + hex(off) + " queda fuera del archivo (" + std::to_string(size_) +
                    " bytes)");
  if (io::preadSome(fd_, buf, n, off_t(off), path_) != n)
    damaged("", "no se puede leer la página " + hex(off));
}

void File::forgetChunks(uint64_t off, size_t n) {
  if (chunks_.empty() || n == 0) return;
  for (uint64_t c = off / kChunkBytes * kChunkBytes; c < off + n; c += kChunkBytes)
    chunks_.erase(uint32_t(c));
}

const uint8_t* File::pageFromChunk(uint32_t off) {
  const uint32_t start = off / kChunkBytes * kChunkBytes;
  const size_t need = size_t(off - start) + kPageSize;
  auto it = chunks_.find(start);
  if (it == chunks_.end() || it->second.size() < need) {
    std::vector<uint8_t> bytes(size_t(std::min<uint64_t>(kChunkBytes, size_ - start)));
    bytes.resize(io::preadSome(fd_, bytes.data(), bytes.size(), off_t(start), path_));
    if (bytes.size() < need) return nullptr;
    it = chunks_.insert_or_assign(start, std::move(bytes)).first;
  }
  return it->second.data() + (off - start);
}

void File::pwriteAll(const uint8_t* p, size_t n, uint64_t off) {
  forgetChunks(off, n);
  io::pwriteAll(fd_, p, n, off_t(off), path_, "write index");
  if (off + n > size_) size_ = off + n;
}

const Node& File::node(uint32_t off, int keyLen, uint8_t filler, const std::string& what) {
  auto it = nodes_.find(off);
  if (it != nodes_.end() && it->second.keyLen == keyLen) return it->second.node;
  if (off < kPageSize || off % kPageSize != 0 || !reaches(uint64_t(off) + kPageSize))
    damaged(what, "puntero a nodo " + hex(off) + " fuera del archivo");
  const uint8_t* page = pageFromChunk(off);
  if (!page) damaged(what, "no se puede leer el nodo " + hex(off));
  CachedNode c;
  c.keyLen = keyLen;
  c.filler = filler;
  if (!spare_.empty()) {
    // The storage of a leaf the cache let go: no allocation per decode.
    c.node = std::move(spare_.back());
    spare_.pop_back();
  }
  std::string err = decodeNode(page, keyLen, filler, c.node);
  if (!err.empty()) damaged(what, "nodo " + hex(off) + ": " + err);
  auto& slot = nodes_[off];
  slot = std::move(c);
  return slot.node;
}

void File::keepUndo(uint32_t off) {
  if (!undoActive_) return;
  for (size_t i = 0; i < undoNodeCount_; ++i)
    if (undoNodes_[i].off == off) return;
  // The slots of earlier sections are reused: a node copied over one keeps
  // its storage.
  if (undoNodeCount_ == undoNodes_.size()) undoNodes_.emplace_back();
  UndoNode& u = undoNodes_[undoNodeCount_++];
  u.off = off;
  auto it = nodes_.find(off);
  u.had = it != nodes_.end() && it->second.dirty;
  if (u.had) {
    u.node.node.attr = it->second.node.attr;
    u.node.node.left = it->second.node.left;
    u.node.node.right = it->second.node.right;
    u.node.node.entries = it->second.node.entries;
    u.node.keyLen = it->second.keyLen;
    u.node.filler = it->second.filler;
    u.node.dirty = it->second.dirty;
  }
}

void File::keepHeaderUndo(uint32_t off) {
  if (!undoActive_) return;
  for (const auto& u : undoHeaders_)
    if (u.first == off) return;
  auto it = headers_.find(off);
  if (it != headers_.end())
    undoHeaders_.emplace_back(off, it->second);
  else
    undoHeaders_.emplace_back(off, std::nullopt);
}

void File::keepFreeUndo(uint32_t off) {
  if (!undoActive_) return;
  for (const auto& u : undoFree_)
    if (u.first == off) return;
  auto it = pendingFree_.find(off);
  if (it != pendingFree_.end())
    undoFree_.emplace_back(off, it->second);
  else
    undoFree_.emplace_back(off, std::nullopt);
}

void File::rollBack() {
  for (size_t i = 0; i < undoNodeCount_; ++i) {
    UndoNode& u = undoNodes_[i];
    if (u.had)
      nodes_[u.off] = std::move(u.node);
    else
      nodes_.erase(u.off);
  }
  undoNodeCount_ = 0;
  for (auto& [off, before] : undoHeaders_) {
    if (before)
      headers_[off] = std::move(*before);
    else
      headers_.erase(off);
  }
  for (auto& [off, before] : undoFree_) {
    if (before)
      pendingFree_[off] = *before;
    else
      pendingFree_.erase(off);
  }
  undoHeaders_.clear();
  undoFree_.clear();
  dirtyNodes_.resize(std::min(dirtyNodes_.size(), undoDirtyCount_));
  // Tags re-read their headers; orders lose their positions.
  ++generation_;
}

Node& File::mutableNode(uint32_t off, int keyLen, uint8_t filler, const std::string& what) {
  node(off, keyLen, filler, what);
  keepUndo(off);
  CachedNode& c = nodes_[off];
  if (!c.dirty) {
    c.dirty = true;
    dirtyNodes_.push_back(off);
  }
  wrote_ = true;
  return c.node;
}

uint32_t File::allocate(Node n, int keyLen, uint8_t filler) {
  Header fh = header(0, "");
  uint32_t off;
  if (fh.hasFreeList() && fh.freeList % kPageSize == 0 &&
      uint64_t(fh.freeList) + kPageSize <= size_) {
    off = fh.freeList;
    uint32_t next;
    auto pending = pendingFree_.find(off);
    if (pending != pendingFree_.end()) {
      next = pending->second;
      keepFreeUndo(off);
      pendingFree_.erase(off);
    } else {
      uint8_t page[kPageSize];
      readRaw(off, page, kPageSize);
      next = le32(page + 4);  // free pages are chained through their left pointer
      // A free page has no attributes, no keys and no right sibling; any
      // other page at the head of the list is in use (a write cut short):
      // the list is dropped rather than a live page handed out.
      if (le16(page) != 0 || le16(page + 2) != 0 || le32(page + 8) != kNoPage) {
        fh.freeList = 0;
        putHeader(0, fh);
        return allocate(std::move(n), keyLen, filler);
      }
    }
    if (next != kNoPage && (next % kPageSize != 0 || uint64_t(next) + kPageSize > size_)) next = 0;
    fh.freeList = next == kNoPage ? 0 : next;
    putHeader(0, fh);
  } else {
    off = uint32_t(endForNewPage());
    // Reserve the page at once so that the next allocation lies beyond it.
    uint8_t zero[kPageSize] = {};
    pwriteAll(zero, kPageSize, off);
  }
  CachedNode c;
  c.node = std::move(n);
  c.keyLen = keyLen;
  c.filler = filler;
  c.dirty = true;
  keepUndo(off);
  nodes_[off] = std::move(c);
  dirtyNodes_.push_back(off);
  wrote_ = true;
  return off;
}

void File::release(uint32_t off) {
  Header fh = header(0, "");
  keepUndo(off);
  nodes_.erase(off);
  // Written at the end of the section, so that a failed update leaves the
  // page as the old tree still reaches it.
  keepFreeUndo(off);
  pendingFree_[off] = fh.hasFreeList() ? fh.freeList : kNoPage;
  fh.freeList = off;
  putHeader(0, fh);
}

uint32_t File::allocateHeader() {
  uint32_t off = uint32_t(endForNewPage());
  std::vector<uint8_t> zero(kHeaderSize, 0);
  pwriteAll(zero.data(), zero.size(), off);
  wrote_ = true;
  return off;
}

Header File::header(uint32_t off, const std::string& what) {
  uint8_t buf[kHeaderSize];
  auto it = headers_.find(off);
  if (it != headers_.end()) {
    std::memcpy(buf, it->second.data(), kHeaderSize);
  } else {
    if (!reaches(uint64_t(off) + kHeaderSize))
      damaged(what, "cabecera " + hex(off) + " fuera del archivo");
    readRaw(off, buf, kHeaderSize);
  }
  Header h;
  std::string err = parseHeader(buf, h);
  if (!err.empty()) damaged(what, "cabecera " + hex(off) + ": " + err);
  if (!reaches(uint64_t(h.root) + kPageSize))
    damaged(what, CP("raíz ") + hex(h.root) + " fuera del archivo");
  return h;
}

void File::putHeader(uint32_t off, const Header& h) {
  std::vector<uint8_t> buf(kHeaderSize);
  if (off == 0) {
    // Keep the counter this section will bump; a stale copy must not roll it back.
    Header copy = h;
    copy.counter = counter_;
    writeHeader(copy, buf.data());
  } else {
    writeHeader(h, buf.data());
  }
  keepHeaderUndo(off);
  headers_[off] = std::move(buf);
  wrote_ = true;
}

bool File::flushDirty() {
  // Order for a write cut short: new nodes, then the tag headers that
  // reach them, then the pages given up (written as free pages), and the
  // file header with the free list and the counter last. Cut anywhere, the
  // tags reach only whole pages; at worst a page is lost to the file.
  // Pages side by side (a split's new pages, a pass appending at the end of
  // a tag) go in one write.
  std::vector<std::pair<uint32_t, CachedNode*>> dirty;
  for (uint32_t off : dirtyNodes_) {
    auto it = nodes_.find(off);
    if (it != nodes_.end() && it->second.dirty) dirty.emplace_back(off, &it->second);
  }
  std::sort(dirty.begin(), dirty.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  dirty.erase(std::unique(dirty.begin(), dirty.end(),
                          [](const auto& a, const auto& b) { return a.first == b.first; }),
              dirty.end());
  for (size_t i = 0; i < dirty.size();) {
    size_t j = i + 1;
    while (j < dirty.size() && j - i < kPagesPerWrite &&
           dirty[j].first == dirty[j - 1].first + kPageSize)
      ++j;
    writeBuf_.resize((j - i) * kPageSize);
    for (size_t k = i; k < j; ++k) {
      CachedNode& c = *dirty[k].second;
      if (!encodeNode(c.node, c.keyLen, c.filler, writeBuf_.data() + (k - i) * kPageSize))
        fail("write index", path_, "el nodo " + hex(dirty[k].first) + CP(" no cabe en su página"));
    }
    pwriteAll(writeBuf_.data(), writeBuf_.size(), dirty[i].first);
    for (size_t k = i; k < j; ++k) dirty[k].second->dirty = false;
    i = j;
  }
  dirtyNodes_.clear();
  for (auto& [off, buf] : headers_)
    if (off != 0) pwriteAll(buf.data(), buf.size(), off);
  for (auto& [off, next] : pendingFree_) {
    uint8_t page[kPageSize] = {};
    put32(page + 4, next);
    put32(page + 8, kNoPage);
    pwriteAll(page, kPageSize, off);
  }
  pendingFree_.clear();
  auto fh = headers_.find(0);
  const bool fileHeader = fh != headers_.end();
  if (fileHeader) {
    writeCounter(counter_, fh->second.data());
    pwriteAll(fh->second.data(), fh->second.size(), 0);
  }
  headers_.clear();
  return fileHeader;
}

void File::dropCache() {
  nodes_.clear();
  chunks_.clear();
  dirtyNodes_.clear();
  headers_.clear();
  ++generation_;
}

// Many pages cached: an eighth of the cache's leaves go, taken bucket by
// bucket from a point that moves round the table (so that neither the pages
// read last nor the same ones go every time), and the interior nodes stay,
// so that the next seeks still descend without a read and read only their
// leaf. Should the interior nodes alone be that many, all go. Nodes are let
// go only here, at the end of a section, when nobody holds one.
void File::trimCache() {
  if (chunks_.size() > kCachedChunks) chunks_.clear();
  if (nodes_.size() <= kCachedNodes || !dirtyNodes_.empty()) return;
  const size_t target = kCachedNodes - kCachedNodes / 8;
  const size_t buckets = nodes_.bucket_count();
  std::vector<uint32_t> victims;
  for (size_t scanned = 0; nodes_.size() > target && scanned < buckets; ++scanned) {
    const size_t b = evictBucket_++ % buckets;
    victims.clear();
    for (auto it = nodes_.begin(b); it != nodes_.end(b); ++it)
      if (it->second.node.leaf()) victims.push_back(it->first);
    for (uint32_t off : victims) {
      auto it = nodes_.find(off);
      if (spare_.size() < kSpareNodes) spare_.push_back(std::move(it->second.node));
      nodes_.erase(it);
    }
  }
  if (nodes_.size() > kCachedNodes) nodes_.clear();
}

}  // namespace tables::cdx
