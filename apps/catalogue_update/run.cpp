#include "apps/catalogue_update/run.h"

#include <cmath>
#include <cstdlib>
#include <optional>

#include "apps/catalogue_update/params.h"
#include "apps/catalogue_update/rules.h"
#include "apps/catalogue_update/table_ops.h"
#include "tables/context.h"
#include "tables/expression.h"
#include "tables/file_services.h"
#include "tables/work_area.h"
#include "tables/xbase_text.h"
#include "console/console.h"
#include "console/form.h"
#include "toollib/clock.h"
#include "toollib/dialogs.h"
#include "toollib/keywait.h"
#include "toollib/ini.h"
#include "toollib/price_journal.h"
#include "toollib/screen.h"
#include "toollib/startup.h"
#include "toollib/table_glue.h"

namespace quendalp {
namespace {

using tables::CP;
using tables::ctx;
using tables::Value;
using tables::WorkArea;
namespace scr = dazad::scr;
namespace glue = dazad::glue;

constexpr const char* kLightGreen = "g+/n";
constexpr const char* kYellow = "gr+/n";
constexpr const char* kAlarm = "gr+/r";

// Field positions in the update file and the product master, found once.
struct Fields {
  int codigo = -1, codigo2 = -1, codprod = -1, codvar = -1, prefijo = -1;
  int precVta = -1, costo = -1, oferta1 = -1, color = -1, codvarx = -1, stViejo = -1;
  int stReal = -1, margen = -1, labora = -1, fecAlta = -1, descrip = -1;
};

Fields locate(const WorkArea& wa) {
  Fields f;
  f.codigo = wa.fieldIndex("CODIGO");
  f.codigo2 = wa.fieldIndex("CODIGO2");
  f.codprod = wa.fieldIndex("CODPROD");
  f.codvar = wa.fieldIndex("CODVAR");
  f.prefijo = wa.fieldIndex("PREFIJO");
  f.precVta = wa.fieldIndex("PREC_VTA");
  f.costo = wa.fieldIndex("COSTO");
  f.oferta1 = wa.fieldIndex("OFERTA1");
  f.color = wa.fieldIndex("COLOR");
  f.codvarx = wa.fieldIndex("CODVARX");
  f.stViejo = wa.fieldIndex("ST_VIEJO");
  f.stReal = wa.fieldIndex("ST_REAL");
  f.margen = wa.fieldIndex("MARGEN");
  f.labora = wa.fieldIndex("LABORA");
  f.fecAlta = wa.fieldIndex("FEC_ALTA");
  f.descrip = wa.fieldIndex("DESCRIP");
  return f;
}

double num(const WorkArea& wa, int i) {
  if (i < 0) return 0;
  Value v = wa.get(i);
  return v.isNumber() ? v.num() : 0;
}
std::string text(const WorkArea& wa, int i) {
  if (i < 0) return {};
  Value v = wa.get(i);
  return v.isText() ? v.str() : std::string();
}

// How one product field is filled from the update file.
enum class Copy { Plain, Codvarx, Codvar, PrecVta };
struct CopyStep {
  int prod;
  int upd;
  Copy kind;
};

class Run {
 public:
  explicit Run(std::vector<std::string> args) : args_(std::move(args)) {}
  int main();

 private:
  // ---- framing ----
  void showHelp();
  int missingUpdateFile();
  bool loadExclusionTexts();
  bool fillInForm();
  void writeHeader();
  int stop(const std::vector<std::string>& lines, int code);
  void report(const std::string& event);
  bool openTable(std::string_view file, std::string_view alias, int* area);
  bool checkBeforePass(std::vector<std::string>* problems);
  void showSummary();

  // ---- update pass ----
  void updatePass();
  bool lookup(double barcodeOrZero, bool* identified);
  bool seekIn(int area, std::string_view tag, const Value& key);
  bool lookupBarcode(double barcode);
  bool excluded(std::string* why);
  void takeFound();
  void addProduct(bool byManualCode);
  double nextCode();
  void keepFormerBarcode(double oldBar);
  void clearPending(double codigo);
  void journal(double codigo, const char* item, const Value& oldV, const Value& newV);

  // ---- deletion pass ----
  void deletionPass();

  WorkArea& prod() { return ctx().areas().area(prodArea_); }
  WorkArea& upd() { return ctx().areas().area(updArea_); }

  std::vector<std::string> args_;
  Params p_;
  int vddr_ = -2;
  std::string filtCbx_ = "N";
  std::string actuVtaP_ = "N";
  std::vector<std::string> list_;
  std::string key_;
  char rubro_ = 0;
  Counters c_;
  double nextFree_ = kFirstNegativeCode;
  std::vector<std::string> exclusionTexts_;
  std::vector<tables::ExpressionPtr> exclusions_;

