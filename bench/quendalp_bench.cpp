// The catalogue update on a branch-sized master: 100k update records against
// a 100k-product master with its eight-tag index, key CODIGO, price and cost
// listed, the journal on, 10% of the prices and costs changed. The floor is
// the same work done by a short python3-dbf script in the same run (products
// sought through a dictionary, replaced, one journal record appended per
// change), which keeps no index up to date. Reported: seconds of each and
// their ratio.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tables/cdx_bag.h"
#include "tables/context.h"
#include "tables/file_services.h"
#include "tables/work_area.h"

namespace fs = std::filesystem;
using tables::Value;

namespace {

// QUENDALP_BENCH_PRODUCTS overrides the size (for a quick look).
const int kProducts = std::getenv("QUENDALP_BENCH_PRODUCTS")
                          ? std::atoi(std::getenv("QUENDALP_BENCH_PRODUCTS"))
                          : 100000;

// The python floor: a dictionary of master records by CODIGO, then for each update record with a
// known code the price and cost replaced and one LOG_PRE record appended per value that changed,
// with VENDEDOR -2; codes missing from the master are skipped.
const char* kPython = R"PY(
import sys, datetime, dbf
prod = dbf.Table('producto.dbf', codepage='cp850'); prod.open(dbf.READ_WRITE)
upd = dbf.Table('quendal.dbf', codepage='cp850'); upd.open(dbf.READ_ONLY)
jr = dbf.Table('log_pre.dbf', codepage='cp850'); jr.open(dbf.READ_WRITE)
index = {r.codigo: r for r in prod}
today = datetime.date.today()
for u in upd:
    p = index.get(u.codigo)
    if p is None:
        continue
    oldp, oldc = p.prec_vta, p.costo
    with p:
        p.prec_vta = u.prec_vta
        p.costo = u.costo
    hora = datetime.datetime.now().strftime('%H:%M:%S')
    if oldp != u.prec_vta:
        jr.append({'codigo': u.codigo, 'fecha': today, 'hora': hora, 'vendedor': -2,
                   'venta_vie': oldp, 'venta_nue': u.prec_vta})
    if oldc != u.costo:
        jr.append({'codigo': u.codigo, 'fecha': today, 'hora': hora, 'vendedor': -2,
                   'costo_vie': oldc, 'costo_nue': u.costo})
prod.close(); upd.close(); jr.close()
)PY";

// Field list shared by the master and the update table; only the master gets the three trailing
// fields, so quendal.dbf carries the first fifteen.
std::vector<tables::FieldDef> fields(bool master) {
  std::vector<tables::FieldDef> f = {
      {"CODIGO", 'N', 7, 0},    {"CODIGO2", 'N', 7, 0},  {"CODVAR", 'N', 13, 0},
      {"CODPROD", 'C', 14, 0},  {"PREFIJO", 'C', 1, 0},  {"DESCRIP", 'C', 40, 0},
      {"PREC_VTA", 'N', 10, 2}, {"COSTO", 'N', 10, 2},   {"MARGEN", 'N', 6, 2},
      {"OFERTA1", 'N', 10, 2},  {"COLOR", 'C', 14, 0},   {"ST_REAL", 'N', 9, 2},
      {"ST_VIEJO", 'N', 9, 2},  {"CODVARX", 'C', 30, 0}, {"LABORA", 'C', 4, 0}};
  if (master) {
    f.push_back({"FEC_ALTA", 'D', 8, 0});
    f.push_back({"FEC_ACTU", 'D', 8, 0});
    f.push_back({"VENTAS_MES", 'N', 6, 0});
  }
  return f;
}

