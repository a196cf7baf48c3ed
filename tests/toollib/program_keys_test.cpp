// The program-wide keys wherever the program waits: Alt+C, Alt+F10 and the
// font keys inside a question box, an operator prompt, an entry form and the
// text viewer, all read through the library's key wait; the call chain that
// Alt+F10 lists and the exit log writes holds the viewer and the form's
// read; Alt+C's access check in a directory without the operator table.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>

#include "console/form.h"
#include "console/keys.h"
#include "console/viewer.h"
#include "tables/xbase_text.h"
#include "toollib/access.h"
#include "toollib/dialogs.h"
#include "toollib/keywait.h"
#include "toollib/startup.h"
#include "toollib_fixture.h"

using tables::Value;
namespace key = console::key;

namespace {

std::string itemsWith(std::initializer_list<int> tasks) {
  std::string s(200, ' ');
  for (int t : tasks) s[size_t(std::max(t, 1) - 1)] = 'X';
  return s;
}

// One kind of wait: how it is run, the keys that end it, and the levels of
// the call chain from the waiting routine outward to the test's own.
struct Wait {
  const char* name;
  std::function<void(dztest::Program&)> run;
  const char* finish;
  std::vector<std::string> chain;
};

const std::vector<Wait>& waits() {
  static const std::vector<Wait> kWaits = {
      {"question box",
       [](dztest::Program&) { dazad::CARTEL_1G_yes("Seguimos?"); },
       "S{Enter}",
       {"READ", "CARTEL_1G", "PRUEBA"}},
      {"operator prompt",
       [](dztest::Program&) { dazad::TRAE_VDDR(); },
       "{Esc}",
       {"READ", "TRAE_VDDR", "PRUEBA"}},
      {"entry form",
       [](dztest::Program& p) {
         console::MapVars vars;
         vars["DESDE"] = Value::text("      ");
         vars["HASTA"] = Value::number(0);
         console::Form form(*p.con, vars);
         form.labelled(3, 0, "Desde", "DESDE").labelled(4, 0, "Hasta", "HASTA", "9999");
         form.read();
       },
       "{Esc}",
       {"READ", "PRUEBA"}},
      {"text viewer",
       [](dztest::Program& p) { console::viewText(*p.con, "uno\r\ndos\r\ntres", 5, 5, 10, 40); },
       "{Esc}",
       {"READTEXT", "PRUEBA"}},
  };
  return kWaits;
}

class ProgramKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    p.c.settings.exclusive = false;
    p.c.settings.confirm = true;
    p.c.settings.dateStyle = tables::DateStyle{tables::DateStyle::DMY, '/', false, 1933};
    dztest::makeDateTable(tables::makeDate(2026, 12, 16));
    dztest::makeAccessTables(
        {{0, "0000General", "GENERAL", ""}, {120, "0120Salir del sistema", "SALIR", "A"}},
        {{10, "Ana", "", "A K", itemsWith({0, 120}), " ", ""},
         {11, "Bruno", "", "B", "", " ", ""}});
    // Operator 10 may end the program and see the diagnostic screen
    // without a question.
    p.c.memvars.assign("VDDR", Value::number(10));
    p.c.memvars.assign("PERFIL2", Value::text("AK"));
    p.c.memvars.assign("_TERM", Value::number(3));
  }
  // The routine names Alt+F10 lists at column 55, level by level.
  static std::vector<std::string> listedRoutines(const std::string& dump) {
    std::vector<std::string> out;
    std::istringstream in(dump);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line) && line.size() > 55 && line[55] != ' ')
      out.push_back(line.substr(55, line.find(' ', 55) - 55));
    return out;
  }
  dztest::Program p;
};

// Every program-wide key in every kind of wait: the key is served there and
// the wait goes on until its own keys end it.
TEST_F(ProgramKeys, EveryKeyInEveryWait) {
  for (const Wait& w : waits()) {
    SCOPED_TRACE(w.name);
    tables::Frame main("PRUEBA");
    main.line(42);

    // Alt+F10: the diagnostic screen, listing the waiting routine.
    size_t dumps = p.dev->dumps().size();
    p.keys(std::string("{Alt+F10}{Dump}x") + w.finish);
    w.run(p);
    EXPECT_TRUE(p.dev->scriptDone());
    ASSERT_EQ(p.dev->dumps().size(), dumps + 1);
    const std::string& diag = p.dev->dumps().back();
    EXPECT_NE(diag.find("Tablas"), std::string::npos) << diag;
    std::vector<std::string> want = {"MUESTRA_TYP", "TECLA_N"};
    want.insert(want.end(), w.chain.begin(), w.chain.end());
    EXPECT_EQ(listedRoutines(diag), want) << diag;

    // Alt+C, not confirmed: the exit question was up; the program goes on.
    p.keys(std::string("{Alt+C}{Dump}N{Enter}") + w.finish);
    w.run(p);
    EXPECT_TRUE(p.dev->scriptDone());
    ASSERT_EQ(p.dev->dumps().size(), dumps + 2);
    EXPECT_NE(p.dev->dumps().back().find("Cierra Tarvel???"), std::string::npos)
        << p.dev->dumps().back();
    EXPECT_FALSE(p.exists("log_altc.txt"));
    EXPECT_FALSE(p.c.memvars.find("_ALTC")->log());

    // The font keys: one pixel smaller, one larger.
    int h = p.con->fontHeight();
    p.keys(std::string("{Ctrl+KP-}{Ctrl+KP-}{Ctrl+KP+}") + w.finish);
    w.run(p);
    EXPECT_TRUE(p.dev->scriptDone());
    EXPECT_EQ(p.con->fontHeight(), h - 1);
    EXPECT_EQ(p.con->fontWidth(), (h - 1) / 2);
  }
}

