// Work areas: the numbered slots in which a program opens tables. Each area
// holds one open table with its current record, index orders, filter and
// relations. This header is the contract the expression evaluator, the
// index layer and the programs rely on.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tables/expression.h"
#include "tables/record.h"
#include "tables/value.h"
#include "tables/xbase_text.h"

namespace tables {

class Context;
class WorkArea;

// One index order (tag) as a work area drives it. Implemented by the index
// layer. Positions are record numbers; 0 means "past the end / none".
class Order {
 public:
  virtual ~Order() = default;
  virtual const std::string& name() const = 0;     // upper case tag name
  virtual const std::string& keyText() const = 0;  // key expression text
  virtual const std::string& forText() const = 0;  // FOR condition text, may be empty
  virtual bool descending() const = 0;
  virtual bool unique() const = 0;
  virtual char keyType() const = 0;  // C N D L
  // Movement. `current` is the area's current record (its key is computed
  // from the record when the order has lost its position).
  virtual uint32_t top() = 0;
  virtual uint32_t bottom() = 0;
  virtual uint32_t next(uint32_t current) = 0;
  virtual uint32_t prev(uint32_t current) = 0;
  // Exact (or partial, for a shorter text) search; on a miss with `soft`
  // returns the next greater key's record, else 0. *found tells a match.
  virtual uint32_t seek(const Value& key, bool soft, bool* found) = 0;
};

// An open index bag (.cdx): its orders plus the maintenance hooks the work
// area calls around every write of a record.
//
// The hooks get what they work on: the record image before or after the
// change (record views, with the record number) and the program context
// the table belongs to. Keys and FOR conditions are evaluated in that
// context (its routines and dynamic variables) over that record, never in
// whatever context happens to be active on the thread.
class IndexBag {
 public:
  virtual ~IndexBag() = default;
  virtual const std::string& path() const = 0;
  virtual int orderCount() const = 0;
  virtual Order& order(int i) = 0;  // 0-based within this bag
  // Record `before.recno()` is about to change; `before` is its image as
  // on disk: remember its keys.
  virtual void beforeUpdate(const RecordView& before, Context& c) = 0;
  // The record was written as `after`: replace the keys remembered for it
  // by the new ones where they differ. Without a beforeUpdate for the same
  // record the old keys are unknown and every entry of the record goes.
  virtual void afterUpdate(const RecordView& after, Context& c) = 0;
  // Record `added` was appended: add its keys.
  virtual void afterAppend(const RecordView& added, Context& c) = 0;
  virtual void flush() = 0;
  // The table was packed or emptied: every tag is built again from the
  // records of `wa` (keys evaluated in wa.context()). The default refuses
  // (a bag that cannot rebuild must not be left out of step with its table).
  virtual void rebuild(WorkArea& wa);
};

// Opens the production index bag of a table (same name, .cdx) when the
// program's automatic opening is on. Installed by the index layer; none by
// default.
using BagOpener =
    std::function<std::unique_ptr<IndexBag>(WorkArea& wa, const std::string& cdxPath)>;
void setProductionBagOpener(BagOpener opener);

// ReadOnly: shared with the other programs, the files opened for reading
// only; no byte-range lock is taken and nothing is written into them (not
// even the header), and every change or lock is a run-time error saying the
// table is open for reading only. For looking into tables one may not
// write. (A committed reorganisation is still completed first, as by every
// open: its files are renamed into place.)
enum class OpenMode { Default, Shared, Exclusive, ReadOnly };

class WorkArea {
 public:
  WorkArea(Context& c, int number);
  ~WorkArea();
  WorkArea(const WorkArea&) = delete;
  WorkArea& operator=(const WorkArea&) = delete;

  int number() const { return number_; }
  bool used() const;
  const std::string& alias() const;
  const std::string& path() const;  // the .dbf as opened
  bool shared() const;
  bool readOnly() const;  // opened with OpenMode::ReadOnly

