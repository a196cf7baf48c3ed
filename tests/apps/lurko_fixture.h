// A small branch database for the stock rebuild's end-to-end tests: the
// product master with an index bag, viejo, quendal4, the vouchers with their
// date and voucher-key bags, the purchases with compras2 and the stock log,
// written with the table layer; lurko run headless in a temporary data
// directory with its form filled by a key script; the tables read back.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "console/ansi.h"
#include "console/colour.h"
#include "tables/cdx_bag.h"
#include "tables/context.h"
#include "tables/file_services.h"
#include "tables/work_area.h"
#include "tables/xbase_text.h"
#include "tests/apps/app_fixture.h"
#include "tests/test_env.h"

namespace lfix {

using appfix::quote;
using appfix::readFile;
using appfix::readTable;
using appfix::Row;
using tables::Date;
using tables::FieldDef;
using tables::Value;

inline Date day(int d, int m = 3, int y = 2024) { return tables::makeDate(y, m, d); }

using appfix::Ctx;
using Tags = std::vector<appfix::TagDef>;

using appfix::writeTable;

// ---- the tables -------------------------------------------------------------

struct Prod {
  double codigo = 0;
  std::string prefijo = "F";
  double stReal = 0;
  bool deleted = false;
};

// The master's bag: "codigo" is not its first tag, and one tag is keyed on
// the stock figure, so a write the bag misses shows in dbftool verify.
inline void writeMaster(const std::string& dir, const std::vector<Prod>& ps,
                        const std::string& name = "producto") {
  writeTable(dir, name,
             {{"CODIGO", 'N', 7, 0},
              {"DESCRIP", 'C', 20, 0},
              {"PREFIJO", 'C', 1, 0},
              {"ST_REAL", 'N', 9, 2}},
             [&](tables::WorkArea& wa) {
               for (const auto& p : ps) {
                 wa.append();
                 wa.put("CODIGO", Value::number(p.codigo));
                 wa.put("DESCRIP", Value::text("PRODUCTO " + std::to_string(long(p.codigo))));
                 wa.put("PREFIJO", Value::text(p.prefijo));
                 wa.put("ST_REAL", Value::number(p.stReal));
                 if (p.deleted) wa.deleteRecord();
               }
             },
             name == "producto" ? "producto" : "",
             {{"prefijo", "prefijo+str(codigo,7)"},
              {"codigo", "str(codigo,7)"},
              {"stock", "str(st_real,9,2)+str(codigo,7)"}});
}

inline void writeQuendal4(const std::string& dir, const std::vector<double>& codes) {
  writeTable(dir, "quendal4", {{"CODIGO", 'N', 7, 0}}, [&](tables::WorkArea& wa) {
    for (double c : codes) {
      wa.append();
      wa.put("CODIGO", Value::number(c));
    }
  });
}

struct Header {
  std::string compte = "TK";
  double numero = 0;
  Date fecha = 0;
  std::string horax = "10:00:00";
  bool deleted = false;
};

struct Item {
  std::string compte = "TK";
  double numero = 0;
  Date fecha = 0;
  double codigo = 0;
  double cantid = 1;
  std::string bono = "";
  bool deleted = false;
  double stkF = -1;  // -1 until the run writes it
};

inline std::string code7(double c) { return tables::str(c, 7, 0); }

inline void writeVouchers(const std::string& dir, const std::vector<Header>& hs,
                          const std::vector<Item>& is) {
  writeTable(
      dir, "compenca",
      {{"COMPTE", 'C', 2, 0}, {"NUMERO", 'N', 6, 0}, {"FECHA", 'D', 8, 0}, {"HORAX", 'C', 8, 0}},
      [&](tables::WorkArea& wa) {
        for (const auto& h : hs) {
          wa.append();
          wa.put("COMPTE", Value::text(h.compte));
          wa.put("NUMERO", Value::number(h.numero));
          wa.put("FECHA", Value::date(h.fecha));
          wa.put("HORAX", Value::text(h.horax));
          if (h.deleted) wa.deleteRecord();
        }
      },
      "compenca", {{"compenca", "compte+str(numero,6)"}});
  // ifecha is a bag of its own beside the table's production bag.
  writeTable(dir, "compitem",
             {{"COMPTE", 'C', 2, 0},
              {"NUMERO", 'N', 6, 0},
              {"FECHA", 'D', 8, 0},
              {"CODIGO", 'C', 7, 0},
              {"CANTID", 'N', 8, 2},
              {"BONO", 'C', 10, 0},
              {"STK_F", 'N', 10, 2}},
             [&](tables::WorkArea& wa) {
               for (const auto& i : is) {
                 wa.append();
                 wa.put("COMPTE", Value::text(i.compte));
                 wa.put("NUMERO", Value::number(i.numero));
                 wa.put("FECHA", Value::date(i.fecha));
                 wa.put("CODIGO", Value::text(code7(i.codigo)));
                 wa.put("CANTID", Value::number(i.cantid));
                 wa.put("BONO", Value::text(i.bono));
                 wa.put("STK_F", Value::number(i.stkF));
                 if (i.deleted) wa.deleteRecord();
               }
             },
             "ifecha", {{"ifecha", "fecha"}});
}

struct Purchase {
  Date fecha = 0;
  std::string hora = "10:00:00";
  double codigo = 0;
  double cantidad = 1;
  double idConcept = 1;
  bool deleted = false;
  double stkF = -1;  // -1 until the run writes it
};

inline void writePurchases(const std::string& dir, const std::vector<Purchase>& ps) {
  writeTable(dir, "compras",
             {{"FECHA", 'D', 8, 0},
              {"HORA", 'C', 8, 0},
              {"CODIGO", 'C', 7, 0},
              {"CANTIDAD", 'N', 9, 2},
              {"ID_CONCEPT", 'N', 3, 0},
              {"STK_F", 'N', 10, 2}},
             [&](tables::WorkArea& wa) {
               for (const auto& p : ps) {
                 wa.append();
                 wa.put("FECHA", Value::date(p.fecha));
                 wa.put("HORA", Value::text(p.hora));
                 wa.put("CODIGO", Value::text(code7(p.codigo)));
                 wa.put("CANTIDAD", Value::number(p.cantidad));
                 wa.put("ID_CONCEPT", Value::number(p.idConcept));
                 wa.put("STK_F", Value::number(p.stkF));
                 if (p.deleted) wa.deleteRecord();
               }
             },
             "compras2", {{"compras2", "fecha"}});
}

struct LogRec {
  Date fecha = 0;
  std::string hora = "10:00:00";
  double codigo = 0;
  double antes = 0, despues = 0;
  bool deleted = false;
};

inline void writeStockLog(const std::string& dir, const std::vector<LogRec>& ls) {
  writeTable(dir, "log_stk",
             {{"FECHA", 'D', 8, 0},
              {"HORA", 'C', 8, 0},
              {"CODIGO", 'N', 7, 0},
              {"ANTES", 'N', 10, 2},
              {"DESPUES", 'N', 10, 2}},
             [&](tables::WorkArea& wa) {
               for (const auto& l : ls) {
                 wa.append();
                 wa.put("FECHA", Value::date(l.fecha));
                 wa.put("HORA", Value::text(l.hora));
                 wa.put("CODIGO", Value::number(l.codigo));
                 wa.put("ANTES", Value::number(l.antes));
                 wa.put("DESPUES", Value::number(l.despues));
                 if (l.deleted) wa.deleteRecord();
               }
             });
}

// A database with every table (empty movement tables unless given).
struct Db {
  std::vector<Prod> products;
  std::vector<Header> headers;
  std::vector<Item> items;
  std::vector<Purchase> purchases;
  std::vector<LogRec> log;
  void write(const std::string& dir) const {
    writeMaster(dir, products);
    writeVouchers(dir, headers, items);
    writePurchases(dir, purchases);
    writeStockLog(dir, log);
  }
};

// ---- reading back -----------------------------------------------------------

// ST_REAL by product code, in record order.
inline std::vector<double> stocks(const std::string& dir, const std::string& table = "producto") {
  std::vector<double> out;
  for (const auto& r : readTable(dir, table)) out.push_back(r.at("ST_REAL").num());
  return out;
}
// A numeric field of every record of a table, in record order.
inline std::vector<double> column(const std::string& dir, const std::string& table,
                                  const char* field) {
  std::vector<double> out;
  for (const auto& r : readTable(dir, table)) out.push_back(r.at(field).num());
  return out;
}

// Every file of the directory with its bytes.
inline std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> m;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.is_regular_file() && e.path().filename() != "screen.txt")
      m[e.path().filename().string()] = readFile(e.path().string());
  return m;
}

