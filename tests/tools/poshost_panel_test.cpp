// The product panel through poshost: its layout with the stock of several
// branches (from consolid, or from each branch's own table through the DOS
// path), the twelve-month table on the 40-row screen with 18 branches and
// back to 25, the insurer/private split, the thirty-day strip, the strip
// marker's stock and price, the last sale, and the refusals (consolid held
// by another program, a branch table missing) that leave every table as it
// was.
#include "tests/tools/poshost_fixture.h"

namespace {

using namespace posfix;

// Builds the product layout: fifteen fixed columns, then ANT_m and ANTO_m in pairs for months 1 to
// 12, 39 columns in all. Shop::branchTable and the rewrite in StripMarkerAndHelpers reuse it, so
// every producto table here has the same columns.
std::vector<FieldDef> productFields() {
  std::vector<FieldDef> f = {
      {"CODIGO", 'N', 7, 0},     {"CODIGO2", 'N', 7, 0},   {"CODVAR", 'N', 13, 0},
      {"PREFIJO", 'C', 1, 0},    {"DESCRIPX", 'C', 70, 0}, {"PSI", 'C', 1, 0},
      {"VL", 'C', 1, 0},         {"ST_REAL", 'N', 9, 2},   {"VENTAS_MES", 'N', 6, 0},
      {"VENTAS_MEO", 'N', 6, 0}, {"PREC_VTA", 'N', 10, 2}, {"FEC_ACTU", 'D', 8, 0},
      {"CODVARX", 'C', 30, 0},   {"DEPTO", 'N', 4, 0},     {"PUNT_PED", 'N', 3, 0}};
  for (int m = 1; m <= 12; ++m) {
    f.push_back({"ANT_" + std::to_string(m), 'N', 6, 0});
    f.push_back({"ANTO_" + std::to_string(m), 'N', 6, 0});
  }
  return f;
}

// One product record in which only the code, the stock and the CODVARX marker vary. ANT_m is 10*m
// and ANTO_m is m, so private units are 9*m. March, for example, gives 30, 3 and 27, and the
// twelve ANT values sum to 780, a mean of 65.
Row productRow(double code, double stock, const std::string& codvarx = "") {
  // PSI "2" is what the panel title and GET_LISTA4 show as "(Psicotrópico II)". VENTAS_MES 9 and
  // VENTAS_MEO 4 become the Actu cells: 9 in all, 4 insurer and 5 private.
  Row r = {
      {"CODIGO", Value::number(code)},     {"CODIGO2", Value::number(55)},
      {"PREFIJO", Value::text("F")},       {"DESCRIPX", Value::text("IBUPROFENO 400 MG X 20")},
      {"PSI", Value::text("2")},           {"ST_REAL", Value::number(stock)},
      {"VENTAS_MES", Value::number(9)},    {"VENTAS_MEO", Value::number(4)},
      {"PREC_VTA", Value::number(1234.5)}, {"FEC_ACTU", Value::date(tables::makeDate(2024, 3, 10))},
      {"CODVARX", Value::text(codvarx)}};
  for (int m = 1; m <= 12; ++m) {
    r["ANT_" + std::to_string(m)] = Value::number(m * 10);
    r["ANTO_" + std::to_string(m)] = Value::number(m);
  }
  return r;
}

// Holds a temporary data folder with the system date, access, product and branch tables, and
// consolid when asked for. run() points the DOS root at the same folder, so each branch's
// DIRECTORIO path resolves inside it.
struct Shop {
  testenv::TempDir dir;
  std::string data = dir.file("datos");
  // branches sets how many sucursal rows exist. consolid false leaves consolid.dbf unwritten, so
  // the panel must read each branch's own table.
  explicit Shop(int branches, bool consolid = true) {
    fs::create_directories(data);
    // Business date 15/03/2024; every task granted.
    writeTable(data, "fec_sys", {{"FECHA", 'D', 8, 0}},
               {{{"FECHA", Value::date(tables::makeDate(2024, 3, 15))}}});
    // acceso is created with no rows.
    writeTable(data, "acceso",
               {{"TAREA", 'N', 3, 0},
                {"DESCRIP", 'C', 40, 0},
                {"PALABRA", 'C', 10, 0},
                {"CRC_31", 'N', 10, 0}},
               {});
    // Three products under a key on str(codigo,7). 1234 is the one the panels show. 300, with
    // stock 25, is what the marker REF:    300(10) on product 400 refers to in the GET_TIRAS
    // cases.
    writeTable(data, "producto", productFields(),
               {productRow(1234, 7), productRow(300, 25), productRow(400, 3, "REF:    300(10)")},
               {{"producto", {{{"codigo", "str(codigo,7)"}}}}});
    std::vector<Row> sucs;
    std::vector<Row> cons;
    // Branches past the sixth are named Suc7, Suc8 and so on. The panel cuts names to three or
    // four letters, so branch 18 shows as SUC in one view and SUC1 in the other.
    static const char* kNames[] = {"Centro", "Norte", "Sur", "Oeste", "Este", "Playa"};
    for (int b = 1; b <= branches; ++b) {
      const std::string name = b <= 6 ? kNames[b - 1] : std::string("Suc") + std::to_string(b);
      // DIRECTORIO is a DOS-style path. With BRANCHDB_DOS_ROOT set to data, branch 2's
      // \suc2\producto is the table that branchTable(2, ...) writes.
      sucs.push_back({{"ID_SUC", Value::number(b)},
                      {"NOM_CORTO", Value::text(name)},
                      {"DIRECTORIO", Value::text("\\suc" + std::to_string(b) + "\\producto")}});
      // Branch 1 is this branch (panel() sets ID_SUC2 to 1), so its stock comes from the product
      // row itself, 7. Branch 3 gets no consolid row and shows 0.
      if (b == 1 || b == 3) continue;  // branch 3 has not got the product
      // Consolid rows carry stock 10+b and the value b in every month column. Branch 2 therefore
      // shows 12 in the stock column and 2 in each month cell, and branch 18 shows 28.
      Row c = {{"CODIGO", Value::number(1234)},
               {"ID_SUC", Value::number(b)},
               {"ST_REAL", Value::number(10 + b)},
               {"VENTAS_MES", Value::number(b)}};
      for (int m = 1; m <= 12; ++m) c["ANT_" + std::to_string(m)] = Value::number(b);
      cons.push_back(c);
    }
    writeTable(data, "sucursal",
               {{"ID_SUC", 'N', 2, 0}, {"NOM_CORTO", 'C', 10, 0}, {"DIRECTORIO", 'C', 40, 0}}, sucs,
               {{"sucursal", {{{"sucursal", "str(id_suc,2)"}}}}});
    // consolid's key joins the 7-wide code and the 2-wide branch, giving one row per product and
    // branch.
    if (consolid) {
      std::vector<FieldDef> cf = {{"CODIGO", 'N', 7, 0},
                                  {"ID_SUC", 'N', 2, 0},
                                  {"ST_REAL", 'N', 9, 2},
                                  {"VENTAS_MES", 'N', 6, 0}};
      for (int m = 1; m <= 12; ++m) cf.push_back({"ANT_" + std::to_string(m), 'N', 6, 0});
      writeTable(data, "consolid", cf, cons,
                 {{"consolid", {{{"consolid", "str(codigo,7)+str(id_suc,2)"}}}}});
    }
  }
  // Branch b's own product table, under the DOS root.
  void branchTable(int b, double stock) {
    // The folder matches branch b's DIRECTORIO once the leading backslash is mapped under data.
    // The table holds only product 1234, with the given stock.
    const std::string dir = data + "/suc" + std::to_string(b);
    fs::create_directories(dir);
    writeTable(dir, "producto", productFields(), {productRow(1234, stock)},
               {{"producto", {{{"codigo", "str(codigo,7)"}}}}});
  }
  // Every run maps the DOS root to the data folder and sets VORANE and ZUL to empty strings in the
  // child's environment.
  PosRun run(const std::vector<std::string>& args, const std::string& keys = "") {
    RunOptions o = withKeys(keys);
    o.env["BRANCHDB_DOS_ROOT"] = data;
    o.env["VORANE"] = "";
    o.env["ZUL"] = "";
    return poshost(data, args, o);
  }
  // Opens the product panel for code 1234 as branch 1. The code is padded to seven characters
  // after the c: prefix, and any extra poshost arguments go before the routine name.
  PosRun panel(const std::string& keys, const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {"--use", "producto", "--set", "ID_SUC2=n:1"};
    args.insert(args.end(), more.begin(), more.end());
    args.insert(args.end(), {"SPEED_STAT", "c:   1234"});
    return run(args, keys);
  }
};

// The dumps of a run, in order.
std::vector<std::string> dumps(const PosRun& r) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    // Dumps are separated by a form feed followed by a newline. The text after the last separator
    // is kept as the final element, which is empty when the screen ends with a separator. For
    // example, "A\f\nB" gives {"A", "B"}.
    size_t ff = r.screen.find("\f\n", start);
    out.push_back(r.screen.substr(start, ff == std::string::npos ? ff : ff - start));
    if (ff == std::string::npos) break;
    start = ff + 2;
  }
  return out;
}

