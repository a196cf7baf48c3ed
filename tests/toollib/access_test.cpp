// Operator access rights over acceso/acceso2: grants from the tables, the
// task password box, the general and master codes, silent checks, the
// operator check with its branch list and check value, password changes,
// authorisation by another operator, and the program-wide Alt+F10 and Alt+C.
#include "toollib/access.h"

#include <gtest/gtest.h>

#include <regex>

#include "console/keys.h"
#include "tables/xbase_text.h"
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

class Access : public ::testing::Test {
 protected:
  void SetUp() override {
    p.c.settings.exclusive = false;
    p.c.settings.confirm = true;
    p.c.settings.dateStyle = tables::DateStyle{tables::DateStyle::DMY, '/', false, 1933};
    dztest::makeDateTable(tables::makeDate(2026, 12, 16));
    dztest::makeAccessTables({{0, "0000General", "GENERAL", ""},
                              {120, "0120Salir del sistema", "SALIR", "A"},
                              {5, "0005Sin clave", "", ""},
                              {7, "0007Perfil B", "SIETE", "B"},
                              {8, "0008Con clave", "OCHO", ""}},
                             {{10, "Ana", "", "A K", itemsWith({0, 120}), " ", ""},
                              {11, "Bruno", "", "B", itemsWith({120}), " ", ""},
                              {12, "Carla", "CLA", "C", "", "S", "0312"},
                              {13, "Dario", "DAR", "C", "", " ", "0123"},
                              {14, "Elena", "", "D", "", " ", ""}});
    for (int r = 0; r < 25; ++r) p.con->say(r, 0, std::string(80, char('a' + r % 26)));
    before = p.screen();
  }
  void operatorIs(int n, const std::string& perfil) {
    p.c.memvars.assign("VDDR", Value::number(n));
    p.c.memvars.assign("PERFIL2", Value::text(perfil));
  }
  dztest::Program p;
  std::string before;
};

TEST_F(Access, GrantsWithoutAsking) {
  struct Case {
    int vddr;
    const char* perfil;
    int task;
    bool granted;
  } cases[] = {
      {14, "D", 99, true},    // no record: everybody
      {14, "D", 5, true},     // blank password
      {14, "DB", 7, true},    // a profile letter of the task
      {14, "D", 7, false},    // would ask: refused silently
      {10, "AK", 120, true},  // "X" in ITEMS and "K" among the letters
      {11, "B", 120, false},  // "X" without "K": asked
      {14, "", 8, false},
  };
  for (const auto& c : cases) {
    operatorIs(c.vddr, c.perfil);
    EXPECT_EQ(dazad::PUEDE(c.task, true), c.granted) << c.vddr << " " << c.task;
  }
  EXPECT_EQ(p.screen(), before);
  EXPECT_EQ(p.c.areas().firstFree(), 1);
}

TEST_F(Access, TaskPasswordBox) {
  operatorIs(14, "D");
  struct Case {
    const char* keys;
    bool granted;
  } cases[] = {
      {"OCHO{Enter}", true},
      {"ocho{Enter}", true},        // typed letters are upper case
      {"GENERAL{Enter}", true},     // the general password opens every task
      {"TOMBLEVICK{Enter}", true},  // the master code
      {"OCH{Enter}", false},
      {"OCHOX{Enter}", false},
      {"{Enter}", false},
      {"OCHQ{Backspace}O{Enter}", true},
      {"{Esc}", false},
  };
  for (const auto& c : cases) {
    p.keys(c.keys);
    EXPECT_EQ(dazad::PUEDE(8), c.granted) << c.keys;
    EXPECT_TRUE(p.dev->scriptDone()) << c.keys;
    EXPECT_EQ(p.screen(), before) << c.keys;
  }
  p.keys("{Dump}X{Dump}{Enter}");
  EXPECT_FALSE(dazad::PUEDE(8));
  ASSERT_EQ(p.dev->dumps().size(), 2u);
  EXPECT_NE(p.dev->dumps()[0].find("« Clave de Acceso  »"), std::string::npos);
  EXPECT_NE(p.dev->dumps()[0].find("« 8 Con clave »"), std::string::npos);
  EXPECT_NE(p.dev->dumps()[1].find("[*         ]"), std::string::npos);
  EXPECT_EQ(p.dev->dumps()[1].find("X"), std::string::npos);  // never shown
}

TEST_F(Access, BlankGeneralPasswordOpensNothing) {
  dztest::makeAccessTables({{0, "0000General", "", ""}, {8, "0008Con clave", "OCHO", ""}}, {});
  operatorIs(14, "D");
  p.keys("{Enter}");
  EXPECT_FALSE(dazad::PUEDE(8));
  ::setenv("DAZAD_CLAVE_TAREAS", "", 1);  // no master code: nothing opens with it
  dazad::reloadAccessSettings();
  p.keys("TOMBLEVICK{Enter}");
  EXPECT_FALSE(dazad::PUEDE(8));
  ::unsetenv("DAZAD_CLAVE_TAREAS");
  dazad::reloadAccessSettings();
}

