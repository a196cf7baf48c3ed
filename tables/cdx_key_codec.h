// Index keys as the compound index stores them: fixed-length byte strings
// that compare with memcmp in the order of the values they stand for.
//   C  the text, cut or padded with blanks to the key length
//   N  IEEE double, big-endian, sign bit flipped (positive) or every bit
//      inverted (negative); 8 bytes
//   D  the Julian day number as an N key; the empty date is day 0, which
//      sorts before every real date
//   L  one byte, "T" or "F"
//   I  (tables of the later 32-bit programs) a 4-byte integer, big-endian,
//      sign bit flipped
//   Y  (same) a currency field's key: an N key of its value (4 decimals)
//   T  (same) a datetime field's key: an N key of the Julian day number
//      plus the time of day as a fraction of the day; the empty datetime
//      is 0
// Trailing filler bytes (blank for C and L, NUL for the others) are what a
// compact leaf drops from the end of a key.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "tables/value.h"

namespace tables::cdx {

constexpr int kNumericKeyLength = 8;
constexpr int kMaxKeyLength = 240;

// Filler byte of a key type: ' ' for C and L, 0 for the binary ones.
inline unsigned char keyFiller(char type) {
  return (type == 'N' || type == 'D' || type == 'I' || type == 'Y' || type == 'T') ? 0 : ' ';
}

std::string encodeNumber(double n);  // 8 bytes; -0 is stored as +0
double decodeNumber(std::string_view key);
std::string encodeDate(Date d);
Date decodeDate(std::string_view key);
std::string encodeText(std::string_view s, int keyLen);
// Datetime keys: `day` a Julian day number (0: empty), `ms` milliseconds
// since midnight (0..86399999).
std::string encodeDateTime(Date day, uint32_t ms);
void decodeDateTime(std::string_view key, Date* day, uint32_t* ms);
// The key of a datetime field from its 8 stored bytes (little-endian Julian
// day number, then little-endian milliseconds since midnight).
std::string dateTimeFieldKey(std::string_view stored);

// Encodes a value for a key of `type` and `keyLen`. A value of another type
// is a RuntimeError naming `what` (the tag).
std::string encodeKey(const Value& v, char type, int keyLen, const std::string& what);

// The key of a seek: texts may be shorter than the key (a prefix search) and
// are never padded; longer texts are cut. Returns the bytes to compare with
// the first size() bytes of the keys.
std::string encodeSeekKey(const Value& v, char type, int keyLen, const std::string& what);

// A key shown as a technician reads it: C right-trimmed, N as a number
// without leading blanks, D as YYYYMMDD (blank when empty), L as T/F, I as
// an integer, Y as an amount with 4 decimals, T as a datetime.
std::string keyToText(std::string_view key, char type);

// Formats a double the shortest way that reads back as the same value.
std::string numberText(double n);
// A datetime as "YYYYMMDD HH:MM:SS", with ".mmm" when the milliseconds are
// not whole seconds; empty for the empty datetime.
std::string dateTimeText(Date day, uint32_t ms);
// A currency amount with its 4 decimals.
std::string currencyText(double n);

}  // namespace tables::cdx
