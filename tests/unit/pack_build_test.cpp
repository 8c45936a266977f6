// Building a package and reading it back: layout, round trip through list,
// verify and extract, reproducibility, the reserved tail, the atomic output.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "cli/Cli.h"
#include "core/Archive.h"
#include "core/Crc32.h"
#include "core/LzmaCodec.h"
#include "core/ResBundle.h"
#include "core/Trailer.h"
#include "host/FileIo.h"
#include "pack_fixture.h"
#include "pack_host_fixture.h"

using dariza::pack::ReadFileBytes;
using packtest::Fixture;
using packtest::Get32;
using packtest::Pack;

namespace {

std::vector<std::string> FolderEntries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& [name, info] : packtest::Take(dir))
    if (name.find('/') == std::string::npos) names.push_back(name);
  return names;
}

}  // namespace

TEST(PackBuild, LaysOutStubPayloadLibraryLicenceTrailerAndTail) {
  Fixture fx;
  const std::string out = fx.dir.File("out.exe");
  auto r = Pack(fx.BuildArgs(out));
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<uint8_t> f = ReadFileBytes(out);
  const std::vector<uint8_t> stub = ReadFileBytes(fx.stub);

  // The reader finds the trailer at the first of its 21 positions.
  dariza::PackageTrailer t;
  ASSERT_EQ(dariza::FindTrailer(f.data() + f.size() - 6576, 6576, int64_t(f.size()), t), 6556);
  for (size_t i = f.size() - 6520; i < f.size(); ++i) ASSERT_EQ(f[i], 0) << "tail byte " << i;

  // The program image is the stub with the digest record of the blocks
  // after it; the payload follows it directly.
  const int64_t trailerAt = int64_t(f.size()) - 6556;
  const dariza::PackageDigest blocks = dariza::pack::DigestOfBlocks(f, t, trailerAt);
  const std::vector<uint8_t> image = dariza::pack::WithDigestRecord(stub, blocks, fx.stub);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), f.begin()));
  EXPECT_EQ(t.PayloadOffset, int32_t(image.size()));
  dariza::PackageDigest recorded;
  ASSERT_EQ(dariza::pack::ReadDigestRecord(f, recorded), dariza::pack::DigestState::kValid);
  EXPECT_EQ(recorded.trailer, dariza::Crc32(0, f.data() + trailerAt, 36));
  EXPECT_EQ(recorded.payload, dariza::Crc32(0, f.data() + t.PayloadOffset, size_t(t.PayloadSize)));
  EXPECT_EQ(recorded.library, dariza::Crc32(0, f.data() + t.LibraryOffset, size_t(t.LibrarySize)));
  EXPECT_EQ(recorded.licence, dariza::Crc32(0, f.data() + t.TextOffset, size_t(t.TextLength)));
  const uint8_t* h = f.data() + t.PayloadOffset;
  EXPECT_EQ(h[0], 0x5A);
  EXPECT_EQ(Get32(f, size_t(t.PayloadOffset) + 1), 8388608u);
  EXPECT_EQ(Get32(f, size_t(t.PayloadOffset) + 5), uint32_t(t.UnpackedSize));
  EXPECT_EQ(Get32(f, size_t(t.PayloadOffset) + 9), 0u);
  size_t dataSize = 0;
  for (auto& p : fx.payload) dataSize += p.second.size();
  EXPECT_EQ(t.UnpackedSize, int32_t(dataSize + dariza::kDirectorySize));
  EXPECT_EQ(t.LibraryOffset, t.PayloadOffset + t.PayloadSize);
  EXPECT_EQ(t.TextOffset, t.LibraryOffset + t.LibrarySize);
  EXPECT_EQ(t.TextLength, 15);
  EXPECT_EQ(std::string(f.begin() + t.TextOffset, f.begin() + t.TextOffset + t.TextLength), "Licence text.\r\n");
  EXPECT_EQ(int64_t(t.TextOffset) + t.TextLength + 36 + 6520, int64_t(f.size()));

  // The payload decodes with the installer's decoder to data back to back in
  // slot order, then the directory.
  std::vector<uint8_t> archive(size_t(t.UnpackedSize));
  size_t produced = 0;
  ASSERT_TRUE(dariza::DecodeLzmaBuffer(h + 13, size_t(t.PayloadSize) - 13, archive.data(), archive.size(), &produced));
  EXPECT_EQ(produced, archive.size());
  auto entries = dariza::DecodeDirectory(archive.data() + archive.size() - dariza::kDirectorySize);
  ASSERT_EQ(entries.size(), 4u);
  const char* names[] = {"$setupdir\\a.txt", "$setupdir\\sub\\empty.dat", "$windows\\big.bin", "$SetupDir\\c.ini"};
  const uint8_t flags[] = {0, 3, 0, 4};
  int32_t offset = 0;
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(entries[i].name, names[i]);
    EXPECT_EQ(entries[i].flags, flags[i]);
    EXPECT_EQ(entries[i].offset, offset);
    ASSERT_EQ(entries[i].size, int32_t(fx.payload[i].second.size()));
    EXPECT_TRUE(std::equal(fx.payload[i].second.begin(), fx.payload[i].second.end(), archive.begin() + offset));
    offset += entries[i].size;
  }

  // The library block is the reference library with the bundle appended.
  const std::vector<uint8_t> ref = ReadFileBytes(fx.ref);
  const uint8_t* lib = f.data() + t.LibraryOffset;
  EXPECT_TRUE(std::equal(ref.begin(), ref.end(), lib));
  dariza::ResBundle b;
  ASSERT_TRUE(dariza::DecodeResBundle(lib, size_t(t.LibrarySize), b));
  EXPECT_EQ(b.text, dariza::pack::ReadFileText(fx.text));
  ASSERT_EQ(b.images.size(), 2u);
  EXPECT_EQ(b.images[0].name, "setup1.bmp");
  EXPECT_EQ(b.images[1].name, "SETUP2.bmp");
  EXPECT_EQ(b.images[1].bmp, ReadFileBytes(fx.img2));
}

