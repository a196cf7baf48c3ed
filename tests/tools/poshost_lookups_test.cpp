// Field lookup lists through poshost: F1 on a form field opens the list of
// its table, typed letters search it (Backspace takes one back), Enter types
// the value into the field, Esc types nothing; a missing table is said and
// F1 stays bound; filters from the host's values hold them as values (a
// quote cannot change the condition); the plan groups' DATOS is written
// only when the host gives it; the accounts' order switch and sub-account
// search, with the general balance beside the order; the drug list printed;
// the field-list table's choice kept; the insurer registers: a number
// already in the field is found (the list starts on it) or said unknown,
// and no physicians' register where the plan wants the number from the
// prescription.
#include "tests/apps/small_tools_fixture.h"
#include "tests/tools/poshost_fixture.h"
#include "toollib/ini.h"

namespace {

using namespace posfix;

struct Till {
  // data is initialised from dir, so dir must stay declared before data.
  testenv::TempDir dir;
  std::string data = dir.file("datos");
  Till() {
    fs::create_directories(data);
    // DIR is built from the code: 121 gives "CALLE 121".
    auto cust = [](double code, const char* name, const char* doc) {
      return Row{{"CODCLI", Value::number(code)},
                 {"NOMBRE", Value::text(name)},
                 {"DIR", Value::text("CALLE " + std::to_string(int(code)))},
                 {"DOCUMENTO", Value::text(doc)}};
    };
    // The two bags give two orders over the four customers, reg_afi2 by upper-case name and
    // reg_afi4 by code.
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
    // The run's working directory and BRANCHDB_DOS_ROOT are both the data folder, so the tables
    // written there are the ones poshost finds.
    RunOptions o = withKeys(keys);
    o.env["BRANCHDB_DOS_ROOT"] = data;
    return poshost(data, args, o);
  }
};

TEST(PoshostLookups, CustomerFoundByTypingItsNameIsTypedIntoTheField) {
  // F1 opens the customer list and GOM searches it. After the first dump, two Backspaces leave
  // "G", which is the first name starting with G in name order, code 123, and the second dump
  // follows. The first Enter types that code into the field, and the second ends the form.
  Till t;
  // GOM, two letters back ("G"): the first name with G; Enter takes it.
  PosRun r =
      t.run({"FORM", "CODCLI2", "--show", "CODCLI2"}, "{F1}GOM{Dump}{BS}{BS}{Dump}{Enter}{Enter}");
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_EQ(r.out, "CODCLI2=123\n");
  // Everything before the first "\f\n" is the dump taken right after GOM was typed.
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
  // The two Downs move inside the list. Esc closes it without typing, so the field keeps 77 and
  // the last Enter ends the form.
  PosRun r = t.run({"--set", "CODCLI2=c:77", "FORM", "CODCLI2", "--show", "CODCLI2"},
                   "{F1}{Down}{Down}{Esc}{Enter}");
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_EQ(r.out, "CODCLI2=77\n");
}

TEST(PoshostLookups, MissingTableIsSaidAndTheKeyStaysBound) {
  Till t;
  // No grupos table is written in this till. F1 shows the message, Enter takes it away, and F1
  // shows it again, proving the key is still bound after the first failure.
  PosRun r = t.run({"--set", "GRUPO2=c:G1", "FORM", "GRUPO2", "--show", "GRUPO2"},
                   "{F1}{Dump}{Enter}{F1}{Dump}{Enter}{Enter}");
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_EQ(r.out, "GRUPO2=G1\n");
  // Each dump ends with "\f\n", so two form feeds mean exactly two dumps.
  EXPECT_EQ(std::count(r.screen.begin(), r.screen.end(), '\f'), 2);
  size_t first = r.screen.find("Imposible Abrir el Archivo grupos: No Existe");
  ASSERT_NE(first, std::string::npos) << r.screen;
  EXPECT_NE(r.screen.find("Imposible Abrir el Archivo grupos: No Existe", first + 1),
            std::string::npos)
      << r.screen;
}

TEST(PoshostLookups, FilterValuesStayValues) {
  Till t;
  // odd holds a single quote, a double quote, a bracket and ".OR. .T.". Were it pasted into a
  // filter's text, it would change the condition. The test expects it to be compared only as a
  // CUIT value.
  const std::string odd = "30-1'2\"3] .OR. .T.";
  writeTable(t.data, "glns", {{"GLN", 'C', 13, 0}, {"CUIT", 'C', 20, 0}, {"NOMBRE", 'C', 30, 0}},
             {{{"GLN", Value::text("7790000000011")},
               {"CUIT", Value::text("30-99999999-0")},
               {"NOMBRE", Value::text("OTRO PROVEEDOR")}},
              {{"GLN", Value::text("7790000000028")},
               {"CUIT", Value::text(odd)},
               {"NOMBRE", Value::text("EL PROVEEDOR")}}},
             {{"glns", {{{"gln", "gln"}}}}});
  // The file's bytes are kept so they can be compared after the run, showing that the lookup wrote
  // nothing to glns.dbf.
  const std::string before = readFile(t.data + "/glns.dbf");
  PosRun r = t.run({"--set", "CUIT2=c:" + odd, "FORM", "GLN_PROV2", "--show", "GLN_PROV2"},
                   "{F1}{Dump}{Enter}{Enter}");
  ASSERT_EQ(r.status, 0) << r.all();
  // Only the supplier whose CUIT is exactly odd is listed, so Enter types its GLN, and the other
  // GLN never appears on the screen.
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
  // readTable's [0] is the only record of grup_liq. Without an answer for FIX_G_LIQS, DATOS keeps
  // its written text.
  EXPECT_EQ(trimmed(readTable(t.data, "grup_liq")[0].at("DATOS")), "0001,0232");
  // Given --answer, the text of FIX_G_LIQS's answer is written into DATOS.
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
  // There are two orders: cta_enc1 by account plus an eight-wide sub-account, and cta_enc2 by
  // upper-case name.
  writeTable(
      t.data, "cta_enc", {{"CUENTA", 'C', 6, 0}, {"SUBCTA", 'N', 8, 0}, {"NOMBRE", 'C', 40, 0}},
      {acc("1234", 3, "ZAPATA TRES"), acc("1234", 5, "YACOBI CINCO"), acc("9000", 1, "ALONSO")},
      {{"cta_enc1", {{{"cta_enc1", "cuenta+str(subcta,8)"}}}},
       {"cta_enc2", {{{"cta_enc2", "upper(nombre)"}}}}});
  // The list opens in name order. F3 switches it to account order, and "1234+5" searches account
  // 1234 with sub-account 5. Enter then types only the account, 1234, into the field.
  PosRun r =
      t.run({"FORM", "CUENTA2", "--show", "CUENTA2"}, "{F1}{Dump}{F3}1234+5{Dump}{Enter}{Enter}");
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_EQ(r.out, "CUENTA2=1234\n");
  // The screen is cut at each "\f\n", the same way dumps() does below. Text after the last marker
  // is left out.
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
  // In name order, the 9000 account's name is first in the alphabet, so it sits on row 11, the
  // list's top row here.
  EXPECT_NE(row(parts[0], 11).find("ALONSO"), std::string::npos) << parts[0];
  EXPECT_NE(parts[0].find("Orden: Nombre    F3: Cambia"), std::string::npos) << parts[0];
  // After the search, the record of 1234 with sub-account 5 is on the top row, ahead of 1234 with
  // sub-account 3.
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
  // F12 prints the list and S confirms. The Enter and Esc keys that follow close it. The print
  // goes to lista.prn in the data folder.
  PosRun r = t.run({"--journal", "journal.txt", "LAB8", "VADEVI"}, "{F12}S{Enter}{Esc}");
  ASSERT_EQ(r.status, 0) << r.all();
  const std::string printed = readFile(t.data + "/lista.prn");
  EXPECT_NE(printed.find("Vadem\x82"
                         "cum de Inclusiones de "),
            std::string::npos)
      << printed;
  // The expected printed line: the 12-character description padded with 22 blanks fills 34
  // columns. Numbers print with three decimals, so DESCU 40 shows "40.000", and the unset RECAR
  // and MONTOF show "0.000". LABORA is cut to its first 15 characters. A form feed follows right
  // after the line.
  const std::string line = "AMOXIDAL 500" + std::string(22, ' ') + "40.000" + std::string(5, ' ') +
                           "0.000" + std::string(5, ' ') + "0.000 A    1234     3 ROEMMERS LABORA";
  EXPECT_NE(printed.find(line + "\f"), std::string::npos) << printed;
  EXPECT_NE(printed.find('\f'), std::string::npos);
  EXPECT_NE(readFile(t.data + "/journal.txt").find("OPENXLIST"), std::string::npos);

  writeTable(t.data, "fla_stat", {{"CAMPO", 'C', 10, 0}, {"DESCRIP", 'C', 30, 0}},
             {{{"CAMPO", Value::text("ST_REAL")}, {"DESCRIP", Value::text("Stock")}},
              {{"CAMPO", Value::text("VENTAS_MES")}, {"DESCRIP", Value::text("Ventas")}}});
  // Down moves to the second row of fla_stat and Enter takes it, so LA_FLA gets that row's CAMPO.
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
  // The program's output comes back through the terminal, so its line ends in "\r\n".
  EXPECT_NE(out.find("CODCLI2=123\r\n"), std::string::npos) << out;
}

// The screens dumped by a run, in order.
std::vector<std::string> dumps(const std::string& screen) {
  // Each dump ends with "\f\n", so the text after the last marker, the final screen, is not
  // returned. Without any dump the vector is empty.
  std::vector<std::string> v;
  size_t s = 0;
  for (size_t ff; (ff = screen.find("\f\n", s)) != std::string::npos; s = ff + 2)
    v.push_back(screen.substr(s, ff - s));
  return v;
}

std::string rowOf(const std::string& screen, int n) {
  // n counts from 0, and a row past the end gives "".
  std::istringstream in(screen);
  std::string line;
  for (int i = 0; std::getline(in, line); ++i)
    if (i == n) return line;
  return std::string();
}

// A till with an insurer plan and its registers: affiliates (own bag, by
// number then by name), the common affiliates' register (plan code in 4 and
// number), physicians (national and provincial numbers, no order) and the
// common physicians' register.
struct InsurerTill : Till {
  explicit InsurerTill(const char* licenceWords = "NAC PRO", const char* tipo = "N",
                       const char* comen2 = "") {
    // liquida has one plan, code 12. Its TIPO, COMEN2 and FAM_ADVE come from the constructor's
    // arguments, so a case can change what the plan asks for.
    writeTable(data, "liquida",
               {{"CODIGO", 'N', 4, 0},
                {"DESCRIP", 'C', 30, 0},
                {"TIPO", 'C', 1, 0},
                {"COMEN2", 'C', 60, 0},
                {"PAD_AFI", 'C', 12, 0},
                {"PAD_MED", 'C', 12, 0},
                {"FAM_ADVE", 'C', 80, 0}},
               {{{"CODIGO", Value::number(12)},
                 {"DESCRIP", Value::text("PAMI AMBULATORIO")},
                 {"TIPO", Value::text(tipo)},
                 {"COMEN2", Value::text(comen2)},
                 {"PAD_AFI", Value::text("PAMI/O")},
                 {"PAD_MED", Value::text("MEDPAMI/I")},
                 {"FAM_ADVE", Value::text(licenceWords)}}});
    auto afi = [](const char* num, const char* name) {
      return Row{{"NUM_AFI", Value::text(num)}, {"NOM_AFI", Value::text(name)}};
    };
    const std::vector<FieldDef> afiFields = {{"NUM_AFI", 'C', 20, 0}, {"NOM_AFI", 'C', 40, 0}};
    // Affiliates' registers sit under tvl/afiliado, one file per register. The tests expect the
    // name before the slash in the plan's PAD_AFI, or in the host's COS_L_PADR, to pick the file.
    const std::string afiDir = data + "/tvl/afiliado";
    fs::create_directories(afiDir);
    // "150" is a prefix of a number that is there, but no number itself.
    writeTable(afiDir, "PAMI", afiFields,
               {afi("100/00", "ROSA PAZ"), afi("1500/01", "ELSA RIOS"), afi("200/00", "ANA SOSA")},
               {{"PAMI", {{{"num_afi", "num_afi"}, {"nom_afi", "upper(nom_afi)"}}}}});
    writeTable(afiDir, "IOMA", afiFields, {afi("7/7", "OTRA OBRA"), afi("8/8", "OTRO PLAN")},
               {{"IOMA", {{{"num_afi", "num_afi"}}}}});
    // LIQ is the plan code in four digits, so "0012" rows belong to plan 12 and the "0011" row to
    // another plan. The bag orders by liq+num_afi.
    writeTable(data, "af_item",
               {{"LIQ", 'C', 4, 0}, {"NUM_AFI", 'C', 20, 0}, {"NOM_AFI", 'C', 40, 0}},
               {{{"LIQ", Value::text("0011")},
                 {"NUM_AFI", Value::text("400")},
                 {"NOM_AFI", Value::text("DE OTRO PLAN")}},
                {{"LIQ", Value::text("0012")},
                 {"NUM_AFI", Value::text("100")},
                 {"NOM_AFI", Value::text("COMUN UNO")}},
                {{"LIQ", Value::text("0012")},
                 {"NUM_AFI", Value::text("300")},
                 {"NOM_AFI", Value::text("COMUN TRES")}}},
               {{"af_item", {{{"af_item", "liq+num_afi"}}}}});
    const std::string medDir = data + "/tvl/medicos";
    fs::create_directories(medDir);
    auto med = [](const char* name, const char* nac, const char* pro) {
      return Row{{"NOMBRE", Value::text(name)},
                 {"MAT_NAC", Value::text(nac)},
                 {"MAT_PRO", Value::text(pro)}};
    };
    // The physicians' register has no bag, so its list keeps the written order: 1111, 2222, 3333.
    writeTable(medDir, "MEDPAMI",
               {{"NOMBRE", 'C', 30, 0}, {"MAT_NAC", 'C', 10, 0}, {"MAT_PRO", 'C', 10, 0}},
               {med("DR LOPEZ", "1111", "9001"), med("DRA MARTI", "2222", "9002"),
                med("DR NUNEZ", "3333", "9003")});
    // The common physicians' register is ordered by its bag on mat_nac.
    writeTable(data, "me_item", {{"NOMBRE", 'C', 30, 0}, {"MAT_NAC", 'C', 10, 0}},
               {{{"NOMBRE", Value::text("DR COMUN A")}, {"MAT_NAC", Value::text("4444")}},
                {{"NOMBRE", Value::text("DR COMUN B")}, {"MAT_NAC", Value::text("5555")}}},
               {{"me_item", {{{"me_item", "mat_nac"}}}}});
  }
  PosRun form(const std::string& field, const std::string& before, const std::string& keys,
              std::vector<std::string> sets = {}) {
    // liquida is opened first, and any extra --set values come before the field's own --set.
    std::vector<std::string> args = {"--use", "liquida"};
    for (const std::string& s : sets) args.insert(args.end(), {"--set", s});
    std::string value = before;
    // The field is padded to 20 characters: "200/00" becomes itself plus 14 blanks. A blank
    // "before" becomes 20 blanks.
    value.resize(20, ' ');
    args.insert(args.end(), {"--set", field + "=c:" + value, "FORM", field, "--show", field});
    return run(args, keys);
  }
};

TEST(PoshostLookups, NumberAlreadyInTheFieldIsFoundInTheRegisterOrSaidUnknown) {
  const std::string noAffiliate = "Afiliado Inexistente!";
  const std::string noLicence = "Matrícula Inexistente!";
  struct Case {
    const char* what;
    const char* licenceWords;  // the plan's: which physicians' number is typed
    std::string field, before, keys;
    std::vector<std::string> sets;
    // Set when the case expects the not-found message. When it is empty, the case expects the list
    // instead.
    std::string said;    // the message shown before the list ("" none)
    // The names are checked from row 10 downward, one per line of this text.
    std::string onTop;   // else the names on the list's first rows, one a line
    std::string result;  // the field afterwards, trimmed
  };
  // A known number: no message, the list starts on it, Enter types it. An
  // unknown one: the message (Enter takes it away), the list from the top,
  // Esc leaves the field as it was.
  const std::vector<Case> cases = {
      {"affiliate known",
       "NAC PRO",
       "NROAFI2",
       "200/00",
       "{F1}{Dump}{Enter}{Enter}",
       {},
       "",
       "ANA SOSA",
       "200/00"},
      {"affiliate known by F2, the list by name",
       "NAC PRO",
       "NROAFI2",
       "1500/01",
       "{F2}{Dump}{Enter}{Enter}",
       {},
       "",
       "ELSA RIOS\nROSA PAZ",
       "1500/01"},
      {"affiliate prefix of another's number",
       "NAC PRO",
       "NROAFI2",
       "150",
       "{F1}{Dump}{Enter}{Esc}{Enter}",
       {},
       noAffiliate,
       "",
       "150"},
      {"affiliate unknown, second field",
       "NAC PRO",
       "NROAFI22",
       "999",
       "{F1}{Dump}{Enter}{Esc}{Enter}",
       {},
       noAffiliate,
       "",
       "999"},
      {"affiliate of the register named by the host",
       "NAC PRO",
       "NROAFI32",
       "8/8",
       "{F1}{Dump}{Enter}{Enter}",
       {"COS_L_PADR=c:IOMA/I"},
       "",
       "OTRO PLAN",
       "8/8"},
      {"affiliate of the plan's register, not the host's",
       "NAC PRO",
       "NROAFI32",
       "200/00",
       "{F1}{Dump}{Enter}{Esc}{Enter}",
       {"COS_L_PADR=c:IOMA/I"},
       noAffiliate,
       "",
       "200/00"},
      {"common register: the plan's affiliate",
       "NAC PRO",
       "NROAFI22",
       "300",
       "{F3}{Dump}{Enter}{Enter}",
       {},
       "",
       "COMUN TRES",
       "300"},
      {"common register: another plan's affiliate only",
       "NAC PRO",
       "NROAFI22",
       "400",
       "{F3}{Dump}{Enter}{Esc}{Enter}",
       {},
       noAffiliate,
       "",
       "400"},
      {"blank field: no search",
       "NAC PRO",
       "NROAFI22",
       "",
       "{F1}{Dump}{Esc}{Enter}",
       {},
       "",
       "ROSA PAZ\nELSA RIOS",
       ""},
      {"physician by national number",
       "NAC PRO",
       "MATRIC2",
       "2222",
       "{F1}{Dump}{Enter}{Enter}",
       {},
       "",
       "DRA MARTI",
       "2222"},
      {"physician: a provincial number where the plan wants the national",
       "NAC PRO",
       "MATRIC2",
       "9002",
       "{F1}{Dump}{Enter}{Esc}{Enter}",
       {},
       noLicence,
       "",
       "9002"},
      {"physician by provincial number",
       "PROV NACI",
       "MATRIC2",
       "9003",
       "{F1}{Dump}{Enter}{Enter}",
       {},
       "",
       "DR NUNEZ",
       "9003"},
      {"physician unknown",
       "PROV NACI",
       "MATRIC2",
       "3333",
       "{F1}{Dump}{Enter}{Esc}{Enter}",
       {},
       noLicence,
       "",
       "3333"},
      {"common physicians' register",
       "NAC PRO",
       "MATRIC2",
       "5555",
       "{F3}{Dump}{Enter}{Enter}",
       {},
       "",
       "DR COMUN B",
       "5555"},
  };
  // Each case builds its own InsurerTill in a fresh temporary directory, so the tables never carry
  // over between cases.
  for (const Case& c : cases) {
    InsurerTill t(c.licenceWords);
    PosRun r = t.form(c.field, c.before, c.keys, c.sets);
    ASSERT_EQ(r.status, 0) << c.what << "\n" << r.all();
    EXPECT_EQ(r.out, c.field + "=" + c.result + "\n") << c.what << "\n" << r.screen;
    const std::vector<std::string> shots = dumps(r.screen);
    ASSERT_FALSE(shots.empty()) << c.what;
    if (c.said.empty()) {
      // No message: the dump is the list, starting on the number's record.
      EXPECT_EQ(r.screen.find("Inexistente"), std::string::npos) << c.what << "\n" << r.screen;
      std::istringstream names(c.onTop);
      // Row 10 is the list's first row. With "1500/01" and F2, the list by name starts on the
      // found record, so the name after it follows, even though a name earlier in the alphabet
      // exists. With a blank field, the list starts from the top in number order, where "100/00"
      // comes before "1500/01".
      int row = 10;
      for (std::string name; std::getline(names, name); ++row)
        EXPECT_NE(rowOf(shots[0], row).find(name), std::string::npos) << c.what << "\n" << shots[0];
    } else {
      // Only the first dump is checked for the message, since it was taken right after the opener
      // key.
      EXPECT_NE(shots[0].find(c.said), std::string::npos) << c.what << "\n" << shots[0];
    }
  }
}

TEST(PoshostLookups, PhysiciansRegisterWithheldWhenThePrescriptionMustGiveTheNumber) {
  struct Case {
    const char* what;
    std::vector<dazad::IniEntry> settings;
    const char* tipo;
    const char* comen2;
    std::string opener;
    std::string result;  // "": the register withheld, the field left blank
  };
  // The register is withheld only when OBLI_MATRI is "S", the plan's TIPO is "S" and COMEN2 does
  // not say NO_MATRI. Even then, F3 still opens the common register. Down picks the second
  // physician: 2222 in written order, or 5555 in mat_nac order.
  const std::vector<Case> cases = {
      {"licence required, obli_matri S", {{"OBLI_MATRI", 0, "S"}}, "S", "", "{F1}", ""},
      {"licence required by another obli_matri value",
       {{"OBLI_MATRI", 0, "X"}},
       "S",
       "",
       "{F1}",
       "2222"},
      {"obli_matri S, plan type not concerned", {{"OBLI_MATRI", 0, "S"}}, "N", "", "{F1}", "2222"},
      {"obli_matri S, plan exempt", {{"OBLI_MATRI", 0, "S"}}, "S", "NO_MATRI", "{F1}", "2222"},
      {"no obli_matri", {}, "S", "", "{F1}", "2222"},
      {"licence required: the common register still by F3",
       {{"OBLI_MATRI", 0, "S"}},
       "S",
       "",
       "{F3}",
       "5555"},
  };
  for (const Case& c : cases) {
    InsurerTill t("NAC PRO", c.tipo, c.comen2);
    {
      // createIniTable runs while a context on t.data is active. k is destroyed before poshost
      // starts.
      Ctx k(t.data);
      dazad::createIniTable(t.data, c.settings);
    }
    // Listed: Down and Enter take the second physician; withheld: the
    // message (Down takes it away) and the field stays blank.
    PosRun r = t.form("MATRIC2", "", c.opener + "{Dump}{Down}{Enter}{Enter}");
    ASSERT_EQ(r.status, 0) << c.what << "\n" << r.all();
    EXPECT_EQ(r.out, "MATRIC2=" + c.result + "\n") << c.what << "\n" << r.screen;
    const std::string first = dumps(r.screen).at(0);
    // The message must appear exactly when the case expects a blank field, and never otherwise.
    EXPECT_EQ(first.find("No Hay Padrón Disponible!") != std::string::npos, c.result.empty())
        << c.what << "\n"
        << first;
  }
}

TEST(PoshostLookups, AccountListShowsTheGeneralBalanceBesideTheOrder) {
  struct Case {
    const char* what;
    std::vector<FieldDef> fields;  // of ctax (none: no ctax)
    std::vector<double> balances;
    std::string byName, byAccount;  // row 23 in each order
  };
  // tail sits between the order text and the sum, which is right-aligned in 12 columns. In account
  // order the line fills 40 + 12 + 16 + 12 = 80 columns.
  const std::string tail = std::string(12, ' ') + "Saldo General $ ";
  const std::vector<FieldDef> withSaldo = {{"CUENTA", 'C', 6, 0}, {"SALDO", 'N', 12, 2}};
  const std::vector<Case> cases = {
      // Cents and a debit added up.
      {"balances summed",
       withSaldo,
       {1234567.89, 0.10, 0.20, -250.05, 0.01},
       std::string(6, ' ') + "Orden: Nombre    F3: Cambia" + tail + "  1234318.15",
       "Orden: Cuenta + Sub-Cuenta    F3: Cambia" + tail + "  1234318.15"},
      {"empty ctax",
       withSaldo,
       {},
       std::string(6, ' ') + "Orden: Nombre    F3: Cambia" + tail + "        0.00",
       "Orden: Cuenta + Sub-Cuenta    F3: Cambia" + tail + "        0.00"},
      {"no ctax",
       {},
       {},
       std::string(26, ' ') + "Orden: Nombre    F3: Cambia",
       std::string(20, ' ') + "Orden: Cuenta + Sub-Cuenta    F3: Cambia"},
      {"ctax without balances",
       {{"CUENTA", 'C', 6, 0}},
       {},
       std::string(26, ' ') + "Orden: Nombre    F3: Cambia",
       std::string(20, ' ') + "Orden: Cuenta + Sub-Cuenta    F3: Cambia"},
  };
  for (const Case& c : cases) {
    Till t;
    writeTable(t.data, "cta_enc",
               {{"CUENTA", 'C', 6, 0}, {"SUBCTA", 'N', 8, 0}, {"NOMBRE", 'C', 40, 0}},
               {{{"CUENTA", Value::text("1234")},
                 {"SUBCTA", Value::number(3)},
                 {"NOMBRE", Value::text("ZAPATA")}}},
               {{"cta_enc1", {{{"cta_enc1", "cuenta+str(subcta,8)"}}}},
                {"cta_enc2", {{{"cta_enc2", "upper(nombre)"}}}}});
    // ctax is written only when the case gives fields. Rows hold SALDO alone, and a case without
    // balances writes an empty table.
    if (!c.fields.empty()) {
      std::vector<Row> rows;
      for (double b : c.balances) rows.push_back({{"SALDO", Value::number(b)}});
      writeTable(t.data, "ctax", c.fields, rows);
    }
    // F1 opens the list in name order and the first dump is taken. F3 switches to account order
    // and the second dump follows. Esc closes the list and Enter ends the form.
    PosRun r = t.run({"FORM", "CUENTA2", "--show", "CUENTA2"}, "{F1}{Dump}{F3}{Dump}{Esc}{Enter}");
    ASSERT_EQ(r.status, 0) << c.what << "\n" << r.all();
    const std::vector<std::string> shots = dumps(r.screen);
    ASSERT_GE(shots.size(), 2u) << c.what;
    // Row 23 carries the order line. The balance shows only when ctax exists with a SALDO field,
    // which an empty ctax still has, so it shows 0.00.
    EXPECT_EQ(rowOf(shots[0], 23), c.byName) << c.what << "\n" << shots[0];
    EXPECT_EQ(rowOf(shots[1], 23), c.byAccount) << c.what << "\n" << shots[1];
  }
}

}  // namespace
