#include "tools/sampledb/sample_model.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <utime.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>

#include "tables/error.h"
#include "tables/xbase_text.h"
#include "tools/sampledb/dbf_builder.h"

namespace sampledb {

namespace fs = std::filesystem;
using tables::CP;
using tables::Date;

int64_t ean13(int64_t body) {
  int sum = 0;
  int64_t b = body;
  for (int pos = 12; pos >= 1; --pos) {  // pos 12 is the rightmost digit of the body
    int d = int(b % 10);
    b /= 10;
    sum += (pos % 2 == 0) ? d * 3 : d;
  }
  return body * 10 + (10 - sum % 10) % 10;
}

namespace {

using Fields = std::vector<Field>;

std::string pad(long v, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*ld", width, v);
  return buf;
}

std::string timeText(long seconds) { return pad(seconds / 3600, 2) + ":" + pad(seconds / 60 % 60, 2) + ":" + pad(seconds % 60, 2); }


// ---- word lists (UTF-8 in the source, CP850 in the files) ------------------

struct Drug {
  const char* name;
  int family;  // therapeutic family code
};

const Drug kAntibiotics[] = {
    {"AMOXICILINA", 271},      {"AMOXICILINA + CLAVULÁNICO", 263}, {"AZITROMICINA", 655},
    {"CEFALEXINA", 588},       {"CEFADROXILO", 688},               {"CIPROFLOXACINA", 538},
    {"CLARITROMICINA", 734},   {"DOXICICLINA", 159},               {"ERITROMICINA", 479},
    {"LEVOFLOXACINA", 533},    {"NORFLOXACINA", 546},              {"AMPICILINA", 585},
    {"CEFUROXIMA", 258},       {"TRIMETOPRIMA-SULFAMETOX.", 524},  {"NITROFURANTOÍNA", 810},
    {"CLINDAMICINA", 559},     {"MINOCICLINA", 733},               {"METRONIDAZOL", 526},
    {"FOSFOMICINA", 700},      {"PENICILINA G BENZATÍNICA", 200},  {"CEFIXIMA", 632},
    {"ROXITROMICINA", 386},    {"GENTAMICINA", 248},               {"MUPIROCINA", 1069},
    {"RIFAMPICINA", 1129},     {"TETRACICLINA", 4},
};

const Drug kOtherDrugs[] = {
    {"IBUPROFENO", 12},          {"PARACETAMOL", 11},        {"DICLOFENAC SÓDICO", 14},
    {"OMEPRAZOL", 120},          {"ENALAPRIL", 301},         {"LOSARTÁN POTÁSICO", 302},
    {"ATENOLOL", 305},           {"METFORMINA", 410},        {"LEVOTIROXINA", 455},
    {"SALBUTAMOL", 520},         {"LORATADINA", 610},        {"CLONAZEPAM", 701},
    {"ALPRAZOLAM", 702},         {"DIAZEPAM", 703},          {"ÁCIDO ACETILSALICÍLICO", 10},
    {"SIMVASTATINA", 330},       {"AMLODIPINA", 303},        {"RANITIDINA", 121},
    {"DEXAMETASONA", 640},       {"BETAMETASONA", 641},      {"CETIRIZINA", 611},
    {"NISTATINA", 1070},         {"ÁCIDO FÓLICO", 900},      {"SULFATO FERROSO", 901},
    {"VITAMINA C EFERVESCENTE", 902}, {"MELOXICAM", 15},     {"TRAMADOL", 18},
    {"HIDROCLOROTIAZIDA", 306},  {"FUROSEMIDA", 307},        {"SERTRALINA", 720},
    {"FLUOXETINA", 721},         {"METOCLOPRAMIDA", 125},    {"BUTILBROMURO DE HIOSCINA", 126},
    {"LORAZEPAM", 704},          {"CARBAMAZEPINA", 730},     {"PREDNISONA", 642},
};

const char* kDoses[] = {"250 MG", "500 MG", "875 MG", "1 G", "100 MG", "200 MG", "400 MG", "600 MG",
                        "5 MG", "10 MG", "20 MG", "50 MG", "250 MG/5 ML", "125 MG/5 ML", "0,5 MG", "2 MG"};
const char* kForms[] = {"COMP.", "CÁPS.", "COMP. REC.", "SUSP.", "JBE.", "GOTAS", "CREMA", "INY.", "AMP.",
                        "SOL. ORAL", "UNGÜENTO", "SOBRES"};
const char* kPacks[] = {"X 8", "X 10", "X 14", "X 16", "X 20", "X 21", "X 30", "X 60", "X 60 ML", "X 100 ML",
                        "X 15 G", "X 1"};
const char* kLabs[] = {"LAB. ANDINO S.A.", "FARMA DEL PLATA", "LAB. PAMPEANO", "QUÍMICA DEL SUR",
                       "LAB. CÓRDOBA", "BIOTÉCNICA ROSARIO", "LAB. PATAGÓNICO", "INDUSTRIA MÉDICA ARG.",
                       "LAB. CUYANO", "FARMACÉUTICA LITORAL"};
const char* kPerfumeryItems[] = {"SHAMPOO", "ACONDICIONADOR", "CREMA DE MANOS", "JABÓN DE TOCADOR",
                                 "DESODORANTE AEROSOL", "COLONIA", "PROTECTOR SOLAR FPS 50", "ESMALTE DE UÑAS",
                                 "PAÑALES", "TOALLITAS HÚMEDAS", "CEPILLO DENTAL", "PASTA DENTAL",
                                 "ALGODÓN", "CREMA ANTIARRUGAS", "GEL DE BAÑO", "TALCO PÉDICO",
                                 "LECHE DE LIMPIEZA", "QUITAESMALTE", "MAQUINITA DE AFEITAR", "CHUPETE"};
const char* kPerfumeryVariants[] = {"ALOE VERA", "MANZANILLA", "LAVANDA", "CAMOMILA", "NIÑOS", "PEQUEÑOS",
                                   "PIEL SECA", "PIEL GRASA", "NOCHE", "MAÑANA", "ROSA MOSQUETA",
                                   "CITRUS", "SUAVE", "EXTRA FUERTE", "ALMENDRAS", "CACAO"};
const char* kPerfumerySizes[] = {"200 ML", "400 ML", "120 G", "90 G", "X 3", "X 48", "X 36", "50 ML",
                                 "75 ML", "1 L", "15 ML", "X 100"};
const char* kWholesalerWords[] = {"DDS", "ASO", "SUI", "ACO", "DIS", "PERFOX"};
const char* kSections[] = {"MOSTRADOR", "GÓNDOLA 1", "GÓNDOLA 2", "HELADERA", "DEPÓSITO", "VIDRIERA"};
const char* kSurnames[] = {"GONZÁLEZ", "PÉREZ", "MUÑOZ", "RODRÍGUEZ", "FERNÁNDEZ", "LÓPEZ", "GÓMEZ", "DÍAZ",
                           "MARTÍNEZ", "SÁNCHEZ", "ROMERO", "SOSA", "ÁLVAREZ", "TORRES", "RUIZ", "BENÍTEZ",
                           "ACUÑA", "IBÁÑEZ", "PEÑA", "CASTAÑO"};
const char* kNames[] = {"MARÍA", "JOSÉ", "ANA", "JUAN", "LUCÍA", "MARTÍN", "SOFÍA", "NICOLÁS", "INÉS",
                        "RAMÓN", "CAROLINA", "JOAQUÍN", "MÓNICA", "NÉSTOR", "ÁNGELA", "SEBASTIÁN"};
const char* kStreets[] = {"AV. SAN MARTÍN", "BELGRANO", "RIVADAVIA", "AV. CÓRDOBA", "SARMIENTO", "MITRE",
                          "ITUZAIGÓ", "MAIPÚ", "TUCUMÁN", "AV. LIBERTADOR"};
const char* kSuppliers[] = {"DROG. DEL SUR", "DROG. CENTRAL", "DROG. LITORAL", "DISTRIB. PAMPA",
                            "DROG. SAN JOSÉ", "PERFUMERÍA MAYORISTA"};

struct Dept {
  int code;
  const char* name;
  double iva;
};
const Dept kDepts[] = {
    {1, "MEDICAMENTOS ÉTICOS", 0},     {2, "VENTA LIBRE", 0},          {3, "PERFUMERÍA", 21},
    {4, "ACCESORIOS", 21},             {5, "DERMOCOSMÉTICA", 21},      {6, "BEBÉS", 21},
    {7, "HIGIENE PERSONAL", 21},       {8, "ORTOPEDIA", 10.5},         {9, "GOLOSINAS", 21},
    {10, "VARIOS GRAVADOS", 21},       {11, "LECHES MATERNIZADAS", 0}, {12, "HOMEOPATÍA", 0},
};

// ---- table layouts --------------------------------------------------------

Fields productFields() {
  Fields f = {
      {"CODIGO", 'N', 7, 0},     {"CODIGO2", 'N', 7, 0},    {"CODVAR", 'N', 13, 0},    {"CODPROD", 'C', 14, 0},
      {"PREFIJO", 'C', 1, 0},    {"DESCRIP", 'C', 40, 0},   {"DESCRIPX", 'C', 70, 0},  {"PREC_VTA", 'N', 10, 2},
      {"COSTO", 'N', 10, 2},     {"MARGEN", 'N', 6, 2},     {"OFERTA1", 'N', 10, 2},   {"OFERTA2", 'N', 10, 2},
      {"COLOR", 'C', 14, 0},     {"ST_REAL", 'N', 9, 2},    {"ST_VIEJO", 'N', 9, 2},   {"ST_REPOS", 'N', 3, 0},
      {"PUNT_PED", 'N', 3, 0},   {"ST_MAXI", 'N', 3, 0},    {"VENTAS_MES", 'N', 6, 0}, {"VENTAS_MEO", 'N', 6, 0},
  };
  for (int i = 1; i <= 13; ++i) f.push_back({"ANT_" + std::to_string(i), 'N', 6, 0});
  Fields rest = {
      {"ULT_VTA", 'D', 8, 0},    {"FEC_ALTA", 'D', 8, 0},   {"FEC_ACTU", 'D', 8, 0},   {"FEC_VIG", 'D', 8, 0},
      {"FEC_MOD", 'D', 8, 0},    {"LABORA", 'C', 4, 0},     {"FAMILIA", 'C', 5, 0},    {"MONODROGA", 'N', 5, 0},
      {"DEPTO", 'N', 4, 0},      {"FORMA", 'N', 3, 0},      {"POTENCIA", 'C', 20, 0},  {"COD_POT", 'N', 3, 0},
      {"TIPO_UNI", 'N', 3, 0},   {"UNIDADES", 'N', 4, 0},   {"TAMANO", 'C', 10, 0},    {"SECCION", 'C', 10, 0},
      {"ES_UNICO", 'C', 1, 0},   {"ULT_RANK", 'N', 7, 0},   {"VL", 'C', 1, 0},         {"PSI", 'C', 1, 0},
      {"IMPORTADO", 'C', 1, 0},  {"TRAZA", 'C', 1, 0},      {"TRAZA_F", 'C', 1, 0},    {"CODVARX", 'C', 30, 0},
  };
  f.insert(f.end(), rest.begin(), rest.end());
  return f;
}

// One product as generated; written into producto, viejo and the update file.
struct Product {
  long codigo = 0, codigo2 = 0;
  int64_t codvar = 0;
  std::string codprod, prefijo, descrip, descripx, color, labora, familia, potencia, tamano, seccion, esUnico,
      vl, psi, importado, traza, trazaF, codvarx;
  int64_t precVta = 0, costo = 0, oferta1 = 0;  // cents
  double margen = 0, stReal = 0, stViejo = 0;
  int stRepos = 0, puntPed = 0, stMaxi = 0, ventasMes = 0, ventasMeo = 0;
  int ant[13] = {};
  Date ultVta = 0, fecAlta = 0, fecActu = 0, fecVig = 0, fecMod = 0;
  int monodroga = 0, depto = 0, forma = 0, codPot = 0, tipoUni = 0, unidades = 0;
  long ultRank = 0;
  bool deleted = false;
  bool antibiotic = false;
};

void writeProduct(DbfBuilder& b, const Product& p) {
  b.set("CODIGO", p.codigo);
  b.set("CODIGO2", p.codigo2);
  b.set("CODVAR", double(p.codvar));
  b.set("CODPROD", p.codprod);
  b.set("PREFIJO", p.prefijo);
  b.set("DESCRIP", p.descrip);
  if (b.fieldIndex("DESCRIPX") >= 0) b.set("DESCRIPX", p.descripx);
  b.set("PREC_VTA", double(p.precVta) / 100);
  b.set("COSTO", double(p.costo) / 100);
  if (b.fieldIndex("MARGEN") >= 0) b.set("MARGEN", p.margen);
  b.set("OFERTA1", double(p.oferta1) / 100);
  b.set("COLOR", p.color);
  b.set("ST_REAL", p.stReal);
  b.set("ST_VIEJO", p.stViejo);
  if (b.fieldIndex("ST_REPOS") >= 0) {
    b.set("ST_REPOS", p.stRepos);
    b.set("PUNT_PED", p.puntPed);
    b.set("ST_MAXI", p.stMaxi);
    b.set("VENTAS_MES", p.ventasMes);
    b.set("VENTAS_MEO", p.ventasMeo);
    for (int i = 0; i < 13; ++i) b.set("ANT_" + std::to_string(i + 1), p.ant[i]);
    b.setD("ULT_VTA", p.ultVta);
    b.setD("FEC_ALTA", p.fecAlta);
    b.setD("FEC_ACTU", p.fecActu);
    b.setD("FEC_VIG", p.fecVig);
    b.setD("FEC_MOD", p.fecMod);
    b.set("FORMA", p.forma);
    b.set("COD_POT", p.codPot);
    b.set("TIPO_UNI", p.tipoUni);
    b.set("UNIDADES", p.unidades);
    b.set("TAMANO", p.tamano);
    b.set("SECCION", p.seccion);
    b.set("ES_UNICO", p.esUnico);
    b.set("ULT_RANK", p.ultRank);
    b.set("PSI", p.psi);
    b.set("IMPORTADO", p.importado);
    b.set("TRAZA", p.traza);
    b.set("TRAZA_F", p.trazaF);
  }
  b.set("LABORA", p.labora);
  b.set("FAMILIA", p.familia);
  b.set("MONODROGA", p.monodroga);
  b.set("DEPTO", p.depto);
  b.set("POTENCIA", p.potencia);
  b.set("VL", p.vl);
  b.set("CODVARX", p.codvarx);
  b.setDeleted(p.deleted);
  b.add();
}

std::string familyText(Rng& r, int code) {
  switch (r.range(0, 3)) {
    case 0: return std::to_string(code);                                  // "271"
    case 1: { std::string s = std::to_string(code); return std::string(5 - std::min<size_t>(5, s.size()), ' ') + s; }
    case 2: return pad(code, 4);                                          // "0271"
    default: return " " + std::to_string(code);
  }
}

// A family text that is not an antibiotic, including the near misses.
std::string otherFamily(Rng& r, int code) {
  if (r.chance(0.02)) {
    static const char* tricky[] = {"2710", "A271", "", "27 1", "X4", "40", "1130", "0"};
    return r.pick(tricky);
  }
  return familyText(r, code);
}

class Generator {
 public:
  Generator(const Options& o) : o_(o), r_(o.seed) {
    today_ = o.today ? o.today : todayLocal();
    vouchers_ = o.vouchers >= 0 ? o.vouchers : o.products * 5;
  }

