// kelvasto: purges old order files and old rows of the order log.
#include "apps/small_tools/kelvasto.h"
#include "console/console.h"
#include "tables/context.h"
#include "toollib/program.h"

int main(int argc, char** argv) {
  return dazad::runUtility("kelvasto", argc, argv, [](const std::vector<std::string>& args) {
    return smalltools::kelvastoBody(tables::ctx(), console::con(), args);
  });
}
