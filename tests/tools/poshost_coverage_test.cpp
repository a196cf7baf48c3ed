// Insurer coverage rules and the affiliate history through poshost: the
// filter edge cases, the prescription test over the sale lines (the product
// table put back), the licence rules, the insurer list, the history lines
// with subtotals and total handed to the spreadsheet, and the refusals that
// write nothing.
#include "tests/tools/poshost_fixture.h"
#include "toollib/ini.h"

namespace {

using namespace posfix;

// Prints the number with two decimals in a width of 14 and drops the leading blanks, so 70 becomes
// "70.00" and 110.05 stays "110.05".
std::string formatAmount(const Value& v) {
  return std::string(tables::ltrim(tables::str(v.num(), 14, 2)));
}

// Field layout of producto; DEPTO, ST_REAL and CODVARX are declared but product() never fills
// them, so they stay empty in every row.
const std::vector<FieldDef> kProduct = {
    {"CODIGO", 'N', 7, 0},    {"PSI", 'C', 1, 0},     {"VL", 'C', 1, 0},
    {"LABORA", 'C', 4, 0},    {"DEPTO", 'N', 4, 0},   {"FAMILIA", 'C', 5, 0},
    {"MONODROGA", 'N', 5, 0}, {"ST_REAL", 'N', 9, 2}, {"CODVARX", 'C', 30, 0}};

// LABORA and FAMILIA are passed as text exactly as written, so "  99" lets a case check that the
// laboratory is read as the number 99; mono defaults to 0, which no filter lists.
Row product(double code, const char* psi, const char* vl, const char* labora, const char* familia,
            double mono = 0) {
  return {{"CODIGO", Value::number(code)},   {"PSI", Value::text(psi)},
          {"VL", Value::text(vl)},           {"LABORA", Value::text(labora)},
          {"FAMILIA", Value::text(familia)}, {"MONODROGA", Value::number(mono)}};
}

// A branch folder of its own whose constructor writes the filter tables and the insurer lists read
// by the coverage functions; each instance lives in a fresh temporary directory.
struct Branch {
  testenv::TempDir dir;
  // Members initialise in declaration order, so dir exists before data asks it for the "datos"
  // path; swapping the two members would read dir before it is built.
  std::string data = dir.file("datos");
  Branch() {
    // Creates datos and tvl/vademecu together; the two list tables below are written into the
    // nested folder.
    fs::create_directories(data + "/tvl/vademecu");
    // Laboratory 99 under filter 5; with xBase STR the index key for that row is "  5" followed by
    // "  99".
    writeTable(data, "filt_la", {{"FILTRO", 'N', 3, 0}, {"LABORA", 'N', 4, 0}},
               {{{"FILTRO", Value::number(5)}, {"LABORA", Value::number(99)}}},
               {{"filt_la", {{{"filt_la", "str(filtro,3)+str(labora,4)"}}}}});
    // Family 271 sits under filter 5, which VA_EL_LOD with letter F looks up, and under 997, which
    // the ES_PSI2 cases treat as an exclusion.
    writeTable(data, "filt_fa", {{"FILTRO", 'N', 3, 0}, {"FAMILIA", 'N', 5, 0}},
               {{{"FILTRO", Value::number(5)}, {"FAMILIA", Value::number(271)}},
                {{"FILTRO", Value::number(997)}, {"FAMILIA", Value::number(271)}}},
               {{"filt_fa", {{{"filt_fa", "str(filtro,3)+str(familia,5)"}}}}});
    // Only ingredient 77 is under filter 997, so a product with MONODROGA 77 is excluded from
    // ES_PSI2 and one with 78 is not.
    writeTable(data, "filt_mo", {{"FILTRO", 'N', 3, 0}, {"MONODROGA", 'N', 5, 0}},
               {{{"FILTRO", Value::number(997)}, {"MONODROGA", Value::number(77)}}},
               {{"filt_mo", {{{"filt_mo", "str(filtro,3)+str(monodroga,5)"}}}}});
    // CODIGO is right-aligned text of width 7 to match the '    100' arguments; code 100 has no
    // amounts and code 200 a discount of 40, which is why only the 200 case is covered. FILTXDESCU
    // is expected to become '005' after a hit here.
    writeTable(
        data + "/tvl/vademecu", "filt_005",
        {{"FILTRO", 'N', 3, 0}, {"CODIGO", 'C', 7, 0}, {"DESCU", 'N', 6, 2}, {"RECAR", 'N', 6, 2}},
        {{{"FILTRO", Value::number(5)}, {"CODIGO", Value::text("    100")}},
         {{"FILTRO", Value::number(5)},
          {"CODIGO", Value::text("    200")},
          {"DESCU", Value::number(40)}}},
        {{"filt_005", {{{"filt_005", "str(filtro,3)+codigo"}}}}});
    // Code 100 has no amounts (not covered), 200 a surcharge of 5 (covered, and matched by
    // EN_VADE(...,5) but not by 6), 300 a fixed amount of 12.5 (covered); 400 is absent.
    writeTable(
        data + "/tvl/vademecu", "v_test",
        {{"CODIGO", 'N', 7, 0}, {"DESCU", 'N', 6, 2}, {"MONTOF", 'N', 10, 2}, {"RECAR", 'N', 6, 2}},
        {{{"CODIGO", Value::number(100)}},
         {{"CODIGO", Value::number(200)}, {"RECAR", Value::number(5)}},
         {{"CODIGO", Value::number(300)}, {"MONTOF", Value::number(12.5)}}},
        {{"v_test", {{{"v_test", "str(codigo,7)"}}}}});
  }
  // Rewrites producto from scratch with its codigo index on each call, so the rows given are the
  // whole table.
  void products(const std::vector<Row>& rows) {
    writeTable(data, "producto", kProduct, rows, {{"producto", {{{"codigo", "str(codigo,7)"}}}}});
  }
  // liquida always holds exactly the one plan row and has no index.
  void plan(const Row& row) {
    writeTable(data, "liquida",
               {{"CODIGO", 'N', 4, 0},
                {"TIPO", 'C', 1, 0},
                {"COMEN2", 'C', 60, 0},
                {"FAM_ADVE", 'C', 100, 0}},
               {row});
  }
  // The run starts in data, and BRANCHDB_DOS_ROOT points there too; keys feed the headless
  // console, and an empty string gives no keystrokes.
  PosRun run(const std::vector<std::string>& args, const std::string& keys = "") {
    RunOptions o = withKeys(keys);
    o.env["BRANCHDB_DOS_ROOT"] = data;
    return poshost(data, args, o);
  }
};

// One product, one expression: the filters, the list, the prescription
// test, the strip marker.
TEST(PoshostCoverage, RulesOnOneProduct) {
  // sets are --set assignments placed before the single --eval, so the variables exist when the
  // expression runs.
  struct Case {
    const char* what;
    Row product;
    std::vector<std::string> sets;
    std::string expr, expect;
  };
  const std::vector<Case> cases = {
      {"family list only: include",
       product(100, "", "", "0010", "271"),
       {},
       "VA_EL_LOD(5,'I','LF')",
       ".T."},
      {"family list only: exclude",
       product(100, "", "", "0010", "271"),
       {},
       "VA_EL_LOD(5,'E','LF')",
       ".F."},
      {"no letters: include",
       product(100, "", "", "0010", "271"),
       {},
       "VA_EL_LOD(5,'I','')",
       ".F."},
      {"no letters: exclude",
       product(100, "", "", "0010", "271"),
       {},
       "VA_EL_LOD(5,'E','')",
       ".T."},
      {"filter 0", product(100, "", "", "0010", "300"), {}, "VA_EL_LOD(0,'I','L')", ".T."},
      {"another kind", product(100, "", "", "0099", "300"), {}, "VA_EL_LOD(5,'X','L')", "0"},
      {"laboratory as a number of the text",
       product(100, "", "", "  99", "300"),
       {},
       "VA_EL_LOD(5,'I','L')",
       ".T."},
      {"coverage entry without discount nor surcharge",
       product(100, "", "", "0010", "300"),
       {},
       "VA_EL_LOD(5,'I','V','    100')",
       ".F."},
      {"coverage entry with a discount",
       product(200, "", "", "0010", "300"),
       {},
       "VA_EL_LOD(5,'I','V','    200')",
       ".T."},
      {"the list code set once",
       product(200, "", "", "0010", "300"),
       {},
       "VA_EL_LOD(5,'I','V','    200') .AND. FILTXDESCU == '005'",
       ".T."},
      {"a list code given wins",
       product(200, "", "", "0010", "300"),
       {"FILTXDESCU=c:009"},
       "VA_EL_LOD(5,'I','V','    200')",
       ".F."},
      {"psychotropic", product(100, "2", "", "0010", "300"), {}, "ES_PSI()", ".T."},
      {"prescription by sale condition",
       product(100, "", "4", "0010", "300"),
       {},
       "ES_PSI()",
       ".T."},
      {"free sale", product(100, "", "S", "0010", "300"), {}, "ES_PSI()", ".F."},
      {"excluded family: ES_PSI2", product(100, "3", "", "0010", "271"), {}, "ES_PSI2()", ".F."},
      {"excluded ingredient: ES_PSI2",
       product(100, "3", "", "0010", "300", 77),
       {},
       "ES_PSI2()",
       ".F."},
      {"not excluded: ES_PSI2", product(100, "3", "", "0010", "300", 78), {}, "ES_PSI2()", ".T."},
      {"insurer list: no amounts",
       product(100, "", "", "0010", "300"),
       {},
       "EN_VADE('v_test')",
       ".F."},
      {"insurer list: surcharge",
       product(200, "", "", "0010", "300"),
       {},
       "EN_VADE('v_test')",
       ".T."},
      {"insurer list: that surcharge",
       product(200, "", "", "0010", "300"),
       {},
       "EN_VADE('v_test',5)",
       ".T."},
      {"insurer list: another surcharge",
       product(200, "", "", "0010", "300"),
       {},
       "EN_VADE('v_test',6)",
       ".F."},
      {"insurer list: fixed amount",
       product(300, "", "", "0010", "300"),
       {},
       "EN_VADE('v_test')",
       ".T."},
      {"insurer list: not listed",
       product(400, "", "", "0010", "300"),
       {},
       "EN_VADE('v_test')",
       ".F."},
      {"insurer list: no path outside the folder",
       product(200, "", "", "0010", "300"),
       {},
       "EN_VADE('../v_test')",
       ".F."},
  };
  // Each case builds a new Branch, so a FILTXDESCU or a table written by one case cannot leak into
  // the next.
  for (const Case& c : cases) {
    Branch b;
    b.products({c.product});
    std::vector<std::string> args = {"--use", "producto"};
    for (const auto& s : c.sets) args.insert(args.end(), {"--set", s});
    args.insert(args.end(), {"--eval", c.expr});
    PosRun r = b.run(args);
    // An ASSERT inside the loop stops at the first case whose run fails; c.what names that case in
    // the message.
    ASSERT_EQ(r.status, 0) << c.what << "\n" << r.all();
    EXPECT_EQ(r.out, c.expect + "\n") << c.what;
  }
}

TEST(PoshostCoverage, WholeSaleTestSkipsExcludedLinesAndPutsTheProductBack) {
  Branch b;
  b.products({product(100, "3", "", "0010", "271"),  // prescription, family excluded by 997
              product(200, "", "S", "0010", "300"),  // free sale
              product(300, "", "4", "0010", "300")});
  // The second eval prints CODIGO after ES_PSI(.T.) has walked the sale lines; 100 shows the
  // product table is back on its first record.
  auto run = [&](std::vector<std::string> sets) {
    std::vector<std::string> args = {"--use", "producto"};
    for (const auto& s : sets) args.insert(args.end(), {"--set", s});
    args.insert(args.end(), {"--eval", "ES_PSI(.T.)", "--eval", "CODIGO"});
    return b.run(args);
  };
  // Only the excluded prescription line and a free-sale line: no.
  PosRun r = run({"TOPEMAX=n:3", "CANTID[1]=n:1", "CODIG2[1]=c:    100 x", "CANTID[2]=n:2",
                  "CODIG2[2]=c:    200", "CANTID[3]=n:0", "CODIG2[3]=c:    300"});
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_EQ(r.out, ".F.\n100\n");
  // The prescription-only line counted once its quantity is not 0.
  r = run({"TOPEMAX=n:3", "CANTID[1]=n:1", "CODIG2[1]=c:    100", "CANTID[3]=n:1",
           "CODIG2[3]=c:    300"});
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_EQ(r.out, ".T.\n100\n");
  // Lines past TOPEMAX are not part of the sale.
  r = run({"TOPEMAX=n:1", "CANTID[1]=n:1", "CODIG2[1]=c:    200", "CANTID[2]=n:1",
           "CODIG2[2]=c:    300"});
  EXPECT_EQ(r.out, ".F.\n100\n");
}

TEST(PoshostCoverage, LicenceRulesAndWords) {
  struct Case {
    const char* what;
    // Settings rows for createIniTable as name, number and text triples; an empty list leaves
    // OBLI_MATRI unset.
    std::vector<dazad::IniEntry> settings;
    Row plan;
    std::string expr, expect;
  };
  auto plan = [](const char* tipo, double code, const char* comen2, const char* words) {
    return Row{{"TIPO", Value::text(tipo)},
               {"CODIGO", Value::number(code)},
               {"COMEN2", Value::text(comen2)},
               {"FAM_ADVE", Value::text(words)}};
  };
  // In "SP" the plan's type S is listed but P also asks for a prescription in the sale, and none
  // is loaded, hence .F.; GET_MAT("mn12 provincial", 2) keeps 4 letters because "mn12" is 4 long.
  const std::vector<Case> cases = {
      {"obli_matri empty", {}, plan("S", 12, "", ""), "OBLI_MAT()", ".F."},
      {"type S with the default q_t_liq",
       {{"OBLI_MATRI", 0, "S"}},
       plan("S", 12, "", ""),
       "OBLI_MAT()",
       ".T."},
      {"exempt plan",
       {{"OBLI_MATRI", 0, "S"}},
       plan("S", 12, "sin no_matri aca", ""),
       "OBLI_MAT()",
       ".F."},
      {"type not listed", {{"OBLI_MATRI", 0, "S"}}, plan("N", 12, "", ""), "OBLI_MAT()", ".F."},
      {"plan code in q_t_liq2",
       {{"OBLI_MATRI", 0, "S"}, {"Q_T_LIQ2", 0, "0011,0012"}},
       plan("N", 12, "", ""),
       "OBLI_MAT()",
       ".T."},
      {"P: no prescription in the sale",
       {{"OBLI_MATRI", 0, "S"}, {"Q_T_LIQ", 0, "SP"}},
       plan("S", 12, "", ""),
       "OBLI_MAT()",
       ".F."},
      {"Q: type C",
       {{"OBLI_MATRI", 0, "S"}, {"Q_T_LIQ", 0, "CQ"}},
       plan("C", 12, "", ""),
       "OBLI_MAT()",
       ".T."},
      {"first word", {}, plan("S", 1, "", "mn12 mp34"), "GET_MAT(1)", "MN12"},
      {"second word", {}, plan("S", 1, "", "mn12 mp34"), "GET_MAT(2)", "MP34"},
      {"second word cut to the first's length",
       {},
       plan("S", 1, "", "mn12 provincial"),
       "GET_MAT(2)",
       "PROV"},
      {"no blank", {}, plan("S", 1, "", "matricula"), "GET_MAT(1)+'|'+GET_MAT(2)", "|"},
  };
  for (const Case& c : cases) {
    Branch b;
    b.plan(c.plan);
    {
      // The braces end the Ctx before poshost starts, so only the written settings table remains
      // when the run opens the folder.
      Ctx k(b.data);
      dazad::createIniTable(b.data, c.settings);
    }
    PosRun r = b.run({"--use", "liquida", "--eval", c.expr});
    ASSERT_EQ(r.status, 0) << c.what << "\n" << r.all();
    EXPECT_EQ(r.out, c.expect + "\n") << c.what;
  }
}

// ---- The history ---------------------------------------------------------------------

struct History : Branch {
  // Six sales for insurer 232 in January 2024: for affiliate 111, record 1 and record 5 (state R)
  // pass the history filters, while record 2 (voided), record 3 (December 2023) and record 4
  // (state X) do not; record 6 belongs to 222.
  History() {
    std::vector<FieldDef> f = {
        {"COMPTE", 'C', 2, 0},   {"NROCOMPTE", 'N', 6, 0}, {"NROAFIL", 'C', 20, 0},
        {"DIAG", 'C', 20, 0},    {"OSOCIAL", 'N', 4, 0},   {"FECHA", 'D', 8, 0},
        {"ANULA", 'C', 1, 0},    {"ANULA_OS", 'C', 1, 0},  {"NOMINAL", 'N', 12, 2},
        {"DESC_OS", 'N', 12, 2}, {"COSEG", 'N', 12, 2},    {"COSEG2", 'N', 12, 2},
        {"EFECTI", 'N', 12, 2}};
    // Every row gets the same DIAG and OSOCIAL 232; COSEG2 is never filled.
    auto row = [](const char* c, double n, const char* afil, int y, int m, int d, const char* anula,
                  const char* anulaOs, double nominal, double desc, double coseg, double efecti) {
      return Row{
          {"COMPTE", Value::text(c)},          {"NROCOMPTE", Value::number(n)},
          {"NROAFIL", Value::text(afil)},      {"DIAG", Value::text("J02.9")},
          {"OSOCIAL", Value::number(232)},     {"FECHA", Value::date(tables::makeDate(y, m, d))},
          {"ANULA", Value::text(anula)},       {"ANULA_OS", Value::text(anulaOs)},
          {"NOMINAL", Value::number(nominal)}, {"DESC_OS", Value::number(desc)},
          {"COSEG", Value::number(coseg)},     {"EFECTI", Value::number(efecti)}};
    };
    // Two index tags, nroafil and diag, are written into one index file named datoafi.
    writeTable(data, "datoafi", f,
               {row("TK", 1, "111", 2024, 1, 10, "", "", 100, 30, 10, 70),
                row("TK", 2, "111", 2024, 1, 11, "S", "", 500, 0, 0, 500),  // voided
                row("TK", 3, "111", 2023, 12, 1, "", "", 700, 0, 0, 700),   // before the range
                row("OS", 4, "111", 2024, 1, 20, "", "X", 900, 0, 0, 900),  // insurer state X
                row("TK", 5, "111", 2024, 1, 25, "", "R", 50.10, 0.05, 0, 50),
                row("TK", 6, "222", 2024, 1, 15, "", "", 10, 0, 0, 9)},
               {{"datoafi", {{{"nroafil", "nroafil"}, {"diag", "diag"}}}}});
  }
};

// Keys: affiliate, keep the history, from 01/01/24 to 31/01/24, the values, Esc.
std::string historyKeys(const std::vector<std::string>& values) {
  // The two Enters accept the first two prompts; dates are typed as DDMMYY.
  std::string k = "{Enter}{Enter}010124{Enter}310124{Enter}";
  for (const auto& v : values) k += v + "{Enter}";
  // {Dump} saves the screen before Esc closes the list form, so r.screen shows the values entered.
  return k + "{Dump}{Esc}";
}

TEST(PoshostCoverage, HistoryLinesSubtotalsTotalAndTheHandOff) {
  History h;
  // 999 matches no record, so it adds no lines and no subtotal: 70+50=120 for 111, 9 for 222, and
  // 129 in all.
  PosRun r = h.run({"--journal", "journal.txt", "CONS_X_AFI"}, historyKeys({"111", "999", "222"}));
  ASSERT_EQ(r.status, 0) << r.all();
  // The list form showed the values entered.
  EXPECT_NE(r.screen.find("Ingrese Los Datos         <Esc> Para Terminar"), std::string::npos)
      << r.screen;
  std::vector<Row> rows = readTable(h.data, "fto_ajba2");
  std::vector<std::string> got;
  // rtrim drops the trailing blank left by subtotal and total rows, whose NROAFIL is empty.
  for (const Row& x : rows)
    got.push_back(
        std::string(tables::rtrim(trimmed(x.at("COMPTE")) + " " + formatAmount(x.at("AC_AF")) +
                                  " " + trimmed(x.at("NROAFIL")))));
  // OOP "N" (the host's default): the charge is what the affiliate paid.
  EXPECT_EQ(got, (std::vector<std::string>{"TK 70.00 111", "TK 50.00 111", "SubTotal 120.00",
                                           "TK 9.00 222", "SubTotal 9.00", "Total 129.00"}));
  // NUMERO and LIQ are read from the first line; LIQ carries the insurer 232.
  EXPECT_EQ(rows[0].at("NUMERO").num(), 1);
  EXPECT_EQ(rows[0].at("LIQ").num(), 232);
  // The journal must record the A_XLS hand-off of fto_ajba2 with the flag S.
  EXPECT_EQ(readFile(h.data + "/journal.txt").find("A_XLS|fto_ajba2|S") != std::string::npos, true)
      << readFile(h.data + "/journal.txt");
  // The working table stays beside its copy.
  EXPECT_EQ(readTable(h.data, "fto_ajba").size(), rows.size());

  // With OOP "S" the charge is the nominal less the insurer's part.
  r = h.run({"--set", "OOP=S", "CONS_X_AFI"},
            "{Enter}S{Enter}010124{Enter}310124{Enter}222{Enter}{Esc}");
  ASSERT_EQ(r.status, 0) << r.all();
  rows = readTable(h.data, "fto_ajba2");
  // Three rows for 222 (line, subtotal, total) rather than an addition to the six from the first
  // run: the earlier history is gone before the new one is written.
  ASSERT_EQ(rows.size(), 3u);  // the history erased first
  EXPECT_EQ(formatAmount(rows[0].at("AC_AF")), "10.00");
  r = h.run({"--set", "OOP=S", "CONS_X_AFI"},
            "{Enter}S{Enter}010124{Enter}310124{Enter}111{Enter}{Esc}");
  rows = readTable(h.data, "fto_ajba2");
  ASSERT_EQ(rows.size(), 4u);
  // The expected values match NOMINAL less DESC_OS less COSEG: 100-30-10=60 and
  // 50.10-0.05-0=50.05, for a total of 110.05 in rows[3].
  EXPECT_EQ(formatAmount(rows[0].at("AC_AF")), "60.00");
  EXPECT_EQ(formatAmount(rows[1].at("AC_AF")), "50.05");
  EXPECT_EQ(formatAmount(rows[3].at("AC_AF")), "110.05");
}

TEST(PoshostCoverage, HistoryHeldByAnotherProgramWritesNothing) {
  History h;
  // other keeps fto_ajba open exclusively until the end of the test, so the whole run sees it in
  // use.
  Ctx other(h.data);
  tables::WorkArea::createTable(other.c, "fto_ajba.dbf", {{"COMPTE", 'C', 8, 0}});
  ASSERT_TRUE(other.c.areas().current().use("fto_ajba", {}, tables::OpenMode::Exclusive));
  PosRun r = h.run({"--journal", "journal.txt", "CONS_X_AFI"},
                   "{Enter}{Enter}010124{Enter}310124{Enter}{Dump}{Enter}");
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_NE(r.screen.find("fto_ajba.dbf En Uso Por Otro Programa"), std::string::npos) << r.screen;
  EXPECT_FALSE(fs::exists(h.data + "/fto_ajba2.dbf"));
  // Passes when there is no journal, or when there is one without an A_XLS line.
  EXPECT_FALSE(fs::exists(h.data + "/journal.txt") &&
               readFile(h.data + "/journal.txt").find("A_XLS") != std::string::npos);
}

TEST(PoshostCoverage, PrintedHistoryGoesToThePrinterFile) {
  History h;
  PosRun r = h.run({"--journal", "journal.txt", "CONS_X_AFIV"}, "{Enter}111{Enter}");
  ASSERT_EQ(r.status, 0) << r.all();
  const std::string printed = readFile(h.data + "/lista.prn");
  EXPECT_NE(printed.find("Listado De Movimientos Hist\xA2ricos x Afiliado: 111"), std::string::npos)
      << printed;
  // Every record of the affiliate, voided ones included, and the total.
  EXPECT_NE(printed.find("TK      2 11/01/24 S   0232 111"), std::string::npos) << printed;
  // The printed total covers all five records of 111 using NOMINAL less DESC_OS less COSEG:
  // 60+500+700+900+50.05=2210.05.
  EXPECT_NE(printed.find("Total" + std::string(65, ' ') + "     2210.05"), std::string::npos)
      << printed;
  // The printed list is framed by OPENXLIST and CLOSEXLIST entries in the journal.
  EXPECT_NE(readFile(h.data + "/journal.txt").find("OPENXLIST"), std::string::npos);
  EXPECT_NE(readFile(h.data + "/journal.txt").find("CLOSEXLIST"), std::string::npos);
}

}  // namespace
