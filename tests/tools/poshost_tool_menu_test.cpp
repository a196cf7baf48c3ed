// The sale screen's tool menu and its helpers through poshost: the pick
// list, the clipboard in a form, held sales erased only when no till has
// them open, the quotation copy, the norms with a URL-encoded address, the
// entries that hand their work to the host, outside programs by argument
// vector, access rights that refuse.
#include <thread>

#include "tests/tools/poshost_fixture.h"
#include "toollib/access.h"
#include "toollib/ini.h"

namespace {

using namespace posfix;

// acceso with the tasks given (a password per task; every other task has no
// record and is granted) and an empty operator table.
void accessTables(const std::string& dir, const std::vector<std::pair<int, std::string>>& tasks) {
  // PALABRA stores dazad::CRIPTA of the password, not the password itself. DESCRIP carries a
  // "0000" prefix before the task's text.
  std::vector<FieldDef> af = {{"TAREA", 'N', 3, 0},
                              {"DESCRIP", 'C', 40, 0},
                              {"PALABRA", 'C', 10, 0},
                              {"PERFIL_A", 'C', 1, 0},
                              {"CRC_31", 'N', 10, 0}};
  std::vector<Row> rows;
  for (const auto& [task, password] : tasks)
    rows.push_back({{"TAREA", Value::number(task)},
                    {"DESCRIP", Value::text("0000Tarea " + std::to_string(task))},
                    {"PALABRA", Value::text(dazad::CRIPTA(password))}});
  writeTable(dir, "acceso", af, rows);
  // A second pass opens the written table exclusively and, for each record, stores
  // dazad::GET_CRC_31() in CRC_31 while that record is current.
  Ctx k(dir);
  auto& wa = k.c.areas().current();
  ASSERT_TRUE(wa.use("acceso", {}, tables::OpenMode::Exclusive));
  for (wa.goTop(); !wa.eof(); wa.skip())
    wa.put("CRC_31", Value::number(double(dazad::GET_CRC_31())));
  wa.close();
  // The operator table is written with no rows but with its bag acceso21, indexed on str(num,4).
  writeTable(dir, "acceso2",
             {{"NUM", 'N', 4, 0},
              {"NOMBRE", 'C', 30, 0},
              {"CLAVE", 'C', 5, 0},
              {"PERFILES", 'C', 10, 0},
              {"ITEMS", 'C', 200, 0},
              {"HABI_CAJ", 'C', 1, 0},
              {"SUC_HABI", 'C', 40, 0},
              {"CRC_31", 'N', 10, 0}},
             {}, {{"acceso21", {{"acceso21", "str(num,4)"}}}});
}

// Each test builds its own Till. Data and root are sibling folders, and an access table with no
// tasks grants every right.
struct Till {
  testenv::TempDir dir;
  // Both paths are built from dir, which must be declared first so it is constructed first.
  std::string data = dir.file("datos"), root = dir.file("raiz");
  std::map<std::string, std::string> env;
  Till() {
    fs::create_directories(data);
    fs::create_directories(root);
    accessTables(data, {});
    // env is copied into every run, so a test can change t.env between runs, as the norms test
    // does with QOL.
    env["BRANCHDB_DOS_ROOT"] = root;
    env["QOL"] = "";
  }
  PosRun run(const std::vector<std::string>& args, const std::string& keys = "") {
    RunOptions o = withKeys(keys);
    for (const auto& [k, v] : env) o.env[k] = v;
    return poshost(data, args, o);
  }
  // The stand-in program (it records its arguments in journal.txt of the
  // folder it runs in: the data directory).
  std::string recorder(const std::string& name) {
    std::string path = data + "/" + name;
    fs::copy_file(testenv::sourceDir() / "tests/tools/fake_connector.py", path,
                  fs::copy_options::overwrite_existing);
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }
  void settings(const std::vector<dazad::IniEntry>& entries) {
    Ctx k(data);
    dazad::createIniTable(data, entries);
  }
  // Each call rewrites liquida with just the one row given.
  void plan(const Row& row) {
    writeTable(data, "liquida",
               {{"CODIGO", 'N', 4, 0},
                {"DESCRIP", 'C', 30, 0},
                {"PADRON", 'N', 5, 0},
                {"COD_PLAN", 'C', 10, 0},
                {"PAD_AFI", 'C', 12, 0},
                {"ID_ENTI", 'C', 20, 0},
                {"XCOMEN", 'M', 10, 0}},
               {row});
  }
};

// Keys that open the menu's entry n (1-based) from the top of the list.
std::string entry(int n) {
  // For example, entry(1) is "{Enter}" and entry(16) is "{Down 15}{Enter}".
  return n > 1 ? "{Down " + std::to_string(n - 1) + "}{Enter}" : "{Enter}";
}

TEST(PoshostToolMenu, MenuIsDrawnAndGivesTheScreenBack) {
  Till t;
  // The two dumps catch the menu at its top and after {End}. Esc leaves without choosing, so CLK_D
  // stays .F.
  PosRun r = t.run({"PUT_CLK_D", "--show", "CLK_D"}, "{Dump}{End}{Dump}{Esc}");
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_EQ(r.out, "CLK_D=.F.\n");
  EXPECT_EQ(r.row(1), std::string(25, ' ') + "┌──── Confirma c/ DbClick ────┐");
  EXPECT_EQ(r.row(2), std::string(25, ' ') + "│ Copiar                      │");
  EXPECT_EQ(r.row(13), std::string(25, ' ') + "│ Consulta Por Nº Afil o Diag │");
  EXPECT_EQ(r.row(24), std::string(25, ' ') + "└─────────────────────────────┘");
  // The last entry scrolls into the list.
  EXPECT_NE(r.screen.find("│ Switch Local Demonio AFIP   │"), std::string::npos) << r.screen;
  // Once the menu closes, the screen goes back to blank.
  EXPECT_EQ(r.lastScreen().find_first_not_of(" \n"), std::string::npos) << r.lastScreen();
}

TEST(PoshostToolMenu, CopyAndPasteInAFormThroughTheConsoleClipboard) {
  Till t;
  // Entry 1 copies the field and {End} moves the cursor to its end. Entry 2 then pastes there, and
  // Enter leaves the form. The trailing blanks are not copied, hence "ÑandúÑandú".
  PosRun r = t.run({"--set", "NOMBRE=c:Ñandú     ", "FORM", "NOMBRE", "--show", "NOMBRE",
                    "--clipboard", "clip.txt"},
                   "{F11}" + entry(1) + "{End}{F11}" + entry(2) + "{Enter}");
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_EQ(r.out, "NOMBRE=ÑandúÑandú\n");
  EXPECT_EQ(readFile(t.data + "/clip.txt"),
            "\xA5"
            "and\xA3");  // CP850
  // Outside a form there is nothing to copy.
  r = t.run({"PUT_COPY"}, "{Dump}{Enter}");
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_NE(r.screen.find("Sólo Cuando El Cursor Esta Encendido"), std::string::npos) << r.screen;
}

TEST(PoshostToolMenu, HeldSalesErasedOnlyWhenNoTillHasThemOpen) {
  Till t;
  const std::string standby = t.root + "/tvl/standby";
  fs::create_directories(standby);
  // Held sales of sellers 12, 7 and 30; one name is in upper case.
  for (const char* s : {"stb_12", "stb_7", "STB_30"})
    writeTable(standby, s, {{"CODIGO", 'C', 7, 0}}, {{{"CODIGO", Value::text("    100")}}});
  {
    // This context keeps stb_7 open during the poshost run, so only the other two can be erased.
    // The screen lists the sellers as "30, 12, 7".
    Ctx till(standby);  // a till working on seller 7's held sale
    ASSERT_TRUE(till.c.areas().current().use("stb_7", {}, tables::OpenMode::Shared));
    PosRun r = t.run({"VER_STBY"}, "{Dump}{Enter}S{Enter}{Dump}{Enter}");
    ASSERT_EQ(r.status, 0) << r.all();
    EXPECT_NE(r.screen.find("Los Siguientes Vendedores Tienen Ventas En Espera"),
              std::string::npos);
    EXPECT_NE(r.screen.find("30, 12, 7"), std::string::npos) << r.screen;
    EXPECT_NE(r.screen.find("Quedan Sin Borrar Por Estar En Uso:"), std::string::npos) << r.screen;
    EXPECT_NE(r.screen.find("stb_7.dbf"), std::string::npos) << r.screen;
  }
  // After the block has closed its context, only the file that was in use remains.
  EXPECT_EQ(listing(standby), std::vector<std::string>{"stb_7.dbf"});
  // Answered no: nothing goes.
  PosRun r = t.run({"VER_STBY"}, "{Enter}N{Enter}");
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_TRUE(fs::exists(standby + "/stb_7.dbf"));
  fs::remove(standby + "/stb_7.dbf");
  // An empty standby folder only brings the message.
  r = t.run({"VER_STBY"}, "{Dump}");
  EXPECT_NE(r.screen.find("No Existen Ventas En Espara!"), std::string::npos) << r.screen;
}

TEST(PoshostToolMenu, QuotationCopyOfTheSaleLines) {
  Till t;
  // Quantities 2 and 0.5 (the line with 0 is left out); exact cents.
  PosRun r = t.run({"--screen",  "TICKET",
                    "--set",     "TOPEMAX=n:3",
                    "--set",     "CANTID[1]=n:2",
                    "--set",     "CANTID[2]=n:0",
                    "--set",     "CANTID[3]=n:0.5",
                    "--set",     "CODIG2[1]=c:   1234X",
                    "--set",     "CODIG2[3]=c:   5678",
                    "--set",     "BARRAS[1]=n:7790001000013",
                    "--set",     "BARRAS[3]=c:7790001000020",
                    "--set",     "DESC[1]=c:ASPIRINA x 20",
                    "--set",     "DESC[3]=c:CREMA Ñ",
                    "--set",     "PRECU[1]=n:10.05",
                    "--set",     "PRECU[3]=n:0.15",
                    "--set",     "TOT1=n:20.18",
                    "--set",     "DESCUOS=n:2",
                    "--set",     "TOTAD=n:1.5",
                    "--set",     "FPAS_IMP=n:0.5",
                    "--set",     "NETO2=n:17.18",
                    "PUT_CLK_D", "--clipboard",
                    "clip.txt"},
                   entry(16));
  ASSERT_EQ(r.status, 0) << r.all();
  std::vector<Row> rows = readTable(t.data, "presupxls");
  // Seven rows: two item lines, since the zero quantity is skipped, then a dash rule and four
  // total labels.
  ASSERT_EQ(rows.size(), 7u);
  // The stored code keeps "   1234"; the trailing X of CODIG2 is not kept.
  EXPECT_EQ(trimmed(rows[0]["CODIGO"]), "   1234");
  EXPECT_EQ(trimmed(rows[0]["CBARRAS"]), "7790001000013");
  EXPECT_EQ(rows[0]["TOTAL"].num(), 20.10);
  EXPECT_EQ(rows[1]["TOTAL"].num(), 0.08);  // 0.075 rounded half away from zero
  EXPECT_EQ(trimmed(rows[2]["DESCRIP"]), std::string(30, '-'));
  std::vector<std::string> labels;
  for (size_t i = 3; i < rows.size(); ++i) labels.push_back(trimmed(rows[i]["DESCRIP"]));
  EXPECT_EQ(labels, (std::vector<std::string>{"BRUTO", "DESC O.SOCIAL", "DESC ADIC", "A PAGAR"}));
  EXPECT_EQ(rows[5]["TOTAL"].num(), 1);
  EXPECT_EQ(rows[6]["TOTAL"].num(), 17.18);
  const std::string rule(61, '-');
  EXPECT_EQ(readFile(t.data + "/clip.txt"),
            rule + "\r\n    Cant                Descrip                 P.U.         P.T.\r\n" +
                rule +
                "\r\n   2.000 ASPIRINA x 20        10.05        20.10\r\n   0.500 CREMA \xA5" +
                "         0.15         0.08\r\n" + rule + "\r\n" + std::string(27, ' ') +
                "Bruto                20.18\r\n" + std::string(27, ' ') +
                "Desc O.Social         2.00\r\n" + std::string(27, ' ') +
                "Desc. Adic.           1.00\r\n" + std::string(27, ' ') +
                "A Pagar              17.18\r\n" + rule + "\r\n");
  // Off the sale screen the entry says so and writes nothing.
  fs::remove(t.data + "/presupxls.dbf");
  // Without --screen TICKET, entry 16 only shows its message.
  r = t.run({"PUT_CLK_D"}, entry(16) + "{Dump}");
  EXPECT_NE(r.screen.find("Sólo Funciona En El Punto De Venta!"), std::string::npos) << r.screen;
  EXPECT_FALSE(fs::exists(t.data + "/presupxls.dbf"));
}

TEST(PoshostToolMenu, RefusedRightEndsTheEntryOrSaysSo) {
  Till t;
  // Only tasks 36 and 169 get a record and a password; every other task stays granted.
  accessTables(t.data, {{36, "CLAVE"}, {169, "OTRA"}});
  // A wrong password: entry 16 says so, entry 19 ends without a word.
  PosRun r = t.run({"--screen", "TICKET", "PUT_CLK_D"}, entry(16) + "MALA{Enter}{Wait 3}{Dump}");
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_NE(r.screen.find("Sólo Funciona En El Punto De Venta!"), std::string::npos) << r.screen;
  EXPECT_FALSE(fs::exists(t.data + "/presupxls.dbf"));
  fs::create_directories(t.root + "/tvl/standby");
  writeTable(t.root + "/tvl/standby", "stb_1", {{"X", 'C', 1, 0}}, {});
  // The wrong password stops entry 19 at its prompt, and the held sale stb_1 is left in place.
  r = t.run({"PUT_CLK_D"}, entry(19) + "{Dump}MALA{Enter}");
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_NE(r.screen.find("Clave de Acceso"), std::string::npos) << r.screen;
  EXPECT_TRUE(fs::exists(t.root + "/tvl/standby/stb_1.dbf"));
  // The right password opens it.
  r = t.run({"--screen", "TICKET", "--set", "TOPEMAX=n:1", "--set", "CANTID[1]=n:1", "PUT_CLK_D"},
            entry(16) + "CLAVE{Enter}");
  ASSERT_EQ(r.status, 0) << r.all();
  // One item line, the rule and four totals make 6 rows.
  EXPECT_EQ(readTable(t.data, "presupxls").size(), 6u);
}

TEST(PoshostToolMenu, EntriesHandTheirWorkToTheHost) {
  struct Case {
    int entry;
    std::vector<std::string> pre;  // options before the routine
    std::string keys;
    std::string journal;  // lines the stand-ins recorded (WS lines left out)
    std::string screen;   // a text shown, when any
  };
  const std::vector<Case> cases = {
      {6,
       {"--answer", "WIN_GETOPENFILENAME=c:inv 1.xls"},
       "",
       "MANDA_MAIL|inv 1.xls|Varios (Tarvel)\n",
       ""},
      {7,
       {"--answer", "WIN_GETOPENFILENAME=x.xls", "--set", "ROT1=Farmacia Sur"},
       "",
       "MANDA_MAIL|x.xls|Farmacia Sur Presentac. O.S. (Tarvel)\n",
       ""},
      {6, {}, "", "", ""},  // no file chosen: nothing mailed
      {14, {}, "", "MIRA_TIC\n", ""},
      {18, {}, "", "CHG_RX_EXT\n", ""},
      {21, {"--screen", "TICKET", "--set", "CODCLI2=n:4411"}, "", "MOVS_CLI|4411|", ""},
      {21, {}, "{Dump}", "", "Solo Funciona En El Punto De Venta Con Cliente Seleccionado!"},
      {9,
       {"--screen", "MODICLI", "--set", "CODCLI=n:77"},
       "",
       "MODI_MEMO_A|\\tvl\\clientes\\00000077.txt\n",
       ""},
      {9,
       {"--screen", "TICKET", "--set", "CODCLI2=n:999999"},
       "{Dump}",
       "",
       "Sólo Funciona En Punto De Vta Con Cliente Seleccionado o ABM Clientes!"},
      {11, {}, "{Dump}", "", "No Se Encuentra El Archivo!"},
  };
  for (const Case& c : cases) {
    Till t;
    // --journal makes the host record each hook it is handed. WS lines and the file-dialog call
    // are dropped before comparing.
    std::vector<std::string> args = {"--journal", "hooks.txt"};
    args.insert(args.end(), c.pre.begin(), c.pre.end());
    args.push_back("PUT_CLK_D");
    PosRun r = t.run(args, entry(c.entry) + c.keys);
    ASSERT_EQ(r.status, 0) << c.entry << r.all();
    std::string hooks;
    std::istringstream in(readFile(t.data + "/hooks.txt"));
    for (std::string line; std::getline(in, line);)
      if (line.rfind("WS|", 0) != 0 && line.rfind("WIN_GETOPENFILENAME|", 0) != 0)
        hooks += line + "\n";
    // The expected text is compared only as a prefix, so entry 21's "MOVS_CLI|4411|" matches
    // whatever follows. An empty expectation instead demands no hook at all.
    EXPECT_EQ(hooks.substr(0, c.journal.size()), c.journal) << c.entry;
    if (c.journal.empty()) {
      EXPECT_EQ(hooks, "") << c.entry;
    }
    if (!c.screen.empty()) {
      EXPECT_NE(r.screen.find(c.screen), std::string::npos) << c.entry << "\n" << r.screen;
    }
    // A successful entry 9 also has to create tvl/clientes under the root.
    if (c.entry == 9 && !c.journal.empty()) {
      EXPECT_TRUE(fs::is_directory(t.root + "/tvl/clientes"));
    }
  }
}

TEST(PoshostToolMenu, AffiliateRegisterStampsItsChangeRecord) {
  Till t;
  // PAD_AFI names the register that entry 13 opens: PAMI in tvl/afiliado.
  t.plan({{"CODIGO", Value::number(12)}, {"PAD_AFI", Value::text("pami/o")}});
  const std::string folder = t.root + "/tvl/afiliado";
  fs::create_directories(folder);
  writeTable(folder, "PAMI", {{"NUM_AFI", 'C', 20, 0}, {"NOM_AFI", 'C', 40, 0}},
             {{{"NUM_AFI", Value::text("123")}, {"NOM_AFI", Value::text("GARCIA")}}},
             {{"PAMI", {{"num_afi", "num_afi"}}}});
  // With BROWSAR_CHG true, entry 13 appends a stamp record: twenty 9s as NUM_AFI and a name
  // starting "*** ". The host browse call sits between SETINGS|0 and SETINGS|1.
  PosRun r = t.run({"--journal", "hooks.txt", "--use", "liquida", "--set", "BROWSAR_CHG=l:T",
                    "--screen", "TICKET", "PUT_CLK_D"},
                   entry(13));
  ASSERT_EQ(r.status, 0) << r.all();
  std::vector<Row> rows = readTable(folder, "PAMI");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(trimmed(rows[1]["NUM_AFI"]), std::string(20, '9'));
  EXPECT_EQ(trimmed(rows[1]["NOM_AFI"]).substr(0, 4), "*** ");
  std::string hooks = readFile(t.data + "/hooks.txt");
  EXPECT_NE(hooks.find("SETINGS|0\n"), std::string::npos);
  EXPECT_NE(hooks.find("BROWSEAR|Padr\xA2n PAMI\n"), std::string::npos) << hooks;  // CP850
  EXPECT_NE(hooks.find("SETINGS|1\n"), std::string::npos);
  std::string out;
  // The bag still has to match the table after the appended record.
  EXPECT_EQ(
      testenv::runCommand("cd '" + folder + "' && '" + bin("dbftool") + "' verify PAMI", &out), 0)
      << out;
  // A plan whose register is missing says so.
  fs::remove(folder + "/PAMI.dbf");
  r = t.run({"--use", "liquida", "--screen", "TICKET", "PUT_CLK_D"}, entry(13) + "{Dump}");
  EXPECT_NE(r.screen.find("No Es Posible Abrir el Archivo \\tvl\\afiliado\\PAMI.dbf"),
            std::string::npos)
      << r.screen;
}

TEST(PoshostToolMenu, NormsOpenAnEncodedAddressOrTheAlertText) {
  Till t;
  std::string opener = t.recorder("abrir");
  // qol_normas 1 sends the url_normas address with the plan code 12 in its query.
  t.settings({{"qol_normas", 0, "1"},
              {"url_normas", 0, "https://normas.example/plan"},
              {"abrir_url", 0, opener}});
  t.plan({{"CODIGO", Value::number(12)},
          {"ID_ENTI", Value::text("A&B 7")},
          {"XCOMEN", Value::text("Sin normas cargadas")}});
  t.env["QOL"] = "si";
  PosRun r = t.run({"--use", "liquida", "MIRA_MEMO"});
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_EQ(readFile(t.data + "/journal.txt"),
            "[\"https://normas.example/plan?cod=12&s=&campo=name&orden=asc\"]\n");
  // The shared folder with the entity's identifier, encoded.
  fs::remove(t.data + "/journal.txt");
  // qol_normas 0 sends dir_normas followed by ID_ENTI percent-encoded: "A&B 7" becomes
  // "A%26B%207".
  t.settings({{"qol_normas", 0, "0"},
              {"dir_normas", 0, "https://docs.example/normas/"},
              {"abrir_url", 0, opener}});
  r = t.run({"--use", "liquida", "MIRA_MEMO"});
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_EQ(readFile(t.data + "/journal.txt"), "[\"https://docs.example/normas/A%26B%207\"]\n");
  // Without QOL: the plan's alert text, or its memo; on F12 from a form.
  t.env["QOL"] = "";
  // With no alert file, F12 inside the form shows the plan's XCOMEN memo.
  r = t.run({"--use", "liquida", "--set", "X=c:  ", "FORM", "X"}, "{F12}{Dump}{Esc}{Enter}");
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_NE(r.screen.find("Sin normas cargadas"), std::string::npos) << r.screen;
  fs::create_directories(t.root + "/tvl/alertas");
  // Once the alert file for plan 12 exists, its text is shown, decoded from CP850.
  writeFile(t.root + "/tvl/alertas/l_0012_c.txt", "ALERTA: receta \xA5 obligatoria\r\n");
  r = t.run({"--use", "liquida", "MIRA_MEMO"}, "{Dump}{Esc}");
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_NE(r.screen.find("ALERTA: receta Ñ obligatoria"), std::string::npos) << r.screen;
}

TEST(PoshostToolMenu, OutsideProgramsByArgumentVector) {
  Till t;
  std::string prog = t.recorder("prog");
  // Arguments travel literally; the work folder is the data directory.
  PosRun r = t.run({"RUN2", prog, "a \"b\" ; touch HACKED", "$(id)"});
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_EQ(readFile(t.data + "/journal.txt"), "[\"a \\\"b\\\" ; touch HACKED\", \"$(id)\"]\n");
  EXPECT_FALSE(fs::exists(t.data + "/HACKED"));
  // RUN3 puts WORK_DIR2 in front of the program.
  fs::remove(t.data + "/journal.txt");
  // WORK_DIR2 ends in a slash and is joined directly with "prog".
  r = t.run({"--set", "WORK_DIR2=" + t.data + "/", "RUN3", "prog", "x"});
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_EQ(readFile(t.data + "/journal.txt"), "[\"x\"]\n");
  // A program that is not there, or fails, is said.
  r = t.run({"RUN2", "no_existe_prog"}, "{Dump}");
  EXPECT_NE(r.screen.find("No Se Pudo Ejecutar no_existe_prog: not found"), std::string::npos)
      << r.screen;
  r = t.run({"CALCULADORA"}, "{Dump}");
  EXPECT_NE(r.screen.find("No Se Pudo Ejecutar calc.exe: not found"), std::string::npos)
      << r.screen;
  // The calculator is started and not waited for.
  fs::remove(t.data + "/journal.txt");
  // The calculator setting points to the recorder. Since the run does not wait for it, the loop
  // below polls for up to 1000 × 10 ms for the finished line.
  t.settings({{"calculadora", 0, prog}});
  r = t.run({"CALCULADORA"});
  ASSERT_EQ(r.status, 0) << r.all();
  // (the file is complete once its line has ended)
  for (int i = 0; i < 1000 && readFile(t.data + "/journal.txt").find('\n') == std::string::npos;
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(readFile(t.data + "/journal.txt"), "[]\n");
}

TEST(PoshostToolMenu, AfipSwitchWhileIssuingVouchers) {
  struct Case {
    std::string screen, answer, value;
  };
  // In EMICOMP, "A" sets S, "i" sets N and a blank leaves it empty. On TICKET no question is asked
  // and the value stays empty.
  const std::vector<Case> cases = {
      {"EMICOMP", "A", "S"}, {"EMICOMP", "i", "N"}, {"EMICOMP", " ", ""}, {"TICKET", "A", ""}};
  for (const Case& c : cases) {
    Till t;
    PosRun r = t.run({"--screen", c.screen, "PUT_CLK_D", "--show", "DEMONIO_AFIP_L"},
                     entry(23) + (c.screen == "EMICOMP" ? c.answer + "{Enter}" : ""));
    ASSERT_EQ(r.status, 0) << c.screen << c.answer << r.all();
    EXPECT_EQ(r.out, "DEMONIO_AFIP_L=" + c.value + "\n") << c.answer;
  }
}

}  // namespace
