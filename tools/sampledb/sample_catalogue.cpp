// The catalogue update file and its satellites, the price journal.
#include "tools/sampledb/sample_internal.h"

namespace sampledb {

// ---- catalogue update file and its satellites -------------------------------
void Generator::catalogueUpdate() {
  // The update file's layout is a subset of the product master's fields, without DESCRIPX, MARGEN,
  // ST_REPOS and the fields after it, so writeProduct skips those optional blocks here through its
  // fieldIndex checks.
  Fields qf = {{"CODIGO", 'N', 7, 0},    {"CODIGO2", 'N', 7, 0}, {"CODVAR", 'N', 13, 0},
               {"CODPROD", 'C', 14, 0},  {"PREFIJO", 'C', 1, 0}, {"DESCRIP", 'C', 40, 0},
               {"PREC_VTA", 'N', 10, 2}, {"COSTO", 'N', 10, 2},  {"OFERTA1", 'N', 10, 2},
               {"COLOR", 'C', 14, 0},    {"ST_REAL", 'N', 9, 2}, {"ST_VIEJO", 'N', 9, 2},
               {"CODVARX", 'C', 30, 0},  {"LABORA", 'C', 4, 0},  {"FAMILIA", 'C', 5, 0},
               {"MONODROGA", 'N', 5, 0}, {"DEPTO", 'N', 4, 0},   {"POTENCIA", 'C', 20, 0},
               {"VL", 'C', 1, 0}};
  DbfBuilder q(path("quendal.dbf"), qf);
  // Codes for new products count up from here. Each draw that hands one out advances it, because
  // the lambda captures it by reference.
  long newCode = 9000000;
  // Copies a random master product and alters its prices. One in ten becomes a product unknown to
  // the master, with a bar code built from k: for k=5 the body is 779100000005 and ean13 makes it
  // 7791000000055.
  auto draw = [&](Rng& r, long k) {
    Product p = products_[size_t(r.range(0, long(products_.size()) - 1))];
    if (r.chance(0.1)) {  // a product the master does not have yet
      // Half of the unknown products get a fresh code and the other half get code 0.
      p.codigo = r.chance(0.5) ? newCode++ : 0;
      p.codvar = ean13(779100000000LL + k);
      p.codprod = std::to_string(p.codvar);
      p.descrip = CP("NUEVO ") + p.descrip;
    }
    // Prices are in cents and the division truncates. For example, 1000 cents times 115 becomes
    // 1150. The sale price only rises (0 to 30%), while the cost may also drop by up to 5%.
    p.precVta = p.precVta * r.range(100, 130) / 100;
    p.costo = p.costo * r.range(95, 130) / 100;
    p.deleted = r.chance(0.05);
    return p;
  };
  // One row per twenty products, but never fewer than 30. With 2000 products that gives 100. With
  // 400 products the 20 is raised to 30.
  const long usual = std::max(30L, o_.products / 20);
  // The generator is seeded from the options' seed mixed with a constant, so its stream differs
  // from r_'s while staying deterministic.
  Rng own(o_.seed ^ 0x51E4DA1ULL);
  if (o_.updates >= 0) {
    // A size asked for draws from a generator of its own; the usual draws
    // are still made, so that every other table keeps its bytes.
    for (long k = 0; k < usual; ++k) draw(r_, k);
    // The throwaway draws advanced newCode, so it is reset to make the requested rows start at the
    // same first new code.
    newCode = 9000000;
  }
  Rng& r = o_.updates >= 0 ? own : r_;
  uint32_t deleted = 0;
  for (long k = 0, n = o_.updates >= 0 ? o_.updates : usual; k < n; ++k) {
    Product p = draw(r, k);
    // The number of rows marked deleted goes into the summary through done.
    deleted += p.deleted;
    writeProduct(q, p);
  }
  done(q, "quendal.dbf", deleted);

  DbfBuilder q4(path("quendal4.dbf"), {{"CODIGO", 'N', 7, 0}});
  // These draws continue on r_, so any change in the number of draws above shifts every later
  // table's values.
  for (long k = 0; k < std::max(10L, o_.products / 100); ++k) {
    q4.set("CODIGO", products_[size_t(r_.range(0, long(products_.size()) - 1))].codigo);
    q4.add();
  }
  done(q4, "quendal4.dbf", 0);

  DbfBuilder ex(path("quendalp.dbf"),
                {{"ACTIVA", 'C', 1, 0}, {"EXCLUSION", 'C', 120, 0}, {"COMENT", 'C', 40, 0}});
  // Each row is the ACTIVA flag, an xBase filter expression and a comment. All three are written
  // as they stand, including the lower-case flag.
  static const char* rules[][3] = {{"S", "LABORA='0012'", "Laboratorio con precios propios"},
                                   {"N", "PREFIJO='P'", "Perfumería (desactivada)"},
                                   {"s", "CODIGO2>=70000 .AND. PREFIJO='F'", "Fuera de manual"},
                                   {"S", "'NOTOCAR'$CODVARX", "Protegidos a mano"}};
  for (auto& rl : rules) {
    ex.set("ACTIVA", rl[0]);
    ex.set("EXCLUSION", rl[1]);
    ex.set("COMENT", CP(rl[2]));
    ex.add();
  }
  done(ex, "quendalp.dbf", 0);

  DbfBuilder rc(path("recien.dbf"), {{"CODIGO", 'N', 7, 0}, {"FECHA", 'D', 8, 0}});
  DbfBuilder cb(path("cb.dbf"), {{"CODIGO", 'N', 7, 0}, {"CODBAR", 'C', 14, 0}});
  DbfBuilder ux(path("uxls2dbf.dbf"),
                {{"CODIGO", 'N', 7, 0}, {"LISTA", 'C', 20, 0}, {"FECHA", 'D', 8, 0}});
  // Samples every 37th master product. With 2000 products, k runs 0, 37, ..., 1998, which gives 55
  // rows in cb.dbf.
  for (size_t k = 0; k < products_.size(); k += 37) {
    const Product& p = products_[k];
    // recien.dbf only receives the sampled products whose PREFIJO is "P".
    if (p.prefijo == "P") {
      rc.set("CODIGO", p.codigo);
      rc.setD("FECHA", today_ - Date(r_.range(0, 30)));
      rc.add();
    }
    cb.set("CODIGO", p.codigo);
    // These bodies start at 779200000000, apart from the 7791 range used for the update file's new
    // products.
    cb.set("CODBAR", std::to_string(ean13(779200000000LL + long(k))));
    cb.add();
    // Only every third sampled product gets a row, that is, every 111th index of the master.
    if (k % 3 == 0) {
      ux.set("CODIGO", p.codigo);
      ux.set("LISTA", r_.chance(0.5) ? "LISTA DROGUERIA" : "LISTA PERFUMERIA");
      ux.setD("FECHA", today_ - Date(r_.range(0, 30)));
      ux.add();
    }
  }
  done(rc, "recien.dbf", 0);
  done(cb, "cb.dbf", 0);
  done(ux, "uxls2dbf.dbf", 0);

  DbfBuilder lpre(path("log_pre.dbf"), {{"CODIGO", 'N', 7, 0},
                                        {"FECHA", 'D', 8, 0},
                                        {"HORA", 'C', 8, 0},
                                        {"VENDEDOR", 'N', 4, 0},
                                        {"LISTA", 'C', 10, 0},
                                        {"VENTA_VIE", 'N', 10, 2},
                                        {"VENTA_NUE", 'N', 10, 2},
                                        {"COSTO_VIE", 'N', 10, 2},
                                        {"COSTO_NUE", 'N', 10, 2},
                                        {"MARGEN_VIE", 'N', 6, 2},
                                        {"MARGEN_NUE", 'N', 6, 2},
                                        {"OFE1_VIE", 'N', 10, 2},
                                        {"OFE1_NUE", 'N', 10, 2},
                                        {"OFE2_VIE", 'N', 10, 2},
                                        {"OFE2_NUE", 'N', 10, 2},
                                        {"DET", 'C', 2, 0},
                                        {"DEPTO_VIE", 'N', 4, 0},
                                        {"DEPTO_NUE", 'N', 4, 0}});
  // Writes at least 20 rows, or one per fifty products when that is more.
  for (long k = 0; k < std::max(20L, o_.products / 50); ++k) {
    const Product& p = products_[size_t(r_.range(0, long(products_.size()) - 1))];
    lpre.set("CODIGO", p.codigo);
    lpre.setD("FECHA", today_ - Date(r_.range(1, 90)));
    lpre.set("HORA", timeText(r_.range(8 * 3600, 20 * 3600)));
    // If chance succeeds, the seller is -2 and no range draw follows, so the row uses one or two
    // draws of r_.
    lpre.set("VENDEDOR", r_.chance(0.3) ? -2L : r_.range(1, 25));
    // The old price is 90% of the current one in cents, truncated, then converted to units. For
    // example, 1150 becomes 1035, written as 10.35.
    lpre.set("VENTA_VIE", double(p.precVta * 90 / 100) / 100);
    lpre.set("VENTA_NUE", double(p.precVta) / 100);
    lpre.add();
  }
  done(lpre, "log_pre.dbf", 0);
}

}  // namespace sampledb
