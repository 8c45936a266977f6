/* Double of the product's COM library "OstraObj.dll": its self-registration
   entry points record their call and succeed; it serves no class. */
#include "record.h"

static HMODULE g_self;

BOOL WINAPI DllMain(HINSTANCE inst, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) g_self = inst;
  return TRUE;
}

__declspec(dllexport) HRESULT __stdcall DllRegisterServer(void) {
  dz_record(g_self, "DllRegisterServer", NULL);
  return S_OK;
}

__declspec(dllexport) HRESULT __stdcall DllUnregisterServer(void) {
  dz_record(g_self, "DllUnregisterServer", NULL);
  return S_OK;
}

__declspec(dllexport) HRESULT __stdcall DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out) {
  (void)clsid; (void)iid;
  if (out) *out = NULL;
  return CLASS_E_CLASSNOTAVAILABLE;
}

__declspec(dllexport) HRESULT __stdcall DllCanUnloadNow(void) { return S_OK; }
