// Holding an index file's lock across a batch of reads.
//
// In shared use every step or seek through an order takes the index file's
// lock, reads its change counter and lets the lock go: three system calls
// per step. A program walking many entries of an order holds the lock once
// for a batch of them instead. Inside the hold nobody else can change that
// index file, so the order keeps its position from one step to the next
// without re-reading the counter. Only reads of that index and of table
// records may happen inside a hold (no other lock is ever waited for while
// one is held), and a hold is kept short: the terminals that add to the
// index wait for it.
#pragma once
#include <optional>

#include "tables/cdx_file.h"
#include "tables/work_area.h"

namespace dazad {

// Holds the lock of the index file behind one bag of an area for as long as
// it lives (nothing when the bag is not a compound index file).
class IndexHold {
 public:
  IndexHold(tables::WorkArea& wa, int bag);
  IndexHold(const IndexHold&) = delete;
  IndexHold& operator=(const IndexHold&) = delete;

 private:
  std::optional<tables::cdx::File::Section> section_;
};

}  // namespace dazad
