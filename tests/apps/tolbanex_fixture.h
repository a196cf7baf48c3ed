// A small branch database for the de-duplication's end-to-end tests: the
// product master with its eight-tag bag, the settings in ini.dbf, the order
// template and the PAMI table under a DOS-path root of its own, written with
// the table layer; tolbanex run headless in a temporary data directory; the
// master, the order file and log_tnox.txt read back; both bags checked.
#pragma once
#include <gtest/gtest.h>
#include <utime.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "apps/product_dedup/priority.h"
#include "apps/product_dedup/tolbanex.h"
#include "tables/cdx_bag.h"
#include "tables/cdx_verify.h"
#include "tables/context.h"
#include "tables/file_services.h"
#include "tables/work_area.h"
#include "tables/xbase_text.h"
#include "tests/apps/app_fixture.h"
#include "tests/test_env.h"
#include "toollib/ini.h"

namespace tbx {

using appfix::readFile;
using appfix::readTable;
using appfix::Row;
using tables::FieldDef;
using tables::Value;

struct Ctx {
  tables::Context c;
  tables::Context::Activate a{c};
  explicit Ctx(const std::string& dir, const std::string& dosRoot = {}) {
    c.dataDir = dir;
    c.dosRoot = dosRoot.empty() ? dir + "/dos" : dosRoot;
    c.settings.exclusive = false;
    c.settings.autoOpen = false;
  }
};

using Tags = std::vector<appfix::TagDef>;

using appfix::writeTable;

// ---- the tables -------------------------------------------------------------

// One product. By default an own product (source P) without stock or sales.
struct Prod {
  double codigo = 0, codigo2 = 0, codvar = 0;
  std::string descrip, potencia, labora = "0001", codvarx, codprod;
  double stReal = 0, ventasMes = 0;
  std::array<double, 6> ant{};
  double forma = 1;
  bool deleted = false;
};

// Sources, as the priority routine tells them.
inline Prod own(double codigo, double codvar) {
  Prod p;
  p.codigo = codigo;
  p.codvar = codvar;
  p.descrip = "PROPIO " + std::to_string(long(codigo));
  return p;
}
inline Prod alfabeta(double codigo, double codvar) {
  Prod p = own(codigo, codvar);
  p.codigo2 = 5000 + codigo;
  p.descrip = "ALFABETA " + std::to_string(long(codigo));
  return p;
}
inline Prod wholesaler(double codigo, double codvar, const std::string& word = "ASO") {
  Prod p = own(codigo, codvar);
  p.potencia = word + " 120";
  p.descrip = "DROGUERIA " + std::to_string(long(codigo));
  return p;
}

constexpr int kDescripWidth = 30;

inline std::vector<FieldDef> masterFields() {
  std::vector<FieldDef> f = {
      {"CODIGO", 'N', 7, 0},   {"CODIGO2", 'N', 7, 0},    {"CODVAR", 'N', 13, 0},
      {"CODPROD", 'C', 14, 0}, {"PREFIJO", 'C', 1, 0},    {"DESCRIP", 'C', kDescripWidth, 0},
      {"ST_REAL", 'N', 9, 2},  {"VENTAS_MES", 'N', 6, 0}, {"LABORA", 'C', 4, 0},
      {"FORMA", 'N', 3, 0},    {"POTENCIA", 'C', 20, 0},  {"CODVARX", 'C', 30, 0}};
  for (int i = 1; i <= 6; ++i) f.push_back({"ANT_" + std::to_string(i), 'N', 6, 0});
  return f;
}

// The eight tags of producto.cdx; a tag on the stock and one on the marker
// field, so a write the bag misses shows in dbftool verify.
inline Tags masterTags(int count = 8) {
  Tags t = {{"codigo", "str(codigo,7)", ""},
            {"codigo2", "str(codigo2,7)", ""},
            {"codvar", "str(codvar,13)", ""},
            {"codprod", "codprod", ""},
            {"descrip", "upper(descrip)", ""},
            {"labora", "labora+str(codigo,7)", ""},
            {"stock", "str(st_real,9,2)+str(codigo,7)", ""},
            {"marcas", "codvarx", "codvar>0"}};
  t.resize(size_t(count));
  return t;
}

inline void writeMaster(const std::string& dir, const std::vector<Prod>& ps, int tags = 8) {
  writeTable(
      dir, "producto", masterFields(),
      [&](tables::WorkArea& wa) {
        for (const auto& p : ps) {
          wa.append();
          wa.put("CODIGO", Value::number(p.codigo));
          wa.put("CODIGO2", Value::number(p.codigo2));
          wa.put("CODVAR", Value::number(p.codvar));
          wa.put("CODPROD", Value::text(p.codprod));
          wa.put("PREFIJO", Value::text("F"));
          wa.put("DESCRIP", Value::text(p.descrip));
          wa.put("ST_REAL", Value::number(p.stReal));
          wa.put("VENTAS_MES", Value::number(p.ventasMes));
          for (int i = 0; i < 6; ++i)
            wa.put("ANT_" + std::to_string(i + 1), Value::number(p.ant[size_t(i)]));
          wa.put("LABORA", Value::text(p.labora));
          wa.put("FORMA", Value::number(p.forma));
          wa.put("POTENCIA", Value::text(p.potencia));
          wa.put("CODVARX", Value::text(p.codvarx));
          if (p.deleted) wa.deleteRecord();
        }
      },
      tags > 0 ? "producto" : "", masterTags(tags));
}

// The PAMI list under the DOS-path root: dir/dos/tvl/vademecu/v_pami.
inline void writePami(const std::string& dir, const std::vector<double>& codes) {
  std::filesystem::create_directories(dir + "/dos/tvl/vademecu");
  writeTable(dir + "/dos/tvl/vademecu", "v_pami", {{"CODIGO", 'N', 7, 0}, {"DESCRIP", 'C', 20, 0}},
             [&](tables::WorkArea& wa) {
               for (double c : codes) {
                 wa.append();
                 wa.put("CODIGO", Value::number(c));
               }
             },
             "v_pami", {{"v_pami", "str(codigo,7)", ""}});
}

inline void writeTemplate(const std::string& dir) {
  writeTable(dir, "ped_stru",
             {{"CODIGO", 'C', 7, 0}, {"DESCRIP", 'C', 40, 0}, {"CANTID", 'N', 6, 0}},
             [](tables::WorkArea&) {});
}

struct Setup {
  std::string order = "PDA";
  std::string labsA, labsD, labsP, drgPri;
};

inline void writeIni(const std::string& dir, const Setup& s) {
  Ctx k(dir);
  dazad::createIniTable(dir, {{"TOLBANEX", 0, s.order},
                              {"LABS_PRIO_A", 0, s.labsA},
                              {"LABS_PRIO_D", 0, s.labsD},
                              {"LABS_PRIO_P", 0, s.labsP},
                              {"TBX_DRG_PRI", 0, s.drgPri},
                              {"OTRA_COSA", 0, "X"}});
}

// A whole database.
struct Db {
  std::vector<Prod> products;
  std::vector<double> pami;
  Setup setup;
  void write(const std::string& dir) const {
    writeMaster(dir, products);
    writePami(dir, pami);
    writeTemplate(dir);
    writeIni(dir, setup);
  }
};

// ---- reading back -----------------------------------------------------------

// Every file under the directory (sub-folders too) with its bytes.
inline std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> m;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file() && e.path().filename() != "screen.txt")
      m[std::filesystem::relative(e.path(), dir).string()] = readFile(e.path().string());
  return m;
}

