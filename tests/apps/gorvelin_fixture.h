// A small voucher database for the audit's end-to-end tests: headers,
// items, payments, affiliate data and departments with their index files,
// written with the table layer; the program run headless in a temporary
// data directory from a key script for its form; the report and the tables
// read back afterwards.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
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

namespace gfix {

using appfix::quote;
using appfix::readFile;
using appfix::readTable;
using appfix::Row;
using tables::FieldDef;
using tables::Value;

// The day the fixtures' vouchers are dated, and the days around it.
inline tables::Date day(int d = 15) { return tables::makeDate(2024, 1, d); }

// NETO or EFECTI left at this value take PREC_U or NOMINAL.
constexpr double kSame = -999999;

struct Item {
  std::string compte = "TK";
  double numero = 1;
  double cantid = 1, precU = 0, neto = kSame;
  double depto = 1;  // 1 bears VAT, 2 does not
  double vale = 0;
  std::string codigo = "   1234";
  tables::Date fecha = 0;  // 0: the header's day (15/01/24)
  bool deleted = false;
};

struct Header {
  std::string compte = "TK";
  double numero = 1;
  tables::Date fecha = 0;  // 0: 15/01/24
  std::string horax = "10:00:00";
  double ptoVta = 1;
  std::string osocial = "N";
  double liquidac = 0;
  double nominal = 0, efecti = kSame, descOs = 0, coseg = 0, coseg2 = 0;
  double iva = 0;
  std::string haypagos = "N", haydato = "N";
  bool deleted = false;
};

struct Voucher {
  Header h;
  std::vector<Item> items;  // numero and compte taken from the header
};

// A program context of the test's own, pointed at the data directory.
struct Ctx {
  tables::Context c;
  tables::Context::Activate a{c};
  explicit Ctx(const std::string& dir) {
    c.dataDir = dir;
    c.settings.exclusive = true;
  }
};

inline void writeTable(
    const std::string& dir, const std::string& name, std::vector<FieldDef> fields,
    const std::function<void(tables::WorkArea&)>& fill,
    const std::vector<std::pair<std::string, std::vector<std::array<std::string, 2>>>>& bags = {}) {
  appfix::Bags defs;
  for (const auto& [bag, tags] : bags) {
    defs.push_back({bag, {}});
    for (const auto& t : tags) defs.back().second.push_back({t[0], t[1]});
  }
  appfix::writeTable(dir, name, std::move(fields), fill, defs);
}

inline std::vector<FieldDef> headerFields() {
  return {{"COMPTE", 'C', 2, 0},   {"NUMERO", 'N', 6, 0},   {"FECHA", 'D', 8, 0},
          {"HORAX", 'C', 8, 0},    {"PTO_VTA", 'N', 4, 0},  {"VENDEDOR", 'N', 4, 0},
          {"CLIENTE", 'N', 6, 0},  {"OSOCIAL", 'C', 1, 0},  {"LIQUIDAC", 'N', 4, 0},
          {"NOMINAL", 'N', 12, 2}, {"EFECTI", 'N', 12, 2},  {"DESC_OS", 'N', 12, 2},
          {"COSEG", 'N', 12, 2},   {"COSEG2", 'N', 12, 2},  {"IVA", 'N', 12, 2},
          {"ANULA", 'C', 1, 0},    {"HAYPAGOS", 'C', 1, 0}, {"HAYDATO", 'C', 1, 0}};
}

inline std::vector<FieldDef> itemFields() {
  return {{"COMPTE", 'C', 2, 0},  {"NUMERO", 'N', 6, 0},   {"FECHA", 'D', 8, 0},
          {"CODIGO", 'C', 7, 0},  {"DESCRIP", 'C', 30, 0}, {"CANTID", 'N', 8, 2},
          {"PREC_U", 'N', 10, 2}, {"NETO", 'N', 10, 2},    {"DEPTO", 'N', 4, 0},
          {"BONO", 'C', 10, 0},   {"VALE", 'N', 8, 2},     {"STK_F", 'N', 10, 2}};
}

inline void writeHeaders(const std::string& dir, const std::vector<Header>& hs,
                         std::vector<FieldDef> fields = headerFields()) {
  writeTable(dir, "compenca.dbf", std::move(fields),
             [&](tables::WorkArea& wa) {
               for (const Header& h : hs) {
                 wa.append();
                 wa.put("COMPTE", Value::text(h.compte));
                 wa.put("NUMERO", Value::number(h.numero));
                 wa.put("FECHA", Value::date(h.fecha ? h.fecha : day()));
                 wa.put("HORAX", Value::text(h.horax));
                 wa.put("PTO_VTA", Value::number(h.ptoVta));
                 wa.put("OSOCIAL", Value::text(h.osocial));
                 wa.put("LIQUIDAC", Value::number(h.liquidac));
                 wa.put("NOMINAL", Value::number(h.nominal));
                 wa.put("EFECTI", Value::number(h.efecti == kSame ? h.nominal : h.efecti));
                 wa.put("DESC_OS", Value::number(h.descOs));
                 wa.put("COSEG", Value::number(h.coseg));
                 wa.put("COSEG2", Value::number(h.coseg2));
                 wa.put("IVA", Value::number(h.iva));
                 wa.put("ANULA", Value::text("N"));
                 wa.put("HAYPAGOS", Value::text(h.haypagos));
                 wa.put("HAYDATO", Value::text(h.haydato));
                 if (h.deleted) wa.deleteRecord();
               }
             },
             {{"efecha", {{{"efecha", "fecha"}}}},
              {"compenca", {{{"compenca", "compte+str(numero,6)"}}}}});
}

inline void writeItems(const std::string& dir, const std::vector<Item>& items) {
  writeTable(dir, "compitem.dbf", itemFields(),
             [&](tables::WorkArea& wa) {
               for (const Item& i : items) {
                 wa.append();
                 wa.put("COMPTE", Value::text(i.compte));
                 wa.put("NUMERO", Value::number(i.numero));
                 wa.put("FECHA", Value::date(i.fecha ? i.fecha : day()));
                 wa.put("CODIGO", Value::text(i.codigo));
                 wa.put("DESCRIP", Value::text("ITEM"));
                 wa.put("CANTID", Value::number(i.cantid));
                 wa.put("PREC_U", Value::number(i.precU));
                 wa.put("NETO", Value::number(i.neto == kSame ? i.precU : i.neto));
                 wa.put("DEPTO", Value::number(i.depto));
                 wa.put("VALE", Value::number(i.vale));
                 if (i.deleted) wa.deleteRecord();
               }
             },
             {{"compitem", {{{"compitem", "compte+str(numero,6)"}}}},
              {"ifecha", {{{"ifecha", "fecha"}}}}});
}

// Voucher keys of the payment and affiliate records.
using Keys = std::vector<std::pair<std::string, double>>;

inline void writePayments(const std::string& dir, const Keys& keys) {
  writeTable(dir, "pagos.dbf",
             {{"COMPTE", 'C', 2, 0}, {"NUMERO", 'N', 6, 0}, {"IMPORTE", 'N', 12, 2}},
             [&](tables::WorkArea& wa) {
               for (const auto& [c, n] : keys) {
                 wa.append();
                 wa.put("COMPTE", Value::text(c));
                 wa.put("NUMERO", Value::number(n));
               }
             },
             {{"pagos", {{{"pagos", "compte+str(numero,6)"}}}}});
}

// The bag's first tag is not the one the audit seeks with: it names `compte`.
inline void writeAffiliates(const std::string& dir, const Keys& keys) {
  writeTable(
      dir, "datoafi.dbf",
      {{"COMPTE", 'C', 2, 0},
       {"NROCOMPTE", 'N', 6, 0},
       {"NROAFIL", 'C', 20, 0},
       {"DIAG", 'C', 10, 0}},
      [&](tables::WorkArea& wa) {
        for (const auto& [c, n] : keys) {
          wa.append();
          wa.put("COMPTE", Value::text(c));
          wa.put("NROCOMPTE", Value::number(n));
          wa.put("NROAFIL", Value::text("123/45"));
        }
      },
      {{"datoafi",
        {{{"nroafil", "nroafil"}}, {{"compte", "compte+str(nrocompte,6)"}}, {{"diag", "diag"}}}}});
}

// Departments: 1 bears VAT, 2 does not, 3 is deleted and bears VAT
// (deleted records count like any other).
inline void writeDepartments(const std::string& dir) {
  writeTable(dir, "deptos.dbf", {{"DEPTO", 'N', 4, 0}, {"DESCRIP", 'C', 30, 0}, {"IVA", 'N', 6, 2}},
             [&](tables::WorkArea& wa) {
               const std::array<std::pair<double, double>, 3> rows = {{{1, 21}, {2, 0}, {3, 10.5}}};
               for (const auto& [d, iva] : rows) {
                 wa.append();
                 wa.put("DEPTO", Value::number(d));
                 wa.put("DESCRIP", Value::text("DEPTO"));
                 wa.put("IVA", Value::number(iva));
                 if (d == 3) wa.deleteRecord();
               }
             },
             {{"deptos", {{{"deptos", "str(depto,4)"}}}}});
}

// Writes the whole database: the vouchers (items take their header's type
// and number), the extra items given (orphans), payments and affiliate
// records for the keys given.
inline void writeDatabase(const std::string& dir, const std::vector<Voucher>& vs,
                          const std::vector<Item>& orphans = {}, const Keys& payments = {},
                          const Keys& affiliates = {}) {
  std::vector<Header> hs;
  std::vector<Item> items;
  for (const Voucher& v : vs) {
    hs.push_back(v.h);
    for (Item i : v.items) {
      i.compte = v.h.compte;
      i.numero = v.h.numero;
      if (!i.fecha) i.fecha = v.h.fecha;
      items.push_back(i);
    }
  }
  for (const Item& i : orphans) items.push_back(i);
  writeHeaders(dir, hs);
  writeItems(dir, items);
  writePayments(dir, payments);
  writeAffiliates(dir, affiliates);
  writeDepartments(dir);
}

// The form as typed: dates as ddmmyy, the other fields replaced by the text
// given; an empty DIF_BASE keeps 10.00.
struct Form {
  std::string fec1 = "150124", fec2 = "150124";
  std::string llii = "TTTT", opt = "T", corrige = "N", cn = "N", iva4 = "N";
  std::string difBase;
};

inline std::string keys(const Form& f, const std::string& closing = "{Enter}") {
  auto field = [](const std::string& v) { return "{Ctrl+Y}" + v + "{Enter}"; };
  return field(f.fec1) + field(f.fec2) + field(f.llii) + field(f.opt) + field(f.corrige) +
         field(f.cn) + field(f.iva4) + f.difBase + "{Enter}" + closing;
}

inline std::string programPath() { return (testenv::binaryDir() / "bin" / "gorvelin").string(); }

struct RunResult {
  int status = -1;
  std::string screen;  // the dump of the last screen (UTF-8), {Dump} screens included
  std::string output;  // stdout and stderr
  std::string report;  // gorvelin.txt as written (CP850)
};

// Runs gorvelin headless in `dir` with the key script `keys`.
inline RunResult run(const std::string& dir, const std::string& keys) {
  RunResult r;
  if (!std::filesystem::exists(programPath())) {
    ADD_FAILURE() << "gorvelin is not built: " << programPath();
    return r;
  }
  std::string dump = dir + "/screen.txt";
  std::remove(dump.c_str());
  std::string cmd =
      "cd " + quote(dir) +
      " && BRANCHDB_CONSOLE=headless BRANCHDB_CLOCK=virtual BRANCHDB_SCREEN_DUMP=" + quote(dump) +
      " BRANCHDB_KEYS=" + quote(keys) + " " + quote(programPath()) + " 2>&1";
  r.status = testenv::runCommand(cmd, &r.output);
  r.screen = readFile(dump);
  r.report = readFile(dir + "/gorvelin.txt");
  return r;
}

// The report's lines (CP850), without the empty first line that the line
// end in front of every line leaves.
inline std::vector<std::string> lines(const std::string& report) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < report.size()) {
    size_t end = report.find("\r\n", pos);
    if (end == std::string::npos) end = report.size();
    out.push_back(report.substr(pos, end - pos));
    pos = end + 2;
  }
  if (!out.empty() && out.front().empty()) out.erase(out.begin());
  return out;
}

// The deleted flags of compitem in record order.
inline std::vector<bool> deletedItems(const std::string& dir) {
  std::vector<bool> out;
  for (const Row& r : readTable(dir, "compitem.dbf")) out.push_back(r.at("_DELETED").log());
  return out;
}

inline std::string C(const char* utf8) { return tables::CP(utf8); }

}  // namespace gfix
