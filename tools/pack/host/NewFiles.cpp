// What both hosts share of making new folders: the walk up to the first
// part of the way that exists, and the way back down.
#include "host/NewFiles.h"

#include "host/PackError.h"

namespace dariza::pack {

namespace {

std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && IsPathSeparator(path.back()) && DirName(path) != path) path.pop_back();
  return path;
}

}  // namespace

std::vector<std::string> MakeMissingFolders(const std::string& dir) {
  // Up to the first part that exists and can be examined; a part that
  // cannot (below a file, the system says) is judged by the parts above it.
  std::vector<std::string> missing;
  std::string d = WithoutTrailingSeparators(dir);
  PathState s = ExaminePath(d);
  std::string unexamined, why;
  while (!s.exists || !s.error.empty()) {
    if (s.exists && unexamined.empty()) unexamined = d, why = s.error;
    missing.push_back(d);
    const std::string up = DirName(d);
    if (up == d) break;
    d = up;
    s = ExaminePath(d);
  }
  if (s.exists && s.error.empty() && s.kind != "a folder")
    throw PackError(d + " is " + (s.regular ? "a file" : s.kind) + ", not a folder");
  if (!unexamined.empty()) throw PackError("cannot examine " + unexamined + ": " + why);
  std::vector<std::string> made;
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    std::string why;
    if (MakeOneFolder(*it, why)) {
      made.push_back(*it);
      continue;
    }
    if (why.empty() && IsDirectory(*it)) continue;  // made meanwhile, or a "..": there is a folder
    RemoveMadeFolders(made);
    throw PackError("cannot make the folder " + *it + ": " + (why.empty() ? "something else stands there" : why));
  }
  return made;
}

OutputFolders::OutputFolders(const std::string& file) {
  const std::string dir = DirName(file);
  const PathState s = ExaminePath(dir);
  if (!s.exists || !s.error.empty()) made_ = MakeMissingFolders(dir);
}

void RemoveMadeFolders(const std::vector<std::string>& made) {
  for (auto it = made.rbegin(); it != made.rend(); ++it) RemoveEmptyFolder(*it);
}

}  // namespace dariza::pack
