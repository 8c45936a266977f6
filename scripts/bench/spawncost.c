/* What starting one hidden permission command costs the installer under
   Wine: starts the same cacls command line N times the way the installer's
   per-file grant does (CREATE_NEW_CONSOLE, SW_HIDE, no wait) and prints the
   time the starting process spends in CreateProcessA per start.

   usage: spawncost.exe N FILE [FLAGS]
   FLAGS (hexadecimal) replaces the creation flags, to compare the cost of
   other ways of starting the same command. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: spawncost N FILE\n");
    return 2;
  }
  int n = atoi(argv[1]);
  DWORD flags = argc > 3 ? (DWORD)strtoul(argv[3], NULL, 16) : (CREATE_NEW_CONSOLE | NORMAL_PRIORITY_CLASS);
  char sys[MAX_PATH];
  GetSystemDirectoryA(sys, MAX_PATH);
  LARGE_INTEGER f, t0, t1;
  QueryPerformanceFrequency(&f);
  double total = 0, worst = 0;
  for (int i = 0; i < n; ++i) {
    char line[1024];
    snprintf(line, sizeof line, "\"%s\\cacls.exe\" \"%s\" /g \"Everyone\":c /e", sys, argv[2]);
    STARTUPINFOA si;
    PROCESS_INFORMATION pi;
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    QueryPerformanceCounter(&t0);
    BOOL ok = CreateProcessA(NULL, line, NULL, NULL, FALSE, flags, NULL, NULL, &si, &pi);
    QueryPerformanceCounter(&t1);
    if (!ok) {
      fprintf(stderr, "CreateProcessA failed: %lu\n", GetLastError());
      return 1;
    }
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    double ms = (double)(t1.QuadPart - t0.QuadPart) * 1000.0 / (double)f.QuadPart;
    total += ms;
    if (ms > worst) worst = ms;
  }
  printf("flags 0x%lx, %d starts: %.1f ms in all, %.2f ms each on average, %.2f ms at most\n", flags, n, total, total / n, worst);
  return 0;
}