  static Date todayLocal() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tables::makeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  }

  Summary run() {
    fs::create_directories(o_.dir);
    products();
    if (!o_.onlyProducts) {
      vouchersAndAccounts();
      purchasesAndStockLog();
      traceability();
      orderLogAndFiles();
      catalogueUpdate();
      smallTables();
      accessTables();
    }
    return summary_;
  }

  Date today() const { return today_; }

 private:
  std::string path(const std::string& name) const { return (fs::path(o_.dir) / name).string(); }

  void done(DbfBuilder& b, const std::string& name, uint32_t deleted) {
    b.finish();
    summary_.tables.push_back({name, b.count(), deleted});
  }

  // ---- product master, its old copy and the PAMI list -----------------------
  void products() {
    DbfBuilder prod(path("producto.dbf"), productFields());
    prod.setStructuralIndex(o_.withIndexes);
    std::unique_ptr<DbfBuilder> viejo;
    if (!o_.onlyProducts) viejo = std::make_unique<DbfBuilder>(path("viejo.dbf"), productFields());
    uint32_t deleted = 0;
    long negative = -330001;
    const double antiShareOfPharmacy = std::min(1.0, o_.antibioticShare / 0.7);
    for (long i = 0; i < o_.products; ++i) {
      Product p;
      p.codigo = r_.chance(0.01) ? negative-- : 1000 + i * 10 + r_.range(0, 9);
      bool pharmacy = r_.chance(0.7);
      p.prefijo = pharmacy ? "F" : "P";
      p.labora = pad(r_.range(1, 350), 4);
      int labIdx = int(r_.range(0, std::size(kLabs) - 1));
      if (pharmacy) {
        p.antibiotic = r_.chance(antiShareOfPharmacy);
        const Drug& d = p.antibiotic ? r_.pick(kAntibiotics) : r_.pick(kOtherDrugs);
        p.descrip = CP(std::string(d.name) + " " + r_.pick(kDoses) + " " + r_.pick(kForms) + " " + r_.pick(kPacks));
        p.familia = p.antibiotic ? familyText(r_, d.family) : otherFamily(r_, d.family);
        p.monodroga = int(r_.range(1, 3000));
        p.depto = r_.chance(0.8) ? 1 : 2;
        long c2 = r_.range(0, 99);
        p.codigo2 = c2 < 60 ? r_.range(1, 69999) : c2 < 70 ? r_.range(70000, 99999) : 0;
        static const int pamiForms[] = {55, 56, 57, 18};
        p.forma = r_.chance(0.05) ? r_.pick(pamiForms) : int(r_.range(1, 60));
        p.vl = p.antibiotic ? (r_.chance(0.5) ? "S" : " ") : (r_.chance(0.6) ? "S" : r_.chance(0.5) ? "4" : "3");
        static const char* psiLists[] = {"2", "3", "4"};
        p.psi = d.family >= 700 && d.family <= 704 ? r_.pick(psiLists) : "0";
        p.traza = r_.chance(0.3) ? "S" : r_.chance(0.5) ? "N" : " ";
        p.trazaF = r_.chance(0.1) ? "S" : " ";
      } else {
        p.descrip = CP(std::string(r_.pick(kPerfumeryItems)) + " " + r_.pick(kPerfumeryVariants) + " " +
                       r_.pick(kPerfumerySizes));
        p.familia = r_.chance(0.5) ? "" : std::to_string(r_.range(2000, 2100));
        p.depto = int(r_.range(3, 10));
        p.codigo2 = r_.chance(0.2) ? r_.range(70000, 99999) : 0;
        p.forma = 0;
        p.vl = "S";
        p.psi = "0";
        p.traza = " ";
        p.trazaF = " ";
      }
      if (i == 7) p.codigo2 = 70000;  // the edge of the manual range
      // Bar codes: Argentine prefix 779; a few products share one (de-duplication
      // groups), some have none.
      if (r_.chance(0.05)) {
        p.codvar = 0;
      } else if (!barcodes_.empty() && r_.chance(0.03)) {
        p.codvar = r_.pickOf(barcodes_);
      } else {
        p.codvar = ean13(779000000000LL + r_.range(0, 999999999));
        barcodes_.push_back(p.codvar);
      }
      p.codprod = p.codvar && r_.chance(0.6) ? std::to_string(p.codvar) : r_.chance(0.5) ? "AB" + pad(p.codigo2, 6) : "";
      p.descripx = p.descrip + " " + CP(kLabs[labIdx]);
      p.precVta = r_.range(150, 2500000 / (pharmacy ? 1 : 3));
      p.costo = p.precVta * r_.range(55, 75) / 100;
      p.margen = r_.chance(0.7) ? double(r_.range(2000, 4500)) / 100 : 0;
      p.oferta1 = r_.chance(0.1) ? p.precVta * 90 / 100 : 0;
      p.color = std::string(13, ' ') + (p.oferta1 ? (r_.chance(0.5) ? "O" : "%") : " ");
      p.stReal = r_.chance(0.05) ? -double(r_.range(1, 5)) : r_.chance(0.03) ? r_.range(0, 20) + 0.5 : double(r_.range(0, 40));
      p.stViejo = r_.chance(0.1) ? double(p.precVta) / 100 : 0;
      p.stRepos = int(r_.range(0, 5));
      p.puntPed = int(r_.range(0, 10));
      p.stMaxi = int(r_.range(10, 120));
      p.ventasMes = int(r_.range(0, 60));
      p.ventasMeo = int(r_.range(0, p.ventasMes));
      for (int& a : p.ant) a = int(r_.range(0, 80));
      p.ultVta = today_ - Date(r_.range(0, 200));
      p.fecAlta = today_ - Date(r_.range(30, 3000));
      p.fecActu = r_.chance(0.8) ? today_ - Date(r_.range(0, 300)) : 0;
      p.fecVig = p.fecActu ? p.fecActu - Date(r_.range(0, 10)) : 0;
      p.fecMod = r_.chance(0.5) ? today_ - Date(r_.range(0, 500)) : 0;
      p.potencia = r_.chance(0.15) ? std::string(r_.pick(kWholesalerWords)) + " " + pad(r_.range(1, 999), 3) : "";
      p.codPot = int(r_.range(0, 20));
      p.tipoUni = int(r_.range(0, 9));
      p.unidades = int(r_.range(1, 100));
      p.tamano = pharmacy ? r_.pick(kPacks) : r_.pick(kPerfumerySizes);
      p.seccion = CP(r_.pick(kSections));
      p.esUnico = r_.chance(0.2) ? "S" : "N";
      p.ultRank = r_.range(0, 500000);
      p.importado = r_.chance(0.08) ? "S" : "N";
      long mark = r_.range(0, 99);
      p.codvarx = mark < 3 ? "NOTOCAR" : mark < 6 ? "NOPP" : mark < 8 ? "STAT NOPEDIR" : mark < 9 ? "COSE:x1020    VOUCH:x0510" : "";
      if (mark == 9 && !products_.empty()) {
        const Product& ref = products_[size_t(r_.range(0, long(products_.size()) - 1))];
        p.codvarx = "REF:" + pad(ref.codigo < 0 ? 0 : ref.codigo, 7) + "(" + std::to_string(r_.range(2, 12)) + ")";
      }
      p.deleted = r_.chance(0.03);
      deleted += p.deleted;
      summary_.antibiotics += p.antibiotic;
      writeProduct(prod, p);
      if (viejo && r_.chance(0.95)) {
        Product old = p;
        old.stReal = double(r_.range(0, 40));
        writeProduct(*viejo, old);
      }
      products_.push_back(std::move(p));
      if (o_.onlyProducts && products_.size() > 5000) products_.erase(products_.begin(), products_.begin() + 4000);
    }
    done(prod, "producto.dbf", deleted);
    if (viejo) done(*viejo, "viejo.dbf", 0);
    if (o_.onlyProducts) return;

    fs::create_directories(fs::path(o_.dir) / "tvl" / "vademecu");
    DbfBuilder pami(path("tvl/vademecu/v_pami.dbf"), {{"CODIGO", 'N', 7, 0}, {"DESCRIP", 'C', 40, 0}, {"COBERT", 'N', 6, 2}});
    for (const Product& p : products_)
      if (p.prefijo == "F" && p.codigo > 0 && r_.chance(0.1)) {
        pami.set("CODIGO", p.codigo);
        pami.set("DESCRIP", p.descrip);
        pami.set("COBERT", r_.chance(0.5) ? 100.0 : 70.0);
        pami.add();
      }
    done(pami, "tvl/vademecu/v_pami.dbf", 0);
  }