// Returns line n of a dump, counting from zero, or an empty string when the dump has fewer lines.
std::string rowOf(const std::string& screen, int n) {
  std::istringstream in(screen);
  std::string line;
  for (int i = 0; std::getline(in, line); ++i)
    if (i == n) return line;
  return "";
}

// Counts newlines, so a 25-line dump whose lines all end in a newline gives 25.
int rows(const std::string& screen) { return int(std::count(screen.begin(), screen.end(), '\n')); }

// Three branches with consolid: branch 1's stock comes from the product row, branch 2's from
// consolid, and branch 3 has none.
TEST(PoshostPanel, LayoutWithTheStockOfEveryBranch) {
  Shop s(3);
  PosRun r = s.panel("{Dump}{Esc}");
  ASSERT_EQ(r.status, 0) << r.all();
  const std::string p = dumps(r)[0];
  // rfind(x, 0) == 0 is a starts-with check. The frame's top line must begin with the psychotropic
  // title derived from PSI.
  EXPECT_EQ(rowOf(p, 10).rfind("┌─(Psicotrópico II)───", 0), 0u) << p;
  EXPECT_NE(rowOf(p, 11).find("│ IBUPROFENO 400 MG X 20"), std::string::npos) << p;
  EXPECT_NE(rowOf(p, 11).find("( )(F)"), std::string::npos) << p;
  // Shows PREC_VTA 1234.5 and FEC_ACTU 10/03/2024 of product 1234.
  EXPECT_NE(rowOf(p, 23).find("PPúb:     1234.50(10/03/24)"), std::string::npos) << p;
  EXPECT_NE(rowOf(p, 23).find("PDro:"), std::string::npos) << p;  // a product of the manual
  EXPECT_NE(rowOf(p, 24).find(" <F2>Estad  <F3>Multidro  <F4>ABM  <F1>AlfaB  <P>Imp  <F6>Otros "),
            std::string::npos)
      << p;
  // The stock column: three branches, a frame of four rows up to row 24.
  EXPECT_EQ(rowOf(p, 20).substr(rowOf(p, 20).rfind("┌")), "┌─ Stocks ─┐") << p;
  EXPECT_NE(rowOf(p, 21).find("│CEN      7│"), std::string::npos) << p;  // this branch
  EXPECT_NE(rowOf(p, 22).find("│NOR     12│"), std::string::npos) << p;  // consolid
  EXPECT_NE(rowOf(p, 23).find("│SUR      0│"), std::string::npos) << p;  // not in consolid
  // Esc gives the screen back.
  EXPECT_EQ(r.lastScreen().find_first_not_of(" \n"), std::string::npos);
}

