// Traceability capture through poshost: the ways scanners deliver a pack's
// code (the group separator byte, "<GS>", "$", a leading "+C1", lot-first
// packs) split into the same GTIN, serial, lot and expiry; codes that are
// not traceability codes leave the captured values alone; the expiry
// element's dates (day 00, month 13); a full scan captured without a form,
// an expired unit refused also then, the near-expiry warning; the form of a
// bar-code-only scan with key 29 typing the separator; Esc leaves the host's
// values and every file as they were; which products are traced.
#include "tests/tools/poshost_fixture.h"

namespace {

using namespace posfix;

const std::string kGs(1, '\x1d');

// A data directory whose business date is 15/03/2024, with a small product
// table (one traced product per combination of TRAZA_F and TRAZA).
struct Till {
  testenv::TempDir dir;
  std::string data = dir.path().string();
  Till() {
    writeTable(data, "fec_sys", {{"FECHA", 'D', 8, 0}},
               {{{"FECHA", Value::date(tables::makeDate(2024, 3, 15))}}});
  }
  // The host's variables of the capture, as the point-of-sale program
  // creates them before the call.
  static std::vector<std::string> hostValues() {
    return {
        "--set", "TRAZA_TZ=c:OLD",   "--set", "TRAZA_CB=c:OLDCB",    "--set", "TRAZA_SE=c:OLDSE",
        "--set", "TRAZA_LO=c:OLDLO", "--set", "TRAZA_VE=d:",         "--set", "TRAZA_OK=l:F",
        "--set", "ULT_LOTE=c:PREV",  "--set", "ULT_VENC=d:20270101", "--set", "BEST_BAR=c:"};
  }
  PosRun run(std::vector<std::string> args, const std::string& keys = "") {
    std::vector<std::string> all = hostValues();
    all.insert(all.end(), args.begin(), args.end());
    return poshost(data, all, withKeys(keys));
  }
};

const std::string kShow = "TRAZA_OK,TRAZA_TZ,TRAZA_CB,TRAZA_SE,TRAZA_LO,TRAZA_VE,ULT_LOTE,ULT_VENC";

std::string shown(const std::string& ok, const std::string& tz, const std::string& cb,
                  const std::string& se, const std::string& lo, const std::string& ve,
                  const std::string& ultLote = "PREV", const std::string& ultVenc = "20270101") {
  return "TRAZA_OK=" + ok + "\nTRAZA_TZ=" + tz + "\nTRAZA_CB=" + cb + "\nTRAZA_SE=" + se +
         "\nTRAZA_LO=" + lo + "\nTRAZA_VE=" + ve + "\nULT_LOTE=" + ultLote +
         "\nULT_VENC=" + ultVenc + "\n";
}

TEST(PoshostTraceability, ScannersSeparatorsAndOrdersSplitAlike) {
  Till t;
  struct Case {
    std::string code;
    std::string tz, cb, se, lo, ve;  // after DESDO_TZ (tz normalised)
  };
  const std::string norm = "0107791234567891211234567890@10LOTE1@17261231";
  const std::vector<Case> cases = {
      // The same pack delivered four ways.
      {"0107791234567891211234567890" + kGs + "10LOTE1" + kGs + "17261231", norm, "07791234567891",
       "1234567890", "LOTE1", "20261231"},
      {"0107791234567891211234567890<GS>10LOTE1<GS>17261231", norm, "07791234567891", "1234567890",
       "LOTE1", "20261231"},
      {"0107791234567891211234567890$10LOTE1$17261231", norm, "07791234567891", "1234567890",
       "LOTE1", "20261231"},
      {"+C10107791234567891211234567890@@10LOTE1@17261231@ ", norm, "07791234567891", "1234567890",
       "LOTE1", "20261231"},
      // Production date (11) before the serial is skipped; expiry before the lot.
      {"01077912345678911124010121SN77" + kGs + "1727022810AB-9", "", "07791234567891", "SN77",
       "AB-9", "20270228"},
      // Lot, then the serial after the expiry.
      {"010779123456789110L55@1725063021XYZ", "", "07791234567891", "XYZ", "L55", "20250630"},
      // No separator at all: everything after (21) is the serial.
      {"0107791234567891211234", "", "07791234567891", "1234", "", ""},
  };
  for (const Case& c : cases) {
    PosRun r =
        t.run({"--set", "CODIGO=c:" + c.code, "--eval", "DESDO_TZ(CODIGO)", "--show", kShow});
    ASSERT_EQ(r.status, 0) << c.code << r.all();
    const std::string tz = c.tz.empty() ? "" : c.tz;
    std::string out = r.out;
    ASSERT_EQ(out.substr(0, 4), ".T.\n") << c.code;
    out = out.substr(4);
    // TRAZA_TZ checked on its own where the case names it.
    std::istringstream in(out);
    std::map<std::string, std::string> v;
    for (std::string line; std::getline(in, line);)
      v[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
    if (!tz.empty()) {
      EXPECT_EQ(v["TRAZA_TZ"], tz) << c.code;
    }
    EXPECT_EQ(v["TRAZA_CB"], c.cb) << c.code;
    EXPECT_EQ(v["TRAZA_SE"], c.se) << c.code;
    EXPECT_EQ(v["TRAZA_LO"], c.lo) << c.code;
    EXPECT_EQ(v["TRAZA_VE"], c.ve) << c.code;
    EXPECT_EQ(v["TRAZA_OK"], ".F.") << c.code;  // DESDO_TZ never sets it
  }

  // A lot-first pack reordered to begin with (01); the (21) element kept
  // whole; then it splits like the others.
  const std::string lotFirst = "10LOTE9@1726113001077912345678912199887766";
  PosRun r = t.run({"--set", "TRAZA_TZ=c:" + lotFirst, "--eval", "ORDENA_TZ('" + lotFirst + "')",
                    "--eval", "ORDENA_TZ2()", "--eval", "DESDO_TZ(TRAZA_TZ)", "--show", kShow});
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_EQ(r.out, "010779123456789110LOTE9@172611302199887766\n.T.\n.T.\n" +
                       shown(".F.", "010779123456789110LOTE9@172611302199887766", "07791234567891",
                             "99887766", "LOTE9", "20261130"));
  // Lot, separator, GTIN: the rest goes in front of the lot.
  r = t.run({"--eval", "ORDENA_TZ('10LOT@0107791234567891215555')"});
  EXPECT_EQ(r.out,
            "0107791234567891215555"
            "10LOT\n");
}

TEST(PoshostTraceability, WhatIsNoTraceabilityCodeLeavesTheValuesAlone) {
  Till t;
  for (const std::string& code : {std::string("01077912345678912112"),          // 20 characters
                                  std::string("0107791234567891991234567890"),  // no 21
                                  std::string("2207791234567890921234567890"),  // no 01
                                  std::string("3107791234567891211234567890"),  // starts with 3
                                  std::string("A107791234567891211234567890"), std::string("")}) {
    PosRun r = t.run({"--set", "CODIGO=c:" + code, "--eval", "DESDO_TZ(CODIGO)", "--show", kShow});
    ASSERT_EQ(r.status, 0) << code << r.all();
    EXPECT_EQ(r.out, ".T.\n" + shown(".F.", "", "OLDCB", "OLDSE", "OLDLO", "")) << code;
  }
}

TEST(PoshostTraceability, ExpiryElementDates) {
  Till t;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"17240200", "20240229"},  // day 00: last day of February of a leap year
      {"17230200", "20230228"}, {"17261200", "20261231"}, {"17250631", ""},  // 31 June
      {"17241300", ""},                                                      // month 13
      {"172413", ""},           {"17AB0101", ""},         {"10240101", ""}, {"", ""}};
  std::vector<std::string> args;
  std::string expected;
  for (const auto& [text, date] : cases) {
    args.insert(args.end(), {"--eval", "STOD2('" + text + "')"});
    expected += date + "\n";
  }
  PosRun r = t.run(args);
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_EQ(r.out, expected);
}

