// A small branch database for the account listing's end-to-end tests: the
// voucher headers and items with their index files, the accounts, the
// customer register and the spreadsheet table, written with the table
// layer; vostrel run headless in a temporary data directory with its form
// filled by a key script (planivex found beside it in the build's bin/);
// the files read back, some with independent readers.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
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

namespace vfix {

using appfix::quote;
using appfix::readFile;
using appfix::readTable;
using appfix::Row;
using tables::Date;
using tables::FieldDef;
using tables::Value;

// Takes day, month and year, the reverse of makeDate's order. Month and year have defaults, so
// most fixtures give only the day; day(29, 2) changes just the month.
inline Date day(int d, int m = 3, int y = 2024) { return tables::makeDate(y, m, d); }

using appfix::Ctx;
using appfix::writeTable;
using Tags = std::vector<appfix::TagDef>;

// ---- the tables -------------------------------------------------------------

struct Voucher {
  // One compenca header. Each field goes to the column of the same name in write(), and COMPTE
  // stays "RE" unless a fixture sets it, as tk14 does with "TK".
  std::string compte = "RE";
  double numero = 0;
  Date fecha = 0;
  double cliente = 0;
  double liquidac = 0;
  // These are written to columns with two decimals.
  double nominal = 0, efecti = 0, descOs = 0, coseg = 0, coseg2 = 0, iva = 0;
  // "S" marks the voucher as cancelled, as v13 is.
  std::string anula = "N";
  double vendedor = 1;
  // The record is deleted only after all its fields are put, so it stays in the table with its
  // values and its index keys.
  bool deleted = false;
};

// One compitem line. It joins its header through COMPTE followed by NUMERO, which is the same key
// the compitem tag indexes; FECHA and NETO are left unset.
struct Item {
  std::string compte = "RE";
  double numero = 0;
  std::string codigo;  // as stored, 7 characters
  std::string descrip;
  double cantid = 1, precU = 0;
};

// One cta_enc row, found through the cta_enc3 tag on CODCLI.
struct Account {
  double codcli = 0;
  std::string nombre, cuenta;
  double subcta = 0;
};

// One reg_afi row, found through the reg_afi4 tag on CODCLI.
struct Customer {
  double codcli = 0;
  std::string nombre, afOs1;
};

// The list_rex layout. write() uses it both to create the table and to add the stale rows.
inline std::vector<FieldDef> listRexFields() {
  return {{"FECHA", 'D', 8, 0},  {"NOMBRE", 'C', 30, 0},  {"NROAFIL", 'C', 14, 0},
          {"CUENTA", 'C', 6, 0}, {"SUBCTA", 'N', 8, 0},   {"LIQ", 'N', 4, 0},
          {"COMPTE", 'C', 2, 0}, {"NUCOMPTE", 'N', 6, 0}, {"BRUTO", 'N', 12, 2},
          {"NETO", 'N', 12, 2},  {"AC_CLI", 'N', 12, 2},  {"IVA", 'N', 12, 2},
          {"VDDR", 'N', 4, 0}};
}

struct Db {
  std::vector<Voucher> vouchers;
  std::vector<Item> items;
  std::vector<Account> accounts;
  std::vector<Customer> customers;
  int staleListRexRows = 0;  // rows left in list_rex by an earlier run

