// Work areas: the numbered slots in which a program opens tables. Each area
// holds one open table with its current record, index orders, filter and
// relations. This header is the contract the expression evaluator, the
// index layer and the programs rely on.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tables/expression.h"
#include "tables/value.h"

namespace tables {

class Context;
class WorkArea;

struct FieldDef {
  std::string name;   // upper case, at most 10 characters
  char type = 'C';    // C N F D L M (and I T Y B read-only)
  int length = 0;     // bytes in the record
  int decimals = 0;
  int offset = 0;     // from the start of the record, the deletion flag being byte 0
};

// One index order (tag) as a work area drives it. Implemented by the index
// layer. Positions are record numbers; 0 means "past the end / none".
class Order {
 public:
  virtual ~Order() = default;
  virtual const std::string& name() const = 0;      // upper case tag name
  virtual const std::string& keyText() const = 0;   // key expression text
  virtual const std::string& forText() const = 0;   // FOR condition text, may be empty
  virtual bool descending() const = 0;
  virtual bool unique() const = 0;
  virtual char keyType() const = 0;                 // C N D L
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
class IndexBag {
 public:
  virtual ~IndexBag() = default;
  virtual const std::string& path() const = 0;
  virtual int orderCount() const = 0;
  virtual Order& order(int i) = 0;  // 0-based within this bag
  // The current record of `wa` is about to change (its buffer still holds
  // the values on disk): remember its keys.
  virtual void beforeUpdate(WorkArea& wa) = 0;
  // The current record was written: replace the remembered keys by the new
  // ones where they differ.
  virtual void afterUpdate(WorkArea& wa) = 0;
  // A record was appended (and is current): add its keys.
  virtual void afterAppend(WorkArea& wa) = 0;
  virtual void flush() = 0;
};

enum class OpenMode { Default, Shared, Exclusive };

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

  // ---- fields ----
  int fieldCount() const;
  const FieldDef& field(int i) const;           // 0-based
  int fieldIndex(std::string_view name) const;  // any case; -1 when absent
  Value get(int i) const;                       // blank at end-of-table
  void get(int i, Value& out) const;            // reuses out's storage
  Value get(std::string_view name) const;       // missing field: run-time error
  std::string_view raw(int i) const;            // field bytes of the record buffer
  void put(int i, const Value& v);              // no effect at end-of-table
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
  int orderCount() const;                 // over all bags, in opening order
  Order* controllingOrder();              // nullptr for natural order
  void setOrder(int n);                   // 1-based over all bags; 0 natural
  bool setOrder(std::string_view tagName);  // false when no such tag
  bool seek(const Value& key, bool soft);   // uses ctx settings when soft is default
  bool seek(const Value& key);

 private:
  struct Impl;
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
  void select(int n);                     // 0 selects the first free area
  bool select(std::string_view alias);    // false when no area has that alias
  WorkArea& area(int n);
  WorkArea* byAlias(std::string_view alias);  // any case; nullptr when none
  int firstFree() const;
  void closeAll();

 private:
  Context& ctx_;
  int selected_ = 1;
  std::vector<std::unique_ptr<WorkArea>> areas_;
};

}  // namespace tables
