/*
 * Reads scanned traceability codes built from the two-digit elements 01 (a 14-digit GTIN), 21
 * (serial), 10 (lot), 17 (expiry YYMMDD) and a skipped 11, and splits them into the program
 * variables TRAZA_TZ, TRAZA_CB, TRAZA_SE, TRAZA_LO and TRAZA_VE. GET_TRAZA drives the capture: a
 * full scan is split directly, and a form is shown only for a missing lot or expiry. A bare bar
 * code opens the full form, whose code field reorders, splits and types the parts into the later
 * fields. The expiry is then checked against the working date. The routines and the initial host
 * values are registered for the host's call table.
 */
#include "toollib/traceability.h"

#include "console/console.h"
#include "console/form.h"
#include "console/keys.h"
#include "tables/context.h"
#include "tables/work_area.h"
#include "tables/xbase_text.h"
#include "toollib/dialogs.h"
#include "toollib/ini.h"
#include "toollib/keywait.h"
#include "toollib/pos_registry.h"
#include "toollib/screen.h"
#include "toollib/startup.h"

namespace dazad {

using tables::CP;
using tables::ctx;
using tables::Frame;
using tables::Value;
namespace key = console::key;

namespace {

// Normalisation turns this byte into "@", the separator between variable-length elements.
constexpr int kGroupSeparator = 29;  // what a keyboard-wedge scanner sends

std::string trimBoth(std::string_view s) { return std::string(tables::rtrim(tables::ltrim(s))); }

// Always exactly n characters: padCut("ABC", 5) gives "ABC  ", and longer text is cut.
std::string padCut(std::string_view s, size_t n) {
  std::string r(s.substr(0, std::min(s.size(), n)));
  r.resize(n, ' ');
  return r;
}

std::string noBlanks(std::string_view s) {
  std::string r;
  for (char c : s)
    if (c != ' ') r += c;
  return r;
}

// STRTRAN: every non-overlapping occurrence, left to right, in one pass.
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
  std::string r;
  size_t i = 0;
  while (i < s.size()) {
    // Matches are not rescanned, so "@@@" collapsed with "@@" gives "@@", not "@".
    if (s.compare(i, from.size(), from) == 0) {
      r += to;
      i += from.size();
    } else {
      r += s[i++];
    }
  }
  return r;
}

// 1-based SUBSTR(s, start) and SUBSTR(s, start, len); "" past the end.
std::string sub(std::string_view s, size_t start, size_t len = std::string::npos) {
  if (start < 1 || start > s.size()) return {};
  return std::string(s.substr(start - 1, len));
}

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The value after the two-character identifier at the front of `rest`, up to
// the next "@" (or to the end); `rest` then starts after that "@", or stays
// as it was when there is none.
std::string takeValue(std::string& rest) {
  size_t at = rest.find('@');
  // For "21ABC@10L5", at is 5, the value is the 3 characters "ABC", and rest becomes "10L5".
  std::string v = at == std::string::npos ? sub(rest, 3) : sub(rest, 3, at >= 2 ? at - 2 : 0);
  if (at != std::string::npos) rest = rest.substr(at + 1);
  return v;
}

// The program's dynamic variables; a value the host did not create is made
// public (the host would have made it so).
void setVar(std::string_view name, const Value& v) {
  // The form writes its fields through this, so editing a field changes the program's variable
  // directly.
  if (Value* p = ctx().memvars.find(name))
    *p = v;
  else
    ctx().memvars.makePublic(name, v);
}
Value getVar(std::string_view name) {
  const Value* p = ctx().memvars.find(name);
  return p ? *p : Value();
}
std::string textVar(std::string_view name) {
  Value v = getVar(name);
  return v.isText() ? v.str() : std::string();
}
tables::Date dateVar(std::string_view name) {
  Value v = getVar(name);
  return v.isDate() ? v.date() : tables::kEmptyDate;
}

// Lets console::Form read and write its fields as program variables, so the TRAZA_* values the
// form edits are the ones the other routines read.
class ProgramVars : public console::FieldVars {
 public:
  Value get(std::string_view name) const override { return getVar(name); }
  void set(std::string_view name, const Value& v) override { setVar(name, v); }
};

// An expiry element that fails to parse is kept as its six characters, so "17251340" (month 13)
// records "251340" for the cashier's warning.
tables::Date expiryOf(std::string_view rest, std::string& bad) {
  tables::Date d = STOD2(rest);
  if (d == tables::kEmptyDate && startsWith(rest, "17")) bad = sub(rest, 3, 6);
  return d;
}

}  // namespace

