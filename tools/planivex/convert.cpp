/*
 * Turns a table of the data directory into an .xlsx spreadsheet through libxlsxwriter. convert
 * checks the target name, opens the table shared, builds and validates the list of Column entries,
 * then has a Sheet write one worksheet into a temporary file beside the target, which is forced to
 * disk and renamed over the final name. The Sheet writes the title, the headings and one row per
 * record. It can add subtotals over runs of equal pivot values and a total, both as SUBTOTAL
 * formulas, then sets the filter, column widths and frozen headings. Workbook owns the library
 * handle and the temporary file, which it unlinks unless keep was called. heldOpen spots
 * spreadsheets another program holds, and openForViewing starts a viewer.
 */
#include "tools/planivex/convert.h"

#include <fcntl.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "tables/error.h"
#include "tables/file_services.h"
#include "tables/runtime.h"
#include "tables/work_area.h"
#include "tables/xbase_text.h"
#include "toollib/spawn.h"

namespace planivex {

using tables::CP;
using tables::Decimal;
using tables::Value;
using tables::WorkArea;

namespace {

constexpr lxw_row_t kMaxRows = 1048576;  // rows of one sheet
constexpr int kMaxCell = 32767;          // characters of one cell
constexpr double kMaxWidth = 60;         // widest column, in characters
// Day zero of the spreadsheet's serial dates as a Julian day number; dataRow subtracts it to get
// the serial.
constexpr long kJulian1899_12_30 = 2415019;

// A text for a cell into `out` (UTF-8): CP850 decoded, trailing blanks
// dropped, control bytes the cell format cannot carry made blanks (line
// feeds and tabs of memos kept, CR LF made LF). Returns the characters of
// its widest line.
size_t cellText(std::string_view cp850, bool memo, std::string& out) {
  // Each CP850 byte is one character, so cutting the bytes at kMaxCell keeps at most 32767
  // characters, however long the UTF-8 becomes.
  std::string_view s = tables::rtrim(cp850);
  if (s.size() > size_t(kMaxCell)) s = s.substr(0, size_t(kMaxCell));
  out.clear();
  size_t line = 0, widest = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char ch = static_cast<unsigned char>(s[i]);
    if (ch < 0x20) {
      // A CR followed by LF is skipped and the LF makes the break, so CR LF gives one LF; a lone
      // CR in a memo also becomes LF.
      if (memo && ch == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
      if (memo && (ch == '\n' || ch == '\r')) {
        out.push_back('\n');
        line = 0;
        continue;
      }
      // Every other control byte, and a tab outside memos, becomes a blank and still counts as one
      // character.
      ch = memo && ch == '\t' ? '\t' : ' ';
    }
    if (ch < 0x80) {
      out.push_back(char(ch));
    } else {
      // A two-byte form takes bits 6 and up in 110xxxxx; a three-byte form splits them over
      // 1110xxxx and 10xxxxxx. E.g. U+00F1 gives 0xC3 0xB1, and U+2500 gives 0xE2 0x94 0x80.
      char32_t u = tables::cp850ToUnicode(ch);  // two or three bytes
      if (u < 0x800) {
        out.push_back(char(0xC0 | (u >> 6)));
      } else {
        out.push_back(char(0xE0 | (u >> 12)));
        out.push_back(char(0x80 | ((u >> 6) & 0x3F)));
      }
      out.push_back(char(0x80 | (u & 0x3F)));
    }
    // Counted once per source byte, so widths are in characters, not UTF-8 bytes; reset at each
    // line feed.
    widest = std::max(widest, ++line);
  }
  return widest;
}

// Single-line form for titles, labels and overflowed numbers: no line feed or tab survives.
std::string cellText(std::string_view cp850) {
  std::string out;
  cellText(cp850, false, out);
  return out;
}

// Characters of a number as a cell shows it with its decimals.
double numberWidth(const Decimal& d) {
  // Counts the digits of |units|, at least scale+1 so a leading zero before the point is counted.
  // It adds one for the point and one for a minus sign: units -5 with scale 2 gives 3 + 1 + 1 = 5.
  uint64_t a = d.units < 0 ? uint64_t(-d.units) : uint64_t(d.units);
  int digits = 1;
  while (a >= 10) {
    a /= 10;
    ++digits;
  }
  digits = std::max(digits, d.scale + 1);
  return double(digits + (d.scale > 0 ? 1 : 0) + (d.units < 0 ? 1 : 0));
}

// Digits, blanks, a sign and a point: a number as the table stores it (an
// overflowed field holds asterisks).
bool numericText(std::string_view raw) {
  // Asterisks or any other byte make it false, and dataRow then writes the field as text instead
  // of parsing it.
  for (char ch : raw)
    if (!(ch == ' ' || ch == '-' || ch == '+' || ch == '.' || (ch >= '0' && ch <= '9')))
      return false;
  return true;
}

std::string numberFormat(int decimals) {
  // E.g. 2 decimals give "0.00" and 0 give "0"; more than 15 zeros are not written.
  return decimals > 0 ? "0." + std::string(size_t(std::min(decimals, 15)), '0') : "0";
}

// The sheet name Excel accepts: no []:*?/\, at most 31 characters, not
// beginning or ending with an apostrophe.
std::string sheetName(const std::string& wanted) {
  std::string s;
  // strchr matches its own terminator when ch is NUL, hence the ch test. Leading apostrophes go
  // before the cut, trailing ones after it, so the cut cannot leave one at the end. The limit
  // counts CP850 characters, as the UTF-8 conversion comes last.
  for (char ch : wanted) s.push_back(std::strchr("[]:*?/\\", ch) && ch ? '_' : ch);
  while (!s.empty() && s.front() == '\'') s.erase(0, 1);
  if (s.size() > 31) s.resize(31);
  while (!s.empty() && s.back() == '\'') s.pop_back();
  if (s.empty()) s = "Hoja1";
  return tables::cp850ToUtf8(s);
}

// One sheet column. field is the table field index; type is the sheet-side kind (N, D, L, M or C)
// chosen in convert. group accumulates the current subtotal group and total the whole sheet, both
// starting at zero with the column's decimals.
struct Column {
  int field = -1;
  std::string name;  // upper case
  char type = 'C';
  int decimals = 0;
  bool sum = false;
  lxw_format* format = nullptr;     // data cells
  lxw_format* subFormat = nullptr;  // subtotal and total cells
  double width = 0;                 // characters
  Decimal group{0, 0}, total{0, 0};
};

// Closes an unfinished workbook without writing it, and removes a temporary
// file left behind, on every way out that is not a success.
class Workbook {
 public:
  // In constant-memory mode each row is flushed to disk once a later row is started, so rows must
  // be written in increasing order. A null tmpdir leaves the library's default.
  Workbook(const std::string& temp, const char* tmpdir) : temp_(temp) {
    lxw_workbook_options opt{};
    opt.constant_memory = LXW_TRUE;
    opt.tmpdir = const_cast<char*>(tmpdir);
    wb_ = workbook_new_opt(temp.c_str(), &opt);
    if (!wb_) tables::fail("create", temp, "the spreadsheet cannot be started");
  }
  // On any exit before keep, an unclosed workbook is freed without writing and the temporary file
  // is unlinked, so a failed run leaves no partial file.
  ~Workbook() {
    if (wb_) lxw_workbook_free(wb_);
    if (!kept_) ::unlink(temp_.c_str());
  }
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;
  lxw_workbook* get() { return wb_; }
  // Writes the file; a failure is a run-time error (and nothing is kept).
  void close(const std::string& shownName) {
    // workbook_close frees the workbook whatever its result, so wb_ is cleared to keep the
    // destructor from freeing it again.
    lxw_error e = workbook_close(wb_);
    wb_ = nullptr;
    if (e != LXW_NO_ERROR) tables::fail("write", shownName, lxw_strerror(e));
    // Forced to disk so that convert's rename never exposes a file whose contents are not yet
    // stored.
    int fd = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
      int err = errno;
      if (fd >= 0) ::close(fd);
      tables::fail("write", shownName, std::strerror(err));
    }
    ::close(fd);
  }
  // Called only after the rename, so the destructor leaves the file now at the final name.
  void keep() { kept_ = true; }

