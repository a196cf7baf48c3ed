// Our programs and a point-of-sale terminal on the same tables through a real
// file server (smbd on 127.0.0.1): exclusive use across the share in both
// directions, record, header and index locks in both directions, and a
// terminal appending to the price journal while the catalogue update writes
// it. Each test is skipped, saying why, when smbd cannot start here.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>

#include "tables/locks.h"
#include "tests/apps/quendalp_fixture.h"
#include "tests/apps/small_tools_fixture.h"
#include "tests/share/share_fixture.h"

namespace {

using tables::FieldDef;
using tables::Value;

#define START_SERVER(server)                                                        \
  if (!(server).ok()) GTEST_SKIP() << "smbd cannot start here: " << (server).why(); \
  share::Terminal terminal(server);                                                 \
  ASSERT_TRUE(terminal.ready()) << "the terminal stand-in could not log in"

constexpr int64_t kHeader = tables::locks::kHeaderByte;

std::string lockOf(uint32_t recno) { return std::to_string(tables::locks::recordOffset(recno)); }

// producto with `n` antibiotics (family 271), all marked "S".
void makeAntibiotics(const std::string& dir, int n) {
  std::vector<std::vector<Value>> rows;
  for (int i = 1; i <= n; ++i)
    rows.push_back({Value::number(i), Value::text("271"), Value::text("S")});
  stfix::makeTable(dir, "producto",
                   {{"CODIGO", 'N', 7, 0}, {"FAMILIA", 'C', 4, 0}, {"VL", 'C', 1, 0}}, rows);
}

bool screenHas(const std::string& out, const std::string& text) {
  for (const auto& row : stfix::renderTerminal(out))
    if (row.find(text) != std::string::npos) return true;
  return false;
}

// A terminal holding producto exclusively keeps pruntaxel out: it changes
// nothing and ends ("Listo!"); once the terminal has closed it, the same run
// marks every antibiotic.
TEST(ShareExclusive, TerminalsExclusiveOpenKeepsPruntaxelOut) {
  testenv::TempDir data;
  makeAntibiotics(data.path().string(), 12);
  share::Server server(data.path());
  START_SERVER(server);
  ASSERT_EQ(terminal("open p producto.dbf exclusive"), "ok");
  {
    share::Program run(data.path().string(), server, {"pruntaxel", "X"});
    ASSERT_EQ(run.finish(), 0) << run.output();
    EXPECT_TRUE(screenHas(run.output(), "Listo!"));
  }
  for (const auto& vl : stfix::column(data.path().string(), "producto", "VL")) EXPECT_EQ(vl, "S");
  ASSERT_EQ(terminal("close p"), "ok");
  share::Program again(data.path().string(), server, {"pruntaxel", "X"});
  ASSERT_EQ(again.finish(), 0) << again.output();
  for (const auto& vl : stfix::column(data.path().string(), "producto", "VL")) EXPECT_EQ(vl, "3");
}

// quendalp meets producto held exclusively by a terminal: NETUSE's notice
// stays up and nothing changes while the terminal holds it; the terminal
// closes it and the run finishes with every price and journal entry.
TEST(ShareExclusive, QuendalpWaitsWithTheNoticeUntilTheTerminalCloses) {
  testenv::TempDir data;
  const std::string dir = data.path().string();
  qfix::writeTable(dir, "fec_sys.dbf", {{"FECHA", 'D', 8, 0}}, [](tables::WorkArea& wa) {
    wa.append();
    wa.put("FECHA", Value::date(2461390));
  });
  qfix::writeJournal(dir);
  std::vector<qfix::Prod> ps;
  for (int i = 1; i <= 8; ++i) {
    qfix::Prod p;
    p.codigo = i;
    p.codprod = std::to_string(i);
    p.prec = 10;
    ps.push_back(p);
  }
  qfix::writeMaster(dir, ps);
  for (auto& p : ps) p.prec = 12.5;
  qfix::writeUpdate(dir, ps);

  share::Server server(data.path());
  START_SERVER(server);
  ASSERT_EQ(terminal("open p producto.dbf exclusive"), "ok");
  share::Program run(dir, server, {"quendalp", "F", "PREC_VTA"});
  ASSERT_TRUE(run.until([](const std::string& out) {
    return screenHas(out, "En Uso Exclusivo Por Otro Usuario") &&
           screenHas(out, "Reintentando...   (NetUse)");
  })) << run.output();
  for (const auto& row : qfix::readTable(dir, "producto.dbf"))
    EXPECT_EQ(qfix::N(row, "PREC_VTA"), 10);
  EXPECT_TRUE(qfix::readTable(dir, "log_pre.dbf").empty());
  ASSERT_EQ(terminal("close p"), "ok");
  ASSERT_EQ(run.finish(), 0) << run.output();
  for (const auto& row : qfix::readTable(dir, "producto.dbf"))
    EXPECT_EQ(qfix::N(row, "PREC_VTA"), 12.5);
  EXPECT_EQ(qfix::readTable(dir, "log_pre.dbf").size(), ps.size());
  qfix::expectIndexClean(dir);
}

// Our exclusive use keeps the terminals out: while drenmax32 holds producto
// (stopped right after its open) a terminal's open, shared or exclusive, is
// refused with the server's sharing violation; after the run it opens.
TEST(ShareExclusive, Drenmax32sExclusiveUseRefusesATerminal) {
  testenv::TempDir data;
  makeAntibiotics(data.path().string(), 5);
  share::Server server(data.path());
  START_SERVER(server);
  share::Program run(data.path().string(), server, {"drenmax32", "3", "producto"},
                     {{"BRANCHDB_SMB_TEST_STOP", "producto.dbf"}});
  ASSERT_TRUE(run.stopped()) << run.output();
  EXPECT_EQ(terminal("open p producto.dbf shared"), "refused STATUS_SHARING_VIOLATION");
  EXPECT_EQ(terminal("open p producto.dbf exclusive"), "refused STATUS_SHARING_VIOLATION");
  // The connection that holds it is not handed to the programs this one
  // starts: every socket of the process is closed on exec.
  int sockets = 0;
  for (const auto& e :
       std::filesystem::directory_iterator("/proc/" + std::to_string(run.pid()) + "/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(e.path(), ec).string().rfind("socket:", 0) != 0) continue;
    ++sockets;
    std::string info = share::slurp("/proc/" + std::to_string(run.pid()) + "/fdinfo/" +
                                    e.path().filename().string());
    unsigned flags = 0;
    std::sscanf(info.c_str() + info.find("flags:") + 6, "%o", &flags);
    EXPECT_TRUE(flags & O_CLOEXEC) << info;
  }
  EXPECT_GE(sockets, 1);
  run.resume();
  ASSERT_EQ(run.finish(), 0) << run.output();
  EXPECT_EQ(terminal("open p producto.dbf shared"), "ok");
}

// A share setting the server cannot serve stops the run with the run-time
// error report naming the file and the cause, before any change; the
// password never shows.
TEST(ShareSettings, AServerThatCannotServeStopsTheRunBeforeAnyChange) {
  testenv::TempDir data;
  makeAntibiotics(data.path().string(), 3);
  share::Server server(data.path());
  START_SERVER(server);
  testenv::TempDir other;
  const std::string badAuth = other.file("auth");
  { std::ofstream(badAuth) << "username = nadie\npassword = Clave1234Mala\n"; }
  std::string url = server.url();
  std::string port = url.substr(url.rfind(':') + 1);
  port = port.substr(0, port.find('/'));
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    const char* named;  // what the report names
    const char* cause;
  } cases[] = {
      {"no server on the port",
       {{"BRANCHDB_SMB_DATA", "smb://127.0.0.1:1/datos"}},
       "producto.dbf",
       "no se pudo conectar con el servidor"},
      {"login refused", {{"BRANCHDB_SMB_AUTH_FILE", badAuth}}, "producto.dbf", "permiso denegado"},
      {"another folder",
       {{"BRANCHDB_SMB_DATA", url + "/otra"}},
       "producto.dbf",
       "la tabla no está en el recurso compartido"},
      {"an account in the address",
       {{"BRANCHDB_SMB_DATA", "smb://nadie:Clave1234Mala@127.0.0.1:" + port + "/datos"}},
       "BRANCHDB_SMB_DATA",
       "la cuenta y la clave van en el archivo de autenticación"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    share::Program run(data.path().string(), server, {"pruntaxel", "X"}, k.env);
    EXPECT_EQ(run.finish(), 1) << run.output();
    EXPECT_NE(run.output().find(k.named), std::string::npos) << run.output();
    EXPECT_NE(run.output().find(k.cause), std::string::npos) << run.output();
    EXPECT_EQ(run.output().find("Clave1234Mala"), std::string::npos) << run.output();
    for (const auto& vl : stfix::column(data.path().string(), "producto", "VL")) EXPECT_EQ(vl, "S");
  }
}

// A terminal's record lock taken over SMB is honoured by pruntaxel: the held
// product keeps its mark, every other antibiotic gets it.
TEST(ShareLocks, PruntaxelSkipsTheProductATerminalHolds) {
  testenv::TempDir data;
  makeAntibiotics(data.path().string(), 6);
  share::Server server(data.path());
  START_SERVER(server);
  ASSERT_EQ(terminal("open p producto.dbf shared"), "ok");
  ASSERT_EQ(terminal("lock p " + lockOf(4)), "ok");
  share::Program run(data.path().string(), server, {"pruntaxel", "X"});
  ASSERT_EQ(run.finish(), 0) << run.output();
  EXPECT_EQ(stfix::column(data.path().string(), "producto", "VL"),
            (std::vector<std::string>{"3", "3", "3", "S", "3", "3"}));
  ASSERT_EQ(terminal("unlock p " + lockOf(4)), "ok");
}

// Record, header (append) and index locks meet in both directions: the
// terminal's SMB lock keeps our lock primitives out and ours keep the
// terminal's lock request out, byte for byte.
TEST(ShareLocks, RecordHeaderAndIndexLocksHoldBothWays) {
  testenv::TempDir data;
  const std::string dir = data.path().string();
  makeAntibiotics(dir, 3);
  { std::ofstream(dir + "/producto.cdx") << std::string(1024, '\0'); }
  share::Server server(data.path());
  START_SERVER(server);
  struct Case {
    const char* what;
    const char* file;
    int64_t offset;
  } cases[] = {{"record 2", "producto.dbf", tables::locks::recordOffset(2)},
               {"header/append", "producto.dbf", kHeader},
               {"index", "producto.cdx", kHeader}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::string path = dir + "/" + k.file;
    int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    std::string off = std::to_string(k.offset);
    ASSERT_EQ(terminal(std::string("open h ") + k.file + " shared"), "ok");
    // The terminal's lock keeps ours out; a neighbouring byte is free.
    ASSERT_EQ(terminal("lock h " + off), "ok");
    EXPECT_FALSE(tables::locks::tryLock(fd, path, k.offset, 1));
    EXPECT_TRUE(tables::locks::tryLock(fd, path, k.offset - 1000, 1));
    tables::locks::unlock(fd, k.offset - 1000, 1);
    ASSERT_EQ(terminal("unlock h " + off), "ok");
    // Ours keeps the terminal's out.
    ASSERT_TRUE(tables::locks::tryLock(fd, path, k.offset, 1));
    EXPECT_EQ(terminal("lock h " + off), "refused STATUS_LOCK_NOT_GRANTED");
    tables::locks::unlock(fd, k.offset, 1);
    EXPECT_EQ(terminal("lock h " + off), "ok");
    EXPECT_EQ(terminal("unlock h " + off), "ok");
    EXPECT_EQ(terminal("close h"), "ok");
    ::close(fd);
  }
}

// A terminal appends to the price journal under the header lock from before
// quendalp starts until after it has ended, while quendalp journals its price
// changes: every entry of both is there once, quendalp's entries lie between
// the terminal's first and last (the appends did meet), and the header's
// count matches the records the file holds, for an independent reader too.
TEST(ShareAppend, TerminalAndQuendalpAppendToLogPre) {
  testenv::TempDir data;
  const std::string dir = data.path().string();
  qfix::writeTable(dir, "fec_sys.dbf", {{"FECHA", 'D', 8, 0}}, [](tables::WorkArea& wa) {
    wa.append();
    wa.put("FECHA", Value::date(2461390));
  });
  qfix::writeJournal(dir);
  const int products = 60;
  std::vector<qfix::Prod> ps;
  for (int i = 1; i <= products; ++i) {
    qfix::Prod p;
    p.codigo = i;
    p.codprod = std::to_string(i);
    p.prec = 10;
    ps.push_back(p);
  }
  qfix::writeMaster(dir, ps);
  for (auto& p : ps) p.prec = 11;
  qfix::writeUpdate(dir, ps);
  const std::string raw = share::slurp(dir + "/log_pre.dbf");
  const size_t recLen = uint8_t(raw[10]) | (size_t(uint8_t(raw[11])) << 8);

  share::Server server(data.path());
  START_SERVER(server);
  ASSERT_EQ(terminal("open j log_pre.dbf shared"), "ok");
  // The terminal's entries: CODIGO 9000001, 9000002, ... and blanks.
  int appended = 0;
  std::vector<std::string> refusals;
  auto append = [&] {
    char code[16];
    std::snprintf(code, sizeof code, "%7d", 9000001 + appended);
    std::string rec = std::string(" ") + code;
    rec.resize(recLen, ' ');
    std::string hex;
    for (unsigned char c : rec) {
      char b[3];
      std::snprintf(b, sizeof b, "%02x", c);
      hex += b;
    }
    std::string a = terminal("append j " + hex);
    if (a.rfind("ok ", 0) == 0)
      ++appended;
    else
      refusals.push_back(a);
  };
  append();
  std::atomic<bool> ended{false};
  share::Program run(dir, server, {"quendalp", "F", "PREC_VTA"});
  std::thread sales([&] {
    while (!ended && refusals.empty()) append();
  });
  int status = run.finish();
  ended = true;
  sales.join();
  append();
  ASSERT_EQ(status, 0) << run.output();
  ASSERT_TRUE(refusals.empty()) << refusals[0];
  ASSERT_EQ(terminal("close j"), "ok");

  std::vector<long> codes;
  for (const auto& row : qfix::readTable(dir, "log_pre.dbf"))
    codes.push_back(long(qfix::N(row, "CODIGO")));
  ASSERT_EQ(codes.size(), size_t(products + appended));
  std::multiset<long> seen(codes.begin(), codes.end());
  for (int i = 1; i <= products; ++i) EXPECT_EQ(seen.count(i), 1u) << "product " << i;
  for (int i = 1; i <= appended; ++i)
    EXPECT_EQ(seen.count(9000000 + i), 1u) << "terminal entry " << i;
  EXPECT_EQ(codes.front(), 9000001);
  EXPECT_EQ(codes.back(), 9000000 + appended);
  // An independent reader sees the same records, and the count is the file's.
  ASSERT_TRUE(testenv::havePython({"dbfread"}));
  std::string out;
  ASSERT_EQ(testenv::runCommand(testenv::python() +
                                    " -c 'import dbfread,sys; t=dbfread.DBF(sys.argv[1]); "
                                    "print(len(list(t)))' " +
                                    testenv::shellQuote(dir + "/log_pre.dbf"),
                                &out),
            0);
  EXPECT_EQ(out, std::to_string(codes.size()) + "\n");
  const std::string after = share::slurp(dir + "/log_pre.dbf");
  const uint32_t count =
      uint8_t(after[4]) | (uint32_t(uint8_t(after[5])) << 8) | (uint32_t(uint8_t(after[6])) << 16);
  const size_t hlen = uint8_t(after[8]) | (size_t(uint8_t(after[9])) << 8);
  EXPECT_EQ(count, codes.size());
  EXPECT_EQ(after.size(), hlen + count * recLen + 1) << "records beyond the count";
}

}  // namespace
