// One run of the catalogue update: the parameters (or the fill-in form), the
// checks made before anything is changed, the update pass over quendal.dbf,
// the optional deletion pass and the summary.
#pragma once
#include <string>
#include <vector>

#include "tables/runtime.h"

namespace quendalp {

// Exit statuses of the program (the shared table of tables/runtime.h).
enum Exit : int {
  kDone = tables::kExitDone,        // the run went through, the help was shown, or Esc on the form
  kRefused = tables::kExitRefused,  // quendal.dbf missing, or a check made before the first
                                    // change failed: nothing changed
  kAbandoned = tables::kExitInUse,  // a table held by another program, its open given up with
                                    // Esc: nothing changed
};

// Runs the program with its command-line parameters (argv[0] excluded):
// the body that dazad::runUtility("quendalp", ...) runs, in the active
// program context, on the console it set up, after the start-up profile.
int runQuendalp(const std::vector<std::string>& args);

}  // namespace quendalp
