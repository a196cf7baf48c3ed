// What the point-of-sale routines of the library read: the payment forms
// (fpago), the payment details of the voucher payments (written with
// pagos, see fillPaymentDetail), the monthly statistics of the last months,
// the compressed data deliveries as real ZIP files, held sales, the current
// insurer plan with its affiliate register and alerts, and the key help.
// Drawn from a generator of their own, so that every table written before
// keeps its bytes.
#include <archive.h>
#include <archive_entry.h>

#include <fstream>

#include "tools/sampledb/sample_internal.h"

namespace sampledb {

namespace {

// One payment form as fpago.dbf lists it. fillPaymentDetail branches on two of its values: a
// validax of "HAS" gets the card detail, and a codTar of "36" gets the shorter 14-field layout.
struct Form {
  const char* code;
  const char* descrip;  // UTF-8
  const char* validax;
  const char* codTar;
};
// The order is the table's order in fpago.dbf, and fillPaymentDetail picks an entry with
// r.range(0, 6). The seven entries here must therefore stay in step with that bound.
const Form kPayForms[] = {
    {"EF", "Efectivo", "", ""},
    {"MEPA", "Mercado Pago QR", "", ""},
    {"VIS", "Visa", "HAS", "01"},
    {"MAS", "Mastercard", "HAS", "02"},
    {"QRH", "Mercado Pago (Hasar)", "HAS", "36"},
    {"PNT", "Point", "POI", ""},
    {"CTA", "Cuenta corriente", "", ""},
};

// Formats an amount in cents with two decimals, so 12345 becomes 123.45. toString(20) gives a
// width-20 text, and the left trim drops its leading padding before the amount goes into a price
// line or a card detail.
std::string amountText(int64_t c) {
  std::string s = tables::Decimal{c, 2}.toString(20);
  return std::string(tables::ltrim(s));
}

// A ZIP file with the members given (name, bytes), every member dated
// `when` at noon: the same options give the same archive.
void writeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& m,
              Date when) {
  int y, mo, d;
  tables::splitDate(when, &y, &mo, &d);
  // Every member is stamped with local noon of `when`. tm_isdst = -1 lets mktime decide daylight
  // saving itself, and noon keeps a one-hour shift on the same calendar day.
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  struct archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  // The error text is copied before archive_write_free releases the handle that owns it, and only
  // then is it reported through fail.
  if (archive_write_open_filename(a, path.c_str()) != ARCHIVE_OK) {
    std::string why = archive_error_string(a) ? archive_error_string(a) : "";
    archive_write_free(a);
    tables::fail("write", path, why);
  }
  // Members are written in vector order, each as a regular 0644 file of its exact size with the
  // shared timestamp. The same list and date therefore give the same archive bytes.
  for (const auto& [name, bytes] : m) {
    struct archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, la_int64_t(bytes.size()));
    archive_entry_set_mtime(e, t, 0);
    archive_write_header(a, e);
    archive_write_data(a, bytes.data(), bytes.size());
    archive_entry_free(e);
  }
  // The close result is kept before the handle is freed, so a failed final write is still reported
  // after the cleanup.
  const bool ok = archive_write_close(a) == ARCHIVE_OK;
  archive_write_free(a);
  if (!ok) tables::fail("write", path, "no se pudo cerrar el archivo comprimido");
}

}  // namespace

