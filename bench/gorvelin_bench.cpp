// The voucher audit over a month of the sample database's vouchers (40k
// headers and their item lines by default), every check on (nets and VAT
// reported), both passes over the whole month, as the whole program run on
// its data directory. Measured in the same run against two floors:
//  - a full natural-order pass over compenca and compitem through the table
//    layer, reading every field the audit reads (x_scan);
//  - reading the bytes of both table files (x_read).
// The machine may be shared and loaded: beside wall time the ratio of
// processor time (user + system) to the scan's is given (cpu_x_scan).
//
// GORVELIN_BENCH_VOUCHERS changes the number of headers (default 40000).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tables/context.h"
#include "tables/work_area.h"
#include "tables/xbase_text.h"

namespace {

namespace fs = std::filesystem;
using tables::Value;

constexpr const char* kToday = "20240115";
constexpr int kDays = 45;  // the window: the generator's month and a few days before it

struct Data {
  fs::path dir;
  long vouchers = 40000;
  uint32_t headers = 0, items = 0;
  double scanSeconds = 0, readSeconds = 0, scanCpu = 0;
  Data() {
    if (const char* e = std::getenv("GORVELIN_BENCH_VOUCHERS")) vouchers = std::atol(e);
    dir = fs::temp_directory_path() / ("gorvelin-bench-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    std::string cmd = std::string("'") + BRANCHDB_BINARY_DIR + "/bin/samplegen' '" + dir.string() +
                      "' --products 4000 --months 1 --vouchers " + std::to_string(vouchers) +
                      " --today " + kToday + " >/dev/null";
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

// Processor time of this process, and of its finished children.
double ownCpu() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}
double childrenCpu() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

// A date as the form takes it (ddmmyy).
std::string formDate(tables::Date d) {
  int y, m, dd;
  tables::splitDate(d, &y, &m, &dd);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d%02d%02d", dd, m, y % 100);
  return buf;
}

void BM_ReadBytes(benchmark::State& state) {
  Data& d = data();
  std::vector<char> buf(1 << 20);
  double total = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    for (const char* f : {"compenca.dbf", "compitem.dbf"}) {
      int fd = ::open((d.dir / f).c_str(), O_RDONLY);
      if (fd < 0) std::abort();
      while (::read(fd, buf.data(), buf.size()) > 0) {
      }
      ::close(fd);
    }
    double s = seconds(t0);
    state.SetIterationTime(s);
    total += s;
  }
  d.readSeconds = total / double(state.iterations());
}

void BM_FullScan(benchmark::State& state) {
  Data& d = data();
  double total = 0, cpu = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    double c0 = ownCpu();
    tables::Context c;
    tables::Context::Activate a(c);
    c.dataDir = d.dir.string();
    uint32_t rows[2] = {0, 0};
    int k = 0;
    for (const char* t : {"compenca", "compitem"}) {
      tables::WorkArea& wa = c.areas().current();
      if (!wa.use(t, {}, tables::OpenMode::Shared)) std::abort();
      std::vector<int> fields;
      for (const char* f :
           {"COMPTE",  "NUMERO", "FECHA",   "HORAX",  "PTO_VTA", "OSOCIAL", "LIQUIDAC",
            "NOMINAL", "EFECTI", "DESC_OS", "COSEG",  "COSEG2",  "IVA",     "HAYPAGOS",
            "HAYDATO", "PREC_U", "NETO",    "CANTID", "VALE",    "DEPTO"})
        if (int i = wa.fieldIndex(f); i >= 0) fields.push_back(i);
      Value v;
      for (wa.goTop(); !wa.eof(); wa.skip()) {
        for (int i : fields) wa.get(i, v);
        benchmark::DoNotOptimize(v);
        ++rows[k];
      }
      wa.close();
      ++k;
    }
    d.headers = rows[0];
    d.items = rows[1];
    cpu += ownCpu() - c0;
    double s = seconds(t0);
    state.SetIterationTime(s);
    total += s;
  }
  d.scanSeconds = total / double(state.iterations());
  d.scanCpu = cpu / double(state.iterations());
  state.counters["headers"] = d.headers;
  state.counters["items"] = d.items;
}

void BM_Gorvelin(benchmark::State& state) {
  Data& d = data();
  tables::Date today = tables::stod(kToday);
  std::string keys = "{Ctrl+Y}" + formDate(today - (kDays - 1)) + "{Enter}{Ctrl+Y}" +
                     formDate(today) + "{Enter}{Enter}{Enter}{Enter}S{Enter}S{Enter}{Enter}{Enter}";
  std::string cmd = "cd '" + d.dir.string() +
                    "' && BRANCHDB_CONSOLE=headless BRANCHDB_CLOCK=virtual BRANCHDB_KEYS='" + keys +
                    "' '" + BRANCHDB_BINARY_DIR + "/bin/gorvelin' >/dev/null 2>&1";
  double total = 0;
  const double c0 = childrenCpu();
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) std::abort();
    double s = seconds(t0);
    state.SetIterationTime(s);
    total += s;
  }
  double avg = total / double(state.iterations());
  double cpu = (childrenCpu() - c0) / double(state.iterations());
  if (d.scanSeconds > 0) state.counters["x_scan"] = avg / d.scanSeconds;
  if (d.scanCpu > 0) state.counters["cpu_x_scan"] = cpu / d.scanCpu;
  if (d.readSeconds > 0) state.counters["x_read"] = avg / d.readSeconds;
  state.counters["headers"] = d.headers;
  state.counters["items"] = d.items;
}

BENCHMARK(BM_ReadBytes)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullScan)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gorvelin)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
