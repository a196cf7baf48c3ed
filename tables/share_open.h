// Open guards: what makes a table open visible to the machines that reach the
// data directory through the branch's file server, for as long as the table
// stays open.
//
// The point-of-sale terminals open the tables over SMB with Windows share
// modes (deny-none for shared use, deny-all for exclusive use). The file
// server keeps those modes to itself: they never reach the kernel, so our
// flock cannot see a terminal's exclusive open nor a terminal ours. Byte-range
// locks do reach the kernel (the server turns them into POSIX locks, which
// conflict with our open-file-description locks), so only the opens need a
// guard.
//
// When BRANCHDB_SMB_DATA names the data directory as the share sees it
// (smb://host[:port]/share[/folder]), every table open also opens the same
// file through the server with the matching share mode and keeps that open
// until the table is closed; a server that refuses it (another client holds
// the file in a conflicting mode) makes the table open refused, exactly like
// a local exclusive holder. The account comes from the authentication file
// named by BRANCHDB_SMB_AUTH_FILE ("username = ...", "password = ...",
// "domain = ..." lines; without it the server is asked for guest access);
// credentials are never shown, logged or passed on a command line. The data
// directory on this machine is the current directory of the program's first
// guarded open; a table outside it is not guarded (the share cannot name it).
// Without the setting no guard exists and nothing is asked of any server.
#pragma once
#include <memory>
#include <string>

namespace tables {

enum class ShareUse { Shared, Exclusive, ReadOnly };

// One guard serves the whole program.
class OpenGuard {
 public:
  // Kept for as long as the table is open; releasing it ends the hold.
  class Hold {
   public:
    virtual ~Hold() = default;
  };
  virtual ~OpenGuard() = default;
  // Holds `path` (a resolved local path) in `use`. Returns false when
  // another program holds the file in a conflicting mode; true otherwise,
  // with *hold set (left empty when the file needs no hold). Every other
  // failure (server unreachable, login refused, a table the share lacks)
  // is a run-time error naming the file.
  virtual bool hold(const std::string& path, ShareUse use, std::unique_ptr<Hold>* hold) = 0;
};

// The table open's hook: holds the table opened as `fd` for other machines.
// False when refused (the caller gives up the open). The hold is kept under
// `fd` until releaseOpenForOthers(fd), which the table calls before closing
// the descriptor (releasing an fd without a hold does nothing).
bool holdOpenForOthers(int fd, const std::string& path, ShareUse use);
void releaseOpenForOthers(int fd);

// Replaces the program's guard (nullptr: none). Without a call, the guard
// is made from the environment at the first table open.
void setOpenGuard(std::shared_ptr<OpenGuard> guard);

// The guard the settings describe: the SMB guard when BRANCHDB_SMB_DATA is
// set, nullptr when it is empty or unset. A setting that cannot be used (not
// an smb:// address, an authentication file that cannot be read) is a
// run-time error.
std::shared_ptr<OpenGuard> openGuardFromEnvironment();

}  // namespace tables
