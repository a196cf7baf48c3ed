// kelvasto: purges old order files and old rows of the order log.
#include "apps/small_tools/kelvasto.h"
#include "apps/small_tools/profile.h"

int main(int argc, char** argv) { return smalltools::runTool(argc, argv, smalltools::kelvasto); }
