/*
 * Opens a lock section only for compound index bags; any other bag leaves the hold empty.
 */
#include "toollib/index_hold.h"

#include "tables/cdx_bag.h"

namespace dazad {

IndexHold::IndexHold(tables::WorkArea& wa, int bag) {
  if (auto* cdx = dynamic_cast<tables::CdxBag*>(&wa.bag(bag))) section_.emplace(cdx->file(), false);
}

}  // namespace dazad