 private:
  std::string temp_;
  lxw_workbook* wb_ = nullptr;
  bool kept_ = false;
};

void check(lxw_error e, const std::string& what) {
  if (e != LXW_NO_ERROR) tables::fail("write", what, lxw_strerror(e));
}

// Writes one worksheet from the current work area; write is called once, and the order formats,
// headings, rows, totals, widths follows the row streaming.
class Sheet {
 public:
  Sheet(WorkArea& wa, const Options& o, std::vector<Column> cols, int pivot, lxw_workbook* wb,
        const std::string& shown)
      : wa_(wa), o_(o), cols_(std::move(cols)), pivot_(pivot), wb_(wb), shown_(shown) {}

  uint64_t write(const Progress& progress);

 private:
  void formats();
  void headings();
  void dataRow();
  void totalRow(bool subtotal, const std::string& label, lxw_row_t from, lxw_row_t to);
  // Hands out row indexes in increasing order only, failing before the sheet's row limit is
  // passed.
  lxw_row_t nextRow() {
    if (row_ + 1 >= kMaxRows)
      tables::fail("write", shown_, "more rows than one sheet holds (1048576)");
    return row_++;
  }
  // Widths only grow: every written cell widens its column to the characters it shows.
  void widen(Column& col, double w) { col.width = std::max(col.width, w); }

