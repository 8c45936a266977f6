// The step log: what a run did and what Windows answered, for the
// administrators who deploy the product unattended. Every layer writes to it;
// it never changes an outcome: a log that cannot be written is passed over.
#pragma once
#include <string>

namespace dariza {

// Appends one line to the current run's section; the time since the run
// started is put before it. Written at once, so a killed run leaves its log
// up to that point. Never throws; safe to call from any thread.
void LogLine(const std::string& text);

// LogLine with printf-style formatting.
void LogF(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A Windows error code as the log shows it: the number and the system's
// message text, for example "32 (The process cannot access the file ...)".
std::string LogError(unsigned long code);

}  // namespace dariza
