// Archive unpacking and the product code change through poshost: members
// written under temporary names and renamed, names flattened into the
// folder, only regular files, archives deleted only when complete; the code
// carried into items, purchases and monthly statistics under the record
// lock with every bag in step, refusals that change nothing.
#include <archive.h>
#include <archive_entry.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "tests/tools/poshost_fixture.h"

namespace {

using namespace posfix;

// One entry for makeZip; name is stored exactly as given, so traversal names such as
// "../../evil.txt" reach the archive unchanged for poshost to deal with.
struct Member {
  std::string name;
  std::string bytes;
  char kind = 'f';  // f file, d folder, l symbolic link (bytes: its target)
};

// A ZIP file written with libarchive.
void makeZip(const std::string& path, const std::vector<Member>& members) {
  // Writes members in order. Only regular files get data; folders and links are headers only.
  struct archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
  for (const Member& m : members) {
    struct archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, m.name.c_str());
    if (m.kind == 'd') {
      archive_entry_set_filetype(e, AE_IFDIR);
      archive_entry_set_perm(e, 0755);
    } else if (m.kind == 'l') {
      // For a link, bytes holds the target path, not content.
      archive_entry_set_filetype(e, AE_IFLNK);
      archive_entry_set_symlink(e, m.bytes.c_str());
      archive_entry_set_perm(e, 0777);
    } else {
      // The declared size bounds the data libarchive accepts for this entry, so it must match
      // bytes.size().
      archive_entry_set_filetype(e, AE_IFREG);
      archive_entry_set_perm(e, 0644);
      archive_entry_set_size(e, la_int64_t(m.bytes.size()));
    }
    archive_write_header(a, e);
    if (m.kind == 'f') archive_write_data(a, m.bytes.data(), m.bytes.size());
    archive_entry_free(e);
  }
  // Closing writes the ZIP central directory at the end of the file; the truncation in the first
  // test depends on that.
  archive_write_close(a);
  archive_write_free(a);
}

