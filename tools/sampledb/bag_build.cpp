#include "tools/sampledb/bag_build.h"

#include "tables/cdx_bag.h"
#include "tables/context.h"
#include "tables/work_area.h"

namespace sampledb {

void buildBag(const std::string& dir, const BagSpec& bag) {
  tables::Context c;
  tables::Context::Activate active(c);
  c.dataDir = dir;
  c.settings.exclusive = true;
  c.settings.autoOpen = false;
  c.settings.hardCommit = false;
  tables::WorkArea& wa = c.areas().current();
  if (!wa.use(bag.table, {}, tables::OpenMode::Exclusive))
    tables::fail("open", bag.table, "the table is in use by another program");
  // The bag is named as the table is, inside the data directory: a path
  // with `dir` in front would be resolved under the data directory again
  // (s1/s1/producto.cdx for a relative s1).
  for (const TagSpec& t : bag.tags) tables::indexOn(wa, bag.bag + ".cdx", t.name, t.key, t.forExpr);
  wa.close();
}

}  // namespace sampledb
