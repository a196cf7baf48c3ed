/*
 * Builds compound-index tags in bulk. A KeySet is sorted, then writeTree packs it into compact
 * leaves and stacks interior levels on top, and writeTag points a tag header and a directory entry
 * at the new tree. PageWriter appends the pages at the end of the file, buffered up to about a
 * megabyte, and patches each node's right-sibling pointer once the next node's offset is known.
 * The directory is itself a tag at offset 0: its keys are tag names and its record numbers are
 * header offsets. initBag makes an empty directory and readDirectory lists it.
 */
#include "tables/cdx_builder.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "tables/cdx_key_codec.h"
#include "tables/cdx_tag.h"
#include "tables/error.h"
#include "tables/xbase_text.h"

namespace tables::cdx {

// Sorts a permutation of indexes, not the keys themselves, then copies keys and record numbers
// into new buffers in that order, so the two arrays stay paired.
void KeySet::sort(bool unique) {
  size_t n = size();
  std::vector<uint32_t> idx(n);
  std::iota(idx.begin(), idx.end(), 0u);
  const size_t kl = size_t(keyLen_);
  const char* base = keys_.data();
  std::sort(idx.begin(), idx.end(), [&](uint32_t a, uint32_t b) {
    int c = std::memcmp(base + a * kl, base + b * kl, kl);
    if (c) return c < 0;
    // Equal keys fall back to record number, so with `unique` the copy loop keeps the lowest
    // record of each key.
    return recnos_[a] < recnos_[b];
  });
  std::vector<char> keys;
  keys.reserve(keys_.size());
  std::vector<uint32_t> recs;
  recs.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const char* k = base + idx[i] * kl;
    // Each key is compared with the last one kept, which the sort has made adjacent. For example,
    // keys A/3, A/7, B/1 keep A/3 and B/1.
    if (unique && !recs.empty() && std::memcmp(keys.data() + keys.size() - kl, k, kl) == 0)
      continue;
    keys.insert(keys.end(), k, k + kl);
    recs.push_back(recnos_[idx[i]]);
  }
  keys_.swap(keys);
  recnos_.swap(recs);
}

namespace {

// Writes pages sequentially from `start`, in large blocks.
class PageWriter {
 public:
  PageWriter(File& f, uint32_t start) : f_(f), next_(start) {}
  uint32_t nextOffset() const { return next_; }
  uint8_t* page() { return page_; }
  uint32_t emit() {
    buf_.insert(buf_.end(), page_, page_ + kPageSize);
    uint32_t off = next_;
    next_ += kPageSize;
    // The buffer goes to disk once it reaches 1 MiB. Offsets keep counting from `next_`, and
    // `bufStart_` moves to where the next buffered page will land.
    if (buf_.size() >= (1u << 20)) flush();
    return off;
  }
  // Rewrites a page already emitted (sibling pointers of the previous node).
  void patchRight(uint32_t off, uint32_t right) {
    // A page still in the buffer is patched in memory. One already flushed is patched in the file,
    // at byte 8 of the page (its right pointer).
    if (off >= bufStart_) {
      put32(buf_.data() + (off - bufStart_) + 8, right);
    } else {
      uint8_t b[4];
      put32(b, right);
      f_.writeRawAt(b, 4, uint64_t(off) + 8);
    }
  }
  void flush() {
    if (!buf_.empty()) f_.writeRawAt(buf_.data(), buf_.size(), bufStart_);
    bufStart_ = next_;
    buf_.clear();
  }

 private:
  File& f_;
  uint32_t next_;
  uint32_t bufStart_ = next_;
  std::vector<uint8_t> buf_;
  uint8_t page_[kPageSize];
};

struct Level {
  std::vector<uint32_t> off;
  std::vector<uint32_t> lastIndex;  // index (in KeySet) of each node's last entry
};

}  // namespace

