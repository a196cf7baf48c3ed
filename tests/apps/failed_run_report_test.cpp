// The real programs when something goes wrong: a run-time error leaves no
// live half-filled product and its report reads well (UTF-8 where the
// terminal or the locale is UTF-8, CP850 bytes otherwise; Spanish causes;
// files named by path); a log that cannot be written is told on the screen
// and the run goes on.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tables/runtime.h"
#include "tests/apps/quendalp_fixture.h"
#include "tests/apps/small_tools_fixture.h"

namespace {

namespace fs = std::filesystem;
using qfix::Prod;
using tables::Value;

constexpr tables::Date kBusinessDate = 2461390;

class Programs : public ::testing::Test {
 protected:
  testenv::TempDir tmp;
  std::string dir = tmp.path().string();

  void SetUp() override {
    qfix::writeTable(dir, "fec_sys.dbf", {{"FECHA", 'D', 8, 0}}, [](tables::WorkArea& wa) {
      wa.append();
      wa.put("FECHA", Value::date(kBusinessDate));
    });
    qfix::writeJournal(dir);
  }

  // Every table of the directory read by python3-dbfread.
  void expectReadable() {
    std::string out;
    EXPECT_EQ(
        testenv::runCommand(
            "/usr/bin/python3 -c \"import glob,sys\nfrom dbfread import DBF\nfor p in "
            "sorted(glob.glob(sys.argv[1]+'/*.dbf')): DBF(p, encoding='cp850', load=True)\" " +
                qfix::quote(dir) + " 2>&1",
            &out),
        0)
        << out;
  }