// ---- The code ---------------------------------------------------------------------------

std::string normaliseTraceCode(std::string_view code) {
  // The "+C1" prefix comes off before trimming; a trailing "@" becomes a blank, and every
  // separator form ends as "@".
  std::string s = std::string(tables::ltrim(code));
  if (startsWith(s, "+C1")) s = s.substr(3);
  s = trimBoth(s);
  if (!s.empty() && s.back() == '@') s.back() = ' ';
  s = replaceAll(s, "<GS>", "@");
  s = replaceAll(s, std::string(1, char(kGroupSeparator)), "@");
  s = replaceAll(s, "@@", "@");
  s = replaceAll(s, "$", "@");
  return s;
}

// A loose check: more than 20 characters, "01" and "21" anywhere, and a first digit of 0, 1 or 2;
// the element order is not verified.
bool traceCodeValid(std::string_view normalised) {
  const std::string t = trimBoth(normalised);
  return t.size() > 20 && t.find("01") != std::string::npos && t.find("21") != std::string::npos &&
         (t[0] == '0' || t[0] == '1' || t[0] == '2');
}

// Needs "17" and six digits; anything after them is ignored. Day 00 means the month's last day:
// "17240200" gives 2024-03-01 minus one, 2024-02-29.
tables::Date STOD2(std::string_view rest) {
  if (rest.size() < 8 || !startsWith(rest, "17")) return tables::kEmptyDate;
  for (size_t i = 2; i < 8; ++i)
    if (rest[i] < '0' || rest[i] > '9') return tables::kEmptyDate;
  auto two = [&](size_t i) { return (rest[i] - '0') * 10 + (rest[i + 1] - '0'); };
  const int year = 2000 + two(2), month = two(4), day = two(6);
  if (month < 1 || month > 12) return tables::kEmptyDate;
  if (day == 0) {
    // The last day of the month: the day before the first of the next.
    return tables::makeDate(month == 12 ? year + 1 : year, month == 12 ? 1 : month + 1, 1) - 1;
  }
  return tables::makeDate(year, month, day);
}

// Only a valid code that begins with "01" is split; otherwise just code and valid are filled.
// Element values are read by fixed position or up to the next "@", because lot and serial vary in
// length.
TraceParts splitTraceCode(std::string_view codeIn) {
  TraceParts p;
  const std::string code = normaliseTraceCode(codeIn);
  p.code = trimBoth(code);
  p.valid = traceCodeValid(code);
  if (!p.valid || !startsWith(code, "01")) return p;
  p.split = true;
  // Characters 3 to 16 of the code are the 14-digit GTIN after "01".
  p.gtin = padCut(sub(code, 3, 14), 14);
  std::string serial, lot;
  tables::Date expiry = tables::kEmptyDate;
  if (code.find('@') == std::string::npos) {
    // With no separator the code is taken as "01", GTIN, "21" and then the serial to the end.
    serial = sub(code, 19);
  } else {
    // rest starts at the element after the GTIN; an "11" element (two digits plus six) is skipped
    // whole.
    std::string rest = sub(code, 17);
    // Example: "01" GTIN "21ABC123@1726123110L5" gives serial "ABC123", then expiry 2026-12-31,
    // and the lot read from character 11 of "1726123110L5", "L5".
    if (startsWith(rest, "11")) rest = sub(rest, 9);
    if (startsWith(rest, "21")) {
      serial = takeValue(rest);
      if (startsWith(rest, "17")) {
        expiry = expiryOf(rest, p.badExpiry);
        // Character 11 skips "17", six date digits and the "10" identifier.
        lot = noBlanks(sub(rest, 11));
      } else if (startsWith(rest, "10")) {
        lot = takeValue(rest);
        expiry = expiryOf(rest, p.badExpiry);
      }
    } else if (startsWith(rest, "10")) {
      lot = takeValue(rest);
      if (startsWith(rest, "17")) {
        expiry = expiryOf(rest, p.badExpiry);
        // A serial at the end has no separator after it, so it runs to the end, its blanks
        // removed.
        serial = noBlanks(sub(rest, 11));
      }
    } else if (startsWith(rest, "17")) {
      expiry = expiryOf(rest, p.badExpiry);
      // Drops "17" and its six date digits, the fixed-length expiry needing no separator.
      rest = sub(rest, 9);
      if (startsWith(rest, "11")) rest = sub(rest, 9);
      if (startsWith(rest, "21")) {
        serial = takeValue(rest);
        lot = noBlanks(sub(rest, 3));
      } else if (startsWith(rest, "10")) {
        lot = takeValue(rest);
        serial = noBlanks(sub(rest, 3));
      }
    }
  }
  // Widths match the host variables: serial 20, lot 10.
  p.serial = padCut(serial, 20);
  p.lot = padCut(lot, 10);
  p.expiry = expiry;
  return p;
}

