// The installer's own file behind one handle; see InstallerFile.h.
#include "package/InstallerFile.h"

#include "context/StepLog.h"
#include "core/InstallError.h"

namespace dariza {

namespace {

struct Held {
  FileStream file;
  std::string path;
  unsigned long error = 0;
};

Held& State() {
  static Held held;
  return held;
}

}  // namespace

void OpenInstallerFile(const std::string& path) {
  Held& h = State();
  h.path = path;
  h.file = FileStream::TryOpenRead(path);
  h.error = h.file.OpenError();
  if (h.file.IsOpen())
    LogF("installer file %s held open for reading, shared for reading only, until the run ends", path.c_str());
  else
    LogF("installer file %s not opened for reading: error %s", path.c_str(), LogError(h.error).c_str());
}

FileStream& InstallerFile() {
  Held& h = State();
  if (!h.file.IsOpen()) throw InstallError(MsgCannotOpenFile(h.path));
  return h.file;
}

}  // namespace dariza
