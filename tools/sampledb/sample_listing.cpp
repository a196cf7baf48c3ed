// The account listing's spreadsheet table, as an earlier listing left it.
#include "tools/sampledb/sample_internal.h"

namespace sampledb {

// list_rex: the table the listing empties and fills at every run and hands
// to the spreadsheet converter; here with the rows of an earlier listing.
void Generator::listingTables() {
  DbfBuilder lrx(path("list_rex.dbf"), {{"FECHA", 'D', 8, 0},
                                        {"NOMBRE", 'C', 40, 0},
                                        {"NROAFIL", 'C', 20, 0},
                                        {"CUENTA", 'C', 6, 0},
                                        {"SUBCTA", 'N', 8, 0},
                                        {"LIQ", 'N', 4, 0},
                                        {"COMPTE", 'C', 2, 0},
                                        {"NUCOMPTE", 'N', 6, 0},
                                        {"BRUTO", 'N', 12, 2},
                                        {"NETO", 'N', 12, 2},
                                        {"AC_CLI", 'N', 12, 2},
                                        {"IVA", 'N', 12, 2},
                                        {"VDDR", 'N', 4, 0}});
  Rng r(o_.seed ^ 0x6C6973745F726578ULL);
  for (long k = 1; k <= 3; ++k) {
    const int64_t bruto = r.range(1000, 90000);
    lrx.setD("FECHA", today_ - Date(90 + k));
    lrx.set("NOMBRE", CP("LISTADO ANTERIOR (se reemplaza en cada corrida)"));
    lrx.set("CUENTA", "MUTUAL");
    lrx.set("SUBCTA", r.range(1, 99999999));
    lrx.set("LIQ", r.range(1, 350));
    lrx.set("COMPTE", "RE");
    lrx.set("NUCOMPTE", k);
    lrx.set("BRUTO", double(bruto) / 100);
    lrx.set("NETO", double(bruto) / 100);
    lrx.set("AC_CLI", double(bruto) / 100);
    lrx.set("VDDR", r.range(1, 25));
    lrx.add();
  }
  done(lrx, "list_rex.dbf", 0);
}

}  // namespace sampledb
