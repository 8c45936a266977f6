// Fuzzes the archive directory: slot decoding, re-encoding, entry bounds and
// target-name resolution.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzCheck.h"
#include "core/Archive.h"
#include "core/InstallError.h"
#include "core/WinPath.h"

using namespace dariza;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The directory is always read whole: short inputs are padded with zeros.
  std::vector<uint8_t> dir(kDirectorySize, 0);
  std::memcpy(dir.data(), data, size < kDirectorySize ? size : kDirectorySize);
  // Bytes beyond the directory pick the limit the entries are checked against.
  uint64_t bits = 0;
  for (size_t i = kDirectorySize; i < size && i < kDirectorySize + 8; ++i)
    bits |= uint64_t(data[i]) << (8 * (i - kDirectorySize));
  const int64_t limit = static_cast<int64_t>(bits);

  const std::vector<ArchiveEntry> entries = DecodeDirectory(dir.data());
  FUZZ_CHECK(entries.size() <= static_cast<size_t>(kArchiveSlots));
  bool encodable = true;
  for (const ArchiveEntry& e : entries) {
    FUZZ_CHECK(!e.name.empty() && e.name.size() <= 64);
    FUZZ_CHECK(e.name.find('\0') == std::string::npos);
    if (e.name.size() > (e.flags != 0 ? kNameMax : kNameMax + 1)) encodable = false;
    const std::string fault = CheckEntryBounds(e, limit);
    if (fault.empty()) FUZZ_CHECK(e.offset >= 0 && e.size >= 0 && int64_t(e.offset) + e.size <= limit);
    const std::string target = ResolveTargetName(e.name, "C:\\windows", "C:\\Program Files\\Filter");
    const std::string folder = ExtractFilePath(target);
    FUZZ_CHECK(folder.size() <= target.size() && target.compare(0, folder.size(), folder) == 0);
  }

  // Whatever decodes and fits a slot encodes back to the same entries.
  if (encodable) {
    std::vector<uint8_t> again(kDirectorySize, 0xEE);
    EncodeDirectory(entries, again.data());
    const std::vector<ArchiveEntry> back = DecodeDirectory(again.data());
    FUZZ_CHECK(back.size() == entries.size());
    for (size_t i = 0; i < back.size(); ++i) {
      FUZZ_CHECK(back[i].offset == entries[i].offset && back[i].size == entries[i].size);
      FUZZ_CHECK(back[i].name == entries[i].name && back[i].flags == entries[i].flags);
    }
  } else {
    bool threw = false;
    try {
      std::vector<uint8_t> again(kDirectorySize);
      EncodeDirectory(entries, again.data());
    } catch (const InvalidInput&) {
      threw = true;
    }
    FUZZ_CHECK(threw);
  }
  return 0;
}
