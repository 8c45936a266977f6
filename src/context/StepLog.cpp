// The step log's files; see StepLog.h. The formats and the bound on the
// working folder's log are the portable rules of core/StepLogRules.
#include "context/StepLog.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "win/Files.h"
#include "win/Handles.h"
#include "core/StepLogRules.h"
#include "core/Text.h"
#include "core/WinPath.h"
#include "win/SystemCodePage.h"

namespace dariza {

namespace {

const char kWorkingLogName[] = "setup.log";
// The administrator's file of a run that scheduled a continuation.
const char kCarriedPathName[] = "setup.logpath";
// Lines held until the files open: a start-up's worth, with room to spare.
constexpr size_t kMaxHeldBytes = 1 << 20;

// One WriteFile for the whole text, so a line never reaches the file in
// pieces; a failure is passed over like a log that is not there.
void WriteWhole(const KernelHandle& file, const std::string& text) {
  if (!file || text.empty()) return;
  DWORD put = 0;
  WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
}

struct State {
  State() : startTick(GetTickCount()) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    LogClock t;
    t.year = now.wYear, t.month = now.wMonth, t.day = now.wDay;
    t.hour = now.wHour, t.minute = now.wMinute, t.second = now.wSecond;
    held = FormatSectionHeader(t, GetCurrentProcessId());
  }
  CriticalSection lock;
  DWORD startTick;
  bool opened = false;  // OpenStepLog has run: lines go to the files
  std::string held;
  KernelHandle working, admin;
  std::string workingFolder, adminPath;
  FileIdentity adminId;
  bool adminCreated = false;  // the log made that file in this run
};

// Made on first use and never destroyed: a worker thread may still log
// while the process ends, after static objects are gone.
State& S() {
  static State* const s = new State;
  return *s;
}

std::string Line(State& s, const std::string& text) { return FormatLogLine(GetTickCount() - s.startTick, text); }

// Whether `path` lies in the working folder or below it, however spelt
// (another case, a short name, a link to the folder).
bool InWorkingFolder(const std::string& path, const std::string& workingFolder) {
  FileIdentity work;
  const bool known = IdentityOf(workingFolder, work);
  const CodePage& cp = SystemAnsi();
  std::string dir = ExcludeTrailingBackslash(ExtractFilePath(path, cp), cp);
  while (!dir.empty()) {
    if (SameText(dir, ExcludeTrailingBackslash(workingFolder, cp), cp)) return true;
    FileIdentity id;
    if (known && IdentityOf(dir, id) && id == work) return true;
    const std::string parent = ExcludeTrailingBackslash(ExtractFilePath(dir, cp), cp);
    if (parent.size() >= dir.size()) break;
    dir = parent;
  }
  return false;
}

std::string FullPath(const std::string& path) {
  std::vector<char> buf(MAX_PATH + 1);
  DWORD n = GetFullPathNameA(path.c_str(), static_cast<DWORD>(buf.size()), buf.data(), nullptr);
  if (n >= buf.size()) {
    buf.resize(n + 1);
    n = GetFullPathNameA(path.c_str(), static_cast<DWORD>(buf.size()), buf.data(), nullptr);
  }
  return n > 0 && n < buf.size() ? std::string(buf.data(), n) : std::string();
}

// A small file's bytes; empty when it is missing, unreadable or larger
// than `limit`.
std::string ReadFileText(const std::string& path, int64_t limit) {
  KernelHandle h(
      CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER size;
  if (!h || !GetFileSizeEx(h.get(), &size) || size.QuadPart > limit) return std::string();
  std::string text(static_cast<size_t>(size.QuadPart), '\0');
  DWORD got = 0;
  if (!text.empty() && (!ReadFile(h.get(), &text[0], static_cast<DWORD>(text.size()), &got, nullptr))) return {};
  text.resize(got);
  return text;
}

// Deletes a working file so the next one is made anew, never reused. The
// error when it is there and cannot go; 0 otherwise.
DWORD RemoveWorkingFile(const std::string& path) {
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (DeleteFileA(path.c_str())) return 0;
  const DWORD err = GetLastError();
  return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? 0 : err;
}

// The working folder's log, made anew with the last sections of the old one.
void OpenWorkingLog(State& s, const std::string& path, std::vector<std::string>& notes) {
  const std::string kept = KeepLastSections(ReadFileText(path, kMaxKeptLogBytes), kKeptSections - 1);
  DWORD err = RemoveWorkingFile(path);
  if (err == 0) {
    s.working.reset(CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!s.working) err = GetLastError();
  }
  if (!s.working) {
    notes.push_back("working folder log " + path + " not opened: error " + LogError(err));
    return;
  }
  WriteWhole(s.working, kept);
}

// The administrator's file, opened for appending when it is an ordinary file of its own; else
// what happened instead ("refused: ..." or "not opened: ...").
std::string OpenAdminLog(State& s, const std::string& full) {
  std::string reason = RefuseLogPath(full, SystemAnsi());
  if (reason.empty() && InWorkingFolder(full, s.workingFolder)) reason = "it lies in the installer's working folder";
  const DWORD attrs = GetFileAttributesA(full.c_str());
  if (reason.empty() && attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY))
    reason = "it names a folder";
  if (!reason.empty()) return "refused: " + reason;

  // The file itself, not what a link at that name points to.
  KernelHandle h(CreateFileA(full.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h) return "not opened: error " + LogError(GetLastError());
  const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(h.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(h.get(), &info))
    return "refused: it is not a file on a disk";
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
    return "refused: it is a folder or a link";
  // Appending to a file that has other names would write through them.
  if (info.nNumberOfLinks > 1) return "refused: the file has other names (hard links)";
  s.adminCreated = !existed;
  s.adminId = IdentityFromInfo(info);
  s.admin.reset(h.release());
  return std::string();
}

}  // namespace

void LogLine(const std::string& text) noexcept {
  const DWORD err = GetLastError();
  try {
    State& s = S();
    Lock lock(s.lock);
    const std::string line = Line(s, text);
    if (!s.opened) {
      if (s.held.size() + line.size() <= kMaxHeldBytes) s.held += line;
    } else {
      WriteWhole(s.working, line);
      WriteWhole(s.admin, line);
    }
  } catch (...) {
    // Out of memory: the line is lost, the run goes on.
  }
  SetLastError(err);
}

void LogLine(const char* text) noexcept { LogF("%s", text); }

void LogF(const char* format, ...) noexcept {
  // The C runtime's own formatter (_vscprintf, _vsnprintf): the format
  // attribute holds every caller to the formats it knows (on Windows targets
  // "printf" checks against the Microsoft runtime's), and the C99 formatter
  // that C++ code gets by default would add about 28 KB to the stub.
  const DWORD err = GetLastError();
  try {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = _vscprintf(format, args);
    va_end(args);
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) _vsnprintf(&text[0], text.size(), format, again);
    va_end(again);
    LogLine(text);
  } catch (...) {
  }
  SetLastError(err);
}