// With no consolid, stock comes from each DIRECTORIO table under the DOS root. Branch 2's table
// gives 21, and branch 3's is never written.
TEST(PoshostPanel, BranchTablesThroughTheDosPathWhenThereIsNoConsolid) {
  Shop s(3, false);
  s.branchTable(2, 21);
  // Branch 3's table is missing: its stock is 0 and the panel says which.
  PosRun r = s.panel("{Dump}{Enter}{Dump}{Esc}");
  ASSERT_EQ(r.status, 0) << r.all();
  const std::vector<std::string> d = dumps(r);
  // d[0] is the message before Enter and d[1] is the panel after it. The message quotes the
  // DIRECTORIO value as stored.
  EXPECT_NE(d[0].find("Sin Stock De Sur No Existe: \\suc3\\producto"), std::string::npos) << d[0];
  EXPECT_NE(d[1].find("│NOR     21│"), std::string::npos) << d[1];
  EXPECT_NE(d[1].find("│SUR      0│"), std::string::npos) << d[1];
}

// A second context opens consolid in exclusive mode for the whole run, so poshost cannot open it.
TEST(PoshostPanel, ConsolidHeldByAnotherProgramDisablesItsKeys) {
  Shop s(3);
  Ctx other(s.data);
  ASSERT_TRUE(other.c.areas().current().use("consolid", {}, tables::OpenMode::Exclusive));
  // Takes a byte copy before the run and compares it at the end, to show the refused open left
  // consolid.dbf unchanged.
  const std::string before = readFile(s.data + "/consolid.dbf");
  // Enter closes the message. F2 and F3 are pressed before the second dump to show that neither
  // opens anything.
  PosRun r = s.panel("{Dump}{Enter}{F2}{F3}{Dump}{Esc}");
  ASSERT_EQ(r.status, 0) << r.all();
  const std::vector<std::string> d = dumps(r);
  EXPECT_NE(d[0].find("Lo Siento, No Se Puede Abrir Consolid.dbf!"), std::string::npos) << d[0];
  // F2 and F3 do nothing: the panel is still the one shown, without a column.
  EXPECT_EQ(d[1].find("Estadística Anual"), std::string::npos) << d[1];
  EXPECT_EQ(d[1].find("Multidrogas"), std::string::npos) << d[1];
  EXPECT_EQ(d[1].find("Stocks"), std::string::npos) << d[1];
  EXPECT_EQ(readFile(s.data + "/consolid.dbf"), before);
}

