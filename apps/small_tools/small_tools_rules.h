// The rules of the three small maintenance tools that do not depend on open
// tables: the antibiotic family list, the start-date argument and the reply
// test of the traceability reset, and the order-file mask, listing line and
// backup name of the order purge. Pure functions, shared by the programs and
// their tests.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "tables/value.h"
#include "tables/xbase_text.h"

namespace smalltools {

// ---- pruntaxel ---------------------------------------------------------------

// Family codes that make a product an antibiotic, in the order they are tested.
inline constexpr std::array<long, 26> kAntibioticFamilies = {
    4,   271, 263, 655, 588, 688, 538, 734, 159, 479, 533, 546,  585,
    258, 524, 810, 559, 733, 526, 700, 200, 632, 386, 248, 1069, 1129};

// Numeric value of a FAMILIA text: leading blanks skipped, then the digits up
// to the first other character; no digits gives 0. Digits beyond what a long
// holds saturate, so an absurd text never matches a listed code.
inline long familyCode(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  long v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    if (v > 100000000L) return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

inline bool isAntibioticFamily(std::string_view familia) {
  long code = familyCode(familia);
  for (long c : kAntibioticFamilies)
    if (c == code) return true;
  return false;
}

// The mark written: "N" without an argument, "3" with any argument at all.
inline std::string_view markFor(int argc) { return argc > 1 ? "3" : "N"; }

// The counter line "AAAAAA RRRRRR": both right-aligned in 6 columns,
// asterisks when they no longer fit.
inline std::string counterLine(double left, double right) {
  return tables::str(left, 6, 0) + " " + tables::str(right, 6, 0);
}

// ---- zembolinex ----------------------------------------------------------------

inline constexpr std::string_view kDefaultStartDate = "20230720";

// The start date from the command-line text: exactly eight digits forming a
// valid year-month-day date. Anything else is refused (nullopt): an empty
// start date would reset every failed reply of the table.
inline std::optional<tables::Date> parseStartDate(std::string_view arg) {
  if (arg.size() != 8) return std::nullopt;
  for (char c : arg)
    if (c < '0' || c > '9') return std::nullopt;
  tables::Date d = tables::stod(arg);
  if (d == tables::kEmptyDate) return std::nullopt;
  return d;
}

// A reply counts as accepted when "OK" (capitals) stands anywhere in it.
inline bool holdsOK(std::string_view field) { return field.find("OK") != std::string_view::npos; }

// ---- kelvasto ------------------------------------------------------------------

// The order-file mask "*.PD*": the extension (what follows the last dot)
// begins with the letters PD, in any case.
inline bool isOrderFileName(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string_view ext = name.substr(dot + 1);
  return ext.size() >= 2 && (ext[0] == 'P' || ext[0] == 'p') && (ext[1] == 'D' || ext[1] == 'd');
}

// One directory entry as the listing shows it.
struct DirEntry {
  std::string name;  // as on disk (CP850 bytes)
  uint64_t size = 0;
  tables::Date date = 0;   // last-write date (local time)
  int seconds = 0;         // last-write time of day, seconds since midnight
  std::string attributes;  // DOS-style letters ("A", "R", "RA"...)
};

inline std::string fit(std::string_view s, size_t width) {
  std::string out(s.substr(0, width));
  out.resize(width, ' ');
  return out;
}

// Time of day as "hh:mm:ss", or "hhmmss" when `sep` is false.
inline std::string hhmmss(int seconds, bool sep = true) {
  char buf[16];
  std::snprintf(buf, sizeof buf, sep ? "%02d:%02d:%02d" : "%02d%02d%02d", seconds / 3600 % 100,
                seconds / 60 % 60, seconds % 60);
  return buf;
}

// "NAME________ SIZE______ dd/mm/yy hh:mm:ss ATTR": name padded or cut to
// 12, size right-aligned in 10.
inline std::string listingLine(const DirEntry& e, const tables::DateStyle& st) {
  return fit(e.name, 12) + " " + tables::str(double(e.size), 10, 0) + " " +
         tables::dtoc(e.date, st) + " " + hhmmss(e.seconds) + " " + e.attributes;
}

// An order file is erased when its last-write date is on or before the
// cut-off date (an empty cut-off is earlier than every real date).
inline bool dueForErase(tables::Date written, tables::Date cutoff) { return written <= cutoff; }

// "log_ped_YYYYMMDD_HHMMSS.dbf"
inline std::string backupName(tables::Date today, int seconds) {
  return "log_ped_" + tables::dtos(today) + "_" + hhmmss(seconds, false) + ".dbf";
}

}  // namespace smalltools
