/*
 * Implements the pop-up tool menu that the host opens with F11, and the helpers bound beside it:
 * copy, paste, key help, plan alerts on F12 and running outside programs. PUT_CLK_D draws the list
 * built from kEntries by toolMenuEntries. pickEntry returns a 1-based position, and runEntry maps
 * that position to its work, gating most entries with PUEDE. The entries read the host's state
 * through its public variables, its arrays and the LIQUIDA plan record. Outside programs all start
 * through start, in the data directory. registerToolMenuRoutines publishes the routines, the
 * neutral host values they read and the two key bindings to the host registry.
 */
#include "toollib/tool_menu.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "console/keys.h"
#include "tables/context.h"
#include "tables/error.h"
#include "tables/file_services.h"
#include "tables/work_area.h"
#include "tables/xbase_text.h"
#include "toollib/a_xls.h"
#include "toollib/access.h"
#include "toollib/clock.h"
#include "toollib/dialogs.h"
#include "toollib/ini.h"
#include "toollib/keywait.h"
#include "toollib/pos_registry.h"
#include "toollib/screen.h"
#include "toollib/spawn.h"
#include "toollib/startup.h"
#include "toollib/table_glue.h"

namespace dazad {

using tables::CP;
using tables::ctx;
using tables::Decimal;
using tables::Frame;
using tables::Value;

namespace {

// ---- Host values ---------------------------------------------------------------------

// A field of the plan record the host keeps under the alias LIQUIDA; blank
// when there is none.
Value plan(std::string_view field) {
  // A missing alias or field yields blank text, so callers get an empty value instead of a
  // run-time error.
  tables::WorkArea* wa = ctx().areas().byAlias("LIQUIDA");
  if (!wa || wa->fieldIndex(field) < 0) return Value::text("");
  return wa->get(field);
}

std::string planText(std::string_view field) {
  Value v = plan(field);
  // Text is trimmed on both sides. A number is written with no decimals and left-trimmed, so 42
  // becomes "42", and any other type gives an empty string.
  if (v.isText()) return std::string(tables::rtrim(tables::ltrim(v.str())));
  if (v.isNumber()) return std::string(tables::ltrim(tables::str(v.num(), 10, 0)));
  return {};
}

Value hostValue(std::string_view name) {
  // An absent public variable gives an empty Value, which hostNumber then reads as 0.
  const Value* v = ctx().memvars.find(name);
  return v ? *v : Value();
}

double hostNumber(std::string_view name) {
  Value v = hostValue(name);
  return v.isNumber() ? v.num() : 0;
}

Value arrayItem(std::string_view name, size_t i) {
  auto& arrays = ctx().arrays;
  auto it = arrays.find(tables::upperAscii(name));
  // The index is 1-based, as in the host's arrays. Index 0, an index past the end or an unknown
  // array name gives an empty Value.
  if (it == arrays.end() || i < 1 || i > it->second.size()) return Value();
  return it->second[i - 1];
}

// The sale screen and the customer-register screen are recognised by whether the host routines
// TICKET and MODICLI are active.
bool onSaleScreen() { return ES_PROC_ACTIVO("TICKET"); }
bool onRegisterScreen() { return ES_PROC_ACTIVO("MODICLI"); }

// ---- Outside programs -------------------------------------------------------------------

// The file that a setting names: a DOS path or a path with a folder is taken
// in the data directory or under the DOS root; a bare name is looked up as
// a program (PATH, then beside this program).
std::string programOf(std::string_view setting, std::string_view dflt) {
  std::string name = GET_INI(setting, "0", dflt);
  // A name containing a DOS path or a slash is made absolute against the data directory. If that
  // fails, the setting's text is returned as it stands.
  if (tables::isDosPath(name) || name.find('/') != std::string::npos) {
    std::error_code ec;
    auto p = std::filesystem::absolute(tables::resolvePath(ctx(), name), ec);
    return ec ? name : p.string();
  }
  return name;
}

std::string absolute(std::string_view name) {
  std::error_code ec;
  auto p = std::filesystem::absolute(tables::resolvePath(ctx(), name), ec);
  // On a filesystem error the resolved path is returned unnormalised instead of failing.
  return ec ? tables::resolvePath(ctx(), name) : p.lexically_normal().string();
}

// Starts argv (CP850 texts, handed over as UTF-8) in the data directory,
// waiting for it or not; says on screen when it could not start or failed.
bool start(std::vector<std::string> argv, bool wait) {
  Frame f("RUN");
  // Arguments stay in CP850 like every other text of the library and are converted only here,
  // where they leave for the child process.
  for (auto& a : argv) a = tables::cp850ToUtf8(a);
  SpawnOptions opt;
  opt.workDir = absolute(".");
  // The child's output is discarded, so nothing it prints lands on the console screen.
  opt.outputFile = "/dev/null";
  opt.wait = wait;
  SpawnResult r = spawnAndWait(argv, opt);
  if (r.ok()) return true;
  f.line(__LINE__);
  // The failure text names argv[0], converted back to CP850 for the screen, or names nothing when
  // argv is empty.
  CARTEL_1(CP("No Se Pudo Ejecutar ") + tables::utf8ToCp850(argv.empty() ? "" : argv[0]) + ": " +
           tables::utf8ToCp850(r.describe()));
  return false;
}

// Opens a document with the program of "abrir_doc".
bool openDocument(std::string_view file, bool wait) {
  return start({programOf("abrir_doc", "xdg-open"), absolute(file)}, wait);
}

// ---- The pick list ------------------------------------------------------------------------

struct Entry {
  const char* text;  // UTF-8
  // Each right value equals the task number that runEntry, or the routine it calls, checks with
  // PUEDE for that entry. The value -1 marks entries that no check guards there.
  int right;         // -1 none
};
const Entry kEntries[] = {
    {"Copiar", -1},
    {"Pegar", -1},
    {"Calculadora", -1},
    {"Ayuda Teclas y Otros", -1},
    {"Abrir Inv Excel u Otros Arch", 50},
    {"Enviar Mails: Excel, u Otros", -1},
    {"Enviar Mails: Presenta. O.S.", -1},
    {"Auxilio Tarvel", 96},
    {"Ficha Cliente", 17},
    {"Planilla Zelmo", 50},
    {"Planilla Tabla3E", 50},
    {"Consulta Por Nº Afil o Diag", -1},
    {"Edicion Tabla Afiliados", 168},
    {"Edición TKs/N1s Emitidos", 2},
    {"Browse Clientes", 17},
    {"Copiar P/Presupuesto", 36},
    {"DBU", 150},
    {"Modificar Estado Receta", 64},
    {"Ver Ventas En Espera", 169},
    {"Reset Tabla Aux Fact. Elec.", 167},
    {"Historial Cliente Activo", -1},
    {"Salir", -1},
    {"Switch Local Demonio AFIP", 0},
};
// Entry positions are the case numbers of runEntry. Entry 22 (Salir) has no case and so only
// closes the menu.
constexpr int kEntryCount = int(sizeof kEntries / sizeof kEntries[0]);

// Lets the operator pick an entry on rows top..bottom, columns left..right:
// arrows, PgUp, PgDn, Home, End move, Enter or a double click takes the
// highlighted entry, Esc none. Returns the entry (1-based) or 0.
int pickEntry(int top, int left, int bottom, int right) {
  Frame f("PICK");
  // Example: PUT_CLK_D passes rows 2..23 and columns 26..54, so 22 rows of 29 characters show at
  // once for 23 entries.
  const int rows = bottom - top + 1, width = right - left + 1;
  const std::vector<std::string>& items = toolMenuEntries();
  const int n = int(items.size());
  int cur = 0, first = 0;
  const std::string normal = scr::colour();
  for (;;) {
    // Keeps cur inside the window. With 22 rows, moving to the last entry (cur 22) makes first =
    // 22 - 22 + 1 = 1, scrolling by one line.
    if (cur < first) first = cur;
    if (cur >= first + rows) first = cur - rows + 1;
    for (int r = 0; r < rows; ++r) {
      const int i = first + r;
      // Each text is indented one space and padded or cut to the width, so a blank row also erases
      // what the previous frame left there.
      std::string text = i < n ? " " + items[size_t(i)] : std::string();
      text.resize(size_t(width), ' ');
      // The highlighted row is drawn in n/w, and the others keep the colour that was current when
      // the list opened.
      scr::writeAt(top + r, left, text, i == cur ? "n/w" : normal);
    }
    scr::setCursorPos(top + cur - first, left);
    f.line(__LINE__);
    const int k = TECLA_N();
    if (k == scr::kEsc) return 0;
    // The result is 1-based so that 0 can mean Esc; any key not handled below just redraws.
    if (k == scr::kEnter || k == console::key::kLeftDouble) return cur + 1;
    if (k == console::key::kUp && cur > 0) --cur;
    if (k == console::key::kDown && cur < n - 1) ++cur;
    // PgUp and PgDn move by a whole window, clamped to the first and last entry.
    if (k == console::key::kPgUp) cur = std::max(0, cur - rows);
    if (k == console::key::kPgDn) cur = std::min(n - 1, cur + rows);
    if (k == console::key::kHome) cur = 0;
    if (k == console::key::kEnd) cur = n - 1;
  }
}

// ---- The entries' work ---------------------------------------------------------------------

void customerNotes() {
  Frame f("FICHA_CLI");
  const bool sale = onSaleScreen(), reg = onRegisterScreen();
  // The customer code comes from CODCLI2 on the sale screen and from CODCLI in the register. A
  // code of 0 or 999999 counts as no customer selected.
  const double code = sale ? hostNumber("CODCLI2") : reg ? hostNumber("CODCLI") : 0;
  f.line(__LINE__);
  if (!(sale || reg) || !PUEDE(17) || code == 0 || code == 999999) {
    CARTEL_1(CP("Sólo Funciona En Punto De Vta Con Cliente Seleccionado o ABM Clientes!"));
    return;
  }
  const std::string folder = tables::resolvePath(ctx(), "\\tvl\\clientes");
  std::error_code ec;
  // The notes folder is created when absent. A failure here is ignored and left for MODI_MEMO_A to
  // meet.
  std::filesystem::create_directories(folder, ec);
  f.line(__LINE__);
  // Each customer has one note file named by the code zero-padded to eight digits, so code 1234
  // gives 00001234.txt.
  callHostEntry("MODI_MEMO_A", {Value::text("\\tvl\\clientes\\" + STR_0(code, 8) + ".txt")});
}

void affiliateRegister() {
  Frame f("PADRON_AFI");
  std::string name = tables::upperCp850(planText("PAD_AFI"));
  // The register name is the plan's PAD_AFI in upper case with every "/O" removed, so "ABC/O"
  // becomes "ABC".
  for (size_t p; (p = name.find("/O")) != std::string::npos;) name.erase(p, 2);
  const std::string path = "\\tvl\\afiliado\\" + name + ".dbf";
  if (name.empty() || !tables::fileExists(ctx(), path)) {
    f.line(__LINE__);
    CARTEL_1("No Es Posible Abrir el Archivo " + path);
    return;
  }
  f.line(__LINE__);
  // SETINGS is called with 0 before the browse and with 1 after it, bracketing the whole
  // operation.
  callHostEntry("SETINGS", {Value::number(0)});
  auto& settings = ctx().settings;
  const bool deleted = settings.deleted;
  // Deleted records are shown during the browse, and the caller's setting is put back afterwards.
  settings.deleted = false;
  {
    // The guard's scope closes before the setting is restored, so the caller's alias is selected
    // again first.
    glue::KeepAlias keep;
    ctx().areas().select(0);
    f.line(__LINE__);
    // When the open is given up with Esc, only the settings are restored.
    if (NETUSE(path)) {
      const std::string bag = "\\tvl\\afiliado\\" + name + ".cdx";
      if (tables::fileExists(ctx(), bag)) {
        glue::addBag(bag);
        // The num_afi order is set only when the register's bag exists. Otherwise the browse
        // follows record order.
        ctx().areas().current().setOrder("num_afi");
      }
      f.line(__LINE__);
      callHostEntry("BROWSEAR", {Value::text(CP("Padrón ") + name)});
      const Value* changed = ctx().memvars.find("BROWSAR_CHG");
      if (changed && changed->isLogical() && changed->log()) {
        auto& wa = ctx().areas().current();
        const std::string nines(20, '9');
        // After a changed browse, a marker record keyed by twenty nines is found, or appended
        // once. Its NOM_AFI is then stamped with the business date and time of the edit.
        if (!wa.seek(Value::text(nines), false)) {
          f.line(__LINE__);
          APENDIZAR("registro de cambios del padrón " + name);
          wa.put("NUM_AFI", Value::text(nines));
        }
        f.line(__LINE__);
        // The marker is locked whether it was found or just appended, before its stamp is written
        // and the lock released.
        RBLOQUEO2();
        wa.put("NOM_AFI", Value::text("*** " + tables::dtoc(DATE1(), settings.dateStyle) + " " +
                                      timeText() + " ***"));
        wa.unlock();
      }
      glue::close();
    }
  }
  settings.deleted = deleted;
  f.line(__LINE__);
  callHostEntry("SETINGS", {Value::number(1)});
}

std::string amountLine(std::string_view label, double amount) {
  std::string l(label);
  l.resize(15, ' ');
  // Each line is 27 spaces, then the label cut or padded to 15, then the amount in 11 columns with
  // 2 decimals. For example 1234.5 becomes "    1234.50", and the line ends in CR LF.
  return std::string(27, ' ') + l + tables::str(amount, 11, 2) + "\r\n";
}

void quotationCopy() {
  Frame f("PRESUPUESTO");
  const std::vector<tables::FieldDef> fields = {{"CODIGO", 'C', 7, 0}, {"CBARRAS", 'C', 13, 0},
                                                {"CANT", 'N', 9, 3},   {"DESCRIP", 'C', 40, 0},
                                                {"UNIT", 'N', 12, 2},  {"TOTAL", 'N', 12, 2}};
  glue::KeepAlias keep;
  auto& areas = ctx().areas();
  areas.select(0);
  // The work table is created with the fields above only when it is missing. An existing table
  // keeps its structure, which is why put skips absent fields.
  if (!tables::fileExists(ctx(), "presupxls.dbf"))
    tables::WorkArea::createTable(ctx(), "presupxls.dbf", fields);
  f.line(__LINE__);
  // Exclusive use is needed for zap, which empties the previous quotation from the table.
  if (!glue::open("presupxls", {}, tables::OpenMode::Exclusive)) {
    CARTEL_1(CP("La Tabla presupxls Está En Uso!"));
    return;
  }
  auto& wa = areas.current();
  wa.zap();
  const std::string rule(61, '-');
  std::string text;
  // TOPEMAX is the number of sale lines in the host's arrays. Lines whose quantity is zero,
  // negative or not a number are skipped.
  const long top = long(hostNumber("TOPEMAX"));
  auto put = [&](std::string_view field, const Value& v) {
    if (wa.fieldIndex(field) >= 0) wa.put(field, v);
  };
  for (long i = 1; i <= top; ++i) {
    Value qty = arrayItem("CANTID", size_t(i));
    if (!qty.isNumber() || qty.num() <= 0) continue;
    Value code = arrayItem("CODIG2", size_t(i)), bar = arrayItem("BARRAS", size_t(i));
    Value desc = arrayItem("DESC", size_t(i)), unit = arrayItem("PRECU", size_t(i));
    const Decimal u = Decimal::fromDouble(unit.isNumber() ? unit.num() : 0, 2);
    const Decimal q = Decimal::fromDouble(qty.num(), 3);
    // Amounts are multiplied as scaled integers. For example 12.50 (1250 at scale 2) times 1.500
    // (1500 at scale 3) is 1875000 at scale 5, rescaled to 18.75.
    const Decimal total = Decimal{u.units * q.units, 5}.rescale(2);
    const std::string d = desc.isText() ? desc.str() : std::string();
    // A text code is cut to seven characters. A numeric code or bar code is written without
    // decimals, in 7 or 13 columns.
    std::string c = code.isText()     ? code.str().substr(0, std::min<size_t>(7, code.str().size()))
                    : code.isNumber() ? tables::str(code.num(), 7, 0)
                                      : std::string();
    std::string b = bar.isText() ? bar.str() : bar.isNumber() ? tables::str(bar.num(), 13, 0) : "";
    // Every record goes through APENDIZAR, with its retries and its ending of the program after
    // repeated refusals.
    APENDIZAR("presupuesto");
    put("CODIGO", Value::text(c));
    put("CBARRAS", Value::text(b));
    put("CANT", Value::number(q.toDouble()));
    put("DESCRIP", Value::text(d));
    put("UNIT", Value::number(u.toDouble()));
    put("TOTAL", Value::number(total.toDouble()));
    // The heading is added before the first kept line. A sale with no kept lines therefore leaves
    // the text empty, and no totals are written.
    if (text.empty())
      text = rule + "\r\n" +
             "    Cant                Descrip                 P.U.         P.T.\r\n" + rule +
             "\r\n";
    text += q.toString(8) + " " + d + " " + u.toString(12) + " " + total.toString(12) + "\r\n";
  }
  if (!text.empty()) {
    const double percep = hostNumber("PER_IBR2");
    // The amount to pay is NETO2 plus the host's surcharge minus its discount, both computed by
    // host routines.
    const double pay =
        hostNumber("NETO2") + callHostEntry("CALCRECAR").num() - callHostEntry("CALCDESC").num();
    struct Total {
      const char *label, *record;
      double amount;
    };
    std::vector<Total> totals = {
        {"Bruto", "BRUTO", hostNumber("TOT1")},
        {"Desc O.Social", "DESC O.SOCIAL", hostNumber("DESCUOS")},
        {"Desc. Adic.", "DESC ADIC", hostNumber("TOTAD") - hostNumber("FPAS_IMP")}};
    // The perceptions line appears only when PER_IBR2 is positive.
    if (percep > 0) totals.push_back({"Percepciones", "PERCEPCIONES", percep});
    totals.push_back({"A Pagar", "A PAGAR", pay});
    text += rule + "\r\n";
    for (const Total& t : totals) text += amountLine(t.label, t.amount);
    text += rule + "\r\n";
    scr::setClipboard(text);
    // The table gets the same totals as the clipboard, as records after a dashed separator, each
    // rounded half away from zero to 2 decimals.
    APENDIZAR("presupuesto");
    put("DESCRIP", Value::text(std::string(30, '-')));
    for (const Total& t : totals) {
      APENDIZAR("presupuesto");
      put("DESCRIP", Value::text(t.record));
      put("TOTAL", Value::number(tables::roundHalfAway(t.amount, 2)));
    }
  }
  wa.unlock();
  glue::close();
  // The caller's alias is selected again before the spreadsheet hand-off, and the guard selects it
  // once more on return.
  keep.restoreNow();
  // The hand-off runs only when the presupxls setting starts with S in any case. The library's
  // A_XLS is used when installed, and the host's otherwise.
  if (tables::upperAscii(GET_INI("presupxls", "0", "N")).rfind("S", 0) == 0) {
    f.line(__LINE__);
    if (spreadsheetHandOffInstalled())
      A_XLS("presupxls", "S");
    else
      callHostEntry("A_XLS", {Value::text("presupxls"), Value::text("S")});
  }
  f.line(__LINE__);
  // The notice also appears when no line was kept.
  CARTEL_1("Copiado!");
}

void afipSwitch() {
  Frame f("DEMONIO_AFIP");
  // The switch is offered only while the host's EMICOMP routine is active; elsewhere the entry
  // does nothing.
  if (!ES_PROC_ACTIVO("EMICOMP")) return;
  Cartel1G q;
  q.answer = Value::text(" ");
  q.where = "2";
  q.picture = "@!";
  q.valid = "es_ok $ 'AI '";
  q.noEscape = true;
  q.remark = CP("<A>ctivar     <I>nactivar     < >Dejar Como Está");
  f.line(__LINE__);
  Value a = CARTEL_1G("Demonio AFIP Local", q);
  const std::string s = a.isText() ? a.str() : std::string();
  auto& m = ctx().memvars;
  if (s == "A")
    m.assign("DEMONIO_AFIP_L", Value::text("S"));
  else if (s == "I")
    m.assign("DEMONIO_AFIP_L", Value::text("N"));
}

void runEntry(int n) {
  Frame f("PUT_CLK_D_ENTRY");
  // The frame's line holds the entry number, so an error report names the entry that was running.
  f.line(n);
  auto granted = [](int task) { return PUEDE(task); };
  switch (n) {
    case 1:
      PUT_COPY();
      break;
    case 2:
      PUT_PASTE();
      break;
    case 3:
      CALCULADORA();
      break;
    case 4:
      HELP_TECLA();
      break;
    case 5: {
      // Entry 5 is allowed when either the check on task 50 or the check on task 51 passes.
      if (!(PUEDE(50, true) || granted(51))) break;
      Value file = callHostEntry(
          "WIN_GETOPENFILENAME",
          {Value::text("Tarvel Abrir"), Value::text(absolute(".")),
           Value::text("Inventarios Excel; inv*.xls|Planillas Zelmo; zelmo*.xls|Todas las "
                       "Planillas; *.xls|Todos los archivos; *.*")});
      if (file.isText() && !tables::rtrim(file.str()).empty())
        openDocument(tables::rtrim(file.str()), false);
      break;
    }
    case 6:
    case 7: {
      // Entry 7 starts the file dialog in the dir_presenta directory and titles the mail with
      // ROT1. Entry 6 starts in the data directory.
      const bool os = n == 7;
      Value file =
          callHostEntry("WIN_GETOPENFILENAME",
                        {Value::text(os ? "Tarvel Mails O.S." : "Tarvel Mails"),
                         Value::text(os ? GET_INI("dir_presenta", "0", ".") : absolute(".")),
                         Value::text("Todas las Planillas; *.xls|Todos los archivos; *.*")});
      if (file.isText() && !tables::rtrim(file.str()).empty()) {
        const Value rot = hostValue("ROT1");
        callHostEntry("MANDA_MAIL", {Value::text(tables::rtrim(file.str())),
                                     Value::text(os ? std::string(rot.isText() ? rot.str() : "") +
                                                          " Presentac. O.S. (Tarvel)"
                                                    : "Varios (Tarvel)")});
      }
      break;
    }
    case 8:
      if (granted(96)) {
        const std::string prog = programOf("auxilio", "tvqs8.exe");
        // The help program starts only when its file exists, and the menu does not wait for it.
        if (tables::fileExists(ctx(), prog)) start({absolute(prog)}, false);
      }
      break;
    case 9:
      customerNotes();
      break;
    case 10:
      if (granted(50)) openDocument("zelmo.xls", false);
      break;
    case 11:
      if (granted(50)) {
        // The .xlsx workbook is preferred over the .xls one.
        if (tables::fileExists(ctx(), "tabla3e.xlsx"))
          openDocument("tabla3e.xlsx", false);
        else if (tables::fileExists(ctx(), "tabla3e.xls"))
          openDocument("tabla3e.xls", false);
        else
          CARTEL_1("No Se Encuentra El Archivo!");
      }
      break;
    case 12: {
      // A cons_x_afi setting starting with V selects CONS_X_AFIV. The chosen routine gets no
      // arguments, and nothing happens when it is not registered.
      const std::string which =
          tables::upperAscii(GET_INI("cons_x_afi", "0", "")).rfind("V", 0) == 0 ? "CONS_X_AFIV"
                                                                                : "CONS_X_AFI";
      if (const tables::Routine* r = ctx().findRoutine(which)) {
        std::vector<Value> args;
        std::vector<std::string> refs;
        tables::RoutineCall call{args, refs};
        (*r)(ctx(), call);
      }
      break;
    }
    case 13:
      if (onSaleScreen() && granted(168)) affiliateRegister();
      break;
    case 14:
      // This entry is skipped while the REG_AFI26 alias is open.
      if (granted(2) && !ctx().areas().byAlias("REG_AFI26")) callHostEntry("MIRA_TIC");
      break;
    case 15:
      if (TRAE_VDDR() && granted(17)) callHostEntry("BROWS_CLI");
      break;
    case 16:
      if (onSaleScreen() && granted(36))
        quotationCopy();
      else
        CARTEL_1(CP("Sólo Funciona En El Punto De Venta!"));
      break;
    case 17:
      if (granted(150)) start({programOf("dbu", "dbu")}, false);
      break;
    case 18:
      if (granted(64)) {
        // The whole screen is saved around the host routine, and every table is closed after it.
        auto saved = scr::save(0, 0, scr::maxRow(), scr::maxCol());
        callHostEntry("CHG_RX_EXT");
        scr::restore(*saved);
        CERRARTODO();
      }
      break;
    case 19:
      if (granted(169)) VER_STBY();
      break;
    case 20:
      if (granted(167)) {
        ctx().areas().select(0);
        // The menu waits for the outside program to finish.
        start({"drenmax32", "3", "ecompras"}, true);
      }
      break;
    case 21:
      if (onSaleScreen() && hostNumber("CODCLI2") != 0) {
        const tables::Date d = DATE1();
        // Shows the selected customer's movements from the business date minus 120 days up to the
        // business date.
        callHostEntry("MOVS_CLI",
                      {Value::number(hostNumber("CODCLI2")), Value::date(d - 120), Value::date(d)});
      } else {
        CARTEL_1("Solo Funciona En El Punto De Venta Con Cliente Seleccionado!");
      }
      break;
    case 23:
      if (granted(0)) afipSwitch();
      break;
    default:
      break;
  }
}

}  // namespace

const std::vector<std::string>& toolMenuEntries() {
  static const std::vector<std::string> entries = [] {
    std::vector<std::string> v;
    // The list is built once, on first call, with each text converted from UTF-8 to CP850 for the
    // console.
    for (const Entry& e : kEntries) v.push_back(CP(e.text));
    return v;
  }();
  return entries;
}

std::string urlEncode(std::string_view cp850) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : tables::cp850ToUtf8(cp850)) {
    // Only ASCII letters, digits and - _ . ~ pass unchanged. Every other byte, including each byte
    // of a multibyte UTF-8 character, becomes %XX, so a space gives %20 and ñ gives %C3%B1.
    if (std::isalnum(c) && c < 0x80)
      out += char(c);
    else if (c == '-' || c == '_' || c == '.' || c == '~')
      out += char(c);
    else
      out += {'%', kHex[c >> 4], kHex[c & 15]};
  }
  return out;
}