TEST(PoshostTraceability, FullScanCapturedWithoutAFormAndExpiredUnitsRefused) {
  Till t;
  const std::string code = "0107791234567891211234567890" + kGs + "10LOTE1" + kGs + "17";
  struct Case {
    std::string expiry;  // YYMMDD
    std::string keys;
    std::string ok;
    std::string screenText;  // on the screen shown ("" none)
  };
  const std::vector<Case> cases = {
      {"270101", "", ".T.", ""},  // 3 years ahead: no form, no warning
      {"250418", "", ".T.", ""},  // 399 days ahead: beyond the 365 of the default
      {"240623", "{Dump}{F1}", ".T.", "Fecha De Vencimiento Inferior A: 365 Días"},  // 100 days
      {"240315", "{Dump}{F1}", ".T.", "Presione <F1> Para Continuar"},               // today
      {"240314", "{Dump}{Enter}", ".F.", "Unidad Vencida El 14/03/24: No Se Puede Vender!"},
      {"230100", "{Dump}{Enter}", ".F.", "Unidad Vencida El 31/01/23: No Se Puede Vender!"},
  };
  for (const Case& c : cases) {
    const std::string before = readFile(t.data + "/fec_sys.dbf");
    PosRun r =
        t.run({"GET_TRAZA", code + c.expiry, "--show", "TRAZA_OK,TRAZA_LO,ULT_LOTE"}, c.keys);
    ASSERT_EQ(r.status, 0) << c.expiry << r.all();
    EXPECT_EQ(r.out, "TRAZA_OK=" + c.ok + "\nTRAZA_LO=LOTE1\nULT_LOTE=PREV\n") << c.expiry;
    if (c.screenText.empty()) {
      EXPECT_EQ(r.screen.find("Inferior"), std::string::npos) << c.expiry << r.screen;
    } else {
      EXPECT_NE(r.screen.find(c.screenText), std::string::npos) << c.expiry << r.screen;
    }
    // No form for a full scan.
    EXPECT_EQ(r.screen.find("MUCHA ATENCION"), std::string::npos) << c.expiry;
    EXPECT_EQ(readFile(t.data + "/fec_sys.dbf"), before);
  }
}

