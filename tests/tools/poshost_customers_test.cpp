// The customer register through poshost on a sample database: a new
// customer typed in gets the counter's next number and the business date,
// with every bag of the register still matching it; a missing counter
// refuses the new customer before anything is appended; a changed name is
// carried into the customer's accounts (not those marked "--"); the
// identity card's two layouts fill the same values, a malformed scan is
// refused; Esc or "no" anywhere leaves every file byte-identical; the field
// checks' edge cases through --eval.
#include <ctime>

#include "tests/tools/poshost_fixture.h"
#include "toollib/ini.h"

namespace {

using namespace posfix;

const std::vector<std::string> kRegisterBags = {"reg_afi1", "reg_afi2", "reg_afi3", "reg_afi4",
                                                "reg_afi5", "reg_afi6", "reg_afi7", "reg_afi8"};

// A sample database with the business date 15/03/2024 (the counter "CL"
// stands at 20, the register holds customers 1 to 20).
struct Shop {
  testenv::TempDir dir;
  std::string data = dir.file("datos");
  Shop() {
    std::string out;
    int rc = testenv::runCommand(
        bin("samplegen") + " '" + data + "' --products 300 --today 20240315 2>&1", &out);
    if (rc != 0) ADD_FAILURE() << out;
  }
  PosRun run(const std::vector<std::string>& args, const std::string& keys = "") {
    RunOptions o = withKeys(keys);
    o.env["BRANCHDB_DOS_ROOT"] = data;
    return poshost(data, args, o);
  }
  std::string verify(const std::string& table, const std::vector<std::string>& bags) {
    std::string cmd = "cd '" + data + "' && '" + bin("dbftool") + "' verify " + table;
    for (const auto& b : bags) cmd += " " + b;
    std::string out;
    int rc = testenv::runCommand(cmd + " 2>&1", &out);
    return rc == 0 ? "" : out;
  }
  // Every file of the data directory with its bytes.
  // Replaces ini.dbf with `entries`.
  void settings(const std::vector<dazad::IniEntry>& entries) {
    Ctx k(data);
    dazad::createIniTable(data, entries);
  }
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> m;
    for (const auto& e : fs::directory_iterator(data))
      if (e.is_regular_file() && e.path().filename().string()[0] != '.')
        m[e.path().filename().string()] = readFile(e.path().string());
    return m;
  }
  const Row* customer(const std::vector<Row>& rows, double code) {
    for (const Row& r : rows)
      if (r.at("CODCLI").num() == code) return &r;
    return nullptr;
  }
};

// From the browse: a new customer, the document typed, the surname and given
// names, F3 ends the form.
const std::string kNewCustomer =
    "{Ins}{Enter}{Enter}{Enter}30123456{Enter}{Enter}PEREZ{Enter}JUAN{F3}";

TEST(PoshostCustomers, NewCustomerGetsTheCountersNumberAndTheBusinessDate) {
  Shop s;
  const size_t before = readTable(s.data, "reg_afi").size();
  PosRun r = s.run({"MODICLI"}, kNewCustomer + "S{Enter}{Dump}{Esc}");
  ASSERT_EQ(r.status, 0) << r.all();
  std::vector<Row> rows = readTable(s.data, "reg_afi");
  ASSERT_EQ(rows.size(), before + 1);
  const Row& n = rows.back();
  EXPECT_EQ(n.at("CODCLI").num(), 21);
  EXPECT_EQ(trimmed(n.at("NOMBRE")), "PEREZ, JUAN");
  EXPECT_EQ(trimmed(n.at("DOCUMENTO")), "30123456");
  EXPECT_EQ(trimmed(n.at("TIPO_DOC")), "DNI");
  EXPECT_EQ(trimmed(n.at("POSICION")), "F");
  EXPECT_EQ(n.at("FEC_ALTA").date(), tables::makeDate(2024, 3, 15));
  EXPECT_EQ(n.at("VENTAR2").date(), tables::makeDate(2024, 3, 15));
  for (const Row& c : readTable(s.data, "numeros"))
    if (trimmed(c.at("TICO")) == "CL") {
      EXPECT_EQ(c.at("NUCOM").num(), 21);
    }
  // The new customer is on screen, with its number.
  EXPECT_NE(r.screen.find("Codigo       21"), std::string::npos) << r.screen;
  EXPECT_EQ(s.verify("reg_afi", kRegisterBags), "");
  // An independent reader sees the record.
  ASSERT_TRUE(testenv::havePython({"dbfread"}));
  std::string out;
  testenv::runCommand(testenv::python() +
                          " -c \"import dbfread,sys;r=list(dbfread.DBF(sys.argv[1],"
                          "encoding='cp850'))[-1];print(r['CODCLI'],r['NOMBRE'].strip(),"
                          "r['FEC_ALTA'])\" '" +
                          s.data + "/reg_afi.dbf'",
                      &out);
  EXPECT_EQ(out, "21 PEREZ, JUAN 2024-03-15\n");
}

