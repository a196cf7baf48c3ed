// zembolinex: clears the failed replies of the traceability table `traza`
// dated on or after a start date, so that the records are sent again.
#pragma once
#include <string>
#include <vector>

#include "console/console.h"
#include "tables/context.h"
#include "tables/value.h"
#include "tables/work_area.h"

namespace smalltools {

struct ZembolinexCounts {
  long read = 0;
  long reset = 0;
  bool opened = false;
};

// Does the current record of the current area qualify for a reset?
bool replyFailed(tables::WorkArea& wa, tables::Date from, const int fields[4]);

// The pass over `traza` of the current directory.
ZembolinexCounts resetReplies(tables::Context& c, console::Console& con, tables::Date from);

// The program's body, run by dazad::runUtility("zembolinex", ...) after the
// start-up profile. An argument that is not an eight-digit date is refused
// with a message and exit status 2; nothing is opened then.
int zembolinexBody(tables::Context& c, console::Console& con, const std::vector<std::string>& args);
// The whole program in a context and console the caller set up: the
// start-up profile of zembolinex, then the body.
int zembolinex(tables::Context& c, console::Console& con, const std::vector<std::string>& args);

}  // namespace smalltools
