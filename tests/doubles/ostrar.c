/* Double of the product library "OstraR.dll": records being loaded into a
   process and being released. */
#include "record.h"

BOOL WINAPI DllMain(HINSTANCE inst, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) dz_record(inst, "attach", NULL);
  if (reason == DLL_PROCESS_DETACH) dz_record(inst, "detach", NULL);
  return TRUE;
}