TEST(PoshostCustomers, MissingCounterRefusesTheNewCustomerAndAppendsNothing) {
  Shop s;
  {
    Ctx k(s.data);
    auto& wa = k.c.areas().current();
    ASSERT_TRUE(wa.use("numeros", {}, tables::OpenMode::Exclusive));
    for (wa.goTop(); !wa.eof(); wa.skip())
      if (trimmed(wa.get("TICO")) == "CL") wa.put("TICO", Value::text("XL"));
    wa.commit();
    wa.close();
  }
  const auto before = s.files();
  PosRun r = s.run({"MODICLI"}, kNewCustomer + "S{Enter}{Dump}{Enter}{Dump}{Enter}{Esc}");
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_NE(r.screen.find("No Existe El Contador CL En NUMEROS.DBF: El Cliente No Se Da De Alta!"),
            std::string::npos)
      << r.screen;
  EXPECT_NE(r.screen.find("No Se Guardarán Los Cambios!"), std::string::npos) << r.screen;
  EXPECT_EQ(s.files(), before);
}

const std::string kMonth13Card =
    "00412345678\"PEREZ\"JUAN\"M\"30123456\"A\"15-13-1980\"01-01-2015\"200";

TEST(PoshostCustomers, EscOrNoAnywhereLeavesEveryFileAsItWas) {
  Shop s;
  const auto before = s.files();
  const std::vector<std::string> scripts = {
      "{Esc}",                                                // the browse left at once
      "{Ins}{Enter}{Enter}{Enter}30123456{Esc}{Enter}{Esc}",  // the new customer's form
      kNewCustomer + "N{Enter}{Enter}{Esc}",                  // "Guarda las Modificaciones?" no
      "{Enter}N{Enter}{Esc}",                                 // "Va A Modificar ...?" no
      "{Enter}S{Enter}{Enter}{Enter}{Enter}{Enter}{Ctrl+Y}OTRO{Esc}{Enter}{Esc}",  // change, Esc
      "{Del}N{Enter}{Esc}",                                                        // "Lo borra?" no
      "{Ins}{Enter}{Enter}{Enter}{F5}@SHORT/SCAN{Enter}{Enter}{Esc}{Enter}{Esc}",  // bad card
      "{Ins}{Enter}{Enter}{Enter}{F5}" + std::string(60, '0') + "{Enter}{Enter}{Esc}{Enter}{Esc}",
      "{Alt+X}{Esc}{Esc}",  // the code change given up
      // A card whose birth date is no date (month 13): nothing taken.
      "{Ins}{Enter}{Enter}{Enter}{F5}" + kMonth13Card + "{Enter}{Enter}{Esc}{Enter}{Esc}",
  };
  for (const std::string& keys : scripts) {
    PosRun r = s.run({"MODICLI"}, keys);
    EXPECT_EQ(r.status, 0) << keys << r.all();
    EXPECT_EQ(s.files(), before) << keys;
  }
  // The refused scans are said.
  PosRun r = s.run({"MODICLI"},
                   "{Ins}{Enter}{Enter}{Enter}{F5}@SHORT/SCAN{Enter}{Dump}{Enter}{Esc}"
                   "{Enter}{Esc}");
  EXPECT_NE(r.screen.find("DNI Invalido!"), std::string::npos) << r.screen;
  r = s.run({"MODICLI"}, "{Ins}{Enter}{Enter}{Enter}{F5}" + kMonth13Card +
                             "{Enter}{Dump}{Enter}{Esc}{Enter}{Esc}");
  EXPECT_NE(r.screen.find("DNI Invalido! Fecha De Nacimiento: 15/13/1980"), std::string::npos)
      << r.screen;
}

