/*
 * Turns field values into record bytes and back, one field at a time, by the rules of record.h,
 * and reads fields through RecordView. encodeField refuses any value it cannot store exactly and
 * leaves memo texts to the caller, who writes the text to the memo file and then stores its block
 * with putMemoBlock. RecordView::get reads a memo through pending texts first, then the block
 * pointer and the memo file.
 */
#include "tables/record.h"

#include <cassert>
#include <cmath>
#include <cstring>

#include "tables/coding.h"
#include "tables/error.h"
#include "tables/memo_file.h"

namespace tables {

namespace {

// Fields whose blank is all zero bytes rather than spaces, the 4-byte memo pointer included.
bool binaryField(const FieldDef& f) {
  return f.type == 'I' || f.type == 'T' || f.type == 'Y' || f.type == 'B' || f.type == '0' ||
         (f.type == 'M' && f.length == 4);
}

[[noreturn]] void mismatch(const FieldDef& f, const Value& v, const std::string& path) {
  fail("replace", path,
       std::string("tipos distintos: el campo ") + f.name + " (" + f.type +
           ") recibe un valor de tipo " + v.typeLetter());
}

std::string shape(const FieldDef& f) {
  return "N(" + std::to_string(f.length) + "," + std::to_string(f.decimals) + ")";
}

// The STR() text of a number at the field's width and decimals. STR() drops
// decimals to make a wide number fit; a field must not: a value that would
// be stored different from itself rounded at the field's decimals (a cent
// lost) is refused like a number too wide. Dropping decimals that are zero
// changes nothing and stays.
void encodeNumber(const FieldDef& f, double n, char* p, const std::string& path) {
  if (!std::isfinite(n))
    fail("replace", path, CP("el campo ") + f.name + CP(" recibe un valor que no es un número"));
  std::string bytes = str(n, f.length, f.decimals);
  auto given = [&]() { return std::string(ltrim(str(n, 30, f.decimals))); };
  if (bytes.find('*') != std::string::npos)
    fail("replace", path,
         CP("desborde numérico: el campo ") + f.name + " " + shape(f) + " no admite " + given());
  // STR() with all its decimals puts the point at index length − decimals − 1: index 3 for N(6,2).
  // Any other character there means decimals were dropped to fit the width.
  const bool dropped = f.decimals > 0 && bytes[size_t(f.length - f.decimals - 1)] != '.';
  // Dropped decimals are accepted only when both texts, read at the field's decimals, give the
  // same Decimal; given() is the full-precision text at width 30.
  if (dropped && !(Decimal::parse(bytes, f.decimals) == Decimal::parse(given(), f.decimals)))
    fail("replace", path,
         CP("el campo ") + f.name + " " + shape(f) + " no admite " + given() +
             CP(" sin perder decimales (quedaría ") + std::string(ltrim(bytes)) + ")");
  std::memcpy(p, bytes.data(), size_t(f.length));
}

}  // namespace

void decodeField(const FieldDef& f, const char* p, Value& out) {
  assert(f.type != 'M');
  std::string_view s(p, size_t(f.length));
  switch (f.type) {
    case 'C':
      out.setText(s);
      break;
    case 'N':
    case 'F':
      out.setNumber(val(s));
      break;
    case 'D':
      out.setDate(stod(s));
      break;
    case 'L':
      // Any first byte other than T, t, Y or y reads as false, blanks included.
      out.setLogical(s[0] == 'T' || s[0] == 't' || s[0] == 'Y' || s[0] == 'y');
      break;
    case 'I':
      out.setNumber(double(int32_t(coding::le32(p))));
      break;
    case 'Y':
      // Currency is a signed 64-bit count of ten-thousandths.
      out.setNumber(double(int64_t(coding::le64(p))) / 10000.0);
      break;
    case 'B': {
      double d = coding::leDouble(p);
      // Non-finite doubles read as 0.
      out.setNumber(std::isfinite(d) ? d : 0.0);
      break;
    }
    case 'T': {
      int32_t day = int32_t(coding::le32(p));
      // Only the day number is read; a day of 0 or below is the empty date, and the milliseconds
      // are ignored.
      out.setDate(day > 0 ? day : kEmptyDate);
      break;
    }
    default:
      out.setText(s);
      break;
  }
}

void blankField(const FieldDef& f, char* p) {
  std::memset(p, binaryField(f) ? 0 : ' ', size_t(f.length));
}

bool encodeField(const FieldDef& f, const Value& v, char* p, const std::string& path) {
  if (v.isNil()) {
    blankField(f, p);
    return true;
  }
  switch (f.type) {
    case 'C': {
      if (!v.isText()) mismatch(f, v, path);
      const std::string& s = v.str();
      // Text longer than the field is cut at the field's width in bytes; a shorter text is padded
      // with blanks.
      size_t n = std::min(s.size(), size_t(f.length));
      std::memcpy(p, s.data(), n);
      std::memset(p + n, ' ', size_t(f.length) - n);
      return true;
    }
    case 'N':
    case 'F':
      if (!v.isNumber()) mismatch(f, v, path);
      encodeNumber(f, v.num(), p, path);
      return true;
    case 'D': {
      if (!v.isDate()) mismatch(f, v, path);
      std::string s = dtos(v.date());
      std::memcpy(p, s.data(), 8);
      return true;
    }
    case 'L':
      if (!v.isLogical()) mismatch(f, v, path);
      *p = v.log() ? 'T' : 'F';
      return true;
    case 'M':
      if (!v.isText()) mismatch(f, v, path);
      return false;
    case 'I': {
      if (!v.isNumber()) mismatch(f, v, path);
      double r = std::round(v.num());
      // The negated test also refuses NaN, which compares false both ways.
      if (!(r >= -2147483648.0 && r <= 2147483647.0))
        fail("replace", path, CP("desborde numérico: el campo ") + f.name);
      coding::put32(p, uint32_t(int32_t(r)));
      return true;
    }
    case 'Y': {
      if (!v.isNumber()) mismatch(f, v, path);
      double r = std::round(v.num() * 10000.0);
      // Refuses NaN and magnitudes near the int64 limit before the cast.
      if (!(std::fabs(r) < 9.2e18))
        fail("replace", path, CP("desborde numérico: el campo ") + f.name);
      coding::put64(p, uint64_t(int64_t(r)));
      return true;
    }
    case 'B':
      if (!v.isNumber()) mismatch(f, v, path);
      coding::putDouble(p, v.num());
      return true;
    case 'T':
      if (!v.isDate()) mismatch(f, v, path);
      // The milliseconds half is always written as 0.
      coding::put32(p, uint32_t(v.date()));
      coding::put32(p + 4, 0);
      return true;
    default:
      fail("replace", path,
           std::string("el campo ") + f.name + " de tipo " + f.type + " no se puede escribir");
  }
}

uint32_t memoBlock(const FieldDef& f, const char* p, const std::string& path) {
  assert(f.type == 'M');
  // 32-bit tables store the block as 4 little-endian bytes; other tables store decimal digits,
  // where leading blanks or NULs are allowed and an all-blank pointer is block 0.
  if (f.length == 4) return coding::le32(p);
  uint64_t n = 0;
  bool digits = false;
  for (int i = 0; i < f.length; ++i) {
    char c = p[i];
    // A blank or NUL after a digit breaks the number and counts as damage, as does any non-digit.
    if (c == ' ' || c == 0) {
      if (digits) fail("read", path, CP("puntero a memo dañado en el campo ") + f.name);
      continue;
    }
    if (c < '0' || c > '9') fail("read", path, CP("puntero a memo dañado en el campo ") + f.name);
    digits = true;
    n = n * 10 + uint64_t(c - '0');
  }
  if (n > 0xFFFFFFFFull) fail("read", path, CP("puntero a memo dañado en el campo ") + f.name);
  return uint32_t(n);
}

void putMemoBlock(const FieldDef& f, uint32_t block, char* p) {
  assert(f.type == 'M');
  if (f.length == 4) {
    coding::put32(p, block);
    return;
  }
  // Block 0 is written as all blanks, never as the digit 0.
  std::string s = block ? str(double(block), f.length, 0) : std::string(size_t(f.length), ' ');
  std::memcpy(p, s.data(), size_t(f.length));
}

// The name is matched after trimming trailing blanks and upper-casing; the first field with that
// name wins.
int RecordView::fieldIndex(std::string_view name) const {
  std::string up = upperAscii(rtrim(name));
  const auto& fs = *format_->fields;
  for (size_t i = 0; i < fs.size(); ++i)
    if (fs[i].name == up) return int(i);
  return -1;
}

void RecordView::get(int i, Value& out) const {
  assert(bytes_ && i >= 0 && i < fieldCount());
  const FieldDef& f = field(i);
  const char* p = bytes_ + f.offset;
  if (f.type != 'M') return decodeField(f, p, out);
  // A pending text for this field takes the place of the stored one, so a change not yet written
  // reads back as given.
  if (pending_)
    for (const auto& [field, text] : *pending_)
      if (field == i) {
        out.setText(text);
        return;
      }
  uint32_t b = memoBlock(f, p, format_->path);
  // Block 0 gives an empty text without needing a memo file.
  if (b == 0) {
    out.setText("");
    return;
  }
  if (!format_->memo)
    fail("memo", format_->memoPath.empty() ? format_->path : format_->memoPath,
         "falta el archivo memo");
  out.setText(format_->memo->read(b));
}

Decimal RecordView::decimal(int i) const {
  const FieldDef& f = field(i);
  if (f.type != 'N' && f.type != 'F')
    fail("field", format_->path, CP("el campo ") + f.name + CP(" no es numérico"));
  // Parses the raw field text rather than the decoded double, so the value keeps its exact
  // decimals.
  return Decimal::parse(raw(i), f.decimals);
}

}  // namespace tables
