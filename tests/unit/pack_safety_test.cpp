// The builder and inspector under a release engineer's mistakes and hostile
// packages: every case ends with a message naming the file and exit code 1,
// nothing that existed is replaced or written through, nothing is left
// behind, and nothing blocks (each test runs under an alarm) or crashes.
#include <gtest/gtest.h>

#include "skiplist.h"

#include <cstring>
#include <functional>
#include <map>
#include <tuple>

#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "core/Archive.h"
#include "core/ResBundle.h"
#include "core/Trailer.h"
#include "host/FileIo.h"
#include "pack_fixture.h"
#include "pack_host_fixture.h"
#include "package/PayloadDecoder.h"

using dariza::pack::ReadFileBytes;
using packtest::BuildFixture;
using packtest::Built;
using packtest::CliResult;
using packtest::Diff;
using packtest::Fixture;
using packtest::Pack;
using packtest::Snapshot;
using packtest::Take;
using packtest::WithArchive;
using packtest::WithTrailer;

namespace {

// `sign --input IN --output OUT` with an identity of this host's signer
// (PEM files for osslsigncode, a PKCS#12 file for signtool), whose files are
// checked as every input is; `cert` stands in for the certificate file.
std::vector<std::string> SignArgs(const std::string& in, const std::string& out, const std::string& cert,
                                  const std::string& key) {
#ifdef _WIN32
  (void)key;
  return {"sign", "--input", in, "--output", out, "--pkcs12", cert};
#else
  return {"sign", "--input", in, "--output", out, "--cert", cert, "--key", key};
#endif
}

#ifdef _WIN32
// Under Wine the test's own time limit (CTest's) ends a command that blocks.
struct Alarm {
  Alarm() {}
};
bool IsRoot() { return false; }
#else
// A command that blocks fails the test by SIGALRM instead of hanging the suite.
struct Alarm {
  Alarm() { alarm(60); }
  ~Alarm() { alarm(0); }
};
bool IsRoot() { return geteuid() == 0; }
#endif

// The process's peak memory so far, in KiB.
int64_t PeakKilobytes() {
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS c{};
  K32GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof c);
  return int64_t(c.PeakWorkingSetSize / 1024);
#else
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
#endif
}

// Incompressible bytes (xorshift), for payloads that compress slowly and to a large block.
std::vector<uint8_t> Noise(size_t size) {
  std::vector<uint8_t> noise(size);
  uint64_t x = 88172645463325252ull;
  for (uint8_t& b : noise) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    b = uint8_t(x);
  }
  return noise;
}

// Something at a path that is not a regular file, as the host has them:
// on POSIX a FIFO ('p'), a folder ('d'), a socket ('s') or, as root, a
// character device ('c'); on Windows a folder ('d'), a named pipe ('n',
// served by this process) or a device's name ('v'). `kind` is the builder's
// word for it.
struct Special {
  std::string path;
  std::string kind;
#ifdef _WIN32
  HANDLE pipe = INVALID_HANDLE_VALUE;
  ~Special() {
    if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
  }
#endif
};

void MakeSpecial(const std::string& path, char kind, Special& out) {
  out.path = path;
#ifdef _WIN32
  if (kind == 'd') {
    ASSERT_TRUE(packtest::MakeFolder(path)) << path;
    out.kind = "a folder";
  }
  if (kind == 'n') {
    static int serial = 0;
    out.path = "\\\\.\\pipe\\dariza-pack-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial);
    out.pipe = CreateNamedPipeW(packtest::W(out.path).c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 4096, 4096, 0,
                                nullptr);
    ASSERT_NE(out.pipe, INVALID_HANDLE_VALUE) << out.path;
    out.kind = "a device";
  }
  if (kind == 'v') {
    // A reserved device name stands for the device in every folder.
    out.path = path.substr(0, path.find_last_of("\\/") + 1) + "NUL";
    out.kind = "a device";
  }
#else
  if (kind == 'p') {
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
    out.kind = "a FIFO (named pipe)";
  }
  if (kind == 'c') {
    ASSERT_EQ(mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0) << path;
    out.kind = "a character device";
  }
  if (kind == 'd') {
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path;
    out.kind = "a folder";
  }
  if (kind == 's') {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof a.sun_path);
    std::strcpy(a.sun_path, path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << path;
    close(fd);
    out.kind = "a socket";
  }
#endif
}

// The special kinds to try: devices on POSIX only as root (as CI runs).
std::vector<char> SpecialKinds() {
#ifdef _WIN32
  return {'d', 'n', 'v'};
#else
  std::vector<char> k = {'p', 'd', 's'};
  if (IsRoot()) k.push_back('c');
  return k;
#endif
}
// The kind that stands for "not a file, and opening it could block".
#ifdef _WIN32
constexpr char kPipeKind = 'n';
#else
constexpr char kPipeKind = 'p';
#endif

void ExpectRefused(const CliResult& r, const std::string& message, const std::string& what) {
  EXPECT_EQ(r.code, 1) << what << ": " << r.out << r.err;
  EXPECT_NE((r.out + r.err).find(message), std::string::npos) << what << ": " << r.out << r.err;
}