TEST_F(Access, WrongCheckValueRefusesTheTask) {
  p.c.areas().current().use("acceso", {}, tables::OpenMode::Exclusive);
  auto& wa = p.c.areas().current();
  for (wa.goTop(); !wa.eof(); wa.skip())
    if (wa.get("TAREA").num() == 5) wa.put("DESCRIP", Value::text("0005Cambiado"));
  wa.close();
  operatorIs(14, "D");
  p.keys("{Dump}x");
  EXPECT_FALSE(dazad::PUEDE(5, true));
  ASSERT_EQ(p.dev->dumps().size(), 1u);
  EXPECT_NE(p.dev->dumps()[0].find("Lo Siento, Existen Problemas De CRC En El Registro!"),
            std::string::npos);
}

TEST_F(Access, OperatorCheck) {
  struct Case {
    int num;
    int branch;
    const char* keys;
    bool ok;
  } cases[] = {
      {14, 12, "", true},            // no password
      {12, 12, "CLA{Enter}", true},  // listed branch 12
      {12, 12, "cla{Enter}", true},
      {12, 12, "FENUK{Enter}", true},  // the master code
      {12, 12, "XYZ{Enter}", false},
      {13, 12, "x", false},  // 01 and 23 do not make 12
      {13, 1, "DAR{Enter}", true},
      {13, 0, "DAR{Enter}", true},  // branch 00 takes everybody
      {99, 12, "", false},          // no such operator
      {0, 12, "", false},
  };
  for (const auto& c : cases) {
    p.c.memvars.assign("ID_SUC2", Value::number(c.branch));
    p.c.memvars.assign("PERFIL2", Value::text("?"));
    p.keys(c.keys);
    EXPECT_EQ(dazad::OK_VENDE("VENDEDOR", c.num), c.ok) << c.num << " " << c.branch;
    EXPECT_TRUE(p.dev->scriptDone()) << c.num << " " << c.branch;
    if (c.ok) {
      EXPECT_NE(p.c.memvars.find("PERFIL2")->str(), "?");
    }
    EXPECT_EQ(p.screen(), before);
  }
  // Cashiers only where HABI_CAJ allows it.
  p.c.memvars.assign("ID_SUC2", Value::number(3));
  p.keys("CLA{Enter}");
  EXPECT_TRUE(dazad::OK_VENDE("CAJERO", 12));
  EXPECT_FALSE(dazad::OK_VENDE("CAJERO", 14));
  EXPECT_EQ(p.c.areas().firstFree(), 1);
}

// F1 ends the password entry and asks for a new one (task 109 has no
// record, so it is granted): stored scrambled with a fresh check value.
TEST_F(Access, PasswordChangeKeepsTheCheckValue) {
  operatorIs(14, "D");
  p.c.memvars.assign("ID_SUC2", Value::number(3));
  p.keys("CLA{F1}NUEVA{Enter}");
  EXPECT_TRUE(dazad::OK_VENDE("VENDEDOR", 12));
  p.c.areas().current().use("acceso2", {}, tables::OpenMode::Shared);
  auto& wa = p.c.areas().current();
  for (wa.goTop(); wa.get("NUM").num() != 12; wa.skip()) {
  }
  EXPECT_EQ(wa.get("CLAVE").str(), dazad::CRIPTA("NUEVA"));
  EXPECT_EQ((long long)wa.get("CRC_31").num(), dazad::GET_CRC_31());
  wa.skip();
  EXPECT_EQ(wa.get("NUM").num(), 13);
  EXPECT_EQ(tables::rtrim(wa.get("CLAVE").str()), dazad::CRIPTA("DAR"));  // the next one untouched
  wa.close();
  // An empty new password: accepted without one afterwards.
  p.keys("NUEVA{F1}{Enter}");
  EXPECT_TRUE(dazad::OK_VENDE("VENDEDOR", 12));
  EXPECT_TRUE(dazad::OK_VENDE("VENDEDOR", 12));
  EXPECT_TRUE(p.dev->scriptDone());
}

