// The 1024-byte header of a compound index file and of each of its tags:
// root node, free list, change counter (file header only), key length,
// options, order, and the key and FOR expressions.
#pragma once
#include <cstdint>
#include <string>

namespace tables::cdx {

constexpr uint32_t kPageSize = 512;
constexpr uint32_t kHeaderSize = 1024;
constexpr uint32_t kNoPage = 0xFFFFFFFF;

// Option bits of byte 14.
constexpr uint8_t kOptUnique = 0x01;
constexpr uint8_t kOptFor = 0x08;
constexpr uint8_t kOptCompact = 0x20;
constexpr uint8_t kOptCompound = 0x40;
constexpr uint8_t kOptStructural = 0x80;

struct Header {
  uint32_t root = 0;
  uint32_t freeList = 0;   // 0 and 0xFFFFFFFF both mean empty
  uint32_t counter = 0;    // change counter, big-endian on disk (bytes 8-11)
  uint16_t keyLength = 0;
  uint8_t options = kOptCompact | kOptCompound;
  uint8_t signature = 1;
  bool descending = false;
  std::string keyExpr;
  std::string forExpr;

  bool unique() const { return options & kOptUnique; }
  bool hasFreeList() const { return freeList != 0 && freeList != kNoPage; }
};

// Parses 1024 bytes. Returns an empty string when the header is sound, else
// what is wrong with it.
std::string parseHeader(const uint8_t* p, Header& h);
// Writes the 1024 bytes of `h` (expressions must fit the 512-byte pool).
void writeHeader(const Header& h, uint8_t* p);

// The change counter of a file header as it lies in bytes 8-11.
uint32_t readCounter(const uint8_t* p);
void writeCounter(uint32_t c, uint8_t* p);

inline uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint32_t be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline void put16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void putBe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
}

}  // namespace tables::cdx
