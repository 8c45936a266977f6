// Signing through osslsigncode: the certificate table is sized into the
// installer's window, the signature verifies, and the password stays secret.
// Also the rules of signing through signtool on Windows (the signing itself
// is tested under Wine, tests/e2e/test_signtool.py).
#include <gtest/gtest.h>

#include "skiplist.h"

#include <cstdlib>
#include <functional>
#include <sstream>

#include "core/ResBundle.h"
#include "core/Trailer.h"
#include "host/FileIo.h"
#include "pack_fixture.h"
#include "pack_host_fixture.h"
#include "host/PackError.h"
#include "pe/PeImage.h"
#include "sign/SignTool.h"
#include "sign/Signer.h"
#include "sign/Trust.h"

using dariza::pack::ReadFileBytes;
using dariza::pack::RunTool;
using packtest::Fixture;
using packtest::Pack;

namespace {

const char* kPassVar = "DARIZA_PACK_TEST_PASSWORD";
const std::string kPassword = "correct horse battery staple 7f3a";

struct SignFixture : Fixture {
  std::string cert = dir.File("cert.pem");
  std::string key = dir.File("key.pem");
  std::string p12 = dir.File("id.p12");
  std::string bare = dir.File("bare.exe");
  bool ready = false;

  SignFixture() {
    packtest::SetEnv(kPassVar, kPassword);
    const std::string log = dir.File("openssl.log");
    ready = RunTool({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-keyout", key, "-out", cert, "-subj",
                     "/CN=dariza-pack test signer", "-days", "2", "-passout", std::string("env:") + kPassVar},
                    log) == 0 &&
            RunTool({"openssl", "pkcs12", "-export", "-in", cert, "-inkey", key, "-passin",
                     std::string("env:") + kPassVar, "-passout", std::string("env:") + kPassVar, "-out", p12},
                    log) == 0 &&
            Pack(BuildArgs(bare, false)).code == 0;
  }
  ~SignFixture() { packtest::UnsetEnv(kPassVar); }
};

bool HaveOsslsigncode() {
  dariza::pack::TempDir t;
  return RunTool({"osslsigncode", "--version"}, t.File("v")) >= 0;
}

bool Contains(const std::vector<uint8_t>& hay, const std::string& needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// The trailer is where the reader looks, the PE security directory points at
// the table after it, and osslsigncode accepts the signature.
void ExpectSignedPackage(const std::string& path, const std::string& cert) {
  const std::vector<uint8_t> f = ReadFileBytes(path);
  dariza::PackageTrailer t;
  const int64_t fromEnd = dariza::FindTrailer(f.data() + f.size() - 6576, 6576, int64_t(f.size()), t);
  ASSERT_GE(fromEnd, 6556);
  const int64_t tail = fromEnd - 36;
  EXPECT_GE(tail, 6520);
  EXPECT_LE(tail, 6540);
  dariza::pack::PeLayout pe;
  ASSERT_EQ(dariza::pack::ReadPeLayout(f.data(), f.size(), pe), "");
  const dariza::pack::DataDirectory security = pe.Directory(dariza::pack::kDirSecurity);
  EXPECT_EQ(int64_t(security.rva) + security.size, int64_t(f.size()));
  EXPECT_LT(int64_t(security.rva) - (int64_t(f.size()) - tail), 8);
  EXPECT_FALSE(Contains(f, kPassword));
  dariza::pack::TempDir t2;
  EXPECT_EQ(RunTool({"osslsigncode", "verify", "-in", path, "-CAfile", cert}, t2.File("log")), 0);
  auto v = Pack({"verify", path});
  EXPECT_EQ(v.code, 0) << v.out;
}

}  // namespace

TEST(PackSign, FitsTheCertificateTableIntoTheReadersWindow) {
  if (!HaveOsslsigncode()) DARIZA_SKIP("osslsigncode is not installed (scripts/deps.sh installs it)");
  SignFixture fx;
  ASSERT_TRUE(fx.ready);
  const std::string pemOut = fx.dir.File("signed-pem.exe");
  auto r = Pack(
      {"sign", "--input", fx.bare, "--output", pemOut, "--cert", fx.cert, "--key", fx.key, "--pass-env", kPassVar,
       "--ca-file", fx.cert});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.find(kPassword), std::string::npos);
  EXPECT_EQ(r.err.find(kPassword), std::string::npos);
  ExpectSignedPackage(pemOut, fx.cert);

