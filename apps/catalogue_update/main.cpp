// quendalp: refreshes the product master from the catalogue update file
// quendal.dbf. See run.h for the run's steps.
#include <string>
#include <vector>

#include "apps/catalogue_update/run.h"
#include "console/console.h"
#include "tables/context.h"
#include "tables/runtime.h"
#include "tables/xbase_text.h"
#include "toollib/screen.h"

int main(int argc, char** argv) {
  tables::Context context;
  auto terminal = console::Console::open();
  console::Console::Activate activeConsole(*terminal);
  tables::setFatalHook([] { dazad::scr::shutdown(); });
  // Arguments arrive as terminal text; the program works in CP850.
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(tables::utf8ToCp850(argv[i]));
  int status = tables::runProgram(context, [&] { return quendalp::runQuendalp(args); });
  dazad::scr::shutdown();
  return status;
}
