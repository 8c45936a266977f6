// A builder without built-in Windows images (see Images.h).
#include "images/Images.h"

namespace dariza::pack {

ImageBytes BuiltInStub() { return {}; }
ImageBytes BuiltInLibrary() { return {}; }

}  // namespace dariza::pack
