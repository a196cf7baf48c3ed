// The electronic payment routines through poshost and a stand-in connector
// (tests/tools/fake_connector.py, installed where the DOS-path mapping puts
// the real one): command lines and answers, the QR polling loop with its
// states and Esc, refunds, coupons through the print program, log_hasa.txt
// and the payment record written under the record lock.
#include <sys/stat.h>

#include <algorithm>

#include "tests/tools/poshost_fixture.h"

namespace {

using namespace posfix;

// Three payment-form slots, then identifier and amount columns for each connector. DET_HASA keeps
// a connector answer of up to 254 characters.
std::vector<FieldDef> pagosFields() {
  return {{"COMPTE", 'C', 2, 0},      {"NUMERO", 'N', 6, 0},    {"FOPAGO1", 'C', 4, 0},
          {"FOIMPO1", 'N', 12, 2},    {"FOPAGO2", 'C', 4, 0},   {"FOIMPO2", 'N', 12, 2},
          {"FOPAGO3", 'C', 4, 0},     {"FOIMPO3", 'N', 12, 2},  {"ID_MEPA", 'C', 20, 0},
          {"MONTO_MEPA", 'N', 12, 2}, {"ID_POIN", 'C', 20, 0},  {"ID_HASA", 'C', 20, 0},
          {"MONTO_HASA", 'N', 12, 2}, {"DET_HASA", 'C', 254, 0}};
}

// data holds the tables and logs. root is the BRANCHDB_DOS_ROOT under which each connector folder
// lives.
struct Payments {
  testenv::TempDir dir;
  std::string data = dir.file("datos");
  std::string root = dir.file("raiz");

  Payments() {
    fs::create_directories(data);
    fs::create_directories(root);
    // fec_sys fixes the business date at 15/03/2024, which appears as 20240315 in the order
    // reference.
    writeTable(data, "fec_sys", {{"FECHA", 'D', 8, 0}},
               {{{"FECHA", Value::date(tables::makeDate(2024, 3, 15))}}});
    // fpago ties form codes to connectors through VALIDAX and to a card code through COD_TAR.
    // QRH's 36 and VIS's 01 reappear in the Hasar refund commands.
    writeTable(data, "fpago",
               {{"CODIGO", 'C', 4, 0},
                {"DESCRIP", 'C', 20, 0},
                {"VALIDAX", 'C', 3, 0},
                {"COD_TAR", 'C', 2, 0}},
               {{{"CODIGO", Value::text("EF")}, {"DESCRIP", Value::text("Efectivo")}},
                {{"CODIGO", Value::text("VIS")},
                 {"VALIDAX", Value::text("HAS")},
                 {"COD_TAR", Value::text("01")}},
                {{"CODIGO", Value::text("QRH")},
                 {"VALIDAX", Value::text("HAS")},
                 {"COD_TAR", Value::text("36")}},
                {{"CODIGO", Value::text("PNT")}, {"VALIDAX", Value::text("POI")}}},
               {{"fpago1", {{"codigo", "codigo"}}}});
  }
  // Installs the stand-in as the connector `program` of `folder` under the
  // DOS root, with a scenario (JSON).
  std::string connector(const std::string& folder, const std::string& program,
                        const std::string& scenario) {
    // The connector folder ends up holding journal.txt, scenario.json and the _qr1.bat/_qr1.rta
    // pair, so callers read results from the returned path.
    std::string dirPath = root + "/" + folder;
    fs::create_directories(dirPath);
    std::string exe = dirPath + "/" + program;
    // fake_connector.py is copied under the program's usual name so the routine finds it there.
    // owner_all lets the owner run it.
    fs::copy_file(testenv::sourceDir() / "tests/tools/fake_connector.py", exe,
                  fs::copy_options::overwrite_existing);
    fs::permissions(exe, fs::perms::owner_all);
    writeFile(dirPath + "/scenario.json", scenario);
    return dirPath;
  }
  // The MercadoPago QR connector lives in qvx_mp2.
  std::string mp(const std::string& scenario) {
    return connector("qvx_mp2", "QVX.MercadoPago.Tarvel.exe", scenario);
  }
  // The print program goes in as dosprint in the data folder. The Hasar tests read
  // data/printed.txt for the coupons it received.
  void printer() {
    fs::copy_file(testenv::sourceDir() / "tests/tools/fake_connector.py", data + "/dosprint",
                  fs::copy_options::overwrite_existing);
    fs::permissions(data + "/dosprint", fs::perms::owner_all);
  }
  // The key is compte+str(numero,6), so "TK   123" means compte TK and number 123.
  void pagos(const std::vector<Row>& rows) {
    writeTable(data, "pagos", pagosFields(), rows,
               {{"pagos", {{"pagos", "compte+str(numero,6)"}}}});
  }
  // QR, HASAR and POINT are set to empty strings in the child's environment. The DOS root goes to
  // root, not to data.
  PosRun run(const std::vector<std::string>& args, const std::string& keys = "") {
    RunOptions o = withKeys(keys);
    o.env["BRANCHDB_DOS_ROOT"] = root;
    o.env["QR"] = "";
    o.env["HASAR"] = "";
    o.env["POINT"] = "";
    return poshost(data, args, o);
  }
  // Returns row i in file order. at() throws if the table has fewer rows.
  Row pago(int i = 0) { return readTable(data, "pagos").at(size_t(i)); }
};

// A voucher with three slots: cash 1, then the given form and amount, then MEPA 99. The charge
// tests expect 12.50, or a refusal when the amount is 0, so the amount used is the second slot's
// and the 99 never reaches a connector.
Row ticket(const std::string& compte, double numero, const std::string& form, double amount) {
  return {{"COMPTE", Value::text(compte)},  {"NUMERO", Value::number(numero)},
          {"FOPAGO1", Value::text("EF")},   {"FOIMPO1", Value::number(1)},
          {"FOPAGO2", Value::text(form)},   {"FOIMPO2", Value::number(amount)},
          {"FOPAGO3", Value::text("MEPA")}, {"FOIMPO3", Value::number(99)}};
}

// OrderDetail answers are fields joined by ||, and the fifth is the status: 400 while waiting,
// opened, or CLOSED once paid.
const char* kStatus400 = "a||b||c||d||400||j";
const char* kOpened = "id||x||y||z||opened||w";
const char* kClosed = "id||x||y||z||CLOSED||w";

// Screens dumped at each key wait, separated by form feeds.
std::vector<std::string> screens(const std::string& dump) {
  // Works like the panel dumps but splits on a lone form feed.
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t ff = dump.find('\f', start);
    out.push_back(dump.substr(start, ff == std::string::npos ? ff : ff - start));
    if (ff == std::string::npos) break;
    start = ff + 1;
  }
  return out;
}

