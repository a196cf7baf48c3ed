// A text log that cannot be written does not stop the program: the first
// failure of each log says so in one line on the console (no box, no key
// to wait for), later ones of the same log are silent, and the other logs
// are written as usual.
#include "toollib/logs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "tables/xbase_text.h"
#include "tests/toollib/toollib_fixture.h"
#include "toollib/keywait.h"
#include "toollib/startup.h"

namespace {

namespace fs = std::filesystem;

struct Unwritable {
  const char* name;
  std::function<void(const std::string& path)> make;  // makes `path` unwritable
  const char* cause;                                  // as the line tells it
};

const Unwritable kUnwritable[] = {
    {"a directory of that name", [](const std::string& p) { fs::create_directory(p); },
     "es una carpeta, no un archivo"},
    {"a full disk", [](const std::string& p) { fs::create_symlink("/dev/full", p); },
     "no queda espacio en el disco"},
    {"a folder that is gone",
     [](const std::string& p) { fs::remove_all(fs::path(p).parent_path()); },
     "no existe el archivo o la carpeta"},
};

TEST(Logs, AnUnwritableLogIsToldOnceAndTheRunGoesOn) {
  for (const auto& k : kUnwritable) {
    SCOPED_TRACE(k.name);
    dztest::Program p;
    const std::string log = std::string("sub/log_apap.txt");
    fs::create_directory(p.dir.file("sub"));
    k.make(p.dir.file(log));

    EXPECT_EQ(dazad::PUTLOGTXT(log, "Registro 3 de quendal.dbf sin CODIGO|omitido"), 0);
    std::string last = p.row(24);
    EXPECT_EQ(last, "Sigue Sin Escribir sub/log_apap.txt: " + std::string(k.cause)) << p.screen();
    // Told once: the program draws over the line, the log fails again, and
    // nothing comes back.
    p.con->clearScreen();
    EXPECT_EQ(dazad::PUTLOGTXT(log, "otra"), 0);
    EXPECT_TRUE(p.row(24).empty()) << p.screen();
    // The other logs are written as ever.
    EXPECT_EQ(dazad::PUTLOGTXT("log_baja.txt", "uno"), 0);
    EXPECT_EQ(p.file("log_baja.txt"), "\r\nuno");
    EXPECT_TRUE(p.row(24).empty()) << p.screen();
  }
}

// The contention log of the record lock goes through the same door: a lock
// held by another program is still waited for and taken.
TEST(Logs, AnUnwritableContentionLogDoesNotStopTheLockWait) {
  dztest::Program p;
  p.c.settings.exclusive = false;
  dztest::makeTable("prod", {{"CODIGO", 'N', 7, 0}}, {{tables::Value::number(1)}});
  dztest::makeDateTable(tables::makeDate(2026, 12, 16));
  fs::create_directory(p.dir.file("log_rbl2.txt"));
  static dztest::Holder* other;
  static std::string notice;
  dztest::Holder holder(p.dir.path().string(), "prod", false, 1);
  other = &holder;
  notice.clear();
  static dztest::Program* prog;
  prog = &p;
  ASSERT_TRUE(dazad::NETUSE("prod"));
  // The first wait after the notice: the line is up, the holder lets go.
  dazad::hooks().ws = [](std::string_view state) {
    if (state == "1" && notice.empty()) {
      notice = prog->row(24);
      other->release();
    }
    return 0;
  };
  EXPECT_TRUE(dazad::RBLOQUEO2());
  dazad::hooks().ws = nullptr;
  EXPECT_TRUE(p.c.areas().current().recordLocked());
  EXPECT_EQ(notice, "Sigue Sin Escribir log_rbl2.txt: es una carpeta, no un archivo");
}

TEST(Logs, TheLineFitsTheScreen) {
  std::string l = dazad::logTroubleLine(std::string(100, 'x'), "permiso denegado", 80);
  EXPECT_EQ(l.size(), 80u);
  EXPECT_EQ(l.rfind("Sigue Sin Escribir ", 0), 0u);
}

}  // namespace
