// pruntaxel [argument]: marks the antibiotics of the product master.
#include "apps/small_tools/pruntaxel.h"
#include "console/console.h"
#include "tables/context.h"
#include "toollib/program.h"

int main(int argc, char** argv) {
  return dazad::runUtility("pruntaxel", argc, argv, [](const std::vector<std::string>& args) {
    return smalltools::pruntaxelBody(tables::ctx(), console::con(), args);
  });
}