inline std::string trim(const Value& v) {
  return std::string(tables::rtrim(v.isText() ? v.str() : ""));
}

// The outcome for one product of the master, by code.
struct Outcome {
  std::string descrip, codprod, codvarx;
  double codvar = 0, stReal = 0;
  bool retired() const { return codvarx == "NOCOMPRAS NOFICHAR"; }
};
inline std::map<long, Outcome> outcomes(const std::string& dir) {
  std::map<long, Outcome> m;
  for (const auto& r : readTable(dir, "producto"))
    m[long(r.at("CODIGO").num())] = {trim(r.at("DESCRIP")), trim(r.at("CODPROD")),
                                     trim(r.at("CODVARX")), r.at("CODVAR").num(),
                                     r.at("ST_REAL").num()};
  return m;
}
// The codes of the retired products, in code order.
inline std::vector<long> retired(const std::string& dir) {
  std::vector<long> out;
  for (const auto& [code, o] : outcomes(dir))
    if (o.retired()) out.push_back(code);
  return out;
}

inline std::string orderFile() { return tolbanex::orderFileName(tables::today()); }

// The order file's rows: CODIGO|DESCRIP|CANTID.
inline std::vector<std::string> orderLines(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& r : readTable(dir, orderFile()))
    out.push_back(trim(r.at("CODIGO")) + "|" + trim(r.at("DESCRIP")) + "|" +
                  tables::str(r.at("CANTID").num(), 1, 0));
  return out;
}