  WorkArea& wa_;
  const Options& o_;
  std::vector<Column> cols_;
  int pivot_;  // index in cols_, -1 none
  lxw_workbook* wb_;
  std::string shown_;
  lxw_worksheet* ws_ = nullptr;
  lxw_format* head_ = nullptr;
  lxw_format* title_ = nullptr;
  lxw_format* label_ = nullptr;
  lxw_format* date_ = nullptr;
  lxw_row_t row_ = 0;
  lxw_row_t headRow_ = 0;
  Value v_;
  std::string text_;  // the text cell being written
};

void Sheet::formats() {
  head_ = workbook_add_format(wb_);
  format_set_bold(head_);
  format_set_bottom(head_, LXW_BORDER_THIN);
  format_set_bg_color(head_, 0xDDEBF7);
  title_ = workbook_add_format(wb_);
  format_set_bold(title_);
  format_set_font_size(title_, 14);
  label_ = workbook_add_format(wb_);
  format_set_bold(label_);
  date_ = workbook_add_format(wb_);
  format_set_num_format(date_, "dd/mm/yyyy");
  // One format per number of decimals: the spreadsheet library looks a
  // format that duplicates another one up again at every cell.
  std::map<int, std::pair<lxw_format*, lxw_format*>> byDecimals;
  for (Column& col : cols_) {
    if (col.type == 'D') {
      col.format = date_;
    } else if (col.type == 'N') {
      // first is the data format and second its bold twin for subtotals; C, L and M columns keep
      // no format.
      auto& f = byDecimals[col.decimals];
      if (!f.first) {
        f.first = workbook_add_format(wb_);
        format_set_num_format(f.first, numberFormat(col.decimals).c_str());
        f.second = workbook_add_format(wb_);
        format_set_num_format(f.second, numberFormat(col.decimals).c_str());
        format_set_bold(f.second);
      }
      col.format = f.first;
      col.subFormat = f.second;
    }
  }
}

void Sheet::headings() {
  if (!o_.title.empty()) {
    // The title takes row 0 and row 1 stays empty, so headings land on row 2; without a title they
    // are on row 0.
    check(worksheet_write_string(ws_, nextRow(), 0, cellText(o_.title).c_str(), title_), shown_);
    nextRow();  // an empty row between the title and the headings
  }
  headRow_ = nextRow();
  for (size_t k = 0; k < cols_.size(); ++k) {
    Column& col = cols_[k];
    check(worksheet_write_string(ws_, headRow_, lxw_col_t(k), col.name.c_str(), head_), shown_);
    widen(col, double(col.name.size()) + 3);  // room for the filter button
  }
}

void Sheet::dataRow() {
  lxw_row_t r = nextRow();
  for (size_t k = 0; k < cols_.size(); ++k) {
    Column& col = cols_[k];
    lxw_col_t cc = lxw_col_t(k);
    // A memo field has no text in the record itself; its value is read through get below.
    std::string_view raw = col.type == 'M' ? std::string_view() : wa_.raw(col.field);
    switch (col.type) {
      case 'N': {
        char ft = wa_.field(col.field).type;
        // N and F fields store digits as text and are read as Decimal, so sums stay exact; the
        // binary types go through a double.
        if (ft == 'N' || ft == 'F') {
          // A blank field leaves the cell empty and adds nothing to the sums.
          if (tables::rtrim(raw).empty()) break;
          if (!numericText(raw)) {  // an overflowed field: shown as stored
            std::string t = cellText(raw);
            check(worksheet_write_string(ws_, r, cc, t.c_str(), nullptr), shown_);
            widen(col, double(tables::rtrim(raw).size()));
            break;
          }
          Decimal d = wa_.decimal(col.field);
          check(worksheet_write_number(ws_, r, cc, d.toDouble(), col.format), shown_);
          widen(col, numberWidth(d));
          if (col.sum) {
            col.group = col.group + d;
            col.total = col.total + d;
          }
        } else {  // binary numeric fields of newer tables
          wa_.get(col.field, v_);
          double n = v_.isNumber() ? v_.num() : 0;
          check(worksheet_write_number(ws_, r, cc, n, col.format), shown_);
          widen(col, double(tables::ltrim(tables::str(n, 30, col.decimals)).size()));
          if (col.sum) {
            // Rounded to the column's decimals so group and total keep one scale.
            Decimal d = Decimal::fromDouble(n, col.decimals);
            col.group = col.group + d;
            col.total = col.total + d;
          }
        }
        break;
      }
      case 'D': {
        wa_.get(col.field, v_);
        if (!v_.isDate() || v_.date() == tables::kEmptyDate) break;
        // E.g. 1 March 1900 is Julian day 2415080, so serial 2415080 - 2415019 = 61, the first one
        // written as a date; earlier dates become dtos text.
        long serial = long(v_.date()) - kJulian1899_12_30;
        if (serial < 61) {  // before March 1900 the spreadsheet's calendar is off
          std::string t = tables::dtos(v_.date());
          check(worksheet_write_string(ws_, r, cc, t.c_str(), nullptr), shown_);
        } else {
          check(worksheet_write_number(ws_, r, cc, double(serial), date_), shown_);
        }
        // Ten characters of dd/mm/yyyy plus one.
        widen(col, 11);
        break;
      }
      case 'L': {
        char ch = raw.empty() ? ' ' : raw[0];
        // T, Y or S in either case is true, F or N false; a blank or any other byte leaves the
        // cell empty.
        if (std::strchr("TtYySs", ch) && ch) {
          check(worksheet_write_boolean(ws_, r, cc, 1, nullptr), shown_);
        } else if (std::strchr("FfNn", ch) && ch) {
          check(worksheet_write_boolean(ws_, r, cc, 0, nullptr), shown_);
        } else {
          break;
        }
        widen(col, 7);
        break;
      }
      default: {  // C and M
        size_t widest;
        if (col.type == 'M') {
          wa_.get(col.field, v_);
          widest =
              cellText(v_.isText() ? std::string_view(v_.str()) : std::string_view(), true, text_);
        } else {
          widest = cellText(raw, false, text_);
        }
        // A text of blanks only is empty after cellText and writes no cell.
        if (text_.empty()) break;
        check(worksheet_write_string(ws_, r, cc, text_.c_str(), nullptr), shown_);
        widen(col, double(widest) + 1);
        break;
      }
    }
  }
}

// A subtotal (of the group of rows from..to) or the total row: the sums of
// the summed columns as SUBTOTAL formulas with their exact values (a
// SUBTOTAL leaves the other subtotals out, and the rows the filter hides).
void Sheet::totalRow(bool subtotal, const std::string& label, lxw_row_t from, lxw_row_t to) {
  lxw_row_t r = nextRow();
  // A subtotal's label goes in the pivot column and the total's in the first unsummed column; if
  // that column is summed, or every column is, no label is written.
  int labelCol = subtotal ? pivot_ : -1;
  if (labelCol < 0)
    for (size_t k = 0; k < cols_.size() && labelCol < 0; ++k)
      if (!cols_[k].sum) labelCol = int(k);
  if (labelCol >= 0 && !cols_[size_t(labelCol)].sum) {
    std::string t = cellText(label);
    check(worksheet_write_string(ws_, r, lxw_col_t(labelCol), t.c_str(), label_), shown_);
    widen(cols_[size_t(labelCol)], double(tables::rtrim(label).size()) + 1);
  }
  for (size_t k = 0; k < cols_.size(); ++k) {
    Column& col = cols_[k];
    if (!col.sum) continue;
    char range[64];
    // Rows here are 0-based: rows 3..9 of column 2 give "C4:C10", hence "=SUBTOTAL(9,C4:C10)", a
    // sum. The exact Decimal is stored as the cached result for viewers that do not recalculate.
    lxw_rowcol_to_range(range, from, lxw_col_t(k), to, lxw_col_t(k));
    std::string formula = std::string("=SUBTOTAL(9,") + range + ")";
    Decimal& d = subtotal ? col.group : col.total;
    check(worksheet_write_formula_num(ws_, r, lxw_col_t(k), formula.c_str(), col.subFormat,
                                      d.toDouble()),
          shown_);
    widen(col, numberWidth(d) + 1);
    // Only the group is reset; total keeps accumulating across groups.
    if (subtotal) col.group = Decimal{0, col.decimals};
  }
}

uint64_t Sheet::write(const Progress& progress) {
  ws_ = workbook_add_worksheet(
      wb_, sheetName(o_.sheet.empty() ? tables::upperCp850(o_.table) : o_.sheet).c_str());
  if (!ws_) tables::fail("write", shown_, "the sheet cannot be added");
  formats();
  headings();

  const uint64_t total = wa_.reccount();
  uint64_t done = 0, written = 0;
  // Progress is reported at 0, every 4096 records read (skipped deleted ones included) and at the
  // end.
  if (progress) progress(0, total);
  const lxw_row_t first = row_;
  lxw_row_t groupFrom = row_;
  std::string groupKey, groupShown;
  bool inGroup = false;
  int pivotField = pivot_ >= 0 ? cols_[size_t(pivot_)].field : -1;
  for (wa_.goTop(); !wa_.eof(); wa_.skip()) {
    if (progress && ++done % 4096 == 0) progress(done, total);
    if (o_.skipDeleted && wa_.deleted()) continue;
    if (o_.subtotals) {
      // The key is the pivot's stored text, or empty for a memo pivot, which makes all rows one
      // group. Groups are runs of consecutive equal keys, so an unsorted table repeats groups.
      std::string key =
          cols_[size_t(pivot_)].type == 'M' ? std::string() : std::string(wa_.raw(pivotField));
      // The previous group's subtotal covers groupFrom to the last data row, and the next group
      // starts below that subtotal row.
      if (inGroup && key != groupKey) {
        totalRow(true, "Subtotal " + groupShown, groupFrom, row_ - 1);
        groupFrom = row_;
      }
      if (!inGroup || key != groupKey) {
        groupKey = key;
        groupShown = std::string(tables::ltrim(tables::rtrim(key)));
        // A date pivot is labelled as a day/month/year date instead of its stored digits.
        if (cols_[size_t(pivot_)].type == 'D') {
          wa_.get(pivotField, v_);
          groupShown =
              tables::dtoc(v_.date(), tables::DateStyle{tables::DateStyle::DMY, '/', true, 1933});
        }
        inGroup = true;
      }
    }
    dataRow();
    ++written;
  }
  if (o_.subtotals && inGroup) totalRow(true, "Subtotal " + groupShown, groupFrom, row_ - 1);
  // With no data rows the filter covers only the heading row.
  lxw_row_t last = row_ > first ? row_ - 1 : headRow_;
  // The filter covers the headings and the rows, not the total under them.
  // (Rows stream to disk: the filter is set while its last row is the one
  // being written.)
  check(worksheet_autofilter(ws_, headRow_, 0, last, lxw_col_t(cols_.size() - 1)), shown_);
  // SUBTOTAL leaves out the subtotal rows inside first..last, so the total does not count them
  // twice.
  if (o_.total) totalRow(false, "Total", first, last);
  if (progress) progress(total, total);

  for (size_t k = 0; k < cols_.size(); ++k)
    check(worksheet_set_column(ws_, lxw_col_t(k), lxw_col_t(k),
                               std::min(cols_[k].width + 1, kMaxWidth), nullptr),
          shown_);
  // Freezes every row down to and including the headings.
  worksheet_freeze_panes(ws_, headRow_ + 1, 0);
  // Rows written, without the deleted ones skipped.
  return written;
}

std::string plainFileName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

Outcome refused(int status, std::string note) {
  Outcome o;
  o.status = status;
  o.notes.push_back(std::move(note));
  return o;
}

}  // namespace

