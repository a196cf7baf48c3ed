// tolbanex: merges the products of the product master that share a bar code.
#include "apps/product_dedup/tolbanex.h"
#include "toollib/program.h"

int main(int argc, char** argv) { return dazad::runUtility("tolbanex", argc, argv, tolbanex::run); }
