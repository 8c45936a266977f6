#include "sign/Trust.h"

#include <sstream>
#include <vector>

#include "host/FileIo.h"
#include "host/PackError.h"

namespace dariza::pack {

namespace {

// Where the distributions keep the bundle of trusted roots (OpenSSL's
// default file on each): Debian and Ubuntu, Fedora and RHEL, openSUSE,
// Alpine and the BSDs, and Debian's OpenSSL folder.
const char* const kRootBundles[] = {
    "/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt", "/etc/ssl/ca-bundle.pem",
    "/etc/ssl/cert.pem", "/usr/lib/ssl/cert.pem",
};

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

}  // namespace

std::string SystemRootsFile(const char* env) {
  if (env && *env) {
    if (RegularFileSize(env) < 0)
      throw PackError(std::string("SSL_CERT_FILE names ") + env +
                      ", which is not a readable file of trusted roots; nothing was written");
    return env;
  }
  for (const char* f : kRootBundles)
    if (RegularFileSize(f) >= 0) return f;
  return "";
}

void WriteTrustBundle(const std::string& bundle, const std::string& systemRoots, const std::string& extra) {
  std::vector<uint8_t> out;
  for (const std::string* f : {&systemRoots, &extra}) {
    if (f->empty()) continue;
    const std::vector<uint8_t> part = ReadFileBytes(*f);
    out.insert(out.end(), part.begin(), part.end());
    if (!out.empty() && out.back() != '\n') out.push_back('\n');
  }
  WriteFileAtomic(bundle, out);
}

bool VerifyFailure::NoTrustedRoot() const {
  return error.find("local issuer") != std::string::npos || error.find("unable to get issuer") != std::string::npos ||
         error.find("self-signed") != std::string::npos || error.find("self signed") != std::string::npos;
}

VerifyFailure ReadVerifyReport(const std::string& report, bool timestampExpected) {
  // The report lists, under "... verified using:", the certificates the
  // chain was built from up to the one it stopped at, then "Error: ...".
  // Without a single root to build from, osslsigncode names no chain: then
  // the signer's certificate is where it stopped.
  struct Chain {
    std::string subject, issuer, error;
  } chains[3];
  int section = -1;  // 0 the signature's chain, 1 the timestamp's, 2 the signer's certificate, -1 outside
  bool digestMismatch = false;
  bool signatureFailed = false, timestampFailed = false, timestampOk = false;
  std::istringstream in(report);
  std::string raw;
  while (std::getline(in, raw)) {
    const std::string line = Trim(raw);
    if (line == "Signing certificate chain verified using:") {
      section = 0;
    } else if (line == "Timestamp verified using:") {
      section = 1;
    } else if (StartsWith(line, "Timestamp Server Signature verification:")) {
      section = -1;
      timestampOk = line.find(": ok") != std::string::npos;
      timestampFailed = !timestampOk;
    } else if (StartsWith(line, "Signature verification:")) {
      section = -1;
      signatureFailed = line.find(": ok") == std::string::npos;
    } else if (line == "Signer's certificate:") {
      section = 2;
    } else if (StartsWith(line, "Failed ") || (section == 2 && !chains[2].issuer.empty())) {
      section = -1;
    } else if (section >= 0 && StartsWith(line, "Subject:")) {
      chains[section].subject = Trim(line.substr(8));
      chains[section].issuer.clear();
    } else if (section >= 0 && StartsWith(line, "Issuer :")) {
      chains[section].issuer = Trim(line.substr(8));
    } else if (section >= 0 && StartsWith(line, "Error:") && chains[section].error.empty()) {
      chains[section].error = Trim(line.substr(6));
    } else if (line.find("MISMATCH") != std::string::npos) {
      digestMismatch = true;
    }
  }
  if (chains[0].error.empty() && !chains[2].subject.empty() && !digestMismatch &&
      report.find("Signing certificate chain verified using:") == std::string::npos) {
    chains[0] = chains[2];
    chains[0].error = "unable to get local issuer certificate (no trusted root to build a chain from)";
  }
  VerifyFailure f;
  int part = -1;
  if (signatureFailed) {
    f.part = VerifyFailure::kSignature;
    part = 0;
  } else if (timestampFailed || (timestampExpected && !timestampOk)) {
    f.part = VerifyFailure::kTimestamp;
    part = 1;
  }
  if (part >= 0 && !chains[part].error.empty()) {
    f.subject = chains[part].subject;
    f.issuer = chains[part].issuer;
    f.error = chains[part].error;
  }
  return f;
}

std::string VerifyFailureMessage(const VerifyFailure& f, const std::string& roots, const std::string& caFlag,
                                 const std::string& timestampCaFlag, const std::string& timestampUrl,
                                 const std::string& toolOutput) {
  const bool ts = f.part == VerifyFailure::kTimestamp;
  const std::string what = ts ? "the timestamp's certificate chain" + (timestampUrl.empty() ? std::string() :
                                                                        " (from " + timestampUrl + ")")
                              : std::string("the signature's certificate chain");
  const std::string tail = "; nothing was written";
  if (f.part == VerifyFailure::kNone)
    return "osslsigncode verify rejects the signed package: " + toolOutput + tail;
  if (f.subject.empty())
    return "osslsigncode verify rejects " + what + ": " + toolOutput + tail;
  if (!f.NoTrustedRoot())
    return what + " does not verify at " + Quoted(f.subject) + ": " + f.error + tail;
  const std::string trusted = roots.empty() ? std::string("no system roots were found")
                                            : "the system's are in " + roots;
  const std::string at = f.issuer.empty() || f.issuer == f.subject
                             ? Quoted(f.subject) + " is a root this machine does not trust"
                             : Quoted(f.subject) + " is issued by " + Quoted(f.issuer) +
                                   ", which is not among the trusted roots";
  return what + " does not lead to a trusted root: " + at + " (" + trusted + "); give that root with " +
         (ts ? timestampCaFlag : caFlag) + tail;
}

}  // namespace dariza::pack
