// Fixtures for the builder's tests: minimal PE images for the stub and the
// reference library, small .bmp files, and a scratch folder with a file list.
#pragma once
#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "core/Crc32.h"
#include "core/LzmaCodec.h"
#include "core/Trailer.h"
#include "host/FileIo.h"
#include "package/DigestRecord.h"
#include "package/LzmaEncoder.h"
#include "pe/PeImage.h"

namespace packtest {

inline void PutLe(std::vector<uint8_t>& v, size_t at, uint32_t x, size_t n) {
  if (at + n > v.size()) throw std::out_of_range("fixture write past the end");
  for (size_t i = 0; i < n; ++i) v.data()[at + i] = uint8_t(x >> (8 * i));
}
inline void Put16(std::vector<uint8_t>& v, size_t at, uint16_t x) { PutLe(v, at, x, 2); }
inline void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) { PutLe(v, at, x, 4); }
inline uint32_t Get32(const std::vector<uint8_t>& v, size_t at) {
  return uint32_t(v[at]) | uint32_t(v[at + 1]) << 8 | uint32_t(v[at + 2]) << 16 | uint32_t(v[at + 3]) << 24;
}

// The resource library's five entry points.
inline const std::vector<std::string> kLibraryEntries = {"OstraResInit", "OstraResFree", "GetResString",
                                                         "GetResStrings", "GetResImage"};

// A PE32 image with one 512-byte code section: enough for the builder's
// checks and for osslsigncode, which hashes headers and sections. `exports`
// go into an export directory in the second half of the section (a DLL
// without them is not a resource library the installer binds).
inline std::vector<uint8_t> MakePe(bool dll, const std::vector<std::string>& exports = {}) {
  std::vector<uint8_t> f(0x400, 0);
  f[0] = 'M';
  f[1] = 'Z';
  Put32(f, 0x3C, 0x40);
  f[0x40] = 'P';
  f[0x41] = 'E';
  const size_t coff = 0x44;
  Put16(f, coff, 0x14C);
  Put16(f, coff + 2, 1);
  Put16(f, coff + 16, 0xE0);
  Put16(f, coff + 18, uint16_t(0x0102 | (dll ? 0x2000 : 0)));
  const size_t opt = coff + 20;
  Put16(f, opt, 0x10B);
  Put32(f, opt + 4, 0x200);      // SizeOfCode
  Put32(f, opt + 16, 0x1000);    // AddressOfEntryPoint
  Put32(f, opt + 20, 0x1000);    // BaseOfCode
  Put32(f, opt + 28, 0x400000);  // ImageBase
  Put32(f, opt + 32, 0x1000);    // SectionAlignment
  Put32(f, opt + 36, 0x200);     // FileAlignment
  Put16(f, opt + 40, 4);         // OS version
  Put16(f, opt + 48, 4);         // subsystem version
  Put32(f, opt + 56, 0x2000);    // SizeOfImage
  Put32(f, opt + 60, 0x200);     // SizeOfHeaders
  Put16(f, opt + 68, 2);         // GUI
  Put32(f, opt + 72, 0x100000);
  Put32(f, opt + 76, 0x1000);
  Put32(f, opt + 80, 0x100000);
  Put32(f, opt + 84, 0x1000);
  Put32(f, opt + 92, 16);  // NumberOfRvaAndSizes
  const size_t sec = opt + 0xE0;
  const char name[8] = {'.', 't', 'e', 'x', 't'};
  for (int i = 0; i < 8; ++i) f[sec + i] = uint8_t(name[i]);
  Put32(f, sec + 8, 0x200);
  Put32(f, sec + 12, 0x1000);
  Put32(f, sec + 16, 0x200);
  Put32(f, sec + 20, 0x200);
  Put32(f, sec + 36, 0x60000020);
  for (size_t i = 0x200; i < 0x400; ++i) f[i] = 0xC3;
  if (!exports.empty()) {
    // File offset 0x300 is RVA 0x1100: directory, function, name and ordinal tables, then the names.
    const size_t dir = 0x300, n = exports.size();
    const size_t funcs = dir + 40, names = funcs + 4 * n, ords = names + 4 * n;
    size_t str = ords + 2 * n;
    auto rva = [](size_t off) { return uint32_t(off - 0x200 + 0x1000); };
    for (size_t i = dir; i < 0x400; ++i) f[i] = 0;
    Put32(f, dir + 20, uint32_t(n));  // NumberOfFunctions
    Put32(f, dir + 24, uint32_t(n));  // NumberOfNames
    Put32(f, dir + 28, rva(funcs));
    Put32(f, dir + 32, rva(names));
    Put32(f, dir + 36, rva(ords));
    for (size_t i = 0; i < n; ++i) {
      Put32(f, funcs + 4 * i, 0x1000);
      Put32(f, names + 4 * i, rva(str));
      Put16(f, ords + 2 * i, uint16_t(i));
      for (char c : exports[i]) f[str++] = uint8_t(c);
      f[str++] = 0;
    }
    if (str > 0x400) throw std::out_of_range("fixture exports do not fit the section");
    Put32(f, opt + 96, rva(dir));  // export directory entry
    Put32(f, opt + 100, uint32_t(str - dir));
  }
  return f;
}

