/*
 * Shows a pick-list for the form field being edited (or for a mode text) and types the chosen
 * value back into the form as keystrokes. LAB8 finds the field's Case in a fixed table, opens or
 * reuses the case's table, builds the display columns, and browse draws the list and reads keys
 * through TECLA_N until Enter or Esc; typed letters are collected and sought in the controlling
 * order by searchFor. After a pick, the case's before, value and after texts become a key sequence
 * through typedKeys that is pushed onto the console input. gList points at the list on screen so
 * LEDIT8 reaches the same control; registration binds F1 and the customer keys to LAB8.
 */
#include "toollib/lookups.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include "console/keys.h"
#include "tables/context.h"
#include "tables/error.h"
#include "tables/expression.h"
#include "tables/file_services.h"
#include "tables/work_area.h"
#include "tables/xbase_text.h"
#include "toollib/clock.h"
#include "toollib/coverage.h"
#include "toollib/dialogs.h"
#include "toollib/ini.h"
#include "toollib/keywait.h"
#include "toollib/pos_registry.h"
#include "toollib/print_list.h"
#include "toollib/screen.h"
#include "toollib/startup.h"
#include "toollib/table_glue.h"

namespace dazad {

using tables::CP;
using tables::ctx;
using tables::Frame;
using tables::Value;
using tables::WorkArea;
namespace key = console::key;

namespace {

std::string trim(std::string_view s) { return std::string(tables::rtrim(tables::ltrim(s))); }
// Texts are read as numbers with val; anything else counts as 0.
double numberOf(const Value& v) {
  if (v.isNumber()) return v.num();
  if (v.isText()) return tables::val(v.str());
  return 0;
}
std::string textOf(const Value& v) { return v.isText() ? v.str() : std::string(); }
// Gives an empty Value for a null or unused area or a missing field, so the optional fields of a
// case's table can be read without checks.
Value fieldOf(WorkArea* wa, std::string_view name) {
  if (!wa || !wa->used() || wa->fieldIndex(name) < 0) return Value();
  return wa->get(name);
}
// A field of the plan table open under alias LIQUIDA, or an empty Value when it is not open.
Value plan(std::string_view f) { return fieldOf(ctx().areas().byAlias("LIQUIDA"), f); }

// ---- The cases -----------------------------------------------------------------------------

// What the list shows and what is typed.
enum class Special {
  None,
  Customers,    // CODCLI2
  Suppliers,    // back to order 1, left open when it was
  FieldList,    // fla_stat: LA_FLA, nothing typed
  PlanGroups,   // GRUPO_L: DATOS by FIX_G_LIQS
  Affiliates,   // NROAFI2 ...
  Physicians,   // MATRIC2
  Clinics,      // CLIN2
  Accounts,     // CUENTA2 ...
  Plans,        // LIQUID, LIQ, AHORA
  Rates,        // TAR12
  Drugs,        // VADEVI: nothing typed, F12 prints
  Glns,         // filtered to the supplier's tax number
  PlanRecipes,  // tipo_rec filtered to the plan
  Prescriptions,
};

struct Case {
  std::vector<std::string> names;  // fields and mode texts, upper case
  std::string table;               // "" the current table
  std::string bags;                // bag files, comma separated ("" the table's own)
  std::string order;               // tag name or position ("" first)
  std::vector<std::string> cols;   // fields shown
  // The list's box; add always sets top 9 and bottom 21, so cases differ only in their left and
  // right columns.
  int top, left, bottom, right;
  std::string before;  // keys before the value (see typedKeys)
  std::string value;   // field typed: "F" trimmed, "F:5" in 5, "F:05" zero-padded
  std::string after;   // typed after the value
  Special special = Special::None;
};

std::vector<std::string> names(std::initializer_list<const char*> l) {
  return std::vector<std::string>(l.begin(), l.end());
}

const std::vector<Case>& cases() {
  // Built once on first use. findCase searches the cases in this order, so a name listed in two
  // cases resolves to the first.
  static const std::vector<Case> all = [] {
    std::vector<Case> c;
    auto add = [&](std::vector<std::string> n, std::string table, std::string bags,
                   std::string order, std::vector<std::string> cols, int l, int r,
                   std::string before, std::string value, std::string after,
                   Special s = Special::None) {
      // Every case gets rows 9 to 21; l and r are its left and right columns.
      c.push_back({std::move(n), std::move(table), std::move(bags), std::move(order),
                   std::move(cols), 9, l, 21, r, std::move(before), std::move(value),
                   std::move(after), s});
    };
    // Example: a pick in LAB2 types Home, the record's NUM trimmed, then Enter.
    add(names({"LAB2", "LAB3", "LB", "LA1", "LA2"}), "", "", "", {"NOMBRE", "NUM"}, 20, 70, "H",
        "NUM", "\r");
    add(names({"CODIGO2", "COD_PROV2", "COD_PROV"}), "proveenc", "", "2",
        {"NOMBRE", "CODIGO", "CUIT"}, 4, 76, "EH", "CODIGO", "\r", Special::Suppliers);
    add(names({"CODCLI2"}), "reg_afi", "", "", {}, 0, 79, "", "", "", Special::Customers);
    // MONODROGA:5 types the field in five places, padded or cut.
    add(names({"MONO2", "VERMO"}), "mono", "mono1", "mono2", {"MONO", "MONODROGA"}, 10, 70, "H",
        "MONODROGA:5", "\r");
    add(names({"VERFA"}), "familias", "familia2", "", {"NOMBRE", "COD_FAM"}, 10, 70, "", "", "");
    add(names({"VERLA"}), "laborats", "", "2", {"NOMBRE", "NUM"}, 10, 70, "", "", "");
    // ID_CONCEPT:03 types the number zero-padded to 3 after three Left keys.
    add(names({"CONCEPTO", "CONCEPTO2"}), "concepto", "", "2", {"NOMBRE", "ID_CONCEPT"}, 10, 70,
        "LLL", "ID_CONCEPT:03", "");
    // As CONCEPTO, but the value is followed by a comma instead of Enter.
    add(names({"CONCEPTO3"}), "concepto", "", "2", {"NOMBRE", "ID_CONCEPT"}, 10, 70, "LLL",
        "ID_CONCEPT:03", ",");
    add(names({"VADEVI"}), "vadetmp", "", "",
        {"DESCRIP", "DESCU", "RECAR", "MONTOF", "PRECIO", "STOCK", "TOTAL", "LABORA", "DROGA",
         "OBSERVA", "ESTADO", "TIPO", "SECCION", "CODIGO", "CODVAR"},
        0, 79, "", "", "", Special::Drugs);
    add(names({"ESTADO", "ESTADO2", "ESTADO3"}), "estadosd", "", "", {"NOMBRE", "ESTADO"}, 20, 60,
        "H", "ESTADO", "\r");
    add(names({"FAMILIA2"}), "familias", "familia2", "", {"NOMBRE", "COD_FAM"}, 10, 70, "H",
        "COD_FAM:5", "\r");
    add(names({"FAM_RECH2", "FAM_ADVE2"}), "familias", "familia2", "", {"NOMBRE", "COD_FAM"}, 10,
        70, "", "COD_FAM", ",");
    add(names({"GRUPO2"}), "grupos", "grupos2", "", {"NOMBRE", "GRUPO"}, 20, 60, "H", "GRUPO",
        "\r");
    add(names({"FLA_STAT"}), "fla_stat", "", "", {"CAMPO", "DESCRIP"}, 20, 60, "", "", "",
        Special::FieldList);
    add(names({"GRUPO_L"}), "grup_liq", "", "", {"NOMBRE", "DATOS"}, 10, 70, "H", "NOMBRE", "\r",
        Special::PlanGroups);
    add(names({"GRUPO_FP2"}), "grupo_fp", "", "", {"NOMBRE", "GRUPO"}, 20, 60, "H", "GRUPO", "\r");
    add(names({"MANDAT2"}), "mandata", "", "", {"NOMBRE", "CODIGO"}, 20, 60, "H", "CODIGO", "\r");
    add(names({"GLN_PROV2"}), "glns", "", "gln", {"GLN", "NOMBRE"}, 10, 70, "H", "GLN", "\r",
        Special::Glns);
    add(names({"ID_ENTI2"}), "entidad", "", "nombre", {"NOMBRE", "ID_ENTI"}, 10, 70, "H", "ID_ENTI",
        "\r");
    add(names({"QUE_SU"}), "sucursal", "", "", {"NOM_CORTO", "ID_SUC"}, 20, 60, "H", "ID_SUC",
        "\r");
    add(names({"C_PROV"}), "facaf_p", "", "", {"NOMBRE", "CODIGO"}, 10, 70, "H", "CODIGO", "\r");
    add(names({"SECC_3", "SECC_4"}), "seccion2", "", "nombre", {"NOMBRE", "ID_SECCION"}, 20, 60,
        "H", "ID_SECCION", "");
    add(names({"SECC_1", "SECC_2"}), "seccion2", "", "nombre", {"NOMBRE", "ID_SECCION"}, 20, 60, "",
        "ID_SECCION", ",");
    add(names({"TIPO_REC2", "TIPO_REC3"}), "tipo_rec", "", "", {"NOMBRE", "TIPO"}, 20, 60, "H",
        "TIPO", "\r", Special::PlanRecipes);
    // Names containing a 3 also type the sub-account (see the Accounts pick in LAB8).
    add(names({"CUENTA2", "CUENTA22", "CUENTA3", "CUENTA33"}), "cta_enc", "cta_enc1,cta_enc2", "2",
        {"NOMBRE", "CUENTA", "SUBCTA"}, 4, 76, "H", "CUENTA", "", Special::Accounts);
    add(names({"MADRE2"}), "cta_mad", "cta_mad2", "", {"NOMBRE", "CUENTA"}, 10, 70, "H", "CUENTA",
        "\r");
    add(names({"PPVV", "SECCION2"}), "seccion", "", "", {"NOMBRE", "SECCION"}, 20, 60, "H",
        "SECCION", "\r");
    add(names({"VVDD", "CAJ2", "VEN2"}), "acceso2", "acceso22", "", {"NOMBRE", "NUM"}, 20, 60, "H",
        "NUM", "\r");
    add(names({"FILTRO7"}), "filt_ii", "", "", {"NOMBRE", "FILTRO"}, 20, 60, "H", "FILTRO", "\r");
    add(names({"PREPARADO2"}), "tbl_prep", "", "", {"NOMBRE", "CODIGO"}, 10, 70, "H", "CODIGO",
        "\r");
    add(names({"PIEL2"}), "piel", "", "", {"NOMBRE", "CODIGO"}, 20, 60, "H", "CODIGO", "\r");
    add(names({"ID_PRES2"}), "presenca", "", "", {"NOMBRE", "ID_PRES"}, 10, 70, "H", "ID_PRES",
        "\r");
    add(names({"TIGA"}), "tipogast", "tipogas2", "", {"NOMBRE", "CODIGO"}, 20, 60, "H", "CODIGO",
        "\r");
    add(names({"PROVIN2"}), "provinci", "", "nom_prov", {"NOM_PROV", "COD_PROV"}, 20, 60, "H",
        "COD_PROV", "\r");
    add(names({"B_CRED"}), "ber_cred", "", "nombre", {"NOMBRE", "CODIGO"}, 20, 60, "H", "CODIGO",
        "\r");
    add(names({"DEPTO2", "DEP1", "DEP2", "DEPTO5"}), "deptos", "desdepto", "",
        {"DESDEPTO", "DESCRIP", "DEPTO"}, 20, 60, "H", "DEPTO:4", "\r");
    add(names({"ID_CAT2"}), "catalogo", "", "id_cat", {"NOMBRE", "ID_CAT"}, 10, 70, "H", "ID_CAT",
        "\r");
    add(names({"FPAGO2", "FPAGO3"}), "fpago", "fpago2", "", {"DESCRIP", "CODIGO"}, 20, 60, "H",
        "CODIGO", "\r");
    add(names({"UNINE3"}), "unine_3", "", "", {"NOMBRE", "CODIGO"}, 20, 60, "H", "CODIGO", "\r");
    add(names({"CATEG3"}), "categ_3", "", "", {"NOMBRE", "CODIGO"}, 20, 60, "H", "CODIGO", "\r");
    add(names({"FACTURA2"}), "provemov", "cod_fec", "", {"FECHA", "FACTURA", "IMPORTE"}, 10, 70,
        "H", "FACTURA", "\r");
    add(names({"LUG_MAT"}), "mat_pbm", "", "", {"NOMBRE", "CODIGO"}, 20, 60, "H", "CODIGO", "\r");
    // Cases with no table open their register at run time in LAB8.
    add(names({"NROAFI2", "NROAFI22", "NROAFI32"}), "", "", "", {}, 10, 70, "", "", "",
        Special::Affiliates);
    add(names({"MATRIC2"}), "", "", "", {}, 4, 76, "", "", "", Special::Physicians);
    add(names({"CLIN2"}), "", "", "", {}, 10, 70, "", "", "", Special::Clinics);
    add(names({"ID_AGRUPA2"}), "agrupa", "agrupa2", "", {"NOMBRE", "ID_AGRUPA"}, 20, 60, "H",
        "ID_AGRUPA", "\r");
    add(names({"FILTRO", "FILTRO1", "FILTRO2", "FILTRO3", "FILTRO4"}), "filtros", "", "",
        {"NOMBRE", "FILTRO"}, 20, 60, "H", "FILTRO", "\r");
    add(names({"TIPO_ANU2"}), "tipo_anu", "tipo_an1", "", {"NOMBRE", "TIPO"}, 20, 60, "H", "TIPO",
        "\r");
    add(names({"CALLE2"}), "calles", "calles1", "", {"NOMBRE", "CODIGO"}, 10, 70, "H", "NOMBRE",
        "\r");
    add(names({"ON_LINE2"}), "pbms", "", "", {"NOMBRE", "CODIGO"}, 20, 60, "H", "CODIGO", "\r");
    // The rate keys are built in LAB8, not from this case's texts.
    add(names({"TAR12"}), "cuites_r", "", "", {"DESCRIP", "ALICUOTA"}, 20, 60, "", "", "",
        Special::Rates);
    add(names({"CRITERIO"}), "criterio", "", "", {"NOMBRE", "CRITERIO"}, 20, 60, "H", "CRITERIO",
        "\r");
    // The table comes from the AR44 host value at run time.
    add(names({"RECET2"}), "", "", "", {"NOMBRE", "CODIGO"}, 10, 70, "H", "CODIGO", "\r",
        Special::Prescriptions);
    // No table and no special kind: the list reads whatever table is open in the current area.
    add(names({"QUIEN"}), "", "", "", {"NOMBRE", "NUM"}, 20, 60, "H", "NUM", "\r");
    add(names({"LOCALIDAD2"}), "localida", "", "", {"NOMBRE", "CODPOS"}, 10, 70, "H", "NOMBRE",
        "\r");
    add(names({"LIQUID", "LIQ", "AHORA"}), "liquida", "", "", {}, 0, 79, "", "", "",
        Special::Plans);
    return c;
  }();
  return all;
}

// Linear search; names are compared as given, so callers pass them upper case.
const Case* findCase(const std::string& name) {
  for (const Case& c : cases())
    for (const std::string& n : c.names)
      if (n == name) return &c;
  return nullptr;
}

// ---- The list being shown ---------------------------------------------------------------

struct Column {
  std::string heading;
  std::function<std::string(WorkArea&)> text;
  // Stays 0 for a missing field, so that column shows nothing.
  int width = 0;
};

// One list on screen: its case, the area it reads, its box, its columns and the search state built
// from the typed letters.
struct List {
  const Case* kase = nullptr;
  std::string name;  // the case's name as chosen
  int area = 0;
  bool ours = false;  // LAB8 opened the table
  int top = 9, left = 0, bottom = 21, right = 79;
  std::vector<Column> cols;
  bool headings = false;
  int openedBy = 0;  // the key that opened the list (customers)
  // Search state.
  std::string letras;
  // nada is set when the list closes without a pick (Esc or an empty table); cartillas shows each
  // record's OBS as a remark; encoDocu marks that a typed document number was found.
  bool nada = false, cartillas = false, encoDocu = false;
  // commonAffiliates seeks planCode4 before the letters; docOrder treats the letters as a document
  // number.
  bool commonAffiliates = false, commonPhysicians = false, docOrder = false;
  std::string planCode4;
  std::string balance;  // account lists: the general balance text after the order text
  // Looks the area up by number on each call instead of holding a reference.
  WorkArea& wa() { return ctx().areas().area(area); }
};
// The list being shown, for LEDIT8; LAB8 sets it and restores the previous value when it returns.
List* gList = nullptr;

// A missing field gives a blank column of width 0. Width is the field length or the heading,
// whichever is longer; dates are at least 8 wide and shown by dtoc in the current date style,
// other fields as their raw stored text.
Column fieldColumn(WorkArea& wa, const std::string& field, const std::string& heading = {}) {
  Column c;
  const int i = wa.fieldIndex(field);
  c.heading = heading;
  if (i < 0) {
    c.text = [](WorkArea&) { return std::string(); };
    return c;
  }
  c.width = std::max(i >= 0 ? wa.field(i).length : 0, int(heading.size()));
  if (wa.field(i).type == 'D') c.width = std::max(8, int(heading.size()));
  c.text = [i](WorkArea& w) {
    if (w.field(i).type == 'D') return tables::dtoc(w.get(i).date(), ctx().settings.dateStyle);
    return std::string(w.raw(i));
  };
  return c;
}

// The value of a field as a case types it ("F", "F:5", "F:05").
std::string valueText(WorkArea& wa, const std::string& asTyped) {
  const size_t colon = asTyped.find(':');
  const std::string field = asTyped.substr(0, colon);
  const int i = wa.fieldIndex(field);
  if (i < 0) return {};
  const Value v = wa.get(i);
  // Without a width: numbers at the field's decimals trimmed, dates by dtoc, texts trimmed; e.g.
  // an N(5,2) field holding 3.5 gives "3.50".
  if (colon == std::string::npos) {
    if (v.isNumber()) return trim(tables::str(v.num(), 20, wa.field(i).decimals));
    if (v.isDate()) return tables::dtoc(v.date(), ctx().settings.dateStyle);
    return trim(textOf(v));
  }
  // With a width: a leading zero pads with zeros through STR_0 (text values read as numbers);
  // otherwise numbers are right-aligned without decimals and texts padded or cut, e.g. "F:5" on
  // "AB" gives "AB" and three blanks.
  const std::string w = asTyped.substr(colon + 1);
  const int width = int(tables::val(w));
  if (!w.empty() && w[0] == '0')
    return STR_0(v.isNumber() ? v.num() : tables::val(textOf(v)), width);
  if (v.isNumber()) return tables::str(v.num(), width, 0);
  std::string t = textOf(v);
  t.resize(size_t(width), ' ');
  return t;
}

// ---- Drawing and moving --------------------------------------------------------------------

int dataTop(const List& l) { return l.top + 1 + (l.headings ? 1 : 0); }
// The box's inner rows less the heading row: top 9 and bottom 21 with headings start data on row
// 11 and hold 10 rows.
int dataRows(const List& l) { return l.bottom - dataTop(l); }

// At end of file every column is blank. Columns are padded to their widths, joined by one space,
// and the line is padded or cut to the box's inner width; the selected row uses the REVERSO
// colour.
void drawRow(List& l, int row, bool selected) {
  WorkArea& wa = l.wa();
  std::string line;
  for (const Column& c : l.cols) {
    std::string t = wa.eof() ? std::string() : c.text(wa);
    t.resize(size_t(c.width), ' ');
    if (!line.empty()) line += ' ';
    line += t;
  }
  const int width = l.right - l.left - 1;
  line.resize(size_t(std::max(0, width)), ' ');
  const std::string normal = ctxText("INTENSO", "w+/n"), rev = ctxText("REVERSO", "n/w");
  scr::writeAt(row, l.left + 1, line, selected ? rev : normal);
}

// Draws the rows with the current record on `curRow` (0-based); returns
// the row it ended on (fewer records above it move it up).
int drawList(List& l, int curRow) {
  WorkArea& wa = l.wa();
  // Steps back up to curRow records to find the window's first row. Hitting the top leaves bof
  // set, so the walk is redone from the current record by the steps that succeeded: curRow 5 with
  // only two records above starts the window on the first record, and the current record lands on
  // row 2.
  const uint32_t cur = wa.recno();
  int above = 0;
  for (; above < curRow; ++above) {
    wa.skip(-1);
    if (wa.bof()) break;
  }
  if (wa.bof()) wa.go(cur), wa.skip(-above);
  if (wa.bof()) wa.goTop();
  // The window's records are collected first and then visited again to draw, so the area ends back
  // on the current record.
  std::vector<uint32_t> recs;
  for (int r = 0; r < dataRows(l) && !wa.eof(); ++r) {
    recs.push_back(wa.recno());
    wa.skip();
  }
  // at is the current record's index in the window, or 0 when it is not among them.
  int at = 0;
  for (size_t i = 0; i < recs.size(); ++i)
    if (recs[i] == cur) at = int(i);
  for (int r = 0; r < dataRows(l); ++r) {
    if (r < int(recs.size())) {
      wa.go(recs[size_t(r)]);
      drawRow(l, dataTop(l) + r, r == at);
    } else {
      const std::string normal = ctxText("INTENSO", "w+/n");
      scr::writeAt(dataTop(l) + r, l.left + 1, std::string(size_t(l.right - l.left - 1), ' '),
                   normal);
    }
  }
  wa.go(cur);
  return at;
}

// Clears `row` and writes `text` centred on it; a text as wide as the
// screen (the account order with the general balance) keeps every column.
void centreRow(int row, const std::string& text, const std::string& colour) {
  const int width = scr::maxCol() + 1;
  scr::writeAt(row, 0, std::string(size_t(width), ' '), colour);
  const std::string t = trim(text).substr(0, size_t(width));
  // The start column is half the width less half the text, cut toward zero: a 20-character text on
  // 80 columns starts at column 30.
  scr::writeAt(row, std::max(0, int(std::trunc(width / 2.0 - double(t.size()) / 2.0))), t, colour);
}

bool isAccounts(const List& l) { return l.kase && l.kase->special == Special::Accounts; }

// An order whose name contains "1" counts as the account order; any other as the name order.
std::string accountOrderText(List& l) {
  tables::Order* o = l.wa().controllingOrder();
  const bool byAccount = o && tables::upperAscii(o->name()).find("1") != std::string::npos;
  return std::string("Orden: ") + (byAccount ? "Cuenta + Sub-Cuenta" : "Nombre") + "    F3: Cambia";
}

// The drug list printed (F12 in the insurer's list).
void printDrugs(List& l) {
  // A no, or a print output that does not open, prints nothing.
  if (!CARTEL_1G_yes("Desea Imprimir la Consulta?")) return;
  PrintList out;
  if (!out.ok()) return;
  const std::string chr18 = ctxText("CHR_18"), chr15 = ctxText("CHR_15");
  const std::string bold = ctxText("L_NEGRA"), plain = ctxText("L_NORMAL");
  out.line(chr18 + "Fecha: " + tables::dtoc(DATE1(), ctx().settings.dateStyle) +
           "    Hora: " + tables::timeOfDay());
  // The plan's TIPO_VADE picks the heading: E exclusions, M mixed, anything else inclusions.
  const std::string kind = trim(textOf(plan("TIPO_VADE")));
  const std::string which = kind == "E"   ? "de Exclusiones"
                            : kind == "M" ? "Mixto"
                                          : "de Inclusiones";
  out.line(CP("Vademécum ") + which + " de " + trim(textOf(plan("DESCRIP"))) + chr15);
  out.line();
  out.line(bold + "                                   Descu     Recar       MF    " + CP("Código") +
           "  Stock Laboratorio" + plain);
  out.line();
  WorkArea& wa = l.wa();
  const uint32_t keep = wa.recno();
  auto num = [&](const char* f, int w, int d) {
    return tables::str(numberOf(fieldOf(&wa, f)), w, d);
  };
  // Walks the list from its first record to the end in the current order.
  for (wa.goTop(); !wa.eof(); wa.skip())
    out.line(textOf(fieldOf(&wa, "DESCRIP")) + " " + num("DESCU", 9, 3) + " " + num("RECAR", 9, 3) +
             " " + num("MONTOF", 9, 3) + " " + textOf(fieldOf(&wa, "ESTADO")) + " " +
             num("CODIGO", 7, 0) + " " + num("STOCK", 5, 0) + " " +
             textOf(fieldOf(&wa, "LABORA")).substr(0, 15));
  out.formFeed();
  // The list is left on its first record after printing.
  wa.go(keep);
  wa.goTop();
}

// Seeks the search text as the list's kind wants it.
void searchFor(List& l) {
  WorkArea& wa = l.wa();
  // EXACT is turned off so a partial key matches, and restored after the seek.
  const bool exact = ctx().settings.exact;
  ctx().settings.exact = false;
  const uint32_t keep = wa.recno();
  bool found = false;
  // The common register is keyed by the 4-digit plan code before the number.
  if (l.commonAffiliates) {
    found = wa.seek(Value::text(l.planCode4 + l.letras), false);
  } else if (isAccounts(l) && wa.controllingOrder() &&
             tables::upperAscii(wa.controllingOrder()->name()).find('1') != std::string::npos &&
             l.letras.find('+') != std::string::npos) {
    // In the account order "123+4" seeks account "123" padded to 6 followed by sub-account 4
    // right-aligned in 8, with soft seek, so the nearest following entry counts as found unless
    // the seek runs off the end.
    const size_t plus = l.letras.find('+');
    std::string account = l.letras.substr(0, plus);
    account.resize(6, ' ');
    const std::string sub = tables::str(tables::val(l.letras.substr(plus + 1)), 8, 0);
    wa.seek(Value::text(account + sub), true);
    found = !wa.eof();
  } else if (l.docOrder) {
    // A numeric order is sought with the number; a hit whose DOCUMENTO equals a non-zero typed
    // number marks encoDocu.
    const double n = tables::val(l.letras);
    tables::Order* o = wa.controllingOrder();
    found = o && o->keyType() == 'N' ? wa.seek(Value::number(n), false)
                                     : wa.seek(Value::text(l.letras), false);
    if (found && numberOf(fieldOf(&wa, "DOCUMENTO")) == n && n != 0) l.encoDocu = true;
  } else {
    tables::Order* o = wa.controllingOrder();
    found = o && o->keyType() == 'N' ? wa.seek(Value::number(tables::val(l.letras)), false)
                                     : wa.seek(Value::text(l.letras), false);
  }
  ctx().settings.exact = exact;
  // A miss that leaves the area at end of file goes back to the record shown before.
  if (!found && wa.eof()) wa.go(keep);
}

// The control of the list for one key: 0 close, 1 go on, 2 redraw.
int control(List& l, int k) {
  WorkArea& wa = l.wa();
  // Mouse events are ignored.
  if (k >= key::kFirstMouse && k <= key::kLastMouse) return 1;
  // F3 in account lists switches between orders 1 and 2 and stays on the same record.
  if (k == key::kF3 && isAccounts(l)) {
    scr::beep(1000, 1);
    const uint32_t rec = wa.recno();
    tables::Order* o = wa.controllingOrder();
    const bool byAccount = o && tables::upperAscii(o->name()).find('1') != std::string::npos;
    wa.setOrder(byAccount ? 2 : 1);
    wa.go(rec);
    centreRow(23, accountOrderText(l), "gr+/r");
    return 2;
  }
  if (k == scr::kEsc) {
    // For physicians whose plan register path ends in /O or /X, Esc does not close the list: it
    // clears the letters and the pending keys and goes to the top.
    if (l.kase && l.kase->special == Special::Physicians) {
      const std::string pad = trim(textOf(plan("PAD_MED")));
      if (pad.size() >= 2 &&
          (pad.substr(pad.size() - 2) == "/O" || pad.substr(pad.size() - 2) == "/X")) {
        l.letras.clear();
        wa.goTop();
        scr::clearKeys();
        scr::beep(1000, 1);
        return 2;
      }
    }
    l.letras.clear();
    l.nada = true;
    return 0;
  }
  if (k == key::kF12 && l.kase && l.kase->special == Special::Drugs) {
    printDrugs(l);
    return 2;
  }
  // Enter closes the list with nada still false, which browse reports as a pick.
  if (k == scr::kEnter) return 0;
  if (k == key::kShiftF1) return 1;
  // Other control keys clear the letters; in the document order they also set encoDocu, so a pick
  // after them is not refused as an unknown document.
  if (k < 32 && k != key::kBackspace) {
    l.letras.clear();
    if (l.docOrder) l.encoDocu = true;
    return 1;
  }
  // Keys outside 0 to 255 (function and cursor keys) are ignored.
  if (k < 0 || k > 255) return 1;
  // Without a controlling order nothing can be sought; the message is shown and the letters stay
  // as they were.
  if (!wa.controllingOrder()) {
    centreRow(24, "Tabla NO Indexada!", "w+/g");
    return 1;
  }
  if (k == key::kBackspace) {
    if (!l.letras.empty()) l.letras.pop_back();
  } else {
    // Each letter is upper-cased in CP850 before it is added.
    l.letras += tables::upperCp850(std::string(1, char(k)));
  }
  // The search runs on every change, and the letters are shown on row 24.
  if (!l.letras.empty()) searchFor(l);
  centreRow(24, l.letras, "gr+/g");
  return 2;
}

// Shows the list until Enter (true) or Esc (false).
bool browse(List& l) {
  Frame f("DBEDIT");
  WorkArea& wa = l.wa();
  const std::string normal = ctxText("INTENSO", "w+/n");
  scr::setColour(normal);
  scr::clear(l.top, l.left, l.bottom, l.right);
  scr::frame(l.top, l.left, l.bottom, l.right, 2);
  if (l.headings) {
    std::string h;
    for (const Column& c : l.cols) {
      std::string t = c.heading;
      t.resize(size_t(c.width), ' ');
      h += (h.empty() ? "" : " ") + t;
    }
    scr::writeAt(l.top + 1, l.left + 1, h.substr(0, size_t(l.right - l.left - 1)), normal);
  }
  // An empty list beeps and returns false with nada set, before any key is read.
  if (wa.eof()) wa.goTop();
  if (wa.eof()) {
    scr::beep(1000, 1);
    l.nada = true;
    return false;
  }
  int curRow = 0;
  // Row 24 is cleared for the search letters.
  centreRow(24, "", "gr+/g");
  for (;;) {
    // drawList may move the cursor row up when fewer records lie above, so its result replaces
    // curRow.
    curRow = drawList(l, curRow);
    // Idle: the account order (and the general balance), the register's remark.
    if (isAccounts(l)) centreRow(23, accountOrderText(l) + l.balance, "gr+/r");
    // Register lists show the current record's OBS on row 23.
    if (l.cartillas && wa.fieldIndex("OBS") >= 0)
      centreRow(23, trim(textOf(wa.get("OBS"))), "gr+/r");
    f.line(__LINE__);
    const int k = TECLA_N();
    const int rows = dataRows(l);
    // Running off either end beeps and clears the search letters.
    auto edge = [&] {
      scr::beep(294, 1);
      l.letras.clear();
    };
    if (k == key::kUp) {
      wa.skip(-1);
      if (wa.bof()) {
        wa.goTop();
        edge();
      } else if (curRow > 0) {
        --curRow;
      }
    } else if (k == key::kDown) {
      const uint32_t rec = wa.recno();
      wa.skip();
      if (wa.eof()) {
        wa.go(rec);
        edge();
      } else if (curRow < rows - 1) {
        ++curRow;
      }
    } else if (k == key::kPgDn) {
      // PgDn moves one page; running off the end goes to the last record. curRow is kept.
      wa.skip(rows);
      if (wa.eof()) {
        wa.goBottom();
        edge();
      }
    } else if (k == key::kPgUp) {
      wa.skip(-rows);
      if (wa.bof()) {
        wa.goTop();
        curRow = 0;
        edge();
      }
    } else if (k == key::kCtrlPgUp || k == key::kHome) {
      wa.goTop();
      curRow = 0;
    } else if (k == key::kCtrlPgDn || k == key::kEnd) {
      // End puts the last record on the last row; drawList moves it up when fewer records lie
      // above.
      wa.goBottom();
      curRow = rows - 1;
    } else {
      // Every other key goes to control; a redraw after a search puts the found record on the top
      // row.
      const int r = control(l, k);
      if (r == 0) return !l.nada;
      if (r == 2 && !l.letras.empty()) curRow = 0;
    }
  }
}

// ---- Opening a case's table -----------------------------------------------------------------

enum class Open { Ok, Refused };

// Opens `table` shared in the first free area with its bags; says why not.
Open openTable(List& l, const std::string& table, const std::string& bags, const std::string& order,
               const std::string& alias = {}) {
  auto& areas = ctx().areas();
  const std::string dbf = tables::withDefaultExtension(table, ".dbf");
  // A missing file, or an open refused because another program holds the table exclusively, shows
  // a box and leaves the list without a table.
  if (!tables::fileExists(ctx(), dbf)) {
    CARTEL_1("Imposible Abrir el Archivo " + table + ": No Existe");
    return Open::Refused;
  }
  areas.select(0);
  if (!glue::open(table, alias, tables::OpenMode::Shared)) {
    CARTEL_1("Imposible Abrir el Archivo " + table + ": En Uso Exclusivo Por Otro Programa");
    return Open::Refused;
  }
  WorkArea& wa = areas.current();
  l.area = areas.selected();
  // ours marks the area for closeList, so a table the list only borrowed is never closed by it.
  l.ours = true;
  std::vector<std::string> list;
  // With no bag list the table's own .cdx is added when present. Otherwise each comma-separated
  // name is looked for in the table's directory with .cdx as default extension, and missing bags
  // are skipped: "cta_enc1,cta_enc2" adds cta_enc1.cdx and cta_enc2.cdx.
  if (bags.empty()) {
    std::string own = dbf.substr(0, dbf.size() - 4) + ".cdx";
    if (tables::fileExists(ctx(), own)) list.push_back(own);
  } else {
    size_t start = 0;
    while (start <= bags.size()) {
      size_t comma = bags.find(',', start);
      std::string b = bags.substr(start, comma == std::string::npos ? comma : comma - start);
      if (!b.empty()) {
        std::string dir = table.find_last_of("/\\") == std::string::npos
                              ? std::string()
                              : table.substr(0, table.find_last_of("/\\") + 1);
        std::string path = tables::withDefaultExtension(dir + b, ".cdx");
        if (tables::fileExists(ctx(), path)) list.push_back(path);
      }
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  for (const std::string& b : list) glue::addBag(b);
  // A numeric order is a position clamped to the number of orders ("2" with one order sets order
  // 1); any other text names a tag.
  if (!order.empty()) {
    if (std::isdigit(static_cast<unsigned char>(order[0])))
      wa.setOrder(std::min(int(tables::val(order)), wa.orderCount()));
    else
      wa.setOrder(order);
  }
  wa.goTop();
  return Open::Ok;
}

// Only a table the list opened is closed.
void closeList(List& l) {
  if (!l.ours) return;
  auto& areas = ctx().areas();
  areas.area(l.area).close();
}

// The plan's register path (affiliates PAD_AFI, physicians PAD_MED) without
// its "/I", "/O" or "/X".
std::string registerName(std::string pad) {
  // Example: " padron/I " gives "padron"; the suffix is compared upper-cased, so "/i" is removed
  // too.
  pad = trim(pad);
  for (const char* s : {"/I", "/O", "/X"})
    if (pad.size() >= 2 && tables::upperAscii(pad.substr(pad.size() - 2)) == s)
      pad = pad.substr(0, pad.size() - 2);
  return pad;
}

void fail(const std::string& text) { CARTEL_1(text); }

// The physicians' register field of the plan's registration number: the
// provincial one when the plan's first licence word names it, else the
// national one; the code when the register has neither.
std::string registrationField(WorkArea& wa) {
  const char* which =
      tables::upperCp850(GET_MAT(1)).find("PRO") != std::string::npos ? "MAT_PRO" : "MAT_NAC";
  return wa.fieldIndex(which) >= 0 ? which : "CODIGO";
}

// What the field held when its list was asked for (the host variable of the
// field or mode), trimmed; "" when blank or not a text or number.
std::string typedBefore(const std::string& name) {
  const Value* v = ctx().memvars.find(name);
  if (!v) return {};
  if (v->isText()) return trim(v->str());
  // A number is written without decimals; 0 counts as blank.
  if (v->isNumber() && v->num() != 0) return trim(tables::str(v->num(), 20, 0));
  return {};
}

// Whether field `i` of the current record holds `want` (trimmed text, or a
// number written without decimals).
bool holds(WorkArea& wa, int i, const std::string& want) {
  if (wa.eof()) return false;
  const Value v = wa.get(i);
  // A zero number never matches, so a blank numeric field is not taken for a typed number.
  if (v.isNumber()) return v.num() != 0 && trim(tables::str(v.num(), 20, 0)) == want;
  return trim(textOf(v)) == want;
}

// Moves the register to the record whose `field` holds `want`: with `key`
// sought in its first order when it has one (the order the number lists
// are kept in), else read through from the top. False, at the top, when
// there is none.
bool findInRegister(WorkArea& wa, const std::string& key, const std::string& field,
                    const std::string& want, bool byOrder) {
  const int i = wa.fieldIndex(field);
  if (i < 0) return false;
  // The seek uses order 1 with EXACT off; only a hit whose field also holds `want` counts, since a
  // partial key can stop on a neighbouring record.
  if (byOrder && wa.orderCount() > 0) {
    wa.setOrder(1);
    const bool exact = ctx().settings.exact;
    ctx().settings.exact = false;
    wa.seek(Value::text(key), false);
    ctx().settings.exact = exact;
    if (holds(wa, i, want)) return true;
  } else {
    for (wa.goTop(); !wa.eof(); wa.skip())
      if (holds(wa, i, want)) return true;
  }
  wa.goTop();
  return false;
}

// The general balance of the account lists: the sum of the balances
// (`SALDO`) of `ctax`, as "            Saldo General $ " and the sum in 12
// with 2 decimals; "" when `ctax` is missing, cannot be opened or has no
// numeric `SALDO`.
std::string generalBalance() {
  if (!tables::fileExists(ctx(), "ctax.dbf")) return {};
  // The balance table is opened in a free area and closed before KeepAlias restores the selection.
  glue::KeepAlias keep;
  auto& areas = ctx().areas();
  areas.select(0);
  if (!glue::open("ctax", "", tables::OpenMode::Shared)) return {};
  WorkArea& wa = areas.current();
  const int f = wa.fieldIndex("SALDO");
  std::string text;
  if (f >= 0 && (wa.field(f).type == 'N' || wa.field(f).type == 'F')) {
    tables::Decimal sum{0, 2};
    // Each balance is rescaled to 2 decimals before it is added, and the total is written 12 wide.
    for (wa.goTop(); !wa.eof(); wa.skip()) sum = sum + wa.decimal(f).rescale(2);
    text = "            Saldo General $ " + sum.toString(12);
  }
  wa.close();
  return text;
}

// The customers: the key that opened the list chooses the order.
bool prepareCustomers(List& l) {
  auto& areas = ctx().areas();
  // A customers table already open under REG_AFI is reused and left open; otherwise it is opened
  // with its eight bags.
  WorkArea* open = areas.byAlias("REG_AFI");
  if (!open) {
    const char* bags = "reg_afi2,reg_afi4,reg_afi1,reg_afi3,reg_afi5,reg_afi6,reg_afi7,reg_afi8";
    if (openTable(l, "reg_afi", bags, "") != Open::Ok) return false;
  } else {
    l.area = open->number();
  }
  WorkArea& wa = l.wa();
  struct ByKey {
    int key, order;
    const char* field;
    const char* heading;
  };
  // F2 lists by address, F3 phone, F5 card, F6 file, F7 document; F1 and any unlisted key keep the
  // first entry, by name. The order is set only when the table has that many orders.
  static const ByKey kOrders[] = {
      {key::kF1, 1, "NOMBRE", "Nombre"}, {key::kF2, 3, "DIR", "Direccion"},
      {key::kF3, 4, "TEL", "Telefono"},  {key::kF5, 7, "TAR_AFINI", "Tarjeta"},
      {key::kF6, 5, "AF_OS3", "Legajo"}, {key::kF7, 8, "DOCUMENTO", "Documento"}};
  const ByKey* by = &kOrders[0];
  for (const ByKey& b : kOrders)
    if (b.key == l.openedBy) by = &b;
  if (wa.orderCount() >= by->order) wa.setOrder(by->order);
  // Order 8 is the document order, which turns on document handling in searchFor and in the pick.
  l.docOrder = by->order == 8;
  l.top = 9;
  l.bottom = 21;
  l.left = 0;
  l.right = 79;
  l.headings = true;
  // The key's field comes first and later repeats of it are skipped; fields the table lacks are
  // left out.
  std::vector<std::string> cols = {by->field, "NOMBRE", "DIR", "DOCUMENTO",
                                   "TEL",     "CODCLI", "OS1", "AF_OS1"};
  for (size_t i = 0; i < cols.size(); ++i) {
    if (i > 0 && cols[i] == by->field) continue;
    if (wa.fieldIndex(cols[i]) >= 0) l.cols.push_back(fieldColumn(wa, cols[i], cols[i]));
  }
  // A borrowed table is moved to its first record; one just opened is already there from
  // openTable.
  if (!l.ours) wa.goTop();
  return true;
}

}  // namespace

std::vector<int> typedKeys(std::string_view before, std::string_view value,
                           std::string_view after) {
  // Before-codes: H Home, E End, L Left, D Del, B Backspace, R Enter, Y Ctrl+Y; other letters are
  // dropped. The value is typed byte by byte, and the after text likewise with carriage return as
  // Enter: ("HY", "123", "\r") gives Home, Ctrl+Y, 1, 2, 3, Enter.
  std::vector<int> keys;
  for (char c : before) switch (c) {
      case 'H':
        keys.push_back(key::kHome);
        break;
      case 'E':
        keys.push_back(key::kEnd);
        break;
      case 'L':
        keys.push_back(key::kLeft);
        break;
      case 'D':
        keys.push_back(key::kDel);
        break;
      case 'B':
        keys.push_back(key::kBackspace);
        break;
      case 'R':
        keys.push_back(key::kEnter);
        break;
      case 'Y':
        keys.push_back(key::kCtrlY);
        break;
      default:
        break;
    }
  for (char c : value) keys.push_back(static_cast<unsigned char>(c));
  for (char c : after) keys.push_back(c == '\r' ? key::kEnter : static_cast<unsigned char>(c));
  return keys;
}

std::vector<std::string> lookupNames() {
  // Every name of every case, in table order.
  std::vector<std::string> out;
  for (const Case& c : cases()) out.insert(out.end(), c.names.begin(), c.names.end());
  return out;
}

int LEDIT8(int /*status*/, int /*column*/) {
  // Passes the last key to the list on screen; 0 when none is shown.
  if (!gList) return 0;
  return control(*gList, scr::lastKey());
}

int LAB8(std::string_view modeArg) {
  Frame f("LAB8");
  // The key that called LAB8 is read first; it chooses the customers' order and the register
  // variants.
  const int opener = scr::lastKey();
  const std::string field = tables::upperAscii(trim(scr::formFieldName()));
  const std::string mode = tables::upperAscii(trim(modeArg));
  // The form field's name is looked up first, then the mode argument; when neither matches nothing
  // is done.
  const Case* kase = findCase(field);
  std::string name = field;
  if (!kase) {
    kase = findCase(mode);
    name = mode;
  }
  if (!kase) return 0;

  const std::string colour = scr::colour();
  glue::KeepAlias keepAlias;
  auto& areas = ctx().areas();
  List l;
  l.kase = kase;
  l.name = name;
  l.openedBy = opener;
  l.top = kase->top;
  l.left = kase->left;
  l.bottom = kase->bottom;
  l.right = kase->right;
  // F1 is not the form's while the list is up (a box of the list runs a
  // form of its own). The list reads its keys without running bindings, so
  // the host's other bindings (PgDn and PgUp share codes 3 and 18) are left
  // as they are: the console cannot hand them back once taken.
  scr::bindKey(key::kF1, nullptr);
  // rebind makes F1 run the LAB8 routine again; finish restores the colour and F1 on every return
  // path.
  auto rebind = [] {
    scr::bindKey(key::kF1, [] {
      if (const tables::Routine* r = ctx().findRoutine("LAB8")) {
        std::vector<Value> args;
        std::vector<std::string> refs;
        tables::RoutineCall call{args, refs};
        (*r)(ctx(), call);
      }
    });
  };
  auto finish = [&] {
    scr::setColour(colour);
    rebind();
  };

  // The table of the case.
  f.line(__LINE__);
  bool ready = false;
  std::string afterText;
  switch (kase->special) {
    case Special::Customers:
      ready = prepareCustomers(l);
      break;
    case Special::Affiliates: {
      // NROAFI32 takes its register from the COS_L_PADR host value, the others from the plan's
      // PAD_AFI.
      std::string pad = name == "NROAFI32" ? ctxText("COS_L_PADR") : textOf(plan("PAD_AFI"));
      std::string reg = registerName(pad);
      // F3 switches to the common register af_item, whose keys carry the plan code zero-padded to
      // 4 before the number: plan 12 and number 345 seek "0012345".
      if (l.openedBy == key::kF3) {
        l.commonAffiliates = true;
        l.planCode4 = STR_0(numberOf(plan("CODIGO")), 4);
        reg = "af_item";
      }
      if (reg.empty()) {
        fail(CP("No Hay Padrón Disponible!"));
        break;
      }
      // Plan registers are read under \tvl\afiliado\; the common register has no directory prefix.
      const std::string path = l.commonAffiliates ? reg : "\\tvl\\afiliado\\" + reg;
      if (!tables::fileExists(ctx(), path + ".dbf")) {
        fail(CP("No Hay Padrón Disponible!"));
        break;
      }
      ready = openTable(l, path, "", "1") == Open::Ok;
      if (!ready) break;
      // A number already in the field: the list starts on it, or says it is unknown.
      if (const std::string typed = typedBefore(name); !typed.empty()) {
        if (!findInRegister(l.wa(), l.planCode4 + typed, "NUM_AFI", typed, true))
          CARTEL_1("Afiliado Inexistente!");
      }
      if (l.openedBy == key::kF2) l.wa().setOrder(std::min(2, l.wa().orderCount()));
      l.cartillas = true;
      for (const char* c : {"NUM_AFI", "NOM_AFI"})
        if (l.wa().fieldIndex(c) >= 0) l.cols.push_back(fieldColumn(l.wa(), c));
      break;
    }
    case Special::Physicians:
    case Special::Clinics: {
      const bool phys = kase->special == Special::Physicians;
      std::string reg = registerName(textOf(plan(phys ? "PAD_MED" : "PAD_CLI")));
      // Register choice: F3 the common register, F5 me_bsas when present, otherwise the plan's;
      // when both OBLI_MAT and the obli_matri setting require it, no register is offered.
      if (l.openedBy == key::kF3) {
        reg = phys ? "me_item" : "cl_item";
        l.commonPhysicians = true;
      } else if (phys && l.openedBy == key::kF5 && tables::fileExists(ctx(), "me_bsas.dbf")) {
        reg = "me_bsas";
      } else if (phys && OBLI_MAT() &&
                 tables::upperAscii(trim(GET_INI("obli_matri", "0", ""))) == "S") {
        // The prescriber's number must come from the prescription: no register.
        reg.clear();
      }
      if (reg.empty()) {
        fail(CP("No Hay Padrón Disponible!"));
        break;
      }
      const std::string path = (l.commonPhysicians || reg == "me_bsas")
                                   ? reg
                                   : (phys ? "\\tvl\\medicos\\" : "\\tvl\\clinicas\\") + reg;
      ready = openTable(l, path, "", "") == Open::Ok;
      if (!ready) break;
      // Physicians are looked for by reading the register through from the top, not by a key seek.
      if (const std::string typed = typedBefore(name); phys && !typed.empty()) {
        const std::string field = registrationField(l.wa());
        if (!findInRegister(l.wa(), typed, field, typed, false))
          CARTEL_1(CP("Matrícula Inexistente!"));
      }
      l.cartillas = true;
      for (const char* c : {"NOMBRE", "CODIGO", "MAT_NAC", "MAT_PRO"})
        if (l.wa().fieldIndex(c) >= 0) l.cols.push_back(fieldColumn(l.wa(), c));
      break;
    }
    case Special::Prescriptions: {
      const std::string table = trim(ctxText("AR44"));
      // AR44 must name a table in the data directory: an empty name or one with a path separator
      // is refused.
      if (table.empty() || table.find_first_of("/\\") != std::string::npos) {
        fail("No Hay Tabla De Recetas");
        break;
      }
      ready = openTable(l, table, "", "") == Open::Ok;
      break;
    }
    case Special::Rates: {
      // The customer's own rate first, when the rate table knows his tax number.
      if (tables::fileExists(ctx(), "cuites.dbf") && tables::fileExists(ctx(), "cuites.cdx")) {
        std::string cuit = ctxText("CUIT2");
        cuit.erase(std::remove(cuit.begin(), cuit.end(), '-'), cuit.end());
        List probe;
        if (openTable(probe, "cuites", "", "") == Open::Ok) {
          WorkArea& wa = probe.wa();
          if (!trim(cuit).empty() && wa.seek(Value::text(trim(cuit)), false)) {
            std::string rate = textOf(fieldOf(&wa, "ALICUOTA"));
            std::replace(rate.begin(), rate.end(), ',', '.');
            closeList(probe);
            scr::putKeys(
                typedKeys("HBBBBBBBB", tables::str(tables::val(rate), 6, 2), "\r200.00\r"));
            finish();
            return 0;
          }
          closeList(probe);
        }
      }
      // Without cuites_r nothing is shown.
      if (!tables::fileExists(ctx(), "cuites_r.dbf")) {
        finish();
        return 0;
      }
      ready = openTable(l, "cuites_r", "", "") == Open::Ok;
      break;
    }
    default:
      // A case with no table uses the current area, which must be open.
      if (kase->table.empty()) {
        WorkArea& cur = areas.current();
        if (!cur.used()) {
          fail("No Hay Tabla Abierta Para " + name);
          break;
        }
        l.area = cur.number();
        ready = true;
      } else if (WorkArea* open = (kase->special == Special::Suppliers || kase->table == "liquida")
                                      ? areas.byAlias(kase->table)
                                      : nullptr) {
        l.area = open->number();
        if (!kase->order.empty() && std::isdigit(static_cast<unsigned char>(kase->order[0])))
          open->setOrder(int(tables::val(kase->order)));
        ready = true;
      } else {
        ready = openTable(l, kase->table, kase->bags, kase->order) == Open::Ok;
      }
      break;
  }
  // A failure above has already shown its box; a table the list opened is closed.
  if (!ready) {
    closeList(l);
    finish();
    return 0;
  }
  WorkArea& wa = l.wa();
  // Account lists compute the general balance once, before the list is shown.
  if (isAccounts(l)) l.balance = generalBalance();

  // Columns and filters.
  if (l.cols.empty()) {
    // Plans show the description and the agent with an Estado column: Suspendida when SUSPENDIDA
    // is S, otherwise Ok, followed by Dispensa or Valída when COMEN2 mentions ON_LINE.
    if (kase->special == Special::Plans) {
      l.headings = true;
      for (const auto& [fld, head] : std::vector<std::pair<const char*, std::string>>{
               {"DESCRIP", CP("Liquidación")}, {"MANDATARIA", "Mandataria"}})
        if (wa.fieldIndex(fld) >= 0) l.cols.push_back(fieldColumn(wa, fld, head));
      Column st;
      st.heading = "Estado";
      st.width = 14;
      st.text = [](WorkArea& w) {
        if (trim(textOf(fieldOf(&w, "SUSPENDIDA"))) == "S") return std::string("Suspendida");
        const std::string com = tables::upperCp850(textOf(fieldOf(&w, "COMEN2")));
        std::string s = "Ok ";
        if (com.find("ON_LINE") != std::string::npos)
          s += com.find("DISPENSA") != std::string::npos ? "Dispensa" : CP("Valída");
        return s;
      };
      l.cols.push_back(st);
      if (wa.fieldIndex("CODIGO") >= 0) l.cols.push_back(fieldColumn(wa, "CODIGO", CP("Código")));
    } else {
      // Only account lists show headings; other lists show the case's columns without them.
      l.headings = isAccounts(l);
      for (const std::string& c : kase->cols)
        if (wa.fieldIndex(c) >= 0) l.cols.push_back(fieldColumn(wa, c, l.headings ? c : ""));
    }
  }
  // A list with none of its columns falls back to the table's first field.
  if (l.cols.empty() && wa.fieldCount() > 0) l.cols.push_back(fieldColumn(wa, wa.field(0).name));
  // Filters from host values: compiled conditions holding the value.
  if (kase->special == Special::Glns) {
    // Without a CUIT2 value the open supplier's CUIT is used. The filter keeps the value it
    // compares with and reads the field from the list's area by number.
    std::string cuit = ctxText("CUIT2");
    if (trim(cuit).empty()) cuit = textOf(fieldOf(areas.byAlias("PROVEENC"), "CUIT"));
    const std::string want = trim(cuit);
    const int area = l.area;
    wa.setFilter(tables::makeCondition("cuit == <valor>", [want, area](tables::Context& c) {
      return trim(textOf(fieldOf(&c.areas().area(area), "CUIT"))) == want;
    }));
    wa.goTop();
  } else if (kase->special == Special::PlanRecipes) {
    // The plan code is read once here and kept in the filter.
    const double code = numberOf(plan("CODIGO"));
    const int area = l.area;
    wa.setFilter(tables::makeCondition("liquida == <valor>", [code, area](tables::Context& c) {
      return numberOf(fieldOf(&c.areas().area(area), "LIQUIDA")) == code;
    }));
    wa.goTop();
  }

  // The list.
  auto screen = scr::save(0, 0, scr::maxRow(), scr::maxCol());
  List* before = gList;
  gList = &l;
  // Reset puts the previous gList back on every way out of LAB8, exceptions included.
  struct Reset {
    List* p;
    ~Reset() { gList = p; }
  } reset{before};
  f.line(__LINE__);
  const bool taken = browse(l);
  scr::restore(*screen);

  // The value typed into the field.
  std::vector<int> keys;
  if (taken) {
    switch (kase->special) {
      case Special::Customers: {
        const std::string mode = tables::upperAscii(trim(ctxText("BUSCA_CLI_MODO")));
        // In the document order, letters typed without a matching document refuse the pick and
        // clear the pending keys.
        if (l.docOrder && !l.encoDocu && !l.letras.empty()) {
          scr::clearKeys();
          CARTEL_1("Documento Inexistente!");
        } else if (mode == "DNI" || mode == "DOC") {
          keys = typedKeys("HY", valueText(wa, "DOCUMENTO"), "\r");
        } else {
          keys = typedKeys("HY", valueText(wa, "CODCLI:8"), "\r");
        }
        // The customers' table is left on order 2 when it has one.
        if (wa.orderCount() >= 2) wa.setOrder(2);
        break;
      }
      case Special::FieldList:
        // The field list types nothing; the chosen CAMPO goes to LA_FLA.
        ctx().memvars.assign("LA_FLA", Value::text(trim(textOf(fieldOf(&wa, "CAMPO")))));
        break;
      case Special::Drugs:
        break;
      case Special::PlanGroups: {
        // DATOS is recomputed only by a host that supplies FIX_G_LIQS;
        // without it the stored groups stay as they are.
        if (hasHostEntry("FIX_G_LIQS")) {
          Value datos = callHostEntry("FIX_G_LIQS", {wa.get("NOMBRE")});
          if (datos.isText() && wa.fieldIndex("DATOS") >= 0) {
            // The recomputed DATOS is written under RBLOQUEO2 and the record is unlocked right
            // after.
            RBLOQUEO2();
            wa.put("DATOS", datos);
            wa.unlock();
          }
        }
        keys = typedKeys("H", valueText(wa, "NOMBRE"), "\r");
        break;
      }
      case Special::Affiliates: {
        const std::string num = valueText(wa, "NUM_AFI"), nom = valueText(wa, "NOM_AFI");
        // Home and twenty Del keys clear the field before the number; NROAFI2 also fills the next
        // field with the name the same way.
        keys = typedKeys("HDDDDDDDDDDDDDDDDDDDD", num, "\r");
        if (name == "NROAFI2") {
          std::vector<int> more = typedKeys("HDDDDDDDDDDDDDDDDDDDD", nom, "\r");
          keys.insert(keys.end(), more.begin(), more.end());
        }
        break;
      }
      case Special::Physicians:
      case Special::Clinics: {
        // The registration number, or the code when the record has none; the name follows in the
        // next field.
        std::string mat = valueText(wa, registrationField(wa));
        if (mat.empty()) mat = valueText(wa, "CODIGO");
        keys = typedKeys("HDDDDDDDDDDDDDDDDDDDD", mat, "\r");
        std::vector<int> more = typedKeys("HDDDDDDDDDDDDDDDDDDDD", valueText(wa, "NOMBRE"), "\r");
        keys.insert(keys.end(), more.begin(), more.end());
        break;
      }
      case Special::Accounts: {
        // Accounts type CUENTA without Enter; names with a 3 then press Enter and type SUBCTA 8
        // wide.
        keys = typedKeys("H", valueText(wa, "CUENTA"), "");
        if (name.find('3') != std::string::npos) {
          std::vector<int> more = typedKeys("R", valueText(wa, "SUBCTA:8"), "");
          keys.insert(keys.end(), more.begin(), more.end());
        }
        break;
      }
      case Special::Plans: {
        // LIQUID clears and types the code with Enter; LIQ and AHORA type the code zero-padded to
        // 4 and a space.
        if (name == "LIQUID")
          keys = typedKeys("HDDDDDD", valueText(wa, "CODIGO"), "\r");
        else
          keys = typedKeys("", valueText(wa, "CODIGO:04"), " ");
        break;
      }
      case Special::Rates: {
        const double base = numberOf(fieldOf(&wa, "BASE"));
        std::string rate = textOf(fieldOf(&wa, "ALICUOTA"));
        std::replace(rate.begin(), rate.end(), ',', '.');
        const double alic = wa.fieldIndex("ALICUOTA") >= 0 && wa.get("ALICUOTA").isNumber()
                                ? wa.get("ALICUOTA").num()
                                : tables::val(rate);
        // BASE -1 types EXENTO and a zero base; otherwise the negated rate, Enter and the base 7
        // wide: rate 21 with base 100 types "-21.00", Enter, " 100.00".
        if (base == -1)
          keys = typedKeys("HBBBBBBBB", "EXENTO", "\r" + tables::str(0, 7, 2));
        else
          keys = typedKeys("HBBBBBBBB", tables::str(-alic, 6, 2), "\r" + tables::str(base, 7, 2));
        break;
      }
      case Special::Suppliers:
        keys = typedKeys(kase->before, valueText(wa, kase->value), kase->after);
        break;
      default:
        if (!kase->value.empty())
          keys = typedKeys(kase->before, valueText(wa, kase->value), kase->after);
        break;
    }
  }
  // The keys are pushed after the screen is restored, so the form reads them as if typed.
  if (!keys.empty()) scr::putKeys(keys);
  // Suppliers go back to order 1, the filter is removed, and a table the list opened is closed.
  if (kase->special == Special::Suppliers) wa.setOrder(1);
  wa.setFilter(nullptr);
  closeList(l);
  finish();
  return 0;
}

// ---- Registration ---------------------------------------------------------------------------

void registerLookupRoutines(PosRegistry& r) {
  // LAB8 takes an optional mode text; an argument of any other type counts as empty.
  r.add({"LAB8", {{"modo", 'U', kOptional}}, 'N', [](PosCall& c) {
           return Value::number(LAB8(c.arg(0).isText() ? c.text(0) : std::string()));
         }});
  r.add({"LEDIT8", {{"estado", 'N', kOptional}, {"columna", 'N', kOptional}}, 'N', [](PosCall& c) {
           return Value::number(LEDIT8(int(c.number(0)), int(c.number(1))));
         }});
  // Host values the lookups read, created empty so that reading them before a host sets them gives
  // blank text.
  for (const char* n :
       {"LETRAS", "LA_FLA", "BUSCA_CLI_MODO", "COS_L_PADR", "AR44", "CUIT2", "CHR_18", "CHR_15"})
    r.hostValue(n, Value::text(""));
  r.hostValue("NADA", Value::logical(false));
  // F1 always opens a list; F2, F3, F5, F6 and F7 go through LAB8_CLI, which opens one only for
  // the fields that give those keys a meaning.
  r.bindKey(key::kF1, "LAB8");
  for (int k : {key::kF2, key::kF3, key::kF5, key::kF6, key::kF7}) r.bindKey(k, "LAB8_CLI");
  r.add({"LAB8_CLI", {}, 'N', [](PosCall&) {
           // The customer field's other keys, and those the insurer registers
           // give a meaning (affiliates: F2 by name, F3 the common register;
           // physicians: F3 the common register, F5 `me_bsas`;
           // clinics: F3); any other field ignores them.
           const std::string field = tables::upperAscii(trim(scr::formFieldName()));
           const int k = scr::lastKey();
           const bool affiliates = field == "NROAFI2" || field == "NROAFI22" || field == "NROAFI32";
           if (field == "CODCLI2" || (affiliates && (k == key::kF2 || k == key::kF3)) ||
               (field == "MATRIC2" && (k == key::kF3 || k == key::kF5)) ||
               (field == "CLIN2" && k == key::kF3))
             LAB8();
           return Value::number(0);
         }});
}

}  // namespace dazad
