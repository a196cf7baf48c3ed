// The page file under a compound index: 512-byte pages read and written with
// pread/pwrite, a cache of decoded nodes, page allocation with a free list,
// the index lock and the change counter.
//
// Sharing: in shared mode every access happens inside a Section. A section
// takes the index lock (one byte at 0x7FFFFFFE of the file, an OFD lock, so
// closing another descriptor of the file never drops it), reads the change
// counter and drops every cached page when another program moved it. A
// writing section writes its dirty pages and bumps the counter before the
// lock goes. Sections nest; only the outermost locks.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tables/cdx_header.h"
#include "tables/cdx_node.h"

namespace tables::cdx {

// The index lock: the same byte as a table's header lock, taken through the
// table layer's lock primitives (tables/locks.h).
constexpr off_t kIndexLockOffset = 0x7FFFFFFE;

class File {
 public:
  // Opens an existing file (create=false) or creates an empty one.
  // A failure is a RuntimeError naming the file.
  File(std::string path, bool shared, bool readOnly, bool create = false);
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  const std::string& path() const { return path_; }
  bool shared() const { return shared_; }
  bool readOnly() const { return readOnly_; }

  class Section {
   public:
    Section(File& f, bool write);
    ~Section() noexcept(false);
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;
    // Ends a writing section without writing (after a failure).
    void abandon() { abandoned_ = true; }

   private:
    File& f_;
    bool write_;
    bool abandoned_ = false;
    int uncaught_;
  };

  // Bumped whenever cached content was dropped; holders of decoded headers
  // re-read them when it moved.
  uint64_t generation() const { return generation_; }

  // Node access (inside a section in shared mode). The node is cached; a
  // damaged page is a RuntimeError naming the file and `what` (the tag).
  const Node& node(uint32_t off, int keyLen, uint8_t filler, const std::string& what);
  Node& mutableNode(uint32_t off, int keyLen, uint8_t filler, const std::string& what);
  // A fresh node on a new or recycled page (cached, dirty).
  uint32_t allocate(Node n, int keyLen, uint8_t filler);
  void release(uint32_t off);

  // Headers. readHeader validates; writeHeaderAt marks it dirty.
  Header header(uint32_t off, const std::string& what);
  void putHeader(uint32_t off, const Header& h);
  uint32_t allocateHeader();  // 1024 bytes at the end of the file

  // Raw page read (for the verifier's and the dump's own checks).
  void readRaw(uint32_t off, uint8_t* buf, size_t n);
  uint64_t size() const { return size_; }
  // Writes bytes as they are (builders; inside a writing section).
  void writeRawAt(const uint8_t* p, size_t n, uint64_t off) {
    pwriteAll(p, n, off);
    wrote_ = true;
  }

  // Writes every dirty page now (sections do it themselves); true when the
  // file header went too (with the change counter as it is now).
  bool flushDirty();
  // Exclusive use keeps the pages of finished updates in memory (nobody else
  // may read the file meanwhile) until sync(), or until many pile up; the
  // owner calls sync() on commit and close. Shared use writes at the end of
  // every section. A section that fails leaves the file as it was before
  // the section: under shared use its pages are dropped; under exclusive
  // use the finished updates held in memory stay (they match what reached
  // the table) and only the failed section's changes are undone.
  void sync();
  size_t deferredPages() const { return dirtyNodes_.size(); }
  void dropCache();

  [[noreturn]] void damaged(const std::string& what, const std::string& detail) const;

 private:
  struct CachedNode {
    Node node;
    int keyLen;
    uint8_t filler;
    bool dirty = false;
  };
  void lock();
  void unlock();
  void beginSection(bool write);
  void endSection(bool write, bool ok);
  void refreshIfMoved();
  void readSize();
  bool reaches(uint64_t end);
  uint64_t endForNewPage();
  void pwriteAll(const uint8_t* p, size_t n, uint64_t off);
  void writeOut();
  // Dirty pages side by side are written together, this many at most.
  static constexpr size_t kPagesPerWrite = 64;
  std::vector<uint8_t> writeBuf_;
  void trimCache();
  // Decoded nodes kept: the interior nodes of the tags in use and the
  // leaves read last. A leaf let go is decoded again from the raw pages
  // kept below (no read), into the storage of one let go before, which
  // costs less than the first allocation and page faults of a larger cache.
  static constexpr size_t kCachedNodes = 2048;
  // Decoded leaves let go, kept for their storage.
  static constexpr size_t kSpareNodes = 256;
  std::vector<Node> spare_;
  size_t evictBucket_ = 0;
  // Read-ahead: a page that is not cached is read with the pages beside it
  // (one aligned chunk in one read), since sibling leaves lie side by side;
  // the raw bytes wait here until a node of theirs is asked for. They go
  // with the decoded nodes when the counter moves, and a write over a chunk
  // drops it.
  static constexpr uint32_t kChunkBytes = 8 * kPageSize;
  static constexpr size_t kCachedChunks = 2048;
  const uint8_t* pageFromChunk(uint32_t off);
  void forgetChunks(uint64_t off, size_t n);
  // The undo record of the outermost writing section under exclusive use
  // while finished updates are held: each node, header and pending free
  // page as it was before the section first changed it (a node: nullopt
  // when it was not cached, or was clean and may be read again from the
  // file; a header or free page: nullopt when there was none). Kept as
  // short lists: a section touches a handful of pages.
  void keepUndo(uint32_t off);
  void keepHeaderUndo(uint32_t off);
  void keepFreeUndo(uint32_t off);
  void rollBack();

  std::string path_;
  int fd_ = -1;
  bool shared_;
  bool readOnly_;
  int depth_ = 0;
  bool wrote_ = false;
  bool unsynced_ = false;  // exclusive use: finished updates not yet written
  uint32_t counter_ = 0;
  bool counterKnown_ = false;
  uint64_t generation_ = 1;
  uint64_t size_ = 0;
  std::unordered_map<uint32_t, CachedNode> nodes_;
  std::unordered_map<uint32_t, std::vector<uint8_t>> chunks_;   // by chunk offset
  std::unordered_map<uint32_t, std::vector<uint8_t>> headers_;  // dirty headers
  std::vector<uint32_t> dirtyNodes_;
  std::unordered_map<uint32_t, uint32_t> pendingFree_;  // page -> next free
  bool undoActive_ = false;
  struct UndoNode {
    uint32_t off = 0;
    bool had = false;  // false: not cached, or clean (read again from the file)
    CachedNode node;
  };
  std::vector<UndoNode> undoNodes_;  // the first undoNodeCount_ are this section's
  size_t undoNodeCount_ = 0;
  std::vector<std::pair<uint32_t, std::optional<std::vector<uint8_t>>>> undoHeaders_;
  std::vector<std::pair<uint32_t, std::optional<uint32_t>>> undoFree_;
  size_t undoDirtyCount_ = 0;
};

}  // namespace tables::cdx