  const std::string p12Out = fx.dir.File("signed-p12.exe");
  r = Pack({"sign", "--input", fx.bare, "--output", p12Out, "--pkcs12", fx.p12, "--pass-env", kPassVar, "--ca-file",
            fx.cert});
  ASSERT_EQ(r.code, 0) << r.err;
  ExpectSignedPackage(p12Out, fx.cert);

  // The package is signed content: changing one payload byte breaks the signature.
  std::vector<uint8_t> f = ReadFileBytes(pemOut);
  dariza::PackageTrailer t;
  dariza::FindTrailer(f.data() + f.size() - 6576, 6576, int64_t(f.size()), t);
  f[size_t(t.LibraryOffset) + 100] ^= 1;
  packtest::WriteBytes(fx.dir.File("tampered.exe"), f);
  dariza::pack::TempDir t2;
  EXPECT_NE(RunTool({"osslsigncode", "verify", "-in", fx.dir.File("tampered.exe"), "-CAfile", fx.cert}, t2.File("l")),
            0);
}

TEST(PackSign, BuildsAndSignsInOneStep) {
  if (!HaveOsslsigncode()) DARIZA_SKIP("osslsigncode is not installed (scripts/deps.sh installs it)");
  SignFixture fx;
  ASSERT_TRUE(fx.ready);
  const std::string out = fx.dir.File("signed.exe");
  std::vector<std::string> args = fx.BuildArgs(out, false);
  args.insert(args.end(),
              {"--sign-cert", fx.cert, "--sign-key", fx.key, "--sign-pass-env", kPassVar, "--sign-ca", fx.cert});
  auto r = Pack(args);
  ASSERT_EQ(r.code, 0) << r.err;
  ExpectSignedPackage(out, fx.cert);

  // The same from a project file, which names the password's variable only.
  const std::string project = fx.dir.File("signed.project");
  packtest::WriteText(project,
                      "stub = setup.exe\nfiles = files.txt\nresource-text = res.txt\n"
                      "reference-library = OstraRes.dll\noutput = from-project.exe\n"
                      "sign-cert = cert.pem\nsign-key = key.pem\nsign-ca = cert.pem\nsign-pass-env = " +
                          std::string(kPassVar) + "\n");
  r = Pack({"build", "--project", project});
  ASSERT_EQ(r.code, 0) << r.err;
  ExpectSignedPackage(fx.dir.File("from-project.exe"), fx.cert);

  // A timestamp without a certificate to sign with is a mistake, not an unsigned build.
  args = fx.BuildArgs(fx.dir.File("unsigned.exe"), false);
  args.insert(args.end(), {"--sign-timestamp", "http://127.0.0.1:1/"});
  r = Pack(args);
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("timestamp or trust anchor without a certificate to sign with"), std::string::npos) << r.err;
  EXPECT_EQ(dariza::pack::RegularFileSize(fx.dir.File("unsigned.exe")), -1);
}

