// The step log; see StepLog.h. Lines go nowhere until a sink is opened.
#include "context/StepLog.h"

#include <cstdarg>
#include <cstdio>

namespace dariza {

void LogLine(const std::string&) {}

void LogF(const char* format, ...) {
  // The C runtime's own formatter. The format attribute already holds every
  // caller to the formats it knows (on Windows targets "printf" checks the
  // Microsoft runtime's), and the C99 formatter that C++ code gets by default
  // would add 28 KB of mingw's own to the stub.
  char buf[1024];
  va_list args;
  va_start(args, format);
  _vsnprintf(buf, sizeof buf - 1, format, args);
  va_end(args);
  buf[sizeof buf - 1] = '\0';  // not written when the line fills the buffer
  LogLine(buf);
}

std::string LogError(unsigned long code) { return std::to_string(code); }

}  // namespace dariza