// The reference resource library as far as the builder looks at it.
inline std::vector<uint8_t> MakeResDll() { return MakePe(true, kLibraryEntries); }

// An uncompressed .bmp; `pixels` gives each row's bytes before padding.
inline std::vector<uint8_t> MakeBmp(uint16_t bitCount, int32_t width, int32_t height, uint32_t paletteEntries = 0) {
  const uint32_t stride = (uint32_t(width) * bitCount + 31) / 32 * 4;
  const uint32_t rows = uint32_t(height < 0 ? -height : height);
  const uint32_t offBits = 14 + 40 + paletteEntries * 4;
  std::vector<uint8_t> b(offBits + stride * rows, 0);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, uint32_t(b.size()));
  Put32(b, 10, offBits);
  Put32(b, 14, 40);
  Put32(b, 18, uint32_t(width));
  Put32(b, 22, uint32_t(height));
  Put16(b, 26, 1);
  Put16(b, 28, bitCount);
  Put32(b, 46, paletteEntries);
  for (uint32_t i = 0; i < paletteEntries * 4; ++i) b[54 + i] = uint8_t(i * 7);
  for (size_t i = offBits; i < b.size(); ++i) b[i] = uint8_t(i * 31 + 5);
  return b;
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

struct CliResult {
  int code;
  std::string out, err;
};
inline CliResult Pack(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  int code = dariza::pack::RunPack(args, out, err);
  return {code, out.str(), err.str()};
}

// A scratch folder with a stub, a reference library, a resource text, two
// images, a licence and a file list of four payload files (one empty).
struct Fixture {
  // The settings the installer needs to place files: a name and a folder.
  static constexpr const char* kText =
      "#setup_Caption=Install \r\n setup_DirError=Bad path.\r\n[setup]\r\nsetupdir=$pf\\Demo\r\n[product]\r\n"
      "name=Demo\r\n";
  dariza::pack::TempDir dir;
  std::string stub = dir.File("setup.exe");
  std::string ref = dir.File("OstraRes.dll");
  std::string text = dir.File("res.txt");
  std::string licence = dir.File("licence.txt");
  std::string list = dir.File("files.txt");
  std::string img1 = dir.File("setup1.bmp");
  std::string img2 = dir.File("setup2.bmp");
  std::vector<std::pair<std::string, std::vector<uint8_t>>> payload;

  Fixture() {
    WriteBytes(stub, MakePe(false));
    WriteBytes(ref, MakeResDll());
    WriteText(text, kText);
    WriteText(licence, "Licence text.\r\n");
    WriteBytes(img1, MakeBmp(8, 5, 3, 256));
    WriteBytes(img2, MakeBmp(24, 4, -2));
    std::vector<uint8_t> big;
    for (uint32_t i = 0; i < 300000; ++i) big.push_back(uint8_t((i * i) >> 7));
    payload = {{"a.txt", {'h', 'e', 'l', 'l', 'o'}}, {"empty.dat", {}}, {"big.bin", big}, {"c.ini", {'x', '=', '1'}}};
    for (auto& [name, bytes] : payload) WriteBytes(dir.File(name), bytes);
    WriteText(list,
              "# demo payload\n"
              "a.txt\t$setupdir\\a.txt\n"
              "\n"
              "empty.dat\t$setupdir\\sub\\empty.dat\t/AUTORUN /CORE\n"
              "big.bin\t$windows\\big.bin\n"
              "c.ini\t$SetupDir\\c.ini\t/SETTINGS\n");
  }

