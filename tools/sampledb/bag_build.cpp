#include "tools/sampledb/bag_build.h"

#include <filesystem>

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
  for (const TagSpec& t : bag.tags) tables::indexOn(wa, (std::filesystem::path(dir) / bag.bag).string(), t.name, t.key, t.forExpr);
  wa.close();
}

}  // namespace sampledb