TEST(PoshostTraceability, ScanWithoutLotOrExpiryAsksForThemWithThePreviousUnitsValues) {
  Till t;
  const std::string code = "0107791234567891211234567890";  // serial only, no separator
  // Enter twice: the previous unit's lot and expiry taken as they are.
  PosRun r = t.run({"GET_TRAZA", code, "--show", kShow}, "{Dump}{Enter}{Enter}");
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_EQ(r.out, shown(".T.", code, "07791234567891", "1234567890", "PREV", "20270101"));
  EXPECT_NE(r.screen.find("MUCHA ATENCION!"), std::string::npos) << r.screen;
  EXPECT_NE(r.screen.find("Código de Trazabilidad " + code), std::string::npos) << r.screen;
  // A new lot and expiry typed become the previous unit's values.
  r = t.run({"GET_TRAZA", code, "--show", kShow}, "{Ctrl+Y}NUEVO{Enter}{Ctrl+Y}311226{Enter}");
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_EQ(r.out, shown(".T.", code, "07791234567891", "1234567890", "NUEVO", "20261231", "NUEVO",
                         "20261231"));
  // Esc: TRAZA_OK stays false and the previous unit's values stay.
  r = t.run({"GET_TRAZA", code, "--show", "TRAZA_OK,ULT_LOTE,ULT_VENC"}, "{Ctrl+Y}OTRO{Esc}");
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_EQ(r.out, "TRAZA_OK=.F.\nULT_LOTE=PREV\nULT_VENC=20270101\n");
}

TEST(PoshostTraceability, BarCodeOnlyFormTypesTheSeparatorWithKey29) {
  Till t;
  writeTable(t.data, "producto",
             {{"CODIGO", 'N', 7, 0},
              {"CODVAR", 'N', 13, 0},
              {"CODPROD", 'C', 13, 0},
              {"DESCRIP", 'C', 30, 0},
              {"TRAZA", 'C', 1, 0},
              {"TRAZA_F", 'C', 1, 0}},
             {{{"CODIGO", Value::number(12)},
               {"CODVAR", Value::number(7791234567891)},
               {"CODPROD", Value::text("55501234")},
               {"DESCRIP", Value::text("AMOXIDAL 500 X 16")},
               {"TRAZA", Value::text("S")}}});
  const std::string files = readFile(t.data + "/producto.dbf");
  // The whole code scanned into the first field, the scanner's group
  // separator arriving as key 29; the split types serial, lot and expiry.
  PosRun r =
      t.run({"--use", "producto", "--journal", "hooks.txt", "GET_TRAZA", "7791234567891", "--show",
             kShow},
            "0107791234567891211234567890{Key 29}10LOTE7{Key 29}17271231{Enter}{Dump}{Enter}");
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_EQ(r.out, shown(".T.", "0107791234567891211234567890@10LOTE7@17271231", "07791234567891",
                         "1234567890", "LOTE7", "20271231"));
  EXPECT_NE(r.screen.find("GTIN (01) 07791234567891 - AMOXIDAL 500 X 16"), std::string::npos)
      << r.screen;
  EXPECT_NE(r.screen.find("Número de Lote    (10) LOTE7"), std::string::npos) << r.screen;
  // The host's scanner mode switched for the form and back.
  const std::string hooks = readFile(t.data + "/hooks.txt");
  EXPECT_EQ(hooks.substr(0, 5), "WS|2\n") << hooks;
  EXPECT_EQ(hooks.substr(hooks.size() - 5), "WS|1\n") << hooks;

  // A serial typed by hand with an expiry in the past: refused in the
  // field, Esc then leaves without a capture.
  r = t.run({"--use", "producto", "GET_TRAZA", "7791234567891", "--show", "TRAZA_OK,TRAZA_CB"},
            "{Enter}ABC{Enter}L9{Enter}010123{Enter}{Dump}{Esc}{Esc}");
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_EQ(r.out, "TRAZA_OK=.F.\nTRAZA_CB=07791234567891\n");
  EXPECT_NE(r.screen.find("Unidad Vencida El 01/01/23: No Se Puede Vender!"), std::string::npos)
      << r.screen;
  // A blank serial is not accepted: Enter stays in the field.
  r = t.run({"--use", "producto", "GET_TRAZA", "7791234567891", "--show", "TRAZA_OK"},
            "{Enter}{Enter}{Enter}{Dump}{Esc}");
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_EQ(r.out, "TRAZA_OK=.F.\n");
  // A month 13 in a scanned code is said.
  r = t.run(
      {"--use", "producto", "GET_TRAZA", "7791234567891", "--show", "TRAZA_OK"},
      "0107791234567891211234567890{Key 29}10L{Key 29}17271301{Enter}{Dump}{Enter}{Esc}{Esc}");
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_NE(r.screen.find("Vencimiento Inválido En El Código (17): 271301"), std::string::npos)
      << r.screen;
  EXPECT_EQ(readFile(t.data + "/producto.dbf"), files);
}

