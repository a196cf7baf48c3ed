// possim: a point-of-sale terminal simulator (see terminal.h and the README).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "tables/runtime.h"
#include "tables/xbase_text.h"
#include "toollib/program.h"
#include "tools/possim/terminal.h"

// Starts the simulator. It converts the arguments to CP850 and checks them with parseOptions. A
// refusal is written to stderr with the usage and exits as refused; otherwise possim::run works
// inside runUtility, which gives the exit status.
int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(tables::utf8ToCp850(argv[i]));
  possim::Options o;
  std::string why = possim::parseOptions(args, o);
  if (!why.empty()) {
    std::string text =
        tables::reportBytes("possim: " + why + "\n" + possim::usage(), ::isatty(2),
                            std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
    std::fwrite(text.data(), 1, text.size(), stderr);
    return tables::kExitRefused;
  }
  return dazad::runUtility("possim", args,
                           [&](const std::vector<std::string>&) { return possim::run(o); });
}