// list, verify and extract of `pkg` each end with `message` and exit code 1;
// list and extract name the package, and no control byte reaches the terminal.
void ExpectInspectorsRefuse(const std::string& pkg, const std::string& outDir, const std::string& message,
                            const std::string& what) {
  for (const std::string cmd : {"list", "verify", "extract"}) {
    std::vector<std::string> args = {cmd, pkg};
    if (cmd == "extract") args.insert(args.end(), {"--output", outDir});
    auto r = Pack(args);
    ExpectRefused(r, message, cmd + ": " + what);
    if (cmd != "verify") {
      EXPECT_NE(r.err.find(pkg + ": "), std::string::npos) << cmd << ": " << r.err;
    }
    EXPECT_EQ((r.out + r.err).find('\x1B'), std::string::npos) << cmd << ": " << what;
  }
}

// Replaces the value of `option` in a command line, or appends the option.
std::vector<std::string> With(std::vector<std::string> args, const std::string& option, const std::string& value) {
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == option) {
      args[i + 1] = value;
      return args;
    }
  args.insert(args.end(), {option, value});
  return args;
}

}  // namespace

TEST(PackSafety, AnOutputThatIsAnInputIsRefusedInEverySpelling) {
  Alarm guard;
  Fixture fx;
  const std::string d = fx.dir.path();
  ASSERT_TRUE(packtest::MakeFolder(fx.dir.File("sub")));
  ASSERT_TRUE(packtest::MakeHardLink(fx.stub, fx.dir.File("hard.exe")));
  const bool links = packtest::MakeSymlink(fx.licence, fx.dir.File("soft.txt"));
  const std::string project = fx.dir.File("p.project");
  packtest::WriteText(project,
                      "stub = setup.exe\nfiles = files.txt\nresource-text = res.txt\n"
                      "reference-library = OstraRes.dll\nunsigned-tail = yes\noutput = p.project\n");
  const std::string lib = fx.dir.File("lib.dll");
  ASSERT_EQ(Pack({"library", "--resource-text", fx.text, "--reference-library", fx.ref, "--output", lib}).code, 0);
  ASSERT_EQ(Pack(fx.BuildArgs(fx.dir.File("bare.exe"), false)).code, 0);
  const std::string ico = fx.dir.File("app.ico");
  packtest::WriteText(ico, "an icon, never read once the output is refused");
  std::vector<std::string> iconArgs = fx.BuildArgs(ico);
  iconArgs.insert(iconArgs.end(), {"--icon", ico});

  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string input;  // the input the message names
  };
  const Case cases[] = {
      {"the stub, same path", fx.BuildArgs(fx.stub), fx.stub},
      {"the stub through /./", fx.BuildArgs(d + "/./setup.exe"), fx.stub},
      {"the stub through sub/..", fx.BuildArgs(d + "/sub/../setup.exe"), fx.stub},
      {"a hard link of the stub", fx.BuildArgs(fx.dir.File("hard.exe")), fx.stub},
      {"a symbolic link to the licence", fx.BuildArgs(fx.dir.File("soft.txt")), fx.licence},
      {"the file list", fx.BuildArgs(fx.list), fx.list},
      {"a payload source", fx.BuildArgs(fx.dir.File("big.bin")), fx.dir.File("big.bin")},
      {"the resource text", fx.BuildArgs(fx.text), fx.text},
      {"an image", fx.BuildArgs(fx.img2), fx.img2},
      {"the reference library", fx.BuildArgs(fx.ref), fx.ref},
      {"the icon", iconArgs, ico},
      {"a ready library",
       {"build", "--stub", fx.stub, "--files", fx.list, "--resource-library", lib, "--unsigned-tail", "--output", lib},
       lib},
      {"the project file", {"build", "--project", project}, project},
      {"library: the text",
       {"library", "--resource-text", fx.text, "--reference-library", fx.ref, "--output", d + "/./res.txt"},
       fx.text},
      {"sign: the input",
       SignArgs(fx.dir.File("bare.exe"), fx.dir.File("bare.exe"), fx.licence, fx.text),
       fx.dir.File("bare.exe")},
  };
  for (const Case& c : cases) {
    if (!links && c.input == fx.licence) continue;  // no symbolic link on this host
    const Snapshot before = Take(d);
    auto r = Pack(c.args);
    ExpectRefused(r, "is the same file as the input", c.what);
    EXPECT_NE(r.err.find(c.input), std::string::npos) << c.what << ": " << r.err;
    EXPECT_EQ(Diff(before, Take(d)), "") << c.what;
  }
  // Every other case ran; the one through a symbolic link could not.
  if (!links) DARIZA_SKIP("this host makes no symbolic links: the case of a link to the licence did not run");
}

