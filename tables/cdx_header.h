// The 1024-byte header of a compound index file and of each of its tags:
// root node, free list, change counter (file header only), key length,
// options, order, and the key and FOR expressions.
#pragma once
#include <cstdint>
#include <string>

#include "tables/coding.h"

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
  uint32_t freeList = 0;  // 0 and 0xFFFFFFFF both mean empty
  uint32_t counter = 0;   // change counter, big-endian on disk (bytes 8-11)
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

// The index format's numbers are read and written through the shared
// byte-order helpers.
using coding::be32;
using coding::le16;
using coding::le32;
using coding::put16;
using coding::put32;
using coding::putBe32;

}  // namespace tables::cdx
