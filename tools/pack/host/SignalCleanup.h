// Files of this run's own making (temporary outputs, private work folders)
// that an interrupted run must not leave behind. On POSIX hosts: on SIGINT,
// SIGTERM or SIGHUP they are removed and the signal is raised again with
// its default action, so the exit status still shows it
// (SignalCleanupPosix.cpp). On Windows: on Ctrl+C, Ctrl+Break, the console
// window's closing, logoff or shutdown they are removed and the process
// ends with STATUS_CONTROL_C_EXIT, as the default handler would end it
// (SignalCleanupWin.cpp).
#pragma once
#include <cstdint>
#include <string>

#ifndef _WIN32
#include <signal.h>
#include <sys/types.h>
#endif

namespace dariza::pack {

// Holds interruptions off for its lifetime, so a file can be created and
// registered with no gap in which an interruption would leave it behind.
class SignalBlock {
 public:
  SignalBlock();
  ~SignalBlock();
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;
#ifndef _WIN32
  // The mask from before: what a child started meanwhile is to run with.
  const sigset_t& previous() const { return saved_; }

 private:
  sigset_t saved_;
#endif
};

// Registers `path` for removal on an interruption; a `folder` is removed
// with the files in it (a flat folder of this run's own files). Returns the
// slot to pass to ForgetOnSignal once the file is in place or deleted.
// Throws PackError when the path is too long or every slot is taken.
int RemoveOnSignal(const std::string& path, bool folder = false);
void ForgetOnSignal(int slot);

// The child process that an interruption ends (and waits for) before it
// removes the files, so no child writes into a removed folder: a process id
// on POSIX, a process HANDLE on Windows; 0 for none.
void SetChildToStop(intptr_t child);

#ifndef _WIN32
// `name` relative to the open folder `dirfd` (or AT_FDCWD).
int RemoveOnSignal(int dirfd, const std::string& name, bool folder = false);
#endif

}  // namespace dariza::pack
