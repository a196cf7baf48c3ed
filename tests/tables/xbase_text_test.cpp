#include "tables/xbase_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "tables/context.h"

using namespace tables;

TEST(Str, FormatsLikeXbase) {
  struct Case {
    double n;
    int w, d;
    const char* want;
  } cases[] = {
      {12, 7, 0, "     12"},      {-5, 7, 0, "     -5"},
      {2.675, 8, 2, "    2.68"},  {-2.675, 8, 2, "   -2.68"},
      {0.5, 3, 0, "  1"},         {-0.5, 3, 0, " -1"},
      {1234567, 7, 0, "1234567"}, {12345678, 7, 0, "*******"},
      {1.005, 6, 2, "  1.01"},    {-0.001, 6, 2, "  0.00"},
      {123.456, 5, 2, "123.5"},   {7790001234567, 13, 0, "7790001234567"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(str(c.n, c.w, c.d), c.want) << c.n << " " << c.w << "," << c.d;
}

// The field text as printf gives it (the formatter before digits were
// written by hand): the rounded value through "%.*f", "-0" shown without its
// sign, decimals dropped for a number whose integer part fits, else stars.
static std::string printfStr(double n, int width, int decimals) {
  if (!std::isfinite(n)) return std::string(size_t(width), '*');
  double r = roundHalfAway(n, decimals);
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, r);
  std::string s = buf;
  if (s[0] == '-' && s.find_first_of("123456789") == std::string::npos) s.erase(0, 1);
  if (int(s.size()) > width) {
    size_t dot = s.find('.');
    if (dot != std::string::npos && int(dot) <= width) {
      std::snprintf(buf, sizeof buf, "%.*f", std::max(0, width - int(dot) - 1), r);
      s = buf;
      if (int(s.size()) > width) s = s.substr(0, dot);
      if (int(s.size()) <= width) return std::string(width - s.size(), ' ') + s;
    }
    return std::string(size_t(width), '*');
  }
  return std::string(width - s.size(), ' ') + s;
}

TEST(Str, SameTextAsPrintf) {
  struct Case {
    double n;
    int w, d;
  } cases[] = {
      // widths and decimals
      {0, 1, 0},
      {0, 4, 2},
      {7, 1, 0},
      {123.4, 10, 4},
      {1e-7, 12, 8},
      {0.000001, 20, 18},
      // negatives, and values that round to zero
      {-1, 2, 0},
      {-1, 1, 0},
      {-0.0, 5, 2},
      {-0.004, 5, 2},
      {-0.005, 5, 2},
      {-0.4, 3, 0},
      // halves: up away from zero, including those stored below the half
      {0.5, 1, 0},
      {1.5, 2, 0},
      {2.5, 2, 0},
      {-2.5, 3, 0},
      {0.125, 6, 2},
      {2.675, 6, 2},
      {1.005, 6, 2},
      {-1.005, 6, 2},
      {1234.565, 10, 2},
      {0.0449999, 6, 2},
      {8.345, 6, 2},
      // width overflow: decimals dropped while the integer part fits, else refused
      {123.456, 5, 2},
      {123.456, 4, 2},
      {123.456, 3, 2},
      {123.456, 2, 2},
      {-99.99, 5, 2},
      {-99.999, 5, 2},
      {99999.5, 5, 0},
      {9999999, 7, 2},
      {1e20, 10, 0},
      {-1e20, 25, 2},
      // the edge of the hand-written digits (units of 4e15) and beyond
      {3999999999999999, 16, 0},
      {4000000000000000, 16, 0},
      {4503599627370495, 16, 0},
      {39999999999999.99, 17, 2},
      {40000000000000.01, 17, 2},
      {9007199254740993.0, 20, 0},
      {123456789012.345678, 25, 6},
      {7790001234567, 13, 0},
      {0.1 + 0.2, 20, 17},
      // not a number
      {std::nan(""), 5, 2},
      {HUGE_VAL, 4, 0},
      {-HUGE_VAL, 4, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(str(c.n, c.w, c.d), printfStr(c.n, c.w, c.d)) << c.n << " " << c.w << "," << c.d;

  // Prices, quantities and codes as the tables hold them: every width and
  // decimals of a numeric field over amounts of each magnitude, with halves.
  std::mt19937_64 rng(5);
  for (int i = 0; i < 200000; ++i) {
    int d = int(rng() % 8);
    int w = d + 1 + int(rng() % 16);
    double mag = std::pow(10.0, double(rng() % 17) - 4);
    double n = double(int64_t(rng() % 2000001) - 1000000) / 1000000.0 * mag;
    // Every fourth an exact amount at d places, every other fourth a half.
    if (i % 4 == 0)
      n = (std::round(n * std::pow(10.0, d)) + 0.5 * (i % 8 == 4)) / std::pow(10.0, d);
    ASSERT_EQ(str(n, w, d), printfStr(n, w, d)) << n << " " << w << "," << d;
  }
}

TEST(Val, ReadsLeadingNumber) {
  EXPECT_EQ(val("  123abc"), 123);
  EXPECT_EQ(val("abc"), 0);
  EXPECT_EQ(val(" -12.50"), -12.5);
  EXPECT_EQ(val(""), 0);
}

TEST(Dates, RoundTripAndFormats) {
  Date d = makeDate(2026, 12, 16);
  EXPECT_EQ(dtos(d), "20261216");
  EXPECT_EQ(stod("20261216"), d);
  EXPECT_EQ(stod("2026121x"), kEmptyDate);
  EXPECT_EQ(makeDate(2023, 2, 29), kEmptyDate);
  EXPECT_EQ(dayOfWeek(d), 4);  // a Wednesday
  DateStyle dmy = dateStyleFromFormat("DD/MM/YY");
  EXPECT_EQ(dtoc(d, dmy), "16/12/26");
  EXPECT_EQ(dtoc(kEmptyDate, dmy), "  /  /  ");
  EXPECT_EQ(ctod("16/12/26", dmy), d);
  EXPECT_EQ(ctod("01/01/33", dmy), makeDate(1933, 1, 1));
  EXPECT_EQ(ctod("31/12/32", dmy), makeDate(2032, 12, 31));
  DateStyle mdy = dateStyleFromFormat("MM/DD/YY");
  mdy.pivot = 1925;
  EXPECT_EQ(ctod("12/31/24", mdy), makeDate(2024, 12, 31));
  EXPECT_EQ(ctod("12/31/25", mdy), makeDate(1925, 12, 31));
  EXPECT_EQ(ctod("  /  /  ", dmy), kEmptyDate);
}

TEST(Decimal, ExactAmounts) {
  Decimal a = Decimal::parse("   10.10", 2), b = Decimal::parse("0.20", 2);
  EXPECT_EQ((a + b).toString(8), "   10.30");
  EXPECT_EQ(Decimal::fromDouble(0.1 + 0.2, 2), Decimal::parse("0.3", 2));
  EXPECT_EQ(Decimal::parse("-1.005", 2).units, -101);
}

TEST(Cp850, RoundTripsAccents) {
  std::string cp = CP("Tránsito Pesado ñÑ ╔═╗");
  EXPECT_EQ(cp.size(), 22u);
  EXPECT_EQ((unsigned char)cp[2], 0xA0);
  EXPECT_EQ(cp850ToUtf8(cp), "Tránsito Pesado ñÑ ╔═╗");
  EXPECT_EQ(upperCp850(CP("ñandú")), CP("ÑANDÚ"));
}

TEST(Memvars, PrivatesReleasedWithTheirFrame) {
  Context c;
  Context::Activate a(c);
  c.memvars.makePublic("VDDR", Value::number(7));
  {
    Frame f("OUTER");
    c.memvars.makePrivate("vddr", Value::number(1));
    EXPECT_EQ(c.memvars.find("VdDr")->num(), 1);
    {
      Frame g("INNER");
      EXPECT_EQ(c.memvars.find("VDDR")->num(), 1);  // visible below its creator
      c.memvars.assign("NUEVA", Value::text("x"));
      EXPECT_EQ(c.calls.describe(), "INNER(0) <- OUTER(0)");
    }
    EXPECT_EQ(c.memvars.find("NUEVA"), nullptr);
  }
  EXPECT_EQ(c.memvars.find("VDDR")->num(), 7);
}
