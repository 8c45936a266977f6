/* Starts a command line the way a management agent's service does: in a
   window station that nobody sees. "winsta hidden SECONDS COMMAND..."
   creates the window station "DarizaHidden" (CreateWindowStation gives no
   WSF_VISIBLE) with a desktop "Default", moves itself there and starts
   COMMAND on that desktop; "winsta visible SECONDS COMMAND..." starts it
   where it runs itself. Either way it watches its desktop for message boxes
   (class "#32770") while the command runs, for at most SECONDS, closes each
   one it finds, and prints what it saw on standard output:

     session N                            its own session (ProcessIdToSessionId)
     station NAME flags 0xF visible 0|1   the window station it started in
     hidden NAME flags 0xF visible 0|1    the one it made (hidden only)
     box TITLE                            each box seen
     exit CODE | timeout | start-failed ERROR

   "winsta showbox" shows a message box itself: the control that a box on
   the hidden desktop is seen. The rest of the line after SECONDS is passed
   to CreateProcessA verbatim. Test code only. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

static void report(const char* what, HWINSTA ws) {
  char name[256] = "";
  DWORD needed = 0;
  USEROBJECTFLAGS flags;
  memset(&flags, 0, sizeof flags);
  GetUserObjectInformationA(ws, UOI_NAME, name, sizeof name, &needed);
  if (!GetUserObjectInformationA(ws, UOI_FLAGS, &flags, sizeof flags, &needed)) {
    printf("%s %s flags-error %lu\n", what, name, GetLastError());
    return;
  }
  printf("%s %s flags 0x%lX visible %d\n", what, name, flags.dwFlags, (flags.dwFlags & WSF_VISIBLE) ? 1 : 0);
}

/* The command line after the program and the first two arguments. */
static char* rest_of_line(void) {
  char* p = GetCommandLineA();
  for (int skip = 0; skip < 3; ++skip) {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '"') {
      ++p;
      while (*p && *p != '"') ++p;
      if (*p) ++p;
    }
    while (*p && *p != ' ' && *p != '\t') ++p;
  }
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

int main(int argc, char** argv) {
  setvbuf(stdout, NULL, _IONBF, 0);
  if (argc == 2 && strcmp(argv[1], "showbox") == 0) {
    MessageBoxA(NULL, "a box for the test", "winsta control", MB_OK | MB_ICONERROR);
    return 7;
  }
  if (argc < 4 || (strcmp(argv[1], "hidden") != 0 && strcmp(argv[1], "visible") != 0)) {
    fprintf(stderr, "usage: winsta hidden|visible SECONDS COMMAND...\n");
    return 120;
  }
  const int hidden = strcmp(argv[1], "hidden") == 0;
  const DWORD seconds = (DWORD)atoi(argv[2]);
  DWORD session = 0;
  if (ProcessIdToSessionId(GetCurrentProcessId(), &session)) printf("session %lu\n", session);
  else printf("session-error %lu\n", GetLastError());
  report("station", GetProcessWindowStation());

  STARTUPINFOA si;
  memset(&si, 0, sizeof si);
  si.cb = sizeof si;
  char desktop[] = "DarizaHidden\\Default";
  if (hidden) {
    HWINSTA ws = CreateWindowStationA("DarizaHidden", 0, WINSTA_ALL_ACCESS, NULL);
    if (!ws) {
      printf("exit start-failed createwindowstation %lu\n", GetLastError());
      return 1;
    }
    report("hidden", ws);
    if (!SetProcessWindowStation(ws)) {
      printf("exit start-failed setprocesswindowstation %lu\n", GetLastError());
      return 1;
    }
    HDESK desk = CreateDesktopA("Default", NULL, NULL, 0, GENERIC_ALL, NULL);
    if (!desk || !SetThreadDesktop(desk)) {
      printf("exit start-failed desktop %lu\n", GetLastError());
      return 1;
    }
    si.lpDesktop = desktop;
  }

  PROCESS_INFORMATION pi;
  if (!CreateProcessA(NULL, rest_of_line(), NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) {
    printf("exit start-failed %lu\n", GetLastError());
    return 1;
  }
  HWND seen[16];
  int nseen = 0;
  const DWORD start = GetTickCount();
  DWORD wait = WAIT_TIMEOUT;
  while (wait == WAIT_TIMEOUT && GetTickCount() - start < seconds * 1000) {
    HWND box = FindWindowA("#32770", NULL);
    if (box) {
      int known = 0;
      for (int i = 0; i < nseen; ++i) known |= seen[i] == box;
      if (!known && nseen < 16) {
        /* A box may be found while it is being made, before its caption is set. */
        char title[256] = "";
        for (int i = 0; i < 20 && GetWindowTextA(box, title, sizeof title) == 0; ++i) Sleep(100);
        printf("box %s\n", title);
        seen[nseen++] = box;
      }
      PostMessageA(box, WM_COMMAND, IDOK, 0);
    }
    wait = WaitForSingleObject(pi.hProcess, 100);
  }
  if (wait != WAIT_OBJECT_0) {
    TerminateProcess(pi.hProcess, 259);
    printf("exit timeout\n");
    return 0;
  }
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  printf("exit %lu\n", code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return 0;
}
