/* A library that the product's libraries depend on, "OstraDep.dll", which
   the package places beside them in the installation folder. Records each
   load with its own full path, so a test sees which copy was taken. */
#include "record.h"

__declspec(dllexport) int DzDepPing(void) { return 1; }

BOOL WINAPI DllMain(HINSTANCE inst, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) dz_record(inst, "attach", NULL);
  return TRUE;
}
