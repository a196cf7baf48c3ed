#include "tables/cdx_key_codec.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "tables/error.h"
#include "tables/xbase_text.h"

namespace tables::cdx {

std::string encodeNumber(double n) {
  if (n == 0) n = 0;  // folds -0 into +0
  uint64_t bits;
  std::memcpy(&bits, &n, 8);
  if (bits & (uint64_t(1) << 63))
    bits = ~bits;
  else
    bits |= uint64_t(1) << 63;
  std::string k(8, '\0');
  for (int i = 0; i < 8; ++i) k[i] = char((bits >> (56 - 8 * i)) & 0xFF);
  return k;
}

double decodeNumber(std::string_view key) {
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i)
    bits = (bits << 8) | (i < int(key.size()) ? uint8_t(key[i]) : 0);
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
  if (!(n >= 0 && n < 1e8)) return kEmptyDate;
  return Date(std::llround(n));
}

std::string encodeText(std::string_view s, int keyLen) {
  std::string k(s.substr(0, size_t(keyLen)));
  k.resize(size_t(keyLen), ' ');
  return k;
}

[[noreturn]] static void mismatch(const Value& v, char type, const std::string& what) {
  fail("index key", what,
       std::string("key expression gives a ") + typeName(v.type()) + " value for a key of type " + type);
}

std::string encodeKey(const Value& v, char type, int keyLen, const std::string& what) {
  switch (type) {
    case 'C':
      if (!v.isText()) mismatch(v, type, what);
      return encodeText(v.str(), keyLen);
    case 'N':
      if (!v.isNumber()) mismatch(v, type, what);
      return encodeNumber(v.num());
    case 'D':
      if (!v.isDate()) mismatch(v, type, what);
      return encodeDate(v.date());
    case 'L':
      if (!v.isLogical()) mismatch(v, type, what);
      return encodeText(v.log() ? "T" : "F", keyLen);
    case 'I': {
      if (!v.isNumber()) mismatch(v, 'N', what);
      uint32_t u = uint32_t(int32_t(std::llround(v.num()))) ^ 0x80000000u;
      std::string k(4, '\0');
      for (int i = 0; i < 4; ++i) k[i] = char(u >> (24 - 8 * i));
      return k;
    }
  }
  fail("index key", what, std::string("unknown key type ") + type);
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

std::string keyToText(std::string_view key, char type) {
  switch (type) {
    case 'N':
      return numberText(decodeNumber(key));
    case 'D': {
      Date d = decodeDate(key);
      return d == kEmptyDate ? std::string() : dtos(d);
    }
    case 'I': {
      uint32_t u = 0;
      for (size_t i = 0; i < 4; ++i) u = (u << 8) | (i < key.size() ? uint8_t(key[i]) : 0);
      return std::to_string(int32_t(u ^ 0x80000000u));
    }
    default:
      return std::string(rtrim(key));
  }
}

}  // namespace tables::cdx
