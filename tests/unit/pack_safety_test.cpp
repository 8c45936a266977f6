// The builder and inspector under a release engineer's mistakes and hostile
// packages: every case ends with a message naming the file and exit code 1,
// nothing that existed is replaced or written through, nothing is left
// behind, and nothing blocks (each test runs under an alarm) or crashes.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>
#include <tuple>

#include "core/Archive.h"
#include "core/ResBundle.h"
#include "core/Trailer.h"
#include "host/FileIo.h"
#include "pack_fixture.h"
#include "package/PayloadDecoder.h"

using dariza::pack::ReadFileBytes;
using packtest::BuildFixture;
using packtest::Built;
using packtest::CliResult;
using packtest::Fixture;
using packtest::Pack;
using packtest::WithArchive;
using packtest::WithTrailer;

namespace {

// A command that blocks fails the test by SIGALRM instead of hanging the suite.
struct Alarm {
  Alarm() { alarm(60); }
  ~Alarm() { alarm(0); }
};

// Every entry below `dir` (not following links) with what would show a
// replacement or a write: inode, type, size, modification time.
using Snapshot = std::map<std::string, std::tuple<ino_t, mode_t, off_t, int64_t>>;
void Walk(const std::string& dir, const std::string& rel, Snapshot& out) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (lstat((dir + "/" + name).c_str(), &st) != 0) continue;
    out[rel + name] = {st.st_ino, st.st_mode, st.st_size, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    if (S_ISDIR(st.st_mode)) Walk(dir + "/" + name, rel + name + "/", out);
  }
  closedir(d);
}
Snapshot Take(const std::string& dir) {
  Snapshot s;
  Walk(dir, "", s);
  return s;
}

std::string Diff(const Snapshot& before, const Snapshot& after) {
  std::string d;
  for (const auto& [k, v] : after)
    if (!before.count(k))
      d += " new:" + k;
    else if (before.at(k) != v)
      d += " changed:" + k;
  for (const auto& [k, v] : before)
    if (!after.count(k)) d += " gone:" + k;
  return d;
}

bool IsRoot() { return geteuid() == 0; }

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

// A FIFO, a socket or (as root) a character device node at `path`.
void MakeSpecial(const std::string& path, char kind) {
  if (kind == 'p') {
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
  }
  if (kind == 'c') {
    ASSERT_EQ(mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0) << path;
  }
  if (kind == 'd') {
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path;
  }
  if (kind == 's') {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof a.sun_path);
    std::strcpy(a.sun_path, path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << path;
    close(fd);
  }
}

// The special kinds to try: devices only as root (as CI runs).
std::vector<char> SpecialKinds() {
  std::vector<char> k = {'p', 'd', 's'};
  if (IsRoot()) k.push_back('c');
  return k;
}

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
  ASSERT_EQ(mkdir(fx.dir.File("sub").c_str(), 0755), 0);
  ASSERT_EQ(link(fx.stub.c_str(), fx.dir.File("hard.exe").c_str()), 0);
  ASSERT_EQ(symlink(fx.licence.c_str(), fx.dir.File("soft.txt").c_str()), 0);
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
       {"sign", "--input", fx.dir.File("bare.exe"), "--output", fx.dir.File("bare.exe"), "--cert", fx.licence, "--key",
        fx.text},
       fx.dir.File("bare.exe")},
  };
  for (const Case& c : cases) {
    const Snapshot before = Take(d);
    auto r = Pack(c.args);
    ExpectRefused(r, "is the same file as the input", c.what);
    EXPECT_NE(r.err.find(c.input), std::string::npos) << c.what << ": " << r.err;
    EXPECT_EQ(Diff(before, Take(d)), "") << c.what;
  }
}