// F2 opens the twelve-month table and F5 the insurer/private split. The three Esc presses leave
// the split, the table and the panel.
TEST(PoshostPanel, TwelveMonthTableAndTheSplit) {
  Shop s(3);
  PosRun r = s.panel("{F2}{Dump}{F5}{Dump}{Esc}{Esc}{Esc}");
  ASSERT_EQ(r.status, 0) << r.all();
  const std::vector<std::string> d = dumps(r);
  // The first dump is the table. Its row 6 ends with Actu 9 from VENTAS_MES and PrAn 65, the mean
  // of ANT_1 to ANT_12 (780 / 12).
  const std::string& t = d[0];
  EXPECT_EQ(rows(t), 25);
  EXPECT_NE(rowOf(t, 4).find("Estadística Anual ────────────────"), std::string::npos) << t;
  EXPECT_NE(rowOf(t, 4).find(" <F5> OS/Part "), std::string::npos) << t;
  // Months from March 2023 to February 2024, then the current month and the average.
  EXPECT_EQ(rowOf(t, 5),
            "│Ma23│Ab23│Ma23│Ju23│Ju23│Ag23│Se23│Oc23│No23│Di23│En24│Fe24│Actu│PrAn│ Stocks │")
      << t;
  // This branch from its own product (ANT_3 is March: 30), marked "[".
  EXPECT_EQ(rowOf(t, 6),
            "│  30│  40│  50│  60│  70│  80│  90│ 100│ 110│ 120│  10│  20│   9│  65│[CEN   7│")
      << t;
  // Branch 2's consolid row has 2 in every month.
  EXPECT_EQ(rowOf(t, 7).rfind("│   2│   2│", 0), 0u) << t;
  EXPECT_NE(rowOf(t, 7).find("NORT  12"), std::string::npos) << t;
  // Branch 3 has no consolid row.
  EXPECT_NE(rowOf(t, 8).find("SUR    0"), std::string::npos) << t;
  // The total is 7 + 12 + 0 = 19.
  EXPECT_NE(rowOf(t, 9).find("TOT   19"), std::string::npos) << t;
  // The thirty-day strip above: no day_stat, not up to date.
  EXPECT_NE(rowOf(t, 3).find("Actulizada"), std::string::npos) << t;
  // F5: insurer units (ANTO_) and private ones (ANT_ - ANTO_).
  const std::string& sp = d[1];
  EXPECT_NE(rowOf(sp, 0).find("Estadística Anual Obra Social / Particular"), std::string::npos);
  // Insurer row: ANTO_m = m, running from March (3) to February (2), then VENTAS_MEO 4.
  EXPECT_EQ(rowOf(sp, 1),
            "│   3│   4│   5│   6│   7│   8│   9│  10│  11│  12│   1│   2│   4│ Obra Social");
  // Private row: 10m - m = 9m, from 27 for March to 18 for February, then 9 - 4 = 5.
  EXPECT_EQ(rowOf(sp, 2),
            "│  27│  36│  45│  54│  63│  72│  81│  90│  99│ 108│   9│  18│   5│ Particular");
}