int PUT_CLK_D() {
  Frame f("PUT_CLK_D");
  auto& m = ctx().memvars;
  const Value* guard = m.find("CLK_D");
  // The CLK_D flag stops a second F11 from reopening the menu while it, or the entry it runs, is
  // still active.
  if (guard && guard->isLogical() && guard->log()) return 0;
  m.assign("CLK_D", Value::logical(true));
  const std::string colour = scr::colour();
  int chosen = 0;
  {
    // Only the box at rows 1..24 and columns 25..55 is saved. It is restored before the entry
    // runs, so each entry starts on the screen as the host left it.
    auto saved = scr::save(1, 25, 24, 55);
    scr::setColour(ctxText("INTENSO"));
    scr::clear(1, 25, 24, 55);
    scr::frame(1, 25, 24, 55, 1);
    scr::writeAt(1, 30, " Confirma c/ DbClick ", "gr+/g");
    f.line(__LINE__);
    chosen = pickEntry(2, 26, 23, 54);
    scr::setColour(colour);
    scr::restore(*saved);
  }
  // A result of 0 means Esc, so only a real entry number reaches runEntry.
  if (chosen > 0 && chosen <= kEntryCount) {
    f.line(__LINE__);
    runEntry(chosen);
  }
  m.assign("CLK_D", Value::logical(false));
  return 0;
}