  // ---- vouchers, accounts, customers ---------------------------------------
  void vouchersAndAccounts() {
    // Departments.
    DbfBuilder dep(path("deptos.dbf"), {{"DEPTO", 'N', 4, 0}, {"DESCRIP", 'C', 30, 0}, {"IVA", 'N', 6, 2}});
    for (const Dept& d : kDepts) {
      dep.set("DEPTO", d.code);
      dep.set("DESCRIP", CP(d.name));
      dep.set("IVA", d.iva);
      dep.add();
    }
    done(dep, "deptos.dbf", 0);

    // Customers and their accounts.
    const long customers = std::max(20L, o_.products / 20);
    DbfBuilder reg(path("reg_afi.dbf"), {{"CODCLI", 'N', 6, 0},   {"NOMBRE", 'C', 40, 0},  {"AF_OS1", 'C', 20, 0},
                                          {"OSOCIAL", 'N', 4, 0},  {"DOCUMENTO", 'N', 10, 0}, {"DOMICILIO", 'C', 40, 0},
                                          {"TELEFONO", 'C', 20, 0}, {"FEC_NAC", 'D', 8, 0}});
    DbfBuilder cta(path("cta_enc.dbf"), {{"CODCLI", 'N', 6, 0}, {"NOMBRE", 'C', 40, 0}, {"CUENTA", 'C', 6, 0},
                                          {"SUBCTA", 'N', 8, 0}, {"SALDO", 'N', 12, 2}, {"LIMITE", 'N', 12, 2}});
    static const char* accounts[] = {"MUTUAL", "GREMIO", "CLUB", "MUNICI", "ESCUEL", "HOSPIT", "A00001", "b00002"};
    for (long c = 1; c <= customers; ++c) {
      std::string name = CP(std::string(r_.pick(kSurnames)) + ", " + r_.pick(kNames));
      reg.set("CODCLI", c);
      reg.set("NOMBRE", name);
      reg.set("AF_OS1", pad(r_.range(1, 99999999), 11) + "/" + pad(r_.range(0, 9), 2));
      reg.set("OSOCIAL", r_.range(1, 400));
      reg.set("DOCUMENTO", r_.range(5000000, 45000000));
      reg.set("DOMICILIO", CP(std::string(r_.pick(kStreets)) + " " + std::to_string(r_.range(1, 4999))));
      reg.set("TELEFONO", "0351-4" + pad(r_.range(0, 999999), 6));
      reg.setD("FEC_NAC", tables::makeDate(int(r_.range(1930, 2015)), int(r_.range(1, 12)), int(r_.range(1, 28))));
      reg.add();
      if (c % 3 == 0) continue;  // not every customer has an account
      int n = r_.chance(0.1) ? 2 : 1;
      for (int k = 0; k < n; ++k) {
        cta.set("CODCLI", c);
        // Holder names are sometimes blank or out of date: the listing refreshes them.
        cta.set("NOMBRE", r_.chance(0.1) ? std::string() : r_.chance(0.1) ? CP(r_.pick(kSurnames)) : name);
        cta.set("CUENTA", r_.pick(accounts));
        cta.set("SUBCTA", r_.range(1, 99999999));
        cta.set("SALDO", double(r_.range(-500000, 500000)) / 100);
        cta.set("LIMITE", 50000.0);
        cta.add();
        accountCustomers_.push_back(c);
      }
    }
    done(reg, "reg_afi.dbf", 0);
    done(cta, "cta_enc.dbf", 0);
    if (accountCustomers_.empty()) accountCustomers_.push_back(1);

    DbfBuilder enca(path("compenca.dbf"),
                    {{"COMPTE", 'C', 2, 0},   {"NUMERO", 'N', 6, 0},  {"FECHA", 'D', 8, 0},   {"HORAX", 'C', 8, 0},
                     {"PTO_VTA", 'N', 4, 0},  {"VENDEDOR", 'N', 4, 0}, {"CLIENTE", 'N', 6, 0}, {"OSOCIAL", 'C', 1, 0},
                     {"LIQUIDAC", 'N', 4, 0}, {"NOMINAL", 'N', 12, 2}, {"EFECTI", 'N', 12, 2}, {"DESC_OS", 'N', 12, 2},
                     {"COSEG", 'N', 12, 2},   {"COSEG2", 'N', 12, 2},  {"IVA", 'N', 12, 2},    {"ANULA", 'C', 1, 0},
                     {"HAYPAGOS", 'C', 1, 0}, {"HAYDATO", 'C', 1, 0}});
    DbfBuilder item(path("compitem.dbf"),
                    {{"COMPTE", 'C', 2, 0},  {"NUMERO", 'N', 6, 0},  {"FECHA", 'D', 8, 0}, {"CODIGO", 'C', 7, 0},
                     {"DESCRIP", 'C', 40, 0}, {"CANTID", 'N', 8, 2},  {"PREC_U", 'N', 10, 2}, {"NETO", 'N', 10, 2},
                     {"DEPTO", 'N', 4, 0},   {"BONO", 'C', 10, 0},   {"VALE", 'N', 8, 2},  {"STK_F", 'N', 10, 2}});
    DbfBuilder pag(path("pagos.dbf"), {{"COMPTE", 'C', 2, 0}, {"NUMERO", 'N', 6, 0}, {"FPAGO", 'N', 2, 0},
                                        {"IMPORTE", 'N', 12, 2}, {"CUOTAS", 'N', 2, 0}, {"TARJETA", 'C', 20, 0}});
    DbfBuilder afi(path("datoafi.dbf"), {{"COMPTE", 'C', 2, 0}, {"NROCOMPTE", 'N', 6, 0}, {"NROAFIL", 'C', 20, 0},
                                          {"DIAG", 'C', 10, 0}, {"OSOCIAL", 'N', 4, 0}, {"PLAN", 'C', 10, 0}});
    std::map<std::string, long> next = {{"TK", 1}, {"N1", 1}, {"RE", 1}, {"OS", 1}, {"EN", 1}, {"FC", 1}};
    const int days = 60;
    uint32_t delEnca = 0, delItem = 0;
    std::vector<std::pair<long, Date>> tickets;  // TK numbers a credit note can cancel
    for (long v = 0; v < vouchers_; ++v) {
      Date fecha = today_ - Date(days - 1) + Date(v * days / std::max(1L, vouchers_));
      long perDay = std::max(1L, vouchers_ / days);
      long secs = 8 * 3600 + (v % perDay) * (13 * 3600) / perDay;
      long t = r_.range(0, 99);
      std::string compte = t < 78 ? "TK" : t < 83 ? "N1" : t < 91 ? "RE" : t < 95 ? "OS" : t < 98 ? "EN" : "FC";
      long numero = next[compte]++;
      bool insurer = compte == "OS" || (compte == "TK" && r_.chance(0.3));
      int lines = int(r_.range(1, 7));
      int64_t gross = 0, net = 0, iva = 0;
      bool vale = false;
      bool noItems = compte == "TK" && r_.chance(0.004);
      for (int l = 0; l < lines && !noItems; ++l) {
        const Product& p = products_[size_t(r_.range(0, long(products_.size()) - 1))];
        int64_t cant100 = r_.chance(0.05) ? 50 : 100 * r_.range(1, 3);  // quantity in hundredths
        int64_t precU = p.precVta;
        int64_t neto = insurer ? precU : (r_.chance(0.2) ? precU * 90 / 100 : precU);
        int64_t lineGross = (precU * cant100 + 50) / 100;
        int64_t lineNet = (neto * cant100 + 50) / 100;
        gross += lineGross;
        net += lineNet;
        const Dept* d = nullptr;
        for (const Dept& dd : kDepts)
          if (dd.code == p.depto) d = &dd;
        if (d && d->iva > 0) iva += (lineNet * 21 + 60) / 121;
        bool isVale = r_.chance(0.01);
        vale |= isVale;
        item.set("COMPTE", compte);
        item.set("NUMERO", numero);
        item.setD("FECHA", fecha);
        item.set("CODIGO", tables::str(double(p.codigo), 7, 0));
        item.set("DESCRIP", p.descrip);
        item.set("CANTID", double(cant100) / 100);
        item.set("PREC_U", double(precU) / 100);
        item.set("NETO", double(neto) / 100);
        item.set("DEPTO", p.depto);
        item.set("BONO", r_.chance(0.02) ? "NOSTK" : "");
        item.set("VALE", isVale ? double(r_.range(100, 2000)) / 100 : 0.0);
        item.set("STK_F", 0.0);
        bool del = r_.chance(0.005);
        item.setDeleted(del);
        delItem += del;
        item.add();
      }
      // Amounts: the net is split between customer, insurer and co-insurers.
      int64_t efecti = net, descOs = 0, coseg = 0, coseg2 = 0;
      if (insurer && net > 0) {
        descOs = net * 40 / 100;
        coseg = r_.chance(0.2) ? net * 10 / 100 : 0;
        coseg2 = r_.chance(0.05) ? net * 5 / 100 : 0;
        efecti = net - descOs - coseg - coseg2;
      }
      if (r_.chance(0.004)) gross += 1500;  // header gross differs from its items
      if (r_.chance(0.004)) iva += 300;     // VAT to correct
      bool pays = (compte == "TK" || compte == "N1") && r_.chance(0.4);
      bool payRecord = pays && !r_.chance(0.02);
      bool dato = compte == "TK" && insurer;
      bool datoRecord = dato && !r_.chance(0.02);
      enca.set("COMPTE", compte);
      enca.set("NUMERO", numero);
      enca.setD("FECHA", fecha);
      enca.set("HORAX", timeText(secs));
      enca.set("PTO_VTA", r_.range(1, 4));
      enca.set("VENDEDOR", r_.range(1, 25));
      enca.set("CLIENTE", compte == "RE" || r_.chance(0.1) ? r_.pickOf(accountCustomers_) : 0L);
      enca.set("OSOCIAL", insurer ? (r_.chance(0.8) ? "S" : "C") : "N");
      enca.set("LIQUIDAC", insurer || compte == "RE" ? r_.range(1, 350) : 0L);
      enca.set("NOMINAL", double(gross) / 100);
      enca.set("EFECTI", double(efecti) / 100);
      enca.set("DESC_OS", double(descOs) / 100);
      enca.set("COSEG", double(coseg) / 100);
      enca.set("COSEG2", double(coseg2) / 100);
      enca.set("IVA", double(iva) / 100);
      enca.set("ANULA", r_.chance(0.01) ? "S" : "N");
      enca.set("HAYPAGOS", pays ? "S" : "N");
      enca.set("HAYDATO", dato ? "S" : "N");
      bool del = r_.chance(0.003);
      enca.setDeleted(del);
      delEnca += del;
      enca.add();
      (void)vale;
      if (payRecord) {
        pag.set("COMPTE", compte);
        pag.set("NUMERO", numero);
        pag.set("FPAGO", r_.range(1, 6));
        pag.set("IMPORTE", double(efecti) / 100);
        pag.set("CUOTAS", r_.chance(0.3) ? r_.range(2, 12) : 1L);
        pag.set("TARJETA", r_.chance(0.5) ? "VISA" : r_.chance(0.5) ? "MASTERCARD" : "CABAL");
        pag.add();
      }
      if (datoRecord) {
        afi.set("COMPTE", compte);
        afi.set("NROCOMPTE", numero);
        afi.set("NROAFIL", pad(r_.range(1, 99999999), 11) + "/" + pad(r_.range(0, 9), 2));
        afi.set("DIAG", r_.chance(0.5) ? "J02.9" : "");
        afi.set("OSOCIAL", r_.range(1, 400));
        afi.set("PLAN", r_.chance(0.5) ? "PMO" : "210");
        afi.add();
      }
      if (compte == "TK") tickets.emplace_back(numero, fecha);
    }
    // Item lines whose header is missing.
    for (int k = 0; k < std::max<long>(1, vouchers_ / 500); ++k) {
      item.set("COMPTE", "TK");
      item.set("NUMERO", 900000L + k);
      item.setD("FECHA", today_ - Date(r_.range(0, days - 1)));
      item.set("CODIGO", tables::str(double(products_[0].codigo), 7, 0));
      item.set("DESCRIP", products_[0].descrip);
      item.set("CANTID", 1.0);
      item.set("PREC_U", double(products_[0].precVta) / 100);
      item.set("NETO", double(products_[0].precVta) / 100);
      item.set("DEPTO", products_[0].depto);
      item.add();
    }
    done(enca, "compenca.dbf", delEnca);
    done(item, "compitem.dbf", delItem);
    done(pag, "pagos.dbf", 0);
    done(afi, "datoafi.dbf", 0);

    DbfBuilder lrx(path("list_rex.dbf"), {{"FECHA", 'D', 8, 0},    {"NOMBRE", 'C', 40, 0}, {"NROAFIL", 'C', 20, 0},
                                           {"CUENTA", 'C', 6, 0},   {"SUBCTA", 'N', 8, 0},  {"LIQ", 'N', 4, 0},
                                           {"COMPTE", 'C', 2, 0},   {"NUCOMPTE", 'N', 6, 0}, {"BRUTO", 'N', 12, 2},
                                           {"NETO", 'N', 12, 2},    {"AC_CLI", 'N', 12, 2}, {"IVA", 'N', 12, 2},
                                           {"VDDR", 'N', 4, 0}});
    done(lrx, "list_rex.dbf", 0);
  }

