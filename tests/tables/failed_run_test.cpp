// A run that stops with a run-time error keeps nothing half-done: the
// pending change of each current record is dropped (table, memo file and
// index alike), a record the run appended and could not fill is marked
// deleted and the report says so, the changes the run finished stay, and
// every index bag agrees with its table afterwards (our verifier, dbftool
// verify, and python3-dbfread reading every table).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tables/cdx_bag.h"
#include "tables/cdx_verify.h"
#include "tables/context.h"
#include "tables/error.h"
#include "tables/runtime.h"
#include "tables/work_area.h"
#include "tables/xbase_text.h"
#include "tests/test_env.h"

using namespace tables;
namespace fs = std::filesystem;

namespace {

std::string quote(const std::string& s) { return "'" + s + "'"; }

struct Product {
  double codigo, codvar, depto, precio;
  std::string nota;
};

const std::vector<Product> kProducts = {
    {1, 7790001000011, 10, 1.50, "nota uno"},
    {2, 7790001000028, 20, 2.50, "nota dos"},
    {3, 7790001000035, 30, 3.75, "nota tres"},
};

// Every table of the directory read by the independent reader; prints one
// line per table and fails on anything it cannot read.
const char* kDbfRead = R"PY(
import glob, sys
from dbfread import DBF
for path in sorted(glob.glob(sys.argv[1] + '/*.dbf')):
    t = DBF(path, encoding='cp850', load=True, ignore_missing_memofile=False)
    print(path, len(t.records), len(t.deleted))
)PY";

class FailedRun : public ::testing::Test {
 protected:
  void SetUp() override {
    c.dataDir = dir.path().string();
    setenv("LC_ALL", "C.UTF-8", 1);  // the report comes out as UTF-8
  }

  // prod.dbf (with a memo field) and its bag: CODIGO, CODVAR and a tag of
  // the live products only; jour.dbf, a journal without index.
  void makeTables() {
    WorkArea::createTable(c, "prod",
                          {{"CODIGO", 'N', 7, 0},
                           {"CODVAR", 'N', 13, 0},
                           {"DEPTO", 'N', 4, 0},
                           {"PRECIO", 'N', 10, 2},
                           {"NOTA", 'M', 10, 0}});
    WorkArea::createTable(c, "jour", {{"CODIGO", 'N', 7, 0}, {"PRECIO", 'N', 10, 2}});
    WorkArea& wa = c.areas().current();
    ASSERT_TRUE(wa.use("prod", {}, OpenMode::Exclusive));
    for (const auto& p : kProducts) {
      ASSERT_TRUE(wa.append());
      wa.put("CODIGO", Value::number(p.codigo));
      wa.put("CODVAR", Value::number(p.codvar));
      wa.put("DEPTO", Value::number(p.depto));
      wa.put("PRECIO", Value::number(p.precio));
      wa.put("NOTA", Value::text(p.nota));
    }
    std::string bag = dir.file("prod.cdx");
    indexOn(wa, bag, "CODIGO", "str(codigo,7)");
    indexOn(wa, bag, "CODVAR", "str(codvar,13)");
    indexOn(wa, bag, "VIVOS", "str(depto,4)", "!deleted()");
    wa.close();
  }

  // Opens prod with its bag in area 1 and jour in area 2; prod selected.
  void openBoth(OpenMode mode) {
    WorkArea& p = c.areas().area(1);
    ASSERT_TRUE(p.use("prod", {}, mode));
    useIndex(p, "prod");
    ASSERT_TRUE(c.areas().area(2).use("jour", {}, mode));
    c.areas().select(1);
  }

  // Runs `body` as a program; returns its status and keeps the report.
  int run(const std::function<void()>& body) {
    testing::internal::CaptureStderr();
    int rc = runProgram(c, [&] {
      body();
      return 0;
    });
    report = testing::internal::GetCapturedStderr();
    return rc;
  }

  std::vector<Product> products(std::vector<bool>* deleted = nullptr) {
    Context k;
    Context::Activate a(k);
    k.dataDir = c.dataDir;
    WorkArea& wa = k.areas().current();
    EXPECT_TRUE(wa.use("prod", {}, OpenMode::Shared));
    std::vector<Product> out;
    for (wa.goTop(); !wa.eof(); wa.skip()) {
      out.push_back({wa.get("CODIGO").num(), wa.get("CODVAR").num(), wa.get("DEPTO").num(),
                     wa.get("PRECIO").num(), wa.get("NOTA").str()});
      if (deleted) deleted->push_back(wa.deleted());
    }
    return out;
  }

