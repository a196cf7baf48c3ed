// lurko: rebuilds the stock figures of the product master from the sales,
// purchases and stock-log movements of a window of dates and times.
#include "apps/stock_rebuild/run.h"
#include "toollib/program.h"

int main(int argc, char** argv) { return dazad::runUtility("lurko", argc, argv, lurko::run); }
