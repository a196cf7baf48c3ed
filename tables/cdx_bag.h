// A compound index bag (.cdx) attached to a work area: its tags as orders of
// that area, and the upkeep of every tag when the area writes a record.
// Keys and FOR conditions are compiled once against the table's fields and
// evaluated over a record image (a RecordView) in the context the table
// belongs to, so they may call that program's routines and read its
// dynamic variables; the context active on the thread plays no part.
//
// In shared mode each move, seek and update runs under the index lock (see
// cdx::File) and re-reads what another program changed since.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tables/cdx_builder.h"
#include "tables/cdx_file.h"
#include "tables/cdx_tag.h"
#include "tables/work_area.h"

namespace tables {

class CdxBag;

class CdxOrder : public Order {
 public:
  CdxOrder(CdxBag& bag, uint32_t headerOffset, std::string name);

  const std::string& name() const override { return name_; }
  const std::string& keyText() const override { return keyText_; }
  const std::string& forText() const override { return forText_; }
  bool descending() const override { return descending_; }
  bool unique() const override { return unique_; }
  // C N D L (integer and currency keys of the later 32-bit tables show as
  // N, datetime keys as D).
  char keyType() const override {
    return type_ == 'I' || type_ == 'Y' ? 'N' : type_ == 'T' ? 'D' : type_;
  }
  // As the keys are stored: C N D L, or I Y T (see cdx_key_codec.h).
  char storedType() const { return type_; }
  int keyLength() const { return keyLen_; }
  uint32_t headerOffset() const { return headerOff_; }

  uint32_t top() override;
  uint32_t bottom() override;
  uint32_t next(uint32_t current) override;
  uint32_t prev(uint32_t current) override;
  uint32_t seek(const Value& key, bool soft, bool* found) override;

  // The key of record `rec` evaluated in `c`; false when it fails the FOR
  // condition (then `key` is left as is). REQUIRES: a bag opened on a
  // table (not detached); `rec` a record of that table.
  bool keyOf(const RecordView& rec, Context& c, std::string& key);
  // The keys of every record of the area (deleted ones too) that passes the
  // FOR condition, sorted as the tag holds them, evaluated in the area's
  // context. Moves the area.
  cdx::KeySet computeKeys(WorkArea& wa);
  // The first and the last entry each name a record of the area's table
  // whose key (passing the FOR condition) is the stored one: a quick test
  // that almost always fails for a tag of another table. Keeps the area's
  // position.
  bool endsMatch(WorkArea& wa);
  // True when the key and the FOR condition are known to depend only on the
  // bytes of the record they are evaluated over (see
  // Expression::recordReads): a write that leaves those bytes alone cannot
  // move this tag's entry, and the bag does not evaluate it.
  bool keyFollowsRecord() const { return followsRecord_; }

 private:
  friend class CdxBag;
  void load(WorkArea* wa);
  void findReads(WorkArea& wa);
  // Whether the record bytes the key and FOR condition read differ.
  bool readsDiffer(const char* a, const char* b) const;
  cdx::Tag& tag() { return *tag_; }
  uint32_t step(uint32_t current, bool forward);
  uint32_t remember(const cdx::Cursor& c);
  [[noreturn]] void rethrow(const std::exception& e, const char* op);

  CdxBag& bag_;
  uint32_t headerOff_;
  std::string name_, keyText_, forText_;
  char type_ = 'C';
  int keyLen_ = 0;
  bool descending_ = false, unique_ = false;
  // Tags of nullable fields (later 32-bit tables) prefix each key with a
  // byte that is 0x80 for a value.
  bool nullable_ = false;
  // A datetime tag over a field (T): the field keyed from its stored bytes.
  int timeField_ = -1;
  std::unique_ptr<cdx::Tag> tag_;
  ExpressionPtr keyExpr_, forExpr_;
  Value scratch_;
  // The byte spans of the record (offset, length) the key and the FOR
  // condition read, when followsRecord_.
  bool followsRecord_ = false;
  std::vector<std::pair<int, int>> reads_;
  // What errors name: the bag's path and the tag.
  std::string what_;
  // Where the last move left the order, while nothing changed since.
  cdx::Cursor cursor_;
  uint32_t cursorRecno_ = 0;
  uint64_t cursorStamp_ = 0;
};

class CdxBag : public IndexBag {
 public:
  // Opens the bag at `path` for the table in `wa` (shared when the table
  // is; read only when the table is). A missing or unreadable file, or a
  // key that does not compile, is a
  // RuntimeError naming the file and the tag.
  static std::unique_ptr<CdxBag> open(WorkArea& wa, const std::string& path, bool readOnly = false);
  // Opens a bag with no table: tags readable, key types inferred from the
  // key expressions (and `fieldType`, when given, for bare field names).
  static std::unique_ptr<CdxBag> openDetached(
      const std::string& path, const std::function<char(std::string_view)>& fieldType = {});

