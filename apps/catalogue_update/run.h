// One run of the catalogue update: the start-up profile, the parameters (or
// the fill-in form), the checks made before anything is changed, the update
// pass over quendal.dbf, the optional deletion pass and the summary.
#pragma once
#include <string>
#include <vector>

namespace quendalp {

// Exit codes of the program.
enum Exit : int {
  kDone = 0,        // the run went through (or the help was shown)
  kMissingFile = 1, // quendal.dbf missing
  kRefused = 2,     // something found before the pass stopped the run; nothing changed
  kAbandoned = 3,   // Esc on the form or on a table's open
};

// Runs the program with its command-line parameters (argv[0] excluded).
// Uses the active program context and the console already set up.
int runQuendalp(const std::vector<std::string>& args);

}  // namespace quendalp
