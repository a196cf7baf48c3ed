// Whole-buffer positioned reads and writes with the table layer's error
// reporting: a failed or short write is a run-time error naming the file.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace tables::io {

// Reads up to n bytes at off; returns the bytes read (short only at end of file).
size_t preadSome(int fd, void* buf, size_t n, off_t off, const std::string& path);
// Writes all n bytes at off or throws (`op` names what was being done).
void pwriteAll(int fd, const void* buf, size_t n, off_t off, const std::string& path,
               const char* op = "write");
off_t fileSize(int fd, const std::string& path);
// Opens a table or memo file for reading and writing. A file that exists
// but may only be read (permissions, a read-only share) is a run-time error
// saying so, naming the file; `what` names the kind of file in the message
// (CP850, "tabla", "memo").
int openForWriting(const std::string& path, const std::string& what);
// Opens a table or memo file for reading only (a technician looking into
// files he may not write); a failure is a run-time error naming the file.
int openForReading(const std::string& path, const std::string& what);
void syncFile(int fd, const std::string& path);
void truncateFile(int fd, off_t size, const std::string& path);

}  // namespace tables::io
