// The sample branch database: every table and index bag the eight utilities
// and the order purge use, filled with deterministic, realistic data (CP850
// Spanish descriptions, valid EAN-13 bar codes, both rubros, deleted rows,
// antibiotic families, vouchers of every type with their satellites).
//
// The same options always give the same bytes in the tables (the last-update
// date of the headers and the file times aside): every value comes from one
// seeded generator and from the reference date `today`.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tables/value.h"

namespace sampledb {

struct Options {
  std::string dir;       // the data directory (created when missing)
  long products = 2000;  // rows of the product master
  long vouchers = -1;    // voucher headers; -1: five per product
  uint64_t seed = 20240115;
  tables::Date today = 0;         // reference date; 0: the computer's date
  bool onlyProducts = false;      // write only producto.dbf and its bag (benchmarks)
  bool withIndexes = true;        // build the .cdx bags
  double antibioticShare = 0.25;  // share of antibiotics among all products
  // Span of the movements (vouchers, purchases, stock log) up to `today`, in
  // months; 0: the last 60 days.
  long months = 0;
  long purchases = -1;  // rows of compras; -1: one per two products
  long stockLog = -1;   // rows of log_stk; -1: one per ten products
  long updates = -1;    // rows of quendal.dbf; -1: one per twenty products (at least 30)
  // Share of the products with a bar code that take the bar code of an
  // earlier one (de-duplication groups from all three sources).
  double duplicateShare = 0.04;
};

// An index bag to build over a table: file name without extension and its
// tags, the first one being the controlling order when the bag is opened.
struct TagSpec {
  std::string name, key, forExpr;
};
struct BagSpec {
  std::string table;  // table file name without extension
  std::string bag;    // bag file name without extension
  std::vector<TagSpec> tags;
};

// Deterministic 64-bit generator (splitmix64).
class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed) {}
  uint64_t next() {
    uint64_t z = (s_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  long range(long lo, long hi) { return lo + long(next() % uint64_t(hi - lo + 1)); }  // inclusive
  bool chance(double p) { return double(next() >> 11) / double(1ULL << 53) < p; }
  template <class T, size_t N>
  const T& pick(const T (&a)[N]) {
    return a[next() % N];
  }
  template <class V>
  const typename V::value_type& pickOf(const V& v) {
    return v[next() % v.size()];
  }

 private:
  uint64_t s_;
};

// EAN-13 with its check digit, from a 12-digit body.
int64_t ean13(int64_t body12);

// What was written, for the generator's summary and the tests.
struct Summary {
  struct Table {
    std::string file;
    uint32_t rows = 0;
    uint32_t deleted = 0;
  };
  std::vector<Table> tables;
  std::vector<std::string> bags;  // .cdx files written
  // Bags whose names follow the reference date (the monthly statistics),
  // built after bagSpecs().
  std::vector<BagSpec> extraBags;
  std::vector<std::string> orderFiles;  // order files (*.pdt ...) written
  long antibiotics = 0;                 // products with an antibiotic family
};

// The index bags of the sample database, in the order they are built.
const std::vector<BagSpec>& bagSpecs();

// Writes the whole database into opts.dir (tables first, then the bags
// through `buildBag` when opts.withIndexes). Throws tables::RuntimeError on a
// failure to write.
using BagBuilder = void (*)(const std::string& dir, const BagSpec& bag);
Summary generate(const Options& opts, BagBuilder buildBag);

}  // namespace sampledb
