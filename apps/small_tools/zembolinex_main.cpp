// zembolinex [YYYYMMDD]: resets the failed traceability replies from a date.
#include "apps/small_tools/zembolinex.h"
#include "console/console.h"
#include "tables/context.h"
#include "toollib/program.h"

int main(int argc, char** argv) {
  return dazad::runUtility("zembolinex", argc, argv, [](const std::vector<std::string>& args) {
    return smalltools::zembolinexBody(tables::ctx(), console::con(), args);
  });
}
