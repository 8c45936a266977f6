// A strict reader and writer of DER, for just what Authenticode signatures
// need: one-byte tags, definite lengths in their shortest form, SEQUENCE and
// SET as the only constructed universal types. Elements that are not edited
// keep their bytes exactly; only the containers on the way to an edit are
// encoded again, with their new lengths.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dariza::pack::der {

constexpr uint8_t kBoolean = 0x01;
constexpr uint8_t kInteger = 0x02;
constexpr uint8_t kOctetString = 0x04;
constexpr uint8_t kOid = 0x06;
constexpr uint8_t kUtcTime = 0x17;
constexpr uint8_t kGeneralizedTime = 0x18;
constexpr uint8_t kSequence = 0x30;
constexpr uint8_t kSet = 0x31;
// Context-specific tags [n], constructed and primitive.
constexpr uint8_t Context(unsigned n) { return uint8_t(0xA0 | n); }
constexpr uint8_t ContextPrimitive(unsigned n) { return uint8_t(0x80 | n); }

// One element inside a buffer: where it starts, its header and content sizes.
struct Tlv {
  uint8_t tag = 0;
  size_t begin = 0;
  size_t header = 0;
  size_t length = 0;
  size_t content() const { return begin + header; }
  size_t end() const { return begin + header + length; }
  bool constructed() const { return (tag & 0x20) != 0; }
};

// Reads the element at `pos` of the `size` bytes; "" or the fault (with its offset).
std::string ReadTlv(const uint8_t* data, size_t size, size_t pos, Tlv& out);

// The elements that exactly fill `parent`'s content, in order; "" or the fault.
std::string ReadChildren(const uint8_t* data, const Tlv& parent, std::vector<Tlv>& out);

// Checks `t` and everything inside it: constructed elements are exactly
// filled by their elements, to a nesting depth of 64. "" or the fault.
std::string CheckStrict(const uint8_t* data, const Tlv& t);

size_t HeaderSize(size_t contentLength);
void AppendHeader(std::vector<uint8_t>& out, uint8_t tag, size_t contentLength);

// The object identifier in dotted form ("1.2.840.113549.1.7.2") from an OID
// element's content; "" when the content is not a well-formed identifier.
std::string OidText(const uint8_t* content, size_t length);
// The content bytes of an object identifier given in dotted form (a fixed
// constant of ours; arcs up to 128 bits).
std::vector<uint8_t> OidContent(const std::string& dotted);

// An element that is either kept as read (its bytes) or opened into its
// elements, which are then encoded again around whatever changed in them.
class Node {
 public:
  Node() = default;
  // The element that starts `bytes`, checked with CheckStrict; bytes after
  // it are the caller's to judge (out.Size() tells where it ends).
  static std::string Parse(const std::vector<uint8_t>& bytes, Node& out);
  static Node Make(uint8_t tag, const std::vector<uint8_t>& content);
  static Node MakeConstructed(uint8_t tag, std::vector<Node> kids);

  uint8_t tag() const { return tag_; }
  bool opened() const { return opened_; }
  // Opens a constructed element (once); "" or the fault.
  std::string Open();
  std::vector<Node>& kids() { return kids_; }
  const std::vector<Node>& kids() const { return kids_; }

  // The encoded size and bytes, with every opened element encoded again.
  size_t Size() const;
  void AppendTo(std::vector<uint8_t>& out) const;
  std::vector<uint8_t> Encode() const;
  // The content of an element that is not opened (for reading its fields).
  const uint8_t* content() const { return raw_.data() + header_; }
  size_t contentLength() const { return raw_.size() - header_; }
  const std::vector<uint8_t>& raw() const { return raw_; }

 private:
  uint8_t tag_ = 0;
  bool opened_ = false;
  size_t header_ = 0;
  std::vector<uint8_t> raw_;  // the whole element while not opened
  std::vector<Node> kids_;
};

}  // namespace dariza::pack::der
