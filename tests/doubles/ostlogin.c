/* Double of the product's login library "Ostlogin.dll". Its "ChangePass"
   (stdcall, two arguments) records what it was handed: whether the old
   password was null, the new password's characters, and the counted-string
   header in front of them (length field and reference count). This is a
   test double, so writing the password to the log is its whole purpose.
   The result comes from the "result" setting of [ostlogin] in the doubles'
   config.ini, or else from the environment variable OSTLOGIN_RESULT (0). */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "record.h"

static HMODULE self_module;

static int32_t read32(const unsigned char* p) {
  return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

__declspec(dllexport) int __stdcall ChangePass(const char* oldPassword, const char* newPassword) {
  char facts[1024] = "";
  const char* env = getenv("OSTLOGIN_RESULT");
  int result = dz_config_int(self_module, "result", env ? atoi(env) : 0);
  dz_fact(facts, sizeof facts, "old", oldPassword ? "set" : "null");
  if (newPassword) {
    const unsigned char* chars = (const unsigned char*)newPassword;
    dz_fact(facts, sizeof facts, "new", newPassword);
    dz_fact_int(facts, sizeof facts, "strlen", (long)strlen(newPassword));
    dz_fact_int(facts, sizeof facts, "length", (long)read32(chars - 4));
    dz_fact_int(facts, sizeof facts, "refcount", (long)read32(chars - 8));
  } else {
    dz_fact(facts, sizeof facts, "new", "(null)");
  }
  dz_fact_int(facts, sizeof facts, "result", result);
  dz_record(self_module, "ChangePass", facts);
  return result;
}

BOOL WINAPI DllMain(HINSTANCE inst, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) {
    self_module = inst;
    dz_record(inst, "attach", NULL);
  }
  return TRUE;
}
