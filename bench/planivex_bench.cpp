// planivex on a 100k-row table shaped like the listing's list_rex (a date,
// three texts with accents, nine numbers), measured in the same run against
// its floor: libxlsxwriter alone writing the same cells (values already in
// memory, same formats, widths, frozen headings and filter, constant-memory
// mode). planivex's time is the whole conversion in-process: reading the
// table, typing and decoding each cell, the spreadsheet, its fsync and the
// rename into place.
//
// Counters: x_floor = wall time / the floor's wall time; cpu_x_floor the
// same with processor time (the machine is shared: processor time is the
// steadier of the two).
//
// BRANCHDB_BENCH_ROWS changes the size (default 100000).
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "tables/context.h"
#include "tables/file_services.h"
#include "tables/work_area.h"
#include "tables/xbase_text.h"
#include "tools/planivex/convert.h"

namespace {

namespace fs = std::filesystem;
using tables::Value;

// Processor time of the whole process, every thread included, so planivex's in-process conversion
// and the floor's library calls are both counted; only the difference between two readings is
// used.
double cpuNow() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}
// Steady-clock seconds since an unspecified epoch: only the difference of two readings means
// anything, and that difference is also what each iteration reports as its manual time.
double wallNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Six names with accented capitals and Ñ, cycled by row number (row k takes kNames[k % 6]), so
// every row has characters to decode.
const char* kNames[] = {"PÉREZ, JUAN",       "GÓMEZ, ANA MARÍA", "NUÑEZ, ROSA",
                        "IBÁÑEZ, JOSÉ LUIS", "DÍAZ, MARTÍN",     "FERNÁNDEZ, SOFÍA"};
const char* kAccounts[] = {"MUTUAL", "GREMIO", "CLUB", "MUNICI", "ESCUEL", "HOSPIT"};

// The table, and the same cells in memory for the floor.
struct Data {
  fs::path dir;
  // Row count, overridden by BRANCHDB_BENCH_ROWS through atol; a value with no leading digits
  // gives 0 rows.
  long rows = 100000;
  // Field names as the opened table reports them, written as the floor's heading row.
  std::vector<std::string> heads;
  std::vector<double> fecha;
  std::vector<std::string> nombre, afil, cuenta;
  // Row k's numbers in the order the floor writes them to columns 4, 5, 7 and 8 to 12; the ninth
  // element is set to 0 and never written.
  std::vector<std::array<double, 9>> numbers;  // SUBCTA LIQ NUCOMPTE BRUTO NETO AC_CLI IVA VDDR
  std::vector<std::string> compte;
  // Per-iteration averages left by BM_LibxlsxwriterFloor; they stay 0 until it has run, and
  // BM_Planivex checks that before forming its ratios.
  double floorWall = 0, floorCpu = 0;