uint32_t writeTree(File& f, const KeySet& keys, char type) {
  const int kl = keys.keyLength();
  const uint8_t filler = keyFiller(type);
  // The tree starts at the first page boundary at or past the current end of the file.
  uint32_t start = uint32_t((f.size() + kPageSize - 1) / kPageSize * kPageSize);
  PageWriter w(f, start);
  uint32_t maxRec = 0;
  for (size_t i = 0; i < keys.size(); ++i) maxRec = std::max(maxRec, keys.recno(i));
  // The widest record number sets the leaf layout, which fixes how many bits each entry gives to
  // the record, the shared prefix and the trailing filler.
  const LeafLayout lay = leafLayoutFor(kl, maxRec);
  const uint32_t recMask = lay.recBits >= 32 ? 0xFFFFFFFFu : ((1u << lay.recBits) - 1);

  Level leaves;
  size_t i = 0, n = keys.size();
  uint32_t prevOff = kNoPage;
  // A do-while, so an empty key set still writes one empty leaf, and that leaf becomes the root.
  do {
    uint8_t* p = w.page();
    std::memset(p, 0, kPageSize);
    int used = 0, count = 0, keyEnd = int(kPageSize), prevTrail = 0;
    const char* prev = nullptr;
    for (; i < n; ++i) {
      const char* k = keys.key(i);
      int t = 0;
      while (t < kl && uint8_t(k[kl - 1 - t]) == filler) ++t;
      int d = 0;
      if (prev) {
        // `d` counts the leading bytes shared with the previous key, limited to the non-filler
        // part of both. For example, "ABCD  " after "ABX   " gives d=2, t=2, and stores 2 bytes.
        int limit = std::min(kl - t, kl - prevTrail);
        while (d < limit && prev[d] == k[d]) ++d;
      }
      int stored = kl - d - t;
      if (used + lay.bytes + stored > kLeafSpace) break;
      used += lay.bytes + stored;
      // Key bytes fill the page from its end backward, while the fixed-size entries grow forward
      // after the leaf header. The leaf is full when the two would meet past kLeafSpace.
      keyEnd -= stored;
      std::memcpy(p + keyEnd, k + d, size_t(stored));
      uint64_t v = uint64_t(keys.recno(i)) | (uint64_t(d) << lay.recBits) |
                   (uint64_t(t) << (lay.recBits + lay.dupBits));
      uint8_t* e = p + kLeafHeaderSize + count * lay.bytes;
      for (int b = 0; b < lay.bytes; ++b) e[b] = uint8_t(v >> (8 * b));
      ++count;
      prev = k;
      prevTrail = t;
    }
    put16(p, kAttrLeaf);
    put16(p + 2, uint16_t(count));
    put32(p + 4, prevOff);
    put32(p + 8, kNoPage);
    put16(p + 12, uint16_t(kLeafSpace - used));
    put32(p + 14, recMask);
    p[18] = uint8_t((1u << lay.dupBits) - 1);
    p[19] = uint8_t((1u << lay.trailBits) - 1);
    p[20] = uint8_t(lay.recBits);
    p[21] = uint8_t(lay.dupBits);
    p[22] = uint8_t(lay.trailBits);
    p[23] = uint8_t(lay.bytes);
    uint32_t off = w.emit();
    if (prevOff != kNoPage) w.patchRight(prevOff, off);
    leaves.off.push_back(off);
    // Records the index of the leaf's last key, which its parent entry repeats.
    leaves.lastIndex.push_back(uint32_t(i ? i - 1 : 0));
    prevOff = off;
  } while (i < n);

  Level level = std::move(leaves);
  if (level.off.size() == 1) {
    // A single leaf is the root.
    w.flush();
    uint8_t attr[2];
    put16(attr, kAttrLeaf | kAttrRoot);
    f.writeRawAt(attr, 2, level.off[0]);
    return level.off[0];
  }
  const size_t cap = size_t(interiorCapacity(kl));
  while (level.off.size() > 1) {
    Level up;
    bool top = level.off.size() <= cap;
    // `top` is true when this level's nodes all fit in one node; that node is then flagged as the
    // root.
    size_t groups = (level.off.size() + cap - 1) / cap;
    prevOff = kNoPage;
    for (size_t g = 0; g < groups; ++g) {
      // Spread the children evenly over the nodes of this level.
      size_t from = g * level.off.size() / groups, to = (g + 1) * level.off.size() / groups;
      uint8_t* p = w.page();
      std::memset(p, 0, kPageSize);
      put16(p, top ? kAttrRoot : 0);
      put16(p + 2, uint16_t(to - from));
      put32(p + 4, prevOff);
      put32(p + 8, kNoPage);
      uint8_t* e = p + 12;
      // Each interior entry holds the child's last key, then that key's record number and the
      // child's offset, both big-endian, for kl+8 bytes in all.
      for (size_t c = from; c < to; ++c, e += kl + 8) {
        uint32_t li = level.lastIndex[c];
        std::memcpy(e, keys.key(li), size_t(kl));
        putBe32(e + kl, keys.recno(li));
        putBe32(e + kl + 4, level.off[c]);
      }
      uint32_t off = w.emit();
      if (prevOff != kNoPage) w.patchRight(prevOff, off);
      up.off.push_back(off);
      up.lastIndex.push_back(level.lastIndex[to - 1]);
      prevOff = off;
    }
    level = std::move(up);
  }
  w.flush();
  return level.off[0];
}