  std::vector<std::string> BuildArgs(const std::string& output, bool tail = true) const {
    std::vector<std::string> a = {"build",
                                  "--stub",
                                  stub,
                                  "--files",
                                  list,
                                  "--resource-text",
                                  text,
                                  "--image",
                                  "setup1.bmp=" + img1,
                                  "--image",
                                  "SETUP2.bmp=" + img2,
                                  "--reference-library",
                                  ref,
                                  "--licence",
                                  licence,
                                  "--output",
                                  output};
    if (tail) a.push_back("--unsigned-tail");
    return a;
  }
};

// A built fixture package taken apart, so that tests can put it back
// together with one thing wrong.
struct Built {
  std::vector<uint8_t> file;
  dariza::PackageTrailer t;
  std::vector<uint8_t> archive;
};

inline Built BuildFixture(Fixture& fx) {
  const std::string out = fx.dir.File("good.exe");
  auto r = Pack(fx.BuildArgs(out));
  if (r.code != 0) throw std::runtime_error("the fixture does not build: " + r.err);
  Built b;
  b.file = dariza::pack::ReadFileBytes(out);
  b.t = dariza::DecodeTrailer(b.file.data() + b.file.size() - 6556);
  b.archive.resize(size_t(b.t.UnpackedSize));
  dariza::DecodeLzmaBuffer(b.file.data() + b.t.PayloadOffset + 13, size_t(b.t.PayloadSize) - 13, b.archive.data(),
                           b.archive.size());
  return b;
}

// A crafted package as a builder would have written it: its digest record
// made to match its trailer and, where the trailer's blocks lie inside the
// file, its blocks, so that verify and the installer reach the fault under
// test instead of finding the package changed since it was built.
inline std::vector<uint8_t> Redigested(std::vector<uint8_t> f) {
  dariza::pack::PeLayout pe;
  if (f.size() < 6556 || !dariza::pack::ReadPeLayout(f.data(), f.size(), pe).empty()) return f;
  const int64_t at = int64_t(f.size()) - 6556;
  const dariza::PackageTrailer t = dariza::DecodeTrailer(f.data() + at);
  dariza::PackageDigest d;
  if (dariza::pack::ReadDigestRecord(f, d) != dariza::pack::DigestState::kValid) return f;
  if (dariza::CheckTrailerBounds(t, at).empty()) d = dariza::pack::DigestOfBlocks(f, t, at);
  d.trailer = dariza::Crc32(0, f.data() + at, 36);
  const std::vector<uint8_t> image(f.begin(), f.begin() + long(pe.rawEnd));
  const std::vector<uint8_t> recorded = dariza::pack::WithDigestRecord(image, d, "fixture");
  if (recorded.size() != image.size()) throw std::runtime_error("the digest record changed the image's size");
  std::copy(recorded.begin(), recorded.end(), f.begin());
  return f;
}

// The same package around another archive, compressed the builder's way,
// and another library block when `library` is given.
inline std::vector<uint8_t> WithArchive(const Built& b, const std::vector<uint8_t>& archive,
                                        const std::vector<uint8_t>* library = nullptr) {
  std::vector<uint8_t> f(b.file.begin(), b.file.begin() + b.t.PayloadOffset);
  dariza::PackageTrailer t = b.t;
  auto header = dariza::pack::PayloadHeader(archive.size());
  auto data = dariza::pack::CompressLzma(archive);
  f.insert(f.end(), header.begin(), header.end());
  f.insert(f.end(), data.begin(), data.end());
  t.PayloadSize = int32_t(header.size() + data.size());
  t.UnpackedSize = int32_t(archive.size());
  t.LibraryOffset = int32_t(f.size());
  if (library) {
    t.LibrarySize = int32_t(library->size());
    f.insert(f.end(), library->begin(), library->end());
  } else {
    f.insert(f.end(), b.file.begin() + b.t.LibraryOffset, b.file.begin() + b.t.LibraryOffset + b.t.LibrarySize);
  }
  t.TextOffset = int32_t(f.size());
  f.insert(f.end(), b.file.begin() + b.t.TextOffset, b.file.begin() + b.t.TextOffset + b.t.TextLength);
  uint8_t tr[36];
  dariza::EncodeTrailer(t, tr);
  f.insert(f.end(), tr, tr + 36);
  f.resize(f.size() + 6520, 0);
  return Redigested(f);
}

// The fixture package with its trailer's fields edited.
template <typename Edit>
std::vector<uint8_t> WithTrailer(const Built& b, Edit edit) {
  std::vector<uint8_t> f = b.file;
  dariza::PackageTrailer t = b.t;
  edit(t);
  dariza::EncodeTrailer(t, f.data() + f.size() - 6556);
  return Redigested(f);
}

}  // namespace packtest
