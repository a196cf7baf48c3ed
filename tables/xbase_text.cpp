/*
 * Implements the xBase text conventions as free functions: Gregorian dates held as Julian day
 * numbers and converted to and from eight-digit and styled texts, numbers rounded half away from
 * zero and printed right-aligned, a fixed-point Decimal with int64 units, and CP850 conversion and
 * case mapping. Every path from text to a date ends in makeDate, which checks the calendar.
 * splitDate, dtos, dtoc and dayOfWeek treat a non-positive day number as the empty date. str
 * repeats the rounding of roundHalfAway, and Decimal::fromDouble calls it. The case tables are
 * built once, at static initialisation, from the ASCII letters plus a list of accented pairs.
 */
#include "tables/xbase_text.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace tables {

// ---- Dates -------------------------------------------------------------

static bool validYmd(int y, int m, int d) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Years 1..9999 only. A day of 0 is refused here; a day past the month's end is refused below.
  // Leap years are those divisible by 4 but not by 100, or divisible by 400: 1900 is not one, 2000
  // is.
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  int dim = kDays[m - 1];
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) dim = 29;
  return d <= dim;
}

Date makeDate(int y, int m, int d) {
  if (!validYmd(y, m, d)) return kEmptyDate;
  // Fliegel & Van Flandern, Gregorian calendar.
  int a = (14 - m) / 12;
  int yy = y + 4800 - a;
  int mm = m + 12 * a - 3;
  return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

void splitDate(Date jd, int* y, int* m, int* d) {
  if (jd <= 0) {
    *y = *m = *d = 0;
    return;
  }
  // Inverse of makeDate, in int64 so that 4*a cannot overflow. Tracing 2451545: a=2483589, b=67,
  // c=36465, dd=99, e=306, mm=10. That gives day 1, month 10+3-12 = 1, and year 6700+99-4800+1 =
  // 2000.
  int64_t a = int64_t(jd) + 32044;
  int64_t b = (4 * a + 3) / 146097;
  int64_t c = a - 146097 * b / 4;
  int64_t dd = (4 * c + 3) / 1461;
  int64_t e = c - 1461 * dd / 4;
  int64_t mm = (5 * e + 2) / 153;
  *d = int(e - (153 * mm + 2) / 5 + 1);
  *m = int(mm + 3 - 12 * (mm / 10));
  *y = int(100 * b + dd - 4800 + mm / 10);
}

int dayOfWeek(Date d) {
  if (d <= 0) return 0;
  // Example: 2451545 gives (2451546 % 7) + 1 = 7, which is Saturday.
  return int((int64_t(d) + 1) % 7) + 1;  // JDN 0 was a Monday; +1 shifts to Sunday=1
}

std::string dtos(Date d) {
  if (d <= 0) return std::string(8, ' ');
  int y, m, dd;
  splitDate(d, &y, &m, &dd);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, dd);
  return buf;
}

// Reads only the first eight bytes and ignores the rest. A digit-only but impossible date such as
// "20000230" still gives the empty date, because makeDate rejects it.
Date stod(std::string_view s) {
  if (s.size() < 8) return kEmptyDate;
  int v[8];
  for (int i = 0; i < 8; ++i) {
    if (s[i] < '0' || s[i] > '9') return kEmptyDate;
    v[i] = s[i] - '0';
  }
  int y = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3];
  return makeDate(y, v[4] * 10 + v[5], v[6] * 10 + v[7]);
}

DateStyle dateStyleFromFormat(std::string_view fmt) {
  DateStyle st;
  std::string f = upperAscii(fmt);
  // npos is the largest size_t, so a missing letter counts as coming last. For "YY.MM.DD" (Y 0, M
  // 3, D 6) the order is YMD. For "MM/DD/YYYY" Y is not first and M precedes D, so the order is
  // MDY.
  size_t pd = f.find('D'), pm = f.find('M'), py = f.find('Y');
  if (py != std::string::npos && py < pm && pm < pd)
    st.order = DateStyle::YMD;
  else if (pm != std::string::npos && pm < pd)
    st.order = DateStyle::MDY;
  else
    st.order = DateStyle::DMY;
  // The separator is the first character that is not D, M or Y. A format made of letters only
  // keeps the default '/'.
  for (char c : f)
    if (c != 'D' && c != 'M' && c != 'Y') {
      st.sep = c;
      break;
    }
  st.century = f.find("YYYY") != std::string::npos;
  return st;
}

