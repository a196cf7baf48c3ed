// A small branch database for the catalogue update's end-to-end tests: the
// product master with its eight-tag index, the update file and its
// satellites, written with the table layer; the program run headless in a
// temporary data directory; the tables read back afterwards.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tables/cdx_bag.h"
#include "tables/context.h"
#include "tables/file_services.h"
#include "tables/work_area.h"
#include "tables/xbase_text.h"
#include "tests/test_env.h"

namespace qfix {

using tables::FieldDef;
using tables::Value;

struct Prod {
  double codigo = 0, codigo2 = 0, codvar = 0;
  std::string codprod, prefijo = "F", descrip = "PRODUCTO";
  double prec = 0, costo = 0, oferta1 = 0;
  std::string color, codvarx, labora = "0001";
  double stReal = 0, stViejo = 0, margen = 0;
  bool deleted = false;
  tables::Date fecAlta = 0, fecActu = 0;
};

inline std::vector<FieldDef> productFields(bool update) {
  std::vector<FieldDef> f = {
      {"CODIGO", 'N', 7, 0},   {"CODIGO2", 'N', 7, 0},  {"CODVAR", 'N', 13, 0},
      {"CODPROD", 'C', 14, 0}, {"PREFIJO", 'C', 1, 0},  {"DESCRIP", 'C', 30, 0},
      {"PREC_VTA", 'N', 10, 2}, {"COSTO", 'N', 10, 2},  {"MARGEN", 'N', 6, 2},
      {"OFERTA1", 'N', 10, 2}, {"COLOR", 'C', 14, 0},   {"ST_REAL", 'N', 9, 2},
      {"ST_VIEJO", 'N', 9, 2}, {"CODVARX", 'C', 30, 0}, {"LABORA", 'C', 4, 0}};
  if (!update) {
    f.push_back({"VENTAS_MES", 'N', 6, 0});
    f.push_back({"FEC_ALTA", 'D', 8, 0});
    f.push_back({"FEC_ACTU", 'D', 8, 0});
  }
  return f;
}

// A program context of the test's own, pointed at the data directory.
struct Ctx {
  tables::Context c;
  tables::Context::Activate a{c};
  explicit Ctx(const std::string& dir) {
    c.dataDir = dir;
    c.settings.exclusive = true;
  }
};

// Builds the compound index `bag` (tag name, key, FOR) of the table open in
// `wa`, tags in the order given.
inline void buildBag(tables::WorkArea& wa, const std::string& bag,
                     const std::vector<std::array<std::string, 3>>& tags) {
  std::string path = tables::resolvePath(tables::ctx(), bag + ".cdx");
  std::remove(path.c_str());
  for (const auto& t : tags) tables::indexOn(wa, path, t[0], t[1], t[2]);
}

inline void putProd(tables::WorkArea& wa, const Prod& p, bool update) {
  wa.put("CODIGO", Value::number(p.codigo));
  wa.put("CODIGO2", Value::number(p.codigo2));
  wa.put("CODVAR", Value::number(p.codvar));
  wa.put("CODPROD", Value::text(p.codprod));
  wa.put("PREFIJO", Value::text(p.prefijo));
  wa.put("DESCRIP", Value::text(p.descrip));
  wa.put("PREC_VTA", Value::number(p.prec));
  wa.put("COSTO", Value::number(p.costo));
  wa.put("MARGEN", Value::number(p.margen));
  wa.put("OFERTA1", Value::number(p.oferta1));
  wa.put("COLOR", Value::text(p.color));
  wa.put("ST_REAL", Value::number(p.stReal));
  wa.put("ST_VIEJO", Value::number(p.stViejo));
  wa.put("CODVARX", Value::text(p.codvarx));
  wa.put("LABORA", Value::text(p.labora));
  if (!update) {
    wa.put("FEC_ALTA", Value::date(p.fecAlta));
    wa.put("FEC_ACTU", Value::date(p.fecActu));
  }
  if (p.deleted) wa.deleteRecord();
}

inline void writeTable(const std::string& dir, const std::string& name, std::vector<FieldDef> fields,
                       const std::function<void(tables::WorkArea&)>& fill,
                       const std::string& bag = {},
                       const std::vector<std::array<std::string, 3>>& tags = {}) {
  Ctx k(dir);
  tables::WorkArea::createTable(k.c, name, std::move(fields));
  auto& wa = k.c.areas().current();
  ASSERT_TRUE(wa.use(name, {}, tables::OpenMode::Exclusive));
  fill(wa);
  wa.commit();
  if (!bag.empty()) buildBag(wa, bag, tags);
  wa.close();
}

inline void writeMaster(const std::string& dir, const std::vector<Prod>& ps) {
  writeTable(dir, "producto.dbf", productFields(false),
             [&](tables::WorkArea& wa) {
               for (const auto& p : ps) {
                 wa.append();
                 putProd(wa, p, false);
               }
             },
             "producto",
             {{{"codigo", "str(codigo,7)", ""},
               {"codigo2", "str(codigo2,7)", ""},
               {"codvar", "str(codvar,13)", ""},
               {"codprod", "codprod", ""},
               {"descrip", "descrip", ""},
               {"labora", "labora", ""},
               {"prefijo", "prefijo+str(codigo,7)", ""},
               {"fec_actu", "dtos(fec_actu)", ""}}});
}

inline void writeUpdate(const std::string& dir, const std::vector<Prod>& ps) {
  writeTable(dir, "quendal.dbf", productFields(true), [&](tables::WorkArea& wa) {
    for (const auto& p : ps) {
      wa.append();
      putProd(wa, p, true);
    }
  });
}

inline void writeCodes(const std::string& dir, const std::string& name, const std::vector<double>& codes) {
  writeTable(dir, name + ".dbf", {{"CODIGO", 'N', 7, 0}, {"LISTA", 'C', 20, 0}},
             [&](tables::WorkArea& wa) {
               for (double c : codes) {
                 wa.append();
                 wa.put("CODIGO", Value::number(c));
                 wa.put("LISTA", Value::text("LISTA A"));
               }
             },
             name, {{{name, "str(codigo,7)", ""}}});
}

inline void writeCb(const std::string& dir, const std::vector<std::pair<double, std::string>>& rows) {
  writeTable(dir, "cb.dbf", {{"CODIGO", 'N', 7, 0}, {"CODBAR", 'C', 14, 0}},
             [&](tables::WorkArea& wa) {
               for (auto& [c, b] : rows) {
                 wa.append();
                 wa.put("CODIGO", Value::number(c));
                 wa.put("CODBAR", Value::text(b));
               }
             },
             "cb", {{{"codbar", "codbar", ""}}});
}

inline void writeExclusions(const std::string& dir, const std::vector<std::pair<std::string, std::string>>& rows) {
  writeTable(dir, "quendalp.dbf", {{"ACTIVA", 'C', 1, 0}, {"EXCLUSION", 'C', 120, 0}},
             [&](tables::WorkArea& wa) {
               for (auto& [a, e] : rows) {
                 wa.append();
                 wa.put("ACTIVA", Value::text(a));
                 wa.put("EXCLUSION", Value::text(e));
               }
             });
}

// ini.dbf with entries for all terminals (NOMBRE, TERMINAL, VALOR; one tag
// on the 17-character entry key).
inline void writeSettings(const std::string& dir, const std::vector<std::pair<std::string, std::string>>& rows) {
  writeTable(dir, "ini.dbf", {{"NOMBRE", 'C', 15, 0}, {"TERMINAL", 'N', 2, 0}, {"VALOR", 'C', 100, 0}},
             [&](tables::WorkArea& wa) {
               for (auto& [n, v] : rows) {
                 wa.append();
                 wa.put("NOMBRE", Value::text(n));
                 wa.put("TERMINAL", Value::number(0));
                 wa.put("VALOR", Value::text(v));
               }
             },
             "ini", {{{"ini", "UPPER(NOMBRE)+STR(TERMINAL,2)", ""}}});
}

inline void writeJournal(const std::string& dir) {
  writeTable(dir, "log_pre.dbf",
             {{"CODIGO", 'N', 7, 0},     {"FECHA", 'D', 8, 0},      {"HORA", 'C', 8, 0},
              {"VENDEDOR", 'N', 4, 0},   {"LISTA", 'C', 10, 0},     {"VENTA_VIE", 'N', 10, 2},
              {"VENTA_NUE", 'N', 10, 2}, {"COSTO_VIE", 'N', 10, 2}, {"COSTO_NUE", 'N', 10, 2},
              {"MARGEN_VIE", 'N', 6, 2}, {"MARGEN_NUE", 'N', 6, 2}, {"OFE1_VIE", 'N', 10, 2},
              {"OFE1_NUE", 'N', 10, 2},  {"OFE2_VIE", 'N', 10, 2},  {"OFE2_NUE", 'N', 10, 2},
              {"DET", 'C', 2, 0},        {"DEPTO_VIE", 'N', 4, 0},  {"DEPTO_NUE", 'N', 4, 0}},
             [](tables::WorkArea&) {});
}

// Every record of a table as field name -> value, plus "_DELETED".
using Row = std::map<std::string, Value>;
inline std::vector<Row> readTable(const std::string& dir, const std::string& name) {
  Ctx k(dir);
  auto& wa = k.c.areas().current();
  std::vector<Row> rows;
  if (!wa.use(name, {}, tables::OpenMode::Shared)) {
    ADD_FAILURE() << "cannot open " << name;
    return rows;
  }
  for (wa.goTop(); !wa.eof(); wa.skip()) {
    Row r;
    for (int i = 0; i < wa.fieldCount(); ++i) r[wa.field(i).name] = wa.get(i);
    r["_DELETED"] = Value::logical(wa.deleted());
    rows.push_back(std::move(r));
  }
  wa.close();
  return rows;
}

inline double N(const Row& r, const char* f) { return r.at(f).num(); }
inline std::string C(const Row& r, const char* f) { return std::string(tables::rtrim(r.at(f).str())); }
inline bool D(const Row& r) { return r.at("_DELETED").log(); }

// The product of that code (first one), or nullopt.
inline std::optional<Row> product(const std::vector<Row>& rows, double codigo) {
  for (const auto& r : rows)
    if (N(r, "CODIGO") == codigo) return r;
  return std::nullopt;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::string quote(const std::string& s) {
  std::string q = "'";
  for (char ch : s) {
    if (ch == '\'') q += "'\\''";
    else q += ch;
  }
  return q + "'";
}

struct RunResult {
  int status = -1;
  std::string screen;  // the dump of the last screen (UTF-8)
  std::string output;  // stdout and stderr
};

inline std::string programPath() {
  return (testenv::binaryDir() / "bin" / "quendalp").string();
}

// Runs quendalp headless in `dir` with the key script `keys`.
inline RunResult run(const std::string& dir, const std::vector<std::string>& args,
                     const std::string& keys = {}, bool virtualClock = true) {
  RunResult r;
  if (!std::filesystem::exists(programPath())) {
    ADD_FAILURE() << "quendalp is not built: " << programPath();
    return r;
  }
  std::string dump = dir + "/screen.txt";
  std::remove(dump.c_str());
  std::string cmd = "cd " + quote(dir) + " && BRANCHDB_CONSOLE=headless BRANCHDB_SCREEN_DUMP=" +
                    quote(dump) + " BRANCHDB_KEYS=" + quote(keys) +
                    (virtualClock ? " BRANCHDB_CLOCK=virtual " : " ") + quote(programPath());
  for (const auto& a : args) cmd += " " + quote(a);
  cmd += " 2>&1";
  r.status = testenv::runCommand(cmd, &r.output);
  r.screen = readFile(dump);
  return r;
}

// Independent check of four tags of producto.cdx: the keys that
// cdx_keys.py reads from the bag, in index order, are exactly the keys the
// table's records give (read straight from the .dbf bytes).
inline const char* kIndexCheck = R"PY(
import subprocess, sys
d, tool = sys.argv[1], sys.argv[2]
raw = open(d + '/producto.dbf', 'rb').read()
n = int.from_bytes(raw[4:8], 'little'); hl = int.from_bytes(raw[8:10], 'little')
rl = int.from_bytes(raw[10:12], 'little')
fields = {}; off = 1; p = 32
while raw[p] != 0x0D:
    name = raw[p:p+11].split(b'\0')[0].decode(); ln = raw[p+16]
    fields[name] = (off, ln); off += ln; p += 32
def val(rec, f):
    o, ln = fields[f]; return raw[hl + rec * rl + o: hl + rec * rl + o + ln]
bad = 0
for tag, field, width in (('CODIGO', 'CODIGO', 7), ('CODIGO2', 'CODIGO2', 7),
                          ('CODVAR', 'CODVAR', 13), ('CODPROD', 'CODPROD', 14)):
    want = []
    for r in range(n):
        b = val(r, field)
        if field == 'CODPROD':
            k = b
        else:
            t = b.strip()
            k = (('%' + str(width) + 'd') % int(float(t or b'0'))).encode()
        want.append((k.ljust(width), r + 1))
    want.sort()
    want = ['%d|%s' % (r, k.rstrip(b' ').decode('cp850')) for k, r in want]
    got = subprocess.run([sys.executable, tool, d + '/producto.cdx', tag, 'C'],
                         capture_output=True, text=True).stdout.split('\n')[:-1]
    if got != want:
        bad += 1
        print('tag %s differs: %d keys in the bag, %d records' % (tag, len(got), len(want)))
        for g, w in zip(got, want):
            if g != w:
                print('  first difference: bag %r, table %r' % (g, w)); break
sys.exit(1 if bad else 0)
)PY";

// The product master and its index agree: our own checker (dbftool verify)
// when it is built, and the independent reader always.
inline void expectIndexClean(const std::string& dir) {
  std::string out;
  auto dbftool = testenv::binaryDir() / "bin" / "dbftool";
  if (std::filesystem::exists(dbftool)) {
    int st = testenv::runCommand("cd " + quote(dir) + " && " + quote(dbftool.string()) +
                                     " verify producto.dbf 2>&1",
                                 &out);
    EXPECT_EQ(st, 0) << out;
  }
  std::string script = dir + "/index_check.py";
  { std::ofstream(script) << kIndexCheck; }
  out.clear();
  int st = testenv::runCommand("/usr/bin/python3 " + quote(script) + " " + quote(dir) + " " +
                                   quote((testenv::sharedDir() / "tools" / "cdx_keys.py").string()) +
                                   " 2>&1",
                               &out);
  EXPECT_EQ(st, 0) << out;
}

}  // namespace qfix