  // ---- purchases and stock log ----------------------------------------------
  void purchasesAndStockLog() {
    DbfBuilder com(path("compras.dbf"), {{"FECHA", 'D', 8, 0},    {"HORA", 'C', 8, 0},       {"CODIGO", 'C', 7, 0},
                                          {"CANTIDAD", 'N', 9, 2}, {"ID_CONCEPT", 'N', 3, 0}, {"STK_F", 'N', 10, 2},
                                          {"PROVEEDOR", 'C', 20, 0}, {"NROFACT", 'N', 8, 0}});
    const long n = std::max(50L, o_.products / 2);
    const int days = 60;
    for (long k = 0; k < n; ++k) {
      const Product& p = products_[size_t(r_.range(0, long(products_.size()) - 1))];
      com.setD("FECHA", today_ - Date(days - 1) + Date(k * days / n));
      com.set("HORA", timeText(r_.range(8 * 3600, 20 * 3600)));
      com.set("CODIGO", tables::str(double(p.codigo), 7, 0));
      bool inventory = r_.chance(0.05);
      com.set("CANTIDAD", r_.chance(0.03) ? -double(r_.range(1, 5)) : double(r_.range(1, 24)));
      com.set("ID_CONCEPT", inventory ? 999L : r_.range(1, 3));
      com.set("STK_F", 0.0);
      com.set("PROVEEDOR", CP(r_.pick(kSuppliers)));
      com.set("NROFACT", r_.range(1, 99999999));
      com.add();
    }
    done(com, "compras.dbf", 0);

    DbfBuilder stk(path("log_stk.dbf"), {{"FECHA", 'D', 8, 0},   {"HORA", 'C', 8, 0},    {"CODIGO", 'N', 7, 0},
                                          {"ANTES", 'N', 10, 2},  {"DESPUES", 'N', 10, 2}, {"VENDEDOR", 'N', 4, 0},
                                          {"MOTIVO", 'C', 30, 0}});
    static const char* motives[] = {"AJUSTE INVENTARIO", "ROTURA", "VENCIDO", "DEVOLUCIÓN A DROGUERÍA", "CORRECCIÓN"};
    const long m = std::max(30L, o_.products / 10);
    for (long k = 0; k < m; ++k) {
      const Product& p = products_[size_t(r_.range(0, long(products_.size()) - 1))];
      double before = double(r_.range(0, 30));
      stk.setD("FECHA", today_ - Date(days - 1) + Date(k * days / m));
      stk.set("HORA", timeText(r_.range(8 * 3600, 20 * 3600)));
      stk.set("CODIGO", p.codigo);
      stk.set("ANTES", before);
      stk.set("DESPUES", before + double(r_.range(-5, 5)));
      stk.set("VENDEDOR", r_.range(1, 25));
      stk.set("MOTIVO", CP(r_.pick(motives)));
      stk.add();
    }
    done(stk, "log_stk.dbf", 0);
  }