std::string dtoc(Date d, const DateStyle& st) {
  int y = 0, m = 0, dd = 0;
  splitDate(d, &y, &m, &dd);
  char ys[8], ms[4], ds[4];
  // The empty date keeps the full width as blanks and still gets separators, e.g. "  /  /  " for
  // DMY without century.
  if (d <= 0) {
    std::snprintf(ys, sizeof ys, "%s", st.century ? "    " : "  ");
    std::snprintf(ms, sizeof ms, "  ");
    std::snprintf(ds, sizeof ds, "  ");
  } else {
    if (st.century)
      std::snprintf(ys, sizeof ys, "%04d", y);
    else
      std::snprintf(ys, sizeof ys, "%02d", y % 100);
    std::snprintf(ms, sizeof ms, "%02d", m);
    std::snprintf(ds, sizeof ds, "%02d", dd);
  }
  std::string out;
  const char* parts[3];
  switch (st.order) {
    case DateStyle::DMY:
      parts[0] = ds;
      parts[1] = ms;
      parts[2] = ys;
      break;
    case DateStyle::MDY:
      parts[0] = ms;
      parts[1] = ds;
      parts[2] = ys;
      break;
    default:
      parts[0] = ys;
      parts[1] = ms;
      parts[2] = ds;
      break;
  }
  out += parts[0];
  out += st.sep;
  out += parts[1];
  out += st.sep;
  out += parts[2];
  return out;
}

Date ctod(std::string_view s, const DateStyle& st) {
  int nums[3] = {0, 0, 0};
  int lens[3] = {0, 0, 0};
  int k = 0;
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  // Leading blanks are already skipped. A run of digits ends at any non-digit, and that character
  // is not checked against st.sep. A non-blank character before a field has a digit rejects the
  // text. Each field keeps at most six digits in its value, but lens counts them all.
  for (; i < s.size() && k < 3; ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      if (lens[k] < 6) nums[k] = nums[k] * 10 + (c - '0');
      ++lens[k];
    } else if (lens[k] > 0) {
      ++k;
    } else if (c != ' ') {
      return kEmptyDate;
    }
  }
  // Fewer than two field breaks, or a text ending in a separator such as "31/12/", gives the empty
  // date. The loop stops once a third break is seen, so anything after the year is ignored.
  if (k < 2 || (k == 2 && lens[2] == 0)) return kEmptyDate;
  int d, m, y, ylen;
  switch (st.order) {
    case DateStyle::DMY:
      d = nums[0];
      m = nums[1];
      y = nums[2];
      ylen = lens[2];
      break;
    case DateStyle::MDY:
      m = nums[0];
      d = nums[1];
      y = nums[2];
      ylen = lens[2];
      break;
    default:
      y = nums[0];
      m = nums[1];
      d = nums[2];
      ylen = lens[0];
      break;
  }
  // Only a year written with one or two digits goes into the pivot window. With pivot 1933, 99
  // gives 1999 and 32 gives 1932, which is below the pivot and so becomes 2032. "0099" has four
  // digits and stays year 99.
  if (ylen <= 2) {
    int century = st.pivot / 100 * 100;
    y += century;
    if (y < st.pivot) y += 100;
  }
  return makeDate(y, m, d);
}

// ---- Numbers -------------------------------------------------------------

static const double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8, 1e9,
                                1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};

// Non-finite values, more than 18 decimals and scaled magnitudes of 9e15 or more come back
// unchanged. Around 2^53 a double has no fraction left to round. The nudge is about 4e-15 relative
// plus 1e-12 absolute. copysign keeps the sign, so a tiny negative value gives -0.0.
double roundHalfAway(double n, int decimals) {
  if (!std::isfinite(n)) return n;
  if (decimals < 0) decimals = 0;
  if (decimals > 18) return n;
  double scaled = n * kPow10[decimals];
  if (std::fabs(scaled) >= 9e15) return n;
  // A value printed with 15 significant digits is what the program meant;
  // nudge by a few ulps so that 2.675 (stored as 2.67499999...) rounds up.
  double nudge = std::fabs(scaled) * 4e-15 + 1e-12;
  double r = std::floor(std::fabs(scaled) + 0.5 + nudge);
  return std::copysign(r / kPow10[decimals], n);
}

