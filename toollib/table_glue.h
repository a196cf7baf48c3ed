// The table operations the library builds its retry policies on, in the
// shape its routines use them: each acts on the current work area of the
// active context and reports a refusal by another program as false (the
// network-error flag), never as an error. Any other failure is a run-time
// error of the table layer.
#pragma once
#include <string>
#include <string_view>

#include "tables/work_area.h"

namespace dazad::glue {

// Opens `file` (a name in the data directory, extension optional: ".dbf")
// into the current area under `alias` (the file's own when empty). False
// when another program holds it (the area stays free).
bool open(std::string_view file, std::string_view alias, tables::OpenMode mode);
// Adds the bag `name` (".cdx" optional) to the current area.
void addBag(std::string_view name);
void close();                                // closes the current area (nothing when free)
bool lockRecord();                           // one attempt on the current record
bool lockFile();                             // one attempt on the whole current table
void unlock();                               // releases this area's locks
bool appendBlank();                          // one attempt; the new record is current and locked
void commit();                               // writes the current record and the header
void clearAllRelations();                    // in every area
void setFilter(tables::ExpressionPtr cond);  // nullptr clears it
bool fileExists(std::string_view file);      // as given, in the data directory
std::string currentAlias();                  // "" when the current area is free
// Writes a bag `path` with one tag over every record of the current area
// (exclusive use) and adds it to the area.
void createBag(const std::string& path, std::string_view tag, std::string_view keyExpr);

// Remembers the selected alias and gives it back on destruction when it was
// not empty (the library's "remember the alias, select it again" idiom).
class KeepAlias {
 public:
  KeepAlias();
  ~KeepAlias();
  KeepAlias(const KeepAlias&) = delete;
  KeepAlias& operator=(const KeepAlias&) = delete;
  const std::string& alias() const { return alias_; }
  void restoreNow();

 private:
  std::string alias_;
  bool done_ = false;
};

}  // namespace dazad::glue