std::string LogError(unsigned long code) noexcept {
  const DWORD err = GetLastError();
  char buf[512] = {};
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           static_cast<DWORD>(code), 0, buf, sizeof buf, nullptr);
  std::string text;
  try {
    text = FormatErrorCode(static_cast<uint32_t>(code), std::string(buf, n < sizeof buf ? n : 0));
  } catch (...) {
  }
  SetLastError(err);
  return text;
}

void BeginStepLog() { S(); }

unsigned long LogMs() { return GetTickCount() - S().startTick; }

void OpenStepLog(const std::string& workingFolder, const std::string& requested, bool continuation) {
  State& s = S();
  Lock lock(s.lock);
  if (s.opened) return;
  s.opened = true;
  s.workingFolder = workingFolder;

  std::vector<std::string> notes;
  OpenWorkingLog(s, workingFolder + "\\" + kWorkingLogName, notes);

  std::string wanted = requested;
  if (continuation) {
    wanted = ReadFileText(workingFolder + "\\" + kCarriedPathName, MAX_PATH * 4);
    if (!wanted.empty()) notes.push_back("log file of the run that scheduled this continuation: " + wanted);
  }
  if (!wanted.empty()) {
    const std::string full = FullPath(wanted);
    const std::string target = full.empty() ? wanted : full;
    const std::string refused = OpenAdminLog(s, target);
    if (refused.empty()) {
      s.adminPath = target;
      notes.push_back("log file " + target + ": appending");
    } else {
      notes.push_back("log file " + target + " " + refused);
    }
  }

  std::string held;
  held.swap(s.held);
  WriteWhole(s.working, held);
  WriteWhole(s.admin, held);
  for (const std::string& note : notes) {
    const std::string line = Line(s, note);
    WriteWhole(s.working, line);
    WriteWhole(s.admin, line);
  }
}

void YieldLogFile(const std::string& path) {
  std::string note;
  {
    State& s = S();
    Lock lock(s.lock);
    FileIdentity id;
    if (!s.admin || !IdentityOf(path, id) || !(id == s.adminId)) return;
    s.admin.reset();
    // A file that is there only because of the log goes, so the step finds
    // what it would find without it.
    if (s.adminCreated) DeleteFileA(path.c_str());
    note = "log file " + s.adminPath + ": closed, the installation writes that file (" + path + ")";
    s.adminPath.clear();
  }
  LogLine(note);
}

void KeepLogPathForContinuation(bool scheduled) {
  std::string note;
  {
    State& s = S();
    Lock lock(s.lock);
    if (s.workingFolder.empty()) return;
    const std::string path = s.workingFolder + "\\" + kCarriedPathName;
    RemoveWorkingFile(path);
    if (!scheduled || s.adminPath.empty()) return;
    KernelHandle f(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD put = 0;
    if (f && WriteFile(f.get(), s.adminPath.data(), static_cast<DWORD>(s.adminPath.size()), &put, nullptr))
      note = "log file kept for the continuation: " + s.adminPath;
    else
      note = "log file not kept for the continuation: error " + LogError(GetLastError());
  }
  LogLine(note);
}

}  // namespace dariza
