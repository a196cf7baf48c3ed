#include "toollib/price_journal.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <exception>

#include "tables/context.h"
#include "tables/error.h"
#include "tables/file_services.h"
#include "tables/work_area.h"
#include "tables/xbase_text.h"
#include "toollib/clock.h"
#include "toollib/field_fit.h"
#include "toollib/startup.h"
#include "toollib/table_glue.h"

namespace dazad {

using tables::ctx;
using tables::Frame;
using tables::Value;

static double asNumber(const Value& v) {
  if (v.isNumber()) return v.num();
  if (v.isText()) return tables::val(v.str());
  return 0;
}

static std::string asText(const Value& v) {
  if (v.isText()) return v.str();
  if (v.isNumber()) return tables::str(v.num(), 10, 2);
  return {};
}

// A value as the operator reads it in a message.
static std::string shown(const Value& v) {
  if (v.isNumber()) return std::string(tables::ltrim(tables::str(v.num(), 20, 2)));
  if (v.isText()) return std::string(tables::rtrim(v.str()));
  if (v.isDate()) return tables::dtos(v.date());
  return {};
}

namespace {
// The innermost holder of the running program (a program runs one context
// at a time on its thread; tests play two terminals with two contexts).
thread_local PriceJournalKeptOpen* keptOpen = nullptr;
thread_local PriceJournalBatch* batchOpen = nullptr;

// The last free area other than `a` and `b` (the caller's keeps free).
int lastFreeArea(int a, int b) {
  auto& areas = ctx().areas();
  int n = tables::WorkAreaSet::kAreas;
  while (n > 0 && (n == a || n == b || areas.area(n).used())) --n;
  return n;
}

// Selects again, when it goes, the area selected when it was made.
class SelectionBack {
 public:
  explicit SelectionBack(tables::WorkAreaSet& areas) : areas_(areas), n_(areas.selected()) {}
  SelectionBack(const SelectionBack&) = delete;
  SelectionBack& operator=(const SelectionBack&) = delete;
  ~SelectionBack() { areas_.select(n_); }

