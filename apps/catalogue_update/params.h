// The run's sixteen positional parameters: defaults, case rules, the field
// list, the help screen texts and the journal operator code. Pure: no file
// and no screen is touched here.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace quendalp {

constexpr int kParamCount = 16;

// Parameter values as the run keeps them (CP850 text). The names are those
// of the run's dynamic variables and of the fill-in form.
struct Params {
  std::string FOP;                   // 1 rubro: F, P, anything else all; X opens the form
  std::string CUAL;                  // 2 field list, separated by * / or ,
  std::string INDICE = "CODIGO";     // 3 matching key
  std::string AGREGA = "S";          // 4 add products not found
  std::string AL_LP = "S";           // 5 write the price-change journal
  std::string BAJAS = "N";           // 6 deletion pass: S stock <= 0, X any stock
  std::string BAJAS_LO = "S";        // 7 mirror the update records' deletion marks
  std::string NOTOCA = "N";          // 8 leave alone products marked NOTOCAR
  std::string SOLO_V_C = "N";        // 9 anything but N: only show the changes
  std::string MARGEN22 = "0";        // 10 margin (text as typed)
  double margin = 0;                 //    and as a number
  std::string SI_CB_NO_ALFA = "S";   // 11 leave manual products alone by bar code
  std::string FUERZA_C2 = "N";       // 12 manual code also from 70000 up
  std::string BUSCA_DOBLE = "N";     // 13 second search with CODPROD
  std::string VIE_A_PUB = "N";       // 14 sale price from ST_VIEJO
  std::string SOLOCOSTOMAYOR = "N";  // 15 perfumery: skip lower costs
  std::string USARQUENDALP = "S";    // 16 apply the exclusion list quendalp.dbf
};

// Builds the parameters from the command line (argv[0] excluded): a missing
// parameter takes its default; parameter 10 is read as a number. Values are
// kept as typed (see normalise()). Arguments beyond the sixteenth are ignored.
Params fromArguments(const std::vector<std::string>& args);

// The case rules applied before the run starts: parameters 1 to 6, 8, 9, 11
// and 12 upper-cased, 2 and 3 also trimmed of blanks; 7 and 13 to 16 stay as
// typed, so only a capital S switches them on.
void normalise(Params& p);

// True when `value` is on for a test made before the update pass: it begins
// with `letter` (case as given).
bool beginsWith(const std::string& value, char letter);
// True when `value` equals `want` with trailing blanks ignored: how the
// update pass compares its options.
bool isExactly(const std::string& value, const char* want);

// Parameter 1 asks for the fill-in form (begins with X or x).
bool wantsForm(const Params& p);
// Journal operator code fixed from parameter 9 as typed on the command line:
// -3 when it begins with S or s, else -2.
int operatorCode(const std::string& soloAsTyped);
// Exclusion list wanted (parameter 16 begins with a capital S).
bool usesExclusionList(const Params& p);

// The rubro letter the run is restricted to: 'F' or 'P' when parameter 1 is
// exactly that letter, 0 for all products.
char rubro(const Params& p);

// Splits the (normalised) field list: every "/" and "*" becomes ",", then the
// text is cut at the commas. Empty pieces (a trailing comma) are dropped;
// names keep any blank typed inside the list.
std::vector<std::string> splitFieldList(const std::string& cual);
// The list as the header shows it, commas between names.
std::string fieldListText(const std::string& cual);

// The key parameter when it names one of CODIGO, CODPROD, CODVAR; nullopt
// otherwise.
std::optional<std::string> keyName(const Params& p);

// The sixteen help lines, CP850, not yet padded.
const std::vector<std::string>& helpLines();
// The help title, CP850.
std::string helpTitle();

}  // namespace quendalp