  const std::string& path() const override { return path_; }
  int orderCount() const override { return int(orders_.size()); }
  Order& order(int i) override { return *orders_.at(size_t(i)); }
  CdxOrder& cdxOrder(int i) { return *orders_.at(size_t(i)); }
  CdxOrder* findOrder(std::string_view name);
  void beforeUpdate(const RecordView& before, Context& c) override;
  void afterUpdate(const RecordView& after, Context& c) override;
  void afterAppend(const RecordView& added, Context& c) override;
  void flush() override { file_->sync(); }
  void rebuild(WorkArea& wa) override;

  // Builds tag `tagName` over every record of `wa` (deleted ones too) that
  // passes `forText`, replacing a tag of that name. The tag's position among
  // the orders stays when it existed; a new tag comes last.
  CdxOrder& createTag(WorkArea& wa, std::string_view tagName, std::string_view keyText,
                      std::string_view forText);

  cdx::File& file() { return *file_; }
  uint64_t stamp() const { return file_->generation() * 1000003u + mutations_; }
  // Keys (with their FOR conditions) evaluated for record writes and
  // appends since the bag was opened: what the upkeep of a write costs.
  uint64_t keyEvaluations() const { return evaluations_; }

 private:
  friend class CdxOrder;
  CdxBag(std::string path, std::unique_ptr<cdx::File> f)
      : path_(std::move(path)), file_(std::move(f)) {}
  void loadTags(WorkArea* wa);
  struct Keys {
    bool in = false;
    bool skip = false;  // the tag's key cannot have moved: not evaluated
    std::string key;
  };
  void keysOf(const RecordView& rec, Context& c, std::vector<Keys>& out);
  ExpressionPtr compile(std::string_view text, WorkArea& wa);

  // The record keys are evaluated over: the table's fields for compiling,
  // the image in hand while a key is computed.
  class RecordSlot : public FieldSource {
   public:
    const std::vector<FieldDef>* fields = nullptr;
    const RecordView* rec = nullptr;
    int fieldIndex(std::string_view name) const override;
    Field field(int i) const override;
    void get(int i, Value& out) const override;
    bool deleted() const override { return rec->deleted(); }
    uint32_t recno() const override { return rec->recno(); }
  };

  std::string path_;
  std::unique_ptr<cdx::File> file_;
  std::vector<std::unique_ptr<CdxOrder>> orders_;
  WorkArea* wa_ = nullptr;
  Context* ctx_ = nullptr;  // the context of wa_'s program (none when detached)
  RecordSlot slot_;
  std::function<char(std::string_view)> fieldType_;
  std::vector<Keys> before_, after_;
  // The record before the change, for the tags keyed from its bytes alone
  // (evaluated only when those bytes changed).
  std::string beforeImage_;
  const RecordFormat* beforeFormat_ = nullptr;
  size_t recordLength_ = 0;
  uint64_t evaluations_ = 0;
  bool updating_ = false;
  uint32_t beforeRecno_ = 0;
  bool haveBefore_ = false;
  uint64_t mutations_ = 0;
};

// Key type of a tag from its key expression when no evaluator can tell:
// STR(), UPPER(), DTOS(), SUBSTR() ... and concatenations give C; CTOD()
// and friends D; VAL() N; a bare field its field type (`fieldType` returns
// 0 when unknown); anything else C unless the key is 8 bytes (then N).
char inferKeyType(std::string_view keyExpr, int keyLength,
                  const std::function<char(std::string_view)>& fieldType = {});

// Resolves an index file name the way the programs give it: ".cdx" added
// when there is no extension, DOS paths mapped, relative names looked up in
// the data directory of the area's context and the table's folder, any
// case (never in the process's current directory). Empty when not found.
std::string resolveBagPath(const WorkArea& wa, std::string_view name);

// Makes opening a table whose header flags a structural index attach its
// .cdx (a missing one is a RuntimeError). Every program context does it.
void installProductionBags();

// Attaches the bag `name` to `wa` (its first tag becomes the controlling
// order when there is none). A missing file is a RuntimeError.
CdxBag& useIndex(WorkArea& wa, std::string_view name);

// Builds tag `tagName` of bag `bagPath` over the table of `wa` on `keyText`
// with an optional FOR condition: a new bag, a tag added to a bag, or one
// replaced in it. The bag is attached when it was not, the tag becomes the
// controlling order and the area moves to the top. A relative `bagPath`
// that names no existing bag makes a new one in the data directory of the
// area's context. Building the table's own bag (same name, .cdx) sets the
// table's structural-index flag.
CdxOrder& indexOn(WorkArea& wa, std::string_view bagPath, std::string_view tagName,
                  std::string_view keyText, std::string_view forText = {});

}  // namespace tables
