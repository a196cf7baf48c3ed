// The program's outer frame: runs the program body and turns a run-time
// error into the report on stderr and a non-zero exit status.
#pragma once
#include <functional>
#include <string>

namespace tables {

class Context;

// Exit statuses shared by every program (the README lists them).
enum ExitStatus : int {
  kExitDone = 0,           // ran to its end, or the operator ended it before any change
  kExitRuntimeError = 1,   // a run-time error: the report is on stderr
  kExitRefused = 2,        // refused before changing anything: arguments, a missing or
                           // damaged file, a check that failed
  kExitInUse = 3,          // a table it needs is held by another program; nothing changed
  kExitCannotRebuild = 4,  // the reorganiser met tags it cannot rebuild; table left as it was
  kExitNetworkAlarm = 5,   // ended by the library after persistent trouble with shared files
};

// Called before the report is printed (the console layer restores the
// terminal there). One hook per program; setting another replaces it.
void setFatalHook(std::function<void()> hook);

// Activates `c`, runs `body` and returns its status; the work areas are
// closed either way. A RuntimeError (or any other exception) is a failed
// run: nothing half-done is kept (WorkArea::abandon on every area: the
// pending change of each current record dropped, a record appended and not
// finished marked deleted), the report says what failed and what was taken
// back, goes to stderr, and the status is kExitRuntimeError. Either way the
// text logs the run could not write (Context::unwritableLogs) are listed
// on stderr at the end.
int runProgram(Context& c, std::function<int()> body);

// The run-time error report leaves the program as UTF-8 when the locale
// (LC_ALL, else LC_CTYPE, else LANG: the first one set) names UTF-8, or,
// with no locale set, when it goes to a terminal (the console writes UTF-8
// there too); otherwise as the CP850 bytes it is made of.
bool reportInUtf8(bool toTerminal, const char* lcAll, const char* lcCtype, const char* lang);
std::string reportBytes(const std::string& cp850, bool toTerminal, const char* lcAll,
                        const char* lcCtype, const char* lang);
// Prints a report (CP850) to stderr the way runProgram does: the fatal hook
// first, then the text in the terminal's encoding.
void printReport(const std::string& cp850);
// One line per text log the run could not write ("Aviso: no se pudo
// escribir NAME: CAUSE"); empty when every log was written.
std::string unwritableLogsText(const Context& c);

}  // namespace tables