  // ---- traceability ---------------------------------------------------------
  void traceability() {
    DbfBuilder tz(path("traza.dbf"), {{"FECHA", 'D', 8, 0},       {"HORA", 'C', 8, 0},      {"CODIGO", 'N', 7, 0},
                                       {"GTIN", 'C', 14, 0},       {"SERIE", 'C', 20, 0},    {"LOTE", 'C', 10, 0},
                                       {"VENCE", 'D', 8, 0},       {"COMPTE", 'C', 2, 0},    {"NUMERO", 'N', 6, 0},
                                       {"COD_RESP", 'C', 10, 0},   {"ORIGE_RESP", 'C', 20, 0}, {"MENS_RESP", 'C', 60, 0},
                                       {"ARCH_ASO", 'C', 30, 0}});
    tz.setStructuralIndex(o_.withIndexes);
    const long n = std::max(40L, o_.products / 4);
    const Date from = tables::makeDate(2023, 6, 1);
    uint32_t deleted = 0;
    struct Reply {
      const char* code;
      const char* origin;
      const char* message;
    };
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
      Date fecha = r_.chance(0.01) ? 0 : from + Date(k * (today_ - from) / n);
      const Reply& rp = r_.pick(replies);
      tz.setD("FECHA", fecha);
      tz.set("HORA", timeText(r_.range(8 * 3600, 21 * 3600)));
      tz.set("CODIGO", p.codigo);
      tz.set("GTIN", "0" + std::to_string(p.codvar ? p.codvar : ean13(779000000000LL + k)));
      tz.set("SERIE", pad(r_.range(0, 999999999), 12));
      tz.set("LOTE", "L" + pad(r_.range(0, 99999), 5));
      tz.setD("VENCE", today_ + Date(r_.range(30, 900)));
      tz.set("COMPTE", "TK");
      tz.set("NUMERO", r_.range(1, 999999));
      tz.set("COD_RESP", rp.code);
      tz.set("ORIGE_RESP", rp.origin);
      tz.set("MENS_RESP", CP(rp.message));
      tz.set("ARCH_ASO", *rp.code ? "TZ" + tables::dtos(fecha ? fecha : from) + pad(k % 1000, 3) + ".XML" : "?");
      bool del = r_.chance(0.02);
      tz.setDeleted(del);
      deleted += del;
      tz.add();
    }
    done(tz, "traza.dbf", deleted);
  }

