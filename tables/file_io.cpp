/*
 * Wraps the POSIX calls for opening, positioned reading and writing, sizing, syncing and
 * truncating a file so that a failure becomes a run-time error through fail, naming the operation
 * and the path. Reads and writes use pread and pwrite, so they never move a shared file offset,
 * and they loop over partial transfers and EINTR. openForWriting tells a file that exists but may
 * only be read apart from one that cannot be opened at all.
 */
#include "tables/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tables/error.h"
#include "tables/xbase_text.h"

namespace tables::io {

int openForWriting(const std::string& path, const std::string& what) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd >= 0) return fd;
  // errno is saved before the probing open below, which may overwrite it; the probe runs only for
  // permission-type errors, so a missing file goes straight to the generic message.
  const int e = errno;
  if (e == EACCES || e == EROFS || e == EPERM) {
    // Succeeds when only writing is refused; the descriptor is closed at once because it serves
    // only to pick the message.
    int ro = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (ro >= 0) {
      ::close(ro);
      fail("open", path,
           what + CP(" de sólo lectura: se puede leer pero no escribir (") + errnoText(e) + ")");
    }
  }
  fail("open", path, what + (": " + errnoText(e)));
}

int openForReading(const std::string& path, const std::string& what) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("open", path, what + (": " + errnoText(errno)));
  return fd;
}

size_t preadSome(int fd, void* buf, size_t n, off_t off, const std::string& path) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pread(fd, static_cast<char*>(buf) + done, n - done, off + off_t(done));
    if (r < 0) {
      if (errno == EINTR) continue;
      fail("read", path, errnoText(errno));
    }
    // A zero return is end of file: the loop stops and the caller gets a short count instead of
    // spinning.
    if (r == 0) break;
    done += size_t(r);
  }
  return done;
}

void pwriteAll(int fd, const void* buf, size_t n, off_t off, const std::string& path,
               const char* op) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pwrite(fd, static_cast<const char*>(buf) + done, n - done, off + off_t(done));
    if (r < 0) {
      if (errno == EINTR) continue;
      fail(op, path, errnoText(errno));
    }
    // A zero return for a nonzero count makes no progress; it is reported as a full disk instead
    // of looping forever.
    if (r == 0) fail(op, path, "no se pudo escribir (disco lleno)");
    done += size_t(r);
  }
}

off_t fileSize(int fd, const std::string& path) {
  struct stat st;
  if (fstat(fd, &st) != 0) fail("stat", path, errnoText(errno));
  return st.st_size;
}

void syncFile(int fd, const std::string& path) {
  // EINVAL means the descriptor cannot be synced at all; it is ignored, so only a real flush
  // failure throws.
  if (fdatasync(fd) != 0 && errno != EINVAL) fail("commit", path, errnoText(errno));
}

void truncateFile(int fd, off_t size, const std::string& path) {
  if (ftruncate(fd, size) != 0) fail("truncate", path, errnoText(errno));
}

}  // namespace tables::io
