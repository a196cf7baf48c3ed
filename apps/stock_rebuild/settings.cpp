/*
 * Backs the form and the passes with a fixed table of one-letter fields, a letter check, the
 * derivation of ACT_STKF and USA_Q4, and the small tests the passes apply. Every letter test is a
 * case-sensitive prefix match through beginsWith, and finish must run after the form edits.
 */
#include "apps/stock_rebuild/settings.h"

#include "tables/xbase_text.h"

namespace lurko {

const LetterField* letterFields(int* count) {
  static const LetterField kFields[] = {
      {"DOI", "DI", &Settings::doi},
      {"IGN1", "SN", &Settings::ign1},
      {"USAR_LRK", "SN", &Settings::usarLrk},
      {"RESETEA", "ABC", &Settings::resetea},
      {"ACT_STKF", "SN", &Settings::actStkfLetter},
      {"FOP", "FPT", &Settings::fop},
      {"USA_Q4", "SN", &Settings::usaQ4Letter},
      {"IGNORA_999", "SN", &Settings::ignora999},
  };
  *count = int(std::size(kFields));
  return kFields;
}

bool acceptedLetter(std::string_view value, std::string_view accepted) {
  // Blanks are trimmed on both sides, so " S " passes while "SN" fails.
  std::string_view v = tables::rtrim(tables::ltrim(value));
  return v.size() == 1 && accepted.find(v[0]) != std::string_view::npos;
}

void finish(Settings& s) {
  s.actStkf = beginsWith(s.actStkfLetter, "S");
  s.usaQ4 = beginsWith(s.usaQ4Letter, "S");
  // Applied last, so USAR_LRK "S" overrides an ACT_STKF of "S".
  if (usesLrk(s)) s.actStkf = false;
}

bool runsPass(const Settings& s, char letter) {
  return s.procesar.find(letter) != std::string::npos;
}

// Any DOI not starting with "D", blank included, gives -1.
int direction(const Settings& s) { return beginsWith(s.doi, "D") ? 1 : -1; }

char rubro(const Settings& s) {
  if (beginsWith(s.fop, "F")) return 'F';
  if (beginsWith(s.fop, "P")) return 'P';
  return 0;
}

bool usesLrk(const Settings& s) { return beginsWith(s.usarLrk, "S"); }

bool beginsWith(std::string_view left, std::string_view right) {
  // substr stops at the left text's end, so "D" against "DI" is false.
  return left.substr(0, right.size()) == right;
}

}  // namespace lurko