TEST(PackSign, RefusesWhatItCannotSignProperly) {
  if (!HaveOsslsigncode()) DARIZA_SKIP("osslsigncode is not installed (scripts/deps.sh installs it)");
  SignFixture fx;
  ASSERT_TRUE(fx.ready);
  const std::string withTail = fx.dir.File("tail.exe");
  ASSERT_EQ(Pack(fx.BuildArgs(withTail, true)).code, 0);
  const std::string out = fx.dir.File("out.exe");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string reason;
    int code = 1;  // 2 for a usage error: an option missing
  };
  const std::vector<std::string> pem = {"--cert", fx.cert, "--key", fx.key};
  auto with = [&](std::string input, std::vector<std::string> more) {
    std::vector<std::string> a = {"sign", "--input", input, "--output", out};
    a.insert(a.end(), more.begin(), more.end());
    return a;
  };
  const Case cases[] = {
      {"input with the reserved tail", with(withTail, {"--cert", fx.cert, "--key", fx.key, "--pass-env", kPassVar}),
       "already has a tail after its trailer"},
      {"password variable not set",
       with(fx.bare, {"--cert", fx.cert, "--key", fx.key, "--pass-env", "DARIZA_UNSET_VAR"}),
       "DARIZA_UNSET_VAR (the key's password) is not set"},
      {"key without certificate", with(fx.bare, {"--key", fx.key}), "--cert and --key go together", 2},
      {"both kinds of identity", with(fx.bare, {"--cert", fx.cert, "--key", fx.key, "--pkcs12", fx.p12}),
       "either --cert and --key, or --pkcs12"},
      {"a timestamp authority that is no web address",
       with(fx.bare, {"--cert", fx.cert, "--key", fx.key, "--pass-env", kPassVar, "--timestamp", "tsa.example"}),
       "timestamp authority 'tsa.example' is not an http:// or https:// address"},
      {"a timestamp trust anchor without an authority",
       with(fx.bare, {"--cert", fx.cert, "--key", fx.key, "--pass-env", kPassVar, "--timestamp-ca", fx.cert}),
       "a timestamp trust anchor without a timestamp authority"},
      // Nothing listens on these ports of the loopback interface: each is
      // tried in turn, and without a timestamp nothing is signed.
      {"no timestamp authority answers",
       with(fx.bare, {"--cert", fx.cert, "--key", fx.key, "--pass-env", kPassVar, "--timestamp", "http://127.0.0.1:1/",
                      "--timestamp", "http://127.0.0.1:9/tsa"}),
       "no timestamp authority answered (http://127.0.0.1:1/, http://127.0.0.1:9/tsa); nothing was written"},
  };
  for (const Case& c : cases) {
    auto r = Pack(c.args);
    EXPECT_EQ(r.code, c.code) << c.what;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.what << ": " << r.err;
    EXPECT_EQ(r.err.find(kPassword), std::string::npos) << c.what;
    EXPECT_EQ(dariza::pack::RegularFileSize(out), -1) << c.what;
  }
  packtest::SetEnv("DARIZA_WRONG_PASSWORD", "not the password");
  auto r = Pack(with(fx.bare, {"--cert", fx.cert, "--key", fx.key, "--pass-env", "DARIZA_WRONG_PASSWORD"}));
  packtest::UnsetEnv("DARIZA_WRONG_PASSWORD");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("osslsigncode sign failed"), std::string::npos) << r.err;
  EXPECT_EQ(dariza::pack::RegularFileSize(out), -1);
}

// The final check trusts the machine's roots (SSL_CERT_FILE here, as
// OpenSSL reads it) and the roots given; the signer's own certificate is
// no trust anchor. A root missing is named with the option that adds it.
TEST(PackSign, TrustsTheMachinesRootsAndNamesTheRootMissing) {
  if (!HaveOsslsigncode()) DARIZA_SKIP("osslsigncode is not installed (scripts/deps.sh installs it)");
  SignFixture fx;
  ASSERT_TRUE(fx.ready);
  const std::string out = fx.dir.File("signed.exe");
  const std::vector<std::string> sign = {"sign", "--input", fx.bare, "--output", out, "--cert", fx.cert,
                                         "--key", fx.key, "--pass-env", kPassVar};
  const std::string empty = fx.dir.File("no-roots.pem");
  packtest::WriteText(empty, "");

  packtest::SetEnv("SSL_CERT_FILE", empty.c_str());
  auto r = Pack(sign);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("the signature's certificate chain does not lead to a trusted root: \"/CN=dariza-pack test "
                       "signer\" is a root this machine does not trust (the system's are in " + empty +
                       "); give that root with --ca-file FILE; nothing was written"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(dariza::pack::RegularFileSize(out), -1);

  // The same certificate among the machine's roots: no option needed.
  packtest::SetEnv("SSL_CERT_FILE", fx.cert.c_str());
  r = Pack(sign);
  EXPECT_EQ(r.code, 0) << r.err;
  ExpectSignedPackage(out, fx.cert);

  const std::string missing = fx.dir.File("missing.pem");
  packtest::SetEnv("SSL_CERT_FILE", missing.c_str());
  r = Pack(sign);
  packtest::UnsetEnv("SSL_CERT_FILE");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("SSL_CERT_FILE names " + missing + ", which is not a readable file"), std::string::npos)
      << r.err;
}

