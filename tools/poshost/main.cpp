// poshost: the stand-in point-of-sale host (see host.h and the README).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "tables/runtime.h"
#include "tables/xbase_text.h"
#include "toollib/program.h"
#include "tools/poshost/host.h"

// Runs poshost. It converts the arguments to CP850 and refuses a bad command line before the
// console is taken. Otherwise it runs the host inside runUtility and prints the collected output
// and any refusal only afterwards.
int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(tables::utf8ToCp850(argv[i]));
  poshost::Options o;
  auto toStderr = [](const std::string& cp850) {
    // The text is converted according to whether stderr is a terminal and the locale variables, in
    // the order LC_ALL, LC_CTYPE, LANG.
    std::string bytes = tables::reportBytes(cp850, ::isatty(2), std::getenv("LC_ALL"),
                                            std::getenv("LC_CTYPE"), std::getenv("LANG"));
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
  };
  std::string why = poshost::parseOptions(args, o);
  if (!why.empty()) {
    toStderr("poshost: " + why + "\n" + poshost::usage());
    return tables::kExitRefused;
  }
  std::string out, err;
  int status = dazad::runUtility(
      "poshost", args, [&](const std::vector<std::string>&) { return poshost::run(o, out, err); });
  // Printed once the console has given the terminal back.
  std::string text = tables::cp850ToUtf8(out);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  // A refusal from run() comes after whatever output was gathered, and the exit status is run()'s.
  if (!err.empty()) toStderr("poshost: " + err + "\n");
  return status;
}