int VER_STBY() {
  Frame f("VER_STBY");
  const std::string mask = "\\tvl\\standby\\stb_*.dbf";
  std::vector<tables::DirEntry> files = tables::listDirectory(ctx(), mask);
  if (files.empty()) {
    f.line(__LINE__);
    CARTEL_1("No Existen Ventas En Espara!");
    return 0;
  }
  std::string sellers;
  for (const auto& e : files) {
    // The seller is the file name without its four-character prefix and its extension, so
    // stb_12.dbf gives 12.
    std::string n = e.name.substr(4);
    n = n.substr(0, n.find('.'));
    sellers += (sellers.empty() ? "" : ", ") + n;
  }
  f.line(__LINE__);
  CARTEL_3("Los Siguientes Vendedores Tienen Ventas En Espera", sellers,
           "Presione Una Tecla Para Continuar");
  f.line(__LINE__);
  if (!CARTEL_1G_yes("Desea Borrarlas?")) return 0;
  // Only what no till has open goes: each file is held for itself while it
  // is erased; the others are kept and named.
  std::string kept;
  glue::KeepAlias keep;
  auto& areas = ctx().areas();
  areas.select(0);
  auto& wa = areas.current();
  for (const auto& e : files) {
    const std::string path = "\\tvl\\standby\\" + e.name;
    // An exclusive open fails while a till still has the file open. Such files are listed and
    // kept.
    if (!wa.use(path, "STB_BORRA", tables::OpenMode::Exclusive)) {
      kept += (kept.empty() ? "" : ", ") + e.name;
      continue;
    }
    // The file is erased while this area still holds it exclusively, and the area is closed
    // afterwards.
    tables::eraseFile(ctx(), path);
    wa.close();
  }
  if (!kept.empty()) {
    f.line(__LINE__);
    CARTEL_3("Quedan Sin Borrar Por Estar En Uso:", kept, "Presione Una Tecla Para Continuar");
  }
  return 0;
}