// Eighteen branches do not fit a 25-row table, so the table opens on 40 rows. Esc returns the
// screen to 25 rows with the panel drawn again.
TEST(PoshostPanel, EighteenBranchesUseFortyRowsAndComeBackToTwentyFive) {
  Shop s(18);
  PosRun r = s.panel("{Dump}{F2}{Dump}{Esc}{Dump}{Esc}");
  ASSERT_EQ(r.status, 0) << r.all();
  const std::vector<std::string> d = dumps(r);
  ASSERT_GE(d.size(), 3u);
  // The stock column holds 18 branches (a frame of 20 rows).
  EXPECT_NE(rowOf(d[0], 5).find("┌─ Stocks ─┐"), std::string::npos) << d[0];
  EXPECT_NE(rowOf(d[0], 23).find("│SUC     28│"), std::string::npos) << d[0];
  EXPECT_EQ(rows(d[1]), 40);
  EXPECT_NE(rowOf(d[1], 4).find("Estadística Anual"), std::string::npos) << d[1];
  // Here the four-letter cut gives SUC1.
  EXPECT_NE(rowOf(d[1], 23).find("SUC1  28"), std::string::npos) << d[1];  // branch 18
  EXPECT_NE(rowOf(d[1], 24).find("TOT"), std::string::npos) << d[1];
  // Row 39 is the last of 40 and holds the bottom border.
  EXPECT_NE(rowOf(d[1], 39).find("└"), std::string::npos) << d[1];
  EXPECT_EQ(rows(d[2]), 25);
  EXPECT_NE(d[2].find("IBUPROFENO"), std::string::npos) << d[2];
}

