#include "tables/work_area.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "tables/context.h"
#include "tables/dbf_table.h"
#include "tables/error.h"
#include "tables/file_services.h"
#include "tables/xbase_text.h"

namespace tables {

namespace {

BagOpener& productionBagOpener() {
  static BagOpener opener;
  return opener;
}

int32_t getLe32(const char* p) {
  uint32_t v = 0;
  std::memcpy(&v, p, 4);  // the host is little-endian like the files
  return int32_t(v);
}
int64_t getLe64(const char* p) {
  int64_t v = 0;
  std::memcpy(&v, p, 8);
  return v;
}

// Block number of a memo pointer: 10 digits right-justified (blank: none)
// or 4 binary bytes. Anything else is damage.
uint32_t memoBlock(const FieldDef& f, const char* p, const std::string& path) {
  if (f.length == 4) return uint32_t(getLe32(p));
  uint64_t n = 0;
  bool digits = false;
  for (int i = 0; i < f.length; ++i) {
    char c = p[i];
    if (c == ' ' || c == 0) {
      if (digits) fail("read", path, "damaged memo pointer in field " + f.name);
      continue;
    }
    if (c < '0' || c > '9') fail("read", path, "damaged memo pointer in field " + f.name);
    digits = true;
    n = n * 10 + uint64_t(c - '0');
  }
  if (n > 0xFFFFFFFFull) fail("read", path, "damaged memo pointer in field " + f.name);
  return uint32_t(n);
}

}  // namespace

void setProductionBagOpener(BagOpener opener) { productionBagOpener() = std::move(opener); }

void IndexBag::rebuild(WorkArea& wa) {
  fail("rebuild", path(), "this index cannot be rebuilt after the table " + wa.alias() + " was packed or emptied");
}

struct WorkArea::Impl {
  struct Relation {
    int child;
    ExpressionPtr key;
  };

