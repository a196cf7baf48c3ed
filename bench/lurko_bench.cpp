// The stock rebuild over a year of movements: samplegen writes a branch
// database of 100k products with 2M sale lines (500k vouchers), 100k
// purchases and 50k stock-log records spread over twelve months; lurko runs
// (the whole program, headless, its form filled by a key script) over a
// one-month window with the three passes, the current stock as the start
// and STK_F written. The window is a twelfth of the movements, so a run that
// reads only its window through the date indexes costs less than reading
// every sale line once.
//
// Floors measured in the same run: a full scan of compitem.dbf through the
// table layer (every record visited in natural order, one field read), and
// a plain read of the file's bytes. Counters: seconds of each, processor
// seconds of the lurko run, and x_scan = lurko / table scan, x_read = lurko
// / byte read.
//
// LURKO_BENCH_PRODUCTS scales the database (vouchers five per product,
// purchases one per product, stock log one per two products).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tables/context.h"
#include "tables/work_area.h"

namespace fs = std::filesystem;

namespace {

struct Data {
  fs::path dir;
  long products = 100000;
  double scanSeconds = 0, readSeconds = 0;
  Data() {
    if (const char* e = std::getenv("LURKO_BENCH_PRODUCTS")) products = std::atol(e);
    dir = fs::temp_directory_path() / ("lurko-bench-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    std::string cmd = std::string("'") + BRANCHDB_BINARY_DIR + "/bin/samplegen' '" + dir.string() +
                      "' --products " + std::to_string(products) + " --vouchers " +
                      std::to_string(products * 5) + " --months 12 --purchases " +
                      std::to_string(products) + " --stock-log " + std::to_string(products / 2) +
                      " --today 20241231 >/dev/null";
    if (std::system(cmd.c_str()) != 0) std::abort();
  }
  ~Data() { fs::remove_all(dir); }
};

Data& data() {
  static Data d;
  return d;
}

double seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double childCpu() {
  rusage ru{};
  getrusage(RUSAGE_CHILDREN, &ru);
  return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Every record of compitem.dbf through the table layer.
void BM_CompitemFullScan(benchmark::State& state) {
  Data& d = data();
  double total = 0;
  uint64_t records = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    tables::Context c;
    tables::Context::Activate act(c);
    c.dataDir = d.dir.string();
    c.settings.autoOpen = false;
    auto& wa = c.areas().current();
    if (!wa.use("compitem", {}, tables::OpenMode::Exclusive)) std::abort();
    const int cantid = wa.fieldIndex("CANTID");
    tables::Value v;
    records = 0;
    for (wa.goTop(); !wa.eof(); wa.skip()) {
      wa.get(cantid, v);
      ++records;
    }
    wa.close();
    double s = seconds(t0);
    state.SetIterationTime(s);
    total += s;
  }
  d.scanSeconds = total / double(state.iterations());
  state.counters["records"] = double(records);
}
BENCHMARK(BM_CompitemFullScan)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);

// The bytes of compitem.dbf read once.
void BM_CompitemByteRead(benchmark::State& state) {
  Data& d = data();
  double total = 0;
  std::vector<char> buf(1 << 20);
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    std::FILE* f = std::fopen((d.dir / "compitem.dbf").c_str(), "rb");
    if (!f) std::abort();
    size_t n = 0, got;
    while ((got = std::fread(buf.data(), 1, buf.size(), f)) > 0) n += got;
    std::fclose(f);
    benchmark::DoNotOptimize(n);
    double s = seconds(t0);
    state.SetIterationTime(s);
    total += s;
  }
  d.readSeconds = total / double(state.iterations());
}
BENCHMARK(BM_CompitemByteRead)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);

// lurko over June: all passes, current stock, STK_F written. Each run
// applies the month again to the figures of the run before; the work is the
// same every time.
void BM_LurkoOneMonth(benchmark::State& state) {
  Data& d = data();
  const std::string keys =
      "010624{Enter}300624{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}"
      "{Enter}{Enter}{Enter}";
  const std::string cmd = "cd '" + d.dir.string() +
                          "' && BRANCHDB_CONSOLE=headless BRANCHDB_CLOCK=virtual BRANCHDB_KEYS='" +
                          keys + "' '" + BRANCHDB_BINARY_DIR + "/bin/lurko' >/dev/null 2>&1";
  double total = 0, cpu = 0;
  for (auto _ : state) {
    double cpu0 = childCpu();
    auto t0 = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) std::abort();
    double s = seconds(t0);
    cpu += childCpu() - cpu0;
    state.SetIterationTime(s);
    total += s;
  }
  double mean = total / double(state.iterations());
  state.counters["lurko_s"] = mean;
  state.counters["lurko_cpu_s"] = cpu / double(state.iterations());
  if (d.scanSeconds > 0) state.counters["x_scan"] = mean / d.scanSeconds;
  if (d.readSeconds > 0) state.counters["x_read"] = mean / d.readSeconds;
}
BENCHMARK(BM_LurkoOneMonth)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
