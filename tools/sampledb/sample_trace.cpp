// Traceability records.
#include "tools/sampledb/sample_internal.h"

namespace sampledb {

// ---- traceability ---------------------------------------------------------
void Generator::traceability() {
  DbfBuilder tz(path("traza.dbf"), {{"FECHA", 'D', 8, 0},
                                    {"HORA", 'C', 8, 0},
                                    {"CODIGO", 'N', 7, 0},
                                    {"GTIN", 'C', 14, 0},
                                    {"SERIE", 'C', 20, 0},
                                    {"LOTE", 'C', 10, 0},
                                    {"VENCE", 'D', 8, 0},
                                    {"COMPTE", 'C', 2, 0},
                                    {"NUMERO", 'N', 6, 0},
                                    {"COD_RESP", 'C', 10, 0},
                                    {"ORIGE_RESP", 'C', 20, 0},
                                    {"MENS_RESP", 'C', 60, 0},
                                    {"ARCH_ASO", 'C', 30, 0}});
  tz.setStructuralIndex(o_.withIndexes);
  // There are at least 40 rows, otherwise a quarter of the product count.
  const long n = std::max(40L, o_.products / 4);
  const Date from = tables::makeDate(2023, 6, 1);
  uint32_t deleted = 0;
  struct Reply {
    const char* code;
    const char* origin;
    const char* message;
  };
  // The last reply has an empty code, origin and message, so its row gets "?" as ARCH_ASO below.
  static const Reply replies[] = {
      {"0", "ANMAT", "OK - Transacción aceptada"},
      {"OK", "SNT", "Informado"},
      {"0", "OK SNT", "Aceptado"},
      {"3005", "ANMAT", "El medicamento no se encuentra en el sistema"},
      {"3017", "ANMAT", "Número de serie ya informado"},
      {"9999", "RED", "Sin respuesta del servidor (time-out)"},
      {"0", "SNT", "Procesado ok por el agente"},  // lower-case ok: still a failure
      {"", "", ""},
  };
  for (long k = 0; k < n; ++k) {
    const Product& p = products_[size_t(r_.range(0, long(products_.size()) - 1))];
    // 1% of rows get a zero date. The rest are spread evenly from `from`: k = 0 falls on `from`,
    // and the last row falls just before today_.
    Date fecha = r_.chance(0.01) ? 0 : from + Date(k * (today_ - from) / n);
    const Reply& rp = r_.pick(replies);
    tz.setD("FECHA", fecha);
    tz.set("HORA", timeText(r_.range(8 * 3600, 21 * 3600)));
    tz.set("CODIGO", p.codigo);
    // A zero is put before the bar code's digits. A product without a bar code gets ean13 of the
    // 779 prefix plus k instead.
    tz.set("GTIN", "0" + std::to_string(p.codvar ? p.codvar : ean13(779000000000LL + k)));
    tz.set("SERIE", pad(r_.range(0, 999999999), 12));
    tz.set("LOTE", "L" + pad(r_.range(0, 99999), 5));
    // Expiry falls 30 to 900 days after today_.
    tz.setD("VENCE", today_ + Date(r_.range(30, 900)));
    tz.set("COMPTE", "TK");
    tz.set("NUMERO", r_.range(1, 999999));
    tz.set("COD_RESP", rp.code);
    tz.set("ORIGE_RESP", rp.origin);
    tz.set("MENS_RESP", CP(rp.message));
    // When the reply code is non-empty, ARCH_ASO is "TZ", the date (or `from` when the date is
    // zero), k mod 1000 padded to 3, and ".XML"; k = 1234 ends in "234.XML". An empty code gives
    // "?".
    tz.set("ARCH_ASO",
           *rp.code ? "TZ" + tables::dtos(fecha ? fecha : from) + pad(k % 1000, 3) + ".XML" : "?");
    // About 2% of rows are marked deleted and counted for done().
    bool del = r_.chance(0.02);
    tz.setDeleted(del);
    deleted += del;
    tz.add();
  }
  done(tz, "traza.dbf", deleted);
}

}  // namespace sampledb
