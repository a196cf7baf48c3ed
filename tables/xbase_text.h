// The xBase conventions for dates, numbers shown as text, text turned into
// numbers, and the CP850 code page. Pure functions; the settings they depend
// on (date format, two-digit-year pivot, century) are passed in.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "tables/value.h"

namespace tables {

// ---- Dates -------------------------------------------------------------
// Julian day number of a Gregorian calendar date; 0 when the date is not
// valid (month 13, 30 February, year 0, ...).
Date makeDate(int year, int month, int day);
// Splits a date; the empty date gives 0/0/0.
void splitDate(Date d, int* year, int* month, int* day);
// Day of week, 1 = Sunday .. 7 = Saturday (DOW()); 0 for the empty date.
int dayOfWeek(Date d);

// "YYYYMMDD"; the empty date gives eight blanks (DTOS()).
std::string dtos(Date d);
// Eight-digit year-month-day text to a date; anything else gives the empty
// date (STOD(), and how the D field bytes are read).
Date stod(std::string_view s);

// How dates are shown and read: the order of day, month and year, the
// separator, whether the century is shown, and the 100-year window into
// which two-digit years are read (pivot 1933 reads 33..99 as 1933..1999
// and 00..32 as 2000..2032).
struct DateStyle {
  enum Order : uint8_t { DMY, MDY, YMD } order = DMY;
  char sep = '/';
  bool century = false;
  int pivot = 1933;
};
DateStyle dateStyleFromFormat(std::string_view fmt);  // "DD/MM/YY", "MM/DD/YYYY", "YY.MM.DD"...
std::string dtoc(Date d, const DateStyle& st);        // empty date gives blanks "  /  /  "
Date ctod(std::string_view s, const DateStyle& st);   // bad or blank text gives the empty date

// ---- Numbers -------------------------------------------------------------
// STR(): right-aligned in `width`, rounded half away from zero to `decimals`,
// asterisks when it does not fit. Rounding is decimal: 2.675 with 2 decimals
// gives "2.68" although the binary double is slightly below.
std::string str(double n, int width = 10, int decimals = 0);
// Rounds half away from zero to `decimals` places, compensating binary noise.
double roundHalfAway(double n, int decimals);
// VAL(): skips leading blanks, reads an optional sign, digits and one decimal
// point up to the first other character; no digits gives 0.
double val(std::string_view s);

// ---- Exact decimal amounts -------------------------------------------------
// A fixed-point amount: units of 10^-scale. Money with 2 decimals is summed
// and compared this way, never as doubles.
struct Decimal {
  int64_t units = 0;
  int scale = 0;
  static Decimal fromDouble(double n, int scale);       // rounds half away from zero
  static Decimal parse(std::string_view s, int scale);  // field text; blanks give 0
  double toDouble() const;
  Decimal rescale(int newScale) const;    // rounds half away from zero
  std::string toString(int width) const;  // STR()-style, asterisks when too wide
  friend bool operator==(const Decimal& a, const Decimal& b) { return a.compare(b) == 0; }
  int compare(const Decimal& o) const;
  Decimal operator+(const Decimal& o) const;
  Decimal operator-(const Decimal& o) const;
};

// ---- Text ------------------------------------------------------------------
// Right trim of blanks, as TRIM().
std::string_view rtrim(std::string_view s);
std::string_view ltrim(std::string_view s);
// Upper / lower case of CP850 text, accented letters included.
std::string upperCp850(std::string_view s);
std::string lowerCp850(std::string_view s);
// ASCII-only case fold for names (fields, aliases, routines).
std::string upperAscii(std::string_view s);

// CP850 bytes to UTF-8 (for the terminal and our tools' output). Control
// bytes below 0x20 stay as they are unless `graphic` asks for the console's
// glyphs for them.
std::string cp850ToUtf8(std::string_view s, bool graphic = false);
// UTF-8 to CP850; characters with no CP850 form become '?'.
std::string utf8ToCp850(std::string_view s);
// Unicode code point of one CP850 byte.
char32_t cp850ToUnicode(unsigned char c);

// Literal texts with accents are written in the sources as UTF-8 and turned
// into CP850 once through this helper: CP("Tránsito") is CP850 bytes.
inline std::string CP(std::string_view utf8) { return utf8ToCp850(utf8); }

}  // namespace tables