TEST(PoshostCustomers, ChangedNameIsCarriedIntoTheAccountsNotMarkedOnes) {
  Shop s;
  // The accounts: customer 1 has two, one marked "--"; another customer
  // with the same name has one.
  std::vector<FieldDef> fields;
  {
    Ctx k(s.data);
    auto& wa = k.c.areas().current();
    ASSERT_TRUE(wa.use("cta_enc", {}, tables::OpenMode::Shared));
    fields = wa.fields();
    wa.close();
  }
  const std::string name1 =
      "ACU\xa5"
      "A, \xb5NGELA";  // ACUÑA, ÁNGELA in CP850
  auto acc = [](double code, const std::string& name, const char* cuenta, double sub) {
    return Row{{"CODCLI", Value::number(code)},
               {"NOMBRE", Value::text(name)},
               {"CUENTA", Value::text(cuenta)},
               {"SUBCTA", Value::number(sub)}};
  };
  for (const auto& b : {"cta_enc.dbf", "cta_enc1.cdx", "cta_enc2.cdx", "cta_enc3.cdx"})
    fs::remove(s.data + "/" + b);
  writeTable(s.data, "cta_enc", fields,
             {acc(1, name1, "MUNICI", 5212491), acc(2, "OTRO, CLIENTE", "ESCUEL", 1),
              acc(1, "ACUNA -- EMPRESA", "EMPRES", 2), acc(44, name1, "MUNICI", 3)},
             {{"cta_enc1", {{{"cta_enc1", "cuenta+str(subcta,8)"}}}},
              {"cta_enc2", {{{"cta_enc2", "upper(nombre)"}}}},
              {"cta_enc3", {{{"cta_enc3", "codcli"}}}}});
  // F3 to the order by code, Home (customer 1), Enter and yes, the surname
  // (fifth field) replaced, F3 ends the form, yes to save.
  PosRun r = s.run({"MODICLI"},
                   "{F3}{Home}{Enter}S{Enter}{Enter}{Enter}{Enter}{Enter}{Ctrl+Y}ACOSTA{F3}"
                   "S{Enter}{Dump}{Esc}");
  ASSERT_EQ(r.status, 0) << r.all();
  const std::string renamed = "ACOSTA, \xb5NGELA";
  const std::vector<Row> reg = readTable(s.data, "reg_afi");
  ASSERT_NE(s.customer(reg, 1), nullptr);
  EXPECT_EQ(trimmed(s.customer(reg, 1)->at("NOMBRE")), renamed);
  EXPECT_EQ(s.customer(reg, 1)->at("VENTAR2").date(), tables::makeDate(2024, 3, 15));
  const std::vector<Row> accounts = readTable(s.data, "cta_enc");
  ASSERT_EQ(accounts.size(), 4u);
  EXPECT_EQ(trimmed(accounts[0].at("NOMBRE")), renamed);
  EXPECT_EQ(trimmed(accounts[1].at("NOMBRE")), "OTRO, CLIENTE");
  EXPECT_EQ(trimmed(accounts[2].at("NOMBRE")), "ACUNA -- EMPRESA");
  EXPECT_EQ(trimmed(accounts[3].at("NOMBRE")), name1);
  EXPECT_EQ(s.verify("reg_afi", kRegisterBags), "");
  EXPECT_EQ(s.verify("cta_enc", {"cta_enc1", "cta_enc2", "cta_enc3"}), "");
}

TEST(PoshostCustomers, BothIdentityCardLayoutsFillTheSameValues) {
  // The newer card's code begins with its procedure number; the older one
  // with "@" and the document (here with its sex letter). The scanner sends
  // '"' for "@" and '-' for "/" under another keyboard layout.
  const std::vector<std::string> scans = {
      "00412345678\"PEREZ\"JUAN CARLOS\"M\"30123456\"A\"15-03-1980\"01-01-2015\"200",
      "\"30123456M   \"A\"1\"PEREZ\"JUAN CARLOS\"ARGENTINA\"15-03-1980\"M\"01-01-2015\""};
  for (const std::string& scan : scans) {
    Shop s;
    const size_t before = readTable(s.data, "reg_afi").size();
    PosRun r = s.run({"MODICLI"},
                     "{Ins}{Enter}{Enter}{Enter}{F5}" + scan + "{Enter}{F3}S{Enter}{Dump}{Esc}");
    ASSERT_EQ(r.status, 0) << scan << r.all();
    const std::vector<Row> rows = readTable(s.data, "reg_afi");
    ASSERT_EQ(rows.size(), before + 1) << scan << r.screen;
    const Row& n = rows.back();
    EXPECT_EQ(n.at("CODCLI").num(), 21) << scan;
    EXPECT_EQ(trimmed(n.at("NOMBRE")), "PEREZ, JUAN CARLOS") << scan;
    EXPECT_EQ(trimmed(n.at("DOCUMENTO")), "30123456") << scan;
    EXPECT_EQ(trimmed(n.at("SEXO")), "M") << scan;
    EXPECT_EQ(n.at("FEC_NAC").date(), tables::makeDate(1980, 3, 15)) << scan;
    EXPECT_EQ(s.verify("reg_afi", kRegisterBags), "") << scan;
  }
}