  // ---- fields ----
  int fieldCount() const;
  const FieldDef& field(int i) const;           // 0-based
  int fieldIndex(std::string_view name) const;  // any case; -1 when absent
  Value get(int i) const;                       // blank at end-of-table
  void get(int i, Value& out) const;            // reuses out's storage
  Value get(std::string_view name) const;       // missing field: run-time error
  std::string_view raw(int i) const;            // field bytes of the record buffer
  // The current record as a view (blank at end-of-table), with the memo
  // texts of its pending change. Valid until the area moves, writes or
  // closes. REQUIRES: used().
  RecordView record() const;
  // The program context the area belongs to: filters, relation and index
  // keys of this area are evaluated in it.
  Context& context() const { return ctx_; }
  void put(int i, const Value& v);  // no effect at end-of-table
  void put(std::string_view name, const Value& v);

  // ---- position ----
  uint32_t recno() const;  // reccount()+1 at end-of-table
  uint32_t reccount();     // re-read from the header in shared mode
  bool eof() const;
  bool bof() const;
  bool found() const;
  void setFound(bool f);
  bool deleted() const;
  void go(uint32_t recno);
  void goTop();
  void goBottom();
  void skip(long n = 1);

  // ---- orders ----
  void addBag(std::unique_ptr<IndexBag> bag);  // first tag becomes controlling when none
  int bagCount() const;
  IndexBag& bag(int i);
  int orderCount() const;                   // over all bags, in opening order
  Order* controllingOrder();                // nullptr for natural order
  void setOrder(int n);                     // 1-based over all bags; 0 natural
  bool setOrder(std::string_view tagName);  // false when no such tag
  bool seek(const Value& key, bool soft);   // uses ctx settings when soft is default
  bool seek(const Value& key);

  // ---- opening (added to the contract above) ----
  // Opens `file` in this area, closing what is there: ".dbf" is added when
  // the name has no extension, DOS paths map onto the context's root and
  // names resolve in any case. The alias defaults to the file name without
  // folder and extension, upper case. Returns false, with the network-error
  // flag set and the area left free, when another program's use of the
  // table refuses the mode; every other failure is a run-time error. After
  // an open: record 1, no bag, no filter, no relation.
  bool use(std::string_view file, std::string_view alias = {}, OpenMode mode = OpenMode::Default);
  // Flushes, writes the header when something changed, releases the locks
  // and frees the area. Nothing on a free area.
  void close();
  bool exclusive() const;
  const std::vector<FieldDef>& fields() const;  // empty on a free area
  uint8_t version() const;                      // version byte of the table
  uint8_t codePage() const;                     // code-page mark of the table (0: none)
  // Marks the table as having a production index bag (its own name, .cdx),
  // which later opens attach. REQUIRES: used(), not read-only.
  void markStructuralIndex();
  // Exact field value of an N/F field (amounts never pass through binary
  // floating point).
  Decimal decimal(int i) const;

  // ---- locks ----
  // One attempt, never waits. Releases this area's other record lock, then
  // reads the record again from the file. Always granted on an exclusive
  // table or while the file is locked. False at end-of-table.
  bool lockRecord();
  bool lockRecord(uint32_t recno);  // moves to the record first
  bool recordLocked() const;        // may the current record be written
  bool lockFile();                  // one attempt; the whole file
  bool fileLocked() const;
  void unlock();  // flushes and releases every lock of this area

