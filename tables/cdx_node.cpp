/*
 * Decodes and encodes the 512-byte pages of the index tree. Interior nodes hold fixed-size
 * entries: the key, then a big-endian record number and child offset. Leaves pack each entry into
 * a few bytes holding the record number, the count of leading bytes shared with the previous key
 * and the count of trailing filler bytes. The remaining key bytes are stored downward from the
 * page end. leafLayoutFor picks those bit widths, leafBytes measures a run of entries in that
 * form, and encodeNode uses both to write a leaf or report that it does not fit.
 */
#include "tables/cdx_node.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tables::cdx {

static std::string fmtOff(uint32_t v) {
  char b[16];
  snprintf(b, sizeof b, "0x%X", v);
  return b;
}

// Each interior entry takes the key plus 8 bytes for the record number and the child offset.
int interiorCapacity(int keyLen) { return kInteriorSpace / (keyLen + 8); }

std::string decodeNode(const uint8_t* p, int keyLen, uint8_t filler, Node& out, LeafLayout* layout,
                       int* keyBytes) {
  out.attr = le16(p);
  unsigned n = le16(p + 2);
  out.left = le32(p + 4);
  out.right = le32(p + 8);
  // The entries (and their keys' storage) of a node decoded before are
  // reused: every field of each entry is set below.
  if (out.attr > 7) return "atributo de nodo desconocido: " + std::to_string(out.attr);
  if (!out.leaf()) {
    if (n > unsigned(interiorCapacity(keyLen)))
      return "el nodo interior tiene " + std::to_string(n) + " claves, no caben";
    out.entries.resize(n);
    const uint8_t* e = p + 12;
    for (unsigned i = 0; i < n; ++i, e += keyLen + 8) {
      Entry& en = out.entries[i];
      en.key.assign(reinterpret_cast<const char*>(e), size_t(keyLen));
      en.recno = be32(e + keyLen);
      en.child = be32(e + keyLen + 4);
      // A child must be a nonzero multiple of the page size.
      if (en.child < kPageSize || en.child % kPageSize != 0)
        return "el puntero a hijo " + fmtOff(en.child) + " no es un nodo";
    }
    return {};
  }
  // Bytes 20 to 23 give the bit widths of the record number, duplicate count and trailing count,
  // then the entry size. The masks encodeNode writes at 14 to 19 are not read back; they are
  // recomputed from these widths.
  LeafLayout lay{p[20], p[21], p[22], p[23]};
  if (layout) *layout = lay;
  if (lay.bytes < 1 || lay.bytes > 8 || lay.recBits + lay.dupBits + lay.trailBits > lay.bytes * 8 ||
      lay.recBits < 1 || lay.recBits > 32 || lay.dupBits > 8 || lay.trailBits > 8)
    return "formato de entradas de hoja imposible: " + std::to_string(lay.recBits) + "/" +
           std::to_string(lay.dupBits) + "/" + std::to_string(lay.trailBits) + "/" +
           std::to_string(lay.bytes);
  if (n * unsigned(lay.bytes) > unsigned(kLeafSpace))
    return "la hoja tiene " + std::to_string(n) + " claves, no caben";
  uint64_t recMask = lay.recBits >= 32 ? 0xFFFFFFFFull : ((uint64_t(1) << lay.recBits) - 1);
  uint64_t dupMask = (uint64_t(1) << lay.dupBits) - 1;
  uint64_t trailMask = (uint64_t(1) << lay.trailBits) - 1;
  out.entries.resize(n);
  // Keys sit in entry order from the page end downward: entry 0's stored bytes end at 512, and
  // entry 1's end just before them. If keyEnd falls below the end of the entry array, the two
  // areas overlap.
  int keyEnd = int(kPageSize);
  int entriesEnd = kLeafHeaderSize + int(n) * lay.bytes;
  const std::string* prev = nullptr;
  for (unsigned i = 0; i < n; ++i) {
    const uint8_t* e = p + kLeafHeaderSize + i * lay.bytes;
    uint64_t v = 0;
    // Each entry is little-endian, so byte 0 holds the lowest bits. The record number comes first,
    // then the duplicate count, then the trailing count.
    for (int b = lay.bytes - 1; b >= 0; --b) v = (v << 8) | e[b];
    Entry& en = out.entries[i];
    en.recno = uint32_t(v & recMask);
    en.child = 0;
    int dup = int((v >> lay.recBits) & dupMask);
    int trail = int((v >> (lay.recBits + lay.dupBits)) & trailMask);
    int stored = keyLen - dup - trail;
    // Shared bytes come from the previous key, so the first entry may have none. A dup plus trail
    // above the key length is impossible.
    if (stored < 0 || (dup > 0 && !prev))
      return "la entrada " + std::to_string(i) + " de la hoja tiene cuentas imposibles";
    keyEnd -= stored;
    if (keyEnd < entriesEnd) return "las claves de la hoja se superponen con sus entradas";
    // Each key is rebuilt at full length from the shared prefix, the stored bytes and trail filler
    // bytes. For example, with keyLen 8, previous "ABCD    " and stored "XY" with dup 2 and trail
    // 4, the key is "ABXY    ".
    en.key.resize(size_t(keyLen));
    if (dup) std::memcpy(en.key.data(), prev->data(), size_t(dup));
    std::memcpy(en.key.data() + dup, p + keyEnd, size_t(stored));
    std::memset(en.key.data() + dup + stored, filler, size_t(trail));
    prev = &en.key;
  }
  // Reports how many key bytes the leaf stores, from keyEnd to the page end.
  if (keyBytes) *keyBytes = int(kPageSize) - keyEnd;
  return {};
}