bool PUT_COPY() {
  Frame f("PUT_COPY");
  // Copy works only while a form field is being edited. The value is read from the host variable
  // that the field edits.
  if (!scr::formActive()) {
    f.line(__LINE__);
    CARTEL_3(CP("Sólo Cuando El Cursor Esta Encendido"),
             CP("Sino Use Mark And Copy Haciendo Click Derecho En La Linea De Título"),
             "Presione Una Tecla Para Continuar!");
    return true;
  }
  Value v = hostValue(scr::formFieldName());
  std::string text = v.isText()      ? v.str()
                     : v.isNumber()  ? tables::str(v.num(), 10, 0)
                     : v.isDate()    ? tables::dtoc(v.date(), ctx().settings.dateStyle)
                     : v.isLogical() ? std::string(v.log() ? ".T." : ".F.")
                                     : std::string();
  // Whole numbers are copied without decimals and fractional ones with two, so 3.5 becomes 3.50,
  // with spaces trimmed.
  if (v.isNumber() && v.num() != std::floor(v.num())) text = tables::str(v.num(), 20, 2);
  scr::setClipboard(std::string(tables::rtrim(tables::ltrim(text))));
  // A short beep at 1000 confirms the copy; paste answers with 3000.
  scr::beep(1000, 1);
  return true;
}