TEST(PoshostPayments, QrSalePaidAfterTwoPollsIsRecorded) {
  Payments p;
  // Two vouchers, so the test can show that only TK 123 is written.
  p.pagos({ticket("TK", 7, "EF", 5), ticket("TK", 123, "MEPA", 12.5)});
  // OrderCreate answers ORD-77|x|y, and its first |-field becomes the order id. OrderDetail
  // answers 400 and then CLOSED, two polls in all.
  std::string folder = p.mp(std::string(R"({"OrderCreate": ["ORD-77|x|y"], "OrderDetail": [")") +
                            kStatus400 + "\", \"" + kClosed + "\"]}");
  // The first poll's wait times out; the space bar closes "Orden confirmda!".
  PosRun r = p.run({"--journal", "hooks.txt", "VALIDA_MP", "TK   123"}, "x{Dump} ");
  ASSERT_EQ(r.status, 0) << r.all();
  // The create argument is till 1, then the date and voucher (20240315_TK000123, with the number
  // padded to six digits), then one item line with amount 12.50.
  EXPECT_EQ(readFile(folder + "/journal.txt"),
            "[\"OrderCreate\", \"1||20240315_TK000123||0001@COBRO MERCADO PAGO@1@12.50\"]\n"
            "[\"OrderDetail\", \"ORD-77\"]\n[\"OrderDetail\", \"ORD-77\"]\n");
  EXPECT_NE(r.screen.find("Orden confirmda!"), std::string::npos) << r.screen;
  Row paid = p.pago(1);
  EXPECT_EQ(trimmed(paid["ID_MEPA"]), "ORD-77");
  EXPECT_EQ(paid["MONTO_MEPA"].num(), 12.5);
  EXPECT_EQ(trimmed(p.pago(0)["ID_MEPA"]), "");  // the other voucher untouched
  // The command file is written for the record, with the answer beside it.
  EXPECT_EQ(readFile(folder + "/_qr1.bat"),
            "QVX.MercadoPago.Tarvel.exe \"OrderDetail\" \"ORD-77\" > _qr1.rta\r\n");
  // _qr1.rta holds the last answer exactly as returned.
  EXPECT_EQ(readFile(folder + "/_qr1.rta"), kClosed);
  // WS at the start and at the end.
  std::string hooks = readFile(p.data + "/hooks.txt");
  // With --journal hooks.txt, WS|0 must be the first line and WS|1 the last.
  EXPECT_EQ(hooks.substr(0, 5), "WS|0\n");
  EXPECT_EQ(hooks.substr(hooks.size() - 5), "WS|1\n");
  // dbftool finds the record and its bag in step.
  std::string out;
  // dbftool verify checks pagos after the write made under the record lock.
  EXPECT_EQ(
      testenv::runCommand("cd '" + p.data + "' && '" + bin("dbftool") + "' verify pagos", &out), 0)
      << out;
}

