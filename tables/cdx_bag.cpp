/*
 * Opens, maintains and creates compound index bags of tags over a table's records. CdxBag reads
 * the tag directory and keeps one CdxOrder per tag. It compiles each key and FOR expression
 * against a RecordSlot, which keyOf points at the record being keyed. CdxOrder turns records into
 * encoded keys and walks its cdx::Tag for top, bottom, skip and seek, caching its last cursor with
 * the bag's stamp. Table writes call beforeUpdate and then afterUpdate, or afterAppend, which
 * change only the tags whose entry moves.
 */
#include "tables/cdx_bag.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "tables/cdx_key_codec.h"
#include "tables/context.h"
#include "tables/error.h"
#include "tables/file_services.h"
#include "tables/xbase_text.h"

namespace tables {

namespace fs = std::filesystem;

// ---- key type inference ------------------------------------------------------

char inferKeyType(std::string_view keyExpr, int keyLength,
                  const std::function<char(std::string_view)>& fieldType) {
  // Guesses a type letter when compiling cannot tell. A bare field name, optionally with an alias
  // before "->", takes its field's type. Otherwise a known leading function decides, a '+' means
  // concatenation and so text, and the key length settles what is left.
  std::string e = upperAscii(std::string(ltrim(rtrim(keyExpr))));
  auto starts = [&](const char* f) { return e.rfind(f, 0) == 0; };
  bool plainName = !e.empty();
  for (char c : e)
    if (!(std::isalnum(uint8_t(c)) || c == '_' || c == '-' || c == '>')) plainName = false;
  if (plainName && fieldType) {
    // Only the part after the last '>' is looked up, so "CUST->NAME" asks for "NAME".
    std::string f = e.substr(e.rfind('>') == std::string::npos ? 0 : e.rfind('>') + 1);
    // A zero letter means an unknown field, which falls through to the rules by text.
    if (char t = fieldType(f)) {
      switch (t) {
        case 'N':
        case 'F':
        case 'Y':
        case 'B':
          return 'N';
        case 'D':
          return 'D';
        case 'L':
          return 'L';
        default:
          return 'C';
      }
    }
  }
  for (const char* f :
       {"STR(",   "UPPER(", "LOWER(", "DTOS(",      "DTOC(",    "SUBSTR(",    "LEFT(",
        "RIGHT(", "TRIM(",  "RTRIM(", "LTRIM(",     "ALLTRIM(", "PADR(",      "PADL(",
        "PADC(",  "CHR(",   "SPACE(", "TRANSFORM(", "STRTRAN(", "REPLICATE(", "STR_0("})
    if (starts(f)) return 'C';
  for (const char* f : {"CTOD(", "STOD(", "DATE("})
    if (starts(f)) return 'D';
  for (const char* f : {"VAL(", "RECNO(", "LEN(", "INT(", "ROUND(", "ABS("})
    if (starts(f) && e.find('+') == std::string::npos) return 'N';
  if (e.find('+') != std::string::npos) return 'C';
  if (keyLength == 1 && plainName) return 'L';
  // Last resort: a one-byte plain name is logical, an 8-byte key that is not a plain name is
  // numeric, and everything else is text.
  return keyLength == 8 && !plainName ? 'N' : 'C';
}

// Keys over fields of the later 32-bit tables that the evaluator's values do
// not carry whole: a datetime field is keyed from its stored bytes (with the
// time of day), and a currency field's N key shows with its 4 decimals.
static char fieldKeyType(char type, const Expression& key, WorkArea& wa, int* timeField) {
  *timeField = -1;
  int area = 0, field = -1;
  // Area 0: a field of the record the key is evaluated over (this table's).
  if (!key.fieldOf(&area, &field) || (area != 0 && area != wa.number())) return type;
  const char ft = wa.field(field).type;
  // A timeField at or above zero makes keyOf read that field's raw bytes instead of evaluating the
  // key.
  if (type == 'D' && ft == 'T') {
    *timeField = field;
    return 'T';
  }
  return type == 'N' && ft == 'Y' ? 'Y' : type;
}

// ---- paths -----------------------------------------------------------------

static std::string findAnyCase(const fs::path& dir, const std::string& name) {
  // Tries the exact name, then scans dir for a name equal ignoring ASCII case and returns the
  // first hit in directory order. Errors go to ec, so an unreadable directory gives an empty
  // result instead of throwing.
  std::error_code ec;
  fs::path exact = dir / name;
  if (fs::exists(exact, ec)) return exact.string();
  std::string want = upperAscii(name);
  for (auto it = fs::directory_iterator(dir.empty() ? fs::path(".") : dir, ec);
       !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (upperAscii(it->path().filename().string()) == want) return it->path().string();
  }
  return {};
}

// First tries the name as the context resolves it, with .cdx added when there is no extension.
// Failing that, the file is searched for ignoring case: at the absolute path, or under each base
// folder in turn.
std::string resolveBagPath(const WorkArea& wa, std::string_view nameIn) {
  const Context& c = wa.context();
  {
    std::string r = resolvePath(c, withDefaultExtension(nameIn, ".cdx"));
    std::error_code ec;
    if (fs::is_regular_file(r, ec)) return r;
  }
  std::string name(nameIn);
  // Backslashes become '/' so that DOS-style names split into folder and file.
  for (auto& c : name)
    if (c == '\\') c = '/';
  fs::path p(name);
  if (!p.has_extension()) p += ".cdx";
  fs::path dir = p.parent_path();
  std::string file = p.filename().string();
  if (p.is_absolute()) return findAnyCase(dir, file);
  // Relative names belong to the data: the table's folder and the data
  // directory, never the directory the program was started from.
  std::vector<fs::path> bases;
  // The table's folder is tried before the data directory, so a bag beside the table wins.
  if (wa.used()) bases.push_back(fs::path(wa.path()).parent_path());
  bases.push_back(c.dataDir);
  for (const fs::path& b : bases) {
    std::string r = findAnyCase(b / dir, file);
    if (!r.empty()) return r;
  }
  return {};
}

// ---- orders ----------------------------------------------------------------

CdxOrder::CdxOrder(CdxBag& bag, uint32_t headerOffset, std::string name)
    : bag_(bag), headerOff_(headerOffset), name_(std::move(name)) {}

// Always throws, and must be called inside a catch because the first branch uses "throw;". A
// RuntimeError already about this bag passes unchanged. Any other error is wrapped with the tag
// name, keeping where() when it is a RuntimeError.
void CdxOrder::rethrow(const std::exception& e, const char* op) {
  if (auto* r = dynamic_cast<const RuntimeError*>(&e)) {
    if (r->target() == bag_.path()) throw;
    throw RuntimeError(op, bag_.path(), "tag " + name_ + ": " + causeOf(*r), r->where());
  }
  throw RuntimeError(op, bag_.path(), "tag " + name_ + ": " + causeOf(e));
}

// Reads the tag header, then settles the key type. With a work area the expressions are compiled
// and the compiled type is used, with inference as the fallback. A detached bag can only infer,
// using the bag's field-type callback. Reloading replaces the compiled expressions, the tag object
// and the cached cursor.
void CdxOrder::load(WorkArea* wa) {
  cdx::File& f = bag_.file();
  cdx::Header h = f.header(headerOff_, name_);
  keyText_ = h.keyExpr;
  forText_ = h.forExpr;
  keyLen_ = h.keyLength;
  descending_ = h.descending;
  unique_ = h.unique();
  // When option bit 0x02 is set on a key longer than one byte, a one-byte marker (0x80 in keyOf
  // and seek) precedes the value, so the value is keyLen_ - 1 bytes.
  nullable_ = (h.options & 0x02) != 0 && keyLen_ > 1;
  keyExpr_.reset();
  forExpr_.reset();
  type_ = 0;
  if (wa) {
    try {
      keyExpr_ = bag_.compile(keyText_, *wa);
      if (!forText_.empty()) forExpr_ = bag_.compile(forText_, *wa);
    } catch (const std::exception& e) {
      rethrow(e, "open index");
    }
    switch (keyExpr_->type()) {
      case Type::C:
        type_ = 'C';
        break;
      case Type::N:
        type_ = 'N';
        break;
      case Type::D:
        type_ = 'D';
        break;
      case Type::L:
        type_ = 'L';
        break;
      default:
        break;
    }
    if (!type_) {
      auto ft = [wa](std::string_view n) -> char {
        int i = wa->fieldIndex(n);
        return i < 0 ? 0 : wa->field(i).type;
      };
      type_ = inferKeyType(keyText_, keyLen_, ft);
    }
  } else {
    type_ = inferKeyType(keyText_, keyLen_, bag_.fieldType_);
  }
  int valueLen = keyLen_ - (nullable_ ? 1 : 0);
  // A 4-byte numeric value becomes 'I'. A numeric or date key of any other length than
  // cdx::kNumericKeyLength is handled as text.
  if (type_ == 'N' && valueLen == 4) type_ = 'I';
  if ((type_ == 'N' || type_ == 'D') && valueLen != cdx::kNumericKeyLength) type_ = 'C';
  timeField_ = -1;
  // fieldKeyType needs the area's field definitions, so a detached bag skips it.
  if (wa && (type_ == 'N' || type_ == 'D'))
    type_ = fieldKeyType(type_, *keyExpr_, *wa, &timeField_);
  what_ = bag_.path() + " tag " + name_;
  followsRecord_ = false;
  reads_.clear();
  if (wa) findReads(*wa);
  tag_ = std::make_unique<cdx::Tag>(f, headerOff_, name_, type_);
  // Clearing the cursor and stamp makes the next step find its position again from the record.
  cursor_ = {};
  cursorStamp_ = 0;
}

// Records which bytes of a record the key and FOR depend on, as sorted, merged (offset, length)
// spans. If recordReads returns false for either expression, followsRecord_ stays false and
// updates always key both images. Example: spans (0,1), (1,10) and (11,5) merge into (0,16).
void CdxOrder::findReads(WorkArea& wa) {
  RecordReads r;
  if (!keyExpr_->recordReads(r) || (forExpr_ && !forExpr_->recordReads(r))) return;
  if (timeField_ >= 0) r.fields.push_back(timeField_);
  // RECNO() needs nothing here: a write keeps the record's number, and
  // the upkeep compares images of one record only.
  std::vector<std::pair<int, int>> spans;
  if (r.deleted) spans.emplace_back(0, 1);
  for (int i : r.fields) {
    const FieldDef& f = wa.field(i);
    spans.emplace_back(f.offset, f.length);
  }
  std::sort(spans.begin(), spans.end());
  for (const auto& s : spans) {
    if (!reads_.empty() && s.first <= reads_.back().first + reads_.back().second)
      reads_.back().second =
          std::max(reads_.back().second, s.first + s.second - reads_.back().first);
    else
      reads_.push_back(s);
  }
  followsRecord_ = true;
}

// Compares only the spans found by findReads; both images must be at least as long as the furthest
// span.
bool CdxOrder::readsDiffer(const char* a, const char* b) const {
  for (const auto& [off, len] : reads_)
    if (std::memcmp(a + off, b + off, size_t(len)) != 0) return true;
  return false;
}

// Returns false when FOR rejects the record, leaving key untouched. Otherwise it fills key at the
// value length: text through encodeText, a datetime field straight from its bytes, and other
// values through encodeKey. Nullable tags get the 0x80 marker in front. Any error is rethrown
// naming the tag.
bool CdxOrder::keyOf(const RecordView& rec, Context& c, std::string& key) {
  assert(keyExpr_ && rec.valid());
  // The slot shows `rec` while the key is computed (a routine in the key may
  // write through the area and have keys computed meanwhile: put back).
  struct Show {
    CdxBag::RecordSlot& slot;
    const RecordView* was;
    ~Show() { slot.rec = was; }
  } show{bag_.slot_, bag_.slot_.rec};
  bag_.slot_.rec = &rec;
  try {
    if (forExpr_ && !forExpr_->test(c)) return false;
    int len = keyLen_ - (nullable_ ? 1 : 0);
    if (timeField_ >= 0) {
      key = cdx::dateTimeFieldKey(rec.raw(timeField_));
    } else {
      keyExpr_->eval(c, scratch_);
      if (type_ == 'C' && scratch_.isText())
        key = cdx::encodeText(scratch_.str(), len);
      else
        key = cdx::encodeKey(scratch_, type_, len, what_);
    }
    if (nullable_) key.insert(key.begin(), '\x80');
  } catch (const std::exception& e) {
    rethrow(e, "index key");
  }
  return true;
}

// Keys every record by walking natural order with no filter, then restores the filter and the
// previous controlling order. The set is sorted with the tag's unique flag. The filter is also
// restored when keying throws.
cdx::KeySet CdxOrder::computeKeys(WorkArea& wa) {
  cdx::KeySet ks(keyLen_);
  ks.reserve(wa.reccount());
  // A walk in natural order without the area's filter reads the table in
  // blocks and sees every record, deleted ones too.
  Order* was = wa.controllingOrder();
  ExpressionPtr filter = wa.filter();
  wa.setFilter(nullptr);
  wa.setOrder(0);
  std::string key;
  Context& c = wa.context();
  try {
    for (wa.goTop(); !wa.eof(); wa.skip(1))
      if (keyOf(wa.record(), c, key)) ks.add(key, wa.recno());
  } catch (...) {
    wa.setFilter(filter);
    throw;
  }
  wa.setFilter(filter);
  // Orders are numbered from 1 across bags in sequence. Example: the second tag of a second bag
  // that follows a 3-tag bag is order 5. A null was leaves order 0.
  int n = 0;
  for (int b = 0; b < wa.bagCount() && was; ++b)
    for (int i = 0; i < wa.bag(b).orderCount(); ++i) {
      ++n;
      if (&wa.bag(b).order(i) == was) wa.setOrder(n);
    }
  ks.sort(unique_);
  return ks;
}

bool CdxOrder::endsMatch(WorkArea& wa) {
  std::vector<cdx::Entry> ends;
  {
    // Only the first and last entries are checked; the read section closes before the table is
    // moved.
    cdx::File::Section s(bag_.file(), false);
    cdx::Cursor c;
    if (tag_->first(c)) ends.push_back(tag_->entry(c));
    if (tag_->last(c)) ends.push_back(tag_->entry(c));
  }
  const uint32_t count = wa.reccount(), was = wa.recno();
  bool match = true;
  std::string key;
  for (const cdx::Entry& e : ends) {
    // Record number 0, or one past reccount, cannot be a record, so the tag does not match.
    if (e.recno == 0 || e.recno > count) {
      match = false;
      break;
    }
    wa.go(e.recno);
    if (!keyOf(wa.record(), wa.context(), key) || key != e.key) {
      match = false;
      break;
    }
  }
  // The record pointer goes back only when it was on a real record.
  if (was >= 1 && was <= count) wa.go(was);
  return match;
}

// Caches the cursor with its record number and the bag's stamp, so the next step from that record
// can start from it. An invalid cursor clears the cache and returns 0, the no-record result of
// every navigation method.
uint32_t CdxOrder::remember(const cdx::Cursor& c) {
  if (!c.valid()) {
    cursor_ = {};
    return 0;
  }
  cursor_ = c;
  cursorRecno_ = tag_->entry(c).recno;
  cursorStamp_ = bag_.stamp();
  return cursorRecno_;
}

uint32_t CdxOrder::top() {
  try {
    cdx::File::Section s(bag_.file(), false);
    cdx::Cursor c;
    // A descending tag starts from the tag's last entry.
    if (descending_ ? tag_->last(c) : tag_->first(c)) return remember(c);
    return remember({});
  } catch (const std::exception& e) {
    rethrow(e, "go top");
  }
}

uint32_t CdxOrder::bottom() {
  try {
    cdx::File::Section s(bag_.file(), false);
    cdx::Cursor c;
    if (descending_ ? tag_->first(c) : tag_->last(c)) return remember(c);
    return remember({});
  } catch (const std::exception& e) {
    rethrow(e, "go bottom");
  }
}

// Moves one entry from current. When the cached cursor belongs to current and the bag's stamp has
// not changed, it steps from that cursor. Otherwise it keys the area's record again and uses
// lowerBound on (key, recno) to find its place.
uint32_t CdxOrder::step(uint32_t current, bool forward) {
  // Entries are walked in tag order, so a descending order reverses the direction.
  if (descending_) forward = !forward;
  try {
    cdx::File::Section s(bag_.file(), false);
    cdx::Cursor c;
    bool placed = false;
    if (cursor_.valid() && cursorRecno_ == current && cursorStamp_ == bag_.stamp()) {
      c = cursor_;
      placed = true;
    }
    if (!placed) {
      // Lost position: find the current record's key again. A record that
      // is not in the tag (FOR false) lies between its neighbours by key.
      std::string key;
      // The key can only be rebuilt when the area sits on current. A FOR that rejects the record
      // counts as not in the order.
      bool in = bag_.wa_ && current != 0 && bag_.wa_->used() && !bag_.wa_->eof() &&
                bag_.wa_->recno() == current && keyOf(bag_.wa_->record(), *bag_.ctx_, key);
      if (!in) {
        // A detached bag or record 0 has no position to continue from.
        if (!bag_.wa_ || current == 0) return 0;
        // Not in this order: there is no "next" to speak of; start over.
        return forward ? (tag_->first(c) ? remember(c) : remember({}))
                       : (tag_->last(c) ? remember(c) : remember({}));
      }
      // Nothing at or after the key: forward has no next, and backward is the tag's last entry.
      if (!tag_->lowerBound(key, current, c)) {
        if (forward) return remember({});
        return tag_->last(c) ? remember(c) : remember({});
      }
      const cdx::Entry& e = tag_->entry(c);
      // Here lowerBound landed on a later entry because the record itself has no entry with this
      // key.
      if (!(e.recno == current && e.key == key)) {
        // c is the first entry after the current record.
        if (forward) return remember(c);
        return tag_->prev(c) ? remember(c) : remember({});
      }
    }
    // The cursor is on current's own entry, so one step moves it.
    bool ok = forward ? tag_->next(c) : tag_->prev(c);
    return ok ? remember(c) : remember({});
  } catch (const std::exception& e) {
    rethrow(e, "skip");
  }
}

uint32_t CdxOrder::next(uint32_t current) { return step(current, true); }
uint32_t CdxOrder::prev(uint32_t current) { return step(current, false); }

// Encodes v as a seek key and takes the first entry at or after it. A match is prefix equality
// over the seek key's length, so "AB" finds "ABC". soft returns that entry even without a match,
// and found reports the match.
uint32_t CdxOrder::seek(const Value& v, bool soft, bool* found) {
  if (found) *found = false;
  try {
    int len = keyLen_ - (nullable_ ? 1 : 0);
    std::string key = cdx::encodeSeekKey(v, type_, len, what_);
    // SET EXACT of the table's program (a detached bag: of the active one).
    const Context* owner = bag_.ctx_ ? bag_.ctx_ : hasContext() ? &ctx() : nullptr;
    // With SET EXACT on, seek text goes through encodeText at the tag's value length, the same
    // encoding keyOf gives stored text keys.
    if (type_ == 'C' && owner && owner->settings.exact) key = cdx::encodeText(key, len);
    if (nullable_) key.insert(key.begin(), '\x80');
    cdx::File::Section s(bag_.file(), false);
    cdx::Cursor c;
    // Record number 0 puts the bound before every entry that has this key.
    if (!tag_->lowerBound(key, 0, c)) return remember({});
    const cdx::Entry& e = tag_->entry(c);
    bool match = e.key.compare(0, key.size(), key) == 0;
    if (found) *found = match;
    if (match || soft) return remember(c);
    return remember({});
  } catch (const std::exception& e) {
    rethrow(e, "seek");
  }
}

// ---- the bag -----------------------------------------------------------------

std::unique_ptr<CdxBag> CdxBag::open(WorkArea& wa, const std::string& path, bool readOnly) {
  // The bag of a table open for reading only is read only too.
  auto f = std::make_unique<cdx::File>(path, wa.shared(), readOnly || wa.readOnly());
  std::unique_ptr<CdxBag> b(new CdxBag(path, std::move(f)));
  b->wa_ = &wa;
  b->ctx_ = &wa.context();
  // The slot reads values by this area's field definitions.
  b->slot_.fields = &wa.fields();
  for (const FieldDef& fd : wa.fields())
    b->recordLength_ = std::max(b->recordLength_, size_t(fd.offset + fd.length));
  b->loadTags(&wa);
  return b;
}

std::unique_ptr<CdxBag> CdxBag::openDetached(
    const std::string& path, const std::function<char(std::string_view)>& fieldType) {
  // Opened shared and read only, with no area, so orders can navigate but cannot key records.
  auto f = std::make_unique<cdx::File>(path, true, true);
  std::unique_ptr<CdxBag> b(new CdxBag(path, std::move(f)));
  b->fieldType_ = fieldType;
  b->loadTags(nullptr);
  return b;
}

void CdxBag::loadTags(WorkArea* wa) {
  cdx::File::Section s(*file_, false);
  // A file shorter than the header plus one page is rejected before its directory is read.
  if (file_->size() < cdx::kHeaderSize + cdx::kPageSize)
    fail("open index", path_, CP("archivo demasiado corto para un índice compuesto"));
  auto dir = cdx::readDirectory(*file_);
  // Orders keep their objects (the work area may point at them); numbering
  // follows the tags' creation, which is the order of their headers.
  std::sort(dir.begin(), dir.end(), [](auto& a, auto& b) { return a.second < b.second; });
  std::vector<std::unique_ptr<CdxOrder>> next;
  for (auto& [name, off] : dir) {
    std::unique_ptr<CdxOrder> o;
    // A reused order is moved out of orders_, which leaves a null slot; orders whose tag is gone
    // are dropped.
    for (auto& old : orders_)
      if (old && old->name() == name) o = std::move(old);
    if (!o) o = std::make_unique<CdxOrder>(*this, off, name);
    o->headerOff_ = off;
    o->load(wa);
    next.push_back(std::move(o));
  }
  orders_ = std::move(next);
}

CdxOrder* CdxBag::findOrder(std::string_view name) {
  // The name is upper-cased before an exact comparison with each order's name.
  std::string n = upperAscii(name);
  for (auto& o : orders_)
    if (o->name() == n) return o.get();
  return nullptr;
}

int CdxBag::RecordSlot::fieldIndex(std::string_view name) const {
  // Trailing blanks are removed and the name upper-cased before an exact match; -1 when absent.
  std::string up = upperAscii(rtrim(name));
  for (size_t i = 0; i < fields->size(); ++i)
    if ((*fields)[i].name == up) return int(i);
  return -1;
}

FieldSource::Field CdxBag::RecordSlot::field(int i) const {
  const FieldDef& f = (*fields)[size_t(i)];
  return {f.type, f.length, f.decimals};
}

void CdxBag::RecordSlot::get(int i, Value& out) const {
  assert(rec);  // keys are evaluated only through CdxOrder::keyOf
  rec->get(i, out);
}

// Keys are compiled against the table's record (read from the image the
// bag is given) with the area as their home for everything else.
ExpressionPtr CdxBag::compile(std::string_view text, WorkArea& wa) {
  return compileExpression(text, wa.context(), slot_, wa.number());
}

void CdxBag::keysOf(const RecordView& rec, Context& c, std::vector<Keys>& out) {
  // One Keys per order, none skipped; evaluations_ counts the keys computed.
  out.resize(orders_.size());
  for (size_t i = 0; i < orders_.size(); ++i) {
    out[i].skip = false;
    out[i].in = orders_[i]->keyOf(rec, c, out[i].key);
  }
  evaluations_ += orders_.size();
}

void CdxBag::beforeUpdate(const RecordView& before, Context& c) {
  assert(&c == ctx_);  // the table's own program
  // Tags keyed from the record's bytes alone wait for the image after the
  // change: when their bytes did not change, neither did their key. The
  // others are keyed now, while the program's state is what it was.
  beforeImage_.assign(before.bytes(), recordLength_);
  beforeFormat_ = &before.format();
  before_.resize(orders_.size());
  for (size_t i = 0; i < orders_.size(); ++i) {
    before_[i].skip = orders_[i]->followsRecord_;
    if (before_[i].skip) continue;
    before_[i].in = orders_[i]->keyOf(before, c, before_[i].key);
    ++evaluations_;
  }
  beforeRecno_ = before.recno();
  // haveBefore_ is honoured only by an afterUpdate for the same record number.
  haveBefore_ = true;
}

// When a matching before-state exists, each tag is compared. A tag that follows the record is
// skipped when its bytes are equal; otherwise both images are keyed. Only tags whose entry changes
// get a remove and an insert. Without that state, each tag is scanned for the record's old
// entries.
void CdxBag::afterUpdate(const RecordView& rec, Context& c) {
  assert(&c == ctx_);
  uint32_t r = rec.recno();
  // The saved state counts only for this record number and an unchanged number of tags.
  bool known = haveBefore_ && beforeRecno_ == r && before_.size() == orders_.size();
  haveBefore_ = false;
  // A routine in a key may write a record of this table meanwhile: an
  // update inside another keeps its keys apart.
  std::vector<Keys> own;
  std::vector<Keys>& after = updating_ ? own : after_;
  struct Busy {
    bool& flag;
    bool was;
    ~Busy() { flag = was; }
  } busy{updating_, updating_};
  updating_ = true;
  bool any = !known;
  if (!known) {
    keysOf(rec, c, after);
  } else {
    after.resize(orders_.size());
    // The old image is rebuilt from the kept bytes with the kept format.
    const RecordView old(*beforeFormat_, beforeImage_.data(), r);
    for (size_t i = 0; i < orders_.size(); ++i) {
      CdxOrder& o = *orders_[i];
      Keys& b = before_[i];
      Keys& a = after[i];
      a.skip = false;
      if (b.skip) {
        if (!o.readsDiffer(beforeImage_.data(), rec.bytes())) {
          a.skip = true;
          continue;
        }
        b.in = o.keyOf(old, c, b.key);
        ++evaluations_;
      }
      a.in = o.keyOf(rec, c, a.key);
      ++evaluations_;
      if (a.in != b.in || (a.in && a.key != b.key)) any = true;
    }
  }
  // When no tag changed, the write section is never opened and mutations_ stays unchanged.
  if (!any) return;
  cdx::File::Section s(*file_, true);
  ++mutations_;
  for (size_t i = 0; i < orders_.size(); ++i) {
    cdx::Tag& t = orders_[i]->tag();
    if (known) {
      if (after[i].skip) continue;
      if (after[i].in == before_[i].in && (!after[i].in || after[i].key == before_[i].key))
        continue;
      if (before_[i].in) t.remove(before_[i].key, r);
    } else {
      // The old key is unknown: take out whatever entry the record has.
      std::vector<std::string> stale;
      cdx::Cursor c;
      // A full walk of the tag, because any entry of the record may be stale.
      for (bool ok = t.first(c); ok; ok = t.next(c))
        if (t.entry(c).recno == r) stale.push_back(t.entry(c).key);
      for (auto& k : stale) t.remove(k, r);
    }
    if (after[i].in) t.insert(after[i].key, r);
  }
}

// Keys the new record and inserts only into tags whose FOR accepts it; any pending before-state is
// dropped.
void CdxBag::afterAppend(const RecordView& added, Context& c) {
  assert(&c == ctx_);
  uint32_t r = added.recno();
  std::vector<Keys> keys;
  keysOf(added, c, keys);
  haveBefore_ = false;
  cdx::File::Section s(*file_, true);
  ++mutations_;
  for (size_t i = 0; i < orders_.size(); ++i)
    if (keys[i].in) orders_[i]->tag().insert(keys[i].key, r);
}

void CdxBag::rebuild(WorkArea& wa) {
  // Same tags, same types and lengths, keys from the records as they are now.
  for (auto& o : orders_) {
    // Each tag's keys are computed before its write section opens; loadTags then reloads every
    // order from the rewritten headers.
    cdx::KeySet keys = o->computeKeys(wa);
    cdx::TagSpec tagDef{o->name(),      o->keyText(), o->forText(),   o->keyType(),
                        o->keyLength(), o->unique(),  o->descending()};
    cdx::File::Section s(*file_, true);
    ++mutations_;
    cdx::writeTag(*file_, tagDef, keys);
  }
  loadTags(&wa);
}

CdxOrder& CdxBag::createTag(WorkArea& wa, std::string_view tagName, std::string_view keyText,
                            std::string_view forText) {
  std::string name = upperAscii(std::string(rtrim(ltrim(tagName))));
  // Valid names have 1 to 10 characters, a letter or '_' first, then letters, digits or '_'. "
  // cust_id " becomes "CUST_ID", and "2X" fails.
  bool ok =
      !name.empty() && name.size() <= 10 && (std::isalpha(uint8_t(name[0])) || name[0] == '_');
  for (char c : name)
    if (!(std::isalnum(uint8_t(c)) || c == '_')) ok = false;
  if (!ok) fail("create index", path_, "el nombre de tag \"" + name + CP("\" no es válido"));
  // A probe order compiles the expressions and decides type and length.
  CdxOrder probe(*this, 0, name);
  probe.what_ = path_ + " tag " + name;
  probe.keyText_ = std::string(keyText);
  probe.forText_ = std::string(forText);
  try {
    probe.keyExpr_ = compile(keyText, wa);
    if (!forText.empty()) probe.forExpr_ = compile(forText, wa);
  } catch (const std::exception& e) {
    probe.rethrow(e, "create index");
  }
  char type = 0;
  switch (probe.keyExpr_->type()) {
    case Type::C:
      type = 'C';
      break;
    case Type::N:
      type = 'N';
      break;
    case Type::D:
      type = 'D';
      break;
    case Type::L:
      type = 'L';
      break;
    default:
      break;
  }
  int width = probe.keyExpr_->width();
  // An unknown type, or text without a fixed width, is settled by evaluating the key on record 1.
  if (!type || (type == 'C' && width <= 0)) {
    // Decided by the value on the first record, as the programs do.
    if (wa.reccount() == 0)
      fail("create index", path_,
           "tag " + name + ": en una tabla vacía no se sabe el tipo de \"" + std::string(keyText) +
               "\"");
    wa.go(1);
    const RecordView first = wa.record();
    struct Show {
      RecordSlot& slot;
      const RecordView* was;
      ~Show() { slot.rec = was; }
    } show{slot_, slot_.rec};
    slot_.rec = &first;
    Value v = probe.keyExpr_->eval(wa.context());
    type = v.typeLetter();
    if (type == 'U')
      fail("create index", path_,
           "tag " + name + CP(": la expresión de la clave no da ningún valor"));
    // Text takes the first record's value length: TRIM(NAME) on "ANA" gives a 3-byte key.
    if (type == 'C') width = int(v.str().size());
  }
  // Logical keys take one byte; numeric and date keys take cdx::kNumericKeyLength.
  int keyLen = type == 'C' ? width : (type == 'L' ? 1 : cdx::kNumericKeyLength);
  if (keyLen < 1 || keyLen > cdx::kMaxKeyLength)
    fail("create index", path_,
         "tag " + name + ": largo de clave " + std::to_string(keyLen) + " (se admiten de 1 a 240)");
  probe.type_ = type;
  probe.keyLen_ = keyLen;
  // The probe may key as 'T' or 'Y', while tagDef keeps the plain letter.
  if (type == 'N' || type == 'D')
    probe.type_ = fieldKeyType(type, *probe.keyExpr_, wa, &probe.timeField_);
  cdx::KeySet keys = probe.computeKeys(wa);
  cdx::TagSpec tagDef;
  tagDef.name = name;
  tagDef.keyExpr = std::string(keyText);
  tagDef.forExpr = std::string(forText);
  tagDef.type = type;
  tagDef.keyLength = keyLen;
  {
    cdx::File::Section s(*file_, true);
    ++mutations_;
    cdx::writeTag(*file_, tagDef, keys);
  }
  loadTags(&wa);
  // The name is already upper case, so the reloaded order is found.
  return *findOrder(name);
}

// ---- opening and creation ------------------------------------------------------

void installProductionBags() {
  // Registers the opener for a table's structural bag; a bag whose path cannot be resolved fails
  // with an error.
  setProductionBagOpener([](WorkArea& wa, const std::string& cdxPath) -> std::unique_ptr<IndexBag> {
    std::string p = resolveBagPath(wa, cdxPath);
    if (p.empty()) fail("open index", cdxPath, CP("falta el índice estructural de la tabla"));
    return CdxBag::open(wa, p);
  });
}

CdxBag& useIndex(WorkArea& wa, std::string_view name) {
  std::string path = resolveBagPath(wa, name);
  if (path.empty()) fail("open index", std::string(name), "no existe el archivo");
  auto bag = CdxBag::open(wa, path);
  // The reference is to the object the area owns after addBag.
  CdxBag& ref = *bag;
  wa.addBag(std::move(bag));
  return ref;
}

CdxOrder& indexOn(WorkArea& wa, std::string_view bagPathIn, std::string_view tagName,
                  std::string_view keyText, std::string_view forText) {
  if (!wa.used()) fail("index on", "", CP("no hay ninguna tabla abierta en esta área"));
  std::string bagPath = resolveBagPath(wa, bagPathIn);
  // A bag that does not exist yet gets its path from resolvePath.
  if (bagPath.empty()) bagPath = resolvePath(wa.context(), withDefaultExtension(bagPathIn, ".cdx"));
  std::error_code ec;
  // The bag may be open in this area already: build through it.
  CdxBag* open = nullptr;
  // before counts the orders of earlier bags. A new bag is added last, so before then counts all
  // existing orders.
  int before = 0;
  for (int i = 0; i < wa.bagCount(); ++i) {
    auto* b = dynamic_cast<CdxBag*>(&wa.bag(i));
    if (b && fs::equivalent(b->path(), bagPath, ec)) {
      open = b;
      break;
    }
    before += wa.bag(i).orderCount();
  }
  CdxOrder* order;
  CdxBag* owner = open;
  if (open) {
    order = &open->createTag(wa, tagName, keyText, forText);
  } else {
    // A missing file is created and initialised empty under a write section before it is opened.
    if (!fs::exists(bagPath, ec)) {
      cdx::File f(bagPath, wa.shared(), false, true);
      cdx::File::Section s(f, true);
      cdx::initBag(f);
    }
    auto bag = CdxBag::open(wa, bagPath);
    order = &bag->createTag(wa, tagName, keyText, forText);
    owner = bag.get();
    wa.addBag(std::move(bag));
  }
  fs::path tp(wa.path()), bp(bagPath);
  // A bag with the table's stem and a .cdx extension in the same folder is marked structural, for
  // example CLIENTES.DBF with clientes.cdx.
  if (upperAscii(tp.stem().string()) == upperAscii(bp.stem().string()) &&
      upperAscii(bp.extension().string()) == ".CDX" &&
      fs::equivalent(tp.parent_path().empty() ? "." : tp.parent_path(),
                     bp.parent_path().empty() ? "." : bp.parent_path(), ec))
    wa.markStructuralIndex();
  for (int i = 0; i < owner->orderCount(); ++i)
    if (&owner->order(i) == order) wa.setOrder(before + i + 1);
  // createTag may have moved the area to record 1, so the area goes to the top of the new order.
  wa.goTop();
  return *order;
}

}  // namespace tables
