#include "host/ConsoleEvents.h"

namespace dariza::pack {

ConsoleEventResponse RespondToConsoleEvent(uint32_t event) {
  switch (event) {
    case kCtrlC:
    case kCtrlBreak:
      return {true, 5000};
    case kConsoleClose:
    case kLogoff:
    case kShutdown:
      return {true, 1000};
    default:
      return {};
  }
}

}  // namespace dariza::pack
