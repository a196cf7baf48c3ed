// poshost's own machinery, through the real program: values written on the
// command line and printed back, tables opened with their bags, the
// stand-in hooks and their journal, the one-field form, and every refusal
// before a routine runs.
#include <sys/file.h>

#include "tests/tools/poshost_fixture.h"

namespace {

using namespace posfix;

// Each case is a separate run in the same directory, so no value carries over between cases. The
// prefix before the first colon picks the type. "c:n:1" shows "n:1" because c: makes the rest text
// even when it looks like another prefix. A value with no prefix is text, and its trailing blanks
// are gone when shown. Numbers lose trailing zeros (1234.50 shows 1234.5), and "d:" gives a blank
// date that shows as nothing.
TEST(PoshostValues, SetEvalAndShowUseTheDocumentedFormats) {
  testenv::TempDir dir;
  struct Case {
    std::string set, show;
  };
  // Written with --set, shown with --show.
  const std::vector<Case> cases = {
      {"n:12.5", "12.5"},         {"n:-3", "-3"},   {"n:1234.50", "1234.5"}, {"n:0.01", "0.01"},
      {"d:20240315", "20240315"}, {"d:", ""},       {"l:T", ".T."},          {"l:f", ".F."},
      {"texto  ", "texto"},       {"c:n:1", "n:1"}, {"Ñandú", "Ñandú"},      {"", ""},
  };
  for (const Case& c : cases) {
    // Each run gives exactly one --show, so the whole standard output is that one line.
    PosRun r = poshost(dir.path(), {"--set", "V=" + c.set, "--show", "V"});
    EXPECT_EQ(r.status, 0) << c.set << r.all();
    EXPECT_EQ(r.out, "V=" + c.show + "\n") << c.set;
  }
  // Expressions see the variables; arrays show element by element.
  PosRun r =
      poshost(dir.path(), {"--set", "A=n:2.25", "--set", "CANTID[3]=n:4", "--set",
                           "CANTID[1]=c:uno", "--eval", "A*4", "--eval", "DTOS(STOD('20240229')+1)",
                           "--eval", "A > 2", "--show", "CANTID, A"});
  // ASSERT, not EXPECT, so that a failed run does not also report a useless output comparison.
  ASSERT_EQ(r.status, 0) << r.all();
  // Traced: A*4 is 2.25*4 = 9. 20240229 plus one day is 20240301, since 2024 is a leap year. 2.25
  // > 2 gives .T. Setting CANTID[3] makes a three-element array, and element 2, never set, shows
  // NIL. --show prints the names in the order listed.
  EXPECT_EQ(r.out, "9\n20240301\n.T.\nCANTID[1]=uno\nCANTID[2]=NIL\nCANTID[3]=4\nA=2.25\n");
}

// Status 2 is for a faulty command line or value. Status 1 is for the argument checks of a named
// routine, and these hold for GET_INF_DOBLE_PIPE whether it is named on the command line or called
// inside --eval. In every case standard output stays empty.
TEST(PoshostValues, RefusalsBeforeAnyRoutineRuns) {
  testenv::TempDir dir;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // part of standard error
  };
  // "12,5" fails because of the comma, 20240230 because February has no 30th day, and X[0] because
  // index 0 is refused.
  const std::vector<Case> cases = {
      {{}, 2, "falta la rutina"},
      {{"--set", "X=n:12,5", "--eval", "X"}, 2, "no es un número"},
      {{"--set", "X=d:20240230", "--eval", "X"}, 2, "no es una fecha"},
      {{"--set", "X=l:quizas", "--eval", "X"}, 2, "no es un lógico"},
      {{"--set", "X[0]=n:1", "--eval", "1"}, 2, "índice"},
      {{"--set", "=1", "--eval", "1"}, 2, "VAR=VALOR"},
      {{"NO_EXISTE"}, 2, "rutina desconocida: NO_EXISTE"},
      {{"--use", "no_hay", "--eval", "1"}, 2, "no_hay: no existe la tabla"},
      {{"--bogus", "x"}, 2, "opción desconocida"},
      {{"--eval", "1", "suelto"}, 2, "argumento de más"},
      {{"GET_INF_DOBLE_PIPE", "n:1", "n:2"}, 1, "el argumento 1 (texto) debe ser carácter"},
      {{"GET_INF_DOBLE_PIPE", "abc"}, 1, "falta el argumento 2 (campo)"},
      {{"GET_INF_DOBLE_PIPE", "a", "n:1", "x"}, 1, "a lo sumo 2 argumento(s)"},
      {{"--eval", "GET_INF_DOBLE_PIPE('a')"}, 1, "falta el argumento 2"},
  };
  for (const Case& c : cases) {
    PosRun r = poshost(dir.path(), c.args);
    EXPECT_EQ(r.status, c.status) << r.all();
    // The check looks for a part of standard error, so a message may carry more text around the
    // expected words.
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.err << "\n" << r.all();
    EXPECT_EQ(r.out, "");
  }
}