 private:
  tables::WorkAreaSet& areas_;
  int n_;
};

}  // namespace

namespace {
long long nanos(const timespec& t) { return (long long)t.tv_sec * 1'000'000'000LL + t.tv_nsec; }
long long nanos(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}
}  // namespace

// DATE1 through the date table the holder keeps open. The selected area is
// the caller's on return. Whatever it cannot read from the kept table goes
// to DATE1, which opens the table itself and falls back as it does.
tables::Date heldBusinessDate(PriceJournalKeptOpen& h) {
  auto& areas = ctx().areas();
  const int caller = areas.selected();
  auto dropDate = [&] {
    if (h.dateArea_ > 0 && areas.area(h.dateArea_).used()) areas.area(h.dateArea_).close();
    h.dateArea_ = 0;
  };
  std::string table = ctxText("ARCH_FECHA", "FEC_SYS");
  // The path found last time is tried first; the name is resolved again
  // when it is no longer there (renamed, erased) or the name changed.
  struct stat st;
  std::string path = h.datePath_;
  bool present = h.dateTable_ == table && !path.empty() && ::stat(path.c_str(), &st) == 0;
  if (!present) {
    path = tables::resolvePath(ctx(), tables::withDefaultExtension(table, ".dbf"));
    present = ::stat(path.c_str(), &st) == 0;
  }
  bool same = present && h.dateArea_ > 0 && areas.area(h.dateArea_).used() &&
              h.dateTable_ == table && st.st_dev == h.dateDev_ && st.st_ino == h.dateIno_ &&
              areas.area(h.dateArea_).path() == path;
  auto setSysFec = [](tables::Date d) {
    ctx().memvars.assign("SYS_FEC", Value::text(tables::dtoc(d, ctx().settings.dateStyle)));
  };
  // The date read last is still the file's: same file, same size and
  // stamps, not changed just before that read, and read less than a second
  // of the run's clock ago.
  if (same && h.dateKnown_ && !h.dateRacy_ && h.dateSize_ == (long long)st.st_size &&
      h.dateMtimeNs_ == nanos(st.st_mtim) && h.dateCtimeNs_ == nanos(st.st_ctim) &&
      elapsedSince(h.dateReadAt_) < 1.0) {
    setSysFec(h.date_);
    return h.date_;
  }
  h.dateKnown_ = false;
  try {
    if (!same) {
      dropDate();
      int n = present ? lastFreeArea(caller, h.area_) : 0;
      if (n == 0) return DATE1();
      areas.select(n);
      bool open = areas.current().use(path, {}, tables::OpenMode::Shared);
      areas.select(caller);
      int i = open ? areas.area(n).fieldIndex("FECHA") : -1;
      if (i < 0 || areas.area(n).field(i).type != 'D') {
        if (open) areas.area(n).close();
        return DATE1();
      }
      h.dateArea_ = n;
      h.dateTable_ = table;
      h.datePath_ = path;
      h.dateDev_ = st.st_dev;
      h.dateIno_ = st.st_ino;
    }
    auto& wa = areas.area(h.dateArea_);
    const double readAt = clock().secondsOfDay();
    wa.go(1);  // read again from the file
    Value v = wa.get(wa.fieldIndex("FECHA"));
    tables::Date d = v.isDate() ? v.date() : tables::kEmptyDate;
    setSysFec(d);
    // A file's stamps move in steps (of up to 2 s on a file server's
    // share): one changed that recently may change again without showing it.
    const long long now = nanos(std::chrono::system_clock::now());
    h.dateKnown_ = true;
    h.date_ = d;
    h.dateSize_ = (long long)st.st_size;
    h.dateMtimeNs_ = nanos(st.st_mtim);
    h.dateCtimeNs_ = nanos(st.st_ctim);
    h.dateRacy_ = std::max(h.dateMtimeNs_, h.dateCtimeNs_) > now - 3'000'000'000LL;
    h.dateReadAt_ = readAt;
    return d;
  } catch (const tables::RuntimeError&) {
    areas.select(caller);
    try {
      dropDate();
    } catch (const tables::RuntimeError&) {
    }
    return DATE1();
  }
}

namespace {

// One field of the entry and the value it receives.
struct Put {
  const char* field;
  Value value;
};
}  // namespace

// The journal record of an entry, every value checked against its field
// first: a field missing or a value it cannot hold is a run-time error
// before anything is written.
static std::string entryImage(tables::WorkArea& wa, const std::vector<Put>& puts) {
  std::string image = wa.blankImage();
  for (const auto& p : puts) {
    int i = wa.fieldIndex(p.field);
    std::string bad = i < 0 ? std::string("no field ") + p.field : misfit(wa.field(i), p.value);
    if (!bad.empty()) tables::fail("journal entry", "log_pre", bad + "; nothing appended");
  }
  for (const auto& p : puts) {
    const tables::FieldDef& fd = wa.field(wa.fieldIndex(p.field));
    tables::encodeField(fd, p.value, image.data() + fd.offset, wa.path());
  }
  return image;
}

// Selects the journal the holder keeps open, opening it (NETUSE) in the
// last free area when it is not open (first entry, or a CERRARTODO
// meanwhile). False when the operator gave the open up.
bool selectHeldJournal(PriceJournalKeptOpen& held) {
  auto& areas = ctx().areas();
  const int caller = areas.selected();
  bool open = held.area_ > 0 && areas.area(held.area_).used() &&
              tables::upperAscii(areas.area(held.area_).alias()) == "LOG_PRE";
  if (open) {
    areas.select(held.area_);
    return true;
  }
  // The last free area, so that a caller on a free area keeps it free.
  held.area_ = 0;
  int n = lastFreeArea(caller, held.dateArea_);
  if (n == 0) tables::fail("journal entry", "log_pre", "no free work area");
  areas.select(n);
  if (!NETUSE("log_pre")) return false;
  held.area_ = n;
  return true;
}

void IN_LOG_PRE(double codigo, std::string_view item, const Value& oldValue, const Value& newValue,
                double vendedor, std::string_view lista) {
  Frame f("IN_LOG_PRE");
  std::string callerAlias = glue::currentAlias();

  // Everything the entry and the stamp write is gathered and checked before
  // the append, so that an entry is written whole or not at all: the
  // business date (read once, for the entry and the stamp alike), the time,
  // the pair of the item and the common fields.
  f.line(__LINE__);
  PriceJournalKeptOpen* held = keptOpen;
  while (held && held->context_ != &ctx()) held = held->outer_;
  PriceJournalBatch* batch = held ? batchOpen : nullptr;
  while (batch && batch->context_ != &ctx()) batch = batch->outer_;
  tables::Date date = batch && batch->dated_ ? batch->date_
                      : held                 ? heldBusinessDate(*held)
                                             : DATE1();
  std::string time = timeText();
  std::vector<Put> puts;
  std::string it = tables::upperAscii(item);
  auto is = [&](std::string_view name) { return it.compare(0, name.size(), name) == 0; };
  auto offer = [&](const char* vie, const char* nue) {
    std::string o = asText(oldValue), n = asText(newValue);
    puts.push_back(
        {vie, Value::number(tables::val(o.size() > 1 ? std::string_view(o).substr(1) : ""))});
    puts.push_back(
        {nue, Value::number(tables::val(n.size() > 1 ? std::string_view(n).substr(1) : ""))});
    std::string det;
    det += o.empty() ? ' ' : o[0];
    det += n.empty() ? ' ' : n[0];
    puts.push_back({"DET", Value::text(det)});
  };
  if (is("VENTA")) {
    puts.push_back({"VENTA_VIE", Value::number(asNumber(oldValue))});
    puts.push_back({"VENTA_NUE", Value::number(asNumber(newValue))});
  } else if (is("COSTO")) {
    puts.push_back({"COSTO_VIE", Value::number(asNumber(oldValue))});
    puts.push_back({"COSTO_NUE", Value::number(asNumber(newValue))});
  } else if (is("MARGEN")) {
    puts.push_back({"MARGEN_VIE", Value::number(asNumber(oldValue))});
    puts.push_back({"MARGEN_NUE", Value::number(asNumber(newValue))});
  } else if (is("OFERTA1")) {
    offer("OFE1_VIE", "OFE1_NUE");
  } else if (is("OFERTA2")) {
    offer("OFE2_VIE", "OFE2_NUE");
  } else if (is("DEPTO")) {
    puts.push_back({"DEPTO_VIE", oldValue.isText() ? Value::number(asNumber(oldValue)) : oldValue});
    puts.push_back({"DEPTO_NUE", newValue.isText() ? Value::number(asNumber(newValue)) : newValue});
  }
  puts.push_back({"VENDEDOR", Value::number(vendedor)});
  puts.push_back({"FECHA", Value::date(date)});
  puts.push_back({"HORA", Value::text(time)});
  puts.push_back({"CODIGO", Value::number(codigo)});
  puts.push_back({"LISTA", Value::text(lista)});

  // The stamp of FEC_ACTU on the caller's current product. At end of table a
  // write has no effect, so there is nothing to stamp.
  int stampField = -1;
  if (tables::upperAscii(callerAlias).compare(0, 8, "PRODUCTO") == 0 &&
      !ctx().areas().current().eof()) {
    auto& pw = ctx().areas().current();
    int c2 = pw.fieldIndex("CODIGO2");
    if (c2 < 0) tables::fail("journal entry", callerAlias, "no field CODIGO2; nothing written");
    double code2 = pw.get(c2).isNumber() ? pw.get(c2).num() : 0;
    if (code2 > 70000 || code2 == 0) {
      stampField = pw.fieldIndex("FEC_ACTU");
      std::string bad = stampField < 0 ? std::string("no field FEC_ACTU")
                                       : misfit(pw.field(stampField), Value::date(date));
      if (bad.empty() && !pw.recordLocked())
        bad = "record " + std::to_string(pw.recno()) + " is not locked";
      if (!bad.empty()) tables::fail("journal entry", callerAlias, bad + "; nothing written");
    }
  }

  std::string change = "Asiento En LOG_PRE Del Producto " +
                       std::string(tables::ltrim(tables::str(codigo, 12, 0))) + ": " + it + " " +
                       shown(oldValue) + " -> " + shown(newValue) + " (Vendedor " +
                       std::string(tables::ltrim(tables::str(vendedor, 6, 0))) + ")";
  if (held) {
    auto& areas = ctx().areas();
    SelectionBack back(areas);
    f.line(__LINE__);
    if (selectHeldJournal(*held)) {
      auto& wa = areas.current();
      std::string image = entryImage(wa, puts);
      if (batch) {
        // Appended with the other entries of the batch (publish).
        if (!batch->dated_) {
          batch->dated_ = true;
          batch->date_ = date;
        }
        batch->images_.push_back(std::move(image));
        batch->changes_.push_back(change);
      } else {
        // Counted only once whole: another program sees it at once.
        f.line(__LINE__);
        appendFilled({image}, {change});
      }
    }
  } else {
    glue::KeepAlias keep;
    ctx().areas().select(0);
    f.line(__LINE__);
    if (NETUSE("log_pre")) {
      auto& wa = ctx().areas().current();
      std::string image;
      try {
        image = entryImage(wa, puts);
      } catch (const tables::RuntimeError&) {
        glue::close();
        keep.restoreNow();
        throw;
      }
      // The append retries (and logs its refusals) rather than losing the
      // entry when another terminal holds the append lock for a moment.
      f.line(__LINE__);
      appendFilled({image}, {change});
      glue::close();
    }
  }
  if (stampField >= 0) {
    f.line(__LINE__);
    ctx().areas().current().put(stampField, Value::date(date));
  }
}

PriceJournalKeptOpen::PriceJournalKeptOpen()
    : context_(&ctx()), outer_(keptOpen), unwinding_(std::uncaught_exceptions()) {
  keptOpen = this;
}

PriceJournalKeptOpen::~PriceJournalKeptOpen() {
  // Holders end in the reverse order of their making (scopes).
  if (keptOpen == this) keptOpen = outer_;
  // Ended by a run-time error: the program's frame winds the areas up
  // (every entry is counted only once whole, so none is half-filled).
  if (std::uncaught_exceptions() > unwinding_) return;
  try {
    if (area_ > 0 && tables::hasContext() && &ctx() == context_) {
      auto& wa = context_->areas().area(area_);
      if (wa.used() && tables::upperAscii(wa.alias()) == "LOG_PRE") wa.close();
    }
    if (dateArea_ > 0 && tables::hasContext() && &ctx() == context_) {
      auto& wa = context_->areas().area(dateArea_);
      if (wa.used() && wa.path() == datePath_) wa.close();
    }
  } catch (...) {
    // Closing writes the header's date; the entries are on disk already.
  }
}

PriceJournalBatch::PriceJournalBatch()
    : context_(&ctx()), outer_(batchOpen), unwinding_(std::uncaught_exceptions()) {
  batchOpen = this;
}

PriceJournalBatch::~PriceJournalBatch() noexcept(false) {
  if (batchOpen == this) batchOpen = outer_;
  // Ended by a run-time error: the change the entries record is dropped too.
  if (std::uncaught_exceptions() > unwinding_) return;
  if (!images_.empty() && tables::hasContext() && &ctx() == context_) publish();
}

void PriceJournalBatch::publish() {
  if (images_.empty()) return;
  Frame f("IN_LOG_PRE");
  std::vector<std::string> images, changes;
  images.swap(images_);
  changes.swap(changes_);
  dated_ = false;
  PriceJournalKeptOpen* held = keptOpen;
  while (held && held->context_ != &ctx()) held = held->outer_;
  if (!held) tables::fail("journal entry", "log_pre", "the journal is no longer kept open");
  auto& areas = ctx().areas();
  SelectionBack back(areas);
  f.line(__LINE__);
  if (!selectHeldJournal(*held)) return;
  f.line(__LINE__);
  appendFilled(images, changes);
}

void createPriceJournal(const std::string& dir) {
  std::string base = dir.empty() ? std::string(".") : dir;
  if (base.back() != '/') base += '/';
  std::vector<tables::FieldDef> fields = {
      {"CODIGO", 'N', 7, 0, 0},     {"FECHA", 'D', 8, 0, 0},      {"HORA", 'C', 8, 0, 0},
      {"VENDEDOR", 'N', 4, 0, 0},   {"LISTA", 'C', 4, 0, 0},      {"VENTA_VIE", 'N', 12, 2, 0},
      {"VENTA_NUE", 'N', 12, 2, 0}, {"COSTO_VIE", 'N', 12, 2, 0}, {"COSTO_NUE", 'N', 12, 2, 0},
      {"MARGEN_VIE", 'N', 7, 2, 0}, {"MARGEN_NUE", 'N', 7, 2, 0}, {"OFE1_VIE", 'N', 12, 2, 0},
      {"OFE1_NUE", 'N', 12, 2, 0},  {"OFE2_VIE", 'N', 12, 2, 0},  {"OFE2_NUE", 'N', 12, 2, 0},
      {"DET", 'C', 2, 0, 0},        {"DEPTO_VIE", 'N', 4, 0, 0},  {"DEPTO_NUE", 'N', 4, 0, 0},
  };
  tables::WorkArea::createTable(ctx(), base + "log_pre.dbf", fields);
}

}  // namespace dazad
