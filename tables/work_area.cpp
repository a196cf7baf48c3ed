#include "tables/work_area.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "tables/context.h"
#include "tables/dbf_table.h"
#include "tables/error.h"
#include "tables/file_services.h"
#include "tables/reorganisation.h"
#include "tables/xbase_text.h"

namespace tables {

namespace {

BagOpener& productionBagOpener() {
  static BagOpener opener;
  return opener;
}

// Filters, relation keys and index keys are evaluated in the area's own
// context (it is passed to them); a program routine they call may still
// reach the context through the thread, so it is made the active one while
// they run.
class ActiveFor {
 public:
  explicit ActiveFor(Context& c) {
    if (!hasContext() || &ctx() != &c) act_ = std::make_unique<Context::Activate>(c);
  }

 private:
  std::unique_ptr<Context::Activate> act_;
};

}  // namespace

void setProductionBagOpener(BagOpener opener) { productionBagOpener() = std::move(opener); }

void IndexBag::rebuild(WorkArea& wa) {
  fail("rebuild", path(),
       CP("este índice no se puede reconstruir después de compactar o vaciar ") + wa.path());
}

struct WorkArea::Impl {
  struct Relation {
    int child;
    ExpressionPtr key;
  };

  std::unique_ptr<DbfTable> t;
  std::string alias, path;
  std::vector<char> buf;  // the current record
  std::string blank;
  uint32_t recno = 0;
  bool eof = true, bof = true, found = false;
  bool dirty = false;        // buffer changed, not yet written
  bool changed = false;      // something was written since open (header date)
  std::vector<char> before;  // the record as it was when its pending change began
  // Memo texts of the pending change, written (to fresh blocks) with the record.
  PendingMemos memos;
  // The record this area appended and has not left yet (0: none): a run that
  // fails before leaving it did not finish filling it.
  uint32_t appended = 0;
  bool appendKeyed = false;  // every bag took the appended record's keys
  // Records added whole (appendReady) whose keys a bag could not take:
  // first..last, 0 when none. A failed run marks them deleted, keyed.
  uint32_t unkeyedFirst = 0, unkeyedLast = 0;
  std::vector<std::string> notes;  // what a failed write could not undo (CP850)
  uint32_t lockedRecno = 0;
  bool fileLocked = false;
  std::vector<std::unique_ptr<IndexBag>> bags;
  Order* order = nullptr;
  ExpressionPtr filter;
  std::vector<Relation> relations;
  mutable Value scratch;
};

// ---------------------------------------------------------------------------

WorkArea::WorkArea(Context& c, int number)
    : ctx_(c), number_(number), impl_(std::make_unique<Impl>()) {}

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
bool WorkArea::readOnly() const { return impl_->t && impl_->t->readOnly(); }
bool WorkArea::exclusive() const { return impl_->t && !impl_->t->shared(); }

static const std::vector<FieldDef> kNoFields;

const std::vector<FieldDef>& WorkArea::fields() const {
  return impl_->t ? impl_->t->header().fields : kNoFields;
}
uint8_t WorkArea::version() const { return impl_->t ? impl_->t->header().version : 0; }
uint8_t WorkArea::codePage() const { return impl_->t ? impl_->t->header().codePage : 0; }

// ---- internal helpers -------------------------------------------------------

namespace {

[[noreturn]] void freeArea(const WorkArea& wa, const char* op) {
  fail(op, CP("área de trabajo ") + std::to_string(wa.number()),
       CP("no hay ninguna tabla abierta en esta área"));
}

}  // namespace

#define REQUIRE_USED(op) \
  if (!impl_->t) freeArea(*this, op)

void WorkArea::refuseIfReadOnly(const char* op) const {
  if (impl_->t && impl_->t->readOnly())
    fail(op, impl_->path, CP("la tabla está abierta sólo para leer"));
}

void WorkArea::markStructuralIndex() {
  if (!impl_->t) freeArea(*this, "index on");
  refuseIfReadOnly("index on");
  impl_->t->setStructuralIndex();
}

int WorkArea::fieldCount() const { return impl_->t ? int(impl_->t->header().fields.size()) : 0; }

const FieldDef& WorkArea::field(int i) const {
  REQUIRE_USED("field");
  const auto& f = impl_->t->header().fields;
  if (i < 0 || size_t(i) >= f.size())
    fail("field", impl_->path, CP("no existe el campo número ") + std::to_string(i + 1));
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

RecordView WorkArea::record() const {
  assert(impl_->t);
  const Impl& m = *impl_;
  return RecordView(m.t->format(), m.buf.data(), m.recno, m.memos.empty() ? nullptr : &m.memos);
}

void WorkArea::get(int i, Value& out) const {
  const FieldDef& f = field(i);  // a field number out of range is a run-time error
  // The inner loop of every pass: a field other than a memo decodes straight
  // from the buffer (what the record view does, without making one).
  if (f.type != 'M') return decodeField(f, impl_->buf.data() + f.offset, out);
  record().get(i, out);
}

Value WorkArea::get(int i) const {
  Value v;
  get(i, v);
  return v;
}

Value WorkArea::get(std::string_view name) const {
  REQUIRE_USED("field");
  int i = fieldIndex(name);
  if (i < 0) fail("field", impl_->path, "no existe el campo " + upperAscii(name));
  return get(i);
}

Decimal WorkArea::decimal(int i) const {
  field(i);
  return record().decimal(i);
}

void WorkArea::put(std::string_view name, const Value& v) {
  REQUIRE_USED("replace");
  int i = fieldIndex(name);
  if (i < 0) fail("replace", impl_->path, "no existe el campo " + upperAscii(name));
  put(i, v);
}

void WorkArea::put(int i, const Value& v) {
  const FieldDef& f = field(i);
  Impl& m = *impl_;
  refuseIfReadOnly("replace");
  if (m.eof) return;  // at end-of-table a write has no effect
  // Encode first, so that a refused value leaves the record untouched.
  char stackBytes[64];
  std::string heapBytes;
  char* bytes = stackBytes;
  if (size_t(f.length) > sizeof stackBytes) {
    heapBytes.resize(size_t(f.length));
    bytes = heapBytes.data();
  }
  const bool inRecord = encodeField(f, v, bytes, m.path);
  if (!recordLocked())
    fail("replace", m.path,
         "el registro " + std::to_string(m.recno) +
             " no está bloqueado (tabla abierta en modo compartido)");
  if (f.type == 'M') m.t->requireMemo();
  beginChange();
  auto pending =
      std::find_if(m.memos.begin(), m.memos.end(), [i](const auto& p) { return p.first == i; });
  if (pending != m.memos.end()) m.memos.erase(pending);
  if (!inRecord) {
    // The text reaches the memo file with the record (flush), in blocks of
    // its own: until then the record on disk still reads its old text.
    m.memos.emplace_back(i, v.str());
    return;
  }
  std::memcpy(m.buf.data() + f.offset, bytes, size_t(f.length));
}

void WorkArea::beginChange() {
  Impl& m = *impl_;
  if (m.dirty) return;
  if (!m.bags.empty()) {
    ActiveFor act(ctx_);
    const RecordView before = record();
    for (auto& b : m.bags) b->beforeUpdate(before, ctx_);
  }
  m.before = m.buf;
  m.dirty = true;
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

void WorkArea::flush() {
  Impl& m = *impl_;
  if (!m.t || !m.dirty) return;
  for (auto& [i, text] : m.memos) {
    const FieldDef& f = m.t->header().fields[size_t(i)];
    uint32_t b = m.t->requireMemo()->write(0, text);
    putMemoBlock(f, b, m.buf.data() + f.offset);
  }
  m.memos.clear();
  // A write the table refuses leaves the change pending (and the index
  // untouched): a failed run then discards it.
  m.t->write(m.recno, m.buf.data());
  m.dirty = false;
  m.changed = true;
  if (m.bags.empty()) return;
  ActiveFor act(ctx_);
  const RecordView after = record();
  size_t done = 0;
  try {
    for (; done < m.bags.size(); ++done) m.bags[done]->afterUpdate(after, ctx_);
  } catch (...) {
    takeBackWrite(done);
    throw;
  }
}

// A bag could not take the keys of the record just written (its own update
// is undone by the index layer): the record goes back to its image before
// the change, and the bags that took the new keys give them back, so that
// table and index stay in step. Best effort: what cannot be undone is noted
// for the run-time error report.
void WorkArea::takeBackWrite(size_t bagsUpdated) {
  Impl& m = *impl_;
  std::vector<char> changedImage = m.buf;
  try {
    m.t->write(m.recno, m.before.data());
  } catch (const std::exception& e) {
    m.notes.push_back(CP("El índice de ") + m.path + CP(" puede no coincidir con el registro ") +
                      std::to_string(m.recno) + " (" + causeOf(e) + ")");
    return;
  }
  ActiveFor act(ctx_);
  for (size_t j = 0; j < bagsUpdated; ++j) {
    try {
      // The area shows each image while its keys are taken (a routine in a
      // key may read the area).
      m.buf = changedImage;
      m.bags[j]->beforeUpdate(RecordView(m.t->format(), changedImage.data(), m.recno), ctx_);
      m.buf = m.before;
      m.bags[j]->afterUpdate(RecordView(m.t->format(), m.before.data(), m.recno), ctx_);
    } catch (const std::exception& e) {
      m.notes.push_back(CP("El índice ") + m.bags[j]->path() +
                        CP(" puede no coincidir con el registro ") + std::to_string(m.recno) +
                        " de " + m.path + " (" + causeOf(e) + ")");
    }
  }
  m.buf = m.before;
  m.notes.push_back(CP("Cambio descartado, el índice no lo admitió: registro ") +
                    std::to_string(m.recno) + " de " + m.path);
}

void WorkArea::load(uint32_t n, bool sequential) {
  Impl& m = *impl_;
  m.t->read(n, m.buf.data(), sequential);
  m.recno = n;
  m.eof = false;
  if (n != m.appended) m.appended = 0;
}

void WorkArea::toEof() {
  Impl& m = *impl_;
  m.appended = 0;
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
      if (start)
        next = dir > 0 ? m.order->top() : m.order->bottom();
      else
        next = dir > 0 ? m.order->next(n) : m.order->prev(n);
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
      fail("relation", child.path(), CP("la tabla relacionada no tiene orden de índice"));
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
    fail("go", m.path,
         "el registro " + std::to_string(n) + " no existe (1.." + std::to_string(m.t->count()) +
             ")");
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
  if (i < 0 || size_t(i) >= impl_->bags.size())
    fail("index", impl_->path, CP("no hay índice número ") + std::to_string(i + 1));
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
  fail("set order", m.path, "no hay orden " + std::to_string(n));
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
  if (!m.order) fail("seek", m.path, CP("no hay orden de índice activo"));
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
    if (&o != this && o.used() && o.alias() == alias)
      fail("open", path, "el alias " + alias + CP(" ya está en uso"));
  }
  const bool readOnly = mode == OpenMode::ReadOnly;
  bool shared = readOnly || mode == OpenMode::Shared ||
                (mode == OpenMode::Default && !ctx_.settings.exclusive);
  // A reorganisation of this table cut short after its commitment leaves
  // new memo and index files beside the old table file: finish it first
  // (a read-only open too: the files are renamed into place, not written).
  switch (reorg::finishPending(path)) {
    case reorg::Pending::Busy:
      ctx_.areas().setNetError(true);
      return false;
    case reorg::Pending::Blocked:
      fail("open", path,
           CP("una reorganización de la tabla (drenmax32) quedó cortada después de confirmada "
              "y no se puede completar mientras otro programa la tenga abierta: ciérrela allí y "
              "corra \"drenmax32 3 ") +
               std::filesystem::path(path).stem().string() + "\"");
    default:
      break;
  }
  bool refused = false;
  auto t = DbfTable::open(path, shared, &refused, readOnly);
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
  if (m.t->count() >= 1)
    load(1, false);
  else
    toEof();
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
    if (m.t->shared())
      writeHeaderAfterChanges(*m.t, m.fileLocked);
    else
      m.t->writeHeaderCount();
  }
  for (auto& b : m.bags) b->flush();
  // Other areas' relations into this one are dropped.
  for (int i = 1; i <= WorkAreaSet::kAreas; ++i) {
    WorkArea& o = ctx_.areas().area(i);
    auto& rel = o.impl_->relations;
    rel.erase(std::remove_if(rel.begin(), rel.end(),
                             [&](const Impl::Relation& r) { return r.child == number_; }),
              rel.end());
  }
}

void WorkArea::abandon(std::vector<std::string>& notes) {
  Impl& m = *impl_;
  if (!m.t) return;
  auto onRecord = [&](uint32_t n) { return CP("registro ") + std::to_string(n) + " de " + m.path; };
  if (m.dirty) {
    // The bags remembered the record's keys; nothing of the change reached
    // them or the table.
    m.dirty = false;
    m.memos.clear();
    m.buf = m.before;
    notes.push_back(CP("Cambio sin grabar descartado: ") + onRecord(m.recno));
  }
  // A record appended here and never finished (or never keyed): marked
  // deleted through the normal write path, so the bags see it too.
  auto markDeleted = [&](uint32_t n, bool keyed) {
    try {
      if (m.t->shared() && !m.fileLocked && m.lockedRecno != n) {
        if (!m.t->lockRecord(n)) fail("lock", m.path, CP("otro programa lo tiene bloqueado"));
        m.lockedRecno = n;
      }
      m.t->dropCache();
      m.t->read(n, m.buf.data(), false);
      m.recno = n;
      m.eof = false;
      if (m.buf[0] != '*') {
        // Keys as the record holds them now; a bag that never took the
        // appended record's keys is searched for it instead.
        if (keyed) {
          beginChange();
        } else {
          m.before = m.buf;
          m.dirty = true;
        }
        m.buf[0] = '*';
        flush();
      }
      notes.push_back(
          CP("Agregado por esta ejecución sin completar, quedó marcado como borrado: ") +
          onRecord(n));
    } catch (const std::exception& e) {
      m.dirty = false;
      notes.push_back(
          CP("Agregado por esta ejecución sin completar, no se pudo marcar como borrado: ") +
          onRecord(n) + " (" + causeOf(e) + ")");
    }
  };
  if (m.appended != 0) {
    uint32_t n = m.appended;
    m.appended = 0;
    markDeleted(n, m.appendKeyed);
  }
  if (m.unkeyedFirst != 0) {
    const uint32_t first = m.unkeyedFirst, last = m.unkeyedLast;
    m.unkeyedFirst = m.unkeyedLast = 0;
    for (uint32_t n = first; n <= last; ++n) markDeleted(n, false);
  }
  for (auto& n : m.notes) notes.push_back(std::move(n));
  m.notes.clear();
  try {
    close();
  } catch (const std::exception& e) {
    notes.push_back(CP("Al cerrar ") + m.path + ": " + causeOf(e));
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
  refuseIfReadOnly("lock");
  Impl& m = *impl_;
  if (m.eof) return false;
  return lockRecord(m.recno);
}

bool WorkArea::lockRecord(uint32_t n) {
  REQUIRE_USED("lock");
  refuseIfReadOnly("lock");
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
  // What another program wrote before we got the lock: read from the file
  // (the walk's block, when it holds the record, takes the fresh copy and
  // stays for the records after it).
  load(n, false);
  return true;
}

bool WorkArea::lockFile() {
  REQUIRE_USED("lock");
  refuseIfReadOnly("lock");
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
  m.appended = 0;
  if (!m.t->shared()) return;
  if (m.fileLocked)
    m.t->unlockFile();
  else if (m.lockedRecno)
    m.t->unlockRecord(m.lockedRecno);
  m.fileLocked = false;
  m.lockedRecno = 0;
}

// ---- changes -------------------------------------------------------------------

void WorkArea::requireChangeable(const char* op) {
  if (!recordLocked())
    fail(op, impl_->path,
         "el registro " + std::to_string(impl_->recno) +
             " no está bloqueado (tabla abierta en modo compartido)");
}

bool WorkArea::append() {
  REQUIRE_USED("append");
  refuseIfReadOnly("append");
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
    m.appended = n;
    m.appendKeyed = false;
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
    fail(
        "append", m.path,
        "no se pudo bloquear el registro nuevo " + std::to_string(n) + " (otro programa lo tiene)");
  }
  m.changed = true;
  std::memcpy(m.buf.data(), m.blank.data(), m.blank.size());
  m.recno = n;
  m.eof = m.bof = false;
  m.found = false;
  if (!m.bags.empty()) {
    ActiveFor act(ctx_);
    const RecordView added = record();
    for (auto& b : m.bags) b->afterAppend(added, ctx_);
  }
  m.appendKeyed = true;
  afterMove();
  return true;
}

const std::string& WorkArea::blankImage() const {
  assert(impl_->t);
  return impl_->blank;
}

bool WorkArea::appendReady(const std::vector<std::string>& images) {
  REQUIRE_USED("append");
  refuseIfReadOnly("append");
  Impl& m = *impl_;
  if (images.empty()) return true;
  const size_t len = m.t->header().recordLength;
  std::string all;
  all.reserve(images.size() * len);
  for (const auto& im : images) {
    if (im.size() != len || (im[0] != ' ' && im[0] != '*'))
      fail("append", m.path,
           CP("registro a agregar mal formado (") + std::to_string(im.size()) + " bytes, " +
               std::to_string(len) + CP(" esperados)"));
    all += im;
  }
  flush();
  DbfTable& t = *m.t;
  const bool headerLock = t.shared() && !m.fileLocked;
  if (headerLock && !t.lockHeader()) {
    ctx_.areas().setNetError(true);
    return false;
  }
  uint32_t first = 0;
  try {
    t.refreshCount();
    first = t.appendRecords(all.data(), uint32_t(images.size()));
  } catch (...) {
    if (headerLock) t.unlockHeader();
    throw;
  }
  if (headerLock) t.unlockHeader();
  ctx_.areas().setNetError(false);
  m.changed = true;
  m.appended = 0;
  m.eof = m.bof = false;
  m.found = false;
  const uint32_t last = first + uint32_t(images.size()) - 1;
  if (!m.bags.empty()) {
    ActiveFor act(ctx_);
    for (uint32_t n = first; n <= last; ++n) {
      // The area shows each record while its keys are taken (a key may read
      // the area).
      std::memcpy(m.buf.data(), images[n - first].data(), len);
      m.recno = n;
      try {
        const RecordView added = record();
        for (auto& b : m.bags) b->afterAppend(added, ctx_);
      } catch (...) {
        m.unkeyedFirst = n;
        m.unkeyedLast = last;
        throw;
      }
    }
  }
  std::memcpy(m.buf.data(), images.back().data(), len);
  m.recno = last;
  afterMove();
  return true;
}

void WorkArea::deleteRecord() {
  REQUIRE_USED("delete");
  refuseIfReadOnly("delete");
  Impl& m = *impl_;
  if (m.eof) return;
  requireChangeable("delete");
  if (m.buf[0] == '*') return;
  beginChange();
  m.buf[0] = '*';
}

void WorkArea::recall() {
  REQUIRE_USED("recall");
  refuseIfReadOnly("recall");
  Impl& m = *impl_;
  if (m.eof) return;
  requireChangeable("recall");
  if (m.buf[0] != '*') return;
  beginChange();
  m.buf[0] = ' ';
}

void WorkArea::zap() {
  REQUIRE_USED("zap");
  refuseIfReadOnly("zap");
  Impl& m = *impl_;
  if (m.t->shared()) fail("zap", m.path, CP("la tabla está abierta en modo compartido"));
  flush();
  m.t->zap();
  m.changed = true;
  ActiveFor act(ctx_);
  for (auto& b : m.bags) b->rebuild(*this);
  goTop();
}

void WorkArea::pack() {
  REQUIRE_USED("pack");
  refuseIfReadOnly("pack");
  Impl& m = *impl_;
  if (m.t->shared()) fail("pack", m.path, CP("la tabla está abierta en modo compartido"));
  flush();
  m.t->pack([](uint32_t, const char* rec) { return rec[0] != '*'; });
  m.changed = true;
  ActiveFor act(ctx_);
  for (auto& b : m.bags) b->rebuild(*this);
  goTop();
}

void WorkArea::commit() {
  REQUIRE_USED("commit");
  Impl& m = *impl_;
  flush();
  if (m.changed) {
    if (m.t->shared())
      writeHeaderAfterChanges(*m.t, m.fileLocked);
    else
      m.t->writeHeaderCount();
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
    fail("set relation", impl_->path,
         CP("área de trabajo relacionada no válida: ") + std::to_string(childArea));
  if (!ctx_.areas().area(childArea).used()) freeArea(ctx_.areas().area(childArea), "set relation");
  if (!key) fail("set relation", impl_->path, CP("falta la clave de la relación"));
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

void WorkArea::createTable(Context& c, std::string_view file, std::vector<FieldDef> fields,
                           uint8_t version) {
  DbfTable::create(resolvePath(c, withDefaultExtension(file, ".dbf")), std::move(fields), version);
}

uint64_t WorkArea::copyTo(std::string_view file, const ExpressionPtr& forCond,
                          const ExpressionPtr& whileCond,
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
      if (i < 0) fail("copy", m.path, "no existe el campo " + upperAscii(n));
      src.push_back(i);
    }
  }
  std::vector<FieldDef> defs;
  for (int i : src) defs.push_back(field(i));
  std::string target = resolvePath(ctx_, withDefaultExtension(file, ".dbf"));
  if (target == m.path) fail("copy", target, CP("no se puede copiar una tabla sobre sí misma"));
  uint8_t ver = m.t->header().version;
  bool memo =
      std::any_of(defs.begin(), defs.end(), [](const FieldDef& f) { return f.type == 'M'; });
  if (!memo && (ver == 0x83 || ver == 0xF5 || ver == 0x8B)) ver = 0x03;
  if (memo && ver == 0x03) ver = 0x83;
  DbfTable::create(target, defs, ver);
  bool refused = false;
  auto out = DbfTable::open(target, false, &refused);
  if (!out) fail("copy", target, CP("otro programa está usando la tabla nueva"));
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
        putMemoBlock(df, b, rec.data() + df.offset);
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
  if (n < 1 || n > kAreas)
    fail("select", std::to_string(n),
         CP("no existe esa área de trabajo (1..") + std::to_string(kAreas) + ")");
  selected_ = n;
}

bool WorkAreaSet::select(std::string_view alias) {
  WorkArea* a = byAlias(alias);
  if (!a) return false;
  selected_ = a->number();
  return true;
}

WorkArea& WorkAreaSet::area(int n) {
  if (n < 1 || n > kAreas)
    fail("select", std::to_string(n),
         CP("no existe esa área de trabajo (1..") + std::to_string(kAreas) + ")");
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
  if (!a) fail("select", upperAscii(alias), CP("no hay ninguna tabla abierta con ese alias"));
  return *a;
}

int WorkAreaSet::firstFree() const {
  for (auto& a : areas_)
    if (!a->used()) return a->number();
  fail("select", "", CP("no queda ningún área de trabajo libre"));
}

std::vector<std::string> WorkAreaSet::abandonAll() {
  std::vector<std::string> notes;
  for (auto& a : areas_) a->abandon(notes);
  selected_ = 1;
  return notes;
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