TEST(PackBuild, RoundTripsThroughListVerifyAndExtract) {
  Fixture fx;
  const std::string out = fx.dir.File("out.exe");
  ASSERT_EQ(Pack(fx.BuildArgs(out)).code, 0);

  auto list = Pack({"list", out});
  ASSERT_EQ(list.code, 0) << list.err;
  EXPECT_NE(list.out.find("Signature      kaostras"), std::string::npos);
  EXPECT_NE(list.out.find("images setup1.bmp SETUP2.bmp"), std::string::npos);
  // slot, target, size, flags by switch name, offset
  const std::vector<std::vector<std::string>> rows = {
      {"0", "$setupdir\\a.txt", "5", "-", "0"},
      {"1", "$setupdir\\sub\\empty.dat", "0", "/AUTORUN", "/CORE", "5"},
      {"2", "$windows\\big.bin", "300000", "-", "5"},
      {"3", "$SetupDir\\c.ini", "3", "/SETTINGS", "300005"},
  };
  std::vector<std::vector<std::string>> got;
  std::istringstream lines(list.out.substr(list.out.find("\nslot") + 1));
  std::string line;
  std::getline(lines, line);  // the heading
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    got.emplace_back(std::istream_iterator<std::string>(words), std::istream_iterator<std::string>());
  }
  EXPECT_EQ(got, rows) << list.out;

  auto verify = Pack({"verify", out});
  EXPECT_EQ(verify.code, 0);
  EXPECT_EQ(verify.out.substr(verify.out.size() - 3), "OK\n") << verify.out;

  const std::string dir = fx.dir.File("x");
  auto ex = Pack({"extract", out, "--output", dir});
  ASSERT_EQ(ex.code, 0) << ex.err;
  const char* paths[] = {"setupdir/a.txt", "setupdir/sub/empty.dat", "windows/big.bin", "setupdir/c.ini"};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(ReadFileBytes(dir + "/" + paths[i]), fx.payload[i].second) << paths[i];
}

TEST(PackBuild, SameInputsGiveByteIdenticalOutput) {
  Fixture fx;
  const std::string a = fx.dir.File("a.exe"), b = fx.dir.File("b.exe");
  ASSERT_EQ(Pack(fx.BuildArgs(a)).code, 0);
  ASSERT_EQ(Pack(fx.BuildArgs(b)).code, 0);
  EXPECT_EQ(ReadFileBytes(a), ReadFileBytes(b));
}

TEST(PackBuild, WithoutTheTailTheTrailerEndsTheFileAndVerifySaysWhy) {
  Fixture fx;
  const std::string out = fx.dir.File("bare.exe");
  ASSERT_EQ(Pack(fx.BuildArgs(out, false)).code, 0);
  const std::vector<uint8_t> f = ReadFileBytes(out);
  EXPECT_TRUE(dariza::DecodeTrailer(f.data() + f.size() - 36).HasSignature());
  auto v = Pack({"verify", out});
  EXPECT_EQ(v.code, 1);
  EXPECT_NE(v.out.find("FAILED: no trailer where the installer looks"), std::string::npos) << v.out;
  EXPECT_NE(v.out.find("followed by 0 bytes"), std::string::npos) << v.out;
  EXPECT_EQ(Pack({"list", out}).code, 0);  // still listable before signing
}