  std::unique_ptr<DbfTable> t;
  std::string alias, path;
  std::vector<char> buf;   // the current record
  std::string blank;
  uint32_t recno = 0;
  bool eof = true, bof = true, found = false;
  bool dirty = false;      // buffer changed, not yet written
  bool changed = false;    // something was written since open (header date)
  uint32_t lockedRecno = 0;
  bool fileLocked = false;
  std::vector<std::unique_ptr<IndexBag>> bags;
  Order* order = nullptr;
  ExpressionPtr filter;
  std::vector<Relation> relations;
  mutable Value scratch;
};

// ---------------------------------------------------------------------------

WorkArea::WorkArea(Context& c, int number) : ctx_(c), number_(number), impl_(std::make_unique<Impl>()) {}

WorkArea::~WorkArea() {
  try {
    close();
  } catch (...) {
    // A failure while closing at the end of the program cannot be reported
    // from a destructor; close() explicitly to see it.
  }
}

bool WorkArea::used() const { return impl_->t != nullptr; }
const std::string& WorkArea::alias() const { return impl_->alias; }
const std::string& WorkArea::path() const { return impl_->path; }
bool WorkArea::shared() const { return impl_->t && impl_->t->shared(); }
bool WorkArea::exclusive() const { return impl_->t && !impl_->t->shared(); }

static const std::vector<FieldDef> kNoFields;

const std::vector<FieldDef>& WorkArea::fields() const {
  return impl_->t ? impl_->t->header().fields : kNoFields;
}
uint8_t WorkArea::version() const { return impl_->t ? impl_->t->header().version : 0; }

// ---- internal helpers -------------------------------------------------------

namespace {

[[noreturn]] void freeArea(const WorkArea& wa, const char* op) {
  fail(op, "work area " + std::to_string(wa.number()), "no table open in this work area");
}

}  // namespace

#define REQUIRE_USED(op) \
  if (!impl_->t) freeArea(*this, op)

int WorkArea::fieldCount() const { return impl_->t ? int(impl_->t->header().fields.size()) : 0; }

const FieldDef& WorkArea::field(int i) const {
  REQUIRE_USED("field");
  const auto& f = impl_->t->header().fields;
  if (i < 0 || size_t(i) >= f.size()) fail("field", impl_->alias, "no field number " + std::to_string(i + 1));
  return f[size_t(i)];
}

int WorkArea::fieldIndex(std::string_view name) const {
  if (!impl_->t) return -1;
  return impl_->t->header().fieldIndex(name);
}

std::string_view WorkArea::raw(int i) const {
  const FieldDef& f = field(i);
  return std::string_view(impl_->buf.data() + f.offset, size_t(f.length));
}

void WorkArea::get(int i, Value& out) const {
  const FieldDef& f = field(i);
  const char* p = impl_->buf.data() + f.offset;
  std::string_view s(p, size_t(f.length));
  switch (f.type) {
    case 'C': out.setText(s); break;
    case 'N':
    case 'F': out.setNumber(val(s)); break;
    case 'D': out.setDate(stod(s)); break;
    case 'L': out.setLogical(s[0] == 'T' || s[0] == 't' || s[0] == 'Y' || s[0] == 'y'); break;
    case 'M': {
      uint32_t b = memoBlock(f, p, impl_->path);
      if (b == 0) out.setText("");
      else out.setText(impl_->t->requireMemo()->read(b));
      break;
    }
    case 'I': out.setNumber(double(getLe32(p))); break;
    case 'Y': out.setNumber(double(getLe64(p)) / 10000.0); break;
    case 'B': {
      double d;
      std::memcpy(&d, p, 8);
      out.setNumber(std::isfinite(d) ? d : 0.0);
      break;
    }
    case 'T': out.setDate(getLe32(p) > 0 ? getLe32(p) : kEmptyDate); break;
    default: out.setText(s); break;
  }
}

Value WorkArea::get(int i) const {
  Value v;
  get(i, v);
  return v;
}

Value WorkArea::get(std::string_view name) const {
  REQUIRE_USED("field");
  int i = fieldIndex(name);
  if (i < 0) fail("field", impl_->alias, "no field " + upperAscii(name));
  return get(i);
}

Decimal WorkArea::decimal(int i) const {
  const FieldDef& f = field(i);
  if (f.type != 'N' && f.type != 'F') fail("field", impl_->alias, "field " + f.name + " is not a number");
  return Decimal::parse(raw(i), f.decimals);
}

void WorkArea::put(std::string_view name, const Value& v) {
  REQUIRE_USED("replace");
  int i = fieldIndex(name);
  if (i < 0) fail("replace", impl_->alias, "no field " + upperAscii(name));
  put(i, v);
}

void WorkArea::put(int i, const Value& v) {
  const FieldDef& f = field(i);
  Impl& m = *impl_;
  if (m.eof) return;  // at end-of-table a write has no effect
  auto mismatch = [&]() {
    fail("replace", m.alias, std::string("type mismatch: field ") + f.name + " (" + f.type +
                                 ") given a value of type " + v.typeLetter());
  };
  // Encode first, so that a refused value leaves the record untouched.
  std::string bytes;
  if (v.isNil()) {
    bytes = m.blank.substr(size_t(f.offset), size_t(f.length));
  } else {
    switch (f.type) {
      case 'C':
        if (!v.isText()) mismatch();
        bytes = v.str().substr(0, size_t(f.length));
        bytes.resize(size_t(f.length), ' ');
        break;
      case 'N':
      case 'F': {
        if (!v.isNumber()) mismatch();
        if (!std::isfinite(v.num())) fail("replace", m.alias, "field " + f.name + ": not a number");
        bytes = str(v.num(), f.length, f.decimals);
        if (bytes.find('*') != std::string::npos)
          fail("replace", m.alias, "numeric overflow: field " + f.name + " (" + std::to_string(f.length) + "," +
                                       std::to_string(f.decimals) + ") cannot hold " + str(v.num(), 20, f.decimals));
        break;
      }
      case 'D':
        if (!v.isDate()) mismatch();
        bytes = dtos(v.date());
        break;
      case 'L':
        if (!v.isLogical()) mismatch();
        bytes = v.log() ? "T" : "F";
        break;
      case 'M': {
        if (!v.isText()) mismatch();
        break;  // written below, once the record may change
      }
      case 'I': {
        if (!v.isNumber()) mismatch();
        double r = std::round(v.num());
        if (!(r >= -2147483648.0 && r <= 2147483647.0)) fail("replace", m.alias, "numeric overflow: field " + f.name);
        int32_t n = int32_t(r);
        bytes.assign(reinterpret_cast<const char*>(&n), 4);
        break;
      }
      case 'Y': {
        if (!v.isNumber()) mismatch();
        double r = std::round(v.num() * 10000.0);
        if (!(std::fabs(r) < 9.2e18)) fail("replace", m.alias, "numeric overflow: field " + f.name);
        int64_t n = int64_t(r);
        bytes.assign(reinterpret_cast<const char*>(&n), 8);
        break;
      }
      case 'B': {
        if (!v.isNumber()) mismatch();
        double d = v.num();
        bytes.assign(reinterpret_cast<const char*>(&d), 8);
        break;
      }
      case 'T': {
        if (!v.isDate()) mismatch();
        int32_t parts[2] = {v.date(), 0};
        bytes.assign(reinterpret_cast<const char*>(parts), 8);
        break;
      }
      default:
        fail("replace", m.alias, std::string("field ") + f.name + " of type " + f.type + " cannot be written");
    }
  }
  if (!recordLocked())
    fail("replace", m.alias, "record " + std::to_string(m.recno) + " is not locked (table open shared)");
  if (!m.dirty) {
    for (auto& b : m.bags) b->beforeUpdate(*this);
    m.dirty = true;
  }
  if (f.type == 'M' && !v.isNil()) {
    MemoFile* mf = m.t->requireMemo();
    uint32_t old = memoBlock(f, m.buf.data() + f.offset, m.path);
    uint32_t b = mf->write(old, v.str());
    if (f.length == 4) {
      bytes.assign(reinterpret_cast<const char*>(&b), 4);
    } else {
      bytes = b ? str(double(b), 10, 0) : std::string(10, ' ');
    }
  }
  std::memcpy(m.buf.data() + f.offset, bytes.data(), size_t(f.length));
}

// ---- position -------------------------------------------------------------

uint32_t WorkArea::recno() const { return impl_->t ? impl_->recno : 0; }

uint32_t WorkArea::reccount() {
  if (!impl_->t) return 0;
  return impl_->t->refreshCount();
}

bool WorkArea::eof() const { return impl_->t ? impl_->eof : true; }
bool WorkArea::bof() const { return impl_->t ? impl_->bof : true; }
bool WorkArea::found() const { return impl_->found; }
void WorkArea::setFound(bool f) { impl_->found = f; }
bool WorkArea::deleted() const { return impl_->t && !impl_->eof && impl_->buf[0] == '*'; }

namespace {
// Filters and relation keys read the area through the active context; make
// sure it is this area's own while they are evaluated.
class ActiveFor {
 public:
  explicit ActiveFor(Context& c) {
    if (!hasContext() || &ctx() != &c) act_ = std::make_unique<Context::Activate>(c);
  }