TEST(PoshostCustomers, DeleteRecallAndTheCodeChange) {
  Shop s;
  auto deleted = [&](double code) {
    const std::vector<Row> rows = readTable(s.data, "reg_afi");
    const Row* r = s.customer(rows, code);
    return r && r->count("*DELETED*") > 0;
  };
  // F3 to the order by code, Home: customer 1. Delete asks; yes deletes.
  PosRun r = s.run({"MODICLI"}, "{F3}{Home}{Del}{Dump}S{Enter}{Dump}{Esc}");
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_NE(r.screen.find("Lo borra?"), std::string::npos) << r.screen;
  EXPECT_NE(r.screen.find("BORRADO"), std::string::npos) << r.screen;
  EXPECT_TRUE(deleted(1));
  // Delete on a deleted customer recalls it without asking.
  r = s.run({"MODICLI"}, "{F3}{Home}{Del}{Dump}{Esc}");
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_EQ(r.screen.find("Lo borra?"), std::string::npos) << r.screen;
  EXPECT_FALSE(deleted(1));
  // A protected customer (NOTOCAR) is not deleted; the screen is left.
  {
    Ctx k(s.data);
    auto& wa = k.c.areas().current();
    ASSERT_TRUE(wa.use("reg_afi", {}, tables::OpenMode::Exclusive));
    for (wa.goTop(); !wa.eof(); wa.skip())
      if (wa.get("CODCLI").num() == 3) wa.put("TIMBRE", Value::text("NOTOCAR"));
    wa.commit();
    wa.close();
  }
  r = s.run({"MODICLI"}, "{F3}{F2}3{Enter}{Del}{Dump}{Enter}");
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_NE(r.screen.find("Imposible Borrar Este Cliente!"), std::string::npos) << r.screen;
  EXPECT_FALSE(deleted(3));
  EXPECT_EQ(s.verify("reg_afi", kRegisterBags), "");

  // Alt+X: a code in use (2) is refused, a free one (500) written and logged.
  r = s.run({"MODICLI"},
            "{F3}{Home}{Alt+X}2{Enter}{Dump}{Enter}{Ctrl+Y}500{Enter}{Dump}{Enter}{Esc}");
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_NE(r.screen.find("Ese Código Ya Está En Uso!"), std::string::npos) << r.screen;
  EXPECT_NE(r.screen.find("Se Modificó El Codigo De Este Cliente A: 500"), std::string::npos)
      << r.screen;
  const std::vector<Row> rows = readTable(s.data, "reg_afi");
  EXPECT_EQ(s.customer(rows, 1), nullptr);
  ASSERT_NE(s.customer(rows, 500), nullptr);
  EXPECT_EQ(s.customer(rows, 2)->at("CODCLI").num(), 2);
  const std::string log = readFile(s.data + "/log_chcl.txt");
  EXPECT_NE(log.find("15/03/24|"), std::string::npos) << log;
  EXPECT_NE(log.find("|       1|     500"), std::string::npos) << log;
  EXPECT_EQ(s.verify("reg_afi", kRegisterBags), "");
}

TEST(PoshostCustomers, SettingsReadAtEntry) {
  struct Case {
    std::vector<dazad::IniEntry> ini;
    std::string keys;
    std::string said;      // on the screen
    bool written = false;  // a new customer appended
  };
  const std::vector<Case> cases = {
      // A special-customer condition that does not compile: said, the
      // screen does not open.
      {{{"CLIENTE_ESP", 0, "CODCLI = = 1"}},
       "{Dump}{Enter}",
       "La Condición De Cliente Especial (cliente_esp) No Es Válida:",
       false},
      {{{"CLIENTE_ESP", 0, "NOMBRE"}}, "{Dump}{Enter}", "no da un valor lógico", false},
      // Telephone and e-mail required: a new customer without them is
      // not saved.
      {{{"OBLI_MA_TE", 0, "S"}},
       kNewCustomer + "S{Enter}{Dump}{Enter}{Enter}{Esc}",
       "Valores De Teléfono o Mail Inválidos, No Se Realizan Los Cambios!",
       false},
      // Locality, sex and telephone required: the form comes back until
      // they are given or Esc.
      {{{"OBLI_MA_TE2", 0, "S"}},
       kNewCustomer + "{Dump}{Enter}{Esc}{Enter}{Esc}",
       "Valores De Localidad, Sexo o Telefono Inválidos!  <ESC> Sale Sin Grabar",
       false},
      // The order at entry, and F3's cycle: 5 goes to 7, 8 back to 1.
      {{{"ORDEN_ABM_CLI", 0, "5"}}, "{F3}{Dump}{Esc}", "F3=Tar. Afinidad", false},
      {{{"ORDEN_ABM_CLI", 0, "8"}}, "{Dump}{F3}{Dump}{Esc}", "F3=Nombre", false},
      // A valid condition lets the screen work.
      {{{"CLIENTE_ESP", 0, "CODCLI = 1"}}, kNewCustomer + "S{Enter}{Esc}", "", true},
  };
  for (const Case& c : cases) {
    Shop s;
    s.settings(c.ini);
    const auto before = s.files();
    const size_t count = readTable(s.data, "reg_afi").size();
    PosRun r = s.run({"MODICLI"}, c.keys);
    ASSERT_EQ(r.status, 0) << c.said << r.all();
    if (!c.said.empty()) {
      EXPECT_NE(r.screen.find(c.said), std::string::npos) << r.screen;
    }
    if (c.written) {
      EXPECT_EQ(readTable(s.data, "reg_afi").size(), count + 1);
    } else {
      EXPECT_EQ(s.files(), before) << c.said;
    }
  }
}