TEST(PackBuild, ReadyLibraryIsCopiedByteForByte) {
  Fixture fx;
  const std::string ready = fx.dir.File("ready.dll");
  ASSERT_EQ(Pack({"library", "--resource-text", fx.text, "--reference-library", fx.ref, "--output", ready}).code, 0);
  const std::string out = fx.dir.File("out.exe");
  auto r = Pack({"build", "--stub", fx.stub, "--files", fx.list, "--resource-library", ready, "--unsigned-tail",
                 "--output", out});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<uint8_t> f = ReadFileBytes(out);
  dariza::PackageTrailer t = dariza::DecodeTrailer(f.data() + f.size() - 6556);
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + t.LibraryOffset, f.begin() + t.LibraryOffset + t.LibrarySize),
            ReadFileBytes(ready));
  EXPECT_EQ(t.TextOffset, 0);
  EXPECT_EQ(t.TextLength, 0);
  EXPECT_EQ(Pack({"verify", out}).code, 0);

  // The unconfigured reference library serves no text: no product name, no folder.
  r = Pack({"build", "--stub", fx.stub, "--files", fx.list, "--resource-library", fx.ref, "--unsigned-tail",
            "--output", out});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find(fx.ref + ": the library carries no resource text"), std::string::npos) << r.err;
}

TEST(PackBuild, TheUnsafeGrantsSettingIsWarnedOfByBuildAndVerify) {
  struct Case {
    const char* line;  // added to the fixture's resource text
    bool warned;
  } cases[] = {
      {"unsafegrants=1", true}, {"UNSAFEGRANTS=1", true}, {"unsafegrants=0", false},
      {"unsafegrants=", false}, {"unsafegrants=yes", false}, {nullptr, false},
  };
  const std::string warning =
      "unsafegrants=1 is set: the installer grants Everyone change access to every payload file";
  for (const Case& c : cases) {
    Fixture fx;
    if (c.line) packtest::WriteText(fx.text, std::string(Fixture::kText) + c.line + "\r\n");
    const std::string out = fx.dir.File("out.exe");
    auto built = Pack(fx.BuildArgs(out));
    ASSERT_EQ(built.code, 0) << built.err;
    const std::string what = c.line ? c.line : "no setting";
    EXPECT_EQ(built.err.find("dariza-pack build: warning: " + warning) != std::string::npos, c.warned)
        << what << ": " << built.err;
    // verify reports it on the line before its verdict, which stays OK.
    auto verify = Pack({"verify", out});
    EXPECT_EQ(verify.code, 0) << what;
    EXPECT_EQ(verify.out.find("\nwarning: " + warning) != std::string::npos, c.warned) << what << ": " << verify.out;
    EXPECT_EQ(verify.out.substr(verify.out.size() - 3), "OK\n") << what;
  }
}

TEST(PackBuild, FailureLeavesNothingAtTheOutput) {
  Fixture fx;
  const std::string out = fx.dir.File("out.exe");
  const auto before = FolderEntries(fx.dir.path()).size();
  packtest::WriteText(fx.list, "a.txt\t$setupdir\\a.txt\nnope\t$setupdir\\nope\n");
  auto r = Pack(fx.BuildArgs(out));
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("files.txt:2: source file not found"), std::string::npos) << r.err;

  // A failure while the output is being written: a stub that is no PE file.
  packtest::WriteText(fx.list, "a.txt\t$setupdir\\a.txt\n");
  packtest::WriteText(fx.stub, "not a program");
  r = Pack(fx.BuildArgs(out));
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("not a PE file"), std::string::npos) << r.err;
  EXPECT_EQ(FolderEntries(fx.dir.path()).size(), before);
}

