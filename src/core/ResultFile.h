// The result file that "-f2" names.
#pragma once
#include <string>

namespace dariza {

// "[ResponseResult]\r\nResultCode=0\r\n" or "...ResultCode=-1\r\n".
std::string ResultFileText(bool writeFailed);

}  // namespace dariza
