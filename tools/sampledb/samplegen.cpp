// samplegen DIR [--products N] [--vouchers N] [--seed N] [--today YYYYMMDD]
//           [--only-products] [--no-indexes] [--antibiotics SHARE]
//           [--months N] [--purchases N] [--stock-log N] [--duplicates SHARE]
//           [--updates N] [--force]
// Writes a sample branch database into DIR: every table and index bag the
// maintenance utilities use, with deterministic realistic data. A DIR that
// already holds tables is refused (exit status 2) unless --force is given,
// so that a branch's own database is never written over by mistake.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "tables/error.h"
#include "tables/runtime.h"
#include "tables/xbase_text.h"
#include "tools/sampledb/bag_build.h"
#include "tools/sampledb/sample_model.h"

namespace {

// Prints to stderr; the same text serves --help (exit 0) and a bad argument (exit 2).
void usage() {
  std::fputs(
      "usage: samplegen DIR [--products N] [--vouchers N] [--seed N] [--today YYYYMMDD]\n"
      "                 [--only-products] [--no-indexes] [--antibiotics SHARE]\n"
      "                 [--months N] [--purchases N] [--stock-log N]\n"
      "                 [--duplicates SHARE] [--updates N] [--force]\n"
      "Writes a sample branch database (tables, memo files and index bags) into DIR.\n"
      "A DIR that already holds tables is refused unless --force is given.\n"
      "--months spreads the vouchers, purchases and stock log over N months up to\n"
      "the reference date (default: 60 days); --purchases and --stock-log give\n"
      "their numbers of rows (default: one per two and one per ten products).\n"
      "--updates gives the rows of the catalogue update file quendal.dbf\n"
      "(default: one per twenty products, at least 30).\n"
      "--duplicates gives the share of products with a bar code that take the bar\n"
      "code of an earlier one (default 0.04).\n"
      "The same options give the same data; --today fixes the reference date\n"
      "(default: today), from which every date of the data is counted.\n",
      stderr);
}

// Accepts only a whole, non-negative decimal. "" fails the first test, "12x" leaves end on 'x',
// and "-3" is negative. strtol skips leading blanks, so " 5" passes; a value too big for long
// comes back as LONG_MAX and is accepted.
bool number(const char* s, long* out) {
  char* end = nullptr;
  long v = std::strtol(s, &end, 10);
  if (!*s || *end || v < 0) return false;
  *out = v;
  return true;
}

// A table, index or memo file directly in `dir` (any case), or "" when none
// (or when `dir` does not exist yet).
std::string firstTableFile(const std::string& dir) {
  namespace fs = std::filesystem;
  // A missing DIR sets ec, so the loop never runs and "" comes back, which lets samplegen create a
  // new directory.
  std::error_code ec;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    // Upper-casing the extension makes ".dbf" and ".Dbf" match alike; only direct entries are
    // looked at, never subdirectories.
    std::string ext = tables::upperAscii(it->path().extension().string());
    if (ext == ".DBF" || ext == ".CDX" || ext == ".FPT" || ext == ".DBT")
      return it->path().filename().string();
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  sampledb::Options o;
  bool force = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Captures i by reference, so the ++i skips the consumed value; a missing or non-numeric value
    // ends the program with status 2 at once.
    auto value = [&](long* out) {
      if (i + 1 >= argc || !number(argv[i + 1], out)) {
        std::fprintf(stderr, "samplegen: %s needs a whole number\n", a.c_str());
        std::exit(2);
      }
      ++i;
    };
    long v = 0;
    if (a == "--products") {
      value(&o.products);
    } else if (a == "--vouchers") {
      value(&o.vouchers);
    } else if (a == "--seed") {
      // number() rejects negatives, so seeds are limited to 0 through LONG_MAX before the cast.
      value(&v);
      o.seed = uint64_t(v);
    } else if (a == "--today") {
      // The assignment runs before the length test, so a seven-character argument that stod
      // accepts is still refused; a zero result from stod is refused too.
      if (i + 1 >= argc || !(o.today = tables::stod(argv[i + 1])) ||
          std::strlen(argv[i + 1]) != 8) {
        std::fputs("samplegen: --today needs a date as YYYYMMDD\n", stderr);
        return 2;
      }
      ++i;
    } else if (a == "--antibiotics") {
      // The comma operator prints the usage and then returns 2.
      if (i + 1 >= argc) return usage(), 2;
      // atof yields 0 for non-numeric text, which passes the range check below.
      o.antibioticShare = std::atof(argv[++i]);
      if (o.antibioticShare < 0 || o.antibioticShare > 0.7) {
        std::fputs("samplegen: --antibiotics takes a share between 0 and 0.7\n", stderr);
        return 2;
      }
    } else if (a == "--duplicates") {
      if (i + 1 >= argc) return usage(), 2;
      o.duplicateShare = std::atof(argv[++i]);
      if (o.duplicateShare < 0 || o.duplicateShare > 1) {
        std::fputs("samplegen: --duplicates takes a share between 0 and 1\n", stderr);
        return 2;
      }
    } else if (a == "--months") {
      value(&o.months);
    } else if (a == "--purchases") {
      value(&o.purchases);
    } else if (a == "--stock-log") {
      value(&o.stockLog);
    } else if (a == "--updates") {
      value(&o.updates);
    } else if (a == "--only-products") {
      o.onlyProducts = true;
    } else if (a == "--no-indexes") {
      o.withIndexes = false;
    } else if (a == "--force") {
      force = true;
    } else if (a == "-h" || a == "--help") {
      usage();
      return 0;
    } else if (!a.empty() && a[0] != '-' && o.dir.empty()) {
      o.dir = a;
    } else {
      usage();
      return 2;
    }
  }
  if (o.dir.empty()) {
    usage();
    return tables::kExitRefused;
  }
  // The check runs before generate, so a refused DIR is left exactly as it was.
  if (std::string held = firstTableFile(o.dir); !held.empty() && !force) {
    std::fprintf(stderr,
                 "samplegen: %s already holds tables (%s); nothing was written.\n"
                 "Give --force to write the sample database over them.\n",
                 o.dir.c_str(), held.c_str());
    return tables::kExitRefused;
  }
  try {
    // buildBag is passed in as the index-bag builder; the returned summary lists every table
    // written, its row and deleted counts, the bags, and the order files.
    sampledb::Summary s = sampledb::generate(o, sampledb::buildBag);
    for (const auto& t : s.tables)
      std::printf("%-26s %9u rows %7u deleted\n", t.file.c_str(), t.rows, t.deleted);
    for (const auto& b : s.bags) std::printf("%s\n", b.c_str());
    std::printf("order files: %zu; antibiotics: %ld\n", s.orderFiles.size(), s.antibiotics);
  } catch (const tables::RuntimeError& e) {
    // Error reports are converted from CP850 to UTF-8 for the terminal; only RuntimeError is
    // caught here.
    std::fprintf(stderr, "%s\n", tables::cp850ToUtf8(e.report()).c_str());
    return 1;
  }
  return 0;
}