  // Writes list_rex.dbf and the in-memory copy in one loop, so the table and the floor hold the
  // same values row for row; it runs once, on the first data() call, before any manually timed
  // region.
  Data() {
    if (const char* e = std::getenv("BRANCHDB_BENCH_ROWS")) rows = std::atol(e);
    dir = fs::temp_directory_path() / ("planivex-bench-" + std::to_string(::getpid()));
    // Starting from an empty directory keeps anything left under the same process id out of the
    // table and the floor file.
    fs::remove_all(dir);
    fs::create_directories(dir);
    tables::Context c;
    tables::Context::Activate act(c);
    c.dataDir = dir.string();
    c.settings.hardCommit = false;
    tables::WorkArea::createTable(c, "list_rex.dbf",
                                  {{"FECHA", 'D', 8, 0},
                                   {"NOMBRE", 'C', 40, 0},
                                   {"NROAFIL", 'C', 20, 0},
                                   {"CUENTA", 'C', 6, 0},
                                   {"SUBCTA", 'N', 8, 0},
                                   {"LIQ", 'N', 4, 0},
                                   {"COMPTE", 'C', 2, 0},
                                   {"NUCOMPTE", 'N', 6, 0},
                                   {"BRUTO", 'N', 12, 2},
                                   {"NETO", 'N', 12, 2},
                                   {"AC_CLI", 'N', 12, 2},
                                   {"IVA", 'N', 12, 2},
                                   {"VDDR", 'N', 4, 0}});
    auto& wa = c.areas().current();
    // A failed open aborts the whole binary instead of measuring an empty table.
    if (!wa.use("list_rex", {}, tables::OpenMode::Exclusive)) std::abort();
    for (int i = 0; i < wa.fieldCount(); ++i) heads.push_back(wa.field(i).name);
    for (long k = 0; k < rows; ++k) {
      wa.append();
      // Dates cycle over 365 days from 1 January 2024: row 0 is that day, row 366 is 2 January
      // again.
      tables::Date d = tables::makeDate(2024, 1, 1) + tables::Date(k % 365);
      // The table gets the name as tables::CP returns it; the floor, below, gets cp850ToUtf8 of
      // that same text.
      std::string n = tables::CP(kNames[k % 6]);
      // Parsed as 10000000 + ((k * 7) % 90000000), then a slash, a zero and the last digit of k:
      // row 3 gives "10000021/03".
      std::string a = std::to_string(10000000 + k * 7 % 90000000) + "/0" + std::to_string(k % 10);
      // Row 3: bruto = 103 / 100 = 1.03, neto = 53 / 100 = 0.53; the moduli keep them at most
      // 5000.99 and 4000.49.
      double bruto = double(k % 500000 + 100) / 100, neto = double(k % 400000 + 50) / 100;
      std::array<double, 9> nums = {
          double(k % 99999999),     double(k % 350 + 1),     double(k % 999999), bruto, neto,
          double(k % 300000) / 100, double(k % 90000) / 100, double(k % 25 + 1), 0};
      wa.put("FECHA", Value::date(d));
      wa.put("NOMBRE", Value::text(n));
      wa.put("NROAFIL", Value::text(a));
      wa.put("CUENTA", Value::text(kAccounts[k % 6]));
      wa.put("SUBCTA", Value::number(nums[0]));
      wa.put("LIQ", Value::number(nums[1]));
      // Every fifth row, starting at row 0, is TK and the rest are RE; the floor's compte column
      // repeats the same test.
      wa.put("COMPTE", Value::text(k % 5 ? "RE" : "TK"));
      wa.put("NUCOMPTE", Value::number(nums[2]));
      wa.put("BRUTO", Value::number(nums[3]));
      wa.put("NETO", Value::number(nums[4]));
      wa.put("AC_CLI", Value::number(nums[5]));
      wa.put("IVA", Value::number(nums[6]));
      wa.put("VDDR", Value::number(nums[7]));
      // The floor's date cell is this number, the table date minus a fixed offset, written under
      // the dd/mm/yyyy format.
      fecha.push_back(double(d - 2415019));
      nombre.push_back(tables::cp850ToUtf8(n));
      afil.push_back(a);
      cuenta.push_back(kAccounts[k % 6]);
      compte.push_back(k % 5 ? "RE" : "TK");
      numbers.push_back(nums);
    }
    // Closing releases the exclusive open before planivex opens the table itself.
    wa.close();
  }
  // Runs at static destruction, after every benchmark, and removes the table and floor.xlsx
  // together.
  ~Data() { fs::remove_all(dir); }
};

// Function-local static: the table is built on first use and shared by both benchmarks.
Data& data() {
  static Data d;
  return d;
}

