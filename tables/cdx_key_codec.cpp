/*
 * Turns values into fixed-length byte keys whose memcmp order follows value order, and turns keys
 * back into values or readable text. Numbers, dates, datetimes and currency all go through
 * encodeNumber's 8-byte reordering of the IEEE bits. Integers use a 4-byte sign-flipped form, and
 * texts and logicals are blank-padded. encodeKey checks the value's type against the tag's type
 * and fails naming the tag. keyToText chooses the decoder by type and formats its result.
 */
#include "tables/cdx_key_codec.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tables/coding.h"
#include "tables/error.h"
#include "tables/xbase_text.h"

namespace tables::cdx {

std::string encodeNumber(double n) {
  if (n == 0) n = 0;  // folds -0 into +0
  uint64_t bits;
  std::memcpy(&bits, &n, 8);
  // Setting the sign bit puts positives above all negatives. Inverting every bit of a negative
  // reverses their order, since a larger magnitude has larger raw bits. For example, 1.0
  // (0x3FF0...) becomes 0xBFF0..., while -1.0 (0xBFF0...) becomes 0x400F..., which sorts lower.
  if (bits & (uint64_t(1) << 63))
    bits = ~bits;
  else
    bits |= uint64_t(1) << 63;
  std::string k(8, '\0');
  coding::putBe64(k.data(), bits);
  return k;
}

double decodeNumber(std::string_view key) {
  char whole[8] = {};  // a short key reads as if padded with zero bytes
  std::memcpy(whole, key.data(), std::min<size_t>(key.size(), 8));
  uint64_t bits = coding::be64(whole);
  // This undoes encodeNumber. A set top bit marks a positive that only had its sign bit set;
  // otherwise every bit was inverted.
  if (bits & (uint64_t(1) << 63))
    bits &= ~(uint64_t(1) << 63);
  else
    bits = ~bits;
  double n;
  std::memcpy(&n, &bits, 8);
  return n;
}

std::string encodeDate(Date d) { return encodeNumber(double(d)); }

Date decodeDate(std::string_view key) {
  double n = decodeNumber(key);
  // Values outside 0 to 1e8, including NaN, read as the empty date.
  if (!(n >= 0 && n < 1e8)) return kEmptyDate;
  // The day of a datetime key read as a date: the fraction is its time.
  return Date(std::floor(n));
}

constexpr uint32_t kMsPerDay = 86400000;

std::string encodeDateTime(Date day, uint32_t ms) {
  return encodeNumber(double(day) + double(ms) / kMsPerDay);
}

void decodeDateTime(std::string_view key, Date* day, uint32_t* ms) {
  double n = decodeNumber(key);
  *day = kEmptyDate;
  *ms = 0;
  if (!(n > 0 && n < 1e8)) return;
  double whole = std::floor(n);
  // A fraction a hair below one day rounds up to 86400000 ms. For example, 0.99999999999 times
  // 86400000 is 86399999.999, which rounds to 86400000; the branch below turns it into the next
  // day at 0 ms.
  int64_t t = std::llround((n - whole) * kMsPerDay);
  if (t >= int64_t(kMsPerDay)) {  // rounding reached the next midnight
    whole += 1;
    t = 0;
  }
  *day = Date(whole);
  *ms = uint32_t(t);
}

std::string dateTimeFieldKey(std::string_view stored) {
  // A record appended by a writer that blanks every field reads as empty.
  if (stored.find_first_not_of(' ') == std::string_view::npos) return encodeNumber(0);
  char whole[8] = {};
  std::memcpy(whole, stored.data(), std::min<size_t>(stored.size(), 8));
  // The first 4 stored bytes are a little-endian day number. A zero or negative day gives the
  // empty key 0. Milliseconds above 86399999 are clamped, so the fraction stays below one day.
  int32_t day = int32_t(coding::le32(whole));
  if (day <= 0) return encodeNumber(0);
  return encodeDateTime(day, std::min(coding::le32(whole + 4), kMsPerDay - 1));
}

std::string encodeText(std::string_view s, int keyLen) {
  std::string k(s.substr(0, size_t(keyLen)));
  k.resize(size_t(keyLen), ' ');
  return k;
}

[[noreturn]] static void mismatch(const Value& v, char type, const std::string& what) {
  fail("index key", what,
       std::string("la expresión de la clave da un valor de tipo ") + typeName(v.type()) +
           " para una clave de tipo " + type);
}

std::string encodeKey(const Value& v, char type, int keyLen, const std::string& what) {
  switch (type) {
    case 'C':
      if (!v.isText()) mismatch(v, type, what);
      return encodeText(v.str(), keyLen);
    case 'N':
    case 'Y':
      if (!v.isNumber()) mismatch(v, 'N', what);
      return encodeNumber(v.num());
    case 'D':
      if (!v.isDate()) mismatch(v, type, what);
      return encodeDate(v.date());
    case 'T':  // a date given for a datetime key: its midnight
      if (!v.isDate()) mismatch(v, 'D', what);
      return encodeDateTime(v.date(), 0);
    case 'L':
      if (!v.isLogical()) mismatch(v, type, what);
      return encodeText(v.log() ? "T" : "F", keyLen);
    case 'I': {
      if (!v.isNumber()) mismatch(v, 'N', what);
      // Rounds to the nearest integer, wraps it to 32 bits and flips the sign bit. So -1
      // (0xFFFFFFFF) becomes 0x7FFFFFFF and 0 becomes 0x80000000, which puts negatives first in
      // memcmp order.
      uint32_t u = uint32_t(int32_t(std::llround(v.num()))) ^ 0x80000000u;
      std::string k(4, '\0');
      coding::putBe32(k.data(), u);
      return k;
    }
  }
  fail("index key", what, std::string("tipo de clave desconocido: ") + type);
}

std::string encodeSeekKey(const Value& v, char type, int keyLen, const std::string& what) {
  if (type == 'C' && v.isText()) return v.str().substr(0, size_t(keyLen));
  // A date tag sought with a text in YYYYMMDD form or a numeric tag with a
  // text is a type mismatch, as in a full key.
  return encodeKey(v, type, keyLen, what);
}

std::string numberText(double n) {
  if (n == 0) return "0";
  char buf[64];
  // Tries precisions 1 to 17 and keeps the first text that parses back to the same double.
  // Seventeen significant digits always round-trip a double, so buf always ends up holding a text;
  // 0.1 stops at precision 1.
  for (int prec = 1; prec <= 17; ++prec) {
    std::snprintf(buf, sizeof buf, "%.*g", prec, n);
    if (std::strtod(buf, nullptr) == n) break;
  }
  std::string s = buf;
  // Plain notation for the magnitudes keys hold.
  if (s.find('e') != std::string::npos && std::fabs(n) < 1e15 && std::fabs(n) >= 1e-6) {
    std::snprintf(buf, sizeof buf, "%.6f", n);
    s = buf;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  return s;
}

std::string dateTimeText(Date day, uint32_t ms) {
  if (day == kEmptyDate && ms == 0) return {};
  char buf[32];
  // Splits milliseconds since midnight into hours, minutes and seconds. For example, 45296789 ms
  // gives 12:34:56, and the branch below adds ".789".
  std::snprintf(buf, sizeof buf, " %02u:%02u:%02u", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60);
  std::string s = dtos(day) + buf;
  if (ms % 1000) {
    std::snprintf(buf, sizeof buf, ".%03u", ms % 1000);
    s += buf;
  }
  return s;
}

std::string currencyText(double n) {
  char buf[64];
  // Folding -0 here prints "0.0000" rather than "-0.0000".
  std::snprintf(buf, sizeof buf, "%.4f", n == 0 ? 0.0 : n);
  return buf;
}

std::string keyToText(std::string_view key, char type) {
  switch (type) {
    case 'N':
      return numberText(decodeNumber(key));
    case 'Y':
      return currencyText(decodeNumber(key));
    case 'T': {
      Date d;
      uint32_t ms;
      decodeDateTime(key, &d, &ms);
      return dateTimeText(d, ms);
    }
    case 'D': {
      Date d = decodeDate(key);
      return d == kEmptyDate ? std::string() : dtos(d);
    }
    case 'I': {
      // A short key is padded with zero bytes. Flipping the sign bit back undoes the 'I' form that
      // encodeKey writes.
      char whole[4] = {};
      std::memcpy(whole, key.data(), std::min<size_t>(key.size(), 4));
      uint32_t u = coding::be32(whole);
      return std::to_string(int32_t(u ^ 0x80000000u));
    }
    default:
      // C and L keys, and any other type, show as their bytes with trailing blanks removed.
      return std::string(rtrim(key));
  }
}

}  // namespace tables::cdx
