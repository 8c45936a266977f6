// The strict DER layer under the signature fitting: it refuses every
// encoding it could not write back byte for byte, writes lengths in their
// shortest form, and an edit deep inside re-encodes only the containers on
// its way.
#include <gtest/gtest.h>

#include "sign/Der.h"

using dariza::pack::der::HeaderSize;
using dariza::pack::der::Node;
using dariza::pack::der::OidContent;
using dariza::pack::der::OidText;

namespace {

std::vector<uint8_t> Hex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    while (hex[i] == ' ') ++i;
    out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

std::vector<uint8_t> Seq(uint8_t tag, const std::vector<uint8_t>& content) {
  std::vector<uint8_t> out;
  dariza::pack::der::AppendHeader(out, tag, content.size());
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

}  // namespace

TEST(PackDer, RefusesWhatItCouldNotEncodeAgain) {
  const struct {
    const char* what;
    std::string hex;
    const char* reason;
  } cases[] = {
      {"indefinite length", "30 80 02 01 01 00 00", "indefinite length"},
      {"long form for a short length", "30 81 03 02 01 01", "long-form length the short form holds"},
      {"length with a leading zero", "30 82 00 90", "leading zero"},
      {"five length bytes", "30 85 00 00 00 00 03", "more than four bytes"},
      {"multi-byte tag", "1F 81 01 00", "multi-byte tag"},
      {"constructed OCTET STRING", "24 03 04 01 00", "constructed string"},
      {"element past its container", "30 05 02 01 01", "runs past"},
      {"child past its parent", "30 03 02 05 01", "runs past"},
      {"header cut short", "30", "header runs past"},
      {"child header cut short inside", "30 01 02", "header runs past"},
  };
  for (const auto& c : cases) {
    Node n;
    const std::string why = Node::Parse(Hex(c.hex), n);
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
  }
  // Nesting is bounded, so hostile input cannot exhaust the stack.
  std::vector<uint8_t> deep = {0x05, 0x00};
  for (int i = 0; i < 70; ++i) deep = Seq(0x30, deep);
  Node n;
  EXPECT_NE(Node::Parse(deep, n).find("nested more than 64 deep"), std::string::npos);
}

TEST(PackDer, LengthsTakeTheirShortestFormAtEveryBoundary) {
  const struct {
    size_t length;
    size_t header;
    std::string start;
  } cases[] = {{0, 2, "3000"},          {127, 2, "307f"},           {128, 3, "308180"},
               {255, 3, "3081ff"},      {256, 4, "30820100"},       {65535, 4, "3082ffff"},
               {65536, 5, "3083010000"}, {16777216, 6, "308401000000"}};
  for (const auto& c : cases) {
    EXPECT_EQ(HeaderSize(c.length), c.header) << c.length;
    std::vector<uint8_t> h;
    dariza::pack::der::AppendHeader(h, 0x30, c.length);
    EXPECT_EQ(h, Hex(c.start)) << c.length;
  }
}

TEST(PackDer, AnEditReencodesOnlyTheContainersAroundIt) {
  // SEQUENCE { INTEGER 5, SEQUENCE { OCTET STRING (123 bytes), NULL }, BOOLEAN }
  const std::vector<uint8_t> octets = Seq(0x04, std::vector<uint8_t>(123, 0xAB));
  std::vector<uint8_t> inner = octets;
  inner.insert(inner.end(), {0x05, 0x00});
  std::vector<uint8_t> outer = {0x02, 0x01, 0x05};
  const std::vector<uint8_t> innerSeq = Seq(0x30, inner);
  outer.insert(outer.end(), innerSeq.begin(), innerSeq.end());
  outer.insert(outer.end(), {0x01, 0x01, 0xFF});
  const std::vector<uint8_t> bytes = Seq(0x30, outer);
  ASSERT_EQ(bytes[1], 0x81);  // 135 content bytes: the long form already
  ASSERT_EQ(bytes[7], 0x7F);  // the inner one, 127: still the short form

  Node root;
  ASSERT_EQ(Node::Parse(bytes, root), "");
  ASSERT_EQ(root.Open(), "");
  ASSERT_EQ(root.kids()[1].Open(), "");
  // Opened but unchanged, every element encodes to the bytes it was read from.
  EXPECT_EQ(root.Encode(), bytes);

  // Two more bytes in the OCTET STRING: its container passes 127 and grows a
  // length byte; everything else stays.
  root.kids()[1].kids()[0] = Node::Make(0x04, std::vector<uint8_t>(125, 0xAB));
  const std::vector<uint8_t> grown = root.Encode();
  EXPECT_EQ(grown.size(), bytes.size() + 3);
  EXPECT_EQ(root.Size(), grown.size());
  Node again;
  ASSERT_EQ(Node::Parse(grown, again), "");
  ASSERT_EQ(again.Open(), "");
  ASSERT_EQ(again.kids().size(), 3u);
  EXPECT_EQ(again.kids()[0].raw(), Hex("020105"));
  EXPECT_EQ(again.kids()[2].raw(), Hex("0101ff"));
  ASSERT_EQ(again.kids()[1].Open(), "");
  EXPECT_EQ(again.kids()[1].kids()[0].contentLength(), 125u);
  EXPECT_EQ(again.kids()[1].kids()[1].raw(), Hex("0500"));
}

TEST(PackDer, ObjectIdentifiersBothWays) {
  const struct {
    const char* dotted;
    std::string content;
  } cases[] = {
      {"1.2.840.113549.1.7.2", "2a864886f70d010702"},
      {"2.5.4.3", "550403"},
      {"1.3.6.1.4.1.311.2.4.1", "2b0601040182370204 01"},
      {"0.9.2342.19200300.100.1.25", "0992268993f22c640119"},
      // A UUID arc of 128 bits (the filler's own identifier is of this form).
      {"2.25.70110906221913483449388615079287815093", "69e9beefa3e5b5d2998bbf9287918a94cdf735"},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> content = Hex(c.content);
    EXPECT_EQ(OidContent(c.dotted), content) << c.dotted;
    EXPECT_EQ(OidText(content.data(), content.size()), c.dotted);
  }
  // Not identifiers: an arc left open, a padded arc, nothing at all.
  for (const std::string& bad : {std::string("2a86"), std::string("2a8001"), std::string("")}) {
    const std::vector<uint8_t> b = Hex(bad);
    EXPECT_EQ(OidText(b.data(), b.size()), "") << bad;
  }
}
