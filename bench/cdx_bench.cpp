// Compound index costs, each next to its floor measured in the same run:
//  - building a tag on "str(codigo,7)" over 1M records, against sorting the
//    same 1M keys with std::sort plus writing a file as large as the bag;
//  - the median time of one seek (through the work area) on a 1M-key tag;
//  - one pass that rewrites the indexed field of 100k records, against a
//    byte copy of the table.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "tables/cdx_bag.h"
#include "tables/context.h"
#include "tables/work_area.h"
#include "tables/xbase_text.h"

using namespace tables;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

fs::path benchDir() {
  fs::path d = fs::path(BRANCHDB_BINARY_DIR) / "bench-data" / "cdx";
  fs::create_directories(d);
  return d;
}

// A dBASE III table CODIGO N(7), DESCRIP C(30), PRECIO N(10,2) with the
// codes 1..n in a shuffled order, written directly (setup, not measured).
std::vector<uint32_t> writeTable(const fs::path& path, uint32_t n) {
  std::vector<uint32_t> codes(n);
  std::iota(codes.begin(), codes.end(), 1u);
  std::shuffle(codes.begin(), codes.end(), std::mt19937(1234));
  if (fs::exists(path) && fs::file_size(path) == 129 + uint64_t(n) * 48 + 1) return codes;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  unsigned char h[32] = {0x03, 126, 1, 1};
  h[4] = uint8_t(n), h[5] = uint8_t(n >> 8), h[6] = uint8_t(n >> 16), h[7] = uint8_t(n >> 24);
  h[8] = 129, h[10] = 48;
  out.write(reinterpret_cast<char*>(h), 32);
  struct F {
    const char* name;
    char type;
    int len, dec;
  } fields[] = {{"CODIGO", 'N', 7, 0}, {"DESCRIP", 'C', 30, 0}, {"PRECIO", 'N', 10, 2}};
  for (auto& f : fields) {
    unsigned char d[32] = {};
    std::memcpy(d, f.name, std::strlen(f.name));
    d[11] = uint8_t(f.type);
    d[16] = uint8_t(f.len);
    d[17] = uint8_t(f.dec);
    out.write(reinterpret_cast<char*>(d), 32);
  }
  out.put('\r');
  std::string buf;
  buf.reserve(48 * 65536);
  for (uint32_t i = 0; i < n; ++i) {
    buf += ' ';
    buf += str(codes[i], 7);
    char d[31];
    std::snprintf(d, sizeof d, "%-30s", ("PRODUCTO " + std::to_string(codes[i] % 9973)).c_str());
    buf.append(d, 30);
    buf += str(codes[i] % 1000 + 0.25, 10, 2);
    if (buf.size() >= 48 * 65536) {
      out.write(buf.data(), long(buf.size()));
      buf.clear();
    }
  }
  buf += '\x1A';
  out.write(buf.data(), long(buf.size()));
  return codes;
}

double seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

