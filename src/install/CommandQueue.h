// The hidden commands that nobody waits for (the permission grants and the
// integrity levels), started by one worker thread in the order they are
// requested, so the installation goes on while Windows creates each process.
#pragma once
#include <string>

namespace dariza {

// Hands the command line to the worker, which starts it hidden
// (RunProgram's flags, SW_HIDE) after every command requested before it.
// Returns at once; the first request starts the worker.
void QueueHiddenCommand(const std::string& cmdline);

// Returns once every command requested so far has been started (or has
// failed to start). Called before the process ends and before the computer
// is restarted; returns at once when nothing was requested.
void WaitForQueuedCommands();

}  // namespace dariza