bool PUT_PASTE() {
  std::vector<int> keys;
  // Control characters such as CR, LF and tab are dropped, so multi-line text is typed into the
  // field as one run.
  for (unsigned char c : scr::clipboard())
    if (c >= 0x20) keys.push_back(c);
  scr::putKeys(keys);
  scr::beep(3000, 1);
  return true;
}

int HELP_TECLA() {
  Frame f("HELP_TECLA");
  scr::setLastKey(0);
  auto saved = scr::save(0, 0, scr::maxRow(), scr::maxCol());
  const std::string rule(80, '-');
  // The heading shows the active plan's code zero-padded to 4, its description, its register code
  // padded to 5 and its plan code.
  std::string text = rule + "\r\n  Liq: " + STR_0(plan("CODIGO"), 4) + " " + planText("DESCRIP") +
                     "     Cod.O.S.: " + STR_0(plan("PADRON"), 5) +
                     " Cod.Plan: " + planText("COD_PLAN") + "\r\n" + rule + "\r\n\r\n";
  {
    // teclas.txt is appended byte for byte. When it is missing, only the heading is shown.
    std::ifstream in(tables::resolvePath(ctx(), "teclas.txt"), std::ios::binary);
    text += std::string(std::istreambuf_iterator<char>(in), {});
  }
  const std::string colour = scr::colour();
  scr::setColour("w+/g");
  f.line(__LINE__);
  scr::viewText(text, 1, 0, 24, 79, true);  // changes are not kept
  // After the viewer the colour is set to the NORMAL context value.
  scr::setColour(ctxText("NORMAL"));
  scr::restore(*saved);
  return 0;
}

