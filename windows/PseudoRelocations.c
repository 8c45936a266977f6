/* The start-up code's fixing of the references to DLL data that the linker
 * could not bind through the import table (runtime pseudo-relocations), in
 * place of the C runtime's (pseudo-reloc.o with its section search in
 * pesect.o, about 3 KB, and two more imports).
 *
 * The stub has none: it reaches every DLL's data through declared imports,
 * so the linker leaves the list empty and the runtime's code would only
 * walk it. Should a change ever bring one, the list is not empty and the
 * stub ends at once with the C runtime's exit code for an abort (3), so that
 * every test that starts it fails, instead of running with a reference that
 * was never fixed. Linked as an object of the program, so the linker takes
 * this definition and never reaches pseudo-reloc.o. */
#include <windows.h>

/* Both ends of the list, from the linker script. */
extern char __RUNTIME_PSEUDO_RELOC_LIST__;
extern char __RUNTIME_PSEUDO_RELOC_LIST_END__;

void _pei386_runtime_relocator(void);

void _pei386_runtime_relocator(void) {
  if (&__RUNTIME_PSEUDO_RELOC_LIST__ != &__RUNTIME_PSEUDO_RELOC_LIST_END__) ExitProcess(3);
}
