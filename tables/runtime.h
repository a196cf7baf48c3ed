// The program's outer frame: runs the program body and turns a run-time
// error into the report on stderr and a non-zero exit status.
#pragma once
#include <functional>

namespace tables {

class Context;

// Called before the report is printed (the console layer restores the
// terminal there). One hook per program; setting another replaces it.
void setFatalHook(std::function<void()> hook);

// Activates `c`, runs `body` and returns its status. A RuntimeError (or any
// other exception) prints the report to stderr and returns 1; the work
// areas are closed either way.
int runProgram(Context& c, std::function<int()> body);

}  // namespace tables
