// Folders and files that a command makes anew: the starter project of
// `new`, and the folders on the way to a build's output. Nothing that was
// there before is written through, replaced or removed: a file is created
// only where no file of that name exists (a link counts as one), and what a
// command made is taken away again when it fails.
#pragma once
#include <string>
#include <vector>

#include "host/FileIo.h"

namespace dariza::pack {

// A folder for a set of new files: made when missing (with the missing
// folders above it), or a folder that exists and is empty. Files added are
// created new; until Keep, a failure (the destructor) or an interruption
// (SignalCleanup.h) removes the files added, and the destructor also the
// folders it made. Throws PackError naming the folder.
class NewFolder {
 public:
  explicit NewFolder(const std::string& path);
  ~NewFolder();
  NewFolder(const NewFolder&) = delete;
  NewFolder& operator=(const NewFolder&) = delete;

  // Writes `bytes` to a new file `name` (no folder part) in the folder.
  void Add(const std::string& name, const std::string& bytes);
  // Everything is in place: nothing is removed from now on.
  void Keep();

 private:
  struct Impl;
  Impl* impl_;
};

// The folders on the way to `dir` and `dir` itself that do not exist yet,
// made from the top; returns those it made, in that order. A part of the
// way that exists and is not a folder is refused. Throws PackError.
std::vector<std::string> MakeMissingFolders(const std::string& dir);
// Removes each of `made`, the last first, each only while it is empty.
void RemoveMadeFolders(const std::vector<std::string>& made);

// The host's part (NewFilesPosix.cpp, NewFilesWin.cpp): one folder made,
// or false with the system's reason ("" when something stands there).
bool MakeOneFolder(const std::string& path, std::string& why);
void RemoveEmptyFolder(const std::string& path);

// The folders on the way to `file` that do not exist yet, made in order
// from the top; until Keep, the destructor removes them again (each only
// while it is still empty). A part of the way that exists and is not a
// folder is refused. Where `file`'s folder exists, whatever it is, nothing
// is made or refused here: the output's own checks judge it. Throws
// PackError.
class OutputFolders {
 public:
  explicit OutputFolders(const std::string& file);
  ~OutputFolders() { RemoveMadeFolders(made_); }
  OutputFolders(const OutputFolders&) = delete;
  OutputFolders& operator=(const OutputFolders&) = delete;
  void Keep() { made_.clear(); }
  const std::vector<std::string>& made() const { return made_; }

 private:
  std::vector<std::string> made_;
};

}  // namespace dariza::pack
