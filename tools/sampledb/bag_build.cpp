#include "tools/sampledb/bag_build.h"

#include "tables/error.h"

namespace sampledb {

void buildBag(const std::string& dir, const BagSpec& bag) {
  (void)dir;
  tables::fail("index", bag.bag + ".cdx", "the index engine is not available in this build");
}

}  // namespace sampledb
