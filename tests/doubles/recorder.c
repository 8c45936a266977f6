/* Stands in for cacls.exe, Icacls.exe and the configuration command
   (update.exe): records its command line and working folder, and whether
   each watched file existed at that moment, then exits.
   Watched files: DARIZA_WATCH (paths separated by ';') and the "watch"
   setting of its config section. Exit code: the "exit" setting (default 0);
   "sleep_ms" delays the exit. */
#include <stdio.h>
#include <string.h>

#include "record.h"

static void watch_list(const char* list, char* facts, size_t size) {
  char copy[4096];
  lstrcpynA(copy, list, sizeof copy);
  for (char* p = strtok(copy, ";"); p; p = strtok(NULL, ";")) {
    if (!*p) continue;
    char key[MAX_PATH + 16];
    snprintf(key, sizeof key, "exists:%s", p);
    dz_fact(facts, size, key, GetFileAttributesA(p) != INVALID_FILE_ATTRIBUTES ? "1" : "0");
  }
}

int main(void) {
  static char facts[8192];
  char list[4096];
  facts[0] = 0;
  DWORD n = GetEnvironmentVariableA("DARIZA_WATCH", list, sizeof list);
  if (n > 0 && n < sizeof list) watch_list(list, facts, sizeof facts);
  dz_config_str(NULL, "watch", "", list, sizeof list);
  watch_list(list, facts, sizeof facts);
  dz_record(NULL, "run", facts);
  int sleepMs = dz_config_int(NULL, "sleep_ms", 0);
  if (sleepMs > 0) Sleep((DWORD)sleepMs);
  return dz_config_int(NULL, "exit", 0);
}