// Fills the payment columns of the record pag is building, and the caller adds the record. The
// amount is in cents, and every money field is written divided by 100.
void fillPaymentDetail(DbfBuilder& pag, Rng& r, int64_t amount, Date fecha) {
  // One, two or three payment lines adding up to the amount.
  const Form* lines[3] = {nullptr, nullptr, nullptr};
  int64_t part[3] = {amount, 0, 0};
  // Only amounts above 200 cents can be split, in about a quarter of the draws. Every other amount
  // is paid with a single line.
  const int n = amount > 200 && r.chance(0.25) ? int(r.range(2, 3)) : 1;
  for (int i = 0; i < n; ++i) lines[i] = &kPayForms[r.range(0, 6)];
  // The last line takes the remainder, so the parts always add up exactly. For 1001: two lines
  // give 500 + 501, and three lines give 500 + 250 + 251.
  if (n > 1) {
    part[0] = amount / 2;
    part[1] = n == 3 ? amount / 4 : amount - part[0];
    if (n == 3) part[2] = amount - part[0] - part[1];
  }
  // All three slots are written, and a slot not in use gets a blank code and 0.0. Every record
  // therefore states all three.
  for (int i = 0; i < 3; ++i) {
    const std::string k = std::to_string(i + 1);
    pag.set("FOPAGO" + k, lines[i] ? lines[i]->code : "");
    pag.set("FOIMPO" + k, lines[i] ? double(part[i]) / 100 : 0.0);
  }
  // The identifier of each electronic payment already taken (a QR order
  // left pending has none yet), and the detail of a card payment.
  for (int i = 0; i < n; ++i) {
    // Only the n lines in use are looked at. When two lines are of the same kind, the later one
    // overwrites the earlier one's ID and amount fields.
    const std::string code = lines[i]->code;
    if (code == "MEPA" && r.chance(0.8)) {
      pag.set("ID_MEPA", std::to_string(10000000000LL + r.range(0, 899999999)));
      pag.set("MONTO_MEPA", double(part[i]) / 100);
    } else if (code == "PNT") {
      pag.set("ID_POIN", "PNT-" + pad(r.range(0, 99999999), 8));
    } else if (std::string(lines[i]->validax) == "HAS") {
      const std::string uid = "H" + pad(r.range(0, 999999999), 12);
      const std::string date = tables::dtoc(fecha, tables::DateStyle{});
      const std::string time = timeText(r.range(8 * 3600, 21 * 3600));
      static const char* holders[] = {"PEREZ JUAN", "GOMEZ MARIA", "NUÑEZ ANA", "O'HARA L"};
      const std::string holder = CP(r.pick(holders));
      std::vector<std::string> f;
      // codTar "36" uses a 14-field layout that carries the holder and the amount. The other cards
      // use 21 positions, of which only some are filled and the rest stay blank.
      if (std::string(lines[i]->codTar) == "36") {
        f = {"0",
             "APROBADA",
             "MP" + pad(r.range(0, 9999999), 7),
             "",
             "",
             "",
             "",
             std::to_string(r.range(1, 6)),
             date,
             time,
             holder,
             amountText(part[i]),
             uid,
             pad(r.range(1, 9999), 4)};
      } else {
        f.assign(21, "");
        f[0] = "0";
        f[1] = "APROBADA";
        f[4] = pad(r.range(0, 999999), 6);  // authorisation
        f[8] = std::to_string(r.range(1, 12));
        f[9] = date;
        f[10] = time;
        f[12] = uid;
        f[18] = pad(r.range(1, 9999), 4);
      }
      std::string det;
      // The fields are joined with "||" between them, empty ones included. For example, "0",
      // "APROBADA" and "" become "0||APROBADA||".
      for (const auto& x : f) det += (det.empty() ? "" : "||") + x;
      pag.set("ID_HASA", uid);
      pag.set("MONTO_HASA", double(part[i]) / 100);
      pag.set("DET_HASA", det);
    }
  }
}

