// Reading and re-encoding an Authenticode PKCS#7 signature.
//
// Layout, as signers write it:
//   ContentInfo { signedData, [0] SignedData {
//     version, digestAlgorithms, contentInfo (the file's hash),
//     [0] certificates, [1] crls, signerInfos { SignerInfo {
//       version, sid, digestAlgorithm, [0] authenticatedAttributes,
//       digestEncryptionAlgorithm, encryptedDigest,
//       [1] unauthenticatedAttributes } } } }
// The signer's signature covers the authenticated attributes, which hold
// the hash of the contentInfo; a timestamp covers the encrypted digest.
// Nested signatures (1.3.6.1.4.1.311.2.4.1), RFC 3161 timestamps
// (1.3.6.1.4.1.311.3.3.1) and countersignatures (1.2.840.113549.1.9.6) are
// unauthenticated attributes of the signer they belong to; each nested
// signature and each RFC 3161 timestamp is a SignedData of its own, with its
// own certificate set. Certificate sets and unauthenticated attributes are
// covered by no signature.
#include "sign/Authenticode.h"

#include <algorithm>

namespace dariza::pack {

using der::Node;
using der::Tlv;

namespace {

const char kSignedDataOid[] = "1.2.840.113549.1.7.2";
const char kNestedOid[] = "1.3.6.1.4.1.311.2.4.1";
const char kRfc3161Oid[] = "1.3.6.1.4.1.311.3.3.1";
const char kCounterSignatureOid[] = "1.2.840.113549.1.9.6";
const char kSigningTimeOid[] = "1.2.840.113549.1.9.5";
const char kTstInfoOid[] = "1.2.840.113549.1.9.16.1.4";
const char kCommonNameOid[] = "2.5.4.3";
const char kSubjectKeyIdOid[] = "2.5.29.14";
const char kFillerOid[] = "2.25.70110906221913483449388615079287815093";

constexpr int kMaxNesting = 4;

std::string DigestName(const std::string& oid) {
  static const struct {
    const char* oid;
    const char* name;
  } names[] = {{"1.2.840.113549.2.5", "md5"},         {"1.3.14.3.2.26", "sha1"},
               {"2.16.840.1.101.3.4.2.4", "sha224"},  {"2.16.840.1.101.3.4.2.1", "sha256"},
               {"2.16.840.1.101.3.4.2.2", "sha384"},  {"2.16.840.1.101.3.4.2.3", "sha512"}};
  for (const auto& n : names)
    if (oid == n.oid) return n.name;
  return oid.empty() ? "unknown" : oid;
}

// The elements inside the element at `t` of `data`; empty on any fault.
std::vector<Tlv> Children(const uint8_t* data, const Tlv& t) {
  std::vector<Tlv> kids;
  if (!t.constructed() || !der::ReadChildren(data, t, kids).empty()) kids.clear();
  return kids;
}

std::string OidAt(const uint8_t* data, const Tlv& t) {
  return t.tag == der::kOid ? der::OidText(data + t.content(), t.length) : "";
}

std::string OidOf(const Node& n) {
  return !n.opened() && n.tag() == der::kOid ? der::OidText(n.content(), n.contentLength()) : "";
}

Tlv Whole(const Node& n) {
  Tlv t;
  der::ReadTlv(n.raw().data(), n.raw().size(), 0, t);
  return t;
}

std::string TimeText(const uint8_t* data, const Tlv& t) {
  std::string s(reinterpret_cast<const char*>(data + t.content()), t.length);
  std::string digits = s;
  if (t.tag == der::kUtcTime && s.size() >= 12) {
    digits = (s.compare(0, 2, "50") < 0 ? "20" : "19") + s;
  } else if (t.tag != der::kGeneralizedTime) {
    return "";
  }
  if (digits.size() < 14 ||
      !std::all_of(digits.begin(), digits.begin() + 14, [](char c) { return c >= '0' && c <= '9'; }))
    return "";
  return digits.substr(0, 4) + "-" + digits.substr(4, 2) + "-" + digits.substr(6, 2) + " " + digits.substr(8, 2) +
         ":" + digits.substr(10, 2) + ":" + digits.substr(12, 2) + " UTC";
}

// The common name of an X.501 Name (the last one, the most specific), or "".
std::string CommonName(const uint8_t* data, const Tlv& name) {
  std::string cn;
  for (const Tlv& rdn : Children(data, name))
    for (const Tlv& atv : Children(data, rdn)) {
      std::vector<Tlv> kv = Children(data, atv);
      if (kv.size() != 2 || OidAt(data, kv[0]) != kCommonNameOid) continue;
      const uint8_t* v = data + kv[1].content();
      cn.clear();
      if (kv[1].tag == 0x1E) {  // BMPString: UTF-16BE; what is not ASCII shows as '?'
        for (size_t i = 0; i + 1 < kv[1].length; i += 2) cn += v[i] == 0 && v[i + 1] < 0x80 ? char(v[i + 1]) : '?';
      } else {
        cn.assign(reinterpret_cast<const char*>(v), kv[1].length);
      }
    }
  return cn;
}

// What chain building needs of a certificate.
struct CertFacts {
  bool ok = false;
  std::vector<uint8_t> issuer, subject, serial, keyId;  // names as encoded; the serial's content
  std::string name;
};

std::vector<uint8_t> Bytes(const uint8_t* data, const Tlv& t, bool contentOnly) {
  const size_t from = contentOnly ? t.content() : t.begin;
  return std::vector<uint8_t>(data + from, data + t.end());
}

CertFacts ReadCert(const Node& cert) {
  CertFacts f;
  if (cert.opened() || cert.tag() != der::kSequence) return f;
  const uint8_t* d = cert.raw().data();
  std::vector<Tlv> top = Children(d, Whole(cert));
  if (top.size() != 3 || top[0].tag != der::kSequence) return f;
  std::vector<Tlv> tbs = Children(d, top[0]);
  size_t i = !tbs.empty() && tbs[0].tag == der::Context(0) ? 1 : 0;
  if (tbs.size() < i + 6 || tbs[i].tag != der::kInteger || tbs[i + 2].tag != der::kSequence ||
      tbs[i + 4].tag != der::kSequence)
    return f;
  f.serial = Bytes(d, tbs[i], true);
  f.issuer = Bytes(d, tbs[i + 2], false);
  f.subject = Bytes(d, tbs[i + 4], false);
  f.name = CommonName(d, tbs[i + 4]);
  if (f.name.empty()) f.name = "(no common name)";
  for (size_t k = i + 6; k < tbs.size(); ++k) {
    if (tbs[k].tag != der::Context(3)) continue;
    for (const Tlv& exts : Children(d, tbs[k]))
      for (const Tlv& ext : Children(d, exts)) {
        std::vector<Tlv> e = Children(d, ext);
        if (e.size() < 2 || OidAt(d, e[0]) != kSubjectKeyIdOid || e.back().tag != der::kOctetString) continue;
        Tlv id;
        if (der::ReadTlv(d, e.back().end(), e.back().content(), id).empty() && id.tag == der::kOctetString)
          f.keyId = Bytes(d, id, true);
      }
  }
  f.ok = true;
  return f;
}

struct SignerRef {
  Node* si = nullptr;
  std::vector<uint8_t> issuer, serial, keyId;  // the signer identifier
  int signature = -1;                          // index into Walk::sigs; -1 for timestamp signers
  std::string digest;
};

struct SdRef {
  Node* sd = nullptr;
  Node* certs = nullptr;  // the [0] certificate set, when there is one
  std::string where;
  std::vector<CertFacts> facts;  // one per certificate in `certs`
  std::vector<SignerRef> signers;
};

struct Walk {
  std::string error;
  std::vector<SdRef> sds;              // the primary first
  std::vector<SignerRef> counterSigners;  // legacy timestamps: their certificates are in the set of their signature
  std::vector<SignatureInfo> sigs;
};

std::string OpenSignedData(Node& contentInfo, Node*& sd) {
  if (contentInfo.tag() != der::kSequence) return "not a ContentInfo";
  std::string why = contentInfo.Open();
  if (!why.empty()) return why;
  std::vector<Node>& ci = contentInfo.kids();
  if (ci.size() != 2 || OidOf(ci[0]) != kSignedDataOid || ci[1].tag() != der::Context(0))
    return "not PKCS#7 signed data";
  if (!(why = ci[1].Open()).empty()) return why;
  if (ci[1].kids().size() != 1 || ci[1].kids()[0].tag() != der::kSequence) return "signed data of an unknown form";
  sd = &ci[1].kids()[0];
  if (!(why = sd->Open()).empty()) return why;
  std::vector<Node>& k = sd->kids();
  if (k.size() < 4 || k[0].tag() != der::kInteger || k[1].tag() != der::kSet || k[2].tag() != der::kSequence ||
      k.back().tag() != der::kSet)
    return "signed data without its version, algorithms, content or signer infos";
  for (size_t i = 3; i + 1 < k.size(); ++i)
    if (k[i].tag() != der::Context(0) && k[i].tag() != der::Context(1))
      return "signed data with an unknown element";
  return "";
}

std::string ReadSigner(Node& si, SignerRef& out) {
  if (si.tag() != der::kSequence) return "a signer info that is not a SEQUENCE";
  std::string why = si.Open();
  if (!why.empty()) return why;
  std::vector<Node>& k = si.kids();
  if (k.size() < 5 || k[0].tag() != der::kInteger || k[2].tag() != der::kSequence)
    return "a signer info without its version, identifier or digest algorithm";
  out.si = &si;
  if (k[1].tag() == der::kSequence) {
    const uint8_t* d = k[1].raw().data();
    std::vector<Tlv> ias = Children(d, Whole(k[1]));
    if (ias.size() != 2 || ias[0].tag != der::kSequence || ias[1].tag != der::kInteger)
      return "a signer identifier that is not an issuer and serial number";
    out.issuer = Bytes(d, ias[0], false);
    out.serial = Bytes(d, ias[1], true);
  } else if (k[1].tag() == der::ContextPrimitive(0)) {
    out.keyId.assign(k[1].content(), k[1].content() + k[1].contentLength());
  } else {
    return "a signer identifier of an unknown form";
  }
  const uint8_t* d = k[2].raw().data();
  std::vector<Tlv> alg = Children(d, Whole(k[2]));
  out.digest = DigestName(alg.empty() ? "" : OidAt(d, alg[0]));
  return "";
}

// The unauthenticated attributes of an opened signer info, or null.
Node* Unauthenticated(Node& si) {
  if (si.kids().empty() || si.kids().back().tag() != der::Context(1)) return nullptr;
  Node* u = &si.kids().back();
  return u->Open().empty() ? u : nullptr;
}

// The identifier and the opened value set of an attribute, or false.
bool OpenAttribute(Node& attr, std::string& oid, Node*& values) {
  if (attr.tag() != der::kSequence || !attr.Open().empty() || attr.kids().size() != 2 ||
      attr.kids()[1].tag() != der::kSet || !attr.kids()[1].Open().empty())
    return false;
  oid = OidOf(attr.kids()[0]);
  values = &attr.kids()[1];
  return true;
}

std::string TokenTime(Node& sd) {
  Node& encap = sd.kids()[2];
  if (encap.opened()) return "";
  const uint8_t* d = encap.raw().data();
  std::vector<Tlv> e = Children(d, Whole(encap));
  if (e.size() != 2 || OidAt(d, e[0]) != kTstInfoOid) return "";
  std::vector<Tlv> wrap = Children(d, e[1]);
  if (wrap.size() != 1 || wrap[0].tag != der::kOctetString) return "";
  Tlv tst;
  if (!der::ReadTlv(d, wrap[0].end(), wrap[0].content(), tst).empty() || tst.tag != der::kSequence) return "";
  std::vector<Tlv> f = Children(d, tst);
  return f.size() >= 5 ? TimeText(d, f[4]) : "";
}

std::string SigningTime(Node& si) {
  for (Node& k : si.kids()) {
    if (k.tag() != der::Context(0) || k.opened()) continue;
    const uint8_t* d = k.raw().data();
    for (const Tlv& attr : Children(d, Whole(k))) {
      std::vector<Tlv> a = Children(d, attr);
      if (a.size() != 2 || OidAt(d, a[0]) != kSigningTimeOid) continue;
      std::vector<Tlv> v = Children(d, a[1]);
      if (!v.empty()) return TimeText(d, v[0]);
    }
  }
  return "";
}

void VisitSignedData(Walk& w, Node& sd, int kind, int owner, int depth);

void VisitAttributes(Walk& w, SignerRef s, int depth) {
  Node* unauth = Unauthenticated(*s.si);
  if (!unauth) return;
  for (Node& attr : unauth->kids()) {
    std::string oid;
    Node* values = nullptr;
    if (!OpenAttribute(attr, oid, values)) continue;
    if (oid == kNestedOid && depth < kMaxNesting) {
      for (Node& v : values->kids()) {
        Node* nested = nullptr;
        if (OpenSignedData(v, nested).empty()) VisitSignedData(w, *nested, 1, s.signature, depth + 1);
      }
    } else if (oid == kRfc3161Oid && s.signature >= 0 && !values->kids().empty()) {
      Node* token = nullptr;
      if (!OpenSignedData(values->kids()[0], token).empty()) continue;
      w.sigs[size_t(s.signature)].timestamp = "RFC 3161";
      w.sigs[size_t(s.signature)].timestampTime = TokenTime(*token);
      VisitSignedData(w, *token, 2, s.signature, depth + 1);
    } else if (oid == kCounterSignatureOid && s.signature >= 0 && !values->kids().empty()) {
      SignerRef c;
      if (!ReadSigner(values->kids()[0], c).empty()) continue;
      w.sigs[size_t(s.signature)].timestamp = "countersignature";
      w.sigs[size_t(s.signature)].timestampTime = SigningTime(*c.si);
      w.counterSigners.push_back(c);
    }
  }
}

// kind: 0 primary, 1 nested, 2 timestamp token; owner: the signature a
// timestamp belongs to.
void VisitSignedData(Walk& w, Node& sd, int kind, int owner, int depth) {
  SdRef ref;
  ref.sd = &sd;
  std::vector<Node>& k = sd.kids();
  for (size_t i = 3; i + 1 < k.size(); ++i)
    if (k[i].tag() == der::Context(0) && k[i].Open().empty()) ref.certs = &k[i];
  if (ref.certs)
    for (const Node& c : ref.certs->kids()) ref.facts.push_back(ReadCert(c));
  Node& infos = k.back();
  if (!infos.Open().empty()) return;
  for (Node& si : infos.kids()) {
    SignerRef s;
    std::string why = ReadSigner(si, s);
    if (!why.empty()) {
      if (kind == 0 && w.error.empty()) w.error = why;
      continue;
    }
    if (kind != 2) {
      SignatureInfo info;
      info.index = int(w.sigs.size()) + 1;
      info.nested = kind == 1;
      info.digest = s.digest;
      s.signature = int(w.sigs.size());
      w.sigs.push_back(info);
    }
    ref.signers.push_back(s);
  }
  if (kind == 0 && ref.signers.empty() && w.error.empty()) w.error = "no signer in the signed data";
  const int first = kind == 2 || ref.signers.empty() ? owner : ref.signers[0].signature;
  const std::string n = std::to_string(first + 1);
  ref.where = kind == 2 ? "the timestamp of signature " + n : "signature " + n + (kind == 1 ? " (nested)" : "");
  const std::vector<SignerRef> signers = ref.signers;
  w.sds.push_back(std::move(ref));
  if (kind == 2) return;
  for (const SignerRef& s : signers) VisitAttributes(w, s, depth);
}

Walk WalkSignature(Node& root) {
  Walk w;
  Node* sd = nullptr;
  w.error = OpenSignedData(root, sd);
  if (w.error.empty()) VisitSignedData(w, *sd, 0, -1, 0);
  return w;
}

bool Identifies(const SignerRef& s, const CertFacts& c) {
  if (!c.ok) return false;
  if (!s.keyId.empty()) return s.keyId == c.keyId;
  return s.issuer == c.issuer && s.serial == c.serial;
}

bool IsFiller(Node& attr) {
  std::string oid;
  Node* values = nullptr;
  return OpenAttribute(attr, oid, values) && oid == kFillerOid;
}

// Removes the first filler found anywhere; false when there is none.
bool RemoveOneFiller(Node& root) {
  Walk w = WalkSignature(root);
  for (SdRef& sd : w.sds)
    for (SignerRef& s : sd.signers) {
      Node* unauth = Unauthenticated(*s.si);
      if (!unauth) continue;
      std::vector<Node>& attrs = unauth->kids();
      for (size_t i = 0; i < attrs.size(); ++i) {
        if (!IsFiller(attrs[i])) continue;
        attrs.erase(attrs.begin() + long(i));
        // An attribute set that held only the filler was ours as well.
        if (attrs.empty()) s.si->kids().pop_back();
        return true;
      }
    }
  return false;
}

// DER orders the members of a SET OF by their encodings, the shorter one
// padded with zero bytes.
bool DerLess(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  const size_t n = std::max(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const uint8_t x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
    if (x != y) return x < y;
  }
  return false;
}

struct Candidate {
  size_t sd = 0, cert = 0;
  int group = 0;
  DroppableCertificate info;
};

std::vector<Candidate> Candidates(Walk& w) {
  struct Ref {
    size_t sd, cert;
  };
  std::vector<Ref> all;
  for (size_t s = 0; s < w.sds.size(); ++s)
    for (size_t c = 0; c < w.sds[s].facts.size(); ++c) all.push_back({s, c});
  auto facts = [&](const Ref& r) -> const CertFacts& { return w.sds[r.sd].facts[r.cert]; };
  std::vector<const SignerRef*> signers;
  for (const SdRef& sd : w.sds)
    for (const SignerRef& s : sd.signers) signers.push_back(&s);
  for (const SignerRef& s : w.counterSigners) signers.push_back(&s);

  // The certificates on some signer's chain: its own, then, by name, every
  // certificate that may have issued one already on it, across all sets
  // (a verifier may draw on any of them). A self-issued one ends a chain.
  std::vector<char> isSigner(all.size(), 0), needed(all.size(), 0);
  std::vector<size_t> queue;
  for (size_t i = 0; i < all.size(); ++i)
    for (const SignerRef* s : signers)
      if (Identifies(*s, facts(all[i]))) {
        isSigner[i] = 1;
        if (!needed[i]) queue.push_back(i);
        needed[i] = 1;
      }
  while (!queue.empty()) {
    const CertFacts& c = facts(all[queue.back()]);
    queue.pop_back();
    if (c.issuer == c.subject) continue;
    for (size_t j = 0; j < all.size(); ++j)
      if (!needed[j] && facts(all[j]).ok && facts(all[j]).subject == c.issuer) {
        needed[j] = 1;
        queue.push_back(j);
      }
  }

  std::vector<Candidate> out;
  for (size_t i = 0; i < all.size(); ++i) {
    const CertFacts& c = facts(all[i]);
    if (!c.ok) continue;  // not a certificate we can read: it stays
    const Node& node = w.sds[all[i].sd].certs->kids()[all[i].cert];
    bool copy = false;
    for (size_t j = 0; j < all[i].cert && !copy; ++j)
      copy = w.sds[all[i].sd].certs->kids()[j].raw() == node.raw();
    Candidate k;
    k.sd = all[i].sd;
    k.cert = all[i].cert;
    if (copy) {
      k.group = 0;
      k.info.reason = "a second copy in the same set";
    } else if (!needed[i]) {
      k.group = 1;
      k.info.reason = "on no signer's chain";
    } else if (c.issuer == c.subject && !isSigner[i]) {
      k.group = 2;
      k.info.reason = "a root, which the verifying machine must trust anyway";
    } else {
      continue;
    }
    k.info.where = w.sds[all[i].sd].where;
    k.info.subject = c.name;
    k.info.size = node.Size();
    out.push_back(k);
  }
  std::stable_sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) {
    if (a.group != b.group) return a.group < b.group;
    return a.info.size > b.info.size;
  });
  return out;
}

}  // namespace