  // ---- order log, order template and order files ----------------------------
  void orderLogAndFiles() {
    Fields orderFields = {{"CODIGO", 'C', 7, 0}, {"DESCRIP", 'C', 40, 0}, {"CANTID", 'N', 6, 0}};
    DbfBuilder tmpl(path("ped_stru.dbf"), orderFields);
    done(tmpl, "ped_stru.dbf", 0);

    DbfBuilder lp(path("log_ped.dbf"), {{"FECHA", 'D', 8, 0},     {"HORA", 'C', 8, 0},     {"ARCHIVO", 'C', 12, 0},
                                         {"PROVEEDOR", 'C', 20, 0}, {"CODIGO", 'C', 7, 0},   {"DESCRIP", 'C', 40, 0},
                                         {"CANTID", 'N', 6, 0},     {"VENDEDOR", 'N', 4, 0}, {"OBS", 'M', 10, 0}});
    lp.setStructuralIndex(o_.withIndexes);
    const long n = std::max(60L, o_.products / 10);
    uint32_t deleted = 0;
    static const char* notes[] = {"Pedido urgente, cliente espera en mostrador.",
                                  "Faltante en droguería: reintentar mañana.",
                                  "Confirmado por teléfono con el viajante. Entrega en 48 h.",
                                  "Reemplazar por genérico si no hay stock (consultar al farmacéutico)."};
    for (long k = 0; k < n; ++k) {
      const Product& p = products_[size_t(r_.range(0, long(products_.size()) - 1))];
      Date fecha = today_ - Date(119) + Date(k * 120 / n);
      lp.setD("FECHA", r_.chance(0.01) ? 0 : fecha);
      lp.set("HORA", timeText(r_.range(8 * 3600, 20 * 3600)));
      lp.set("ARCHIVO", "ped" + tables::dtos(fecha).substr(3) + ".pdt");
      lp.set("PROVEEDOR", CP(r_.pick(kSuppliers)));
      lp.set("CODIGO", tables::str(double(p.codigo), 7, 0));
      lp.set("DESCRIP", p.descrip);
      lp.set("CANTID", r_.range(0, 12));
      lp.set("VENDEDOR", r_.range(1, 25));
      if (r_.chance(0.3)) lp.setMemo(lp.fieldIndex("OBS"), CP(r_.pick(notes)));
      bool del = r_.chance(0.05);
      lp.setDeleted(del);
      deleted += del;
      lp.add();
    }
    done(lp, "log_ped.dbf", deleted);

    // Order files left by other programs, of several ages; the mask takes any
    // extension that begins with PD.
    struct OrderFile {
      std::string name;
      int age;  // days before the reference date
      bool table;
    };
    std::vector<OrderFile> files = {
        {"tbx" + tables::dtos(today_ - 45).substr(3) + ".pdt", 45, true},
        {"PED00017.PDT", 31, true},
        {"drog0412.pdt", 30, true},
        {"drog0413.pdt", 29, true},
        {"pedido_perfumeria_mayo.pdt", 40, true},
        {"pendientes.pd", 3, true},
        {"tbx" + tables::dtos(today_).substr(3) + ".pdt", 0, true},
        {"catalogo.pdf", 60, false},
        {"notas.txt", 90, false},
        {"lista.pxd", 90, false},
    };
    for (const OrderFile& f : files) {
      std::string full = path(f.name);
      if (f.table) {
        DbfBuilder b(full, orderFields);
        long lines = r_.range(0, 8);
        for (long k = 0; k < lines; ++k) {
          const Product& p = products_[size_t(r_.range(0, long(products_.size()) - 1))];
          b.set("CODIGO", tables::str(double(p.codigo), 7, 0));
          b.set("DESCRIP", p.descrip);
          b.set("CANTID", r_.range(1, 10));
          b.add();
        }
        b.finish();
      } else {
        std::FILE* fp = std::fopen(full.c_str(), "wb");
        if (!fp) tables::fail("create", full, std::strerror(errno));
        std::fputs(f.name.ends_with(".pdf") ? "%PDF-1.4\n% lista de precios\n" : "texto de prueba\r\n", fp);
        std::fclose(fp);
      }
      setFileDate(full, today_ - Date(f.age), 10 * 3600 + 15 * 60);
      if (isOrderMask(f.name)) summary_.orderFiles.push_back(f.name);
    }
  }