// Brings the GTIN element first for a code scanned from the lot onward, so splitTraceCode can
// split it. Example: "10L5@17261231" "01" GTIN "21ABC" becomes "01" GTIN "10L5@17261231" "21ABC",
// which splits into lot "L5", the expiry, and serial "ABC".
std::string ORDENA_TZ(std::string_view codeIn) {
  const std::string code = trimBoth(codeIn);
  const size_t at = code.find('@');
  std::string r;
  if (at == std::string::npos) {
    r = code;
  } else if (sub(code, at + 2, 2) == "17" && sub(code, at + 10, 2) == "01") {
    // lot, separator, expiry, then the GTIN element: the (01) element first.
    r = sub(code, at + 10, 16) + code.substr(0, at + 9) + sub(code, at + 26);
  } else {
    // Otherwise the two halves around the first "@" swap and the "@" is dropped: "10L5@01..."
    // becomes "01...10L5".
    r = code.substr(at + 1) + code.substr(0, at);
  }
  return padCut(r, 60);
}

// ---- The routines -------------------------------------------------------------------------

bool DESDO_TZ(std::string_view code, bool typing) {
  // Writes the split parts into the TRAZA_* variables and, when typing, feeds serial, lot and
  // expiry to the form's later fields as keystrokes.
  Frame f("DESDO_TZ");
  const TraceParts p = splitTraceCode(code);
  // An invalid code blanks only TRAZA_TZ; a valid one not starting with "01" sets TRAZA_TZ and
  // leaves the other parts as they were.
  if (!p.valid) {
    setVar("TRAZA_TZ", Value::text(std::string(60, ' ')));
  } else {
    setVar("TRAZA_TZ", Value::text(padCut(p.code, 60)));
    if (p.split) {
      setVar("TRAZA_CB", Value::text(p.gtin));
      setVar("TRAZA_SE", Value::text(p.serial));
      setVar("TRAZA_LO", Value::text(p.lot));
      setVar("TRAZA_VE", Value::date(p.expiry));
    }
  }
  // Typing follows only a non-blank code that was accepted, since an invalid one has just blanked
  // TRAZA_TZ.
  if (typing && !trimBoth(code).empty() && !trimBoth(textVar("TRAZA_TZ")).empty()) {
    // Each value is typed over a cleared field (Ctrl+Y clears it).
    std::vector<int> keys;
    auto type = [&](std::string_view text) {
      keys.push_back(key::kCtrlY);
      for (unsigned char ch : text) keys.push_back(ch);
    };
    type(tables::rtrim(textVar("TRAZA_SE")));
    keys.push_back(key::kEnter);
    const std::string lot = std::string(tables::rtrim(textVar("TRAZA_LO")));
    if (!lot.empty()) {
      type(lot);
      keys.push_back(key::kEnter);
      // The date as the form shows it; its separators are skipped as typed.
      std::string digits;
      for (char ch : tables::dtoc(dateVar("TRAZA_VE"), ctx().settings.dateStyle))
        if (ch >= '0' && ch <= '9') digits += ch;
      type(digits);
    }
    // The sequence ends after the date with no Enter, so the cursor stays in the expiry field;
    // with no lot only the serial is typed.
    console::con().pushKeys(keys, false);
  }
  return true;
}

// Only a valid code starting with the lot element "10" is reordered; any other is left as typed.
bool ORDENA_TZ2() {
  const std::string code = normaliseTraceCode(textVar("TRAZA_TZ"));
  if (traceCodeValid(code) && startsWith(code, "10"))
    setVar("TRAZA_TZ", Value::text(ORDENA_TZ(code)));
  return true;
}

