#include "apps/voucher_audit/batched_reads.h"

#include "tables/context.h"

namespace gorvelin {

namespace {
// How far ahead a record may lie and still be reached by walking on through
// the block read last (records passed over are only copied from memory).
constexpr uint32_t kWalkWindow = 256;
}  // namespace

IndexHold::IndexHold(tables::WorkArea& wa, int bag) {
  if (auto* cdx = dynamic_cast<tables::CdxBag*>(&wa.bag(bag))) section_.emplace(cdx->file(), false);
}

tables::Order& firstOrderOf(tables::WorkArea& wa, int bag) { return wa.bag(bag).order(0); }

bool RecordReader::open(const std::string& table, const std::string& alias, bool inBlocks) {
  inBlocks_ = inBlocks;
  auto& areas = tables::ctx().areas();
  areas.select(0);
  if (!areas.current().use(table, alias, tables::OpenMode::Shared)) return false;
  area_ = areas.selected();
  return true;
}

tables::WorkArea& RecordReader::area() { return tables::ctx().areas().area(area_); }

tables::WorkArea& RecordReader::at(uint32_t recno) {
  tables::WorkArea& wa = area();
  const uint32_t here = wa.eof() ? 0 : wa.recno();
  if (recno == here) return wa;
  if (inBlocks_ && here != 0 && recno > here && recno - here <= kWalkWindow)
    wa.skip(long(recno - here));
  else
    wa.go(recno);
  return wa;
}

}  // namespace gorvelin
