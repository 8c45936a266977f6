// `dariza-pack fit` over packages that osslsigncode signed directly: the
// certificate table lands in the installer's window, the signatures still
// verify, no byte a signature covers changes, and what cannot fit is refused
// with the numbers and leaves nothing behind.
#include <gtest/gtest.h>

#include "skiplist.h"

#include <algorithm>

#include "core/Bytes.h"
#include "core/Trailer.h"
#include "host/FileIo.h"
#include "pack_fixture.h"
#include "pe/PeImage.h"
#include "sign/Authenticode.h"
#include "sign/CertTable.h"
#include "sign/Signer.h"

using dariza::pack::CertTable;
using dariza::pack::ReadCertTable;
using dariza::pack::ReadFileBytes;
using dariza::pack::ReadFileText;
using dariza::pack::RunTool;
using packtest::Fixture;
using packtest::Pack;

namespace {

bool HaveTools() {
  dariza::pack::TempDir t;
  return RunTool({"osslsigncode", "--version"}, t.File("v")) >= 0 && RunTool({"openssl", "version"}, t.File("v")) == 0;
}

// Test certificates, EC P-256 unless asked otherwise: a root, an
// intermediate, a code-signing leaf issued by it, and a self-signed signer.
struct Certs {
  dariza::pack::TempDir& dir;
  std::string log;
  bool ok = true;