// The digits of a number already rounded to `decimals` places, written by
// hand: `units` is the rounded value times 10^decimals (an exact integer
// below 2^52, so the double nearest units/10^decimals prints back as these
// same digits through "%.*f"; larger ones go through printf).
static int writeFixed(uint64_t units, bool negative, int decimals, char* out) {
  // Digits are collected lowest first. Zeros are padded until there are more digits than decimals,
  // so units 5 with 2 decimals prints "0.05".
  char digits[24];
  int n = 0;
  do {
    digits[n++] = char('0' + units % 10);
    units /= 10;
  } while (units != 0);
  while (n <= decimals) digits[n++] = '0';  // at least one digit before the point
  int len = 0;
  if (negative) out[len++] = '-';
  for (int i = n - 1; i >= 0; --i) {
    out[len++] = digits[i];
    if (i == decimals && decimals > 0) out[len++] = '.';
  }
  return len;
}

std::string str(double n, int width, int decimals) {
  // A width of 0 or less becomes 10, and widths are capped at 255. Decimals are clamped to 0..18
  // so kPow10 stays in range.
  if (width <= 0) width = 10;
  if (width > 255) width = 255;
  if (decimals < 0) decimals = 0;
  if (decimals > 18) decimals = 18;
  if (!std::isfinite(n)) return std::string(width, '*');
  double scaled = std::fabs(n) * kPow10[decimals];
  // Fast path: the scaled magnitude is rounded to an integer unit count and written by hand. The
  // minus sign appears only when units is nonzero, so -0.001 with 2 decimals shows "0.00". A text
  // wider than width falls through to the printf path.
  if (scaled < 4e15) {
    // The rounding of roundHalfAway, kept as the integer it produces.
    double units = std::floor(scaled + 0.5 + (scaled * 4e-15 + 1e-12));
    char text[48];
    int len = writeFixed(uint64_t(units), units != 0 && n < 0, decimals, text);
    if (len <= width) {
      std::string s(size_t(width), ' ');
      std::memcpy(s.data() + (width - len), text, size_t(len));
      return s;
    }
  }
  double r = roundHalfAway(n, decimals);
  char buf[400];
  int len = std::snprintf(buf, sizeof buf, "%.*f", decimals, r);
  if (len < 0 || len >= int(sizeof buf)) return std::string(width, '*');
  std::string s(buf, len);
  if (s[0] == '-') {
    bool allZero = true;
    for (char c : s)
      if (c >= '1' && c <= '9') allZero = false;
    if (allZero) s.erase(0, 1);  // -0.00 shows as 0.00
  }
  // Shortens the decimals until the text fits. For 123.456 in width 5 with 2 decimals, "123.46" is
  // too wide; dot is 3, so 5-3-1 = 1 decimal gives "123.5". When only the integer part fits,
  // "%.0f" is used. When even that does not fit, the result is all asterisks.
  if (int(s.size()) > width) {
    // xBase drops decimals before giving up on a number whose integer part fits.
    size_t dot = s.find('.');
    if (dot != std::string::npos && int(dot) <= width) {
      std::snprintf(buf, sizeof buf, "%.*f", std::max(0, width - int(dot) - 1), r);
      s = buf;
      if (int(s.size()) > width) s = s.substr(0, dot);
      if (int(s.size()) <= width) return std::string(width - s.size(), ' ') + s;
    }
    return std::string(width, '*');
  }
  return std::string(width - s.size(), ' ') + s;
}

// The sign is read apart from the digits and applied at the end, and blanks between sign and
// digits are allowed: "- 5" gives -5. Reading stops at a second point or any other character, and
// at most 63 characters are kept.
double val(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
    neg = s[i] == '-';
    ++i;
    while (i < s.size() && s[i] == ' ') ++i;
  }
  char buf[64];
  size_t n = 0;
  bool dot = false, digits = false;
  for (; i < s.size() && n < sizeof buf - 1; ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      buf[n++] = c;
      digits = true;
    } else if (c == '.' && !dot) {
      buf[n++] = c;
      dot = true;
    } else {
      break;
    }
  }
  if (!digits) return 0;
  // Fast path for the usual field texts: up to 15 digits are an exact
  // integer, and dividing by an exact power of ten rounds correctly, giving
  // the same double as strtod.
  if (n <= 16) {
    static const double kPow10[] = {1e0, 1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7, 1e8,
                                    1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16};
    uint64_t mant = 0;
    int digitCount = 0, fracDigits = 0;
    bool inFrac = false;
    for (size_t k = 0; k < n; ++k) {
      if (buf[k] == '.') {
        inFrac = true;
        continue;
      }
      mant = mant * 10 + uint64_t(buf[k] - '0');
      ++digitCount;
      if (inFrac) ++fracDigits;
    }
    if (digitCount <= 15) {
      double v = double(mant) / kPow10[fracDigits];
      return neg ? -v : v;
    }
  }
  buf[n] = 0;
  double v = std::strtod(buf, nullptr);
  return neg ? -v : v;
}

