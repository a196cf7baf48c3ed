// The lines of the account delivery-note listing `list_re.txt`, as exact
// CP850 bytes without their line ends. The file is the lines joined with
// CR LF and no line end after the last one.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tables/xbase_text.h"

namespace vostrel {

// What one voucher line shows. Texts are the stored field bytes (full
// width); amounts are exact decimals.
struct VoucherLine {
  std::string fecha;   // date text in the program's format
  std::string nombre;  // the account holder's name, or the register's
  std::string afOs1;   // reg_afi AF_OS1
  std::string cuenta;  // cta_enc CUENTA
  double subcta = 0;
  double liquidac = 0;
  std::string compte;
  double numero = 0;
  tables::Decimal nominal;
  tables::Decimal neto;  // EFECTI + DESC_OS + COSEG (COSEG2 left out)
  double vendedor = 0;
};

struct ItemLine {
  std::string codigo;   // C(7)
  std::string descrip;  // full width
  tables::Decimal cantid;
  tables::Decimal precU;
};

// Amount in `width` positions with 2 decimals (asterisks when too wide).
std::string amount(const tables::Decimal& d, int width);

// Line 2: "Listado De Remitos A Cuenta " + cuenta trimmed + " / " + cuenta2
// trimmed + "  Desde " + date + " Hasta " + date.
std::string titleLine(std::string_view cuenta, std::string_view cuenta2, std::string_view desde,
                      std::string_view hasta);
// Line 4, the column headings.
std::string columnsLine();
std::string voucherLine(const VoucherLine& v);
std::string itemLine(const ItemLine& i);
std::string ruleLine();  // 97 hyphens
std::string subtotalLine(const tables::Decimal& subtotal);

// The report written line by line, in the order the listing prints them,
// to a file as it grows (or kept in memory when there is no file).
class Report {
 public:
  // `out` receives the bytes (nullptr: they are kept, see bytes()); `name`
  // names it in a run-time error report when a write fails.
  explicit Report(std::FILE* out = nullptr, std::string name = {});
  // Lines 1 to 5: empty, title, empty, column headings, empty.
  void heading(std::string_view cuenta, std::string_view cuenta2, std::string_view desde,
               std::string_view hasta);
  // The subtotal line of the customer that ends and two empty lines.
  void customerEnds(const tables::Decimal& subtotal);
  // The voucher line and one empty line.
  void voucher(const VoucherLine& v);
  void item(const ItemLine& i);
  void rule();
  // The closing block: last subtotal, empty line, 97 equals signs, the VAT,
  // customer-share and grand net totals. Writes out what is pending.
  void close(const tables::Decimal& lastSubtotal, const tables::Decimal& iva,
             const tables::Decimal& efecti, const tables::Decimal& neto);
  // Everything written, when there is no file.
  const std::string& bytes() const { return buf_; }

 private:
  void line(std::string_view l);
  void drain();
  std::FILE* out_;
  std::string name_;
  std::string buf_;
  bool first_ = true;
};

}  // namespace vostrel