LeafLayout leafLayoutFor(int keyLen, uint32_t maxRecno) {
  LeafLayout l;
  // The dup and trail counts can reach keyLen, so each needs bit_width(keyLen) bits; keyLen 10
  // needs 4 each.
  l.dupBits = l.trailBits = std::bit_width(unsigned(keyLen));
  int recNeed = std::max(1, int(std::bit_width(maxRecno)));
  int total = recNeed + l.dupBits + l.trailBits;
  // An entry takes at least 3 bytes, and spare bits go to the record number. For example, keyLen
  // 10 and maxRecno 1000 give recNeed 10, total 18, 3 bytes and recBits 16.
  l.bytes = std::max(3, (total + 7) / 8);
  l.recBits = l.bytes * 8 - l.dupBits - l.trailBits;
  if (l.recBits > 32) l.recBits = 32;
  return l;
}

static int trailOf(const std::string& k, uint8_t filler) {
  int t = 0;
  for (int i = int(k.size()) - 1; i >= 0 && uint8_t(k[i]) == filler; --i) ++t;
  return t;
}

static int dupOf(const std::string& prev, int prevTrail, const std::string& k, int trail) {
  // The shared prefix stops before either key's trailing filler. Those bytes are rebuilt from the
  // trail count rather than stored, so they are never counted as duplicated.
  int limit = std::min(int(k.size()) - trail, int(prev.size()) - prevTrail);
  int d = 0;
  while (d < limit && prev[d] == k[d]) ++d;
  return d;
}

// Returns how many bytes entries from..to-1 would take in a leaf: each entry's fixed size plus its
// stored key bytes. As in encodeNode, the first entry counts no shared prefix.
int leafBytes(const std::vector<Entry>& e, size_t from, size_t to, int keyLen, uint8_t filler,
              const LeafLayout& lay) {
  int total = 0;
  int prevTrail = 0;
  for (size_t i = from; i < to; ++i) {
    int t = trailOf(e[i].key, filler);
    int d = i == from ? 0 : dupOf(e[i - 1].key, prevTrail, e[i].key, t);
    total += lay.bytes + keyLen - d - t;
    prevTrail = t;
  }
  return total;
}

bool encodeNode(const Node& n, int keyLen, uint8_t filler, uint8_t* p, const LeafLayout* layout) {
  std::memset(p, 0, kPageSize);
  put16(p, n.attr);
  put16(p + 2, uint16_t(n.entries.size()));
  put32(p + 4, n.left);
  put32(p + 8, n.right);
  if (!n.leaf()) {
    // Returns false when the node does not fit in three cases: too many interior entries, leaf
    // keys beyond kLeafSpace, or a record number above the layout's mask.
    if (int(n.entries.size()) > interiorCapacity(keyLen)) return false;
    uint8_t* e = p + 12;
    for (const Entry& en : n.entries) {
      std::memcpy(e, en.key.data(), size_t(keyLen));
      putBe32(e + keyLen, en.recno);
      putBe32(e + keyLen + 4, en.child);
      e += keyLen + 8;
    }
    return true;
  }
  LeafLayout lay;
  if (layout) {
    lay = *layout;
  } else {
    // Without a given layout, the widths are derived from the largest record number in the node.
    uint32_t maxRec = 0;
    for (const Entry& en : n.entries) maxRec = std::max(maxRec, en.recno);
    lay = leafLayoutFor(keyLen, maxRec);
  }
  int used = leafBytes(n.entries, 0, n.entries.size(), keyLen, filler, lay);
  if (used > kLeafSpace) return false;
  uint32_t recMask = lay.recBits >= 32 ? 0xFFFFFFFFu : ((1u << lay.recBits) - 1);
  // Bytes 12 and 13 hold the leaf's unused space, and 14 to 19 hold the record, dup and trail
  // masks.
  put16(p + 12, uint16_t(kLeafSpace - used));
  put32(p + 14, recMask);
  p[18] = uint8_t((1u << lay.dupBits) - 1);
  p[19] = uint8_t((1u << lay.trailBits) - 1);
  p[20] = uint8_t(lay.recBits);
  p[21] = uint8_t(lay.dupBits);
  p[22] = uint8_t(lay.trailBits);
  p[23] = uint8_t(lay.bytes);
  int keyEnd = int(kPageSize);
  int prevTrail = 0;
  for (size_t i = 0; i < n.entries.size(); ++i) {
    const Entry& en = n.entries[i];
    if (en.recno > recMask) return false;
    int t = trailOf(en.key, filler);
    int d = i == 0 ? 0 : dupOf(n.entries[i - 1].key, prevTrail, en.key, t);
    int stored = keyLen - d - t;
    keyEnd -= stored;
    std::memcpy(p + keyEnd, en.key.data() + d, size_t(stored));
    // Packs the fields in the same order decodeNode unpacks them: record number lowest, then dup,
    // then trail.
    uint64_t v = uint64_t(en.recno) | (uint64_t(d) << lay.recBits) |
                 (uint64_t(t) << (lay.recBits + lay.dupBits));
    uint8_t* e = p + kLeafHeaderSize + i * lay.bytes;
    for (int b = 0; b < lay.bytes; ++b) e[b] = uint8_t(v >> (8 * b));
    prevTrail = t;
  }
  return true;
}

}  // namespace tables::cdx
