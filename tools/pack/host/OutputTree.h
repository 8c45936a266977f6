// The folder that extraction writes into, walked so that neither a name nor
// a link already in it can lead a file outside it, and never opening what
// it finds at a target: it only looks, and puts a finished file in place of
// a regular one. POSIX: openat with O_NOFOLLOW from folder to folder
// (OutputTreePosix.cpp). Windows: each folder on the way held open without
// delete sharing, so it cannot be renamed or replaced by a junction while
// it is used, and refused when it is a reparse point (OutputTreeWin.cpp).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dariza::pack {

class OutputTree {
 public:
  // `dir` need not exist yet; `packagePath` is the package being extracted,
  // which no target may be.
  OutputTree(const std::string& dir, const std::string& packagePath);
  ~OutputTree();
  OutputTree(const OutputTree&) = delete;
  OutputTree& operator=(const OutputTree&) = delete;

  // Before anything is written: "" when nothing stands in the way of the
  // target `parts` (folders below the root, then the file name): every
  // folder on its way that exists is a real folder, and the target is
  // absent or a regular file that is not the package. Otherwise the reason.
  std::string Fault(const std::vector<std::string>& parts) const;
  // Makes the folder (and the folders above it) and opens it.
  void Create();
  // Writes the file at `parts`, making its folders: `size` bytes into a
  // fresh file beside it, which then takes its place. The partial file goes
  // on any failure or interruption. `rel` names the target in messages.
  void Write(const std::vector<std::string>& parts, const uint8_t* data, size_t size, const std::string& rel);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dariza::pack