  explicit Certs(dariza::pack::TempDir& d) : dir(d), log(d.File("openssl.log")) {
    dariza::pack::WriteFileAtomic(dir.File("ext.cnf"),
                                  Bytes("[req]\ndistinguished_name=dn\n[dn]\n"
                                        "[ca]\nbasicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign\n"
                                        "[leaf]\nbasicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                                        "extendedKeyUsage=codeSigning\n"));
    SelfSigned("root", "Fit Root", "ca");
    Issued("int", "Fit Intermediate", "root", "ca");
    Issued("leaf", "Fit Signer", "int", "leaf");
    SelfSigned("self", "Fit Self-Signed", "leaf");
    Concat("chain.pem", {"leaf", "int", "root"});
    Concat("anchors.pem", {"root", "self"});
  }
  static std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
  std::string Pem(const std::string& n) const { return dir.File(n + ".pem"); }
  std::string Key(const std::string& n) const { return dir.File(n + ".key"); }
  std::vector<std::string> NewKey(const std::string& rsa) const {
    if (!rsa.empty()) return {"-newkey", "rsa:" + rsa};
    return {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1"};
  }
  // `comment` bytes in an nsComment extension make a certificate of a chosen size.
  void SelfSigned(const std::string& n, const std::string& cn, const std::string& ext, size_t comment = 0,
                  const std::string& rsa = "") {
    std::vector<std::string> a = {"openssl", "req", "-x509"};
    for (const std::string& k : NewKey(rsa)) a.push_back(k);
    a.insert(a.end(), {"-nodes", "-keyout", Key(n), "-out", Pem(n), "-subj", "/CN=" + cn, "-days", "30", "-config",
                       dir.File("ext.cnf"), "-extensions", ext});
    if (comment) a.insert(a.end(), {"-addext", "nsComment=" + std::string(comment, 'c')});
    ok = ok && RunTool(a, log) == 0;
  }
  void Issued(const std::string& n, const std::string& cn, const std::string& issuer, const std::string& ext) {
    std::vector<std::string> a = {"openssl", "req"};
    for (const std::string& k : NewKey("")) a.push_back(k);
    a.insert(a.end(), {"-nodes", "-keyout", Key(n), "-out", dir.File(n + ".csr"), "-subj", "/CN=" + cn, "-config",
                       dir.File("ext.cnf")});
    ok = ok && RunTool(a, log) == 0 &&
         RunTool({"openssl", "x509", "-req", "-in", dir.File(n + ".csr"), "-CA", Pem(issuer), "-CAkey", Key(issuer),
                  "-set_serial", std::to_string(n.size() * 7), "-out", Pem(n), "-days", "30", "-extfile",
                  dir.File("ext.cnf"), "-extensions", ext},
                 log) == 0;
  }
  void Concat(const std::string& out, const std::vector<std::string>& names) {
    std::vector<uint8_t> all;
    for (const std::string& n : names) {
      std::vector<uint8_t> b = ReadFileBytes(Pem(n));
      all.insert(all.end(), b.begin(), b.end());
    }
    dariza::pack::WriteFileAtomic(dir.File(out), all);
  }
};

// osslsigncode sign with `args`; true when it signed.
bool Sign(dariza::pack::TempDir& dir, const std::string& in, const std::string& out,
          const std::vector<std::string>& args) {
  std::vector<std::string> a = {"osslsigncode", "sign"};
  a.insert(a.end(), args.begin(), args.end());
  a.insert(a.end(), {"-in", in, "-out", out});
  unlink(out.c_str());
  return RunTool(a, dir.File("sign.log")) == 0;
}

std::string OsslVerify(dariza::pack::TempDir& dir, const std::string& file, const std::string& ca) {
  const std::string log = dir.File("verify.log");
  if (RunTool({"osslsigncode", "verify", "-in", file, "-CAfile", ca}, log) != 0) return "rejected: " + ReadFileText(log);
  return ReadFileText(log);
}

int64_t TailAfterTrailer(const std::vector<uint8_t>& f) {
  dariza::PackageTrailer t;
  const int64_t fromEnd = dariza::FindTrailer(f.data() + f.size() - 6576, 6576, int64_t(f.size()), t);
  return fromEnd < 0 ? -1 : fromEnd - 36;
}

// What must hold of every fitted file, against the file it was fitted from.
void ExpectFitted(dariza::pack::TempDir& dir, const std::string& in, const std::string& out, const std::string& ca,
                  int signatures) {
  const std::vector<uint8_t> a = ReadFileBytes(in), b = ReadFileBytes(out);
  const int64_t tail = TailAfterTrailer(b);
  EXPECT_GE(tail, 6520) << out;
  EXPECT_LE(tail, 6540) << out;
  CertTable ta, tb;
  ASSERT_EQ(ReadCertTable(a, ta), "");
  ASSERT_EQ(ReadCertTable(b, tb), "");
  ASSERT_EQ(ta.offset, tb.offset) << "the table stays where the signer put it";
  // Up to the table only the checksum and the security entry may differ.
  for (size_t i = 0; i < ta.offset; ++i) {
    const bool free = (i >= tb.checksumPos && i < tb.checksumPos + 4) ||
                      (i >= tb.securityEntryPos && i < tb.securityEntryPos + 8);
    if (!free) {
      ASSERT_EQ(a[i], b[i]) << "byte " << i;
    }
  }
  EXPECT_EQ(dariza::GetLe32(b.data() + tb.checksumPos), dariza::pack::PeChecksum(b.data(), b.size(), tb.checksumPos));
  // No byte after the signature but its alignment zeros (EnableCertPaddingCheck).
  EXPECT_EQ(tb.strayBytes, 0u);
  EXPECT_EQ(tb.size, dariza::pack::RecordSize(tb.blob.size()));
  EXPECT_EQ(tb.offset + tb.size, b.size());
  // What the signatures cover is the same, and they still verify.
  dariza::pack::AuthenticodeSignature sa, sb;
  ASSERT_EQ(sa.Read(ta.blob), "");
  ASSERT_EQ(sb.Read(tb.blob), "");
  EXPECT_EQ(sa.SignedParts(), sb.SignedParts());
  const std::string report = OsslVerify(dir, out, ca);
  EXPECT_NE(report.find("Number of verified signatures: " + std::to_string(signatures)), std::string::npos) << report;
  auto v = Pack({"verify", out});
  EXPECT_EQ(v.code, 0) << v.out;
  // The same input fits to the same bytes, and fitting again changes
  // nothing: the output is its own fit.
  const std::string twice = dir.File("twice.exe");
  ASSERT_EQ(Pack({"fit", "--input", in, "--output", twice}).code, 0);
  EXPECT_EQ(ReadFileBytes(twice), b) << "fit is not reproducible";
  const std::string again = dir.File("again.exe");
  auto r = Pack({"fit", "--input", out, "--output", again});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFileBytes(again), b) << "fit is not idempotent";
}

struct FitFixture : Fixture {
  Certs certs{dir};
  std::string bare = dir.File("bare.exe");
  bool ready = false;
  FitFixture() { ready = certs.ok && Pack(BuildArgs(bare, false)).code == 0; }
};

}  // namespace

TEST(PackFit, FitsWhatOsslsigncodeSignedDirectly) {
  if (!HaveTools()) DARIZA_SKIP("osslsigncode or openssl is not installed (scripts/deps.sh installs them)");
  FitFixture fx;
  ASSERT_TRUE(fx.ready) << ReadFileText(fx.certs.log);
  Certs& c = fx.certs;
  // A package of another length, so that the signer pads it before the table.
  const std::string odd = fx.dir.File("odd.exe");
  packtest::WriteText(fx.licence, "Licence text, three bytes longer.\r\n");
  ASSERT_EQ(Pack(fx.BuildArgs(odd, false)).code, 0);
  ASSERT_NE(ReadFileBytes(odd).size() % 8, 0u);
  for (int i = 0; i < 4; ++i) c.SelfSigned("extra" + std::to_string(i), "Fit Extra " + std::to_string(i), "leaf", 900);
  c.Concat("extras.pem", {"extra0", "extra1", "extra2", "extra3"});
  ASSERT_TRUE(c.ok);

  const std::vector<std::string> chain = {"-certs", c.Pem("chain"), "-key", c.Key("leaf")};
  struct Case {
    const char* what;
    std::string input;
    std::vector<std::vector<std::string>> signings;  // one osslsigncode sign per entry, each over the last
    std::string ca;
    int signatures;
    std::vector<std::string> dropped;  // lines fit reports
  };
  auto with = [](std::vector<std::string> a, std::vector<std::string> more) {
    a.insert(a.end(), more.begin(), more.end());
    return a;
  };
  const Case cases[] = {
      {"self-signed, SHA-256", fx.bare, {{"-certs", c.Pem("self"), "-key", c.Key("self"), "-h", "sha256"}},
       c.Pem("self"), 1, {}},
      {"three-certificate chain", fx.bare, {with(chain, {"-h", "sha256"})}, c.Pem("root"), 1, {}},
      {"SHA-1, padded before the table", odd, {with(chain, {"-h", "sha1"})}, c.Pem("root"), 1, {}},
      {"nested second signature", fx.bare,
       {with(chain, {"-h", "sha256"}), {"-nest", "-certs", c.Pem("self"), "-key", c.Key("self"), "-h", "sha512"}},
       c.Pem("anchors"), 2, {}},
      {"certificates on no chain, too many for the window", fx.bare,
       {with(chain, {"-h", "sha256", "-ac", c.Pem("extras")})}, c.Pem("root"), 1,
       {"from signature 1 (", "): on no signer's chain"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::string in = k.input;
    for (size_t i = 0; i < k.signings.size(); ++i) {
      const std::string out = fx.dir.File("signed" + std::to_string(i) + ".exe");
      ASSERT_TRUE(Sign(fx.dir, in, out, k.signings[i])) << ReadFileText(fx.dir.File("sign.log"));
      in = out;
    }
    auto before = Pack({"verify", in});
    EXPECT_NE(before.out.find("signed by another tool, not yet fitted: run dariza-pack fit"), std::string::npos)
        << before.out;
    const std::string fitted = fx.dir.File("fitted.exe");
    auto r = Pack({"fit", "--input", in, "--output", fitted});
    ASSERT_EQ(r.code, 0) << r.err;
    for (const std::string& line : k.dropped) EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
    if (k.dropped.empty()) {
      EXPECT_EQ(r.out.find("dropped"), std::string::npos) << r.out;
    }
    ExpectFitted(fx.dir, in, fitted, k.ca, k.signatures);
    // Each signature is reported, the nested one as such.
    auto v = Pack({"verify", fitted});
    EXPECT_NE(v.out.find("signature 1: Fit "), std::string::npos) << v.out;
    EXPECT_EQ(v.out.find("signature 2 (nested): Fit Self-Signed, sha512, no timestamp") != std::string::npos,
              k.signatures == 2)
        << v.out;
  }
}

TEST(PackFit, RefusesWhatItCannotFitAndWritesNothing) {
  if (!HaveTools()) DARIZA_SKIP("osslsigncode or openssl is not installed (scripts/deps.sh installs them)");
  FitFixture fx;
  ASSERT_TRUE(fx.ready) << ReadFileText(fx.certs.log);
  Certs& c = fx.certs;
  // A signing certificate alone larger than the window: nothing can go.
  c.SelfSigned("huge", "Fit Huge", "leaf", 7000);
  ASSERT_TRUE(c.ok);
  const std::string huge = fx.dir.File("huge.exe");
  ASSERT_TRUE(Sign(fx.dir, fx.bare, huge, {"-certs", c.Pem("huge"), "-key", c.Key("huge")}));
  const std::string withTail = fx.dir.File("tail.exe"), tailSigned = fx.dir.File("tail-signed.exe");
  ASSERT_EQ(Pack(fx.BuildArgs(withTail, true)).code, 0);
  ASSERT_TRUE(Sign(fx.dir, withTail, tailSigned, {"-certs", c.Pem("self"), "-key", c.Key("self")}));
  const std::string good = fx.dir.File("good.exe");
  ASSERT_TRUE(Sign(fx.dir, fx.bare, good, {"-certs", c.Pem("self"), "-key", c.Key("self")}));
  std::vector<uint8_t> bytes = ReadFileBytes(good);
  CertTable t;
  ASSERT_EQ(ReadCertTable(bytes, t), "");
  std::vector<uint8_t> broken = bytes;
  broken[t.offset + 9] = 0x80;  // the signature's length becomes indefinite
  packtest::WriteBytes(fx.dir.File("broken.exe"), broken);
  std::vector<uint8_t> appended = bytes;
  appended.insert(appended.end(), 16, 0);
  packtest::WriteBytes(fx.dir.File("appended.exe"), appended);

  const struct {
    const char* what;
    std::string input;
    std::vector<std::string> reasons;
  } cases[] = {
      {"a signature too large for the window", huge,
       {"the signature does not fit the installer's window: its certificate table takes ", "bytes too many",
        "no certificate can be dropped", "the certificate of signature 1 ", "Nothing was written"}},
      {"an unsigned package", fx.bare, {"not signed yet"}},
      {"built with --unsigned-tail, then signed", tailSigned, {"built with --unsigned-tail and then signed"}},
      {"a signature that is not DER", fx.dir.File("broken.exe"), {"indefinite length (BER, not DER)"}},
      {"bytes after the table", fx.dir.File("appended.exe"), {"16 bytes follow the certificate table"}},
  };
  const std::string out = fx.dir.File("out.exe");
  for (const auto& k : cases) {
    auto r = Pack({"fit", "--input", k.input, "--output", out});
    EXPECT_EQ(r.code, 1) << k.what;
    for (const std::string& reason : k.reasons) EXPECT_NE(r.err.find(reason), std::string::npos) << k.what << ": " << r.err;
    EXPECT_EQ(dariza::pack::RegularFileSize(out), -1) << k.what;
  }
  // The numbers add up: the table, the window, and by how much it misses.
  auto r = Pack({"fit", "--input", huge, "--output", out});
  ASSERT_EQ(ReadCertTable(ReadFileBytes(huge), t), "");
  const size_t table = dariza::pack::RecordSize(t.blob.size());
  const size_t pad = (8 - ReadFileBytes(fx.bare).size() % 8) % 8, lmax = (6540 - pad) / 8 * 8;
  EXPECT_NE(r.err.find("takes " + std::to_string(table) + " bytes"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(": " + std::to_string(table - lmax) + " bytes too many"), std::string::npos) << r.err;
  // verify tells the two kinds of misplaced signature apart.
  const struct {
    std::string file, reason;
  } verdicts[] = {
      {huge, "(signed by another tool, not yet fitted: run dariza-pack fit)"},
      {tailSigned, "(built with --unsigned-tail and then signed: sign a package built without it, then fit)"},
  };
  for (const auto& v : verdicts) {
    auto verified = Pack({"verify", v.file});
    EXPECT_EQ(verified.code, 1);
    EXPECT_NE(verified.out.find(v.reason), std::string::npos) << verified.out;
  }
  // Never over its own input.
  r = Pack({"fit", "--input", good, "--output", good});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("same file"), std::string::npos) << r.err;
}

TEST(PackFit, ATableJustBelowTheWindowLosesACertificateOrIsRefused) {
  if (!HaveTools()) DARIZA_SKIP("osslsigncode or openssl is not installed (scripts/deps.sh installs them)");
  FitFixture fx;
  ASSERT_TRUE(fx.ready) << ReadFileText(fx.certs.log);
  Certs& c = fx.certs;
  const size_t pad = (8 - ReadFileBytes(fx.bare).size() % 8) % 8;
  const size_t lmin = (6520 - pad + 7) / 8 * 8;
  // A signature whose record is 8 bytes short of the window, near the top of
  // its 8 possible sizes: the smallest filler (an attribute set and an
  // attribute, 29 bytes) carries it past the largest length that fits.
  auto signInGap = [&](const std::string& name, const std::vector<std::string>& extra) {
    size_t comment = 4000;
    for (int attempt = 0; attempt < 4; ++attempt) {
      c.SelfSigned(name, "Fit Gap", "leaf", comment);
      std::vector<std::string> args = {"-certs", c.Pem(name), "-key", c.Key(name)};
      args.insert(args.end(), extra.begin(), extra.end());
      const std::string out = fx.dir.File(name + ".exe");
      if (!Sign(fx.dir, fx.bare, out, args)) return std::string();
      CertTable t;
      if (!ReadCertTable(ReadFileBytes(out), t).empty()) return std::string();
      const int64_t want = int64_t(lmin) - 8 - 8 - 2, have = int64_t(t.blob.size());
      if (have >= want - 2 && have <= want + 1) return out;
      comment = size_t(int64_t(comment) + want - have);
    }
    return std::string();
  };
  const std::string alone = signInGap("gap", {});
  ASSERT_FALSE(alone.empty());
  const std::string out = fx.dir.File("out.exe");
  auto r = Pack({"fit", "--input", alone, "--output", out});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("bytes short, and the smallest filler"), std::string::npos) << r.err;
  EXPECT_EQ(dariza::pack::RegularFileSize(out), -1);

  // With a certificate on no chain beside it, that one goes and a filler fits.
  c.SelfSigned("spare", "Fit Spare", "leaf");
  const std::string spared = signInGap("gap2", {"-ac", c.Pem("spare")});
  ASSERT_FALSE(spared.empty());
  r = Pack({"fit", "--input", spared, "--output", out});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("dropped \"Fit Spare\" from signature 1"), std::string::npos) << r.out;
  ExpectFitted(fx.dir, spared, out, c.Pem("gap2"), 1);
}
