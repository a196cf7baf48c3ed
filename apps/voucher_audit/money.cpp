/*
 * Holds every audit amount as an integer count of 10^-scale units, so sums, products and
 * comparisons are exact, and any overflow of the 128-bit value stops the run through tooLarge. Two
 * amounts of different scales are first brought to the larger scale, which only ever multiplies.
 * Digits are dropped only in rescaled, str and Over121::rounded, each rounding half away from
 * zero. Over121 stores 121 times its value, so VAT fractions stay exact until they are printed.
 */
#include "apps/voucher_audit/money.h"

#include <algorithm>

#include "tables/error.h"
#include "tables/xbase_text.h"

namespace gorvelin {

namespace {
// Every overflow in this file ends here, so no wrapped value can reach a total.
[[noreturn]] void tooLarge() {
  tables::fail("sum", "", tables::CP("importe demasiado grande para las cuentas de la auditoría"));
}
Wide mulChecked(Wide a, Wide b) {
  Wide r;
  if (__builtin_mul_overflow(a, b, &r)) tooLarge();
  return r;
}
}  // namespace

// Values of e above 30 are refused before the loop runs, so the loop never multiplies past 10^30.
Wide pow10(int e) {
  if (e < 0 || e > 30) tooLarge();
  Wide r = 1;
  while (e-- > 0) r *= 10;
  return r;
}

// Needs b > 0. Rounds half away from zero, for example a = -7, b = 2 gives q = -3, r = -1, twice =
// 2 >= 2, so the result is -4.
Wide roundDiv(Wide a, Wide b) {
  Wide q = a / b, r = a % b;
  Wide twice = (r < 0 ? -r : r) * 2;
  if (twice >= b) q += a < 0 ? -1 : 1;
  return q;
}

Amount Amount::rescaled(int scale) const {
  if (scale == scale_) return *this;
  // Going up only multiplies, so it is exact, for example 1.5 (15, 1) to scale 3 gives (1500, 3).
  if (scale > scale_) return Amount(mulChecked(units_, pow10(scale - scale_)), scale);
  // Going down rounds, for example 1.235 (1235, 3) to scale 2 gives roundDiv(1235, 10) = 124.
  return Amount(roundDiv(units_, pow10(scale_ - scale)), scale);
}

Amount Amount::operator+(const Amount& o) const {
  int s = std::max(scale_, o.scale_);
  Wide r;
  if (__builtin_add_overflow(rescaled(s).units_, o.rescaled(s).units_, &r)) tooLarge();
  return Amount(r, s);
}

Amount Amount::operator*(const Amount& o) const {
  // Scales add, for example 1.50 (150, 2) times 121 (121, 0) gives (18150, 2).
  return Amount(mulChecked(units_, o.units_), scale_ + o.scale_);
}

std::strong_ordering Amount::operator<=>(const Amount& o) const {
  int s = std::max(scale_, o.scale_);
  return rescaled(s).units_ <=> o.rescaled(s).units_;
}

std::string Amount::str(int width, int decimals) const {
  Wide u = rescaled(decimals).units_;
  const bool neg = u < 0;
  if (neg) u = -u;
  // Digits from the right: the integer part has at least one digit. The
  // common case fits 64 bits, whose division is much cheaper.
  char buf[64];
  int pos = sizeof buf;
  int written = 0;
  // The loop keeps going until the integer part has at least one digit, for example u = 5 with 2
  // decimals gives "0.05". Stopping at pos > 2 keeps room for the sign.
  auto digits = [&](auto v) {
    do {
      if (decimals > 0 && written == decimals) buf[--pos] = '.';
      buf[--pos] = char('0' + int(v % 10));
      v /= 10;
      ++written;
    } while ((v > 0 || written <= decimals) && pos > 2);
  };
  if (u <= Wide(UINT64_MAX))
    digits(uint64_t(u));
  else
    digits(u);
  if (neg) buf[--pos] = '-';
  const int len = int(sizeof buf) - pos;
  // An amount wider than width comes back as width asterisks, and a negative width gives an empty
  // string.
  if (len > width) return std::string(size_t(std::max(width, 0)), '*');
  std::string out(size_t(width - len), ' ');
  out.append(buf + pos, size_t(len));
  return out;
}

Over121 Over121::plain(const Amount& a) { return Over121(a * Amount(121, 0)); }

Over121 Over121::vatOf(const Amount& taxedNet) { return Over121(taxedNet * Amount(21, 0)); }

Amount Over121::rounded(int decimals) const {
  // times121 / 121 at `decimals`: units * 10^decimals / (121 * 10^scale).
  const Amount& t = times121_;
  if (decimals >= t.scale()) {
    // With vatOf(100.00) = (210000, 2), rounded(2) gives roundDiv(210000, 121) = 1736, which is
    // 17.36.
    Wide num = mulChecked(t.units(), pow10(decimals - t.scale()));
    return Amount(roundDiv(num, 121), decimals);
  }
  // Scaling the divisor, not the numerator, keeps this to a single rounding step.
  return Amount(roundDiv(t.units(), 121 * pow10(t.scale() - decimals)), decimals);
}

}  // namespace gorvelin
