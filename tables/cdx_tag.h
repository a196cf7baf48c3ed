// One tag of a compound index: a B-tree of 512-byte nodes over fixed-length
// keys, entries ordered by key bytes then record number. Reads, searches,
// and keeps the tree in shape on insert and remove (node splits, merges of
// neighbours that fit one page, freed pages returned to the file's free
// list). The tag directory of a file is a tag too (key = tag name, record
// number = tag header offset).
//
// REQUIRES: in shared mode the caller holds a File::Section around every
// call (and around the use of a Cursor's entry).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tables/cdx_file.h"

namespace tables::cdx {

struct Cursor {
  uint32_t leaf = 0;  // 0: no position
  int index = 0;
  bool valid() const { return leaf != 0; }
};

class Tag {
 public:
  // `type` is the key type (C N D L) and decides the trailing filler.
  Tag(File& f, uint32_t headerOffset, std::string name, char type);

  const std::string& name() const { return name_; }
  uint32_t headerOffset() const { return headerOff_; }
  char type() const { return type_; }
  uint8_t filler() const { return filler_; }
  // The header as last read (re-read when the file dropped its cache).
  const Header& header();
  int keyLength() { return header().keyLength; }

  bool first(Cursor& c);
  bool last(Cursor& c);
  bool next(Cursor& c);
  bool prev(Cursor& c);
  const Entry& entry(const Cursor& c);
  // First entry at or after (key, recno), comparing only key.size() bytes of
  // the keys (a prefix search when shorter than the key length; recno counts
  // only for a full-length key).
  bool lowerBound(std::string_view key, uint32_t recno, Cursor& c);
  // Position of exactly (key, recno).
  bool find(std::string_view key, uint32_t recno, Cursor& c);

  // Maintenance; the caller holds a writing section.
  // Inserts (key, recno) unless present; a unique tag skips a key it holds.
  void insert(const std::string& key, uint32_t recno);
  // Removes (key, recno); false when it was not there.
  bool remove(const std::string& key, uint32_t recno);
  // Every page of the tree (for freeing a replaced tag).
  std::vector<uint32_t> pages();

 private:
  struct Step {
    uint32_t off;
    int index;
  };
  const Node& node(uint32_t off);
  Node& mut(uint32_t off);
  bool fits(const Node& n);
  // Descends towards (key, recno); fills path with the interior steps and
  // returns the leaf. With `clampLast`, a target beyond every key follows
  // the last child (for insertion); else returns 0 for "beyond the end".
  uint32_t descend(std::string_view key, uint32_t recno, std::vector<Step>& path, bool clampLast);
  void fixUp(std::vector<Step>& path, uint32_t off);
  void afterRemove(std::vector<Step>& path, uint32_t off);
  void setRoot(uint32_t off);
  [[noreturn]] void damaged(const std::string& detail);

  File& f_;
  uint32_t headerOff_;
  std::string name_;
  char type_;
  uint8_t filler_;
  Header header_;
  uint64_t headerGen_ = 0;
  std::vector<Step> seekPath_;  // lowerBound's steps, kept for its capacity
};

// Orders entries as the tree does: key bytes (the first key.size() bytes of
// `e` when shorter) then record number for full keys.
int compareEntry(const Entry& e, std::string_view key, uint32_t recno);

}  // namespace tables::cdx