// Esc during the wait calls OrderDelete, which exits with 1. The next OrderDetail still says 400,
// and answering N to waiting again ends the routine with nothing recorded.
TEST(PoshostPayments, EscAfterAFailedDeleteNeitherCancelsNorRecords) {
  Payments p;
  p.pagos({ticket("TK", 123, "MEPA", 12.5)});
  std::string folder = p.mp(std::string(R"({"OrderCreate": ["ORD-5|"], "OrderDetail": [")") +
                            kStatus400 + R"("], "OrderDelete": [{"text": "", "exit": 1}]})");
  // Esc while waiting; Esc on "No se pudo cancelar"; no more waiting.
  PosRun r = p.run({"VALIDA_MP", "TK   123"}, "{Dump}{Esc}{Dump}{Esc}{Dump}N{Enter}");
  ASSERT_EQ(r.status, 0) << r.all();
  for (const std::string& s : screens(r.screen))
    EXPECT_EQ(s.find("Orden cancelada!"), std::string::npos) << s;
  EXPECT_NE(r.screen.find("No se pudo cancelar la orden MP!"), std::string::npos) << r.screen;
  EXPECT_NE(r.screen.find("Estado: 400"), std::string::npos) << r.screen;
  EXPECT_EQ(trimmed(p.pago()["ID_MEPA"]), "");
  EXPECT_EQ(p.pago()["MONTO_MEPA"].num(), 0);
  // The delete carried the till; the state was asked again after it.
  std::string j = readFile(folder + "/journal.txt");
  // OrderDelete's only argument is the till, 1, and an OrderDetail must follow it directly.
  EXPECT_NE(j.find("[\"OrderDelete\", \"1\"]\n[\"OrderDetail\", \"ORD-5\"]\n"), std::string::npos)
      << j;
  // The open order is logged so that it is not lost.
  std::string log = readFile(p.data + "/log_mepa.txt");
  // The log line holds the till, voucher, order, amount and last status.
  EXPECT_NE(log.find("|1|TK   123|ORD-5|12.50|ABIERTA SIN CANCELAR: 400"), std::string::npos)
      << log;
}

// Each case starts from a new folder and presses Esc during the first wait. The cases differ only
// in what the connector answers afterwards.
TEST(PoshostPayments, EscEndingsOfAQrOrder) {
  struct Case {
    std::string name, scenario, keys;
    std::string screen;  // shown at some wait
    std::string id;      // ID_MEPA afterwards
  };
  const std::vector<Case> cases = {
      // Deleted: the connector answered the delete.
      {"cancelled",
       std::string(R"({"OrderCreate": ["O1|"], "OrderDetail": [")") + kOpened +
           R"("], "OrderDelete": ["ok"]})",
       "{Esc}{Dump}{Esc}", "Orden cancelada!", ""},
      // Paid between the cashier's Esc and the last query.
      {"closed at Esc",
       std::string(R"({"OrderCreate": ["O2|"], "OrderDetail": [")") + kStatus400 + "\", \"" +
           kClosed + "\"]}",
       "{Esc}{Dump}{Esc}", "Lo siento, la orden ya esta confirmda!", "O2"},
      // The delete failed but the order was paid meanwhile.
      {"closed after delete",
       std::string(R"({"OrderCreate": ["O3|"], "OrderDetail": [")") + kStatus400 + "\", \"" +
           kStatus400 + "\", \"" + kClosed + R"("], "OrderDelete": [""]})",
       "{Esc}{Dump}{Esc}", "Lo siento, la orden ya esta confirmda!", "O3"},
      // Waiting again after a failed delete; paid at the next poll.
      {"wait again",
       std::string(R"({"OrderCreate": ["O4|"], "OrderDetail": [")") + kStatus400 + "\", \"" +
           kStatus400 + "\", \"" + kStatus400 + "\", \"" + kClosed + R"("], "OrderDelete": [""]})",
       "{Esc}{Esc}S{Enter}{Dump} ", "Orden confirmda!", "O4"},
  };
  for (const Case& c : cases) {
    Payments p;
    p.pagos({ticket("TK", 123, "MEPA", 12.5)});
    p.mp(c.scenario);
    PosRun r = p.run({"VALIDA_MP", "TK   123"}, c.keys);
    ASSERT_EQ(r.status, 0) << c.name << r.all();
    EXPECT_NE(r.screen.find(c.screen), std::string::npos) << c.name << "\n" << r.screen;
    // id is empty when the order was cancelled, and otherwise is the recorded order id.
    EXPECT_EQ(trimmed(p.pago()["ID_MEPA"]), c.id) << c.name;
  }
}

