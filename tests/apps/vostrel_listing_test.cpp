// vostrel end to end: the listing list_re.txt byte for byte, the work table
// list_re and its index, the spreadsheet table list_rex, the refreshed
// account names, the selection (date window, account range, settlements,
// invoices, cancelled and deleted headers) and the refusals made before
// anything is written.
#include <gtest/gtest.h>

#include <set>

#include "tests/apps/vostrel_fixture.h"

using namespace vfix;
using tables::CP;

namespace {

std::string columns() {
  return CP(
      "  Fecha                Nombre    Nro Afil    Cuenta    Subcta  Liq    NºCompte   Bruto    "
      "    Neto Vddr");
}

std::string voucherLine(const std::string& fecha, const std::string& nombre,
                        const std::string& afil, const std::string& cuenta,
                        const std::string& rest) {
  return fecha + " " + pad(nombre, 30) + " " + pad(afil, 14) + " " + pad(cuenta, 6) + " " + rest;
}

std::string itemLine(const std::string& codigo, const std::string& descrip,
                     const std::string& rest) {
  return codigo + " " + pad(descrip, 30) + " " + rest;
}

std::string join(const std::vector<std::string>& lines) {
  std::string s;
  for (size_t i = 0; i < lines.size(); ++i) s += (i ? "\r\n" : "") + lines[i];
  return s;
}

const std::string kRule(97, '-');

std::vector<std::string> closing(const std::string& sub, const std::string& iva,
                                 const std::string& efecti, const std::string& neto) {
  return {std::string(55, ' ') + "SubTotal:" + sub,
          "",
          std::string(97, '='),
          std::string(52, ' ') + "Total IVA:  " + iva,
          std::string(55, ' ') + "Total A/C Cliente:" + efecti + " *",
          std::string(41, ' ') + "Total (iva incluido):" + neto};
}

std::set<double> listed(const std::string& dir) {
  std::set<double> out;
  for (const Row& r : readTable(dir, "list_rex")) out.insert(N(r, "NUCOMPTE"));
  return out;
}

TEST(VostrelListing, ReportTablesAndNamesOfAWholeRun) {
  ASSERT_TRUE(testenv::havePython({"dbfread"}));
  testenv::TempDir tmp;
  const std::string d = tmp.path().string();
  standardDb().write(d);
  RunResult r = run(d, keys(Form{}));
  ASSERT_EQ(r.status, 0) << r.output << r.screen;
  EXPECT_NE(r.screen.find("Listo, Se ha generado LIST_RE.TXT"), std::string::npos) << r.screen;

  // Customer 10 (two notes, the second deleted and without items), 20 (the
  // net leaves COSEG2 out; the invoice with the same number is not its
  // item) and 30 (no account: the register's name, no account code, sub-
  // account 0); the cancelled note, the invoice and the notes outside the
  // window are not there.
  std::string perez = CP("PÉREZ, JUAN"), gomez = CP("GÓMEZ, ANA");
  std::vector<std::string> want = {
      "",
      "Listado De Remitos A Cuenta  /   Desde 01/03/24 Hasta 31/03/24",
      "",
      columns(),
      "",
      voucherLine("01/03/24", perez, "123456/01", "MUTUAL",
                  "     777 0001 RE     11        50.50        50.50    3"),
      "",
      itemLine("   1001", "IBUPROFENO 400 MG", "    2.00  $       25.25"),
      kRule,
      voucherLine("06/03/24", perez, "123456/01", "MUTUAL",
                  "     777 5249 RE     12        20.00        20.00    1"),
      "",
      kRule,
      std::string(55, ' ') + "SubTotal:       70.50",
      "",
      "",
      voucherLine("05/03/24", gomez, "654321/02", "gremio",
                  "      12 0232 RE     10       100.00        90.00    7"),
      "",
      itemLine("   2002", "ALCOHOL EN GEL", "    1.00  $      100.00"),
      kRule,
      voucherLine("31/03/24", gomez, "654321/02", "gremio",
                  "      12 0052 RE     18        30.00        30.00    1"),
      "",
      itemLine("   4004", "VENDA", "    3.00  $        1.50"),
      kRule,
      std::string(55, ' ') + "SubTotal:      120.00",
      "",
      "",
      voucherLine("10/03/24", "SIN CUENTA, LUIS", "999/09", "",
                  "       0 0000 RE     17         5.00         5.00    1"),
      "",
      itemLine("   3003", "GASA", "    0.50  $       10.00"),
      kRule,
  };
  for (auto& l : closing("        5.00", "       23.77", "      165.50", "        195.50"))
    want.push_back(l);
  std::string got = readFile(d + "/list_re.txt");
  EXPECT_EQ(got, join(want));
  EXPECT_FALSE(std::filesystem::exists(d + "/list_re.txt.nuevo"));

  // list_rex, read back by an independent reader: one row per voucher in
  // the listing's order, the stale rows gone.
  std::string out;
  testenv::runCommand(
      testenv::python() + " -c " +
          quote("import dbfread,sys\n"
                "for r in dbfread.DBF(sys.argv[1], encoding='cp850'):\n"
                "    print('|'.join(str(r[f]).strip() for f in ('FECHA','NOMBRE','NROAFIL',"
                "'CUENTA','SUBCTA','LIQ','COMPTE','NUCOMPTE','BRUTO','NETO','AC_CLI','IVA',"
                "'VDDR')))") +
          " " + quote(d + "/list_rex.dbf") + " 2>&1",
      &out);
  EXPECT_EQ(out,
            "2024-03-01|PÉREZ, JUAN|123456/01|MUTUAL|777|1|RE|11|50.5|50.5|50.5|8.77|3\n"
            "2024-03-06|PÉREZ, JUAN|123456/01|MUTUAL|777|5249|RE|12|20.0|20.0|20.0|0.0|1\n"
            "2024-03-05|GÓMEZ, ANA|654321/02|gremio|12|232|RE|10|100.0|90.0|60.0|15.0|7\n"
            "2024-03-31|GÓMEZ, ANA|654321/02|gremio|12|52|RE|18|30.0|30.0|30.0|0.0|1\n"
            "2024-03-10|SIN CUENTA, LUIS|999/09||0|0|RE|17|5.0|5.0|5.0|0.0|1\n");

  // The work table: every field of compenca, the deleted flag kept, the
  // vouchers in date order; its index orders them by customer.
  auto lre = readTable(d, "list_re");
  ASSERT_EQ(lre.size(), 5u);
  EXPECT_EQ(lre[0].size(), 19u);  // 18 fields and the deleted flag
  std::vector<double> nums;
  for (const Row& row : lre) nums.push_back(N(row, "NUMERO"));
  EXPECT_EQ(nums, (std::vector<double>{11, 10, 12, 17, 18}));
  EXPECT_TRUE(lre[2].at("_DELETED").log());
  out.clear();
  testenv::runCommand(testenv::python() + " " +
                          quote((testenv::sharedDir() / "tools" / "cdx_keys.py").string()) + " " +
                          quote(d + "/list_re.cdx") + " LIST_RE N 2>&1",
                      &out);
  EXPECT_EQ(out, "1|10\n3|10\n2|20\n5|20\n4|30\n");
  out.clear();
  EXPECT_EQ(testenv::runCommand(
                "cd " + quote(d) + " && " + quote(bin("dbftool")) + " verify list_re 2>&1", &out),
            0)
      << out;

  // Names refreshed from the register; an account without a register entry
  // keeps its own.
  auto cta = readTable(d, "cta_enc");
  ASSERT_EQ(cta.size(), 4u);
  EXPECT_EQ(C(cta[0], "NOMBRE"), perez);
  EXPECT_EQ(C(cta[1], "NOMBRE"), gomez);
  EXPECT_EQ(C(cta[2], "NOMBRE"), CP("NUÑEZ, ROSA"));
  EXPECT_EQ(C(cta[3], "NOMBRE"), CP("HUÉRFANA"));

  // The spreadsheet of list_rex was written beside it.
  EXPECT_TRUE(std::filesystem::exists(d + "/list_rex.xlsx"));
}

TEST(VostrelListing, NoVoucherSelected) {
  testenv::TempDir tmp;
  const std::string d = tmp.path().string();
  standardDb().write(d);
  Form f;
  f.fec1 = "010124";
  f.fec2 = "310124";
  RunResult r = run(d, keys(f));
  ASSERT_EQ(r.status, 0) << r.output << r.screen;
  std::vector<std::string> want = {
      "", "Listado De Remitos A Cuenta  /   Desde 01/01/24 Hasta 31/01/24", "", columns(), ""};
  for (auto& l : closing("        0.00", "        0.00", "        0.00", "          0.00"))
    want.push_back(l);
  EXPECT_EQ(readFile(d + "/list_re.txt"), join(want));
  EXPECT_TRUE(readTable(d, "list_rex").empty());
  EXPECT_TRUE(readTable(d, "list_re").empty());
}

// One data directory, one run per case: each run replaces list_re, its
// index, the report and the rows of list_rex.
TEST(VostrelListing, SelectionByAccountsSettlementsAndInvoices) {
  testenv::TempDir tmp;
  const std::string d = tmp.path().string();
  standardDb().write(d);
  struct Case {
    const char* what;
    Form form;
    std::set<double> want;
  };
  auto form = [](std::string cuenta, std::string cuenta2, std::string liqs, std::string tk) {
    Form f;
    f.cuenta = std::move(cuenta);
    f.cuenta2 = std::move(cuenta2);
    f.liqs = std::move(liqs);
    f.agreTk = std::move(tk);
    return f;
  };
  const Case cases[] = {
      {"every account", form("", "", "", "N"), {10, 11, 12, 17, 18}},
      {"a first account and a blank last one", form("MUTUAL", "", "", "N"), {}},
      {"the range compares the account in upper case", form("GREMIO", "GREMIO", "", "N"), {10, 18}},
      {"a range of accounts; no account is out", form("CLUB", "MUTUAL", "", "N"), {10, 11, 12, 18}},
      {"typed in lower case", form("club", "mutual", "", "N"), {10, 11, 12, 18}},
      {"settlements", form("", "", "0001_5249_0232", "N"), {10, 11, 12}},
      {"settlement 0 only when 0000 is typed", form("", "", "0000", "N"), {17}},
      {"invoices added, cancelled never", form("", "", "", "S"), {10, 11, 12, 14, 17, 18}},
      {"everything narrowed", form("MUTUAL", "MUTUAL", "0001_0000", "S"), {11, 14}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = run(d, keys(c.form));
    ASSERT_EQ(r.status, 0) << r.output << r.screen;
    EXPECT_EQ(listed(d), c.want);
    EXPECT_EQ(readTable(d, "list_re").size(), c.want.size());
  }
  // The title names the range as typed.
  std::string title =
      "\r\nListado De Remitos A Cuenta MUTUAL / MUTUAL  Desde 01/03/24 Hasta 31/03/24\r\n";
  EXPECT_EQ(readFile(d + "/list_re.txt").substr(0, title.size()), title);
}

// A terminal holding an account record keeps its name as it is; the run
// goes on and lists with the name it finds.
TEST(VostrelListing, LockedAccountKeepsItsName) {
  testenv::TempDir tmp;
  const std::string d = tmp.path().string();
  standardDb().write(d);
  {
    tables::Context other;
    tables::Context::Activate act(other);
    other.dataDir = d;
    auto& wa = other.areas().current();
    ASSERT_TRUE(wa.use("cta_enc", {}, tables::OpenMode::Shared));
    ASSERT_TRUE(wa.lockRecord(1));
    RunResult r = run(d, keys(Form{}));
    ASSERT_EQ(r.status, 0) << r.output << r.screen;
    wa.close();
  }
  auto cta = readTable(d, "cta_enc");
  EXPECT_EQ(C(cta[0], "NOMBRE"), "PEREZ VIEJO");
  EXPECT_EQ(C(cta[1], "NOMBRE"), CP("GÓMEZ, ANA"));
  EXPECT_EQ(C(readTable(d, "list_rex")[0], "NOMBRE"), "PEREZ VIEJO");
}

TEST(VostrelListing, EscOnTheFormTouchesNothing) {
  testenv::TempDir tmp;
  const std::string d = tmp.path().string();
  standardDb().write(d);
  std::string before = readFile(d + "/cta_enc.dbf") + readFile(d + "/list_rex.dbf");
  RunResult r = run(d, "010324{Enter}{Esc}");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(readFile(d + "/cta_enc.dbf") + readFile(d + "/list_rex.dbf"), before);
  EXPECT_FALSE(std::filesystem::exists(d + "/list_re.dbf"));
  EXPECT_FALSE(std::filesystem::exists(d + "/list_re.txt"));
}

// Whatever is missing or unusable is named on the screen before anything
// is written: the accounts keep their names, list_rex its rows, and no
// report or work table appears.
TEST(VostrelListing, RefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> damage;
    int status;
    std::string shown;
  };
  auto erase = [](const char* f) {
    return [f](const std::string& d) { std::filesystem::remove(d + "/" + f); };
  };
  std::vector<Case> cases;
  for (const char* f :
       {"list_rex.dbf", "cta_enc.dbf", "cta_enc3.cdx", "reg_afi.dbf", "reg_afi4.cdx",
        "compenca.dbf", "efecha.cdx", "compitem.dbf", "compitem.cdx"})
    cases.push_back({f, erase(f), 2, std::string("Falta el archivo ") + f});
  auto rexWithout = [](const char* gone, char retype) {
    return [gone, retype](const std::string& d) {
      std::vector<FieldDef> f;
      for (FieldDef fd : listRexFields()) {
        if (fd.name == gone) {
          if (!retype) continue;
          fd.type = retype;
          fd.decimals = 0;
        }
        f.push_back(fd);
      }
      writeTable(d, "list_rex", f, [](tables::WorkArea& wa) { wa.append(); });
    };
  };
  cases.push_back(
      {"a field missing", rexWithout("IVA", 0), 2, "Falta el campo IVA en list_rex.dbf"});
  cases.push_back({"a field of another type", rexWithout("FECHA", 'C'), 2,
                   "El campo FECHA de list_rex.dbf no es del tipo D (es C)"});
  cases.push_back({"an index on another key",
                   [](const std::string& d) {
                     Ctx k(d);
                     auto& wa = k.c.areas().current();
                     ASSERT_TRUE(wa.use("compenca", {}, tables::OpenMode::Exclusive));
                     std::filesystem::remove(d + "/efecha.cdx");
                     tables::indexOn(wa, d + "/efecha.cdx", "efecha", "compte+str(numero,6)");
                     wa.close();
                   },
                   2, "El índice efecha.cdx no ordena por fecha"});
  cases.push_back({"a damaged table",
                   [](const std::string& d) {
                     std::fstream f(d + "/reg_afi.dbf",
                                    std::ios::in | std::ios::out | std::ios::binary);
                     f.seekp(8);
                     f.write("\xff\xff", 2);  // header length beyond the file
                   },
                   2, "reg_afi"});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testenv::TempDir tmp;
    const std::string d = tmp.path().string();
    standardDb().write(d);
    c.damage(d);
    std::string cta = readFile(d + "/cta_enc.dbf"), rex = readFile(d + "/list_rex.dbf");
    RunResult r = run(d, keys(Form{}) + "{Enter}");
    EXPECT_EQ(r.status, c.status) << r.output << r.screen;
    EXPECT_NE(r.screen.find(c.shown), std::string::npos) << r.screen;
    EXPECT_NE(r.screen.find("No se hizo nada."), std::string::npos) << r.screen;
    EXPECT_EQ(readFile(d + "/cta_enc.dbf"), cta);
    EXPECT_EQ(readFile(d + "/list_rex.dbf"), rex);
    EXPECT_FALSE(std::filesystem::exists(d + "/list_re.txt"));
    EXPECT_FALSE(std::filesystem::exists(d + "/list_re.dbf"));
  }
}

