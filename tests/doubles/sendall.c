/* Stands in for a service program that, while it runs, sends a message to
   every top-level window and waits for each answer, as many installers do.
   Records "sent": how many windows there were and whether the wizard's
   window ("dariza_Setup") answered ("replied") or not within 30 s
   ("timeout"; "absent" when there is none). Then it waits until the file
   C:\dariza-test\release exists (at most 120 s), records "released" and
   exits with code 0. */
#include <string.h>

#include "record.h"

#define RELEASE_FILE DZ_TEST_DIR "\\release"

static int g_windows;
static const char* g_wizard = "absent";

static BOOL CALLBACK send_one(HWND h, LPARAM unused) {
  (void)unused;
  char cls[64] = "";
  GetClassNameA(h, cls, sizeof cls);
  DWORD_PTR answer = 0;
  const BOOL replied = SendMessageTimeoutA(h, WM_NULL, 0, 0, SMTO_NORMAL, 30000, &answer) != 0;
  ++g_windows;
  if (strcmp(cls, "dariza_Setup") == 0) g_wizard = replied ? "replied" : "timeout";
  return TRUE;
}

int main(void) {
  EnumWindows(send_one, 0);
  char facts[128] = "";
  dz_fact_int(facts, sizeof facts, "windows", g_windows);
  dz_fact(facts, sizeof facts, "wizard", g_wizard);
  dz_record(NULL, "sent", facts);
  for (int i = 0; i < 1200 && GetFileAttributesA(RELEASE_FILE) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(100);
  dz_record(NULL, "released", NULL);
  return 0;
}