  // The checks after every failing run: the bag agrees with the table (our
  // verifier and dbftool), and python3-dbfread reads every table.
  void expectSound(const std::vector<std::string>& routinesNeeded = {}) {
    {
      Context k;
      Context::Activate a(k);
      k.dataDir = c.dataDir;
      for (const auto& r : routinesNeeded) k.registerRoutine(r, routine, RoutineShape{Type::C, 7});
      WorkArea& wa = k.areas().current();
      ASSERT_TRUE(wa.use("prod", {}, OpenMode::Shared));
      for (const auto& d : verifyBag(wa, dir.file("prod.cdx"))) ADD_FAILURE() << d;
    }
    std::string out;
    fs::path dbftool = testenv::binaryDir() / "bin" / "dbftool";
    if (routinesNeeded.empty() && fs::exists(dbftool)) {
      EXPECT_EQ(testenv::runCommand("cd " + quote(dir.path().string()) + " && " +
                                        quote(dbftool.string()) + " verify prod 2>&1",
                                    &out),
                0)
          << out;
    }
    std::string script = dir.file("read_all.py.txt");
    std::ofstream(script) << kDbfRead;
    out.clear();
    EXPECT_EQ(
        testenv::runCommand(
            "/usr/bin/python3 " + quote(script) + " " + quote(dir.path().string()) + " 2>&1", &out),
        0)
        << out;
  }

  static Value routine(Context&, RoutineCall& call) {
    double n = call.args.empty() ? 0 : call.args[0].num();
    if (n == 13) fail("index key", "VETA", "the thirteenth product is refused");
    return Value::text(str(n, 7, 0));
  }

  testenv::TempDir dir;
  Context c;
  Context::Activate active{c};
  std::string report;
};

std::string prodPath(const testenv::TempDir& d) { return d.file("prod.dbf"); }

// ---------------------------------------------------------------------------
// Changes cut short by a run-time error, in both open modes.

struct CutShort {
  const char* name;
  std::function<void(Context&)> body;  // ends in a run-time error
  // The products and their deletion marks afterwards.
  std::function<void(std::vector<Product>&, std::vector<bool>&)> expected;
  std::vector<std::string> said;  // lines the report must hold
};

std::vector<CutShort> cutShortCases(const std::string& prod) {
  auto same = [](std::vector<Product>&, std::vector<bool>&) {};
  return {
      {"an appended product given a 14-digit bar code",
       [](Context& c) {
         WorkArea& p = c.areas().area(1);
         ASSERT_TRUE(p.append());
         p.put("CODIGO", Value::number(4));
         p.put("PRECIO", Value::number(4.40));
         p.put("CODVAR", Value::number(12345678901234.0));
       },
       [](std::vector<Product>& ps, std::vector<bool>& del) {
         ps.push_back({0, 0, 0, 0, ""});  // blank, never filled, and not live
         del.push_back(true);
       },
       {"Agregado por esta ejecución sin completar, quedó marcado como borrado: registro 4 de " +
        prod}},
      {"a changed product given a 6-digit department",
       [](Context& c) {
         WorkArea& p = c.areas().area(1);
         p.go(2);
         ASSERT_TRUE(p.lockRecord());
         p.put("PRECIO", Value::number(9.99));
         p.put("CODVAR", Value::number(7790009000099));
         p.put("DEPTO", Value::number(123456));
       },
       same,
       {"Cambio sin grabar descartado: registro 2 de " + prod}},
      {"a price change whose journal entry cannot be written",
       [](Context& c) {
         WorkArea& p = c.areas().area(1);
         p.go(1);
         ASSERT_TRUE(p.lockRecord());
         p.put("PRECIO", Value::number(3.00));
         WorkArea& j = c.areas().area(2);
         ASSERT_TRUE(j.append());
         j.put("CODIGO", Value::number(1));
         j.put("PRECIO", Value::number(12345678901.0));
       },
       same,
       {"Cambio sin grabar descartado: registro 1 de " + prod,
        "quedó marcado como borrado: registro 1 de "}},
      {"a memo and a code changed, then an alias that is not open",
       [](Context& c) {
         WorkArea& p = c.areas().area(1);
         p.go(3);
         ASSERT_TRUE(p.lockRecord());
         p.put("NOTA", Value::text("un texto nuevo, más largo que el viejo"));
         p.put("CODIGO", Value::number(33));
         c.areas().require("NADIE");
       },
       same,
       {"Cambio sin grabar descartado: registro 3 de " + prod}},
      {"a finished change, then a pending one cut short",
       [](Context& c) {
         WorkArea& p = c.areas().area(1);
         p.go(1);
         ASSERT_TRUE(p.lockRecord());
         p.put("CODVAR", Value::number(7790001000999));
         p.put("DEPTO", Value::number(11));
         p.unlock();
         ASSERT_TRUE(p.lockRecord(2));
         p.put("CODVAR", Value::number(7790001000998));
         p.put("PRECIO", Value::number(12345678901.0));
       },
       [](std::vector<Product>& ps, std::vector<bool>&) {
         ps[0].codvar = 7790001000999;
         ps[0].depto = 11;
       },
       {"Cambio sin grabar descartado: registro 2 de " + prod}},
  };
}

