/*
 * Converts between the 1024-byte on-disk header block and the Header struct. parseHeader reads the
 * numbers at fixed offsets, checks the key length and the root offset, and takes the key and FOR
 * expressions from the 512-byte pool after the first page. writeHeader zeroes the block, lays the
 * same fields back, and sets or clears the FOR option bit according to whether a FOR expression is
 * present. Only the change counter is big-endian; readCounter and writeCounter handle it on raw
 * bytes.
 */
#include "tables/cdx_header.h"

#include <cstring>

#include "tables/cdx_key_codec.h"

namespace tables::cdx {

uint32_t readCounter(const uint8_t* p) { return be32(p + 8); }
void writeCounter(uint32_t c, uint8_t* p) { putBe32(p + 8, c); }

static std::string poolText(const uint8_t* pool, size_t from, size_t limit) {
  std::string s;
  for (size_t i = from; i < limit && pool[i]; ++i) s += char(pool[i]);
  return s;
}

std::string parseHeader(const uint8_t* p, Header& h) {
  h.root = le32(p);
  h.freeList = le32(p + 4);
  h.counter = readCounter(p);
  h.keyLength = le16(p + 12);
  h.options = p[14];
  h.signature = p[15];
  h.descending = le16(p + 502) != 0;
  uint16_t forLen = le16(p + 506);
  uint16_t keyLen = le16(p + 510);
  if (h.keyLength < 1 || h.keyLength > kMaxKeyLength)
    return "largo de clave fuera de rango: " + std::to_string(h.keyLength);
  if (h.root < kPageSize || h.root % kPageSize != 0)
    return "el puntero al primer nodo " + std::to_string(h.root) + " no es un nodo";
  const uint8_t* pool = p + 512;
  // The key expression starts the pool; the FOR expression follows it. Old
  // writers leave the lengths inconsistent, so the texts end at their NULs.
  h.keyExpr = poolText(pool, 0, 512);
  // The word at 510 is the key expression's length including its NUL, as writeHeader stores it.
  // When it is zero, the FOR text starts just after the key text's NUL; for key "NAME" that is
  // pool byte 5.
  size_t forStart = keyLen ? keyLen : h.keyExpr.size() + 1;
  // A FOR length of 0 or 1 (only the NUL) means there is no FOR expression.
  h.forExpr = forStart < 512 && forLen > 1 ? poolText(pool, forStart, 512) : std::string();
  return {};
}

void writeHeader(const Header& h, uint8_t* p) {
  std::memset(p, 0, kHeaderSize);
  put32(p, h.root);
  put32(p + 4, h.freeList);
  writeCounter(h.counter, p);
  put16(p + 12, h.keyLength);
  uint8_t opt = h.options;
  if (!h.forExpr.empty())
    opt |= kOptFor;
  else
    opt &= uint8_t(~kOptFor);
  p[14] = opt;
  p[15] = h.signature;
  put16(p + 502, h.descending ? 1 : 0);
  size_t kl = h.keyExpr.size() + 1, fl = h.forExpr.size() + 1;
  put16(p + 504, uint16_t(h.keyExpr.size()));
  put16(p + 506, uint16_t(fl));
  put16(p + 510, uint16_t(kl));
  std::memcpy(p + 512, h.keyExpr.data(), h.keyExpr.size());
  std::memcpy(p + 512 + kl, h.forExpr.data(), h.forExpr.size());
}

}  // namespace tables::cdx
