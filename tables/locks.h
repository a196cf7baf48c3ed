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

namespace tables::locks {

constexpr int64_t kHeaderByte = 0x7FFFFFFE;
constexpr int64_t kMaxLockRecords = 0x07FFFFFE;

constexpr int64_t recordOffset(uint32_t recno) { return kHeaderByte - int64_t(recno); }
// The whole-file range: all record bytes up to and including the header byte.
constexpr int64_t fileLockStart() { return kHeaderByte - kMaxLockRecords; }
constexpr int64_t fileLockLength() { return kMaxLockRecords + 1; }

// One attempt at an exclusive lock on [start, start+len); false when another
// open file description holds a conflicting lock. Other failures throw.
bool tryLock(int fd, int64_t start, int64_t len);
// Waits for the lock (used only for the short header and memo allocation locks).
void waitLock(int fd, int64_t start, int64_t len);
void unlock(int fd, int64_t start, int64_t len);
// True when another open file description holds a lock over the byte
// (a probe used by tests and diagnostics).
bool isLockedByOther(int fd, int64_t start, int64_t len = 1);

enum class OpenLock { Shared, Exclusive };
// Non-blocking flock; false when another program has the file in a
// conflicting mode.
bool tryOpenLock(int fd, OpenLock mode);

}  // namespace tables::locks