// OrderCreate answers after 0.3 s. OrderDetail then gives 400, opened, a line with control bytes,
// a 300000-byte line and CLOSED, and the screen must show a message for each.
TEST(PoshostPayments, PollingShowsEachStateAndOddAnswers) {
  Payments p;
  p.pagos({ticket("TK", 123, "MEPA", 12.5)});
  // Late, garbage (control bytes), huge, then the paid state.
  std::string folder = p.mp(
      std::string(R"({"OrderCreate": [{"text": "ORD-9|", "sleep": 0.3}], "OrderDetail": [")") +
      kStatus400 + "\", \"" + kOpened +
      R"(", "|||||||||\u0007z\u0001||", {"size": 300000, "text": "|x"}, ")" + kClosed + "\"]}");
  // Any key but Esc polls again; the space bar closes "Orden confirmda!".
  std::string keys;
  // Seven dump-and-space pairs cover the polls and the final confirmation.
  for (int i = 0; i < 7; ++i) keys += "{Dump} ";
  PosRun r = p.run({"VALIDA_MP", "TK   123"}, keys);
  ASSERT_EQ(r.status, 0) << r.all();
  for (const char* shown :
       {"Esperando escaneo QR...", "Orden abierta, esperando confirmación del cliente...",
        "Mmmmm... | Z", "Orden confirmda!"})
    EXPECT_NE(r.screen.find(shown), std::string::npos) << shown << "\n" << r.screen;
  // The huge answer is read in part: its status is empty.
  EXPECT_NE(r.screen.find("Mmmmm... " + std::string(33, ' ') + "│"), std::string::npos) << r.screen;
  EXPECT_EQ(trimmed(p.pago()["ID_MEPA"]), "ORD-9");
}

// Each case must stop before any OrderDetail and leave every ID_MEPA empty. connectorCalled says
// whether OrderCreate ran at all.
TEST(PoshostPayments, ChargesRefusedBeforeAnyOrder) {
  struct Case {
    std::string name;
    std::vector<Row> rows;
    std::string scenario;  // "" no connector installed
    std::string screen;
    bool connectorCalled;
  };
  const std::vector<Case> cases = {
      {"no payment record",
       {ticket("TK", 5, "MEPA", 3)},
       "{}",
       "No existe el registro de pagos",
       false},
      {"amount 0.00", {ticket("TK", 123, "MEPA", 0)}, "{}", "no tiene importe MEPA", false},
      {"no MEPA line",
       {{{"COMPTE", Value::text("TK")},
         {"NUMERO", Value::number(123)},
         {"FOPAGO1", Value::text("EF")},
         {"FOIMPO1", Value::number(4)}}},
       "{}",
       "no tiene importe MEPA",
       false},
      {"empty answer",
       {ticket("TK", 123, "MEPA", 3)},
       R"({"OrderCreate": [""]})",
       "No se pudo crear la orden MP!",
       true},
      {"garbage answer",
       {ticket("TK", 123, "MEPA", 3)},
       R"({"OrderCreate": ["ERROR 500"]})",
       "No se pudo crear la orden MP!",
       true},
      {"connector fails",
       {ticket("TK", 123, "MEPA", 3)},
       R"({"OrderCreate": [{"text": "X|", "exit": 2}]})",
       "Conector: exit status 2",
       true},
      {"no connector", {ticket("TK", 123, "MEPA", 3)}, "", "Conector: not found", false},
  };
  for (const Case& c : cases) {
    Payments p;
    p.pagos(c.rows);
    // With no scenario nothing is installed, and the journal is looked for where qvx_mp2 would be.
    std::string folder = c.scenario.empty() ? p.root + "/qvx_mp2" : p.mp(c.scenario);
    PosRun r = p.run({"VALIDA_MP", "TK   123"}, "{Dump}{Esc}");
    ASSERT_EQ(r.status, 0) << c.name << r.all();
    EXPECT_NE(r.screen.find(c.screen), std::string::npos) << c.name << "\n" << r.screen;
    std::string j = readFile(folder + "/journal.txt");
    // A non-empty journal means the connector was started.
    EXPECT_EQ(!j.empty(), c.connectorCalled) << c.name << j;
    EXPECT_EQ(j.find("OrderDetail"), std::string::npos) << c.name;
    for (const Row& row : readTable(p.data, "pagos")) EXPECT_EQ(trimmed(row.at("ID_MEPA")), "");
  }
}

