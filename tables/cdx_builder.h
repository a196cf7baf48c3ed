// Building tags in bulk: the keys of every record are collected, sorted by
// key then record number, packed into full compact leaves from left to
// right, and the interior levels are built bottom-up over them. Pages are
// written sequentially at the end of the file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tables/cdx_file.h"

namespace tables::cdx {

// Keys of one tag in a flat buffer (keyLength bytes each) with their records.
class KeySet {
 public:
  explicit KeySet(int keyLength) : keyLen_(keyLength) {}
  int keyLength() const { return keyLen_; }
  size_t size() const { return recnos_.size(); }
  void reserve(size_t n) {
    keys_.reserve(n * size_t(keyLen_));
    recnos_.reserve(n);
  }
  // `key` must be keyLength bytes.
  void add(std::string_view key, uint32_t recno) {
    keys_.insert(keys_.end(), key.begin(), key.end());
    recnos_.push_back(recno);
  }
  const char* key(size_t i) const { return keys_.data() + i * size_t(keyLen_); }
  uint32_t recno(size_t i) const { return recnos_[i]; }
  // Sorts by key bytes then record number; with `unique` keeps the first
  // record of each key.
  void sort(bool unique);

 private:
  int keyLen_;
  std::vector<char> keys_;
  std::vector<uint32_t> recnos_;
};

struct TagSpec {
  std::string name;  // upper case, at most 10 characters
  std::string keyExpr;
  std::string forExpr;  // empty when none
  char type = 'C';
  int keyLength = 0;
  bool unique = false;
  bool descending = false;
};

// Writes the tree of sorted `keys` at the end of the file; returns the root.
// REQUIRES: a writing section on `f`.
uint32_t writeTree(File& f, const KeySet& keys, char type);

// Makes `f` an empty compound index (file header and an empty directory).
void initBag(File& f);

// Adds the tag to the bag, replacing (and freeing) a tag of the same name.
// REQUIRES: a writing section on `f`; `keys` sorted.
void writeTag(File& f, const TagSpec& tagDef, const KeySet& keys);

// Tag names of a bag with their header offsets, in directory order.
std::vector<std::pair<std::string, uint32_t>> readDirectory(File& f);

}  // namespace tables::cdx
