// What stops the stock rebuild before it changes anything, and what a run
// stopped part-way leaves: a table held by another program (exit status
// 3), a missing or unusable table, index or field the settings need (exit
// status 2), every file byte for byte as it was; a run-time error after the
// first stock change tells the operator and log_lrk.txt that the figures
// are incomplete and that producto.lrk holds those from before the run.
#include <gtest/gtest.h>

#include "tables/runtime.h"
#include "tests/apps/lurko_fixture.h"

using namespace lfix;

namespace {

namespace fs = std::filesystem;

Db oneOfEach() {
  Db db;
  db.products = {{100, "F", 10}};
  db.headers.push_back({"TK", 1, day(5)});
  db.items.push_back({"TK", 1, day(5), 100, 1});
  Purchase p;
  p.fecha = day(5);
  p.codigo = 100;
  p.cantidad = 5;
  db.purchases.push_back(p);
  db.log.push_back({day(5), "10:00:00", 100, 0, 1});
  return db;
}

std::string joined(const RunResult& r) {
  std::string s;
  for (const auto& l : r.lines()) s += l + "\n";
  return s;
}

TEST(LurkoRefusal, AnotherProgramHoldsCompras) {
  testenv::TempDir tmp;
  std::string dir = tmp.path().string();
  oneOfEach().write(dir);
  auto before = snapshot(dir);
  {
    // A terminal has compras open (shared), for the whole run.
    Ctx terminal(dir);
    auto& wa = terminal.c.areas().current();
    ASSERT_TRUE(wa.use("compras", {}, tables::OpenMode::Shared));
    RunResult r = run(dir, Form{});
    EXPECT_EQ(r.status, tables::kExitInUse) << r.output;
    EXPECT_NE(joined(r).find("COMPRAS.DBF"), std::string::npos) << r.screen;
    EXPECT_EQ(snapshot(dir), before);
    // Without the purchases pass, compras is not needed.
    Form f;
    f.procesar = "VL";
    r = run(dir, f);
    EXPECT_EQ(r.status, 0) << r.output << r.screen;
    wa.close();
  }
  EXPECT_EQ(stocks(dir), std::vector<double>{10});  // 10 - 1 + 1
}

// Each case breaks one file the settings need; nothing may change.
TEST(LurkoRefusal, MissingOrUnusableFiles) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> damage;
    std::function<void(Form&)> settings;
    const char* named;  // the file the message names
  };
  auto erase = [](const char* f) { return [f](const std::string& d) { fs::remove(d + "/" + f); }; };
  auto none = [](Form&) {};
  auto comprasWithout = [](bool stkF, const char* key) {
    return [=](const std::string& d) {
      std::vector<FieldDef> fields = {{"FECHA", 'D', 8, 0},
                                      {"HORA", 'C', 8, 0},
                                      {"CODIGO", 'C', 7, 0},
                                      {"CANTIDAD", 'N', 9, 2},
                                      {"ID_CONCEPT", 'N', 3, 0}};
      if (stkF) fields.push_back({"STK_F", 'N', 10, 2});
      writeTable(d, "compras", fields, [](tables::WorkArea&) {}, "compras2", {{"compras2", key}});
    };
  };
  const std::vector<Case> cases = {
      {"no ifecha", erase("ifecha.cdx"), none, "IFECHA"},
      {"no compenca", erase("compenca.dbf"), none, "COMPENCA.DBF"},
      {"no log_stk", erase("log_stk.dbf"), none, "LOG_STK.DBF"},
      {"no master bag", erase("producto.cdx"), none, "PRODUCTO"},
      {"no STK_F to write", comprasWithout(false, "fecha"), none, "COMPRAS.DBF"},
      {"compras2 not by date", comprasWithout(true, "dtos(fecha)"), none, "COMPRAS2"},
      {"no viejo in mode B", erase("viejo.dbf"), [](Form& f) { f.resetea = "B"; }, "VIEJO.DBF"},
      {"no quendal4", erase("quendal4.dbf"), [](Form& f) { f.usaQ4 = "S"; }, "QUENDAL4.DBF"},
      {"damaged compitem", [](const std::string& d) { fs::resize_file(d + "/compitem.dbf", 40); },
       none, "COMPITEM.DBF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::TempDir tmp;
    std::string dir = tmp.path().string();
    oneOfEach().write(dir);
    writeTable(dir, "viejo", {{"CODIGO", 'N', 7, 0}, {"ST_REAL", 'N', 9, 2}},
               [](tables::WorkArea&) {});
    writeQuendal4(dir, {100});
    c.damage(dir);
    auto before = snapshot(dir);
    Form f;
    c.settings(f);
    RunResult r = run(dir, f);
    EXPECT_EQ(r.status, tables::kExitRefused) << r.output << r.screen;
    EXPECT_NE(joined(r).find(c.named), std::string::npos) << r.screen;
    EXPECT_NE(joined(r).find(tables::cp850ToUtf8(tables::CP("No Se Modificó Nada"))),
              std::string::npos)
        << r.screen;
    EXPECT_EQ(snapshot(dir), before);
  }
}