// Each case evaluates one expression on producto and then CODIGO, which must read 300 every time.
// Under the str(codigo,7) key, "    300" sorts before "    400" and "   1234", and the evaluation
// must leave the record where it was.
TEST(PoshostPanel, StripMarkerAndHelpers) {
  Shop s(1);
  struct Case {
    std::vector<std::string> sets;
    std::string expr, expect;
  };
  // GET_TIRAS reads the marker. "REF:    300(10)" with product 300's stock of 25 gives 25 / 10 = 2
  // whole strips, and a zero or missing count gives 0. The 'P' cases give amounts and need
  // P_PUBLICO supplied. REDO_REF=S turns 16.5 into 17.
  const std::vector<Case> cases = {
      {{}, "GET_TIRAS('REF:    300(10)')", "2"},
      {{}, "GET_TIRAS('REF:    300(0)')", "0"},
      {{}, "GET_TIRAS('REF:    300')", "0"},
      {{}, "GET_TIRAS('REF:    300(10)','P')", "0"},
      {{"--answer", "P_PUBLICO=n:1.5"}, "GET_TIRAS('REF:    300(10)[10]','P')", "16.5"},
      {{"--answer", "P_PUBLICO=n:1.5", "--set", "REDO_REF=S"},
       "GET_TIRAS('REF:    300(10)[10]','P')",
       "17"},
      {{"--answer", "P_PUBLICO=n:2"}, "GET_TIRAS('REF:    300(10){    400*3}','P')", "6"},
      {{"--answer", "P_PUBLICO=n:2"}, "GET_TIRAS('REF_P:    300(0)','P')", "0"},
      {{}, "CALC_MES(CTOD('15/03/24'),'C')", "Ma24"},
      {{}, "CALC_MES(CTOD('01/12/23'))", "Dic23"},
      {{}, "CALC_MES(CTOD('01/09/23'),'X')", "Septiembre23"},
      {{}, "GET_LISTA4()", "(Psicotrópico II)"},
      {{}, "LEN(GEN_DESCX())", "69"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--use", "producto"};
    args.insert(args.end(), c.sets.begin(), c.sets.end());
    // Each --eval prints one line, hence the expected "result\n300\n".
    args.insert(args.end(), {"--eval", c.expr, "--eval", "CODIGO"});
    PosRun r = s.run(args);
    ASSERT_EQ(r.status, 0) << c.expr << "\n" << r.all();
    EXPECT_EQ(r.out, c.expect + "\n300\n") << c.expr;  // the product record put back
  }
  // A marker that does not read is said on the panel.
  writeTable(s.data, "producto", productFields(), {productRow(1234, 7, "REF:    300(0)")},
             {{"producto", {{{"codigo", "str(codigo,7)"}}}}});
  PosRun r = s.panel("{Dump}{Esc}");
  EXPECT_NE(r.screen.find("Stock Eq.: Marca REF: Unidades En 0"), std::string::npos) << r.screen;
}

// compitem and compras are keyed on the code. An empty date prints as "  /  /" when nothing
// matches.
TEST(PoshostPanel, LastSaleAndLastPurchase) {
  Shop s(1);
  std::vector<FieldDef> items = {{"COMPTE", 'C', 2, 0},
                                 {"NUMERO", 'N', 6, 0},
                                 {"FECHA", 'D', 8, 0},
                                 {"CODIGO", 'C', 7, 0},
                                 {"CANTID", 'N', 8, 2}};
  // Builds one voucher line dated March d of 2024. Codes are right-aligned text of seven
  // characters.
  auto item = [](const char* c, double n, int d, const char* code, double q) {
    return Row{{"COMPTE", Value::text(c)},
               {"NUMERO", Value::number(n)},
               {"FECHA", Value::date(tables::makeDate(2024, 3, d))},
               {"CODIGO", Value::text(code)},
               {"CANTID", Value::number(q)}};
  };
  // For 1234, the sale shown is the TK of day 3 (number 3, 2 units), not the later N1 of day 4.
  // Code -5 has only N1 and RE lines and yields no sale, just like 9999, which has no lines.
  writeTable(s.data, "compitem", items,
             {item("N1", 1, 1, "     -5", 1), item("RE", 2, 2, "     -5", 1),
              item("TK", 3, 3, "   1234", 2), item("N1", 4, 4, "   1234", 1),
              item("TK", 5, 5, "   1235", 1)},
             {{"compite3", {{{"compite3", "codigo"}}}}});
  // Two purchases of 1234: 6 units on 2 March, and 4 on 9 March with HORA "XXXXXXXX". The expected
  // answer is the 2 March purchase, with its provider in capitals.
  writeTable(s.data, "compras",
             {{"CODIGO", 'N', 7, 0},
              {"FECHA", 'D', 8, 0},
              {"CANTIDAD", 'N', 8, 2},
              {"HORA", 'C', 8, 0},
              {"COD_PROV", 'C', 10, 0}},
             {{{"CODIGO", Value::number(1234)},
               {"FECHA", Value::date(tables::makeDate(2024, 3, 2))},
               {"CANTIDAD", Value::number(6)},
               {"HORA", Value::text("10:00:00")},
               {"COD_PROV", Value::text("del sud")}},
              {{"CODIGO", Value::number(1234)},
               {"FECHA", Value::date(tables::makeDate(2024, 3, 9))},
               {"CANTIDAD", Value::number(4)},
               {"HORA", Value::text("XXXXXXXX")},
               {"COD_PROV", Value::text("monroe")}}},
             {{"compras3", {{{"compras3", "codigo"}}}}});
  PosRun r = s.run({"--eval", "GET_ULTVTA('   1234')", "--eval", "GET_ULTVTA('     -5')", "--eval",
                    "GET_ULTVTA('   9999')", "--eval", "GET_ULTCPA('   1234')"});
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_EQ(r.out, "03/03/24 (000003) 2U\n  /  /\n  /  /\n02/03/24 a DEL SUD 6U\n");
}

// day_stat holds 7 units on 14/03 and 5 on 14/02. diaria.mem marks the daily table as updated for
// 15/03, so the strip must show Diaria OK instead of the Actulizada text.
TEST(PoshostPanel, ThirtyDayStripUpToDate) {
  Shop s(1);
  writeTable(s.data, "day_stat",
             {{"CODIGO", 'N', 7, 0}, {"FECHA", 'D', 8, 0}, {"CANTID", 'N', 6, 0}},
             {{{"CODIGO", Value::number(1234)},
               {"FECHA", Value::date(tables::makeDate(2024, 3, 14))},
               {"CANTID", Value::number(7)}},
              {{"CODIGO", Value::number(1234)},
               {"FECHA", Value::date(tables::makeDate(2024, 2, 14))},
               {"CANTID", Value::number(5)}}},
             {{"day_stat", {{{"day_stat", "str(codigo,7)+dtos(fecha)"}}}}});
  // diaria.mem: DIARIA = 15/03/2024.
  std::string mem(32, '\0');
  // The memory file is a 32-byte header that starts with the variable name, then the 8 raw bytes
  // of makeDate's double, then a closing 0x1A byte.
  mem.replace(0, 6, "DIARIA");
  mem[11] = char(0xC4);
  mem[16] = 8;
  double jd = tables::makeDate(2024, 3, 15);
  // Copies the double's bytes in host byte order.
  mem.append(reinterpret_cast<const char*>(&jd), 8);
  mem.push_back('\x1A');
  writeFile(s.data + "/diaria.mem", mem);
  PosRun r = s.panel("{F2}{Dump}{Esc}{Esc}");
  ASSERT_EQ(r.status, 0) << r.all();
  const std::string t = dumps(r)[0];
  // 30 days back is 14/02 (first cell), yesterday 14/03 (last cell of row 2).
  EXPECT_EQ(rowOf(t, 0).rfind(" │ 14│ 15│ ", 0), 0u) << t;
  EXPECT_EQ(rowOf(t, 1).rfind(" │  5│  0│", 0), 0u) << t;
  EXPECT_NE(rowOf(t, 2).find("│ 14│"), std::string::npos) << t;
  EXPECT_NE(rowOf(t, 3).find("│  7│"), std::string::npos) << t;
  EXPECT_NE(rowOf(t, 2).find("Diaria OK"), std::string::npos) << t;
}

// A code of 0 opens no panel, so the dump holds only spaces, newlines and form feeds.
TEST(PoshostPanel, ZeroCodeShowsNothing) {
  Shop s(1);
  PosRun r = s.run({"--use", "producto", "SPEED_STAT", "c:      0"}, "{Dump}");
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_EQ(r.screen.find_first_not_of(" \n\f"), std::string::npos) << r.screen;
}

}  // namespace