TEST(PackSafety, AnOutputThatIsNotARegularFileIsLeftAsItIs) {
  Alarm guard;
  Fixture fx;
  const std::string d = fx.dir.path();
  ASSERT_EQ(Pack(fx.BuildArgs(fx.dir.File("bare.exe"), false)).code, 0);
  packtest::WriteText(fx.dir.File("other.txt"), "not an input");
  const bool links = packtest::MakeSymlink(fx.dir.File("other.txt"), fx.dir.File("link.exe"));
  for (char k : SpecialKinds()) {
    Special special;
    MakeSpecial(fx.dir.File(std::string("special-") + k), k, special);
    const std::string& out = special.path;
    const std::string& kind = special.kind;
    const std::vector<std::pair<std::string, std::vector<std::string>>> commands = {
        {"build", fx.BuildArgs(out)},
        {"library", {"library", "--resource-text", fx.text, "--reference-library", fx.ref, "--output", out}},
        {"sign", SignArgs(fx.dir.File("bare.exe"), out, fx.licence, fx.text)},
    };
    for (const auto& [what, args] : commands) {
      const Snapshot before = Take(d);
      ExpectRefused(Pack(args), "output " + out + " is " + kind + ", not a regular file; it is left as it is",
                    what + " to " + kind);
      EXPECT_EQ(Diff(before, Take(d)), "") << what << " to " << kind;
    }
    if (k != 'd') {
      const Snapshot before = Take(d);
      ExpectRefused(Pack({"extract", fx.dir.File("bare.exe"), "--output", out}),
                    "output folder " + out + " is " + kind + ", not a folder", "extract into " + kind);
      EXPECT_EQ(Diff(before, Take(d)), "") << "extract into " << kind;
    }
  }
  if (links) {  // (a host that makes no symbolic links has none to refuse)
    const Snapshot before = Take(d);
    ExpectRefused(Pack(fx.BuildArgs(fx.dir.File("link.exe"))), "is a symbolic link; it is left as it is", "link");
    EXPECT_EQ(Diff(before, Take(d)), "");
  } else {
    DARIZA_SKIP("this host makes no symbolic links: the case of a link as the output did not run");
  }
}

#ifdef _WIN32
TEST(PackSafety, AnInterruptedBuildLeavesNoTemporaryFile) {
  Fixture fx;
  // Enough incompressible data that the build is still compressing when the event comes.
  packtest::WriteBytes(fx.dir.File("noise.bin"), Noise(48u << 20));
  packtest::WriteText(fx.list, "noise.bin\t$setupdir\\noise.bin\n");
  const std::string out = fx.dir.File("out.exe");
  packtest::WriteText(out, "the previous build");
  const Snapshot before = Take(fx.dir.path());
  // This test program again, in a process group of its own, running the
  // build (PackSafetyChild below); Ctrl+Break goes to that group only.
  std::string args;
  for (const std::string& a : fx.BuildArgs(out)) args += a + "\n";
  packtest::SetEnv("DARIZA_CHILD_BUILD", args);
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring cmd = L"\"" + std::wstring(self) + L"\" --gtest_filter=PackSafetyChild.* --gtest_also_run_disabled_tests";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(self, &cmd[0], nullptr, nullptr, FALSE, CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &si,
                             &pi));
  packtest::UnsetEnv("DARIZA_CHILD_BUILD");
  CloseHandle(pi.hThread);
  bool seen = false;
  for (int i = 0; i < 20000 && !seen; ++i) {
    for (const auto& [name, info] : Take(fx.dir.path()))
      if (name.rfind(".out.exe.", 0) == 0) seen = true;
    if (!seen) Sleep(1);
  }
  EXPECT_TRUE(seen) << "no temporary output appeared";
  const bool sent = GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, pi.dwProcessId) != 0;
  const DWORD waited = WaitForSingleObject(pi.hProcess, sent ? 60000 : 0);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  if (waited != WAIT_OBJECT_0) {
    TerminateProcess(pi.hProcess, 1);
    WaitForSingleObject(pi.hProcess, 10000);
  }
  CloseHandle(pi.hProcess);
  if (!sent || waited != WAIT_OBJECT_0)
    DARIZA_SKIP("this console delivers no Ctrl+Break to another process group (error " + std::to_string(GetLastError()) + ")");
  EXPECT_EQ(code, DWORD(STATUS_CONTROL_C_EXIT));
  EXPECT_EQ(Diff(before, Take(fx.dir.path())), "");
  EXPECT_EQ(dariza::pack::ReadFileText(out), "the previous build");
}

// The build an interruption test starts in a process of its own.
TEST(PackSafetyChild, DISABLED_BuildsWhenAsked) {
  wchar_t buf[8192];
  const DWORD n = GetEnvironmentVariableW(L"DARIZA_CHILD_BUILD", buf, 8192);
  if (n == 0 || n >= 8192) GTEST_SKIP() << "only run by AnInterruptedBuildLeavesNoTemporaryFile";
  std::vector<std::string> args;
  std::string all = packtest::U(std::wstring(buf, n));
  for (size_t at = 0; at < all.size();) {
    size_t nl = all.find('\n', at);
    args.push_back(all.substr(at, nl - at));
    at = nl + 1;
  }
  EXPECT_EQ(Pack(args).code, 0);
}

