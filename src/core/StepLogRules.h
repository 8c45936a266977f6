// The step log's portable rules: how a line, a section header and a Windows
// error look, how much of the working folder's log is kept, and which paths
// the "-log" argument may name. The Windows side (context/StepLog) only
// opens the files and writes what these give.
#pragma once
#include <cstdint>
#include <string>

#include "core/CodePage.h"

namespace dariza {

// Every section begins with a line that starts with this mark; log lines
// never do (they start with their time, and control characters inside a
// text are blanked, so no text can begin a line of its own).
inline const char kSectionMark[] = "==== ";

// Sections the working folder's "setup.log" holds, the current run's
// included: enough for a first run, its continuation and a few retries.
constexpr int kKeptSections = 10;
// An older log larger than this is not read back at all (it cannot come
// from this installer's bounded sections); the new one starts empty.
constexpr int64_t kMaxKeptLogBytes = 4 * 1024 * 1024;

// "   1234  text\r\n": the milliseconds since the run started, right-aligned
// in seven columns, two blanks, then the text with every control character
// turned into a blank and trailing blanks dropped.
std::string FormatLogLine(uint32_t ms, const std::string& text);

struct LogClock {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
// "==== setup run 2025-01-31 14:02:11 (local time), process 1234 ====\r\n"
std::string FormatSectionHeader(const LogClock& t, uint32_t processId);

// The last `keep` whole sections of a log's text; anything before the first
// section header is dropped. `keep` <= 0 gives the empty text.
std::string KeepLastSections(const std::string& log, int keep);

// A Windows result as the log shows it: "32 (The process cannot access the
// file ...)". Codes of 0x10000 and above are HRESULTs and shown in hex
// ("0x80004005 (...)"); without a system text, the number alone. Line
// breaks in the system text become blanks.
std::string FormatErrorCode(uint32_t code, const std::string& systemText);

// The line that says which ANSI code page the package's texts were built
// for and which one the system has; when they differ, that the names are
// taken into the system's page where it has their characters (and refused
// where it does not) and the texts shown as written. A package page of 0:
// the installer records none, and its texts are read in the system's.
std::string CodePageLine(unsigned packageCodePage, unsigned systemCodePage);

// Why a "-log" path (already made absolute) is refused before anything is
// opened, or the empty text when it may be opened for appending: a device
// name (CON, NUL, COM1, LPT1, ... also with an extension), a device or raw
// path ("\\.\", "\\?\"), a named pipe or mail slot on a server, a stream
// name (a ":" after the drive), or a path that ends in a separator.
// The path is walked by the characters of `cp`.
std::string RefuseLogPath(const std::string& fullPath, const CodePage& cp);
#ifndef DARIZA_EXPLICIT_CODE_PAGE
inline std::string RefuseLogPath(const std::string& fullPath) { return RefuseLogPath(fullPath, CodePage()); }
#endif

}  // namespace dariza