// The seed is mixed with a constant of its own, so these draws don't shift the tables of other
// groups. Within this method, the order of the sections fixes which values each one draws.
void Generator::posTables() {
  Rng r(o_.seed ^ 0x706F737461626CULL);
  // ---- payment forms ----
  DbfBuilder fp(path("fpago.dbf"), {{"CODIGO", 'C', 4, 0},
                                    {"DESCRIP", 'C', 30, 0},
                                    {"VALIDAX", 'C', 3, 0},
                                    {"COD_TAR", 'C', 2, 0}});
  for (const Form& f : kPayForms) {
    fp.set("CODIGO", f.code);
    fp.set("DESCRIP", CP(f.descrip));
    fp.set("VALIDAX", f.validax);
    fp.set("COD_TAR", f.codTar);
    fp.add();
  }
  done(fp, "fpago.dbf", 0);

  // ---- monthly statistics: the seven months before the reference date ----
  int y, m, d;
  tables::splitDate(today_, &y, &m, &d);
  // For a reference date in March 2024: k=1 names "0224", and k=3 gives month 0, which wraps to 12
  // of 2023 and names "1223".
  for (int k = 1; k <= 7; ++k) {
    int mm = m - k, yy = y;
    while (mm < 1) mm += 12, --yy;
    const std::string mmyy = pad(mm, 2) + pad(yy % 100, 2);
    const std::string name = "MEF_" + mmyy + ".DBF";
    DbfBuilder mef(path(name),
                   {{"CODIGO", 'C', 7, 0}, {"UNIDADES", 'N', 8, 0}, {"IMPORTE", 'N', 12, 2}});
    for (const Product& p : products_) {
      // Each product appears in a month with chance 0.3. IMPORTE is the price in cents times the
      // units, written in units: 250 cents × 4 units gives 10.00.
      if (!r.chance(0.3)) continue;
      const long units = r.range(1, 60);
      mef.set("CODIGO", tables::str(double(p.codigo), 7, 0));
      mef.set("UNIDADES", units);
      mef.set("IMPORTE", double(p.precVta * units) / 100);
      mef.add();
    }
    done(mef, name, 0);
    // Each monthly table is recorded in the summary next to a COF_ name with the same month
    // suffix.
    summary_.extraBags.push_back({"MEF_" + mmyy, "COF_" + mmyy, {{"cof", "codigo", ""}}});
  }

  // ---- data deliveries ----
  fs::create_directories(path("tvl/vademecu"));
  fs::create_directories(path("tvl/afiliado"));
  fs::create_directories(path("tvl/normas"));
  fs::create_directories(path("tvl/standby"));
  fs::create_directories(path("tvl/alertas"));
  // Semicolon-separated lines ending in CRLF, for at most the first 200 products.
  std::string prices = "CODIGO;PREC_VTA\r\n";
  for (size_t i = 0; i < std::min<size_t>(products_.size(), 200); ++i)
    prices += std::to_string(products_[i].codigo) + ";" + amountText(products_[i].precVta) + "\r\n";
  writeZip(path("precios.zip"), {{"precios/precios.txt", prices}}, today_);
  std::string manual;
  for (size_t i = 0; i < std::min<size_t>(products_.size(), 300); ++i)
    manual += tables::str(double(products_[i].codigo), 7, 0) + products_[i].descrip + "\r\n";
  writeZip(path("tvl/vademecu/VADEMECU.ZIP"),
           {{"vademecu/v_nuevo.txt", manual}, {"LEAME.TXT", CP("Vademécum del mes\r\n")}}, today_);
  writeZip(path("tvl/normas/normas.zip"),
           {{"l_0012_c.txt", CP("PAMI: receta electrónica obligatoria.\r\n")}}, today_);

  // ---- held sales ----
  for (long seller : {12L, 31L}) {
    DbfBuilder stb(path("tvl/standby/stb_" + std::to_string(seller) + ".dbf"),
                   {{"CODIGO", 'C', 7, 0}, {"CANTID", 'N', 8, 2}, {"PRECU", 'N', 12, 2}});
    const Product& p = products_[size_t(r.range(0, long(products_.size()) - 1))];
    stb.set("CODIGO", tables::str(double(p.codigo), 7, 0));
    stb.set("CANTID", 1.0);
    stb.set("PRECU", double(p.precVta) / 100);
    stb.add();
    done(stb, "tvl/standby/stb_" + std::to_string(seller) + ".dbf", 0);
  }

  // ---- the current plan, its register and its alert ----
  DbfBuilder liq(path("liquida.dbf"), {{"CODIGO", 'N', 4, 0},
                                       {"DESCRIP", 'C', 30, 0},
                                       {"PADRON", 'N', 5, 0},
                                       {"COD_PLAN", 'C', 10, 0},
                                       {"PAD_AFI", 'C', 12, 0},
                                       {"ID_ENTI", 'C', 20, 0},
                                       {"XCOMEN", 'M', 10, 0}});
  liq.set("CODIGO", 12L);
  liq.set("DESCRIP", "PAMI AMBULATORIO");
  liq.set("PADRON", 500L);
  liq.set("COD_PLAN", "AMB");
  liq.set("PAD_AFI", "PAMI/O");
  liq.set("ID_ENTI", "PAMI 01");
  // The memo text is set through the field's index, not through set.
  liq.setMemo(liq.fieldIndex("XCOMEN"),
              CP("Cobertura 50% en ambulatorios.\r\nRecetas por 30 días."));
  liq.add();
  done(liq, "liquida.dbf", 0);
  DbfBuilder afi(path("tvl/afiliado/PAMI.dbf"), {{"NUM_AFI", 'C', 20, 0}, {"NOM_AFI", 'C', 40, 0}});
  // Fifty affiliates. NUM_AFI is 11 digits, a slash and 2 digits, which makes 14 characters in a
  // 20-wide field.
  for (long k = 0; k < 50; ++k) {
    afi.set("NUM_AFI", pad(r.range(1, 99999999), 11) + "/" + pad(r.range(0, 9), 2));
    afi.set("NOM_AFI", CP(r.pick(kNames)) + std::string(" ") + CP(r.pick(kSurnames)));
    afi.add();
  }
  done(afi, "tvl/afiliado/PAMI.dbf", 0);
  {
    // The inner block closes both streams at its brace. The alert file has the same name as the
    // member of normas.zip.
    std::ofstream a(path("tvl/alertas/l_0012_c.txt"), std::ios::binary);
    a << CP("Controlar DNI del afiliado en cada receta.\r\n");
    std::ofstream h(path("teclas.txt"), std::ios::binary);
    h << CP("F11  Menú de herramientas\r\nF12  Normas de la obra social\r\n");
  }
}

}  // namespace sampledb
