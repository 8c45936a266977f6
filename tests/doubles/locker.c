/* Holds something for a test until it is killed or its time is up:
   "/file PATH" keeps the file open with no sharing at all (created when
   missing); "/map PATH" maps the existing file as data, read-only, and keeps
   only the view (the file and mapping handles are closed, as a program that
   reads its data through a mapping does); "/mutex NAME" keeps a named mutex.
   "/sddl LIST" gives that mutex the access list LIST (security descriptor
   string format), such as one that shuts the administrators out, as any
   account may. "/seconds=N" bounds the hold (default 120). Records
   "locked", "mapped" or "holding" once it holds. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "record.h"

#include <sddl.h>

int main(int argc, char** argv) {
  const char* file = NULL;
  const char* mutexName = NULL;
  const char* mapped = NULL;
  const char* sddl = NULL;
  DWORD seconds = 120;
  for (int i = 1; i < argc; ++i) {
    if (lstrcmpiA(argv[i], "/file") == 0 && i + 1 < argc) file = argv[++i];
    else if (lstrcmpiA(argv[i], "/mutex") == 0 && i + 1 < argc) mutexName = argv[++i];
    else if (lstrcmpiA(argv[i], "/map") == 0 && i + 1 < argc) mapped = argv[++i];
    else if (lstrcmpiA(argv[i], "/sddl") == 0 && i + 1 < argc) sddl = argv[++i];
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
  } else if (mapped) {
    HANDLE f = CreateFileA(mapped, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    HANDLE section = f == INVALID_HANDLE_VALUE ? NULL : CreateFileMappingA(f, NULL, PAGE_READONLY, 0, 0, NULL);
    const void* view = section ? MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0) : NULL;
    const DWORD error = view ? 0 : GetLastError();
    if (section) CloseHandle(section);
    if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
    dz_fact(facts, sizeof facts, "path", mapped);
    if (!view) {
      dz_fact_int(facts, sizeof facts, "error", (long)error);
      dz_record(NULL, "map_failed", facts);
      return 1;
    }
    dz_fact_int(facts, sizeof facts, "first", *(const unsigned char*)view);
    dz_record(NULL, "mapped", facts);
    Sleep(seconds * 1000);
    UnmapViewOfFile(view);
    return 0;
  } else if (mutexName) {
    SECURITY_ATTRIBUTES sa = {sizeof sa, NULL, FALSE};
    if (sddl && !ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1,
                                                                      &sa.lpSecurityDescriptor, NULL)) {
      fprintf(stderr, "locker: bad access list %s: error %lu\n", sddl, GetLastError());
      return 2;
    }
    h = CreateMutexA(sddl ? &sa : NULL, TRUE, mutexName);
    dz_fact(facts, sizeof facts, "name", mutexName);
    dz_fact_int(facts, sizeof facts, "existed", GetLastError() == ERROR_ALREADY_EXISTS);
    if (!h) return 1;
    dz_record(NULL, "holding", facts);
  } else {
    fprintf(stderr, "usage: locker (/file PATH | /map PATH | /mutex NAME [/sddl LIST]) [/seconds=N]\n");
    return 2;
  }
  Sleep(seconds * 1000);
  CloseHandle(h);
  return 0;
}
