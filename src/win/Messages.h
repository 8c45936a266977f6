// One pass over the window messages waiting for this thread.
#pragma once

namespace dariza {

void ProcessPendingMessages();

}  // namespace dariza
