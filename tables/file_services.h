// File and directory services as the programs see them: names written by
// DOS/Windows terminals in any case, DOS paths (`\tvl\vademecu\v_pami`,
// with or without a drive letter) mapped onto the context's root, and DOS
// masks (`*.PD*`, `tbx*.pdt`) for listings.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tables/value.h"

namespace tables {

class Context;

// True for a name written DOS-style: a backslash or a drive letter.
bool isDosPath(std::string_view name);
// The host path of `name`: DOS paths under c.dosRoot (drive dropped, "\"
// to "/"), other relative names under c.dataDir. Each component that does
// not exist as written is matched in any case against its directory; a
// name that matches nothing keeps its spelling (a file to be created).
// Directory listings are kept between calls and read again when the
// directory changes (its times or identity), so that resolving names a
// moment apart needs no new scan.
std::string resolvePath(const Context& c, std::string_view name);
// Drops the kept listings; called after this process creates, renames or
// erases a file (the directory's times would tell, but not within a tick).
void forgetDirectoryNames();
// Adds `ext` (with its dot) when the last component has no extension.
std::string withDefaultExtension(std::string_view name, std::string_view ext);

bool fileExists(const Context& c, std::string_view name);
// Byte copy; a missing source or a failed write is a run-time error.
void copyFile(const Context& c, std::string_view from, std::string_view to);
// Erases a file; a missing file is no error. False when it exists and
// cannot be erased.
bool eraseFile(const Context& c, std::string_view name);
// Renames a file; a run-time error when it fails.
void renameFile(const Context& c, std::string_view from, std::string_view to);
// Appends bytes to a text file, creating it when missing; a run-time error
// when it cannot be written.
void appendToFile(const Context& c, std::string_view name, std::string_view bytes);

// DOS mask match in any case: `*` any run, `?` one character; `*.*` also
// matches names without a dot, and a mask ending in "." matches names
// without extension.
bool matchDosMask(std::string_view mask, std::string_view name);

struct DirEntry {
  std::string name;  // as on disk
  uint64_t size = 0;
  Date date = kEmptyDate;  // last write, local time
  std::string time;        // "HH:MM:SS"
  std::string attributes;  // letters: "A" file, "D" directory, "R" read-only, "H" hidden
};
// The entries matching the mask (which may carry a folder, DOS-style or
// not), sorted by name. Directories only when `directories` is set.
std::vector<DirEntry> listDirectory(const Context& c, std::string_view mask,
                                    bool directories = false);

// ---- process environment and clock ----
std::string environment(std::string_view name);  // empty when not set
Date today();
// Time of day as "HH:MM:SS".
std::string timeOfDay();
// Seconds since midnight with hundredths.
double secondsOfDay();
bool changeDirectory(const std::string& dir);
std::string currentDirectory();
// The running program's file and its last-write date.
std::string programFile();
Date programDate();

}  // namespace tables