// A 40-character order id cannot fit in ID_MEPA's 20 characters. The paid order is shown and
// logged as PAGADA SIN REGISTRAR, and the field stays empty.
TEST(PoshostPayments, PaidOrderThatCannotBeRecordedIsShownAndLogged) {
  Payments p;
  p.pagos({ticket("TK", 123, "MEPA", 12.5)});
  const std::string longId(40, 'Z');
  p.mp(R"({"OrderCreate": [")" + longId + R"(|"], "OrderDetail": [")" + kClosed + "\"]}");
  PosRun r = p.run({"VALIDA_MP", "TK   123"}, " {Dump}{Esc}");
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_NE(r.screen.find("SIN REGISTRAR"), std::string::npos) << r.screen;
  EXPECT_EQ(trimmed(p.pago()["ID_MEPA"]), "");
  std::string log = readFile(p.data + "/log_mepa.txt");
  EXPECT_NE(log.find("|TK   123|" + longId + "|12.50|PAGADA SIN REGISTRAR"), std::string::npos)
      << log;
}

// Credit notes N1 that carry an earlier id are refunded instead of charged. MercadoPago is sent
// id||amount, and Point also gets the till "1".
TEST(PoshostPayments, MercadoPagoAndPointRefunds) {
  struct Case {
    std::string name, routine, folder, program;
    Row row;
    std::string scenario, journal, screen;
  };
  Row n1mp = ticket("N1", 123, "MEPA", 1234.5);
  n1mp["ID_MEPA"] = Value::text("PAY-1");
  Row n1point = ticket("N1", 123, "PNT", 20);
  n1point["ID_POIN"] = Value::text("P-9");
  // The first answer, "1,234.50" followed by CR LF and a 0x1A byte, is accepted as 1234.50. The
  // answers 1234.48 and a 100000-byte text are refused.
  const std::vector<Case> cases = {
      {"mp refund", "VALIDA_MP", "qvx_mp2", "QVX.MercadoPago.Tarvel.exe", n1mp,
       R"({"PaymentRefund": ["1,234.50\r\n\u001a"]})", "[\"PaymentRefund\", \"PAY-1||1234.50\"]\n",
       "Devolución realizada!"},
      {"mp refund short", "VALIDA_MP", "qvx_mp2", "QVX.MercadoPago.Tarvel.exe", n1mp,
       R"({"PaymentRefund": ["1234.48"]})", "[\"PaymentRefund\", \"PAY-1||1234.50\"]\n",
       "No se pudo hacer la devolución MP!"},
      {"mp refund huge", "VALIDA_MP", "qvx_mp2", "QVX.MercadoPago.Tarvel.exe", n1mp,
       R"({"PaymentRefund": [{"size": 100000}]})", "[\"PaymentRefund\", \"PAY-1||1234.50\"]\n",
       "No se pudo hacer la devolución MP!"},
      {"point refund", "VALIDA_POINT", "qvx_point", "QVX.MercadoPago.Tarvel.Point.exe", n1point,
       R"({"PaymentRefundParcial": ["20.00"]})",
       "[\"PaymentRefundParcial\", \"P-9||20.00\", \"1\"]\n", "Devolución Realizada!"},
      {"point refund empty", "VALIDA_POINT", "qvx_point", "QVX.MercadoPago.Tarvel.Point.exe",
       n1point, R"({"PaymentRefundParcial": [""]})",
       "[\"PaymentRefundParcial\", \"P-9||20.00\", \"1\"]\n", "No Se Pudo Hacer La Devolución!"},
  };
  for (const Case& c : cases) {
    Payments p;
    p.pagos({c.row});
    std::string folder = p.connector(c.folder, c.program, c.scenario);
    PosRun r = p.run({c.routine, "N1   123"}, "{Dump}{Enter}");
    ASSERT_EQ(r.status, 0) << c.name << r.all();
    EXPECT_EQ(readFile(folder + "/journal.txt"), c.journal) << c.name;
    EXPECT_NE(r.screen.find(c.screen), std::string::npos) << c.name << "\n" << r.screen;
  }
  // A credit note without an earlier identifier runs nothing and shows
  // nothing.
  for (const char* routine : {"VALIDA_MP", "VALIDA_POINT", "VALIDA_HASAR"}) {
    // ticket sets no ID_MEPA, ID_POIN or ID_HASA, so each routine must skip the connector and
    // leave all 25 rows blank.
    Payments p;
    p.pagos({ticket("N1", 123, "MEPA", 5)});
    std::string folder = p.mp("{}");
    PosRun r = p.run({routine, "N1   123"}, "{Dump}");
    ASSERT_EQ(r.status, 0) << routine << r.all();
    EXPECT_FALSE(fs::exists(folder + "/journal.txt")) << routine;
    for (int row = 0; row < 25; ++row) EXPECT_EQ(r.row(row), "") << routine;
  }
}