void initBag(File& f) {
  Header h;
  // The directory's root leaf lies right after the file header. Its 10-byte keys hold tag names,
  // and its layout allows record numbers (header offsets) up to 0xFFFF.
  h.root = kHeaderSize;
  h.keyLength = 10;
  h.options = kOptCompact | kOptCompound | kOptStructural;
  uint8_t buf[kHeaderSize + kPageSize];
  writeHeader(h, buf);
  Node dir;
  dir.attr = kAttrRoot | kAttrLeaf;
  LeafLayout lay = leafLayoutFor(10, 0xFFFF);
  encodeNode(dir, 10, ' ', buf + kHeaderSize, &lay);
  f.writeRawAt(buf, sizeof buf, 0);
}

std::vector<std::pair<std::string, uint32_t>> readDirectory(File& f) {
  // Opens the directory as a character tag whose header is at offset 0.
  Tag dir(f, 0, "", 'C');
  std::vector<std::pair<std::string, uint32_t>> out;
  Cursor c;
  for (bool ok = dir.first(c); ok; ok = dir.next(c)) {
    const Entry& e = dir.entry(c);
    out.emplace_back(std::string(rtrim(e.key)), e.recno);
  }
  return out;
}

void writeTag(File& f, const TagSpec& tagDef, const KeySet& keys) {
  if (tagDef.name.empty() || tagDef.name.size() > 10)
    fail("create index", f.path(),
         "el nombre de tag \"" + tagDef.name + "\" debe tener de 1 a 10 letras");
  if (tagDef.keyExpr.size() + tagDef.forExpr.size() + 2 > 512)
    fail("create index", f.path(),
         "las expresiones de clave y FOR del tag " + tagDef.name + " son demasiado largas");
  if (tagDef.keyLength < 1 || tagDef.keyLength > kMaxKeyLength)
    fail("create index", f.path(),
         "la clave del tag " + tagDef.name + " mide " + std::to_string(tagDef.keyLength) +
             " bytes (se admiten de 1 a 240)");
  std::string name = upperAscii(tagDef.name);
  Tag dir(f, 0, "", 'C');
  // Directory keys are the upper-cased name padded to 10 bytes, so a lookup by name ignores case.
  std::string dirKey = encodeText(name, 10);
  // Replacing: the tag keeps its header (and so its place among the
  // orders). The new tree is written and its header pointed at it before
  // the old tree's pages go to the free list, so that a failure half way
  // leaves the old tag whole.
  uint32_t hoff = 0;
  std::vector<uint32_t> oldPages;
  for (auto& [n, off] : readDirectory(f)) {
    if (n != name) continue;
    hoff = off;
    Tag oldTag(f, off, name, 'C');
    try {
      oldPages = oldTag.pages();
    } catch (const RuntimeError&) {
      oldPages.clear();  // a damaged old tree is left where it is, unreachable
    }
  }
  // No tag header lives at offset 0, because the file header is there, so a zero `hoff` means the
  // name was not found.
  bool added = hoff == 0;
  if (added) hoff = f.allocateHeader();
  uint32_t root = writeTree(f, keys, tagDef.type);
  Header h;
  h.root = root;
  h.keyLength = uint16_t(tagDef.keyLength);
  h.options = kOptCompact | kOptCompound | (tagDef.unique ? kOptUnique : 0);
  h.descending = tagDef.descending;
  h.keyExpr = tagDef.keyExpr;
  h.forExpr = tagDef.forExpr;
  f.putHeader(hoff, h);
  for (uint32_t p : oldPages) f.release(p);
  // The directory leaf's record numbers are header offsets; a bag beyond
  // 64 KiB needs the wider layout, which the leaf encoder chooses itself.
  if (added) dir.insert(dirKey, hoff);
}

}  // namespace tables::cdx
