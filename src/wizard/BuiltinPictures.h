// The wizard's own pictures, drawn in code: shown wherever the resource
// library has no "setup1.bmp" / "setup2.bmp", and the folder icon.
#pragma once
#include "ui/Image.h"

namespace dariza {

ui::Image BuiltinWelcomePicture();  // 165 x 300, opaque
ui::Image BuiltinHeadPicture();     // 64 x 64, opaque
ui::Image BuiltinFolderIcon();      // 32 x 32, with transparent pixels

}  // namespace dariza
