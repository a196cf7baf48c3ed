/*
 * Builds each line of the listing as text from a VoucherLine or ItemLine and collects them in a
 * Report. The Report joins its lines with CR LF in one buffer and writes the buffer out whenever
 * it reaches 64 KiB. With no output file, drain does nothing, so every line stays in the buffer
 * and can be read with bytes(). The heading goes first, then vouchers, items, rules and customer
 * ends, and close comes last because it writes out whatever is still pending.
 */
#include "apps/account_listing/report.h"

#include <cerrno>
#include <cstring>

#include "tables/error.h"
#include "toollib/startup.h"

namespace vostrel {

using tables::Decimal;

// Rounds to two decimals before formatting, so every money column in the listing shows cents.
std::string amount(const Decimal& d, int width) { return d.rescale(2).toString(width); }

std::string titleLine(std::string_view cuenta, std::string_view cuenta2, std::string_view desde,
                      std::string_view hasta) {
  std::string s = "Listado De Remitos A Cuenta ";
  s += tables::ltrim(tables::rtrim(cuenta));
  s += " / ";
  s += tables::ltrim(tables::rtrim(cuenta2));
  s += "  Desde ";
  s += desde;
  s += " Hasta ";
  s += hasta;
  return s;
}

std::string columnsLine() {
  return tables::CP(
      "  Fecha                Nombre    Nro Afil    Cuenta    Subcta  Liq    NºCompte   Bruto    "
      "    Neto Vddr");
}

std::string voucherLine(const VoucherLine& v) {
  std::string s = v.fecha;
  s += ' ';
  s += v.nombre;
  s += ' ';
  s += v.afOs1;
  s += ' ';
  s += v.cuenta;
  s += ' ';
  s += tables::str(v.subcta, 8, 0);
  s += ' ';
  s += dazad::STR_0(v.liquidac, 4);
  s += ' ';
  s += v.compte;
  s += ' ';
  s += tables::str(v.numero, 6, 0);
  s += ' ';
  s += amount(v.nominal, 12);
  s += ' ';
  s += amount(v.neto, 12);
  s += ' ';
  s += tables::str(v.vendedor, 4, 0);
  return s;
}

std::string itemLine(const ItemLine& i) {
  return i.codigo + " " + i.descrip + " " + amount(i.cantid, 8) + "  $" + amount(i.precU, 12);
}

std::string ruleLine() { return std::string(97, '-'); }

std::string subtotalLine(const Decimal& subtotal) {
  // The 55 blanks plus the 9 characters of "SubTotal:" put the amount in columns 65 to 76, the
  // same right edge as the closing VAT and grand-total lines.
  return std::string(55, ' ') + "SubTotal:" + amount(subtotal, 12);
}

Report::Report(std::FILE* out, std::string name) : out_(out), name_(std::move(name)) {}

void Report::line(std::string_view l) {
  // The separator goes before each line except the first, which is why the file never ends with a
  // line end.
  if (!first_) buf_ += "\r\n";
  first_ = false;
  buf_ += l;
  // The limit is 65536 bytes.
  if (buf_.size() >= (1u << 16)) drain();
}

void Report::drain() {
  if (!out_ || buf_.empty()) return;
  // If fewer bytes are written than asked, this is a run-time error naming name_, and the buffer
  // is not cleared.
  if (std::fwrite(buf_.data(), 1, buf_.size(), out_) != buf_.size())
    tables::fail("write", name_, tables::errnoText(errno));
  buf_.clear();
}

void Report::heading(std::string_view cuenta, std::string_view cuenta2, std::string_view desde,
                     std::string_view hasta) {
  line("");
  line(titleLine(cuenta, cuenta2, desde, hasta));
  line("");
  line(columnsLine());
  line("");
}

void Report::customerEnds(const Decimal& subtotal) {
  line(subtotalLine(subtotal));
  line("");
  line("");
}

void Report::voucher(const VoucherLine& v) {
  line(voucherLine(v));
  line("");
}

void Report::item(const ItemLine& i) { line(itemLine(i)); }

void Report::rule() { line(ruleLine()); }

// The closing amounts line up at column 76: IVA is 52 + 12 + 12, and the grand net is 41 + 21 +
// 14. The customer share ends at 85 and is followed by " *".
void Report::close(const Decimal& lastSubtotal, const Decimal& iva, const Decimal& efecti,
                   const Decimal& neto) {
  line(subtotalLine(lastSubtotal));
  line("");
  line(std::string(97, '='));
  line(std::string(52, ' ') + "Total IVA:  " + amount(iva, 12));
  line(std::string(55, ' ') + "Total A/C Cliente:" + amount(efecti, 12) + " *");
  line(std::string(41, ' ') + "Total (iva incluido):" + amount(neto, 14));
  drain();
}

}  // namespace vostrel
