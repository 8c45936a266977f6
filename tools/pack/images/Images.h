// The Windows images that travel inside dariza-pack: the installer stub
// (setup.exe) and the unconfigured resource library (OstraRes.dll), as the
// cross build linked them. A builder made without the Windows targets
// (-DDARIZA_WINDOWS=OFF: the sanitizer and fuzz builds) carries none, and
// both come back empty.
#pragma once
#include <cstddef>
#include <cstdint>

namespace dariza::pack {

struct ImageBytes {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

ImageBytes BuiltInStub();
ImageBytes BuiltInLibrary();

}  // namespace dariza::pack
