/* Each thread's record of the exceptions it is handling (the C++ runtime's
 * __cxa_get_globals), in place of libstdc++'s eh_globals.o: that keeps the
 * record in an emulated thread-local variable and so brings libgcc's
 * emulation of them (emutls.o, with its own locking and key list, about
 * 1.5 KB) for this one variable. Here it lives in a Windows TLS slot.
 *
 * A thread's record is made on its first throw or catch and is not freed
 * when the thread ends (8 bytes; the stub has its main thread and the
 * command queue's worker). The slot is taken once, by the first thread that
 * asks; a second thread that loses the race gives its slot back. Windows'
 * TLS calls clear the last error, which a caught error's handler may still
 * read, so it is kept across them, as the emulation does. Linked as an
 * object of the program, so the linker never reaches eh_globals.o (a second
 * definition would fail the link). Nothing here throws or is crossed by a
 * throw. */
#include <stdlib.h>
#include <windows.h>

/* The runtime's layout (cxxabi's __cxa_eh_globals). */
struct __cxa_eh_globals {
  void* caughtExceptions;
  unsigned int uncaughtExceptions;
};

struct __cxa_eh_globals* __cxa_get_globals(void);
struct __cxa_eh_globals* __cxa_get_globals_fast(void);

static volatile LONG g_slot = (LONG)TLS_OUT_OF_INDEXES;

static DWORD Slot(void) {
  LONG slot = g_slot;
  if (slot != (LONG)TLS_OUT_OF_INDEXES) return (DWORD)slot;
  const DWORD mine = TlsAlloc();
  if (mine == TLS_OUT_OF_INDEXES) abort();
  slot = InterlockedCompareExchange(&g_slot, (LONG)mine, (LONG)TLS_OUT_OF_INDEXES);
  if (slot == (LONG)TLS_OUT_OF_INDEXES) return mine;
  TlsFree(mine);
  return (DWORD)slot;
}

struct __cxa_eh_globals* __cxa_get_globals(void) {
  const DWORD lastError = GetLastError();
  const DWORD slot = Slot();
  struct __cxa_eh_globals* g = (struct __cxa_eh_globals*)TlsGetValue(slot);
  if (g == NULL) {
    g = (struct __cxa_eh_globals*)calloc(1, sizeof *g);
    if (g == NULL || !TlsSetValue(slot, g)) abort();
  }
  SetLastError(lastError);
  return g;
}

struct __cxa_eh_globals* __cxa_get_globals_fast(void) { return __cxa_get_globals(); }
