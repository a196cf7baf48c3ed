// Memo files: the blocks that hold the text of memo fields, addressed by the
// block number stored in the record.
//
//  .fpt (FoxPro): 512-byte header with the next free block (big-endian) at 0
//  and the block size (big-endian) at 6; each memo is an 8-byte block header
//  (type, length, both big-endian) and its bytes. A rewritten memo stays in
//  its blocks when it fits, else moves to the end.
//  .dbt (dBASE III): 512-byte blocks, next free block (little-endian) at 0;
//  text ends at 0x1A. Rewritten memos are always appended.
//
// Allocation at the end of the file happens under a lock on byte 0x7FFFFFFE
// of the memo file, with the next free block read again under it, so two
// programs adding memos never get the same blocks.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "tables/dbf_header.h"

namespace tables {

class MemoFile {
 public:
  // `readOnly` opens the file for reading only (a write then fails).
  static std::unique_ptr<MemoFile> open(const std::string& path, MemoKind kind, bool shared,
                                        bool readOnly = false);
  // Writes an empty memo file (block size 64 for .fpt).
  static void create(const std::string& path, MemoKind kind, int blockSize = 64);
  ~MemoFile();
  MemoFile(const MemoFile&) = delete;
  MemoFile& operator=(const MemoFile&) = delete;

  const std::string& path() const { return path_; }
  MemoKind kind() const { return kind_; }
  // The memo at `block` (0: empty). A block or length past the end of the
  // file is a run-time error naming the memo file.
  std::string read(uint32_t block) const;
  // Stores `text` and returns its block (0 for an empty text). `oldBlock` is
  // the memo being replaced (0 when none).
  uint32_t write(uint32_t oldBlock, std::string_view text);
  // Empties the file (after the table was emptied).
  void reset();
  void sync();

 private:
  MemoFile(std::string path, int fd, MemoKind kind, bool shared);
  uint32_t allocate(uint32_t blocks, uint32_t* next);
  uint32_t nextFree() const;
  void setNextFree(uint32_t next);

  std::string path_;
  int fd_;
  MemoKind kind_;
  bool shared_;
  uint32_t blockSize_ = 512;
};

}  // namespace tables