#else
TEST(PackSafety, AnInterruptedBuildLeavesNoTemporaryFile) {
  Alarm guard;
  Fixture fx;
  // Enough incompressible data that the build is still compressing when the signal comes.
  packtest::WriteBytes(fx.dir.File("noise.bin"), Noise(48u << 20));
  packtest::WriteText(fx.list, "noise.bin\t$setupdir\\noise.bin\n");
  const std::string out = fx.dir.File("out.exe");
  packtest::WriteText(out, "the previous build");
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    const Snapshot before = Take(fx.dir.path());
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      alarm(120);
      // The default action, as a shell gives a command it starts (SIGHUP may be ignored here).
      signal(sig, SIG_DFL);
      _exit(Pack(fx.BuildArgs(out)).code == 0 ? 0 : 3);
    }
    bool seen = false;
    for (int i = 0; i < 20000 && !seen; ++i) {
      for (const auto& [name, info] : Take(fx.dir.path()))
        if (name.rfind(".out.exe.", 0) == 0) seen = true;
      if (!seen) usleep(1000);
    }
    EXPECT_TRUE(seen) << "no temporary output appeared";
    kill(child, sig);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "signal " << sig << ", status " << status;
    EXPECT_EQ(Diff(before, Take(fx.dir.path())), "") << "signal " << sig;
    EXPECT_EQ(dariza::pack::ReadFileText(out), "the previous build");
  }
}

#endif

TEST(PackSafety, InputsThatAreNotRegularFilesAreRefusedWithoutBeingRead) {
  Alarm guard;
  Fixture fx;
  const std::string d = fx.dir.path();
  ASSERT_EQ(Pack(fx.BuildArgs(fx.dir.File("bare.exe"), false)).code, 0);
  Special pipe;
  MakeSpecial(fx.dir.File("pipe"), kPipeKind, pipe);
  const std::string& fifo = pipe.path;
  const std::string out = fx.dir.File("o.exe");
  const std::string x = fx.dir.File("x");
  const std::string sign = "sign";
  const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
      {"stub", With(fx.BuildArgs(out), "--stub", fifo)},
      {"file list", With(fx.BuildArgs(out), "--files", fifo)},
      {"resource text", With(fx.BuildArgs(out), "--resource-text", fifo)},
      {"image", With(fx.BuildArgs(out), "--image", "extra.bmp=" + fifo)},
      {"reference library", With(fx.BuildArgs(out), "--reference-library", fifo)},
      {"licence", With(fx.BuildArgs(out), "--licence", fifo)},
      {"project file", {"build", "--project", fifo}},
      {"list", {"list", fifo}},
      {"verify", {"verify", fifo}},
      {"extract", {"extract", fifo, "--output", x}},
      {"sign input", SignArgs(fifo, out, fx.licence, fx.text)},
      {"sign certificate", SignArgs(fx.dir.File("bare.exe"), out, fifo, fx.text)},
      {"library text", {"library", "--resource-text", fifo, "--reference-library", fx.ref, "--output", out}},
  };
  for (const auto& [what, args] : cases) {
    const Snapshot before = Take(d);
    ExpectRefused(Pack(args), fifo + " is " + pipe.kind + ", not a regular file", what);
    EXPECT_EQ(Diff(before, Take(d)), "") << what;
  }
  // A source in the list, with its line; a folder and (as root) a device as the stub.
  packtest::WriteText(fx.list, "a.txt\t$setupdir\\a.txt\n" + fifo + "\t$setupdir\\pipe\n");
  ExpectRefused(Pack(fx.BuildArgs(out)), "files.txt:2: source file " + fifo + " is " + pipe.kind, "source");
  packtest::WriteText(fx.list, "a.txt\t$setupdir\\a.txt\n");
  ExpectRefused(Pack(With(fx.BuildArgs(out), "--stub", d)), d + " is a folder, not a regular file", "folder");
  if (IsRoot()) {
    Special device;
    MakeSpecial(fx.dir.File("null"), 'c', device);
    ExpectRefused(Pack(With(fx.BuildArgs(out), "--stub", device.path)), "is a character device", "device");
  }
  EXPECT_EQ(dariza::pack::RegularFileSize(out), -1);
}

