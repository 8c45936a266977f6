// The working folder's decisions; see WorkingFolderRules.h.
#include "core/WorkingFolderRules.h"

namespace dariza {

WorkingFolderStep WorkingFolderStepFor(bool exists, bool directory, bool reparsePoint, bool trustedOwner,
                                       bool protectedList) {
  if (!exists) return WorkingFolderStep::kCreate;
  if (reparsePoint) return WorkingFolderStep::kRemoveLink;
  if (directory && trustedOwner && protectedList) return WorkingFolderStep::kKeep;
  return WorkingFolderStep::kReclaim;
}

ReclaimStep ReclaimStepFor(bool directory, bool reparsePoint) {
  return directory && !reparsePoint ? ReclaimStep::kTakeOverAndEmpty : ReclaimStep::kDelete;
}

std::string FallbackFolderName(const std::string& base, const uint8_t (&random)[kFallbackRandomBytes]) {
  static const char hex[] = "0123456789abcdef";
  std::string name = base + "-";
  for (uint8_t b : random) {
    name += hex[b >> 4];
    name += hex[b & 15];
  }
  return name;
}

}  // namespace dariza
