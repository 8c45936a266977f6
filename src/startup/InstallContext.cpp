// The process-wide installation record.
#include "startup/InstallContext.h"

namespace dariza {

InstallContext Ctx;

}  // namespace dariza