// ---- the form and the run -----------------------------------------------------

// What is typed into the form: every field in form order, each one typed in
// full and confirmed with Enter.
struct Form {
  Date desde = day(1), hasta = day(31);
  std::string hMin = "00:00:00", hMax = "23:59:59", procesar = "CVL";
  std::string doi = "D", ign1 = "N", usarLrk = "N", resetea = "C", actStkf = "S", fop = "T",
              usaQ4 = "N", ignora999 = "S";

  static std::string dateKeys(Date d) {
    int y, m, dd;
    tables::splitDate(d, &y, &m, &dd);
    char b[16];
    std::snprintf(b, sizeof b, "%02d%02d%02d", dd, m, y % 100);
    return b;
  }
  static std::string timeKeys(const std::string& t) {
    std::string k;
    for (char c : t)
      if (c != ':') k += c;
    return k;
  }
  std::string keys() const {
    std::string p = procesar;
    p.resize(3, ' ');
    std::string k = dateKeys(desde) + "{Enter}" + dateKeys(hasta) + "{Enter}" + timeKeys(hMin) +
                    "{Enter}" + timeKeys(hMax) + "{Enter}" + p + "{Enter}";
    for (const auto& l : {doi, ign1, usarLrk, resetea, actStkf, fop, usaQ4, ignora999})
      k += l + "{Enter}";
    return k;
  }
};