  // Writes the five tables into `dir`. Each tag list has the form {bag, {{tag, expression}}};
  // compenca gets two bags. HORAX, PTO_VTA and OSOCIAL are given fixed values, and HAYPAGOS and
  // HAYDATO are never put.
  void write(const std::string& dir) const {
    writeTable(
        dir, "compenca",
        {{"COMPTE", 'C', 2, 0},
         {"NUMERO", 'N', 6, 0},
         {"FECHA", 'D', 8, 0},
         {"HORAX", 'C', 8, 0},
         {"PTO_VTA", 'N', 4, 0},
         {"VENDEDOR", 'N', 4, 0},
         {"CLIENTE", 'N', 6, 0},
         {"OSOCIAL", 'C', 1, 0},
         {"LIQUIDAC", 'N', 4, 0},
         {"NOMINAL", 'N', 12, 2},
         {"EFECTI", 'N', 12, 2},
         {"DESC_OS", 'N', 12, 2},
         {"COSEG", 'N', 12, 2},
         {"COSEG2", 'N', 12, 2},
         {"IVA", 'N', 12, 2},
         {"ANULA", 'C', 1, 0},
         {"HAYPAGOS", 'C', 1, 0},
         {"HAYDATO", 'C', 1, 0}},
        [&](tables::WorkArea& wa) {
          for (const Voucher& v : vouchers) {
            wa.append();
            wa.put("COMPTE", Value::text(v.compte));
            wa.put("NUMERO", Value::number(v.numero));
            wa.put("FECHA", Value::date(v.fecha));
            wa.put("HORAX", Value::text("10:00:00"));
            wa.put("PTO_VTA", Value::number(1));
            wa.put("VENDEDOR", Value::number(v.vendedor));
            wa.put("CLIENTE", Value::number(v.cliente));
            wa.put("OSOCIAL", Value::text("N"));
            wa.put("LIQUIDAC", Value::number(v.liquidac));
            wa.put("NOMINAL", Value::number(v.nominal));
            wa.put("EFECTI", Value::number(v.efecti));
            wa.put("DESC_OS", Value::number(v.descOs));
            wa.put("COSEG", Value::number(v.coseg));
            wa.put("COSEG2", Value::number(v.coseg2));
            wa.put("IVA", Value::number(v.iva));
            wa.put("ANULA", Value::text(v.anula));
            if (v.deleted) wa.deleteRecord();
          }
        },
        {{"compenca", {{"compenca", "compte+str(numero,6)"}}}, {"efecha", {{"efecha", "fecha"}}}});
    // compitem is keyed like compenca. With str(numero,6), voucher 18 of type RE gives "RE    18".
    writeTable(dir, "compitem",
               {{"COMPTE", 'C', 2, 0},
                {"NUMERO", 'N', 6, 0},
                {"FECHA", 'D', 8, 0},
                {"CODIGO", 'C', 7, 0},
                {"DESCRIP", 'C', 30, 0},
                {"CANTID", 'N', 8, 2},
                {"PREC_U", 'N', 10, 2},
                {"NETO", 'N', 10, 2}},
               [&](tables::WorkArea& wa) {
                 for (const Item& i : items) {
                   wa.append();
                   wa.put("COMPTE", Value::text(i.compte));
                   wa.put("NUMERO", Value::number(i.numero));
                   wa.put("CODIGO", Value::text(i.codigo));
                   wa.put("DESCRIP", Value::text(i.descrip));
                   wa.put("CANTID", Value::number(i.cantid));
                   wa.put("PREC_U", Value::number(i.precU));
                 }
               },
               {{"compitem", {{"compitem", "compte+str(numero,6)"}}}});
    writeTable(dir, "cta_enc",
               {{"CODCLI", 'N', 6, 0},
                {"NOMBRE", 'C', 30, 0},
                {"CUENTA", 'C', 6, 0},
                {"SUBCTA", 'N', 8, 0}},
               [&](tables::WorkArea& wa) {
                 for (const Account& a : accounts) {
                   wa.append();
                   wa.put("CODCLI", Value::number(a.codcli));
                   wa.put("NOMBRE", Value::text(a.nombre));
                   wa.put("CUENTA", Value::text(a.cuenta));
                   wa.put("SUBCTA", Value::number(a.subcta));
                 }
               },
               {{"cta_enc3", {{"cta_enc3", "codcli"}}}});
    writeTable(dir, "reg_afi",
               {{"CODCLI", 'N', 6, 0}, {"NOMBRE", 'C', 30, 0}, {"AF_OS1", 'C', 14, 0}},
               [&](tables::WorkArea& wa) {
                 for (const Customer& c : customers) {
                   wa.append();
                   wa.put("CODCLI", Value::number(c.codcli));
                   wa.put("NOMBRE", Value::text(c.nombre));
                   wa.put("AF_OS1", Value::text(c.afOs1));
                 }
               },
               {{"reg_afi4", {{"reg_afi4", "codcli"}}}});
    // No tags are passed for list_rex. Its only rows are the stale ones, which set nothing but
    // NOMBRE.
    writeTable(dir, "list_rex", listRexFields(), [&](tables::WorkArea& wa) {
      for (int i = 0; i < staleListRexRows; ++i) {
        wa.append();
        wa.put("NOMBRE", Value::text("DE UNA CORRIDA ANTERIOR"));
      }
    });
  }
};

// Two customers with accounts (one account code stored in lower case), one
// without, one account without a register entry; delivery notes inside and
// outside the window, a cancelled one, a deleted one, an invoice, one
// without items.
inline Db standardDb() {
  Db db;
  db.customers = {{10, tables::CP("PÉREZ, JUAN"), "123456/01"},
                  {20, tables::CP("GÓMEZ, ANA"), "654321/02"},
                  {30, "SIN CUENTA, LUIS", "999/09"},
                  {40, tables::CP("NUÑEZ, ROSA"), ""}};
  // Account 20 has an empty NOMBRE and a lower-case CUENTA, and account 50 has no reg_afi row;
  // customer 30 has no account at all.
  db.accounts = {{10, "PEREZ VIEJO", "MUTUAL", 777},
                 {20, "", "gremio", 12},
                 {40, tables::CP("NUÑEZ, ROSA"), "CLUB", 5},
                 {50, tables::CP("HUÉRFANA"), "MUTUAL", 1}};
  // Builds an "RE" voucher with the given number, day, customer, liquidation and the two amounts;
  // everything else keeps the Voucher defaults.
  auto re = [](double numero, tables::Date fecha, double cliente, double liq, double nominal,
               double efecti) {
    Voucher v;
    v.numero = numero;
    v.fecha = fecha;
    v.cliente = cliente;
    v.liquidac = liq;
    v.nominal = nominal;
    v.efecti = efecti;
    return v;
  };
  Voucher v10 = re(10, day(5), 20, 232, 100, 60);
  v10.descOs = 20;
  v10.coseg = 10;
  v10.coseg2 = 5;  // left out of the net
  v10.iva = 15;
  v10.vendedor = 7;
  Voucher v11 = re(11, day(1), 10, 1, 50.5, 50.5);
  v11.iva = 8.77;
  v11.vendedor = 3;
  Voucher v12 = re(12, day(6), 10, 5249, 20, 20);
  v12.deleted = true;
  Voucher v13 = re(13, day(7), 20, 232, 40, 40);
  v13.anula = "S";
  Voucher tk14 = re(14, day(8), 10, 0, 12, 12);
  tk14.compte = "TK";
  // day(29, 2) and day(1, 4) fall one day outside the default Form's window on each side; day(1)
  // and day(31) are its first and last days.
  Voucher v15 = re(15, day(29, 2), 10, 1, 9, 9);
  Voucher v16 = re(16, day(1, 4), 10, 1, 9, 9);
  Voucher v17 = re(17, day(10), 30, 0, 5, 5);
  Voucher v18 = re(18, day(31), 20, 52, 30, 30);
  // In the order the terminals appended them.
  db.vouchers = {v15, v10, v11, v12, v13, tk14, v17, v18, v16};
  // The TK item numbered 18 shares NUMERO with RE voucher 18 but not COMPTE, so its key differs
  // and it does not join that voucher.
  db.items = {{"RE", 11, "   1001", "IBUPROFENO 400 MG", 2, 25.25},
              {"RE", 10, "   2002", "ALCOHOL EN GEL", 1, 100},
              {"RE", 13, "   5005", "ANULADO", 1, 40},
              {"TK", 18, "   6006", "NO ES DEL REMITO 18", 1, 1},
              {"RE", 17, "   3003", "GASA", 0.5, 10},
              {"RE", 18, "   4004", "VENDA", 3, 1.5},
              {"TK", 14, "   7007", "FACTURA", 1, 12}};
  // list_rex starts with three rows whose NOMBRE says they come from an earlier run.
  db.staleListRexRows = 3;
  return db;
}

// ---- reading back -------------------------------------------------------------

inline double N(const Row& r, const char* f) { return r.at(f).num(); }
// Character fields come back blank-padded to their width, so they are trimmed before comparing.
inline std::string C(const Row& r, const char* f) {
  return std::string(tables::rtrim(r.at(f).str()));
}

// Text of `width` bytes: cut or blank-padded on the right.
inline std::string pad(std::string s, size_t width) {
  // Example: pad("AB", 4) gives "AB  " and pad("ABCDE", 4) gives "ABCD".
  s.resize(width, ' ');
  return s;
}

// ---- running the program ----------------------------------------------------------

inline std::string bin(const std::string& program) {
  return (testenv::binaryDir() / "bin" / program).string();
}

struct Form {
  // With the default values these are the window's first and last days.
  std::string fec1 = "010324", fec2 = "310324";  // typed as ddmmyy
  std::string cuenta, cuenta2, liqs;
  std::string agreTk = "N";
  std::string answer = "N";  // "Desea Verlo Con Excel Ahora?"
};

// The key script that fills the form and answers the closing question.
inline std::string keys(const Form& f) {
  // Seven answers, each closed by Enter, in the form's order; an empty field still sends its
  // Enter. With the default Form:
  // "010324{Enter}310324{Enter}{Enter}{Enter}{Enter}N{Enter}N{Enter}".
  return f.fec1 + "{Enter}" + f.fec2 + "{Enter}" + f.cuenta + "{Enter}" + f.cuenta2 + "{Enter}" +
         f.liqs + "{Enter}" + f.agreTk + "{Enter}" + f.answer + "{Enter}";
}

struct RunResult {
  int status = -1;
  // This stays empty when the run wrote no dump.
  std::string screen;  // the dump of the last screen (UTF-8)
  std::string output;  // stdout and stderr
};

// A viewer for PLANIVEX_VISOR that writes what it was given to `log`.
inline std::string recorder(const std::string& dir, const std::string& log) {
  // The script appends each argument it gets, one per line, to the quoted `log` file. Giving the
  // owner all permissions makes it executable, and the returned path is meant to go into the `env`
  // words as PLANIVEX_VISOR.
  std::string path = dir + "/visor.sh";
  std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> " << quote(log) << "\n";
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

// Runs vostrel headless in `dir` with the key script; `env` adds variables
// ("NAME=value" words, quoted here).
inline RunResult run(const std::string& dir, const std::string& keyScript,
                     const std::vector<std::string>& env = {}) {
  RunResult r;
  // A missing binary is recorded as a test failure, and the result keeps status -1 instead of
  // stopping the process.
  if (!std::filesystem::exists(bin("vostrel")) || !std::filesystem::exists(bin("planivex"))) {
    ADD_FAILURE() << "vostrel or planivex is not built in " << bin("");
    return r;
  }
  std::string dump = dir + "/screen.txt";
  // An old dump is removed first, so a dump from an earlier run in the same directory is never
  // read back as this run's screen.
  std::remove(dump.c_str());
  // env unsets DISPLAY and WAYLAND_DISPLAY for the child and sets the BRANCHDB_ variables, which
  // choose the headless console, the virtual clock, the dump file and the key script. Every value
  // is shell-quoted.
  std::string cmd = "cd " + quote(dir) +
                    " && env -u DISPLAY -u WAYLAND_DISPLAY BRANCHDB_CONSOLE=headless "
                    "BRANCHDB_CLOCK=virtual BRANCHDB_SCREEN_DUMP=" +
                    quote(dump) + " BRANCHDB_KEYS=" + quote(keyScript);
  // Each word is quoted whole, so "NAME=/some path" reaches env as a single assignment.
  for (const auto& e : env) cmd += " " + quote(e);
  // stderr is sent to the same stream, so `output` holds both.
  cmd += " " + quote(bin("vostrel")) + " 2>&1";
  r.status = testenv::runCommand(cmd, &r.output);
  r.screen = readFile(dump);
  return r;
}

}  // namespace vfix
