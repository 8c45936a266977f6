// The result file's text.
#include "core/ResultFile.h"

namespace dariza {

std::string ResultFileText(bool writeFailed) {
  return std::string("[ResponseResult]\r\nResultCode=") + (writeFailed ? "-1" : "0") + "\r\n";
}

}  // namespace dariza
