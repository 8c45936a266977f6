// The step log; see StepLog.h. Lines go nowhere until a sink is opened.
#include "context/StepLog.h"

#include <cstdarg>
#include <cstdio>

namespace dariza {

void LogLine(const std::string&) {}

void LogF(const char* format, ...) {
  char buf[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  LogLine(buf);
}

std::string LogError(unsigned long code) { return std::to_string(code); }

}  // namespace dariza