  // ---- changes ----
  // Adds a blank record and makes it current; on a shared table the record
  // is locked (the area's other record lock released). False, with the
  // network-error flag set, when the append lock is not granted.
  bool append();
  // The table's blank record (deletion flag and every field blank), the
  // image to fill for appendReady. REQUIRES: used().
  const std::string& blankImage() const;
  // Adds records already filled: `images` holds whole record images (each
  // of the record length, first byte ' ' or '*'; memo fields as given, a
  // blank one has no text). Under the append lock (unless the file is
  // locked or the table exclusive) the count is read again, the records are
  // written in one write with the end marker and then the header's count
  // and date, and the lock is released: another program sees each record
  // whole as soon as it is counted, and never a half-filled one. No record
  // lock is taken or released. The last record added becomes current, and
  // the open bags take every record's keys. False, with the network-error
  // flag set, when the append lock is not granted; a failed write is a
  // run-time error with nothing counted.
  bool appendReady(const std::vector<std::string>& images);
  void deleteRecord();
  void recall();
  void zap();     // exclusive use only
  void pack();    // exclusive use only
  void commit();  // flushes; forces to disk when the program's setting says so
  // Writes a changed record buffer, then the keys of the open bags. When a
  // bag cannot take the new keys the record is written back as it was
  // before the change (and the bags that took them give them back) before
  // the error goes on: table and index stay in step.
  void flush();
  // After a run-time error: the pending change of the current record is
  // dropped (nothing of it reaches the table, the memo file or the index),
  // a record this area appended and has not left yet (moved off, unlocked)
  // is marked deleted, and the area is closed (the finished index updates
  // held in memory are written, they match what reached the table). Adds
  // one line per thing done or not possible to `notes` (CP850).
  void abandon(std::vector<std::string>& notes);

  // ---- filters and relations ----
  void setFilter(ExpressionPtr filter);  // nullptr clears
  const ExpressionPtr& filter() const;
  // At every move of this area the child is positioned by an exact search
  // of `key` in its controlling order (no match: end-of-table). A numeric
  // key with a child in natural order goes to that record number.
  void setRelation(int childArea, ExpressionPtr key);
  void clearRelations();

  // ---- passes and copies ----
  // Visits the records passing `forCond` (nullptr: all) from the top, or
  // from the current record when `whileCond` is given, until `whileCond`
  // fails or `body` returns false. Returns the records visited.
  uint64_t scan(const ExpressionPtr& forCond, const ExpressionPtr& whileCond,
                const std::function<bool()>& body);
  // Copies the visited records (deleted flags kept, memos copied) into a new
  // table of the same kind with all fields or the named ones. Returns the
  // records copied.
  uint64_t copyTo(std::string_view file, const ExpressionPtr& forCond = nullptr,
                  const ExpressionPtr& whileCond = nullptr,
                  const std::vector<std::string>& fieldNames = {});
  // Writes a new empty table (and its memo file). `version` 0 makes a
  // dBASE III table (0x03, or 0x83 with a .dbt when a field is a memo).
  static void createTable(Context& c, std::string_view file, std::vector<FieldDef> fields,
                          uint8_t version = 0);

 private:
  struct Impl;
  void load(uint32_t n, bool sequential);
  void toEof();
  bool visibleHere();
  bool walk(uint32_t from, int dir);
  void afterMove();
  void requireChangeable(const char* op);
  void refuseIfReadOnly(const char* op) const;
  void beginChange();
  void takeBackWrite(size_t bagsUpdated);
  Context& ctx_;
  int number_;
  std::unique_ptr<Impl> impl_;
};

// The work areas of a program context, numbered 1..kAreas, and the selected one.
class WorkAreaSet {
 public:
  static constexpr int kAreas = 250;
  explicit WorkAreaSet(Context& c);
  ~WorkAreaSet();
  WorkAreaSet(const WorkAreaSet&) = delete;
  WorkAreaSet& operator=(const WorkAreaSet&) = delete;

  WorkArea& current();
  int selected() const;
  void select(int n);                   // 0 selects the first free area
  bool select(std::string_view alias);  // false when no area has that alias
  WorkArea& area(int n);
  WorkArea* byAlias(std::string_view alias);  // any case; nullptr when none
  int firstFree() const;
  void closeAll();
  // WorkArea::abandon on every area; the lines for the run-time error report.
  std::vector<std::string> abandonAll();

  // The network-error flag: set when an open or append was refused because
  // of another program, cleared by the next successful one.
  bool netError() const { return netError_; }
  void setNetError(bool e) { netError_ = e; }
  // The area with that alias; a run-time error when none is open.
  WorkArea& require(std::string_view alias);

 private:
  Context& ctx_;
  int selected_ = 1;
  bool netError_ = false;
  std::vector<std::unique_ptr<WorkArea>> areas_;
};

}  // namespace tables
