/*
 * Computes EAN-13 check digits, holds the fixed list of index bags and drives a whole generation.
 * generate first lets a Generator write every table. Then, only when indexes are asked for and a
 * builder is given, it passes each bag to the caller's builder: the fixed list first, then the
 * date-named bags the run recorded in the Summary. Each built bag's name plus ".cdx" is appended
 * to the Summary it returns.
 */
#include "tools/sampledb/sample_model.h"

#include "tools/sampledb/sample_internal.h"

namespace sampledb {

// Walks the body's digits from the right. Position 12 is the last digit, and even positions weigh
// 3. For body 779100000005 the odd positions sum to 16 and the even ones to 13, times 3 gives 39,
// for a total of 55. The check digit is then 5, giving 7791000000055. A shorter body counts as if
// padded with leading zeros.
int64_t ean13(int64_t body) {
  int sum = 0;
  int64_t b = body;
  for (int pos = 12; pos >= 1; --pos) {  // pos 12 is the rightmost digit of the body
    int d = int(b % 10);
    b /= 10;
    sum += (pos % 2 == 0) ? d * 3 : d;
  }
  // The outer % 10 turns a check value of 10 into 0 when the sum is already a multiple of ten.
  return body * 10 + (10 - sum % 10) % 10;
}

const std::vector<BagSpec>& bagSpecs() {
  // Built once on the first call and returned by reference, so every caller sees the same order.
  // In each tag, the second text is the xBase key expression and the third is an optional FOR
  // filter. For example, "ofertas" only indexes rows with oferta1>0. A table may have several
  // bags, as compenca has compenca and efecha, and a slash in a name places it in a subdirectory
  // of the data directory.
  static const std::vector<BagSpec> bags = {
      {"producto",
       "producto",
       {{"codigo", "str(codigo,7)", ""},
        {"codigo2", "str(codigo2,7)", ""},
        {"codvar", "str(codvar,13)", ""},
        {"codprod", "codprod", ""},
        {"descrip", "upper(descrip)", ""},
        {"labora", "labora+str(codigo,7)", ""},
        {"monodroga", "str(monodroga,5)", ""},
        {"ofertas", "str(codigo,7)", "oferta1>0"}}},
      {"traza", "traza", {{"fecha", "dtos(fecha)+hora", ""}, {"gtin", "gtin+serie", ""}}},
      {"log_ped",
       "log_ped",
       {{"fecha", "dtos(fecha)", ""},
        {"archivo", "upper(archivo)", ""},
        {"pendient", "codigo", "cantid>0"}}},
      {"compenca", "compenca", {{"compenca", "compte+str(numero,6)", ""}}},
      {"compenca", "efecha", {{"efecha", "fecha", ""}}},
      {"compitem", "compitem", {{"compitem", "compte+str(numero,6)", ""}}},
      {"compitem", "ifecha", {{"ifecha", "fecha", ""}}},
      {"pagos", "pagos", {{"pagos", "compte+str(numero,6)", ""}}},
      {"datoafi",
       "datoafi",
       {{"compte", "compte+str(nrocompte,6)", ""},
        {"nroafil", "nroafil", ""},
        {"diag", "diag", ""}}},
      {"deptos", "deptos", {{"deptos", "str(depto,4)", ""}}},
      {"cta_enc", "cta_enc3", {{"cta_enc3", "codcli", ""}}},
      {"reg_afi", "reg_afi4", {{"reg_afi4", "codcli", ""}}},
      {"compras", "compras2", {{"compras2", "fecha", ""}}},
      {"compitem", "compite3", {{"compite3", "codigo", ""}}},
      {"compras", "compras3", {{"compras3", "codigo", ""}}},
      {"fpago", "fpago1", {{"codigo", "codigo", ""}}},
      {"tvl/afiliado/PAMI", "tvl/afiliado/PAMI", {{"num_afi", "num_afi", ""}}},
      {"recien", "recien", {{"recien", "str(codigo,7)", ""}}},
      {"cb", "cb", {{"codbar", "codbar", ""}}},
      {"uxls2dbf", "uxls2dbf", {{"uxls2dbf", "str(codigo,7)", ""}}},
      {"ini", "ini", {{"ini", "upper(nombre)+str(terminal,2)", ""}}},
      {"acceso2", "acceso21", {{"acceso21", "str(num,4)", ""}}},
      {"acceso2", "acceso22", {{"acceso22", "upper(nombre)", ""}}},
      {"tvl/vademecu/v_pami", "tvl/vademecu/v_pami", {{"v_pami", "str(codigo,7)", ""}}},
      // The customer register's other seven bags (order positions of the
      // register screen: reg_afi2, reg_afi4, reg_afi1, reg_afi3, reg_afi5,
      // reg_afi6, reg_afi7, reg_afi8), the accounts' other two, and the
      // lookup tables of the customer form.
      {"reg_afi", "reg_afi2", {{"reg_afi2", "upper(nombre)", ""}}},
      {"reg_afi", "reg_afi1", {{"reg_afi1", "upper(dir)", ""}}},
      {"reg_afi", "reg_afi3", {{"reg_afi3", "tel", ""}}},
      {"reg_afi", "reg_afi5", {{"reg_afi5", "af_os3", ""}}},
      {"reg_afi", "reg_afi6", {{"reg_afi6", "cuit", ""}}},
      {"reg_afi", "reg_afi7", {{"reg_afi7", "tar_afini", ""}}},
      {"reg_afi", "reg_afi8", {{"reg_afi8", "documento", ""}}},
      {"cta_enc", "cta_enc2", {{"cta_enc2", "upper(nombre)", ""}}},
      {"cta_enc", "cta_enc1", {{"cta_enc1", "cuenta+str(subcta,8)", ""}}},
      {"localida", "localida", {{"localida", "upper(localidad)", ""}}},
      {"tbl_prep", "tbl_prep", {{"tbl_prep", "codigo", ""}}},
      {"piel", "piel", {{"piel", "codigo", ""}}},
      {"calles", "calles2", {{"calles2", "upper(nom_grabar)", ""}}},
      // What the insurer rules, the product panel and the field lookups read.
      {"filt_la", "filt_la", {{"filt_la", "str(filtro,3)+str(labora,4)", ""}}},
      {"filt_de", "filt_de", {{"filt_de", "str(filtro,3)+str(depto,4)", ""}}},
      {"filt_fa", "filt_fa", {{"filt_fa", "str(filtro,3)+str(familia,5)", ""}}},
      {"filt_mo", "filt_mo", {{"filt_mo", "str(filtro,3)+str(monodroga,5)", ""}}},
      {"tvl/vademecu/filt_005",
       "tvl/vademecu/filt_005",
       {{"filt_005", "str(filtro,3)+codigo", ""}}},
      {"tvl/vademecu/v_ioma", "tvl/vademecu/v_ioma", {{"v_ioma", "str(codigo,7)", ""}}},
      {"sucursal", "sucursal", {{"sucursal", "str(id_suc,2)", ""}}},
      {"sucursales/suc02/producto", "sucursales/suc02/producto", {{"codigo", "str(codigo,7)", ""}}},
      {"sucursales/suc03/producto", "sucursales/suc03/producto", {{"codigo", "str(codigo,7)", ""}}},
      {"sucursales/suc04/producto", "sucursales/suc04/producto", {{"codigo", "str(codigo,7)", ""}}},
      {"consolid", "consolid", {{"consolid", "str(codigo,7)+str(id_suc,2)", ""}}},
      {"day_stat", "day_stat", {{"day_stat", "str(codigo,7)+dtos(fecha)", ""}}},
      {"laborats", "laborats", {{"num", "str(num,4)", ""}, {"nombre", "upper(nombre)", ""}}},
      {"mono", "mono1", {{"mono1", "str(monodroga,5)", ""}, {"mono2", "upper(mono)", ""}}},
      {"nuevadro", "nuevadro", {{"nuevadro", "str(monodroga,5)", ""}}},
      {"multidro", "multidro", {{"multidro", "str(registro,7)", ""}}},
      {"familias", "familia1", {{"familia1", "str(cod_fam,5)", ""}}},
      {"familias", "familia2", {{"familia2", "upper(nombre)", ""}}},
      {"upotenci", "upotenc1", {{"upotenc1", "str(codigo,3)", ""}}},
      {"tipounid", "tipouni1", {{"tipouni1", "str(codigo,3)", ""}}},
      {"formas", "formas1", {{"formas1", "str(codigo,3)", ""}}},
      {"pareto", "pareto", {{"pareto", "str(codigo,7)", ""}}},
      {"lista_8", "lista_8", {{"lista_8", "str(codigo2,7)", ""}}},
      {"pre_ref", "pre_ref", {{"pre_ref", "str(codigo2,7)", ""}}},
      {"deptos", "desdepto", {{"desdepto", "upper(descrip)", ""}}},
      {"concepto", "concepto", {{"id", "str(id_concept,3)", ""}, {"nombre", "upper(nombre)", ""}}},
      {"provinci", "provinci", {{"cod_prov", "cod_prov", ""}, {"nom_prov", "upper(nom_prov)", ""}}},
      {"grup_liq", "grup_liq", {{"grup_liq", "upper(nombre)", ""}}},
      {"glns", "glns", {{"gln", "gln", ""}}},
  };
  return bags;
}

Summary generate(const Options& opts, BagBuilder buildBag) {
  Generator g(opts);
  Summary s = g.run();
  // A null builder writes no bags even when withIndexes is set.
  if (opts.withIndexes && buildBag) {
    for (const BagSpec& b : bagSpecs()) {
      // The test compares the table name exactly, so with onlyProducts the branch tables such as
      // "sucursales/suc02/producto" are skipped too, and only producto's bag is built.
      if (opts.onlyProducts && b.table != "producto") continue;
      buildBag(opts.dir, b);
      // Names keep their subdirectory, for example "tvl/afiliado/PAMI.cdx".
      s.bags.push_back(b.bag + ".cdx");
    }
    // The run filled extraBags, and they are built after the fixed list. With onlyProducts they
    // are all skipped.
    for (const BagSpec& b : s.extraBags) {
      if (opts.onlyProducts) continue;
      buildBag(opts.dir, b);
      s.bags.push_back(b.bag + ".cdx");
    }
  }
  return s;
}

}  // namespace sampledb