TEST(PoshostTraceability, WhichProductsAreTracedAndTheirPreferredBarCode) {
  Till t;
  struct Case {
    const char *f, *t;
    bool traced;
  };
  const std::vector<Case> cases = {{"S", "S", true},  {"S", "N", true},  {"S", "", true},
                                   {"N", "S", false}, {"N", "N", false}, {"N", "", false},
                                   {"", "S", true},   {"", "N", false},  {"", "", false},
                                   {"X", "S", false}, {"", "X", false}};
  const std::vector<FieldDef> fields = {{"CODVAR", 'N', 13, 0},
                                        {"CODPROD", 'C', 13, 0},
                                        {"TRAZA", 'C', 1, 0},
                                        {"TRAZA_F", 'C', 1, 0}};
  for (const Case& c : cases) {
    fs::remove(t.data + "/producto.dbf");
    writeTable(t.data, "producto", fields,
               {{{"TRAZA_F", Value::text(c.f)},
                 {"TRAZA", Value::text(c.t)},
                 {"CODVAR", Value::number(7790000000001)},
                 {"CODPROD", Value::text("12345678")}}});
    PosRun r = poshost(t.data, {"--use", "producto", "--eval", "SE_TRAZA()"});
    ASSERT_EQ(r.status, 0) << r.all();
    EXPECT_EQ(r.out, c.traced ? ".T.\n" : ".F.\n")
        << "TRAZA_F '" << c.f << "' TRAZA '" << c.t << "'";
  }
  // The preferred bar code: CODPROD above 9999999 only with BEST_BAR "A".
  PosRun r =
      poshost(t.data, {"--use", "producto", "--set", "BEST_BAR=c:A", "--eval", "GET_BEST_BAR()"});
  EXPECT_EQ(r.out, "12345678\n") << r.all();
  r = poshost(t.data, {"--use", "producto", "--set", "BEST_BAR=c:", "--eval", "GET_BEST_BAR()"});
  EXPECT_EQ(r.out, "7790000000001\n") << r.all();
}

TEST(PoshostTraceability, ShortAndMalformedCodesGiveTextNeverACrash) {
  Till t;
  // Positions found in short or odd texts follow the xBase rules of LEFT
  // and SUBSTR (a length below 0 gives the empty text).
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ORDENA_TZ('10ABC')", "10ABC"},  // no separator: nothing moves
      {"ORDENA_TZ('@')", ""},
      {"ORDENA_TZ('')", ""},
      {"ORDENA_TZ('10A@17')", "1710A"},  // "17" but no (01) eight further on
      {"LEN(ORDENA_TZ('10A@17261231'))", "60"},
      {"STOD2('17')", ""},
      {"DESDO_TZ('0107791234567891@')", ".T."},
      {"DESDO_TZ('010779123456789121@@@@@@@@@@@@@@@@@@')", ".T."},
      {"DESDO_TZ('0107791234567891172612311121XYZ@10L')", ".T."},
      {"DESDO_TZ('01077912345678911010' + REPLICATE('@', 3))", ".T."},
  };
  std::vector<std::string> args;
  std::string expected;
  for (const auto& [expr, value] : cases) {
    args.insert(args.end(), {"--eval", expr});
    expected += value + "\n";
  }
  PosRun r = t.run(args);
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_EQ(r.out, expected);
}

}  // namespace
