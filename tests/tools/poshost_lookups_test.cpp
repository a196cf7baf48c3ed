// Field lookup lists through poshost: F1 on a form field opens the list of
// its table, typed letters search it (Backspace takes one back), Enter types
// the value into the field, Esc types nothing; a missing table is said and
// F1 stays bound; filters from the host's values hold them as values (a
// quote cannot change the condition); the plan groups' DATOS is written
// only when the host gives it; the accounts' order switch and sub-account
// search; the drug list printed; the field-list table's choice kept.
#include "tests/apps/small_tools_fixture.h"
#include "tests/tools/poshost_fixture.h"

namespace {

using namespace posfix;

struct Till {
  testenv::TempDir dir;
  std::string data = dir.file("datos");
  Till() {
    fs::create_directories(data);
    auto cust = [](double code, const char* name, const char* doc) {
      return Row{{"CODCLI", Value::number(code)},
                 {"NOMBRE", Value::text(name)},
                 {"DIR", Value::text("CALLE " + std::to_string(int(code)))},
                 {"DOCUMENTO", Value::text(doc)}};
    };
    writeTable(data, "reg_afi",
               {{"CODCLI", 'N', 6, 0},
                {"NOMBRE", 'C', 40, 0},
                {"DIR", 'C', 40, 0},
                {"DOCUMENTO", 'C', 20, 0},
                {"TEL", 'C', 20, 0},
                {"OS1", 'N', 4, 0},
                {"AF_OS1", 'C', 20, 0}},
               {cust(121, "ALVAREZ JUAN", "20111222"), cust(123, "GARCIA ANA", "30222333"),
                cust(124, "GARCIA LUIS", "30222444"), cust(125, "GOMEZ PEDRO", "18000111")},
               {{"reg_afi2", {{{"reg_afi2", "upper(nombre)"}}}},
                {"reg_afi4", {{{"reg_afi4", "codcli"}}}}});
  }
  PosRun run(const std::vector<std::string>& args, const std::string& keys) {
    RunOptions o = withKeys(keys);
    o.env["BRANCHDB_DOS_ROOT"] = data;
    return poshost(data, args, o);
  }
};

TEST(PoshostLookups, CustomerFoundByTypingItsNameIsTypedIntoTheField) {
  Till t;
  // GOM, two letters back ("G"): the first name with G; Enter takes it.
  PosRun r =
      t.run({"FORM", "CODCLI2", "--show", "CODCLI2"}, "{F1}GOM{Dump}{BS}{BS}{Dump}{Enter}{Enter}");
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_EQ(r.out, "CODCLI2=123\n");
  const std::string first = r.screen.substr(0, r.screen.find("\f\n"));
  // The list: a double frame on rows 9 to 21, the headings, the search text on row 24.
  EXPECT_NE(first.find("╔═══"), std::string::npos) << first;
  EXPECT_NE(first.find("GOMEZ PEDRO"), std::string::npos) << first;
  EXPECT_NE(first.find("GOM"), std::string::npos);
  // The list goes away, the form's screen stays.
  EXPECT_EQ(r.lastScreen().find("GARCIA"), std::string::npos) << r.lastScreen();
  EXPECT_NE(r.lastScreen().find("CODCLI2:"), std::string::npos) << r.lastScreen();
}

TEST(PoshostLookups, EscTypesNothing) {
  Till t;
  PosRun r = t.run({"--set", "CODCLI2=c:77", "FORM", "CODCLI2", "--show", "CODCLI2"},
                   "{F1}{Down}{Down}{Esc}{Enter}");
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_EQ(r.out, "CODCLI2=77\n");
}

TEST(PoshostLookups, MissingTableIsSaidAndTheKeyStaysBound) {
  Till t;
  PosRun r = t.run({"--set", "GRUPO2=c:G1", "FORM", "GRUPO2", "--show", "GRUPO2"},
                   "{F1}{Dump}{Enter}{F1}{Dump}{Enter}{Enter}");
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_EQ(r.out, "GRUPO2=G1\n");
  EXPECT_EQ(std::count(r.screen.begin(), r.screen.end(), '\f'), 2);
  size_t first = r.screen.find("Imposible Abrir el Archivo grupos: No Existe");
  ASSERT_NE(first, std::string::npos) << r.screen;
  EXPECT_NE(r.screen.find("Imposible Abrir el Archivo grupos: No Existe", first + 1),
            std::string::npos)
      << r.screen;
}

TEST(PoshostLookups, FilterValuesStayValues) {
  Till t;
  const std::string odd = "30-1'2\"3] .OR. .T.";
  writeTable(t.data, "glns", {{"GLN", 'C', 13, 0}, {"CUIT", 'C', 20, 0}, {"NOMBRE", 'C', 30, 0}},
             {{{"GLN", Value::text("7790000000011")},
               {"CUIT", Value::text("30-99999999-0")},
               {"NOMBRE", Value::text("OTRO PROVEEDOR")}},
              {{"GLN", Value::text("7790000000028")},
               {"CUIT", Value::text(odd)},
               {"NOMBRE", Value::text("EL PROVEEDOR")}}},
             {{"glns", {{{"gln", "gln"}}}}});
  const std::string before = readFile(t.data + "/glns.dbf");
  PosRun r = t.run({"--set", "CUIT2=c:" + odd, "FORM", "GLN_PROV2", "--show", "GLN_PROV2"},
                   "{F1}{Dump}{Enter}{Enter}");
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_EQ(r.out, "GLN_PROV2=7790000000028\n");
  EXPECT_NE(r.screen.find("7790000000028"), std::string::npos) << r.screen;
  EXPECT_EQ(r.screen.find("7790000000011"), std::string::npos) << r.screen;
  EXPECT_EQ(readFile(t.data + "/glns.dbf"), before);
  // A value that is no supplier's lists nothing and types nothing.
  r = t.run({"--set", "CUIT2=c:' .OR. '1'='1", "--set", "GLN_PROV2=c:x", "FORM", "GLN_PROV2",
             "--show", "GLN_PROV2"},
            "{F1}{Enter}");
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_EQ(r.out, "GLN_PROV2=x\n");
}

TEST(PoshostLookups, PlanGroupsWrittenOnlyWhenTheHostGivesThem) {
  Till t;
  writeTable(t.data, "grup_liq", {{"NOMBRE", 'C', 20, 0}, {"DATOS", 'C', 60, 0}},
             {{{"NOMBRE", Value::text("AMBULATORIO")}, {"DATOS", Value::text("0001,0232")}}});
  PosRun r = t.run({"FORM", "GRUPO_L", "--show", "GRUPO_L"}, "{F1}{Enter}{Enter}");
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_EQ(r.out, "GRUPO_L=AMBULATORIO\n");
  EXPECT_EQ(trimmed(readTable(t.data, "grup_liq")[0].at("DATOS")), "0001,0232");
  r = t.run({"--answer", "FIX_G_LIQS=c:0001,0232,5249", "FORM", "GRUPO_L"}, "{F1}{Enter}{Enter}");
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_EQ(trimmed(readTable(t.data, "grup_liq")[0].at("DATOS")), "0001,0232,5249");
}

TEST(PoshostLookups, AccountsSwitchOrderAndSeekAccountPlusSubAccount) {
  Till t;
  auto acc = [](const char* cuenta, double sub, const char* name) {
    return Row{{"CUENTA", Value::text(cuenta)},
               {"SUBCTA", Value::number(sub)},
               {"NOMBRE", Value::text(name)}};
  };
  writeTable(
      t.data, "cta_enc", {{"CUENTA", 'C', 6, 0}, {"SUBCTA", 'N', 8, 0}, {"NOMBRE", 'C', 40, 0}},
      {acc("1234", 3, "ZAPATA TRES"), acc("1234", 5, "YACOBI CINCO"), acc("9000", 1, "ALONSO")},
      {{"cta_enc1", {{{"cta_enc1", "cuenta+str(subcta,8)"}}}},
       {"cta_enc2", {{{"cta_enc2", "upper(nombre)"}}}}});
  PosRun r =
      t.run({"FORM", "CUENTA2", "--show", "CUENTA2"}, "{F1}{Dump}{F3}1234+5{Dump}{Enter}{Enter}");
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_EQ(r.out, "CUENTA2=1234\n");
  const std::vector<std::string> parts = [&] {
    std::vector<std::string> v;
    size_t s = 0;
    for (size_t ff; (ff = r.screen.find("\f\n", s)) != std::string::npos; s = ff + 2)
      v.push_back(r.screen.substr(s, ff - s));
    return v;
  }();
  ASSERT_GE(parts.size(), 2u);
  // By name first (ALONSO on top), then by account: the search puts 1234/5 first.
  auto row = [](const std::string& screen, int n) {
    std::istringstream in(screen);
    std::string line;
    for (int i = 0; std::getline(in, line); ++i)
      if (i == n) return line;
    return std::string();
  };
  EXPECT_NE(row(parts[0], 11).find("ALONSO"), std::string::npos) << parts[0];
  EXPECT_NE(parts[0].find("Orden: Nombre    F3: Cambia"), std::string::npos) << parts[0];
  EXPECT_NE(row(parts[1], 11).find("YACOBI CINCO"), std::string::npos) << parts[1];
  EXPECT_NE(parts[1].find("Orden: Cuenta + Sub-Cuenta    F3: Cambia"), std::string::npos);
  EXPECT_NE(parts[1].find("1234+5"), std::string::npos);
}

TEST(PoshostLookups, DrugListPrintedAndFieldListKept) {
  Till t;
  writeTable(t.data, "vadetmp",
             {{"DESCRIP", 'C', 30, 0},
              {"DESCU", 'N', 6, 2},
              {"RECAR", 'N', 6, 2},
              {"MONTOF", 'N', 10, 2},
              {"ESTADO", 'C', 1, 0},
              {"CODIGO", 'N', 7, 0},
              {"STOCK", 'N', 5, 0},
              {"LABORA", 'C', 30, 0}},
             {{{"DESCRIP", Value::text("AMOXIDAL 500")},
               {"DESCU", Value::number(40)},
               {"ESTADO", Value::text("A")},
               {"CODIGO", Value::number(1234)},
               {"STOCK", Value::number(3)},
               {"LABORA", Value::text("ROEMMERS LABORATORIO ARGENTINO")}}});
  PosRun r = t.run({"--journal", "journal.txt", "LAB8", "VADEVI"}, "{F12}S{Enter}{Esc}");
  ASSERT_EQ(r.status, 0) << r.all();
  const std::string printed = readFile(t.data + "/lista.prn");
  EXPECT_NE(printed.find("Vadem\x82"
                         "cum de Inclusiones de "),
            std::string::npos)
      << printed;
  const std::string line = "AMOXIDAL 500" + std::string(22, ' ') + "40.000" + std::string(5, ' ') +
                           "0.000" + std::string(5, ' ') + "0.000 A    1234     3 ROEMMERS LABORA";
  EXPECT_NE(printed.find(line + "\f"), std::string::npos) << printed;
  EXPECT_NE(printed.find('\f'), std::string::npos);
  EXPECT_NE(readFile(t.data + "/journal.txt").find("OPENXLIST"), std::string::npos);

  writeTable(t.data, "fla_stat", {{"CAMPO", 'C', 10, 0}, {"DESCRIP", 'C', 30, 0}},
             {{{"CAMPO", Value::text("ST_REAL")}, {"DESCRIP", Value::text("Stock")}},
              {{"CAMPO", Value::text("VENTAS_MES")}, {"DESCRIP", Value::text("Ventas")}}});
  r = t.run({"LAB8", "fla_stat", "--show", "LA_FLA"}, "{Down}{Enter}");
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_EQ(r.out, "LA_FLA=VENTAS_MES\n");
}

TEST(PoshostLookups, CustomerChosenThroughARealTerminal) {
  Till t;
  std::string out;
  // F1 (as the terminal sends it), "GAR", Enter in the list, Enter in the form.
  int status = stfix::runInPty(t.data, bin("poshost") + " FORM CODCLI2 --show CODCLI2",
                               "\033OPGAR\r\r", &out);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("CODCLI2=123\r\n"), std::string::npos) << out;
}

}  // namespace