const char* AuthenticodeSignature::FillerOid() { return kFillerOid; }

std::string AuthenticodeSignature::Read(const std::vector<uint8_t>& blob) {
  der::Node root;
  std::string why = der::Node::Parse(blob, root);
  if (!why.empty()) return why;
  Walk w = WalkSignature(root);
  if (!w.error.empty()) return w.error;
  root_ = std::move(root);
  return "";
}

std::vector<SignatureInfo> AuthenticodeSignature::Signatures() {
  Walk w = WalkSignature(root_);
  for (const SdRef& sd : w.sds)
    for (const SignerRef& s : sd.signers) {
      if (s.signature < 0) continue;
      std::string& name = w.sigs[size_t(s.signature)].signer;
      // Its own set first, then any other.
      for (const CertFacts& c : sd.facts)
        if (name.empty() && Identifies(s, c)) name = c.name;
      for (const SdRef& other : w.sds)
        for (const CertFacts& c : other.facts)
          if (name.empty() && Identifies(s, c)) name = c.name;
      if (name.empty()) name = "(signing certificate not in the signature)";
    }
  return w.sigs;
}

std::vector<SignaturePart> AuthenticodeSignature::Parts() {
  Walk w = WalkSignature(root_);
  std::vector<SignaturePart> parts;
  for (const SdRef& sd : w.sds) {
    if (sd.certs && !sd.certs->kids().empty()) {
      const size_t n = sd.certs->kids().size();
      parts.push_back(
          {n == 1 ? "the certificate of " + sd.where : "the " + std::to_string(n) + " certificates of " + sd.where,
           sd.certs->Size()});
    }
    for (const SignerRef& s : sd.signers) {
      Node* unauth = s.signature >= 0 ? Unauthenticated(*s.si) : nullptr;
      if (!unauth) continue;
      const std::string n = std::to_string(s.signature + 1);
      for (Node& attr : unauth->kids()) {
        std::string oid;
        Node* values = nullptr;
        if (!OpenAttribute(attr, oid, values)) continue;
        if (oid == kNestedOid) parts.push_back({"the nested signature in signature " + n, attr.Size()});
        if (oid == kRfc3161Oid || oid == kCounterSignatureOid)
          parts.push_back({"the timestamp of signature " + n, attr.Size()});
      }
    }
  }
  return parts;
}

