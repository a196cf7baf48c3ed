// Fuzzes the index node decoder: any 512 bytes with any key length must
// decode to a node or an error text, never read outside the page; a node
// that decodes re-encodes (when it fits) to a page that decodes to the same
// entries.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tables/cdx_node.h"

using namespace tables::cdx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  int keyLen = 1 + data[0] % 240;
  uint8_t filler = (data[1] & 1) ? ' ' : 0;
  uint8_t page[kPageSize] = {};
  std::memcpy(page, data + 2, size - 2 < kPageSize ? size - 2 : kPageSize);
  Node n;
  LeafLayout lay;
  int keyBytes = 0;
  if (!decodeNode(page, keyLen, filler, n, &lay, &keyBytes).empty()) return 0;
  if (keyBytes < 0 || keyBytes > int(kPageSize)) __builtin_trap();
  for (const Entry& e : n.entries)
    if (int(e.key.size()) != keyLen) __builtin_trap();
  uint8_t out[kPageSize];
  if (!encodeNode(n, keyLen, filler, out)) return 0;
  Node back;
  if (!decodeNode(out, keyLen, filler, back).empty()) __builtin_trap();
  if (back.entries.size() != n.entries.size()) __builtin_trap();
  for (size_t i = 0; i < n.entries.size(); ++i) {
    if (back.entries[i].key != n.entries[i].key || back.entries[i].recno != n.entries[i].recno)
      __builtin_trap();
    if (!n.leaf() && back.entries[i].child != n.entries[i].child) __builtin_trap();
  }
  return 0;
}