// osslsigncode verify's report, as it reads when a chain stops short, read
// into the part that failed and the certificate it stopped at.
TEST(PackSign, ReadsWhichCheckFailedAndWhere) {
  using dariza::pack::VerifyFailure;
  const std::string signatureChain =
      "CAfile: /tmp/roots.pem\nTimestamp is not available\n\nSigning certificate chain verified using:\n"
      "\t------------------\n\tSigner #1:\n\t\tSubject: /CN=Code Signing CA\n\t\tIssuer : /CN=Private Root\n"
      "\t\tSerial : 4D\n\n\tError: unable to get local issuer certificate\n\nPKCS7_verify error\n"
      "Failed signing certificate chain retrieved from the signature:\n\t\tSubject: /CN=Works\n"
      "\t\tIssuer : /CN=Code Signing CA\nSignature verification: failed\n\nNumber of verified signatures: 1\n"
      "Failed\n";
  const std::string timestampRoot =
      "Timestamp verified using:\n\tSigner #1:\n\t\tSubject: /CN=TSA Root\n\t\tIssuer : /CN=TSA Root\n\n"
      "\tError: Certificate not found in local repository: self-signed certificate in certificate chain\n"
      "CMS_verify error\n\nFailed timestamp certificate chain retrieved from the signature:\n"
      "\t\tSubject: /CN=Timestamps\n\t\tIssuer : /CN=TSA Root\n\n"
      "Timestamp Server Signature verification: failed\nSigning certificate chain verified using:\n"
      "\t\tSubject: /CN=Root\n\t\tIssuer : /CN=Root\nSignature verification: ok\n\nSucceeded\n";
  const std::string expired =
      "Signing certificate chain verified using:\n\t\tSubject: /CN=Works\n\t\tIssuer : /CN=Root\n"
      "\tError: certificate has expired\nSignature verification: failed\n";
  const std::string allOk = "Timestamp Server Signature verification: ok\nSignature verification: ok\n";
  struct Case {
    const char* what;
    std::string report;
    bool timestamp;
    VerifyFailure::Part part;
    std::string subject, issuer;
    bool noRoot;
  } cases[] = {
      {"the signer's chain stops below a private root", signatureChain, false, VerifyFailure::kSignature,
       "/CN=Code Signing CA", "/CN=Private Root", true},
      {"the timestamp's root is not trusted", timestampRoot, true, VerifyFailure::kTimestamp, "/CN=TSA Root",
       "/CN=TSA Root", true},
      {"an expired certificate is no missing root", expired, false, VerifyFailure::kSignature, "/CN=Works",
       "/CN=Root", false},
      {"both checks pass", allOk, true, VerifyFailure::kNone, "", "", false},
      {"a timestamp asked for but not reported", "Signature verification: ok\n", true, VerifyFailure::kTimestamp,
       "", "", false},
  };
  for (const Case& c : cases) {
    const VerifyFailure f = dariza::pack::ReadVerifyReport(c.report, c.timestamp);
    EXPECT_EQ(f.part, c.part) << c.what;
    EXPECT_EQ(f.subject, c.subject) << c.what;
    EXPECT_EQ(f.issuer, c.issuer) << c.what;
    EXPECT_EQ(f.NoTrustedRoot(), c.noRoot) << c.what;
  }
  const std::string signatureMessage = dariza::pack::VerifyFailureMessage(
      dariza::pack::ReadVerifyReport(signatureChain, false), "/etc/ssl/certs/ca-certificates.crt", "--ca-file FILE",
      "--timestamp-ca FILE", "", "Failed");
  EXPECT_EQ(signatureMessage,
            "the signature's certificate chain does not lead to a trusted root: \"/CN=Code Signing CA\" is issued by "
            "\"/CN=Private Root\", which is not among the trusted roots (the system's are in "
            "/etc/ssl/certs/ca-certificates.crt); give that root with --ca-file FILE; nothing was written");
  const std::string timestampMessage = dariza::pack::VerifyFailureMessage(
      dariza::pack::ReadVerifyReport(timestampRoot, true), "", "--sign-ca FILE", "--sign-timestamp-ca FILE",
      "http://tsa.example/", "Succeeded");
  EXPECT_EQ(timestampMessage,
            "the timestamp's certificate chain (from http://tsa.example/) does not lead to a trusted root: \"/CN=TSA "
            "Root\" is a root this machine does not trust (no system roots were found); give that root with "
            "--sign-timestamp-ca FILE; nothing was written");
  EXPECT_EQ(dariza::pack::VerifyFailureMessage(dariza::pack::ReadVerifyReport(expired, false), "", "--ca-file FILE",
                                               "--timestamp-ca FILE", "", "Failed"),
            "the signature's certificate chain does not verify at \"/CN=Works\": certificate has expired; nothing was "
            "written");
}

