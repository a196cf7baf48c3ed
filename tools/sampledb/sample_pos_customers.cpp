// What the customer register screen, the counters and the traceability
// capture of the point-of-sale routines read: the register's own fields
// (filled beside the customers that accounts() draws), the localities, the
// company remarks and skin types, the streets with their delivery zones, the
// counters (numeros, numeros2) and the holidays. Drawn from generators of
// their own, so that every table written before keeps its bytes.
#include "tools/sampledb/sample_internal.h"

namespace sampledb {

namespace {

// The towns serve both localida.dbf and each customer's LOCALIDAD, POSTAL and ID_PROVI. A customer
// therefore always names a listed locality.
struct Town {
  const char* name;  // UTF-8
  const char* postal;
  const char* province;
};
const Town kTowns[] = {
    {"CÓRDOBA", "5000", "CBA"},
    {"VILLA CARLOS PAZ", "5152", "CBA"},
    {"RÍO CUARTO", "5800", "CBA"},
    {"ALTA GRACIA", "5186", "CBA"},
    {"ROSARIO", "2000", "SFE"},
    {"SANTA FE", "3000", "SFE"},
    {"SAN MIGUEL DE TUCUMÁN", "4000", "TUC"},
    {"MENDOZA", "5500", "MZA"},
};

struct Code {
  const char* code;
  const char* descrip;  // UTF-8
};
// Customers store these codes in PREPARADO, and tbl_prep.dbf lists them with their descriptions.
const Code kCompanyRemarks[] = {{"EMP001", "Convenio Municipalidad"},
                                {"EMP002", "Convenio Gremio Comercio"},
                                {"EMP003", "Personal Propio"},
                                {"EMP004", "Club Atlético"}};
// Customers store these codes in PIEL, and piel.dbf lists them.
const Code kSkins[] = {{"SECA", "Seca"},
                       {"GRAS", "Grasa"},
                       {"MIXT", "Mixta"},
                       {"NORM", "Normal"},
                       {"SENS", "Sensible"}};

// The tax identifier (CUIT) of a document: prefix, document, check digit
// (weights 5 4 3 2 7 6 5 4 3 2, modulo 11); "" when the check digit would
// be 10 (no identifier is issued so).
std::string cuitOf(int prefix, long document) {
  // For example, prefix 20 and document 12345678 give "2012345678". The weighted sum is 148 and
  // 148 % 11 = 5, so the check digit is 6 and the result is "20-12345678-6".
  const std::string s = pad(prefix, 2) + pad(document, 8);
  static const int w[] = {5, 4, 3, 2, 7, 6, 5, 4, 3, 2};
  int sum = 0;
  for (int i = 0; i < 10; ++i) sum += (s[size_t(i)] - '0') * w[i];
  const int r = sum % 11;
  // A remainder of 0 or of 1 both give check digit 0.
  const int check = r <= 1 ? 0 : 11 - r;
  if (check == 10) return {};
  return s.substr(0, 2) + "-" + s.substr(2) + "-" + std::to_string(check);
}

}  // namespace

// The widths fit what fillCustomerExtras writes: OCUPACION 20 is 16 + 4, TAR_AFINI 16 is "6042"
// plus 12 digits, and NUMTAR1 13 is 7 + 6 characters.
Fields customerExtraFields() {
  return {{"CALLE", 'C', 30, 0},    {"PUERTA", 'C', 6, 0},     {"TIMBRE", 'C', 10, 0},
          {"ZONA", 'N', 2, 0},      {"LOCALIDAD", 'C', 25, 0}, {"POSTAL", 'C', 8, 0},
          {"ID_PROVI", 'C', 10, 0}, {"TEL_L", 'C', 20, 0},     {"TEL_C", 'C', 20, 0},
          {"SEXO", 'C', 1, 0},      {"MAIL", 'C', 40, 0},      {"OBS", 'C', 30, 0},
          {"POSICION", 'C', 1, 0},  {"TIPO_DOC", 'C', 3, 0},   {"CUIT", 'C', 13, 0},
          {"IBR", 'C', 15, 0},      {"TAR1", 'C', 10, 0},      {"NUMTAR1", 'C', 13, 0},
          {"FI_DESC", 'D', 8, 0},   {"FV_DESC", 'D', 8, 0},    {"VENTAR1", 'D', 8, 0},
          {"CODTAR1", 'N', 4, 0},   {"TAR2", 'C', 10, 0},      {"NUMTAR2", 'C', 10, 0},
          {"OS2", 'N', 4, 0},       {"AF_OS2", 'C', 20, 0},    {"OS3", 'N', 4, 0},
          {"AF_OS3", 'C', 20, 0},   {"OCUPACION", 'C', 20, 0}, {"PREPARADO", 'C', 10, 0},
          {"PIEL", 'C', 4, 0},      {"TAR_AFINI", 'C', 16, 0}, {"FEC_ALTA", 'D', 8, 0},
          {"VENTAR2", 'D', 8, 0},   {"CODTAR2", 'N', 4, 0},    {"FEC_MODI", 'D', 8, 0},
          {"CALIF", 'C', 20, 0}};
}

// Fills the extra fields of the record reg is building. DIR and DOCUMENTO must already be set,
// because both are read back, and DOCUMENTO must hold digits, or std::stol throws. The caller adds
// the record afterwards.
void fillCustomerExtras(DbfBuilder& reg, Rng& r, long code, Date today) {
  // The street and door of the address line already drawn.
  const std::string dir(tables::rtrim(reg.fieldBytes(reg.fieldIndex("DIR"))));
  // The line is split at its last blank, so "SAN MARTIN 1234" gives CALLE "SAN MARTIN" and PUERTA
  // "1234". With no blank, the whole line goes to CALLE and PUERTA is empty.
  const size_t blank = dir.rfind(' ');
  reg.set("CALLE", blank == std::string::npos ? dir : dir.substr(0, blank));
  reg.set("PUERTA", blank == std::string::npos ? std::string() : dir.substr(blank + 1));
  // Codes divisible by 41 always get "NOTOCAR". The rest get a draw.
  reg.set("TIMBRE", code % 41 == 0 ? "NOTOCAR" : r.chance(0.2) ? pad(r.range(1, 12), 2) + "B" : "");
  reg.set("ZONA", r.chance(0.5) ? r.range(1, 20) : 0L);
  const Town& t = r.pick(kTowns);
  reg.set("LOCALIDAD", CP(t.name));
  reg.set("POSTAL", t.postal);
  reg.set("ID_PROVI", t.province);
  reg.set("TEL_C", r.chance(0.7) ? "351-15" + pad(r.range(0, 9999999), 7) : "");
  reg.set("SEXO", r.chance(0.5) ? "F" : "M");
  reg.set("MAIL", r.chance(0.6) ? "cliente" + std::to_string(code) + "@correo.com.ar" : "");
  const std::string doc(tables::rtrim(tables::ltrim(reg.fieldBytes(reg.fieldIndex("DOCUMENTO")))));
  const bool registered = code % 9 == 0;
  // The tests run in order, so code 117 (9 × 13) is "I". A registered code always asks for a CUIT.
  reg.set("POSICION", registered ? "I" : code % 13 == 0 ? "B" : "F");
  reg.set("TIPO_DOC", "DNI");
  // Prefix 20 for odd codes and 27 for even ones. Codes that aren't registered get a CUIT with
  // chance 0.2.
  std::string cuit = registered || r.chance(0.2) ? cuitOf(code % 2 ? 20 : 27, std::stol(doc)) : "";
  if (registered && cuit.empty()) cuit = cuitOf(23, std::stol(doc));
  reg.set("CUIT", cuit);
  reg.set("IBR", registered ? pad(r.range(100000000, 999999999), 9) : "");
  reg.set("TAR1", registered ? " 1.50 0.00" : "");
  reg.set("NUMTAR1", std::string("      0") + (code % 17 == 0 ? "  5.00" : "  0.00"));
  reg.set("TAR2", "  1.0  0.5");
  reg.set("NUMTAR2", std::to_string(r.range(0, 20000)));
  if (code % 23 == 0) reg.set("AF_OS3", pad(1000 + code % 200, 6));  // staff file numbers
  // The registration date falls between 30 and 3000 days before today.
  const Date alta = today - Date(r.range(30, 3000));
  // The registering operator in the last four characters of OCUPACION.
  std::string ocup = CP(code % 5 == 0 ? "DOCENTE" : code % 7 == 0 ? "EMPLEADO" : "");
  // The text is padded to 16 bytes after conversion with CP, so the 4-digit operator always lands
  // in the last four characters.
  ocup.resize(16, ' ');
  reg.set("OCUPACION", ocup + pad(r.range(1, 25), 4));
  reg.set("PREPARADO", code % 11 == 0 ? r.pick(kCompanyRemarks).code : "");
  reg.set("PIEL", r.chance(0.3) ? r.pick(kSkins).code : "");
  reg.set("TAR_AFINI", r.chance(0.3) ? "6042" + pad(r.range(0, 999999999999L), 12) : "");
  reg.setD("FEC_ALTA", alta);
  // VENTAR2 falls between the registration date and today, both included.
  reg.setD("VENTAR2", alta + Date(r.range(0, today - alta)));
  reg.set("CODTAR2", r.range(1, 25));
  // About one record in five gets a date of 0 in FEC_MODI instead of a recent date.
  reg.setD("FEC_MODI", r.chance(0.8) ? today - Date(r.range(0, 200)) : 0);
  static const char* kRatings[] = {"", "", "BUEN PAGADOR", "MOROSO", "VIP"};
  reg.set("CALIF", r.pick(kRatings));
}

void Generator::customerTables() {
  // A seed of its own, so these tables don't shift the draws of other groups.
  Rng r(o_.seed ^ 0x636C69656E7465ULL);
  DbfBuilder loc(path("localida.dbf"),
                 {{"LOCALIDAD", 'C', 25, 0}, {"POSTAL", 'C', 8, 0}, {"PROVINCIA", 'C', 10, 0}});
  for (const Town& t : kTowns) {
    loc.set("LOCALIDAD", CP(t.name));
    loc.set("POSTAL", t.postal);
    loc.set("PROVINCIA", t.province);
    loc.add();
  }
  done(loc, "localida.dbf", 0);

  DbfBuilder prep(path("tbl_prep.dbf"), {{"CODIGO", 'C', 10, 0}, {"DESCRIP", 'C', 30, 0}});
  for (const Code& c : kCompanyRemarks) {
    prep.set("CODIGO", c.code);
    prep.set("DESCRIP", CP(c.descrip));
    prep.add();
  }
  done(prep, "tbl_prep.dbf", 0);
  DbfBuilder skin(path("piel.dbf"), {{"CODIGO", 'C', 4, 0}, {"DESCRIP", 'C', 20, 0}});
  for (const Code& c : kSkins) {
    skin.set("CODIGO", c.code);
    skin.set("DESCRIP", CP(c.descrip));
    skin.add();
  }
  done(skin, "piel.dbf", 0);

  // Streets in stretches of 500 doors, on one side or both, with their zone.
  DbfBuilder st(path("calles.dbf"), {{"NOM_GRABAR", 'C', 30, 0},
                                     {"DESDE", 'N', 5, 0},
                                     {"HASTA", 'N', 5, 0},
                                     {"VEREDA", 'C', 5, 0},
                                     {"ZONA", 'N', 2, 0}});
  for (const char* street : kStreets) {
    // Six stretches per street: 1–500, 501–1000, and so on up to 2501–3000. A split stretch writes
    // a PAR and an IMPAR row, each with its own zone. Otherwise one AMBAS row is written and the
    // break ends the side loop.
    for (long from = 1; from < 3000; from += 500) {
      const bool split = r.chance(0.3);
      for (const char* side : {"PAR", "IMPAR"}) {
        st.set("NOM_GRABAR", CP(street));
        st.set("DESDE", from);
        st.set("HASTA", from + 499);
        st.set("VEREDA", split ? side : "AMBAS");
        st.set("ZONA", r.range(1, 20));
        st.add();
        if (!split) break;
      }
    }
  }
  done(st, "calles.dbf", 0);

  // Counters: the customer codes go on from the last one given. "C" is
  // another counter, after "CL" (a name is matched whole).
  const long customers = std::max(20L, o_.products / 20);
  DbfBuilder num(path("numeros.dbf"), {{"TICO", 'C', 4, 0}, {"NUCOM", 'N', 10, 0}});
  for (auto [name, value] : std::vector<std::pair<const char*, long>>{
           {"CL", customers}, {"C", 5000}, {"IN", 120}, {"RE", 4300}}) {
    num.set("TICO", name);
    num.set("NUCOM", value);
    num.add();
  }
  done(num, "numeros.dbf", 0);
  DbfBuilder num2(path("numeros2.dbf"), {{"NUCOM", 'N', 10, 0}});
  num2.set("NUCOM", 1000L);
  num2.add();
  done(num2, "numeros2.dbf", 0);

  // The national holidays of the reference year and the next.
  DbfBuilder fer(path("feriados.dbf"), {{"FECHA", 'D', 8, 0}, {"DESCRIP", 'C', 30, 0}});
  int y, m, d;
  tables::splitDate(today_, &y, &m, &d);
  static const struct {
    int month, day;
    const char* name;
  } kHolidays[] = {{1, 1, "Año Nuevo"},
                   {3, 24, "Día de la Memoria"},
                   {4, 2, "Malvinas"},
                   {5, 1, "Día del Trabajador"},
                   {5, 25, "Revolución de Mayo"},
                   {6, 20, "Día de la Bandera"},
                   {7, 9, "Día de la Independencia"},
                   {12, 8, "Inmaculada Concepción"},
                   {12, 25, "Navidad"}};
  // Nine fixed month/day holidays for two years, making 18 rows.
  for (int year : {y, y + 1})
    for (const auto& h : kHolidays) {
      fer.setD("FECHA", tables::makeDate(year, h.month, h.day));
      fer.set("DESCRIP", CP(h.name));
      fer.add();
    }
  done(fer, "feriados.dbf", 0);
}

}  // namespace sampledb