int AuthenticodeSignature::RemoveFillers() {
  int n = 0;
  while (RemoveOneFiller(root_)) ++n;
  return n;
}

std::vector<DroppableCertificate> AuthenticodeSignature::Droppable() {
  Walk w = WalkSignature(root_);
  std::vector<DroppableCertificate> out;
  for (const Candidate& c : Candidates(w)) out.push_back(c.info);
  return out;
}

void AuthenticodeSignature::DropFirst() {
  Walk w = WalkSignature(root_);
  std::vector<Candidate> c = Candidates(w);
  if (c.empty()) return;
  std::vector<Node>& certs = w.sds[c[0].sd].certs->kids();
  certs.erase(certs.begin() + long(c[0].cert));
}

void AuthenticodeSignature::ClearFiller() { RemoveFillers(); }

void AuthenticodeSignature::SetFiller(size_t contentBytes) {
  RemoveFillers();
  Walk w = WalkSignature(root_);
  Node& si = *w.sds[0].signers[0].si;
  Node* unauth = Unauthenticated(si);
  if (!unauth) {
    si.kids().push_back(Node::MakeConstructed(der::Context(1), {}));
    unauth = &si.kids().back();
  }
  Node filler = Node::MakeConstructed(
      der::kSequence,
      {Node::Make(der::kOid, der::OidContent(kFillerOid)),
       Node::MakeConstructed(der::kSet, {Node::Make(der::kOctetString, std::vector<uint8_t>(contentBytes, 0))})});
  std::vector<Node>& attrs = unauth->kids();
  // Kept in DER's order when the signer kept it; otherwise added last.
  std::vector<std::vector<uint8_t>> enc;
  for (const Node& a : attrs) enc.push_back(a.Encode());
  const bool sorted = std::is_sorted(enc.begin(), enc.end(), DerLess);
  const std::vector<uint8_t> mine = filler.Encode();
  size_t at = attrs.size();
  if (sorted)
    for (size_t i = 0; i < enc.size(); ++i)
      if (DerLess(mine, enc[i])) {
        at = i;
        break;
      }
  attrs.insert(attrs.begin() + long(at), std::move(filler));
}

std::vector<uint8_t> AuthenticodeSignature::SignedParts() const {
  Node copy = root_;
  Walk w = WalkSignature(copy);
  for (SdRef& sd : w.sds)
    if (sd.certs) sd.certs->kids().clear();
  while (RemoveOneFiller(copy)) {
  }
  return copy.Encode();
}

}  // namespace dariza::pack