int CALCULADORA() {
  start({programOf("calculadora", "calc.exe")}, false);
  return 0;
}

int MIRA_MEMO() {
  Frame f("MIRA_MEMO");
  // F12 is unbound while the alerts are shown, so pressing it again opens no second copy. It is
  // bound back to MIRA_MEMO at the end.
  scr::bindKey(console::key::kF12, nullptr);
  auto saved = scr::save(0, 0, scr::maxRow(), scr::maxCol());
  const std::string qol = tables::upperAscii(tables::environment("QOL"));
  // When the QOL environment value starts with SI, the norms open in a browser instead of the
  // local alert files.
  if (qol.rfind("SI", 0) == 0) {
    std::string address;
    if (GET_INI("qol_normas", "0", "") == "1") {
      const std::string base = GET_INI("url_normas", "0", "");
      if (!base.empty())
        address = base + (base.find('?') == std::string::npos ? "?" : "&") +
                  "cod=" + urlEncode(planText("CODIGO")) + "&s=&campo=name&orden=asc";
    } else {
      const std::string base = GET_INI("dir_normas", "0", "");
      if (!base.empty()) address = base + urlEncode(planText("ID_ENTI"));
    }
    f.line(__LINE__);
    if (address.empty())
      CARTEL_1(CP("Falta La Dirección De Las Normas (url_normas / dir_normas)"));
    else
      RUN2({programOf("abrir_url", "xdg-open"), address});
  } else {
    // Local alerts are named after the plan code zero-padded to 4, so code 42 gives l_0042_c with
    // .txt, .rtf or .pdf.
    const std::string base = "\\tvl\\alertas\\l_" + STR_0(plan("CODIGO"), 4) + "_c";
    const bool txt = tables::fileExists(ctx(), base + ".txt");
    const bool rtf = tables::fileExists(ctx(), base + ".rtf");
    const bool pdf = tables::fileExists(ctx(), base + ".pdf");
    std::string memo;
    // A lone .txt is shown in the viewer. Exactly one of .rtf or .pdf with no .txt is opened
    // outside and waited for. Any other mix, or no file, shows the plan's XCOMEN text.
    if (txt && !rtf && !pdf) {
      std::ifstream in(tables::resolvePath(ctx(), base + ".txt"), std::ios::binary);
      memo.assign(std::istreambuf_iterator<char>(in), {});
    } else if (rtf != pdf && !txt) {
      f.line(__LINE__);
      openDocument(base + (rtf ? ".rtf" : ".pdf"), true);
      memo.clear();
    } else {
      Value x = plan("XCOMEN");
      memo = x.isText() ? x.str() : std::string();
    }
    // The viewer is skipped only in the case where the document was opened outside.
    if (!(rtf != pdf && !txt)) {
      scr::clear(1, 0, 24, scr::maxCol());
      const scr::Cursor cursor = scr::cursor();
      scr::setCursor(scr::Cursor::None);
      f.line(__LINE__);
      scr::viewText(memo, 1, 0, 24, 78, false);
      scr::setCursor(cursor);
    }
  }
  scr::restore(*saved);
  scr::bindKey(console::key::kF12, [] { MIRA_MEMO(); });
  return 0;
}

