/* The harness's launcher: starts one command line exactly as written and
   reports the full 32-bit exit code, which a Unix exit status would cut to
   8 bits. Its one argument names a job file of three lines: the working
   folder (empty: inherit), the file that receives the exit code, and the
   command line. The child gets this process's standard handles. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

static char* next_line(char** p) {
  char* s = *p;
  char* e = strstr(s, "\r\n");
  if (!e) {
    *p = s + strlen(s);
    return s;
  }
  *e = 0;
  *p = e + 2;
  return s;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: dzrun JOBFILE\n");
    return 120;
  }
  static char job[65536];
  HANDLE f = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
  DWORD got = 0;
  if (f == INVALID_HANDLE_VALUE || !ReadFile(f, job, sizeof job - 1, &got, NULL)) {
    fprintf(stderr, "dzrun: cannot read %s\n", argv[1]);
    return 121;
  }
  CloseHandle(f);
  job[got] = 0;
  char* p = job;
  char* cwd = next_line(&p);
  char* rcFile = next_line(&p);
  char* cmdline = p;  /* the rest, verbatim */

  STARTUPINFOA si;
  memset(&si, 0, sizeof si);
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi;
  char text[64];
  if (!CreateProcessA(NULL, cmdline, NULL, NULL, TRUE, 0, NULL, *cwd ? cwd : NULL, &si, &pi)) {
    snprintf(text, sizeof text, "start-failed %lu", GetLastError());
  } else {
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    snprintf(text, sizeof text, "%lu", code);
  }
  HANDLE out = CreateFileA(rcFile, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
  if (out != INVALID_HANDLE_VALUE) {
    DWORD w;
    WriteFile(out, text, (DWORD)strlen(text), &w, NULL);
    CloseHandle(out);
  }
  return 0;
}
