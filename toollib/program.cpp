/*
 * Runs one utility inside a fresh table context with the console opened and made active, a fatal
 * hook that restores the terminal, and the program's start-up profile applied just before its
 * body. The argv overload converts each argument from terminal text to CP850 first.
 */
#include "toollib/program.h"

#include "console/console.h"
#include "tables/context.h"
#include "tables/runtime.h"
#include "tables/xbase_text.h"
#include "toollib/screen.h"
#include "toollib/startup.h"

namespace dazad {

int runUtility(std::string_view program, const std::vector<std::string>& args,
               const ProgramBody& body) {
  tables::Context context;
  auto terminal = console::Console::open();
  console::Console::Activate activeConsole(*terminal);
  tables::setFatalHook([] { scr::shutdown(); });
  int status = tables::runProgram(context, [&] {
    applyStartupProfile(program);
    return body(args);
  });
  scr::shutdown();
  return status;
}

int runUtility(std::string_view program, int argc, char** argv, const ProgramBody& body) {
  std::vector<std::string> args;
  // Index 0 is the program's own name and is left out, so the body sees only the arguments.
  for (int i = 1; i < argc; ++i) args.push_back(tables::utf8ToCp850(argv[i]));
  return runUtility(program, args, body);
}

}  // namespace dazad
