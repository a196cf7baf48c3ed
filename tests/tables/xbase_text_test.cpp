#include "tables/xbase_text.h"

#include <gtest/gtest.h>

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
