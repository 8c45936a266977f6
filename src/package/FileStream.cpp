// File access with the installer's stream error messages; see FileStream.h.
#include "package/FileStream.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "context/StepLog.h"
#include "core/InstallError.h"

namespace dariza {

namespace {

KernelHandle CreateForWrite(const std::string& path, DWORD disposition) {
  return KernelHandle(
      CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

void DeleteForFresh(const std::string& path) {
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileA(path.c_str());
}

}  // namespace

FileStream FileStream::TryOpenRead(const std::string& path) {
  KernelHandle h(
      CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  const unsigned long error = h ? 0 : GetLastError();
  return FileStream(std::move(h), path, error);
}

FileStream FileStream::OpenRead(const std::string& path) {
  FileStream f = TryOpenRead(path);
  if (!f.IsOpen()) {
    LogF("file %s not opened for reading: error %s", path.c_str(), LogError(f.OpenError()).c_str());
    throw InstallError(MsgCannotOpenFile(path));
  }
  return f;
}

FileStream FileStream::TryCreateTruncate(const std::string& path) {
  KernelHandle h = CreateForWrite(path, CREATE_ALWAYS);
  const unsigned long error = h ? 0 : GetLastError();
  return FileStream(std::move(h), path, error);
}

FileStream FileStream::CreateTruncate(const std::string& path) {
  FileStream f = TryCreateTruncate(path);
  if (!f.IsOpen()) {
    LogF("file %s not created: error %s", path.c_str(), LogError(f.OpenError()).c_str());
    throw InstallError(MsgCannotCreateFile(path));
  }
  return f;
}

FileStream FileStream::TryCreateFresh(const std::string& path) {
  DeleteForFresh(path);
  // CREATE_NEW: when the old file could not be deleted, it is not reused.
  KernelHandle h = CreateForWrite(path, CREATE_NEW);
  const unsigned long error = h ? 0 : GetLastError();
  return FileStream(std::move(h), path, error);
}

FileStream FileStream::CreateFresh(const std::string& path) {
  FileStream f = TryCreateFresh(path);
  if (!f.IsOpen()) {
    LogF("file %s not created: error %s", path.c_str(), LogError(f.OpenError()).c_str());
    throw InstallError(MsgCannotCreateFile(path));
  }
  return f;
}

int64_t FileStream::Size() const {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(h_.get(), &size)) throw InstallError(kStreamReadError);
  return size.QuadPart;
}

FileStream FileStream::TryOpenOrCreate(const std::string& path, bool& existed) {
  KernelHandle h(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                             nullptr));
  const DWORD err = GetLastError();  // ERROR_ALREADY_EXISTS: opened, not created
  existed = h && err == ERROR_ALREADY_EXISTS;
  const unsigned long error = h ? 0 : err;
  return FileStream(std::move(h), path, error);
}

void FileStream::Truncate() {
  if (!SetEndOfFile(h_.get())) {
    LogF("cutting %s failed: error %s", path_.c_str(), LogError(GetLastError()).c_str());
    throw InstallError(kStreamWriteError);
  }
}

void FileStream::Seek(int64_t position) {
  LARGE_INTEGER pos;
  pos.QuadPart = position;
  if (position < 0 || !SetFilePointerEx(h_.get(), pos, nullptr, FILE_BEGIN)) throw InstallError(kStreamReadError);
}

void FileStream::ReadExact(void* buf, size_t n) {
  auto* p = static_cast<uint8_t*>(buf);
  while (n > 0) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(n, 1u << 30));
    DWORD got = 0;
    const BOOL ok = ReadFile(h_.get(), p, chunk, &got, nullptr);
    if (!ok || got == 0) {
      LogF("reading %s failed: %s%s", path_.c_str(), ok ? "end of file" : "error ",
           ok ? "" : LogError(GetLastError()).c_str());
      throw InstallError(kStreamReadError);
    }
    p += got;
    n -= got;
  }
}

void FileStream::WriteAll(const void* buf, size_t n) {
  auto* p = static_cast<const uint8_t*>(buf);
  while (n > 0) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(n, 1u << 30));
    DWORD put = 0;
    if (!WriteFile(h_.get(), p, chunk, &put, nullptr) || put == 0) {
      LogF("writing %s failed: error %s", path_.c_str(), LogError(GetLastError()).c_str());
      throw InstallError(kStreamWriteError);
    }
    p += put;
    n -= put;
  }
}

void FileStream::CopyFrom(FileStream& src, int64_t n, ImageProbe* probe) {
  constexpr size_t kChunk = 1 << 20;
  std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(n, kChunk)));
  while (n > 0) {
    size_t step = static_cast<size_t>(std::min<int64_t>(n, kChunk));
    src.ReadExact(buf.data(), step);
    WriteAll(buf.data(), step);
    if (probe) probe->Feed(buf.data(), step);
    n -= static_cast<int64_t>(step);
  }
}

}  // namespace dariza