TEST(PoshostCustomers, LayoutsAndTheSearchBox) {
  Shop s;
  struct Case {
    std::string layout;
    std::vector<dazad::IniEntry> ini;
    std::vector<std::string> shown, absent;
  };
  const std::string street = "Calle                  Número";
  const std::vector<Case> cases = {
      {"0", {}, {street, "Localidad", "Calificación", "<-Legajo"}, {}},
      {"0", {{"NO_CALLE_57", 0, "S"}}, {"Localidad", "\n  Dirección"}, {street}},
      {"1", {}, {"Apel/Razón", "Dirección ", "Ultima Vta ", "Nº IBr"}, {"Localidad", "Tel Part"}},
      {"2",
       {},
       {"Teléfono  ", "Mail      ", "Tarjeta Afinidad", "Puntos x Peso Part. ",
        "Obs Interna (Empresas)"},
       {"Localidad", street}},
  };
  for (const Case& c : cases) {
    s.settings(c.ini);
    PosRun r = s.run({"MODICLI", c.layout}, "{Dump}{Esc}");
    ASSERT_EQ(r.status, 0) << c.layout << r.all();
    const std::string first = r.screen.substr(0, r.screen.find("\f\n"));
    for (const auto& t : c.shown)
      EXPECT_NE(first.find(t), std::string::npos) << c.layout << t << first;
    for (const auto& t : c.absent) EXPECT_EQ(first.find(t), std::string::npos) << c.layout << t;
  }
  // Without the street block the address line follows the name line.
  s.settings({{"NO_CALLE_57", 0, "S"}});
  PosRun r = s.run({"MODICLI"}, "{Dump}{Esc}");
  EXPECT_EQ(r.row(5).rfind("  Dirección", 0), 0u) << r.screen;

  // F2 in the order by code: a code found; one past the end leaves the
  // customer on screen where it was.
  s.settings({});
  r = s.run({"MODICLI"}, "{F3}{F2}17{Enter}{Dump}{F2}999{Enter}{Dump}{F2}{Dump}{Esc}{Esc}");
  ASSERT_EQ(r.status, 0) << r.all();
  std::vector<std::string> screens;
  for (size_t from = 0, ff; (ff = r.screen.find("\f\n", from)) != std::string::npos; from = ff + 2)
    screens.push_back(r.screen.substr(from, ff - from));
  ASSERT_GE(screens.size(), 3u) << r.screen;
  EXPECT_NE(screens[0].find("Codigo       17"), std::string::npos) << screens[0];
  EXPECT_NE(screens[1].find("Codigo       17"), std::string::npos) << screens[1];
  EXPECT_NE(screens[2].find("Que busca?"), std::string::npos) << screens[2];
}