// The lines of log_tnox.txt (CP850), without the empty first line.
inline std::vector<std::string> logLines(const std::string& dir) {
  std::string all = readFile(dir + "/log_tnox.txt");
  std::vector<std::string> out;
  if (all.empty()) return out;
  EXPECT_EQ(all.substr(0, 2), "\r\n") << "a log starts with an empty line";
  for (size_t at = 2; at <= all.size();) {
    size_t end = all.find("\r\n", at);
    out.push_back(all.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 2;
  }
  return out;
}

inline std::string quote(const std::string& s) { return testenv::shellQuote(s); }

// ---- the run ------------------------------------------------------------------

struct RunResult {
  int status = -1;
  std::string screen;  // the dump of the last screen (UTF-8)
  std::string output;  // stdout and stderr
};

inline std::string programPath() { return (testenv::binaryDir() / "bin" / "tolbanex").string(); }

// Runs tolbanex headless in `dir` with the DOS-path root dir/dos (or
// `dosRoot`).
inline RunResult run(const std::string& dir, const std::vector<std::string>& args = {},
                     bool colours = false, const std::string& dosRoot = {}) {
  RunResult r;
  if (!std::filesystem::exists(programPath())) {
    ADD_FAILURE() << "tolbanex is not built: " << programPath();
    return r;
  }
  std::string dump = dir + "/screen.txt";
  std::remove(dump.c_str());
  std::string cmd = "cd " + quote(dir) +
                    " && BRANCHDB_CONSOLE=headless BRANCHDB_CLOCK=virtual BRANCHDB_KEYS= "
                    "BRANCHDB_DOS_ROOT=" +
                    quote(dosRoot.empty() ? dir + "/dos" : dosRoot) +
                    " BRANCHDB_SCREEN_DUMP=" + quote(dump) +
                    (colours ? " BRANCHDB_SCREEN_DUMP_COLOURS=1" : "") + " " + quote(programPath());
  for (const auto& a : args) cmd += " " + quote(a);
  r.status = testenv::runCommand(cmd + " 2>&1", &r.output);
  r.screen = readFile(dump);
  return r;
}

// producto.cdx agrees with the table (dbftool verify), and so does
// pepetbx.cdx, checked with the same verification and the program's own
// priority routines under the settings of the run.
inline void expectBagsClean(const std::string& dir, const Setup& s,
                            const std::vector<std::string>& args = {},
                            const std::string& dosRoot = {}) {
  auto dbftool = testenv::binaryDir() / "bin" / "dbftool";
  ASSERT_TRUE(std::filesystem::exists(dbftool));
  std::string out;
  int st = testenv::runCommand(
      "cd " + quote(dir) + " && " + quote(dbftool.string()) + " verify producto producto 2>&1",
      &out);
  EXPECT_EQ(st, 0) << out;
  if (!std::filesystem::exists(dir + "/pepetbx.cdx")) return;
  Ctx k(dir, dosRoot);
  tolbanex::Settings set = tolbanex::fromParameters(args);
  set.order = s.order;
  set.labsA = s.labsA;
  set.labsD = s.labsD;
  set.labsP = s.labsP;
  set.drgPri = s.drgPri;
  tolbanex::registerRoutines(k.c, std::make_shared<tolbanex::Priority>(set));
  auto& areas = k.c.areas();
  ASSERT_TRUE(areas.current().use("\\tvl\\vademecu\\v_pami", "PAMI", tables::OpenMode::Shared));
  tables::useIndex(areas.current(), tables::resolvePath(k.c, "\\tvl\\vademecu\\v_pami.cdx"));
  areas.select(0);
  ASSERT_TRUE(areas.current().use("producto", "PRODUCTO", tables::OpenMode::Shared));
  std::vector<std::string> diff =
      tables::verifyBag(areas.current(), tables::resolvePath(k.c, "pepetbx.cdx"));
  std::string all;
  for (const auto& d : diff) all += d + "\n";
  EXPECT_TRUE(diff.empty()) << all;
  areas.closeAll();
}

using appfix::setAge;

}  // namespace tbx
