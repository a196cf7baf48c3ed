// The few table operations the catalogue update needs beyond the library's
// helpers, in one place: the deletion mark and building an index tag.
#pragma once
#include <string_view>

#include "tables/work_area.h"

namespace quendalp::ops {

// Marks (or clears the mark of) the current record of `wa`; the record must
// be locked on a shared table.
void setDeleted(tables::WorkArea& wa, bool deleted);

// Builds in the compound index file `bagName` (in the data directory) the
// tag `tag` keyed on `key` over the records passing `forText` (every record
// when empty, deleted ones included), attaches the bag to `wa` and makes the
// tag controlling.
void indexOn(tables::WorkArea& wa, std::string_view key, std::string_view tag,
             std::string_view bagName, std::string_view forText);

}  // namespace quendalp::ops
