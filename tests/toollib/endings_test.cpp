// The library's own endings of a program and the exit statuses every
// program shares: the network alarm ends with the status for persistent
// trouble with shared files; a table that cannot be closed on the way out
// turns the status into a run-time error with its report; the logs the run
// could not write are named on stderr as the program ends.
#include <gtest/gtest.h>

#include <filesystem>

#include "tables/runtime.h"
#include "tables/xbase_text.h"
#include "toollib/startup.h"
#include "toollib_fixture.h"

namespace {

namespace fs = std::filesystem;

TEST(Endings, TheNetworkAlarmEndsWithItsOwnStatus) {
  dztest::Program p;
  EXPECT_EXIT(
      {
        p.keys("{Esc}");
        dazad::ALARMA();
      },
      ::testing::ExitedWithCode(tables::kExitNetworkAlarm), "");
}

TEST(Endings, LogsThatCouldNotBeWrittenAreNamedWhenTheProgramEnds) {
  dztest::Program p;
  fs::create_directory(p.dir.file("log_altc.txt"));
  EXPECT_EXIT(
      {
        setenv("LC_ALL", "C.UTF-8", 1);
        dazad::PUTLOGTXT("log_altc.txt", "salida");
        dazad::endProgram(tables::kExitDone);
      },
      ::testing::ExitedWithCode(tables::kExitDone),
      "Aviso: no se pudo escribir log_altc.txt: es una carpeta, no un archivo");
}

}  // namespace
