// File services over a temporary directory: names in any case, DOS paths
// under the configured root, DOS masks, listings, copies and erasures.
#include "tables/file_services.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "tables/context.h"
#include "tables/error.h"
#include "tables/work_area.h"
#include "tests/test_env.h"

using namespace tables;
namespace fs = std::filesystem;

namespace {

// Creates any missing parent folders first, so tests can place files at nested DOS paths under the
// root. The string carries its own length, so embedded NUL bytes are written too. The default
// gives a one-byte file.
void touch(const std::string& p, const std::string& bytes = "x") {
  fs::create_directories(fs::path(p).parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// The cases cover several behaviours. Matching ignores case. "*.*" also matches a name with no
// dot. "*." matches only names with no dot. "producto.*" matches the bare name. "?" stands for
// exactly one character.
TEST(DosMask, MatchesLikeDos) {
  struct Case {
    const char* mask;
    const char* name;
    bool match;
  } cases[] = {
      {"*.PD*", "pedido.pdt", true},
      {"*.PD*", "PEDIDO.PDX", true},
      {"*.PD*", "pedido.dbf", false},
      {"tbx*.pdt", "TBX0001.PDT", true},
      {"tbx*.pdt", "tb0001.pdt", false},
      {"*.*", "sinpunto", true},
      {"*.*", "a.b", true},
      {"?.dbf", "a.dbf", true},
      {"?.dbf", "ab.dbf", false},
      {"*.", "sinpunto", true},
      {"*.", "con.punto", false},
      {"log*.txt", "log_rbl2.txt", true},
      {"producto.*", "producto", true},
      {"*", "x.y", true},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbY", false},
  };
  // The mask and the name are streamed on failure so the failing case can be told apart.
  for (const auto& k : cases)
    EXPECT_EQ(matchDosMask(k.mask, k.name), k.match) << k.mask << " " << k.name;
}

// Each test gets a fresh temporary folder. The data folder "datos" is created; the DOS root "root"
// is only named, and touch creates it on demand. The Activate member is declared after the
// context, so it is built after it and destroyed before it.
class FileServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c.dataDir = (dir.path() / "datos").string();
    c.dosRoot = (dir.path() / "root").string();
    fs::create_directories(c.dataDir);
  }
  testenv::TempDir dir;
  Context c;
  Context::Activate act{c};
};

TEST_F(FileServicesTest, NamesResolveInAnyCaseAndDosPathsMapOntoTheRoot) {
  touch(c.dataDir + "/PRODUCTO.DBF");
  touch(c.dosRoot + "/TVL/Vademecu/V_PAMI.DBF");
  // The lower-case name finds the file under its on-disk spelling.
  EXPECT_EQ(resolvePath(c, "producto.dbf"), c.dataDir + "/PRODUCTO.DBF");
  EXPECT_TRUE(fileExists(c, "Producto.Dbf"));
  // A leading backslash maps onto the DOS root. Each component is matched in any case and returned
  // as spelled on disk, so "vademecu" becomes "Vademecu".
  EXPECT_EQ(resolvePath(c, "\\tvl\\vademecu\\v_pami.dbf"), c.dosRoot + "/TVL/Vademecu/V_PAMI.DBF");
  // The drive letter is dropped, giving the same result as the plain backslash path.
  EXPECT_EQ(resolvePath(c, "C:\\TVL\\VADEMECU\\v_pami.dbf"),
            c.dosRoot + "/TVL/Vademecu/V_PAMI.DBF");
  // A name that matches nothing keeps its spelling (a file to create).
  EXPECT_EQ(resolvePath(c, "nuevo.txt"), c.dataDir + "/nuevo.txt");
  EXPECT_FALSE(fileExists(c, "nuevo.txt"));
  // The extension is added only when the last component has no dot. The dot in the folder "dir.x"
  // does not count.
  EXPECT_EQ(withDefaultExtension("\\tvl\\v_pami", ".dbf"), "\\tvl\\v_pami.dbf");
  EXPECT_EQ(withDefaultExtension("dir.x/tabla", ".dbf"), "dir.x/tabla.dbf");
  EXPECT_EQ(withDefaultExtension("tabla.pdt", ".dbf"), "tabla.pdt");
  // Work areas open through the same resolution.
  WorkArea::createTable(c, "\\tvl\\vademecu\\precios", {{"A", 'C', 1, 0}});
  // The table path without an extension gets ".dbf" and lands in the folders that already exist
  // under the root.
  EXPECT_TRUE(fs::exists(c.dosRoot + "/TVL/Vademecu/precios.dbf"));
  EXPECT_TRUE(c.areas().current().use("C:\\TVL\\VADEMECU\\PRECIOS"));
  // The alias comes from the file's stem, in upper case.
  EXPECT_EQ(c.areas().current().alias(), "PRECIOS");
}

TEST_F(FileServicesTest, CopyEraseAndAppend) {
  // The bytes include NUL, 0x1A and 0xFF, so the copy must be byte for byte. The mixed-case name
  // checks that the source is found through case resolution.
  touch(c.dataDir + "/Origen.DBF", std::string("abc\0\x1A\xFF", 6));
  copyFile(c, "origen.dbf", "destino.dbf");
  std::ifstream in(c.dataDir + "/destino.dbf", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string("abc\0\x1A\xFF", 6));
  // A missing source raises a run-time error rather than creating an empty destination.
  EXPECT_THROW(copyFile(c, "noesta.dbf", "x.dbf"), RuntimeError);
  // The upper-case name removes the file that was created in lower case.
  EXPECT_TRUE(eraseFile(c, "DESTINO.DBF"));
  EXPECT_FALSE(fs::exists(c.dataDir + "/destino.dbf"));
  EXPECT_TRUE(eraseFile(c, "destino.dbf"));  // missing is no error
  appendToFile(c, "log_rbl2.txt", "uno\r\n");
  // The second append, in a different case, reaches the same file rather than creating a new one.
  appendToFile(c, "LOG_RBL2.TXT", "dos\r\n");
  std::ifstream log(c.dataDir + "/log_rbl2.txt", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(log), {}), "uno\r\ndos\r\n");
}

