// Files of this run's own making (temporary outputs, private work folders)
// that an interrupted run must not leave behind: on SIGINT, SIGTERM or
// SIGHUP they are removed and the signal is raised again with its default
// action, so the exit status still shows it.
#pragma once
#include <signal.h>
#include <sys/types.h>

#include <string>

namespace dariza::pack {

// Blocks the three signals for its lifetime, so a file can be created and
// registered with no gap in which an interruption would leave it behind.
class SignalBlock {
 public:
  SignalBlock();
  ~SignalBlock();
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;
  // The mask from before: what a child started meanwhile is to run with.
  const sigset_t& previous() const { return saved_; }

 private:
  sigset_t saved_;
};

// Registers `name`, relative to the open folder `dirfd` (or AT_FDCWD), for
// removal on an interruption; a `folder` is removed with the files in it
// (a flat folder of this run's own files). Returns the slot to pass to ForgetOnSignal once the file is renamed
// into place or deleted. Throws PackError when the path is too long or every
// slot is taken.
int RemoveOnSignal(int dirfd, const std::string& name, bool folder = false);
void ForgetOnSignal(int slot);

// The child process that an interruption ends (and waits for) before it
// removes the files, so no child writes into a removed folder; 0 for none.
void SetChildToStop(pid_t pid);

}  // namespace dariza::pack
