// The audit proper: the checks made before anything is written, the forward
// pass over the headers of the window (items, payments, affiliate data,
// corrections), the reverse pass over the items of the window (orphans) and
// the end of printing. See gorvelin.h for what the program does.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "apps/voucher_audit/batched_reads.h"
#include "apps/voucher_audit/gorvelin.h"
#include "apps/voucher_audit/money.h"
#include "apps/voucher_audit/report.h"
#include "tables/work_area.h"

namespace gorvelin {

// A refusal found before anything was written: the lines to show and the
// exit status.
struct Refusal {
  std::vector<std::string> lines;
  int status = 0;
};

class Audit {
 public:
  explicit Audit(Settings s);
  // Opens every table and index file and checks them; false with `why`
  // filled when the run must not start. Until it returns true nothing has
  // been written (gorvelin.txt of an earlier run included).
  bool prepare(Refusal* why);
  void forwardPass();
  void reversePass();
  // Printing off, the report file closed, every table closed.
  void finish();

  // Field positions, found once.
  struct HeaderFields {
    int compte, numero, fecha, horax, ptoVta, osocial, liquidac, nominal, efecti, descOs, coseg,
        coseg2, iva, haypagos, haydato;
  };
  struct ItemFields {
    int compte, numero, fecha, precU, neto, cantid, vale, depto, codigo;
  };

 private:
  // One item line as read right after its header's seek.
  struct Line {
    uint32_t recno = 0;
    Amount cantid, precU, neto;
    std::string dept;  // "str(depto,4)"
    bool vale = false, deleted = false;
    std::string codigo;
  };
  // One selected header and what the batch found for it.
  struct Header {
    uint32_t recno = 0;
    std::string compte, key;
    Amount nominal, headerNet, iva;
    std::string haypagos;
    bool wantsPayments = false, wantsAffiliate = false;
    // What its report lines show, turned into text only for a line.
    Amount numero, liquidac, ptoVta;
    tables::Date fecha = 0;
    std::string horax;
    bool itemsFound = false, paymentsFound = true, affiliateFound = true;
    std::vector<Line> lines;
  };
  struct Item {
    std::string compte, number;
    tables::Date fecha = 0;
    bool headerFound = true;
  };

  bool openTable(size_t need, Refusal* why);
  bool selected(tables::WorkArea& h) const;
  Header snapshot(tables::WorkArea& h, uint32_t recno);
  void readLines(Header& h, KeyWalk& keys);
  void audit(Header& h);
  void deleteSurplus(const Header& h, const Line& l, const Amount& lineGross);
  void correctVat(const Header& h, const Over121& vat);
  bool taxed(const std::string& dept);
  HeaderText textOf(const Header& h) const;
  void print(const std::string& line);

  tables::WorkArea& enca();
  tables::WorkArea& items();
  tables::WorkArea& pagos();
  tables::WorkArea& datoafi();
  tables::WorkArea& deptos();

  Settings s_;
  std::string opt_;
  bool allBatches_ = true;
  double batch_ = 0;
  bool corrige_ = false, cn_ = false, reportVat_ = false, correctVat_ = false;
  Amount vatTolerance_;
  int areas_[5] = {0, 0, 0, 0, 0};  // deptos, datoafi, pagos, compitem, compenca
  // Item lines are read through two readers: one follows the lines of the
  // vouchers, the other the first line of the next voucher of a type, which
  // ends a voucher's lines and usually lies further on in the table.
  RecordReader encaReader_, itemReader_, peekReader_;
  HeaderFields hf_{};
  ItemFields if_{};
  int deptIva_ = -1;
  int ivaDecimals_ = 2, ivaWidth_ = 12;
  std::unordered_map<std::string, bool> deptTaxed_;
  tables::Value scratch_;
};

}  // namespace gorvelin
