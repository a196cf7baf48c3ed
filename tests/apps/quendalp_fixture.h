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
#include <fstream>
#include <functional>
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
#include "tests/apps/app_fixture.h"
#include "tests/test_env.h"

namespace qfix {

using appfix::quote;
using appfix::readFile;
using appfix::readTable;
using appfix::Row;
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
  std::map<std::string, Value> extra;  // further fields (written when the table has them)
};

inline std::vector<FieldDef> productFields(bool update) {
  std::vector<FieldDef> f = {
      {"CODIGO", 'N', 7, 0},    {"CODIGO2", 'N', 7, 0},  {"CODVAR", 'N', 13, 0},
      {"CODPROD", 'C', 14, 0},  {"PREFIJO", 'C', 1, 0},  {"DESCRIP", 'C', 30, 0},
      {"PREC_VTA", 'N', 10, 2}, {"COSTO", 'N', 10, 2},   {"MARGEN", 'N', 6, 2},
      {"OFERTA1", 'N', 10, 2},  {"COLOR", 'C', 14, 0},   {"ST_REAL", 'N', 9, 2},
      {"ST_VIEJO", 'N', 9, 2},  {"CODVARX", 'C', 30, 0}, {"LABORA", 'C', 4, 0}};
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

// Writes a product (or an update record). A field the table lacks is left
// out; a number meant for a field reshaped into text is written as its
// digits (a character CODIGO, say).
inline void putProd(tables::WorkArea& wa, const Prod& p, bool update) {
  auto set = [&](const char* name, const Value& v) {
    int i = wa.fieldIndex(name);
    if (i < 0) return;
    if (wa.field(i).type == 'C' && v.isNumber())
      wa.put(i, Value::text(std::string(tables::ltrim(tables::str(v.num(), 20, 0)))));
    else
      wa.put(i, v);
  };
  set("CODIGO", Value::number(p.codigo));
  set("CODIGO2", Value::number(p.codigo2));
  set("CODVAR", Value::number(p.codvar));
  set("CODPROD", Value::text(p.codprod));
  set("PREFIJO", Value::text(p.prefijo));
  set("DESCRIP", Value::text(p.descrip));
  set("PREC_VTA", Value::number(p.prec));
  set("COSTO", Value::number(p.costo));
  set("MARGEN", Value::number(p.margen));
  set("OFERTA1", Value::number(p.oferta1));
  set("COLOR", Value::text(p.color));
  set("ST_REAL", Value::number(p.stReal));
  set("ST_VIEJO", Value::number(p.stViejo));
  set("CODVARX", Value::text(p.codvarx));
  set("LABORA", Value::text(p.labora));
  if (!update) {
    set("FEC_ALTA", Value::date(p.fecAlta));
    set("FEC_ACTU", Value::date(p.fecActu));
  }
  for (const auto& [name, v] : p.extra) set(name.c_str(), v);
  if (p.deleted) wa.deleteRecord();
}

// The field list with `changes` applied: a field of the same name is
// replaced (a 0 length removes it), any other is added at the end.
inline std::vector<FieldDef> reshaped(std::vector<FieldDef> fields,
                                      const std::vector<FieldDef>& changes) {
  for (const auto& c : changes) {
    bool found = false;
    for (auto it = fields.begin(); it != fields.end(); ++it) {
      if (it->name != c.name) continue;
      found = true;
      if (c.length == 0)
        fields.erase(it);
      else
        *it = c;
      break;
    }
    if (!found && c.length > 0) fields.push_back(c);
  }
  return fields;
}

inline void writeTable(const std::string& dir, const std::string& name,
                       std::vector<FieldDef> fields,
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

// The eight tags of producto.cdx.
inline std::vector<std::array<std::string, 3>> masterTags() {
  return {{{"codigo", "str(codigo,7)", ""},
           {"codigo2", "str(codigo2,7)", ""},
           {"codvar", "str(codvar,13)", ""},
           {"codprod", "codprod", ""},
           {"descrip", "descrip", ""},
           {"labora", "labora", ""},
           {"prefijo", "prefijo+str(codigo,7)", ""},
           {"fec_actu", "dtos(fec_actu)", ""}}};
}

// The product master with its index; `changes` reshape its fields.
inline void writeMaster(const std::string& dir, const std::vector<Prod>& ps,
                        const std::vector<FieldDef>& changes = {}) {
  writeTable(
      dir, "producto.dbf", reshaped(productFields(false), changes),
      [&](tables::WorkArea& wa) {
        for (const auto& p : ps) {
          wa.append();
          putProd(wa, p, false);
        }
      },
      "producto", masterTags());
}

inline void writeUpdate(const std::string& dir, const std::vector<Prod>& ps,
                        const std::vector<FieldDef>& changes = {}) {
  writeTable(dir, "quendal.dbf", reshaped(productFields(true), changes), [&](tables::WorkArea& wa) {
    for (const auto& p : ps) {
      wa.append();
      putProd(wa, p, true);
    }
  });
}

inline void writeCodes(const std::string& dir, const std::string& name,
                       const std::vector<double>& codes) {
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

inline void writeCb(const std::string& dir,
                    const std::vector<std::pair<double, std::string>>& rows) {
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

inline void writeExclusions(const std::string& dir,
                            const std::vector<std::pair<std::string, std::string>>& rows) {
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
inline void writeSettings(const std::string& dir,
                          const std::vector<std::pair<std::string, std::string>>& rows) {
  writeTable(dir, "ini.dbf",
             {{"NOMBRE", 'C', 15, 0}, {"TERMINAL", 'N', 2, 0}, {"VALOR", 'C', 100, 0}},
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
             {{"CODIGO", 'N', 7, 0},
              {"FECHA", 'D', 8, 0},
              {"HORA", 'C', 8, 0},
              {"VENDEDOR", 'N', 4, 0},
              {"LISTA", 'C', 10, 0},
              {"VENTA_VIE", 'N', 10, 2},
              {"VENTA_NUE", 'N', 10, 2},
              {"COSTO_VIE", 'N', 10, 2},
              {"COSTO_NUE", 'N', 10, 2},
              {"MARGEN_VIE", 'N', 6, 2},
              {"MARGEN_NUE", 'N', 6, 2},
              {"OFE1_VIE", 'N', 10, 2},
              {"OFE1_NUE", 'N', 10, 2},
              {"OFE2_VIE", 'N', 10, 2},
              {"OFE2_NUE", 'N', 10, 2},
              {"DET", 'C', 2, 0},
              {"DEPTO_VIE", 'N', 4, 0},
              {"DEPTO_NUE", 'N', 4, 0}},
             [](tables::WorkArea&) {});
}

inline double N(const Row& r, const char* f) { return r.at(f).num(); }
inline std::string C(const Row& r, const char* f) {
  return std::string(tables::rtrim(r.at(f).str()));
}
inline bool D(const Row& r) { return r.at("_DELETED").log(); }

// The product of that code (first one), or nullopt.
inline std::optional<Row> product(const std::vector<Row>& rows, double codigo) {
  for (const auto& r : rows)
    if (N(r, "CODIGO") == codigo) return r;
  return std::nullopt;
}

struct RunResult {
  int status = -1;
  std::string screen;  // the dump of the last screen (UTF-8)
  std::string output;  // stdout and stderr
};

inline std::string programPath() { return (testenv::binaryDir() / "bin" / "quendalp").string(); }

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
  std::string cmd = "cd " + quote(dir) +
                    " && BRANCHDB_CONSOLE=headless BRANCHDB_SCREEN_DUMP=" + quote(dump) +
                    " BRANCHDB_KEYS=" + quote(keys) +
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
    int st = testenv::runCommand(
        "cd " + quote(dir) + " && " + quote(dbftool.string()) + " verify producto.dbf 2>&1", &out);
    EXPECT_EQ(st, 0) << out;
  }
  std::string script = dir + "/index_check.py";
  { std::ofstream(script) << kIndexCheck; }
  out.clear();
  int st = testenv::runCommand(
      "/usr/bin/python3 " + quote(script) + " " + quote(dir) + " " +
          quote((testenv::sharedDir() / "tools" / "cdx_keys.py").string()) + " 2>&1",
      &out);
  EXPECT_EQ(st, 0) << out;
}

// Every file of the data directory, name -> bytes; the harness's own files
// (screen dump, checker scripts) left out.
inline std::map<std::string, std::string> filesOf(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (name == "screen.txt" || (name.size() > 3 && name.substr(name.size() - 3) == ".py"))
      continue;
    out[name] = readFile(e.path().string());
  }
  return out;
}

// python3-dbfread reads every table of the directory, and every journal row
// is whole (code, date, time and operator all there).
inline const char* kTablesCheck = R"PY(
import glob, os, sys, dbfread
bad = 0
for path in sorted(glob.glob(os.path.join(sys.argv[1], '*.dbf'))):
    name = os.path.basename(path).lower()
    try:
        rows = list(dbfread.DBF(path, encoding='cp850', char_decode_errors='strict'))
    except Exception as e:
        print('%s: %s' % (name, e)); bad += 1; continue
    if name == 'log_pre.dbf':
        for i, r in enumerate(rows):
            if not r['CODIGO'] or r['FECHA'] is None or not (r['HORA'] or '').strip() \
                    or not r['VENDEDOR']:
                print('log_pre row %d is not whole: %r' % (i + 1, dict(r))); bad += 1
sys.exit(1 if bad else 0)
)PY";

// After a run: the product master and its index agree (expectIndexClean),
// dbftool verify is clean on every other table that has its index bag, and
// the independent reader reads every table with whole journal rows.
inline void expectTablesSound(const std::string& dir) {
  if (std::filesystem::exists(dir + "/producto.cdx")) expectIndexClean(dir);
  auto dbftool = testenv::binaryDir() / "bin" / "dbftool";
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    auto p = e.path();
    if (p.extension() != ".dbf" || p.stem() == "producto") continue;
    if (!std::filesystem::exists(p.parent_path() / (p.stem().string() + ".cdx"))) continue;
    std::string out;
    int st = testenv::runCommand("cd " + quote(dir) + " && " + quote(dbftool.string()) +
                                     " verify " + quote(p.stem().string()) + " 2>&1",
                                 &out);
    EXPECT_EQ(st, 0) << p.filename() << ": " << out;
  }
  std::string script = dir + "/tables_check.py", out;
  { std::ofstream(script) << kTablesCheck; }
  int st =
      testenv::runCommand("/usr/bin/python3 " + quote(script) + " " + quote(dir) + " 2>&1", &out);
  EXPECT_EQ(st, 0) << out;
}

// No product holds a change without its journal entry: every product whose
// sale price or cost differs from `before` (0 for a new one) has an entry
// under its code with the old and the new value.
inline void expectChangesJournaled(const std::vector<Row>& before, const std::vector<Row>& after,
                                   const std::vector<Row>& journal) {
  auto same = [](double a, double b) { return a - b < 0.005 && b - a < 0.005; };
  for (const auto& a : after) {
    double code = N(a, "CODIGO");
    auto b = product(before, code);
    struct Item {
      const char *field, *vie, *nue;
    };
    for (Item it :
         {Item{"PREC_VTA", "VENTA_VIE", "VENTA_NUE"}, Item{"COSTO", "COSTO_VIE", "COSTO_NUE"}}) {
      double o = b ? N(*b, it.field) : 0, n = N(a, it.field);
      if (same(o, n)) continue;
      bool entry = false;
      for (const auto& j : journal)
        entry = entry || (N(j, "CODIGO") == code && same(N(j, it.vie), o) && same(N(j, it.nue), n));
      EXPECT_TRUE(entry) << "product " << code << ": " << it.field << " " << o << " -> " << n
                         << " has no journal entry";
    }
  }
}

}  // namespace qfix
