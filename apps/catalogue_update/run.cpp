#include "apps/catalogue_update/run.h"

#include <cmath>
#include <cstdlib>
#include <optional>

#include "apps/catalogue_update/params.h"
#include "apps/catalogue_update/rules.h"
#include "apps/catalogue_update/table_ops.h"
#include "console/console.h"
#include "console/form.h"
#include "tables/context.h"
#include "tables/expression.h"
#include "tables/file_services.h"
#include "tables/work_area.h"
#include "tables/xbase_text.h"
#include "toollib/clock.h"
#include "toollib/dialogs.h"
#include "toollib/field_fit.h"
#include "toollib/ini.h"
#include "toollib/keywait.h"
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

// The library's routines (NETUSE, RBLOQUEO2, APENDIZAR, IN_LOG_PRE) work on
// the current area: this makes `wa` the current one for such a call.
void makeCurrent(WorkArea& wa) { ctx().areas().select(wa.number()); }

// The first free area, made current for an open of the library's (NETUSE).
WorkArea& freeArea() {
  ctx().areas().select(0);
  return ctx().areas().current();
}

// How one product field is filled from the update file.
enum class Copy { Plain, Codvarx, Codvar, PrecVta };
struct CopyStep {
  int prod;
  int upd;
  Copy kind;
};

// The values one found product and its update record stand for, read under
// the product's lock.
struct FoundValues {
  double codigo = 0;  // the product's code: the journal's
  double oldPrice = 0, newPrice = 0, priceWritten = 0;
  double oldCost = 0, newCost = 0;
  double oldOffer1 = 0, newOffer1 = 0;
  std::string oldOffer, newOffer;  // kind character + amount, as the journal takes them
  bool nopp = false;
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
  int refuse();
  void report(const std::string& event);
  WorkArea* openTable(std::string_view file);
  WorkArea* openForCheck(std::string_view file, std::string_view alias = {});
  bool addBagForCheck(WorkArea& wa, std::string_view name);
  void needField(const WorkArea& wa, const char* name, const char* types, const char* file,
                 bool required);
  bool openTables();
  void checkBeforePass();
  void checkJournal();
  void checkCb();
  void showSummary();

  // ---- update pass ----
  void updatePass();
  bool lookup(bool* identified);
  bool seekIn(WorkArea& wa, std::string_view tag, const Value& key);
  bool lookupBarcode(double barcode);
  bool excluded(WorkArea& pw, std::string* why);
  void takeFound(WorkArea& pw, WorkArea& uw);
  FoundValues readFound();
  std::string misfitFound(const FoundValues& v);
  std::string misfitAddition(std::optional<double> code, double journalCode, double newPrice,
                             double newCost);
  std::string journalMisfit(const char* field, const Value& v) const;
  Value copiedValue(const CopyStep& s);
  bool recentRuleApplies(double newPrice) const;
  double codeAfterCopy();
  void skipped(const std::string& what, const std::string& why);
  void addProduct(WorkArea& pw, WorkArea& uw, bool byManualCode);
  double nextCode();
  void keepFormerBarcode(double oldBar, double codigo);
  void clearPending(WorkArea& ux, double codigo);
  void journal(WorkArea& pw, double codigo, const char* item, const Value& oldV, const Value& newV);

  // ---- deletion pass ----
  void deletionPass();

  WorkArea& prod() { return ctx().areas().area(prodArea_); }
  WorkArea& upd() { return ctx().areas().area(updArea_); }
  WorkArea& recien() { return ctx().areas().area(recienArea_); }
  WorkArea& uxls() { return ctx().areas().area(uxlsArea_); }

  std::vector<std::string> args_;
  Params p_;
  int vddr_ = -2;
  std::string filtCbx_ = "N";
  std::string actuVtaP_ = "N";
  std::vector<std::string> list_;
  std::string key_;
  char rubro_ = 0;
  bool writes_ = true;     // parameter 9 exactly N: products are written
  bool journalOn_ = true;  // parameter 5 exactly S: the journal is written
  Counters c_;
  double nextFree_ = kFirstNegativeCode;
  std::vector<std::string> exclusionTexts_;
  std::vector<tables::ExpressionPtr> exclusions_;

  // What the checks before the pass found: problems refuse the run; a table
  // whose open the operator gave up (Esc on the notice) abandons it.
  std::vector<std::string> problems_;
  std::string abandoned_;

  int prodArea_ = 0, updArea_ = 0, recienArea_ = 0, uxlsArea_ = 0;
  bool cbExists_ = false;
  Fields pf_, uf_;
  std::vector<CopyStep> listed_;  // found products: listed fields in file order
  std::vector<CopyStep> shared_;  // new products: every shared field
  std::vector<tables::FieldDef> journalFields_;
  tables::FieldDef cbCodigo_, recienCodigo_;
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
  return kRefused;
}

int Run::stop(const std::vector<std::string>& lines, int code) {
  dazad::CERRARTODO();
  scr::setCursor(scr::Cursor::Normal);
  scr::clearScreen();
  // The last line ("No Se Hizo Nada!") always shows; problems beyond the
  // screen are left out.
  int row = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (row == scr::maxRow() - 1 && i + 1 < lines.size()) i = lines.size() - 1;
    scr::writeAt(row++, 0, lines[i].substr(0, 80), kAlarm);
  }
  scr::setColour("");
  scr::setCursorPos(row, 0);
  dazad::TECLA_N(3);
  return code;
}

int Run::refuse() {
  std::vector<std::string> lines = problems_;
  lines.push_back("No Se Hizo Nada!");
  return stop(lines, kRefused);
}

