// pruntaxel over a 100k-product master (about 25% antibiotics), as the whole
// program run on its data directory, measured in the same run against two
// references: a byte copy of producto.dbf (the floor of a full pass) and
// python3-dbf doing the same edit (without any record lock).
//
// Counters: x_copy = time / byte-copy time; for python3-dbf also
// x_pruntaxel = its time / pruntaxel's time.
//
// BRANCHDB_BENCH_PRODUCTS changes the size (default 100000).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Built on the first data() call: samplegen writes only the product master, without indexes, and
// the python script is written beside it.
struct Data {
  fs::path dir;
  long products = 100000;
  double copySeconds = 0;
  // pruntaxel's mean seconds, kept for the python benchmark's x_pruntaxel; it stays 0 if
  // BM_Pruntaxel did not run.
  double pruntaxelSeconds = 0;
  Data() {
    if (const char* e = std::getenv("BRANCHDB_BENCH_PRODUCTS")) products = std::atol(e);
    dir = fs::temp_directory_path() / ("pruntaxel-bench-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    std::string cmd = std::string("'") + BRANCHDB_BINARY_DIR + "/bin/samplegen' '" + dir.string() +
                      "' --only-products --no-indexes --products " + std::to_string(products) +
                      " >/dev/null";
    if (std::system(cmd.c_str()) != 0) std::abort();
    std::ofstream py(dir / "mark.py");
    // The script takes the leading digits of FAMILIA after any spaces and sets VL to 'N' when they
    // are in the set: " 271" matches, while an empty or non-numeric FAMILIA yields an empty match
    // and is skipped.
    py << "import dbf, re, sys\n"
          "fam = "
          "{4,271,263,655,588,688,538,734,159,479,533,546,585,258,524,810,559,733,526,700,200,632,"
          "386,"
          "248,1069,1129}\n"
          "t = dbf.Table('producto.dbf', codepage='cp850')\n"
          "t.open(dbf.READ_WRITE)\n"
          "digits = re.compile(r' *([0-9]*)')\n"
          "for r in t:\n"
          "    m = digits.match(r.familia or '').group(1)\n"
          "    if m and int(m) in fam:\n"
          "        with r:\n"
          "            r.vl = 'N'\n"
          "t.close()\n";
  }
  // Removes the directory, producto.dbf and mark.py included, at static destruction.
  ~Data() { fs::remove_all(dir); }
};

Data& data() {
  static Data d;
  return d;
}

// Wall seconds of one shell command; a nonzero status aborts the binary, so no failed run is
// timed.
double run(const std::string& cmd) {
  auto t0 = std::chrono::steady_clock::now();
  if (std::system(cmd.c_str()) != 0) std::abort();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_ByteCopy(benchmark::State& state) {
  Data& d = data();
  double total = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    // Overwrites producto.copia each iteration; the copy is removed once the loop ends.
    fs::copy_file(d.dir / "producto.dbf", d.dir / "producto.copia",
                  fs::copy_options::overwrite_existing);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(s);
    total += s;
  }
  d.copySeconds = total / double(state.iterations());
  fs::remove(d.dir / "producto.copia");
  state.counters["products"] = double(d.products);
}

void BM_Pruntaxel(benchmark::State& state) {
  Data& d = data();
  std::string cmd = "cd '" + d.dir.string() + "' && BRANCHDB_CONSOLE=headless '" +
                    BRANCHDB_BINARY_DIR + "/bin/pruntaxel' >/dev/null";
  double total = 0;
  for (auto _ : state) {
    // Every iteration runs on the same producto.dbf, as the previous run left it.
    double s = run(cmd);
    state.SetIterationTime(s);
    total += s;
  }
  d.pruntaxelSeconds = total / double(state.iterations());
  if (d.copySeconds > 0) state.counters["x_copy"] = d.pruntaxelSeconds / d.copySeconds;
  state.counters["products"] = double(d.products);
}

void BM_PythonDbf(benchmark::State& state) {
  Data& d = data();
  // Runs with the system python3 on producto.dbf as the pruntaxel runs left it.
  std::string cmd = "cd '" + d.dir.string() + "' && /usr/bin/python3 mark.py";
  double total = 0;
  for (auto _ : state) {
    double s = run(cmd);
    state.SetIterationTime(s);
    total += s;
  }
  double avg = total / double(state.iterations());
  if (d.copySeconds > 0) state.counters["x_copy"] = avg / d.copySeconds;
  // For example 2.4 s for python against 0.6 s for pruntaxel gives x_pruntaxel 4.
  if (d.pruntaxelSeconds > 0) state.counters["x_pruntaxel"] = avg / d.pruntaxelSeconds;
}

BENCHMARK(BM_ByteCopy)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pruntaxel)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
// One iteration for python; registration order runs the copy and pruntaxel first, so both of its
// ratios can be formed.
BENCHMARK(BM_PythonDbf)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
