// Whole-buffer positioned reads and writes with the table layer's error
// reporting: a failed or short write is a run-time error naming the file.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace tables::io {

// Reads up to n bytes at off; returns the bytes read (short only at end of file).
size_t preadSome(int fd, void* buf, size_t n, off_t off, const std::string& path);
// Writes all n bytes at off or throws.
void pwriteAll(int fd, const void* buf, size_t n, off_t off, const std::string& path);
off_t fileSize(int fd, const std::string& path);
void syncFile(int fd, const std::string& path);
void truncateFile(int fd, off_t size, const std::string& path);

}  // namespace tables::io
