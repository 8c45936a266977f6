// Which objects the installation grants to the Everyone group. The product's
// programs, libraries and drivers keep the installation folder's own access
// (administrators and SYSTEM write, users read and execute): its service runs
// as SYSTEM and its drivers in the kernel, so a file of theirs that every
// account may write is a way to either. Its data files stay writable by every
// account, each on its own, without a grant on the folder that would let a
// user place a file there. One setting of the package's resource text brings
// the grants for everything back, for a product that cannot do without them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Text.h"

namespace dariza {

// Watches a file's bytes as they are written, in pieces of any size, and
// tells whether they make a Windows program image (an .exe, .dll, .sys or
// anything else the loader maps), whatever the file is called: "MZ" at the
// start, the 32-bit offset at 0x3C (e_lfanew) pointing inside the file, and
// "PE\0\0" at that offset. The offset is taken as the loader takes it, so
// headers that overlap (an offset below 0x40) count too.
class ImageProbe {
 public:
  enum class Verdict { Unknown, Image, NotImage };

  void Feed(const uint8_t* data, size_t n);
  // What the bytes fed so far show: Image once the signature is complete,
  // NotImage once no later byte can make one, Unknown otherwise (too few
  // bytes yet to tell).
  Verdict SoFar() const { return verdict_; }
  // After the file's last byte: anything short of a complete signature is
  // no image.
  bool IsImage() const { return verdict_ == Verdict::Image; }

 private:
  static constexpr size_t kHeadSize = 0x40;  // the DOS header, e_lfanew its last four bytes
  void Match(uint64_t position, uint8_t byte);

  uint8_t head_[kHeadSize] = {};
  uint64_t seen_ = 0;
  uint32_t lfanew_ = 0;
  Verdict verdict_ = Verdict::Unknown;
};

// The probe over a whole file's bytes.
bool IsProgramImage(const uint8_t* data, size_t size);

// The resource-text setting "unsafegrants" (settings::kUnsafeGrants) restores
// the grants for every payload file and the installation folder. Unsafe; on only when its value is exactly "1".
inline bool UnsafeGrantsOn(const std::string& value) { return value == "1"; }

// Whether a payload file gets the Everyone grant, and the step log's words
// for it. `verdict` is the probe's over the bytes that were written: a file
// whose writing broke off may still be Unknown, and it is not granted then,
// as it may be the start of an image.
struct GrantChoice {
  bool grant = false;
  std::string why;
};
GrantChoice PayloadFileGrant(ImageProbe::Verdict verdict, bool unsafeGrants);

// The files of the low-integrity list the payload does not carry: the data
// files the product itself writes later ("commend.ini", "Ostras.tdb" with the
// shipped layout). `payloadTargets` are the payload's target paths, resolved;
// a target counts when it names `setupDir` + "\" + the file, letter case
// ignored (the code page's comparison).
std::vector<std::string> LaterDataFiles(const std::vector<std::string>& payloadTargets, const std::string& setupDir,
                                        const CodePage& cp);

}  // namespace dariza
