/* Keeps a library loaded, as another program keeps a product DLL loaded
   while an update runs: "dllholder PATH [/seconds=N]" loads PATH by its full
   path and stays until it is ended or its time is up (default 120 s).
   Records "loaded" (path) or "load_failed" (path, error). */
#include <stdlib.h>
#include <string.h>

#include "record.h"

int main(int argc, char** argv) {
  const char* path = NULL;
  DWORD seconds = 120;
  for (int i = 1; i < argc; ++i) {
    if (strncmp(argv[i], "/seconds=", 9) == 0)
      seconds = (DWORD)atoi(argv[i] + 9);
    else
      path = argv[i];
  }
  if (!path) return 2;
  char facts[MAX_PATH + 64] = "";
  dz_fact(facts, sizeof facts, "path", path);
  HMODULE lib = LoadLibraryExA(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!lib) {
    dz_fact_int(facts, sizeof facts, "error", (long)GetLastError());
    dz_record(NULL, "load_failed", facts);
    return 1;
  }
  dz_record(NULL, "loaded", facts);
  Sleep(seconds * 1000);
  FreeLibrary(lib);
  return 0;
}
