// The 36-byte package trailer and the search for it at the end of the
// installer file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace dariza {

constexpr size_t kTrailerSize = 36;
constexpr int64_t kTrailerSearchBase = 6556;   // trailer + 6,520-byte certificate table
constexpr int kTrailerSearchPositions = 21;    // 6,556 .. 6,576 bytes before the end
// The farthest candidate from the end (6,576): the last bytes of the file a
// search needs.
constexpr int64_t kTrailerSearchEnd = kTrailerSearchBase + kTrailerSearchPositions - 1;
constexpr size_t kTrailerSignatureOffset = 28;  // the eight signature bytes end the trailer
constexpr int64_t kCertTableMin = 6520;
constexpr int64_t kCertTableMax = 6540;
inline const char kSignature[8] = {'k', 'a', 'o', 's', 't', 'r', 'a', 's'};

struct PackageTrailer {
  int32_t PayloadOffset = 0;
  int32_t PayloadSize = 0;
  int32_t UnpackedSize = 0;
  int32_t TextOffset = 0;
  int32_t TextLength = 0;
  int32_t LibraryOffset = 0;
  int32_t LibrarySize = 0;
  char Signature[8] = {};

  // The signature, read as text up to its first zero byte and at most 8 bytes,
  // is exactly "kaostras".
  bool HasSignature() const;
};

PackageTrailer DecodeTrailer(const uint8_t* bytes36);
void EncodeTrailer(const PackageTrailer& t, uint8_t* bytes36);

// Searches the 21 candidate positions. `tail` holds the last `tailLen` bytes of
// a file of `fileSize` bytes (tailLen = min(fileSize, kTrailerSearchEnd) suffices).
// Returns the position of the trailer from the end of the file (6556..6576),
// or -1; `out` then holds the last candidate read (zeros when none fit).
int64_t FindTrailer(const uint8_t* tail, size_t tailLen, int64_t fileSize, PackageTrailer& out);

// Offset of the trailer from the start of the file, given FindTrailer's result.
inline int64_t TrailerFileOffset(int64_t fileSize, int64_t fromEnd) { return fileSize - fromEnd; }

// Checks every offset and size of a found trailer: each block must lie inside
// [0, limit) where the caller passes the trailer's own file offset. Also
// PayloadSize >= 13 and UnpackedSize >= 4,608. An empty string when sound,
// else a message naming the first fault (field name and values).
std::string CheckTrailerBounds(const PackageTrailer& t, int64_t limit);

// The program image's security directory: where the Authenticode
// certificate table lies. Authenticode's hash covers every byte before the
// table (but two header fields) and none of the table itself, so in a signed
// installer only a trailer that ends where the table begins is under the
// signature.
struct SecurityDirectory {
  bool present = false;  // the directory names a table (a signed image)
  int64_t offset = 0;    // the table's file offset: the end of the signed part
  int64_t size = 0;
};

// The alignment bytes that may lie between the trailer and the table: a
// signing tool starts the table at a multiple of 8.
constexpr int64_t kMaxSignedPartPadding = 7;

// The offset of the PE headers ("PE\0\0") that the DOS header, the file's
// first 64 bytes, names; -1 when `len` < 64 or it is no DOS header.
int64_t PeHeaderOffset(const uint8_t* dos, size_t len);

// The bytes of the PE headers that ReadSecurityDirectory needs: signature,
// file header and the largest optional header with all 16 directories.
constexpr size_t kPeHeadersReadSize = 4 + 20 + 240;

// The security directory from the PE headers at `pe` (up to `len` bytes,
// kPeHeadersReadSize suffice). False when they are no PE headers.
bool ReadSecurityDirectory(const uint8_t* pe, size_t len, SecurityDirectory& out);

// Whether a trailer at `trailerOffset` lies under the signature of an image
// whose security directory is `security`: empty for an unsigned image and
// for a trailer that ends where the signed part ends (0 to 7 alignment
// bytes between), else where the trailer lies and where the signed part
// ends.
std::string CheckTrailerInSignedPart(int64_t trailerOffset, const SecurityDirectory& security);

}  // namespace dariza