// Another vostrel (or anyone) with list_rex or list_re open: status 3 and
// nothing written.
TEST(VostrelListing, WorkTableHeldByAnotherProgram) {
  for (const char* table : {"list_rex", "list_re"}) {
    SCOPED_TRACE(table);
    testenv::TempDir tmp;
    const std::string d = tmp.path().string();
    standardDb().write(d);
    if (std::string(table) == "list_re") writeTable(d, "list_re", listRexFields(), [](auto&) {});
    std::string cta = readFile(d + "/cta_enc.dbf"), rex = readFile(d + "/list_rex.dbf");
    tables::Context other;
    tables::Context::Activate act(other);
    other.dataDir = d;
    auto& wa = other.areas().current();
    ASSERT_TRUE(wa.use(table, {}, tables::OpenMode::Shared));
    RunResult r = run(d, keys(Form{}) + "{Enter}");
    wa.close();
    EXPECT_EQ(r.status, 3) << r.output << r.screen;
    EXPECT_NE(r.screen.find(std::string(table) + ".dbf en uso por otro programa"),
              std::string::npos)
        << r.screen;
    EXPECT_EQ(readFile(d + "/cta_enc.dbf"), cta);
    EXPECT_EQ(readFile(d + "/list_rex.dbf"), rex);
    EXPECT_FALSE(std::filesystem::exists(d + "/list_re.txt"));
  }
}

// The closing question: yes has the converter open the spreadsheet (the
// viewer of PLANIVEX_VISOR gets its path), no does not; the spreadsheet is
// written either way.
TEST(VostrelListing, SpreadsheetQuestionAnsweredYesAndNo) {
  for (const char* answer : {"S", "N"}) {
    SCOPED_TRACE(answer);
    testenv::TempDir tmp;
    const std::string d = tmp.path().string();
    standardDb().write(d);
    std::string log = d + "/visto.txt";
    Form f;
    f.answer = answer;
    RunResult r = run(d, keys(f), {"PLANIVEX_VISOR=" + recorder(d, log)});
    ASSERT_EQ(r.status, 0) << r.output << r.screen;
    EXPECT_TRUE(std::filesystem::exists(d + "/list_rex.xlsx"));
    if (std::string(answer) == "S")
      EXPECT_EQ(readFile(log), tmp.path().string() + "/list_rex.xlsx\n");
    else
      EXPECT_FALSE(std::filesystem::exists(log));
    // The converter's screen is restored: the run's last words stay.
    EXPECT_NE(r.screen.find("Listo, Se ha generado LIST_RE.TXT"), std::string::npos) << r.screen;
  }
}

}  // namespace
