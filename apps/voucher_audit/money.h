// Exact amounts for the voucher audit. Field values are read as fixed-point
// decimals (units of 10^-scale) and summed, multiplied and compared as
// integers, so a sum of 2-decimal amounts is never off by binary
// floating-point noise: items summing to NOMINAL to the cent compare equal.
//
// The VAT contained in a net amount x at 21 per cent, x - x/1.21, is
// x * 21 / 121: not a decimal in general, so VAT sums and differences are
// kept as exact fractions over 121 and rounded only when shown.
#pragma once
#include <compare>
#include <cstdint>
#include <string>

#include "tables/xbase_text.h"

namespace gorvelin {

// Wide enough for sums of products of any amount field the tables hold.
using Wide = __int128;

// Rounds a / b (b > 0) to the nearest integer, halves away from zero.
Wide roundDiv(Wide a, Wide b);
// 10^e for 0 <= e <= 30.
Wide pow10(int e);

class Amount {
 public:
  Amount() = default;
  Amount(Wide units, int scale) : units_(units), scale_(scale) {}
  static Amount of(const tables::Decimal& d) { return Amount(d.units, d.scale); }
  // Whole cents (scale 2).
  static Amount cents(int64_t c) { return Amount(c, 2); }

  Wide units() const { return units_; }
  int scale() const { return scale_; }
  bool isZero() const { return units_ == 0; }
  bool positive() const { return units_ > 0; }

  // Up: exact. Down: rounded half away from zero.
  Amount rescaled(int scale) const;
  Amount abs() const { return Amount(units_ < 0 ? -units_ : units_, scale_); }
  Amount operator-() const { return Amount(-units_, scale_); }
  // Exact; an amount too large for the representation is a run-time error.
  Amount operator+(const Amount& o) const;
  Amount operator-(const Amount& o) const { return *this + -o; }
  Amount operator*(const Amount& o) const;
  Amount& operator+=(const Amount& o) { return *this = *this + o; }

  std::strong_ordering operator<=>(const Amount& o) const;
  bool operator==(const Amount& o) const { return (*this <=> o) == 0; }

  // As STR(value, width, decimals): right-aligned, rounded half away from
  // zero, asterisks when it does not fit.
  std::string str(int width, int decimals) const;
  // The value rounded to whole cents.
  int64_t toCents() const { return int64_t(rescaled(2).units_); }

 private:
  Wide units_ = 0;
  int scale_ = 0;
};

// A value of the VAT arithmetic: an amount divided by 121 (exact).
class Over121 {
 public:
  Over121() = default;
  // The plain amount a (that is, a * 121 / 121).
  static Over121 plain(const Amount& a);
  // The VAT contained in the taxed net amount x: x * 21 / 121.
  static Over121 vatOf(const Amount& taxedNet);

  Over121 operator-(const Over121& o) const { return Over121(times121_ - o.times121_); }
  Over121 abs() const { return Over121(times121_.abs()); }
  // Exact comparison with a plain amount.
  bool greaterThan(const Amount& a) const { return times121_ > a * Amount(121, 0); }
  // The value rounded half away from zero to `decimals`.
  Amount rounded(int decimals) const;
  std::string str(int width, int decimals) const { return rounded(decimals).str(width, decimals); }

 private:
  explicit Over121(const Amount& times121) : times121_(times121) {}
  Amount times121_;
};

}  // namespace gorvelin