TEST(PackSafety, TargetsWindowsCannotCreateOrOutsideTheProductAreRefused) {
  Alarm guard;
  Fixture fx;
  const std::string out = fx.dir.File("o.exe");
  struct Case {
    const char* target;
    const char* message;  // after "files.txt:2: "
    bool allowedOutside;  // accepted with --allow-outside-targets
  };
  const Case cases[] = {
      {"$setupdir\\sub\\", "target ends in '\\': an empty file name", false},
      {"$setupdir\\a\\\\b", "target has an empty folder name", false},
      {"$setupdir\\a<b", "holds '<', which Windows does not allow", false},
      {"$setupdir\\a>b", "holds '>'", false},
      {"$setupdir\\a\"b", "holds '\"'", false},
      {"$setupdir\\a/b", "holds '/'", false},
      {"$setupdir\\a|b", "holds '|'", false},
      {"$setupdir\\a?b", "holds '?'", false},
      {"$setupdir\\a*b", "holds '*'", false},
      {"$setupdir\\a:stream", "holds ':'", false},
      {"$setupdir\\x$windows", "holds ':'", false},  // a placeholder inside a name brings a drive
      {"$setupdir\\readme.", "ends with a dot, which Windows drops", false},
      {"$setupdir\\readme ", "ends with a blank, which Windows drops", false},
      {"$setupdir\\sub.\\a", "'sub.' ends with a dot", false},
      {"$setupdir\\CON", "is the reserved device name CON", false},
      {"$setupdir\\nul.txt", "is the reserved device name nul", false},
      {"$windows\\Com1.log", "is the reserved device name Com1", false},
      {"$setupdir\\LPT9\\x", "is the reserved device name LPT9", false},
      {"readme.txt", "target has no folder part, so the installer skips it", false},
      {"sub\\readme.txt", "target is a relative path", false},
      {"C:\\Windows\\evil.dll", "target lies outside the folders of \"$setupdir\" and \"$windows\"", true},
      {"\\\\server\\share\\evil.dll", "target lies outside the folders", true},
      {"$setupdir\\..\\evil.dll", "target lies outside the folders", true},
      {"$setupdirX\\evil.dll", "target lies outside the folders", true},
  };
  for (const Case& c : cases) {
    packtest::WriteText(fx.list, std::string("a.txt\t$setupdir\\a.txt\nc.ini\t") + c.target + "\n");
    const Snapshot before = Take(fx.dir.path());
    auto r = Pack(fx.BuildArgs(out));
    ExpectRefused(r, c.message, c.target);
    EXPECT_NE(r.err.find("files.txt:2: target"), std::string::npos) << r.err;
    EXPECT_EQ(Diff(before, Take(fx.dir.path())), "") << c.target;
    auto args = fx.BuildArgs(out);
    args.push_back("--allow-outside-targets");
    auto allowed = Pack(args);
    EXPECT_EQ(allowed.code, c.allowedOutside ? 0 : 1) << c.target << " with the switch: " << allowed.err;
    if (c.allowedOutside) {
      // verify accepts what the switch allowed: the installer writes it where it says.
      EXPECT_EQ(Pack({"verify", out}).code, 0) << c.target;
      packtest::RemoveEntry(out);
    }
  }
}

TEST(PackSafety, CraftedTrailerFieldsFailListVerifyAndExtractWithTheirField) {
  Alarm guard;
  Fixture fx;
  Built b = BuildFixture(fx);
  using T = dariza::PackageTrailer;
  const int32_t end = int32_t(b.file.size()) - 6556;  // the trailer's offset
  struct Case {
    const char* what;
    std::function<void(T&)> edit;
    std::string message;
  };
  const Case cases[] = {
      {"PayloadOffset negative", [](T& t) { t.PayloadOffset = -1000; }, "PayloadOffset -1000 is negative"},
      {"PayloadOffset past the end", [&](T& t) { t.PayloadOffset = end; }, "PayloadOffset " + std::to_string(end)},
      {"PayloadSize below the header", [](T& t) { t.PayloadSize = 12; }, "PayloadSize 12 is below 13"},
      {"PayloadSize negative", [](T& t) { t.PayloadSize = -5; }, "PayloadSize -5 is below 13"},
      {"PayloadSize past the end", [&](T& t) { t.PayloadSize = end; }, "reaches past " + std::to_string(end)},
      {"payload sum overflowing 32 bits", [](T& t) { t.PayloadOffset = t.PayloadSize = 0x7FFFFFF0; },
       "PayloadOffset 2147483632 + PayloadSize 2147483632 = 4294967264 reaches past"},
      {"UnpackedSize below the directory", [](T& t) { t.UnpackedSize = 4607; }, "UnpackedSize 4607 is below 4608"},
      {"UnpackedSize negative", [](T& t) { t.UnpackedSize = -1; }, "UnpackedSize -1 is below 4608"},
      {"UnpackedSize 2 GiB", [](T& t) { t.UnpackedSize = 0x7FFFFFFF; },
       "payload header records " + std::to_string(b.t.UnpackedSize) + " unpacked bytes, the trailer 2147483647"},
      {"UnpackedSize smaller than the data", [](T& t) { t.UnpackedSize -= 4096; }, "payload header records"},
      {"TextOffset negative", [](T& t) { t.TextOffset = -1; }, "TextOffset -1 is negative"},
      {"TextLength past the end", [](T& t) { t.TextLength = 0x7FFFFFFF; }, "TextLength 2147483647"},
      {"licence overlapping the payload", [&](T& t) { t.TextOffset = t.PayloadOffset; },
       "payload block and licence text overlap"},
      {"LibraryOffset negative", [](T& t) { t.LibraryOffset = INT32_MIN; }, "LibraryOffset -2147483648 is negative"},
      {"library sum overflowing 32 bits", [](T& t) { t.LibraryOffset = t.LibrarySize = 0x7FFFFFFF; },
       "LibraryOffset 2147483647 + LibrarySize 2147483647"},
      {"library overlapping the payload", [](T& t) { t.LibraryOffset -= 20; },
       "payload block and resource library overlap"},
  };
  const std::string pkg = fx.dir.File("crafted.exe");
  const std::string x = fx.dir.File("x");
  for (const Case& c : cases) {
    packtest::WriteBytes(pkg, WithTrailer(b, c.edit));
    const Snapshot before = Take(fx.dir.path());
    ExpectInspectorsRefuse(pkg, x, c.message, c.what);
    EXPECT_EQ(Diff(before, Take(fx.dir.path())), "") << c.what;
  }
}

