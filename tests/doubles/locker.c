/* Holds something for a test until it is killed or its time is up:
   "/file PATH" keeps the file open with no sharing at all (created when
   missing); "/mutex NAME" keeps a named mutex. "/seconds=N" bounds the
   hold (default 120). Records "locked" or "holding" once it holds. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "record.h"

int main(int argc, char** argv) {
  const char* file = NULL;
  const char* mutexName = NULL;
  DWORD seconds = 120;
  for (int i = 1; i < argc; ++i) {
    if (lstrcmpiA(argv[i], "/file") == 0 && i + 1 < argc) file = argv[++i];
    else if (lstrcmpiA(argv[i], "/mutex") == 0 && i + 1 < argc) mutexName = argv[++i];
    else if (strncmp(argv[i], "/seconds=", 9) == 0) seconds = (DWORD)atoi(argv[i] + 9);
  }
  char facts[MAX_PATH + 64] = "";
  HANDLE h = NULL;
  if (file) {
    h = CreateFileA(file, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    dz_fact(facts, sizeof facts, "path", file);
    if (h == INVALID_HANDLE_VALUE) {
      dz_fact_int(facts, sizeof facts, "error", (long)GetLastError());
      dz_record(NULL, "lock_failed", facts);
      return 1;
    }
    dz_record(NULL, "locked", facts);
  } else if (mutexName) {
    h = CreateMutexA(NULL, TRUE, mutexName);
    dz_fact(facts, sizeof facts, "name", mutexName);
    dz_fact_int(facts, sizeof facts, "existed", GetLastError() == ERROR_ALREADY_EXISTS);
    if (!h) return 1;
    dz_record(NULL, "holding", facts);
  } else {
    fprintf(stderr, "usage: locker (/file PATH | /mutex NAME) [/seconds=N]\n");
    return 2;
  }
  Sleep(seconds * 1000);
  CloseHandle(h);
  return 0;
}
