/*
 * Locks for table files. Record locks are open file description locks set with fcntl: they belong
 * to the descriptor, so two descriptors of the same file conflict even within one process, and
 * closing one descriptor does not drop locks taken through another. tryLock, waitLock, unlock and
 * tryLockPaced all go through setLock, which retries on EINTR. Open locks use flock on the whole
 * file, shared or exclusive, without waiting. The pause between paced attempts goes through a
 * replaceable function set with setRetryPause.
 */
#include "tables/locks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "tables/error.h"
#include "tables/xbase_text.h"

namespace tables::locks {

namespace {

int setLock(int fd, short type, int64_t start, int64_t len, bool wait) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(start);
  fl.l_len = off_t(len);
  fl.l_pid = 0;  // required for OFD locks
  int r;
  do {
    // The waiting command blocks until the range is free; a signal makes either return EINTR,
    // which is retried.
    r = fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
  } while (r < 0 && errno == EINTR);
  return r;
}

}  // namespace

bool tryLock(int fd, const std::string& path, int64_t start, int64_t len) {
  // Always an exclusive lock without waiting; a conflict shows as EAGAIN or EACCES and gives
  // false, any other error throws.
  if (setLock(fd, F_WRLCK, start, len, false) == 0) return true;
  if (errno == EAGAIN || errno == EACCES) return false;
  fail("lock", path, errnoText(errno));
}

void waitLock(int fd, const std::string& path, int64_t start, int64_t len, LockKind kind,
              const char* op) {
  // A read lock is shared with other readers and waits only for writers.
  if (setLock(fd, kind == LockKind::Read ? F_RDLCK : F_WRLCK, start, len, true) != 0)
    fail(op, path, errnoText(errno));
}

// The result is ignored: unlocking a range not held is no error.
void unlock(int fd, int64_t start, int64_t len) { setLock(fd, F_UNLCK, start, len, false); }

bool isLockedByOther(int fd, int64_t start, int64_t len) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(start);
  fl.l_len = off_t(len);
  // The query reports conflicting locks held through other descriptions, the same process
  // included; a failed query reads as not locked.
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

namespace {
// Null means a real sleep; setRetryPause can install another pause function.
PauseFn gPause = nullptr;
}

void setRetryPause(PauseFn pause) { gPause = pause; }

void realPause(double seconds) {
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

bool tryLockPaced(int fd, const std::string& path, int64_t start, int64_t len, int attempts,
                  double pauseSeconds) {
  // Pauses come only between attempts: 3 attempts give try, pause, try, pause, try; 0 or fewer
  // give false without trying.
  for (int i = 0; i < attempts; ++i) {
    if (i > 0) (gPause ? gPause : realPause)(pauseSeconds);
    if (tryLock(fd, path, start, len)) return true;
  }
  return false;
}

bool tryOpenLock(int fd, const std::string& path, OpenLock mode) {
  // LOCK_NB keeps the call from blocking.
  int op = (mode == OpenLock::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  int r;
  do {
    r = flock(fd, op);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return true;
  // Held elsewhere in a conflicting mode: false rather than an error.
  if (errno == EWOULDBLOCK) return false;
  fail("open", path, CP("no se pudo tomar el bloqueo de apertura: ") + errnoText(errno));
}

}  // namespace tables::locks
