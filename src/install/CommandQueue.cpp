// The worker thread that starts the unwaited hidden commands; see
// CommandQueue.h. A Win32 thread (the stub links no threading runtime) with
// a critical section, a semaphore that counts the requests and an event
// that is set while nothing waits to be started.
#include "install/CommandQueue.h"

#include <windows.h>

#include <utility>
#include <vector>

#include "win/Handles.h"
#include "context/StepLog.h"
#include "install/SysHelpers.h"

namespace dariza {

namespace {

// RunProgram logs the start, or why there was none.
void StartHidden(const std::string& cmdline) {
  try {
    RunProgram(cmdline, SW_HIDE, false);
  } catch (const std::exception&) {
    LogF("command not started, no memory for it: %s", cmdline.c_str());
  }
}

class CommandQueue {
 public:
  void Push(const std::string& cmdline) {
    {
      Lock lock(lock_);
      if (!tried_) StartWorker();
      if (worker_) {
        pending_.push_back(cmdline);
        ResetEvent(idle_.get());
        ReleaseSemaphore(requests_.get(), 1, nullptr);
        return;
      }
    }
    // No worker could be made: started here, in order all the same.
    StartHidden(cmdline);
  }

  void Wait() {
    {
      Lock lock(lock_);
      if (!worker_) return;
    }
    WaitForSingleObject(idle_.get(), INFINITE);
  }

 private:
  // Under the lock, on the first request.
  void StartWorker() {
    tried_ = true;
    requests_.reset(CreateSemaphoreA(nullptr, 0, 0x7FFFFFFF, nullptr));
    idle_.reset(CreateEventA(nullptr, TRUE, TRUE, nullptr));
    if (requests_ && idle_) worker_.reset(CreateThread(nullptr, 0, &CommandQueue::Run, this, 0, nullptr));
    if (!worker_) LogF("No worker thread for the hidden commands: %s", LogError(GetLastError()).c_str());
  }

  static DWORD WINAPI Run(void* self) {
    static_cast<CommandQueue*>(self)->Work();
    return 0;
  }

  void Work() {
    for (;;) {
      WaitForSingleObject(requests_.get(), INFINITE);
      std::string cmdline;
      {
        Lock lock(lock_);
        cmdline = std::move(pending_[next_++]);
      }
      StartHidden(cmdline);
      Lock lock(lock_);
      if (next_ == pending_.size()) {
        pending_.clear();
        next_ = 0;
        SetEvent(idle_.get());
      }
    }
  }

  CriticalSection lock_;
  bool tried_ = false;
  KernelHandle requests_;  // released once per request
  KernelHandle idle_;      // manual reset: set while nothing waits to be started
  KernelHandle worker_;
  std::vector<std::string> pending_;  // requests from `next_` on are still to be started
  size_t next_ = 0;
};

// Never destroyed: the worker still waits for requests while the process
// ends, and the state it waits on must outlive it.
CommandQueue& Queue() {
  static CommandQueue* const queue = new CommandQueue();
  return *queue;
}

}  // namespace

void QueueHiddenCommand(const std::string& cmdline) { Queue().Push(cmdline); }

void WaitForQueuedCommands() { Queue().Wait(); }

}  // namespace dariza