// The holder name contains quotes and ampersands. The test checks that it reaches the connector as
// part of one argument, exactly as written, and that no file named HACKED appears in the temporary
// directory.
TEST(PoshostPayments, HasarRefundPassesTheHolderNameLiterally) {
  Payments p;
  const std::string holder = "PEREZ\" & touch HACKED & \"";
  Row n1 = ticket("N1", 123, "QRH", 12.5);
  n1["ID_HASA"] = Value::text("UID-555");
  // DET_HASA fields used here: field 7 is 3, fields 8 and 9 are the date and time, 10 is the
  // holder, 12 the id and 13 the coupon. With QRH's COD_TAR 36 and number 123, they make up the
  // OrderRefundMP argument.
  n1["DET_HASA"] =
      Value::text("0||a||b||c||d||e||f||3||20240310||10:20:30||" + holder + "||x||UID-555||CUP-9");
  p.pagos({n1});
  p.printer();
  // The refund answer's third field, REF-1, goes into OrderConfirmMP together with the holder. The
  // fourth and fifth fields are the coupons.
  std::string folder = p.connector(
      "qvx_hasar", "QVX.Hasar.exe",
      R"({"OrderRefundMP": ["0||OK||REF-1||CUPON UNO||CUPON DOS\r\n"], "OrderConfirmMP": ["ok confirmada"]})");
  PosRun r = p.run({"VALIDA_HASAR", "N1   123"}, "S{Enter}{Dump}{Enter}");
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_NE(r.screen.find("Devolución confirmada!"), std::string::npos) << r.screen;
  EXPECT_EQ(readFile(folder + "/journal.txt"),
            "[\"OrderRefundMP\", \"20240310||10:20:30||123||3||12.50||36||CUP-9||UID-555\", "
            "\"1\"]\n"
            "[\"OrderConfirmMP\", \"REF-1||PEREZ\\\" & touch HACKED & \\\"\", \"1\"]\n");
  // Nothing interpreted the name.
  for (const auto& e : fs::recursive_directory_iterator(p.dir.path()))
    EXPECT_NE(e.path().filename().string(), "HACKED") << e.path();
  // Four log lines: each exchange both ways.
  std::string log = readFile(p.data + "/log_hasa.txt");
  std::vector<std::string> lines;
  // Splits the log on CR LF. The log starts with one, so the first piece is empty and four
  // exchanges give five pieces.
  for (size_t at = 0; at < log.size();) {
    size_t e = log.find("\r\n", at);
    lines.push_back(log.substr(at, e == std::string::npos ? e : e - at));
    at = e == std::string::npos ? log.size() : e + 2;
  }
  ASSERT_EQ(lines.size(), 5u) << log;
  EXPECT_EQ(lines[0], "");
  EXPECT_NE(lines[1].find("|refund_bat|QVX.Hasar.exe \"OrderRefundMP\" \"20240310||10:20:30||123||"
                          "3||12.50||36||CUP-9||UID-555\" \"1\" > _qr1.rta"),
            std::string::npos)
      << lines[1];
  EXPECT_NE(lines[2].find("|refund_rta|0||OK||REF-1||CUPON UNO||CUPON DOS"), std::string::npos);
  EXPECT_NE(lines[3].find("|confirm_bat|QVX.Hasar.exe \"OrderConfirmMP\" \"REF-1||" + holder +
                          "\" \"1\" > _qr1.rta"),
            std::string::npos)
      << lines[3];
  EXPECT_NE(lines[4].find("|confirm_rta|ok confirmada"), std::string::npos);
  // Both coupons went to the print program.
  EXPECT_EQ(readFile(p.data + "/printed.txt"),
            "[\"" + p.data + "/tmp/N1000123.TN1\", \"CUPON UNO\"]\n[\"" + p.data +
                "/tmp/N1000123.TN2\", \"CUPON DOS\"]\n");
  // After confirmation, DET_HASA holds the refund answer and MONTO_HASA holds the amount.
  Row rec = p.pago();
  EXPECT_EQ(trimmed(rec["ID_HASA"]), "UID-555");
  EXPECT_EQ(rec["MONTO_HASA"].num(), 12.5);
  EXPECT_EQ(trimmed(rec["DET_HASA"]), "0||OK||REF-1||CUPON UNO||CUPON DOS");
}

