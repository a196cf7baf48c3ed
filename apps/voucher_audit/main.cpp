// gorvelin: the voucher header/item audit. See gorvelin.h.
#include "apps/voucher_audit/gorvelin.h"
#include "toollib/program.h"

int main(int argc, char** argv) { return dazad::runUtility("gorvelin", argc, argv, gorvelin::run); }
