// Writing the text logs. A log is a record of what happened, never a
// condition of the work: when a log cannot be written (a read-only file, a
// directory of that name, a full disk) the program says so once on the
// console, in one line that does not wait for a key, and goes on.
#pragma once
#include <string>
#include <string_view>

namespace dazad {

// Appends `bytes` to the text log `file` (relative names are in the data
// directory; created when missing; no lock). False when it could not be
// written: the first failure of each log in a run shows a line on the
// console's last row (logTroubleLine), later ones of the same log say
// nothing; the program frame lists the logs again when the run ends.
bool appendLog(std::string_view file, std::string_view bytes);

// The console line for a log that cannot be written (CP850, at most
// `width` characters): that the run goes on without it, which file, why.
std::string logTroubleLine(std::string_view file, std::string_view cause, int width);

}  // namespace dazad
