/*
 * Builds each report line by joining text: the header pieces from HeaderText, fixed words and
 * amounts. Every amount goes through Amount::str with 12 positions and 2 decimals, so one too wide
 * for those positions shows as asterisks and the columns still line up. The two fixed texts with
 * non-ASCII characters go through tables::CP once and are kept in function-local statics. Lines
 * about one voucher begin with "El comprobante", and lines about a difference or a correction
 * begin with "Compte".
 */
#include "apps/voucher_audit/report.h"

#include "tables/xbase_text.h"

namespace gorvelin {

namespace {

// The static is set up on the first call, so CP runs only once however many lines are built.
const std::string& numberSign() {
  static const std::string s = tables::CP(" Nº ");
  return s;
}
const std::string& isNotIn() {
  static const std::string s = tables::CP(" No está en el ");
  return s;
}

// Gives every amount the same 12-position, 2-decimal column.
std::string amount(const Amount& a) { return a.str(12, 2); }

// "El comprobante T Nº N L D"
std::string voucher(const HeaderText& h) {
  return "El comprobante " + h.type + numberSign() + h.number + " " + h.batch + " " + h.date;
}
// "Compte T Nº N L D"
std::string compte(const HeaderText& h) {
  return "Compte " + h.type + numberSign() + h.number + " " + h.batch + " " + h.date;
}
std::string tillAndTime(const HeaderText& h) { return h.till + " " + h.time; }

}  // namespace

std::string missingItemsLine(const HeaderText& h, const Amount& headerNet) {
  return voucher(h) + " " + amount(headerNet) + " " + tillAndTime(h) + isNotIn() + "compitem";
}

std::string grossLine(const HeaderText& h, const Amount& nominal, const Amount& grossSum,
                      std::string_view vale) {
  return compte(h) + " DIFIEREN BRUTOS " + amount(nominal) + " " + amount(grossSum) + " " +
         tillAndTime(h) + " " + std::string(vale);
}

std::string netLine(const HeaderText& h, const Amount& headerNet, const Amount& netSum,
                    std::string_view vale) {
  // The difference is computed exactly and rounded only when it is shown.
  return compte(h) + " DIFIEREN NETOS " + amount(headerNet) + " " + amount(netSum) + " " +
         amount(headerNet - netSum) + " " + tillAndTime(h) + " " + std::string(vale);
}

std::string vatLine(const HeaderText& h, const Amount& iva, const Over121& vatSum,
                    std::string_view haypagos) {
  // Both VAT values stay fractions over 121, so the difference is exact and is rounded to cents
  // only when printed.
  return compte(h) + " DIFIERE EL IVA " + amount(iva) + " " + vatSum.str(12, 2) + " " +
         (Over121::plain(iva) - vatSum).str(12, 2) + " " + tillAndTime(h) + " " +
         std::string(haypagos);
}

std::string missingPaymentsLine(const HeaderText& h, const Amount& nominal) {
  return voucher(h) + " " + amount(nominal) + " " + tillAndTime(h) + isNotIn() + "pagos";
}

std::string missingAffiliateLine(const HeaderText& h, const Amount& nominal) {
  return voucher(h) + " " + amount(nominal) + " " + tillAndTime(h) + isNotIn() + "datoafi";
}

// Gets only type, number and date as text, with no batch, till or time, unlike the header-based
// lines.
std::string orphanItemLine(std::string_view type, std::string_view number, std::string_view date) {
  return "El comprobante " + std::string(type) + numberSign() + std::string(number) + " " +
         std::string(date) + isNotIn() + "COMPENCA";
}

std::string itemNotDeletedLine(const HeaderText& h, std::string_view codigo,
                               const Amount& lineGross) {
  return compte(h) + " ITEM NO BORRADO (EN USO) " + std::string(codigo) + " " + amount(lineGross) +
         " " + tillAndTime(h);
}

std::string vatNotCorrectedLine(const HeaderText& h, const Amount& iva, const Over121& vatSum,
                                std::string_view why) {
  // The reason text sits in parentheses before the IVA figure and the VAT sum.
  return compte(h) + " IVA NO CORREGIDO (" + std::string(why) + ") " + amount(iva) + " " +
         vatSum.str(12, 2) + " " + tillAndTime(h);
}

std::string reverseTitle() { return "Proceso Inverso (solo compitem / compenca)"; }

std::string closingPrompt() { return "Listo! Presione Una Tecla Para Terminar"; }

}  // namespace gorvelin
