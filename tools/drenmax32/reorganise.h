// The table reorganiser: rewrites a table of the data directory without its
// rows marked deleted, with a compacted memo file and with every tag of its
// production index bag built again on the same key and FOR expressions.
//
// Crash safety. The new files are written in a work folder beside the table
// (".drenmax32.<table>"), forced to disk, and only then a commit note is
// written there and forced to disk too. After the note the new files are
// renamed over the old ones (memo, bag, and the table file last) and the
// folder is removed. A run interrupted before the note leaves the old table
// untouched (the next run throws the work folder away); one interrupted
// after it is completed by whichever program of ours opens the table next
// (the table layer does it, see tables/reorganisation.h), this one
// included. The table file itself is replaced by one rename, so at every
// moment it holds either all old rows or all new ones.
//
// Sharing. The old table stays open for our exclusive use until the end and
// the work folder is claimed while it exists; the new table file is locked
// exclusively before it is renamed into place, so no other program of ours
// can open the table between the renames.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tables/context.h"

namespace drenmax {

struct Outcome {
  enum Status { Done, InUse, Refused } status = Done;
  std::string message;  // why it was refused, or more on why it is in use (CP850)
  uint32_t rowsBefore = 0, rowsAfter = 0;
  uint64_t memoBefore = 0, memoAfter = 0;  // memo file sizes in bytes
  std::vector<std::string> tags;           // tags rebuilt
  bool recovered = false;                  // an interrupted run was completed first
};

// Test hook: called at each step of a run with the step's name, so that a
// test can stop the program at a chosen moment.
using StepHook = void (*)(const char* step);
void setStepHook(StepHook hook);

// Reorganises `table` (a name of the data directory, without folder).
Outcome reorganise(tables::Context& c, const std::string& table);

}  // namespace drenmax