// ---- Decimal ----------------------------------------------------------------

static int64_t pow10i(int e) {
  // 10^e by repeated multiplication; e of 0 or less gives 1.
  int64_t r = 1;
  while (e-- > 0) r *= 10;
  return r;
}

Decimal Decimal::fromDouble(double n, int scale) {
  Decimal d;
  d.scale = scale;
  // After roundHalfAway, the product with 10^scale can land just below the integer, e.g.
  // 12345.999999. Adding ±0.5 before the truncating cast yields the intended unit count.
  d.units = int64_t(roundHalfAway(n, scale) * kPow10[scale] + (n < 0 ? -0.5 : 0.5));
  return d;
}

Decimal Decimal::parse(std::string_view s, int scale) {
  Decimal d;
  d.scale = scale;
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  int64_t whole = 0, frac = 0;
  int fracDigits = 0;
  bool roundUp = false;
  // Only the first digit beyond scale decides rounding: 5 or more rounds up, and later digits are
  // ignored. The magnitude is rounded before the sign is applied, which is half away from zero.
  // "12.345" at scale 2 gives 1200+34+1 = 1235. "1.5" is padded to 150. Blank text gives 0.
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) whole = whole * 10 + (s[i] - '0');
  if (i < s.size() && s[i] == '.') {
    ++i;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      if (fracDigits < scale) {
        frac = frac * 10 + (s[i] - '0');
        ++fracDigits;
      } else if (fracDigits == scale) {
        roundUp = s[i] >= '5';
        ++fracDigits;
      }
    }
  }
  while (fracDigits < scale) {
    frac *= 10;
    ++fracDigits;
  }
  d.units = whole * pow10i(scale) + frac + (roundUp ? 1 : 0);
  if (neg) d.units = -d.units;
  return d;
}

// Divides by the double power table, so scale must be within 0..18.
double Decimal::toDouble() const { return double(units) / kPow10[scale]; }

Decimal Decimal::rescale(int ns) const {
  Decimal d;
  d.scale = ns;
  if (ns >= scale) {
    d.units = units * pow10i(ns - scale);
  } else {
    // Integer division truncates toward zero and % keeps the dividend's sign, so the doubled |r|
    // is compared to p. For 1235 going to scale 2: q=123, r=5, 10 ≥ 10, giving 124. -1235 gives
    // -124.
    int64_t p = pow10i(scale - ns);
    int64_t q = units / p, r = units % p;
    if (2 * (r < 0 ? -r : r) >= p) q += units < 0 ? -1 : 1;
    d.units = q;
  }
  return d;
}

int Decimal::compare(const Decimal& o) const {
  // Both sides are brought to the larger scale, which only multiplies, so no rounding affects the
  // result. The sum and difference below work the same way.
  int s = std::max(scale, o.scale);
  int64_t a = rescale(s).units, b = o.rescale(s).units;
  return a < b ? -1 : a > b ? 1 : 0;
}

Decimal Decimal::operator+(const Decimal& o) const {
  int s = std::max(scale, o.scale);
  return Decimal{rescale(s).units + o.rescale(s).units, s};
}

Decimal Decimal::operator-(const Decimal& o) const {
  int s = std::max(scale, o.scale);
  return Decimal{rescale(s).units - o.rescale(s).units, s};
}

std::string Decimal::toString(int width) const {
  int64_t a = units < 0 ? -units : units;
  int64_t p = pow10i(scale);
  std::string s = std::to_string(a / p);
  if (scale > 0) {
    // The fraction is left-padded with zeros to scale digits: units 1205 at scale 2 gives "12" +
    // ".05". The sign is prefixed after the absolute value is built.
    std::string f = std::to_string(a % p);
    s += '.' + std::string(scale - f.size(), '0') + f;
  }
  if (units < 0) s = '-' + s;
  if (int(s.size()) > width) return std::string(width, '*');
  return std::string(width - s.size(), ' ') + s;
}

