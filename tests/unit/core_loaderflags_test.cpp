// The loader flags for libraries named by full path, for each outcome of the
// start-up's restriction of the DLL search path.
#include <gtest/gtest.h>

#include "core/LoaderFlags.h"

using namespace dariza;

TEST(LoaderFlags, ByWhatStartUpAchieved) {
  struct Case {
    DllSearchRestriction restriction;
    uint32_t flags;
  } cases[] = {
      // The library's own folder, then the system folder: 0x100 | 0x800.
      {DllSearchRestriction::DefaultDirs, 0x00000900},
      // No LOAD_LIBRARY_SEARCH flags on such a system: the altered order.
      {DllSearchRestriction::DllDirectory, 0x00000008},
      {DllSearchRestriction::None, 0x00000008},
  };
  for (const Case& c : cases) {
    const uint32_t flags = FullPathLoadFlags(c.restriction);
    EXPECT_EQ(flags, c.flags) << static_cast<int>(c.restriction);
    // Windows refuses the altered order mixed with any search flag.
    const uint32_t searchFlags = 0x0000FF00;
    EXPECT_FALSE((flags & kLoadWithAlteredSearchPath) && (flags & searchFlags)) << static_cast<int>(c.restriction);
  }
}
