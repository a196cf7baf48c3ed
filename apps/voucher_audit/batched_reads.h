// Reading shared tables in index order at the cost of a natural pass.
//
// A walk or a seek through a work area's controlling order takes the index
// lock once per step and reads each record with a read of its own: on a
// month of vouchers that is most of the time. The audit instead
//  - takes an index file's lock once for a batch of steps and seeks
//    (IndexHold): inside the hold nobody else can change that index file, so
//    an order keeps its position from one step to the next; nothing but
//    reads of that index and of table records happens inside a hold, so no
//    other lock is ever waited for while one is held;
//  - reads the records it visits through a second, natural-order area on the
//    same table (RecordReader): records visited in nearly ascending order
//    (vouchers are appended in date order, their lines one after another)
//    come from the table layer's block reads;
//  - tests for existence with the order's own seek, which reads no record;
//  - finds where the entries of a key end by the keys of the index itself
//    (KeyWalk), not by reading the record after the last one.
// Changes are never made through a reader: they go through the table's
// indexed area, under a record lock, so that its index bags stay in step.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "tables/cdx_bag.h"
#include "tables/cdx_tag.h"
#include "tables/work_area.h"
#include "toollib/index_hold.h"

namespace gorvelin {

// Holds the lock of the index file behind one bag of an area for as long as
// it lives (the tool library's hold).
using dazad::IndexHold;

// The first order of bag `bag` of the area (0-based bag).
tables::Order& firstOrderOf(tables::WorkArea& wa, int bag);

// The entries of the first order of bag `bag` of an area whose keys begin
// with a text, in key order, read straight from the index file: the place
// the order's own seek finds, and each entry's key beside its record
// number. Used only inside an IndexHold of that bag, where nobody changes
// the index. Without a compound index file usable() is false.
class KeyWalk {
 public:
  KeyWalk(tables::WorkArea& wa, int bag);
  bool usable() const { return tag_.has_value(); }
  // The first entry whose key begins with `text` (as the order's seek
  // compares, SET EXACT included); false when there is none.
  bool seek(const std::string& text);
  // The next entry whose key begins with the same text.
  bool next();
  uint32_t recno() const { return recno_; }

 private:
  bool take(bool ok);
  std::optional<tables::cdx::Tag> tag_;
  tables::cdx::Cursor cursor_;
  std::string key_;
  int keyLength_ = 0;
  bool nullable_ = false;
  uint32_t recno_ = 0;
};

// Record-number access to a table through a natural-order area of its own.
class RecordReader {
 public:
  // Opens `table` shared under `alias` in a free area. False when another
  // program holds the table exclusively. A reader `inBlocks` reads ahead in
  // blocks (for records visited in nearly ascending order); otherwise it
  // reads each record on its own (for scattered records).
  bool open(const std::string& table, const std::string& alias, bool inBlocks);
  // The area positioned on record `recno` (1..reccount).
  tables::WorkArea& at(uint32_t recno);
  tables::WorkArea& area();

 private:
  int area_ = 0;
  bool inBlocks_ = true;
};

}  // namespace gorvelin
