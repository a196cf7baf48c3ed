// The sample database generator: the same options give the same files; every
// table and bag the utilities use is there; independent readers read them;
// the product master carries its eight tags, accents in CP850 and about a
// quarter of antibiotics.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tables/cdx_verify.h"
#include "tables/context.h"
#include "tables/work_area.h"
#include "tests/test_env.h"

namespace {

namespace fs = std::filesystem;

// Reads in binary mode, so the comparisons below see the exact bytes with no newline translation.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the generator on dir with single quotes around the paths; opts is left unquoted so the
// shell splits it into separate options. Stderr is merged into out so a failing run's message
// shows in the expectation. The exit code is returned so callers can ASSERT on it and stop early.
int generate(const fs::path& dir, const std::string& opts) {
  std::string out;
  int rc = testenv::runCommand("'" + (testenv::binaryDir() / "bin" / "samplegen").string() + "' '" +
                                   dir.string() + "' " + opts + " 2>&1",
                               &out);
  EXPECT_EQ(rc, 0) << out;
  return rc;
}

// Two runs with identical options must give identical files: every regular file of the first
// directory, including nested ones under tvl/vademecu, is compared byte for byte with its namesake
// in the second.
TEST(SampleGen, SameOptionsSameFiles) {
  testenv::TempDir a, b;
  ASSERT_EQ(generate(a.path(), "--products 300 --today 20240115"), 0);
  ASSERT_EQ(generate(b.path(), "--products 300 --today 20240115"), 0);
  size_t files = 0;
  for (auto& e : fs::recursive_directory_iterator(a.path())) {
    if (!e.is_regular_file()) continue;
    ++files;
    fs::path rel = fs::relative(e.path(), a.path());
    std::string x = readFile(e.path()), y = readFile(b.path() / rel);
    // Bytes 1 to 3 of a .dbf header hold its last-update date, which is masked with "YMD" in both
    // copies so only the rest decides equality. The size check keeps replace(1, 3) inside the
    // string.
    if (rel.extension() == ".dbf" && x.size() > 4 && y.size() > 4) {
      x.replace(1, 3, "YMD");  // last-update date of the header
      y.replace(1, 3, "YMD");
    }
    EXPECT_TRUE(x == y) << rel;
  }
  // Guards against a walk that found little or nothing and so passed trivially.
  EXPECT_GT(files, 40u);
  testenv::TempDir c;
  // A different --seed must change the product master; only bytes from offset 1000 on are
  // compared, so the difference has to lie beyond the file's first 1000 bytes.
  ASSERT_EQ(generate(c.path(), "--products 300 --today 20240115 --seed 7"), 0);
  EXPECT_NE(readFile(a.path() / "producto.dbf").substr(1000),
            readFile(c.path() / "producto.dbf").substr(1000));
}

// --updates sizes the catalogue update file (benchmarks ask for one update
// per product) and leaves every other file as it is without the option.
TEST(SampleGen, UpdatesSizeOnlyTheCatalogueUpdateFile) {
  // Same masking and comparison as above, except that quendal.dbf must differ.
  testenv::TempDir a, b;
  ASSERT_EQ(generate(a.path(), "--products 300 --today 20240115"), 0);
  ASSERT_EQ(generate(b.path(), "--products 300 --today 20240115 --updates 777"), 0);
  for (auto& e : fs::recursive_directory_iterator(a.path())) {
    if (!e.is_regular_file()) continue;
    fs::path rel = fs::relative(e.path(), a.path());
    std::string x = readFile(e.path()), y = readFile(b.path() / rel);
    if (rel.extension() == ".dbf" && x.size() > 4 && y.size() > 4) {
      x.replace(1, 3, "YMD");
      y.replace(1, 3, "YMD");
    }
    if (rel == "quendal.dbf")
      EXPECT_NE(x, y);
    else
      EXPECT_TRUE(x == y) << rel;
  }
  // Reopens the table through the tables library: its record count equals the --updates value
  // (777), not the 300 products.
  tables::Context c;
  tables::Context::Activate act(c);
  c.dataDir = b.path().string();
  auto& wa = c.areas().current();
  wa.use("quendal", {}, tables::OpenMode::Shared);
  EXPECT_EQ(wa.reccount(), 777u);
}

// Only existence is checked here; the list includes a nested path and files other than tables and
// bags (PED00017.PDT, catalogo.pdf).
TEST(SampleGen, EveryTableAndBagOfTheUtilities) {
  testenv::TempDir dir;
  ASSERT_EQ(generate(dir.path(), "--products 400"), 0);
  for (const char* f : {"producto.dbf",
                        "producto.cdx",
                        "viejo.dbf",
                        "ini.dbf",
                        "ini.cdx",
                        "traza.dbf",
                        "traza.cdx",
                        "log_ped.dbf",
                        "log_ped.fpt",
                        "log_ped.cdx",
                        "ped_stru.dbf",
                        "compenca.dbf",
                        "compenca.cdx",
                        "efecha.cdx",
                        "compitem.dbf",
                        "compitem.cdx",
                        "ifecha.cdx",
                        "pagos.dbf",
                        "pagos.cdx",
                        "datoafi.dbf",
                        "datoafi.cdx",
                        "deptos.dbf",
                        "deptos.cdx",
                        "cta_enc.dbf",
                        "cta_enc3.cdx",
                        "reg_afi.dbf",
                        "reg_afi4.cdx",
                        "compras.dbf",
                        "compras2.cdx",
                        "log_stk.dbf",
                        "quendal.dbf",
                        "quendal4.dbf",
                        "quendalp.dbf",
                        "recien.dbf",
                        "recien.cdx",
                        "cb.dbf",
                        "cb.cdx",
                        "uxls2dbf.dbf",
                        "uxls2dbf.cdx",
                        "log_pre.dbf",
                        "list_rex.dbf",
                        "fec_sys.dbf",
                        "acceso.dbf",
                        "acceso2.dbf",
                        "acceso21.cdx",
                        "acceso22.cdx",
                        "tvl/vademecu/v_pami.dbf",
                        "tvl/vademecu/v_pami.cdx",
                        "PED00017.PDT",
                        "catalogo.pdf"})
    EXPECT_TRUE(fs::exists(dir.path() / f)) << f;

  // Eight tags in the product master's bag, and every bag matches its table.
  ASSERT_TRUE(testenv::havePython({"dbfread"}));
  // Quoted for the shell because the interpreter's path may hold blanks.
  const std::string py = testenv::shellQuote(testenv::python());
  std::string tags;
  // cdx_keys.py with --tags prints one line per tag, so counting newlines counts tags.
  testenv::runCommand(py + " '" + (testenv::sharedDir() / "tools" / "cdx_keys.py").string() +
                          "' '" + (dir.path() / "producto.cdx").string() + "' --tags",
                      &tags);
  EXPECT_EQ(std::count(tags.begin(), tags.end(), '\n'), 8) << tags;
  // Bag names do not always follow the table: compenca's index bag is efecha.cdx.
  for (auto [table, bag] :
       std::vector<std::pair<std::string, std::string>>{{"producto", "producto"},
                                                        {"compenca", "efecha"},
                                                        {"compitem", "compitem"},
                                                        {"log_ped", "log_ped"},
                                                        {"datoafi", "datoafi"},
                                                        {"ini", "ini"}}) {
    // A fresh Context per pair, activated for this scope, so each table opens in a clean current
    // work area under the generated directory.
    tables::Context c;
    tables::Context::Activate act(c);
    c.dataDir = dir.path().string();
    tables::WorkArea& wa = c.areas().current();
    ASSERT_TRUE(wa.use(table, {}, tables::OpenMode::Shared));
    // verifyBag returns a list of problems; an empty list means every tag of the bag agrees with
    // the table.
    EXPECT_EQ(tables::verifyBag(wa, (dir.path() / (bag + ".cdx")).string()),
              std::vector<std::string>{})
        << bag;
    wa.close();
  }

  // Independent readers: CP850 accents, both rubros, deleted rows, a quarter
  // of antibiotics, memos.
  std::string out;
  // The script counts live and deleted records together, so deleted rows also count toward the
  // 400. code() takes the leading digits of FAMILIA after blanks, or 0 when there are none, and a
  // row is an antibiotic when that number is in fam. The first line prints rows, deleted,
  // antibiotic count, the sorted PREFIJO values and whether any DESCRIP holds an accented capital;
  // the second counts log_ped rows with a non-empty OBS memo.
  ASSERT_EQ(testenv::runCommand(
                "cd '" + dir.path().string() + "' && " + py +
                    " -c \"\n"
                    "import dbfread\n"
                    "fam = {4,271,263,655,588,688,538,734,159,479,533,546,585,258,524,810,559,733,"
                    "526,700,200,632,386,248,1069,1129}\n"
                    "t = dbfread.DBF('producto.dbf', encoding='cp850', load=True)\n"
                    "rows = t.records + t.deleted\n"
                    "import re\n"
                    "def code(s):\n"
                    "    m = re.match(r' *([0-9]*)', s or '')\n"
                    "    return int(m.group(1)) if m.group(1) else 0\n"
                    "anti = sum(1 for r in rows if code(r['FAMILIA']) in fam)\n"
                    "print(len(rows), len(t.deleted), anti,\n"
                    "      sorted(set(r['PREFIJO'] for r in rows)),\n"
                    "      any(ch in r['DESCRIP'] for r in rows for ch in 'ÁÉÍÓÚÑ'))\n"
                    "m = dbfread.DBF('log_ped.dbf', encoding='cp850')\n"
                    "print(sum(1 for r in m if r['OBS']))\n"
                    "\"",
                &out),
            0)
      << out;
  // Only the first three numbers are parsed; the prefix list and accent flag are matched as text
  // below.
  std::istringstream in(out);
  int rows, deleted, anti;
  in >> rows >> deleted >> anti;
  EXPECT_EQ(rows, 400);
  EXPECT_GT(deleted, 0);
  // For example, 100 antibiotics of 400 gives 0.25; the 0.06 tolerance accepts 76 to 124.
  EXPECT_NEAR(double(anti) / rows, 0.25, 0.06) << out;
  // Prefixes must be exactly F and P, and the accent check must have printed True.
  EXPECT_NE(out.find("['F', 'P'] True"), std::string::npos) << out;
}

// Returns -1 when the table cannot be opened, so a missing table is told apart from an empty one.
int tableRows(const fs::path& dir, const char* table) {
  tables::Context c;
  tables::Context::Activate act(c);
  c.dataDir = dir.string();
  tables::WorkArea& wa = c.areas().current();
  // The table is opened in shared mode, and closed before the Context goes out of scope.
  if (!wa.use(table, {}, tables::OpenMode::Shared)) return -1;
  int n = int(wa.reccount());
  wa.close();
  return n;
}

// A relative directory is taken under the current one, bags included (they
// were once looked for under it twice: "s1/s1/producto.cdx"). A directory
// that already holds tables is refused with nothing written, unless --force
// is given; a fresh or empty one needs nothing.
TEST(SampleGen, RelativeDirectoryAndADirectoryThatHoldsTables) {
  testenv::TempDir cwd;
  const std::string gen =
      testenv::shellQuote((testenv::binaryDir() / "bin" / "samplegen").string()) + " ";
  // Every run starts from cwd, so a relative directory such as "s1" resolves under it; out is
  // cleared so each check sees only that run's output.
  auto in = [&](const std::string& args, std::string* out) {
    out->clear();
    return testenv::runCommand(
        "cd " + testenv::shellQuote(cwd.path().string()) + " && " + gen + args + " 2>&1", out);
  };
  const fs::path s1 = cwd.path() / "s1";
  std::string out;
  ASSERT_EQ(in("s1 --products 60 --vouchers 30 --today 20240115", &out), 0) << out;
  // The relative path must not be applied twice.
  EXPECT_FALSE(fs::exists(s1 / "s1"));
  // Bags are verified inside the relative directory too, including acceso2 with its bag acceso21.
  for (auto [table, bag] : std::vector<std::pair<std::string, std::string>>{
           {"producto", "producto"}, {"compenca", "efecha"}, {"acceso2", "acceso21"}}) {
    tables::Context c;
    tables::Context::Activate act(c);
    c.dataDir = s1.string();
    tables::WorkArea& wa = c.areas().current();
    ASSERT_TRUE(wa.use(table, {}, tables::OpenMode::Shared));
    EXPECT_EQ(tables::verifyBag(wa, (s1 / (bag + ".cdx")).string()), std::vector<std::string>{})
        << bag;
    wa.close();
  }
  EXPECT_EQ(tableRows(s1, "producto"), 60);

  // Held tables: refused, not a byte changed.
  const std::string before = readFile(s1 / "producto.dbf");
  // The modification time is checked as well as the bytes, so a rewrite with identical content
  // would still fail.
  const auto stamp = fs::last_write_time(s1 / "producto.dbf");
  // Exit code 2 is the refusal, and the message must point to --force.
  EXPECT_EQ(in("s1 --products 80 --today 20240115", &out), 2) << out;
  EXPECT_NE(out.find("--force"), std::string::npos) << out;
  EXPECT_EQ(readFile(s1 / "producto.dbf"), before);
  EXPECT_EQ(fs::last_write_time(s1 / "producto.dbf"), stamp);

  // One table file in any case is enough to refuse; other files are not.
  fs::create_directory(cwd.path() / "otra");
  { std::ofstream(cwd.path() / "otra" / "notas.txt") << "x"; }
  { std::ofstream(cwd.path() / "otra" / "VIEJO.DBF") << "x"; }
  // An upper-case VIEJO.DBF is enough to refuse, and it is left untouched.
  EXPECT_EQ(in("otra --products 40", &out), 2) << out;
  EXPECT_EQ(readFile(cwd.path() / "otra" / "VIEJO.DBF"), "x");
  fs::remove(cwd.path() / "otra" / "VIEJO.DBF");
  // With only notas.txt left, the directory is accepted.
  EXPECT_EQ(in("otra --products 40 --vouchers 10", &out), 0) << out;

  // --force writes over them.
  EXPECT_EQ(in("s1 --products 80 --vouchers 30 --today 20240115 --force", &out), 0) << out;
  // 80 rows, not the earlier 60, shows --force replaced the existing tables.
  EXPECT_EQ(tableRows(s1, "producto"), 80);
}

// Each argument set must exit with 2: no directory, a directory with no other option given,
// negative or non-numeric counts, a seven-digit date, --antibiotics 0.9, an unknown option, and
// --updates missing its value or given a negative one.
TEST(SampleGen, RefusesBadOptions) {
  testenv::TempDir dir;
  // Messages go to /dev/null; only the exit code is checked.
  std::string gen = "'" + (testenv::binaryDir() / "bin" / "samplegen").string() + "' ";
  for (const char* args :
       {"", "--products 10", "x --products -5", "x --products abc", "x --today 2024011",
        "x --antibiotics 0.9", "x --bogus", "x --updates", "x --updates -1"})
    EXPECT_EQ(
        testenv::runCommand("cd '" + dir.path().string() + "' && " + gen + args + " 2>/dev/null"),
        2)
        << args;
}

}  // namespace
