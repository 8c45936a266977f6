// The process-wide installation record.
#include "context/InstallContext.h"

namespace dariza {

InstallContext Ctx;

}  // namespace dariza
