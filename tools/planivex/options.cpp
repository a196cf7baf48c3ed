/*
 * Turns planivex's command line into Options. given() cleans each positional value, nameList()
 * splits the comma lists into upper-case names, and parseArguments() fills a fresh Options. That
 * Options is moved into the caller's only after every check has passed, so a refusal leaves the
 * caller's Options as it was. outputName() gives the spreadsheet's file name, and usage() gives
 * the help text main prints on a refusal.
 */
#include "tools/planivex/options.h"

#include "tables/xbase_text.h"

namespace planivex {

using tables::CP;

namespace {

// The value of a parameter: "." and blanks mean not given; double quotes
// around it (as a command line written for a command interpreter carries
// them) are dropped.
std::string given(const std::vector<std::string>& args, size_t i) {
  // A position past the end reads as not given, so a short command line needs no trailing dots.
  if (i >= args.size()) return {};
  std::string s(tables::ltrim(tables::rtrim(args[i])));
  // Quotes are removed after trimming and only as one outer pair, and the text inside is not
  // trimmed again: "\" a \"" gives " a ".
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  // Compared after the quotes are dropped, so "\".\"" also means not given.
  if (s == ".") return {};
  return s;
}

bool yes(const std::string& s) { return s == "S" || s == "s"; }

std::vector<std::string> nameList(const std::string& s) {
  std::vector<std::string> out;
  size_t pos = 0;
  // The `<=` lets an empty string run the loop once; the break on the last part ends it. " a, ,b "
  // gives "A", "B": blank parts are dropped.
  while (pos <= s.size()) {
    size_t comma = s.find(',', pos);
    std::string part(tables::ltrim(tables::rtrim(std::string_view(s).substr(
        pos, comma == std::string::npos ? std::string::npos : comma - pos))));
    if (!part.empty()) out.push_back(tables::upperAscii(part));
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return out;
}

// A plain file name of the current directory.
bool plainName(const std::string& s) {
  // A leading dot is refused, which also rules out "." and "..".
  return !s.empty() && s.find('/') == std::string::npos && s.find('\\') == std::string::npos &&
         s[0] != '.';
}

bool endsWithNoCase(const std::string& s, const char* tail) {
  std::string t(tail);
  // The name must be strictly longer than the tail, so ".xlsx" by itself does not count as ending
  // in it; case is ignored, so "A.XLSX" does.
  return s.size() > t.size() &&
         tables::upperAscii(s.substr(s.size() - t.size())) == tables::upperAscii(t);
}

}  // namespace

std::string Options::outputName() const {
  std::string name = output.empty() ? table : output;
  // "ventas.XLSX" is kept as given; "ventas" becomes "ventas.xlsx".
  if (!endsWithNoCase(name, ".xlsx")) name += ".xlsx";
  return name;
}

std::string usage() {
  return CP(
      "uso: planivex TABLA [VER CC1 CC2 CC3 CC4 CC5 APENDEA HAGO_SUBTOTAL COL_PIVOT COL_SUMA]\n"
      "Pasa TABLA.dbf del directorio actual a la planilla TABLA.xlsx.\n"
      "  VER            S: la abre al terminar (programa de PLANIVEX_VISOR, o xdg-open)\n"
      "  CC1            columnas, separadas por comas (todas)\n"
      "  CC2            título en la primera fila (ninguno)\n"
      "  CC3            nombre de la planilla (TABLA.xlsx)\n"
      "  CC4            nombre de la hoja (TABLA)\n"
      "  CC5            N: deja afuera las filas marcadas borradas (las toma)\n"
      "  APENDEA        S: agrega una fila de totales\n"
      "  HAGO_SUBTOTAL  S: subtotal cada vez que cambia COL_PIVOT\n"
      "  COL_PIVOT      columna que agrupa las filas de los subtotales\n"
      "  COL_SUMA       columnas que se suman, separadas por comas (las numéricas con decimales)\n"
      "Un punto (.) deja un parámetro sin dar.");
}

std::optional<std::string> parseArguments(const std::vector<std::string>& args, Options* o) {
  Options r;
  r.table = given(args, 0);
  // "ventas.DBF" gives "ventas". A bare ".dbf" is not stripped, because it is not longer than the
  // tail, and plainName then refuses it for its leading dot.
  if (endsWithNoCase(r.table, ".dbf")) r.table.resize(r.table.size() - 4);
  if (r.table.empty()) return std::string("falta el nombre de la tabla");
  if (!plainName(r.table))
    return CP("la tabla debe ser una del directorio actual, sin carpeta: ") + r.table;
  // Checked after the table, so a missing table is reported first. Eleven is TABLA plus the ten
  // optional parameters.
  if (args.size() > 11) return CP("sobran parámetros: se aceptan hasta 11");
  r.view = yes(given(args, 1));
  r.columns = nameList(given(args, 2));
  r.title = given(args, 3);
  r.output = given(args, 4);
  if (!r.output.empty() && !plainName(r.output))
    return CP("el nombre de la planilla debe ser uno del directorio actual, sin carpeta: ") +
           r.output;
  r.sheet = given(args, 5);
  std::string cc5 = given(args, 6);
  // Only N or n turns skipping on; anything else, including not given, keeps the deleted rows.
  r.skipDeleted = cc5 == "N" || cc5 == "n";
  r.total = yes(given(args, 7));
  r.subtotals = yes(given(args, 8));
  std::vector<std::string> pivot = nameList(given(args, 9));
  // "a" gives pivot "A"; "a,b" is refused, and the message quotes the argument as given.
  if (pivot.size() > 1) return CP("COL_PIVOT es una sola columna: ") + given(args, 9);
  if (!pivot.empty()) r.pivot = pivot[0];
  r.sums = nameList(given(args, 10));
  // Checked last, once COL_PIVOT has been read, so the two parameters can come in any state.
  if (r.subtotals && r.pivot.empty())
    return CP("HAGO_SUBTOTAL S necesita la columna COL_PIVOT que agrupa las filas");
  *o = std::move(r);
  return std::nullopt;
}

}  // namespace planivex
