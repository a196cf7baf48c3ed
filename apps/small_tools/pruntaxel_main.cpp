// pruntaxel [argument]: marks the antibiotics of the product master.
#include "apps/small_tools/profile.h"
#include "apps/small_tools/pruntaxel.h"

int main(int argc, char** argv) { return smalltools::runTool(argc, argv, smalltools::pruntaxel); }