TEST(PackBuild, RejectsUnusableInputs) {
  struct Case {
    const char* what;
    std::vector<std::string> extra;  // replaces options of the fixture's build
    std::string expected;
  };
  Fixture fx;
  packtest::WriteBytes(fx.dir.File("rle.bmp"), [] {
    auto b = packtest::MakeBmp(8, 2, 2, 4);
    packtest::Put32(b, 30, 1);  // BI_RLE8
    return b;
  }());
  packtest::WriteBytes(fx.dir.File("signed.exe"), [] {
    auto pe = packtest::MakePe(false);
    packtest::Put32(pe, 0x44 + 20 + 96 + 32, 0x400);  // a security directory
    packtest::Put32(pe, 0x44 + 20 + 96 + 36, 8);
    return pe;
  }());
  const Case cases[] = {
      {"compressed bitmap", {"--image", "x.bmp=" + fx.dir.File("rle.bmp")}, "BI_RGB only"},
      {"image named twice", {"--image", "Setup1.BMP=" + fx.img2}, "image name given twice"},
      {"reference library not a DLL", {"--reference-library", fx.stub}, "a PE file but not a DLL"},
      {"signed stub", {"--stub", fx.dir.File("signed.exe")}, "already signed"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = fx.BuildArgs(fx.dir.File("o.exe"));
    for (size_t i = 0; i < c.extra.size(); i += 2) {
      auto it = std::find(args.begin(), args.end(), c.extra[i]);
      if (it != args.end() && c.extra[i] != "--image")
        *(it + 1) = c.extra[i + 1];
      else
        args.insert(args.end(), {c.extra[i], c.extra[i + 1]});
    }
    auto r = Pack(args);
    EXPECT_EQ(r.code, 1) << c.what;
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << c.what << ": " << r.err;
  }
}

TEST(PackBuild, UsageErrorsExitWithTwo) {
  Fixture fx;
  EXPECT_EQ(Pack({"build", "--stub"}).code, 2);
  EXPECT_EQ(Pack({"build", "--bogus", "x"}).code, 2);
  EXPECT_EQ(Pack({"frobnicate"}).code, 2);
  // A required option missing (or one of a pair too many): 2, with the
  // option named and the way to the help, for build and sign as for the rest.
  const std::string out = fx.dir.File("o.exe");
  const std::string sign = fx.dir.File("s.exe");
  struct Case {
    std::vector<std::string> args;
    std::string reason;
  } cases[] = {
      {{"build", "--files", fx.list, "--resource-text", fx.text}, "no output given (--output)"},
      {{"build", "--resource-text", fx.text, "--output", out}, "no file list given (--files)"},
      {{"build", "--files", fx.list, "--output", out}, "give exactly one of --resource-text and --resource-library"},
      {{"build", "--stub", fx.stub, "--files", fx.list, "--resource-text", fx.text, "--resource-library", fx.ref,
        "--output", out},
       "give exactly one of --resource-text and --resource-library"},
      {{"sign", "--output", sign, "--pkcs12", fx.ref}, "sign needs --input and --output"},
      {{"sign", "--input", fx.stub}, "sign needs --input and --output"},
#ifdef _WIN32
      {{"sign", "--input", fx.stub, "--output", sign},
       "give a certificate from the certificate store (--cert-sha1 THUMBPRINT or --cert-subject NAME) or a PKCS#12 "
       "file without a password (--pkcs12 FILE)"},
#else
      {{"sign", "--input", fx.stub, "--output", sign}, "give either --cert and --key, or --pkcs12"},
      {{"sign", "--input", fx.stub, "--output", sign, "--key", fx.text}, "--cert and --key go together"},
#endif
      {{"verify"}, "expected exactly one installer file"},
      {{"fit", "--input", fx.stub}, "fit needs --input and --output"},
  };
  for (const Case& c : cases) {
    auto r = Pack(c.args);
    EXPECT_EQ(r.code, 2) << c.args[0] << ": " << r.err;
    EXPECT_NE(r.err.find(c.reason + " (see 'dariza-pack " + c.args[0] + " --help')"), std::string::npos) << r.err;
    EXPECT_EQ(dariza::pack::RegularFileSize(out), -1);
    EXPECT_EQ(dariza::pack::RegularFileSize(sign), -1);
  }
  for (const dariza::pack::PackCommand* c : dariza::pack::PackCommands()) {
    auto h = Pack({c->name, "--help"});
    EXPECT_EQ(h.code, 0) << c->name;
    EXPECT_EQ(h.out, c->help) << c->name;
    EXPECT_EQ(h.out.rfind(std::string("usage: dariza-pack ") + c->name, 0), 0u) << c->name;
  }
}

// The usage lists every command of the table with its summary, and
// BUILDER.md's synopsis is that usage, line for line.
TEST(PackBuild, UsageAndBuilderSynopsisComeFromTheCommandTable) {
  const std::string usage = dariza::pack::UsageText();
  EXPECT_EQ(Pack({"--help"}).out, usage);
  const size_t from = usage.find("commands:\n");
  ASSERT_NE(from, std::string::npos);
  const std::string block = usage.substr(from, usage.find("\n\n", from) - from + 1);
  size_t at = 0;
  for (const dariza::pack::PackCommand* c : dariza::pack::PackCommands()) {
    std::string line = std::string("\n  ") + c->name;
    line.resize(12, ' ');  // the line break, two blanks and the name in nine columns
    at = block.find(line + c->summary + "\n", at);
    EXPECT_NE(at, std::string::npos) << c->name << " is missing from the usage, or out of order:\n" << block;
  }

  std::ifstream f(std::string(DARIZA_SOURCE) + "/docs/BUILDER.md", std::ios::binary);
  std::string doc((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::string indented;
  for (size_t at = 0; at < block.size();) {
    const size_t nl = block.find('\n', at);
    indented += "    " + block.substr(at, nl - at) + "\n";
    at = nl + 1;
  }
  EXPECT_NE(doc.find("\n" + indented + "\n"), std::string::npos)
      << "BUILDER.md's synopsis should read (indented by four blanks):\n" << block;
}