TEST(PoshostCustomers, DeliveryZoneOfAnAddress) {
  testenv::TempDir tmp;
  const std::string data = tmp.path().string();
  auto st = [](const char* name, double from, double to, const char* side, double zone) {
    return Row{{"NOM_GRABAR", Value::text(name)},
               {"DESDE", Value::number(from)},
               {"HASTA", Value::number(to)},
               {"VEREDA", Value::text(side)},
               {"ZONA", Value::number(zone)}};
  };
  writeTable(data, "calles",
             {{"NOM_GRABAR", 'C', 30, 0},
              {"DESDE", 'N', 5, 0},
              {"HASTA", 'N', 5, 0},
              {"VEREDA", 'C', 5, 0},
              {"ZONA", 'N', 2, 0}},
             {st("SAN MARTIN", 1, 499, "AMBAS", 3), st("SAN MARTIN", 500, 999, "PAR", 4),
              st("SAN MARTIN", 500, 999, "IMPAR", 5), st("SARMIENTO", 1, 999, "AMBAS", 6)},
             {{"calles2", {{{"calles2", "upper(nom_grabar)"}}}}});
  struct Case {
    std::map<std::string, std::string> env;
    std::string street, door, zoneBefore, zone, said;
  };
  const std::map<std::string, std::string> on = {{"VORANE", "SI"}, {"ENVIOS", "SI"}};
  const std::vector<Case> cases = {
      {{}, "SAN MARTIN", "120", "0", "0", ""},  // not this shop's setting
      {{{"VORANE", "SI"}}, "SAN MARTIN", "120", "7", "7", "Debe Poner el Campo en Cero"},
      {{{"VORANE", "SI"}}, "SAN MARTIN", "120", "0", "90", ""},  // no deliveries
      {on, "san martin", "120", "0", "3", ""},
      {on, "SAN MARTIN", "600", "0", "4", ""},
      {on, "SAN MARTIN", "601", "0", "5", ""},
      {on, "SAN MARTIN", "1200", "0", "0", "Dirección Fuera de Alcance!"},
      {on, "SAN", "120", "0", "0", "Dirección Fuera de Alcance!"},  // a street is named whole
      {on, "BELGRANO", "10", "0", "0", "Dirección Fuera de Alcance!"},
  };
  for (const Case& c : cases) {
    RunOptions o = withKeys("{Dump}{Enter}");
    o.env = c.env;
    if (!c.env.count("VORANE")) o.env["VORANE"] = "NO";
    if (!c.env.count("ENVIOS")) o.env["ENVIOS"] = "NO";
    PosRun r = poshost(data,
                       {"--set", "CALLE2=c:" + c.street, "--set", "PUERTA2=c:" + c.door, "--set",
                        "ZONA2=n:" + c.zoneBefore, "--eval", "GET_ZONA()", "--show", "ZONA2"},
                       o);
    ASSERT_EQ(r.status, 0) << c.street << c.door << r.all();
    EXPECT_EQ(r.out, ".T.\nZONA2=" + c.zone + "\n") << c.street << " " << c.door;
    if (!c.said.empty()) {
      EXPECT_NE(r.screen.find(c.said), std::string::npos) << c.street << c.door << r.screen;
    }
  }
}

TEST(PoshostCustomers, RegisterChosenByTheKeyThatBroughtTheCashier) {
  Shop s;
  const std::vector<Row> rows = readTable(s.data, "reg_afi");
  const std::string doc = trimmed(s.customer(rows, 11)->at("DOCUMENTO"));
  struct Case {
    std::string web, key, typed;
    std::string out, hook, said;  // --show CODCLI2_QR, the host's journal, on screen
  };
  const std::vector<Case> cases = {
      // Looked up by document: found, the code handed over; not found, the
      // host's web lookup asked.
      {"S", "-3", doc + "{Enter}", "CODCLI2_QR=      11\n", "", ""},
      {"S", "-3", "99999999{Enter}", "CODCLI2_QR=\n", "CLI_X_WEB|99999999|A\n", "DOC/CUIT"},
      {"S", "-3", "{Esc}", "CODCLI2_QR=\n", "", ""},
      // F8 and F9 only without the web lookup.
      {"S", "-7", "{Dump}{Enter}", "CODCLI2_QR=\n", "", "Fuera De Uso!"},
      {"N", "-7", "{Dump}{Esc}", "CODCLI2_QR=\n", "", "Ultima Vta "},
      {"N", "-8", "{Dump}{Esc}", "CODCLI2_QR=\n", "", "Tarjeta Afinidad"},
      {"N", "-3", "{Dump}{Esc}", "CODCLI2_QR=\n", "", "Calificación"},
  };
  for (const Case& c : cases) {
    s.settings({{"CLI_X_WEB", 0, c.web}});
    fs::remove(s.data + "/hooks.txt");
    PosRun r = s.run({"--journal", "hooks.txt", "MODICLI2", "n:" + c.key, "--show", "CODCLI2_QR"},
                     "{Dump}" + c.typed);
    ASSERT_EQ(r.status, 0) << c.key << c.typed << r.all();
    EXPECT_EQ(r.out, c.out) << c.key << c.typed;
    std::string hooks;
    std::istringstream in(readFile(s.data + "/hooks.txt"));
    for (std::string line; std::getline(in, line);)
      if (line.rfind("CLI_X_WEB|", 0) == 0) hooks += line + "\n";
    EXPECT_EQ(hooks, c.hook) << c.key << c.typed;
    if (!c.said.empty()) {
      EXPECT_NE(r.screen.find(c.said), std::string::npos) << c.key << c.typed << r.screen;
    }
  }
}