// Alt+C confirmed in every kind of wait ends the program; the exit log's
// call chain starts at the waiting routine (the viewer, the form's read).
TEST_F(ProgramKeys, AltCEndsTheProgramFromEveryWait) {
  for (const Wait& w : waits()) {
    SCOPED_TRACE(w.name);
    std::filesystem::remove(p.dir.file("log_altc.txt"));
    EXPECT_EXIT(
        {
          tables::Frame main("PRUEBA");
          main.line(42);
          p.keys("{Alt+C}S{Enter}");
          w.run(p);
          std::_Exit(9);
        },
        ::testing::ExitedWithCode(0), "");
    std::string log = p.file("log_altc.txt");
    std::vector<std::string> chain;
    std::regex level("Llamada desde: (\\S+) *\\( *([0-9]+)\\)  \r\n");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), level);
         it != std::sregex_iterator(); ++it) {
      chain.push_back((*it)[1]);
      EXPECT_NE((*it)[2], "0") << log;
    }
    EXPECT_EQ(chain, w.chain) << log;
  }
}

// The idle exit of the key wait reaches the real viewer: with SALIR_LIST set
// an untouched viewer ends with Esc after that many seconds, leaving Esc,
// Esc, "N", Enter for whatever asks next; outside it nothing changes.
TEST_F(ProgramKeys, IdleViewerEnds) {
  p.c.memvars.assign("SALIR_LIST", Value::number(-30));
  double t0 = p.con->timeOfDay();
  auto r = console::viewText(*p.con, "uno\r\ndos", 5, 5, 10, 40);
  EXPECT_EQ(r.lastKey, key::kEsc);
  EXPECT_NEAR(p.con->timeOfDay() - t0, 31, 0.05);
  std::vector<int> left;
  while (p.con->pendingKeys() > 0) left.push_back(p.con->nextKey(0));
  EXPECT_EQ(left, (std::vector<int>{key::kEsc, key::kEsc, 'N', key::kEnter}));
}

// Without acceso2.dbf there are no operators to grant the exit: Alt+C asks
// for task 120's password instead of stopping the program; without acceso.dbf
// as well nothing can grant it, and the program goes on.
TEST_F(ProgramKeys, AltCWithoutTheOperatorTable) {
  for (const char* f : {"acceso2.dbf", "acceso21.cdx", "acceso22.cdx"})
    std::filesystem::remove(p.dir.file(f));
  // Profile B: task 120 is not granted by profile, its password is asked.
  p.c.memvars.assign("VDDR", Value::number(11));
  p.c.memvars.assign("PERFIL2", Value::text("B"));
  std::string before = p.screen();

  p.keys("{Alt+C}S{Enter}{Dump}MAL{Enter}");
  EXPECT_EQ(dazad::TECLA_N(), key::kAltC);
  ASSERT_EQ(p.dev->dumps().size(), 1u);
  EXPECT_NE(p.dev->dumps()[0].find("Clave de Acceso"), std::string::npos) << p.dev->dumps()[0];
  EXPECT_NE(p.dev->dumps()[0].find("120 Salir del sistema"), std::string::npos);
  EXPECT_FALSE(p.exists("log_altc.txt"));
  EXPECT_EQ(p.screen(), before);
  EXPECT_FALSE(dazad::OK_VENDE("VENDEDOR", 10));  // no operator can be checked

  EXPECT_EXIT(
      {
        p.keys("{Alt+C}S{Enter}SALIR{Enter}");
        dazad::TECLA_N();
        std::_Exit(9);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(p.exists("log_altc.txt"));

  std::filesystem::remove(p.dir.file("acceso.dbf"));
  p.keys("{Alt+C}S{Enter}");
  EXPECT_EQ(dazad::TECLA_N(), key::kAltC);
  EXPECT_TRUE(p.dev->scriptDone());
  EXPECT_EQ(p.screen(), before);
}

}  // namespace
