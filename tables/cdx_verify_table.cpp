// The table side of verification: the keys each tag should hold,
// recomputed from the records.
#include "tables/cdx_bag.h"
#include "tables/cdx_verify.h"
#include "tables/work_area.h"

namespace tables {

std::vector<std::string> verifyBag(WorkArea& wa, const std::string& bagPath) {
  // Updates the area's own bags keep in memory are written first.
  for (int i = 0; i < wa.bagCount(); ++i) wa.bag(i).flush();
  auto bag = CdxBag::open(wa, bagPath, true);
  std::vector<std::string> out;
  for (int t = 0; t < bag->orderCount(); ++t) {
    auto& o = static_cast<CdxOrder&>(bag->order(t));
    cdx::File::Section s(bag->file(), false);
    cdx::TagCheck chk = cdx::checkTag(bag->file(), o.headerOffset(), o.name(), o.storedType());
    out.insert(out.end(), chk.problems.begin(), chk.problems.end());
    cdx::KeySet expected = o.computeKeys(wa);
    auto diff = cdx::compareKeys(o.name(), o.storedType(), chk.entries, expected);
    out.insert(out.end(), diff.begin(), diff.end());
  }
  return out;
}

bool bagEndsMatch(WorkArea& wa, const std::string& bagPath) {
  for (int i = 0; i < wa.bagCount(); ++i) wa.bag(i).flush();
  auto bag = CdxBag::open(wa, bagPath, true);
  for (int t = 0; t < bag->orderCount(); ++t)
    if (!static_cast<CdxOrder&>(bag->order(t)).endsMatch(wa)) return false;
  return true;
}

}  // namespace tables
