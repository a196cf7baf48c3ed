/*
 * Checks a tag's tree straight from raw pages, without going through Tag. A recursive Walker
 * decodes each page, turns every anomaly into a report line, and keeps a copy of each node per
 * depth along with every leaf entry in tree order. checkTag then compares the sibling pointers
 * with the left-to-right order found at each depth. It also checks that the collected entries
 * strictly increase, with no repeated key in a unique tag. compareKeys merges those entries with
 * the expected sorted key set and reports each entry found on only one side.
 */
#include "tables/cdx_verify.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "tables/cdx_key_codec.h"
#include "tables/cdx_tag.h"
#include "tables/error.h"

namespace tables::cdx {

namespace {

// Page offsets are shown in hex, e.g. 1024 as 0x400.
std::string hex(uint32_t v) {
  char b[16];
  snprintf(b, sizeof b, "0x%X", v);
  return b;
}

std::string showKey(const std::string& key, char type) {
  return "\"" + keyToText(key, type) + "\"";
}

// The tree's order: key bytes, then record number.
bool lessEntry(const Entry& a, const Entry& b) {
  int c = std::memcmp(a.key.data(), b.key.data(), std::min(a.key.size(), b.key.size()));
  if (c) return c < 0;
  return a.recno < b.recno;
}

struct Walker {
  File& f;
  const std::string& name;
  char type;
  int keyLen;
  uint8_t filler;
  bool unique;
  TagCheck& out;
  std::set<uint32_t> seen;
  // Copies of each node, grouped by depth; the sibling-pointer check runs on them after the walk.
  std::vector<std::vector<std::pair<uint32_t, Node>>> levels;  // nodes per depth, left to right
  // Stays -1 until the first leaf is met; every later leaf must be at that depth.
  int leafDepth = -1;

  void problem(const std::string& s) { out.problems.push_back("tag " + name + ": " + s); }