struct RunResult {
  int status = -1;
  std::string screen;  // the dump of the last screen (UTF-8)
  std::string output;  // stdout and stderr
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(screen);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
};

inline std::string programPath() { return (testenv::binaryDir() / "bin" / "lurko").string(); }

// Runs lurko headless in `dir` with the key script `keys`.
inline RunResult run(const std::string& dir, const std::string& keys, bool colours = false) {
  RunResult r;
  if (!std::filesystem::exists(programPath())) {
    ADD_FAILURE() << "lurko is not built: " << programPath();
    return r;
  }
  std::string dump = dir + "/screen.txt";
  std::remove(dump.c_str());
  std::string cmd =
      "cd " + quote(dir) +
      " && BRANCHDB_CONSOLE=headless BRANCHDB_CLOCK=virtual BRANCHDB_SCREEN_DUMP=" + quote(dump) +
      (colours ? " BRANCHDB_SCREEN_DUMP_COLOURS=1" : "") + " BRANCHDB_KEYS=" + quote(keys) + " " +
      quote(programPath()) + " 2>&1";
  r.status = testenv::runCommand(cmd, &r.output);
  r.screen = readFile(dump);
  return r;
}

inline RunResult run(const std::string& dir, const Form& f) { return run(dir, f.keys()); }

// The product master and its bag agree (our checker, dbftool verify).
inline void expectIndexClean(const std::string& dir, const std::string& table,
                             const std::string& bag) {
  auto dbftool = testenv::binaryDir() / "bin" / "dbftool";
  if (!std::filesystem::exists(dbftool)) return;
  std::string out;
  int st = testenv::runCommand("cd " + quote(dir) + " && " + quote(dbftool.string()) + " verify " +
                                   table + " " + bag + " 2>&1",
                               &out);
  EXPECT_EQ(st, 0) << out;
}

// The colour of every cell of a dump written with colours: row -> one
// attribute per column.
inline std::vector<std::vector<console::Attr>> dumpColours(const std::string& dump) {
  std::map<std::string, console::Attr> codes;
  for (int a = 0; a < 256; ++a) codes[console::ansi::sgr(console::Attr(a))] = console::Attr(a);
  std::vector<std::vector<console::Attr>> rows(1);
  console::Attr cur = 0;
  for (size_t i = 0; i < dump.size();) {
    unsigned char c = static_cast<unsigned char>(dump[i]);
    if (c == '\n') {
      rows.emplace_back();
      ++i;
    } else if (c == 0x1b) {
      size_t m = dump.find('m', i);
      auto it = codes.find(dump.substr(i, m + 1 - i));
      if (it != codes.end()) cur = it->second;
      i = m + 1;
    } else {
      rows.back().push_back(cur);
      i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    }
  }
  return rows;
}

}  // namespace lfix