bool CARTEL4(std::string_view field) {
  // The hint shows only when the caller asked for hints; it always returns true, so it never
  // blocks entry.
  if (!ctxLogical("AYUDA_TZ")) return true;
  static const char* kColours[] = {"g+/n", "r+/b", "gr+/r", "r+/w"};
  // The field number 1 to 4 picks only the box colour; any other number shows nothing.
  const int n = int(tables::val(field));
  if (n < 1 || n > 4) return true;
  const std::string keep = scr::colour();
  scr::setColour(kColours[n - 1]);
  scr::clear(18, 10, 21, 70);
  scr::frame(18, 10, 21, 70, 1);
  scr::writeAt(19, 13, "SI NO POSEE LECTORA, EL UNICO DATO QUE NECESITA CARGAR");
  scr::writeAt(20, 13, CP("               ES EL NúMERO DE SERIE"));
  scr::setColour(keep);
  return true;
}

bool MENSA_VENCE() {
  Frame f("MENSA_VENCE");
  const tables::Date ve = dateVar("TRAZA_VE");
  if (ve == tables::kEmptyDate) return true;
  const double days = ctxNumber("DIAS_V_TZ", 365);
  // Example: with the default 365 days, an expiry 100 days ahead is warned about and waits for F1;
  // the routine always returns true, so the sale goes on.
  if (double(ve - DATE1()) < days) {
    f.line(__LINE__);
    CARTEL_3("Fecha De Vencimiento Inferior A: " + std::string(tables::ltrim(tables::str(days))) +
                 CP(" Días"),
             CP("Prestar Atención!"), "Presione <F1> Para Continuar", "gr+/g", scr::kF1);
  }
  return true;
}

bool SE_TRAZA() {
  tables::WorkArea& wa = ctx().areas().current();
  if (!wa.used()) return false;
  const std::string t = std::string(tables::rtrim(wa.get("TRAZA").str()));
  const std::string tf = std::string(tables::rtrim(wa.get("TRAZA_F").str()));
  // TRAZA_F "S" marks the product traced when TRAZA is "S", "N" or blank; TRAZA_F blank requires
  // TRAZA "S"; any other TRAZA_F value means no.
  if (tf == "S") return t == "S" || t == "N" || t.empty();
  if (tf.empty()) return t == "S";
  return false;
}

double GET_BEST_BAR() {
  tables::WorkArea& wa = ctx().areas().current();
  if (!wa.used()) return 0;
  const double prod = tables::val(wa.get("CODPROD").str());
  // A CODPROD of more than seven digits is used as the bar code only when BEST_BAR is "A";
  // otherwise CODVAR.
  if (prod > 9999999 && trimBoth(textVar("BEST_BAR")) == "A") return prod;
  return wa.get("CODVAR").num();
}

namespace {

// The product's description, when the current area holds a product.
std::string productDescription() {
  tables::WorkArea& wa = ctx().areas().current();
  if (!wa.used() || wa.fieldIndex("DESCRIP") < 0) return {};
  return std::string(tables::rtrim(wa.get("DESCRIP").str()));
}

// The expiry field's check: empty, or not before the working date (an
// accepted one goes through MENSA_VENCE).
bool expiryAccepted() {
  const tables::Date ve = dateVar("TRAZA_VE");
  if (ve == tables::kEmptyDate) return true;
  if (ve < DATE1()) {
    CARTEL_1(CP("Unidad Vencida El ") + tables::dtoc(ve, ctx().settings.dateStyle) +
             CP(": No Se Puede Vender!"));
    return false;
  }
  return MENSA_VENCE();
}

// The capture form: box, texts, and the fields the case needs.
bool captureForm(bool fullCode) {
  // Returns false when the form is left without accepting it, which GET_TRAZA treats as an escape.
  Frame f("GET_TRAZA_FORM");
  const std::string keep = scr::colour();
  scr::setColour("w+/r");
  scr::clear(8, 10, 17, 70);
  scr::frame(8, 10, 17, 70, 1);
  scr::writeAt(8, 29, " MUCHA ATENCION! ");
  scr::writeAt(10, 12,
               ("GTIN (01) " + textVar("TRAZA_CB") + " - " + productDescription()).substr(0, 57));
  scr::writeAt(12, 12, CP("Código de Trazabilidad"));
  scr::writeAt(13, 12, CP("Número de Serie   (21)"));
  scr::writeAt(14, 12, CP("Número de Lote    (10)"));
  scr::writeAt(15, 12, "Fecha Vencimiento (17)");
  ProgramVars vars;
  console::FormOptions opt;
  opt.confirm = ctx().settings.confirm;
  opt.dateStyle = ctx().settings.dateStyle;
  console::Form form(console::con(), vars, opt);
  // After a full scan the code and serial are shown only, and the cashier fills just lot and
  // expiry.
  if (fullCode) {
    scr::writeAt(12, 35, std::string(tables::rtrim(textVar("TRAZA_TZ"))).substr(0, 34));
    scr::writeAt(13, 35, textVar("TRAZA_SE"));
  } else {
    // The code field's check reads TRAZA_TZ as the form left it, reorders it, warns about a bad
    // code or expiry, and types the parts into the fields below; it still accepts the field, so
    // the cashier can type the serial by hand.
    form.get(12, 35, "TRAZA_TZ", "@S30", [] {
      ORDENA_TZ2();
      const std::string typed = textVar("TRAZA_TZ");
      const TraceParts p = splitTraceCode(typed);
      if (!trimBoth(typed).empty() && !p.valid)
        CARTEL_1(CP("Código De Trazabilidad Inválido: Vuelva A Escanear O Cargue El Nº De Serie"));
      else if (!p.badExpiry.empty())
        CARTEL_1(CP("Vencimiento Inválido En El Código (17): ") + p.badExpiry);
      return DESDO_TZ(typed, true);
    });
    form.when([] { return CARTEL4("1"); });
    // The serial cannot be left blank.
    form.get(13, 35, "TRAZA_SE", "", [] { return !trimBoth(textVar("TRAZA_SE")).empty(); });
    form.when([] { return CARTEL4("2"); });
  }
  form.get(14, 35, "TRAZA_LO");
  form.when([] { return CARTEL4("3"); });
  form.get(15, 35, "TRAZA_VE", "", expiryAccepted);
  form.when([] { return CARTEL4("4"); });
  f.line(__LINE__);
  const bool ok = form.read();
  scr::setColour(keep);
  return ok;
}

}  // namespace

