#include "apps/voucher_audit/batched_reads.h"

#include "tables/cdx_header.h"
#include "tables/cdx_key_codec.h"
#include "tables/context.h"

namespace gorvelin {

namespace {
// How far ahead a record may lie and still be reached by walking on through
// the block read last (records passed over are only copied from memory).
constexpr uint32_t kWalkWindow = 256;
}  // namespace

tables::Order& firstOrderOf(tables::WorkArea& wa, int bag) { return wa.bag(bag).order(0); }

KeyWalk::KeyWalk(tables::WorkArea& wa, int bag) {
  auto* cdx = dynamic_cast<tables::CdxBag*>(&wa.bag(bag));
  if (!cdx || cdx->orderCount() == 0) return;
  tables::CdxOrder& o = cdx->cdxOrder(0);
  if (o.storedType() != 'C' || o.descending()) return;
  tag_.emplace(cdx->file(), o.headerOffset(), o.name(), o.storedType());
  keyLength_ = o.keyLength();
  // As the order reads its header: tags of nullable fields put a byte
  // before each key.
  nullable_ = (tag_->header().options & 0x02) != 0 && keyLength_ > 1;
}

bool KeyWalk::take(bool ok) {
  if (ok) {
    const tables::cdx::Entry& e = tag_->entry(cursor_);
    ok = e.key.compare(0, key_.size(), key_) == 0;
    if (ok) recno_ = e.recno;
  }
  if (!ok) recno_ = 0;
  return ok;
}

bool KeyWalk::seek(const std::string& text) {
  const int len = keyLength_ - (nullable_ ? 1 : 0);
  key_ = text.substr(0, size_t(len));
  if (tables::ctx().settings.exact) key_ = tables::cdx::encodeText(key_, len);
  if (nullable_) key_.insert(key_.begin(), '\x80');
  cursor_ = {};
  return take(tag_->lowerBound(key_, 0, cursor_));
}

bool KeyWalk::next() { return recno_ != 0 && take(tag_->next(cursor_)); }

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