TEST_F(FileServicesTest, ListingWithMasksSizesDatesAndAttributes) {
  touch(c.dataDir + "/PED0001.PDT", "12345");
  touch(c.dataDir + "/ped0002.pdx", "1");
  touch(c.dataDir + "/producto.dbf", "1");
  // This folder matches the mask. It is left out of plain listings and counted only when the
  // second argument is true (three entries at the last check below).
  fs::create_directories(c.dataDir + "/PEDIDOS.PDD");
  // A file without write permission must carry the "R" attribute.
  chmod((c.dataDir + "/ped0002.pdx").c_str(), 0444);
  auto l = listDirectory(c, "*.PD*");
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0].name, "PED0001.PDT");
  EXPECT_EQ(l[0].size, 5u);
  EXPECT_EQ(l[0].date, today());
  // The time has eight characters, the same shape that timeOfDay gives.
  EXPECT_EQ(l[0].time.size(), 8u);
  EXPECT_EQ(l[0].attributes, "A");
  // Root bypasses the permission, so the read-only check is skipped there.
  if (geteuid() != 0) {
    EXPECT_EQ(l[1].attributes, "AR");  // root may write anything
  }
  EXPECT_EQ(listDirectory(c, "*.PD*", true).size(), 3u);
  touch(c.dosRoot + "/TVL/TBX01.PDT");
  auto r = listDirectory(c, "\\tvl\\tbx*.pdt");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].name, "TBX01.PDT");
  // A folder that does not exist gives an empty listing, not an error.
  EXPECT_TRUE(listDirectory(c, "\\nada\\*.*").empty());
}