TEST(PackSafety, CraftedDirectoryEntriesFailListVerifyAndExtract) {
  Alarm guard;
  Fixture fx;
  Built b = BuildFixture(fx);
  const size_t dir = b.archive.size() - dariza::kDirectorySize;
  const auto entries = dariza::DecodeDirectory(b.archive.data() + dir);
  using E = std::vector<dariza::ArchiveEntry>;
  struct Case {
    const char* what;
    std::function<void(E&)> edit;
    std::string message;
  };
  const Case cases[] = {
      {"negative offset", [](E& e) { e[1].offset = -64; }, "offset -64 is negative"},
      {"negative size", [](E& e) { e[2].size = -5; }, "size -5 is negative"},
      {"past the data", [](E& e) { e[2].size += 10; }, "reaches past 300008"},
      {"sum overflowing 32 bits", [](E& e) { e[3].offset = e[3].size = 0x7FFFFFFF; },
       "offset 2147483647 + size 2147483647 reaches past"},
      {"overlapping the entry before", [](E& e) { e[3].offset -= 1; }, "overlaps the previous entry"},
      {"an escape byte in a name", [](E& e) { e[0].name[2] = '\x1B'; }, "byte 0x1B"},
  };
  const std::string pkg = fx.dir.File("crafted.exe");
  const std::string x = fx.dir.File("x");
  for (const Case& c : cases) {
    E edited = entries;
    c.edit(edited);
    auto archive = b.archive;
    dariza::EncodeDirectory(edited, archive.data() + dir);
    packtest::WriteBytes(pkg, WithArchive(b, archive));
    const Snapshot before = Take(fx.dir.path());
    ExpectInspectorsRefuse(pkg, x, c.message, c.what);
    EXPECT_EQ(Diff(before, Take(fx.dir.path())), "") << c.what;
  }
}

TEST(PackSafety, AForgedUnpackedSizeCostsNoMoreMemoryThanThePayloadCanGive) {
  Alarm guard;
  Fixture fx;
  // Incompressible bytes make a payload block whose ceiling is past a gigabyte.
  packtest::WriteBytes(fx.dir.File("noise.bin"), Noise(256u << 10));
  packtest::WriteText(fx.list, "noise.bin\t$setupdir\\noise.bin\n");
  Built b = BuildFixture(fx);
  // Just below what the payload block could at most decode to: the claim
  // passes the cheap check, so only the decoder's growth keeps memory down.
  const uint64_t ceiling = dariza::pack::MaxLzmaOutput(uint64_t(b.t.PayloadSize) - 13);
  const uint64_t claim = std::min<uint64_t>(ceiling - 1, 0x7FFFFFFF);
  ASSERT_GT(claim, uint64_t(1) << 30);
  auto forged = WithTrailer(b, [&](dariza::PackageTrailer& t) { t.UnpackedSize = int32_t(claim); });
  // The header records the unpacked size too; make it agree, so the decoder is reached.
  for (int i = 0; i < 8; ++i) forged[size_t(b.t.PayloadOffset) + 5 + i] = uint8_t(claim >> (8 * i));
  const std::string pkg = fx.dir.File("forged.exe");
  packtest::WriteBytes(pkg, packtest::Redigested(forged));
  const int64_t before = PeakKilobytes();
  auto r = Pack({"verify", pkg});
  const int64_t after = PeakKilobytes();
  ExpectRefused(r, "the payload data end after " + std::to_string(b.t.UnpackedSize), "forged size");
  EXPECT_LT(after - before, 64 * 1024) << "kilobytes of peak memory added by verify";

  // A claim past the most LZMA can give fails before any decoding. The
  // bound as documented: 7,168 bytes per compressed byte, plus 4,096.
  EXPECT_EQ(dariza::pack::MaxLzmaOutput(0), 4096u);
  EXPECT_EQ(dariza::pack::MaxLzmaOutput(1), 11264u);
  EXPECT_EQ(dariza::pack::MaxLzmaOutput(100), 720896u);
  std::vector<uint8_t> unpacked;
  const std::vector<uint8_t> some(100, 0x5A);
  EXPECT_EQ(dariza::pack::DecodePayloadBlock(some.data(), some.size(), 720897, unpacked),
            "UnpackedSize 720897 is more than a payload of 100 compressed bytes can decode to (at most 720896)");
}

