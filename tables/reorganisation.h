// The commitment of a table reorganisation (drenmax32) and its completion.
//
// The reorganiser writes the new files of a table in a work folder beside it
// (".drenmax32.<table>"), forces them to disk, then writes a commit note
// there listing the renames to make; from that moment the reorganisation is
// committed and the renames (memo file, index bag, and the table file last)
// put the new files in place; the folder is removed at the end. The renames
// are idempotent, so whoever finds a committed note completes the job:
// the reorganiser itself, and the table layer before it opens the table
// (any program). That is why this code lives here and not with the tool.
//
// Claims and locks. The folder is claimed (flock on the directory) by the
// reorganiser from its creation until it is removed, and by whoever
// completes a note while doing so. Completing also needs the table for
// itself (exclusive flock on the table file, and on the new table file
// before it is renamed in, so that nobody opens the table half-renamed).
//
// What the table was when the note was written (device, inode, size,
// modification time) is in the note: when no rename was made yet and the
// table has been changed since (a program that does not know the note wrote
// it), the old files are the sound ones and hold changes the new ones lack,
// so the reorganisation is dropped instead of completed.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tables::reorg {

// The work folder's name for a table (its name without folder and
// extension, any case): ".drenmax32.<table in lower case>".
std::string workFolderName(std::string_view table);
inline constexpr const char* kCommitNote = "COMMIT";

struct Move {
  std::string from;  // file name in the work folder
  std::string to;    // file name in the table's folder
};

// The identity and state of a table file, as the note records it.
struct FileStamp {
  uint64_t device = 0, inode = 0, size = 0;
  int64_t mtimeNs = 0;
  bool operator==(const FileStamp&) const = default;
};
// The stamp of `path`; a run-time error when it cannot be read.
FileStamp stampOf(const std::string& path);

struct Note {
  std::vector<Move> moves;  // empty: no commitment (missing or cut short)
  bool hasStamp = false;
  FileStamp table;  // the table file when the note was written
};
Note readNote(const std::filesystem::path& note);
// Writes the note and forces it and its folder to disk.
void writeNote(const std::filesystem::path& folder, const Note& note);

// An exclusive claim on a work folder, released on destruction.
class FolderClaim {
 public:
  FolderClaim() = default;
  ~FolderClaim();
  FolderClaim(const FolderClaim&) = delete;
  FolderClaim& operator=(const FolderClaim&) = delete;
  // One attempt; false when another open description holds it or the
  // folder is gone.
  bool tryClaim(const std::filesystem::path& folder);

 private:
  int fd_ = -1;
};

// Called at each rename (with "rename-other" or "rename-table") so that a
// test can stop the program there.
using StepHook = void (*)(const char* step);

// Puts the committed files in place: every move whose file is still in the
// work folder, the table file last; forces the directory to disk; removes
// the folder. REQUIRES: the caller holds the folder claim and exclusive use
// of the table file in `dir`.
void applyMoves(const std::filesystem::path& dir, const std::filesystem::path& folder,
                const std::vector<Move>& moves, StepHook hook = nullptr);

enum class Pending {
  None,       // nothing committed for this table
  Completed,  // a committed reorganisation was completed
  Dropped,    // it was dropped: the table had changed before any rename
  Busy,       // the reorganiser (or another program) is at it this moment
  Blocked,    // another program has the table open: it cannot be completed now
};

// Run before the table file `dbfPath` is opened: completes (or drops, see
// above) a committed but unfinished reorganisation of it. Other failures
// (a rename refused, say) are run-time errors.
Pending finishPending(const std::string& dbfPath);

}  // namespace tables::reorg
