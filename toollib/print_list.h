// Printed listings of the point-of-sale routines: the host's OPENXLIST
// opens the print output and CLOSEXLIST closes it. The lines go to the
// console's printer file; when the host's OPENXLIST left none open, the
// listing opens the file of the setting "arch_lista" (default "lista.prn"
// in the data directory, a DOS path allowed) for appending and closes it at
// the end. Text is CP850, lines end with CR LF.
#pragma once
#include <string>
#include <string_view>

namespace dazad {

class PrintList {
 public:
  PrintList();
  ~PrintList();
  PrintList(const PrintList&) = delete;
  PrintList& operator=(const PrintList&) = delete;
  // False when no printer output could be opened (said on screen).
  bool ok() const { return ok_; }
  // The text on the next print row.
  void line(std::string_view text = {});
  // Starts a new page.
  void formFeed();
  // The file the listing went to ("" when the host's own).
  const std::string& path() const { return path_; }

 private:
  bool ok_ = false, ours_ = false, first_ = true;
  std::string path_;
};

}  // namespace dazad