// Fills one record from its code: i = 10 gives price 100 + 10 + 3 * 0.25 = 110.75 and cost 66.45;
// with changed set they become 112.25 and 67.2.
void fill(tables::WorkArea& wa, int i, bool changed) {
  double price = 100 + i % 900 + (i % 7) * 0.25;
  double cost = price * 0.6;
  // Both values move, so each changed record differs in price and in cost, and the python script
  // appends two journal records for it.
  if (changed) price += 1.5, cost += 0.75;
  wa.put("CODIGO", Value::number(i));
  // Codes divisible by 3 get CODIGO2 0, the others 70000 + i.
  wa.put("CODIGO2", Value::number(i % 3 ? 70000 + i : 0));
  wa.put("CODVAR", Value::number(7790000000000.0 + i));
  wa.put("CODPROD", Value::text(std::to_string(7790000000000LL + i)));
  wa.put("PREFIJO", Value::text(i % 5 ? "F" : "P"));
  wa.put("DESCRIP", Value::text("PRODUCTO DE MUESTRA " + std::to_string(i)));
  // Rounded to two decimals, as the N 10,2 field holds.
  wa.put("PREC_VTA", Value::number(tables::roundHalfAway(price, 2)));
  wa.put("COSTO", Value::number(tables::roundHalfAway(cost, 2)));
  wa.put("LABORA", Value::text(std::to_string(1000 + i % 300)));
  wa.put("ST_REAL", Value::number(i % 11));
}

// The pristine database, written once per process.
const fs::path& pristine() {
  // Immediately invoked lambda in a function-local static: the master, update table, date table,
  // empty journal and script are written on the first call only, and every later call returns the
  // same path.
  static fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("quendalp_bench_" + std::to_string(getpid()));
    fs::create_directories(d);
    tables::Context c;
    tables::Context::Activate a(c);
    c.dataDir = d.string();
    auto& wa = c.areas().current();
    tables::WorkArea::createTable(c, "producto.dbf", fields(true));
    wa.use("producto", {}, tables::OpenMode::Exclusive);
    // Codes run from 1 to kProducts, the same range as the update records, so every update finds
    // its product.
    for (int i = 1; i <= kProducts; ++i) {
      wa.append();
      fill(wa, i, false);
    }
    // The records are committed before the tags are built over them.
    wa.commit();
    std::string bag = (d / "producto.cdx").string();
    const char* tags[][2] = {{"codigo", "str(codigo,7)"},    {"codigo2", "str(codigo2,7)"},
                             {"codvar", "str(codvar,13)"},   {"codprod", "codprod"},
                             {"descrip", "descrip"},         {"labora", "labora"},
                             {"prefijo", "prefijo+descrip"}, {"fec_actu", "dtos(fec_actu)"}};
    // One indexOn call per tag, each with its own key expression, all into the single bag
    // producto.cdx.
    for (auto& t : tags) tables::indexOn(wa, bag, t[0], t[1]);
    wa.close();
    tables::WorkArea::createTable(c, "quendal.dbf", fields(false));
    wa.use("quendal", {}, tables::OpenMode::Exclusive);
    for (int i = 1; i <= kProducts; ++i) {
      wa.append();
      // Every tenth update record (i % 10 == 0) is changed: 10% of the prices and costs.
      fill(wa, i, i % 10 == 0);
    }
    wa.close();
    // fec_sys holds a single record with one date.
    tables::WorkArea::createTable(c, "fec_sys.dbf", {{"FECHA", 'D', 8, 0}});
    wa.use("fec_sys", {}, tables::OpenMode::Exclusive);
    wa.append();
    wa.put("FECHA", Value::date(tables::makeDate(2026, 12, 15)));
    wa.close();
    // The journal is created empty; both commands append to it.
    tables::WorkArea::createTable(c, "log_pre.dbf",
                                  {{"CODIGO", 'N', 7, 0},
                                   {"FECHA", 'D', 8, 0},
                                   {"HORA", 'C', 8, 0},
                                   {"VENDEDOR", 'N', 4, 0},
                                   {"LISTA", 'C', 4, 0},
                                   {"VENTA_VIE", 'N', 12, 2},
                                   {"VENTA_NUE", 'N', 12, 2},
                                   {"COSTO_VIE", 'N', 12, 2},
                                   {"COSTO_NUE", 'N', 12, 2},
                                   {"MARGEN_VIE", 'N', 7, 2},
                                   {"MARGEN_NUE", 'N', 7, 2},
                                   {"OFE1_VIE", 'N', 12, 2},
                                   {"OFE1_NUE", 'N', 12, 2},
                                   {"OFE2_VIE", 'N', 12, 2},
                                   {"OFE2_NUE", 'N', 12, 2},
                                   {"DET", 'C', 2, 0},
                                   {"DEPTO_VIE", 'N', 4, 0},
                                   {"DEPTO_NUE", 'N', 4, 0}});
    // The script is written beside the tables so it is copied with them and run from the copy.
    std::ofstream(d / "update.py") << kPython;
    return d;
  }();
  return dir;
}