void Run::report(const std::string& event) {
  std::string line = tables::dtoc(dazad::clock().today(), ctx().settings.dateStyle) + "|" +
                     dazad::timeText() + "|" + event;
  dazad::PUTLOGTXT("log_apap.txt", line);
}

// Opens a table into a free area (the library's open, retrying while another
// program holds it). Null when the operator gave up.
WorkArea* Run::openTable(std::string_view file) {
  WorkArea& wa = freeArea();
  if (!dazad::NETUSE(file)) return nullptr;
  return &wa;
}

// Opens a table into a free area for a look before anything is changed.
// Null when it cannot be used: the operator gave up its open (abandoned_),
// or it is damaged (a problem: nothing has been changed yet, so the run is
// refused rather than stopped with a run-time error).
WorkArea* Run::openForCheck(std::string_view file, std::string_view alias) {
  WorkArea& wa = freeArea();
  try {
    if (!dazad::NETUSE(file, alias)) {
      abandoned_ = tables::withDefaultExtension(file, ".dbf");
      return nullptr;
    }
  } catch (const tables::RuntimeError& e) {
    try {
      wa.close();
    } catch (const tables::RuntimeError&) {
    }
    problems_.push_back("No Se Puede Abrir " + tables::withDefaultExtension(file, ".dbf") + ": " +
                        e.detail());
    return nullptr;
  }
  return &wa;
}

// Attaches the index file `name` (.cdx) to the table in `wa`; a missing or
// damaged one is a problem.
bool Run::addBagForCheck(WorkArea& wa, std::string_view name) {
  std::string bag = tables::withDefaultExtension(name, ".cdx");
  if (!glue::fileExists(bag)) {
    problems_.push_back("Falta " + bag + CP(", El Índice De ") + wa.alias());
    return false;
  }
  try {
    makeCurrent(wa);
    glue::addBag(bag);
  } catch (const tables::RuntimeError& e) {
    problems_.push_back("No Se Puede Abrir " + bag + ": " + e.detail());
    return false;
  }
  return true;
}

// Notes a problem when the table in `wa` lacks the field (when required) or
// has it of a type other than `types` ("NF" numbers, "C" text, "CM" text or
// memo, "D" date): a field read by name must be what the run takes it for.
void Run::needField(const WorkArea& wa, const char* name, const char* types, const char* file,
                    bool required) {
  int i = wa.fieldIndex(name);
  if (i < 0) {
    if (required) problems_.push_back(std::string("Falta El Campo ") + name + " En " + file);
    return;
  }
  char t = wa.field(i).type;
  if (std::string_view(types).find(t) != std::string_view::npos) return;
  const char* want = types[0] == 'N' ? "Numérico" : types[0] == 'D' ? "De Fecha" : "De Texto";
  problems_.push_back(std::string("Campo ") + name + " De " + file + " Es De Tipo " +
                      std::string(1, t) + ": Debe Ser " + CP(want));
}