bool RUN2(const std::vector<std::string>& argv) {
  Frame f("RUN2");
  // The whole screen is saved and restored around the outside program.
  auto saved = scr::save(0, 0, scr::maxRow(), scr::maxCol());
  if (!argv.empty()) start(argv, true);
  scr::restore(*saved);
  return true;
}

bool RUN3(const std::vector<std::string>& argv) {
  if (argv.empty()) return true;
  std::vector<std::string> a = argv;
  const Value dir = hostValue("WORK_DIR2");
  // WORK_DIR2, trimmed on the right, is put directly before the program name with no separator
  // added, so it must end with one to form a path.
  a[0] = (dir.isText() ? std::string(tables::rtrim(dir.str())) : std::string()) + a[0];
  return RUN2(a);
}

bool PUT_ARRIBA() {
  // Three up keys are queued as if typed.
  scr::putKeys({scr::keyUp(), scr::keyUp(), scr::keyUp()});
  return true;
}

bool PUT_ABAJO() {
  scr::putKeys({scr::keyDown(), scr::keyDown(), scr::keyDown()});
  return true;
}

void registerToolMenuRoutines(PosRegistry& r) {
  // These adapters turn int and bool routines into host calls that return a number or a logical,
  // ignoring the host's arguments.
  auto zero = [](auto fn) { return [fn](PosCall&) { return Value::number(fn()); }; };
  auto logical = [](auto fn) { return [fn](PosCall&) { return Value::logical(fn()); }; };
  r.add({"PUT_CLK_D", {}, 'N', zero(PUT_CLK_D)});
  r.add({"VER_STBY", {}, 'N', zero(VER_STBY)});
  r.add({"PUT_COPY", {}, 'L', logical(PUT_COPY)});
  r.add({"PUT_PASTE", {}, 'L', logical(PUT_PASTE)});
  r.add({"HELP_TECLA", {}, 'N', zero(HELP_TECLA)});
  r.add({"CALCULADORA", {}, 'N', zero(CALCULADORA)});
  r.add({"MIRA_MEMO", {}, 'N', zero(MIRA_MEMO)});
  r.add({"PUT_ARRIBA", {}, 'L', logical(PUT_ARRIBA)});
  r.add({"PUT_ABAJO", {}, 'L', logical(PUT_ABAJO)});
  auto argvOf = [](PosCall& c) {
    std::vector<std::string> a;
    // Every argument is taken as text, with the program first.
    for (size_t i = 0; i < c.count(); ++i) a.push_back(c.text(i));
    return a;
  };
  r.add({"RUN2",
         {{"programa", 'C'}, {"argumento", 'C', kOptional}},
         'L',
         [argvOf](PosCall& c) { return Value::logical(RUN2(argvOf(c))); },
         0,
         true});
  r.add({"RUN3",
         {{"programa", 'C'}, {"argumento", 'C', kOptional}},
         'L',
         [argvOf](PosCall& c) { return Value::logical(RUN3(argvOf(c))); },
         0,
         true});
  // Values the menu reads from its host.
  r.hostValue("CLK_D", Value::logical(false));
  // The numeric sale values default to 0, so outside a sale the quotation reads empty totals.
  for (const char* n : {"CODCLI", "CODCLI2", "TOPEMAX", "TOT1", "DESCUOS", "TOTAD", "FPAS_IMP",
                        "PER_IBR2", "NETO2"})
    r.hostValue(n, Value::number(0));
  r.hostValue("ROT1", Value::text(""));
  r.hostValue("WORK_DIR2", Value::text(""));
  r.hostValue("DEMONIO_AFIP_L", Value::text(""));
  r.hostValue("BROWSAR_CHG", Value::logical(false));
  // The keys the host binds in its forms.
  r.bindKey(console::key::kF12, "MIRA_MEMO");
  // F11 opens the tool menu, and F12 shows the plan's alerts.
  r.bindKey(console::key::kF11, "PUT_CLK_D");
}

}  // namespace dazad