void GET_TRAZA(std::string_view deliveredIn, bool hints) {
  Frame f("GET_TRAZA");
  // AYUDA_TZ is private to this call and read by CARTEL4 while the form runs.
  ctx().memvars.makePrivate("AYUDA_TZ", Value::logical(hints));
  setVar("DIAS_V_TZ", Value::number(tables::val(GET_INI("dias_venc_tz", "0", "365"))));
  // Only the separators are normalised here; splitTraceCode does the rest.
  std::string delivered = replaceAll(deliveredIn, "<GS>", "@");
  delivered = replaceAll(delivered, std::string(1, char(kGroupSeparator)), "@");
  delivered = replaceAll(delivered, "@@", "@");
  auto saved = scr::save(0, 0, scr::maxRow(), scr::maxCol());
  bool refused = false;
  bool formShown = false;
  bool escaped = false;
  // A delivered code that passes the loose check is split without any form.
  if (traceCodeValid(delivered)) {
    // The scanner read the whole code.
    const TraceParts p = splitTraceCode(delivered);
    DESDO_TZ(delivered, false);
    if (!p.badExpiry.empty()) {
      f.line(__LINE__);
      CARTEL_1(CP("Vencimiento Inválido En El Código (17): ") + p.badExpiry);
    }
    const bool noLot = trimBoth(textVar("TRAZA_LO")).empty();
    const bool noExpiry = dateVar("TRAZA_VE") == tables::kEmptyDate;
    // A missing lot or expiry is proposed from the last accepted values and the form asks only for
    // those; the accepted values become the new ULT_LOTE and ULT_VENC.
    if (noLot || noExpiry) {
      if (noLot) setVar("TRAZA_LO", Value::text(padCut(textVar("ULT_LOTE"), 10)));
      if (noExpiry) setVar("TRAZA_VE", Value::date(dateVar("ULT_VENC")));
      formShown = true;
      f.line(__LINE__);
      escaped = !captureForm(true);
      if (!escaped) {
        setVar("ULT_LOTE", Value::text(textVar("TRAZA_LO")));
        setVar("ULT_VENC", Value::date(dateVar("TRAZA_VE")));
      }
    }
  } else {
    // Only a bar code: the cashier scans or types the rest.
    setVar("TRAZA_TZ", Value::text(std::string(60, ' ')));
    setVar("TRAZA_SE", Value::text(std::string(20, ' ')));
    setVar("TRAZA_LO", Value::text(std::string(10, ' ')));
    setVar("TRAZA_VE", Value::date(tables::kEmptyDate));
    setVar("TRAZA_CB", Value::text(STR_0(GET_BEST_BAR(), 14)));
    WS("2");
    // While the form runs, the group separator byte calls PUT_ARROBA; the binding is removed right
    // after.
    scr::bindKey(kGroupSeparator, [] { PUT_ARROBA(); });
    formShown = true;
    f.line(__LINE__);
    escaped = !captureForm(false);
    scr::bindKey(kGroupSeparator, nullptr);
    WS("1");
  }
  // However the data came (a full scan needs no form), an expired unit is
  // refused; a full scan that is about to expire is warned about.
  const tables::Date ve = dateVar("TRAZA_VE");
  // The form's expiry check has already run MENSA_VENCE, so the warning is repeated only when no
  // form was shown; the expired refusal applies to both paths.
  if (!escaped && ve != tables::kEmptyDate) {
    if (ve < DATE1()) {
      f.line(__LINE__);
      CARTEL_1(CP("Unidad Vencida El ") + tables::dtoc(ve, ctx().settings.dateStyle) +
               CP(": No Se Puede Vender!"));
      refused = true;
    } else if (!formShown) {
      f.line(__LINE__);
      MENSA_VENCE();
    }
  }
  std::string tz = textVar("TRAZA_TZ");
  // A leading "+C1" still in TRAZA_TZ is dropped, keeping the 60-character width.
  if (startsWith(tz, "+C1")) setVar("TRAZA_TZ", Value::text(padCut(tz.substr(3), 60)));
  scr::restore(*saved);
  // The restored screen is followed by Esc as the last key, so the caller sees an escape or
  // refusal as Esc.
  if (escaped || refused) {
    scr::setLastKey(scr::kEsc);
    return;
  }
  // TRAZA_OK is only ever set to true here.
  if (scr::lastKey() != scr::kEsc) setVar("TRAZA_OK", Value::logical(true));
}

