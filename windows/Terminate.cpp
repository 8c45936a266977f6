// The runtime's own handler for an uncaught exception prints the exception's
// demangled type name, which links the whole C++ demangler (about 46 KB) into
// every image. Our Windows programs show their errors themselves and catch
// everything at the top, so a plain abort serves; the images stay smaller,
// and the stub and library travel uncompressed in every package.
#include <cstdlib>

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
