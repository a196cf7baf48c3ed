// The stock rebuild's settings: the values the form edits (the entry
// routine's dynamic variables), the letters each one-letter field accepts,
// the yes/no values derived after the form, and the small rules the passes
// apply (signs, time window, rubro test). Pure: no file and no screen.
#pragma once
#include <string>
#include <string_view>

#include "tables/value.h"

namespace lurko {

struct Settings {
  tables::Date desde = 0;         // first date of the window
  tables::Date hasta = 0;         // last date of the window
  std::string hMin = "00:00:00";  // start time, first date only
  std::string hMax = "23:59:59";  // latest time, every date
  std::string procesar = "CVL";   // passes: V sales, C purchases, L stock log
  std::string doi = "D";          // D applies the movements, I undoes them
  std::string ign1 = "N";         // S skips credit notes (header N1)
  std::string usarLrk = "N";      // S works on producto.lrk
  std::string resetea = "C";      // A zero, B zero then viejo, C current stock
  std::string actStkfLetter = "S";
  std::string fop = "T";  // F pharmacy, P perfumery, T all
  std::string usaQ4Letter = "N";
  std::string ignora999 = "S";  // S skips purchases of concept 999

  // Derived after the form (finish()).
  bool actStkf = true;  // write the running stock into STK_F
  bool usaQ4 = false;   // only products listed in quendal4
};

// One one-letter field of the form: the variable's name and the letters it
// accepts (in the order the form's label lists them).
struct LetterField {
  const char* var;
  const char* accepted;
  std::string Settings::*value;
};
// The eight one-letter fields, in form order.
const LetterField* letterFields(int* count);

// True when `value` (one character, blanks allowed around it) is one of
// `accepted`.
bool acceptedLetter(std::string_view value, std::string_view accepted);

// Derives the yes/no values: ACT_STKF and USA_Q4 are yes for "S";
// ACT_STKF is forced to no when USAR_LRK is "S" (the live movement tables
// are then left alone).
void finish(Settings& s);

// Whether a pass runs: its letter stands anywhere in PROCESAR.
bool runsPass(const Settings& s, char letter);
// d: 1 in direct mode, -1 in inverse mode.
int direction(const Settings& s);
// The rubro letter the run is restricted to, or 0 for all products.
char rubro(const Settings& s);
bool usesLrk(const Settings& s);

// xBase "=" with exact comparison off: the left text begins with the right.
bool beginsWith(std::string_view left, std::string_view right);
// Times of day are compared as text.
inline bool timeBefore(std::string_view t, std::string_view limit) { return t < limit; }
inline bool timeAfter(std::string_view t, std::string_view limit) { return t > limit; }

}  // namespace lurko
