#include "apps/catalogue_update/table_ops.h"

#include "tables/cdx_bag.h"
#include "tables/context.h"
#include "tables/file_services.h"

namespace quendalp::ops {

void setDeleted(tables::WorkArea& wa, bool deleted) {
  if (deleted)
    wa.deleteRecord();
  else
    wa.recall();
}

void indexOn(tables::WorkArea& wa, std::string_view key, std::string_view tag,
             std::string_view bagName, std::string_view forText) {
  // The bag is this pass's own: a fresh one each time, so that no tag of an
  // earlier update file stays attached.
  std::string bag = tables::withDefaultExtension(bagName, ".cdx");
  tables::eraseFile(tables::ctx(), bag);
  tables::indexOn(wa, tables::resolvePath(tables::ctx(), bag), tag, key, forText);
}

}  // namespace quendalp::ops
