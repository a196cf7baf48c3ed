// pruntaxel: sets the sale-condition mark VL of every antibiotic of the
// product master ("N" without an argument, "3" with any argument), record
// by record under single-attempt locks, while the terminals keep working.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "tables/context.h"

namespace smalltools {

struct PruntaxelCounts {
  long read = 1;         // starts at 1, one more per record examined
  long antibiotics = 0;  // antibiotics found, locked or not
  long marked = 0;       // records actually written
  bool opened = false;   // false when another program held the table
};

// ES_ANTIBI: is the current record of the current area an antibiotic?
bool ES_ANTIBI(tables::Context& c);

// The pass over `producto` of the current directory, writing `mark` into VL.
PruntaxelCounts markAntibiotics(tables::Context& c, console::Console& con, std::string_view mark);

// The program's body, run by dazad::runUtility("pruntaxel", ...) after the
// start-up profile: pass, "Listo!". Returns the exit status.
int pruntaxelBody(tables::Context& c, console::Console& con, const std::vector<std::string>& args);
// The whole program in a context and console the caller set up: the
// start-up profile of pruntaxel, then the body.
int pruntaxel(tables::Context& c, console::Console& con, const std::vector<std::string>& args);

}  // namespace smalltools
