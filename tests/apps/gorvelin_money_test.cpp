// The audit's exact amounts: shown as STR() shows them (rounded half away
// from zero, asterisks when too wide), sums and products without binary
// noise, and the VAT fraction 21/121 compared and rounded exactly.
#include <gtest/gtest.h>

#include "apps/voucher_audit/money.h"

namespace {

using gorvelin::Amount;
using gorvelin::Over121;

TEST(GorvelinMoney, ShownLikeStr) {
  struct Case {
    Amount a;
    int width, decimals;
    const char* shown;
  };
  const Case cases[] = {
      {Amount(12345, 2), 12, 2, "      123.45"},
      {Amount(-5, 2), 12, 2, "       -0.05"},
      {Amount(5, 3), 12, 2, "        0.01"},      // 0.005: half away from zero
      {Amount(-5, 3), 12, 2, "       -0.01"},     // -0.005
      {Amount(50050, 4), 12, 2, "        5.01"},  // 10.01 x 0.5
      {Amount(7, 0), 6, 0, "     7"},
      {Amount(123456, 0), 6, 0, "123456"},
      {Amount(1234567, 0), 6, 0, "******"},
      {Amount(99999999999, 2), 12, 2, "999999999.99"},
      {Amount(100000000000, 2), 12, 2, "************"},
      {Amount(0, 4), 12, 2, "        0.00"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.a.str(c.width, c.decimals), c.shown) << c.shown;
}

TEST(GorvelinMoney, SumsAndProductsAreExact) {
  Amount sum = Amount::cents(10) + Amount::cents(20) + Amount::cents(30);
  EXPECT_EQ(sum, Amount::cents(60));
  EXPECT_FALSE(sum > Amount::cents(60));
  // Quantities with decimals: 10.01 x 0.50 twice is 10.01.
  Amount line = Amount::cents(1001) * Amount(50, 2);
  EXPECT_EQ(line + line, Amount::cents(1001));
  EXPECT_TRUE(line + line + Amount(1, 4) > Amount::cents(1001));
  EXPECT_EQ((Amount::cents(10001) - Amount::cents(10000)).abs(), Amount::cents(1));
}

TEST(GorvelinMoney, VatAsAnExactFraction) {
  // 121.00 of taxed net holds 21.00 of VAT exactly; 100.00 holds 17.3553...
  EXPECT_EQ(Over121::vatOf(Amount::cents(12100)).rounded(2), Amount::cents(2100));
  EXPECT_EQ(Over121::vatOf(Amount::cents(10000)).rounded(2), Amount::cents(1736));
  EXPECT_EQ(Over121::vatOf(Amount::cents(10000)).str(12, 2), "       17.36");
  // The tolerance of 2.00 on both sides: 2.01 is over it, 2.00 and 1.99 not.
  const Amount tolerance = Amount::cents(200);
  const Over121 vat = Over121::vatOf(Amount::cents(12100));
  auto off = [&](int64_t ivaCents) {
    return (Over121::plain(Amount::cents(ivaCents)) - vat).abs();
  };
  EXPECT_TRUE(off(2301).greaterThan(tolerance));
  EXPECT_TRUE(off(1899).greaterThan(tolerance));
  EXPECT_FALSE(off(2300).greaterThan(tolerance));
  EXPECT_FALSE(off(1900).greaterThan(tolerance));
  EXPECT_FALSE(off(2299).greaterThan(tolerance));
  // Just above the tolerance by less than a cent still counts: 17.3553... vs
  // an IVA of 15.35 is 2.0053... off.
  EXPECT_TRUE((Over121::plain(Amount::cents(1535)) - Over121::vatOf(Amount::cents(10000)))
                  .abs()
                  .greaterThan(tolerance));
  EXPECT_EQ((Over121::plain(Amount::cents(1535)) - Over121::vatOf(Amount::cents(10000))).str(12, 2),
            "       -2.01");
}

}  // namespace
