// The payload archive's 64-slot directory at the end of "dariza.tmp".
#include "core/Archive.h"

#include <cstring>

#include "core/Bytes.h"
#include "core/InstallError.h"

namespace dariza {

namespace {

constexpr size_t kNameOffset = 8;
constexpr size_t kNameArea = 64;  // bytes 8..71; the flags byte is the last of them
constexpr size_t kFlagsOffset = 71;

}  // namespace

std::vector<ArchiveEntry> DecodeDirectory(const uint8_t* dir) {
  std::vector<ArchiveEntry> entries;
  for (int slot = 0; slot < kArchiveSlots; ++slot) {
    const uint8_t* s = dir + slot * kSlotSize;
    const uint8_t* name = s + kNameOffset;
    size_t len = 0;
    while (len < kNameArea && name[len] != 0) ++len;
    if (len == 0) break;  // the first empty name ends the directory
    ArchiveEntry e;
    e.offset = GetLe32s(s);
    e.size = GetLe32s(s + 4);
    e.name.assign(reinterpret_cast<const char*>(name), len);
    e.flags = s[kFlagsOffset];
    entries.push_back(std::move(e));
  }
  return entries;
}

void EncodeDirectory(const std::vector<ArchiveEntry>& entries, uint8_t* dir) {
  if (entries.size() > static_cast<size_t>(kArchiveSlots))
    throw InvalidInput("more than 64 archive entries: " + std::to_string(entries.size()));
  for (const ArchiveEntry& e : entries) {
    // The name's terminating zero must come before the flags byte when that byte is used.
    const size_t max = e.flags != 0 ? kNameMax : kNameMax + 1;
    if (e.name.empty() || e.name.size() > max || e.name.find('\0') != std::string::npos)
      throw InvalidInput("archive name does not fit a slot (" + std::to_string(e.name.size()) +
                                  " bytes, at most " + std::to_string(max) + "): " + e.name);
  }
  std::memset(dir, 0, kDirectorySize);
  for (size_t i = 0; i < entries.size(); ++i) {
    uint8_t* s = dir + i * kSlotSize;
    PutLe32(s, static_cast<uint32_t>(entries[i].offset));
    PutLe32(s + 4, static_cast<uint32_t>(entries[i].size));
    std::memcpy(s + kNameOffset, entries[i].name.data(), entries[i].name.size());
    if (entries[i].flags != 0) s[kFlagsOffset] = entries[i].flags;
  }
}

bool RenameSlot(uint8_t* dir, size_t slot, const std::string& name) {
  if (slot >= static_cast<size_t>(kArchiveSlots)) return false;
  uint8_t* s = dir + slot * kSlotSize;
  const size_t max = s[kFlagsOffset] != 0 ? kNameMax : kNameMax + 1;
  if (name.empty() || name.size() > max || name.find('\0') != std::string::npos) return false;
  std::memset(s + kNameOffset, 0, kFlagsOffset - kNameOffset);
  std::memcpy(s + kNameOffset, name.data(), name.size());
  return true;
}

std::string CheckEntryBounds(const ArchiveEntry& e, int64_t limit) {
  if (e.offset < 0) return "entry " + e.name + ": offset " + std::to_string(e.offset) + " is negative";
  if (e.size < 0) return "entry " + e.name + ": size " + std::to_string(e.size) + " is negative";
  if (int64_t(e.offset) + e.size > limit)
    return "entry " + e.name + ": offset " + std::to_string(e.offset) + " + size " + std::to_string(e.size) +
           " reaches past " + std::to_string(limit);
  return {};
}

std::string ResolveTargetName(const std::string& name, const std::string& windowsDir, const std::string& setupDir,
                              const CodePage& cp) {
  std::string path = name;
  ReplaceAll(path, "$windows", windowsDir, cp);
  ReplaceAll(path, "$setupdir", setupDir, cp);
  return path;
}

}  // namespace dariza