TEST_F(FailedRun, NothingHalfDoneStaysAfterARunTimeError) {
  for (OpenMode mode : {OpenMode::Shared, OpenMode::Exclusive}) {
    for (const auto& k : cutShortCases(prodPath(dir))) {
      SCOPED_TRACE(std::string(k.name) + (mode == OpenMode::Shared ? " (shared)" : " (exclusive)"));
      for (const char* f : {"prod.dbf", "prod.dbt", "prod.cdx", "jour.dbf"})
        fs::remove(dir.file(f));
      makeTables();
      std::vector<Product> want = kProducts;
      std::vector<bool> wantDeleted(want.size(), false);
      k.expected(want, wantDeleted);

      EXPECT_EQ(run([&] {
                  openBoth(mode);
                  k.body(c);
                  ADD_FAILURE() << "the body did not fail";
                }),
                kExitRuntimeError);

      std::vector<bool> deleted;
      std::vector<Product> got = products(&deleted);
      ASSERT_EQ(got.size(), want.size());
      for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].codigo, want[i].codigo) << "record " << i + 1;
        EXPECT_EQ(got[i].codvar, want[i].codvar) << "record " << i + 1;
        EXPECT_EQ(got[i].depto, want[i].depto) << "record " << i + 1;
        EXPECT_EQ(got[i].precio, want[i].precio) << "record " << i + 1;
        EXPECT_EQ(got[i].nota, want[i].nota) << "record " << i + 1;
        EXPECT_EQ(deleted[i], wantDeleted[i]) << "record " << i + 1;
      }
      EXPECT_NE(report.find("Error de ejecución"), std::string::npos) << report;
      for (const auto& s : k.said) EXPECT_NE(report.find(s), std::string::npos) << report;
      expectSound();
    }
  }
}

// A journal entry appended by the run stays as a deleted record, and the
// report names it by its path.
TEST_F(FailedRun, AnUnfinishedJournalEntryIsMarkedDeleted) {
  makeTables();
  EXPECT_EQ(run([&] {
              openBoth(OpenMode::Shared);
              WorkArea& j = c.areas().area(2);
              ASSERT_TRUE(j.append());
              j.put("CODIGO", Value::number(2));
              j.put("PRECIO", Value::number(12345678901.0));
            }),
            kExitRuntimeError);
  Context k;
  Context::Activate a(k);
  k.dataDir = c.dataDir;
  WorkArea& wa = k.areas().current();
  ASSERT_TRUE(wa.use("jour", {}, OpenMode::Shared));
  ASSERT_EQ(wa.reccount(), 1u);
  wa.go(1);
  EXPECT_TRUE(wa.deleted());
  EXPECT_EQ(wa.get("CODIGO").num(), 0);
  EXPECT_NE(report.find("registro 1 de " + dir.file("jour.dbf")), std::string::npos) << report;
  wa.close();
  expectSound();
}

// A bag that cannot take the new keys of a written record (its key calls a
// routine that fails): the record goes back to what it was and the tag that
// had already taken the new key gives it back.
TEST_F(FailedRun, AKeyThatFailsAfterTheRecordWasWrittenTakesTheWriteBack) {
  for (OpenMode mode : {OpenMode::Shared, OpenMode::Exclusive}) {
    SCOPED_TRACE(mode == OpenMode::Shared ? "shared" : "exclusive");
    for (const char* f : {"prod.dbf", "prod.dbt", "prod.cdx", "jour.dbf"}) fs::remove(dir.file(f));
    c.registerRoutine("VETA", routine, RoutineShape{Type::C, 7});
    makeTables();
    {
      WorkArea& wa = c.areas().current();
      ASSERT_TRUE(wa.use("prod", {}, OpenMode::Exclusive));
      indexOn(wa, dir.file("prod.cdx"), "VETA", "veta(codigo)");
      wa.close();
    }
    EXPECT_EQ(run([&] {
                openBoth(mode);
                WorkArea& p = c.areas().area(1);
                p.setOrder(0);
                p.go(2);
                ASSERT_TRUE(p.lockRecord());
                p.put("CODIGO", Value::number(12));
                p.skip();  // written, keys taken
                ASSERT_TRUE(p.lockRecord());
                p.put("CODIGO", Value::number(13));
                p.put("CODVAR", Value::number(7790001000134));
                p.skip();  // the table takes it, VETA refuses its key
              }),
              kExitRuntimeError);
    std::vector<Product> got = products();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1].codigo, 12);  // finished before the failure
    EXPECT_EQ(got[2].codigo, 3);   // taken back
    EXPECT_EQ(got[2].codvar, kProducts[2].codvar);
    EXPECT_NE(report.find("thirteenth"), std::string::npos) << report;
    expectSound({"VETA"});
  }
}

