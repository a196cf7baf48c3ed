// What the three small tools share: the start-up profile of the table and
// console settings, and the program frame that opens the console, runs the
// tool and turns a run-time error into its report.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "tables/context.h"
#include "tables/xbase_text.h"

namespace smalltools {

struct Profile {
  bool setsTableDefaults = true;  // shared opens, no automatic index, no hard commit
  bool dayFirst = true;           // "dd/mm/yy", years 1933..2032; else the start values
};

// Applies the profile to the context and the console: screen 25 by 80,
// cleared, position home; entry fields need Enter.
void applyProfile(tables::Context& c, console::Console& con, const Profile& p);

// Runs `tool` with a program context and the console chosen by the
// environment (BRANCHDB_CONSOLE). Arguments arrive as terminal text and are
// handed over in CP850. Returns the exit status: the tool's, or 1 after a
// run-time error report.
int runTool(int argc, char** argv,
            const std::function<int(tables::Context&, console::Console&, const std::vector<std::string>&)>& tool);

}  // namespace smalltools
