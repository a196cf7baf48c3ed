// zembolinex [YYYYMMDD]: resets the failed traceability replies from a date.
#include "apps/small_tools/profile.h"
#include "apps/small_tools/zembolinex.h"

int main(int argc, char** argv) { return smalltools::runTool(argc, argv, smalltools::zembolinex); }
