// DER as Authenticode signatures use it. Anything outside the strict subset
// (indefinite lengths, long-form lengths that a short form would hold,
// multi-byte tags, constructed strings) is refused rather than guessed at:
// an element we cannot encode again byte for byte must not be touched.
#include "sign/Der.h"

#include <algorithm>

namespace dariza::pack::der {

namespace {

constexpr int kMaxDepth = 64;

std::string At(size_t pos, const std::string& what) { return "DER at offset " + std::to_string(pos) + ": " + what; }

std::string CheckStrictAt(const uint8_t* data, const Tlv& t, int depth) {
  if (!t.constructed()) return "";
  if (depth >= kMaxDepth) return At(t.begin, "nested more than 64 deep");
  std::vector<Tlv> kids;
  std::string why = ReadChildren(data, t, kids);
  if (!why.empty()) return why;
  for (const Tlv& k : kids) {
    why = CheckStrictAt(data, k, depth + 1);
    if (!why.empty()) return why;
  }
  return "";
}

}  // namespace

std::string ReadTlv(const uint8_t* data, size_t size, size_t pos, Tlv& out) {
  if (pos >= size || size - pos < 2) return At(pos, "an element's header runs past its container");
  const uint8_t tag = data[pos];
  if ((tag & 0x1F) == 0x1F) return At(pos, "a multi-byte tag");
  // Universal types other than SEQUENCE and SET are primitive in DER.
  if ((tag & 0xC0) == 0 && (tag & 0x20) != 0 && tag != kSequence && tag != kSet)
    return At(pos, "a constructed string (BER, not DER)");
  const uint8_t first = data[pos + 1];
  size_t header = 2;
  size_t length = 0;
  if (first < 0x80) {
    length = first;
  } else {
    const size_t n = first & 0x7F;
    if (n == 0) return At(pos, "an indefinite length (BER, not DER)");
    if (n > 4) return At(pos, "a length of more than four bytes");
    if (size - pos - 2 < n) return At(pos, "an element's length runs past its container");
    if (data[pos + 2] == 0) return At(pos, "a length with a leading zero byte");
    for (size_t i = 0; i < n; ++i) length = length << 8 | data[pos + 2 + i];
    if (length < 0x80) return At(pos, "a long-form length the short form holds");
    header += n;
  }
  if (length > size - pos - header) return At(pos, "an element of " + std::to_string(length) + " bytes runs past its container");
  out.tag = tag;
  out.begin = pos;
  out.header = header;
  out.length = length;
  return "";
}

std::string ReadChildren(const uint8_t* data, const Tlv& parent, std::vector<Tlv>& out) {
  out.clear();
  size_t pos = parent.content();
  const size_t end = parent.end();
  while (pos < end) {
    Tlv t;
    std::string why = ReadTlv(data, end, pos, t);
    if (!why.empty()) return why;
    out.push_back(t);
    pos = t.end();
  }
  return "";
}

std::string CheckStrict(const uint8_t* data, const Tlv& t) { return CheckStrictAt(data, t, 0); }

size_t HeaderSize(size_t contentLength) {
  size_t n = 2;
  for (size_t v = contentLength; contentLength >= 0x80 && v != 0; v >>= 8) ++n;
  return n;
}

void AppendHeader(std::vector<uint8_t>& out, uint8_t tag, size_t contentLength) {
  out.push_back(tag);
  if (contentLength < 0x80) {
    out.push_back(uint8_t(contentLength));
    return;
  }
  const size_t n = HeaderSize(contentLength) - 2;
  out.push_back(uint8_t(0x80 | n));
  for (size_t i = n; i-- > 0;) out.push_back(uint8_t(contentLength >> (8 * i)));
}

std::string OidText(const uint8_t* content, size_t length) {
  if (length == 0 || (content[length - 1] & 0x80) != 0) return "";
  std::string text;
  bool first = true;
  size_t i = 0;
  while (i < length) {
    // Arcs beyond 64 bits appear only in 2.25 (UUID) identifiers; they are
    // compared as text, so the digits are produced from the 7-bit groups.
    std::vector<uint8_t> groups;
    if (content[i] == 0x80) return "";  // a non-minimal arc
    while (i < length && (content[i] & 0x80)) groups.push_back(content[i++] & 0x7F);
    groups.push_back(content[i++]);
    if (groups.size() > 20) return "";  // past 140 bits: none of the identifiers we look for
    // Decimal digits of the arc, least significant first.
    std::vector<uint8_t> dec = {0};
    for (uint8_t g : groups) {
      unsigned carry = g;
      for (uint8_t& d : dec) {
        unsigned v = d * 128u + carry;
        d = uint8_t(v % 10);
        carry = v / 10;
      }
      while (carry) {
        dec.push_back(uint8_t(carry % 10));
        carry /= 10;
      }
    }
    std::string arc;
    for (size_t k = dec.size(); k-- > 0;) arc += char('0' + dec[k]);
    if (first) {
      // The first group holds two arcs, 40 * X + Y; a huge one is never an
      // identifier we look for.
      if (arc.size() > 18) return "";
      const unsigned long long v = std::stoull(arc);
      const unsigned long long x = v < 40 ? 0 : v < 80 ? 1 : 2;
      text = std::to_string(x) + "." + std::to_string(v - 40 * x);
      first = false;
    } else {
      text += "." + arc;
    }
  }
  return text;
}

std::vector<uint8_t> OidContent(const std::string& dotted) {
  std::vector<std::string> arcs;
  size_t pos = 0;
  while (pos <= dotted.size()) {
    size_t dot = dotted.find('.', pos);
    if (dot == std::string::npos) dot = dotted.size();
    arcs.push_back(dotted.substr(pos, dot - pos));
    pos = dot + 1;
  }
  std::vector<uint8_t> out;
  auto appendArc = [&out](std::string decimal) {
    // Repeated division of the decimal digits by 128 gives the 7-bit groups.
    std::vector<uint8_t> groups;
    while (!(decimal.empty() || decimal == "0")) {
      std::string quotient;
      unsigned rem = 0;
      for (char c : decimal) {
        rem = rem * 10 + unsigned(c - '0');
        if (!quotient.empty() || rem / 128) quotient += char('0' + rem / 128);
        rem %= 128;
      }
      groups.push_back(uint8_t(rem));
      decimal = quotient;
    }
    if (groups.empty()) groups.push_back(0);
    for (size_t i = groups.size(); i-- > 0;) out.push_back(uint8_t(groups[i] | (i ? 0x80 : 0)));
  };
  appendArc(std::to_string(std::stoul(arcs.at(0)) * 40 + std::stoul(arcs.at(1))));
  for (size_t i = 2; i < arcs.size(); ++i) appendArc(arcs[i]);
  return out;
}

std::string Node::Parse(const std::vector<uint8_t>& bytes, Node& out) {
  Tlv t;
  std::string why = ReadTlv(bytes.data(), bytes.size(), 0, t);
  if (!why.empty()) return why;
  why = CheckStrict(bytes.data(), t);
  if (!why.empty()) return why;
  out = Node();
  out.tag_ = t.tag;
  out.header_ = t.header;
  out.raw_.assign(bytes.begin(), bytes.begin() + long(t.end()));
  return "";
}

Node Node::Make(uint8_t tag, const std::vector<uint8_t>& content) {
  Node n;
  n.tag_ = tag;
  AppendHeader(n.raw_, tag, content.size());
  n.header_ = n.raw_.size();
  n.raw_.insert(n.raw_.end(), content.begin(), content.end());
  return n;
}

Node Node::MakeConstructed(uint8_t tag, std::vector<Node> kids) {
  Node n;
  n.tag_ = tag;
  n.opened_ = true;
  n.kids_ = std::move(kids);
  return n;
}

std::string Node::Open() {
  if (opened_) return "";
  if ((tag_ & 0x20) == 0) return "a primitive element cannot be opened";
  Tlv whole;
  std::string why = ReadTlv(raw_.data(), raw_.size(), 0, whole);
  if (!why.empty()) return why;
  std::vector<Tlv> parts;
  why = ReadChildren(raw_.data(), whole, parts);
  if (!why.empty()) return why;
  kids_.clear();
  for (const Tlv& p : parts) {
    Node k;
    k.tag_ = p.tag;
    k.header_ = p.header;
    k.raw_.assign(raw_.begin() + long(p.begin), raw_.begin() + long(p.end()));
    kids_.push_back(std::move(k));
  }
  opened_ = true;
  raw_.clear();
  header_ = 0;
  return "";
}

size_t Node::Size() const {
  if (!opened_) return raw_.size();
  size_t content = 0;
  for (const Node& k : kids_) content += k.Size();
  return HeaderSize(content) + content;
}

void Node::AppendTo(std::vector<uint8_t>& out) const {
  if (!opened_) {
    out.insert(out.end(), raw_.begin(), raw_.end());
    return;
  }
  size_t content = 0;
  for (const Node& k : kids_) content += k.Size();
  AppendHeader(out, tag_, content);
  for (const Node& k : kids_) k.AppendTo(out);
}

std::vector<uint8_t> Node::Encode() const {
  std::vector<uint8_t> out;
  out.reserve(Size());
  AppendTo(out);
  return out;
}

}  // namespace dariza::pack::der
