// Clean-up on Windows console events. The system runs a console control
// handler on a thread of its own, so the registry of files is guarded by
// one critical section, which SignalBlock holds around every creation and
// registration. The handler ends the running child, removes the files and
// folders, and ends the process with STATUS_CONTROL_C_EXIT (as the default
// handler does) by TerminateProcess, so no library's exit code runs while
// the main thread may hold its locks; it gives the console its output code
// page back itself first. Its wait for the child is short where the system
// ends the process anyway (ConsoleEvents.h). A Ctrl+C that the process was started
// to ignore (a new process group) is not delivered, and so stays ignored.
#include <string>
#include <vector>

#include "host/Console.h"
#include "host/ConsoleEvents.h"
#include "host/PackError.h"
#include "host/SignalCleanup.h"
#include "host/Wide.h"

namespace dariza::pack {

namespace {

struct Slot {
  bool used = false;
  bool folder = false;
  std::wstring path;
};

constexpr int kSlots = 32;

// Made on first use and never destroyed: the handler may run while the
// process ends.
CRITICAL_SECTION& Guard() {
  static CRITICAL_SECTION* cs = [] {
    auto* c = new CRITICAL_SECTION;
    InitializeCriticalSection(c);
    return c;
  }();
  return *cs;
}
std::vector<Slot>& Slots() {
  static auto* slots = new std::vector<Slot>(kSlots);
  return *slots;
}
HANDLE g_child = nullptr;
bool g_installed = false;

void RemoveFolder(const std::wstring& dir) {
  WIN32_FIND_DATAW fd;
  // Removing entries while listing may skip some: list again until a pass removes none.
  for (bool removed = true; removed;) {
    removed = false;
    FindHandle find(FindFirstFileW((dir + L"\\*").c_str(), &fd));
    if (!find) break;
    do {
      const std::wstring name = fd.cFileName;
      if (name == L"." || name == L"..") continue;
      if (DeleteFileW((dir + L"\\" + name).c_str())) removed = true;
    } while (FindNextFileW(find.get(), &fd));
  }
  RemoveDirectoryW(dir.c_str());
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  const ConsoleEventResponse response = RespondToConsoleEvent(event);
  if (!response.handled) return FALSE;
  EnterCriticalSection(&Guard());
  if (g_child) {
    TerminateProcess(g_child, STATUS_CONTROL_C_EXIT);
    WaitForSingleObject(g_child, response.childWaitMs);
  }
  // Files first, then the folders that held them.
  std::vector<Slot>& slots = Slots();
  for (int i = kSlots - 1; i >= 0; --i)
    if (slots[i].used && !slots[i].folder) DeleteFileW(slots[i].path.c_str());
  for (int i = kSlots - 1; i >= 0; --i)
    if (slots[i].used && slots[i].folder) RemoveFolder(slots[i].path);
  // TerminateProcess runs no exit handler: the console's output code page,
  // which the calling cmd.exe shares, is given back here.
  RestoreConsoleOutput();
  TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE;
}

}  // namespace

SignalBlock::SignalBlock() { EnterCriticalSection(&Guard()); }
SignalBlock::~SignalBlock() { LeaveCriticalSection(&Guard()); }

int RemoveOnSignal(const std::string& path, bool folder) {
  // The full path: the handler must not depend on the current folder.
  std::wstring w = WinPath(path);
  DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n > 0) {
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(w.c_str(), n, &full[0], nullptr);
    full.resize(n);
    w = full;
  }
  SignalBlock block;
  if (!g_installed) g_installed = SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0;
  std::vector<Slot>& slots = Slots();
  for (int i = 0; i < kSlots; ++i) {
    if (slots[i].used) continue;
    slots[i].path = w;
    slots[i].folder = folder;
    slots[i].used = true;
    return i;
  }
  throw PackError("too many temporary files at once");
}

void ForgetOnSignal(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  SignalBlock block;
  Slots()[size_t(slot)].used = false;
}

void SetChildToStop(intptr_t child) {
  SignalBlock block;
  g_child = reinterpret_cast<HANDLE>(child);
}

}  // namespace dariza::pack
