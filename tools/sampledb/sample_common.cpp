// The generator's helpers and its order of work.
#include "tools/sampledb/sample_internal.h"

namespace sampledb {

// Pads with zeros to at least `width` characters and never truncates. For example, pad(7, 2) gives
// "07", pad(12345, 4) gives "12345" and pad(-5, 3) gives "-05", since the sign counts toward the
// width.
std::string pad(long v, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*ld", width, v);
  return buf;
}

// For example, 30600 gives hour 30600/3600 = 8, minute 510 % 60 = 30 and second 0, so the text is
// "08:30:00". Hours are not wrapped at 24.
std::string timeText(long seconds) {
  return pad(seconds / 3600, 2) + ":" + pad(seconds / 60 % 60, 2) + ":" + pad(seconds % 60, 2);
}

// ---- table layouts --------------------------------------------------------

Fields productFields() {
  // The order of this list is the order of the fields in each row, so inserting a field moves
  // every field after it.
  Fields f = {
      {"CODIGO", 'N', 7, 0},     {"CODIGO2", 'N', 7, 0},    {"CODVAR", 'N', 13, 0},
      {"CODPROD", 'C', 14, 0},   {"PREFIJO", 'C', 1, 0},    {"DESCRIP", 'C', 40, 0},
      {"DESCRIPX", 'C', 70, 0},  {"PREC_VTA", 'N', 10, 2},  {"COSTO", 'N', 10, 2},
      {"MARGEN", 'N', 6, 2},     {"OFERTA1", 'N', 10, 2},   {"OFERTA2", 'N', 10, 2},
      {"COLOR", 'C', 14, 0},     {"ST_REAL", 'N', 9, 2},    {"ST_VIEJO", 'N', 9, 2},
      {"ST_REPOS", 'N', 3, 0},   {"PUNT_PED", 'N', 3, 0},   {"ST_MAXI", 'N', 3, 0},
      {"VENTAS_MES", 'N', 6, 0}, {"VENTAS_MEO", 'N', 6, 0},
  };
  // ANT_1 through ANT_13 follow VENTAS_MEO, and writeProduct fills them from ant[0..12].
  for (int i = 1; i <= 13; ++i) f.push_back({"ANT_" + std::to_string(i), 'N', 6, 0});
  Fields rest = {
      {"ULT_VTA", 'D', 8, 0},  {"FEC_ALTA", 'D', 8, 0},  {"FEC_ACTU", 'D', 8, 0},
      {"FEC_VIG", 'D', 8, 0},  {"FEC_MOD", 'D', 8, 0},   {"LABORA", 'C', 4, 0},
      {"FAMILIA", 'C', 5, 0},  {"MONODROGA", 'N', 5, 0}, {"DEPTO", 'N', 4, 0},
      {"FORMA", 'N', 3, 0},    {"POTENCIA", 'C', 20, 0}, {"COD_POT", 'N', 3, 0},
      {"TIPO_UNI", 'N', 3, 0}, {"UNIDADES", 'N', 4, 0},  {"TAMANO", 'C', 10, 0},
      {"SECCION", 'C', 10, 0}, {"ES_UNICO", 'C', 1, 0},  {"ULT_RANK", 'N', 7, 0},
      {"VL", 'C', 1, 0},       {"PSI", 'C', 1, 0},       {"IMPORTADO", 'C', 1, 0},
      {"TRAZA", 'C', 1, 0},    {"TRAZA_F", 'C', 1, 0},   {"CODVARX", 'C', 30, 0},
  };
  f.insert(f.end(), rest.begin(), rest.end());
  return f;
}

// CODIGO, PREC_VTA and the other unguarded fields must exist in `b`. Only DESCRIPX, MARGEN and the
// ST_REPOS block are optional.
void writeProduct(DbfBuilder& b, const Product& p) {
  b.set("CODIGO", p.codigo);
  b.set("CODIGO2", p.codigo2);
  // A 13-digit code is below 2^53, so it passes through double without losing digits.
  b.set("CODVAR", double(p.codvar));
  b.set("CODPROD", p.codprod);
  b.set("PREFIJO", p.prefijo);
  b.set("DESCRIP", p.descrip);
  if (b.fieldIndex("DESCRIPX") >= 0) b.set("DESCRIPX", p.descripx);
  // Money is kept in cents and written in units, so 1150 becomes 11.50.
  b.set("PREC_VTA", double(p.precVta) / 100);
  b.set("COSTO", double(p.costo) / 100);
  if (b.fieldIndex("MARGEN") >= 0) b.set("MARGEN", p.margen);
  b.set("OFERTA1", double(p.oferta1) / 100);
  b.set("COLOR", p.color);
  b.set("ST_REAL", p.stReal);
  b.set("ST_VIEJO", p.stViejo);
  // ST_REPOS stands for the whole block through TRAZA_F: a table that has it must have all the
  // fields set in this block.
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
  // The deleted mark has to be set before add so that it applies to this row.
  b.setDeleted(p.deleted);
  b.add();
}

// One draw picks the form. For code 271 the results are "271", "  271" (right-aligned to five),
// "0271" or " 271". Case 1 adds no spaces to a number longer than five digits.
std::string familyText(Rng& r, int code) {
  switch (r.range(0, 3)) {
    case 0:
      return std::to_string(code);  // "271"
    case 1: {
      std::string s = std::to_string(code);
      return std::string(5 - std::min<size_t>(5, s.size()), ' ') + s;
    }
    case 2:
      return pad(code, 4);  // "0271"
    default:
      return " " + std::to_string(code);
  }
}

// A family text that is not an antibiotic, including the near misses.
std::string otherFamily(Rng& r, int code) {
  // In 2% of calls a near miss is returned. The pick costs a second draw only in that branch.
  if (r.chance(0.02)) {
    static const char* tricky[] = {"2710", "A271", "", "27 1", "X4", "40", "1130", "0"};
    return r.pick(tricky);
  }
  return familyText(r, code);
}

Generator::Generator(const Options& o) : o_(o), r_(o.seed) {
  // A zero date in the options means the computer's local date.
  today_ = o.today ? o.today : todayLocal();
  // A negative voucher count means five headers per product.
  vouchers_ = o.vouchers >= 0 ? o.vouchers : o.products * 5;
}

Date Generator::todayLocal() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  // localtime_r is the reentrant POSIX form. tm counts years from 1900 and months from 0, which
  // the additions undo.
  localtime_r(&t, &tm);
  return tables::makeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

// products() runs first because the later groups read products_. With onlyProducts nothing else is
// written.
Summary Generator::run() {
  fs::create_directories(o_.dir);
  products();
  if (!o_.onlyProducts) {
    accounts();
    vouchers();
    purchasesAndStockLog();
    traceability();
    orderLogAndFiles();
    catalogueUpdate();
    smallTables();
    accessTables();
    listingTables();
    posTables();
    customerTables();
    posCoverageTables();
  }
  return summary_;
}

void Generator::done(DbfBuilder& b, const std::string& name, uint32_t deleted) {
  // finish must come before count, so that the summary records the rows actually written.
  b.finish();
  summary_.tables.push_back({name, b.count(), deleted});
}

// Only the extension after the last dot is tested, and only its first two letters, in either case.
// "pendientes.pd" and "catalogo.pdf" match, while "lista.pxd" and "notas.txt" do not.
bool Generator::isOrderMask(const std::string& n) {
  size_t dot = n.rfind('.');
  return dot != std::string::npos && n.size() >= dot + 3 &&
         std::toupper((unsigned char)n[dot + 1]) == 'P' &&
         std::toupper((unsigned char)n[dot + 2]) == 'D';
}

void Generator::setFileDate(const std::string& file, Date d, int secs) {
  int y, m, dd;
  tables::splitDate(d, &y, &m, &dd);
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = m - 1;
  tm.tm_mday = dd;
  tm.tm_hour = secs / 3600;
  tm.tm_min = secs / 60 % 60;
  tm.tm_sec = secs % 60;
  // -1 lets mktime decide whether daylight saving time applies to that local date, so the hour
  // given is kept.
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  struct utimbuf ub {
    t, t
  };
  // utime sets both the access time and the modification time. On failure, tables::fail reports
  // the file with the system's error text.
  if (::utime(file.c_str(), &ub) != 0) tables::fail("touch", file, std::strerror(errno));
}

// trimmed texts of every character and numeric field (CRC_31 itself
// skipped), times 31/17, truncated.
void Generator::setCheckValue(DbfBuilder& b) {
  // Fields whose name contains CRC_31 are skipped, so this runs after every other field is set and
  // before add. For example, "AB" and " 12" sum to 65+66+49+50 = 230. Then 230*31 = 7130, and
  // 7130/17 = 419.
  long long sum = 0;
  for (size_t i = 0; i < b.fields().size(); ++i) {
    const Field& f = b.fields()[i];
    if ((f.type != 'C' && f.type != 'N') || f.name.find("CRC_31") != std::string::npos) continue;
    std::string_view t = tables::ltrim(tables::rtrim(b.fieldBytes(int(i))));
    for (unsigned char ch : t) sum += ch;
  }
  b.set("CRC_31", double(sum * 31 / 17));
}

}  // namespace sampledb
