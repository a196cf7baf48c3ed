// A full pass reading one field of 100k records of about 300 bytes, against
// its floor: reading the same file with `cat` in the same run. The summary
// line at the end prints the ratio (best of several runs each).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tables/context.h"
#include "tables/dbf_header.h"
#include "tables/work_area.h"

using namespace tables;

namespace {

constexpr int kRecords = 100000;

// A static lambda builds the file once, on first call, in a fresh temporary folder. The process
// aborts if the folder cannot be made.
const std::string& dataDir() {
  static std::string d = [] {
    char tmpl[] = "/tmp/table-scan-bench-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    std::string dir = tmpl;
    std::vector<FieldDef> fields = {
        {"CODIGO", 'N', 7, 0},    {"CODVAR", 'N', 13, 0},  {"NOMBRE", 'C', 40, 0},
        {"PRESENTA", 'C', 40, 0}, {"LABORA", 'N', 4, 0},   {"PREC_VTA", 'N', 12, 2},
        {"COSTO", 'N', 12, 2},    {"ST_REAL", 'N', 10, 2}, {"FEC_ACTU", 'D', 8, 0},
        {"PREFIJO", 'C', 1, 0},   {"OBS", 'C', 150, 0},    {"ACTIVO", 'L', 1, 0}};
    layoutFields(fields, 0x03, dir);
    std::string h = buildDbfHeader(fields, 0x03, makeDate(2024, 5, 1));
    DbfHeader hd;
    hd.fields = fields;
    // The record length is the end of the last field, which assumes the field offsets ascend in
    // declaration order.
    hd.recordLength = uint16_t(fields.back().offset + fields.back().length);
    std::string blank = blankRecord(hd);
    uint32_t n = kRecords;
    // Header bytes 4 to 7 hold the record count, little-endian. For example, 100000 = 0x000186A0
    // is stored as A0 86 01 00.
    for (int i = 0; i < 4; ++i) h[4 + i] = char((n >> (8 * i)) & 0xFF);
    FILE* f = std::fopen((dir + "/producto.dbf").c_str(), "wb");
    std::fwrite(h.data(), 1, h.size(), f);
    char num[32];
    for (int r = 1; r <= kRecords; ++r) {
      std::string rec = blank;
      std::snprintf(num, sizeof num, "%7d", r);
      // CODIGO, the first field, starts at byte 1, after the deletion flag. "%7d" right-aligns r
      // in its 7 characters.
      rec.replace(1, 7, num);
      std::string name = "PRODUCTO " + std::to_string(r);
      rec.replace(fields[2].offset, name.size(), name);
      // PREC_VTA is r * 0.37 in 12 characters with 2 decimals. For example, record 3 gives "
      // 1.11".
      std::snprintf(num, sizeof num, "%12.2f", r * 0.37);
      rec.replace(fields[5].offset, 12, num);
      std::fwrite(rec.data(), 1, rec.size(), f);
    }
    // 0x1A is the dBase end-of-file byte after the last record.
    std::fputc(0x1A, f);
    std::fclose(f);
    return dir;
  }();
  return d;
}

double catOnce() {
  auto t0 = std::chrono::steady_clock::now();
  // The measured time includes starting the shell that system() runs. Any failure aborts rather
  // than skews the floor.
  std::string cmd = "cat '" + dataDir() + "/producto.dbf' > /dev/null";
  if (std::system(cmd.c_str()) != 0) std::abort();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Sums PREC_VTA over every record; returns seconds.
double scanOnce(OpenMode mode, double* sum) {
  Context c;
  c.dataDir = dataDir();
  Context::Activate act(c);
  // The clock covers the open, the field lookup, the pass and the close, but not building the
  // Context.
  auto t0 = std::chrono::steady_clock::now();
  WorkArea& a = c.areas().current();
  if (!a.use("producto", {}, mode)) std::abort();
  int price = a.fieldIndex("PREC_VTA");
  Value v;
  double s = 0;
  for (a.goTop(); !a.eof(); a.skip()) {
    a.get(price, v);
    s += v.num();
  }
  a.close();
  *sum = s;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_CatFloor(benchmark::State& st) {
  for (auto _ : st) st.SetIterationTime(catOnce());
}
BENCHMARK(BM_CatFloor)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ScanOneField(benchmark::State& st) {
  // Arg 0 opens the table exclusive and Arg 1 opens it shared, as the label says.
  OpenMode mode = st.range(0) ? OpenMode::Shared : OpenMode::Exclusive;
  double sum = 0;
  // With manual time, only scanOnce's own measurement counts. The sum is kept so the pass cannot
  // be optimised away.
  for (auto _ : st) st.SetIterationTime(scanOnce(mode, &sum));
  benchmark::DoNotOptimize(sum);
  st.SetLabel(st.range(0) ? "shared" : "exclusive");
  st.counters["records/s"] =
      benchmark::Counter(double(kRecords) * double(st.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScanOneField)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // The figure to report: best-of-7 pass over best-of-7 cat, same run.
  double cat = 1e9, shared = 1e9, excl = 1e9, sum = 0;
  // Each round runs cat, the shared pass and the exclusive pass in turn, and the best of the seven
  // rounds is kept for each.
  for (int i = 0; i < 7; ++i) {
    cat = std::min(cat, catOnce());
    shared = std::min(shared, scanOnce(OpenMode::Shared, &sum));
    excl = std::min(excl, scanOnce(OpenMode::Exclusive, &sum));
  }
  std::printf(
      "table scan, %d records of %ld bytes: cat %.1f ms, pass shared %.1f ms (ratio %.2f), "
      "exclusive %.1f ms (ratio %.2f)\n",
      kRecords, long(std::filesystem::file_size(dataDir() + "/producto.dbf") / kRecords), cat * 1e3,
      shared * 1e3, shared / cat, excl * 1e3, excl / cat);
  // The data folder is removed only after the benchmarks and the summary are done.
  std::filesystem::remove_all(dataDir());
  benchmark::Shutdown();
  return 0;
}
