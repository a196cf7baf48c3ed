// vostrel: the account delivery-note listing and its spreadsheet hand-off.
#include "apps/account_listing/vostrel.h"
#include "toollib/program.h"

int main(int argc, char** argv) { return dazad::runUtility("vostrel", argc, argv, vostrel::run); }
