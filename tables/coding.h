// Byte order of the numbers stored in our files, in one place. Tables and
// their headers, index pages and the .dbt memo header are little-endian;
// .fpt memo headers and the index change counter are big-endian. Every
// reader and writer of those files (the table layer, the index stack, the
// memo file, the tools that write tables) goes through these.
//
// Each function reads or writes exactly the bytes it names at `p` and does
// not care about alignment. REQUIRES: `p` points at that many bytes.
#pragma once
#include <cstdint>
#include <cstring>

namespace tables::coding {

inline uint16_t le16(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return uint16_t(b[0] | (b[1] << 8));
}
inline uint32_t le32(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}
inline uint64_t le64(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return uint64_t(le32(b)) | (uint64_t(le32(b + 4)) << 32);
}
inline uint32_t be32(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

inline uint64_t be64(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return (uint64_t(be32(b)) << 32) | uint64_t(be32(b + 4));
}

inline void put16(void* p, uint16_t v) {
  auto* b = static_cast<uint8_t*>(p);
  b[0] = uint8_t(v);
  b[1] = uint8_t(v >> 8);
}
inline void put32(void* p, uint32_t v) {
  auto* b = static_cast<uint8_t*>(p);
  for (int i = 0; i < 4; ++i) b[i] = uint8_t(v >> (8 * i));
}
inline void put64(void* p, uint64_t v) {
  auto* b = static_cast<uint8_t*>(p);
  put32(b, uint32_t(v));
  put32(b + 4, uint32_t(v >> 32));
}
inline void putBe32(void* p, uint32_t v) {
  auto* b = static_cast<uint8_t*>(p);
  for (int i = 0; i < 4; ++i) b[i] = uint8_t(v >> (24 - 8 * i));
}

inline void putBe64(void* p, uint64_t v) {
  auto* b = static_cast<uint8_t*>(p);
  putBe32(b, uint32_t(v >> 32));
  putBe32(b + 4, uint32_t(v));
}

// A stored IEEE double (B fields), little-endian like the rest.
inline double leDouble(const void* p) {
  uint64_t bits = le64(p);
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}
inline void putDouble(void* p, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  put64(p, bits);
}

}  // namespace tables::coding