  static bool isOrderMask(const std::string& n) {
    size_t dot = n.rfind('.');
    return dot != std::string::npos && n.size() >= dot + 3 && std::toupper((unsigned char)n[dot + 1]) == 'P' &&
           std::toupper((unsigned char)n[dot + 2]) == 'D';
  }

  static void setFileDate(const std::string& file, Date d, int secs) {
    int y, m, dd;
    tables::splitDate(d, &y, &m, &dd);
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = m - 1;
    tm.tm_mday = dd;
    tm.tm_hour = secs / 3600;
    tm.tm_min = secs / 60 % 60;
    tm.tm_sec = secs % 60;
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    struct utimbuf ub{t, t};
    if (::utime(file.c_str(), &ub) != 0) tables::fail("touch", file, std::strerror(errno));
  }

  // ---- catalogue update file and its satellites -------------------------------
  void catalogueUpdate() {
    Fields qf = {{"CODIGO", 'N', 7, 0},   {"CODIGO2", 'N', 7, 0},  {"CODVAR", 'N', 13, 0},   {"CODPROD", 'C', 14, 0},
                 {"PREFIJO", 'C', 1, 0},  {"DESCRIP", 'C', 40, 0}, {"PREC_VTA", 'N', 10, 2}, {"COSTO", 'N', 10, 2},
                 {"OFERTA1", 'N', 10, 2}, {"COLOR", 'C', 14, 0},   {"ST_REAL", 'N', 9, 2},   {"ST_VIEJO", 'N', 9, 2},
                 {"CODVARX", 'C', 30, 0}, {"LABORA", 'C', 4, 0},   {"FAMILIA", 'C', 5, 0},   {"MONODROGA", 'N', 5, 0},
                 {"DEPTO", 'N', 4, 0},    {"POTENCIA", 'C', 20, 0}, {"VL", 'C', 1, 0}};
    DbfBuilder q(path("quendal.dbf"), qf);
    const long n = std::max(30L, o_.products / 20);
    uint32_t deleted = 0;
    long newCode = 9000000;
    for (long k = 0; k < n; ++k) {
      Product p = products_[size_t(r_.range(0, long(products_.size()) - 1))];
      if (r_.chance(0.1)) {  // a product the master does not have yet
        p.codigo = r_.chance(0.5) ? newCode++ : 0;
        p.codvar = ean13(779100000000LL + k);
        p.codprod = std::to_string(p.codvar);
        p.descrip = CP("NUEVO ") + p.descrip;
      }
      p.precVta = p.precVta * r_.range(100, 130) / 100;
      p.costo = p.costo * r_.range(95, 130) / 100;
      p.deleted = r_.chance(0.05);
      deleted += p.deleted;
      writeProduct(q, p);
    }
    done(q, "quendal.dbf", deleted);

    DbfBuilder q4(path("quendal4.dbf"), {{"CODIGO", 'N', 7, 0}});
    for (long k = 0; k < std::max(10L, o_.products / 100); ++k) {
      q4.set("CODIGO", products_[size_t(r_.range(0, long(products_.size()) - 1))].codigo);
      q4.add();
    }
    done(q4, "quendal4.dbf", 0);

    DbfBuilder ex(path("quendalp.dbf"), {{"ACTIVA", 'C', 1, 0}, {"EXCLUSION", 'C', 120, 0}, {"COMENT", 'C', 40, 0}});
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
    DbfBuilder ux(path("uxls2dbf.dbf"), {{"CODIGO", 'N', 7, 0}, {"LISTA", 'C', 20, 0}, {"FECHA", 'D', 8, 0}});
    for (size_t k = 0; k < products_.size(); k += 37) {
      const Product& p = products_[k];
      if (p.prefijo == "P") {
        rc.set("CODIGO", p.codigo);
        rc.setD("FECHA", today_ - Date(r_.range(0, 30)));
        rc.add();
      }
      cb.set("CODIGO", p.codigo);
      cb.set("CODBAR", std::to_string(ean13(779200000000LL + long(k))));
      cb.add();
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

    DbfBuilder lpre(path("log_pre.dbf"),
                    {{"CODIGO", 'N', 7, 0},      {"FECHA", 'D', 8, 0},       {"HORA", 'C', 8, 0},
                     {"VENDEDOR", 'N', 4, 0},    {"LISTA", 'C', 10, 0},      {"VENTA_VIE", 'N', 10, 2},
                     {"VENTA_NUE", 'N', 10, 2},  {"COSTO_VIE", 'N', 10, 2},  {"COSTO_NUE", 'N', 10, 2},
                     {"MARGEN_VIE", 'N', 6, 2},  {"MARGEN_NUE", 'N', 6, 2},  {"OFE1_VIE", 'N', 10, 2},
                     {"OFE1_NUE", 'N', 10, 2},   {"OFE2_VIE", 'N', 10, 2},   {"OFE2_NUE", 'N', 10, 2},
                     {"DET", 'C', 2, 0},         {"DEPTO_VIE", 'N', 4, 0},   {"DEPTO_NUE", 'N', 4, 0}});
    for (long k = 0; k < std::max(20L, o_.products / 50); ++k) {
      const Product& p = products_[size_t(r_.range(0, long(products_.size()) - 1))];
      lpre.set("CODIGO", p.codigo);
      lpre.setD("FECHA", today_ - Date(r_.range(1, 90)));
      lpre.set("HORA", timeText(r_.range(8 * 3600, 20 * 3600)));
      lpre.set("VENDEDOR", r_.chance(0.3) ? -2L : r_.range(1, 25));
      lpre.set("VENTA_VIE", double(p.precVta * 90 / 100) / 100);
      lpre.set("VENTA_NUE", double(p.precVta) / 100);
      lpre.add();
    }
    done(lpre, "log_pre.dbf", 0);
  }

  // ---- business date, settings ----------------------------------------------
  void smallTables() {
    DbfBuilder fd(path("fec_sys.dbf"), {{"FECHA", 'D', 8, 0}});
    fd.setD("FECHA", today_);
    fd.add();
    done(fd, "fec_sys.dbf", 0);

    DbfBuilder ini(path("ini.dbf"), {{"NOMBRE", 'C', 15, 0}, {"TERMINAL", 'N', 2, 0}, {"VALOR", 'C', 100, 0}});
    static const char* entries[][2] = {
        {"ajuste_video", "S"}, {"filt_cbx_alp", "S"}, {"actu_vta_p", "00120045"}, {"tolbanex", "ADP"},
        {"labs_prio_a", "0012"}, {"labs_prio_d", ""}, {"labs_prio_p", "0101"}, {"tbx_drg_pri", "DDS"},
        {"cierre_mes", "N"}, {"costo_f1", "S"}, {"descu_drog", "31.03"}, {"dias_venc_tz", "365"},
        {"posicion_iva", "F"}, {"calculadora", "calc.exe"}};
    for (auto& e : entries) {
      ini.set("NOMBRE", tables::upperAscii(e[0]));
      ini.set("TERMINAL", 0L);
      ini.set("VALOR", e[1]);
      ini.add();
    }
    ini.set("NOMBRE", "AJUSTE_VIDEO");
    ini.set("TERMINAL", 7L);
    ini.set("VALOR", "N");
    ini.add();
    done(ini, "ini.dbf", 0);
  }

  // The record check value of the access tables: the character codes of the
  // trimmed texts of every character and numeric field (CRC_31 itself
  // skipped), times 31/17, truncated.
  static void setCheckValue(DbfBuilder& b) {
    long long sum = 0;
    for (size_t i = 0; i < b.fields().size(); ++i) {
      const Field& f = b.fields()[i];
      if ((f.type != 'C' && f.type != 'N') || f.name.find("CRC_31") != std::string::npos) continue;
      std::string_view t = tables::ltrim(tables::rtrim(b.fieldBytes(int(i))));
      for (unsigned char ch : t) sum += ch;
    }
    b.set("CRC_31", double(sum * 31 / 17));
  }

  void accessTables() {
    Fields af = {{"TAREA", 'N', 4, 0}, {"DESCRIP", 'C', 40, 0}, {"PALABRA", 'C', 10, 0}};
    for (char c = 'A'; c <= 'K'; ++c) af.push_back({std::string("PERFIL_") + c, 'C', 1, 0});
    af.push_back({"CRC_31", 'N', 12, 0});
    DbfBuilder acc(path("acceso.dbf"), af);
    static const std::pair<int, const char*> tasks[] = {
        {0, "0000General"}, {120, "0120Salir del sistema (Alt+C)"}, {109, "0109Cambiar contraseña"},
        {47, "0047Reservada"}, {2, "0002Editar clientes"}, {8, "0008Panel de ventas"}};
    for (auto& t : tasks) {
      acc.set("TAREA", long(t.first));
      acc.set("DESCRIP", CP(t.second));
      acc.set("PERFIL_A", "X");
      setCheckValue(acc);
      acc.add();
    }
    done(acc, "acceso.dbf", 0);
    DbfBuilder ac2(path("acceso2.dbf"), {{"NUM", 'N', 4, 0},      {"NOMBRE", 'C', 30, 0},  {"CLAVE", 'C', 10, 0},
                                          {"PERFILES", 'C', 20, 0}, {"ITEMS", 'C', 200, 0},  {"HABI_CAJ", 'C', 1, 0},
                                          {"SUC_HABI", 'C', 40, 0}, {"CRC_31", 'N', 12, 0}});
    for (long k = 1; k <= 25; ++k) {
      ac2.set("NUM", k);
      ac2.set("NOMBRE", CP(std::string(r_.pick(kNames)) + " " + r_.pick(kSurnames)));
      ac2.set("PERFILES", k == 1 ? "A K" : "B");
      ac2.set("HABI_CAJ", k % 4 == 0 ? "S" : " ");
      ac2.set("ITEMS", k == 1 ? std::string(200, 'X') : std::string());
      setCheckValue(ac2);
      ac2.add();
    }
    done(ac2, "acceso2.dbf", 0);
  }

  const Options& o_;
  Rng r_;
  Date today_ = 0;
  long vouchers_ = 0;
  std::vector<Product> products_;
  std::vector<int64_t> barcodes_;
  std::vector<long> accountCustomers_;
  Summary summary_;
};

}  // namespace