 private:
  std::unique_ptr<Context::Activate> act_;
};
}  // namespace

void WorkArea::flush() {
  Impl& m = *impl_;
  if (!m.t || !m.dirty) return;
  m.dirty = false;
  m.t->write(m.recno, m.buf.data());
  m.changed = true;
  for (auto& b : m.bags) b->afterUpdate(*this);
}

void WorkArea::load(uint32_t n, bool sequential) {
  Impl& m = *impl_;
  m.t->read(n, m.buf.data(), sequential);
  m.recno = n;
  m.eof = false;
}

void WorkArea::toEof() {
  Impl& m = *impl_;
  m.recno = m.t->count() + 1;
  std::memcpy(m.buf.data(), m.blank.data(), m.blank.size());
  m.eof = true;
}

bool WorkArea::visibleHere() {
  Impl& m = *impl_;
  if (ctx_.settings.deleted && m.buf[0] == '*') return false;
  if (m.filter) {
    ActiveFor act(ctx_);
    if (!m.filter->test(ctx_)) return false;
  }
  return true;
}

// Moves from record `from` (0: from the first or last record) in direction
// `dir` to the next visible record; false when there is none.
bool WorkArea::walk(uint32_t from, int dir) {
  Impl& m = *impl_;
  uint32_t n = from;
  bool start = from == 0;
  for (;;) {
    uint32_t next;
    if (m.order) {
      if (start) next = dir > 0 ? m.order->top() : m.order->bottom();
      else next = dir > 0 ? m.order->next(n) : m.order->prev(n);
    } else if (dir > 0) {
      next = start ? 1 : n + 1;
      if (next > m.t->count()) m.t->refreshCount();  // another program may have appended
    } else {
      next = start ? m.t->refreshCount() : n - 1;
    }
    start = false;
    if (next == 0) return false;
    if (next > m.t->count() && next > m.t->refreshCount()) return false;
    load(next, !m.order);
    if (visibleHere()) return true;
    n = next;
  }
}

// After every move: position the related children.
void WorkArea::afterMove() {
  Impl& m = *impl_;
  if (m.relations.empty()) return;
  ActiveFor act(ctx_);
  for (auto& r : m.relations) {
    WorkArea& child = ctx_.areas().area(r.child);
    if (!child.used()) continue;
    if (m.eof) {
      child.flush();
      child.toEof();
      child.impl_->found = false;
      child.afterMove();
      continue;
    }
    Value key = r.key->eval(ctx_);
    if (child.controllingOrder()) {
      child.seek(key, false);
    } else if (key.isNumber()) {
      double d = key.num();
      uint32_t n = d >= 1 && d <= 4294967295.0 ? uint32_t(d) : 0;
      child.flush();
      if (n >= 1 && n <= child.reccount()) {
        child.go(n);
        child.impl_->found = true;
      } else {
        child.toEof();
        child.impl_->found = false;
        child.afterMove();
      }
    } else {
      fail("relation", child.alias(), "the child has no controlling order");
    }
  }
}

void WorkArea::goTop() {
  REQUIRE_USED("go top");
  flush();
  Impl& m = *impl_;
  m.t->dropCache();
  m.found = false;
  m.bof = false;
  if (!walk(0, +1)) {
    toEof();
    m.bof = true;
  }
  afterMove();
}

void WorkArea::goBottom() {
  REQUIRE_USED("go bottom");
  flush();
  Impl& m = *impl_;
  m.t->dropCache();
  m.found = false;
  m.bof = false;
  if (!walk(0, -1)) {
    toEof();
    m.bof = true;
  }
  afterMove();
}

void WorkArea::go(uint32_t n) {
  REQUIRE_USED("go");
  flush();
  Impl& m = *impl_;
  m.t->dropCache();
  m.found = false;
  m.bof = false;
  if (n > m.t->count()) m.t->refreshCount();
  if (n == m.t->count() + 1) {
    toEof();
  } else if (n == 0 || n > m.t->count()) {
    fail("go", m.alias, "record " + std::to_string(n) + " out of range (1.." + std::to_string(m.t->count()) + ")");
  } else {
    load(n, false);
  }
  afterMove();
}

void WorkArea::skip(long n) {
  REQUIRE_USED("skip");
  flush();
  Impl& m = *impl_;
  m.found = false;
  if (n == 0) {
    if (!m.eof) load(m.recno, false);
    afterMove();
    return;
  }
  m.bof = false;
  if (n > 0) {
    for (long i = 0; i < n && !m.eof; ++i)
      if (!walk(m.recno, +1)) toEof();
  } else {
    for (long i = 0; i < -n; ++i) {
      if (walk(m.eof ? 0 : m.recno, -1)) continue;
      // Before the first record: stay on the first visible one, BOF set.
      m.t->dropCache();
      if (!walk(0, +1)) toEof();
      m.bof = true;
      break;
    }
  }
  afterMove();
}

// ---- orders -----------------------------------------------------------------

void WorkArea::addBag(std::unique_ptr<IndexBag> bag) {
  REQUIRE_USED("set index");
  Impl& m = *impl_;
  m.bags.push_back(std::move(bag));
  if (!m.order && m.bags.back()->orderCount() > 0) {
    m.order = &m.bags.back()->order(0);
    goTop();
  }
}

int WorkArea::bagCount() const { return int(impl_->bags.size()); }

IndexBag& WorkArea::bag(int i) {
  if (i < 0 || size_t(i) >= impl_->bags.size()) fail("index", impl_->alias, "no index bag " + std::to_string(i + 1));
  return *impl_->bags[size_t(i)];
}

int WorkArea::orderCount() const {
  int n = 0;
  for (auto& b : impl_->bags) n += b->orderCount();
  return n;
}

Order* WorkArea::controllingOrder() { return impl_->order; }

void WorkArea::setOrder(int n) {
  REQUIRE_USED("set order");
  flush();
  Impl& m = *impl_;
  if (n == 0) {
    m.order = nullptr;
    return;
  }
  int k = n;
  for (auto& b : m.bags) {
    if (k <= b->orderCount()) {
      m.order = &b->order(k - 1);
      return;
    }
    k -= b->orderCount();
  }
  fail("set order", m.alias, "no order " + std::to_string(n));
}

bool WorkArea::setOrder(std::string_view tagName) {
  REQUIRE_USED("set order");
  flush();
  std::string up = upperAscii(rtrim(tagName));
  for (auto& b : impl_->bags)
    for (int i = 0; i < b->orderCount(); ++i)
      if (b->order(i).name() == up) {
        impl_->order = &b->order(i);
        return true;
      }
  return false;
}

bool WorkArea::seek(const Value& key, bool soft) {
  REQUIRE_USED("seek");
  Impl& m = *impl_;
  if (!m.order) fail("seek", m.alias, "no controlling order");
  flush();
  m.t->dropCache();
  m.bof = false;
  bool f = false;
  uint32_t r = m.order->seek(key, soft, &f);
  if (r != 0 && r > m.t->count()) m.t->refreshCount();
  if (r != 0 && r <= m.t->count()) {
    load(r, false);
  } else {
    toEof();
    f = false;
  }
  m.found = f;
  afterMove();
  return f;
}

bool WorkArea::seek(const Value& key) { return seek(key, ctx_.settings.softSeek); }

// ---- opening and closing -------------------------------------------------------

bool WorkArea::use(std::string_view file, std::string_view aliasIn, OpenMode mode) {
  close();
  std::string path = resolvePath(ctx_, withDefaultExtension(file, ".dbf"));
  std::string alias = upperAscii(rtrim(ltrim(aliasIn)));
  if (alias.empty()) alias = upperAscii(std::filesystem::path(path).stem().string());
  for (int i = 1; i <= WorkAreaSet::kAreas; ++i) {
    WorkArea& o = ctx_.areas().area(i);
    if (&o != this && o.used() && o.alias() == alias) fail("open", path, "alias " + alias + " already in use");
  }
  bool shared = mode == OpenMode::Shared || (mode == OpenMode::Default && !ctx_.settings.exclusive);
  bool refused = false;
  auto t = DbfTable::open(path, shared, &refused);
  if (!t) {
    ctx_.areas().setNetError(true);
    return false;
  }
  ctx_.areas().setNetError(false);
  Impl& m = *impl_;
  m = Impl();
  m.t = std::move(t);
  m.alias = alias;
  m.path = path;
  m.blank = blankRecord(m.t->header());
  m.buf.assign(m.blank.begin(), m.blank.end());
  if (m.t->count() >= 1) load(1, false);
  else toEof();
  m.bof = m.eof;
  // The production index, when the table says it has one.
  if (ctx_.settings.autoOpen && (m.t->header().flags & 0x01) && productionBagOpener()) {
    std::filesystem::path p(path);
    std::string cdx = resolvePath(ctx_, (p.parent_path() / p.stem()).string() + ".cdx");
    auto bag = productionBagOpener()(*this, cdx);
    if (bag) addBag(std::move(bag));
  }
  return true;
}

// Writes the header date and count once after changes; in shared mode under
// the append lock, with the count read again, so another program's append
// is never undone.
static void writeHeaderAfterChanges(DbfTable& t, bool fileLocked) {
  bool lock = t.shared() && !fileLocked;
  if (lock && !t.lockHeader()) return;  // the next writer dates the file
  t.refreshCount();
  t.writeHeaderCount();
  if (lock) t.unlockHeader();
}

void WorkArea::close() {
  Impl& m = *impl_;
  if (!m.t) return;
  // Whatever happens, the area ends free.
  struct Reset {
    Impl& m;
    ~Reset() { m = Impl(); }
  } reset{m};
  flush();
  if (m.changed) {
    if (m.t->shared()) writeHeaderAfterChanges(*m.t, m.fileLocked);
    else m.t->writeHeaderCount();
  }
  for (auto& b : m.bags) b->flush();
  // Other areas' relations into this one are dropped.
  for (int i = 1; i <= WorkAreaSet::kAreas; ++i) {
    WorkArea& o = ctx_.areas().area(i);
    auto& rel = o.impl_->relations;
    rel.erase(std::remove_if(rel.begin(), rel.end(), [&](const Impl::Relation& r) { return r.child == number_; }),
              rel.end());
  }
}

// ---- locks -------------------------------------------------------------------

bool WorkArea::recordLocked() const {
  const Impl& m = *impl_;
  if (!m.t) return false;
  return !m.t->shared() || m.fileLocked || (m.lockedRecno != 0 && m.lockedRecno == m.recno);
}

bool WorkArea::fileLocked() const { return impl_->t && (impl_->fileLocked || !impl_->t->shared()); }

bool WorkArea::lockRecord() {
  REQUIRE_USED("lock");
  Impl& m = *impl_;
  if (m.eof) return false;
  return lockRecord(m.recno);
}

bool WorkArea::lockRecord(uint32_t n) {
  REQUIRE_USED("lock");
  Impl& m = *impl_;
  flush();
  if (n != m.recno || m.eof) go(n);
  if (m.eof) return false;
  if (!m.t->shared() || m.fileLocked) return true;
  if (m.lockedRecno != n) {
    if (m.lockedRecno != 0) m.t->unlockRecord(m.lockedRecno);
    m.lockedRecno = 0;
    if (!m.t->lockRecord(n)) return false;
    m.lockedRecno = n;
  }
  // What another program wrote before we got the lock.
  m.t->dropCache();
  load(n, false);
  return true;
}

bool WorkArea::lockFile() {
  REQUIRE_USED("lock");
  Impl& m = *impl_;
  flush();
  if (!m.t->shared() || m.fileLocked) return true;
  if (!m.t->lockFile()) return false;
  m.fileLocked = true;
  m.lockedRecno = 0;  // its byte is inside the file range now
  m.t->dropCache();
  m.t->refreshCount();
  if (!m.eof) load(m.recno, false);
  return true;
}

void WorkArea::unlock() {
  REQUIRE_USED("unlock");
  Impl& m = *impl_;
  flush();
  if (!m.t->shared()) return;
  if (m.fileLocked) m.t->unlockFile();
  else if (m.lockedRecno) m.t->unlockRecord(m.lockedRecno);
  m.fileLocked = false;
  m.lockedRecno = 0;
}

// ---- changes -------------------------------------------------------------------

void WorkArea::requireChangeable(const char* op) {
  if (!recordLocked())
    fail(op, impl_->alias, "record " + std::to_string(impl_->recno) + " is not locked (table open shared)");
}

bool WorkArea::append() {
  REQUIRE_USED("append");
  Impl& m = *impl_;
  flush();
  DbfTable& t = *m.t;
  bool headerLock = t.shared() && !m.fileLocked;
  if (headerLock && !t.lockHeader()) {
    ctx_.areas().setNetError(true);
    return false;
  }
  uint32_t n = 0;
  try {
    t.refreshCount();
    n = t.append(m.blank.data());
    if (headerLock) {
      if (m.lockedRecno) t.unlockRecord(m.lockedRecno);
      m.lockedRecno = 0;
      if (t.lockRecord(n)) m.lockedRecno = n;
    }
  } catch (...) {
    if (headerLock) t.unlockHeader();
    throw;
  }
  if (headerLock) t.unlockHeader();
  ctx_.areas().setNetError(false);
  if (t.shared() && !m.fileLocked && m.lockedRecno != n) {
    fail("append", m.alias, "the new record " + std::to_string(n) + " could not be locked");
  }
  m.changed = true;
  std::memcpy(m.buf.data(), m.blank.data(), m.blank.size());
  m.recno = n;
  m.eof = m.bof = false;
  m.found = false;
  for (auto& b : m.bags) b->afterAppend(*this);
  afterMove();
  return true;
}

void WorkArea::deleteRecord() {
  REQUIRE_USED("delete");
  Impl& m = *impl_;
  if (m.eof) return;
  requireChangeable("delete");
  if (m.buf[0] == '*') return;
  if (!m.dirty) {
    for (auto& b : m.bags) b->beforeUpdate(*this);
    m.dirty = true;
  }
  m.buf[0] = '*';
}

void WorkArea::recall() {
  REQUIRE_USED("recall");
  Impl& m = *impl_;
  if (m.eof) return;
  requireChangeable("recall");
  if (m.buf[0] != '*') return;
  if (!m.dirty) {
    for (auto& b : m.bags) b->beforeUpdate(*this);
    m.dirty = true;
  }
  m.buf[0] = ' ';
}

void WorkArea::zap() {
  REQUIRE_USED("zap");
  Impl& m = *impl_;
  if (m.t->shared()) fail("zap", m.alias, "the table is open shared");
  flush();
  m.t->zap();
  m.changed = true;
  for (auto& b : m.bags) b->rebuild(*this);
  goTop();
}

void WorkArea::pack() {
  REQUIRE_USED("pack");
  Impl& m = *impl_;
  if (m.t->shared()) fail("pack", m.alias, "the table is open shared");
  flush();
  m.t->pack([](uint32_t, const char* rec) { return rec[0] != '*'; });
  m.changed = true;
  for (auto& b : m.bags) b->rebuild(*this);
  goTop();
}

void WorkArea::commit() {
  REQUIRE_USED("commit");
  Impl& m = *impl_;
  flush();
  if (m.changed) {
    if (m.t->shared()) writeHeaderAfterChanges(*m.t, m.fileLocked);
    else m.t->writeHeaderCount();
  }
  for (auto& b : m.bags) b->flush();
  if (ctx_.settings.hardCommit) m.t->sync();
}

// ---- filters, relations ------------------------------------------------------

void WorkArea::setFilter(ExpressionPtr filter) {
  REQUIRE_USED("set filter");
  impl_->filter = std::move(filter);
}

const ExpressionPtr& WorkArea::filter() const { return impl_->filter; }

void WorkArea::setRelation(int childArea, ExpressionPtr key) {
  REQUIRE_USED("set relation");
  if (childArea < 1 || childArea > WorkAreaSet::kAreas || childArea == number_)
    fail("set relation", impl_->alias, "bad child work area " + std::to_string(childArea));
  if (!ctx_.areas().area(childArea).used()) freeArea(ctx_.areas().area(childArea), "set relation");
  if (!key) fail("set relation", impl_->alias, "no key");
  impl_->relations.push_back({childArea, std::move(key)});
  afterMove();
}

void WorkArea::clearRelations() { impl_->relations.clear(); }

// ---- passes and copies -------------------------------------------------------

uint64_t WorkArea::scan(const ExpressionPtr& forCond, const ExpressionPtr& whileCond,
                        const std::function<bool()>& body) {
  REQUIRE_USED("scan");
  ActiveFor act(ctx_);
  if (!whileCond) goTop();
  uint64_t visited = 0;
  while (!eof()) {
    if (whileCond && !whileCond->test(ctx_)) break;
    if (!forCond || forCond->test(ctx_)) {
      ++visited;
      if (!body()) break;
    }
    skip(1);
  }
  return visited;
}

void WorkArea::createTable(Context& c, std::string_view file, std::vector<FieldDef> fields, uint8_t version) {
  DbfTable::create(resolvePath(c, withDefaultExtension(file, ".dbf")), std::move(fields), version);
}

uint64_t WorkArea::copyTo(std::string_view file, const ExpressionPtr& forCond, const ExpressionPtr& whileCond,
                          const std::vector<std::string>& fieldNames) {
  REQUIRE_USED("copy");
  Impl& m = *impl_;
  flush();
  std::vector<int> src;
  if (fieldNames.empty()) {
    for (int i = 0; i < fieldCount(); ++i) src.push_back(i);
  } else {
    for (auto& n : fieldNames) {
      int i = fieldIndex(n);
      if (i < 0) fail("copy", m.alias, "no field " + upperAscii(n));
      src.push_back(i);
    }
  }
  std::vector<FieldDef> defs;
  for (int i : src) defs.push_back(field(i));
  std::string target = resolvePath(ctx_, withDefaultExtension(file, ".dbf"));
  if (target == m.path) fail("copy", target, "cannot copy a table onto itself");
  uint8_t ver = m.t->header().version;
  bool memo = std::any_of(defs.begin(), defs.end(), [](const FieldDef& f) { return f.type == 'M'; });
  if (!memo && (ver == 0x83 || ver == 0xF5 || ver == 0x8B)) ver = 0x03;
  if (memo && ver == 0x03) ver = 0x83;
  DbfTable::create(target, defs, ver);
  bool refused = false;
  auto out = DbfTable::open(target, false, &refused);
  if (!out) fail("copy", target, "the new table is in use");
  const DbfHeader& oh = out->header();
  std::vector<char> rec(oh.recordLength);
  Value v;
  uint64_t copied = scan(forCond, whileCond, [&]() {
    rec[0] = m.buf[0];
    for (size_t k = 0; k < src.size(); ++k) {
      const FieldDef& sf = field(src[k]);
      const FieldDef& df = oh.fields[k];
      if (sf.type == 'M') {
        get(src[k], v);
        uint32_t b = out->requireMemo()->write(0, v.str());
        std::string bytes = df.length == 4 ? std::string(reinterpret_cast<const char*>(&b), 4)
                                           : (b ? str(double(b), 10, 0) : std::string(10, ' '));
        std::memcpy(rec.data() + df.offset, bytes.data(), size_t(df.length));
      } else {
        std::memcpy(rec.data() + df.offset, m.buf.data() + sf.offset, size_t(df.length));
      }
    }
    out->append(rec.data());
    return true;
  });
  if (ctx_.settings.hardCommit) out->sync();
  return copied;
}

// ---------------------------------------------------------------------------

WorkAreaSet::WorkAreaSet(Context& c) : ctx_(c) {
  areas_.reserve(kAreas);
  for (int i = 1; i <= kAreas; ++i) areas_.push_back(std::make_unique<WorkArea>(c, i));
}

WorkAreaSet::~WorkAreaSet() {
  try {
    closeAll();
  } catch (...) {
  }
}

WorkArea& WorkAreaSet::current() { return *areas_[size_t(selected_ - 1)]; }
int WorkAreaSet::selected() const { return selected_; }

void WorkAreaSet::select(int n) {
  if (n == 0) n = firstFree();
  if (n < 1 || n > kAreas) fail("select", std::to_string(n), "no such work area (1.." + std::to_string(kAreas) + ")");
  selected_ = n;
}

bool WorkAreaSet::select(std::string_view alias) {
  WorkArea* a = byAlias(alias);
  if (!a) return false;
  selected_ = a->number();
  return true;
}

WorkArea& WorkAreaSet::area(int n) {
  if (n < 1 || n > kAreas) fail("select", std::to_string(n), "no such work area (1.." + std::to_string(kAreas) + ")");
  return *areas_[size_t(n - 1)];
}

WorkArea* WorkAreaSet::byAlias(std::string_view alias) {
  std::string up = upperAscii(rtrim(ltrim(alias)));
  if (up.empty()) return nullptr;
  for (auto& a : areas_)
    if (a->used() && a->alias() == up) return a.get();
  return nullptr;
}

WorkArea& WorkAreaSet::require(std::string_view alias) {
  WorkArea* a = byAlias(alias);
  if (!a) fail("select", upperAscii(alias), "alias not open");
  return *a;
}

int WorkAreaSet::firstFree() const {
  for (auto& a : areas_)
    if (!a->used()) return a->number();
  fail("select", "", "no free work area");
}

void WorkAreaSet::closeAll() {
  // Close every area even when one fails; report the first failure.
  std::exception_ptr first;
  for (auto& a : areas_) {
    try {
      a->close();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  selected_ = 1;
  if (first) std::rethrow_exception(first);
}

}  // namespace tables
