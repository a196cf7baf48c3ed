#include "tables/cdx_bag.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <unistd.h>

#include "tables/cdx_key_codec.h"
#include "tables/context.h"
#include "tables/error.h"
#include "tables/file_services.h"
#include "tables/xbase_text.h"

namespace tables {

namespace fs = std::filesystem;

// ---- key type inference ------------------------------------------------------

char inferKeyType(std::string_view keyExpr, int keyLength, const std::function<char(std::string_view)>& fieldType) {
  std::string e = upperAscii(std::string(ltrim(rtrim(keyExpr))));
  auto starts = [&](const char* f) { return e.rfind(f, 0) == 0; };
  bool plainName = !e.empty();
  for (char c : e)
    if (!(std::isalnum(uint8_t(c)) || c == '_' || c == '-' || c == '>')) plainName = false;
  if (plainName && fieldType) {
    std::string f = e.substr(e.rfind('>') == std::string::npos ? 0 : e.rfind('>') + 1);
    if (char t = fieldType(f)) {
      switch (t) {
        case 'N': case 'F': case 'Y': case 'B': return 'N';
        case 'D': return 'D';
        case 'L': return 'L';
        default: return 'C';
      }
    }
  }
  for (const char* f : {"STR(", "UPPER(", "LOWER(", "DTOS(", "DTOC(", "SUBSTR(", "LEFT(", "RIGHT(", "TRIM(",
                        "RTRIM(", "LTRIM(", "ALLTRIM(", "PADR(", "PADL(", "PADC(", "CHR(", "SPACE(", "TRANSFORM(",
                        "STRTRAN(", "REPLICATE(", "STR_0("})
    if (starts(f)) return 'C';
  for (const char* f : {"CTOD(", "STOD(", "DATE("})
    if (starts(f)) return 'D';
  for (const char* f : {"VAL(", "RECNO(", "LEN(", "INT(", "ROUND(", "ABS("})
    if (starts(f) && e.find('+') == std::string::npos) return 'N';
  if (e.find('+') != std::string::npos) return 'C';
  if (keyLength == 1 && plainName) return 'L';
  return keyLength == 8 && !plainName ? 'N' : 'C';
}

// ---- paths -----------------------------------------------------------------

static std::string findAnyCase(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  fs::path exact = dir / name;
  if (fs::exists(exact, ec)) return exact.string();
  std::string want = upperAscii(name);
  for (auto it = fs::directory_iterator(dir.empty() ? fs::path(".") : dir, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    if (upperAscii(it->path().filename().string()) == want) return it->path().string();
  }
  return {};
}

std::string resolveBagPath(const WorkArea& wa, std::string_view nameIn) {
  if (hasContext()) {
    std::string r = resolvePath(ctx(), withDefaultExtension(nameIn, ".cdx"));
    std::error_code ec;
    if (fs::is_regular_file(r, ec)) return r;
  }
  std::string name(nameIn);
  for (auto& c : name)
    if (c == '\\') c = '/';
  fs::path p(name);
  if (!p.has_extension()) p += ".cdx";
  fs::path dir = p.parent_path();
  std::string file = p.filename().string();
  if (p.is_absolute()) return findAnyCase(dir, file);
  std::vector<fs::path> bases;
  if (wa.used()) bases.push_back(fs::path(wa.path()).parent_path());
  if (hasContext()) bases.push_back(ctx().dataDir);
  bases.push_back(".");
  for (const fs::path& b : bases) {
    std::string r = findAnyCase(b / dir, file);
    if (!r.empty()) return r;
  }
  return {};
}

// ---- orders ----------------------------------------------------------------

CdxOrder::CdxOrder(CdxBag& bag, uint32_t headerOffset, std::string name)
    : bag_(bag), headerOff_(headerOffset), name_(std::move(name)) {}

void CdxOrder::rethrow(const std::exception& e, const char* op) {
  if (auto* r = dynamic_cast<const RuntimeError*>(&e)) {
    if (r->target() == bag_.path()) throw;
    throw RuntimeError(op, bag_.path(), "tag " + name_ + ": " + r->what(), r->where());
  }
  throw RuntimeError(op, bag_.path(), "tag " + name_ + ": " + e.what());
}

void CdxOrder::load(WorkArea* wa) {
  cdx::File& f = bag_.file();
  cdx::Header h = f.header(headerOff_, name_);
  keyText_ = h.keyExpr;
  forText_ = h.forExpr;
  keyLen_ = h.keyLength;
  descending_ = h.descending;
  unique_ = h.unique();
  nullable_ = (h.options & 0x02) != 0 && keyLen_ > 1;
  keyExpr_.reset();
  forExpr_.reset();
  type_ = 0;
  if (wa) {
    try {
      keyExpr_ = compileExpression(keyText_, ctx(), wa->number());
      if (!forText_.empty()) forExpr_ = compileExpression(forText_, ctx(), wa->number());
    } catch (const std::exception& e) {
      rethrow(e, "open index");
    }
    switch (keyExpr_->type()) {
      case Type::C: type_ = 'C'; break;
      case Type::N: type_ = 'N'; break;
      case Type::D: type_ = 'D'; break;
      case Type::L: type_ = 'L'; break;
      default: break;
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
  if (type_ == 'N' && valueLen == 4) type_ = 'I';
  if ((type_ == 'N' || type_ == 'D') && valueLen != cdx::kNumericKeyLength) type_ = 'C';
  tag_ = std::make_unique<cdx::Tag>(f, headerOff_, name_, type_);
  cursor_ = {};
  cursorStamp_ = 0;
}

bool CdxOrder::currentKey(std::string& key) {
  Context& c = ctx();
  try {
    if (forExpr_ && !forExpr_->test(c)) return false;
    keyExpr_->eval(c, scratch_);
    int len = keyLen_ - (nullable_ ? 1 : 0);
    if (type_ == 'C' && scratch_.isText())
      key = cdx::encodeText(scratch_.str(), len);
    else
      key = cdx::encodeKey(scratch_, type_, len, bag_.path() + " tag " + name_);
    if (nullable_) key.insert(key.begin(), '\x80');
  } catch (const std::exception& e) {
    rethrow(e, "index key");
  }
  return true;
}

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
  try {
    for (wa.goTop(); !wa.eof(); wa.skip(1))
      if (currentKey(key)) ks.add(key, wa.recno());
  } catch (...) {
    wa.setFilter(filter);
    throw;
  }
  wa.setFilter(filter);
  int n = 0;
  for (int b = 0; b < wa.bagCount() && was; ++b)
    for (int i = 0; i < wa.bag(b).orderCount(); ++i) {
      ++n;
      if (&wa.bag(b).order(i) == was) wa.setOrder(n);
    }
  ks.sort(unique_);
  return ks;
}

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

uint32_t CdxOrder::step(uint32_t current, bool forward) {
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
      bool in = bag_.wa_ && current != 0 && currentKey(key);
      if (!in) {
        if (!bag_.wa_ || current == 0) return 0;
        // Not in this order: there is no "next" to speak of; start over.
        return forward ? (tag_->first(c) ? remember(c) : remember({})) : (tag_->last(c) ? remember(c) : remember({}));
      }
      if (!tag_->lowerBound(key, current, c)) {
        if (forward) return remember({});
        return tag_->last(c) ? remember(c) : remember({});
      }
      const cdx::Entry& e = tag_->entry(c);
      if (!(e.recno == current && e.key == key)) {
        // c is the first entry after the current record.
        if (forward) return remember(c);
        return tag_->prev(c) ? remember(c) : remember({});
      }
    }
    bool ok = forward ? tag_->next(c) : tag_->prev(c);
    return ok ? remember(c) : remember({});
  } catch (const std::exception& e) {
    rethrow(e, "skip");
  }
}

uint32_t CdxOrder::next(uint32_t current) { return step(current, true); }
uint32_t CdxOrder::prev(uint32_t current) { return step(current, false); }

uint32_t CdxOrder::seek(const Value& v, bool soft, bool* found) {
  if (found) *found = false;
  try {
    int len = keyLen_ - (nullable_ ? 1 : 0);
    std::string key = cdx::encodeSeekKey(v, type_, len, bag_.path() + " tag " + name_);
    if (type_ == 'C' && hasContext() && ctx().settings.exact) key = cdx::encodeText(key, len);
    if (nullable_) key.insert(key.begin(), '\x80');
    cdx::File::Section s(bag_.file(), false);
    cdx::Cursor c;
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
  auto f = std::make_unique<cdx::File>(path, wa.shared(), readOnly);
  std::unique_ptr<CdxBag> b(new CdxBag(path, std::move(f)));
  b->wa_ = &wa;
  b->loadTags(&wa);
  return b;
}

std::unique_ptr<CdxBag> CdxBag::openDetached(const std::string& path,
                                             const std::function<char(std::string_view)>& fieldType) {
  auto f = std::make_unique<cdx::File>(path, true, true);
  std::unique_ptr<CdxBag> b(new CdxBag(path, std::move(f)));
  b->fieldType_ = fieldType;
  b->loadTags(nullptr);
  return b;
}

void CdxBag::loadTags(WorkArea* wa) {
  cdx::File::Section s(*file_, false);
  if (file_->size() < cdx::kHeaderSize + cdx::kPageSize)
    fail("open index", path_, "file too short for a compound index");
  auto dir = cdx::readDirectory(*file_);
  // Orders keep their objects (the work area may point at them); numbering
  // follows the tags' creation, which is the order of their headers.
  std::sort(dir.begin(), dir.end(), [](auto& a, auto& b) { return a.second < b.second; });
  std::vector<std::unique_ptr<CdxOrder>> next;
  for (auto& [name, off] : dir) {
    std::unique_ptr<CdxOrder> o;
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
  std::string n = upperAscii(name);
  for (auto& o : orders_)
    if (o->name() == n) return o.get();
  return nullptr;
}

void CdxBag::keysOf(std::vector<Keys>& out) {
  out.resize(orders_.size());
  for (size_t i = 0; i < orders_.size(); ++i) out[i].in = orders_[i]->currentKey(out[i].key);
}

void CdxBag::beforeUpdate(WorkArea& wa) {
  keysOf(before_);
  beforeRecno_ = wa.recno();
  haveBefore_ = true;
}

void CdxBag::afterUpdate(WorkArea& wa) {
  uint32_t r = wa.recno();
  std::vector<Keys> after;
  keysOf(after);
  bool known = haveBefore_ && beforeRecno_ == r;
  haveBefore_ = false;
  bool any = !known;
  for (size_t i = 0; known && i < after.size(); ++i)
    if (after[i].in != before_[i].in || (after[i].in && after[i].key != before_[i].key)) any = true;
  if (!any) return;
  cdx::File::Section s(*file_, true);
  ++mutations_;
  for (size_t i = 0; i < orders_.size(); ++i) {
    cdx::Tag& t = orders_[i]->tag();
    if (known) {
      if (after[i].in == before_[i].in && (!after[i].in || after[i].key == before_[i].key)) continue;
      if (before_[i].in) t.remove(before_[i].key, r);
    } else {
      // The old key is unknown: take out whatever entry the record has.
      std::vector<std::string> stale;
      cdx::Cursor c;
      for (bool ok = t.first(c); ok; ok = t.next(c))
        if (t.entry(c).recno == r) stale.push_back(t.entry(c).key);
      for (auto& k : stale) t.remove(k, r);
    }
    if (after[i].in) t.insert(after[i].key, r);
  }
}

void CdxBag::afterAppend(WorkArea& wa) {
  uint32_t r = wa.recno();
  std::vector<Keys> keys;
  keysOf(keys);
  haveBefore_ = false;
  cdx::File::Section s(*file_, true);
  ++mutations_;
  for (size_t i = 0; i < orders_.size(); ++i)
    if (keys[i].in) orders_[i]->tag().insert(keys[i].key, r);
}

void CdxBag::rebuild(WorkArea& wa) {
  // Same tags, same types and lengths, keys from the records as they are now.
  for (auto& o : orders_) {
    cdx::KeySet keys = o->computeKeys(wa);
    cdx::TagSpec tagDef{o->name(), o->keyText(), o->forText(), o->keyType(), o->keyLength(), o->unique(),
                      o->descending()};
    cdx::File::Section s(*file_, true);
    ++mutations_;
    cdx::writeTag(*file_, tagDef, keys);
  }
  loadTags(&wa);
}

CdxOrder& CdxBag::createTag(WorkArea& wa, std::string_view tagName, std::string_view keyText,
                           std::string_view forText) {
  std::string name = upperAscii(std::string(rtrim(ltrim(tagName))));
  bool ok = !name.empty() && name.size() <= 10 && (std::isalpha(uint8_t(name[0])) || name[0] == '_');
  for (char c : name)
    if (!(std::isalnum(uint8_t(c)) || c == '_')) ok = false;
  if (!ok) fail("create index", path_, "tag name \"" + name + "\" is not a valid name");
  // A probe order compiles the expressions and decides type and length.
  CdxOrder probe(*this, 0, name);
  probe.keyText_ = std::string(keyText);
  probe.forText_ = std::string(forText);
  try {
    probe.keyExpr_ = compileExpression(keyText, ctx(), wa.number());
    if (!forText.empty()) probe.forExpr_ = compileExpression(forText, ctx(), wa.number());
  } catch (const std::exception& e) {
    probe.rethrow(e, "create index");
  }
  char type = 0;
  switch (probe.keyExpr_->type()) {
    case Type::C: type = 'C'; break;
    case Type::N: type = 'N'; break;
    case Type::D: type = 'D'; break;
    case Type::L: type = 'L'; break;
    default: break;
  }
  int width = probe.keyExpr_->width();
  if (!type || (type == 'C' && width <= 0)) {
    // Decided by the value on the first record, as the programs do.
    if (wa.reccount() == 0)
      fail("create index", path_, "tag " + name + ": the type of \"" + std::string(keyText) + "\" is unknown on an empty table");
    wa.go(1);
    Value v = probe.keyExpr_->eval(ctx());
    type = v.typeLetter();
    if (type == 'U') fail("create index", path_, "tag " + name + ": key expression gives no value");
    if (type == 'C') width = int(v.str().size());
  }
  int keyLen = type == 'C' ? width : (type == 'L' ? 1 : cdx::kNumericKeyLength);
  if (keyLen < 1 || keyLen > cdx::kMaxKeyLength)
    fail("create index", path_, "tag " + name + ": key length " + std::to_string(keyLen) + " (1 to 240 allowed)");
  probe.type_ = type;
  probe.keyLen_ = keyLen;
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
  return *findOrder(name);
}

// ---- opening and creation ------------------------------------------------------

void installProductionBags() {
  setProductionBagOpener([](WorkArea& wa, const std::string& cdxPath) -> std::unique_ptr<IndexBag> {
    std::string p = resolveBagPath(wa, cdxPath);
    if (p.empty()) fail("open index", cdxPath, "the table's structural index file is missing");
    return CdxBag::open(wa, p);
  });
}

CdxBag& useIndex(WorkArea& wa, std::string_view name) {
  std::string path = resolveBagPath(wa, name);
  if (path.empty()) fail("open index", std::string(name), "file not found");
  auto bag = CdxBag::open(wa, path);
  CdxBag& ref = *bag;
  wa.addBag(std::move(bag));
  return ref;
}

static void setStructuralFlag(const std::string& dbfPath) {
  int fd = ::open(dbfPath.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) fail("write header", dbfPath, std::strerror(errno));
  uint8_t b = 0;
  if (pread(fd, &b, 1, 28) == 1 && !(b & 0x01)) {
    b |= 0x01;
    if (pwrite(fd, &b, 1, 28) != 1) {
      int e = errno;
      ::close(fd);
      fail("write header", dbfPath, std::strerror(e));
    }
  }
  ::close(fd);
}

CdxOrder& indexOn(WorkArea& wa, std::string_view bagPathIn, std::string_view tagName, std::string_view keyText,
                  std::string_view forText) {
  if (!wa.used()) fail("index on", "", "no table is open in this area");
  std::string bagPath = resolveBagPath(wa, bagPathIn);
  if (bagPath.empty()) bagPath = resolvePath(ctx(), withDefaultExtension(bagPathIn, ".cdx"));
  std::error_code ec;
  // The bag may be open in this area already: build through it.
  CdxBag* open = nullptr;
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
  if (upperAscii(tp.stem().string()) == upperAscii(bp.stem().string()) &&
      upperAscii(bp.extension().string()) == ".CDX" &&
      fs::equivalent(tp.parent_path().empty() ? "." : tp.parent_path(), bp.parent_path().empty() ? "." : bp.parent_path(), ec))
    setStructuralFlag(wa.path());
  for (int i = 0; i < owner->orderCount(); ++i)
    if (&owner->order(i) == order) wa.setOrder(before + i + 1);
  wa.goTop();
  return *order;
}

}  // namespace tables
