/* Linked into copies of the product-library doubles so that each of them
   imports "OstraDep.dll": such a copy loads only where the loader finds that
   library, and the dependency records which file it was. */
__declspec(dllimport) int DzDepPing(void);

static void __attribute__((constructor)) dz_use_dependency(void) { (void)DzDepPing(); }
