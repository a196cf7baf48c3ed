/*
 * Turns up to 16 positional arguments into the string slots of Params, in the order the help lines
 * number them. normalise then puts some slots in upper case and trims CUAL and INDICE. The small
 * predicates read a slot by its first letter or by its text without trailing blanks. The remaining
 * functions split the field list, pick the key name and supply the CP-converted help text.
 */
#include "apps/catalogue_update/params.h"

#include <algorithm>

#include "tables/xbase_text.h"

namespace quendalp {

using tables::CP;

Params fromArguments(const std::vector<std::string>& args) {
  Params p;
  std::string* slots[kParamCount] = {
      &p.FOP,         &p.CUAL,      &p.INDICE,         &p.AGREGA,
      &p.AL_LP,       &p.BAJAS,     &p.BAJAS_LO,       &p.NOTOCA,
      &p.SOLO_V_C,    &p.MARGEN22,  &p.SI_CB_NO_ALFA,  &p.FUERZA_C2,
      &p.BUSCA_DOBLE, &p.VIE_A_PUB, &p.SOLOCOSTOMAYOR, &p.USARQUENDALP};
  // Arguments past kParamCount are dropped, and slots with no argument keep their default value.
  for (size_t i = 0; i < args.size() && i < kParamCount; ++i) *slots[i] = args[i];
  // margin is taken from MARGEN22 as typed, because normalise leaves that slot alone.
  p.margin = tables::val(p.MARGEN22);
  return p;
}

static std::string trimmed(std::string_view s) {
  return std::string(tables::rtrim(tables::ltrim(s)));
}

void normalise(Params& p) {
  // BAJAS_LO, MARGEN22, BUSCA_DOBLE, VIE_A_PUB, SOLOCOSTOMAYOR and USARQUENDALP are not changed to
  // upper case, so usesExclusionList only accepts an upper-case 'S'.
  for (std::string* s : {&p.FOP, &p.CUAL, &p.INDICE, &p.AGREGA, &p.AL_LP, &p.BAJAS, &p.NOTOCA,
                         &p.SOLO_V_C, &p.SI_CB_NO_ALFA, &p.FUERZA_C2})
    *s = tables::upperCp850(*s);
  // CUAL and INDICE are trimmed on both sides, which lets keyName compare them exactly.
  p.CUAL = trimmed(p.CUAL);
  p.INDICE = trimmed(p.INDICE);
}

bool beginsWith(const std::string& value, char letter) {
  return !value.empty() && value[0] == letter;
}

// Only trailing blanks are removed, so " F" does not match "F".
bool isExactly(const std::string& value, const char* want) { return tables::rtrim(value) == want; }

bool wantsForm(const Params& p) { return beginsWith(p.FOP, 'X') || beginsWith(p.FOP, 'x'); }

int operatorCode(const std::string& soloAsTyped) {
  // Any other value, including an empty one, gives -2.
  return beginsWith(soloAsTyped, 'S') || beginsWith(soloAsTyped, 's') ? -3 : -2;
}

bool usesExclusionList(const Params& p) { return beginsWith(p.USARQUENDALP, 'S'); }

char rubro(const Params& p) {
  if (isExactly(p.FOP, "F")) return 'F';
  if (isExactly(p.FOP, "P")) return 'P';
  // Any other value, such as "T", gives 0.
  return 0;
}

std::string fieldListText(const std::string& cual) {
  std::string s = cual;
  // For example, "PRECIO/COSTO*STOCK" becomes "PRECIO,COSTO,STOCK".
  std::replace(s.begin(), s.end(), '/', ',');
  std::replace(s.begin(), s.end(), '*', ',');
  return s;
}

std::vector<std::string> splitFieldList(const std::string& cual) {
  std::vector<std::string> out;
  std::string s = fieldListText(cual);
  size_t start = 0;
  // Using <= means the piece after the last comma is also read. "A,,B " gives "A" and "B ",
  // because names keep their blanks. An empty list gives no names.
  while (start <= s.size()) {
    size_t comma = s.find(',', start);
    if (comma == std::string::npos) comma = s.size();
    std::string name = s.substr(start, comma - start);
    if (!tables::rtrim(name).empty()) out.push_back(name);
    start = comma + 1;
  }
  return out;
}

std::optional<std::string> keyName(const Params& p) {
  // The match must be exact, so an empty INDICE gives nullopt.
  for (const char* k : {"CODIGO", "CODPROD", "CODVAR"})
    if (p.INDICE == k) return std::string(k);
  return std::nullopt;
}

const std::vector<std::string>& helpLines() {
  // The lines are converted with CP once, the first time this is called.
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> v = {
        " 1: F, P o T",
        " 2: Lista de cam  pos seperada por * o /",
        " 3: Indice, CODIGO es por defecto, sino pueden ser: CODPROD o CODVAR",
        " 4: Agrega productos nuevos, S/N, S por defecto",
        " 5: No mandar al LOG_PRE.DBF, S/N, S por defecto",
        " 6: Procesar bajas por diferencia (quendal completo), S/N/X, N por defecto",
        " 7: Procesar bajas logicas (marca de borrado), S/N, S por defecto",
        " 8: Tener en cuenta el NOTOCAR del Varios, S/N, N por defecto (lo ignoro)",
        " 9: Sólo para ver los cambios, no mod. ni da de alta nada, S/N, N por defecto",
        "10: Margen, Para Altas De Perfu, si (-) corrige los que estan en cero tambien",
        "11: No tocar productos del manual si actualizo por CODVAR, S/N, S por defecto",
        "12: Forzar actualizacion por codigo2 aunque no sea AB, S/N, N por defecto",
        "13: Doble busqueda si es x CODVAR, (CODVAR y CODPROD desde quendal)",
        "14: ST_VIEJO a PREC_VTA, S/N, N por defecto",
        "15: Si modifica COSTO, hacerlo solo cuando el nuevo sea mayor N por defecto",
        "16: Usar quendalp.dbf, S/N, S por defecto",
    };
    for (auto& s : v) s = CP(s);
    return v;
  }();
  return lines;
}

std::string helpTitle() { return CP("Los parámetros son:"); }

}  // namespace quendalp