TEST(PackSafety, AHighlyCompressiblePayloadIsWithinTheBound) {
  Alarm guard;
  Fixture fx;
  // Silence: 16 MiB of zero bytes, as compressible as a payload gets.
  packtest::WriteBytes(fx.dir.File("silence.wav"), std::vector<uint8_t>(16u << 20, 0));
  packtest::WriteText(fx.list, "silence.wav\t$setupdir\\silence.wav\n");
  Built b = BuildFixture(fx);
  const uint64_t compressed = uint64_t(b.t.PayloadSize) - 13;
  // Far past what ordinary data compresses to, and still inside the bound.
  EXPECT_GT(uint64_t(b.t.UnpackedSize), 1000 * compressed);
  EXPECT_LE(uint64_t(b.t.UnpackedSize), compressed * 7168 + 4096);
  auto r = Pack({"verify", fx.dir.File("good.exe")});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  const std::string x = fx.dir.File("x");
  ASSERT_EQ(Pack({"extract", fx.dir.File("good.exe"), "--output", x}).code, 0);
  EXPECT_EQ(dariza::pack::RegularFileSize(x + "/setupdir/silence.wav"), int64_t(16) << 20);
}

TEST(PackSafety, ExtractNeverOpensWhatItFindsAtATarget) {
  Alarm guard;
  Fixture fx;
  const std::string pkg = fx.dir.File("good.exe");
  ASSERT_EQ(Pack(fx.BuildArgs(pkg)).code, 0);
  const std::string x = fx.dir.File("x");
  ASSERT_TRUE(packtest::MakeFolder(x));
  ASSERT_TRUE(packtest::MakeFolder(x + "/setupdir"));
#ifdef _WIN32
  // Devices and pipes are names, not entries of a folder: what can stand at
  // a target is a folder or a link.
  const std::vector<char> targetKinds = {'d'};
#else
  const std::vector<char> targetKinds = SpecialKinds();
#endif
  for (char k : targetKinds) {
    const std::string target = x + "/setupdir/a.txt";
    Special special;
    MakeSpecial(target, k, special);
    const Snapshot before = Take(fx.dir.path());
    auto r = Pack({"extract", pkg, "--output", x});
    // The target as this host spells a path.
    ExpectRefused(r, "slot 0: " + dariza::pack::NormalPath("setupdir/a.txt") + ": exists as " + special.kind,
                  std::string("a ") + k + " at a target");
    EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
    EXPECT_EQ(Diff(before, Take(fx.dir.path())), "") << k;
    if (k == 'd')
      packtest::RemoveFolder(target);
    else
      packtest::RemoveEntry(target);
  }
  // A link at a target, and a folder on the way that is a link.
  const std::string elsewhere = fx.dir.File("elsewhere");
  ASSERT_TRUE(packtest::MakeFolder(elsewhere));
  const bool links = packtest::MakeSymlink(fx.licence, x + "/setupdir/a.txt");
  if (links) {
    const Snapshot before = Take(fx.dir.path());
    ExpectRefused(Pack({"extract", pkg, "--output", x}), dariza::pack::NormalPath("setupdir/a.txt") + ": exists as a symbolic link", "link target");
    EXPECT_EQ(Diff(before, Take(fx.dir.path())), "");
    packtest::RemoveEntry(x + "/setupdir/a.txt");
    ASSERT_TRUE(packtest::MakeSymlink(elsewhere, x + "/windows", true));
    ExpectRefused(Pack({"extract", pkg, "--output", x}), "windows exists as a symbolic link, not a folder", "link");
    packtest::RemoveEntry(x + "/windows");
  }
#ifndef _WIN32
  Special fifo;
  MakeSpecial(x + "/windows", 'p', fifo);
  ExpectRefused(Pack({"extract", pkg, "--output", x}), "windows exists as a FIFO (named pipe), not a folder", "fifo");
  unlink((x + "/windows").c_str());
#endif
  // The package itself at a target.
  packtest::WriteText(fx.list, "a.txt\t$setupdir\\good.exe\n");
  ASSERT_EQ(Pack(fx.BuildArgs(fx.dir.File("self.exe"))).code, 0);
  const std::string inside = x + "/setupdir/good.exe";
  ASSERT_TRUE(packtest::MoveEntry(fx.dir.File("self.exe"), inside));
  const auto bytes = ReadFileBytes(inside);
  ExpectRefused(Pack({"extract", inside, "--output", x}), dariza::pack::NormalPath("setupdir/good.exe") + ": is the package file itself", "self");
  EXPECT_EQ(ReadFileBytes(inside), bytes);
  // A regular file already there is replaced by a new one, not written through.
  const std::string kept = fx.dir.File("kept.txt");
  packtest::WriteText(kept, "another name of the same file");
  packtest::RemoveEntry(inside);
  ASSERT_TRUE(packtest::MakeHardLink(kept, x + "/setupdir/a.txt"));
  ASSERT_EQ(Pack({"extract", pkg, "--output", x}).code, 0);
  EXPECT_EQ(dariza::pack::ReadFileText(x + "/setupdir/a.txt"), "hello");
  EXPECT_EQ(dariza::pack::ReadFileText(kept), "another name of the same file");
  if (!links) DARIZA_SKIP("this host makes no symbolic links: the cases of a link at a target and on the way did not run");
}