// Listings are kept between resolutions; whatever another program does to
// the directory afterwards (create, rename, erase, even setting the
// modification time back) is seen at the next resolution, and so is what
// this program does.
TEST_F(FileServicesTest, KeptListingsFollowEveryChangeOfTheDirectory) {
  struct Case {
    const char* dir;
    const char* before;  // file present when the listing is kept ("" none)
    const char* asked;
    std::function<void(const std::string&)> change;
    const char* after;  // what the name resolves to afterwards
  };
  // Saves the folder's access and modification times, applies the change, then puts the times
  // back. The folder's mtime then no longer shows the change, yet the resolver must still see it.
  auto setTimesBack = [](const std::string& d, const std::function<void()>& change) {
    struct stat st;
    ASSERT_EQ(::stat(d.c_str(), &st), 0);
    change();
    timespec t[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, d.c_str(), t, 0), 0);
  };
  std::vector<Case> cases = {
      {"creado", "", "log_pre.dbf", [](const std::string& d) { touch(d + "/LOG_PRE.DBF"); },
       "LOG_PRE.DBF"},
      {"renombrado", "PRODUCTO.DBF", "producto.dbf",
       [](const std::string& d) { fs::rename(d + "/PRODUCTO.DBF", d + "/Producto.dbf"); },
       "Producto.dbf"},
      {"borrado", "PRODUCTO.DBF", "producto.dbf",
       [](const std::string& d) { fs::remove(d + "/PRODUCTO.DBF"); }, "producto.dbf"},
      {"fecha_atras", "", "log_pre.dbf",
       [&](const std::string& d) { setTimesBack(d, [&] { touch(d + "/Log_Pre.Dbf"); }); },
       "Log_Pre.Dbf"},
  };
  // Creates one subfolder per case, plus its starting file when one is given.
  for (const auto& k : cases) {
    fs::create_directories(c.dataDir + "/" + k.dir);
    if (*k.before) touch(c.dataDir + "/" + k.dir + "/" + k.before);
  }
  // Listings read right after a change are not kept; these must be.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  for (const auto& k : cases) {
    std::string d = c.dataDir + "/" + k.dir;
    std::string first = *k.before ? k.before : k.asked;
    // This resolution keeps the listing. When no file exists yet, the asked spelling comes back,
    // e.g. "creado/log_pre.dbf" gives ".../creado/log_pre.dbf".
    EXPECT_EQ(resolvePath(c, std::string(k.dir) + "/" + k.asked), d + "/" + first) << k.dir;
  }
  // All changes run only after every listing has been kept.
  for (const auto& k : cases) k.change(c.dataDir + "/" + k.dir);
  // For example, "renombrado" now gives "Producto.dbf". "borrado" falls back to the asked spelling
  // "producto.dbf".
  for (const auto& k : cases)
    EXPECT_EQ(resolvePath(c, std::string(k.dir) + "/" + k.asked),
              c.dataDir + "/" + k.dir + "/" + k.after)
        << k.dir;
  // This program's own renames and erasures, at once.
  touch(c.dataDir + "/VIEJO.DBF");
  // The pause makes the listing that holds VIEJO.DBF old enough to be kept.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(resolvePath(c, "viejo.dbf"), c.dataDir + "/VIEJO.DBF");
  renameFile(c, "viejo.dbf", "Nuevo.dbf");
  // The new name is found at once, in any case. The old name no longer matches, so it keeps its
  // own spelling.
  EXPECT_EQ(resolvePath(c, "NUEVO.DBF"), c.dataDir + "/Nuevo.dbf");
  EXPECT_EQ(resolvePath(c, "viejo.dbf"), c.dataDir + "/viejo.dbf");
  EXPECT_TRUE(eraseFile(c, "nuevo.dbf"));
  // After the erasure the name does not exist, even in another case.
  EXPECT_FALSE(fileExists(c, "NUEVO.DBF"));
}

TEST(Clock, TimeAndEnvironment) {
  // Comparing against a fixed date checks that today() returns a comparable date value.
  EXPECT_GT(today(), makeDate(2020, 1, 1));
  std::string t = timeOfDay();
  ASSERT_EQ(t.size(), 8u);
  // The time has the form of eight characters with a colon after the hours.
  EXPECT_EQ(t[2], ':');
  double s = secondsOfDay();
  EXPECT_GE(s, 0);
  // Seconds since midnight lie in [0, 86400).
  EXPECT_LT(s, 86400);
  setenv("ARCH_FECHA", "fechas", 1);
  EXPECT_EQ(environment("ARCH_FECHA"), "fechas");
  // An unset variable gives an empty string rather than an error.
  EXPECT_EQ(environment("NO_EXISTE_VAR"), "");
  // The running test program, in the build's tests folder.
  EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::path(programFile()).parent_path(),
                                          testenv::binaryDir() / "tests"));
  EXPECT_GT(programDate(), kEmptyDate);
}

}  // namespace