// Each measured command gets its own copy: the sibling _work directory is removed and refilled
// from the pristine files, so the python run never sees quendalp's changes.
fs::path freshCopy() {
  fs::path work = pristine().string() + "_work";
  fs::remove_all(work);
  fs::copy(pristine(), work);
  return work;
}

struct Cost {
  double wall = 0, cpu = 0;  // seconds; cpu is user + system of the command
};

// User plus system seconds of waited-for children, which covers the shell started by std::system
// and the program it runs.
double childCpu() {
  rusage ru{};
  getrusage(RUSAGE_CHILDREN, &ru);
  return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// A failed command is reported on stderr, but its cost is still returned and added to the totals.
Cost measure(const std::string& cmd) {
  double cpu0 = childCpu();
  auto t0 = std::chrono::steady_clock::now();
  int st = std::system(cmd.c_str());
  auto t1 = std::chrono::steady_clock::now();
  if (st != 0) std::fprintf(stderr, "command failed (%d): %s\n", st, cmd.c_str());
  return {std::chrono::duration<double>(t1 - t0).count(), childCpu() - cpu0};
}

// Wall time depends on what else the machine runs; the processor time of
// each command is reported beside it and the ratio is taken on both.
void BM_QuendalpPriceAndCost(benchmark::State& state) {
  Cost ours, python;
  int runs = 0;
  for (auto _ : state) {
    // Pausing keeps the copies out of the framework's own timer; the counters come from measure()
    // either way.
    state.PauseTiming();
    fs::path work = freshCopy();
    state.ResumeTiming();
    // BRANCHDB_BINARY_DIR is joined here by adjacent string literals, so it must expand to a
    // string literal.
    Cost o = measure("cd " + work.string() +
                     " && BRANCHDB_CONSOLE=headless BRANCHDB_CLOCK=virtual " BRANCHDB_BINARY_DIR
                     "/bin/quendalp T 'PREC_VTA*COSTO' CODIGO N S N N >/dev/null");
    state.PauseTiming();
    work = freshCopy();
    Cost p = measure("cd " + work.string() + " && /usr/bin/python3 update.py");
    state.ResumeTiming();
    ours.wall += o.wall, ours.cpu += o.cpu;
    python.wall += p.wall, python.cpu += p.cpu;
    ++runs;
  }
  state.counters["quendalp_s"] = ours.wall / runs;
  state.counters["quendalp_cpu_s"] = ours.cpu / runs;
  state.counters["python_dbf_s"] = python.wall / runs;
  state.counters["python_dbf_cpu_s"] = python.cpu / runs;
  // Ratios of the summed times: 12 s against 30 s gives ratio_wall 0.4.
  state.counters["ratio_wall"] = ours.wall / python.wall;
  state.counters["ratio_cpu"] = ours.cpu / python.cpu;
  fs::remove_all(pristine().string() + "_work");
}
// One iteration, since each one already makes two full copies and runs two commands.
BENCHMARK(BM_QuendalpPriceAndCost)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

// A custom main so the pristine directory is removed after all benchmarks; if none of them built
// it, pristine() builds it here and it is then removed.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(pristine());
  return 0;
}