TEST(PackSafety, ALibraryTheInstallerCannotUseFailsBuildAndVerify) {
  Alarm guard;
  Fixture fx;
  Built b = BuildFixture(fx);
  const std::string out = fx.dir.File("o.exe");
  auto library = [&](const std::vector<uint8_t>& dll, const std::string& text) {
    dariza::ResBundle bundle;
    bundle.text = text;
    auto bytes = dll;
    auto enc = dariza::EncodeResBundle(bundle);
    bytes.insert(bytes.end(), enc.begin(), enc.end());
    return bytes;
  };
  const std::string good = "name=Demo\r\nsetupdir=$pf\\Demo\r\n";
  struct Case {
    const char* what;
    std::vector<uint8_t> dll;
    std::string text;
    std::string buildMessage;  // after the text's file name (and line)
    std::string verifyMessage;
  };
  const std::vector<Case> cases = {
      {"no folder", packtest::MakeResDll(), "name=Demo\r\n", ": the resource text has no installation folder",
       "resource library block: the resource text has no installation folder"},
      {"an empty folder", packtest::MakeResDll(), "name=Demo\r\nsetupdir=\r\n",
       ":2: the resource text has no installation folder", "resource text line 2: the resource text has no"},
      {"a relative folder", packtest::MakeResDll(), "name=Demo\r\n[setup]\r\nsetupdir=Demo\r\n",
       ":3: the installation folder \"setupdir=Demo\" is not an absolute path", "line 3: the installation folder"},
      {"the root of the current drive", packtest::MakeResDll(), "name=Demo\r\nsetupdir=\\Demo\r\n",
       ":2: the installation folder \"setupdir=\\Demo\" is not an absolute path", "is not an absolute path"},
      {"no product name", packtest::MakeResDll(), "setupdir=$pf\\Demo\r\n", ": the resource text names no product",
       "names no product"},
      {"a value past 1,023 characters", packtest::MakeResDll(), good + " setup_DirError=" + std::string(1024, 'x'),
       ":3: the value of ' setup_DirError' has 1024 characters", "the library serves at most 1,023"},
      {"a zero byte", packtest::MakeResDll(), good + std::string("x=\0", 3), ":3: the resource text holds a zero byte",
       "holds a zero byte"},
      {"a DLL without the entries", packtest::MakePe(true), good, "a DLL without the resource library's entry points",
       "a DLL without the resource library's entry points"},
      {"a DLL lacking one entry",
       packtest::MakePe(true, {"OstraResInit", "OstraResFree", "GetResString", "GetResImage"}), good,
       "a DLL that does not export GetResStrings, so the installer does not bind it", "does not export GetResStrings"},
      {"a program, not a DLL", packtest::MakePe(false, packtest::kLibraryEntries), good, "a PE file but not a DLL",
       "a PE file but not a DLL"},
  };
  for (const Case& c : cases) {
    // build with the text and this reference library, and with the ready library.
    packtest::WriteText(fx.text, c.text);
    packtest::WriteBytes(fx.ref, c.dll);
    const bool textFault = c.buildMessage[0] == ':';
    ExpectRefused(Pack(fx.BuildArgs(out)), textFault ? fx.text + c.buildMessage : fx.ref + ": " + c.buildMessage,
                  c.what);
    const std::vector<uint8_t> lib = library(c.dll, c.text);
    packtest::WriteBytes(fx.dir.File("ready.dll"), lib);
    ExpectRefused(Pack({"build", "--stub", fx.stub, "--files", fx.list, "--resource-library", fx.dir.File("ready.dll"),
                        "--unsigned-tail", "--output", out}),
                  fx.dir.File("ready.dll") + ": ", c.what);
    EXPECT_EQ(dariza::pack::RegularFileSize(out), -1) << c.what;
    // Forced into a package, verify fails it.
    packtest::WriteBytes(fx.dir.File("forced.exe"), WithArchive(b, b.archive, &lib));
    auto v = Pack({"verify", fx.dir.File("forced.exe")});
    ExpectRefused(v, "FAILED: ", c.what);
    EXPECT_NE(v.out.find(c.verifyMessage), std::string::npos) << c.what << ": " << v.out;
  }
  // No library block at all.
  packtest::WriteBytes(fx.dir.File("forced.exe"), WithTrailer(b, [](dariza::PackageTrailer& t) { t.LibrarySize = 0; }));
  ExpectRefused(Pack({"verify", fx.dir.File("forced.exe")}),
                "FAILED: the trailer records no resource library (LibrarySize 0); the installer ends with exit code 1",
                "no library");
}