TEST(PackSafety, AnOutputThatIsNotARegularFileIsLeftAsItIs) {
  Alarm guard;
  Fixture fx;
  const std::string d = fx.dir.path();
  ASSERT_EQ(Pack(fx.BuildArgs(fx.dir.File("bare.exe"), false)).code, 0);
  packtest::WriteText(fx.dir.File("other.txt"), "not an input");
  ASSERT_EQ(symlink(fx.dir.File("other.txt").c_str(), fx.dir.File("link.exe").c_str()), 0);
  const char* kinds[] = {"a FIFO (named pipe)", "a folder", "a socket", "a character device"};
  const std::string kindChars = "pdsc";
  for (char k : SpecialKinds()) {
    const std::string out = fx.dir.File(std::string("special-") + k);
    MakeSpecial(out, k);
    const std::string kind = kinds[kindChars.find(k)];
    const std::vector<std::pair<std::string, std::vector<std::string>>> commands = {
        {"build", fx.BuildArgs(out)},
        {"library", {"library", "--resource-text", fx.text, "--reference-library", fx.ref, "--output", out}},
        {"sign", {"sign", "--input", fx.dir.File("bare.exe"), "--output", out, "--cert", fx.licence, "--key", fx.text}},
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
  const Snapshot before = Take(d);
  ExpectRefused(Pack(fx.BuildArgs(fx.dir.File("link.exe"))), "is a symbolic link; it is left as it is", "link");
  EXPECT_EQ(Diff(before, Take(d)), "");
}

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

TEST(PackSafety, InputsThatAreNotRegularFilesAreRefusedWithoutBeingRead) {
  Alarm guard;
  Fixture fx;
  const std::string d = fx.dir.path();
  ASSERT_EQ(Pack(fx.BuildArgs(fx.dir.File("bare.exe"), false)).code, 0);
  const std::string fifo = fx.dir.File("pipe");
  MakeSpecial(fifo, 'p');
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
      {"sign input", {"sign", "--input", fifo, "--output", out, "--cert", fx.licence, "--key", fx.text}},
      {"sign certificate",
       {"sign", "--input", fx.dir.File("bare.exe"), "--output", out, "--cert", fifo, "--key", fx.text}},
      {"library text", {"library", "--resource-text", fifo, "--reference-library", fx.ref, "--output", out}},
  };
  for (const auto& [what, args] : cases) {
    const Snapshot before = Take(d);
    ExpectRefused(Pack(args), fifo + " is a FIFO (named pipe), not a regular file", what);
    EXPECT_EQ(Diff(before, Take(d)), "") << what;
  }
  // A source in the list, with its line; a folder and (as root) a device as the stub.
  packtest::WriteText(fx.list, "a.txt\t$setupdir\\a.txt\npipe\t$setupdir\\pipe\n");
  ExpectRefused(Pack(fx.BuildArgs(out)), "files.txt:2: source file " + fifo + " is a FIFO (named pipe)", "source");
  packtest::WriteText(fx.list, "a.txt\t$setupdir\\a.txt\n");
  ExpectRefused(Pack(With(fx.BuildArgs(out), "--stub", d)), d + " is a folder, not a regular file", "folder");
  if (IsRoot()) {
    MakeSpecial(fx.dir.File("null"), 'c');
    ExpectRefused(Pack(With(fx.BuildArgs(out), "--stub", fx.dir.File("null"))), "is a character device", "device");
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
      unlink(out.c_str());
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
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  auto r = Pack({"verify", pkg});
  getrusage(RUSAGE_SELF, &after);
  ExpectRefused(r, "the payload data end after " + std::to_string(b.t.UnpackedSize), "forged size");
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "kilobytes of peak memory added by verify";

  // A claim past the most LZMA can give fails before any decoding.
  std::vector<uint8_t> unpacked;
  const std::vector<uint8_t> some(100, 0x5A);
  const std::string why =
      dariza::pack::DecodePayloadBlock(some.data(), some.size(), dariza::pack::MaxLzmaOutput(100) + 1, unpacked);
  EXPECT_EQ(why, "UnpackedSize " + std::to_string(dariza::pack::MaxLzmaOutput(100) + 1) +
                     " is more than a payload of 100 compressed bytes can decode to (at most " +
                     std::to_string(dariza::pack::MaxLzmaOutput(100)) + ")");
}

TEST(PackSafety, ExtractNeverOpensWhatItFindsAtATarget) {
  Alarm guard;
  Fixture fx;
  const std::string pkg = fx.dir.File("good.exe");
  ASSERT_EQ(Pack(fx.BuildArgs(pkg)).code, 0);
  const std::string x = fx.dir.File("x");
  ASSERT_EQ(mkdir(x.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((x + "/setupdir").c_str(), 0755), 0);
  for (char k : SpecialKinds()) {
    const std::string target = x + "/setupdir/a.txt";
    MakeSpecial(target, k);
    const Snapshot before = Take(fx.dir.path());
    auto r = Pack({"extract", pkg, "--output", x});
    ExpectRefused(r, "slot 0: setupdir/a.txt: exists as", std::string("a ") + k + " at a target");
    EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
    EXPECT_EQ(Diff(before, Take(fx.dir.path())), "") << k;
    if (k == 'd')
      rmdir(target.c_str());
    else
      unlink(target.c_str());
  }
  // A folder on the way that is a FIFO, and the package itself at a target.
  MakeSpecial(x + "/windows", 'p');
  ExpectRefused(Pack({"extract", pkg, "--output", x}), "windows exists as a FIFO (named pipe), not a folder", "fifo");
  unlink((x + "/windows").c_str());
  packtest::WriteText(fx.list, "a.txt\t$setupdir\\good.exe\n");
  ASSERT_EQ(Pack(fx.BuildArgs(fx.dir.File("self.exe"))).code, 0);
  const std::string inside = x + "/setupdir/good.exe";
  ASSERT_EQ(rename(fx.dir.File("self.exe").c_str(), inside.c_str()), 0);
  const auto bytes = ReadFileBytes(inside);
  ExpectRefused(Pack({"extract", inside, "--output", x}), "setupdir/good.exe: is the package file itself", "self");
  EXPECT_EQ(ReadFileBytes(inside), bytes);
  // A regular file already there is replaced by a new one, not written through.
  const std::string kept = fx.dir.File("kept.txt");
  packtest::WriteText(kept, "another name of the same file");
  unlink(inside.c_str());
  ASSERT_EQ(link(kept.c_str(), (x + "/setupdir/a.txt").c_str()), 0);
  ASSERT_EQ(Pack({"extract", pkg, "--output", x}).code, 0);
  EXPECT_EQ(dariza::pack::ReadFileText(x + "/setupdir/a.txt"), "hello");
  EXPECT_EQ(dariza::pack::ReadFileText(kept), "another name of the same file");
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
