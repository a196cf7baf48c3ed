// The de-duplication's rules through the real program: the priority digit
// of each source under the source order and the PAMI list (by index and by
// FORMA), laboratory lists, the wholesaler word, sales; within a group the
// best digit and the protected products stay, every other record is
// retired with the record just before the first retired one as survivor.
#include <gtest/gtest.h>

#include <regex>

#include "tests/apps/tolbanex_fixture.h"

using namespace tbx;

namespace {

TEST(TolbanexRules, SourceOrderDecidesTheAcceptedTexts) {
  struct Case {
    const char* order;
    bool accepted;
  } cases[] = {{"PDA", true},   {"ADPX", true}, {"DPAX", true}, {"P_A", true},
               {"X_PAD", true}, {"A", true},    {"", false},    {"ADPD", false},
               {"PDQ", false},  {"pda", false}, {"AXP", false}, {"ADP ", false}};
  for (const auto& c : cases) EXPECT_EQ(tolbanex::acceptedOrder(c.order), c.accepted) << c.order;
  tolbanex::Settings s;
  s.order = "PDAX";
  EXPECT_EQ(s.position('P'), 1);
  EXPECT_EQ(s.position('A'), 3);
  EXPECT_FALSE(s.pamiRule());
  s.order = "DP";
  EXPECT_EQ(s.position('A'), 0);
  EXPECT_TRUE(s.pamiRule());
  EXPECT_FALSE(tolbanex::fromParameters({"Stk1"}).stockRule);
  EXPECT_TRUE(tolbanex::fromParameters({"stock"}).stockRule);
  EXPECT_TRUE(tolbanex::fromParameters({"st"}).stockRule);
  EXPECT_TRUE(tolbanex::fromParameters({"x", "NoToCaRes"}).notocar);
  EXPECT_FALSE(tolbanex::fromParameters({"x", "NOTOCA"}).notocar);
}

// Groups whose outcome tells the digits apart, run with "PDA" and "PDAX".
Db sourcesDb() {
  Db db;
  auto& ps = db.products;
  // Own 1, wholesaler 2, Alfabeta 3.
  ps = {own(101, 1001), wholesaler(102, 1001), alfabeta(103, 1001)};
  // Alfabeta in the PAMI list by its index, and by FORMA.
  ps.push_back(own(111, 1002));
  ps.push_back(alfabeta(112, 1002));
  ps.push_back(own(121, 1003));
  ps.push_back(alfabeta(122, 1003));
  ps.back().forma = 56;
  // A wholesaler product whose POTENCIA holds the preferred wholesaler word.
  ps.push_back(own(131, 1004));
  ps.push_back(wholesaler(132, 1004, "DDS"));
  // CODIGO2 70000 is outside the Alfabeta range: an own product.
  ps.push_back(wholesaler(141, 1005, "PERFOX"));
  ps.push_back(alfabeta(142, 1005));
  ps.back().codigo2 = 70000;
  // A laboratory of the own products' list.
  ps.push_back(wholesaler(151, 1006, "SUI"));
  ps.push_back(own(152, 1006));
  ps.back().labora = "45";
  // Sales of the last months give top priority; a sum of zero does not.
  ps.push_back(own(161, 1007));
  ps.push_back(wholesaler(162, 1007, "ACO"));
  ps.back().ant[5] = 2;
  ps.push_back(own(163, 1008));
  ps.push_back(wholesaler(164, 1008, "DIS"));
  ps.back().ant[0] = 3;
  ps.back().ventasMes = -3;
  // The PAMI list holds 112 and a code of an own product (which stays own).
  db.pami = {112, 163, 9999};
  db.setup.labsP = "00120045";
  db.setup.drgPri = "DDS";
  return db;
}

TEST(TolbanexRules, SourcesPamiLaboratoriesAndSales) {
  struct Case {
    const char* order;
    std::vector<long> retired;
  } cases[] = {
      {"PDA", {102, 103, 111, 121, 131, 141, 151, 161, 164}},
      {"PDAX", {102, 103, 112, 122, 131, 141, 151, 161, 164}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.order);
    testenv::TempDir tmp;
    const std::string dir = tmp.path().string();
    Db db = sourcesDb();
    db.setup.order = c.order;
    db.write(dir);
    RunResult r = run(dir);
    ASSERT_EQ(r.status, 0) << r.output << r.screen;
    EXPECT_EQ(retired(dir), c.retired);
    expectBagsClean(dir, db.setup);
  }
}

// The groups of the issue's edge cases, run with "stk" in small letters.
Db groupsDb() {
  Db db;
  db.setup.order = "ADP";  // Alfabeta 1, wholesaler 2, own 3
  db.setup.labsP = "0077";
  auto& ps = db.products;
  // 0, 2, 0, 3 in record order: the two 0-digit records stay, the second is
  // the survivor of both retired ones.
  ps.push_back(own(201, 2001));
  ps.back().labora = "0077";
  ps.push_back(wholesaler(202, 2001));
  ps.back().stReal = 5.5;
  ps.push_back(own(203, 2001));
  ps.back().labora = "77";
  ps.back().descrip = "SOBREVIVIENTE";
  ps.push_back(own(204, 2001));
  ps.back().stReal = 3.75;
  ps.back().ventasMes = 8;  // stock and sales count for nothing with "stk"
  // All of one digit: nothing retired.
  ps.push_back(own(211, 2002));
  ps.push_back(own(212, 2002));
  ps.push_back(own(213, 2002));
  // A pack ("REF:") and a NOTOCAR product (not protected without parameter 2).
  ps.push_back(alfabeta(221, 2003));
  ps.push_back(own(222, 2003));
  ps.back().codvarx = "REF:0000221(6)";
  ps.push_back(wholesaler(223, 2003));
  ps.push_back(own(224, 2003));
  ps.back().codvarx = "NOTOCAR";
  // Descriptions: already "ZZ", full width, leading blanks.
  ps.push_back(alfabeta(241, 2004));
  ps.push_back(own(242, 2004));
  ps.back().descrip = "ZZ VIEJO";
  ps.push_back(own(243, 2004));
  ps.back().descrip = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
  ps.push_back(own(244, 2004));
  ps.back().descrip = "   CON BLANCOS";
  // No bar code: never grouped.
  ps.push_back(alfabeta(251, 0));
  ps.push_back(own(252, 0));
  // A deleted record takes part like any other.
  ps.push_back(alfabeta(261, 2006));
  ps.push_back(own(262, 2006));
  ps.back().deleted = true;
  return db;
}

// "Sale ->" + fields + "   Queda->" + fields, with the time masked.
std::string masked(const std::string& line) {
  return std::regex_replace(line, std::regex(R"(\|\d\d:\d\d:\d\d\|)"), "|hh:mm:ss|");
}

TEST(TolbanexRules, GroupsSurvivorsProtectionAndDescriptions) {
  testenv::TempDir tmp;
  const std::string dir = tmp.path().string();
  Db db = groupsDb();
  db.write(dir);
  RunResult r = run(dir, {"stk"});
  ASSERT_EQ(r.status, 0) << r.output << r.screen;
  EXPECT_EQ(retired(dir), (std::vector<long>{202, 204, 223, 224, 242, 243, 244, 262}));

  auto o = outcomes(dir);
  // Retired: "ZZ" prefix (kept when there, cut to the width), the bar code
  // moved into CODPROD, marker, bar code and stock cleared.
  EXPECT_EQ(o[202].descrip, "ZZDROGUERIA 202");
  EXPECT_EQ(o[202].codprod, "X         2001");
  EXPECT_EQ(o[202].codvar, 0);
  EXPECT_EQ(o[202].stReal, 0);
  EXPECT_EQ(o[242].descrip, "ZZ VIEJO");
  EXPECT_EQ(o[243].descrip, "ZZABCDEFGHIJKLMNOPQRSTUVWXYZ01");
  EXPECT_EQ(o[244].descrip, "ZZCON BLANCOS");
  EXPECT_EQ(o[244].codprod, "X         2004");
  // Survivors and untouched products keep everything.
  for (long code : {201L, 203L, 211L, 221L, 222L, 241L, 251L, 252L, 261L}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(o[code].codprod, "");
    EXPECT_FALSE(o[code].descrip.starts_with("ZZ"));
  }
  EXPECT_EQ(o[203].codvar, 2001);
  EXPECT_EQ(o[251].codvar, 0);
  EXPECT_EQ(o[251].descrip, "ALFABETA 251");

  // Only the retired products that held stock are logged and ordered, under
  // the survivor: the second 0-digit record, repeated on the group's later
  // line; the quantity is the integer part of the stock.
  const std::string date =
      tables::dtoc(tables::today(), tables::DateStyle{tables::DateStyle::MDY, '/', false, 1925});
  auto fields = [&](long code, long codvar, const std::string& descrip, const char* stock) {
    std::string d = descrip;
    d.resize(kDescripWidth, ' ');
    return date + "|hh:mm:ss|" + tables::str(double(code), 7, 0) + "|" +
           tables::str(double(codvar), 13, 0) + "|" + d + "|" + stock;
  };
  const std::string queda = "   Queda->" + fields(203, 2001, "SOBREVIVIENTE", "    0.00");
  std::vector<std::string> log = logLines(dir);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(masked(log[0]), "Sale ->" + fields(202, 2001, "DROGUERIA 202", "    5.50") + queda);
  EXPECT_EQ(masked(log[1]), "Sale ->" + fields(204, 2001, "PROPIO 204", "    3.75") + queda);
  // The survivor's text is taken once: its time is the same on both lines.
  EXPECT_EQ(log[0].substr(log[0].find("Queda->")), log[1].substr(log[1].find("Queda->")));
  EXPECT_EQ(orderLines(dir),
            (std::vector<std::string>{"    203|SOBREVIVIENTE|5", "    203|SOBREVIVIENTE|3"}));
  expectBagsClean(dir, db.setup, {"stk"});

  // The closing lines.
  EXPECT_NE(r.screen.find("Listo!"), std::string::npos) << r.screen;
  EXPECT_NE(r.screen.find("Se dejan un pedido " + tables::upperAscii(orderFile()) +
                          " y un archivo informativo LOG_TNOX.TXT"),
            std::string::npos)
      << r.screen;
  EXPECT_NE(r.screen.find("Se han puesto los \"ZZ\" en cero."), std::string::npos);
}

TEST(TolbanexRules, StockRuleAndNotocarParameter) {
  testenv::TempDir tmp;
  const std::string dir = tmp.path().string();
  Db db = groupsDb();
  db.write(dir);
  // With the stock rule on, 202 and 204 (stock, sales) get top priority and
  // stay; parameter 2 protects the NOTOCAR product.
  RunResult r = run(dir, {"", "notocar"});
  ASSERT_EQ(r.status, 0) << r.output << r.screen;
  EXPECT_EQ(retired(dir), (std::vector<long>{223, 242, 243, 244, 262}));
  EXPECT_TRUE(logLines(dir).empty());
  EXPECT_TRUE(orderLines(dir).empty());
  expectBagsClean(dir, db.setup);
}

}  // namespace
