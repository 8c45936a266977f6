// The program-image test and the grant decisions.
#include "core/GrantRules.h"

#include <algorithm>

#include "core/PermissionCommands.h"

namespace dariza {


void ImageProbe::Match(uint64_t position, uint8_t byte) {
  static const uint8_t kSignature[4] = {'P', 'E', 0, 0};
  const uint64_t at = position - lfanew_;
  if (byte != kSignature[at])
    verdict_ = Verdict::NotImage;
  else if (at == 3)
    verdict_ = Verdict::Image;
}

void ImageProbe::Feed(const uint8_t* data, size_t n) {
  while (n > 0 && verdict_ == Verdict::Unknown) {
    if (seen_ < kHeadSize) {
      head_[seen_++] = *data++;
      --n;
      if (seen_ == 2 && (head_[0] != 'M' || head_[1] != 'Z')) verdict_ = Verdict::NotImage;
      if (seen_ == kHeadSize) {
        lfanew_ = uint32_t(head_[0x3C]) | uint32_t(head_[0x3D]) << 8 | uint32_t(head_[0x3E]) << 16 |
                  uint32_t(head_[0x3F]) << 24;
        // A signature inside the DOS header itself is checked from it.
        for (uint64_t pos = lfanew_; pos < kHeadSize && pos < uint64_t(lfanew_) + 4; ++pos)
          if (verdict_ == Verdict::Unknown) Match(pos, head_[pos]);
      }
      continue;
    }
    // Past the header only the four signature bytes matter.
    const uint64_t start = seen_, end = seen_ + n;
    const uint64_t from = std::max<uint64_t>(start, lfanew_), to = std::min<uint64_t>(end, uint64_t(lfanew_) + 4);
    for (uint64_t pos = from; pos < to && verdict_ == Verdict::Unknown; ++pos) Match(pos, data[pos - start]);
    seen_ = end;
    n = 0;
  }
}

bool IsProgramImage(const uint8_t* data, size_t size) {
  ImageProbe probe;
  probe.Feed(data, size);
  return probe.IsImage();
}

GrantChoice PayloadFileGrant(ImageProbe::Verdict verdict, bool unsafeGrants) {
  if (unsafeGrants)
    return {true, verdict == ImageProbe::Verdict::NotImage
                      ? "change access for Everyone"
                      : "change access for Everyone, a program image granted because unsafegrants=1"};
  switch (verdict) {
    case ImageProbe::Verdict::NotImage: return {true, "change access for Everyone"};
    case ImageProbe::Verdict::Image:
      return {false, "no grant, a program image (MZ and PE headers) keeps the folder's access"};
    case ImageProbe::Verdict::Unknown: break;
  }
  return {false, "no grant, its writing broke off before its first bytes showed whether it is a program image"};
}

std::vector<std::string> LaterDataFiles(const std::vector<std::string>& payloadTargets, const std::string& setupDir,
                                        const CodePage& cp) {
  std::vector<std::string> later;
  for (const std::string& file : LowIntegrityFiles()) {
    const std::string path = setupDir + "\\" + file;
    const bool carried = std::any_of(payloadTargets.begin(), payloadTargets.end(),
                                     [&](const std::string& t) { return SameText(t, path, cp); });
    if (!carried) later.push_back(file);
  }
  return later;
}

}  // namespace dariza