TEST(PoshostTables, UseOpensSharedWithTheProductionBagAndSelectsTheLast) {
  testenv::TempDir dir;
  const std::vector<FieldDef> f = {{"CODIGO", 'N', 7, 0}, {"NOMBRE", 'C', 20, 0}};
  // Table uno is written with codes 30, 10, 20 in that physical order, with a bag uno.cdx whose
  // tag orders by str(codigo,7). Table dos has one record and no bag.
  writeTable(dir.path(), "uno", f,
             {{{"CODIGO", Value::number(30)}, {"NOMBRE", Value::text("tercero")}},
              {{"CODIGO", Value::number(10)}, {"NOMBRE", Value::text("primero")}},
              {{"CODIGO", Value::number(20)}, {"NOMBRE", Value::text("segundo")}}},
             {{"uno", {{"codigo", "str(codigo,7)"}}}});
  writeTable(dir.path(), "dos", f, {{{"CODIGO", Value::number(5)}}});
  // "dos=otra" opens dos under the alias OTRA. The last --use stays selected, so ALIAS() is OTRA
  // and SELECT() is 2. UNO->NOMBRE is "primero" because the bag's order puts code 10, record 2,
  // first.
  PosRun r =
      poshost(dir.path(), {"--use", "uno", "--use", "dos=otra", "--eval", "ALIAS()", "--eval",
                           "SELECT()", "--eval", "UNO->NOMBRE", "--eval", "OTRA->CODIGO"});
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_EQ(r.out, "OTRA\n2\nprimero\n5\n");
  // The first table alone: selected, first record in its bag's order.
  r = poshost(dir.path(), {"--use", "UNO.DBF", "--eval", "RECNO()", "--eval", "ALIAS()"});
  // "UNO.DBF", in upper case and with its extension, still opens uno. RECNO() is 2, the record
  // with code 10, which comes first in the bag's order.
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_EQ(r.out, "2\nUNO\n");

  // Held for itself by another program: nothing runs (status 3).
  {
    // k lives until the end of the block, so its exclusive open of dos is held for the whole
    // poshost run and is released afterwards.
    Ctx k(dir.path());
    ASSERT_TRUE(k.c.areas().current().use("dos", {}, tables::OpenMode::Exclusive));
    r = poshost(dir.path(), {"--use", "dos", "--eval", "1"});
    // Status 3 keeps a table held by another program apart from the refusals of the command line
    // (2) and of a routine's arguments (1).
    EXPECT_EQ(r.status, 3) << r.all();
    EXPECT_NE(r.err.find("uso exclusivo"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST(PoshostHooks, StandInsRecordTheirCallsAndGiveTheAnswersAsked) {
  testenv::TempDir dir;
  writeTable(dir.path(), "reg_afi", {{"CODCLI", 'N', 8, 0}, {"NOMBRE", 'C', 30, 0}},
             {{{"CODCLI", Value::number(12)}}, {{"CODCLI", Value::number(40)}}});
  PosRun r = poshost(dir.path(), {"--journal", "j.txt", "--answer", "MANDA_MAIL=n:7", "--answer",
                                  "WIN_GETOPENFILENAME=inv1.xls", "--eval",
                                  "MANDA_MAIL('a.xls','Varios (Tarvel)')", "--eval",
                                  "WIN_GETOPENFILENAME('Tarvel Abrir')", "--eval", "MOVS_CLI(12)",
                                  "--eval", "OK_CLI(40)", "--eval", "OK_CLI(13)"});
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_EQ(r.out, "7\ninv1.xls\n0\n.T.\n.F.\n");
  // The journal gets one line per call, in call order: the routine's name, then each argument,
  // joined by '|'.
  EXPECT_EQ(readFile(dir.file("j.txt")),
            "MANDA_MAIL|a.xls|Varios (Tarvel)\nWIN_GETOPENFILENAME|Tarvel Abrir\nMOVS_CLI|12\n"
            "OK_CLI|40\nOK_CLI|13\n");
  // Without a register every code is free.
  fs::remove(dir.file("reg_afi.dbf"));
  // With reg_afi.dbf deleted, the same code 40 that gave .T. above now gives .F.
  r = poshost(dir.path(), {"--eval", "OK_CLI(40)"});
  EXPECT_EQ(r.out, ".F.\n") << r.all();
}

TEST(PoshostForm, OneFieldFormEditsTheVariable) {
  testenv::TempDir dir;
  // NOMBRE starts as ten blanks, and FORM is given the name in lower case yet still edits NOMBRE.
  // The typed text replaces the blanks.
  PosRun r =
      poshost(dir.path(), {"--set", "NOMBRE=c:          ", "FORM", "nombre", "--show", "NOMBRE"},
              withKeys("Pérez{Enter}"));
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_EQ(r.out, "NOMBRE=Pérez\n");
  // Rows are counted from 0, so this checks the twelfth screen line.
  EXPECT_NE(r.row(11).find("NOMBRE: Pérez"), std::string::npos) << r.screen;
  // Esc leaves the value as it was.
  r = poshost(dir.path(), {"--set", "NOMBRE=c:abc", "FORM", "NOMBRE", "--show", "NOMBRE"},
              withKeys("xy{Esc}"));
  // Esc throws away the typed "xy", so NOMBRE keeps abc.
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_EQ(r.out, "NOMBRE=abc\n");
}

}  // namespace
