// The catalogue update checks before it changes anything. A run that could
// not finish (no journal to write to, no business date, a satellite without
// its index, an exclusion list that would protect nothing, a key field of
// the wrong type, a margin or a ST_VIEJO column that does not fit) is
// refused with every file left byte for byte as it was. A single update
// record carrying a value its field cannot hold is skipped and logged while
// the rest of the run goes on. A journal append that gives up names the
// change left without its entry. After every run the tables are read back
// by the independent checkers.
#include <gtest/gtest.h>

#include <functional>

#include "tests/apps/quendalp_fixture.h"

using namespace qfix;
using tables::FieldDef;
using tables::Value;

namespace {

constexpr tables::Date kBusinessDate = 2461390;

void writeDateTable(const std::string& dir, bool withRecord = true) {
  writeTable(dir, "fec_sys.dbf", {{"FECHA", 'D', 8, 0}}, [&](tables::WorkArea& wa) {
    if (!withRecord) return;
    wa.append();
    wa.put("FECHA", Value::date(kBusinessDate));
  });
}

std::string shown(const Value& v) {
  if (v.isNumber()) return tables::str(v.num(), 24, 4);
  if (v.isText()) return v.str();
  if (v.isDate()) return tables::dtos(v.date());
  if (v.isLogical()) return v.log() ? "T" : "F";
  return {};
}

Prod prod(double codigo, double prec, double costo, double codvar) {
  Prod p;
  p.codigo = codigo;
  p.prec = prec;
  p.costo = costo;
  p.codvar = codvar;
  p.codprod = std::to_string(long(codigo));
  p.descrip = "PRODUCTO " + std::to_string(long(codigo));
  return p;
}

// ---------------------------------------------------------------------------
// Whole-run refusals

struct RefusalCase {
  const char* name;
  std::vector<std::string> args;
  std::function<void(const std::string& dir)> spoil;  // what is wrong in the directory
  const char* expect;                                 // on the screen
  bool uncheckable = false;  // a table the readers cannot read, a tag they look for gone
};

// A data directory every case starts from: the run would update products
// 100 and 200, add 300, keep 200's former bar code in cb.dbf and journal it
// all.
void writeBase(const std::string& dir) {
  writeDateTable(dir);
  writeJournal(dir);
  writeMaster(dir, {prod(100, 10, 5, 7790000000011), prod(200, 20, 8, 7790000000028)});
  writeUpdate(dir, {prod(100, 11, 6, 7790000000011), prod(200, 22, 9, 7790000000035),
                    prod(300, 33, 4, 7790000000042)});
  writeCb(dir, {{400, "7790000000059"}});
  std::ofstream(dir + "/log_apap.txt") << "\r\nthe previous run's log";
}

void remove(const std::string& dir, const char* file) {
  ASSERT_TRUE(std::filesystem::remove(dir + "/" + file)) << file;
}

// The journal's fields without `missing`.
void writeJournalWithout(const std::string& dir, const std::string& missing) {
  std::vector<FieldDef> f = {
      {"CODIGO", 'N', 7, 0},     {"FECHA", 'D', 8, 0},      {"HORA", 'C', 8, 0},
      {"VENDEDOR", 'N', 4, 0},   {"LISTA", 'C', 10, 0},     {"VENTA_VIE", 'N', 10, 2},
      {"VENTA_NUE", 'N', 10, 2}, {"COSTO_VIE", 'N', 10, 2}, {"COSTO_NUE", 'N', 10, 2}};
  std::erase_if(f, [&](const FieldDef& d) { return d.name == missing; });
  writeTable(dir, "log_pre.dbf", f, [](tables::WorkArea&) {});
}

TEST(QuendalpChecks, WholeRunRefusalsLeaveEveryFileAsItWas) {
  std::vector<RefusalCase> cases = {
      {"journal missing",
       {"F", "PREC_VTA*COSTO"},
       [](auto& d) { remove(d, "log_pre.dbf"); },
       "Falta log_pre.dbf"},
      {"journal without VENTA_NUE",
       {"F", "PREC_VTA*COSTO"},
       [](auto& d) { writeJournalWithout(d, "VENTA_NUE"); },
       "Falta El Campo VENTA_NUE En log_pre.dbf"},
      {"date table missing",
       {"F", "PREC_VTA"},
       [](auto& d) { remove(d, "fec_sys.dbf"); },
       "No Se Puede Leer La Fecha Del Sistema: FEC_SYS.dbf no existe"},
      {"date table empty",
       {"F", "PREC_VTA"},
       [](auto& d) { writeDateTable(d, false); },
       "La Fecha Del Sistema Está Vacía En FEC_SYS.dbf"},
      {"date table without FECHA",
       {"F", "PREC_VTA"},
       [](auto& d) {
         writeTable(d, "fec_sys.dbf", {{"DIA", 'D', 8, 0}}, [](tables::WorkArea& wa) {
           wa.append();
           wa.put("DIA", Value::date(kBusinessDate));
         });
       },
       "sin campo FECHA de tipo fecha"},
      {"date table damaged",
       {"F", "PREC_VTA"},
       [](auto& d) { std::ofstream(d + "/fec_sys.dbf") << "not a table at all"; },
       "No Se Puede Leer La Fecha Del Sistema: FEC_SYS.dbf no se puede leer",
       true},
      {"cb.dbf without its index, key CODVAR",
       {"F", "PREC_VTA", "CODVAR"},
       [](auto& d) { remove(d, "cb.cdx"); },
       "Falta cb.cdx"},
      {"cb.dbf without its index, CODVAR copied",
       {"F", "PREC_VTA*CODVAR"},
       [](auto& d) { remove(d, "cb.cdx"); },
       "Falta cb.cdx"},
      {"cb.cdx without the codbar tag",
       {"F", "PREC_VTA", "CODVAR"},
       [](auto& d) {
         writeTable(d, "cb.dbf", {{"CODIGO", 'N', 7, 0}, {"CODBAR", 'C', 14, 0}},
                    [](tables::WorkArea&) {}, "cb", {{{"codigo", "str(codigo,7)", ""}}});
       },
       "Falta El Tag codbar En cb.cdx"},
      {"exclusion list with a misnamed field",
       {"F", "PREC_VTA"},
       [](auto& d) {
         writeTable(d, "quendalp.dbf", {{"ACTIVA", 'C', 1, 0}, {"EXCLUSIO", 'C', 120, 0}},
                    [](tables::WorkArea& wa) {
                      wa.append();
                      wa.put("ACTIVA", Value::text("S"));
                      wa.put("EXCLUSIO", Value::text("CODIGO = 200"));
                    });
       },
       "Falta El Campo EXCLUSION En quendalp.dbf"},
      {"exclusion list without ACTIVA",
       {"F", "PREC_VTA"},
       [](auto& d) {
         writeTable(d, "quendalp.dbf", {{"ACTIVO", 'C', 1, 0}, {"EXCLUSION", 'C', 120, 0}},
                    [](tables::WorkArea&) {});
       },
       "Falta El Campo ACTIVA En quendalp.dbf"},
      {"character CODIGO, no additions",
       {"F", "PREC_VTA", "CODIGO", "N"},
       [](auto& d) {
         writeUpdate(d, {prod(100, 11, 6, 0), prod(200, 22, 9, 0)}, {{"CODIGO", 'C', 7, 0}});
       },
       "Campo CODIGO De quendal.dbf Es De Tipo C: Debe Ser Numérico"},
      {"margin wider than MARGEN",
       {"F", "PREC_VTA", "CODIGO", "S", "S", "N", "S", "N", "N", "12345"},
       [](auto&) {},
       "Margen (Parámetro 10): producto.dbf MARGEN N(6,2) no admite 12345.00"},
      {"ST_VIEJO wider than the update file's PREC_VTA",
       {"F", "PREC_VTA", "CODIGO", "S", "S", "N", "S", "N", "N", "0", "S", "N", "N", "S"},
       [](auto& d) {
         Prod u = prod(100, 11, 6, 0);
         u.stViejo = 5;
         Prod wide = prod(200, 22, 9, 0);
         wide.stViejo = 123456789.5;
         writeUpdate(d, {u, wide}, {{"ST_VIEJO", 'N', 12, 2}});
       },
       "ST_VIEJO Del Registro 2 De quendal.dbf: PREC_VTA N(10,2) no admite 123456789.50"},
      {"product index without the codvar tag",
       {"F", "PREC_VTA", "CODVAR"},
       [](auto& d) {
         Ctx k(d);
         auto& wa = k.c.areas().current();
         ASSERT_TRUE(wa.use("producto", {}, tables::OpenMode::Exclusive));
         auto tags = masterTags();
         tags.erase(tags.begin() + 2);
         buildBag(wa, "producto", tags);
         wa.close();
       },
       "Falta El Tag codvar En producto.cdx",
       true},
      {"recent list without its index, perfumery by bar code",
       {"P", "PREC_VTA", "CODVAR"},
       [](auto& d) {
         writeTable(d, "recien.dbf", {{"CODIGO", 'N', 7, 0}}, [](tables::WorkArea&) {});
       },
       "Falta recien.cdx"},
      {"update file missing",
       {"F", "PREC_VTA"},
       [](auto& d) { remove(d, "quendal.dbf"); },
       "Falta Archivo de actualización!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::TempDir tmp;
    std::string dir = tmp.path().string();
    writeBase(dir);
    c.spoil(dir);
    auto before = filesOf(dir);
    RunResult r = run(dir, c.args);
    EXPECT_EQ(r.status, 2) << r.output << r.screen;
    EXPECT_NE(r.screen.find(c.expect), std::string::npos) << r.screen;
    if (std::string(c.name) != "update file missing") {
      EXPECT_NE(r.screen.find("No Se Hizo Nada!"), std::string::npos) << r.screen;
    }
    auto after = filesOf(dir);
    EXPECT_EQ(after.size(), before.size());
    for (const auto& [name, bytes] : before)
      EXPECT_TRUE(after.count(name) && after[name] == bytes) << name << " changed";
    if (!c.uncheckable) expectTablesSound(dir);
  }
}

// Every problem found is on the screen, not only the first.
TEST(QuendalpChecks, ARefusalListsEveryProblem) {
  testenv::TempDir tmp;
  std::string dir = tmp.path().string();
  writeBase(dir);
  remove(dir, "log_pre.dbf");
  remove(dir, "fec_sys.dbf");
  remove(dir, "cb.cdx");
  RunResult r = run(dir, {"F", "PREC_VTA", "CODVAR"});
  EXPECT_EQ(r.status, 2) << r.output;
  for (const char* text : {"Falta log_pre.dbf", "No Se Puede Leer La Fecha Del Sistema",
                           "Falta cb.cdx", "No Se Hizo Nada!"})
    EXPECT_NE(r.screen.find(text), std::string::npos) << text << "\n" << r.screen;
}

// Without the journal (parameter 5 N) neither log_pre nor the business date
// is needed: the run goes through.
TEST(QuendalpChecks, NoJournalNeedsNeitherLogPreNorTheDate) {
  testenv::TempDir tmp;
  std::string dir = tmp.path().string();
  writeBase(dir);
  remove(dir, "log_pre.dbf");
  remove(dir, "fec_sys.dbf");
  RunResult r = run(dir, {"F", "PREC_VTA", "CODIGO", "S", "N"});
  ASSERT_EQ(r.status, 0) << r.output << r.screen;
  EXPECT_EQ(N(*product(readTable(dir, "producto.dbf"), 100), "PREC_VTA"), 11);
  EXPECT_FALSE(std::filesystem::exists(dir + "/log_apap.txt"));  // erased at the start
  expectTablesSound(dir);
}

// ---------------------------------------------------------------------------
// One record with a value its field cannot hold

struct FitCase {
  const char* name;
  std::vector<FieldDef> masterShape, updateShape;
  std::vector<std::string> args;
  bool addition;                     // the spoiled record is a new product (code 900)
  std::function<void(Prod&)> spoil;  // gives it the value
  const char* logged;                // in log_apap.txt
};

TEST(QuendalpChecks, AValueTooWideSkipsItsRecordAndTheRunGoesOn) {
  std::vector<FitCase> cases = {
      {"14-digit bar code into CODVAR N(13)",
       {},
       {{"CODVAR", 'N', 14, 0}},
       {"F", "PREC_VTA*COSTO*CODVAR"},
       false,
       [](Prod& p) { p.codvar = 12345678901234; },
       "producto.dbf: CODVAR N(13) no admite 12345678901234"},
      {"14-digit bar code in a new product",
       {},
       {{"CODVAR", 'N', 14, 0}},
       {"F", "PREC_VTA*COSTO"},
       true,
       [](Prod& p) { p.codvar = 12345678901234; },
       "producto.dbf: CODVAR N(13) no admite 12345678901234"},
      {"6-digit department into DEPTO N(4)",
       {{"DEPTO", 'N', 4, 0}},
       {{"DEPTO", 'N', 6, 0}},
       {"F", "PREC_VTA*COSTO*DEPTO"},
       false,
       [](Prod& p) { p.extra["DEPTO"] = Value::number(123456); },
       "producto.dbf: DEPTO N(4) no admite 123456"},
      {"6-digit department in a new product",
       {{"DEPTO", 'N', 4, 0}},
       {{"DEPTO", 'N', 6, 0}},
       {"F", "PREC_VTA*COSTO"},
       true,
       [](Prod& p) { p.extra["DEPTO"] = Value::number(123456); },
       "producto.dbf: DEPTO N(4) no admite 123456"},
      {"price too wide for PREC_VTA N(10,2)",
       {},
       {{"PREC_VTA", 'N', 12, 2}},
       {"F", "PREC_VTA*COSTO"},
       false,
       [](Prod& p) { p.prec = 12345678.9; },
       "producto.dbf: PREC_VTA N(10,2) no admite 12345678.90"},
      {"price the product holds but the journal does not",
       {{"PREC_VTA", 'N', 12, 2}},
       {{"PREC_VTA", 'N', 12, 2}},
       {"F", "PREC_VTA*COSTO"},
       false,
       [](Prod& p) { p.prec = 123456789.5; },
       "log_pre.dbf: VENTA_NUE N(10,2) no admite 123456789.50"},
      {"offer too wide for the journal's 9-character offer text",
       {},
       {},
       {"F", "PREC_VTA*COSTO*OFERTA1"},
       false,
       [](Prod& p) { p.oferta1 = 1234567; },
       "log_pre.dbf: OFERTA1 N(9,2) no admite 1234567.00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::TempDir tmp;
    std::string dir = tmp.path().string();
    writeDateTable(dir);
    writeJournal(dir);
    std::vector<Prod> products = {prod(100, 10, 5, 7790000000011), prod(200, 20, 8, 7790000000028),
                                  prod(300, 30, 3, 7790000000035)};
    for (auto& p : products) p.extra["DEPTO"] = Value::number(12);
    writeMaster(dir, products, c.masterShape);
    std::vector<Prod> updates = {prod(100, 11, 6, 7790000000011), prod(200, 22, 9, 7790000000028),
                                 prod(300, 33, 4, 7790000000035), prod(900, 90, 45, 7790000000097),
                                 prod(901, 91, 46, 7790000000103)};
    for (auto& u : updates) u.extra["DEPTO"] = Value::number(12);
    c.spoil(updates[c.addition ? 3 : 1]);
    writeUpdate(dir, updates, c.updateShape);
    auto before = readTable(dir, "producto.dbf");

    RunResult r = run(dir, c.args);
    ASSERT_EQ(r.status, 0) << r.output << r.screen;
    auto after = readTable(dir, "producto.dbf");
    auto journal = readTable(dir, "log_pre.dbf");
    std::string log = readFile(dir + "/log_apap.txt");
    EXPECT_NE(log.find(c.addition ? "No agregado|    900|Registro 4 de quendal.dbf|"
                                  : "Omitido|    200|Registro 2 de quendal.dbf|"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    // The records around it went through.
    EXPECT_EQ(N(*product(after, 100), "PREC_VTA"), 11);
    EXPECT_EQ(N(*product(after, 300), "PREC_VTA"), 33);
    EXPECT_EQ(N(*product(after, 901), "PREC_VTA"), 91);
    // The spoiled one left nothing behind: no product change, no addition,
    // no journal entry.
    double spoiled = c.addition ? 900 : 200;
    if (c.addition) {
      EXPECT_FALSE(product(after, 900));
    } else {
      // Every field of product 200 as it was, read back as text.
      Row was = *product(before, 200), is = *product(after, 200);
      for (const auto& [field, v] : was) EXPECT_EQ(shown(is.at(field)), shown(v)) << field;
    }
    for (const auto& j : journal) EXPECT_NE(N(j, "CODIGO"), spoiled);
    EXPECT_EQ(after.size(), before.size() + (c.addition ? 1 : 2));
    expectChangesJournaled(before, after, journal);
    expectTablesSound(dir);
  }
}

// Text longer than its field is cut, as every xBase program does: the
// record is not skipped.
TEST(QuendalpChecks, TextLongerThanItsFieldIsCut) {
  testenv::TempDir tmp;
  std::string dir = tmp.path().string();
  writeDateTable(dir);
  writeJournal(dir);
  writeMaster(dir, {prod(100, 10, 5, 0)});
  Prod u = prod(100, 12, 5, 0);
  u.descrip = "CREMA HIDRATANTE CON FILTRO SOLAR FPS 50";
  Prod n = prod(500, 50, 25, 0);
  n.descrip = u.descrip;
  writeUpdate(dir, {u, n}, {{"DESCRIP", 'C', 40, 0}});
  RunResult r = run(dir, {"F", "PREC_VTA*DESCRIP"});
  ASSERT_EQ(r.status, 0) << r.output;
  auto m = readTable(dir, "producto.dbf");
  EXPECT_EQ(C(*product(m, 100), "DESCRIP"), "CREMA HIDRATANTE CON FILTRO SO");
  EXPECT_EQ(C(*product(m, 500), "DESCRIP"), "CREMA HIDRATANTE CON FILTRO SO");
  EXPECT_EQ(N(*product(m, 100), "PREC_VTA"), 12);
  EXPECT_FALSE(std::filesystem::exists(dir + "/log_apap.txt"));
  expectTablesSound(dir);
}

// ---------------------------------------------------------------------------
// A journal append that gives up

// Another program holds log_pre's append lock for the whole run: the journal
// writer's append is refused twenty times (0.2 s apart on the virtual
// clock), then the program ends saying which change has no journal entry, on
// the screen and in log_appe.txt, and the journal holds no blank row.
TEST(QuendalpChecks, AJournalAppendThatGivesUpNamesTheChange) {
  testenv::TempDir tmp;
  std::string dir = tmp.path().string();
  writeDateTable(dir);
  writeJournal(dir);
  writeMaster(dir, {prod(100, 10, 5, 0)});
  writeUpdate(dir, {prod(100, 12.5, 5, 0)});
  RunResult r;
  {
    Ctx holder(dir);
    auto& wa = holder.c.areas().current();
    ASSERT_TRUE(wa.use("log_pre", {}, tables::OpenMode::Shared));
    ASSERT_TRUE(wa.lockFile());
    r = run(dir, {"F", "PREC_VTA"});
    wa.close();
  }
  EXPECT_EQ(r.status, 5) << r.output << r.screen;
  std::string named = "Asiento En LOG_PRE Del Producto 100: VENTA 10.00 -> 12.50 (Vendedor -2)";
  EXPECT_NE(r.screen.find("Problemas Insertando En Tabla LOG_PRE, Quedó Sin Hacer:"),
            std::string::npos)
      << r.screen;
  EXPECT_NE(r.screen.find(named), std::string::npos) << r.screen;
  std::string log = readFile(dir + "/log_appe.txt");
  size_t refusals = 0;
  for (size_t at = 0; (at = log.find("|LOG_PRE|", at)) != std::string::npos; ++at) ++refusals;
  EXPECT_EQ(refusals, 22u) << log;  // 20 attempts, the closing line, the change
  EXPECT_NE(log.find("|LOG_PRE|20|Se Cierra Tarvel!\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("|LOG_PRE|20|Sin Hacer: " + named), std::string::npos) << log;
  EXPECT_TRUE(readTable(dir, "log_pre.dbf").empty());
  expectTablesSound(dir);
}

}  // namespace
