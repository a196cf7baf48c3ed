// What the insurer rules, the product panel and the field lookups of the
// point-of-sale routines read: the filter tables (laboratory, department,
// family, active ingredient and a coverage list), an insurer list for the
// coverage test, the branches with their own product tables and the
// consolidated stock, the daily statistics with diaria.mem, and the lookup
// tables of the panel and of the forms. Drawn from a generator of their
// own, after every other group, so that every table written before keeps
// its bytes.
#include <fstream>

#include "tools/sampledb/sample_internal.h"

namespace sampledb {

namespace {

// A memory file (.mem) holding one date variable.
void writeMemDate(const std::string& file, const std::string& name, Date d) {
  // The header is 32 zero bytes: the name takes at most 10 bytes (a longer one is cut, and byte 10
  // stays zero), the type sits at byte 11 and the length 8 at byte 16. Next come the date as an
  // 8-byte double in host byte order and a closing 0x1A.
  std::string bytes(32, '\0');
  for (size_t i = 0; i < name.size() && i < 10; ++i) bytes[i] = name[i];
  bytes[11] = char(0xC4);  // 'D' with the high bit, as the memory files write it
  bytes[16] = 8;
  double jd = double(d);
  bytes.append(reinterpret_cast<const char*>(&jd), 8);
  bytes.push_back(char(0x1A));
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

// A code and a name, used for the branches and for the small code/name lookup tables.
struct Named {
  int code;
  const char* name;  // UTF-8
};

}  // namespace

void Generator::posCoverageTables() {
  // A seed of its own. It reads the products_ already drawn, so changing product generation
  // changes every table here.
  Rng r(o_.seed ^ 0x636F766572616765ULL);
  const size_t n = products_.size();
  // Wraps any index onto the products, so productAt(i + k*7) in multidro never runs past the end.
  // The max keeps the modulo away from zero, and every loop is bounded by min(n, ...), so nothing
  // is read when n is 0.
  auto productAt = [&](size_t i) -> const Product& {
    return products_[i % std::max<size_t>(n, 1)];
  };

  // ---- Filters ----------------------------------------------------------------------------
  // Filter 997 excludes some families and active ingredients from the
  // prescription test; filter 5 includes a few laboratories and departments.
  DbfBuilder fla(path("filt_la.dbf"), {{"FILTRO", 'N', 3, 0}, {"LABORA", 'N', 4, 0}});
  DbfBuilder fde(path("filt_de.dbf"), {{"FILTRO", 'N', 3, 0}, {"DEPTO", 'N', 4, 0}});
  DbfBuilder ffa(path("filt_fa.dbf"), {{"FILTRO", 'N', 3, 0}, {"FAMILIA", 'N', 5, 0}});
  DbfBuilder fmo(path("filt_mo.dbf"), {{"FILTRO", 'N', 3, 0}, {"MONODROGA", 'N', 5, 0}});
  // Steps of 37 below min(n, 400) visit 0, 37, …, 370, which gives 11 rows per table once n
  // reaches 400. Products sharing a laboratory or family repeat the same code.
  for (size_t i = 0; i < std::min<size_t>(n, 400); i += 37) {
    const Product& p = productAt(i);
    fla.set("FILTRO", 5);
    fla.set("LABORA", tables::val(p.labora));
    fla.add();
    ffa.set("FILTRO", 997);
    ffa.set("FAMILIA", tables::val(p.familia));
    ffa.add();
    fmo.set("FILTRO", 997);
    fmo.set("MONODROGA", p.monodroga);
    fmo.add();
  }
  // Filter 5 always includes departments 10 and 20, whatever the products are.
  for (int d : {10, 20}) {
    fde.set("FILTRO", 5);
    fde.set("DEPTO", d);
    fde.add();
  }
  done(fla, "filt_la.dbf", 0);
  done(fde, "filt_de.dbf", 0);
  done(ffa, "filt_fa.dbf", 0);
  done(fmo, "filt_mo.dbf", 0);

  // The coverage list of filter 5 (FILTXDESCU "005") and an insurer list.
  fs::create_directories(path("tvl/vademecu"));
  DbfBuilder fv(
      path("tvl/vademecu/filt_005.dbf"),
      {{"FILTRO", 'N', 3, 0}, {"CODIGO", 'C', 7, 0}, {"DESCU", 'N', 6, 2}, {"RECAR", 'N', 6, 2}});
  DbfBuilder vi(
      path("tvl/vademecu/v_ioma.dbf"),
      {{"CODIGO", 'N', 7, 0}, {"DESCU", 'N', 6, 2}, {"MONTOF", 'N', 10, 2}, {"RECAR", 'N', 6, 2}});
  // Every third of the first 200 products, 67 rows at most. One kind is drawn per product and used
  // for both tables, so they agree on which products hit. Kind 1 is a discount (40 or 50), kind 2
  // is a surcharge, and kind 3 is a fixed amount only in v_ioma.
  for (size_t i = 0; i < std::min<size_t>(n, 200); i += 3) {
    const Product& p = productAt(i);
    const long kind = r.range(0, 3);  // 0: no discount nor surcharge (no hit)
    fv.set("FILTRO", 5);
    fv.set("CODIGO", tables::str(double(p.codigo), 7, 0));
    fv.set("DESCU", kind == 1 ? 40.0 : 0.0);
    fv.set("RECAR", kind == 2 ? 10.0 : 0.0);
    fv.add();
    vi.set("CODIGO", p.codigo);
    vi.set("DESCU", kind == 1 ? 50.0 : 0.0);
    vi.set("MONTOF", kind == 3 ? double(r.range(100, 5000)) : 0.0);
    vi.set("RECAR", kind == 2 ? 5.0 : 0.0);
    vi.add();
  }
  done(fv, "tvl/vademecu/filt_005.dbf", 0);
  done(vi, "tvl/vademecu/v_ioma.dbf", 0);

  // ---- Branches ------------------------------------------------------------------------------
  // Branch 1 is this one; the others keep their product tables under
  // \sucursales\sucNN (DOS paths under the root) and in consolid.
  static const Named kBranches[] = {{1, "Centro"}, {2, "Norte"}, {3, "Oeste"}, {4, "Sur"}};
  DbfBuilder suc(path("sucursal.dbf"),
                 {{"ID_SUC", 'N', 2, 0}, {"NOM_CORTO", 'C', 10, 0}, {"DIRECTORIO", 'C', 40, 0}});
  // An immediately invoked lambda builds the field list, adding ANT_1 to ANT_12 after the four
  // fixed fields.
  DbfBuilder con(path("consolid.dbf"), [] {
    Fields f = {{"CODIGO", 'N', 7, 0},
                {"ID_SUC", 'N', 2, 0},
                {"ST_REAL", 'N', 9, 2},
                {"VENTAS_MES", 'N', 6, 0}};
    for (int m = 1; m <= 12; ++m) f.push_back({"ANT_" + std::to_string(m), 'N', 6, 0});
    return f;
  }());
  // Each branch other than 1 writes this many products, so consolid.dbf holds three times this
  // many rows.
  const size_t branchProducts = std::min<size_t>(n, 300);
  for (const Named& b : kBranches) {
    suc.set("ID_SUC", b.code);
    suc.set("NOM_CORTO", b.name);
    const std::string dir = "sucursales/suc" + pad(b.code, 2);
    // Branch 1 points to its own relative table. The others get a DOS path under the root, which
    // matches the directory created below.
    suc.set("DIRECTORIO", b.code == 1 ? std::string("producto")
                                      : "\\sucursales\\suc" + pad(b.code, 2) + "\\producto");
    suc.add();
    // Branch 1 only gets its sucursal row. Its products are the main table.
    if (b.code == 1) continue;
    fs::create_directories(path(dir));
    DbfBuilder bp(path(dir + "/producto.dbf"), productFields());
    for (size_t i = 0; i < branchProducts; ++i) {
      // A copy, so products_ keeps its values. Only the stock, the month's sales and the 13 ant
      // values are redrawn, and consolid takes the first 12 of them as ANT_1 to ANT_12.
      Product p = productAt(i);
      p.stReal = double(r.range(0, 40));
      p.ventasMes = int(r.range(0, 30));
      for (int m = 0; m < 13; ++m) p.ant[m] = int(r.range(0, 60));
      writeProduct(bp, p);
      con.set("CODIGO", p.codigo);
      con.set("ID_SUC", b.code);
      con.set("ST_REAL", p.stReal);
      con.set("VENTAS_MES", p.ventasMes);
      for (int m = 1; m <= 12; ++m) con.set("ANT_" + std::to_string(m), p.ant[m - 1]);
      con.add();
    }
    done(bp, dir + "/producto.dbf", 0);
  }
  done(suc, "sucursal.dbf", 0);
  done(con, "consolid.dbf", 0);

  // ---- Daily statistics ------------------------------------------------------------------------
  DbfBuilder day(path("day_stat.dbf"),
                 {{"CODIGO", 'N', 7, 0}, {"FECHA", 'D', 8, 0}, {"CANTID", 'N', 6, 0}});
  // The first 50 products over the 30 days before the reference date, with each day kept with
  // chance 0.6.
  for (size_t i = 0; i < std::min<size_t>(n, 50); ++i)
    for (int back = 1; back <= 30; ++back) {
      if (!r.chance(0.6)) continue;
      day.set("CODIGO", productAt(i).codigo);
      day.setD("FECHA", today_ - back);
      day.set("CANTID", r.range(1, 12));
      day.add();
    }
  done(day, "day_stat.dbf", 0);
  // diaria.mem holds the day before the reference date.
  writeMemDate(path("diaria.mem"), "DIARIA", today_ - 1);

  // ---- Lookup tables ---------------------------------------------------------------------------
  // Every laboratory, active ingredient and family the products name.
  static const char* const kLabNames[] = {"Bagó",  "Roemmers", "Elea",  "Gador",
                                          "Raffo", "Baliarda", "Garré", "Andino"};
  // The maps drop duplicates and sort by key. Each code is therefore written once, in ascending
  // order, and the mapped values go unused.
  std::map<long, int> labs, monos, fams;
  for (const Product& p : products_) {
    labs[long(tables::val(p.labora))] = 0;
    // A monodroga of 0 or less is left out of the lookup tables.
    if (p.monodroga > 0) monos[p.monodroga] = 0;
    fams[long(tables::val(p.familia))] = 0;
  }
  DbfBuilder lab(path("laborats.dbf"), {{"NUM", 'N', 4, 0}, {"NOMBRE", 'C', 30, 0}});
  for (const auto& [code, unused] : labs) {
    lab.set("NUM", code);
    // The name is picked by code % 8 and upper-cased. For code 10 this is kLabNames[2], giving
    // "ELEA 10".
    lab.set("NOMBRE",
            tables::upperCp850(CP(kLabNames[size_t(code) % 8])) + " " + std::to_string(code));
    lab.add();
  }
  done(lab, "laborats.dbf", 0);
  static const char* const kMono[] = {"Ibuprofeno", "Paracetamol", "Amoxicilina", "Clonazepam",
                                      "Diazepam",   "Omeprazol",   "Enalapril",   "Losartán"};
  DbfBuilder mono(path("mono.dbf"), {{"MONODROGA", 'N', 5, 0}, {"MONO", 'C', 40, 0}});
  DbfBuilder nueva(path("nuevadro.dbf"), {{"MONODROGA", 'N', 5, 0}, {"NOMBRE", 'C', 40, 0}});
  for (const auto& [code, unused] : monos) {
    // mono.dbf and nuevadro.dbf hold the same codes and names, and nuevadro's copy is upper-cased.
    const std::string name = CP(kMono[size_t(code) % 8]) + " " + std::to_string(code);
    mono.set("MONODROGA", code);
    mono.set("MONO", name);
    mono.add();
    nueva.set("MONODROGA", code);
    nueva.set("NOMBRE", tables::upperCp850(name));
    nueva.add();
  }
  done(mono, "mono.dbf", 0);
  done(nueva, "nuevadro.dbf", 0);
  DbfBuilder multi(path("multidro.dbf"), {{"REGISTRO", 'N', 7, 0}, {"MONODROGA", 'N', 5, 0}});
  // Products 0, 5, …, 25 get three rows each, with ingredients from products i, i+7 and i+14. With
  // n=30, i=25 and k=2 reach index 39, which wraps to 9.
  for (size_t i = 0; i < std::min<size_t>(n, 30); i += 5)
    for (int k = 0; k < 3; ++k) {
      multi.set("REGISTRO", productAt(i).codigo2);
      multi.set("MONODROGA", productAt(i + size_t(k) * 7).monodroga);
      multi.add();
    }
  done(multi, "multidro.dbf", 0);
  static const char* const kFam[] = {"Antibióticos", "Analgésicos", "Ansiolíticos", "Antiácidos",
                                     "Cosméticos"};
  DbfBuilder fam(path("familias.dbf"), {{"COD_FAM", 'N', 5, 0}, {"NOMBRE", 'C', 30, 0}});
  for (const auto& [code, unused] : fams) {
    fam.set("COD_FAM", code);
    // The family name is picked by code % 5 and followed by the code.
    fam.set("NOMBRE", CP(kFam[size_t(code) % 5]) + " " + std::to_string(code));
    fam.add();
  }
  done(fam, "familias.dbf", 0);
  // Writes a three-digit code/name table with the file name given, converting each name with CP.
  auto codeNames = [&](const std::string& file, std::initializer_list<Named> rows) {
    DbfBuilder b(path(file + ".dbf"), {{"CODIGO", 'N', 3, 0}, {"NOMBRE", 'C', 30, 0}});
    for (const Named& x : rows) {
      b.set("CODIGO", x.code);
      b.set("NOMBRE", CP(x.name));
      b.add();
    }
    done(b, file + ".dbf", 0);
  };
  codeNames("upotenci", {{1, "mg"}, {2, "g"}, {3, "ml"}, {4, "UI"}});
  codeNames("tipounid", {{1, "Comprimidos"}, {2, "Cápsulas"}, {3, "Frasco"}, {4, "Sobres"}});
  codeNames("formas", {{1, "Comprimido"}, {2, "Jarabe"}, {3, "Crema"}, {4, "Inyectable"}});
  DbfBuilder par(path("pareto.dbf"), {{"CODIGO", 'N', 7, 0}, {"CATEGORIA", 'C', 1, 0}});
  DbfBuilder l8(path("lista_8.dbf"), {{"CODIGO2", 'N', 7, 0}});
  DbfBuilder pref(path("pre_ref.dbf"), {{"CODIGO2", 'N', 7, 0}, {"PRECIO", 'N', 10, 2}});
  for (size_t i = 0; i < std::min<size_t>(n, 300); ++i) {
    const Product& p = productAt(i);
    par.set("CODIGO", p.codigo);
    // By position, i % 10 of 0–1 gives A, 2–4 gives B and 5–9 gives C. That is 20, 30 and 50
    // percent of the first 300 products.
    par.set("CATEGORIA", i % 10 < 2 ? "A" : i % 10 < 5 ? "B" : "C");
    par.add();
    // Every 11th product is listed, and only when it has a codigo2 above 0.
    if (i % 11 == 0 && p.codigo2 > 0) {
      l8.set("CODIGO2", p.codigo2);
      l8.add();
    }
    if (i % 4 == 0 && p.codigo2 > 0) {
      pref.set("CODIGO2", p.codigo2);
      // 90 percent of the price in whole cents, truncated: 1234 cents gives 1110, written as
      // 11.10.
      pref.set("PRECIO", double(p.precVta * 9 / 10) / 100);
      pref.add();
    }
  }
  done(par, "pareto.dbf", 0);
  done(l8, "lista_8.dbf", 0);
  done(pref, "pre_ref.dbf", 0);

  // Lookup tables of the forms.
  DbfBuilder con2(path("concepto.dbf"), {{"ID_CONCEPT", 'N', 3, 0}, {"NOMBRE", 'C', 30, 0}});
  for (const Named& c : {Named{1, "Alquiler"}, Named{2, "Servicios"}, Named{3, "Limpieza"},
                         Named{4, "Fletes"}, Named{5, "Honorarios"}}) {
    con2.set("ID_CONCEPT", c.code);
    con2.set("NOMBRE", CP(c.name));
    con2.add();
  }
  done(con2, "concepto.dbf", 0);
  DbfBuilder prov(path("provinci.dbf"), {{"COD_PROV", 'C', 1, 0}, {"NOM_PROV", 'C', 30, 0}});
  // One-letter province codes. The names are upper-cased after conversion with CP.
  for (auto [c, nm] :
       std::initializer_list<std::pair<const char*, const char*>>{{"B", "Buenos Aires"},
                                                                  {"C", "Ciudad de Buenos Aires"},
                                                                  {"X", "Córdoba"},
                                                                  {"S", "Santa Fe"},
                                                                  {"M", "Mendoza"}}) {
    prov.set("COD_PROV", c);
    prov.set("NOM_PROV", tables::upperCp850(CP(nm)));
    prov.add();
  }
  done(prov, "provinci.dbf", 0);
  DbfBuilder gl(path("grup_liq.dbf"), {{"NOMBRE", 'C', 20, 0}, {"DATOS", 'C', 60, 0}});
  for (const char* g : {"AMBULATORIO", "INTERNACION", "PAMI", "PREPAGAS"}) {
    gl.set("NOMBRE", g);
    // All four groups get the same DATOS list.
    gl.set("DATOS", "0001,0232,5249");
    gl.add();
  }
  done(gl, "grup_liq.dbf", 0);
  DbfBuilder gln(path("glns.dbf"),
                 {{"GLN", 'C', 13, 0}, {"CUIT", 'C', 13, 0}, {"NOMBRE", 'C', 30, 0}});
  for (int k = 1; k <= 6; ++k) {
    // "779" and ten digits fill the 13-character GLN. The first three rows share one CUIT and the
    // last three another.
    gln.set("GLN", "779" + pad(r.range(1, 999999999), 10));
    gln.set("CUIT", k <= 3 ? "30-12345678-9" : "30-87654321-0");
    gln.set("NOMBRE", "DEPOSITO " + std::to_string(k));
    gln.add();
  }
  done(gln, "glns.dbf", 0);
}

}  // namespace sampledb