void registerTraceabilityRoutines(PosRegistry& r) {
  // Each entry gives the host name, the parameters with their type letters, the result type letter
  // and the routine.
  r.add({"GET_TRAZA", {{"codigo", 'C'}, {"ayuda", 'L', kOptional}}, 'U', [](PosCall& c) {
           GET_TRAZA(c.text(0), c.logical(1));
           return Value();
         }});
  r.add({"DESDO_TZ", {{"codigo", 'C'}, {"tipea", 'L', kOptional}}, 'L', [](PosCall& c) {
           return Value::logical(DESDO_TZ(c.text(0), c.logical(1)));
         }});
  r.add({"ORDENA_TZ2", {}, 'L', [](PosCall&) { return Value::logical(ORDENA_TZ2()); }});
  r.add({"ORDENA_TZ",
         {{"codigo", 'C'}},
         'C',
         [](PosCall& c) { return Value::text(ORDENA_TZ(c.text(0))); },
         60});
  r.add({"STOD2", {{"texto", 'C'}}, 'D', [](PosCall& c) { return Value::date(STOD2(c.text(0))); }});
  r.add({"CARTEL4", {{"campo", 'C'}}, 'L', [](PosCall& c) {
           return Value::logical(CARTEL4(c.text(0)));
         }});
  r.add({"MENSA_VENCE", {}, 'L', [](PosCall&) { return Value::logical(MENSA_VENCE()); }});
  r.add({"SE_TRAZA", {}, 'L', [](PosCall&) { return Value::logical(SE_TRAZA()); }});
  r.add({"GET_BEST_BAR", {}, 'N', [](PosCall&) { return Value::number(GET_BEST_BAR()); }});
  // Initial widths match those the routines pad to: code 60, GTIN 14, serial 20, lot 10.
  r.hostValue("TRAZA_TZ", Value::text(std::string(60, ' ')));
  r.hostValue("TRAZA_CB", Value::text(std::string(14, ' ')));
  r.hostValue("TRAZA_SE", Value::text(std::string(20, ' ')));
  r.hostValue("TRAZA_LO", Value::text(std::string(10, ' ')));
  r.hostValue("TRAZA_VE", Value::date(tables::kEmptyDate));
  r.hostValue("TRAZA_OK", Value::logical(false));
  r.hostValue("ULT_LOTE", Value::text(std::string(10, ' ')));
  r.hostValue("ULT_VENC", Value::date(tables::kEmptyDate));
  r.hostValue("DIAS_V_TZ", Value::number(365));
  r.hostValue("BEST_BAR", Value::text(""));
}

}  // namespace dazad
