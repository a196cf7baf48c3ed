/*
 * Implements a tag's B-tree on top of the File's decoded nodes. Reads go through node() and
 * changes through mut(). Searches start at the header's root and binary-search each interior node,
 * whose entries equal their children's last entries. Stepping past a leaf follows the leaf sibling
 * chain. insert and remove record the interior path as they descend and hand it to fixUp or
 * afterRemove, which walk it bottom-up: they split, merge or drop nodes and rewrite parent
 * entries. The header is cached along with the file's generation and reloaded when the generation
 * changes. setRoot writes it back and refreshes the cache.
 */
#include "tables/cdx_tag.h"

#include <algorithm>
#include <cstring>

#include "tables/cdx_key_codec.h"
#include "tables/error.h"

namespace tables::cdx {

namespace {
// Deepest tree any walk accepts. It bounds every descent loop, so a cyclic child pointer ends in
// damaged() instead of looping forever.
constexpr int kMaxDepth = 32;
}

// Returns -1, 0 or 1. Only the first key.size() bytes of the entry key are compared, so a shorter
// key acts as a prefix: equal bytes give 0 and the record number is ignored. Example: entry
// ("ABCD", 7) against "AB" gives 0; against ("ABCD", 9) it gives -1.
int compareEntry(const Entry& e, std::string_view key, uint32_t recno) {
  size_t n = std::min(key.size(), e.key.size());
  int c = std::memcmp(e.key.data(), key.data(), n);
  if (c) return c < 0 ? -1 : 1;
  if (key.size() < e.key.size()) return 0;
  if (e.recno == recno) return 0;
  return e.recno < recno ? -1 : 1;
}

// Strict order of two whole entries: key bytes, then record number. next and prev use it to
// require that each sibling step moves to greater entries.
static bool entryLess(const Entry& a, const Entry& b) {
  int c = std::memcmp(a.key.data(), b.key.data(), std::min(a.key.size(), b.key.size()));
  if (c) return c < 0;
  return a.recno < b.recno;
}

// The filler is derived once from the key type. The header is not read here; headerGen_ stays 0,
// so the first header() call loads it.
Tag::Tag(File& f, uint32_t headerOffset, std::string name, char type)
    : f_(f),
      headerOff_(headerOffset),
      name_(std::move(name)),
      type_(type),
      filler_(keyFiller(type)) {}

// damaged is declared noreturn, so every caller below treats the call as the end of the operation.
void Tag::damaged(const std::string& detail) { f_.damaged(name_, detail); }

const Header& Tag::header() {
  // Generation 0 means nothing has been loaded yet, so it forces a read even if the file also
  // reports 0.
  if (headerGen_ != f_.generation() || headerGen_ == 0) {
    header_ = f_.header(headerOff_, name_);
    // N and D keys have a fixed width, so any other stored key length means the header is damaged.
    if ((type_ == 'N' || type_ == 'D') && header_.keyLength != kNumericKeyLength)
      damaged("una clave de tipo " + std::string(1, type_) + " mide 8 bytes y el tag tiene " +
              std::to_string(header_.keyLength));
    headerGen_ = f_.generation();
  }
  return header_;
}

const Node& Tag::node(uint32_t off) { return f_.node(off, header().keyLength, filler_, name_); }
Node& Tag::mut(uint32_t off) { return f_.mutableNode(off, header().keyLength, filler_, name_); }

// Interior nodes are limited by entry count. A leaf is measured in the layout leafLayoutFor picks
// for its largest record number, which is the layout it would be written with, against the space
// left after the leaf header.
bool Tag::fits(const Node& n) {
  int kl = header().keyLength;
  if (!n.leaf()) return int(n.entries.size()) <= interiorCapacity(kl);
  uint32_t maxRec = 0;
  for (const Entry& e : n.entries) maxRec = std::max(maxRec, e.recno);
  return leafBytes(n.entries, 0, n.entries.size(), kl, filler_, leafLayoutFor(kl, maxRec)) <=
         kLeafSpace;
}

// ---- reading ---------------------------------------------------------------

uint32_t Tag::descend(std::string_view key, uint32_t recno, std::vector<Step>& path,
                      bool clampLast) {
  path.clear();
  uint32_t off = header().root;
  // depth counts interior levels passed; going past kMaxDepth is taken as a cycle.
  for (int depth = 0;; ++depth) {
    if (depth > kMaxDepth)
      damaged("árbol de más de " + std::to_string(kMaxDepth) + " niveles (¿un ciclo?)");
    const Node& n = node(off);
    if (n.leaf()) return off;
    if (n.entries.empty()) {
      // An empty interior root holds no keys at all, so there is no leaf to return.
      if (depth == 0) return 0;
      damaged("nodo interior vacío");
    }
    int i = 0, cnt = int(n.entries.size());
    // First entry at or after the target (entries are each child's maximum).
    int lo = 0, hi = cnt;
    // Lower bound: lo ends at the first entry not less than the target. Example: entries B, D, F
    // and target C: mid=1 (D) is not less, so hi=1; mid=0 (B) is less, so lo=1, and the search
    // follows D's child.
    while (lo < hi) {
      int mid = (lo + hi) / 2;
      if (compareEntry(n.entries[mid], key, recno) < 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    i = lo;
    // The target is greater than every entry. Readers get 0, since nothing lies at or after it.
    // Insertion instead goes into the last child, and fixUp later raises that child's parent
    // entry.
    if (i == cnt) {
      if (!clampLast) return 0;
      i = cnt - 1;
    }
    // Each step records the node and the chosen index, so parent entries can be rewritten
    // bottom-up.
    path.push_back({off, i});
    off = n.entries[i].child;
  }
}

bool Tag::lowerBound(std::string_view key, uint32_t recno, Cursor& c) {
  // seekPath_ is reused only to keep its allocation; lowerBound never reads the steps.
  uint32_t leaf = descend(key, recno, seekPath_, false);
  // Reset first so every failing return leaves an invalid cursor.
  c = Cursor{};
  if (!leaf) return false;
  const Node& n = node(leaf);
  // Same comparison inside the leaf. An index equal to the size means every entry is smaller.
  auto it = std::lower_bound(n.entries.begin(), n.entries.end(), 0,
                             [&](const Entry& e, int) { return compareEntry(e, key, recno) < 0; });
  c.leaf = leaf;
  c.index = int(it - n.entries.begin());
  if (c.index < int(n.entries.size())) return true;
  // The interior entry promised a match in this leaf; fall through to the
  // next leaf in case the tree was written by a program that keeps looser
  // interior keys.
  c.index = int(n.entries.size()) - 1;
  if (n.entries.empty()) {
    c = Cursor{};
    return false;
  }
  return next(c);
}

bool Tag::find(std::string_view key, uint32_t recno, Cursor& c) {
  if (!lowerBound(key, recno, c)) return false;
  const Entry& e = entry(c);
  // With a full-length key the lower bound is either the exact pair or the next greater entry, so
  // both key and record must be checked.
  if (e.recno == recno && e.key == key) return true;
  c = Cursor{};
  return false;
}

bool Tag::first(Cursor& c) {
  uint32_t off = header().root;
  for (int depth = 0;; ++depth) {
    if (depth > kMaxDepth)
      damaged("árbol de más de " + std::to_string(kMaxDepth) + " niveles (¿un ciclo?)");
    const Node& n = node(off);
    // Follows first children down to the leftmost leaf. If that leaf is empty, index -1 makes
    // next() skip straight to the sibling chain.
    if (n.leaf()) {
      c = Cursor{off, 0};
      if (!n.entries.empty()) return true;
      c.index = -1;
      return next(c);
    }
    if (n.entries.empty()) {
      c = Cursor{};
      return false;
    }
    off = n.entries.front().child;
  }
}

bool Tag::last(Cursor& c) {
  uint32_t off = header().root;
  for (int depth = 0;; ++depth) {
    if (depth > kMaxDepth)
      damaged("árbol de más de " + std::to_string(kMaxDepth) + " niveles (¿un ciclo?)");
    const Node& n = node(off);
    if (n.leaf()) {
      // Mirror of first(). If the rightmost leaf is empty, index 0 makes prev() fail its in-leaf
      // step and walk the left chain.
      c = Cursor{off, int(n.entries.size()) - 1};
      if (!n.entries.empty()) return true;
      c.index = 0;
      return prev(c);
    }
    if (n.entries.empty()) {
      c = Cursor{};
      return false;
    }
    off = n.entries.back().child;
  }
}

const Entry& Tag::entry(const Cursor& c) {
  const Node& n = node(c.leaf);
  // The index is checked against the leaf as it is decoded now, since the leaf may have changed
  // after the cursor was set.
  if (c.index < 0 || c.index >= int(n.entries.size())) damaged("cursor fuera de su hoja");
  return n.entries[size_t(c.index)];
}

bool Tag::next(Cursor& c) {
  if (!c.valid()) return false;
  const Node* n = &node(c.leaf);
  if (c.index + 1 < int(n->entries.size())) {
    ++c.index;
    return true;
  }
  // Along the sibling chain, skipping empty leaves. Every step must move to
  // greater entries; anything else is a damaged chain (a cycle would loop).
  const Entry* lastSeen = n->entries.empty() ? nullptr : &n->entries.back();
  Entry keep;
  if (lastSeen) keep = *lastSeen;
  bool haveKeep = lastSeen != nullptr;
  // The file holds at most size / page-size pages, so more steps than that plus one means a cycle.
  // Example: a 5120-byte file allows 11 steps.
  uint64_t steps = 0, limit = f_.size() / kPageSize + 1;
  uint32_t off = n->right;
  // Both kNoPage and 0 end a sibling chain.
  while (off != kNoPage && off != 0) {
    if (++steps > limit) damaged("cadena de hermanos más larga que el archivo (un ciclo)");
    const Node& s = node(off);
    if (!s.leaf()) damaged("el hermano de una hoja no es una hoja");
    if (!s.entries.empty()) {
      if (haveKeep && !entryLess(keep, s.entries.front()))
        damaged("la cadena de hermanos retrocede en el nodo " + std::to_string(off));
      c = Cursor{off, 0};
      return true;
    }
    off = s.right;
  }
  c = Cursor{};
  return false;
}

bool Tag::prev(Cursor& c) {
  if (!c.valid()) return false;
  const Node* n = &node(c.leaf);
  // Mirror of next(): the copied first entry must be greater than the last entry of the leaf found
  // to the left.
  if (c.index > 0 && c.index - 1 < int(n->entries.size())) {
    --c.index;
    return true;
  }
  Entry keep;
  bool haveKeep = !n->entries.empty();
  if (haveKeep) keep = n->entries.front();
  uint64_t steps = 0, limit = f_.size() / kPageSize + 1;
  uint32_t off = n->left;
  while (off != kNoPage && off != 0) {
    if (++steps > limit) damaged("cadena de hermanos más larga que el archivo (un ciclo)");
    const Node& s = node(off);
    if (!s.leaf()) damaged("el hermano de una hoja no es una hoja");
    if (!s.entries.empty()) {
      if (haveKeep && !entryLess(s.entries.back(), keep))
        damaged("la cadena de hermanos retrocede en el nodo " + std::to_string(off));
      c = Cursor{off, int(s.entries.size()) - 1};
      return true;
    }
    off = s.left;
  }
  c = Cursor{};
  return false;
}

std::vector<uint32_t> Tag::pages() {
  std::vector<uint32_t> out;
  // Depth-first walk with an explicit stack of (page, depth). The depth bound and the page-count
  // bound turn a cycle into damage instead of endless growth.
  std::vector<std::pair<uint32_t, int>> stack{{header().root, 0}};
  uint64_t limit = f_.size() / kPageSize + 1;
  while (!stack.empty()) {
    auto [off, depth] = stack.back();
    stack.pop_back();
    if (depth > kMaxDepth || out.size() > limit) damaged("el árbol tiene un ciclo");
    out.push_back(off);
    const Node& n = node(off);
    if (!n.leaf())
      for (const Entry& e : n.entries) stack.push_back({e.child, depth + 1});
  }
  return out;
}

// ---- maintenance -----------------------------------------------------------

void Tag::setRoot(uint32_t off) {
  // Writes the new root into the header and updates the cached copy and its generation, so
  // header() does not reload.
  Header h = header();
  h.root = off;
  f_.putHeader(headerOff_, h);
  header_ = h;
  headerGen_ = f_.generation();
}

void Tag::insert(const std::string& key, uint32_t recno) {
  if (int(key.size()) != header().keyLength) damaged("clave de largo equivocado");
  std::vector<Step> path;
  // clampLast lets a key above every entry land in the last leaf.
  uint32_t leaf = descend(key, recno, path, true);
  const Node& rn = node(leaf);
  auto pos = std::lower_bound(rn.entries.begin(), rn.entries.end(), 0,
                              [&](const Entry& e, int) { return compareEntry(e, key, recno) < 0; });
  // An identical (key, record) pair is already present, so insert does nothing.
  if (pos != rn.entries.end() && pos->recno == recno && pos->key == key) return;
  if (header().unique()) {
    Cursor c;
    // Record 0 sorts first, so this finds the first entry with this key, whatever its record, and
    // a unique tag keeps only that one.
    if (lowerBound(key, 0, c) && entry(c).key == key) return;
  }
  // The position becomes an index because the iterator points into the node read through node(),
  // while the change goes through mut().
  size_t at = size_t(pos - rn.entries.begin());
  Node& n = mut(leaf);
  n.entries.insert(n.entries.begin() + long(at), Entry{key, recno, 0});
  // The leaf may now overflow or have a new last entry; fixUp handles both up the recorded path.
  fixUp(path, leaf);
}

// The node at `off` changed: split it when it overflows, then carry its new
// last entry (and a new sibling) up the path.
void Tag::fixUp(std::vector<Step>& path, uint32_t off) {
  int kl = header().keyLength;
  for (;;) {
    uint32_t newOff = 0;
    if (!fits(node(off))) {
      Node& n = mut(off);
      size_t cnt = n.entries.size();
      // An interior node splits at half its entries. A leaf's split point is then adjusted by
      // bytes, since keys compress unevenly.
      size_t mid = cnt / 2;
      if (n.leaf()) {
        uint32_t maxRec = 0;
        for (const Entry& e : n.entries) maxRec = std::max(maxRec, e.recno);
        LeafLayout lay = leafLayoutFor(kl, maxRec);
        while (mid > 1 && leafBytes(n.entries, 0, mid, kl, filler_, lay) > kLeafSpace) --mid;
        while (mid + 1 < cnt && leafBytes(n.entries, mid, cnt, kl, filler_, lay) > kLeafSpace)
          ++mid;
      }
      Node right;
      // The new right node keeps the leaf or interior kind but never the root flag. It is linked
      // between this node and its old right neighbour.
      right.attr = uint16_t(n.attr & ~kAttrRoot);
      right.entries.assign(std::make_move_iterator(n.entries.begin() + long(mid)),
                           std::make_move_iterator(n.entries.end()));
      n.entries.resize(mid);
      right.left = off;
      right.right = n.right;
      bool wasRoot = n.root();
      n.attr = uint16_t(n.attr & ~kAttrRoot);
      uint32_t oldRight = n.right;
      newOff = f_.allocate(std::move(right), kl, filler_);
      Node& left = mut(off);  // allocate may have moved nothing, but re-fetch to be safe
      left.right = newOff;
      // The old right neighbour's left pointer must now name the new node, or prev() would skip
      // it.
      if (oldRight != kNoPage && oldRight != 0) mut(oldRight).left = newOff;
      // Splitting the root grows the tree one level: the new root gets two entries, each the last
      // entry of one half, and there is no parent left to update.
      if (wasRoot) {
        Node root;
        root.attr = kAttrRoot;
        const Node& l = node(off);
        const Node& r = node(newOff);
        root.entries.push_back(Entry{l.entries.back().key, l.entries.back().recno, off});
        root.entries.push_back(Entry{r.entries.back().key, r.entries.back().recno, newOff});
        uint32_t rootOff = f_.allocate(std::move(root), kl, filler_);
        setRoot(rootOff);
        return;
      }
    }
    // No path is left: this is the root and it did not split.
    if (path.empty()) return;
    Step st = path.back();
    path.pop_back();
    const Node& child = node(off);
    const Node& parent = node(st.off);
    if (st.index >= int(parent.entries.size())) damaged("camino perdido durante una actualización");
    const Entry& pe = parent.entries[size_t(st.index)];
    // If the parent entry already equals the child's last entry and no sibling was added, nothing
    // above can change.
    bool same = child.entries.empty() ||
                (pe.recno == child.entries.back().recno && pe.key == child.entries.back().key);
    if (same && !newOff) return;
    Node& p = mut(st.off);
    if (!child.entries.empty()) {
      p.entries[size_t(st.index)].key = child.entries.back().key;
      p.entries[size_t(st.index)].recno = child.entries.back().recno;
    }
    // The new right node's entry goes just after its left half's entry, which keeps the parent in
    // key order.
    if (newOff) {
      const Node& r = node(newOff);
      p.entries.insert(p.entries.begin() + st.index + 1,
                       Entry{r.entries.back().key, r.entries.back().recno, newOff});
    }
    // The parent may now overflow or have a new last entry, so the loop repeats one level up.
    off = st.off;
  }
}

bool Tag::remove(const std::string& key, uint32_t recno) {
  std::vector<Step> path;
  // Without clamping, a key beyond every entry cannot be present.
  uint32_t leaf = descend(key, recno, path, false);
  if (!leaf) return false;
  const Node& rn = node(leaf);
  auto pos = std::lower_bound(rn.entries.begin(), rn.entries.end(), 0,
                              [&](const Entry& e, int) { return compareEntry(e, key, recno) < 0; });
  // Only the exact (key, record) pair is removed.
  if (pos == rn.entries.end() || pos->recno != recno || pos->key != key) return false;
  size_t at = size_t(pos - rn.entries.begin());
  Node& n = mut(leaf);
  n.entries.erase(n.entries.begin() + long(at));
  afterRemove(path, leaf);
  return true;
}

// The node at `off` lost an entry: drop it when empty, merge it with its
// right neighbour under the same parent when both fit one page, keep the
// parent's entries equal to the children's last entries, and shrink the
// tree when the root is left with one child.
void Tag::afterRemove(std::vector<Step>& path, uint32_t off) {
  for (;;) {
    const Node& n = node(off);
    if (path.empty()) {
      // The root.
      if (!n.leaf() && n.entries.empty()) {
        Node& r = mut(off);
        r.attr = kAttrRoot | kAttrLeaf;
        r.left = r.right = kNoPage;
        return;
      }
      // A root with one child hands the root role to that child and releases its own page. The
      // loop then rechecks the new root, which may also have a single child.
      if (!n.leaf() && n.entries.size() == 1) {
        uint32_t child = n.entries.front().child;
        Node& c = mut(child);
        c.attr |= kAttrRoot;
        c.left = c.right = kNoPage;
        setRoot(child);
        f_.release(off);
        off = child;
        continue;
      }
      return;
    }
    Step st = path.back();
    path.pop_back();
    // An emptied node is unlinked from both siblings, released, and its parent entry erased. The
    // parent is then processed as having lost an entry.
    if (n.entries.empty()) {
      uint32_t l = n.left, r = n.right;
      if (l != kNoPage && l != 0) mut(l).right = r;
      if (r != kNoPage && r != 0) mut(r).left = l;
      f_.release(off);
      Node& p = mut(st.off);
      p.entries.erase(p.entries.begin() + st.index);
      off = st.off;
      continue;
    }
    bool changed = false;
    const Node& parent = node(st.off);
    // Only the next entry of the same parent is considered, and only when it names this node's
    // right sibling of the same kind.
    if (st.index + 1 < int(parent.entries.size())) {
      uint32_t rOff = parent.entries[size_t(st.index) + 1].child;
      const Node& rn = node(rOff);
      // The two nodes are copied into one only when they might fit: in a
      // leaf every entry takes at least its layout's fixed bytes.
      bool mayFit = rn.leaf() == n.leaf() && n.right == rOff;
      if (mayFit && n.leaf()) {
        uint32_t maxRec = 0;
        for (const Entry& e : n.entries) maxRec = std::max(maxRec, e.recno);
        for (const Entry& e : rn.entries) maxRec = std::max(maxRec, e.recno);
        const int kl = header().keyLength;
        // This is a cheap lower bound, since each entry costs at least the layout's fixed bytes.
        // Example: with 4-byte entries, 70 + 60 entries need 520 > 488 bytes, so nothing is
        // copied.
        mayFit = (n.entries.size() + rn.entries.size()) * size_t(leafLayoutFor(kl, maxRec).bytes) <=
                 size_t(kLeafSpace);
      }
      Node merged;
      if (mayFit) {
        merged.attr = n.attr;
        merged.entries = n.entries;
        merged.entries.insert(merged.entries.end(), rn.entries.begin(), rn.entries.end());
      }
      // fits() checks the exact size including stored key bytes. On success this node takes the
      // right node's entries and its right link, and the right page is released.
      if (mayFit && fits(merged)) {
        uint32_t rr = rn.right;
        Node& m = mut(off);
        m.entries = std::move(merged.entries);
        m.right = rr;
        if (rr != kNoPage && rr != 0) mut(rr).left = off;
        f_.release(rOff);
        Node& p = mut(st.off);
        p.entries.erase(p.entries.begin() + st.index + 1);
        changed = true;
      }
    }
    const Node& child = node(off);
    const Node& par = node(st.off);
    const Entry& pe = par.entries[size_t(st.index)];
    // After a removal or a merge the child's last entry may have moved, and the parent entry must
    // equal it.
    if (pe.recno != child.entries.back().recno || pe.key != child.entries.back().key) {
      Node& p = mut(st.off);
      p.entries[size_t(st.index)].key = child.entries.back().key;
      p.entries[size_t(st.index)].recno = child.entries.back().recno;
      changed = true;
    }
    // If the parent is unchanged, no higher level can be affected.
    if (!changed) return;
    off = st.off;
  }
}

}  // namespace tables::cdx