// What `sign` hands signtool on Windows, and what it refuses to hand it.
// The rules are portable, so both hosts check them.
TEST(PackSignTool, MapsTheOptionsToSigntoolsCommandLine) {
  using dariza::pack::SignOptions;
  const std::string thumb = "5a 3f 00 c1 9b 2e 44 d0 11 aa 7b 6c 80 ee 19 f4 c2 3d 90 07";
  const std::string normal = "5A3F00C19B2E44D011AA7B6C80EE19F4C23D9007";
  struct Case {
    const char* what;
    SignOptions o;
    std::vector<std::string> args;  // after "signtool sign /fd sha256", before the file
  };
  auto opts = [](std::string sha1, std::string subject, std::string store, bool machine, std::string p12) {
    SignOptions o;
    o.certSha1 = sha1;
    o.certSubject = subject;
    o.certStore = store;
    o.machineStore = machine;
    o.pkcs12 = p12;
    return o;
  };
  const Case cases[] = {
      {"a thumbprint as the certificate manager shows it", opts(thumb, "", "", false, ""), {"/sha1", normal}},
      {"a thumbprint with colons", opts("5a:3f:00:c1:9b:2e:44:d0:11:aa:7b:6c:80:ee:19:f4:c2:3d:90:07", "", "", false, ""),
       {"/sha1", normal}},
      {"a subject in the machine's store of another name", opts("", "Lantern Works", "CodeSigning", true, ""),
       {"/s", "CodeSigning", "/sm", "/a", "/n", "Lantern Works"}},
      {"thumbprint and subject together narrow the choice", opts(normal, "Lantern", "", false, ""),
       {"/sha1", normal, "/a", "/n", "Lantern"}},
      {"a PKCS#12 file without a password", opts("", "", "", false, "C:\\keys\\sign.pfx"), {"/f", "C:\\keys\\sign.pfx"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dariza::pack::SignToolRefusal(c.o), "") << c.what;
    std::vector<std::string> want = {"C:\\sdk\\signtool.exe", "sign", "/fd", "sha256"};
    want.insert(want.end(), c.args.begin(), c.args.end());
    want.push_back("C:\\tmp\\signing.exe");
    EXPECT_EQ(dariza::pack::SignToolSignArguments(c.o, "C:\\sdk\\signtool.exe", "C:\\tmp\\signing.exe"), want)
        << c.what;
  }
  EXPECT_EQ(dariza::pack::SignToolTimestampArguments("signtool", "http://tsa.example/", "f.exe"),
            (std::vector<std::string>{"signtool", "timestamp", "/tr", "http://tsa.example/", "/td", "sha256", "f.exe"}));
  EXPECT_EQ(dariza::pack::SignToolVerifyArguments("signtool", "f.exe"),
            (std::vector<std::string>{"signtool", "verify", "/pa", "f.exe"}));
}

TEST(PackSignTool, RefusesWhatSigntoolCannotSignWithoutASecretOnItsCommandLine) {
  using dariza::pack::SignOptions;
  struct Case {
    const char* what;
    SignOptions o;
    std::vector<std::string> reason;  // each must be in the message
  };
  auto opts = [](std::function<void(SignOptions&)> f) {
    SignOptions o;
    f(o);
    return o;
  };
  const std::string sha1 = "5A3F00C19B2E44D011AA7B6C80EE19F4C23D9007";
  const Case cases[] = {
      {"a PKCS#12 file with a password", opts([](SignOptions& o) { o.pkcs12 = "id.pfx"; o.passEnv = "PFX_PASS"; }),
       {"a PKCS#12 file with a password is not signed on Windows", "only on its command line",
        "Import id.pfx into the certificate store", "--cert-sha1", "run dariza-pack fit"}},
      {"PEM files", opts([](SignOptions& o) { o.cert = "c.pem"; o.key = "k.pem"; }),
       {"are for osslsigncode on Linux", "--cert-sha1 THUMBPRINT or --cert-subject NAME"}},
      {"nothing to sign with", opts([](SignOptions&) {}), {"give a certificate from the certificate store"}},
      {"the store and a file", opts([&](SignOptions& o) { o.certSha1 = sha1; o.pkcs12 = "id.pfx"; }),
       {"or --pkcs12, not both"}},
      {"where to look, but not for what", opts([](SignOptions& o) { o.machineStore = true; }),
       {"--cert-store and --machine-store say where"}},
      {"a password for the store", opts([&](SignOptions& o) { o.certSha1 = sha1; o.passEnv = "X"; }),
       {"needs none (a token asks for its PIN itself)"}},
      {"a thumbprint one digit short", opts([&](SignOptions& o) { o.certSha1 = sha1.substr(1); }),
       {"is not a certificate's SHA-1 thumbprint (40 hexadecimal digits)"}},
      {"a thumbprint with an invisible mark copied along",
       opts([&](SignOptions& o) { o.certSha1 = "\xE2\x80\x8E" + sha1; }), {"is not a certificate's SHA-1 thumbprint"}},
      {"a trust anchor file", opts([&](SignOptions& o) { o.certSubject = "Lantern"; o.caFile = "root.pem"; }),
       {"signtool verify /pa checks the signature and its timestamp against this machine's trusted roots"}},
  };
  for (const Case& c : cases) {
    const std::string why = dariza::pack::SignToolRefusal(c.o);
    for (const std::string& part : c.reason) EXPECT_NE(why.find(part), std::string::npos) << c.what << ": " << why;
  }
  // osslsigncode has no certificate store: the store's options are refused
  // on that path before anything is read.
  SignOptions o;
  o.tool = dariza::pack::SigningTool::kOsslsigncode;
  o.input = "in.exe"; o.output = "out.exe"; o.certSubject = "Lantern";
  try {
    std::ostringstream log;
    dariza::pack::SignPackage(o, log);
    ADD_FAILURE() << "signed with a store certificate through osslsigncode";
  } catch (const dariza::pack::PackError& e) {
    EXPECT_NE(std::string(e.what()).find("for signtool on Windows; on Linux, give either --cert and --key, or --pkcs12"),
              std::string::npos)
        << e.what();
  }
}

TEST(PackSign, SignsTheLibraryFirstAndVerifyTellsWhatIsSigned) {
  if (!HaveOsslsigncode()) DARIZA_SKIP("osslsigncode is not installed (scripts/deps.sh installs it)");
  SignFixture fx;
  ASSERT_TRUE(fx.ready);
  auto libraryOf = [](const std::string& path) {
    const std::vector<uint8_t> f = ReadFileBytes(path);
    // A package before signing ends with its trailer; a signed one has it in the reader's window.
    dariza::PackageTrailer t = dariza::DecodeTrailer(f.data() + f.size() - 36);
    if (!t.HasSignature() && dariza::FindTrailer(f.data() + f.size() - 6576, 6576, int64_t(f.size()), t) < 0)
      return std::vector<uint8_t>{};
    return std::vector<uint8_t>(f.begin() + t.LibraryOffset, f.begin() + t.LibraryOffset + t.LibrarySize);
  };
  const std::vector<uint8_t> before = libraryOf(fx.bare);

  // dariza-pack sign: the library block signed with the same certificate,
  // its configuration still found in front of its certificate table.
  const std::string named = fx.dir.File("named.exe");
  std::vector<std::string> args = fx.BuildArgs(named, false);
  for (const char* v : {"FileDescription=Demo Setup", "ProductName=Demo", "CompanyName=Lantern Works"})
    args.insert(args.end(), {"--version-info", v});
  ASSERT_EQ(Pack(args).code, 0);
  const std::string both = fx.dir.File("both.exe");
  auto r = Pack({"sign", "--input", named, "--output", both, "--cert", fx.cert, "--key", fx.key, "--pass-env", kPassVar,
                 "--ca-file", fx.cert});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("resource library signed: "), std::string::npos) << r.err;
  ExpectSignedPackage(both, fx.cert);
  const std::vector<uint8_t> lib = libraryOf(both);
  EXPECT_GT(lib.size(), before.size());
  packtest::WriteBytes(fx.dir.File("lib.dll"), lib);
  dariza::pack::TempDir t2;
  EXPECT_EQ(RunTool({"osslsigncode", "verify", "-in", fx.dir.File("lib.dll"), "-CAfile", fx.cert}, t2.File("l")), 0);
  dariza::ResBundle was, is;
  ASSERT_TRUE(dariza::DecodeResBundle(before.data(), before.size(), was));
  ASSERT_TRUE(dariza::DecodeResBundle(lib.data(), lib.size(), is));
  EXPECT_EQ(is.text, was.text);
  auto v = Pack({"verify", both});
  EXPECT_EQ(v.code, 0) << v.out;
  EXPECT_NE(v.out.find("\nresource library: signed\n"), std::string::npos) << v.out;
  EXPECT_EQ(v.out.find("warning: the installer is signed"), std::string::npos) << v.out;

  // Signed by another tool without the library, then fitted: verify warns of
  // the unsigned library, and of the stub's version fields left as they are.
  const std::string other = fx.dir.File("other.exe");
  const std::string fitted = fx.dir.File("other-fitted.exe");
  ASSERT_EQ(RunTool({"osslsigncode", "sign", "-certs", fx.cert, "-key", fx.key, "-pass", kPassword, "-h", "sha256",
                     "-in", fx.bare, "-out", other},
                    t2.File("s")),
            0);
  ASSERT_EQ(Pack({"fit", "--input", other, "--output", fitted}).code, 0);
  v = Pack({"verify", fitted});
  EXPECT_EQ(v.code, 0) << v.out;
  EXPECT_NE(v.out.find("\nresource library: not signed\n"), std::string::npos) << v.out;
  EXPECT_NE(v.out.find("\nwarning: the installer is signed, but its resource library is not: "), std::string::npos)
      << v.out;
  EXPECT_NE(v.out.find("\nwarning: the installer is signed, but its version information still has "
                       "no FileDescription, no ProductName, no CompanyName: "),
            std::string::npos)
      << v.out;
}
