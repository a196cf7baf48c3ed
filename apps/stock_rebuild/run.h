// One run of the stock rebuild: the form, the checks made before anything
// is changed, the backup copy producto.lrk, the index files the run needs,
// the reset of the starting stock, the sales, purchases and stock-log
// passes over the window of dates and times, and the clean-up.
//
// Every table is opened exclusively and kept open from the checks to the
// end, so no other program can take one half-way through. A table or index
// file that is missing, damaged, lacks a field the settings need, or is held
// by another program stops the run before anything is changed, with a
// message naming it. A run-time error after the first stock change leaves,
// on the screen and in log_lrk.txt, the statement that the stock figures are
// incomplete and where the figures from before the run are.
#pragma once
#include <string>
#include <vector>

namespace lurko {

// Log of the runs stopped part-way.
constexpr const char* kLog = "log_lrk.txt";

// The program's body (it takes no arguments). Returns the exit status:
// tables::kExitDone (also after Esc on the form), kExitRefused, kExitInUse;
// a run-time error is carried out to the program frame.
int run(const std::vector<std::string>& args);

}  // namespace lurko
