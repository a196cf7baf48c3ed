// Purchases and the stock log: the movements the stock rebuild applies
// besides the sales. Both span the same days as the vouchers, carry times of
// day in no particular order within a date (as the terminals append them),
// a few rows marked deleted and a few whose product is not in the master
// (codes below 1000, which no product uses); purchases carry inventory
// records (concept 999) and some negative quantities.
#include "tools/sampledb/sample_internal.h"

namespace sampledb {

// The last 60 days, or `months` months back from today (the day of the month
// taken as the 28th at most).
int Generator::movementDays() const {
  if (o_.months <= 0) return 60;
  int y, m, d;
  tables::splitDate(today_, &y, &m, &d);
  long back = long(y) * 12 + (m - 1) - o_.months;
  int by = int(back / 12), bm = int(back % 12) + 1;
  Date start = tables::makeDate(by, bm, std::min(d, 28));
  return int(std::max<Date>(1, today_ - start));
}

// ---- purchases and stock log ----------------------------------------------
void Generator::purchasesAndStockLog() {
  // The deleted rows and the missing products come from a generator of their
  // own, so the tables written after these keep their data.
  Rng odd(o_.seed ^ 0x6C75726BULL);
  DbfBuilder com(path("compras.dbf"), {{"FECHA", 'D', 8, 0},
                                       {"HORA", 'C', 8, 0},
                                       {"CODIGO", 'C', 7, 0},
                                       {"CANTIDAD", 'N', 9, 2},
                                       {"ID_CONCEPT", 'N', 3, 0},
                                       {"STK_F", 'N', 10, 2},
                                       {"PROVEEDOR", 'C', 20, 0},
                                       {"NROFACT", 'N', 8, 0}});
  const long n = o_.purchases >= 0 ? o_.purchases : std::max(50L, o_.products / 2);
  const int days = movementDays();
  uint32_t deleted = 0;
  for (long k = 0; k < n; ++k) {
    const Product& p = products_[size_t(r_.range(0, long(products_.size()) - 1))];
    com.setD("FECHA", today_ - Date(days - 1) + Date(k * days / n));
    com.set("HORA", timeText(r_.range(8 * 3600, 20 * 3600)));
    long codigo = odd.chance(0.01) ? odd.range(1, 999) : p.codigo;
    com.set("CODIGO", tables::str(double(codigo), 7, 0));
    bool inventory = r_.chance(0.05);
    com.set("CANTIDAD", r_.chance(0.03) ? -double(r_.range(1, 5)) : double(r_.range(1, 24)));
    com.set("ID_CONCEPT", inventory ? 999L : r_.range(1, 3));
    com.set("STK_F", 0.0);
    com.set("PROVEEDOR", CP(r_.pick(kSuppliers)));
    com.set("NROFACT", r_.range(1, 99999999));
    bool del = odd.chance(0.005);
    com.setDeleted(del);
    deleted += del;
    com.add();
  }
  done(com, "compras.dbf", deleted);

  DbfBuilder stk(path("log_stk.dbf"), {{"FECHA", 'D', 8, 0},
                                       {"HORA", 'C', 8, 0},
                                       {"CODIGO", 'N', 7, 0},
                                       {"ANTES", 'N', 10, 2},
                                       {"DESPUES", 'N', 10, 2},
                                       {"VENDEDOR", 'N', 4, 0},
                                       {"MOTIVO", 'C', 30, 0}});
  static const char* motives[] = {"AJUSTE INVENTARIO", "ROTURA", "VENCIDO",
                                  "DEVOLUCIÓN A DROGUERÍA", "CORRECCIÓN"};
  const long m = o_.stockLog >= 0 ? o_.stockLog : std::max(30L, o_.products / 10);
  deleted = 0;
  for (long k = 0; k < m; ++k) {
    const Product& p = products_[size_t(r_.range(0, long(products_.size()) - 1))];
    double before = double(r_.range(0, 30));
    stk.setD("FECHA", today_ - Date(days - 1) + Date(k * days / m));
    stk.set("HORA", timeText(r_.range(8 * 3600, 20 * 3600)));
    stk.set("CODIGO", odd.chance(0.01) ? odd.range(1, 999) : p.codigo);
    stk.set("ANTES", before);
    stk.set("DESPUES", before + double(r_.range(-5, 5)));
    stk.set("VENDEDOR", r_.range(1, 25));
    stk.set("MOTIVO", CP(r_.pick(motives)));
    bool del = odd.chance(0.005);
    stk.setDeleted(del);
    deleted += del;
    stk.add();
  }
  done(stk, "log_stk.dbf", deleted);
}

}  // namespace sampledb
