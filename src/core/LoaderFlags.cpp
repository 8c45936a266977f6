// The loader flags for libraries named by full path; see LoaderFlags.h.
#include "core/LoaderFlags.h"

namespace dariza {

uint32_t FullPathLoadFlags(DllSearchRestriction restriction) {
  if (restriction == DllSearchRestriction::DefaultDirs)
    return kLoadLibrarySearchDllLoadDir | kLoadLibrarySearchSystem32;
  return kLoadWithAlteredSearchPath;
}

}  // namespace dariza