// What the settings do not need may be missing: STK_F when it is not
// written, viejo outside mode B, the tables of the passes not asked for.
TEST(LurkoRefusal, WhatTheSettingsDoNotNeedMayBeMissing) {
  testenv::TempDir tmp;
  std::string dir = tmp.path().string();
  oneOfEach().write(dir);
  writeTable(dir, "compras",
             {{"FECHA", 'D', 8, 0},
              {"HORA", 'C', 8, 0},
              {"CODIGO", 'C', 7, 0},
              {"CANTIDAD", 'N', 9, 2},
              {"ID_CONCEPT", 'N', 3, 0}},
             [](tables::WorkArea& wa) {
               wa.append();
               wa.put("FECHA", Value::date(day(5)));
               wa.put("HORA", Value::text("10:00:00"));
               wa.put("CODIGO", Value::text(code7(100)));
               wa.put("CANTIDAD", Value::number(5));
             },
             "compras2", {{"compras2", "fecha"}});
  fs::remove(dir + "/log_stk.dbf");
  Form f;
  f.procesar = "CV";
  f.actStkf = "N";
  RunResult r = run(dir, f);
  ASSERT_EQ(r.status, 0) << r.output << r.screen;
  EXPECT_EQ(stocks(dir), std::vector<double>{14});
}

// A product whose stock no longer fits its field stops the run part-way
// with a run-time error: the statement is on screen and in the log, and
// producto.lrk holds the master as it was.
TEST(LurkoRefusal, RunTimeErrorPartWayLeavesAClearStatement) {
  testenv::TempDir tmp;
  std::string dir = tmp.path().string();
  Db db = oneOfEach();
  db.products = {{100, "F", 999990}};
  db.log[0].despues = 999999999;  // the stock reached does not fit N(9,2)
  db.write(dir);
  std::string master = readFile(dir + "/producto.dbf");
  RunResult r = run(dir, Form{});
  EXPECT_EQ(r.status, tables::kExitRuntimeError) << r.output;
  std::string shown = joined(r);
  EXPECT_NE(shown.find("INCOMPLETOS"), std::string::npos) << shown;
  EXPECT_NE(shown.find("PRODUCTO.LRK Tiene Los Stocks De Antes Del Proceso"), std::string::npos)
      << shown;
  std::string log = readFile(dir + "/log_lrk.txt");
  EXPECT_EQ(log.substr(0, 2), "\r\n");
  EXPECT_NE(log.find("INCOMPLETOS"), std::string::npos) << log;
  EXPECT_NE(log.find("ST_REAL"), std::string::npos) << log;
  EXPECT_TRUE(readFile(dir + "/producto.lrk") == master);
  // The report of the run-time error names what and where.
  EXPECT_NE(r.output.find("ST_REAL"), std::string::npos) << r.output;
}

}  // namespace
