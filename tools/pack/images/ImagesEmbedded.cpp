// The built-in images, taken into the object file by the assembler's
// .incbin from the files the cross build made (DARIZA_STUB_IMAGE and
// DARIZA_LIBRARY_IMAGE, set by CMake), so the builder carries them byte for
// byte. CMake makes this object depend on both files.
#include "images/Images.h"

#if defined(_WIN32)
#define DZ_RODATA ".section .rdata,\"dr\"\n"
#else
#define DZ_RODATA ".section .rodata\n"
#endif

// No leading underscore on these symbols: x86-64 on both hosts.
asm(DZ_RODATA
    ".balign 16\n"
    "dz_stub_begin:\n"
    ".incbin \"" DARIZA_STUB_IMAGE "\"\n"
    "dz_stub_end:\n"
    ".balign 16\n"
    "dz_library_begin:\n"
    ".incbin \"" DARIZA_LIBRARY_IMAGE "\"\n"
    "dz_library_end:\n"
    ".text\n");

extern "C" const uint8_t dz_stub_begin[], dz_stub_end[], dz_library_begin[], dz_library_end[];

namespace dariza::pack {

ImageBytes BuiltInStub() { return {dz_stub_begin, size_t(dz_stub_end - dz_stub_begin)}; }
ImageBytes BuiltInLibrary() { return {dz_library_begin, size_t(dz_library_end - dz_library_begin)}; }

}  // namespace dariza::pack
