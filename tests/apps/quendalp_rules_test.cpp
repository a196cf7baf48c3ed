// Pure parts of the catalogue update: parameters and their case rules, the
// field list, the help texts, the exclusion list selection and the
// field-copy, journal and deletion rules.
#include <gtest/gtest.h>

#include "apps/catalogue_update/params.h"
#include "apps/catalogue_update/rules.h"
#include "tables/xbase_text.h"

using namespace quendalp;

TEST(QuendalpParams, DefaultsApplyToMissingParameters) {
  Params p = fromArguments({"F", "PREC_VTA*COSTO"});
  normalise(p);
  EXPECT_EQ(p.INDICE, "CODIGO");
  EXPECT_EQ(p.AGREGA, "S");
  EXPECT_EQ(p.AL_LP, "S");
  EXPECT_EQ(p.BAJAS, "N");
  EXPECT_EQ(p.BAJAS_LO, "S");
  EXPECT_EQ(p.NOTOCA, "N");
  EXPECT_EQ(p.SOLO_V_C, "N");
  EXPECT_EQ(p.margin, 0);
  EXPECT_EQ(p.SI_CB_NO_ALFA, "S");
  EXPECT_EQ(p.FUERZA_C2, "N");
  EXPECT_EQ(p.BUSCA_DOBLE, "N");
  EXPECT_EQ(p.VIE_A_PUB, "N");
  EXPECT_EQ(p.SOLOCOSTOMAYOR, "N");
  EXPECT_EQ(p.USARQUENDALP, "S");
  EXPECT_EQ(rubro(p), 'F');
}

// Sixteen positional arguments in order. normalise trims and upper-cases parameters 1 to 4, 6, 8,
// 9 and 12. It parses parameter 10 as the margin, so -12.5 arrives signed and fractional.
TEST(QuendalpParams, CaseRulesUpperCaseOnlyTheirParameters) {
  Params p = fromArguments({"p", " prec_vta/costo ", " codvar ", "s", "s", "x", "s", "s", "s",
                            "-12.5", "n", "s", "s", "s", "s", "s"});
  normalise(p);
  EXPECT_EQ(p.FOP, "P");
  EXPECT_EQ(p.CUAL, "PREC_VTA/COSTO");
  EXPECT_EQ(p.INDICE, "CODVAR");
  EXPECT_EQ(p.BAJAS, "X");
  EXPECT_EQ(p.NOTOCA, "S");
  EXPECT_EQ(p.SOLO_V_C, "S");
  EXPECT_EQ(p.FUERZA_C2, "S");
  EXPECT_DOUBLE_EQ(p.margin, -12.5);
  // 7 and 13 to 16 stay as typed: a small s does not switch them on.
  for (const std::string* s :
       {&p.BAJAS_LO, &p.BUSCA_DOBLE, &p.VIE_A_PUB, &p.SOLOCOSTOMAYOR, &p.USARQUENDALP})
    EXPECT_FALSE(isExactly(*s, "S"));
  // Parameter 16 typed as a small s does not switch on the exclusion list, since only an exact
  // capital S counts.
  EXPECT_FALSE(usesExclusionList(p));
  // isExactly ignores trailing blanks but not extra characters, so "S  " matches and "SI" does
  // not.
  EXPECT_TRUE(isExactly("S  ", "S"));
  EXPECT_FALSE(isExactly("SI", "S"));
}

// The form is wanted whenever parameter 1 starts with an X of either case. The operator code is -3
// for any text starting with s or S and -2 otherwise, including empty text.
TEST(QuendalpParams, FormOperatorCodeRubroAndKey) {
  EXPECT_TRUE(wantsForm(fromArguments({"x"})));
  EXPECT_TRUE(wantsForm(fromArguments({"Xyz"})));
  EXPECT_FALSE(wantsForm(fromArguments({"F"})));
  EXPECT_EQ(operatorCode("s"), -3);
  EXPECT_EQ(operatorCode("Si"), -3);
  EXPECT_EQ(operatorCode("N"), -2);
  EXPECT_EQ(operatorCode(""), -2);
  // Only a single F or P gives a rubro: T, FP and empty all give the null character.
  for (auto [fop, want] :
       {std::pair{"F", 'F'}, {"P", 'P'}, {"T", '\0'}, {"FP", '\0'}, {"", '\0'}}) {
    Params p = fromArguments({fop});
    normalise(p);
    EXPECT_EQ(rubro(p), want) << fop;
  }
  // Only CODIGO, CODPROD and CODVAR are accepted as key names, in any case and with trailing
  // blanks; any other name gives no key.
  for (auto [key, ok] : {std::pair{"codigo", true},
                         {"CODIGO ", true},
                         {"codprod", true},
                         {"CODVAR", true},
                         {"CODIGO2", false},
                         {"BARRAS", false}}) {
    Params p = fromArguments({"F", "", key});
    normalise(p);
    EXPECT_EQ(keyName(p).has_value(), ok) << key;
  }
}

// Every asterisk, slash and comma splits the list. Pieces are not trimmed, a trailing empty piece
// is dropped, and empty input gives no names.
TEST(QuendalpParams, FieldListSplitsAtEverySeparatorAndKeepsBlanks) {
  EXPECT_EQ(splitFieldList("PREC_VTA*COSTO/OFERTA1,DESCRIP"),
            (std::vector<std::string>{"PREC_VTA", "COSTO", "OFERTA1", "DESCRIP"}));
  // A blank after the comma stays part of the name, which then names no field.
  EXPECT_EQ(splitFieldList("PREC_VTA, COSTO"), (std::vector<std::string>{"PREC_VTA", " COSTO"}));
  EXPECT_EQ(splitFieldList("PREC_VTA,"), (std::vector<std::string>{"PREC_VTA"}));
  EXPECT_TRUE(splitFieldList("").empty());
  EXPECT_EQ(fieldListText("A*B/C"), "A,B,C");
}