// A fixed seed gives the same bytes on every run, so failures repeat; char(g()) keeps the low 8
// bits of each draw.
std::string randomBytes(size_t n, unsigned seed) {
  std::mt19937 g(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = char(g());
  return s;
}

// dir is declared before data and root because members are initialized in declaration order and
// both paths are built from it.
struct Deliveries {
  testenv::TempDir dir;
  std::string data = dir.file("datos"), root = dir.file("raiz");
  Deliveries() {
    fs::create_directories(data);
    fs::create_directories(root + "/TVL/Vademecu");
  }
  // BRANCHDB_DOS_ROOT points poshost at the temporary root, where the tests place the TVL/Vademecu
  // archives.
  PosRun run(const std::vector<std::string>& args, const std::string& keys = "") {
    RunOptions o = withKeys(keys);
    o.env["BRANCHDB_DOS_ROOT"] = root;
    return poshost(data, args, o);
  }
};

// "v" here and "V" in the next test both unpack the Vademecu folder, so the kind letter is
// accepted in either case.
TEST(PoshostArchives, GoodArchiveUnpackedAndDeletedTruncatedOneKeptAndNamed) {
  Deliveries d;
  const std::string folder = d.root + "/TVL/Vademecu";
  const std::string big = randomBytes(300000, 7), small = "CODIGO;DESCRIP\r\n1;ASPIRINA\r\n";
  makeZip(folder + "/V_PAMI.ZIP",
          {{"datos/", "", 'd'}, {"datos/v_pami.dbf", big}, {"LEAME.TXT", small}});
  makeZip(folder + "/roto.zip", {{"primero.txt", "uno"}, {"segundo.bin", randomBytes(200000, 9)}});
  // Halving the file cuts away the central directory and part of segundo.bin's 200000 random
  // bytes, so the archive cannot be read in full.
  fs::resize_file(folder + "/roto.zip", fs::file_size(folder + "/roto.zip") / 2);
  // An older copy of a member is replaced.
  writeFile(folder + "/LEAME.TXT", "viejo");

  // The keys come after the error box, so the run can go on past it.
  PosRun r = d.run({"PROCESA_ZIP", "v"}, "{Dump}{Enter}");
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_EQ(readFile(folder + "/v_pami.dbf"), big);
  EXPECT_EQ(readFile(folder + "/LEAME.TXT"), small);
  EXPECT_FALSE(fs::exists(folder + "/V_PAMI.ZIP"));
  EXPECT_TRUE(fs::exists(folder + "/roto.zip"));
  EXPECT_NE(r.screen.find("No Se Pudieron Descompactar"), std::string::npos) << r.screen;
  EXPECT_NE(r.screen.find("roto.zip"), std::string::npos) << r.screen;
  // No temporary file, and nothing but what the archives held.
  for (const std::string& n : listing(folder)) EXPECT_EQ(n.find(".procesa_zip"), std::string::npos);
  std::vector<std::string> names = listing(folder);
  // primero.txt lies before the cut and may or may not be written, so it is dropped before
  // comparing.
  names.erase(std::remove(names.begin(), names.end(), "primero.txt"), names.end());
  // v_pami.dbf sits directly in the folder: the "datos/" prefix and its folder entry leave no
  // subfolder.
  EXPECT_EQ(names, (std::vector<std::string>{"LEAME.TXT", "roto.zip", "v_pami.dbf"}));
  // The screen is given back.
  EXPECT_EQ(r.lastScreen().find_first_not_of(" \n"), std::string::npos) << r.lastScreen();
}

TEST(PoshostArchives, NamesAreFlattenedAndOnlyRegularFilesWritten) {
  Deliveries d;
  const std::string folder = d.root + "/TVL/Vademecu";
  // An empty TVL/etc is made so that a write of "/etc/abs.txt" relative to the root would show up.
  fs::create_directories(d.root + "/TVL/etc");
  // Each name is reduced to its last part: "../../evil.txt" gives evil.txt, "/etc/abs.txt" gives
  // abs.txt, and backslashes also split, giving win.txt.
  makeZip(folder + "/hostil.zip", {{"../../evil.txt", "e"},
                                   {"/etc/abs.txt", "a"},
                                   {"..\\..\\win.txt", "w"},
                                   {"enlace", "/etc/passwd", 'l'},
                                   {"carpeta/..", "x"},
                                   {"ok.txt", "bien"}});
  PosRun r = d.run({"PROCESA_ZIP", "V"}, "{Dump}{Enter}");
  ASSERT_EQ(r.status, 0) << r.all();
  // hostil.zip is still listed: an archive with skipped members counts as incomplete and is not
  // deleted.
  EXPECT_EQ(listing(folder),
            (std::vector<std::string>{"abs.txt", "evil.txt", "hostil.zip", "ok.txt", "win.txt"}));
  EXPECT_FALSE(fs::exists(d.root + "/evil.txt"));
  EXPECT_FALSE(fs::exists(d.root + "/TVL/evil.txt"));
  EXPECT_TRUE(fs::is_empty(d.root + "/TVL/etc"));
  // Kept, because the link and the ".." member were not written.
  EXPECT_NE(r.screen.find("hostil.zip"), std::string::npos) << r.screen;
}

TEST(PoshostArchives, PriceArchiveIsUnpackedIntoTheDataDirectoryAndKept) {
  Deliveries d;
  // With "P" the archive is read from the data folder, unpacked there with names flattened, and
  // kept.
  makeZip(d.data + "/precios.zip", {{"precios/quendal.dbf", "QQ"}, {"quendal.cdx", "CC"}});
  PosRun r = d.run({"PROCESA_ZIP", "P"});
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_EQ(readFile(d.data + "/quendal.dbf"), "QQ");
  EXPECT_EQ(readFile(d.data + "/quendal.cdx"), "CC");
  EXPECT_TRUE(fs::exists(d.data + "/precios.zip"));
  // Missing: said on screen; another kind only clears and restores.
  fs::remove(d.data + "/precios.zip");
  r = d.run({"PROCESA_ZIP", "P"}, "{Dump}{Enter}");
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_NE(r.screen.find("precios.zip: no se encuentra"), std::string::npos) << r.screen;
  makeZip(d.root + "/TVL/Vademecu/x.zip", {{"a", "b"}});
  // An unknown kind letter unpacks nothing, even with an archive present.
  r = d.run({"PROCESA_ZIP", "Z"});
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_TRUE(fs::exists(d.root + "/TVL/Vademecu/x.zip"));
  EXPECT_FALSE(fs::exists(d.root + "/TVL/Vademecu/a"));
}

// ---- CASCADA ------------------------------------------------------------------------------

struct Sales {
  testenv::TempDir dir;
  // Unlike Deliveries, the tables sit at the top of the temporary folder.
  std::string data = dir.path();
  Sales() {
    // This date is the date the run uses: the log line starts "15/03/24", and the statistics
    // window runs from February 2024 back to September 2023.
    writeTable(data, "fec_sys", {{"FECHA", 'D', 8, 0}},
               {{{"FECHA", Value::date(tables::makeDate(2024, 3, 15))}}});
    std::vector<Row> items;
    // Codes are right-aligned in 7 characters; "   1000" and "     10" contain "10" or "100" but
    // must not change, so only whole codes match.
    const char* codes[] = {"    100", "    200", "    100", "   1000", "    100", "     10"};
    for (int i = 0; i < 6; ++i)
      items.push_back({{"COMPTE", Value::text("TK")},
                       {"NUMERO", Value::number(i + 1)},
                       {"FECHA", Value::date(tables::makeDate(2024, 3, 1 + i))},
                       {"CODIGO", Value::text(codes[i])},
                       {"CANTID", Value::number(1)}});
    // A deleted copy of record 1 becomes record 7; the test expects it changed too.
    items.push_back(items[0]);
    items.back()["*DELETED*"] = Value::logical(true);
    // Several bags and tags are built so that verify can show every index was updated in step with
    // the data.
    writeTable(data, "compitem",
               {{"COMPTE", 'C', 2, 0},
                {"NUMERO", 'N', 6, 0},
                {"FECHA", 'D', 8, 0},
                {"CODIGO", 'C', 7, 0},
                {"CANTID", 'N', 8, 2}},
               items,
               {{"compitem", {{"compitem", "compte+str(numero,6)"}, {"cod", "codigo+compte"}}},
                {"compite3", {{"compite3", "codigo"}}},
                {"ifecha", {{"ifecha", "fecha"}}}});
    writeTable(data, "compras",
               {{"FECHA", 'D', 8, 0}, {"CODIGO", 'C', 7, 0}, {"CANTIDAD", 'N', 9, 2}},
               {{{"CODIGO", Value::text("    100")}, {"CANTIDAD", Value::number(3)}},
                {{"CODIGO", Value::text("    300")}, {"CANTIDAD", Value::number(4)}}},
               {{"compras3", {{"compras3", "codigo"}}}, {"compras2", {{"compras2", "fecha"}}}});
    // Statistics: February 2024 back to September 2023 count; March 2024
    // and August 2023 do not.
    for (const char* mmyy : {"0224", "1223", "0923", "0324", "0823"})
      writeTable(data, std::string("MEF_") + mmyy, {{"CODIGO", 'C', 7, 0}, {"VENTAS", 'N', 6, 0}},
                 {{{"CODIGO", Value::text("    100")}, {"VENTAS", Value::number(5)}},
                  {{"CODIGO", Value::text("    100")}, {"VENTAS", Value::number(6)}}},
                 {{std::string("COF_") + mmyy, {{"cof", "codigo"}}}});
  }
  // Returns CODIGO for every record in file order, deleted ones included, since the expectations
  // list seven items.
  std::vector<std::string> codes(const std::string& table) {
    std::vector<std::string> out;
    for (Row& r : readTable(data, table)) out.push_back(r["CODIGO"].str());
    return out;
  }
  // dbftool verify must exit 0 for the table and each named bag.
  void verify(const std::string& table, const std::vector<std::string>& bags) {
    std::string cmd = "cd '" + data + "' && '" + bin("dbftool") + "' verify " + table;
    for (const auto& b : bags) cmd += " " + b;
    std::string out;
    EXPECT_EQ(testenv::runCommand(cmd + " 2>&1", &out), 0) << table << "\n" << out;
  }
  PosRun run(const std::vector<std::string>& args, const std::string& keys = "") {
    return poshost(data, args, withKeys(keys));
  }
};

TEST(PoshostCascada, CodeCarriedIntoItemsPurchasesAndStatistics) {
  Sales s;
  // "100" and "  200" are right-aligned to "    100" and "    200" before matching.
  PosRun r = s.run({"CASCADA", "100", "  200"});
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_EQ(s.codes("compitem"),
            (std::vector<std::string>{"    200", "    200", "    200", "   1000", "    200",
                                      "     10", "    200"}));
  EXPECT_EQ(s.codes("compras"), (std::vector<std::string>{"    200", "    300"}));
  // Only the first matching record in each monthly file changes, though both hold "    100".
  for (const char* mmyy : {"0224", "1223", "0923"})
    EXPECT_EQ(s.codes(std::string("MEF_") + mmyy), (std::vector<std::string>{"    200", "    100"}))
        << mmyy;  // one record per file
  for (const char* mmyy : {"0324", "0823"})
    EXPECT_EQ(s.codes(std::string("MEF_") + mmyy), (std::vector<std::string>{"    100", "    100"}))
        << mmyy;
  std::string log = readFile(s.data + "/log_casc.txt");
  ASSERT_GE(log.size(), 2u);
  // 11 characters: "\r\n" (2) + "15/03/24" (8) + "|" (1).
  EXPECT_EQ(log.substr(0, 11), "\r\n15/03/24|") << log;
  // 18 characters: "|" + 7 + "->" + 7 + "|".
  EXPECT_EQ(log.substr(log.size() - 18), "|    100->    200|") << log;
  s.verify("compitem", {"compitem", "compite3", "ifecha"});
  s.verify("compras", {"compras3", "compras2"});
  s.verify("MEF_0224", {"COF_0224"});
  // A code nobody uses only writes the log line.
  r = s.run({"CASCADA", "555", "556"});
  ASSERT_EQ(r.status, 0) << r.all();
  std::vector<std::string> items = s.codes("compitem");
  EXPECT_EQ(std::count(items.begin(), items.end(), "    556"), 0);
  // Five "    200" codes from the first run: records 1, 2, 3, 5 and 7.
  EXPECT_EQ(std::count(items.begin(), items.end(), "    200"), 5);
  log = readFile(s.data + "/log_casc.txt");
  EXPECT_EQ(log.substr(log.size() - 18), "|    555->    556|") << log;
}

TEST(PoshostCascada, BadCodesOrMissingFilesChangeNothing) {
  struct Case {
    std::vector<std::string> codes;
    std::string remove;  // a file taken away first
    std::string message;
  };
  // "  100 " trims to the old code, and "12345678" has 8 characters, one more than the field
  // holds.
  const std::vector<Case> cases = {
      {{"", "200"}, "", "No Pueden Estar En Blanco"},
      {{"100", "   "}, "", "No Pueden Estar En Blanco"},
      {{"100", "  100 "}, "", "Es Igual Al Anterior"},
      {{"100", "12345678"}, "", "Pasar De 7"},
      {{"100", "200"}, "compras3.cdx", "Falta compras.dbf o compras3.cdx"},
      {{"100", "200"}, "compitem.dbf", "Falta compitem.dbf o compite3.cdx"},
  };
  for (const Case& c : cases) {
    // A fresh Sales per case, so earlier cases cannot affect this one.
    Sales s;
    if (!c.remove.empty()) fs::remove(s.data + "/" + c.remove);
    // A byte-for-byte snapshot of every file, compared after the run to prove nothing changed.
    std::map<std::string, std::string> before;
    for (const auto& e : fs::directory_iterator(s.data))
      before[e.path().filename().string()] = readFile(e.path().string());
    PosRun r = s.run({"CASCADA", c.codes[0], c.codes[1]}, "{Dump}{Enter}");
    ASSERT_EQ(r.status, 0) << r.all();
    EXPECT_NE(r.screen.find(c.message), std::string::npos) << c.message << "\n" << r.screen;
    std::map<std::string, std::string> after;
    for (const auto& e : fs::directory_iterator(s.data))
      if (e.path().filename().string()[0] != '.')
        after[e.path().filename().string()] = readFile(e.path().string());
    EXPECT_EQ(after, before) << c.message;
  }
}

TEST(PoshostCascada, WaitsForAnItemLockedByAnotherProgram) {
  Sales s;
  // The pipe makes the parent start CASCADA only after the child holds the lock on record 3.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    {
      // Ctx and the work area sit in an inner block so they are destroyed before _exit, which runs
      // no destructors or atexit handlers.
      Ctx k(s.data);
      auto& wa = k.c.areas().current();
      if (!wa.use("compitem", {}, tables::OpenMode::Shared)) _exit(3);
      if (!wa.lockRecord(3)) _exit(4);
      if (write(ready[1], "x", 1) != 1) _exit(5);
      // Held until the waiting program has written its contention record.
      for (int i = 0; i < 3000 && !fs::exists(s.data + "/log_rbl2.txt"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      wa.unlock();
      wa.close();
    }
    // The exit status is 0 only if log_rbl2.txt appeared while the lock was held.
    _exit(fs::exists(s.data + "/log_rbl2.txt") ? 0 : 6);
  }
  // With the write end closed in the parent, read returns 0 if the child exits early, and the
  // ASSERT fails instead of hanging.
  close(ready[1]);
  char ch;
  ASSERT_EQ(read(ready[0], &ch, 1), 1);
  close(ready[0]);
  // The run must wait on record 3, report it, then go on once the lock is released.
  PosRun r = s.run({"CASCADA", "100", "200"}, "{Dump}");
  int st = 0;
  waitpid(child, &st, 0);
  EXPECT_EQ(WEXITSTATUS(st), 0);
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_NE(r.screen.find("Tránsito Pesado En La Red"), std::string::npos) << r.screen;
  EXPECT_NE(r.screen.find("Registro: 3 En Uso"), std::string::npos) << r.screen;
  std::vector<std::string> items = s.codes("compitem");
  // Index 2 is record 3, the one that was locked.
  EXPECT_EQ(items[2], "    200");
  EXPECT_EQ(std::count(items.begin(), items.end(), "    100"), 0);
  std::string rbl = readFile(s.data + "/log_rbl2.txt");
  EXPECT_NE(rbl.find("Llamada desde: CASCADA"), std::string::npos) << rbl;
  s.verify("compitem", {"compitem", "compite3", "ifecha"});
}

}  // namespace