// ---- Text ------------------------------------------------------------------

std::string_view rtrim(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0')) --n;
  return s.substr(0, n);
}

std::string_view ltrim(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return s.substr(i);
}

// Indexed by byte minus 0x80. utf8ToCp850 searches it in reverse, one entry at a time.
static const char32_t kCp850[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557,
    0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB,
    0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE, 0x00DE, 0x00DA, 0x00DB, 0x00D9,
    0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0};

// The console shows the control bytes as glyphs (code page 437 graphics).
static const char32_t kLowGlyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

char32_t cp850ToUnicode(unsigned char c) { return c < 0x80 ? c : kCp850[c - 0x80]; }

static void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

std::string cp850ToUtf8(std::string_view s, bool graphic) {
  std::string out;
  out.reserve(s.size() + s.size() / 4);
  for (unsigned char c : s) {
    if (graphic && c < 0x20)
      appendUtf8(out, kLowGlyphs[c]);
    else if (graphic && c == 0x7F)
      appendUtf8(out, 0x2302);
    else
      appendUtf8(out, cp850ToUnicode(c));
  }
  return out;
}

std::string utf8ToCp850(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    char32_t cp;
    int len;
    if (c < 0x80) {
      out += char(c);
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      len = 3;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      len = 4;
    } else {
      out += '?';
      ++i;
      continue;
    }
    // A sequence cut off at the end of the text gives a single '?' and ends the conversion.
    if (i + len > s.size()) {
      out += '?';
      break;
    }
    for (int k = 1; k < len; ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
    i += len;
    char r = '?';
    // Only bytes below 0x80 pass through as ASCII. A multi-byte sequence that decodes to an ASCII
    // code point is not in the table and gives '?'.
    for (int k = 0; k < 128; ++k)
      if (kCp850[k] == cp) {
        r = char(0x80 + k);
        break;
      }
    out += r;
  }
  return out;
}

std::string upperAscii(std::string_view s) {
  std::string r(s);
  // Bytes from 0x80 up, accented CP850 letters included, are left unchanged.
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return r;
}

// CP850 lower/upper pairs of the accented letters.
static const unsigned char kLowerUpper[][2] = {
    {0x87, 0x80}, {0x81, 0x9A}, {0x82, 0x90}, {0x83, 0xB6}, {0x84, 0x8E}, {0x85, 0xB7},
    {0x86, 0x8F}, {0x88, 0xD2}, {0x89, 0xD3}, {0x8A, 0xD4}, {0x8B, 0xD8}, {0x8C, 0xD7},
    {0x8D, 0xDE}, {0x91, 0x92}, {0x93, 0xE2}, {0x94, 0x99}, {0x95, 0xE3}, {0x96, 0xEA},
    {0x97, 0xEB}, {0x9B, 0x9D}, {0xA0, 0xB5}, {0xA1, 0xD6}, {0xA2, 0xE0}, {0xA3, 0xE9},
    {0xA4, 0xA5}, {0xC6, 0xC7}, {0xD0, 0xD1}, {0xE4, 0xE5}, {0xE7, 0xE8}, {0xEC, 0xED}};

struct CaseTables {
  unsigned char up[256], low[256];
  // Both tables start as identity. The ASCII letters are mapped next, then the accented pairs in
  // both directions. Bytes with no pair map to themselves.
  CaseTables() {
    for (int i = 0; i < 256; ++i) up[i] = low[i] = (unsigned char)i;
    for (int c = 'a'; c <= 'z'; ++c) {
      up[c] = (unsigned char)(c - 32);
      low[c - 32] = (unsigned char)c;
    }
    for (auto& p : kLowerUpper) {
      up[p[0]] = p[1];
      low[p[1]] = p[0];
    }
  }
};
static const CaseTables kCase;

std::string upperCp850(std::string_view s) {
  std::string r(s);
  // Converts byte for byte through the table, so the length never changes; lowerCp850 below works
  // the same way.
  for (char& c : r) c = char(kCase.up[(unsigned char)c]);
  return r;
}

std::string lowerCp850(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = char(kCase.low[(unsigned char)c]);
  return r;
}

}  // namespace tables