TEST(PoshostCustomers, DocumentTypeIsExactlyDniOrCui) {
  // The type typed, then the document, the surname, F3 and yes: only a
  // whole "DNI" or "CUI" lets the form go on (a piece of "DNI_CUI" such as
  // "NI_" does not); a refused type keeps the cursor there, Esc leaves.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"NI_", ""}, {"DN", ""}, {"I_C", ""}, {"CUI", "CUI"}, {"dni", "DNI"}};
  for (const auto& [typed, stored] : cases) {
    Shop s;
    const size_t before = readTable(s.data, "reg_afi").size();
    PosRun r = s.run({"MODICLI"}, "{Ins}{Enter}{Enter}{Ctrl+Y}" + typed +
                                      "{Enter}30123456{Enter}{Enter}PEREZ{F3}S{Enter}"
                                      "{Esc}{Enter}{Esc}");
    ASSERT_EQ(r.status, 0) << typed << r.all();
    const std::vector<Row> rows = readTable(s.data, "reg_afi");
    if (stored.empty()) {
      EXPECT_EQ(rows.size(), before) << typed;
    } else {
      ASSERT_EQ(rows.size(), before + 1) << typed;
      EXPECT_EQ(trimmed(rows.back().at("TIPO_DOC")), stored);
      EXPECT_EQ(trimmed(rows.back().at("DOCUMENTO")), "30123456");
    }
  }
  // Entering the type shows the DNI/CUI box; a registered taxpayer ("I")
  // without a document is offered the document "1".
  Shop s;
  PosRun r = s.run({"MODICLI"}, "{Ins}{Enter}{Ctrl+Y}I{Enter}{Dump}{Enter}{Dump}{Esc}{Enter}{Esc}");
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_EQ(r.row(5).rfind("            │DNI│", 0), 0u) << r.screen;
  EXPECT_EQ(r.row(6).rfind("            │CUI│", 0), 0u) << r.screen;
  EXPECT_NE(r.screen.find("Nº Doc 1   "), std::string::npos) << r.screen;
}

TEST(PoshostCustomers, PointsAndStaffFileNumber) {
  Shop s;
  const auto before = readTable(s.data, "reg_afi");
  // F4 while changing customer 1 edits its points, written at once under
  // the record's lock; leaving the form with Esc keeps them.
  PosRun r = s.run({"MODICLI"},
                   "{F3}{Home}{Enter}S{Enter}{F4}{Dump}{Ctrl+Y}12345{Enter}{Esc}{Enter}{Esc}");
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_NE(r.screen.find("Puntaje Actual"), std::string::npos) << r.screen;
  std::vector<Row> after = readTable(s.data, "reg_afi");
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(trimmed(s.customer(after, 1)->at("NUMTAR2")), "12345");
  for (const auto& [field, value] : *s.customer(before, 1)) {
    if (field != "NUMTAR2") {
      EXPECT_EQ(s.customer(after, 1)->at(field).str(), value.str()) << field;
    }
  }
  EXPECT_EQ(s.verify("reg_afi", kRegisterBags), "");
  // A new customer has no points to change yet.
  r = s.run({"MODICLI"}, "{Ins}{Enter}{F4}{Dump}{Enter}{Esc}{Enter}{Esc}");
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_NE(r.screen.find("Grabe Primero El Cliente"), std::string::npos) << r.screen;
  EXPECT_EQ(readTable(s.data, "reg_afi").size(), before.size());

  // The staff file number of another customer asks whether to go on; the
  // number is compared whole.
  {
    Ctx k(s.data);
    auto& wa = k.c.areas().current();
    ASSERT_TRUE(wa.use("reg_afi", {}, tables::OpenMode::Exclusive));
    for (wa.goTop(); !wa.eof(); wa.skip())
      if (wa.get("CODCLI").num() == 5) wa.put("AF_OS3", Value::text("001234"));
    wa.commit();
    wa.close();
  }
  struct Case {
    std::string legajo, keys, value;
    bool asked;
  };
  const std::vector<Case> cases = {{"001234", "N{Enter}", ".F.", true},
                                   {"001234", "S{Enter}", ".T.", true},
                                   {"00123", "", ".T.", false},
                                   {"", "", ".T.", false}};
  for (const Case& c : cases) {
    r = s.run({"--use", "reg_afi", "--set", "AF_OS32=c:" + c.legajo, "--eval", "OK_LEGAJO()"},
              "{Dump}" + c.keys);
    ASSERT_EQ(r.status, 0) << c.legajo << r.all();
    EXPECT_EQ(r.out, c.value + "\n") << c.legajo << c.keys;
    EXPECT_EQ(r.screen.find("Existe Otro Cliente Con Este Legajo! Procede Igualmente?") !=
                  std::string::npos,
              c.asked)
        << c.legajo << r.screen;
  }
}

