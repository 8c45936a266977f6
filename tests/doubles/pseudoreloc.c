/* A program whose one reference to a DLL's data the linker cannot bind
 * through the import table: `__mb_cur_max` of msvcrt.dll, declared without
 * dllimport, becomes a runtime pseudo-relocation. Built twice: with the C
 * runtime's relocator (prints the value, exit code 0) and with the stub's
 * (windows/PseudoRelocations.c), which must refuse to run (exit code 3). */
#include <stdio.h>

extern int __mb_cur_max;

int main(void) {
  printf("mb_cur_max %d\n", __mb_cur_max);
  return 0;
}