  // Returns false when the node could not be read.
  bool visit(uint32_t off, int depth, bool isRoot, const Entry* parentEntry) {
    // A pointer must lie past the first page, be a multiple of the page size, and have a whole
    // page inside the file. Example: 0x600 in a 0x800-byte file passes; 0x700 does not.
    if (off < kPageSize || off % kPageSize != 0 || uint64_t(off) + kPageSize > f.size()) {
      problem("node pointer " + hex(off) + " outside the file");
      return false;
    }
    // A page reached a second time returns false, which the callers pass up, so the whole walk
    // stops.
    if (!seen.insert(off).second) {
      problem("node " + hex(off) + " reached twice (a cycle or shared page)");
      return false;
    }
    if (depth > 32) {
      problem("tree deeper than 32 levels");
      return false;
    }
    uint8_t page[kPageSize];
    f.readRaw(off, page, kPageSize);
    Node n;
    LeafLayout lay;
    int keyBytes = 0;
    std::string err = decodeNode(page, keyLen, filler, n, &lay, &keyBytes);
    if (!err.empty()) {
      problem("node " + hex(off) + ": " + err);
      return false;
    }
    if (n.root() != isRoot)
      problem("node " + hex(off) + (isRoot ? " is the root but not marked so" : " is marked root"));
    if (n.leaf()) {
      // The 16-bit free-space field must match the space the decoded entries leave. Example: 10
      // entries of 3 bytes plus 100 key bytes leave 488 - 30 - 100 = 358.
      int free = le16(page + 12);
      // Other writers may store keys less compressed than we would; the
      // field must match what this page holds.
      int want = kLeafSpace - int(n.entries.size()) * lay.bytes - keyBytes;
      if (free != want)
        problem("leaf " + hex(off) + " free space is " + std::to_string(free) + ", should be " +
                std::to_string(want));
      // Each mask has the low bits of its width set, e.g. 12 record bits give 0xFFF. A width of 32
      // is handled apart because shifting 1u by 32 is undefined.
      uint32_t recMask = lay.recBits >= 32 ? 0xFFFFFFFFu : ((1u << lay.recBits) - 1);
      if (le32(page + 14) != recMask || page[18] != uint8_t((1u << lay.dupBits) - 1) ||
          page[19] != uint8_t((1u << lay.trailBits) - 1))
        problem("leaf " + hex(off) + " masks disagree with its bit counts");
      if (leafDepth < 0) leafDepth = depth;
      if (depth != leafDepth)
        problem("leaf " + hex(off) + " at depth " + std::to_string(depth) + ", others at " +
                std::to_string(leafDepth));
    } else if (n.entries.empty() && !isRoot) {
      problem("interior node " + hex(off) + " is empty");
    }
    if (parentEntry) {
      if (n.entries.empty())
        problem("node " + hex(off) + " is empty but its parent points to it");
      else if (n.entries.back().key != parentEntry->key ||
               n.entries.back().recno != parentEntry->recno)
        problem("interior entry for node " + hex(off) + " (record " +
                std::to_string(parentEntry->recno) +
                ") differs from the node's last entry (record " +
                std::to_string(n.entries.back().recno) + ")");
    }
    if (int(levels.size()) <= depth) levels.resize(size_t(depth) + 1);
    levels[size_t(depth)].emplace_back(off, n);
    if (n.leaf()) {
      for (const Entry& e : n.entries) out.entries.push_back(e);
      return true;
    }
    // Children are visited in entry order, so each level fills left to right and leaf entries
    // arrive in tree order.
    for (const Entry& e : n.entries)
      if (!visit(e.child, depth + 1, false, &e)) return false;
    return true;
  }
};

}  // namespace

TagCheck checkTag(File& f, uint32_t headerOff, const std::string& name, char type) {
  TagCheck out;
  uint8_t hb[kHeaderSize];
  if (uint64_t(headerOff) + kHeaderSize > f.size()) {
    out.problems.push_back("tag " + name + ": header " + hex(headerOff) + " outside the file");
    return out;
  }
  f.readRaw(headerOff, hb, kHeaderSize);
  Header h;
  std::string err = parseHeader(hb, h);
  if (!err.empty()) {
    out.problems.push_back("tag " + name + ": header: " + err);
    return out;
  }
  Walker w{f, name, type, h.keyLength, keyFiller(type), h.unique(), out, {}, {}, -1};
  bool whole = w.visit(h.root, 0, true, nullptr);
  // A walk that stopped early leaves levels and entries partial, so the chain and order checks are
  // skipped.
  if (!whole) return out;
  // Sibling chains of every level, left to right.
  for (auto& level : w.levels) {
    for (size_t i = 0; i < level.size(); ++i) {
      uint32_t wantLeft = i == 0 ? kNoPage : level[i - 1].first;
      uint32_t wantRight = i + 1 == level.size() ? kNoPage : level[i + 1].first;
      const Node& n = level[i].second;
      // 0 is accepted where no sibling is expected, as Tag's readers treat 0 as the end of a
      // chain.
      if (n.left != wantLeft && !(wantLeft == kNoPage && n.left == 0))
        w.problem("node " + hex(level[i].first) + " left sibling " + hex(n.left) + ", should be " +
                  hex(wantLeft));
      if (n.right != wantRight && !(wantRight == kNoPage && n.right == 0))
        w.problem("node " + hex(level[i].first) + " right sibling " + hex(n.right) +
                  ", should be " + hex(wantRight));
    }
  }
  for (size_t i = 1; i < out.entries.size(); ++i) {
    const Entry& a = out.entries[i - 1];
    const Entry& b = out.entries[i];
    // lessEntry is false for equal or backward pairs. A repeated key in a unique tag is checked
    // only when the order holds.
    if (!lessEntry(a, b))
      w.problem("key of record " + std::to_string(b.recno) + " out of order after record " +
                std::to_string(a.recno));
    else if (h.unique() && a.key == b.key)
      w.problem("unique tag holds key " + showKey(b.key, type) + " twice");
  }
  return out;
}

std::vector<std::string> compareKeys(const std::string& name, char type,
                                     const std::vector<Entry>& actual, const KeySet& expected) {
  std::vector<std::string> out;
  // Misplaced entries: same record, different key, show once as "key".
  size_t i = 0, j = 0;
  const size_t kl = size_t(expected.keyLength());
  auto expKey = [&](size_t k) { return std::string(expected.key(k), kl); };
  // Both lists are sorted by key, then record. Like a merge, the smaller side is reported and
  // advanced, and equal entries advance both. Example: actual (A,1),(B,2) and expected (A,1),(C,2)
  // match first; then B is reported as extra and C as missing.
  while (i < actual.size() || j < expected.size()) {
    int c;
    if (i == actual.size())
      c = 1;
    else if (j == expected.size())
      c = -1;
    else {
      Entry e{expKey(j), expected.recno(j), 0};
      c = lessEntry(actual[i], e) ? -1 : (lessEntry(e, actual[i]) ? 1 : 0);
    }
    if (c == 0) {
      ++i;
      ++j;
    } else if (c < 0) {
      out.push_back("tag " + name + ": record " + std::to_string(actual[i].recno) + " key " +
                    showKey(actual[i].key, type) + " is in the index but not in the table");
      ++i;
    } else {
      out.push_back("tag " + name + ": record " + std::to_string(expected.recno(j)) + " key " +
                    showKey(expKey(j), type) + " is missing from the index");
      ++j;
    }
  }
  return out;
}

}  // namespace tables::cdx
