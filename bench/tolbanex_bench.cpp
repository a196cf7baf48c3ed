// The product de-duplication over a master of 100k products, a fifth of
// the products with a bar code sharing it with an earlier one (groups from
// the three sources): samplegen writes the branch database once (no
// vouchers), and each iteration puts the master and its bag back as they
// were and runs tolbanex whole (headless): backup copy, index build over the
// copy with IMPORTA per record, grouping walk through the index with a
// lock per retired product, final pass.
//
// Floor measured in the same run: a byte copy of producto.dbf (the run
// makes one itself). Counters: seconds of each, processor seconds of the
// tolbanex run, and x_copy = tolbanex / byte copy.
//
// TOLBANEX_BENCH_PRODUCTS scales the master.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Data {
  fs::path dir, pristine;
  long products = 100000;
  double copySeconds = 0;
  Data() {
    if (const char* e = std::getenv("TOLBANEX_BENCH_PRODUCTS")) products = std::atol(e);
    dir = fs::temp_directory_path() / ("tolbanex-bench-" + std::to_string(::getpid()));
    pristine = dir / "pristine";
    fs::remove_all(dir);
    fs::create_directories(pristine);
    std::string cmd = std::string("'") + BRANCHDB_BINARY_DIR + "/bin/samplegen' '" + dir.string() +
                      "' --products " + std::to_string(products) +
                      " --vouchers 0 --purchases 0 --stock-log 0 --duplicates 0.2"
                      " --today 20241231 >/dev/null";
    if (std::system(cmd.c_str()) != 0) std::abort();
    for (const char* f : {"producto.dbf", "producto.cdx"})
      fs::copy_file(dir / f, pristine / f, fs::copy_options::overwrite_existing);
  }
  ~Data() { fs::remove_all(dir); }
  // The master as samplegen wrote it, before any run retired a product.
  void restore() {
    for (const char* f : {"producto.dbf", "producto.cdx"})
      fs::copy_file(pristine / f, dir / f, fs::copy_options::overwrite_existing);
  }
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

// producto.dbf copied byte for byte.
void BM_MasterByteCopy(benchmark::State& state) {
  Data& d = data();
  double total = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    fs::copy_file(d.dir / "producto.dbf", d.dir / "copia.dbf",
                  fs::copy_options::overwrite_existing);
    double s = seconds(t0);
    state.SetIterationTime(s);
    total += s;
  }
  fs::remove(d.dir / "copia.dbf");
  d.copySeconds = total / double(state.iterations());
  state.counters["bytes"] = double(fs::file_size(d.dir / "producto.dbf"));
}
BENCHMARK(BM_MasterByteCopy)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// tolbanex, whole, on the master as generated.
void BM_TolbanexWholeRun(benchmark::State& state) {
  Data& d = data();
  const std::string cmd = "cd '" + d.dir.string() +
                          "' && BRANCHDB_CONSOLE=headless BRANCHDB_CLOCK=virtual BRANCHDB_KEYS= "
                          "BRANCHDB_DOS_ROOT=. '" +
                          BRANCHDB_BINARY_DIR + "/bin/tolbanex' >/dev/null 2>&1";
  double total = 0, cpu = 0;
  for (auto _ : state) {
    d.restore();
    double cpu0 = childCpu();
    auto t0 = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) std::abort();
    double s = seconds(t0);
    cpu += childCpu() - cpu0;
    state.SetIterationTime(s);
    total += s;
  }
  double mean = total / double(state.iterations());
  state.counters["tolbanex_s"] = mean;
  state.counters["tolbanex_cpu_s"] = cpu / double(state.iterations());
  if (d.copySeconds > 0) state.counters["x_copy"] = mean / d.copySeconds;
}
BENCHMARK(BM_TolbanexWholeRun)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
