// The step log: what a run did and what Windows answered, for the
// administrators who deploy the product unattended. Every layer writes to it;
// it never changes an outcome: a log that cannot be written is passed over.
#pragma once
#include <string>

namespace dariza {

// Appends one line to the current run's section; the time since the run
// started is put before it. Written at once, so a killed run leaves its log
// up to that point. Never throws; safe to call from any thread; the
// thread's last Windows error is left as it was.
void LogLine(const std::string& text) noexcept;
// The same for a fixed text: the caller makes no string of it (each of the
// many calls with a literal would otherwise build and free one).
void LogLine(const char* text) noexcept;

// LogLine with printf-style formatting. It, LogLine and LogError are
// noexcept: each swallows what it could throw (out of memory), and saying so
// spares every caller the cleanup code around the call (1.5 KB of the stub:
// the compiler cannot see it, a catch-all handler counts as a possible throw).
void LogF(const char* format, ...) noexcept __attribute__((format(printf, 1, 2)));

// A Windows error code as the log shows it: the number and the system's
// message text, for example "32 (The process cannot access the file ...)".
std::string LogError(unsigned long code) noexcept;

// Starts this run's section: its clock and its header line. Lines logged
// before the files open are held in memory and written first when they do;
// a run that never opens them (another installer is running) leaves nothing.
void BeginStepLog();

// Opens the files once the working folder exists: its "setup.log", cut to
// the last sections and appended to from here on, and the administrator's
// file: `requested` (the "-log" argument) or, in a continuation run, the one
// the run that scheduled it left in the working folder. That file is opened
// for appending only, and refused when it names a device, a pipe, a stream,
// a folder, a link or a file with other names, or lies in the working
// folder. A refusal or a file that does not open is noted in the log and
// passed over. Runs once; later calls do nothing.
void OpenStepLog(const std::string& workingFolder, const std::string& requested, bool continuation);

// The installation is about to write, or test for, the file `path`: when
// it is the administrator's file, the log lets go of it for the rest of the
// run (and removes it when the log made it), so the step finds what it
// would find without a log: a "-log" that names the result file or a
// product file changes no outcome.
void YieldLogFile(const std::string& path);

// With `scheduled`, leaves the administrator's file (when there is one) in
// the working folder for the continuation run; otherwise removes what an
// earlier run left there, so a later continuation does not write to it.
void KeepLogPathForContinuation(bool scheduled);

// Milliseconds since the run started.
unsigned long LogMs();

// How long a step took, for lines such as "payload decoded in 120 ms".
class LogTimer {
 public:
  LogTimer() : start_(LogMs()) {}
  unsigned long Ms() const { return LogMs() - start_; }

 private:
  unsigned long start_;
};

}  // namespace dariza
