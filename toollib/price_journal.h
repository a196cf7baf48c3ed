// The price-change journal `log_pre.dbf`: one record per change of a
// product's sale price, cost, margin, offers or department, with the old
// and new value, the operator, the business date and the time. The writer
// also stamps the product's FEC_ACTU for products outside the official
// price manual.
//
// Layout of the table (createPriceJournal writes it):
//   CODIGO N(7,0), FECHA D, HORA C(8), VENDEDOR N(4,0), LISTA C(4),
//   VENTA_VIE/VENTA_NUE N(12,2), COSTO_VIE/COSTO_NUE N(12,2),
//   MARGEN_VIE/MARGEN_NUE N(7,2), OFE1_VIE/OFE1_NUE N(12,2),
//   OFE2_VIE/OFE2_NUE N(12,2), DET C(2), DEPTO_VIE/DEPTO_NUE N(4,0).
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "tables/value.h"

namespace tables {
class Context;
}

namespace dazad {

// Writes one journal entry. `item` is compared by its beginning with VENTA,
// COSTO, MARGEN, OFERTA1, OFERTA2 and DEPTO; offer values are texts of one
// kind character followed by the amount. When the caller's current table is
// the product master (alias beginning with PRODUCTO) and the product's
// CODIGO2 is 0 or above 70000, FEC_ACTU of its current record (which the
// caller holds locked) becomes the business date.
//
// Whole or nothing: the business date (read once, for the entry and the
// stamp), the time and every value are gathered and checked against the
// journal's fields before the append. A field missing or a value it cannot
// hold (a price too wide, say), or a stamp that cannot be made (no FEC_ACTU,
// the product not locked), is a run-time error with nothing appended and
// nothing stamped. When the append itself gives up (APENDIZAR), the screen
// and log_appe.txt name the change left without its entry.
void IN_LOG_PRE(double codigo, std::string_view item, const tables::Value& oldValue,
                const tables::Value& newValue, double vendedor, std::string_view lista = {});

// While one lives, the entries IN_LOG_PRE writes in its context go to a
// journal kept open in a work area of its own (opened at the first entry,
// closed when the holder ends) instead of an open and close per entry. What
// other programs see does not change: each entry is appended whole under
// the append lock (the record count read again from the header, the record
// written, then the count) before IN_LOG_PRE returns (or, in a batch, by
// its publish). The selected area is the caller's on return, as without it.
// A program that closes every area meanwhile (CERRARTODO) only makes the
// next entry open the journal again. The business date table is kept open
// the same way, and the table opened again when its name (ARCH_FECHA) or its
// file changed; a date table that cannot be read is left to DATE1, entry by
// entry. Its record is read again only when the file's stat changed (a file
// changed within the last moments is always read again, its stamp may not
// show the next change yet), a second of the run's clock has passed since
// the last read, or the name changed: a change of the business date is
// still seen by the next entry.
class PriceJournalKeptOpen {
 public:
  PriceJournalKeptOpen();
  ~PriceJournalKeptOpen();
  PriceJournalKeptOpen(const PriceJournalKeptOpen&) = delete;
  PriceJournalKeptOpen& operator=(const PriceJournalKeptOpen&) = delete;

 private:
  friend void IN_LOG_PRE(double, std::string_view, const tables::Value&, const tables::Value&,
                         double, std::string_view);
  tables::Context* context_;
  PriceJournalKeptOpen* outer_;  // the holder this one stands in front of
  int area_ = 0;                 // where the journal is open; 0 not yet
  int unwinding_;                // exceptions in flight when it was made
  // The business date table, kept open too (see heldBusinessDate).
  int dateArea_ = 0;
  std::string dateTable_;  // its name (ARCH_FECHA) when opened
  std::string datePath_;   // and its path
  unsigned long dateDev_ = 0, dateIno_ = 0;
  // The date last read and the file's stat and the run's clock then.
  bool dateKnown_ = false;
  bool dateRacy_ = false;  // the file had just changed when it was read
  tables::Date date_ = 0;
  long long dateSize_ = 0, dateMtimeNs_ = 0, dateCtimeNs_ = 0;
  double dateReadAt_ = 0;
  friend tables::Date heldBusinessDate(PriceJournalKeptOpen& h);
  friend bool selectHeldJournal(PriceJournalKeptOpen& held);
  friend class PriceJournalBatch;
};

// Inside a PriceJournalKeptOpen of the same context, while one lives the
// entries IN_LOG_PRE writes are checked, made and the product stamped as
// without it (a run-time error still appends nothing of that entry), but
// the journal records wait for publish(), which appends them together in
// one append section: under the append lock, the records whole before the
// count that makes them visible. All of them carry the business date read
// for the first. The caller publishes right after the change the entries
// record was written, before it releases that record's lock. Entries not
// yet published when a run-time error ends the holder's scope are dropped
// (the change they record is dropped too); a holder ended otherwise
// publishes what is left. Without a kept-open journal it does nothing.
class PriceJournalBatch {
 public:
  PriceJournalBatch();
  ~PriceJournalBatch() noexcept(false);
  PriceJournalBatch(const PriceJournalBatch&) = delete;
  PriceJournalBatch& operator=(const PriceJournalBatch&) = delete;
  // Appends the entries gathered so far (APENDIZAR's retries when the
  // append lock is held elsewhere). The selected area is the caller's on
  // return.
  void publish();
  size_t pending() const { return images_.size(); }

 private:
  friend void IN_LOG_PRE(double, std::string_view, const tables::Value&, const tables::Value&,
                         double, std::string_view);
  tables::Context* context_;
  PriceJournalBatch* outer_;
  int unwinding_;
  std::vector<std::string> images_, changes_;
  bool dated_ = false;
  tables::Date date_ = 0;
};

// Writes an empty journal table `dir`/log_pre.dbf.
void createPriceJournal(const std::string& dir);

}  // namespace dazad