// The disk fills up in the middle of an index update (a page split needs a
// new page): the record written just before goes back, and the updates the
// run finished earlier, kept in memory under exclusive use, still reach the
// bag when the run is wound up.
TEST_F(FailedRun, AFullDiskDuringAnIndexUpdate) {
  for (OpenMode mode : {OpenMode::Shared, OpenMode::Exclusive}) {
    SCOPED_TRACE(mode == OpenMode::Shared ? "shared" : "exclusive");
    for (const char* f : {"art.dbf", "art.cdx"}) fs::remove(dir.file(f));
    WorkArea::createTable(c, "art", {{"NOMBRE", 'C', 60, 0}});
    {
      WorkArea& wa = c.areas().current();
      ASSERT_TRUE(wa.use("art", {}, OpenMode::Exclusive));
      for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(wa.append());
        wa.put("NOMBRE", Value::text("A" + std::to_string(i)));
      }
      indexOn(wa, dir.file("art.cdx"), "NOMBRE", "nombre");
      wa.close();
    }
    // Names that do not compress: a handful fill the leaf.
    auto newName = [](int i) {
      std::string s;
      for (int k = 0; k < 60; ++k) s += char('A' + (i * 7 + k * 13 + k * k * i) % 26);
      return s;
    };
    const auto limit = rlim_t(fs::file_size(dir.file("art.cdx")));
    ASSERT_LT(fs::file_size(dir.file("art.dbf")), limit);
    std::string errFile =
        (dir.path().parent_path() / (dir.path().filename().string() + ".err")).string();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (!std::freopen(errFile.c_str(), "w", stderr)) _exit(10);
      // Writes past the bag's present size fail (EFBIG) as on a full disk.
      std::signal(SIGXFSZ, SIG_IGN);
      struct rlimit rl {
        limit, limit
      };
      setrlimit(RLIMIT_FSIZE, &rl);
      int rc = runProgram(c, [&] {
        WorkArea& wa = c.areas().current();
        if (!wa.use("art", {}, mode)) return 9;
        useIndex(wa, "art");
        wa.setOrder(0);
        for (uint32_t n = 1; n <= 12; ++n) {
          if (!wa.lockRecord(n)) return 8;
          wa.put("NOMBRE", Value::text(newName(int(n))));
          wa.unlock();
        }
        return 7;  // the disk never filled up
      });
      _exit(rc);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kExitRuntimeError);
    std::string err;
    {
      std::ifstream in(errFile);
      err.assign(std::istreambuf_iterator<char>(in), {});
    }
    fs::remove(errFile);
    EXPECT_NE(err.find("Archivo: " + dir.file("art.cdx")), std::string::npos) << err;
    EXPECT_NE(err.find("el archivo es demasiado grande"), std::string::npos) << err;
    EXPECT_NE(err.find("Cambio descartado, el índice no lo admitió: registro "), std::string::npos)
        << err;

    Context k;
    Context::Activate a(k);
    k.dataDir = c.dataDir;
    WorkArea& wa = k.areas().current();
    ASSERT_TRUE(wa.use("art", {}, OpenMode::Shared));
    int changed = 0, failedAt = 0;
    for (uint32_t n = 1; n <= 12; ++n) {
      wa.go(n);
      std::string name(rtrim(wa.get("NOMBRE").str()));
      if (name == newName(int(n))) {
        ++changed;
        EXPECT_EQ(failedAt, 0) << "record " << n << " changed after the failure";
      } else {
        EXPECT_EQ(name, "A" + std::to_string(n - 1));
        if (!failedAt) failedAt = int(n);
      }
    }
    EXPECT_GT(changed, 0);   // finished updates were kept...
    EXPECT_GT(failedAt, 0);  // ...and the disk did fill up
    for (const auto& d : verifyBag(wa, dir.file("art.cdx"))) ADD_FAILURE() << d;
    wa.close();
    fs::path dbftool = testenv::binaryDir() / "bin" / "dbftool";
    std::string out;
    std::string script = dir.file("read_all.py.txt");
    std::ofstream(script) << kDbfRead;
    EXPECT_EQ(
        testenv::runCommand(
            "/usr/bin/python3 " + quote(script) + " " + quote(dir.path().string()) + " 2>&1", &out),
        0)
        << out;
    if (fs::exists(dbftool)) {
      EXPECT_EQ(testenv::runCommand("cd " + quote(dir.path().string()) + " && " +
                                        quote(dbftool.string()) + " verify art 2>&1",
                                    &out),
                0)
          << out;
    }
  }
}

}  // namespace
