/*
 * Sets the shared start-up state of a tool: table defaults, the date style and a cleared 25 by 80
 * console. runTool builds the context and console, passes the arguments in CP850 to the tool under
 * tables::runProgram, then shuts the console.
 */
#include "apps/small_tools/profile.h"

#include "tables/runtime.h"

namespace smalltools {

void applyProfile(tables::Context& c, console::Console& con, const Profile& p) {
  c.settings.confirm = true;
  if (p.setsTableDefaults) {
    c.settings.exclusive = false;
    c.settings.autoOpen = false;
    c.settings.hardCommit = false;
  }
  if (p.dayFirst) {
    c.settings.dateStyle = tables::dateStyleFromFormat("DD/MM/YY");
    // With the pivot at 1933, two-digit years read as 1933 to 2032.
    c.settings.dateStyle.pivot = 1933;
  } else {
    // The start values: month first, two-digit years in the 1900s.
    c.settings.dateStyle = tables::dateStyleFromFormat("MM/DD/YY");
    c.settings.dateStyle.pivot = 1900;
  }
  con.setSize(25, 80);
  con.clearScreen();
  con.setPos(0, 0);
}

int runTool(int argc, char** argv,
            const std::function<int(tables::Context&, console::Console&, const std::vector<std::string>&)>& tool) {
  tables::Context context;
  auto terminal = console::Console::open();
  console::Console::Activate activeConsole(*terminal);
  // A fatal error also shuts the console down.
  tables::setFatalHook([] { console::shutdown(); });
  std::vector<std::string> args;
  // argv[0] is skipped.
  for (int i = 1; i < argc; ++i) args.push_back(tables::utf8ToCp850(argv[i]));
  int status = tables::runProgram(context, [&] { return tool(context, *terminal, args); });
  terminal->shutdown();
  return status;
}

}  // namespace smalltools
