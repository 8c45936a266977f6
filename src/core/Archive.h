// The payload archive's 64-slot directory at the end of "dariza.tmp".
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Text.h"

namespace dariza {

constexpr int kArchiveSlots = 64;
constexpr size_t kSlotSize = 72;
constexpr size_t kDirectorySize = kArchiveSlots * kSlotSize;  // 4,608
constexpr size_t kNameMax = 62;  // longest name that leaves room for its zero and the flags byte

enum ArchiveFlags : uint8_t { kFlagAutorun = 1, kFlagCore = 2, kFlagSettings = 4 };

struct ArchiveEntry {
  int32_t offset = 0;
  int32_t size = 0;
  std::string name;   // up to the first zero byte, at most 64 bytes
  uint8_t flags = 0;  // byte 71 of the slot
};

// Decodes slots in order up to the first empty name (`kDirectorySize` bytes).
std::vector<ArchiveEntry> DecodeDirectory(const uint8_t* dir);
// Encodes up to 64 entries; unused slots are zero. Names must fit (<= 62 bytes
// with flags, <= 63 without); otherwise throws InvalidInput.
void EncodeDirectory(const std::vector<ArchiveEntry>& entries, uint8_t* dir);

// Writes `name` into the name of slot `slot` (< 64), keeping its offset,
// size and flags byte: the installer's names taken into the system's code
// page. False, and the slot untouched, when the name is empty, holds a zero
// byte or does not fit beside the slot's flags (62 bytes, 63 without flags).
bool RenameSlot(uint8_t* dir, size_t slot, const std::string& name);

// Checks an entry: empty when offset >= 0, size >= 0 and offset + size <=
// `limit` (the installer passes the archive's size, the verifier the size of
// the data area, archive size - 4,608); else a message naming the fault.
std::string CheckEntryBounds(const ArchiveEntry& e, int64_t limit);

// The target path: "$windows" then "$setupdir" replaced, letter case ignored.
std::string ResolveTargetName(const std::string& name, const std::string& windowsDir,
                              const std::string& setupDir, const CodePage& cp);
#ifndef DARIZA_EXPLICIT_CODE_PAGE
inline std::string ResolveTargetName(const std::string& name, const std::string& windowsDir,
                                     const std::string& setupDir, CaseFold fold = AsciiUpper) {
  return ResolveTargetName(name, windowsDir, setupDir, CodePage(fold));
}
#endif

}  // namespace dariza