// yyyymmdd of today moved by `days`, `years` earlier.
std::string dayText(int days, int years) {
  std::time_t t = std::time(nullptr) + std::time_t(days) * 86400;
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", (tm.tm_year + 1900 - years) % 10000,
                (tm.tm_mon + 1) % 100, tm.tm_mday % 100);
  return buf;
}

TEST(PoshostCustomers, FieldChecksEdgeCases) {
  Shop s;
  struct Case {
    std::vector<std::string> set;  // --set before the expression
    std::string expr, value;
    std::string said;  // a message on the screen ("" none looked for)
  };
  // Record 1 holds document 5413742; record 2 holds 27791143.
  const std::vector<Case> cases = {
      // Tax identifier: remainder 5 wants 6, remainder 1 wants 0 (0 and 1 give 0).
      {{}, "VALCUIT('20-30000004-6')", ".T.", ""},
      {{}, "VALCUIT('20-30000004-5')", ".F.", "Dígito Verificador"},
      {{}, "VALCUIT('20-30000002-0')", ".T.", ""},
      {{}, "VALCUIT('20-30000002-1')", ".F.", ""},
      {{}, "VALCUIT(20300000070)", ".T.", ""},
      {{}, "VALCUIT('2030000007')", ".F.", "11 Dígitos"},
      {{"POSICION2=c:F"}, "VALCUIT('  -        - ')", ".T.", ""},
      {{"POSICION2=c:I"}, "VALCUIT('  -        - ')", ".F.", "Responsable Inscripto"},
      {{}, "VALCUIT('2O-3OOOOOO4-6')", ".F.", "Sólo Números"},
      // Documents.
      {{"DOCUMENTO2=c:9999"}, "OK_DOCU()", ".F.", ""},
      {{"DOCUMENTO2=c:10000"}, "OK_DOCU()", ".T.", ""},
      {{"DOCUMENTO2=c:012345678"}, "OK_DOCU()", ".F.", ""},
      {{"DOCUMENTO2=c:99999999999"}, "OK_DOCU()", ".T.", ""},
      {{"DOCUMENTO2=c:100000000000"}, "OK_DOCU()", ".F.", ""},
      {{"DOCUMENTO2=c:5413742"}, "OK_DOCU()", ".T.", ""},  // the customer's own
      {{"DOCUMENTO2=c:27791143"}, "OK_DOCU()", ".F.", "Existe Otro Cliente Con Este Documento!"},
      {{"DOCUMENTO2=c:27791143", "DOC_ZAFA=c:27791143"}, "OK_DOCU()", ".T.", ""},
      // Names and addresses.
      {{}, "OK_NOMCLI('GOMEZ', .T.)", ".T.", ""},
      {{}, "OK_NOMCLI('   ', .T.)", ".F.", ""},
      {{}, "OK_NOMCLI('   ', .F.)", ".T.", ""},
      {{}, "OK_NOMCLI('GOMEZ*', .F.)", ".F.", ""},
      {{}, "OK_NOMCLI('A@B', .F.)", ".F.", ""},
      {{}, "OK_NOMCLI('A+B', .F.)", ".F.", ""},
      // Lookups: whole codes, localities in capitals.
      {{}, "OK_LOC(' rosario ')", ".T.", ""},
      {{}, "OK_LOC('ROSA')", ".F.", ""},
      {{}, "OK_PREPA('EMP001')", ".T.", ""},
      {{}, "OK_PREPA('EMP00')", ".F.", ""},
      {{}, "OK_PIEL('GRAS')", ".T.", ""},
      {{}, "OK_PIEL('GRA')", ".F.", ""},
      // Ages: the birthday tomorrow gives one year less than yesterday's.
      {{}, "EDAD(STOD('" + dayText(1, 30) + "'))", " 29", ""},
      {{}, "EDAD(STOD('" + dayText(-1, 30) + "'))", " 30", ""},
      {{}, "EDAD(STOD(''))", "  0", ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--use", "reg_afi"};
    for (const auto& v : c.set) args.insert(args.end(), {"--set", v});
    args.insert(args.end(), {"--eval", c.expr});
    PosRun r = s.run(args, "{Dump}{Enter}");
    ASSERT_EQ(r.status, 0) << c.expr << r.all();
    // EDAD's blanks are part of its value; --eval trims only the right.
    EXPECT_EQ(r.out, c.value + "\n") << c.expr;
    if (!c.said.empty()) {
      EXPECT_NE(r.screen.find(c.said), std::string::npos) << c.expr << r.screen;
    }
  }
}

}  // namespace
