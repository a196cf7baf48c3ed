// Lock primitives shared with the other programs that use the tables.
//
// Byte-range locks follow the FoxPro scheme: the table header (append and
// header update) is one byte at 0x7FFFFFFE, record n is one byte at
// 0x7FFFFFFE - n, the whole-file lock covers every record byte and the
// header byte. They are open-file-description locks (F_OFD_SETLK): classic
// fcntl locks belong to the process and are all dropped when *any*
// descriptor of the file is closed, so a program that opened the same table
// in a second work area and closed it would silently lose the first area's
// locks. OFD locks belong to the open file description and conflict with
// every other description, in this process or another.
//
// Shared and exclusive opening between programs is a non-blocking flock on
// the table file.
#pragma once
#include <cstdint>
#include <string>

namespace tables::locks {

constexpr int64_t kHeaderByte = 0x7FFFFFFE;
constexpr int64_t kMaxLockRecords = 0x07FFFFFE;

constexpr int64_t recordOffset(uint32_t recno) { return kHeaderByte - int64_t(recno); }
// The whole-file range: all record bytes up to and including the header byte.
constexpr int64_t fileLockStart() { return kHeaderByte - kMaxLockRecords; }
constexpr int64_t fileLockLength() { return kMaxLockRecords + 1; }

// `path` names the file of `fd` in the run-time error of a lock that fails
// for another reason than another program's lock.
//
// One attempt at an exclusive lock on [start, start+len); false when another
// open file description holds a conflicting lock. Other failures throw.
bool tryLock(int fd, const std::string& path, int64_t start, int64_t len);
// Waits for the lock (the index lock, held by others only for one update).
// A Read lock shares the range with other readers (a read-only opener of an
// index). `op` names what was being done in the run-time error of a lock
// that fails for another reason than another program's lock.
enum class LockKind { Write, Read };
void waitLock(int fd, const std::string& path, int64_t start, int64_t len,
              LockKind kind = LockKind::Write, const char* op = "lock");
void unlock(int fd, int64_t start, int64_t len);
// True when another open file description holds a lock over the byte
// (a probe used by tests and diagnostics).
bool isLockedByOther(int fd, int64_t start, int64_t len = 1);

// ---- waits for short locks ----
// The append/header lock and the memo allocation lock are held by another
// program only for a couple of writes, so a wait for them is a series of
// attempts at a fixed pace. The pause between attempts goes through one
// hook, so that the program's clock governs it: the console installs its
// own (on a virtual clock the wait then takes no real time). What other
// programs see is the same: the same attempts at the same byte.
using PauseFn = void (*)(double seconds);
// nullptr goes back to the real clock. REQUIRES: not called while another
// thread waits for a lock.
void setRetryPause(PauseFn pause);
// Sleeps on the real clock (what a pause hook falls back to).
void realPause(double seconds);
// Tries the lock `attempts` times, pausing `pauseSeconds` through the hook
// between two attempts; true when granted. Other failures throw.
bool tryLockPaced(int fd, const std::string& path, int64_t start, int64_t len, int attempts,
                  double pauseSeconds);

enum class OpenLock { Shared, Exclusive };
// Non-blocking flock; false when another program has the file in a
// conflicting mode.
bool tryOpenLock(int fd, const std::string& path, OpenLock mode);

}  // namespace tables::locks