// The expected texts are raw code-page bytes, not UTF-8. There are sixteen help lines, each at
// most 79 characters so it fits an 80-column screen.
TEST(QuendalpParams, HelpTextsAreCp850) {
  ASSERT_EQ(helpLines().size(), 16u);
  EXPECT_EQ(helpLines()[8].substr(0, 8), std::string(" 9: S\xA2lo"));
  EXPECT_EQ(helpTitle(), "Los par\xA0metros son:");
  for (const auto& l : helpLines()) EXPECT_LE(l.size(), 79u);
}

// Entries flagged "S" or "si" are kept and trimmed, while "N", an empty flag or a blank condition
// are dropped. From 310 active entries the first 300 stay, so the last one kept is CODIGO=299.
TEST(QuendalpRules, ExclusionListKeepsActiveEntriesUpTo300) {
  std::vector<ExclusionEntry> e = {{"S", "LABORA='0012'"},
                                   {"N", "PREFIJO='P'"},
                                   {"si", " PREFIJO='F' "},
                                   {"", "X"},
                                   {"S", "   "}};
  EXPECT_EQ(collectExclusions(e), (std::vector<std::string>{"LABORA='0012'", "PREFIJO='F'"}));
  std::vector<ExclusionEntry> many;
  for (int i = 0; i < 310; ++i) many.push_back({"S", "CODIGO=" + std::to_string(i)});
  auto kept = collectExclusions(many);
  ASSERT_EQ(kept.size(), 300u);
  EXPECT_EQ(kept.back(), "CODIGO=299");
}

// With filtering on, each NOPEDIR and STAT is removed, even when repeated, and the blanks around
// them remain.
TEST(QuendalpRules, CodvarxFilterRemovesMarkersKeepsBlanks) {
  EXPECT_EQ(filterCodvarx("NOPEDIR REF:1234567(6) STAT", true), " REF:1234567(6) ");
  EXPECT_EQ(filterCodvarx("NOPEDIR STAT", false), "NOPEDIR STAT");
  EXPECT_EQ(filterCodvarx("STATSTAT NOPEDIRNOPEDIR", true), " ");
}

TEST(QuendalpRules, AdditionSkipsStockAndSalesFields) {
  for (const char* f :
       {"ST_REAL", "VENTAS_MES", "ANT_1", "ANT_13", "ST_VIEJO", "FEC_MOD", "ULT_VTA"})
    EXPECT_TRUE(skippedOnAddition(f)) << f;
  for (const char* f : {"PREC_VTA", "COSTO", "DESCRIP", "CODVARX", "FEC_ALTA", "VENTAS_MEO"})
    EXPECT_FALSE(skippedOnAddition(f)) << f;
}

// The offer text is the 14th character, or a blank when the text is shorter, followed by the
// amount in 9 columns with two decimals. compareAmounts treats 0.1+0.2 and 0.3 as equal.
TEST(QuendalpRules, OfferTextLabRuleAndAmounts) {
  EXPECT_EQ(offerText("1234567890123A", 12.5), "A    12.50");
  EXPECT_EQ(offerText("short", 0), "      0.00");
  EXPECT_TRUE(labRuleZeroesPrice("00120044", "0099"));
  EXPECT_FALSE(labRuleZeroesPrice("00120044", "0044"));
  EXPECT_FALSE(labRuleZeroesPrice("N", "0099"));  // 3 characters or less: rule off
  EXPECT_FALSE(labRuleZeroesPrice("0012", "0012"));
  EXPECT_EQ(compareAmounts(0.1 + 0.2, 0.3), 0);
  EXPECT_EQ(compareAmounts(10.01, 10.0), 1);
  EXPECT_EQ(compareAmounts(9.99, 10.0), -1);
}

// The question is asked when the two counts differ by more than 5000, in either direction: 12000
// against 6999 differs by 5001, and against 7000 by 5000.
TEST(QuendalpRules, SafetyThresholdBothDirections) {
  EXPECT_TRUE(needsSafetyQuestion(12000, 6999));
  EXPECT_FALSE(needsSafetyQuestion(12000, 7000));
  EXPECT_TRUE(needsSafetyQuestion(6999, 12000));
  EXPECT_FALSE(needsSafetyQuestion(7000, 12000));
  EXPECT_EQ(safetyQuestion(12000, 6999), "Son Mas De 5001 Bajas, Las Procesa Igualmente?");
}

// Fields are pipe-separated, with the code in 5 columns and the amounts in 8 and 9 columns with
// two decimals. Summary counters are right-aligned in six lines.
TEST(QuendalpRules, DeletionLogLineAndSummary) {
  EXPECT_EQ(deletionLogLine("16/12/26", "08:30:00", "ASPIRINA  ", 123, 0, 1234.5, "0012"),
            "16/12/26|08:30:00|ASPIRINA  |    123|    0.00|  1234.50|0012");
  Counters c;
  c.examined = 12;
  c.deletedB = 3;
  auto lines = summaryLines(c);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[1], "Recorridos:       12");
  EXPECT_EQ(lines[5], "Borrados(B):       3");
}