// A VIS card refund: the first OrderRefund answer is refused and the retry succeeds. The coupons
// are printed twice, and OrderConfirm answers NO.
TEST(PoshostPayments, HasarRefundRetriedReprintedOrNotConfirmed) {
  Payments p;
  Row n1 = ticket("N1", 123, "VIS", 80);
  n1["ID_HASA"] = Value::text("U-1");
  // Other brands: authorisation 5, instalments 9, date 10, time 11, unique
  // identifier 13, coupon 19.
  n1["DET_HASA"] = Value::text(
      "0||b||c||d||AUT-4||f||g||h||6||20240301||09:00:00||l||U-1||n||o||p||"
      "q||r||CUP-19");
  p.pagos({n1});
  p.printer();
  // Twenty-one answer fields: field 0 is the status, fields 12 and 13 go into OrderConfirm as
  // R13||01, and fields 19 and 20 are the coupons C1 and C2.
  std::vector<std::string> fields(21, "f");
  fields[0] = "0";
  fields[12] = "R13";
  fields[13] = "01";
  fields[19] = "C1";
  fields[20] = "C2";
  std::string twenty;
  // Joins the fields with ||, with no separator before the first.
  for (const std::string& x : fields) twenty += (twenty.empty() ? "" : "||") + x;
  std::string folder = p.connector(
      "qvx_hasar", "QVX.Hasar.exe",
      R"({"OrderRefund": ["9||rechazada", ")" + twenty + R"("], "OrderConfirm": ["NO"]})");
  // Refused once and tried again; coupons printed twice; not confirmed.
  PosRun r = p.run({"VALIDA_HASAR", "N1   123"}, "{Enter}S{Enter}N{Enter}S{Enter}{Dump}{Enter}");
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_NE(r.screen.find("No se pudo confirmar la orden!"), std::string::npos) << r.screen;
  std::string j = readFile(folder + "/journal.txt");
  const std::string refund =
      "[\"OrderRefund\", \"20240301||09:00:00||123||6||80.00||U-1||01||CUP-19||AUT-4\", \"1\"]\n";
  // Two identical refunds and one confirm. The refund argument adds VIS's COD_TAR 01 and the
  // authorisation AUT-4.
  EXPECT_EQ(j, refund + refund + "[\"OrderConfirm\", \"R13||01\", \"1\"]\n");
  std::string printed = readFile(p.data + "/printed.txt");
  // Two coupons per print run, over two runs.
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 4) << printed;
  EXPECT_EQ(trimmed(p.pago()["DET_HASA"]), trimmed(n1["DET_HASA"]));  // unchanged
  // The refund was not confirmed, so the record keeps its old DET_HASA and no amount.
  EXPECT_EQ(p.pago()["MONTO_HASA"].num(), 0);
  std::string log = readFile(p.data + "/log_hasa.txt");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 6) << log;  // 6 lines after the first
}

}  // namespace