TEST_F(Access, AuthorisationByAnotherOperator) {
  operatorIs(14, "D");
  p.c.memvars.assign("N_VDDR", Value::text("Elena"));
  p.c.memvars.assign("_TERM", Value::number(4));
  // Asked, then operator 12 (password CLA) authorises; task 8 then asks its
  // own password.
  p.keys("S{Enter}12{Enter}CLA{Enter}OCHO{Enter}");
  EXPECT_TRUE(dazad::PUEDEN(8));
  EXPECT_TRUE(p.dev->scriptDone());
  EXPECT_EQ(p.c.memvars.find("VDDR_SUP")->num(), 12);
  EXPECT_EQ(p.c.memvars.find("PERFIL2")->str(), "D");
  EXPECT_EQ(p.c.memvars.find("N_VDDR")->str(), "Elena");
  std::string log = p.file("log_eden.txt");
  EXPECT_TRUE(std::regex_match(
      log, std::regex("\r\n16/12/26\\|\\d\\d:\\d\\d:\\d\\d\\| 4\\|Clave:008\\|  14\\|  12\\|")))
      << log;
  EXPECT_EQ(p.screen(), before);
  // Refused: no log line, the message.
  p.keys("N{Enter}{Dump}x");
  EXPECT_FALSE(dazad::PUEDEN(8));
  ASSERT_EQ(p.dev->dumps().size(), 1u);
  EXPECT_NE(p.dev->dumps()[0].find("Vendedor No Habilitado!!"), std::string::npos);
  EXPECT_EQ(p.file("log_eden.txt"), log);
}

TEST_F(Access, LoginPrompt) {
  p.c.memvars.assign("ID_SUC2", Value::number(3));
  p.keys("12{Enter}CLA{Enter}");
  EXPECT_TRUE(dazad::TRAE_VDDR());
  EXPECT_EQ(p.c.memvars.find("VDDR")->num(), 12);
  EXPECT_EQ(p.c.memvars.find("N_VDDR")->str(), "Carla");
  EXPECT_NE(p.row(0).find("(V 12[P C])"), std::string::npos) << p.row(0);
  p.keys("{Esc}");
  EXPECT_FALSE(dazad::TRAE_VDDR());
  EXPECT_EQ(p.c.memvars.find("VDDR")->num(), 12);
}

TEST_F(Access, DiagnosticScreenWithTheRightForTaskZero) {
  operatorIs(10, "AK");
  p.c.areas().select(4);
  p.c.areas().current().use("fec_sys");
  tables::Frame main("PROGRAMA");
  p.keys("{Alt+F10}{Dump}x");
  EXPECT_EQ(dazad::TECLA_N(), key::kAltF10);
  ASSERT_EQ(p.dev->dumps().size(), 1u);
  const std::string& d = p.dev->dumps()[0];
  EXPECT_NE(d.find("Tablas"), std::string::npos);
  EXPECT_NE(d.find("         4 FEC_SYS"), std::string::npos);
  EXPECT_NE(d.find("Total:  1"), std::string::npos);
  EXPECT_NE(d.find("MUESTRA_TYP"), std::string::npos);
  EXPECT_NE(d.find("PROGRAMA"), std::string::npos);
  EXPECT_EQ(p.screen(), before);
}

// Alt+C in a fresh directory, twice: the log's header, an empty line, then
// per exit its line and the call chain from the waiting routine outward.
TEST_F(Access, AltCExitsWriteTheExitLog) {
  operatorIs(10, "AK");
  p.c.memvars.assign("_TERM", Value::number(3));
  for (int run = 0; run < 2; ++run) {
    EXPECT_EXIT(
        {
          tables::Frame main("TOLBANEX");
          main.line(31);
          tables::Frame work("PROCESA");
          work.line(207);
          p.c.areas().current().use("acceso2", "OPERADORES");
          p.keys("{Alt+C}S{Enter}");
          dazad::TECLA_N();
          std::_Exit(9);
        },
        ::testing::ExitedWithCode(0), "");
  }
  std::string log =
      std::regex_replace(p.file("log_altc.txt"), std::regex("\\d\\d:\\d\\d:\\d\\d"), "hh:mm:ss");
  const std::string exitBlock =
      "\r\n16/12/26|hh:mm:ss|  10| 3"
      "\r\nLlamada desde: PROCESA        (   207)  \r\n"
      "Llamada desde: TOLBANEX       (    31)  \r\n";
  EXPECT_EQ(log, "\r\nFecha | Hora | Vddr | PtoVta\r\n" + exitBlock + exitBlock);
}

TEST_F(Access, AltCNotConfirmedGoesOn) {
  operatorIs(11, "B");
  p.keys("{Alt+C}N{Enter}");
  EXPECT_EQ(dazad::TECLA_N(), key::kAltC);
  p.keys("{Alt+C}S{Enter}MAL{Enter}");  // task 120 asks its password: wrong
  EXPECT_EQ(dazad::TECLA_N(), key::kAltC);
  EXPECT_FALSE(p.exists("log_altc.txt"));
  EXPECT_FALSE(p.c.memvars.find("_ALTC")->log());
  EXPECT_EQ(p.screen(), before);
}

}  // namespace