const std::vector<BagSpec>& bagSpecs() {
  static const std::vector<BagSpec> bags = {
      {"producto", "producto",
       {{"codigo", "str(codigo,7)", ""},
        {"codigo2", "str(codigo2,7)", ""},
        {"codvar", "str(codvar,13)", ""},
        {"codprod", "codprod", ""},
        {"descrip", "upper(descrip)", ""},
        {"labora", "labora+str(codigo,7)", ""},
        {"monodroga", "str(monodroga,5)", ""},
        {"ofertas", "str(codigo,7)", "oferta1>0"}}},
      {"traza", "traza", {{"fecha", "dtos(fecha)+hora", ""}, {"gtin", "gtin+serie", ""}}},
      {"log_ped", "log_ped",
       {{"fecha", "dtos(fecha)", ""}, {"archivo", "upper(archivo)", ""}, {"pendient", "codigo", "cantid>0"}}},
      {"compenca", "compenca", {{"compenca", "compte+str(numero,6)", ""}}},
      {"compenca", "efecha", {{"efecha", "fecha", ""}}},
      {"compitem", "compitem", {{"compitem", "compte+str(numero,6)", ""}}},
      {"compitem", "ifecha", {{"ifecha", "fecha", ""}}},
      {"pagos", "pagos", {{"pagos", "compte+str(numero,6)", ""}}},
      {"datoafi", "datoafi",
       {{"compte", "compte+str(nrocompte,6)", ""}, {"nroafil", "nroafil", ""}, {"diag", "diag", ""}}},
      {"deptos", "deptos", {{"deptos", "str(depto,4)", ""}}},
      {"cta_enc", "cta_enc3", {{"cta_enc3", "codcli", ""}}},
      {"reg_afi", "reg_afi4", {{"reg_afi4", "codcli", ""}}},
      {"compras", "compras2", {{"compras2", "fecha", ""}}},
      {"recien", "recien", {{"recien", "str(codigo,7)", ""}}},
      {"cb", "cb", {{"codbar", "codbar", ""}}},
      {"uxls2dbf", "uxls2dbf", {{"uxls2dbf", "str(codigo,7)", ""}}},
      {"ini", "ini", {{"ini", "upper(nombre)+str(terminal,2)", ""}}},
      {"acceso2", "acceso21", {{"acceso21", "str(num,4)", ""}}},
      {"acceso2", "acceso22", {{"acceso22", "upper(nombre)", ""}}},
      {"tvl/vademecu/v_pami", "tvl/vademecu/v_pami", {{"v_pami", "str(codigo,7)", ""}}},
  };
  return bags;
}

Summary generate(const Options& opts, BagBuilder buildBag) {
  Generator g(opts);
  Summary s = g.run();
  if (opts.withIndexes && buildBag) {
    for (const BagSpec& b : bagSpecs()) {
      if (opts.onlyProducts && b.table != "producto") continue;
      buildBag(opts.dir, b);
      s.bags.push_back(b.bag + ".cdx");
    }
  }
  return s;
}

}  // namespace sampledb