  // traza.dbf without the field ARCH_ASO: zembolinex stops with a run-time
  // error when it opens the table.
  void writeTraceWithoutArchAso() {
    stfix::makeTable(
        dir, "traza.dbf",
        {{"FECHA", 'D', 8, 0},
         {"COD_RESP", 'C', 10, 0},
         {"ORIGE_RESP", 'C', 10, 0},
         {"MENS_RESP", 'C', 40, 0}},
        {{Value::date(kBusinessDate), Value::text("ERR"), Value::text(""), Value::text("")}});
  }
  std::string zembolinex() const { return stfix::bin("zembolinex"); }
};

Prod product(double codigo, double codvar) {
  Prod p;
  p.codigo = codigo;
  p.codvar = codvar;
  p.prec = 10;
  p.costo = 5;
  p.codprod = std::to_string(long(codigo));
  p.descrip = "PRODUCTO " + std::to_string(long(codigo));
  return p;
}

// An update record whose bar code is one digit too wide for the product
// master: whether the run refuses or skips it up front or stops when it
// meets it, no blank product is left live and the index agrees with the
// table.
TEST_F(Programs, AProductThatCannotBeFilledDoesNotStayLive) {
  qfix::writeMaster(dir, {product(100, 7790001000011)});
  // The update file's CODVAR is one digit wider than the master's.
  std::vector<tables::FieldDef> wide = qfix::productFields(true);
  for (auto& f : wide)
    if (f.name == "CODVAR") f.length = 14;
  qfix::writeTable(dir, "quendal.dbf", wide, [](tables::WorkArea& wa) {
    wa.append();
    qfix::putProd(wa, product(200, 12345678901234.0), true);
  });

  qfix::RunResult r = qfix::run(dir, {"F", "PREC_VTA*COSTO", "CODIGO", "S", "S"});
  ASSERT_TRUE(r.status == tables::kExitDone || r.status == tables::kExitRuntimeError ||
              r.status == tables::kExitRefused)
      << r.status << "\n"
      << r.output;
  for (const auto& row : qfix::readTable(dir, "producto.dbf")) {
    if (!qfix::D(row)) {
      EXPECT_NE(qfix::N(row, "CODIGO"), 0) << "a blank product is live";
    }
  }
  for (const auto& row : qfix::readTable(dir, "log_pre.dbf")) {
    if (!qfix::D(row)) {
      EXPECT_NE(qfix::N(row, "CODIGO"), 0) << "a blank journal entry is live";
    }
  }
  if (r.status == tables::kExitRuntimeError) {
    EXPECT_NE(r.output.find("quedó marcado como borrado: registro 2 de "), std::string::npos)
        << r.output;
  }
  qfix::expectIndexClean(dir);
  expectReadable();
}

// The report of a run-time error through the real program's stderr: the
// locale decides, and with none a terminal gets UTF-8 as the screen does.
TEST_F(Programs, TheReportIsUtf8WhereTheTerminalIsAndCp850Elsewhere) {
  writeTraceWithoutArchAso();
  struct Case {
    const char* env;
    bool utf8;
  };
  for (const Case& k :
       {Case{"LC_ALL=C.UTF-8", true}, Case{"LC_ALL= LC_CTYPE= LANG=es_AR.UTF-8", true},
        Case{"LC_ALL=C", false}, Case{"LC_ALL= LC_CTYPE= LANG=es_AR.ISO-8859-1", false},
        Case{"LC_ALL= LC_CTYPE= LANG=", false}}) {
    SCOPED_TRACE(k.env);
    std::string err = dir + "/err.txt";
    std::string out;
    int st = testenv::runCommand("cd " + qfix::quote(dir) + " && env " + k.env +
                                     " BRANCHDB_CONSOLE=headless " + qfix::quote(zembolinex()) +
                                     " 20240101 2>" + qfix::quote(err) + " >/dev/null",
                                 &out);
    EXPECT_EQ(st, tables::kExitRuntimeError);
    std::string text = qfix::readFile(err);
    // "Error de ejecución" / "Operación" with the accent as the encoding has it.
    std::string o = k.utf8 ? "\xC3\xB3" : "\xA2";
    EXPECT_NE(text.find("Error de ejecuci" + o + "n\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  Operaci" + o + "n: abrir\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  Archivo: traza.dbf\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  Causa: la tabla no tiene el campo ARCH_ASO\n"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("fd "), std::string::npos) << text;
  }
  // Through a real terminal with no locale at all: UTF-8, like the screen.
  std::string screen;
  int st = stfix::runInPty(dir, "env -u LC_ALL -u LC_CTYPE -u LANG " + zembolinex() + " 20240101",
                           "", &screen);
  EXPECT_EQ(st, tables::kExitRuntimeError);
  EXPECT_NE(screen.find("Error de ejecuci\xC3\xB3n"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("ejecuci\xA2n"), std::string::npos) << screen;
  expectReadable();
}

// Refusals before any change end with 2 and a run-time error with 1, in
// every program (the README's table): "quendal.dbf missing" is no longer
// told apart from a run-time error by the report alone.
TEST_F(Programs, RefusalsAndRunTimeErrorsHaveTheirOwnStatuses) {
  writeTraceWithoutArchAso();
  struct Case {
    const char* program;
    const char* args;
    int status;
  };
  for (const Case& k : {Case{"quendalp", "F PREC_VTA", tables::kExitRefused},  // no quendal.dbf
                        Case{"zembolinex", "2024-01-01", tables::kExitRefused},
                        Case{"drenmax32", "4 traza", tables::kExitRefused},
                        Case{"zembolinex", "20240101", tables::kExitRuntimeError}}) {
    SCOPED_TRACE(std::string(k.program) + " " + k.args);
    std::string out;
    EXPECT_EQ(
        testenv::runCommand(
            "cd " + qfix::quote(dir) + " && BRANCHDB_CONSOLE=headless BRANCHDB_CLOCK=virtual " +
                qfix::quote(stfix::bin(k.program)) + " " + k.args + " >/dev/null 2>&1",
            &out),
        k.status);
  }
}

// quendalp's log of skipped records is a directory: the run goes through,
// and the log is named again on stderr when it ends (its summary screen
// has cleared the line the pass showed).
TEST_F(Programs, AnUnwritableLogDoesNotStopABatchRun) {
  qfix::writeMaster(dir, {product(100, 7790001000011)});
  Prod unnamed = product(0, 0);  // names no product: the log gets a line
  Prod known = product(100, 7790001000011);
  known.prec = 12;
  qfix::writeUpdate(dir, {unnamed, known});
  fs::create_directory(dir + "/log_apap.txt");

  qfix::RunResult r = qfix::run(dir, {"F", "PREC_VTA", "CODIGO", "N"});
  ASSERT_EQ(r.status, tables::kExitDone) << r.output;
  EXPECT_NE(
      r.output.find("Aviso: no se pudo escribir log_apap.txt: es una carpeta, no un archivo\n"),
      std::string::npos)
      << r.output;
  EXPECT_EQ(qfix::N(*qfix::product(qfix::readTable(dir, "producto.dbf"), 100), "PREC_VTA"), 12);
  qfix::expectIndexClean(dir);
}

}  // namespace
