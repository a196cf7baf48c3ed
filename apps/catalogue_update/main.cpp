// quendalp: refreshes the product master from the catalogue update file
// quendal.dbf. See run.h for the run's steps.
#include "apps/catalogue_update/run.h"
#include "toollib/program.h"

int main(int argc, char** argv) {
  return dazad::runUtility("quendalp", argc, argv, quendalp::runQuendalp);
}