// LibreOffice's ".~lock.NAME#" and the "~$" files, for the whole name and for the name less its
// first two characters, count as held. Otherwise a write lock held on the file itself does; a
// missing or unopenable file is not held.
bool heldOpen(const tables::Context& c, const std::string& name) {
  if (tables::fileExists(c, ".~lock." + name + "#") || tables::fileExists(c, "~$" + name) ||
      (name.size() > 2 && tables::fileExists(c, "~$" + name.substr(2))))
    return true;
  std::string path = tables::resolvePath(c, name);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;
  // F_OFD_GETLK only asks and sets no lock; l_len 0 spans the whole file, and l_type comes back
  // F_UNLCK when nothing would conflict.
  bool held = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

Outcome convert(tables::Context& c, const Options& o, const Progress& progress) {
  const std::string dbf = o.table + ".dbf";
  if (!tables::fileExists(c, dbf))
    return refused(tables::kExitRefused, "No existe la tabla " + dbf);

  // Where it goes: never over a spreadsheet another program holds open.
  std::vector<std::string> notes;
  std::string name = o.outputName();
  if (heldOpen(c, name)) {
    // Drops the five characters of ".xlsx" and tries _2 to _99, e.g. "VENTAS.xlsx" held gives
    // "VENTAS_2.xlsx".
    std::string base = name.substr(0, name.size() - 5), other;
    for (int n = 2; n < 100 && other.empty(); ++n) {
      std::string cand = base + "_" + std::to_string(n) + ".xlsx";
      if (!heldOpen(c, cand)) other = cand;
    }
    if (other.empty())
      return refused(tables::kExitInUse,
                     name + CP(" está abierta en otro programa; no se escribió nada"));
    notes.push_back(name + CP(" está abierta en otro programa: no se la reemplazó."));
    notes.push_back(CP("La planilla nueva es ") + other);
    name = other;
  }

  // A run-time error while opening becomes a refusal carrying the error's detail, while an
  // exclusive user elsewhere gives the in-use status.
  WorkArea& wa = c.areas().current();
  try {
    if (!wa.use(o.table, {}, tables::OpenMode::Shared))
      return refused(tables::kExitInUse, dbf + " en uso exclusivo por otro programa");
  } catch (const tables::RuntimeError& e) {
    Outcome out = refused(tables::kExitRefused, CP("No se puede leer la tabla ") + dbf + ":");
    out.notes.push_back(e.detail());
    return out;
  }

  // The columns, checked before anything is written.
  std::vector<Column> cols;
  std::vector<std::string> problems;
  // N, F, I, Y and B become number columns, T keeps only its date, D, L and M stay, and anything
  // else is text.
  auto add = [&](int i) {
    const tables::FieldDef& f = wa.field(i);
    Column col;
    col.field = i;
    col.name = f.name;
    col.decimals = f.decimals;
    switch (f.type) {
      case 'N':
      case 'F':
      case 'I':
      case 'Y':
      case 'B':
        col.type = 'N';
        break;
      case 'D':
      case 'L':
      case 'M':
        col.type = f.type;
        break;
      case 'T':  // the date of a date-and-time field
        col.type = 'D';
        break;
      default:
        col.type = 'C';
    }
    col.group = col.total = Decimal{0, col.decimals};
    cols.push_back(col);
  };
  if (o.columns.empty()) {
    for (int i = 0; i < wa.fieldCount(); ++i) add(i);
  } else {
    for (const std::string& n : o.columns) {
      int i = wa.fieldIndex(n);
      if (i < 0)
        problems.push_back("La tabla " + dbf + " no tiene la columna " + n + " (CC1)");
      else
        add(i);
    }
  }
  // Matches against the upper-case field names of the chosen columns only, so a pivot or sum must
  // be among them; the comparison ignores ASCII case.
  auto columnOf = [&](const std::string& n) {
    for (size_t k = 0; k < cols.size(); ++k)
      if (cols[k].name == tables::upperAscii(n)) return int(k);
    return -1;
  };
  int pivot = -1;
  if (!o.pivot.empty()) {
    pivot = columnOf(o.pivot);
    if (pivot < 0)
      problems.push_back("La columna " + o.pivot + " (COL_PIVOT) no está entre las de la planilla");
  }
  if (o.sums.empty()) {
    // With no sums asked for, every number column with decimals is summed.
    for (Column& col : cols) col.sum = col.type == 'N' && col.decimals > 0;
  } else {
    for (const std::string& n : o.sums) {
      int k = columnOf(n);
      if (k < 0)
        problems.push_back("La columna " + n + CP(" (COL_SUMA) no está entre las de la planilla"));
      else if (cols[size_t(k)].type != 'N')
        problems.push_back("La columna " + n + CP(" (COL_SUMA) no es numérica"));
      else
        cols[size_t(k)].sum = true;
    }
  }
  if (cols.empty()) problems.push_back("La tabla " + dbf + " no tiene columnas");
  if (cols.size() > 16384)
    problems.push_back("La tabla " + dbf + CP(" tiene más columnas de las que caben en una hoja"));
  // Four rows are allowed for besides the records: title, empty row, headings and total.
  if (wa.reccount() + 4 > kMaxRows)
    problems.push_back("La tabla " + dbf + CP(" tiene más filas de las que caben en una hoja"));
  // Every problem is reported at once and nothing is written.
  if (!problems.empty()) {
    wa.close();
    Outcome out;
    out.status = tables::kExitRefused;
    out.notes = problems;
    return out;
  }

  std::string final = tables::resolvePath(c, name);
  std::string dir = final.substr(0, final.size() - plainFileName(final).size());
  // Beside the target so the rename stays within one filesystem; the process id keeps concurrent
  // runs apart.
  std::string temp = dir + ".planivex." + std::to_string(::getpid()) + "." + plainFileName(final);

  Outcome out;
  out.notes = notes;
  std::string tmpdir = tables::environment("TMPDIR");
  {
    // The scope ends with the Workbook destroyed, so any failure inside unlinks the temporary file
    // before out.written is set.
    Workbook wb(temp, tmpdir.empty() ? nullptr : tmpdir.c_str());
    Sheet sheet(wa, o, cols, pivot, wb.get(), name);
    out.rows = sheet.write(progress);
    wa.close();
    wb.close(name);
    // The rename replaces a previous spreadsheet in one step, so the final name never holds a
    // partial file.
    if (std::rename(temp.c_str(), final.c_str()) != 0)
      tables::fail("rename", final, std::strerror(errno));
    wb.keep();
  }
  out.written = final;
  return out;
}

// Returns nothing on success, otherwise a reason and where the spreadsheet is. The viewer command
// comes from PLANIVEX_VISOR, or xdg-open by default, and the path is added as its last argument.
std::vector<std::string> openForViewing(const std::string& path) {
  const std::string where = CP("La planilla está en ") + tables::utf8ToCp850(path);
  const char* setting = std::getenv("PLANIVEX_VISOR");
  std::string viewer = setting ? setting : "xdg-open";
  std::vector<std::string> argv;
  // Split on blanks and tabs without quoting, e.g. " gio  open" gives "gio" and "open".
  for (size_t pos = 0; pos < viewer.size();) {
    size_t start = viewer.find_first_not_of(" \t", pos);
    if (start == std::string::npos) break;
    size_t end = viewer.find_first_of(" \t", start);
    argv.push_back(
        viewer.substr(start, end == std::string::npos ? std::string::npos : end - start));
    pos = end == std::string::npos ? viewer.size() : end;
  }
  if (argv.empty()) return {CP("No hay programa para verla (PLANIVEX_VISOR vacío)."), where};
  // Only the default viewer needs a graphic display; a configured viewer is run regardless.
  if (!setting && tables::environment("DISPLAY").empty() &&
      tables::environment("WAYLAND_DISPLAY").empty())
    return {CP("No hay pantalla gráfica para verla."), where};
  argv.push_back(path);
  dazad::SpawnOptions opt;
  // The viewer's output is discarded.
  opt.outputFile = "/dev/null";
  dazad::SpawnResult r = dazad::spawnAndWait(argv, opt);
  if (!r.started)
    return {CP("No se encontró el programa para verla: ") + tables::utf8ToCp850(argv[0]), where};
  if (!r.ok())
    return {tables::utf8ToCp850(argv[0]) + " no pudo abrirla (" + r.describe() + ").", where};
  return {};
}

}  // namespace planivex
