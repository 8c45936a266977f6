// Starting tools on Windows: the program is found in PATH by this code (the
// current folder is never searched), named to CreateProcessW by its full
// path, and given a command line quoted the way the C runtime splits it.
// Its output goes to a file; its input is NUL, or a pipe with the secret.
#include "host/Process.h"

#include "host/FileIo.h"
#include "host/PackError.h"
#include "host/SignalCleanup.h"
#include "host/Wide.h"

namespace dariza::pack {

namespace {

// One argument quoted for CommandLineToArgvW and the C runtime.
std::wstring Quote(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') out.append(backslashes * 2 + 1, L'\\');
    else out.append(backslashes, L'\\');
    out += c;
    backslashes = 0;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

bool HasExtension(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  const size_t sep = name.find_last_of("\\/");
  return dot != std::string::npos && (sep == std::string::npos || dot > sep);
}

bool IsProgramFile(const std::string& path) {
  const PathState s = ExaminePath(path);
  return s.exists && s.regular && s.error.empty();
}

}  // namespace

std::string FindProgram(const std::string& name) {
  const std::string file = HasExtension(name) ? name : name + ".exe";
  if (file.find_first_of("\\/:") != std::string::npos) return IsProgramFile(file) ? file : "";
  DWORD n = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (n == 0) return "";
  std::wstring path(n, L'\0');
  n = GetEnvironmentVariableW(L"PATH", &path[0], n);
  path.resize(n);
  const std::string dirs = Utf8(path);
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t semi = dirs.find(';', start);
    if (semi == std::string::npos) semi = dirs.size();
    std::string dir = dirs.substr(start, semi - start);
    if (dir.size() >= 2 && dir.front() == '"' && dir.back() == '"') dir = dir.substr(1, dir.size() - 2);
    // Only absolute folders: a relative PATH entry would search the current folder.
    if (IsAbsolutePath(dir)) {
      const std::string candidate = JoinPath(dir, file);
      if (IsProgramFile(candidate)) return candidate;
    }
    start = semi + 1;
  }
  return "";
}

int RunTool(const std::vector<std::string>& args, const std::string& outputFile, const std::string& secret) {
  if (args.empty()) return -1;
  const std::string program = FindProgram(args[0]);
  if (program.empty()) return -1;
  std::wstring cmdline;
  for (const std::string& a : args) cmdline += (cmdline.empty() ? L"" : L" ") + Quote(Wide(a));

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  KernelHandle out(CreateFileW(WinPath(outputFile).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out) throw PackError("cannot create " + outputFile + ": " + LastError());
  KernelHandle in, feed;
  if (secret.empty()) {
    in.reset(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));
  } else {
    if (secret.size() > 4096) throw PackError("the password is longer than 4,096 bytes");
    HANDLE r = nullptr, w = nullptr;
    if (!CreatePipe(&r, &w, &inherit, 8192)) throw PackError("cannot make a pipe: " + LastError());
    in.reset(r);
    feed.reset(w);
    SetHandleInformation(feed.get(), HANDLE_FLAG_INHERIT, 0);
  }
  // Only these two handles go to the child.
  HANDLE handles[2] = {in.get(), out.get()};
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> list(size);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list.data());
  if (!InitializeProcThreadAttributeList(attrs, 1, 0, &size)) return -1;
  struct ListDone {
    LPPROC_THREAD_ATTRIBUTE_LIST a;
    ~ListDone() { DeleteProcThreadAttributeList(a); }
  } listDone{attrs};
  UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, sizeof handles, nullptr, nullptr);
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = in.get();
  si.StartupInfo.hStdOutput = out.get();
  si.StartupInfo.hStdError = out.get();
  si.lpAttributeList = attrs;
  PROCESS_INFORMATION pi{};
  KernelHandle process, thread;
  {
    // An interruption from here on ends the child before the work folder goes.
    SignalBlock block;
    if (!CreateProcessW(WinPath(program).c_str(), &cmdline[0], nullptr, nullptr, TRUE,
                        EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr,
                        &si.StartupInfo, &pi))
      return -1;
    process.reset(pi.hProcess);
    thread.reset(pi.hThread);
    SetChildToStop(reinterpret_cast<intptr_t>(process.get()));
  }
  struct ChildDone {
    ~ChildDone() { SetChildToStop(0); }
  } done;
  in.reset();
  out.reset();
  if (feed) {
    DWORD n = 0;
    WriteFile(feed.get(), secret.data(), DWORD(secret.size()), &n, nullptr);
    feed.reset();
  }
  WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 0;
  if (!GetExitCodeProcess(process.get(), &code)) return -1;
  return int(code);
}

}  // namespace dariza::pack