void BM_BuildTag1M(benchmark::State& state) {
  const uint32_t n = 1000000;
  fs::path dir = benchDir();
  auto codes = writeTable(dir / "prod1m.dbf", n);
  std::vector<std::string> keys;
  keys.reserve(n);
  for (uint32_t c : codes) keys.push_back(str(c, 7));
  double build = 0, floor = 0;
  for (auto _ : state) {
    fs::remove(dir / "prod1m.cdx");
    Context c;
    Context::Activate act(c);
    c.dataDir = dir.string();
    c.settings.autoOpen = false;
    WorkArea& wa = c.areas().current();
    if (!wa.use("prod1m", {}, OpenMode::Exclusive)) state.SkipWithError("table in use");
    auto t0 = Clock::now();
    indexOn(wa, "prod1m", "codigo", "str(codigo,7)");
    auto t1 = Clock::now();
    wa.close();
    uint64_t size = fs::file_size(dir / "prod1m.cdx");
    // The floor: the same keys sorted, and a file of the same size written.
    std::vector<std::string> k = keys;
    auto t2 = Clock::now();
    std::sort(k.begin(), k.end());
    {
      std::vector<char> bytes(size, 'x');
      FILE* f = std::fopen((dir / "floor.bin").c_str(), "wb");
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    auto t3 = Clock::now();
    build = seconds(t0, t1);
    floor = seconds(t2, t3);
    state.SetIterationTime(build);
    state.counters["bag_MB"] = double(size) / 1e6;
  }
  state.counters["build_s"] = build;
  state.counters["floor_s"] = floor;
  state.counters["ratio"] = build / floor;
}
BENCHMARK(BM_BuildTag1M)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

// Arg 0: the table and its bag for this program alone; 1: shared with the
// terminals (the index lock and its change counter checked at each seek).
void BM_Seek1M(benchmark::State& state) {
  const bool shared = state.range(0) == 1;
  const uint32_t n = 1000000;
  fs::path dir = benchDir();
  auto codes = writeTable(dir / "prod1m.dbf", n);
  Context c;
  Context::Activate act(c);
  c.dataDir = dir.string();
  c.settings.autoOpen = false;
  WorkArea& wa = c.areas().current();
  wa.use("prod1m", {}, OpenMode::Exclusive);
  if (!fs::exists(dir / "prod1m.cdx"))
    indexOn(wa, "prod1m", "codigo", "str(codigo,7)");
  else
    useIndex(wa, "prod1m");
  if (shared) {
    wa.use("prod1m", {}, OpenMode::Shared);
    useIndex(wa, "prod1m");
  }
  std::mt19937 rng(99);
  std::vector<double> times;
  for (auto _ : state) {
    uint32_t code = 1 + rng() % n;
    auto t0 = Clock::now();
    bool ok = wa.seek(Value::text(str(code, 7)), false);
    auto t1 = Clock::now();
    if (!ok) state.SkipWithError("seek missed");
    times.push_back(seconds(t0, t1));
  }
  std::sort(times.begin(), times.end());
  state.counters["median_us"] = times.empty() ? 0 : times[times.size() / 2] * 1e6;
}
BENCHMARK(BM_Seek1M)->Arg(0)->Arg(1)->Iterations(20000);

// Arg 0: exclusive use; 1: shared, each record locked, replaced and
// unlocked as the utilities do.
void BM_ReplacePass100k(benchmark::State& state) {
  const bool shared = state.range(0) == 1;
  const uint32_t n = 100000;
  fs::path dir = benchDir();
  double pass = 0, copy = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(dir / "prod100k.dbf");
    fs::remove(dir / "prod100k.cdx");
    writeTable(dir / "prod100k.dbf", n);
    Context c;
    Context::Activate act(c);
    c.dataDir = dir.string();
    c.settings.autoOpen = false;
    WorkArea& wa = c.areas().current();
    wa.use("prod100k", {}, OpenMode::Exclusive);
    indexOn(wa, "prod100k", "codigo", "str(codigo,7)");
    if (shared) {
      wa.use("prod100k", {}, OpenMode::Shared);
      useIndex(wa, "prod100k");
    }
    wa.setOrder(0);
    state.ResumeTiming();
    auto t0 = Clock::now();
    // In natural order: the pass visits each record once while its key moves.
    for (wa.goTop(); !wa.eof(); wa.skip(1)) {
      if (shared && !wa.lockRecord()) state.SkipWithError("record lock refused");
      wa.put("CODIGO", Value::number(wa.get("CODIGO").num() + 2000000));
      if (shared) wa.unlock();
    }
    wa.close();
    auto t1 = Clock::now();
    state.PauseTiming();
    auto t2 = Clock::now();
    fs::copy_file(dir / "prod100k.dbf", dir / "copy.dbf", fs::copy_options::overwrite_existing);
    auto t3 = Clock::now();
    pass = seconds(t0, t1);
    copy = seconds(t2, t3);
    state.ResumeTiming();
  }
  state.counters["pass_s"] = pass;
  state.counters["copy_s"] = copy;
  state.counters["ratio"] = pass / copy;
  state.counters["us_per_record"] = pass / n * 1e6;
}
BENCHMARK(BM_ReplacePass100k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// A pass that rewrites a field no key reads (PRECIO) on 100k records of a
// table with four tags, as a stock or price update does. Arg as above.
void BM_NonKeyPass100k(benchmark::State& state) {
  const bool shared = state.range(0) == 1;
  const uint32_t n = 100000;
  fs::path dir = benchDir();
  double pass = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(dir / "prod100k.dbf");
    fs::remove(dir / "prod100k.cdx");
    writeTable(dir / "prod100k.dbf", n);
    Context c;
    Context::Activate act(c);
    c.dataDir = dir.string();
    c.settings.autoOpen = false;
    WorkArea& wa = c.areas().current();
    wa.use("prod100k", {}, OpenMode::Exclusive);
    indexOn(wa, "prod100k", "codigo", "str(codigo,7)");
    indexOn(wa, "prod100k", "descrip", "descrip");
    indexOn(wa, "prod100k", "nombre", "upper(left(descrip,10))+str(codigo,7)");
    indexOn(wa, "prod100k", "activos", "str(codigo,7)+descrip", "codigo > 0");
    if (shared) {
      wa.use("prod100k", {}, OpenMode::Shared);
      useIndex(wa, "prod100k");
    }
    wa.setOrder(0);
    state.ResumeTiming();
    auto t0 = Clock::now();
    for (wa.goTop(); !wa.eof(); wa.skip(1)) {
      if (shared && !wa.lockRecord()) state.SkipWithError("record lock refused");
      wa.put("PRECIO", Value::number(wa.get("PRECIO").num() + 1));
      if (shared) wa.unlock();
    }
    wa.close();
    auto t1 = Clock::now();
    pass = seconds(t0, t1);
  }
  state.counters["us_per_record"] = pass / n * 1e6;
}
BENCHMARK(BM_NonKeyPass100k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