// The exclusion list. A list whose fields are not ACTIVA and EXCLUSION (a
// misnamed field, say) would protect nothing: the run is refused.
bool Run::loadExclusionTexts() {
  if (!usesExclusionList(p_) || !glue::fileExists("quendalp.dbf")) return true;
  glue::KeepAlias keep;
  WorkArea* list = openForCheck("quendalp");
  if (!list) return false;
  WorkArea& wa = *list;
  size_t before = problems_.size();
  needField(wa, "ACTIVA", "CM", "quendalp.dbf", true);
  needField(wa, "EXCLUSION", "CM", "quendalp.dbf", true);
  if (problems_.size() > before) {
    problems_.push_back(CP("Sin Ese Campo Las Exclusiones De quendalp.dbf No Protegerían Nada"));
    wa.close();
    return false;
  }
  int activa = wa.fieldIndex("ACTIVA"), exclusion = wa.fieldIndex("EXCLUSION");
  std::vector<ExclusionEntry> entries;
  // Only the first kMaxExclusions active entries count; reading stops there.
  size_t kept = 0;
  for (wa.goTop(); !wa.eof() && kept < size_t(kMaxExclusions); wa.skip()) {
    entries.push_back({text(wa, activa), text(wa, exclusion)});
    kept += collectExclusions({entries.back()}).size();
  }
  wa.close();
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
      {"11: No Tocar Productos Del Manual Si Actualizo Por CODVAR", "SI_CB_NO_ALFA",
       &p_.SI_CB_NO_ALFA},
      {"12: Usar Codigo2 aunque no sea AB", "FUERZA_C2", &p_.FUERZA_C2},
  };
  for (const auto& o : options)
    vars[o.name] = Value::text(o.value->empty() ? std::string(" ") : *o.value);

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
      form.labelled(row++, 0,
                    "10: Margen, Para Altas De Perfu, si (-) corrige los que estan en cero tambien",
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

// The tables of the update pass: the satellites the run uses, the product
// master with its index, the update file for this program alone. False when
// an open was given up (abandoned_); a missing index file or field is noted
// in problems_ and the run goes on checking.
bool Run::openTables() {
  // The recent list only serves perfumery runs by bar code.
  if (rubro_ == 'P' && key_ == "CODVAR" && glue::fileExists("recien.dbf")) {
    WorkArea* rw = openForCheck("recien", "recien2");
    if (!rw) {
      if (!abandoned_.empty()) return false;
    } else {
      recienArea_ = rw->number();
      if (addBagForCheck(*rw, "recien")) {
        needField(*rw, "CODIGO", "NF", "recien.dbf", true);
        int i = rw->fieldIndex("CODIGO");
        if (i >= 0) recienCodigo_ = rw->field(i);
      }
    }
  }
  if (glue::fileExists("uxls2dbf.dbf")) {
    WorkArea* ux = openForCheck("uxls2dbf");
    if (!ux) {
      if (!abandoned_.empty()) return false;
    } else {
      uxlsArea_ = ux->number();
      if (addBagForCheck(*ux, "uxls2dbf")) {
        needField(*ux, "CODIGO", "NF", "uxls2dbf.dbf", true);
        needField(*ux, "LISTA", "C", "uxls2dbf.dbf", true);
      }
    }
  }
  WorkArea* pw = openForCheck("producto");
  if (!pw) return abandoned_.empty();
  prodArea_ = pw->number();
  if (addBagForCheck(*pw, "producto")) {
    // The tags the lookups and NEXT_COD seek in.
    std::vector<const char*> tags = {"codigo"};
    if (key_ == "CODIGO") tags.push_back("codigo2");
    if (key_ != "CODIGO") tags.push_back("codprod");
    if (key_ == "CODVAR") tags.push_back("codvar");
    for (const char* t : tags)
      if (!prod().setOrder(t))
        problems_.push_back(std::string("Falta El Tag ") + t + " En producto.cdx");
    prod().setOrder(tables::lowerCp850(key_));
  }

  WorkArea& uw = freeArea();
  try {
    if (!glue::open("quendal", "", tables::OpenMode::Exclusive)) {
      abandoned_ = "quendal.dbf";
      return false;
    }
  } catch (const tables::RuntimeError& e) {
    problems_.push_back("No Se Puede Abrir quendal.dbf: " + e.detail());
    return true;
  }
  updArea_ = uw.number();
  return true;
}

// Everything that would make the pass stop half-way or change products the
// operator meant to protect is found here, before the first change. Values
// of single records are checked as each record comes (misfitFound,
// misfitAddition): such a record is skipped, the run goes on.
void Run::checkBeforePass() {
  if (!prodArea_ || !updArea_ || !prod().used()) return;
  WorkArea& pw = prod();
  WorkArea& uw = upd();
  pf_ = locate(pw);
  uf_ = locate(uw);
  size_t before = problems_.size();
  // Fields read by name, of the type they are read as.
  for (const char* f : {"CODIGO", "CODIGO2", "CODVAR", "ST_REAL", "PREC_VTA", "COSTO", "OFERTA1"})
    needField(pw, f, "NF", "producto.dbf", true);
  for (const char* f : {"CODPROD", "PREFIJO", "CODVARX", "LABORA", "COLOR"})
    needField(pw, f, "C", "producto.dbf", true);
  needField(pw, "MARGEN", "NF", "producto.dbf", p_.margin != 0);
  needField(pw, "DESCRIP", "C", "producto.dbf", false);
  // The update file needs the fields that name a product for the chosen
  // key; the others it may lack are read as blank (a listed one is checked
  // below).
  needField(uw, "CODIGO", "NF", "quendal.dbf", true);
  needField(uw, "PREFIJO", "C", "quendal.dbf", rubro_ != 0);
  needField(uw, "CODIGO2", "NF", "quendal.dbf", key_ == "CODIGO");
  needField(uw, "CODPROD", "C", "quendal.dbf",
            key_ == "CODPROD" || (key_ == "CODVAR" && isExactly(p_.BUSCA_DOBLE, "S")));
  needField(uw, "CODVAR", "NF", "quendal.dbf", key_ == "CODVAR");
  bool stViejoToPrice = beginsWith(p_.VIE_A_PUB, 'S') && contains(p_.CUAL, "PREC_VTA");
  needField(uw, "ST_VIEJO", "NF", "quendal.dbf", stViejoToPrice);
  needField(uw, "PREC_VTA", "NF", "quendal.dbf", stViejoToPrice);
  for (const char* f : {"COSTO", "OFERTA1"}) needField(uw, f, "NF", "quendal.dbf", false);
  for (const char* f : {"COLOR", "CODVARX"}) needField(uw, f, "C", "quendal.dbf", false);
  if (problems_.size() > before) return;
  prodCodvarWidth_ = pw.field(pf_.codvar).length;
  prodCodprodWidth_ = pw.field(pf_.codprod).length;

  // Listed fields: present in both files with the same type.
  for (const auto& name : list_) {
    int pi = pw.fieldIndex(name), ui = uw.fieldIndex(name);
    bool exact = pi >= 0 && pw.field(pi).name == name;
    if (!exact) problems_.push_back("Campo \"" + name + "\" De La Lista No Existe En producto.dbf");
    if (ui < 0 || uw.field(ui).name != name)
      problems_.push_back("Campo \"" + name + "\" De La Lista No Existe En quendal.dbf");
    else if (exact && pw.field(pi).type != uw.field(ui).type)
      problems_.push_back("Campo " + name + " De Distinto Tipo En quendal.dbf Y producto.dbf");
  }
  // Every field an addition takes must be of the same type in both files.
  for (int i = 0; i < pw.fieldCount(); ++i) {
    const auto& f = pw.field(i);
    int ui = uw.fieldIndex(f.name);
    if (ui < 0 || skippedOnAddition(f.name)) continue;
    if (uw.field(ui).type != f.type) {
      if (isExactly(p_.AGREGA, "S"))
        problems_.push_back("Campo " + f.name + " De Distinto Tipo En quendal.dbf Y producto.dbf");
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
    if (contains(f.name, "PREC_VTA"))
      kind = Copy::PrecVta;
    else if (f.name == "CODVAR")
      kind = Copy::Codvar;
    else if (contains(f.name, "CODVARX"))
      kind = Copy::Codvarx;
    listed_.push_back({i, uw.fieldIndex(f.name), kind});
  }

  // The margin of parameter 10 goes into products as it is.
  if (p_.margin != 0) {
    std::string bad = dazad::misfit(pw.field(pf_.margen), Value::number(std::fabs(p_.margin)));
    if (!bad.empty()) problems_.push_back(CP("Margen (Parámetro 10): producto.dbf ") + bad);
  }
  // Parameter 14 rewrites the update file's PREC_VTA from ST_VIEJO before the
  // pass: every record's ST_VIEJO must fit it.
  if (stViejoToPrice && uf_.precVta >= 0) {
    const auto& price = uw.field(uf_.precVta);
    for (uw.goTop(); !uw.eof(); uw.skip()) {
      std::string bad = dazad::misfit(price, uw.get(uf_.stViejo));
      if (!bad.empty()) {
        problems_.push_back("ST_VIEJO Del Registro " + std::to_string(uw.recno()) +
                            " De quendal.dbf: " + bad);
        break;
      }
    }
    uw.goTop();
  }

  // Exclusion conditions: each must compile over the product master and give
  // a logical result; a blank product (end of table) is the trial.
  makeCurrent(pw);
  uint32_t keep = pw.recno();
  pw.go(pw.reccount() + 1);
  for (const auto& t : exclusionTexts_) {
    try {
      auto e = tables::compileExpression(t, ctx(), prodArea_);
      (void)e->test(ctx());
      exclusions_.push_back(std::move(e));
    } catch (const tables::RuntimeError& err) {
      problems_.push_back(CP("Exclusión Inválida En quendalp.dbf: ") + t);
    }
  }
  pw.go(keep);

  if (journalOn_) checkJournal();
  if (!abandoned_.empty()) return;
  checkCb();
}

// The journal's entries are whole only when the business date can be read
// and log_pre.dbf holds every field an entry of this run writes.
void Run::checkJournal() {
  glue::KeepAlias keep;
  dazad::DateTableRead date = dazad::readDateTable();
  std::string dateFile =
      tables::withDefaultExtension(dazad::ctxText("ARCH_FECHA", "FEC_SYS"), ".dbf");
  if (date.abandoned) {
    abandoned_ = dateFile;
    return;
  }
  if (!date.date)
    problems_.push_back("No Se Puede Leer La Fecha Del Sistema: " + date.why);
  else if (*date.date == tables::kEmptyDate)
    problems_.push_back(CP("La Fecha Del Sistema Está Vacía En ") + dateFile);
  // The journal writer stamps FEC_ACTU of the product it records.
  needField(prod(), "FEC_ACTU", "D", "producto.dbf", true);

  if (!glue::fileExists("log_pre.dbf")) {
    problems_.push_back("Falta log_pre.dbf (Registro De Cambios De Precios)");
    return;
  }
  WorkArea* journal = openForCheck("log_pre");
  if (!journal) return;
  WorkArea& wa = *journal;
  journalFields_ = wa.fields();
  for (const char* f : {"CODIGO", "VENDEDOR"}) needField(wa, f, "NF", "log_pre.dbf", true);
  needField(wa, "FECHA", "D", "log_pre.dbf", true);
  for (const char* f : {"HORA", "LISTA"}) needField(wa, f, "C", "log_pre.dbf", true);
  bool price = contains(p_.CUAL, "PREC_VTA"), cost = contains(p_.CUAL, "COSTO"),
       offer = contains(p_.CUAL, "OFERTA1");
  for (const char* f : {"VENTA_VIE", "VENTA_NUE"}) needField(wa, f, "NF", "log_pre.dbf", price);
  for (const char* f : {"COSTO_VIE", "COSTO_NUE"}) needField(wa, f, "NF", "log_pre.dbf", cost);
  for (const char* f : {"OFE1_VIE", "OFE1_NUE"}) needField(wa, f, "NF", "log_pre.dbf", offer);
  needField(wa, "DET", "C", "log_pre.dbf", offer);
  wa.close();
}

// cb.dbf, when present and used (the third bar-code lookup, or keeping the
// former bar code of a product whose CODVAR is copied), must come with its
// index and the fields it is read and written by.
void Run::checkCb() {
  cbExists_ = glue::fileExists("cb.dbf");
  bool copiesCodvar = false;
  for (const auto& s : listed_) copiesCodvar = copiesCodvar || s.kind == Copy::Codvar;
  if (!cbExists_ || !(key_ == "CODVAR" || (copiesCodvar && writes_))) return;
  glue::KeepAlias keep;
  WorkArea* table = openForCheck("cb");
  if (!table) return;
  WorkArea& cb = *table;
  if (addBagForCheck(cb, "cb") && !cb.setOrder("codbar"))
    problems_.push_back("Falta El Tag codbar En cb.cdx");
  needField(cb, "CODIGO", "NF", "cb.dbf", true);
  needField(cb, "CODBAR", "C", "cb.dbf", true);
  int i = cb.fieldIndex("CODIGO");
  if (i >= 0) cbCodigo_ = cb.field(i);
  cb.close();
}

int Run::main() {
  tables::Frame frame("QUENDALP");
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
  if (!loadExclusionTexts()) {
    if (!abandoned_.empty())
      return stop({CP("No Se Pudo Abrir quendalp.dbf (Exclusiones), No Se Hizo Nada!")},
                  kAbandoned);
    return refuse();
  }

  frame.line(7);
  if (wantsForm(p_)) {
    if (!fillInForm()) {
      scr::clearScreen();
      scr::writeAt(0, 0, "No Se Hizo Nada!");
      scr::setCursorPos(1, 0);
      return kDone;
    }
  }
  normalise(p_);
  list_ = splitFieldList(p_.CUAL);
  rubro_ = rubro(p_);
  writes_ = isExactly(p_.SOLO_V_C, "N");
  journalOn_ = isExactly(p_.AL_LP, "S");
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
  writeHeader();

  frame.line(12);
  std::string fecha = tables::upperCp850(
      tables::rtrim(tables::ltrim(std::getenv("ARCH_FECHA") ? std::getenv("ARCH_FECHA") : "")));
  if (fecha.empty()) fecha = "FEC_SYS";
  ctx().memvars.makePublic("ARCH_FECHA").setText(fecha);
  ctx().memvars.find("ARCH_FECHA")->setText(fecha);

  // Nothing is changed until every check has passed: a refused run leaves
  // every file as it was, log_apap.txt of the last run included.
  frame.line(13);
  if (openTables()) checkBeforePass();
  if (!abandoned_.empty())
    return stop({"No Se Pudo Abrir " + abandoned_ + " (En Uso Por Otro Usuario), No Se Hizo Nada!"},
                kAbandoned);
  if (!problems_.empty()) return refuse();

  frame.line(14);
  tables::eraseFile(ctx(), "log_apap.txt");

  frame.line(15);
  {
    // The journal stays open across the pass's entries (each still appended
    // under the append lock and written at once).
    dazad::PriceJournalKeptOpen keptOpen;
    updatePass();
  }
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

bool Run::seekIn(WorkArea& wa, std::string_view tag, const Value& key) {
  if (!wa.setOrder(tag)) tables::fail("seek", wa.alias(), "no existe el tag " + std::string(tag));
  return wa.seek(key, false);
}

// Bar code lookup, steps (1) to (3).
bool Run::lookupBarcode(double barcode) {
  if (seekIn(prod(), "codvar", Value::text(tables::str(barcode, prodCodvarWidth_, 0)))) return true;
  std::string digits(tables::ltrim(tables::str(barcode, 20, 0)));
  std::string padded = digits;
  padded.resize(size_t(std::max<int>(prodCodprodWidth_, int(digits.size()))), ' ');
  if (seekIn(prod(), "codprod", Value::text(padded))) return true;
  if (!cbExists_) return false;
  glue::KeepAlias keep;
  double code = 0;
  if (WorkArea* table = openTable("cb")) {
    WorkArea& cb = *table;
    glue::addBag("cb");
    cb.setOrder("codbar");
    std::string k = digits;
    k.resize(14, ' ');
    cb.seek(Value::text(k), false);
    code = num(cb, cb.fieldIndex("CODIGO"));
    cb.close();
  }
  keep.restoreNow();
  if (code == 0) return false;
  return seekIn(prod(), "codigo", Value::text(tables::str(code, 7, 0)));
}

// Finds the product the current update record stands for. *identified is
// false when the record cannot name a product (it is then skipped).
bool Run::lookup(bool* identified) {
  WorkArea& uw = upd();
  *identified = true;
  matchedByManual_ = false;
  if (key_ == "CODIGO") {
    double codigo = num(uw, uf_.codigo), codigo2 = num(uw, uf_.codigo2);
    if (codigo2 > 0 && (codigo2 < 70000 || isExactly(p_.FUERZA_C2, "S"))) {
      if (codigo == 0) return *identified = false;
      matchedByManual_ = true;
      scr::writeAt(2, 15, "  CODIGO2", kYellow);
      return seekIn(prod(), "codigo2", Value::text(tables::str(codigo2, 7, 0)));
    }
    if (codigo == 0) return *identified = false;
    return seekIn(prod(), "codigo", Value::text(tables::str(codigo, 7, 0)));
  }
  if (key_ == "CODPROD") {
    std::string k = tables::upperCp850(tables::rtrim(text(uw, uf_.codprod)));
    if (k.empty()) return *identified = false;
    if (int(k.size()) < prodCodprodWidth_) k.resize(size_t(prodCodprodWidth_), ' ');
    return seekIn(prod(), "codprod", Value::text(k));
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

// The exclusion conditions are judged on the product in `pw`, made current
// for them (a condition may name the current table's fields and state).
bool Run::excluded(WorkArea& pw, std::string* why) {
  makeCurrent(pw);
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

// The journal writer stamps the product it records: the one in `pw`.
void Run::journal(WorkArea& pw, double codigo, const char* item, const Value& oldV,
                  const Value& newV) {
  makeCurrent(pw);
  dazad::IN_LOG_PRE(codigo, item, oldV, newV, vddr_);
  makeCurrent(pw);
}

static std::string code7(double codigo) { return tables::str(codigo, 7, 0); }

// Keeps the product's former bar code in cb.dbf. Done before any field of
// the product is written: when the append gives up, the program ends with
// the product unchanged.
void Run::keepFormerBarcode(double oldBar, double codigo) {
  glue::KeepAlias keep;
  WorkArea* table = openTable("cb");
  if (!table) return;
  WorkArea& cb = *table;
  glue::addBag("cb");
  cb.setOrder("codbar");
  std::string k(tables::ltrim(tables::str(oldBar, 20, 0)));
  std::string digits = k;
  k.resize(14, ' ');
  if (!cb.seek(Value::text(k), false)) {
    dazad::APENDIZAR(CP("Código De Barras Anterior ") + digits + " Del Producto " + code7(codigo) +
                     CP(" En cb.dbf (El Producto Quedó Sin Cambios)"));
    cb.put("CODIGO", Value::number(codigo));
    cb.put("CODBAR", Value::text(digits));
    cb.unlock();
  }
  cb.close();
}

void Run::clearPending(WorkArea& ux, double codigo) {
  glue::KeepAlias keep;
  if (ux.seek(Value::text(code7(codigo)), false)) {
    makeCurrent(ux);
    dazad::RBLOQUEO2();
    ops::setDeleted(ux, true);
    ux.put("CODIGO", Value::number(0));
    ux.put("LISTA", Value::text(""));
    ux.unlock();
  }
}

// What a listed field of a found product receives.
Value Run::copiedValue(const CopyStep& s) {
  if (s.kind == Copy::Codvarx)
    return Value::text(filterCodvarx(text(upd(), s.upd), filtCbx_ == "S"));
  return upd().get(s.upd);
}

bool Run::recentRuleApplies(double newPrice) const {
  return recienArea_ && rubro_ == 'P' && key_ == "CODVAR" && newPrice == 0;
}

// The product's CODIGO at the moment the field walk reaches CODVAR: the
// record's when CODIGO is listed and comes first in the file.
double Run::codeAfterCopy() {
  for (const auto& s : listed_) {
    if (s.kind == Copy::Codvar) break;
    if (s.prod == pf_.codigo) return num(upd(), s.upd);
  }
  return num(prod(), pf_.codigo);
}

FoundValues Run::readFound() {
  WorkArea& pw = prod();
  WorkArea& uw = upd();
  FoundValues v;
  v.codigo = num(pw, pf_.codigo);
  v.oldPrice = num(pw, pf_.precVta);
  v.newPrice = v.priceWritten = num(uw, uf_.precVta);
  v.oldCost = num(pw, pf_.costo);
  v.newCost = num(uw, uf_.costo);
  v.oldOffer1 = num(pw, pf_.oferta1);
  v.newOffer1 = num(uw, uf_.oferta1);
  // Only an offer that is journaled is turned into its text.
  if (contains(p_.CUAL, "OFERTA1")) {
    v.oldOffer = offerText(text(pw, pf_.color), v.oldOffer1);
    v.newOffer = offerText(text(uw, uf_.color), v.newOffer1);
  }
  v.nopp = contains(text(pw, pf_.codvarx), "NOPP");
  if (isExactly(p_.VIE_A_PUB, "S") && contains(p_.CUAL, "PREC_VTA") &&
      labRuleZeroesPrice(actuVtaP_, dazad::STR_0(std::string_view(text(pw, pf_.labora)), 4)))
    v.newPrice = 0;
  return v;
}

std::string Run::journalMisfit(const char* field, const Value& v) const {
  for (const auto& f : journalFields_) {
    if (f.name != field) continue;
    std::string bad = dazad::misfit(f, v);
    return bad.empty() ? bad : "log_pre.dbf: " + bad;
  }
  return std::string("log_pre.dbf: falta el campo ") + field;
}

// The first value the found product's change would write that its field
// cannot hold (the product, cb.dbf, recien.dbf, the journal); empty when
// every one fits. Text is cut to its field and never refused.
std::string Run::misfitFound(const FoundValues& v) {
  WorkArea& pw = prod();
  WorkArea& uw = upd();
  if (writes_) {
    for (const auto& s : listed_) {
      if (s.kind == Copy::PrecVta && v.nopp) continue;
      std::string bad = dazad::misfit(pw.field(s.prod), copiedValue(s));
      if (!bad.empty()) return "producto.dbf: " + bad;
      if (s.kind == Copy::Codvar && cbExists_) {
        double oldBar = num(pw, s.prod), newBar = num(uw, s.upd);
        if (oldBar != newBar && oldBar != 0 && newBar != 0) {
          bad = dazad::misfit(cbCodigo_, Value::number(codeAfterCopy()));
          if (!bad.empty()) return "cb.dbf: " + bad;
        }
      }
    }
  }
  if (recentRuleApplies(v.newPrice)) {
    std::string bad = dazad::misfit(recienCodigo_, Value::number(v.codigo));
    if (!bad.empty()) return "recien.dbf: " + bad;
  }
  if (!journalOn_) return {};
  std::string bad;
  auto entry = [&](const char* vie, double o, const char* nue, double n) {
    for (auto [field, value] :
         {std::pair{"CODIGO", v.codigo}, std::pair{vie, o}, std::pair{nue, n}})
      if (bad.empty()) bad = journalMisfit(field, Value::number(value));
  };
  if (contains(p_.CUAL, "PREC_VTA") && !v.nopp && compareAmounts(v.oldPrice, v.priceWritten) != 0)
    entry("VENTA_VIE", v.oldPrice, "VENTA_NUE", v.priceWritten);
  if (contains(p_.CUAL, "COSTO") && compareAmounts(v.oldCost, v.newCost) != 0)
    entry("COSTO_VIE", v.oldCost, "COSTO_NUE", v.newCost);
  if (contains(p_.CUAL, "OFERTA1")) {
    // The offer travels as text of 9 characters with 2 decimals: an amount
    // wider than that would reach the journal as asterisks.
    static const tables::FieldDef kOfferText{"OFERTA1", 'N', 9, 2, 0};
    for (double amount : {v.oldOffer1, v.newOffer1}) {
      std::string b = dazad::misfit(kOfferText, Value::number(amount));
      if (bad.empty() && !b.empty()) bad = "log_pre.dbf: " + b;
    }
    if (v.oldOffer != v.newOffer)
      entry("OFE1_VIE", tables::val(v.oldOffer.substr(1)), "OFE1_NUE",
            tables::val(v.newOffer.substr(1)));
  }
  return bad;
}

// The same for an addition: every shared field, the code it is given and
// its journal entries.
std::string Run::misfitAddition(std::optional<double> code, double journalCode, double newPrice,
                                double newCost) {
  WorkArea& pw = prod();
  WorkArea& uw = upd();
  if (writes_) {
    for (const auto& s : shared_) {
      Value v = s.kind == Copy::Codvarx
                    ? Value::text(filterCodvarx(text(uw, s.upd), filtCbx_ == "S"))
                    : uw.get(s.upd);
      std::string bad = dazad::misfit(pw.field(s.prod), v);
      if (!bad.empty()) return "producto.dbf: " + bad;
    }
    if (code) {
      std::string bad = dazad::misfit(pw.field(pf_.codigo), Value::number(*code));
      if (!bad.empty()) return "producto.dbf: " + bad;
    }
  }
  if (!journalOn_) return {};
  std::string bad;
  auto entry = [&](const char* vie, const char* nue, double n) {
    for (auto [field, value] :
         {std::pair{"CODIGO", journalCode}, std::pair{vie, 0.0}, std::pair{nue, n}})
      if (bad.empty()) bad = journalMisfit(field, Value::number(value));
  };
  if (contains(p_.CUAL, "PREC_VTA") && compareAmounts(0, newPrice) != 0)
    entry("VENTA_VIE", "VENTA_NUE", newPrice);
  if (contains(p_.CUAL, "COSTO") && compareAmounts(0, newCost) != 0)
    entry("COSTO_VIE", "COSTO_NUE", newCost);
  return bad;
}

void Run::skipped(const std::string& what, const std::string& why) {
  report(what + "|Registro " + std::to_string(upd().recno()) + " de quendal.dbf|" + why);
}

// The product found in `pw` takes the update record of `uw`.
void Run::takeFound(WorkArea& pw, WorkArea& uw) {
  std::string why;
  if (excluded(pw, &why)) {
    if (!why.empty()) report("Excluido|" + code7(num(pw, pf_.codigo)) + "|" + why);
    return;
  }
  // A record with a value its field cannot hold is skipped before the
  // product is even locked; checked again under the lock, where a terminal
  // may have changed the product meanwhile.
  std::string bad = misfitFound(readFound());
  if (!bad.empty()) {
    skipped("Omitido|" + code7(num(pw, pf_.codigo)), bad);
    return;
  }
  // The product is locked before its values are read, so the journal's old
  // values are those the write replaces.
  makeCurrent(pw);
  dazad::RBLOQUEO2();
  why.clear();
  if (excluded(pw, &why)) {
    if (!why.empty()) report("Excluido|" + code7(num(pw, pf_.codigo)) + "|" + why);
    pw.unlock();
    return;
  }
  FoundValues v = readFound();
  bad = misfitFound(v);
  if (!bad.empty()) {
    pw.unlock();
    skipped("Omitido|" + code7(v.codigo), bad);
    return;
  }
  ++c_.taken;
  scr::writeAt(12, 30, "Enc / Mod:    " + count6(c_.taken));

  bool listsPrice = contains(p_.CUAL, "PREC_VTA");
  bool listsCost = contains(p_.CUAL, "COSTO");
  if (isExactly(p_.SOLOCOSTOMAYOR, "S") && listsCost && rubro_ == 'P' &&
      compareAmounts(v.newCost, v.oldCost) < 0 && v.newPrice == 0) {
    pw.unlock();
    return;
  }
  if (recentRuleApplies(v.newPrice)) {
    WorkArea& rw = recien();
    if (rw.seek(Value::text(code7(v.codigo)), false)) {
      pw.unlock();
      return;
    }
    makeCurrent(rw);
    dazad::APENDIZAR("Producto " + code7(v.codigo) +
                     CP(" En recien.dbf (El Producto Quedó Sin Cambios)"));
    rw.put("CODIGO", Value::number(v.codigo));
    makeCurrent(pw);
  }

  if (writes_) {
    for (const auto& s : listed_) {
      if (s.kind != Copy::Codvar || !cbExists_) continue;
      double oldBar = num(pw, s.prod), newBar = num(uw, s.upd);
      if (oldBar != newBar && oldBar != 0 && newBar != 0)
        keepFormerBarcode(oldBar, codeAfterCopy());
    }
    for (const auto& s : listed_) {
      if (s.kind == Copy::PrecVta && v.nopp) continue;
      pw.put(s.prod, copiedValue(s));
    }
    if (p_.margin < 0 && num(pw, pf_.margen) == 0)
      pw.put(pf_.margen, Value::number(std::fabs(p_.margin)));
  }

  // The entries wait for the product's write and are then appended in one
  // append section, before the product's lock is released.
  dazad::PriceJournalBatch entries;
  if (journalOn_) {
    if (listsPrice && !v.nopp && compareAmounts(v.oldPrice, v.priceWritten) != 0)
      journal(pw, v.codigo, "VENTA", Value::number(v.oldPrice), Value::number(v.priceWritten));
    if (listsCost && compareAmounts(v.oldCost, v.newCost) != 0)
      journal(pw, v.codigo, "COSTO", Value::number(v.oldCost), Value::number(v.newCost));
    if (contains(p_.CUAL, "OFERTA1") && v.oldOffer != v.newOffer)
      journal(pw, v.codigo, "OFERTA1", Value::text(v.oldOffer), Value::text(v.newOffer));
  }

  if (writes_ && isExactly(p_.BAJAS_LO, "S")) {
    if (uw.deleted()) {
      if (num(pw, pf_.stReal) <= 0) ops::setDeleted(pw, true);
    } else if (pw.deleted()) {
      ops::setDeleted(pw, false);
    }
  }
  makeCurrent(pw);
  pw.flush();
  entries.publish();
  pw.unlock();
  if (uxlsArea_) clearPending(uxls(), v.codigo);
}

double Run::nextCode() {
  prod().setOrder("codigo");
  do {
    nextFree_ -= 1;
  } while (prod().seek(Value::text(code7(nextFree_)), false));
  return nextFree_;
}

// The update record of `uw` becomes a new product of `pw`.
void Run::addProduct(WorkArea& pw, WorkArea& uw, bool byManualCode) {
  double recCode = num(uw, uf_.codigo);
  // A record matched by manual code and not found would be added with its
  // own code; when a product already has that code the addition would make
  // two products of one code, so it is refused and reported.
  if (byManualCode && seekIn(pw, "codigo", Value::text(code7(recCode)))) {
    report("No agregado|" + code7(recCode) + CP("|código ya usado por otro producto"));
    return;
  }
  double newPrice = num(uw, uf_.precVta), newCost = num(uw, uf_.costo);
  makeCurrent(pw);
  std::optional<double> code;
  if (writes_ && key_ != "CODIGO") code = nextCode();
  double journalCode = code ? *code : recCode;
  std::string bad = misfitAddition(code, journalCode, newPrice, newCost);
  if (!bad.empty()) {
    skipped("No agregado|" + code7(journalCode), bad);
    return;
  }
  ++c_.added;
  scr::writeAt(13, 30, "Agregados:    " + count6(c_.added));
  if (writes_) {
    dazad::APENDIZAR("Alta Del Producto " + code7(journalCode) + " Del Registro " +
                     std::to_string(uw.recno()) + " De quendal.dbf");
    for (const auto& s : shared_) {
      if (s.kind == Copy::Codvarx)
        pw.put(s.prod, Value::text(filterCodvarx(text(uw, s.upd), filtCbx_ == "S")));
      else
        pw.put(s.prod, uw.get(s.upd));
    }
    if (p_.margin != 0) pw.put(pf_.margen, Value::number(std::fabs(p_.margin)));
    if (code) pw.put(pf_.codigo, Value::number(*code));
    if (pf_.fecAlta >= 0 && pw.field(pf_.fecAlta).type == 'D')
      pw.put(pf_.fecAlta, Value::date(dazad::clock().today()));
  }
  if (journalOn_) {
    if (contains(p_.CUAL, "PREC_VTA") && compareAmounts(0, newPrice) != 0)
      journal(pw, journalCode, "VENTA", Value::number(0), Value::number(newPrice));
    if (contains(p_.CUAL, "COSTO") && compareAmounts(0, newCost) != 0)
      journal(pw, journalCode, "COSTO", Value::number(0), Value::number(newCost));
  }
  makeCurrent(pw);
  pw.unlock();
}

void Run::updatePass() {
  tables::Frame frame("ACTUALIZA");
  WorkArea& uw = upd();
  WorkArea& pw = prod();
  makeCurrent(uw);
  if (beginsWith(p_.VIE_A_PUB, 'S') && contains(p_.CUAL, "PREC_VTA")) {
    for (uw.goTop(); !uw.eof(); uw.skip()) {
      uw.put(uf_.precVta, uw.get(uf_.stViejo));
      uw.put(uf_.stViejo, Value::number(0));
    }
    uw.commit();
  }
  ctx().settings.exact = true;
  for (uw.goTop(); !uw.eof(); uw.skip()) {
    frame.line(1);
    if (rubro_ && tables::rtrim(text(uw, uf_.prefijo)) != std::string(1, rubro_)) continue;
    bool identified = true;
    bool found = lookup(&identified);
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
      takeFound(pw, uw);
    else if (isExactly(p_.AGREGA, "S"))
      addProduct(pw, uw, matchedByManual_);
    pw.unlock();
    makeCurrent(uw);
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
  WorkArea* update = openTable("quendal");
  if (!update) {
    report("Apertura abandonada|quendal.dbf|bajas no procesadas");
    dazad::CERRARTODO();
    return;
  }
  WorkArea& qw = *update;
  int qPrefijo = qw.fieldIndex("PREFIJO");
  long updates = 0;
  for (qw.goTop(); !qw.eof(); qw.skip())
    if (isRubro(qw, qPrefijo)) ++updates;
  std::string forText = rubro_ ? std::string("PREFIJO = \"") + rubro_ + "\"" : std::string();
  ops::indexOn(qw, "codigo", "codigo", "quendal", forText);

  WorkArea* master = openTable("producto");
  if (!master) {
    report("Apertura abandonada|producto.dbf|bajas no procesadas");
    dazad::CERRARTODO();
    return;
  }
  WorkArea& pw = *master;
  glue::addBag("producto");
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
  makeCurrent(pw);
  for (pw.goTop(); !pw.eof(); pw.skip()) {
    if (!isRubro(pw, f.prefijo)) continue;
    ++c_.walkedB;
    double codigo = num(pw, f.codigo);
    if (!qw.seek(Value::number(codigo), false) && (force || num(pw, f.stReal) <= 0)) {
      if (pw.lockRecord()) {
        // Read again under the lock: a terminal may have sold or restocked it.
        if (force || num(pw, f.stReal) <= 0) {
          dazad::PUTLOGTXT(
              "log_baja.txt",
              deletionLogLine(tables::dtoc(dazad::clock().today(), ctx().settings.dateStyle),
                              dazad::timeText(), text(pw, f.descrip), codigo, num(pw, f.stReal),
                              num(pw, f.precVta), text(pw, f.labora)));
          ops::setDeleted(pw, true);
          ++c_.deletedB;
        }
        pw.unlock();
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
