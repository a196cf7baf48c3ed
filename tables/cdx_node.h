// One 512-byte node of a compound index tree, decoded.
//   interior node: entries of full key + record number + child page, each
//     entry equal to the last entry of its child;
//   compact leaf: entries bit-packed (record number, bytes shared with the
//     previous key, trailing filler bytes dropped), key bytes stored from
//     the end of the page backwards.
// Decoding checks every count and length against the page, so a damaged
// page gives an error text, never a read outside it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tables/cdx_header.h"

namespace tables::cdx {

constexpr uint16_t kAttrRoot = 1;
constexpr uint16_t kAttrLeaf = 2;
constexpr int kLeafHeaderSize = 24;
constexpr int kLeafSpace = int(kPageSize) - kLeafHeaderSize;  // 488
constexpr int kInteriorSpace = int(kPageSize) - 12;           // 500

struct Entry {
  std::string key;     // full key, keyLength bytes
  uint32_t recno = 0;  // record number (tag directory: tag header offset)
  uint32_t child = 0;  // interior nodes only
};

struct Node {
  uint16_t attr = kAttrLeaf | kAttrRoot;
  uint32_t left = kNoPage;
  uint32_t right = kNoPage;
  std::vector<Entry> entries;

  bool leaf() const { return attr & kAttrLeaf; }
  bool root() const { return attr & kAttrRoot; }
};

// The bit layout of a compact leaf's entries.
struct LeafLayout {
  int recBits = 0, dupBits = 0, trailBits = 0, bytes = 0;
};

// Decodes the node at `p` (512 bytes). Returns "" on success, else what is
// wrong. `filler` is the trailing byte of the key type.
// `keyBytes` receives the key bytes a leaf physically stores.
std::string decodeNode(const uint8_t* p, int keyLen, uint8_t filler, Node& out,
                       LeafLayout* layout = nullptr, int* keyBytes = nullptr);

// The layout a leaf holding record numbers up to `maxRecno` is written with:
// duplicate and trailing counts as wide as the key length needs, the record
// number in the remaining bits of the fewest whole bytes.
LeafLayout leafLayoutFor(int keyLen, uint32_t maxRecno);

// Bytes the entries [from, to) take in a compact leaf (entries + stored key
// bytes); the first entry shares nothing with its predecessor.
int leafBytes(const std::vector<Entry>& e, size_t from, size_t to, int keyLen, uint8_t filler,
              const LeafLayout& lay);
int interiorCapacity(int keyLen);  // entries an interior node holds

// Encodes a node into `p` (512 bytes). A leaf uses `layout` when given, else
// leafLayoutFor(); returns false when the entries do not fit.
bool encodeNode(const Node& n, int keyLen, uint8_t filler, uint8_t* p,
                const LeafLayout* layout = nullptr);

}  // namespace tables::cdx
