// Evaluation speed of index key expressions over records already in memory:
// "str(codigo,7)" and "compte+str(numero,6)" over 1M records, in millions
// of evaluations per second (items_per_second). The records are held in a
// column store behind a FieldSource, so the figure is the evaluator's own
// cost (tree walk, STR formatting, concatenation), not the table layer's;
// BM_ExprWorkArea measures the same keys read through a real work area
// whose table was just written (records in the page cache).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tables/context.h"
#include "tables/expression.h"
#include "tables/work_area.h"

using namespace tables;

namespace {

constexpr int kRecords = 1000000;

class Columns : public FieldSource {
 public:
  Columns() : codigo(kRecords), numero(kRecords), compte(kRecords) {
    static const char* kinds[] = {"TK", "N1", "RE", "OS", "EN"};
    for (int i = 0; i < kRecords; ++i) {
      codigo[i] = double((i * 7919LL) % 9999999);
      numero[i] = double(i % 999999);
      compte[i] = kinds[i % 5];
    }
  }
  int fieldIndex(std::string_view name) const override {
    std::string n = upperAscii(name);
    return n == "CODIGO" ? 0 : n == "NUMERO" ? 1 : n == "COMPTE" ? 2 : -1;
  }
  Field field(int i) const override {
    return i == 2 ? Field{'C', 2, 0} : Field{'N', i == 0 ? 7 : 6, 0};
  }
  void get(int i, Value& out) const override {
    if (i == 0)
      out.setNumber(codigo[row]);
    else if (i == 1)
      out.setNumber(numero[row]);
    else
      out.setText(compte[row]);
  }
  size_t row = 0;
  std::vector<double> codigo, numero;
  std::vector<std::string> compte;
};

Columns& columns() {
  static Columns c;
  return c;
}

void evalAll(benchmark::State& state, const char* text) {
  Context c;
  Context::Activate on(c);
  Columns& cols = columns();
  ExpressionPtr e = compileExpression(text, c, cols);
  Value out;
  size_t bytes = 0;
  for (auto _ : state) {
    for (size_t r = 0; r < kRecords; ++r) {
      cols.row = r;
      e->eval(c, out);
      bytes += out.str().size();
    }
  }
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
}

void BM_StrCodigo(benchmark::State& state) { evalAll(state, "str(codigo,7)"); }
void BM_VoucherKey(benchmark::State& state) { evalAll(state, "compte+str(numero,6)"); }
void BM_Condition(benchmark::State& state) { evalAll(state, "compte = 'TK' .and. numero > 1000"); }

// The floor: the same records copied into a key buffer with a hand-written
// formatter, to put the evaluator's figure in proportion.
void BM_FloorHandWritten(benchmark::State& state) {
  Columns& cols = columns();
  std::string out;
  size_t bytes = 0;
  for (auto _ : state) {
    for (size_t r = 0; r < kRecords; ++r) {
      char buf[16];
      long long v = (long long)cols.numero[r];
      int i = 6;
      do {
        buf[--i] = char('0' + v % 10);
        v /= 10;
      } while (v && i);
      while (i) buf[--i] = ' ';
      out.assign(cols.compte[r]);
      out.append(buf, 6);
      bytes += out.size();
    }
  }
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
}

void BM_ExprWorkArea(benchmark::State& state) {
  const int n = 100000;
  std::string dir =
      std::filesystem::temp_directory_path() / ("expr_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  {
    Context c;
    Context::Activate on(c);
    c.dataDir = dir;
    WorkArea::createTable(
        c, "compitem",
        {{"COMPTE", 'C', 2, 0, 0}, {"NUMERO", 'N', 6, 0, 0}, {"CODIGO", 'N', 7, 0, 0}});
    WorkArea& wa = c.areas().current();
    wa.use("compitem", {}, OpenMode::Exclusive);
    for (int i = 0; i < n; ++i) {
      wa.append();
      wa.put(0, Value::text(i % 2 ? "TK" : "RE"));
      wa.put(1, Value::number(i % 999999));
      wa.put(2, Value::number(i));
    }
    wa.close();
  }
  Context c;
  Context::Activate on(c);
  c.dataDir = dir;
  WorkArea& wa = c.areas().current();
  wa.use("compitem", {}, OpenMode::Exclusive);
  ExpressionPtr e = compileExpression(state.range(0) ? "compte+str(numero,6)" : "str(codigo,7)", c);
  Value out;
  size_t bytes = 0;
  for (auto _ : state) {
    for (wa.goTop(); !wa.eof(); wa.skip()) {
      e->eval(c, out);
      bytes += out.str().size();
    }
  }
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
  wa.close();
  std::filesystem::remove_all(dir);
}

}  // namespace

BENCHMARK(BM_StrCodigo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VoucherKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Condition)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorHandWritten)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExprWorkArea)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
