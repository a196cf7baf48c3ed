#include "tables/file_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tables/error.h"

namespace tables::io {

size_t preadSome(int fd, void* buf, size_t n, off_t off, const std::string& path) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pread(fd, static_cast<char*>(buf) + done, n - done, off + off_t(done));
    if (r < 0) {
      if (errno == EINTR) continue;
      fail("read", path, std::strerror(errno));
    }
    if (r == 0) break;
    done += size_t(r);
  }
  return done;
}

void pwriteAll(int fd, const void* buf, size_t n, off_t off, const std::string& path) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pwrite(fd, static_cast<const char*>(buf) + done, n - done, off + off_t(done));
    if (r < 0) {
      if (errno == EINTR) continue;
      fail("write", path, std::strerror(errno));
    }
    if (r == 0) fail("write", path, "no space written");
    done += size_t(r);
  }
}

off_t fileSize(int fd, const std::string& path) {
  struct stat st;
  if (fstat(fd, &st) != 0) fail("stat", path, std::strerror(errno));
  return st.st_size;
}

void syncFile(int fd, const std::string& path) {
  if (fdatasync(fd) != 0 && errno != EINVAL) fail("commit", path, std::strerror(errno));
}

void truncateFile(int fd, off_t size, const std::string& path) {
  if (ftruncate(fd, size) != 0) fail("truncate", path, std::strerror(errno));
}

}  // namespace tables::io