// libxlsxwriter alone: the same cells, formats, widths, panes and filter.
void writeFloor(const Data& d, const std::string& path) {
  // constant_memory makes libxlsxwriter flush each row as it goes, so rows must arrive in
  // increasing order: the heading row first, then rows 1 to n.
  lxw_workbook_options opt{};
  opt.constant_memory = LXW_TRUE;
  lxw_workbook* wb = workbook_new_opt(path.c_str(), &opt);
  lxw_worksheet* ws = workbook_add_worksheet(wb, "LIST_REX");
  lxw_format* head = workbook_add_format(wb);
  format_set_bold(head);
  format_set_bottom(head, LXW_BORDER_THIN);
  format_set_bg_color(head, 0xDDEBF7);
  lxw_format* date = workbook_add_format(wb);
  format_set_num_format(date, "dd/mm/yyyy");
  lxw_format* whole = workbook_add_format(wb);
  format_set_num_format(whole, "0");
  lxw_format* money = workbook_add_format(wb);
  format_set_num_format(money, "0.00");
  for (size_t k = 0; k < d.heads.size(); ++k)
    worksheet_write_string(ws, 0, lxw_col_t(k), d.heads[k].c_str(), head);
  for (size_t r = 0; r < d.fecha.size(); ++r) {
    // Data row r goes to spreadsheet row r + 1, below the headings.
    lxw_row_t row = lxw_row_t(r + 1);
    const auto& n = d.numbers[r];
    worksheet_write_number(ws, row, 0, d.fecha[r], date);
    worksheet_write_string(ws, row, 1, d.nombre[r].c_str(), nullptr);
    worksheet_write_string(ws, row, 2, d.afil[r].c_str(), nullptr);
    worksheet_write_string(ws, row, 3, d.cuenta[r].c_str(), nullptr);
    worksheet_write_number(ws, row, 4, n[0], whole);
    worksheet_write_number(ws, row, 5, n[1], whole);
    worksheet_write_string(ws, row, 6, d.compte[r].c_str(), nullptr);
    worksheet_write_number(ws, row, 7, n[2], whole);
    worksheet_write_number(ws, row, 8, n[3], money);
    worksheet_write_number(ws, row, 9, n[4], money);
    worksheet_write_number(ws, row, 10, n[5], money);
    worksheet_write_number(ws, row, 11, n[6], money);
    worksheet_write_number(ws, row, 12, n[7], whole);
  }
  // Every column gets width 14 and no format.
  for (lxw_col_t k = 0; k < lxw_col_t(d.heads.size()); ++k)
    worksheet_set_column(ws, k, k, 14, nullptr);
  // Freezes the heading row so it stays in view while scrolling.
  worksheet_freeze_panes(ws, 1, 0);
  // The filter spans the heading row through the last data row, columns 0 to 12 for the thirteen
  // fields.
  worksheet_autofilter(ws, 0, 0, lxw_row_t(d.fecha.size()), lxw_col_t(d.heads.size() - 1));
  // workbook_close writes the file; an error aborts, so a failed write is never reported as a fast
  // one.
  if (workbook_close(wb) != LXW_NO_ERROR) std::abort();
}

// Registered before BM_Planivex, so it runs first and leaves floorWall and floorCpu for the
// x_floor ratios.
void BM_LibxlsxwriterFloor(benchmark::State& state) {
  Data& d = data();
  double wall = 0, cpu = 0;
  for (auto _ : state) {
    double w0 = wallNow(), c0 = cpuNow();
    // Each iteration overwrites the same floor.xlsx in the data directory.
    writeFloor(d, (d.dir / "floor.xlsx").string());
    double w = wallNow() - w0;
    cpu += cpuNow() - c0;
    wall += w;
    state.SetIterationTime(w);
  }
  d.floorWall = wall / double(state.iterations());
  d.floorCpu = cpu / double(state.iterations());
  state.counters["rows"] = double(d.rows);
  state.counters["cpu_ms"] = d.floorCpu * 1000;
}

void BM_Planivex(benchmark::State& state) {
  Data& d = data();
  planivex::Options o;
  o.table = "list_rex";
  double wall = 0, cpu = 0;
  for (auto _ : state) {
    // A fresh Context per iteration, set up before the clocks start, so only convert() is timed.
    tables::Context c;
    tables::Context::Activate act(c);
    c.dataDir = d.dir.string();
    c.settings.exclusive = false;
    c.settings.autoOpen = false;
    double w0 = wallNow(), c0 = cpuNow();
    planivex::Outcome out = planivex::convert(c, o);
    double w = wallNow() - w0;
    cpu += cpuNow() - c0;
    wall += w;
    // A nonzero status, or a row count other than the table's, aborts the binary instead of
    // reporting a time for a failed conversion.
    if (out.status != 0 || out.rows != uint64_t(d.rows)) std::abort();
    state.SetIterationTime(w);
  }
  wall /= double(state.iterations());
  cpu /= double(state.iterations());
  state.counters["rows"] = double(d.rows);
  state.counters["cpu_ms"] = cpu * 1000;
  // Ratios appear only if the floor ran: 420 ms against a 300 ms floor gives x_floor 1.4.
  if (d.floorWall > 0) state.counters["x_floor"] = wall / d.floorWall;
  if (d.floorCpu > 0) state.counters["cpu_x_floor"] = cpu / d.floorCpu;
}

BENCHMARK(BM_LibxlsxwriterFloor)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Planivex)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
