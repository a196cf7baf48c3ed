// Capturing the traceability data of a traced medicine at the point of sale:
// the GS1 element strings of the pack's two-dimensional code, (01) GTIN,
// (21) serial, (10) lot, (17) expiry and (11) production date, split out of
// what the scanner delivered or typed by the cashier into a small form.
//
// The separator that ends a variable-length element is written "@" inside a
// code; the scanner's group separator (key code 29, the byte 0x1D in a
// delivered text), the text "<GS>" and "$" (what scanners send under other
// keyboard layouts) all become "@".
//
// The captured data live in dynamic variables the host creates and reads
// after the call: TRAZA_TZ (C60, the whole code normalised; blanks when no
// valid code was given), TRAZA_CB (C14 GTIN), TRAZA_SE (C20 serial),
// TRAZA_LO (C10 lot), TRAZA_VE (expiry date), TRAZA_OK (set true when a
// capture ends with any key but Esc; never set false here), ULT_LOTE and
// ULT_VENC (the previous unit's lot and expiry, offered as defaults),
// DIAS_V_TZ (warning threshold in days, from the setting "dias_venc_tz",
// 365 when unset) and BEST_BAR ("A": a numeric CODPROD above 9999999 is the
// preferred bar code).
//
// An expired unit is never accepted: not in the form, and not from a full
// scan that carries its lot and expiry and so needs no form.
#pragma once
#include <string>
#include <string_view>

#include "tables/value.h"

namespace dazad {

// ---- The code itself (no screen, no variables) ------------------------------------
// A leading "+C1" removed, blanks trimmed, one trailing "@" made a blank,
// "<GS>" and the byte 0x1D turned into "@", "@@" into "@", then "$" into "@".
std::string normaliseTraceCode(std::string_view code);
// Longer than 20 characters without the blanks at its ends, holding "01" and
// "21", beginning with "0", "1" or "2".
bool traceCodeValid(std::string_view normalised);

struct TraceParts {
  bool valid = false;  // the normalised code passes the validity test
  bool split = false;  // it begins with "01": the parts below were taken
  std::string code;    // normalised, trimmed
  std::string gtin;    // 14
  std::string serial;  // 20, padded or cut
  std::string lot;     // 10, padded or cut
  tables::Date expiry = tables::kEmptyDate;
  // The six digits of an expiry element that are no calendar date (month
  // 13, day 32); empty when there was none or it was a date.
  std::string badExpiry;
};
// Splits a code as DESDO_TZ does (without touching any variable).
TraceParts splitTraceCode(std::string_view code);

// The date of an expiry element "17YYMMDD" at the front of `rest`: year
// 2000 + YY, day 00 meaning the last day of the month. The empty date when
// the text does not begin with such an element or it is no date.
tables::Date STOD2(std::string_view rest);
// A code that begins with the lot element reordered to begin with the (01)
// element, padded or cut to 60 characters.
std::string ORDENA_TZ(std::string_view code);

// ---- The routines ------------------------------------------------------------------
// Captures the data of one unit into the variables (see above); `hints`
// shows the hint box on entering each field of the form.
void GET_TRAZA(std::string_view delivered, bool hints = false);
// Splits `code` into TRAZA_CB/SE/LO/VE and stores it normalised in
// TRAZA_TZ, or sets TRAZA_TZ to blanks when it is not valid. With `typing`
// the serial, lot and expiry are typed into the form's following fields.
// Always true (it is the check of the code field).
bool DESDO_TZ(std::string_view code, bool typing = false);
// TRAZA_TZ, when valid and beginning with the lot element, reordered with
// ORDENA_TZ. Always true.
bool ORDENA_TZ2();
// The hint box of field "1" to "4" when hints are on. Always true.
bool CARTEL4(std::string_view field);
// The warning for an expiry fewer than DIAS_V_TZ days after the working
// date, closed with F1. Always true.
bool MENSA_VENCE();
// Whether the current product (current work area) is to be traced, by its
// TRAZA_F and TRAZA.
bool SE_TRAZA();
// The current product's preferred bar code.
double GET_BEST_BAR();

}  // namespace dazad