  int prodArea_ = 0, updArea_ = 0, recienArea_ = 0, uxlsArea_ = 0;
  bool cbExists_ = false;
  Fields pf_, uf_;
  std::vector<CopyStep> listed_;  // found products: listed fields in file order
  std::vector<CopyStep> shared_;  // new products: every shared field
  int prodCodvarWidth_ = 13;
  int prodCodprodWidth_ = 14;
  bool matchedByManual_ = false;
};

// ---------------------------------------------------------------------------
// Framing

void Run::showHelp() {
  scr::clearScreen();
  scr::writeAt(0, 0, helpTitle(), "w/n");
  const auto& lines = helpLines();
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string l = lines[i];
    l.resize(79, ' ');
    scr::writeAt(int(i) + 2, 0, l, i % 2 == 0 ? "b/g" : "w/b");
  }
  scr::setColour("");
  scr::setCursorPos(int(lines.size()) + 3, 0);
}

int Run::missingUpdateFile() {
  scr::clearScreen();
  scr::writeAt(0, 0, CP("Falta Archivo de actualización!"), "gr+/r");
  dazad::TECLA_N(3);
  scr::setColour("");
  return kMissingFile;
}

int Run::stop(const std::vector<std::string>& lines, int code) {
  dazad::CERRARTODO();
  scr::setCursor(scr::Cursor::Normal);
  scr::clearScreen();
  int row = 0;
  for (const auto& l : lines) scr::writeAt(row++, 0, l.substr(0, 80), kAlarm);
  scr::setColour("");
  scr::setCursorPos(row, 0);
  dazad::TECLA_N(3);
  return code;
}

void Run::report(const std::string& event) {
  std::string line = tables::dtoc(dazad::clock().today(), ctx().settings.dateStyle) + "|" +
                     dazad::timeText() + "|" + event;
  dazad::PUTLOGTXT("log_apap.txt", line);
}

bool Run::openTable(std::string_view file, std::string_view alias, int* area) {
  ctx().areas().select(0);
  if (!dazad::NETUSE(file, alias)) return false;
  *area = ctx().areas().selected();
  return true;
}

bool Run::loadExclusionTexts() {
  if (!usesExclusionList(p_) || !glue::fileExists("quendalp.dbf")) return true;
  glue::KeepAlias keep;
  ctx().areas().select(0);
  if (!dazad::NETUSE("quendalp")) return false;
  WorkArea& wa = ctx().areas().current();
  int activa = wa.fieldIndex("ACTIVA"), exclusion = wa.fieldIndex("EXCLUSION");
  std::vector<ExclusionEntry> entries;
  if (activa >= 0 && exclusion >= 0) {
    // Only the first kMaxExclusions active entries count; reading stops there.
    size_t kept = 0;
    for (wa.goTop(); !wa.eof() && kept < size_t(kMaxExclusions); wa.skip()) {
      entries.push_back({text(wa, activa), text(wa, exclusion)});
      kept += collectExclusions({entries.back()}).size();
    }
  }
  glue::close();
  exclusionTexts_ = collectExclusions(entries);
  return true;
}

bool Run::fillInForm() {
  scr::clearScreen();
  console::MapVars vars;
  // The list and the rubro start blank; the other fields show the values of
  // the command line or the defaults.
  vars["FOP"] = Value::text(std::string(1, ' '));
  vars["CUAL"] = Value::text(std::string(300, ' '));
  std::string indice = p_.INDICE;
  if (indice.size() < 7) indice.resize(7, ' ');
  vars["INDICE"] = Value::text(indice);
  vars["MARGEN22"] = Value::number(p_.margin);
  struct Item {
    const char* label;
    const char* name;
    std::string* value;
  };
  std::vector<Item> options = {
      {" 4: Agrega Prod Nuevos", "AGREGA", &p_.AGREGA},
      {" 4: No Mandar Al LOG_PRE.DBF", "AL_LP", &p_.AL_LP},
      {" 6: Procesar Bajas Por Diferencia (Quendal Completo)", "BAJAS", &p_.BAJAS},
      {" 7: Procesar Bajas Logicas (Marca De Borrado)", "BAJAS_LO", &p_.BAJAS_LO},
      {" 8: Tener En Cuenta El NOTOCAR", "NOTOCA", &p_.NOTOCA},
      {" 9: Sólo Para Ver Los Cambios, No Mod. Ni Da De Alta Nada", "SOLO_V_C", &p_.SOLO_V_C},
      {"11: No Tocar Productos Del Manual Si Actualizo Por CODVAR", "SI_CB_NO_ALFA", &p_.SI_CB_NO_ALFA},
      {"12: Usar Codigo2 aunque no sea AB", "FUERZA_C2", &p_.FUERZA_C2},
  };
  for (const auto& o : options) vars[o.name] = Value::text(o.value->empty() ? std::string(" ") : *o.value);

  console::FormOptions fo;
  fo.confirm = ctx().settings.confirm;
  fo.escape = true;
  fo.dateStyle = ctx().settings.dateStyle;
  console::Form form(console::con(), vars, fo);
  form.labelled(1, 0, " 1: Rubro", "FOP", "@!");
  form.labelled(2, 0, " 2: Lista De Campos", "CUAL", "@!S50");
  form.labelled(3, 0, " 3: Indice", "INDICE", "@!");
  int row = 4;
  for (size_t i = 0; i < options.size(); ++i) {
    if (row == 10) {
      form.labelled(row++, 0, "10: Margen, Para Altas De Perfu, si (-) corrige los que estan en cero tambien",
                    "MARGEN22", "@Z 999.99");
    }
    std::string label = CP(options[i].label);
    if (std::string(options[i].name) == "FUERZA_C2") {
      form.labelled(row++, 0, label, options[i].name, "@!", [&vars] {
        std::string v = vars["FUERZA_C2"].str();
        return v == "S" || v == "N";
      });
    } else {
      form.labelled(row++, 0, label, options[i].name, "@!");
    }
  }
  if (!form.read()) return false;
  p_.FOP = vars["FOP"].str();
  p_.CUAL = vars["CUAL"].str();
  p_.INDICE = vars["INDICE"].str();
  p_.margin = vars["MARGEN22"].isNumber() ? vars["MARGEN22"].num() : 0;
  for (const auto& o : options) *o.value = vars[o.name].str();
  return true;
}

void Run::writeHeader() {
  scr::clearScreen();
  scr::setCursor(scr::Cursor::None);
  scr::writeAt(0, 0, "Actualizando Campo(s): " + fieldListText(p_.CUAL), kLightGreen);
  scr::writeAt(1, 0, "Para Rubro: " + p_.FOP, kLightGreen);
  scr::writeAt(2, 0, "Indice: " + p_.INDICE, kLightGreen);
}

// Everything that would make the pass stop half-way or change products the
// operator meant to protect is found here, before the first write.
bool Run::checkBeforePass(std::vector<std::string>* problems) {
  WorkArea& pw = prod();
  WorkArea& uw = upd();
  pf_ = locate(pw);
  uf_ = locate(uw);
  auto need = [&](WorkArea& wa, const char* name, const char* file) {
    if (wa.fieldIndex(name) < 0)
      problems->push_back(std::string("Falta El Campo ") + name + " En " + file);
  };
  for (const char* f : {"CODIGO", "CODIGO2", "CODPROD", "CODVAR", "PREFIJO", "CODVARX", "ST_REAL",
                        "LABORA", "COLOR", "PREC_VTA", "COSTO", "OFERTA1"})
    need(pw, f, "producto.dbf");
  // The update file needs the fields that name a product for the chosen
  // key; the others it may lack are read as blank (a listed one is checked
  // below).
  need(uw, "CODIGO", "quendal.dbf");
  if (rubro_) need(uw, "PREFIJO", "quendal.dbf");
  if (key_ == "CODIGO") need(uw, "CODIGO2", "quendal.dbf");
  if (key_ == "CODPROD" || (key_ == "CODVAR" && isExactly(p_.BUSCA_DOBLE, "S")))
    need(uw, "CODPROD", "quendal.dbf");
  if (key_ == "CODVAR") need(uw, "CODVAR", "quendal.dbf");
  if (beginsWith(p_.VIE_A_PUB, 'S') && contains(p_.CUAL, "PREC_VTA")) need(uw, "ST_VIEJO", "quendal.dbf");
  if (p_.margin != 0) need(pw, "MARGEN", "producto.dbf");
  if (!problems->empty()) return false;
  prodCodvarWidth_ = pw.field(pf_.codvar).length;
  prodCodprodWidth_ = pw.field(pf_.codprod).length;

  // Listed fields: present in both files with the same type.
  for (const auto& name : list_) {
    int pi = pw.fieldIndex(name), ui = uw.fieldIndex(name);
    bool exact = pi >= 0 && pw.field(pi).name == name;
    if (!exact) problems->push_back("Campo \"" + name + "\" De La Lista No Existe En producto.dbf");
    if (ui < 0 || uw.field(ui).name != name)
      problems->push_back("Campo \"" + name + "\" De La Lista No Existe En quendal.dbf");
    else if (exact && pw.field(pi).type != uw.field(ui).type)
      problems->push_back("Campo " + name + " De Distinto Tipo En quendal.dbf Y producto.dbf");
  }
  // Every field an addition takes must be of the same type in both files.
  for (int i = 0; i < pw.fieldCount(); ++i) {
    const auto& f = pw.field(i);
    int ui = uw.fieldIndex(f.name);
    if (ui < 0 || skippedOnAddition(f.name)) continue;
    if (uw.field(ui).type != f.type) {
      if (isExactly(p_.AGREGA, "S"))
        problems->push_back("Campo " + f.name + " De Distinto Tipo En quendal.dbf Y producto.dbf");
      continue;
    }
    Copy kind = contains(f.name, "CODVARX") ? Copy::Codvarx : Copy::Plain;
    shared_.push_back({i, ui, kind});
  }
  for (int i = 0; i < pw.fieldCount(); ++i) {
    const auto& f = pw.field(i);
    bool inList = false;
    for (const auto& n : list_) inList = inList || n == f.name;
    if (!inList) continue;
    Copy kind = Copy::Plain;
    if (contains(f.name, "PREC_VTA")) kind = Copy::PrecVta;
    else if (f.name == "CODVAR") kind = Copy::Codvar;
    else if (contains(f.name, "CODVARX")) kind = Copy::Codvarx;
    listed_.push_back({i, uw.fieldIndex(f.name), kind});
  }

  // Exclusion conditions: each must compile over the product master and give
  // a logical result; a blank product (end of table) is the trial.
  ctx().areas().select(prodArea_);
  uint32_t keep = pw.recno();
  pw.go(pw.reccount() + 1);
  for (const auto& t : exclusionTexts_) {
    try {
      auto e = tables::compileExpression(t, ctx(), prodArea_);
      (void)e->test(ctx());
      exclusions_.push_back(std::move(e));
    } catch (const tables::RuntimeError& err) {
      problems->push_back(CP("Exclusión Inválida En quendalp.dbf: ") + t);
    }
  }
  pw.go(keep);
  return problems->empty();
}

int Run::main() {
  tables::Frame frame("QUENDALP");
  dazad::applyStartupProfile("quendalp");
  if (args_.empty()) {
    showHelp();
    return kDone;
  }
  p_ = fromArguments(args_);
  frame.line(3);
  if (!glue::fileExists("quendal.dbf")) return missingUpdateFile();

  filtCbx_ = tables::upperCp850(dazad::GET_INI("filt_cbx_alp", "0", "N"));
  actuVtaP_ = dazad::GET_INI("actu_vta_p", "0", "N");
  vddr_ = operatorCode(p_.SOLO_V_C);
  ctx().memvars.makePublic("VDDR").setNumber(vddr_);
  ctx().memvars.find("VDDR")->setNumber(vddr_);

  frame.line(6);
  if (!loadExclusionTexts())
    return stop({CP("No Se Pudo Abrir quendalp.dbf (Exclusiones), No Se Hizo Nada!")}, kAbandoned);

  frame.line(7);
  if (wantsForm(p_)) {
    if (!fillInForm()) {
      scr::clearScreen();
      scr::writeAt(0, 0, "No Se Hizo Nada!");
      scr::setCursorPos(1, 0);
      return kAbandoned;
    }
  }
  normalise(p_);
  list_ = splitFieldList(p_.CUAL);
  rubro_ = rubro(p_);
  auto key = keyName(p_);
  if (!key)
    return stop({"Indice \"" + p_.INDICE + "\" Desconocido: Debe Ser CODIGO, CODPROD o CODVAR",
                 "No Se Hizo Nada!"},
                kRefused);
  key_ = *key;

  // The run's settings as dynamic variables, visible to the exclusion
  // conditions like any other variable of the program.
  auto& mv = ctx().memvars;
  mv.makePrivate("FOP", Value::text(p_.FOP));
  mv.makePrivate("CUAL", Value::text(p_.CUAL));
  mv.makePrivate("INDICE", Value::text(p_.INDICE));
  mv.makePrivate("MARGEN22", Value::number(p_.margin));

  frame.line(9);
  tables::eraseFile(ctx(), "log_apap.txt");
  writeHeader();

  frame.line(12);
  std::string fecha = tables::upperCp850(tables::rtrim(tables::ltrim(
      std::getenv("ARCH_FECHA") ? std::getenv("ARCH_FECHA") : "")));
  if (fecha.empty()) fecha = "FEC_SYS";
  ctx().memvars.makePublic("ARCH_FECHA").setText(fecha);
  ctx().memvars.find("ARCH_FECHA")->setText(fecha);

  frame.line(13);
  auto abandoned = [&](const char* file) {
    report(std::string("Apertura abandonada|") + file);
    return stop({std::string("No Se Pudo Abrir ") + file + ", No Se Hizo Nada!"}, kAbandoned);
  };
  if (glue::fileExists("recien.dbf")) {
    if (!openTable("recien", "recien2", &recienArea_)) return abandoned("recien.dbf");
    glue::addBag("recien");
  }
  if (glue::fileExists("uxls2dbf.dbf")) {
    if (!openTable("uxls2dbf", "", &uxlsArea_)) return abandoned("uxls2dbf.dbf");
    glue::addBag("uxls2dbf");
  }
  if (!openTable("producto", "", &prodArea_)) return abandoned("producto.dbf");
  glue::addBag("producto");
  prod().setOrder(tables::lowerCp850(key_));

  frame.line(14);
  ctx().areas().select(0);
  if (!glue::open("quendal", "", tables::OpenMode::Exclusive)) {
    report("quendal.dbf en uso por otro usuario|nada cambiado");
    return stop({"quendal.dbf En Uso Por Otro Usuario, No Se Hizo Nada!"}, kRefused);
  }
  updArea_ = ctx().areas().selected();
  cbExists_ = glue::fileExists("cb.dbf");

  std::vector<std::string> problems;
  if (!checkBeforePass(&problems)) {
    for (const auto& pr : problems) report("Rechazado|" + pr);
    problems.push_back("No Se Hizo Nada!");
    return stop(problems, kRefused);
  }

  frame.line(15);
  updatePass();
  dazad::CERRARTODO();

  frame.line(16);
  if (beginsWith(p_.BAJAS, 'S') || beginsWith(p_.BAJAS, 'X')) deletionPass();

  showSummary();
  return kDone;
}

void Run::showSummary() {
  scr::setCursor(scr::Cursor::Normal);
  scr::clearScreen();
  int row = 0;
  for (const auto& l : summaryLines(c_)) scr::writeAt(row++, 0, l, kLightGreen);
  scr::setCursorPos(row, 0);
  dazad::TECLA_N(3);
  scr::setColour("");
}

// ---------------------------------------------------------------------------
// Update pass

bool Run::seekIn(int area, std::string_view tag, const Value& key) {
  WorkArea& wa = ctx().areas().area(area);
  if (!wa.setOrder(tag)) tables::fail("seek", wa.alias(), "no existe el tag " + std::string(tag));
  return wa.seek(key, false);
}

// Bar code lookup, steps (1) to (3).
bool Run::lookupBarcode(double barcode) {
  if (seekIn(prodArea_, "codvar", Value::text(tables::str(barcode, prodCodvarWidth_, 0))))
    return true;
  std::string digits(tables::ltrim(tables::str(barcode, 20, 0)));
  std::string padded = digits;
  padded.resize(size_t(std::max<int>(prodCodprodWidth_, int(digits.size()))), ' ');
  if (seekIn(prodArea_, "codprod", Value::text(padded))) return true;
  if (!cbExists_) return false;
  glue::KeepAlias keep;
  ctx().areas().select(0);
  double code = 0;
  if (dazad::NETUSE("cb")) {
    glue::addBag("cb");
    WorkArea& cb = ctx().areas().current();
    cb.setOrder("codbar");
    std::string k = digits;
    k.resize(14, ' ');
    cb.seek(Value::text(k), false);
    code = num(cb, cb.fieldIndex("CODIGO"));
    glue::close();
  }
  keep.restoreNow();
  if (code == 0) return false;
  return seekIn(prodArea_, "codigo", Value::text(tables::str(code, 7, 0)));
}

// Finds the product the current update record stands for. *identified is
// false when the record cannot name a product (it is then skipped).
bool Run::lookup(double, bool* identified) {
  WorkArea& uw = upd();
  *identified = true;
  matchedByManual_ = false;
  if (key_ == "CODIGO") {
    double codigo = num(uw, uf_.codigo), codigo2 = num(uw, uf_.codigo2);
    if (codigo2 > 0 && (codigo2 < 70000 || isExactly(p_.FUERZA_C2, "S"))) {
      if (codigo == 0) return *identified = false;
      matchedByManual_ = true;
      scr::writeAt(2, 15, "  CODIGO2", kYellow);
      return seekIn(prodArea_, "codigo2", Value::text(tables::str(codigo2, 7, 0)));
    }
    if (codigo == 0) return *identified = false;
    return seekIn(prodArea_, "codigo", Value::text(tables::str(codigo, 7, 0)));
  }
  if (key_ == "CODPROD") {
    std::string k = tables::upperCp850(tables::rtrim(text(uw, uf_.codprod)));
    if (k.empty()) return *identified = false;
    if (int(k.size()) < prodCodprodWidth_) k.resize(size_t(prodCodprodWidth_), ' ');
    return seekIn(prodArea_, "codprod", Value::text(k));
  }
  // CODVAR, with the optional second search by CODPROD read as a bar code.
  double bar = num(uw, uf_.codvar);
  bool tried = false;
  if (bar != 0) {
    tried = true;
    if (lookupBarcode(bar)) return true;
  }
  double second = tables::val(text(uw, uf_.codprod));
  if (isExactly(p_.BUSCA_DOBLE, "S") && second > 0) {
    ++c_.secondSearches;
    if (lookupBarcode(second)) return true;
    tried = true;
  }
  if (!tried) *identified = false;
  return false;
}

bool Run::excluded(std::string* why) {
  WorkArea& pw = prod();
  ctx().areas().select(prodArea_);
  for (const auto& e : exclusions_) {
    try {
      if (e->test(ctx())) return true;
    } catch (const tables::RuntimeError&) {
      // A condition that cannot be judged on this product protects it.
      *why = CP("exclusión no evaluable: ") + e->text();
      return true;
    }
  }
  if (isExactly(p_.NOTOCA, "S") && contains(tables::upperCp850(text(pw, pf_.codvarx)), "NOTOCAR"))
    return true;
  if (isExactly(p_.SI_CB_NO_ALFA, "S") && key_ == "CODVAR") {
    double c2 = num(pw, pf_.codigo2);
    if (c2 > 0 && c2 < 70000) return true;
  }
  return false;
}

void Run::journal(double codigo, const char* item, const Value& oldV, const Value& newV) {
  ctx().areas().select(prodArea_);
  dazad::IN_LOG_PRE(codigo, item, oldV, newV, vddr_);
  ctx().areas().select(prodArea_);
}

void Run::keepFormerBarcode(double oldBar) {
  glue::KeepAlias keep;
  ctx().areas().select(0);
  if (!dazad::NETUSE("cb")) return;
  glue::addBag("cb");
  WorkArea& cb = ctx().areas().current();
  cb.setOrder("codbar");
  std::string k(tables::ltrim(tables::str(oldBar, 20, 0)));
  std::string digits = k;
  k.resize(14, ' ');
  if (!cb.seek(Value::text(k), false)) {
    dazad::APENDIZAR();
    cb.put("CODIGO", Value::number(num(prod(), pf_.codigo)));
    cb.put("CODBAR", Value::text(digits));
    glue::unlock();
  }
  glue::close();
}

void Run::clearPending(double codigo) {
  glue::KeepAlias keep;
  ctx().areas().select(uxlsArea_);
  WorkArea& ux = ctx().areas().current();
  if (ux.seek(Value::text(tables::str(codigo, 7, 0)), false)) {
    dazad::RBLOQUEO2();
    ops::setDeleted(ux, true);
    ux.put("CODIGO", Value::number(0));
    ux.put("LISTA", Value::text(""));
    glue::unlock();
  }
}

void Run::takeFound() {
  WorkArea& pw = prod();
  WorkArea& uw = upd();
  std::string why;
  if (excluded(&why)) {
    if (!why.empty()) report("Excluido|" + tables::str(num(pw, pf_.codigo), 7, 0) + "|" + why);
    return;
  }
  // The product is locked before its values are read, so the journal's old
  // values are those the write replaces.
  ctx().areas().select(prodArea_);
  dazad::RBLOQUEO2();
  why.clear();
  if (excluded(&why)) {
    if (!why.empty()) report("Excluido|" + tables::str(num(pw, pf_.codigo), 7, 0) + "|" + why);
    glue::unlock();
    return;
  }
  ++c_.taken;
  scr::writeAt(12, 30, "Enc / Mod:    " + count6(c_.taken));

  double codigo = num(pw, pf_.codigo);
  double oldPrice = num(pw, pf_.precVta), newPrice = num(uw, uf_.precVta);
  double oldCost = num(pw, pf_.costo), newCost = num(uw, uf_.costo);
  std::string oldOffer = offerText(text(pw, pf_.color), num(pw, pf_.oferta1));
  std::string newOffer = offerText(text(uw, uf_.color), num(uw, uf_.oferta1));
  bool nopp = contains(text(pw, pf_.codvarx), "NOPP");
  bool listsPrice = contains(p_.CUAL, "PREC_VTA");
  bool listsCost = contains(p_.CUAL, "COSTO");
  double priceWritten = newPrice;  // what the field copy puts into PREC_VTA

  if (isExactly(p_.VIE_A_PUB, "S") && listsPrice &&
      labRuleZeroesPrice(actuVtaP_, dazad::STR_0(std::string_view(text(pw, pf_.labora)), 4)))
    newPrice = 0;
  if (isExactly(p_.SOLOCOSTOMAYOR, "S") && listsCost && rubro_ == 'P' &&
      compareAmounts(newCost, oldCost) < 0 && newPrice == 0) {
    glue::unlock();
    return;
  }
  if (recienArea_ && rubro_ == 'P' && key_ == "CODVAR" && newPrice == 0) {
    ctx().areas().select(recienArea_);
    WorkArea& rw = ctx().areas().current();
    if (rw.seek(Value::text(tables::str(codigo, 7, 0)), false)) {
      ctx().areas().select(prodArea_);
      glue::unlock();
      return;
    }
    dazad::APENDIZAR();
    rw.put("CODIGO", Value::number(codigo));
    ctx().areas().select(prodArea_);
  }

  bool writes = isExactly(p_.SOLO_V_C, "N");
  if (writes) {
    for (const auto& s : listed_) {
      switch (s.kind) {
        case Copy::PrecVta:
          if (nopp) continue;
          break;
        case Copy::Codvar: {
          double oldBar = num(pw, s.prod), newBar = num(uw, s.upd);
          if (oldBar != newBar && oldBar != 0 && newBar != 0 && cbExists_) keepFormerBarcode(oldBar);
          break;
        }
        case Copy::Codvarx:
          pw.put(s.prod, Value::text(filterCodvarx(text(uw, s.upd), filtCbx_ == "S")));
          continue;
        case Copy::Plain:
          break;
      }
      pw.put(s.prod, uw.get(s.upd));
    }
    if (p_.margin < 0 && num(pw, pf_.margen) == 0)
      pw.put(pf_.margen, Value::number(std::fabs(p_.margin)));
  }

  if (isExactly(p_.AL_LP, "S")) {
    if (listsPrice && !nopp && compareAmounts(oldPrice, priceWritten) != 0)
      journal(codigo, "VENTA", Value::number(oldPrice), Value::number(priceWritten));
    if (listsCost && compareAmounts(oldCost, newCost) != 0)
      journal(codigo, "COSTO", Value::number(oldCost), Value::number(newCost));
    if (contains(p_.CUAL, "OFERTA1") && oldOffer != newOffer)
      journal(codigo, "OFERTA1", Value::text(oldOffer), Value::text(newOffer));
  }

  if (writes && isExactly(p_.BAJAS_LO, "S")) {
    if (uw.deleted()) {
      if (num(pw, pf_.stReal) <= 0) ops::setDeleted(pw, true);
    } else if (pw.deleted()) {
      ops::setDeleted(pw, false);
    }
  }
  ctx().areas().select(prodArea_);
  glue::unlock();
  if (uxlsArea_) clearPending(codigo);
}

double Run::nextCode() {
  prod().setOrder("codigo");
  do {
    nextFree_ -= 1;
  } while (prod().seek(Value::text(tables::str(nextFree_, 7, 0)), false));
  return nextFree_;
}

void Run::addProduct(bool byManualCode) {
  WorkArea& pw = prod();
  WorkArea& uw = upd();
  double recCode = num(uw, uf_.codigo);
  // A record matched by manual code and not found would be added with its
  // own code; when a product already has that code the addition would make
  // two products of one code, so it is refused and reported.
  if (byManualCode && seekIn(prodArea_, "codigo", Value::text(tables::str(recCode, 7, 0)))) {
    report("No agregado|" + tables::str(recCode, 7, 0) + CP("|código ya usado por otro producto"));
    return;
  }
  ++c_.added;
  scr::writeAt(13, 30, "Agregados:    " + count6(c_.added));
  double newPrice = num(uw, uf_.precVta), newCost = num(uw, uf_.costo);
  double journalCode = recCode;
  ctx().areas().select(prodArea_);
  if (isExactly(p_.SOLO_V_C, "N")) {
    std::optional<double> code;
    if (key_ != "CODIGO") code = nextCode();
    dazad::APENDIZAR();
    for (const auto& s : shared_) {
      if (s.kind == Copy::Codvarx)
        pw.put(s.prod, Value::text(filterCodvarx(text(uw, s.upd), filtCbx_ == "S")));
      else
        pw.put(s.prod, uw.get(s.upd));
    }
    if (p_.margin != 0) pw.put(pf_.margen, Value::number(std::fabs(p_.margin)));
    if (code) {
      pw.put(pf_.codigo, Value::number(*code));
      journalCode = *code;
    }
    if (pf_.fecAlta >= 0 && pw.field(pf_.fecAlta).type == 'D') pw.put(pf_.fecAlta, Value::date(dazad::clock().today()));
  }
  if (isExactly(p_.AL_LP, "S")) {
    if (contains(p_.CUAL, "PREC_VTA") && compareAmounts(0, newPrice) != 0)
      journal(journalCode, "VENTA", Value::number(0), Value::number(newPrice));
    if (contains(p_.CUAL, "COSTO") && compareAmounts(0, newCost) != 0)
      journal(journalCode, "COSTO", Value::number(0), Value::number(newCost));
  }
  ctx().areas().select(prodArea_);
  glue::unlock();
}

void Run::updatePass() {
  tables::Frame frame("ACTUALIZA");
  WorkArea& uw = upd();
  ctx().areas().select(updArea_);
  if (beginsWith(p_.VIE_A_PUB, 'S') && contains(p_.CUAL, "PREC_VTA")) {
    for (uw.goTop(); !uw.eof(); uw.skip()) {
      uw.put(uf_.precVta, uw.get(uf_.stViejo));
      uw.put(uf_.stViejo, Value::number(0));
    }
    glue::commit();
  }
  ctx().settings.exact = true;
  for (uw.goTop(); !uw.eof(); uw.skip()) {
    frame.line(1);
    if (rubro_ && tables::rtrim(text(uw, uf_.prefijo)) != std::string(1, rubro_)) continue;
    bool identified = true;
    bool found = lookup(0, &identified);
    if (!identified) {
      report("Registro " + std::to_string(uw.recno()) + " de quendal.dbf sin " +
             (key_ == "CODIGO" ? std::string("CODIGO") : key_) + "|omitido");
      continue;
    }
    ++c_.examined;
    scr::writeAt(11, 30, "Recorridos:   " + count6(c_.examined));
    scr::writeAt(11, 51, "Dobles Busq.: " + count6(c_.secondSearches));
    frame.line(2);
    if (found)
      takeFound();
    else if (isExactly(p_.AGREGA, "S"))
      addProduct(matchedByManual_);
    ctx().areas().select(prodArea_);
    glue::unlock();
    ctx().areas().select(updArea_);
  }
  ctx().settings.exact = false;
}

// ---------------------------------------------------------------------------
// Deletion pass

void Run::deletionPass() {
  tables::Frame frame("BAJAS");
  auto isRubro = [&](WorkArea& wa, int prefijo) {
    return !rubro_ || tables::rtrim(text(wa, prefijo)) == std::string(1, rubro_);
  };
  int qa = 0, pa = 0;
  if (!openTable("quendal", "", &qa)) {
    report("Apertura abandonada|quendal.dbf|bajas no procesadas");
    dazad::CERRARTODO();
    return;
  }
  WorkArea& qw = ctx().areas().area(qa);
  int qPrefijo = qw.fieldIndex("PREFIJO");
  long updates = 0;
  for (qw.goTop(); !qw.eof(); qw.skip())
    if (isRubro(qw, qPrefijo)) ++updates;
  std::string forText = rubro_ ? std::string("PREFIJO = \"") + rubro_ + "\"" : std::string();
  ops::indexOn(qw, "codigo", "codigo", "quendal", forText);

  if (!openTable("producto", "", &pa)) {
    report("Apertura abandonada|producto.dbf|bajas no procesadas");
    dazad::CERRARTODO();
    return;
  }
  glue::addBag("producto");
  WorkArea& pw = ctx().areas().area(pa);
  pw.setOrder(1);
  Fields f = locate(pw);
  long products = 0;
  for (pw.goTop(); !pw.eof(); pw.skip())
    if (isRubro(pw, f.prefijo)) ++products;

  if (needsSafetyQuestion(products, updates)) {
    if (!dazad::CARTEL_1G_yes(safetyQuestion(products, updates)) ||
        !dazad::CARTEL_1G_yes("Esta Seguro?")) {
      dazad::CERRARTODO();
      return;
    }
  }
  bool force = beginsWith(p_.BAJAS, 'X');
  ctx().areas().select(pa);
  for (pw.goTop(); !pw.eof(); pw.skip()) {
    if (!isRubro(pw, f.prefijo)) continue;
    ++c_.walkedB;
    double codigo = num(pw, f.codigo);
    if (!qw.seek(Value::number(codigo), false) && (force || num(pw, f.stReal) <= 0)) {
      if (glue::lockRecord()) {
        // Read again under the lock: a terminal may have sold or restocked it.
        if (force || num(pw, f.stReal) <= 0) {
          dazad::PUTLOGTXT("log_baja.txt",
                           deletionLogLine(tables::dtoc(dazad::clock().today(), ctx().settings.dateStyle),
                                           dazad::timeText(), text(pw, f.descrip), codigo,
                                           num(pw, f.stReal), num(pw, f.precVta), text(pw, f.labora)));
          ops::setDeleted(pw, true);
          ++c_.deletedB;
        }
        glue::unlock();
      } else {
        report("Baja no hecha|" + tables::str(codigo, 7, 0) + "|producto en uso por otro usuario");
      }
    }
    scr::writeAt(14, 30, "Recorridos(B):" + count6(c_.walkedB), kYellow);
    scr::writeAt(15, 30, "Borrados(B):  " + count6(c_.deletedB), kYellow);
  }
  dazad::CERRARTODO();
}

}  // namespace

int runQuendalp(const std::vector<std::string>& args) {
  Run run(args);
  return run.main();
}

}  // namespace quendalp
